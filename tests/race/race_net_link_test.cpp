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
#include "race/race_net_link.h"
#include "race_fixture.h"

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
    FinishHostStart(false);
    EXPECT_EQ(gGame.raceOptionFlags, 0);
    SetMultiplayerMode(false);
    EXPECT_EQ(gGame.raceOptionFlags, 1);
}

}  // namespace
