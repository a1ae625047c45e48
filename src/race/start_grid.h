// Start grid files: data/grids/<name>.voz, a prepared field of players with their cars, colours and setups and
// the race settings. The 260-byte slot record is shared with the single-player replay header.
#pragma once

#include <cstdint>

#include "core/checksums.h"

class BinaryStream;
struct Race;
struct PlayerSlot;
struct Screen;

constexpr int GridFileVersion = 251;
constexpr int GridSlotRecordVersion = 16;
constexpr int SlotRecordSize = 260;

enum class SlotRecordMode : int { Plain = 0, HeaderFirst = 1, SetupOnly = 2 };

extern const char* gGridFolder;  // "data/grids"; tests point it at a folder of their own

bool SaveGrid(const Race& race, const char* name);
// 1 on success, 0 otherwise (messages under "Race load :", or from opening the file).
int LoadGrid(Race& race, const char* name, Screen* screen, bool loadSettings);

// savedSetup is the slot's saved-setup copy of the replay header modes (120 bytes).
void WriteSlotRecord(const PlayerSlot& slot, BinaryStream& stream, SlotRecordMode mode, const TeaKey& key,
                     uint8_t* savedSetup);
// False when the record is cut short or holds a kind that does not exist.
bool ReadSlotRecord(PlayerSlot& slot, BinaryStream& stream, int fileVersion, bool decipher, const TeaKey& key);
