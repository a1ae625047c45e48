// The car's 10 ms step: control shaping, aerodynamics, twenty sub-steps of body, engine, drivetrain and tyres,
// then tyre heat, skid marks and smoke, filtered values, the orientation and the race hooks.
#include <cmath>

#include "core/vector_maths.h"
#include "core/fixed_math.h"
#include "vehicle/car.h"
#include "vehicle/car_materials.h"
#include "physics/physics_services.h"
#include "vehicle/surface_kinds.h"
#include "vehicle/tyre_type.h"

using namespace vecmath;

namespace {

// Has to stay the reciprocal of SubStepCount: the sub-step length, the steering increment, the
// contact blend and the steering torque mean all rest on it.
constexpr float SubStepShare = 0.05f;
constexpr float FuelPerJoule = 1.75f * 3.3333333e-8f;  // litres
// Compared with a sum of squares, so the limit itself is 60 m/s² of mean contact acceleration.
constexpr float HardImpactSq = 3600.0f;

}  // namespace

// Runs one step in a fixed order: controls and aids first, then aerodynamics, the integration, and
// last the values derived from the new motion. Remote cars without simulation, settled cars and
// held cars leave early, so for them nothing below their exit is updated, the state hash included.
void Car::PhysicsStep(float dt, float gravity) {
    CarRaceHooks& race = *gCarServices.race;
    // 1. Timers.
    if (statusTimerMs >= 1) statusTimerMs -= 10;

    // 2. Remote car.
    if (isRemote) {
        if (remoteState == -1) return;
        int32_t n = stepCount - lastNewsStep;  // steps without news
        // At 10 ms a step, 151 steps are 1.51 s without news. Clearing enabled sends the car into
        // the branch below in this same step.
        if (n >= 151) {
            remoteState = 1;
            secondsSinceNews = static_cast<float>(n) * 0.01f;
            enabled = 0;
        }
        if (!enabled) {
            StepNotSimulated(dt);
            return;
        }
    }

    // 3. Race hooks before the physics.
    int slot = -1;
    // The slot stays -1 for a remote car or when there is no world; the later tests for slot >= 0
    // rely on this to skip player-only hooks.
    if (!isRemote && gPhysicsServices.world) slot = FindPlayerSlot();
    if (!gCatchUpMode) race.UpdateBlinkTimer(*this);
    int changed = UpdateStopState();
    race.UpdatePitLane(*this, slot, dt, changed != 0);

    // 4. Control shaping, with its two early exits between the handbrake and the throttle.
    ControlInputs in = MakeControlInputs();
    BeginClutchShaping(aids, in, engine, dt);
    if (slot >= 0) race.HandleCarToggleRequests(*this);
    ApplyHandbrake(aids, in, engine);
    drivetrain.handbrake = aids.handbrake;
    // This exit comes after the handbrake has been shaped and passed to the drivetrain, so a
    // settled car still has its current handbrake value.
    if (!noWheelStep && race.CheckCarSettled(*this)) {
        race.ClearCarMotion(*this);
        return;
    }
    if (isHeld) {
        race.SendCarStateOnce(*this);
        return;
    }
    in = MakeControlInputs();  // the toggle requests may have changed gear or aids
    FinishClutchShaping(aids, in, engine);
    ShapeThrottle(aids, in, engine, dt);
    // Index 1 picks the second axle and any other value the first, so an odd axleIndex cannot read
    // past the two axles. ShapeBrake gets the wheels next, so the radii are set before it.
    for (int i = 0; i < wheelCount; ++i) wheels[i].absRadius = axles[wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;
    ShapeBrake(aids, in, engine, wheels, wheelCount, dt);

    // 5. Steering input.
    if (!isRemote && slot >= 0 && race.IsMultiplayer()) race.UpdateControlActivity(*this, slot);
    // The old and new angles are the two ends of this step's steering ramp. The old one must be
    // saved before the new one is converted, or the ramp would have no length.
    steerInputOld = steerInputNew;
    steerInputNew = ::ConvertSteerInput(controls[ControlSteer], in.maxSteeringLock);
    aids.steerTarget = steerInputNew;

    // 6. Aerodynamics.
    FloatVec3 aeroForce, aeroTorque;
    ComputeAero(aeroForce, aeroTorque);

    // 7. Fuel.
    if (engine.running && fuel == 0) engine.Stop();

    // 8. Ignition cut.
    bool cutIgnition = false;
    if (ignitionCutTimer > 0) {
        // The engine is off during the integration only and is switched on again after it. With dt
        // 0.01, a timer of 0.025 cuts three steps: 0.025, 0.015 and 0.005 are all above zero on
        // entry. An engine that was already stopped is not restarted, as cutIgnition stays false.
        ignitionCutTimer = ignitionCutTimer > dt ? ignitionCutTimer - dt : 0.0f;
        if (engine.running) {
            engine.running = 0;
            cutIgnition = true;
        }
    }

    // 9. Gear bookkeeping.
    uint8_t gear = drivetrain.gear;
    if (gear != lastSeenGear) {
        // A change into gear 1 is remembered but not counted, so going from 2 through 1 to 3
        // raises the count once.
        if (gear != 1 && gPhysicsServices.sound && gPhysicsServices.sound->IsRunning()) ++gearChangeCount;
        lastSeenGear = gear;
    }
    // A gear beyond the table gives ratio 0 instead of a read past its end.
    float ratio = gear < MaxGearSlots ? drivetrain.gearRatios[gear] : 0.0f;
    engine.coupled = ratio * drivetrain.finalDrive;
    // Starts at 1 in each step, so that any other value found after the integration shows that it
    // was changed in between.
    aids.tcFactor = 1.0f;
    limiterFactor = 1.0f;
    // Kept because the throttle may be altered during the integration; TractionControl gets this
    // value, and it is put back afterwards when bit 1 of aidFlags is set.
    aids.savedThrottle = engine.throttle;

    // 10. Whether traction control may act.
    in.gear = gear;
    bool tc = TractionControlMayAct(aids, in, engine);
    if (!tc)
        for (uint8_t& e : aids.extraBrake) e = 0;
    // Has to follow the clearing of extraBrake, since the drivetrain works on copies and would
    // otherwise keep the old brake values.
    PassAidsToDrivetrain();

    // 11. Integration.
    gContactForceTotal = {0, 0, 0};
    if (!reducedSimulation)
        IntegrateFull(dt, gravity, slot, tc, in, aeroForce, aeroTorque);
    else
        IntegrateReduced(dt, gravity, tc, in, aeroForce, aeroTorque);

    // 12. After the integration.
    if (cutIgnition) engine.running = 1;
    if (aidFlags & 2)
        engine.throttle = aids.savedThrottle;
    else if (aids.tcFactor != 1.0f)
        aids.tcFactor = 2.0f;

    // 13. The float offset into the 16.16 position.
    Translate();

    // 14. Wheel effects.
    if (!gCatchUpMode) WheelEffects(dt);

    // 15. Filtered values.
    speed = std::sqrt(LengthSquared(velocity));
    // An exponential filter over steps, fed by the force of the last sub-step only. From rest, a
    // steady 10 m/s² gives 1, 1.9 and 2.71 after three steps.
    if (mass > 0)
        smoothedAcceleration = Add(Scale(smoothedAcceleration, 0.9f), Scale(lastForceSum, 0.1f / mass));

    // 16. Local car: hard impacts, orthonormal orientation, reports.
    if (!isRemote) {
        FloatVec3 total = gContactForceTotal;
        // The factor 0.05 turns the sum over twenty sub-steps into a mean. For a mass of 1000 and
        // a sideways sum of 1,600,000 this is 80, and 6400 is over the limit of 3600. Only the
        // car's right and forward axes are tested, so a force along its up axis does not count.
        float a = mass > 0 ? Dot(Column(orientation, 0), total) / mass * 0.05f : 0.0f;
        float b = mass > 0 ? Dot(Column(orientation, 1), total) / mass * 0.05f : 0.0f;
        if (a * a + b * b > HardImpactSq)
            ReportEventOnce(EventHardImpact);
        else
            reportedEvents = static_cast<uint8_t>(reportedEvents & ~2u);
        Orthonormalise();
        if (slot >= 0) race.UpdateCarReports(*this, slot);
    }

    // 17. g forces in car axes.
    if (mass > 0) gForce = Scale(MulTransposed(orientation, smoothedForce), 1.0f / mass / 9.81f);

    // 18. Progress.
    race.UpdateCarProgress(*this, dt, reducedSimulation == 0);

    // 19. State hash and the off-track event.
    if (!isRemote) {
        // Taken after the position, velocity and orientation have their final values for the step;
        // hashing earlier would give a different result.
        stateHash = HashState();
        if (!race.AreWheelsOnTrack(*this))
            ReportEventOnce(EventOffTrack);
        else
            reportedEvents = static_cast<uint8_t>(reportedEvents & ~1u);
    }

    // 20. Speed and distance of a fully simulated car.
    if (!reducedSimulation) race.UpdateSpeedAndDistance(*this, dt);
}

void Car::StepNotSimulated(float dt) {
    // Carries a silent remote car along its last velocity in a straight line. The factor 655.36 is
    // 65536 times 0.01 s, so 20 m/s adds 13107, about 0.2 m in 16.16, whatever dt is. Once
    // remoteState has become 1 the car stays where it is.
    if (remoteState == 0) {
        position.x = WrapAdd(position.x, RoundToInt32(static_cast<double>(velocity.x) * 655.36));
        position.y = WrapAdd(position.y, RoundToInt32(static_cast<double>(velocity.y) * 655.36));
        position.z = WrapAdd(position.z, RoundToInt32(static_cast<double>(velocity.z) * 655.36));
        predictedPosition = position;
        UpdateStopState();
    }
    gCarServices.race->UpdateCarProgress(*this, dt, false);
}

// ---- Controls ----

ControlInputs Car::MakeControlInputs() const {
    // The result is a snapshot: later changes to the car do not reach it. PhysicsStep therefore
    // builds it again after the toggle requests, and IntegrateFull refreshes speed, roll rate and
    // lean in every sub-step.
    ControlInputs in;
    in.controls.steer = controls[ControlSteer];
    in.controls.throttle = controls[ControlThrottle];
    in.controls.brake = controls[ControlBrake];
    in.controls.clutch = controls[ControlClutch];
    in.controls.handbrake = controls[ControlHandbrake];
    in.controls.signal = controls[ControlSignal];
    in.vehicleClass = carType;
    in.shiftTime = shiftTime;
    in.blipTime = blipTime;
    in.autoClutch = autoClutch;
    in.brakeHelp = brakeHelp;
    in.absEnabled = absEnabled;
    in.aidFlags = aidFlags;
    in.speedLimit = speedLimit;
    // Without a setup these four values keep the defaults of ControlInputs.
    if (setup) {
        in.maxSteeringLock = setup->maxSteeringLock;
        in.engineBrakingReduction = setup->engineBrakingReduction;
        in.tcSlipTarget = setup->tcSlipTarget;
        in.tcMinSpeed = setup->tcMinSpeed;
    }
    in.tractionRatioFactor = tractionRatioFactor;
    in.steeringInertia = steerInertia;
    in.steeringDamping = steerDamping;
    in.steeringStiffness = steerStiffness;
    in.gear = drivetrain.gear;
    in.speed = speed;
    in.stopped = isStopped != 0;
    in.isRemote = isRemote != 0;
    in.holdBrake = holdBrake;
    in.remoteHoldBrake = remoteHoldBrake;
    in.pitState = pitState;
    in.tcOffRemote = tcOffRemote;
    in.clutchSideSpeed = drivetrain.clutchSideSpeed;
    in.engineSpeedAtRoadSpeed = drivetrain.EngineSpeedAtRoadSpeed(speed);
    in.rollRate = Dot(Column(orientation, 1), angularVelocity);
    in.rightAxisZ = orientation.m[2][0];
    return in;
}

// The drivetrain reads its own copies of the shaped brakes, the aid bytes and the steering.
void Car::PassAidsToDrivetrain() {
    drivetrain.brake = aids.brake;
    drivetrain.handbrake = aids.handbrake;
    for (int i = 0; i < MaxCarWheels; ++i) {
        // The drivetrain has room for more wheels than the aids control; the extra ones get 0 and
        // the aid arrays are not read past ControlWheelLimit.
        drivetrain.absRelease[i] = i < ControlWheelLimit ? aids.absRelease[i] : 0;
        drivetrain.extraBrake[i] = i < ControlWheelLimit ? aids.extraBrake[i] : 0;
    }
    drivetrain.steerAngle = aids.steerAngle;
}

// ---- Aerodynamics ----

void Car::ComputeAero(FloatVec3& force, FloatVec3& torque) {
    // Sums force and torque over four elements, each with its own air velocity. Every element's
    // force is built from a drag part against the relative flow and a lift part at right angles to
    // it, both growing with the square of the speed.
    force = torque = {0, 0, 0};
    FloatVec3 right = Column(orientation, 0), fwd = Column(orientation, 1), up = Column(orientation, 2);
    for (int k = 0; k < 4; ++k) {
        AeroElement& e = aero[k];
        if (!(e.flags & 1)) continue;
        FloatVec3 v = Sub(velocity, e.airVelocity);
        float s = LengthSquared(v);
        // The limit is a squared speed, about 0.03 m/s. Below it the flow has no usable direction,
        // and dividing by its length would blow up.
        if (s <= 0.001f) {
            e.force = e.verticalForce = {0, 0, 0};
            // The last element alone supplies airSpeed, which WheelEffects later uses for tyre
            // cooling.
            if (k == 3) airSpeed = 0;
            continue;
        }
        float len = std::sqrt(s);
        FloatVec3 u = Scale(v, 1.0f / len);
        if (k == 3) airSpeed = len;
        float c = Dot(u, fwd);
        // Squares the forward share of the flow: a cosine of 0.8 leaves 0.64 of the lift, and flow
        // from the side or from behind leaves none.
        float kf = c > 0 ? c * c : 0.0f;
        FloatVec3 n = Normalise(Cross(right, u));
        float d = Dot(n, fwd);
        // Rounding can push the dot product just past 1 or -1, where asin would return NaN; the
        // ends are therefore set by hand.
        float a = d >= 1.0f ? PiFloat * 0.5f : (d <= -1.0f ? -PiFloat * 0.5f : std::asin(d));
        float lift, drag;
        // The first two elements get lift and drag from their angle to the flow, the others use
        // fixed coefficients. At the zero-lift angle x is 0, which still leaves 0.1 of liftScale
        // and 0.1 of dragScale.
        if (k < 2) {
            float x = 2.0f * (e.zeroLiftAngle - a);
            lift = (std::sin(x) * 1.03923f + 0.1f) * e.liftScale;
            drag = ((1.0f - std::cos(x)) * 1.8f + 0.1f) * e.dragScale;
        } else {
            lift = e.fixedLift;
            drag = e.fixedDrag;
        }
        float L = lift * kf * s;
        // Blends between two drags: straight ahead kf is 1 and the full drag applies, while at kf
        // 0 only baseDrag is left. The sign makes it act against the flow direction u.
        float D = -((drag - e.baseDrag) * kf + e.baseDrag) * s;
        e.force = Add(Scale(u, D), Scale(n, L));
        // The part along the car's up axis is taken out of the body sum here. For the first two
        // elements MakeDrivetrainInputs passes it on as the axle wing force, so adding it to force
        // as well would count it twice.
        if (e.flags & 6) {
            e.verticalForce = Scale(up, Dot(e.force, up));
            e.force = Sub(e.force, e.verticalForce);
        } else {
            e.verticalForce = {0, 0, 0};
        }
        force = Add(force, e.force);
        torque = Add(torque, Cross(Mul(orientation, e.position), e.force));
    }
}

// ---- Integration ----

DrivetrainInputs Car::MakeDrivetrainInputs() const {
    // Needs ComputeAero to have run, as the wing forces come from its elements. Orientation and
    // offset are copies that IntegrateFull renews in each sub-step, whereas contactForceTotal is
    // an address, so additions through it land in the global sum.
    DrivetrainInputs in;
    in.orientation = orientation;
    in.floatOffset = offset;
    in.axleWingForce[0] = aero[0].verticalForce;
    in.axleWingForce[1] = aero[1].verticalForce;
    in.tyre.catchUp = gCatchUpMode;
    in.tyre.simulationRevision = SimulationRevision;
    in.tyre.stiffness = stiffness;
    in.tyre.damping = damping;
    in.tyre.friction = friction;
    in.tyre.contactForceTotal = &gContactForceTotal;
    return in;
}

bool Car::AnyPointOnSurface() const {
    for (int i = 0; i < pointCount; ++i)
        if (points[i].surfaceKind) return true;
    return false;
}

void Car::BlendContacts(int done, bool withPoints) {
    // With done 0 the weights are 1 and 0, the start of the step; with 5 they are 0.75 and 0.25.
    // IntegrateFull passes 0 to 19 and so ends at 0.95 of the end contact, while IntegrateReduced
    // passes SubStepCount and takes the end contact itself.
    float a = static_cast<float>(SubStepCount - done) * SubStepShare, b = static_cast<float>(done) * SubStepShare;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        if (w.groundValid) {
            WheelContact& c = w.ground;
            c.point = Add(Scale(c.pointStart, a), Scale(c.pointEnd, b));
            c.normal = Add(Scale(c.normalStart, a), Scale(c.normalEnd, b));
        }
        if (w.bodyProbeValid) {
            WheelContact& c = w.bodyProbe;
            c.point = Add(Scale(c.pointStart, a), Scale(c.pointEnd, b));
            c.normal = Add(Scale(c.normalStart, a), Scale(c.normalEnd, b));
        }
    }
    if (withPoints) BlendSurfaces(a, b);
}

