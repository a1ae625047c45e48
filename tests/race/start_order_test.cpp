// The start order of a restart: the order of each mode from the last results, the grid positions it gives,
// and a restart vote in a single-player race putting the cars on the grid in that order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "race/start_order.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

class StartOrderTest : public ::testing::Test {
protected:
    void SetUp() override { ResetRaceTestState(); }
    void TearDown() override { ResetRaceTestState(); }

    // Four players P1..P4 (ids 1..4); the last race finished P3, P1 (P2 and P4 unclassified).
    static Race& FinishedRace() {
        Race& race = RaceOfPlayers(4, false);
        Finish(race);
        return race;
    }
    static void Finish(Race& race) {
        race.resultCount = 0;
        const char* finish[] = {"P3", "P1"};
        for (const char* name : finish) std::snprintf(race.results[race.resultCount++].playerName, 32, "%s", name);
    }
    static std::vector<int> Ids(const StartOrder& order) {
        return std::vector<int>(order.ids, order.ids + order.count);
    }
    static std::vector<int> Grid(const Race& race) {
        std::vector<int> grid;
        for (int i = 0; i < race.playerCount; ++i) grid.push_back(race.slots[i].record.gridPosition);
        return grid;
    }
};

TEST_F(StartOrderTest, TheModeIsTheSettingUnlessQualifyingDecides) {
    struct Case { bool qualifyingResults, qualifyingEnabled; int configured, mode; };
    const Case cases[] = {
        {false, false, StartFixed, StartFixed},   {false, true, StartReverse, StartReverse},
        {true, false, StartRandom, StartRandom},  {true, true, StartFixed, StartFinish},
        {true, true, StartReverse, StartFinish},  {false, false, 7, StartFixed},  // out of range: fixed
    };
    for (const Case& c : cases)
        EXPECT_EQ(StartOrderModeFor(c.qualifyingResults, c.qualifyingEnabled, c.configured), c.mode)
            << c.qualifyingResults << c.qualifyingEnabled << " " << c.configured;
}

TEST_F(StartOrderTest, EachModeOrdersThePlayers) {
    const Race& race = FinishedRace();
    Random16 counter;
    EXPECT_EQ(Ids(BuildStartOrder(race, StartFixed, counter)), std::vector<int>{});
    // The classified players in finishing order, then the others in slot order; reversed for "reverse".
    EXPECT_EQ(Ids(BuildStartOrder(race, StartFinish, counter)), (std::vector<int>{3, 1, 2, 4}));
    EXPECT_EQ(Ids(BuildStartOrder(race, StartReverse, counter)), (std::vector<int>{4, 2, 1, 3}));
    // Random: every player once; the first draw from 0 is x = 1, the player at (1 / 256) mod 4 = 0.
    counter.value = 0;
    std::vector<int> random = Ids(BuildStartOrder(race, StartRandom, counter));
    ASSERT_EQ(random.size(), 4u);
    EXPECT_EQ(random[0], 1);
    std::sort(random.begin(), random.end());
    EXPECT_EQ(random, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(StartOrderTest, TheOrderGivesTheGridPositionsAndTheRestFollowInSlotOrder) {
    Race& race = FinishedRace();
    StartOrder order;
    order.count = 2;
    order.ids[0] = 3;
    order.ids[1] = 1;
    SetPlayerOrder(race, order);
    EXPECT_EQ(Grid(race), (std::vector<int>{1, 2, 0, 3}));  // P1 second, P2 third, P3 on pole, P4 last
    order.count = 33;  // refused: more than 32 ids
    order.ids[0] = 4;
    SetPlayerOrder(race, order);
    EXPECT_EQ(Grid(race), (std::vector<int>{1, 2, 0, 3}));
}

// A restart vote without a network: the host's order becomes the pending order and the restarted race puts the
// cars on the grid in the reverse of the last finishing order.
TEST_F(StartOrderTest, ARestartVoteStartsTheRaceInTheConfiguredOrder) {
    Race& race = FinishedRace();
    gGame.gameState = GameLive;
    gGame.sessionPhase = 1;
    GameSession* s = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Grid(race), (std::vector<int>{0, 1, 2, 3}));
    Finish(race);  // the race start cleared the results; the race is run
    gConfig.raceStart = StartReverse;
    Net().SetConnectionVote(0, 2);
    ResolveVotes(s);
    EXPECT_EQ(gGame.voteResult, 2);
    EXPECT_EQ(Ids(gGame.pendingStartOrder), (std::vector<int>{4, 2, 1, 3}));
    for (int frame = 0; frame < 200 && gGame.voteResult; ++frame) ResolveVotes(s);
    ASSERT_EQ(gGame.voteResult, 0);
    EXPECT_EQ(Grid(race), (std::vector<int>{2, 1, 3, 0}));  // P4 on pole, then P2, P1, P3
    EXPECT_EQ(gGame.pendingStartOrder.count, 0);           // used up
}

}  // namespace
