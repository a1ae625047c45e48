// The multiplayer screen ("multi"), opened from the main menu: the driver's online settings and the ways online
// (the host list, a host by address, a new host, finding a user). It stays under the screens it opens and, once
// a session runs, under the game setup screen; it closes through its back button, the quit flag or an ended
// session, always after the last connect attempt has ended.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct MultiplayerScreen {
    Screen head;
    char title[64] = {};            // title text while closing
    int windowRequested = 0;        // this screen asked for windowed mode before opening a child
    int closing = 0;                // waits for connect attempts to end
    int awaitTrack = 0;             // a track is being chosen before the start-host screen opens
    int pendingSkinChoice = 0;      // 1 car skins, 2 helmet skins: a high-resolution choice waits for its answer
    int savedCarSkinChoice = 0;
    int savedHelmetSkinChoice = 0;
    const char* carSkinTexts[3] = {};
    const char* helmetSkinTexts[3] = {};
};

// What the multiplayer screen needs from parts built elsewhere; an absent one leaves its row without effect.
struct MultiplayerServices {
    Screen* (*createGameListScreen)(Screen* parent) = nullptr;
    int (*busyConnectSlots)() = nullptr;  // connect attempts still running (their threads end on their own)
};
extern MultiplayerServices gMultiplayerServices;

Screen* CreateMultiplayerScreen(Screen* parent);
Screen* UpdateMultiplayerScreen(Screen* screen);
void MultiplayerScreenKey(Screen* screen, int key);
void MultiplayerScreenMouse(Screen* screen, const ScreenMouseEvent& event);
// 0 back, 1 start new host, 2 join specific host, 3 display list of hosts, 4 find user online.
void MultiplayerAction(Screen* screen, ControlWord click, ControlWord index);
void RequestWindowWhileConnecting(MultiplayerScreen* screen);
void ConfirmCarSkinChoice(MultiplayerScreen* screen);
void ConfirmHelmetSkinChoice(MultiplayerScreen* screen);
void FindUserEntered(Screen* screen, const char* text, int value);
