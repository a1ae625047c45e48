// The screens' shared record and the frame clocks handed to the packet loop and the game session.
#include "screens/screens_state.h"

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_controls.h"
#include "interface/interface_services.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/session_keys.h"

// Holds the screens' one shared record and links a host screen with the game session it runs:
// clocks and mouse events go in, prompts open over the host. The host's child slot decides whether
// a prompt may open and whether the session counts as covered.
ScreensState gScreens;

void ResetScreensState() { gScreens = ScreensState{}; }

uint32_t ScreenGameMs() { return gMainLoop.gameTime; }
uint32_t ScreenFrameMs() { return gMainLoop.frameTime; }
int ScreenStepMs() { return gMainLoop.stepTime; }

void SyncNetClocks() {
    if (!gNet) return;
    gNet->gameClock = gMainLoop.gameTime;
    gNet->msClock = gMainLoop.runTime;
    gNet->frameMs = gMainLoop.frameTime;
}

void RunHostedSessionFrame(Screen* host) {
    SyncNetClocks();
    gGame.childScreenOpen = host && host->child ? 1 : 0;
    GameSessionFrame(gMainLoop.frameTime, uint32_t(gMainLoop.stepTime));
    if (host && host->child) RunChildScreen(host);
    // The child may have closed or a new one opened during the frame, so the flag set before it is
    // taken again.
    gGame.childScreenOpen = host && host->child ? 1 : 0;
}

Screen* SessionHostScreen() { return gSession ? static_cast<Screen*>(gSession->hostScreen) : nullptr; }

void OpenSessionTextEntry(const char* prompt, int length, const char* initial, void (*done)(const char* text)) {
    Screen* host = SessionHostScreen();
    if (!host || host->child || !done) return;
    // The lambda below captures nothing, so the callback waits in the shared record.
    gScreens.sessionEntryDone = done;
    auto entered = [](Screen*, const char* text, int) {
        void (*to)(const char*) = gScreens.sessionEntryDone;
        // Cleared before the call, so a callback that opens another text entry keeps the new
        // callback it stores.
        gScreens.sessionEntryDone = nullptr;
        if (to && text) to(text);
    };
    OpenTextEntry(host, entered, prompt, length, 0, initial, 0, EntryKindFileName, nullptr);
}

void OpenSessionPrompt(const char* start) {
    Screen* host = SessionHostScreen();
    if (host && !host->child) OpenCommandPrompt(host, start);
}

void PassMouseToSession(const ScreenMouseEvent& event) {
    if (!gSession) return;
    // The race display's controls (the replay bar's buttons, the position list) take the event first.
    Screen* host = SessionHostScreen();
    // During a seek or while a click is awaited, the display is passed over and the session gets
    // the event directly.
    if (host && !gGame.seekActive && !gSessionDisplay.clickWaiting && HandleInterfaceMouse(host, event)) return;
    MouseEvent e{};
    e.dx = event.dx;
    e.dy = event.dy;
    e.leftHeld = event.leftHeld;
    e.rightHeld = event.rightHeld;
    e.clickKind = event.press;
    e.wheel = event.wheel;
    GameSessionMouse(*gSession, e);
}

void AddFrontScreenDiDivButtons(Screen* screen, bool ownInterface) {
    const InterfaceServices& ui = gInterfaceServices;
    if (!ui.diDivButtonFlags || !ui.addDiDivButtons) return;
    const int flags = ui.diDivButtonFlags();
    // With flags 9, a screen showing its own interface passes true and a covered one false; with
    // flags 1, a covered screen adds nothing.
    if (ownInterface && (flags & 1))
        ui.addDiDivButtons(screen, true);
    else if (flags & 8)
        ui.addDiDivButtons(screen, false);
}

void ClearDiDivButtonsKey(bool local) {
    if (gInterfaceServices.clearDiDivButtons) gInterfaceServices.clearDiDivButtons(local);
}
