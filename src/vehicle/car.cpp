// The car's rigid-body overrides (contact probes of the wheels), stop detection, event queue, reports, wire
// records and mass properties.
#include "vehicle/car.h"
#include "core/byte_fields.h"
#include "core/fixed_math.h"
#include "vehicle/car_state_hash.h"

#include <cmath>
#include <cstring>

#include "core/vector_maths.h"
#include "vehicle/car_materials.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "vehicle/tyre_type.h"

using namespace vecmath;

namespace {

// Carries a car through the physics step, adding wheels to what RigidBody does for the hull.
// PrepareStep rebuilds a changed shape, refreshes the mass and places the wheel probes; the
// visiting, body and ground-plane overrides collect hits on them; FinishContacts turns the hits
// into wheel contacts, and Translate moves the car while keeping those contacts in place in the
// world. Stop detection, the event queue and the record writers report the car's state to the
// race. The outside is reached through gCarServices and gPhysicsServices; the race and draw hooks
// default to the two objects here, so they are called without a null test.
CarRaceHooks gNoRaceHooks;
CarDrawHooks gNoDrawHooks;

// A 16.16 coordinate >> 12 saturated into an i16, so distant cars do not wrap to the other side.
int16_t SixteenthsSaturated(int32_t v) {
    // Sixteenths of a metre: 100.5 m is 6586368 in 16.16 and becomes 1608. The i16 holds about
    // 2048 m either way.
    int32_t s = v >> 12;
    if (s > 32767) s = 32767;
    if (s < -32768) s = -32768;
    return static_cast<int16_t>(s);
}

uint8_t AngleByte(float y, float x) {
    // A full turn is 256 steps, so 90 degrees gives 64 and -90 degrees gives 192 after the mask.
    return static_cast<uint8_t>(RoundToInt32(std::atan2(y, x) * 128.0 / PiFloat) & 0xFF);
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

CarServices gCarServices = {&gNoRaceHooks, &gNoDrawHooks, nullptr, nullptr};

void ResetCarServices() { gCarServices = {&gNoRaceHooks, &gNoDrawHooks, nullptr, nullptr}; }

int32_t CarRaceHooks::SumControlInputs(const Car& car) {
    return car.controls[ControlSteer] + car.controls[ControlThrottle] + car.controls[ControlBrake] +
           car.controls[ControlClutch] + car.controls[ControlHandbrake];
}

bool CarRaceHooks::HostHandicap(const char* carCode, uint8_t& addedMass, uint8_t& intakeRestriction) const {
    // An installed function decides alone; without one both outputs are set to zero, so the caller
    // never reads them unset.
    if (gCarServices.hostHandicap) return gCarServices.hostHandicap(carCode, addedMass, intakeRestriction);
    addedMass = intakeRestriction = 0;
    return false;
}

LapTimingHooks& CarRaceHooks::TimingHooks() {
    // Static, because the caller gets a reference that must outlive this call.
    static LapTimingHooks none;
    return none;
}

const uint8_t* CarDrawHooks::SmokeColour() const {
    static constexpr uint8_t smoke[4] = {100, 100, 100, 255};
    return smoke;
}

void RigidWheelContact::TakeWheelReaction(const FloatVec3& force, const FixedVec3& point, float h) {
    // The force over the time h becomes an impulse and is subtracted, since the body receives the
    // opposite of what the wheel feels. The lever arm is taken from the body's predicted position.
    FloatVec3 j = Scale(force, h);
    FloatVec3 r = ToMetres(FixedSub(point, body->predictedPosition));
    body->impulse = Sub(body->impulse, j);
    body->angularImpulse = Sub(body->angularImpulse, Cross(r, j));
}

// ---- Contact probes of the wheels ----

void Car::PlaceProbes() {
    FloatVec3 up = {predictedOrientation.m[0][2], predictedOrientation.m[1][2], predictedOrientation.m[2][2]};
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        FloatMat3 wheelOrientation = predictedOrientation;
        if (w.steerAngle != 0)
            MultiplyMat3(predictedOrientation, AxisAngleMat3(w.steeringAxis, w.steerAngle), wheelOrientation);
        FloatVec3 attach = Mul(predictedOrientation, w.attachmentOffset);
        // The axle keeps its probe lift and length in 16.16, hence the division by 65536. The lift
        // moves the start down along the car's own up axis.
        FloatVec3 lift = Scale(up, static_cast<float>(axle.probeLift) * (1.0f / 65536.0f));
        FloatVec3 start = Sub(Add(attach, Mul(wheelOrientation, w.centreOffset)), lift);
        // Before revision 15 the probe is 1 m long whatever the axle says, so both cases must stay
        // for a simulation run at an older revision.
        float length = SimulationRevision >= 15 ? static_cast<float>(axle.probeLength) * (1.0f / 65536.0f) : 1.0f;
        w.groundProbeStart = FixedAdd(predictedPosition, ToFixed(start));
        FixedVec3 dir = ToFixed(Scale(up, -length));
        w.groundProbeEnd = FixedAdd(w.groundProbeStart, dir);
        ContactPoint& g = groundProbes[i];
        g.ClearSearch();
        // A probe is stored as its far end and the vector leading there from its start. The
        // visiting and casting code below takes this pair, so both must be set together.
        g.predicted = w.groundProbeEnd;
        g.fromCentre = dir;

        ContactPoint& b = bodyProbes[i];
        b.ClearSearch();
        if (w.side != 0) {
            FloatVec3 spin = Mul(wheelOrientation, w.spinAxis);
            // The side probe starts at the outer face of the tyre: a width of 0.2 and an upright
            // offset of 0.05 put it 0.15 from the attachment point.
            float reach = axle.tyreWidth * 0.5f + axle.uprightOffset;
            FloatVec3 bs = Add(attach, Scale(spin, w.side * reach));
            w.bodyProbeStart = FixedAdd(predictedPosition, ToFixed(bs));
            FixedVec3 bdir = ToFixed(Scale(spin, w.side));
            w.bodyProbeEnd = FixedAdd(w.bodyProbeStart, bdir);
            b.predicted = w.bodyProbeEnd;
            b.fromCentre = bdir;
        }
    }
}

void Car::VisitWheels(WorldObject* object, bool early) {
    CollisionWorld* world = gPhysicsServices.world;
    if (!world) return;
    float upZ = orientation.m[2][2];
    // 0.7071 is the cosine of 45 degrees. In the reduced simulation a car this far over on its
    // roof skips its wheel probes.
    if (reducedSimulation && upZ < -0.7071f) return;
    bool bodyProbesWanted = true;
    if (reducedSimulation && upZ > 0.7071f) {
        // An upright car in the reduced simulation goes without side probes unless some wheel has
        // onGround at 3 or is compressed past its travel. One such wheel brings them back for all
        // wheels that have a side.
        bodyProbesWanted = false;
        for (int i = 0; i < wheelCount; ++i)
            if (wheels[i].onGround == 3 || wheels[i].compression > wheels[i].maxTravel) bodyProbesWanted = true;
    }
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.travelCountdown = w.travelCountdown > stepDistance ? w.travelCountdown - stepDistance : 0;
        const ContactPoint& g = groundProbes[i];
        if (MayMeetVisited(g.predicted, g.fromCentre))
            world->TestSegment(object, early, g.predicted, g.fromCentre, groundProbes[i]);
        const ContactPoint& b = bodyProbes[i];
        if (w.side != 0 && bodyProbesWanted && MayMeetVisited(b.predicted, b.fromCentre))
            world->TestSegment(object, early, b.predicted, b.fromCentre, bodyProbes[i]);
    }
}

