// Player profiles: data/misc/<player>.ply, the driving aids, display choices, helmet skin, short name, lesson
// results and per-car colours, skin and engine of one driver. Files of versions 5 to 7 are read; version 7 is
// written. Field order and sizes are those of the file (little-endian after the 8-byte header).
#pragma once

#include <cstdint>

#include "core/car_tables.h"
#include "platform/system/locale.h"

constexpr int ProfileVersion = 7;
constexpr int OldestProfileVersion = 5;
constexpr char ProfileFileId[] = "QZTPLY";
constexpr char DefaultHelmetSkin[] = "DEFAULT";
// A new driver's figure: the first driver figure in the list of human figures the game ships (a red suit; entries
// 0 and 1 are marshals). A profile may name any figure; one past the end of the list drives as this one.
constexpr int32_t DefaultDriverFigure = 2;

struct PlayerCarChoice {
    int32_t coloursIndex = 0;  // -1 when a named skin is chosen
    char skinName[16] = {};
    char engineName[32] = {};  // empty: the car's default engine
};

struct PlayerProfile {
    int32_t reserved = 0;
    int32_t appearance = 0;      // driver's figure: an index into the human figure list, sent to other players
    uint8_t optionByte = 0;      // in-game option byte
    uint8_t driverPosition = 0;  // 1: the driver sits on the left
    uint8_t gearShift[5] = {};   // gear-shift and clutch settings 1..5
    uint8_t brakeHelp[2] = {};
    uint8_t speedDisplay = 0;    // 1 km/h, else mph
    uint8_t pressureDisplay = 0; // 1 bar, else psi
    uint8_t lessonResults[256] = {};
    char helmetSkin[16] = {};
    char shortName[8] = {};      // 8 bytes as they are, no terminating zero required
    PlayerCarChoice cars[CarModelCount];
};
extern PlayerProfile gProfile;  // the current player's, from start-up (or a player change) to the end

// The current player's file was there but refused (a later version, damage): it stays as it is, and saving with
// the configuration leaves it alone until the player saves on purpose. Set and cleared by each load.
struct ProfileFileState {
    bool refused = false;
};
extern ProfileFileState gProfileFile;
void ResetPlayerProfile();  // also clears gProfileFile

// Cars whose default choice is a built-in skin rather than a colour set.
struct DefaultCarSkin {
    int car;
    const char* skin;
};
constexpr int DefaultCarSkinCount = 2;
extern const DefaultCarSkin DefaultCarSkins[DefaultCarSkinCount];

void SetPlayerDefaults();
void SetRegionalDefaults(platform::LanguageId language);
void SetPlayerDefaults(PlayerProfile& profile);

// "data/misc/<name>.ply"; empty when the name is not a plain file name.
bool ProfilePath(const char* name, char* out, int size);

// Loads the profile of "Ply Name ". Nothing changes unless the whole file reads cleanly. On failure the
// defaults are set when asked; a file that exists but is refused is logged with the reason and marked refused.
// True when loaded.
bool LoadPlayerProfile(bool defaultsOnFailure);
// out is changed only on success; on failure, reason (when given) says why: a stream failure text, or one of
// the texts below.
bool LoadPlayerProfileFile(const char* path, PlayerProfile& out, const char** reason = nullptr);
constexpr char ProfileTooOldText[] = "File was created by an earlier version :";
constexpr char ProfileDamagedText[] = "File is damaged :";

enum class ProfileSave {
    WithConfiguration,  // the save at exit and with the settings: a refused file is left alone
    OnPurpose,          // the player asked: written even over a refused file, which then counts as loaded
};
// Writes the profile of "Ply Name " (nothing when it is empty). True when written, or when a refused file was
// deliberately left alone; false when writing failed or there is no player.
bool SavePlayerProfile(ProfileSave how = ProfileSave::WithConfiguration);
bool SavePlayerProfileFile(const char* path, const PlayerProfile& profile);
bool PlayerProfileExists(const char* name);
bool DeletePlayerProfile();

PlayerCarChoice* GetCurrentCarChoice();  // of "Selected Car ", null when unknown
PlayerCarChoice* GetCarChoiceByCode(const char* code);
void ClearCarChoice(PlayerCarChoice& choice);
void ClearCarChoiceEngine(PlayerCarChoice& choice);

// Control flag words of the local driver (input/control_flags.h computes them).
constexpr int ControlFlagDriverLeft = 0x1;
constexpr int ControlFlagShifter = 0x10;
constexpr int ControlFlagBrakeHelp = 0x40;
constexpr int ControlFlagClutchAxis = 0x80;
constexpr int ControlFlagAutoClutch = 0x200;
constexpr int ControlFlagAutomatic = 0x208;
constexpr int ControlFlagDriverView = 0x2000;