// Items 10-14 of a sub-step: forces and torques of wheels, contacts and weight, then velocity and momentum.
void Car::SumBodyForces(float h, float gravity, const FloatVec3& aeroForce, bool withPoints) {
    // Only adds to torqueSum, so the caller must first set it to this sub-step's engine and
    // aerodynamic torque. Wheel and contact forces must also be up to date before the call.
    FloatVec3 force = aeroForce;
    float sprungMass = mass;
    for (int i = 0; i < wheelCount; ++i) {
        const Wheel& w = wheels[i];
        sprungMass -= w.wheelMass;
        force = Add(force, w.force);
        torqueSum = Add(torqueSum, Cross(Sub(w.forcePoint, offset), w.force));
    }
    for (int i = 0; withPoints && i < pointCount; ++i) {
        const ContactPoint& p = points[i];
        if (!p.state) continue;
        force = Add(force, p.force);
        torqueSum = Add(torqueSum, Cross(Sub(p.anchor, offset), p.force));
    }
    // The wheel masses have been taken off, so only the sprung weight acts at sprungMassCentre.
    // Gravity is negative, as in the -9.81 fallback, and so W pulls down.
    float W = sprungMass * gravity;
    force.z += W;
    FloatVec3 c = Mul(orientation, sprungMassCentre);
    // The cross product of the lever c with a purely vertical force (0, 0, W), written out; its z
    // part is zero.
    torqueSum.x += c.y * W;
    torqueSum.y -= c.x * W;
    if (mass > 0) velocity = Add(velocity, Scale(force, h / mass));
    FloatVec3 r = Mul(orientation, centreOfMass);
    // The torques above are taken about the body origin. Subtracting r × force moves them to the
    // centre of mass, so the momentum changes only by the torque about that point.
    angularMomentum = Add(angularMomentum, Scale(Sub(torqueSum, Cross(r, force)), h));
    // Runs once per call, so twenty times in a full step, after which about 12 % of the older
    // value is left (0.9 to the power 20).
    smoothedForce = Add(Scale(force, 0.1f), Scale(smoothedForce, 0.9f));
    forceSum = force;
    lastForceSum = force;
}

