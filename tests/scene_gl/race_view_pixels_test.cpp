// A short race of scripted cars on the headless oval, watched through the GL backend on the software
// rasteriser from the cockpit, the chase camera and a trackside camera. Each frame is saved as a PNG; the
// checks read the pictures: sky colours above the horizon, road colours below it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/mesh.h"
#include "graphics/world_drawing.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_views.h"
#include "race/scene_pass.h"
#include "scene/camera.h"
#include "scene/particles.h"
#include "scene/scene_install.h"
#include "scene/screen_layout.h"
#include "scene/skid_marks.h"
#include "scene/sky.h"
#include "scene/view_files.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/world_services.h"

namespace {

constexpr int W = 320, H = 240;
constexpr int RaceFrames = 1200;  // 12 s: past the start lights, the cars under way

int Red(uint32_t p) { return int((p >> 16) & 255); }
int Green(uint32_t p) { return int((p >> 8) & 255); }
int Blue(uint32_t p) { return int(p & 255); }

// The default sky is blue above a pale haze: clearly more blue than red.
bool IsSky(uint32_t p) { return Blue(p) >= Red(p) + 20; }
// The tarmac (90, 90, 95) under white light: grey, neither blue sky nor green verge.
bool IsRoad(uint32_t p) {
    return std::abs(Red(p) - Green(p)) <= 12 && Blue(p) - Red(p) >= -4 && Blue(p) - Red(p) <= 16 && Red(p) < 200;
}

double Share(const std::vector<uint32_t>& px, int y0, int y1, int x0, int x1, bool (*test)(uint32_t)) {
    int n = 0, hit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) hit += test(px[size_t(y) * W + size_t(x)]) ? 1 : 0;
    return n ? double(hit) / n : 0;
}

class RaceViewPixels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!StartGlEngine(W, H, &error)) GTEST_SKIP() << error;
        char here[4096];
        if (getcwd(here, sizeof here)) buildFolder_ = here;
        folder_ = std::make_unique<TempDir>();
        ASSERT_TRUE(HeadlessRace::WriteContent(folder_->Path(), 4, error)) << error;
        race_ = std::make_unique<HeadlessRace>(folder_->Path());
        HeadlessRaceSetup setup;
        setup.cars = 3;
        setup.laps = 1;
        ASSERT_TRUE(race_->Start(setup, error)) << error;
        // The harness loads the world without graphics: its display meshes are made here.
        World& world = *race_->world();
        InstallWorldGraphics();
        InstallScene();  // car drawing for the scene pass
        gWorldServices.graphicsOn = true;
        ApplyWorldConditions(world);
        StartWorldMeshRebuild(world, 0);
        for (int i = 0; i < 100000 && WorldMeshStep(world, 0) != 0; ++i) {
        }
        ASSERT_GT(WorldMeshCount(), 0);
        ResetCamera();
        ResetRaceViews();
        ResetScenePass();
        ClearSkyMeshes();
        SetDefaultViewSettings();
        SetDefaultCarViews();
        LayoutScreens(W, H);
    }
    void TearDown() override {
        race_.reset();
        gScenePassHooks = ScenePassHooks{};
        FreeWorldMeshes();
        ClearSkyMeshes();
        FreeAllMeshes();
        ClearParticles();
        ClearSkidMarks();
        StopGlEngine();
        ResetWorldServices();
        if (!buildFolder_.empty() && chdir(buildFolder_.c_str()) != 0) {
        }
    }

    // One frame of the race view in the given view type, saved under the build folder.
    std::vector<uint32_t> Shoot(int viewType, const char* name) {
        SelectViewType(*gSession, viewType);
        ResetFrameState();
        DrawRaceView(*gSession, 0.01f);
        EndFrame();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (!buildFolder_.empty()) {
            char here[4096];
            const std::string back = getcwd(here, sizeof here) ? here : "";
            if (chdir(buildFolder_.c_str()) == 0) SaveArgbPng(name, px, W, H);
            if (!back.empty() && chdir(back.c_str()) != 0) {
            }
        }
        return px;
    }

    // A trackside camera 25 m to the side of the viewed car, 6 m up, filming the whole track.
    void PlaceTrackCamera() {
        World& world = *race_->world();
        const Car& car = *gSession->viewedCar;
        const FixedVec3 p = car.position;
        auto camera = std::make_unique<CameraPosition>(p.x + 25 * 65536, p.y + 5 * 65536);
        camera->height = float(p.z / 65536.0) + 6.0f;
        camera->cameraFlags = 1;  // fixed zoom
        camera->zoom = 1.0f;
        const int index = int(world.objects.size());
        world.objects.push_back(std::move(camera));
        const int32_t far = 20000 * 65536;
        world.areaVertices = {{-far, -far}, {far, -far}, {0, far}};
        world.areaTriangles.assign(1, AreaTriangle{});
        world.areaTriangles[0].vertex[0] = 0;
        world.areaTriangles[0].vertex[1] = 1;
        world.areaTriangles[0].vertex[2] = 2;
        world.areaTriangles[0].area = index;
        if (world.FindTriangleArea(p) != index) std::swap(world.areaTriangles[0].vertex[1], world.areaTriangles[0].vertex[2]);
        ASSERT_EQ(world.FindTriangleArea(p), index);
    }

    std::string buildFolder_;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<HeadlessRace> race_;
};

