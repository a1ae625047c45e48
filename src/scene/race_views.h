// The views of the race: the view type and the viewed car, cycling through both, and where the camera stands
// each frame in the follow, heli, TV camera, driver and custom views (with look keys, mouse look, g-force tilt
// and head shift), the TV camera's zoom and roll, and the free camera an external program may drive.
// The views write the shared camera record (16.16 position, backward vector, roll). Car axes are the columns of
// the car's orientation: right, forward, up.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "core/value_interpolator.h"

class Car;
class TrackZone;
struct GameSession;

enum ViewTypeValue : int { ViewFollow = 0, ViewHeli = 1, ViewTv = 2, ViewDriver = 3, ViewCustom = 4 };
constexpr uint32_t HostForcesCockpit = 256;  // bit of the host's option word
constexpr int HeadTrackerStaleLimit = 30;

// The camera fields of the session, kept beside it; reset when a session starts (ResetRaceViews).
struct RaceViewState {
    TrackZone* tvCamera = nullptr;  // the track zone whose reference point films the car
    int tvCameraIndex = -1;         // world object index of the track camera, -1 none
    float tvZoom = 1.0f;
    float viewPitch = 0;            // rad: the driver or custom view's pitch, also the mirror's
    float headOffset[3] = {};       // m
    float headAngles[3] = {};       // yaw, pitch, roll, rad
    float freeValues[6] = {};       // x, y, z (m), heading, pitch, roll (rad) of an external program's camera
    ValueInterpolator free[6] = {};
    int freeCameraActive = 0;
    float tvZoomLevel = 1.0f;       // 1..3
    float tvRollTarget = 0;         // rad
    ValueInterpolator tvZoomMotion = {}, tvRollMotion = {};
    int customInside = 0;
    int hudViewMode = 3;
    uint32_t trackerSignature = 0;
    int trackerStale = HeadTrackerStaleLimit;
    float carForward[3] = {0, 1, 0};  // the viewed car's forward axis at the last driver or custom camera update
    int localViewType = 255;          // the view type the local car is seen in, 255 another car
    int viewReportCountdown = 0;
    int fovChangeRate = 0;            // -500..500: grows with each ms a zoom control is held
};
extern RaceViewState gRaceView;
void ResetRaceViews();

// What the views need from the drawing side; every hook may be absent.
struct RaceViewServices {
    // The driver's head point in car axes (m): animated, or the fixed one; false leaves the seat-based point.
    bool (*driverHeadPoint)(const Car& car, bool animated, FloatVec3& out) = nullptr;
};
extern RaceViewServices gRaceViewServices;

void SelectViewType(GameSession& session, int type);
void SetViewType(int type);
bool IsViewForbidden(int type);
int DefaultDriverViewType();
void SelectDriverView();
void CycleViewType(GameSession& session, bool backward);
void CycleViewType(int direction);  // the keys: +1 forward, -1 backward
void SetViewedCar(GameSession& session, Car* car);
void ViewCar(Car* car);
void ViewPlayerById(int playerId);
// The next (or previous) car in running order, then the cars of the other slots in slot order.
void ChooseViewedCar(GameSession& session, bool backward);
void ApplyViewedCarSettings(GameSession& session);
void NotifyLocalCarView(GameSession& session);

// Once per frame: views 0, 1 and 2 here, 3 and 4 through UpdateGameCamera.
void UpdateCameraForView(GameSession& session, float frameSeconds);
// The driver and custom views; with mirror the mirror camera (looking back from the head).
void UpdateGameCamera(GameSession& session, bool mirror, float frameSeconds);
void UpdateTvZoom(GameSession& session, float frameSeconds);

void SetFreeCameraTarget(float x, float y, float z, float heading, float pitch, float roll, float seconds);
void GetFreeCameraValues(float out[6]);
void ResetFreeCamera();
int GetCameraFlags();
// Stores the current view's field of view within its limits; 1 when a limit was hit.
int SetViewFov(float newValue, float minimum, float maximum, float floor);
// Controls 19 and 20 (Zoom In, Zoom Out) narrow and widen the view while one of them is held, faster the longer
// it is held; letting go rounds the field of view to whole degrees.
void ChangeFovFromControls(GameSession& session, float frameSeconds);

// One head-tracker frame: whether its data may be used now (status word, frame signature).
bool AcceptHeadTrackerFrame(uint32_t status, uint32_t signature);

// Points the camera from `eye` along the orientation's forward column with its roll (columns right, forward, up).
void PlaceCameraFromOrientation(const FixedVec3& eye, const FloatMat3& orientation);
