// Installs what the requests of external programs reach: the state switches, the camera, screen modes and
// screenshots (ExternalServices).
#pragma once

// The switch of state flag 1024: its value, and the value it had before a program first switched it.
struct ExternalSwitches {
    bool option = false;
    bool optionBefore = false;
    bool optionRemembered = false;
};
extern ExternalSwitches gExternalSwitches;

void InstallExternalHooks();
