// Character caches: double-byte characters rendered from system fonts into 64-pixel slots of 512 x 512
// alpha-only cache pages, reused by age. Also sets up the four system fonts of the double-byte code pages.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "interface/font_file.h"
#include "platform/fonts/glyph_rasteriser.h"

constexpr int MaxCachePages = 128;
constexpr int CacheSlotsPerPage = 64;
constexpr int SystemFontCount = 4;
constexpr int MaxFontFaces = 76;
constexpr uint16_t NoCacheSlot = 0xFFFF;

struct FontFaceRecord {
    int weight = 600;
    uint8_t priority = 0;
    char name[64] = {};
};

struct CharacterCacheSlot {
    uint16_t mapIndex = 0;
    uint8_t trail = 0;  // trail byte - 64
    uint8_t age = 0;    // 0 never used, 255 used this frame, else older the lower
};

struct CharacterCachePage {
    uint16_t usedCount = 0;
    int material = -1;
    CharacterCacheSlot slots[CacheSlotsPerPage];
};

// From LoadFontFile to FreeFonts; the configured faces and weights live with the configuration.
struct CharacterCacheState {
    GlyphRasteriser* rasteriser = nullptr;  // installed by tests, or the system one made at start
    std::unique_ptr<GlyphRasteriser> ownedRasteriser;
    FontFaceRecord configured[SystemFontCount];
    std::vector<FontFaceRecord> faceList;
    int selectedFace = 0;
    std::vector<CharacterCachePage> pages;
};

extern CharacterCacheState gCharCache;

// The code-page table index of each system font (Japanese, Traditional Chinese, Simplified Chinese, Korean).
constexpr int SystemFontTable[SystemFontCount] = {4, 7, 8, 9};

void SetDefaultFontWeights();
int EnumerateFontFaces(int fontIndex);
void FreeFontFaceList();
void CreateCodepageFont(int fontIndex);
// -1 for a character drawn from the caches, else the image to draw instead (95 or 175).
int MeasureDoubleByteChar(const CodePageEntry& lead, int trail, int& pixelWidth, float& advance, int& cacheSlot,
                          int* breakFlag = nullptr);
void AddUnknown(int pageCount);
int FindCachePage(int pageCount);
int FindOldSlot(int page);
void AgeCacheSlots(int page);
int CountCachePages();
int CachePageMaterial(int page);
void MarkCacheSlotUsed(int cacheSlot);
void EndCacheTextFrame();
void FreeCharacterCacheTextures();
void ResetCharacterCaches();
