// The race display's screen dials: rev counter with the gear glyph, speedometer or digital speed, two rows of
// warning lights, the boost dial of a turbocharged engine and the fuel dial.
#include "interface/dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config_keys.h"
#include "core/player_profile.h"
#include "interface/gauges.h"
#include "interface/hud.h"
#include "interface/text_draw.h"
#include "vehicle/car.h"

namespace {

constexpr float Pi = 3.14159265358979f;
constexpr int GlyphPage = 10;
constexpr const char* DigitalSpeedCars[3] = {"ORB", "HLN", "MRS"};

// The glyph of a light in a state (1 the first state glyph).
const uint8_t LightGlyphs[DashLightCount][2] = {
    {0xC8, 0}, {0xC0, 0}, {0xC1, 0}, {0xC9, 0}, {0xC4, 0}, {0xCC, 0xCE},
    {0xCD, 0xCF}, {0xCA, 0xCB}, {0xC5, 0}, {0xC6, 0}, {0xC2, 0}, {0, 0},
};

void DrawLightRow(const int* lights, int count, uint32_t mask, uint32_t word, float centreX, float y, float h) {
    int places = 0;
    for (int i = 0; i < count; ++i) places += (mask >> lights[i]) & 1;
    float x = centreX - float(places - 1) * 0.02f;
    for (int i = 0; i < count; ++i) {
        const int k = lights[i];
        if (!((mask >> k) & 1)) continue;
        if ((word >> k) & 1) {
            const bool indicator = k >= LightLeftIndicator && k <= LightIndicator;
            const char glyph[2] = {char(LightGlyphs[k][indicator ? 1 : 0]), 0};
            const float w = 0.03f, hh = 0.04f * h;
            if (glyph[0]) {
                const float gw = GetStringWidth(glyph, w, GlyphPage);
                DrawStringAt(glyph, x - gw / 2, y - hh / 2, w, hh, DashLightColours[k], CursorLineBox, GlyphPage);
            }
        }
        x += 0.04f;
    }
}

}  // namespace

bool HasDigitalSpeed(const char* code) {
    for (const char* c : DigitalSpeedCars)
        if (code && std::strncmp(code, c, 3) == 0) return true;
    return false;
}

uint32_t CarLightMask(const Car&) { return 0x7FFu; }

int DrawHudDials(const Car& car, float base) {
    const float h = HudAspect();
    const bool atRight = (gConfig.screenFlags & 0x20000) != 0;
    const float b = atRight ? 1.6f : 0.0f;
    const float y0 = base - 0.1f - 0.105f * h, y1 = base - 0.105f * h;
    const float unit = SpeedUnitFactor();
    if (gDashDials[DialFuel].maximum == 0) InitDashboardDials();
    int result;
    // Speed.
    if (HasDigitalSpeed(car.code)) {
        GaugeDescriptor d = gDashDials[DialSpeed];
        d.centreX = atRight ? 0.83f : 0.27f;
        d.centreY = y0;
        d.radiusX = 0.07f;
        d.radiusY = 0.105f * h;
        d.value = car.speed;
        d.DrawDigitalSpeed(false, 0xFF000000u);
        result = 2;
    } else {
        GaugeDescriptor& d = gDashDials[DialSpeed];
        d.maximum = std::max(10, int(10 * std::floor(car.topSpeed * unit * 0.1f)));
        d.step = d.maximum > 200 ? 10 : 5;
        d.centreX = 0.8f - b;
        d.centreY = y1;
        d.radiusX = 0.11f;
        d.radiusY = 0.11f * h;
        d.style = 1;
        d.needleShown = 1;
        d.value = car.speed * unit;
        d.Draw(2, 1, false, 0xFF000000u, false);
        result = 1;
    }
    // Revs and the gear.
    {
        GaugeDescriptor& d = gDashDials[DialRevs];
        const RevCounterScale scale = car.engine.GetRevCounterScale();
        d.maximum = std::max(1, scale.top);
        d.step = std::max(1, scale.step);
        d.redLine = scale.marks;
        d.centreX = b - 0.8f;
        d.centreY = y1;
        d.radiusX = 0.11f;
        d.radiusY = 0.11f * h;
        d.style = 2;
        d.needleShown = 1;
        d.value = car.engine.speed * 60.0f / (2 * Pi) / 1000.0f;
        d.Draw(2, 1, false, 0xFF000000u, false);
        char gear[2];
        SetGearGlyph(car.drivetrain.gear, gear);
        const float gw = GetStringWidth(gear, 0.07f, GlyphPage);
        DrawStringAt(gear, b - 0.8f + 0.055f - gw / 2, y0, 0.07f, 0.105f * h, 0xFF000000u | gConfig.clockText,
                     CursorLineBox, GlyphPage);
    }
    // Lights.
    const uint32_t mask = CarLightMask(car);
    const uint32_t word = GetDashLights(car, mask);
    const int underRevs[5] = {LightLeftIndicator, LightStallA, LightShift, LightStallB, LightTraction};
    const int underSpeed[6] = {LightAbs, LightLimiter, LightHandbrake, LightIndicator, LightHeadlights,
                               LightRightIndicator};
    DrawLightRow(underRevs, 5, mask, word, b - 0.8f, base - 0.19f * h, h);
    DrawLightRow(underSpeed, 6, mask, word, result == 2 ? (atRight ? 0.83f : 0.27f) - 0.1f : 0.8f - b,
                 result == 2 && atRight ? base - 0.12f * h : base - 0.19f * h, h);
    // Boost.
    if (car.engine.IsTurbocharged()) {
        GaugeDescriptor& d = gDashDials[DialBoost];
        const bool bar = gProfile.pressureDisplay == 1;
        const float factor = bar ? 10.0f : 14.7f;
        d.maximum = std::max(1, int(std::lround(car.engine.maxBoost * factor)));
        d.step = 1;
        d.style = bar ? 4 : 1;
        d.centreX = b - 0.63f;
        d.centreY = base - 0.07f * h;
        d.radiusX = 0.045f;
        d.radiusY = 0.045f * h;
        d.needleShown = 1;
        d.value = car.engine.boost > 0 ? car.engine.boost * factor : 0.0f;
        d.Draw(3, 2, false, 0xFF000000u, false);
    }
    // Fuel.
    {
        GaugeDescriptor& d = gDashDials[DialFuel];
        d.centreX = b - 0.61f;
        d.centreY = base - 0.16f * h;
        d.radiusX = 0.06f;
        d.radiusY = 0.06f * h;
        d.style = 6;
        d.needleShown = car.isRemote ? 0 : 1;
        d.value = car.tankCapacity > 0 ? float(d.maximum) * car.fuel / car.tankCapacity : 0.0f;
        d.Draw(2, 2, false, 0xFF000000u, false);
    }
    return result;
}
