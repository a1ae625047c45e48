// The per-frame interface pass: the shapes and texts of every control and the message lines, in the order
// that puts message lines over the controls where they cover none, else under them (and under a dialog or menu).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/main_loop.h"
#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "graphics/colours.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "interface/text_entry.h"

namespace {

// Draws one frame of the interface by walking the shared control list several times. Shapes take
// two walks, row shades and plain rectangles first, then panels, sliders and tabs; texts are laid
// out from the same controls and held as quads until their turn. DrawInterface asks once whether
// the backdrop is dark, then orders the text, message and shape steps around a split mark in the
// quads. The fields text, value, p1, p2 and option change meaning with a control's kind, so shape
// and text code must agree on them.
constexpr uint32_t RowShadeA = 0xFF505060, RowShadeB = 0xFF404050;
constexpr char Bullet = '\x95';  // 149

bool DarkUnderneath() { return gInterfaceServices.darkUnderneath && gInterfaceServices.darkUnderneath(); }

// A control looks pressed while the press began on it and the pointer is still on it, so sliding
// off lifts the look and sliding back restores it. Controls without an owner stay unpressed.
bool Pressed(const InterfaceControl& c) {
    if (!c.owner || !gInterfaceControls.pendingPress) return false;
    float x, y;
    PointerPosition(x, y);
    return c.Contains(gInterfaceControls.pressX, gInterfaceControls.pressY) && c.Contains(x, y);
}

// A null style gives opaque black, so callers may pass a control's style untested.
uint32_t Opaque(const InterfaceColour* c, bool pressed) {
    if (!c) return 0xFF000000u;
    return PackButtonColour(pressed, c->red, c->green, c->blue, false);
}

uint32_t TextColour(const InterfaceControl& c, bool pressed) { return Opaque(c.style, pressed); }

const char* TextOf(const InterfaceControl& c) { return c.text.Ptr<const char>(); }

}  // namespace

// Measuring and drawing must both use this value: with different pages the measured width would
// not fit the drawn glyphs.
int DrawCodePage(const InterfaceControl& c) {
    if (c.codePage == RawTextCodePage) return 0;
    if (c.codePage == SymbolTextCodePage) return SymbolTableIndex;
    return c.codePage;
}

