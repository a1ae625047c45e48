// The game frame and step: the order of their stages on every road, votes, the nearest cars, the steering force
// hold counts, the start countdown and the session's life cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "race_fixture.h"
#include "world/scenery.h"
#include "world/world.h"

using namespace racetest;

namespace {

// A packet loop that counts frames: bundles sent become frames to apply, as the program's own ring does.
class CountingNet : public RaceNet {
public:
    bool multiplayer = false;
    int connections = 1;
    bool IsMultiplayer() override { return multiplayer; }
    int ConnectionCount() override { return connections; }
    int ConnectionId(int index) override { return index < connections ? index : -1; }
    int ConnectionIndexById(int id) override { return id < connections ? id : -1; }
    int ConnectionVote(int index) override { return index < 8 ? votes[index] : 0; }
    void SetConnectionVote(int index, int vote) override {
        if (index < 8) votes[index] = vote;
    }
    void ClearVotes() override { std::fill(std::begin(votes), std::end(votes), 0); }
    void SendBundle() override { ++sentTick_; ++framesWaiting; }
    void RunNetFrame() override {
        if (framesWaiting > 0) --framesWaiting;
        ++localFrame_;
    }
    bool HasReceivedFrames() override { return framesWaiting > 0; }
    void UpdateNetTime() override {
        netTime_ = gameMs_ > initTime_ ? (gameMs_ - initTime_) / 10 : 0;
        framesWaiting = int(netTime_ - localFrame_);
    }
    void SendCarPositions() override { RaceTrace("net:SendCarPositions"); }
    int framesWaiting = 0;
    int votes[8] = {};
};

class GameFrame : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InstallRaceNet(&net);
        gRaceServices.trace = [](const char* stage) { gRecorder.trace.push_back(stage); };
    }
    void TearDown() override {
        ResetRaceTestState();
        InstallRaceNet(nullptr);
    }
    // A race of one carless player and a live session on it.
    GameSession& StartSession(int state = GameLive) {
        RaceOfPlayers(1, false);
        gGame.sessionPhase = 1;
        gGame.gameState = state;
        GameSession* s = StartGameSession(nullptr, 0, 0);
        gRecorder.trace.clear();
        return *s;
    }
    std::vector<std::string> Frame(uint32_t ms = 10) {
        gRecorder.trace.clear();
        net.GameMs() += ms;
        GameSessionFrame(ms, ms);
        return gRecorder.trace;
    }
    CountingNet net;
};

const std::vector<std::string> kStep = {"UpdateAIDrivers", "UpdateWind",  "UpdateParticles",
                                        "PhysicsStep",     "UpdateLookAngle", "AdvanceStepCounters"};

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(GameFrame, SinglePlayerAppliesItsOwnFrameBeforeEachStep) {
    StartSession();
    const std::vector<std::string> netFrame = {"SendBundle", "RunNetFrame", "ResolveVotes"};
    EXPECT_EQ(Frame(10), Concat({{"FrameStart", "PollControls"}, netFrame, kStep, {"Draw"}}));
    EXPECT_EQ(gRace->step, 1u);
    // Two steps due: two network frames, each followed by its step.
    EXPECT_EQ(Frame(20), Concat({{"FrameStart", "PollControls"}, netFrame, kStep, netFrame, kStep, {"Draw"}}));
    EXPECT_EQ(gRace->step, 3u);
    EXPECT_EQ(net.LocalFrame(), 3u);
}

TEST_F(GameFrame, AFrameShorterThanAStepCarriesItsTimeOver) {
    StartSession();
    Frame(6);
    EXPECT_EQ(gRace->step, 0u);
    Frame(6);
    EXPECT_EQ(gRace->step, 1u);
    Frame(8);
    EXPECT_EQ(gRace->step, 2u);
}

TEST_F(GameFrame, PausedFramesStillRunNetworkFramesButNoStep) {
    StartSession();
    gGame.paused = 1;
    EXPECT_EQ(Frame(20), (std::vector<std::string>{"FrameStart", "PollControls", "SendBundle", "RunNetFrame",
                                                   "ResolveVotes", "UpdateLookAngle", "SendBundle", "RunNetFrame",
                                                   "ResolveVotes", "UpdateLookAngle", "Draw"}));
    EXPECT_EQ(gRace->step, 0u);
    EXPECT_EQ(net.LocalFrame(), 2u);
}

