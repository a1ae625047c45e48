// The camera record and what it becomes on the device: view matrix, side planes, viewport and projection,
// screen projection, the mouse ray and the free cameras' smooth motion.
#include "scene/camera.h"

#include <algorithm>
#include <cmath>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_window.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/transforms.h"
#include "platform/gfx/matrix_maths.h"
#include "scene/screen_layout.h"

// Turns the current camera into the view matrix, projection, side planes and light values used for
// drawing, and converts between world points, screen positions and mouse rays. The functions work
// on whichever record gCamera points to and share their results through gCameraState.
// ApplyCameraView must run before SetViewport3D, which derives the view transform and the
// view-space light from that matrix. Smooth motion runs beside this: interpolators are started
// from the camera, stepped by time, and copied back by ApplyCameraMotion, after which the view has
// to be built again.
Camera gCameraRecord = {};
Camera* gCamera = &gCameraRecord;
CameraState gCameraState;

namespace {

constexpr float FarPlane = 4160.0f;  // m: 4096 + 64
// In the orthographic view the near plane is 0 and the far plane 1024, so moving the eye back 128
// m makes the visible depth run from 128 m behind the camera position to 896 m ahead.
constexpr float OrthoEyeBack = 128.0f;

// A 16.16 quotient, widened to 64 bits so the shifted numerator fits: 1.0 by 2.0 gives 32768. A
// zero divisor gives 0.
int32_t Div(int32_t a, int32_t b) { return b ? int32_t((int64_t(a) * 65536) / b) : 0; }

void ViewTimes(const FixedVec3& v, FixedVec3& out) { TransformFixed(gCameraState.view, v, out); }

// A vector that cannot be normalised becomes the view's forward axis, so a plane never keeps an
// unusable normal.
void NormalisePlane(FixedVec3& n) {
    if (!NormaliseFixed(n)) n = {0, 0, FixedOne};
}

int BackBufferWidth() { return int(gDeviceState.present.backBufferWidth); }
int BackBufferHeight() { return int(gDeviceState.present.backBufferHeight); }

}  // namespace

void ResetCamera() {
    gCameraRecord = Camera{};
    gCamera = &gCameraRecord;
    gCameraState = CameraState{};
}

// Makes c the current camera, so c must stay alive for as long as gCamera points to it. Heading
// and pitch get fixed values that are not derived from backward; a later UpdateCameraBackward
// replaces backward with the direction they describe.
void InitCamera(Camera& c, const FixedVec3& position, const FixedVec3& backward, float zoom,
                const FixedVec3& lightVector) {
    c = Camera{};
    c.position = position;
    c.backward = backward;
    c.zoomX = RoundToInt32(double(zoom) * 65536.0);
    DirectionFixed(lightVector, c.lightDirection);
    c.sun[0] = c.sun[1] = c.sun[2] = 255;
    c.sunRed = c.sunGreen = c.sunBlue = 255;
    c.heading = 0xE800;
    c.pitch = 0x0C00;
    gCamera = &c;
}

void UpdateCamera() {
    Camera& c = *gCamera;
    const uint32_t sun = gConfig.sunColour;
    // The colour is packed with red in the high byte: 0xFF8040 gives 255, 128, 64.
    c.sun[0] = uint8_t(sun >> 16), c.sun[1] = uint8_t(sun >> 8), c.sun[2] = uint8_t(sun);
    c.sunRed = c.sun[0], c.sunGreen = c.sun[1], c.sunBlue = c.sun[2];
    c.lightRed = c.light[0], c.lightGreen = c.light[1], c.lightBlue = c.light[2];
    ApplyCameraLightColours();
}

void ApplyCameraLightColours() {
    const Camera& c = *gCamera;
    for (int k = 0; k < 3; ++k) {
        // A stored level of 200 stands for full brightness. Ambient 100 gives 127, and light 200
        // gives 255, so the difference is 128; ambient above 200 is capped at 255. The difference
        // is signed, as ambient can exceed the light.
        const int ambient = std::min(255, int(c.ambient[k]) * 255 / 200);
        gCameraState.ambientBytes[k] = uint8_t(ambient);
        gCameraState.lightDifference[k] = int(c.light[k]) * 255 / 200 - ambient;
    }
}

