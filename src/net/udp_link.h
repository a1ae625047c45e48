// The UDP socket beside the TCP streams: the joiner's hello and the host's acknowledgement, info requests from
// game lists, car positions (guests to the host, relayed by the host to the other guests) and the guest's
// keep-alive. Everything is read once per frame by PollHostUdp, on the host and on a guest.
#pragma once

#include <cstdint>

#include "platform/net/socket.h"

constexpr int UdpHelloSize = 4;
constexpr int InfoRequestSize = 12;
constexpr int PositionDatagramRecord = 68;
constexpr int HostPositionMaxAge = 50;    // ticks
constexpr uint32_t GuestKeepAliveMs = 2000;

// What the UDP code needs of the race; installed by the race.
struct UdpServices {
    // A guest's position record for the race (ApplyPosPacket with the client's connection as filter): 1 taken.
    int (*applyPosition)(const uint8_t* record, uint32_t frame, int connectionIndex) = nullptr;
    // The connection index of the race player with this id, -1 when there is none.
    int (*playerConnection)(int playerId) = nullptr;
    int (*racePlayerCount)() = nullptr;
};
extern UdpServices gUdpServices;

void PollHostUdp();
// Host: the 4-byte "QZT" acknowledgement to a joiner's UDP address (nothing when the address is not known).
void SendUdpAcknowledgement(const platform::SocketAddress& to);
void SendClientDatagram(int client, int tag, const uint8_t* bytes, int length);
void RelayPositions();
int PositionRecordCount(int length);
// Host: the reply to a 12-byte info request into reply (at most 256 bytes); its length, 0 for no reply.
int AnswerInfoRequest(const uint8_t* request, uint8_t* reply);

// Guest: the UDP socket connected to the host's game port, and the datagrams on it.
bool UDPSetup(const char* address, const char* port);
int SendGuestDatagram(const uint8_t* bytes, int length);
bool SendUdpHello();
