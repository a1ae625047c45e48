// The controller table on a scripted backend: set-up, messages, per-frame reading and the button state.
#include <algorithm>
#include <cstring>

#include "input_fixture.h"

namespace {

using platform::PovCentred;

// Feeds made-up controllers through the fake backend and checks what reaches the shared device,
// axis and button tables. A test adds its controllers first, then calls InitDirectInput, which
// lays out their records and button ranges, and then polls. Changing a fake controller's state
// between two polls stands for a movement by the player. The fixture installs the fake after the
// common records have been cleared.
class InputDevicesTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        UseFake();
    }
};

// With no controller the poll still returns true, so PollControls goes on to evaluate the mouse
// axis assigned to steering.
TEST_F(InputDevicesTest, NoControllerPollsTrueAndMouseAxesStillWork) {
    EXPECT_EQ(InitDirectInput(), 0);
    EXPECT_EQ(gInputDevices.inputState, InputStateCreated);
    EXPECT_TRUE(PollInputDevices());
    gMainWindow.screenX = -0.5f;
    gControls.axes[AxSteer].axis = MouseXAxis;
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.steer, -0.5f);
}

// A reading with all axes at zero does not count as input yet: the poll returns false, the state
// stays at created and the old steering value of 0.25 is kept.
TEST_F(InputDevicesTest, ZeroAxesKeepTheValuesUntilTheFirstMovement) {
    fake.Add("Pad", 4, 2, false, 0);
    ASSERT_EQ(InitDirectInput(), 0);
    SetDefaultControls();
    gControls.values.steer = 0.25f;  // left from before
    EXPECT_FALSE(PollInputDevices());
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.steer, 0.25f);
    EXPECT_EQ(gInputDevices.inputState, InputStateCreated);

    fake.controllers[0].state.axes[0] = 400;  // learning: range 0..400
    EXPECT_TRUE(PollInputDevices());
    EXPECT_EQ(gInputDevices.inputState, InputStateLive);
    // The learned range is now 0 to 400, so a reading of 0 is its lower end and steering becomes
    // -1. Before the device went live the same reading was ignored.
    fake.controllers[0].state.axes[0] = 0;  // zeros count once live
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.steer, -1.0f);
}

// Three plain axes and one slider make 3 + 2 = 5 records, the slider taking kinds 6 and 7. Each
// hat takes four button bytes after the 32 buttons, so the second hat starts at 36 and its left
// direction, the fourth, is 39.
TEST_F(InputDevicesTest, SliderGivesTwoRecordsAndHatsTakeButtonBytes) {
    FakeController& c = fake.Add("Stick", 3, 3, true, 2);
    c.state.axes[0] = 10;
    c.state.axes[6] = 600;
    c.state.axes[7] = -700;
    c.state.buttons[5] = 0x80;
    c.state.povs[0] = 4500;   // diagonal: none of the four
    c.state.povs[1] = 27000;  // left
    ASSERT_EQ(InitDirectInput(), 0);
    ASSERT_EQ(gAxes.count, 5);
    EXPECT_EQ(gAxes.records[3].kind, 6);
    EXPECT_EQ(gAxes.records[4].kind, 7);
    const InputDevice& d = gInputDevices.devices[0];
    EXPECT_EQ(d.povCount, 2);
    EXPECT_EQ(gInputDevices.nextButton, 32 + 8);
    ASSERT_TRUE(PollInputDevices());
    EXPECT_EQ(gAxes.records[3].value, 600);
    EXPECT_EQ(gAxes.records[4].value, -700);
    EXPECT_TRUE(IsButtonDown(5));
    for (int k = 0; k < 4; ++k) EXPECT_FALSE(IsButtonDown(32 + k)) << "diagonal direction " << k;
    EXPECT_FALSE(IsButtonDown(36));
    EXPECT_FALSE(IsButtonDown(37));
    EXPECT_FALSE(IsButtonDown(38));
    EXPECT_TRUE(IsButtonDown(39));
}

TEST_F(InputDevicesTest, SecondControllerFollowsTheFirstInRecordsAndButtons) {
    fake.Add("A", 4, 2, false, 1);
    // The reference is taken after the last Add. A later Add could move the vector's elements and
    // leave it dangling.
    FakeController& b = fake.Add("B", 2, 3, false, 0);
    b.state.axes[2] = -300;
    b.state.buttons[0] = 0x80;
    ASSERT_EQ(InitDirectInput(), 0);
    // Controller A has two axes and one hat, so B starts at record 2 and at button 32 + 4 = 36.
    // Its axis 2 therefore lands in record 2 + 2 = 4.
    EXPECT_EQ(gInputDevices.devices[1].firstAxisRecord, 2);
    EXPECT_EQ(gInputDevices.devices[1].firstButton, 36);
    ASSERT_TRUE(PollInputDevices());
    EXPECT_EQ(gAxes.records[4].value, -300);
    EXPECT_TRUE(IsButtonDown(36));
    EXPECT_FALSE(IsButtonDown(0));
}

