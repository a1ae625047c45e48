// The layout editor's camera, its gliding picture and pick ray.
#include "scene/editor_view.h"

#include <algorithm>
#include <cmath>

#include "scene/camera.h"
#include "world/world.h"

// Keeps the editor camera's own values apart from the picture that is shown. A step turns the
// camera into eight numbers, restarts eight interpolators towards them and advances them; the
// shown camera is read back from these and written into the scene's current camera, which also
// supplies the eye of the pick ray. While shownValid is false the camera's own values are shown
// instead. StepEditorGlide has to come before PlaceEditorCamera for a frame to show the newest
// step.
EditorView gEditorView;

namespace {

int32_t Fixed(double v) { return RoundToInt32(v * 65536.0); }

class EditorPickView final : public PickView {
public:
    bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& viewDirection, float& scale) override {
        // Without a mouse ray the camera, view direction and scale are left unwritten, so the
        // result must be checked before they are used.
        if (!GetMouseRay(direction)) return false;
        camera = gCamera->position;
        viewDirection = {-float(gCamera->backward.x / 65536.0), -float(gCamera->backward.y / 65536.0),
                         -float(gCamera->backward.z / 65536.0)};
        scale = 1.0f;
        return true;
    }
};

EditorPickView gEditorPickView;

// The camera's own values in the order of the picture's interpolators.
void CameraValues(const EditorView& v, float out[8]) {
    const FloatVec3 f = EditorViewForward(v);
    out[0] = f.x;
    out[1] = f.y;
    out[2] = f.z;
    out[3] = float(v.position.x / 65536.0);
    out[4] = float(v.position.y / 65536.0);
    out[5] = float(v.position.z / 65536.0);
    out[6] = v.roll;
    out[7] = v.fov;
}

}  // namespace

// Yaw 0 and pitch 0 give (0, 1, 0); a yaw of 90 degrees gives (-1, 0, 0). The cosine of the pitch
// shortens the ground part so that the length stays 1.
FloatVec3 EditorViewForward(const EditorView& v) {
    const double c = std::cos(v.pitch);
    return {float(-std::sin(v.yaw) * c), float(std::cos(v.yaw) * c), float(std::sin(v.pitch))};
}

void ResetEditorGlide(EditorView& v, const float* velocity) {
    float values[8];
    CameraValues(v, values);
    // Indices 3 to 5 are the position, to which the velocity applies; direction, roll and field of
    // view start at rest.
    for (int k = 0; k < 8; ++k) v.shown[k].Init(values[k], velocity && k >= 3 && k < 6 ? velocity[k - 3] : 0.0f);
    v.shownValid = true;
}

void ResetEditorTurn(EditorView& v) {
    // With no glide there is nothing to turn: the first StepEditorGlide sets all eight values from
    // the camera.
    if (!v.shownValid) return;
    const FloatVec3 f = EditorViewForward(v);
    v.shown[0].Init(f.x, 0.0f);
    v.shown[1].Init(f.y, 0.0f);
    v.shown[2].Init(f.z, 0.0f);
}

void StepEditorGlide(EditorView& v, float smoothing, const float* velocity, float seconds) {
    if (!v.shownValid) ResetEditorGlide(v, velocity);
    float values[8];
    CameraValues(v, values);
    // A glide ends where the camera is now; a camera that moves on is led by its velocity over the glide, so that
    // the picture keeps up with it instead of trailing by its speed times the smoothing.
    const float lead = std::max(smoothing - seconds, 0.0f);
    // With a smoothing of 0.5 s, a step of 0.02 s and 10 m/s, the lead is 0.48 s and the target
    // lies 4.8 m past the camera: where it will be when the rest of the glide has run.
    for (int k = 0; k < 8; ++k) {
        const float rate = velocity && k >= 3 && k < 6 ? velocity[k - 3] : 0.0f;
        v.shown[k].Start(values[k] + rate * lead, rate, smoothing);
        v.shown[k].Advance(seconds);
    }
}

void ShownEditorCamera(const EditorView& v, FixedVec3& position, FloatVec3& forward, float& roll, float& fov) {
    if (!v.shownValid) {
        position = v.position;
        forward = EditorViewForward(v);
        roll = v.roll;
        fov = v.fov;
        return;
    }
    forward = {v.shown[0].value, v.shown[1].value, v.shown[2].value};
    // The three components glide separately, so a blend of two unit vectors comes out shorter than
    // 1, and near zero between opposite directions, where the camera's own direction is used.
    const float length = std::sqrt(forward.x * forward.x + forward.y * forward.y + forward.z * forward.z);
    if (length > 1e-6f)
        forward = {forward.x / length, forward.y / length, forward.z / length};
    else
        forward = EditorViewForward(v);
    position = {Fixed(v.shown[3].value), Fixed(v.shown[4].value), Fixed(v.shown[5].value)};
    roll = v.shown[6].value;
    fov = std::clamp(v.shown[7].value, 10.0f, 120.0f);
}

bool EditorViewSees(const EditorView& v, const FixedVec3& point, float aspect) {
    FixedVec3 eye;
    FloatVec3 f;
    float roll = 0, fov = 60;
    ShownEditorCamera(v, eye, f, roll, fov);
    const double dx = (double(point.x) - eye.x) / 65536.0, dy = (double(point.y) - eye.y) / 65536.0,
                 dz = (double(point.z) - eye.z) / 65536.0;
    const double ahead = dx * f.x + dy * f.y + dz * f.z;
    // Besides dropping points behind the eye, this keeps the divisions by the distance ahead away
    // from zero.
    if (ahead < 0.25) return false;
    // The right and up axes of the view (roll aside): right lies in the ground plane.
    double rx = f.y, ry = -f.x;
    const double rl = std::hypot(rx, ry);
    // Looking straight up or down leaves no ground direction to derive right from, so it comes
    // from the yaw.
    if (rl < 1e-6) {
        rx = std::cos(v.yaw);
        ry = std::sin(v.yaw);
    } else {
        rx /= rl;
        ry /= rl;
    }
    // Up is right cross forward; for a view along +Y, right is +X and up is +Z.
    const double ux = ry * f.z, uy = -rx * f.z, uz = rx * f.y - ry * f.x;
    // The field of view is the horizontal one: 60 degrees give 0.577, or 5.77 m to either side at
    // 10 m, and an aspect of 2 halves that for the height.
    const double half = std::tan(double(fov) * 3.14159265358979 / 360.0);
    const double across = (dx * rx + dy * ry) / ahead, up = (dx * ux + dy * uy + dz * uz) / ahead;
    return std::fabs(across) <= half && std::fabs(up) <= half / std::max(aspect, 0.1f);
}

void PlaceEditorCamera(const EditorView& v) {
    Camera& c = *gCamera;
    FloatVec3 f;
    float roll = 0, fov = 60;
    ShownEditorCamera(v, c.position, f, roll, fov);
    c.backward = {Fixed(-f.x), Fixed(-f.y), Fixed(-f.z)};
    // The factor is 32768 / pi, making a full turn 65536 units; a quarter turn gives 16384.
    c.roll = int16_t(RoundToInt32(double(roll) * 10430.378350470453));
    ApplyCameraView();
}

void AttachEditorPickView() {
    if (gWorldPtr) gWorldPtr->pickView = &gEditorPickView;
}

void DetachEditorPickView() {
    // A pick view that someone else has installed since is left in place.
    if (gWorldPtr && gWorldPtr->pickView == &gEditorPickView) gWorldPtr->pickView = nullptr;
}