void Car::GatherProbeSegments(SegmentBox& box) const {
    for (int i = 0; i < wheelCount; ++i) {
        box.Add(SegmentBoxOf(groundProbes[i].predicted, groundProbes[i].fromCentre));
        // A wheel without a side has no side probe placed by PlaceProbes, so its old segment must
        // not widen the box.
        if (wheels[i].side != 0) box.Add(SegmentBoxOf(bodyProbes[i].predicted, bodyProbes[i].fromCentre));
    }
}

// The hull points meet world objects as any body's do; the wheels meet them through their probes.
void Car::VisitWorldObjectOld(WorldObject* object, bool above, bool left, bool other) {
    // The wheels come first in both visits; the two differ only in the early flag handed on to the
    // wheel and point tests.
    VisitWheels(object, true);
    if (pointCount > 0) VisitPoints(object, above, left, other, true);
}
void Car::VisitWorldObject(WorldObject* object, bool above, bool left, bool other) {
    VisitWheels(object, false);
    if (pointCount > 0) VisitPoints(object, above, left, other, false);
}

void Car::CollideWithBody(RigidBody* other, const FixedVec3& delta) {
    for (int i = 0; i < wheelCount; ++i) {
        ContactPoint& g = groundProbes[i];
        // A solid body is not tried once the ground probe has a hit; a body that is not solid is
        // tried regardless.
        if (!(other->solid && g.hitDepth > 0)) other->CastIntoFaces(g.predicted, g.fromCentre, g);
        ContactPoint& b = bodyProbes[i];
        if (wheels[i].side != 0 && FixedDot(b.fromCentre, delta) > 0) other->CastIntoFaces(b.predicted, b.fromCentre, b);
    }
    if (pointCount <= 0 || other->faceCount <= 0) return;
    // Only a point inside the other body's bounding sphere can be inside its hull.
    float reach = other->boundingRadius * other->boundingRadius;
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        // Points whose offset from the centre does not lean along delta are passed over before the
        // dearer distance test and face cast.
        if (FixedDot(p.fromCentre, delta) <= 0) continue;
        if (LengthSquared(ToMetres(FixedSub(p.predicted, other->predictedPosition))) >= reach) continue;
        other->CastIntoFaces(p.predicted, p.fromCentre, p);
    }
}

