// The game controllers: one table entry per attached controller, read once per frame into the axis records
// (input/calibration.h) and the button state. Each controller owns 32 button bytes from its first button
// index, then four direction bytes (up, right, down, left) per hat switch. The controllers come from the
// platform joystick layer; its result codes are the ones named by GetDirectInputErrorName.
#pragma once

#include <cstdint>

#include "input/calibration.h"
#include "input/force_feedback.h"
#include "platform/joystick/joystick.h"

constexpr int MaxInputDevices = 8;
constexpr int ButtonsPerDevice = 32;
constexpr int MaxPovs = 4;
constexpr int ButtonStateSize = MaxInputDevices * (ButtonsPerDevice + MaxPovs * 4);  // 384

constexpr int InputStateNone = 0;     // no joystick system
constexpr int InputStateCreated = 1;  // no controller has moved yet
constexpr int InputStateLive = 2;     // a controller reported a nonzero axis

struct InputDevice {
    int slot = -1;        // the platform layer's device interface
    int32_t id = -1;
    char productName[platform::JoystickNameSize] = {};
    uint8_t kind = 0;     // 0 unknown, 1 first person, 2 steering wheel, 3 flight, 4 joystick or gamepad
    uint8_t pedalKind = 1;
    uint8_t ready = 0;    // set up completely; only ready devices are polled
    int firstAxisRecord = 0;
    uint8_t axisPresent[AxisKindCount] = {};
    int povCount = 0;
    int firstButton = 0;
};

// From InitDirectInput to FreeDirectInput; ResetInputTables clears it (keeping the axis ranges).
struct InputDevices {
    InputDevice devices[MaxInputDevices];
    int deviceCount = 0;
    int readyCount = 0;
    uint8_t buttons[ButtonStateSize] = {};  // nonzero: down
    int nextButton = 0;
    int inputState = InputStateNone;
    bool awaitingActivation = false;  // released when the window lost focus; re-created when it is back
    ForceFeedbackSlots ff;
};
extern InputDevices gInputDevices;
void ResetInputTables();

// (Re)creates the joystick system and the table: 0 when a controller became ready or none is attached, 1
// when none of the attached ones became ready, a negative result when the joystick system fails.
int InitDirectInput();
void FreeDirectInput();
// Once per frame before the devices are read: lets the platform layer take new readings, and asks the main
// loop for a controller re-initialisation when a controller was attached or removed, or when the window is
// active again after the controllers were released for its focus loss.
void UpdateControllers();
// Reads every ready controller; true when there is none or one has reported a nonzero axis.
bool PollInputDevices();
bool IsButtonDown(int button);  // false for an index outside the button state
// The single ready controller, or null when none or several are ready.
const InputDevice* SingleReadyDevice();

const char* GetDirectInputErrorName(int32_t result);
void ShowDirectInputError(const char* call, int32_t result);
void ShowControllerError(int device, const char* call, int32_t result);
