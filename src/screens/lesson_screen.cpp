// The lesson screen: the lesson's panel, the run it hosts and the result with the next step.
#include "screens/lesson_screen.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/translation_ids.h"
#include "core/translations.h"
#include "graphics/textures.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/row_builders.h"
#include "interface/screen_records.h"
#include "interface/text_draw.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "screens/race_start_actions.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "world/layout.h"
#include "world/world.h"

// Hosts one lesson from its description to its result. CreateLessonScreen checks the lesson's
// header, saves the settings and picks the track. LessonScreenUpdate then finishes the load, runs
// the hosted session frame by frame and draws the panel or the result. Buttons and keys go through
// LessonCommand, which holds a command back while a session is running; AfterSession issues it
// once the session is gone. The lesson's header and result are shared through gLessonRun, and
// gSession decides on every call whether the run or the panel is in charge. The flag below is set
// by LessonNext and outlives the screen, which is deleted after closing.
bool gLessonNextRequested = false;

namespace {

// Set only once creation has succeeded and cleared just before the screen is deleted, so the hooks
// must test it for null.
LessonScreen* gCurrentLesson = nullptr;  // the open lesson screen, for the hooks

LessonScreen* AsLesson(Screen* s) { return reinterpret_cast<LessonScreen*>(s); }

void LoadError(const char* name) { ShowMessageLine(MessageKind::Error, "Could not open file : %s", name); }

// Frees the old picture first, so it can be called again for an open screen. The folder mode is
// global to texture loading and is put back straight after, or later textures would be looked up
// in the training folder.
void LoadPicture(LessonScreen* s) {
    FreeScreenPicture(s->picture);
    const int mode = gTextureLoad.folderMode;
    gTextureLoad.folderMode = 4;  // data/training
    s->picture = LoadScreenPicture(gLessonRun.header.picture);
    gTextureLoad.folderMode = mode;
}

// Must run before the lesson changes the configuration. The copies are sized by the saved arrays,
// so those must not be larger than their counterparts in gConfig.
void SaveSettings(LessonScreen* s) {
    s->savedSprAutoSave = gConfig.sprAutoSave;
    s->savedSetupIndex = gConfig.setupIndex;
    s->savedColoursIndex = gConfig.coloursIndex;
    s->savedShowNames = gConfig.showNames;
    std::memcpy(s->savedSetupName, gConfig.setupName, sizeof s->savedSetupName);
    std::memcpy(s->savedColoursName, gConfig.coloursName, sizeof s->savedColoursName);
    std::memcpy(s->savedCar, gConfig.selectedCar, sizeof s->savedCar);
    // The order start, pit, tyre limit, strategy is repeated by index in RestoreSettings; change
    // both together.
    const int fuel[4] = {gConfig.fuelStart, gConfig.fuelPit, gConfig.tyreLimit, gConfig.strategy};
    std::memcpy(s->savedFuel, fuel, sizeof fuel);
}

void RestoreSettings(const LessonScreen* s) {
    gConfig.sprAutoSave = s->savedSprAutoSave;
    gConfig.setupIndex = s->savedSetupIndex;
    gConfig.coloursIndex = s->savedColoursIndex;
    gConfig.showNames = s->savedShowNames;
    std::memcpy(gConfig.setupName, s->savedSetupName, sizeof s->savedSetupName);
    std::memcpy(gConfig.coloursName, s->savedColoursName, sizeof s->savedColoursName);
    std::memcpy(gConfig.selectedCar, s->savedCar, sizeof s->savedCar);
    gConfig.fuelStart = s->savedFuel[0];
    gConfig.fuelPit = s->savedFuel[1];
    gConfig.tyreLimit = s->savedFuel[2];
    gConfig.strategy = s->savedFuel[3];
}

// Fills the panel from the lesson's text file, or shows the bare lesson name in the first block
// when the file does not open. It is run again when the user returns from a result, so the old
// blocks are cleared first.
void PreparePanel(LessonScreen* s) {
    for (TextBlock& b : s->blocks) ClearTextBlock(b);
    if (OpenLessonText(s->name)) {
        ReadLessonTextBlocks(s->blocks, CurrentCodepage());
        FreeTextFile();
    } else {
        std::snprintf(s->blocks[0].text, sizeof s->blocks[0].text, "%s", s->name);
    }
    const LessonHeader& h = gLessonRun.header;
    const uint32_t times[3] = {h.targetTime1, h.targetTime2, h.timeLimit};
    for (int i = 0; i < 3; ++i) {
        // An empty string marks a target that is not shown: DrawPanel tests the first one and
        // leaves out the whole target list for lessons that are not timed courses.
        s->targetTexts[i][0] = 0;
        if (h.type == LessonTimedCourse) FormatLessonTarget(s->targetTexts[i], sizeof s->targetTexts[i], times[i]);
    }
    s->panelShown = true;
}

// The lesson's track and configuration: loaded unless the World already shows it. False without a World.
bool SelectLessonTrack() {
    const LessonHeader& h = gLessonRun.header;
    std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "%s", h.track);
    gConfig.config = h.configuration;
    gConfig.flip = 0;
    gConfig.lighting = 0;
    // The configuration is written above before LoadGameTrack, which takes no arguments. If the
    // right World is still loading, neither branch acts. The result is true as soon as a World
    // exists, even one not finished; the screen's loading flag covers the wait.
    if (!gWorldPtr || strcasecmp(gWorldPtr->worldName, h.track) != 0) {
        LoadGameTrack();
    } else if (!WorldLoading()) {
        gWorldPtr->SelectConfig(h.configuration, 0);
        gWorldPtr->SelectConditions(0);
    }
    return gWorldPtr != nullptr;
}

