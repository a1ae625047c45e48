// Controllers end to end on SDL's virtual joysticks: axes through the calibration to steering and pedals,
// buttons to controls, and controllers attached or removed between two frames.
#include <SDL.h>

#include "core/startup_services.h"
#include "input/controller_start.h"
#include "input/input_install.h"
#include "input_fixture.h"

namespace {

class SdlControllers : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_TRUE(data.Ok());  // no controls or calibration file from elsewhere
        // The test holds the joystick system itself, so releasing the controllers keeps its virtual devices.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
        InstallInput();
        SetDefaultControls();
    }
    void TearDown() override {
        while (!handles.empty()) Detach(handles.back());
        InputTest::TearDown();
        UninstallInput();
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }

    // A wheel with axes steer, combined pedal, throttle, brake, clutch; returns the open handle for setting it.
    SDL_Joystick* AttachWheel(int axes = 5, int buttons = 16, int hats = 1) {
        const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_WHEEL, axes, buttons, hats);
        EXPECT_GE(index, 0) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        SDL_Joystick* j = SDL_JoystickOpen(index);
        EXPECT_NE(j, nullptr);
        EXPECT_EQ(SDL_JoystickInstanceID(j), id);
        handles.push_back(j);
        return j;
    }

    void Detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_JoystickInstanceID(j);
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
        SDL_JoystickClose(j);
        std::erase(handles, j);
    }

    // What the main loop does at the end of a frame that asked for it.
    static void RunControllerRestart() {
        if (!gMainLoop.controllerRestartRequest) return;
        gMainLoop.controllerRestartRequest = false;
        RestartTrackIR();
        StartControllers(true);
    }

    TempDataFolder data;
    std::vector<SDL_Joystick*> handles;
};

TEST_F(SdlControllers, AxesThroughCalibrationToSteeringAndPedals) {
    SDL_Joystick* wheel = AttachWheel();
    StartControllers(true);
    ASSERT_TRUE(gStartupServices.directInputWorking);
    ASSERT_EQ(gInputDevices.deviceCount, 1);
    EXPECT_EQ(gInputDevices.devices[0].kind, 2);
    EXPECT_EQ(gAxes.count, 5);
    gControls.settings.pedalMode = PedalsSeparate;

    // Sweep every axis to both ends so the learned ranges are full.
    for (Sint16 v : {Sint16(-32768), Sint16(32767)}) {
        for (int a = 0; a < 5; ++a) SDL_JoystickSetVirtualAxis(wheel, a, v);
        PollControls();
    }
    EXPECT_EQ(gAxes.records[0].minimum, -1000);
    EXPECT_EQ(gAxes.records[0].maximum, 1000);

    SDL_JoystickSetVirtualAxis(wheel, 0, -16384);  // half left: -500
    SDL_JoystickSetVirtualAxis(wheel, 1, 16384);   // throttle pedal, inverted: fraction 0.75 -> 0.25
    SDL_JoystickSetVirtualAxis(wheel, 2, -32768);  // brake pedal, inverted: fully pressed
    PollControls();
    EXPECT_NEAR(gControls.values.steer, -0.5f, 1e-3);
    EXPECT_NEAR(gControls.values.throttle, 0.25f, 1e-3);
    EXPECT_NEAR(gControls.values.brake, 1.0f, 1e-6);
}

TEST_F(SdlControllers, ButtonsAndHatReachControls) {
    SDL_Joystick* wheel = AttachWheel();
    StartControllers(true);
    AssignButton(CtlShiftUp, 4);
    AssignButton(CtlRearView, 32 + 2);  // the hat's "down" byte
    SDL_JoystickSetVirtualAxis(wheel, 0, 100);
    SDL_JoystickSetVirtualButton(wheel, 4, SDL_PRESSED);
    SDL_JoystickSetVirtualHat(wheel, 0, SDL_HAT_DOWN);
    PollControls();
    EXPECT_TRUE(IsControlDown(CtlShiftUp, false));
    EXPECT_TRUE(IsControlDown(CtlRearView, false));
    SDL_JoystickSetVirtualButton(wheel, 4, SDL_RELEASED);
    SDL_JoystickSetVirtualHat(wheel, 0, SDL_HAT_RIGHTDOWN);
    PollControls();
    EXPECT_FALSE(IsControlDown(CtlShiftUp, false));
    EXPECT_FALSE(IsControlDown(CtlRearView, false));
}

