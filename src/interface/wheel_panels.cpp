// The tyre and suspension panels of the race display, read from the wheel state of the vehicle model.
#include "interface/wheel_panels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/fixed_math.h"
#include "interface/gauges.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/suspension_diagram.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "vehicle/car.h"

namespace {

// Shows the state of one wheel as a small panel, either its tyre or its suspension. The Compute
// functions turn wheel, axle and setup values into colours, bar lengths and positions, and the
// Draw functions call them and paint the result. Both kinds take their place from
// WheelPanelCentre, by the wheel's side and axle, and mirror their content by side. The suspension
// panel also keeps the last seen values in gWarnings, so computing it changes state: a second call
// for the same wheel in a frame would lose the yellow flash.
constexpr float TextSize = 0.01725f, TextHeight = 0.03f;
constexpr uint32_t Grey = 0xFF808080u, Yellow = 0xFFFFFF00u, Orange = 0xFFFF8000u, Red = 0xFFFF0000u;
constexpr uint32_t AbsOrange = 0xFFE07000u, TractionYellow = 0xFFE0E000u, TractionRed = 0xFFE00000u;
constexpr uint32_t LoadGrey = 0xFF808080u, Deposit = 0xFFA06020u, LabelGrey = 0xFFE0E0E0u;
constexpr float NewTreadShare = 0.03f;   // new tread thickness per metre of tyre radius (the vehicle model's)
constexpr float SidewallShare = 0.015f;  // sidewall heat capacity per metre of radius and wall factor
constexpr float MaxBend = 0.03f;         // a wheel's bend breaks it at this share of the tyre radius
constexpr float MaxArmBend = 0.333f;     // an arm breaks when bent by this share of its length
// 22.5 degrees, the full deflection of the toe bar.
constexpr float MaxToe = PiFloat / 8;         // a steering offset at this breaks the steering

// 0 for a wheel with no side. WheelPanelCentre then puts its panel in the middle of the screen,
// while the drawing code treats it as a right wheel.
float Sign(const Wheel& w) { return w.side < 0 ? -1.0f : w.side > 0 ? 1.0f : 0.0f; }
// An axle index other than 1 counts as axle 0, so the result is usable as an index into the two
// axles.
int AxleOf(const Wheel& w) { return w.axleIndex == 1 ? 1 : 0; }

// Stored heat divided by the wall's heat capacity, which grows with tyre radius and wall factor.
// An axle with no capacity shows the ambient temperature instead of dividing by zero.
float WallTemperature(const Wheel& w, const Axle& axle, int segment, int wall) {
    const float capacity = SidewallShare * axle.tyreRadius * axle.sidewallFactor * TreadHeatCapacity;
    const TreadSegment& s = w.segments[segment];
    const float heat = wall == 0 ? s.innerWallHeat : s.outerWallHeat;
    return capacity > 0 ? heat / capacity : AmbientTemperature;
}

// A load at rest: the car's weight shared by its wheels.
float ReferenceLoad(const Car& car) {
    // At least one wheel and, below, at least 1 kg keep the result positive, since
    // ComputeTyrePanel divides by it. A car of 1000 kg on four wheels gives 2452.5 N.
    const int n = std::max(1, car.wheelCount);
    return std::max(car.mass, 1.0f) * 9.81f / float(n);
}

// Warning memory of the viewed car: each value as last seen, to flash a value that grew.
struct WarningMemory {
    const Car* car = nullptr;
    float values[MaxCarWheels][4] = {};
    // A wheel not seen before has nothing to compare with, so damage it already has does not flash
    // when the view changes to its car.
    bool seen[MaxCarWheels] = {};
};
WarningMemory gWarnings;

// Accepts its corners in either order and drops empty rectangles, so callers can pass a bar part
// of zero length without a test.
void Rect(float x0, float y0, float x1, float y1, uint32_t colour) {
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    if (x1 > x0 && y1 > y0) DrawColouredRect(x0, y0, x1, y1, colour);
}

void PanelBackground(float x, float y) {
    DrawBlendedRect(gPalette.black, false, x - 0.12f, y - 0.08f, x + 0.12f, y + 0.08f, 0, false);
}

void FilledQuad(const float (&p)[4][2], uint32_t colour) {
    if (!gInterfaceDrawSink) return;
    InterfaceVertex q[4];
    // All four corners take the same texture point, which gives the quad one flat colour.
    for (int i = 0; i < 4; ++i) q[i] = {p[i][0], p[i][1], colour, 0.5f, 0.5f};
    gInterfaceDrawSink->AddQuad(q);
}

}  // namespace

