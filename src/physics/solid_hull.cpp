/*
 * Loads a turned shape from a stream, spins its profile into rings for display meshes, and makes
 * contact points and faces for a rigid body from the same profile. Read fills the profile points
 * and the edges that join them, and the other steps work from those two lists. Both display
 * builders share one routine that feeds rings to a HullMeshSink in angle order. The physics path
 * plans first and touches the body only once the plan is accepted; it uses a fixed six segments,
 * whatever segment count was stored. A few 2D vector helpers follow at the end.
 */
#include "physics/solid_hull.h"

#include <algorithm>
#include <cmath>

#include "core/binary_stream.h"
#include "core/vector_maths.h"
#include "physics/rigid_body.h"

using namespace vecmath;

bool SolidHull::Read(BinaryStream& s) {
    s.ReadFixedString(name, sizeof(name));
    int32_t segmentValue = s.ReadInt();
    s.ReadInt();  // not used
    int32_t points32 = s.ReadInt();
    // The counts are checked before anything is allocated. The 8 is the stored size of a point,
    // two floats.
    if (!s.Ok() || segmentValue < 1 || segmentValue > MaxHullSegments || points32 < 0 ||
        !s.CheckCount(static_cast<uint32_t>(points32), MaxHullProfilePoints, 8)) {
        s.Fail();
        return false;
    }
    segments = segmentValue;
    points.assign(static_cast<size_t>(points32), HullProfilePoint{0, 0});
    for (HullProfilePoint& p : points) {
        p.radius = s.ReadFloat();
        p.height = s.ReadFloat();
        // The loop goes on after a bad value; the failed stream is caught at the edge count check
        // below.
        if (!std::isfinite(p.radius) || !std::isfinite(p.height)) s.Fail();
    }
    pointCount = points32;
    int32_t edges32 = s.ReadInt();
    // A stored edge also takes 8 bytes in its short form: two shorts and four bytes.
    if (!s.Ok() || edges32 < 0 || !s.CheckCount(static_cast<uint32_t>(edges32), MaxHullEdges, 8)) {
        s.Fail();
        return false;
    }
    edges.assign(static_cast<size_t>(edges32), HullEdge{});
    for (HullEdge& e : edges) {
        e.a = s.ReadShort();
        e.flags = s.ReadByte();
        e.b = s.ReadByte();
        e.c = s.ReadShort();
        int32_t from = s.ReadByte(), to = s.ReadByte();
        // Equal byte indices mark the long form, since an edge from a point to itself has no use:
        // the real indices follow as two ints. Bytes 0, 0 and then ints 12, 200 give an edge from
        // 12 to 200.
        if (from == to) {
            from = s.ReadInt();
            to = s.ReadInt();
        }
        // Checked while still 32 bits wide, because the narrowing below would turn 256 into 0.
        if (from < 0 || from >= pointCount || to < 0 || to >= pointCount) {
            s.Fail();
            break;
        }
        e.from = static_cast<uint8_t>(from);
        e.to = static_cast<uint8_t>(to);
    }
    edgeCount = edges32;
    // No edges are kept from a failed read, so the mesh builders find nothing to turn.
    if (!s.Ok()) {
        edges.clear();
        edgeCount = 0;
        return false;
    }
    return true;
}

// Crosses the profile's direction with the ring's to get the normal, so the edge's direction
// decides the side. A wall running from height 1 down to 0 at constant radius has dz 1 and dr 0,
// which at angle 0 gives +y, away from the axis. A rim running outwards at constant height gives
// +z.
void SolidHull::ComputeEdgeNormals(FixedVec3* out, const FixedMat3& matrix, int32_t sinTheta,
                                   int32_t cosTheta) const {
    for (int i = 0; i < edgeCount; ++i) {
        const HullProfilePoint& f = points[edges[i].from];
        const HullProfilePoint& t = points[edges[i].to];
        double dz = static_cast<double>(f.height) - t.height;
        double dr = static_cast<double>(t.radius) - f.radius;
        FixedVec3 v = {RoundToInt32(-static_cast<double>(sinTheta) * dz), RoundToInt32(cosTheta * dz),
                       RoundToInt32(dr * 65536.0)};
        FixedVec3 n;
        TransformFixed(matrix, v, n);
        NormaliseFixed(n);
        // One copy for each end of the edge, in the same 2 x i, 2 x i + 1 layout as the ring
        // points.
        out[2 * i] = n;
        out[2 * i + 1] = n;
    }
}

