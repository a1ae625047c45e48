// The texture cache and the texture files.
#include "graphics/textures.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <strings.h>

#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/state_cache.h"
#include "platform/gfx/image_files.h"
#include "platform/system/files.h"

// Keeps named textures in one map that owns their records, and fills them from .raw, .dds and JPEG
// files or from memory. A request goes from GetTexture through LoadNamedTexture, which builds the
// path, to LoadTextureFile, which makes the record with CreateTextureEntry and then picks a
// loader; a failed load removes the record again. gTextureLoad steers these steps, so it has to be
// set before the call. Raw images pass through ReadRawImage, HalveRawImage and PackRawTexel into
// the texture levels. Around a device reset, ReleaseDefaultPoolTextures comes first and
// RestoreDefaultPoolTextures after it, and the records survive in between.
TextureLoadControl gTextureLoad;
void (*gForgetTextureTables)() = nullptr;

namespace {

// Ordering by strcasecmp makes "Wall" and "wall" the same key, so both names reach one record.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const { return strcasecmp(a.c_str(), b.c_str()) < 0; }
};
// The records sit behind unique_ptr, so a Texture pointer handed out stays valid while other names
// come and go, until its own entry is erased.
std::map<std::string, std::unique_ptr<Texture>, CaseLess> gTextures;
uint16_t gSerial = 0;

// Limits both raw files and memory images; a colour file of this side has 4096 * 4096 * 3 =
// 50331648 bytes.
constexpr int MaxRawSide = 4096;

// Null text becomes an empty string, and text that does not fit is cut to size - 1 characters with
// the terminator kept.
void CopyText(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text ? text : "");
}

// The length test has to come first: with a text shorter than the suffix, text + n - m would point
// before its start.
bool EndsWithNoCase(const char* text, const char* suffix) {
    const size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && strcasecmp(text + n - m, suffix) == 0;
}

// Case matters here, unlike in EndsWithNoCase, and a match anywhere in the text counts.
bool Contains(const char* text, const char* part) { return std::strstr(text, part) != nullptr; }

// The side n of a square file of n x n entries of bytesPerPixel bytes; 0 when no power of two fits.
int SideOfLength(uint64_t length, int bytesPerPixel) {
    // 196608 bytes at 3 per pixel give 256, since 256 * 256 * 3 = 196608; a length of 0 matches no
    // side.
    for (int n = 1; n <= MaxRawSide; n *= 2)
        if (uint64_t(n) * n * bytesPerPixel == length) return n;
    return 0;
}

// Each format must have the bit layout PackRawTexel produces for the same kind, because
// FillRawLevels copies those bits unchanged.
uint32_t PlainFormat(int kind) {
    switch (kind) {
        case RawAlpha1: return gfx::FmtA1R5G5B5;
        case RawAlpha8: return gfx::FmtA8R8G8B8;
        case RawAlpha4:
        case RawAlphaOnly: return gfx::FmtA4R4G4B4;
        default: return gfx::FmtR5G6B5;
    }
}

// DXT3 stores four bits of alpha per texel, while DXT1 has one bit at most.
uint32_t CompressedFormat(int kind) { return kind == RawAlpha8 || kind == RawAlpha4 ? gfx::FmtDXT3 : gfx::FmtDXT1; }

// An ATEST image is cut out by the alpha test at 128, which Texture::Bind turns on; the other
// alpha kinds are marked for blending instead. ALP15 shares the texel format of ATEST but still
// goes the blending way.
void ApplyAlphaUse(Texture& t, const char* path, int kind) {
    bool alphaTest = false;
    RawAlphaKindOf(path, &alphaTest);
    if (alphaTest)
        t.alphaRef = 128;
    else if (kind != RawOpaque)
        t.flags |= TextureBlendAlpha;
}

