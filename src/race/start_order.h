// The start order of a restarted race: fixed (as the grid stands), the finishing order of the last results, its
// reverse, or random. The mode is "Race Start " (cfg.txt, /start= on the command line, the host's "start"
// command), or the finishing order after qualifying. The host sends the order (game packet 15); without a
// network it goes straight to the pending order, which the restart applies to the grid.
#pragma once

#include <cstdint>

#include "core/random16.h"

struct Race;

enum StartOrderMode : int { StartFixed = 0, StartFinish = 1, StartReverse = 2, StartRandom = 3 };
constexpr int MaxStartOrder = 32;
constexpr int StartOrderPacketSize = 36;  // [15][count][0][0][32 player ids]

struct StartOrder {
    int count = 0;  // 0: no order (the grid keeps the slot order)
    uint8_t ids[MaxStartOrder] = {};
};

// The mode: the finishing order when the results are qualifying results and qualifying is enabled, else the
// configured "Race Start ".
int StartOrderModeFor(bool qualifyingResults, bool qualifyingEnabled, int configured);
// The player ids in start order for the mode (none for a fixed order). A random order draws from counter:
// x = 5x + 1, the player at (x / 256) mod players, until every player is listed.
StartOrder BuildStartOrder(const Race& race, int mode, Random16& counter);
// The grid positions follow the order: the listed players first, in its order, then every other player in slot
// order. The slots stay where they are (the AI drivers and the cars know their slot).
void SetPlayerOrder(Race& race, const StartOrder& order);
// On the host at a restart or qualifying vote: builds the order of the current mode; in multiplayer it is queued
// as packet 15, else it becomes the pending order at once.
void SendStartOrder(bool qualifyingResults);
// A start order asked for from outside (a remote-control program): the listed ids that are players of the race,
// each once and in the given order, then every other player in slot order; queued as packet 15, which every
// machine applies in frame order. False when nothing was queued.
bool QueueRequestedStartOrder(const Race& race, const uint8_t* ids, int count);
// At the restart: the pending order (if any) sets the grid and is used up.
void ApplyPendingStartOrder(Race& race);
