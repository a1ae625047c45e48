// Rigid bodies: hulls of contact points (and faces, for bodies others can run into) moved by penalty springs.
// Units: the body position and the world positions of points are 16.16 fixed point (65536 = 1 m); everything
// in body space, offsets, velocities (m/s), forces (N), angular momentum and matrices are floats; z is up.
// The orientation is row-major and its columns are the body axes in world coordinates (world = R x body).
// Each 10 ms step runs PrepareStep, FindWorldContacts, Step (20 sub-steps of 0.5 ms), ending with Translate.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "physics/contact_points.h"
#include "physics/physics_services.h"

class WorldObject;

// Revision of the simulation rules; 15 and above use segment tests of world objects and a body's own
// stiffness against non-solid bodies.
extern int32_t SimulationRevision;
// True while a single car is stepped on its own to catch up; body contacts are then skipped.
extern bool gCatchUpMode;
// Sum of the normal forces of the current step's contacts, read by the car's step.
extern FloatVec3 gContactForceTotal;
void ResetRigidBodyGlobals();  // revision 16, catch-up off, total cleared

constexpr int MaxCandidateObjects = 64;  // world objects and obstacles per contact search
constexpr int SubStepCount = 20;

class RigidBody {
public:
    RigidBody() = default;
    virtual ~RigidBody();
    RigidBody(const RigidBody&) = delete;
    RigidBody& operator=(const RigidBody&) = delete;

    virtual int32_t BodyKind() { return 0; }  // 0 base, 1 car, 2 box body
    virtual bool ReportsImpacts() { return false; }
    virtual void VisitWorldObjectOld(WorldObject* object, bool above, bool left, bool other);
    virtual void VisitWorldObject(WorldObject* object, bool above, bool left, bool other);
    virtual void CollideWithBody(RigidBody* other, const FixedVec3& delta);
    virtual void GroundPlaneContacts();
    virtual void FinishContacts();
    virtual void Step(float dt, float gravity);
    virtual void PrepareStep(float dt);
    virtual void Translate();

    void InitBase(bool solid, bool awake, WorldObject* owner);
    void ResetMotion();
    void FreePoints();
    void ClearPoints();  // forgets arrays that belong to someone else
    // Owned arrays of zeroed points and faces; the old ones are freed. False (nothing made) on a negative count.
    bool AllocatePoints(int points, int faces);
    void ComputeExtents();
    void ComputeMassFromFaces(float density);  // thin shell
    bool MayTouch(const RigidBody& other) const;
    void CastIntoFaces(const FixedVec3& point, const FixedVec3& direction, ContactPoint& result);
    void FindWorldContacts(float dt, int frameFlag);
    bool CanReach(int32_t x, int32_t y, int radius) const;  // x, y 16.16; radius whole metres
    void ComputeContactForces(float h);
    void Integrate(float h, FloatVec3& angularVelocityOut);
    // The sub-step's surface, normal and friction of every point on a surface: a parts of the step's start
    // values and b parts of its end values.
    void BlendSurfaces(float a, float b);

    FloatVec3 AngularVelocity(const FloatMat3& orientation) const;  // R x I^-1 x R^T x L

    uint8_t solid = 0;
    uint8_t awake = 0;
    uint8_t touched = 0;
    uint8_t enabled = 0;
    int32_t parkCount = 0;
    float boundingRadius = 0;  // m
    float mass = 0;            // kg
    float extents[5] = {};     // body axes: largest y, smallest y, largest x, smallest x, largest z
    FloatVec3 centreOfMass = {0, 0, 0};
    FloatMat3 inertia = {};
    FloatMat3 inverseInertia = {};
    FixedVec3 position = {0, 0, 0};
    FloatMat3 orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FloatVec3 offset = {0, 0, 0};  // m moved since the step began
    FloatVec3 velocity = {0, 0, 0};
    FloatVec3 angularMomentum = {0, 0, 0};  // world axes, about the centre of mass
    FixedVec3 predictedPosition = {0, 0, 0};
    FloatMat3 predictedOrientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FloatVec3 forceSum = {0, 0, 0};
    FloatVec3 torqueSum = {0, 0, 0};  // about the origin
    FloatVec3 impulse = {0, 0, 0};
    FloatVec3 angularImpulse = {0, 0, 0};
    float stiffness = 0;  // N/m per point
    float friction = 0;
    float damping = 0;  // N s/m per point
    int32_t pointCount = 0;
    ContactPoint* points = nullptr;
    int32_t faceCount = 0;
    BodyFace* faces = nullptr;
    WorldObject* owner = nullptr;
    // Points without a surface in the whole step leave their anchors alone in the sub-steps; the body's Translate
    // then sets them where the last sub-step would have put them.
    bool lazyFreeAnchors = false;

protected:
    // Adds the segments VisitWorldObject tests besides the hull points' (a car's wheel probes).
    virtual void GatherProbeSegments(SegmentBox&) const {}
    // Whether the segment test of end and vector may meet the object being visited: FindWorldContacts sets
    // what of it the body's segments can reach (everything outside its loop and under the old rules), and
    // whether any hull point's segment reaches it.
    bool MayMeetVisited(const FixedVec3& end, const FixedVec3& vector) const {
        return visitedWithinReach && SegmentBoxOf(end, vector).Overlaps(visitedReach);
    }
    bool visitedWithinReach = true;
    bool visitedByPoints = true;
    SegmentBox visitedReach = SegmentBox::Everywhere();

    void ApplyObstacles(float dt);
    void PredictPlacement(float dt);
    void SleepOrWake();
    void VisitPoints(WorldObject* object, bool above, bool left, bool other, bool early);
    void FindBodyContacts();
};
