// The cockpit's instrument read-outs as a player sees them at 1280x720: the driver's view of a headless race drawn
// through the GL backend on the software rasteriser, the dashboard painted into its texture with the game font
// and mapped onto the generated cockpit's instrument panel. The same frame is drawn again with another gear, and
// again with another speed: the pixels that differ are that read-out's ink. The gear, and the speed where the
// dashboard shows it in digits, must be at least as tall as the race standings' capitals (14 pixels at this size)
// so that they read at a glance. The cars cover the layout dashboard and both dial dashboards, with and without a
// digital speed, in a closed and an open cockpit. The pictures go to the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "interface/dashboard.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "graphics/immediate_batches.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "support/engine_text.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/race_view_scene.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/world_services.h"

// From graphics/builtin_textures.h, whose skin count clashes with the race's.
int CreateBuiltInTextures();

namespace {

constexpr int ShotW = 1280, ShotH = 720;

// A read-out's ink on screen: the columns it spans and its height in pixels.
struct Ink {
    int x0, x1, height;
};

// The groups of columns where the two frames differ (gaps up to `gap` columns join a group), each with the height
// of its differing pixels.
std::vector<Ink> InkGroups(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int gap) {
    std::vector<int> top(ShotW, ShotH), bottom(ShotW, -1);
    for (int y = 0; y < ShotH; ++y)
        for (int x = 0; x < ShotW; ++x)
            if (a[size_t(y) * ShotW + size_t(x)] != b[size_t(y) * ShotW + size_t(x)]) {
                top[size_t(x)] = std::min(top[size_t(x)], y);
                bottom[size_t(x)] = std::max(bottom[size_t(x)], y);
            }
    std::vector<Ink> groups;
    int start = -1, last = -1, groupTop = ShotH, groupBottom = -1;
    for (int x = 0; x <= ShotW; ++x) {
        const bool ink = x < ShotW && bottom[size_t(x)] >= 0;
        if (ink && (start < 0 || x - last > gap)) {
            if (start >= 0) groups.push_back({start, last, groupBottom - groupTop + 1});
            start = x;
            groupTop = ShotH;
            groupBottom = -1;
        }
        if (ink) {
            last = x;
            groupTop = std::min(groupTop, top[size_t(x)]);
            groupBottom = std::max(groupBottom, bottom[size_t(x)]);
        }
    }
    if (start >= 0) groups.push_back({start, last, groupBottom - groupTop + 1});
    return groups;
}

struct Dashboard {
    const char* code;
    bool digitalSpeed;  // the speed in digits (else by a needle)
};
void PrintTo(const Dashboard& d, std::ostream* os) { *os << d.code; }

class CockpitReadouts : public ::testing::TestWithParam<Dashboard> {
protected:
    void SetUp() override {
        std::string error;
        if (!StartGlEngine(ShotW, ShotH, &error)) GTEST_SKIP() << error;
        ASSERT_TRUE(content_.Ok());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        buildFolder_ = here;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 2, error)) << error;
        race_ = std::make_unique<HeadlessRace>(dir_.Path());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.laps = 1;
        setup.carModel = RosterIndex(GetParam().code);
        ASSERT_GE(setup.carModel, 0) << GetParam().code;
        ASSERT_TRUE(race_->Start(setup, error)) << error;
        ASSERT_TRUE(PrepareRaceViewScene(*race_->world(), ShotW, ShotH));
        ASSERT_TRUE(StartEngineText(content_.Root() + "/data/abc/qzt.abc", error)) << error;
        ASSERT_EQ(chdir(content_.Root().c_str()), 0);
        const int made = CreateBuiltInTextures();  // the dashboard's texture and its light spots
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        ASSERT_EQ(made, 1);
        gRaceServices.paintDashboard = [](const Car& car, float frameRate) { return DrawDashboard(car, frameRate); };
        gConfig.clocksInternal = 1;
    }
    void TearDown() override {
        gRaceServices.paintDashboard = nullptr;
        race_.reset();
        FreeRaceViewScene();
        StopEngineText();
        StopGlEngine();
        ResetWorldServices();
        if (!buildFolder_.empty() && chdir(buildFolder_.c_str()) != 0) {
        }
    }

    static int RosterIndex(const char* code);

    // The driver's view with the viewed car showing this speed (m/s) and gear byte, saved under the build folder.
    std::vector<uint32_t> Shoot(float speed, uint8_t gear, const std::string& name) {
        Car& car = *gSession->viewedCar;
        car.speed = speed;
        car.drivetrain.gear = gear;
        SelectViewType(*gSession, ViewDriver);
        ResetFrameState();
        DrawRaceView(*gSession, 0.01f);
        EndFrame();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(ShotW) * ShotH) px.assign(size_t(ShotW) * ShotH, 0);
        if (chdir(buildFolder_.c_str()) == 0) SaveArgbPng(name, px, ShotW, ShotH);
        EXPECT_EQ(chdir(dir_.Path().c_str()), 0);
        return px;
    }

    GeneratedContent content_;
    std::string buildFolder_;
    TempDir dir_;
    std::unique_ptr<HeadlessRace> race_;
};

int CockpitReadouts::RosterIndex(const char* code) {
    for (int i = 0; i < CarModelCount; ++i)
        if (std::string(CarModels[i].code, 3) == code) return i;
    return -1;
}

// The ink of a read-out: the tallest group of differing columns (a dial dashboard's panel repeats the gear, half
// hidden behind the steering wheel's rim), as tall as it must be.
void ExpectReadable(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const std::string& what) {
    const std::vector<Ink> groups = InkGroups(a, b, 12);
    ASSERT_FALSE(groups.empty()) << what << ": the read-out changed";
    const Ink& tallest = *std::max_element(groups.begin(), groups.end(),
                                           [](const Ink& p, const Ink& q) { return p.height < q.height; });
    EXPECT_GE(tallest.height, 14) << what << " at x " << tallest.x0 << " to " << tallest.x1;
    EXPECT_LE(tallest.height, 80) << what << ": a read-out, not the panel";
}

TEST_P(CockpitReadouts, SpeedAndGearReadAtAGlance) {
    for (int i = 0; i < 30; ++i) race_->Frame();
    ASSERT_NE(gSession->viewedCar, nullptr);
    const std::string code = GetParam().code;
    // 88 km/h in third; then fifth; then 33 km/h in third.
    const std::vector<uint32_t> base = Shoot(24.5f, 4, "cockpit_readouts_" + code + ".png");
    const std::vector<uint32_t> gear = Shoot(24.5f, 6, "cockpit_readouts_" + code + "_gear.png");
    ExpectReadable(base, gear, code + " gear");
    if (GetParam().digitalSpeed) {
        const std::vector<uint32_t> speed = Shoot(9.2f, 4, "cockpit_readouts_" + code + "_speed.png");
        ExpectReadable(base, speed, code + " speed");
    }
}

INSTANTIATE_TEST_SUITE_P(Roster, CockpitReadouts,
                         ::testing::Values(Dashboard{"ORB", true}, Dashboard{"VKL", false}, Dashboard{"ORT", false},
                                           Dashboard{"TSJ", true}, Dashboard{"HLN", true}, Dashboard{"MRS", true},
                                           Dashboard{"CDM", true}),
                         [](const ::testing::TestParamInfo<Dashboard>& info) { return std::string(info.param.code); });

}  // namespace
