/*
 * Turns double-byte characters into textured quads by drawing them from system fonts into shared
 * cache textures. StartSystemFonts opens one measured font for each of the four code pages, and
 * MeasureDoubleByteChar then gives the layout a width and, where the character is already cached,
 * its slot. Quads whose character has no slot wait in the text buffer until AddUnknown takes the
 * oldest slots, renders the glyphs and fills in the quads. The map cell and the slot refer to each
 * other, and both sides must change together when a slot is reused. EndCacheTextFrame has to close
 * each frame, since slots marked as used in the frame are barred from reuse until then.
 */
#include "interface/char_cache.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "interface/text_backend.h"
#include "interface/text_draw.h"

CharacterCacheState gCharCache;

namespace {

// The language goes to the rasteriser when faces are listed and opened, the preferred face gets
// the highest rank in the list, and the log name appears in messages only.
struct SystemFontInfo {
    const char* language;
    const char* preferredFace;
    const char* logName;
};
// Indexed by font index, in the same order as SystemFontTable, the configured records and the name
// and weight arrays in StartSystemFonts. All of them must be reordered together.
constexpr SystemFontInfo kSystemFonts[SystemFontCount] = {
    {"ja", "Noto Sans CJK JP", "SHIFTJIS"},
    {"zh-tw", "Noto Sans CJK TC", "CHINESEBIG5"},
    {"zh-cn", "Noto Sans CJK SC", "GB2312"},
    {"ko", "Noto Sans CJK KR", "HANGUL"},
};

// Null when the loaded font file has too few tables: the last font, for example, needs table 9 and
// so at least ten of them. The pointer goes into a vector and must not be kept across a change of
// gFont.tables.
CodePageTable* SystemTable(int fontIndex) {
    const int t = SystemFontTable[fontIndex];
    return t < int(gFont.tables.size()) ? &gFont.tables[size_t(t)] : nullptr;
}

// Setting the handle to -1 makes a second call harmless and tells MeasureDoubleByteChar that the
// table has no font.
void CloseTableFont(CodePageTable& table) {
    if (table.systemFont >= 0 && gCharCache.rasteriser) gCharCache.rasteriser->CloseFont(table.systemFont);
    table.systemFont = -1;
}

// Works on the Unicode value of the map cell and not on the lead and trail bytes, so one list
// serves all four code pages.
bool IsBreakCharacter(uint16_t u) {
    return u == 0x3000 || u == 0x3001 || u == 0x3002 || u == 0xFF01 || u == 0xFF0C || u == 0xFF0E || u == 0xFF1F;
}

}  // namespace

// StartSystemFonts replaces these weights only with configured values from 100 to 900, so a font
// without a usable setting keeps 600.
void SetDefaultFontWeights() {
    for (FontFaceRecord& record : gCharCache.configured) record.weight = 600;
}

void StartSystemFonts() {
    // A rasteriser that is already installed is kept; only the one created here is owned and
    // destroyed with ownedRasteriser.
    if (!gCharCache.rasteriser) {
        gCharCache.ownedRasteriser = CreateSystemGlyphRasteriser();
        gCharCache.rasteriser = gCharCache.ownedRasteriser.get();
    }
    if (!gCharCache.rasteriser) {
        ReportTextMessage(MessageKind::Log, "Could not create character bitmap");
        return;
    }
    // The faces and weights saved in cfg.txt; a face that is not installed gives way to the first listed.
    const char* names[SystemFontCount] = {gConfig.fnJ, gConfig.fnH, gConfig.fnS, gConfig.fnK};
    const int weights[SystemFontCount] = {gConfig.fwJ, gConfig.fwH, gConfig.fwS, gConfig.fwK};
    for (int f = 0; f < SystemFontCount; ++f) {
        // Names and weights must be in place before the loop below: EnumerateFontFaces copies the
        // weight into each record and picks the selected face by the configured name. An empty
        // name leaves the record as it was.
        if (names[f][0])
            std::snprintf(gCharCache.configured[f].name, sizeof gCharCache.configured[f].name, "%s", names[f]);
        if (weights[f] >= 100 && weights[f] <= 900) gCharCache.configured[f].weight = weights[f];
    }
    for (int f = 0; f < SystemFontCount; ++f) {
        CodePageTable* table = SystemTable(f);
        if (!table) continue;
        // Set before anything can fail; CreateCodepageFont clears it once a face has been opened
        // and measured.
        table->unavailable = 1;
        if (EnumerateFontFaces(f)) {
            CreateCodepageFont(f);
            // The face list is shared by all four fonts, so it is filled, used and emptied for one
            // font before the next.
            FreeFontFaceList();
        } else {
            ReportTextMessage(MessageKind::Log, "no fonts available :", kSystemFonts[f].logName);
        }
    }
    ReportTextMessage(MessageKind::Log, "-----");
}

