// Connects start-up and the frame loop (gWindowSubsystem) to the real main window, message pump and instance
// hand-off.
#pragma once

#include <string>

// What the wiring keeps between finding a running instance and handing it the start argument.
struct WindowWiring {
    std::string runningInstance;  // the socket of the first running instance found; empty when none
};
extern WindowWiring gWindowWiring;
void ResetWindowWiring();

// Fills gWindowSubsystem with the real window layer and hand-off, and the window's mode hooks.
void InstallWindowSubsystem();
// The window's requests for full screen, a window or a resize, and the mode indexes they read.
void InstallWindowModeHooks();
