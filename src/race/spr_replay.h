// Single-player replays: data/spr/<name>.spr records the race set-up, then step by step each car's changed
// controls, the game packets the race produced and a checksum of all car positions every 256 steps. Playback
// rebuilds the race from the header and feeds the records into the normal game step, so the physics drives again.
// Recording goes to data/spr/temp_spr.spr, which is renamed when the replay is saved.
#pragma once

#include <cstdint>

#include "race/replay_files.h"

constexpr int SprFileVersion = 252;
constexpr int SprLessonRulesVersion = 252;  // the first version that carries a lesson's rules and the layout
constexpr int SprOldestFileVersion = 250;
constexpr int SprRevision = 16;         // simulation revision written; later ones are refused
constexpr int SprOldestRevision = 12;
constexpr int SprFixedHeaderSize = 1168;  // up to the per-player values
constexpr int SprPlayerValuesSize = 12;
constexpr int SprSkinNames = 48;
constexpr int SprSkinNameSize = 20;

enum SprPacketType : uint8_t {
    SprImmediatePacket = 250,
    SprGamePacket = 251,
    SprPositionCheck = 252,
    SprControlChanges = 254,
    SprEnd = 255,
};

// Results of opening and starting a replay; in replay-checking mode they are the program's exit codes.
enum SprResult : int {
    SprOk = 0,
    SprBusy = 1,             // a track is still loading
    SprCannotOpen = 2,
    SprLaterVersion = 3,
    SprObsolete = 4,
    SprNoTrack = 7,
    SprNoBestLap = 8,
    SprNoStartPositions = 9,
    SprOutOfSync = 10,
};

extern const char* gSprFolder;  // "data/spr"; tests point it at a folder of their own

// Recording (the race start starts it, the session stops it; stopping also closes a replay that plays).
bool StartSPRRecording();  // false (with "Could not create SPR file") when the file cannot be made
void StopSPRRecording();   // completes the file; also ends a playback
bool IsSprRecording();
void WriteControlChanges(int slot, int count, const uint16_t* pairs);  // count (index, value) pairs
void WritePositionChecksum(uint32_t step, uint32_t crc);
void WriteRecordedGamePacket(const uint8_t* data, int length, int stepOffset);
void WriteRecordedImmediatePacket(const uint8_t* data, int length);

// Saving the completed recording: under the automatic name, or as name (with name_2, name_3 ... when taken).
bool SaveSPRReplay(char* savedName);
bool SaveSPRAs(const char* name, bool overwrite, char* savedName);

// The info record of a saved replay for lists; returns its status (ReplayInfoOk when it can be played).
int ReadSPRInfo(const char* name, ReplayInfo& info, bool requireCurrent);

// Playback. OpenSPRReplay reads the settings (with newRace a new race is created) and checks the loaded track;
// StartSPRPlayback (once the track is there) reads the players, their setups and the layout. PlaySPRUntil runs
// once per game step with the race step and returns 1 at the end of the replay.
int OpenSPRReplay(const char* name, bool newRace);
int StartSPRPlayback();
int PlaySPRUntil(uint32_t step, bool apply);
bool FindSPRLength();
void CloseSPRReplay(bool freeRace);
bool IsSprPlaying();
bool SprReplayOutOfSync();
uint32_t SprReplayLength();  // recording length in steps
const char* SprReplayName();  // the name the replay was opened with; "" when none
// How far the replay has been played (steps from its start, raised by each game step that plays it); opening a
// replay clears it, so a restart puts back the value it had.
uint32_t SprFurthestPlayed();
void SetSprFurthestPlayed(uint32_t steps);

// Opens the replay and starts a game session playing it (kind as StartGameSession: 1 the title screen's attract
// replay). False, with the replay's message shown, when it cannot be played.
bool StartSprReplaySession(void* hostScreen, const char* name, int kind);

// The race services' recording and playback hooks and the packet loop's recording hooks (multiplayer ones too).
void InstallReplays();
