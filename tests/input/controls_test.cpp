// Control assignments, the controls file, the per-frame control values and the button controls.
#include <fstream>
#include <iterator>

#include "input_fixture.h"

namespace {

class ControlsTest : public InputTest {
protected:
    // The defaults are set last, on top of the base fixture's clean state and the fake backend, so
    // each test starts from the same assignments.
    void SetUp() override {
        InputTest::SetUp();
        UseFake();
        SetDefaultControls();
    }
};

TEST_F(ControlsTest, DefaultAssignment) {
    struct Row {
        int control;
        int key;
    };
    // A key of -1 means that the control has no key.
    const Row rows[] = {{CtlSteerLeft, 'J'}, {CtlSteerRight, 'K'}, {CtlSteerFast, -1}, {CtlAccelerate, 1},
                        {CtlBrake, 2}, {CtlShiftUp, 'S'}, {CtlHandbrake, 'Q'}, {CtlResetCar, 32},
                        {CtlIgnition, 'I'}, {CtlZoomIn, '5'}, {CtlZoomOut, '6'}, {CtlReverse, -1},
                        {CtlSeventh, -1}, {CtlCtrlF1, -1}, {52, -1}};
    for (const Row& r : rows) EXPECT_EQ(gControls.buttons[r.control].key, r.key) << r.control;
    for (const ButtonAssignment& b : gControls.buttons) EXPECT_EQ(b.button, -1);
    // Pairs of axis number and invert flag, in control order. Axis 1 appears twice because the
    // combined pedal and the separate throttle share it; the pedal mode decides which one is used.
    const int axes[AxisControlCount][2] = {{0, 0}, {1, 0}, {1, 1}, {2, 1}, {-1, 0}, {-1, 0},
                                           {-1, 0}, {4, 1}, {-1, 1}, {-1, 0}, {-1, 0}};
    for (int e = 0; e < AxisControlCount; ++e) {
        EXPECT_EQ(gControls.axes[e].axis, axes[e][0]) << e;
        // Compared as truth values, so a nonzero invert of another size passes too.
        EXPECT_EQ(gControls.axes[e].invert != 0, axes[e][1] != 0) << e;
    }
}

// names and cooperative run in parallel: entry i of both describes controller i, so they need the
// same length.
struct NameCase {
    std::vector<std::string> names;
    std::vector<int32_t> cooperative;  // a refused controller is not ready
    const char* file;
};

TEST_F(ControlsTest, FileNameOfTheAttachedControllers) {
    // Exactly one ready controller lends its name to the file; none or several give DEFAULT.
    // Refused pedals do not count, which leaves Wheel_A. Spaces, slashes, backslashes and colons
    // turn into underscores while brackets vanish, and a name of dots falls back to DEFAULT, so
    // the result cannot point outside the folder.
    const NameCase cases[] = {
        {{}, {}, "DEFAULT"},
        {{"Wheel (USB) [X]"}, {0}, "Wheel_USB_X"},
        {{"Wheel A", "Pedals B"}, {0, 0}, "DEFAULT"},
        {{"Wheel A", "Pedals B"}, {0, platform::JoyGeneric}, "Wheel_A"},
        {{"a/b\\c:d"}, {0}, "a_b_c_d"},
        {{".."}, {0}, "DEFAULT"},
    };
    for (const NameCase& c : cases) {
        FakeJoysticks backend;
        platform::InstallJoystickBackend(&backend);
        for (size_t i = 0; i < c.names.size(); ++i)
            backend.Add(c.names[i].c_str(), 4, 2, false, 0).cooperativeResult = c.cooperative[i];
        InitDirectInput();
        char name[64];
        ControlsFileName(name, sizeof name);
        EXPECT_STREQ(name, c.file);
        // The backend is a local of this loop pass, so its devices are released and the fixture's
        // fake is put back before it is destroyed.
        FreeDirectInput();
        platform::InstallJoystickBackend(&fake);
    }
}

// Two bytes, low byte first, whatever the byte order of the machine: 200 gives C8 00 and -2 gives
// FE FF.
std::string Short(int v) { return std::string{static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)}; }
// The low half comes first, so 53 becomes 35 00 00 00.
std::string Int(int v) { return Short(v & 0xFFFF) + Short((v >> 16) & 0xFFFF); }

