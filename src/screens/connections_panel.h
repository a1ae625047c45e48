// The connections panel of a multiplayer session's setup screen and the row actions it shares with the in-game
// connection list: one row per connection in the sorted order with its name, lag, kick and ban buttons (or the
// host's "options") and state. A guest that is not an admin sends kick and ban votes, never orders.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"

constexpr float ConnectionRowHeight = 0.05f;
constexpr int ConnectionRowsAtFullHeight = 24;

// What the panel needs from parts built elsewhere; an absent one leaves its button without effect.
struct ConnectionsPanelServices {
    Screen* (*createHostPanel)(Screen* parent) = nullptr;  // the host panel, as the screen's child
};
extern ConnectionsPanelServices gConnectionsPanelServices;

// A lag code as the panel shows it: below 100 milliseconds ("%d" of code x 10), to 189 seconds with one decimal
// of (code - 90) / 10, from 190 whole seconds of code - 180. True when the lag counts as slow (red).
bool FormatLagCode(int code, char* out, int size);

// Adds the panel at (x, y); returns the y below it.
float AddConnectionsPanel(Screen* screen, float x, float y);
// The height the panel takes for the session's connections: its header and their rows.
float ConnectionsPanelHeight();

// Row callbacks (screen, click flags, connection index).
void MessageToConnection(Screen* screen, ControlWord click, ControlWord index);
void RequestKick(Screen* screen, ControlWord click, ControlWord index);
void RequestBan(Screen* screen, ControlWord click, ControlWord index);
void OpenHostOptions(Screen* screen, ControlWord click, ControlWord index);
void TogglePositionTransport(Screen* screen, ControlWord click, ControlWord index);
// The kick question's yes and the ban entry's answer (days).
void ConfirmKick(Screen* screen, int userValue, int extraValue);
void ConfirmBan(Screen* screen, const char* text, int value);
