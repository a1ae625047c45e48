// The update screen over the game list: the files of an offered update with their sizes, the choice of a
// download mirror, the progress of the fetch, and the messages of a refused or failed update. The work is
// net/self_update.h's; the program ends when the restarter has been started.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct SelfUpdateScreen {
    Screen head;
    // The texts the controls show: they are drawn after the update returns, so they live here.
    char rows[26][96] = {};
    char names[25][48] = {};
    char progress[64] = {};
    char overall[32] = {};
};

Screen* CreateSelfUpdateScreen(Screen* parent);
Screen* UpdateSelfUpdateScreen(Screen* screen);
void SelfUpdateScreenKey(Screen* screen, int key);
// value: the mirror's index, -1 the OK button, -2 cancel.
void SelfUpdateAction(Screen* screen, ControlWord, ControlWord value);
