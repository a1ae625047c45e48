#include <gtest/gtest.h>

#include <cmath>

#include "vehicle/drivetrain.h"
#include "vehicle/engine.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr float H = 0.0005f;

// Four wheels in the air on two paired axles; rear drive unless a test changes it.
struct Rig {
    Axle axles[2];
    Wheel wheels[4];
    Engine engine;
    CarSetup setup = {};
    Drivetrain dt;
    DrivetrainInputs in;

    Rig() {
        BuildTyreCurves();
        InitVehicleClasses();
        engine.Init();
        engine.displacement = 2000;
        engine.cylinders = 4;
        engine.revLimit = 785;
        engine.InitForCarType(2);
        const float ratios[] = {-3.4f, 0, 3.5f, 2.4f, 1.8f, 1.4f, 1.1f, 0.9f};
        dt.gearSlotCount = 8;
        for (int i = 0; i < 8; ++i) dt.gearRatios[i] = ratios[i];
        dt.finalDrive = 4.0f;
        dt.driveLayout = 1;
        dt.axleShares[0] = 1.0f;
        dt.axleShares[1] = 1.0f;
        dt.wheelbase = 2.5f;
        dt.engine = &engine;
        dt.setup = &setup;
        dt.wheelCount = 4;
        dt.wheels = wheels;
        dt.axles = axles;
        setup.parallelSteer = 100;
        for (int a = 0; a < 2; ++a) {
            Axle& axle = axles[a];
            axle.paired = 1;
            axle.tyreRadius = 0.31f;
            axle.rimRadius = 0.2f;
            axle.tyreWidth = 0.2f;
            axle.patchFactor = 1;
            axle.left = &wheels[2 * a];
            axle.right = &wheels[2 * a + 1];
        }
        for (int i = 0; i < 4; ++i) {
            Wheel& w = wheels[i];
            w.axleIndex = i / 2;
            w.side = i % 2 ? 1.0f : -1.0f;
            w.lateralPosition = 0.75f * w.side;
            w.spinInertia = 1.0f;
            w.maxBrakeTorque = 1000;
            w.driven = i < 2;
            w.centreOffset = {0, 0, -0.31f};
            w.groundValid = 0;
        }
        SetGear(2);
        engine.loadTorque = 300;
    }
    void SetGear(int g) {
        dt.gear = uint8_t(g);
        engine.coupled = dt.gearRatios[g] * dt.finalDrive;
    }
    // A step of one sub-step at the drivetrain's steering angle.
    void Step(bool reduced = false) {
        dt.BeginStep(dt.steerAngle);
        dt.Step(H, reduced, -9.81f, in);
    }
};

}  // namespace

TEST(Differential, SplitTable) {
    struct Case {
        const char* name;
        uint8_t type, viscous, power, coast, preload;
        float torque, spinLeft, spinRight;
        float left, right;
    };
    const Case cases[] = {
        {"open", 0, 0, 0, 0, 0, 100, 1, 3, 50, 50},
        {"locked splits in halves", 1, 0, 0, 0, 0, 100, 1, 3, 50, 50},
        {"viscous feeds the slower wheel", 2, 10, 0, 0, 0, 100, 2, 3, 60, 40},
        {"clutch pack, left slower", 3, 0, 30, 0, 0, 100, 1, 3, 65, 35},
        {"clutch pack, right slower", 3, 0, 30, 0, 0, 100, 3, 1, 35, 65},
        {"clutch pack, equal speeds: left is slower", 3, 0, 30, 0, 0, 100, 2, 2, 65, 35},
        {"clutch pack on the overrun", 3, 0, 30, 20, 0, -100, 1, 3, -40, -60},
        {"preload held to the equalising torque", 3, 0, 30, 0, 4, 100, 1, 1.01f, 60, 40},
        {"preload within the equalising torque", 3, 0, 30, 0, 4, 100, 1, 3, 85, 15},
    };
    for (const Case& c : cases) {
        SetupAxle d = {};
        d.diffType = c.type;
        d.diffViscousFactor = c.viscous;
        d.diffPowerLocking = c.power;
        d.diffCoastLocking = c.coast;
        d.diffPreload = c.preload;
        AxleTorques t = SplitAxleTorque(d, c.torque, c.spinLeft, c.spinRight, 1.0f, 1.0f, H);
        EXPECT_NEAR(t.left, c.left, 1e-3f) << c.name;
        EXPECT_NEAR(t.right, c.right, 1e-3f) << c.name;
    }
}

