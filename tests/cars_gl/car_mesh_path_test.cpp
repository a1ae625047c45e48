// Car drawing through the car's meshes as the null device records it: the draw sequence (the wheel batch, the
// queued parts, the body, the added lamps, the axle objects; the alpha body only with the late parts), the part
// queue's order and limit, the late queue's cull flip, new meshes after a dent; and the light grid's blend. The
// pictures of the meshes are in car_pictures_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/engine_fixture.h"
#include "graphics/mesh.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/car_drawing.h"
#include "scene/car_lighting.h"
#include "scene/car_meshes.h"
#include "scene/car_model.h"
#include "scene/world_drawing.h"
#include "support/drawn_car.h"
#include "world/track_path.h"

namespace {

// ---- the draw sequence on the null device

// One indexed draw with the device state it was made in.
struct SeenDraw {
    gfx::Matrix world;
    bool blend = false, additive = false;
    uint32_t cull = gfx::CullCCW;
    uint32_t triangles = 0;
};

bool Near(const gfx::Matrix& a, const gfx::Matrix& b, float tolerance = 2e-3f) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > tolerance) return false;
    return true;
}

class CarMeshRecord : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        gCarCulling = true;
        gCarDetailSuppressed = false;
    }
    void Prepare(DrawnCar& d) {
        MakeDevice(320, 240);
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        ASSERT_TRUE(MakeDrawnCar(0, d));
        d.car->position = {0, 0, 0};
    }
    // Every indexed draw of the record with the world transform, blending and cull mode sent before it.
    std::vector<SeenDraw> Draws() const {
        std::vector<SeenDraw> out;
        SeenDraw now;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformWorld && e.floats.size() == 16)
                std::memcpy(now.world.m, e.floats.data(), sizeof now.world.m);
            if (e.call == gfx::NullCall::SetRenderState) {
                if (e.a == gfx::RsAlphaBlendEnable) now.blend = e.value != 0;
                if (e.a == gfx::RsDestBlend) now.additive = e.value == gfx::BlendOne;
                if (e.a == gfx::RsCullMode) now.cull = e.value;
            }
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) {
                now.triangles = e.draw.primitiveCount;
                out.push_back(now);
            }
        }
        return out;
    }
};

// A car at the origin with no turn sits in view axes exactly as the world sits under the view matrix: the car's
// world matrix is the view matrix itself.
TEST_F(CarMeshRecord, WheelsThenPartsThenBodyThenLampsThenAxleObjects) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    car.drivetrain.brake = 1.0f;
    const WorldView v = SetCarSideView(10);
    const gfx::Matrix carMatrix = gTransforms.view;
    const gfx::Matrix identity;
    state_->ClearRecord();
    const CarDrawOutcome out = DrawCar(car, DrawOrdinary, MakeCarView(v));
    ASSERT_TRUE(out.drawn);
    EXPECT_TRUE(out.meshes);
    EXPECT_GT(out.lamps, 0);
    const std::vector<SeenDraw> draws = Draws();
    ASSERT_FALSE(draws.empty());
    enum Kind { Wheel, Other, Body, Lamp };
    std::vector<Kind> kinds;
    for (const SeenDraw& s : draws) {
        if (Near(s.world, identity))
            kinds.push_back(Wheel);
        else if (Near(s.world, carMatrix))
            kinds.push_back(s.additive && s.blend ? Lamp : Body);
        else
            kinds.push_back(Other);
        if (kinds.back() == Body) {
            EXPECT_FALSE(s.blend) << "the body is opaque";
        }
    }
    auto first = [&](Kind k) { return int(std::find(kinds.begin(), kinds.end(), k) - kinds.begin()); };
    auto last = [&](Kind k) { return int(kinds.rend() - std::find(kinds.rbegin(), kinds.rend(), k)) - 1; };
    const int n = int(kinds.size());
    ASSERT_LT(first(Wheel), n) << "the tyres";
    ASSERT_LT(first(Body), n) << "the body mesh";
    ASSERT_LT(first(Lamp), n) << "the brake lamps";
    ASSERT_LT(first(Other), n) << "the parts and the axle objects";
    // The tyres' batch, then the queued parts (the steering wheel at least), the body, the lamps over it, and the
    // rims and wheel models of the late queue after everything of the car's own.
    EXPECT_LT(last(Wheel), first(Other));
    EXPECT_LT(first(Other), first(Body)) << "a queued part before the body";
    EXPECT_LT(last(Body), first(Lamp));
    EXPECT_LT(last(Lamp), last(Other)) << "the late queue after the lamps";
    for (int i = first(Body); i < n; ++i) EXPECT_NE(kinds[size_t(i)], Wheel);
    for (int i = first(Lamp); i <= last(Lamp); ++i) EXPECT_EQ(kinds[size_t(i)], Lamp);
    // Left as the car found it: blending off, the destination blend put back, the identity world.
    EXPECT_FALSE(draws.back().additive);
    EXPECT_TRUE(Near(gTransforms.world, identity));
    EXPECT_TRUE(Near(gTransforms.view, carMatrix)) << "the caller's view transform";

    // The same car with the suppress flag draws through the immediate batches only: nothing at its matrix.
    gCarDetailSuppressed = true;
    state_->ClearRecord();
    EXPECT_FALSE(DrawCar(car, DrawOrdinary, MakeCarView(v)).meshes);
    for (const SeenDraw& s : Draws()) EXPECT_TRUE(Near(s.world, identity));
    // And so does the body-only kind, whatever the flag.
    gCarDetailSuppressed = false;
    EXPECT_FALSE(DrawCar(car, DrawBodyOnly, MakeCarView(v)).meshes);
    gCarCulling = false;
    EXPECT_FALSE(DrawCar(car, DrawOrdinary, MakeCarView(v)).meshes) << "no culling, no meshes";
    gCarCulling = true;
}

