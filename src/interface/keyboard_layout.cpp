// Reading the keyboard code page from the user's language.
#include "interface/keyboard_layout.h"

#include <cstdio>

#include "core/main_window.h"
#include "core/startup_log.h"
#include "core/translations.h"
#include "interface/font_file.h"
#include "interface/message_list.h"
#include "interface/text_draw.h"
#include "platform/system/locale.h"

int AnsiCodePageOfLanguage(int primary, int sub) {
    switch (primary) {
        case 0x11: return 932;                                   // Japanese
        case 0x12: return 949;                                   // Korean
        case 0x04: return sub == 2 || sub == 4 ? 936 : 950;      // Chinese: PRC and Singapore simplified
        case 0x19: case 0x22: case 0x02: case 0x23: case 0x2f: return 1251;  // Cyrillic
        case 0x1a: return sub == 3 || sub == 7 ? 1251 : 1250;    // Serbian Cyrillic, else Latin
        case 0x08: return 1253;                                  // Greek
        case 0x1f: return 1254;                                  // Turkish
        case 0x25: case 0x26: case 0x27: return 1257;            // Baltic
        case 0x15: case 0x05: case 0x1b: case 0x0e: case 0x24: case 0x18: case 0x1c: return 1250;
    }
    return 1252;
}

// The language gives a Windows code page, which is looked up among the font's tables. gText keeps
// the table index, while SetKeyboardCodePage gets the Windows number.
void ReadKeyboardLayoutText(int show) {
    const platform::LanguageId language = platform::GetUserLanguage();
    const int windowsCp = AnsiCodePageOfLanguage(language.primary, language.sub);
    // Tables from UsableCodePageLimit on are not searched even when the font has them. With no
    // tables loaded the loop does not run and found stays -1.
    const int usable = static_cast<int>(gFont.tables.size()) < UsableCodePageLimit
                           ? static_cast<int>(gFont.tables.size())
                           : UsableCodePageLimit;
    int found = -1;
    for (int t = 0; t < usable; ++t)
        if (gFont.tables[size_t(t)].number == windowsCp) found = t;
    // Without a matching table both values fall back together, to index 0 and 1252. For Greek,
    // 1253, with its table at index 3, they become 3 and 1253.
    const int codePage = found >= 0 ? found : 0;
    const bool changed = codePage != gText.keyboardCodepage;
    gText.keyboardCodepage = codePage;
    SetKeyboardCodePage(found >= 0 ? windowsCp : 1252);
    // The comparison was made before the store, so a repeated call with an unchanged index reports
    // nothing, though the code page is still set again.
    if (!changed) return;
    const char* name = found >= 0 ? GetText(TextId(TX_3h_cp_latin + codePage)) : (show ? "unknown" : "?");
    char line[MessageTextSize];
    std::snprintf(line, sizeof line, GetText(TX_3h_s_coln_s), show ? GetText(TX_3a_heyb_hdr) : "kb", name);
    if (show)
        ShowNoticeMessage(line);
    else
        LogStep(line);
}
