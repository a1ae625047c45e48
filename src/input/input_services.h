// What start-up, shut-down and the player profile need of the input devices: starting and releasing the
// controllers and force feedback, the player's controls file, and head tracking. The input subsystem installs
// its implementation; until then these services are absent and their callers say so.
#pragma once

class InputServices {
public:
    virtual ~InputServices() = default;
    virtual int InitDirectInput() = 0;    // 0 on success: the controllers are open
    virtual int InitDirectInputFF() = 0;  // nonzero on failure
    virtual void FreeDirectInput() = 0;
    virtual void LoadControls(const char* playerName) = 0;  // the player's controls file, or the built-in set
    virtual int LoadTrackIR() = 0;        // 0 loaded, 2 not available, anything else a failure
    virtual void StartTrackIRData() = 0;  // head tracking for the session
    virtual bool ControlsClutchFlag() = 0;  // the clutch flag of the loaded controls file
};

// Not owned; null uninstalls.
void InstallInputServices(InputServices* services);
InputServices* GetInputServices();