// Writes every level of the texture from the image, halving between levels.
void FillRawLevels(Texture& t, RawImage& image, int kind, bool force32) {
    const uint32_t levels = t.texture->GetLevelCount();
    for (uint32_t level = 0; level < levels; ++level) {
        // Halving comes before the lock, so a level that cannot be locked is skipped without
        // putting the later levels out of step with the image.
        if (level > 0) HalveRawImage(image, kind);
        gfx::LockedRect r;
        if (t.texture->LockRect(level, r, nullptr, 0) != gfx::Result::Ok) continue;
        gfx::SurfaceDesc desc;
        t.texture->GetLevelDesc(level, desc);
        const int side = image.side;
        // Both limits are needed: the level bounds the writes and the image bounds the reads when
        // their sizes differ.
        for (uint32_t y = 0; y < desc.height && int(y) < side; ++y) {
            uint8_t* row = r.bits + size_t(y) * r.pitch;
            for (uint32_t x = 0; x < desc.width && int(x) < side; ++x) {
                const uint8_t* p = &image.rgba[(size_t(y) * side + x) * 4];
                if (force32) {
                    const uint32_t v = PackRawTexel(-1, p);
                    std::memcpy(row + x * 4, &v, 4);
                } else if (kind == RawAlpha8) {
                    const uint32_t v = PackRawTexel(kind, p);
                    std::memcpy(row + x * 4, &v, 4);
                } else {
                    const uint16_t v = uint16_t(PackRawTexel(kind, p));
                    std::memcpy(row + x * 2, &v, 2);
                }
            }
        }
        t.texture->UnlockRect(level);
    }
}

// Tries the compressed cache first, then the raw files, and in DDS mode converts the raw result
// for the next load. Returns 0, -1 when the image cannot be read, or -4 when there is no device or
// no texture can be created.
int LoadRawTexture(const char* name, const char* path, Texture& t) {
    gfx::Device* d = Dev();
    TextureLoadControl& c = gTextureLoad;
    int kind = RawAlphaKindOf(path);
    // An image from memory bypasses the cache, which is looked up by name and could hold a
    // different picture.
    const bool useCache = !c.memoryImage && c.ddsMode;
    char cachePath[96];
    std::snprintf(cachePath, sizeof cachePath, "data/dds/%s.dds", name);
    if (useCache && d) {
        uint32_t side = 0;
        bool cacheOk = true;
        // Half resolution needs the stored size before the load, so the DDS header is read here. A
        // side of 256 is loaded at 128, while 16 stays 16; a header that is not square or is out
        // of range sends the load to the raw files.
        if (gConfig.halfTexRes) {
            std::vector<uint8_t> head;
            cacheOk = false;
            if (platform::ReadWholeFile(cachePath, head) && head.size() >= 20) {
                uint32_t w[5];
                std::memcpy(w, head.data(), sizeof w);
                if (w[1] == 124 && w[3] >= 16 && w[3] <= 4096 && w[3] == w[4]) {
                    cacheOk = true;
                    side = w[3] > 16 ? w[3] / 2 : w[3];
                }
            }
        }
        const uint32_t format = c.compressedAvailable ? CompressedFormat(kind) : PlainFormat(kind);
        gfx::ImageInfo info;
        // A missing or unreadable cache file is no error: control falls through to the raw image.
        // This route leaves t.average as it was, because no pixels are read here.
        if (cacheOk && platform::IsRegularFile(cachePath) &&
            gfx::CreateTextureFromFile(*d, cachePath, side, side, uint32_t(c.mipLevels), 0, format, gfx::PoolManaged,
                                       t.texture, &info) == gfx::Result::Ok) {
            ApplyAlphaUse(t, path, kind);
            t.format = format;
            gfx::SurfaceDesc desc;
            t.texture->GetLevelDesc(0, desc);
            t.width = int(desc.width);
            t.height = int(desc.height);
            t.levels = uint8_t(t.texture->GetLevelCount());
            return 0;
        }
    }
    RawImage image;
    // With the cache in use the half-resolution step is left out, so the converted file keeps the
    // larger size and the cached load above does the halving.
    if (ReadRawImage(path, kind, c.maxRawSize, gConfig.halfTexRes && !useCache, image, t.average) != 0) return -1;
    ApplyAlphaUse(t, path, kind);
    if (!d) return -4;
    const uint32_t levels = useCache ? 1 : uint32_t(c.mipLevels);
    uint32_t format = c.force32 ? gfx::FmtX8R8G8B8 : PlainFormat(kind);
    if (d->CreateTexture(image.side, image.side, levels, 0, format, gfx::PoolManaged, t.texture) != gfx::Result::Ok) {
        // An eight-bit alpha image gets a second try in 16 bits. Changing kind as well as format
        // matters, because FillRawLevels chooses the texel size and packing by kind.
        if (kind != RawAlpha8 || c.force32) return -4;
        kind = RawAlpha4;
        format = gfx::FmtA4R4G4B4;
        if (d->CreateTexture(image.side, image.side, levels, 0, format, gfx::PoolManaged, t.texture) !=
            gfx::Result::Ok)
            return -4;
    }
    t.format = format;
    t.width = t.height = image.side;
    t.levels = uint8_t(t.texture->GetLevelCount());
    FillRawLevels(t, image, kind, c.force32 != 0);
    if (c.memoryImage || !c.ddsMode) return 0;

    // Convert once into the compressed cache; any problem keeps the plain texture.
    platform::CreateFolder("data/dds");
    if (gfx::SaveTextureToFile(cachePath, *t.texture) != gfx::Result::Ok) return 0;
    // Loaded into a separate pointer so that t.texture still holds the plain texture if this step
    // fails.
    std::unique_ptr<gfx::Texture> compressed;
    if (gfx::CreateTextureFromFile(*d, cachePath, 0, 0, t.levels, 0, CompressedFormat(kind), gfx::PoolManaged,
                                   compressed) != gfx::Result::Ok)
        return 0;
    t.texture = std::move(compressed);
    t.format = CompressedFormat(kind);
    if (gfx::SaveTextureToFile(cachePath, *t.texture) == gfx::Result::Ok) ++c.converted;
    return 0;
}

}  // namespace

