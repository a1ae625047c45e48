// The AI driver's rules case by case: pedals, reaction and pit-start delays, the stuck test, gear-change timers,
// judging the car ahead, the fuel plan, knowledge files and speed planning, and path line files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/main_loop.h"
#include "race/ai_driver.h"
#include "race/pit_lane.h"
#include "race/ai_knowledge.h"
#include "race/ai_names.h"
#include "race/game_session.h"
#include "race/path_lines.h"
#include "race/race.h"
#include "race_content.h"
#include "support/car_fixtures.h"
#include "support/car_world.h"
#include "support/temp_dir.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr double Pi = 3.141592653589793;

// A straight path along +y, nodes `spacing` m apart, track limits at -half and +half.
TrackPath StraightPath(int count, double spacing, float half, bool closed) {
    TrackPath p;
    p.flags = closed ? 5 : 4;
    for (int i = 0; i < count; ++i) {
        PathNode n;
        n.position = {0, int32_t(std::lround(i * spacing * 65536.0)), 0};
        n.trackLeft = n.outerLeft = -half;
        n.trackRight = n.outerRight = half;
        p.nodes.push_back(n);
    }
    return p;
}

// A circle of radius r driven anticlockwise (left turns), `count` nodes.
TrackPath CirclePath(int count, double r, float half) {
    TrackPath p;
    p.flags = 5;
    for (int i = 0; i < count; ++i) {
        double a = 2 * Pi * i / count;
        PathNode n;
        n.position = {int32_t(std::lround(r * std::cos(a) * 65536.0)), int32_t(std::lround(r * std::sin(a) * 65536.0)), 0};
        n.dir[0] = float(-std::sin(a));
        n.dir[1] = float(std::cos(a));
        n.trackLeft = n.outerLeft = -half;
        n.trackRight = n.outerRight = half;
        p.nodes.push_back(n);
    }
    return p;
}

// A knowledge of one segment chain of `span` nodes over the path with every end at offset 0.
void ChainSegments(AIKnowledge& k, const TrackPath& p, int span) {
    const int n = int(p.nodes.size());
    const bool closed = p.flags & 1;
    for (int s = 0; s < (closed ? n : n - 1); s += span) {
        PathSegment seg;
        seg.startNode = s;
        seg.endNode = std::min(s + span, closed ? n : n - 1) % n;
        k.segments.push_back(seg);
    }
}

TEST(AIPedals, ThrottleNeverRisesWhileTheBrakeIsOnAndAFullChangeTakesTenSteps) {
    struct Case {
        float throttle, brake, wantThrottle, wantBrake;
        float throttleAfter, brakeAfter;  // one step of 10 ms
    };
    const Case cases[] = {
        {0, 0.5f, 1, 0, 0, 0.4f},       // the brake comes off first, the throttle waits
        {0, 0, 1, 0, 0.1f, 0},          // 10 x dt per step
        {0.3f, 0, 0, 1, 0.2f, 0},       // the brake waits for the throttle to be released
        {0.05f, 0, 0, 1, 0, 0},         // released this step: the brake still waits
        {0, 0, 0, 1, 0, 0.1f},
        {1, 0, 0.95f, 0, 0.95f, 0},     // small moves are made at once
    };
    for (const Case& c : cases) {
        float t = c.throttle, b = c.brake;
        MovePedals(c.wantThrottle, c.wantBrake, 0.01f, t, b);
        EXPECT_NEAR(t, c.throttleAfter, 1e-6f) << c.throttle << " " << c.brake;
        EXPECT_NEAR(b, c.brakeAfter, 1e-6f) << c.throttle << " " << c.brake;
    }
    float t = 1, b = 0;
    int steps = 0;
    while (t > 0 && steps < 100) {
        MovePedals(0, 0, 0.01f, t, b);
        ++steps;
    }
    EXPECT_GE(steps, 10);
}

TEST(AIStuck, StuckWithinJustUnderAnEighthOfAMetre) {
    FixedVec3 h[4] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    h[0] = {8191, 0, 0};
    EXPECT_TRUE(IsStuckHistory(h));
    h[0] = {8192, 0, 0};
    EXPECT_FALSE(IsStuckHistory(h));
    h[0] = {0, 0, 0};
    h[2] = {5792, 5792, 0};  // 8191.2 units diagonally
    EXPECT_FALSE(IsStuckHistory(h));
    h[2] = {5791, 5791, 0};
    EXPECT_TRUE(IsStuckHistory(h));
    // The reset history (points 1/8 m apart) is never stuck.
    FixedVec3 reset[4] = {{0, 0, 0}, {8192, 0, 0}, {16384, 0, 0}, {24576, 0, 0}};
    EXPECT_FALSE(IsStuckHistory(reset));
}

class AIDriverCar : public ::testing::Test {
protected:
    void SetUp() override {
        InitTyreSurfaceGrip();
        BuildTestCar(car);
        driver.car = &car;
    }
    void TearDown() override {
        FreeRace();
        gGame.sessionPhase = 0;
    }
    Car car;
    AIRacingDriver driver{4, 1};
};

// GeneralRandom seeds whose next value is 0 and 65535 (x <- 5x + 1 mod 65536).
constexpr uint16_t SeedGivingZero = 13107;
constexpr uint16_t SeedGivingTop = 26214;

TEST_F(AIDriverCar, AStartFromThePitsWaitsBetween100And3376Steps) {
    gGeneralRandom.value = SeedGivingZero;
    driver.Reset(1);
    EXPECT_EQ(driver.countdown, 100);
    EXPECT_EQ(driver.mode, AIWaitPit);
    gGeneralRandom.value = SeedGivingTop;
    driver.Reset(1);
    EXPECT_EQ(driver.countdown, 3376);
    driver.Reset(2);
    EXPECT_EQ(driver.countdown, 100);
    driver.Reset(0);
    EXPECT_EQ(driver.countdown, 0);
    EXPECT_EQ(driver.mode, AIWaitStart);
}

TEST_F(AIDriverCar, TheReactionAfterTheLightsTakes10To35Steps) {
    Race* race = CreateRace();
    race->raceLength = 3;
    World* world = gWorldPtr;
    gWorldPtr = nullptr;  // no start lights: racing
    gGame.sessionPhase = 1;
    for (uint16_t seed : {SeedGivingZero, SeedGivingTop}) {
        driver.Reset(0);
        driver.follower.node = 0;  // located: no knowledge is needed to wait
        gGeneralRandom.value = seed;
        car.settleCounter = CarSettleSteps;
        int steps = 0;
        while (driver.mode == AIWaitStart && steps < 100) {
            driver.Step(car, false);
            ++steps;
        }
        // The first step draws the delay, the countdown then runs it down.
        EXPECT_EQ(steps - 1, seed == SeedGivingZero ? 10 : 35);
        EXPECT_EQ(car.controls[ControlHandbrake], 65535);
    }
    gWorldPtr = world;
}

// The steering rate is an angle of the front wheels per second, sqrt(1500 / mass) x 0.8 pi rad/s: the wheels
// turn by the same angle in a step whatever the car's full lock, so the control word (shares of the lock) moves
// further for a car with a small lock.
TEST_F(AIDriverCar, SteeringTurnsTheWheelsAtItsRateWhateverTheLock) {
    ASSERT_EQ(car.setup, &car.ownSetup);
    driver.Reset(0);
    driver.mode = AIParked;  // a parked driver wants the wheels straight
    driver.follower.node = 0;
    car.speed = 10;
    const double wheelRate = std::sqrt(1500.0 / car.mass) * 0.8 * Pi;  // rad/s
    for (int lockDegrees : {12, 20, 30, 45}) {
        SCOPED_TRACE(lockDegrees);
        car.ownSetup.maxSteeringLock = uint8_t(lockDegrees);
        const double lock = lockDegrees * Pi / 180;
        car.controls[ControlSteer] = 65535;  // full lock one way
        driver.Step(car, false);
        const double turned = (65535.0 - car.controls[ControlSteer]) / 32767.0 * lock;  // rad in one step
        EXPECT_NEAR(turned, 0.01 * wheelRate, 0.0005);
    }
}

// The plan brakes from each node to the next on the first node's grip: where a straight meets a tight bend, the
// whole of the straight's braking is counted on up to the bend's first node, none past it. A car halfway there,
// its predicted point already past the middle of the gap, at the speed planned for its node, asks the brakes for at
// least the deceleration the plan's speeds show over the gap, v^2 - v'^2 = 2 b d (less what the air and the tyres'
// rolling take). Judged on the bend's node, at the bend's own speed, it asked for none.
TEST_F(AIDriverCar, BrakingIntoABendAsksWhatThePlanCountedOnWhereTheCarIs) {
    TrackPath path = StraightPath(200, 5.0, 8, true);
    World world;
    world.racePath = &path;
    World* saved = gWorldPtr;
    gWorldPtr = &world;
    AIKnowledge& k = driver.racing;
    k.Allocate(200);
    for (int i = 0; i < 200; ++i) {
        KnowledgeNode& n = k.nodes[size_t(i)];
        n.position = path.nodes[size_t(i)].position;
        n.length = 5;
        n.curvature = i >= 100 && i < 130 ? 1.0f / 30 : 0.0f;  // a 30 m hairpin after 500 m of straight
    }
    driver.Reset(0);
    driver.mode = AIRacing;
    driver.follower.path = &path;
    driver.follower.node = 98;
    k.ComputeCapability(car);
    k.PlanSpeeds(false, AISkillTable[4] * driver.gripTrust, -1, true, nullptr);
    driver.plannedTrust = driver.gripTrust;
    const float before = k.nodes[99].targetSpeed, bend = k.nodes[100].targetSpeed;
    ASSERT_GT(before, bend + 1) << "the plan brakes into the bend over the last gap";
    // The car's own node is 99; 0.1 s on it is past the middle of the gap to the bend.
    const float speed = before;
    car.SetPosition({0, int32_t(std::lround((99 * 5.0 + 5.0 / 2 - 0.1 * speed + 0.5) * 65536.0)), car.position.z});
    car.ResetState(0, false, 0);
    car.velocity = {0, speed, 0};
    car.speed = speed;
    car.drivetrain.gear = 3;
    driver.Step(car, false);
    ASSERT_EQ(driver.follower.node, 99);
    const float planned = (before * before - bend * bend) / (2 * 5.0f) - k.Resistance(k.nodes[99], speed * speed);
    EXPECT_GE(driver.brake * k.cap.maxBrakeDecel, 0.95f * planned) << "planned " << planned << " m/s^2";
    gWorldPtr = saved;
}

