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
