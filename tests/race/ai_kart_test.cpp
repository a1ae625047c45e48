// The kart, the roster's only car with a single gear, driven by the AI from a standing start on a generated
// circuit: it pulls away briskly, its engine never stalls, and its clutch, which slips until the wheels have
// caught up with the engine, is left fit for many more starts; an engine stopped by a crash is started again, and
// a clutch slipping under a car that stays put is spared; braking on its rear wheels alone, it does not lock them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/car_tables.h"
#include "race/ai_driver.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

GeneratedContent gGame;

int KartModel() {
    for (int i = 0; i < CarModelCount; ++i)
        if (std::strcmp(CarModels[i].code, "KSK") == 0) return i;
    return -1;
}

// The kart alone on Quarrymere with an AI driver, run to the green light.
void StartKart(HeadlessRace& harness, Car*& kart) {
    const int models[] = {KartModel()};
    ASSERT_GE(models[0], 0);
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 1;
    setup.realAI = true;
    setup.carModels = models;
    setup.worldName = "Quarrymere";
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    ASSERT_GE(harness.RunToGreenLight(1000), 0);
    kart = gRace->slots[0].car.get();
}

// The kart 4 s after the green light, under way.
void KartUnderWay(HeadlessRace& harness, Car*& kart) {
    ASSERT_NO_FATAL_FAILURE(StartKart(harness, kart));
    for (int f = 0; f < 400; ++f) harness.Frame();
    ASSERT_GT(kart->speed, 5.0f) << "under way";
}

// 50 km/h from a standstill: a kart of about 90 W per kg with its driver does it in under 4 s; the automatic
// clutch, slipping until the wheels catch up with the engine, may take twice that.
constexpr float PullAwaySpeed = 50 / 3.6f;  // m/s
constexpr int PullAwaySteps = 800;
// A clutch carries 1.4 times the engine's best torque new and (1 - wear) of that worn: past about 0.3 it no longer
// holds the engine at full throttle. One start may take a small share of that.
constexpr float StartWear = 0.25f;

TEST(AIKart, PullsAwayFromTheGridWithoutStallingOrBurningItsClutch) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    Car* kart = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartKart(harness, kart));
    Car& car = *kart;
    ASSERT_EQ(car.engine.clutchWear, 0.0f);

    int reached = -1;
    float lowestEngine = car.engine.speed, wear = 0;
    for (int f = 0; f < PullAwaySteps && reached < 0; ++f) {
        harness.Frame();
        ASSERT_TRUE(car.engine.running) << "stalled at step " << f;
        if (car.drivetrain.gear >= 2) lowestEngine = std::min(lowestEngine, car.engine.speed);
        wear = car.engine.clutchWear;
        if (car.speed >= PullAwaySpeed) reached = f;
    }
    std::printf("50 km/h after %.2f s; clutch wear %.3f; engine never below %.0f rad/s (idle %.0f)\n",
                reached / 100.0, wear, lowestEngine, car.engine.idleSpeed);
    EXPECT_GE(reached, 0) << "below 50 km/h after " << PullAwaySteps / 100 << " s: " << car.speed << " m/s";
    EXPECT_GT(lowestEngine, car.engine.idleSpeed) << "the engine laboured below idle";
    EXPECT_GT(wear, 0) << "the slipping start wears the clutch";
    EXPECT_LT(wear, StartWear);
}

}  // namespace