// A controls file written byte by byte: version, then the settings, n button entries and m axis entries.
std::string ControlsFile(int version, int buttons, int axes) {
    // Six letters, a zero byte and the version byte make an 8-byte header. The zero is appended as
    // a char because a C string literal would end there.
    std::string f = std::string("QZTCON") + '\0' + static_cast<char>(version);
    // Version 0 has no wheel turn at all, so everything after it sits 4 bytes earlier. The bytes
    // are 0x43B40000 with the low byte first.
    if (version >= 1) f += std::string("\x00\x00\xB4\x43", 4);  // 360.0f
    f += Int(1) + Int(0) + Int(1);                                // pedal mode, clutch, handbrake
    // One byte per factor followed by two zero bytes. 5 is read as 1.5 and 10 as 2.0, that is 1
    // plus a tenth for each step.
    f += std::string("\x05\x0A\x00\x00", 4);                      // mouse factors 1.5, 2.0
    // In order: dead-zone removal, steer device, shift device and force feedback. The two device
    // numbers differ from each other, so swapped fields would be noticed.
    f += Int(1) + Int(2) + Int(3) + Int(1);
    f += Int(buttons);
    // Entry i holds button i and key 200 + i, so a value read back tells which entry it came from.
    for (int i = 0; i < buttons; ++i) f += Short(i) + Short(200 + i);
    f += Int(axes);
    // Entry i holds axis 10 + i, and the odd entries are inverted.
    for (int i = 0; i < axes; ++i) f += Short(10 + i) + Short(i & 1);
    return f;
}

class ControlsFileTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        ASSERT_TRUE(data.Ok());
    }
    TempDataFolder data;
};

TEST_F(ControlsFileTest, VersionTwoFileReadsEveryField) {
    data.dir.Write("data/misc/DEFAULT.con", ControlsFile(2, 53, 11));
    LoadControls();
    EXPECT_STREQ(gControls.path, "data/misc/DEFAULT.con");
    const ControlSettings& s = gControls.settings;
    EXPECT_FLOAT_EQ(s.wheelTurn, 360.0f);
    EXPECT_EQ(s.pedalMode, 1);
    EXPECT_EQ(s.clutchByButton, 0);
    EXPECT_FLOAT_EQ(s.mouseXFactor, 1.5f);
    EXPECT_FLOAT_EQ(s.mouseYFactor, 2.0f);
    EXPECT_EQ(s.removeDeadZones, 1);
    EXPECT_EQ(s.ffSteerDevice, 2);
    EXPECT_EQ(s.ffShiftDevice, 3);
    EXPECT_EQ(s.forceFeedback, 1);
    EXPECT_EQ(gControls.buttons[18].button, 18);
    // Entry 52 is the last of 53, with key 200 + 52. Reading it and the last axis correctly shows
    // that both counts and the entry size were handled.
    EXPECT_EQ(gControls.buttons[52].key, 252);
    EXPECT_EQ(gControls.axes[10].axis, 20);
    EXPECT_EQ(gControls.axes[9].invert, 1);
}

TEST_F(ControlsFileTest, OldFilesHaveNoIgnitionEntry) {
    // Before version 2 the list has 52 entries, without the one for control 18, the ignition.
    // Entries 0 to 17 keep their place and each later one moves up by one: entry 18 goes to
    // control 19 and entry 51 to control 52.
    data.dir.Write("data/misc/DEFAULT.con", ControlsFile(1, 52, 11));
    LoadControls();
    for (int e = 0; e < 18; ++e) EXPECT_EQ(gControls.buttons[e].button, e);
    EXPECT_EQ(gControls.buttons[CtlIgnition].key, 'I');  // kept
    EXPECT_EQ(gControls.buttons[CtlIgnition].button, -1);
    EXPECT_EQ(gControls.buttons[19].button, 18);
    EXPECT_EQ(gControls.buttons[52].button, 51);
    EXPECT_EQ(gControls.buttons[52].key, 251);
}

