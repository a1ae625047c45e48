// The small collision hull that the physics gives a movable object, built from its model's lowest level of
// detail: at most 24 points and 42 triangles. Points are in metres (body axes), normals unit length.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/object_model.h"
#include "graphics/render_build.h"

constexpr int MaxHullPoints = 24;     // contact points the physics tests every sub-step
constexpr int MaxHullTriangles = 42;

struct HullPoint {
    float x, y, z;
};

struct HullTriangle {
    float normal[3];
    uint8_t corner[3];  // indices into the hull's points
};

// Taken over by the physics body (contact points and faces).
struct CollisionHull {
    int pointCount = 0;
    HullPoint points[MaxHullPoints];
    int triangleCount = 0;
    HullTriangle triangles[MaxHullTriangles];
};

struct CollisionVertex {
    uint8_t transformIndex;
    FixedVec3 position;  // 16.16
};

struct CollisionFace {
    FixedVec3 normal;  // 16.16 unit normal of (V1 - V0) x (V2 - V0); rounded as it stands when degenerate
    uint8_t group, part;
    uint32_t corner[3];
};

struct CollisionGeometry {
    uint8_t kind = 0;
    FixedPlacement placement{};
    int32_t nearDistance = 0, farDistance = 0;
    std::vector<CollisionVertex> vertices;
    std::vector<CollisionFace> faces;
};

// Points and faces of one level: twins and mirrored copies count as vertices and faces of their own, except
// that a point on the mirror plane is one vertex for both sides.
void BuildCollisionGeometry(const ObjectModel& model, CollisionGeometry& geometry, int level, uint32_t partMask,
                            const BuildBones* bones);
// Fills the hull from the model's last level of detail, scaling positions by scale. Returns ": OK" or the
// refusal text that the caller appends to the model's name; a refused hull is left as it was.
const char* BuildCollisionMesh(const ObjectModel& model, CollisionHull& hull, float scale, uint32_t partMask);
