// The font and texts that korvane-content writes, loaded by the program's own readers.
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdlib>
#include <string>

#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "platform/system/files.h"
#include "recording_backend.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"

namespace {

class GeneratedFontTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        content = new GeneratedContent;
        generated = content->Ok();
        root = content->Root();
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(generated) << "korvane-content did not run";
        FreeFonts();
        ASSERT_EQ(LoadFontFile((root + "/data/abc/qzt.abc").c_str()), 1);
        ResetTextState();
    }
    void TearDown() override {
        gTextBackend = nullptr;  // a test's backend may be gone already
        FreeFonts();
    }
    static GeneratedContent* content;
    static bool generated;
    static std::string root;
};
GeneratedContent* GeneratedFontTest::content = nullptr;
bool GeneratedFontTest::generated = false;
std::string GeneratedFontTest::root;

TEST_F(GeneratedFontTest, EveryPrintableCharacterOfEveryCodepageHasAnImage) {
    ASSERT_EQ(gFont.tables.size(), 11u);
    EXPECT_EQ(gFont.usableTableCount, 10);
    const uint16_t numbers[11] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949, 0};
    for (int t = 0; t < 11; ++t) {
        const CodePageTable& table = gFont.tables[size_t(t)];
        EXPECT_EQ(table.number, numbers[t]);
        for (int b = 32; b < 256; ++b) {
            const CodePageEntry& e = table.Entry(uint8_t(b));
            if (e.flags & EntryLeadMapped) {
                ASSERT_LT(e.index, gFont.maps.size());
                EXPECT_EQ(gFont.maps[e.index].owner, t);
                int mapped = 0;
                for (const CharacterMapCell& cell : gFont.maps[e.index].cells) mapped += cell.unicode != 0;
                EXPECT_GT(mapped, 0) << t << " lead " << b;
                continue;
            }
            if (e.IsLead()) continue;  // a lead byte of an unused range shows the substitute
            ASSERT_LT(e.index, MaxCharImages);
            if (e.index == gFont.tables[0].Entry(' ').index || e.index == gFont.tables[0].Entry(0xA0).index)
                continue;  // blanks have no shape
            const CharacterImage& image = gCharImages[e.index];
            EXPECT_FALSE(image.triangles.empty()) << "table " << t << " byte " << b << " image " << e.index;
        }
    }
    // Double-byte code pages have their lead bytes; single-byte ones none.
    EXPECT_TRUE(gFont.tables[4].Entry(0x81).flags & EntryLeadMapped);
    EXPECT_TRUE(gFont.tables[8].Entry(0xB0).flags & EntryLeadMapped);
    EXPECT_FALSE(gFont.tables[0].Entry(0x81).IsLead());
    // Fixed images: the Latin 1 bytes drawn by number, and an accented letter as base plus overlay.
    for (int b : {139, 149, 155, 185, 186}) EXPECT_EQ(gFont.tables[0].Entry(uint8_t(b)).index, b);
    const CodePageEntry& eAcute = gFont.tables[0].Entry(0xE9);
    EXPECT_EQ(eAcute.index, gFont.tables[0].Entry('e').index);
    EXPECT_NE(eAcute.overlay, 0);
    EXPECT_EQ(eAcute.flags, 0);
    EXPECT_EQ(gFont.tables[0].Entry(0xC9).flags, 1);
    // The symbol table shares the digits in both of its digit runs.
    EXPECT_EQ(gFont.tables[10].Entry(0x90).index, gFont.tables[0].Entry('0').index);
    EXPECT_EQ(gFont.tables[10].Entry(0xA5).index, gFont.tables[0].Entry('5').index);
}

TEST_F(GeneratedFontTest, PagesHoldEveryImageAndShowIt) {
    RecordingBackend backend;
    gTextBackend = &backend;
    const int pages = CreateFontPages();
    EXPECT_GE(pages, 1);
    EXPECT_LE(pages, 4);
    ASSERT_EQ(backend.textures.size(), size_t(pages));
    for (int image = 1; image < MaxCharImages; ++image) {
        const CharacterImage& c = gCharImages[image];
        if (c.triangles.empty()) continue;
        ASSERT_LT(c.fontPage, pages) << image;
        // Some pixel inside the image's rectangle is covered.
        const auto& pixels = backend.textures[size_t(c.fontPage)].pixels;
        bool covered = false;
        for (int y = int(c.topV * 1024); y < int(c.bottomV * 1024) && !covered; ++y)
            for (int x = int(c.leftU * 1024); x < int(c.rightU * 1024) && !covered; ++x)
                covered = (pixels[size_t(y * 1024 + x)] >> 24) != 0;
        EXPECT_TRUE(covered) << image;
    }
}