void Car::IntegrateFull(float dt, float gravity, int slot, bool tc, ControlInputs& ctl, const FloatVec3& aeroForce,
                        const FloatVec3& aeroTorque) {
    float h = dt * SubStepShare;
    ctl.interpolatedTarget = steerInputOld;
    // The increment is added before it is used, so the last sub-step reaches steerInputNew exactly
    // apart from rounding. A move from 0 to 0.2 goes in steps of 0.01.
    float increment = (steerInputNew - steerInputOld) * SubStepShare;
    aids.steerTargetRate = h > 0 ? increment / h : 0.0f;
    drivetrain.steerTorqueSum = 0;
    fuelUsed = 0;
    FloatVec3 crank = Mul(orientation, crankAxis);
    DrivetrainInputs in = MakeDrivetrainInputs();
    // Surfaces are found once a step. Mostly no contact point has one: the first sub-step then clears the free
    // points (with lazy anchors) and the later ones would only clear them again.
    const bool withPoints = !lazyFreeAnchors || AnyPointOnSurface();
    for (int i = 0; i < SubStepCount; ++i) {
        ctl.interpolatedTarget += increment;
        ctl.speed = speed;
        ctl.rollRate = Dot(Column(orientation, 1), angularVelocity);
        ctl.rightAxisZ = orientation.m[2][0];
        aids.steerTorque = drivetrain.steerTorque;
        SteeringStep(aids, ctl, h);
        // BeginStep runs once per step; the later sub-steps only hand over the new angle.
        if (i == 0)
            drivetrain.BeginStep(aids.steerAngle);
        else
            drivetrain.steerAngle = aids.steerAngle;
        if (tc) TractionControl(aids, ctl, engine, wheels, wheelCount, aids.savedThrottle);
        float engineTorque = 0;
        if (engine.inertia > 0) {
            engine.UpdateCoupling();
            engineTorque = engine.Step(h, enginePower, limiterFactor);
        }
        crank = Mul(orientation, crankAxis);
        // Assigns rather than adds, which drops the sum of the previous sub-step; all other
        // torques must come after this line.
        torqueSum = Scale(crank, engineTorque);
        // Power times time is energy: 100 kW over a 10 ms step is 1000 J, or about 0.000058
        // litres.
        fuelUsed += h * enginePower * FuelPerJoule;
        torqueSum = Add(torqueSum, aeroTorque);
        if (carType == 0 && speed < 4.0f && std::fabs(orientation.m[2][0]) < 0.5f) {
            FloatVec3 fwd = Column(orientation, 1);
            // A spring and damper about the forward axis that keep this car type upright when
            // slow. The help fades out linearly up to 4 m/s: at 2 m/s with m[2][0] at 0.1 and no
            // roll rate it is 0.5 times 250, or 125. From 0.5 of lean on, it is off.
            float f = (1.0f - speed * 0.25f) * (orientation.m[2][0] * 2500.0f - Dot(fwd, angularVelocity) * 500.0f);
            torqueSum = Add(torqueSum, Scale(fwd, f));
        }
        // The body moves first; the contacts and the drivetrain inputs are then brought to the new
        // pose before any force is worked out from them.
        Integrate(h, angularVelocity);
        BlendContacts(i, withPoints);
        in.orientation = orientation;
        in.floatOffset = offset;
        in.firstSubStep = i == 0;
        drivetrain.Step(h, false, gravity, in);
        if (withPoints || i == 0) ComputeContactForces(h);
        SumBodyForces(h, gravity, aeroForce, withPoints);
    }
    if (slot >= 0) gCarServices.race->ApplyImpactDamage(*this, slot);
    fuel -= fuelUsed;
    // The clamp gives exactly 0, which the test for an empty tank at the start of the next step
    // compares with.
    if (fuel < 0) fuel = 0;
    fuelUsedThisStep = fuelUsed;
    engine.smoothedLoad = 0.95f * engine.smoothedLoad + 0.05f * engine.manifoldPressure;
    drivetrain.steerTorqueSum *= SubStepShare;
}

