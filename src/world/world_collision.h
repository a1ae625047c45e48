// The loaded world as the physics sees it: the object grids, the objects' segment tests and the movable
// placed objects, plus one call that connects the world and the physics at start-up.
#pragma once

#include "physics/physics_services.h"

class World;

class WorldCollision final : public CollisionWorld {
public:
    explicit WorldCollision(World& world) : world_(world) {}

    float Gravity() const override;
    FloatVec3 WindVelocity() const override;
    void WalkSolidEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit, void* context) override;
    void WalkContactEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit, void* context) override;
    void WalkMovingObjects(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit, void* context) override;
    void GetBounds(WorldObject* object, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) override;
    FixedVec3 GetPosition(WorldObject* object) override;
    int ContactRadius(WorldObject* object) override;
    bool MayTouch(WorldObject* object, int32_t x, int32_t y, int32_t margin) override;
    void TestSegment(WorldObject* object, bool early, const FixedVec3& end, const FixedVec3& vector,
                     ContactPoint& hit) override;
    bool SegmentsMayMeet(WorldObject* object, const SegmentBox& segments, SegmentBox& near) override;
    bool IsMarkedMaterial(const TrackMaterial* material) override;
    RigidBody* BodyOf(WorldObject* object) override;
    void AddToGrid(WorldObject* object) override;
    void RemoveFromGrid(WorldObject* object) override;
    void AddMovedObject(WorldObject* object) override;
    void RemoveMovedObject(WorldObject* object) override;
    int MovedObjectCount() override;
    WorldObject* MovedObject(int index) override;
    bool IsResting(WorldObject* object) override;
    void SetResting(WorldObject* object, bool resting) override;
    bool IsHidden(WorldObject* object) override;
    void SetHidden(WorldObject* object, bool hidden) override;
    void RebuildBody(WorldObject* object) override;
    bool IsLayoutObject(WorldObject* object) override;
    int TypeIndex(WorldObject* object) override;

private:
    World& world_;
};

// Object models for the world's types and rigid bodies for its movable objects. Call once at start-up, after
// the globals are reset (resetting the world globals drops the body maker again).
void InstallWorldPhysicsServices();
// While a world is loaded and a session runs, bodies meet the world instead of the plane z = 0. Attaching
// replaces any world attached before; detaching leaves the physics without a world.
void AttachWorldToPhysics(World& world);
void DetachWorldFromPhysics();
