// Skins: the skin decision, loading a skin with the fall-back to the default, and the JPEG skins' conversion.
#include "scene/skins.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/textures.h"
#include "interface/message_list.h"
#include "net/downloads.h"
#include "platform/gfx/image_files.h"
#include "platform/system/files.h"

// Finds and loads the texture for a skin, falls back to the default while it is absent, and
// converts JPEG skins to DDS files one per call. CheckSkinFile records where it found a skin in
// gSkinFolderSelector, which LoadSkinTexture reads; the loading functions set it back to 1
// afterwards. ChooseSkinTexture notes absent skins, and ReloadMissingSkins later goes through that
// list again. For conversion, ListSkinsToConvert has to fill the lists before ConvertNextSkin
// steps through them.
int gSkinFolderSelector = 1;

// Returns 0 when the skin can be loaded and 1 when it cannot. The selector is part of the result:
// 1 for the ordinary place, 2 or 3 for the download folder of the chosen skin size, so a load has
// to follow before another check changes it.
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
        // A downloaded file must be at least as new as the smaller of the two times. With 1000
        // announced and startMinutes 900, a file of 950 passes, while one of 850 passes only when
        // no newer one can be asked for.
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
    // The load control is shared by texture loading in general, so both fields changed here are
    // put back after the load, whether it worked or not.
    const TextureLoadControl saved = gTextureLoad;
    gTextureLoad.folderMode = std::clamp(gSkinFolderSelector, 1, 3);
    gTextureLoad.ddsMode = gSkinSettings.jpegSkins ? 0 : 1;  // DDS only when JPEG skins are off
    Texture* t = GetTexture(textureName, 1);
    gTextureLoad.folderMode = saved.folderMode;
    gTextureLoad.ddsMode = saved.ddsMode;
    // A texture record can come back without a device texture; that counts as a failure.
    return t && t->texture;
}

// Always leaves a name in out: the skin's own if it loaded, otherwise the default's. A skin that
// is absent is noted and requested; if the request is accepted, the default is used without a
// message. A skin that is present but fails to load is not requested, only reported.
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
        } else if (IsUsableSkinName(skin)) {
            // The skin is not here: noted, and asked of the skin server; the car shows it once it arrives.
            AddMissingSkin(code, skin);
            gSkinFolderSelector = 1;
            fellBack = true;
            if (RequestSkinDownload(code, skin, true, gSkinSettings.carSkinSize == 2, false)) {
                FormatSkinName(out, code, DefaultSkinName);
                LoadSkinTexture(out);
                return;
            }
        }
        gSkinFolderSelector = 1;
        ShowMessageLine(MessageKind::Failure, "%s %s_%s", "Can't load skin :", code ? code : "",
                   IsUsableSkinName(skin) ? skin : "?");
        fellBack = true;
    }
    FormatSkinName(out, code, DefaultSkinName);
    LoadSkinTexture(out);  // a missing default leaves the paint its plain colour
    gSkinFolderSelector = 1;
}

// Returns how many skins are still missing. An entry leaves the list once its file is found, even
// if loading then fails, so the error is shown once and not on each call.
int ReloadMissingSkins() {
    for (int i = 0; i < MissingSkinCount();) {
        char entry[MissingSkinEntrySize];
        std::snprintf(entry, sizeof entry, "%s", MissingSkinAt(i));
        // The first underscore ends the code, so "ABC_my_skin" splits into "ABC" and "my_skin".
        const char* cut = std::strchr(entry, '_');
        int selector = 0;
        if (SkinFileExists(entry)) {
            selector = 1;
        } else if (cut) {
            const std::string code(entry, size_t(cut - entry));
            const bool helmet = code == HelmetSkinCode;
            const int size = helmet ? gSkinSettings.helmetSkinSize : gSkinSettings.carSkinSize;
            if (FindDownloadedSkinFile(2, code.c_str(), cut + 1) > 0) selector = 2;
            else if (size == 2 && FindDownloadedSkinFile(3, code.c_str(), cut + 1) > 0) selector = 3;
        }
        if (!selector) {
            ++i;
            continue;
        }
        gSkinFolderSelector = selector;
        if (!LoadSkinTexture(entry)) ShowLoadError(entry);
        gSkinFolderSelector = 1;
        // i stays as it is, since the next entry is expected to move into this place.
        RemoveMissingSkin(i);
    }
    return MissingSkinCount();
}

// ---- Background conversion ----

