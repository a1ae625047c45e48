// A race on a generated circuit with the GL device up: the session cuts the track's light map from the path's
// lighting record of the current conditions, the cars drawn in the race view take their light map texture from
// it, and the session's end puts the flat default map back.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "race/game_session.h"
#include "race/race.h"
#include "scene/car_lighting.h"
#include "scene/car_model.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/race_view_scene.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int W = 160, H = 120;

GeneratedContent gContent;

TEST(TrackLightMapRace, TheSessionCutsTheTracksLightMapAndTheCarsShowIt) {
    ASSERT_TRUE(gContent.Ok());
    std::string error;
    if (!StartGlEngine(W, H, &error)) GTEST_SKIP() << error;
    char here[4096];
    const std::string back = getcwd(here, sizeof here) ? here : "";
    {
        HeadlessRace race(gContent.Root());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 1;
        setup.worldName = "Harrowvale";
        ASSERT_TRUE(race.Start(setup, error)) << error;
        World& world = *race.world();
        ASSERT_NE(world.pathWithNodes, nullptr);
        EXPECT_TRUE(gLightMap.trackMap) << "the session cut the track's map";
        EXPECT_EQ(gLightMap.imageWidth, 8);
        EXPECT_EQ(gLightMap.imageHeight, int(world.pathWithNodes->nodes.size()));
        EXPECT_GT(gLightMap.textureCount, 0);

        ASSERT_TRUE(PrepareRaceViewScene(world, W, H));
        for (int i = 0; i < 300; ++i) race.Frame();
        ASSERT_NE(gSession, nullptr);
        ASSERT_NE(gSession->viewedCar, nullptr);
        SelectViewType(*gSession, ViewFollow);
        ResetFrameState();
        DrawRaceView(*gSession, 0.01f);
        EndFrame();
        const CarDisplayModel* d = CarDisplayModelOf(*gSession->viewedCar);
        ASSERT_NE(d, nullptr);
        const Texture* map = d->lighting.lightMap;
        EXPECT_NE(std::find(gLightMap.textures.begin(), gLightMap.textures.end(), map), gLightMap.textures.end())
            << "the viewed car drew with the track's map";
        race.Stop();
        EXPECT_FALSE(gLightMap.trackMap) << "the flat default map after the session";
        FreeRaceViewScene();
    }
    FreeLightMap();
    StopGlEngine();
    ResetWorldServices();
    if (!back.empty() && chdir(back.c_str()) != 0) {
    }
}

}  // namespace
