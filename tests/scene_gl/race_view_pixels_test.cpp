// A short race of scripted cars on the headless oval, watched through the GL backend on the software
// rasteriser from the cockpit, the chase camera and a trackside camera. Each frame is saved as a PNG; the
// checks read the pictures: sky colours above the horizon, road colours below it; and scenery, people and name
// tags drawn inside the screen bounds that the test projects from their placement itself.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "interface/dashboard.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "scene/camera.h"
#include "scene/human_system.h"
#include "graphics/builtin_textures.h"
#include "graphics/materials.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "scene_text.h"
#include "platform/system/files.h"
#include "support/engine_text.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/race_view_scene.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/scenery.h"
#include "world/world_services.h"

// From graphics/builtin_textures.h, whose skin count clashes with the race's.
int CreateBuiltInTextures();
extern Material* gBackgroundMaterial;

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
        ASSERT_TRUE(PrepareRaceViewScene(*race_->world(), W, H)) << "the world has display meshes";
    }
    void TearDown() override {
        race_.reset();
        FreeRaceViewScene();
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
    const auto drawCar = gScenePassServices.drawCar;
    ASSERT_NE(drawCar, nullptr);
    gScenePassServices.drawCar = nullptr;
    const std::vector<uint32_t> noCars = Shoot(ViewFollow, "scene_gl_chase_without_cars.png");
    gScenePassServices.drawCar = drawCar;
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

// The frames as the program begins them: the main loop starts each one by the top of the clear-mode stack (the
// menus' background picture unless a screen takes the frame) before the session draws its view. The race view
// draws its sky all the same, over whatever picture the menus have.
TEST_F(RaceViewPixels, TheSkyShowsWhenTheFrameBeginsAsTheMainLoopBeginsIt) {
    for (int i = 0; i < 50; ++i) race_->Frame();
    ASSERT_NE(gSession->viewedCar, nullptr);
    Material* const savedBackground = gBackgroundMaterial;
    gBackgroundMaterial = DefaultMaterial();  // untextured: a white picture over the whole screen
    SelectViewType(*gSession, ViewFollow);
    gFrame.frameBegun = gFrame.frameSkipped = false;  // as the engine's frame start does
    BeginFrameWithBackground();
    DrawRaceView(*gSession, 0.01f);
    EndFrame();
    gBackgroundMaterial = savedBackground;
    const std::vector<uint32_t> px = ReadGlBackBuffer();
    char here[4096];
    const bool back = getcwd(here, sizeof here) != nullptr;
    if (!buildFolder_.empty() && chdir(buildFolder_.c_str()) == 0) SaveArgbPng("scene_gl_chase_main_loop_frame.png", px, W, H);
    if (back) {
        ASSERT_EQ(chdir(here), 0);
    }
    EXPECT_GT(Share(px, 0, H / 8, 0, W, IsSky), 0.9) << "sky along the top, not the menus' picture";
    EXPECT_GT(Share(px, H * 3 / 4, H, W / 3, W * 2 / 3, IsRoad), 0.6) << "road behind the car";
}

// The cockpit: the frame paints the viewed car's dashboard into its texture before the scene (in the driver's view,
// with the dashboard part of "Clocks Internal "), and the car's cockpit shows it on its instrument panel in front
// of the driver, with the dashboard around the steering wheel. A display dashboard's texture goes on screen after
// the scene. Other views paint nothing.
std::vector<std::string> gDashboardCalls;
Texture* gPanelTexture = nullptr;
int gPassesAtPaint = -1;

TEST_F(RaceViewPixels, TheCockpitShowsItsDashboardPaintedForTheFrame) {
    for (int i = 0; i < 50; ++i) race_->Frame();
    ASSERT_NE(gSession->viewedCar, nullptr);
    ASSERT_EQ(CreateBuiltInTextures(), 1);  // the dashboard's texture, as start-up makes it
    const uint32_t savedBackground = gConfig.dashColours[0];
    gConfig.dashColours[0] = 0xFF00FF;  // the layout dashboard's background: magenta, found nowhere else
    gConfig.clocksInternal = 1;
    gDashboardCalls.clear();
    gRaceServices.paintDashboard = [](const Car& car, float frameRate) {
        gDashboardCalls.push_back("paint");
        gPassesAtPaint = gScenePass.passes;
        return DrawDashboard(car, frameRate);
    };
    gRaceServices.drawDashboardPanel = [](Texture* t) { gDashboardCalls.push_back(t ? "panel" : "empty panel"); };
    const std::vector<uint32_t> cockpit = Shoot(ViewDriver, "scene_gl_cockpit_dashboard.png");
    EXPECT_EQ(gDashboardCalls, std::vector<std::string>{"paint"});
    EXPECT_EQ(gScenePass.passes, gPassesAtPaint + 1) << "painted before the frame's scene pass";
    // The instrument panel in the lower middle, through the steering wheel: the painted background.
    auto magenta = [](uint32_t p) { return Red(p) > Green(p) + 40 && Blue(p) > Green(p) + 40; };
    int panel = 0, elsewhere = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (!magenta(cockpit[size_t(y) * W + x])) continue;
            ++((x >= W / 4 && x < W * 3 / 4 && y >= H / 2) ? panel : elsewhere);
        }
    EXPECT_GT(panel, W * H / 100) << "the dashboard's picture on the instrument panel";
    EXPECT_EQ(elsewhere, 0);
    // The dashboard and door trims fill the bottom of the view across its width: without the cars it is road.
    const auto drawCar = gScenePassServices.drawCar;
    gScenePassServices.drawCar = nullptr;
    const std::vector<uint32_t> noCars = Shoot(ViewDriver, "scene_gl_cockpit_without_cars.png");
    gScenePassServices.drawCar = drawCar;
    int covered = 0, bottom = 0;
    for (int y = H * 7 / 8; y < H; ++y)
        for (int x = 0; x < W; ++x, ++bottom) covered += cockpit[size_t(y) * W + x] != noCars[size_t(y) * W + x];
    EXPECT_GT(covered, bottom * 95 / 100) << "the car's cockpit along the bottom of the view";
    // And the road ahead over the dashboard, under the horizon.
    EXPECT_GT(Share(cockpit, H / 2 + 4, H / 2 + 12, W / 2 + 20, W * 3 / 4, IsRoad), 0.6);

    // A display dashboard's texture is framed on screen after the scene; the follow view and a driver's view
    // without the dashboard part paint nothing.
    gRaceServices.paintDashboard = [](const Car&, float) {
        gDashboardCalls.push_back("paint");
        return gPanelTexture;
    };
    Texture display;
    gPanelTexture = &display;
    gDashboardCalls.clear();
    Shoot(ViewDriver, "scene_gl_cockpit_display.png");
    EXPECT_EQ(gDashboardCalls, (std::vector<std::string>{"paint", "panel"}));
    gDashboardCalls.clear();
    Shoot(ViewFollow, "scene_gl_follow_no_dashboard.png");
    gConfig.clocksInternal = 2;
    Shoot(ViewDriver, "scene_gl_cockpit_virtual_clocks.png");
    EXPECT_TRUE(gDashboardCalls.empty());
    gPanelTexture = nullptr;
    gRaceServices.paintDashboard = nullptr;
    gRaceServices.drawDashboardPanel = nullptr;
    gConfig.dashColours[0] = savedBackground;
    gConfig.clocksInternal = 1;
}

}  // namespace

