// The in-game menu: a column of menu lines over the running race or replay (options, pits or garage, join or
// spectate, replay, race control, resume) and a bottom button to end the race or leave. It only records the
// chosen line; the action runs when the menu has closed and been freed, so that a screen the action opens can
// take the menu's place.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

enum GameMenuMode : int { MenuLiveRace = 0, MenuInstantReplay = 1, MenuSprReplay = 2, MenuMprReplay = 3 };

constexpr int MenuHintSlots = 16;

struct GameMenuScreen {
    Screen head;
    int chosenAction = 0;
    int mode = MenuLiveRace;
    int hintCount = 0;
    char hints[MenuHintSlots][16] = {};
};

// What the menu's actions reach that other screens provide; an absent one leaves its action without effect.
struct GameMenuServices {
    Screen* (*createOptionsScreen)(Screen* parent) = nullptr;
    Screen* (*replayFromMenu)(Screen* host) = nullptr;  // the screen it opened as the host's child, or none
    void (*requestLapDataOutput)() = nullptr;
};
extern GameMenuServices gGameMenuServices;

Screen* CreateGameMenuScreen(Screen* parent, int mode);
Screen* UpdateGameMenu(Screen* screen);
void GameMenuKey(Screen* screen, int key);
void GameMenuMouse(Screen* screen, const ScreenMouseEvent& event);
void ChooseGameMenuAction(Screen* screen, ControlWord a, ControlWord value);
const char* AddMenuKeyHint(GameMenuScreen* menu, char key);
// The game session's Esc: the menu as the child of the screen that hosts the session.
void OpenGameMenu(int mode);
// The value a key chooses in a mode (0 none), as the key table has it.
int GameMenuKeyAction(int key, bool shift, int mode, bool replayLineShown);
