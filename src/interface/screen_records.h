// Building, chaining and closing screens, the per-frame protocol of an update, and the default key and mouse
// handlers. Every update callback follows the same steps:
//   1. not alive: save what the screen edited, free it, return none;
//   2. RunChildScreen(screen);
//   3. BeginScreenFrame(screen) nonzero: return the screen (a child covers it, or nothing is drawn);
//   4. add this frame's controls, draw, return the screen or the one that takes its place.
#pragma once

#include "interface/interface_controls.h"
#include "interface/screen.h"

using ScreenUpdateFn = Screen* (*)(Screen*);
using ScreenKeyFn = void (*)(Screen*, int);
using ScreenMouseFn = void (*)(Screen*, const ScreenMouseEvent&);

Screen* InitScreen(Screen* screen, Screen* parent, ScreenUpdateFn update, ScreenKeyFn key, ScreenMouseFn mouse,
                   const char* name, int keyCodeMode, int overlay);
Screen* SetChildScreen(Screen* parent, Screen* child);  // a none child leaves the parent as it is
void RunChildScreen(Screen* screen);
void CloseScreen(Screen* screen);
void CloseScreenCallback(Screen* owner, ControlWord a, ControlWord b);
void ResetScreenFocus(Screen* screen);
int BeginScreenFrame(Screen* screen);
void DefaultScreenKey(Screen* screen, int key);
void DefaultScreenMouse(Screen* screen, const ScreenMouseEvent& event);
// Gives the focus to a screen and loads its background picture when it has a name.
void FocusScreen(Screen* screen);
// A game session's hosting screen: renamed while the session runs (the old name is answered), and given its name
// back when it ends, only while the screen is still on the chain from the focus screen up (a screen that has
// gone is not touched). With background the nearest named screen from the focus up sets its picture again.
const char* RenameHostScreen(Screen* screen, const char* name);
void RestoreHostScreen(Screen* screen, const char* name, bool background);
