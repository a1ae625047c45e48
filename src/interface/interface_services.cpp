// The hooks of the interface framework and the program state it reads.
#include "interface/interface_services.h"

#include "core/main_loop.h"
#include "core/main_window.h"
#include "platform/system/clock.h"

// Holds the table of hooks and the optional clock, passes sounds on when a hook is set, and
// answers questions about the program by reading the main loop's and the window's records afresh
// at each call.
InterfaceServices gInterfaceServices;
InterfaceClockFn gInterfaceClock = nullptr;

void ResetInterfaceServices() {
    // Assigning a fresh table drops every hook at once, so subsystems must set theirs again after
    // a reset.
    gInterfaceServices = InterfaceServices{};
    gInterfaceClock = nullptr;
}

void InterfaceSound(int number) {
    if (gInterfaceServices.playInterfaceSound) gInterfaceServices.playInterfaceSound(number);
}

bool InterfaceGraphicsOn() { return gMainLoop.graphicsOn; }
bool InterfaceExiting() { return gMainWindow.exitState != ExitNone; }
int InterfaceNoDraw() { return gMainLoop.noDraw; }
bool CtrlHeld() { return gMainWindow.ctrlHeld != 0; }

void PointerPosition(float& x, float& y) {
    x = gMainWindow.screenX;
    y = gMainWindow.screenY;
}

void WindowPixelSize(int& width, int& height) {
    width = gMainLoop.displayWidth;
    height = gMainLoop.displayHeight;
}

float InterfaceWidthScale() { return gMainLoop.widthScale; }

uint32_t InterfaceMilliseconds() { return gInterfaceClock ? gInterfaceClock() : platform::GetMilliseconds(); }
