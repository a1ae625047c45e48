/*
 * Checks an engine model's torque curve, rev limiter, damage, turbo, clutch spring, class-derived
 * figures and texts against values worked out by hand. Tests of torque, stepping and coupling
 * start from one hand-set engine, set fields directly, make a call and read the fields back. Tests
 * of class setup call InitVehicleClasses and Init, fill in design figures and let InitForCarType
 * derive the rest. Step moves the crank, StepLocked places the driven side behind it, and
 * UpdateCoupling turns the angle between the two into load torque, so the crank and driven angles
 * are the state these calls share.
 */
#include "vehicle/engine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "vehicle/vehicle_class.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;

// A hand-set engine: curve peak 200 N m at 500 rad/s, width 300 rad/s, idle 100 rad/s, limit 800 rad/s.
Engine HandEngine() {
    Engine e;
    // Init resets fields to their defaults, so it has to run before the hand-set values or it
    // could overwrite them.
    e.Init();
    e.peakTorque = 200;
    e.peakTorqueSpeed = 500;
    e.curveWidth = 300;
    e.idleSpeed = 100;
    e.revLimit = 800;
    e.frictionCoefficient = 1e-4f;
    e.inertia = 0.2f;
    e.couplingStiffness = 2000;
    e.couplingLimit = 400;
    return e;
}

// Repeats the peak, centre and width of HandEngine as literals, so the two must change together.
// At 50 rad/s x is -1.5 and the curve gives 200 / 3.25 = 61.5 N m, before any idle fade or cap.
float PlainCurve(float w) {
    float x = (w - 500.0f) / 300.0f;
    return 200.0f / (1 + x * x);
}

// The combustion torque of one Step at the given speed, recovered from the net torque.
float CombustionAt(Engine e, float speed, float& limiter) {
    // The engine is taken by value, so a step here leaves the caller's engine as it was and
    // successive calls start from the same state.
    e.running = 1;
    e.throttle = 1;
    e.speed = speed;
    e.loadTorque = 0;
    float power = 0;
    float net = e.Step(0.0005f, power, limiter);
    // Friction is taken at the speed passed in, not at e.speed, which the step may have changed.
    // With the load torque at zero, what remains is combustion alone.
    return net - e.FrictionTorqueAt(speed);
}

}  // namespace

TEST(EngineTorque, IdleFadeIn) {
    Engine e = HandEngine();
    // The fade is the smooth step c² (3 - 2c). Here it comes to about 0.26, so the 61.5 N m of the
    // plain curve drops to about 16.
    const float c = 0.3335f;  // 0.667 x half idle / idle
    EXPECT_NEAR(e.TorqueAt(50), PlainCurve(50) * c * c * (3 - 2 * c), 1e-3f);
    EXPECT_EQ(e.TorqueAt(0), 0);
    EXPECT_EQ(e.TorqueAt(-20), 0);
    // The fade reaches 1 at 100 / 0.667, about 149.9 rad/s. So 150 already gives the plain curve,
    // while 149 below must still fall short of it.
    for (float w : {150.0f, 151.0f, 500.0f, 900.0f}) EXPECT_FLOAT_EQ(e.TorqueAt(w), PlainCurve(w)) << w;
    EXPECT_LT(e.TorqueAt(149), PlainCurve(149));
}

TEST(EngineTorque, CapHoldsNetTorqueIncludingBoost) {
    Engine e = HandEngine();
    e.flags = 1;
    // Full boost of 1 doubles the combustion torque, which is why the cap check below counts
    // TorqueAt twice.
    e.maxBoost = 1.0f;
    e.torqueCap = 250;
    float w = 500;
    float f = e.FrictionTorqueAt(w);
    // The friction is negative: -25 from the speed term and -3 from the share of the peak torque,
    // -28 N m in all.
    EXPECT_FLOAT_EQ(f, -1e-4f * w * w - 0.015f * 200);
    // The cap applies after friction and boost. To leave 250 N m net, TorqueAt must return (250 +
    // 28) / 2 = 139 instead of the curve's 200.
    EXPECT_NEAR(f + 2 * e.TorqueAt(w), 250, 1e-3f);
    e.torqueCap = 1000;  // not reached
    EXPECT_FLOAT_EQ(e.TorqueAt(w), 200);
}