TEST_F(InputDevicesTest, RefusedCooperativeLevelIsReportedAndNeverPolled) {
    FakeController& c = fake.Add("Wheel X", 2, 3, false, 0);
    c.cooperativeResult = platform::JoyGeneric;
    // A non-zero axis would normally make the poll succeed. Here it has to stay unread, which the
    // false result and the zero record confirm.
    c.state.axes[0] = 500;
    EXPECT_EQ(InitDirectInput(), 1);
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_EQ(messages.lines[0], "Controller 0 (Wheel X) : SetCooperativeLevel - DIERR_GENERIC");
    EXPECT_FALSE(PollInputDevices());
    EXPECT_EQ(gAxes.records[0].value, 0);
}

// Each controller takes 32 + 4 * 4 = 48 button bytes, so eight fill 384 and the ninth finds no
// place. Controller 7 starts at button 336, its last hat at 380, and the down direction of that
// hat is 382, which is ButtonStateSize - 2. An index equal to the size must read as not pressed.
TEST_F(InputDevicesTest, NinthControllerIsIgnored) {
    for (int i = 0; i < 9; ++i) fake.Add("Pad", 4, 8, true, 4);
    ASSERT_EQ(InitDirectInput(), 0);
    EXPECT_EQ(gInputDevices.deviceCount, MaxInputDevices);
    EXPECT_EQ(gAxes.count, MaxAxisRecords);
    EXPECT_EQ(gInputDevices.nextButton, ButtonStateSize);
    EXPECT_FALSE(PollInputDevices());  // all centred
    fake.controllers[7].state.axes[7] = 123;
    fake.controllers[7].state.buttons[31] = 0x80;
    fake.controllers[7].state.povs[3] = 18000;
    EXPECT_TRUE(PollInputDevices());
    EXPECT_EQ(gAxes.records[63].value, 123);
    EXPECT_TRUE(IsButtonDown(7 * 48 + 31));
    EXPECT_TRUE(IsButtonDown(ButtonStateSize - 2));  // last hat, down
    EXPECT_FALSE(IsButtonDown(ButtonStateSize));
}

TEST_F(InputDevicesTest, FreeReleasesEveryDeviceAndClearsTheTables) {
    fake.Add("A", 4, 2, false, 0);
    fake.Add("B", 4, 2, false, 0);
    ASSERT_EQ(InitDirectInput(), 0);
    // Set by hand as if learned, to show that freeing resets the record count but leaves the
    // ranges in place.
    gAxes.records[1].maximum = 900;
    FreeDirectInput();
    EXPECT_EQ(gInputDevices.inputState, InputStateNone);
    EXPECT_EQ(gInputDevices.deviceCount, 0);
    EXPECT_EQ(gAxes.count, 0);
    EXPECT_EQ(gAxes.records[1].maximum, 900);  // learned ranges survive a re-initialisation
    EXPECT_EQ(fake.released, 1);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ReleaseDevice A"), 1);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "ReleaseDevice B"), 1);
}

TEST_F(InputDevicesTest, ResultNames) {
    // Codes are held unsigned so that the values with the top bit set can be written in hex, and
    // are cast to the signed type at the call.
    struct Row {
        uint32_t code;
        const char* name;
    };
    const Row rows[] = {
        {0x00000000, "DI_OK"},
        {0x00000013, "DI_WRITEPROTECT"},
        {0x80040209, "DIERR_UNPLUGGED"},
        {0x800704DF, "DIERR_ALREADYINITIALIZED"},
        {0x80070005, "DIERR_HANDLEEXISTS"},
        {0x12345678, "Unknown Error"},
    };
    for (const Row& r : rows) EXPECT_STREQ(GetDirectInputErrorName(static_cast<int32_t>(r.code)), r.name);
    ShowDirectInputError("EnumDevices", static_cast<int32_t>(0x8007001E));
    EXPECT_EQ(messages.lines.back(), "DI : EnumDevices - DIERR_INPUTLOST");
}

}  // namespace