// Points 0 to 9 run from one rim edge down the wall, across the tread and up the other wall; 10 to
// 13 form the rim. Heights count from the tread towards the hub. Missing sizes fall back to a
// radius of 0.3 and a width of 0.2.
TyreOutline BuildTyreOutline(const Axle& axle) {
    TyreOutline o;
    const float r = axle.tyreRadius > 0 ? axle.tyreRadius : 0.3f;
    const float width = axle.tyreWidth > 0 ? axle.tyreWidth : 0.2f;
    // Kept within the tyre radius so that the sidewall height cannot turn negative.
    const float rim = std::clamp(axle.rimRadius, 0.0f, r);
    const float wall = r - rim;                              // sidewall height
    const float half = width * 0.5f, rimHalf = std::min(axle.rimWidth > 0 ? axle.rimWidth * 0.5f : half, half);
    const float tread = half * 0.9f;
    o.radius = r;
    // Heights above the tread, stored with the radius added.
    const float pts[TyreOutlinePointCount][2] = {
        {-rimHalf, wall}, {-half, wall * 0.6f}, {-half, wall * 0.25f}, {-tread, 0}, {-tread / 3, 0},
        {tread / 3, 0},   {tread, 0},           {half, wall * 0.25f},  {half, wall * 0.6f}, {rimHalf, wall},
        {-rimHalf, wall}, {-rimHalf, wall + rim * 0.3f}, {rimHalf, wall + rim * 0.3f}, {rimHalf, wall}};
    for (int i = 0; i < TyreOutlinePointCount; ++i) {
        o.points[i][0] = pts[i][0];
        o.points[i][1] = pts[i][1] + r;
    }
    // Segment s joins point s to s + 1: 0 to 2 are one wall, 3 to 5 the tread zones, 6 to 8 the
    // other wall. DrawTyreCrossSection picks its colours by these ranges.
    for (int s = 0; s < 9; ++s) {
        o.segments[s][0] = s;
        o.segments[s][1] = s + 1;
        o.marked[s] = true;
    }
    // The two upright sides of the rim, drawn in the brake colour.
    o.segments[9][0] = 10;
    o.segments[9][1] = 11;
    o.segments[10][0] = 12;
    o.segments[10][1] = 13;
    return o;
}

int ShownTreadSegment(float wheelAngle, bool local) {
    if (!local) return 0;
    const long turn = std::lround(double(wheelAngle) * TreadSegmentCount / (2 * 3.14159265358979));
    // The second remainder is needed because % keeps the sign and the angle may be negative. With
    // a count of 16, a quarter turn backwards is -4, then -12, then segment 4.
    return int(((turn - 8) % TreadSegmentCount + TreadSegmentCount) % TreadSegmentCount);
}

// The limits keep the rounded figure to three characters, from -99 to 999.
float PanelCelsius(float kelvin) { return std::clamp(kelvin - 273.15f, -99.0f, 999.0f); }

void WheelPanelCentre(const Wheel& wheel, float baseY, bool narrow, bool inset, float& x, float& y) {
    // Distance from the middle of the screen: 0.88 normally, which puts the outer edge of a panel
    // of half width 0.12 at 1.0, and 0.80 when inset. Narrow takes precedence over inset.
    const float e = narrow ? 0.48f : inset ? 0.92f - 0.12f : 1.0f - 0.12f;
    x = Sign(wheel) * e;
    // The panel's lower edge lies at baseY. The second axle sits 0.18 higher, one panel height of
    // 0.16 and a gap of 0.02.
    y = baseY - 0.08f - (AxleOf(wheel) == 1 ? 0.18f : 0.0f);
}

