// A flat track for car tests, the car tables they need, and one physics step as the physics world runs it.
// Header-only, so the benchmarks (which include the car fixtures directly) share it.
#pragma once

#include <cstdint>

#include "vehicle/car.h"
#include "vehicle/physics_services.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/vehicle_class.h"
#include "world/track_material.h"

class WorldObject;

void InitTyreSurfaceGrip();  // tyre_type.h repeats a constant of the material header

// The plane z = 0 as one world object with a surface-kind-0 material.
class FlatWorld : public CollisionWorld {
public:
    FlatWorld() { material.surfaceKind = 0; }
    float Gravity() const override { return -9.81f; }
    FloatVec3 WindVelocity() const override { return {0, 0, 0}; }
    void WalkSolidEntries(const FixedVec3&, int32_t, GridObjectVisitor visit, void* context) override {
        visit(context, Ground());
    }
    void WalkContactEntries(const FixedVec3&, int32_t, GridObjectVisitor, void*) override {}
    void WalkMovingObjects(const FixedVec3&, int32_t, GridObjectVisitor, void*) override {}
    void GetBounds(WorldObject*, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) override {
        minX = minY = -2000 * 65536;
        maxX = maxY = 2000 * 65536;
    }
    FixedVec3 GetPosition(WorldObject*) override { return {0, 0, 0}; }
    int ContactRadius(WorldObject*) override { return 0; }
    bool MayTouch(WorldObject*, int32_t, int32_t, int32_t) override { return true; }
    void TestSegment(WorldObject*, bool, const FixedVec3& end, const FixedVec3& vector, ContactPoint& hit) override {
        // The segment runs from end - vector to end; the deepest crossing of z = 0 wins.
        if (vector.z >= -64 || end.z >= 0 || vector.z >= end.z) return;
        int32_t v = static_cast<int32_t>((int64_t{end.z} * 65536) / vector.z);
        if (v <= hit.hitDepth) return;
        hit.hitNormal = {0, 0, 1};
        hit.hitPoint = {end.x, end.y, 0};
        hit.hitMaterial = &material;
        hit.hitBody = nullptr;
        hit.hitDepth = v;
    }
    bool IsMarkedMaterial(const TrackMaterial*) override { return false; }
    RigidBody* BodyOf(WorldObject*) override { return nullptr; }
    void AddToGrid(WorldObject*) override {}
    void RemoveFromGrid(WorldObject*) override {}
    void AddMovedObject(WorldObject*) override {}
    void RemoveMovedObject(WorldObject*) override {}
    int MovedObjectCount() override { return 0; }
    WorldObject* MovedObject(int) override { return nullptr; }
    bool IsResting(WorldObject*) override { return false; }
    void SetResting(WorldObject*, bool) override {}
    bool IsHidden(WorldObject*) override { return false; }
    void SetHidden(WorldObject*, bool) override {}
    void RebuildBody(WorldObject*) override {}
    bool IsLayoutObject(WorldObject*) override { return false; }
    int TypeIndex(WorldObject*) override { return 0; }

private:
    static WorldObject* Ground() { return reinterpret_cast<WorldObject*>(&groundTag); }
    static inline int groundTag = 0;
    TrackMaterial material;
};

inline FlatWorld gFlatWorld;  // stateless: the same plane for every test

inline CollisionWorld* FlatTrackWorld() { return &gFlatWorld; }

// Vehicle classes, tyre curves, tyre grip table.
inline void InitCarTables() {
    InitVehicleClasses();
    BuildTyreCurves();
    InitTyreSurfaceGrip();
}

// One 10 ms step as the physics world runs it.
inline void StepCar(Car& car, float gravity = -9.81f) {
    car.PrepareStep(0.01f);
    car.FindWorldContacts(0.01f, 0);
    car.Step(0.01f, gravity);
    ++car.stepCount;
}