// One triangle of the plain material, alpha-blended when asked.
std::unique_ptr<RenderObject> Triangle(bool alpha) {
    auto o = std::make_unique<RenderObject>();
    BuildVertex v{};
    v.position = {0, 0, 0};
    o->vertices.push_back(v);
    v.position = {65536, 0, 0};
    o->vertices.push_back(v);
    v.position = {0, 0, 65536};
    o->vertices.push_back(v);
    o->triangles.push_back(BuildTriangle{{0, 1, 2}, 0, nullptr});
    o->batches.push_back(RenderBatch{uint8_t(alpha ? 32 : 0), gBuiltIn.plainWhite, 3, 1});
    return o;
}

FixedPlacement At(int metres) {
    FixedPlacement p;
    p.matrix = ScaledIdentityFixed(65536);
    p.position = {metres * 65536, 0, 0};
    return p;
}

TEST_F(CarMeshRecord, ThePartQueueKeepsItsOrderAndHoldsSixtyFour) {
    MakeDevice(320, 240);
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    ASSERT_NE(gBuiltIn.plainWhite, nullptr);
    std::vector<std::unique_ptr<RenderObject>> parts;
    for (int i = 0; i < PartQueueSize + 6; ++i) parts.push_back(Triangle(i % 5 == 0));
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CarShaderObject lighting;
    BeginCarQueues(axes, &lighting);
    FixedPlacement car;
    car.matrix = ScaledIdentityFixed(65536);
    car.position = {0, 0, 0};
    int taken = 0;
    for (int i = 0; i < int(parts.size()); ++i) taken += QueuePartInstanceAt(car, *parts[size_t(i)], At(i));
    EXPECT_EQ(taken, PartQueueSize);
    EXPECT_EQ(PartQueueCount(), PartQueueSize);
    state_->ClearRecord();
    DrawPartQueue();
    EXPECT_EQ(PartQueueCount(), 0);
    const std::vector<SeenDraw> draws = Draws();
    ASSERT_EQ(int(draws.size()), PartQueueSize);
    for (int i = 0; i < PartQueueSize; ++i) {
        const SeenDraw& s = draws[size_t(i)];
        EXPECT_FLOAT_EQ(s.world.m[3][0], float(i)) << "queue order";
        EXPECT_EQ(s.blend, i % 5 == 0) << "blending only around the alpha parts, " << i;
        EXPECT_EQ(s.triangles, 1u);
    }
    EXPECT_TRUE(Near(gTransforms.world, gfx::Matrix{}));
    // A part without a mesh (no device buffers to make) is refused, not queued empty.
    EXPECT_FALSE(QueueDriverInstance(nullptr, At(0), 0));
    EXPECT_EQ(PartQueueCount(), 0);
}