// The order matters: fonts are closed while the rasteriser still exists, and textures are released
// before the pages that hold their handles are cleared. A rasteriser that was installed from
// outside is forgotten, not destroyed.
void StopSystemFonts() {
    for (CodePageTable& table : gFont.tables) CloseTableFont(table);
    FreeCharacterCacheTextures();
    gCharCache.pages.clear();
    FreeFontFaceList();
    gCharCache.ownedRasteriser.reset();
    gCharCache.rasteriser = nullptr;
}

// Fills the shared face list, best rank first, and selects the configured face, or the first in
// the list when that name is not found. Returns 1 only when the list holds at least one face; a
// bad index or a missing rasteriser leaves it empty.
int EnumerateFontFaces(int fontIndex) {
    FreeFontFaceList();
    if (fontIndex < 0 || fontIndex >= SystemFontCount || !gCharCache.rasteriser) return 0;
    std::vector<SystemFace> faces;
    if (!gCharCache.rasteriser->ListFaces(kSystemFonts[fontIndex].language, faces)) return 0;
    for (const SystemFace& face : faces) {
        // The limit counts faces in the order the rasteriser gives them, before they are ranked.
        if (gCharCache.faceList.size() >= MaxFontFaces) break;
        FontFaceRecord record;
        std::snprintf(record.name, sizeof record.name, "%s", face.name.c_str());
        record.weight = gCharCache.configured[fontIndex].weight;
        record.priority = strcasecmp(record.name, kSystemFonts[fontIndex].preferredFace) == 0 ? 3
                          : face.sans                                                       ? 2
                          : face.mono                                                       ? 1
                                                                                            : 0;
        // Inserts behind the faces of equal rank, which keeps the rasteriser's order among them. A
        // new face of rank 2 put into ranks 3, 2, 0 gives 3, 2, 2, 0.
        auto at = gCharCache.faceList.begin();
        while (at != gCharCache.faceList.end() && at->priority >= record.priority) ++at;
        gCharCache.faceList.insert(at, record);
    }
    if (gCharCache.faceList.empty()) return 0;
    gCharCache.selectedFace = 0;
    // Starts from entry 0 as the default; if several entries carry the configured name, the last
    // one is selected.
    for (size_t i = 0; i < gCharCache.faceList.size(); ++i)
        if (strcasecmp(gCharCache.faceList[i].name, gCharCache.configured[fontIndex].name) == 0)
            gCharCache.selectedFace = int(i);
    return 1;
}

void FreeFontFaceList() {
    gCharCache.faceList.clear();
    gCharCache.selectedFace = 0;
}

