// Headless races driven by the program's AI drivers on the test oval: laps on the racing line inside the track,
// a classified field, a faster car passing a slower one, and two identical runs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "world/world.h"

namespace {

// Lateral distance (m, right positive) of a car from its path node, and whether the car is within the track.
float LateralOf(const Car& car, const TrackPath& path) {
    int node = car.follower.node;
    if (node < 0) return 1e9f;
    const PathNode& n = path.nodes[node];
    double dx = (double(car.position.x) - n.position.x) / 65536.0, dy = (double(car.position.y) - n.position.y) / 65536.0;
    return float(dx * n.dir[1] - dy * n.dir[0]);
}

struct RaceRun {
    int frames = 0;
    bool finished = false;
    uint32_t hash = 0;
    std::vector<int> order;           // player ids in result order
    float worstOffTrack = 0;          // m beyond the track limit, largest seen
    float worstGivingWay = 0;         // the same while making room for a car alongside
    int longestStill = 0;             // steps
    std::vector<uint32_t> lapSteps;   // per car: steps of its best lap
};

RaceRun RunAIRace(const HeadlessRaceSetup& setup, int maxFrames) {
    RaceRun run;
    HeadlessRace harness(AIContentFolder());
    std::string error;
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    Race& race = *gRace;
    const TrackPath& path = *harness.world()->racePath;
    std::vector<int> still(size_t(setup.cars), 0);
    for (; run.frames < maxFrames && !harness.AllResultsConfirmed(); ++run.frames) {
        harness.Frame();
        if (harness.world()->raceState != 4) continue;
        for (int i = 0; i < setup.cars; ++i) {
            const Car& car = *race.slots[i].car;
            if (race.slots[i].finished) continue;
            float lat = LateralOf(car, path);
            if (car.follower.node >= 0) {
                const PathNode& n = path.nodes[car.follower.node];
                float over = std::max(n.trackLeft - lat, lat - n.trackRight);
                const AIRacingDriver* ai = AIDriverOfSlot(i);
                float& worst = ai && ai->blocked ? run.worstGivingWay : run.worstOffTrack;
                worst = std::max(worst, over);
            }
            still[i] = car.speed < 0.5f ? still[i] + 1 : 0;
            run.longestStill = std::max(run.longestStill, still[i]);
        }
    }
    run.finished = harness.AllResultsConfirmed();
    run.hash = harness.CarStateHash();
    for (int r = 0; r < race.resultCount; ++r) run.order.push_back(race.results[r].playerId);
    for (int i = 0; i < setup.cars; ++i) run.lapSteps.push_back(uint32_t(race.slots[i].bestLap));
    return run;
}

// Road, sports and single-seater cars of the roster (the kart and the GT are left to the matrix tool).
constexpr int TestCars[] = {0, 9, 13};

TEST(AIRace, AICarsLapTheOvalInsideTheTrackAndAreClassifiedIdenticallyTwice) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRaceSetup setup;
    setup.cars = 3;
    setup.laps = 2;
    setup.realAI = true;
    setup.carModels = TestCars;
    RaceRun run = RunAIRace(setup, 20000);
    EXPECT_TRUE(run.finished) << "after " << run.frames << " frames";
    EXPECT_EQ(run.order.size(), 3u);
    // The car's centre keeps inside the track limits (the wheels may touch the verge); a car squeezed toward
    // the edge by one alongside in a bend may run a little wider.
    EXPECT_LT(run.worstOffTrack, 0.5f);
    EXPECT_LT(run.worstGivingWay, 1.0f);
    // Nobody stands still for long once the lights are green (the reaction time is at most 0.35 s).
    EXPECT_LT(run.longestStill, 200);
    // The oval is about 2 x 110 m of bends at about 18 m/s and 2 x 130 m of straights: a lap cannot take less
    // than 15 s or more than 35 s for a car that keeps going.
    for (size_t i = 0; i < run.lapSteps.size(); ++i) {
        EXPECT_GT(run.lapSteps[i], 1500u) << "car " << i;
        EXPECT_LT(run.lapSteps[i], 3500u) << "car " << i;
    }
    RaceRun again = RunAIRace(setup, 20000);
    EXPECT_EQ(again.hash, run.hash);
    EXPECT_EQ(again.order, run.order);
    EXPECT_EQ(again.frames, run.frames);
}

TEST(AIRace, AFasterCarStartingBehindASlowerOnePassesIt) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 3;
    setup.realAI = true;
    const int cars[] = {0, 9};  // a small road car on pole, a sports car behind it
    setup.carModels = cars;
    RaceRun run = RunAIRace(setup, 20000);
    ASSERT_TRUE(run.finished) << "after " << run.frames << " frames";
    ASSERT_EQ(run.order.size(), 2u);
    EXPECT_EQ(run.order[0], 2) << "the sports car (player id 2, second on the grid) wins";
    EXPECT_LT(run.lapSteps[1], run.lapSteps[0]);
    EXPECT_LT(run.worstOffTrack, 0.5f);
}

}  // namespace
