// Named textures in one cache (names compared without regard to case), the texture files they come from
// (.raw images with alpha companions, DDS, JPEG and greyscale JPEG), the load control block callers set around a
// load, and the release and restore of render-target textures around a device reset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/gfx/gfx_device.h"

enum TextureFlags : uint8_t {
    TextureRenderTarget = 1,
    TextureReleased = 2,   // released by a device reset, waiting to be made again
    TextureBlendAlpha = 4,
};

struct Texture {
    std::unique_ptr<gfx::Texture> texture;
    uint32_t format = 0;
    int pool = gfx::PoolManaged;
    int width = 0, height = 0;
    uint8_t average[4] = {};
    uint8_t alphaRef = 0;
    uint8_t flags = 0;
    uint8_t biasIndex = 0;
    uint16_t serial = 0;
    uint8_t levels = 0;
    char path[65] = {};
    char name[36] = {};

    void Bind(int stage);
    void ReleaseSurface();
};

// Set by callers around a load and restored afterwards.
struct TextureLoadControl {
    int folderMode = 0;  // 0 pictures, 1 skins, 2 skins_x, 3 skins_y, 4 training pictures
    int ddsMode = 0;
    int mipLevels = 0;   // 0: the full chain
    int maxRawSize = 4096;
    int refusalSize = 0;
    const uint8_t* memoryImage = nullptr;  // r, g, b, a per pixel
    int memorySide = 0;
    const uint8_t* memoryFile = nullptr;
    size_t memoryFileSize = 0;
    int force32 = 0;
    int compressedAvailable = 0;
    int loadStatus = 0;  // LoadStatus
    int converted = 0;
};
extern TextureLoadControl gTextureLoad;

enum LoadStatus : int { LoadStatusOk = 0, LoadStatusInvalid = 1, LoadStatusTooBig = 2 };

// Alpha kinds of .raw images, from the name's suffix.
enum RawAlphaKind : int { RawOpaque = 0, RawAlpha1 = 1, RawAlpha4 = 4, RawAlpha8 = 8, RawAlphaOnly = 32 };
int RawAlphaKindOf(const char* path, bool* alphaTest = nullptr);

// A .raw image: side x side pixels of r, g, b, a bytes.
struct RawImage {
    int side = 0;
    std::vector<uint8_t> rgba;
};
void HalveRawImage(RawImage& image, int kind);
uint32_t PackRawTexel(int kind, const uint8_t* rgba);  // the kind's texel (X8R8G8B8 for kind -1)
// Reads the colour and alpha files (or the memory image); -1 with the load status on failure.
int ReadRawImage(const char* path, int kind, int maxSide, bool halveOnce, RawImage& out, uint8_t average[4]);

Texture* FindTexture(const char* name);
Texture* GetTexture(const char* name, int biasIndex);
int LoadNamedTexture(const char* name, Texture*& out, int biasIndex);
int LoadTextureFile(const char* name, const char* path, Texture*& out, int biasIndex, uint16_t serial);
int CreateTextureEntry(const char* name, int width, int height, uint32_t format, Texture*& out, bool renderTarget,
                       int biasIndex, int levels, uint16_t serial);
uint16_t NextTextureSerial();
void DestroyTexture(Texture* texture);
void FreeAllTextures();
int ReleaseDefaultPoolTextures();
int RestoreDefaultPoolTextures();
uint64_t SumTextureBytes();
// Reads every cached texture that came from a .raw image again into its own record, at the size the texture
// resolution setting gives now; a texture whose file cannot be read keeps its image. Returns the count read.
int ReloadRawTextures();
// The same for one texture, with the load settings as they stand (the caller's depth choice among them); false
// when it is no .raw texture or cannot be read, and then it keeps its image.
bool ReloadRawTexture(Texture& texture);
int TextureCount();
// Every cached texture, in name order.
std::vector<Texture*> CachedTextures();
// Writes an RGBA image into the square tile (tileX, tileY) of every level of an alpha-only A4R4G4B4 texture.
void FillTextureLevels(Texture* texture, const uint8_t* rgba, int side, int tileX, int tileY, int levels);
// Halves an RGBA image down to maxSide and writes each level: R5G6B5 (kind 0) or white A1R5G5B5 with alpha (32).
void FillPlateLevels(Texture* texture, const uint8_t* rgba, int side, int maxSide, int kind, int levels);

// Called by FreeAllTextures and the reset pair: the shadow textures and the plain texture of the built-ins.
extern void (*gForgetTextureTables)();
