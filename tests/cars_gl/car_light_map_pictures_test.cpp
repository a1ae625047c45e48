// A car drawn through its meshes by the GL backend on the software rasteriser over a track whose lighting record
// puts the second half of the lap in shade: the track's light map, cut from that record, darkens the car standing
// in the shaded half and leaves the car in the lit half as it is; with the flat default map in its place the two
// look alike. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "gl_car_fixture.h"
#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "scene/car_drawing.h"
#include "scene/car_lighting.h"
#include "scene/car_model.h"
#include "support/drawn_car.h"
#include "support/gl_engine.h"
#include "world/track_light_map.h"
#include "world/world.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Backdrop = 0xFF203040u;
constexpr int Nodes = 20;
constexpr double Spacing = 5.0;  // m between nodes, along y

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class CarLightMapPictures : public GlCarFixture {
protected:
    CarLightMapPictures() : GlCarFixture(W, H) {}
    void SetUp() override {
        GlCarFixture::SetUp();
        gCarCulling = true;
        gCarDetailSuppressed = false;
        MakeTrack();
        gWorldPtr = &world_;
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        world_.pathWithNodes = nullptr;
        FreeLightMap();
        GlCarFixture::TearDown();
    }

    // A straight path along y; its lighting record has the sun high on the right (where the camera stands) and
    // the first half of the lap lit, the second in a shadow that leaves a quarter of the light. The grid's light
    // is the same everywhere, so only the map tells the halves apart. The map takes away the sun's light, not the
    // sky's: it shows on what faces the sun.
    void MakeTrack() {
        for (int i = 0; i < Nodes; ++i) {
            PathNode n;
            n.position = {0, int32_t(i * Spacing * 65536), 0};
            n.outerLeft = -6;
            n.outerRight = 6;
            path_.nodes.push_back(n);
        }
        path_.flags = 1;
        LightingRecord r;
        r.width = 8;
        r.height = Nodes;
        for (int row = 0; row < Nodes; ++row)
            for (int k = 0; k < 8; ++k) {
                const uint32_t level = row < Nodes / 2 ? 255 : 64;
                r.colours.push_back(level | level << 8 | level << 16);
                r.entries.push_back(uint64_t(216) | uint64_t(127) << 8 | uint64_t(216) << 16 | uint64_t(150) << 24 |
                                    uint64_t(150) << 32 | uint64_t(150) << 40);
            }
        path_.lighting = {r};
        world_.conditions.assign(1, ConditionsRecord{});
        world_.currentConditions = 0;
        world_.pathWithNodes = &path_;
    }

    // The car standing on the path half way between nodes `node` and `node` + 1, seen from its right side.
    std::vector<uint32_t> Draw(Car& car, int node, const std::string& png) {
        const double y = (node + 0.5) * Spacing;
        car.position = {0, int32_t(y * 65536), 0};
        car.follower.path = &path_;
        car.follower.node = node;
        WorldView v;
        v.position[0] = 6.0f;
        v.position[1] = float(y);
        v.position[2] = 0.8f;
        v.heading = float(M_PI / 2);  // looking along -x
        v.zoom = 1.0f;
        v.nearZ = 0.5f;
        v.farZ = 500.0f;
        EXPECT_TRUE(BeginWorldViewFrame(v, Backdrop));
        const CarDrawOutcome out = DrawCar(car, DrawOrdinary, MakeCarView(v));
        DrawCarLateParts(car, true);
        EndFrame();
        EXPECT_TRUE(out.meshes);
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, Backdrop);
        Save(png, px);
        return px;
    }

    // The mean brightness of the pixels the car covers.
    static double Brightness(const std::vector<uint32_t>& px) {
        double sum = 0;
        int count = 0;
        for (uint32_t p : px) {
            if ((p & 0xFFFFFF) == (Backdrop & 0xFFFFFF)) continue;
            sum += Ch(p, 0) + Ch(p, 1) + Ch(p, 2);
            ++count;
        }
        return count > W * H / 20 ? sum / (3.0 * count) : -1;
    }

    World world_;
    TrackPath path_;
};

TEST_F(CarLightMapPictures, TheTracksLightMapDarkensTheCarInTheShade) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = 220;

    ASSERT_TRUE(CreateLightMap(&world_)) << "the track's map, cut from its record";
    ASSERT_TRUE(gLightMap.trackMap);
    const double lit = Brightness(Draw(car, 4, "car_light_map_lit.png"));
    ASSERT_NE(CarDisplayModelOf(car), nullptr);
    EXPECT_EQ(CarDisplayModelOf(car)->lighting.lightMap, gLightMap.textures[0]) << "the body drew with the map";
    const double shaded = Brightness(Draw(car, 14, "car_light_map_shade.png"));
    ASSERT_GT(lit, 0) << "the car fills part of the picture";
    ASSERT_GT(shaded, 0);
    EXPECT_LT(shaded, 0.8 * lit) << "lit " << lit << ", in the shade " << shaded;

    // The flat default map in its place: the car looks the same in both halves.
    world_.pathWithNodes = nullptr;
    EXPECT_FALSE(CreateLightMap(&world_));
    const double flatLit = Brightness(Draw(car, 4, "car_light_map_flat_lit.png"));
    const double flatShade = Brightness(Draw(car, 14, "car_light_map_flat_shade.png"));
    EXPECT_NEAR(flatShade, flatLit, 0.02 * flatLit);
    EXPECT_NEAR(flatLit, lit, 0.05 * lit) << "a lit place shows the car as it is without a map";
}

}  // namespace
