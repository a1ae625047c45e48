// The sky dome and horizon band on the null device: their sizes, when they are built, and what a frame that
// cannot be drawn or a switched-off sky does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/engine_fixture.h"
#include "graphics/mesh.h"
#include "core/main_loop.h"
#include "scene/camera.h"
#include "scene/scene_install.h"
#include "scene/sky.h"
#include "scene/world_drawing.h"
#include "graphics/textures.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

class Sky : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        ClearSkyMeshes();
        gSkyMeshCounter = 0;
        ResetCamera();
    }
    void TearDown() override {
        ClearSkyMeshes();
        FreeAllMeshes();
        NullEngine::TearDown();
    }
    std::vector<const gfx::NullEvent*> Draws() const { return state_->Find(gfx::NullCall::DrawIndexedPrimitive); }
};

TEST_F(Sky, DomeAndBandSizes) {
    MakeDevice();
    gConfig.skyRes = 2;
    ASSERT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 1);
    ASSERT_NE(gSky.dome, nullptr);
    ASSERT_NE(gSky.horizon, nullptr);
    EXPECT_EQ(gSky.dome->parts[0].vertexCount, 1 + 16 * 64);
    EXPECT_EQ(gSky.dome->parts[0].indexCount, 3 * (64 + 15 * 128));
    EXPECT_EQ(gSky.horizon->parts[0].vertexCount, 3 * 64);
    EXPECT_EQ(gSky.horizon->parts[0].indexCount, 3 * 2 * 128);
    EXPECT_STREQ(gSky.domeName, "SKY0");
    EXPECT_STREQ(gSky.horizonName, "HOR0");

    state_->ClearRecord();
    DrawSkyAndHorizon();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 2u);
    EXPECT_EQ(draws[0]->draw.indices.size(), size_t(3 * (64 + 15 * 128)));
    EXPECT_EQ(draws[1]->draw.indices.size(), size_t(3 * 256));

    // Kept until they are cleared: a second frame builds nothing; after ClearSkyMeshes the counter moves on.
    ResetFrameState();
    ASSERT_EQ(PrepareSky(nullptr, 1.0f, 100, 100, 0xFF000000u, 0xFF000000u, true), 1);
    EXPECT_STREQ(gSky.domeName, "SKY0");
    ClearSkyMeshes();
    ResetFrameState();
    ASSERT_EQ(PrepareSky(nullptr, 1.0f, 100, 100, 0xFF000000u, 0xFF000000u, true), 1);
    EXPECT_STREQ(gSky.domeName, "SKY1");
}

TEST_F(Sky, DomeGeometry) {
    MakeDevice();
    ClearSkyMeshes();
    // Built by hand with the vertices kept: the apex, the horizon ring at height 0 on the radius, the half-step
    // stagger of even rings, and the texture disc.
    const int32_t R = 1000 * 65536, H = 500 * 65536;
    BuildSkyMeshes(nullptr, 0, R, H, 0xFFFFFFFFu);
    ASSERT_NE(gSky.dome, nullptr);
    EXPECT_EQ(gSky.dome->BoundPointCount(), 0);
    // The upload emptied the vertices: rebuild into a private mesh is not offered, so read them back from
    // the device record of a draw instead.
    state_->ClearRecord();
    DrawSkyDome();
    const auto draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    const std::vector<uint8_t>& bytes = draws[0]->draw.vertices;
    const size_t stride = bytes.size() / (1 + 16 * 64);
    ASSERT_GE(stride, sizeof(float) * 5);
    auto position = [&](int i, int k) {
        float f;
        std::memcpy(&f, &bytes[size_t(i) * stride + size_t(k) * 4], 4);
        return f;
    };
    EXPECT_NEAR(position(0, 2), 500, 1e-3) << "apex";
    const int horizon = 1 + 15 * 64;  // ring 15, odd: no stagger
    EXPECT_NEAR(position(horizon, 0), 1000, 1e-2);
    EXPECT_NEAR(position(horizon, 1), 0, 1e-2);
    EXPECT_EQ(position(horizon, 2), 0) << "exactly on the horizon";
    // Ring 0 (even) at 5.625 degrees from the top, staggered by half a step (2.8125 degrees).
    const double t = 5.625 * M_PI / 180, a = 2.8125 * M_PI / 180;
    EXPECT_NEAR(position(1, 0), 1000 * std::sin(t) * std::cos(a), 2e-2);
    EXPECT_NEAR(position(1, 1), 1000 * std::sin(t) * std::sin(a), 2e-2);
    EXPECT_NEAR(position(1, 2), 500 * std::cos(t), 2e-2);
}

TEST_F(Sky, SwitchedOffClearsToTheBackgroundAndBuildsNothing) {
    MakeDevice();
    gConfig.skyRes = 0;
    gConfig.background = 0x102030;
    state_->ClearRecord();
    EXPECT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 0);
    EXPECT_EQ(gSky.dome, nullptr);
    const auto clears = state_->Find(gfx::NullCall::Clear);
    ASSERT_FALSE(clears.empty());
    EXPECT_EQ(clears.back()->value, 0xFF102030u);
}

