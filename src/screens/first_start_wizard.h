// The first-start wizard: five pages before the entry screen is first shown (the driver, the user agreement,
// the car's colours, the controls and five tips) with its own back and confirm buttons under each page. Leaving
// on the first two pages ends the program through the credits; finishing saves the configuration, the controls
// and the calibrations.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct FirstStartWizard {
    Screen head;
    int stage = 0;  // 0..4; 5 finish and -1 exit are only passed through
    int step = 0;   // -1 back, 0 none, +1 forwards
};

struct TipsScreen {
    Screen head;
    char title[32] = {};
};

// The pages that other screens provide in their wizard mode; a stage whose page is absent is passed over.
struct WizardServices {
    Screen* (*createDriverPage)(Screen* wizard) = nullptr;
    Screen* (*createGarage)(Screen* wizard) = nullptr;
    Screen* (*createControlsPage)(Screen* wizard) = nullptr;
};
extern WizardServices gWizardServices;

Screen* CreateFirstStartWizard(Screen* parent);
Screen* WizardUpdate(Screen* screen);
void WizardKey(Screen* screen, int key);
void WizardButton(Screen* screen, ControlWord a, ControlWord value);
Screen* CreateTipsScreen(Screen* parent);
Screen* TipsScreenUpdate(Screen* screen);
// The labels of a stage's two buttons.
const char* WizardBackLabel(int stage);
const char* WizardConfirmLabel(int stage);
