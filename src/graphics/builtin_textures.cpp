// Built-in textures, pictures, the special surface names and number plates.
#include "graphics/builtin_textures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/object_material.h"
#include "graphics/object_model_ops.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "platform/gfx/image_files.h"
#include "platform/system/files.h"

// Creates the materials the program needs by fixed names, and turns texture names from objects and
// screens into materials. CreateBuiltInTextures fills gBuiltIn once a device exists;
// ResolveObjectMaterial and GetPictureMaterial then try the special names first and load a file
// for the rest. Loads are steered through the shared gTextureLoad settings, so the functions
// change these just before a load and put them back after it. The same code hands out number plate
// slots, keeps one background picture and limits how many skins stay in memory.
BuiltInMaterials gBuiltIn;
Material* gBackgroundMaterial = nullptr;
// Four slots share one plate texture, so slot s lies in texture s / 4: slot 6 is in texture 1.
PlateSlot gPlateSlots[PlateSlots];
// Set when a slot of that texture gets a new text, since its picture no longer matches.
bool gPlateRedraw[PlateTextures] = {};
// While set, CreateBuiltInTextures leaves the sign picture out.
bool gSignReleased = false;
int gProgramRunState = 1;
// Keeps CreateBuiltInTextures from bringing back a picture that UnloadBackgroundPicture removed;
// SetBackgroundPicture clears it.
bool gBackgroundUnloaded = false;
const char* gSignPictureName = "SIGNALP24";
CollectedMaterials gCollected;
// Both world hooks may be null or return null; DefaultMaterial is used then.
Material* (*gWorldSkyMaterial)() = nullptr;
Material* (*gWorldEnvironmentMaterial)() = nullptr;

