// Force feedback on a recording backend: device choice, the forces sent and the keep-alive.
#include <algorithm>

#include "input_fixture.h"

namespace {

// The fake must be installed before a test adds controllers. Tests then choose devices through the
// settings and the gear-shift profile, and call Start.
class ForceFeedbackTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        UseFake();
    }
    // A force-feedback controller whose first `actuators` axes drive forces.
    FakeController& AddFF(const char* name, int actuators) {
        FakeController& c = fake.Add(name, 2, 3, false, 0);
        c.forceFeedback = true;
        for (size_t i = 0; i < c.objects.size(); ++i) c.objects[i].ffActuator = static_cast<int>(i) < actuators;
        return c;
    }
    // Devices have to be open before their effects can be made. A failing ASSERT here leaves only
    // this helper, so the test body goes on; tests that need an effect check for it themselves.
    void Start() {
        ASSERT_EQ(InitDirectInput(), 0);
        ASSERT_EQ(InitDirectInputFF(), 0);
    }
    // Needs at least one force sent since the list was last cleared, because back() on an empty
    // vector is undefined.
    platform::ConstantForce Last() const { return fake.forces.back().force; }
};

struct ForceCase {
    int actuators;
    float force;
    int x, y, magnitude;
};

TEST_F(ForceFeedbackTest, SteerForceScalingAndAxes) {
    // Forces are clamped to -1..1, scaled by 10000 and rounded: 0.33336 gives 3333.6 and so 3334,
    // while 0.00004 gives 0.4 and so 0. With two axes the sign goes into x and the magnitude is
    // positive; with one axis x and y stay 0 and the magnitude carries the sign.
    const ForceCase cases[] = {
        {2, 1.2f, 10000, 0, 10000}, {1, -0.5f, 0, 0, -5000}, {2, -0.25f, -2500, 0, 2500},
        {1, -3.0f, 0, 0, -10000},   {3, 0.00004f, 0, 0, 0},  {2, 0.33336f, 3334, 0, 3334},
    };
    for (const ForceCase& c : cases) {
        SCOPED_TRACE(c.force);
        // Empties the fake's lists together, so each row starts with a single controller numbered
        // 0 and no slots or effects from the row before.
        fake.forces.clear();
        fake.controllers.clear();
        fake.slotController.clear();
        fake.effectSlot.clear();
        AddFF("Wheel", c.actuators);
        gControls.settings.forceFeedback = 1;
        Start();
        // At most two axes are used, even when the controller has three actuators.
        ASSERT_EQ(gInputDevices.ff.steerAxes, std::min(c.actuators, 2));
        EXPECT_EQ(SetSteerForce(c.force), 0);
        ASSERT_FALSE(fake.forces.empty());
        EXPECT_EQ(Last().x, c.x);
        EXPECT_EQ(Last().y, c.y);
        EXPECT_EQ(Last().magnitude, c.magnitude);
        FreeDirectInput();
    }
}

TEST_F(ForceFeedbackTest, ShiftForceOnTwoAndOneAxes) {
    AddFF("Shifter", 2);
    // Gear-shift setting 3 makes the set-up look for a shift device.
    gProfile.gearShift[0] = 3;
    Start();
    ASSERT_GE(gInputDevices.ff.shiftEffect, 0);
    SetShiftForce(0.3f, 0.4f);
    EXPECT_EQ(Last().x, 3000);
    EXPECT_EQ(Last().y, 4000);
    // The magnitude is the length of the vector: 3000 and 4000 give 5000.
    EXPECT_EQ(Last().magnitude, 5000);
    SetShiftForce(-2.0f, 2.0f);  // each clamped first: the magnitude reaches 14142
    EXPECT_EQ(Last().x, -10000);
    EXPECT_EQ(Last().y, 10000);
    EXPECT_EQ(Last().magnitude, 14142);
    // Switches the sending code to its one-axis form without a second set-up. The first component
    // then becomes the signed magnitude and the second is dropped.
    gInputDevices.ff.shiftAxes = 1;
    SetShiftForce(-0.3f, 0.4f);
    EXPECT_EQ(Last().x, 0);
    EXPECT_EQ(Last().y, 0);
    EXPECT_EQ(Last().magnitude, -3000);
}

TEST_F(ForceFeedbackTest, NothingIsSentWithoutDevices) {
    fake.Add("Pad", 4, 2, false, 0);
    gControls.settings.forceFeedback = 1;
    // The pad opens normally but has no force feedback, so no effects are made. Sending still
    // returns 0, which callers see as success.
    Start();
    EXPECT_EQ(SetSteerForce(0.5f), 0);
    EXPECT_EQ(SetShiftForce(0.5f, 0.5f), 0);
    TickForceFeedback(2000);
    EXPECT_TRUE(fake.forces.empty());
    // Without effects the keep-alive timer does not count either, although 2000 ms have been
    // passed in.
    EXPECT_EQ(gInputDevices.ff.keepAliveMs, 0);
}