TEST_F(GameFrame, ABlockedSeekCutsTheStepShortAndEndsTheSeek) {
    StartSession();
    gGame.seekActive = 1;
    gGame.seekBlocked = 1;
    gGame.seekTarget = 50;
    auto trace = Frame(10);
    // The seek runs the clock to its target, 50 frames; each step stops after the AI drivers (there is no local
    // car): no wind, replay, physics or counters.
    std::vector<std::vector<std::string>> parts = {{"FrameStart", "PollControls"}};
    for (int i = 0; i < 50; ++i) parts.push_back({"SendBundle", "RunNetFrame", "ResolveVotes", "UpdateAIDrivers"});
    parts.push_back({"Draw"});
    std::vector<std::string> want;
    for (const auto& p : parts) want.insert(want.end(), p.begin(), p.end());
    EXPECT_EQ(trace, want);
    EXPECT_EQ(gRace->step, 0u);
    EXPECT_EQ(gGame.seekActive, 0);
}

TEST_F(GameFrame, ASeekRunsTheClockToItsTarget) {
    GameSession& s = StartSession(GameSprReplay);
    gRaceServices.playReplayUntil = [](uint32_t) { return true; };
    EXPECT_EQ(SeekReplay(0, 0), 1);       // already there
    EXPECT_EQ(SeekReplay(40, 1), 0);
    Frame(10);
    EXPECT_EQ(gRace->step, 40u);
    EXPECT_EQ(gGame.seekActive, 0);
    EXPECT_EQ(gGame.paused, 1);           // paused after the seek, as asked
    gGame.seekBlocked = 1;
    EXPECT_EQ(SeekReplay(80, 0), 11);
    (void)s;
    ResetSessionGlobals();
    EXPECT_EQ(SeekReplay(10, 0), 9);
}

TEST_F(GameFrame, AReplayThatEndsMidFrameDropsTheRestOfTheSteps) {
    StartSession(GameSprReplay);
    gRaceServices.playReplayUntil = [](uint32_t step) { return step < 2; };
    auto trace = Frame(40);
    // Four steps were due: no AI drivers in a replay, the replay played after the wind; the third step meets the
    // end, still runs to its counters, and its result ends the frame's loop.
    const std::vector<std::string> netFrame = {"SendBundle", "RunNetFrame", "ResolveVotes", "UpdateWind", "PlayReplay"};
    const std::vector<std::string> rest = {"UpdateParticles", "PhysicsStep", "UpdateLookAngle", "AdvanceStepCounters"};
    EXPECT_EQ(trace, Concat({{"FrameStart", "PollControls"}, netFrame, rest, netFrame, rest, netFrame,
                             {"ReplayEnded"}, rest, {"Draw"}}));
    EXPECT_EQ(gRace->step, 3u);  // the step that met the end still ran
    EXPECT_EQ(net.LocalFrame(), 3u);
    EXPECT_EQ(Frame(10).at(1), "RestartReplay");
}

TEST_F(GameFrame, MultiplayerAppliesEveryDueFrameBeforeTheSteps) {
    net.multiplayer = true;
    StartSession();
    const std::vector<std::string> netFrame = {"RunNetFrame", "ResolveVotes"};
    EXPECT_EQ(Frame(20), Concat({{"FrameStart", "UpdateNetTime", "UpdateMultiplayer", "PollControls", "SkinJob"},
                                 netFrame, netFrame, kStep, kStep, {"Draw"}}));
    EXPECT_EQ(gRace->step, 2u);
    gRace->step = 100;
    net.GameMs() += 990;
    Frame(10);
    EXPECT_EQ(gRecorder.trace[gRecorder.trace.size() - 2], "net:SendCarPositions");
}

// Skins are one job at a time: a download is announced in one frame, used in a later one, and nothing is
// looked at before the check time or while a multiplayer replay plays.
TEST_F(GameFrame, TheSkinJobWaitsForItsCheckTime) {
    static int waiting, processed;
    waiting = 1;
    processed = 0;
    gRaceServices.skinDownloadWaiting = [](char code[4], char skin[16]) {
        std::snprintf(code, 4, "%s", "ORB");
        std::snprintf(skin, 16, "%s", "Blue");
        return waiting != 0;
    };
    gRaceServices.processDownloadedSkin = [] { ++processed; };
    net.multiplayer = true;
    GameSession& s = StartSession();
    const uint32_t start = net.GameMs();
    EXPECT_GT(s.skinCheckTime, start + 4000);  // the countdown and four seconds more
    s.skinCheckTime = start + 15;
    Frame(10);
    EXPECT_EQ(s.skinJobState, 0);
    Frame(10);
    EXPECT_EQ(s.skinJobState, 1);
    EXPECT_STREQ(s.skinName, "ORB_Blue");
    Frame(10);
    EXPECT_EQ(s.skinJobState, 3);
    EXPECT_EQ(processed, 1);
    // With nothing to do the next look is half a second later.
    waiting = 0;
    s.skinJobState = 0;
    Frame(10);
    EXPECT_EQ(s.skinCheckTime, net.GameMs() + 500);
}

