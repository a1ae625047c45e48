// The 20 sub-steps of a body: contact springs with friction anchors, drag, gravity and integration.
#include <cmath>

#include "core/vector_maths.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "physics/rigid_body.h"

using namespace vecmath;

namespace {
// At dt 0.01 a sub-step is 0.5 ms, so this rate stands for 2 mm of depth change per sub-step.
constexpr float MaxPenetrationRate = 4.0f;     // m/s, in the damping term
constexpr float MinFrictionLimitSq = 0.0001f;  // below 0.01 N the anchor is released
constexpr float MovingSpeedSq = 0.0004f;       // 0.02 m/s: bodies with an owner sleep below it
constexpr float MinTurn = 0.00001f;            // rad
}  // namespace

// Turns the contact search's hits into the surfaces the sub-steps blend between. A point with
// hitDepth 0 loses its surface.
void RigidBody::FinishContacts() {
    CollisionWorld* world = gPhysicsServices.world;
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        if (p.hitDepth == 0) {
            p.surfaceKind = 0;
            continue;
        }
        // A point still in contact starts from last step's end surface, which Translate has
        // already moved to the new origin, so the surface doesn't jump between steps.
        if (p.state != 0) {
            p.surfaceStart = p.surfaceEnd;
            p.normalStart = p.normalEnd;
        }
        p.surfaceEnd = ToMetres(FixedSub(p.hitPoint, position));
        p.normalEnd = p.hitNormal;
        // A new contact has no earlier surface, so start equals end and the blend stays constant.
        if (p.state == 0) {
            p.surfaceStart = p.surfaceEnd;
            p.normalStart = p.normalEnd;
        }
        p.frictionStart = p.frictionEnd;
        p.frictionEnd = 1.0f;

        RigidBody* other = p.hitBody;
        // The touched flag lets Step gather forces for a body that is still asleep, so that it can
        // be pushed awake.
        if (other && (awake || other->awake)) {
            if (solid) touched = 1;
            if (other->solid) other->touched = 1;
            if (ReportsImpacts() || other->ReportsImpacts()) RecordImpact(this, other, p.hitNormal);
            p.surfaceKind = 1;
        } else {
            bool marked = p.hitMaterial && world && world->IsMarkedMaterial(p.hitMaterial);
            p.surfaceKind = marked ? 2 : 1;
        }
    }
}

// Gives each hull point a spring and damper force along the normal plus a friction spring towards
// its anchor, and passes the reaction to the body that was hit.
void RigidBody::ComputeContactForces(float h) {
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& pt = points[i];
        pt.slipping = 0;
        if (lazyFreeAnchors && !pt.surfaceKind) {
            pt.lastDepth = 0;
            pt.force = {0, 0, 0};
            pt.state = 0;
            continue;
        }
        FloatVec3 p = Add(offset, Mul(orientation, pt.local));
        // Depth along the normal, positive when the point lies behind the surface. With normal (0,
        // 0, 1), surface z 0 and point z -0.01, d is 0.01 m.
        float d = pt.surfaceKind ? Dot(pt.normal, Sub(pt.surface, p)) : 0.0f;
        // The anchor follows a free point, so friction starts from where the point last was free
        // and not from an old contact.
        if (d <= 0) {
            pt.lastDepth = 0;
            pt.force = {0, 0, 0};
            pt.anchor = p;
            pt.state = 0;
            continue;
        }
        FloatVec3 q = Add(p, Scale(pt.normal, d));
        RigidBody* hit = pt.hitBody;
        float k = stiffness, c = damping;
        // Against a solid body the softer stiffness and the weaker damping of the two apply.
        if (hit && (hit->solid || SimulationRevision < 15)) {
            k = Min(k, hit->stiffness);
            c = Min(c, hit->damping);
        }
        // On first contact lastDepth is 0, so a depth of 3 mm in 0.5 ms gives 6 m/s, which the
        // clamp cuts to 4. Without it, a sudden hit would produce a huge damping force.
        float rate = (d - pt.lastDepth) / h;
        rate = Max(-MaxPenetrationRate, Min(MaxPenetrationRate, rate));
        bool deeper = d > pt.lastDepth;
        pt.lastDepth = d;
        float n = c * rate + k * d;
        pt.force = Scale(pt.normal, n);
        gContactForceTotal = Add(gContactForceTotal, pt.force);

        float limit = n * pt.frictionNow * friction;
        FloatVec3 spring;
        if (limit * limit < MinFrictionLimitSq) {
            pt.anchor = q;
            spring = {0, 0, 0};
        } else {
            spring = Scale(Sub(pt.anchor, q), k);
            float s2 = LengthSquared(spring);
            // Beyond the friction limit the anchor is dragged along, so that its spring gives just
            // the limit. With k 100000 N/m, limit 500 N and the anchor 10 mm away, the 1000 N
            // spring is halved and the anchor ends 5 mm from q.
            if (s2 > limit * limit) {
                spring = Scale(spring, limit / std::sqrt(s2));
                pt.anchor = Add(q, Scale(spring, 1.0f / k));
                pt.slipping = 1;
            }
        }
        pt.force = Add(pt.force, spring);

        // The other body takes the opposite impulse, summed over the sub-steps, with the lever arm
        // measured from its predicted position.
        if (hit) {
            FloatVec3 j = Scale(pt.force, h);
            FloatVec3 r = ToMetres(FixedSub(pt.predicted, hit->predictedPosition));
            hit->impulse = Sub(hit->impulse, j);
            hit->angularImpulse = Sub(hit->angularImpulse, Cross(r, j));
        }
        // State 1 means the depth is growing, 2 that it has stopped growing; only leaving the
        // surface brings back 0.
        if (deeper)
            pt.state = 1;
        else if (pt.state == 1)
            pt.state = 2;
    }
}

