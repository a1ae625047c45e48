/*
 * Predicts where a rigid body will be after a step and finds what it hits there. Preparing a step
 * turns collected impulses into velocity and angular momentum, predicts the placement, and carries
 * the points and face normals to it. The contact search then treats points as segments running out
 * from the centre of mass and tests them against world objects and other bodies' faces. Bodies
 * must be prepared before any of them searches, because a search reads the other body's predicted
 * corners. Positions are 16.16 fixed point, while velocities and impulses are floats in metric
 * units.
 */
#include "physics/rigid_body.h"

#include <cmath>
#include <cstdlib>

#include "core/vector_maths.h"
#include "physics/car_body.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"

using namespace vecmath;

// From 15 on, FindWorldContacts filters objects by segment boxes and calls VisitWorldObject; below
// that it takes VisitWorldObjectOld without the filter.
int32_t SimulationRevision = 16;
// While set, FindBodyContacts returns at once, so bodies meet the world but not each other.
bool gCatchUpMode = false;
FloatVec3 gContactForceTotal = {0, 0, 0};

// Repeats the initial values above, so a changed default has to be changed in both places.
void ResetRigidBodyGlobals() {
    SimulationRevision = 16;
    gCatchUpMode = false;
    gContactForceTotal = {0, 0, 0};
}

RigidBody::~RigidBody() { FreePoints(); }

// Leaves points and faces alone. With mass 0, PrepareStep discards impulses instead of turning
// them into velocity, so a movable body needs its mass set afterwards.
void RigidBody::InitBase(bool isSolid, bool isAwake, WorldObject* ownerObject) {
    solid = isSolid ? 1 : 0;
    awake = isAwake ? 1 : 0;
    owner = ownerObject;
    offset = {0, 0, 0};
    centreOfMass = {0, 0, 0};
    inertia = {};
    mass = 0;
}

void RigidBody::ResetMotion() {
    touched = 0;
    enabled = 1;
    parkCount = 0;
    offset = velocity = angularMomentum = {0, 0, 0};
    forceSum = torqueSum = {0, 0, 0};
    impulse = angularImpulse = {0, 0, 0};
    for (int i = 0; i < pointCount; ++i) points[i].Reset();
    // Uses the current orientation, which must therefore be set before ResetMotion is called.
    for (int i = 0; i < faceCount; ++i) faces[i].worldNormal = Mul(orientation, faces[i].localNormal);
}

void RigidBody::FreePoints() {
    delete[] points;
    delete[] faces;
    ClearPoints();
}

// Only forgets the arrays. FreePoints deletes them first; called alone on a body that still owns
// them, this would leak both.
void RigidBody::ClearPoints() {
    points = nullptr;
    faces = nullptr;
    pointCount = 0;
    faceCount = 0;
}

bool RigidBody::AllocatePoints(int pointTotal, int faceTotal) {
    // Checked before FreePoints, so a refused call leaves the existing arrays intact.
    if (pointTotal < 0 || faceTotal < 0) return false;
    FreePoints();
    if (pointTotal > 0) points = new ContactPoint[pointTotal]();
    if (faceTotal > 0) faces = new BodyFace[faceTotal]();
    pointCount = pointTotal;
    faceCount = faceTotal;
    return true;
}

// Order is max y, min y, max x, min x, max z, in body axes. Starting from 0 keeps the origin
// inside: points with y from 1 to 3 give 3 and 0, not 3 and 1.
void RigidBody::ComputeExtents() {
    for (float& e : extents) e = 0;
    for (int i = 0; i < pointCount; ++i) {
        const FloatVec3& p = points[i].local;
        if (p.y > extents[0]) extents[0] = p.y;
        if (p.y < extents[1]) extents[1] = p.y;
        if (p.x > extents[2]) extents[2] = p.x;
        if (p.x < extents[3]) extents[3] = p.x;
        if (p.z > extents[4]) extents[4] = p.z;
    }
}

