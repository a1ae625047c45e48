// Dials, read-outs, the light word, the fuel line and the gear glyph of the dashboard.
#include "interface/gauges.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/player_profile.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "vehicle/car.h"

// Turns dial descriptions and car state into dashboard drawing, short texts and a lamp bit word. A
// dial is reset by Init, positioned by PlaceDial and given a style and value, then Draw lays out
// labels, ticks, hands and cap from one shared scale walk, so the numbers and marks agree. Angles
// run counter-clockwise with y up while the screen's y runs down, which is why sines are
// subtracted from centreY. Shapes go to the interface sink as untextured quads, text through the
// string drawing calls. The remaining functions only compute a word, a text or a colour and draw
// nothing.
GaugeDescriptor gDashDials[DashDialCount];

const uint32_t DashLightColours[DashLightCount] = {
    0xFFFF3030u, 0xFF3030FFu, 0xFFFF3030u, 0xFF30F030u, 0xFFF09030u, 0xFF30F030u,
    0xFF30F030u, 0xFF30F030u, 0xFFFF3030u, 0xFFFF3030u, 0xFFF09030u, 0xFFFFFFFFu,
};

namespace {

constexpr int GaugeGlyphPage = 10;
constexpr uint32_t RedLineColour = 0xFFC82020u;  // (200, 32, 32)

// Halves each channel when dimmed. The mask drops the bit that the shift pushes in from the
// channel above: 0xFFC82020 becomes 0x641010. Alpha is cleared either way, so callers must supply
// it by OR-ing in their colourBits.
uint32_t Dim(uint32_t rgb, bool dimmed) { return dimmed ? (rgb >> 1) & 0x7F7F7Fu : rgb & 0xFFFFFFu; }

// Vertices already queued belong to the previous texture, so they are flushed before the state
// changes. Once a dial's first quad has switched the state, its later quads return at the first
// test.
void UseUntextured() {
    if (gInterfaceBatchState == TextureNone) return;
    FlushInterfaceBatch();
    if (gInterfaceDrawSink) gInterfaceDrawSink->BeginBatch(TextureNone);
    gInterfaceBatchState = TextureNone;
}

// The corners must be given in order around the edge, not row by row.
void GaugeQuad(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy, uint32_t colour) {
    UseUntextured();
    if (!gInterfaceDrawSink) return;
    const InterfaceVertex q[4] = {{ax, ay, colour, 0, 0}, {bx, by, colour, 1, 0}, {cx, cy, colour, 1, 1},
                                  {dx, dy, colour, 0, 1}};
    gInterfaceDrawSink->AddQuad(q);
}

// The running label value and labelling of division i, as the scale walk counts them.
struct LabelWalk {
    int divisions = 0, group = 2, labelModulo = 4;
    float angleStep = 0;
};

// Derives the scale's spacing from maximum, step and style. Style 2 splits each step into 2
// divisions and style 3 into 5; maximum 10 with step 1 gives 20 or 50. A step of zero gives no
// divisions and an angle step of 0 instead of a division by zero.
LabelWalk Walk(const GaugeDescriptor& d) {
    LabelWalk w;
    w.divisions = d.step ? d.maximum / d.step : 0;
    if (d.style == 2) w.divisions *= 2;
    if (d.style == 3) w.divisions *= 5, w.group = 5;
    w.angleStep = w.divisions ? d.sweep / float(w.divisions) : 0;
    // Closely spaced scales label fewer divisions. With maximum 180, step 5 and a sweep of -1.333
    // pi there are 36 divisions of about 0.116 radians, so every 4th is labelled: 0, 20, 40 up to
    // 180. Below 0.11 radians it is every 8th.
    if (d.style == 1 || d.style == 4) w.labelModulo = std::fabs(w.angleStep) >= 0.11f ? 4 : 8;
    else w.labelModulo = w.group;
    return w;
}

}  // namespace

// Resets every field first, so position, red line and value from earlier use are lost; PlaceDial
// and any style choice must come afterwards. The text is kept as a pointer and has to outlive the
// dial. Style becomes 0 here, not the 1 of the field's default.
void GaugeDescriptor::Init(int32_t max, int32_t stepValue, const char* text, float start, float sweepAngle) {
    *this = GaugeDescriptor{};
    maximum = max;
    step = stepValue;
    label = text;
    startAngle = start;
    sweep = sweepAngle;
    radiusX = radiusY = 0.1f;
    needleShown = 1;
    style = 0;
}

