// The race display's wheel panels: per wheel a tyre panel (a cross-section coloured by temperature with tread
// loads, traction-control and ABS activity and the tread temperatures) or a suspension panel (bars for the
// wheel's bend, toe, lower arm and upper arm), and the tyre cross-section the suspension diagram shares.
#pragma once

#include <cstdint>

class Car;
struct Axle;
struct Wheel;

constexpr int TyreOutlinePointCount = 14;
constexpr int TyreOutlineSegmentCount = 11;  // 0..2 inner wall, 3..5 tread, 6..8 outer wall, 9 and 10 rim

// An axle's tyre cross-section: points (lateral, negative on the inner side; height) in metres, where height less
// `radius` is the height above the tread; segments join two points each.
struct TyreOutline {
    float points[TyreOutlinePointCount][2] = {};
    int segments[TyreOutlineSegmentCount][2] = {};
    float radius = 0;
    uint8_t rimOffset = 0;
    bool marked[TyreOutlineSegmentCount] = {};  // the outer edge of the tyre (drawn dark in the diagram)
};
TyreOutline BuildTyreOutline(const Axle& axle);

// The tread segment a panel shows: the wheel's turn in sixteenths less eight, 0..15; segment 0 for a car that is
// not simulated here.
int ShownTreadSegment(float wheelAngle, bool local);
// Celsius as the panel writes it, limited to -99..999.
float PanelCelsius(float kelvin);

// What a tyre panel shows, worked out before drawing.
struct TyrePanel {
    float x = 0, y = 0;          // panel centre
    int segment = 0;
    uint32_t overrideColour = 0; // 0 none
    uint32_t rimColour = 0, brakeColour = 0, zoneColours[3] = {}, wallColours[2] = {};
    float zoneWidths[3] = {};    // worn share of each zone's tread (1 new)
    float tractionBar = 0;       // height, 0 none
    float loadBars[3] = {};      // heights
    float depositBar = 0;
    bool local = false;
    char temperatures[3][8] = {};
};
// The panel centre of a wheel: x by its side, y above the base line, higher for a front wheel.
void WheelPanelCentre(const Wheel& wheel, float baseY, bool narrow, bool inset, float& x, float& y);
TyrePanel ComputeTyrePanel(float baseY, const Car& car, int wheel, bool narrow, bool inset);
void DrawTyrePanel(float baseY, const Car& car, int wheel, bool narrow, bool inset);

// Bar warning states: 0 none, 1 present, 2 just changed (flashes once), 3 at the limit.
struct SuspensionBar {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;        // the whole bar
    float split = 0;                              // where filled meets unfilled (x, or y for the first bar)
    uint32_t filled = 0, unfilled = 0;
    bool shown = false;
};
struct SuspensionPanel {
    float x = 0, y = 0;
    SuspensionBar bars[4];  // first (bend), toe, lower arm, upper arm
    int states[4] = {};
};
// The warning states a panel reads: kept by the display, raised to 2 when a value grew since the last frame.
void ResetSuspensionWarnings();
SuspensionPanel ComputeSuspensionPanel(float baseY, const Car& car, int wheel, bool narrow, bool inset);
void DrawSuspensionPanel(float baseY, const Car& car, int wheel, bool narrow, bool inset);

// The cross-section: tread zones, walls, rim area and brake coloured by temperature (or all in the override
// colour), at (x, y) with the given scales; the tread thins as it wears.
void DrawTyreCrossSection(const TyreOutline& outline, const TyrePanel& panel, float side, float halfWidth, float sx,
                          float sy, float x, float y);
// A light grey label beside a bar, shrunk to at most 0.05 wide.
void DrawPanelLabel(float x, const char* text, float side, float y, int codePage);
