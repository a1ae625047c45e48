// The in-game connection list: during a multiplayer session with "Show Names " 1 the race display lists every
// connection (name, lag, votes and control tags) and, for an entitled user, the kick, ban and host options of
// the connections panel.
#pragma once

#include "interface/screen.h"

constexpr int ConnectionListRowsAtFullHeight = 36;

// screen none: display only. withActions 1 or 2 adds the admin column (2 without the host's options) and the
// vote and tag column. The race buttons (take over, send or save a setup) are not offered yet.
void DrawConnectionList(Screen* screen, int withActions, bool raceButtonsA, bool raceButtonsB);
void InitConnectionListLabels();
// Each race display frame: the list when it is to be shown (multiplayer, "Show Names " 1, the display shown);
// false when it is not, so the race display draws its other lists.
bool DrawSessionConnectionList(int displayMode);