// An index out of range returns a default panel. Load bars and temperature figures are filled in
// for local cars alone.
TyrePanel ComputeTyrePanel(float baseY, const Car& car, int index, bool narrow, bool inset) {
    TyrePanel p;
    if (index < 0 || index >= car.wheelCount || index >= MaxCarWheels) return p;
    const Wheel& w = car.wheels[index];
    const Axle& axle = car.axles[AxleOf(w)];
    WheelPanelCentre(w, baseY, narrow, inset, p.x, p.y);
    p.local = car.isRemote == 0;
    p.segment = ShownTreadSegment(w.angle, p.local);
    const float ambient = AmbientTemperature;
    const int abs = car.drivetrain.absRelease[index], traction = car.drivetrain.extraBrake[index];
    // ABS takes precedence over traction control. While either acts, its colour replaces the
    // temperature colours of rim, brake, tread and walls, and the black of a puncture too.
    p.overrideColour = abs > 0 ? AbsOrange : traction > 0 ? TractionYellow : 0;
    auto colour = [&](float kelvin) { return p.overrideColour ? p.overrideColour : TemperatureColour(kelvin, ambient); };
    p.rimColour = p.overrideColour ? p.overrideColour : w.punctured ? 0xFF000000u : colour(w.AirTemperature());
    p.brakeColour = colour(w.BrakeTemperature(axle));
    for (int z = 0; z < TreadZoneCount; ++z) {
        p.zoneColours[z] = colour(w.ZoneCoreTemperature(axle, p.segment, z));
        const float fresh = axle.tyreRadius * NewTreadShare;
        // Share of the new tread that is left: a radius of 0.3 gives 0.009 when new, so a
        // thickness of 0.0045 draws at 0.5.
        p.zoneWidths[z] = fresh > 0 ? w.segments[p.segment].zones[z].thickness / fresh : 1.0f;
    }
    for (int k = 0; k < 2; ++k) p.wallColours[k] = colour(WallTemperature(w, axle, p.segment, k));
    if (traction > 0) p.tractionBar = float(traction) * 0.01f * 0.152f;
    if (p.local) {
        // The bars are scaled so that a zone carrying a third of the wheel's load at rest reaches
        // the upper limit of 0.036.
        const float reference = ReferenceLoad(car);
        for (int z = 0; z < TreadZoneCount; ++z)
            p.loadBars[z] = std::clamp(w.zoneLoads[z] * 0.108f / reference, 0.0f, 0.036f);
        for (int z = 0; z < TreadZoneCount; ++z)
            std::snprintf(p.temperatures[z], sizeof p.temperatures[z], "%.0f",
                          double(PanelCelsius(w.ZoneCoreTemperature(axle, p.segment, z))));
    }
    const float deposit = w.segments[p.segment].dirt;
    // A deposit of 0.16 draws a bar of 0.024.
    if (deposit != 0) p.depositBar = deposit * 0.024f / 0.16f;
    return p;
}

