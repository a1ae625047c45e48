// The race set-up packets as every machine applies them, also in single player where the program is its own
// host: a track choice asked of the host (immediate packet 10) changes the current track at once; a new player
// (game packet 4), a track change (10), the grid edits (11) and the race settings (27, 28, 29) change the race
// in set-up; the garage request (18) opens the garage for the own connection. A ready flag
// (14) or the host's ready flags (85) are followed by the race start check. Other packets, and these outside
// race set-up, go on to the handlers installed before (the race's).
#pragma once

#include <cstdint>

void InstallSetupPackets();
void RemoveSetupPackets();

// The handlers, for tests: the game packet one answers 1 for a bad packet.
int ApplySetupGamePacket(const uint8_t* packet, int senderIndex, int length);
void ApplySetupImmediatePacket(const uint8_t* packet, int senderIndex, int length);
