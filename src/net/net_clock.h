// Network time (10 ms ticks since InitTime) and its synchronisation with the host's clock.
#pragma once

#include <cstdint>

#include "net/net_state.h"

void UpdateNetTime();
void SyncTime(const Connection& host);
void NudgeHistory(int vote);
bool AllowNudgeChange();
void ShowSpeedAdjust();
int LagCode(int ticks);
int NudgePeriodMs(int nudge);  // the frame-clock period at which one ms is added or removed
void ResetNetClock();
