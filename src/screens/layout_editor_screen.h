// The layout editor: a free camera over the running session from which the user places, moves and deletes layout
// objects (cones, tyres, chalk, markers, other objects), sets the start position, the finish line and three
// checkpoints, marks restricted areas and route checkers, stores camera views, and loads, saves and clears layout
// files. Every change goes out as a layout packet in frame order; the world applies it on every machine.
#pragma once

#include <cstdint>

#include "interface/interface_controls.h"
#include "interface/screen.h"
#include "scene/view_files.h"
#include "world/layout_records.h"

enum EditorCategory : int { CatChalk = 0, CatCones = 1, CatTyres = 2, CatMarkers = 3, CatObjects = 4, CatMarshall = 5 };
enum EditorRecordKind : int { RecObject = 0, RecStart = 1, RecFinish = 2, RecCheckpoint1 = 3, RecCircle = 6 };
enum EditorButtonKind : int {
    ButtonExit = 0, ButtonEdit = 1, ButtonMore = 2, ButtonKeys = 3, ButtonOptions = 4, ButtonOptimise = 5
};
enum EditorCameraState : int { CameraClosed = 0, CameraFree = 1, CameraFollowing = 2 };
enum EditorDragKind : int { CameraDragNone = 0, CameraDragMove = 1, CameraDragLook = 2, CameraDragOrbit = 3 };

// "Screen Flags " bits the editor keeps in cfg.txt.
constexpr int EditorHidden = 0x8, EditorInvertLook = 0x10, EditorPanelOpen = 0x20, EditorKeysHidden = 0x40,
              EditorMoreShown = 0x400, EditorInvertRotate = 0x10000;
constexpr int MaxEditorSelection = 30;
// The edit keys the frame reads: O, M, DEL, S, F, 1, 2, 3.
constexpr int EditKeyCount = 8;

// The editor's camera: what the mouse and keys ask of it, the car it follows and the glides between views.
struct EditorCameraFields {
    FixedVec3 pendingMotion{0, 0, 0};  // 16.16, applied by the next step
    bool groundAnchorValid = false;     // the ground straight below the camera and the height above it
    FixedVec3 groundAnchor{0, 0, 0};
    int32_t heightAbove = 0;
    FixedVec3 followAnchor{0, 0, 0};    // the followed car's reference point at the last step
    bool followLock = false;            // keeps following a car that left the view
    int idleSteps = 0;                  // steps the followed car has been out of view
    int transitionSteps = 0;            // 10 ms steps of the running transition
    float savedSmoothing = 0;           // "View Smooth " before the transition
    bool viewChanged = false;           // a recalled view: the next step starts the transition
    float requestSeconds = -1;          // the transition time a program asked for, -1 none
    bool reAnchor = false;              // the followed car's anchor is taken again on the next step
    bool turnReset = false;             // the picture turns to the camera's direction at once on the next step
    uint32_t lastClickMs = 0;
    bool clicked = false;
    int drag = CameraDragNone;
    int dragX = 0, dragY = 0;           // pixels moved since the drag began
    float dragYaw = 0, dragPitch = 0;   // the camera's angles when it began
    FixedVec3 dragCamera{0, 0, 0};      // the camera's place when it began
    FixedVec3 dragPoint{0, 0, 0};       // the ground point under the pointer when it began
    FloatVec3 dragNormal{0, 0, 1};      // the plane the move keeps to
    bool dragPointValid = false;
};

struct LayoutEditorScreen {
    Screen head;
    int objectType = 0;      // built-in kind; in the marshall category 0 restricted area tool, 1 route checker tool
    int marshalKind = 0;     // 0 invisible, 1 marshall, 2 point left, 3 point right
    int selectedCircle = -1;
    int errorCount = 0;      // circles that cannot be placed on the ground ("Errors : %d")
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
    char errorsText[32] = {};
    int savedShowTexts = 1;   // the session's display mode when the editor opened, restored at close
    uint32_t lastVoteCancelMs = 0;
    uint32_t clockMs = 0;     // the editor's own clock of frames, for double clicks
    // Edge detectors of the edit keys: set while the key is down once it has acted (or when it was down as a
    // dialog closed), cleared when it is up. A press the key callback saw since the last frame counts as down,
    // so that a press shorter than a frame still acts once.
    uint8_t keyFlags[EditKeyCount] = {};
    uint8_t keyPressed[EditKeyCount] = {};
    // The editor's interface takes the clicks in the 3D view (objects to select); without it (hidden, no race,
    // a replay seek) a left press goes to the session as over the race: the bottom strip or a click in the view.
    bool interfaceActive = true;
    EditorCameraFields camera;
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
    float followSpeed = 15.0f;    // following a car, m/s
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
// The editor's pending list: records being moved, which the world takes as gone while it checks their new places.
bool IsEditorPending(const LayoutObjectRecord& key);

// The session's Shift+U: the editor as the child of the screen that hosts the session.
void OpenLayoutEditorOverSession();

// Editing operations. The pointer's point on the ground or an object is the world's pick result.
bool BuildEditorRecord(const LayoutEditorScreen& editor, LayoutObjectRecord& out, int kind);
void PlaceObject(LayoutEditorScreen& editor);
void PlaceControl(LayoutEditorScreen& editor, int kind);
void MoveObjects(LayoutEditorScreen& editor);
void DeleteObjects(LayoutEditorScreen& editor);
// Once a frame while the edit panel shows: each edit key acts once as it goes down, without Ctrl or Shift.
void PollEditKeys(LayoutEditorScreen& editor);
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
// A view of the stored kind: mode 1 free, 2 beside the car it follows; slot -1 for a view from elsewhere.
bool RecallViewRecord(LayoutEditorScreen& editor, const StoredView& view, int slot);

// The camera. One 10 ms step of it (the game step calls it while the editor is open); the mouse's share.
void UpdateEditorCamera();
void MarkEditorCameraReset();
void EditorCameraMouse(LayoutEditorScreen& editor, const ScreenMouseEvent& event);
void EditorCameraOpened(LayoutEditorScreen& editor);
void EditorCameraClosed(LayoutEditorScreen& editor);
// Following: the nearest car in view, or any car; none when the race has no car.
class Car* FindNearestCar(bool anyCar);
bool FollowCar(LayoutEditorScreen& editor, class Car* car);
void FollowNearestCar(LayoutEditorScreen& editor);
void StopFollowing(LayoutEditorScreen& editor);
void ToggleFollowLock(LayoutEditorScreen& editor);
// A running transition ends now ("View Smooth " back); false when none ran.
bool StopTransition(LayoutEditorScreen& editor);
// The car whose bounding sphere the pointer's ray meets first, nearer than the ground; none.
class Car* CarUnderPointer();