// The generated font's source face, read directly with FreeType: an independent measure of every advance.
class SourceFace {
public:
    SourceFace() {
        FcConfig* config = FcInitLoadConfigAndFonts();
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans Condensed"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcPattern* match = config ? FcFontMatch(config, pattern, &result) : nullptr;
        FcChar8* file = nullptr;
        if (match && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && FT_Init_FreeType(&lib_) == 0)
            FT_New_Face(lib_, reinterpret_cast<const char*>(file), 0, &face_);
        if (match) FcPatternDestroy(match);
        FcPatternDestroy(pattern);
        if (config) FcConfigDestroy(config);
    }
    ~SourceFace() {
        if (face_) FT_Done_Face(face_);
        if (lib_) FT_Done_FreeType(lib_);
    }
    bool Ok() const { return face_ && std::string(face_->family_name) == "DejaVu Sans" &&
                             std::string(face_->style_name).find("Condensed") != std::string::npos; }
    // Advance in font units; inside tells whether the outline lies within [0, advance].
    double Advance(char c, bool& inside) const {
        inside = false;
        if (FT_Load_Char(face_, FT_ULong(uint8_t(c)), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return 0;
        const FT_Glyph_Metrics& m = face_->glyph->metrics;
        inside = m.horiBearingX >= 0 && m.horiBearingX + m.width <= m.horiAdvance;
        return double(m.horiAdvance);
    }
    double Height() const { return double(face_->ascender - face_->descender); }

private:
    FT_Library lib_ = nullptr;
    FT_Face face_ = nullptr;
};

TEST_F(GeneratedFontTest, TextWidthsAreStable) {
    SourceFace source;
    ASSERT_TRUE(source.Ok()) << "DejaVu Sans Condensed (fonts-dejavu-extra) is not installed";
    const float size = 0.05f;
    // A text's width is, per character, its advance in design units / 7 plus the letter spacing, times the
    // size; design units are the source's font units scaled to 9 per line height, narrowed by one common
    // factor so the images fit the font pages.
    auto sourceSum = [&](const std::string& text) {
        double sum = 0;
        for (char c : text) {
            bool inside = false;
            sum += source.Advance(c, inside);
            EXPECT_TRUE(inside) << "'" << c << "' reaches outside its advance; pick other letters";
        }
        return sum;
    };
    const double spacing = gFont.letterSpacing;
    const double zero = GetStringWidth("0", size, 0);
    const double unitsToWidth = (zero / size - spacing) * 7.0 / sourceSum("0");  // the one common factor
    const double narrowing = unitsToWidth * source.Height() / 9.0;
    EXPECT_GT(narrowing, 0.5);
    EXPECT_LE(narrowing, 1.0 + 1e-6);
    auto expected = [&](const std::string& text) {
        return size * (sourceSum(text) * unitsToWidth / 7.0 + spacing * double(text.size()));
    };
    // Letters whose outline reaches past their advance (K, T, f, r among them) are left out: their width
    // follows the outline, not the advance.
    const char* texts[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "12:34.567", "98:76.543", "ovane", "W",
                           "i", "m", "hequickbownox", "ABCDEFGHILMNOPQRSUVWXZ", "abcdeghiklmnopqstuvwxz"};
    for (const char* text : texts)
        EXPECT_NEAR(GetStringWidth(text, size, 0), expected(text), 1e-4 * expected(text)) << text;
    // The digits of the source share one advance, so numbers do not jitter as they count.
    bool inside = false;
    for (char d = '1'; d <= '9'; ++d) EXPECT_EQ(source.Advance(d, inside), source.Advance('0', inside)) << d;
    // Colour escapes take no room; the same letters measure the same in every Latin code page.
    const float plain = GetStringWidth("Korvane", size, 0);
    EXPECT_FLOAT_EQ(GetStringWidth("^1Kor^7vane^8", size, 0), plain);
    for (int codepage : {1, 2, 3, 5, 6}) EXPECT_FLOAT_EQ(GetStringWidth("Korvane", size, codepage), plain);
    // Widths scale with the size.
    EXPECT_NEAR(GetStringWidth("Korvane", 2 * size, 0), 2 * plain, 1e-6);
}

TEST_F(GeneratedFontTest, EnglishTextsWereWritten) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(root + "/data/language/English.txt", bytes));
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.rfind("English.txt - Generated by Korvane", 0), 0u);
    EXPECT_NE(text.find("\n3a_racefull Race is full\n"), std::string::npos);
}

}  // namespace