TEST_F(RaceViewPixels, CockpitChaseAndTracksideViewsShowSkyAboveAndRoadBelow) {
    for (int i = 0; i < RaceFrames; ++i) race_->Frame();
    ASSERT_NE(gSession, nullptr);
    ASSERT_NE(gSession->viewedCar, nullptr);
    EXPECT_GT(gSession->viewedCar->speed, 1.0f) << "the race is under way";

    const std::vector<uint32_t> cockpit = Shoot(ViewDriver, "scene_gl_cockpit.png");
    ASSERT_EQ(cockpit.size(), size_t(W) * H);
    EXPECT_GT(Share(cockpit, 0, H / 8, 0, W, IsSky), 0.9) << "sky along the top of the cockpit view";
    EXPECT_GT(Share(cockpit, H * 3 / 4, H, W / 3, W * 2 / 3, IsRoad), 0.6) << "the road ahead below the horizon";

    const std::vector<uint32_t> chase = Shoot(ViewFollow, "scene_gl_chase.png");
    EXPECT_GT(Share(chase, 0, H / 8, 0, W, IsSky), 0.9) << "sky along the top of the chase view";
    EXPECT_GT(Share(chase, H * 3 / 4, H, W / 3, W * 2 / 3, IsRoad), 0.6) << "road behind the car";
    // The viewed car is what the same frame lacks without car drawing, in the middle of the view.
    const auto drawCar = gScenePassHooks.drawCar;
    ASSERT_NE(drawCar, nullptr);
    gScenePassHooks.drawCar = nullptr;
    const std::vector<uint32_t> noCars = Shoot(ViewFollow, "scene_gl_chase_without_cars.png");
    gScenePassHooks.drawCar = drawCar;
    int inMiddle = 0, elsewhere = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (chase[size_t(y) * W + x] == noCars[size_t(y) * W + x]) continue;
            const bool middle = x >= W / 4 && x < W * 3 / 4 && y >= H / 4;
            ++(middle ? inMiddle : elsewhere);
        }
    EXPECT_GT(inMiddle, W * H / 50) << "the viewed car's pixels in the chase view";
    EXPECT_LT(elsewhere, inMiddle / 4) << "the car stands in the middle of the chase view";

    PlaceTrackCamera();
    const std::vector<uint32_t> trackside = Shoot(ViewTv, "scene_gl_trackside.png");
    EXPECT_GE(gRaceView.tvCameraIndex, 0) << "the track camera films the car";
    EXPECT_GT(Share(trackside, 0, H / 8, 0, W, IsSky), 0.9) << "sky along the top of the trackside view";
    // The camera looks down at the car on the road: the middle of the picture is road.
    EXPECT_GT(Share(trackside, H * 5 / 8, H * 7 / 8, W / 3, W * 2 / 3, IsRoad), 0.5) << "road around the car";
}

}  // namespace
