// What the local commands (views, car and player choice, joining and leaving, external programs, the entry and
// race setup screens, AI drivers) reach in other subsystems. The owners fill these in when they exist; an empty
// function is a part that is not there, and the command then does what the Part gives for that state (a screen
// that is not there is never idle, so its commands are refused with the screen's text).
#pragma once

#include <functional>

struct LocalCommandServices {
    // Screens.
    std::function<bool()> entryScreenIdle;   // the entry screen can open the setup screen or a replay
    std::function<bool()> setupScreenIdle;
    std::function<void()> openSetupFromEntry;
    std::function<void(const char* name, int kind)> requestReplay;  // kind 1 single-player, 2 multiplayer
    std::function<void()> clearSetupSelection;  // the setup screen's selected player row becomes none
    std::function<void()> commandReady, commandCancel, commandJoinRace;
    std::function<bool()> garageOpen;
    std::function<void(const char* name)> selectGarageColours;
    // Views (scene).
    std::function<void()> loadCarViews, layoutScreens, markCarViewsChanged;
    std::function<void(int type)> setViewType;  // the view keys' choice: the host's cockpit rule holds
    std::function<int()> viewType;
    std::function<bool(float& current, float& low, float& high)> fovLimits;
    std::function<void(float degrees)> setFov;  // stores, shows the notice and lays the screens out again
    // Race and session.
    std::function<bool()> lessonRunning;
    std::function<bool()> hotLapMode;
    std::function<bool(int carIndex)> carAllowed;  // by both allowed-car masks of the host
    std::function<void()> markLocalPlayerChanged;
    std::function<void()> sendPlayerChanges;
    std::function<void()> joinRace;
    std::function<bool()> trackChanging;  // "add AI driver" is refused while the track changes
    std::function<const char*()> aiRefusal;  // a reason the track or the race gives, or null
    std::function<int(const char* name)> aiNameIndex;  // among the AI names, -1 unknown
    std::function<int()> pickNextFreeAI;               // -1 when every name is in use
    std::function<const char*(int index)> aiName;
    std::function<void(int index)> requestAddAI;
    std::function<void(bool alt, int number, const char* text)> setFunctionKeyMessage;  // number 1..12
    // External programs.
    std::function<void(int port)> didivOpen;
    std::function<void()> didivShutdown;
    std::function<void()> didivShowStatus;
    std::function<bool()> didivIsOpen;
    std::function<void(const char* text)> didivMessageOut;
};
extern LocalCommandServices gLocalCommandServices;
