// The training screen: the lesson list, the confirm button and the lesson screen over it.
#include "screens/training_screen.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/player_profile.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "interface/interface_colours.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "race/game_session.h"
#include "screens/lesson_screen.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "world/world.h"

// Builds the lesson list anew on each drawn frame and starts lessons from it. A list row, the
// confirm button, Enter and the lesson screen's request for the next lesson end in the same start
// function, which records the selection in gTraining and attaches the lesson screen as a child.
// The results in the profile decide which rows can be clicked and which lesson the confirm button
// offers. Leaving may first have to reload the saved track; the screen then stays open in a
// restoring state that ignores input, and closes itself from its update once the load is done.
TrainingState gTraining;

namespace {

TrainingScreen* AsTraining(Screen* s) { return reinterpret_cast<TrainingScreen*>(s); }

// The row numbers the list shows; controls keep a pointer to their text.
struct RowNumbers {
    char text[MaxLessons][12];  // room for any int
    RowNumbers() {
        for (int i = 0; i < MaxLessons; ++i) std::snprintf(text[i], sizeof text[i], "%d", i + 1);
    }
};
const RowNumbers gRowNumbers;

// A difficulty outside 0..2 takes the nearest text, so -1 reads as easy and 7 as hard.
const char* DifficultyText(int difficulty) {
    static const TextId Texts[3] = {TX_3g_dif_easy, TX_3g_dif_medi, TX_3g_dif_hard};
    return GetText(Texts[std::clamp(difficulty, 0, 2)]);
}

}  // namespace

// The lesson itself is part of the count. With no lesson passed, indices 0 to 2 are open and index
// 3 is the fourth unpassed one, so it is closed until one of the four is passed.
bool IsLessonSelectable(const uint8_t* results, int index) {
    int unpassed = 0;
    for (int i = 0; i <= index && i < MaxLessons; ++i)
        if (results[i] == 0) ++unpassed;
    return unpassed < 4;
}

// The limit is 3 here and 4 for the list because the next lesson can add one more unpassed entry:
// with fewer than 3 up to the selection, selected + 1 is sure to be selectable. Results 0, 0, 1
// with lesson 2 selected give 2 unpassed and offer lesson 3; results 0, 0, 0 give 3, so lesson 2
// is offered again with the Go label.
TrainingConfirm ChooseTrainingConfirm(int selected, int count, const uint8_t* results) {
    TrainingConfirm c;
    if (selected < 0) {
        c.target = 0;
        c.label = TrainingConfirm::FirstLesson;
    } else if (selected >= count - 1) {
        // There is no lesson after the last one, so it is offered again.
        c.target = selected;
        c.label = TrainingConfirm::Go;
    } else {
        int unpassed = 0;
        for (int i = 0; i <= selected && i < MaxLessons; ++i)
            if (results[i] == 0) ++unpassed;
        c.target = unpassed < 3 ? selected + 1 : selected;
        c.label = unpassed < 3 ? TrainingConfirm::NextLesson : TrainingConfirm::Go;
    }
    return c;
}

// Scrolls no further than needed to show the lesson. With 20 rows, firstRow 0 and index 25 give 6,
// which puts the lesson on the bottom row; firstRow 10 and index 4 give 4, which puts it on the
// top row. A list that fits is left alone.
int TrainingFirstRowFor(int firstRow, int index, int count) {
    if (count <= TrainingListRows) return firstRow;
    return std::min(std::max(firstRow, index - (TrainingListRows - 1)), index);
}

