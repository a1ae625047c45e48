// The lesson screen: one training lesson from its panel (texts, target times, picture) through the run (the race
// it hosts) to the result, with the choice to try again, go on to the next lesson or leave. The race side of the
// run (its race, the result, the evaluation) is race/lesson_run.h.
#pragma once

#include "core/text_buffer.h"
#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "race/lessons.h"

struct Material;

enum LessonCommandKind : int { LessonClose = 0, LessonDrive = 1, LessonPanel = 2, LessonNext = 3 };

struct LessonScreen {
    Screen head;
    char name[LessonNameSize] = {};
    char title[LessonTitleSize] = {};
    TextBlock blocks[3];              // tips, purpose, objective; or the result
    TextBlock result;
    char targetTexts[3][24] = {};     // target 1, target 2 and the limit, in the font's large digits
    Material* picture = nullptr;
    bool panelShown = false, loading = false, layoutLoaded = false, evaluated = false, lastLesson = false;
    int pending = -1;                 // a command waiting for the session's end; -1 none
    int buttonCommand = LessonDrive;  // what Enter does
    // Settings the lesson changes, put back when the screen closes.
    int savedSprAutoSave = 0, savedSetupIndex = 0, savedColoursIndex = 0, savedShowNames = 0;
    int savedFuel[4] = {};
    char savedSetupName[16] = {}, savedColoursName[16] = {}, savedCar[32] = {};
};

// Opens the lesson `name` (its catalogue index and title given by the training screen; lastLesson when no lesson
// follows it) over the parent. None, with the load error shown, when the lesson, its layout, car or track is missing.
Screen* CreateLessonScreen(Screen* parent, const char* name, const char* title, int index, bool lastLesson);
void LessonCommand(LessonScreen* screen, int kind);
Screen* LessonScreenUpdate(Screen* screen);
void LessonScreenKey(Screen* screen, int key);
void LessonScreenMouse(Screen* screen, const ScreenMouseEvent& event);
// The timed course's target time "%d.%02d" moved into the font's large digits (every character + 112).
void FormatLessonTarget(char* out, int size, uint32_t hundredths);
// Set by "next lesson": the training screen reads and clears it when the lesson screen has closed.
extern bool gLessonNextRequested;
// After a graphics device reset: the lesson's picture is loaded again.
void OnLessonPictureReset();
// The program leaves during a run: the session ends first, then the lesson screen closes.
void OnLessonAbort();
