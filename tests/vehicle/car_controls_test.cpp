/*
 * Checks the shaping of pedals, clutch, handbrake, braking aids, traction control and steering,
 * one function at a time and without a car. A test fills in ControlInputs, an Engine and sometimes
 * wheels by hand, calls the function for one or more steps and compares the outcome with numbers
 * worked out beforehand. What a function remembers between steps lives in CarControls and Engine,
 * so consecutive calls on the same objects depend on their order. Tables of cases build new
 * objects for each row, which keeps the rows independent.
 */
#include "vehicle/car_controls.h"

#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/engine.h"
#include "vehicle/wheel.h"

namespace {

// One step of 10 ms, by which the timers in these tests run down. The long steering runs use a
// finer step of 0.5 ms.
constexpr float Dt = 0.01f;
constexpr float Deg = 3.14159265358979323846f / 180.0f;

// A running engine at 300, far above its idle speed of 80, so idle throttle stays out of the way
// unless a test lowers the speed.
Engine IdleEngine() {
    Engine e;
    e.idleSpeed = 80.0f;
    e.speed = 300.0f;
    e.running = 1;
    e.throttle = 0;
    e.clutchPedal = 0;
    e.maxNetTorqueSpeed = 500.0f;
    e.coupled = 2.0f;
    return e;
}

// Maps 0 to 1 onto the full 16-bit range, so 1 gives 65535. A value outside that range would wrap
// in the cast.
uint16_t PedalWord(float f) { return uint16_t(std::lround(f * 65535.0f)); }

// Both pedals go from 0 to full in five steps, and the sixth expected value checks that they stay
// there. Throttle and brake are pressed together to show that each has its own limit.
TEST(CarControls, PedalsMoveAtMostPointTwoPerStep) {
    Engine engine = IdleEngine();
    CarControls c;
    ControlInputs in;
    in.gear = 2;
    const float expected[] = {0.2f, 0.4f, 0.6f, 0.8f, 1.0f, 1.0f};
    in.controls.throttle = 65535;
    in.controls.brake = 65535;
    for (float e : expected) {
        ShapeThrottle(c, in, engine, Dt);
        ShapeBrake(c, in, engine, nullptr, 0, Dt);
        EXPECT_NEAR(engine.throttle, e, 1e-5f);
        EXPECT_NEAR(c.brake, e, 1e-5f);
    }
    // Exact on purpose: adding 0.2 five times could end a rounding error away from 1, so the end
    // value has to be clamped.
    EXPECT_EQ(engine.throttle, 1.0f);
    in.controls.throttle = 0;
    in.controls.brake = 0;
    const float released[] = {0.8f, 0.6f, 0.4f, 0.2f, 0.0f};
    for (float e : released) {
        ShapeThrottle(c, in, engine, Dt);
        ShapeBrake(c, in, engine, nullptr, 0, Dt);
        EXPECT_NEAR(engine.throttle, e, 1e-5f);
        EXPECT_NEAR(c.brake, e, 1e-5f);
    }
    EXPECT_EQ(engine.throttle, 0.0f);
    EXPECT_EQ(c.brake, 0.0f);
    EXPECT_EQ(c.brakeLamp, 0);
}

// The expected throttle is the shortfall relative to idle: (80 - 60) / 80 = 0.25. Five steps are
// more than a rise of 0.2 per step needs to get there. With the engine no longer running the same
// shortfall must give no throttle.
TEST(CarControls, IdleThrottleHoldsTheEngineUp) {
    Engine engine = IdleEngine();
    engine.speed = 60.0f;  // a quarter below idle
    CarControls c;
    ControlInputs in;
    for (int i = 0; i < 5; ++i) ShapeThrottle(c, in, engine, Dt);
    EXPECT_NEAR(engine.throttle, 0.25f, 1e-6f);
    engine.running = 0;
    for (int i = 0; i < 5; ++i) ShapeThrottle(c, in, engine, Dt);
    EXPECT_EQ(engine.throttle, 0.0f);
}

// The limit of 80 km/h is 22.22 m/s, and seven eighths of it is 19.44. Halfway between them, at
// 20.83, half the throttle is left; above the limit it stays at 0 and does not go negative.
TEST(CarControls, PitLimiterFadesTheThrottleOverTheLastEighth) {
    struct Case {
        float speed, throttle;
    } cases[] = {{15.0f, 1.0f}, {19.44f, 1.0f}, {20.83f, 0.5f}, {22.22f, 0.0f}, {30.0f, 0.0f}};
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        CarControls c;
        ControlInputs in;
        in.speedLimit = 80;
        in.speed = k.speed;
        in.controls.throttle = 65535;
        // Ten steps let the pedal's own 0.2 per step limit run out, so that only the limiter
        // shapes the result.
        for (int i = 0; i < 10; ++i) ShapeThrottle(c, in, engine, Dt);
        EXPECT_NEAR(engine.throttle, k.throttle, 0.01f) << "speed " << k.speed;
    }
}

