// Roster dashboards: the four cars with a dashboard colour key get the layout, segment and rev-bar dashboards
// those colours paint; the others alternate between the two dial dashboards.
#include "dash_gen.h"

#include <cstring>

#include "interface/dashboard.h"
#include "interface/dashboard_layout.h"
#include "vehicle/car_definition.h"

namespace {

struct CodeType {
    const char* code;
    int type;
};
// The cars of the "<code> Dash " colour keys: ORB's colour is the layout dashboard's background, HLN's the
// type-5 text, MRS's the type-4 text, CDM's the rev-bar display.
constexpr CodeType ColourKeyCars[4] = {{"ORB", 3}, {"HLN", 5}, {"MRS", 4}, {"CDM", 6}};

uint8_t PosByte(float v) { return uint8_t((v + 1) * 100 + 0.5f); }
uint8_t SizeByte(float v) { return uint8_t(v * 100 + 0.5f); }
uint8_t Pos32Byte(float v) { return uint8_t((v + 1) * 32 + 0.5f); }
uint8_t Size32Byte(float v) { return uint8_t(v * 32 + 0.5f); }

// A dial place: centre, start and sweep in degrees (sweep clockwise), radius.
void Dial(uint8_t out[8], float x, float y, int startDegrees, int sweepDegrees, float radius) {
    out[0] = PosByte(x);
    out[1] = PosByte(y);
    out[2] = uint8_t(((startDegrees % 360 + 360) % 360) / 5);
    out[3] = uint8_t(sweepDegrees / 5);
    out[4] = uint8_t(radius / 0.005f + 0.5f);
}

// Lights in a row; the glyph lights use their first state glyph, light 11 (never lit) is left out.
void LightRow(DashboardLayout& l, float y, float size, bool spots) {
    for (int k = 0; k < 11; ++k) {
        l.lights[k][0] = PosByte(-0.8f + 0.16f * float(k));
        l.lights[k][1] = PosByte(y);
        l.lights[k][2] = SizeByte(size);
        l.lights[k][3] = spots ? 0 : 1;
    }
}

}  // namespace

int DashboardTypeOf(const char* code, int index) {
    for (const CodeType& c : ColourKeyCars)
        if (code && std::strncmp(code, c.code, 3) == 0) return c.type;
    return index % 2 == 0 ? 1 : 2;
}

void MakeDashboard(const char* code, int index, CarDefinition& d) {
    DashboardLayout l;
    l.type = uint8_t(DashboardTypeOf(code, index));
    l.textColour[0] = 230, l.textColour[1] = 230, l.textColour[2] = 210;
    // The dials of the dial dashboards (the arc of the layout dashboard follows the rev counter's place), out at
    // the sides so that the gear between them can be as tall as the race display's standings.
    Dial(l.dials[0], -0.54f, -0.25f, 240, 240, 0.34f);  // speedometer
    Dial(l.dials[1], 0.54f, -0.25f, 240, 240, 0.34f);   // rev counter
    Dial(l.dials[2], 0.0f, -0.62f, 240, 240, 0.12f);   // boost
    Dial(l.dials[3], 0.0f, 0.05f, 90, 360, 0.12f);     // clock
    Dial(l.dials[4], -0.75f, 0.55f, 120, 60, 0.14f);
    Dial(l.dials[5], -0.3f, 0.55f, 120, 60, 0.14f);    // fuel
    Dial(l.dials[6], 0.3f, 0.55f, 120, 60, 0.14f);
    Dial(l.dials[7], 0.75f, 0.55f, 120, 60, 0.14f);
    // The gear (and the digital speed of the cars that have one) reads at a glance: on the cockpit's panel at 720
    // lines its digits are about 18 pixels high.
    l.gear[0] = PosByte(-0.06f), l.gear[1] = PosByte(-0.45f), l.gear[2] = SizeByte(0.2f), l.gear[3] = SizeByte(0.3f);
    switch (l.type) {
        case 1:
        case 2: {
            LightRow(l, 0.88f, 0.05f, index % 4 < 2);
            const int kind = 1 + index % 3;
            l.panel[0] = uint8_t(kind);
            l.panel[4] = 24, l.panel[5] = 28, l.panel[6] = 34;
            l.panelRect[0] = Pos32Byte(-0.3f), l.panelRect[1] = Pos32Byte(0.25f);
            l.panelRect[2] = Size32Byte(0.6f), l.panelRect[3] = Size32Byte(kind == 1 ? 0.55f : 0.25f);
            if (kind != 1) l.flags |= DashNoClock;  // the panel shows the time
            if (index % 3 == 0) l.flags |= DashSmallB;
            if (index % 5 == 0) l.flags |= DashSmallC;
            if (index % 4 == 3) l.flags |= DashRevStyle3;
            // Type 2's black backing under the digital speed.
            l.speed[0] = Pos32Byte(0.25f), l.speed[1] = Pos32Byte(-0.8f), l.speed[2] = Size32Byte(0.45f);
            l.speed[3] = Size32Byte(0.25f);
            if (HasDigitalSpeed(code)) {
                // The speed in digits stands at the right: the rev counter takes the speedometer's place.
                l.flags |= DashNoBoost;
                std::memcpy(l.dials[1], l.dials[0], sizeof l.dials[1]);
            }
            break;
        }
        case 3:
            LightRow(l, 0.5f, 0.05f, false);
            l.flags = DashGearRedGhost | (index % 2 ? DashRevLights : 0u);
            l.panel[0] = PosByte(0.0f), l.panel[1] = PosByte(-0.85f), l.panel[2] = 10, l.panel[3] = SizeByte(0.13f);
            l.panel[4] = SizeByte(0.05f);
            Dial(l.dials[1], 0.0f, -0.25f, 210, 240, 0.3f);
            l.gear[0] = PosByte(-0.1f), l.gear[1] = PosByte(-0.5f), l.gear[2] = SizeByte(0.2f), l.gear[3] = SizeByte(0.3f);
            // The speed as large as the gear allows left of the arc, its unit clear of the arc's ticks.
            l.speed[0] = PosByte(-0.95f), l.speed[1] = PosByte(-0.72f), l.speed[2] = SizeByte(0.16f);
            l.speed[3] = SizeByte(0.27f);
            // The text lines above the black lower part (their ink is black).
            l.panelRect[0] = PosByte(0.0f), l.panelRect[1] = PosByte(0.04f), l.panelRect[2] = SizeByte(0.035f);
            l.panelRect[3] = SizeByte(0.07f);
            l.boost[0] = PosByte(0.45f), l.boost[1] = PosByte(-0.6f), l.boost[2] = SizeByte(0.08f);
            l.boost[3] = SizeByte(0.12f);
            break;
        default:
            // The segment and rev-bar dashboards place their own lamps; the light places only say which the car has.
            LightRow(l, 0.9f, 0.04f, true);
            break;
    }
    WriteDashboardLayout(l, d);
}
