// The race set-up packets as the host applies them, also in single player where the program is its own host:
// the join request (immediate packet 3) becomes a new player in the frame stream (game packet 4), a track
// choice (immediate packet 10) changes the current track, and the grid
// edits, the garage request, the track-ready report and the race settings (game packets 11, 18, 23, 27, 28,
// 29) change the race in frame order. A ready flag (14) is followed by the race start check. Other packets go
// on to the handlers installed before.
#pragma once

#include <cstdint>

void InstallSetupPackets();
void RemoveSetupPackets();

// The handlers, for tests: the game packet one answers 1 for a bad packet.
int ApplySetupGamePacket(const uint8_t* packet, int senderIndex, int length);
void ApplySetupImmediatePacket(const uint8_t* packet, int senderIndex, int length);