// A light engine whose wheels are halted at once with the clutch in (a crash) stops turning within a step, while it
// is still switched on; nothing would turn it again. The driver switches it off and starts it, and drives on.
TEST(AIKart, AnEngineThatStoppedTurningIsStartedAgainAndTheKartDrivesOn) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    Car* kart = nullptr;
    ASSERT_NO_FATAL_FAILURE(KartUnderWay(harness, kart));
    Car& car = *kart;

    car.velocity = car.angularMomentum = {0, 0, 0};
    car.speed = 0;
    for (int i = 0; i < car.wheelCount; ++i) car.wheels[i].spinSpeed = 0;
    car.engine.speed = car.engine.smoothedSpeed = 0;
    ASSERT_TRUE(car.engine.running);
    const FixedVec3 stoppedAt = car.position;

    // Seen standing for DeadEngineSteps and switched off; the race holds the kart while it settles after the
    // press, and the driver presses again 50 steps on.
    const int allowed = DeadEngineSteps + CarSettleSteps + 50 + 10;
    int turningAfter = -1;
    double moved = 0;
    for (int f = 0; f < 1500 && moved < 20; ++f) {
        harness.Frame();
        if (turningAfter < 0 && car.engine.running && car.engine.speed > 0) turningAfter = f;
        moved = GroundMetres(stoppedAt, car.position);
    }
    std::printf("the engine turned again after %d steps\n", turningAfter);
    EXPECT_GE(turningAfter, 0);
    EXPECT_LE(turningAfter, allowed);
    EXPECT_GE(moved, 20.0) << "m from where the engine stopped";
}

// Every start wears the kart's clutch (it slips until the wheels catch up with the engine), but once it grips it
// carries 1.4 times the engine's best torque new and (1 - wear) of that worn: worn by several starts it still holds
// full throttle, and the driver gives it, with its engine giving nearly its best torque (within 3 %, where the clutch
// carries the most) and the planned speed well above the kart's, on the straights. (Taken as the engine within 15 %
// of its best torque's speed, the kart, geared for the pull out of slow bends, passed through that band in half a
// second after its clutch gripped.) (In a bend the driver lifts where the line asks more turn than the front tyres
// give: through one of Quarrymere's long bends the kart runs wide with the throttle off for a second, well below its
// planned speed.)
constexpr float WornBySeveralStarts = 0.15f;

TEST(AIKart, AWornClutchThatGripsTakesFullThrottle) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    Car* kart = nullptr;
    ASSERT_NO_FATAL_FAILURE(StartKart(harness, kart));
    Car& car = *kart;
    car.engine.clutchWear = WornBySeveralStarts;
    AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_TRUE(ai);
    const Engine& eng = car.engine;
    double sum = 0, wear = 0;
    int samples = 0;
    for (int f = 0; f < 3000; ++f) {
        harness.Frame();
        if (ai->follower.node < 0 || eng.clutchPedal > 0 || eng.slipping || car.controls[ControlBrake] > 0) continue;
        const KnowledgeNode& node = ai->racing.nodes[size_t(ai->follower.node)];
        if (std::fabs(node.curvature) > 0.003f) continue;  // a bend: the steering may ask the throttle to wait
        const float target = node.targetSpeed;
        const float torque = eng.TorqueAt(eng.speed) + eng.FrictionTorqueAt(eng.speed);
        if (target < car.speed + 5 || torque < 0.97f * eng.maxNetTorque) continue;
        sum += car.controls[ControlThrottle] / 65535.0;
        wear += eng.clutchWear;
        ++samples;
    }
    ASSERT_GT(samples, 100) << "steps gripping near the torque peak, well below the planned speed";
    std::printf("%d steps: mean throttle %.3f, clutch wear %.3f\n", samples, sum / samples, wear / samples);
    // A clutch worn by w holds the engine's net torque while 0.9 x 1.4 x (1 - w) stays above 1.
    ASSERT_LT(wear / samples, 1 - 1 / (0.9 * 1.4));
    EXPECT_GT(sum / samples, 0.98);
}

// An engine ruined by over-revving (no health left) turns for a moment after every start and dies. After a few
// presses the driver asks for a reset, put through once the kart has coasted to rest; the reset repairs the
// engine, and the kart drives on.
TEST(AIKart, AnEngineThatWillNotKeepRunningIsPutRightByAReset) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    Car* kart = nullptr;
    ASSERT_NO_FATAL_FAILURE(KartUnderWay(harness, kart));
    Car& car = *kart;
    car.engine.health = 0;
    const FixedVec3 ruinedAt = car.position;
    int repairedAfter = -1, stoppedAt = -1;
    double moved = 0;
    for (int f = 0; f < 4000 && moved < 20; ++f) {
        harness.Frame();
        if (repairedAfter < 0 && car.engine.health == 1.0f) repairedAfter = f;
        if (stoppedAt < 0 && car.speed < 0.5f) stoppedAt = f;
        if (repairedAfter >= 0) moved = GroundMetres(ruinedAt, car.position);
    }
    std::printf("coasted to a stop after %d steps, repaired after %d\n", stoppedAt, repairedAfter);
    ASSERT_GE(repairedAfter, 0) << "no reset";
    // It coasts for some 20 s, pressing the starter; put right within 5 s of coming to rest.
    EXPECT_LE(repairedAfter - stoppedAt, 500);
    EXPECT_GE(moved, 20.0) << "m from where the engine was ruined";
}