namespace {

// Turns the profile through the segments under the placement and hands each ring to the sink.
bool TurnProfile(const SolidHull& hull, const FixedPlacement& placement, int segmentCount, HullMeshSink& sink) {
    const int edges = hull.edgeCount, points = hull.pointCount;
    if (edges <= 0 || points <= 0 || segmentCount < 1 || size_t(edges) > hull.edges.size() ||
        size_t(points) > hull.points.size())
        return false;
    // Checked once here, so makeRing can index the points without further tests.
    for (int i = 0; i < edges; ++i)
        if (hull.edges[size_t(i)].from >= points || hull.edges[size_t(i)].to >= points) return false;
    float largest = 0;
    for (int i = 0; i < points; ++i) largest = std::max(largest, hull.points[size_t(i)].radius);
    // Points are stored per edge and not shared, so two edges that meet at a profile point can
    // keep different normals there.
    std::vector<FixedVec3> ring(2 * size_t(edges)), normals(2 * size_t(edges));
    // Angle 0 lies on the +y axis and the angle grows towards -x. The placement is applied to each
    // point, and its matrix also turns the normals.
    auto makeRing = [&](int step) {
        const double angle = 2 * 3.14159265358979323846 * step / segmentCount;
        const double sinA = std::sin(angle), cosA = std::cos(angle);
        for (int i = 0; i < edges; ++i) {
            const HullEdge& e = hull.edges[size_t(i)];
            for (int end = 0; end < 2; ++end) {
                const HullProfilePoint& p = hull.points[end ? e.to : e.from];
                const FixedVec3 local{RoundToInt32(-p.radius * sinA * 65536.0), RoundToInt32(p.radius * cosA * 65536.0),
                                      RoundToInt32(p.height * 65536.0)};
                TransformPoint(placement, local, ring[2 * size_t(i) + size_t(end)]);
            }
        }
        hull.ComputeEdgeNormals(normals.data(), placement.matrix, RoundToInt32(sinA * 65536.0),
                                RoundToInt32(cosA * 65536.0));
    };
    makeRing(0);
    sink.Setup(hull, ring, normals, segmentCount, largest / float(segmentCount));
    for (int step = 1; step < segmentCount; ++step) {
        makeRing(step);
        sink.AddRing(ring, normals);
    }
    // With 5 segments the sink gets Setup, four full rings and this empty one, which closes the
    // strip. Passing the first ring again would only duplicate it.
    sink.AddRing({}, {});
    return true;
}

}  // namespace

bool SolidHull::BuildMesh(HullMeshSink& renderObject, int segmentCount, float scale) const {
    FixedPlacement placement;
    MakeFixedPlacement(placement, ScaledIdentityFixed(RoundToInt32(scale * 65536.0)), {0, 0, 0});
    return TurnProfile(*this, placement, segmentCount, renderObject) && renderObject.Finish();
}

bool SolidHull::BuildPlacedMesh(const FixedPlacement& placement, int mode, int segmentCount,
                                HullMeshSink& target) const {
    if (!TurnProfile(*this, placement, segmentCount, target)) return false;
    // For a mode other than 0, true only means that the rings were delivered; the caller still has
    // to finish the target.
    return mode != 0 || target.Finish();
}

namespace {

// A point on the axis becomes one body point shared by all segments, a point on the ring becomes
// one per segment.
enum PointRole : uint8_t { Unused = 0, OnAxis = 1, OnRing = 2 };

// What the hull will need, counted before the body is changed; role is indexed by profile point.
struct PhysicsPlan {
    PointRole role[MaxPhysicsProfileIndex + 1];
    int triangles;
    int bodyPoints;
};

// Returns null when the hull is accepted, otherwise the refusal message. A closed cylinder with
// two caps and a wall needs 6 + 12 + 6 = 24 triangles and 1 + 6 + 6 + 1 = 14 points, within both
// limits.
const char* PlanPhysicsHull(const SolidHull& hull, PhysicsPlan& plan) {
    plan = PhysicsPlan{};
    for (int i = 0; i < hull.edgeCount; ++i) {
        const HullEdge& e = hull.edges[i];
        if (!(e.flags & 1)) continue;
        // Points beyond the marker table cannot be given body points.
        if (e.from > MaxPhysicsProfileIndex || e.to > MaxPhysicsProfileIndex || e.from >= hull.pointCount ||
            e.to >= hull.pointCount)
            return ": No Physics - Unusable surface found";
        bool fromAxis = hull.points[e.from].radius == 0.0f, toAxis = hull.points[e.to].radius == 0.0f;
        // Turning a line that lies on the axis sweeps no area.
        if (fromAxis && toAxis) return ": No Physics - Unusable surface found";
        plan.role[e.from] = fromAxis ? OnAxis : OnRing;
        plan.role[e.to] = toAxis ? OnAxis : OnRing;
        // An edge touching the axis gives one triangle per segment, any other a quad of two.
        plan.triangles += (fromAxis || toAxis) ? PhysicsHullSegments : 2 * PhysicsHullSegments;
    }
    if (plan.triangles > MaxPhysicsHullTriangles) return ": No physics - More than 42 triangles";
    if (plan.triangles == 0) return ": No physics - No triangles";
    for (PointRole r : plan.role) plan.bodyPoints += r == OnAxis ? 1 : r == OnRing ? PhysicsHullSegments : 0;
    if (plan.bodyPoints > MaxPhysicsHullPoints) return ": No physics - More than 24 points";
    return nullptr;
}

}  // namespace