namespace {

struct V {
    double x, y, z;
};
V Sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V Cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
V Unit(V a) {
    const double l = std::sqrt(Dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}
V Metres(const FixedVec3& p) { return {p.x / 65536.0, p.y / 65536.0, p.z / 65536.0}; }

// A screen rectangle in pixels, [x0, x1) x [y0, y1).
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// A pinhole camera from the camera's own eye and backward axis (no roll): the view's width at distance 1 is the
// projection's zoom, its height that over the aspect.
struct Pinhole {
    V eye, forward, right, up;
    double zoom;

    static Pinhole Now() {
        Pinhole p;
        p.eye = Metres(gCamera->position);
        const V back = Metres(gCamera->backward);
        p.forward = Unit({-back.x, -back.y, -back.z});
        p.right = Unit(Cross(p.forward, {0, 0, 1}));
        p.up = Cross(p.right, p.forward);
        p.zoom = gCameraState.zoom;
        return p;
    }
    V Along(double ahead, double aside) const {
        const V flat = Unit({forward.x, forward.y, 0});
        const V side = Unit(Cross(flat, {0, 0, 1}));
        return {eye.x + flat.x * ahead + side.x * aside, eye.y + flat.y * ahead + side.y * aside, 0};
    }
    // The rectangle covering the box of world corners lo..hi, widened by a margin of pixels.
    Box Project(V lo, V hi, int margin) const {
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int k = 0; k < 8; ++k) {
            const V c{k & 1 ? hi.x : lo.x, k & 2 ? hi.y : lo.y, k & 4 ? hi.z : lo.z};
            const V d = Sub(c, eye);
            const double depth = std::max(Dot(d, forward), 0.1);
            const double sx = W / 2.0 + Dot(d, right) / depth / (zoom / 2) * (W / 2.0);
            const double sy = H / 2.0 - Dot(d, up) / depth / (zoom / 2 / (double(W) / H)) * (H / 2.0);
            x0 = std::min(x0, sx), x1 = std::max(x1, sx), y0 = std::min(y0, sy), y1 = std::max(y1, sy);
        }
        return {int(std::floor(x0)) - margin, int(std::floor(y0)) - margin, int(std::ceil(x1)) + margin,
                int(std::ceil(y1)) + margin};
    }
};

struct Changes {
    int inside = 0, outside = 0;
};
Changes Compare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const Box& box) {
    Changes c;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = a[size_t(y) * W + x], q = b[size_t(y) * W + x];
            const int d = std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q));
            if (d <= 12) continue;
            ++(box.Contains(x, y) ? c.inside : c.outside);
        }
    return c;
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

}  // namespace