// A clutch slipping under a car that stays put wears and gains nothing: the count of such steps, from which the
// throttle comes off at BlockedClutchSteps, runs only while the car stands with its clutch slipping and the driver
// driving, holds while it stands otherwise (the clutch opened at idle once the throttle came off), and starts again
// once the car moves.
TEST(AIClutch, SlippingUnderAStandingCarIsCountedUntilTheCarMoves) {
    struct Case {
        int steps;
        float speed;
        bool slipping, driving;
        int expected;
    };
    const Case cases[] = {
        {0, 0, true, true, 1},                                  // a standing start slips
        {BlockedClutchSteps - 1, 0, true, true, BlockedClutchSteps},
        {BlockedClutchSteps, 0, false, true, BlockedClutchSteps},  // off the throttle: the clutch opens, the cut stays
        {BlockedClutchSteps, 0.99f * CreepSpeed, true, true, BlockedClutchSteps + 1},
        {BlockedClutchSteps, CreepSpeed, true, true, 0},        // rolling: a start or a gear change
        {50, 20, true, true, 0},
        {50, 0, true, false, 50},                               // parked or waiting: not the driver's doing
    };
    for (const Case& k : cases)
        EXPECT_EQ(CountBlockedClutch(k.steps, k.speed, k.slipping, k.driving), k.expected)
            << k.steps << " steps, " << k.speed << " m/s, slipping " << k.slipping << ", driving " << k.driving;
}

// The kart's brakes act on its rear wheels alone. Braked as if all four tyres stopped it, the driver asks the rear
// wheels for about twice what they hold: they lock, the brake eases and grabs again, and the kart reaches the
// bend metres a second over its plan. Planned with the rear tyres alone, a lap of braking zones passes with the
// rear wheels gripping (past 1.5 times their peak slip the driver would ease the brake for them) and the kart
// reaches each bend near its planned speed.
TEST(AIKart, BrakesOnItsRearWheelsWithoutLockingThem) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    Car* kart = nullptr;
    ASSERT_NO_FATAL_FAILURE(KartUnderWay(harness, kart));
    Car& car = *kart;
    AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_TRUE(ai);
    // The class brakes the rear wheels only: the front ones have no brake torque, and the plan knows it.
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].axleIndex == 1) {
            EXPECT_EQ(car.wheels[i].maxBrakeTorque, 0.0f);
        }
    EXPECT_TRUE(ai->racing.cap.rearBrakesOnly);
    int braking = 0, sliding = 0;
    float worstOver = 0;
    for (int f = 0; f < 6000; ++f) {
        harness.Frame();
        if (ai->follower.node < 0 || car.speed < 8) continue;
        if (car.controls[ControlBrake] > 0) {
            ++braking;
            if (BrakesSliding(car)) ++sliding;
        }
        const KnowledgeNode& node = ai->racing.nodes[size_t(ai->follower.node)];
        if (std::fabs(node.curvature) > 0.03f) worstOver = std::max(worstOver, car.speed - node.targetSpeed);
    }
    std::printf("%d braking steps, %d with an axle sliding; at most %.1f m/s over the plan in tight bends\n", braking,
                sliding, worstOver);
    ASSERT_GT(braking, 200) << "a minute on a circuit brakes for its bends";
    EXPECT_EQ(sliding, 0);
    EXPECT_LT(worstOver, 1.0f);
}
