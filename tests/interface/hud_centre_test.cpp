// The race display's centre messages, each driven from the race state it reports: votes, the wrong-way warning,
// flags with their hold, pit stop lines, race-control texts, penalties, fresh lap times and the direction arrow;
// and the order in which they give way to one another.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "interface/hud.h"
#include "interface/text_draw.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

class CentreMessages : public ::testing::Test {
protected:
    void SetUp() override {
        gMainLoop.aspect = 4.0f / 3.0f;
        ResetTextState();
        ResetHudState();
        gSessionDisplay.displayMode = HudShown;
        gConfig.editorOptions = 0;
        gConfig.screenFlags = 0;
        gConfig.splitText = 0xFFFFFF;
        gGame.sessionPhase = 1;
        gGame.paused = 0;
        gGame.voteResult = 0;
        gGame.voteCountdown = 0;
        gGame.dedicatedHost = 0;
        gWorldPtr = nullptr;
        path.nodes.resize(100);
        path.flags = 1;
        Race& race = *CreateRace();
        race.playerCount = 3;
        for (int i = 0; i < 3; ++i) {
            race.slots[i].car = std::make_unique<Car>();
            std::snprintf(race.slots[i].record.name, PlayerNameSize, "P%d", i + 1);
            race.slots[i].record.playerId = uint8_t(i + 1);
            Car& c = *race.slots[i].car;
            c.follower.path = &path;
            c.follower.node = 10 + 20 * i;
            c.orientation = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // along the path
            c.speed = 20;
            c.slowSpeedMark = 5;
        }
        viewed = race.slots[0].car.get();
    }
    void TearDown() override {
        FreeRace();
        gGame.voteResult = 0;
        gGame.paused = 0;
    }
    Race& race() { return *gRace; }
    CentreMessage Choose(int viewType = 0) { return ChooseCentreMessage(viewed, viewType); }

    TrackPath path;
    Car* viewed = nullptr;
};

TEST_F(CentreMessages, SystemLinesAndVotes) {
    struct Case {
        int phase, vote, countdown;
        const char* text;
    } cases[] = {{1, 2, 250, "Race : RESTARTS 3"},
                 {1, 1, 50, "Race : ENDS 1"},
                 {2, 1, 199, "Qualifying : ENDS 2"},
                 {0, 2, 100, "Race : STARTS 2"},
                 {1, 3, 300, "Qualifying : STARTS 4"}};
    for (const Case& c : cases) {
        gGame.sessionPhase = c.phase;
        gGame.voteResult = c.vote;
        gGame.voteCountdown = c.countdown;
        const CentreMessage m = Choose();
        EXPECT_EQ(m.kind, CentreVote);
        EXPECT_STREQ(m.big, c.text);
    }
    gGame.voteResult = 0;
    gGame.paused = 1;
    EXPECT_STREQ(Choose().big, "paused");
    gGame.paused = 0;
    EXPECT_STREQ(ChooseCentreMessage(nullptr, 0).big, "no cars in race");
    gGame.dedicatedHost = 1;
    EXPECT_EQ(ChooseCentreMessage(nullptr, 0).kind, CentreNone);
    gGame.dedicatedHost = 0;
    // Hidden display: nothing, unless the editor option keeps the centre messages.
    viewed->progress.wrongWaySteps = 300;
    gSessionDisplay.displayMode = HudHidden;
    EXPECT_EQ(Choose().kind, CentreNone);
    gConfig.editorOptions = 0x8000;
    EXPECT_EQ(Choose().kind, CentreWrongWay);
}

// A car that could not be loaded is a system line: it shows with no viewed car at all, and gives way only to the
// lines about the whole program (quitting, a replay out of step, the pause).
TEST_F(CentreMessages, CarErrorAndRetiredLines) {
    race().carError = 1;
    CentreMessage m = ChooseCentreMessage(nullptr, 0);
    EXPECT_EQ(m.kind, CentreCarError);
    EXPECT_STREQ(m.big, "car error");
    EXPECT_EQ(m.bigColour, 0xFFFFFFFFu);  // the "Split Text " colour
    gGame.paused = 1;
    EXPECT_STREQ(Choose().big, "paused");
    gGame.paused = 0;
    gSessionDisplay.displayMode = HudHidden;
    EXPECT_EQ(Choose().kind, CentreNone);
    gSessionDisplay.displayMode = HudShown;
    race().carError = 0;

    // Retired: only the viewed car's own state counts.
    race().slots[1].car->retired = 1;
    EXPECT_NE(Choose().kind, CentreRetired);
    viewed->retired = 1;
    m = Choose();
    EXPECT_EQ(m.kind, CentreRetired);
    EXPECT_STREQ(m.big, "RETIRED");
    EXPECT_STREQ(m.sub, "");
    // Retired gives way to the wrong-way warning and stands above a lesson's text.
    SetHudCentreText("Brake here");
    EXPECT_EQ(Choose().kind, CentreRetired);
    viewed->wrongWay.counter = 20;
    EXPECT_EQ(Choose().kind, CentreWrongWayWarning);
}