// The driver presses the car's shift buttons and leaves the change to the car, as a player does: the gear itself
// is never touched here.
TEST_F(AIDriverCar, GearRequestsGoThroughTheShiftButtonsAndKeepTheirTimers) {
    car.drivetrain.gearSlotCount = 6;
    for (int g = 0; g < 6; ++g) car.drivetrain.gearRatios[g] = g == 1 ? 0.0f : 4.0f - 0.5f * g;
    car.drivetrain.gear = 2;
    driver.ShiftUp();
    EXPECT_EQ(car.drivetrain.gear, 2);
    EXPECT_EQ(car.controls[ControlShiftUp], 1);
    EXPECT_EQ(car.controls[ControlShiftDown], 0);
    EXPECT_EQ(driver.gearTimer, ShiftUpTimerSteps);
    EXPECT_EQ(driver.targetGear, 3);
    car.drivetrain.gear = 3;  // the car's gear logic took the request
    driver.ShiftUp();         // refused while the timer runs
    EXPECT_EQ(driver.targetGear, 3);
    EXPECT_EQ(driver.gearTimer, ShiftUpTimerSteps);
    driver.ShiftDown();       // so is a change down: the held button is let go first
    EXPECT_EQ(car.controls[ControlShiftDown], 0);
    // The driver's step runs the timer down and lets go of the button when it ends.
    driver.mode = AIParked;
    driver.follower.node = 0;
    car.speed = 10;
    for (int i = 0; i < ShiftUpTimerSteps - 1; ++i) driver.Step(car, false);
    EXPECT_EQ(car.controls[ControlShiftUp], 1);
    driver.Step(car, false);
    EXPECT_EQ(driver.gearTimer, 0);
    EXPECT_EQ(car.controls[ControlShiftUp], 0);
    // The car sees a new press only after a step with the button up.
    driver.ShiftDown();
    EXPECT_EQ(car.controls[ControlShiftDown], 0);
    driver.Step(car, false);
    driver.ShiftDown();
    EXPECT_EQ(car.controls[ControlShiftDown], 1);
    EXPECT_EQ(driver.gearTimer, ShiftDownTimerSteps);
    EXPECT_EQ(driver.targetGear, 2);
    // Reset lets go of both buttons.
    driver.Reset(0);
    EXPECT_EQ(car.controls[ControlShiftUp] + car.controls[ControlShiftDown], 0);
    EXPECT_EQ(driver.gearTimer, 0);
    car.drivetrain.gear = 0;
    driver.ShiftDown();  // nothing below reverse
    EXPECT_EQ(car.controls[ControlShiftDown], 0);
    EXPECT_EQ(driver.gearTimer, 0);
    EXPECT_EQ(ShiftUpTimerSteps, 100);
    EXPECT_EQ(ShiftDownTimerSteps, 20);
}

// A motorbike gearbox (kind 2) has neutral between first and second: shifting down from neutral selects first
// (a car that took it for reverse would stand on the grid), and up from first at a standstill selects neutral.
TEST_F(AIDriverCar, MotorbikeGearboxShiftsThroughNeutralBetweenFirstAndSecond) {
    car.controlMode = 2;
    car.pitLane.gearboxKind = 2;
    car.drivetrain.gearSlotCount = 7;
    for (int g = 0; g < 7; ++g) car.drivetrain.gearRatios[g] = g == 1 ? 0.0f : 4.0f - 0.5f * g;
    struct Case {
        int gear;
        bool up;
        float speed;
        int expected;
    };
    const Case cases[] = {
        {0, false, 0, 1}, {1, false, 0, 2}, {2, false, 5, 2}, {4, false, 20, 3},
        {0, true, 0, 1},  {1, true, 0, 1},  {2, true, 1, 1},  {2, true, 5, 3}, {3, true, 10, 4},
    };
    for (const Case& c : cases) {
        car.drivetrain.gear = uint8_t(c.gear);
        car.speed = c.speed;
        driver.gearTimer = 0;
        driver.buttonsReleased = false;
        car.controls[ControlShiftUp] = car.controls[ControlShiftDown] = 0;
        if (c.up) driver.ShiftUp();
        else driver.ShiftDown();
        // The driver aims at the gear the bike's gearbox gives for the button it pressed.
        EXPECT_EQ(driver.targetGear, c.expected) << "from " << c.gear << (c.up ? " up" : " down");
        GearRequestState state{uint8_t(c.gear), 0, 0, 0};
        GearButtons buttons{255, car.controls[ControlShiftUp] != 0, car.controls[ControlShiftDown] != 0};
        StepGearRequests(state, buttons, 2, uint8_t(c.gear), 6, c.speed);
        EXPECT_EQ(state.targetGear, c.expected) << "from " << c.gear << (c.up ? " up" : " down");
    }
}

// Out of reverse or neutral the driver asks for first by the rules of the gearbox the car's own gear logic works
// by, whatever its definition calls it: a bike's definition on a car whose gear logic is sequential must not be
// shifted down out of neutral (that gives reverse, where it would stand for the rest of the race).
TEST_F(AIDriverCar, OutOfReverseOrNeutralTheDriverGetsFirstByTheCarsOwnGearLogic) {
    car.drivetrain.gearSlotCount = 7;
    for (int g = 0; g < 7; ++g) car.drivetrain.gearRatios[g] = g == 1 ? 0.0f : 4.0f - 0.5f * g;
    car.speed = 0;
    struct Case {
        int definitionKind, logicKind, gear;
    };
    const Case cases[] = {{2, 3, 1}, {2, 3, 0}, {1, 3, 1}, {1, 3, 0}, {3, 3, 0}, {2, 2, 1}, {2, 2, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "definition " << c.definitionKind << ", gear logic " << c.logicKind
                                        << ", from gear " << c.gear);
        car.controlMode = c.definitionKind;
        car.pitLane.gearboxKind = uint8_t(c.logicKind);
        uint8_t gear = uint8_t(c.gear);
        // Each press goes through the car's gear requests; the gear follows the target as the car's step does.
        for (int press = 0; press < 3 && gear <= 1; ++press) {
            driver.gearTimer = 0;
            driver.buttonsReleased = false;
            car.controls[ControlShiftUp] = car.controls[ControlShiftDown] = 0;
            car.drivetrain.gear = gear;
            driver.SelectFirstGear();
            GearRequestState state{gear, 0, 0, 0};
            GearButtons buttons{255, car.controls[ControlShiftUp] != 0, car.controls[ControlShiftDown] != 0};
            ASSERT_TRUE(buttons.up || buttons.down) << "no button pressed";
            StepGearRequests(state, buttons, c.logicKind, gear, 6, 0);
            EXPECT_EQ(state.targetGear, driver.targetGear) << "the driver expects the gear it gets";
            ASSERT_GE(state.targetGear, gear) << "shifted away from first";
            gear = state.targetGear;
        }
        EXPECT_EQ(gear, 2) << "first gear within three presses";
    }
}

class AIJudge : public ::testing::Test {
protected:
    void Build(float half) {
        path = StraightPath(200, 5.0, half, true);
        driver.follower.path = &path;
        driver.racing.Allocate(200);
        for (KnowledgeNode& n : driver.racing.nodes) n.length = 5, n.frontGrip = n.rearGrip = 1;
        driver.racing.cap.halfWidth = 0.9f;
        driver.followCap = FreeSpeedCap;
    }
    TrafficCar At(int node, float lateral, float speed) {
        TrafficCar t;
        t.node = node;
        t.position = {int32_t(std::lround(lateral * 65536.0)), int32_t(node * 5 * 65536), 0};
        t.velocity[1] = speed;
        t.speed = speed;
        t.lateral = lateral;
        return t;
    }
    TrackPath path;
    AIRacingDriver driver{4, 0};
};

