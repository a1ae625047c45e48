// AI fields on the generated circuits (everyone classified, nobody stuck, the same race twice), a faster car
// passing a slower one on a circuit, and an AI car's pit stop on the test oval: into the lane, stopped in a box,
// serviced and back on the racing line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "race_content.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

GeneratedContent gGame;

struct FieldRun {
    bool finished = false;
    int classified = 0;
    int longestStuck = 0;  // steps a racing car stood (below 0.5 m/s) without a break
    int contacts = 0;
    int frames = 0;
    uint32_t hash = 0;
    std::vector<int> order;
    std::vector<int> excursions;  // per car: times it left the road (its centre beyond the track's limits)
    std::vector<std::string> codes;  // per car
    int stuckTests = 0;           // times the AI drivers' stuck test fired
};

// A car has left the road when its centre lies beyond the track limits of its path node; it leaves again only after
// a second back on the road (a car running along the edge crosses it back and forth within one excursion). The pit
// lane lies beyond the limits: a car on its way into or out of it has not left the road.
constexpr int BackOnRoadSteps = 100;

bool BeyondTrackLimits(const Car& car, const AIRacingDriver* ai) {
    if (car.pitState != 0 || (ai && ai->onPitPath)) return false;
    const TrackPath* path = car.follower.path;
    const int node = car.follower.node;
    if (!path || node < 0 || node >= int(path->nodes.size())) return false;
    const PathNode& n = path->nodes[size_t(node)];
    return car.progress.lateral < n.trackLeft || car.progress.lateral > n.trackRight;
}

// An AI race of the roster cars `models` (one per car) on a generated circuit.
bool StartAIRace(HeadlessRace& harness, const char* world, const int* models, int cars, int laps,
                 std::string& error) {
    HeadlessRaceSetup setup;
    setup.cars = cars;
    setup.laps = laps;
    setup.realAI = true;
    setup.carModels = models;
    setup.worldName = world;
    return harness.Start(setup, error);
}

