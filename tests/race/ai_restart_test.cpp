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
    for (int frame = 0; frame < 1000 && harness.world()->raceState != 4; ++frame) harness.Frame();
    ASSERT_EQ(harness.world()->raceState, 4);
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

namespace {

// A car held beached beside the track whose reset is refused for good (another car stands on the spot it would be
// put back at) does not wait for that reset: after the second refusal it backs away as a stuck car does.
TEST(AIStuckReset, ACarWhoseResetIsRefusedAgainBacksAwayInstead) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRace harness(AIContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 3;
    setup.realAI = true;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    for (int frame = 0; frame < 1000 && harness.world()->raceState != 4; ++frame) harness.Frame();
    ASSERT_EQ(harness.world()->raceState, 4);
    for (int f = 0; f < 100; ++f) harness.Frame();
    Car& stuck = *gRace->slots[0].car;
    Car& blocker = *gRace->slots[1].car;
    AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_NE(ai, nullptr);
    ASSERT_GE(stuck.follower.node, 0);
    AIDriverOfSlot(1)->Stop();

    // The stuck car 2 m beyond the right-hand track limit of its node, the other car parked on the track edge
    // beside it, where a reset would put the stuck one.
    const PathNode& n = harness.world()->racePath->nodes[size_t(stuck.follower.node)];
    auto at = [&](float lateral) {
        return FixedVec3{n.position.x + int32_t(std::lround(lateral * n.dir[1] * 65536.0)),
                         n.position.y - int32_t(std::lround(lateral * n.dir[0] * 65536.0)), stuck.position.z};
    };
    const float heading = std::atan2(-n.dir[0], n.dir[1]);
    const FixedVec3 beached = at(n.trackRight + 2.0f);
    const float half = std::max(std::fabs(stuck.extents[2]), std::fabs(stuck.extents[3]));
    blocker.SetPosition(at(n.trackRight - half));
    blocker.ResetState(heading, false, 0);
    blocker.engine.Stop();
    auto hold = [&] {
        stuck.SetPosition(beached);
        stuck.velocity = stuck.angularMomentum = {0, 0, 0};
        stuck.speed = 0;
    };
    hold();
    stuck.ResetState(heading, false, 0);
    if (!stuck.engine.running) stuck.engine.Start();
    int recoveredAt = -1;
    for (int f = 0; f < 2000 && recoveredAt < 0; ++f) {
        harness.Frame();
        if (ai->mode == AIRecovering) recoveredAt = f;
        else hold();
    }
    EXPECT_GE(ai->stuckEvents, 2) << "the stuck test fired and asked for resets";
    EXPECT_GE(recoveredAt, 0) << "mode " << int(ai->mode) << ": still waiting for a reset that never comes";
}

}  // namespace
