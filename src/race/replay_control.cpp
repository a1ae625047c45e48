// The replay control bar's actions on the session and the replays.
#include "race/replay_control.h"

#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "race/spr_replay.h"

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
    const bool lesson = gSessionKeys.lessonRunning && gSessionKeys.lessonRunning();
    return replayView && !s.isDemo && !lesson &&
           (s.cursorTimer > 0 || gSessionDisplay.clickWaiting || gGame.seekActive);
}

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
