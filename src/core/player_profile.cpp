/*
 * Keeps the current driver's choices in one global profile and moves them between memory and a
 * versioned binary file. Loading fills a local copy seeded with defaults, adapts older layouts,
 * clears unusable names and then replaces the target. A load that cannot use an existing file
 * marks it refused, and saves with the configuration leave it alone from then on. The load and
 * save routines must agree on field order and sizes byte for byte.
 */
#include "core/player_profile.h"

#include <cstdio>
#include <cstring>

#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/startup_log.h"
#include "core/text_utils.h"
#include "platform/system/files.h"

PlayerProfile gProfile;
ProfileFileState gProfileFile;

const DefaultCarSkin DefaultCarSkins[DefaultCarSkinCount] = {{0, "TWOTONE"}, {19, "WHITEFLASH"}};

void ResetPlayerProfile() {
    gProfile = PlayerProfile{};
    gProfileFile = ProfileFileState{};
}

// Driver position, brake help, both display units and the cars not listed in DefaultCarSkins stay
// as they were; for a full reset, start from a fresh PlayerProfile as the loader does.
void SetPlayerDefaults(PlayerProfile& p) {
    p.reserved = 0;
    p.appearance = DefaultDriverFigure;
    p.optionByte = 0;
    // A new driver starts with automatic gears and clutch on every kind of control: shifting and the clutch are
    // chosen on the controls page once a driver wants them.
    constexpr uint8_t NewDriverGearShift[5] = {0, 1, 1, 1, 0};
    std::memcpy(p.gearShift, NewDriverGearShift, sizeof p.gearShift);
    std::memset(p.lessonResults, 0, sizeof(p.lessonResults));
    CopyFixedText(p.helmetSkin, DefaultHelmetSkin, sizeof(p.helmetSkin));
    for (const DefaultCarSkin& d : DefaultCarSkins) {
        p.cars[d.car].coloursIndex = -1;
        CopyFixedText(p.cars[d.car].skinName, d.skin, sizeof(p.cars[d.car].skinName));
    }
    std::memset(p.shortName, 0, sizeof(p.shortName));
}

void SetPlayerDefaults() { SetPlayerDefaults(gProfile); }

void SetRegionalDefaults(platform::LanguageId language) {
    // One test sets all three fields: primary language 0x09 gives 0, so mph and psi; any other
    // gives 1, so driver on the left, km/h and bar.
    uint8_t local = language.primary != 0x09 ? 1 : 0;
    gProfile.driverPosition = local;
    gProfile.speedDisplay = local;
    gProfile.pressureDisplay = local;
}

bool ProfilePath(const char* name, char* out, int size) {
    if (!platform::IsSafeName(name) || !IsValidFileName(name)) {
        if (size > 0) out[0] = 0;
        return false;
    }
    int n = std::snprintf(out, size, "data/misc/%s.ply", name);
    // snprintf returns the length the full path needs, so n >= size means it was cut. In a 64-byte
    // buffer the fixed parts take 14 characters, leaving 49 for the name and one for the
    // terminator.
    return n > 0 && n < size;
}

namespace {

// A name read from a file that becomes part of a path: kept only when it is a plain file name.
void KeepPlainName(char* name, size_t size) {
    if (name[0] && !platform::IsSafeName(name, size)) std::memset(name, 0, size);
}

}  // namespace

bool LoadPlayerProfileFile(const char* path, PlayerProfile& out, const char** reason) {
    const char* ignored = nullptr;
    const char*& why = reason ? *reason : ignored;
    // Set before the first early return, so exits that give no reason of their own report damage.
    why = ProfileDamagedText;
    BinaryStream s;
    int version = 0;
    if (!s.OpenRead(nullptr, path, ProfileFileId, version, ProfileVersion)) {
        why = s.OpenFailure();
        return false;
    }
    if (version < OldestProfileVersion) {
        why = ProfileTooOldText;
        return false;
    }

    // Read into a copy with the defaults, so a bad file changes nothing and choices the file lacks are the
    // defaults rather than another player's.
    PlayerProfile p;
    SetPlayerDefaults(p);
    p.reserved = s.ReadInt();
    p.appearance = s.ReadInt();
    p.optionByte = s.ReadByte();
    p.driverPosition = s.ReadByte();
    s.ReadBytes(p.gearShift, 5);
    s.Skip(5);
    s.ReadBytes(p.brakeHelp, 2);
    p.speedDisplay = s.ReadByte();
    p.pressureDisplay = s.ReadByte();
    s.ReadBytes(p.lessonResults, sizeof(p.lessonResults));
    // Value 1 vouches for the engine names, value 2 for the lesson results; version 5 files count
    // as having neither.
    uint32_t contentFlags = s.ReadUInt();
    if (version < 6) contentFlags = 0;
    s.ReadFixedString(p.helmetSkin, sizeof(p.helmetSkin));
    s.ReadBytes(p.shortName, sizeof(p.shortName));
    uint32_t count = s.ReadByte();
    s.Skip(3);
    // A record is 4 + 16 bytes plus 32 for the engine name: 52. Version 5 records take 48, hence
    // the skip of 28 below.
    const size_t choiceSize = version < 6 ? 48 : 52;
    if (!s.CheckCount(count, 255, choiceSize)) return false;
    for (uint32_t i = 0; i < count; ++i) {
        PlayerCarChoice c;
        c.coloursIndex = s.ReadInt();
        s.ReadFixedString(c.skinName, sizeof(c.skinName));
        if (version >= 6) {
            s.ReadFixedString(c.engineName, sizeof(c.engineName));
        } else {
            s.Skip(choiceSize - 20);  // no engine names yet: the rest of the record is unused
        }
        // Surplus records are still read to keep the stream in step, then dropped; cars beyond a
        // short list keep their defaults.
        if (i < CarModelCount) p.cars[i] = c;
    }
    if (!s.Ok()) return false;

    if (version < 7) {
        // Older files have no valid settings 3 to 5.
        p.gearShift[2] = 1;
        p.gearShift[3] = 1;
        p.gearShift[4] = 0;
    }
    if (!(contentFlags & 2)) std::memset(p.lessonResults, 0, sizeof(p.lessonResults));
    KeepPlainName(p.helmetSkin, sizeof(p.helmetSkin));
    // Must follow the name check, so that a helmet name cleared there also falls back to the
    // default.
    if (!p.helmetSkin[0]) CopyFixedText(p.helmetSkin, DefaultHelmetSkin, sizeof(p.helmetSkin));
    for (PlayerCarChoice& c : p.cars) {
        if (!(contentFlags & 1)) c.engineName[0] = 0;
        KeepPlainName(c.skinName, sizeof(c.skinName));
        KeepPlainName(c.engineName, sizeof(c.engineName));
    }
    out = p;
    return true;
}

