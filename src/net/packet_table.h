// The packet type table and the checks made before a packet is relayed or applied.
// Validators give 0 for a good packet and 1 for a refused one; length is the packet's length as received.
#pragma once

#include <cstdint>

constexpr int PacketTypeCount = 95;

struct PacketTypeRow {
    uint8_t size;       // exact size; 0 for the variable types and for types that do not exist
    uint8_t immediate;  // 0 never, 1 from anybody, 2 only from connection index 0
    uint8_t bundle;     // likewise inside a bundle
    uint8_t reserved;
};

extern const PacketTypeRow PacketTypeTable[PacketTypeCount];

int ValidateGamePacket(const uint8_t* packet, int senderIndex, int length);
int ValidateImmediatePacket(const uint8_t* packet, int senderIndex, int length);
int ValidatePacketSize(const uint8_t* packet, int length);
int CheckLayoutPacketSize(const uint8_t* packet, int length);
int ValidateBundle(int connectionIndex, int senderIndex, int packetBytes, const uint8_t* data);
void DispatchBundle(int connectionIndex, int packetBytes, const uint8_t* data);

// Game and immediate packets reach the installed handlers through these (gNetServices). A new handler goes with
// what its packet changes: race set-up packets in screens/setup_packets.cpp (it passes the others on), game
// packets that change the running race in race/game_packets.cpp, layout editing packets in net/layout_packets.cpp
// (reached from the game packet handler).
int HandleGamePacket(const uint8_t* packet, int senderIndex, int length);
void HandleImmediatePacket(const uint8_t* packet, int senderIndex, int length);

// Why a packet type has no handler on a road (game: in bundles; immediate: at once), one line each; null when
// the type is handled there or cannot travel that road at all. Every type whose right lets it through on a road
// has a handler there or a line below (a test walks them all).
struct PacketNoHandlerRow {
    uint8_t type;
    bool immediate;
    const char* reason;
};
constexpr PacketNoHandlerRow PacketsWithoutHandler[] = {
    {0, false, "not a packet type: a zero type byte is refused before anything reads it"},
    {7, false, "connection record: read by the joining guest from the start information, never a game packet"},
    {13, false, "kept in the table for old streams and taken without effect by design"},
    {16, false, "no such type"},
    {19, false, "start state: read by the joining guest from the start information, never a game packet"},
    {22, false, "no such type"},
    {24, false, "new guest details: admission only (ValidatePacketSize), never a game packet"},
    {36, false, "no such type"},
    {49, false, "previous result: read by the joining guest from the start information, never a game packet"},
    {51, false, "no such type"},
    {58, false, "car values: read by the joining guest from the start information, never a game packet"},
    {59, true, "results page: read by the joining guest's start-state handler"},
    {61, false, "no such type"},
    {62, false, "no such type"},
    {87, true, "host limits: read by the joining guest's start-state handler"},
};
const char* PacketNoHandlerReason(int type, bool immediate);
