// The user's language as a Windows language identifier (primary language in the low 10 bits, sublanguage in
// the high 6 bits), which the configuration and the player defaults choose their language and units from.
// Read from the first non-empty of LC_ALL, LC_MESSAGES and LANG ("de_AT.UTF-8", "sr_RS@latin"); the process
// locale itself is never changed, so number formatting stays that of the "C" locale.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

struct LanguageId {
    uint16_t primary = 0;  // e.g. 0x07 German, 0x09 English; 0 for a language we do not know
    uint16_t sub = 0;      // e.g. 0x01 the language's home country
    uint16_t Combined() const { return static_cast<uint16_t>(primary | (sub << 10)); }
    bool operator==(const LanguageId&) const = default;
};

constexpr LanguageId EnglishUnitedStates{0x09, 0x01};

// "C", "POSIX" and an empty name are English (United States); an unknown language gives {0, 0}.
LanguageId LanguageFromLocaleName(std::string_view name);
// The first non-empty of the three (any may be null) through LanguageFromLocaleName.
LanguageId LanguageFromVariables(const char* lcAll, const char* lcMessages, const char* lang);

// The override when one is set, else the environment.
LanguageId GetUserLanguage();
void SetUserLanguageOverride(LanguageId id);
void ClearUserLanguageOverride();

}  // namespace platform
