// What start-up, the frame loop and shut-down need of the main window and the instance hand-off: finding a
// running instance and handing it the start argument, the desktop size, creating the window, the message pump,
// the mouse, and the exit request. The window layer installs its hooks; a hook that is not installed is absent:
// a creation reports failure, a query reports nothing found, the others do nothing.
#pragma once

// Results of the hand-off of the start argument.
constexpr int HandOffFailed = -1;    // refused with its own message box: end with exit code 1
constexpr int HandOffDone = 0;       // handed to the running instance: end with exit code 0
constexpr int HandOffContinue = 1;   // start this instance
constexpr int HandOffOpenHere = 2;   // start this instance; the argument is a file it opens itself

struct WindowSubsystem {
    bool (*findRunningInstance)() = nullptr;
    // A HandOff value. A join address in the command line is decoded in place into the command line to use.
    int (*handOverToRunningInstance)(char* commandLine, bool instanceFound) = nullptr;
    void (*getDesktopSize)(int& width, int& height) = nullptr;  // 0 x 0 without a display
    bool (*createMainWindow)() = nullptr;  // the game window; the host console without graphics is ours
    // Takes every waiting message and dispatches it; a quit message sets the quit flag (SetQuitFlag).
    void (*pumpMessages)() = nullptr;
    void (*deliverMouseMove)() = nullptr;  // the last stored move, once
    void (*clearFrameMarks)() = nullptr;   // the wheel marks and the keys tapped within the last frame
    void (*confineMouse)() = nullptr;      // to the client area
    void (*freeMouse)() = nullptr;
    void (*requestExitHandler)(int reason) = nullptr;
    void (*destroyMainWindow)() = nullptr;
};
extern WindowSubsystem gWindowSubsystem;  // installed for the run; tests install fakes
void ResetWindowSubsystem();