void InitDashboardDials() {
    // The large dials start at -120 degrees, lower left, and run 240 degrees clockwise over the
    // top. The small ones cover only the arc from 120 to 60 degrees across the top.
    const float bigStart = PiFloat * -0.667f, bigSweep = PiFloat * -1.333f, smallStart = PiFloat * 0.667f, smallSweep = PiFloat * -0.333f;
    gDashDials[DialSpeed].Init(180, 5, nullptr, bigStart, bigSweep);
    gDashDials[DialRevs].Init(10, 1, nullptr, bigStart, bigSweep);
    gDashDials[DialBoost].Init(15, 1, nullptr, bigStart, bigSweep);
    gDashDials[DialClock].Init(12, 1, nullptr, PiFloat * 0.5f, -2 * PiFloat);
    gDashDials[DialSmallA].Init(10, 1, "\xBD", smallStart, smallSweep);
    gDashDials[DialFuel].Init(10, 1, "\xBE", smallStart, smallSweep);
    gDashDials[DialSmallB].Init(150, 50, "\xC5\xC7", smallStart, smallSweep);
    gDashDials[DialSmallC].Init(8, 1, "\xC5", smallStart, smallSweep);
}

// Overwrites only the geometry, so maximum, step, label and style survive. The bytes 100, 150, 24,
// 48, 40 give centre (0, 0.5), a start of 120 degrees, a clockwise sweep of 240 degrees and a
// radius of 0.2.
void PlaceDial(GaugeDescriptor& d, const uint8_t p[5]) {
    d.centreX = p[0] * 0.01f - 1;
    d.centreY = p[1] * 0.01f - 1;
    d.startAngle = p[2] * (PiFloat / 36);
    d.sweep = p[3] * -(PiFloat / 36);
    d.radiusX = d.radiusY = p[4] * 0.005f;
}

int GaugeDivisions(const GaugeDescriptor& d) { return Walk(d).divisions; }

// Linear along the sweep, without limiting the value to the scale. On a dial with maximum 180
// starting at -120 degrees and sweeping -240, a value of 90 gives -240 degrees, which is upper
// left. A zero maximum rests at the start angle.
float GaugeNeedleAngle(const GaugeDescriptor& d, float value) {
    return d.maximum ? d.startAngle + value / float(d.maximum) * d.sweep : d.startAngle;
}

// Walks the divisions in order and returns how many labels were written; those beyond capacity are
// dropped and not counted. The walk includes the last division, so a scale without divisions still
// visits division 0.
int GaugeLabels(const GaugeDescriptor& d, GaugeLabel* out, int capacity) {
    const LabelWalk w = Walk(d);
    int n = 0, value = 0, counter = 0;
    for (int i = 0; i <= w.divisions; ++i) {
        bool labelled = false;
        int shown = value;
        switch (d.style) {
            case 5: labelled = i > 0 && i % 3 == 0; break;
            case 6: labelled = i % 10 == 0, shown = value / 10; break;
            case 7: break;
            default: labelled = counter == 0; break;
        }
        if (labelled && n < capacity) out[n++] = {i, shown};
        if (d.style == 2 || d.style == 3) {
            // The value grows just before the counter wraps, so it has advanced by one step
            // exactly when the next labelled division comes up. In style 3 with step 1, division 5
            // is labelled 1 and division 10 is labelled 2.
            if (counter == w.group - 1) value += d.step;
            counter = (counter + 1) % w.group;
        } else {
            value += d.step;
            counter = (counter + 1) % w.labelModulo;
        }
    }
    return n;
}

