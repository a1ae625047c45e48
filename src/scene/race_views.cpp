// Views of the race: view type and viewed car choices, the follow, heli and TV camera placements, the driver
// and custom views with head motion, the TV zoom and the external free camera.
#include "scene/race_views.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "core/startup_log.h"
#include "graphics/device_state.h"
#include "input/controls.h"
#include "input/head_tracking.h"
#include "race/game_session.h"
#include "race/local_controls.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_object.h"

// Decides which car is watched and how, and places gCamera for it. Choices end in SelectViewType
// or SetViewedCar, which keep the session, the per-car settings and the view report in step.
// UpdateCameraForView then dispatches on gGame.viewType: driver and custom views build an eye
// point and an orientation from the car, the others put the camera at a track position or let it
// trail the car. gRaceView carries what passes between the steps, such as head angles, the chosen
// TV camera and its zoom, which UpdateTvZoom reads after the camera was placed.
RaceViewState gRaceView;
RaceViewServices gRaceViewServices;

namespace {

constexpr float HeliDistance = 10.0f, HeliHeight = 60.0f;  // m
constexpr float HeadAboveSeat = 0.65f;                      // m: the head point without a driver figure
constexpr float MirrorForward = 0.6f;                       // m
constexpr float InsideMargin = 0.2f;                        // m
constexpr int ViewReportSteps = 250;
constexpr int FovRateLimit = 500;
// The rate counts milliseconds held, so at its limit of 500 the angle changes by 500 * 0.06 = 30
// degrees a second.
constexpr float FovDegreesPerRateSecond = 0.06f;

double Metres(int32_t v) { return v / 65536.0; }
int32_t Fixed(double m) { return RoundToInt32(m * 65536.0); }

bool IsLocal(const GameSession& s, const Car* car) { return car && s.localCar == car; }
bool CockpitForced() { return (Net().HostOptions() & HostForcesCockpit) != 0; }

// The columns of an orientation are the car's axes in the world: 0 right, 1 forward, 2 up.
FloatVec3 Column(const FloatMat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

FloatMat3 Multiply(const FloatMat3& a, const FloatMat3& b) {
    FloatMat3 out;
    MultiplyMat3(a, b, out);
    return out;
}

// Rotation about a unit axis (world axes) by an angle, right-handed.
FloatMat3 AxisRotation(const FloatVec3& axis, float angle) { return AxisAngleMat3(axis, angle); }

// Points the camera from `eye` at `target`, no roll.
void LookAt(const FixedVec3& eye, const double target[3]) {
    Camera& c = *gCamera;
    c.position = eye;
    FixedVec3 back = {Fixed(Metres(eye.x) - target[0]), Fixed(Metres(eye.y) - target[1]),
                      Fixed(Metres(eye.z) - target[2])};
    // An eye at the target gives no direction; the camera then moves but keeps the direction it
    // had.
    if (NormaliseFixed(back)) c.backward = back;
    c.roll = 0;
}

void SmoothedPoint(const Car& car, double out[3]) {
    for (int k = 0; k < 3; ++k) out[k] = car.progress.view[k].value;
    // Before the first progress step the smoothing has not started: take the car itself.
    if (out[0] == 0 && out[1] == 0 && out[2] == 0) {
        out[0] = Metres(car.position.x), out[1] = Metres(car.position.y), out[2] = Metres(car.position.z);
    }
}

// The follow placement: the camera keeps its bearing from the target like a string, at distance d and height h.
void PlaceOnString(const Car& car, const double target[3], double distance, double height, bool carBearing) {
    // The camera's present position is an input: its bearing from the target is kept and only the
    // distance is corrected. An eye 6 m and 8 m off in x and y, asked for distance 5, goes to 3
    // and 4. With carBearing the bearing is the one straight behind the car.
    Camera& c = *gCamera;
    double dx = Metres(c.position.x) - target[0], dy = Metres(c.position.y) - target[1];
    const double dz = Metres(c.position.z) - target[2];
    double length = std::sqrt(dx * dx + dy * dy);
    if (carBearing) {
        const FloatVec3 f = Column(car.orientation, 1);
        dx = -f.x, dy = -f.y, length = std::sqrt(dx * dx + dy * dy);
    }
    FixedVec3 eye = c.position;
    // Almost straight above or below the target the bearing means nothing, so the eye stays and
    // only turns. The heli view passes: 60 m up needs more than 3.75 m sideways, and it has 10.
    if (length > std::abs(dz) / 16 && length > 0) {
        eye = {Fixed(target[0] + dx / length * distance), Fixed(target[1] + dy / length * distance),
               Fixed(target[2] + height)};
    }
    LookAt(eye, target);
}

void FollowOrHeli(GameSession& s, int type) {
    const Car& car = *s.viewedCar;
    double target[3];
    SmoothedPoint(car, target);
    target[2] += gConfig.fvHeight;
    if (type == ViewHeli)
        PlaceOnString(car, target, HeliDistance, HeliHeight, false);
    else
        PlaceOnString(car, target, gConfig.fvDist, gConfig.fvDist * std::sin(gConfig.fvPitch * PiFloat / 180), gConfig.fvDir != 0);
}

// A track camera object places the camera and gives the zoom; it looks at the car.
void SetupTrackCamera(const CameraPosition& camera, const Car& car) {
    const FixedVec3 eye = {camera.x, camera.y, Fixed(camera.height)};
    const double target[3] = {Metres(car.position.x), Metres(car.position.y), Metres(car.position.z)};
    LookAt(eye, target);
    const double dx = target[0] - Metres(eye.x), dy = target[1] - Metres(eye.y), dz = target[2] - Metres(eye.z);
    // Kept for UpdateTvZoom, which takes it as the base zoom while tvCameraIndex is not -1.
    gRaceView.tvZoom = camera.ZoomFor(float(std::sqrt(dx * dx + dy * dy + dz * dz)), true);
}

void TvCameraView(GameSession& s) {
    World* world = gWorldPtr;
    RaceViewState& v = gRaceView;
    // With nobody to watch, the camera stands 1 m above the first grid place and keeps its
    // direction.
    if (!s.viewedCar) {
        gGame.viewType = ViewTv;
        if (!world) return;
        FixedVec3 grid;
        float heading = 0;
        world->GetGridPosition(grid, heading, 0, false);
        Camera& c = *gCamera;
        c.position = {grid.x, grid.y, grid.z + FixedOne};
        return;
    }
    const Car& car = *s.viewedCar;
    // Cleared on each pass, so that a zone the car has left no longer sets the zoom. A placed zone
    // is tried first, then a camera object for the car's area, and last the follow placement.
    v.tvCamera = nullptr;
    if (world) {
        if (TrackZone* zone = world->FindPlacedZoneAt(car.position.x, car.position.y)) {
            const FixedVec3& r = zone->referencePoint;
            const double dx = Metres(r.x - car.position.x), dy = Metres(r.y - car.position.y);
            const double dz = Metres(r.z - car.position.z);
            const double horizontal = std::sqrt(dx * dx + dy * dy);
            // The zone's point must be more than 256/65536 m (about 4 mm) from the car and not
            // almost straight above or below it; otherwise the search goes on as if there were no
            // zone.
            if (horizontal > std::abs(dz) / 16 && std::sqrt(horizontal * horizontal + dz * dz) * 65536.0 > 256) {
                v.tvCamera = zone;
                v.tvCameraIndex = -1;
                const double target[3] = {Metres(car.position.x), Metres(car.position.y), Metres(car.position.z)};
                LookAt(r, target);
                return;
            }
        }
        int index = world->FindTriangleArea(car.position);
        if (index >= int(world->objects.size())) index = -1;
        // Stored even when the object is no camera; the zoom then comes from the tvZoom of 1 set
        // further down.
        v.tvCameraIndex = index;
        if (index >= 0 && world->objects[size_t(index)]->GetKind() == KindCamera) {
            SetupTrackCamera(static_cast<const CameraPosition&>(*world->objects[size_t(index)]), car);
            return;
        }
    } else {
        v.tvCameraIndex = -1;
    }
    v.tvZoom = 1.0f;
    double target[3];
    SmoothedPoint(car, target);
    PlaceOnString(car, target, gConfig.fvDist, gConfig.fvDist * std::sin(gConfig.fvPitch * PiFloat / 180), false);
}

// Head tracking: a fresh tracker frame turns the head from the look angle and moves it (metres). A failing read
// closes head tracking; a stale or invalid frame leaves the head as the look state has it.
bool TrackedHead(GameSession& s) {
    if (gHeadTracking.state != HeadTrackingRunning) return false;
    platform::HeadTrackRecord r;
    if (TrackIRGetData(&r) != 0) {
        LogStep("TrackIR : could not get data");
        CloseTrackIR();
        return false;
    }
    if (!AcceptHeadTrackerFrame(r.status, r.signature)) return false;
    const float values[6] = {r.yaw, r.pitch, r.roll, r.x, r.y, r.z};
    // std::clamp lets a NaN through, and it would spread into the camera's orientation. Nothing in
    // gRaceView's head state is written before these checks, so a refused frame leaves the look
    // state's angles whole.
    for (float value : values)
        if (!std::isfinite(value)) return false;
    RaceViewState& v = gRaceView;
    // The raw angles become fractions of a half turn before clamping: a yaw of 16383 is a half
    // turn, and with a look angle of a quarter turn added the sum of 1.5 stops at 1. Pitch is held
    // between about -24 and 90 degrees.
    v.headAngles[0] = std::clamp(r.yaw / 16383 + s.lookAngle / PiFloat, -1.0f, 1.0f) * PiFloat;
    v.headAngles[1] = std::clamp(-r.pitch / 16383, -0.133f, 0.5f) * PiFloat;
    v.headAngles[2] = std::clamp(-r.roll / 16383, -0.5f, 0.5f) * PiFloat;
    v.headOffset[0] = -r.x / 65536;
    // The tracker's z moves the head along the car and its y moves it up.
    v.headOffset[1] = -r.z / 65536;
    v.headOffset[2] = r.y / 65536;
    return true;
}

// The head's angles from the look state, the free camera, the mouse or the head tracker.
void HeadAngles(GameSession& s, float frameSeconds, bool custom) {
    RaceViewState& v = gRaceView;
    float* angles = v.headAngles;
    // The free camera replaces the look angle, the mouse and the tracker. Its interpolators
    // advance here only, so they stand still while the view looks behind. The driver view takes
    // just its angles; the custom view takes the offset too.
    if (v.freeCameraActive) {
        for (ValueInterpolator& i : v.free) i.Advance(frameSeconds);
        if (custom)
            for (int k = 0; k < 3; ++k) v.headOffset[k] = v.free[k].value;
        for (int k = 0; k < 3; ++k) angles[k] = v.free[3 + k].value;
        return;
    }
    // Set before the mode is looked at, because the mouse modes may replace only the yaw and a
    // refused tracker frame replaces nothing.
    angles[0] = s.lookAngle, angles[1] = v.viewPitch, angles[2] = 0;
    const int mode = custom ? gCarViews.lookFunction : gConfig.steerLook;
    if ((mode == 2 || mode == 3) && gSessionDisplay.cursorHidden) {
        const float amount = gConfig.steerLookAmount, reduce = gConfig.steerLookReduce;
        const float x = CubicBlend(std::clamp(-amount * gMainWindow.screenX, -1.0f, 1.0f), reduce);
        angles[0] = std::clamp(x + s.lookAngle / PiFloat, -1.0f, 1.0f) * PiFloat;
        // Replaces the view pitch instead of adding to it; a blend result of 1 is an eighth of a
        // half turn, 22.5 degrees.
        if (mode == 3)
            angles[1] = CubicBlend(std::clamp(-gMainWindow.screenY * amount, -1.0f, 1.0f), reduce) * PiFloat * 0.125f;
    } else if (mode == 0) {
        TrackedHead(s);
    }
}

// The eye point in car axes.
FloatVec3 EyePoint(const Car& car, bool custom) {
    FloatVec3 head = {car.figures.driverSeat.x, car.figures.driverSeat.y,
                      car.figures.driverSeat.z + HeadAboveSeat};
    const bool animated = !custom && !gConfig.disableAnimView;
    // The result is not needed: a service that has no head point leaves the seat-based one in
    // place. The custom view asks for the unanimated point, so its offsets do not move with the
    // figure.
    if (gRaceViewServices.driverHeadPoint) gRaceViewServices.driverHeadPoint(car, animated, head);
    return head;
}

}  // namespace

void ResetRaceViews() {
    gRaceView = RaceViewState{};
    for (ValueInterpolator& i : gRaceView.free) i.Init(0, 0);
    // Rests at 1, not 0, because UpdateTvZoom multiplies the base zoom by it.
    gRaceView.tvZoomMotion.Init(1.0f, 0);
    gRaceView.tvRollMotion.Init(0, 0);
}


bool IsViewForbidden(int type) { return CockpitForced() && (type == ViewCustom || type == ViewFollow); }

int DefaultDriverViewType() {
    if (CockpitForced()) return ViewDriver;
    return gConfig.driverPosView ? ViewCustom : ViewDriver;
}

void SelectViewType(GameSession& s, int type) {
    if (!s.viewedCar) type = ViewTv;
    // Must run before the new type is stored: ResetFreeCamera does nothing unless the current type
    // is a driver or custom view, so leaving one of these would keep the free camera active.
    // Choosing the same driver or custom view again keeps it.
    if (type != gGame.viewType || type < ViewDriver) ResetFreeCamera();
    gGame.viewType = type;
    RaceViewState& v = gRaceView;
    v.tvZoomLevel = 1.0f;
    v.tvRollTarget = 0;
    v.tvZoomMotion.Init(1.0f, 0);
    v.tvRollMotion.Init(0, 0);
    // This and the report read gGame.viewType, so they follow its assignment.
    ApplyViewedCarSettings(s);
    NotifyLocalCarView(s);
    if (!gGame.graphicsOff && Dev()) LayoutScreens();
}

void SetViewType(int type) {
    GameSession* s = gSession;
    if (!s || type > ViewCustom || type < 0) return;
    // The host's rule binds only the local player's own car; other cars may be watched in the
    // forbidden views.
    if (IsLocal(*s, s->viewedCar) && IsViewForbidden(type)) type = ViewDriver;
    SelectViewType(*s, type);
}

void SelectDriverView() {
    if (gSession) SelectViewType(*gSession, DefaultDriverViewType());
}

void CycleViewType(GameSession& s, bool backward) {
    // Adding 4 modulo 5 steps back without going negative: 0 becomes 4.
    int type = backward ? (gGame.viewType + 4) % 5 : (gGame.viewType + 1) % 5;
    if (IsLocal(s, s.viewedCar) && CockpitForced() && (type == ViewCustom || type == ViewFollow))
        type = backward ? ViewDriver : ViewHeli;
    SelectViewType(s, type);
}

void CycleViewType(int direction) {
    if (gSession) CycleViewType(*gSession, direction < 0);
}

void SetViewedCar(GameSession& s, Car* car) {
    s.viewedCar = car;
    if (IsLocal(s, car) && IsViewForbidden(gGame.viewType)) {
        // SelectViewType applies the car's settings and reports the view itself, hence the early
        // return.
        SelectViewType(s, ViewDriver);
        return;
    }
    ApplyViewedCarSettings(s);
    NotifyLocalCarView(s);
}

void ViewCar(Car* car) {
    if (gSession && gRace) SetViewedCar(*gSession, car);
}

void ViewPlayerById(int playerId) {
    if (!gSession || !gRace) return;
    PlayerSlot* slot = FindPlayerById(*gRace, playerId);
    if (slot && slot->car) SetViewedCar(*gSession, slot->car.get());
}

void ChooseViewedCar(GameSession& s, bool backward) {
    Race* race = gRace;
    if (!race || race->playerCount == 0) {
        s.viewedCar = nullptr;
        return;
    }
    Car* list[MaxRacePlayers];
    bool listed[MaxRacePlayers] = {};
    int n = 0;
    // Cars are listed in running order, then those it did not name in slot order; in phase 2 by
    // slot alone. With three cars and an order of 2, 0 the list is 2, 0, 1, so going forward from
    // slot 0 shows slot 1 and then slot 2.
    if (gGame.sessionPhase != 2)
        for (int i = 0; i < race->runningOrderLength && i < MaxRacePlayers; ++i) {
            const int slot = race->runningOrder[i];
            if (slot >= race->playerCount || listed[slot]) continue;
            // Marked even when the slot has no car, so a slot repeated in the order is handled
            // once.
            listed[slot] = true;
            if (race->slots[slot].car) list[n++] = race->slots[slot].car.get();
        }
    for (int slot = 0; slot < race->playerCount; ++slot)
        if (!listed[slot] && race->slots[slot].car) list[n++] = race->slots[slot].car.get();
    if (n == 0) {
        s.viewedCar = nullptr;
        return;
    }
    int at = -1;
    for (int i = 0; i < n; ++i)
        if (list[i] == s.viewedCar) at = i;
    // A car that is not in the list leads to the first one. Adding n - 1 keeps the backward step
    // from going negative: 0 of 3 becomes 2.
    Car* next = at < 0 ? list[0] : list[backward ? (at + n - 1) % n : (at + 1) % n];
    SetViewedCar(s, next);
}

void ApplyViewedCarSettings(GameSession& s) {
    Car* car = s.viewedCar;
    if (car && (gGame.viewType == ViewDriver || gGame.viewType == ViewCustom)) SwitchCarViews(car->code);
    // Puts the camera 1 m behind the new car, since the follow placement takes its bearing from
    // where the camera is; otherwise it would start on the side of the previous view.
    if (car && gGame.viewType == ViewFollow && !s.editorOpen) {
        const FloatVec3 f = Column(car->orientation, 1);
        const FixedVec3 p = car->GetReferencePoint();
        gCamera->position = {p.x - Fixed(f.x), p.y - Fixed(f.y), p.z - Fixed(f.z)};
    }
    if (Dev()) LayoutScreens();
}

void NotifyLocalCarView(GameSession& s) {
    if (!s.localCar) return;
    // 255 stands for the local car not being the one watched. The countdown starts again only when
    // the value changes.
    const int seen = s.viewedCar == s.localCar ? gGame.viewType : 255;
    if (seen != gRaceView.localViewType) gRaceView.viewReportCountdown = ViewReportSteps;
    gRaceView.localViewType = seen;
}

void UpdateCameraForView(GameSession& s, float frameSeconds) {
    const int type = gGame.viewType;
    if (type >= ViewDriver) {
        if (s.viewedCar) UpdateGameCamera(s, false, frameSeconds);
        else TvCameraView(s);
        return;
    }
    if (!s.viewedCar || type == ViewTv) {
        TvCameraView(s);
        return;
    }
    FollowOrHeli(s, type);
}

void PlaceCameraFromOrientation(const FixedVec3& eye, const FloatMat3& o) {
    Camera& c = *gCamera;
    c.position = eye;
    const FloatVec3 f = Column(o, 1), r = Column(o, 0);
    FixedVec3 back = {Fixed(-f.x), Fixed(-f.y), Fixed(-f.z)};
    // The camera is stored as position, backward axis and roll, not as a matrix, so the
    // orientation is taken apart here. Without a usable forward axis the old direction and roll
    // stay.
    if (!NormaliseFixed(back)) return;
    c.backward = back;
    c.roll = 0;
    // The view has to be rebuilt with roll 0 first, because its first two rows are read below as
    // the unrolled right and up axes.
    ApplyCameraView();
    // The roll that turns the unrolled right axis into the orientation's right axis about the view axis.
    const FixedMat3& v = gCameraState.view;
    const double rr = (r.x * v.m[0][0] + r.y * v.m[0][1] + r.z * v.m[0][2]) / 65536.0;
    const double ru = (r.x * v.m[1][0] + r.y * v.m[1][1] + r.z * v.m[1][2]) / 65536.0;
    // The factor is 32768 / pi, so a quarter turn is 16384; a half turn wraps in 16 bits to
    // -32768, the same angle.
    c.roll = int16_t(RoundToInt32(std::atan2(-ru, rr) * 10430.378350470453));
}

void UpdateGameCamera(GameSession& s, bool mirror, float frameSeconds) {
    Car* carPtr = s.viewedCar;
    if (!carPtr) return;
    const Car& car = *carPtr;
    RaceViewState& v = gRaceView;
    const bool custom = gGame.viewType == ViewCustom;
    // Only the free camera and the head tracker write the offset, so without this the last one
    // would stay on.
    for (float& h : v.headOffset) h = 0;
    FloatMat3 orientation = car.orientation;
    const bool behind = s.lookState == 4 || mirror;
    const FloatVec3 up = Column(car.orientation, 2), forward = Column(car.orientation, 1);
    const FloatVec3 g = car.gForce;
    // The arctangent softens large loads: 1 g gives 0.785 and no load gives more than 1.571, which
    // bounds the tilt and the head movement below.
    const float lateral = std::atan(g.x), longitudinal = std::atan(g.y), vertical = std::atan(g.z);
    if (behind) {
        orientation = Multiply(AxisRotation(up, PiFloat), car.orientation);
        for (float& a : v.headAngles) a = 0;
    } else {
        v.viewPitch = (custom ? gCarViews.customPitch : gCarViews.inCarPitch) * PiFloat / 180;
        // Done before the head turns, so that the head's axes are those of the tilted view. At 2
        // degrees per g, a lateral 1 g tilts by 2 * 0.785 = 1.57 degrees.
        if (gConfig.tiltDpg > 0.001f && !custom)
            orientation = Multiply(AxisRotation(forward, -gConfig.tiltDpg * PiFloat / 180 * lateral), orientation);
        HeadAngles(s, frameSeconds, custom);
        // Yaw about the car's up axis, then pitch about its right axis and roll about its forward axis.
        const FloatVec3 right = Column(orientation, 0), ahead = Column(orientation, 1), top = Column(orientation, 2);
        // The rightmost factor acts first: pitch, then roll, then yaw, all about the axes from
        // before the head turned. Yaw coming last keeps a pitched view level with the car when
        // looking aside.
        FloatMat3 turn = Multiply(AxisRotation(ahead, v.headAngles[2]), AxisRotation(right, v.headAngles[1]));
        turn = Multiply(AxisRotation(top, v.headAngles[0]), turn);
        orientation = Multiply(turn, orientation);
    }
    for (int k = 0; k < 3; ++k) v.carForward[k] = (&forward.x)[k];
    FloatVec3 eye = EyePoint(car, custom);
    if (mirror) {
        // The mirror looks back from the car's centre line, ahead of the head point.
        eye.x = 0;
        eye.y += MirrorForward;
    } else if (behind) {
        eye.x = 0;
    } else if (custom) {
        // The custom view's offsets move the eye from the driver's fixed head point (their ranges, a few metres
        // sideways and along, 0.6 m up or down, are measured from there), so the default view is the driver's.
        for (int k = 0; k < 3; ++k) (&eye.x)[k] += gCarViews.customOffset[k] + v.headOffset[k];
        const FloatVec3& seat = car.figures.driverSeat;
        // A box around the seat: less than 0.7 m sideways, less than 1.8 m along and higher than
        // 0.1 m below the seat. It is tested before the load shift below, so cornering does not
        // switch the drawing mode back and forth.
        v.customInside = std::abs(eye.x) < 0.9f - InsideMargin && eye.z > seat.z - 0.3f + InsideMargin &&
                         std::abs(eye.y) < 2.0f - InsideMargin;
        const int mode = gCarViews.customDraw;
        // Mode 2 picks 4 inside the car and 3 outside; other modes pass unchanged.
        v.hudViewMode = mode == 2 ? (v.customInside ? 4 : 3) : mode;
    } else {
        for (int k = 0; k < 3; ++k) (&eye.x)[k] += v.headOffset[k] + gCarViews.inCarOffset[k];
    }
    if (!mirror) {
        // The load shift fades as the head turns away: whole when looking ahead, half at 90
        // degrees, none at a half turn.
        const float keep = 1 - std::abs(v.headAngles[0]) / PiFloat;
        eye.x -= gConfig.lspg * lateral * keep;
        eye.y -= gConfig.fspg * longitudinal * keep;
        eye.z -= gConfig.vspg * vertical * keep;
    }
    FixedVec3 world;
    // The eye is in car axes, so it is placed with the car's own orientation, not with the tilted
    // and turned one.
    PlaceFloatVector(car.orientation, eye, car.position, world);
    PlaceCameraFromOrientation(world, orientation);
}

void UpdateTvZoom(GameSession& s, float frameSeconds) {
    RaceViewState& v = gRaceView;
    // Stays 2 when neither a track camera nor a zone was found. A zone's angle of 90 degrees gives
    // the same: 2 * tan(45 degrees) = 2.
    float base = 2.0f;
    if (v.tvCameraIndex != -1)
        base = v.tvZoom;
    else if (v.tvCamera)
        base = 2.0f * std::tan(v.tvCamera->referenceValue * PiFloat / 360.0f);
    const float delay = gConfig.cameraDelay;
    const MainWindow& w = gMainWindow;
    if (w.ctrlHeld) {
        if (w.arrowLeft && w.arrowRight) {
            v.tvRollTarget = 0;
            v.tvRollMotion.Start(0, 0, delay);
        } else if (w.arrowLeft || w.arrowRight) {
            // The roll target moves a quarter turn per second and stops at a quarter turn either
            // way; both arrows together bring it back.
            v.tvRollTarget = std::clamp(v.tvRollTarget + (w.arrowLeft ? -1 : 1) * PiFloat / 2 * frameSeconds, -PiFloat / 2, PiFloat / 2);
            v.tvRollMotion.Start(v.tvRollTarget, 0, delay);
        }
        if (w.arrowUp && w.arrowDown) {
            v.tvZoomLevel = 1;
            v.tvZoomMotion.Start(1, 0, delay);
        } else if (w.arrowUp || w.arrowDown) {
            v.tvZoomLevel = std::clamp(v.tvZoomLevel + (w.arrowUp ? 1 : -1) * frameSeconds, 1.0f, 3.0f);
            // A higher level means a smaller factor: level 2 halves the base, level 3 leaves a
            // third.
            v.tvZoomMotion.Start(1 / v.tvZoomLevel, 0, delay);
        }
    }
    // Advanced without Ctrl as well, so a started move finishes after the keys are released.
    v.tvZoomMotion.Advance(frameSeconds);
    v.tvRollMotion.Advance(frameSeconds);
    s.zoomFactor = v.tvZoomMotion.value * base;
    // Replaces the roll of 0 that LookAt leaves, so it has to come after the camera's placement.
    gCamera->roll = int16_t(RoundToInt32(v.tvRollMotion.value * 10430.0f));
}

void SetFreeCameraTarget(float x, float y, float z, float heading, float pitch, float roll, float seconds) {
    if (gGame.viewType < ViewDriver) return;
    RaceViewState& v = gRaceView;
    v.freeCameraActive = 1;
    const float target[6] = {x, y, z, std::clamp(heading, -PiFloat, PiFloat), std::clamp(pitch, -PiFloat / 2, PiFloat / 2),
                             std::clamp(roll, -PiFloat / 2, PiFloat / 2)};
    for (int k = 0; k < 6; ++k) {
        v.freeValues[k] = target[k];
        // No time given means a jump to the target instead of a move.
        if (seconds > 0)
            v.free[k].Start(target[k], 0, seconds);
        else
            v.free[k].Init(target[k], 0);
    }
}

void GetFreeCameraValues(float out[6]) {
    // These are the values reached so far, not the targets, which are in freeValues.
    for (int k = 0; k < 6; ++k) out[k] = gGame.viewType >= ViewDriver ? gRaceView.free[k].value : 0.0f;
}

void ResetFreeCamera() {
    if (gGame.viewType < ViewDriver) return;
    RaceViewState& v = gRaceView;
    v.freeCameraActive = 0;
    for (int k = 0; k < 6; ++k) {
        v.freeValues[k] = 0;
        v.free[k].Init(0, 0);
    }
}

int GetCameraFlags() { return gGame.viewType >= ViewDriver ? gRaceView.freeCameraActive : 0; }

int SetViewFov(float value, float minimum, float maximum, float floor) {
    float* fov = GetFovLimits(nullptr, nullptr, nullptr);
    float stored = std::clamp(value, minimum, maximum);
    // Applied last, so a floor above the maximum wins.
    if (stored < floor) stored = floor;
    *fov = stored;
    ShowMessageLine(MessageKind::Notice, "FOV %.0f\xB0", stored);
    if (Dev()) LayoutScreens();
    // Judged by the requested value, so reaching a limit exactly counts too; the caller stops its
    // rate on 1.
    return value <= minimum || value >= maximum ? 1 : 0;
}

void ChangeFovFromControls(GameSession& s, float frameSeconds) {
    RaceViewState& v = gRaceView;
    const bool gate = s.keyboardGate != 0;
    const bool in = IsControlDown(CtlZoomIn, gate), out = IsControlDown(CtlZoomOut, gate);
    float low = 30, high = 160;
    float* fov = GetFovLimits(&low, &high, nullptr);
    if (in != out) {
        const int ms = int(std::lround(frameSeconds * 1000.0f));
        // The longer a key is held the faster the angle changes: after 250 ms it is 15 degrees a
        // second. Changing direction first works the old rate down.
        v.fovChangeRate = std::clamp(v.fovChangeRate + (out ? ms : -ms), -FovRateLimit, FovRateLimit);
        const float wanted = *fov + float(v.fovChangeRate) * frameSeconds * FovDegreesPerRateSecond;
        if (SetViewFov(wanted, low, high, low)) v.fovChangeRate = 0;
        return;
    }
    // On release the angle goes to the next whole degree in the direction it was moving: 72.3
    // becomes 73 when growing and 72 when shrinking.
    if (v.fovChangeRate == 0) return;
    *fov = v.fovChangeRate > 0 ? std::ceil(*fov) : std::floor(*fov);
    v.fovChangeRate = 0;
    if (gGame.viewType == ViewCustom) gCarViews.changed = 1;  // saved with the car's views
}

bool AcceptHeadTrackerFrame(uint32_t status, uint32_t signature) {
    RaceViewState& v = gRaceView;
    if (status != 0) {
        // A bad status uses up the allowance at once; only a frame with a new signature is
        // accepted after it.
        v.trackerStale = HeadTrackerStaleLimit;
        return false;
    }
    if (signature == v.trackerSignature) {
        // A repeated signature means no new frame. A few are tolerated, and the count stops at the
        // limit.
        v.trackerStale = std::min(v.trackerStale + 1, HeadTrackerStaleLimit);
    } else {
        v.trackerSignature = signature;
        v.trackerStale = 0;
    }
    return v.trackerStale < HeadTrackerStaleLimit;
}
