// What start-up, the frame loop, shut-down and the player profile need of the input devices: starting and
// releasing the controllers and force feedback, the player's controls file and the calibrations, polling, head
// tracking, and the car tables built at start-up. The input subsystem installs its implementation; until
// then these services are absent: an operation that can fail reports failure, the others do nothing. The car
// tables are built for real in either case.
#pragma once

class InputSubsystem {
public:
    virtual ~InputSubsystem() = default;
    virtual int InitDirectInput() { return 1; }    // 0 on success: the controllers are open
    virtual int InitDirectInputFF() { return 1; }  // nonzero on failure
    virtual void FreeDirectInput() {}
    virtual void LoadControls(const char*) {}      // the player's controls file, or the built-in set
    virtual int LoadTrackIR() { return 2; }        // 0 loaded, 1 not installed, 2 failed
    virtual void StartTrackIRData() {}             // head tracking for the session
    virtual bool ControlsClutchFlag() { return false; }  // the clutch flag of the loaded controls file

    virtual void SetDefaultControls() {}     // the built-in assignment
    virtual void ResetCalibrations(bool) {}  // keep flag
    virtual void BuildVehicleTables();       // vehicle classes, tyre force curves, tyre grip by surface
    virtual void PollControls() {}
    virtual void SaveCalibrations() {}
    virtual void SaveControls() {}
    virtual void CloseTrackIR() {}
};

// Not owned; null uninstalls.
void InstallInputSubsystem(InputSubsystem* services);
InputSubsystem* GetInputServices();
// The installed services, or the absent ones.
InputSubsystem& Input();