TEST_F(CarMeshRecord, TheLateQueueHoldsSixteenAndFlipsTheCullModeAroundFlaggedEntries) {
    MakeDevice(320, 240);
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    std::vector<std::unique_ptr<RenderObject>> objects;
    for (int i = 0; i < LateQueueSize + 2; ++i) objects.push_back(Triangle(false));
    const float axes[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    CarShaderObject lighting;
    BeginCarQueues(axes, &lighting);
    int taken = 0;
    for (int i = 0; i < int(objects.size()); ++i) {
        gfx::Matrix m;
        m.m[3][0] = float(i);
        taken += QueueLateInstance(m, objects[size_t(i)]->EnsureBatches(), 0, i % 2 == 1);
    }
    EXPECT_EQ(taken, LateQueueSize);
    QueueRenderState(gfx::RsCullMode, gfx::CullCCW);
    state_->ClearRecord();
    DrawLateQueue();
    EXPECT_EQ(LateQueueCount(), 0);
    const std::vector<SeenDraw> draws = Draws();
    ASSERT_EQ(int(draws.size()), LateQueueSize);
    for (int i = 0; i < LateQueueSize; ++i) {
        EXPECT_FLOAT_EQ(draws[size_t(i)].world.m[3][0], float(i));
        EXPECT_EQ(draws[size_t(i)].cull, i % 2 == 1 ? uint32_t(gfx::CullCW) : uint32_t(gfx::CullCCW)) << i;
    }
    EXPECT_EQ(RequestedRenderState(gfx::RsCullMode), uint32_t(gfx::CullCCW)) << "put back after the last";
}

// A body batch made alpha-blended: the alpha body waits for the late parts, and only at a level finer than the
// coarsest.
TEST_F(CarMeshRecord, TheAlphaBodyWaitsForTheLateParts) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    CarDisplayModel* display = EnsureCarDisplayModel(car);
    ASSERT_NE(display, nullptr);
    // The last batch of every level of more than one.
    int marked = 0;
    for (int l = 0; l < display->lodCount; ++l) {
        std::vector<RenderBatch>& batches = display->lods[l]->batches;
        if (batches.size() < 2) continue;
        batches.back().flags |= 32;
        ++marked;
    }
    ASSERT_GT(marked, 0) << "the body has more than one batch";
    const WorldView v = SetCarSideView(10);
    const gfx::Matrix carMatrix = gTransforms.view;
    state_->ClearRecord();
    ASSERT_TRUE(DrawCar(car, DrawOrdinary, MakeCarView(v)).meshes);
    ASSERT_NE(AlphaBodyMesh(*display), nullptr);
    for (const SeenDraw& s : Draws()) {
        if (Near(s.world, carMatrix)) {
            EXPECT_FALSE(s.blend && !s.additive) << "no alpha body yet";
        }
    }
    state_->ClearRecord();
    DrawCarLateParts(car, true);
    std::vector<SeenDraw> late = Draws();
    ASSERT_FALSE(late.empty());
    for (const SeenDraw& s : late) {
        EXPECT_TRUE(Near(s.world, carMatrix));
        EXPECT_TRUE(s.blend);
    }
    EXPECT_EQ(RequestedRenderState(gfx::RsAlphaBlendEnable), 0u);
    state_->ClearRecord();
    DrawCarLateParts(car, true);
    EXPECT_TRUE(Draws().empty()) << "drawn once";

    // Beyond the first switch distance (80 m) the car is at its coarsest of two levels: nothing waits.
    const WorldView far = SetCarSideView(150);
    ASSERT_EQ(DrawCar(car, DrawOrdinary, MakeCarView(far)).level, display->lodCount - 1);
    state_->ClearRecord();
    DrawCarLateParts(car, true);
    EXPECT_TRUE(Draws().empty());
}

// A dent releases the meshes and the next drawing makes them from the new shape; new body colours do the same.
TEST_F(CarMeshRecord, DamageAndNewColoursMakeNewMeshes) {
    DrawnCar d;
    ASSERT_NO_FATAL_FAILURE(Prepare(d));
    Car& car = *d.car;
    const WorldView v = SetCarSideView(10);
    ASSERT_TRUE(DrawCar(car, DrawOrdinary, MakeCarView(v)).meshes);
    const CarDisplayModel* display = CarDisplayModelOf(car);
    const std::string first = display->bodyMeshName;
    ASSERT_FALSE(first.empty());
    DrawCar(car, DrawOrdinary, MakeCarView(v));
    EXPECT_EQ(first, display->bodyMeshName) << "kept while nothing changes";
    car.events[0] = CarEvent{0, 255, uint16_t(15 << 11)};
    car.eventCount = 1;
    DrawCar(car, DrawOrdinary, MakeCarView(v));
    const std::string dented = display->bodyMeshName;
    EXPECT_NE(first, dented);
    EXPECT_EQ(FindCachedMesh(first.c_str()), nullptr) << "the old body is released";
    ASSERT_NE(BodyMesh(*display), nullptr);
    car.colours.colours[0][0] ^= 0x80;
    DrawCar(car, DrawOrdinary, MakeCarView(v));
    EXPECT_NE(dented, display->bodyMeshName);
}

// ---- the light grid