void RigidBody::Integrate(float h, FloatVec3& angularVelocityOut) {
    offset = Add(offset, Scale(velocity, h));
    FloatVec3 w = AngularVelocity(orientation);
    angularVelocityOut = w;
    float turn = std::sqrt(LengthSquared(w)) * h;
    // This also keeps h / turn below from dividing by zero.
    if (turn <= MinTurn) return;
    FloatMat3 r = AxisAngleMat3(Scale(w, h / turn), turn);
    FloatMat3 turned;
    MultiplyMat3(r, orientation, turned);
    // The offset tracks the body's origin, but the turn is about the centre of mass. Shifting the
    // origin by the difference keeps the centre of mass in place.
    offset = Add(offset, Sub(Mul(orientation, centreOfMass), Mul(turned, centreOfMass)));
    orientation = turned;
}

void RigidBody::BlendSurfaces(float a, float b) {
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        if (!p.surfaceKind) continue;
        p.surface = Add(Scale(p.surfaceStart, a), Scale(p.surfaceEnd, b));
        p.normal = Add(Scale(p.normalStart, a), Scale(p.normalEnd, b));
        p.frictionNow = p.frictionStart * a + p.frictionEnd * b;
    }
}

void RigidBody::Step(float dt, float gravity) {
    gContactForceTotal = {0, 0, 0};
    FloatVec3 wind = gPhysicsServices.world ? gPhysicsServices.world->WindVelocity() : FloatVec3{0, 0, 0};
    FloatVec3 relative = Sub(velocity, wind);
    // Drag grows with the square of the speed relative to the wind: 10 m/s gives 100 N. It is
    // worked out once and held for all sub-steps.
    FloatVec3 drag = Scale(relative, -std::sqrt(LengthSquared(relative)));
    float h = 0.05f * dt;
    for (int k = 0; k < SubStepCount; ++k) {
        FloatVec3 w;
        if (awake) Integrate(h, w);
        // The blend runs from a = 1, b = 0 to a = 0.05, b = 0.95; the full end surface is first
        // used as the next step's start.
        float a = static_cast<float>(SubStepCount - k) / SubStepCount, b = static_cast<float>(k) / SubStepCount;
        BlendSurfaces(a, b);
        ComputeContactForces(h);
        if (!awake && !touched) continue;
        FloatVec3 weight = {0, 0, gravity * mass};
        FloatVec3 c = Mul(orientation, centreOfMass);
        forceSum = Add(drag, weight);
        torqueSum = Cross(c, weight);
        for (int i = 0; i < pointCount; ++i) {
            const ContactPoint& p = points[i];
            if (!p.state) continue;
            forceSum = Add(forceSum, p.force);
            torqueSum = Add(torqueSum, Cross(Sub(p.anchor, offset), p.force));
        }
        if (mass > 0) velocity = Add(velocity, Scale(forceSum, h / mass));
        // Torques are summed about the origin, so c x forceSum is taken off to get them about the
        // centre of mass. The weight's own torque cancels out here.
        angularMomentum = Add(angularMomentum, Scale(Sub(torqueSum, Cross(c, forceSum)), h));
    }
    // This must come before Translate, which is skipped for a body that has just been put to
    // sleep.
    if (owner) SleepOrWake();
    if (awake) Translate();
}

void RigidBody::SleepOrWake() {
    bool moving = LengthSquared(velocity) > MovingSpeedSq;
    CollisionWorld* world = gPhysicsServices.world;
    PhysicsRace* race = gPhysicsServices.race;
    if (awake && !moving) {
        predictedOrientation = orientation;
        awake = 0;
        if (world) world->AddToGrid(owner);
    } else if (!awake && moving) {
        awake = 1;
        if (race && !race->IsHotLapSession() && race->LayoutDefinesStart())
            race->ReportObjectHit(position, boundingRadius);
        if (race && race->IsHotLapTimed()) race->InvalidateHotLap(2);
        if (world) {
            world->SetHidden(owner, true);
            world->RemoveFromGrid(owner);
            world->AddMovedObject(owner);
        }
    }
    // A body left asleep drops whatever motion it gained, so pushes too weak to wake it don't add
    // up over several steps.
    if (!awake) velocity = angularMomentum = impulse = angularImpulse = {0, 0, 0};
}

// Moves the origin by the step's offset and takes the same offset off the anchors and end
// surfaces, which are relative to that origin and so stay put in the world.
void RigidBody::Translate() {
    position = FixedAdd(position, ToFixed(offset));
    for (int i = 0; i < pointCount; ++i) {
        points[i].anchor = Sub(points[i].anchor, offset);
        points[i].surfaceEnd = Sub(points[i].surfaceEnd, offset);
    }
}