TEST(Drivetrain, NeutralPassesNoTorque) {
    for (int gear : {1, 2}) {
        Rig rig;
        rig.SetGear(gear);
        rig.engine.loadTorque = 300;
        rig.engine.crankAngle = 7.0f;
        for (int i = 0; i < 20; ++i) rig.Step();
        for (const Wheel& w : rig.wheels) {
            if (gear == 1 || !w.driven) { EXPECT_EQ(w.spinSpeed, 0.0f) << gear; }
            else EXPECT_GT(w.spinSpeed, 1.0f) << gear;
        }
        if (gear == 1) {
            EXPECT_EQ(rig.engine.drivenAngle, 7.0f);
            EXPECT_EQ(rig.dt.drivePower, 0.0f);
        } else {
            // The wheels' turn comes back to the clutch side through the overall ratio.
            float inc = 0.5f * (rig.wheels[0].angleIncrement + rig.wheels[1].angleIncrement);
            EXPECT_NEAR(rig.dt.clutchSideSpeed, inc * rig.engine.coupled / H, 1e-2f);
        }
    }
}

TEST(Drivetrain, DriveLayoutsAndCentreDifferential) {
    struct Case {
        const char* name;
        uint8_t layout;
        uint8_t centreType;
        float frontSpin;   // before the step
        bool rearTurns, frontTurns;
    };
    const Case cases[] = {
        {"rear drive", 1, 0, 0, true, false},
        {"front drive", 2, 0, 0, false, true},
        {"four-wheel drive", 3, 0, 0, true, true},
        {"no drive", 0, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.dt.driveLayout = c.layout;
        for (Wheel& w : rig.wheels) w.driven = (c.layout & (1 << w.axleIndex)) != 0;
        rig.Step();
        EXPECT_EQ(rig.wheels[0].spinSpeed > 0.01f, c.rearTurns) << c.name;
        EXPECT_EQ(rig.wheels[3].spinSpeed > 0.01f, c.frontTurns) << c.name;
    }
    // A viscous centre moves torque towards the slower axle.
    Rig rig;
    rig.dt.driveLayout = 3;
    for (Wheel& w : rig.wheels) w.driven = 1;
    rig.setup.centreDiffType = 1;
    rig.setup.centreViscousFactor = 100;
    rig.wheels[2].spinSpeed = rig.wheels[3].spinSpeed = 10;
    rig.Step();
    EXPECT_GT(rig.wheels[0].driveTorque, rig.wheels[2].driveTorque + 100);
}

// The clutch side turns at the speed of the differentials' carriers times the overall ratio: an open
// differential's carrier turns at the mean of its two wheels, and a fixed centre split weighs the axles by their
// parts of the torque. Then the power the wheels take is the power the engine gives.
TEST(Drivetrain, ClutchSideTurnsAtTheCarriersSpeedTimesTheOverallRatio) {
    struct Case {
        const char* name;
        uint8_t layout;
        float rearShare, frontShare;
        float spin[4];        // rear left, rear right, front left, front right (rad/s)
        float carrier;        // rad/s the wheels give the gearbox's output
    };
    const Case cases[] = {
        {"rear drive", 1, 1, 1, {10, 14, 3, 3}, 12},
        {"front drive", 2, 1, 1, {3, 3, 20, 22}, 21},
        {"four-wheel drive, even split", 3, 1, 1, {10, 10, 14, 14}, 12},
        {"four-wheel drive, 70 % to the front", 3, 0.6f, 1.4f, {10, 10, 20, 20}, 0.3f * 10 + 0.7f * 20},
        {"four-wheel drive, wheels apart", 3, 0.6f, 1.4f, {8, 12, 18, 22}, 0.3f * 10 + 0.7f * 20},
        {"rear drive left with a four-wheel-drive split", 1, 0.6f, 1.4f, {10, 14, 3, 3}, 12},
    };
    for (const Case& c : cases) {
        for (float load : {0.0f, 300.0f}) {
            Rig rig;
            rig.dt.driveLayout = c.layout;
            rig.dt.axleShares[0] = c.rearShare;
            rig.dt.axleShares[1] = c.frontShare;
            for (int i = 0; i < 4; ++i) {
                rig.wheels[i].driven = (c.layout >> rig.wheels[i].axleIndex) & 1;
                rig.wheels[i].spinSpeed = c.spin[i];
            }
            rig.engine.loadTorque = load;
            rig.Step();
            if (load == 0) {
                EXPECT_NEAR(rig.dt.clutchSideSpeed, c.carrier * rig.engine.coupled, 1e-2f) << c.name;
                continue;
            }
            // Under drive: the power at the wheels (torque x the turn of this sub-step) equals the clutch's.
            float wheelPower = 0;
            for (const Wheel& w : rig.wheels) wheelPower += w.driveTorque * w.angleIncrement / H;
            float enginePower = load * rig.dt.clutchSideSpeed;
            EXPECT_NEAR(wheelPower, enginePower, 1e-3f * std::fabs(enginePower)) << c.name;
        }
    }
    // A lone driven wheel (an axle without a pair) takes the whole torque and sets the speed alone.
    Rig rig;
    rig.axles[0].paired = 0;
    rig.axles[0].right = nullptr;
    rig.wheels[1].driven = 0;
    rig.wheels[0].spinSpeed = 10;
    rig.engine.loadTorque = 0;
    rig.Step();
    EXPECT_NEAR(rig.dt.clutchSideSpeed, 10 * rig.engine.coupled, 1e-2f);
}

namespace {

// Ackermann: about a turn centre on the rear axle's line, R = wheelbase / tan(angle) from the car's middle, each
// front wheel points at the centre: atan(wheelbase / (R -+ its lateral distance)), the inner wheel the more.
float Ackermann(float angle, float lateral) {
    const float r = 2.5f / std::tan(std::fabs(angle));
    const float inner = std::atan(2.5f / (r - 0.75f)), outer = std::atan(2.5f / (r + 0.75f));
    // A positive angle turns left: the left wheel (lateral < 0) is then the inner one.
    if (angle > 0) return lateral < 0 ? inner : outer;
    return lateral < 0 ? -outer : -inner;
}

}  // namespace

TEST(Drivetrain, SteeringGeometry) {
    struct Case {
        uint8_t parallel;
        float angle;
        float left, right;  // expected front angles
    };
    const float a = 0.2f;
    const Case cases[] = {
        {100, a, a, a},
        {0, a, Ackermann(a, -0.75f), Ackermann(a, 0.75f)},
        {0, -a, Ackermann(-a, -0.75f), Ackermann(-a, 0.75f)},
        {50, a, 0.5f * (a + Ackermann(a, -0.75f)), 0.5f * (a + Ackermann(a, 0.75f))},
        {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.setup.parallelSteer = c.parallel;
        rig.dt.steerAngle = c.angle;
        rig.Step();
        EXPECT_NEAR(rig.wheels[2].steerAngle, c.left, 1e-6f) << int(c.parallel) << " " << c.angle;
        EXPECT_NEAR(rig.wheels[3].steerAngle, c.right, 1e-6f) << int(c.parallel) << " " << c.angle;
        EXPECT_EQ(rig.wheels[0].steerAngle, 0.0f);
    }
    {
        // Within a step the wheels follow the steering with the geometry of the step's start: after a change
        // of 0.01 rad (a quick 1 rad/s at the wheels for the whole step) they still point within a tenth of
        // the two wheels' difference of the exact turn, on both sides.
        Rig rig;
        rig.setup.parallelSteer = 0;
        rig.dt.BeginStep(a);
        rig.dt.steerAngle = a + 0.01f;
        rig.dt.Step(H, false, -9.81f, rig.in);
        const float spread = Ackermann(a, -0.75f) - Ackermann(a, 0.75f);
        EXPECT_NEAR(rig.wheels[2].steerAngle, Ackermann(a + 0.01f, -0.75f), 0.1f * spread);
        EXPECT_NEAR(rig.wheels[3].steerAngle, Ackermann(a + 0.01f, 0.75f), 0.1f * spread);
    }
    // A damaged wheel's steer offset turns it outwards by side.
    Rig rig;
    rig.wheels[3].steerOffset = 0.05f;
    rig.wheels[2].steerOffset = 0.05f;
    rig.Step();
    EXPECT_NEAR(rig.wheels[3].steerAngle, 0.05f, 1e-7f);
    EXPECT_NEAR(rig.wheels[2].steerAngle, -0.05f, 1e-7f);
}

TEST(Drivetrain, BrakeTorquePerWheel) {
    struct Case {
        const char* name;
        float brake, handbrake;
        uint8_t extra, abs;
        float rear, front;  // expected brake torque
    };
    const Case cases[] = {
        {"pedal", 0.5f, 0, 0, 0, 500.1f, 500.1f},
        {"extra brake", 0.5f, 0, 20, 0, 700.1f, 700.1f},
        {"abs release", 0.5f, 0, 0, 30, 350.1f, 350.1f},
        {"handbrake on the rear", 0, 1, 0, 0, 800.1f, 0.1f},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.SetGear(1);
        rig.setup.brakeTorque = 800;
        rig.dt.brake = c.brake;
        rig.dt.handbrake = c.handbrake;
        for (int i = 0; i < 4; ++i) {
            rig.dt.extraBrake[i] = c.extra;
            rig.dt.absRelease[i] = c.abs;
            rig.wheels[i].spinSpeed = 1000;
        }
        rig.Step();
        EXPECT_NEAR(1000 - rig.wheels[0].spinSpeed, c.rear * H, 1e-3f) << c.name;
        EXPECT_NEAR(1000 - rig.wheels[3].spinSpeed, c.front * H, 1e-3f) << c.name;
    }
}

TEST(Drivetrain, LockedAxleTurnsItsWheelsAsOne) {
    Rig rig;
    rig.SetGear(1);
    rig.axles[0].locked = 1;
    rig.wheels[0].spinSpeed = 10;
    rig.wheels[1].spinSpeed = 20;
    rig.wheels[1].angle = 1.0f;
    float start = rig.wheels[0].angle;
    rig.Step();
    EXPECT_EQ(rig.wheels[0].spinSpeed, rig.wheels[1].spinSpeed);
    EXPECT_NEAR(rig.wheels[0].spinSpeed, 15.0f, 1e-3f);
    EXPECT_EQ(rig.wheels[0].angle, rig.wheels[1].angle);
    EXPECT_NEAR(rig.wheels[0].angle - start, rig.wheels[0].angleIncrement, 1e-6f);
}

TEST(Drivetrain, EngineSpeedAtRoadSpeed) {
    Rig rig;
    rig.SetGear(2);
    EXPECT_FLOAT_EQ(rig.dt.EngineSpeedAtRoadSpeed(20), 20 * 3.5f * 4.0f / 0.31f);
    rig.axles[0].tyreRadius = 0;
    EXPECT_EQ(rig.dt.EngineSpeedAtRoadSpeed(20), 0.0f);
}

TEST(Drivetrain, ChooseGearTable) {
    struct Case {
        const char* name;
        int gear;
        float speedShare;  // of maxPowerSpeed; negative: of idle speed
        float throttle, clutch;
        int wheelState;    // 0 gripping, 1 slipping, 2 off the ground
        int expected;
        float limitRaise = 1;  // the rev limit raised by this factor: the engine short of it
    };
    const Case cases[] = {
        {"neutral", 1, 1.002f, 1, 0, 0, 0},
        {"top gear never shifts up", 7, 1.002f, 1, 0, 0, 0},
        {"first gear never shifts down", 2, -0.3f, 1, 0, 0, 0},
        {"reverse never shifts", 0, -0.3f, 1, 0, 0, 0},
        {"stalling on the throttle shifts down", 4, -0.5f, 0.6f, 0, 0, 1},
        {"clutch held open", 4, 0.6f, 1, 0.8f, 0, 0},
        {"at the limiter shifts up", 3, 1.002f, 1, 0, 0, 2},
        {"clutch slipping at the limiter", 3, 1.002f, 1, 0.1f, 0, 0},
        {"wheel spinning beyond its peak short of the limiter", 3, 1.6f, 1, 0, 1, 0, 2.0f},
        {"wheel off the ground short of the limiter", 3, 1.6f, 1, 0, 2, 0, 2.0f},
        {"wheel spinning beyond its peak at the limiter", 3, 1.002f, 1, 0, 1, 2},
        {"wheel off the ground at the limiter", 3, 1.002f, 1, 0, 2, 2},
        {"gripping short of the limiter, well past peak power", 3, 1.6f, 1, 0, 0, 2, 2.0f},
        {"more power a gear lower", 5, 0.6f, 1, 0, 0, 1},
        {"a gear lower would pass peak power", 5, 0.9f, 1, 0, 0, 0},
        {"first gear at peak power", 2, 1.0f, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.SetGear(c.gear);
        rig.engine.throttle = c.throttle;
        rig.engine.clutchPedal = c.clutch;
        for (Wheel& w : rig.wheels) {
            w.onGround = c.wheelState != 2;
            w.loosePeakSlip = 0.1f;
            w.slip = c.wheelState == 1 ? 0.3f : 0.05f;
        }
        float w = c.speedShare < 0 ? -c.speedShare * rig.engine.idleSpeed : c.speedShare * rig.engine.maxPowerSpeed;
        ASSERT_GT(1.002f * rig.engine.maxPowerSpeed, 0.99f * rig.engine.revLimit);  // the limiter cases
        rig.engine.revLimit *= c.limitRaise;
        EXPECT_EQ(rig.dt.ChooseGear(w), c.expected) << c.name;
    }
}