namespace {

// Opens a face and measures its capital E, whose rows give the cap height the layout places cache glyphs by.
// The font, or -1 when the face cannot be opened or cannot draw the E.
int OpenMeasuredFont(int fontIndex, const FontFaceRecord& face, int& first, int& last) {
    GlyphRasteriser* r = gCharCache.rasteriser;
    const int font = r->OpenFont(face.name, gCharCache.configured[fontIndex].weight, kSystemFonts[fontIndex].language);
    if (font < 0) {
        ReportTextMessage(MessageKind::Log, "could not create font :", kSystemFonts[fontIndex].logName);
        return -1;
    }
    std::vector<uint8_t> coverage(GlyphCellSize * GlyphCellSize);
    // The value -1 stands for "no row with ink yet", so an E that renders blank fails in the same
    // way as one that cannot be rendered.
    first = last = -1;
    if (r->RenderChar(font, 'E', coverage.data())) {
        for (int row = 0; row < GlyphCellSize; ++row)
            for (int col = 0; col < GlyphCellSize; ++col)
                if (coverage[size_t(row * GlyphCellSize + col)]) {
                    if (first < 0) first = row;
                    last = row;
                    // One covered pixel settles the row, so this leaves the column loop only. The
                    // row loop goes on, and last ends as the lowest row with ink.
                    break;
                }
    } else {
        ReportTextMessage(MessageKind::Log, "DrawTextW failed :", kSystemFonts[fontIndex].logName);
    }
    if (first >= 0) return font;
    // The font opened above has to be closed here, because the caller learns only -1 and has no
    // handle to close.
    r->CloseFont(font);
    return -1;
}

}  // namespace

// Works on the face list left by EnumerateFontFaces. The old font is closed first and the table
// stays unavailable unless a face passes the measurement; the face that was really opened is then
// written back as the configured name.
void CreateCodepageFont(int fontIndex) {
    if (fontIndex < 0 || fontIndex >= SystemFontCount) return;
    CodePageTable* table = SystemTable(fontIndex);
    if (!table || !gCharCache.rasteriser) return;
    CloseTableFont(*table);
    table->unavailable = 1;
    const int count = int(gCharCache.faceList.size());
    if (count == 0) return;
    if (gCharCache.selectedFace >= count) gCharCache.selectedFace = 0;
    // A face that lacks the E (a fallback face listed for the language) says nothing about the others: the
    // selected face is tried first, then the rest in list order.
    int font = -1, first = -1, last = -1;
    const int selected = gCharCache.selectedFace;
    // Step -1 stands for the selected face, which is skipped when its own index comes round. With
    // face 2 of four selected, the order is 2, 0, 1, 3.
    for (int tried = -1; tried < count && font < 0; ++tried) {
        const int candidate = tried < 0 ? selected : tried;
        if (tried == selected) continue;
        font = OpenMeasuredFont(fontIndex, gCharCache.faceList[size_t(candidate)], first, last);
        if (font >= 0) gCharCache.selectedFace = candidate;
    }
    if (font < 0) return;
    const FontFaceRecord& face = gCharCache.faceList[size_t(gCharCache.selectedFace)];
    // Both rows count, hence the + 1. An E from row 12 to row 50 is 39 high, so k is 0.02,
    // topFactor is 9 * 0.02 = 0.18 and bottomFactor is 53 * 0.02 = 1.06. Together they always span
    // 62 rows, the height that RenderIntoSlot copies.
    table->capHeight = last - first + 1;
    const float k = 0.78f / float(table->capHeight);
    table->topFactor = float(first - 3) * k;
    table->bottomFactor = float(62 - (first - 3)) * k;
    table->unavailable = 0;
    table->fontIndex = fontIndex;
    table->systemFont = font;
    std::snprintf(gCharCache.configured[fontIndex].name, sizeof gCharCache.configured[fontIndex].name, "%s",
                  face.name);
}