// Scenery on the grid in front of the chase camera, one object at a time: each frame differs from the frame
// without it only inside the rectangle its placement projects to. The other cars carry name tags.
// The mirror pass: the view behind the car rendered into the mirror texture's middle rows (128 to 384 of 512),
// frame after frame. Behind a car on the grid lies the road: the texture holds more than the fog colour it is
// cleared to, in the second frame as in the first (each pass starts on a cleared depth surface).
TEST_F(RaceViewPixels, TheMirrorPassRendersTheRoadBehindEveryFrame) {
    for (int i = 0; i < 50; ++i) race_->Frame();
    ASSERT_NE(gSession->viewedCar, nullptr);
    ASSERT_EQ(CreateBuiltInTextures(), 1);  // the mirror's texture, as start-up makes it
    ASSERT_TRUE(gBuiltIn.mirror && gBuiltIn.mirror->texture && gBuiltIn.mirror->texture->texture);
    const int savedMirror = gConfig.mirrorInternal;
    gConfig.mirrorInternal = 2;  // the virtual mirror
    for (int frame = 0; frame < 2; ++frame) {
        SCOPED_TRACE(frame);
        Shoot(ViewDriver, "scene_gl_cockpit_virtual_mirror.png");
        gfx::Surface* surface = gBuiltIn.mirror->texture->texture->GetSurfaceLevel(0);
        ASSERT_NE(surface, nullptr);
        gfx::LockedRect r{};
        ASSERT_EQ(surface->LockRect(r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        int road = 0, n = 0;
        for (int y = 160; y < 352; y += 4)
            for (int x = 0; x < 512; x += 4, ++n) road += IsRoad(reinterpret_cast<const uint32_t*>(r.bits + size_t(y) * r.pitch)[x]);
        surface->UnlockRect();
        EXPECT_GT(road, n / 5) << "the road behind the car in the mirror";
    }
    gConfig.mirrorInternal = savedMirror;
}

TEST_F(RaceViewPixels, SceneryPeopleAndNameTagsAppearWhereTheirPlacesProject) {
    // The build's game folder is found from the build folder; the race runs in its own.
    GeneratedContent content;
    char here[4096];
    ASSERT_NE(getcwd(here, sizeof here), nullptr);
    ASSERT_EQ(chdir(buildFolder_.c_str()), 0);
    const bool haveContent = content.Ok();
    ASSERT_EQ(chdir(here), 0);
    ASSERT_TRUE(haveContent);
    ASSERT_TRUE(platform::CreateFolder(folder_->Path() + "/data/hmn"));
    ASSERT_TRUE(CopyFile(content.Root() + "/data/hmn/hmn.hmn", folder_->Path() + "/data/hmn/hmn.hmn"));
    std::string error;
    ASSERT_TRUE(StartEngineText(content.Root() + "/data/abc/qzt.abc", error)) << error;
    ASSERT_TRUE(LoadHumanSystem(nullptr));
    for (int i = 0; i < 50; ++i) race_->Frame();  // on the grid, waiting for the lights
    World& world = *race_->world();
    Race& race = *gRace;
    ASSERT_NE(gSession->viewedCar, nullptr);
    const Car* viewed = gSession->viewedCar;
    for (int i = 0; i < 5; ++i) Shoot(ViewFollow, "scene_gl_settle.png");
    race.wind = 1;  // flags fly only in a race with wind
    const std::vector<uint32_t> bare = Shoot(ViewFollow, "scene_gl_grid_bare.png");
    const Pinhole cam = Pinhole::Now();
    const double ground = viewed->position.z / 65536.0 - 0.3;
    struct Case {
        const char* name;
        double ahead, aside;                   // m from the camera
        V lo, hi;                              // bounds around the foot, m (x across the view, y along it)
        std::unique_ptr<WorldObject> (*make)(V foot, double ground);
        int minimumPixels;
    };
    const Case cases[] = {
        {"tree", 22, -7, {-6, -6, 0}, {6, 6, 11},
         [](V f, double g) -> std::unique_ptr<WorldObject> {
             auto t = std::make_unique<Tree>(RoundToInt32(f.x * 65536), RoundToInt32(f.y * 65536));
             t->baseHeight = float(g);
             t->trunkHeight = 3.0f;
             t->trunkRadius = 0.3f;
             t->leafCount = 8;
             t->crownWidth = t->crownHeight = 1.5f;
             t->seed = 9;
             return t;
         },
         60},
        {"flag", 20, 6, {-2.6, -2.6, 0}, {2.6, 2.6, 4.2},
         [](V f, double g) -> std::unique_ptr<WorldObject> {
             auto c = std::make_unique<ClothFlag>(RoundToInt32(f.x * 65536), RoundToInt32(f.y * 65536));
             c->poleTop = float(g) + 4.0f;
             c->width = 2.0f;
             c->height = 1.5f;
             return c;
         },
         30},
        {"crowd", 18, -6, {-3.6, -3.6, 0}, {3.6, 3.6, 2.6},
         [](V f, double g) -> std::unique_ptr<WorldObject> {
             auto r = std::make_unique<CrowdRow>(RoundToInt32(f.x * 65536), RoundToInt32(f.y * 65536));
             r->length = 6.0f;
             r->startHeight = r->endHeight = float(g);
             r->startSize = r->endSize = 1.0f;
             r->heading = 0;
             return r;
         },
         40},
        {"marshal", 14, 5, {-1.2, -1.2, 0}, {1.2, 1.2, 2.4},
         [](V f, double g) -> std::unique_ptr<WorldObject> {
             auto s = std::make_unique<StandingFigure>(RoundToInt32(f.x * 65536), RoundToInt32(f.y * 65536));
             s->height = float(g);
             return s;
         },
         20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const V foot = cam.Along(c.ahead, c.aside);
        world.objects.push_back(c.make(foot, ground));
        WorldObject& o = *world.objects.back();
        o.Place();
        world.crowdDensity = 1.0f;
        CreateWorldPeople(world, 0x1234);
        char name[64];
        std::snprintf(name, sizeof name, "scene_gl_grid_%s.png", c.name);
        const std::vector<uint32_t> shot = Shoot(ViewFollow, name);
        const Box box = cam.Project({foot.x + c.lo.x, foot.y + c.lo.y, ground + c.lo.z},
                                    {foot.x + c.hi.x, foot.y + c.hi.y, ground + c.hi.z}, 3);
        const Changes d = Compare(shot, bare, box);
        EXPECT_GE(d.inside, c.minimumPixels) << "drawn where it stands";
        EXPECT_LE(d.outside, d.inside / 50) << "and nowhere else";
        // People are lit by the scene light: much of a figure (skin, tops) shows in colour, not as a black shape.
        if (std::string(c.name) == "crowd" || std::string(c.name) == "marshal") {
            int lit = 0;
            for (int y = std::max(box.y0, 0); y < std::min(box.y1, H); ++y)
                for (int x = std::max(box.x0, 0); x < std::min(box.x1, W); ++x) {
                    const uint32_t p = shot[size_t(y) * W + x];
                    if (p != bare[size_t(y) * W + x] && std::max({Red(p), Green(p), Blue(p)}) >= 40) ++lit;
                }
            EXPECT_GE(lit, d.inside / 5) << "lit pixels of the figures";
        }
        FreeWorldPeople(world);
        world.objects.pop_back();
    }

    // A layout marker with a figure number shows that person where the marker stands.
    {
        SCOPED_TRACE("layout marker");
        const V foot = cam.Along(14, -5);
        LayoutObjectRecord marker;
        marker.x = int16_t(std::lround(foot.x * 16));
        marker.y = int16_t(std::lround(foot.y * 16));
        marker.z = int8_t(std::lround(ground * 4));
        marker.flags = 0x80 | 1;  // a special marker of width 0 showing figure 1
        marker.index = LayoutMarkerIndex;
        marker.heading = 128;
        ASSERT_EQ(AddLayoutMarker(world, marker, nullptr), 1);
        ASSERT_NE(world.layout.markers.back().person.figure, nullptr);
        const std::vector<uint32_t> shot = Shoot(ViewFollow, "scene_gl_grid_layout_marker.png");
        const Box box = cam.Project({foot.x - 1.2, foot.y - 1.2, ground}, {foot.x + 1.2, foot.y + 1.2, ground + 2.4}, 3);
        const Changes d = Compare(shot, bare, box);
        EXPECT_GE(d.inside, 20) << "drawn where it stands";
        EXPECT_LE(d.outside, d.inside / 50) << "and nowhere else";
        bool routeChanged = false;
        RemoveLayoutObject(world, marker, routeChanged);
        EXPECT_TRUE(world.layout.markers.empty());
    }

    // Name tags over the cars, filmed from the side by a track camera (a far view: the viewed car is tagged too).
    PlaceTrackCamera();
    ShowHud(true);
    gConfig.showNames = 1;
    const std::vector<uint32_t> tagged = Shoot(ViewTv, "scene_gl_grid_name_tags.png");
    const Pinhole tv = Pinhole::Now();
    ShowHud(false);
    const std::vector<uint32_t> untagged = Shoot(ViewTv, "scene_gl_grid_without_tags.png");
    int tagsSeen = 0;
    std::vector<Box> boxes;
    for (int i = 0; i < race.playerCount; ++i) {
        Car* c = race.slots[i].car.get();
        if (!c) continue;
        const V top = Metres(c->GetReferencePoint());
        // A name of up to 24 characters of 0.3 m, 1.5 m above the car, 0.45 m high.
        boxes.push_back(tv.Project({top.x - 4, top.y - 4, top.z + 1.2}, {top.x + 4, top.y + 4, top.z + 2.2}, 2));
    }
    int outside = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = tagged[size_t(y) * W + x];
            if (p == untagged[size_t(y) * W + x]) continue;
            bool in = false;
            for (const Box& b : boxes) in = in || b.Contains(x, y);
            if (!in) ++outside;
            else if (Green(p) > Red(p) + 30 && Green(p) > Blue(p) + 60) ++tagsSeen;
        }
    EXPECT_GT(tagsSeen, 15) << "tag text in its green over the cars ahead";
    EXPECT_EQ(outside, 0) << "nothing else changes";
    StopEngineText();
    FreeHumanSystem();
}

// The shadows of the cars on the grid, filmed by a track camera with the scene light slanting towards it: the
// same frame with shadows switched off differs only by darker pixels, and those lie where the test projects
// each car's box along the light onto the ground below it.
TEST_F(RaceViewPixels, CarShadowsDarkenTheGroundWhereTheCarsBoxesProjectAlongTheLight) {
    for (int i = 0; i < 50; ++i) race_->Frame();  // on the grid, waiting for the lights
    ASSERT_NE(gSession->viewedCar, nullptr);
    // Towards the light: up, and away from the camera placed at +x, so that the shadows fall towards it.
    const V light = Unit({-0.6, 0.2, 1.0});
    gCamera->lightDirection = {RoundToInt32(light.x * 65536), RoundToInt32(light.y * 65536),
                               RoundToInt32(light.z * 65536)};
    ASSERT_EQ(CreateBuiltInTextures(), 1);  // the silhouettes' material, as start-up makes it
    PlaceTrackCamera();
    const int savedMode = gConfig.shadowMode;
    gConfig.shadowMode = 1;
    Shoot(ViewTv, "scene_gl_shadows_settle.png");
    const std::vector<uint32_t> shadowed = Shoot(ViewTv, "scene_gl_shadows_on.png");
    const Pinhole tv = Pinhole::Now();
    gConfig.shadowMode = 0;
    const std::vector<uint32_t> plain = Shoot(ViewTv, "scene_gl_shadows_off.png");
    gConfig.shadowMode = savedMode;

    // Each car's box (its extents, from 1 m below its origin to its top) and that box's shadow on a ground
    // anywhere from 1 m below the origin up to it.
    std::vector<Box> boxes;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const Car* car = gRace->slots[i].car.get();
        if (!car) continue;
        const float* e = car->extents;
        const V origin = Metres(car->position);
        const FloatMat3& o = car->orientation;
        double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
        for (int k = 0; k < 8; ++k) {
            const double bx = k & 1 ? e[2] : e[3], by = k & 2 ? e[0] : e[1], bz = k & 4 ? e[4] : -1.0;
            const V corner = {origin.x + o.m[0][0] * bx + o.m[0][1] * by + o.m[0][2] * bz,
                              origin.y + o.m[1][0] * bx + o.m[1][1] * by + o.m[1][2] * bz,
                              origin.z + o.m[2][0] * bx + o.m[2][1] * by + o.m[2][2] * bz};
            for (double ground : {origin.z - 1.0, origin.z}) {
                const double t = std::max(corner.z - ground, 0.0) / light.z;
                for (const V& p : {corner, V{corner.x - light.x * t, corner.y - light.y * t, ground}}) {
                    const Box b = tv.Project(p, p, 0);
                    x0 = std::min<double>(x0, b.x0), y0 = std::min<double>(y0, b.y0);
                    x1 = std::max<double>(x1, b.x1), y1 = std::max<double>(y1, b.y1);
                }
            }
        }
        boxes.push_back({int(x0) - 3, int(y0) - 3, int(x1) + 3, int(y1) + 3});
    }
    ASSERT_FALSE(boxes.empty());
    int darker = 0, lighter = 0, outside = 0;
    std::vector<int> perCar(boxes.size(), 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint32_t p = shadowed[size_t(y) * W + x], q = plain[size_t(y) * W + x];
            const int d = (Red(p) + Green(p) + Blue(p)) - (Red(q) + Green(q) + Blue(q));
            if (std::abs(d) <= 6) continue;
            int in = -1;
            for (size_t b = 0; b < boxes.size(); ++b)
                if (boxes[b].Contains(x, y)) in = int(b);
            if (in < 0) {
                ++outside;
            } else if (d < 0 && IsRoad(q)) {
                ++darker;
                ++perCar[size_t(in)];
            } else if (d > 0) {
                ++lighter;
            }
        }
    // A car's shadow on the road is some tens of pixels across here, a few hundred in all.
    EXPECT_GT(darker, 300) << "road darkened by the cars' shadows";
    for (size_t b = 0; b < boxes.size(); ++b) EXPECT_GT(perCar[b], 60) << "under car " << b;
    EXPECT_EQ(lighter, 0) << "a shadow only darkens";
    EXPECT_LE(outside, darker / 50) << "shadows only near the cars";
    // A shadow is a patch: a darkened pixel with nothing darkened in the rows just above and below it belongs to a
    // line, such as a shadow tile's edge showing on the ground (a patch's pointed ends give a few).
    auto darkened = [&](int x, int y) {
        if (x < 0 || x >= W || y < 0 || y >= H) return false;
        const uint32_t p = shadowed[size_t(y) * W + x], q = plain[size_t(y) * W + x];
        return (Red(p) + Green(p) + Blue(p)) - (Red(q) + Green(q) + Blue(q)) < -6;
    };
    int thin = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            if (darkened(x, y) && !darkened(x - 1, y - 1) && !darkened(x, y - 1) && !darkened(x + 1, y - 1) &&
                !darkened(x - 1, y + 1) && !darkened(x, y + 1) && !darkened(x + 1, y + 1))
                ++thin;
    EXPECT_LE(thin, darker / 50) << "thin dark lines beside the shadows";
}