TEST(CarControls, GearChangeOpensTheClutchThenClosesItLinearly) {
    struct Case {
        float timer, clutch, timerAfter;
    } cases[] = {
        {0.2f, 1.0f, 0.19f}, {0.15f, 1.0f, 0.14f}, {0.1f, 1.0f, 0.09f},
        {0.05f, 0.5f, 0.04f}, {0.02f, 0.2f, 0.01f}, {0.005f, 0.05f, 0.0f},
    };
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        CarControls c;
        ControlInputs in;
        in.gear = 3;
        in.shiftTime = 0.2f;
        c.shiftClutchTimer = k.timer;
        BeginClutchShaping(c, in, engine, Dt);
        EXPECT_NEAR(c.clutchTarget, k.clutch, 1e-5f) << "timer " << k.timer;
        EXPECT_NEAR(c.shiftClutchTimer, k.timerAfter, 1e-6f);
        EXPECT_GE(c.shiftClutchTimer, 0.0f);
    }
    // The pedal wins when it asks for more.
    Engine engine = IdleEngine();
    CarControls c;
    ControlInputs in;
    in.controls.clutch = 65535;
    c.shiftClutchTimer = 0.02f;
    BeginClutchShaping(c, in, engine, Dt);
    EXPECT_EQ(c.clutchTarget, 1.0f);
}

TEST(CarControls, AutoClutchRestartsTheTimerNearStallAndOpensBelowIdle) {
    Engine engine = IdleEngine();
    // Three quarters of the idle speed is 60, so 50 restarts the timer at the shift time of 0.3.
    // The same call then takes off one step, which leaves 0.29.
    engine.speed = 50.0f;  // below 0.75 x idle
    CarControls c;
    ControlInputs in;
    in.autoClutch = 1;
    in.gear = 2;
    in.shiftTime = 0.3f;
    BeginClutchShaping(c, in, engine, Dt);
    EXPECT_NEAR(c.shiftClutchTimer, 0.29f, 1e-6f);
    EXPECT_EQ(c.clutchTarget, 1.0f);

    // Anti-stall: f = 1 - (speed - 1.25 idle) / (m - 1.25 idle), m = max(pedal x 500 x 0.667, 1.5 idle).
    struct Case {
        float speed, pedal, clutch;
    } cases[] = {
        {95.0f, 0.0f, 1.0f},                       // within a quarter of idle
        {110.0f, 0.0f, 0.5f},                      // m = 120
        {130.0f, 0.0f, 0.0f},
        {200.0f, 1.0f, 1.0f - 100.0f / 233.5f},    // m = 333.5
    };
    // At speed 110 with no pedal, 1.25 idle is 100 and m is 120, so f = 1 - 10 / 20 = 0.5. Full
    // pedal raises m to 333.5, and at 200 the clutch is still open by about 0.57. Outside the
    // range from 1.25 idle to m the result is clamped to 1 or 0.
    for (const Case& k : cases) {
        Engine e = IdleEngine();
        e.speed = k.speed;
        CarControls cc;
        ControlInputs ii;
        ii.autoClutch = 1;
        ii.gear = 2;
        ii.clutchSideSpeed = 0;
        ii.controls.throttle = PedalWord(k.pedal);
        cc.clutchTarget = 0;
        FinishClutchShaping(cc, ii, e);
        EXPECT_NEAR(cc.clutchTarget, k.clutch, 1e-4f) << "speed " << k.speed;
        // The engine's clutch pedal starts at 0 and may move by only 0.2 in a call, so a target of
        // 0.57 shows up here as 0.2.
        EXPECT_NEAR(e.clutchPedal, std::min(k.clutch, 0.2f), 1e-4f);
    }
    // In neutral the automatic clutch leaves the pedal alone.
    Engine e = IdleEngine();
    // In gear, 90 would open the clutch fully because it is below 1.25 idle = 100, so the 0
    // expected below comes from the neutral gear alone.
    e.speed = 90.0f;
    CarControls cc;
    ControlInputs ii;
    ii.autoClutch = 1;
    ii.gear = 1;
    FinishClutchShaping(cc, ii, e);
    EXPECT_EQ(cc.clutchTarget, 0.0f);
}

