// The dashboard's instruments: round dials with scales and needles, digital read-outs, the warning-light word,
// the fuel line and the gear glyph, shared by the cockpit dashboards and the race display's screen dials.
// Coordinates are screen units (y downwards); colours 0xAARRGGBB.
#pragma once

#include <cstdint>

class Car;

struct GaugeDescriptor {
    int32_t maximum = 0, step = 1, redLine = 0;
    float centreX = 0, centreY = 0;
    uint8_t style = 1;
    uint8_t needleShown = 1;
    float radiusX = 0.1f, radiusY = 0.1f;
    float startAngle = 0, sweep = 0;
    const char* label = nullptr;
    float value = 0;  // exactly -1: no needle

    void Init(int32_t maximum, int32_t step, const char* label, float start, float sweep);
    void Draw(float textScale, float tickInset, bool dimmed, uint32_t colourBits, bool centreCap) const;
    void DrawNeedle(float angle, float lengthX, float lengthY, float widthX, float widthY, uint32_t colour,
                    bool tail) const;
    void DrawDigitalSpeed(bool dimmed, uint32_t colourBits) const;
    void DrawDigitalBoost(bool dimmed, uint32_t colourBits) const;
};

enum DashDial : int {
    DialSpeed = 0, DialRevs = 1, DialBoost = 2, DialClock = 3, DialSmallA = 4, DialFuel = 5, DialSmallB = 6,
    DialSmallC = 7, DashDialCount = 8,
};
extern GaugeDescriptor gDashDials[DashDialCount];
void InitDashboardDials();
// One dial place of the layout: centre x, y (byte x 0.01 - 1), start in 5-degree units, sweep in -5-degree
// units, radius x 0.005.
void PlaceDial(GaugeDescriptor& dial, const uint8_t place[5]);

// The label positions of a dial: for each labelled division its index and value (tests and layout).
struct GaugeLabel {
    int division;
    int value;
};
// A dial's scale reaches this far beyond its radius.
constexpr float GaugeOuterFactor = 1.36f;
int GaugeDivisions(const GaugeDescriptor& dial);
int GaugeLabels(const GaugeDescriptor& dial, GaugeLabel* out, int capacity);
// Needle angle of a value (radians, counter-clockwise from +x with y up).
float GaugeNeedleAngle(const GaugeDescriptor& dial, float value);

// Light word bits.
enum DashLight : int {
    LightShift = 0, LightHeadlights = 1, LightHandbrake = 2, LightLimiter = 3, LightTraction = 4,
    LightLeftIndicator = 5, LightRightIndicator = 6, LightIndicator = 7, LightStallA = 8, LightStallB = 9,
    LightAbs = 10, DashLightCount = 12,
};
extern const uint32_t DashLightColours[DashLightCount];
constexpr uint32_t DashLightUnlit = 0xFF181818u;
uint32_t GetDashLights(const Car& car, uint32_t lightMask);

// "Fuel %.1f%%" padded to 16 columns with the laps-left figure ending in column 16; remote cars show nothing.
void FormatFuelText(const Car& car, char* buffer, int length);
// The gear glyph text of a gear byte (0 reverse, 1 neutral, 2.. gears); out of range bytes are clamped.
void SetGearGlyph(int gear, char out[2]);
// Speed read-out units: 3.6 for km/h, 2.237 for mph (the player's choice).
float SpeedUnitFactor();
// A plain text shifted into a digit style (offset 96 or 112).
void ShiftDigits(const char* plain, char* out, int size, int offset);
// Channel colour of a temperature against a reference (kelvin): black, blue, green, red.
uint32_t TemperatureColour(float temperature, float reference);
