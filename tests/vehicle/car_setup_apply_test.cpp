/*
 * Checks how applying a setup turns stored bytes and floats into a car's working state: the
 * limited copy in ownSetup, plus the wheel, axle, engine, mass and flag values derived from it.
 * The fixture resets shared services and host handicaps around a freshly built car. A typical test
 * alters the car or a copy of its first listed setup, applies it with an index and a keep flag,
 * then reads the car back. The index decides whether the setup counts as the car's own or as
 * foreign. Several tests apply one setup twice, since derived values must be rebuilt, not piled
 * up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "support/car_fixtures.h"
#include "core/car_tables.h"
#include "net/host_handicaps.h"
#include "net/net_state.h"
#include "support/rigid_fixtures.h"
#include "physics/rigid_body.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr float Pi = 3.14159265358979323846f;

// Holds the car under test and puts the global state back on both sides of a test. The handicap
// table, car services and physics services live outside the car, so values left there would leak
// into the next test.
class SetupApply : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        // Must come after ResetCarTestState, which would otherwise be free to overwrite it. The
        // handicap test depends on this link to reach the bytes in gNet->handicaps.
        gCarServices.hostHandicap = FindHostHandicap;  // as the race's link to the packet loop installs it
        std::memset(gNet->handicaps, 0, sizeof gNet->handicaps);
        BuildTestCar(car);
    }
    void TearDown() override {
        std::memset(gNet->handicaps, 0, sizeof gNet->handicaps);
        ResetPhysicsServices();
        ResetCarServices();
    }
    // The test car's own setup, applied again as if it came from elsewhere.
    CarSetup Listed() const { return car.setups.front().setup; }
    // Index -1 names no entry of the car's list, so the setup goes through the limits for foreign
    // setups. The true argument is the keep flag, which leaves the mass lines as they are.
    void ApplyForeign(const CarSetup& s) { car.ApplySetup(s, -1, true); }

    Car car;
};

// Feeds one out-of-range value at a time through a foreign apply and looks at what lands in
// ownSetup. The limits come partly from the car (wing angles) and partly from its listed setups
// (lock, base height, pressures).
TEST_F(SetupApply, ASetupFromElsewhereIsLimitedToTheCar) {
    car.wingAngleMin = 5;
    car.wingAngleMax = 20;
    const float base = Listed().axles[0].baseHeight;  // -0.05, pressures 200 kPa, lock 30 degrees
    struct Case {
        const char* name;
        std::function<void(CarSetup&)> change;
        std::function<bool(const CarSetup&)> holds;
    };
    // With the listed base height of -0.05, asking for 0.15 gives 0.03 and asking for -0.55 gives
    // -0.13, while -0.08 is inside the band and stays exact. The pressures of 500 and 50 meet the
    // bounds 200 x 1.5 = 300 and 200 x 0.5 = 100.
    const std::vector<Case> cases = {
        {"wings to the car's limits", [](CarSetup& s) { s.rearWingAngle = 25; s.frontWingAngle = 2; },
         [](const CarSetup& s) { return s.rearWingAngle == 20 && s.frontWingAngle == 5; }},
        {"lock to the listed setups' largest", [](CarSetup& s) { s.maxSteeringLock = 40; },
         [](const CarSetup& s) { return s.maxSteeringLock == 30; }},
        {"base height within 0.08 m above", [&](CarSetup& s) { s.axles[0].baseHeight = base + 0.2f; },
         [&](const CarSetup& s) { return std::fabs(s.axles[0].baseHeight - (base + 0.08f)) < 1e-6f; }},
        {"base height within 0.08 m below", [&](CarSetup& s) { s.axles[1].baseHeight = base - 0.5f; },
         [&](const CarSetup& s) { return std::fabs(s.axles[1].baseHeight - (base - 0.08f)) < 1e-6f; }},
        {"a near base height stays", [&](CarSetup& s) { s.axles[0].baseHeight = base - 0.03f; },
         [&](const CarSetup& s) { return s.axles[0].baseHeight == base - 0.03f; }},
        {"pressures within half and one and a half times",
         [](CarSetup& s) { s.axles[1].pressureLeft = 500; s.axles[1].pressureRight = 50; },
         [](const CarSetup& s) { return s.axles[1].pressureLeft == 300 && s.axles[1].pressureRight == 100; }},
        {"reserved float cleared", [](CarSetup& s) { s.axles[0].reserved20 = 3; },
         [](const CarSetup& s) { return s.axles[0].reserved20 == 0; }},
        {"tyre type within the class", [](CarSetup& s) { s.axles[0].tyreType = 1; },
         [](const CarSetup& s) { return s.axles[0].tyreType == 5; }},
        {"clamped as a record", [](CarSetup& s) { s.brakeBalance = 150; },
         [](const CarSetup& s) { return s.brakeBalance == 95; }},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one case's change out of the next. The result is read from
        // car.ownSetup because the apply takes the setup as input and stores its limited form
        // there.
        CarSetup s = Listed();
        c.change(s);
        ApplyForeign(s);
        EXPECT_TRUE(c.holds(car.ownSetup)) << c.name;
        EXPECT_EQ(car.setupIndex, -1) << c.name;
    }
    // The car's own setups are taken as they are.
    CarSetup own = Listed();
    own.rearWingAngle = 25;
    // Index 0 is in the list, so the wing angle of 25 survives although the car's maximum is 20.
    // Further down the same setup with index 3 is cut to 20, and the stored index falls back to
    // -1.
    car.ApplySetup(own, 0, true);
    EXPECT_EQ(car.ownSetup.rearWingAngle, 25);
    EXPECT_EQ(car.setupIndex, 0);
    // An index the list lacks counts as a setup from elsewhere.
    car.ApplySetup(own, 3, true);
    EXPECT_EQ(car.ownSetup.rearWingAngle, 20);
    EXPECT_EQ(car.setupIndex, -1);
}

// A kart class overrides parts of the setup even when it is the car's own. Rear toe and camber go
// to their neutral bytes, 9 and 45, whatever was asked, which is why the rear steer offset ends at
// zero.
TEST_F(SetupApply, AKartClassFixesTheRearAndLocksItsDrivenAxle) {
    car.carType = 6;  // hire kart: rear drive, no front brakes
    CarSetup s = Listed();
    s.axles[0].diffType = 0;
    s.axles[0].toe = 3;
    s.axles[0].camberLeft = 10;
    s.axles[0].camberRight = 80;
    // Asks for a locking differential on the front axle too, so that the later check shows the
    // lock depends on the axle being driven and not on the setup's byte alone.
    s.axles[1].diffType = 1;
    car.ApplySetup(s, 0, true);
    const SetupAxle& rear = car.ownSetup.axles[0];
    EXPECT_EQ(rear.diffType, 1);
    EXPECT_EQ(rear.toe, 9);
    EXPECT_EQ(rear.camberLeft, 45);
    EXPECT_EQ(rear.camberRight, 45);
    EXPECT_EQ(car.fixedRearSettings, 1);
    EXPECT_FLOAT_EQ(car.handlingConstant, 0.9f);
    EXPECT_EQ(car.axles[0].locked, 1);
    EXPECT_EQ(car.axles[1].locked, 0) << "an undriven axle is never locked";
    EXPECT_EQ(car.ownSetup.brakeBalance, 0);
    EXPECT_FLOAT_EQ(car.wheels[2].maxBrakeTorque, 0);
    // With the brake balance forced to 0 the front wheels get no torque and a rear wheel gets
    // twice the setup's brakeTorque, so the total over the car is kept.
    EXPECT_FLOAT_EQ(car.wheels[0].maxBrakeTorque, 2 * car.ownSetup.brakeTorque);
    EXPECT_EQ(car.gearCount, 3);
    EXPECT_FLOAT_EQ(car.wheels[0].steerOffset, 0);
}

// Follows the drive mask through the apply: bit 0 is the rear axle, bit 1 the front. A split of 40
// % front gives shares of 2 x 0.6 = 1.2 and 2 x 0.4 = 0.8; with one driven axle both shares are 1.
// A lone front wheel loses its drive, turning mask 3 into 1, and car type 4 replaces mask 2 with
// 1.
TEST_F(SetupApply, DriveLayoutFollowsTheAxlesAndTheClass) {
    struct Case {
        const char* name;
        int carType;
        uint8_t mask;
        int wheels;
        uint32_t flags;
        uint8_t mask2;  // expected
        float rearShare, frontShare;
        int driven;
        uint8_t rearLocked;
        uint8_t rearDiff, rearCoast;
    };
    // Centre split 40 % front; rear differential locked, power locking 60, coast locking 20.
    const Case cases[] = {
        {"four-wheel drive", 2, 3, 4, 0, 3, 1.2f, 0.8f, 4, 1, 1, 20},
        {"a lone front wheel", 2, 3, 3, 0, 1, 1, 1, 2, 1, 1, 20},
        {"front drive", 2, 2, 4, 0, 2, 1, 1, 2, 0, 1, 20},
        {"class drive value", 4, 2, 4, 0, 1, 1, 1, 2, 1, 1, 20},
        {"open differentials", 2, 1, 4, DefinitionOpenDiffs, 1, 1, 1, 2, 0, 0, 20},
        {"coast follows power", 2, 1, 4, DefinitionSameLocking, 1, 1, 1, 2, 1, 1, 60},
    };
    for (const Case& c : cases) {
        // Builds a new car per case because the apply writes back to driveMask, which is also one
        // of its inputs. A reused car would start the next case from the previous result.
        Car k;
        BuildTestCar(k);
        k.carType = c.carType;
        k.driveMask = c.mask;
        k.wheelCount = c.wheels;
        k.definitionFlags = c.flags;
        CarSetup s = k.setups.front().setup;
        s.centreTorqueSplit = 40;
        s.axles[0].diffType = 1;
        s.axles[0].diffPowerLocking = 60;
        s.axles[0].diffCoastLocking = 20;
        k.ApplySetup(s, 0, true);
        EXPECT_EQ(k.driveMask, c.mask2) << c.name;
        EXPECT_FLOAT_EQ(k.drivetrain.axleShares[0], c.rearShare) << c.name;
        EXPECT_FLOAT_EQ(k.drivetrain.axleShares[1], c.frontShare) << c.name;
        EXPECT_EQ(k.drivetrain.drivenWheelCount, c.driven) << c.name;
        EXPECT_EQ(k.axles[0].locked, c.rearLocked) << c.name;
        EXPECT_EQ(k.ownSetup.axles[0].diffType, c.rearDiff) << c.name;
        EXPECT_EQ(k.ownSetup.axles[0].diffCoastLocking, c.rearCoast) << c.name;
        EXPECT_FLOAT_EQ(k.handlingConstant, c.mask2 == 3 ? 0.8f : 0.85f) << c.name;
    }
}

// Lean is stored in tenths of a degree, so byte 60 means 6 degrees. The suspension kind picks the
// rule: sliders drop it to 0, while the other kinds here take the rear from the car's list and let
// the setup choose only the front, within limits.
TEST_F(SetupApply, SteeringAxisLeanByAxleKind) {
    // The listed leans are made different from each other and from the bytes asked for, so a
    // result of 25 or 30 can only have come from the list.
    car.setups.front().setup.axles[0].steeringAxisLean = 25;
    car.setups.front().setup.axles[1].steeringAxisLean = 30;
    struct Case {
        const char* name;
        uint8_t kind;
        uint8_t rearByte, frontByte;
        uint8_t rear, front;  // expected
    };
    const Case cases[] = {
        {"sliders have none", 1, 50, 50, 0, 0},
        {"double arms: the car's rear, a zero front from the list", 4, 50, 0, 25, 30},
        {"double arms: front at most 6 degrees", 4, 50, 80, 25, 60},
        {"double arms: front at least 1 degree", 4, 50, 5, 25, 10},
        {"fixed: front at least 4 degrees", 0, 0, 20, 25, 40},
        {"fixed: front within range stays", 0, 0, 120, 25, 120},
    };
    for (const Case& c : cases) {
        // The kind is stored per wheel, so the wheels are switched together to keep both axles on
        // the same rule.
        for (int i = 0; i < car.wheelCount; ++i) car.wheels[i].suspensionType = c.kind;
        CarSetup s = Listed();
        s.axles[0].steeringAxisLean = c.rearByte;
        s.axles[1].steeringAxisLean = c.frontByte;
        car.ApplySetup(s, 0, true);
        EXPECT_EQ(car.ownSetup.axles[0].steeringAxisLean, c.rear) << c.name;
        EXPECT_EQ(car.ownSetup.axles[1].steeringAxisLean, c.front) << c.name;
        EXPECT_FLOAT_EQ(car.axles[1].uprightLean, c.front * Pi / 1800) << c.name;
    }
}

TEST_F(SetupApply, WheelGeometryFromTheSetup) {
    CarSetup s = Listed();
    s.axles[1].toe = 12;
    s.axles[0].toe = 6;
    s.axles[1].camberRight = 54;  // +0.9 degrees of the car's 4.5
    s.axles[1].camberLeft = 36;
    car.wheels[2].suspensionType = car.wheels[3].suspensionType = 3;  // front: single arms
    car.wheels[0].suspensionType = 2;                                 // rear left: slider on its own axis
    car.wheels[0].suspensionAxis = {0, 3, 4};
    car.wheels[3].baseSpinAngle = 0.1f;
    car.ApplySetup(s, 0, true);

    EXPECT_FLOAT_EQ(car.wheels[2].steerOffset, 3 * Pi / 1800);
    EXPECT_FLOAT_EQ(car.wheels[1].steerOffset, -3 * Pi / 1800);

    float c = 0.9f * Pi / 180;
    // The right wheel adds camber, its own base angle and a quarter turn. The left wheel takes the
    // same sum negated, so opposite camber bytes give mirrored directions apart from the 0.1 set
    // on the right wheel.
    float right = c + 0.1f + Pi / 2, left = -(-c + Pi / 2);
    EXPECT_NEAR(car.wheels[3].baseSpinDirection[0], std::cos(right), 1e-6f);
    EXPECT_NEAR(car.wheels[3].baseSpinDirection[1], std::sin(right), 1e-6f);
    EXPECT_NEAR(car.wheels[2].baseSpinDirection[0], std::cos(left), 1e-6f);
    EXPECT_NEAR(car.wheels[2].baseSpinDirection[1], std::sin(left), 1e-6f);

    const Wheel& tilted = car.wheels[0];
    // The axis (0, 3, 4) has length 5, so it must come out scaled to (0, 0.6, 0.8). The steering
    // axis takes the same tilt, while the wheel beside it keeps an upright axis.
    EXPECT_NEAR(tilted.suspensionAxis.y, 0.6f, 1e-6f);
    EXPECT_NEAR(tilted.suspensionAxis.z, 0.8f, 1e-6f);
    EXPECT_NEAR(tilted.steeringAxis.y, 0.6f, 1e-6f);
    EXPECT_FLOAT_EQ(tilted.spinAxis.x, -1) << "the spin axis keeps the side the car file gave";
    EXPECT_NEAR(tilted.centreOffset.z, -car.axles[0].tyreRadius, 1e-6f);
    const Wheel& upright = car.wheels[1];
    EXPECT_FLOAT_EQ(upright.suspensionAxis.z, 1);
    EXPECT_FLOAT_EQ(upright.baseHeight, s.axles[0].baseHeight);
    EXPECT_FLOAT_EQ(upright.springRate, s.axles[0].springRate);
}

// A wheel knocked off keeps no spring when a setup is applied again; the repair puts the wheel back with the
// setup's spring, dampers and toe, and a new tyre where the tread is worn past the driver's limit, and mends the
// body.
TEST_F(SetupApply, AWheelThatIsOffStaysWithoutSpringsUntilTheRepairWithItsTyre) {
    ApplyForeign(Listed());
    Wheel& off = car.wheels[0];
    Wheel& worn = car.wheels[1];
    // A reference into ownSetup, not a copy, so the comparisons after the repair use the values of
    // the latest apply.
    const SetupAxle& axle = car.ownSetup.axles[off.axleIndex == 1 ? 1 : 0];
    ASSERT_GT(axle.springRate, 0.0f);
    off.Break();
    off.steerOffset = 0.1f;
    // Applying a setup normally writes spring and damper rates to the wheels. A broken wheel must
    // be passed over here, or it would carry load again before it is repaired.
    ApplyForeign(Listed());
    EXPECT_EQ(off.springRate, 0.0f) << "the wheel hangs loose";
    EXPECT_EQ(off.bumpDamping, 0.0f);
    EXPECT_EQ(off.reboundDamping, 0.0f);
    EXPECT_GT(worn.springRate, 0.0f);

    // Level 7 is a new tyre. With a limit of 50, level 3 is under half the tread and is changed,
    // while level 6 is well above it and stays, even on the wheel that is being put back.
    for (uint8_t& level : worn.wearLevels) level = 3;
    for (uint8_t& level : off.wearLevels) level = 6;
    off.steerOffset = 0.1f;  // a knock turned it
    // Leaves something in the queue, so that the empty queue after the repair shows pending events
    // were dropped.
    ASSERT_EQ(car.QueueEvent(CarEvent{0, 100, 0x7800}), 1);
    car.RepairMesh(50);  // tyres worn past half their tread are changed
    EXPECT_EQ(car.eventCount, 0);
    EXPECT_EQ(off.damage[DamageBend], 0);
    EXPECT_EQ(off.springRate, axle.springRate);
    EXPECT_EQ(off.reboundDamping, axle.reboundDamping);
    EXPECT_NEAR(off.steerOffset, (float(axle.toe) - 9) * Pi / 1800, 1e-6f);
    for (uint8_t level : worn.wearLevels) EXPECT_EQ(level, 7) << "a new tyre";
    for (uint8_t level : off.wearLevels) EXPECT_EQ(level, 6) << "a tyre within the limit stays";
    // A tyre marked for a change is changed whatever its wear.
    car.MarkWheelByKey(off.axleIndex == 1 ? 1 : 0);
    // The off wheel is still at level 6, inside the limit, so the change to 7 can only come from
    // the mark. The mark must be cleared afterwards, or the tyre would be due for another change.
    car.UpdateWheelMeshes(50);
    for (uint8_t level : off.wearLevels) EXPECT_EQ(level, 7);
    EXPECT_EQ(off.newTyreMark, 0);
}

// The spring maximum is 11 times the load moved up to the next multiple of 10000. A load of 10500
// gives 115500 and so 120000; 10000 gives exactly 110000 and still moves on to 120000. Zero and
// negative loads end at one step, so the range never collapses. Damper maxima are a tenth of the
// spring maxima, and the minima a tenth of their own maxima.
TEST_F(SetupApply, SpringRangesRoundUpToTheNextStep) {
    struct Case {
        float load;
        float springMax, damperMax;
    };
    // 11 x 10000 is a whole multiple: the range still ends a step above it.
    const Case cases[] = {{10000, 120000, 12000}, {10500, 120000, 12000}, {0, 10000, 1000}, {-5, 10000, 1000}};
    for (const Case& c : cases) {
        float springMin, springMax, damperMin, damperMax, antiRollMax;
        SpringRangesForLoad(c.load, springMin, springMax, damperMin, damperMax, antiRollMax);
        EXPECT_FLOAT_EQ(springMax, c.springMax) << c.load;
        EXPECT_FLOAT_EQ(springMin, c.springMax * 0.1f) << c.load;
        EXPECT_FLOAT_EQ(damperMax, c.damperMax) << c.load;
        EXPECT_FLOAT_EQ(damperMin, c.damperMax * 0.1f) << c.load;
        EXPECT_FLOAT_EQ(antiRollMax, c.springMax) << c.load;
    }
}

// Supplies a round gravity so the loads can be worked out exactly. The sign is negative because it
// points down, yet the static load is expected to be positive.
class TenMetreGravity : public EmptyWorld {
public:
    float Gravity() const override { return -10.0f; }
};

// Two occupants of 70 kg and 860 kg of car make 1000 kg, hence 10000 N at 10 m/s². The passenger
// row raises the count to five occupants, giving 1210 kg and 12100 N.
TEST_F(SetupApply, StaticLoadCountsOccupantsWeightAndDownforce) {
    TenMetreGravity world;
    gPhysicsServices.world = &world;
    car.massWithoutBallast.mass = 860;  // with two occupants exactly 10000 N
    EXPECT_FLOAT_EQ(car.GetStaticLoad(), 10000);
    float springMin, springMax, damperMin, damperMax, antiRollMax;
    car.GetSpringRanges(springMin, springMax, damperMin, damperMax, antiRollMax);
    EXPECT_FLOAT_EQ(springMax, 120000);

    car.definitionFlags |= DefinitionPassengerRow;
    EXPECT_FLOAT_EQ(car.GetStaticLoad(), (5 * 70 + 860) * 10.0f);
    bool driver, passenger;
    car.GetDriveFlags(driver, passenger);
    EXPECT_TRUE(passenger);
    EXPECT_FALSE(driver);

    // Without a world the load falls back to 9.81. Clearing the pointer also matters because the
    // world is a local object that is gone by the time TearDown runs.
    gPhysicsServices.world = nullptr;
    car.definitionFlags = 0;
    float weight = (2 * 70 + 860) * 9.81f;
    EXPECT_NEAR(car.GetStaticLoad(), weight, 0.01f);
    car.aero[2].flags = 1;
    car.aero[2].fixedLift = -2.0f;  // an undertray pressing the car down
    float s = car.EstimateTopSpeed();
    ASSERT_GT(s, 10.0f);
    ASSERT_LE(s, 200.0f);
    // Downforce is taken at the estimated top speed and grows with its square: at a speed of 50, a
    // fixed lift of -2 would add 2 x 50 x 50 = 5000 N to the weight.
    EXPECT_NEAR(car.GetStaticLoad(), weight + 2.0f * s * s, 0.5f);
}

// These ranges hold even for the car's own setup at index 0, unlike the wing limits. Brake torque
// must lie between 0.24 and 0.41 of static load times front tyre radius; springs, dampers and
// anti-roll bars use the ranges derived from that load.
TEST_F(SetupApply, BrakesAndSpringsWithinTheCarsRanges) {
    float lo, hi;
    car.GetSetupFloatRange(lo, hi);
    float load = car.GetStaticLoad();
    EXPECT_NEAR(hi, load * car.axles[1].tyreRadius * 0.41f, 1e-2f);
    EXPECT_NEAR(lo, load * car.axles[1].tyreRadius * 0.24f, 1e-2f);
    ASSERT_LT(lo, hi);
    float springMin, springMax, damperMin, damperMax, antiRollMax;
    car.GetSpringRanges(springMin, springMax, damperMin, damperMax, antiRollMax);

    CarSetup s = Listed();
    s.brakeTorque = 5000;
    s.axles[0].springRate = 1e7f;
    s.axles[1].springRate = 1;
    s.axles[0].bumpDamping = 1;
    s.axles[0].reboundDamping = 1e6f;
    s.axles[1].antiRollStiffness = 1e8f;
    car.ApplySetup(s, 0, true);
    EXPECT_FLOAT_EQ(car.ownSetup.brakeTorque, hi);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[0].springRate, springMax);
    EXPECT_FLOAT_EQ(car.wheels[0].springRate, springMax);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[1].springRate, springMin);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[0].bumpDamping, damperMin);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[0].reboundDamping, damperMax);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[1].antiRollStiffness, antiRollMax);

    s = Listed();
    s.brakeTorque = 10;
    // Replaces the whole flag word. The first flag derives bump damping as half of rebound,
    // overriding the setup's value; the second removes the front bar and leaves the rear one
    // alone.
    car.definitionFlags = DefinitionHalfBump | DefinitionNoFrontAntiRoll;
    car.ApplySetup(s, 0, true);
    EXPECT_FLOAT_EQ(car.ownSetup.brakeTorque, lo);
    for (const SetupAxle& a : car.ownSetup.axles) EXPECT_FLOAT_EQ(a.bumpDamping, a.reboundDamping * 0.5f);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[1].antiRollStiffness, 0);
    EXPECT_FLOAT_EQ(car.ownSetup.axles[0].antiRollStiffness, s.axles[0].antiRollStiffness);
}

// The applied handicap is the larger of the host's and the setup's, capped at 200 for mass and 50
// for restriction. The host's part shows up in the car's applied fields and not in ownSetup, so it
// would not be mistaken for the player's choice.
TEST_F(SetupApply, HandicapsRaiseTheAddedMassAndTheIntakeRestriction) {
    // The host's pair is found by the car's code. Entry 3 of the model table owns bytes 6 and 7:
    // mass first, then restriction.
    std::strcpy(car.code, CarModels[3].code);
    car.figures.ballastFront = {0, 1, 0};
    car.figures.ballastRear = {0, -1, 0};
    CarSetup s = Listed();
    s.addedMassPosition = 25;
    car.ApplySetup(s, 0, true);
    // Taken after an apply with no host handicap, as the unrestricted reference for the cases
    // below.
    const float fullTorque = car.engine.peakTorque;
    const float torqueFactor = car.engine.torqueFactor;

    struct Case {
        const char* name;
        uint8_t mass, restriction;      // the host's pair for the car
        uint8_t setupMass, setupRestriction;
        uint8_t added, restricted;      // applied
    };
    const Case cases[] = {
        {"none", 0, 0, 0, 0, 0, 0},
        {"the host's", 30, 10, 0, 0, 30, 10},
        {"the setup's when larger", 30, 10, 50, 20, 50, 20},
        {"beyond a setup's room", 250, 90, 0, 0, 200, 50},
    };
    for (const Case& c : cases) {
        gNet->handicaps[6] = c.mass;
        gNet->handicaps[7] = c.restriction;
        s.addedMass = c.setupMass;
        s.intakeRestriction = c.setupRestriction;
        for (int pass = 0; pass < 2; ++pass) {  // the same setup again keeps the restriction built in
            car.ApplySetup(s, 0, true);
            EXPECT_EQ(car.addedMass, c.added) << c.name;
            EXPECT_EQ(car.intakeRestriction, c.restricted) << c.name;
            // A restriction of 20 leaves 0.8 of full torque. On the second pass it must still be
            // 0.8; cutting the already reduced torque again would give 0.64.
            EXPECT_NEAR(car.engine.peakTorque, fullTorque * (1 - c.restricted * 0.01f), fullTorque * 1e-5f)
                << c.name << " pass " << pass;
            EXPECT_FLOAT_EQ(car.engine.torqueFactor, torqueFactor) << c.name;
            EXPECT_EQ(car.ownSetup.addedMass, c.setupMass) << c.name << ": the player's own choice is kept";
            EXPECT_FLOAT_EQ(car.massBase.mass, car.massWithoutBallast.mass + c.added) << c.name;
        }
    }
    // The ballast sits a quarter of the way from the front point to the rear point.
    EXPECT_FLOAT_EQ(car.ballastPosition.y, 0.5f);
    // Position 25 between y = 1 and y = -1 gives 1 - 0.25 x 2 = 0.5. The 200 kg of the last case
    // then pulls the centre of mass towards that point in proportion to its share of the total.
    EXPECT_NEAR(car.massBase.centre.y, 200 * 0.5f / (car.massWithoutBallast.mass + 200), 1e-6f);

    // The host's bytes still hold 250 and 90 here, so zero handicaps show that an unknown code
    // finds no pair. Full torque also has to return once the restriction is gone.
    std::strcpy(car.code, "ZZZ");  // not a model of the table
    s.addedMass = s.intakeRestriction = 0;
    car.ApplySetup(s, 0, true);
    EXPECT_EQ(car.addedMass, 0);
    EXPECT_EQ(car.intakeRestriction, 0);
    EXPECT_FLOAT_EQ(car.engine.peakTorque, fullTorque);
}

// With keep false, a line's radius is a hundredth of the square root of its mass per metre, so 4
// gives 0.02 and 9 gives 0.03. A point takes the largest radius among its lines: point 1 joins
// both and ends at 0.03.
TEST_F(SetupApply, MassLinesArePreparedOnlyWithoutKeep) {
    car.modelPoints.assign(3, ModelPointRecord{});
    car.modelPoints[2].value = 0.5f;  // an old radius goes
    car.modelPoints[2].bytes[0] = 1;
    auto line = [](int16_t a, int16_t b, float perMetre, uint8_t flags) {
        CarMassLine l;
        l.first = a;
        l.second = b;
        l.massPerMetre = perMetre;
        l.flags = flags;
        return l;
    };
    // Covers the kinds of line ends: two valid points, a negative index at either end, and index
    // 7, which is past the three points. The lines with a negative end lose their mass, and the
    // one ending at 7 must not disturb the points.
    car.massLines = {line(0, 1, 4, 1), line(1, 2, 9, 0), line(-6, 0, 5, 0), line(1, -2, 1, 0), line(1, 7, 1, 1)};
    car.definitionFlags = DefinitionHubLinesInner;

    car.ApplySetup(Listed(), 0, true);
    EXPECT_FLOAT_EQ(car.modelPoints[2].value, 0.5f) << "keep leaves the lines alone";
    EXPECT_FLOAT_EQ(car.massLines[2].massPerMetre, 5);

    // Set again so the second apply starts from the same flag word, whatever the first one did to
    // it.
    car.definitionFlags = DefinitionHubLinesInner;
    car.ApplySetup(Listed(), 0, false);
    EXPECT_FLOAT_EQ(car.massLines[0].radius, 0.02f);
    EXPECT_FLOAT_EQ(car.massLines[1].radius, 0.03f);
    EXPECT_FLOAT_EQ(car.massLines[2].massPerMetre, 0);
    EXPECT_FLOAT_EQ(car.massLines[3].massPerMetre, 0);
    EXPECT_FLOAT_EQ(car.modelPoints[0].value, 0.02f);
    EXPECT_FLOAT_EQ(car.modelPoints[1].value, 0.03f);
    EXPECT_FLOAT_EQ(car.modelPoints[2].value, 0.03f);
    EXPECT_EQ(car.modelPoints[0].bytes[0] & 1, 1);
    EXPECT_EQ(car.modelPoints[1].bytes[0] & 1, 1);
    // Point 2 began with this bit set, and its one line has no flag, so the old bit has to be
    // cleared as well as the old radius.
    EXPECT_EQ(car.modelPoints[2].bytes[0] & 1, 0);
    EXPECT_EQ(car.definitionFlags, uint32_t{DefinitionHubLinesInner | DefinitionHubLinesOuter | DefinitionDrawnLines});

    // One unflagged line between two real points gives no cause for the hub or drawn flags, so
    // those left by the previous apply must go.
    car.massLines = {line(0, 1, 4, 0)};
    car.ApplySetup(Listed(), 0, false);
    EXPECT_EQ(car.definitionFlags, 0u) << "the derived flags are recomputed";
}

// The extra drag of 0.05 is part of the chosen body option. A second apply must not bring it to
// 0.10, and leaving the open roof must bring the original figure back.
TEST_F(SetupApply, AnOpenRoofAddsItsDragOnce) {
    car.bodyOptionCount = 2;
    std::strcpy(car.bodyOptions[1].name, "Open Roof");
    car.definitionFlags = DefinitionOpenRoofDrag;
    const float drag = car.aero[3].fixedDrag;
    CarSetup s = Listed();
    s.bodyOption = 1;
    for (int pass = 0; pass < 2; ++pass) {
        car.ApplySetup(s, 0, true);
        EXPECT_EQ(car.openRoof, 1);
        EXPECT_NEAR(car.aero[3].fixedDrag, drag + 0.05f, 1e-6f) << pass;
    }
    // The car has two options, so 5 is out of range and counts as option 0, which has no open
    // roof.
    s.bodyOption = 5;  // an option the car lacks is the first
    car.ApplySetup(s, 0, true);
    EXPECT_EQ(car.openRoof, 0);
    EXPECT_NEAR(car.aero[3].fixedDrag, drag, 1e-6f);
}

// Checks how the option bits and the control mode combine. Bit 8 turns on the third gear assist in
// modes 1 to 4, while the mode decides which of the first two join it. Bit 0x200 gives the
// automatic clutch alone in mode 4, and 0x40 gives brake help. Modes 0 and 5 get the first two
// assists and the clutch without a gear option.
TEST_F(SetupApply, ControlFlagsFromOptionsAndControlMode) {
    struct Case {
        int mode;
        uint16_t options;
        bool a1, a2, a3, a4, a5;
    };
    const Case cases[] = {
        {1, 0, false, false, false, false, false},
        {1, 8, true, true, true, true, false},
        {2, 8 | 0x40, true, false, true, true, true},
        {3, 8, true, false, true, true, false},
        {4, 8, false, false, true, true, false},
        {4, 0x200, false, false, false, true, false},
        {5, 0, true, true, false, true, false},
        {0, 0x40, true, true, false, true, true},
    };
    car.figures.steeringConstant = 250;  // steering scale 2
    car.figures.steerRates[0] = car.figures.steerRates[1] = 0.2f;
    for (const Case& c : cases) {
        car.controlMode = c.mode;
        car.SetControlFlags(c.options);
        bool got[5] = {car.gearAssists[0] != 0, car.gearAssists[1] != 0, car.gearAssists[2] != 0,
                       car.autoClutch != 0, car.brakeHelp != 0};
        bool want[5] = {c.a1, c.a2, c.a3, c.a4, c.a5};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(got[i], want[i]) << "mode " << c.mode << " assist " << i + 1;
    }
    EXPECT_FLOAT_EQ(car.steerScale, 2);
    // The rate of 0.2 is divided by the scale of 2. It is still 0.1 after the loop's repeated
    // calls because the division starts from the unchanged value in figures.
    EXPECT_FLOAT_EQ(car.steerRates[0], 0.1f);
}

// Builds the expected word from two fixed bits plus those that depend on the car, the setup and
// the driver options. The plain car gives 4 + 512 + 2 + 128 + 256 = 902.
TEST_F(SetupApply, FeatureFlags) {
    struct Case {
        const char* name;
        int carType;
        uint32_t flags, flags2;
        uint8_t setupFlags, kind;
        uint16_t word;
        uint32_t expected;
    };
    constexpr uint32_t Always = (1u << 2) | (1u << 9);
    // The setup's flag 2 removes bit 4 but leaves bit 0, so the shift light is still offered while
    // switched off. Driver options of kind 1 replace bits 7 and 8 with 5 and 6; the same word
    // under kind 4 is ignored and the defaults stay.
    const Case cases[] = {
        {"plain", 2, 0, 0, 0, 0, 0, Always | 2 | (1u << 7) | (1u << 8)},
        {"shift light offered", 2, DefinitionShiftLight, 0, 0, 0, 0, Always | 1 | 2 | 16 | (1u << 7) | (1u << 8)},
        {"switched off by the setup", 2, DefinitionShiftLight, 0, 2, 0, 0, Always | 1 | 2 | (1u << 7) | (1u << 8)},
        {"no standard body", 4, DefinitionZoneLimit, 1, 0, 0, 0, Always | 8 | (1u << 8) | (1u << 10)},
        {"driver options", 2, 0, 0, 0, 1, 2 | 0x200, Always | 2 | (1u << 5) | (1u << 6)},
        {"options of another kind", 2, 0, 0, 0, 4, 2 | 0x200, Always | 2 | (1u << 7) | (1u << 8)},
    };
    for (const Case& c : cases) {
        car.carType = c.carType;
        car.definitionFlags = c.flags;
        car.definitionFlags2 = c.flags2;
        car.driverOptionKind = c.kind;
        car.driverOptionWord = c.word;
        CarSetup s = Listed();
        s.flags = c.setupFlags;
        car.ApplySetup(s, 0, true);
        EXPECT_EQ(car.featureFlags, c.expected) << c.name;
    }
}

}  // namespace
