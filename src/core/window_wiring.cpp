#include "core/window_wiring.h"

#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/window_subsystem.h"
#include "platform/system/exit_signals.h"
#include "platform/system/instance_socket.h"
#include "platform/window/platform_window.h"

WindowWiring gWindowWiring;

namespace {

bool FindRunningInstance() {
    return platform::FindRunningInstances(gWindowWiring.runningInstance) > 0 &&
           !gWindowWiring.runningInstance.empty();
}

int HandOver(char* commandLine, bool instanceFound) {
    const char* running = instanceFound ? gWindowWiring.runningInstance.c_str() : nullptr;
    return HandOverToRunningInstance(running, commandLine);
}

// Start-up only asks for the game window; without graphics the terminal console owns the exit signals.
bool CreateGameWindow() { return CreateMainWindow(false); }

void PumpMessages() {
    if (!PumpWindowMessages()) SetQuitFlag();
}

void ConfineMouse() { platform::SetPointerConfined(true); }
void FreeMouse() { platform::SetPointerConfined(false); }

void DestroyMainWindow() {
    ResetHandOff();  // stops listening and removes this instance's socket
    platform::RemoveExitSignalHandlers();
    platform::DestroyPlatformWindow();
}

}  // namespace

void ResetWindowWiring() { gWindowWiring = WindowWiring{}; }

void InstallWindowSubsystem() {
    ResetWindowSubsystem();
    WindowSubsystem& w = gWindowSubsystem;
    w.findRunningInstance = FindRunningInstance;
    w.handOverToRunningInstance = HandOver;
    w.getDesktopSize = platform::GetDesktopSize;
    w.createMainWindow = CreateGameWindow;
    w.pumpMessages = PumpMessages;
    w.deliverMouseMove = DeliverMouseMove;
    w.clearFrameMarks = ClearFrameMarks;
    w.confineMouse = ConfineMouse;
    w.freeMouse = FreeMouse;
    w.requestExitHandler = RequestExitHandler;
    w.destroyMainWindow = DestroyMainWindow;
    InstallWindowModeHooks();
}

void InstallWindowModeHooks() {
    // The window's mode changes wait for the end of the frame, where the frame loop carries them out.
    WindowServices& h = gWindowServices;
    h.requestFullScreen = [](int modeIndex) { gMainLoop.fullScreenRequest = modeIndex; };
    h.requestWindow = [] { gMainLoop.windowRequest = true; };
    h.requestResize = [] { gMainLoop.resizeRequest = true; };
    h.fullScreenModeIndex = [] { return gConfig.fullScreenModeIndex; };
    h.presetModeIndex = [](int slot) { return slot >= 1 && slot <= 4 ? gConfig.presetModeIndex[slot - 1] : -1; };
    // Full screen covers the chosen display mode; a window is as large as its client area. (Without this the
    // first full-screen start asked for the size the window was created with, 640 x 480.)
    h.displaySize = [](int& width, int& height) {
        if (!gConfig.startWindowed && gMainLoop.displayWidth > 0 && gMainLoop.displayHeight > 0) {
            width = gMainLoop.displayWidth;
            height = gMainLoop.displayHeight;
            return;
        }
        int x = 0, y = 0;
        width = height = 0;
        platform::GetClientRect(x, y, width, height);
    };
}