FieldRun RunField(const char* world, int cars, int laps) {
    FieldRun run;
    HeadlessRace harness(gGame.Root());
    std::vector<int> models(static_cast<size_t>(cars));
    for (int i = 0; i < cars; ++i) models[size_t(i)] = i % 20;  // every roster class, mixed
    std::string error;
    if (!StartAIRace(harness, world, models.data(), cars, laps, error)) {
        ADD_FAILURE() << world << ": " << error;
        return run;
    }
    const Race& race = *gRace;
    std::vector<int> still(size_t(cars), 0);
    std::vector<int> onRoad(size_t(cars), BackOnRoadSteps);
    run.excursions.assign(size_t(cars), 0);
    const char* traced = std::getenv("KORVANE_AI_FIELD_TRACE");  // a car's state while it stands, by car code
    // A lap takes the slowest roster car well under three minutes or, on the long circuits, 10 m/s of pace.
    const int maxFrames = int(100 * (60 + laps * std::max(180.0, harness.LapLength() / 10)));
    for (; run.frames < maxFrames && !harness.AllResultsConfirmed(); ++run.frames) {
        harness.Frame();
        if (harness.world()->raceState != 4) continue;
        for (int i = 0; i < cars; ++i) {
            const Car* car = race.slots[i].car.get();
            if (!car || race.slots[i].finished) continue;
            // KORVANE_AI_FIELD_FOLLOW=<car code>: that car's state every quarter second.
            if (const char* followed = std::getenv("KORVANE_AI_FIELD_FOLLOW");
                followed && std::strcmp(followed, car->code) == 0 && race.step % 25 == 0)
                if (const AIRacingDriver* ai = AIDriverOfSlot(i))
                    std::printf("   %s step %u mode %d node %d v %.1f lat %.1f offset %.2f/%.2f yaw %.2f gear %d "
                                "th %.2f br %.2f steer %.2f fwd (%.2f, %.2f) vel (%.1f, %.1f) follow %d cap %.1f\n",
                                car->code, race.step, ai->mode, car->follower.node, car->speed, car->progress.lateral,
                                ai->currentOffset, ai->targetOffset, car->GetYawRate(), car->drivetrain.gear,
                                ai->throttle, ai->brake, ai->steer, car->orientation.m[0][1], car->orientation.m[1][1],
                                car->velocity.x, car->velocity.y, ai->following, ai->followCap);
            if (BeyondTrackLimits(*car, AIDriverOfSlot(i))) {
                if (onRoad[size_t(i)] >= BackOnRoadSteps) ++run.excursions[size_t(i)];
                // KORVANE_AI_FIELD_TRACE_OFF: how each car stood as it left the road.
                if (onRoad[size_t(i)] >= BackOnRoadSteps && std::getenv("KORVANE_AI_FIELD_TRACE_OFF"))
                    if (const AIRacingDriver* ai = AIDriverOfSlot(i); ai && !ai->racing.nodes.empty()) {
                        const int n = std::max(ai->follower.node, 0);
                        const KnowledgeNode& k = ai->racing.nodes[size_t(n) % ai->racing.nodes.size()];
                        float nearest = 1e9f;
                        for (int j = 0; j < cars; ++j)
                            if (const Car* o = race.slots[j].car.get(); o && j != i)
                                nearest = std::min(nearest, float(GroundMetres(car->position, o->position)));
                        std::printf("   off %s lap %d step %u node %d v %.1f plan %.1f k %.4f lat %.1f line %.1f "
                                    "offset %.2f/%.2f follow %d blocked %d cap %.1f trust %.2f mode %d near %.1f m "
                                    "contacts %d yaw %.2f air %.2f\n",
                                    car->code, int(car->timing.laps), race.step, n, car->speed, k.targetSpeed,
                                    k.curvature, car->progress.lateral, k.lateralOffset, ai->currentOffset,
                                    ai->targetOffset, ai->following, ai->blocked, ai->followCap, ai->gripTrust,
                                    ai->mode, nearest, harness.CarContacts(), car->GetYawRate(),
                                    car->speed > 1 ? car->airSpeed / car->speed : 1.0f);
                    }
                onRoad[size_t(i)] = 0;
            } else {
                ++onRoad[size_t(i)];
            }
            // A car standing in its pit box for service is not stuck.
            const bool serviced = car->pitState == 2 || car->pitState == 4;
            const int stood = still[size_t(i)];
            still[size_t(i)] = car->speed < 0.5f && !serviced ? still[size_t(i)] + 1 : 0;
            if (stood >= 1000 && still[size_t(i)] == 0)
                std::printf("  %s: car %d (%s) moved again after %.1f s\n", world, i, car->code, stood / 100.0);
            run.longestStuck = std::max(run.longestStuck, still[size_t(i)]);
            if (traced && std::strcmp(traced, car->code) == 0 && still[size_t(i)] > 0 && still[size_t(i)] % 64 == 0)
                if (const AIRacingDriver* ai = AIDriverOfSlot(i)) {
                    // The nearest other car, and each wheel's ground, surface kind and spin.
                    float nearest = 1e9f;
                    const char* near = "-";
                    for (int j = 0; j < cars; ++j) {
                        const Car* o = race.slots[j].car.get();
                        if (!o || j == i) continue;
                        const float d = float(GroundMetres(car->position, o->position));
                        if (d < nearest) nearest = d, near = o->code;
                    }
                    std::printf("   trace near %s %.1f m wheels", near, double(nearest));
                    for (int w = 0; w < car->wheelCount; ++w)
                        std::printf(" [g%d k%d sp%.1f L%.0f c%.2f]", car->wheels[w].onGround,
                                    car->wheels[w].surfaceKind, car->wheels[w].spinSpeed, car->wheels[w].load,
                                    car->wheels[w].compression);
                    float damage = 1;
                    ai->CheckDamage(damage);
                    std::printf(" damage events %d factor %.2f rebuild %u", int(car->eventCount), damage,
                                car->rebuildRequest);
                    std::printf(" handbrake %u want %.2f/%.2f target gear %d fwd (%.2f, %.2f, %.2f) v (%.2f, %.2f)\n",
                                car->controls[ControlHandbrake], ai->throttle, ai->brake, car->pitLane.targetGear,
                                car->orientation.m[0][1], car->orientation.m[1][1], car->orientation.m[2][1],
                                car->velocity.x, car->velocity.y);
                }
            if (traced && std::strcmp(traced, car->code) == 0 && still[size_t(i)] > 0 && still[size_t(i)] % 64 == 0)
                if (const AIRacingDriver* ai = AIDriverOfSlot(i))
                    std::printf("   trace step %u mode %d gear %d clutch %.2f wear %.2f engine %.0f rad/s settle %d "
                                "th %u br %u steer %u stuck tests %d reset wanted %d at (%.1f, %.1f) lateral %.1f off %d up %.2f\n",
                                race.step, ai->mode, car->drivetrain.gear, car->engine.clutchPedal,
                                car->engine.clutchWear, car->engine.speed, int(car->settleCounter),
                                car->controls[ControlThrottle], car->controls[ControlBrake], car->controls[ControlSteer],
                                ai->stuckEvents, int(ai->resetWanted), car->position.x / 65536.0, car->position.y / 65536.0,
                                car->progress.lateral, int(car->follower.node), car->orientation.m[2][2]);
            if (still[size_t(i)] == 1000)
                if (const AIRacingDriver* ai = AIDriverOfSlot(i))
                    std::printf("  %s: car %d (%s) still for 10 s at step %u: mode %d gear %d node %d engine %d "
                                "pit %d held %d height %.1f m\n",
                                world, i, car->code, race.step, ai->mode, car->drivetrain.gear, car->follower.node,
                                car->engine.running, car->pitState, car->isHeld, car->position.z / 65536.0);
        }
    }
    run.finished = harness.AllResultsConfirmed();
    run.classified = race.resultCount;
    for (int i = 0; i < cars; ++i) {
        const Car* car = race.slots[i].car.get();
        const AIRacingDriver* ai = AIDriverOfSlot(i);
        if (!race.slots[i].finished && (!car || !ai))
            std::printf("  %s: slot %d not finished, %s\n", world, i, car ? "no AI driver" : "its car gone");
        if (ai) run.stuckTests += ai->stuckEvents;
        run.codes.push_back(car ? car->code : "-");
        if (car && ai && !race.slots[i].finished)
            std::printf("  %s: car %d (%s) not finished: laps %d mode %d speed %.1f node %d height %.1f m\n", world, i,
                        car->code, int(car->timing.laps), ai->mode, car->speed, car->follower.node,
                        car->position.z / 65536.0);
    }
    run.contacts = harness.CarContacts();
    run.hash = harness.CarStateHash();
    for (int r = 0; r < race.resultCount; ++r) run.order.push_back(race.results[r].playerId);
    return run;
}