void Car::GroundPlaneContacts() {
    for (int i = 0; i < wheelCount; ++i) {
        groundProbes[i].TestGroundPlane();
        if (wheels[i].side != 0) bodyProbes[i].TestGroundPlane();
    }
    RigidBody::GroundPlaneContacts();
}

// The last step's end becomes this step's start, so the sub-steps blend the ground from where it was to where it
// is; a contact that was not held starts and ends at the new hit. Until the first sub-step the contact stands at
// its start.
void Car::AdvanceContactEnds(WheelContact& c, bool wasValid, const FixedVec3& hitPoint, const FloatVec3& hitNormal) {
    if (wasValid) {
        c.pointStart = c.pointEnd;
        c.normalStart = c.normalEnd;
    }
    // Ends are kept in metres relative to the car's position, which is why Translate has to shift
    // them when the car moves.
    c.pointEnd = ToMetres(FixedSub(hitPoint, position));
    c.normalEnd = hitNormal;
    if (!wasValid) {
        c.pointStart = c.pointEnd;
        c.normalStart = c.normalEnd;
    }
    c.point = c.pointStart;
    c.normal = c.normalStart;
    c.hitPoint = hitPoint;
}

void Car::FinishContacts() {
    CollisionWorld* world = gPhysicsServices.world;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        const ContactPoint& g = groundProbes[i];
        if (g.hitDepth == 0) {
            // Clearing the flag makes the next hit count as new, so its start is not blended from
            // the ground last touched.
            w.groundValid = 0;
        } else {
            // A material decides the surface first; a body hit without one counts as a movable
            // body from revision 15 on, and before that as no material.
            int kind = SurfaceKindNoMaterial;
            if (g.hitMaterial)
                kind = MaterialSurfaceKind(g.hitMaterial);
            else if (g.hitBody && SimulationRevision >= 15)
                kind = SurfaceKindMovableBody;
            w.surfaceKind = kind;
            WheelContact& c = w.ground;
            AdvanceContactEnds(c, w.groundValid != 0, g.hitPoint, g.hitNormal);
            w.groundValid = 1;
            // The same hand-over as for the contact ends: slot 0 takes the last value and slot 1
            // the one for the surface just found.
            w.gripFactors[0] = w.gripFactors[1];
            // An unknown tyre type falls back to type 0, which keeps the table index in range.
            int type = axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0;
            w.gripFactors[1] = gTyreSurfaceGrip[type][kind];
            c.body = nullptr;
            if (RigidBody* other = g.hitBody) {
                // The contact points at a holder belonging to this wheel, not at the body itself,
                // so the holder must be filled before the contact is used.
                groundBodies[i].body = other;
                c.body = &groundBodies[i];
                if (other->solid && SimulationRevision >= 16) other->touched = 1;
                if (ReportsImpacts() || other->ReportsImpacts()) RecordImpact(this, other, g.hitNormal);
            }
        }
        const ContactPoint& b = bodyProbes[i];
        if (w.side == 0 || b.hitDepth == 0) {
            w.bodyProbeValid = 0;
            continue;
        }
        WheelContact& c = w.bodyProbe;
        AdvanceContactEnds(c, w.bodyProbeValid != 0, b.hitPoint, b.hitNormal);
        c.friction = 1.0f;
        c.body = nullptr;
        if (b.hitBody) {
            probeBodies[i].body = b.hitBody;
            c.body = &probeBodies[i];
        }
        bool surfaceOnly = !b.hitBody && b.hitMaterial;
        bool marked = surfaceOnly && world && world->IsMarkedMaterial(b.hitMaterial);
        // 1 is a plain hit and 2 a hit on a marked material; a hit on another body is always 1.
        w.bodyProbeValid = static_cast<uint8_t>(1 + (marked ? 1 : 0));
    }
    RigidBody::FinishContacts();  // the hull points
}

