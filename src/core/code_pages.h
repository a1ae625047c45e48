// The font's code-page tables: for each code page the character image or double-byte character map that each byte
// shows, and whether this machine can show that code page at all (a double-byte page whose system font fails is
// unavailable). The interface's font file fills them; the texts read them to refuse a language they cannot show.
#pragma once

#include <cstdint>
#include <vector>

constexpr int MaxCodePageTables = 11;     // ten code pages and the symbol table
constexpr int UsableCodePageLimit = 10;   // code pages a text can select by letter
constexpr int SymbolTableIndex = 10;      // Latin 1 with the clock digits and the icon glyphs in raised bytes
constexpr int CodePageEntryCount = 224;   // bytes 32 to 255
constexpr int MaxCharacterMaps = MaxCodePageTables * 128;  // one per lead byte at most
constexpr int CharacterMapCells = 192;    // trail bytes 64 to 255
constexpr int MaxFontPages = 4;

constexpr uint8_t EntryLeadMapped = 0x10;  // lead byte; index names a character map
constexpr uint8_t EntryLeadOther = 0x20;   // lead byte without a map: shows the substitute

struct CodePageEntry {
    uint16_t index = 0;  // image, or character map of a lead byte
    uint8_t overlay = 0;
    uint8_t flags = 0;
    bool IsLead() const { return (flags & (EntryLeadMapped | EntryLeadOther)) != 0; }
};

struct CodePageTable {
    uint16_t number = 0;  // Windows code page, e.g. 1252
    uint8_t unavailable = 0;
    int systemFont = -1;  // platform font of a double-byte code page
    int fontIndex = 0;
    int capHeight = 0;    // pixels of a rendered capital E
    float topFactor = 0, bottomFactor = 0;
    CodePageEntry entries[CodePageEntryCount];
    // Entry of a byte; bytes below 32 have an empty entry.
    const CodePageEntry& Entry(uint8_t byte) const;
};

struct CharacterMapCell {
    uint16_t unicode = 0;       // 0: no character
    uint16_t cacheSlot = 0xFFFF;  // page * 64 + slot, 0xFFFF when not cached
    uint8_t pixelWidth = 0;     // 0 not measured, 255 cannot be rendered, else 1 to 62
    uint8_t spare[3] = {};
};

struct CharacterMap {
    int owner = -1;  // table whose lead byte refers to this map
    CharacterMapCell cells[CharacterMapCells];
};

// Everything LoadFontFile fills; kept until FreeFonts.
struct FontState {
    std::vector<CodePageTable> tables;
    int usableTableCount = 0;
    std::vector<CharacterMap> maps;
    int pageMaterial[MaxFontPages] = {-1, -1, -1, -1};
    float letterSpacing = 0.1f;
    int strokeSteps = 7;
};

extern FontState gFont;
