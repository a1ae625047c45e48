// The car object: construction, the resets that put a car back on the track, and the switch between local
// simulation and remote driving.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/message_sink.h"
#include "core/translations.h"
#include "core/vector_maths.h"
#include "vehicle/car.h"
#include "physics/physics_services.h"
#include "world/world.h"

using namespace vecmath;

namespace {
constexpr int MaxPlacementAttempts = 12;
constexpr int32_t LowestHeight = -20 * 65536;   // 16.16: a car outside these heights is out of bounds
constexpr int32_t HighestHeight = 80 * 65536;
constexpr int ResetAheadNodes = 30;             // a reset spot this close ahead of a moving car raises a yellow

// Writes the low byte first on every machine. Going through unsigned keeps the shifts well defined
// for negative values: -1 becomes four 0xFF bytes.
void PutI32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The delta points from b to a with its height zeroed, so a height difference adds nothing to the
// distance.
float HorizontalDistance(const FixedVec3& a, const FixedVec3& b, FloatVec3& delta) {
    FloatVec3 d = ToMetres(FixedSub(a, b));
    delta = {d.x, d.y, 0};
    return std::sqrt(d.x * d.x + d.y * d.y);
}
}  // namespace

Car::Car() {
    controls[ControlSteer] = 0x8000;
    controls[ControlReset] = 255;
    InitBase(true, true, nullptr);
    lazyFreeAnchors = true;
    mass = 1200.0f;
    massBase.mass = 1200.0f;
    driveMask = 3;
    drivetrain.gear = 1;
    gearCopy = 1;
    gearCount = 7;
    engine.Init();
    figures.enginePosition = {0, 1.5f, 0};
    tankPosition = {0, -1.5f, 0};
    wheelModel.Init();
    LinkParts();
    ResetDriveState();
}

Car::~Car() { FreeDriverMoves(); }

// The drivetrain gets pointers into this car and the remote flag as a plain value, so this must
// run again whenever isRemote changes, as both mode switches do.
void Car::LinkParts() {
    drivetrain.engine = &engine;
    drivetrain.setup = setup;
    drivetrain.wheelCount = wheelCount;
    drivetrain.wheels = wheels;
    drivetrain.axles = axles;
    drivetrain.bodyFlags = bodyFlags;
    drivetrain.isRemote = isRemote != 0;
}

// Besides timers and gear this zeroes the fuel, so a fill through SetFuelPercent has to come
// afterwards. A factor of 1 means no torque or throttle reduction.
void Car::ResetDriveState() {
    ResetLightState();
    fuel = 0;
    drivetrain.gear = 1;
    lastSeenGear = 1;
    gearChangeCount = 0;
    ignitionCutTimer = 0;
    aids.shiftClutchTimer = aids.throttleCutTimer = aids.blipTimer = aids.brakeLimitTimer = 0;
    aids.upshiftThrottleCut = 0;
    aids.tcFactor = limiterFactor = 1.0f;
    for (int i = 0; i < MaxCarWheels; ++i) drivetrain.absRelease[i] = drivetrain.extraBrake[i] = 0;
    UpdateAssistFlags();
    RepairBody();
}

void Car::ResetLightState() { lightState[0] = lightState[1] = 255; }

void Car::ClearStatusTexts() {
    statusTimeMs = 0;
    statusText[0] = 0;
    hostMessage[0] = 0;
}

void Car::ClearImpactState() {
    impulse = angularImpulse = {0, 0, 0};
    touched = 1;
}