TEST_F(GameFrame, ADedicatedHostCountsStepsWithoutPhysics) {
    net.multiplayer = true;
    gGame.dedicatedHost = 1;
    StartSession();
    auto trace = Frame(20);
    EXPECT_EQ(trace, (std::vector<std::string>{"FrameStart", "UpdateNetTime", "UpdateMultiplayer", "PollControls",
                                               "SkinJob", "RunNetFrame", "ResolveVotes", "RunNetFrame",
                                               "ResolveVotes", "Wind", "Wind", "Draw"}));
    EXPECT_EQ(gRace->step, 2u);
}

// The frame's drawing: the 3D race view; the text-only display on a dedicated host's window or once the network
// is being left; nothing without graphics.
TEST_F(GameFrame, TheFrameDrawsTheRaceViewOrTheTextOnlyDisplay) {
    const struct {
        int dedicated, graphicsOff;
        const char* drawn;
    } cases[] = {{0, 0, "view"}, {1, 0, "text"}, {0, 1, ""}, {1, 1, ""}};
    static std::string drawn;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dedicated << " " << c.graphicsOff);
        ResetRaceTestState();
        InstallRaceNet(&net);
        gRaceServices.drawRaceView = [](GameSession&, float) { drawn += "view"; };
        gRaceServices.drawMinimalHud = [](GameSession&) { drawn += "text"; };
        StartSession();
        gGame.dedicatedHost = c.dedicated;
        gGame.graphicsOff = c.graphicsOff;
        drawn.clear();
        Frame(10);
        EXPECT_EQ(drawn, c.drawn);
    }
}

// The trees' sway is only ever seen: in a windy world it moves while frames are drawn, and a program that draws
// nothing (graphics off, a dedicated host) leaves the sway grid at rest.
TEST_F(GameFrame, TheTreesSwayOnlyWhereFramesAreDrawn) {
    struct Case {
        const char* name;
        uint8_t graphicsOff, dedicatedHost;
        bool sways;
    };
    const Case cases[] = {{"drawn", 0, 0, true}, {"graphics off", 1, 0, false}, {"dedicated host", 0, 1, false}};
    for (const Case& c : cases) {
        ResetRaceTestState();
        World world;
        world.windBaseSpeed = world.windSpeed = 8.0f;
        world.windBaseDirection = world.windDirection = 0.7f;
        world.windX = 3.0f;
        world.windY = -7.0f;
        world.raceState = 4;
        gGame.graphicsOff = c.graphicsOff;
        gGame.dedicatedHost = c.dedicatedHost;
        StartSession();
        World* const previous = gWorldPtr;
        gWorldPtr = &world;
        BuildTreeMesh();
        const SwayEntry before = gSwayGrid.entries[SwayRings / 2][5];
        for (int i = 0; i < 20; ++i) Frame(10);
        const SwayEntry& after = gSwayGrid.entries[SwayRings / 2][5];
        const bool moved = after.current.x != before.current.x || after.current.y != before.current.y ||
                           after.current.z != before.current.z;
        EXPECT_EQ(moved, c.sways) << c.name;
        gWorldPtr = previous;
    }
    gGame.graphicsOff = 0;
    gGame.dedicatedHost = 0;
    BuildTreeMesh();
}

TEST_F(GameFrame, VotesNeedHalfTheConnectionsWithPlayersAndTheHigherKindWins) {
    net.connections = 4;
    StartSession();
    Race& race = *gRace;
    // Players on connections 1, 2 and 3: n = 3, a result needs (3 + 1) / 2 = 2 votes.
    race.slots[0].record.connectionId = 1;
    for (int c = 2; c <= 3; ++c) {
        PlayerRecord r = {};
        r.connectionId = uint8_t(c);
        r.playerId = uint8_t(10 + c);
        AddPlayerSlot(race, r);
    }
    net.votes[1] = 2;
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 0);
    net.votes[2] = 3;
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 0);
    net.votes[3] = 3;
    net.votes[1] = 2;
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 3);
    EXPECT_EQ(gGame.voteCountdown, 300);
    for (int i = 0; i < 299; ++i) ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 3);
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 0);
    EXPECT_EQ(gGame.sessionPhase, 2);
    EXPECT_EQ(race.restart, 1);
}

TEST_F(GameFrame, TheHostsVoteDecidesAndAnEmptyRaceEndsAtOnce) {
    StartSession();
    net.votes[0] = 1;
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.voteResult, 1);
    EXPECT_EQ(gGame.voteCountdown, 100);
    RemovePlayer(*gRace, 0);
    net.votes[0] = 0;
    gGame.voteResult = 0;
    ResolveVotes(gSession);
    EXPECT_EQ(gGame.gameState, GameStopped);
    EXPECT_EQ(gSession->running, 0);
    EXPECT_EQ(gGame.endOfRaceFlag, 1);
    Frame(10);
    EXPECT_EQ(gSession, nullptr);
}

