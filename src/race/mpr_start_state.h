// The start state of a multiplayer replay: the packets a joining guest receives (the layout's load packets, the
// players with their car information, condition and damage, the previous results, the connections, the results
// pages and the session state), written at the start of a recording and applied again, packet by packet, when the
// replay starts playing.
#pragma once

#include <cstdint>

struct Race;
struct PlayerSlot;

// Writes the start state of the running session through MPRWriteRaw: the start information's steps, as a
// joining guest receives them; installed as the recorder's writer.
void WriteMprStartState();
// The race's part of the start information's steps (players, previous results, results pages, the start state),
// for a joining guest and a recording alike.
void InstallStartInfoSteps();

enum MprStartPacketResult : int { MprStartGoOn = 0, MprStartEnded = 1 };

// Applies one start-state packet that passed the packet size check. The session state (type 19) ends the start
// state; a car's condition (2) and damage records (58) wait in its player's slot until the car is placed, results
// pages (59) go to the slots; the layout's load packets (46) are not taken here (the replay lays them).
int ApplyMprStartPacket(const uint8_t* packet, int length);

// Results pages (type 59, 132 bytes): the race state of 8 player slots from `first`, one 16-byte row each (pit
// stops, pending penalty and its reason, starts in the pits, reported laps, penalty seconds, race time at the last
// line, best lap), bit i of byte 2 set when player first + i has finished; rows past the last player are zero.
constexpr int ResultsPageSize = 132;
constexpr int ResultsPageRows = 8;
void FillResultsPage(const Race& race, int first, uint8_t out[ResultsPageSize]);
// Lays a page on the player slots (applyToCars: also on their cars' timing).
void ApplyResultsPage(const uint8_t* packet, bool applyToCars);

// A player's car as it stands, for a start state: its condition (type 2, 56 bytes) and its damage records (type
// 58, 68 bytes). A slot whose car is not built yet passes on the blocks it holds for it. Returns bit 0 when the
// condition was filled, bit 1 when the damage was (a car without damage records has none).
constexpr int CarConditionPacketSize = 56;
constexpr int CarDamagePacketSize = 68;
int FillCarStartPackets(const PlayerSlot& slot, uint8_t condition[CarConditionPacketSize],
                        uint8_t damage[CarDamagePacketSize]);
