// Skins and helmet skins as the scene shows them: the decision whether a car can show the skin its player chose,
// loading a skin texture with the fall-back to the default skin, and the JPEG skins' conversion. The names and
// files of skins are in vehicle/skin_files.h.
#pragma once

#include <cstdint>

#include "vehicle/skin_files.h"

constexpr const char* DefaultSkinName = "DEFAULT";
constexpr const char* HelmetSkinCode = "HEL";

// The folder the texture loader reads a skin from: 1 local folders, 2 skins_x, 3 skins_y.
extern int gSkinFolderSelector;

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

// Each listed missing skin whose file has appeared (downloaded or copied) is loaded and leaves the list; one that
// fails to load shows "Could not load file" and leaves it too. The count of skins still missing.
int ReloadMissingSkins();

// Background conversion of JPEG skins into DDS files, one skin a frame. A JPEG needs converting unless a DDS of
// the same name (without regard to case) is at least as new. ListSkinsToConvert returns how many need it;
// ConvertNextSkin converts one and returns 1 while more remain. show puts the next name up as a message.
int ListSkinsToConvert(bool show);
int ConvertNextSkin(bool show);
int ConvertSkin(const char* name);  // 1 when data/skins_dds/<name>.dds was written
int SkinsConverted();
const char* NextSkinToConvert();  // the name ConvertNextSkin converts next, "" when none waits
