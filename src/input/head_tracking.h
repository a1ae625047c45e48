// Head tracking: loading the tracker's client library through the platform source, the thin call wrappers
// and closing. The game session starts and stops the data and reads one record per frame.
#pragma once

#include <cstdint>

#include "platform/headtrack/head_tracker.h"

constexpr int HeadTrackingRunning = 0;
constexpr int HeadTrackingNotInstalled = 1;
constexpr int HeadTrackingOff = 2;  // closed or failed
constexpr uint16_t HeadTrackingProfileId = 0x4B56;  // identifies this program to the tracker software
constexpr uint16_t HeadTrackingDataFlags = 6;

// From start-up to shut-down.
struct HeadTracking {
    int state = HeadTrackingOff;
    bool loaded = false;  // the client library is loaded
};
extern HeadTracking gHeadTracking;
void ResetHeadTracking();

int LoadTrackIR();   // the new state
int CloseTrackIR();  // the unload result; 0 when nothing was loaded

int TrackIRRegisterWindow(void* window);
int TrackIRUnregisterWindow();
int TrackIRRegisterProfile(uint16_t id);
int TrackIRQueryVersion(uint16_t* version);
int TrackIRRequestData(uint16_t flags);
int TrackIRGetData(platform::HeadTrackRecord* record);
int TrackIRStartData();
int TrackIRStopData();
// Session start: with tracking running, starts the data; a failure logs "TrackIR : could not start" and closes.
void StartTrackIRSessionData();
