// The immediate packet handler (gNetServices.applyImmediatePacket): packets handled at once on arrival, on the
// host what guests (and the host's own user, as connection 0) ask, on a guest what the host tells it. The packet
// passed ValidateImmediatePacket; requests that change the shared race become frame-ordered game packets.
#pragma once

#include <cstdint>

void ApplyImmediatePacket(const uint8_t* packet, int senderIndex, int length);
// Whether the handler acts on an immediate packet type (the others have a reason in net/packet_table.h).
bool IsImmediatePacketHandled(int type);
