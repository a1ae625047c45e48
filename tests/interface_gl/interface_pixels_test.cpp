// The interface pass drawn through the graphics engine on the GL backend (software rasteriser): control shapes,
// texts, the message list over and under the controls, and a message box. The expected pictures come from a small
// CPU rasteriser of the rectangles the layout rules give (and from colours known at chosen pixels), never from
// the drawing code. Every picture is saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "interface/dialogs.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/message_list.h"
#include "interface/mini_font.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "support/gl_engine.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t Background = 0xFF102030u;

int Ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

// Screen units to pixels as the 2D mapping does it (integer half sizes); pixel centres lie at integers.
double PixelX(double sx) { return (sx + 1) * (W / 2); }
double PixelY(double sy) { return (sy + 1) * (H / 2); }
double ScreenX(int i) { return double(i) / (W / 2) - 1; }

// A CPU rasteriser of axis-aligned rectangles with source-alpha blending. Pixels within a pixel of any edge are
// left out of the comparison: rounding there is the rasteriser's own business.
class CpuPicture {
public:
    CpuPicture() : rgb_(size_t(W) * H * 3), skip_(size_t(W) * H, 0) {
        for (size_t i = 0; i < size_t(W) * H; ++i)
            for (int k = 0; k < 3; ++k) rgb_[i * 3 + size_t(k)] = Ch(Background, 16 - 8 * k);
    }

    // alphaAt: the source alpha (0..1) at a screen x; none: the colour's own alpha. margin: pixels left out on
    // both sides of each edge (more where texture filtering blends in a neighbouring texel).
    void Rect(double x0, double y0, double x1, double y1, uint32_t argb,
              const std::function<double(double)>& alphaAt = nullptr, double margin = 1) {
        const double px0 = PixelX(x0), px1 = PixelX(x1), py0 = PixelY(y0), py1 = PixelY(y1);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const bool nearX = std::fabs(x - px0) <= margin || std::fabs(x - px1) <= margin;
                const bool nearY = std::fabs(y - py0) <= margin || std::fabs(y - py1) <= margin;
                const bool withinX = x >= px0 - margin && x <= px1 + margin;
                const bool withinY = y >= py0 - margin && y <= py1 + margin;
                if ((nearX && withinY) || (nearY && withinX)) skip_[size_t(y) * W + x] = 1;
                if (x < px0 || x >= px1 || y < py0 || y >= py1) continue;
                const double a = alphaAt ? alphaAt(ScreenX(x)) : Ch(argb, 24) / 255.0;
                for (int k = 0; k < 3; ++k) {
                    double& d = rgb_[(size_t(y) * W + x) * 3 + size_t(k)];
                    d = Ch(argb, 16 - 8 * k) * a + d * (1 - a);
                }
            }
    }

    // Leaves a whole rectangle out of the comparison.
    void Skip(double x0, double y0, double x1, double y1) {
        for (int y = std::max(0, int(PixelY(y0)) - 1); y <= std::min(H - 1, int(PixelY(y1)) + 1); ++y)
            for (int x = std::max(0, int(PixelX(x0)) - 1); x <= std::min(W - 1, int(PixelX(x1)) + 1); ++x)
                skip_[size_t(y) * W + x] = 1;
    }

    // Compares the unmasked pixels; returns the number that differ by more than the tolerance.
    int Compare(const std::vector<uint32_t>& actual, int tolerance, int* checked = nullptr) const {
        int bad = 0, n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const size_t i = size_t(y) * W + x;
                if (skip_[i]) continue;
                ++n;
                for (int k = 0; k < 3; ++k) {
                    const int want = int(std::lround(rgb_[i * 3 + size_t(k)]));
                    const int got = Ch(actual[i], 16 - 8 * k);
                    if (std::abs(want - got) > tolerance) {
                        if (bad < 8)
                            ADD_FAILURE() << "pixel " << x << "," << y << " channel " << k << ": " << got
                                          << ", expected " << want;
                        ++bad;
                        break;
                    }
                }
            }
        if (checked) *checked = n;
        return bad;
    }

private:
    std::vector<double> rgb_;
    std::vector<uint8_t> skip_;
};

uint32_t Argb(int a, const InterfaceColour& c, int darken = 0) {
    auto ch = [&](int v) { return uint32_t(std::max(v - darken, 0)); };
    return uint32_t(a) << 24 | ch(c.red) << 16 | ch(c.green) << 8 | ch(c.blue);
}

