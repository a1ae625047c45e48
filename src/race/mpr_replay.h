// Multiplayer replay recording: data/mpr/<name>.mpr holds the session settings, the start state a joining guest
// would receive, then frame by frame every applied bundle of game packets, every immediate packet and every car
// position packet. Position and immediate packets arrive out of frame order, so two stashes in memory hold them
// until the packet loop declares a frame complete.
#pragma once

#include <cstdint>

#include "race/replay_files.h"

constexpr int MprFileVersion = 5;
constexpr int MprRevision = 16;
constexpr int MprOldestRevision = 14;
constexpr int MprStartStateOffset = 3924;
constexpr int MprGameStashSize = 96;
constexpr int MprPositionStashSize = 1024;
constexpr int MprPositionPacketSize = 68;
constexpr int MprResultRecordSize = 80;

enum MprRecordKind : uint8_t { MprBundle = 252, MprImmediate = 253, MprPosition = 254, MprEnd = 255 };

extern const char* gMprFolder;            // "data/mpr", or data/<folder> with the start option
extern uint32_t gMprPositionFrameOffset;  // added to the frame of each stashed position packet
// Writes the start state (the packets a joining guest receives) through MPRWriteRaw; installed by the packet loop.
extern void (*gMprStartStateWriter)();

bool StartMPRRecording(bool resume);  // false (with "Could not create MPR file") when the file cannot be made
void StopMPRRecording();
bool IsMprRecording();
void MPRWriteRaw(const uint8_t* packet, int length);  // 1..256 bytes; a length byte 0 stands for 256
void StashGameBundle(uint32_t frame, int connection, int length, const uint8_t* data);
void AddToGamePStash(uint32_t frame, int connection, int length, const uint8_t* packet);
void AddToPosStash(uint32_t frame, int value, const uint8_t* packet);
void FlushStashFrame();
int MprGameStashCount();
int MprPositionStashCount();

bool SaveMPRReplay(char* savedName);
bool SaveMPRAs(const char* name, bool overwrite, char* savedName);
int ReadMPRInfo(const char* name, ReplayInfo& info);
