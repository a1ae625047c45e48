// Force-feedback devices and effects, the two force calls and the keep-alive.
#include "input/force_feedback.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/text_utils.h"
#include "input/controls.h"
#include "input/input_devices.h"
#include "platform/joystick/joystick_results.h"

namespace {

// Finds the force-feedback controllers, opens up to two of them (one for steering, one for
// shifting) and sends each a constant force. InitDirectInputFF enumerates, TakeFFDevice counts the
// controllers and opens the chosen ones, and StartFFEffects then acquires them and starts their
// effects. After that the two force calls update the running effects, and TickForceFeedback sends
// zero forces. The shared state is gInputDevices.ff, where a slot or effect of -1 makes the force
// calls return 0 without reaching the platform.
constexpr int ForceFeedbackShifter = 3;

// Holds references into gInputDevices.ff, so one set of functions serves both devices and a write
// through a copy of the pair still changes the shared slots.
struct FFPair {
    int& slot;
    int& effect;
    int& axes;
};

FFPair SteerPair() {
    ForceFeedbackSlots& f = gInputDevices.ff;
    return {f.steerSlot, f.steerEffect, f.steerAxes};
}

FFPair ShiftPair() {
    ForceFeedbackSlots& f = gInputDevices.ff;
    return {f.shiftSlot, f.shiftEffect, f.shiftAxes};
}

void Message(const char* text) { ShowMessageLine(MessageKind::Line, "%s", text); }

// The effect goes before the device it was created on. The checks for -1 make a second call do
// nothing.
void ReleasePair(FFPair p) {
    platform::JoystickBackend& b = platform::Joysticks();
    if (p.effect >= 0) b.ReleaseEffect(p.effect);
    if (p.slot >= 0) b.ReleaseDevice(p.slot);
    p.effect = p.slot = -1;
    p.axes = 0;
}

// True when set up, or when the device could not even be created (that failure has said its message).
bool CreateFFDevice(const platform::JoystickDevice& device, FFPair p) {
    platform::JoystickBackend& b = platform::Joysticks();
    int slot = -1;
    int32_t r = b.CreateDevice(device.id, slot);
    if (r != 0) {
        ShowDirectInputError("CreateDevice", r);
        return true;
    }
    // A failure below releases the device again so that a retry starts clean.
    auto fail = [&](const char* call, int32_t result) {
        // A null call name means that the caller has already shown its own message.
        if (call) ShowDirectInputError(call, result);
        b.ReleaseDevice(slot);
        return false;
    };
    if ((r = b.SetDataFormat(slot)) != 0) return fail("SetDataFormat", r);
    if ((r = b.SetCooperativeLevel(slot)) != 0) return fail("SetCooperativeLevel", r);
    b.SetAutoCentre(slot, false);
    platform::JoystickObject objects[32];
    int count = 0;
    if ((r = b.EnumObjects(slot, objects, 32, count)) != 0) return fail("EnumObjects", r);
    int actuators = 0;
    for (int i = 0; i < count; ++i)
        if (objects[i].ffActuator) ++actuators;
    // At most two axes are driven: a device with four actuators gets a two-axis effect, one with a
    // single actuator a one-axis effect.
    const int axes = std::min(actuators, 2);
    int effect = -1;
    r = b.CreateConstantEffect(slot, axes, effect);
    if (r != 0) {
        char text[64];
        std::snprintf(text, sizeof text, "CreateEffect failed (%d axes)", axes);
        Message(text);
        return fail(nullptr, r);
    }
    // A zero result that leaves the effect at -1 also counts as a failure.
    if (effect < 0) {
        Message("NULL effect");
        return fail(nullptr, r);
    }
    // The pair is written only after every step has worked, so slot and effect are either both set
    // or both -1.
    p.slot = slot;
    p.effect = effect;
    p.axes = axes;
    return true;
}

void TakeFFDevice(const platform::JoystickDevice& device) {
    ForceFeedbackSlots& f = gInputDevices.ff;
    const ControlSettings& s = gControls.settings;
    // Each enumerated controller takes a number, chosen or not, because the settings store the
    // position in this order. The count must start at 0, which ReleaseForceFeedback and
    // ResetInputTables see to.
    const int n = f.enumCounter++;
    if (n < FFDeviceNames) CopyFixedText(f.deviceNames[n], device.name, sizeof f.deviceNames[n]);
    // Steering is tested first, so a controller that is chosen for both uses goes to steering and
    // the shift slots stay empty.
    if (n == s.ffSteerDevice && s.forceFeedback == 1) {
        if (f.steerSlot < 0 && !CreateFFDevice(device, SteerPair())) Message("Could not set up FF steer device");
    } else if (n == s.ffShiftDevice && ShifterMode() == ForceFeedbackShifter) {
        if (f.shiftSlot < 0 && !CreateFFDevice(device, ShiftPair())) Message("Could not set up FF shift device");
    }
}

// False when the pair's failure ends the whole start.
bool StartPair(FFPair p, const char* deviceCall, const char* effectCall) {
    // A pair that was not set up is no failure; the next pair still gets its turn.
    if (p.slot < 0 || p.effect < 0) return true;
    platform::JoystickBackend& b = platform::Joysticks();
    int32_t r = b.Acquire(p.slot);
    // Denied access skips the effect without a message and lets the start go on.
    if (r == platform::JoyAccessDenied) return true;
    if (r != 0) {
        ShowDirectInputError(deviceCall, r);
        return false;
    }
    r = b.StartEffect(p.effect);
    if (r != 0) {
        ShowDirectInputError(effectCall, r);
        return false;
    }
    return true;
}

int Scaled(float value) {
    // Rounds first and then limits, so 0.25 becomes 2500 and anything above 1 stops at 10000.
    return static_cast<int>(std::clamp(std::lround(value * platform::ForceScale), -10000L, 10000L));
}

int Send(FFPair p, const platform::ConstantForce& force) { return platform::Joysticks().SetEffect(p.effect, force); }

}  // namespace