// The fixture's font: every character a full box of advance 2 + byte % 4 (MiniFont), so a glyph covers its cell.
double Advance(char c) { return 2 + uint8_t(c) % 4; }

// Where a glyph's ink lies inside a character quad: the page cell has 4 pixels of margin on both sides of the
// advance x 80 / 7 pixels of the image, and the texture rectangle is 117.76 page pixels high from 4 pixels above
// the 120-pixel box.
struct GlyphInk {
    double x0, y0, x1, y1;
};
GlyphInk InkOfAdvance(double advance, double quadX, double quadY, double quadW, double quadH) {
    const double cell = advance * 80 / 7;
    return {quadX + quadW * 4 / (cell + 8), quadY + quadH * 4 / (0.115 * 1024), quadX + quadW * (cell + 4) / (cell + 8),
            quadY + quadH};
}
GlyphInk InkOf(char c, double quadX, double quadY, double quadW, double quadH) {
    return InkOfAdvance(Advance(c), quadX, quadY, quadW, quadH);
}

// Lays a text out as DrawString does for plain characters: quads from x at the character box of a line at y.
void AddText(CpuPicture& p, const char* text, double x, double y, double size, double height, uint32_t colour) {
    const double boxTop = y + height * 3 / 23, boxHeight = height * 20 / 23;
    for (const char* c = text; *c; ++c) {
        const double q = (Advance(*c) / 7 + 0.1) * size;
        const GlyphInk ink = InkOf(*c, x, boxTop, q, boxHeight);
        p.Rect(ink.x0, ink.y0, ink.x1, ink.y1, colour, nullptr, 2);
        x += q;
    }
}

double TextWidth(const char* text, double size) {
    double w = 0;
    for (const char* c = text; *c; ++c) w += (Advance(*c) / 7 + 0.1) * size;
    return w;
}

Screen* UpdateAsker(Screen* screen) {
    if (!screen->alive) return nullptr;
    RunChildScreen(screen);
    if (BeginScreenFrame(screen)) return screen;
    AddControl(screen, -0.9f, 0.7f, 0.9f, 0.9f, 0, "asker", 0, 0, KindButton, &gColours.textUnselected, DoNothing);
    return screen;
}

class InterfacePixels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;

        harness_ = std::make_unique<ScreenHarness>();
        gMainLoop.displayWidth = W;
        gMainLoop.displayHeight = H;
        gMainLoop.pixelWidth = 2.0f / W;
        gMainLoop.pixelHeight = 2.0f / H;
        gMainLoop.heightToWidth = float(H) / W;
        gInterfaceDrawSink = &gEngineDrawSink;
        gColours.buttonAlpha = 0xFF000000u;
        gColours.bigAlpha = 0xFF000000u;

        // Interface textures of our own: opaque white panels (so a panel is exactly its vertex colour) and a flags
        // sheet whose 48 x 32 cells each have their own colour.
        gBuiltIn.button = SolidTexture("BUTTALPHA", 16, [](int, int) { return 0xFFFFFFFFu; });
        gBuiltIn.smallButton = SolidTexture("SMLBALPHA", 16, [](int, int) { return 0xFFFFFFFFu; });
        gBuiltIn.flags = SolidTexture("QZTFLAGSALPHA", 256, [](int x, int y) { return FlagTexel(x / 48, y / 32); });

        FreeFonts();
        const std::string path = dir_.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        PrepareEngineTextRenderer();
        ASSERT_NE(gFont.pageMaterial[0], NoTextMaterial);
    }

    void TearDown() override {
        FreeFonts();
        gTextBackend = nullptr;
        gEngineTextBackend.Clear();
        harness_.reset();
        ForgetBuiltIns();
        StopGlEngine();
    }

    static uint32_t FlagTexel(int column, int row) {
        return 0xFF0000C8u | uint32_t(30 + 40 * column) << 16 | uint32_t(30 + 40 * row) << 8;
    }

    Material* SolidTexture(const char* name, int side, uint32_t (*texel)(int, int)) {
        Texture* t = nullptr;
        EXPECT_EQ(CreateTextureEntry(name, side, side, gfx::FmtA8R8G8B8, t, false, 0, 1, 0), 0);
        if (!t) return nullptr;
        gfx::LockedRect r;
        EXPECT_EQ(t->texture->LockRect(0, r, nullptr, 0), gfx::Result::Ok);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const uint32_t v = texel(x, y);
                std::memcpy(r.bits + size_t(y) * r.pitch + size_t(x) * 4, &v, 4);
            }
        t->texture->UnlockRect(0);
        return CreateMaterial(t, 0, 0, 1, 0, 0);
    }

    // One frame: the controls added, the interface pass drawn over the cleared background, the picture read.
    std::vector<uint32_t> Draw(const std::function<void()>& addControls, const char* png) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        gInterfaceFrame.messageAnchor = -1.0f;
        addControls();
        DrawInterface();
        FinishScene();
        return ReadBack(png);
    }

    std::vector<uint32_t> ReadBack(const char* png) {
        std::vector<uint32_t> px = ReadGlBackBuffer();
        EXPECT_EQ(px.size(), size_t(W) * H);
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);  // fails every comparison, crashes none
        SaveArgbPng(png, px, W, H);
        return px;
    }

    std::unique_ptr<ScreenHarness> harness_;
    TempDir dir_;
};