// The lesson's layout, laid anew for every run (a run moves the cones it hits).
void LayLessonLayout(LessonScreen* s) {
    if (!gWorldPtr) return;
    gWorldPtr->ClearLayout();
    const char* layout = gLessonRun.header.layout;
    // A lesson without a layout name leaves the track empty after the clear; a layout that fails
    // to load is reported but does not stop the lesson.
    if (layout[0] && !LoadTrainingLayout(*gWorldPtr, layout)) LoadError(layout);
    s->layoutLoaded = true;
}

void RunCommand(Screen* owner, ControlWord, ControlWord kind) { LessonCommand(AsLesson(owner), kind.Int()); }

// Cleans up once gSession is gone. The end state goes back to LessonNone so that the next run does
// not count as ended on its first frame.
void AfterSession(LessonScreen* s) {
    FreeRace();
    gGame.lessonEndState = LessonNone;
    gGame.gameState = GameStopped;
    const int pending = s->pending;
    // Cleared before the command is issued, so that a command is carried out once and is not
    // repeated after the next run.
    s->pending = -1;
    if (pending >= 0) LessonCommand(s, pending);
}

void DrawPanel(LessonScreen* s) {
    const uint32_t colour = PackColour(gColours.bigText) & 0xFFFFFF;
    if (s->evaluated) {
        DrawTextBlock(s->result, -0.85f, 0.2f, -0.75f, 0.06f, colour, 20);
    } else {
        float y = -0.75f;
        for (const TextBlock& b : s->blocks) {
            if (!b.text[0]) continue;
            const int lines = DrawTextBlock(b, -0.85f, 0.2f, y, 0.055f, colour, 8);
            // Each block moves the next one down by its drawn lines plus a gap, counting at least
            // one line. A one-line block at -0.75 puts the next at -0.75 + 0.055 + 0.05 = -0.645.
            y += 0.055f * float(lines > 0 ? lines : 1) + 0.05f;
        }
        if (s->targetTexts[0][0]) {
            AddControl(nullptr, 0.3f, 0.25f, 0.85f, 0.31f, 0, GetText(TX_3g_tit_targ), 0, 0, KindLabelLeft,
                       &gColours.textSelected, nullptr);
            // The large digits are the symbol table's.
            for (int i = 0; i < 3; ++i)
                AddSymbolTextControl(nullptr, 0.3f, 0.32f + 0.08f * float(i), 0.85f, 0.39f + 0.08f * float(i), 0,
                           s->targetTexts[i], 0, 0, KindLabelLeft, &gColours.textSelected, nullptr);
        }
    }
    if (s->picture) {
        PictureQuad q{s->picture, 0.3f, -0.75f, 0.85f, 0.2f, 0, 0, 1, 1, 0xFFFFFFFFu};
        DrawPictureQuad(q);
    }
}