TEST_F(ControlsFileTest, VersionZeroHasNoWheelTurn) {
    // A value found in no test file, so it shows that the loader leaves the wheel turn alone.
    gControls.settings.wheelTurn = 123.0f;
    data.dir.Write("data/misc/DEFAULT.con", ControlsFile(0, 53, 11));
    LoadControls();
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 123.0f);
    // The pedal mode directly follows the place of the wheel turn, so a reader that skipped 4
    // bytes too many would miss it.
    EXPECT_EQ(gControls.settings.pedalMode, 1);
    // Version 0 also lacks the ignition entry, so entry 18 belongs to control 19.
    EXPECT_EQ(gControls.buttons[19].button, 18);
}

TEST_F(ControlsFileTest, ShortCountsLeaveTheRestUnassigned) {
    data.dir.Write("data/misc/DEFAULT.con", ControlsFile(2, 30, 4));
    LoadControls();
    EXPECT_EQ(gControls.buttons[29].button, 29);
    // Controls beyond the stored count lose their defaults: the file was accepted, so what it
    // leaves out counts as unassigned. A missing file, by contrast, keeps the defaults.
    for (int e = 30; e < ButtonControlCount; ++e) {
        EXPECT_EQ(gControls.buttons[e].button, -1) << e;
        EXPECT_EQ(gControls.buttons[e].key, -1) << e;
    }
    EXPECT_EQ(gControls.axes[3].axis, 13);
    for (int e = 4; e < AxisControlCount; ++e) {
        EXPECT_EQ(gControls.axes[e].axis, -1) << e;
        EXPECT_EQ(gControls.axes[e].invert, 0) << e;
    }
}

TEST_F(ControlsFileTest, NewerOrForeignFileCountsAsMissing) {
    std::string newer = ControlsFile(2, 53, 11);
    // Byte 7 is the version, and 3 is above the highest one accepted. The rest of the file is well
    // formed, so the version alone causes the refusal.
    newer[7] = 3;
    data.dir.Write("data/misc/DEFAULT.con", newer);
    LoadControls();
    // Had the file been read, this entry would hold button 0 and key 200 instead of its defaults.
    EXPECT_EQ(gControls.buttons[0].button, -1);
    EXPECT_EQ(gControls.buttons[0].key, 'J');
}

TEST_F(ControlsFileTest, SingleWheelWithoutFileGetsWheelDefaults) {
    fake.Add("Race Wheel", 2, 3, false, 0);
    ASSERT_EQ(InitDirectInput(), 0);
    // No file exists under the controller's name, so the settings and buttons are chosen from the
    // attached device. The path is remembered all the same, ready for a later save.
    LoadControls();
    EXPECT_STREQ(gControls.path, "data/misc/Race_Wheel.con");
    EXPECT_EQ(gControls.settings.pedalMode, PedalsSeparate);
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 270.0f);
    // The gears run without a gap from button 8 for first to 13 for sixth, then 14 for reverse.
    // Seventh gets no button.
    const int buttons[][2] = {{CtlHandbrake, 0}, {CtlHorn, 1}, {CtlTractionControl, 2}, {CtlSpeedLimiter, 3},
                              {CtlShiftUp, 4}, {CtlShiftDown, 5}, {CtlRightView, 6}, {CtlLeftView, 7},
                              {CtlFirst, 8}, {CtlSixth, 13}, {CtlReverse, 14}, {CtlSeventh, -1}};
    for (const auto& b : buttons) EXPECT_EQ(gControls.buttons[b[0]].button, b[1]) << b[0];
}

TEST_F(ControlsFileTest, SingleGamepadWithoutFile) {
    fake.Add("Pad", 4, 2, false, 0);
    ASSERT_EQ(InitDirectInput(), 0);
    // A pad also has no file, but it gets one combined pedal axis and a 90 degree turn, and its
    // buttons stay unassigned.
    LoadControls();
    EXPECT_EQ(gControls.settings.pedalMode, PedalsCombined);
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 90.0f);
    EXPECT_EQ(gControls.buttons[CtlHorn].button, -1);
}

