// Struck objects through the GL backend on the software rasteriser: a cone knocked over covers the pixels its hull,
// turned and placed by the body's pose on the CPU, projects to; and a moving cone comes out lit and fogged like its
// untouched twin drawn through the world's levels of detail. Pictures are saved as PNG.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_projectors.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/mesh.h"
#include "physics/rigid_body.h"
#include "physics/solid_hull.h"
#include "scene/world_drawing.h"
#include "support/cpu_raster.h"
#include "support/gl_engine.h"
#include "world/placed_body.h"
#include "world/moving_cone.h"
#include "world/road_fixture.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF4080C0u;
constexpr double Height = 1.2, Radius = 0.5;
constexpr int Segments = 16;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

using conetest::AxisRotation;

class GlMoving : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ResetWorldServices();
        InstallWorldGraphics();
        InstallWorldPhysicsServices();
        gWorldServices.graphicsOn = true;
        ResetShadowState();
        gOverBright = 0;
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        gDeviceState.haze = 1;  // vertex shaders write fog
        roadtest::PrepareWorld(world_);
        for (int k = 0; k < 3; ++k) world_.materials[roadtest::WallMaterial].colour[k] = uint8_t(200 - 40 * k);
        ConditionsRecord c;
        for (int k = 0; k < 3; ++k) c.ambient[k] = c.light[k] = 100;
        c.ambientLevel = c.lightLevel = 1.0f;
        c.sunElevation = float(M_PI / 2);
        world_.conditions = {c};
        world_.currentConditions = 0;
        gWorldPtr = &world_;
        ApplyWorldConditions(world_);
    }
    void TearDown() override {
        FreeWorldMeshes();
        FreeAllMeshes();
        conetest::ReleaseCones(world_);
        ResetShadowState();
        StopGlEngine();
        gOverBright = 1;
        gWorldPtr = nullptr;
        gPlacedBodyMaker = nullptr;
        ResetWorldServices();
    }

    // The base drawn, or left open (its material one the world lacks); in the physics hull either way.
    void MakeConeType(bool openBase) {
        hull_ = conetest::Cone(Height, Radius, Segments, roadtest::WallMaterial, openBase ? 99 : roadtest::WallMaterial);
        conetest::MakeConeType(world_, *hull_);
    }
    PlacedObject& AddCone(double x, double y) {
        PlacedObject& p = conetest::AddCone(world_, x, y);
        EXPECT_NE(p.body, nullptr);
        return p;
    }
    // As the physics leaves a struck object: in the moved-object list, out of the level-of-detail drawing.
    void Strike(PlacedObject& p, const FloatMat3& orientation, const double position[3]) {
        p.body->orientation = orientation;
        p.body->position = {roadtest::Fx(position[0]), roadtest::Fx(position[1]), roadtest::Fx(position[2])};
        p.hidden = 1;
        world_.AddMovedObject(p);
    }

    // 2 m up at the origin looking along +y, pitched down; 0.8 m across at 1 m.
    static WorldView Camera(float pitch) {
        WorldView v;
        v.position[2] = 2;
        v.pitch = pitch;
        v.zoom = 0.8f;
        v.nearZ = 0.5f;
        v.farZ = 500;
        return v;
    }
    std::vector<uint32_t> Draw(const WorldView& view) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
        last_ = DrawWorld(world_, view);
        EndFrame();
        std::vector<uint32_t> px;
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        return px;
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px) {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, W, H);
    }

    World world_;
    std::unique_ptr<SolidHull> hull_;
    std::string folder_;
    WorldDrawStats last_;
};

// The cone's side turned through its steps on the CPU, each corner at position + R x (-r sin a, r cos a, z), wound
// counter-clockwise seen from outside (or both ways round), in white.
std::vector<uint32_t> CpuCone(const WorldView& v, const FloatMat3& r, const double pos[3], bool bothWindings) {
    cpuraster::Camera cam = cpuraster::CameraOf(v, W, H);
    cpuraster::Raster raster(cam, Sky);
    auto place = [&](double lx, double ly, double lz) {
        cpuraster::Vertex out;
        for (int i = 0; i < 3; ++i) {
            out.p[i] = pos[i] + r.m[i][0] * lx + r.m[i][1] * ly + r.m[i][2] * lz;
            out.colour[i] = 255;
        }
        return out;
    };
    const cpuraster::Vertex apex = place(0, 0, Height);
    for (int i = 0; i < Segments; ++i) {
        const double a = 2 * M_PI * i / Segments, b = 2 * M_PI * (i + 1) / Segments;
        const cpuraster::Vertex p = place(-Radius * std::sin(a), Radius * std::cos(a), 0);
        const cpuraster::Vertex q = place(-Radius * std::sin(b), Radius * std::cos(b), 0);
        raster.Triangle(apex, p, q);
        if (bothWindings) raster.Triangle(apex, q, p);
    }
    return raster.Pixels();
}