TEST_F(AIJudge, TableOfCarsAhead) {
    struct Case {
        const char* what;
        float half;
        int otherNode;
        float otherLateral, otherSpeed, mySpeed;
        int countdown;
        bool passing, following;
        float passOffset, cap;
    };
    const float h = 1.4f * 1.8f;
    // A pass that would not take the car clear of the one ahead (10 m/s, 20 m ahead: 15.5 m from nose to tail less
    // half a metre kept) before it got there: the closing speed it can shed in that gap at 0.6 g after the pedals'
    // quarter second.
    const float a = 0.6f * 9.81f, t = 0.25f, tightCap = 10 + a * (std::sqrt(t * t + 2 * 15.5f / a) - t);
    const Case cases[] = {
        {"behind", 8, 8, 0, 10, 30, 100, false, false, 0, FreeSpeedCap},
        {"20 nodes ahead", 8, 30, 0, 10, 30, 100, false, false, 0, FreeSpeedCap},
        {"faster car ahead, far", 8, 14, 0, 40, 30, 10, false, false, 0, FreeSpeedCap},
        {"not faster, within 10 m", 8, 11, 0, 30, 30, 0, false, true, 0, 27},
        {"wide apart", 8, 14, 3, 10, 30, 10, false, false, 0, FreeSpeedCap},
        {"room enough to brake", 8, 29, 0, 25, 30, 10, false, false, 0, FreeSpeedCap},
        {"pass on the right, closing fast", 8, 14, 0, 10, 30, 0, true, false, h, tightCap},
        {"pass on the right, clear in time", 8, 14, 0, 10, 20, 0, true, false, h, FreeSpeedCap},
        {"pass on the left of a car to the right", 8, 14, 0.5f, 10, 20, 0, true, false, 0.5f - h, FreeSpeedCap},
        // At 30 m/s the line-change circle at half of 1 g is 183 m: over the 23 m run it gains 0.74 m of the 2.0 m.
        {"pass on the left of a car to the right, closing fast", 8, 14, 0.5f, 10, 30, 0, true, false, 0.5f - h,
         tightCap},
        {"no side free: follow", 3.5f, 14, 0, 10, 30, 0, false, true, 0, 7},
    };
    for (const Case& c : cases) {
        Build(c.half);
        driver.following = false;
        driver.followThrottle = 0;
        driver.records[3] = AIPlayerRecord{};
        TrafficCar me = At(10, 0, c.mySpeed);
        driver.JudgeCarAhead(3, At(c.otherNode, c.otherLateral, c.otherSpeed), me);
        const AIPlayerRecord& r = driver.records[3];
        EXPECT_EQ(r.countdown, c.countdown) << c.what;
        EXPECT_EQ(bool(r.passing), c.passing) << c.what;
        EXPECT_EQ(driver.following, c.following) << c.what;
        if (c.passing) {
            EXPECT_NEAR(r.passOffset, c.passOffset, 1e-5f) << c.what;
        }
        EXPECT_FLOAT_EQ(driver.followCap, c.cap) << c.what;
    }
}

// A car out of the way of a slower one ahead that steers back onto its line in front of it is in its way when it
// gets there: 2.6 m beside a car 20 m ahead that it closes on at 20 m/s, heading back for the line it keeps to the
// closing speed it can shed in the gap; holding its offset it is left alone.
TEST_F(AIJudge, SteeringBackInFrontOfASlowerCarKeepsToWhatItCanShed) {
    Build(8);
    const float a = 0.6f * 9.81f, t = 0.25f, tightCap = 10 + a * (std::sqrt(t * t + 2 * 15.5f / a) - t);
    TrafficCar me = At(10, 2.6f, 30);
    const TrafficCar them = At(14, 0, 10);
    driver.KeepRoomToPass(them, me, 2.6f);
    EXPECT_FLOAT_EQ(driver.followCap, FreeSpeedCap) << "holding its offset";
    EXPECT_FALSE(driver.avoiding);
    driver.KeepRoomToPass(them, me, 0);
    EXPECT_FLOAT_EQ(driver.followCap, tightCap) << "back for its line";
    EXPECT_TRUE(driver.avoiding) << "braking for the car in its way";
}

// A car already beside the line of one standing ahead goes round it on that side or waits there: with no room on
// its own side (track edge at -4.5 m) it does not cross over to the far side in front of it. 3.42 m of room at
// 20 m/s: 1.4 x the half widths, half a metre, and 0.02 m per m/s.
TEST_F(AIJudge, ACarBesideTheLineOfOneStandingAheadKeepsToItsSide) {
    Build(6);
    for (PathNode& n : path.nodes) n.trackLeft = -4.5f;
    const float h = 1.4f * 1.8f + 0.5f + 0.02f * 20;
    driver.JudgeCarAhead(3, At(14, 0, 0), At(10, -2, 20));
    const AIPlayerRecord& r = driver.records[3];
    EXPECT_TRUE(r.passing) << "keeps to its side";
    EXPECT_NEAR(r.passOffset, -h, 1e-5f);
    EXPECT_TRUE(driver.following);
    EXPECT_FLOAT_EQ(driver.followCap, -3) << "waits there";
    // Behind it, the far side is still a way round.
    driver.following = false;
    driver.followCap = FreeSpeedCap;
    driver.records[3] = AIPlayerRecord{};
    driver.JudgeCarAhead(3, At(14, 0, 0), At(10, -1, 20));
    EXPECT_TRUE(driver.records[3].passing);
    EXPECT_NEAR(driver.records[3].passOffset, h, 1e-5f);
    EXPECT_FALSE(driver.following);
}

// A line on the far side of a car standing ahead crosses its line while the car runs by it: 4.5 m left of one
// standing 10 m ahead at 3 m/s, steering for a line 3.4 m right of it, it keeps to the closing speed it can shed
// in the 5.5 m gap; steering for a line on its own side it is left alone.
TEST_F(AIJudge, ALineAcrossTheOtherCarsKeepsToWhatItCanShed) {
    Build(8);
    const TrafficCar me = At(10, -4.5f, 3), them = At(12, 0, 0);
    driver.KeepRoomToPass(them, me, -6);
    EXPECT_FLOAT_EQ(driver.followCap, FreeSpeedCap) << "its own side";
    const float a = 0.6f * 9.81f, t = 0.25f;
    driver.KeepRoomToPass(them, me, 3.42f);
    EXPECT_NEAR(driver.followCap, a * (std::sqrt(t * t + 2 * 5.5f / a) - t), 1e-3f) << "across";
}

TEST_F(AIJudge, LineChecksWalkAtMostOneLapAndStopOnceTheTimeIsCovered) {
    Build(4);
    // 1.8 m of margin each side of a line 2 m right: inside +-4 m.
    EXPECT_TRUE(driver.IsLineClear(0, 2.0f, 10, 2));
    EXPECT_FALSE(driver.IsLineClear(0, 2.3f, 10, 2));
    // A car standing still on a closed path: the walk ends after one lap.
    EXPECT_TRUE(driver.IsOffsetLineClear(0, 0, 0, 1e30f));
    // A narrowing 60 m ahead blocks a 2 s check at 40 m/s but not at 20 m/s.
    for (int i = 12; i < 20; ++i) path.nodes[i].trackRight = 2.5f;
    EXPECT_FALSE(driver.IsOffsetLineClear(0, 1.0f, 40, 2));
    EXPECT_TRUE(driver.IsOffsetLineClear(0, 1.0f, 20, 2));
}

// Room asked for by a car beside never takes the driver past the track limits: with 1.8 m kept each side of a
// line 1 m right of the path on a track of +-4 m, the offset stays within -3.2 .. +1.2 m.
TEST_F(AIJudge, AnOffsetAwayFromACarBesideStopsAtTheTrackLimits) {
    Build(4);
    for (KnowledgeNode& n : driver.racing.nodes) n.lateralOffset = 1.0f;
    EXPECT_NEAR(driver.KeepOffsetOnTrack(10, 3.5f), 1.2f, 1e-5f);
    EXPECT_NEAR(driver.KeepOffsetOnTrack(10, -6.0f), -3.2f, 1e-5f);
    EXPECT_FLOAT_EQ(driver.KeepOffsetOnTrack(10, 0.5f), 0.5f);
}

// Beside the racing line, a bend's inside is a tighter circle: at the same sideways grip its speed goes with the
// square root of its radius. A left bend of 50 m radius planned at 20 m/s: 2 m to its inside (48 m) allows
// 20 sqrt(48/50) m/s, braked down to from further back at the plan's braking (v^2 = v0^2 + 2 b d); the outside and
// the racing line itself ask nothing of the plan.
TEST_F(AIJudge, AnOffsetLineInsideABendCapsTheSpeedByItsTighterRadius) {
    Build(8);
    for (int i = 0; i < 200; ++i) {
        KnowledgeNode& n = driver.racing.nodes[size_t(i)];
        n.rearGrip = n.frontGrip = 1;
        n.targetSpeed = 60;
        if (i >= 100 && i < 120) n.curvature = 1.0f / 50, n.targetSpeed = 20;
    }
    const float inside = 20 * std::sqrt(48.0f / 50);
    KnowledgeNode straight = driver.racing.nodes[96];
    const float braking = driver.racing.BrakingLimit(straight, 1.0f, 25 * 25);
    struct Case {
        const char* what;
        int node;
        float offset, speed, cap;
    };
    const Case cases[] = {
        {"in the bend, 2 m inside", 100, -2, 20, inside},
        {"20 m before it, 2 m inside", 96, -2, 25, std::sqrt(inside * inside + 2 * braking * 20)},
        {"in the bend, 2 m outside", 100, 2, 20, FreeSpeedCap},
        {"on the racing line", 100, 0, 20, FreeSpeedCap},
        {"far before the bend", 0, -2, 20, FreeSpeedCap},
    };
    for (const Case& c : cases) {
        driver.follower.node = c.node;
        driver.currentOffset = c.offset;
        EXPECT_NEAR(driver.OffsetLineCap(c.speed), c.cap, 0.01f * c.cap) << c.what;
    }
}

