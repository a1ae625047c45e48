/*
 * Routes immediate packets between the host and its guests, calling the packet handler directly
 * where the receiver is this machine. System messages are built in one shared buffer in gNet:
 * BeginSystemMessage clears it and returns the text field, the caller writes there, and
 * SendSystemMessage fixes the length, handles the message locally and broadcasts it.
 * SendSystemMessageTo sends the length byte as it stands, so SetSystemMessageLength must run
 * before it.
 */
#include "net/immediate_packets.h"

#include <cstring>

#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_table.h"

namespace {
constexpr int SystemTextSize = 128;
}

void SendImmediateToHost(const uint8_t* packet, int length) {
    if (gNet->hostFlag) HandleImmediatePacket(packet, 0, length);
    else SendImmediatePacket(0, packet, length);
}

void HostSendImmediate(const uint8_t* packet, int length, int connectionId) {
    if (!gNet->hostFlag) return;
    // Id 0 is the host itself and needs no socket. An id that no client has is dropped without a
    // report.
    if (connectionId == 0) {
        HandleImmediatePacket(packet, 0, length);
        return;
    }
    const int client = FindClientByConnectionId(connectionId);
    if (client >= 0) SendImmediatePacket(client, packet, length);
}

void HostBroadcastImmediate(const uint8_t* packet, int length) {
    if (!gNet->hostFlag) return;
    HandleImmediatePacket(packet, 0, length);
    BroadcastImmediatePacket(packet, length);
}

void RecordImmediateForReplay(const uint8_t* packet, int length, int senderIndex) {
    const NetState& n = *gNet;
    if (!gNetServices.recordImmediate || senderIndex < 0 || senderIndex >= n.connectionCount) return;
    gNetServices.recordImmediate(n.localFrameCount - n.raceTimeBase, n.connections[senderIndex].id, length, packet);
}

void HostSendChat(const uint8_t* packet, int length) {
    if (!gNet->hostFlag) return;
    BroadcastImmediatePacket(packet, length);
    RecordImmediateForReplay(packet, length, gNet->ownIndex);
}

int SystemMessageLengthFor(int textLength) {
    if (textLength < 0) textLength = 0;
    if (textLength > SystemTextSize - 1) textLength = SystemTextSize - 1;
    // Four header bytes, the text and at least one closing zero, rounded up to a multiple of 4: 3
    // characters give 8, 4 give 12, and the longest text of 127 gives 132, the size of the copy in
    // SendSystemMessage.
    return (textLength / 4) * 4 + 8;
}

char* BeginSystemMessage(int sound) {
    uint8_t* m = gNet->systemMessage;
    std::memset(m, 0, sizeof gNet->systemMessage);
    m[0] = 89;
    m[1] = 8;
    m[2] = uint8_t(sound);
    return reinterpret_cast<char*>(m + 4);
}

void SetSystemMessageLength() {
    uint8_t* m = gNet->systemMessage;
    // The last byte is forced to zero because the caller wrote the text freely, so a full field
    // still ends inside the buffer.
    m[4 + SystemTextSize - 1] = 0;
    const int textLength = int(strnlen(reinterpret_cast<const char*>(m + 4), SystemTextSize));
    m[1] = uint8_t(SystemMessageLengthFor(textLength));
}

void SendSystemMessageTo(int client) { SendImmediatePacket(client, gNet->systemMessage, gNet->systemMessage[1]); }

void SendSystemMessage() {
    SetSystemMessageLength();
    // The buffer may be rebuilt by the handler (a kick inside it); send a copy.
    uint8_t copy[132];
    std::memcpy(copy, gNet->systemMessage, sizeof copy);
    HandleImmediatePacket(copy, 0, copy[1]);
    BroadcastImmediatePacket(copy, copy[1]);
}

void SendHostLimits(int carsMax, int maxGuests, uint32_t allowedCars) {
    uint8_t p[8] = {87, uint8_t(carsMax), uint8_t(maxGuests + 1), 0,
                    uint8_t(allowedCars), uint8_t(allowedCars >> 8), uint8_t(allowedCars >> 16),
                    uint8_t(allowedCars >> 24)};
    HostBroadcastImmediate(p, 8);
}