// Every generated circuit (its first configuration) holds a full field of 20 on its grid.
constexpr const char* Circuits[] = {"Harrowvale", "Quarrymere", "Saltbrine", "Corriefell", "Thornwick", "Gallowmere"};

TEST(AIField, EveryCircuitGridHoldsAFullField) {
    ASSERT_TRUE(gGame.Ok());
    for (const char* name : Circuits) {
        SCOPED_TRACE(name);
        HeadlessRace harness(gGame.Root());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.worldName = name;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        const World& world = *harness.world();
        EXPECT_GE(world.GetMaxGridSize(), 20);
        // A box for every grid row at least, and a pit place at each box.
        EXPECT_GE(world.pitBoxCount, 10);
        EXPECT_EQ(world.pitPositionCount, world.pitBoxCount);
    }
}

// A full field of 20 for 5 laps on one circuit: every car classified, none standing for 10 s, and the field on the
// road (its cars leave it no more than twice a race on average). One suite per circuit, so that CTest runs the circuits'
// races side by side. Under the sanitizers a short race of three cars on one circuit stands in (the same race twice
// is checked on the oval by the AI race tests there).
class AIFieldRace : public testing::TestWithParam<const char*> {};

TEST_P(AIFieldRace, EveryCarIsClassifiedOnTheRoadWithNoneStuck) {
    ASSERT_TRUE(gGame.Ok());
    const char* world = GetParam();
    if (Sanitized && std::string(world) != "Quarrymere") GTEST_SKIP() << "one short race under the sanitizers";
    const int laps = Sanitized ? 1 : 5;
    const int cars = Sanitized ? 3 : 20;
    FieldRun run = RunField(world, cars, laps);
    EXPECT_TRUE(run.finished) << "after " << run.frames << " frames";
    EXPECT_EQ(run.classified, cars);
    EXPECT_LT(run.longestStuck, 1000) << "steps";
    int total = 0, worst = 0, left = 0;
    std::string each;
    for (int i = 0; i < cars; ++i) {
        const int n = run.excursions[size_t(i)];
        total += n;
        worst = std::max(worst, n);
        left += n > 0;
        if (n > 0) each += " " + run.codes[size_t(i)] + " " + std::to_string(n);
    }
    // At most twice a car on average.
    EXPECT_LE(total, 2 * cars) << "times the field left the road:" << each;
    std::printf("%s: %d cars, %d laps: classified %d, longest stuck %.2f s, contacts %d, race %.1f s; %d cars left "
                "the road %d times (most %d:%s), stuck tests %d\n",
                world, cars, laps, run.classified, run.longestStuck / 100.0, run.contacts, run.frames / 100.0, left,
                total, worst, each.c_str(), run.stuckTests);
}

