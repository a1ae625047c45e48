// DiDiv notifications and replies built from the race, the session and the connections: the state packet, race
// start, players, laps, finishes, results, the periodic node-and-lap and car packets, and message lines.
#pragma once

#include <cstdint>

void BuildStatePacket(uint8_t packet[28]);

void DiDivSendTiny(int subType, int reqI);
// The loaded layout: route active, route points, object count and the layout's name (type 43).
void DiDivSendLayoutInfo(int reqI);
void DiDivSendSmall(int subType, uint32_t value, int reqI);
void DiDivSendRaceStart(int reqI);
void DiDivSendNewPlayer(int slotIndex, int reqI);
void DiDivSendResult(int index, int reqI);
void DiDivSendOrder(int reqI);
void DiDivSendConnections(int reqI);
void DiDivSendMultiplayerInfo(int reqI);
void DiDivSendMultiplayerStart();  // a multiplayer session begins (before the mode is set)
// Node-and-lap (37) and car packets (38) to the current slot; false when no race with players exists.
bool DiDivSendNodeLap(int reqI, bool preferUdp);
bool DiDivSendCars(int reqI, bool preferUdp);
void DiDivSendMessageOut(int connection, int player, int userType, int textStart, const char* text);
// The text of a host command "i" (type 12) and the report of a host command that ran (type 55).
void DiDivSendHostCommandText(int connection, int player, const char* text);
void DiDivSendCommandReport(int connection, int admin, int result, const char* line);

// After the frame's game steps: the periodic packets of every step that passed, and the race events seen since
// the last call (race start, laps, finishes, results, players leaving).
void DiDivAfterSteps();
void ResetRaceObserver();
