// The driving hints, worded from the bound controls, the control type and the gear-shift choice.
#include "interface/drive_hints.h"

#include <cstdio>

#include "core/config_keys.h"
#include "core/player_profile.h"
#include "input/control_flags.h"
#include "input/controls.h"
#include "input/key_sets.h"

namespace {

// Builds one-line driving hints from the present settings each time it is asked, keeping no state
// of its own. Each Describe function picks its wording by control type, then lets Named look up
// the bound control and wrap it in the caller's open and close marks. Text that does not fit in
// size is cut and still terminated.
constexpr int ShifterMode = 2;  // the wheel's gear-shift mode that uses an H-shifter

// Beside a name of full length, the text has room for 16 characters of open and close together;
// longer marks are cut at the end, which loses part of close first.
struct Named {
    char text[KeyNameSize + 16];
    Named(int control, const char* open, const char* close) {
        char name[KeyNameSize];
        ControlBindingName(control, name, sizeof name);
        std::snprintf(text, sizeof text, "%s%s%s", open, name, close);
    }
};

bool WheelControl() { return gConfig.controlType == 1; }

}  // namespace

void DescribePedalsAndSteering(char* out, int size, const char* open, const char* close) {
    // A negative size would turn into a huge size_t below, so nothing is written.
    if (size <= 0) return;
    char pedals[2 * sizeof(Named::text) + 32];
    // A wheel whose pedals are set to buttons falls to the other branch and gets the bound names,
    // while its steering text stays that of the wheel.
    if (WheelControl() && gControls.settings.pedalMode != PedalsButtons) {
        std::snprintf(pedals, sizeof pedals, "The pedals: throttle and brake");
    } else {
        const Named throttle(CtlAccelerate, open, close), brake(CtlBrake, open, close);
        std::snprintf(pedals, sizeof pedals, "%s: throttle    %s: brake", throttle.text, brake.text);
    }
    // The wheel is tested first, so steerKb counts only for the other control types.
    if (WheelControl()) {
        std::snprintf(out, size_t(size), "%s    Turn the wheel to steer", pedals);
    } else if (gConfig.steerKb == 0) {
        std::snprintf(out, size_t(size), "%s    Move the mouse to steer", pedals);
    } else {
        const Named left(CtlSteerLeft, open, close), right(CtlSteerRight, open, close);
        std::snprintf(out, size_t(size), "%s    %s / %s: steer left / right", pedals, left.text, right.text);
    }
}

void DescribeGears(char* out, int size, int carIndex, const char* open, const char* close) {
    if (size <= 0) return;
    if (WheelControl() && gProfile.gearShift[0] == ShifterMode) {
        std::snprintf(out, size_t(size), "Put the shifter in first gear to move off");
        return;
    }
    const Named up(CtlShiftUp, open, close), down(CtlShiftDown, open, close);
    // Comparing with the whole mask demands every bit of ControlFlagAutomatic, not just one of
    // them.
    const bool automatic = (GetControlFlags(carIndex) & ControlFlagAutomatic) == ControlFlagAutomatic;
    std::snprintf(out, size_t(size), "Press %s for first gear%s    %s / %s: shift up / down", up.text,
                  automatic ? ", then the gears change by themselves" : "", up.text, down.text);
}

void DescribeStarter(char* out, int size, const char* open, const char* close) {
    if (size <= 0) return;
    const Named ignition(CtlIgnition, open, close);
    std::snprintf(out, size_t(size), "The engine is off: press %s to start it", ignition.text);
}