// The handbrake goes to full when the car stands, no drive reaches the wheels and the handbrake
// was already above 0.1. If one of these fails it follows the pedal word at once, with no limit
// per step. Exactly 0.1 does not count as applied, which keeps a released handbrake from applying
// itself.
TEST(CarControls, ParkedHandbrakeStaysOn) {
    struct Case {
        bool stopped;
        uint8_t gear;
        float clutch, before;
        uint16_t pedal;
        float after;
    } cases[] = {
        {true, 1, 0.0f, 0.5f, 0, 1.0f},      // stopped in neutral: parked although released
        {true, 2, 0.95f, 0.5f, 0, 1.0f},     // declutched
        {true, 2, 0.0f, 0.5f, 0, 0.0f},      // in gear, clutch engaged
        {false, 1, 0.0f, 0.5f, 0, 0.0f},     // moving
        {true, 1, 0.0f, 0.1f, 0, 0.0f},      // not above 0.1
        {true, 1, 0.0f, 0.0f, 32768, 32768 / 65535.0f},
    };
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        engine.clutchPedal = k.clutch;
        CarControls c;
        c.handbrake = k.before;
        ControlInputs in;
        in.stopped = k.stopped;
        in.gear = k.gear;
        in.controls.handbrake = k.pedal;
        ApplyHandbrake(c, in, engine);
        EXPECT_NEAR(c.handbrake, k.after, 1e-5f);
    }
}

TEST(CarControls, ThrottleCutsAndBlip) {
    Engine engine = IdleEngine();
    CarControls c;
    ControlInputs in;
    in.controls.throttle = 65535;
    engine.throttle = 1.0f;
    // The timer covers one and a half steps: the first call cuts the throttle and leaves 0.005,
    // the second must stop at 0 and not go below.
    c.throttleCutTimer = 0.015f;
    ShapeThrottle(c, in, engine, Dt);
    EXPECT_EQ(engine.throttle, 0.0f);
    EXPECT_NEAR(c.throttleCutTimer, 0.005f, 1e-6f);
    ShapeThrottle(c, in, engine, Dt);
    EXPECT_EQ(c.throttleCutTimer, 0.0f);

    c.upshiftThrottleCut = 1;
    // The upshift cut lasts while the engine turns faster than the road speed allows, here 300
    // against 250. Once the two are equal the cut ends, and the throttle rises by its usual 0.2
    // within the same call.
    in.engineSpeedAtRoadSpeed = 250.0f;  // the engine is still faster than the road allows
    engine.throttle = 1.0f;
    ShapeThrottle(c, in, engine, Dt);
    EXPECT_EQ(engine.throttle, 0.0f);
    EXPECT_EQ(c.upshiftThrottleCut, 1);
    in.engineSpeedAtRoadSpeed = 300.0f;
    ShapeThrottle(c, in, engine, Dt);
    EXPECT_EQ(c.upshiftThrottleCut, 0);
    EXPECT_NEAR(engine.throttle, 0.2f, 1e-6f);

    in.controls.throttle = 0;
    engine.throttle = 0;
    in.blipTime = 0.2f;
    // Halfway through a blip of 0.2 s the throttle is expected at 0.25 after a single call from 0,
    // so the blip is not held to the pedal's 0.2 per step.
    c.blipTimer = 0.1f;
    ShapeThrottle(c, in, engine, Dt);
    EXPECT_NEAR(engine.throttle, 0.25f, 1e-6f);
    EXPECT_NEAR(c.blipTimer, 0.09f, 1e-6f);
}