void Car::RefreshWake() {
    wake.velocity = velocity;
    FloatVec3 d = Sub(wind, velocity);
    float s = LengthSquared(d);
    // Below 0.01 m/s of air speed the direction would come from a division by almost nothing, so
    // the wake is switched off instead.
    if (s >= 0.0001f) {
        float l = std::sqrt(s);
        wake.direction = Scale(d, 1.0f / l);
        wake.halfWidth = boundingRadius;
        // At 50 m/s through still air the wake reaches 12 m plus the bounding radius along the
        // airflow, which points away from the car's motion. The negative length behind makes it
        // begin one radius downstream of the centre.
        wake.lengthAhead = l * 0.24f + boundingRadius;
        wake.lengthBehind = -boundingRadius;
    } else {
        wake.direction = {0, 0, 0};
        wake.halfWidth = wake.lengthAhead = wake.lengthBehind = 0;
    }
}

void Car::PrepareStep(float dt) {
    if (!enabled) return;
    if (rebuildRequest) {
        // Cleared before the rebuild. The shape goes back to its rest pose first, so that the
        // queued events deform it from the same start each time.
        rebuildRequest = 0;
        RestoreRestPose();
        DeformBody();
        gCarServices.draw->RebuildDamageMeshes(*this);
    }
    if (!isRemote) {
        ComputeMassProperties();
        // The hash is compared before this step changes anything, so a difference means that
        // something altered the car after stateHash was last taken. Replays are exempt.
        if (HashState() != stateHash && !gCarServices.race->IsReplay())
            gCarServices.race->RaiseCarChangedBetweenSteps();
    }
    RigidBody::PrepareStep(dt);
    PlaceProbes();
    wind = gPhysicsServices.world ? gPhysicsServices.world->WindVelocity() : FloatVec3{0, 0, 0};
    for (AeroElement& e : aero) e.airVelocity = wind;
    wakeTotal = 0;
    // While catching up, the wake keeps its previous values; only the total received was reset
    // above.
    if (!gCatchUpMode) RefreshWake();
}

