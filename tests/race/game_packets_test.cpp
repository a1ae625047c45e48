// The game packets a race applies in frame order: owner checks, the start-delay gate, laps becoming results,
// packets refused as bad, and race control with its votes and restart rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "core/main_loop.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "race/race_net_link.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

class GamePackets : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetNetState();
        InstallRaceNetLink();
        gGame.sessionPhase = 1;
        gGame.gameState = GameLive;
    }
    void TearDown() override {
        RemoveRaceNetLink();
        ResetNetState();
        ResetRaceTestState();
    }
    // Two connections: 0 the host (own), 1 a guest with id 7. Players 1 (host's) and 2 (guest's).
    Race& TwoConnections() {
        gNet->connectionCount = 2;
        gNet->connections[1].id = 7;
        std::strcpy(gNet->connections[1].name, "Guest");
        Race& race = RaceOfPlayers(2);
        race.slots[1].record.connectionId = 7;
        race.countdown = 3;
        race.raceLength = 2;
        return race;
    }
    static int Apply(std::initializer_list<int> bytes, int sender, int length) {
        uint8_t p[256] = {};
        int i = 0;
        for (int b : bytes) p[i++] = uint8_t(b);
        return ApplyGamePacket(p, sender, length);
    }
    static int Lap(int id, int laps, uint32_t lapTime, uint32_t raceTime, int sender) {
        uint8_t p[12] = {39, uint8_t(id), uint8_t(laps), uint8_t(laps >> 8)};
        std::memcpy(p + 4, &lapTime, 4);
        std::memcpy(p + 8, &raceTime, 4);
        return ApplyGamePacket(p, sender, 12);
    }
};

TEST_F(GamePackets, LapsApplyOnlyFromTheOwnerAndAfterTheStartDelay) {
    Race& race = TwoConnections();
    race.startFrame = 0;
    gNet->localFrameCount = 299;  // the start delay is 3 s: 300 frames
    EXPECT_EQ(Lap(1, 1, 3000, 3000, 0), 0);
    EXPECT_EQ(race.slots[0].reportedLaps, 0);
    gNet->localFrameCount = 300;
    EXPECT_EQ(Lap(2, 1, 3000, 3000, 0), 0);  // the host sends for the guest's player: not his
    EXPECT_EQ(race.slots[1].reportedLaps, 0);
    EXPECT_EQ(Lap(1, 1, 3000, 3000, 0), 0);
    EXPECT_EQ(race.slots[0].reportedLaps, 1);
    EXPECT_EQ(race.slots[0].bestLap, 3000);
    EXPECT_EQ(race.resultCount, 0);
    // The second lap completes the race: the player is classified.
    EXPECT_EQ(Lap(1, 2, 2900, 5900, 0), 0);
    ASSERT_EQ(race.resultCount, 1);
    EXPECT_EQ(race.results[0].totalTime, 5900u);
    EXPECT_EQ(race.results[0].bestLap, 2900u);
    // With results in, the guest's player finishes at his next line crossing whatever his laps.
    EXPECT_EQ(Lap(2, 1, 3500, 6000, 1), 0);
    ASSERT_EQ(race.resultCount, 2);
    EXPECT_EQ(race.results[1].laps, 1);
    // Outside a session phase and with no start delay the gate is open at once.
    gGame.sessionPhase = 0;
    race.countdown = 0;
    race.raceLength = 0;
    gNet->localFrameCount = 0;
    EXPECT_EQ(Lap(1, 3, 100, 100, 0), 0);
    EXPECT_EQ(race.slots[0].reportedLaps, 3);
}