TEST(EngineStep, LimiterHalvesTorqueAt99AndAHalfPercent) {
    Engine e = HandEngine();
    e.curveWidth = 1e9f;  // a flat curve, so only the limiter changes the torque
    // Starts at a value the limiter is not expected to return, so the first check proves that Step
    // writes the output.
    float limiter = -1;
    float below = CombustionAt(e, 0.98f * 800, limiter);
    EXPECT_EQ(limiter, 1.0f);
    float near = CombustionAt(e, 0.995f * 800, limiter);
    // The half agrees with a straight fade over the last percent below the limit: (1 - 0.995) /
    // 0.01 = 0.5.
    EXPECT_NEAR(limiter, 0.5f, 1e-4f);
    EXPECT_NEAR(near / below, 0.5f, 1e-4f);
    EXPECT_EQ(CombustionAt(e, 800, limiter), 0);
    EXPECT_EQ(limiter, 0);
    e.running = 0;
    Engine stopped = e;
    stopped.Stop();
    float power;
    // Half the rev limit, where a running engine would get a limiter of 1. The zero expected below
    // therefore comes from the engine being stopped, and friction is the whole net torque.
    stopped.speed = 400;
    stopped.throttle = 1;
    float net = stopped.Step(0.0005f, power, limiter);
    EXPECT_FLOAT_EQ(net, stopped.FrictionTorqueAt(400));
    EXPECT_EQ(limiter, 0);
}

TEST(EngineStep, SlowEngineStopsTurningButKeepsRunningFlag) {
    Engine e = HandEngine();
    e.running = 1;
    e.speed = 0.5f;
    // Starts away from zero, so the zero checked below has to be written by the step.
    e.smoothedSpeed = 3;
    e.throttle = 0;
    float power, limiter;
    e.Step(0.0005f, power, limiter);
    EXPECT_EQ(e.speed, 0);
    EXPECT_EQ(e.smoothedSpeed, 0);
    EXPECT_EQ(e.manifoldPressure, 0);
    // Standing still does not clear the running flag, so code that needs to know whether the crank
    // turns must look at the speed.
    EXPECT_EQ(e.running, 1);
}

TEST(EngineStep, OverRevDamagesAndCrankAngleWraps) {
    Engine e = HandEngine();
    e.speed = 1000;  // 25 % over the limit
    // Both angles start just below the wrap point. One step at about 1000 rad/s adds roughly 0.5
    // rad and carries the crank past it.
    e.crankAngle = 32 * Pi - 0.01f;
    e.drivenAngle = 32 * Pi - 0.02f;
    float power, limiter;
    const float dt = 0.0005f;
    e.Step(dt, power, limiter);
    // The damage grows with the square of the excess: at 25 % over, one step costs about 0.0005 x
    // 0.0625 = 3.1e-5 of health.
    float over = (e.speed - 800) / 800;
    EXPECT_NEAR(e.health, 1 - dt * over * over, 1e-6f);
    EXPECT_LE(e.crankAngle, 32 * Pi);
    EXPECT_GE(e.crankAngle, -32 * Pi);
    // The wrap has to shift both angles by the same amount. The coupling torque comes from their
    // difference, here about 0.51 rad, and wrapping the crank alone would look like a huge twist.
    EXPECT_NEAR(e.crankAngle - e.drivenAngle, 0.01f + dt * e.speed, 1e-3f);
    e.health = 1e-9f;
    // Five times the limit gives an excess of 4 and a damage of about 0.008, far more than the
    // health left, so the result must be held at zero and not go negative.
    e.speed = 4000;
    e.Step(dt, power, limiter);
    EXPECT_EQ(e.health, 0);
}

TEST(EngineStep, TurboWastegate) {
    Engine e = HandEngine();
    e.flags = 1;
    e.maxBoost = 1.0f;
    e.turboInertia = 1.0f;
    e.turboDrag = 1e-6f;
    e.throttle = 1;
    e.running = 1;
    e.speed = 500;
    float power, limiter;
    e.turboSpeed = TurboReferenceSpeed;  // boost at its maximum: the gate is open, only drag acts
    e.Step(0.0005f, power, limiter);
    EXPECT_FLOAT_EQ(e.boost, 1.0f);
    EXPECT_NEAR(e.turboSpeed, TurboReferenceSpeed * (1 - 0.0005f * 1e-6f * 3000), 1e-3f);
    e.turboSpeed = 0.5f * TurboReferenceSpeed;  // gate shut: exhaust power spins the turbo up
    float before = e.turboSpeed;
    e.Step(0.0005f, power, limiter);
    // Boost follows the turbo speed in proportion: half the reference speed gives half of
    // maxBoost.
    EXPECT_FLOAT_EQ(e.boost, 0.5f);
    EXPECT_GT(e.turboSpeed, before);
}