namespace {

// Empty means no picture is wanted. The name outlives its material, which lets the picture be
// loaded again after the textures were rebuilt.
char gBackgroundName[33] = {};
float gBackgroundLuminance = 0;  // mean relative luminance of the loaded picture

// The mean relative luminance of a texture's top level; 0 when it cannot be read.
float MeanLuminance(gfx::Texture& texture) {
    gfx::SurfaceDesc desc;
    if (texture.GetLevelDesc(0, desc) != gfx::Result::Ok) return 0;
    gfx::LockedRect lr;
    if (texture.LockRect(0, lr, nullptr, gfx::LockReadOnly) != gfx::Result::Ok) return 0;
    const uint32_t row = gfx::RowBytes(desc.format, desc.width), rows = gfx::RowCount(desc.format, desc.height);
    std::vector<uint8_t> bytes(size_t(row) * rows);
    // Copied row by row because the pitch of a locked texture can be larger than the bytes of a
    // row.
    for (uint32_t y = 0; y < rows; ++y) std::memcpy(bytes.data() + size_t(y) * row, lr.bits + size_t(y) * lr.pitch, row);
    texture.UnlockRect(0);
    gfx::Image image;
    if (!gfx::DecodeLevel(desc.format, desc.width, desc.height, bytes, image) || image.argb.empty()) return 0;
    // A double, because a float would lose small terms when the values of a million or more pixels
    // are added.
    double sum = 0;
    for (uint32_t p : image.argb)
        sum += colours::RelativeLuminance(p);
    return float(sum / double(image.argb.size()));
}

bool Same(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// Loads a 16 x 16 (or plate-sized) texture from a memory image filled with one colour.
void LoadMemoryTexture(const char* name, const char* path, int side, int levels, const uint8_t rgba[4]) {
    std::vector<uint8_t> image(size_t(side) * side * 4);
    for (size_t i = 0; i < image.size(); i += 4) std::memcpy(&image[i], rgba, 4);
    // The four fields are put back one at a time below, not by copying the whole structure, so
    // what the load itself reported in gTextureLoad stays readable. They must be restored before
    // returning, as memoryImage points into the local vector.
    TextureLoadControl saved = gTextureLoad;
    gTextureLoad.maxRawSize = side;
    gTextureLoad.memoryImage = image.data();
    gTextureLoad.memorySide = side;
    gTextureLoad.mipLevels = levels;
    Texture* out = nullptr;
    if (LoadTextureFile(name, path, out, 1, 0) != 0) GfxLog("Failed to create : %s", path);
    gTextureLoad.maxRawSize = saved.maxRawSize;
    gTextureLoad.memoryImage = saved.memoryImage;
    gTextureLoad.memorySide = saved.memorySide;
    gTextureLoad.mipLevels = saved.mipLevels;
}

Material* LoadPicture(const char* name, int modulate2x, int bias, int refusal) {
    // Applies to this one load. CheckPictureTexture has to follow directly, since it reads the
    // status of the latest load.
    gTextureLoad.refusalSize = refusal;
    Material* m = GetMaterial(name, modulate2x, 0, 1, 0, bias, 0);
    CheckPictureTexture(m, name);
    gTextureLoad.refusalSize = 0;
    return m;
}

// Adds a material once. When the list is full, further ones are left out without a message.
void Collect(Material* m, bool collect) {
    if (!collect || !m) return;
    for (int i = 0; i < gCollected.count; ++i)
        if (gCollected.list[i] == m) return;
    if (gCollected.count < MaxCollectedMaterials) gCollected.list[gCollected.count++] = m;
}

void MakePlateTexture(int k) {
    // A plate texture is made on first use. CreateBuiltInTextures empties gBuiltIn, so plates are
    // made anew after it.
    if (k < 0 || k >= PlateTextures || gBuiltIn.plateColour[k]) return;
    const int halfTex = gConfig.halfTexRes;
    // Halving is switched off for these two loads and the user's setting is put back afterwards.
    gConfig.halfTexRes = 0;
    char name[32], path[40];
    const uint8_t white[4] = {255, 255, 255, 255}, black[4] = {0, 0, 0, 0};
    std::snprintf(name, sizeof name, "PLATE~%d", k);
    std::snprintf(path, sizeof path, "PLATE~%d.raw", k);
    LoadMemoryTexture(name, path, 128, 4, white);
    std::snprintf(name, sizeof name, "PLATE~%dATEST", k);
    std::snprintf(path, sizeof path, "PLATE~%dATEST.raw", k);
    LoadMemoryTexture(name, path, 128, 4, black);
    gConfig.halfTexRes = halfTex;
    // By now name holds the ATEST texture, so the colour texture's name is built again to look it
    // up.
    char colourName[32];
    std::snprintf(colourName, sizeof colourName, "PLATE~%d", k);
    gBuiltIn.plateColour[k] = CreateMaterial(FindTexture(colourName), gOverBright, 1, 0, 0, 1);
    gBuiltIn.plateAlpha[k] = CreateMaterial(FindTexture(name), gOverBright, 1, 0, 0, 0);
}

Material* RenderTargetMaterial(const char* name, int side, uint32_t format, int levels, int bias, int modulate2x) {
    Texture* t = nullptr;
    if (CreateTextureEntry(name, side, side, format, t, true, bias, levels, 0) != 0) {
        GfxLog("Failed to create : %s", name);
        return nullptr;
    }
    return CreateMaterial(t, modulate2x, 0, 1, 0, 0);
}

}  // namespace

// Drops the pointers and frees nothing. The background name is kept, so LoadBackgroundPicture can
// load the picture again.
void ForgetBuiltIns() {
    gBuiltIn = BuiltInMaterials{};
    gBackgroundMaterial = nullptr;
    gCollected = CollectedMaterials{};
}

const char* BackgroundName() { return gBackgroundName; }

bool BackgroundIsDark() {
    // Black text on the mean of a picture this dark stays below a contrast ratio of 4.5.
    constexpr float DarkLuminance = 0.175f;
    const bool drawn = gBackgroundMaterial && gBackgroundMaterial->texture && !gFrameInputs.backgroundHidden;
    // With nothing drawn behind the text the screen counts as dark, and so does a picture that
    // could not be read, whose luminance is 0. The limit follows from the contrast of black text:
    // (0.175 + 0.05) / 0.05 = 4.5.
    return !drawn || gBackgroundLuminance < DarkLuminance;
}

int CreateBuiltInTextures() {
    // Done even without a device. Slot numbers handed out earlier lose their text and count, so
    // users have to ask GetNumberPlate again.
    for (PlateSlot& s : gPlateSlots) s = PlateSlot{};
    for (bool& r : gPlateRedraw) r = false;
    if (!Dev()) {
        ForgetBuiltIns();
        gBackgroundName[0] = 0;
        return 1;
    }
    gBuiltIn = BuiltInMaterials{};
    // From here on objects have their texture names turned into materials by
    // ResolveObjectMaterial.
    gObjectMaterialLookup.resolve = ResolveObjectMaterial;
    if (gGraphicsServices.prepareTextRenderer) gGraphicsServices.prepareTextRenderer();
    const uint8_t colours[3][4] = {{0, 0, 0, 255}, {128, 128, 128, 255}, {255, 255, 255, 255}};
    const char* names[3] = {"PLAIN~B", "PLAIN~G", "PLAIN~W"};
    for (int i = 0; i < 3; ++i) {
        char path[24];
        std::snprintf(path, sizeof path, "%s.raw", names[i]);
        LoadMemoryTexture(names[i], path, 16, 0, colours[i]);
    }
    const int ob = gOverBright;
    gBuiltIn.plainBlack = CreateMaterial(FindTexture("PLAIN~B"), ob, 0, 1, 0, 0);
    gBuiltIn.plainGrey = CreateMaterial(FindTexture("PLAIN~G"), ob, 0, 1, 0, 0);
    gBuiltIn.plainWhite = CreateMaterial(FindTexture("PLAIN~W"), ob, 0, 1, 0, 0);
    gBuiltIn.whiteReflective = CreateMaterial(FindTexture("PLAIN~W"), ob, 1, 0, 0, 0);
    gBuiltIn.untexturedReflective = CreateMaterial(nullptr, ob, 1, 0, 0, 1);
    gBuiltIn.extraPassTexture = FindTexture("PLAIN~B");

    for (int i = 0; i < 4; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "LEAF%dATEST", i);
        gBuiltIn.leaves[i] = LoadPicture(name, ob, 1, 0);
    }
    gBuiltIn.raceLine = LoadPicture("RACELINEALPHA", 0, 3, 0);
    gBuiltIn.discSolid = LoadPicture("DISCSOLIDALP24", 1, 1, 256);
    gBuiltIn.discDrilled = LoadPicture("DISCDRILLALP24", 1, 1, 256);
    gBuiltIn.tyre = LoadPicture("TYRE", 0, 1, 512);
    gBuiltIn.logo = LoadPicture("LOGOALPHA", 0, 1, 512);
    gBuiltIn.dust = LoadPicture("DUSTALPHA", 0, 1, 0);
    gBuiltIn.needleCentre = LoadPicture("NDLCTRALPHA", 0, 0, 0);
    gBuiltIn.light = LoadPicture("LIGHTALPHA", 0, 0, 0);
    gBuiltIn.start = LoadPicture("STARTALPHA", 0, 0, 0);
    gBuiltIn.button = LoadPicture("BUTTALPHA", 0, 0, 0);
    gBuiltIn.smallButton = LoadPicture("SMLBALPHA", 0, 0, 0);
    // The flags and the sign are loaded with ddsMode 0. The mode is put back before the background
    // picture, which sets its own.
    const int dds = gTextureLoad.ddsMode;
    gTextureLoad.ddsMode = 0;
    gBuiltIn.flags = LoadPicture("QZTFLAGSALPHA", 0, 0, 0);
    if (!gSignReleased) gBuiltIn.sign = LoadPicture(gSignPictureName, 0, 0, 0);
    gTextureLoad.ddsMode = dds;
    // Does nothing while gBackgroundMaterial is still set, so ForgetBuiltIns or
    // FreePictureMaterial must have cleared it for the picture to load again.
    LoadBackgroundPicture();