void DrawTyreCrossSection(const TyreOutline& o, const TyrePanel& panel, float side, float halfWidth, float sx,
                          float sy, float x, float y) {
    // Subtracted from the stored heights, so that with a rim offset of 0 the tread lies exactly at
    // y; each unit of offset shifts the section by 0.001 before scaling.
    const float r = o.radius - 0.001f * float(o.rimOffset);
    const float aspect = HudAspect();
    // Mirroring keeps wall 0 on the side towards the middle of the screen for left and right
    // wheels alike. The fills go without it because the profile is symmetrical.
    auto px = [&](int point, bool mirrored) { return x + sx * (mirrored ? side : 1.0f) * o.points[point][0]; };
    auto py = [&](int point) { return y + sy * (o.points[point][1] - r); };
    // The air inside the tyre and the rim, in the rim colour.
    static const int Pairs[5][2] = {{0, 8}, {1, 7}, {2, 6}, {3, 5}, {9, 10}};
    // Pairs a segment with its opposite one. The second runs the other way in height, so the four
    // points go round the slice without crossing.
    for (const auto& pair : Pairs) {
        const int a0 = o.segments[pair[0]][0], a1 = o.segments[pair[0]][1];
        const int b0 = o.segments[pair[1]][0], b1 = o.segments[pair[1]][1];
        const float q[4][2] = {{px(a0, false), py(a0)}, {px(a1, false), py(a1)}, {px(b0, false), py(b0)},
                               {px(b1, false), py(b1)}};
        FilledQuad(q, panel.rimColour);
    }
    {
        const int a = o.segments[9][0], b = o.segments[10][1];
        // Covers the seam between the tyre's air and the rim, from one rim edge to the other.
        DrawThickLine(halfWidth, aspect, px(a, false), py(a), px(b, false), py(b), panel.rimColour);
    }
    // Later lines cover earlier ones where they meet: the middle tread zone lies over its
    // neighbours and the brake lines come last.
    static const int Order[11] = {2, 6, 0, 1, 3, 5, 7, 8, 4, 9, 10};
    for (int s : Order) {
        const int a = o.segments[s][0], b = o.segments[s][1];
        float half = halfWidth, raise = 0;
        uint32_t colour;
        if (s >= 3 && s <= 5) {
            const float worn = panel.zoneWidths[s - 3];
            // Worn tread is thinner and raised less. With a halfWidth of 0.003, new tread gets
            // 0.006 and is raised by 0.003 x aspect; half worn it gets 0.003 and 0.0015 x aspect.
            half = 2 * halfWidth * worn;
            raise = halfWidth * worn * aspect;
            colour = panel.zoneColours[s - 3];
        } else if (s <= 2) {
            colour = panel.wallColours[0];
        } else if (s <= 8) {
            colour = panel.wallColours[1];
        } else {
            colour = panel.brakeColour;
        }
        DrawThickLine(half, aspect, px(a, true), py(a) - raise, px(b, true), py(b) - raise, colour);
    }
}

void DrawTyrePanel(float baseY, const Car& car, int index, bool narrow, bool inset) {
    if (index < 0 || index >= car.wheelCount || index >= MaxCarWheels) return;
    const TyrePanel p = ComputeTyrePanel(baseY, car, index, narrow, inset);
    const Wheel& w = car.wheels[index];
    const float aspect = HudAspect();
    PanelBackground(p.x, p.y);
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    UseInterfaceBatch(TexturePanel);
    // The vertical scale is negative, so heights towards the hub go up the screen and the tread
    // rests near the panel's lower edge. The last term leaves room for the lower half of the line.
    DrawTyreCrossSection(BuildTyreOutline(car.axles[AxleOf(w)]), p, Sign(w) != 0 ? Sign(w) : 1.0f, 0.003f, 0.35f,
                         -0.35f * aspect, p.x, p.y + 0.076f - 0.003f * aspect);
    const float base = p.y + 0.076f;
    if (p.tractionBar > 0) {
        // On the panel's side towards the middle of the screen, at the same distance from the
        // centre for left and right wheels.
        const float x0 = Sign(w) < 0 ? p.x + 0.09f : p.x - 0.108f;
        Rect(x0, base - p.tractionBar, x0 + 0.018f, base, TractionRed);
    }
    if (p.local)
        for (int k = 0; k < 3; ++k) {
            // Bar centres at -0.032, 0 and 0.032; the bars grow upwards and at their limit of
            // 0.036 end 0.076 above the panel's centre.
            const float cx = p.x - 0.048f + 0.016f + float(k) * 0.032f;
            Rect(cx - 0.012f, p.y - 0.04f - p.loadBars[k], cx + 0.012f, p.y - 0.04f, LoadGrey);
        }
    if (p.depositBar != 0) Rect(p.x - 0.016f, base - p.depositBar, p.x + 0.016f, base, Deposit);
    // Sent while blending is still on, and before the figures, so that the text comes on top.
    FlushInterfaceBatch();
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(false);
    if (p.local)
        for (int k = 0; k < 3; ++k) {
            // The same centre as the load bar with this index; half the measured width is taken
            // off to centre the figure.
            const float cx = p.x - 0.032f + float(k) * 0.032f;
            const float tw = GetStringWidth(p.temperatures[k], TextSize, 0);
            DrawStringAt(p.temperatures[k], cx - tw * 0.5f, p.y - 0.04f, TextSize, TextHeight, 0xFFFFFFFFu,
                         CursorLineBox, 0);
        }
}

