// The race display's decision tables: the top line and the message top, where notices go, the start lights,
// when the results table replaces the position list, the results table's rows, scale and route window, the
// lag bars and the replay slider.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/lag_bars.h"
#include "interface/replay_bar.h"
#include "interface/results_table.h"
#include "interface/text_draw.h"
#include "net/net_clock.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

class MessageRecorder : public InterfaceSubsystem {
public:
    std::vector<std::string> lines;
    void ShowMessage(const char* text, uint32_t) override { lines.push_back(text); }
};

class HudRules : public ::testing::Test {
protected:
    void SetUp() override {
        gMainLoop.aspect = 4.0f / 3.0f;
        ResetTextState();
        ResetInterfaceControls();
        ResetHudState();
        gHud.resultsListMode = 1;
        gSessionDisplay.displayMode = HudShown;
        gConfig.showFps = 0;
        gConfig.editorOptions = 0;
        gConfig.screenFlags = 0;
        gConfig.startLights = 1;
        gConfig.showMap = 0;
        InstallInterfaceSubsystem(&messages);
        gGame.sessionPhase = 1;
    }
    void TearDown() override {
        InstallInterfaceSubsystem(nullptr);
        FreeRace();
        gWorldPtr = nullptr;
        gSessionDisplay.panel = 0;
        ResetHudFrame();
    }

    // A race with n slots, each with a car, and n results (names "P1".."Pn", laps and times given).
    Race& RaceWith(int n) {
        Race& race = *CreateRace();
        race.playerCount = n;
        for (int i = 0; i < n; ++i) {
            race.slots[i].car = std::make_unique<Car>();
            std::snprintf(race.slots[i].record.name, PlayerNameSize, "P%d", i + 1);
            race.slots[i].record.playerId = uint8_t(i + 1);
        }
        return race;
    }
    static void AddResult(Race& race, const char* name, int laps, uint32_t total, uint32_t best, uint8_t flags) {
        RaceResult& r = race.results[race.resultCount++];
        r = RaceResult{};
        std::strncpy(r.playerName, name, sizeof r.playerName);
        std::memcpy(r.carCode, "ORB", 4);
        r.laps = uint16_t(laps);
        r.totalTime = total;
        r.bestLap = best;
        r.flags = flags;
    }

    MessageRecorder messages;
};

TEST_F(HudRules, TopLineUsesTheMessageTopOnlyWhenItShowsSomething) {
    struct Case {
        int showFps;
        bool notice;
        float anchor;
        int kind;
    } cases[] = {{0, false, -1.0f, 0}, {1, false, -0.92f, 6}, {2, false, -1.0f, 6}, {0, true, -0.92f, 1}};
    for (const Case& c : cases) {
        ResetHudFrame();
        gConfig.showFps = c.showFps;
        gHud.notice.remainingMs = c.notice ? 3000 : 0;
        DrawRaceHud(nullptr, nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(gInterfaceFrame.messageAnchor, c.anchor) << c.showFps << c.notice;
        EXPECT_TRUE(gInterfaceFrame.raceHudDrawn);
        EXPECT_EQ(TopLineKind(false), c.kind);
    }
}

TEST_F(HudRules, NoticesGoToTheMessageListUnlessTheTopLineWasDrawnThisFrame) {
    ResetHudFrame();
    gSessionDisplay.displayMode = HudHidden;
    DrawRaceHud(nullptr, nullptr, 0, nullptr, nullptr);
    ShowHudNotice("hidden", 0xFFFFFFFFu);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "hidden");
    EXPECT_EQ(gHud.notice.remainingMs, 0);

    ResetHudFrame();
    gSessionDisplay.displayMode = HudShown;
    DrawRaceHud(nullptr, nullptr, 0, nullptr, nullptr);
    ShowHudNotice("shown", 0xFFFFFFFFu);
    EXPECT_EQ(messages.lines.size(), 1u);
    EXPECT_STREQ(gHud.notice.text, "shown");
    EXPECT_EQ(gHud.notice.remainingMs, HudNoticeMs);
    ShowShortHudNotice("short", 0xFFFFFFFFu);
    EXPECT_EQ(gHud.notice.remainingMs, HudShortNoticeMs);
    // A long text is cut to 79 characters.
    ShowHudNotice(std::string(120, 'x').c_str(), 0xFFFFFFFFu);
    EXPECT_EQ(std::strlen(gHud.notice.text), 79u);

    // State 2 draws nothing, not even the route.
    ResetHudFrame();
    gSessionDisplay.displayMode = HudNothing;
    EXPECT_EQ(DrawRaceHud(nullptr, nullptr, 0, nullptr, nullptr), HudNothing);
    EXPECT_FALSE(gInterfaceFrame.raceHudDrawn);
}