// Slip and its peak are set directly and not derived from the motion. Tread is the surface speed
// in m/s: at the radius of 0.5 m, 20 m/s becomes a spin of 40 rad/s. Callers use axle 0 for the
// rear and 1 for the front.
Wheel MakeWheel(int axle, float slip, float peak, bool grounded, float tread = 0) {
    Wheel w;
    w.axleIndex = axle;
    w.slip = slip;
    w.loosePeakSlip = peak;
    w.onGround = grounded ? 1 : 0;
    w.absRadius = 0.5f;
    w.spinSpeed = tread / 0.5f;
    return w;
}

TEST(CarControls, BrakeHelpStartsOnlyWhenAnAxleSlides) {
    struct Case {
        const char* name;
        float speed;
        float rearSlip, frontSlip;
        bool frontGrounded;
        int wheels;
        float timer;
    } cases[] = {
        {"gripping", 20.0f, 0.1f, 0.1f, true, 4, 0.0f},
        {"front sliding", 20.0f, 0.1f, 0.2f, true, 4, 0.2f},
        {"rear sliding", 20.0f, 0.25f, 0.1f, true, 4, 0.2f},
        {"front in the air", 20.0f, 0.1f, 0.1f, false, 4, 0.2f},
        {"at 5 m/s", 5.0f, 0.5f, 0.5f, true, 4, 0.0f},
        {"just above 5 m/s", 5.01f, 0.5f, 0.5f, true, 4, 0.2f},
        {"no wheels", 20.0f, 0.0f, 0.0f, true, 0, 0.2f},
    };
    for (const Case& k : cases) {
        Wheel wheels[4] = {MakeWheel(0, k.rearSlip, 0.1f, true), MakeWheel(0, k.rearSlip, 0.1f, true),
                           MakeWheel(1, k.frontSlip, 0.1f, k.frontGrounded),
                           MakeWheel(1, k.frontSlip, 0.1f, k.frontGrounded)};
        CarControls c;
        CheckBrakeHelp(c, wheels, k.wheels, k.speed);
        EXPECT_EQ(c.brakeLimitTimer, k.timer) << k.name;
    }
    // While the timer runs the brake is limited to timer x 0.667 / 0.2 + 0.333.
    Engine engine = IdleEngine();
    CarControls c;
    ControlInputs in;
    in.brakeHelp = 1;
    in.speed = 20.0f;
    in.controls.brake = 65535;
    // From 0.7 the normal rise would reach 0.9, but a timer of 0.1 allows only 0.1 * 0.667 / 0.2 +
    // 0.333 = 0.6665. The limit therefore lowers a brake that is already applied.
    c.brake = 0.7f;
    c.brakeLimitTimer = 0.1f;
    ShapeBrake(c, in, engine, nullptr, 0, Dt);
    EXPECT_NEAR(c.brake, 0.6665f, 1e-4f);
    EXPECT_NEAR(c.brakeLimitTimer, 0.09f, 1e-6f);
    // A remote car gets no brake help.
    CarControls r;
    in.isRemote = true;
    // The timer is running here as well, yet the brake rises from 0.9 to 1, so the limit was not
    // applied.
    r.brake = 0.9f;
    r.brakeLimitTimer = 0.1f;
    ShapeBrake(r, in, engine, nullptr, 0, Dt);
    EXPECT_EQ(r.brake, 1.0f);
}

