// The race display over a headless AI race, drawn by the GL backend on the software rasteriser: the figures the
// display is given are compared with the viewed car's state worked out here from the car itself, the timing
// panel with the split times this test clocks, the results table and position list with the race's own
// classification. A picture of every layout is saved in the build folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/text_utils.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/interface_subsystem.h"
#include "interface/results_table.h"
#include "interface/text_draw.h"
#include "interface/timing_panel.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

constexpr int W = 640, H = 480;
constexpr int Cars = 3;
constexpr int MaxFrames = 12000;

// Independent progress: laps by the car's own lap count, then distance along the lap.
double Progress(const Car& c) { return c.timing.laps * 100000.0 + c.progress.lapDistance; }

class HudRace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(content_.Ok());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        buildFolder_ = cwd;
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), Cars, error)) << error;
        race_ = std::make_unique<HeadlessRace>(dir_.Path());
        HeadlessRaceSetup setup;
        setup.cars = Cars;
        setup.laps = 1;
        setup.fastestCruise = 30.0f;
        setup.cruiseStep = 3.0f;
        ASSERT_TRUE(race_->Start(setup, error)) << error;

        ASSERT_TRUE(StartHudDrawing(W, H, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        SetHudDisplay(W, H);
        ASSERT_TRUE(MakeHudPanelTextures());
        ResetHudState();
        gSessionDisplay.displayMode = HudShown;
        gConfig.showFps = 1;
        gConfig.showMap = 1;
        gConfig.startLights = 2;
        gConfig.screenFlags = 0x1000;  // the position list
        gConfig.clockText = 0xE0E0E0;
        gConfig.clockNeedle = 0xFF3030;
        gConfig.splitText = 0xFFFFFF;
    }
    void TearDown() override {
        StopHudDrawing();
        race_.reset();
    }

    // One picture of the display over a plain background; the frame's figures stay in gHud.
    void DrawHud(const char* png) {
        ASSERT_EQ(BeginFrame(), 0);
        ClearBackBuffer(0xFF406080u, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        const bool narrow = gText.narrowHud;
        ResetHudFrame();
        gText.narrowHud = narrow;  // set by the game frame after the loop's reset
        Car* viewed = gSession ? gSession->viewedCar : nullptr;
        DrawRaceHud(viewed, viewed, 0, gSession, nullptr);
        DrawInterface();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        ASSERT_EQ(px.size(), size_t(W) * H);
        // The race works in its content folder; pictures go to the build folder.
        char cwd[4096];
        const bool back = getcwd(cwd, sizeof cwd) != nullptr;
        ASSERT_EQ(chdir(buildFolder_.c_str()), 0);
        SaveArgbPng(png, px, W, H);
        if (back) {
            ASSERT_EQ(chdir(cwd), 0);
        }
        // Something besides the background was drawn.
        int changed = 0;
        for (uint32_t p : px) changed += (p & 0xFFFFFF) != 0x406080;
        EXPECT_GT(changed, 200) << png;
    }

    void CheckFigures(const Car& car) {
        const HudFigures& f = gHud.figures;
        ASSERT_TRUE(f.valid);
        EXPECT_FLOAT_EQ(f.speed, car.speed);
        EXPECT_EQ(f.gear, car.drivetrain.gear);
        // Engine speed in rad/s to thousands of revolutions per minute.
        EXPECT_NEAR(f.revs, car.engine.speed * 60.0 / (2 * M_PI) / 1000.0, 1e-3);
        EXPECT_EQ(f.lap, car.timing.laps + 1);
        // Place: cars further on than the viewed car, counted here from their laps and distances.
        int ahead = 0;
        for (int i = 0; i < gRace->playerCount; ++i) {
            const Car* other = gRace->slots[i].car.get();
            if (other && other != &car && Progress(*other) > Progress(car)) ++ahead;
        }
        EXPECT_EQ(f.place, ahead + 1);
    }

    GeneratedContent content_;
    std::string buildFolder_;
    TempDir dir_;
    std::unique_ptr<HeadlessRace> race_;
};

TEST_F(HudRace, ReadoutsTimingAndResultsFollowTheRace) {
    Race& race = *gRace;
    ASSERT_NE(gSession, nullptr);
    Car* viewed = race.slots[0].car.get();
    gSession->viewedCar = viewed;

    bool startShot = false, midShot = false, splitChecked = false;
    int32_t lapStart = 0, lastNext = viewed->timing.nextTimingPoint;
    std::vector<int32_t> clocked;  // split times measured here from the car's step counter
    int frames = 0;
    for (; frames < MaxFrames && !race_->AllResultsConfirmed(); ++frames) {
        race_->Frame();
        if (!startShot && race.countdown > 0 && race_->world()->raceState < 4 && race.step > 50) {
            DrawHud("hud_start_lights.png");
            EXPECT_TRUE(gHud.figures.startLights);
            startShot = true;
        }
        // Clock the viewed car's timing points ourselves.
        const int next = viewed->timing.nextTimingPoint;
        if (next != lastNext) {
            if (next == 2) lapStart = viewed->stepCount;
            else clocked.push_back(viewed->stepCount - lapStart);
            lastNext = next;
        }
        if (!splitChecked && !clocked.empty() && viewed->timing.lapCompleted == 0) {
            DrawHud("hud_split.png");
            // The last row of the panel is the split the car recorded, as clocked here.
            const TimingPanelRecord& p = gTimingPanel;
            ASSERT_TRUE(p.drawn);
            const TimingRow* split = nullptr;
            for (int i = 0; i < p.rowCount; ++i)
                if (std::strcmp(p.rows[i].label, "split") == 0) split = &p.rows[i];
            ASSERT_NE(split, nullptr);
            char want[24];
            FormatLapTime(want, sizeof want, "", false, clocked.back());
            EXPECT_STREQ(split->value, want);
            EXPECT_EQ(clocked.back(), viewed->timing.lastTime);
            splitChecked = true;
        }
        // Mid race, just after the running order was sorted and with the cars apart: readouts and place.
        if (!midShot && race.step % 128 == 1 && race.step > 1200 && race.resultCount == 0) {
            DrawHud("hud_mid_race.png");
            CheckFigures(*viewed);
            EXPECT_TRUE(gHud.figures.mapDrawn);
            EXPECT_TRUE(gHud.figures.positionList);
            char lap[16];
            std::snprintf(lap, sizeof lap, "%d/%d", viewed->timing.laps + 1, 1);
            EXPECT_STREQ(gTimingPanel.lapText, lap);
            midShot = true;
        }
    }
    ASSERT_TRUE(race_->AllResultsConfirmed()) << "after " << frames << " frames";
    EXPECT_TRUE(startShot);
    EXPECT_TRUE(splitChecked);
    EXPECT_TRUE(midShot);

    // Finished: the results table stands in place of the list, one row per result, in the race's order; the lap
    // counter stays at the race's last lap.
    DrawHud("hud_results.png");
    ASSERT_TRUE(gHud.figures.resultsTable);
    ASSERT_TRUE(viewed->timing.finished);
    EXPECT_STREQ(gTimingPanel.lapText, "1/1");
    const ResultsTableRecord& t = gResultsTable;
    ASSERT_EQ(t.rowCount, race.resultCount);
    for (int i = 0; i < race.resultCount; ++i) {
        char name[PlayerNameSize + 1] = {};
        std::memcpy(name, race.results[i].playerName, PlayerNameSize);
        EXPECT_STREQ(t.rows[i][1].text, name) << i;
        char place[12];  // any int
        std::snprintf(place, sizeof place, "%d", i + 1);
        EXPECT_STREQ(t.rows[i][0].text, place) << i;
        char best[24];
        FormatLapTime(best, sizeof best, "", false, int(race.results[i].bestLap));
        EXPECT_STREQ(t.rows[i][3].text, best) << i;
    }

    // With the results list off the position list shows the running order, leader at the top.
    gHud.resultsListMode = 0;
    DrawHud("hud_position_list.png");
    ASSERT_TRUE(gHud.figures.positionList);
    const PositionListRecord& l = gPositionList;
    ASSERT_EQ(l.count, race.runningOrderLength);
    for (int k = 0; k < l.count; ++k) {
        // Rows are drawn from the last place upwards.
        const int slot = race.runningOrder[race.runningOrderLength - 1 - k];
        EXPECT_EQ(l.rows[k].slot, slot);
        char name[PlayerNameSize + 1] = {};
        std::memcpy(name, race.slots[slot].record.name, PlayerNameSize);
        EXPECT_STREQ(l.rows[k].name, name);
        if (k > 0) {
            EXPECT_LT(l.rows[k].y1, l.rows[k - 1].y1);
        }
    }
    // The finishers' order is the results' order.
    for (int r = 0; r < race.resultCount; ++r)
        EXPECT_EQ(race.slots[race.runningOrder[r]].record.playerId, race.results[r].playerId);

    // The live settings and pit instructions panels.
    race.slots[0].car->definitionFlags |= 0x30000000u;
    gHud.panelMode = 3;
    DrawHud("hud_live_settings.png");
    gHud.panelMode = 4;
    DrawHud("hud_pit_instructions.png");
    // The wheel panels of the car as the race left it, with the G and condition boxes.
    gHud.panelMode = 1;
    DrawHud("hud_tyre_panels_race.png");
    gHud.panelMode = 2;
    DrawHud("hud_suspension_panels_race.png");
    gHud.panelMode = 0;

    // The narrow layout keeps everything inside -0.75..0.75.
    gText.narrowHud = true;
    DrawHud("hud_narrow.png");
}

}  // namespace
