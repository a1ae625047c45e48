// The driver's controls: 53 button controls (a controller button and a key each) and 11 axis controls (an
// axis record or a mouse axis, and an invert word), their settings and the controls file
// data/misc/<controller>.con, and the per-frame control values. Key codes are the key-state table's
// (core/main_window.h); button indexes are the controller button state's (input/input_devices.h).
#pragma once

#include <cstdint>

constexpr int ButtonControlCount = 53;
constexpr int AxisControlCount = 11;
constexpr int ControlsPathSize = 81;  // 80 characters and the zero
constexpr int FunctionKeyButtons = 24;

// Button controls.
enum ButtonControl : int {
    CtlSteerLeft = 0, CtlSteerRight, CtlSteerFast, CtlSteerSlow, CtlAccelerate, CtlBrake, CtlShiftUp,
    CtlShiftDown, CtlClutch, CtlHandbrake, CtlLeftView, CtlRightView, CtlRearView, CtlHorn, CtlFlash,
    CtlResetCar, CtlSpeedLimiter, CtlTractionControl, CtlIgnition, CtlZoomIn, CtlZoomOut, CtlReverse,
    CtlFirst, CtlSecond, CtlThird, CtlFourth, CtlFifth, CtlSixth, CtlSeventh,
    CtlCtrlF1 = 29,  // ..40: CTRL + F1..F12
    CtlAltF1 = 41,   // ..52: ALT + F1..F12
};

// Axis controls.
enum AxisControl : int {
    AxSteer = 0, AxCombined, AxThrottle, AxBrake, AxLookHeading, AxLookPitch, AxLookRoll, AxClutch,
    AxHandbrake, AxShifterLeftRight, AxShifterFrontBack,
};

constexpr int PedalsCombined = 0;  // one centred axis
constexpr int PedalsSeparate = 1;  // two fraction axes
constexpr int PedalsButtons = 2;

struct ButtonAssignment {
    int16_t button = -1;  // -1 none
    int16_t key = -1;     // -1 none
};

struct AxisAssignment {
    int16_t axis = -1;     // -1 none, -2 mouse y, -3 mouse x, 0.. an axis record
    uint16_t invert = 0;   // nonzero: inverted
};

// Written only by PollControls.
struct ControlValues {
    float steer = 0.0f;      // -1..1
    float throttle = 0.0f;   // 0..1
    float brake = 0.0f;
    float lookHeading = 0.0f, lookPitch = 0.0f, lookRoll = 0.0f;
    float clutch = 0.0f, handbrake = 0.0f;
    float shifterLeftRight = 0.0f, shifterFrontBack = 0.0f;
};

struct ControlSettings {
    float wheelTurn = 270.0f;  // degrees the controller's wheel turns lock to lock
    int32_t pedalMode = PedalsCombined;
    int32_t clutchByButton = 1;
    int32_t handbrakeByButton = 1;
    float mouseXFactor = 1.0f;  // 1 or more
    float mouseYFactor = 1.0f;
    int32_t removeDeadZones = 0;
    int32_t ffSteerDevice = 0;   // among the force-feedback controllers
    int32_t ffShiftDevice = 0;
    int32_t forceFeedback = 0;   // only 1 enables the steer device
};

// The whole run: SetDefaultControls at start-up, then the controls file.
struct Controls {
    ButtonAssignment buttons[ButtonControlCount];
    AxisAssignment axes[AxisControlCount];
    ControlSettings settings;
    ControlValues values;
    char path[ControlsPathSize] = {};  // of the last LoadControls; empty until then
    uint8_t functionKeyButtons[FunctionKeyButtons] = {};  // last button state of controls 29..52
};
extern Controls gControls;
void ResetControls();

void SetDefaultControls();
void LoadControls();
void SaveControls();  // a failed write keeps the old file (the stream layer reports it)
// The controls file name of the attached controllers: the single ready one's product name made a file name,
// else "DEFAULT".
void ControlsFileName(char* out, int size);

void AssignAxis(int control, int axis);
void AssignKey(int control, int key);
void AssignButton(int control, int button);

void PollControls();
bool IsControlDown(int control, bool withKeys);
void ApplyPedalCurve();