void GaugeDescriptor::DrawNeedle(float angle, float lx, float ly, float wx, float wy, uint32_t colour,
                                 bool tail) const {
    const float c = std::cos(angle), s = std::sin(angle);
    // A positive figure puts the root behind the centre, 12% of the length on the far side from
    // the tip. Without a tail the root starts 12% out towards the tip, leaving the hub free.
    const float back = tail ? 0.12f : -0.12f;
    const float tx = centreX - c * lx * back, ty = centreY + s * ly * back;
    const float px = centreX + c * lx, py = centreY - s * ly;
    // Perpendicular (screen y downwards).
    const float nx = -s, ny = -c;
    // These are half-widths as fractions of wx and wy, so the needle tapers from root to tip.
    const float t0 = 0.034f, t1 = 0.022f;
    GaugeQuad(tx + nx * wx * t0, ty + ny * wy * t0, px + nx * wx * t1, py + ny * wy * t1, px - nx * wx * t1,
         py - ny * wy * t1, tx - nx * wx * t0, ty - ny * wy * t0, colour);
}

void GaugeDescriptor::Draw(float textScale, float inset, bool dimmed, uint32_t colourBits, bool centreCap) const {
    const LabelWalk w = Walk(*this);
    const uint32_t text = Dim(gConfig.clockText, dimmed) | colourBits;
    const uint32_t needle = Dim(gConfig.clockNeedle, dimmed) | colourBits;
    const float outerX = GaugeOuterFactor * radiusX, outerY = GaugeOuterFactor * radiusY;
    const float majorX = (1 - 0.1f * inset) * outerX, majorY = (1 - 0.1f * inset) * outerY;
    const float minorX = (1 - 0.05f * inset) * outerX, minorY = (1 - 0.05f * inset) * outerY;
    const float labelX = (1 - 0.15f * inset) * outerX, labelY = (1 - 0.15f * inset) * outerY;
    const float cw = radiusX * textScale * 0.11f;
    // Character height follows the dial's aspect, so text on an elliptical dial is stretched with
    // it. Equal radii give 1.333 times the width; the test avoids dividing by a zero radius.
    const float ch = radiusX != 0 ? cw * (1.333f * radiusY / radiusX) : cw;
    GaugeLabel labels[128];
    const int n = GaugeLabels(*this, labels, 128);
    for (int k = 0; k < n; ++k) {
        char t[16];
        if (style == 4)
            std::snprintf(t, sizeof t, "%d.%d", labels[k].value / 10, labels[k].value % 10);
        else
            std::snprintf(t, sizeof t, "%d", labels[k].value);
        const float a = startAngle + w.angleStep * float(labels[k].division);
        const float tw = GetStringWidth(t, cw, 0);
        // Pulls the text inwards by half its width along the radius, then centres it on that
        // point, so wide numbers at the sides stay inside the ticks.
        const float x = centreX + (labelX - tw / 2) * std::cos(a) - tw / 2;
        const float y = centreY - (labelY - 0.3f * ch) * std::sin(a) - ch / 2;
        DrawStringAt(t, x, y, cw, ch, text, CursorLineBox, 0);
    }
    if (label) {
        const float gw = textScale * radiusX * 0.22f, gh = radiusX != 0 ? gw * (1.333f * radiusY / radiusX) : gw;
        const float tw = GetStringWidth(label, gw, GaugeGlyphPage);
        DrawStringAt(label, centreX - tw / 2, centreY - labelY, gw, gh, text, CursorLineBox, GaugeGlyphPage);
    }
    // Style 5 leaves out the last tick, which on a full-turn scale would fall on the first one.
    const int ticks = style == 5 ? w.divisions : w.divisions + 1;
    // redLine counts half steps, matching the divisions of style 2. Style 3 has fifths of a step,
    // hence the factor 2.5: a redLine of 12, or 6 steps, starts the red at tick 30.
    const int red = style == 3 ? int(std::lround(redLine * 2.5)) : redLine;
    const int tickModulo = (style == 1 || style == 4) ? 4 : w.group;
    uint32_t colour = text;
    for (int i = 0, counter = 0; i < ticks; ++i) {
        bool major;
        if (style == 5) major = i % 3 == 0;
        else if (style == 6 || style == 7) major = w.divisions && i % w.divisions == 0;
        else major = counter % w.group == 0;
        if ((style == 2 || style == 3) && red > 0 && i >= red) colour = Dim(RedLineColour, dimmed) | colourBits;
        const float a = startAngle + w.angleStep * float(i);
        const float c = std::cos(a), s = std::sin(a);
        const float half = (major ? 0.02f : 0.015f) * inset * 0.5f;
        const float ix = major ? majorX : minorX, iy = major ? majorY : minorY;
        const float nx = -s * half, ny = -c * half;
        const float x0 = centreX + c * ix, y0 = centreY - s * iy, x1 = centreX + c * outerX, y1 = centreY - s * outerY;
        GaugeQuad(x0 + nx, y0 + ny, x1 + nx, y1 + ny, x1 - nx, y1 - ny, x0 - nx, y0 - ny, colour);
        counter = (counter + 1) % tickModulo;
    }
    if (needleShown) {
        if (style == 5) {
            time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            const float hours = float(local.tm_hour % 12), minutes = float(local.tm_min);
            // The hour hand moves on with the minutes: at 3:30 it stands at 3.5 of 12. The minute
            // hand below uses 0.2 scale units a minute, so 15 minutes reach 3 of 12. Both rely on
            // a maximum of 12.
            DrawNeedle(startAngle + sweep * (minutes * 0.01667f + hours) / float(maximum), 0.6f * outerX, 0.6f * outerY,
                       1.6f * outerX, 1.6f * outerY, needle, true);
            DrawNeedle(startAngle + 0.2f * minutes * sweep / float(maximum), outerX, outerY, 1.6f * outerX,
                       1.6f * outerY, needle, true);
        } else if (value != -1.0f) {
            DrawNeedle(GaugeNeedleAngle(*this, value), majorX, majorY, outerX, outerY, needle, true);
        }
    }
    // Drawn last so that it covers the needle's root; its half-size of 0.22 exceeds the needle's
    // tail of 0.12.
    if (centreCap) {
        const float hx = 0.22f * majorX, hy = 0.22f * majorY;
        const uint32_t cap = dimmed ? 0xFF808080u : 0xFFFFFFFFu;
        GaugeQuad(centreX - hx, centreY - hy, centreX + hx, centreY - hy, centreX + hx, centreY + hy, centreX - hx,
             centreY + hy, cap);
    }
}

