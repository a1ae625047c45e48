// Looking up interface texts by their English default.
#include "interface/translate.h"

#include <cstring>
#include <string>
#include <unordered_map>

#include "core/translations.h"

namespace {

// The table is static, so the indexes are built once and never change.
const std::unordered_map<std::string, int>& RowsByEnglish() {
    static const std::unordered_map<std::string, int> rows = [] {
        std::unordered_map<std::string, int> m;
        for (int r = 0; r < kTranslationRowCount; ++r) m.emplace(kTranslationRows[r].english, r);
        return m;
    }();
    return rows;
}

// Keys have exactly kTranslationKeyLength characters; a longer text only begins like one.
const std::unordered_map<std::string, int>& RowsByKey() {
    static const std::unordered_map<std::string, int> rows = [] {
        std::unordered_map<std::string, int> m;
        for (int r = 0; r < kTranslationRowCount; ++r)
            m.emplace(std::string(kTranslationRows[r].key, strnlen(kTranslationRows[r].key, kTranslationKeyLength)), r);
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

const char* TranslateNetText(const char* key, const char* english) {
    if (key && strnlen(key, kTranslationKeyLength + 1) == size_t(kTranslationKeyLength)) {
        const auto& rows = RowsByKey();
        auto it = rows.find(key);
        if (it != rows.end()) return GetText(TextId(it->second));
    }
    return Translate(english ? english : key);
}
