// Skins and helmet skins: the texture names, the local skin files and their times, the decision whether a car can
// show the skin its player chose, and loading a skin texture with the fall-back to the default skin.
#pragma once

#include <cstdint>

constexpr int SkinTextureNameSize = 20;
constexpr const char* DefaultSkinName = "DEFAULT";
constexpr const char* HelmetSkinCode = "HEL";

// Settings the skin decision reads (the configuration's, set by the program).
struct SkinSettings {
    bool jpegSkins = true;        // data/skins is looked at
    int carSkinSize = 1;          // 0 no downloaded skins, 1 standard (skins_x), 2 large (skins_y)
    int helmetSkinSize = 1;
    bool downloadsOff = true;     // downloads cannot be asked for (no file server here, or switched off)
    int32_t startMinutes = 0;     // the program's start-up time in minutes
};
extern SkinSettings gSkinSettings;
// The folder the texture loader reads a skin from: 1 local folders, 2 skins_x, 3 skins_y.
extern int gSkinFolderSelector;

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

// 1 when the car must show its default skin (and a download would be asked for), 0 when the chosen skin or the
// default can be shown; sets the folder selector for the load.
int CheckSkinFile(const char* code, const char* skin, int32_t announcedMinutes);

// Loads a skin texture from the folder the selector names; false (and the texture not cached) when the file is
// missing, corrupt or too large for a skin.
bool LoadSkinTexture(const char* textureName);
// The texture a car shows: its chosen skin when usable and loadable, else the default skin; a chosen skin that
// fails shows "Can't load skin : CODE_SKIN". fellBack tells which.
void ChooseSkinTexture(const char* code, const char* skin, int32_t announcedMinutes, char out[SkinTextureNameSize],
                       bool& fellBack);

// Background conversion of JPEG skins into DDS files, one skin a frame. A JPEG needs converting unless a DDS of
// the same name (without regard to case) is at least as new. ListSkinsToConvert returns how many need it;
// ConvertNextSkin converts one and returns 1 while more remain. show puts the next name up as a message.
int ListSkinsToConvert(bool show);
int ConvertNextSkin(bool show);
int ConvertSkin(const char* name);  // 1 when data/skins_dds/<name>.dds was written
int SkinsConverted();