TEST_F(HudRules, StartLightsLampsAndPlacement) {
    const float h = 4.0f / 3.0f;
    struct Case {
        int filled, state;
        int count;
        bool lit[4];
    } cases[] = {
        {0, 0, 4, {false, false, false, false}}, {0, 2, 4, {true, true, false, false}},
        {3, 3, 3, {true, true, true, false}},    {2, 4, 2, {false, false, false, true}},
    };
    for (const Case& c : cases) {
        const StartLightsLayout l = ComputeStartLights(c.filled, c.state, false, 1, 0);
        EXPECT_EQ(l.count, c.count);
        EXPECT_NEAR(l.panelHeight, 0.75 * h * (c.count * 0.045 + 0.015), 1e-6);
        EXPECT_NEAR(l.lampSpacing, 0.75 * h * 0.045, 1e-6);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(l.lit[i], c.lit[i]) << c.filled << " " << c.state << " " << i;
        EXPECT_FLOAT_EQ(l.x0, -0.9f);
        EXPECT_FLOAT_EQ(l.top, -0.9f);
    }
    EXPECT_FLOAT_EQ(ComputeStartLights(0, 0, true, 1, 0).top, -0.7f);
    // On the right, below the timing panel.
    const StartLightsLayout right = ComputeStartLights(0, 0, false, 2, -0.5f);
    EXPECT_FLOAT_EQ(right.x0, 0.76f);
    EXPECT_NEAR(right.top, -0.5 + 0.0225 * h, 1e-6);
}

TEST_F(HudRules, ResultsTableStandsInForSixSecondsAfterTheLastLap) {
    Race& race = RaceWith(2);
    Car* own = race.slots[0].car.get();
    Car* other = race.slots[1].car.get();
    EXPECT_FALSE(ShouldShowResultsTable(own, own));  // no results yet
    AddResult(race, "P2", 3, 30000, 9000, ResultConfirmed);
    own->timing.laps = 2;
    own->timing.lapStartStep = 1000;
    struct Case {
        int mode;
        const Car* viewed;
        int32_t step;
        bool finished;
        bool table;
    } cases[] = {
        {1, own, 1599, false, true},   {1, own, 1600, false, false}, {0, own, 1100, false, false},
        {2, own, 5000, false, true},   {1, other, 5000, false, true}, {1, nullptr, 5000, false, true},
        {1, own, 5000, true, true},
    };
    for (const Case& c : cases) {
        gHud.resultsListMode = c.mode;
        own->stepCount = c.step;
        own->timing.finished = c.finished;
        EXPECT_EQ(ShouldShowResultsTable(c.viewed, own), c.table) << c.mode << " " << c.step << " " << c.finished;
    }
}