void Car::IntegrateReduced(float dt, float gravity, bool tc, const ControlInputs& ctl, const FloatVec3& aeroForce,
                           const FloatVec3& aeroTorque) {
    // One pass over the whole dt replaces the twenty sub-steps. The steering goes straight to its
    // target, since there are no sub-steps to ramp it over, and the engine's torque is not added
    // to the body.
    SnapSteering(aids, ctl);
    drivetrain.BeginStep(aids.steerAngle);
    aids.steerTargetRate = dt > 0 ? (steerInputNew - steerInputOld) / dt : 0.0f;
    drivetrain.steerTorqueSum = 0;
    torqueSum = aeroTorque;
    if (tc) TractionControl(aids, ctl, engine, wheels, wheelCount, aids.savedThrottle);
    if (engine.inertia > 0) {
        engine.UpdateCoupling();
        // In gear 1 or with the clutch pedal at half or more the engine turns on its own, and the
        // driven angle is set equal to the crank's. Otherwise StepLocked is used.
        if (drivetrain.gear == 1 || engine.clutchPedal >= 0.5f) {
            engine.Step(dt, enginePower, limiterFactor);
            engine.drivenAngle = engine.crankAngle;
        } else {
            engine.StepLocked(enginePower, limiterFactor);
        }
    }
    Integrate(dt, angularVelocity);
    BlendContacts(SubStepCount);
    DrivetrainInputs in = MakeDrivetrainInputs();
    drivetrain.Step(dt, true, gravity, in);
    ComputeContactForces(dt);
    SumBodyForces(dt, gravity, aeroForce);
    // Fuel is left untouched in this mode, so the step reports no use.
    fuelUsedThisStep = 0;
    engine.smoothedLoad = engine.manifoldPressure > 0 ? engine.manifoldPressure : 0.0f;
}

