// The layout editor's view of the race: while the editor is open the race view's camera is the editor's camera (a
// place, a heading, a pitch and a roll that the editor steers), shown through a picture that glides after it
// over the smoothing time; the pointer's ray picks in the world through the shown camera, and the editor draws
// its markers into the 3D scene.
#pragma once

#include "core/fixed_math.h"
#include "core/value_interpolator.h"

class World;
class PlacedObject;

// What a program asked of the camera while the editor is open, kept until the editor's next camera step.
struct EditorCameraRequest {
    bool pending = false;
    bool follow = false;          // the position is relative to the viewed car
    FixedVec3 position{0, 0, 0};  // 16.16 m
    float yaw = 0, pitch = 0, roll = 0;  // radians
    float fov = 60.0f;            // degrees
    float seconds = 0;            // the glide there
};

struct EditorView {
    bool active = false;
    int state = 0;                // 0 editor closed, 1 free camera, 2 following a car
    FixedVec3 position{0, 0, 0};  // 16.16 m
    float yaw = 0;                // radians, 0 facing +Y, counter-clockwise positive
    float pitch = 0;              // radians, positive looking up
    float roll = 0;               // radians
    float fov = 60.0f;            // degrees
    float zoom = 1.1547005f;      // 2 tan(half the field of view)
    // The shown picture: forward x, y, z; position x, y, z (m); roll (rad); field of view (degrees).
    ValueInterpolator shown[8] = {};
    bool shownValid = false;
    EditorCameraRequest request;
    void (*drawMarkers)() = nullptr;  // called once the scene is drawn
    // Draws a layout object that is not placed yet at its own place in the current camera (the scene installs it).
    bool (*drawObject)(World& world, const PlacedObject& object) = nullptr;
};
extern EditorView gEditorView;

// The unit direction the editor camera looks along.
FloatVec3 EditorViewForward(const EditorView& view);
// The picture jumps to the camera, moving at the velocity (m/s, or none).
void ResetEditorGlide(EditorView& view, const float* velocity);
// The picture's direction jumps to the camera's; its place keeps gliding.
void ResetEditorTurn(EditorView& view);
// The picture starts towards the camera over the time, ending with the velocity (m/s, or none) and led by it;
// then it advances by the seconds.
void StepEditorGlide(EditorView& view, float smoothing, const float* velocity, float seconds);
// Where the picture is: the glide when it runs, else the camera itself.
void ShownEditorCamera(const EditorView& view, FixedVec3& position, FloatVec3& forward, float& roll, float& fov);
// Whether a point lies inside the shown picture (in front of the eye and within the field of view).
bool EditorViewSees(const EditorView& view, const FixedVec3& point, float aspect);
// Makes the editor camera the current camera (used by the race view while the editor is open).
void PlaceEditorCamera(const EditorView& view);
// Gives the world a pick ray through the mouse pointer and the current camera while the editor is open.
void AttachEditorPickView();
void DetachEditorPickView();
