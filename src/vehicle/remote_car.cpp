// Remote cars: the position record read and written, and a received record applied to the car: its controls,
// whether this machine simulates it, its placement and motion, and the catch-up to the present.
#include "vehicle/remote_car.h"

#include <cmath>
#include <cstring>

#include "core/fixed_math.h"
#include "core/vector_maths.h"
#include "physics/physics_services.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_limits.h"

using namespace vecmath;

namespace {

// This is 2^31 - 2^22, so a component of 1.0 fits a signed 32-bit number and leaves exactly 511 in
// its top ten bits.
constexpr float DirectionScale = 2143289344.0f;
constexpr float DirectionUnit = 4.6657256e-10f;  // 1 / DirectionScale
// Wheel spin travels as a signed 16-bit number in which 32767 stands for 1000 pi; one unit is
// about 0.096.
constexpr float SpinScale = 1000.0f * PiFloat / 32767.0f;
constexpr int32_t PlaceTolerance = 0x1000;  // 1/16 m
constexpr float MovingSpeed = 0.1f;
// One second at 10 ms a step.
constexpr int MaxRecordBehind = 100;
constexpr int StaleSteps = 151;
constexpr float NearSquared = 3600.0f;    // 60 m
constexpr float ViewedSquared = 14400.0f;  // 120 m
constexpr float NearGap = 4.0f;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
// The bits are copied with memcpy because reading an integer through a float pointer is undefined
// in C++.
float F32(const uint8_t* p) {
    uint32_t u = U32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void Put16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutF32(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(p, u);
}
// Clamps before narrowing, so a value slightly out of range stays at the limit and does not flip
// its sign.
int16_t ToI16(float v) {
    int32_t i = RoundToInt32(static_cast<double>(v));
    return int16_t(i < -32768 ? -32768 : (i > 32767 ? 32767 : i));
}

RemoteCarSession gDefaultSession;

// Whether some local car is near enough to matter: within 60 m and closer (after both bounding radii) than 4 m or
// than the two cars can close in a second.
bool NearLocalCar(const Car& car) {
    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return false;
    for (int s = 0; s < race->SlotCount(); ++s) {
        CarBody* other = race->SlotCar(s);
        if (!other || other == &car || other->isRemote) continue;
        // Subtracting in fixed point before converting keeps the precision that large world
        // coordinates would lose as floats.
        FloatVec3 d = ToMetres(FixedSub(other->position, car.position));
        float d2 = LengthSquared(d);
        if (!(d2 < NearSquared)) continue;
        float gap = std::sqrt(d2) - car.boundingRadius - other->boundingRadius;
        // The sum of both speeds is the most the gap can shrink in one second, whatever the
        // directions: at 30 and 20 m/s a gap below 50 m counts as near.
        float closing = car.speed + std::sqrt(LengthSquared(other->velocity));
        if (gap < NearGap || gap < closing) return true;
    }
    return false;
}

// Catch-up steps left in this race step; refilled when the race step counter moves on.
struct CatchUpBudget {
    uint32_t step = 0xFFFFFFFFu;
    int left = 0;
};
CatchUpBudget gBudget;

// All or nothing: a request above what is left takes none of it, so a later car with a smaller
// request can still be served. With 10 left, asking for 12 fails and leaves 10. Without a race the
// car's own step counter marks the step.
bool TakeCatchUpSteps(int n, int32_t carStep) {
    PhysicsRace* race = gPhysicsServices.race;
    uint32_t now = race ? race->StepCount() : static_cast<uint32_t>(carStep);
    if (now != gBudget.step) {
        gBudget.step = now;
        gBudget.left = RemoteCatchUpBudget;
    }
    if (n > gBudget.left) return false;
    gBudget.left -= n;
    return true;
}

void Advance(Car& car, int steps) {
    // 65536 x 0.01 = 655.36. At 10 m/s, 5 steps give 32768, which is half a metre. Only the
    // position moves; orientation and velocity stay.
    double t = 655.36 * steps;  // velocity x steps x 0.01 s in 16.16
    car.position.x = WrapAdd(car.position.x, RoundToInt32(car.velocity.x * t));
    car.position.y = WrapAdd(car.position.y, RoundToInt32(car.velocity.y * t));
    car.position.z = WrapAdd(car.position.z, RoundToInt32(car.velocity.z * t));
    car.predictedPosition = car.position;
}

}  // namespace

RemoteCarSession* gRemoteCarSession = &gDefaultSession;
void ResetRemoteCarSession() {
    gRemoteCarSession = &gDefaultSession;
    gBudget = CatchUpBudget{};
}

// Held to 0 to 255 because the car keeps its speed limit in one byte; 0 also stands for no world.
int RemoteCarSession::PitSpeedLimit() const {
    if (!gWorldPtr) return 0;
    int limit = gWorldPtr->GetMinZoneLimit();
    return limit < 0 ? 0 : (limit > 255 ? 255 : limit);
}

// x, y and z take ten bits each from the top, and the lowest two bits are unused. Each is shifted
// to the top of a signed word so that its sign bit lands in place, then scaled: a field of 511
// gives back size.
FloatVec3 UnpackRecordDirection(uint32_t u, float size) {
    float k = size * DirectionUnit;
    int32_t x = static_cast<int32_t>(u & 0xFFC00000u);
    int32_t y = static_cast<int32_t>((u & 0xFFFFF000u) << 10);
    int32_t z = static_cast<int32_t>((u & 0xFFFFFFFCu) << 20);
    return {static_cast<float>(x) * k, static_cast<float>(y) * k, static_cast<float>(z) * k};
}

// The shift rounds down to ten bits, so 0.5 becomes 255 and is unpacked as about 0.499. Components
// are expected within -1 to 1; larger ones would not fit.
uint32_t PackRecordDirection(const FloatVec3& unit) {
    auto top = [](float c) {
        int32_t v = RoundToInt32(static_cast<double>(c) * DirectionScale);
        return static_cast<uint32_t>(v) >> 22;
    };
    return top(unit.x) << 22 | top(unit.y) << 12 | top(unit.z) << 2;
}

// Decodes into a local record and copies it to out only when every check has passed, so a refused
// record leaves out untouched. The byte offsets must match WriteRemoteCarRecord.
bool ReadRemoteCarRecord(const uint8_t* b, int length, RemoteCarRecord& out) {
    if (!b || length < RemoteRecordSize) return false;
    RemoteCarRecord r;
    r.stamp = U16(b);
    r.playerId = b[2];
    r.steering = U16(b + 4);
    r.throttle = b[6];
    r.brake = b[7];
    r.flagsA = b[8];
    r.flagsB = b[9];
    r.flagsC = b[10];
    r.position = {int32_t(U32(b + 12)), int32_t(U32(b + 16)), int32_t(U32(b + 20))};
    float axes[6];
    for (int i = 0; i < 6; ++i) axes[i] = static_cast<float>(int16_t(U16(b + 24 + 2 * i))) / 32767.0f;
    r.right = {axes[0], axes[1], axes[2]};
    r.forward = {axes[3], axes[4], axes[5]};
    r.speed = F32(b + 36);
    r.angularSize = F32(b + 44);
    if (!std::isfinite(r.speed) || !std::isfinite(r.angularSize) || r.speed < 0 || r.speed > RemoteRecordSpeedLimit)
        return false;
    r.velocity = UnpackRecordDirection(U32(b + 40), r.speed);
    r.angularMomentum = UnpackRecordDirection(U32(b + 48), r.angularSize);
    // Unlike speed, the angular size has no upper limit above, and scaling a very large one can
    // overflow to infinity, so the result is checked.
    if (!Finite(r.angularMomentum)) return false;
    r.engineSpeed = U16(b + 52);
    r.secondSpeed = U16(b + 54);
    for (int i = 0; i < 4; ++i) r.wheelSpin[i] = static_cast<float>(int16_t(U16(b + 56 + 2 * i))) * SpinScale;
    for (int i = 0; i < 4; ++i) r.compression[i] = b[64 + i];
    // Four bits can hold gears up to 15, more than the slots may allow.
    if ((r.flagsA & 15) >= MaxGearSlots) return false;
    if (!InWorld(r.position)) return false;  // distances between cars are taken in 32 bits
    // Two usable axes: each of about unit length and far from parallel.
    float lr = LengthSquared(r.right), lf = LengthSquared(r.forward);
    // The squared cross product equals lr x lf x sin² of the angle, so 0.25 demands at least 30
    // degrees between the axes. Each axis must also be at least 0.5 long. ApplyInput needs this to
    // build an orientation.
    if (lr < 0.25f || lf < 0.25f || LengthSquared(Cross(r.right, r.forward)) < 0.25f * lr * lf) return false;
    out = r;
    return true;
}

void WriteRemoteCarRecord(const Car& car, int playerId, uint16_t stamp, uint8_t out[RemoteRecordSize]) {
    // Bytes that are not set below, such as 3, 11 and those of absent wheels, go out as zero.
    std::memset(out, 0, RemoteRecordSize);
    Put16(out, stamp);
    out[2] = uint8_t(playerId);
    Put16(out + 4, car.controls[ControlSteer]);
    out[6] = uint8_t(car.controls[ControlThrottle] >> 8);
    out[7] = uint8_t(car.controls[ControlBrake] >> 8);
    out[8] = uint8_t((car.drivetrain.gear & 15) | (car.remoteLamp & 3) << 4 | (car.latchWord == 0 ? 0x40 : 0) |
                     (car.holdBrake && car.pitState != 4 ? 0x80 : 0));
    out[9] = uint8_t((car.remoteControlWord & 7) | ((car.aidFlags & 1) ? 0 : 0x80));
    // Clutch and handbrake keep just their top two bits: 40000 becomes 2, which the receiver turns
    // into 43690.
    out[10] = uint8_t((car.isHeld ? 1 : 0) | (car.lampFlag ? 2 : 0) | (car.engine.running ? 4 : 0) |
                      (car.speedLimit ? 8 : 0) | (car.controls[ControlClutch] >> 14) << 4 |
                      (car.controls[ControlHandbrake] >> 14) << 6);
    Put32(out + 12, uint32_t(car.position.x));
    Put32(out + 16, uint32_t(car.position.y));
    Put32(out + 20, uint32_t(car.position.z));
    // Only the first two matrix columns, right and forward, are sent; the receiver rebuilds the
    // third from them.
    for (int r = 0; r < 3; ++r) {
        Put16(out + 24 + 2 * r, uint16_t(ToI16(car.orientation.m[r][0] * 32767.0f)));
        Put16(out + 30 + 2 * r, uint16_t(ToI16(car.orientation.m[r][1] * 32767.0f)));
    }
    float speed = std::sqrt(LengthSquared(car.velocity));
    // Avoids dividing by zero, and the negated test catches NaN as well. A standing car thus sends
    // 0.01, which stays below MovingSpeed and still counts as at rest.
    if (!(speed >= 0.01f)) speed = 0.01f;
    PutF32(out + 36, speed);
    Put32(out + 40, PackRecordDirection(Scale(car.velocity, 1.0f / speed)));
    float spin = std::sqrt(LengthSquared(car.angularMomentum));
    if (!(spin >= 0.01f)) spin = 0.01f;
    PutF32(out + 44, spin);
    Put32(out + 48, PackRecordDirection(Scale(car.angularMomentum, 1.0f / spin)));
    float engineSpeed = car.engine.speed * 65535.0f / (1000.0f * PiFloat);
    Put16(out + 52, uint16_t(RoundToInt32(engineSpeed < 0 ? 0 : (engineSpeed > 65535 ? 65535 : engineSpeed))));
    for (int i = 0; i < 4 && i < car.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        Put16(out + 56 + 2 * i, uint16_t(ToI16(w.spinSpeed / SpinScale)));
        // Compression is sent as a share of the travel, with 255 for fully compressed. A wheel
        // without travel sends 0.
        float share = w.maxTravel > 0 ? w.compression / w.maxTravel * 255.0f : 0.0f;
        out[64 + i] = uint8_t(RoundToInt32(share < 0 ? 0 : (share > 255 ? 255 : share)));
    }
}

// Returns -1 for a record that cannot be used, 1 for one older than the last taken, and 0 once
// applied. The steps depend on their order: the simulation choice decides how the car is caught
// up, and placement must precede the catch-up.
int Car::ApplyInput(const uint8_t* bytes, int length, int32_t recordStep) {
    RemoteCarRecord r;
    if (!ReadRemoteCarRecord(bytes, length, r)) return -1;
    const RemoteCarSession& session = *gRemoteCarSession;
    // 1. News, and the age of the record.
    lastNewsStep = stepCount;
    // A late record still counts as news, since lastNewsStep has already moved, but nothing else
    // is taken from it. A record of the same step is accepted.
    if (recordStep < lastRemoteStep) return 1;
    lastRemoteStep = recordStep;
    remoteState = 0;
    // Positive when the record lies in the past. A negative value means the sender is ahead, and
    // then no catch-up is made.
    int32_t n = stepCount - recordStep;
    bool dedicated = session.DedicatedHost();

    // 2-4. Whether and how fully this machine simulates the car.
    if (n > MaxRecordBehind) {
        // Over a second old: the car is placed where the record says but not moved on from there,
        // since step 9 extrapolates only with remoteState 0.
        remoteState = 1;
        enabled = 0;
        catchUpRequest = 0;
    } else if (session.ReplaySeekRunning() && session.ReplaySeekFullPhysics()) {
        enabled = 1;
        reducedSimulation = 0;
    } else {
        if (session.ReplaySeekRunning()) {
            enabled = 0;
            catchUpRequest = 0;
        } else if (dedicated || session.RemoteCarRange() == 0) {
            enabled = 1;
        } else {
            // Starts from off, and any one reason below turns it on. catchUpRequest is used up by
            // a single record.
            enabled = 0;
            if (catchUpRequest) {
                catchUpRequest = 0;
                enabled = 1;
            }
            if (session.SessionOverlayOpen()) {
                if (session.MarkedForDisplay(*this) || session.AllCarsShown()) enabled = 1;
            } else if (session.ViewType() == 1 || session.ViewType() == 2) {
                enabled = 1;
            } else if (NearLocalCar(*this)) {
                enabled = 1;
            }
        }
        const Car* viewed = session.ViewedCar();
        if (session.ReplaySeekRunning()) {
            reducedSimulation = 1;
        } else if (dedicated) {
            reducedSimulation = 0;
        } else if (session.SessionOverlayOpen()) {
            reducedSimulation = session.AmongOverlayNearest(*this) ? 0 : 1;
        } else if (viewed && viewed != this) {
            // The distance is taken in x and y, so a height difference does not count. Full
            // simulation needs both less than 120 m and a place among the four nearest.
            FloatVec3 d = ToMetres(FixedSub(viewed->position, position));
            bool near = d.x * d.x + d.y * d.y < ViewedSquared && session.AmongFourNearest(*this);
            reducedSimulation = near ? 0 : 1;
        } else {
            reducedSimulation = 0;
        }
        // Keeps the rule that a car with full simulation is also enabled, whatever was chosen
        // above. The car being viewed is therefore always simulated here.
        if (!reducedSimulation) enabled = 1;
    }

    // 5. Controls.
    drivetrain.gear = uint8_t(r.flagsA & 15);
    gearCopy = drivetrain.gear;
    remoteLamp = uint8_t((r.flagsA >> 4) & 3);
    // A record can set the latch but not clear it.
    if (r.flagsA & 0x40) latchWord = 1;
    remoteHoldBrake = (r.flagsA & 0x80) ? 1 : 0;
    if (remoteHoldBrake) stoppedSinceStep = stepCount;
    remoteControlWord = uint8_t(r.flagsB & 7);
    tcOffRemote = (r.flagsB & 0x80) ? 1 : 0;
    isHeld = (r.flagsC & 1) ? 1 : 0;
    lampFlag = (r.flagsC & 2) ? 1 : 0;
    speedLimit = uint8_t((r.flagsC & 8) ? session.PitSpeedLimit() : 0);
    // Spreads the two bits over the full range: 0, 21845, 43690 and 65535.
    controls[ControlClutch] = uint16_t(((r.flagsC >> 4) & 3) * 65535 / 3);
    controls[ControlHandbrake] = uint16_t(((r.flagsC >> 6) & 3) * 65535 / 3);
    controls[ControlSteer] = r.steering;
    // Widens a byte so that 255 reaches 65535 exactly; 128 becomes 32896.
    controls[ControlThrottle] = uint16_t(r.throttle * 65535 / 255);
    controls[ControlBrake] = uint16_t(r.brake * 65535 / 255);
    bool running = (r.flagsC & 4) != 0;
    // Acts on a change only, so the starter does not run again with every record.
    if (running && !engine.running) {
        RestartEngineWithStarter();
    } else if (!running && engine.running) {
        engine.Stop();
    }

    // 6. Steering snaps to the received target.
    if (dedicated) {
        // A dedicated host keeps the steering at zero.
        aids.steerAngle = aids.steerTarget = aids.steerRate = 0;
        steerInputOld = steerInputNew = 0;
    } else if (awake) {
        float target = ::ConvertSteerInput(r.steering, setup ? setup->maxSteeringLock : 0);
        // Old and new input are both set to the target, so nothing is left to blend from the
        // previous angle. An unchanged target leaves the steering state alone.
        if (target != aids.steerTarget) {
            aids.steerAngle = aids.steerTarget = target;
            steerInputOld = steerInputNew = target;
            aids.steerRate = 0;
        }
    }

    // 7. Placement and motion, unless a car at rest got its own place back.
    bool apply = false;
    for (int i = 0; i < 3; ++i) {
        int32_t mine = i == 0 ? position.x : (i == 1 ? position.y : position.z);
        int32_t theirs = i == 0 ? r.position.x : (i == 1 ? r.position.y : r.position.z);
        // Taken in 64 bits, because the difference of two 32-bit coordinates may not fit in 32.
        int64_t d = int64_t{theirs} - mine;
        if (d > PlaceTolerance || d < -PlaceTolerance) apply = true;
    }
    // Movement on either side is enough. A car at rest within 1/16 m on every axis keeps its own
    // state, so its settled wheels and contacts are not disturbed by each record.
    if (r.speed > MovingSpeed || speed > MovingSpeed) apply = true;
    if (apply) {
        // The received axes carry rounding errors, so a true right-angled frame is rebuilt:
        // forward is kept, up is made perpendicular to right and forward, and right is then
        // derived from those two.
        FloatVec3 fwd = Unit(r.forward, {0, 1, 0});
        FloatVec3 up = Unit(Cross(r.right, fwd), {0, 0, 1});
        FloatVec3 right = Cross(fwd, up);
        orientation = FromColumns(right, fwd, up);
        position = predictedPosition = r.position;
        offset = {0, 0, 0};
        speed = r.speed;
        velocity = r.velocity;
        angularMomentum = r.angularMomentum;
        // Has to follow the new orientation and angular momentum, which it is worked out from.
        angularVelocity = AngularVelocity(orientation);
        for (int i = 0; i < wheelCount && i < 4; ++i) {
            Wheel& w = wheels[i];
            w.spinSpeed = r.wheelSpin[i];
            w.compression = static_cast<float>(r.compression[i]) * w.maxTravel / 255.0f;
            w.UpdateGeometry(axles[w.axleIndex == 1 ? 1 : 0]);
            // Slip, contact patch and anchor belong to the old place; kept, they would act on the
            // tyres at the new one.
            w.slip = w.cappedSlip = 0;
            w.patch = w.dragAnchor = {0, 0, 0};
            w.patchDeflection[0] = w.patchDeflection[1] = 0;
        }
        // A record that puts the car far from its tracker's node (the first news after the owner's records were
        // too old to take) has the node found anew: walked back node by node from where the car had been, it
        // seemed to drive the wrong way, and a host sent a racing car to the spectators for it.
        if (follower.node >= 0) RecheckFollower();
    }

    // 8. The record is kept.
    std::memcpy(remoteRecord, bytes, RemoteRecordSize);
    // Steps of 10 ms turned into seconds; a record from the present or ahead counts as 0.
    secondsSinceNews = n >= 1 ? static_cast<float>(n) * 0.01f : 0.0f;

    // 9. Up to the present.
    if (apply && n >= 1) {
        if (dedicated) {
            // lastNewsStep was set to the present above, so none of these steps finds the car
            // stale.
            if (enabled)
                for (int i = 0; i < n; ++i) StepWithoutPhysics();
        } else if (!enabled) {
            // A car that is not simulated is carried along its velocity, unless its record was too
            // old.
            if (remoteState == 0) Advance(*this, n);
        } else if (!TakeCatchUpSteps(n, stepCount)) {
            Advance(*this, n);  // over this step's budget: moved like a car that is not simulated
        } else {
            float gravity = gPhysicsServices.world ? gPhysicsServices.world->Gravity() : -9.81f;
            // The flag is global and must be cleared after the loop, or the ordinary steps of
            // other cars would run in catch-up mode.
            gCatchUpMode = true;
            // Forces gathered before the car was placed must not act at its new position.
            forceSum = torqueSum = {0, 0, 0};
            // Repeats full physics steps of 0.01 s, with contacts found before each Step. Here n
            // is at most MaxRecordBehind, unless the car is enabled by some other path, and
            // TakeCatchUpSteps has already paid for it.
            for (int i = 0; i < n; ++i) {
                PrepareStep(0.01f);
                RigidBody::FindWorldContacts(0.01f, 0);
                Step(0.01f, gravity);
            }
            gCatchUpMode = false;
        }
    }

    // 10. The first placement.
    if (!placed) {
        // Done once per car, after the catch-up, so progress begins from the car's present
        // position.
        gRemoteCarSession->InitProgress(*this);
        placed = 1;
    }
    return 0;
}

void Car::RestartEngineWithStarter() {
    const bool cranked = engine.Restart();
    const SoundStreamDevice* stream = gPhysicsServices.sound;
    // The starter is heard only if the restart really cranked the engine and a sound stream is
    // running.
    starterSound = cranked && stream && stream->IsRunning() ? 1 : 0;
}

// Moves the car one step in a straight line at its last velocity. After 151 steps without news,
// about 1.5 seconds, it is switched off instead and stays where it is until a record enables it
// again.
void Car::StepWithoutPhysics() {
    int32_t silent = stepCount - lastNewsStep;
    if (silent >= StaleSteps) {
        remoteState = 1;
        enabled = 0;
        secondsSinceNews = static_cast<float>(silent) * 0.01f;
    }
    if (!enabled) return;
    Advance(*this, 1);
    UpdateStopState();
}
