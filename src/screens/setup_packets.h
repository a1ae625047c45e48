// The race set-up packets as every machine applies them, also in single player where the program is its own
// host: a track choice asked of the host (immediate packet 10) goes the race's way (checked, then game packet 10)
// while the setup screen runs the host's frames, and changes the current track at once where no frames run it
// (the track screen before any setup screen, a host between its screens); a new player
// (game packet 4), a track change (10), the grid edits (11) and the race settings (27, 28, 29) change the race
// in set-up; the garage request (18) opens the garage for the own connection. A ready flag
// (14) or the host's ready flags (85) are followed by the race start check. Other packets, and these outside
// race set-up, go on to the handlers installed before (the race's).
#pragma once

#include <cstdint>

void InstallSetupPackets();
// The setup screen idles in race set-up and runs the host's network frames, which apply queued game packets.
bool SetupScreenRunsFrames();
void RemoveSetupPackets();

// The handlers, for tests: the game packet one answers 1 for a bad packet.
int ApplySetupGamePacket(const uint8_t* packet, int senderIndex, int length);
void ApplySetupImmediatePacket(const uint8_t* packet, int senderIndex, int length);