void DrawLessonList(LessonCatalogue& catalogue, Screen* screen, int current, int rows, ControlCallback callback) {
    // Centres the list vertically at 0.06 per row: 20 rows run from -0.6 to 0.6.
    float top = -0.03f * float(rows);
    if (rows == 0) {
        AddControl(nullptr, -0.1f, -0.95f, -0.05f, -0.89f, 0, "#", 0, 0, KindLabel, &gColours.textSelected, nullptr);
        AddControl(nullptr, -0.05f, -0.95f, 0.5f, -0.89f, 0, GetText(TX_3g_hdr_name), 0, 0, KindLabelLeft,
                   &gColours.textSelected, nullptr);
        AddControl(nullptr, 0.5f, -0.95f, 0.8f, -0.89f, 0, GetText(TX_3g_hdr_diff), 0, 0, KindLabel,
                   &gColours.textSelected, nullptr);
        rows = 30;
        top = -0.85f;
    }
    const int count = catalogue.Count();
    if (count > rows) {
        // The stored row is clamped before the scroll bar receives a pointer to it and before it
        // is used as an index below.
        catalogue.firstRow = std::clamp(catalogue.firstRow, 0, count - rows);
        AddScrollBar(screen, -0.1f, 0.8f, top, 0.85f, top + 0.06f * float(rows), &catalogue.firstRow, rows, count);
    } else {
        catalogue.firstRow = 0;
    }
    const uint8_t* results = gProfile.lessonResults;
    // Unpassed lessons scrolled off the top still count, otherwise scrolling down would unlock
    // rows.
    int unpassed = 0;
    for (int i = 0; i < catalogue.firstRow && i < MaxLessons; ++i)
        if (results[i] == 0) ++unpassed;
    for (int row = 0; row < rows; ++row) {
        const int i = catalogue.firstRow + row;
        if (i >= count || i >= MaxLessons) break;
        const float y0 = top + 0.06f * float(row), y1 = y0 + 0.06f;
        AddControl(nullptr, -0.1f, y0, -0.05f, y1, 0, gRowNumbers.text[i], 0, 0, KindLabel, &gColours.textUnselected,
                   nullptr);
        if (results[i] == 0) ++unpassed;
        LessonEntry& e = catalogue.entries[size_t(i)];
        // Same rule as IsLessonSelectable, kept as a running count so the list is walked once. A
        // locked row is drawn without a screen or callback.
        if (unpassed < 4) {
            InterfaceColour* style = i == current ? &gColours.textSelected
                                     : results[i] ? &gColours.buttonGreen
                                                  : &gColours.textUnselected;
            AddControl(screen, -0.05f, y0, 0.5f, y1, i, e.title, 0, 0, KindButton, style, callback);
        } else {
            AddControl(nullptr, -0.05f, y0, 0.5f, y1, i, e.title, 0, 0, KindButton, &gColours.textUnavailable, nullptr);
        }
        AddControl(nullptr, 0.5f, y0, 0.65f, y1, 0, StandardName(results[i]), 0, 0, KindLabel,
                   &gColours.textUnselected, nullptr);
        AddControl(nullptr, 0.65f, y0, 0.8f, y1, 0, DifficultyText(e.difficulty), 0, 0, KindLabel,
                   &gColours.textUnselected, nullptr);
    }
}

Screen* CreateTrainingScreen(Screen* parent) {
    auto* s = new TrainingScreen();
    InitScreen(&s->head, parent, TrainingScreenUpdate, TrainingScreenKey, TrainingScreenMouse, "training", 1, 0);
    // The track must be saved before a lesson can change gConfig, since LeaveTraining compares
    // against this copy.
    std::snprintf(s->savedTrack, sizeof s->savedTrack, "%s", gConfig.mapName);
    s->savedConfig = gConfig.config;
    s->savedFlip = gConfig.flip;
    s->savedLighting = gConfig.lighting;
    // Clears the selection and a next-lesson request left from before, which would otherwise start
    // a lesson on the first update.
    gTraining = TrainingState();
    gLessonNextRequested = false;
    LoadLessonCatalogue(s->lessons);
    FocusScreen(&s->head);
    gScreens.cameraScreen = 1;
    // Caps the stored results at 3 in the profile itself. Zero stays zero, so the unpassed counts
    // do not change.
    for (uint8_t& r : gProfile.lessonResults) r = std::min<uint8_t>(r, 3);
    return &s->head;
}