    gBuiltIn.mirror = RenderTargetMaterial("MIRROR~T", 512, gfx::FmtUnknown, 1, 0, 0);
    // A new render target has undefined contents, so the mirror and the dials are cleared before
    // anything can show them.
    ClearMirrorTexture();
    gBuiltIn.clocks = RenderTargetMaterial("CLOCKS~T", 256, gfx::FmtR5G6B5, 1, 1, ob);
    ClearDialTexture();
    // Both render textures have just been cleared, so a waiting rebuild has nothing left to do.
    gModeChange.textureRebuild = 0;
    gFrame.blockIndex = 0;
    return 1;
}

// Call it straight after the load it checks: the reason shown comes from loadStatus, which the
// next load may change.
Texture* CheckPictureTexture(Material* material, const char* name) {
    if (material && material->texture) return material->texture;
    const char* why = gTextureLoad.loadStatus == LoadStatusInvalid  ? "Invalid"
                      : gTextureLoad.loadStatus == LoadStatusTooBig ? "Too big"
                                                                     : "Can't open";
    ShowMessageLine(MessageKind::Failure, "%s : %s", name ? name : "", why);
    return nullptr;
}

int GetNumberPlate(const char text[8]) {
    for (int s = 0; s < PlateSlots; ++s) {
        // All 8 bytes are compared, so callers must fill the bytes after a short text the same way
        // each time. A slot whose count fell to 0 still holds its text and is taken up again
        // without a redraw.
        if (std::memcmp(gPlateSlots[s].text, text, 8) != 0) continue;
        MakePlateTexture(s / 4);
        ++gPlateSlots[s].count;
        return s;
    }
    // No slot has this text, so the first unused one is overwritten and its texture marked for
    // drawing.
    for (int s = 0; s < PlateSlots; ++s) {
        if (gPlateSlots[s].count != 0) continue;
        MakePlateTexture(s / 4);
        gPlateRedraw[s / 4] = true;
        std::memcpy(gPlateSlots[s].text, text, 8);
        gPlateSlots[s].count = 1;
        return s;
    }
    ShowMessageLine(MessageKind::Failure, "Could not get number plate");
    // With every slot in use the car shares slot 0 and shows the plate text found there. The count
    // still goes up, so the matching ReleaseNumberPlate keeps it right.
    MakePlateTexture(0);
    ++gPlateSlots[0].count;
    return 0;
}

