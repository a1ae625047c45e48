// A solid hull's display mesh through the mesh builder, against the solid of revolution worked out here from the
// profile: where every corner lies, its normal, the area the triangles cover, their winding and the texture
// running around the axis.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <tuple>

#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/mesh_builder.h"
#include "graphics/render_object.h"
#include "physics/solid_hull.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
double M(int32_t v) { return v / 65536.0; }

Material gCone, gSide;

// A pointed tower: a cone from the apex (r 0, z 2) to the shoulder (r 1, z 1), then a wall down to the ground.
// Edges run downwards, so their strips face outwards.
SolidHull Tower() {
    SolidHull h;
    h.points = {{0.0f, 2.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    h.pointCount = 3;
    h.edges = {HullEdge{0, 0, 0, 0, 0, 1}, HullEdge{1, 0, 0, 0, 1, 2}};
    h.edgeCount = 2;
    h.segments = 6;
    return h;
}

std::vector<SurfaceKind> Kinds() {
    std::vector<SurfaceKind> k(2);
    k[0].material = &gCone;
    k[1].material = &gSide;
    for (SurfaceKind& s : k) {
        s.hasProfile = 1;
        s.repeat = 4;        // metres of the hull's texture scale around the axis
        s.orientation = 7;  // u around, v up the edge
    }
    return k;
}

struct Cross {
    double x, y, z;
};
Cross Minus(const BuildVertex& a, const BuildVertex& b) {
    return {M(a.position.x - b.position.x), M(a.position.y - b.position.y), M(a.position.z - b.position.z)};
}
Cross CrossOf(const Cross& a, const Cross& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

TEST(HullMesh, TypeMeshTurnsTheProfileThroughItsSegmentsAtTheTypesScale) {
    const SolidHull hull = Tower();
    const std::vector<SurfaceKind> kinds = Kinds();
    RenderObject ro;
    HullMeshBuild build(kinds, {0, 1}, 4.0f, &ro, nullptr);
    const double scale = 2.0;
    ASSERT_TRUE(hull.BuildMesh(build, 6, float(scale)));
    // The cone gives one triangle a step (its apex side has no width), the wall two: 6 + 12. Vertices: the wall
    // has both ends on all 7 rings (the last one closes onto the first), the cone its shoulder on all 7 and its
    // apex on the 6 rings a triangle ends on.
    ASSERT_EQ(ro.batches.size(), 2u);
    EXPECT_EQ(ro.batches[0].material, &gCone);
    EXPECT_EQ(ro.batches[0].triangleCount, 6);
    EXPECT_EQ(ro.batches[0].vertexCount, 13);
    EXPECT_EQ(ro.batches[1].material, &gSide);
    EXPECT_EQ(ro.batches[1].triangleCount, 12);
    EXPECT_EQ(ro.batches[1].vertexCount, 14);
    ASSERT_EQ(ro.triangles.size(), 18u);
    ASSERT_EQ(ro.vertices.size(), 27u);

    // Every corner is a profile point at one of the six angles, scaled; its normal is the outward normal of its
    // edge's strip at that angle.
    std::set<std::tuple<int, int>> seen;  // (profile point, angle step)
    for (size_t i = 0; i < ro.vertices.size(); ++i) {
        const BuildVertex& v = ro.vertices[i];
        const bool cone = int(i) < ro.batches[0].vertexCount;
        const double x = M(v.position.x) / scale, y = M(v.position.y) / scale, z = M(v.position.z) / scale;
        const double r = std::hypot(x, y);
        int point = -1;
        for (int p = 0; p < 3; ++p)
            if (std::fabs(r - hull.points[size_t(p)].radius) < 1e-4 && std::fabs(z - hull.points[size_t(p)].height) < 1e-4)
                point = p;
        ASSERT_GE(point, 0) << "vertex " << i << " at " << x << ", " << y << ", " << z;
        double angle = 0;
        if (r > 1e-6) {
            // (-r sin a, r cos a): a step of 60 degrees, within the fixed-point rounding.
            angle = std::atan2(-x, y);
            if (angle < 0) angle += 2 * Pi;
            const double step = angle / (Pi / 3);
            EXPECT_NEAR(step, std::round(step), 1e-4);
            seen.insert({point, int(std::lround(step)) % 6});
        }
        // The cone's normal leans out and up at 45 degrees; the wall's is level.
        const double nz = cone ? std::sqrt(0.5) : 0.0, nr = cone ? std::sqrt(0.5) : 1.0;
        EXPECT_NEAR(M(v.normal.z), nz, 1e-3) << "vertex " << i;
        if (r > 1e-6) {
            EXPECT_NEAR(M(v.normal.x), -std::sin(angle) * nr, 1e-3) << "vertex " << i;
            EXPECT_NEAR(M(v.normal.y), std::cos(angle) * nr, 1e-3) << "vertex " << i;
        }
    }
    // Both ring points appear at all six angles.
    for (int p = 1; p < 3; ++p)
        for (int k = 0; k < 6; ++k) EXPECT_TRUE(seen.count({p, k})) << "point " << p << " step " << k;

    // The triangles cover the hexagonal pyramid and prism exactly, and face outwards.
    const double side = 2 * std::sin(Pi / 6) * scale;  // chord of one step at radius 1
    const double apothem = std::cos(Pi / 6) * scale;
    const double coneArea = 6 * 0.5 * side * std::hypot(apothem, 1.0 * scale);
    const double wallArea = 6 * side * 1.0 * scale;
    double area[2] = {};
    for (size_t t = 0; t < ro.triangles.size(); ++t) {
        const BuildTriangle& tri = ro.triangles[t];
        const BuildVertex &a = ro.vertices[tri.index[0]], &b = ro.vertices[tri.index[1]], &c = ro.vertices[tri.index[2]];
        const Cross n = CrossOf(Minus(b, a), Minus(c, a));
        area[t < 6 ? 0 : 1] += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const double cx = M(a.position.x + b.position.x + c.position.x) / 3, cy = M(a.position.y + b.position.y + c.position.y) / 3;
        EXPECT_GT(n.x * cx + n.y * cy, 0.0) << "triangle " << t << " faces inwards";
    }
    EXPECT_NEAR(area[0], coneArea, 1e-3);
    EXPECT_NEAR(area[1], wallArea, 1e-3);
}

TEST(HullMesh, TextureRunsAroundTheAxisAndUpTheEdge) {
    const SolidHull hull = Tower();
    const std::vector<SurfaceKind> kinds = Kinds();
    RenderObject ro;
    HullMeshBuild build(kinds, {-1, 1}, 4.0f, &ro, nullptr);  // the cone left out
    ASSERT_TRUE(hull.BuildMesh(build, 6, 1.0f));
    ASSERT_EQ(ro.batches.size(), 1u);
    ASSERT_EQ(ro.vertices.size(), 14u);
    // The texture scale is the largest radius over the segments (1/6 m); a repeat covers 4 m of it, so u grows by
    // 1/24 a step around. Up the 1 m wall v grows by a quarter.
    for (const BuildVertex& v : ro.vertices) {
        double angle = std::atan2(-M(v.position.x), M(v.position.y));
        if (angle < -1e-6) angle += 2 * Pi;
        const double step = angle / (Pi / 3);
        const double u = v.u;
        // The seam: the closing ring shares the first ring's places but goes on to 6/24.
        EXPECT_TRUE(std::fabs(u - step / 24) < 1e-4 || (step < 1e-3 && std::fabs(u - 0.25) < 1e-4)) << u;
        EXPECT_NEAR(v.v, 1 - (1 - M(v.position.z)) / 4, 1e-4);
    }
}

TEST(HullMesh, PlacedMeshFinishesOnlyInModeZeroAndRefusesEdgesOffTheProfile) {
    SolidHull hull = Tower();
    const std::vector<SurfaceKind> kinds = Kinds();
    FixedPlacement place;
    MakeFixedPlacement(place, ScaledIdentityFixed(65536), {10 << 16, 20 << 16, 0});
    LitMeshInstance lit;
    {
        HullMeshBuild build(kinds, {0, 1}, 4.0f, nullptr, &lit);
        ASSERT_TRUE(hull.BuildPlacedMesh(place, 0, 6, build));
    }
    ASSERT_EQ(lit.TriangleCount(), 18);
    for (const InstanceVertex& v : lit.vertices) EXPECT_NEAR(std::hypot(M(v.x) - 10, M(v.y) - 20), v.z < 2 * 65536 - 64 ? 1.0 : 0.0, 1e-3);
    // Another mode leaves the rings with the builder: the instance is not touched.
    LitMeshInstance untouched;
    {
        HullMeshBuild build(kinds, {0, 1}, 4.0f, nullptr, &untouched);
        EXPECT_TRUE(hull.BuildPlacedMesh(place, 1, 6, build));
    }
    EXPECT_TRUE(untouched.vertices.empty());
    EXPECT_EQ(TheMeshBuilder().Triangles().size(), 18u);
    // An edge naming a point the profile does not hold makes no mesh.
    hull.edges[1].to = 7;
    HullMeshBuild build(kinds, {0, 1}, 4.0f, nullptr, &lit);
    EXPECT_FALSE(hull.BuildPlacedMesh(place, 0, 6, build));
}
