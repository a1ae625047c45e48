// A flat track for car tests, the car tables they need, and one physics step as the physics world runs it.
// Header-only, so the benchmarks (which include the car fixtures directly) share it.
#pragma once

#include <cstdint>

#include "null_world.h"
#include "vehicle/car.h"
#include "physics/physics_services.h"
#include "physics/rigid_body.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/vehicle_tables.h"
#include "world/track_material.h"

class WorldObject;

// The plane z = 0 as one world object with a surface-kind-0 material.
class FlatWorld : public NullCollisionWorld {
public:
    FlatWorld() { material.surfaceKind = 0; }
    void WalkSolidEntries(const FixedVec3&, int32_t, GridObjectVisitor visit, void* context) override {
        visit(context, Ground());
    }
    void GetBounds(WorldObject*, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) override {
        // Far enough for the longest straight a test drives (a car reaching its top speed runs some kilometres).
        minX = minY = -9000 * 65536;
        maxX = maxY = 9000 * 65536;
    }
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

private:
    static WorldObject* Ground() { return reinterpret_cast<WorldObject*>(&groundTag); }
    static inline int groundTag = 0;
    TrackMaterial material;
};

inline FlatWorld gFlatWorld;  // stateless: the same plane for every test

inline CollisionWorld* FlatTrackWorld() { return &gFlatWorld; }

// Vehicle classes, tyre curves, tyre grip table: filled as the program fills them.
inline void InitCarTables() { InitVehicleTables(); }

// The start of every car test: no bodies, services or hooks left from another test, and the car tables.
inline void ResetCarTestState() {
    ResetRigidBodyGlobals();
    ResetPhysicsServices();
    ResetCarServices();
    InitCarTables();
}

// One 10 ms step as the physics world runs it.
inline void StepCar(Car& car, float gravity = -9.81f) {
    car.PrepareStep(0.01f);
    car.FindWorldContacts(0.01f, 0);
    car.Step(0.01f, gravity);
    ++car.stepCount;
}
