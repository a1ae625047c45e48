// The training screen: the list of lessons with the driver's standard in each, the confirm button that offers the
// first or the next lesson, and the lesson screen opened over it. Leaving puts back the track that was current
// when the screen opened, when a lesson changed it.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "race/lessons.h"

constexpr int TrainingListRows = 20;

struct TrainingScreen {
    Screen head;
    LessonCatalogue lessons;
    int restoring = 0;       // 1 while the track that was current before loads back
    int confirmTarget = -1;  // the lesson the confirm button and Enter start this frame
    char savedTrack[32] = {};
    int savedConfig = 0, savedFlip = 0, savedLighting = 0;
};

// One training screen at a time.
struct TrainingState {
    int selected = -1;       // the lesson last started
    bool lastLesson = false; // the selected lesson is the catalogue's last
};
extern TrainingState gTraining;

Screen* CreateTrainingScreen(Screen* parent);
Screen* TrainingScreenUpdate(Screen* screen);
void TrainingScreenKey(Screen* screen, int key);
void TrainingScreenMouse(Screen* screen, const ScreenMouseEvent& event);
void StartTrainingLesson(Screen* screen, ControlWord click, ControlWord index);
void LeaveTraining(Screen* screen, ControlWord click, ControlWord value);

// The rules of the list and the confirm button on the profile's results (one byte per lesson, 0 not passed).
// A lesson can be chosen while at most three lessons up to and including it are not passed.
bool IsLessonSelectable(const uint8_t* results, int index);
// The lesson the confirm button starts, and whether its label is "first lesson" / "next lesson" (widened) or GO.
struct TrainingConfirm {
    int target = 0;
    enum Label : int { FirstLesson, NextLesson, Go } label = FirstLesson;
};
TrainingConfirm ChooseTrainingConfirm(int selected, int count, const uint8_t* results);
// The first list row shown after starting lesson `index` from a list of `count` lessons.
int TrainingFirstRowFor(int firstRow, int index, int count);
// The list of the training screen (and its column heads when rows is 0) with its callback.
void DrawLessonList(LessonCatalogue& catalogue, Screen* screen, int current, int rows, ControlCallback callback);
