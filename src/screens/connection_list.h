// The in-game connection list: during a multiplayer session with "Show Names " 1 the race display lists every
// connection (name, lag, votes and control tags) and, for an entitled user, the kick, ban and host options of
// the connections panel.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

constexpr int ConnectionListRowsAtFullHeight = 36;

// screen none: display only. withActions 1 or 2 adds the admin column (2 without the host's options) and the
// vote and tag column, whose click views that connection's car. On every other row, raceButtonsB adds "T" (a
// driver change with that connection) and raceButtonsA "SS" (send it the own setup) and, once it sent its setup,
// "S" (save that setup).
void DrawConnectionList(Screen* screen, int withActions, bool raceButtonsA, bool raceButtonsB);
void InitConnectionListLabels();

// The race buttons' actions (screen, click flags, connection index).
// "T": with the own car stopped after its pit stop, the car is offered to that connection (the own race state, then
// take-over 2); with the own car anywhere else the change is refused with a notice; without an own car, that
// connection's car is asked for (take-over 1).
void DriverChangeWith(Screen* screen, ControlWord click, ControlWord index);
void SendSetupToPlayer(Screen* screen, ControlWord click, ControlWord index);
// Copies that connection's driver's setup and asks for a name; the answer writes data/setups/<code>_<name>.set.
void SaveOtherPlayerSetup(Screen* screen, ControlWord click, ControlWord index);
void SavePlayerSetupByName(Screen* screen, const char* name, int value);
// During a race the viewed car becomes that connection's first human driver's car, else its first AI's.
void ViewPlayerCar(Screen* screen, ControlWord click, ControlWord index);
// Each race display frame: the list when it is to be shown (multiplayer, "Show Names " 1, the display shown);
// false when it is not, so the race display draws its other lists.
bool DrawSessionConnectionList(int displayMode);