TEST_F(InterfacePixels, ControlShapesMatchARasterOfTheirRectangles) {
    gColours.buttonCol = InterfaceColour{200, 60, 40, 0};
    gColours.bigCol = InterfaceColour{20, 40, 90, 0};
    gColours.bigText = InterfaceColour{180, 200, 210, 0};
    gColours.buttonAlpha = 0x80000000u;
    gColours.bigAlpha = 0xC0000000u;
    float sliderValue = 0.25f;
    const std::vector<uint32_t> px = Draw(
        [&] {
            AddControl(nullptr, -0.9f, -0.9f, -0.3f, -0.5f, 0, "", 0, 0, KindButton, &gColours.textUnselected, nullptr);
            AddControl(nullptr, -0.2f, -0.9f, -0.14f, -0.5f, 0, "", 0, 0, KindButton, &gColours.textUnselected,
                       nullptr);
            AddControl(nullptr, 0.1f, -0.9f, 0.5f, -0.6f, int(0xFF30A050u), nullptr, 0, 0, KindColourRect, nullptr,
                       nullptr);
            AddControl(nullptr, 0.1f, -0.5f, 0.9f, -0.3f, 0, "", -3, 0, KindTextLine, &gColours.textUnselected,
                       nullptr);
            AddControl(nullptr, -0.9f, 0.0f, -0.1f, 0.2f, &sliderValue, 0.0f, 1.0f, 0, KindFloatSlider,
                       &gColours.textUnselected, nullptr);
            AddControl(nullptr, 0.3f, 0.0f, 0.9f, 0.2f, 0, "", 0, 0, KindRowButton, &gColours.textUnselected, nullptr);
            AddControl(nullptr, -0.9f, 0.4f, -0.5f, 0.8f, 0, nullptr, 7, 0, KindFlagIcon, nullptr, nullptr);
            AddControl(nullptr, 0.1f, 0.4f, 0.5f, 0.8f, 0, nullptr, 0, 0, KindColourBox, &gPalette.red, nullptr);
            AddControl(nullptr, 0.6f, 0.4f, 0.95f, 0.8f, 0, "", 0, 5, KindPanelRight, &gColours.textUnselected,
                       nullptr);
        },
        "interface_gl_control_shapes.png");

    CpuPicture p;
    // First walk: the colour rectangle and the selected row's shade.
    p.Rect(0.1, -0.9, 0.5, -0.6, 0xFF30A050u);
    p.Rect(0.1, -0.5, 0.9, -0.3, 0xFF505060u);
    // Second walk, in list order: faces in Button Col with the button alpha.
    const uint32_t face = Argb(0x80, gColours.buttonCol);
    p.Rect(-0.9, -0.9, -0.3, -0.5, face);
    p.Rect(-0.2, -0.9, -0.14, -0.5, face);
    // The slider's track, then its knob a hundredth wide at a quarter of the way (Big Text, opaque).
    p.Rect(-0.9, 0.0, -0.1, 0.2, face);
    p.Rect(-0.705, 0.005, -0.695, 0.195, Argb(0xFF, gColours.bigText));
    // The menu-line face: transparent at x0 - 0.1, full at x0 + 0.05, on to x1.
    p.Rect(0.2, 0.0, 0.9, 0.2, face, [](double x) { return std::clamp((x - 0.2) / 0.15, 0.0, 1.0) * 128 / 255; });
    // Icon 7 of the flags sheet: column 2, row 1, at 0xC0 alpha.
    p.Rect(-0.9, 0.4, -0.5, 0.8, (FlagTexel(2, 1) & 0xFFFFFF) | 0xC0000000u, nullptr, 4);
    p.Rect(0.1, 0.4, 0.5, 0.8, 0xFFFF0000u);                   // a colour box is opaque in its own colour
    p.Rect(0.6, 0.4, 0.95, 0.8, Argb(0xC0, gColours.bigCol));  // a panel with p2 = 5: Big Col, big alpha
    int checked = 0;
    EXPECT_EQ(p.Compare(px, 3, &checked), 0);
    EXPECT_GT(checked, W * H * 3 / 4);
}

