// The help screen.
#include "screens/help_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "screens/screens_state.h"

namespace {

// Shows one help topic in a box, with buttons and keys chosen by the mode. Opening a screen loads
// the help files in turn until one holds the topic, reads its text block from the position the
// search left, and frees the file. Each update then rebuilds the title, text and buttons. The
// answer goes to gScreens.helpConfirmed, which outlives the deleted screen.
constexpr int MaxHelpLines = 24;

HelpScreen* AsHelpScreen(Screen* s) { return reinterpret_cast<HelpScreen*>(s); }

bool LoadHelpFile(const char* language) {
    char path[96];
    if (language && language[0])
        std::snprintf(path, sizeof path, "data/language/help_%s.txt", language);
    else
        std::snprintf(path, sizeof path, "data/language/help.txt");
    return LoadTextFile(path);
}

// The topic from the own language's file, the fallback language's, then the default file.
bool FindInHelpFiles(const char* topic) {
    const char* language = gConfig.language;
    const char* fallback = gTranslations.sisterName;
    if (language[0] && LoadHelpFile(language)) {
        if (FindHelpTopic(topic)) return true;
        FreeTextFile();
        if (fallback[0] && LoadHelpFile(fallback)) {
            if (FindHelpTopic(topic)) return true;
            FreeTextFile();
        }
    } else if (language[0] && fallback[0] && LoadHelpFile(fallback)) {
        if (FindHelpTopic(topic)) return true;
        FreeTextFile();
    }
    if (LoadHelpFile(nullptr)) {
        if (FindHelpTopic(topic)) return true;
        FreeTextFile();
    }
    return false;
}

}  // namespace

// An empty or null topic matches at the first backslash.
int FindHelpTopic(const char* topic) {
    const size_t length = topic ? std::strlen(topic) : 0;
    for (;;) {
        char c = NextTextChar();
        while (c && c != '\\') c = NextTextChar();
        if (!c) return 0;
        size_t matched = 0;
        while (matched < length) {
            // Peeking leaves a mismatching character unread, so a backslash there can still start
            // the next topic: searching "ab" in "\a\ab" fails at the second backslash, then
            // matches from it.
            if (PeekTextChar() != topic[matched]) break;
            NextTextChar();
            ++matched;
        }
        if (matched == length) return 1;
    }
}

Screen* OpenHelpScreen(Screen* parent, const char* title, const char* topic, int mode) {
    auto* s = new HelpScreen();
    gScreens.help = s;
    InitScreen(&s->head, parent, HelpScreenUpdate, HelpScreenKey, DefaultScreenMouse, nullptr, 1, 0);
    s->mode = mode;
    FocusScreen(&s->head);
    std::snprintf(s->title, sizeof s->title, "%s", title ? title : "");
    ClearTextBlock(s->text);
    if (FindInHelpFiles(topic ? topic : "")) ReadTextBlock(s->text, nullptr, CurrentCodepage());
    FreeTextFile();
    // Cleared on opening so that an earlier confirmation can't pass for this screen's answer.
    gScreens.helpConfirmed = 0;
    return &s->head;
}

Screen* HelpScreenUpdate(Screen* screen) {
    HelpScreen* s = AsHelpScreen(screen);
    if (!screen->alive) {
        // A newer help screen may have taken the pointer, so it is cleared only while it still
        // names this one.
        if (gScreens.help == s) gScreens.help = nullptr;
        delete s;
        return nullptr;
    }
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(s->title, 0, false);
    DrawHelpText();
    if (s->mode == HelpInformation) {
        AddBackButton(screen, 0, ConfirmHelp, GetText(TX_3a_capitlok));
    } else if (s->mode == HelpQuestion) {
        AddBackButton(screen, 0, CloseScreenCallback, GetText(TX_3a_cancelbt));
        AddOkButton(screen, 0, ConfirmHelp, GetText(TX_3a_capitlok), 0);
    }
    return screen;
}

void HelpScreenKey(Screen* screen, int key) {
    HelpScreen* s = AsHelpScreen(screen);
    if (s->mode == HelpTextOnly) return;
    switch (key) {
        case 13: ConfirmHelp(screen, 0, 0); return;
        // Closing this way leaves helpConfirmed at 0, which a caller reads as no.
        case 27: case 'Q': case 'X': CloseScreen(screen); return;
        case 'H': gMessages.showHistory = gMessages.showHistory ? 0 : 1; return;
        default: return;
    }
}

void ConfirmHelp(Screen* screen, ControlWord, ControlWord) {
    gScreens.helpConfirmed = 1;
    CloseScreen(screen);
}

void DrawHelpText() {
    HelpScreen* s = gScreens.help;
    // Nothing is drawn while a child screen is open over the help.
    if (!s || s->head.child) return;
    const uint32_t colour = PackColour(gColours.bigText) & 0xFFFFFF;
    // The text's quads wait for the interface pass, so the box drawn now still lies behind them.
    const int lines = std::clamp(DrawTextBlock(s->text, -0.85f, 0.85f, -0.73f, 0.06f, colour, MaxHelpLines), 1,
                                 MaxHelpLines);
    // The height follows the line count: one line, also the minimum for an empty text, ends the
    // box at -0.65, and 24 lines end it at 0.73.
    DrawBlendedRect(gColours.bigCol, false, -0.87f, -0.75f, 0.87f, -0.75f + 0.04f + 0.06f * float(lines), 0, true);
}
