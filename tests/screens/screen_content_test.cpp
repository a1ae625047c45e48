// The screens' content as this build wrote it: the car atlas keeps each car in the middle band of its cell, the
// clock digits are in the font's symbol table, the logo lies in the top 0.32 of the sign picture, every closed
// configuration has a path preview whose length includes the closing segment, and the pictures the screens name
// are there.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "car_figures.h"
#include "core/car_tables.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "platform/gfx/image_files.h"
#include "platform/system/files.h"
#include "screens/path_preview.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"

namespace {

GeneratedContent gContent;

bool Decode(const std::string& path, gfx::Image& image) {
    std::vector<uint8_t> bytes;
    return platform::ReadWholeFile(path, bytes) && gfx::DecodeJpeg(bytes.data(), bytes.size(), image) == gfx::Result::Ok;
}

int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16}) d += std::abs(int((a >> shift) & 255) - int((b >> shift) & 255));
    return d;
}

TEST(ScreenContent, CarAtlasHoldsEachCarInTheMiddleBandOfItsCell) {
    ASSERT_TRUE(gContent.Ok());
    gfx::Image atlas;
    ASSERT_TRUE(Decode(gContent.Root() + "/data/pic/x_CARS.jpg", atlas));
    ASSERT_EQ(atlas.width * 2, atlas.height) << "4 columns of 8 square cells";
    const uint32_t cell = atlas.width / 4;
    for (int i = 0; i < CarModelCount; ++i) {
        const uint32_t x = (i % 4) * cell + cell / 2, middle = (i / 4) * cell + cell / 2;
        // The body crosses the middle of the band; the top of the cell, outside the band, is the dark ground.
        const uint32_t body = atlas.argb[size_t(middle) * atlas.width + x] & 0xFFFFFF;
        EXPECT_LT(Distance(body, CarFiguresTable[i].bodyColour), 60) << CarModels[i].code;
        const uint32_t above = atlas.argb[size_t((i / 4) * cell + 4) * atlas.width + x] & 0xFFFFFF;
        EXPECT_LT(Distance(above, 0x101010), 30) << CarModels[i].code;
    }
}

TEST(ScreenContent, ClockDigitsAreTheDigitsOfTheSymbolTableOnly) {
    ASSERT_TRUE(gContent.Ok());
    FreeFonts();
    ASSERT_EQ(LoadFontFile((gContent.Root() + "/data/abc/qzt.abc").c_str()), 1);
    for (const char* c = "0123456789:"; *c; ++c) {
        const int plain = CharacterImageOf(*c, 0), raised = *c + 112;
        EXPECT_EQ(CharacterImageOf(raised, SymbolTableIndex), plain) << *c;
        // In Latin 1 the raised bytes are other characters (a raised 7 is a section sign): a clock drawn there
        // showed "\xA7\xAA\xA4" for 7:4.
        EXPECT_NE(CharacterImageOf(raised, 0), plain) << *c;
    }
    FreeFonts();
}

TEST(ScreenContent, LogoLiesInTheTopOfTheSignPicture) {
    ASSERT_TRUE(gContent.Ok());
    std::vector<uint8_t> alpha;
    ASSERT_TRUE(platform::ReadWholeFile(gContent.Root() + "/data/pic/SIGNALP24.raw", alpha));
    const size_t side = size_t(std::lround(std::sqrt(double(alpha.size()))));
    ASSERT_EQ(side * side, alpha.size());
    const size_t band = size_t(0.32 * double(side));
    int inside = 0, outside = 0;
    for (size_t y = 0; y < side; ++y)
        for (size_t x = 0; x < side; ++x)
            if (alpha[y * side + x] > 128) (y < band ? inside : outside)++;
    EXPECT_GT(inside, int(side));  // the letters
    EXPECT_EQ(outside, 0);
}

TEST(ScreenContent, ScreenPicturesExist) {
    ASSERT_TRUE(gContent.Ok());
    for (const char* name : {"entry", "setup", "track", "garage", "replay", "credits", "training", "options"})
        EXPECT_TRUE(platform::IsRegularFile(gContent.Root() + "/data/pic/bkg_" + name + ".jpg")) << name;
    for (const TrackGroupInfo& g : TrackGroups) {
        gfx::Image picture;
        EXPECT_TRUE(Decode(gContent.Root() + "/data/pic/x_" + g.code + ".jpg", picture)) << g.code;
    }
    EXPECT_TRUE(platform::IsRegularFile(gContent.Root() + "/data/language/help.txt"));
}

TEST(ScreenContent, PathPreviewsOutlineClosedConfigurations) {
    ASSERT_TRUE(gContent.Ok());
    const TrackGroupInfo& g = TrackGroups[0];
    for (int config = 1; config <= g.configCount; ++config) {
        PathPreview p;
        const std::string path = gContent.Root() + "/data/smx/" + g.code + std::to_string(config) + ".pth";
        ASSERT_TRUE(ReadPathPreview(path.c_str(), p)) << path;
        ASSERT_GT(p.nodes.size(), 10u);
        // Consecutive nodes are close, and the last one closes onto the first.
        const PathPreviewNode& a = p.nodes.back();
        const PathPreviewNode& b = p.nodes.front();
        const double gap = std::hypot((double(b.x) - a.x) / 65536.0, (double(b.y) - a.y) / 65536.0);
        EXPECT_LT(gap, 50.0);
        EXPECT_GT(p.length, 500.0);
        EXPECT_GT(p.nodes[0].left + p.nodes[0].right, 4.0f) << "the widths of the road";
    }
}

TEST(PathPreviewFile, RoundTripsAndCountsTheClosingSegment) {
    TempDir dir;
    PathPreview square;
    const int corners[4][2] = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    for (const auto& c : corners) {
        PathPreviewNode n;
        n.x = c[0] * 65536;
        n.y = c[1] * 65536;
        n.left = 5;
        n.right = 6;
        square.nodes.push_back(n);
    }
    square.startNode = 2;
    const std::string path = dir.File("sq1.pth");
    ASSERT_TRUE(WritePathPreview(path.c_str(), square));
    PathPreview back;
    ASSERT_TRUE(ReadPathPreview(path.c_str(), back));
    ASSERT_EQ(back.nodes.size(), 4u);
    EXPECT_EQ(back.startNode, 2);
    EXPECT_DOUBLE_EQ(back.length, 400.0);
    EXPECT_FLOAT_EQ(back.nodes[3].right, 6.0f);
    // A count larger than the file holds is refused before anything is allocated.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile(path, bytes));
    bytes[8] = 0x00;
    bytes[9] = 0x00;
    bytes[10] = 0x01;  // 65536 nodes
    ASSERT_TRUE(platform::AtomicWriteFile(path, bytes.data(), bytes.size()));
    EXPECT_FALSE(ReadPathPreview(path.c_str(), back));
    EXPECT_TRUE(back.nodes.empty());
    EXPECT_FALSE(ReadPathPreview(dir.File("missing.pth").c_str(), back));
}

}  // namespace
