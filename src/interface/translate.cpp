// Looking up interface texts by their English default.
#include "interface/translate.h"

#include <string>
#include <unordered_map>

#include "core/translations.h"

namespace {

// The table is static, so the index is built once and never changes.
const std::unordered_map<std::string, int>& RowsByEnglish() {
    static const std::unordered_map<std::string, int> rows = [] {
        std::unordered_map<std::string, int> m;
        for (int r = 0; r < kTranslationRowCount; ++r) m.emplace(kTranslationRows[r].english, r);
        return m;
    }();
    return rows;
}

}  // namespace

const char* Translate(const char* english) {
    if (!english) return "";
    const auto& rows = RowsByEnglish();
    auto it = rows.find(english);
    return it == rows.end() ? english : GetText(TextId(it->second));
}