const char* CheckPhysicsMesh(const SolidHull& hull, RigidBody& body, float scale) {
    PhysicsPlan plan;
    // A refusal returns before the allocation, so the body keeps the points and faces it had.
    if (const char* refusal = PlanPhysicsHull(hull, plan)) return refusal;
    body.AllocatePoints(plan.bodyPoints, plan.triangles);

    // ring[k][p]: the body point of profile point p at angle k x 60 degrees.
    int ring[PhysicsHullSegments][MaxPhysicsProfileIndex + 1] = {};
    int next = 0;
    for (int p = 0; p <= MaxPhysicsProfileIndex; ++p) {
        if (plan.role[p] == Unused) continue;
        const HullProfilePoint& hp = hull.points[p];
        body.points[next].local = {0.0f, scale * hp.radius, scale * hp.height};
        // Every angle first refers to this point. For axis points that is final; ring points get
        // their own index for k = 1 and up in the next loop.
        for (int k = 0; k < PhysicsHullSegments; ++k) ring[k][p] = next;
        ++next;
    }
    for (int k = 1; k < PhysicsHullSegments; ++k) {
        double angle = k * (2.0 * M_PI / PhysicsHullSegments);
        float s = static_cast<float>(std::sin(angle)), c = static_cast<float>(std::cos(angle));
        for (int p = 0; p <= MaxPhysicsProfileIndex; ++p) {
            if (plan.role[p] != OnRing) continue;
            const HullProfilePoint& hp = hull.points[p];
            body.points[next].local = {-scale * hp.radius * s, scale * hp.radius * c, scale * hp.height};
            ring[k][p] = next++;
        }
    }

    int face = 0;
    auto addFace = [&](int a, int b, int c) { body.faces[face++] = BodyFace{{0, 0, 0}, {0, 0, 0}, {a, b, c}}; };
    for (int k = 0; k < PhysicsHullSegments; ++k) {
        const int* prev = ring[k];
        // The modulo joins the last segment back to ring 0.
        const int* nextRing = ring[(k + 1) % PhysicsHullSegments];
        for (int i = 0; i < hull.edgeCount; ++i) {
            const HullEdge& e = hull.edges[i];
            if (!(e.flags & 1)) continue;
            int f = e.from, t = e.to;
            // The corner order makes the cross product below point to the same side as
            // ComputeEdgeNormals. For a wall edge running downwards, that is away from the axis.
            if (plan.role[f] == OnAxis) {
                addFace(prev[f], prev[t], nextRing[t]);
            } else if (plan.role[t] == OnAxis) {
                addFace(prev[f], prev[t], nextRing[f]);
            } else {
                // The quad is split along the diagonal from prev[t] to nextRing[f], which both
                // triangles share.
                addFace(prev[f], prev[t], nextRing[f]);
                addFace(prev[t], nextRing[t], nextRing[f]);
            }
        }
    }
    for (int i = 0; i < body.faceCount; ++i) {
        BodyFace& f = body.faces[i];
        const FloatVec3& v0 = body.points[f.corner[0]].local;
        FloatVec3 n = Cross(Sub(body.points[f.corner[1]].local, v0), Sub(body.points[f.corner[2]].local, v0));
        float length = std::sqrt(LengthSquared(n));
        // A triangle without area gets a zero normal instead of a division by zero.
        f.localNormal = length > 0 ? Scale(n, 1.0f / length) : FloatVec3{0, 0, 0};
    }
    return ": OK";
}

float Vec2::Length() const { return std::sqrt(x * x + y * y); }

float Vec2::LengthSquared() const { return x * x + y * y; }

void Vec2::SetLength(float length) {
    // Taken before x changes, since both components must be scaled by the old length.
    float current = Length();
    if (current == 0.0f) return;
    x *= length / current;
    y *= length / current;
}

float Vec2::Normalise() {
    float current = Length();
    if (current == 0.0f) return 0.0f;
    x /= current;
    y /= current;
    return current;
}