void Car::Orthonormalise() {
    FloatVec3 right = Column(orientation, 0);
    // Forward keeps its direction and right gives way, because right is rebuilt last. That final
    // cross product needs no normalising: forward and up are already unit vectors at right angles.
    FloatVec3 fwd = Normalise(Column(orientation, 1));
    FloatVec3 up = Normalise(Cross(right, fwd));
    right = Cross(fwd, up);
    orientation = FromColumns(right, fwd, up);
}

// ---- Wheel effects ----

void Car::WheelEffects(float dt) {
    // A change of 512 or more in the summed controls restarts the stopped time and takes the new
    // sum as reference. Smaller movements are ignored, but slow ones add up because the reference
    // stays put.
    if (isStopped && std::abs(SumControlInputs() - restingControlSum) >= 512) {
        restingControlSum = SumControlInputs();
        stoppedSinceStep = stepCount;
        stopReportSent = 0;
    }
    punctureCount = 0;
    if (noWheelStep) return;
    // Adding 1 keeps the factor at 1 for a car in still air; an airSpeed of 24 gives 5.
    float cooling = std::sqrt(airSpeed + 1.0f);
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.UpdateThermal(axles[w.axleIndex == 1 ? 1 : 0], dt, cooling, isRemote != 0);
        punctureCount = static_cast<uint8_t>(punctureCount + (w.punctured ? 1 : 0));
    }
    SkidMarks();
    TyreParticles();
}

