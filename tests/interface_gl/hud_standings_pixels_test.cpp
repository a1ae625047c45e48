// The race standings (the live position list) and the results table of a 20-car field as a player sees them at
// 1280x720, drawn by the GL backend on the software rasteriser with the game font: the names must read at a glance
// (capitals at least 14 pixels high, as a racing game's standings are at this size) and neither may cover anything
// else of the race display (the timing panel, the start lights and the track map share the right edge; the dials
// and the in-game menu lie below and to the left of the table). The display is drawn twice over a plain
// background, with and without the list or table: the pixels that differ are theirs. Pictures go to the build
// folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/hud.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/results_table.h"
#include "interface/text_draw.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "screens/game_menu_screen.h"
#include "world/world.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"

namespace {

constexpr int Cars = 20;
constexpr uint32_t Background = 0xFF406080u;

class HudStandings : public ::testing::Test {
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
        setup.laps = 3;
        setup.fastestCruise = 30.0f;
        setup.cruiseStep = 0.5f;
        ASSERT_TRUE(race_->Start(setup, error)) << error;
        ResetHudState();
        gSessionDisplay.displayMode = HudShown;
        gConfig.showFps = 1;
        gConfig.startLights = 2;
        gConfig.clockText = 0xE0E0E0;
        gConfig.splitText = 0xFFFFFF;
        // Under way, the running order sorted and the field spread out.
        for (int i = 0; i < 3000 && !(gRace->step > 1500 && gRace->step % 128 == 1); ++i) race_->Frame();
        ASSERT_EQ(gRace->runningOrderLength, Cars);
    }
    void TearDown() override {
        StopHudDrawing();
        race_.reset();
    }