INSTANTIATE_TEST_SUITE_P(Harrowvale, AIFieldRace, testing::Values("Harrowvale"));
INSTANTIATE_TEST_SUITE_P(Quarrymere, AIFieldRace, testing::Values("Quarrymere"));
INSTANTIATE_TEST_SUITE_P(Saltbrine, AIFieldRace, testing::Values("Saltbrine"));
INSTANTIATE_TEST_SUITE_P(Corriefell, AIFieldRace, testing::Values("Corriefell"));
INSTANTIATE_TEST_SUITE_P(Thornwick, AIFieldRace, testing::Values("Thornwick"));
INSTANTIATE_TEST_SUITE_P(Gallowmere, AIFieldRace, testing::Values("Gallowmere"));

TEST(AIField, AFullFieldRunsTheSameRaceTwice) {
    ASSERT_TRUE(gGame.Ok());
    if (Sanitized) GTEST_SKIP() << "the same race twice is checked on the oval under the sanitizers";
    FieldRun run = RunField("Quarrymere", 20, 2);
    FieldRun again = RunField("Quarrymere", 20, 2);
    EXPECT_EQ(run.classified, 20);
    EXPECT_EQ(again.hash, run.hash);
    EXPECT_EQ(again.order, run.order);
    EXPECT_EQ(again.contacts, run.contacts);
    EXPECT_EQ(again.frames, run.frames);
}

