// The outgoing bundle of game packets and the per-frame send cycle.
// Game code changes shared race state only by QueueGamePacket; SendBundle stamps the bundle with network time,
// hands a copy to every client, and on the host also closes the next frame of its own ring.
#pragma once

#include <cstdint>

bool QueueGamePacket(const uint8_t* packet, int length);  // false when the packet can never be sent
// QueueGamePacket, and also into the single-player replay being recorded, stamped with the race time minus
// delay.
bool QueueGamePacketRecorded(const uint8_t* packet, int length, int delay = 1);
bool QueueLayoutPacket(const uint8_t* packet);
void SendBundle();
void UpdateMultiplayer();
int BuildLagMessage(uint8_t* buffer);  // bytes written
int BundlePacketBytes();
