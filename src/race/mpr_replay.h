// Multiplayer replay recording: data/mpr/<name>.mpr holds the session settings, the start state a joining guest
// would receive, then frame by frame every applied bundle of game packets, every immediate packet and every car
// position packet. Position and immediate packets arrive out of frame order, so two stashes in memory hold them
// until the packet loop declares a frame complete.
#pragma once

#include <cstdint>

#include "race/replay_files.h"

constexpr int MprFileVersion = 6;
constexpr int MprOldestFileVersion = 5;
constexpr int MprLayoutFileVersion = 6;  // from here the start state carries the layout the race was driven on
constexpr int MprRevision = 16;
constexpr int MprOldestRevision = 14;
constexpr int MprStartStateOffset = 3924;
constexpr int MprGameStashSize = 96;
constexpr int MprPositionStashSize = 1024;
constexpr int MprPositionPacketSize = 68;
constexpr int MprResultRecordSize = 80;

enum MprRecordKind : uint8_t { MprBundle = 252, MprImmediate = 253, MprPosition = 254, MprEnd = 255 };

// Results of opening and starting a multiplayer replay.
enum MprResult : int {
    MprOk = 0,
    MprBusy = 1,          // a track is still loading
    MprCannotOpen = 2,
    MprLaterVersion = 3,
    MprObsolete = 4,
    MprNoTrack = 7,
    MprCorrupted = 11,    // a start-state packet of a bad length or size
};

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

// Playback. OpenMPRReplay reads the header into a new race and checks the loaded track; StartMPRPlayback (once the
// track is there) applies the start state and switches the packet loop to playback. PlayMPRUntil runs once per
// race step with that step and feeds the step's records to the packet handlers; it returns 1 at the end.
int OpenMPRReplay(const char* name);
int StartMPRPlayback();
int PlayMPRUntil(uint32_t frame, bool apply);
bool FindMPRLength();
void CloseMPRReplay(bool freeRace);  // ends playback (multiplayer mode off) and closes the file
bool IsMprPlaying();
uint32_t MprReplayLength();  // frames from the start frame to the end record
uint32_t MprStartFrame();
// How far the replay has been played (frames from its start frame, raised by each frame played with apply);
// opening a replay clears it, so a restart puts back the value it had.
uint32_t MprFurthestPlayed();
void SetMprFurthestPlayed(uint32_t frames);
const char* MprReplayName();

// Plays the multiplayer replay of the running session again from its start: a fresh race from the file, the start
// state applied and the session's cars made anew. False (the replay's message shown) when it cannot be reopened.
bool RestartMprReplay(struct GameSession& session);
// Opens data/mpr/<name>.mpr and applies its start state, ready for a game session (the entry screen's opener).
bool OpenAndStartMprReplay(const char* name);

// A position record read back: stored for its car as the packet loop stores a received one (the slot's newest
// record, its frame and the pending flag), when the car is driven remotely and the record is newer. 1 stored.
int ApplyMprPosition(const uint8_t* record, uint32_t frame);

// The packet loop's hooks (bundles as their frame is applied, frames declared complete) and the start-state
// writer.
void InstallMprReplays();
