/*
 * Checks how strings become textured quads, from escape codes and code pages to wrapping, the
 * cursor, double-byte characters and text in 3D. The fixture writes a small font to a temporary
 * file, loads it and creates its pages on a recording backend, with a fake rasteriser in place of
 * system fonts. Drawing appends quads to the current text buffer, which many tests read directly;
 * marking the split and then drawing the first and the remaining quads turns them into backend
 * batches. Buffers, settings and fonts are global, so cases that draw repeatedly set the quad
 * count back to 0 in between.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "core/translations.h"
#include "fake_rasteriser.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "mini_font.h"
#include "recording_backend.h"
#include "support/temp_dir.h"

namespace {

// Colours carry alpha in the top byte. Grey is used as the text's own colour because none of the
// colour escapes tested here produces it.
constexpr uint32_t kGrey = 0xFF808080u;
// The colour that the escape ^1 gives at full alpha.
constexpr uint32_t kRed = 0xFFFF0000u;

// Owns the fakes and rebuilds the global text state around each test. Tests may point to other
// backends, but they must leave the fonts in a state that can be freed.
class TextDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts from no fonts, whatever an earlier test loaded.
        FreeFonts();
        // The rasteriser has to be in place before the font is set up, since start-up already
        // renders four capital E's through it.
        gCharCache.rasteriser = &fake;
        const std::string path = dir.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        // The backend comes before the pages, because creating them uploads their textures through
        // it.
        gTextBackend = &backend;
        ASSERT_EQ(CreateFontPages(), 1);
        // Tests count batches from zero, so nothing from the set-up may remain.
        backend.batches.clear();
        ResetTranslations();
    }
    void TearDown() override {
        gTextBackend = nullptr;  // a test's backend may be gone already
        FreeFonts();
    }
    const TextQuad& Quad(int i) { return CurrentTextBuffer().quads[size_t(i)]; }
    // Width of a character drawn at size 0.1: the advance in sevenths of the size plus a gap of a
    // tenth. An advance of 3, as for 'a', gives (3 / 7 + 0.1) * 0.1 = 0.0529.
    float Advance(int image) { return (gCharImages[image].advance / 7.0f + 0.1f) * 0.1f; }

    FakeRasteriser fake;
    RecordingBackend backend;
    TempDir dir;
};

TEST_F(TextDrawTest, EscapesDecode) {
    struct Case {
        int c;
        // 0 means that the escape draws nothing and just changes the code page; a letter without a
        // meaning of its own, such as z, is drawn as itself.
        int drawn;
        int codepage;  // reported through the out argument, -1 when none
    } cases[] = {{'q', '?', -1}, {'a', '*', -1}, {'c', ':', -1}, {'d', '\\', -1}, {'v', '|', -1},
                 {'s', '/', -1}, {'z', 'z', -1}, {'^', '^', -1}, {'L', 0, 0},     {'J', 0, 4},
                 {'K', 0, 9},    {'E', 0, 1}};
    for (const Case& c : cases) {
        int codepage = -1;
        EXPECT_EQ(DecodeTextEscape(c.c, &codepage), c.drawn) << char(c.c);
        EXPECT_EQ(codepage, c.codepage) << char(c.c);
    }
    SelectCodepage(0);
    // Without the out argument the escape selects the code page at once.
    DecodeTextEscape('G');
    EXPECT_EQ(CurrentCodepage(), 6);
    // An index beyond the ten code pages falls back to page 0. The current page was 6, so the 0
    // below is not a leftover.
    SelectCodepage(42);
    EXPECT_EQ(CurrentCodepage(), 0);
}

TEST_F(TextDrawTest, ColourEscapesAndShadowPass) {
    DrawString("^1Red^8 back", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 0);
    // Three letters, a blank and four letters; the escapes take no quads.
    ASSERT_EQ(GetTextQuadCount(), 8);
    for (int i = 0; i < 8; ++i) {
        // ^8 returns to the colour passed to the call, which is why the quads from index 3 on are
        // grey.
        EXPECT_EQ(Quad(i).topColour, i < 3 ? kRed : kGrey) << i;
        EXPECT_EQ(Quad(i).bottomColour, Quad(i).topColour) << i;
    }
    CurrentTextBuffer().count = 0;
    // The shadow pass still skips the escapes but ignores their colours, so that a shadow keeps
    // one colour throughout.
    DrawString("^1Red^8 back", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorShadow, 0);
    for (int i = 0; i < GetTextQuadCount(); ++i) EXPECT_EQ(Quad(i).topColour, kGrey) << i;
}

TEST_F(TextDrawTest, CodepageAndCharacterEscapesPickImages) {
    struct Case {
        const char* text;
        // Code page 1 draws x with image 300, which makes a page change visible. Both ^8 and ^: go
        // back to the page the text started in, a caret at the very end is drawn as a caret, and
        // the byte 0xE9 takes two quads, the letter and its accent.
        std::vector<int> images;
    } cases[] = {
        {"^Ex", {300}},         {"x^Ex^8x", {'x', 300, 'x'}}, {"^q^z", {'?', 'z'}}, {"a^", {'a', '^'}},
        {"^Ex^:x", {300, 'x'}}, {"\xE9", {'e', 20}},
    };
    for (const Case& c : cases) {
        CurrentTextBuffer().count = 0;
        DrawString(c.text, 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 0);
        ASSERT_EQ(GetTextQuadCount(), int(c.images.size())) << c.text;
        for (size_t i = 0; i < c.images.size(); ++i) EXPECT_EQ(Quad(int(i)).imageOrSlot, c.images[i]) << c.text;
    }
    // A capital's accent sits at the line top, a small letter's at the character box top.
    CurrentTextBuffer().count = 0;
    DrawString("\xE9\xC9", 0, 0, 0.1f, 0.23f, 0, kGrey, kGrey, CursorNone, 0);
    // The character box starts 3/23 of the line height below the line top: 0.23 * 3 / 23 = 0.03.
    // The capital's accent needs the space above the box.
    EXPECT_FLOAT_EQ(Quad(1).y0, 0.03f);
    EXPECT_FLOAT_EQ(Quad(3).y0, 0.0f);
}

TEST_F(TextDrawTest, MeasuringEqualsDrawing) {
    // The texts cover what could make the two paths differ: escapes that change colour or page, a
    // caret at the end, accents that must add no width, double-byte pairs, and texts that draw
    // nothing.
    const char* texts[] = {"Korvane", "^1A^2B^Ex^8y", "a^qb^", "\xE9t\xE9", "^J\x81\x40\x81\x41z", "", "^:^9^8"};
    for (const char* text : texts) {
        for (int codepage : {0, 4}) {
            CurrentTextBuffer().count = 0;
            const float width = GetStringWidth(text, 0.1f, codepage);
            const float end = DrawString(text, 0.25f, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, codepage);
            // Drawing returns the x where the text ends, so taking off the start gives the width.
            // Callers that align text or place a cursor by measured width depend on the two
            // agreeing.
            EXPECT_NEAR(end - 0.25f, width, 1e-6) << text << " in " << codepage;
        }
    }
    EXPECT_NEAR(GetStringWidth("AB", 0.1f, 0), Advance('A') + Advance('B'), 1e-6);
    gText.widthFactor = 0.5f;
    // The width factor scales the whole advance, including the gap.
    EXPECT_NEAR(GetStringWidth("AB", 0.1f, 0), (Advance('A') + Advance('B')) / 2, 1e-6);
}

TEST_F(TextDrawTest, LeadByteAtTheEndStopsAtTheTerminator) {
    // The text sits at the very end of its own allocation, so reading past the terminator is caught.
    for (const std::string& s : {std::string("ab\x81"), std::string("\x81"), std::string("a^J\x81")}) {
        std::vector<char> text(s.begin(), s.end());
        text.push_back(0);
        CurrentTextBuffer().count = 0;
        const float width = GetStringWidth(text.data(), 0.1f, 4);
        const float end = DrawString(text.data(), 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 4);
        EXPECT_NEAR(end, width, 1e-6) << s;
        ASSERT_GE(GetTextQuadCount(), 1);
        // A lead byte with no trail byte is drawn as the substitute image and ends the text, and
        // measuring counts it the same way.
        EXPECT_EQ(Quad(GetTextQuadCount() - 1).imageOrSlot, ImageSubstitute) << s;
    }
}

TEST_F(TextDrawTest, CursorPlacementAndBlink) {
    // 1500 is 500 ms into its second, still in the visible half; 2501 further down is 501 ms in,
    // so the cursor is left out there.
    gText.clockMs = 1500;
    const float end = DrawString("ab", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, 2, 0);
    ASSERT_EQ(GetTextQuadCount(), 3);
    EXPECT_EQ(Quad(2).imageOrSlot, ImageCursor);
    // A cursor index equal to the text length puts the cursor after the last character. It adds
    // nothing to the returned end, so the text does not shift as it blinks.
    EXPECT_FLOAT_EQ(Quad(2).x0, end);
    EXPECT_FLOAT_EQ(Quad(2).y1 - Quad(2).y0, 0.2f);  // the full line height
    CurrentTextBuffer().count = 0;
    DrawString("ab", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, 1, 0);
    // With index 1 the cursor quad comes between the two letters and stands at the right end of
    // the first.
    EXPECT_EQ(Quad(1).imageOrSlot, ImageCursor);
    EXPECT_FLOAT_EQ(Quad(1).x0, Advance('a'));
    CurrentTextBuffer().count = 0;
    gText.clockMs = 2501;
    DrawString("ab", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, 2, 0);
    EXPECT_EQ(GetTextQuadCount(), 2);
}

TEST_F(TextDrawTest, FullBufferDropsQuadsButImagesStillAdvance) {
    std::string text(8200, 'a');
    // The buffer holds 8192 quads, so the last 8 letters are dropped. The returned end still
    // counts all 8200, which keeps the layout the same whether or not the buffer was full.
    const float end = DrawString(text.c_str(), 0, 0, 0.001f, 0.2f, 0, kGrey, kGrey, CursorNone, 0);
    EXPECT_EQ(GetTextQuadCount(), 8192);
    EXPECT_NEAR(end, 8200 * (gCharImages['a'].advance / 7.0f + 0.1f) * 0.001f, 1e-3);
}

TEST_F(TextDrawTest, WrappingBreaksAtWordsOrInsideLongOnes) {
    gText.maxLines = 3;
    gText.lineStep = 0.3f;
    struct Case {
        const char* text;
        float wrap;
        int secondLineFirst;  // index of the first quad on the second line
        // Blanks take a quad too. In the first text nine letters reach 0.476 and a tenth would
        // pass 0.5, so index 9 wraps. In the second, four letters and a blank end at 0.25, so the
        // b word starts at index 5. In the third, the word starts at 0.0915, below a fifth of the
        // width, which is 0.1; six b's fit after it, so the cut falls at index 8.
        int secondLineImage;
    } cases[] = {
        // At size 0.1 'a' is 0.0529 wide, the blank 0.0386 and 'b' 0.0671.
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0.5f, 9, 'a'},  // no word start: cut here
        {"aaaa bbbbbbbbbbbb", 0.5f, 5, 'b'},  // the word began at 0.25: it moves whole
        {"a bbbbbbbbbbbb", 0.5f, 8, 'b'},     // the word began at 0.09, within a fifth: cut inside it
    };
    for (const Case& c : cases) {
        CurrentTextBuffer().count = 0;
        // The counter runs on from one draw to the next, so without this a later case would start
        // with lines already used up.
        gText.lineCounter = 0;
        gText.wrapWidth = c.wrap;
        DrawString(c.text, 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 0);
        ASSERT_GT(GetTextQuadCount(), c.secondLineFirst) << c.text;
        const TextQuad& q = Quad(c.secondLineFirst);
        EXPECT_FLOAT_EQ(q.x0, 0.0f) << c.text;
        EXPECT_NEAR(q.y0 - Quad(0).y0, 0.3f, 1e-6) << c.text;
        EXPECT_EQ(q.imageOrSlot, c.secondLineImage) << c.text;
        // Everything before the break must have stayed on the first line.
        for (int i = 0; i < c.secondLineFirst; ++i) EXPECT_FLOAT_EQ(Quad(i).y0, Quad(0).y0) << c.text << i;
    }
    // Out of lines: 0.
    CurrentTextBuffer().count = 0;
    gText.lineCounter = 0;
    // With one line allowed there is nowhere for the rest to go, and the 0 tells the caller so
    // instead of an end position.
    gText.maxLines = 1;
    EXPECT_EQ(DrawString("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey,
                         CursorNone, 0),
              0.0f);
}

TEST_F(TextDrawTest, WrappedTextCountsItsLinesAndStopsAtTheMost) {
    // With a wrap width of 0.3, "aaaa " ends at 0.25 and leaves too little room for a b of 0.067,
    // so the next word moves down. "bbbb " ends at 0.307, already past the width, so four words
    // take four lines.
    struct Case {
        const char* text;
        float wrap;
        int maxLines, lines;
    } cases[] = {
        {"ab", 1.0f, 24, 1},
        {"ab\ncd\nef", 1.0f, 24, 3},           // line feeds
        {"aaaa bbbb aaaa bbbb", 0.3f, 24, 4},  // each word overflows the width alone
        {"aaaa bbbb aaaa bbbb", 0.3f, 2, 2},   // cut at the most lines
    };
    for (const Case& c : cases) {
        CurrentTextBuffer().count = 0;
        // Characters 0.2 high are 0.1 wide, as a text block draws them.
        EXPECT_EQ(DrawWrappedText(c.text, -0.5f, 0.1f, c.wrap, 0.2f, 0.25f, kGrey, c.maxLines, 0), c.lines) << c.text;
        float lowest = -1;
        for (int i = 0; i < GetTextQuadCount(); ++i) lowest = std::max(lowest, Quad(i).y0);
        // Each further line lies one step of 0.25 lower, so four lines put the lowest quad 0.75
        // below the first.
        EXPECT_NEAR(lowest - Quad(0).y0, 0.25f * float(c.lines - 1), 1e-5) << c.text;
        EXPECT_FLOAT_EQ(Quad(0).x0, -0.5f) << c.text;
        EXPECT_EQ(gText.maxLines, 0) << "the wrap settings are cleared after the text";
    }
}

TEST_F(TextDrawTest, ShortStringBecomesRecordedQuads) {
    DrawStringAt("Hi", -0.5f, 0.1f, 0.1f, 0.23f, kRed, CursorNone, 0);
    // The mark divides the quads between the two draw calls that follow. All of them were added
    // before it, so the first call draws them and the second has nothing left to draw.
    MarkTextSplit();
    DrawTextQuadsFirst();
    DrawTextQuadsRest();
    // Both letters lie on the same font page, so they share one batch instead of taking one each.
    ASSERT_EQ(backend.batches.size(), 1u);
    const RecordedBatch& batch = backend.batches[0];
    EXPECT_EQ(batch.material, gFont.pageMaterial[0]);
    ASSERT_EQ(batch.vertices.size(), 8u);
    ASSERT_EQ(batch.quads.size(), 2u);
    const CharacterImage& h = gCharImages['H'];
    // Corner 0 of a quad is the top left and corner 2 the bottom right.
    const RecordedVertex& topLeft = batch.vertices[size_t(batch.quads[0][0])];
    const RecordedVertex& bottomRight = batch.vertices[size_t(batch.quads[0][2])];
    EXPECT_FLOAT_EQ(topLeft.x, -0.5f);
    // The line starts at 0.1 and the character box 0.03 below it; the box ends with the line at
    // 0.1 + 0.23 = 0.33.
    EXPECT_FLOAT_EQ(topLeft.y, 0.13f);
    EXPECT_FLOAT_EQ(topLeft.u, h.leftU);
    EXPECT_FLOAT_EQ(topLeft.v, h.topV);
    EXPECT_FLOAT_EQ(bottomRight.x, -0.5f + Advance('H'));
    EXPECT_FLOAT_EQ(bottomRight.y, 0.33f);
    EXPECT_FLOAT_EQ(bottomRight.u, h.rightU);
    EXPECT_EQ(topLeft.colour, kRed);
    EXPECT_FLOAT_EQ(batch.vertices[size_t(batch.quads[1][0])].x, -0.5f + Advance('H'));
    // Drawing the rest also empties the buffer, so the next frame starts with no quads.
    EXPECT_EQ(GetTextQuadCount(), 0);
}

TEST_F(TextDrawTest, DoubleByteCharactersWaitThenComeFromTheCache) {
    ASSERT_EQ(gFont.tables[4].unavailable, 0);
    // The height of a capital in pixels, measured for this page at start-up; double-byte widths
    // are scaled by it.
    EXPECT_EQ(gFont.tables[4].capHeight, 40);
    const char text[] = "\x81\x40\x81\x40\x81\x41";
    DrawString(text, 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 4);
    ASSERT_EQ(GetTextQuadCount(), 3);
    // Waiting counts quads, not distinct characters, so the repeated character counts twice.
    EXPECT_EQ(CurrentTextBuffer().waiting, 3);
    EXPECT_EQ(Quad(0).page, TextQuadPageWaiting);
    MarkTextSplit();
    DrawTextQuadsFirst();
    EXPECT_EQ(fake.renders - 4, 2);  // one per distinct character; four capital E's at start-up
    ASSERT_EQ(CountCachePages(), 1);
    // Rendering happens before the quads are drawn and rewrites the waiting ones in place, so the
    // text already appears in the frame that first asks for it.
    EXPECT_EQ(Quad(0).page, 4);
    // Equal characters share one cache slot; the third, a different one, has its own.
    EXPECT_EQ(Quad(0).imageOrSlot, Quad(1).imageOrSlot);
    EXPECT_NE(Quad(0).imageOrSlot, Quad(2).imageOrSlot);
    const RecordingBackend::Texture& cache = backend.textures.back();
    EXPECT_EQ(cache.name, "CACHE0AONLY");
    // The texture is 512 pixels wide, so this is column 10 of row 19, and the shift takes out the
    // alpha.
    EXPECT_EQ(cache.pixels[size_t(19 * 512 + 10)] >> 24, 200u);  // row 20 of the glyph, written one row up
    ASSERT_EQ(backend.batches.size(), 1u);
    EXPECT_EQ(backend.batches[0].quads.size(), 3u);
    DrawTextQuadsRest();
    // Next frame the characters are cached: no waiting and no new rendering.
    DrawString(text, 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, CursorNone, 4);
    EXPECT_EQ(CurrentTextBuffer().waiting, 0);
    EXPECT_EQ(Quad(0).page, 4);
    EXPECT_EQ(fake.renders - 4, 2);
}

TEST_F(TextDrawTest, GlyphWidthsFromTheSystemFont) {
    SelectCodepage(4);
    const CodePageEntry& lead = gFont.tables[4].entries[0x81 - 32];
    struct Case {
        int reported;
        int result;
        // A width above what fits, such as 70, is held at 62. Both 300 and -1 count as no usable
        // glyph and are stored as 255, so the answer is remembered. A result of -1 means that the
        // character comes from the cache rather than from a fixed image.
        int stored;
    } cases[] = {{300, ImageNoSystemGlyph, 255}, {70, -1, 62}, {20, -1, 20}, {-1, ImageNoSystemGlyph, 255}};
    for (const Case& c : cases) {
        // A stored width of 0 means not measured yet. Without the reset, the first case's answer
        // would be reused and the new reported width ignored.
        gFont.maps[0].cells[0].pixelWidth = 0;
        fake.widths[0x4E00] = c.reported;
        int width = 0, slot = 0;
        float advance = 0;
        EXPECT_EQ(MeasureDoubleByteChar(lead, 0x40, width, advance, slot), c.result) << c.reported;
        EXPECT_EQ(gFont.maps[0].cells[0].pixelWidth, c.stored) << c.reported;
    }
    int width = 0, slot = 0, breakFlag = 0;
    float advance = 0;
    EXPECT_EQ(MeasureDoubleByteChar(lead, 0x41, width, advance, slot, &breakFlag), -1);
    // Trail byte 0x41 maps to the ideographic full stop, which sets the break flag.
    EXPECT_EQ(breakFlag, 1);
    // The pixel width of 40 is turned into font units, where the capital height of 40 pixels
    // stands for 7.
    EXPECT_FLOAT_EQ(advance, 40 * 7.0f / 40);
    // The map's cells begin at trail byte 0x40, so 0x30 lies before the first one and must not be
    // used as an index.
    EXPECT_EQ(MeasureDoubleByteChar(lead, 0x30, width, advance, slot), ImageSubstitute);
    // In a code page of single bytes the same lead entry is refused, so the current page matters
    // as well as the entry passed in.
    SelectCodepage(0);
    EXPECT_EQ(MeasureDoubleByteChar(lead, 0x40, width, advance, slot), ImageSubstitute);
}

TEST_F(TextDrawTest, ConsoleTextPaintsBitmapPixels) {
    CharacterImage& a = gCharImages['a'];
    std::memset(a.consoleBitmap, 0, sizeof a.consoleBitmap);
    a.consoleBitmap[0] = 0x80;  // row 0, column 0
    // The bitmap has one byte per pixel and consoleWidth bytes per row, so this is row 2, column
    // 1, painted at 10 + 1 and 20 + 2.
    a.consoleBitmap[a.consoleWidth * 2 + 1] = 0xFF;
    struct Pixel {
        int x, y;
        uint8_t r, g, b;
    };
    std::vector<Pixel> pixels;
    auto record = [](void* c, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
        static_cast<std::vector<Pixel>*>(c)->push_back({x, y, r, g, b});
    };
    DrawConsoleText(record, &pixels, "^1a", 10, 20, 255, 255, 255, 0);
    // Bytes of 0 paint nothing, so just the two set pixels are reported.
    ASSERT_EQ(pixels.size(), 2u);
    EXPECT_EQ(pixels[0].x, 10);
    EXPECT_EQ(pixels[0].y, 20);
    EXPECT_EQ(pixels[0].r, 127);  // 255 x 128 / 256
    // The ^1 escape replaces the white passed in, which leaves no green.
    EXPECT_EQ(pixels[0].g, 0);
    EXPECT_EQ(pixels[1].x, 11);
    EXPECT_EQ(pixels[1].y, 22);
}

TEST_F(TextDrawTest, Text3DIsLaidOutInCameraSpaceAndDrawnAtOnce) {
    const uint32_t halfWhite = 0x80FFFFFFu;
    // In camera space y grows upwards, so the 3/23 above the character box is subtracted here,
    // where the flat text adds it. The remaining 20/23 is the box itself.
    const float top = 1.0f - 0.45f * 3 / 23, bottom = top - 0.45f * 20 / 23;
    const float widthA = (gCharImages['A'].advance / 7.0f + 0.1f) * 0.3f;
    struct Case {
        bool mirrored;
        // Mirrored text runs towards smaller x from the same start, while its texture edges keep
        // their order.
        float x0, x1, nextX0;  // first quad's left and right texture edges, second quad's left texture edge
    } cases[] = {{false, 0.5f, 0.5f + widthA, 0.5f + widthA}, {true, 0.5f, 0.5f - widthA, 0.5f - widthA}};
    for (const Case& c : cases) {
        backend.batches3D.clear();
        DrawText3D("^1A^8B", 0.5f, 1.0f, 10.0f, 0.3f, 0.45f, halfWhite, c.mirrored, 0);
        ASSERT_EQ(backend.batches3D.size(), 1u);
        const RecordedBatch3D& batch = backend.batches3D[0];
        EXPECT_TRUE(batch.inCameraSpace);
        EXPECT_FALSE(backend.inCameraSpace);
        EXPECT_EQ(batch.material, gFont.pageMaterial[0]);
        ASSERT_EQ(batch.vertices.size(), 8u);
        ASSERT_EQ(batch.quads.size(), 2u);
        // Vertices come in columns: left top, left bottom, right top, right bottom. The order 0,
        // 2, 3, 1 therefore goes once around the quad.
        EXPECT_EQ(batch.quads[0], (std::array<int, 4>{0, 2, 3, 1}));
        const RecordedVertex3D& a = batch.vertices[0];  // the left texture edge at the top
        EXPECT_FLOAT_EQ(a.x, c.x0);
        EXPECT_FLOAT_EQ(a.y, top);
        EXPECT_FLOAT_EQ(a.z, 10.0f);
        EXPECT_FLOAT_EQ(a.u, gCharImages['A'].leftU);
        EXPECT_FLOAT_EQ(a.v, gCharImages['A'].topV);
        EXPECT_FLOAT_EQ(batch.vertices[1].y, bottom);
        EXPECT_FLOAT_EQ(batch.vertices[2].x, c.x1);
        EXPECT_FLOAT_EQ(batch.vertices[2].u, gCharImages['A'].rightU);
        EXPECT_FLOAT_EQ(batch.vertices[4].x, c.nextX0);
        // Colour escapes keep the alpha of the text's colour.
        EXPECT_EQ(a.colour, 0x80FF0000u);
        EXPECT_EQ(batch.vertices[4].colour, halfWhite);
        // 3D text passes through a buffer of its own, which is empty again after the call, and
        // leaves nothing among the flat quads.
        EXPECT_EQ(gText.buffers[Text3DBuffer].count, 0);
        EXPECT_EQ(GetTextQuadCount(), 0);
    }
    // One end for each of the two draws, so camera space is never left switched on.
    EXPECT_EQ(backend.cameraSpaceEnds, 2);
}

TEST_F(TextDrawTest, Text3DDoubleByteCharactersShowOnceCached) {
    const char text[] = "\x81\x40";
    DrawText3D(text, 0, 0, 5.0f, 0.3f, 0.45f, kGrey, false, 4);
    EXPECT_TRUE(backend.batches3D.empty());
    // 3D text is drawn at once and cannot wait for a character to be rendered. It therefore leaves
    // a placeholder in the ordinary buffer, whose next drawing brings the character into the
    // cache.
    ASSERT_EQ(GetTextQuadCount(), 1);
    EXPECT_EQ(Quad(0).style, TextStylePlaceholder);
    EXPECT_EQ(CurrentTextBuffer().waiting, 1);
    MarkTextSplit();
    DrawTextQuadsFirst();  // renders the character into the cache, but never draws the placeholder
    DrawTextQuadsRest();
    ASSERT_EQ(CountCachePages(), 1);
    EXPECT_TRUE(backend.batches.empty());
    DrawText3D(text, 0, 0, 5.0f, 0.3f, 0.45f, kGrey, false, 4);
    ASSERT_EQ(backend.batches3D.size(), 1u);
    EXPECT_EQ(backend.batches3D[0].material, CachePageMaterial(0));
    ASSERT_EQ(backend.batches3D[0].vertices.size(), 4u);
    EXPECT_FLOAT_EQ(backend.batches3D[0].vertices[0].u, 0.0f);
    // The character takes the first slot of the cache texture, 40 of its 512 pixels wide.
    EXPECT_FLOAT_EQ(backend.batches3D[0].vertices[2].u, 40 / 512.0f);
    EXPECT_EQ(CurrentTextBuffer().waiting, 0);
    MarkTextSplit();
    DrawTextQuadsFirst();
    DrawTextQuadsRest();
    EXPECT_TRUE(backend.batches.empty());
}

}  // namespace

namespace {

TEST_F(TextDrawTest, TheCompositionIsDrawnAtTheCursorInTheKeyboardCodePage) {
    gText.clockMs = 0;  // the cursor is in its visible half-second
    // The composition is read in the keyboard's page, not the text's, so its x becomes image 300
    // although the string is drawn in page 0.
    gText.keyboardCodepage = 1;
    // The caret at the end shows that a composition is taken literally: it is drawn and starts no
    // escape.
    gText.composition = "x^";
    // Counted within the composition, so the cursor stands after its x and not at the cursor
    // position of the text, where the composition is inserted.
    gText.compositionCursor = 1;
    DrawString("ab", 0, 0, 0.1f, 0.2f, 0, kGrey, kGrey, 1, 0);
    gText.composition = nullptr;
    // a, then the composition x (code page 1 draws image 300) and ^, the cursor between them, then b.
    ASSERT_EQ(GetTextQuadCount(), 5);
    EXPECT_EQ(Quad(0).imageOrSlot, 'a');
    EXPECT_EQ(Quad(1).imageOrSlot, 300);
    EXPECT_EQ(Quad(2).imageOrSlot, ImageCursor);
    EXPECT_EQ(Quad(3).imageOrSlot, '^');
    EXPECT_EQ(Quad(4).imageOrSlot, 'b');
    EXPECT_GT(Quad(4).x0, Quad(3).x0);
    EXPECT_EQ(CurrentCodepage(), 0);  // the text's own page again after it
}

}  // namespace
