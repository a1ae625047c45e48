/*
 * Holds the run's shared state and general random source, and routes an exit request to the
 * window's handler or the quit flag.
 */
#include "core/main_loop.h"

#include "core/window_subsystem.h"

MainLoopState gMainLoop;
Random16 gGeneralRandom;

void ResetMainLoop() {
    gMainLoop = MainLoopState{};
    gGeneralRandom = Random16{};
}

void SetQuitFlag() { gMainLoop.quitFlag = 1; }

void RequestExit(int code) {
    if (gMainLoop.exitCode == 0) gMainLoop.exitCode = code;
    if (gWindowSubsystem.requestExitHandler)
        gWindowSubsystem.requestExitHandler(0);
    else
        SetQuitFlag();
}