// The buttons follow the state: description, passed or failed. buttonCommand is kept equal to the
// OK button's command because LessonScreenKey issues it for Enter; a new button set must update
// both.
void AddButtons(LessonScreen* s) {
    Screen* screen = &s->head;
    if (!s->evaluated) {
        AddBackButton(screen, LessonClose, RunCommand, nullptr);
        AddOkButton(screen, LessonDrive, RunCommand, GetText(TX_3a_capitlok), 0);
        s->buttonCommand = LessonDrive;
    } else if (gLessonRun.result.passed) {
        AddBackButton(screen, LessonPanel, RunCommand, GetText(TX_3g_lsn_trya));
        AddOkButton(screen, LessonNext, RunCommand, GetText(s->lastLesson ? TX_3g_lsn_fini : TX_3g_lsn_next), 0.1f);
        s->buttonCommand = LessonNext;
    } else {
        AddBackButton(screen, LessonClose, RunCommand, nullptr);
        AddOkButton(screen, LessonPanel, RunCommand, GetText(TX_3g_lsn_trya), 0.1f);
        s->buttonCommand = LessonPanel;
    }
}

}  // namespace

// Writes seconds with two decimals, then shifts every character by 112 into the symbol table's
// digits. 6150 gives "61.50"; its '6' (54) becomes 166 and the point (46) becomes 158. The text is
// therefore only readable when drawn as symbol text.
void FormatLessonTarget(char* out, int size, uint32_t hundredths) {
    std::snprintf(out, size_t(size), "%u.%02u", hundredths / 100, hundredths % 100);
    for (char* p = out; *p; ++p) *p = char(uint8_t(*p) + 112);
}

// The header, layout file, car and track are checked before the screen is allocated, so these
// failures return null with no setting changed and nothing to free.
Screen* CreateLessonScreen(Screen* parent, const char* name, const char* title, int index, bool lastLesson) {
    ResetLessonRun();
    if (!ReadLessonHeader(gLessonRun.header, name)) return nullptr;
    const LessonHeader& h = gLessonRun.header;
    char path[96];
    // A lesson may have no layout; only a named one must have a valid path and an existing file.
    if (h.layout[0] && (!LessonPath(path, sizeof path, h.layout, ".lyt") || !FileExists(path))) {
        LoadError(h.layout);
        return nullptr;
    }
    if (CarIndexFromName(h.car) < 0) {
        LoadError(h.car);
        return nullptr;
    }
    if (FindTrackIndex(h.track) < 0) {
        LoadError(h.track);
        return nullptr;
    }
    auto* s = new LessonScreen();
    InitScreen(&s->head, parent, LessonScreenUpdate, LessonScreenKey, LessonScreenMouse, "lesson", 1, 0);
    SaveSettings(s);
    std::snprintf(s->name, sizeof s->name, "%s", name);
    std::snprintf(s->title, sizeof s->title, "%s", title && title[0] ? title : name);
    s->lastLesson = lastLesson;
    gLessonRun.active = true;
    gLessonRun.lessonIndex = index;
    std::snprintf(gLessonRun.name, sizeof gLessonRun.name, "%s", name);
    if (!SelectLessonTrack()) {
        LoadError(h.track);
        gLessonRun.active = false;
        // From here on the screen exists, so a failure closes it and still returns it: its update
        // then restores the settings and deletes it.
        CloseScreen(&s->head);
        return &s->head;
    }
    PreparePanel(s);
    s->loading = true;
    s->pending = -1;
    LoadPicture(s);
    gCurrentLesson = s;
    FocusScreen(&s->head);
    return &s->head;
}

