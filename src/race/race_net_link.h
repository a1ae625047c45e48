// Connects the race session to the packet loop: the race queues, sends and applies game packets and reads the
// network clocks through it, and the game packets that change the race reach their handlers.
#pragma once

#include <cstdint>

// Installs the race's view of the packet loop, the game and immediate packet handlers, the position records'
// receiver, the connection table's links to the race (players of a connection, player ids, the kick vote) and
// the car's view of the host's handicap table (gCarServices.hostHandicap), the race's answers to the multiplayer
// race settings (pit lane, unfinished cars, a replay's qualifying minutes) and the end of a leaving guest's game.
void InstallRaceNetLink();
void RemoveRaceNetLink();

// The game packet handler: 0 taken (applied or ignored), 1 a bad packet. The packet passed ValidateGamePacket.
int ApplyGamePacket(const uint8_t* packet, int senderIndex, int length);
// Whether the game packet handler acts on a type (the others have a reason in net/packet_table.h).
bool IsGamePacketHandled(int type);
