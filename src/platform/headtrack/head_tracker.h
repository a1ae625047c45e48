// A head-tracking source behind the calls the program makes of a tracker client library: find and load it,
// look up its entry points, register, and read one data record per frame. Every call answers 0 on success.
// The built-in source is none: it reports the library as not installed. Main thread only.
#pragma once

#include <cstdint>

namespace platform {

// One frame of tracker data. Rotations (yaw, pitch, roll) run -16383..16383 for -pi..pi; translations are in
// 1/65536 m.
struct HeadTrackRecord {
    uint16_t status = 0;     // 0: valid data
    uint16_t signature = 0;  // changes with every new frame of data
    uint32_t unused = 0;
    float yaw = 0.0f, pitch = 0.0f, roll = 0.0f;
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

constexpr int HeadTrackerLoaded = 0;
constexpr int HeadTrackerNotInstalled = 1;

class HeadTracker {
public:
    virtual ~HeadTracker() = default;
    virtual int Load() { return HeadTrackerNotInstalled; }  // finds and loads the client library
    virtual bool HasEntryPoints() { return false; }          // every entry point the program names is there
    virtual int Unload() { return 0; }
    virtual int RegisterWindowHandle(void* /*window*/) { return 1; }
    virtual int UnregisterWindowHandle() { return 1; }
    virtual int RegisterProgramProfileID(uint16_t /*id*/) { return 1; }
    virtual int QueryVersion(uint16_t& version) {
        version = 0;
        return 1;
    }
    virtual int RequestData(uint16_t /*flags*/) { return 1; }
    virtual int GetData(HeadTrackRecord& /*record*/) { return 1; }
    virtual int StartDataTransmission() { return 1; }
    virtual int StopDataTransmission() { return 1; }
};

// Not owned; null returns to the built-in source (none).
void InstallHeadTracker(HeadTracker* tracker);
HeadTracker& HeadTrackerSource();

}  // namespace platform