// The in-game pages the session's Shift+L and Shift+A select take the display: the results table, the map and
// the lists give way, and page 2 hands the viewed car to the engine-sound editor's panel.
TEST_F(HudRules, EditorPagesTakeTheDisplay) {
    Race& race = RaceWith(2);
    Car* own = race.slots[0].car.get();
    AddResult(race, "P2", 3, 30000, 9000, ResultConfirmed);
    gHud.resultsListMode = 2;
    std::vector<Car*> soundPanel;
    gInterfaceServices.drawEngineSoundPanel = [&](Car& car, Screen*) { soundPanel.push_back(&car); };
    struct Case {
        int selector;  // the session's panel selector
        int page;
        bool table;
    } cases[] = {{0, HudNoPage, true}, {1, HudSuspensionPage, false}, {2, HudSoundEditorPage, false},
                 {4, HudNoPage, true}};  // 4 marks the pit panel, no page of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        gSessionDisplay.panel = c.selector;
        EXPECT_EQ(HudEditorPage(), c.page);
        EXPECT_EQ(HudEditorPanelOpen(), c.page != HudNoPage);
        EXPECT_EQ(ShouldShowResultsTable(own, own), c.table);
    }
    gSessionDisplay.panel = 2;
    DrawRaceHud(own, own, 0, nullptr, nullptr);
    EXPECT_EQ(soundPanel, std::vector<Car*>{own});
    EXPECT_FALSE(gHud.figures.resultsTable);
    // No viewed car: the page has nothing to show.
    soundPanel.clear();
    DrawRaceHud(nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(soundPanel.empty());
    EXPECT_FALSE(gHud.figures.resultsTable);
    gSessionDisplay.panel = 0;
    DrawRaceHud(own, own, 0, nullptr, nullptr);
    EXPECT_TRUE(soundPanel.empty());
    EXPECT_TRUE(gHud.figures.resultsTable);
    gInterfaceServices.drawEngineSoundPanel = nullptr;
}

TEST_F(HudRules, ResultsTableRowsAndColumns) {
    Race& race = RaceWith(4);
    AddResult(race, "P1", 5, 60000, 11000, ResultConfirmed);
    AddResult(race, "P3", 5, 60250, 10900, ResultConfirmed | ResultPenalty30);
    AddResult(race, "P2", 4, 61000, 11500, 0);
    AddResult(race, "P4", 2, 61000, 11800, ResultConfirmed | ResultStopGoDq);
    race.results[0].pitStops = 1;
    DrawResultsTable(race.slots[1].car.get(), -0.5f, 1.0f);  // P2 views
    const ResultsTableRecord& t = gResultsTable;
    ASSERT_EQ(t.rowCount, 4);
    EXPECT_EQ(t.columns, 7);
    EXPECT_FLOAT_EQ(t.scale, ResultsTableScale);
    EXPECT_STREQ(t.header[4].text, "5 LAPS");
    struct Row {
        const char* place;
        const char* name;
        const char* total;
        const char* pit;
        const char* penalty;
    } rows[] = {
        {"1", "P1", "10:00.00", "1", ""},
        {"2", "P3", "+0:02.50", "0", "[30]"},
        {"?", "P2", "+1 lap", "0", ""},
        {"\x95", "P4", "DISQUALIFIED", "0", "[SG]"},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(t.rows[i][0].text, rows[i].place) << i;
        EXPECT_STREQ(t.rows[i][1].text, rows[i].name) << i;
        EXPECT_STREQ(t.rows[i][4].text, rows[i].total) << i;
        EXPECT_STREQ(t.rows[i][5].text, rows[i].pit) << i;
        EXPECT_STREQ(t.rows[i][6].text, rows[i].penalty) << i;
    }
    // The viewed player's name and the fastest lap stand out; the leader's total too.
    EXPECT_EQ(t.rows[2][1].colour, &gColours.titleGrey);
    EXPECT_EQ(t.rows[0][1].colour, &gColours.textUnselected);
    EXPECT_EQ(t.rows[1][3].colour, &gColours.titleGrey);
    EXPECT_EQ(t.rows[0][4].colour, &gColours.titleGrey);
    // The last column ends at x = 1, the first begins 0.6 table units to its left.
    EXPECT_FLOAT_EQ(t.rows[0][6].x1, 1.0f);
    EXPECT_FLOAT_EQ(t.rows[0][0].x0, 1.0f - 0.6f * ResultsTableScale);
    // With total times asked for, the others show their own total.
    gConfig.screenFlags = 0x2000;
    DrawResultsTable(nullptr, -0.5f, 1.0f);
    EXPECT_STREQ(t.rows[1][4].text, "10:02.50");
}