TEST(CarLightGrid, BlendsTheFourCellsAroundThePlaceAndWrapsTheRows) {
    // 2 columns, 2 rows: normals straight up except cell (1, 1) along +x; colours 0, 100, 200, 40 by cell.
    LightingRecord grid;
    grid.width = 2, grid.height = 2;
    auto entry = [](int nx, int ny, int nz, int c) {
        return uint64_t(uint8_t(nx)) | uint64_t(uint8_t(ny)) << 8 | uint64_t(uint8_t(nz)) << 16 |
               uint64_t(uint8_t(c)) << 24 | uint64_t(uint8_t(c)) << 32 | uint64_t(uint8_t(c)) << 40;
    };
    grid.entries = {entry(127, 127, 254, 0), entry(127, 127, 254, 100), entry(127, 127, 254, 200),
                    entry(254, 127, 127, 40)};
    grid.colours = {0x000000, 0x0A0A0A, 0x141414, 0x1E1E1E};
    struct Case {
        float across, along;
        int colour;
        int sun;
    };
    // Column e = clamp(floor(2a), 0, 0); row f = floor(2p) with the row after the last being row 0.
    const Case cases[] = {
        {0.0f, 0.0f, 0, 0},     // cell (0, 0) alone
        {0.5f, 0.0f, 100, 10},  // s = 1: cell (1, 0)
        {0.25f, 0.0f, 50, 5},   // half way across row 0
        {0.0f, 0.75f, 100, 10}, // row 1 half way to row 0 (wrapped): (200 + 0) / 2
        {1.0f, 0.5f, 40, 30},   // s clamped to 1 at the last column: cell (1, 1)
    };
    for (const Case& c : cases) {
        GridLight g;
        ASSERT_TRUE(BlendLightGrid(grid, c.across, c.along, g));
        EXPECT_EQ(g.colour[0], c.colour) << c.across << ", " << c.along;
        EXPECT_EQ(g.sun[1], c.sun) << c.across << ", " << c.along;
    }
    GridLight g;
    ASSERT_TRUE(BlendLightGrid(grid, 0.5f, 0.5f, g));
    EXPECT_NEAR(g.direction[0], 1.0f, 1e-5f) << "the normal of cell (1, 1)";
    ASSERT_TRUE(BlendLightGrid(grid, 0.75f, 0.5f, g));  // s = 1 with row 1: cell (1, 1) again
    EXPECT_NEAR(g.direction[0], 1.0f, 1e-5f);
    ASSERT_TRUE(BlendLightGrid(grid, 0.25f, 0.5f, g));  // (0, 1) up and (1, 1) along x, equal weights
    EXPECT_NEAR(g.direction[0], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(g.direction[2], std::sqrt(0.5f), 1e-5f);
    LightingRecord narrow;
    narrow.width = 1, narrow.height = 4;
    narrow.entries.assign(4, 0);
    narrow.colours.assign(4, 0);
    EXPECT_FALSE(BlendLightGrid(narrow, 0.5f, 0.5f, g)) << "one column has no pair to blend";
}

TEST(CarLightGrid, TheLookUpUsesThePlaceOfThePreviousDrawing) {
    LightingRecord grid;
    grid.width = 2, grid.height = 1;
    grid.entries = {uint64_t(127 | 127 << 8 | 254 << 16) | uint64_t(20) << 24,
                    uint64_t(127 | 127 << 8 | 254 << 16) | uint64_t(200) << 24};
    grid.colours = {0, 0};
    CarShaderObject record;
    const uint8_t ambient[3] = {64, 64, 64};
    const uint8_t light[3] = {150, 150, 150};
    const float up[3] = {0, 0, 1};
    SetDefaultCarLighting(record, ambient, light, up, true);
    EXPECT_FLOAT_EQ(record.gridPlace[0], 0.5f);
    // First grid drawing at the left edge: looked up at the held (0.5, 0.5), which is the right cell's place.
    SetGridCarLighting(record, grid, ambient, 0.0f, 0.3f, true);
    EXPECT_FLOAT_EQ(record.light[0], CarLightColour(200, true));
    EXPECT_FLOAT_EQ(record.gridPlace[0], 0.0f);
    EXPECT_FLOAT_EQ(record.gridPlace[1], 0.3f);
    // The next drawing finds the left cell.
    SetGridCarLighting(record, grid, ambient, 1.0f, 0.3f, true);
    EXPECT_FLOAT_EQ(record.light[0], CarLightColour(20, true));
    EXPECT_FLOAT_EQ(record.ambient[0], 0.25f);
    // The light colour scale: 200 x 255 / 200 / 2 = 127, over 256 with the over-bright option, over 128 without.
    EXPECT_FLOAT_EQ(CarLightColour(200, true), 127.0f / 256);
    EXPECT_FLOAT_EQ(CarLightColour(200, false), 127.0f / 128);
    EXPECT_FLOAT_EQ(CarLightColour(255, false), 162.0f / 128);
}

}  // namespace