TEST_F(ControlsFileTest, SaveWritesTheLayoutAndReadsBack) {
    // Must come first, as SaveControls writes to the path that loading has stored.
    LoadControls();  // remembers data/misc/DEFAULT.con
    gControls.settings = ControlSettings{};
    gControls.settings.mouseXFactor = 1.5f;
    gControls.settings.wheelTurn = 900.0f;
    AssignButton(CtlHorn, 7);
    AssignAxis(AxClutch, MouseYAxis);
    SaveControls();
    std::ifstream in("data/misc/DEFAULT.con", std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    // Header 8, wheel turn 4, three ints 12, mouse factors 4 and four ints 16 make 44. The button
    // count and 53 entries of 4 bytes bring it to 260, and the axis count and 11 entries to 308.
    ASSERT_EQ(bytes.size(), 308u);
    EXPECT_EQ(bytes.substr(0, 8), std::string("QZTCON\x00\x02", 8));
    EXPECT_EQ(bytes.substr(8, 4), std::string("\x00\x00\x61\x44", 4));  // 900.0f
    // The factor 1.5 is stored as 5, the reverse of reading; the untouched Y factor is stored as
    // 0.
    EXPECT_EQ(bytes[24], 5);
    EXPECT_EQ(bytes[25], 0);
    EXPECT_EQ(bytes.substr(44, 4), Int(53));
    // Button entries start at 48, after their count, and hold the button before the key. The horn
    // still has its default key B.
    EXPECT_EQ(bytes.substr(48 + 4 * CtlHorn, 4), Short(7) + Short('B'));
    EXPECT_EQ(bytes.substr(260, 4), Int(11));
    // The mouse Y axis is the negative number -2, so axis entries have to be read as signed
    // shorts. The 1 is the clutch's default inversion, which AssignAxis leaves as it was.
    EXPECT_EQ(bytes.substr(264 + 4 * AxClutch, 4), Short(-2) + Short(1));

    // Overwrites the changed values in memory, so the checks after loading can pass only through
    // the file.
    SetDefaultControls();
    gControls.settings = ControlSettings{};
    LoadControls();
    EXPECT_FLOAT_EQ(gControls.settings.wheelTurn, 900.0f);
    EXPECT_FLOAT_EQ(gControls.settings.mouseXFactor, 1.5f);
    EXPECT_EQ(gControls.buttons[CtlHorn].button, 7);
    EXPECT_EQ(gControls.axes[AxClutch].axis, MouseYAxis);
}

TEST_F(ControlsTest, AssigningTakesTheValueFromEveryOtherEntry) {
    AssignButton(CtlShiftDown, 4);
    // X was the default key of shift down, which loses it here but keeps the button just given to
    // it: keys and buttons are taken away separately.
    AssignKey(CtlShiftUp, 'X');
    EXPECT_EQ(gControls.buttons[CtlShiftUp].key, 'X');
    EXPECT_EQ(gControls.buttons[CtlShiftDown].key, -1);
    EXPECT_EQ(gControls.buttons[CtlShiftDown].button, 4);
    AssignButton(CtlHorn, 4);
    EXPECT_EQ(gControls.buttons[CtlShiftDown].button, -1);
    // Axis 1 had two owners by default, the combined pedal and the throttle, and both must lose
    // it.
    AssignAxis(AxLookHeading, 1);
    EXPECT_EQ(gControls.axes[AxCombined].axis, -1);
    EXPECT_EQ(gControls.axes[AxThrottle].axis, -1);
    // -1 stands for no key, so this simply clears the horn; controls that already have no key stay
    // that way.
    AssignKey(CtlHorn, -1);
    EXPECT_EQ(gControls.buttons[CtlSteerFast].key, -1);
    EXPECT_EQ(gControls.buttons[CtlHorn].key, -1);
    // Control numbers outside the tables, above or below, are ignored rather than used as an
    // index.
    AssignKey(99, 'Z');  // no such control: nothing changes
    AssignAxis(-1, 3);
    EXPECT_EQ(gControls.axes[AxSteer].axis, 0);
}

// One controller whose axis records get known ranges; the values are set straight into the state.
class PollTest : public ControlsTest {
protected:
    void SetUp() override {
        ControlsTest::SetUp();
        FakeController& c = fake.Add("Pad", 4, 6, false, 0);
        c.state.axes[5] = 1;  // live from the first poll
        // The controller is added before this call and the ranges are set after it, because
        // initialising is what fills gAxes.count.
        ASSERT_EQ(InitDirectInput(), 0);
        gAxes.calibrationMode = CalibrationLocked;
        for (int i = 0; i < gAxes.count; ++i) {
            // With this fixed range the centred value is raw / 1000 and the fraction is (raw +
            // 1000) / 2000, which makes the expected numbers easy to work out.
            gAxes.records[i].minimum = -1000;
            gAxes.records[i].maximum = 1000;
        }
    }
    // Sets the raw state of axes 0 to 4; the control values follow at the next PollControls.
    void Axes(int a0, int a1, int a2, int a3, int a4) {
        int* axes = fake.controllers[0].state.axes;
        axes[0] = a0, axes[1] = a1, axes[2] = a2, axes[3] = a3, axes[4] = a4;
    }
};

TEST_F(PollTest, CombinedPedal) {
    struct Row {
        int raw;
        bool invert;
        float throttle, brake;
    };
    // One axis serves both pedals: its negative half is throttle and its positive half brake. Raw
    // -400 is centred -0.4 and gives throttle 0.4, and inverting swaps the halves.
    const Row rows[] = {{-400, false, 0.4f, 0.0f}, {400, false, 0.0f, 0.4f}, {400, true, 0.4f, 0.0f},
                        {0, false, 0.0f, 0.0f}};
    for (const Row& r : rows) {
        Axes(0, r.raw, 0, 0, 0);
        gControls.axes[AxCombined].invert = r.invert;
        PollControls();
        EXPECT_NEAR(gControls.values.throttle, r.throttle, 1e-6) << r.raw;
        EXPECT_NEAR(gControls.values.brake, r.brake, 1e-6) << r.raw;
    }
    // Without an axis both pedals must be written as 0 rather than left over from an earlier poll.
    gControls.axes[AxCombined].axis = -1;
    PollControls();
    EXPECT_EQ(gControls.values.throttle, 0.0f);
    EXPECT_EQ(gControls.values.brake, 0.0f);
}

TEST_F(PollTest, SeparatePedalsSteerAndTheRest) {
    gControls.settings.pedalMode = PedalsSeparate;
    AssignAxis(AxLookHeading, 3);
    // Centred axes are inverted by changing the sign: raw 200 is 0.2 and becomes -0.2. The
    // separate pedals use 1 - fraction instead.
    gControls.axes[AxLookHeading].invert = 1;
    AssignAxis(AxShifterLeftRight, 5);
    gControls.axes[AxShifterLeftRight].invert = 1;
    fake.controllers[0].state.axes[5] = -500;
    AssignAxis(AxSteer, 0);
    gControls.axes[AxHandbrake].axis = -1;
    Axes(-500, 600, -1000, 200, 1000);
    PollControls();
    const ControlValues& v = gControls.values;
    EXPECT_FLOAT_EQ(v.steer, -0.5f);
    // Raw 600 is the fraction (600 + 1000) / 2000 = 0.8.
    EXPECT_NEAR(v.throttle, 1.0f - 0.8f, 1e-6);  // axis 1 inverted, fraction 0.8
    EXPECT_FLOAT_EQ(v.brake, 1.0f);                // axis 2 inverted, fraction 0
    EXPECT_FLOAT_EQ(v.lookHeading, -0.2f);
    EXPECT_FLOAT_EQ(v.clutch, 0.0f);               // axis 4 inverted, fraction 1
    EXPECT_FLOAT_EQ(v.handbrake, 0.0f);
    EXPECT_FLOAT_EQ(v.shifterLeftRight, 1.5f);     // inverted as 1 - v from a centred -0.5
    EXPECT_FLOAT_EQ(v.shifterFrontBack, 0.0f);
}

TEST_F(PollTest, ButtonPedalModeLeavesThrottleAndBrake) {
    gControls.settings.pedalMode = PedalsButtons;
    // Stands for values set by the button handling. Axes 1 and 2 are then pushed to their ends, so
    // a poll that still read the pedals would overwrite them.
    gControls.values.throttle = 0.3f;
    gControls.values.brake = 0.7f;
    Axes(0, -1000, 1000, 0, 0);
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.throttle, 0.3f);
    EXPECT_FLOAT_EQ(gControls.values.brake, 0.7f);
}

