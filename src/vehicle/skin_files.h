// Skin files of cars and helmets: the texture name of a skin, the local skin files (data/skins, data/skins_dds)
// and the downloaded ones (data/skins_x, data/skins_y) with their times, and the settings that say where to look.
#pragma once

#include <cstdint>
#include <string>

constexpr int SkinTextureNameSize = 20;

// Settings the skin decision reads (the configuration's, set by the program).
struct SkinSettings {
    bool jpegSkins = true;        // data/skins is looked at
    int carSkinSize = 1;          // 0 no downloaded skins, 1 standard (skins_x), 2 large (skins_y)
    int helmetSkinSize = 1;
    bool downloadsOff = true;     // downloads cannot be asked for (no file server here, or switched off)
    int32_t startMinutes = 0;     // the program's start-up time in minutes
};
extern SkinSettings gSkinSettings;

// The local files of a skin texture: data/skins/<name>.jpg and data/skins_dds/<name>.dds.
std::string SkinJpegPath(const char* textureName);
std::string SkinDdsPath(const char* textureName);

// "%s_%s" of the code and the skin name, cut to 19 characters.
void FormatSkinName(char out[SkinTextureNameSize], const char* code, const char* skin);
// A skin name from outside is used only when it is a plain name that fits (else the default).
bool IsUsableSkinName(const char* skin);
bool SkinFileExists(const char* textureName);
bool CarSkinFileExists(const char* code, const char* skin);
// Last-write time in minutes of the local skin file (JPEG first, unless JPEG skins are off); 0 when none.
int32_t FindCarSkinFile(const char* code, const char* skin);
// Last-write time in minutes of a downloaded skin in folder 2 (skins_x) or 3 (skins_y); 0 when none.
int32_t FindDownloadedSkinFile(int selector, const char* code, const char* skin);

// Skins a car could not show because their files are missing ("%s_%s" of code and skin name, at most 64): the
// skin download screen offers them, and they leave the list when their files appear.
constexpr int MissingSkinLimit = 64;
constexpr int MissingSkinEntrySize = 20;
// 64 when full (nothing added), 0 when already listed (case-insensitive), else the new count.
int AddMissingSkin(const char* code, const char* skin);
int MissingSkinCount();
const char* MissingSkinAt(int index);  // "" outside the list
void RemoveMissingSkin(int index);     // later entries move up
void ClearMissingSkins();
// A list read back from a replay: each entry gets its terminating zero.
void TerminateMissingSkinNames();
char (&MissingSkinEntries())[MissingSkinLimit][MissingSkinEntrySize];
void SetMissingSkinCount(int count);   // clamped to 0..64
// The list a replay kept takes the list's place: its names in their order, each ended within its 20 bytes;
// empty entries, names that are no plain file name and names not of the form "<3-letter code>_<skin>" are
// left out, as is a name already taken or a skin whose file is here. Returns the new count.
int RestoreMissingSkins(const char (*names)[MissingSkinEntrySize], int count);