// The caller sets position.x and position.y first; height, tilt and any sideways shift are worked
// out here from the ground and nearby objects. With settle the placement runs three passes per
// attempt instead of one, and the wheels' thermal initialisation is skipped.
void Car::ResetState(float heading, bool settle, int hint) {
    // Per-step state.
    RepairBody();
    isStopped = 0;
    moveOffSent = 0;
    reportedEvents = 0;
    pitState = 0;
    isHeld = 0;  // a held car is free again once it is put back
    progress.backwardCrossings = progress.wrongWaySteps = 0;
    wrongWay.Reset();
    progress.restCount = progress.startMoveState = progress.startPointSet = 0;
    drivetrain.gear = 1;
    gearCopy = 1;
    lastSeenGear = 1;
    float c = std::cos(heading), s = std::sin(heading);
    // Heading is in radians and the car's forward axis is the second column, (-sin, cos, 0):
    // heading 0 faces +y, and a quarter turn faces -x.
    orientation = {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    ResetMotion();
    engine.ResetState();

    // Ground clearance from the lowest wheel.
    float h = -1000.0f;
    // The wheel reaching furthest below the origin decides. Heights summing to -0.4 give an
    // extension of 0.4, and with the 5 cm margin the origin is placed 0.45 m above the ground. A
    // car without wheels gets the margin alone.
    for (int i = 0; i < wheelCount; ++i) {
        const Wheel& w = wheels[i];
        float extension = -(w.baseHeight + w.centreOffset.z);
        if (extension > h) h = extension;
    }
    if (wheelCount == 0) h = 0;
    h += 0.05f;
    int32_t clearance = ToFixed(h);

    CarPlacementWorld* place = gCarServices.placement;
    if (place) {
        int passes = settle ? 3 : 1;
        // An attempt that meets nothing has not moved the car, so its height and tilt match the
        // final x and y and the search can stop. If all twelve attempts meet something, the
        // position left by the last one is used.
        for (int attempt = 0; attempt < MaxPlacementAttempts; ++attempt) {
            bool metObject = false;
            for (int pass = 0; pass < passes; ++pass) {
                // Height is taken again in each pass because the pushes of the pass before may
                // have moved the car over different ground.
                position.z = WrapAdd(place->GroundHeight(position, hint), clearance);
                FloatVec3 n;
                // The probe starts 2 m above the origin and runs 4 m down, so it also finds a
                // surface up to 2 m below.
                FixedVec3 top = {position.x, position.y, WrapAdd(position.z, 2 * 65536)};
                if (place->ProbeSurface(top, {0, 0, -4 * 65536}, n)) {
                    FloatVec3 up = n;
                    float l = std::sqrt(LengthSquared(up));
                    if (l > 0) up = Scale(up, 1.0f / l);
                    FloatVec3 fwd = {-s, c, 0};
                    FloatVec3 right = Cross(fwd, up);
                    float rl = std::sqrt(LengthSquared(right));
                    // A zero normal, or one parallel to the heading, yields no usable right axis;
                    // the orientation then stays as it was. Otherwise forward is rebuilt from up
                    // and right, which keeps the three axes perpendicular while following the
                    // slope.
                    if (rl > 0 && l > 0) {
                        right = Scale(right, 1.0f / rl);
                        fwd = Cross(up, right);
                        orientation = FromColumns(right, fwd, up);
                    }
                }
                // Both tables are indexed by pass: later passes test corners drawn in towards the
                // centre but push harder. Without settle only the first entries are used.
                static constexpr float Scales[3] = {1.0f, 0.75f, 0.5f};
                static constexpr int32_t Extra[3] = {0, 65536 / 3, 65536};
                const float cx[4] = {extents[3], extents[2], extents[3], extents[2]};
                const float cy[4] = {extents[0], extents[0], extents[1], extents[1]};
                for (int k = 0; k < 4; ++k) {
                    FloatVec3 corner = Mul(orientation, {cx[k] * Scales[pass], cy[k] * Scales[pass], 0});
                    FixedVec3 at = FixedAdd(position, ToFixed(corner));
                    int32_t depth = place->CornerPenetration(at);
                    if (depth <= 0) continue;
                    metObject = true;
                    // The push is a factor on the corner's own offset, not a length. In the first
                    // pass a depth of 0.16 gives 0.17, so a corner 2 m out along x shifts the car
                    // 0.34 m the other way. The products need 64 bits because both operands are
                    // 16.16.
                    int64_t push = int64_t{depth} * 17 / 16 + Extra[pass];
                    position.x = WrapSub(position.x, static_cast<int32_t>((int64_t{ToFixed(corner.x)} * push) >> 16));
                    position.y = WrapSub(position.y, static_cast<int32_t>((int64_t{ToFixed(corner.y)} * push) >> 16));
                }
            }
            if (!metObject) break;
        }
    } else {
        // Without a placement world the ground is taken to be at height zero.
        position.z = clearance;
    }

    // The predicted pose must follow the placement, or the next use of it would start from where
    // the car was before the reset.
    predictedOrientation = orientation;
    predictedPosition = position;
    forceSum = torqueSum = {0, 0, 0};
    controls[ControlSteer] = 0x8000;
    controls[ControlReset] = 255;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        // Any index other than 1 falls back to the first axle, so the array is never read out of
        // range.
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        w.Reset();
        w.UpdateGeometry(axle);
        if (!settle) w.InitThermal(axle, isRemote != 0);
        w.groundValid = w.bodyProbeValid = 0;
        w.ground = {};
        w.bodyProbe = {};
    }
    steerInputOld = steerInputNew = 0;
    aids.steerTarget = aids.steerAngle = aids.steerRate = aids.steerTargetRate = aids.steerTorque = 0;
    aids.previousRollRate = 0;
    drivetrain.steerAngle = 0;
    settleCounter = 0;
    nearbyCount = 0;
    // The hash is taken last, after every change made by the reset.
    stateHash = HashState();
}

