// The race display's shallow arc dial with two needles and the four level bars of the pedals and levers, built
// from coloured 2D geometry in the screen units of the 2D batch.
#pragma once

#include <cstdint>

struct DialRecord {
    float first = 0, second = 0;  // needle values
    float fullScale = 1;          // the value that turns a needle to the end of the arc
};

constexpr float DialHalfSweep = 0.31415927f;
constexpr float DialRadius = 1.1f;
constexpr float NeedleHalfWidth = 0.009424779f;
constexpr int DialSolidImage = 411;

void DrawDial(const DialRecord& dial, float offset);
// Bars 0.02 wide and 0.15 high at full value, times the scale.
void DrawLevelBars(float a, float b, float c, float d, float rightX, float bottomY, float scale = 1.0f);
// The needle's first angle (radians, 0 straight up, negative to the right): -(half sweep x value / full scale)
// minus the needle's half width.
float NeedleAngle(float value, float fullScale);