TEST_F(ForceFeedbackTest, MissingSteerNumberFallsBackToTheFirstWheel) {
    AddFF("Wheel", 1);
    gControls.settings.forceFeedback = 1;
    // Just one wheel is attached, as number 0, so 3 matches nothing. The set-up corrects the
    // stored choice to 0 and tries again, without showing a message.
    gControls.settings.ffSteerDevice = 3;
    Start();
    EXPECT_EQ(gControls.settings.ffSteerDevice, 0);
    EXPECT_EQ(gControls.settings.ffShiftDevice, 0);
    ASSERT_GE(gInputDevices.ff.steerEffect, 0);
    EXPECT_STREQ(fake.ControllerOfEffect(gInputDevices.ff.steerEffect).device.name, "Wheel");
    EXPECT_TRUE(messages.lines.empty());
}

TEST_F(ForceFeedbackTest, FallbackKeepsTheOtherDevicesChoice) {
    AddFF("Wheel", 1);
    AddFF("Shifter", 2);
    gControls.settings.forceFeedback = 1;
    // There are two controllers, so 5 is missing while 1 is the shifter. The retry may change the
    // steer number but must leave the shift number alone.
    gControls.settings.ffSteerDevice = 5;
    gControls.settings.ffShiftDevice = 1;
    gProfile.gearShift[0] = 3;
    Start();
    EXPECT_EQ(gControls.settings.ffSteerDevice, 0);
    EXPECT_EQ(gControls.settings.ffShiftDevice, 1);
    EXPECT_STREQ(fake.ControllerOfEffect(gInputDevices.ff.steerEffect).device.name, "Wheel");
    EXPECT_STREQ(fake.ControllerOfEffect(gInputDevices.ff.shiftEffect).device.name, "Shifter");
    // The first pass's shifter was released before the retry made it again.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ReleaseDevice Shifter"), 1);
    // One effect from each of the two passes; with the single release above, no shifter is left
    // over from the first pass.
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "CreateEffect Shifter 2"), 2);
}

TEST_F(ForceFeedbackTest, SameNumberForBothMakesOnlyTheSteerDevice) {
    AddFF("Wheel", 2);
    gControls.settings.forceFeedback = 1;
    gProfile.gearShift[0] = 3;
    // Both device numbers are still at their default 0, so steering and shifting ask for the same
    // controller. Steering wins, and the shift slot and effect stay at -1.
    Start();
    EXPECT_GE(gInputDevices.ff.steerEffect, 0);
    EXPECT_EQ(gInputDevices.ff.shiftSlot, -1);
    EXPECT_EQ(gInputDevices.ff.shiftEffect, -1);
}

TEST_F(ForceFeedbackTest, EffectsStartOnceAtSetUp) {
    AddFF("Wheel", 2);
    gControls.settings.forceFeedback = 1;
    Start();
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "StartEffect 0"), 1);
    // Sending a force updates the running effect and must not start it again.
    SetSteerForce(0.1f);
    SetSteerForce(0.2f);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "StartEffect 0"), 1);
}

TEST_F(ForceFeedbackTest, ForceOffSetsUpNothing) {
    AddFF("Wheel", 2);
    gControls.settings.forceFeedback = 2;  // on, but only 1 chooses a steer device
    Start();
    EXPECT_EQ(gInputDevices.ff.steerSlot, -1);
    // The controller was still enumerated and counted, though no device was set up for it.
    EXPECT_EQ(gInputDevices.ff.enumCounter, 1);
}

TEST_F(ForceFeedbackTest, KeepAliveSendsZeroForcesOnTheFirstTickThenEverySecond) {
    AddFF("Wheel", 2);
    AddFF("Shifter", 2);
    gControls.settings.forceFeedback = 1;
    gControls.settings.ffShiftDevice = 1;
    gProfile.gearShift[0] = 3;
    Start();
    // A nonzero force, so the zeros seen later must come from the keep-alive itself.
    SetSteerForce(0.7f);
    const int steer = gInputDevices.ff.steerEffect;
    const int shift = gInputDevices.ff.shiftEffect;
    fake.forces.clear();
    std::vector<int> zeroTicks;
    for (int tick = 1; tick <= 200; ++tick) {
        const size_t before = fake.forces.size();
        TickForceFeedback(16);
        // A tick that sends nothing is skipped; any other must send exactly two forces, one for
        // each effect.
        if (fake.forces.size() == before) continue;
        zeroTicks.push_back(tick);
        ASSERT_EQ(fake.forces.size(), before + 2);
        EXPECT_EQ(fake.forces[before].effect, shift);  // shift first, then steer
        EXPECT_EQ(fake.forces[before + 1].effect, steer);
        EXPECT_EQ(fake.forces[before].force.magnitude, 0);
        EXPECT_EQ(fake.forces[before + 1].force.magnitude, 0);
    }
    // 1000 ms at 16 ms a frame is 62.5 frames: the count restarts at 0 after each send.
    EXPECT_EQ(zeroTicks, (std::vector<int>{1, 64, 127, 190}));
}

}  // namespace
