// The first-start wizard and its tips page.
#include "screens/first_start_wizard.h"

#include <cstdio>

#include "input/input_subsystem.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "interface/row_builders.h"
#include "interface/save_configuration.h"
#include "interface/screen_records.h"
#include "interface/translate.h"
#include "race/sound_services.h"
#include "screens/credits_screen.h"
#include "screens/entry_screen.h"
#include "screens/help_screen.h"
#include "screens/race_start_actions.h"

// Runs the first start as a chain of pages, each a child screen of one wizard that outlives them.
// A button under the page stores a direction in step and closes the page; the next WizardUpdate
// hands that direction to EnterStage, which attaches a new page or ends the wizard. Ending means
// deleting the wizard and returning another screen in its place, so a caller must go on with the
// screen WizardUpdate returns. A page creator that is not set in gWizardServices makes its stage
// be skipped or replaced, so the pages have to be registered before the wizard is created.
WizardServices gWizardServices;

namespace {

// How to drive comes first: a new driver has the built-in controls and automatic gears.
constexpr int TipCount = 8;
const char* const Tips[TipCount] = {
    "Hold the ^7left mouse button^8 to accelerate and the ^7right mouse button^8 to brake",
    "Move the ^7mouse^8 left and right to steer",
    "Press ^7S^8 for first gear, then the gears change by themselves (^7S^8 up, ^7X^8 down)",
    "Press ^7ESC^8 in the setup screen or in-game to bring up a list of options",
    "Press ^7T^8 to type a message on a multiplayer host",
    "Use of a force feedback steering wheel is recommended",
    "Release the throttle when changing gear to avoid overheating the clutch",
    "Use your brakes in good time when you are approaching a corner...",
};

// The cast relies on head being the first member of FirstStartWizard.
FirstStartWizard* AsFirstStartWizard(Screen* s) { return reinterpret_cast<FirstStartWizard*>(s); }

// Null means the stage has no page, which EnterStage takes as a sign to step on. The wizard's own
// screen is passed as the parent of each page.
Screen* CreatePage(FirstStartWizard* w, int stage) {
    Screen* h = &w->head;
    switch (stage) {
        case 0: return gWizardServices.createDriverPage ? gWizardServices.createDriverPage(h) : nullptr;
        case 1: return OpenHelpScreen(h, Translate("Agreement"), "agreement", HelpTextOnly);
        case 2: return gWizardServices.createGarage ? gWizardServices.createGarage(h) : nullptr;
        case 3:
            // Without a controls page the stage still tells how the built-in controls drive.
            if (gWizardServices.createControlsPage) return gWizardServices.createControlsPage(h);
            return OpenHelpScreen(h, Translate("Controls"), "driving", HelpTextOnly);
        case 4: return CreateTipsScreen(h);
        default: return nullptr;
    }
}

// Enters a stage in the direction of the step; stages without a page are passed over.
Screen* EnterStage(FirstStartWizard* w, int direction) {
    for (;;) {
        int stage = w->stage + direction;
        // Going back from the agreement (stage 1) would give 0, but it is turned into -1, so the
        // driver page is not shown again and the wizard exits, matching the "exit" label on stage
        // 1.
        if (stage == 0 && direction < 0) stage = -1;
        w->stage = stage;
        if (stage == -1) {
            UnloadWorld();
            // The parent is read from the wizard before the delete, and the new screen takes the
            // wizard's place under it.
            Screen* credits = CreateCreditsScreen(w->head.parent);
            delete w;
            return credits;
        }
        if (stage == 5) {
            Screen* entry = CreateEntryScreen(w->head.parent);
            SaveConfiguration();
            Input().SaveControls();
            Input().SaveCalibrations();
            delete w;
            return entry;
        }
        if (Screen* page = CreatePage(w, stage)) {
            SetChildScreen(&w->head, page);
            return &w->head;
        }
        // A direction of 0 would try the same pageless stage for ever, so it becomes a step
        // forwards.
        if (direction == 0) direction = 1;
    }
}

}  // namespace

