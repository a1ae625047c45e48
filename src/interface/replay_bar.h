// The replay control strip along the bottom of the race view: pause, speed and restart buttons, the slider with
// its position and seek markers, and the replay time.
#pragma once

#include <cstdint>

struct Screen;

// Where the bar takes the replay's range and seek position from (the replay code sets these); absent: no range.
struct ReplayBarSource {
    bool (*range)(uint32_t& firstStep, uint32_t& length) = nullptr;
    bool (*seekPending)(uint32_t& targetStep) = nullptr;
};
extern ReplayBarSource gReplayBarSource;

constexpr float ReplayBarTop = 0.95f;  // the strip reaches from here to the bottom edge

struct ReplayBarRecord {
    bool drawn = false;
    bool slider = false;
    float right = 1;
    float marker = 0;     // x of the position marker
    char timeText[24] = {};
};
extern ReplayBarRecord gReplayBar;

// The replay's first step and length; false without a replay.
bool GetReplayRange(uint32_t& firstStep, uint32_t& length);
// x of a step on a slider from -0.8 to right - 0.2, kept 0.01 inside both ends.
float ReplayMarkerX(uint32_t step, uint32_t firstStep, uint32_t length, float right);
// The step under a pointer x on the slider.
uint32_t ReplayStepAt(float x, uint32_t firstStep, uint32_t length, float right);
bool IsPointerOnBottomBar();
void DrawReplayBar(Screen* host, void (*callback)(Screen*, int id));