TEST(AIFuel, PlanTable) {
    struct Case {
        const char* what;
        FuelPlanRace race;
        float lapFuel, lapTime, tank;
        bool qualifying;
        int percent, stints;
    };
    FuelPlanRace laps40;
    laps40.raceLength = 40;
    FuelPlanRace noPits = laps40;
    noPits.hasPits = false;
    FuelPlanRace practice;
    FuelPlanRace noPath;
    noPath.hasRacePath = false;
    FuelPlanRace stop = laps40;
    stop.pitStopRequired = true;
    FuelPlanRace hour;
    hour.raceLength = 191;  // one hour
    FuelPlanRace open = laps40;
    open.closedPath = false;
    FuelPlanRace one;
    one.raceLength = 1;
    one.pitStopRequired = true;
    const Case cases[] = {
        {"one stint of 41 laps' fuel + 5 %", laps40, 2, 60, 100, false, 87, 1},
        {"two stints when one does not fit", laps40, 4, 60, 100, false, 89, 2},
        {"no pits: full tank", noPits, 4, 60, 100, false, 100, 1},
        {"practice", practice, 2, 60, 100, false, 50, 1},
        {"no race path", noPath, 2, 60, 100, false, 0, 1},
        {"compulsory stop starts at two stints", stop, 2, 60, 100, false, 45, 2},
        {"qualifying on a closed path: 3 laps", laps40, 2, 60, 100, true, 9, 1},
        {"qualifying on an open path: 1 lap", open, 2, 60, 100, true, 5, 1},
        {"one hour of 100 s laps", hour, 2, 100, 100, false, 78, 1},
        {"fewer laps than stints", one, 60, 60, 100, false, 1, 1},
        // Laps beyond counting: no stint count fits.
        {"one hour of laps of almost no time", hour, 2, 1e-30f, 100, false, 100, 1},
    };
    for (const Case& c : cases) {
        int stints = 0;
        EXPECT_EQ(PlanFuelFor(c.race, c.lapFuel, c.lapTime, c.tank, c.qualifying, stints), c.percent) << c.what;
        EXPECT_EQ(stints, c.stints) << c.what;
    }
}

class AIKnowledgeFiles : public ::testing::Test {
protected:
    std::string Write(int version, int nodes, int segments, float lapTime, float lapFuel = 2.5f) {
        BinaryStream s;
        std::string path = dir.File("k.knw");
        EXPECT_TRUE(s.Create(nullptr, path.c_str(), KnowledgeFileId, version));
        s.WriteByte(7);
        s.WriteByte(3);
        s.WriteShort(0);
        s.WriteShort(0x1234);
        s.WriteShort(0);
        s.WriteFloat(lapFuel);
        s.WriteFloat(60);
        s.WriteFloat(lapTime);
        s.WriteFloat(80);
        s.WriteShort(nodes);
        s.WriteShort(segments);
        for (int i = 0; i < segments; ++i) {
            PathSegment seg;
            seg.startNode = i * 5;
            seg.endNode = (i + 1) * 5 % nodes;
            seg.lateralOffset = 0.25f * i;
            seg.Write(s);
        }
        EXPECT_TRUE(s.Close());
        return path;
    }
    TempDir dir;
};

TEST_F(AIKnowledgeFiles, VersionFiveIsReadAndFourRefused) {
    AIKnowledge k;
    EXPECT_TRUE(LoadAIKnowledge(k, Write(5, 20, 4, 70).c_str(), 20));
    EXPECT_EQ(k.rearWing, 7);
    EXPECT_EQ(k.frontWing, 3);
    EXPECT_EQ(k.finalDriveCode, 0x1234);
    EXPECT_FLOAT_EQ(k.lapFuel, 2.5f);
    ASSERT_EQ(k.segments.size(), 4u);
    EXPECT_EQ(k.segments[3].startNode, 15);
    EXPECT_EQ(k.segments[3].endNode, 0);
    EXPECT_FLOAT_EQ(k.segments[2].lateralOffset, 0.5f);
    EXPECT_EQ(k.nodes.size(), 20u);
    EXPECT_FALSE(LoadAIKnowledge(k, Write(4, 20, 4, 70).c_str(), 20));
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, 70).c_str(), 21)) << "node count mismatch";
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, 0).c_str(), 20)) << "a lap time of 0";
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, NAN).c_str(), 20));
    // The fuel plan takes the lap fuel as it stands: one below 0 or not a number is refused, 0 is read.
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, 70, -1e30f).c_str(), 20)) << "a lap fuel below 0";
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, 70, NAN).c_str(), 20)) << "a lap fuel that is not a number";
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 20, 4, 70, INFINITY).c_str(), 20)) << "an endless lap fuel";
    EXPECT_TRUE(LoadAIKnowledge(k, Write(5, 20, 4, 70, 0).c_str(), 20)) << "no fuel used";
    EXPECT_FALSE(LoadAIKnowledge(k, Write(5, 10, 4, 70).c_str(), 10)) << "a segment names node 15 of 10";
    EXPECT_FALSE(LoadAIKnowledge(k, dir.File("missing.knw").c_str(), 20));
}

TEST_F(AIKnowledgeFiles, SavedKnowledgeReadsBackTheSame) {
    AIKnowledge k;
    ASSERT_TRUE(LoadAIKnowledge(k, Write(5, 20, 4, 70).c_str(), 20));
    std::string again = dir.File("again.knw");
    ASSERT_TRUE(SaveAIKnowledge(k, again.c_str()));
    AIKnowledge r;
    ASSERT_TRUE(LoadAIKnowledge(r, again.c_str(), 20));
    EXPECT_EQ(r.finalDriveCode, k.finalDriveCode);
    EXPECT_FLOAT_EQ(r.lapTime, 70);
    EXPECT_FLOAT_EQ(r.tankCapacity, 80);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(r.segments[i].lateralOffset, k.segments[i].lateralOffset);
}

TEST(AIKnowledgePlanning, CircleCurvatureStraightTopSpeedAndOpenEnds) {
    InitTyreSurfaceGrip();
    TrackPath circle = CirclePath(120, 50, 6);
    AIKnowledge k;
    ChainSegments(k, circle, 2);
    ASSERT_TRUE(k.Bind(circle, 0.9f, nullptr));
    for (const KnowledgeNode& n : k.nodes) EXPECT_NEAR(n.curvature, 1.0 / 50, 0.0005);
    k.cap.topSpeed = 60;
    k.PlanSpeeds(false, 1.0f, -1, true, nullptr);
    // Lateral limit over curvature, the grip of the tyre type on tarmac under the set pressure.
    float grip = k.nodes[0].rearGrip;
    EXPECT_NEAR(k.nodes[5].targetSpeed, std::sqrt(grip * 9.81f * 50), 0.05f);
    // Skill 0 plans every limit at 0.6 of skill 4's.
    k.PlanSpeeds(false, AISkillTable[0], -1, true, nullptr);
    EXPECT_NEAR(k.nodes[5].targetSpeed, std::sqrt(0.6f * grip * 9.81f * 50), 0.05f);

    // Nodes half a metre apart: the braking pass steps over each node's length at the slower end's speed.
    TrackPath straight = StraightPath(200, 0.5, 6, false);
    AIKnowledge s;
    ChainSegments(s, straight, 10);
    ASSERT_TRUE(s.Bind(straight, 0.9f, nullptr));
    s.cap.topSpeed = 30;
    s.PlanSpeeds(false, 1.0f, -1, false, nullptr);
    EXPECT_FLOAT_EQ(s.nodes[199].targetSpeed, 1.0f);
    EXPECT_FLOAT_EQ(s.nodes[0].targetSpeed, 1.0f);
    EXPECT_FLOAT_EQ(s.nodes[20].targetSpeed, 30.0f);
    // The braking pass fills the approach to the end: speeds fall toward it.
    for (int i = 100; i < 199; ++i) EXPECT_GE(s.nodes[i].targetSpeed, s.nodes[i + 1].targetSpeed) << i;
    EXPECT_LT(s.nodes[190].targetSpeed, 30.0f);
}

// The driver plans with its tyres as they are: tread 60 K below the tyre's optimum grips three quarters as well
// (the tyre model's figure), and dirt on the tread takes its share of the grip on a firm surface only.
TEST(AIKnowledgePlanning, ColdOrDirtyTyresPlanLessGrip) {
    ASSERT_FALSE(RaceContentFolder().empty());
    InitTyreSurfaceGrip();
    Car car;
    ASSERT_TRUE(LoadRosterCar(RaceContentFolder(), "ORB", car));
    car.ComputeMassProperties();
    car.ResetState(0, false, 0);
    for (int i = 0; i < car.wheelCount; ++i)
        car.wheels[i].InitThermal(car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0], false, true);
    auto setTread = [&](float belowOptimum, float dirt) {
        for (int i = 0; i < car.wheelCount; ++i) {
            Wheel& w = car.wheels[i];
            const Axle& axle = car.axles[w.axleIndex == 1 ? 1 : 0];
            const float kelvin = TyreTypes[axle.tyreType].optimumTemperature + 273.15f - belowOptimum;
            for (TreadZone& z : w.segments[0].zones) z.coreHeat = kelvin * z.thickness * axle.heatWidth * TreadHeatCapacity;
            w.segments[0].dirt = dirt;
        }
    };
    TrackPath circle = CirclePath(120, 50, 6);
    auto planned = [&](int kind) {
        AIKnowledge k;
        ChainSegments(k, circle, 2);
        EXPECT_TRUE(k.Bind(circle, 0.9f, nullptr));
        for (KnowledgeNode& n : k.nodes) n.activeKind = uint8_t(kind);
        k.ComputeCapability(car);
        k.cap.rearDownforce = k.cap.frontDownforce = 0;
        k.cap.topSpeed = 80;
        k.PlanSpeeds(false, 1.0f, -1, true, nullptr);
        return k.nodes[5].targetSpeed;
    };
    setTread(0, 0);
    const float warm = planned(0), warmGravel = planned(4);
    setTread(60, 0);
    EXPECT_NEAR(planned(0), warm * std::sqrt(0.75f), 0.01f * warm);
    setTread(0, 0.16f);
    EXPECT_NEAR(planned(0), warm * std::sqrt(1 - 0.16f), 0.01f * warm);
    EXPECT_NEAR(planned(4), warmGravel, 0.001f * warmGravel);
}