void Car::SkidMarks() {
    CarDrawHooks& draw = *gCarServices.draw;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        // Marks start only above 1.2 times the peak slip and reach full slip strength at 2.2
        // times. A wheel at 1.7 times its peak that carries a quarter of the car's weight gets 0.5
        // times 0.25, or 0.125, which is over the 0.0625 limit.
        float slip = w.peakSlip > 0 ? w.cappedSlip / w.peakSlip - 1.2f : 0.0f;
        if (slip > 1.0f) slip = 1.0f;
        float strength = mass > 0 ? slip * w.load / (mass * 9.81f) : 0.0f;
        bool mark = draw.DetailLevel() <= 1 && strength > 0.0625f && !w.ground.body && w.contactLength != 0 &&
                    GetSurfaceKind(w.surfaceKind).takesMarks;
        FixedVec3 p = FixedAdd(position, ToFixed(w.ground.point));
        // Lifts the mark by 1/64 m in 16.16, about 16 mm above the contact point.
        p.z = WrapAdd(p.z, 1024);
        if (!mark) {
            if (w.skidMarkIndex >= 0) draw.EndSkidMark(w.skidMarkIndex);
            w.skidMarkIndex = -1;
            continue;
        }
        if (w.skidMarkIndex >= 0) {
            FloatVec3 d = ToMetres(FixedSub(p, w.lastMarkPoint));
            float len = std::sqrt(LengthSquared(d));
            // Outside this window the mark ends and a new one can start in the next step. The
            // upper bound grows with speed: at 20 m/s it is 0.6 m, while one step covers 0.2 m, so
            // a jump of the car does not draw a long streak.
            if (len > 0.02f && len < speed * 0.01f + 0.4f) {
                FloatVec3 e = Scale(d, 1.0f / len);
                FloatVec3 lateral = Normalise(Cross(w.ground.normal, w.rollingDirection));
                float s = std::fabs(Dot(e, lateral));
                // Sliding sideways uses the tyre width, rolling straight the contact width, with a
                // mix in between. The factor is 0.6 times 65536, so a width of 0.2 m puts each
                // edge 0.12 m from the centre.
                float half = (s * axle.tyreWidth + (1.0f - s) * w.contactWidth) * 39321.6f;
                FloatVec3 l = Scale(Cross(e, w.ground.normal), half);
                FixedVec3 lf = {RoundToInt32(l.x), RoundToInt32(l.y), RoundToInt32(l.z)};
                w.skidMarkIndex = draw.AddSkidMark(FixedAdd(p, lf), FixedSub(p, lf), strength, w.skidMarkIndex, 0);
            } else {
                draw.EndSkidMark(w.skidMarkIndex);
                w.skidMarkIndex = -1;
            }
        } else {
            // A new mark begins as a single point with both edges equal; the next step gives it a
            // direction and a width.
            w.skidMarkIndex = draw.AddSkidMark(p, p, strength, -1, 0);
        }
        w.lastMarkPoint = p;
    }
}