Screen* TrainingScreenUpdate(Screen* screen) {
    TrainingScreen* s = AsTraining(screen);
    // Runs one load step per update, so the screen keeps drawing during the load, and closes when
    // nothing is left to load.
    if (s->restoring) {
        if (WorldLoading())
            RunWorldLoadStep();
        else
            CloseScreen(screen);
    }
    // The screen frees itself here, the catalogue first because it is a member of s. After a null
    // return the pointer must not be used again.
    if (!screen->alive) {
        FreeLessonCatalogue(s->lessons);
        gScreens.cameraScreen = 0;
        delete s;
        return nullptr;
    }
    // Cleared before the early returns below, so Enter does nothing after an update that did not
    // draw the confirm button.
    s->confirmTarget = -1;
    RunChildScreen(screen);
    // Waits until the lesson screen is gone, because StartTrainingLesson refuses to run while a
    // child exists.
    if (!screen->child && gLessonNextRequested) {
        gLessonNextRequested = false;
        // After the last lesson the start function would clamp selected + 1 back to the same
        // lesson and run it again.
        if (!gTraining.lastLesson) StartTrainingLesson(screen, 0, gTraining.selected + 1);
    }
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(GetText(TX_3g_tr_title), 0, false);
    if (s->restoring) {
        AddControl(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, GetText(TX_3a_load_brk), 0, 0, 12,
                   &gColours.textUnselected, nullptr);
        return screen;
    }
    DrawLessonList(s->lessons, screen, gTraining.selected, TrainingListRows, StartTrainingLesson);
    if (s->lessons.Count() > 0) {
        const TrainingConfirm c = ChooseTrainingConfirm(gTraining.selected, s->lessons.Count(), gProfile.lessonResults);
        s->confirmTarget = c.target;
        const char* label = c.label == TrainingConfirm::FirstLesson ? GetText(TX_3g_lsn_firs)
                            : c.label == TrainingConfirm::NextLesson ? GetText(TX_3g_lsn_next)
                                                                     : nullptr;
        AddOkButton(screen, c.target, StartTrainingLesson, label, c.label == TrainingConfirm::Go ? 0.0f : 0.1f);
    }
    AddBackButton(screen, 0, LeaveTraining, nullptr);
    return screen;
}

void TrainingScreenKey(Screen* screen, int key) {
    TrainingScreen* s = AsTraining(screen);
    // A second LeaveTraining during the reload would start the load over or close the screen too
    // early.
    if (s->restoring) return;
    switch (key) {
        case 13:
            if (s->confirmTarget >= 0) StartTrainingLesson(screen, 0, s->confirmTarget);
            return;
        case 27: case 'Q': case 'X': LeaveTraining(screen, 0, 0); return;
        default: return;
    }
}

void TrainingScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (AsTraining(screen)->restoring) return;
    HandleInterfaceMouse(screen, event);
}

// Does nothing while a lesson screen is open or the catalogue is empty; the empty check also keeps
// the clamp's upper bound from becoming -1. The index is stored before the lesson screen is
// created, and the list is scrolled so the lesson is in view on return.
void StartTrainingLesson(Screen* screen, ControlWord, ControlWord value) {
    TrainingScreen* s = AsTraining(screen);
    const int count = s->lessons.Count();
    if (screen->child || count == 0) return;
    const int index = std::clamp(value.Int(), 0, count - 1);
    gTraining.selected = index;
    s->lessons.firstRow = TrainingFirstRowFor(s->lessons.firstRow, index, count);
    gTraining.lastLesson = index == count - 1;
    const LessonEntry& e = s->lessons.entries[size_t(index)];
    SetChildScreen(screen, CreateLessonScreen(screen, e.fileName, e.title, index, gTraining.lastLesson));
}

void LeaveTraining(Screen* screen, ControlWord, ControlWord) {
    TrainingScreen* s = AsTraining(screen);
    if (screen->child) return;
    const bool onAutocross = strncasecmp(gConfig.mapName, "Autocross", 9) == 0;
    const bool savedAutocross = strncasecmp(s->savedTrack, "Autocross", 9) == 0;
    // The name comparison ignores case. Flip and lighting are not compared, but they are restored
    // together with the name and configuration.
    const bool changed = strcasecmp(gConfig.mapName, s->savedTrack) != 0 || gConfig.config != s->savedConfig;
    // Our lessons drive on the circuits as well as on the autocross area: any track a lesson changed is put back.
    if ((onAutocross && !savedAutocross) || (changed && s->savedTrack[0])) {
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", s->savedTrack);
        gConfig.config = s->savedConfig;
        gConfig.flip = s->savedFlip;
        gConfig.lighting = s->savedLighting;
        LoadGameTrack();
        // Closing is handed to TrainingScreenUpdate, which waits for the load to finish.
        s->restoring = 1;
        return;
    }
    CloseScreen(screen);
}