namespace {

// ---- shapes

float KnobPosition(const InterfaceControl& c, float fraction) {
    // A NaN would pass through std::clamp unchanged, so a fraction that is not finite counts as 0
    // and puts the knob at the left end.
    const float x = c.x0 + (c.x1 - c.x0) * (std::isfinite(fraction) ? fraction : 0.0f);
    // Keeps the centre 0.01 from either end: on a control from 0 to 1, fraction 0 gives 0.01 and
    // fraction 1 gives 0.99. The control must be at least 0.02 wide, since std::clamp needs its
    // low bound not above its high one.
    return std::clamp(x, c.x0 + 0.01f, c.x1 - 0.01f);
}

// Equal ends give 0 instead of a division by zero, and reversed ends work too: 2 in a range from
// 10 to 0 gives 0.8. Values outside the range give results below 0 or above 1, which KnobPosition
// pulls back.
float Fraction(float v, float lo, float hi) { return hi != lo ? (v - lo) / (hi - lo) : 0.0f; }

void DrawKnob(const InterfaceControl& c, float fraction) {
    const float x = KnobPosition(c, fraction);
    DrawPanel(gColours.bigText, false, x - 0.005f, c.y0 + 0.005f, x + 0.005f, c.y1 - 0.005f, 3, false);
}

void SliderShape(const InterfaceControl& c, const InterfaceColour& face, bool big) {
    if (c.kind == KindByteSlider) {
        // A byte slider's track is half transparent whatever the button opacity.
        const uint32_t saved = gColours.buttonAlpha;
        gColours.buttonAlpha = 0x80000000u;
        DrawPanel(face, false, c.x0, c.y0, c.x1, c.y1, 0, false);
        // The opacity is shared by the panels, so it goes back right after the one call that needs
        // it.
        gColours.buttonAlpha = saved;
    } else {
        DrawPanel(face, false, c.x0, c.y0, c.x1, c.y1, 0, big);
    }
    switch (c.kind) {
        // value points to the live number, so it must match the type its kind reads: a float here,
        // a byte or a 16-bit word below. The range ends lie in text and p1, except that a bar
        // keeps them in option.
        case KindFloatSlider: case KindMilliSlider: case KindAngleSlider:
            DrawKnob(c, Fraction(*c.value.Ptr<float>(), c.text.Float(), c.p1.Float()));
            break;
        case KindByteSlider:
            DrawKnob(c, Fraction(*c.value.Ptr<uint8_t>(), static_cast<float>(c.text.Int()), static_cast<float>(c.p1.Int())));
            break;
        case KindBar:
            DrawKnob(c, Fraction(*c.value.Ptr<uint8_t>(), c.option[1], c.option[2]));
            break;
        case KindWordSlider: {
            // With option[0] at 1 the range is 0 to 65534; otherwise the ends are cut to whole
            // numbers, so 2.9 counts as 2.
            const float lo = c.option[0] == 1 ? 0.0f : std::trunc(c.text.Float());
            const float hi = c.option[0] == 1 ? 65534.0f : std::trunc(c.p1.Float());
            DrawKnob(c, Fraction(*c.value.Ptr<uint16_t>(), lo, hi));
            break;
        }
    }
}

void ThumbShape(const InterfaceControl& c, const InterfaceColour& face) {
    DrawPanel(face, false, c.x0, c.y0, c.x1, c.y1, 0, false);
    // text is the start of the visible part, p1 its end and p2 the total. With 10, 30 and 100 on a
    // control from 0 to 1 the thumb spans 0.1 to 0.3. A total of zero or less leaves the bare
    // track and avoids the division.
    const int total = c.p2.Int();
    if (total <= 0) return;
    const float first = static_cast<float>(c.text.Int()), visible = static_cast<float>(c.p1.Int() - c.text.Int());
    const float centre = (c.x0 + c.x1) * 0.5f;
    const float top = std::max(c.y0 + 0.005f, c.y0 + (c.y1 - c.y0) * first / total);
    const float bottom = std::min(c.y1 - 0.005f, c.y0 + (c.y1 - c.y0) * (first + visible) / total);
    DrawPanel(gColours.textUnselected, false, centre - 0.005f, top, centre + 0.005f, bottom, 3, false);
}

// Builds a tab in the top left corner with a slanted right side. Its width follows the title,
// measured at the size and code page TextPass draws with; the two agree when the control's top is
// at -1, which the sums here take for granted.
void TitleShape(const InterfaceControl& c) {
    const float th = 0.6f * (c.y1 + 1);
    const float w = GetStringWidth(c.text.Ptr<const char>(), th / 2, DrawCodePage(c));
    // Beyond the text the tab gets an eighth of the text height, the same amount TextPass sets as
    // textOffset, plus 0.01. A tab ending at y -0.9 has a text height of 0.06, so e is the width
    // plus 0.0175.
    const float e = w + th / 8 + 0.01f;
    const float hx = gMainLoop.pixelWidth * 0.5f, hy = gMainLoop.pixelHeight * 0.5f;
    const float left = -1 - hx, top = -1 - hy, bottom = c.y1;
    const float slantBottom = -1 + e, slantTop = -1 + e + (c.y1 + 1) / 8;
    const uint32_t black = 0xFF000000u;
    const float strip = 0.006f, stripY = 0.006f * gMainLoop.heightToWidth;
    if (!gInterfaceDrawSink) return;
    // Shapes still waiting in the shared batch go out before another texture is begun, and the
    // state below then records which batch is open for the shapes that follow.
    FlushInterfaceBatch();
    gInterfaceDrawSink->BeginBatch(TextureSmallPanel);
    gInterfaceBatchState = TextureSmallPanel;
    const float innerBottom = bottom - stripY;
    // A straight line between the two slant points: y at bottom gives slantBottom, y at top gives
    // slantTop. The top is wider by an eighth of the tab's height, 0.0125 for a height of 0.1.
    auto slantAt = [&](float y) { return slantBottom + (slantTop - slantBottom) * (bottom - y) / (bottom - top); };
    // Texture coordinates stay near 0.5 in the middle and run out to 1 across the right and bottom
    // strips, so the image's border keeps its width however long the title is. Neighbouring quads
    // take their common corners from the same expressions, which leaves no gaps.
    const InterfaceVertex middle[4] = {{left, top, black, 0.49f, 0.49f}, {slantAt(top) - strip, top, black, 0.51f, 0.49f},
                                       {slantAt(innerBottom) - strip, innerBottom, black, 0.51f, 0.51f},
                                       {left, innerBottom, black, 0.49f, 0.51f}};
    const InterfaceVertex edge[4] = {{slantAt(top) - strip, top, black, 0.51f, 0.5f}, {slantAt(top), top, black, 1, 0.5f},
                                     {slantAt(innerBottom), innerBottom, black, 1, 0.5f},
                                     {slantAt(innerBottom) - strip, innerBottom, black, 0.51f, 0.5f}};
    const InterfaceVertex foot[4] = {{left, innerBottom, black, 0.5f, 0.51f},
                                     {slantAt(innerBottom) - strip, innerBottom, black, 0.5f, 0.51f},
                                     {slantBottom - strip, bottom, black, 0.5f, 1}, {left, bottom, black, 0.5f, 1}};
    const InterfaceVertex corner[4] = {{slantAt(innerBottom) - strip, innerBottom, black, 0.51f, 0.51f},
                                       {slantAt(innerBottom), innerBottom, black, 1, 0.51f},
                                       {slantBottom, bottom, black, 1, 1}, {slantBottom - strip, bottom, black, 0.51f, 1}};
    gInterfaceDrawSink->AddQuad(middle);
    gInterfaceDrawSink->AddQuad(edge);
    gInterfaceDrawSink->AddQuad(foot);
    gInterfaceDrawSink->AddQuad(corner);
}

void FlagIcon(const InterfaceControl& c) {
    if (!gInterfaceDrawSink) return;
    FlushInterfaceBatch();
    gInterfaceDrawSink->BeginBatch(TextureFlags);
    gInterfaceBatchState = TextureFlags;
    // The sheet counts as 256 by 256, with five cells of 48 by 32 in a row. Icon 7 is column 2,
    // row 1: u from 95/256 to 142/256, v from 31/256 to 63/256. Numbers up to 39 stay on the
    // sheet, and a negative one shows icon 0.
    const int icon = std::max(0, c.p1.Int());
    const float column = static_cast<float>(icon % 5), row = static_cast<float>(icon / 5);
    const float u0 = (48 * column - 1) / 256, u1 = (48 * column + 46) / 256;
    const float v0 = (32 * row - 1) / 256, v1 = (32 * row + 31) / 256;
    const uint32_t colour = 0xC0FFFFFFu;
    const InterfaceVertex q[4] = {{c.x0, c.y0, colour, u0, v0}, {c.x1, c.y0, colour, u1, v0},
                                  {c.x1, c.y1, colour, u1, v1}, {c.x0, c.y1, colour, u0, v1}};
    gInterfaceDrawSink->AddQuad(q);
}

void FirstWalk(const InterfaceControl& c) {
    // Here -3 and -4 choose a row shade, while ButtonText reads the same p1 as a cursor place when
    // it is 0 or more.
    if (c.kind == KindTextLine && (c.p1.Int() == -3 || c.p1.Int() == -4)) {
        DrawColouredRect(c.x0, c.y0, c.x1, c.y1, c.p1.Int() == -3 ? RowShadeA : RowShadeB);
    } else if (c.kind == KindColourRect) {
        DrawColouredRect(c.x0, c.y0, c.x1, c.y1, static_cast<uint32_t>(c.value.bits));
    } else if (c.kind == KindFlagRow) {
        const int cells = c.value.Int();
        if (cells <= 0) return;
        const float w = (c.x1 - c.x0) / static_cast<float>(cells);
        // A p1 of -3 starts the row with shade B, any other value with A: three cells with -3 run
        // B, A, B.
        const bool startA = c.p1.Int() != -3;
        for (int i = 0; i < cells; ++i) {
            const bool a = (i % 2 == 0) == startA;
            DrawColouredRect(c.x0 + w * i, c.y0, c.x0 + w * (i + 1), c.y1, a ? RowShadeA : RowShadeB);
        }
    }
}

// A plain button without a text of its own: a backing for other controls. A dialog's panel (a panel button without
// a text) names the colour of the lines on it as its style instead, and gets the face they read on.
bool Textless(const InterfaceControl& c) {
    const bool plain = c.kind == KindButton || c.kind == KindBigButton;
    return plain && (!TextOf(c) || !TextOf(c)[0]);
}

// A button's face is translucent. Over a dark backdrop it shows dark: black text meant for the light face does
// not read on it, and coloured texts (green or red filters, text fields) do not read well enough. There black text
// gets the face opaque, and a text that would not read on the face even over black a dark face of its own; white
// and light grey keep the translucent face, on which they read. Big Text keeps its dark panel.
struct Face {
    const InterfaceColour* colour;
    // 0 keeps the face translucent, 2 makes it opaque.
    int mode;
};
Face ButtonFace(const InterfaceControl& c, bool bigStyle, bool dark) {
    if (bigStyle) return {&gColours.bigCol, 0};
    // A disabled button keeps its dim look.
    const bool disabled = c.style == &gColours.textUnavailable;
    // A missing style has to leave here, since the luminance below is read through the pointer.
    if (!dark || !c.style || disabled || Textless(c)) return {&gColours.buttonCol, 0};
    const InterfaceColour& b = gColours.buttonCol;
    const float a = std::clamp(gColours.buttonOpacity, 0.0f, 1.0f);
    const float text = colours::RelativeLuminance(PackColour(*c.style));
    const float face = colours::RelativeLuminance(PackColour(b));
    // The face as it looks over pure black: each channel is scaled by the opacity, so 200 at 0.5
    // counts as 100.
    const float overBlack = colours::RelativeLuminance(
        colours::PackColour888(int(float(b.red) * a), int(float(b.green) * a), int(float(b.blue) * a)));
    // The order decides: dark text that reads on the plain face gets it opaque, text that reads on
    // the dimmed face keeps it translucent, and what fails both gets the dark colour, opaque. 4.5
    // is the contrast WCAG asks for normal text.
    if (text < face && colours::ContrastRatio(text, face) >= 4.5f) return {&gColours.buttonCol, 2};
    if (colours::ContrastRatio(text, overBlack) >= 4.5f) return {&gColours.buttonCol, 0};
    return {&gColours.bigCol, 2};
}

void SecondWalk(const InterfaceControl& c, bool dark) {
    // Styles are told apart by address: the style must point at the shared bigText itself, as a
    // copy with the same colour would not count.
    const bool bigStyle = c.style == &gColours.bigText;
    const InterfaceColour& face = bigStyle ? gColours.bigCol : gColours.buttonCol;
    const bool pressed = Pressed(c);
    switch (c.kind) {
        case KindRowButton: DrawFadedPanel(face, pressed, c.x0, c.y0, c.x1, c.y1, bigStyle); return;
        case KindButton: case KindBigButton: case KindPanelButton: case KindMenuLine:
        case KindTextField: case KindPasswordField: case KindByteTextField: case KindCycle: case KindFlag:
        case KindChoice: case KindHelp: case KindBytePlus: case KindByteMinus: case KindWordPlus: case KindWordMinus:
        case KindFloatPlus: case KindFloatMinus: case KindScrollUp: case KindScrollDown: case KindIntButton:
        case KindFloatButton: case KindLapTimeButton: {
            const Face f = ButtonFace(c, bigStyle, dark);
            DrawPanel(*f.colour, pressed, c.x0, c.y0, c.x1, c.y1, f.mode, bigStyle);
            return;
        }
        case KindCharacterCell:
            if ((c.p2.Int() & 0x20) || (c.p2.Int() == 0 && c.text.Int() == 544))
                DrawPanel(gColours.bigCol, pressed, c.x0, c.y0, c.x1, c.y1, 0, true);
            else
                DrawPanel(face, pressed, c.x0, c.y0, c.x1, c.y1, 0, bigStyle);
            return;
        case KindTitleTab: TitleShape(c); return;
        case KindPanelLeft: case KindPanelCentre: case KindPanelRight:
            // p2 picks the backing: 0 draws none, 1 the ordinary face in its pressed look, any
            // other value the dark panel.
            if (c.p2.Int() == 1) DrawPanel(face, true, c.x0, c.y0, c.x1, c.y1, 0, bigStyle);
            else if (c.p2.Int() != 0) DrawPanel(gColours.bigCol, false, c.x0, c.y0, c.x1, c.y1, 0, true);
            return;
        case KindLabelLeft: case KindLabelRight: case KindFloatRight: case KindFloatText: case KindThousandths:
        case KindDegrees: case KindIntText: case KindLapTimeText:
            // Pairs with ValueText, which turns most of these texts light over a dark backdrop.
            // Where x0 equals x1 there is no area to back, and the text keeps its colour too.
            if (dark && c.x0 != c.x1) DrawPanel(gColours.bigCol, false, c.x0, c.y0, c.x1, c.y1, 0, true);
            return;
        case KindFloatSlider: case KindMilliSlider: case KindAngleSlider: case KindByteSlider: case KindBar:
        case KindWordSlider:
            SliderShape(c, face, bigStyle);
            return;
        case KindScrollThumb: ThumbShape(c, face); return;
        case KindColourBox: case KindColourEdit:
            if (c.style) DrawPanel(*c.style, false, c.x0, c.y0, c.x1, c.y1, 2, false);
            return;
        case KindSolidButton:
            if (c.style) DrawPanel(*c.style, pressed, c.x0, c.y0, c.x1, c.y1, 3, false);
            return;
        case KindFlagIcon: FlagIcon(c); return;
        default: return;
    }
}

void ShapePass(bool dark) {
    const InterfaceControlState& s = gInterfaceControls;
    // The first walk covers the whole list before the second begins, so a row shade also lies
    // under the panels of controls that come earlier in the list.
    for (int i = 0; i < s.count; ++i) FirstWalk(s.controls[i]);
    for (int i = 0; i < s.count; ++i) SecondWalk(s.controls[i], dark);
    FlushInterfaceBatch();
}

// ---- texts

enum Align { AlignLeft, AlignCentre, AlignRight };

// Filled in by the text methods and turned into a position and size by DrawPlaced. The defaults
// give centred text in the control's own style, without a cursor.
struct Placed {
    std::string text;
    Align align = AlignCentre;
    float heightFactor = 0;  // 0: the default text height
    int cursor = CursorNone;
    uint32_t colour = 0;
    bool fixedColour = false;
    float right = 0;         // 0: the control's right edge
};

// printf ignores surplus arguments, so a format with one conversion may leave b unused.
// Conversions must be for doubles, a null format gives an empty string, and results are cut at 127
// characters.
std::string Format(const char* format, double a, double b = 0) {
    char out[128];
    std::snprintf(out, sizeof out, format ? format : "", a, b);
    return out;
}

// Kept apart from Format because %d and %X read an int; passing them a double is undefined.
std::string FormatInt(const char* format, int v) {
    char out[128];
    std::snprintf(out, sizeof out, format ? format : "", v);
    return out;
}

Align AlignOf(int p2) { return p2 == 1 ? AlignLeft : p2 == 2 ? AlignRight : AlignCentre; }

void DrawPlaced(const InterfaceControl& c, const Placed& p, bool pressed) {
    const float h = c.y1 - c.y0;
    // Low controls give more of their height to the text: 0.08 gives 0.068, while 0.12 gives
    // 0.084. A heightFactor above 0 overrides this, and 1.5 makes the text taller than its
    // control.
    float th = p.heightFactor > 0 ? h * p.heightFactor : (h < 0.099f ? h * 0.85f : h * 0.7f);
    const float m = h * 0.15f;
    float size = th / 2;
    const int cp = DrawCodePage(c);
    float w = GetStringWidth(p.text.c_str(), size, cp);
    // Text still being composed takes room as well, so its width, in the keyboard's code page, is
    // added before fitting.
    if (p.cursor >= 0 && gEntry.composing) w += GetStringWidth(gEntry.composition, size, gText.keyboardCodepage);
    const float right = p.right != 0 ? p.right : c.x1;
    const float room = std::max(0.0f, right - c.x0 - 2 * m);
    // A text that is too long is narrowed, not cut, and its height th stays. With a width of 0.5
    // and room for 0.4, a size of 0.03 becomes 0.024.
    if (w > room && w > 0) {
        size *= room / w;
        w = room;
    }
    const float top = (c.y0 + c.y1) * 0.5f - th / 2;
    float x = p.align == AlignLeft ? c.x0 + m : p.align == AlignRight ? right - m - w : (c.x0 + right - w) * 0.5f;
    uint32_t colour = p.fixedColour ? p.colour : Opaque(c.style, false);
    // Each channel loses 24 but stops at 0, so none borrows from its neighbour, and alpha stays:
    // 0xFF505060 becomes 0xFF383848. Opaque was given false above, so a press darkens once.
    if (pressed) {
        const int r = std::max(int(colour >> 16 & 0xFF) - 24, 0), g = std::max(int(colour >> 8 & 0xFF) - 24, 0),
                  b = std::max(int(colour & 0xFF) - 24, 0);
        colour = (colour & 0xFF000000u) | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
    }
    DrawString(p.text.c_str(), x, top, size, th, TextStylePlain, colour, colour, p.cursor, cp);
}

// A picker cell's image, 0.87 of the text height from 0.13 of it below the top, and its overlay p1 over it (at
// the cell's top when p2 is set).
void CharacterCellImages(const InterfaceControl& c, bool pressed) {
    // The same height rule as in DrawPlaced; change both together, or images and letters in a
    // picker will differ in size.
    const float h = c.y1 - c.y0, th = h < 0.099f ? h * 0.85f : h * 0.7f;
    const int image = c.text.Int(), overlay = c.p1.Int();
    // An image number outside the table draws nothing, its overlay included.
    if (image < 0 || image >= MaxCharImages) return;
    const float size = th / 2, height = 0.87f * th, top = c.y0 + 0.13f * th;
    const float w = CharacterImageWidth(image, size), x = (c.x0 + c.x1 - w) * 0.5f;
    const uint32_t colour = TextColour(c, pressed);
    AddCharacterImageQuad(image, x, top, x + w, top + height, colour);
    // 0 means no overlay, though it is valid as the main image. The overlay starts at the main
    // image's left edge, whatever its own width.
    if (overlay > 0 && overlay < MaxCharImages) {
        const float oTop = c.p2.Int() != 0 ? c.y0 : top;
        AddCharacterImageQuad(overlay, x, oTop, x + CharacterImageWidth(overlay, size), oTop + height, colour);
    }
}

// One bullet for each byte, so a two-byte character shows as two; a null text gives none.
std::string Bullets(const char* text) { return std::string(text ? std::strlen(text) : 0, Bullet); }

void ValueText(const InterfaceControl& c, bool dark) {
    Placed p;
    switch (c.kind) {
        case KindLabel: case KindLabelLeft: case KindLabelRight: p.text = TextOf(c) ? TextOf(c) : ""; break;
        case KindFloatRight: case KindFloatText:
            // p1 counts as a second number for the format when p2 is 2.
            p.text = c.p2.Int() == 2 ? Format(TextOf(c), c.value.Float(), c.p1.Float()) : Format(TextOf(c), c.value.Float());
            break;
        case KindThousandths: p.text = Format(TextOf(c), c.value.Float() * 0.001); break;
        // The value is in radians: 1.5708 shows as about 90.
        case KindDegrees: p.text = Format(TextOf(c), c.value.Float() * 180.0 / PiFloat); break;
        case KindIntText: p.text = FormatInt(TextOf(c), c.value.Int()); break;
        case KindLapTimeText: {
            char out[64];
            FormatLapTime(out, sizeof out, TextOf(c) ? TextOf(c) : "", false, c.value.Int());
            p.text = out;
            break;
        }
    }
    p.align = c.kind == KindLabelRight || c.kind == KindFloatRight ? AlignRight : AlignLeft;
    // Light text for the dark panels of SecondWalk. A p2 of 1, a control without width and the
    // grey title style keep their own colour.
    if (dark && c.p2.Int() != 1 && c.x0 != c.x1 && c.style != &gColours.titleGrey) {
        p.fixedColour = true;
        p.colour = Opaque(&gColours.bigText, false);
    }
    DrawPlaced(c, p, false);
}

void ButtonText(const InterfaceControl& c) {
    Placed p;
    const bool pressed = Pressed(c);
    const char* text = TextOf(c);
    switch (c.kind) {
        case KindButton: case KindPanelButton:
            p.text = text ? text : "";
            p.align = AlignOf(c.p2.Int());
            if (c.style == &gColours.textUnavailable) p.cursor = CursorShadow;
            break;
        case KindBigButton: p.text = text ? text : ""; p.heightFactor = 1.5f; break;
        case KindSolidButton:
            p.text = text ? text : "";
            p.fixedColour = true;
            p.colour = 0xFF000000u;
            if (c.y1 - c.y0 > 0.099f) p.heightFactor = 0.55f;
            break;
        // Leaves 0.15 free at the right and centres the text in the rest: on a line from -0.5 to
        // 0.5 the centre is -0.075.
        case KindMenuLine: p.text = text ? text : ""; p.right = c.x1 - 0.15f; break;
        case KindRowButton: p.text = text ? text : ""; p.align = AlignRight; p.fixedColour = true; p.colour = 0xFFFFFFFFu; break;
        case KindTextField: case KindByteTextField: p.text = text ? text : ""; break;
        case KindPasswordField: p.text = Bullets(text); break;
        case KindTextLine: case KindMaskedLine:
            p.text = c.kind == KindMaskedLine ? Bullets(text) : (text ? text : "");
            // Negative values, the row shades -3 and -4 among them, mean no cursor.
            p.cursor = c.p1.Int() > -1 ? c.p1.Int() : CursorNone;
            p.align = AlignOf(c.p2.Int());
            break;
        case KindCycle: {
            // text is an array of p1 strings and value points to the current index. With p1 at 3,
            // indexes 0 to 2 show their string and others show nothing, so a stray index does not
            // read outside the array.
            const char* const* texts = c.text.Ptr<const char* const>();
            const int* v = c.value.Ptr<int>();
            p.text = texts && v && *v >= 0 && *v < c.p1.Int() ? texts[*v] : "";
            break;
        }
        case KindFlag: {
            // text is a pair of strings, clear then set, and p1 is the bit mask. A number of 6
            // with mask 4 shows the second, with mask 1 the first.
            const char* const* texts = c.text.Ptr<const char* const>();
            const int* v = c.value.Ptr<int>();
            p.text = texts && v ? texts[(*v & c.p1.Int()) != 0 ? 1 : 0] : "";
            break;
        }
        case KindChoice: {
            // text points to a pointer, so the string shown follows whatever that slot holds at
            // the time of drawing.
            const char* const* slot = c.text.Ptr<const char* const>();
            p.text = slot && *slot ? *slot : "";
            break;
        }
        // One glyph each; assigned as a character, since g++ 12 at -O3 misreads a one-letter literal's copy here
        // as an overflow.
        case KindHelp: p.text.assign(1, '?'); break;
        case KindBytePlus: case KindWordPlus: case KindFloatPlus: p.text.assign(1, '\x9B'); break;
        case KindByteMinus: case KindWordMinus: case KindFloatMinus: p.text.assign(1, '\x8B'); break;
        case KindScrollUp: p.text.assign(1, '\xB9'); break;
        case KindScrollDown: p.text.assign(1, '\xBA'); break;
        case KindIntButton: p.text = FormatInt(text, c.value.Int()); break;
        case KindFloatButton: p.text = Format(text, c.value.Float()); break;
        case KindLapTimeButton: {
            char out[64];
            FormatLapTime(out, sizeof out, text ? text : "", false, c.value.Int());
            p.text = out;
            break;
        }
        case KindColourBox: case KindColourEdit:
            if (!c.text.Set()) return;
            p.text = std::string(1, Bullet);
            p.heightFactor = 0.5f;
            break;
        case KindCharacterCell:
            // p2 chooses the content: exactly 0x80 joins the bytes in text and p1 into one string,
            // bit 0x10 or 0x20 shows p1 in hexadecimal, so 26 reads 1A, and other values show
            // images.
            if (c.p2.Int() == 0x80) {
                p.text = std::string{static_cast<char>(c.text.Int()), static_cast<char>(c.p1.Int())};
            } else if (c.p2.Int() & 0x30) {
                p.text = FormatInt("%X", c.p1.Int());
            } else {
                CharacterCellImages(c, pressed);
                return;
            }
            break;
        default: return;
    }
    DrawPlaced(c, p, pressed);
}

// Width of a square of height h, in x units.
float SquareWidth(float h) { return h * (gMainLoop.heightToWidth > 0 ? gMainLoop.heightToWidth : 1.0f); }

// Three icons of a quarter of the height, a quarter of the height apart, centred on the control.
void IconCellImages(const InterfaceControl& c) {
    const char* text = TextOf(c);
    if (!text) return;
    const float s = (c.y1 - c.y0) / 4, w = SquareWidth(s), step = w + SquareWidth(s);
    const float cx = (c.x0 + c.x1) * 0.5f, cy = (c.y0 + c.y1) * 0.5f;
    const uint32_t colour = TextColour(c, Pressed(c));
    // Places fill from the left, so a single byte puts its icon in the left place, not the middle;
    // bytes after the third are ignored.
    for (int i = 0; i < 3 && text[i]; ++i) {
        // The cast keeps bytes above 127 from turning negative where char is signed.
        const int image = CharacterImageOf(uint8_t(text[i]), DrawCodePage(c));
        const float x = cx + (i - 1) * step - w / 2;
        AddCharacterImageQuad(image, x, cy - s / 2, x + w, cy + s / 2, colour);
    }
}

// A bullet in each cell whose bit, numbered by the cell's entry of p2, is set in the mask.
void FlagRowImages(const InterfaceControl& c) {
    const int cells = c.value.Int();
    // Must point to at least as many entries as there are cells.
    const int* bits = c.p2.Ptr<const int>();
    if (cells <= 0 || !bits) return;
    const uint32_t mask = static_cast<uint32_t>(c.text.Int());
    const float cw = (c.x1 - c.x0) / static_cast<float>(cells), h = c.y1 - c.y0;
    const float w = std::min(cw, SquareWidth(h));
    const int bullet = CharacterImageOf(uint8_t(Bullet), 0);
    const uint32_t colour = TextColour(c, false);
    for (int i = 0; i < cells; ++i) {
        // Shifting by a negative count or by 32 and more is undefined, so such entries leave their
        // cell empty. With mask 5 and entries 0, 1 and 2, the first and third cells get a bullet.
        if (bits[i] < 0 || bits[i] > 31 || !((mask >> bits[i]) & 1)) continue;
        const float x = c.x0 + cw * (static_cast<float>(i) + 0.5f) - w / 2;
        AddCharacterImageQuad(bullet, x, c.y0, x + w, c.y1, colour);
    }
}

void TextPass(bool dark) {
    const InterfaceControlState& s = gInterfaceControls;
    for (int i = 0; i < s.count; ++i) {
        const InterfaceControl& c = s.controls[i];
        switch (c.kind) {
            case KindTitleTab: {
                const float h = c.y1 - c.y0, th = 0.6f * h;
                const float saved = gText.textOffset;
                // textOffset is shared state, so it is set for this one string and put back
                // afterwards.
                gText.textOffset = th / 8;
                const uint32_t colour = Opaque(c.style, false);
                DrawString(TextOf(c), c.x0 + 0.005f, c.y0 + (h - th) * 0.5f, th / 2, th, TextStyleShifted, colour,
                           colour, CursorNone, DrawCodePage(c));
                gText.textOffset = saved;
                break;
            }
            case KindPanelLeft: case KindPanelCentre: case KindPanelRight: {
                if (!TextOf(c) || !TextOf(c)[0]) break;
                Placed p;
                p.text = TextOf(c);
                p.align = c.kind == KindPanelLeft ? AlignLeft : c.kind == KindPanelRight ? AlignRight : AlignCentre;
                DrawPlaced(c, p, Pressed(c));
                break;
            }
            case KindLabel: case KindLabelLeft: case KindLabelRight: case KindFloatRight: case KindFloatText:
            case KindThousandths: case KindDegrees: case KindIntText: case KindLapTimeText:
                ValueText(c, dark);
                break;
            case KindIconCell: IconCellImages(c); break;
            case KindFlagRow: FlagRowImages(c); break;
            // These kinds draw no text and are listed to keep them from the default. For several
            // of them the text field holds a number, such as a range end, not a string.
            case KindInvisible: case KindFlagIcon: case KindColourRect:
            case KindScrollThumb: case KindWheelRegion: case KindFloatSlider: case KindMilliSlider:
            case KindAngleSlider: case KindByteSlider: case KindBar: case KindWordSlider:
                break;
            default:
                ButtonText(c);
                break;
        }
    }
}

}  // namespace