TEST(CarControls, AbsReleasesASlowWheelAndLetsItRecover) {
    Wheel wheels[4];
    for (int i = 0; i < 4; ++i) wheels[i] = MakeWheel(i / 2, 0, 0.1f, true, 20.0f);
    // This wheel's tread moves at 15.8 m/s while the others keep the reference at 20. Being 21 %
    // slower is enough to release its brake fully in one call; the other wheels keep theirs.
    wheels[2].spinSpeed = 0.79f * 20.0f / 0.5f;
    CarControls c;
    c.brake = 1.0f;
    UpdateAbs(c, wheels, 4, Dt);
    EXPECT_FLOAT_EQ(c.absReference, 20.0f);
    EXPECT_EQ(c.absRelease[2], 100);
    EXPECT_EQ(c.absRelease[0], 0);

    wheels[2].spinSpeed = 20.0f / 0.5f;
    // A recovered wheel gets its brake back by 20 per step, not at once. The second 0 checks that
    // the count stops there.
    const int recovery[] = {80, 60, 40, 20, 0, 0};
    for (int e : recovery) {
        UpdateAbs(c, wheels, 4, Dt);
        EXPECT_EQ(c.absRelease[2], e);
    }
    // Released brake clears everything.
    c.brake = 0;
    c.absRelease[1] = 60;
    UpdateAbs(c, wheels, 4, Dt);
    EXPECT_EQ(c.absReference, 0.0f);
    EXPECT_EQ(c.absRelease[1], 0);
}

// Locked wheels say nothing about the car's speed, so the reference falls on its own by 2 * 9.81 *
// 0.01 = 0.196 m/s per step, from 20 to about 19.8.
TEST(CarControls, AbsReferenceFallsAtTwoGAndNeverBelowZero) {
    Wheel wheels[4];
    for (int i = 0; i < 4; ++i) wheels[i] = MakeWheel(i / 2, 0, 0.1f, true, 0.0f);  // all locked
    CarControls c;
    c.brake = 1.0f;
    c.absReference = 20.0f;
    UpdateAbs(c, wheels, 4, Dt);
    EXPECT_NEAR(c.absReference, 20.0f - 2.0f * 9.81f * Dt, 1e-4f);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c.absRelease[i], 100);
    // 200 steps would take off about 39 m/s, far more than the 20 at the start, so without a floor
    // the reference would end below 0.
    for (int i = 0; i < 200; ++i) UpdateAbs(c, wheels, 4, Dt);
    EXPECT_EQ(c.absReference, 0.0f);
    // At or below 5 m/s nothing is released, and a release already given runs out.
    const int falling[] = {80, 60, 40, 20, 0};
    c.absReference = 5.0f;
    c.absRelease[0] = 100;
    for (int e : falling) {
        UpdateAbs(c, wheels, 4, Dt);
        EXPECT_EQ(c.absRelease[0], e);
    }
    // With the old reference cleared, the three turning wheels set it to exactly 5 m/s. The locked
    // fourth wheel must still not be released, which shows that the limit itself is excluded.
    c.absReference = 0;
    for (Wheel& w : wheels) w.spinSpeed = 5.0f / 0.5f;
    wheels[3].spinSpeed = 0;
    UpdateAbs(c, wheels, 4, Dt);
    EXPECT_EQ(c.absRelease[3], 0);
}

TEST(CarControls, TractionControlRampsInAboveItsMinimumSpeed) {
    // Slip target 100 thousandths: lo 1.1, hi 1.15. Undriven wheels at 10 rad/s, overall ratio 2.
    struct Case {
        float speed, ratio;
        bool acts;
        float factor;
    } cases[] = {
        {5.0f, 1.125f, false, 1.0f},   // at the minimum speed
        {6.25f, 1.125f, true, 0.75f},  // half authority, half the ramp
        {7.5f, 1.125f, true, 0.5f},
        {30.0f, 1.125f, true, 0.5f},
        {30.0f, 1.09f, true, 1.0f},    // within the slip target
        {30.0f, 1.2f, true, 0.0f},
    };
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        engine.throttle = 0.8f;
        engine.coupled = 2.0f;
        engine.speed = k.ratio * 10.0f * 2.0f;
        CarControls c;
        // A marker value: it must survive when traction control may act and be cleared when the
        // car is too slow.
        c.extraBrake[1] = 7;
        ControlInputs in;
        in.aidFlags = 1;
        in.tcSlipTarget = 100;
        in.tcMinSpeed = 5;
        in.speed = k.speed;
        in.controls.throttle = 65535;
        Wheel wheels[4];
        for (int i = 0; i < 4; ++i) {
            wheels[i].driven = i < 2 ? 1 : 0;
            wheels[i].spinSpeed = i < 2 ? 30.0f : 10.0f;
        }
        // One undriven wheel is slower, and the expected factors hold only if the faster one, at
        // 10, is the reference. The driven wheels' 30 must not enter either, since the ratio comes
        // from the engine speed.
        wheels[3].spinSpeed = 9.0f;
        bool acts = TractionControlMayAct(c, in, engine);
        ASSERT_EQ(acts, k.acts) << "speed " << k.speed;
        EXPECT_EQ(c.extraBrake[1], acts ? 7 : 0);
        if (acts) TractionControl(c, in, engine, wheels, 4, 0.8f);
        EXPECT_NEAR(c.tcFactor, k.factor, 1e-3f) << "speed " << k.speed << " ratio " << k.ratio;
        EXPECT_NEAR(engine.throttle, 0.8f * k.factor, 1e-3f);
    }
}