void Car::TyreParticles() {
    CarDrawHooks& draw = *gCarServices.draw;
    float frame = draw.FrameTimeSeconds();
    // A frame time of zero or less (or one so long that the period rounds to 0) emits nothing.
    if (!(frame > 0)) return;
    // Counts steps between particles of a wheel: a frame time of 0.02 s gives 200. Longer frames
    // shorten the period, so fewer steps pass between particles.
    int32_t period = RoundToInt32(4.0 / frame);
    if (period < 1) return;
    FloatVec3 right = Column(orientation, 0), fwd = Column(orientation, 1), up = Column(orientation, 2);
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        if (!w.onGround) continue;
        const Axle& axle = axles[w.axleIndex == 1 ? 1 : 0];
        // Turns the wheel angle into one of 16 segments: half a turn gives 8. The mask also wraps
        // negative angles, so -1 becomes 15.
        int seg = RoundToInt32(16.0 * w.angle * (0.5 / PiFloat)) & 15;
        if (isRemote) seg = 0;
        float denom = 0.001f * axle.tyreRadius * axle.heatWidth * 2000.0f * 910.0f;
        // Starting at 0 means that zones below 0 °C count as 0; otherwise the hottest of the
        // segment's zones wins.
        float t = 0;
        for (int z = 0; z < TreadZoneCount; ++z) {
            float c = denom > 0 ? w.segments[seg].zones[z].surfaceHeat / denom - 273.15f : 0.0f;
            if (c > t) t = c;
        }
        int type = axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0;
        float limit = 2.0f * TyreTypes[type].optimumTemperature;
        uint8_t colour[4];
        int alpha;
        float velocityScale;
        if (t > limit) {
            const uint8_t* smoke = draw.SmokeColour();
            for (int c = 0; c < 3; ++c) colour[c] = smoke[c];
            // Smoke is clear at the limit and thickens with heat: at 1.25 times the limit alpha is
            // 64, and from about 1.5 times it stays at 128.
            alpha = RoundToInt32(t * 255.0f / limit) - 255;
            if (alpha > 127) alpha = 128;
            // A tenth of 65536, so smoke takes on a tenth of the velocity in 16.16, whereas dust
            // below takes all of it.
            velocityScale = 6553.6f;
        } else if (w.cappedSlip > w.peakSlip && MaterialDust(groundProbes[i].hitMaterial, colour)) {
            alpha = 255;
            velocityScale = 65536.0f;
        } else {
            continue;
        }
        ++w.particleCounter;
        if (w.particleCounter % period != 0) continue;
        // Spreads n over four particles per cycle. With a period of 200 the factor is 3, so the
        // counter values 200, 400, 600 and 800 give 600, 1200, 1800 and 2400, and then the count
        // starts again.
        int32_t n = w.particleCounter * RoundToInt32(2400.0 / (4.0 * period));
        if (w.particleCounter >= 4 * period) w.particleCounter = 0;
        float v = w.spinSpeed * axle.tyreRadius;
        float u = (speed * 0.3f + std::fabs(v)) * 0.04f;
        float heading = w.steerAngle;
        FloatVec3 d = Scale(Add(Scale(right, -std::sin(heading)), Scale(fwd, std::cos(heading))), -1.0f);
        FloatVec3 pv = Add(Scale(up, u * 65536.0f), Scale(Add(Scale(d, v * 0.5f), velocity), velocityScale));
        FixedVec3 particleVelocity = {RoundToInt32(pv.x), RoundToInt32(pv.y), RoundToInt32(pv.z)};
        uint8_t out[4];
        // Doubles the colour and holds it at 255, since 200 doubled would wrap to 144 in a byte.
        for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(colour[c] * 2 > 255 ? 255 : colour[c] * 2);
        out[3] = static_cast<uint8_t>(alpha);
        draw.AddParticle(w.particleAnchor, particleVelocity, 6554, RoundToInt32(n * u * 65.536f), out, n);
    }
}

void Car::RunPhysicsSteps(int32_t frameMs, bool paused) {
    if (paused) return;
    clockMs += frameMs;
    // Limits the backlog to 100 ms, so one call runs at most ten steps; after a long frame the
    // time before that is dropped.
    if (doneMs < clockMs - 100) doneMs = clockMs - 100;
    float gravity = gPhysicsServices.world ? gPhysicsServices.world->Gravity() : -9.81f;
    // Steps are always 10 ms and may run ahead of the clock by up to 9 ms. Frames of 16 ms give
    // two steps, two steps and then one, because the lead is carried over in doneMs.
    while (doneMs < clockMs) {
        PrepareStep(0.01f);
        FindWorldContacts(0.01f, 0);
        Step(0.01f, gravity);
        doneMs += 10;
        ++stepCount;
    }
}
