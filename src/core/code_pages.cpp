// The loaded font's code-page tables.
#include "core/code_pages.h"

FontState gFont;

const CodePageEntry& CodePageTable::Entry(uint8_t byte) const {
    static constexpr CodePageEntry kNone{};
    return byte < 32 ? kNone : entries[byte - 32];
}