// Each row changes one condition of the first. There are two kinds of refusal: with the aid
// switched off the extra brake is left alone, while a driving condition that fails also clears it.
// The throttle row lowers the engine's throttle with the pedal word still full, so it is the
// shaped throttle that counts.
TEST(CarControls, TractionControlNeedsItsConditions) {
    struct Case {
        const char* name;
        uint32_t aid;
        uint8_t remoteOff;
        float throttle, clutch, coupled;
        bool acts;
        bool cleared;
    } cases[] = {
        {"all met", 1, 0, 0.8f, 0.0f, 2.0f, true, false},
        {"aid off", 0, 0, 0.8f, 0.0f, 2.0f, false, false},
        {"off remotely", 1, 1, 0.8f, 0.0f, 2.0f, false, false},
        {"no throttle", 1, 0, 0.1f, 0.0f, 2.0f, false, true},
        {"clutch open", 1, 0, 0.8f, 0.5f, 2.0f, false, true},
        {"low ratio", 1, 0, 0.8f, 0.0f, 1.0f, false, true},
    };
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        engine.throttle = k.throttle;
        engine.clutchPedal = k.clutch;
        engine.coupled = k.coupled;
        CarControls c;
        c.extraBrake[0] = 9;
        ControlInputs in;
        in.aidFlags = k.aid;
        in.tcOffRemote = k.remoteOff;
        in.tcMinSpeed = 5;
        in.speed = 20.0f;
        in.controls.throttle = 65535;
        EXPECT_EQ(TractionControlMayAct(c, in, engine), k.acts) << k.name;
        EXPECT_EQ(c.extraBrake[0], k.cleared ? 0 : 9) << k.name;
    }
}

// The lock is given in degrees and the angle comes back in radians. Words above the centre 0x8000
// steer negative: 0xC000 is half the range beyond it, so a lock of 30 gives -15 degrees.
TEST(CarControls, SteerInputMapsToTheLock) {
    struct Case {
        uint16_t word;
        float angle;
    } cases[] = {{0x8000, 0.0f}, {0x0000, 30.0f * Deg}, {0xC000, -15.0f * Deg}, {0x4000, 15.0f * Deg}};
    for (const Case& k : cases) EXPECT_NEAR(ConvertSteerInput(k.word, 30), k.angle, 1e-6f);
}

TEST(CarControls, SteeringNeverLeavesTheLockAndTheLockStopsTheRate) {
    CarControls c;
    ControlInputs in;
    in.maxSteeringLock = 20;
    in.steeringInertia = 0.5f;
    in.steeringStiffness = 400.0f;
    in.steeringDamping = 1.0f;
    // The target is 1 rad against a lock of 20 degrees, about 0.35 rad, so the steering is driven
    // hard into its stop.
    in.interpolatedTarget = 1.0f;  // beyond the lock
    const float lock = 20.0f * Deg;
    bool hit = false;
    for (int i = 0; i < 400; ++i) {
        SteeringStep(c, in, 0.0005f);
        ASSERT_LE(std::fabs(c.steerAngle), lock);
        // Exact equality works because the angle is set to the lock itself when it would pass it.
        // The flag makes sure that the loop got there, as the rate check would otherwise never
        // run.
        if (c.steerAngle == lock) {
            hit = true;
            EXPECT_EQ(c.steerRate, 0.0f);
        }
    }
    EXPECT_TRUE(hit);

    in.interpolatedTarget = -1.0f;
    for (int i = 0; i < 2000; ++i) SteeringStep(c, in, 0.0005f);
    EXPECT_EQ(c.steerAngle, -lock);

    // The interpolated target is still -1, so an angle of 0 proves that the snap takes the target
    // held in CarControls and also drops the rate.
    c.steerTarget = 0;
    SnapSteering(c, in);
    EXPECT_EQ(c.steerAngle, 0.0f);
    EXPECT_EQ(c.steerRate, 0.0f);
}