// Builds the rows of the view matrix as right, up and forward, where forward is backward negated.
// For backward (0, 1, 0) they are (-1, 0, 0), (0, 0, 1) and (0, -1, 0).
void ApplyCameraView() {
    const Camera& c = *gCamera;
    const int32_t bx = c.backward.x, by = c.backward.y, bz = c.backward.z;
    const int32_t g = Length2D(bx, by);
    int32_t A, B, G, C;
    // Below 256 / 65536 the camera looks almost straight up or down and the horizontal part is too
    // short to give a heading. A fixed heading is used instead, and C keeps only the sign of the
    // vertical part.
    if (g >= 256) {
        A = Div(by, g), B = Div(bx, g), G = g, C = bz;
    } else {
        A = FixedOne, B = 0, G = 0, C = bz > 0 ? FixedOne : -FixedOne;
    }
    FixedMat3& v = gCameraState.view;
    SetFixedMat3(v, -A, B, 0, -FixedProduct(B, C), -FixedProduct(A, C), G, -FixedProduct(B, G), -FixedProduct(A, G), -C);
    // Roll is applied on the view side, so the picture turns about the line of sight and the
    // viewing direction stays the same.
    if (c.roll != 0) {
        FixedMat3 rolled;
        MultiplyFixedMat3(RotationZFixed(uint16_t(c.roll)), v, rolled);
        v = rolled;
    }
}

void SetupCameraProjection(float zoom) {
    const float* area = gScreenLayout.interfaceArea;  // centre x, centre y, width and height fractions
    const double W = BackBufferWidth(), H = BackBufferHeight();
    // The centre runs from -1 to 1 across the back buffer. At width 1920, centre 0.5 and width
    // fraction 0.5 give 960 * 1.5 - 480 = 960, which is the right half. Edges beyond the buffer
    // are cut off.
    const double left = W * 0.5 * (area[0] + 1) - W * area[2] * 0.5;
    const double top = H * 0.5 * (area[1] + 1) - H * area[3] * 0.5;
    const int x0 = std::max(0, int(std::lround(left)));
    const int x1 = std::min(int(W), int(std::lround(left + W * area[2])));
    const int y0 = std::max(0, int(std::lround(top)));
    const int y1 = std::min(int(H), int(std::lround(top + H * area[3])));
    SetViewport3D(x0, y0, x1, y1, 0, 0, zoom, zoom);
}

void SetOrthoProjection(float width) {
    const gfx::Viewport& vp = CurrentViewport();
    // Uses the zoom and depth range already in gCameraState, so SetViewport3D sets those first.
    // With zoom 2 and width 10 the view is 20 wide, and 15 high in an 800 by 600 viewport.
    const float w = gCameraState.zoom * width;
    const float h = vp.width ? w * float(vp.height) / float(vp.width) : w;
    gfx::Matrix& p = gTransforms.projection;
    gfx::MatrixOrthoLH(p, w, h, gCameraState.nearZ, gCameraState.farZ);
    if (Dev()) Dev()->SetTransform(gfx::TransformProjection, p);
}

// Sets the viewport and everything that depends on its size, then refreshes the view transform
// from the camera position. It has to run again after the camera has moved or the view matrix has
// changed.
void SetViewport3D(int x0, int y0, int x1, int y1, float shiftX, float shiftY, float zoom, float nearScale) {
    Camera& c = *gCamera;
    CameraState& s = gCameraState;
    const int w = x1 - x0, h = y1 - y0;
    SetViewportArea(x0, y0, w, h);
    s.top = y0;
    s.bottom = y1;
    if (s.orthoZoom) {
        s.zoom = 2.0f, s.nearZ = 0.0f, s.farZ = 1024.0f;
        SetProjection(2.0f, 0.0f, 1024.0f, 0, 0);
        SetOrthoProjection(float(s.orthoZoom) / 65536.0f);
    } else {
        s.zoom = zoom;
        // nearScale brings the near plane closer: 1 gives 0.25 m and 2 gives 0.125 m. Zero or less
        // counts as 1.
        s.nearZ = 0.25f / (nearScale > 0 ? nearScale : 1.0f);
        s.farZ = FarPlane;
        // The centre shift moves the projection centre; screen y runs down, clip y up.
        SetProjection(zoom, s.nearZ, FarPlane, shiftX, -shiftY);
    }
    c.centreX = x0 + int32_t(std::lround((shiftX + 1) * 0.5 * w));
    c.centreY = y0 + int32_t(std::lround((shiftY + 1) * 0.5 * h));
    if (w != 0) {
        // The zoom is the view width at distance 1. Zoom 2 in an 800 by 600 viewport gives zoomY
        // 1.5 and a pixelScale of 400 pixels per metre at 1 m.
        c.zoomX = RoundToInt32(double(zoom) * 65536.0);
        c.zoomY = int32_t(int64_t(c.zoomX) * h / w);
    } else {
        c.zoomX = c.zoomY = 2 * FixedOne;
    }
    c.halfZoom = zoom / 2;
    c.pixelScale = c.zoomX ? int32_t((int64_t(w) * 65536) / c.zoomX) : 0;

    ViewTimes(c.lightDirection, c.lightInView);
    for (int k = 0; k < 3; ++k) s.lightInView[k] = FixedMetres((&c.lightInView.x)[k]);
    ViewTimes({0, 0, FixedOne}, c.upInView);

    const bool noWidth = w == 0, noHeight = h == 0;
    // The planes pass through the eye and need only a normal, pointing inwards. With zoom 2 and a
    // centred view the left one is (1, 0, 1) before scaling, so a point is inside when x + z is
    // not negative. An empty viewport takes the smallest depth part instead of dividing by zero.
    s.planes[0] = {FixedOne, 0, noWidth ? 1 : int32_t(int64_t(c.zoomX) * (c.centreX - x0) / w)};
    s.planes[1] = {-FixedOne, 0, noWidth ? 1 : int32_t(int64_t(c.zoomX) * (x1 - c.centreX) / w)};
    s.planes[2] = {0, FixedOne, noHeight ? 1 : int32_t(int64_t(c.zoomY) * (y1 - c.centreY) / h)};
    s.planes[3] = {0, -FixedOne, noHeight ? 1 : int32_t(int64_t(c.zoomY) * (c.centreY - y0) / h)};
    for (FixedVec3& p : s.planes) NormalisePlane(p);

    // Row vectors: translate to the eye, then rotate by the transposed view matrix.
    gfx::Matrix& m = s.viewTransform;
    m = gfx::Matrix{};
    // Doubles keep the full 16.16 position, which can need more bits than a float has.
    double eye[3] = {c.position.x / 65536.0, c.position.y / 65536.0, c.position.z / 65536.0};
    if (s.orthoZoom)
        for (int k = 0; k < 3; ++k) eye[k] -= OrthoEyeBack * s.view.m[2][k] / 65536.0;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(s.view.m[j][i] / 65536.0);
    for (int j = 0; j < 3; ++j)
        m.m[3][j] = float(-(eye[0] * s.view.m[j][0] + eye[1] * s.view.m[j][1] + eye[2] * s.view.m[j][2]) / 65536.0);
    SetViewTransform(m);
    ResetWorldTransform();
}