// A tyre turning with a slip angle drags the car back by the side force times that angle: at the grip limit the
// rear tyres run at the peak slip of the loaded wheel (the tyre step's sqrt(load / (2 r k)) x the curve's initial
// slope x 0.35), and below it the angle and the force shrink together, so the drag falls with the square of the
// share of the grip a bend takes. A straight costs nothing, and neither does a car without two rear wheels.
TEST(AIKnowledgePlanning, CorneringDragIsTheSideForceTimesTheRearSlip) {
    BuildTyreCurves();
    AIKnowledge k;
    k.cap.mass = 1000;
    k.cap.rearShare = 0.5f;
    k.cap.comHeight = k.cap.cautiousHeight = 1e-4f;  // no load transfer: the loaded wheel carries half the axle
    k.cap.rearPair = true;
    k.cap.rearLeftPressure = k.cap.rearRightPressure = 200000;
    k.cap.rearPatchFactor = 2.0f;
    k.cap.rearTyreRadius = 0.3f;
    KnowledgeNode n;
    n.curvature = 0.02f;  // 50 m radius, turning left: the right rear wheel is loaded
    n.rearGrip = n.frontGrip = 1.0f;
    const float limitSpeed2 = 9.81f * 50;  // the speed^2 at which the bend takes all the grip
    const float load = 1000 * 0.5f * 9.81f * 0.5f;
    const float k2 = 2.0f * 200000 * 1.8f / 2.0f;
    const float peakSlip = std::sqrt(load / (2 * 0.3f * k2)) * gTyreCurves[CurveLongitudinalFirm].initialSlope * 0.35f;
    EXPECT_NEAR(k.CorneringDrag(n, limitSpeed2), 9.81f * peakSlip, 0.002f * 9.81f * peakSlip);
    EXPECT_NEAR(k.CorneringDrag(n, limitSpeed2 / 2), k.CorneringDrag(n, limitSpeed2) / 4, 1e-4f);
    // The same bend the other way loads the left wheel: a softer left tyre slips further.
    k.cap.rearLeftPressure = 100000;
    n.curvature = -0.02f;
    EXPECT_NEAR(k.CorneringDrag(n, limitSpeed2), 9.81f * peakSlip * std::sqrt(2.0f), 0.003f * 9.81f * peakSlip);
    n.curvature = 0;
    EXPECT_EQ(k.CorneringDrag(n, limitSpeed2), 0.0f);
    n.curvature = 0.02f;
    k.cap.rearPair = false;
    EXPECT_EQ(k.CorneringDrag(n, limitSpeed2), 0.0f);
}

// The planner's load transfer comes from where the car stands: its centre of mass as high above the road as the
// physics step holds it on flat ground, pivoting on wheels half the track apart, whatever the width of its body
// (an open-wheeler's body is half its track). Every roster car, with its driver aboard and without: TSQ rides
// higher on its springs than its frame's origin, for the downforce it meets at speed.
TEST(AIKnowledgePlanning, LoadTransferFiguresAreTheHeightAndTrackTheCarStandsOn) {
    ASSERT_FALSE(RaceContentFolder().empty());
    for (int index = 0; index < 2 * CarModelCount; ++index) {
        const char* code = CarModels[index / 2].code;
        const bool withDriver = index % 2 != 0;
        SCOPED_TRACE(std::string(code) + (withDriver ? " with its driver" : " without a driver"));
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
        Car car;
        ASSERT_TRUE(LoadRosterCar(RaceContentFolder(), code, car, withDriver));
        car.ComputeMassProperties();
        car.ResetState(0, false, 0);
        for (int i = 0; i < 200; ++i) StepCar(car);
        // Heights and the spread across the car, from the contact points the tyre step found on the plane.
        const FloatMat3& r = car.orientation;
        const double comZ = car.position.z / 65536.0 + r.m[2][0] * car.centreOfMass.x +
                            r.m[2][1] * car.centreOfMass.y + r.m[2][2] * car.centreOfMass.z;
        double contactZ = 0, left = 0, right = 0;
        int lefts = 0, rights = 0;
        for (int i = 0; i < car.wheelCount; ++i) {
            const Wheel& w = car.wheels[i];
            ASSERT_TRUE(w.onGround);
            contactZ += car.position.z / 65536.0 + w.forcePoint.z;
            const double across = w.forcePoint.x * r.m[0][0] + w.forcePoint.y * r.m[1][0];
            if (w.side < 0) left += across, ++lefts;
            else if (w.side > 0) right += across, ++rights;
        }
        contactZ /= car.wheelCount;
        ASSERT_GT(lefts, 0);
        ASSERT_GT(rights, 0);
        AIKnowledge k;
        k.ComputeCapability(car);
        EXPECT_NEAR(k.cap.comHeight, comZ - contactZ, 0.01);
        EXPECT_NEAR(k.cap.halfTrack, 0.5 * (right / rights - left / lefts), 0.05);
        gPhysicsServices.world = nullptr;
    }
    ResetCarTestState();
}

// The drive an open differential passes in a bend is what its inner wheel holds: none once the bend's side force
// would lift that wheel (a rigid car tips at a sideways acceleration of half track / centre of mass height times
// what presses its tyres down: g, and its downforce at speed), all of it on a straight; the body's width plays no
// part. Braking in a bend plans more cautiously still: it has ended by then. A winged single-seater whose downforce
// at 48 m/s doubles its weight on the tyres keeps its inner wheels down in a 50 m bend to that speed, not to the 34
// m/s its weight alone would hold them to.
TEST(AIKnowledgePlanning, TractionAndBrakingInABendFollowTheInnerWheelsLoad) {
    BuildTyreCurves();
    struct Case {
        float comHeight, halfTrack;
        float downforce;  // 1/m: downward acceleration per speed^2, over g's share
    };
    for (const Case c : {Case{0.30f, 0.72f, 0}, Case{0.52f, 0.70f, 0}, Case{0.72f, 0.85f, 0}, Case{0.30f, 0.72f, 0.004f}}) {
        SCOPED_TRACE(testing::Message() << c.comHeight << " m high, downforce " << c.downforce);
        AIKnowledge k;
        k.cap.comHeight = c.comHeight;
        k.cap.cautiousHeight = c.comHeight + 0.3f;  // as the car's figures give it
        k.cap.halfTrack = c.halfTrack;
        k.cap.rearSpan = k.cap.frontSpan = 2 * c.halfTrack;
        k.cap.rearDownforce = k.cap.frontDownforce = c.downforce;
        k.cap.driveLayout = 1;
        k.cap.maxBrakeDecel = 100;
        k.cap.wheelbase = 1000;  // no load moving back under the drive: only the bend's transfer counts
        KnowledgeNode n;
        n.rearGrip = n.frontGrip = 3.0f;     // far beyond the tipping point, so the tyres never limit first
        const float curvature = 0.02f;       // 50 m radius
        // The speed^2 at which the bend moves the given share of the inner wheel's load across: the sideways
        // acceleration speed^2 x curvature times the height over the half track, against g + speed^2 x downforce.
        auto speed2Moving = [&](float share) {
            return share * 9.81f / (curvature * c.comHeight / c.halfTrack - share * c.downforce);
        };
        const float tipSpeed2 = speed2Moving(1), halfSpeed2 = speed2Moving(0.5f);
        if (c.downforce > 0) {
            EXPECT_NEAR(std::sqrt(tipSpeed2), 47.6f, 0.1f);
        }
        // What the straight at the same speed allows.
        n.curvature = 0;
        const float straight = k.TractionLimit(n, 1, halfSpeed2, 0.5f, 0.5f, 1000);
        EXPECT_GT(straight, 0.0f);
        n.curvature = curvature;
        EXPECT_NEAR(k.TractionLimit(n, 1, tipSpeed2, 0.5f, 0.5f, 1000), 0.0f, 1e-3f);
        EXPECT_NEAR(k.BrakingLimit(n, 1, tipSpeed2), 0.0f, 1e-3f);
        // Just short of tipping the inner wheel still drives with a tenth of its load.
        EXPECT_GT(k.TractionLimit(n, 1, speed2Moving(0.9f), 0.5f, 0.5f, 1000), 0.05f * straight);
        // Halfway to tipping the inner wheel keeps half its load: at most half the straight's drive is left.
        const float half = k.TractionLimit(n, 1, halfSpeed2, 0.5f, 0.5f, 1000);
        EXPECT_GT(half, 0.3f * straight);
        EXPECT_LE(half, 0.5f * straight + 1e-3f);
        // The body's width changes nothing.
        k.cap.halfWidth = 0.3f;
        EXPECT_EQ(k.TractionLimit(n, 1, halfSpeed2, 0.5f, 0.5f, 1000), half);
    }
}