TEST(EngineStep, LockedEngineFollowsThrottleAndTwistsTheSpring) {
    Engine e = HandEngine();
    e.flags = 1;
    e.maxBoost = 2.0f;
    e.running = 1;
    e.speed = 500;
    e.throttle = 0.5f;
    e.crankAngle = 1.0f;
    float power, limiter;
    // Takes no time step: the turbo is put straight at the speed that matches the throttle instead
    // of spinning up. Half throttle gives a boost of 0.5 x 2 = 1.
    e.StepLocked(power, limiter);
    EXPECT_FLOAT_EQ(e.turboSpeed, TurboReferenceSpeed * 0.5f);
    EXPECT_FLOAT_EQ(e.boost, 1.0f);
    EXPECT_FLOAT_EQ(e.smoothedSpeed, 500);
    float combustion = 200 * 2 * 0.5f;  // curve x (boost + 1) x throttle, healthy engine
    EXPECT_NEAR(power, combustion * 500, 0.5f);
    // The driven side is set back by the twist that carries the net torque: (200 - 28) / 2000 =
    // 0.086 rad, giving 0.914. A later UpdateCoupling within the clutch limit would then read that
    // same torque as load.
    EXPECT_NEAR(e.drivenAngle, 1.0f - (e.FrictionTorqueAt(500) + combustion) / 2000, 1e-5f);
    e.couplingStiffness = 0;  // no spring: no twist rather than a division by zero
    e.StepLocked(power, limiter);
    EXPECT_EQ(e.drivenAngle, e.crankAngle);
}

TEST(EngineCoupling, SlipCapsTheTorqueAtTheClutchLimit) {
    Engine e = HandEngine();
    e.clutchPedal = 0.5f;
    e.crankAngle = 0.5f;  // spring torque 1000 N m against a limit of 0.5 x 400 = 200
    e.drivenAngle = 0;
    e.UpdateCoupling();
    EXPECT_FLOAT_EQ(e.loadTorque, 200);
    EXPECT_EQ(e.slipping, 1);
    // Slipping moves the angles together until the spring holds just the limit, 200 / 2000 = 0.1
    // rad. Without this the excess twist would stay stored.
    EXPECT_FLOAT_EQ((e.crankAngle - e.drivenAngle) * e.couplingStiffness, 200);
    // The angle lost to slip is what wears the clutch: 0.5 x 0.4 x 0.0002 = 4e-5.
    float slipAngle = 0.5f - 0.1f;
    EXPECT_NEAR(e.clutchWear, 0.5f * slipAngle * 0.0002f, 1e-9f);

    // Already slipping: the clutch passes only 90 %; the other way round is symmetric.
    float wear = e.clutchWear;
    // The slipping flag and the wear carry over from the call above, and both lower the limit: 0.9
    // x 200, less the tiny wear, is just under 180 N m.
    e.crankAngle = -1;
    e.drivenAngle = 0;
    e.UpdateCoupling();
    EXPECT_NEAR(e.loadTorque, -0.9f * 0.5f * (1 - wear) * 400, 1e-3f);
    EXPECT_GT(e.clutchWear, wear);

    // Within the limit: the spring carries the load and the wear cools.
    e.crankAngle = 0.01f;
    e.drivenAngle = 0;
    // Half worn and still flagged as slipping, the clutch can pass 0.9 x 0.5 x 0.5 x 400 = 90 N m.
    // The spring's 20 N m is well inside that, so the slip ends.
    e.clutchWear = 0.5f;
    e.UpdateCoupling();
    EXPECT_EQ(e.slipping, 0);
    EXPECT_FLOAT_EQ(e.loadTorque, 20);
    EXPECT_FLOAT_EQ(e.clutchWear, 0.5f * 0.999998f);
    // Cooling by a factor alone never reaches zero, so a small remainder is cleared outright.
    e.clutchWear = 0.0002f;
    e.UpdateCoupling();
    EXPECT_EQ(e.clutchWear, 0);

    e.coupled = 0;
    // A twist of 3 rad would mean 6000 N m through the spring, but an uncoupled engine carries no
    // load whatever the angles are.
    e.crankAngle = 3;
    e.UpdateCoupling();
    EXPECT_EQ(e.loadTorque, 0);
    EXPECT_EQ(e.slipping, 0);
}