// A lap faster than every other car's best, from the second lap on, is announced 400 network frames later,
// provided its driver still has a car then; a slower best lap announces nothing.
TEST_F(GamePackets, TheFastestLapIsAnnouncedFourHundredFramesLater) {
    Race& race = TwoConnections();
    race.raceLength = 10;
    race.startFrame = 0;
    gNet->localFrameCount = 300;
    std::strcpy(race.slots[0].carBlock.carName, "Orbit GT");
    std::strcpy(race.slots[1].carBlock.carName, "Vega R");
    const std::string announced = "Fastest lap : 0:29.00 by P1^8 (Orbit GT)";
    auto frames = [](int n) {
        for (int i = 0; i < n; ++i) RunNetFrame();
    };
    ASSERT_EQ(Lap(1, 1, 3000, 3000, 0), 0);  // the first lap is no fastest lap
    frames(FastestLapNoticeFrames);
    EXPECT_TRUE(gRecorder.messages.empty());
    ASSERT_EQ(Lap(1, 2, 2900, 5900, 0), 0);
    ASSERT_EQ(Lap(2, 2, 3100, 6100, 1), 0);  // the guest's best is slower: no notice of its own
    frames(FastestLapNoticeFrames - 1);
    EXPECT_FALSE(HasMessage(announced)) << "not before the 400th frame";
    frames(1);
    EXPECT_TRUE(HasMessage(announced));
    frames(2 * FastestLapNoticeFrames);
    EXPECT_EQ(gRecorder.messages.size(), 1u) << "announced once";

    // The guest's faster lap: announced only while the player still has a car.
    ASSERT_EQ(Lap(2, 3, 2800, 8900, 1), 0);
    race.slots[1].car.reset();
    frames(FastestLapNoticeFrames);
    EXPECT_EQ(gRecorder.messages.size(), 1u);
}

// A car driven on another machine passes no timing points of its own here: its laps and times are the ones its
// owner reports, while a car driven here keeps the count it made itself.
TEST_F(GamePackets, ACarDrivenElsewhereTakesItsLapsFromItsOwner) {
    Race& race = TwoConnections();
    race.startFrame = 0;
    gNet->localFrameCount = 300;
    Car& remote = *race.slots[1].car;
    remote.isRemote = true;
    Car& local = *race.slots[0].car;
    local.timing.laps = 4;
    local.timing.lastTime = 1234;
    struct Step {
        int laps;
        uint32_t lapTime, raceTime;
        int expectedLast;
    } steps[] = {
        {1, 3000, 3000, 3000},
        {2, 2950, 5950, 2950},
        {3, 360000, 9000, 2950},  // an out-lap's "no time" leaves the last good lap time
    };
    for (const Step& s : steps) {
        EXPECT_EQ(Lap(2, s.laps, s.lapTime, s.raceTime, 1), 0);
        EXPECT_EQ(remote.timing.laps, s.laps);
        EXPECT_EQ(remote.timing.lastTime, s.expectedLast);
        EXPECT_EQ(remote.timing.totalTime, int32_t(s.raceTime));
    }
    EXPECT_EQ(Lap(1, 1, 3100, 3100, 0), 0);
    EXPECT_EQ(local.timing.laps, 4);
    EXPECT_EQ(local.timing.lastTime, 1234);
}

TEST_F(GamePackets, RefusedPacketsAreBadAndUnknownPlayersAreIgnored) {
    Race& race = TwoConnections();
    struct Case {
        const char* what;
        std::vector<int> bytes;
        int sender, length, result;
    } cases[] = {
        {"guest cancels the votes", {17, 8, 0, 0}, 1, 4, 1},
        {"guest sends a car to the pits", {17, 10, 1, 0}, 1, 4, 1},
        {"guest removes the host's player", {17, 9, 1, 1}, 1, 4, 1},
        {"guest gives an administrator's penalty", {66, 2, 3, 1}, 1, 4, 1},
        {"penalty value that does not exist", {66, 1, 9, 0}, 0, 4, 1},
        {"wind speed that is not a number", {40, 0, 1, 0, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0}, 0, 12, 1},
        {"player info for an unknown player", {5, 99}, 0, 212, 0},
        {"pit stop of another connection's player", {60, 2, 0, 0}, 0, 4, 0},
        {"a packet too short to hold a type and player", {39, 1}, 0, 2, 1},
    };
    for (const Case& c : cases) {
        uint8_t p[256] = {};
        for (size_t i = 0; i < c.bytes.size(); ++i) p[i] = uint8_t(c.bytes[i]);
        EXPECT_EQ(ApplyGamePacket(p, c.sender, c.length), c.result) << c.what;
    }
    EXPECT_TRUE(HasMessage("Could not add car info - unknown id"));
    EXPECT_EQ(race.slots[1].pitStops, 0);
    EXPECT_EQ(race.playerCount, 2);
}