void WorldToViewFixed(const FixedVec3& point, FixedVec3& out) {
    const FixedVec3& p = gCamera->position;
    const FixedVec3 d = {point.x - p.x, point.y - p.y, point.z - p.z};
    ViewTimes(d, out);
}

// Gives x and y in the -1 to 1 range of the whole back buffer. They are not written when the point
// is too near, behind the camera or off to the side, but they are written when only y is out of
// range.
int ProjectToScreen(const FixedVec3& point, float& x, float& y) {
    FixedVec3 d;
    WorldToViewFixed(point, d);
    if (d.z < CameraNearDistance) return 0;
    const float W = float(BackBufferWidth()), H = float(BackBufferHeight());
    if (W <= 0 || H <= 0) return 0;
    const float z = FixedMetres(d.z) * gCamera->halfZoom;
    float px = FixedMetres(d.x) / z;
    // The zoom describes the width, so y is scaled by the aspect ratio as well.
    float py = -FixedMetres(d.y) / z * W / H;
    if (px < -1 || px > 1) return 0;
    const float e0 = float(gScreenLayout.externalX0), e1 = float(gScreenLayout.externalX1);
    const float s = (e1 - e0) / W;
    // Fits the result into the external area. With W 1920 and the area from 480 to 1920, s is 0.75
    // and the centre 0.25, so px -1 becomes -0.5, which is pixel 480.
    x = (e0 + e1) / W - 1 + px * s;
    y = py * s;
    return y >= -1 && y < 1 ? 1 : 0;
}

int GetMouseRayAt(int mouseX, int mouseY, FixedVec3& direction) {
    const int e0 = gScreenLayout.externalX0, e1 = gScreenLayout.externalX1;
    if (mouseX < e0 || mouseX > e1 || e1 == e0) return 0;
    // The ray factor is the view width at distance 1: 90 degrees gives 2. Without an editor angle
    // the last factor stays in use.
    if (gConfig.editorFov > 0) gCameraState.rayFactor = float(2 * std::tan(gConfig.editorFov * M_PI / 360.0));
    // The view width of one pixel at distance 1. It serves both directions, so pixels are taken as
    // square.
    const double k = gCameraState.rayFactor / double(e1 - e0);
    const double h = k * (mouseX - (e0 + e1) / 2.0), v = k * (BackBufferHeight() / 2.0 - mouseY);
    const double n = std::sqrt(h * h + v * v + 1);
    const double view[3] = {h / n, v / n, 1 / n};
    const FixedMat3& m = gCameraState.view;
    double world[3] = {};
    // Multiplies by the transposed view matrix, which for a rotation is its inverse and so leads
    // from view back to world.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) world[j] += m.m[i][j] / 65536.0 * view[i];
    direction = {RoundToInt32(world[0] * 65536), RoundToInt32(world[1] * 65536), RoundToInt32(world[2] * 65536)};
    return 1;
}

