// Box bodies (eight contact points, fixed contact constants, no faces) and the set of them that makes up an
// articulated figure, with snapshots of their placements: per body a 16.16 orientation and position.
#pragma once

#include <cstdint>
#include <memory>

#include "core/fixed_math.h"
#include "physics/rigid_body.h"

constexpr int BoxPointCount = 8;

class BoxBody : public RigidBody {
public:
    BoxBody();  // solid, awake, no owner; the owner fills the eight points' `local`
    ~BoxBody() override = default;
    int32_t BodyKind() override { return 2; }
};

// One joint record of a figure, built and read by the human figure code.
struct FigureJoint {
    uint8_t data[92];
};

class PhysicsObjectSet {
public:
    PhysicsObjectSet() = default;
    ~PhysicsObjectSet() { Free(); }
    PhysicsObjectSet(const PhysicsObjectSet&) = delete;
    PhysicsObjectSet& operator=(const PhysicsObjectSet&) = delete;

    bool Create(int bodies, int joints);  // owned arrays; false (set left empty) on a negative count
    void Free();
    std::unique_ptr<FixedPlacement[]> SaveSnapshot() const;  // bodyCount entries, owned by the caller
    void StoreSnapshot(FixedPlacement* snapshot) const;
    void RestoreSnapshot(const FixedPlacement* snapshot);
    void InterpolateSnapshots(const FixedPlacement* a, const FixedPlacement* b, float t);

    int32_t bodyCount = 0;
    int32_t jointCount = 0;
    BoxBody* bodies = nullptr;
    FigureJoint* joints = nullptr;
    int32_t spare[2] = {};
};
