// The options screen's host: the page tabs, the step buttons and the back button, and the switch from one page
// to the next (the page on screen closes and saves first; the next one opens on the following frame).
#include "screens/options_screen.h"

#include "core/config_keys.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "screens/screens_state.h"

// Pages run as the host's child, and a change of page goes through a pending number instead of a
// direct swap. Tabs, step buttons and the back button all end in SelectOptionsPage, which closes
// the child and records the number. When OptionsScreenUpdate finds no child, it opens the recorded
// page, or closes the host if the number is 0. gConfig.options remembers the chosen page, while
// gOptions and gHud carry it for other code until the host closes.
OptionsState gOptions;

namespace {

OptionsScreen* AsOptionsScreen(Screen* s) { return reinterpret_cast<OptionsScreen*>(s); }

// In the order of OptionsPage; pages count from 1, so a page's text is at page - 1.
const TextId OptionsTabTexts[OptionsPageCount] = {
    TX_3a_sel_audi, TX_3a_sel_scrn, TX_3a_sel_grfx, TX_3a_sel_view, TX_3a_sel_disp,
    TX_3a_sel_plyr, TX_3a_sel_cont, TX_3a_sel_game, TX_3a_sel_misc,
};

InterfaceColour* PageTabStyle(int page) {
    return page == gConfig.options ? &gColours.textSelected : &gColours.bigText;
}

void OpenOptionsPage(OptionsScreen* s) {
    const int page = s->pendingPage;
    // Cleared before the page opens, so that a page which later closes by itself leaves 0 pending
    // and the host closes with it.
    s->pendingPage = 0;
    if (page < 1 || page > OptionsPageCount) return;
    gConfig.options = page;
    gOptions.pageShown = page;
    gHud.optionsPage = page;  // over a race the display draws what some pages show (the controls page's dial)
    Screen* h = &s->head;
    Screen* child = nullptr;
    switch (page) {
        case PageAudio: child = CreateAudioPage(h); break;
        case PageScreen: child = CreateScreenPage(h); break;
        case PageGraphics: child = CreateGraphicsPage(h); break;
        case PageView: child = CreateViewPage(h); break;
        case PageDisplay: child = CreateDisplayPage(h); break;
        case PageDriver: child = CreateDriverPage(h, 0); break;
        case PageControls: child = CreateControlsPage(h, 0); break;
        case PageGame: child = CreateGamePage(h); break;
        case PageMisc: child = CreateMiscPage(h); break;
        default: break;
    }
    SetChildScreen(h, child);
}

}  // namespace

bool OptionsDriverPagesHidden() {
    return (gNet && gNet->replayPlayback != 0) || gGame.gameState == 3;
}

int NextOptionsPage(int page, int direction, bool hidden) {
    if (page < 1 || page > OptionsPageCount) return page;
    if (direction == 1) {
        page = page == OptionsPageCount ? 1 : page + 1;
        // Driver (6) and controls (7) are neighbours, so one jump passes both: forward from 5
        // gives 8, back from 8 gives 5.
        if (hidden && page == PageDriver) page = PageGame;
    } else {
        page = page == 1 ? OptionsPageCount : page - 1;
        if (hidden && page == PageControls) page = PageDisplay;
    }
    return page;
}

Screen* CreateOptionsScreen(Screen* parent, int pageArgument) {
    auto* s = new OptionsScreen();
    InitScreen(&s->head, parent, OptionsScreenUpdate, DefaultScreenKey, DefaultScreenMouse, "options", 1, 0);
    gMessages.layer = 1;  // a menu over the race: message lines lie under its controls
    s->pageArgument = pageArgument;
    // A remembered page that is hidden now gives way to the audio page; this must come before the
    // number is copied to pendingPage below.
    if (OptionsDriverPagesHidden() && (gConfig.options == PageDriver || gConfig.options == PageControls))
        gConfig.options = PageAudio;
    s->pendingPage = gConfig.options;
    gOptions.pageShown = gConfig.options;
    gHud.optionsPage = gConfig.options;
    FocusScreen(&s->head);
    return &s->head;
}

Screen* OptionsScreenUpdate(Screen* screen) {
    OptionsScreen* s = AsOptionsScreen(screen);
    if (!screen->alive) {
        gOptions.pageShown = 0;
        gHud.optionsPage = -1;
        gMessages.layer = 0;
        delete s;
        return nullptr;
    }
    // Runs before the child test, so that a page that has closed is noticed in this same update.
    RunChildScreen(screen);
    if (!screen->child) {
        if (!s->pendingPage) {
            CloseScreen(screen);
            return screen;
        }
        OpenOptionsPage(s);
        // Runs the new page at once, so it need not wait for the next update.
        RunChildScreen(screen);
        if (!screen->child) return screen;
    }
    // The tabs are left out while the page has a child of its own, such as a screen opened over
    // it.
    if (InterfaceNoDraw() || !InterfaceGraphicsOn() || screen->child->child) return screen;
    const bool hidden = OptionsDriverPagesHidden();
    float y = -0.75f;
    for (int page = 1; page <= OptionsPageCount; ++page) {
        // Skips before y advances, so hidden tabs leave no gap in the column.
        if (hidden && (page == PageDriver || page == PageControls)) continue;
        AddControl(screen, -0.95f, y, -0.7f, y + 0.1f, page, GetText(OptionsTabTexts[page - 1]), 0, 0,
                   KindPanelButton, PageTabStyle(page), SelectOptionsPage);
        y += 0.125f;
    }
    // The font's symbol table draws these two bytes as the triangles pointing down (next) and up (previous).
    static const char nextGlyph[] = "\xBA", previousGlyph[] = "\xB9";
    AddSymbolTextControl(screen, -0.95f, 0.65f, -0.85f, 0.75f, 1, nextGlyph, 0, 0, KindPanelButton,
                         &gColours.bigText, StepOptionsPage);
    AddSymbolTextControl(screen, -0.95f, 0.525f, -0.85f, 0.625f, 0, previousGlyph, 0, 0, KindPanelButton,
                         &gColours.bigText, StepOptionsPage);
    // Passes 0 as the page, which SelectOptionsPage records as nothing pending, so the host closes
    // after the page.
    AddBackButtonDefault(screen, 0, SelectOptionsPage);
    return screen;
}

void SelectOptionsPage(Screen* screen, ControlWord, ControlWord page) {
    const int p = page.Int();
    // A click on the current tab must not close and reopen its page; 0 always passes, as it means
    // back.
    if (p == gConfig.options && p != 0) return;
    if (screen->child) CloseScreen(screen->child);
    // gConfig.options keeps the old page until OpenOptionsPage takes this number.
    AsOptionsScreen(screen)->pendingPage = p;
}

void StepOptionsPage(Screen* screen, ControlWord, ControlWord direction) {
    const int p = gConfig.options;
    if (p < 1 || p > OptionsPageCount) return;
    // Takes the same route as a tab click, so the current page is closed first; from page 9,
    // direction 1 selects page 1.
    SelectOptionsPage(screen, 0, NextOptionsPage(p, direction.Int(), OptionsDriverPagesHidden()));
}
