// Car drawing through the car's meshes: the draw sequence as the null device records it (the wheel batch, the
// queued parts, the body, the added lamps, the axle objects; the alpha body only with the late parts), the part
// queue's order and limit, the late queue's cull flip; then every roster car drawn on the software rasteriser
// through its meshes, checked against a CPU rasterisation of its model and against the immediate path's picture,
// and a dent that makes new meshes. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/engine_fixture.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/mesh.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "graphics/world_drawing.h"
#include "scene/car_drawing.h"
#include "scene/car_lighting.h"
#include "scene/car_meshes.h"
#include "scene/car_model.h"
#include "support/cpu_raster.h"
#include "support/drawn_car.h"
#include "support/gl_engine.h"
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
    // The car at the origin seen from the side at `metres`, level with its middle; the device's view transform
    // is the world's own view matrix of that view.
    WorldView SideView(float metres) {
        WorldView v;
        v.position[0] = metres;
        v.position[2] = 0.6f;
        v.heading = float(M_PI / 2);
        v.zoom = 1.0f;
        v.nearZ = 0.5f;
        v.farZ = 5000.0f;
        SetProjection(v.zoom, v.nearZ, v.farZ, 0, 0);
        gfx::Matrix vm;
        MakeWorldViewMatrix(v, vm.m);
        SetViewTransform(vm);
        return v;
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
    const WorldView v = SideView(10);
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
    const WorldView v = SideView(10);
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
    const WorldView far = SideView(150);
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
    const WorldView v = SideView(10);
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

// ---- pictures on the software rasteriser

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }
bool IsSky(uint32_t p) {
    return std::abs(Ch(p, 0) - Ch(Sky, 0)) <= 2 && std::abs(Ch(p, 1) - Ch(Sky, 1)) <= 2 &&
           std::abs(Ch(p, 2) - Ch(Sky, 2)) <= 2;
}

class GlCarMeshes : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        SetConfigDefaults();
        gConfig.lagPrevent = 0;
        gTextureLoad = TextureLoadControl{};
        gGraphicsHooks = GraphicsHooks{};
        gGraphicsHooks.showMessage = [](const char*, uint32_t) {};  // the skins are not in this folder
        ResetFrameState();
        ResetFogState();
        gOverBright = 0;
        gCarCulling = true;
        gCarDetailSuppressed = false;
        SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
        ASSERT_EQ(PreinitGraphics(1, -1, 0), 0) << "no OpenGL 3.3 context";
        gDeviceState.width = W;
        gDeviceState.height = H;
        gDeviceState.windowed = 1;
        ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
        ASSERT_EQ(CreateBuiltInTextures(), 1);
    }
    void TearDown() override {
        FreeAllMeshes();
        ShutdownGraphics();
        gDeviceState = DeviceState{};
        gOverBright = 1;
        gCarDetailSuppressed = false;
        gGraphicsHooks = GraphicsHooks{};
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px) {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, W, H);
    }
    // The car drawn alone (with its late parts) through the meshes or, suppressed, the immediate batches.
    std::vector<uint32_t> Draw(Car& car, const WorldView& v, bool meshes, CarDrawOutcome& out) {
        gCarDetailSuppressed = !meshes;
        EXPECT_TRUE(BeginWorldViewFrame(v, Sky));
        CarView view = MakeCarView(v);
        view.lightDirection[0] = 0.3f;
        view.lightDirection[1] = -0.4f;
        view.lightDirection[2] = 0.866f;
        out = DrawCar(car, DrawOrdinary, view);
        DrawCarLateParts(car, true);
        EndFrame();
        std::vector<uint32_t> px;
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        gCarDetailSuppressed = false;
        return px;
    }

    std::string folder_;
};

WorldView ViewFrom(double heading, double distance, double height, double targetZ) {
    WorldView v;
    v.position[0] = float(std::sin(heading) * distance);
    v.position[1] = float(-std::cos(heading) * distance);
    v.position[2] = float(height);
    v.heading = float(heading);
    v.pitch = float(std::atan2(targetZ - height, distance));
    v.zoom = 1.0f;
    v.nearZ = 0.5f;
    v.farZ = 500.0f;
    return v;
}

// The triangles of the car's finest level as it stands (dents included), both windings, in white, on the CPU.
std::vector<uint32_t> LevelMask(const RenderObject& level, const WorldView& v) {
    cpuraster::Camera cam;
    for (int k = 0; k < 3; ++k) cam.eye[k] = v.position[k];
    cam.heading = v.heading;
    cam.pitch = v.pitch;
    cam.zoom = v.zoom;
    cam.nearZ = v.nearZ;
    cam.farZ = v.farZ;
    cam.width = W;
    cam.height = H;
    cpuraster::Raster r(cam, 0xFF000000u);
    auto corner = [&](uint16_t i) {
        const FixedVec3& p = level.vertices[i].position;
        return cpuraster::Vertex{{p.x / 65536.0, p.y / 65536.0, p.z / 65536.0}, {255, 255, 255}};
    };
    for (const BuildTriangle& t : level.triangles) {
        const cpuraster::Vertex a = corner(t.index[0]), b = corner(t.index[1]), c = corner(t.index[2]);
        r.Triangle(a, b, c);
        r.Triangle(a, c, b);
    }
    return r.Pixels();
}