TEST(EngineCoupling, RestingCoolsClutch) {
    Engine e = HandEngine();
    e.clutchWear = 0.1f;
    e.RestingUpdate();
    // A resting clutch loses 4e-5 of its wear per update against 2e-6 in UpdateCoupling, so it
    // cools twenty times as fast per call.
    EXPECT_FLOAT_EQ(e.clutchWear, 0.1f * 0.99996f);
    e.clutchWear = 0.00019f;
    e.RestingUpdate();
    EXPECT_EQ(e.clutchWear, 0);
}

TEST(Engine, StartStopRestart) {
    Engine e = HandEngine();
    e.Start();
    EXPECT_EQ(e.running, 1);
    EXPECT_EQ(e.speed, 100);
    e.Stop();
    EXPECT_EQ(e.running, 0);
    e.speed = 10;
    // Below a quarter of idle speed, here 25, Restart lifts the speed to that quarter and returns
    // true. An engine already turning faster keeps its speed and gets false.
    EXPECT_TRUE(e.Restart());
    EXPECT_EQ(e.speed, 25);
    e.speed = 30;
    EXPECT_FALSE(e.Restart());
    EXPECT_EQ(e.speed, 30);
    EXPECT_EQ(e.running, 1);
}

TEST(EngineInitForCarType, ClassClampsEngineFigures) {
    InitVehicleClasses();
    Engine e;
    e.Init();
    e.revLimit = 1900;
    e.cylinders = 10;
    e.displacement = 3000;
    e.maxBoost = 5;
    ASSERT_TRUE(e.InitForCarType(10));
    EXPECT_EQ(e.cylinders, 8);
    EXPECT_EQ(e.displacement, 2400);
    EXPECT_EQ(e.maxBoost, 3);
    EXPECT_NEAR(e.idleSpeed, 418.84f, 1e-3f);

    // NaN fails every ordered comparison, so a limit check written the wrong way round would let
    // it through. It has to end at the class minimum.
    e.displacement = std::numeric_limits<float>::quiet_NaN();
    e.maxBoost = -1;
    ASSERT_TRUE(e.InitForCarType(2));
    EXPECT_EQ(e.displacement, 1000);
    EXPECT_EQ(e.maxBoost, 0);
    // The count was still 8 from the class 10 call, so this shows a second call clamping what the
    // first one left behind.
    EXPECT_EQ(e.cylinders, 4);

    // The copy lets the test show that a rejected class number leaves the derived torque
    // untouched.
    Engine before = e;
    EXPECT_FALSE(e.InitForCarType(12));
    EXPECT_FALSE(e.InitForCarType(-1));
    EXPECT_EQ(e.peakTorque, before.peakTorque);
}

TEST(EngineInitForCarType, DerivedFiguresOfTwoClasses) {
    InitVehicleClasses();
    struct Case {
        int vehicleClass;
        float displacement;
        int cylinders;
        float friction, inertia, torque, speed;  // the class factors, written out
    } cases[] = {
        {2, 2000, 4, 1.417e-10f, 1.2e-06f, 0.143f, 1.6f},
        {10, 2400, 8, 7.5e-11f, 4e-07f, 0.19f, 2.225f},
    };
    for (const Case& c : cases) {
        Engine e;
        e.Init();
        e.displacement = c.displacement;
        e.cylinders = c.cylinders;
        e.revLimit = 900;
        e.widthFactor = 1.2f;
        e.peakSpeedFactor = 0.9f;
        e.torqueFactor = 1.1f;
        e.turboLag = 0.5f;
        ASSERT_TRUE(e.InitForCarType(c.vehicleClass));
        // The reference is worked out in double from the size of one cylinder. For class 2 that is
        // 2000 / 4 = 500 with cube root 7.94, so base is 4654 / 7.94 x 1.6, about 938 rad/s.
        double share = c.displacement / c.cylinders;
        double root = std::cbrt(share);
        double base = 4654.0 / root * c.speed;
        EXPECT_NEAR(e.frictionCoefficient, c.displacement * share * c.friction, 1e-9) << c.vehicleClass;
        EXPECT_NEAR(e.inertia, c.displacement * root * root * c.inertia, 1e-6) << c.vehicleClass;
        EXPECT_NEAR(e.peakTorque, c.displacement * c.torque * 1.1, 1e-3) << c.vehicleClass;
        EXPECT_NEAR(e.curveWidth, base * 1.2 * 0.55, 1e-2) << c.vehicleClass;
        EXPECT_NEAR(e.peakTorqueSpeed, base * 0.9, 1e-2) << c.vehicleClass;
        // The turbo figures share one power, taken from the torque curve at 0.4 of base. Inertia
        // scales it by turboLag and drag divides it by 150000 rpm in rad/s.
        double p = e.TorqueAt(float(0.4 * base)) * 6.711e-7 * 0.4 * base;
        EXPECT_NEAR(e.turboPower, p, 1e-6) << c.vehicleClass;
        EXPECT_NEAR(e.turboInertia, p * 0.5, 1e-6) << c.vehicleClass;
        EXPECT_NEAR(e.turboDrag, p / (150000 * 2 * Pi / 60), 1e-9) << c.vehicleClass;

        // The maxima are found on the scan grid, and no grid speed beats them.
        EXPECT_GT(e.maxNetTorque, 0);
        // The grid step is 900 / 256 = 3.515625 rad/s, so a speed found by the scan must give a
        // whole number here.
        float k = e.maxNetTorqueSpeed * 256 / 900;
        EXPECT_NEAR(k, std::round(k), 1e-3f);
        for (int i = 1; i <= 255; ++i) {
            // Dividing by 256 is exact in binary floating point, which lets the comparisons below
            // do without a tolerance. Speed 0 and the rev limit itself are left out.
            float s = i * 900.0f / 256;
            float net = e.TorqueAt(s) + e.FrictionTorqueAt(s);
            EXPECT_LE(net, e.maxNetTorque);
            EXPECT_LE(net * s, e.maxPower);
        }
        EXPECT_FLOAT_EQ(e.couplingStiffness, 4 * e.maxNetTorque);
        EXPECT_FLOAT_EQ(e.couplingLimit, std::max(1.4f * e.maxNetTorque, 2800 * e.inertia));
    }
}