float SpeedUnitFactor() { return gProfile.speedDisplay == 1 ? 3.6f : 2.237f; }

// Copies at most size - 1 characters and then terminates, so size must be at least 1. With offset
// 96 the character '5' (53) becomes byte 149.
void ShiftDigits(const char* plain, char* out, int size, int offset) {
    int i = 0;
    for (; plain[i] && i + 1 < size; ++i) out[i] = char(uint8_t(plain[i]) + offset);
    out[i] = 0;
}

void GaugeDescriptor::DrawDigitalSpeed(bool dimmed, uint32_t colourBits) const {
    const uint32_t colour = Dim(gConfig.clockText, dimmed) | colourBits;
    // The clamp keeps the reading to three digits and shows a negative speed as 0.
    const float reading = std::clamp(value * SpeedUnitFactor(), 0.0f, 999.0f);
    char plain[16], text[16];
    std::snprintf(plain, sizeof plain, "%.0f", double(reading));
    ShiftDigits(plain, text, sizeof text, 96);
    DrawStringRightAligned(text, centreX, centreY, radiusX, radiusY, colour, GaugeGlyphPage);
    const char* unit = Translate(gProfile.speedDisplay == 1 ? "km/h" : "mph");
    DrawStringRightAligned(unit, centreX, centreY + 0.59f * radiusY, 0.3f * radiusX, 0.3f * radiusY, colour,
                           gText.translationCodepage);
}

void GaugeDescriptor::DrawDigitalBoost(bool dimmed, uint32_t colourBits) const {
    const uint32_t colour = Dim(gConfig.clockText, dimmed) | colourBits;
    const bool bar = gProfile.pressureDisplay == 1;
    char plain[16], text[16];
    if (bar)
        std::snprintf(plain, sizeof plain, "%.2f", double(std::clamp(value, -9.99f, 9.99f)));
    else
        std::snprintf(plain, sizeof plain, "%.1f", double(std::clamp(value * 14.7f, -99.9f, 99.9f)));
    ShiftDigits(plain, text, sizeof text, 96);
    DrawStringRightAligned(text, centreX, centreY, radiusX, radiusY, colour, GaugeGlyphPage);
    DrawStringRightAligned(Translate(bar ? "bar" : "psi"), centreX, centreY + 0.59f * radiusY, 0.3f * radiusX,
                           0.3f * radiusY, colour, gText.translationCodepage);
}

