// A collision world with nothing in it and no owner traffic: the base of the small worlds the physics tests and
// benchmarks make, each overriding only what it puts into the world.
#pragma once

#include <cstdint>

#include "physics/physics_services.h"

// Answers queries with fixed values and keeps no state: whatever an add, remove or set call is
// given is dropped, and a later query still reports the default. A derived world that needs one
// side of such a pair to work must override both, for example SetResting with IsResting.
class NullCollisionWorld : public CollisionWorld {
public:
    // The one answer here that is not zero, false or null, so a weightless world has to override
    // it.
    float Gravity() const override { return -9.81f; }
    FloatVec3 WindVelocity() const override { return {0, 0, 0}; }
    // The visitor is never called, whatever the position.
    void WalkSolidEntries(const FixedVec3&, int32_t, GridObjectVisitor, void*) override {}
    void WalkContactEntries(const FixedVec3&, int32_t, GridObjectVisitor, void*) override {}
    void WalkMovingObjects(const FixedVec3&, int32_t, GridObjectVisitor, void*) override {}
    // The four references stay unwritten, so the caller keeps the values it passed in.
    void GetBounds(WorldObject*, int32_t&, int32_t&, int32_t&, int32_t&) override {}
    FixedVec3 GetPosition(WorldObject*) override { return {0, 0, 0}; }
    int ContactRadius(WorldObject*) override { return 0; }
    bool MayTouch(WorldObject*, int32_t, int32_t, int32_t) override { return false; }
    // Leaves the contact point just as the caller prepared it.
    void TestSegment(WorldObject*, bool, const FixedVec3&, const FixedVec3&, ContactPoint&) override {}
    bool IsMarkedMaterial(const TrackMaterial*) override { return false; }
    RigidBody* BodyOf(WorldObject*) override { return nullptr; }
    void AddToGrid(WorldObject*) override {}
    void RemoveFromGrid(WorldObject*) override {}
    void AddMovedObject(WorldObject*) override {}
    void RemoveMovedObject(WorldObject*) override {}
    // Must agree with MovedObject: at 0, a loop over the indices never reaches its null.
    int MovedObjectCount() override { return 0; }
    WorldObject* MovedObject(int) override { return nullptr; }
    bool IsResting(WorldObject*) override { return false; }
    void SetResting(WorldObject*, bool) override {}
    bool IsHidden(WorldObject*) override { return false; }
    void SetHidden(WorldObject*, bool) override {}
    void RebuildBody(WorldObject*) override {}
    bool IsLayoutObject(WorldObject*) override { return false; }
    int TypeIndex(WorldObject*) override { return 0; }
};
