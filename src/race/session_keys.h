// The keys and mouse of the game session: one dispatch on the key code with the Shift state (views, pause,
// replay control, votes, sound, the race display's modes, force-feedback strength, gear-shift mode, horn,
// replay saving, the prompt and the menus), the mouse's clicks, and the cursor that hides while the mouse rests.
// Key codes are the window's (core/main_window.h): virtual keys below 256, the program's own keys from 256.
// Keys refused in the current state play interface sound 3.
#pragma once

#include <cstdint>

struct GameSession;
struct MouseEvent;

constexpr int RefusedSound = 3;
constexpr uint32_t VoteActionSpacingMs = 1000;
constexpr int CursorShowMs = 1500;
constexpr int SessionNoticeMs = 4000;

enum VoteAction : int { VoteJoin = 1, VoteLeave = 2, VoteSpectate = 3, VoteRestart = 4, VoteQualify = 5, VoteEnd = 6 };

// The race display's state the keys change (the display reads it). Cleared with ResetSessionKeys.
struct SessionDisplayState {
    int hidden = 0;          // the whole interface hidden
    int displayMode = 1;     // 0, 1 or 2
    int panel = 0;           // open panel: 0 none, 1, 2
    int forcesDisplay = 0;
    int viewClick = 0;       // a click in the view, read by the display and the layout editor
    int clickWaiting = 0;    // a click on the display waits to be resolved
    int menuFlag = 0;        // the display's menu is up
    int cursorHidden = 0;    // the system cursor is hidden by the session
    int autoJoin = 0;        // the automatic-join request
    int messageBlocking = 0; // 0 none, 1, 2
    uint32_t lastVoteActionMs = 0;
    int voteActionSent = 0;
};
extern SessionDisplayState gSessionDisplay;

// What the keys open or ask of the screens, the prompt, the network's operations and the replays. Every entry
// may be absent: the key then does nothing more than its own state change.
struct SessionKeyServices {
    void (*openGameMenu)(int kind) = nullptr;
    void (*openOptions)() = nullptr;
    void (*openPrompt)(const char* start) = nullptr;
    // A text entry whose answer goes to done; prompt is the English text.
    void (*openTextEntry)(const char* prompt, int length, const char* initial, void (*done)(const char*)) = nullptr;
    void (*voteAction)(int action) = nullptr;  // join, leave, spectate, restart, qualify, end (network)
    void (*cancelVote)() = nullptr;
    bool (*stopVotes)() = nullptr;             // true when a vote was cancelled
    void (*clearDiDivButtons)(bool local) = nullptr;
    void (*requestControllerReinit)() = nullptr;
    void (*openLayoutEditor)() = nullptr;     // the editor screen over the session (OpenLayoutEditor places it)
    void (*finishLesson)() = nullptr;          // a lesson's attempt ends (Esc, votes)
    bool (*lessonRunning)() = nullptr;
    bool (*recordingMpr)() = nullptr;
    bool (*saveMpr)(const char* name) = nullptr;
    void (*centreCursor)() = nullptr;
    void (*showCursor)(bool show) = nullptr;
    bool (*panelKey)(int panel, int key) = nullptr;  // the info panels' own keys
    // A left press on the replay bar in a replay: on the slider it seeks to the step under the pointer (the
    // interface knows where the slider lies); false when the pointer is not on the slider.
    bool (*replayBarPress)() = nullptr;
    // The views (the scene installs these): V and Shift+V cycle the view type (+1 forward, -1 backward), F1 selects
    // the driver's view.
    void (*cycleViewType)(int direction) = nullptr;
    void (*selectDriverView)() = nullptr;
};
extern SessionKeyServices gSessionKeys;
void ResetSessionKeys();  // display state and services

void GameSessionKey(GameSession& session, int key);
void GameSessionMouse(GameSession& session, const MouseEvent& event);
// The few keys an options screen open over the session lets through.
void ForwardGameKey(int key);
void UpdateCursorVisibility(GameSession& session, bool replayView, uint32_t frameMs);

void SendVoteAction(int action, bool rateLimited);
void HandleVoteKey(GameSession& session, int action);
void SlowDown();
void SpeedUp();
void ShowSpeedNotice();
void ShowFfStrengthNotice();
void OnSaveSprName(const char* text);
void OnSaveMprName(const char* text);
// The lap-data file name (prompt "Name of next lap data file"): the viewed car's next lap goes to
// data/raf/<text>.raf; an empty answer cancels.
constexpr int LapDataNameSize = 48;
constexpr const char* LapDataPrompt = "Name of next lap data file";
void OnSessionTextEntry(const char* text);

// Views (the camera code builds on these).
void ViewNextCar(GameSession& session, int direction);  // +1 next, -1 previous slot with a car