// A faster car starting behind a slower one gets past it on the road. The road car's pace is a long way short of
// the single-seater's, so the pass comes in the first lap.
TEST(AIField, AFasterCarStartingBehindASlowerOnePassesIt) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    const int models[] = {0, 19};  // a small road car on pole, a single-seater beside and behind it
    std::string error;
    ASSERT_TRUE(StartAIRace(harness, "Quarrymere", models, 2, 2, error)) << error;
    const float lap = float(harness.LapLength());
    ASSERT_GT(lap, 100.0f);
    const Race& race = *gRace;
    // How far the fast car runs ahead of the slow one along the lap (negative: behind).
    auto lead = [&] {
        float d = race.slots[1].car->progress.lapDistance - race.slots[0].car->progress.lapDistance;
        if (d > lap / 2) d -= lap;
        if (d < -lap / 2) d += lap;
        return d;
    };
    int frame = harness.RunToGreenLight(1000);
    ASSERT_GE(frame, 0);
    EXPECT_LT(lead(), 0.0f) << "the fast car starts behind";
    int passedAt = -1, aheadFor = 0;
    for (; frame < 15000 && aheadFor < 500; ++frame) {
        harness.Frame();
        if (lead() > 10.0f) {
            if (passedAt < 0) passedAt = frame;
            ++aheadFor;
        } else {
            aheadFor = 0;
        }
    }
    EXPECT_GE(aheadFor, 500) << "the fast car did not stay ahead (passed at frame " << passedAt << ")";
    std::printf("passed at frame %d, %.0f m ahead after 5 s more\n", passedAt, double(lead()));
}

// A single-seater brakes down through its gears before each slow bend (its clutch-pack differential holds both
// driven wheels under the engine's braking), so that the throttle, when it comes back, finds the engine turning at
// least half as fast as where it gives its best torque. Kept in its gear through the braking, it left Thornwick's
// hairpins four or five gears up, at a third of that speed, and changed down one gear after another on the way
// out.
TEST(AIField, ASingleSeaterLeavesSlowBendsInAGearThatPulls) {
    ASSERT_TRUE(gGame.Ok());
    if (Sanitized) GTEST_SKIP() << "a lap of a circuit is too long under the sanitizers";
    HeadlessRace harness(gGame.Root());
    const int models[] = {19};
    std::string error;
    ASSERT_TRUE(StartAIRace(harness, "Thornwick", models, 1, 1, error)) << error;
    const Car& car = *gRace->slots[0].car;
    bool slowed = false;
    int exits = 0;
    float worst = 2;
    for (int frame = 0; frame < 20000 && !harness.AllResultsConfirmed(); ++frame) {
        harness.Frame();
        if (harness.world()->raceState != 4) continue;
        if (car.controls[ControlBrake] > 0 && car.speed < 25) slowed = true;
        if (slowed && car.controls[ControlThrottle] > 0 && car.controls[ControlBrake] == 0) {
            slowed = false;
            ++exits;
            worst = std::min(worst, car.engine.speed / car.engine.maxNetTorqueSpeed);
        }
    }
    EXPECT_GE(exits, 4) << "slow bends braked for";
    EXPECT_GE(worst, 0.5f) << "of the best torque's engine speed";
    std::printf("%d slow bends: the engine at %.2f of its best torque's speed or more on the way out\n", exits,
                double(worst));
}

// A clutch worn to 0.3 carries 0.7 of the 1.4 times the engine's best torque it was built for, less than a kart's
// engine gives at full throttle: driven flat out it slips as soon as it is fully engaged, and the slip (the engine
// racing towards its limit over slower wheels) burns it out within seconds. Driven with the throttle held to what
// the clutch carries, the kart gets going and keeps going.
TEST(AIField, AKartWithAWornClutchGetsGoingAndKeepsItsClutch) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    const int models[] = {18};
    std::string error;
    ASSERT_TRUE(StartAIRace(harness, "Quarrymere", models, 1, 1, error)) << error;
    Car& car = *gRace->slots[0].car;
    ASSERT_STREQ(car.code, "KSK");
    ASSERT_GE(harness.RunToGreenLight(1000), 0);
    car.engine.clutchWear = 0.3f;
    float mostWear = 0, driven = 0;
    const bool traced = std::getenv("KORVANE_AI_FIELD_TRACE") != nullptr;
    for (int f = 0; f < 3000; ++f) {
        harness.Frame();
        mostWear = std::max(mostWear, car.engine.clutchWear);
        driven += car.speed * 0.01f;
        if (traced && f % 25 == 0)
            std::printf("   %d speed %.1f gear %d clutch %.2f wear %.3f engine %.0f rad/s slipping %d throttle %u\n", f,
                        car.speed, car.drivetrain.gear, car.engine.clutchPedal, car.engine.clutchWear,
                        car.engine.speed, car.engine.slipping, car.controls[ControlThrottle]);
    }
    // The start itself slips (and wears) the clutch some more; after that it grips.
    EXPECT_LT(mostWear, 0.9f);
    EXPECT_GT(driven, 150.0f) << "m in 30 s";
}

