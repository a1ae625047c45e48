// The generated pictures of the trackside: the sky of each conditions row (clouds: a few by day, a cover when
// overcast), the sponsor boards' names, the crowd and the tyre wall, read from the painters' pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <vector>

#include "track_textures.h"
#include "trackside_gen.h"

namespace {

struct Rgb {
    int r, g, b;
};
Rgb At(const std::vector<uint8_t>& rgb, int side, int x, int y) {
    const uint8_t* p = &rgb[(size_t(y) * side + x) * 3];
    return {p[0], p[1], p[2]};
}

// Shares of the dome's disc (inside the horizon circle) that are cloud (grey or white: no colour to speak of)
// and clear blue sky.
void SkyShares(int row, double& cloud, double& blue) {
    const std::vector<uint8_t> rgb = PaintSkyPicture(row);
    const int n = SkyPictureSide;
    ASSERT_EQ(rgb.size(), size_t(n) * n * 3);
    int inside = 0, clouds = 0, clear = 0;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double dx = (x + 0.5) / n * 2 - 1, dy = (y + 0.5) / n * 2 - 1;
            if (dx * dx + dy * dy > 0.8) continue;  // the haze near the horizon is pale whatever the weather
            ++inside;
            const Rgb p = At(rgb, n, x, y);
            clouds += std::abs(p.b - p.r) < 30 && p.r > 90;
            clear += p.b > p.r + 60;
        }
    cloud = double(clouds) / inside;
    blue = double(clear) / inside;
}

TEST(TracksidePictures, TheOvercastSkyIsCoveredInCloudAndTheDaySkyIsMostlyBlueWithSomeClouds) {
    double dayCloud = 0, dayBlue = 0, overcastCloud = 0, overcastBlue = 0;
    SkyShares(0, dayCloud, dayBlue);
    SkyShares(2, overcastCloud, overcastBlue);
    EXPECT_GT(dayCloud, 0.03) << "a few clouds by day";
    EXPECT_GT(dayBlue, 0.5) << "a blue day sky";
    EXPECT_GT(overcastCloud, 0.6) << "the overcast sky is cloud";
    EXPECT_LT(overcastBlue, 0.05);
    // The night sky stays dark, clouds and all.
    const std::vector<uint8_t> night = PaintSkyPicture(3);
    for (size_t i = 0; i < night.size(); ++i) ASSERT_LT(night[i], 80) << i;
}

// Each board shows its sponsor's letters in the letter colour across the middle band, nothing of them in the
// stripe along the foot, and every board is a picture of its own.
TEST(TracksidePictures, SponsorBoardsCarryTheirNamesAboveTheStripe) {
    std::set<std::vector<uint8_t>> boards;
    std::set<std::string> names;
    for (int n = 0; n < SponsorCount; ++n) {
        SCOPED_TRACE(SponsorName(n));
        const std::vector<uint8_t> rgb = PaintSponsorBoard(n);
        const int side = BoardTextureSide;
        ASSERT_EQ(rgb.size(), size_t(side) * side * 3);
        // The ground colour is the top left pixel's, the letters' the one most unlike it.
        const Rgb ground = At(rgb, side, 0, 0);
        auto far = [&](Rgb p) { return std::abs(p.r - ground.r) + std::abs(p.g - ground.g) + std::abs(p.b - ground.b) > 150; };
        int letters = 0, stripeLetters = 0, columnsWithLetters = 0;
        for (int x = 0; x < side; ++x) {
            bool any = false;
            for (int y = 0; y < side * 3 / 4; ++y) {
                const bool hit = far(At(rgb, side, x, y));
                letters += hit;
                any = any || hit;
            }
            columnsWithLetters += any;
        }
        // Rows of the stripe whose colour differs from the letters' band: no letter reaches there.
        for (int y = side * 7 / 8 + 1; y < side; ++y)
            for (int x = 0; x < side; ++x) stripeLetters += At(rgb, side, x, y).r != At(rgb, side, 0, y).r &&
                                                            std::abs(At(rgb, side, x, y).r - At(rgb, side, 0, y).r) > 20;
        const size_t length = std::strlen(SponsorName(n));
        EXPECT_GT(letters, int(length) * 500) << "letters of a readable size";
        EXPECT_GT(columnsWithLetters, side / 2) << "the name spans the board";
        EXPECT_EQ(stripeLetters, 0);
        boards.insert(rgb);
        names.insert(SponsorName(n));
    }
    EXPECT_EQ(boards.size(), size_t(SponsorCount));
    EXPECT_EQ(names.size(), size_t(SponsorCount));
}

// The tyre wall: mostly dark rubber with darker gaps between the tyres, and painted red and white bands.
TEST(TracksidePictures, TheTyreWallShowsDarkTyresWithRedAndWhiteBands) {
    const std::vector<uint8_t> rgb = PaintTrackTexture(TrackSurface::TyreWall);
    const int side = TrackTextureSide;
    ASSERT_EQ(rgb.size(), size_t(side) * side * 3);
    int dark = 0, red = 0, white = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const Rgb p = At(rgb, side, x, y);
            dark += p.r < 80 && p.g < 80 && p.b < 80;
            red += p.r > 150 && p.g < 80;
            white += p.r > 180 && p.g > 180 && p.b > 180;
        }
    const int all = side * side;
    EXPECT_GT(dark, all / 2);
    EXPECT_GT(red, all / 40);
    EXPECT_GT(white, all / 40);
    const auto& table = TrackTextureTable();
    bool listed = false;
    for (const TrackTextureInfo& t : table)
        if (t.surface == TrackSurface::TyreWall) listed = t.surfaceKind == 9;  // a wall to the wheels
    EXPECT_TRUE(listed);
}

// The crowd: people in shirts of many colours, not one flat colour.
TEST(TracksidePictures, TheCrowdWearsManyColours) {
    const std::vector<uint8_t> rgb = PaintCrowd();
    const int side = CrowdTextureSide;
    ASSERT_EQ(rgb.size(), size_t(side) * side * 3);
    std::set<int> shirts;
    for (int x = 0; x < side; ++x) {
        const Rgb p = At(rgb, side, x, side * 3 / 4);
        shirts.insert((p.r / 64) * 16 + (p.g / 64) * 4 + p.b / 64);
    }
    EXPECT_GE(shirts.size(), 5u);
}

}  // namespace
