// The layout editor's camera: the free camera and the camera that follows a car, their 10 ms steps, the glides
// between views, the mouse's moves, looks and orbits, the stored views and the camera a program asks for.
#include <algorithm>
#include <cmath>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "interface/translate.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "scene/editor_view.h"
#include "scene/race_views.h"
#include "scene/view_files.h"
#include "screens/layout_editor_screen.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace editor_camera {

// Moves the layout editor's camera in steps of 10 ms. Mouse events turn the view at once but
// collect changes of place in pendingMotion, which the next UpdateEditorCamera takes up together
// with the arrow keys, the world's bounds and the ground. A recalled view or a program's request
// writes the new place directly and sets viewChanged, and the following step turns that into a
// transition by lending gConfig.viewSmooth the time left. While a car is followed, its movement is
// added to the camera and to the points of a running drag. The shared state lies in gEditorView
// and the screen's EditorCameraFields; EditorCameraOpened must run before the first step, and
// EditorCameraClosed gives the user's smoothing back.
constexpr double Pi = 3.14159265358979;
constexpr double StepSeconds = 0.01;
constexpr int IdleStepsToStop = 300;       // 3 s out of view
constexpr double CarJumpMetres = 2.0;      // a followed car that moved more in one step was reset or moved
constexpr uint32_t DoubleClickMs = 250;
constexpr double CarPickRadius = 2.0;      // m about a car's reference point
constexpr double JumpDistance = 10.0;      // a double click brings the camera this near to the point

World* TheWorld() { return gWorldPtr; }
bool Ctrl() { return gMainWindow.ctrlHeld != 0; }

