// The one current camera: where the eye is, where it looks, how wide it sees and the scene light colours, and
// what turns it into device state (viewport, projection, view transform) plus the fixed-point view matrix and
// side planes that culling and screen projection use.
// Positions are 16.16 metres, the world's up axis is +z. View axes: x right, y up, z forward into the screen.
// The view matrix rows are the view's right, up and forward axes in world axes.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "core/value_interpolator.h"
#include "platform/gfx/gfx_types.h"

struct Camera {
    FixedVec3 position;
    FixedVec3 backward;         // unit: from the scene back to the eye
    FixedVec3 lightDirection;   // unit, towards the scene light, world axes
    FixedVec3 lightInView;      // kept by SetViewport3D
    FixedVec3 upInView;         // kept by SetViewport3D
    FixedVec3 lightHalf;        // per drawn object (tube and tyre drawing)
    FixedVec3 upHalf;
    int32_t zoomX;              // 16.16: 2 tan(half the horizontal field of view)
    int32_t zoomY;              // 16.16
    int32_t centreX, centreY;   // pixels
    int32_t pixelScale;         // pixels per metre at 1 m
    float halfZoom;
    uint16_t heading, pitch;    // free camera
    int16_t roll;
    uint8_t ambient[4];         // 0..200 scale
    uint8_t light[4];           // 0..200 scale
    uint8_t sun[4];             // 0..255
    int32_t sunRed, sunGreen, sunBlue;
    int32_t lightRed, lightGreen, lightBlue;
};

constexpr int CameraMotionValues = 8;  // backward x, y, z; position x, y, z (m); roll (rad); the editor's
constexpr int32_t CameraNearDistance = 0x4000;     // 0.25 m, culling
constexpr int32_t CameraFarDistance = 8192 * 65536;

// Rewritten by ApplyCameraView and SetViewport3D; stays valid until the next call.
struct CameraState {
    FixedMat3 view = {};
    FixedVec3 planes[4] = {};    // left, right, lower, upper edge normals in view axes
    gfx::Matrix viewTransform;
    float lightInView[3] = {};
    int32_t orthoZoom = 0;       // 16.16; 0 perspective
    int top = 0, bottom = 0;     // pixel rows of the viewport
    float zoom = 1.0f, nearZ = 0.25f, farZ = 4160.0f;
    uint8_t ambientBytes[3] = {};
    int32_t lightDifference[3] = {};
    float rayFactor = 1.1547005f;  // 2 tan(30 degrees)
    ValueInterpolator motion[CameraMotionValues] = {};
};

extern Camera gCameraRecord;  // the program's camera for the whole run
extern Camera* gCamera;       // the current one
extern CameraState gCameraState;
void ResetCamera();  // a cleared record made current, default state (tests)

void InitCamera(Camera& camera, const FixedVec3& position, const FixedVec3& backward, float zoom,
                const FixedVec3& lightVector);
// Sun colour from the configuration, light bytes from the light colour, then the scene light colours.
void UpdateCamera();
void ApplyCameraLightColours();
void ApplyCameraView();
// A viewport over the interface area of the screen layout.
void SetupCameraProjection(float zoom);
void SetViewport3D(int x0, int y0, int x1, int y1, float centreX, float centreY, float zoom, float nearScale);
void SetOrthoProjection(float width);
// Interface units (-1..1 over the back buffer, y down); 0 when the point is not on the screen.
int ProjectToScreen(const FixedVec3& point, float& x, float& y);
// The mouse ray (world axes, unit 16.16) through the mouse's client pixel; 0 outside the external range.
int GetMouseRay(FixedVec3& direction);
int GetMouseRayAt(int mouseX, int mouseY, FixedVec3& direction);
int GetMouseGroundPoint(FixedVec3& point);
int GetMouseGroundPointAt(int mouseX, int mouseY, FixedVec3& point);
void GetCameraPlacement(FixedVec3& position, FixedVec3* backward);
void GetViewMatrixFloat(float out[3][3]);  // transposed: the columns are the view axes
void UpdateCameraBackward();

// Smooth camera motion of the free cameras.
void ResetCameraMotion(const float* velocity);
void StartCameraGlide(const float* velocity);
void StepCameraMotion(float seconds);
void ApplyCameraMotion();
void GetCameraGlideVelocity(float out[3]);

struct Material;
// The render texture the mirror camera draws into (none without a device).
Material* MirrorTextureMaterial();
void ClearMirrorTextureTo(uint32_t colour);

// View-axes helpers shared by the scene drawing: the offset of a world point from the eye in view axes (16.16).
void WorldToViewFixed(const FixedVec3& point, FixedVec3& out);
