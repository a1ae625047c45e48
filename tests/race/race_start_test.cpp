// The race start's player cars: the test-drive naming, the start state of the local controls, the local car
// leaving for the spectators and coming back, and the hot-lap start on the path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/main_loop.h"
#include "race_content.h"
#include "race_fixture.h"
#include "support/race_harness.h"
#include "world/track_path.h"
#include "world/world.h"

using namespace racetest;

namespace {

class RaceStart : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        Race& race = RaceOfPlayers(2, false, LocalHuman);
        race.slots[1].record.kind = LocalAI;
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
    }
    void TearDown() override { ResetRaceTestState(); }
};

TEST_F(RaceStart, TheTestDriveNamesTheFirstLocalDriverOnce) {
    gGame.testDriveNaming = 1;
    GameSession* s = StartGameSession(nullptr, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(gRace->slots[0].record.name, "Test Drive");
    EXPECT_STREQ(gRace->slots[1].record.name, "P2");
    EXPECT_EQ(gGame.testDriveNaming, 0);
}

TEST_F(RaceStart, ARestartClearsTheLocalControlsState) {
    GameSession* s = StartGameSession(nullptr, 0, 0);
    s->hornSent = s->flashSent = 1;
    s->oneStepRequests[1] = 3;
    s->throttleLevel = 0.7f;
    s->kbSteerAngle = 0.2f;
    s->shiftTimers[0] = 30;
    for (uint8_t& latch : s->controlLatches) latch = 0;
    gMainLoop.speedFactor = 0.5f;
    StartRace(*s, 0, 0, 0);
    EXPECT_EQ(s->hornSent, 0);
    EXPECT_EQ(s->flashSent, 0);
    EXPECT_EQ(s->oneStepRequests[1], 0);
    EXPECT_EQ(s->throttleLevel, 0.0f);
    EXPECT_EQ(s->kbSteerAngle, 0.0f);
    EXPECT_EQ(s->shiftTimers[0], 0);
    for (uint8_t latch : s->controlLatches) EXPECT_EQ(latch, 1) << "a control held through the start is no press";
    EXPECT_EQ(gMainLoop.speedFactor, 1.0f);
}

TEST_F(RaceStart, TheLocalCarLeavesLocalControlAndComesBack) {
    FreeRace();
    Race& race = RaceOfPlayers(2, true, LocalHuman);
    race.slots[1].record.kind = LocalAI;
    GameSession* s = new GameSession();
    gSession = s;
    Car* car = race.slots[0].car.get();
    s->localCar = s->viewedCar = car;
    gGame.viewType = 3;
    DetachLocalCar();
    EXPECT_EQ(s->localCar, nullptr);
    EXPECT_EQ(gGame.viewType, 2);
    EXPECT_NE(car->isRemote, 0u);
    AttachLocalCar(0);
    EXPECT_EQ(s->localCar, car);
    EXPECT_EQ(s->viewedCar, car);
    EXPECT_EQ(gGame.viewType, 3);
    EXPECT_EQ(car->isRemote, 0u);
    AttachLocalCar(7);  // no such slot: nothing changes
    EXPECT_EQ(s->localCar, car);
}

// The local driver's script, named after the car's code, runs when the driver gets the car: at the race start
// and on taking control again; not for AI cars or a car without a code.
TEST_F(RaceStart, TheLocalDriversCarScriptRunsWhenTheDriverGetsTheCar) {
    static std::vector<std::string> scripts;
    scripts.clear();
    gRaceServices.runCarScript = [](const char* code) { scripts.push_back(code); };
    FreeRace();
    Race& race = RaceOfPlayers(2, true, LocalHuman);
    race.slots[1].record.kind = LocalAI;
    std::snprintf(race.slots[0].car->code, sizeof race.slots[0].car->code, "XRT");
    std::snprintf(race.slots[1].car->code, sizeof race.slots[1].car->code, "FZR");
    GameSession* s = new GameSession();
    gSession = s;
    StartRace(*s, 0, 0, 0);
    EXPECT_EQ(scripts, std::vector<std::string>{"XRT"});
    StartRace(*s, 0, 1, 0);  // a resumed race: the driver kept the car
    EXPECT_EQ(scripts, std::vector<std::string>{"XRT"});
    DetachLocalCar();
    AttachLocalCar(0);
    EXPECT_EQ(scripts, (std::vector<std::string>{"XRT", "XRT"}));
}

TEST(HotLapStart, AHotLapStartsBehindTheLastSplitAlongThePath) {
    ResetRaceTestState();
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    const World& world = *harness.world();
    const TrackPath& path = *world.racePath;
    const int points = world.GetSplitCount();  // the finish line and the splits
    ASSERT_GE(points, 2);
    const int n = int(path.nodes.size());
    for (int places : {0, 2}) {
        FixedVec3 p;
        float heading = 0;
        ASSERT_TRUE(GetStartFromPath(p, heading, places));
        const PathNode& node = path.nodes[size_t(((path.splitNodes[points - 2] - places * 10) % n + n) % n)];
        // Facing along the path, from the middle of the drivable area across it.
        EXPECT_NEAR(-std::sin(heading), node.dir[0], 1e-4);
        EXPECT_NEAR(std::cos(heading), node.dir[1], 1e-4);
        const double across = ((p.x - node.position.x) * double(node.dir[1]) - (p.y - node.position.y) * double(node.dir[0])) / 65536.0;
        EXPECT_NEAR(across, (node.outerLeft + node.outerRight) / 4.0, 1e-3);
        EXPECT_EQ(p.z, node.position.z);
    }
    // In a hot-lap session the car starts there, not on the grid.
    gRace->hotLapping = 1;
    StartRace(*gSession, 0, 0, 0);
    FixedVec3 expected;
    float heading = 0;
    ASSERT_TRUE(GetStartFromPath(expected, heading, 0));
    const Car& car = *gRace->slots[0].car;
    const double dx = (car.position.x - expected.x) / 65536.0, dy = (car.position.y - expected.y) / 65536.0;
    EXPECT_LT(std::hypot(dx, dy), 0.5);
}

}  // namespace
