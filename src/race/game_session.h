// The game session on screen (race, test drive, lesson or replay), its frame and its 10 ms game step, the race
// start and the session's queries. One session exists at a time behind gSession; the cars belong to the race's
// player slots, the session owns the physics world they are stepped in.
// Game time: GameMs and InitTime in ms, the race step and StepCount in 10 ms steps, network frames in 10 ms ticks.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "physics/contact_points.h"
#include "physics/physics_world.h"
#include "race/start_order.h"

class Car;
struct Race;

enum GameStateValue : int { GameNone = 0, GameStopped = 1, GameLive = 2, GameSprReplay = 3 };

struct GameSession {
    GameSession();
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    void* hostScreen = nullptr;
    int running = 0;
    int backgroundFreed = 0;               // the start let the menu's background picture go
    const char* savedScreenName = nullptr;  // the hosting screen's name before it became "garage"
    PhysicsWorld bodies;  // the active physics world while the session lives
    Car* localCar = nullptr;
    Car* viewedCar = nullptr;
    char replayName[64] = {};
    int isDemo = 0;
    int isEntrySession = 0;
    int exitAtReplayEnd = 0;
    int ffRamp = 0;        // ms, 0..2000
    int keyboardGate = 0;
    float lookTarget = 0, lookAngle = 0, lookRate = 0;  // rad, rad/s
    int lookState = 0, prevLookState = 0;
    float zoomFactor = 1.0f;
    uint8_t isReplay = 0, replayRestartPending = 0, childKeepsControl = 0, editorOpen = 0;
    uint8_t seekPauseAfter = 0, seekPlayerId = 0;
    int stepCount = 0;     // game steps since the race (re)start
    uint8_t clearPushed = 0, restartInProgress = 0;
    // The race's replay recording was stopped by a change it cannot hold (a player left the race): the recording
    // made until then is in its file and can still be saved and played.
    uint8_t sprRecordingStopped = 0;
    uint8_t gameViewPushed = 0;  // the session's frame-clear mode (the game view) is on the clear stack
    uint8_t controlLatches[4] = {};  // Reset Car, Speed Limiter, Traction Control, Ignition
    int shiftTimers[2] = {};         // ms: shift up, shift down
    // Local controls between steps.
    float kbSteerAngle = 0;          // rad, positive to the left
    float steerInput = 0;            // smoothed steering input, -1..1
    float throttleLevel = 0, brakeLevel = 0, clutchLevel = 0, handbrakeLevel = 0;  // 0..1
    uint8_t hornSent = 0, hornQueued = 0, flashSent = 0, flashQueued = 0;
    uint8_t oneStepRequests[2] = {};  // from the keys 3 and 7, 8, 9, 0; cleared after each step
    // Mouse cursor (ms for the timers).
    int cursorShown = 0, cursorHideRequest = 0, lastMouseX = 0, lastMouseY = 0, cursorTimer = 0, mouseActiveTimer = 0;
    int textEntryPending = 0;
    uint32_t skinCheckTime = 0;
    int skinJobState = 0;      // 0 idle, 1 a download announced, 2 a car served, 3 a download being used
    char skinName[20] = {};    // "<car code>_<skin>" of the download being announced
};

// The layout editor's camera as the race places it when the editor opens: 16.16 position, 16-bit heading.
struct EditorCameraPlace {
    FixedVec3 position = {0, 0, 0};
    int16_t heading = 0;
};
extern EditorCameraPlace gEditorCamera;

constexpr int NearestCarLimit = 4;
struct NearestCar {
    Car* car;
    float distanceSquared;  // m^2
};

// State of the frame and the session outside the session record; reset with ResetSessionGlobals.
struct SessionGlobals {
    int gameState = GameNone;
    int sessionPhase = 0;      // 0 between races, 1 race or practice, 2 qualifying
    int paused = 0;
    int seekActive = 0, seekBlocked = 0, seekFromDiDiv = 0, seekFastSkip = 0;
    uint32_t seekTarget = 0;
    int voteResult = 0;        // 0 none, 1 end race, 2 restart, 3 qualify
    int voteCountdown = 0;     // network frames
    // Bit 0 keeps the far false start (6 m before the green light) from being reported as a car event: set in
    // single player and whenever the multiplayer mode changes, clear on a host and on the guests it admits.
    int raceOptionFlags = 1;
    StartOrder pendingStartOrder;  // the order the next restart puts on the grid
    int endOfRaceFlag = 0;     // read by the hosting screen
    int wrongWayArmed = 0;     // the automatic-kick check (race/car_progress.h)
    int frameTimeHistory[16] = {};
    float frameRate = 0;
    int startCountdown = 0;    // seconds
    NearestCar nearest[NearestCarLimit] = {};
    int nearestCount = 0;
    float ffSmoothed = 0;
    int ffLastLevel = 0, ffHoldCount = 0;
    float ffOutput = 0;        // the last force sent
    int dedicatedHost = 0;
    int graphicsOff = 0;
    int viewType = 2;          // 0 follow, 1 heli, 2 TV camera, 3 driver, 4 custom
    int testDriveNaming = 0;
    int aiDebugDisplay = 0;
    int endAtReplayEndRequest = 0;
    int sprRecording = 0;      // a single-player replay records (the recorder comes with replays)
    uint32_t restartMinSeconds = 0;  // host options "rstmin" and "rstend"
    uint32_t restartEndSeconds = 0;
    // Settings read by the frame ("FF Strength ", "FF Step Num ").
    float ffStrength = 1.0f;
    int ffStepNum = 16;
    int hornType = 0;          // 0..4
    int childScreenOpen = 0;   // the hosting screen shows a child screen over the session
    int lessonEndState = 0;    // 2 an attempt dropped, 3 an attempt saved
    char sprName[64] = {};     // the single-player replay playing (restarts reopen it)
};

