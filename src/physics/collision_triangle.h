// One triangle of a world object's collision mesh. Positions and the normal are 16.16 fixed point.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

struct TrackMaterial;

struct CollisionTriangle {
    FixedVec3 normal;                // unit normal x 65536 of (V1 - V0) x (V2 - V0)
    int32_t builderWords[3];         // left to the mesh builder
    uint8_t group;                   // 0..31: world-object meshes select faces by a bit mask of groups
    uint8_t spare[3];
    const TrackMaterial* material;   // reported by contacts as their hit material
    const FixedVec3* corner0;        // positions of the three vertex records
    const FixedVec3* corner1;
    const FixedVec3* corner2;

    // Stores the fields and computes the normal; a degenerate triangle (cross product of length 1e-6 m^2 or
    // less) keeps the unnormalised cross product, rounded.
    void Init(const FixedVec3* c0, const FixedVec3* c1, const FixedVec3* c2, const TrackMaterial* mat,
              uint8_t groupIndex);
};