TEST_F(GameFrame, NearestCarsKeepTheFourNearestTiesInSlotOrder) {
    Race& race = RaceOfPlayers(7);
    const double xs[7] = {0, 30, 10, 20, 10, 5, 40};  // slot 0 is the viewed car
    for (int i = 0; i < 7; ++i) race.slots[i].car->position = {int32_t(xs[i] * 65536), 0, 0};
    Car* viewed = race.slots[0].car.get();
    BuildNearestCars(viewed->position, viewed);
    ASSERT_EQ(gGame.nearestCount, 4);
    Car* expected[4] = {race.slots[5].car.get(), race.slots[2].car.get(), race.slots[4].car.get(),
                        race.slots[3].car.get()};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(gGame.nearest[i].car, expected[i]) << i;
    EXPECT_FLOAT_EQ(gGame.nearest[0].distanceSquared, 25.0f);
}

// Cars at the two ends of the fixed-point range are 65536 m apart, not a few metres the other way round.
TEST_F(GameFrame, NearestCarsMeasureAcrossTheWholeFixedPointRange) {
    Race& race = RaceOfPlayers(3);
    race.slots[0].car->position = {INT32_MIN + 65536, 0, 0};        // the viewed car
    race.slots[1].car->position = {INT32_MAX - 65536, 0, 0};        // 65534 m ahead
    race.slots[2].car->position = {INT32_MIN + 101 * 65536, 0, 0};  // 100 m ahead
    Car* viewed = race.slots[0].car.get();
    BuildNearestCars(viewed->position, viewed);
    ASSERT_EQ(gGame.nearestCount, 2);
    EXPECT_EQ(gGame.nearest[0].car, race.slots[2].car.get());
    EXPECT_EQ(gGame.nearest[1].car, race.slots[1].car.get());
    EXPECT_FLOAT_EQ(gGame.nearest[1].distanceSquared, 65534.0f * 65534.0f);
}

TEST_F(GameFrame, SteeringForceHoldsSmallChangesLonger) {
    struct Case {
        int change, frames;
    } cases[] = {{1, 16}, {2, 16}, {3, 8}, {5, 8}, {6, 4}, {11, 4}, {12, 2}, {23, 2}, {24, 1}, {100, 1}};
    for (const Case& c : cases) EXPECT_EQ(ForceFeedbackHoldFrames(c.change), c.frames) << c.change;
    // At speed the force follows the target at once; one level of change is sent on the 16th frame.
    gGame.ffStepNum = 16;
    int frames = 0;
    while (!StepForceFeedbackOutput(1.0f / 16.0f, 10.0f) && frames < 100) ++frames;
    EXPECT_EQ(frames + 1, 16);
    EXPECT_FLOAT_EQ(gGame.ffOutput, 1.0f / 16.0f);
    // A jump of 24 levels goes out with the first frame.
    EXPECT_TRUE(StepForceFeedbackOutput(25.0f / 16.0f, 10.0f));
}

TEST_F(GameFrame, StartCountdownTable) {
    struct Case {
        int players;
        bool multiplayer, qualifying, practice, hotLap, layoutStart;
        int seconds;
    } cases[] = {
        {10, false, false, false, false, false, 13}, {10, true, false, false, false, false, 17},
        {10, false, true, false, false, false, 3},   {10, false, false, true, false, false, 3},
        {10, false, false, false, false, true, 6},   {10, false, false, false, true, true, 13},
        {1, false, false, false, false, false, 8},   {32, true, false, false, false, false, 28},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ChooseStartCountdown(c.players, c.multiplayer, c.qualifying, c.practice, c.hotLap, c.layoutStart),
                  c.seconds);
}

TEST_F(GameFrame, AShortRaceIsNotSavedAutomatically) {
    GameSession& s = StartSession();
    gConfig.sprAutoSave = 2;
    gGame.sprRecording = 1;
    gRace->step = 2999;
    s.stepCount = 5000;
    EXPECT_FALSE(StopRecordingForSession(s));
    gGame.sprRecording = 1;
    gRace->step = 3000;
    s.stepCount = 3000;
    EXPECT_TRUE(StopRecordingForSession(s));
    EXPECT_EQ(gGame.sprRecording, 0);
}

TEST_F(GameFrame, EndingASessionRequestFreesItNextFrame) {
    StartSession();
    EndSessionRequest();
    EXPECT_EQ(gGame.gameState, GameStopped);
    EXPECT_EQ(gGame.sessionPhase, 0);
    auto trace = Frame(10);
    EXPECT_EQ(trace, (std::vector<std::string>{"FrameStart", "EndSession"}));
    EXPECT_EQ(gSession, nullptr);
    EXPECT_NE(gRace, nullptr);  // a set-up session keeps the race for the results
}

}  // namespace