// Only the count drops. The text stays so that GetNumberPlate can find it again, until the slot is
// needed for another one.
void ReleaseNumberPlate(int slot) {
    if (slot >= 0 && slot < PlateSlots && gPlateSlots[slot].count > 0) --gPlateSlots[slot].count;
}

// Null means the name is not special and the caller should go on to its other sources. With
// allowPlates the plate names give the first plate texture.
Material* GetSpecialMaterial(const char* name, bool allowPlates) {
    if (!name) return nullptr;
    if (Same(name, "s_mirr")) return gBuiltIn.mirror;
    for (const char* dial : DialTextureNames)
        if (Same(name, dial)) return gBuiltIn.clocks;
    if (allowPlates && Same(name, "s_plate")) return gBuiltIn.plateColour[0];
    if (allowPlates && Same(name, "s_plate_atest")) return gBuiltIn.plateAlpha[0];
    return nullptr;
}

// Kind 0 has its own handling of empty and sky names, while the other kinds go on to plates, dials
// and skins. The function sets skyFlag to 1 for a kind 0 sky or environment name and does not
// clear it, so the caller must start it at 0.
Material* ResolveObjectMaterial(const char* name, int kind, bool collect, int plateIndex, uint8_t& skyFlag) {
    if (!Dev()) return NoGraphicsMaterial();
    const char* n = name ? name : "";
    const int ob = gOverBright;
    auto sky = [&](bool isSky) {
        Material* m = isSky ? (gWorldSkyMaterial ? gWorldSkyMaterial() : nullptr)
                            : (gWorldEnvironmentMaterial ? gWorldEnvironmentMaterial() : nullptr);
        return m ? m : DefaultMaterial();
    };
    if (kind == 0) {
        if (!n[0]) return gBuiltIn.plainWhite;
        if (Same(n, "s_sky") || Same(n, "s_env")) {
            skyFlag = 1;
            return sky(Same(n, "s_sky"));
        }
        Material* m = GetMaterial(n, ob, 0, 1, 0, 1, 0);
        CheckPictureTexture(m, n);
        return m;
    }
    if (!n[0]) {
        if (kind == 1) return gBuiltIn.plainWhite;
        // A collected object shares one untextured material, which is listed like its other
        // materials.
        if (collect) {
            Collect(gBuiltIn.untexturedReflective, true);
            return gBuiltIn.untexturedReflective;
        }
        return gBuiltIn.whiteReflective;
    }
    if (Same(n, "s_plate") || Same(n, "s_plate_atest")) {
        const bool alpha = Same(n, "s_plate_atest");
        // An index outside the plate textures gives null, which the caller has to expect; Collect
        // ignores it.
        Material* m = plateIndex >= 0 && plateIndex < PlateTextures
                          ? (alpha ? gBuiltIn.plateAlpha[plateIndex] : gBuiltIn.plateColour[plateIndex])
                          : nullptr;
        Collect(m, collect);
        return m;
    }
    // Plates are refused here because the branch above has already dealt with them by plateIndex.
    if (Material* special = GetSpecialMaterial(n, false)) return special;
    if (Same(n, "s_sky")) return sky(true);
    if (Same(n, "s_env")) return sky(false);
    const int mode = gTextureLoad.folderMode;
    const int dds = gTextureLoad.ddsMode;
    if (mode == 1) gTextureLoad.ddsMode = gConfig.localSkinsDds;
    if (mode >= 1 && mode <= 3) {
        // A skin in the cache gets a new serial, which makes it the most recent and among the last
        // to be purged. For one that must be loaded, room is made first, so the new skin cannot be
        // purged by its own load.
        if (Texture* cached = FindTexture(n))
            cached->serial = NextTextureSerial();
        else
            MakeRoomForSkin();
    }
    Material* m = GetMaterial(n, ob, kind == 2 ? 1 : 0, 0, 0, 1, collect ? 1 : 0);
    Collect(m, collect);
    // In mode 1 a skin that cannot be loaded is not reported. ddsMode was changed only in this
    // mode, so only here is it put back.
    if (mode == 1)
        gTextureLoad.ddsMode = dds;
    else
        CheckPictureTexture(m, n);
    return m;
}