int ShifterMode() { return gProfile.gearShift[0]; }

int InitDirectInputFF() {
    ForceFeedbackSlots& f = gInputDevices.ff;
    ControlSettings& s = gControls.settings;
    if (gInputDevices.deviceCount == 0) return 0;
    // The second pass runs only after a fallback. With one controller and ffSteerDevice at 2, the
    // first pass counts 1, finds 2 too high and sets 0; the second pass then opens controller 0.
    for (int pass = 0; pass < 2; ++pass) {
        const bool steerUsed = s.forceFeedback == 1;
        const bool shiftUsed = ShifterMode() == ForceFeedbackShifter;
        // Any nonzero forceFeedback value enumerates and so fills in the device names, though only
        // 1 opens the steer device.
        if (s.forceFeedback != 0 || shiftUsed) {
            platform::JoystickDevice found[MaxInputDevices];
            int count = 0;
            const int32_t r = platform::Joysticks().EnumDevices(true, found, MaxInputDevices, count);
            if (r != 0) return r;
            for (int i = 0; i < count; ++i) TakeFFDevice(found[i]);
            StartFFEffects();
        }
        // Only a number that is used and names no device falls back to the first force-feedback controller;
        // the other choice is kept.
        const bool steerMissing = steerUsed && s.ffSteerDevice >= f.enumCounter;
        const bool shiftMissing = shiftUsed && s.ffShiftDevice >= f.enumCounter;
        // Without any force-feedback controller the settings stay as they are.
        if (f.enumCounter == 0 || (!steerMissing && !shiftMissing) || pass == 1) return 0;
        if (steerMissing) s.ffSteerDevice = 0;
        if (shiftMissing) s.ffShiftDevice = 0;
        // Closes what the first pass opened and puts the count back to 0, so the second pass
        // numbers the controllers from the start again.
        ReleaseForceFeedback();
    }
    return 0;
}

void StartFFEffects() {
    if (!StartPair(SteerPair(), "FFDevice", "Effect")) return;
    StartPair(ShiftPair(), "FFShiftDevice", "ShiftEffect");
}

int SetSteerForce(float force) {
    FFPair p = SteerPair();
    if (p.slot < 0 || p.effect < 0) return 0;
    // Puts the count at its limit, so the next TickForceFeedback sends zero forces at once instead
    // of up to a second later.
    gInputDevices.ff.keepAliveMs = KeepAliveMs;
    const int v = Scaled(force);
    // With two axes the sign travels in the direction and the magnitude is positive; with one axis
    // the magnitude carries the sign. A v of -4000 gives {-4000, 0, 4000} or {0, 0, -4000}.
    const platform::ConstantForce f = p.axes >= 2 ? platform::ConstantForce{v, 0, std::abs(v)}
                                                   : platform::ConstantForce{0, 0, v};
    return Send(p, f);
}

int SetShiftForce(float x, float y) {
    FFPair p = ShiftPair();
    if (p.slot < 0 || p.effect < 0) return 0;
    const int a = Scaled(x);
    const int b = Scaled(y);
    // The magnitude is the length of the vector: 0.6 and 0.8 give 6000, 8000 and 10000. A one-axis
    // device gets only the x part.
    const int length = static_cast<int>(std::lround(std::sqrt(double(a) * a + double(b) * b)));
    const platform::ConstantForce f =
        p.axes >= 2 ? platform::ConstantForce{a, b, length} : platform::ConstantForce{0, 0, a};
    return Send(p, f);
}

void TickForceFeedback(int frameMs) {
    ForceFeedbackSlots& f = gInputDevices.ff;
    f.keepAliveMs += frameMs;
    if (f.keepAliveMs < KeepAliveMs) return;
    SetShiftForce(0.0f, 0.0f);
    SetSteerForce(0.0f);
    // Must come last, because SetSteerForce puts the count at its limit and zero forces would
    // otherwise go out on every tick.
    f.keepAliveMs = 0;
}

void ReleaseForceFeedback() {
    ForceFeedbackSlots& f = gInputDevices.ff;
    if (f.steerSlot >= 0) platform::Joysticks().Unacquire(f.steerSlot);
    ReleasePair(SteerPair());
    ReleasePair(ShiftPair());
    f.enumCounter = 0;
}
