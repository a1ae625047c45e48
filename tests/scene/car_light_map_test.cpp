// A car's place in the track's light map: where it stands on its path becomes an image row and column, and the
// texture coordinates of its body find that row in the segment and texture the map was cut into, whatever the
// row (wrapping past the image's end too), with the car's own axes turned into the path's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/engine_fixture.h"
#include "graphics/light_map.h"
#include "scene/car_lighting.h"
#include "vehicle/car.h"
#include "world/track_path.h"

namespace {

constexpr int Width = 256, Height = 1000, Tile = 512, Overlap = 32;

class CarLightMap : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice(64, 64);
        std::vector<uint8_t> pixels(size_t(Width) * Height * 4, 200);
        ASSERT_TRUE(map_.Create(true, Width, Height, pixels.data(), Tile, Overlap));
        map_.trackMap = true;
        // Two segments to a texture, three segments: two textures.
        ASSERT_EQ(map_.textureCount, 2);
    }
    void TearDown() override {
        map_.Free();
        NullEngine::TearDown();
    }
    LightMap map_;
};

// The image row a texture coordinate v of segment k reads: the segment's rows start at k x step and wrap.
double ImageRow(const LightMap& map, int k, double v) {
    return std::fmod(k * map.step + v * map.tileSize, double(map.imageHeight));
}

TEST_F(CarLightMap, TheCarsRowIsFoundInItsSegmentAndTexture) {
    CarShaderObject r;
    r.lightMapRecord = &map_;
    r.pathDirection[0] = 0, r.pathDirection[1] = 1;  // the path runs along y: its right is +x
    r.gridScale[0] = 1.0f;                            // a column a metre across
    r.gridScale[1] = 2.0f;                            // two rows a metre along
    r.mapColumn = 100;
    struct Case {
        float row;
        int segment;  // 0..2
    } cases[] = {{100, 0}, {500, 1}, {990, 2}, {5, 2}, {495, 0}, {497, 1}};
    for (const Case& c : cases) {
        r.mapRow = c.row;
        float m[4][4], low[4], high[4];
        Texture* texture = nullptr;
        ASSERT_TRUE(LightMapTextureMatrix(r, m, low, high, texture)) << c.row;
        EXPECT_EQ(texture, map_.textures[size_t(c.segment / 2)]) << c.row;
        const double first = (c.segment % 2) * Width;
        // The car's origin: its column and row.
        EXPECT_NEAR(m[3][0] * Tile, first + 100, 1e-3) << c.row;
        EXPECT_NEAR(ImageRow(map_, c.segment, m[3][1]), c.row, 1e-3) << c.row;
        // A metre to the right is a column on, a metre ahead two rows on.
        EXPECT_NEAR(m[0][0] * Tile, 1.0, 1e-5);
        EXPECT_NEAR(m[1][1] * Tile, 2.0, 1e-5);
        EXPECT_NEAR(m[0][1], 0.0, 1e-6);
        EXPECT_NEAR(m[1][0], 0.0, 1e-6);
        // u stays within the segment's columns by half a texel; v within the texture.
        EXPECT_NEAR(low[0] * Tile, first + 0.5, 1e-3);
        EXPECT_NEAR(high[0] * Tile, first + Width - 0.5, 1e-3);
        EXPECT_EQ(low[1], 0.0f);
        EXPECT_EQ(high[1], 1.0f);
        // The row lies at least half the overlap inside its segment.
        EXPECT_GE(m[3][1] * Tile, Overlap / 2 - 1e-3) << c.row;
        EXPECT_LE(m[3][1] * Tile, Tile - Overlap / 2 + 1e-3) << c.row;
    }
    // A car turned a quarter to the left: its forward axis runs along -x, the path's left.
    r.mapRow = 100;
    const float turned[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.orientation[i][j] = turned[i][j];
    float m[4][4], low[4], high[4];
    Texture* texture = nullptr;
    ASSERT_TRUE(LightMapTextureMatrix(r, m, low, high, texture));
    EXPECT_NEAR(m[1][0] * Tile, -1.0, 1e-5) << "its forward axis points across to the left";
    EXPECT_NEAR(m[0][1] * Tile, 2.0, 1e-5) << "its right axis points along the path";
    // Without a track map there is nothing to place.
    r.lightMapRecord = nullptr;
    EXPECT_FALSE(LightMapTextureMatrix(r, m, low, high, texture));
}

TEST_F(CarLightMap, ACarOnThePathIsPlacedByItsNodeAndItsSideOfTheRoad) {
    // Twenty nodes 5 m apart along y, the drivable width from 4 m left to 8 m right.
    TrackPath path;
    for (int i = 0; i < 20; ++i) {
        PathNode n;
        n.position = {0, i * 5 * 65536, 0};
        n.outerLeft = -4;
        n.outerRight = 8;
        path.nodes.push_back(n);
    }
    path.flags = 1;
    Car car;
    car.follower.path = &path;
    car.follower.node = 3;
    car.position = {5 * 65536, int32_t(16.25 * 65536), 0};  // a quarter of the way to node 4, 5 m right
    CarShaderObject r;
    ASSERT_TRUE(PlaceCarInLightMap(r, car, map_, &path));
    const double rowsPerNode = double(Height) / 20;
    EXPECT_NEAR(r.mapRow, 3.25 * rowsPerNode + 0.5, 1e-3);
    EXPECT_NEAR(r.mapColumn, (5.0 + 4) / 12 * Width, 1e-3) << "9 m of the 12 m width from its left edge";
    EXPECT_NEAR(r.gridScale[0], Width / 12.0, 1e-4);
    EXPECT_NEAR(r.gridScale[1], rowsPerNode / 5, 1e-4);
    EXPECT_EQ(r.lightMapRecord, &map_);
    // A car on another path, or a map that is not a track's, is not placed.
    TrackPath other;
    EXPECT_FALSE(PlaceCarInLightMap(r, car, map_, &other));
    EXPECT_EQ(r.lightMapRecord, nullptr);
    map_.trackMap = false;
    EXPECT_FALSE(PlaceCarInLightMap(r, car, map_, &path));
}

}  // namespace
