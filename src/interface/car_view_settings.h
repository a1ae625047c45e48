// The view settings of the current car (kept in its view file): how the custom and in-car views sit in the car and
// what they draw. The race display reads the clocks mode of the custom view from here.
#pragma once

#include <cstdint>

struct CarViewSettings {
    char code[4] = {};  // the car whose file this is; empty: no per-car views
    int changed = 0;
    uint8_t customDraw = 1;      // 0 none, 1 wheels, 2 body
    uint8_t clocksMode = 2;      // 0 off, 1 real, 2 virtual, 3 all
    uint8_t driverAndWheel = 0;  // 0 both on, 1 driver off, 2 both off
    uint8_t mirrorMode = 2;      // 0 off, 1 real, 2 virtual, 3 all
    uint8_t accelerationShift = 1;
    uint8_t lookFunction = 0;    // 0 axis, 1 steer, 2 ms X, 3 ms XY
    float fovSingle = 90, fovWide = 90, fovTriple = 60;  // degrees, the custom view's per layout
    float customOffset[3] = {};                          // metres
    float customPitch = 0, customRotate = 0;             // degrees
    float customMirrorLateral = 0, customMirrorVertical = 0;
    float inCarOffset[3] = {};
    float inCarPitch = 0, inCarRotate = 0;
    float inCarMirrorLateral = 0, inCarMirrorVertical = 0;
};
extern CarViewSettings gCarViews;
