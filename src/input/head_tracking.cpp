// Head tracking through the platform's tracker source.
#include "input/head_tracking.h"

#include "core/startup_log.h"
#include "core/startup_services.h"
#include "platform/window/platform_window.h"

// Loads the head tracker's client library, registers this program with it and keeps the resulting
// state. LoadTrackIR does the whole handshake and unloads again if a step fails;
// StartTrackIRSessionData starts the data only in the running state. The other TrackIR functions
// hand their call straight to the platform source, and gHeadTracking.loaded decides whether
// CloseTrackIR has work to do.
HeadTracking gHeadTracking;

namespace {
platform::HeadTracker& Source() { return platform::HeadTrackerSource(); }

// Undoes a successful Load and returns the state for the caller to store.
int FailAfterLoad() {
    Source().Unload();
    gHeadTracking.loaded = false;
    return HeadTrackingOff;
}
}  // namespace

void ResetHeadTracking() { gHeadTracking = HeadTracking{}; }

int LoadTrackIR() {
    HeadTracking& h = gHeadTracking;
    if (Source().Load() != platform::HeadTrackerLoaded) return h.state = HeadTrackingNotInstalled;
    h.loaded = true;
    if (!Source().HasEntryPoints()) return h.state = FailAfterLoad();
    uint16_t version = 0;
    // The steps run in this order, and the first nonzero result skips the rest.
    if (TrackIRRegisterWindow(platform::NativeWindow()) != 0 || TrackIRQueryVersion(&version) != 0 ||
        TrackIRRequestData(HeadTrackingDataFlags) != 0 || TrackIRRegisterProfile(HeadTrackingProfileId) != 0)
        return h.state = FailAfterLoad();
    return h.state = HeadTrackingRunning;
}

int CloseTrackIR() {
    HeadTracking& h = gHeadTracking;
    if (!h.loaded) return 0;
    // The window is unregistered while the library is still loaded.
    TrackIRUnregisterWindow();
    const int result = Source().Unload();
    h.loaded = false;
    h.state = HeadTrackingOff;
    gStartupServices.headTrackingState = HeadTrackingClosed;  // so the next controller start tries again
    return result;
}

int TrackIRRegisterWindow(void* window) { return Source().RegisterWindowHandle(window); }
int TrackIRUnregisterWindow() { return Source().UnregisterWindowHandle(); }
int TrackIRRegisterProfile(uint16_t id) { return Source().RegisterProgramProfileID(id); }
int TrackIRQueryVersion(uint16_t* version) {
    uint16_t v = 0;
    const int r = Source().QueryVersion(v);
    if (version) *version = v;
    return r;
}
int TrackIRRequestData(uint16_t flags) { return Source().RequestData(flags); }
int TrackIRGetData(platform::HeadTrackRecord* record) {
    // With a null record the call is still made, into a scratch record, so the caller gets the
    // result.
    platform::HeadTrackRecord scratch;
    return Source().GetData(record ? *record : scratch);
}
int TrackIRStartData() { return Source().StartDataTransmission(); }
int TrackIRStopData() { return Source().StopDataTransmission(); }

void StartTrackIRSessionData() {
    if (gHeadTracking.state != HeadTrackingRunning) return;
    if (TrackIRStartData() != 0) {
        LogStep("TrackIR : could not start");
        CloseTrackIR();
    }
}