TEST_F(Sky, AFrameThatCannotBeDrawnBuildsNothing) {
    MakeDevice();
    gConfig.skyRes = 2;
    state_->script.cooperativeLevels = {gfx::Result::DeviceLost};
    EXPECT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 0);
    EXPECT_EQ(gSky.dome, nullptr);
    // A frame begun already is not begun again.
    state_->script.cooperativeLevels.clear();
    ResetFrameState();
    gFrame.frameBegun = true;
    EXPECT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 0);
}

}  // namespace

namespace {

TEST_F(Sky, ReloadAfterADisplayChangeBuildsTheSkyAgainAndSkipsTheFrame) {
    MakeDevice();
    gConfig.skyRes = 2;
    ASSERT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 1);
    EndFrame();
    ASSERT_NE(gSky.dome, nullptr);
    gMainLoop.noDraw = 0;
    ReloadGraphicsResources();
    EXPECT_EQ(gSky.dome, nullptr);
    EXPECT_EQ(gMainLoop.noDraw, 1);
    EXPECT_NE(gBuiltIn.plainWhite, nullptr) << "the built-in textures are made again";
    gMainLoop.noDraw = 0;
    ResetFrameState();
    ASSERT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 1);
    EXPECT_STREQ(gSky.domeName, "SKY1");
}

// The track's sky texture (an "s_sky" material names the current conditions' sky picture, and object models'
// "s_sky" surfaces show it too) is read at the depth "Sky Res " asks for: 32 bits at 2, the plain 16-bit format at
// 1, and again at once when the setting changes.
TEST_F(Sky, TheTracksSkyIsReadAgainAtTheChosenDepth) {
    TempDir dir;
    std::vector<uint8_t> picture(16 * 16 * 3, 120);
    dir.Write("data/pic/sky7.raw", std::string(picture.begin(), picture.end()));
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    MakeDevice();
    InstallWorldGraphics();
    gWorldServices.graphicsOn = true;
    World world;
    world.conditions.resize(1);
    std::snprintf(world.conditions[0].sky, sizeof world.conditions[0].sky, "sky7");
    world.materials.resize(1);
    std::snprintf(world.materials[0].textureName, sizeof world.materials[0].textureName, "s_sky");
    gConfig.skyRes = 2;
    PrepareTrackMaterialTexture(world, world.materials[0]);
    const Texture* sky = static_cast<const Texture*>(world.materials[0].texture);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->format, gfx::FmtX8R8G8B8);
    // An object model's "s_sky" surface shows the same sky.
    gWorldPtr = &world;
    uint8_t skyFlag = 0;
    const Material* shown = ResolveObjectMaterial("s_sky", 0, false, 0, skyFlag);
    gWorldPtr = nullptr;
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->texture, sky);
    EXPECT_EQ(skyFlag, 1);
    gConfig.skyRes = 1;
    world.ReloadSky();
    EXPECT_EQ(world.materials[0].texture, sky) << "the same texture, read again";
    EXPECT_EQ(sky->format, gfx::FmtR5G6B5);
    ResetWorldServices();
    FreeAllTextures();
}

// With a world loaded, the dome shows the sky picture its conditions name (clouds and all); the next world's mesh
// rebuild lets the meshes go, and the dome is built again with that world's sky. Without a world the built-in sky.
TEST_F(Sky, TheDomeShowsTheLoadedWorldsSkyAndTheNextWorldsOnceItsMeshesAreMade) {
    TempDir dir;
    std::vector<uint8_t> picture(16 * 16 * 3, 120);
    dir.Write("data/pic/sky7.raw", std::string(picture.begin(), picture.end()));
    dir.Write("data/pic/sky8.raw", std::string(picture.begin(), picture.end()));
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    MakeDevice();
    InstallWorldGraphics();
    gWorldServices.graphicsOn = true;
    gConfig.skyRes = 2;
    auto domeTexture = [] { return gSky.dome ? gSky.dome->parts[0].material->texture : nullptr; };

    ASSERT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 1);
    ASSERT_NE(domeTexture(), nullptr);
    EXPECT_EQ(domeTexture(), FindTexture("SKY~DEFAULT")) << "no world: the built-in sky";
    EndFrame();

    World first, second;
    first.conditions.resize(1);
    second.conditions.resize(1);
    std::snprintf(first.conditions[0].sky, sizeof first.conditions[0].sky, "sky7");
    std::snprintf(second.conditions[0].sky, sizeof second.conditions[0].sky, "sky8");
    for (World* world : {&first, &second}) {
        gWorldPtr = world;
        StartWorldMeshRebuild(*world, 0);
        EXPECT_EQ(gSky.dome, nullptr) << "the old sky goes with the old world's meshes";
        ResetFrameState();
        ASSERT_EQ(PrepareSky(nullptr, 0, 4096, 4096, 0xFF8090A0u, 0xFFB4B4B4u, true), 1);
        EndFrame();
        const Texture* shown = domeTexture();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown, FindTexture(world->conditions[0].sky)) << world->conditions[0].sky;
    }
    gWorldPtr = nullptr;
    FreeWorldMeshes();
    EXPECT_EQ(gSky.dome, nullptr);
    ResetWorldServices();
    FreeAllTextures();
}

}  // namespace
