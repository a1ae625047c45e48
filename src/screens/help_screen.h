// The help screen: one topic of the help text file in a box under a title bar, for "?" buttons, explanations
// and yes/no questions (whose answer the caller reads from gScreens.helpConfirmed after it closed). The topic
// is looked up in the interface language's file, then its fallback language's, then in help.txt.
#pragma once

#include "core/text_buffer.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"

enum HelpMode : int { HelpInformation = 0, HelpTextOnly = 1, HelpQuestion = 2 };

struct HelpScreen {
    Screen head;
    int mode = HelpInformation;
    char title[128] = {};
    TextBlock text;
};

Screen* OpenHelpScreen(Screen* parent, const char* title, const char* topic, int mode);
Screen* HelpScreenUpdate(Screen* screen);
void HelpScreenKey(Screen* screen, int key);
void ConfirmHelp(Screen* screen, ControlWord a, ControlWord b);
void DrawHelpText();
// In the loaded text: 1 when a backslash is followed by the topic (a longer name that begins with it matches
// too), the reading position then right after the topic; else 0.
int FindHelpTopic(const char* topic);