TEST(EngineInitForCarType, FiringOrderIndexesOwnCylinders) {
    InitVehicleClasses();
    struct Case {
        int cylinders, layout, flags;
        uint8_t order[12];
    } cases[] = {
        {4, 0, 0, {1, 3, 4, 2}},
        {4, 1, 0, {1, 3, 2, 4}},
        {6, 0, 0, {1, 5, 3, 6, 2, 4}},
        {6, 1, 0, {1, 6, 3, 2, 5, 4}},
        {8, 2, 0, {1, 8, 5, 4, 7, 2, 3, 6}},
        {8, 2, 2, {1, 8, 4, 3, 6, 5, 7, 2}},
        {8, 0, 2, {1, 6, 2, 5, 8, 3, 7, 4}},
        {12, 2, 0, {1, 7, 5, 11, 3, 9, 6, 12, 2, 8, 4, 10}},
        {2, 0, 0, {1, 2}},
        {5, 0, 0, {1, 2, 3, 4, 5}},
    };
    for (const Case& c : cases) {
        Engine e;
        e.Init();
        e.revLimit = 900;
        e.cylinders = c.cylinders;
        e.layout = c.layout;
        e.flags = c.flags;
        ASSERT_TRUE(e.InitForCarType(1));  // touring cars allow 1 to 12 cylinders
        // All twelve slots are filled by repeating the order, even when the count does not divide
        // 12: with eight cylinders the last four slots hold the first four entries again.
        for (int i = 0; i < 12; ++i)
            EXPECT_EQ(e.firingOrder[i], c.order[i % c.cylinders]) << c.cylinders << "/" << c.layout << " at " << i;
    }
    for (int n = 1; n <= 12; ++n)
        for (int layout = 0; layout <= 2; ++layout) {
            Engine e;
            e.Init();
            e.revLimit = 900;
            e.cylinders = n;
            e.layout = layout;
            ASSERT_TRUE(e.InitForCarType(1));
            bool seen[13] = {};
            for (int i = 0; i < 12; ++i) {
                // The range is asserted before the value is used as an index into seen, and a
                // failure ends the test there.
                ASSERT_GE(e.firingOrder[i], 1);
                ASSERT_LE(e.firingOrder[i], n);
                if (i < n) seen[e.firingOrder[i]] = true;
            }
            // The first n slots must name n different cylinders, so none is left out and none
            // fires twice in a cycle.
            EXPECT_EQ(std::count(seen + 1, seen + n + 1, true), n) << n << "/" << layout;
        }
}