bool LoadPlayerProfile(bool defaultsOnFailure) {
    gProfileFile.refused = false;
    char path[64];
    const char* reason = nullptr;
    if (gConfig.plyName[0] && ProfilePath(gConfig.plyName, path, sizeof(path))) {
        if (LoadPlayerProfileFile(path, gProfile, &reason)) return true;
        // A file that is there but unreadable (a newer program's, or damaged) may still be the player's only copy.
        if (FileExists(path)) {
            // A missing file is neither marked nor logged, so a new player's first save goes
            // through.
            gProfileFile.refused = true;
            LogFormat("%s %s - kept as it is, not saved over", reason, path);
        }
    }
    if (defaultsOnFailure) SetPlayerDefaults();
    return false;
}

bool SavePlayerProfileFile(const char* path, const PlayerProfile& p) {
    BinaryStream s;
    if (!s.Create(nullptr, path, ProfileFileId, ProfileVersion)) return false;
    s.WriteInt(p.reserved);
    s.WriteInt(p.appearance);
    s.WriteByte(p.optionByte);
    s.WriteByte(p.driverPosition);
    s.WriteBytes(p.gearShift, 5);
    const uint8_t zeros[5] = {};
    s.WriteBytes(zeros, 5);
    s.WriteBytes(p.brakeHelp, 2);
    s.WriteByte(p.speedDisplay);
    s.WriteByte(p.pressureDisplay);
    s.WriteBytes(p.lessonResults, sizeof(p.lessonResults));
    s.WriteUInt(3);  // engine names and lesson results present
    s.WriteFixedString(p.helmetSkin, sizeof(p.helmetSkin));
    s.WriteBytes(p.shortName, sizeof(p.shortName));
    // The count and three zeros match the loader's ReadByte and Skip(3); CarModelCount must fit in
    // one byte.
    s.WriteByte(CarModelCount);
    s.WriteBytes(zeros, 3);
    for (const PlayerCarChoice& c : p.cars) {
        s.WriteInt(c.coloursIndex);
        s.WriteFixedString(c.skinName, sizeof(c.skinName));
        s.WriteFixedString(c.engineName, sizeof(c.engineName));
    }
    return s.Close();
}

bool SavePlayerProfile(ProfileSave how) {
    if (!gConfig.plyName[0]) return false;
    char path[64];
    if (!ProfilePath(gConfig.plyName, path, sizeof(path))) return false;
    // Answers true without writing, so the caller sees no failure. A save on purpose goes on, and
    // its success clears the mark, letting later configuration saves write again.
    if (gProfileFile.refused && how != ProfileSave::OnPurpose) return true;
    if (SavePlayerProfileFile(path, gProfile)) {
        gProfileFile.refused = false;
        return true;
    }
    LogFormat("Could not write %s", path);
    return false;
}

bool PlayerProfileExists(const char* name) {
    char path[64];
    return ProfilePath(name, path, sizeof(path)) && FileExists(path);
}

bool DeletePlayerProfile() {
    char path[64];
    return ProfilePath(gConfig.plyName, path, sizeof(path)) && platform::DeletePath(platform::ResolvePath(path));
}

// The pointer leads into gProfile itself: writes through it change the live profile, and a later
// load replaces what it shows.
PlayerCarChoice* GetCurrentCarChoice() {
    int car = CarIndexFromName(gConfig.selectedCar);
    return car < 0 ? nullptr : &gProfile.cars[car];
}

PlayerCarChoice* GetCarChoiceByCode(const char* code) {
    int car = CarIndexFromCode(code);
    return car < 0 ? nullptr : &gProfile.cars[car];
}

// Returns to colour set 0 with no named skin; the engine choice survives until
// ClearCarChoiceEngine.
void ClearCarChoice(PlayerCarChoice& choice) {
    choice.coloursIndex = 0;
    std::memset(choice.skinName, 0, sizeof(choice.skinName));
}

void ClearCarChoiceEngine(PlayerCarChoice& choice) { std::memset(choice.engineName, 0, sizeof(choice.engineName)); }
