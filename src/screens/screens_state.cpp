// The screens' shared record and the frame clocks handed to the packet loop and the game session.
#include "screens/screens_state.h"

#include "core/main_loop.h"
#include "core/main_window.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/session_keys.h"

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
    gGame.childScreenOpen = host && host->child ? 1 : 0;
}

Screen* SessionHostScreen() { return gSession ? static_cast<Screen*>(gSession->hostScreen) : nullptr; }

void PassMouseToSession(const ScreenMouseEvent& event) {
    if (!gSession) return;
    MouseEvent e{};
    e.dx = event.dx;
    e.dy = event.dy;
    e.leftHeld = event.leftHeld;
    e.rightHeld = event.rightHeld;
    e.clickKind = event.press;
    e.wheel = event.wheel;
    GameSessionMouse(*gSession, e);
}