// Texts are laid out before the shapes but drawn after them: the split mark divides the waiting
// quads into two groups, so that controls and messages can be drawn at different depths. Once an
// exit is requested nothing runs, not even the expiry of messages.
void DrawInterface() {
    if (InterfaceExiting()) return;
    ExpireMessageLines();
    // Asked once for the frame, since both passes must agree: otherwise light text could land
    // without its dark panel.
    const bool dark = DarkUnderneath();
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    // Message lines lie over the controls only where they cover none; under a dialog or menu, or where a screen
    // leaves them no room, the controls cover them.
    const MessageRowLayout rows = LayOutMessageRows();
    if (gMessages.layer == 0 && rows.free) {
        // Control texts form the first group here. The drawn order is shapes, control texts,
        // message boxes, message texts.
        TextPass(dark);
        MarkTextSplit();
        DrawMessageTexts(rows);
        ShapePass(dark);
        DrawTextQuadsFirst();
        DrawMessageBoxes(rows);
        DrawTextQuadsRest();
    } else {
        // Message texts form the first group here. The drawn order is message boxes, message
        // texts, shapes, control texts. Swapping the two layout calls without the drawing calls
        // would put each text on the wrong layer.
        DrawMessageTexts(rows);
        MarkTextSplit();
        TextPass(dark);
        DrawMessageBoxes(rows);
        DrawTextQuadsFirst();
        ShapePass(dark);
        DrawTextQuadsRest();
    }
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(false);
}
