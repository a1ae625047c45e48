// The race's link to the packet loop: game packets the loop takes reach the race's handlers.
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