// Braking in a bend ends where the cautious lever (the centre of mass raised by 0.3 m) would tip the car over its
// outer wheels: at a sideways acceleration of g x lever / that height. A closed car's body spans its wheels and
// is the lever; an open-wheeler's tub is narrower than its track and it pivots on its wheels; a kart, whose rear
// wheels turn as one and which turns by lifting its inner wheel, keeps its body's lever.
TEST(AIKnowledgePlanning, BrakingInABendEndsWhereTheCarWouldTipOverItsWheels) {
    BuildTyreCurves();
    struct Case {
        const char* car;
        float halfWidth, halfTrack;
        bool lockedAxle;
        float lever;  // m
    };
    for (const Case c : {Case{"saloon", 0.85f, 0.72f, false, 0.85f}, Case{"single-seater", 0.43f, 0.72f, false, 0.72f},
                         Case{"kart", 0.35f, 0.59f, true, 0.35f}}) {
        SCOPED_TRACE(c.car);
        AIKnowledge k;
        k.cap.comHeight = 0.3f;
        k.cap.cautiousHeight = 0.6f;
        k.cap.halfWidth = c.halfWidth;
        k.cap.halfTrack = c.halfTrack;
        k.cap.lockedAxle = c.lockedAxle;
        k.cap.rearSpan = k.cap.frontSpan = 2 * c.halfTrack;
        k.cap.maxBrakeDecel = 100;
        k.cap.wheelbase = 1000;  // no load moving forward under the brakes: only the bend's transfer counts
        KnowledgeNode n;
        n.curvature = 0.02f;              // 50 m radius
        n.rearGrip = n.frontGrip = 3.0f;  // far beyond the tipping point, so the tyres never limit first
        const float tipSpeed2 = 9.81f * c.lever / k.cap.cautiousHeight / n.curvature;
        EXPECT_GT(k.BrakingLimit(n, 1, 0.9f * tipSpeed2), 0.5f);
        EXPECT_NEAR(k.BrakingLimit(n, 1, tipSpeed2), 0.0f, 1e-3f);
    }
}

// Straight ahead the brakes stop the car on its tyres' whole grip: their peak along the road is 1.15 / 0.95 of
// their sliding grip, so tyres of grip mu stop a car at 1.21 mu g, whatever share of that grip the car holds through a
// steady bend (the grip the plan corners with). The plan brakes with PlannedStraightBraking of it, or that share
// where it is more; in a bend the braking falls as the bend takes the grip sideways, to none at the bend's limit.
TEST(AIKnowledgePlanning, StraightBrakingUsesTheTyresWholeGrip) {
    BuildTyreCurves();
    struct Case {
        const char* car;
        float gripShare, tableGrip;
    };
    for (const Case c : {Case{"road car", 0.85f, 0.95f}, Case{"slicks", 0.62f, 1.4f}}) {
        SCOPED_TRACE(c.car);
        AIKnowledge k;
        k.cap.gripShare = c.gripShare;
        k.cap.maxBrakeDecel = 100;  // brakes that lock the wheels: the tyres limit
        k.cap.wheelbase = 1000;     // no load moving forward
        KnowledgeNode n;
        n.rearGrip = n.frontGrip = c.gripShare * c.tableGrip;  // as the plan's grip figures hold it
        const float whole = 1.15f / 0.95f * c.tableGrip * 9.81f;
        EXPECT_NEAR(k.BrakingLimit(n, 1, 400, 1.0f), whole, 0.01f * whole);
        const float planned = std::max(PlannedStraightBraking, c.gripShare) * whole;
        EXPECT_NEAR(k.BrakingLimit(n, 1, 400), planned, 0.01f * whole);
        // A bend at its sideways limit leaves nothing; halfway there, braking between the two.
        const float limit = k.LateralLimit(n, 1, 400);
        n.curvature = limit / 400;
        EXPECT_NEAR(k.BrakingLimit(n, 1, 400, 1.0f), 0.0f, 1e-3f);
        n.curvature = 0.5f * limit / 400;
        const float half = k.BrakingLimit(n, 1, 400, 1.0f);
        EXPECT_GT(half, 0.0f);
        EXPECT_LT(half, whole);
    }
}

