// Number-plate pictures on the null device: the texts of a plate texture's four slots, rendered with a font made
// in code, against a CPU picture of the glyph boxes the plate layout rules give (centred lines, 116/256 of a
// screen unit, first line at -0.93 and 0.5 apart, wide texts pressed into 1.9, caret colours).
#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "graphics/soft_fill.h"
#include "interface/font_file.h"
#include "interface/mini_font.h"
#include "interface/number_plates.h"
#include "interface/text_draw.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"

namespace {

constexpr int Side = 512, Texels = 128;

// The fixture font's boxes: byte b is a full box of advance 2 + b % 4 design units.
double Advance(char c) { return 2 + uint8_t(c) % 4; }

struct Glyph {
    char c;
    uint16_t colour;  // 5-6-5
};
using Line = std::vector<Glyph>;  // the characters drawn, escapes left out

Line Plain(const std::string& text, uint16_t colour) {
    Line line;
    for (char c : text) line.push_back({c, colour});
    return line;
}

class NumberPlates : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        FreeFonts();
        const std::string path = dir_.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        ASSERT_EQ(CreateBuiltInTextures(), 1);
    }
    void TearDown() override {
        FreeFonts();
        NullEngine::TearDown();
    }

    static int Plate(const char* text) {
        char bytes[8] = {};
        std::memcpy(bytes, text, std::min<size_t>(8, std::strlen(text)));
        return GetNumberPlate(bytes);
    }

    // The expected target: white, with each line's glyph boxes filled in its colour. -1 marks pixels within a
    // pixel of a box edge, where the quarter-pixel rounding decides.
    static std::vector<int> Expected(const std::vector<Line>& lines) {
        std::vector<int> px(size_t(Side) * Side, 0xFFFF);
        const double scale = 116.0 / 256;
        for (size_t band = 0; band < lines.size(); ++band) {
            const Line& t = lines[band];
            if (t.empty()) continue;
            double width = 0;
            for (const Glyph& g : t) width += Advance(g.c) / 7 * scale;
            width += double(t.size() - 1) * 0.65 / 7 * scale;
            const double scaleX = width > 1.9 ? scale * 1.9 / width : scale;
            double x = -std::min(width, 1.9) / 2;
            const double y = -0.93 + 0.5 * double(band);
            for (const Glyph& g : t) {
                const char c = g.c;
                const double x0 = (x + 1) * 256, x1 = (x + Advance(c) / 7 * scaleX + 1) * 256;
                const double y0 = (y + 1) * 256, y1 = (y + scale + 1) * 256;
                for (int py = 0; py < Side; ++py)
                    for (int pxl = 0; pxl < Side; ++pxl) {
                        const double cx = pxl + 0.5, cy = py + 0.5;
                        int& v = px[size_t(py) * Side + pxl];
                        const bool inside = cx > x0 + 1 && cx < x1 - 1 && cy > y0 + 1 && cy < y1 - 1;
                        const bool near = cx > x0 - 1 && cx < x1 + 1 && cy > y0 - 1 && cy < y1 + 1;
                        if (inside) v = g.colour;
                        else if (near && v == 0xFFFF) v = -1;
                    }
                x += (Advance(c) + 0.65) / 7 * scaleX;
            }
        }
        return px;
    }

    static std::vector<uint16_t> Level0(Texture* t) {
        std::vector<uint16_t> out(size_t(Texels) * Texels);
        gfx::LockedRect r;
        EXPECT_EQ(t->texture->LockRect(0, r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        for (int y = 0; y < Texels; ++y) std::memcpy(&out[size_t(y) * Texels], r.bits + size_t(y) * r.pitch, Texels * 2);
        t->texture->UnlockRect(0);
        return out;
    }

    // Texels whose 4 x 4 target pixels all agree are compared with that pixel (colour texture) or with its
    // alpha bit (alpha-tested texture); returns the number compared.
    static int Compare(const std::vector<int>& expected, Texture* colour, Texture* alpha) {
        const std::vector<uint16_t> c = Level0(colour), a = Level0(alpha);
        int compared = 0;
        for (int ty = 0; ty < Texels; ++ty)
            for (int tx = 0; tx < Texels; ++tx) {
                const int first = expected[size_t(ty * 4) * Side + size_t(tx * 4)];
                bool same = first >= 0;
                for (int k = 0; k < 16 && same; ++k)
                    same = expected[size_t(ty * 4 + k / 4) * Side + size_t(tx * 4 + k % 4)] == first;
                if (!same) continue;
                ++compared;
                const size_t i = size_t(ty) * Texels + tx;
                EXPECT_EQ(c[i], first) << "colour texel " << tx << "," << ty;
                EXPECT_EQ(a[i], first == 0xFFFF ? 0x7FFF : 0xFFFF) << "alpha texel " << tx << "," << ty;
                if (::testing::Test::HasFailure()) return compared;
            }
        return compared;
    }

    TempDir dir_;
};

TEST_F(NumberPlates, FourSlotsAreDrawnIntoTheirBandsOfOnePlateTexture) {
    ASSERT_EQ(Plate("II"), 0);
    ASSERT_EQ(Plate("^1IJ"), 1);
    ASSERT_EQ(Plate("KKKKKKKK"), 2);   // wider than 1.9: pressed together
    ASSERT_EQ(Plate("^4I^9J"), 3);     // blue, then back to the plate colour
    ASSERT_TRUE(gPlateRedraw[0]);
    RefreshNumberPlates();
    EXPECT_FALSE(gPlateRedraw[0]);
    const std::vector<int> expected =
        Expected({Plain("II", PlateTextColour), Plain("IJ", 0xF800), Plain("KKKKKKKK", PlateTextColour),
                  {{'I', 0x001F}, {'J', PlateTextColour}}});
    Texture* colour = gBuiltIn.plateColour[0]->texture;
    Texture* alpha = gBuiltIn.plateAlpha[0]->texture;
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(alpha, nullptr);
    EXPECT_GT(Compare(expected, colour, alpha), Texels * Texels / 2);
    // The colour texture's first level as a picture for a person to look at.
    const std::vector<uint16_t> texels = Level0(colour);
    std::vector<uint32_t> argb(texels.size());
    for (size_t i = 0; i < texels.size(); ++i)
        argb[i] = 0xFF000000u | uint32_t(texels[i] >> 11) << 19 | uint32_t(texels[i] >> 5 & 63) << 10 |
                  uint32_t(texels[i] & 31) << 3;
    SaveArgbPng("graphics_number_plates.png", argb, Texels, Texels);
}

TEST_F(NumberPlates, NothingIsRedrawnWithoutAFlagAndAGoneTextureDropsIt) {
    ASSERT_EQ(Plate("II"), 0);
    RefreshNumberPlates();
    // A second frame draws nothing: the picture stays what it was even when the slot's text changes.
    std::memcpy(gPlateSlots[0].text, "KKKKKKKK", 8);
    RefreshNumberPlates();
    EXPECT_GT(Compare(Expected({Plain("II", PlateTextColour)}), gBuiltIn.plateColour[0]->texture,
                      gBuiltIn.plateAlpha[0]->texture),
              Texels * Texels / 2);
    // A flag on a plate texture that was never made is dropped without drawing.
    gPlateRedraw[5] = true;
    RefreshNumberPlates();
    EXPECT_FALSE(gPlateRedraw[5]);
}

}  // namespace