TEST_F(GamePackets, PenaltiesAndPitInstructionsLandOnTheirPlayer) {
    Race& race = TwoConnections();
    gNet->localFrameCount = 1000;
    EXPECT_EQ(Apply({66, 2, 5, 4}, 1, 4), 0);
    EXPECT_EQ(race.slots[1].pendingPenalty, 5);
    EXPECT_TRUE(HasMessage("P2 : 30 SECOND TIME PENALTY"));
    EXPECT_EQ(Apply({56, 1, 0, 0, 150, 20, 30, 1}, 0, 8), 0);
    EXPECT_EQ(race.slots[0].record.fuelStart, 100);  // capped
    EXPECT_EQ(race.slots[0].record.fuelPit, 20);
    EXPECT_EQ(Apply({70, 1, 0x85, 0}, 0, 4), 0);
    EXPECT_EQ(race.slots[0].switches, 5);
    EXPECT_EQ(Apply({70, 1, 0x01, 0}, 0, 4), 0);  // off: only bit 0 goes
    EXPECT_EQ(race.slots[0].switches, 4);
}

TEST_F(GamePackets, ARepeatedVoteWithdrawsItAndAGuestsVoteIsAnnounced) {
    TwoConnections();
    GameSession* session = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_EQ(gNet->connections[1].voted, 2);
    EXPECT_TRUE(HasMessage("Guest^8 voted to RESTART"));
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_EQ(gNet->connections[1].voted, 0);
    EXPECT_EQ(Apply({17, 0, 0, 0}, 0, 4), 0);
    EXPECT_EQ(gNet->connections[0].voted, 1);
    EXPECT_EQ(Apply({17, 8, 0, 0}, 0, 4), 0);  // the host cancels
    EXPECT_EQ(gNet->connections[0].voted, 0);
    EXPECT_TRUE(HasMessage("Vote cancelled"));
    // Replay speed changes only in a replay session.
    EXPECT_EQ(Apply({17, 6, 0, 0}, 0, 4), 0);
    EXPECT_FLOAT_EQ(gMainLoop.speedFactor, 1.0f);
    // The guest's player goes to the spectators by his own request.
    EXPECT_EQ(Apply({17, 7, 2, 0}, 1, 4), 0);
    EXPECT_EQ(gRace->playerCount, 1);
    EXPECT_TRUE(HasMessage("P2^8 joined the spectators"));
    // The host removes his player with a reason.
    EXPECT_EQ(Apply({17, 9, 1, 2}, 0, 4), 0);
    EXPECT_EQ(gRace->playerCount, 0);
    EXPECT_TRUE(HasMessage("P1^8 took the wrong route"));
}

TEST_F(GamePackets, TheHostRefusesEarlyRestartVotesAndWhileOthersStillRace) {
    Race& race = TwoConnections();
    gNet->multiplayerMode = 1;
    gNet->hostFlag = 1;
    GameSession* session = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(session, nullptr);
    gGame.restartMinSeconds = 30;
    gGame.restartEndSeconds = 20;
    race.countdown = 10;
    race.step = 1000 + 2999;  // 29.99 s after the green light
    // A refusal cancels every vote with race control 8 in the bundle (its text goes to the guest's socket).
    auto refusedWith = [&](const char*) {
        return gNet->bundle[0] > EmptyBundleLength && gNet->bundle[EmptyBundleLength + 1] == 17 &&
               gNet->bundle[EmptyBundleLength + 2] == 8;
    };
    gNet->bundle[0] = EmptyBundleLength;
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_TRUE(refusedWith("Too early to restart race"));
    gNet->bundle[0] = EmptyBundleLength;
    gNet->connections[1].voted = 0;
    race.step = 1000 + 3000;
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_EQ(gNet->bundle[0], EmptyBundleLength);  // allowed: nothing queued
    // After a finish: within 20 s too early, later refused while two cars still drive.
    gNet->connections[1].voted = 0;
    race.resultCount = 1;
    race.firstFinishStep = 2500;
    race.step = 1000 + 4000;  // race time 4000, 1500 after the finish
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_TRUE(refusedWith("Too early to restart race"));
    gNet->bundle[0] = EmptyBundleLength;
    gNet->connections[1].voted = 0;
    race.step = 1000 + 4500;  // 2000 after the finish
    for (int i = 0; i < 2; ++i) {
        race.slots[i].car->speed = 20;
        race.slots[i].car->slowSpeedMark = 5;
        session->bodies.Add(race.slots[i].car.get());
    }
    EXPECT_EQ(Apply({17, 1, 0, 0}, 1, 4), 0);
    EXPECT_TRUE(refusedWith("Some people are still racing"));
}

}  // namespace