void Car::Translate() {
    if (!isHeld) {
        float d = std::sqrt(LengthSquared(offset));
        // The distance in 16.16, so 0.5 m is 32768. A held car skips this whole block, but its
        // offset is still applied below.
        stepDistance = RoundToInt32(static_cast<double>(d) * 65536.0);
        if (!isRemote) {
            if (!timing.raceStartWord) timing.odometer += d;
            CarRaceHooks& race = *gCarServices.race;
            int slot = FindPlayerSlot();
            // Only a local human's car in a live multiplayer game may report its movement to the
            // host.
            bool mayReport = race.IsMultiplayer() && !race.IsReplay() && slot >= 0 && race.IsLocalHumanSlot(slot);
            uint8_t report[MovementReportSize];
            // Hundredths in 16.16, the factor being 100 x 65536: 0.001 used in a step becomes
            // 6554, a tenth of a hundredth.
            uint32_t fuelHundredths =
                static_cast<uint32_t>(RoundToInt32(static_cast<double>(fuelUsedThisStep) * 6553600.0));
            if (AccumulateMovement(movement, static_cast<uint32_t>(stepDistance), fuelHundredths, mayReport, report))
                race.SendImmediateToHost(report, MovementReportSize);
        }
    }
    // Kept because offset is zeroed once it has gone into the position. Every point stored
    // relative to the car has the same amount subtracted, so it stays where it was in the world.
    FloatVec3 moved = offset;
    position = FixedAdd(position, ToFixed(offset));
    offset = {0, 0, 0};
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        for (WheelContact* c : {&w.ground, &w.bodyProbe}) {
            c->pointStart = Sub(c->pointStart, moved);
            c->pointEnd = Sub(c->pointEnd, moved);
            c->point = Sub(c->point, moved);
        }
        w.forcePoint = Sub(w.forcePoint, moved);
        w.centreMemory = Sub(w.centreMemory, moved);
    }
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        // The offset added here is taken off again with the others below, leaving the anchor at
        // the rotated local point relative to the new position.
        if (!p.surfaceKind) p.anchor = Add(moved, Mul(orientation, p.local));  // where the free point ended
        p.surfaceStart = Sub(p.surfaceStart, moved);
        p.surfaceEnd = Sub(p.surfaceEnd, moved);
        p.surface = Sub(p.surface, moved);
        p.anchor = Sub(p.anchor, moved);
    }
}

// ---- What the physics world asks ----

bool Car::HasWakeReason() const {
    // The speed limit is the one at which UpdateStopState lets a moving car count as stopped.
    return speed >= 0.6f || controls[ControlThrottle] != 0 || controls[ControlBrake] != 0;
}

int32_t Car::SumControlInputs() const { return gCarServices.race->SumControlInputs(*this); }
void Car::UpdateBlinkTimer() { gCarServices.race->UpdateBlinkTimer(*this); }
void Car::HandleCarToggleRequests() { gCarServices.race->HandleCarToggleRequests(*this); }

void Car::RestStep() {
    float power = 0, limiter = 1;
    // A resting car's engine still turns over, one hundredth of a second per call.
    if (engine.running && engine.inertia > 0) engine.Step(0.01f, power, limiter);
    engine.RestingUpdate();
    // Taken after the engine has moved, since its speed and crank angle are part of the hash;
    // otherwise PrepareStep would see a change between steps.
    stateHash = HashState();
    // A parked car's tyres and brakes still cool.
    if (noWheelStep) return;
    for (int i = 0; i < wheelCount; ++i)
        wheels[i].UpdateThermal(axles[wheels[i].axleIndex == 1 ? 1 : 0], 0.01f, 1.0f, false);
}

void Car::OfferNearbyObject(WorldObject* object) {
    // The list holds 16 objects; further ones are dropped without notice.
    if (nearbyCount < 16) nearby[nearbyCount++] = object;
}

// ---- Stop state, events, reports ----

int Car::UpdateStopState() {
    // The first CarSettleSteps calls only count, so a car dropping onto its wheels reports no
    // change.
    if (settleCounter < CarSettleSteps) {
        ++settleCounter;
        return 0;
    }
    // Two limits keep the state from flickering: at 0.8 a moving car still moves and a stopped one
    // is still stopped. It stops below 0.6 and moves off again at 1.0.
    float threshold = isStopped ? 1.0f : 0.6f;
    if ((speed < threshold) == (isStopped != 0)) return 0;
    if (!isStopped) {
        isStopped = 1;
        lastStoppedStep = stepCount;
        // While the brake is held the older step stays, so this can be earlier than
        // lastStoppedStep.
        if (!holdBrake) stoppedSinceStep = stepCount;
        stopReportSent = 0;
        restingControlSum = SumControlInputs();
        return 1;
    }
    isStopped = 0;
    if (isRemote || !gPhysicsServices.world) return 1;
    SendMoveOff();
    return 1;
}