// While a session runs only one command is held, and a later one replaces it. Without a session
// the command acts at once.
void LessonCommand(LessonScreen* s, int kind) {
    if (gSession) {
        // The session ends first; the command follows once it has.
        s->pending = kind;
        EndSessionRequest();
        return;
    }
    switch (kind) {
        case LessonClose: CloseScreen(&s->head); return;
        case LessonDrive: {
            if (s->loading || WorldLoading() || !gWorldPtr) return;
            LayLessonLayout(s);
            const int raceLength = gLessonRun.header.type == LessonFreeDrive ? 0 : 1;
            // The network clock stands still between sessions: the run's clock starts from the game clock of now.
            SyncNetClocks();
            // The panel flags change only when the race has started, so a failed start leaves the
            // panel as it was.
            if (!StartLessonRace(&s->head, raceLength)) return;
            s->panelShown = false;
            s->evaluated = false;
            return;
        }
        case LessonPanel:
            s->evaluated = false;
            // The old result is dropped along with the evaluated flag, which brings back the
            // description and the drive button.
            gLessonRun.result = LessonRunResult();
            PreparePanel(s);
            return;
        case LessonNext:
            gLessonNextRequested = true;
            CloseScreen(&s->head);
            return;
        default: return;
    }
}

Screen* LessonScreenUpdate(Screen* screen) {
    LessonScreen* s = AsLesson(screen);
    // A closed screen is kept until its session has ended, since the session is hosted by it.
    // After the delete nothing may touch the screen, and null tells the caller that it is gone.
    if (!screen->alive && !gSession) {
        FreeScreenPicture(s->picture);
        if (gWorldPtr) gWorldPtr->ClearLayout();
        RestoreSettings(s);
        if (gCurrentLesson == s) gCurrentLesson = nullptr;
        ResetLessonRun();
        delete s;
        return nullptr;
    }
    if (gSession) {
        // The program is leaving: the run ends and the screen closes after it.
        if (InterfaceExiting() && s->pending != LessonClose) OnLessonAbort();
        RunHostedSessionFrame(screen);
        // The hosted frame can end the session, so gSession is tested again before the run is
        // tracked, and once more before the panel is handled.
        if (gSession) TrackLessonFrame(int(ScreenFrameMs()));
        if (gGame.lessonEndState == LessonEnded) {
            EvaluateLessonRun();
            std::snprintf(s->result.text, sizeof s->result.text, "%s", gLessonRun.resultText);
            s->evaluated = true;
            // The result is shown on the lesson's own panel: a replay of the attempt is not kept playing.
            if (gSession) EndSessionRequest();
        }
        if (gSession) return screen;
        AfterSession(s);
        // The held command may have closed the screen; the next update then deletes it.
        if (!screen->alive) return screen;
    }
    RunChildScreen(screen);
    // Loading advances one step per frame. With the track already in the World the first update
    // goes straight to the other branch, so the layout is laid in both cases.
    if (s->loading) {
        if (WorldLoading()) {
            RunWorldLoadStep();
        } else {
            s->loading = false;
            if (!gWorldPtr || gWorldPtr->loadFailed) {
                LoadError(gLessonRun.header.track);
                CloseScreen(screen);
                return screen;
            }
            LayLessonLayout(s);
        }
    }
    if (BeginScreenFrame(screen)) return screen;
    AddTitleBar(s->title, 0, false);
    if (s->loading) {
        AddControl(nullptr, -0.95f, 0.85f, 0.0f, 0.95f, 0, GetText(TX_3a_load_brk), 0, 0, KindLabelLeft,
                   &gColours.textSelected, nullptr);
        return screen;
    }
    DrawPanel(s);
    AddButtons(s);
    return screen;
}

// Keys are ignored during loading and belong to the session during a run. On a passed result
// Escape closes the lesson, although the back button there offers another try.
void LessonScreenKey(Screen* screen, int key) {
    LessonScreen* s = AsLesson(screen);
    if (s->loading) return;
    if (gSession) {
        GameSessionKey(*gSession, key);
        return;
    }
    switch (key) {
        case 13: LessonCommand(s, s->buttonCommand); return;
        case 27: case 'Q': case 'X': LessonCommand(s, LessonClose); return;
        default: return;
    }
}

void LessonScreenMouse(Screen* screen, const ScreenMouseEvent& event) {
    if (gSession) {
        PassMouseToSession(event);
        return;
    }
    HandleInterfaceMouse(screen, event);
}

void OnLessonPictureReset() {
    if (gCurrentLesson) LoadPicture(gCurrentLesson);
}

// With a run in progress this only requests its end and holds the close until AfterSession;
// otherwise the screen closes at once.
void OnLessonAbort() {
    if (gCurrentLesson) LessonCommand(gCurrentLesson, LessonClose);
}