// Returns -1 with the outputs filled in for a character that can be drawn from the cache; for a
// substitute image the outputs stay untouched. The slot may still be NoCacheSlot, and the quad
// then has to wait for AddUnknown.
int MeasureDoubleByteChar(const CodePageEntry& lead, int trail, int& pixelWidth, float& advance, int& cacheSlot,
                          int* breakFlag) {
    const int current = CurrentCodepage();
    const CodePageTable* table = current < int(gFont.tables.size()) ? &gFont.tables[size_t(current)] : nullptr;
    // Trail bytes 64 to 255 map to cells 0 to 191, so the range must be checked before the
    // subtraction below. The lead byte must also be mapped to a map that exists.
    if (trail < 64 || trail > 255 || !table || table->systemFont < 0 || table->unavailable ||
        !(lead.flags & EntryLeadMapped) || lead.index >= gFont.maps.size())
        return ImageSubstitute;
    CharacterMapCell& cell = gFont.maps[lead.index].cells[trail - 64];
    if (cell.unicode == 0 || cell.pixelWidth == 255) return ImageNoSystemGlyph;
    // The cell remembers its measurement: 0 means not measured yet and 255 means no usable glyph.
    // The rasteriser is therefore asked once per character until ResetCharacterCaches clears the
    // cells.
    if (cell.pixelWidth == 0) {
        const int width = gCharCache.rasteriser ? gCharCache.rasteriser->CharWidth(table->systemFont, cell.unicode) : -1;
        if (width < 1 || width > 240) {
            cell.pixelWidth = 255;
            return ImageNoSystemGlyph;
        }
        // Limited to 62 because RenderIntoSlot copies only 62 columns; this also keeps a real
        // width apart from the marker 255.
        cell.pixelWidth = uint8_t(width > 62 ? 62 : width);
    }
    pixelWidth = cell.pixelWidth;
    // Scales so that a glyph as wide as the cap height advances by 7. With a cap height of 39, a
    // width of 39 gives 7.0.
    advance = table->capHeight > 0 ? float(cell.pixelWidth) * 7.0f / float(table->capHeight) : 0.0f;
    cacheSlot = cell.cacheSlot;
    // The flag is raised but never lowered here, so the caller must clear it before the first
    // character.
    if (breakFlag && IsBreakCharacter(cell.unicode)) *breakFlag = 1;
    return -1;
}

int CountCachePages() { return int(gCharCache.pages.size()); }

int CachePageMaterial(int page) {
    return page >= 0 && page < CountCachePages() ? gCharCache.pages[size_t(page)].material : NoTextMaterial;
}

// Picks the page with the fewest slots used this frame among the first pageCount pages, the lowest
// index winning a tie. If even that one is full, a new page is added at the end of the list, up to
// MaxCachePages. Returns -1 when no page can be had.
int FindCachePage(int pageCount) {
    int best = -1;
    for (int p = 0; p < pageCount && p < CountCachePages(); ++p)
        if (best < 0 || gCharCache.pages[size_t(p)].usedCount < gCharCache.pages[size_t(best)].usedCount) best = p;
    if (best >= 0 && gCharCache.pages[size_t(best)].usedCount < CacheSlotsPerPage) return best;
    if (CountCachePages() >= MaxCachePages) {
        ReportTextMessage(MessageKind::Failure, "All character caches are full");
        return -1;
    }
    const int n = CountCachePages();
    char name[32];
    std::snprintf(name, sizeof name, "CACHE%dAONLY", n);
    // White with zero alpha, the same colour that RenderIntoSlot writes, so glyphs differ from
    // their surroundings in alpha alone.
    std::vector<uint32_t> empty(512 * 512, 0x00FFFFFFu);
    const int material =
        gTextBackend ? gTextBackend->CreateAlphaTexture(name, empty.data(), 512, 512, 512) : NoTextMaterial;
    if (material == NoTextMaterial) {
        ReportTextMessage(MessageKind::Failure, "Can't create :", name);
        return -1;
    }
    // Added only after the texture exists, so a failed creation leaves no page without a material
    // in the list.
    CharacterCachePage page;
    page.material = material;
    gCharCache.pages.push_back(page);
    return n;
}

// The lowest age wins, so slots never used (0) go before any that hold a character, and the lower
// index wins a tie. Age 255 at the minimum means the whole page is in use this frame. The page
// index is not checked.
int FindOldSlot(int page) {
    const CharacterCachePage& p = gCharCache.pages[size_t(page)];
    int best = 0;
    for (int s = 1; s < CacheSlotsPerPage; ++s)
        if (p.slots[s].age < p.slots[best].age) best = s;
    if (p.slots[best].age == 255) {
        ReportTextMessage(MessageKind::Failure, "Could not find an old slot");
        return -1;
    }
    return best;
}

