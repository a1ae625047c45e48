// The on-screen dial set of the race display (speed, revs, gear, warning lights, boost and fuel), drawn from the
// viewed car's state with the dashboard's instruments.
#pragma once

#include <cstdint>

class Car;

// The three roster cars whose dashboards show a digital speed instead of a speedometer.
bool HasDigitalSpeed(const char* carCode);
// Returns 2 when the digital speed read-out was drawn, 1 for the analogue speedometer.
int DrawHudDials(const Car& car, float bottomY);
// How high the dial set reaches (the rev counter's scale, the highest of its parts).
float HudDialsTop(float bottomY);
// The lights the car's dashboard has (from its definition's layout; all twelve without a layout).
uint32_t CarLightMask(const Car& car);

struct DashboardLayout;
struct Texture;
// Paints the car's dashboard into the dashboard texture; the texture for types 4 to 6, none otherwise or when
// nothing could be painted.
Texture* DrawDashboard(const Car& car, float frameRate);
// The painting alone, into the current target (the square -1..1); false for a type outside 1..6.
bool PaintDashboard(const Car& car, const DashboardLayout& layout, float frameRate);
// Draws what the painting queued (shapes, then texts) with alpha blending.
void FlushDashboardDrawing();
// One fixed-pitch line of at most 16 characters in the digit glyphs' code page.
void DrawDashText(const char* text, float x, float y, float width, float height, float advance, float cell,
                  uint32_t colour);
void DrawDashLights(const Car& car, const uint8_t places[12][4], uint32_t flags, uint32_t word);
// The lit rev lights of a row of n lights every 200 rpm below the engine's maximum.
int RevLightsLit(float rpm, float maxRpm, int n);
// The lit lights of the rev-bar dashboard (nine).
int RevBarLightsLit(float rpm, bool shiftLight);
// The segment dashboard's speed text: tenths of a unit, at most 999.9.
void FormatSegmentSpeed(float speed, float unitFactor, char out[8]);