const char* WizardBackLabel(int stage) { return Translate(stage <= 1 ? "exit" : "back"); }

const char* WizardConfirmLabel(int stage) {
    switch (stage) {
        case 1: return Translate("agree");
        case 4: return Translate("GO");
        default: return Translate("next");
    }
}

Screen* CreateFirstStartWizard(Screen* parent) {
    auto* w = new FirstStartWizard();
    InitScreen(&w->head, parent, WizardUpdate, WizardKey, DefaultScreenMouse, nullptr, 1, 0);
    FocusScreen(&w->head);
    w->stage = 0;
    if (Screen* page = CreatePage(w, 0)) {
        SetChildScreen(&w->head, page);
    } else {
        // The first WizardUpdate then calls EnterStage with 1, which goes from stage 0 to stage 1.
        w->step = 1;  // without a driver page the wizard starts on the next page that exists
    }
    return &w->head;
}

Screen* WizardUpdate(Screen* screen) {
    FirstStartWizard* w = AsFirstStartWizard(screen);
    if (w->step != 0) {
        const int step = w->step;
        // Cleared before the call, because EnterStage may delete the wizard. A result other than
        // this screen means it did, and nothing of w may be touched after that.
        w->step = 0;
        Screen* next = EnterStage(w, step);
        if (next != screen) return next;
    }
    if (!screen->alive) {
        delete w;
        return nullptr;
    }
    RunChildScreen(screen);
    Screen* page = screen->child;
    // The buttons are left out while the page has a child of its own, and WizardButton makes the
    // same test again.
    if (page && !InterfaceNoDraw() && InterfaceGraphicsOn() && !page->child) {
        AddBackButton(screen, 0, WizardButton, WizardBackLabel(w->stage));
        AddOkButton(screen, 1, WizardButton, WizardConfirmLabel(w->stage), 0);
    }
    if (!page && InterfaceExiting()) CloseScreen(screen);
    Sound().UpdateRadio(false);
    return screen;
}

void WizardKey(Screen* screen, int key) {
    if (key == 27 || key == 'Q' || key == 'X') CloseScreen(screen);
}

void WizardButton(Screen* screen, ControlWord, ControlWord value) {
    FirstStartWizard* w = AsFirstStartWizard(screen);
    Screen* page = screen->child;
    if (!page || page->child) return;
    // The step is only noted here; the page is closed and run out first, and WizardUpdate attaches
    // the next one on its following call.
    w->step = value.Int() == 0 ? -1 : 1;
    CloseScreen(page);
    RunChildScreen(screen);
    FocusScreen(screen);
}

Screen* CreateTipsScreen(Screen* parent) {
    auto* t = new TipsScreen();
    InitScreen(&t->head, parent, TipsScreenUpdate, nullptr, DefaultScreenMouse, nullptr, 1, 0);
    // A translation must keep exactly one %d; with eight tips the untranslated title reads "8
    // Tips".
    std::snprintf(t->title, sizeof t->title, Translate("%d Tips"), TipCount);
    return &t->head;
}

Screen* TipsScreenUpdate(Screen* screen) {
    TipsScreen* t = reinterpret_cast<TipsScreen*>(screen);
    if (!screen->alive) {
        delete t;
        return nullptr;
    }
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(t->title, 0, false);
    // The box grows with TipCount: for eight tips it ends at -0.65 + 0.7 = 0.05, just below the
    // last tip, which ends at 0.03.
    AddControl(nullptr, -0.87f, -0.75f, 0.87f, -0.65f + 0.1f * float(TipCount - 1), 0, "", 0, 0, KindButton,
               &gColours.bigText, nullptr);
    // Static, so that the pointer handed to the controls stays valid after this function returns.
    static InterfaceColour notice{200, 200, 200, 0};
    for (int k = 0; k < TipCount; ++k)
        AddControl(nullptr, -0.85f, -0.73f + 0.1f * float(k), 0.85f, -0.67f + 0.1f * float(k), 0, Translate(Tips[k]),
                   0, 0, KindLabelLeft, &notice, nullptr);
    return screen;
}
