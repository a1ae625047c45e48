// Solid hulls: object shapes given as a profile (radius from the vertical axis, height; metres) turned about
// the vertical axis. The same description gives the display meshes and the physics hull of a movable object.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class BinaryStream;
class RigidBody;

constexpr int MaxHullProfilePoints = 256;   // edges address points by byte
constexpr int MaxHullEdges = 1024;
constexpr int MaxHullSegments = 256;
constexpr int PhysicsHullSegments = 6;  // steps of 60 degrees
constexpr int MaxPhysicsHullTriangles = 42;
constexpr int MaxPhysicsHullPoints = 24;
constexpr int MaxPhysicsProfileIndex = 63;

struct HullProfilePoint {
    float radius;  // m
    float height;  // m
};

struct HullEdge {
    int16_t a;
    uint8_t flags;  // bit 0: part of the physics hull
    uint8_t b;
    int16_t c;      // a, b, c: material and texture values of the mesh builder
    uint8_t from;
    uint8_t to;
};

class SolidHull {
public:
    SolidHull() = default;
    virtual ~SolidHull() = default;

    // The stored form of the object-type data; false (stream failed) on a count or index out of range.
    bool Read(BinaryStream& stream);
    // Per edge the outward normal of its strip at the angle (sin, cos in 16.16), written twice.
    // out holds 2 x edgeCount vectors.
    void ComputeEdgeNormals(FixedVec3* out, const FixedMat3& matrix, int32_t sinTheta, int32_t cosTheta) const;

    int32_t pointCount = 0;
    std::vector<HullProfilePoint> points;
    int32_t edgeCount = 0;
    std::vector<HullEdge> edges;
    char name[16] = {};
    int32_t segments = 5;
};

// Builds the physics hull of the body from the hull's counted edges, or refuses it; returns the message.
const char* CheckPhysicsMesh(const SolidHull& hull, RigidBody& body, float scale);

struct Vec2 {
    float x, y;
    float Length() const;
    float LengthSquared() const;
    void SetLength(float length);  // a zero vector stays zero
    float Normalise();             // returns the former length; a zero vector stays zero
};
