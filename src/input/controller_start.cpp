/*
 * Brings controllers and head tracking up and down through the input services and records the
 * outcome in gStartupServices. StartControllers sets directInputWorking, which decides whether
 * force feedback is tried; RestartTrackIR acts only while head tracking is closed.
 */
#include "input/controller_start.h"

#include "core/config_keys.h"
#include "core/startup_log.h"
#include "core/startup_services.h"
#include "input/input_subsystem.h"

void StartControllers(bool graphics) {
    InputSubsystem* input = GetInputServices();
    StartupServices& s = gStartupServices;
    if (graphics) {
        s.directInputWorking = input && input->InitDirectInput() == 0;
        if (!s.directInputWorking) LogStep("Could not initialise DirectInput");
    }
    // A pending controls file is loaded once, in place of the force feedback start, and the flag
    // clears even without input services.
    if (s.controlsFileFlag) {
        if (input) input->LoadControls(gConfig.plyName);
        s.controlsFileFlag = false;
    } else if (graphics && s.directInputWorking) {
        // input needs no null test here: directInputWorking was set just above and requires it.
        if (input->InitDirectInputFF() != 0) LogStep("Could not initialise FF");
    }
}

void RestartTrackIR() {
    StartupServices& s = gStartupServices;
    if (s.headTrackingState != HeadTrackingClosed) return;
    InputSubsystem* input = GetInputServices();
    s.headTrackingState = input ? input->LoadTrackIR() : HeadTrackingClosed;
    if (s.headTrackingState == HeadTrackingLoaded) {
        LogStep("TrackIR initialised");
        input->StartTrackIRData();
    } else if (s.headTrackingState == HeadTrackingClosed) {
        LogStep("TrackIR not initialised");
    }
}

void FreeControllers(bool graphics) {
    InputSubsystem* input = GetInputServices();
    if (graphics && input) input->FreeDirectInput();
    gStartupServices.directInputWorking = false;
}
