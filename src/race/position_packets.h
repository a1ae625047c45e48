// Car position records as the packet loop receives them: each record is parked in its player's slot (the game frame
// applies it to the remote car once its step is due) and kept in the multiplayer replay being recorded.
#pragma once

#include <cstdint>

constexpr int PositionRecordSize = 68;
constexpr int PositionRecordMaxAge = 100;  // ticks: older records are dropped

// Stores a 68-byte record for the car of the player whose id it carries (byte 2), due at `frame` (race steps).
// connectionFilter > 0: only slots of that connection take it. 1 stored; 0 ignored (no live race before step 100,
// no such player or car, a slot of this guest's own connection, a record not newer than the slot's). A record for
// a car that this machine drives shows "<tag> : PosPacket for non-remote car".
int ApplyPosPacket(const uint8_t* record, uint32_t frame, int connectionFilter, const char* tag);
// A stream message of position records from the host: 68, 136 or 204 bytes give 1, 2 or 3 records; other lengths
// are ignored. Each record stamped less than PositionRecordMaxAge ticks before the network time is applied.
void ReceivePositionMessage(const uint8_t* records, int length);

// Sends the records of the cars this machine drives, each when its time has come: every 100 / packets-per-second
// steps, at once after a change of gear, lamps or switches, and no more often than its extra wait (which grows
// while nothing changes). The host sends to every admitted guest by the transport it asked for (a datagram, or a
// stream message of kind 3, also for a guest without a UDP path); a guest sends its records to the host by
// datagram. Each record sent goes into the multiplayer
// replay being recorded. The game frame calls it in a live multiplayer race once votes are settled and the race
// has run PositionStartStep steps.
constexpr uint32_t PositionStartStep = 100;
void SendCarPositions();

// Contact reports (game packet 90) of the two machines of one contact are paired: a stored report of the same two
// cars is removed, and when it came from the other side within 25 steps with closing speeds and both cars' speeds
// close, the two give one merged report into `merged` (true). Reports older than 100 steps are dropped; at most
// MaxContactReports wait.
constexpr int ContactReportSize = 40;
constexpr int MaxContactReports = 32;
bool MergeContactReport(const uint8_t* report, uint8_t merged[ContactReportSize] = nullptr);
int WaitingContactReports();
void ClearContactReports();