void Car::SendMoveOff() {
    PhysicsRace* race = gPhysicsServices.race;
    CarRaceHooks& hooks = *gCarServices.race;
    int id = race ? race->PlayerIdOf(this) : -1;
    int raceState = hooks.WorldRaceState();
    // With a start defined by the layout, this branch alone decides and returns even when nothing
    // is sent, so the general message below cannot follow it.
    if (race && !race->IsHotLapSession() && race->LayoutDefinesStart()) {
        // moveOffSent allows one message until it is cleared elsewhere. In race state 4 only a
        // start before the car's own start step is reported.
        if (!moveOffSent && (raceState != 4 || stepCount < timing.raceStartStep)) {
            hooks.PlayInterfaceSound(4);
            uint8_t packet[4] = {50, static_cast<uint8_t>(id), 30, 3};
            gPhysicsServices.queueGamePacket(packet, 4);
            moveOffSent = 1;
        }
        return;
    }
    if (!moveOffSent && raceState != 4 && hooks.IsRaceSession()) {
        uint8_t code;
        // Fewer than 4 laps, or a track without zones, gives code 6 in race state 0 and 5
        // otherwise; a longer race on a track with zones gives 3 or 1.
        if ((hooks.IsRaceSession() && hooks.RaceLaps() < 4) || !hooks.HasTrackZones())
            code = raceState == 0 ? 6 : 5;
        else
            code = raceState == 0 ? 3 : 1;
        uint8_t packet[4] = {66, static_cast<uint8_t>(id), code, 3};
        gPhysicsServices.queueGamePacket(packet, 4);
        hooks.RaiseMovedOff();
        moveOffSent = 1;
    }
}

int Car::FindPlayerSlot() const {
    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return -1;
    // A car keeps its slot, and every car asks a few times a step: a scan of the field each time made the step's
    // cost grow with the square of the field.
    const int count = race->SlotCount();
    // The remembered slot counts only if it still holds this car; otherwise the scan finds the new
    // one and remembers it.
    if (slotHint >= 0 && slotHint < count && race->SlotCar(slotHint) == this) return slotHint;
    for (int s = 0; s < count; ++s)
        if (race->SlotCar(s) == this) return slotHint = s;
    return -1;
}

int Car::QueueEvent(const CarEvent& event) {
    if (eventCount < 0 || eventCount > CarEventQueueSize) eventCount = 0;
    if (eventCount == CarEventQueueSize) {
        int lowest = 0;
        // The strict comparison picks the oldest of equal priorities. With 4, 2, 2, 7 in a full
        // queue, a new 3 removes the first 2 and leaves 4, 2, 7, 3, while a new 2 is refused.
        // Closing the gap keeps the order in which the events are replayed.
        for (int i = 1; i < eventCount; ++i)
            if (events[i].priority < events[lowest].priority) lowest = i;
        if (event.priority <= events[lowest].priority) return 0;
        for (int i = lowest; i + 1 < eventCount; ++i) events[i] = events[i + 1];
        --eventCount;
    }
    events[eventCount++] = event;
    rebuildRequest = 1;  // the shape is replayed from the new list before the next step
    return 1;
}

void Car::ReportEventOnce(int code) {
    // The codes 0 to 7 are the bits of one byte, each marking an event already reported.
    if (code < 0 || code > 7) return;
    int slot = FindPlayerSlot();
    if ((reportedEvents >> code) & 1 || slot < 0) return;
    // Not null here, because FindPlayerSlot gives -1 without a race. A car without a slot has left
    // above with its bit unset, so it can still report later.
    PhysicsRace* race = gPhysicsServices.race;
    uint8_t packet[16] = {92, static_cast<uint8_t>(race->PlayerIdOf(this)), static_cast<uint8_t>(code), 0};
    PutU32(packet + 4, race->StepCount());
    WriteCompactRecord(packet + 8);
    gPhysicsServices.queueGamePacket(packet, 16);
    if (race->IsHotLapTimed()) race->InvalidateHotLap(code);
    reportedEvents = static_cast<uint8_t>(reportedEvents | (1u << code));
}

void Car::WriteCompactRecord(uint8_t* out) const {
    // Held to 0..200 to fit a byte. When it rounds to 0 the direction of travel has no meaning and
    // is written as 0.
    int speedByte = ClampInt(RoundToInt32(speed), 0, 200);
    out[0] = speedByte ? AngleByte(-velocity.x, velocity.y) : 0;
    // The heading comes from the car's forward axis: 0 along +y and 64 for a quarter turn towards
    // -x. The direction of travel above uses the same scale, so the two can be compared.
    out[1] = AngleByte(-orientation.m[0][1], orientation.m[1][1]);
    out[2] = static_cast<uint8_t>(speedByte);
    out[3] = 0;
    PutU16(out + 4, static_cast<uint16_t>(SixteenthsSaturated(position.x)));
    PutU16(out + 6, static_cast<uint16_t>(SixteenthsSaturated(position.y)));
}