// A multiplayer host that asks for a pit stop; everything else as with no network.
class PitRuleNet : public RaceNet {
public:
    bool IsMultiplayer() override { return multiplayer; }
    uint32_t HostOptions() override { return options; }
    bool multiplayer = true;
    uint32_t options = 0x40;
};

// In the first seconds of a session the centre shows what it is; its sub line says when a pit stop is
// compulsory (a race of more than one lap on a track with pits whose host, or in single player the setup
// screen's row, asks for it), joined to the wind line when there is wind.
TEST_F(CentreMessages, SessionLineSaysWhenAPitStopIsRequired) {
    World world;
    std::snprintf(world.configs[0].name, sizeof world.configs[0].name, "Harbour");
    world.currentConfig = 1;
    world.stepClock = 100;
    gWorldPtr = &world;
    PitRuleNet net;
    InstallRaceNet(&net);
    const uint8_t keptUnits = gProfile.speedDisplay;
    gProfile.speedDisplay = 1;  // km/h
    struct Case {
        bool multiplayer;
        uint32_t options;
        int length;        // race length code
        int pits;
        float wind;        // m/s; 0: the race has none
        const char* sub;
    } cases[] = {
        {true, 0x40, 5, 4, 10, "Pit stop required : ^3yes^8 - wind speed 36 km/h"},
        {true, 0x40, 5, 4, 0, "Pit stop required : ^3yes^8"},
        {true, 0x40, 150, 4, 0, "Pit stop required : ^3yes^8"},  // 600 laps
        {true, 0x40, 1, 4, 10, "wind speed 36 km/h"},             // one lap: no stop asked
        {true, 0x40, 5, 0, 10, "wind speed 36 km/h"},             // no pits
        {true, 0x00, 5, 4, 0, ""},                                // the host does not ask
        {false, 0x40, 5, 4, 0, "Pit stop required : ^3yes^8"},   // single player, the setup screen's row on
        {false, 0x00, 5, 4, 0, ""},                               // single player, the row off
        {true, 0x40, 0, 4, 0, ""},                                // practice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sub);
        net.multiplayer = c.multiplayer;
        net.options = c.options;
        race().raceLength = uint8_t(c.length);
        world.pitPositionCount = c.pits;
        race().wind = c.wind > 0 ? 1 : 0;
        world.windBaseSpeed = c.wind;
        const CentreMessage m = Choose();
        EXPECT_EQ(m.kind, CentreSession);
        EXPECT_STREQ(m.sub, c.sub);
    }
    race().raceLength = 5;
    EXPECT_STREQ(Choose().big, "Harbour : 5 laps");
    // Past the session's first 50 seconds the line is gone.
    world.stepClock = 5000;
    EXPECT_NE(Choose().kind, CentreSession);
    gProfile.speedDisplay = keptUnits;
    InstallRaceNet(nullptr);
    gWorldPtr = nullptr;
}

TEST_F(CentreMessages, WrongWayWarningNamesTheConsequence) {
    struct Case {
        int counter;
        uint8_t kind;
        const char* text;
    } cases[] = {{10, LocalHuman, nullptr},
                 {20, LocalHuman, "WARNING : WRONG WAY"},
                 {50, LocalHuman, "WARNING : WRONG WAY"},  // the host's action is none here
                 {50, LocalAI, "WARNING : WRONG WAY - SPECTATE"},
                 {70, LocalAI, "WARNING : WRONG WAY - SPECTATE"}};
    for (const Case& c : cases) {
        viewed->wrongWay.counter = c.counter;
        race().slots[0].record.kind = c.kind;
        const CentreMessage m = Choose();
        if (!c.text) {
            EXPECT_NE(m.kind, CentreWrongWayWarning) << c.counter;
            continue;
        }
        EXPECT_EQ(m.kind, CentreWrongWayWarning);
        EXPECT_STREQ(m.big, c.text);
        EXPECT_EQ(m.bigColour, 0xFFFF0000u);
    }
}

