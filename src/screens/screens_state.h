// What the menu screens share: the pointers that name the single screens while they live, the flags of the
// race set-up road (hot-lap mode, host restart state, the pending request to open a replay) and the frame's
// clocks as the screens see them. One record for the run; ResetScreensState gives the state at program start.
#pragma once

#include <cstdint>

struct Screen;
struct ScreenMouseEvent;
struct EntryScreen;
struct SetupScreen;
struct TrackScreen;
struct HelpScreen;
struct CarListScreen;

enum HostRestartState : int {
    RestartLeaveProgram = -1, RestartNone = 0, RestartSessionEnded = 1, RestartHost = 2, RestartScheduled = 3,
    RestartAfterDisconnect = 4,
};

struct ScreensState {
    EntryScreen* entry = nullptr;
    SetupScreen* setup = nullptr;
    TrackScreen* track = nullptr;
    HelpScreen* help = nullptr;
    CarListScreen* carList = nullptr;
    bool carListShown = false;     // the interface leaves out the background and the game view
    int hotLapMode = 0;
    int hostRestart = RestartNone;
    int sessionKind = 0;           // 0 none, 1 race, 2 qualifying
    int selectedPlayer = -1;       // index into the race's slots
    int helpConfirmed = 0;
    int nextAI = 0;                // the remembered index into the AI names
    int cameraScreen = 0;          // a screen that needs the camera is shown
    int guestWaitingForTrack = 0;
    int layoutReadyState = 0;      // 1 waiting for the guests, 2 the layout was sent
    uint32_t carsInForce = 0xFFFFF;  // the allowed-cars mask in force (one bit per car index)
    uint32_t carsOfHost = 0xFFFFF;   // the host's configured mask
    bool soundPausedForWorld = false;  // the world paused the sound output while it changes its conditions
    void (*sessionEntryDone)(const char* text) = nullptr;  // where the game session's open text entry goes
};
extern ScreensState gScreens;
void ResetScreensState();

// The frame's times: the main loop's game clock (gMainLoop.gameTime, which the set-up screen may rebase), this
// frame's real length and the game time it added.
uint32_t ScreenGameMs();
uint32_t ScreenFrameMs();
int ScreenStepMs();
// Hands the frame's clocks to the packet loop before a screen runs network frames or a game session.
void SyncNetClocks();
// The frame of the game session hosted by a screen, with this frame's times, then the host's child screen (the
// in-game menu, a prompt) over it.
void RunHostedSessionFrame(Screen* host);
// A screen's mouse event handed to the game session it hosts.
void PassMouseToSession(const ScreenMouseEvent& event);
// The session's host screen.
Screen* SessionHostScreen();
// The game session's prompts over its host screen: a name typed for the session (a replay to save, lap data),
// handed to `done`; and the chat and command prompt, starting with `start`. Nothing opens over another child.
void OpenSessionTextEntry(const char* prompt, int length, const char* initial, void (*done)(const char* text));
void OpenSessionPrompt(const char* start);
// External programs' buttons on a front screen (entry or game setup): every button while the screen shows its own
// interface (no child open) and buttons exist, else only the always-shown ones. Shift+B and Shift+I clear the
// local programs' and the host programs' buttons.
void AddFrontScreenDiDivButtons(Screen* screen, bool ownInterface);
void ClearDiDivButtonsKey(bool local);
