// The race's link to the packet loop: game packets the loop takes reach the race's handlers, and the host's
// handicap table reaches the cars for as long as the link is installed, across game sessions.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "core/car_tables.h"
#include "net/connection_table.h"
#include "net/host_start.h"
#include "net/net_state.h"
#include "net/packet_table.h"
#include "net/race_settings.h"
#include "race/race_net_link.h"
#include "race_fixture.h"
#include "world/world.h"

using namespace racetest;

namespace {

class RaceNetLink : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetNetState();
        gGame.sessionPhase = 1;
        gGame.gameState = GameLive;
    }
    void TearDown() override {
        RemoveRaceNetLink();
        ResetNetState();
        ResetRaceTestState();
    }
    // The handicap the cars see for a model, as {found, kg, percent}.
    static std::array<int, 3> HandicapOf(const char* code) {
        uint8_t mass = 99, restriction = 99;
        const bool found = gCarServices.race->HostHandicap(code, mass, restriction);
        return {found ? 1 : 0, mass, restriction};
    }
};

// Packet 70 from the player's own connection sets its switches; the loop refuses a packet of the wrong size
// before any handler sees it.
TEST_F(RaceNetLink, GamePacketsTakenByTheLoopReachTheRace) {
    Race& race = RaceOfPlayers(1);
    const uint8_t switchesOn[4] = {70, 1, 0x80 | 5, 0};

    EXPECT_EQ(HandleGamePacket(switchesOn, 0, 4), 0);
    EXPECT_EQ(race.slots[0].switches, 0) << "no handler before the link is installed";

    InstallRaceNetLink();
    EXPECT_EQ(HandleGamePacket(switchesOn, 0, 4), 0);
    EXPECT_EQ(race.slots[0].switches, 5);
    const uint8_t longer[8] = {70, 1, 0x80 | 2, 0};
    EXPECT_EQ(HandleGamePacket(longer, 0, 8), 1);
    EXPECT_EQ(race.slots[0].switches, 5);

    RemoveRaceNetLink();
    const uint8_t switchesOff[4] = {70, 1, 5, 0};
    EXPECT_EQ(HandleGamePacket(switchesOff, 0, 4), 0);
    EXPECT_EQ(race.slots[0].switches, 5) << "the race's handler is gone with the link";
}

// The handicap pairs sit by car index; a setup holds at most 200 kg and 50 %.
TEST_F(RaceNetLink, TheHostsHandicapsReachTheCarsUntilTheLinkGoes) {
    const int index = 3;
    const char* code = CarModels[index].code;
    const char* other = CarModels[index + 1].code;
    gNet->handicaps[2 * index] = 250;
    gNet->handicaps[2 * index + 1] = 10;

    EXPECT_EQ(HandicapOf(code), (std::array<int, 3>{0, 0, 0})) << "no table without the link";

    InstallRaceNetLink();
    EXPECT_EQ(HandicapOf(code), (std::array<int, 3>{1, 200, 10}));
    EXPECT_EQ(HandicapOf(other), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(HandicapOf("ZZZ"), (std::array<int, 3>{0, 0, 0}));

    // A game session installs the race's own car hooks and clears them at its end; the table stays.
    RaceOfPlayers(1, false, LocalHuman);
    GameSession* session = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(HandicapOf(code), (std::array<int, 3>{1, 200, 10}));
    EndGameSession(*session);
    delete session;
    EXPECT_EQ(HandicapOf(code), (std::array<int, 3>{1, 200, 10})) << "kept after the session's end";

    RemoveRaceNetLink();
    EXPECT_EQ(HandicapOf(code), (std::array<int, 3>{0, 0, 0}));
}

// The race options follow the network's role: set whenever the multiplayer mode changes, clear once hosting
// starts, so a host's race reports far false starts.
TEST_F(RaceNetLink, TheRaceOptionsAreSetByTheModeAndClearedByHosting) {
    InstallRaceNetLink();
    gGame.raceOptionFlags = 0;
    SetMultiplayerMode(true);
    EXPECT_EQ(gGame.raceOptionFlags, 1);
    FinishHostStart(false, false);
    EXPECT_EQ(gGame.raceOptionFlags, 0);
    SetMultiplayerMode(false);
    EXPECT_EQ(gGame.raceOptionFlags, 1);
}

// The packet loop's race settings read the race and the track through the link: a required pit stop needs a
// track with pit positions; a timed race is not over for a car while another car still racing has as many laps;
// a multiplayer replay's qualifying minutes are the ones its start state gave the race.
TEST_F(RaceNetLink, TheMultiplayerRaceSettingsReadTheRaceAndTheTrack) {
    World world;
    gWorldPtr = &world;
    Race& race = RaceOfPlayers(3);
    gNet->multiplayerMode = 1;
    gNet->hostOptionFlags = 0x40;  // "mustpit"
    gNet->settings.sessionPhase = 1;
    gNet->settings.raceLengthCode = 192;  // two hours
    const uint32_t twoHours = 2 * 360000;
    race.slots[1].reportedLaps = 30;
    race.slots[2].reportedLaps = 40;
    race.slots[2].finished = 1;

    gRaceQueries.hasRace = [] { return gRace != nullptr; };  // the screens' answer
    InstallRaceNetLink();
    struct Case {
        const char* what;
        int pits;
        int laps;       // of car 0 at two hours
        bool secondFinished;
        bool pitStopRequired, completed;
    } cases[] = {
        {"no pit lane; car 1 still racing with as many laps", 0, 30, false, false, false},
        {"pit lane; car 0 a lap ahead of car 1", 4, 31, false, true, true},
        {"car 1 finished: only a finished car has more laps", 4, 30, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        world.pitPositionCount = c.pits;
        race.slots[1].finished = c.secondFinished ? 1 : 0;
        EXPECT_EQ(IsPitStopRequired(), c.pitStopRequired);
        EXPECT_EQ(HasCompletedRace(c.laps, twoHours, 0), c.completed);
        EXPECT_FALSE(HasCompletedRace(c.laps, twoHours - 1, 0)) << "the two hours are not over";
    }
    race.slots[1].finished = 0;
    race.slots[1].car.reset();
    EXPECT_TRUE(HasCompletedRace(30, twoHours, 0)) << "a player without a car is not racing";

    // Qualifying in a replay: the replay's own minutes count, not the session's.
    gRaceQueries.trackLoaded = [] { return true; };
    gNet->settings.qualifyingMinutes = 0;
    race.qualifyingMinutes = 15;
    EXPECT_FALSE(IsQualifyingEnabled()) << "live: the session has no qualifying";
    gNet->replayPlayback = 1;
    EXPECT_TRUE(IsQualifyingEnabled());
    race.qualifyingMinutes = 0;
    gNet->settings.qualifyingMinutes = 10;
    EXPECT_FALSE(IsQualifyingEnabled()) << "the replay had none";

    RemoveRaceNetLink();
    world.pitPositionCount = 4;
    EXPECT_FALSE(IsPitStopRequired()) << "no pit lane known without the link";
    ResetRaceQueries();
    gWorldPtr = nullptr;
}

}  // namespace