// Rows that do not fit between top and bottom give way to a window round the viewed player's result; a layout with
// a route shows at most twelve rows from the race's first shown result, the last column still ending at x = 1.
TEST_F(HudRules, ResultsThatDoNotFitShowTheViewedPlayersRowsAndARouteShowsTwelve) {
    Race& race = RaceWith(30);
    for (int i = 0; i < 30; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "P%d", i + 1);
        AddResult(race, name, 3, uint32_t(30000 + i), 9000, ResultConfirmed);
    }
    const float rowH = 0.04f * ResultsTableScale;
    const float top = -0.8f, headerBottom = top + 0.04f + rowH;
    struct Case {
        int viewed;  // the viewed player's slot (P<slot+1>, result <slot>)
        float bottom;
        int rows, first;
    } cases[] = {
        {0, headerBottom + 19.5f * rowH, 19, 0},                        // the leader: the top rows
        {14, headerBottom + 7.5f * rowH, 7, 11},                         // mid-field: three rows either side
        {29, headerBottom + 7.5f * rowH, 7, 23},                         // the last: the bottom rows
        {5, headerBottom + 40 * rowH, 30, 0},                            // room for all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.viewed);
        DrawResultsTable(race.slots[c.viewed].car.get(), top, c.bottom);
        const ResultsTableRecord& t = gResultsTable;
        ASSERT_EQ(t.rowCount, c.rows);
        EXPECT_EQ(t.first, c.first);
        EXPECT_FLOAT_EQ(t.scale, ResultsTableScale);
        for (int r = 0; r < t.rowCount; ++r) EXPECT_EQ(std::atoi(t.rows[r][0].text), c.first + r + 1) << r;
        // The viewed player's row is among them, and the last row ends above the bottom.
        EXPECT_LE(c.first, c.viewed);
        EXPECT_LT(c.viewed, c.first + c.rows);
        EXPECT_LE(t.top + rowH * float(t.rowCount + 1), c.bottom + 1e-4f);
    }

    World world;
    world.layoutRoute.active = true;
    gWorldPtr = &world;
    struct RouteCase {
        int scroll, rows;
        const char* first;
    } routeCases[] = {{0, 12, "P1"}, {20, 10, "P21"}, {31, 0, nullptr}};
    for (const RouteCase& c : routeCases) {
        race.resultsScroll = uint8_t(c.scroll);
        DrawResultsTable(nullptr, top, 1.0f);
        EXPECT_EQ(gResultsTable.rowCount, c.rows) << c.scroll;
        EXPECT_EQ(gResultsTable.columns, 5);
        if (c.first) {
            EXPECT_STREQ(gResultsTable.rows[0][1].text, c.first);
            EXPECT_FLOAT_EQ(gResultsTable.rows[0][4].x1, 1.0f);
        }
    }
    gWorldPtr = nullptr;
}

TEST_F(HudRules, LagBarsByCodeRange) {
    EXPECT_EQ(LagCode(0), 0);
    EXPECT_EQ(LagCode(100), 100);
    EXPECT_EQ(LagCode(1000), 190);
    EXPECT_EQ(LagCode(7000), 240);
    LagBarsInput in;
    in.displayMode = 1;
    in.firstCode = 30;
    in.count = 4;
    const int codes[4] = {5, 0, 150, 230};
    for (int i = 0; i < 4; ++i) in.codes[i] = codes[i];
    in.own[2] = true;
    LagBar bars[8];
    float base = 0;
    ASSERT_EQ(LayoutLagBars(in, bars, 8, base), 4);
    EXPECT_FLOAT_EQ(base, 0.85f);
    const float x[4] = {-1.0f, -0.995f, -0.985f, -0.98f};  // the empty entry keeps its place
    const uint32_t colour[4] = {LagFirstColour, LagOtherColour, LagOwnColour, LagOtherColour};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(bars[i].x, x[i]) << i;
        EXPECT_EQ(bars[i].colour, colour[i]) << i;
    }
    in.displayMode = 2;
    EXPECT_EQ(LayoutLagBars(in, bars, 8, base), 0);
}

TEST_F(HudRules, ReplayMarkerStaysInsideTheSlider) {
    const float R = 1.0f;  // slider from -0.8 to 0.8
    struct Case {
        uint32_t step;
        float x;
    } cases[] = {{1000, -0.79f}, {1500, 0.0f}, {2000, 0.79f}, {5000, 0.79f}, {900, -0.79f}};
    for (const Case& c : cases) EXPECT_NEAR(ReplayMarkerX(c.step, 1000, 1000, R), c.x, 1e-5) << c.step;
    EXPECT_EQ(ReplayStepAt(0.0f, 1000, 1000, R), 1500u);
}

}  // namespace