struct Agreement {
    int inside = 0, covered = 0;  // mask pixels, of them not sky
};
Agreement Cover(const std::vector<uint32_t>& px, const std::vector<uint32_t>& mask) {
    Agreement a;
    for (size_t i = 0; i < px.size(); ++i)
        if (mask[i] != 0xFF000000u) {
            ++a.inside;
            a.covered += !IsSky(px[i]);
        }
    return a;
}

// Every roster car through its meshes from one side each: the body covers what its model projects to, with its
// tyres and lit lamps, and the picture agrees with the immediate path's within the difference of their lights.
TEST_F(GlCarMeshes, EveryRosterCarThroughItsMeshesAgreesWithTheImmediatePath) {
    for (int index = 0; index < CarModelCount; ++index) {
        DrawnCar d;
        ASSERT_TRUE(MakeDrawnCar(index, d)) << index;
        Car& car = *d.car;
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = uint8_t(200 - 40 * k);
        car.position = {0, 0, 0};
        car.drivetrain.brake = 1.0f;
        car.lightState[0] = 0;
        const int side = index % 4;
        const float length = BodyFamilies[CarFiguresTable[index].family].length;
        const WorldView v = ViewFrom(side * M_PI / 2 + 0.3, std::max(4.0, 2.2 * length), 1.2, 0.5);
        CarDrawOutcome meshOut, immediateOut;
        const std::vector<uint32_t> meshes = Draw(car, v, true, meshOut);
        const std::vector<uint32_t> immediate = Draw(car, v, false, immediateOut);
        const std::string code = CarModels[index].code;
        Save("car_mesh_" + code + ".png", meshes);
        Save("car_immediate_" + code + ".png", immediate);
        ASSERT_TRUE(meshOut.drawn && meshOut.meshes) << code;
        EXPECT_FALSE(immediateOut.meshes);
        EXPECT_EQ(meshOut.level, 0);
        EXPECT_EQ(meshOut.wheels, immediateOut.wheels) << code;
        EXPECT_GT(meshOut.wheels, 0) << code;
        EXPECT_EQ(meshOut.lamps, immediateOut.lamps) << code;
        const std::vector<uint32_t> mask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
        const Agreement a = Cover(meshes, mask);
        ASSERT_GT(a.inside, 100) << code;
        EXPECT_GE(a.covered, a.inside * 97 / 100) << code;
        // Where either picture shows the car, both do; the colours there differ at most by the two lights'
        // difference (the directional light of the meshes is 255/200 of the immediate one's).
        int either = 0, both = 0, close = 0;
        double meshSum = 0, immediateSum = 0;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const bool m = !IsSky(meshes[i]), s = !IsSky(immediate[i]);
            either += m || s;
            if (!(m && s)) continue;
            ++both;
            int worst = 0;
            for (int k = 0; k < 3; ++k) {
                worst = std::max(worst, std::abs(Ch(meshes[i], k) - Ch(immediate[i], k)));
                meshSum += Ch(meshes[i], k);
                immediateSum += Ch(immediate[i], k);
            }
            close += worst <= 48;
        }
        ASSERT_GT(either, 100) << code;
        EXPECT_GE(both, either * 96 / 100) << code << ": the same silhouette";
        EXPECT_GE(close, both * 85 / 100) << code << ": the same colours within the lights' difference";
        EXPECT_NEAR(meshSum / immediateSum, 1.0, 0.2) << code;
    }
}

// A hard knock: the meshes drawn afterwards show the dented shape, not the old one.
TEST_F(GlCarMeshes, ADentShowsInTheRebuiltMeshes) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const WorldView v = ViewFrom(M_PI / 2 + 0.2, 6.0, 1.0, 0.5);
    CarDrawOutcome out;
    const std::vector<uint32_t> before = Draw(car, v, true, out);
    ASSERT_TRUE(out.meshes);
    const std::vector<uint32_t> restMask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
    // Knocks on every hull point from +x and from the front, as hard as they come.
    const int points = std::min(int(car.restPoints.size()), CarDamageRecords);
    ASSERT_GT(points, 2);
    for (int i = 0; i < points; ++i)
        car.events[i] = CarEvent{uint8_t(i), 255, uint16_t(i % 2 ? (15 << 11) : (uint16_t(-15 & 31) << 6))};
    car.eventCount = points;
    const std::vector<uint32_t> after = Draw(car, v, true, out);
    ASSERT_TRUE(out.meshes);
    const std::vector<uint32_t> dentMask = LevelMask(*CarDisplayModelOf(car)->lods[0], v);
    Save("car_mesh_before_dent.png", before);
    Save("car_mesh_after_dent.png", after);
    // Pixels where the picture disagrees with a mask's silhouette.
    auto misses = [](const std::vector<uint32_t>& px, const std::vector<uint32_t>& mask) {
        int n = 0;
        for (size_t i = 0; i < px.size(); ++i) n += (mask[i] != 0xFF000000u) != !IsSky(px[i]);
        return n;
    };
    int masksDiffer = 0;
    for (size_t i = 0; i < restMask.size(); ++i) masksDiffer += restMask[i] != dentMask[i];
    ASSERT_GT(masksDiffer, 40) << "the knocks change the silhouette";
    EXPECT_LT(misses(after, dentMask), misses(after, restMask)) << "the new meshes hold the dents";
    EXPECT_LT(misses(before, restMask), misses(before, dentMask));
    // The immediate path agrees with the rebuilt meshes.
    const std::vector<uint32_t> immediate = Draw(car, v, false, out);
    EXPECT_LT(misses(immediate, dentMask), misses(immediate, restMask));
}

}  // namespace