// Treats the body as a thin shell, so density is mass per square metre of face. A right triangle
// with legs of 2 and 1 m has area 1, and at density 10 it weighs 10. Points and faces must be
// filled in first.
void RigidBody::ComputeMassFromFaces(float density) {
    mass = 0;
    FloatVec3 weighted = {0, 0, 0};
    for (int f = 0; f < faceCount; ++f) {
        const FloatVec3& a = points[faces[f].corner[0]].local;
        const FloatVec3& b = points[faces[f].corner[1]].local;
        const FloatVec3& c = points[faces[f].corner[2]].local;
        float m = 0.5f * std::sqrt(LengthSquared(Cross(Sub(b, a), Sub(c, a)))) * density;
        FloatVec3 centroid = Scale(Add(Add(a, b), c), 1.0f / 3.0f);
        mass += m;
        weighted = Add(weighted, Scale(centroid, m));
    }
    centreOfMass = mass > 0 ? Scale(weighted, 1.0f / mass) : FloatVec3{0, 0, 0};

    // Second moments about the origin: each face's centroid as a point mass plus the triangle's own spread.
    float s[3][3] = {};
    for (int f = 0; f < faceCount; ++f) {
        const FloatVec3* v[3] = {&points[faces[f].corner[0]].local, &points[faces[f].corner[1]].local,
                                 &points[faces[f].corner[2]].local};
        float m = 0.5f * std::sqrt(LengthSquared(Cross(Sub(*v[1], *v[0]), Sub(*v[2], *v[0])))) * density;
        FloatVec3 c = Scale(Add(Add(*v[0], *v[1]), *v[2]), 1.0f / 3.0f);
        float cv[3] = {c.x, c.y, c.z};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) s[i][j] += m * cv[i] * cv[j];
        // The spread of a flat triangle about its own centroid is m/12 times the sum over its
        // corners of the offset multiplied by itself.
        for (int k = 0; k < 3; ++k) {
            FloatVec3 d = Sub(*v[k], c);
            float dv[3] = {d.x, d.y, d.z};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) s[i][j] += m / 12.0f * dv[i] * dv[j];
        }
    }
    // Parallel axes: the spread about the centre of mass.
    float cm[3] = {centreOfMass.x, centreOfMass.y, centreOfMass.z};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) s[i][j] -= mass * cm[i] * cm[j];
    // Turns second moments into an inertia tensor: moments of 1, 2 and 3 on the diagonal have
    // trace 6 and give 5, 4 and 3.
    float trace = s[0][0] + s[1][1] + s[2][2];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) inertia.m[i][j] = (i == j ? trace : 0.0f) - s[i][j];
    // A tensor that cannot be inverted, as with no faces, leaves a zero inverse; AngularVelocity
    // then returns zero and the body does not turn.
    if (!InverseMat3(inertia, inverseInertia)) inverseInertia = {};

    // Measured from the body's origin, not its centre of mass, because the sphere tests are
    // centred on the position.
    boundingRadius = 0;
    for (int i = 0; i < pointCount; ++i) {
        float r = std::sqrt(LengthSquared(points[i].local));
        if (r > boundingRadius) boundingRadius = r;
    }
}

// Looks for one side of this body's x/y rectangle that has the other body's origin and all its
// points beyond it. A flag starts true if the origin lies beyond that side, and one point on the
// near side clears it; with no flag left the bodies may touch. Height is not tested, and true is
// only a maybe. Both bodies need current predictions.
bool RigidBody::MayTouch(const RigidBody& other) const {
    FloatVec3 rel = MulTransposed(predictedOrientation, ToMetres(FixedSub(other.predictedPosition, predictedPosition)));
    bool beyondMaxY = rel.y > extents[0], belowMinY = rel.y < extents[1];
    bool beyondMaxX = rel.x > extents[2], belowMinX = rel.x < extents[3];
    if (!beyondMaxY && !belowMinY && !beyondMaxX && !belowMinX) return true;
    for (int i = 0; i < other.pointCount; ++i) {
        FloatVec3 p =
            MulTransposed(predictedOrientation, ToMetres(FixedSub(other.points[i].predicted, predictedPosition)));
        if (p.y < extents[0]) beyondMaxY = false;
        if (p.y > extents[1]) belowMinY = false;
        if (p.x < extents[2]) beyondMaxX = false;
        if (p.x > extents[3]) belowMinX = false;
        if (!beyondMaxY && !belowMinY && !beyondMaxX && !belowMinX) return true;
    }
    return false;
}