Material* GetPictureMaterial(const char* name) {
    if (Material* special = GetSpecialMaterial(name, true)) return special;
    if (name && (Same(name, "s_sky") || Same(name, "s_env"))) {
        // The sky flag matters to objects only and is dropped here.
        uint8_t flag = 0;
        return ResolveObjectMaterial(name, 0, false, 0, flag);
    }
    const int dds = gTextureLoad.ddsMode;
    gTextureLoad.ddsMode = 0;
    Material* m = GetMaterial(name, 0, 0, 1, 0, 0, 0);
    gTextureLoad.ddsMode = dds;
    CheckPictureTexture(m, name);
    return m;
}

// Deletes every material that uses the picture's texture, not just the one passed in, and then the
// texture. Nothing else may still hold a material of that texture. The caller's pointer is set to
// null.
void FreePictureMaterial(Material*& slot) {
    if (!slot) return;
    // Read before DeleteMaterial, after which the material can no longer be asked.
    Texture* t = slot->texture;
    DeleteMaterial(slot);
    slot = nullptr;
    if (t) {
        while (DeleteMaterialsOfTexture(t)) {
        }
        DestroyTexture(t);
    }
}

int SetBackgroundPicture(const char* name) {
    if (gProgramRunState != 1 || !Dev()) return 0;
    gBackgroundUnloaded = false;  // a picture asked for by name is wanted again
    // The same name, ignoring case, keeps the loaded picture; another name or null frees it first.
    // Null then leaves no background.
    if (!name || strcasecmp(name, gBackgroundName) != 0) {
        FreePictureMaterial(gBackgroundMaterial);
        gBackgroundName[0] = 0;
        if (!name) return 0;
    }
    std::snprintf(gBackgroundName, sizeof gBackgroundName, "%s", name);
    return LoadBackgroundPicture();
}

// Returns -1 only when the file exists but gives no texture. No name, no device, a picture already
// there or a missing file all return 0.
int LoadBackgroundPicture() {
    if (!gBackgroundName[0] || !Dev() || gBackgroundMaterial || gBackgroundUnloaded) return 0;
    // Background names come from screen records; a name that could leave the picture folder is not loaded.
    if (!platform::IsSafeName(gBackgroundName)) return 0;
    // The longest name has 32 characters, so file needs 41 bytes and path 50, and both fit.
    char file[48], path[64];
    std::snprintf(file, sizeof file, "bkg_%s.jpg", gBackgroundName);
    std::snprintf(path, sizeof path, "data/pic/%s", file);
    if (!platform::IsRegularFile(path)) return 0;
    const int dds = gTextureLoad.ddsMode, levels = gTextureLoad.mipLevels;
    gTextureLoad.ddsMode = 0;
    // A single level is enough to ask for, and MeanLuminance reads only the top one.
    gTextureLoad.mipLevels = 1;
    gBackgroundMaterial = GetMaterial(file, 0, 0, 1, 0, 0, 0);
    gTextureLoad.ddsMode = dds;
    gTextureLoad.mipLevels = levels;
    CheckPictureTexture(gBackgroundMaterial, file);
    const bool loaded = gBackgroundMaterial && gBackgroundMaterial->texture && gBackgroundMaterial->texture->texture;
    gBackgroundLuminance = loaded ? MeanLuminance(*gBackgroundMaterial->texture->texture) : 0;
    return loaded ? 0 : -1;
}

// True only if there was a picture to remove. The name is kept, but nothing loads it until
// SetBackgroundPicture is called again.
bool UnloadBackgroundPicture() {
    if (!gBackgroundMaterial) return false;
    FreePictureMaterial(gBackgroundMaterial);
    gBackgroundUnloaded = true;
    return true;
}

