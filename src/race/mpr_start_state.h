// The start state of a multiplayer replay: the packets a joining guest would receive (connections, players, their
// car information, the previous results and the session state), written at the start of a recording and applied
// again, packet by packet, when the replay starts playing.
#pragma once

#include <cstdint>

// Writes the start state of the running session through MPRWriteRaw; installed as the recorder's writer.
void WriteMprStartState();

enum MprStartPacketResult : int { MprStartGoOn = 0, MprStartEnded = 1 };

// Applies one start-state packet that passed the packet size check. The session state (type 19) ends the start
// state; types a replay does not need are skipped.
int ApplyMprStartPacket(const uint8_t* packet, int length);
