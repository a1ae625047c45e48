// The replay control bar's actions on the session and the replays.
#include "race/replay_control.h"

#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "race/spr_replay.h"

// Lets the control bar and outside programs read and move the position of whichever replay is
// playing. ReplayRange is the common gate: it prefers the multiplayer replay, falls back to the
// single-player one, whose first step is 0, and zeroes both outputs when there is none. The
// seeking functions turn their input into a step inside that range before they call SeekReplay.
// Steps last 10 ms, which is the factor between steps and the times given to outside programs.
bool ReplayRange(uint32_t& firstStep, uint32_t& length) {
    firstStep = length = 0;
    if (Net().IsMprPlayback()) {
        firstStep = MprStartFrame();
        length = MprReplayLength();
        return true;
    }
    if (gGame.gameState != GameSprReplay || !IsSprPlaying()) return false;
    length = SprReplayLength();
    return true;
}

bool ShowReplayBar(const GameSession& s) {
    const bool replayView = Net().IsMprPlayback() || gGame.gameState == GameSprReplay;
    // The hook may be unset, which counts as no lesson.
    const bool lesson = gSessionKeys.lessonRunning && gSessionKeys.lessonRunning();
    return replayView && !s.isDemo && !lesson &&
           (s.cursorTimer > 0 || gSessionDisplay.clickWaiting || gGame.seekActive);
}

// With first step 500 and length 1000, a request for 2000 goes to 1500 and one for 100 goes to
// 500.
void SeekReplayWithinRange(uint32_t step) {
    uint32_t first = 0, length = 0;
    if (!ReplayRange(first, length)) return;
    if (step < first) step = first;
    if (step > first + length) step = first + length;
    SeekReplay(step, gGame.paused);
}

void OnReplayBarClick(int button, bool rightButton) {
    GameSession* s = gSession;
    if (!s) return;
    uint32_t first = 0, length = 0;
    switch (button) {
        case BarToStart:
        case BarToEnd:
            if (ReplayRange(first, length)) SeekReplay(button == BarToStart ? first : first + length, 1);
            return;
        case BarPause: TogglePause(); return;
        case BarNextView:
            if (gSessionKeys.cycleViewType) gSessionKeys.cycleViewType(rightButton ? -1 : 1);
            return;
        case BarNextCar: ViewNextCar(*s, rightButton ? -1 : 1); return;
    }
}

bool DescribePlayingReplay(PlayingReplay& out) {
    // Reset first, so a false return leaves the defaults and no stale name.
    out = PlayingReplay{};
    uint32_t first = 0, length = 0;
    if (!ReplayRange(first, length)) return false;
    const bool multiplayer = Net().IsMprPlayback();
    const uint32_t step = RaceStep();
    out.kind = multiplayer ? 1 : 0;
    out.paused = gGame.paused != 0;
    // The steps are unsigned, so a current step before the first would wrap to a huge time; it is
    // reported as 0. Step 620 with first step 500 gives 1200 ms.
    out.timeMs = step > first ? (step - first) * 10u : 0;
    out.lengthMs = length * 10u;
    out.name = multiplayer ? MprReplayName() : SprReplayName();
    return true;
}

int SeekPlayingReplay(uint32_t timeMs, bool pauseAfter) {
    uint32_t first = 0, length = 0;
    if (!ReplayRange(first, length)) return 4;
    // Compared in whole steps, rounded down: for a length of 1234 steps, 12349 ms is still
    // accepted and 12350 is not.
    if (timeMs / 10u > length) return 8;
    const int result = SeekReplay(first + timeMs / 10u, pauseAfter ? 1 : 0);
    // Set only for a seek that was accepted, since the other results have no end to report.
    if (result == 0) gGame.seekFromDiDiv = 1;
    return result;
}
