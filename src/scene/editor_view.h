// The layout editor's view of the race: while the editor is open the race view's camera is the editor's free
// camera (a place, a heading, a pitch and a roll), the pointer's ray picks in the world through it, and the
// editor draws its markers into the 3D scene.
#pragma once

#include "core/fixed_math.h"

struct EditorView {
    bool active = false;
    FixedVec3 position{0, 0, 0};  // 16.16 m
    float yaw = 0;                // radians, 0 facing +Y, counter-clockwise positive
    float pitch = 0;              // radians, positive looking up
    float roll = 0;               // radians
    float zoom = 1.1547005f;      // 2 tan(half the field of view)
    void (*drawMarkers)() = nullptr;  // called once the scene is drawn
};
extern EditorView gEditorView;

// The unit direction the editor camera looks along, and its right-hand side on the ground.
FloatVec3 EditorViewForward(const EditorView& view);
// Makes the editor camera the current camera (used by the race view while the editor is open).
void PlaceEditorCamera(const EditorView& view);
// Gives the world a pick ray through the mouse pointer and the current camera while the editor is open.
void AttachEditorPickView();
void DetachEditorPickView();