void ClearRenderTexture(Material* material, uint32_t colour) {
    if (!material || !material->texture || !Dev()) return;
    // Remembered because drawing to the texture comes between; a scene that was open is started
    // again at the end, so the caller can go on drawing.
    const bool inScene = gDeviceState.inScene;
    if (!BeginRenderToTexture(material->texture, false)) return;
    ClearBackBuffer(colour, gfx::ClearTarget);
    EndRenderToTexture();
    if (inScene) StartScene();
}

void ClearMirrorTexture() { ClearRenderTexture(gBuiltIn.mirror, 0xFF000000u); }
void ClearDialTexture() { ClearRenderTexture(gBuiltIn.clocks, 0xFF000000u); }

void RebuildTexturesAfterModeChange() {
    // textureRebuild stays set on this return, so the work is still marked as waiting for a later
    // call.
    if (gFrame.frameSkipped || gDeviceState.inScene) return;
    if (Dev()) {
        ClearMirrorTexture();
        ClearDialTexture();
    }
    gModeChange.textureRebuild = 0;
}

// Up to 38 rows keep full size, and that includes 0, so there is no division by zero. Beyond that
// rows shrink to fit the same height: 76 rows give 0.5.
float ListRowScale(int rows) { return rows <= 38 ? 1.0f : 38.0f / float(rows); }

int gRaceCarCount = 0;

// Eight skins plus two per car: 10 cars allow 28, unless MaxSkinsInUse is lower. A negative count
// is treated as 0.
int SkinLimit() { return std::min(8 + 2 * std::max(gRaceCarCount, 0), MaxSkinsInUse); }

namespace {
bool IsDefaultSkin(const Texture* t) {
    const size_t n = std::strlen(t->name);
    // The length test keeps the pointer from starting before the name, as "_DEFAULT" has 8
    // characters. Either sign is enough, the serial or the ending.
    return t->serial == 65535 || (n >= 8 && strcasecmp(t->name + n - 8, "_DEFAULT") == 0);
}
}  // namespace

// Gives the order in which skins are purged: the lowest serial, so the longest unused, first and
// the default skins last. Textures with serial 0 are not counted as skins.
std::vector<Texture*> ListSkinsInUse() {
    std::vector<Texture*> skins;
    for (Texture* t : CachedTextures())
        if (t->serial != 0) skins.push_back(t);
    std::stable_sort(skins.begin(), skins.end(), [](const Texture* a, const Texture* b) {
        const bool da = IsDefaultSkin(a), db = IsDefaultSkin(b);
        // When just one of the two is a default skin, the other one goes first, whatever their
        // serials.
        if (da != db) return db;
        return a->serial < b->serial;
    });
    if (skins.size() > size_t(MaxSkinsInUse)) skins.resize(MaxSkinsInUse);
    return skins;
}

// Writes at most max entries in the order of ListSkinsInUse and returns how many. Default skins
// show a fixed count instead of their serial.
int ListSkinsInMemory(SkinInMemory* out, int max) {
    int n = 0;
    for (const Texture* t : ListSkinsInUse()) {
        if (n >= max) break;
        out[n].useCount = IsDefaultSkin(t) ? SkinUseCountDefault : t->serial;
        CopyFixedText(out[n].name, t->name, sizeof out[n].name);
        ++n;
    }
    return n;
}

void MakeRoomForSkin() {
    const std::vector<Texture*> skins = ListSkinsInUse();
    const int limit = SkinLimit();
    const int n = int(skins.size());
    if (n < limit) return;
    // The extra one is the place for the skin about to be loaded: with 14 skins and a limit of 12,
    // 3 are purged and 11 remain.
    const int purge = n - limit + 1;
    GfxLog("Must purge %d skin%s", purge, purge == 1 ? "" : "s");
    for (int i = 0; i < purge; ++i) {
        Texture* t = skins[size_t(i)];
        // A default skin is kept but still uses up one of the purge turns, so fewer skins than
        // planned may go.
        if (IsDefaultSkin(t)) {
            GfxLog("Texture is still in use : %s", t->name);
            continue;
        }
        // Copied because the texture, and its name with it, is gone by the time of the last log
        // line.
        const std::string name = t->name;
        int deleted = 0;
        while (DeleteMaterialsOfTexture(t)) ++deleted;
        // Comes after the loop above, so that no material is left pointing to the destroyed
        // texture.
        DestroyTexture(t);
        GfxLog("Deleted %d material%s for %s", deleted, deleted == 1 ? "" : "s", name.c_str());
    }
}
