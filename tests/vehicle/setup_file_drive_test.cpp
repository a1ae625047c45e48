// A roster car driven on the flat track with setups that went through a setup file (written, read back, applied
// as a personal setup): a changed final drive moves the speed at the rev limiter in top gear to where the gear
// ratios put it, and a softer anti-roll bar lets the car roll further in a steady bend.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/car_tables.h"
#include "physics/physics_services.h"
#include "support/car_fixtures.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"

namespace {

class SetupFileDrive : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(content_.Path(), 2, error)) << error;
    }
    void TearDown() override {
        ResetPhysicsServices();
        ResetCarServices();
    }

    // The car with its first built-in setup changed by `edit`, saved to a file and read back from it.
    bool LoadWithSetup(Car& car, void (*edit)(CarSetup&)) {
        if (!LoadRosterCar(content_.Path(), CarModels[0].code, car)) return false;
        CarSetup setup = car.setups.at(0).setup;
        edit(setup);
        const std::string path = files_.File("ORB_test.set");
        if (!setup.Save(path.c_str())) return false;
        CarSetup read{};
        if (!read.Load(path.c_str()) || read.Differs(setup)) return false;
        car.ApplySetup(read, -1, false);
        car.ComputeMassProperties();
        return true;
    }

    TempDir content_, files_;
};

// Full throttle in top gear from a rolling start until the speed no longer rises.
float TopSpeed(Car& car) {
    car.SetControlFlags(0x200);  // the automatic clutch: the car pulls away in any gear
    car.engine.Start();
    for (int i = 0; i < 300; ++i) StepCar(car);  // settle
    const int top = car.drivetrain.gearSlotCount - 1;
    car.drivetrain.gear = uint8_t(top);
    car.velocity = {0, 15, 0};
    for (int w = 0; w < car.wheelCount; ++w) car.wheels[w].spinSpeed = 15 / car.axles[car.wheels[w].axleIndex == 1 ? 1 : 0].tyreRadius;
    car.controls[ControlThrottle] = 65535;
    float best = 0;
    for (int i = 0; i < 6000; ++i) {
        car.drivetrain.gear = uint8_t(top);
        StepCar(car);
        if (i > 4000) best = std::max(best, car.speed);
    }
    return best;
}

// At the rev limiter in top gear the road speed is inversely proportional to the overall ratio: the final
// drive read from the file moves it exactly as far as the ratio of the two final drives, within 2 %, and the
// engine runs at the limiter both times.
TEST_F(SetupFileDrive, TheFinalDriveSetsTheSpeedAtTheRevLimiter) {
    const float drives[2] = {6.0f, 7.5f};
    float speeds[2] = {};
    for (int k = 0; k < 2; ++k) {
        Car car;
        static float wanted;
        wanted = drives[k];
        ASSERT_TRUE(LoadWithSetup(car, [](CarSetup& s) { s.finalDriveCode = RatioToGearCode(wanted); }));
        ASSERT_NEAR(car.drivetrain.finalDrive, drives[k], 0.001f) << "the file's final drive is the car's";
        speeds[k] = TopSpeed(car);
        EXPECT_NEAR(car.engine.speed, car.engine.revLimit, 0.01f * car.engine.revLimit) << "at the limiter";
        ASSERT_GT(speeds[k], 5.0f);
    }
    const float predicted = speeds[0] * drives[0] / drives[1];
    EXPECT_NEAR(speeds[1], predicted, 0.02f * predicted) << "6.0: " << speeds[0] << " m/s, 7.5: " << speeds[1];
}

// The absolute figure: at the rev limiter in top gear the driven wheels turn at the engine speed over the overall
// ratio (top gear times final drive), so the road speed is the limiter speed times the driven tyres' radius over
// that ratio. A final drive changed through the setup file lands there within 2 %.
TEST_F(SetupFileDrive, AtTheRevLimiterTheRoadSpeedIsWhatTheOverallRatioGives) {
    for (float drive : {5.0f, 7.5f}) {
        Car car;
        static float wanted;
        wanted = drive;
        ASSERT_TRUE(LoadWithSetup(car, [](CarSetup& s) { s.finalDriveCode = RatioToGearCode(wanted); }));
        const float speed = TopSpeed(car);
        const int top = car.drivetrain.gearSlotCount - 1;
        float radius = 0;
        int driven = 0;
        for (int w = 0; w < car.wheelCount; ++w)
            if (car.wheels[w].driven) {
                radius += car.axles[car.wheels[w].axleIndex == 1 ? 1 : 0].tyreRadius;
                ++driven;
            }
        ASSERT_GT(driven, 0);
        radius /= float(driven);
        const float overall = car.drivetrain.gearRatios[top] * car.drivetrain.finalDrive;
        const float predicted = car.engine.revLimit * radius / overall;
        EXPECT_NEAR(car.engine.speed, car.engine.revLimit, 0.01f * car.engine.revLimit) << "at the limiter";
        EXPECT_NEAR(speed, predicted, 0.02f * predicted)
            << "final drive " << drive << ": " << speed << " m/s, the ratio gives " << predicted << " m/s";
    }
}

// Constant lock at a steady speed: the body leans out of the bend, more with no anti-roll stiffness.
float RollInBend(Car& car) {
    for (int i = 0; i < 300; ++i) StepCar(car);
    car.velocity = {0, 14, 0};
    for (int w = 0; w < car.wheelCount; ++w) car.wheels[w].spinSpeed = 14 / car.axles[car.wheels[w].axleIndex == 1 ? 1 : 0].tyreRadius;
    car.controls[ControlSteer] = 0x8000 - 0x1000;
    float roll = 0;
    for (int i = 0; i < 250; ++i) {
        StepCar(car);
        if (i >= 200) roll += std::asin(car.orientation.m[2][0]) / 50;  // the right axis's height
    }
    return roll;
}

TEST_F(SetupFileDrive, ASofterAntiRollBarLetsTheCarRollMoreInASteadyBend) {
    Car stiff, soft;
    ASSERT_TRUE(LoadWithSetup(stiff, [](CarSetup& s) {
        for (SetupAxle& a : s.axles) a.antiRollStiffness = std::max(a.antiRollStiffness, 30000.0f);
    }));
    ASSERT_TRUE(LoadWithSetup(soft, [](CarSetup& s) {
        for (SetupAxle& a : s.axles) a.antiRollStiffness = 0;
    }));
    const float stiffRoll = RollInBend(stiff), softRoll = RollInBend(soft);
    // Turning left (a steering word below the centre), the body leans right: its right side goes down.
    EXPECT_LT(stiffRoll, 0.0f);
    EXPECT_LT(softRoll, stiffRoll * 1.1f) << "stiff " << stiffRoll << " rad, soft " << softRoll << " rad";
}

}  // namespace