namespace {

struct SkinFileEntry {
    std::string name;  // without the extension
    uint32_t minutes;
};

// next is an index into jpegs, or -1 when nothing is pending. converted keeps counting over
// several runs, as FreeLists does not reset it.
struct SkinConversion {
    std::vector<SkinFileEntry> jpegs, dds;
    int next = -1;
    int converted = 0;
};
SkinConversion gConversion;

// Files of a folder with the extension, newest first; names that could not be texture names are left out.
std::vector<SkinFileEntry> ListSkinFiles(const char* folder, const char* extension) {
    std::vector<SkinFileEntry> out;
    std::vector<std::string> names;
    if (!platform::ListFolder(folder, names)) return out;
    const size_t ext = std::strlen(extension);
    for (const std::string& file : names) {
        if (file.size() <= ext || strcasecmp(file.c_str() + file.size() - ext, extension) != 0) continue;
        const std::string name = file.substr(0, file.size() - ext);
        if (!platform::IsSafeName(name, SkinTextureNameSize)) continue;
        out.push_back({name, platform::GetFileMinutes(std::string(folder) + "/" + file)});
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const SkinFileEntry& a, const SkinFileEntry& b) { return a.minutes > b.minutes; });
    return out;
}

bool NeedsConversion(const SkinFileEntry& jpeg) {
    for (const SkinFileEntry& d : gConversion.dds) {
        // Relies on the newest-first order: after the first DDS older than the JPEG, the rest are
        // older too. For a JPEG of 500 and DDS files of 700, 500 and 400, the search stops at 400;
        // an equal time counts as up to date.
        if (d.minutes < jpeg.minutes) break;
        if (strcasecmp(d.name.c_str(), jpeg.name.c_str()) == 0) return false;
    }
    return true;
}

int FindNext(int from, bool show) {
    for (int i = from; i < int(gConversion.jpegs.size()); ++i)
        if (NeedsConversion(gConversion.jpegs[size_t(i)])) {
            if (show) ShowMessageLine(MessageKind::Bright, "%s", gConversion.jpegs[size_t(i)].name.c_str());
            return i;
        }
    return -1;
}

void FreeLists() {
    gConversion.jpegs.clear();
    gConversion.dds.clear();
    gConversion.next = -1;
}

}  // namespace

// Reads both folders afresh, which drops a run in progress, and returns how many JPEGs lack a
// current DDS. Nothing is converted yet.
int ListSkinsToConvert(bool show) {
    gConversion.jpegs = ListSkinFiles("data/skins", ".jpg");
    gConversion.dds = ListSkinFiles("data/skins_dds", ".dds");
    int count = 0;
    for (const SkinFileEntry& j : gConversion.jpegs) count += NeedsConversion(j);
    gConversion.next = FindNext(0, show);
    if (gConversion.next < 0) FreeLists();
    return count;
}

// Converts one skin and returns 1 while another is waiting, so the caller can spread the work over
// many calls.
int ConvertNextSkin(bool show) {
    if (gConversion.next < 0 || gConversion.next >= int(gConversion.jpegs.size())) {
        FreeLists();
        return 0;
    }
    gConversion.converted += ConvertSkin(gConversion.jpegs[size_t(gConversion.next)].name.c_str());
    // Moves on even after a failed conversion, so a bad file is tried once per run and cannot hold
    // up the rest.
    gConversion.next = FindNext(gConversion.next + 1, show);
    if (gConversion.next >= 0) return 1;
    FreeLists();
    return 0;
}

int SkinsConverted() { return gConversion.converted; }

// The pointer reaches into the list and holds only until the lists are freed or filled again; an
// empty text means nothing is pending.
const char* NextSkinToConvert() {
    const int i = gConversion.next;
    return i >= 0 && i < int(gConversion.jpegs.size()) ? gConversion.jpegs[size_t(i)].name.c_str() : "";
}

// Returns 1 on success and 0 on failure, which lets ConvertNextSkin add it to its count. The name
// is checked before it becomes part of a path, and a device is needed to create the texture.
int ConvertSkin(const char* name) {
    if (!name || !platform::IsSafeName(name, SkinTextureNameSize) || !Dev()) return 0;
    GfxLog("convert : %s", name);
    const std::string from = SkinJpegPath(name), to = SkinDdsPath(name);
    std::unique_ptr<gfx::Texture> texture;
    if (gfx::CreateTextureFromFile(*Dev(), from, 0, 0, 0, 0, gfx::FmtDXT1, gfx::PoolSystemMem, texture) !=
        gfx::Result::Ok) {
        ShowLoadError(from.c_str());
        return 0;
    }
    // The target folder may not exist yet on a first conversion, so it is created before the save.
    platform::CreateFolder("data/skins_dds");
    if (gfx::SaveTextureToFile(to, *texture) != gfx::Result::Ok) {
        ShowSaveError(to.c_str());
        return 0;
    }
    return 1;
}