// One AI car on the test oval, 3 laps.
void StartOvalAICar(HeadlessRace& harness) {
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 3;
    setup.realAI = true;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
}

// A car reset onto the road is repaired, its wheels and engine too. Put back with its wheels broken (no spring,
// bent, the steering knocked out of line) a car stood where it was put, one wheel spinning and the others barely
// touching the road, and was reset there again and again.
TEST(AIField, AResetPutsACarBackRepairedAndItDrivesOn) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRace harness(AIContentFolder());
    ASSERT_NO_FATAL_FAILURE(StartOvalAICar(harness));
    Car& car = *gRace->slots[0].car;
    ASSERT_GE(harness.RunToGreenLight(3000), 0);
    for (int f = 0; f < 300; ++f) harness.Frame();
    ASSERT_NE(car.setup, nullptr);
    for (int i = 0; i < car.wheelCount; ++i) {
        Wheel& w = car.wheels[i];
        w.bend = 0.03f * car.axles[w.axleIndex == 1 ? 1 : 0].tyreRadius;
        w.Break();
        w.armBends[0] = w.armBends[1] = 0.1f;
        w.steerOffset = PiFloat / 8;
    }
    const AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_NE(ai, nullptr);
    float damage = 1;
    ai->CheckDamage(damage);
    EXPECT_LT(damage, 0.6f);
    car.engine.clutchWear = 0.9f;  // burnt out: the engine races and the car stays put
    car.engine.health = 0.5f;
    // The reset packet, as a reset request makes it.
    uint8_t packet[PositionReportSize];
    car.FillPositionReport(packet, 0);
    packet[0] = 80;
    ASSERT_EQ(ApplyGamePacket(packet, 0, PositionReportSize), 0);
    for (int i = 0; i < car.wheelCount; ++i) {
        SCOPED_TRACE(i);
        const Wheel& w = car.wheels[i];
        const SetupAxle& axle = car.setup->axles[w.axleIndex == 1 ? 1 : 0];
        EXPECT_EQ(w.bend, 0.0f);
        EXPECT_EQ(w.armBends[0] + w.armBends[1], 0.0f);
        EXPECT_EQ(w.springRate, axle.springRate);
        EXPECT_EQ(w.bumpDamping, axle.bumpDamping);
        EXPECT_NEAR(w.steerOffset, (float(axle.toe) - 9) * PiFloat / 1800, 1e-6f);  // the setup's toe, 0.1 degree steps
    }
    ai->CheckDamage(damage);  // the tyres' wear is left as it is
    EXPECT_EQ(damage, 1.0f);
    EXPECT_EQ(car.engine.clutchWear, 0.0f);
    EXPECT_EQ(car.engine.health, 1.0f);
    // Back on its wheels, it drives on.
    const FixedVec3 from = car.position;
    for (int f = 0; f < 600; ++f) harness.Frame();
    EXPECT_GT(GroundMetres(from, car.position), 20.0) << "m in 6 s after the reset";
}