// Stiffness and damping are multiplied in place, so calls must pair up: remote mode applies
// RemoteSpringScale and local mode its reciprocal. The early returns in both switches stop a
// repeated call from scaling twice.
void Car::ScaleTyreContacts(float factor) {
    for (Axle& a : axles) {
        a.contactStiffness *= factor;
        a.tyreDamping *= factor;
    }
}

void Car::SetRemoteMode() {
    if (isRemote) return;
    isRemote = 1;
    ScaleTyreContacts(RemoteSpringScale);
    for (int i = 0; i < wheelCount; ++i) wheels[i].ToSingleSegment();
    localMarker = 0;
    pitState = 4;
    speedLimit = 0;
    // The assist flags and the drivetrain links are refreshed only after isRemote has changed,
    // since LinkParts passes that flag on.
    UpdateAssistFlags();
    LinkParts();
}

void Car::SetLocalMode() {
    if (!isRemote) return;
    isRemote = 0;
    awake = 1;
    ScaleTyreContacts(1.0f / RemoteSpringScale);
    for (int i = 0; i < wheelCount; ++i) wheels[i].ToSixteenSegments();
    // Only a car whose race step is running (its progress state set) is marked and put back into it.
    if (pitState != 0) {
        // SetRemoteMode leaves pitState at 4 and ResetState puts it back to 0, so a car reset
        // while remote does not come through here.
        localMarker = 1;
        pitState = 4;
    }
    if ((definitionFlags & DefinitionZoneLimit) && gWorldPtr) {
        int limit = gWorldPtr->GetMinZoneLimit();
        // The limit is held in a byte: -1 becomes 0 and 300 becomes 255.
        speedLimit = static_cast<uint8_t>(limit < 0 ? 0 : (limit > 255 ? 255 : limit));
    }
    UpdateAssistFlags();
    LinkParts();
    RecheckFollower();
    stateHash = HashState();
}

// While driven elsewhere the car may have left its tracker's node: 20 m along it either way and the node's
// drivable width widened by 20 m on each side still count as there.
void Car::RecheckFollower() {
    // With no node to check against, the follower searches from the car's position instead.
    if (follower.node < 0) {
        follower.FindPosition(position, true);
        return;
    }
    const TrackPath* path = follower.path;
    // A node index beyond the current path cannot be looked up, so the follower is reset before
    // the array is touched.
    if (!path || follower.node >= static_cast<int>(path->nodes.size())) {
        follower.Reset();
        return;
    }
    const PathNode& n = path->nodes[static_cast<size_t>(follower.node)];
    // Converting to double before subtracting avoids integer overflow between distant 16.16
    // coordinates.
    double dx = (static_cast<double>(position.x) - n.position.x) / 65536.0;
    double dy = (static_cast<double>(position.y) - n.position.y) / 65536.0;
    double along = dx * n.dir[0] + dy * n.dir[1];
    // Lateral is positive to the right of the node's direction. With direction (0, 1), a car 5 m
    // along x and 3 m along y from the node has along 3 and lateral 5.
    double lateral = dx * n.dir[1] - dy * n.dir[0];
    constexpr double Margin = 20.0;
    if (std::fabs(along) > Margin || lateral < n.outerLeft - Margin || lateral > n.outerRight + Margin)
        follower.Reset();
}

