/*
 * Turns profile, configuration and input state into one flag word for a car. ComputeControlFlags
 * settles gearbox, clutch, brake help and view from a control code; GetControlFlags finds that
 * code for a car, then adds the driver's side and the keyboard steering mode.
 */
#include "input/control_flags.h"

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/player_profile.h"
#include "input/input_subsystem.h"

int ComputeControlFlags(int controlCode) {
    const uint8_t* g = gProfile.gearShift;
    int t = gConfig.controlType;
    bool automatic = t == 1 ? g[0] == 0 : g[1] != 0;
    int flags = gConfig.driverPosView ? ControlFlagDriverView : 0;
    if (automatic) {
        flags |= ControlFlagAutomatic;
    } else if (controlCode == 1) {
        // g[3] decides the automatic clutch, unless control type 1 has g[0] above 1; then g[4]
        // does.
        int setting = g[3];
        if (t == 1 && g[0] > 1) {
            flags |= ControlFlagShifter;
            setting = g[4];
        }
        if (setting) flags |= ControlFlagAutoClutch;
    } else if (controlCode >= 2 && controlCode <= 4) {
        if (g[2]) flags |= ControlFlagAutoClutch;
    } else {
        flags |= ControlFlagAutoClutch;
    }
    InputSubsystem* input = GetInputServices();
    bool clutchFlag = input && input->ControlsClutchFlag();
    if (!(flags & ControlFlagAutoClutch) && t != 0 && !clutchFlag) flags |= ControlFlagClutchAxis;
    if (t != 0 ? gProfile.brakeHelp[1] : gProfile.brakeHelp[0]) flags |= ControlFlagBrakeHelp;
    return flags;
}

int GetControlFlags(int carIndex) {
    if (carIndex < 0) carIndex = CarIndexFromName(gConfig.selectedCar);
    // A car that is not found gets code 0, which without automatic gears ends in the automatic
    // clutch.
    int code = carIndex >= 0 && carIndex < CarModelCount ? CarModels[carIndex].controlCode : 0;
    int flags = ComputeControlFlags(code);
    if (gProfile.driverPosition == 1) flags |= ControlFlagDriverLeft;
    if (gConfig.controlType == 0) {
        static constexpr int SteerFlags[3] = {0x400, 0x800, 0x1000};
        if (gConfig.steerKb >= 0 && gConfig.steerKb <= 2) flags |= SteerFlags[gConfig.steerKb];
    }
    return flags;
}
