// The replay skins download screen: when a multiplayer replay starts with skins missing, it asks whether to fetch
// them from the skin server (remembering "always" and "never"), may switch to a window meanwhile, and shows the
// progress until the queue is empty.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

struct SkinDownloadScreen {
    Screen head;
    int state = 0;           // 0 question, 1 starting, 2 downloading
    bool endFlag = false;
    bool switchedToWindow = false;
    int missingCount = 0;    // the missing skins when the screen opened
    char progress[96] = {};
};

Screen* CreateSkinDownloadScreen(Screen* parent);
Screen* UpdateSkinDownloadScreen(Screen* screen);
void SkinDownloadScreenKey(Screen* screen, int key);
// 0 "no", 1 "yes", 2 "never", 3 "always".
void SkinDownloadAction(Screen* screen, ControlWord, ControlWord action);
