// The suspension diagram: a front view of one axle's wheels with their arms, uprights and steering axis, the
// tyre section and ground contact, and live camber, inclination, caster, scrub and track read-outs; and the
// round-capped thick line it and the wheel panels draw with.
#pragma once

#include <cstdint>
#include <vector>

class Car;
struct Wheel;
struct Axle;

// Colours of the diagram's members.
constexpr uint32_t DiagramRed = 0xFFFF0000u, DiagramYellow = 0xFFFFFF00u, DiagramBlue = 0xFF0000FFu,
                   DiagramBlack = 0xFF000000u, DiagramTeal = 0xFF008080u, DiagramDarkGrey = 0xFF404040u,
                   DiagramLightGrey = 0xFFD0D0D0u;

// A line from (x0, y0) to (x1, y1) in the open panel batch (the disc texture): a start cap, the body and an end
// cap, each spanning the half width across the line.
void DrawThickLine(float halfWidth, float aspect, float x0, float y0, float x1, float y1, uint32_t colour);

struct DiagramLine {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // screen units
    float halfWidth = 0;
    uint32_t colour = 0;
};

struct DiagramSide {
    int wheel = -1;              // index into the car's wheels
    float camber = 0;            // degrees, negative with the top leaning in; both sides read alike
    float inclination = 0;       // degrees: steering axis leaning in at the top
    float caster = 0;            // degrees: steering axis leaning back at the top
    float scrub = 0;             // m: contact centre outboard of where the steering axis meets the ground
    float contact[3] = {0, 0, 0};  // ground contact point, car axes, m
};

// Everything one call draws, worked out before drawing.
struct SuspensionDiagram {
    float scale = 0, verticalScale = 0, originX = 0, originY = 0;
    float rideHeight = 0;        // m: the car's position above the ground
    float textSize = 0, textHeight = 0;
    int sideCount = 0;
    DiagramSide sides[2];
    bool local = false;          // simulated here: tyre, contact and read-outs are shown
    float track = 0;             // m between the contact points; valid when sideCount is 2
    std::vector<DiagramLine> lines;          // members, steering axes, tyre outline, contact patch
    std::vector<float> dots;                 // joint dots: x, y pairs
    float dotHalfSize = 0;
    struct Contact {
        float x[3], y[3];
        uint32_t colour;
    };
    std::vector<Contact> contacts;           // the ground contact triangles
    char caption[96] = {};
    char trackText[32] = {};
    char readouts[2][4][48] = {};            // per side: camber, inclination, caster, scrub
};

// The picture of one axle (1 front, 0 rear) in the box (x, y)-(x + width, y + height); no side when the car has
// no wheel on that axle.
SuspensionDiagram ComputeSuspensionDiagram(const Car& car, int axle, float x, float y, float width, float height);
void DrawSuspensionDiagram(const Car& car, int axle, float x, float y, float width, float height);
// The race display's suspension page: the front axle at the top, the rear axle below it.
void DrawSuspensionPage(const Car& car);
