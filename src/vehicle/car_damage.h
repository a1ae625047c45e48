// Car damage: the 4-byte damage record (hull point, strength, packed direction), and its replay onto a car's rest
// shape: hull points, wheel attachments and, for the drawing, the 16.16 vertices and child positions of each
// level of detail. Replaying the same records onto the same rest shape gives the same words on every machine.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

struct CarEvent;

// Direction in car axes to the record's 16-bit code: each component x 30720 as a 16-bit integer, its top five
// bits kept (x in bits 11-15, y in 6-10, z in 1-5, bit 0 clear).
uint16_t PackDamageDirection(const FloatVec3& direction);
FloatVec3 UnpackDamageDirection(uint16_t code);  // each component a signed 5-bit value / 15

// One level of detail as the damage replay sees it. `moved` is the caller's scratch of vertexCount bytes.
struct DamageMeshView {
    FixedVec3* positions = nullptr;  // 16.16, car axes
    FixedVec3* normals = nullptr;    // 16.16 unit normals, recomputed where vertices moved
    int vertexCount = 0;
    const int32_t (*triangles)[3] = nullptr;  // corner indices into the vertices
    int triangleCount = 0;
    FixedVec3* childPositions = nullptr;
    int childCount = 0;
    uint8_t* moved = nullptr;
};

// What one replay moves: hull points and wheel attachments (car axes, metres) and any number of meshes.
struct DamageTargets {
    FloatVec3* points = nullptr;
    int pointCount = 0;
    FloatVec3* attachments = nullptr;
    int wheelCount = 0;
    DamageMeshView* meshes = nullptr;
    int meshCount = 0;
};

// Applies the records in order with reach R = half the wheelbase (m). A record whose point index is not below
// the point count is skipped. Nothing moves when R is not above 0.
void ReplayDamage(const CarEvent* records, int count, float halfWheelbase, DamageTargets& targets);
