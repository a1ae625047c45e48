// The start state of a multiplayer replay: the packets a joining guest would receive (connections, players, their
// car information, the previous results and the session state), written at the start of a recording and applied
// again, packet by packet, when the replay starts playing.
#pragma once

#include <cstdint>

struct Race;

// Writes the start state of the running session through MPRWriteRaw; installed as the recorder's writer.
void WriteMprStartState();

enum MprStartPacketResult : int { MprStartGoOn = 0, MprStartEnded = 1 };

// Applies one start-state packet that passed the packet size check. The session state (type 19) ends the start
// state; a car's condition (2) and damage records (58) wait in its player's slot until the car is placed, results
// pages (59) go to the slots; the layout is not taken here.
int ApplyMprStartPacket(const uint8_t* packet, int length);

// Results pages (type 59, 132 bytes): the race state of 8 player slots from `first`, one 16-byte row each (pit
// stops, pending penalty and its reason, starts in the pits, reported laps, penalty seconds, race time at the last
// line, best lap), bit i of byte 2 set when player first + i has finished; rows past the last player are zero.
constexpr int ResultsPageSize = 132;
constexpr int ResultsPageRows = 8;
void FillResultsPage(const Race& race, int first, uint8_t out[ResultsPageSize]);
// Lays a page on the player slots (applyToCars: also on their cars' timing).
void ApplyResultsPage(const uint8_t* packet, bool applyToCars);
