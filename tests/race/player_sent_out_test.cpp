// A single-player race that sends its player out (he never set off, and stood 8 s after the winner finished):
// the replay recorded until then plays from the in-game menu's "Replay", and once the session ends he is back on
// the grid in his place with his car, so that the next race is not one of AI drivers alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/spr_replay.h"
#include "race_content.h"
#include "support/race_harness.h"

namespace {

std::vector<std::string> gSaid;
void Collect(MessageKind, const char* text) { gSaid.push_back(text); }

bool Said(const char* text) {
    for (const std::string& m : gSaid)
        if (m.find(text) != std::string::npos) return true;
    return false;
}

TEST(PlayerSentOut, TheReplayPlaysAndTheGridKeepsHim) {
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 3;
    setup.laps = 1;
    setup.localHumanSlot = 1;  // between two scripted drivers on the grid
    setup.recordReplay = true;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    Race& race = *gRace;
    ASSERT_EQ(FindLocalPlayer(race), 1);
    const uint8_t playerId = race.slots[1].record.playerId;
    const std::string carName = race.slots[1].carBlock.carName;
    gSaid.clear();
    gMessageSink = Collect;

    // The player never sets off: once a car has finished and he has stood 8 s more, the race sends him out, and
    // the recording stops there.
    int frame = 0;
    for (; frame < 30000 && FindLocalPlayer(race) >= 0; ++frame) harness.Frame();
    ASSERT_LT(FindLocalPlayer(race), 0) << "still in the race after " << frame << " frames";
    EXPECT_TRUE(Said("did not finish"));
    EXPECT_EQ(gGame.sprRecording, 0);
    ASSERT_NE(gSession, nullptr);
    ASSERT_EQ(gGame.gameState, GameLive);

    // The menu's "Replay": the race until then plays back.
    gSaid.clear();
    RestartReplay();
    EXPECT_FALSE(Said("Replay was not being recorded"));
    EXPECT_EQ(gGame.gameState, GameSprReplay);
    for (int f = 0; f < 200; ++f) harness.Frame();
    EXPECT_FALSE(SprReplayOutOfSync());

    // The session ends: the grid is the one the race started with, the player in his place and car.
    EndGameSession(*gSession);
    gMessageSink = nullptr;
    ASSERT_EQ(race.playerCount, 3);
    const int index = FindPlayerIndexById(race, playerId);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(FindLocalPlayer(race), 1);
    EXPECT_EQ(race.ownPlayerIndex, 1);
    if (index >= 0) {
        EXPECT_STREQ(race.slots[index].carBlock.carName, carName.c_str());
    }
}

}  // namespace