// The next computation then counts as a first sight of the wheels, so nothing flashes in it.
void ResetSuspensionWarnings() { gWarnings = WarningMemory{}; }

// Compares the wheel's values with those of the previous call and stores the new ones, so it
// should run once per frame and wheel.
SuspensionPanel ComputeSuspensionPanel(float baseY, const Car& car, int index, bool narrow, bool inset) {
    SuspensionPanel p;
    if (index < 0 || index >= car.wheelCount || index >= MaxCarWheels) return p;
    const Wheel& w = car.wheels[index];
    const int a = AxleOf(w);
    const Axle& axle = car.axles[a];
    WheelPanelCentre(w, baseY, narrow, inset, p.x, p.y);
    const float side = Sign(w) != 0 ? Sign(w) : 1.0f;
    const float x = p.x, y = p.y;
    // The toe the damage added on top of the setup's toe.
    const float setupToe =
        car.setup ? (float(car.setup->axles[a].toe) - 9.0f) * (PiFloat / 1800.0f) : w.steerOffset;
    // The setup's toe counts in tenths of a degree from 9, so 14 means 0.5 degrees. Without a
    // setup the whole offset is taken as setup toe and the toe value here is 0.
    const float values[4] = {w.bend, w.steerOffset - setupToe, w.armBends[0], w.armBends[1]};
    const uint8_t damage[4] = {w.damage[DamageBend], w.damage[DamageSteering], w.damage[DamageFirstArm],
                               w.damage[DamageSecondArm]};
    // The memory holds one car; a different one starts with no wheel seen.
    if (gWarnings.car != &car) gWarnings = WarningMemory{&car, {}, {}};
    for (int k = 0; k < 4; ++k) {
        // 0 undamaged, 1 damaged, 2 damaged and just grown, 3 broken. A broken part keeps state 3
        // even when its value grows.
        p.states[k] = damage[k] == DamageBroken ? 3 : damage[k] != 0 ? 1 : 0;
        const bool grew = gWarnings.seen[index] && std::fabs(values[k]) > std::fabs(gWarnings.values[index][k]);
        if (grew && p.states[k] == 1) p.states[k] = 2;  // flashes this frame, present from the next
        gWarnings.values[index][k] = values[k];
    }
    gWarnings.seen[index] = true;
    auto colours = [&](SuspensionBar& b, int state) {
        // The flash colours the unfilled part, so it shows even when the bar is nearly empty.
        b.unfilled = state == 2 ? Yellow : Grey;
        b.filled = state == 3 ? Red : Orange;
        b.shown = true;
    };
    // The bend: a vertical bar towards the middle of the screen, filled upwards.
    {
        SuspensionBar& b = p.bars[0];
        const float cx = x - side * 0.1f;
        b.x0 = cx - 0.008f;
        b.x1 = cx + 0.008f;
        b.y0 = y - 0.06f;
        b.y1 = y + 0.06f;
        const float limit = axle.tyreRadius * MaxBend;
        // Negative bends show as empty. With a radius of 0.3 the limit is 0.009, so a bend of
        // 0.0045 fills half and the split lies at y.
        const float f = limit > 0 ? std::clamp(values[0] / limit, 0.0f, 1.0f) : 0.0f;
        b.split = b.y1 - f * 0.12f;
        colours(b, p.states[0]);
    }
    // The toe: filled between the centre and the value's position.
    {
        SuspensionBar& b = p.bars[1];
        b.x0 = x - 0.06f;
        b.x1 = x + 0.06f;
        b.y0 = y + 0.04f;
        b.y1 = y + 0.06f;
        // An undamaged steering stays at the centre whatever its small deviation. Otherwise the
        // sign is mirrored by side: a positive value moves left on a right wheel and right on a
        // left wheel.
        b.split = p.states[1] == 0 ? x : x - std::clamp(values[1] / MaxToe, -1.0f, 1.0f) * side * 0.06f;
        colours(b, p.states[1]);
    }
    auto arm = [&](SuspensionBar& b, int k, float top, float length) {
        b.x0 = x - 0.06f;
        b.x1 = x + 0.06f;
        b.y0 = top;
        b.y1 = top + 0.02f;
        const float limit = length * MaxArmBend;
        const float f = limit > 0 ? std::clamp(values[k] / limit, 0.0f, 1.0f) : 0.0f;
        // Measured from the edge nearer the middle of the screen. On a right wheel, a quarter of
        // the limit puts the split at x - 0.03.
        b.split = x - side * 0.06f + f * side * 0.12f;
        colours(b, p.states[k]);
    };
    // Other suspension types leave these bars unshown, and the drawing then skips both bar and
    // label.
    if (w.suspensionType == 3 || w.suspensionType == 4) arm(p.bars[2], 2, y, axle.armLength);
    if (w.suspensionType == 4) arm(p.bars[3], 3, y - 0.04f, axle.secondArmLength);
    return p;
}