TEST_F(InterfacePixels, TextsOfALabelAPressedButtonAndACharacterCell) {
    gColours.buttonCol = InterfaceColour{60, 90, 160, 0};
    InterfaceColour ink{250, 230, 40, 0};
    Screen owner;
    // A press pending on the button's centre with the pointer still there: the button is drawn pressed.
    gInterfaceControls.pendingPress = 1;
    gInterfaceControls.pressX = 0.5f;
    gInterfaceControls.pressY = -0.6f;
    gMainWindow.screenX = 0.5f;
    gMainWindow.screenY = -0.6f;
    const std::vector<uint32_t> px = Draw(
        [&] {
            AddControl(nullptr, -0.9f, -0.8f, 0.0f, -0.4f, 0, "II", 0, 0, KindLabelLeft, &ink, nullptr);
            AddControl(&owner, 0.1f, -0.8f, 0.9f, -0.4f, 0, "I", 0, 0, KindButton, &ink, DoNothing);
            AddControl(nullptr, -0.5f, 0.0f, 0.0f, 0.4f, 0, int('K'), 0, 0, KindCharacterCell, &ink, nullptr);
        },
        "interface_gl_texts.png");

    CpuPicture p;
    const double h = 0.4, th = 0.7 * h, m = 0.15 * h, size = th / 2, top = -0.6 - th / 2;
    // The label: left at x0 + m, its text centred on the control's middle.
    AddText(p, "II", -0.9 + m, top, size, th, Argb(0xFF, ink));
    // The pressed button: face and text 24 darker; the text centred.
    p.Rect(0.1, -0.8, 0.9, -0.4, Argb(0xFF, gColours.buttonCol, 24));
    AddText(p, "I", (0.1 + 0.9 - TextWidth("I", size)) / 2, top, size, th, Argb(0xFF, ink, 24));
    // The character cell: its face, then image 'K' 0.87 of the text height high from 0.13 of it below the top,
    // as wide as the character at half the text height, centred.
    p.Rect(-0.5, 0.0, 0.0, 0.4, Argb(0xFF, gColours.buttonCol));
    const double q = (Advance('K') / 7 + 0.1) * size, x = (-0.5 + 0.0 - q) / 2, y = 0.13 * th;
    const GlyphInk ink53 = InkOf('K', x, y, q, 0.87 * th);
    p.Rect(ink53.x0, ink53.y0, ink53.x1, ink53.y1, Argb(0xFF, ink), nullptr, 2);
    EXPECT_EQ(p.Compare(px, 3), 0);
    // The glyphs really are there: the middle of the label's first glyph shows the ink.
    const double gx = -0.9 + m + (Advance('I') / 7 + 0.1) * size / 2, gy = top + th * 0.6;
    const uint32_t mid = px[size_t(PixelY(gy)) * W + size_t(PixelX(gx))];
    EXPECT_EQ(mid & 0xFFFFFF, Argb(0, ink));
}

