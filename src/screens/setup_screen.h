// The game setup screen ("setup"): where a race is prepared and from which it runs. It owns the Race while
// it lives, shows the track, the race settings and the start grid, lets the user join, add AI drivers and
// choose track and car, and hosts the game session once the race starts. One exists at a time.
#pragma once

#include <cstdint>

#include "interface/screen.h"

struct SetupScreen {
    Screen head;
    char carName[32] = {};
    char localClock[8] = {}, utcClock[8] = {};
    char qualifyingText[32] = {}, raceLengthText[32] = {}, windText[32] = {};
    char trackText[32] = {}, configText[32] = {};
    char variantText[20] = {};
    char conditionsText[32] = {};
    char ownName[32] = {};
    char playerCountText[32] = {};
    // Labels keep a pointer to their text, so texts made for them live as long as the screen.
    char progressText[64] = {};
    uint8_t leaving = 0;
    uint8_t createdInMultiplayer = 0;
    uint8_t refreshDisplayCar = 0;
    uint8_t enterAction = 0;   // 0 nothing, 1 join race, 2 ready ("GO"), 3 cancel ready
    uint8_t promptOpen = 0;
    uint8_t windowTitleSet = 0;
    int quitState = 0;         // 1 a quit was requested, 2 the screen is leaving for it
    uint16_t turntableAngle = 0, lightHeadingOffset = 0;
};

// What the setup screen opens that other screens provide; an absent entry leaves the button without effect.
struct SetupServices {
    void (*openGarage)() = nullptr;                      // the garage as the setup screen's child
    Screen* (*createOptionsScreen)(Screen* parent, int page) = nullptr;
    void (*drawSetupScene)(SetupScreen* screen) = nullptr;  // the track map and the turning display car
};
extern SetupServices gSetupServices;

constexpr int LocalRaceCarLimit = 20;
int SetupCarLimit();  // the race's car limit (20 for a local race)
void SetSetupCarLimit(int limit);

Screen* CreateSetupScreen(Screen* parent);
Screen* SetupScreenUpdate(Screen* screen);
void SetupScreenKey(Screen* screen, int key);
void SetupScreenMouse(Screen* screen, const ScreenMouseEvent& event);
// Codes: 0 the leave question, 1 close or leave, 2 the garage request, 3 the track screen, 4 the Driver page.
void SetupScreenAction(Screen* screen, int ignored, int code);
bool IsSetupScreenIdle();
bool IsSetupScreenTop();
void CommandReady();
void CommandCancel();
void CommandJoinRace();
void ReleaseDisplayCar();
void ApplyLoadedGrid();

// The session clocks brought back near zero on an idle setup screen. Counters in 10 ms ticks, stamps in ms.
struct SessionClocks {
    uint32_t gameClock = 0;   // ms
    uint32_t initTime = 0;    // ms: the session start
    uint32_t netTime = 0, localFrame = 0, sentTick = 0;  // ticks
    uint32_t stamps[4] = {};  // other ms stamps of the session
    int stampCount = 0;
    uint32_t removedMs = 0;   // T: how far the millisecond clocks went back
};
// S = the smallest counter rounded down to whole seconds; with S above 0 the start time keeps its remainder
// below 100 ms, T = what left the start time + 10 S; the clock and the stamps not below T go back by T (a stamp
// below T becomes 0) and the counters by S. Returns S.
uint32_t RebaseSessionClocks(SessionClocks& clocks);