TEST_F(CentreMessages, YellowFlagForACauseAheadAndItsHold) {
    Car& other = *race().slots[1].car;
    race().slots[1].switches = 2;  // marked as a yellow-flag cause
    struct Case {
        int viewedNode, otherNode;
        float speed;
        bool yellow;
    } cases[] = {{10, 11, 20, true},  {10, 40, 20, true},  {10, 41, 20, false}, {10, 5, 20, false},
                 {95, 10, 20, true},  {95, 26, 20, false}, {10, 20, 4, false},  {10, 10, 20, false}};
    for (const Case& c : cases) {
        ResetHudState();
        viewed->follower.node = c.viewedNode;
        other.follower.node = c.otherNode;
        viewed->speed = c.speed;
        const CentreMessage m = Choose();
        EXPECT_EQ(m.kind == CentreYellowFlag, c.yellow) << c.viewedNode << " " << c.otherNode << " " << c.speed;
        if (c.yellow) {
            EXPECT_STREQ(m.big, "YELLOW FLAG");
            EXPECT_EQ(m.bigColour, gHud.highlight[0]);
        }
    }
    // The cause clears: the message holds for 100 game steps more.
    ResetHudState();
    viewed->follower.node = 10;
    other.follower.node = 20;
    viewed->speed = 20;
    race().step = 1000;
    EXPECT_EQ(Choose().kind, CentreYellowFlag);
    race().slots[1].switches = 0;
    race().step = 1060;
    EXPECT_EQ(Choose().kind, CentreYellowFlag);
    race().step = 1099;
    EXPECT_EQ(Choose().kind, CentreYellowFlag);
    race().step = 1101;
    EXPECT_NE(Choose().kind, CentreYellowFlag);
}

TEST_F(CentreMessages, BlueFlagWhileMarked) {
    race().slots[0].switches = 1;
    CentreMessage m = Choose();
    EXPECT_EQ(m.kind, CentreBlueFlag);
    EXPECT_STREQ(m.big, "BLUE FLAG");
    EXPECT_EQ(m.bigColour, gHud.highlight[1]);
    // Unmarked, and past the hold: gone.
    race().slots[0].switches = 0;
    race().step += 200;
    EXPECT_NE(Choose().kind, CentreBlueFlag);
}

TEST_F(CentreMessages, PitStopLines) {
    Car& car = *viewed;
    car.stepCount = 5000;
    car.pitLane.stopStartStep = 5000 - 1234;
    struct Case {
        uint8_t pitState, stage, reason;
        int sinceStart;
        const char* big;
        const char* sub;
    } cases[] = {
        {2, 1, 1, 1234, "PIT STOP : 12", "STOP"},
        {2, 17, 1, 1234, "PIT STOP : 12", "REFUELLING"},
        {2, 11, 1, 1234, "PIT STOP : 12", "LEFT FRONT TYRE CHANGE"},
        {2, 6, 1, 1234, "PIT STOP : 12", "DAMAGE TO RIGHT REAR"},
        {2, 15, 1, 1234, "PIT STOP : 12", "MAJOR DAMAGE"},
        {2, 16, 1, 1234, "PIT STOP : 12", "SETUP CHANGES"},
        {4, 17, 1, 1234, "PIT STOP [finished] : 12", ""},
        {4, 0, 2, 300, "PIT STOP [no work] : 3", ""},
        {4, 0, 4, 999, "PIT STOP [penalty] : 9", ""},
        {4, 0, 4, 1000, "PIT STOP [finished] : 10", ""},
    };
    for (const Case& c : cases) {
        car.pitState = c.pitState;
        car.pitLane.stage = c.stage;
        car.pitLane.reason = c.reason;
        car.pitLane.stopStartStep = car.stepCount - c.sinceStart;
        const CentreMessage m = Choose();
        EXPECT_EQ(m.kind, CentrePitStop) << c.big;
        EXPECT_STREQ(m.big, c.big);
        EXPECT_STREQ(m.sub, c.sub);
    }
    // Out of the box: no pit line.
    car.pitState = 0;
    car.pitLane.stage = 0;
    EXPECT_NE(Choose().kind, CentrePitStop);
    // A car driven elsewhere shows only that it stands in its pit.
    car.isRemote = 1;
    car.pitState = 2;
    EXPECT_STREQ(Choose().big, "PIT STOP");
    EXPECT_STREQ(Choose().sub, "");
}