// Collects the lamps from the car's current state and applies the mask last, so a dashboard gets
// only the lamps it asks for. The gear advice is skipped for remote cars, but exceeding the rev
// limit lights the same lamp for any car.
uint32_t GetDashLights(const Car& car, uint32_t mask) {
    uint32_t word = 0;
    const Engine& e = car.engine;
    if (!(car.isRemote != 0) && car.drivetrain.ChooseGear(e.speed) == 2) word |= 1u << LightShift;
    if (e.revLimit > 0 && e.speed > e.revLimit) word |= 1u << LightShift;
    if (e.running && e.speed < e.idleSpeed * 0.25f) word |= (1u << LightStallA) | (1u << LightStallB);
    if (car.controls[ControlHandbrake] > 0) word |= 1u << LightHandbrake;
    if (car.speedLimit) word |= 1u << LightLimiter;
    if (car.aidFlags & 1) word |= 1u << LightTraction;
    if (!car.absEnabled) word |= 1u << LightAbs;
    const int blink = car.progress.blinkLamp;
    // The lamp is lit during the first 500 ms of the blink timer. Either side also sets the shared
    // indicator bit, for dashboards with a single lamp.
    if (blink && car.progress.blinkTimerMs < 500) {
        if (blink == 1) word |= (1u << LightLeftIndicator) | (1u << LightIndicator);
        if (blink == 2) word |= (1u << LightRightIndicator) | (1u << LightIndicator);
    }
    return word & mask;
}

void FormatFuelText(const Car& car, char* buffer, int length) {
    if (length <= 0) return;
    std::memset(buffer, 0, size_t(length));
    // Sixteen columns and the terminator need 17 bytes. A shorter buffer, or a remote car, is left
    // as an empty string.
    if ((car.isRemote != 0) || length < 17) return;
    // Limiting to 99.9 keeps the percentage at four characters, so it ends in column 10 and cannot
    // run into the laps figure.
    const float percent = car.tankCapacity > 0 ? std::min(100.0f * car.fuel / car.tankCapacity, 99.9f) : 0.0f;
    std::snprintf(buffer, size_t(length), "Fuel %.1f%%   ", double(percent));
    const LapTiming& t = car.timing;
    if (t.fuelLaps > 0 && t.fuelUsed > 0) {
        // Fuel left divided by average use per lap: 20 left after using 6 in 3 laps gives 10.0L.
        // Figures of 99.9 or more are left out, so at most five characters are placed, in columns
        // 12 to 16.
        const float laps = car.fuel / (t.fuelUsed / float(t.fuelLaps));
        if (laps < 99.9f) {
            char figure[16];
            const int n = std::snprintf(figure, sizeof figure, "%.1fL", double(laps));
            const size_t used = std::strlen(buffer);
            for (size_t i = used; i < 16; ++i) buffer[i] = ' ';
            if (n > 0 && n <= 16) std::memcpy(buffer + 16 - n, figure, size_t(n));
            buffer[16] = 0;
        }
    }
}

void SetGearGlyph(int gear, char out[2]) {
    // Indexed by the gear byte: 0 gives the comma, 1 the plus and 2 the digit 1, so the digit is
    // one less than the byte. The clamp must match the nine characters.
    static const char Gears[] = ",+1234567";
    out[0] = char(uint8_t(Gears[std::clamp(gear, 0, 8)]) + 96);
    out[1] = 0;
}

// Blends between neighbouring colours in bands 25 degrees wide that meet without a jump. Ten
// degrees above the reference gives f = 0.4, so red 102 and green 153, or 0xFF669900. From 50
// below it is black, from 25 above full red.
uint32_t TemperatureColour(float temperature, float reference) {
    const float d = temperature - reference;
    float r = 0, g = 0, b = 0;
    if (d <= -50) {
    } else if (d < -25) {
        b = (d + 50) / 25 * 255;
    } else if (d < 0) {
        const float f = (d + 25) * 0.04f;
        g = f * 255, b = (1 - f) * 255;
    } else if (d < 25) {
        const float f = d * 0.04f;
        r = f * 255, g = (1 - f) * 255;
    } else {
        r = 255;
    }
    auto ch = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 255.0f))); };
    return 0xFF000000u | ch(r) << 16 | ch(g) << 8 | ch(b);
}
