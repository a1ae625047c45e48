/*
 * Checks how a glyph font file is loaded, measured, laid out on texture pages and drawn there.
 * Apart from the layout test, which calls LayoutFontPages on plain arrays, each test writes a
 * small font built in memory to a temporary directory and reads it back with LoadFontFile. Loading
 * fills the globals gCharImages and gFont, and the checks read those. The globals outlive a test,
 * so the fixture frees the fonts before and after each one. CreateFontPages comes after a
 * successful load and needs a backend in gTextBackend.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/binary_stream.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "mini_font.h"
#include "recording_backend.h"
#include "support/temp_dir.h"

namespace {

// A rasteriser that knows no faces: fonts start without system fonts.
class NoFaces : public GlyphRasteriser {
public:
    bool ListFaces(const char*, std::vector<SystemFace>&) override { return false; }
    int OpenFont(const char*, int, const char*) override { return -1; }
    void CloseFont(int) override {}
    int CharWidth(int, uint32_t) override { return -1; }
    bool RenderChar(int, uint32_t, uint8_t*) override { return false; }
};

class FontFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        FreeFonts();
        gCharCache.rasteriser = &noFaces;
    }
    void TearDown() override {
        gTextBackend = nullptr;  // a test's backend may be gone already
        // Must follow the clearing of gTextBackend: a RecordingBackend local to a test body is
        // destroyed before TearDown runs, and freeing must not reach it.
        FreeFonts();
    }
    int WriteAndLoad(const MiniFont& font) {
        const std::string path = dir.File("qzt.abc");
        EXPECT_TRUE(font.Write(path));
        return LoadFontFile(path.c_str());
    }
    NoFaces noFaces;
    TempDir dir;
};

TEST_F(FontFileTest, OnlyVersion251Loads) {
    MiniFont font;
    const std::string path = dir.File("qzt.abc");
    ASSERT_TRUE(font.Write(path));
    EXPECT_EQ(LoadFontFile(path.c_str()), 1);
    for (int version : {250, 252}) {
        std::vector<uint8_t> bytes;
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        bytes.resize(1 << 20);
        bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
        // The version is two bytes, high byte first, after the six letters of the file's tag: 250
        // is stored as 0, 250. Changing only these bytes leaves the rest of the font valid.
        bytes[6] = uint8_t(version >> 8);
        bytes[7] = uint8_t(version);
        const std::string other = dir.Write("v.abc", std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(LoadFontFile(other.c_str()), 0) << version;
    }
    EXPECT_EQ(LoadFontFile(dir.File("missing.abc").c_str()), 0);
}

TEST_F(FontFileTest, MeasuringFollowsPointsDotsAndTheSubstitute) {
    MiniFont font;
    font.imageCount = 400;  // images 400 and up stay empty
    CharacterImage dotted = MiniFont::Box(2.0f);
    dotted.dots = {GlyphDot{1, 0, 30, 10}};  // centre x 2, radius byte 30: right edge 5
    font.images[200] = dotted;
    font.images[201] = MiniFont::Box(3.5f);
    font.images[202] = MiniFont::Box(40.0f);
    ASSERT_EQ(WriteAndLoad(font), 1);
    // The dot reaches further right than the box, 2 + 3 = 5 against 2, so the dot sets the
    // advance.
    EXPECT_FLOAT_EQ(gCharImages[200].advance, 5.0f);
    EXPECT_FLOAT_EQ(gCharImages[450].advance, gCharImages[ImageSubstitute].advance);  // empty above 95
    EXPECT_FLOAT_EQ(gCharImages[10].advance, 1.0f);                                   // empty up to 95
    // Console widths are whole cells: a width of 3.5 takes 4, and one of 40 is held at 9.
    struct Case {
        int image;
        int consoleWidth;
    } cases[] = {{300, 8}, {201, 4}, {202, 9}, {ImageCursor, 1}};
    for (const Case& c : cases) EXPECT_EQ(gCharImages[c.image].consoleWidth, c.consoleWidth) << c.image;
    // An empty image borrows only the substitute's measure; it gets no points of its own.
    EXPECT_TRUE(gCharImages[450].points.empty());
}

TEST_F(FontFileTest, StrokeWithBothFlagsJoinsFirstOfAToSecondOfB) {
    MiniFont font;
    CharacterImage s;
    s.points = {{1, 1}, {2, 1}, {5, 7}, {6, 7}};
    s.edges = {GlyphEdge{0, 1, {}, 0}, GlyphEdge{2, 3, {}, 0}};
    GlyphStroke stroke;
    stroke.edgeA = 0;
    stroke.edgeB = 1;
    stroke.flagA = stroke.flagB = 1;
    s.strokes = {stroke};
    font.images[250] = s;
    ASSERT_EQ(WriteAndLoad(font), 1);
    const GlyphStroke& g = gCharImages[250].strokes[0];
    // Rebuilds a point on side k for t from 0 to 1: the spine point at t, moved along the cross
    // vector at t by the side's offset q. Spine and cross vector are both interpolated linearly
    // between the two ends.
    auto sidePoint = [&](int k, float t) {
        const float q = g.side[k].Evaluate(t);
        const float cx = g.crossA.x + t * (g.crossB.x - g.crossA.x), cy = g.crossA.y + t * (g.crossB.y - g.crossA.y);
        return Vec2f{g.spineStart.x + t * (g.spineEnd.x - g.spineStart.x) + q * cx,
                     g.spineStart.y + t * (g.spineEnd.y - g.spineStart.y) + q * cy};
    };
    // Side 0 should run from edge A's first point (1, 1) to edge B's second point (6, 7). Side 1
    // ends at B's first point (5, 7), so with both flags set the two sides cross on the way.
    const Vec2f start = sidePoint(0, 0), end = sidePoint(0, 1);
    EXPECT_NEAR(start.x, 1, 1e-5);
    EXPECT_NEAR(start.y, 1, 1e-5);
    EXPECT_NEAR(end.x, 6, 1e-5);
    EXPECT_NEAR(end.y, 7, 1e-5);
    const Vec2f other = sidePoint(1, 1);
    EXPECT_NEAR(other.x, 5, 1e-5);
    EXPECT_NEAR(gCharImages[250].edges[1].angle, 0.0f, 1e-6);
}

TEST_F(FontFileTest, FilesWithIndicesOutOfRangeAreRefused) {
    struct Case {
        const char* what;
        // Spoils one thing in a font that otherwise loads, so a refusal can be put down to that
        // thing alone.
        void (*spoil)(MiniFont&);
    } cases[] = {
        {"triangle point", [](MiniFont& f) { f.images[40].triangles[0].point[2] = 9; }},
        {"dot centre", [](MiniFont& f) { f.images[40].dots = {GlyphDot{7, 0, 1, 1}}; }},
        {"edge point", [](MiniFont& f) { f.images[40].edges = {GlyphEdge{0, 4, {}, 0}}; }},
        {"stroke edge",
         [](MiniFont& f) {
             // The edge itself is valid and is the only one, so index 3 in the stroke is what lies
             // out of range.
             f.images[40].edges = {GlyphEdge{0, 1, {}, 0}};
             GlyphStroke s;
             s.edgeB = 3;
             f.images[40].strokes = {s};
         }},
        {"image index", [](MiniFont& f) { f.tables[0].entries[10].index = MaxCharImages; }},
        {"map index", [](MiniFont& f) { f.tables[4].entries[0x82 - 32] = CodePageEntry{5, 0, EntryLeadMapped}; }},
        {"table count", [](MiniFont& f) { f.tables.resize(MaxCodePageTables + 1); }},
        {"point off the grid", [](MiniFont& f) { f.images[40].points[1].x = 1e9f; }},
        {"point not a number", [](MiniFont& f) { f.images[40].points[1].y = std::nanf(""); }},
    };
    for (const Case& c : cases) {
        MiniFont font;
        c.spoil(font);
        const std::string path = dir.File("bad.abc");
        if (!font.Write(path)) continue;  // the writer refused it already
        EXPECT_EQ(LoadFontFile(path.c_str()), 0) << c.what;
        // Nothing calls FreeFonts between cases, so this shows that the loader itself leaves no
        // tables behind when it gives up partway.
        EXPECT_TRUE(gFont.tables.empty()) << c.what;
    }
    // Counts that promise more than the file holds, written by hand.
    BinaryStream out;
    const std::string path = dir.File("count.abc");
    ASSERT_TRUE(out.Create(nullptr, path.c_str(), "VQCHAR", 251));
    out.WriteInt(MaxCharImages + 1);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(LoadFontFile(path.c_str()), 0);
    ASSERT_TRUE(out.Create(nullptr, path.c_str(), "VQCHAR", 251));
    // An image count of 1 is within the limit, so the loader goes on to the point count and meets
    // the end of the file there.
    out.WriteInt(1);
    out.WriteInt(200);  // points the file does not hold
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(LoadFontFile(path.c_str()), 0);
}

TEST_F(FontFileTest, NinthRowStartsTheNextPage) {
    // Images 7 units wide: 11 cells of 88 pixels per row, so image 88 would open row 9.
    float advances[200];
    bool hasPoints[200];
    for (int i = 0; i < 200; ++i) {
        advances[i] = 7.0f;
        hasPoints[i] = true;
    }
    std::vector<FontPagePlace> places(200);
    // A page holds 8 rows of 11 cells, 88 images, so 200 images split into 88, 88 and 24.
    EXPECT_EQ(LayoutFontPages(advances, hasPoints, 200, places.data()), 3);
    EXPECT_EQ(places[0].left, 8);
    EXPECT_EQ(places[0].top, 4);
    EXPECT_EQ(places[11].top, 132);
    EXPECT_EQ(places[87].page, 0);
    // Rows are 128 pixels apart from a top of 4. Image 87 is in row 87 / 11 = 7, counted from 0,
    // so its top is 4 + 7 * 128 = 900.
    EXPECT_EQ(places[87].top, 900);
    EXPECT_EQ(places[88].page, 1);
    EXPECT_EQ(places[88].top, 4);
}

TEST_F(FontFileTest, FontPagesRasteriseEveryImageInItsRectangle) {
    MiniFont font;
    ASSERT_EQ(WriteAndLoad(font), 1);
    RecordingBackend backend;
    gTextBackend = &backend;
    ASSERT_EQ(CreateFontPages(), 1);
    ASSERT_EQ(backend.textures.size(), 1u);
    EXPECT_EQ(backend.textures[0].name, "FONT0AONLY");
    const auto& pixels = backend.textures[0].pixels;
    for (int image : {int('A'), int('z'), ImageSolidBlock}) {
        const CharacterImage& c = gCharImages[image];
        // The middle of the image's rectangle is covered; the margin left of it is not.
        const int x = int((c.leftU + c.rightU) / 2 * 1024), y = int((c.topV + c.bottomV) / 2 * 1024);
        // Coverage is the top byte of each 32-bit pixel. Texture coordinates run from 0 to 1 over
        // a page 1024 pixels wide and high, so multiplying by 1024 gives the pixel.
        EXPECT_EQ(pixels[size_t(y * 1024 + x)] >> 24, 255u) << image;
        EXPECT_EQ(pixels[size_t(y * 1024 + int(c.leftU * 1024) + 1)] >> 24, 0u) << image;
    }
    // Empty images above 95 share the substitute's rectangle.
    EXPECT_FLOAT_EQ(gCharImages[500].leftU, gCharImages[ImageSubstitute].leftU);
    backend.failTextures = true;
    // A page whose texture cannot be created still counts in the result; only its material shows
    // the failure.
    EXPECT_EQ(CreateFontPages(), 1);
    EXPECT_EQ(gFont.pageMaterial[0], NoTextMaterial);
}

}  // namespace