    bool Start(int width, int height) {
        std::string error;
        EXPECT_TRUE(StartHudDrawing(width, height, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        SetHudDisplay(width, height);
        width_ = width;
        height_ = height;
        return MakeHudPanelTextures();
    }

    // The display over the plain background, read back and saved.
    std::vector<uint32_t> Draw(Car* viewed, uint32_t screenFlags, const char* png, Screen* menu = nullptr) {
        gConfig.screenFlags = screenFlags;
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        ResetHudFrame();
        if (menu) UpdateGameMenu(menu);
        DrawRaceHud(viewed, viewed, 0, gSession, nullptr);
        DrawInterface();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(width_) * height_) px.assign(size_t(width_) * height_, Background);
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) && chdir(buildFolder_.c_str()) == 0) {
            SaveArgbPng(png, px, width_, height_);
            EXPECT_EQ(chdir(cwd), 0);
        }
        return px;
    }

    // A row of text: its band and the left edge of the cell whose first glyph is measured.
    struct Band {
        float y0, y1, x0;
    };

    // The height in pixels of the first (leftmost) glyph drawn in each band: a capital, as every name starts with
    // one. The bands come from the list's or table's record; the ink from the pixels.
    std::vector<int> CapHeights(const std::vector<uint32_t>& with, const std::vector<uint32_t>& without,
                                const std::vector<Band>& bands) {
        std::vector<int> heights;
        for (const Band& b : bands) {
            const int y0 = std::max(0, int((b.y0 + 1) * height_ / 2));
            const int y1 = std::min(height_, int((b.y1 + 1) * height_ / 2) + 1);
            const int nameX0 = int((b.x0 + 1) * width_ / 2);
            auto ink = [&](int x, int y) {
                const size_t i = size_t(y) * size_t(width_) + size_t(x);
                return with[i] != without[i] && ((with[i] >> 8) & 255) > 150;  // the names are white or light grey
            };
            int firstX = -1, lastX = -1;
            for (int x = std::max(0, nameX0); x < width_ && lastX < 0; ++x) {
                bool any = false;
                for (int y = y0; y < y1; ++y) any = any || ink(x, y);
                if (any && firstX < 0) firstX = x;
                if (!any && firstX >= 0) lastX = x;
            }
            if (firstX < 0) {
                heights.push_back(0);
                continue;
            }
            int top = height_, bottom = -1;
            for (int x = firstX; x < (lastX < 0 ? width_ : lastX); ++x)
                for (int y = y0; y < y1; ++y)
                    if (ink(x, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            heights.push_back(bottom - top + 1);
        }
        return heights;
    }
    std::vector<int> CapHeights(const std::vector<uint32_t>& with, const std::vector<uint32_t>& without) {
        std::vector<Band> bands;
        const PositionListRecord& l = gPositionList;
        for (int r = 0; r < l.count; ++r) bands.push_back({l.rows[r].y0, l.rows[r].y1, l.right - 0.15f * l.scale});
        return CapHeights(with, without, bands);
    }

    // Every pixel the list drew lay on the bare background without it.
    void ExpectCoversNothing(const std::vector<uint32_t>& with, const std::vector<uint32_t>& without) {
        int listPixels = 0, covered = 0, first = -1;
        for (size_t i = 0; i < with.size(); ++i) {
            if (with[i] == without[i]) continue;
            ++listPixels;
            if (without[i] != Background) {
                ++covered;
                if (first < 0) first = int(i);
            }
        }
        EXPECT_GT(listPixels, 500) << "the list or table was drawn";
        EXPECT_EQ(covered, 0) << "it covers the display at (" << first % width_ << ", " << first / width_ << ")";
    }

    GeneratedContent content_;
    std::string buildFolder_;
    TempDir dir_;
    std::unique_ptr<HeadlessRace> race_;
    int width_ = 0, height_ = 0;
};

TEST_F(HudStandings, NamesReadAtAGlanceAndCoverNothingElse) {
    ASSERT_TRUE(Start(1280, 720));
    // A car in the middle of the field is viewed.
    const int viewedSlot = gRace->runningOrder[Cars / 2];
    Car* viewed = gRace->slots[viewedSlot].car.get();
    ASSERT_NE(viewed, nullptr);
    struct Case {
        int mapSide;
        const char* png;
    } cases[] = {{1, "hud_standings_map_left"}, {2, "hud_standings_map_right"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        gConfig.showMap = c.mapSide;
        const std::vector<uint32_t> without = Draw(viewed, 0, (std::string(c.png) + "_without.png").c_str());
        const std::vector<uint32_t> with = Draw(viewed, 0x1000, (std::string(c.png) + ".png").c_str());
        ASSERT_TRUE(gHud.figures.positionList);
        ASSERT_TRUE(gHud.figures.mapDrawn);
        ExpectCoversNothing(with, without);
        const std::vector<int> caps = CapHeights(with, without);
        ASSERT_FALSE(caps.empty());
        for (size_t r = 0; r < caps.size(); ++r) {
            EXPECT_GE(caps[r], 14) << gPositionList.rows[r].name;
            EXPECT_LE(caps[r], 22) << gPositionList.rows[r].name;
        }
        // The rows are places in order, one after another, and the viewed car's is among them.
        const PositionListRecord& l = gPositionList;
        bool viewedShown = false;
        for (int r = 0; r < l.count; ++r) {
            EXPECT_EQ(l.rows[r].slot, gRace->runningOrder[l.first + l.count - 1 - r]) << r;
            viewedShown = viewedShown || l.rows[r].slot == viewedSlot;
        }
        EXPECT_TRUE(viewedShown);
        // With the map on the left the whole field fits below the timing panel; on the right, below the map, the
        // rows around the viewed car's place.
        if (c.mapSide == 1) {
            EXPECT_EQ(l.count, Cars);
        } else {
            EXPECT_LT(l.count, Cars);
            EXPECT_GE(l.count, 8);
        }
    }
}

// The list grows with the window: on 1080 lines its capitals are half as tall again as on 720.
TEST_F(HudStandings, NamesScaleWithTheWindowHeight) {
    ASSERT_TRUE(Start(1920, 1080));
    gConfig.showMap = 1;
    Car* viewed = gRace->slots[gRace->runningOrder[0]].car.get();
    const std::vector<uint32_t> without = Draw(viewed, 0, "hud_standings_1080_without.png");
    const std::vector<uint32_t> with = Draw(viewed, 0x1000, "hud_standings_1080.png");
    const std::vector<int> caps = CapHeights(with, without);
    ASSERT_FALSE(caps.empty());
    for (int h : caps) {
        EXPECT_GE(h, 21);
        EXPECT_LE(h, 33);
    }
}

// Results of the whole field in the running order, as the race keeps them once every car has finished.
void FinishField() {
    Race& race = *gRace;
    race.resultCount = 0;
    for (int k = 0; k < race.runningOrderLength; ++k) {
        const PlayerSlot& slot = race.slots[race.runningOrder[k]];
        RaceResult& r = race.results[race.resultCount++];
        r = RaceResult{};
        std::snprintf(r.playerName, sizeof r.playerName, "%s", slot.record.name);
        std::memcpy(r.carCode, "ORB", 3);
        r.laps = 3;
        r.totalTime = uint32_t(27000 + 83 * k);
        r.bestLap = uint32_t(8900 + 17 * ((k * 7) % 20));
        r.flags = ResultConfirmed;
    }
}

// The end-of-race table as the race shows it over its 3D view (dark panels, light text): its names as large as
// the standings', below the timing panel, above the dials, right of the in-game menu and clear of a left-hand map;
// the field does not fit on 720 lines, so the rows around the viewed car's result are shown.
TEST_F(HudStandings, ResultsReadAtAGlanceAndCoverNothingElse) {
    ASSERT_TRUE(Start(1280, 720));
    gInterfaceServices.darkUnderneath = [] { return true; };
    FinishField();
    // Long after the start, the player under way: no countdown and no driving hint in the middle of the view.
    gRace->countdown = 0;
    gWorldPtr->raceState = 4;
    gHud.ownCarMoved = true;
    const int viewedSlot = gRace->runningOrder[Cars - 3];
    Car* viewed = gRace->slots[viewedSlot].car.get();
    ASSERT_NE(viewed, nullptr);
    gConfig.showMap = 1;
    struct Case {
        bool menu;
        const char* png;
    } cases[] = {{false, "hud_results_table"}, {true, "hud_results_table_menu"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        Screen* menu = c.menu ? CreateGameMenuScreen(nullptr, MenuLiveRace) : nullptr;
        gHud.resultsListMode = 0;
        const std::vector<uint32_t> without = Draw(viewed, 0, (std::string(c.png) + "_without.png").c_str(), menu);
        ASSERT_FALSE(gHud.figures.resultsTable);
        gHud.resultsListMode = 2;
        const std::vector<uint32_t> with = Draw(viewed, 0, (std::string(c.png) + ".png").c_str(), menu);
        ASSERT_TRUE(gHud.figures.resultsTable);
        ASSERT_TRUE(gHud.figures.mapDrawn);
        ASSERT_GT(gHud.figures.dialResult, 0);
        if (menu) {
            menu->alive = 0;
            EXPECT_EQ(UpdateGameMenu(menu), nullptr);
        }
        ExpectCoversNothing(with, without);

        const ResultsTableRecord& t = gResultsTable;
        std::vector<Band> bands;
        for (int r = 0; r < t.rowCount; ++r) {
            const float y0 = t.top + 0.04f * t.scale * float(r + 1);
            bands.push_back({y0, y0 + 0.04f * t.scale, t.rows[r][1].x0});
        }
        const std::vector<int> caps = CapHeights(with, without, bands);
        ASSERT_FALSE(caps.empty());
        for (size_t r = 0; r < caps.size(); ++r) {
            EXPECT_GE(caps[r], 14) << t.rows[r][1].text;
            EXPECT_LE(caps[r], 22) << t.rows[r][1].text;
        }
        // The rows are results in order, one after another, and the viewed car's is among them.
        EXPECT_LT(t.rowCount, Cars);
        EXPECT_GE(t.rowCount, 8);
        bool viewedShown = false;
        for (int r = 0; r < t.rowCount; ++r) {
            EXPECT_EQ(std::atoi(t.rows[r][0].text), t.first + r + 1) << r;
            viewedShown = viewedShown || std::strcmp(t.rows[r][1].text, gRace->slots[viewedSlot].record.name) == 0;
        }
        EXPECT_TRUE(viewedShown);
    }
    gInterfaceServices.darkUnderneath = nullptr;
}

}  // namespace
