// Solid hulls: object shapes given as a profile (radius from the vertical axis, height; metres) turned about
// the vertical axis. The same description gives the display meshes and the physics hull of a movable object.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class BinaryStream;
class RigidBody;
class SolidHull;

// What a hull's display mesh is made through. Physics draws nothing: the graphics engine's mesh builder stands
// behind this, so the hull only turns its profile into rings.
class HullMeshSink {
public:
    virtual ~HullMeshSink() = default;
    // The first ring (angle 0): per edge its two end points and two normals (2 x edgeCount each), the segment
    // count and the texture scale (the largest radius over the segment count, m).
    virtual void Setup(const SolidHull& hull, const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals,
                       int segments, float textureScale) = 0;
    // The ring of the next step; empty vectors: the closing step back onto the first ring.
    virtual void AddRing(const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals) = 0;
    // Makes the sink's render object or instance from the rings; false when nothing was made.
    virtual bool Finish() = 0;
};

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
    // The object type's display mesh: the profile scaled uniformly, turned through the segments into the sink's
    // render object. False when nothing was made.
    bool BuildMesh(HullMeshSink& renderObject, int segmentCount, float scale) const;
    // A placed instance's display mesh: the profile under the placement. Mode 0 finishes into the target; another
    // mode leaves the rings with it for the caller.
    bool BuildPlacedMesh(const FixedPlacement& placement, int mode, int segmentCount, HullMeshSink& target) const;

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