void DrawSuspensionPanel(float baseY, const Car& car, int index, bool narrow, bool inset) {
    if (index < 0 || index >= car.wheelCount || index >= MaxCarWheels) return;
    const SuspensionPanel p = ComputeSuspensionPanel(baseY, car, index, narrow, inset);
    const float side = Sign(car.wheels[index]) != 0 ? Sign(car.wheels[index]) : 1.0f;
    PanelBackground(p.x, p.y);
    const SuspensionBar& first = p.bars[0];
    Rect(first.x0, first.y0, first.x1, first.split, first.unfilled);
    Rect(first.x0, first.split, first.x1, first.y1, first.filled);
    const SuspensionBar& toe = p.bars[1];
    // The split can lie on either side of the centre; ordering the two keeps the filled part
    // between them. When they are equal, Rect drops it.
    const float lo = std::min(p.x, toe.split), hi = std::max(p.x, toe.split);
    Rect(toe.x0, toe.y0, lo, toe.y1, toe.unfilled);
    Rect(lo, toe.y0, hi, toe.y1, toe.filled);
    Rect(hi, toe.y0, toe.x1, toe.y1, toe.unfilled);
    for (int k = 2; k < 4; ++k) {
        const SuspensionBar& b = p.bars[k];
        if (!b.shown) continue;
        // A right wheel fills from the left, a left wheel from the right.
        Rect(b.x0, b.y0, b.split, b.y1, side > 0 ? b.filled : b.unfilled);
        Rect(b.split, b.y0, b.x1, b.y1, side > 0 ? b.unfilled : b.filled);
    }
    // The bars go out before the labels, so that the text lies on top of them.
    FlushInterfaceBatch();
    // A raw character, drawn with code page 0, while the translated labels below use the
    // translation's code page.
    const char bend[2] = {char(0xBA), 0};
    const float labelX = p.x + side * 0.06f;
    // Starts at the edge of the bend bar that faces the panel's centre.
    DrawPanelLabel(p.x - side * 0.1f + side * 0.008f, bend, side, p.y - 0.038f, 0);
    const int page = gText.translationCodepage;
    DrawPanelLabel(labelX, Translate("TOE"), side, toe.y1, page);
    if (p.bars[2].shown) DrawPanelLabel(labelX, Translate("LWR"), side, p.bars[2].y1, page);
    if (p.bars[3].shown) DrawPanelLabel(labelX, Translate("UPR"), side, p.bars[3].y1, page);
}

// Writes the label outwards from x, to the right for a right wheel and to the left otherwise.
void DrawPanelLabel(float x, const char* text, float side, float y, int codePage) {
    float size = TextSize, height = TextHeight, gap = 0.005f;
    float width = GetStringWidth(text, size, codePage);
    // Shrinks a long translation evenly: a width of 0.08 gives k = 0.625. From the labels at 0.06,
    // the gap of 0.005 and the limit of 0.05 end at 0.115, inside the panel's 0.12.
    if (width > 0.05f) {
        const float k = 0.05f / width;
        size *= k;
        height *= k;
        gap *= k;
        width = 0.05f;
    }
    const float left = side > 0 ? x + 0.005f : x - 0.005f - width;
    DrawStringAt(text, left, y - height + gap, size, height, LabelGrey, CursorLineBox, codePage);
}