TEST_F(InterfacePixels, ValueTextsOverA3DViewGetADarkPanelAndBigText) {
    gColours.bigCol = InterfaceColour{20, 40, 90, 0};
    gColours.bigText = InterfaceColour{180, 200, 210, 0};
    gColours.bigAlpha = 0xA0000000u;
    InterfaceColour ink{250, 230, 40, 0};
    for (bool view3D : {false, true}) {
        SCOPED_TRACE(view3D);
        gInterfaceServices.darkUnderneath = [view3D] { return view3D; };
        const std::vector<uint32_t> px = Draw(
            [&] { AddControl(nullptr, -0.9f, -0.8f, 0.0f, -0.4f, 0, "II", 0, 0, KindLabelLeft, &ink, nullptr); },
            view3D ? "interface_gl_value_text_3d.png" : "interface_gl_value_text.png");
        CpuPicture p;
        const double h = 0.4, th = 0.7 * h, m = 0.15 * h, size = th / 2, top = -0.6 - th / 2;
        if (view3D) p.Rect(-0.9, -0.8, 0.0, -0.4, Argb(0xA0, gColours.bigCol));
        AddText(p, "II", -0.9 + m, top, size, th, Argb(0xFF, view3D ? gColours.bigText : ink));
        EXPECT_EQ(p.Compare(px, 3), 0);
    }
}

TEST_F(InterfacePixels, IconAndFlagRowCellsShowCharacterImages) {
    InterfaceColour ink{240, 240, 240, 0};
    const int bitOfCell[4] = {0, 1, 2, 3};
    const std::vector<uint32_t> px = Draw(
        [&] {
            AddControl(nullptr, -0.8f, -0.8f, 0.0f, 0.0f, 0, "IJK", 0, 0, KindIconCell, &ink, nullptr);
            AddControl(nullptr, 0.1f, -0.6f, 0.9f, -0.3f, 4, 0b1010, -3, bitOfCell, KindFlagRow, &ink, nullptr);
        },
        "interface_gl_icon_cells.png");
    CpuPicture p;
    const double aspect = double(H) / W;
    // The row's cells alternate the two shades, starting with the one p1 (-3) does not name.
    for (int i = 0; i < 4; ++i)
        p.Rect(0.1 + 0.2 * i, -0.6, 0.1 + 0.2 * (i + 1), -0.3, i % 2 == 0 ? 0xFF404050u : 0xFF505060u);
    // Three icons a quarter of the height high (square on screen), a quarter of the height apart, centred.
    const double s = 0.8 / 4, w = s * aspect;
    for (int i = 0; i < 3; ++i) {
        const double x = -0.4 + (i - 1) * 2 * w - w / 2;
        const GlyphInk g = InkOf("IJK"[i], x, -0.4 - s / 2, w, s);
        p.Rect(g.x0, g.y0, g.x1, g.y1, Argb(0xFF, ink), nullptr, 2);
    }
    // Bullets (the fixture font draws byte 149 as the substitute image, advance 5) in cells 1 and 3.
    const double bw = std::min(0.2, 0.3 * aspect);
    for (int i : {1, 3}) {
        const double x = 0.1 + 0.2 * (i + 0.5) - bw / 2;
        const GlyphInk g = InkOfAdvance(5, x, -0.6, bw, 0.3);
        p.Rect(g.x0, g.y0, g.x1, g.y1, Argb(0xFF, ink), nullptr, 2);
    }
    EXPECT_EQ(p.Compare(px, 3), 0);
}