// Casts the segment that ends at point and starts at point minus direction, and keeps the face it
// entered earliest. hitDepth is the fraction of the segment lying past the face, in 16.16. As
// result carries the best hit so far, it must be cleared before a new search.
void RigidBody::CastIntoFaces(const FixedVec3& point, const FixedVec3& direction, ContactPoint& result) {
    for (int f = 0; f < faceCount; ++f) {
        const BodyFace& face = faces[f];
        FixedVec3 n = ToFixed(face.worldNormal);
        int64_t b = FixedDot(n, direction);
        // Only faces the segment runs into count; those it leaves by or runs along are passed
        // over, which also keeps b away from zero for the division below.
        if (b >= -64) continue;
        const FixedVec3& v0 = points[face.corner[0]].predicted;
        int64_t u = FixedDot(n, FixedSub(point, v0));
        // The end must be behind the face plane and the start in front of it, which puts u / b
        // between 0 and 1.
        if (u >= 0 || u <= b) continue;
        // With b = -131072 and u = -32768, v is 16384: a quarter of the segment is past the face,
        // and the hit point lies that far back from its end.
        int64_t v = (u * 65536) / b;
        if (v <= result.hitDepth) continue;
        FixedVec3 x = {WrapSub(point.x, static_cast<int32_t>((v * direction.x) >> 16)),
                       WrapSub(point.y, static_cast<int32_t>((v * direction.y) >> 16)),
                       WrapSub(point.z, static_cast<int32_t>((v * direction.z) >> 16))};
        bool inside = true;
        for (int i = 0; i < 3 && inside; ++i) {
            const FixedVec3& a = points[face.corner[i]].predicted;
            const FixedVec3& c = points[face.corner[(i + 1) % 3]].predicted;
            Fixed64Vec3 e = FixedCross(FixedSub(c, a), FixedSub(x, a));
            // Corners must run counter-clockwise seen from outside, or the sign flips and hits are
            // refused. A point exactly on an edge counts as outside.
            int64_t side = (n.x * e.x + n.y * e.y + n.z * e.z) >> 16;
            inside = side > 0;
        }
        if (!inside) continue;
        result.hitNormal = face.worldNormal;
        result.hitPoint = x;
        result.hitMaterial = nullptr;
        result.hitBody = this;
        result.hitDepth = static_cast<int32_t>(v);
    }
}

// Asks whether the body could get to a place within one second, the time between tidy passes. At
// 30 m, with radii of 2 and 1 m and a closing speed of 28 m/s, 30 - 2 - 1 - 28 = -1, so it can.
// Beyond 80 m the answer is no, within 1 m yes, which also avoids dividing by a tiny distance.
bool RigidBody::CanReach(int32_t x, int32_t y, int radius) const {
    float dx = static_cast<float>(WrapSub(x, position.x)) * (1.0f / 65536.0f);
    float dy = static_cast<float>(WrapSub(y, position.y)) * (1.0f / 65536.0f);
    float d2 = dx * dx + dy * dy;
    if (d2 > 6400.0f) return false;
    if (d2 < 1.0f) return true;
    float d = std::sqrt(d2);
    float s = (velocity.x * dx + velocity.y * dy) / d;
    if (s < 0) s = 0;
    return d - boundingRadius - static_cast<float>(radius) - s < 0;
}

// Inverse inertia is kept in body axes, so the momentum is turned into them by the transpose,
// divided there, and turned back.
FloatVec3 RigidBody::AngularVelocity(const FloatMat3& r) const {
    return Mul(r, Mul(inverseInertia, MulTransposed(r, angularMomentum)));
}

