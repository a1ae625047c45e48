// Force feedback: a steering wheel that receives one constant force per update and a force-feedback shifter
// that receives a two-dimensional one, each with its own device interface and constant-force effect. Forces
// are given as -1..1 (clamped) and sent as -10000..10000. A keep-alive count sends zero forces once a second
// while nobody feeds the wheel.
#pragma once

#include <cstdint>

#include "platform/joystick/joystick.h"

constexpr int KeepAliveMs = 1000;
constexpr int FFDeviceNames = 7;  // the controls page offers the first seven force-feedback controllers

// Cleared with the controller tables.
struct ForceFeedbackSlots {
    int steerSlot = -1;    // device interface of the platform layer; -1 none
    int steerEffect = -1;
    int steerAxes = 0;     // actuator axes, 1 or 2
    int shiftSlot = -1;
    int shiftEffect = -1;
    int shiftAxes = 0;
    int enumCounter = 0;   // force-feedback controllers seen by the last enumeration
    char deviceNames[FFDeviceNames][platform::JoystickNameSize] = {};  // of the first ones seen, in order
    int32_t keepAliveMs = 0;
};

// Sets up the steer and shift devices chosen by the controls' settings and the profile's shifter mode: 0 on
// success or without controllers, else the enumeration's failure.
int InitDirectInputFF();
void StartFFEffects();
int SetSteerForce(float force);      // the platform result; 0 without a steer device
int SetShiftForce(float x, float y);  // the platform result; 0 without a shift device
void TickForceFeedback(int frameMs);
void ReleaseForceFeedback();  // effects and devices; the slots are cleared
int ShifterMode();            // the profile's: 3 is a force-feedback shifter
