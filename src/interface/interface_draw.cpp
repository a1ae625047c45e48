// Panels, rectangles and the interface pass.
#include "interface/interface_draw.h"

#include <algorithm>

#include "core/main_loop.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"

// Turns interface panels and plain rectangles into coloured, textured quads and hands them to the
// drawing sink, grouped into batches by texture state. Each shape first opens or keeps the batch
// of its state, then adds its quads, and closes the batch once it holds too many vertices. This
// variable is the state they share: changing state flushes the old batch before the new one
// begins, and a flush sets it back to -1 so that the next shape opens a fresh batch. Without a
// sink the state is still tracked but nothing is drawn.
int gInterfaceBatchState = -1;

namespace {

constexpr int BatchFlushVertices = 5119;

// The flush must come before the new state is stored, because it ends the batch of the old state
// and resets the variable to -1.
void UseState(int state) {
    if (gInterfaceBatchState == state) return;
    FlushInterfaceBatch();
    if (gInterfaceDrawSink) gInterfaceDrawSink->BeginBatch(state);
    gInterfaceBatchState = state;
}

// Adds to whichever batch is open, so the caller selects the state first.
void Quad(float x0, float y0, float x1, float y1, float u0, float v0, float u1, float v1, uint32_t colour) {
    if (!gInterfaceDrawSink) return;
    const InterfaceVertex c[4] = {{x0, y0, colour, u0, v0}, {x1, y0, colour, u1, v0}, {x1, y1, colour, u1, v1},
                                  {x0, y1, colour, u0, v1}};
    gInterfaceDrawSink->AddQuad(c);
}

// Gives 0 while the pixel size is not positive, which leaves border edges where they are.
float HalfPixelX() { return gMainLoop.pixelWidth > 0 ? gMainLoop.pixelWidth * 0.5f : 0.0f; }
float HalfPixelY() { return gMainLoop.pixelHeight > 0 ? gMainLoop.pixelHeight * 0.5f : 0.0f; }

}  // namespace

// With no open batch this returns at once, so repeated calls do nothing more.
void FlushInterfaceBatch() {
    if (gInterfaceBatchState < 0) return;
    if (gInterfaceDrawSink) gInterfaceDrawSink->FlushBatch();
    gInterfaceBatchState = -1;
}

void UseInterfaceBatch(int textureState) { UseState(textureState); }

// The channels must be 0 to 255 on entry: only the darkening is clamped, and a larger value would
// spill into the neighbouring channel. Opaque and pressed, 200, 100, 10 becomes 176, 76, 0, packed
// as 0xFFB04C00.
uint32_t PackButtonColour(bool pressed, int red, int green, int blue, bool useAlpha) {
    if (pressed) {
        red = std::max(red - 24, 0);
        green = std::max(green - 24, 0);
        blue = std::max(blue - 24, 0);
    }
    const uint32_t alpha = useAlpha ? gColours.buttonAlpha : 0xFF000000u;
    return alpha | uint32_t(red) << 16 | uint32_t(green) << 8 | uint32_t(blue);
}

void DrawPanel(const InterfaceColour& record, bool pressed, float x0, float y0, float x1, float y1, int mode,
               bool big) {
    // Measured before the border edges move outwards, and one short side is enough: a panel 1.0
    // wide and 0.05 high takes the small texture and the 0.008 corner.
    const bool small = x1 - x0 < 0.099f || y1 - y0 < 0.099f;
    UseState(small ? TextureSmallPanel : TexturePanel);
    const float corner = small ? 0.008f : 0.016f;
    uint32_t colour = PackButtonColour(pressed, record.red, record.green, record.blue, mode < 2);
    if (big && mode < 2) colour = (colour & 0xFFFFFF) | gColours.bigAlpha;
    // Both axes run from -1 to 1 whatever the window's shape, so the corner's width is scaled to
    // look as wide as it is high.
    float cw = corner * gMainLoop.heightToWidth, ch = corner;
    // A side on the screen border has no corner and reaches half a pixel beyond it.
    float cl = cw, cr = cw, ct = ch, cb = ch;
    if (x0 <= -1.0f) { x0 -= HalfPixelX(); cl = 0; }
    if (x1 >= 1.0f) { x1 += HalfPixelX(); cr = 0; }
    if (y0 <= -1.0f) { y0 -= HalfPixelY(); ct = 0; }
    if (y1 >= 1.0f) { y1 += HalfPixelY(); cb = 0; }
    const float xs[4] = {x0, x0 + cl, x1 - cr, x1};
    const float ys[4] = {y0, y0 + ct, y1 - cb, y1};
    // The texture's middle, 0.49 to 0.51, is stretched over the inside, and the outer parts hold
    // the corners. A side without a corner starts from the middle, so no rim shows at the screen
    // border.
    const float us[4] = {cl > 0 ? 0.0f : 0.49f, 0.49f, 0.51f, cr > 0 ? 1.0f : 0.51f};
    const float vs[4] = {ct > 0 ? 0.0f : 0.49f, 0.49f, 0.51f, cb > 0 ? 1.0f : 0.51f};
    // Two corners of 0.008 plus the margin make 0.017, so a panel 0.015 high becomes one quad of
    // the texture's middle.
    if (y1 - y0 < 2 * ch + 0.001f) {
        Quad(x0, y0, x1, y1, 0.49f, 0.49f, 0.51f, 0.51f, colour);
    } else if (x1 - x0 < 2 * cw + 0.001f) {
        // Too narrow for corners at both sides: three stacked bands keep the top and bottom rims.
        for (int r = 0; r < 3; ++r) Quad(x0, ys[r], x1, ys[r + 1], 0.49f, vs[r], 0.51f, vs[r + 1], colour);
    } else {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) {
                if (xs[c] == xs[c + 1] || ys[r] == ys[r + 1]) continue;  // a corner given up at the border
                Quad(xs[c], ys[r], xs[c + 1], ys[r + 1], us[c], vs[r], us[c + 1], vs[r + 1], colour);
            }
    }
    // Checked after the whole panel, so the count can pass the limit by one panel's quads.
    if (gInterfaceDrawSink && gInterfaceDrawSink->BatchVertexCount() > BatchFlushVertices) FlushInterfaceBatch();
}

