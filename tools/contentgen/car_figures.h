// The physical figures of the 20 roster cars and the 13 body families: the one table that every content writer
// (engines, body models, skins, car definitions) reads, so the files agree with each other and with
// docs/formats/content.md.
// Body axes: x across (right positive), y along (forward positive), z up; the origin lies on the ground under
// the middle of the wheelbase with the car at its static ride height.
#pragma once

#include <cstdint>

#include "core/car_tables.h"

enum class DriveLayout : uint8_t { Front, Rear, Four };

struct BodyFamilyFigures {
    const char* code;          // two letters, as CarFamilyCodes
    float length, width;       // m, body only (open wheels stand outside it)
    float height;              // m, top of the body or the roll hoop above the ground
    float wheelbase;           // m
    float frontTrack, rearTrack;  // m, between tyre centres
    float wheelRadius;         // m, nominal loaded radius the arches are cut for
    float clearance;           // m, lowest body point above the ground
    bool openWheels;           // wheels outside the body (single-seaters and the kart)
};

struct EngineFigures {
    float displacement;        // cc
    int cylinders;
    int layout;                // 0 inline, 1 flat, 2 V
    float maxBoost;            // bar over the atmosphere at full boost; 0 normally aspirated
    float turboLag;            // s; 0 takes the class default
    float power;               // kW at the crank, boost included
    float torquePeakRpm;       // where the full-throttle torque curve peaks
    float widthFactor;         // spread of the curve about its peak: small for peaky, large for flat engines
    float revLimitRpm;
};

struct CarFigures {
    const char* code;          // the roster's code at the same index
    int family;                // index into BodyFamilies
    int vehicleClass;          // row of the vehicle class table
    DriveLayout drive;
    int forwardGears;          // 0: direct drive through a centrifugal clutch
    float mass;                // kg, ready to race without the driver
    float frontWeight;         // share of the mass on the front axle
    float centreHeight;        // m, centre of mass above the ground
    EngineFigures engine;
    float tyreGrip;            // sideways friction coefficient of the warm tyres on dry tarmac (also when locked)
    float tyreWidth;           // m, tread width
    float wheelRadius;         // m, loaded tyre radius
    float dragArea;            // m^2, drag coefficient times frontal area
    float downforceArea;       // m^2, lift coefficient times area; positive presses the car down
    float frontDownforce;      // share of the downforce on the front axle
    uint32_t bodyColour, stripeColour;  // 0xRRGGBB of the default skin
    float tankLitres;          // fuel tank capacity
    float gearSpread = 0;      // first gear over top gear; 0 takes the kind of car's
    float revLimitSpeed = 0;   // km/h where a single ratio brings the engine to its rev limit; 0: geared for the
                               // top speed its power and drag allow
};

extern const BodyFamilyFigures BodyFamilies[CarFamilyCount];
extern const CarFigures CarFiguresTable[CarModelCount];

// The family index of a two-letter code; -1 when unknown.
int FindBodyFamily(const char* code);

// Whether the family's cars carry their engine behind the driver.
bool MidEngined(const BodyFamilyFigures& f);
// The driver's seat point of the family's cars, body axes (m): the steering wheel, the driver and the cockpit are
// placed from it.
struct SeatPoint {
    float x, y, z;
};
SeatPoint FamilySeatPoint(const BodyFamilyFigures& f);