extern GameSession* gSession;
extern SessionGlobals gGame;
void ResetSessionGlobals();  // no session, GameState 0

void ResetFloatingPoint();  // the SSE control register back to its default

// Life cycle.
GameSession* StartGameSession(void* hostScreen, int kind, int resume);
void EndGameSession(GameSession& session);
void EndSessionRequest();
void ClearRunning(GameSession& session);
void CreateSessionCars(GameSession& session, int resume);
bool StopRecordingForSession(GameSession& session);  // true when a recording would be saved automatically
bool IsShortRace(const GameSession& session);
int SeekReplay(uint32_t step, int pauseAfter);  // 0 started, 1 already there, 9 no session, 11 blocked
void FinishSeek(int code);
void RestartReplay();
// The live race has a recording to save and play: it records, or its recording was stopped by a player leaving.
bool HasSprRecording(const GameSession& session);
// Plays the saved single-player replay `name` from its start; false when it cannot be opened.
bool RestartSprReplay(GameSession& session, const char* name);
// Esc in a lesson or a single-player attempt: an attempt ended before the start is dropped, a longer one is
// saved and replayed.
void FinishAttempt(GameSession& session);
void ReplayEnded(GameSession& session);

// Frame and step.
void GameSessionFrame(uint32_t frameMs, uint32_t stepMs);
int RunGameStep(GameSession& session, int stepMode, int stepsLeft);
void UpdateLookAngle(GameSession& session);
void AdvanceStepCounters(GameSession& session);
void ResolveVotes(GameSession* session);
void BuildNearestCars(const FixedVec3& from, const Car* exclude);
// One frame of the steering force; returns true when a force was sent.
bool StepForceFeedbackOutput(float target, float speed);
int ForceFeedbackHoldFrames(int levelChange);

// Race start and cars.
int ChooseStartCountdown(int players, bool multiplayer, bool qualifying, bool practice, bool hotLapping,
                         bool layoutStart);
void StartRace(GameSession& session, int replay, int resume, uint32_t startStep);
void PlaceCarOnGrid(GameSession& session, int slot, bool inPits, bool resume);
void PlaceOnGridPosition(FixedVec3& position, float& heading, int gridPosition, Car* car, bool noFollow);
bool AddCar(int slot);
bool AddJoiningPlayerCar(int slot);
void ResetPlayerCar(GameSession& session, int slot);
void RemovePlayerCar(int slot);
void ChooseViewedCar(GameSession& session);
// The start of a hot lap: `places` x 10 path nodes behind the last split, across the middle of the drivable
// area, heading along the path. False without a path or splits.
bool GetStartFromPath(FixedVec3& position, float& heading, int places);
// A local player leaves for the spectators (the car leaves local control) or comes back to the race.
void DetachLocalCar();
void AttachLocalCar(int slot);

// Race control packet 17.
void HandleRaceControl(GameSession* session, int connection, const uint8_t packet[4]);
void SetConnectionVote(int connection, int vote, const char* text);
int RemovePlayerFromRace(int playerId, int connection, bool sound);

// Queries and shared operations.
const char* GetSessionTypeText();
bool IsReplaySession();
bool IsFarView();
bool IsLocalCar(const Car* car);
Car* GetViewedCar();
bool AllLocalCarsSettled();
void TogglePause();
void Unpause();
bool QueryObjectsAtPoint(const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit);
bool QueryGroundAtPoint(const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit);
int32_t GroundHeightForCar(int32_t x, int32_t y, int32_t z, bool fromHigh);
int32_t GroundHeightAt(int32_t x, int32_t y, int32_t z, bool fromHigh);
void ReportObjectHit(const FixedVec3& position, float radius);
void ResetAIPathTrackers();
bool IsIdleEntrySession();   // an entry-screen session with no child screen over it
bool IsEditorOpen();
int IsSessionOverlayOn();    // 0 or 1
bool ShowDashboard();
void KeepControlWithChild();  // a chat or command entry over the session keeps the controls running
void RequestTextEntry();      // the lap-data file name is asked for in the next frame
void FinishAttemptIfSession();
void StopSessionRecording();
void PollControlsWithoutSession();  // the frame polls while a session exists
void SetZoomFactor(float zoom);
void PlayViewedCarSound(const Car* car, int kind);  // kind 3: the error sound, else the refused sound
// The race changed in a way a single-player replay could not reproduce: recording stops (also without a
// session) and the driver is told when recordings are saved automatically.
void StopReplayForEdit();
// The graphics device was made again: the cars' drawing parts are rebuilt (when next drawn), the world's people
// made again with the race's seed, and the light map made again; without a session only the light map.
void ReloadSessionGraphics();
// One skin job of the frame: a finished download first, else the first car (slot order) whose skin asks to be
// reloaded or loaded. skinJobState stays as it was when there is nothing to do.
void RefreshOneSkin(GameSession& session);
// Mirrored drawing: the triangle cull mode swaps between its two culling directions.
void FlipCullMode();
int CullFlipState();  // 1 while the counter-clockwise (the device's default) direction is set
// The layout editor over the race view: refused without a session, on a dedicated host, without graphics, in
// a demo or while a screen is open over the race; places the editor camera and opens the editor screen.
bool OpenLayoutEditor();

// Connects the race to the car step, the physics world and the car placement (the race's hooks).
void InstallRaceHooks();
void RemoveRaceHooks();