namespace {

struct Candidates {
    WorldObject* objects[MaxCandidateObjects];
    int count;
    FixedVec3 centre;
    int32_t halfSide;
    CollisionWorld* world;
};

bool Listed(const Candidates& c, WorldObject* object) {
    for (int i = 0; i < c.count; ++i)
        if (c.objects[i] == object) return true;
    return false;
}

// Strict overlap of two squares given by centre and half side.
bool SquaresOverlap(int32_t ax, int32_t ay, int64_t aHalf, int32_t bx, int32_t by, int64_t bHalf) {
    // Widened to 64 bits, since the difference of two 32-bit coordinates can overflow.
    int64_t dx = int64_t{ax} - bx, dy = int64_t{ay} - by;
    return std::llabs(dx) < aHalf + bHalf && std::llabs(dy) < aHalf + bHalf;
}

void OfferObstacle(void* context, WorldObject* object) {
    auto& c = *static_cast<Candidates*>(context);
    // A full list silently ignores further objects, and an object offered twice is taken once, or
    // it would push the body twice.
    if (c.count >= MaxCandidateObjects || Listed(c, object)) return;
    int radius = c.world->ContactRadius(object);
    if (radius == 0) return;
    FixedVec3 at = c.world->GetPosition(object);
    // ContactRadius is in centimetres and 655 is about one centimetre in 16.16, so a radius of 30
    // becomes 19650, just under 0.3 m.
    if (!SquaresOverlap(at.x, at.y, int64_t{radius} * 655, c.centre.x, c.centre.y, c.halfSide)) return;
    c.objects[c.count++] = object;
}

void OfferSolid(void* context, WorldObject* object) {
    auto& c = *static_cast<Candidates*>(context);
    if (c.count >= MaxCandidateObjects || Listed(c, object)) return;
    int32_t minX, maxX, minY, maxY;
    c.world->GetBounds(object, minX, maxX, minY, maxY);
    int64_t x0 = int64_t{c.centre.x} - c.halfSide, x1 = int64_t{c.centre.x} + c.halfSide;
    int64_t y0 = int64_t{c.centre.y} - c.halfSide, y1 = int64_t{c.centre.y} + c.halfSide;
    if (!(minX < x1 && maxX > x0 && minY < y1 && maxY > y0)) return;
    c.objects[c.count++] = object;
}

}  // namespace

void RigidBody::PrepareStep(float dt) {
    // A sleeping body that nothing touched keeps its last prediction; only the references to what
    // its points hit are dropped.
    if (!awake && !touched) {
        for (int i = 0; i < pointCount; ++i) {
            points[i].hitMaterial = nullptr;
            points[i].hitBody = nullptr;
        }
        return;
    }
    touched = 0;
    if (gPhysicsServices.world && awake) ApplyObstacles(dt);

    if (mass > 0) velocity = Add(velocity, Scale(impulse, 1.0f / mass));
    FloatVec3 c = Mul(orientation, centreOfMass);
    // angularImpulse is collected about the body's origin while angularMomentum is kept about the
    // centre of mass; subtracting c x impulse moves it from one to the other.
    angularMomentum = Add(angularMomentum, Sub(angularImpulse, Cross(c, impulse)));
    impulse = angularImpulse = {0, 0, 0};

    // Has to follow the impulse step, since it reads the new velocity and momentum, and precede
    // the point loop, which reads the placement it predicts.
    PredictPlacement(dt);

    offset = {0, 0, 0};
    FixedVec3 com = ToFixed(Mul(predictedOrientation, centreOfMass));
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        FixedVec3 w = ToFixed(Mul(predictedOrientation, p.local));
        p.ClearSearch();
        p.predicted = FixedAdd(w, predictedPosition);
        p.fromCentre = FixedSub(w, com);
    }
    for (int i = 0; i < faceCount; ++i) faces[i].worldNormal = Mul(predictedOrientation, faces[i].localNormal);
}