TEST(CarControls, BikeBalanceStaysWithinTheLock) {
    CarControls c;
    ControlInputs in;
    in.vehicleClass = VehicleClassBike;
    in.maxSteeringLock = 10;
    in.speed = 8.0f;
    in.rightAxisZ = 0.5f;  // leaning hard: steers into the lean
    float previous = 0;
    for (int i = 0; i < 2000; ++i) {
        SteeringStep(c, in, 0.0005f);
        ASSERT_LE(std::fabs(c.steerAngle), 10.0f * Deg);
        // The angle may only grow until it reaches the lock: a step back would mean that the
        // balance overshoots or bounces off the stop.
        ASSERT_GE(c.steerAngle, previous);
        previous = c.steerAngle;
    }
    EXPECT_EQ(c.steerAngle, 10.0f * Deg);
    EXPECT_EQ(c.steerRate, 0.0f);
    // Slow bikes use the ordinary steering system.
    CarControls slow;
    in.speed = 1.0f;
    in.steeringInertia = 1.0f;
    in.steeringStiffness = 10.0f;
    // This target lies inside the 10 degree lock, about 0.17 rad, so the stop plays no part in the
    // rate checked below.
    in.interpolatedTarget = 0.1f;
    SteeringStep(slow, in, 0.01f);
    EXPECT_GT(slow.steerRate, 0.0f);
}

// With the pedal released, a hold puts the brake at 0.125, or at 0.5 in pit state 4, within one
// call. Where the clutch is to stay open, its timer is set to the shift time of 0.2. Local and
// remote cars each obey their own hold flag.
TEST(CarControls, BrakeHoldAndLamps) {
    struct Case {
        bool remote, stopped;
        uint8_t hold, remoteHold, pitState;
        float brake, timer;
    } cases[] = {
        {false, true, 1, 0, 0, 0.125f, 0.2f},
        {false, false, 1, 0, 4, 0.5f, 0.0f},   // leaving the box: the clutch is not held open
        {true, false, 0, 1, 4, 0.5f, 0.2f},
        {true, false, 1, 0, 0, 0.0f, 0.0f},    // the local hold flag means nothing for a remote car
    };
    for (const Case& k : cases) {
        Engine engine = IdleEngine();
        CarControls c;
        ControlInputs in;
        in.isRemote = k.remote;
        in.stopped = k.stopped;
        in.holdBrake = k.hold;
        in.remoteHoldBrake = k.remoteHold;
        in.pitState = k.pitState;
        in.shiftTime = 0.2f;
        ShapeBrake(c, in, engine, nullptr, 0, Dt);
        EXPECT_EQ(c.brake, k.brake);
        EXPECT_EQ(c.shiftClutchTimer, k.timer);
    }
    Engine engine = IdleEngine();
    CarControls c;
    ControlInputs in;
    // Gear 0 is reverse, which lights the reversing lamp. The brake lamp must come on in the first
    // step, while the brake is still rising.
    in.gear = 0;
    in.controls.brake = 65535;
    in.controls.signal = 1;
    ShapeBrake(c, in, engine, nullptr, 0, Dt);
    EXPECT_EQ(c.brakeLamp, 1);
    EXPECT_EQ(c.reversingLamp, 1);
    EXPECT_EQ(c.signalLamp, 1);
    CarControls f1;
    in.vehicleClass = VehicleClassF1;
    ShapeBrake(f1, in, engine, nullptr, 0, Dt);
    EXPECT_EQ(f1.brakeLamp, 0);  // left as it was
}

}  // namespace