// A car held where it stands on slippery ground (beached) asks no throttle while both its driven wheels spin:
// standing, the tyres report no slip however fast they turn, and a car that spun its wheels where it stood, again
// after every reset, wore its tyres through and could not pull away at all.
TEST(AIField, ACarHeldOnSlipperyGroundLiftsOffWhileItsDrivenWheelsSpin) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRace harness(AIContentFolder());
    ASSERT_NO_FATAL_FAILURE(StartOvalAICar(harness));
    Car& car = *gRace->slots[0].car;
    ASSERT_GE(harness.RunToGreenLight(3000), 0);
    const AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_NE(ai, nullptr);
    const FixedVec3 heldAt = car.position;
    const FloatMat3 heading = car.orientation;
    int spinningSteps = 0, throttleWhileSpinning = 0;
    double tread = 0;  // the driven wheels' slowest tread over the road, m/s, as the driver saw it
    for (int f = 0; f < 400; ++f) {
        car.position = heldAt;
        car.orientation = heading;
        car.velocity = car.angularMomentum = {0, 0, 0};
        // Dirt on a firm road takes its grip: nine tenths of it gone.
        for (int i = 0; i < car.wheelCount; ++i)
            for (TreadSegment& segment : car.wheels[i].segments) segment.dirt = 0.9f;
        const bool spinning = ai->mode == AIRacing && tread > StandingSpin + 1;
        harness.Frame();
        if (spinning) {
            ++spinningSteps;
            if (ai->throttle > 0) ++throttleWhileSpinning;
        }
        tread = 1e9;
        for (int i = 0; i < car.wheelCount; ++i) {
            const Wheel& w = car.wheels[i];
            if (car.drivetrain.driveLayout & (w.axleIndex == 0 ? 1 : 2))
                tread = std::min(tread, double(std::fabs(w.spinSpeed) * car.axles[w.axleIndex & 1].tyreRadius));
        }
    }
    std::printf("driven wheels spinning at %d steps, throttle asked at %d of them\n", spinningSteps,
                throttleWhileSpinning);
    ASSERT_GT(spinningSteps, 50) << "the fixture spins the wheels";
    EXPECT_LT(throttleWhileSpinning, spinningSteps / 10);
}

TEST(AIPitStop, ACarShortOfFuelStopsInABoxIsRefuelledAndRejoins) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRace harness(AIContentFolder());
    ASSERT_NO_FATAL_FAILURE(StartOvalAICar(harness));
    Race& race = *gRace;
    race.slots[0].record.fuelPit = 50;  // refuel to half a tank
    Car& car = *race.slots[0].car;
    World& world = *harness.world();

    bool fuelled = false, wasOnPitPath = false, stoppedInBox = false, backOnLine = false;
    float fuelBefore = 0, fuelAfter = 0;
    int laneStop = -1;
    for (int f = 0; f < 20000 && !harness.AllResultsConfirmed(); ++f) {
        harness.Frame();
        AIRacingDriver* ai = AIDriverOfSlot(0);
        ASSERT_NE(ai, nullptr);
        if (world.raceState != 4) continue;
        if (!fuelled) {
            ASSERT_TRUE(ai->hasPitPath) << "the oval's pit lane gives the AI a pit path";
            // The pit path leaves the racing line at its entry node and comes back onto it at its exit node,
            // in short steps without a kink.
            const std::vector<KnowledgeNode>& p = ai->pit.nodes;
            ASSERT_GE(p.size(), 3u);
            EXPECT_EQ(p.front().position.x, ai->racing.nodes[size_t(ai->pitEntryNode)].position.x);
            EXPECT_EQ(p.back().position.y, ai->racing.nodes[size_t(ai->pitExitNode)].position.y);
            for (size_t i = 0; i + 1 < p.size(); ++i) {
                EXPECT_GT(p[i].length, 0.2f) << i;
                EXPECT_LT(p[i].length, 20.0f) << i;
                const float turn = p[i].direction[0] * p[i + 1].direction[0] + p[i].direction[1] * p[i + 1].direction[1];
                EXPECT_GT(turn, 0.9f) << "kink after pit node " << i;
            }
            ASSERT_GT(ai->racing.lapFuel, 0.0f);
            // A lap and a half of fuel: the plan at the last split of the first lap asks for a stop.
            car.fuel = 1.5f * ai->racing.lapFuel;
            fuelled = true;
        }
        if (ai->onPitPath) wasOnPitPath = true;
        if (car.pitState == 2 && !stoppedInBox) {
            stoppedInBox = true;
            fuelBefore = car.fuel;
            EXPECT_TRUE(IsInPitBox(world, car.position));
            EXPECT_EQ(ai->pitPlan, 3);
            laneStop = f;
        }
        if (stoppedInBox && !ai->onPitPath && !backOnLine) {
            backOnLine = true;
            fuelAfter = car.fuel;
            EXPECT_EQ(ai->mode, AIRacing);
            EXPECT_EQ(ai->pitPlan, 0);
        }
    }
    EXPECT_TRUE(wasOnPitPath);
    ASSERT_TRUE(stoppedInBox) << "the car never stopped in a pit box";
    EXPECT_TRUE(backOnLine);
    EXPECT_GT(fuelAfter, fuelBefore + 0.2f * car.tankCapacity) << "refuelled toward half a tank";
    // The stop lasted at least its first work stage (1 s) and the refuelling.
    EXPECT_GT(car.pitLane.lastPitStopTime, 100);
    EXPECT_TRUE(harness.AllResultsConfirmed()) << "the car finishes the race after its stop (stop at frame "
                                               << laneStop << ")";
    EXPECT_EQ(race.slots[0].pendingPenalty, 0) << "no speeding in the lane";
}