// Looks at the end of the name without regard to case; a name with none of these endings is
// opaque. The ending decides the texel format and which companion file ReadRawImage opens.
int RawAlphaKindOf(const char* path, bool* alphaTest) {
    if (alphaTest) *alphaTest = false;
    if (EndsWithNoCase(path, "ATEST.raw")) {
        if (alphaTest) *alphaTest = true;
        return RawAlpha1;
    }
    if (EndsWithNoCase(path, "ALP15.raw")) return RawAlpha1;
    if (EndsWithNoCase(path, "ALP24.raw")) return RawAlpha8;
    if (EndsWithNoCase(path, "ALPHA.raw")) return RawAlpha4;
    if (EndsWithNoCase(path, "AONLY.raw")) return RawAlphaOnly;
    return RawOpaque;
}

// Drops the low bits of each channel and shifts the rest into place. Opaque (255, 128, 0) becomes
// 31 << 11 | 32 << 5 | 0 = 0xFC00. RawAlpha8 and -1 share the default case with all 32 bits.
uint32_t PackRawTexel(int kind, const uint8_t* p) {
    const uint32_t r = p[0], g = p[1], b = p[2], a = p[3];
    switch (kind) {
        case RawOpaque: return (r >> 3) << 11 | (g >> 2) << 5 | b >> 3;
        // The single alpha bit is the top bit of a, so 128 and above is opaque and 127 is not.
        case RawAlpha1: return (a >> 7) << 15 | (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
        case RawAlpha4: return (a >> 4) << 12 | (r >> 4) << 8 | (g >> 4) << 4 | b >> 4;
        case RawAlphaOnly: return (a >> 4) << 12 | 0x0FFF;
        default: return a << 24 | r << 16 | g << 8 | b;
    }
}

// Makes each new pixel from a 2 x 2 block and replaces the image in place. A 1 x 1 image is left
// unchanged, so callers may keep asking for further levels.
void HalveRawImage(RawImage& image, int kind) {
    const int side = image.side, half = side / 2;
    if (half < 1) return;
    std::vector<uint8_t> out(size_t(half) * half * 4);
    for (int y = 0; y < half; ++y) {
        for (int x = 0; x < half; ++x) {
            const uint8_t* p[4] = {&image.rgba[((2 * y) * side + 2 * x) * 4], &image.rgba[((2 * y) * side + 2 * x + 1) * 4],
                                   &image.rgba[((2 * y + 1) * side + 2 * x) * 4],
                                   &image.rgba[((2 * y + 1) * side + 2 * x + 1) * 4]};
            uint8_t* o = &out[(size_t(y) * half + x) * 4];
            uint32_t sumA = p[0][3] + p[1][3] + p[2][3] + p[3][3];
            for (int k = 0; k < 3; ++k) {
                uint32_t plain = p[0][k] + p[1][k] + p[2][k] + p[3][k];
                // A block with no alpha at all takes the plain average, which also avoids dividing
                // by zero below.
                if (kind == RawOpaque || kind == RawAlphaOnly || sumA == 0) {
                    o[k] = uint8_t(plain / 4);
                } else {
                    // Weighting by alpha keeps the colour of invisible pixels out of the edges.
                    // One pixel of 200 at alpha 255 beside three of 40 at alpha 0 gives 200, where
                    // the plain average would give 80.
                    uint32_t weighted = p[0][k] * p[0][3] + p[1][k] * p[1][3] + p[2][k] * p[2][3] + p[3][k] * p[3][3];
                    o[k] = uint8_t(weighted / sumA);
                }
            }
            if (kind == RawAlphaOnly) {
                o[0] = o[1] = o[2] = 255;
                o[3] = uint8_t(sumA / 4);
            } else {
                o[3] = kind == RawOpaque ? 0 : uint8_t(sumA / 4);
            }
        }
    }
    image.side = half;
    image.rgba.swap(out);
}

// Builds one RGBA image from memory or from a colour file and its alpha companion, then shrinks
// it. A file with a wrong length or too large a side sets the load status; a missing file returns
// -1 without touching it.
int ReadRawImage(const char* path, int kind, int maxSide, bool halveOnce, RawImage& out, uint8_t average[4]) {
    TextureLoadControl& c = gTextureLoad;
    out = RawImage{};
    if (c.memoryImage) {
        if (c.memorySide < 1 || c.memorySide > MaxRawSide) {
            c.loadStatus = LoadStatusInvalid;
            return -1;
        }
        out.side = c.memorySide;
        out.rgba.assign(c.memoryImage, c.memoryImage + size_t(out.side) * out.side * 4);
    } else {
        std::string colourPath = path, alphaPath;
        if (kind != RawOpaque) {
            alphaPath = path;
            // All the alpha endings are nine characters long, so "wallALPHA.raw" leads to the
            // colour file "wall.raw".
            colourPath = std::string(path, std::strlen(path) - 9) + ".raw";
        }
        uint64_t colourBytes = 0, alphaBytes = 0;
        // An alpha kind may lack its colour file and is then filled with white, but its alpha file
        // must exist; an opaque image needs its colour file.
        const bool hasColour = kind != RawAlphaOnly && platform::GetFileSize(colourPath, colourBytes);
        const bool hasAlpha = !alphaPath.empty() && platform::GetFileSize(alphaPath, alphaBytes);
        if (!alphaPath.empty() && !hasAlpha) return -1;
        if (alphaPath.empty() && !hasColour) return -1;
        // Sizes are checked before anything is read.
        int side = hasColour ? SideOfLength(colourBytes, 3) : SideOfLength(alphaBytes, 1);
        // The alpha file must match the colour side: 256 x 256 colour needs exactly 65536 alpha
        // bytes.
        if (side == 0 || (hasAlpha && uint64_t(side) * side != alphaBytes)) {
            c.loadStatus = LoadStatusInvalid;
            return -1;
        }
        if (c.refusalSize > 0 && side > c.refusalSize) {
            c.loadStatus = LoadStatusTooBig;
            return -1;
        }
        std::vector<uint8_t> colour, alpha;
        // The length is compared again after reading because the loop below indexes by the size
        // found earlier and would run past a shorter buffer.
        if (hasColour && (!platform::ReadWholeFile(colourPath, colour) || colour.size() != colourBytes)) return -1;
        if (hasAlpha && (!platform::ReadWholeFile(alphaPath, alpha) || alpha.size() != alphaBytes)) return -1;
        out.side = side;
        const size_t n = size_t(side) * side;
        out.rgba.resize(n * 4);
        for (size_t i = 0; i < n; ++i) {
            uint8_t* p = &out.rgba[i * 4];
            if (hasColour)
                std::memcpy(p, &colour[i * 3], 3);
            else
                p[0] = p[1] = p[2] = 255;
            p[3] = hasAlpha ? alpha[i] : 0;
        }
    }
    // The average is taken before halving, so it does not depend on the resolution settings. The
    // side is at least 1 here, which keeps the division valid.
    const size_t n = size_t(out.side) * out.side;
    uint64_t sum[3] = {};
    for (size_t i = 0; i < n; ++i)
        for (int k = 0; k < 3; ++k) sum[k] += out.rgba[i * 4 + k];
    for (int k = 0; k < 3; ++k) average[k] = uint8_t(sum[k] / n);
    average[3] = 0;
    // A 512 image with halveOnce and a maxSide of 128 goes to 256 here and to 128 in the loop
    // below; a maxSide of 0 sets no limit.
    if (halveOnce && out.side > 16) HalveRawImage(out, kind);
    while (maxSide > 0 && out.side > maxSide) HalveRawImage(out, kind);
    return 0;
}

// Stage 0 alone decides the alpha test. It is switched off explicitly for textures without
// alphaRef, or the setting of the previous texture would carry over to the next draw.
void Texture::Bind(int stage) {
    SetStageTexture(stage, this);
    if (stage != 0) return;
    if (alphaRef) {
        QueueRenderState(gfx::RsAlphaTestEnable, 1);
        QueueRenderState(gfx::RsAlphaRef, alphaRef);
    } else {
        QueueRenderState(gfx::RsAlphaTestEnable, 0);
    }
}

void Texture::ReleaseSurface() { texture.reset(); }

Texture* FindTexture(const char* name) {
    if (!name) return nullptr;
    auto it = gTextures.find(name);
    return it == gTextures.end() ? nullptr : it->second.get();
}

// Returns the cached record or loads it by name, null on failure. Failures are not remembered, so
// asking again for a missing texture tries the files again.
Texture* GetTexture(const char* name, int biasIndex) {
    if (Texture* t = FindTexture(name)) {
        // A cached texture's bias index can only rise here, so the highest request wins whatever
        // the order of the calls.
        if (biasIndex > t->biasIndex) t->biasIndex = uint8_t(biasIndex);
        return t;
    }
    Texture* out = nullptr;
    LoadNamedTexture(name, out, biasIndex);
    return out;
}

// Turns a name into a path by the folder mode and passes it on. The three skin modes take a new
// serial before the load, even if it then fails; pictures and training pictures keep 0.
int LoadNamedTexture(const char* name, Texture*& out, int biasIndex) {
    out = nullptr;
    // Skin names come from other players: a name that could leave its folder is never a path.
    if (!name || !platform::IsSafeName(name, sizeof(Texture::name))) return -1;
    char path[160];
    uint16_t serial = 0;
    switch (gTextureLoad.folderMode) {
        case 1:
            // The JPEG is preferred; DDS mode or a missing JPEG switches to the DDS folder.
            std::snprintf(path, sizeof path, "data/skins/%s.jpg", name);
            if (gTextureLoad.ddsMode || !platform::IsRegularFile(path))
                std::snprintf(path, sizeof path, "data/skins_dds/%s.dds", name);
            serial = NextTextureSerial();
            break;
        case 2:
            std::snprintf(path, sizeof path, "data/skins_x/%s.dds", name);
            serial = NextTextureSerial();
            break;
        case 3:
            std::snprintf(path, sizeof path, "data/skins_y/%s.dds", name);
            serial = NextTextureSerial();
            break;
        case 4: std::snprintf(path, sizeof path, "data/training/%s.jpg", name); break;
        default:
            // A name with a dot brings its own extension; without one, ".raw" is added, so "sky"
            // becomes data/pic/sky.raw.
            if (std::strchr(name, '.'))
                std::snprintf(path, sizeof path, "data/pic/%s", name);
            else
                std::snprintf(path, sizeof path, "data/pic/%s.raw", name);
            break;
    }
    return LoadTextureFile(name, path, out, biasIndex, serial);
}

// Makes the record first and then fills it by the kind of path. Returns 0, -1 for a bad path, name
// or raw image, -2 for a file that cannot be read or is too large, -3 for no device or a failed
// decode or save, and -4 for a raw image that got no texture.
int LoadTextureFile(const char* name, const char* path, Texture*& out, int biasIndex, uint16_t serial) {
    TextureLoadControl& c = gTextureLoad;
    c.loadStatus = LoadStatusOk;
    out = nullptr;
    if (!path || !path[0]) return -1;
    Texture* t = nullptr;
    if (CreateTextureEntry(name, 0, 0, 0, t, false, biasIndex, 0, serial) != 0) return -1;
    // ReloadRawTexture reads from this stored path later, so it has to name the source file.
    CopyText(t->path, sizeof t->path, path);
    std::memset(t->average, 0, sizeof t->average);
    int result = 0;
    gfx::Device* d = Dev();
    if (Contains(path, ".raw")) {
        result = LoadRawTexture(name, path, *t);
    } else if (!d) {
        result = -3;
    } else if (c.memoryFile) {
        gfx::ImageInfo info;
        // The order matters: the size limit comes before decoding, and the decoded image is then
        // written to path. A failed save fails the whole load.
        if (c.memoryFileSize > gfx::MaxImageFileBytes ||
            gfx::CreateTextureFromMemory(*d, c.memoryFile, c.memoryFileSize, 0, 0, 0, 0, gfx::FmtDXT1,
                                         gfx::PoolManaged, t->texture, &info) != gfx::Result::Ok ||
            gfx::SaveTextureToFile(path, *t->texture) != gfx::Result::Ok)
            result = -3;
        else
            t->format = gfx::FmtDXT1;
    } else {
        std::string file = path;
        uint32_t format = c.ddsMode ? gfx::FmtDXT1 : gfx::FmtR5G6B5;
        uint32_t levels = uint32_t(c.mipLevels);
        // A .dds path overrides the level setting with 0, whatever mipLevels says.
        if (Contains(path, ".dds")) {
            format = gfx::FmtDXT1;
            levels = 0;
        } else if (EndsWithNoCase(path, ".jbw")) {
            // "face.jbw" is read from "face.jpg" and stored as greyscale; the record keeps the
            // .jbw path.
            file = file.substr(0, file.size() - 4) + ".jpg";
            format = gfx::FmtL8;
        }
        std::vector<uint8_t> bytes;
        uint64_t size = 0;
        // The size is tested before reading so that an oversized file is never pulled into memory.
        if (!platform::GetFileSize(file, size) || size > gfx::MaxImageFileBytes ||
            !platform::ReadWholeFile(file, bytes)) {
            result = -2;
        } else if (gfx::CreateTextureFromMemory(*d, bytes.data(), bytes.size(), 0, 0, levels, 0, format,
                                                gfx::PoolManaged, t->texture) != gfx::Result::Ok) {
            result = -3;
        } else {
            t->format = format;
        }
    }
    // This erases the record even if the name was cached before the call, so pointers kept from
    // earlier must not be used after a failure.
    if (result != 0) {
        DestroyTexture(t);
        return result;
    }
    // The record was created as 0 x 0, so the real size and level count are taken from the loaded
    // texture.
    if (t->texture) {
        t->texture->SetName(t->name);
        gfx::SurfaceDesc desc;
        t->texture->GetLevelDesc(0, desc);
        t->width = int(desc.width);
        t->height = int(desc.height);
        t->levels = uint8_t(t->texture->GetLevelCount());
    }
    out = t;
    return 0;
}

// Finds or makes the record for a name and sets its fields; a reused record keeps its address. A
// device texture is created only for a positive width and height, which is why LoadTextureFile
// passes zeros and brings its own.
int CreateTextureEntry(const char* name, int width, int height, uint32_t format, Texture*& out, bool renderTarget,
                       int biasIndex, int levels, uint16_t serial) {
    out = nullptr;
    if (!name) return -1;
    bool created = false;
    Texture* t = FindTexture(name);
    if (!t) {
        auto fresh = std::make_unique<Texture>();
        CopyText(fresh->name, sizeof fresh->name, name);
        // The pointer is taken before the move, which leaves fresh empty.
        t = fresh.get();
        gTextures.emplace(fresh->name, std::move(fresh));
        created = true;
    }
    t->format = format;
    t->width = width;
    t->height = height;
    // Keeps the index within 0 to 3; a 5 would become 1.
    t->biasIndex = uint8_t(biasIndex & 3);
    t->serial = serial;
    t->levels = uint8_t(levels);
    t->pool = renderTarget ? gfx::PoolDefault : gfx::PoolManaged;
    // Changes the render-target bit alone, so the blend mark and the other flags of a reused
    // record survive.
    t->flags = uint8_t((t->flags & ~TextureRenderTarget) | (renderTarget ? TextureRenderTarget : 0));
    if (width > 0 && height > 0) {
        gfx::Device* d = Dev();
        if (!d || gfx::CreateTextureChecked(*d, uint32_t(width), uint32_t(height), uint32_t(levels),
                                            renderTarget ? uint32_t(gfx::UsageRenderTarget) : 0u, format, t->pool,
                                            t->texture) != gfx::Result::Ok) {
            // A record that existed before the call is not erased. RestoreDefaultPoolTextures
            // relies on this, as it calls in while walking the map.
            if (created) DestroyTexture(t);
            return -1;
        }
        t->texture->SetName(t->name);
        gfx::SurfaceDesc desc;
        t->texture->GetLevelDesc(0, desc);
        t->format = desc.format;
        t->levels = uint8_t(t->texture->GetLevelCount());
    }
    out = t;
    return 0;
}

// Runs from 1 to 65534 and then starts at 1 again, so 0 stays free for textures loaded without a
// serial.
uint16_t NextTextureSerial() {
    gSerial = gSerial >= 65534 ? 1 : uint16_t(gSerial + 1);
    return gSerial;
}

// Unbinds before erasing, since a stage may still hold the pointer. A record is erased only if the
// cache holds that very object under its name; null does nothing.
void DestroyTexture(Texture* texture) {
    if (!texture) return;
    UnbindTexture(texture);
    auto it = gTextures.find(texture->name);
    if (it != gTextures.end() && it->second.get() == texture) gTextures.erase(it);
}

void FreeAllTextures() {
    gSerial = 0;
    UnbindTexture(nullptr);
    gTextures.clear();
    // Runs after the records are gone, so whoever set the hook must drop stored Texture pointers
    // without following them.
    if (gForgetTextureTables) gForgetTextureTables();
    ReleaseBlockSurfaces();
}

// Direct3D cannot reset a device while default-pool resources exist, so their surfaces go here.
// The records stay with size, format and levels, and the flag tells RestoreDefaultPoolTextures
// which ones to rebuild.
int ReleaseDefaultPoolTextures() {
    UnbindTexture(nullptr);
    for (auto& [name, t] : gTextures) {
        if (t->pool != gfx::PoolDefault) continue;
        t->ReleaseSurface();
        t->flags |= TextureReleased;
    }
    ReleaseBlockSurfaces();
    return 0;
}

int RestoreDefaultPoolTextures() {
    ClearStageBindings();
    for (auto& [name, t] : gTextures) {
        if (!(t->flags & TextureReleased)) continue;
        t->flags &= uint8_t(~TextureReleased);
        Texture* out = nullptr;
        // The name is already in the map, so this fills the same record and inserts nothing, which
        // keeps the loop's iterator valid.
        if (CreateTextureEntry(t->name, t->width, t->height, t->format, out, (t->flags & TextureRenderTarget) != 0,
                               t->biasIndex, t->levels, t->serial) != 0)
            return -1;
    }
    return 0;
}

bool ReloadRawTexture(Texture& t) {
    if ((t.flags & TextureRenderTarget) || !Contains(t.path, ".raw")) return false;
    TextureLoadControl& c = gTextureLoad;
    // The whole block is saved and put back at the end, so the load status and conversion count of
    // this reload are not passed on to the caller. The memory sources are cleared to make the load
    // read the file.
    const TextureLoadControl saved = c;
    c.memoryImage = nullptr;
    c.memoryFile = nullptr;
    c.memoryFileSize = 0;
    // The stage must let go of the texture before its surface is swapped; the caller has to bind
    // it again.
    UnbindTexture(&t);
    std::unique_ptr<gfx::Texture> old = std::move(t.texture);
    uint8_t average[4];
    // ReadRawImage writes the average before the device texture is created, so a later failure
    // would otherwise leave the new average with the old image.
    std::memcpy(average, t.average, sizeof average);
    const bool reloaded = LoadRawTexture(t.name, t.path, t) == 0 && t.texture;
    if (reloaded) {
        t.texture->SetName(t.name);
    } else {
        t.texture = std::move(old);
        std::memcpy(t.average, average, sizeof average);
    }
    c = saved;
    return reloaded;
}

int ReloadRawTextures() {
    int reloaded = 0;
    for (auto& [key, t] : gTextures)
        if (t && ReloadRawTexture(*t)) ++reloaded;
    return reloaded;
}

// Adds the size of each mip level; records without a device texture, such as released render
// targets, count as nothing.
uint64_t SumTextureBytes() {
    uint64_t sum = 0;
    for (auto& [name, t] : gTextures) {
        if (!t->texture) continue;
        for (uint32_t l = 0; l < t->texture->GetLevelCount(); ++l) {
            gfx::SurfaceDesc desc;
            if (t->texture->GetLevelDesc(l, desc) == gfx::Result::Ok) sum += desc.size;
        }
    }
    return sum;
}

int TextureCount() { return int(gTextures.size()); }

// The cache still owns the records: the pointers end with DestroyTexture or FreeAllTextures.
std::vector<Texture*> CachedTextures() {
    std::vector<Texture*> out;
    for (auto& [name, t] : gTextures) out.push_back(t.get());
    return out;
}

// The texture must use 16-bit texels, since two bytes are written per pixel. The source holds side
// * side * 4 bytes and is copied, because halving changes it.
void FillTextureLevels(Texture* texture, const uint8_t* rgba, int side, int tileX, int tileY, int levels) {
    if (!texture || !texture->texture || !rgba || side < 1) return;
    RawImage image;
    image.side = side;
    image.rgba.assign(rgba, rgba + size_t(side) * side * 4);
    for (int level = 0; level < levels && uint32_t(level) < texture->texture->GetLevelCount(); ++level) {
        if (level > 0) HalveRawImage(image, RawAlphaOnly);
        gfx::SurfaceDesc desc;
        texture->texture->GetLevelDesc(uint32_t(level), desc);
        // The tile's corner shrinks with the image: tile (2, 1) of side 64 starts at (128, 64) on
        // level 0 and at (64, 32) on level 1.
        const int x0 = tileX * image.side, y0 = tileY * image.side;
        // A tile stops shrinking at one pixel while the levels go on: tile 3 no longer fits a
        // level two texels wide, and smaller levels would not hold it either.
        if (x0 + image.side > int(desc.width) || y0 + image.side > int(desc.height)) break;
        gfx::LockedRect r;
        if (texture->texture->LockRect(uint32_t(level), r, nullptr, 0) != gfx::Result::Ok) continue;
        for (int y = 0; y < image.side; ++y)
            for (int x = 0; x < image.side; ++x) {
                const uint16_t v = uint16_t(PackRawTexel(RawAlphaOnly, &image.rgba[(size_t(y) * image.side + x) * 4]));
                std::memcpy(r.bits + size_t(y0 + y) * r.pitch + (x0 + x) * 2, &v, 2);
            }
        texture->texture->UnlockRect(uint32_t(level));
    }
}

// maxSide must be at least 1, since a 1 x 1 image cannot be halved further. Unlike
// FillTextureLevels, the image starts at the corner and is clipped to each level.
void FillPlateLevels(Texture* texture, const uint8_t* rgba, int side, int maxSide, int kind, int levels) {
    if (!texture || !texture->texture || !rgba || side < 1) return;
    RawImage image;
    image.side = side;
    image.rgba.assign(rgba, rgba + size_t(side) * side * 4);
    while (image.side > maxSide) HalveRawImage(image, kind);
    for (int level = 0; level < levels && uint32_t(level) < texture->texture->GetLevelCount(); ++level) {
        if (level > 0) HalveRawImage(image, kind);
        gfx::LockedRect r;
        if (texture->texture->LockRect(uint32_t(level), r, nullptr, 0) != gfx::Result::Ok) continue;
        gfx::SurfaceDesc desc;
        texture->texture->GetLevelDesc(uint32_t(level), desc);
        for (int y = 0; y < image.side && y < int(desc.height); ++y)
            for (int x = 0; x < image.side && x < int(desc.width); ++x) {
                const uint8_t* p = &image.rgba[(size_t(y) * image.side + x) * 4];
                // Packed here because PackRawTexel would give four alpha bits for this kind. Alpha
                // 128 becomes 0xFFFF and 127 becomes 0x7FFF.
                const uint16_t v = kind == RawAlphaOnly ? uint16_t((p[3] >> 7) << 15 | 0x7FFF)
                                                        : uint16_t(PackRawTexel(RawOpaque, p));
                std::memcpy(r.bits + size_t(y) * r.pitch + x * 2, &v, 2);
            }
        texture->texture->UnlockRect(uint32_t(level));
    }
}