void Car::WriteInfoRecord(uint8_t* out, uint8_t code) const {
    // The record is always 16 bytes. A remote car gets only its code, flags and position; the rest
    // stays zero.
    std::memset(out, 0, 16);
    uint8_t compact[8];
    WriteCompactRecord(compact);
    out[0] = code;
    out[1] = static_cast<uint8_t>(reportFlags | (remoteState == 1 ? 0x20 : 0));
    if (!isRemote) {
        float lock = setup ? static_cast<float>(setup->maxSteeringLock) : 0.0f;
        // 32768 is the centred wheel: with a lock of 30, an input of 49152 gives 15. Negative
        // angles are stored in two's complement.
        out[3] = static_cast<uint8_t>(
            RoundToInt32((static_cast<float>(controls[ControlSteer]) - 32768.0f) / 32768.0f * lock) & 0xFF);
        // Throttle in the high four bits and brake in the low four, each reduced from 16 bits to
        // 0..15.
        out[4] = static_cast<uint8_t>(((controls[ControlThrottle] >> 12) << 4) | (controls[ControlBrake] >> 12));
        out[5] = static_cast<uint8_t>((ClampInt(RoundToInt32(engine.clutchPedal * 15.0f), 0, 15) << 4) |
                                      ClampInt(RoundToInt32(drivetrain.handbrake * 15.0f), 0, 15));
        // Gear 0 takes the code 15 and the others are shifted down by one: gear 1 is 0 and gear 2
        // is 1, in the high four bits.
        out[6] = static_cast<uint8_t>(drivetrain.gear == 0 ? 15 << 4 : ((drivetrain.gear - 1) & 15) << 4);
        out[7] = compact[2];
        out[8] = compact[0];
        out[9] = compact[1];
        // Whole m/s² held to -100..100: 1.5 g is 14.7 and becomes 15, and -1.5 g is stored as 241.
        out[10] = static_cast<uint8_t>(ClampInt(RoundToInt32(gForce.y * 9.81f), -100, 100) & 0xFF);
        out[11] = static_cast<uint8_t>(ClampInt(RoundToInt32(gForce.x * 9.81f), -100, 100) & 0xFF);
    }
    std::memcpy(out + 12, compact + 4, 4);
}

float Car::GetYawRate() const {
    // Measured about the car's own up axis, not the world's, so it stays a yaw rate on a banked or
    // sloping road.
    return Dot(angularVelocity, {orientation.m[0][2], orientation.m[1][2], orientation.m[2][2]});
}

FixedVec3 Car::GetReferencePoint() const {
    FloatVec3 r = Mul(orientation, {0, referenceForward, referenceUp});
    return FixedAdd(position, ToFixed(r));
}

// Both positions change together, because the probes are placed from the predicted one.
void Car::SetPosition(const FixedVec3& point) { position = predictedPosition = point; }

float Car::FuelAfterRefuel(int slot) const {
    // Written so that an empty or invalid capacity leaves before the division.
    if (!(tankCapacity > 0)) return 0;
    // 10 in a tank of 40 with a refuel of 50 percent is a share of 0.75, giving 30; a share above
    // 1 means a full tank.
    float share = fuel / tankCapacity + static_cast<float>(gCarServices.race->RefuelPercent(slot)) * 0.01f;
    return tankCapacity * (share < 1.0f ? share : 1.0f);
}

void Car::AdvanceStartState() {
    // Only states 1 and 3 move on, to 2 and 4; a repeated call in any other state changes nothing.
    if (startState == 1 || startState == 3) ++startState;
}

void Car::SetStatusText(const char* text) {
    statusTimeMs = gCarServices.race->RaceTimeMs();
    std::strncpy(statusText, text, CarStatusTextSize - 1);
    // strncpy adds no terminating zero when the text fills the space, so a long text is cut here.
    statusText[CarStatusTextSize - 1] = 0;
}

void Car::SetFinished(const char* text) {
    timing.finished = 1;
    // The first status text wins; a later finish does not replace the reason already shown.
    if (!statusText[0]) SetStatusText(text);
}

