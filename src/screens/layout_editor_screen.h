// The layout editor: a free camera over the running session from which the user places, moves and deletes layout
// objects (cones, tyres, chalk, markers, other objects), sets the start position, the finish line and three
// checkpoints, marks restricted areas and route checkers, stores camera views, and loads, saves and clears layout
// files. Every change goes out as a layout packet in frame order; the world applies it on every machine.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "world/layout_records.h"

enum EditorCategory : int { CatChalk = 0, CatCones = 1, CatTyres = 2, CatMarkers = 3, CatObjects = 4, CatMarshall = 5 };
enum EditorRecordKind : int { RecObject = 0, RecStart = 1, RecFinish = 2, RecCheckpoint1 = 3, RecCircle = 6 };
enum EditorButtonKind : int { ButtonExit = 0, ButtonEdit = 1, ButtonMore = 2, ButtonKeys = 3, ButtonOptions = 4 };

// "Screen Flags " bits the editor keeps in cfg.txt.
constexpr int EditorHidden = 0x8, EditorInvertLook = 0x10, EditorPanelOpen = 0x20, EditorKeysHidden = 0x40,
              EditorMoreShown = 0x400, EditorInvertRotate = 0x10000;
constexpr int MaxEditorSelection = 30;

struct LayoutEditorScreen {
    Screen head;
    int objectType = 0;      // built-in kind; in the marshall category 0 restricted area tool, 1 route checker tool
    int marshalKind = 0;     // 0 invisible, 1 marshall, 2 point left, 3 point right
    int selectedCircle = -1;
    int selectionCount = 0;
    LayoutObjectRecord selection[MaxEditorSelection];
    float heading = 0;       // radians, -pi..pi
    float width = 6.0f;      // m, 2..62 in steps of 2
    int category = CatCones;
    int viewSlot = 0;        // last stored or recalled view slot
    bool editingEnabled = false;
    bool savedShowMouse = false;
    int tyreColour = 0, chalkColour = 0;
    int measureState = 0;    // 0 none, 1 first point taken, 2 measuring
    FixedVec3 measure[2] = {};
    float rollDegrees = 0;   // the camera's roll as the slider shows it
    float fov = 60.0f;       // "Editor FOV "
    char optimisedText[64] = {};
    char lapsText[16] = {};
    char routeIndexText[32] = {};
};

// What the editor reaches that other screens provide.
struct LayoutEditorServices {
    Screen* (*createOptionsScreen)(Screen* parent, int page) = nullptr;
};
extern LayoutEditorServices gLayoutEditorServices;

// Whether the layout has unsaved changes: 2 changed since the last save, 0 saved, loaded or cleared.
struct LayoutEditState {
    int changed = 0;
    float moveSpeed = 80.0f;      // free camera, m/s
    float minimumHeight = 1.0f;   // m above the ground
};
extern LayoutEditState gLayoutEdit;

Screen* CreateLayoutEditorScreen(Screen* parent);
Screen* LayoutEditorUpdate(Screen* screen);
void LayoutEditorKey(Screen* screen, int key);
void LayoutEditorMouse(Screen* screen, const ScreenMouseEvent& event);
void EditorButton(Screen* screen, ControlWord a, ControlWord kind);
void RequestEditorExit(LayoutEditorScreen& editor);
LayoutEditorScreen* CurrentLayoutEditor();  // the open editor, or none

// The session's Shift+U: the editor as the child of the screen that hosts the session.
void OpenLayoutEditorOverSession();

// Editing operations. The pointer's point on the ground or an object is the world's pick result.
bool BuildEditorRecord(const LayoutEditorScreen& editor, LayoutObjectRecord& out, int kind);
void PlaceObject(LayoutEditorScreen& editor);
void PlaceControl(LayoutEditorScreen& editor, int kind);
void MoveObjects(LayoutEditorScreen& editor);
void DeleteObjects(LayoutEditorScreen& editor);
void SelectLayoutObject(LayoutEditorScreen& editor, const LayoutObjectRecord& clicked, bool ctrl);
void SelectCircle(LayoutEditorScreen& editor, int index);
// The selected route checker takes another place in the order (0 .. route checkers - 1).
void SetRouteCheckerIndex(LayoutEditorScreen& editor, int index);
// The category of a built-in kind from its name; -1 for an unused kind.
int EditorCategoryOfKind(int kind);
// The width number of a record: round(width / 2 + 0.1), 1..31.
int EditorWidthNumber(float width);

// Layout files from the editor (names typed by the user; the track code and "_" start them).
void EditorSaveLayout(const char* name);
bool EditorLoadLayout(const char* name);
void EditorClearLayout();

// Stored views: Ctrl+Shift+digit clears, Shift+digit stores, Ctrl+digit recalls; V the next one.
void StoredViewKey(LayoutEditorScreen& editor, int digit, bool ctrl, bool shift);
void NextStoredView(LayoutEditorScreen& editor, bool backward);
bool RecallView(LayoutEditorScreen& editor, int slot);