TEST_F(SdlControllers, ControllerAttachedBetweenFramesIsPickedUp) {
    StartControllers(true);  // none attached: the keyboard drives
    EXPECT_EQ(gInputDevices.deviceCount, 0);
    PollControls();
    EXPECT_FALSE(gMainLoop.controllerRestartRequest);

    SDL_Joystick* wheel = AttachWheel();
    PollControls();
    EXPECT_TRUE(gMainLoop.controllerRestartRequest);
    RunControllerRestart();
    ASSERT_EQ(gInputDevices.deviceCount, 1);
    SDL_JoystickSetVirtualAxis(wheel, 0, 32767);
    PollControls();
    SDL_JoystickSetVirtualAxis(wheel, 0, -32768);
    PollControls();
    EXPECT_FLOAT_EQ(gControls.values.steer, -1.0f);
    PollControls();
    EXPECT_FALSE(gMainLoop.controllerRestartRequest);  // the same device is not news twice
}

TEST_F(SdlControllers, ControllerRemovedMidRaceLeavesTheKeyboard) {
    SDL_Joystick* wheel = AttachWheel();
    StartControllers(true);
    AssignButton(CtlAccelerate, 0);
    SDL_JoystickSetVirtualAxis(wheel, 0, 32767);
    SDL_JoystickSetVirtualButton(wheel, 0, SDL_PRESSED);
    PollControls();
    SDL_JoystickSetVirtualAxis(wheel, 0, -32768);
    PollControls();
    SDL_JoystickSetVirtualAxis(wheel, 0, 16384);
    PollControls();
    EXPECT_GT(gControls.values.steer, 0.4f);
    EXPECT_TRUE(IsControlDown(CtlAccelerate, false));

    Detach(wheel);
    PollControls();  // the frame it goes: its reading fails and the restart is asked for
    EXPECT_TRUE(gMainLoop.controllerRestartRequest);
    RunControllerRestart();
    EXPECT_EQ(gInputDevices.deviceCount, 0);
    PollControls();
    EXPECT_EQ(gControls.values.steer, 0.0f);
    EXPECT_EQ(gControls.values.throttle, 0.0f);
    EXPECT_FALSE(IsControlDown(CtlAccelerate, false));
    gMainWindow.keys.down[KeyMouseLeft] = 1;  // the keyboard and mouse still drive
    EXPECT_TRUE(IsControlDown(CtlAccelerate, true));
    gMainWindow.keys.down['J'] = 1;
    EXPECT_TRUE(IsControlDown(CtlSteerLeft, true));
}

TEST_F(SdlControllers, FocusLossReleasesTheControllersUntilTheWindowIsBack) {
    AttachWheel();
    StartControllers(true);
    ASSERT_EQ(gInputDevices.deviceCount, 1);
    ASSERT_TRUE(gWindowServices.releaseInputDevices);
    gMainWindow.inactive = 1;
    gWindowServices.releaseInputDevices();
    EXPECT_EQ(gInputDevices.inputState, InputStateNone);
    EXPECT_EQ(gInputDevices.deviceCount, 0);
    EXPECT_FALSE(gStartupServices.directInputWorking);
    PollControls();
    EXPECT_FALSE(gMainLoop.controllerRestartRequest);  // still in the background
    gMainWindow.inactive = 0;
    PollControls();
    EXPECT_TRUE(gMainLoop.controllerRestartRequest);
    RunControllerRestart();
    EXPECT_EQ(gInputDevices.deviceCount, 1);
    EXPECT_TRUE(gStartupServices.directInputWorking);
    PollControls();
    EXPECT_FALSE(gMainLoop.controllerRestartRequest);
}

}  // namespace