void DrawFadedPanel(const InterfaceColour& record, bool pressed, float x0, float y0, float x1, float y1, bool big) {
    const bool small = x1 - x0 < 0.099f || y1 - y0 < 0.099f;
    UseState(small ? TextureSmallPanel : TexturePanel);
    const float corner = small ? 0.008f : 0.016f;
    uint32_t colour = PackButtonColour(pressed, record.red, record.green, record.blue, true);
    if (big) colour = (colour & 0xFFFFFF) | gColours.bigAlpha;
    // Same red, green and blue with zero alpha, so only the opacity changes across the fade, not
    // the hue.
    const uint32_t clear = colour & 0xFFFFFF;
    float cr = corner * gMainLoop.heightToWidth, ct = corner, cb = corner;
    if (x1 >= 1.0f) { x1 += HalfPixelX(); cr = 0; }
    if (y0 <= -1.0f) { y0 -= HalfPixelY(); ct = 0; }
    if (y1 >= 1.0f) { y1 += HalfPixelY(); cb = 0; }
    // On a narrow panel the fade stops at the right corner. With x0 at -0.5 and x1 at 0.5 it runs
    // from -0.6 to -0.45.
    const float fadeLeft = x0 - 0.1f, fadeRight = std::min(x0 + 0.05f, x1 - cr);
    float ys[4] = {y0, y0 + ct, y1 - cb, y1};
    float vs[4] = {ct > 0 ? 0.0f : 0.49f, 0.49f, 0.51f, cb > 0 ? 1.0f : 0.51f};
    if (y1 - y0 < ct + cb + 0.001f) {  // too low for corners: one band of the middle
        ys[1] = y0;
        ys[2] = y1;
        vs[1] = 0.49f;
        vs[2] = 0.51f;
    }
    const float xs[4] = {fadeLeft, fadeRight, x1 - cr, x1};
    const float us[4] = {0.48f, 0.49f, 0.51f, cr > 0 ? 1.0f : 0.51f};
    for (int r = 0; r < 3; ++r) {
        if (ys[r] >= ys[r + 1]) continue;
        for (int c = 0; c < 3; ++c) {
            // Drops the middle column when the fade already reaches the right corner, and the
            // right column when the border took its corner.
            if (xs[c] >= xs[c + 1]) continue;
            const uint32_t left = c == 0 ? clear : colour;
            if (!gInterfaceDrawSink) continue;
            // Built here because the left and right corners differ in colour, while Quad takes a
            // single one.
            const InterfaceVertex q[4] = {{xs[c], ys[r], left, us[c], vs[r]}, {xs[c + 1], ys[r], colour, us[c + 1], vs[r]},
                                          {xs[c + 1], ys[r + 1], colour, us[c + 1], vs[r + 1]},
                                          {xs[c], ys[r + 1], left, us[c], vs[r + 1]}};
            gInterfaceDrawSink->AddQuad(q);
        }
    }
    if (gInterfaceDrawSink && gInterfaceDrawSink->BatchVertexCount() > BatchFlushVertices) FlushInterfaceBatch();
}

void DrawBlendedRect(const InterfaceColour& colour, bool pressed, float x0, float y0, float x1, float y1, int mode,
                     bool big) {
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    DrawPanel(colour, pressed, x0, y0, x1, y1, mode, big);
    // The batch has to be drawn while blending is still on; left open, its quads would be flushed
    // after the switch.
    FlushInterfaceBatch();
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(false);
}

// The colour's alpha is used as given, and the texture coordinates have no effect in this
// untextured state.
void DrawColouredRect(float x0, float y0, float x1, float y1, uint32_t colour) {
    UseState(TextureNone);
    if (x0 <= -1.0f) x0 -= HalfPixelX();
    if (x1 >= 1.0f) x1 += HalfPixelX();
    if (y0 <= -1.0f) y0 -= HalfPixelY();
    if (y1 >= 1.0f) y1 += HalfPixelY();
    Quad(x0, y0, x1, y1, 0, 0, 1, 1, colour);
    if (gInterfaceDrawSink && gInterfaceDrawSink->BatchVertexCount() > BatchFlushVertices) FlushInterfaceBatch();
}