// A car stuck on its way into the pits is put back on the track, on the racing line: it leaves its pit path there,
// drives on along the track, and takes the stop it still wants at the pit entry next time round. (Still steering
// for the pit lane, a car stopped beside it drove off the track into the pit wall after every reset.)
TEST(AIPitStop, ACarPutBackOnTheTrackOnItsWayInDrivesOnAndPitsNextTimeRound) {
    ASSERT_FALSE(AIContentFolder().empty());
    HeadlessRace harness(AIContentFolder());
    ASSERT_NO_FATAL_FAILURE(StartOvalAICar(harness));
    Race& race = *gRace;
    race.slots[0].record.fuelPit = 50;
    Car& car = *race.slots[0].car;
    ASSERT_GE(harness.RunToGreenLight(3000), 0);
    AIRacingDriver* ai = AIDriverOfSlot(0);
    ASSERT_NE(ai, nullptr);
    ASSERT_TRUE(ai->hasPitPath);
    car.fuel = 1.5f * ai->racing.lapFuel;  // the plan asks for a stop at the end of the first lap
    int f = 0;
    for (; f < 20000 && !(ai->onPitPath && ai->pitStage < 4); ++f) harness.Frame();
    ASSERT_TRUE(ai->onPitPath) << "the car set off for its stop";
    const int lapsAtReset = car.timing.laps;
    // Held where it stands until it asks to be put back.
    const FixedVec3 heldAt = car.position;
    const FloatMat3 heading = car.orientation;
    int held = 0;
    for (; held < 3000 && ai->onPitPath; ++held) {
        car.position = heldAt;
        car.orientation = heading;
        car.velocity = car.angularMomentum = {0, 0, 0};
        harness.Frame();
    }
    ASSERT_FALSE(ai->onPitPath) << "after " << held << " frames held";
    EXPECT_EQ(ai->mode, AIRacing);
    // On the track, it drives on along it.
    const FixedVec3 putAt = car.position;
    for (int step = 0; step < 600; ++step) harness.Frame();
    EXPECT_GT(GroundMetres(putAt, car.position), 20.0) << "m in 6 s after the reset";
    const PathNode& node = harness.world()->racePath->nodes[size_t(std::max(car.follower.node, 0))];
    EXPECT_GE(car.progress.lateral, node.trackLeft);
    EXPECT_LE(car.progress.lateral, node.trackRight);
    // Its stop comes at the pit entry next time round.
    bool stopped = false;
    for (; f < 40000 && !stopped && !harness.AllResultsConfirmed(); ++f) {
        harness.Frame();
        stopped = car.pitState == 2;
    }
    EXPECT_TRUE(stopped) << "the car never stopped in its box";
    EXPECT_GT(car.timing.laps, lapsAtReset);
}

}  // namespace