struct Coverage {
    int engine = 0, cpu = 0;
    int inner = 0;  // pixels that disagree away from the CPU outline (more than a pixel from any change of coverage)
};
Coverage CompareCoverage(const std::vector<uint32_t>& engine, const std::vector<uint32_t>& cpu) {
    Coverage c;
    auto covered = [&](int x, int y) { return cpu[size_t(y) * W + x] != Sky; };
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool e = engine[size_t(y) * W + x] != Sky, p = covered(x, y);
            c.engine += e;
            c.cpu += p;
            if (e == p) continue;
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int nx = std::clamp(x + dx, 0, W - 1), ny = std::clamp(y + dy, 0, H - 1);
                    edge = edge || covered(nx, ny) != p;
                }
            c.inner += !edge;
        }
    return c;
}

TEST_F(GlMoving, KnockedOverConeCoversWhereItsHullProjects) {
    MakeConeType(true);  // open: from where it lies the camera looks into it, and only the outside shows
    PlacedObject& cone = AddCone(0, 5);
    // On its side, the apex away to the left and tipped down, the opening turned half towards the camera; half a
    // metre up.
    FloatMat3 knocked;
    MultiplyMat3(AxisRotation(0, 0, 1, 1.1), AxisRotation(1, 0, 0, -(M_PI / 2 + 0.25)), knocked);
    const double pos[3] = {0.3, 5.0, 0.5};
    Strike(cone, knocked, pos);
    const WorldView v = Camera(-0.25f);
    const std::vector<uint32_t> engine = Draw(v);
    const std::vector<uint32_t> cpu = CpuCone(v, knocked, pos, false);
    Save("moving_gl_knocked_cone.png", engine);
    Save("moving_gl_knocked_cone_cpu.png", cpu);
    EXPECT_EQ(last_.moving, 1);
    EXPECT_EQ(last_.immediate, 0);  // hidden from the levels of detail
    const Coverage c = CompareCoverage(engine, cpu);
    EXPECT_GT(c.cpu, 400);
    EXPECT_NEAR(c.engine, c.cpu, c.cpu * 0.08);
    EXPECT_LE(c.inner, 3);
    // The comparison tells the windings apart: with both ways round the inside would show through the opening.
    const Coverage both = CompareCoverage(CpuCone(v, knocked, pos, true), cpu);
    EXPECT_GT(both.engine - both.cpu, 60);
    // Lit, not black: the side seen from here faces partly up into the sky light.
    int lit = 0;
    for (uint32_t p : engine) lit += p != Sky && Ch(p, 0) > 40;
    EXPECT_GT(lit, c.cpu / 2);
}

// Two cones of one type mirrored about the view's centre line: the left one struck but standing as it was placed,
// drawn from its body; the right one untouched, drawn through its level of detail. Under a sun straight overhead
// and fog, every pixel of one matches its mirror pixel of the other.
TEST_F(GlMoving, MovingConeIsLitAndFoggedLikeItsUntouchedTwin) {
    MakeConeType(false);
    PlacedObject& left = AddCone(-1.2, 6);
    AddCone(1.2, 6);
    FloatMat3 upright = AxisRotation(0, 0, 1, 0);
    const double at[3] = {-1.2, 6, 0};
    Strike(left, upright, at);
    WorldView v = Camera(-0.2f);
    const std::vector<uint32_t> clear = Draw(v);
    v.fog = true;
    v.fogColour = 0xFF0000;
    v.fogStart = 0;
    v.fogEnd = 14;
    const std::vector<uint32_t> px = Draw(v);
    Save("moving_gl_lit_like_twin.png", px);
    Save("moving_gl_lit_like_twin_no_fog.png", clear);
    EXPECT_EQ(last_.moving, 1);
    EXPECT_EQ(last_.immediate, 1);
    // Pixel centres lie on integers, so pixel 80 + d mirrors pixel 80 - d.
    int leftCount = 0, rightCount = 0, compared = 0, differ = 0, fogged = 0;
    for (int y = 0; y < H; ++y)
        for (int d = 1; d < W / 2; ++d) {
            const uint32_t a = px[size_t(y) * W + 80 - d], b = px[size_t(y) * W + 80 + d];
            leftCount += a != Sky;
            rightCount += b != Sky;
            // Interior pixels only: the pixel and its neighbours across covered on both sides.
            auto inside = [&](int x) {
                for (int dx = -1; dx <= 1; ++dx)
                    if (px[size_t(y) * W + x + dx] == Sky) return false;
                return true;
            };
            if (!inside(80 - d) || !inside(80 + d)) continue;
            ++compared;
            int worst = 0;
            for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(Ch(a, k) - Ch(b, k)));
            differ += worst > 4;
            // The red fog takes green away from the moving cone, as from its twin.
            fogged += Ch(a, 1) < Ch(clear[size_t(y) * W + 80 - d], 1) - 10;
        }
    EXPECT_GT(compared, 300);
    EXPECT_NEAR(leftCount, rightCount, rightCount * 0.05);
    EXPECT_LE(differ, compared / 50);
    EXPECT_GT(fogged, compared * 9 / 10);
}

}  // namespace
