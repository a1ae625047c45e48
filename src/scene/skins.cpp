// Skins: names, local files and times, the skin decision and loading a skin with the fall-back to the default.
#include "scene/skins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "graphics/graphics_device.h"
#include "graphics/textures.h"
#include "platform/system/files.h"

SkinSettings gSkinSettings;
int gSkinFolderSelector = 1;

namespace {

constexpr int SkinNameLimit = 15;  // so that "%s_%s" with a three-letter code fits 20 characters

std::string JpegPath(const char* textureName) { return std::string("data/skins/") + textureName + ".jpg"; }
std::string DdsPath(const char* textureName) { return std::string("data/skins_dds/") + textureName + ".dds"; }

}  // namespace

void FormatSkinName(char out[SkinTextureNameSize], const char* code, const char* skin) {
    std::snprintf(out, SkinTextureNameSize, "%s_%s", code ? code : "", skin ? skin : "");
}

bool IsUsableSkinName(const char* skin) {
    return skin && skin[0] && std::strlen(skin) <= SkinNameLimit && platform::IsSafeName(skin);
}

bool SkinFileExists(const char* textureName) {
    if (!textureName || !platform::IsSafeName(textureName)) return false;
    return (gSkinSettings.jpegSkins && platform::IsRegularFile(JpegPath(textureName))) ||
           platform::IsRegularFile(DdsPath(textureName));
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
    if (gSkinSettings.jpegSkins)
        if (uint32_t m = platform::GetFileMinutes(JpegPath(name))) return int32_t(m);
    return int32_t(platform::GetFileMinutes(DdsPath(name)));
}

int32_t FindDownloadedSkinFile(int selector, const char* code, const char* skin) {
    if (!IsUsableSkinName(skin) || (selector != 2 && selector != 3)) return 0;
    char path[64];
    std::snprintf(path, sizeof path, "data/%s/%s_%s.dds", selector == 2 ? "skins_x" : "skins_y", code, skin);
    return int32_t(platform::GetFileMinutes(path));
}

int CheckSkinFile(const char* code, const char* skin, int32_t announcedMinutes) {
    gSkinFolderSelector = 1;
    if (!skin || !skin[0]) return 1;
    if (strcasecmp(skin, DefaultSkinName) == 0) return 0;
    if (!IsUsableSkinName(skin)) return 1;
    if (CarSkinFileExists(code, skin)) return 0;
    const int size = gSkinSettings.carSkinSize;
    const bool cannotAsk = gSkinSettings.downloadsOff || size == 0;
    if (size == 1 || size == 2) {
        const int selector = size + 1;
        const int32_t minutes = FindDownloadedSkinFile(selector, code, skin);
        if (minutes > 0 && (minutes >= std::min(announcedMinutes, gSkinSettings.startMinutes) || cannotAsk)) {
            gSkinFolderSelector = selector;
            return 0;
        }
    }
    gSkinFolderSelector = 1;
    return 1;
}

bool LoadSkinTexture(const char* textureName) {
    if (!textureName || !platform::IsSafeName(textureName, SkinTextureNameSize)) return false;
    if (FindTexture(textureName)) return true;
    const TextureLoadControl saved = gTextureLoad;
    gTextureLoad.folderMode = std::clamp(gSkinFolderSelector, 1, 3);
    gTextureLoad.ddsMode = gSkinSettings.jpegSkins ? 0 : 1;  // DDS only when JPEG skins are off
    Texture* t = GetTexture(textureName, 1);
    gTextureLoad.folderMode = saved.folderMode;
    gTextureLoad.ddsMode = saved.ddsMode;
    return t && t->texture;
}

void ChooseSkinTexture(const char* code, const char* skin, int32_t announcedMinutes, char out[SkinTextureNameSize],
                       bool& fellBack) {
    fellBack = false;
    const bool isDefault = !skin || !skin[0] || strcasecmp(skin, DefaultSkinName) == 0;
    if (!isDefault) {
        if (CheckSkinFile(code, skin, announcedMinutes) == 0) {
            FormatSkinName(out, code, skin);
            if (LoadSkinTexture(out)) {
                gSkinFolderSelector = 1;
                return;
            }
        }
        gSkinFolderSelector = 1;
        GfxMessage(MessageLightRed, "%s %s_%s", "Can't load skin :", code ? code : "",
                   IsUsableSkinName(skin) ? skin : "?");
        fellBack = true;
    }
    FormatSkinName(out, code, DefaultSkinName);
    LoadSkinTexture(out);  // a missing default leaves the paint its plain colour
    gSkinFolderSelector = 1;
}
