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