// Pushes the body away from upright round obstacles with a spring and damper. It runs before the
// new prediction, so the casts use face corners and normals as they stood before it.
void RigidBody::ApplyObstacles(float dt) {
    CollisionWorld* world = gPhysicsServices.world;
    Candidates c{};
    c.centre = position;
    c.halfSide = RoundToInt32(static_cast<double>(boundingRadius) * 65536.0);
    c.world = world;
    world->WalkContactEntries(position, c.halfSide, OfferObstacle, &c);

    FixedVec3 centre = FixedAdd(position, ToFixed(Mul(orientation, centreOfMass)));
    for (int i = 0; i < c.count; ++i) {
        float r = static_cast<float>(world->ContactRadius(c.objects[i])) * 0.01f;
        FixedVec3 axis = world->GetPosition(c.objects[i]);
        float dx = static_cast<float>(WrapSub(centre.x, axis.x)) * (1.0f / 65536.0f);
        float dy = static_cast<float>(WrapSub(centre.y, axis.y)) * (1.0f / 65536.0f);
        float d2 = dx * dx + dy * dy;
        if (d2 <= 0.0001f) continue;
        float d = std::sqrt(d2);
        FloatVec3 u = {dx / d, dy / d, 0};
        float reach = r + boundingRadius;
        ContactPoint hit{};
        // u points from the obstacle's axis to the body, so this segment comes from the obstacle's
        // side and ends at the centre of mass. It finds the hull face turned towards the obstacle.
        CastIntoFaces(centre, ToFixed(Scale(u, reach)), hit);
        if (hit.hitDepth <= 0) continue;
        const FloatVec3& n = hit.hitNormal;
        float cosine = n.x * u.x + n.y * u.y;
        if (cosine >= 0) continue;
        float v = static_cast<float>(hit.hitDepth) * (1.0f / 65536.0f);
        // Hull distance plus obstacle radius minus axis distance: 1.5 + 0.3 - 1.7 gives 0.1 m of
        // overlap when the face is met head on. A slanted face is met sooner, so the radius is
        // divided by the cosine, at most doubling it.
        float depth = v * reach - d + r / std::fmax(-cosine, 0.5f);
        if (depth <= 0) continue;
        float s = dt * stiffness * depth;
        float w = dt * damping * (u.x * velocity.x + u.y * velocity.y);
        FloatVec3 j = {n.x * s + u.x * w, n.y * s + u.y * w, n.z * s};
        FloatVec3 arm = ToMetres(FixedSub(hit.hitPoint, position));
        impulse = Sub(impulse, j);
        // The arm runs from the body's origin; PrepareStep later shifts the moment to the centre
        // of mass.
        angularImpulse = Sub(angularImpulse, Cross(arm, j));
    }
}

void RigidBody::PredictPlacement(float dt) {
    predictedPosition = FixedAdd(position, ToFixed(Scale(velocity, dt)));
    FloatVec3 w = AngularVelocity(orientation);
    float speed = std::sqrt(LengthSquared(w));
    // Below this angle the turn is skipped, which also avoids dividing by a speed of zero.
    if (speed * dt > 0.00001f) {
        FloatMat3 turn = AxisAngleMat3(Scale(w, 1.0f / speed), speed * dt);
        MultiplyMat3(turn, orientation, predictedOrientation);
        // The body turns about its centre of mass, but position is its origin. The shift moves the
        // origin so that the centre of mass stays on its straight path.
        FloatVec3 shift = Sub(Mul(orientation, centreOfMass), Mul(predictedOrientation, centreOfMass));
        predictedPosition = FixedAdd(predictedPosition, ToFixed(shift));
    } else {
        predictedOrientation = orientation;
    }
}

void RigidBody::FindWorldContacts(float, int frameFlag) {
    if (!enabled) return;
    CollisionWorld* world = gPhysicsServices.world;
    if (!world) {
        GroundPlaneContacts();
        FinishContacts();
        return;
    }
    Candidates c{};
    c.centre = predictedPosition;
    c.halfSide = RoundToInt32(static_cast<double>(boundingRadius) * 65536.0);
    c.world = world;
    world->WalkSolidEntries(predictedPosition, c.halfSide, OfferSolid, &c);

    // The list of nearby objects is rebuilt only on a frame's last or single step, when frameFlag
    // is not 0.
    CarBody* car = (frameFlag && BodyKind() == 1) ? static_cast<CarBody*>(this) : nullptr;
    if (car) car->ClearNearbyObjects();
    if (c.count == 0) {
        GroundPlaneContacts();
    } else {
        // One box around all the body's segments lets each object say once which of its parts they may reach,
        // so that segments far from all of them skip their tests.
        SegmentBox pointSegments = SegmentBox::Empty(), segments = SegmentBox::Empty();
        if (SimulationRevision >= 15) {
            for (int i = 0; i < pointCount; ++i)
                pointSegments.Add(SegmentBoxOf(points[i].predicted, points[i].fromCentre));
            segments = pointSegments;
            GatherProbeSegments(segments);
        }
        for (int i = 0; i < c.count; ++i) {
            if (!world->MayTouch(c.objects[i], predictedPosition.x, predictedPosition.y, c.halfSide)) continue;
            if (SimulationRevision >= 15) {
                visitedWithinReach = world->SegmentsMayMeet(c.objects[i], segments, visitedReach);
                // segments also covers the probes, so an object may be within reach of those
                // alone; VisitPoints then returns at once.
                visitedByPoints = visitedWithinReach && pointSegments.Overlaps(visitedReach);
                VisitWorldObject(c.objects[i], true, true, true);
            } else {
                VisitWorldObjectOld(c.objects[i], true, true, true);
            }
            if (car) car->OfferNearbyObject(c.objects[i]);
        }
        // Back to letting everything through, so that the filter of the last object does not
        // affect tests made outside this loop.
        visitedWithinReach = visitedByPoints = true;
        visitedReach = SegmentBox::Everywhere();
    }
    FindBodyContacts();
    FinishContacts();
}

