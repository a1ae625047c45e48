// Skin files: texture names, the local files and their times, and the downloaded files.
#include "vehicle/skin_files.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "platform/system/files.h"

SkinSettings gSkinSettings;

namespace {

// Slots from 0 up to the count are in use, in the order they were added; removing and clearing
// zero the slots they free.
char gMissingSkins[MissingSkinLimit][MissingSkinEntrySize] = {};
int gMissingSkinCount = 0;

}  // namespace

namespace {

constexpr int SkinNameLimit = 15;  // so that "%s_%s" with a three-letter code fits 20 characters

}  // namespace

std::string SkinJpegPath(const char* textureName) { return std::string("data/skins/") + textureName + ".jpg"; }
std::string SkinDdsPath(const char* textureName) { return std::string("data/skins_dds/") + textureName + ".dds"; }

void FormatSkinName(char out[SkinTextureNameSize], const char* code, const char* skin) {
    std::snprintf(out, SkinTextureNameSize, "%s_%s", code ? code : "", skin ? skin : "");
}

// Null and empty are ruled out before the length is taken. The limit matters because a longer name
// would be cut when formatted and could then match another skin's file.
bool IsUsableSkinName(const char* skin) {
    return skin && skin[0] && std::strlen(skin) <= SkinNameLimit && platform::IsSafeName(skin);
}

bool SkinFileExists(const char* textureName) {
    if (!textureName || !platform::IsSafeName(textureName)) return false;
    return (gSkinSettings.jpegSkins && platform::IsRegularFile(SkinJpegPath(textureName))) ||
           platform::IsRegularFile(SkinDdsPath(textureName));
}

bool CarSkinFileExists(const char* code, const char* skin) {
    if (!IsUsableSkinName(skin)) return false;
    char name[SkinTextureNameSize];
    FormatSkinName(name, code, skin);
    return SkinFileExists(name);
}

int32_t FindCarSkinFile(const char* code, const char* skin) {
    if (!IsUsableSkinName(skin)) return 0;
    char name[SkinTextureNameSize];
    FormatSkinName(name, code, skin);
    // A JPEG time of 0 falls through to the DDS file, but a JPEG that is found wins even when the
    // DDS file is newer.
    if (gSkinSettings.jpegSkins)
        if (uint32_t m = platform::GetFileMinutes(SkinJpegPath(name))) return int32_t(m);
    return int32_t(platform::GetFileMinutes(SkinDdsPath(name)));
}

int32_t FindDownloadedSkinFile(int selector, const char* code, const char* skin) {
    if (!IsUsableSkinName(skin) || (selector != 2 && selector != 3)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "data/%s/%s_%s.dds", selector == 2 ? "skins_x" : "skins_y", code, skin);
    return int32_t(platform::GetFileMinutes(path));
}

int AddMissingSkin(const char* code, const char* skin) {
    // Fullness is tested before duplicates, so a full list answers 64 even for a name it holds.
    // Adding the 64th entry returns 64 as well.
    if (gMissingSkinCount >= MissingSkinLimit) return MissingSkinLimit;
    char entry[MissingSkinEntrySize];
    std::snprintf(entry, sizeof entry, "%s_%s", code ? code : "", skin ? skin : "");
    for (int i = 0; i < gMissingSkinCount; ++i)
        if (strcasecmp(gMissingSkins[i], entry) == 0) return 0;
    std::memcpy(gMissingSkins[gMissingSkinCount], entry, sizeof entry);
    return ++gMissingSkinCount;
}

int MissingSkinCount() { return gMissingSkinCount; }

// The pointer leads into the list itself, so a later removal or clearing changes the text it
// shows.
const char* MissingSkinAt(int index) {
    return index >= 0 && index < gMissingSkinCount ? gMissingSkins[index] : "";
}

// Removing entry 1 of 4 moves 2 to 1 and 3 to 2 and zeroes slot 3, so a caller walking upwards
// must look at the same index again.
void RemoveMissingSkin(int index) {
    if (index < 0 || index >= gMissingSkinCount) return;
    for (int i = index; i + 1 < gMissingSkinCount; ++i) std::memcpy(gMissingSkins[i], gMissingSkins[i + 1], MissingSkinEntrySize);
    --gMissingSkinCount;
    std::memset(gMissingSkins[gMissingSkinCount], 0, MissingSkinEntrySize);
}

void ClearMissingSkins() {
    std::memset(gMissingSkins, 0, sizeof gMissingSkins);
    gMissingSkinCount = 0;
}

// Goes over all the slots, not just the counted ones, so it works whether the count is set before
// or after.
void TerminateMissingSkinNames() {
    for (auto& entry : gMissingSkins) entry[MissingSkinEntrySize - 1] = 0;
}

char (&MissingSkinEntries())[MissingSkinLimit][MissingSkinEntrySize] { return gMissingSkins; }

void SetMissingSkinCount(int count) { gMissingSkinCount = count < 0 ? 0 : count > MissingSkinLimit ? MissingSkinLimit : count; }

// The list is cleared before the names are read, so they must not point into the list itself: each
// would then read as empty. Null names leave the list empty.
int RestoreMissingSkins(const char (*names)[MissingSkinEntrySize], int count) {
    ClearMissingSkins();
    for (int i = 0; names && i < count && gMissingSkinCount < MissingSkinLimit; ++i) {
        char entry[MissingSkinEntrySize];
        std::memcpy(entry, names[i], sizeof entry);
        entry[MissingSkinEntrySize - 1] = 0;
        // The code and the skin name become a path when the skin is looked for.
        if (std::strlen(entry) < 5 || entry[3] != '_' || !platform::IsSafeName(entry)) continue;
        // Splits "abc_red" into "abc" and, at entry + 4, "red". The length test leaves at least
        // one character there, and at most 19 - 4 = 15, the longest usable skin name.
        entry[3] = 0;
        // A skin whose file is here (copied or fetched since, or an older replay's list of the skins in use) is
        // not missing.
        if (CarSkinFileExists(entry, entry + 4) || FindDownloadedSkinFile(2, entry, entry + 4) ||
            FindDownloadedSkinFile(3, entry, entry + 4))
            continue;
        // Joins the two parts again and drops a name already taken in another case; the loop's
        // condition ensures there is still room.
        AddMissingSkin(entry, entry + 4);
    }
    return gMissingSkinCount;
}
