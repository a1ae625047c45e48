// The replay control bar's side in the session: the range it shows, when it shows, and what its buttons and a
// press on its slider do.
#pragma once

#include <cstdint>

struct GameSession;

enum ReplayBarButton : int { BarToStart = 0, BarPause = 1, BarToEnd = 2, BarNextView = 3, BarNextCar = 4 };

// The replay's first step and length in steps: the multiplayer replay's while one plays back, else the
// single-player replay's; false without a replay.
bool ReplayRange(uint32_t& firstStep, uint32_t& length);
// The bar is shown in a replay (not the title's demo, not in a lesson) while the mouse has moved lately, a click
// in the view waits or a seek runs.
bool ShowReplayBar(const GameSession& session);
// A button of the bar: to the start or the end (both pause there), pause, the next view or car (the previous
// one with the right button).
void OnReplayBarClick(int button, bool rightButton);
// Seeks to a step of the replay, kept within its range, keeping the pause state.
void SeekReplayWithinRange(uint32_t step);

// The replay that plays, as an outside program sees it: kind 0 single player, 1 multiplayer; the time played and
// the length in milliseconds from its first step. False when no replay plays.
struct PlayingReplay {
    int kind = 0;
    bool paused = false;
    uint32_t timeMs = 0, lengthMs = 0;
    const char* name = "";
};
bool DescribePlayingReplay(PlayingReplay& out);
// An outside program's seek to a time (ms from the replay's first step) of the replay that plays, pausing there
// when asked: 0 the seek runs and its end is told through gRaceServices.replaySeekFinished, 1 it is already
// there (nothing follows), 4 no replay plays, 8 the time lies beyond its end, 9 no session, 11 not allowed.
int SeekPlayingReplay(uint32_t timeMs, bool pauseAfter);
