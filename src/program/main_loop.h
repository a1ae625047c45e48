// The frame loop: real time measured in wrapping 32-bit milliseconds (compared only through differences),
// limited, bounded and turned into game time; the current screen run once per frame; the interface drawn; the
// window pumped; deferred jobs run last. What it keeps for the other floors is in core/main_loop.h.
#pragma once

#include <cstdint>

#include "core/main_loop.h"

constexpr uint32_t FrameBoundMs = 30000;    // a longer frame counts as this long
constexpr uint32_t DedicatedFrameBoundMs = 6000;  // the same for the dedicated modes without graphics
constexpr uint32_t ReplayCheckFrameMs = 1000;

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