// Every control kind on one panel, each in its own cell, for the screenshot and for one pixel per cell: left of
// the middle (clear of centred texts), or to the right for the menu-line face, whose left side fades.
TEST_F(InterfacePixels, EveryControlKindInOnePicture) {
    gColours.buttonCol = InterfaceColour{200, 60, 40, 0};
    gColours.bigCol = InterfaceColour{20, 40, 90, 0};
    InterfaceColour ink{240, 220, 60, 0};
    float value = 0.0f;
    uint8_t byteValue = 0;
    uint16_t wordValue = 0;
    int choice = 0;
    const char* const texts[2] = {"", ""};
    const char* chosen = "";
    constexpr int Kinds = 55, Columns = 7;
    const float cellW = 2.0f / Columns, cellH = 1.8f / 8;
    auto cell = [&](int kind, float& x0, float& y0, float& x1, float& y1) {
        x0 = -1 + cellW * float(kind % Columns) + 0.02f;
        y0 = -0.8f + cellH * float(kind / Columns) + 0.02f;
        x1 = x0 + cellW - 0.04f;
        y1 = y0 + cellH - 0.06f;
    };
    const std::vector<uint32_t> px = Draw(
        [&] {
            for (int kind = 0; kind < Kinds; ++kind) {
                float x0, y0, x1, y1;
                cell(kind, x0, y0, x1, y1);
                ControlWord v = 0, text = "", p1 = 0, p2 = 0;
                switch (kind) {
                    case KindTitleTab: y0 = -1.0f; y1 = -0.92f; x0 = -1.0f; x1 = 0.5f; break;
                    case KindCycle: v = &choice; text = texts; p1 = 2; break;
                    case KindFlag: v = &choice; text = texts; p1 = 1; break;
                    case KindChoice: text = &chosen; break;
                    case KindFloatSlider: case KindMilliSlider: case KindAngleSlider:
                        v = &value; text = 0.0f; p1 = 1.0f; break;
                    case KindByteSlider: case KindBar: v = &byteValue; text = 0; p1 = 10; break;
                    case KindWordSlider: v = &wordValue; text = 0.0f; p1 = 10.0f; break;
                    case KindColourRect: v = int(0xFF30A050u); text = nullptr; break;
                    case KindColourBox: case KindColourEdit: case KindFlagIcon: case KindFlagRow:
                    case KindIconCell: text = nullptr; break;
                    case KindCharacterCell: text = 0; break;
                    default: break;
                }
                AddControl(nullptr, x0, y0, x1, y1, v, text, p1, p2, kind, &ink, nullptr);
            }
        },
        "interface_gl_every_kind.png");

    const uint32_t face = Argb(0xFF, gColours.buttonCol);
    for (int kind = 0; kind < Kinds; ++kind) {
        SCOPED_TRACE(kind);
        float x0, y0, x1, y1;
        cell(kind, x0, y0, x1, y1);
        // What the kind's shape shows at the probe, from the list of kinds and looks; -1: not judged here.
        int64_t want = Background;
        switch (kind) {
            case KindButton: case KindBigButton: case KindPanelButton: case KindMenuLine: case KindTextField:
            case KindPasswordField: case KindByteTextField: case KindCycle: case KindFlag: case KindChoice:
            case KindHelp: case KindFloatSlider: case KindMilliSlider: case KindAngleSlider: case KindBar:
            case KindWordSlider: case KindScrollThumb: case KindBytePlus: case KindByteMinus: case KindWordPlus:
            case KindWordMinus: case KindFloatPlus: case KindFloatMinus: case KindScrollUp: case KindScrollDown:
            case KindIntButton: case KindFloatButton: case KindCharacterCell: case KindRowButton:
                want = face;
                break;
            case KindColourBox: case KindSolidButton: case KindColourEdit: want = Argb(0xFF, ink); break;
            case KindColourRect: want = 0xFF30A050u; break;
            case KindByteSlider: {  // the track at half alpha over the background
                auto mix = [&](int f, int b) { return uint32_t(std::lround((f * 128 + b * 127) / 255.0)); };
                want = 0xFF000000u | mix(200, 0x10) << 16 | mix(60, 0x20) << 8 | mix(40, 0x30);
                break;
            }
            case KindFlagIcon: {
                auto mix = [&](int f, int b) { return uint32_t(std::lround((f * 192 + b * 63) / 255.0)); };
                const uint32_t t = FlagTexel(0, 0);
                want = 0xFF000000u | mix(Ch(t, 16), 0x10) << 16 | mix(Ch(t, 8), 0x20) << 8 | mix(Ch(t, 0), 0x30);
                break;
            }
            case KindTitleTab: case KindLapTimeText: case KindLapTimeButton: want = -1; break;
            default: break;  // no shape
        }
        if (want < 0) continue;
        const float probeX = kind == KindRowButton ? x0 + 0.8f * (x1 - x0) : x0 + 0.2f * (x1 - x0);
        const uint32_t got = px[size_t(PixelY((y0 + y1) / 2)) * W + size_t(PixelX(probeX))];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Ch(got, 16 - 8 * k), Ch(uint32_t(want), 16 - 8 * k), 3) << "channel " << k;
    }
}