void Car::SetFuelPercent(float percent) {
    float share = percent * 0.01f;
    if (share > 1.0f) share = 1.0f;
    // Written as a negated comparison so that NaN ends up as an empty tank, as negative
    // percentages do.
    if (!(share > 0)) share = 0;
    fuel = tankCapacity * share;
}

bool Car::IsAtRest() const { return isStopped && speed < 2.0f; }

bool Car::HasStandardBody() const { return carType != 4 && carType != 10 && carType != 11; }

// Modes outside 1 to 5 leave the present steer rates untouched.
void Car::SetSteerRate() {
    float r;
    if (controlMode == 1)
        r = 0.2f;
    else if (controlMode >= 2 && controlMode <= 4)
        r = 0.1f;
    else if (controlMode == 5)
        r = 0.05f;
    else
        return;
    steerRates[0] = steerRates[1] = steerRates[2] = r;
}

// Shares each grounded wheel's load by its position along the wheelbase: offset 0 counts wholly
// for first, a full wheelbase wholly for second. The sign is flipped, so a load of -4000 at a
// quarter of the wheelbase adds 3000 to first and 1000 to second. Without a positive wheelbase
// both stay 0.
void Car::GetWheelLoadSplit(float& first, float& second) const {
    first = second = 0;
    float base = drivetrain.wheelbase;
    if (!(base > 0)) return;
    for (int i = 0; i < wheelCount; ++i) {
        const Wheel& w = wheels[i];
        if (!w.onGround) continue;
        float x = w.attachmentOffset.y / base;
        first -= (1.0f - x) * w.load;
        second -= x * w.load;
    }
}

void Car::GetAxleSpans(float& first, float& second) const {
    float spans[2] = {0, 0};
    for (int a = 0; a < 2; ++a) {
        const Axle& axle = axles[a];
        const Wheel* w = axle.right ? axle.right : axle.left;
        // The span is twice one wheel's sideways distance plus the upright offset, so the axle is
        // treated as symmetrical. The right wheel is preferred, and an axle with no wheels reports
        // 0.
        if (w) spans[a] = 2.0f * std::fabs(w->geometry.x) + axle.uprightOffset;
    }
    first = spans[0];
    second = spans[1];
}

void Car::SetControlFlags(uint16_t optionWord) {
    gearAssists[0] = gearAssists[1] = 0;
    gearAssists[2] = optionWord & 8;
    autoClutch = optionWord & 0x200;
    brakeHelp = optionWord & 0x40;
    // Automatic gears bring the assists the control mode needs; modes without a gearbox rule always have them.
    bool ruled = controlMode >= 1 && controlMode <= 4;
    // In mode 2 with bit 8 set, gearAssists[0] comes on and [1] stays off; with the bit clear both
    // stay off. Modes 0 and 5 get both whatever the option word says.
    if (!ruled || gearAssists[2]) {
        switch (controlMode) {
            case 1: gearAssists[0] = gearAssists[1] = autoClutch = 1; break;
            case 2:
            case 3: gearAssists[0] = autoClutch = 1; break;
            case 4: autoClutch = 1; break;
            default: gearAssists[0] = gearAssists[1] = autoClutch = 1; break;
        }
    }
    SetSteerScale();
}

void Car::FillPositionReport(uint8_t out[PositionReportSize], int slot) const {
    PhysicsRace* race = gPhysicsServices.race;
    int id = race ? race->PlayerIdOf(this) : -1;
    // The slot number stands in when there is no race or the race does not know this car. Byte 0
    // is not written here.
    out[1] = static_cast<uint8_t>(id >= 0 ? id : slot);
    out[2] = isStopped ? 0 : 1;
    out[3] = position.z < LowestHeight || position.z > HighestHeight ? 1 : 0;
    PutI32(out + 4, follower.node);
    PutI32(out + 8, timing.laps);
    PutI32(out + 12, position.x);
    PutI32(out + 16, position.y);
    PutI32(out + 20, position.z);
}

void Car::ApplyStatusRecord(const CarStatusRecord& record, bool set) {
    status = record;
    // The start second is turned into hundredths before it is added: second 30 and a lap time of
    // 250 give 3250. The race service must exist when this is called.
    statusStartStep = record.lapTime + 100 * gCarServices.race->RaceStartSecond();
    if (set) timingState = 2;
}

