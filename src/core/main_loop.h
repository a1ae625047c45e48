// The frame loop: real time measured in wrapping 32-bit milliseconds (compared only through differences),
// limited, bounded and turned into game time; the current screen run once per frame; the interface drawn; the
// window pumped; deferred jobs run last. Other parts read the times, the display size and the no-draw flag.
#pragma once

#include <cstdint>

#include "world/world_services.h"

struct Screen;

constexpr int NudgeTableSize = 50;          // nudge sizes 1..50
constexpr uint32_t FrameBoundMs = 30000;    // a longer frame counts as this long
constexpr uint32_t DedicatedFrameBoundMs = 6000;  // the same for the dedicated modes without graphics
constexpr int MenuFrameTimeMs = 25;
constexpr uint32_t ReplayCheckFrameMs = 1000;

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
    bool downloadFinished = false;
    bool controlFlagsChanged = false;

    Screen* currentScreen = nullptr;
};
extern MainLoopState gMainLoop;
extern Random16 gGeneralRandom;  // drawn once per frame and by anyone who wants a cheap varying number
void ResetMainLoop();

void SetQuitFlag();
// Takes the code when the exit code is still 0, then runs the window's exit request handler.
void RequestExit(int code);
// cfg.txt, card_cfg.txt, interface_cfg.txt and the player profile, in this order; false when one failed.
bool SaveConfiguration();

// The arithmetic of one frame, each step on its own.
void FillNudgeTable(int* periods);
// now - last when the clock advanced, else 0.
uint32_t MeasureFrame(uint32_t lastMs, uint32_t nowMs);
// The target frame length: "Min Frame Time " when limited, raised to the menu frame time in menus.
int FrameTarget(const MainLoopState& s);
// The frame cut to its bound; bounded tells whether it was cut.
uint32_t BoundFrame(uint32_t frameMs, int dedicatedMode, bool& bounded);
// Game ms for a frame: rounded to nearest, halves to even; the fraction carried below a speed of 0.9.
int ComputeStepTime(uint32_t frameMs, float speedFactor, float& carry);
// +1 or -1 when the nudge period boundary was crossed since the last nudge, else 0.
int NudgeStep(uint32_t nowMs, int nudge, const int* periods, uint32_t& lastQuotient);
// Refreshes one kind of time of day when more than 1000 ms passed since the last refresh.
void UpdateTimeOfDay(TimeOfDay& t, uint32_t nowMs);
// Screen metrics from the display size and the view settings' stretch.
void UpdateScreenMetrics(MainLoopState& s);

// Measures, limits, bounds and turns the frame into game time (steps 2 to 9 of a frame).
void AdvanceFrameTime();
// One whole frame; false once the quit flag is set.
bool RunFrame();
// Frames until the quit flag is set; maxFrames > 0 stops earlier (tests and harnesses).
void RunFrameLoop(int maxFrames = 0);
