// An AI car left standing with its engine off (stalled in a gear, in neutral or in reverse) starts its engine
// again and drives on; one left standing in neutral with its engine idling gets into gear and drives on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "race/ai_driver.h"
#include "race/race.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

struct StallCase {
    const char* name;
    int gear;  // the gear slot the car stalls in: 0 reverse, 1 neutral, 2 first...
    bool engineOff = true;
    int carModel = 0;  // roster index: 0 a small road car, 10 a GT with a manual clutch
};

class AIRestart : public ::testing::TestWithParam<StallCase> {};

TEST_P(AIRestart, AStalledCarStartsItsEngineAtOnceAndDrivesOn) {
    ASSERT_FALSE(AIContentFolder().empty());
    const StallCase& sc = GetParam();
    HeadlessRace harness(AIContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 3;
    setup.realAI = true;
    setup.carModels = &sc.carModel;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    Car& car = *gRace->slots[0].car;
    ASSERT_GE(harness.RunToGreenLight(1000), 0);
    for (int f = 0; f < 400; ++f) harness.Frame();
    ASSERT_GT(car.speed, 5.0f) << "the car is under way before it stalls";

    // The stall: engine off (or left idling) and the car brought to rest in the chosen gear.
    if (sc.engineOff) car.engine.Stop();
    car.drivetrain.gear = uint8_t(sc.gear);
    car.pitLane.targetGear = uint8_t(sc.gear);
    car.velocity = car.angularMomentum = {0, 0, 0};
    car.speed = 0;
    const FixedVec3 stalledAt = car.position;

    // The driver presses the starter at once, whatever the gear (long before a stuck car would be put back on the
    // track, which takes four stuck tests 128 steps apart), and the car drives on under its own power.
    int restartedAfter = -1;
    double moved = 0, largestJump = 0;
    FixedVec3 last = car.position;
    for (int f = 0; f < 1500 && !(restartedAfter >= 0 && moved > 20); ++f) {
        harness.Frame();
        if (restartedAfter < 0 && car.engine.running) restartedAfter = f;
        const double dx = (double(car.position.x) - stalledAt.x) / 65536.0,
                     dy = (double(car.position.y) - stalledAt.y) / 65536.0;
        moved = std::sqrt(dx * dx + dy * dy);
        const double jx = (double(car.position.x) - last.x) / 65536.0, jy = (double(car.position.y) - last.y) / 65536.0;
        largestJump = std::max(largestJump, std::sqrt(jx * jx + jy * jy));
        last = car.position;
    }
    AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_NE(ai, nullptr);
    std::printf("stalled in gear %d: engine again after %d steps\n", sc.gear, restartedAfter);
    EXPECT_GE(restartedAfter, 0) << "mode " << int(ai->mode) << ", gear " << int(car.drivetrain.gear);
    EXPECT_LT(restartedAfter, 20) << "steps before the engine ran again";
    EXPECT_GT(moved, 20.0) << "m from the place of the stall";
    EXPECT_LT(largestJump, 1.0) << "m in one step: the car was put back on the track instead of driving off";
}

INSTANTIATE_TEST_SUITE_P(Stalls, AIRestart,
                         ::testing::Values(StallCase{"InThird", 4}, StallCase{"InReverse", 0},
                                           StallCase{"GTIdlingInNeutral", 1, false, 10},
                                           StallCase{"GTInReverse", 0, true, 10}),
                         [](const ::testing::TestParamInfo<StallCase>& i) { return std::string(i.param.name); });

}  // namespace
