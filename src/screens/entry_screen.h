// The entry screen ("entry"): the main menu and the root of every later screen. It opens the game setup,
// track, options, replay and multiplayer screens as its children, plays replays that are asked for (hosting
// their game session), restarts a host when asked and ends the program through the credits screen.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"

enum EntryReplayState : int {
    ReplayIdle = 0, ReplayQueued = 1, ReplayOpening = 2, ReplayLoadingTrack = 3, ReplayFetchingSkins = 4,
    ReplayCheckLength = 5, ReplayMeasuringLength = 6, ReplayStarting = 7,
};

struct EntryScreen {
    Screen head;
    uint8_t sessionHosted = 0;
    uint8_t replayState = ReplayIdle;
    uint8_t multiplayerReplay = 0;
    uint8_t unloadAfterReplay = 0;  // the replay's older rules: its World is thrown away after it
    int resetConnection = 0;
    int setupAfterTrack = 0;
    uint32_t restartTime = 0;  // game ms
    char replayName[128] = {};
    char loadingText[64] = {};
};

// The screens the entry screen opens that come from elsewhere; an absent one leaves its row without effect.
struct EntryServices {
    Screen* (*createTrainingScreen)(Screen* parent) = nullptr;
    Screen* (*createMultiplayerScreen)(Screen* parent) = nullptr;
    Screen* (*createOptionsScreen)(Screen* parent, int page) = nullptr;
    void (*openReplayBrowser)(Screen* parent) = nullptr;
    bool (*openMprReplay)(const char* name) = nullptr;
    void (*runScript)(const char* name) = nullptr;
};
extern EntryServices gEntryServices;

Screen* CreateEntryScreen(Screen* parent);
Screen* EntryScreenUpdate(Screen* screen);
void EntryScreenKey(Screen* screen, int key);
void EntryScreenMouse(Screen* screen, const ScreenMouseEvent& event);
void EntryMenuClick(Screen* screen, ControlWord click, ControlWord code);
void QueueEntryReplay(EntryScreen* screen, const char* name, int multiplayer);
void OpenSPRFromBrowser(Screen* screen, const char* name);
void OpenMPRFromBrowser(Screen* screen, const char* name);
bool CanOpenSetupScreen();
void OpenSetupFromEntry();
// The instance hand-off may open a file now: the entry screen is idle (or an entry session plays).
bool CanAcceptOpenRequest();
