/*
 * Builds small models by hand and checks the render geometry, texture coordinates and collision
 * hulls made from them. A render test fills an ObjectModel, sets the materials of its surfaces,
 * runs the build and then inspects vertices, triangles and batches. Materials have to be set
 * before the build, because a surface without one adds no batch. Render positions and normals are
 * fixed-point with 65536 as one, while the finished hull holds floats. The collision tests also
 * check that a refused model leaves the hull as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "graphics/collision_mesh.h"
#include "graphics/object_material.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_build.h"
#include "model_fixtures.h"

using namespace fixtures;

namespace {

// Makes distinct non-null addresses 16 bytes apart, such as 0x1010 for 1, with no object behind
// them. They serve only for comparing batches and must not be dereferenced.
Material* FakeMaterial(int n) { return reinterpret_cast<Material*>(static_cast<uintptr_t>(0x1000 + 16 * n)); }

// Gives all surfaces the same material, so neighbouring surfaces can fall into one batch and none
// is skipped for a null pointer.
void GiveMaterials(ObjectModel& m) {
    for (ObjectSurface& s : m.surfaces) s.material = NoGraphicsMaterial();
}

// The model is not const because the build writes to it, for instance to renderObject and to the
// mirror field of its mappings. Both scale factors are one here, so positions come out as they
// were put in.
RenderGeometry Build(ObjectModel& m, int level = 0) {
    RenderGeometry g;
    BuildRenderObject(m, g, nullptr, level, 0, 0, nullptr, FixedOne, FixedOne, 0xFFFFFFFFu);
    return g;
}

// Works in double because the square of 65536 is already 2^32, too large for int32_t.
double Length(const FixedVec3& v) { return std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z); }

// Three faces meet at each shared corner and must weigh the same there, which gives (1, 1, 1) /
// sqrt(3) with the signs of that corner. A face is two triangles and a corner may touch one or
// both, so the result must not depend on how the faces are split.
TEST(RenderBuild, SmoothCubeCornersPointOutwardAlongTheDiagonal) {
    ObjectModel m = Cube(false);
    GiveMaterials(m);
    RenderGeometry g = Build(m);
    ASSERT_EQ(8u, g.vertices.size());
    ASSERT_EQ(12u, g.triangles.size());
    ASSERT_EQ(1u, g.batches.size());
    EXPECT_EQ(8, g.batches[0].vertexCount);
    EXPECT_EQ(12, g.batches[0].triangleCount);
    const int32_t diagonal = 37837;  // 65536 / sqrt(3)
    for (const BuildVertex& v : g.vertices) {
        // The cube reaches from 0 to 1 on each axis, so comparing with the middle tells which way
        // the corner points: 0 gives -1 and 1 gives +1.
        int32_t sx = v.position.x > M(0.5) ? 1 : -1, sy = v.position.y > M(0.5) ? 1 : -1,
                sz = v.position.z > M(0.5) ? 1 : -1;
        EXPECT_NEAR(sx * diagonal, v.normal.x, 2);
        EXPECT_NEAR(sy * diagonal, v.normal.y, 2);
        EXPECT_NEAR(sz * diagonal, v.normal.z, 2);
    }
}

// Six faces with four points of their own make 24 vertices. As no point belongs to two faces,
// nothing is averaged across an edge.
TEST(RenderBuild, CubeWithOwnPointsPerFaceHasFaceNormals) {
    ObjectModel m = Cube(true);
    GiveMaterials(m);
    RenderGeometry g = Build(m);
    ASSERT_EQ(24u, g.vertices.size());
    for (const BuildTriangle& t : g.triangles) {
        const FixedVec3& n = g.vertices[t.index[0]].normal;
        for (uint16_t i : t.index) EXPECT_EQ(0, std::memcmp(&n, &g.vertices[i].normal, sizeof n));
        // Together with unit length this means that the normal lies along one axis. The corner
        // normal of the smooth cube would sum to 3 x 37837 = 113511.
        EXPECT_EQ(65536, std::abs(n.x) + std::abs(n.y) + std::abs(n.z));
        // Outward: the normal points away from the cube's centre.
        const FixedVec3& p = g.vertices[t.index[0]].position;
        // Dot product of the normal with the way from the centre to a corner. Multiplying by a
        // double keeps the product out of int32_t, which it would overflow.
        double away = (p.x - M(0.5)) * double(n.x) + (p.y - M(0.5)) * double(n.y) + (p.z - M(0.5)) * double(n.z);
        EXPECT_GT(away, 0);
    }
}

// A vertex names a single group, so a point used by two groups is stored once for each. The normal
// must still be formed from the triangles of both groups, or a crease would show along the border.
TEST(RenderBuild, GroupsMeetingAtAPointGetOwnVerticesWithOneNormal) {
    ObjectModel m = Cube(false);
    m.groupColumns = 2;
    m.groups.resize(2, ObjectGroup{});
    // The cube has 12 triangles, so each group gets six. The groups list was enlarged first, so
    // that index 1 exists.
    for (size_t i = 6; i < m.triangles.size(); ++i) m.triangles[i].group = 1;
    GiveMaterials(m);
    RenderGeometry g = Build(m);
    EXPECT_GT(g.vertices.size(), 8u);
    int shared = 0;
    for (size_t a = 0; a < g.vertices.size(); ++a) {
        for (size_t b = a + 1; b < g.vertices.size(); ++b) {
            const BuildVertex& va = g.vertices[a];
            const BuildVertex& vb = g.vertices[b];
            // Only pairs at exactly the same position matter; these are the copies of one model
            // point.
            if (std::memcmp(&va.position, &vb.position, sizeof va.position) != 0) continue;
            ++shared;
            EXPECT_NE(va.group, vb.group);
            EXPECT_EQ(0, std::memcmp(&va.normal, &vb.normal, sizeof va.normal));
            EXPECT_NEAR(65536, Length(va.normal), 2);
        }
    }
    // Without this the test would also pass if no pair had been found and the checks in the loop
    // had never run.
    EXPECT_GT(shared, 0);
}

TEST(RenderBuild, SectionsShareNoVertices) {
    ObjectModel m = Cube(false);
    m.sectionCount = 2;
    // Points used on both sides of the split are needed once for each section, which lifts the
    // count above the cube's eight.
    for (size_t i = 6; i < m.triangles.size(); ++i) m.triangles[i].section = 1;
    GiveMaterials(m);
    EXPECT_GT(Build(m).vertices.size(), 8u);
    m.sectionCount = 0;  // no sections: nothing is built
    EXPECT_TRUE(Build(m).vertices.empty());
}

TEST(RenderBuild, CylinderSideNormalsAreRadial) {
    constexpr int segments = 8;
    ObjectModel m = Empty(2);
    AddTexture(m, "metal");
    AddSurface(m, "s", 0);
    AddMapping(m, "m", 3, -1, 1, 0, 0);
    const double pi = 3.14159265358979;
    for (int ring = 0; ring < 2; ++ring)
        for (int i = 0; i < segments; ++i)
            AddPoint(m, std::cos(2 * pi * i / segments), std::sin(2 * pi * i / segments), 2.0 * ring);
    for (int i = 0; i < segments; ++i) {
        // The remainder closes the ring: for i = 7 the quad uses points 7 and 0 below, 15 and 8
        // above.
        uint16_t b0 = i, b1 = (i + 1) % segments, t0 = segments + i, t1 = segments + (i + 1) % segments;
        m.triangles.push_back(Tri(b0, b1, t1, 0, 1));
        m.triangles.push_back(Tri(b0, t1, t0, 0, 1));
    }
    // A flat top cap on points of its own.
    uint16_t centre = static_cast<uint16_t>(m.points.size());
    // This is point 16, behind two rings of eight. The rim of the cap follows as points 17 to 24,
    // at the positions of the upper ring.
    AddPoint(m, 0, 0, 2);
    for (int i = 0; i < segments; ++i)
        AddPoint(m, std::cos(2 * pi * i / segments), std::sin(2 * pi * i / segments), 2.0);
    // The last triangle, for i = 7, is 16, 24, 17 and so closes the cap.
    for (int i = 0; i < segments; ++i)
        m.triangles.push_back(Tri(centre, centre + 1 + i, centre + 1 + (i + 1) % segments, 1, 0));
    GiveMaterials(m);
    RenderGeometry g = Build(m);
    int side = 0, cap = 0;
    for (const BuildVertex& v : g.vertices) {
        // Vertices point into the groups list of the model, so the model must stay alive, with
        // that list not reallocated, while the geometry is in use.
        if (v.group == &m.groups[0]) {
            ++side;
            double angle = std::atan2(double(v.position.y), double(v.position.x));
            // A lower ring point touches two triangles of one quad but only one of the quad before
            // it. A plain sum over triangles would tilt the normal towards the first quad; the
            // radial direction comes out only when both quads weigh the same.
            EXPECT_NEAR(std::cos(angle) * 65536, v.normal.x, 3);
            EXPECT_NEAR(std::sin(angle) * 65536, v.normal.y, 3);
            EXPECT_EQ(0, v.normal.z);
        } else {
            ++cap;
            EXPECT_EQ(0, v.normal.x);
            EXPECT_EQ(0, v.normal.y);
            EXPECT_EQ(65536, v.normal.z);
        }
    }
    EXPECT_EQ(2 * segments, side);
    EXPECT_EQ(segments + 1, cap);
}

// The triangle is mirrored in both cases, so two triangles come out. Points with flag 2 lie on the
// plane x = 0 and serve both sides, giving 3 vertices; points with flag 1 get a twin at -x, giving
// 6.
TEST(RenderBuild, MirroredTrianglesShareVerticesOnTheMirrorPlaneOnly) {
    struct Case {
        uint8_t pointFlags;
        size_t vertices;
    };
    for (Case c : {Case{2, 3}, Case{1, 6}}) {
        ObjectModel m = Empty();
        AddTexture(m, "t");
        AddSurface(m, "s", 0);
        AddMapping(m, "m", 3, -1, 1, 0, 0);
        double x = c.pointFlags == 2 ? 0 : 0.5;
        AddPoint(m, x, 0, 0, c.pointFlags);
        AddPoint(m, x, 1, 0, c.pointFlags);
        AddPoint(m, x, 0, 1, c.pointFlags);
        m.triangles.push_back(Tri(0, 1, 2, 0, 1, 1));
        GiveMaterials(m);
        RenderGeometry g = Build(m);
        EXPECT_EQ(c.vertices, g.vertices.size());
        EXPECT_EQ(2u, g.triangles.size());
        for (const BuildVertex& v : g.vertices) {
            // Bit 0 marks a vertex of the mirrored side, which must have the negated x of its
            // model point.
            if (v.flags & 1) {
                EXPECT_EQ(-M(x), v.position.x);
            }
        }
    }
}

// A range from -1 to 1 spans both halves, so x and -x land equally far from the middle. For x =
// 0.25, before the surface's scale and offset, that is (0.25 + 1) / 2 = 0.625 and (-0.25 + 1) / 2
// = 0.375, which add up to 1. A range from 0 to 1 covers one half only, and the twin then takes
// the same u as its own point.
TEST(RenderBuild, MappingRangeDecidesWhetherTheMirroredHalfRepeatsThePicture) {
    struct Case {
        double uMin, uMax;
        bool samePicture;
    };
    for (Case c : {Case{-1, 1, false}, Case{0, 1, true}}) {
        ObjectModel m = Empty();
        AddTexture(m, "t");
        AddSurface(m, "s", 0);
        AddMapping(m, "m", 2, c.uMin, c.uMax, 0, 0);
        AddPoint(m, 0.25, 0, 0, 1);
        AddPoint(m, 0.75, 0, 0, 1);
        AddPoint(m, 0.25, 0, 1, 1);
        m.triangles.push_back(Tri(0, 1, 2, 0, 1, 1));
        GiveMaterials(m);
        RenderGeometry g = Build(m);
        ASSERT_EQ(6u, g.vertices.size());
        for (const BuildVertex& own : g.vertices) {
            if (own.flags & 1) continue;
            for (const BuildVertex& twin : g.vertices) {
                // Finds the twin by negated x and equal z. The y is left out because it is 0 for
                // all three points.
                if (!(twin.flags & 1) || twin.position.x != -own.position.x || twin.position.z != own.position.z)
                    continue;
                EXPECT_FLOAT_EQ(own.u, c.samePicture ? twin.u : 1.0f - twin.u);
                EXPECT_FLOAT_EQ(own.v, twin.v);
            }
        }
        EXPECT_EQ(0, m.mappings[0].mirror);  // cleared after the build
    }
}

TEST(RenderBuild, TextureCoordinatesFollowProjectionScaleOffsetAndOrientation) {
    TextureMapping map{};
    map.projection = 5;  // s = x, t = y
    map.uMin = M(0);
    map.uMax = M(2);
    map.vMin = M(0);
    map.vMax = M(4);
    ObjectSurface surface{};
    // Scale and offset count in 64ths: 128 is a factor of 2 and 16 is an offset of 0.25, as used
    // in the sum below.
    surface.uScale = 128;
    surface.vScale = 128;
    surface.uOffset = 16;
    surface.vOffset = 0;
    struct Case {
        uint8_t orientation;
        float u, v;
    };
    // Mapped (0.5 / 2 x 2 + 0.25, 1 - 1 / 4 x 2) = (0.75, 0.5).
    const Case cases[] = {{0, 0.75f, 0.5f}, {1, 0.5f, 0.25f}, {2, 0.25f, 0.5f}, {3, 0.5f, 0.75f}};
    // Starting from (0.75, 0.5), orientation 2 turns u into 1 - 0.75 = 0.25. Orientations 1 and 3
    // swap the axes, so u becomes 0.5 and the old u appears in v, as 1 - 0.75 = 0.25 for 1 and
    // unchanged for 3.
    for (const Case& c : cases) {
        surface.orientation = c.orientation;
        float u = 0, v = 0;
        // The z of 9 must have no effect, because projection 5 looks only at x and y.
        ComputeMappedTexCoords(map, surface, FixedVec3{M(0.5), M(1), M(9)}, u, v);
        EXPECT_FLOAT_EQ(c.u, u) << int(c.orientation);
        EXPECT_FLOAT_EQ(c.v, v) << int(c.orientation);
    }
    map.uMax = map.uMin;  // empty range
    // Dividing by an empty range is not possible, so u has to be plain 0, without even the offset
    // of 0.25. Starting at 1 shows that the function really stores the result.
    float u = 1, v = 1;
    surface.orientation = 0;
    ComputeMappedTexCoords(map, surface, FixedVec3{M(0.5), M(1), 0}, u, v);
    EXPECT_EQ(0.0f, u);
}

// The mapping starts with surface 0 on its own side and surface 1 on the mirrored side. A triangle
// with corners on both sides cannot be split between them, so the build sets the second surface to
// the first and everything lands in one batch.
TEST(RenderBuild, TriangleAcrossTwoSurfacesOfOneMappingJoinsThem) {
    ObjectModel m = Empty();
    AddTexture(m, "t");
    AddSurface(m, "own", 0);
    AddSurface(m, "other", 0);
    AddMapping(m, "m", 3, -1, 1, 0, 1);
    AddPoint(m, 0.5, 0, 0, 1);
    AddPoint(m, 0.5, 1, 0, 1);
    AddPoint(m, 0.5, 0, 1, 1);
    // The flag is carried inside the corner index and selects the twin of point 2, so this
    // triangle reaches from x = 0.5 over to x = -0.5.
    m.triangles.push_back(Tri(0, 1, 2 | CornerUsesTwin));
    // The materials differ on purpose: had the surfaces stayed apart, their vertices could not
    // share a batch.
    m.surfaces[0].material = FakeMaterial(1);
    m.surfaces[1].material = FakeMaterial(2);
    RenderGeometry g = Build(m);
    EXPECT_EQ(0, m.mappings[0].secondSurface);
    ASSERT_EQ(1u, g.batches.size());
    EXPECT_EQ(FakeMaterial(1), g.batches[0].material);
    EXPECT_EQ(3, g.batches[0].vertexCount);
    EXPECT_EQ(1, g.batches[0].triangleCount);
    for (const BuildVertex& v : g.vertices) EXPECT_TRUE(v.flags & 4);  // first surface of the model
}

TEST(RenderBuild, SurfaceRunsWithOneMaterialMakeOneBatch) {
    ObjectModel m = Empty(4);
    AddTexture(m, "paint");
    AddTexture(m, "grilleATEST");
    AddTexture(m, "glassALPHA");
    AddSurface(m, "a", 0);
    AddSurface(m, "b", 0);
    AddSurface(m, "grille", 1);
    AddSurface(m, "glass", 2);
    for (int i = 0; i < 4; ++i) {
        AddMapping(m, "m", 3, -1, 1, i, i);
        // Ties triangle i to surface i through its group and mapping, so each surface receives
        // exactly one triangle.
        m.groups[i].mappingIndex = static_cast<uint16_t>(i);
        AddPoint(m, 0.5, i, 0);
        AddPoint(m, 0.5, i + 1, 0);
        AddPoint(m, 0.5, i, 1);
        m.triangles.push_back(Tri(3 * i, 3 * i + 1, 3 * i + 2, static_cast<uint8_t>(i)));
    }
    // Surfaces 0 and 1 are neighbours with the same material address, so they merge into a batch
    // of 6 vertices and 2 triangles. The four surfaces thus give three batches.
    m.surfaces[0].material = m.surfaces[1].material = FakeMaterial(1);
    m.surfaces[2].material = FakeMaterial(2);
    m.surfaces[3].material = FakeMaterial(3);
    RenderGeometry g = Build(m);
    ASSERT_EQ(3u, g.batches.size());
    EXPECT_EQ(6, g.batches[0].vertexCount);
    EXPECT_EQ(2, g.batches[0].triangleCount);
    EXPECT_EQ(0x10, g.batches[1].flags);
    EXPECT_EQ(0x20, g.batches[2].flags);
    // Index of the first batch with an alpha texture; the plain and alpha-tested batches come
    // before it.
    EXPECT_EQ(2, g.firstAlphaBatch);
    EXPECT_EQ(1, g.alphaTestMark);
    // Batches follow each other in the arrays: each triangle lies within its batch's vertex range.
    int32_t firstVertex = 0, firstTriangle = 0;
    // A batch holds counts but no start, so the starts are summed up along the way: batch 1 begins
    // at vertex 6 and triangle 2. The order of the batches therefore matters to anyone who reads
    // the arrays.
    for (const RenderBatch& b : g.batches) {
        for (int32_t t = firstTriangle; t < firstTriangle + b.triangleCount; ++t)
            for (uint16_t i : g.triangles[t].index) {
                EXPECT_GE(i, firstVertex);
                EXPECT_LT(i, firstVertex + b.vertexCount);
            }
        firstVertex += b.vertexCount;
        firstTriangle += b.triangleCount;
    }
    // A surface without a Material makes no batch.
    m.surfaces[3].material = nullptr;
    RenderGeometry without = Build(m);
    EXPECT_EQ(2u, without.batches.size());
    // 255 means that there is no alpha batch.
    EXPECT_EQ(255, without.firstAlphaBatch);
    // An alpha surface that adds nothing still marks where the alpha batches begin: after the others.
    m.surfaces[3].material = FakeMaterial(3);
    // The last triangle added is the only one on the glass surface, so that surface keeps its
    // material but has nothing to draw.
    m.triangles.pop_back();
    RenderGeometry noGlass = Build(m);
    EXPECT_EQ(2u, noGlass.batches.size());
    EXPECT_EQ(2, noGlass.firstAlphaBatch);
}

TEST(RenderBuild, TrianglesPastTheLimitAreLeftOut) {
    ObjectModel m = Empty();
    AddTexture(m, "t");
    AddSurface(m, "s", 0);
    AddMapping(m, "m", 3, -1, 1, 0, 0);
    AddPoint(m, 0, 0, 0);
    AddPoint(m, 0, 1, 0);
    AddPoint(m, 0, 0, 1);
    // All copies use the same three points, so the vertex count stays at 3 and only the triangle
    // limit can take effect.
    m.triangles.assign(MaxBuildTriangles + 100, Tri(0, 1, 2));
    GiveMaterials(m);
    RenderGeometry g = Build(m);
    EXPECT_EQ(static_cast<size_t>(MaxBuildTriangles), g.triangles.size());
    EXPECT_EQ(3u, g.vertices.size());
}

// The child has flag 1 and is therefore built twice, first mirrored and then as it is. The parent
// and both copies each add a placement, which makes three.
TEST(RenderBuild, ObjectTakesLevelRangeAndBuildsTwinChildrenMirroredFirst) {
    ObjectModel m = Cube(false);
    m.kind = 6;
    m.lodCount = 2;
    // Level 1 reaches from the distance of level 0 to its own, here 10 to 50.
    m.lodDistances[0] = 10 << 16;
    m.lodDistances[1] = 50 << 16;
    // Moves the parent's triangles to the level that is built below, while those of the child stay
    // where the fixture put them.
    for (ObjectTriangle& t : m.triangles) t.lod = 1;
    ObjectModel child = Cube(false);
    child.flags |= 1;
    child.position[0] = M(3);
    m.children.push_back(child);
    RenderGeometry g;
    std::vector<PlacementRecord> placements;
    BuildRenderObject(m, g, &placements, 1, 1, 0, nullptr, FixedOne, FixedOne, 0xFFFFFFFFu);
    EXPECT_EQ(6, g.kind);
    EXPECT_EQ(10 << 16, g.nearDistance);
    EXPECT_EQ(50 << 16, g.farDistance);
    // Calls the builder directly instead of using Build, so that the geometry stays at one address
    // and the stored pointer can be compared.
    EXPECT_EQ(&g, m.renderObject);
    EXPECT_EQ(3u, placements.size());
    ASSERT_EQ(2u, g.children.size());
    EXPECT_EQ(-M(3), g.children[0]->ownPlacement.position.x);
    EXPECT_EQ(M(3), g.children[1]->ownPlacement.position.x);
    EXPECT_EQ(M(3), m.children[0].position[0]);  // mirrored back
    // The child's level 1 does not exist: it is built at its own last level, and its materials were resolved.
    EXPECT_EQ(8u, g.children[1]->vertices.size());
    // The child cube spans 0 to 1 in its own space, so its mirrored copy must reach down to -1.
    int32_t lowestX = 0;
    for (const BuildVertex& v : g.children[0]->vertices) lowestX = std::min(lowestX, v.position.x);
    EXPECT_EQ(-M(1), lowestX);
    // Radius covers the child: 3 m away plus the child's own sqrt(3) m.
    EXPECT_NEAR((3 + std::sqrt(3.0)) * 65536, g.radius, 2);
}

TEST(RenderBuild, ScaleFactorsAndFlatness) {
    ObjectModel m = Empty();
    AddTexture(m, "t");
    AddSurface(m, "s", 0);
    AddMapping(m, "m", 5, -1, 1, 0, 0);
    AddPoint(m, 1, 0, 0);
    AddPoint(m, 0, 1, 0);
    AddPoint(m, 0, 0, 0);
    m.triangles.push_back(Tri(0, 1, 2));
    GiveMaterials(m);
    RenderGeometry g;
    // Doubles x and halves y: the point (1, 0, 0) moves to 2 and (0, 1, 0) to 0.5. The radius is
    // measured after scaling, hence 2. The object counts as flat with all of its points at z = 0.
    BuildRenderObject(m, g, nullptr, 0, 0, 0, nullptr, 2 * FixedOne, FixedOne / 2, 0xFFFFFFFFu);
    EXPECT_TRUE(g.flat);
    bool sawX = false, sawY = false;
    for (const BuildVertex& v : g.vertices) {
        sawX |= v.position.x == M(2);
        sawY |= v.position.y == M(0.5);
    }
    EXPECT_TRUE(sawX && sawY);
    EXPECT_EQ(M(2), g.radius);
}

// ---- collision hulls ----

TEST(CollisionHullBuild, BoxGivesEightPointsAndOutwardFaces) {
    ObjectModel m = Cube(false);
    CollisionHull hull;
    // The float is a scale, so the unit cube becomes a box from 0 to 2 with its centre at (1, 1,
    // 1).
    EXPECT_STREQ(": OK", BuildCollisionMesh(m, hull, 2.0f, 0xFFFFFFFFu));
    ASSERT_EQ(8, hull.pointCount);
    ASSERT_EQ(12, hull.triangleCount);
    for (int i = 0; i < hull.pointCount; ++i) {
        EXPECT_TRUE(hull.points[i].x == 0.0f || hull.points[i].x == 2.0f);
        EXPECT_TRUE(hull.points[i].z == 0.0f || hull.points[i].z == 2.0f);
    }
    for (int t = 0; t < hull.triangleCount; ++t) {
        const HullTriangle& tri = hull.triangles[t];
        float cx = 0, cy = 0, cz = 0;
        for (uint8_t c : tri.corner) {
            // Stops the test before a bad corner index is used to read the points.
            ASSERT_LT(c, hull.pointCount);
            // Adds a third of each corner and takes off a third of the centre, so after three
            // corners this is the way from the box centre to the middle of the face. Its dot
            // product with the normal is positive for an outward face.
            cx += hull.points[c].x / 3 - 1.0f / 3;
            cy += hull.points[c].y / 3 - 1.0f / 3;
            cz += hull.points[c].z / 3 - 1.0f / 3;
        }
        EXPECT_GT(cx * tri.normal[0] + cy * tri.normal[1] + cz * tri.normal[2], 0);
        EXPECT_NEAR(1.0f, std::fabs(tri.normal[0]) + std::fabs(tri.normal[1]) + std::fabs(tri.normal[2]), 1e-4);
    }
}

// Half of a car-like body on x >= 0 whose points all have mirrored twins: 12 points, 21 mirrored triangles.
ObjectModel HalfBody(int extraPoints, int extraTriangles) {
    // The 12 points with their twins make 24 and the 21 mirrored triangles make 42, exactly the
    // limits of a hull. Each outline pair is a y and a z, placed once at x = 0.9 and once at x =
    // 0.3.
    ObjectModel m = Empty();
    const double outline[6][2] = {{-2, 0.2}, {-2, 0.8}, {-0.5, 1.3}, {1, 1.3}, {2, 0.7}, {2, 0.2}};
    for (int i = 0; i < 6; ++i) AddPoint(m, 0.9, outline[i][0], outline[i][1], 1);
    for (int i = 0; i < 6; ++i) AddPoint(m, 0.3, outline[i][0] * 0.9, outline[i][1] * 1.05, 1);
    for (int i = 0; i < extraPoints; ++i) AddPoint(m, 0.6, 0, 0.5 + 0.01 * i, 1);
    // The corners repeat from i = 12 on, where 0, 1, 5 comes again. Such repeats still count
    // towards the limit, as nothing merges equal triangles.
    for (int i = 0; i < 21 + extraTriangles; ++i) {
        uint16_t a = static_cast<uint16_t>(i % 12), b = static_cast<uint16_t>((i + 1) % 12),
                 c = static_cast<uint16_t>((i + 5) % 12);
        m.triangles.push_back(Tri(a, b, c, 0, 0, 1));
    }
    // An extra point counts only when a triangle uses it, so each gets one, unmirrored to keep the
    // triangle count low.
    for (int i = 0; i < extraPoints; ++i) m.triangles.push_back(Tri(0, 1, static_cast<uint16_t>(12 + i)));
    return m;
}

TEST(CollisionHullBuild, CarLikeShapeAtTheLimitsIsAccepted) {
    ObjectModel m = HalfBody(0, 0);
    CollisionHull hull;
    ASSERT_STREQ(": OK", BuildCollisionMesh(m, hull, 1.0f, 0xFFFFFFFFu));
    EXPECT_EQ(MaxHullPoints, hull.pointCount);
    EXPECT_EQ(MaxHullTriangles, hull.triangleCount);
    int left = 0;
    for (int i = 0; i < hull.pointCount; ++i) left += hull.points[i].x < 0 ? 1 : 0;
    EXPECT_EQ(12, left);
    // A mirrored face has the x-mirrored normal of its own face.
    const HullTriangle& own = hull.triangles[0];
    // A mirrored face directly follows the face it was made from.
    const HullTriangle& twin = hull.triangles[1];
    EXPECT_NEAR(-own.normal[0], twin.normal[0], 1e-4);
    EXPECT_NEAR(own.normal[1], twin.normal[1], 1e-4);
    EXPECT_NEAR(own.normal[2], twin.normal[2], 1e-4);
}

TEST(CollisionHullBuild, MirrorPlanePointsAreOneVertexForBothSides) {
    // A roof ridge: two points on the mirror plane and one with a twin, the triangle mirrored.
    ObjectModel m = Empty();
    AddPoint(m, 0, -1, 1, 2);
    AddPoint(m, 0, 1, 1, 2);
    AddPoint(m, 0.8, 0, 0.5, 1);
    // The twin point is the middle corner, so corners 0 and 2 of the face are the ridge.
    m.triangles.push_back(Tri(0, 2, 1, 0, 0, 1));
    CollisionGeometry g;
    BuildCollisionGeometry(m, g, 0, 0xFFFFFFFFu, nullptr);
    ASSERT_EQ(4u, g.vertices.size());  // the two plane points once, the twin point on each side
    ASSERT_EQ(2u, g.faces.size());
    // Both faces share the ridge; the mirrored face takes the twin of the third point.
    for (int i : {0, 2}) {
        const uint32_t* a = g.faces[0].corner;
        const uint32_t* b = g.faces[1].corner;
        // Searches all three corners, since a mirrored face need not list the ridge points in the
        // same order.
        EXPECT_NE(std::find(b, b + 3, a[i]), b + 3);
    }
    EXPECT_EQ(std::find(g.faces[1].corner, g.faces[1].corner + 3, g.faces[0].corner[1]), g.faces[1].corner + 3);
    EXPECT_EQ(-M(0.8), g.vertices[g.faces[1].corner[1]].position.x);
    EXPECT_GT(g.faces[0].normal.x, 0);  // the face on the +x side faces out to +x, its twin to -x
    EXPECT_EQ(-g.faces[0].normal.x, g.faces[1].normal.x);
}

TEST(CollisionHullBuild, UnusableLowestLevelsAreRefusedAndLeaveTheHull) {
    struct Case {
        const char* text;
        ObjectModel model;
    };
    ObjectModel noTriangles = Cube(false);
    // The points are still in the model, yet the expected message speaks of missing points: only
    // points used by triangles of the lowest level count.
    for (ObjectTriangle& t : noTriangles.triangles) t.lod = 0;
    noTriangles.lodCount = 2;  // the lowest level, 1, is empty
    ObjectModel badCorner = Empty();
    AddPoint(badCorner, 0, 0, 0);
    // Corner 0 does exist, so a point is found and the refusal is about triangles instead.
    badCorner.triangles.push_back(Tri(0, 7, 8));  // a model made in code with a corner past its points
    Case cases[] = {
        {": No physics - No points in lowest LOD", noTriangles},
        {": No physics - No triangles in lowest LOD", badCorner},
        {": No physics - More than 24 vertices in lowest LOD", HalfBody(1, -1)},
        {": No physics - More than 42 triangles in lowest LOD", HalfBody(0, 1)},
    };
    for (Case& c : cases) {
        CollisionHull hull;
        // Recognisable contents, to show that a refusal happens before anything is written to the
        // hull.
        hull.pointCount = 1;
        hull.points[0] = HullPoint{7, 8, 9};
        hull.triangleCount = 0;
        EXPECT_STREQ(c.text, BuildCollisionMesh(c.model, hull, 1.0f, 0xFFFFFFFFu));
        EXPECT_EQ(1, hull.pointCount);
        EXPECT_EQ(7.0f, hull.points[0].x);
    }
}

TEST(CollisionHullBuild, PartMaskSelectsTriangles) {
    ObjectModel m = Cube(false);
    for (size_t i = 0; i < m.triangles.size(); ++i) m.triangles[i].part = i < 2 ? 4 : 0;
    CollisionGeometry g;
    // Bit n of the mask admits part n, so only the first two triangles pass. They form one side of
    // the cube and share an edge, which leaves 4 vertices; points used only by other parts are not
    // taken over.
    BuildCollisionGeometry(m, g, 0, 1u << 4, nullptr);
    EXPECT_EQ(2u, g.faces.size());
    EXPECT_EQ(4u, g.vertices.size());
}

}  // namespace
