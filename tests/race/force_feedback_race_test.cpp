// A headless race driven with a force-feedback wheel (a recording joystick backend): the steering force the game
// frame works out reaches the wheel's effect while the car drives through a bend, and once the frame stops
// feeding it (a pause) the wheel gets a zero force at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "core/config_file.h"
#include "core/main_window.h"
#include "input/calibration.h"
#include "input/controls.h"
#include "input/force_feedback.h"
#include "input/input_devices.h"
#include "input/input_fixture.h"
#include "input/input_install.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

constexpr int MaxFramesToGreen = 3000;

float Heading(const Car& car) { return std::atan2(car.orientation.m[1][1], car.orientation.m[0][1]); }

class WheelRace : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        SetConfigDefaults();
        ResetMainWindow();
        gInputDevices = InputDevices{};
        ResetAxisTable();
        ResetControls();
        SetDefaultControls();
        gConfig.controlType = 1;  // a wheel
        gConfig.turnCompensation = 0;
        gConfig.steerSmooth = 0;
        gConfig.speedSteerReductionWm = 0;
        gConfig.ffStrength = 100;  // "FF Strength ", per cent
        gConfig.ffStepNum = 256;
        // A wheel whose first two axes drive forces: axis 0 steers, axis 1 is the combined pedal.
        FakeController& wheel = fake.Add("Wheel", 4, 3, false, 0);
        wheel.forceFeedback = true;
        platform::InstallJoystickBackend(&fake);
        InstallInput();
        gControls.settings.forceFeedback = 1;
        gControls.settings.ffSteerDevice = 0;
        gControls.settings.pedalMode = PedalsCombined;
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_EQ(InitDirectInputFF(), 0);
        ASSERT_GE(gInputDevices.ff.steerEffect, 0) << "the wheel is the steer device";
        gAxes.calibrationMode = CalibrationLocked;
        for (int i = 0; i < gAxes.count; ++i) {
            gAxes.records[i].minimum = -1000;
            gAxes.records[i].maximum = 1000;
        }
        AssignAxis(AxSteer, 0);
        AssignAxis(AxCombined, 1);
    }
    void TearDown() override {
        FreeDirectInput();
        UninstallInput();
        platform::InstallJoystickBackend(nullptr);
        ResetControls();
        ResetMainWindow();
        ResetConfig();
    }
    void Wheel(int steer, int pedal) {
        fake.controllers[0].state.axes[0] = steer;
        fake.controllers[0].state.axes[1] = pedal;
    }
    // The largest magnitude sent to the steer effect from the force at index `from` on.
    int LargestForceSince(size_t from) const {
        int largest = 0;
        for (size_t i = from; i < fake.forces.size(); ++i)
            if (fake.forces[i].effect == gInputDevices.ff.steerEffect)
                largest = std::max(largest, std::abs(fake.forces[i].force.magnitude));
        return largest;
    }

    FakeJoysticks fake;
};

TEST_F(WheelRace, TheSteeringForceReachesTheWheelThroughABendAndStopsWhenPaused) {
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 1;
    setup.localHumanSlot = 0;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    GameSession& s = *gSession;
    ASSERT_NE(s.localCar, nullptr);
    Car& car = *s.localCar;
    Wheel(0, 0);
    for (int i = 0; i < MaxFramesToGreen && harness.world()->raceState != 4; ++i) harness.Frame();
    ASSERT_EQ(harness.world()->raceState, 4);
    car.drivetrain.gear = 2;

    // Straight ahead on the throttle: the car gathers speed.
    Wheel(0, -1000);
    for (int i = 0; i < 300; ++i) harness.Frame();
    ASSERT_GT(car.speed, 4.0f);

    // Into a bend to the left: the car turns and the rack's force comes back through the wheel.
    const size_t beforeBend = fake.forces.size();
    const float heading = Heading(car);
    Wheel(-400, -400);
    for (int i = 0; i < 150; ++i) harness.Frame();
    EXPECT_GT(std::remainder(Heading(car) - heading, 2.0f * 3.14159265f), 0.1f) << "the car went round the bend";
    ASSERT_GT(fake.forces.size(), beforeBend) << "forces were sent while driving through the bend";
    EXPECT_GT(LargestForceSince(beforeBend), 100) << "a force of at least 1 % of the wheel's range";
    EXPECT_EQ(fake.forces.back().effect, gInputDevices.ff.steerEffect);

    // A pause stops the feeding: the very next frame sends a zero force to the wheel.
    gGame.paused = 1;
    const size_t beforePause = fake.forces.size();
    harness.Frame();
    ASSERT_GT(fake.forces.size(), beforePause);
    EXPECT_EQ(fake.forces.back().effect, gInputDevices.ff.steerEffect);
    EXPECT_EQ(fake.forces.back().force.magnitude, 0);
    gGame.paused = 0;
}

}  // namespace