void Car::EndQualifying(const char* text) {
    timing.finished = 1;
    timing.lapTimeDisplayWord = 0;
    if (!statusText[0]) SetStatusText(text);
}

void Car::SyncToRaceClock() {
    PhysicsRace* race = gPhysicsServices.race;
    if (!race || race->IsHotLapSession()) return;
    stepCount = static_cast<int32_t>(race->StepCount());
    // Steps are hundredths of a second, so a race start at second 30 is step 3000.
    timing.lapStartStep = timing.raceStartStep = gCarServices.race->RaceStartSecond() * 100;
    timing.raceStartWord = 1;
    timing.nextTimingPoint = 2;
}

void Car::ArmLapTimeDisplay(int32_t lastLapTime) {
    if (lastLapTime != 0 && lastLapTime < 360000) statusTimerMs = 6000;
}

// ---- Mass properties ----

void Car::ComputeMassProperties() {
    float mf = FuelDensity * (fuel > 0 ? fuel : 0.0f);
    const CarMassBase& b = massBase;
    mass = b.mass + mf;
    // Without a positive mass the centre and tensors keep their previous values, which avoids a
    // division by zero.
    if (!(mass > 0)) return;
    const FloatVec3& t = tankPosition;
    // The mass-weighted mean of the base and the fuel: 900 kg at 0 and 100 kg at -1 m give -0.1 m.
    centreOfMass = Scale(Add(Scale(b.centre, b.mass), Scale(t, mf)), 1.0f / mass);
    float sm = b.sprungMass + mf;
    sprungMassCentre = sm > 0 ? Scale(Add(Scale(b.sprungCentre, b.sprungMass), Scale(t, mf)), 1.0f / sm) : b.sprungCentre;

    // The base tensor is about the body origin; the tank adds a box.
    const float p[3] = {t.x, t.y, t.z};
    const float s[3] = {tankHalfSize.x, tankHalfSize.y, tankHalfSize.z};
    FloatMat3 I = b.inertia;
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        // The fuel's distance from the origin plus the inertia of a solid box about its own
        // centre. The sizes are half lengths, hence 1/3 where full lengths would take 1/12.
        I.m[i][i] += mf * (p[j] * p[j] + p[k] * p[k]) + mf * (1.0f / 3.0f) * (s[j] * s[j] + s[k] * s[k]);
        for (int c = 0; c < 3; ++c)
            if (c != i) I.m[i][c] -= mf * p[i] * p[c];
    }
    // Parallel axes to the new centre of mass.
    const float c[3] = {centreOfMass.x, centreOfMass.y, centreOfMass.z};
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        // Moving to the centre of mass takes away what the offset added: 1000 kg with its centre
        // 0.1 m off an axis loses 10 kg m². This needs the total mass and the centre found above.
        I.m[i][i] -= mass * (c[j] * c[j] + c[k] * c[k]);
        for (int q = 0; q < 3; ++q)
            if (q != i) I.m[i][q] += mass * c[i] * c[q];
    }
    inertia = I;
    // Inverted last, once the fuel and the shift are both in the tensor.
    InverseMat3(inertia, inverseInertia);
}

// ---- State hash ----

uint32_t Car::HashState() const {
    // The engine's speed and crank angle, the body's velocity and 16.16 position, and one word per wheel (its
    // spin speed): what drifts first when two machines disagree.
    CarHashView view;
    // The raw bits are hashed, so even the smallest difference in the float changes the result.
    view.engineStateWord = FloatBits(engine.speed);
    view.engineCondition2 = engine.crankAngle;
    view.motion[0] = velocity.x;
    view.motion[1] = velocity.y;
    view.motion[2] = velocity.z;
    view.position[0] = position.x;
    view.position[1] = position.y;
    view.position[2] = position.z;
    // Wheels beyond the limit are left out, which keeps the loop inside the view's array.
    view.wheelCount = wheelCount < HashWheelLimit ? wheelCount : HashWheelLimit;
    for (int i = 0; i < view.wheelCount; ++i) view.wheelWords[i] = FloatBits(wheels[i].spinSpeed);
    // The leading :: reaches the free function; without it the name would mean this member.
    return ::HashState(view);
}