// A message line lies over the screen where it covers no control: below a control in the top-left corner rather
// than over it. Under a dialog, and on a screen that leaves it no room, the controls cover it.
TEST_F(InterfacePixels, MessageLinesCoverNoControlAndLieUnderADialog) {
    gConfig.messageSize = 0.3f;
    gColours.buttonCol = InterfaceColour{40, 160, 60, 0};
    ShowMessage("IJ", 0xFF8040);
    ASSERT_TRUE(gMessages.lines[0].Used());
    const double size = 0.3, boxRight = -1 + 0.2 * size + TextWidth("IJ", size / 2);
    const uint32_t text = 0xFFFF8040u, face = Argb(0xFF, gColours.buttonCol);
    struct Case {
        const char* png;
        int layer;
        float controlBottom;  // a control from (-0.9, -0.9) to (0.2, controlBottom)
        double lineTop;       // where the line goes
        bool over;            // drawn over the controls
    } const cases[] = {
        {"interface_gl_messages_below_control.png", 0, -0.5f, -0.5, true},
        {"interface_gl_messages_under_dialog.png", 2, -0.5f, -1.0, false},
        {"interface_gl_messages_no_room.png", 0, 0.9f, -1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        gMessages.layer = c.layer;
        const float bottom = c.controlBottom;
        const std::vector<uint32_t> px = Draw(
            [bottom] {
                AddControl(nullptr, -0.9f, -0.9f, 0.2f, bottom, 0, "", 0, 0, KindButton, &gColours.textUnselected,
                           nullptr);
            },
            c.png);
        CpuPicture p;
        auto message = [&] {
            p.Rect(-1 - 0.5 * 2.0 / W, c.lineTop - 0.5 * 2.0 / H, boxRight, c.lineTop + size, 0x60000000u);
            AddText(p, "IJ", -1 + size / 10, c.lineTop, size / 2, size, text);
        };
        if (c.over) {
            p.Rect(-0.9, -0.9, 0.2, bottom, face);
            message();
        } else {
            message();
            p.Rect(-0.9, -0.9, 0.2, bottom, face);
        }
        EXPECT_EQ(p.Compare(px, 3), 0);
    }
    gMessages.layer = 0;
}

TEST_F(InterfacePixels, AMessageBoxCoversTheScreenWithItsPanelAndButton) {
    gColours.buttonCol = InterfaceColour{230, 120, 20, 0};
    Screen asker;
    InitScreen(&asker, nullptr, UpdateAsker, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    harness_->Start(&asker);
    ShowMessageBox(&asker, "II");
    ASSERT_EQ(gMessages.layer, 2);
    ASSERT_EQ(BeginFrame(), 0);
    ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
    harness_->Frame();
    FinishScene();
    const std::vector<uint32_t> px = ReadBack("interface_gl_message_box.png");
    ASSERT_EQ(harness_->Find("asker"), nullptr);  // the covered screen adds nothing
    const InterfaceControl* ok = harness_->Find("3a_capitlok");
    ASSERT_NE(ok, nullptr);
    const InterfaceControl* line = harness_->Find("II", KindTextLine);
    ASSERT_NE(line, nullptr);

    // The box's panel and its button, both faces in Button Col; the texts (too small to judge glyph by glyph)
    // are left out as whole rows.
    CpuPicture p;
    const uint32_t face = Argb(0xFF, gColours.buttonCol);
    p.Rect(-0.42, -0.47, 0.42, -0.19, face);
    p.Rect(ok->x0, ok->y0, ok->x1, ok->y1, face);
    for (const InterfaceControl* c : {ok, line}) {
        const double h = c->y1 - c->y0, th = h < 0.099 ? 0.85 * h : 0.7 * h;
        const char* label = c->text.Ptr<const char>();
        const double w = TextWidth(label, th / 2), centre = (c->x0 + c->x1) / 2, middle = (c->y0 + c->y1) / 2;
        p.Skip(centre - w / 2, middle - th / 2, centre + w / 2, middle + th / 2);
    }
    int checked = 0;
    EXPECT_EQ(p.Compare(px, 3, &checked), 0);
    EXPECT_GT(checked, W * H / 2);
    // The OK text is drawn in its style's colour: some pixel of its row shows Button Green.
    const double okMiddle = (ok->y0 + ok->y1) / 2;
    bool green = false;
    for (int x = int(PixelX(ok->x0)); x < int(PixelX(ok->x1)); ++x)
        for (int dy = -2; dy <= 2; ++dy)
            green = green || (px[size_t(int(PixelY(okMiddle)) + dy) * W + size_t(x)] & 0xFFFFFF) ==
                                 Argb(0, gColours.buttonGreen);
    EXPECT_TRUE(green);
}

}  // namespace