TEST_F(CentreMessages, RaceControlPenaltyAndFreshTimes) {
    std::snprintf(viewed->hostMessage, sizeof viewed->hostMessage, "Mind the chicane");
    CentreMessage m = Choose();
    EXPECT_EQ(m.kind, CentreRaceControl);
    EXPECT_STREQ(m.big, "Mind the chicane");
    EXPECT_TRUE(m.latin);
    viewed->hostMessage[0] = 0;

    race().slots[0].pendingPenalty = 3;
    race().slots[0].penaltyReason = 4;
    m = Choose();
    EXPECT_EQ(m.kind, CentrePenalty);
    EXPECT_STREQ(m.big, "STOP-GO PENALTY");
    EXPECT_STREQ(m.sub, "SPEEDING IN THE PIT LANE");
    race().slots[0].pendingPenalty = 0;

    // A fresh lap time shows only with its screen flag, while the car's status timer runs.
    viewed->timing.lastTime = 8345;  // 1:23.45
    viewed->timing.lapCompleted = 1;
    viewed->statusTimerMs = 3000;
    EXPECT_NE(Choose().kind, CentreFreshTime);
    gConfig.screenFlags = 0x8000;
    m = Choose();
    EXPECT_EQ(m.kind, CentreFreshTime);
    EXPECT_STREQ(m.big, "lap time 1:23.45");
    viewed->timing.lapCompleted = 0;
    viewed->timing.lastTime = 4012;
    EXPECT_STREQ(Choose().big, "split time 0:40.12");
    viewed->statusTimerMs = 0;
    EXPECT_NE(Choose().kind, CentreFreshTime);
}

TEST_F(CentreMessages, ArrowPointsToWhereThePathRuns) {
    // The path runs north (+y). Forward axes (the orientation's second column) and the arrow they get.
    struct Case {
        float fx, fy;
        int viewType;
        uint8_t pitState;
        const char* glyph;
    } cases[] = {{1, 0, 0, 0, "\x8B"},  {-1, 0, 0, 0, "\x9B"}, {0, -1, 0, 0, nullptr}, {0, 1, 0, 0, nullptr},
                 {0.6f, 0.8f, 0, 0, nullptr}, {0.8f, -0.6f, 0, 0, "\x8B"}, {1, 0, 3, 0, nullptr}, {1, 0, 0, 1, nullptr}};
    for (const Case& c : cases) {
        viewed->orientation = FloatMat3{{{c.fy, c.fx, 0}, {-c.fx, c.fy, 0}, {0, 0, 1}}};
        viewed->pitState = c.pitState;
        const CentreMessage m = Choose(c.viewType);
        if (!c.glyph) {
            EXPECT_NE(m.kind, CentreArrow) << c.fx << " " << c.fy << " view " << c.viewType;
            continue;
        }
        EXPECT_EQ(m.kind, CentreArrow) << c.fx << " " << c.fy;
        EXPECT_STREQ(m.big, c.glyph);
        EXPECT_TRUE(m.latin);
    }
}

TEST_F(CentreMessages, TheFirstThatAppliesWins) {
    // Every cause at once; taking them away one by one uncovers the next message in order.
    Car& car = *viewed;
    car.wrongWay.counter = 20;
    SetHudCentreText("Brake here");
    race().slots[1].switches = 2;  // yellow cause 20 nodes ahead
    race().slots[0].switches = 1;  // blue flag
    car.pitState = 2;
    car.pitLane.stage = 1;
    std::snprintf(car.hostMessage, sizeof car.hostMessage, "Race control");
    car.progress.wrongWaySteps = 300;
    race().slots[0].pendingPenalty = 1;
    car.orientation = FloatMat3{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};  // facing east: the arrow
    race().carError = 1;
    gGame.voteResult = 1;
    gGame.voteCountdown = 500;
    car.retired = 1;
    const std::vector<int> order = {CentreCarError, CentreVote,     CentreWrongWayWarning, CentreRetired,
                                    CentreLesson,   CentreYellowFlag, CentreBlueFlag,      CentrePitStop,
                                    CentreRaceControl, CentreWrongWay, CentrePenalty,      CentreArrow};
    for (size_t i = 0; i < order.size(); ++i) {
        race().step += 1000;  // past any flag hold
        EXPECT_EQ(Choose().kind, order[i]) << i;
        switch (order[i]) {
            case CentreCarError: race().carError = 0; break;
            case CentreVote: gGame.voteResult = 0; break;
            case CentreRetired: car.retired = 0; break;
            case CentreWrongWayWarning: car.wrongWay.counter = 0; break;
            case CentreLesson: SetHudCentreText(""); break;
            case CentreYellowFlag: race().slots[1].switches = 0; break;
            case CentreBlueFlag: race().slots[0].switches = 0; break;
            case CentrePitStop: car.pitState = 0, car.pitLane.stage = 0; break;
            case CentreRaceControl: car.hostMessage[0] = 0; break;
            case CentreWrongWay: car.progress.wrongWaySteps = 0; break;
            case CentrePenalty: race().slots[0].pendingPenalty = 0; break;
            default: break;
        }
    }
}

}  // namespace