void AgeCacheSlots(int page) {
    // Ages stop falling at 1, which keeps a filled slot distinct from a never used one (0). Slots
    // used this frame stay at 255.
    for (CharacterCacheSlot& slot : gCharCache.pages[size_t(page)].slots)
        if (slot.age >= 2 && slot.age <= 254) --slot.age;
}

// Protects a cached character from being replaced in this frame. Slot number 130 is slot 2 of page
// 2; NoCacheSlot works out to page 1023, beyond any possible page, and is ignored.
void MarkCacheSlotUsed(int cacheSlot) {
    const int page = cacheSlot / CacheSlotsPerPage;
    if (page < 0 || page >= CountCachePages()) return;
    CharacterCachePage& p = gCharCache.pages[size_t(page)];
    CharacterCacheSlot& slot = p.slots[cacheSlot % CacheSlotsPerPage];
    // Counts a slot once per frame however often its character is drawn; usedCount would otherwise
    // reach the page's capacity too soon.
    if (slot.age != 255) {
        slot.age = 255;
        ++p.usedCount;
    }
}

namespace {

// Renders a character into its slot cell of the page texture.
void RenderIntoSlot(int page, int slot, const CharacterMapCell& cell, int owner) {
    GlyphRasteriser* r = gCharCache.rasteriser;
    // The owner of the map is the index of its code page table, which is where the open font is
    // kept.
    const int font = owner >= 0 && owner < int(gFont.tables.size()) ? gFont.tables[size_t(owner)].systemFont : -1;
    std::vector<uint8_t> coverage(GlyphCellSize * GlyphCellSize);
    if (!r || font < 0 || !r->RenderChar(font, cell.unicode, coverage.data())) {
        ReportTextMessage(MessageKind::Failure, "AddUnknown : Could not draw text");
        return;
    }
    std::vector<uint32_t> image(GlyphCellSize * GlyphCellSize, 0x00FFFFFFu);
    // Rows 1 to 62 of the rendering land in rows 0 to 61 of the block. The last two rows and
    // columns stay transparent and separate a glyph from its neighbours in the page.
    for (int row = 1; row <= 62; ++row)
        for (int col = 0; col < 62; ++col) {
            const uint32_t alpha = col < cell.pixelWidth ? coverage[size_t(row * GlyphCellSize + col)] : 0;
            image[size_t((row - 1) * GlyphCellSize + col)] = alpha << 24 | 0x00FFFFFFu;
        }
    const int material = CachePageMaterial(page);
    // Slots lie eight to a row, 64 pixels apart: slot 10 goes to x = 128, y = 64.
    if (!gTextBackend || !gTextBackend->UpdateTextureBlock(material, (slot % 8) * 64, (slot / 8) * 64, image.data(),
                                                           GlyphCellSize, GlyphCellSize))
        ReportTextMessage(MessageKind::Failure, "AddUnknown : Could not retrieve text image");
}

// Gives a waiting quad its slot; true when no quad waits any more.
bool AssignSlot(TextQuadBuffer& buffer, TextQuad& quad, int page, int slot) {
    quad.imageOrSlot = uint16_t(page * CacheSlotsPerPage + slot);
    // Texture page numbers from 4 up stand for cache pages. A placeholder quad keeps its page, but
    // its slot number is set all the same, so the scan in AddUnknown does not take it again.
    if (quad.style != TextStylePlaceholder) quad.page = uint8_t(4 + page);
    ++gCharCache.pages[size_t(page)].usedCount;
    return --buffer.waiting <= 0;
}

}  // namespace

