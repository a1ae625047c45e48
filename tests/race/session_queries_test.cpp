// The session's shared operations: object hits charged to the nearest local driver, and the ground height that
// places cars, checked against the world's own ground query.
#include <gtest/gtest.h>

#include <cstring>

#include "net/net_state.h"
#include "race/race_net_link.h"
#include "race_content.h"
#include "race_fixture.h"
#include "support/race_harness.h"
#include "world/world.h"

using namespace racetest;

namespace {

class ObjectHits : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetNetState();
        InstallRaceNetLink();
        gGame.gameState = GameLive;
        RaceOfPlayers(3, true, LocalHuman);
        StartGameSession(nullptr, 0, 0);
        const double xs[3] = {10, -10, 30};
        for (int i = 0; i < 3; ++i) {
            Car& car = *gRace->slots[i].car;
            car.position = {int32_t(xs[i] * 65536), 0, 0};
            car.boundingRadius = 2.5f;
        }
    }
    void TearDown() override {
        RemoveRaceNetLink();
        ResetNetState();
        ResetRaceTestState();
    }
    // The player id of the queued time-penalty packet, 0 when none.
    static int Charged() {
        const uint8_t* b = gNet->bundle;
        if (b[0] == EmptyBundleLength) return 0;
        EXPECT_EQ(b[EmptyBundleLength], 4);
        EXPECT_EQ(b[EmptyBundleLength + 1], 50);
        EXPECT_EQ(b[EmptyBundleLength + 3], 2);  // two seconds, kind 0
        EXPECT_EQ(b[EmptyBundleLength + 4], 0);
        return b[EmptyBundleLength + 2];
    }
};

TEST_F(ObjectHits, TheFirstOfTwoEquallyNearCarsIsCharged) {
    ReportObjectHit({0, 0, 0}, 8.0f);  // 10 m from both, within 8 + 2.5
    EXPECT_EQ(Charged(), 1);
}

TEST_F(ObjectHits, AnAICarNearestMeansNoPenaltyEvenWithALocalCarInReach) {
    gRace->slots[1].record.kind = LocalAI;
    gRace->slots[1].car->position.x = -5 * 65536;
    ReportObjectHit({0, 0, 0}, 8.0f);
    EXPECT_EQ(Charged(), 0);
}

TEST_F(ObjectHits, ACarJustOutOfReachIsNotCharged) {
    ReportObjectHit({0, 0, 0}, 7.5f);  // 10 m is not strictly nearer than 7.5 + 2.5
    EXPECT_EQ(Charged(), 0);
    ResetSessionGlobals();
    ReportObjectHit({0, 0, 0}, 50.0f);  // no session: nothing
    EXPECT_EQ(Charged(), 0);
}

TEST(GroundHeight, CarsArePlacedOnTheWorldsOwnGround) {
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    World& world = *harness.world();
    const TrackPath& path = *world.racePath;
    for (size_t n = 0; n < path.nodes.size(); n += path.nodes.size() / 7) {
        const FixedVec3& p = path.nodes[n].position;
        GroundHit hit;
        ASSERT_TRUE(world.ownGround.Query({p.x, p.y, p.z - 2 * 65536}, {p.x, p.y, p.z + 65536}, hit)) << n;
        EXPECT_NEAR(GroundHeightForCar(p.x, p.y, p.z, false) / 65536.0, hit.z / 65536.0, 0.01) << n;
        EXPECT_NEAR(GroundHeightAt(p.x, p.y, p.z, true) / 65536.0, hit.z / 65536.0, 0.01) << n;
    }
    // Outside the world's static grid there is no ground.
    EXPECT_EQ(GroundHeightForCar(world.staticGridEnd[0] + 65536, 0, 0, true), 0);
    // The cars stand on the road on their grid places.
    for (int i = 0; i < 2; ++i) {
        const Car& car = *gRace->slots[i].car;
        EXPECT_EQ(car.follower.node >= 0, true);
        EXPECT_NEAR(car.position.z / 65536.0, GroundHeightForCar(car.position.x, car.position.y, car.position.z, false) / 65536.0,
                    1.0);
    }
}

}  // namespace

namespace {

// On the track's own path a car that has started its lap but stands behind the half-way mark to the first split
// (on the grid behind the line) counts a lap fewer.
TEST(RunningOrder, CarsOnTheGridBehindTheLineRankBehindThoseThatCrossedIt) {
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 4;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    const TrackPath& path = *harness.world()->racePath;
    const int n = int(path.nodes.size()), finish = path.finishNode;
    Race& race = *gRace;
    auto place = [&](int slot, int nodesPastFinish, int laps, int nextPoint) {
        Car& car = *race.slots[slot].car;
        car.follower.node = (finish + nodesPastFinish + n) % n;
        car.timing.laps = uint16_t(laps);
        car.timing.nextTimingPoint = nextPoint;
    };
    place(0, -2, 0, 2);  // on the grid, two nodes before the line
    place(1, 3, 0, 2);   // just over the line
    place(2, 1, 0, 2);   // over the line, behind slot 1
    place(3, -1, 1, 2);  // a lap up, just before the line
    SortRunningOrder(race);
    ASSERT_EQ(race.runningOrderLength, 4);
    EXPECT_EQ(std::vector<int>(race.runningOrder, race.runningOrder + 4), (std::vector<int>{3, 1, 2, 0}));
    // Confirmed finishers lead in their result order, whatever their place on the track.
    AddRaceResult(race, 0, 100000, 3);
    race.results[0].flags = ResultConfirmed;
    SortRunningOrder(race);
    EXPECT_EQ(std::vector<int>(race.runningOrder, race.runningOrder + 4), (std::vector<int>{0, 3, 1, 2}));
}

}  // namespace