// Brakes on the rear wheels alone stop the car with the rear tyres only: at their whole grip, 1.21 mu g on the
// share of the weight the rear carries when no load moves forward, and less as the braking moves load off the
// rear (a mass m braked at d with its centre of mass h above the ground over a wheelbase w takes m d h / w off the
// rear: d = 1.21 mu g r / (1 + 1.21 mu h / w)). In a bend the rear tyres brake with what their share of the
// sideways force leaves; the same car with brakes on both axles brakes on all four tyres.
TEST(AIKnowledgePlanning, RearBrakesAloneStopTheCarOnTheRearTyresGrip) {
    BuildTyreCurves();
    constexpr float TableGrip = 1.2f, Share = 0.8f, RearShare = 0.6f, Height = 0.6f, Wheelbase = 1.05f;
    const float mu = 1.15f / 0.95f * TableGrip;
    struct Case {
        const char* what;
        float wheelbase, braking;
    };
    const Case cases[] = {
        {"no load moving forward", 1000, mu * 9.81f * RearShare},
        {"load moving forward", Wheelbase, mu * 9.81f * RearShare / (1 + mu * Height / Wheelbase)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AIKnowledge k;
        k.cap.gripShare = Share;
        k.cap.maxBrakeDecel = 100;  // brakes that lock the wheels: the tyres limit
        k.cap.rearShare = RearShare;
        k.cap.cautiousHeight = Height;
        k.cap.wheelbase = c.wheelbase;
        KnowledgeNode n;
        n.rearGrip = n.frontGrip = Share * TableGrip;
        const float both = k.BrakingLimit(n, 1, 400, 1.0f);
        k.cap.rearBrakesOnly = true;
        EXPECT_NEAR(k.BrakingLimit(n, 1, 400, 1.0f), c.braking, 0.01f * c.braking);
        EXPECT_LT(k.BrakingLimit(n, 1, 400, 1.0f), 0.8f * both);
        // The plan keeps its own share back, as it does with brakes on both axles.
        const float planned = k.BrakingLimit(n, 1, 400);
        EXPECT_GT(planned, 0.5f * c.braking);
        EXPECT_LT(planned, c.braking);
        // Halfway to the bend's sideways limit the rear tyres hold their share of the sideways force as well:
        // their whole grip less that, on the rear's static load at most.
        const float a = 0.5f * k.LateralLimit(n, 1, 400);
        n.curvature = a / 400;
        const float circle = std::sqrt(mu * 9.81f * RearShare * mu * 9.81f * RearShare - RearShare * a * RearShare * a);
        const float bend = k.BrakingLimit(n, 1, 400, 1.0f);
        EXPECT_GT(bend, 0.0f);
        EXPECT_LE(bend, circle);
    }
}

// Grip trust past the plan's own figure is learned in steady bends with the brakes off: it widens the bends the
// plan takes, in proportion, but the braking (straight ahead or in a bend) stays what the plan's own grip gives.
TEST(AIKnowledgePlanning, TrustPastThePlansGripWidensTheBendsNotTheBraking) {
    BuildTyreCurves();
    AIKnowledge k;
    k.cap.gripShare = 0.8f;
    k.cap.maxBrakeDecel = 100;  // the tyres limit
    KnowledgeNode n;
    n.rearGrip = n.frontGrip = 0.8f * 1.1f;
    const float s = 400, trusted = MaxGripTrust;
    ASSERT_GT(trusted, 1.0f);
    EXPECT_NEAR(k.LateralLimit(n, trusted, s), trusted * k.LateralLimit(n, 1, s), 1e-4f);
    for (float bend : {0.0f, 0.5f}) {
        SCOPED_TRACE(bend);
        n.curvature = bend * k.LateralLimit(n, 1, s) / s;
        const float own = k.BrakingLimit(n, 1, s);
        EXPECT_GT(own, 0.0f);
        EXPECT_FLOAT_EQ(k.BrakingLimit(n, trusted, s), own);
        EXPECT_FLOAT_EQ(k.BrakingLimit(n, trusted, s, 1.0f), k.BrakingLimit(n, 1, s, 1.0f));
        // Below the plan's grip the braking falls with the trust.
        EXPECT_LT(k.BrakingLimit(n, 0.8f, s), own);
    }
}

namespace {

// The tyre curves built, and the peaks of the firm ground's longitudinal and sideways curves.
void FirmTyrePeaks(float& longitudinal, float& lateral) {
    BuildTyreCurves();
    InitTyreSurfaceGrip();
    for (float v : gTyreCurves[CurveLongitudinalFirm].samples) longitudinal = std::max(longitudinal, v);
    for (float v : gTyreCurves[CurveLateralFirm].samples) lateral = std::max(lateral, v);
}

}  // namespace

// Planned speeds follow the car's grip and brakes as a point mass would: round a bend v = sqrt(a r) with a the
// grip's sideways acceleration, and into a stop v^2 = v_end^2 + 2 b d over the distance d before it, with b the
// brakes' deceleration where they hold less than the tyres, and the tyres' own where they hold more: their whole
// grip (the plan's grip over the steady bend's share of it) times their longitudinal peak over their sideways one,
// from the tyre curves, of which the plan brakes with PlannedStraightBraking (or the steady bend's share where
// that is more).
TEST(AIKnowledgePlanning, CornerSpeedsAndStoppingDistancesFollowGripAndBrakes) {
    float peakLong = 0, peakLat = 0;
    FirmTyrePeaks(peakLong, peakLat);
    struct Case {
        double radius;
        float brakes;  // m/s^2
    };
    for (const Case c : {Case{25, 6}, Case{60, 8}, Case{150, 40}}) {
        SCOPED_TRACE(c.radius);
        TrackPath circle = CirclePath(240, c.radius, 6);
        AIKnowledge bend;
        ChainSegments(bend, circle, 4);
        ASSERT_TRUE(bend.Bind(circle, 0.9f, nullptr));
        bend.cap.topSpeed = 90;
        bend.PlanSpeeds(false, 1.0f, -1, true, nullptr);
        const float a = 9.81f * std::min(bend.nodes[0].rearGrip, bend.nodes[0].frontGrip);
        EXPECT_NEAR(bend.nodes[7].targetSpeed, std::sqrt(a * c.radius), 0.01 * std::sqrt(a * c.radius));

        // A straight ending in a stop, nothing but the brakes or the tyres slowing the car.
        TrackPath straight = StraightPath(400, 0.5, 6, false);
        AIKnowledge stop;
        ChainSegments(stop, straight, 10);
        ASSERT_TRUE(stop.Bind(straight, 0.9f, nullptr));
        stop.cap.topSpeed = 90;
        stop.cap.rollingResistance = stop.cap.dragCoefficient = stop.cap.engineBrake = 0;
        stop.cap.comHeight = stop.cap.cautiousHeight = 1e-4f;  // no load moving forward under braking
        stop.cap.maxBrakeDecel = c.brakes;
        stop.PlanSpeeds(false, 1.0f, -1, false, nullptr);
        const float share = std::max(PlannedStraightBraking, stop.cap.gripShare);
        const float tyres = 9.81f * stop.nodes[0].rearGrip / stop.cap.gripShare * share * peakLong / peakLat;
        const float b = std::min(c.brakes, tyres);
        for (int before : {100, 200, 300}) {
            const double d = before * 0.5;
            const double v = std::sqrt(1 + 2 * b * d);
            EXPECT_NEAR(stop.nodes[size_t(399 - before)].targetSpeed, v, 0.03 * v) << before;
        }
    }
}

// Braking toward a stop inside a bend, the tyres share their grip between the bend and the brakes at the speed the
// car has, as on a friction ellipse: at v the bend leaves l M sqrt(1 - (v^2 / (r M))^2) for braking, with M the
// sideways grip and l the tyres' longitudinal peak over their sideways one. Stepped finely over each node from the
// speed planned at its end, that gives the fastest speed the car can have at its start; where the bend takes most
// of the grip the plan stays under it (counting the bend's grip at the slower end of each node alone, it ran into
// hairpins faster than the tyres could hold) and close to it.
TEST(AIKnowledgePlanning, BrakingInABendLeavesTheGripTheBendTakesAtTheCarsSpeed) {
    float peakLong = 0, peakLat = 0;
    FirmTyrePeaks(peakLong, peakLat);
    struct Case {
        double radius, spacing;  // m
    };
    for (const Case c : {Case{20, 1}, Case{40, 1}, Case{90, 2}, Case{200, 5}}) {
        SCOPED_TRACE(c.radius);
        SCOPED_TRACE(c.spacing);
        TrackPath circle = CirclePath(int(std::lround(2 * Pi * c.radius / c.spacing)), c.radius, 6);
        AIKnowledge k;
        ChainSegments(k, circle, 4);
        ASSERT_TRUE(k.Bind(circle, 0.9f, nullptr));
        k.cap.topSpeed = 90;
        k.cap.rollingResistance = k.cap.dragCoefficient = k.cap.engineBrake = 0;
        k.cap.comHeight = k.cap.cautiousHeight = 1e-4f;  // no load moving under braking or in the bend
        k.cap.maxBrakeDecel = 100;                       // the tyres, not the brakes, set the braking
        k.PlanSpeeds(false, 1.0f, -1, false, nullptr);   // open: the last node is a stop
        const double M = 9.81 * std::min(k.nodes[0].rearGrip, k.nodes[0].frontGrip), limit2 = c.radius * M;
        const double l = peakLong / peakLat;
        int checked = 0;
        for (size_t i = 0; i + 1 < k.nodes.size(); ++i) {
            const double end = k.nodes[i + 1].targetSpeed, start = k.nodes[i].targetSpeed;
            if (end * end < 0.5 * limit2 || end * end > 0.97 * limit2 || start <= end) continue;
            double v2 = end * end;
            for (int step = 0; step < 200; ++step) {
                const double u = std::min(v2 / limit2, 1.0);
                v2 += 2 * l * M * std::sqrt(1 - u * u) * k.nodes[i].length / 200;
            }
            const double fastest = std::sqrt(v2);
            EXPECT_LE(start - end, 1.05 * (fastest - end) + 0.01) << "node " << i;
            EXPECT_GE(start - end, 0.75 * (fastest - end)) << "node " << i;
            ++checked;
        }
        EXPECT_GT(checked, 2);
    }
}

TEST(AIKnowledgePlanning, BlendingNodesTurningOppositeWaysStaysLinear) {
    KnowledgeNode a, b, out;
    a.position = {0, 0, 0};
    b.position = {10 << 16, 0, 0};
    a.curvature = 0.02f;
    b.curvature = -0.02f;
    AIKnowledge::Blend(out, a, b, 0.5f, true);
    EXPECT_EQ(out.position.x, 5 << 16);
    EXPECT_EQ(out.position.y, 0);
    // Both turning left: the point moves onto the arc, off the chord to its right (away from the centre).
    b.curvature = 0.02f;
    AIKnowledge::Blend(out, a, b, 0.5f, true);
    double sag = 50 - std::sqrt(50.0 * 50 - 25);
    EXPECT_NEAR(out.position.y / 65536.0, -sag, 0.01);
}

TEST(AIKnowledgePlanning, ALineOutsideTheTrackDoesNotBind) {
    TrackPath p = StraightPath(30, 5, 6, false);
    AIKnowledge k;
    ChainSegments(k, p, 10);
    p.nodes[14].trackRight = -0.5f;  // the track narrows to nothing right of the line at node 14
    EXPECT_FALSE(k.Bind(p, 0.9f, nullptr));
    AIKnowledge bad;
    PathSegment seg;
    seg.startNode = 0;
    seg.endNode = 40;
    bad.segments.push_back(seg);
    EXPECT_FALSE(bad.Bind(p, 0.9f, nullptr));
}

TEST(AIPathLines, SavedLinesReadBackExactlyAndAShortFileIsRefused) {
    TempDir dir;
    char here[4096];
    ASSERT_TRUE(getcwd(here, sizeof here));
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    mkdir("data", 0755);
    mkdir("data/knw", 0755);
    World world;
    world.configCount = 1;
    world.currentConfig = 1;
    std::strcpy(world.groupCode, "HA");
    TrackPath path = StraightPath(12, 5, 6, true);
    world.lapPath = &path;
    for (size_t i = 0; i < path.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            path.nodes[i].display[k].offset = float(i) * 0.1f + k * 1.0e-7f - 1.3f;
            path.nodes[i].display[k].intensity = 1.0f / float(3 + i + k);
        }
    ASSERT_TRUE(SavePathLineInfo(world));
    EXPECT_EQ(MakePathLineFileName(world), "data/knw/HA1.trs");
    TrackPath saved = path;
    for (PathNode& n : path.nodes)
        for (DisplayPoint& d : n.display) d.offset = d.intensity = 7;
    LoadPathLineInfo(world);
    for (size_t i = 0; i < path.nodes.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(path.nodes[i].display[k].offset, saved.nodes[i].display[k].offset);
            EXPECT_EQ(path.nodes[i].display[k].intensity, saved.nodes[i].display[k].intensity);
        }
    // One node more on the track: the file is refused whole and the default lines come back.
    path.nodes.push_back(path.nodes.back());
    LoadPathLineInfo(world);
    for (const PathNode& n : path.nodes) {
        EXPECT_EQ(n.display[0].offset, -1.0f);
        EXPECT_EQ(n.display[1].offset, 0.0f);
        EXPECT_EQ(n.display[2].offset, 1.0f);
        EXPECT_EQ(n.display[1].intensity, 0.0f);
    }
    // A value that would put a line's point outside the world, or is not a number, makes the file unreadable:
    // the default lines.
    path.nodes.pop_back();
    for (float bad : {30000.0f, -30000.0f, NAN, INFINITY}) {
        for (size_t k = 0; k < 2; ++k) {
            path.nodes = saved.nodes;
            if (k == 0) path.nodes[3].display[2].offset = bad;
            else path.nodes[5].display[1].intensity = bad;
            ASSERT_TRUE(SavePathLineInfo(world));
            for (PathNode& n : path.nodes)
                for (DisplayPoint& d : n.display) d.offset = d.intensity = 7;
            LoadPathLineInfo(world);
            EXPECT_EQ(path.nodes[0].display[2].offset, 1.0f) << bad << " " << k;
            EXPECT_EQ(path.nodes[3].display[2].offset, 1.0f) << bad << " " << k;
            EXPECT_EQ(path.nodes[5].display[1].intensity, 0.0f) << bad << " " << k;
        }
    }
    // An open path is left as it is.
    path.flags = 4;
    path.nodes[0].display[0].offset = 5;
    LoadPathLineInfo(world);
    EXPECT_EQ(path.nodes[0].display[0].offset, 5.0f);
    world.lapPath = nullptr;
    ASSERT_EQ(chdir(here), 0);
}

}  // namespace

namespace {

// Runs a body inside a fresh folder with data/misc, coming back afterwards.
class AINamesFolder : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(getcwd(here_, sizeof here_));
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        mkdir("data", 0755);
        mkdir("data/misc", 0755);
        std::memset(gKeyMessages, 0, sizeof gKeyMessages);
    }
    void TearDown() override { ASSERT_EQ(chdir(here_), 0); }
    TempDir dir_;
    char here_[4096];
};