// Tests only this body's points against the others' faces; the reverse happens when the other body
// makes its own search. Pairs in which both are asleep are skipped.
void RigidBody::FindBodyContacts() {
    PhysicsWorld* list = gActivePhysicsWorld;
    if (gCatchUpMode || !list) return;
    for (int i = 0; i < list->count; ++i) {
        RigidBody* other = list->bodies[i];
        if (other == this || !other->enabled || (!awake && !other->awake)) continue;
        FixedVec3 delta = FixedSub(other->predictedPosition, predictedPosition);
        float reach = boundingRadius + other->boundingRadius;
        if (reach * reach <= LengthSquared(ToMetres(delta))) continue;
        if (!MayTouch(*other) || !other->MayTouch(*this)) continue;
        CollideWithBody(other, delta);
    }
}

void RigidBody::VisitPoints(WorldObject* object, bool above, bool left, bool other, bool early) {
    CollisionWorld* world = gPhysicsServices.world;
    if (!world || !visitedByPoints) return;
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        // above picks points higher than the centre of mass; lower ones follow left when y is
        // positive and other when it is not.
        bool chosen = p.local.z > centreOfMass.z ? above : (p.local.y > 0 ? left : other);
        if (chosen && MayMeetVisited(p.predicted, p.fromCentre))
            world->TestSegment(object, early, p.predicted, p.fromCentre, p);
    }
}

void RigidBody::VisitWorldObjectOld(WorldObject* object, bool above, bool left, bool other) {
    VisitPoints(object, above, left, other, true);
}

void RigidBody::VisitWorldObject(WorldObject* object, bool above, bool left, bool other) {
    VisitPoints(object, above, left, other, false);
}

void RigidBody::CollideWithBody(RigidBody* other, const FixedVec3& delta) {
    // A small body can have its centre overrun by a larger one within a single step (a cone under a car's nose
    // at speed): every way from the centre to a point then lies inside the other's hull and meets no face. Such a
    // point is cast again from where the centre stood against the other body a step before, which passes
    // through the face it came in by.
    const FixedVec3 back = ToFixed(Scale(Sub(velocity, other->velocity), PhysicsStepTime));
    // Without relative motion the second cast would repeat the first, so it is skipped.
    const bool overrunPossible = back.x != 0 || back.y != 0 || back.z != 0;
    for (int i = 0; i < pointCount; ++i) {
        ContactPoint& p = points[i];
        // delta points to the other body, so only points on the side facing it are cast.
        if (FixedDot(p.fromCentre, delta) <= 0) continue;
        other->CastIntoFaces(p.predicted, p.fromCentre, p);
        if (overrunPossible && p.hitBody != other) other->CastIntoFaces(p.predicted, FixedAdd(p.fromCentre, back), p);
    }
}

// Takes the place of the object search when there is no world or no solid object overlaps the
// body's square.
void RigidBody::GroundPlaneContacts() {
    for (int i = 0; i < pointCount; ++i) points[i].TestGroundPlane();
}