// Goes through the current buffer once and gives each waiting quad a slot, rendering a character
// only the first time it is met. It stops as soon as the buffer's waiting count reaches zero, so
// that count must match the quads marked as waiting. Without a page or a free slot it returns
// early and the remaining quads go on waiting.
void AddUnknown(int pageCount) {
    TextQuadBuffer& buffer = CurrentTextBuffer();
    int page = FindCachePage(pageCount);
    if (page < 0) return;
    for (int q = 0; q < buffer.count; ++q) {
        TextQuad& quad = buffer.quads[size_t(q)];
        if (quad.page != TextQuadPageWaiting || quad.imageOrSlot != NoCacheSlot) continue;
        if (quad.mapIndex >= gFont.maps.size()) continue;
        const int s = FindOldSlot(page);
        if (s < 0) return;
        CharacterCacheSlot& slot = gCharCache.pages[size_t(page)].slots[s];
        const uint16_t slotNumber = uint16_t(page * CacheSlotsPerPage + s);
        // An age other than 0 means the slot still holds a character. Its cell must forget the
        // slot before the new one moves in, or that character would later be drawn with the wrong
        // glyph.
        if (slot.age != 0) {
            CharacterMapCell& old = gFont.maps[slot.mapIndex].cells[slot.trail];
            if (old.cacheSlot == slotNumber)
                old.cacheSlot = NoCacheSlot;
            else
                ReportTextMessage(MessageKind::Failure, "Extra page character does not refer to this slot");
        }
        slot.mapIndex = quad.mapIndex;
        slot.trail = quad.trail;
        // Marked as used at once, so that the next call of FindOldSlot in this loop cannot choose
        // the same slot.
        slot.age = 255;
        CharacterMap& map = gFont.maps[quad.mapIndex];
        CharacterMapCell& cell = map.cells[quad.trail];
        cell.cacheSlot = slotNumber;
        RenderIntoSlot(page, s, cell, map.owner);
        if (AssignSlot(buffer, quad, page, s)) {
            AgeCacheSlots(page);
            return;
        }
        // Later quads with the same character share the slot just filled. They lower the waiting
        // count but leave usedCount alone, since only one slot was taken.
        for (int later = q + 1; later < buffer.count; ++later) {
            TextQuad& other = buffer.quads[size_t(later)];
            if (other.page != TextQuadPageWaiting || other.imageOrSlot != NoCacheSlot ||
                other.mapIndex != quad.mapIndex || other.trail != quad.trail)
                continue;
            other.imageOrSlot = slotNumber;
            if (other.style != TextStylePlaceholder) other.page = uint8_t(4 + page);
            if (--buffer.waiting <= 0) {
                AgeCacheSlots(page);
                return;
            }
        }
        // Once all slots of the page are in use this frame, its ages are lowered and another page
        // is sought. A page is thus aged once per visit, when the work is done or the page is
        // full.
        if (gCharCache.pages[size_t(page)].usedCount >= CacheSlotsPerPage) {
            AgeCacheSlots(page);
            page = FindCachePage(pageCount);
            if (page < 0) return;
        }
    }
}

// Turns the 255 marks into 254, the youngest age that may be replaced, and starts the usage counts
// afresh. Must run after the frame's text has been given its slots.
void EndCacheTextFrame() {
    for (CharacterCachePage& page : gCharCache.pages) {
        page.usedCount = 0;
        for (CharacterCacheSlot& slot : page.slots)
            if (slot.age == 255) slot.age = 254;
    }
}

void FreeCharacterCacheTextures() {
    for (CharacterCachePage& page : gCharCache.pages) {
        if (page.material != NoTextMaterial && gTextBackend) gTextBackend->ReleaseTexture(page.material);
        // Cleared so that a second call does not release the same texture twice. The pages
        // themselves stay in the list.
        page.material = NoTextMaterial;
    }
}

// Forgets all cached characters and their widths, so each is measured and rendered again. The page
// textures are not released here; FreeCharacterCacheTextures needs the page list for that and must
// run first. Queued quads are dropped too, because they hold slot numbers that no longer mean
// anything.
void ResetCharacterCaches() {
    gCharCache.pages.clear();
    for (CharacterMap& map : gFont.maps)
        for (CharacterMapCell& cell : map.cells) {
            cell.cacheSlot = NoCacheSlot;
            cell.pixelWidth = 0;
            std::memset(cell.spare, 0, sizeof cell.spare);
        }
    for (TextQuadBuffer& buffer : gText.buffers) {
        buffer.count = 0;
        buffer.waiting = 0;
        buffer.solidCount = 0;
        buffer.imageCount = 0;
    }
}