// First moves the spot onto the track if needed, changing the caller's record, then tests it
// against the other cars in the race. A car without a path skips the track part and its spot is
// used as given.
int Car::CheckResetSpot(CarResetSpot& spot, int skip, float horizon) const {
    const TrackPath* path = follower.path;
    int nodeCount = path ? static_cast<int>(path->nodes.size()) : 0;
    if (nodeCount > 0) {
        if (spot.node < 0 || spot.node >= nodeCount) return ResetNodeOutOfRange;
        const PathNode& n = path->nodes[spot.node];
        float half = std::fmax(std::fabs(extents[2]), std::fabs(extents[3]));
        if (spot.moved || spot.offset < n.trackLeft + half || spot.offset > n.trackRight - half) {
            // Onto the node's track width: a car put back on the run-off or in a trap would stay stuck there.
            float lo = n.trackLeft + half, hi = n.trackRight - half;
            // The car's half width is kept inside both edges: on a track from -4 to 4 with half 1,
            // an offset of 5 becomes 3. Where the track is narrower than the car the limits cross,
            // and the middle is used.
            spot.offset = lo > hi ? (lo + hi) * 0.5f : std::fmin(std::fmax(spot.offset, lo), hi);
            spot.moved = 1;
            // Steps sideways from the node along (dir[1], -dir[0]), the same rightward direction
            // RecheckFollower measures, and takes the node's height.
            spot.position = {WrapAdd(n.position.x, RoundToInt32(spot.offset * n.dir[1] * 65536.0)),
                             WrapSub(n.position.y, RoundToInt32(spot.offset * n.dir[0] * 65536.0)), n.position.z};
        }
    }

    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return ResetFree;
    bool yellowTest = gCarServices.race->ResetSpotYellowTest() && nodeCount > 0;
    int result = ResetFree;
    for (int slot = 0; slot < race->SlotCount(); ++slot) {
        CarBody* body = race->SlotCar(slot);
        // The kind test has to come before the cast, since slots can hold bodies that are not
        // cars.
        if (slot == skip || !body || body->BodyKind() != 1) continue;
        const Car& other = *static_cast<const Car*>(body);
        FloatVec3 toSpot;
        float d = HorizontalDistance(spot.position, other.position, toSpot);
        // This is the other car's speed towards the spot. Within 0.1 m the direction is
        // meaningless, so it counts as 0.
        float v = d > 0.1f ? Dot(other.velocity, toSpot) / d : 0.0f;
        float radii = boundingRadius + other.boundingRadius;
        // The clearance grows with the approach speed: radii of 5 m in all, 20 m/s and a horizon
        // of 2 s require 45 m. A car driving away needs only the radii.
        if (d < radii + horizon * std::fmax(v, 0.0f)) {
            result = ResetHitsCar;
            continue;
        }
        FloatVec3 unused;
        if (other.recentlyReset && HorizontalDistance(spot.position, other.resetPosition, unused) < radii + 1.0f)
            result = ResetHitsResetCar;
        if (yellowTest && other.speed > other.slowSpeedMark && other.follower.node >= 0) {
            // Adding nodeCount after the remainder handles the lap wrap. On 100 nodes, spot node 5
            // and a car at node 90 give -85, then 15, which is within the 30 nodes ahead.
            int ahead = ((spot.node - other.follower.node) % nodeCount + nodeCount) % nodeCount;
            if (ahead >= 1 && ahead <= ResetAheadNodes) result = ResetYellowFlag;
        }
    }
    return result;
}

// Result codes without a text of their own, such as ResetNodeOutOfRange, get the last reason.
void AnnounceCarEvent(int kind) {
    TextId reason = kind == ResetHitsCar        ? TX_3g_could_ha
                    : kind == ResetHitsResetCar ? TX_3g_could_hr
                    : kind == ResetYellowFlag   ? TX_3g_would_ye
                                                : TX_3g_too_dang;
    char text[160];
    std::snprintf(text, sizeof text, GetText(TX_3g_cant_res), GetText(reason));
    // The finished text is passed as an argument, so a percent sign in it is not read as a format.
    // Longer texts are cut to fit the buffer.
    ShowMessageLine(MessageKind::Line, "%s", text);
}
