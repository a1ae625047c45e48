// The state of the run that the frame loop (program/main_loop.h) keeps and every floor reads: the times, the
// start mode, the display size and the no-draw flag, the deferred requests; and the exit request.
#pragma once

#include <cstdint>

#include "core/random16.h"

struct Screen;

constexpr int NudgeTableSize = 50;          // nudge sizes 1..50
constexpr int MenuFrameTimeMs = 25;

enum DedicatedMode : int { DedicatedNone = 0, DedicatedWindow = 1, DedicatedNoGfx = 2, DedicatedInvisible = 3 };

// The local and universal time of day, each refreshed every other second.
struct TimeOfDay {
    int localHour = 0, localMinute = 0;
    int universalHour = 0, universalMinute = 0;
    bool localNext = false;       // which kind the next refresh reads; universal first
    uint32_t lastRefreshMs = 0;   // clock reading of the last refresh
};

// From the start of the program to its end; ResetMainLoop gives the state before start-up.
struct MainLoopState {
    int quitFlag = 0;
    int exitCode = 0;             // the first nonzero RequestExit wins

    uint32_t frameTime = 0;       // ms, the last frame after limiting and bounding
    uint32_t runTime = 0;         // ms, sum of bounded frame times
    int stepTime = 0;             // ms of game time added in this frame
    uint32_t gameTime = 0;        // ms, sum of step times
    float speedFactor = 1.0f;
    float speedCarry = 0.0f;      // fraction carried while the speed factor is below 0.9
    int nudgePeriods[NudgeTableSize] = {};  // entry k-1: round(5000 / k) ms
    uint32_t lastNudgeQuotient = 0;
    uint32_t lastFrameClock = 0;  // clock reading at the end of the last measurement
    TimeOfDay timeOfDay;

    // Start mode and graphics: set once the command line is read.
    int startMode = 1;
    int dedicatedMode = DedicatedNone;
    bool graphicsOn = true;
    bool hostConsole = false;     // the window is the terminal host console
    bool windowCreated = false;

    int noDraw = 0;
    int displayWidth = 0, displayHeight = 0;
    int desktopWidth = 0, desktopHeight = 0;
    float heightToWidth = 1.0f, aspect = 1.0f;
    float pixelWidth = 0.0f, pixelHeight = 0.0f;  // screen units per pixel
    float widthScale = 1.0f;                      // interface width scale
    uint32_t startupFileMinutes = 0;              // skin ages are measured against it

    // Written by the game session; read here.
    int gameState = 0;            // 0 start, 1 stopped or no game, 2 live game, 3 replay playback
    int noViewedCar = 0;
    bool sessionExists = false;
    int letterboxMark = 0;
    int menuFrameTime = MenuFrameTimeMs;  // 10 ms while the host-list ping scan runs
    void (*speedFactorReset)() = nullptr; // the game session is told when a long frame resets the speed

    // Deferred requests, carried out at the end of the frame.
    int fullScreenRequest = -1;
    bool windowRequest = false;
    bool resizeRequest = false;
    bool controllerRestartRequest = false;
    bool controlFlagsChanged = false;

    Screen* currentScreen = nullptr;
};
extern MainLoopState gMainLoop;
extern Random16 gGeneralRandom;  // drawn once per frame and by anyone who wants a cheap varying number
void ResetMainLoop();

void SetQuitFlag();
// Takes the code when the exit code is still 0, then runs the window's exit request handler.
void RequestExit(int code);