int GetMouseRay(FixedVec3& direction) { return GetMouseRayAt(gMainWindow.lastX, gMainWindow.lastY, direction); }

int GetMouseGroundPointAt(int mouseX, int mouseY, FixedVec3& point) {
    FixedVec3 ray;
    if (!GetMouseRayAt(mouseX, mouseY, ray)) return 0;
    const FixedVec3& p = gCamera->position;
    const double z = FixedMetres(p.z), down = -FixedMetres(ray.z);
    // Refuses a camera lower than 1 cm and rays that climb or meet the ground too far away. The
    // limit is 1024 times the height, at most 8192 m: at 2 m height it is 2048 m, and from 8 m
    // upwards it stays at 8192 m.
    if (z < 0.01 || down < z / std::min(1024 * z, 8192.0)) return 0;
    const double t = z / down;
    point = {p.x + RoundToInt32(ray.x * t), p.y + RoundToInt32(ray.y * t), 0};
    return 1;
}

int GetMouseGroundPoint(FixedVec3& point) {
    return GetMouseGroundPointAt(gMainWindow.lastX, gMainWindow.lastY, point);
}

void GetCameraPlacement(FixedVec3& position, FixedVec3* backward) {
    position = gCamera->position;
    if (backward) *backward = gCamera->backward;
}

// Returns the matrix transposed, in the row-vector layout that SetViewport3D uses for the view
// transform.
void GetViewMatrixFloat(float out[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i][j] = FixedMetres(gCameraState.view.m[j][i]);
}

void UpdateCameraBackward() {
    FixedMat3 r;
    RotationZXFixed(r, gCamera->heading, gCamera->pitch);
    TransformFixed(r, {0, FixedOne, 0}, gCamera->backward);
}

// ---- smooth motion

void ResetCameraMotion(const float* velocity) {
    UpdateCameraBackward();
    const Camera& c = *gCamera;
    // Slots 0 to 2 hold backward, 3 to 5 the position and 6 the roll. The other motion functions
    // rely on this numbering.
    ValueInterpolator* m = gCameraState.motion;
    // Indexing from x reads y and z as the next two ints, so FixedVec3 must keep its members in
    // that order without gaps.
    const int32_t* b = &c.backward.x;
    const int32_t* p = &c.position.x;
    for (int k = 0; k < 3; ++k) {
        m[k].Init(FixedMetres(b[k]), 0);
        m[3 + k].Init(FixedMetres(p[k]), velocity ? velocity[k] : 0);
    }
    // ApplyCameraMotion multiplies by the same 10430, so the two numbers must change together.
    m[6].Init(float(c.roll) / 10430.0f, 0);
}

void StartCameraGlide(const float* velocity) {
    UpdateCameraBackward();
    const Camera& c = *gCamera;
    ValueInterpolator* m = gCameraState.motion;
    // A setting of zero or less means 0.2; others are held between 0.1 and 1, so 3 becomes 1. The
    // roll slot is not restarted here.
    const float time = std::clamp(gConfig.viewSmooth > 0 ? gConfig.viewSmooth : 0.2f, 0.1f, 1.0f);
    const int32_t* b = &c.backward.x;
    const int32_t* p = &c.position.x;
    for (int k = 0; k < 3; ++k) {
        m[k].Start(FixedMetres(b[k]), 0, time);
        m[3 + k].Start(FixedMetres(p[k]), velocity ? velocity[k] : 0, time);
    }
}

void StepCameraMotion(float seconds) {
    for (ValueInterpolator& v : gCameraState.motion) v.Advance(seconds);
}

void ApplyCameraMotion() {
    Camera& c = *gCamera;
    const ValueInterpolator* m = gCameraState.motion;
    FixedVec3 b = {RoundToInt32(m[0].value * 65536.0), RoundToInt32(m[1].value * 65536.0),
                   RoundToInt32(m[2].value * 65536.0)};
    // Components interpolated separately do not keep unit length, so the direction is normalised
    // again. If that fails the previous direction stays. Heading and pitch are not updated to
    // match.
    if (NormaliseFixed(b)) c.backward = b;
    c.position = {RoundToInt32(m[3].value * 65536.0), RoundToInt32(m[4].value * 65536.0),
                  RoundToInt32(m[5].value * 65536.0)};
    c.roll = int16_t(RoundToInt32(m[6].value * 10430.0));
}

// The rates of the position slots, in the form StartCameraGlide accepts as its velocity.
void GetCameraGlideVelocity(float out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = gCameraState.motion[3 + k].rate;
}

Material* MirrorTextureMaterial() { return gBuiltIn.mirror; }
void ClearMirrorTextureTo(uint32_t colour) { ClearRenderTexture(gBuiltIn.mirror, colour); }