TEST(Engine, RevCounterScale) {
    struct Case {
        float revLimit;
        int top, step, marks;
    } cases[] = {{785, 8, 1, 14}, {2100, 22, 2, 20}, {1000, 11, 1, 19}};
    // 785 rad/s is about 7496 rpm, and 14 marks fit one per 500 rpm up to 7000. At 2100 rad/s,
    // about 20054 rpm, the 20 marks fit one per 1000 rpm.
    for (const Case& c : cases) {
        Engine e;
        e.revLimit = c.revLimit;
        RevCounterScale s = e.GetRevCounterScale();
        EXPECT_EQ(s.top, c.top) << c.revLimit;
        EXPECT_EQ(s.step, c.step) << c.revLimit;
        EXPECT_EQ(s.marks, c.marks) << c.revLimit;
    }
}

TEST(Engine, BlockSizeAndMass) {
    Engine e;
    e.displacement = 1000;  // cube root 10
    struct Case {
        int layout;
        float l, w, h;
    } cases[] = {{0, 0.16f, 0.34f, 0.18f}, {1, 0.32f, 0.26f, 0.12f}, {2, 0.24f, 0.26f, 0.16f}};
    for (const Case& c : cases) {
        e.layout = c.layout;
        float out[3];
        e.GetBlockSize(out, false);
        EXPECT_NEAR(out[0], c.l, 1e-5f);
        EXPECT_NEAR(out[1], c.w, 1e-5f);
        EXPECT_NEAR(out[2], c.h, 1e-5f);
        // With true the first two sizes change places, so the inline block of 0.16 x 0.34 becomes
        // 0.34 x 0.16.
        e.GetBlockSize(out, true);
        EXPECT_NEAR(out[0], c.w, 1e-5f);
        EXPECT_NEAR(out[1], c.l, 1e-5f);
    }
    EXPECT_FLOAT_EQ(e.GetMass(), 50);
}

TEST(Engine, DescriptionTexts) {
    struct Case {
        float displacement;
        int cylinders, layout, flags;
        const char* text;
    } cases[] = {
        {999, 4, 0, 0, "Engine : 999 cc inline 4"},
        {1000, 4, 0, 0, "Engine : 1.0 litre inline 4"},
        {125, 1, 0, 0, "Engine : 125 cc single"},
        {3950, 8, 2, 1, "Engine : 4.0 litre turbocharged V 8"},
        {600, 2, 1, 0, "Engine : 600 cc flat twin"},
        {2500, 7, 0, 0, "Engine : 2.5 litre inline ?"},
    };
    // The cases sit on the edges: 999 stays in cc while 1000 turns to litres, 3950 rounds up to
    // 4.0, and a count of 7 has no wording and prints a question mark.
    for (const Case& c : cases) {
        Engine e;
        e.Init();
        e.displacement = c.displacement;
        e.cylinders = c.cylinders;
        e.layout = c.layout;
        e.flags = c.flags;
        std::string engine, torque, power;
        e.FormatDescription(engine, torque, power);
        EXPECT_EQ(engine, c.text);
    }
    Engine e;
    e.maxNetTorque = 271.164f;  // 200 lbft
    e.maxNetTorqueSpeed = 4000 * 2 * Pi / 60;
    e.maxPower = 100000;
    e.maxPowerSpeed = 6000 * 2 * Pi / 60;
    std::string engine, torque, power;
    e.FormatDescription(engine, torque, power);
    EXPECT_EQ(torque, "Torque : 271 Nm (200 lbft) @ 4000 rpm");
    EXPECT_EQ(power, "Power : 100 kW (134 bhp) @ 6000 rpm");
}

TEST(Engine, InitRestoresDefaultsAndResetsState) {
    Engine e = HandEngine();
    e.flags = 3;
    e.displacement = 1;
    e.health = 0.2f;
    e.clutchWear = 0.7f;
    e.running = 1;
    e.speed = 300;
    e.throttle = 1;
    // A value inside the nested spec is spoiled too, since Init must restore that as well as the
    // engine's own fields.
    e.spec.values[TailMix] = 7;
    e.Init();
    EXPECT_EQ(e.flags, 0);
    EXPECT_EQ(e.displacement, 2800);
    EXPECT_EQ(e.health, 1);
    EXPECT_EQ(e.clutchWear, 0);
    EXPECT_EQ(e.running, 0);
    EXPECT_EQ(e.speed, 0);
    // The throttle does not go back to zero but to a small opening.
    EXPECT_FLOAT_EQ(e.throttle, 0.05f);
    EXPECT_FLOAT_EQ(e.spec.values[TailMix], 1.0f);
    EXPECT_FLOAT_EQ(e.spec.values[TurboRecordedRpm], 150000);
    EXPECT_EQ(e.spec.pipeTones[1], 12);
}
