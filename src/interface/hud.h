// The race display drawn over the 3D view of a race, test drive or replay: the top line, start lights, centre
// messages, timing panel, lists, track map, screen dials, pedal bars, F-key panels and the replay bar.
#pragma once

#include <cstdint>

class Car;
struct GameSession;
struct Screen;

constexpr int HudNoticeSize = 80;
constexpr int HudNoticeMs = 4000;
constexpr int HudShortNoticeMs = 1000;
constexpr int HudQueuedNoticeMs = 6000;

enum HudStateValue : int { HudHidden = 0, HudShown = 1, HudNothing = 2 };

// The figures the display was given in its last frame for the viewed car (what its read-outs show).
struct HudFigures {
    bool valid = false;
    float speed = 0;       // m/s
    int gear = 1;          // gear byte: 0 reverse, 1 neutral, 2.. forward gears
    float revs = 0;        // 1000 rpm
    int lap = 0;           // the lap counter: laps done + 1; 0 when not shown
    int raceLaps = 0;      // the "/n" part, 0 without it
    int place = 0;         // viewed place + 1; 0 none
    int dialResult = 0;    // what the screen dials returned (0 none drawn)
    bool mapDrawn = false;
    bool resultsTable = false;
    bool positionList = false;
    bool startLights = false;
    bool driveHint = false;  // the lines on how to drive were shown
    bool starterHint = false;  // the line on starting a stopped engine was shown
};

struct HudNotice {
    char text[HudNoticeSize] = {};
    int codePage = 0;
    int remainingMs = 0;
    bool fromQueue = false;
};

// The centre message the display chose for a frame: which rule applied, the big line and the sub line.
enum CentreKind : int {
    CentreNone = 0, CentreExiting, CentreReplayError, CentrePaused, CentreCarError, CentreVote, CentreNoCars,
    CentreWrongWayWarning, CentreRetired, CentreLesson, CentreYellowFlag, CentreBlueFlag, CentrePitStop, CentreRaceControl, CentreWrongWay,
    CentrePenalty, CentreFreshTime, CentreSession, CentreArrow, CentreCountdown, CentreGo,
};
struct CentreMessage {
    int kind = CentreNone;
    char big[128] = {};
    uint32_t bigColour = 0;
    bool latin = false;  // drawn in code page 0
    char sub[128] = {};
    uint32_t subColour = 0;
};

struct HudState {
    HudNotice notice, queued;
    bool hasQueued = false;
    char lessonText[HudNoticeSize] = {};
    char skinSaveText[HudNoticeSize] = {};
    char statusText[HudNoticeSize] = {};
    int viewedPlace = -1;
    float mapAngle = 0.78539816f;
    uint32_t highlight[2] = {0xFFFFFF78u, 0xFF5050FFu};
    int panelMode = 0;          // 0 none, 1 tyres, 2 suspension, 3 live settings, 4 pit instructions
    int resultsListMode = 1;    // 0 off, 1 automatic, 2 always
    int optionsPage = -1;       // the open options page, -1 none
    bool connectionTableShown = false;
    bool lessonRunning = false;
    float replayBarRight = 1.0f;  // the replay slider's right end; reset by the game frame each frame
    HudFigures figures;
    CentreMessage centre;         // the centre message of the last frame
    bool ownCarMoved = false;     // the local car has driven off since the session started: no more driving hint
    int yellowHold = 0, blueHold = 0;  // game steps a flag message still holds after its cause ended
    uint32_t holdStep = 0;        // race step the holds were last counted at
};
extern HudState gHud;

// The in-game page the session's keys select (Shift+L, Shift+A): 0 none, 1 the suspension diagrams, 2 the
// engine-sound editor. While one is open the rest of the display is drawn as if hidden.
enum HudEditorPageValue : int { HudNoPage = 0, HudSuspensionPage = 1, HudSoundEditorPage = 2 };
int HudEditorPage();
bool HudEditorPanelOpen();

// Aspect factor of the display (screen width over height; 1 without a size).
float HudAspect();
// The HUD state: 0 hidden, 1 shown, 2 nothing drawn (the session's display mode).
int HudStateNow();

void ResetHudState();
void SetHudCentreText(const char* text);
void StartHudNotice(int durationMs);
// In the top line for 4 s when the top line was drawn this frame, else a message line.
void ShowHudNotice(const char* text, uint32_t colour);
void ShowShortHudNotice(const char* text, uint32_t colour);
// Once per frame before the screens: clears the notice route and the narrow flag, the message top back to -1.
void ResetHudFrame();

using ReplayBarCallback = void (*)(Screen* owner, int id);
int DrawRaceHud(Car* viewed, Car* local, int viewType, GameSession* session, ReplayBarCallback replayBar);
void DrawMinimalHud(Car* viewed, GameSession* session);
void DrawCentreMessage(Car* car);
// The banner of a decided vote's countdown (the race or qualifying ending, starting or restarting) over a screen
// that hides the race display; nothing without one.
void ShowRaceControlCountdown();
// The first centre message that applies to the viewed car (none drawn); counts the flag holds.
CentreMessage ChooseCentreMessage(const Car* car, int viewType);
// The F-key panels: live settings, pit instructions, or per wheel the tyre or suspension panels with the G and
// condition boxes.
void DrawHudPanel(Car& car, float extent, int dialMode, bool pedalBars);

// How to drive with the controls as bound (interface/drive_hints.h), two lines under the centre message for a new
// driver; above them, whenever the own car's engine is off, how to start it.
constexpr int DriveHintSteps = 800;  // the session's first 8 s show it even once the car is under way
// Whether the driving hint shows: for the local driver of a live session (no dedicated host, replay or
// demonstration) with the display shown, while the car has not driven off or in the session's first seconds.
bool DriveHintDue(const Car* local, const GameSession* session);
// Whether the starter line shows: the local driver's engine is off in a live session with the display shown (a
// lesson too), on a car that has a starter.
bool StarterHintDue(const Car* local, const GameSession* session);

// The decisions of the race display, exposed for the screens and for tests.
// Whether the screen dials show in a view type (0 follow, 1 heli, 2 track camera, 3 driver, 4 custom).
bool ScreenDialsShown(int viewType);
bool ShouldShowResultsTable(const Car* viewed, const Car* local);
int FindViewedPlace(const Car* viewed);
// What the top line shows: 0 nothing, 1 the notice, 2 the skin-save text, 3 the status text, 4 a skin download,
// 5 the clock, 6 the frame rate.
int TopLineKind(bool skinDownload);

struct StartLightsLayout {
    int count = 4;          // lamps per column
    float x0 = -0.9f, top = -0.9f;
    float panelHeight = 0, lampSpacing = 0, firstLamp = 0;
    bool lit[4] = {};       // red lamps 0..2, green lamp 3
};
StartLightsLayout ComputeStartLights(int filledSlots, int lightState, bool narrow, int side, float timingBottom);
bool StartLightsDue();