TEST_F(AINamesFolder, AShortNameFileKeepsTheDefaultsAfterItsEntriesAndLongNamesAreCut) {
    BinaryStream s;
    ASSERT_TRUE(s.Create(nullptr, AINameFile, AINameFileId, 247));
    s.WriteByte(5);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(0);
    for (int i = 0; i < 5; ++i) {
        char name[24 + 8] = {};
        if (i == 1) std::memset(name, 'x', 30);  // runs on into the short text
        else std::snprintf(name, 24, "Driver %c", 'A' + i);
        s.WriteBytes(name, 32);
        s.WriteByte(i == 2 ? 7 : 0);
        s.WriteByte(1);
        s.WriteByte(2);
        s.WriteByte(3);
    }
    ASSERT_TRUE(s.Close());
    LoadAINames();
    EXPECT_STREQ(gAINames[0].name, "Driver A");
    EXPECT_EQ(std::strlen(gAINames[1].name), 23u);
    EXPECT_EQ(gAINames[2].figureKey, 1);
    EXPECT_EQ(gAINames[4].kept[2], 3);
    EXPECT_STREQ(gAINames[5].name, "AI 6");
    EXPECT_STREQ(gAINames[19].shortText, "AI 20");
    EXPECT_EQ(FindAIName("driver c"), 2);
    EXPECT_EQ(FindAIName("Nobody"), 0);
    ASSERT_TRUE(SaveAINames());
    AIName saved[AINameCount];
    std::memcpy(saved, gAINames, sizeof saved);
    SetDefaultAINames();
    EXPECT_EQ(FindAIName("ai 3"), 2);
    LoadAINames();
    EXPECT_EQ(std::memcmp(saved, gAINames, sizeof saved), 0);
}

TEST_F(AINamesFolder, MissingOrOldFilesGiveTheDefaults) {
    LoadAINames();
    EXPECT_STREQ(gAINames[0].name, "AI 1");
    BinaryStream s;
    ASSERT_TRUE(s.Create(nullptr, AINameFile, AINameFileId, 245));
    s.WriteByte(20);
    ASSERT_TRUE(s.Close());
    std::strcpy(gAINames[3].name, "changed");
    LoadAINames();
    EXPECT_STREQ(gAINames[3].name, "AI 4");
    LoadKeyMessages();
    EXPECT_STREQ(gKeyMessages[2], "good pass");
    EXPECT_STREQ(gKeyMessages[23], "/exit");
    EXPECT_STREQ(gKeyMessages[24], "");
}

TEST_F(AINamesFolder, KeyFileVersionsReplaceTheirShareOfMessages) {
    for (int version : {248, 249, 250}) {
        BinaryStream s;
        ASSERT_TRUE(s.Create(nullptr, KeyMessageFile, AINameFileId, version));
        for (int i = 0; i < 32; ++i) {
            char text[64] = {};
            std::snprintf(text, sizeof text, "message %d of %d", i, version);
            s.WriteBytes(text, 64);
        }
        ASSERT_TRUE(s.Close());
        std::memset(gKeyMessages, 0, sizeof gKeyMessages);
        LoadKeyMessages();
        const int replaced = version == 248 ? 16 : version == 249 ? 20 : 32;
        for (int i = 0; i < 32; ++i) {
            char want[64];
            std::snprintf(want, sizeof want, "message %d of %d", i, version);
            if (i < replaced) {
                EXPECT_STREQ(gKeyMessages[i], want) << version;
            }
        }
        if (version == 249) {
            EXPECT_STREQ(gKeyMessages[23], "/exit");
            EXPECT_STREQ(gKeyMessages[20], "");
            EXPECT_STREQ(gKeyMessages[24], "");
        }
        if (version == 248) {
            EXPECT_STREQ(gKeyMessages[16], "/press up");
        }
    }
    ASSERT_TRUE(SaveKeyMessages());
    char saved[32][64];
    std::memcpy(saved, gKeyMessages, sizeof saved);
    std::memset(gKeyMessages, 0, sizeof gKeyMessages);
    LoadKeyMessages();
    EXPECT_EQ(std::memcmp(saved, gKeyMessages, sizeof saved), 0);
}

// The brake eases for an axle sliding, not for one wheel past its peak (the inner wheel, unloaded as the car turns
// in, whose peak slip is small). Wheels 0 and 1 are the rear axle.
TEST(AIBraking, TheBrakeEasesForASlidingAxleOrALockingWheel) {
    struct Case {
        const char* what;
        float slip[4];
        bool grounded3;
        bool eases;
    } cases[] = {
        {"all gripping", {0.05f, 0.05f, 0.05f, 0.05f}, true, false},
        {"an inner rear wheel a little past its peak", {0.17f, 0.05f, 0.05f, 0.05f}, true, false},
        {"an inner front wheel a little past its peak", {0.05f, 0.05f, 0.05f, 0.17f}, true, false},
        {"both rear wheels past 1.5 times", {0.16f, 0.16f, 0.05f, 0.05f}, true, true},
        {"both front wheels past 1.5 times", {0.05f, 0.05f, 0.16f, 0.16f}, true, true},
        {"one rear wheel locking, the other gripping", {0.05f, 0.9f, 0.05f, 0.05f}, true, false},
        {"the other front wheel in the air", {0.05f, 0.05f, 0.16f, 0.9f}, false, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Car car;
        car.wheelCount = 4;
        for (int i = 0; i < 4; ++i) {
            Wheel& w = car.wheels[i];
            w.axleIndex = i < 2 ? 0 : 1;
            w.onGround = i == 3 ? k.grounded3 : true;
            w.loosePeakSlip = 0.1f;
            w.slip = -k.slip[i];  // braking slip is negative
        }
        EXPECT_EQ(BrakesSliding(car), k.eases);
    }
}

// In a bend the driver judges the plan by its axles: an axle counts as far past its peak as its least used wheel,
// and under throttle a driven wheel is left out (its slip is the traction control's business).
TEST(AIBraking, AnAxleIsJudgedByItsLeastUsedWheelWithDrivenWheelsLeftOutUnderThrottle) {
    Car car;
    car.wheelCount = 4;
    const float slip[4] = {0.05f, 0.2f, 0.14f, 0.2f};  // rear: a driven wheel gripping, the other sliding
    for (int i = 0; i < 4; ++i) {
        Wheel& w = car.wheels[i];
        w.axleIndex = i < 2 ? 0 : 1;
        w.onGround = 1;
        w.loosePeakSlip = 0.1f;
        w.slip = slip[i];
        w.driveTorque = i == 0 ? 50.0f : 0.0f;
    }
    EXPECT_NEAR(AxleSlideUse(car, false), 1.4f, 1e-5f);  // the front axle (1.4 and 2.0); the rear holds at 0.5
    EXPECT_NEAR(AxleSlideUse(car, true), 2.0f, 1e-5f);   // the rear without its driven wheel
    car.wheels[2].onGround = 0;                           // a front wheel in the air: the other one alone
    EXPECT_NEAR(AxleSlideUse(car, false), 2.0f, 1e-5f);
}

// The planned grip is trusted less only when a slide costs the line: an axle past its sliding allowance with the
// car running wide. The same slide with the car on its line (the rear stepping out under power on the way out of a
// bend, a gear change's jolt) leaves the trust as it was; a bend at the planned speed with the tyres well short of
// their peak wins a little back. The trust stays within its bounds.
TEST(AIGripTrust, OnlyASlideThatRunsTheCarWideLowersIt) {
    const float sliding = 1.1f * SlideAllowance, easy = 0.3f, nearPeak = 0.9f;
    struct Case {
        const char* what;
        float trust, use;
        bool wide, planned;
        float after;
    } cases[] = {
        {"sliding, running wide", 1.0f, sliding, true, false, 0.95f},
        {"sliding, running wide at the planned speed", 0.9f, sliding, true, true, 0.855f},
        {"sliding on its line", 1.0f, sliding, false, false, 1.0f},
        {"sliding on its line at the planned speed", 0.8f, sliding, false, true, 0.8f},
        {"wide without sliding", 0.8f, nearPeak, true, false, 0.8f},
        {"at the floor already", MinGripTrust, sliding, true, false, MinGripTrust},
        {"easy at the planned speed", 0.8f, easy, false, true, 0.8f * 1.002f},
        {"easy below the planned speed", 0.8f, easy, false, false, 0.8f},
        {"near the peak at the planned speed", 0.8f, nearPeak, false, true, 0.8f},
        {"easy past the plan's own grip", 1.0f, easy, false, true, 1.002f},
        {"easy at the ceiling", MaxGripTrust, easy, false, true, MaxGripTrust},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_NEAR(NextGripTrust(k.trust, k.use, k.wide, k.planned, MaxGripTrust), k.after, 1e-6f);
    }
}

// Only a driver asked for the plan's whole grip learns to trust more than the plan's own figure: a weaker one's
// tyres stay short of their peak at its planned speeds whatever the car holds. Below the plan's figure every skill
// wins its trust back alike.
TEST(AIGripTrust, OnlyTheTopSkillLearnsPastThePlansOwnGrip) {
    const float easy = 0.3f;
    ASSERT_GT(MaxGripTrust, 1.0f);
    EXPECT_FLOAT_EQ(GripTrustCeiling(AISkillTable[4]), MaxGripTrust);
    for (int skill = 0; skill < 4; ++skill) {
        SCOPED_TRACE(skill);
        const float ceiling = GripTrustCeiling(AISkillTable[skill]);
        EXPECT_FLOAT_EQ(ceiling, 1.0f);
        EXPECT_FLOAT_EQ(NextGripTrust(1.0f, easy, false, true, ceiling), 1.0f);
        EXPECT_NEAR(NextGripTrust(0.9f, easy, false, true, ceiling), 0.9f * 1.002f, 1e-6f);
        // A slide that runs the car wide still lowers it.
        EXPECT_NEAR(NextGripTrust(1.0f, 1.1f * SlideAllowance, true, false, ceiling), 0.95f, 1e-6f);
    }
}

}  // namespace