// World places are 16.16 fixed point with 65536 to the metre, so 1.5 m is 98304. Fixed rounds to
// the nearest unit.
double Metres(int32_t v) { return v / 65536.0; }
int32_t Fixed(double metres) { return RoundToInt32(metres * 65536.0); }
FixedVec3 Add(const FixedVec3& a, const FixedVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
FixedVec3 Sub(const FixedVec3& a, const FixedVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
// The differences are taken in 16.16 before the conversion, so the two points must lie less than
// 32768 m apart on each axis.
double Distance(const FixedVec3& a, const FixedVec3& b) {
    return std::sqrt(std::pow(Metres(a.x - b.x), 2) + std::pow(Metres(a.y - b.y), 2) + std::pow(Metres(a.z - b.z), 2));
}

// At least 1, because the mouse turns divide by the width and the height.
float ViewWidth() { return float(std::max(1, int(gDeviceState.present.backBufferWidth))); }
float ViewHeight() { return float(std::max(1, int(gDeviceState.present.backBufferHeight))); }
float Aspect() {
    const int w = int(gDeviceState.present.backBufferWidth), h = int(gDeviceState.present.backBufferHeight);
    return w > 0 && h > 0 ? float(w) / float(h) : 1.0f;
}

// The smoothing of the picture outside a transition.
float Smoothing() { return std::clamp(gConfig.viewSmooth > 0 ? gConfig.viewSmooth : 0.2f, 0.1f, 1.0f); }

// The height handed to the ground search is 4 m above the point, not the point's own height.
int32_t GroundBelow(const FixedVec3& p) { return GroundHeightAt(p.x, p.y, p.z + (4 << 16), true); }

// Only raises a point: a camera higher than the minimum height keeps its height.
void KeepAboveGround(FixedVec3& p) {
    const int32_t lowest = GroundBelow(p) + Fixed(gLayoutEdit.minimumHeight);
    if (p.z < lowest) p.z = lowest;
}

// Keeps a point inside the world's bounds (a sphere around its centre): the camera stops at the boundary.
void KeepInWorld(FixedVec3& p) {
    // Only x and y count, so the height is left alone. A point outside is drawn straight back
    // towards the centre: with a half size of 100 m, (300, 400) has d = 500 and becomes (60, 80).
    const World* w = TheWorld();
    if (!w || w->worldHalfSize <= 0) return;
    const double half = Metres(w->worldHalfSize);
    const double x = Metres(p.x), y = Metres(p.y);
    const double d = std::sqrt(x * x + y * y);
    if (d > half) {
        p.x = Fixed(x * half / d);
        p.y = Fixed(y * half / d);
    }
}

Car* ViewedCar() { return gSession ? gSession->viewedCar : nullptr; }

// Compares the car with the race's slots, so a car that is still set as viewed but no longer holds
// a slot counts as gone.
bool InRace(const Car* car) { return car && gRace && FindSlotOfCar(*gRace, car) >= 0; }

// Sets the number of steps the picture has to reach the camera: 1.5 s gives 150. A time that
// rounds to no steps starts nothing and leaves a running transition as it is.
void StartTransition(LayoutEditorScreen& e, float seconds) {
    EditorCameraFields& c = e.camera;
    const int steps = int(std::lround(double(seconds) / StepSeconds));
    if (steps <= 0) return;
    // The user's smoothing is kept only when no transition runs. During one, gConfig.viewSmooth
    // holds the time left, and saving that would lose the user's value for good.
    if (c.transitionSteps == 0) c.savedSmoothing = gConfig.viewSmooth;
    c.transitionSteps = steps;
}

float TransitionSeconds() { return std::clamp(gConfig.transition, 0.0f, 4.0f); }

// A program's camera request, taken as a view from elsewhere.
void ApplyDiDivCamera(LayoutEditorScreen& e) {
    // Turns the request into a StoredView and sends it through RecallViewRecord, so that it obeys
    // the same limits as a stored one. The slot -1 says that it comes from no slot, which leaves
    // the current slot number alone.
    EditorCameraRequest& r = gEditorView.request;
    // Cleared before the attempt, so a request that is refused, for want of a car for example, is
    // not tried again in each step.
    r.pending = false;
    StoredView view;
    view.inUse = 1;
    // Mode 2 makes the position an offset from the car's reference point, mode 1 a place in the
    // world.
    view.mode = r.follow ? 2 : 1;
    view.position = r.position;
    // Radians become 16-bit angles with 32768 for a half turn: a quarter turn gives 16384. The
    // upper limit is 32767 because 32768 would turn negative in 16 bits.
    view.heading = uint16_t(int16_t(std::clamp(RoundToInt32(double(r.yaw) * 32768.0 / Pi), -32768, 32767)));
    view.pitch = uint16_t(int16_t(std::clamp(RoundToInt32(double(r.pitch) * 32768.0 / Pi), -32768, 32767)));
    view.roll = r.roll;
    view.fov = std::clamp(r.fov, 10.0f, 120.0f);
    // Set only after success; the same step of UpdateEditorCamera reads it when it sees
    // viewChanged.
    if (RecallViewRecord(e, view, -1)) e.camera.requestSeconds = std::max(r.seconds, 0.0f);
}

// The arrows: with Ctrl the height above the ground and the roll, else a move over the ground at the speed.
void MotionStep(LayoutEditorScreen& e, float speed) {
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    const MainWindow& k = gMainWindow;
    // What the mouse and the wheel asked for since the last step comes first; the arrows then work
    // from that place.
    FixedVec3 p = Add(v.position, c.pendingMotion);
    bool moved = c.pendingMotion.x != 0 || c.pendingMotion.y != 0 || c.pendingMotion.z != 0;
    // Taken once: left in place, the same motion would be added again in the next step.
    c.pendingMotion = {0, 0, 0};
    if (Ctrl()) {
        // Height above the ground times 4 or a quarter per second; the roll towards a quarter turn either way.
        if (k.arrowUp != k.arrowDown) {
            const int32_t ground = GroundBelow(p);
            // The height is multiplied, so a camera on or under the ground needs a small positive
            // height to start from; zero would stay zero.
            const double above = std::max(Metres(p.z - ground), 0.01);
            // The factor per step is 4 to the power 0.01, about 1.014, so a hundred steps make it
            // 4: 10 m above the ground become 40 m in a second.
            const double scaled = above * std::pow(k.arrowUp ? 4.0 : 0.25, StepSeconds);
            p.z = ground + Fixed(std::max(scaled, double(gLayoutEdit.minimumHeight)));
            moved = true;
        }
        // A quarter turn takes a hundred steps, one second.
        const float rate = float(Pi / 2 * StepSeconds), quarter = float(Pi / 2);
        // Both arrows together bring the roll back to level; the max and min against 0 stop it
        // from swinging past.
        if (k.arrowLeft && k.arrowRight)
            v.roll = v.roll > 0 ? std::max(0.0f, v.roll - rate) : std::min(0.0f, v.roll + rate);
        else if (k.arrowLeft)
            v.roll = std::max(-quarter, v.roll - rate);
        else if (k.arrowRight)
            v.roll = std::min(quarter, v.roll + rate);
    } else {
        // Opposite arrows cancel each other.
        const double along = (k.arrowUp ? 1 : 0) - (k.arrowDown ? 1 : 0);
        const double aside = (k.arrowRight ? 1 : 0) - (k.arrowLeft ? 1 : 0);
        if (along != 0 || aside != 0) {
            const double step = double(speed) * StepSeconds;
            // Yaw 0 looks along +y and a quarter turn along -x. The direction to the right is (fy,
            // -fx), which the two sums below use for the sideways part.
            const double fx = -std::sin(v.yaw), fy = std::cos(v.yaw);
            // Over the ground the camera keeps its height above it along the move.
            const int32_t above = p.z - GroundBelow(p);
            p.x += Fixed((fx * along + fy * aside) * step);
            p.y += Fixed((fy * along - fx * aside) * step);
            // The bounds come before the ground is read again, so the height is taken over the
            // place the camera really gets.
            KeepInWorld(p);
            p.z = GroundBelow(p) + above;
            moved = true;
        }
    }
    // A camera that stands still is left where it is (a recalled view may lie wherever it was stored).
    if (!moved) return;
    // Repeated here for motion that came from the mouse or from the height keys, which have not
    // passed the bounds yet.
    KeepInWorld(p);
    KeepAboveGround(p);
    v.position = p;
}

// The followed car carries the camera, its drag points and its pending motion along.
void FollowStep(LayoutEditorScreen& e, Car& car) {
    // Adds what the car has moved since the last step to the camera, so the view keeps its offset.
    // The car must be in the race; UpdateEditorCamera checks that before the call.
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    const FixedVec3 ref = car.GetReferencePoint();
    // After a reset the anchor just jumps to the car's new place and the camera stays where it is
    // for this step; later steps follow from there.
    const FixedVec3 moved = c.reAnchor ? FixedVec3{0, 0, 0} : Sub(ref, c.followAnchor);
    c.reAnchor = false;
    c.followAnchor = ref;
    v.position = Add(v.position, moved);
    // The drag's points travel with the car as well, so a drag begun while following stays fixed
    // in relation to it instead of sliding away.
    c.dragCamera = Add(c.dragCamera, moved);
    c.dragPoint = Add(c.dragPoint, moved);
    const float velocity[3] = {car.velocity.x, car.velocity.y, car.velocity.z};
    // 2 m in one step would be 200 m/s, so this is taken as a jump. The picture then glides over
    // the transition time or, with that set to 0, is put in place at once.
    if (Distance(moved, {0, 0, 0}) > CarJumpMetres) {
        if (TransitionSeconds() > 0)
            StartTransition(e, TransitionSeconds());
        else
            ResetEditorGlide(v, velocity);
    }
}

// A ray (origin and unit direction, metres) against a sphere: the distance along it to the sphere, or -1.
double RaySphere(const double o[3], const double d[3], const double centre[3], double radius) {
    // Solves |m + t d| = radius for the nearer t; d must have length 1. From 10 m before the
    // centre with a radius of 2 m, b = -10, cc = 96 and disc = 4, so t = 10 - 2 = 8.
    const double m[3] = {o[0] - centre[0], o[1] - centre[1], o[2] - centre[2]};
    const double b = m[0] * d[0] + m[1] * d[1] + m[2] * d[2];
    const double cc = m[0] * m[0] + m[1] * m[1] + m[2] * m[2] - radius * radius;
    const double disc = b * b - cc;
    if (disc < 0) return -1;
    const double t = -b - std::sqrt(disc);
    // A negative t with cc <= 0 means that the ray starts inside the sphere, which counts as
    // distance 0; otherwise the sphere lies behind.
    return t >= 0 ? t : (cc <= 0 ? 0 : -1);
}

// The pointer's ray from the world's pick view (origin and unit direction, 16.16).
bool PointerRay(FixedVec3& origin, FixedVec3& direction) {
    World* w = TheWorld();
    if (!w || !w->pickView) return false;
    FloatVec3 forward;
    float scale = 1;
    return w->pickView->MouseRay(direction, origin, forward, scale);
}

// The pick has to run before its result is read. On failure the outputs stay untouched.
bool PointerPoint(FixedVec3& out, FloatVec3* normal = nullptr) {
    World* w = TheWorld();
    if (!w || !w->PickFromView(false) || !w->GetPickResult(false)) return false;
    out = w->pick.finalPoint;
    if (normal) *normal = w->pick.finalNormal;
    return true;
}

// Where a ray meets a plane (a point and a unit normal); false when it runs along it or away from it.
bool RayPlane(const FixedVec3& origin, const FixedVec3& direction, const FixedVec3& point, const FloatVec3& n,
              FixedVec3& out) {
    // Divides the height of the origin over the plane by the speed at which the ray nears it. From
    // 10 m above flat ground with d.z = -0.5, t = -10 / -0.5 = 20 m along the ray.
    const double d[3] = {Metres(direction.x), Metres(direction.y), Metres(direction.z)};
    const double denominator = d[0] * n.x + d[1] * n.y + d[2] * n.z;
    if (std::fabs(denominator) < 1e-6) return false;
    const double t = (Metres(point.x - origin.x) * n.x + Metres(point.y - origin.y) * n.y +
                      Metres(point.z - origin.z) * n.z) / denominator;
    if (t <= 0) return false;
    out = {origin.x + Fixed(d[0] * t), origin.y + Fixed(d[1] * t), origin.z + Fixed(d[2] * t)};
    return true;
}

// Runs whenever the combination of held buttons changes, also when the last one is let go. The
// drag's later steps are worked out from the values kept here and not from the step before, so
// rounding does not add up.
void BeginDrag(LayoutEditorScreen& e, int kind) {
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    c.drag = kind;
    c.dragX = c.dragY = 0;
    c.dragYaw = v.yaw;
    c.dragPitch = v.pitch;
    // Motion still waiting is counted in, because the camera will stand there after the next step;
    // a double click's jump survives the drag that the same press begins in this way.
    c.dragCamera = Add(v.position, c.pendingMotion);
    c.dragPointValid = false;
    if (kind != CameraDragMove && kind != CameraDragOrbit) return;
    FixedVec3 p;
    FloatVec3 n{0, 0, 1};
    // With nothing under the pointer the point stays invalid, and Orbit and DragMoveStep then do
    // nothing.
    if (!PointerPoint(p, &n)) return;
    c.dragPoint = p;
    c.dragNormal = FloatVec3{0, 0, 1};
    if (kind == CameraDragMove) {
        // The plane of the ground under the point; a flat one from more than a metre above it.
        if (c.dragCamera.z <= p.z + 65536 && std::fabs(n.z) > 0.2f) c.dragNormal = n;
        // The point as the drag's own ray from the camera's place meets that plane.
        FixedVec3 origin, direction, met;
        // The pick's ray may start elsewhere than the drag's camera. With the point taken from the
        // drag's own ray, the first step finds met equal to dragPoint and the camera does not
        // jump.
        if (PointerRay(origin, direction) && RayPlane(c.dragCamera, direction, p, c.dragNormal, met)) c.dragPoint = met;
    }
    c.dragPointValid = true;
}

// Both buttons: the camera turns about the ground point of the drag's start and keeps its distance from it.
void Orbit(LayoutEditorScreen& e) {
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    if (!c.dragPointValid) return;
    const double invert = (gConfig.screenFlags & EditorInvertRotate) ? -1.0 : 1.0;
    // A copy with the angles of the drag's start, needed only to get the forward direction of that
    // moment.
    EditorView before = v;
    before.yaw = c.dragYaw;
    before.pitch = c.dragPitch;
    const FloatVec3 f0 = EditorViewForward(before);
    // The right and up directions of the starting view; up is the cross product of right and
    // forward.
    const double r0[3] = {std::cos(c.dragYaw), std::sin(c.dragYaw), 0};
    const double u0[3] = {r0[1] * f0.z, -r0[0] * f0.z, r0[0] * f0.y - r0[1] * f0.x};
    const double o[3] = {Metres(c.dragCamera.x - c.dragPoint.x), Metres(c.dragCamera.y - c.dragPoint.y),
                         Metres(c.dragCamera.z - c.dragPoint.z)};
    // The offset from the ground point to the camera, split along the old forward, right and up.
    // Put together again with the new directions below, it keeps its length, and the point keeps
    // its place in the view.
    const double a = o[0] * f0.x + o[1] * f0.y + o[2] * f0.z;
    const double b = o[0] * r0[0] + o[1] * r0[1];
    const double up = o[0] * u0[0] + o[1] * u0[1] + o[2] * u0[2];
    // A drag across the full width makes a half turn, one over the full height a quarter turn. The
    // pitch stops 0.01 short of vertical.
    float yaw = float(c.dragYaw + invert * c.dragX * Pi / ViewWidth());
    if (yaw > Pi) yaw -= float(2 * Pi);
    if (yaw < -Pi) yaw += float(2 * Pi);
    const float pitch = std::clamp(float(c.dragPitch - invert * c.dragY * (Pi / 2) / ViewHeight()),
                                   float(-Pi / 2 + 0.01), float(Pi / 2 - 0.01));
    v.yaw = yaw;
    v.pitch = pitch;
    const FloatVec3 f1 = EditorViewForward(v);
    const double r1[3] = {std::cos(yaw), std::sin(yaw), 0};
    const double u1[3] = {r1[1] * f1.z, -r1[0] * f1.z, r1[0] * f1.y - r1[1] * f1.x};
    const FixedVec3 target = {c.dragPoint.x + Fixed(a * f1.x + b * r1[0] + up * u1[0]),
                              c.dragPoint.y + Fixed(a * f1.y + b * r1[1] + up * u1[1]),
                              c.dragPoint.z + Fixed(a * f1.z + up * u1[2])};
    // Assigned and not added: the target is a whole place worked out from the drag's start, so it
    // replaces what earlier mouse events left waiting.
    c.pendingMotion = Sub(target, v.position);
}

// The left button: the ground point under the pointer when the drag began stays under the pointer.
void DragMoveStep(LayoutEditorScreen& e) {
    EditorCameraFields& c = e.camera;
    FixedVec3 origin, direction, met;
    if (!c.dragPointValid || !PointerRay(origin, direction)) return;
    // Looks where the pointer now meets the drag's plane and shifts the camera by the difference.
    // If the point was taken at x = 10 and the ray now meets x = 12, the camera goes 2 m towards
    // -x.
    if (!RayPlane(c.dragCamera, direction, c.dragPoint, c.dragNormal, met)) return;
    const FixedVec3 target = Add(c.dragCamera, Sub(c.dragPoint, met));
    c.pendingMotion = Sub(target, gEditorView.position);
}

void DoubleClick(LayoutEditorScreen& e) {
    // A car goes before the ground behind it, and following it leaves the camera's place alone.
    if (Car* car = CarUnderPointer()) {
        FollowCar(e, car);
        return;
    }
    FixedVec3 p;
    if (!PointerPoint(p)) return;
    const FixedVec3 from = Add(gEditorView.position, e.camera.pendingMotion);
    const double distance = Distance(p, from);
    // Already near enough: the camera is not pushed back, and the division below cannot meet a
    // zero distance.
    if (distance <= JumpDistance) return;
    // The share of the way to go: from 50 m it is 40 / 50 = 0.8, which leaves 10 m.
    const double share = (distance - JumpDistance) / distance;
    e.camera.pendingMotion = Add(e.camera.pendingMotion,
                                 {RoundToInt32((p.x - from.x) * share), RoundToInt32((p.y - from.y) * share),
                                  RoundToInt32((p.z - from.z) * share)});
}

}  // namespace editor_camera

namespace ec = editor_camera;

// Measures from the camera to each car's reference point. Unless anyCar is set, cars out of view
// are passed over; null when none is left.
Car* FindNearestCar(bool anyCar) {
    if (!gRace) return nullptr;
    Car* best = nullptr;
    double bestDistance = 0;
    for (int i = 0; i < gRace->playerCount; ++i) {
        Car* car = gRace->slots[i].car.get();
        if (!car) continue;
        const FixedVec3 ref = car->GetReferencePoint();
        if (!anyCar && !EditorViewSees(gEditorView, ref, ec::Aspect())) continue;
        const double d = ec::Distance(ref, gEditorView.position);
        if (!best || d < bestDistance) {
            best = car;
            bestDistance = d;
        }
    }
    return best;
}

Car* CarUnderPointer() {
    FixedVec3 origin, direction;
    if (!gRace || !ec::PointerRay(origin, direction)) return nullptr;
    const double o[3] = {ec::Metres(origin.x), ec::Metres(origin.y), ec::Metres(origin.z)};
    const double d[3] = {ec::Metres(direction.x), ec::Metres(direction.y), ec::Metres(direction.z)};
    FixedVec3 ground;
    // The ground's distance is the limit to beat, so a car hidden behind a hill is not picked.
    // Where the pointer meets no ground, the limit is practically endless.
    const double groundDistance = ec::PointerPoint(ground) ? ec::Distance(ground, origin) : 1e12;
    Car* best = nullptr;
    double bestDistance = groundDistance;
    for (int i = 0; i < gRace->playerCount; ++i) {
        Car* car = gRace->slots[i].car.get();
        if (!car) continue;
        const FixedVec3 ref = car->GetReferencePoint();
        const double centre[3] = {ec::Metres(ref.x), ec::Metres(ref.y), ec::Metres(ref.z)};
        const double t = ec::RaySphere(o, d, centre, ec::CarPickRadius);
        if (t >= 0 && t < bestDistance) {
            best = car;
            bestDistance = t;
        }
    }
    return best;
}

bool FollowCar(LayoutEditorScreen& e, Car* car) {
    if (!car || !ec::InRace(car)) return false;
    ViewCar(car);
    // Logged only on the change to following, not when the viewed car is merely exchanged.
    if (gEditorView.state != CameraFollowing)
        ShowMessageLine(MessageKind::Log, "Layout editor camera follows %s",
                        gRace->slots[FindSlotOfCar(*gRace, car)].record.name);
    gEditorView.state = CameraFollowing;
    e.camera.idleSteps = 0;
    // Without a fresh anchor the first FollowStep would add the whole way from an old anchor to
    // this car.
    e.camera.followAnchor = car->GetReferencePoint();
    return true;
}

void FollowNearestCar(LayoutEditorScreen& e) {
    if (!FollowCar(e, FindNearestCar(false))) ShowMessageLine(MessageKind::Line, "%s", Translate("no cars in view"));
}

// The camera stays where it last was; only the link to the car ends.
void StopFollowing(LayoutEditorScreen& e) {
    if (gEditorView.state == CameraFollowing) ShowMessageLine(MessageKind::Log, "Layout editor camera free");
    gEditorView.state = CameraFree;
    e.camera.idleSteps = 0;
}

// The lock keeps the camera on a car that has been out of view for longer than the idle limit.
void ToggleFollowLock(LayoutEditorScreen& e) { e.camera.followLock = !e.camera.followLock; }

// Returns whether a transition was running, which lets Escape end the glide first and leave the
// editor on the next press.
bool StopTransition(LayoutEditorScreen& e) {
    EditorCameraFields& c = e.camera;
    if (c.transitionSteps <= 0) return false;
    c.transitionSteps = 0;
    c.requestSeconds = -1;
    gConfig.viewSmooth = c.savedSmoothing;
    return true;
}

void MarkEditorCameraReset() {
    LayoutEditorScreen* e = CurrentLayoutEditor();
    // Matters only while a car is followed; the mark is acted on in the next step.
    if (!e || gEditorView.state != CameraFollowing) return;
    // A replay's cars glide between their recorded places: the followed car is not re-anchored, the picture's
    // turn is put right instead.
    if (IsReplaySession())
        e->camera.turnReset = true;
    else
        e->camera.reAnchor = true;
}

// The caller sets place, angles and field of view first, since the glide is reset on the view as
// it stands.
void EditorCameraOpened(LayoutEditorScreen& e) {
    e.camera = EditorCameraFields{};
    gEditorView.state = CameraFree;
    gEditorView.request = EditorCameraRequest{};
    ResetEditorGlide(gEditorView, nullptr);
    gRaceServices.editorCameraStep = UpdateEditorCamera;
    gRaceServices.editorCameraReset = MarkEditorCameraReset;
}

// The two race services stay set after this; both return at once when no editor is open.
void EditorCameraClosed(LayoutEditorScreen& e) {
    StopTransition(e);
    gEditorView.roll = 0;
    gEditorView.state = CameraClosed;
    gEditorView.shownValid = false;
    gEditorView.request = EditorCameraRequest{};
}

// One step of 10 ms. The order matters: a request or recalled view is taken up first, then the
// smoothing is chosen, then it is decided whether the car is still followed, and last the camera
// moves and the picture glides after it.
void UpdateEditorCamera() {
    LayoutEditorScreen* editor = CurrentLayoutEditor();
    if (!editor || !gEditorView.active) return;
    LayoutEditorScreen& e = *editor;
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    if (v.request.pending) ec::ApplyDiDivCamera(e);
    // A recalled view starts the transition: the picture glides there over its time.
    if (c.viewChanged) {
        c.viewChanged = false;
        // A program's own time goes before the user's transition time; -1 means that none was
        // given.
        ec::StartTransition(e, c.requestSeconds >= 0 ? c.requestSeconds : ec::TransitionSeconds());
        c.requestSeconds = -1;
    }
    float smoothing = ec::Smoothing();
    if (c.transitionSteps > 0) {
        // "View Smooth " follows the time left, so the picture arrives as the transition ends.
        smoothing = float(c.transitionSteps * ec::StepSeconds);
        gConfig.viewSmooth = smoothing;
        // The last step still uses its short local value while the user's setting is already back.
        if (--c.transitionSteps == 0) gConfig.viewSmooth = c.savedSmoothing;
    }
    Car* car = ec::ViewedCar();
    if (v.state == CameraFollowing) {
        // This check guards the use of *car below: past this block, the following state means that
        // the car exists and has a slot.
        if (!ec::InRace(car)) {
            StopFollowing(e);
        } else if (c.transitionSteps == 0) {
            if (EditorViewSees(v, car->GetReferencePoint(), ec::Aspect()))
                c.idleSteps = 0;
            else
                c.idleSteps = std::min(c.idleSteps + 1, ec::IdleStepsToStop);
            // The count stops at the limit, so when the lock is released with the car still out of
            // view, following ends in the next step.
            if (c.idleSteps >= ec::IdleStepsToStop && !c.followLock) StopFollowing(e);
        }
    }
    if (c.turnReset) {
        c.turnReset = false;
        ResetEditorTurn(v);
    }
    if (v.state == CameraFollowing) {
        ec::FollowStep(e, *car);
        ec::MotionStep(e, gLayoutEdit.followSpeed);
        const float velocity[3] = {car->velocity.x, car->velocity.y, car->velocity.z};
        StepEditorGlide(v, smoothing, velocity, float(ec::StepSeconds));
    } else {
        // A mark left from following must not reach a car that is followed later.
        c.reAnchor = false;
        ec::MotionStep(e, gLayoutEdit.moveSpeed);
        StepEditorGlide(v, smoothing, nullptr, float(ec::StepSeconds));
    }
}

void EditorCameraMouse(LayoutEditorScreen& e, const ScreenMouseEvent& event) {
    EditorView& v = gEditorView;
    EditorCameraFields& c = e.camera;
    if (ec::Ctrl()) {
        // Forgetting the drag makes a button still held after Ctrl is released start a new one
        // from the current view, without a jump.
        c.drag = CameraDragNone;
        return;
    }
    if (event.press & 1) {
        // Two presses within 250 ms make a pair. The second one clears the mark, so a third quick
        // press begins a new pair.
        const bool twice = c.clicked && e.clockMs - c.lastClickMs < ec::DoubleClickMs;
        c.lastClickMs = e.clockMs;
        c.clicked = !twice;
        if (twice) ec::DoubleClick(e);
    }
    const int kind = event.leftHeld && event.rightHeld ? CameraDragOrbit
                     : event.leftHeld                  ? CameraDragMove
                     : event.rightHeld                 ? CameraDragLook
                                                       : CameraDragNone;
    // Going from one button to both starts afresh as well, with new start values.
    if (kind != c.drag) ec::BeginDrag(e, kind);
    if (event.dx || event.dy) {
        c.dragX += event.dx;
        c.dragY += event.dy;
        if (kind == CameraDragLook) {
            const float invert = (gConfig.screenFlags & EditorInvertLook) ? -1.0f : 1.0f;
            // Looking acts at once: on a picture 1920 wide, 192 pixels turn the view by 18
            // degrees.
            v.yaw -= invert * float(event.dx * ec::Pi) / ec::ViewWidth();
            v.pitch = std::clamp(v.pitch - invert * float(event.dy * ec::Pi / 2) / ec::ViewHeight(),
                                 float(-ec::Pi / 2 + 0.01),
                                 float(ec::Pi / 2 - 0.01));
            if (v.yaw > ec::Pi) v.yaw -= float(2 * ec::Pi);
            if (v.yaw < -ec::Pi) v.yaw += float(2 * ec::Pi);
        } else if (kind == CameraDragOrbit) {
            ec::Orbit(e);
        } else if (kind == CameraDragMove) {
            ec::DragMoveStep(e);
        }
    }
    if (event.wheel) {
        FixedVec3 target;
        if (ec::PointerPoint(target)) {
            // The distance to the point under the pointer is scaled: 20 m become 16 m, and one
            // notch back makes them 20 m again.
            const double factor = event.wheel == 1 ? 0.8 : 1.25;
            const FixedVec3 from = ec::Add(v.position, c.pendingMotion);
            const FixedVec3 to = {target.x + RoundToInt32((from.x - target.x) * factor),
                                  target.y + RoundToInt32((from.y - target.y) * factor),
                                  target.z + RoundToInt32((from.z - target.z) * factor)};
            // Added, so that several notches before the next step build on each other and on a
            // drag's motion.
            c.pendingMotion = ec::Add(c.pendingMotion, ec::Sub(to, from));
        }
    }
}

// ---- Stored views ----

void StoredViewKey(LayoutEditorScreen& e, int digit, bool ctrl, bool shift) {
    if (digit < 0 || digit > 9) return;
    // Both keys are tested first, since either one alone would also match a branch below.
    if (ctrl && shift) {
        ClearStoredView(digit);
        gStoredViews.changed = 1;
        ShowMessageLine(MessageKind::Line, Translate("Cleared view in slot %d"), digit);
    } else if (shift) {
        const EditorView& v = gEditorView;
        StoredView& s = gStoredViews.slots[digit];
        s = StoredView{};
        s.inUse = 1;
        s.mode = v.state == CameraFollowing ? 2 : 1;
        s.position = v.position;
        const Car* car = ec::ViewedCar();
        // Beside a car the offset is stored, so the view can later be recalled beside another car
        // or at another place.
        if (s.mode == 2 && ec::InRace(car)) s.position = ec::Sub(v.position, car->GetReferencePoint());
        // Negative angles wrap into 16 bits: minus a quarter turn is stored as 49152 and read back
        // through int16_t as -16384.
        s.heading = uint16_t(RoundToInt32(double(v.yaw) * 32768.0 / ec::Pi));
        s.pitch = uint16_t(RoundToInt32(double(v.pitch) * 32768.0 / ec::Pi));
        s.roll = v.roll;
        s.fov = e.fov;
        gStoredViews.changed = 1;
        e.viewSlot = digit;
        ShowMessageLine(MessageKind::Line, Translate("Stored view in slot %d"), digit);
    } else if (ctrl) {
        if (!gStoredViews.slots[digit].inUse) {
            ShowMessageLine(MessageKind::Line, Translate("No view in slot %d (%s)"), digit,
                            Translate("SHIFT + NUMBER to store a view"));
            return;
        }
        RecallView(e, digit);
    }
}

void NextStoredView(LayoutEditorScreen& e, bool backward) {
    for (int step = 1; step <= 10; ++step) {
        // The second remainder keeps the slot from 0 to 9: going back from slot 0 gives (-1 + 10)
        // % 10 = 9. The tenth step returns to the starting slot, so a single stored view is found
        // again.
        const int slot = ((e.viewSlot + (backward ? -step : step)) % 10 + 10) % 10;
        if (gStoredViews.slots[slot].inUse) {
            RecallView(e, slot);
            return;
        }
    }
    ShowMessageLine(MessageKind::Line, Translate("No stored views (%s)"), Translate("SHIFT + NUMBER to store a view"));
}

bool RecallView(LayoutEditorScreen& e, int slot) {
    if (slot < 0 || slot > 9 || !gStoredViews.slots[slot].inUse) return false;
    return RecallViewRecord(e, gStoredViews.slots[slot], slot);
}

// Returns false before the view is touched if the mode is unknown or no car can be followed. On
// success the camera stands at the new place at once, and the picture follows by the transition.
bool RecallViewRecord(LayoutEditorScreen& e, const StoredView& s, int slot) {
    EditorView& v = gEditorView;
    FixedVec3 position = s.position;
    if (s.mode == 2) {
        // A view kept beside a car: beside the car already followed (or the one a program names), else the car
        // nearest to the camera.
        Car* car = v.state == CameraFollowing || slot < 0 ? ec::ViewedCar() : FindNearestCar(true);
        if (!ec::InRace(car)) {
            ShowMessageLine(MessageKind::Error, "%s", Translate("No car to follow"));
            return false;
        }
        ViewCar(car);
        const FixedVec3 ref = car->GetReferencePoint();
        // Set together with the place, so the next FollowStep adds only what the car has moved
        // since.
        e.camera.followAnchor = ref;
        position = ec::Add(ref, s.position);
    } else if (s.mode != 1) {
        ShowMessageLine(MessageKind::Error, "%s", Translate("Invalid view mode"));
        return false;
    }
    v.position = position;
    v.yaw = float(int16_t(s.heading) * ec::Pi / 32768.0);
    v.pitch = float(int16_t(s.pitch) * ec::Pi / 32768.0);
    // A value that is not a number would pass through the clamp, so it is replaced first.
    v.roll = std::clamp(std::isfinite(s.roll) ? s.roll : 0.0f, float(-ec::Pi / 2), float(ec::Pi / 2));
    e.fov = std::clamp(std::isfinite(s.fov) ? s.fov : 60.0f, 10.0f, 120.0f);
    v.fov = e.fov;
    // Twice the tangent of half the angle: 60 degrees give about 1.155. SetFov uses the same
    // formula, and the two must agree.
    v.zoom = float(2.0 * std::tan(double(e.fov) * ec::Pi / 360.0));
    gConfig.editorFov = e.fov;
    if (slot >= 0) e.viewSlot = slot;
    // The stored mode is used directly as the camera's state, so 1 and 2 must stay the numbers of
    // the free and the following camera.
    v.state = s.mode;
    e.camera.idleSteps = 0;
    // Motion still waiting belongs to the old place and would shift the recalled view.
    e.camera.pendingMotion = {0, 0, 0};
    e.camera.viewChanged = true;
    return true;
}