TEST_F(PollTest, PedalCurve) {
    // The setting k blends a cubic and a linear curve, k * x^3 + (1 - k) * x. With k = 1, 0.5
    // becomes 0.125; with k = 0.5 it becomes 0.0625 + 0.25 = 0.3125.
    gConfig.combinedNonLinear = 1.0f;
    Axes(0, -500, 0, 0, 0);
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.throttle, 0.125f);
    gConfig.combinedNonLinear = 0.5f;
    Axes(0, 500, 0, 0, 0);
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.brake, 0.5f * 0.125f + 0.5f * 0.5f);
}

TEST_F(PollTest, HeldButtonOnAFunctionKeyControlPressesOnce) {
    std::vector<int> messages;  // function-key message numbers: CTRL + Fn is 8 + n - 1, ALT + Fn is 20 + n - 1
    gWindowServices.functionKeyMessage = [&](int number) -> const char* {
        messages.push_back(number);
        return nullptr;
    };
    // CTRL + F2 has the number 8 + 2 - 1 = 9, and ALT + F12 below has 20 + 12 - 1 = 31.
    AssignButton(CtlCtrlF1 + 1, 3);
    AssignButton(CtlAltF1 + 11, 4);
    fake.controllers[0].state.buttons[3] = 0x80;
    // Five polls with the button held must give one message, as the press counts when the button
    // goes down and not while it stays down.
    for (int frame = 0; frame < 5; ++frame) PollControls();
    EXPECT_EQ(messages, std::vector<int>{9});
    EXPECT_EQ(gMainWindow.ctrlHeld, 0);  // the modifiers are restored after the press
    fake.controllers[0].state.buttons[3] = 0;
    fake.controllers[0].state.buttons[4] = 0x80;
    PollControls();
    PollControls();
    // Button 3 was up for two polls, so this is a new press and sends 9 again. Button 4 is still
    // held and adds nothing.
    fake.controllers[0].state.buttons[3] = 0x80;
    PollControls();
    EXPECT_EQ(messages, (std::vector<int>{9, 31, 9}));
    // The installed function refers to the local messages vector, so it must be removed before the
    // test returns.
    ResetWindowServices();
}

TEST_F(PollTest, IsControlDownSeesButtonsAndOnlyWithKeysTheKeyboard) {
    AssignButton(CtlHorn, 2);
    // B is the horn's default key, so it is found when keys are asked for and ignored otherwise.
    gMainWindow.keys.down['B'] = 1;
    EXPECT_TRUE(IsControlDown(CtlHorn, true));
    EXPECT_FALSE(IsControlDown(CtlHorn, false));
    fake.controllers[0].state.buttons[2] = 0x80;
    // Button states are taken over during a poll; setting the fake's state alone is not enough.
    PollControls();
    EXPECT_TRUE(IsControlDown(CtlHorn, false));
    // Both numbers lie past the button and key tables, so the lookup has to check them before
    // indexing and report the control as not pressed.
    gControls.buttons[CtlFlash] = {500, 900};  // from a file: out of every table
    EXPECT_FALSE(IsControlDown(CtlFlash, true));
    EXPECT_FALSE(IsControlDown(-1, true));
    EXPECT_FALSE(IsControlDown(ButtonControlCount, true));
}

}  // namespace
