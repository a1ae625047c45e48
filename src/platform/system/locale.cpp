/*
 * Turns the user's locale settings into a Windows language id, made of a primary language and a
 * sublanguage. GetUserLanguage returns the override if one is set; otherwise the first non-empty
 * environment variable supplies a locale name. LanguageFromLocaleName cuts that name into
 * language, territory and modifier, takes the primary number and a default sublanguage from one
 * table, and lets a second table refine the sublanguage.
 */
#include "platform/system/locale.h"

#include <strings.h>

#include <cstdlib>
#include <string>

namespace platform {
namespace {

struct LanguageRow {
    const char* code;  // ISO 639 language code
    uint16_t primary;
    // Kept when no row of Sublanguages matches, as for a name without a territory: "es" alone
    // gives 0x03.
    uint16_t defaultSub;
};

// Territory or modifier that selects another sublanguage than the language's default.
struct SublanguageRow {
    const char* code;
    const char* territory;  // "" matches any territory
    const char* modifier;   // "" matches any modifier
    uint16_t sub;
};

// Codes can share a primary number: hr, sr and bs are all 0x1A and differ only in the sublanguage.
// Lookups in both tables therefore go by code, not by number.
constexpr LanguageRow Languages[] = {
    {"ar", 0x01, 0x01}, {"bg", 0x02, 0x01}, {"ca", 0x03, 0x01}, {"zh", 0x04, 0x02}, {"cs", 0x05, 0x01},
    {"da", 0x06, 0x01}, {"de", 0x07, 0x01}, {"el", 0x08, 0x01}, {"en", 0x09, 0x01}, {"es", 0x0A, 0x03},
    {"fi", 0x0B, 0x01}, {"fr", 0x0C, 0x01}, {"he", 0x0D, 0x01}, {"hu", 0x0E, 0x01}, {"is", 0x0F, 0x01},
    {"it", 0x10, 0x01}, {"ja", 0x11, 0x01}, {"ko", 0x12, 0x01}, {"nl", 0x13, 0x01}, {"nb", 0x14, 0x01},
    {"no", 0x14, 0x01}, {"nn", 0x14, 0x02}, {"pl", 0x15, 0x01}, {"pt", 0x16, 0x02}, {"ro", 0x18, 0x01},
    {"ru", 0x19, 0x01}, {"hr", 0x1A, 0x01}, {"sr", 0x1A, 0x03}, {"bs", 0x1A, 0x05}, {"sk", 0x1B, 0x01},
    {"sq", 0x1C, 0x01}, {"sv", 0x1D, 0x01}, {"th", 0x1E, 0x01}, {"tr", 0x1F, 0x01}, {"ur", 0x20, 0x01},
    {"id", 0x21, 0x01}, {"uk", 0x22, 0x01}, {"be", 0x23, 0x01}, {"sl", 0x24, 0x01}, {"et", 0x25, 0x01},
    {"lv", 0x26, 0x01}, {"lt", 0x27, 0x01}, {"fa", 0x29, 0x01}, {"vi", 0x2A, 0x01}, {"hy", 0x2B, 0x01},
    {"az", 0x2C, 0x01}, {"eu", 0x2D, 0x01}, {"mk", 0x2F, 0x01}, {"af", 0x36, 0x01}, {"ka", 0x37, 0x01},
    {"hi", 0x39, 0x01}, {"ms", 0x3E, 0x01}, {"kk", 0x3F, 0x01}, {"sw", 0x41, 0x01}, {"gl", 0x56, 0x01},
};

// First match wins, so rows with a modifier come before the rows of the same territory without one.
constexpr SublanguageRow Sublanguages[] = {
    {"zh", "TW", "", 0x01}, {"zh", "CN", "", 0x02}, {"zh", "HK", "", 0x03}, {"zh", "SG", "", 0x04},
    {"zh", "MO", "", 0x05},
    {"en", "US", "", 0x01}, {"en", "GB", "", 0x02}, {"en", "AU", "", 0x03}, {"en", "CA", "", 0x04},
    {"en", "NZ", "", 0x05}, {"en", "IE", "", 0x06}, {"en", "ZA", "", 0x07}, {"en", "JM", "", 0x08},
    {"en", "BZ", "", 0x0A}, {"en", "TT", "", 0x0B}, {"en", "ZW", "", 0x0C}, {"en", "PH", "", 0x0D},
    {"en", "IN", "", 0x10}, {"en", "MY", "", 0x11}, {"en", "SG", "", 0x12},
    {"es", "ES", "", 0x03}, {"es", "MX", "", 0x02}, {"es", "GT", "", 0x04}, {"es", "CR", "", 0x05},
    {"es", "PA", "", 0x06}, {"es", "DO", "", 0x07}, {"es", "VE", "", 0x08}, {"es", "CO", "", 0x09},
    {"es", "PE", "", 0x0A}, {"es", "AR", "", 0x0B}, {"es", "EC", "", 0x0C}, {"es", "CL", "", 0x0D},
    {"es", "UY", "", 0x0E}, {"es", "PY", "", 0x0F}, {"es", "BO", "", 0x10}, {"es", "SV", "", 0x11},
    {"es", "HN", "", 0x12}, {"es", "NI", "", 0x13}, {"es", "PR", "", 0x14}, {"es", "US", "", 0x15},
    {"pt", "BR", "", 0x01}, {"pt", "PT", "", 0x02},
    {"de", "DE", "", 0x01}, {"de", "CH", "", 0x02}, {"de", "AT", "", 0x03}, {"de", "LU", "", 0x04},
    {"de", "LI", "", 0x05},
    {"fr", "FR", "", 0x01}, {"fr", "BE", "", 0x02}, {"fr", "CA", "", 0x03}, {"fr", "CH", "", 0x04},
    {"fr", "LU", "", 0x05}, {"fr", "MC", "", 0x06},
    {"it", "IT", "", 0x01}, {"it", "CH", "", 0x02}, {"nl", "NL", "", 0x01}, {"nl", "BE", "", 0x02},
    {"sv", "SE", "", 0x01}, {"sv", "FI", "", 0x02},
    {"hr", "HR", "", 0x01}, {"hr", "BA", "", 0x04},
    {"sr", "BA", "latin", 0x06}, {"sr", "BA", "", 0x07}, {"sr", "", "latin", 0x02},
};

bool Same(std::string_view a, const char* b) {
    std::string_view bv(b);
    // The sizes are compared first, so "e" does not match "en". The length limit matters because a
    // string_view has no terminating zero.
    return a.size() == bv.size() && strncasecmp(a.data(), b, a.size()) == 0;
}

// A separate flag, because an override may hold any id, even a default one.
bool gOverridden = false;     // set by SetUserLanguageOverride, cleared by ClearUserLanguageOverride
LanguageId gOverride;

}  // namespace

LanguageId LanguageFromLocaleName(std::string_view name) {
    // An unset or plain C locale means US English; the "C." test covers names such as "C.UTF-8".
    if (name.empty() || name == "C" || name == "POSIX" || name.starts_with("C.")) return EnglishUnitedStates;
    std::string_view modifier;
    // The parts come off from the end: "sr_BA.UTF-8@latin" loses "latin", then ".UTF-8", and then
    // splits into "sr" and "BA". Taking them in another order would leave the modifier or encoding
    // stuck to the territory.
    if (size_t at = name.find('@'); at != std::string_view::npos) {
        modifier = name.substr(at + 1);
        name = name.substr(0, at);
    }
    if (size_t dot = name.find('.'); dot != std::string_view::npos) name = name.substr(0, dot);
    std::string_view territory;
    if (size_t bar = name.find('_'); bar != std::string_view::npos) {
        territory = name.substr(bar + 1);
        name = name.substr(0, bar);
    }
    for (const LanguageRow& row : Languages) {
        if (!Same(name, row.code)) continue;
        LanguageId id{row.primary, row.defaultSub};
        // "sr_BA@latin" stops at 0x06. "sr_RS@latin" passes both BA rows and reaches the row for
        // any territory, 0x02. "sr_RS" matches no row and keeps the default 0x03.
        for (const SublanguageRow& s : Sublanguages) {
            if (!Same(name, s.code)) continue;
            if (*s.territory && !Same(territory, s.territory)) continue;
            if (*s.modifier && !Same(modifier, s.modifier)) continue;
            id.sub = s.sub;
            break;
        }
        return id;
    }
    // An unknown language gives a default-constructed id, not the English that an empty name gets.
    return LanguageId{};
}

LanguageId LanguageFromVariables(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* v : {lcAll, lcMessages, lang}) {
        // An empty variable counts as unset. The first one with text decides, even if its language
        // is unknown; the later ones are not tried then.
        if (v && *v) return LanguageFromLocaleName(v);
    }
    return EnglishUnitedStates;
}

LanguageId GetUserLanguage() {
    if (gOverridden) return gOverride;
    // The environment is read on each call and nothing is cached, so clearing the override brings
    // the current settings back.
    return LanguageFromVariables(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"));
}

void SetUserLanguageOverride(LanguageId id) {
    gOverride = id;
    gOverridden = true;
}

void ClearUserLanguageOverride() {
    gOverridden = false;
    gOverride = LanguageId{};
}

}  // namespace platform
