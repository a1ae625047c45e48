// The race display's screen dials: rev counter with the gear glyph, speedometer or digital speed, two rows of
// warning lights, the boost dial of a turbocharged engine and the fuel dial.
#include "interface/dashboard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/player_profile.h"
#include "interface/dashboard_layout.h"
#include "interface/font_file.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_backend.h"
#include "interface/translate.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "interface/gauges.h"
#include "interface/live_settings.h"
#include "interface/hud.h"
#include "interface/text_draw.h"
#include "vehicle/car.h"

namespace {

// The text page that holds the gear, digit and warning light glyphs; every call that draws or
// measures them must pass it.
constexpr int GlyphPage = 10;
constexpr const char* DigitalSpeedCars[3] = {"VKH", "KSK", "TSJ"};

// The glyph of a light in a state (1 the first state glyph).
const uint8_t LightGlyphs[DashLightCount][2] = {
    {0xC8, 0}, {0xC0, 0}, {0xC1, 0}, {0xC9, 0}, {0xC4, 0}, {0xCC, 0xCE},
    {0xCD, 0xCF}, {0xCA, 0xCB}, {0xC5, 0}, {0xC6, 0}, {0xC2, 0}, {0, 0},
};

// The mask says which lights the car has and the word which of them are lit. An unlit light draws
// nothing but keeps its place, so the others do not move when it comes on.
void DrawLightRow(const int* lights, int count, uint32_t mask, uint32_t word, float centreX, float y, float h) {
    int places = 0;
    for (int i = 0; i < count; ++i) places += (mask >> lights[i]) & 1;
    // Centres the row on the lights the car has, 0.04 apart: three lights start at centreX - 0.04.
    float x = centreX - float(places - 1) * 0.02f;
    for (int i = 0; i < count; ++i) {
        const int k = lights[i];
        if (!((mask >> k) & 1)) continue;
        if ((word >> k) & 1) {
            // Relies on the order of the light numbers: those from LightLeftIndicator to
            // LightIndicator use the glyph in the second column, the others the one in the first.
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


// Converts radians per second to thousands of revolutions per minute, the unit of the dial: about
// 628.3 becomes 6.0.
float RevsOf(const Car& car) { return car.engine.speed * 60.0f / (2 * PiFloat) / 1000.0f; }

// The rev counter's scale and reading from the engine.
void SetRevCounter(GaugeDescriptor& d, const Car& car, int style) {
    const RevCounterScale scale = car.engine.GetRevCounterScale();
    // At least 1 each, so a scale of zero from the engine cannot reach the dial.
    d.maximum = std::max(1, scale.top);
    d.step = std::max(1, scale.step);
    d.redLine = scale.marks;
    d.style = uint8_t(style);
    d.needleShown = 1;
    d.value = RevsOf(car);
}

// The speedometer's scale (whole tens above the top speed) and reading in the player's unit.
void SetSpeedometer(GaugeDescriptor& d, const Car& car, float unit) {
    // A top speed of 287 in the player's unit gives a scale of 280. The lower limit of 10 covers
    // cars with a very low or zero top speed.
    d.maximum = std::max(10, int(10 * std::floor(car.topSpeed * unit * 0.1f)));
    d.style = 1;
    d.needleShown = 1;
    d.value = car.speed * unit;
}

// A turbocharged engine's boost in bar (tenths) or psi.
void SetTurboBoost(GaugeDescriptor& d, const Car& car) {
    const bool bar = gProfile.pressureDisplay == 1;
    // A maximum boost of 0.8 gives a scale of 8 in tenths of a bar, or 12 in psi (11.76 rounded).
    // The reading uses the same factor, and a negative boost rests at 0.
    const float factor = bar ? 10.0f : 14.7f;
    d.maximum = std::max(1, int(std::lround(car.engine.maxBoost * factor)));
    d.step = 1;
    d.style = bar ? 4 : 1;
    d.needleShown = 1;
    d.value = car.engine.boost > 0 ? car.engine.boost * factor : 0.0f;
}

}  // namespace

// Compares the first three characters only, so a longer code with one of these beginnings matches
// too. A null code is not a match.
bool HasDigitalSpeed(const char* code) {
    for (const char* c : DigitalSpeedCars)
        if (code && std::strncmp(code, c, 3) == 0) return true;
    return false;
}

uint32_t CarLightMask(const Car& car) {
    DashboardLayout layout;
    // Without a readable layout the car is taken to have all twelve lights, one bit for each.
    if (!ReadDashboardLayout(car.definition, layout)) return 0xFFFu;
    return DashboardLightMask(layout);
}

namespace {
constexpr float HudDialRadius = 0.11f;  // of the speedometer and the rev counter, times the aspect in y
}

float HudDialsTop(float base) {
    const float h = HudAspect();
    // The first two terms give the dial centre that DrawHudDials computes as y1, and the last goes
    // up by the gauge's outer edge. If the dials are moved there, this has to follow.
    return base - 0.15f * h - GaugeOuterFactor * HudDialRadius * h;
}

// Returns 2 when the speed was drawn as digits and 1 when it was drawn as a dial; the row of
// lights under the speed is placed by the same result.
int DrawHudDials(const Car& car, float base) {
    const float h = HudAspect();
    // The dials sit in the middle of the bottom edge, or out at the sides with the flag (names not listed).
    const bool sides = (gConfig.screenFlags & 0x20000) != 0 && gConfig.showNames != 1;
    // Both sides are derived from this one value. At 0.61 the rev counter and the speedometer are
    // centred at -0.19 and 0.19, at -0.04 they move out to -0.84 and 0.84.
    const float b = sides ? -0.04f : 0.61f;
    const float y1 = base - 0.15f * h;                                      // dial centres
    const float y0 = sides ? base - 0.105f * h : base - 0.1f - 0.105f * h;  // digital read-out and gear glyph
    const float unit = SpeedUnitFactor();
    // A fuel dial with a maximum of 0 is the sign that the shared dials have not been set up yet.
    // PaintDashboard makes the same check, so either may come first.
    if (gDashDials[DialFuel].maximum == 0) InitDashboardDials();
    DashboardLayout layout;
    const bool dialDashboard = ReadDashboardLayout(car.definition, layout) && (layout.type == 1 || layout.type == 2);
    int result;
    float speedX;
    // Speed.
    if (!dialDashboard || HasDigitalSpeed(car.code)) {
        // A copy, so that the place and size of the digital read-out do not stay behind in the
        // shared speed dial.
        GaugeDescriptor d = gDashDials[DialSpeed];
        speedX = sides ? 0.83f : 0.27f;
        d.centreX = speedX;
        d.centreY = y0;
        d.radiusX = 0.07f;
        d.radiusY = 0.105f * h;
        // The speed goes in without the unit factor, unlike the value SetSpeedometer gives to the
        // dial.
        d.value = car.speed;
        d.DrawDigitalSpeed(false, 0xFF000000u);
        result = 2;
    } else {
        // A reference this time: the scale, place and reading are written into the shared dial.
        GaugeDescriptor& d = gDashDials[DialSpeed];
        SetSpeedometer(d, car, unit);
        d.step = 5;
        speedX = 0.8f - b;
        d.centreX = speedX;
        d.centreY = y1;
        d.radiusX = HudDialRadius;
        d.radiusY = HudDialRadius * h;
        d.Draw(2, 1, false, 0xFF000000u, false);
        result = 1;
    }
    // Revs and the gear.
    {
        GaugeDescriptor& d = gDashDials[DialRevs];
        SetRevCounter(d, car, 2);
        d.centreX = b - 0.8f;
        d.centreY = y1;
        d.radiusX = HudDialRadius;
        d.radiusY = HudDialRadius * h;
        d.Draw(2, 1, false, 0xFF000000u, false);
        char gear[2];
        SetGearGlyph(car.drivetrain.gear, gear);
        const float gw = GetStringWidth(gear, 0.07f, GlyphPage);
        // Half the measured width is taken off, so the gear stays centred on the same point
        // whether its glyph is wide or narrow.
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
    // Beside a digital read-out the row is centred 0.1 further left, and with the dials at the
    // sides it also sits lower.
    DrawLightRow(underSpeed, 6, mask, word, result == 2 ? speedX - 0.1f : speedX,
                 result == 2 && sides ? base - 0.12f * h : base - 0.19f * h, h);
    // Boost.
    if (car.engine.IsTurbocharged()) {
        GaugeDescriptor& d = gDashDials[DialBoost];
        SetTurboBoost(d, car);
        d.centreX = b - 0.63f;
        d.centreY = base - 0.07f * h;
        d.radiusX = 0.045f;
        d.radiusY = 0.045f * h;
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
        // A remote car's dial is drawn without its needle.
        d.needleShown = car.isRemote ? 0 : 1;
        // Scales the share of the tank to the dial, so half a tank stands at half the maximum. A
        // capacity of zero would divide by zero and reads as empty instead.
        d.value = car.tankCapacity > 0 ? float(d.maximum) * car.fuel / car.tankCapacity : 0.0f;
        d.Draw(2, 2, false, 0xFF000000u, false);
    }
    return result;
}

// ---- dashboard painting

namespace {

// Black, but not fully opaque: a little of the background shows through.
constexpr uint32_t Ink = 0xD0000000u;

// Layouts store places as bytes in hundredths, counted from the left or top edge at -1: 0 is -1,
// 100 is the middle and 200 is 1. Sizes use the same step without the offset.
float Pos(uint8_t b) { return b * 0.01f - 1; }
float Size(uint8_t b) { return b * 0.01f; }
// The same idea in steps of 1/32, used for the panel and speed rectangles of a dial dashboard: 32
// is the middle and 64 is 1.
float Pos32(uint8_t b) { return b / 32.0f - 1; }
float Size32(uint8_t b) { return b / 32.0f; }

// Drops whatever the top byte held and makes the colour fully opaque; configured and layout
// colours pass through here.
uint32_t Opaque(uint32_t rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

void CentredText(const char* text, float cx, float top, float w, float h, uint32_t colour, int page) {
    DrawStringAt(text, cx - GetStringWidth(text, w, page) / 2, top, w, h, colour, CursorLineBox, page);
}

void RightText(const char* text, float right, float top, float w, float h, uint32_t colour, int page) {
    DrawStringAt(text, right - GetStringWidth(text, w, page), top, w, h, colour, CursorLineBox, page);
}

// Ghost segments, then the figure, in the digit glyphs.
void SegmentText(const char* plain, const char* ghost, float cx, float top, float w, float h, uint32_t colour,
                 int offset, uint32_t ghostAlpha) {
    // Both strings get the same offset, so the figure falls on the ghost in the same digit shapes.
    // They are centred separately and line up only if plain and ghost come out equally wide.
    char g[24], t[24];
    ShiftDigits(ghost, g, sizeof g, offset);
    ShiftDigits(plain, t, sizeof t, offset);
    CentredText(g, cx, top, w, h, (colour & 0xFFFFFFu) | ghostAlpha, GlyphPage);
    CentredText(t, cx, top, w, h, colour, GlyphPage);
}

void LightSpot(float x, float y, float half, uint32_t colour) {
    if (!gTextBackend) return;
    // The half height is scaled by the aspect factor so that the spot looks round on a target that
    // is not square.
    const float hy = half * gText.aspectFactor;
    const int a = gTextBackend->Add2DVertex(x - half, y - hy, colour, 0, 0);
    const int b = gTextBackend->Add2DVertex(x + half, y - hy, colour, 1, 0);
    const int c = gTextBackend->Add2DVertex(x + half, y + hy, colour, 1, 1);
    const int d = gTextBackend->Add2DVertex(x - half, y + hy, colour, 0, 1);
    // A negative vertex number means the batch did not take the vertex; the whole spot is then
    // left out.
    if (a >= 0 && b >= 0 && c >= 0 && d >= 0) gTextBackend->Add2DQuad(a, b, c, d);
}

// Opens the light batch at the first spot and closes it in the destructor, so the end of the
// enclosing block is what draws the spots and switches blending off. Callers that draw other
// shapes afterwards give it a block of its own.
struct SpotBatch {
    bool open = false;
    void Add(float x, float y, float half, uint32_t colour) {
        if (!open && gTextBackend) {
            FlushInterfaceBatch();  // the shapes queued so far go first: the two share the 2D batch
            const int m = gTextBackend->FindNamedMaterial("LIGHTALPHA");
            // The batch stays closed when the material is missing, so the spots are skipped and
            // the destructor leaves the blend state alone.
            if (m == NoTextMaterial) return;
            gTextBackend->SetAlphaBlend(true);
            gTextBackend->Begin2DBatch(m);
            open = true;
        }
        if (open) LightSpot(x, y, half, colour);
    }
    ~SpotBatch() {
        if (open && gTextBackend) {
            gTextBackend->Flush2DBatch();
            gTextBackend->SetAlphaBlend(false);
        }
    }
};

void Gear(const Car& car, char out[2]) { SetGearGlyph(car.drivetrain.gear, out); }

float Rpm(const Car& car) { return car.engine.speed * 60.0f / (2 * PiFloat); }

const char* SecondLine(const Car& car) {
    // Shared by all calls: the returned text is good only until the next one. The callers draw it
    // at once.
    static char summary[20];
    if (gHud.panelMode == 4) return "Pit Instructions";
    summary[0] = 0;
    FormatSetupSummary(car, summary, sizeof summary);
    return summary;
}

// Paints types 1 and 2 from back to front: the information panel, the lights, the gear and then
// the dials. The shared dials are placed from the layout anew each time, since DrawHudDials puts
// the same ones elsewhere.
void DialDashboard(const Car& car, const DashboardLayout& l, uint32_t word, float unit, float frameRate) {
    const uint32_t text = Opaque(uint32_t(l.textColour[0]) << 16 | uint32_t(l.textColour[1]) << 8 | l.textColour[2]);
    const int kind = l.panel[0];
    if (kind != 0) {
        const float x0 = Pos32(l.panelRect[0]), y0 = Pos32(l.panelRect[1]);
        const float W = Size32(l.panelRect[2]), H = Size32(l.panelRect[3]);
        const uint32_t panel = Opaque(uint32_t(l.panel[4]) << 16 | uint32_t(l.panel[5]) << 8 | l.panel[6]);
        DrawColouredRect(x0, y0, x0 + W, y0 + H, panel);
        char clock[16], odo[16];
        time_t now = time(nullptr);
        tm t{};
        localtime_r(&now, &t);
        // In 12-hour form 13:05 becomes "1:05", and hour 0 becomes 12 because a remainder of 0 is
        // replaced.
        if (gConfig.editorOptions & 0x80)
            std::snprintf(clock, sizeof clock, "%d:%.2d", t.tm_hour % 12 ? t.tm_hour % 12 : 12, t.tm_min);
        else
            std::snprintf(clock, sizeof clock, "%.2d:%.2d", t.tm_hour, t.tm_min);
        const double metres = double(car.progress.distance) / 65536.0;
        const int tenths = int(metres * (unit > 3 ? 0.01 : 0.00621371) * 10);
        std::snprintf(odo, sizeof odo, "%d.%d", tenths / 10, tenths % 10);
        if (kind == 1) {
            // All four margins are taken from the width, so the border is even in these units
            // whatever the height of the panel.
            const float ix0 = x0 + 0.04f * W, iy0 = y0 + 0.04f * W, iw = W * 0.92f, iy1 = y0 + H - 0.04f * W;
            const float l1 = iy0 + 0.25f * W, l2 = iy0 + 0.45f * W, l3 = iy1 - 0.22f * W;
            for (float ly : {l1, l2, l3}) DrawColouredRect(ix0, ly, ix0 + iw, ly + 1.0f / 64, text);
            // At least two cells, for R and N, which also keeps the division below away from zero.
            // The loop stops at nine, the number of names.
            const int cells = std::max(2, car.drivetrain.gearSlotCount);
            const float cw = iw / float(cells), lw = 0.14f * iw, lh = 1.5f * lw;
            static const char* const Names[9] = {"R", "N", "1", "2", "3", "4", "5", "6", "7"};
            for (int i = 0; i < cells && i < 9; ++i) {
                const float cx0 = ix0 + cw * float(i);
                // The gear number is an index into the slots, with R at 0 and N at 1, so it is
                // compared with the cell index directly.
                const bool current = i == car.drivetrain.gear;
                // The current gear is shown inverted: its cell is filled with the text colour and
                // the name is then written in the panel colour.
                if (current) DrawColouredRect(cx0, l3 + 1.0f / 64, cx0 + cw, iy1, text);
                CentredText(Names[i], cx0 + cw / 2, l3 + 1.0f / 64, lw, lh, current ? panel : text, 0);
            }
            RightText(clock, ix0 + iw, iy0, 0.2f * iw, 0.3f * iw, text, 0);
            RightText(odo, ix0 + iw, l2 + 1.0f / 64, lw, lh, text, 0);
        } else if (kind == 2 || kind == 3) {
            char g[2];
            Gear(car, g);
            DrawStringAt(g, x0 + 0.05f * W, y0, H * 2 / 3, H, text, CursorLineBox, GlyphPage);
            char c2[16], o2[16];
            // Kind 3 differs from kind 2 only in showing the clock and the distance with digit
            // glyphs, which needs both the shifted text and the glyph page.
            if (kind == 3) {
                ShiftDigits(clock, c2, sizeof c2, 112);
                ShiftDigits(odo, o2, sizeof o2, 112);
            } else {
                std::snprintf(c2, sizeof c2, "%s", clock);
                std::snprintf(o2, sizeof o2, "%s", odo);
            }
            RightText(c2, x0 + W - 0.05f * W, y0, H / 3, H / 2, text, kind == 3 ? GlyphPage : 0);
            RightText(o2, x0 + W - 0.05f * W, y0 + H / 2, H / 3, H / 2, text, kind == 3 ? GlyphPage : 0);
        }
    }
    if (l.type == 2)
        DrawColouredRect(Pos32(l.speed[0]), Pos32(l.speed[1]), Pos32(l.speed[0]) + Size32(l.speed[2]),
                         Pos32(l.speed[1]) + Size32(l.speed[3]), 0xFF000000u);
    DrawDashLights(car, l.lights, l.flags, word);
    const uint32_t clockText = Opaque(gConfig.clockText);
    if (!(l.flags & DashNoGear)) {
        char g[2];
        Gear(car, g);
        const float w = Size(l.gear[2]), h = Size(l.gear[3]);
        char ghost[2];
        // An 8 has every segment on, so drawn faintly beneath the gear it looks like the unlit
        // segments of a display.
        ShiftDigits("8", ghost, sizeof ghost, 96);
        DrawStringAt(ghost, Pos(l.gear[0]), Pos(l.gear[1]), w, h, (clockText & 0xFFFFFFu) | 0x20000000u,
                     CursorLineBox, GlyphPage);
        DrawStringAt(g, Pos(l.gear[0]), Pos(l.gear[1]), w, h, clockText, CursorLineBox, GlyphPage);
    }
    GaugeDescriptor& revs = gDashDials[DialRevs];
    PlaceDial(revs, l.dials[1]);
    SetRevCounter(revs, car, (l.flags & DashRevStyle3) ? 3 : 2);
    revs.Draw(2, 1, gOverBright != 0, 0xFF000000u, true);
    if (HasDigitalSpeed(car.code)) {
        char plain[8];
        // Limited to 0 to 999 so that the figure never needs more than the three places of the
        // ghost. Both are aligned on the right edge, so a two-digit speed leaves the left 8 empty.
        std::snprintf(plain, sizeof plain, "%.0f", double(std::clamp(car.speed * unit, 0.0f, 999.0f)));
        char ghost[8], t[8];
        ShiftDigits("888", ghost, sizeof ghost, 96);
        ShiftDigits(plain, t, sizeof t, 96);
        const float w = Size(l.gear[2]), h = Size(l.gear[3]);
        RightText(ghost, 0.65f, -0.75f, w, h, (clockText & 0xFFFFFFu) | 0x20000000u, GlyphPage);
        RightText(t, 0.65f, -0.75f, w, h, clockText, GlyphPage);
        // The unit factor itself tells the units apart: from metres per second it is 3.6 for km/h
        // and about 2.24 for mph, so 3 lies between them.
        RightText(Translate(unit > 3 ? "km/h" : "mph"), 0.65f, -0.75f + h, w * 0.3f, h * 0.3f, clockText,
                  gText.translationCodepage);
    } else {
        GaugeDescriptor& speed = gDashDials[DialSpeed];
        PlaceDial(speed, l.dials[0]);
        SetSpeedometer(speed, car, unit);
        speed.step = 5;
        speed.Draw(2, 1, gOverBright != 0, 0xFF000000u, true);
    }
    if (!(l.flags & DashNoBoost)) {
        GaugeDescriptor& boost = gDashDials[DialBoost];
        PlaceDial(boost, l.dials[2]);
        // An engine without a turbocharger has no boost to show; its dial then displays the frame
        // rate on a scale up to 100.
        if (car.engine.IsTurbocharged()) {
            SetTurboBoost(boost, car);
        } else {
            boost.maximum = 100;
            boost.step = 5;
            boost.style = 1;
            boost.needleShown = 1;
            boost.value = std::min(frameRate, 100.0f);
        }
        boost.Draw(3, 2, gOverBright != 0, 0xFF000000u, false);
    }
    if (!(l.flags & DashNoClock)) {
        GaugeDescriptor& clock = gDashDials[DialClock];
        PlaceDial(clock, l.dials[3]);
        clock.style = 5;
        clock.needleShown = 1;
        clock.Draw(3, 2, gOverBright != 0, 0xFF000000u, false);
    }
    // The layout's place number and the index of the shared dial are separate numbers, so both are
    // passed. The value must already be in the units of the dial's own scale.
    auto small = [&](int dial, int place, int style, float value, bool needle) {
        GaugeDescriptor& d = gDashDials[dial];
        PlaceDial(d, l.dials[place]);
        d.style = uint8_t(style);
        d.value = value;
        d.needleShown = needle ? 1 : 0;
        d.Draw(2, 2, gOverBright != 0, 0xFF000000u, false);
    };
    // Not a reading: the needle always stands at a third of the scale.
    small(DialSmallA, 4, 6, float(gDashDials[DialSmallA].maximum) * 0.333f, true);
    small(DialFuel, 5, 6,
          car.tankCapacity > 0 ? float(gDashDials[DialFuel].maximum) * car.fuel / car.tankCapacity : 0.0f,
          !car.isRemote);
    if (l.flags & DashSmallB) small(DialSmallB, 6, 7, float(gDashDials[DialSmallB].maximum) * 0.333f, true);
    // The load is limited to the end of the scale, so the needle cannot run past it.
    if (l.flags & DashSmallC)
        small(DialSmallC, 7, 7, std::min(car.progress.engineLoadRatio * 8, float(gDashDials[DialSmallC].maximum)),
              true);
}

// Paints type 3: revs as a row of lights or as an arc, then the gear, two lines of text and
// digital speed. The layout's panel and panelRect bytes are read differently here than in
// DialDashboard: they are hundredths and describe the lights and the text.
void LayoutDashboard(const Car& car, const DashboardLayout& l, uint32_t word, float unit) {
    DrawColouredRect(-1.0f, 0.2f, 1.0f, 1.0f, 0xFF000000u);
    DrawDashLights(car, l.lights, l.flags, word);
    const float maxRpm = car.engine.revLimit * 60.0f / (2 * PiFloat);
    if (l.flags & DashRevLights) {
        const int n = l.panel[2];
        const float cx = Pos(l.panel[0]), y = Pos(l.panel[1]), spacing = Size(l.panel[3]), size = Size(l.panel[4]);
        // The lowest bit of the word, the shift light, lights the whole row whatever the revs are.
        const int lit = (word & 1u) ? n : RevLightsLit(Rpm(car), maxRpm, n);
        SpotBatch spots;
        // Centres the row on cx: with five lights the offsets run from -2 to 2 spacings.
        for (int i = 0; i < n; ++i)
            spots.Add(cx + (float(i) - float(n - 1) / 2) * spacing, y, size, i < lit ? 0xFFFF3030u : DashLightUnlit);
    } else {
        // A copy, so placing the arc does not disturb the shared rev counter.
        GaugeDescriptor arc = gDashDials[DialRevs];
        PlaceDial(arc, l.dials[1]);
        // The scale ends one thousand above the rounded limit, in four steps per thousand. A limit
        // of 7200 gives m = 8, 32 steps, and red from the step after 28, that is above 7000.
        const int m = int(std::lround(maxRpm / 1000.0f)) + 1;
        const float step = arc.sweep / float(4 * m);
        const float now = arc.startAngle + Rpm(car) / 1000.0f / float(m) * arc.sweep;
        const int redFrom = 4 * int(std::lround(maxRpm / 1000.0f));
        for (int j = 0; j <= 4 * m; ++j) {
            const float a = arc.startAngle + step * float(j);
            // A negative sweep means the angles fall as the revs rise, so the comparison has to
            // turn round with it.
            const bool lit = arc.sweep < 0 ? a >= now : a <= now;
            const bool odd = j % 2 == 1;
            // The steps at whole thousands always show; the others appear only when the revs have
            // reached them. Odd steps are wide bars, even ones thin marks.
            if (!(odd ? lit : (j % 4 == 0 || lit))) continue;
            const float half = std::fabs(step) * (odd ? 0.6f : 0.2f) / 2;
            const float r0 = arc.radiusX * 1.1f, r1 = arc.radiusX * 1.36f;
            const uint32_t colour = j > redFrom ? 0xFFFF3030u : 0xFFE0E0E0u;
            // The arc has no texture, so anything queued with another state is flushed first.
            // Drawing the numbers may change the state again, which is why this is checked at
            // every step.
            if (gInterfaceBatchState != TextureNone) {
                FlushInterfaceBatch();
                if (gInterfaceDrawSink) gInterfaceDrawSink->BeginBatch(TextureNone);
                gInterfaceBatchState = TextureNone;
            }
            const float ax = arc.centreX, ay = arc.centreY;
            // The sine is subtracted because y grows downwards on the target while the angles run
            // counter-clockwise.
            const InterfaceVertex q[4] = {
                {ax + std::cos(a + half) * r0, ay - std::sin(a + half) * r0, colour, 0, 0},
                {ax + std::cos(a + half) * r1, ay - std::sin(a + half) * r1, colour, 1, 0},
                {ax + std::cos(a - half) * r1, ay - std::sin(a - half) * r1, colour, 1, 1},
                {ax + std::cos(a - half) * r0, ay - std::sin(a - half) * r0, colour, 0, 1}};
            if (gInterfaceDrawSink) gInterfaceDrawSink->AddQuad(q);
            if (j % 4 == 0) {
                char plain[16], t[16];
                std::snprintf(plain, sizeof plain, "%d", j / 4);
                ShiftDigits(plain, t, sizeof t, 112);
                // The number stands inside the arc, at 0.8 of its inner radius; the 0.04 is half
                // the text height and centres it vertically.
                CentredText(t, ax + std::cos(a) * r0 * 0.8f, ay - std::sin(a) * r0 * 0.8f - 0.04f, 0.05f, 0.08f, Ink,
                            GlyphPage);
            }
        }
    }
    char g[2];
    Gear(car, g);
    const float gx = Pos(l.gear[0]), gy = Pos(l.gear[1]), gw = Size(l.gear[2]), gh = Size(l.gear[3]);
    if (l.flags & DashGearRedGhost) {
        char ghost[2];
        ShiftDigits("8", ghost, sizeof ghost, 96);
        DrawStringAt(ghost, gx, gy, gw, gh, 0x30FF3030u, CursorLineBox, GlyphPage);
        DrawStringAt(g, gx, gy, gw, gh, 0xFFFF3030u, CursorLineBox, GlyphPage);
    } else {
        DrawStringAt(g, gx, gy, gw, gh, Ink, CursorLineBox, GlyphPage);
    }
    // The fuel and setup lines are left out for a remote car.
    if (!car.isRemote) {
        char line[20];
        FormatFuelText(car, line, sizeof line);
        const float w = Size(l.panelRect[2]), h = Size(l.panelRect[3]);
        // Sixteen characters at an advance of 1.2 k take 15 * 1.2 k plus the last one's k, 19 k in
        // all, so half of that to the left centres the line on the stored position.
        const float k = w, advance = 1.2f * k, x = Pos(l.panelRect[0]) - 19 * k / 2;
        DrawDashText(line, x, Pos(l.panelRect[1]), w, h, advance, 7, Ink);
        DrawDashText(SecondLine(car), x, Pos(l.panelRect[1]) + h, w, h, advance, 7, Ink);
    }
    GaugeDescriptor speed = gDashDials[DialSpeed];
    // The layout stores a position and one digit's size; the read-out's centre lies three of these
    // widths to the right. The boost read-out below uses four.
    speed.centreX = Pos(l.speed[0]) + Size(l.speed[2]) * 3;
    speed.centreY = Pos(l.speed[1]);
    speed.radiusX = Size(l.speed[2]);
    speed.radiusY = Size(l.speed[3]);
    speed.value = car.speed;
    speed.DrawDigitalSpeed(false, 0xFF000000u);
    (void)unit;
    if (car.engine.IsTurbocharged()) {
        GaugeDescriptor boost = gDashDials[DialBoost];
        boost.centreX = Pos(l.boost[0]) + Size(l.boost[2]) * 4;
        boost.centreY = Pos(l.boost[1]);
        boost.radiusX = Size(l.boost[2]);
        boost.radiusY = Size(l.boost[3]);
        boost.value = car.engine.boost;
        boost.DrawDigitalBoost(false, 0xFF000000u);
    }
}

// Paints types 4 and 5, which differ only in the text colour passed in. All positions are fixed
// here, so the layout itself is not needed.
void SegmentDashboard(const Car& car, uint32_t word, float unit, uint32_t text) {
    const float upper = car.engine.revLimit * 60.0f / (2 * PiFloat), lower = upper - 1000.0f;
    const float rpm = Rpm(car);
    // The stage is how many pairs of lights are on. With a limit of 7000, the pairs come on above
    // 5000, 6000 and 7000, and the fourth only with the shift light.
    int stage = 0;
    if (word & 1u) stage = 4;
    else if (rpm > upper) stage = 3;
    else if (rpm > lower) stage = 2;
    else if (rpm > 2 * lower - upper) stage = 1;
    {
        // The block ends the light batch before the text is set, so the spots and their blend
        // state are finished by then.
        SpotBatch spots;
        // One column on each side of the display. The top and bottom lights are the same on both;
        // the middle one is the limiter on the left and traction on the right.
        for (int side = -1; side <= 1; side += 2) {
            const float x = 0.85f * float(side);
            spots.Add(x, -0.425f, 0.08f, (word & 1u) ? DashLightColours[LightShift] : DashLightUnlit);
            const int middle = side < 0 ? LightLimiter : LightTraction;
            spots.Add(x, -0.3f, 0.08f, (word >> middle) & 1u ? DashLightColours[middle] : DashLightUnlit);
            spots.Add(x, -0.175f, 0.08f, (word >> 2) & 1u ? DashLightColours[LightHandbrake] : DashLightUnlit);
        }
        const uint32_t stageColours[4] = {0xFF1EB41Eu, 0xFFA0A01Eu, 0xFFE6781Eu, 0xFFFA1E1Eu};
        // The pairs light from the middle outwards, at 0.2, 0.32, 0.44 and 0.56 on either side.
        for (int i = 0; i < 4; ++i)
            for (int side = -1; side <= 1; side += 2)
                spots.Add(float(side) * (0.2f + 0.12f * float(i)), -0.8f, 0.08f,
                          stage >= i + 1 ? stageColours[i] : DashLightUnlit);
    }
    char g[2], ghost[2];
    Gear(car, g);
    ShiftDigits("8", ghost, sizeof ghost, 96);
    CentredText(ghost, 0, -0.85f, 0.22f, 0.33f, (text & 0xFFFFFFu) | 0x30000000u, GlyphPage);
    CentredText(g, 0, -0.85f, 0.22f, 0.33f, text, GlyphPage);
    char speed[8];
    FormatSegmentSpeed(car.speed, unit, speed);
    // FormatSegmentSpeed always gives three digits, a point and one digit, so the figure matches
    // this ghost place for place.
    SegmentText(speed, "888.8", 0.45f, -0.72f, 0.15f, 0.225f, text, 112, 0x30000000u);
    int32_t lap = car.stepCount - car.timing.lapStartStep;
    // A lap start that lies ahead of the step count would give a negative time; the clock shows
    // zero instead.
    if (lap < 0) lap = 0;
    char clock[16];
    // A step counts as a hundredth of a second. Only seconds within the minute are shown, so 7534
    // steps read "15.34".
    std::snprintf(clock, sizeof clock, "%2d.%2d", (lap / 100) % 60, lap % 100);
    SegmentText(clock, "88.88", -0.45f, -0.72f, 0.15f, 0.225f, text, 112, 0x30000000u);
    if (!car.isRemote) {
        char line[20];
        FormatFuelText(car, line, sizeof line);
        // Spreads 16 characters over a width of exactly 1.5: fifteen advances plus the last
        // character's own width.
        const float k = 0.1f, advance = k + (1.5f - 16 * k) / 15;
        DrawDashText(line, -0.75f, -0.44f, 0.1f, 0.15f, advance, 7, text);
        DrawDashText(SecondLine(car), -0.75f, -0.24f, 0.1f, 0.15f, advance, 7, text);
    }
}

void RevBarDashboard(const Car& car, uint32_t word, float unit, uint32_t text, uint32_t display) {
    const int lit = RevBarLightsLit(Rpm(car), (word & 1u) != 0);
    {
        SpotBatch spots;
        for (int i = 0; i < 9; ++i) {
            // Two green lights, two amber, and red for the rest; the ninth comes on only with the
            // shift light.
            const uint32_t on = i < 2 ? 0xFF30FF30u : i < 4 ? 0xFFFFC030u : 0xFFFF3030u;
            spots.Add(float(i - 4) * 0.12f - 0.01f, -0.9f, 0.07f, i < lit ? on : DashLightUnlit);
        }
    }
    char g[2], ghost[2];
    Gear(car, g);
    ShiftDigits("8", ghost, sizeof ghost, 96);
    // Both the ghost and the gear start from the left edge worked out with the gear's width, so
    // the two are not shifted against each other.
    const float gw = GetStringWidth(g, 0.3f, GlyphPage);
    DrawStringAt(ghost, -0.79f - gw / 2, -0.92f, 0.3f, 0.6f, 0x30FF3030u, CursorLineBox, GlyphPage);
    DrawStringAt(g, -0.79f - gw / 2, -0.92f, 0.3f, 0.6f, 0xFFFF3030u, CursorLineBox, GlyphPage);
    // The display and its lines half as large again as their base size (0.96 by 0.36 from (-0.48, -0.74)), so that
    // the speed reads at a glance on the cockpit's panel: from the same top, just right of the gear.
    constexpr float S = 1.5f, Left = -0.66f, Top = -0.74f;
    DrawColouredRect(Left, Top, Left + 0.96f * S, Top + 0.36f * S, display);
    char line[24];
    // Padded to six characters because the fuel text is written over the end at position 6. Six
    // and the ten of "Fuel 99.9%" make the 16 that DrawDashText draws, which is why the share is
    // capped at 99.9.
    std::snprintf(line, sizeof line, "%-6d", std::min(int(car.speed * unit), 999));
    if (!car.isRemote && car.tankCapacity > 0) {
        char fuel[16];
        std::snprintf(fuel, sizeof fuel, "Fuel %4.1f%%", double(std::min(100 * car.fuel / car.tankCapacity, 99.9f)));
        std::snprintf(line + 6, sizeof line - 6, "%s", fuel);
    }
    // The advance makes 16 characters fill 0.86 S, which leaves a margin of 0.05 S on each side of
    // the 0.96 S display.
    const float k = 0.07f * S, h = 0.154f * S, advance = k + (0.86f * S - 16 * k) / 15;
    const float x = Left + 0.05f * S, y = Top + 0.04f * S;
    DrawDashText(line, x, y, k, h, advance, 7, Ink);
    if (!car.isRemote) DrawDashText(SecondLine(car), x, y + 0.15f * S, k, h, advance, 7, Ink);
    (void)text;
}

}  // namespace

// One more light per 200 rpm, the last coming on 100 below the maximum. For 7000 and five lights
// the threshold is 6100: 6100 lights none, 6150 one, 6300 two, and 6900 all five.
int RevLightsLit(float rpm, float maxRpm, int n) {
    const float threshold = maxRpm - float(n - 1) * 200 - 100;
    if (rpm <= threshold) return 0;
    return std::clamp(int(std::floor((rpm - threshold) / 200)) + 1, 0, n);
}

// The revs alone light at most eight, one for each 200 rpm begun above 7700: 8000 gives two and
// 9200 gives eight. The ninth is reserved for the shift light.
int RevBarLightsLit(float rpm, bool shiftLight) {
    if (shiftLight) return 9;
    if (rpm <= 7700) return 0;
    return std::clamp(int(std::floor((rpm - 7700) * 0.005f)) + 1, 0, 8);
}

// Goes through whole tenths to get a fixed width with leading zeros: 8.5 becomes 85, then "0085",
// then "008.5". Negative speeds show as 000.0 and the largest figure is 999.9.
void FormatSegmentSpeed(float speed, float unit, char out[8]) {
    int tenths = int(std::lround(double(speed) * unit * 10));
    tenths = std::clamp(tenths, 0, 9999);
    char digits[8];
    std::snprintf(digits, sizeof digits, "%04d", tenths);
    std::snprintf(out, 8, "%.3s.%c", digits, digits[3]);
}

void DrawDashText(const char* text, float x, float y, float w, float h, float advance, float cell,
                  uint32_t colour) {
    // The position moves on in the loop header, so a character without an image, skipped below,
    // still takes up its cell. Anything after the sixteenth character is dropped.
    for (int i = 0; text && text[i] && i < 16; ++i, x += advance) {
        const int image = CharacterImageOf(uint8_t(text[i]), GlyphPage);
        if (image <= 0) continue;
        const float g = gCharImages[image].advance;
        float x0 = x, width = w * g / 7;
        // Fits each glyph to a fixed cell, in sevenths of w. With a cell of 7, a glyph of 5 is 5/7
        // w wide and moved right by 1/7 w; one wider than the cell is squeezed to it.
        if (g < cell) x0 = x + w * (cell - g) / 2 / 7;
        else if (g > cell) width = w * cell / 7;
        AddCharacterImageQuad(image, x0, y, x0 + width, y + h, colour);
    }
}

// Each place holds x, y and half the size in hundredths, then a glyph number. Unlike DrawLightRow,
// lights that are off are drawn too, in the unlit colour.
void DrawDashLights(const Car& car, const uint8_t places[12][4], uint32_t flags, uint32_t word) {
    (void)flags;
    const uint32_t mask = CarLightMask(car);
    SpotBatch spots;
    for (int k = 0; k < DashLightCount; ++k) {
        if (!((mask >> k) & 1u)) continue;
        const uint32_t colour = (word >> k) & 1u ? DashLightColours[k] : DashLightUnlit;
        const float x = Pos(places[k][0]), y = Pos(places[k][1]), s = Size(places[k][2]);
        const int g = places[k][3];
        // Glyph numbers 1 and 2 pick a column of LightGlyphs. Any other number, or a light with no
        // glyph in that column, falls back to a round spot.
        if (g >= 1 && g <= 2 && LightGlyphs[k][g - 1]) {
            const char glyph[2] = {char(LightGlyphs[k][g - 1]), 0};
            CentredText(glyph, x, y - s, 1.5f * s, 2 * s, colour, GlyphPage);
        } else {
            spots.Add(x, y, s, colour);
        }
    }
}

void FlushDashboardDrawing() {
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    // The shapes go out before the text, so figures and glyphs end up on top of rectangles and
    // gauges.
    FlushInterfaceBatch();
    MarkTextSplit();
    DrawTextQuadsFirst();
    DrawTextQuadsRest();
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(false);
}

// Draws into whatever target and text buffer are current; the caller must have chosen them and
// must call FlushDashboardDrawing afterwards. Returns false, with nothing drawn, for a type
// outside 1 to 6.
bool PaintDashboard(const Car& car, const DashboardLayout& l, float frameRate) {
    if (l.type < 1 || l.type > 6) return false;
    if (gDashDials[DialFuel].maximum == 0) InitDashboardDials();
    const uint32_t word = GetDashLights(car, CarLightMask(car));
    const float unit = SpeedUnitFactor();
    switch (l.type) {
        case 1: case 2: DialDashboard(car, l, word, unit, frameRate); break;
        case 3: LayoutDashboard(car, l, word, unit); break;
        case 4: SegmentDashboard(car, word, unit, Opaque(gConfig.dashColours[2])); break;
        case 5: SegmentDashboard(car, word, unit, Opaque(gConfig.dashColours[1])); break;
        default: RevBarDashboard(car, word, unit, Opaque(gConfig.dashColours[2]), Opaque(gConfig.dashColours[3])); break;
    }
    return true;
}

// Paints the dashboard into the shared clocks texture. The texture is returned for types 4 to 6
// only; null therefore means either that nothing was painted or that the type is 1 to 3.
Texture* DrawDashboard(const Car& car, float frameRate) {
    DashboardLayout l;
    if (!ReadDashboardLayout(car.definition, l) || l.type < 1 || l.type > 6) return nullptr;
    Material* target = gBuiltIn.clocks;
    if (!target || !target->texture) return nullptr;
    // The painters take the text and needle colours from gConfig, so these are replaced for the
    // time of painting. Every return after this point must put the player's own values back.
    const uint32_t savedText = gConfig.clockText, savedNeedle = gConfig.clockNeedle;
    uint32_t clear = 0xFF000000u;
    switch (l.type) {
        case 2: clear = gOverBright ? 0xFF808080u : 0xFFFFFFFFu; gConfig.clockText = gConfig.clockNeedle = 0; break;
        case 3: clear = Opaque(gConfig.dashColours[0]); gConfig.clockText = gConfig.clockNeedle = 0; break;
        case 4: case 6: gConfig.clockText = gConfig.dashColours[2]; break;
        case 5: gConfig.clockText = gConfig.dashColours[1]; break;
        default: break;
    }
    // Remembered because painting starts and finishes a scene of its own; a scene that was open
    // before is started again at the end.
    const bool inScene = gDeviceState.inScene;
    float screenScale[4];
    Get2DScalePixels(screenScale);
    // Nothing but the two colours has been changed yet, so they are all that has to be undone on
    // failure.
    if (!BeginRenderToTexture(target->texture, false)) {
        gConfig.clockText = savedText;
        gConfig.clockNeedle = savedNeedle;
        return nullptr;
    }
    Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
    ClearBackBuffer(clear, gfx::ClearTarget);
    StartScene();
    // The dashboard's text is collected in buffer 1, apart from text already waiting in buffer 0.
    // It has to be flushed before buffer 0 is selected again, or it would not be drawn on this
    // texture.
    SelectTextBuffer(1);
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    PaintDashboard(car, l, frameRate);
    FlushDashboardDrawing();
    SelectTextBuffer(0);
    FinishScene();
    EndRenderToTexture();
    // Put back only after the render target has been left, and before the earlier scene goes on
    // with its own scale.
    Set2DScalePixels(screenScale);
    if (inScene) StartScene();
    gConfig.clockText = savedText;
    gConfig.clockNeedle = savedNeedle;
    return l.type >= 4 ? target->texture : nullptr;
}
