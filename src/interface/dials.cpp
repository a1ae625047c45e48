// Dial and level-bar drawing through the interface's solid image and rectangles.
#include "interface/dials.h"

#include <cmath>

#include "core/config_keys.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/text_backend.h"
#include "interface/text_draw.h"

namespace {

// Draws a shallow arc with two needles, and four level bars. DrawDial works between BeginImageDraw
// and EndImageDraw, where RingQuad adds the arc and needle pieces to gTextBackend; DrawLevelBars
// uses plain rectangles and flushes the interface batch itself. Angles are radians from straight
// up and y grows downwards. Opaque forces full alpha on the colours of both.
uint32_t Opaque(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }

// One quad of the arc ring between two angles and two radii about the centre.
void RingQuad(float cy, float a0, float a1, float outer0, float outer1, float inner, uint32_t colour, float uOuter,
              float uInner, float v) {
    TextBackend* t = gTextBackend;
    // The corners go round the quad, outer edge first and then back along the inner one, so its
    // sides do not cross.
    const int p = t->Add2DVertex(std::sin(a0) * outer0, cy - std::cos(a0) * outer0, colour, uOuter, v);
    const int q = t->Add2DVertex(std::sin(a1) * outer1, cy - std::cos(a1) * outer1, colour, uOuter, v);
    const int r = t->Add2DVertex(std::sin(a1) * inner, cy - std::cos(a1) * inner, colour, uInner, v);
    const int s = t->Add2DVertex(std::sin(a0) * inner, cy - std::cos(a0) * inner, colour, uInner, v);
    t->Add2DQuad(p, q, r, s);
}

}  // namespace

// The result is the needle's first edge, half a width before its centre. For 100 of 200, f is 0.5,
// the centre is -0.1571 and the result -0.1665. Nothing clamps f, so a larger value passes the
// arc's end.
float NeedleAngle(float value, float fullScale) {
    const float f = fullScale != 0 ? value / fullScale : 0.0f;  // a zero full scale leaves the needle at rest
    return -(DialHalfSweep * f) - NeedleHalfWidth;
}

void DrawDial(const DialRecord& dial, float offset) {
    if (!gTextBackend) return;
    BeginImageDraw(DialSolidImage, false);
    const CharacterImage& img = gCharImages[DialSolidImage];
    const float v = (img.topV + img.bottomV) / 2;
    // Puts the top of the arc 0.19 above offset, whatever the radius.
    const float cy = offset + DialRadius - 0.19f;
    const float inner = DialRadius - 0.006f * gText.widthFactor;
    const uint32_t c = gConfig.clockText;
    const uint32_t arc = Opaque(int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255));
    for (int i = 0; i < 20; ++i) {
        const float a0 = -DialHalfSweep + 2 * DialHalfSweep * float(i) / 20;
        const float a1 = -DialHalfSweep + 2 * DialHalfSweep * float(i + 1) / 20;
        RingQuad(cy, a0, a1, DialRadius, DialRadius, inner, arc, img.leftU, img.rightU, v);
    }
    const InterfaceColour& black = gPalette.black;
    const InterfaceColour& red = gPalette.red;
    const struct {
        float value;
        uint32_t colour;
    } needles[2] = {{dial.second, Opaque(black.red, black.green, black.blue)},
                    {dial.first, Opaque(red.red, red.green, red.blue)}};
    // The second value's black needle goes in first, so the red one covers it where they meet.
    for (const auto& n : needles) {
        const float a = NeedleAngle(n.value, dial.fullScale);
        RingQuad(cy, a, a + 2 * NeedleHalfWidth, DialRadius + 0.0004f, DialRadius, inner - 0.0004f, n.colour,
                 img.leftU, img.rightU, v);
    }
    EndImageDraw(false);
}

void DrawLevelBars(float a, float b, float c, float d, float rightX, float bottomY, float scale) {
    const struct {
        float value;
        uint32_t colour;
    } bars[4] = {{d, Opaque(160, 255, 160)}, {c, Opaque(250, 140, 120)}, {b, Opaque(160, 160, 255)},
                 {a, Opaque(148, 148, 148)}};
    for (int i = 0; i < 4; ++i) {
        // Bars run leftwards from rightX: at scale 1 and rightX 1, d fills 0.98 to 1.00 and a 0.92
        // to 0.94.
        const float x1 = rightX - 0.02f * scale * float(i), x0 = x1 - 0.02f * scale;
        const float top = bottomY - bars[i].value * 0.15f * scale;
        DrawColouredRect(x0, top, x1, bottomY, bars[i].colour);
        // Only a value of exactly 1 gets the white cap.
        if (bars[i].value == 1.0f) DrawColouredRect(x0, top, x1, top + 0.006f * scale, Opaque(255, 255, 255));
    }
    FlushInterfaceBatch();
}
