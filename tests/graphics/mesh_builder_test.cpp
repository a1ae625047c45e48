// The mesh builder against geometry worked out by hand: sections of a strip swept along +y, texture repeats,
// face patterns, shared batches, dropped slivers, normal sharing, the vertex and corner limits, and the split
// triangles of a lit instance.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/mesh_builder.h"
#include "graphics/render_object.h"

namespace {

int32_t M(double metres) { return int32_t(std::lround(metres * 65536.0)); }

// Edge points across the strip at distance y along it: x = 0, 4 (and 8 with two columns).
std::vector<SectionPoint3> Section(double y, int columns = 1, double width = 4) {
    std::vector<SectionPoint3> p;
    for (int c = 0; c <= columns; ++c) p.push_back({{M(c * width), M(y), 0}, {0, 0, 0}, false});
    return p;
}

struct Build {
    std::vector<SurfaceKind> kinds;
    std::vector<BuilderColumn> columns;
    MeshBuilder b;
    // The first section at y = 0, then one every 10 m; the last one given is the last section.
    void Sweep(int sections, MeshBuilder::Options o = {}, double width = 4) {
        o.lastSection = sections - 1;
        b.Setup(o, &kinds, columns, Section(0, int(columns.size()), width));
        for (int s = 1; s < sections; ++s) b.AddFaces(Section(10.0 * s, int(columns.size()), width));
    }
};

Material gMaterialA, gMaterialB;

}  // namespace

TEST(MeshBuilder, OneColumnJoinsTwoSectionsWithTwoUpwardTriangles) {
    Build t;
    t.kinds.resize(1);
    t.kinds[0].repeat = 4;
    t.columns = {{0}};
    t.Sweep(2);
    const auto& v = t.b.Vertices();
    ASSERT_EQ(v.size(), 4u);
    // First section: u runs 0..1 across, v = 1; the next a quarter of the way through the repeat: v = 0.75.
    EXPECT_FLOAT_EQ(v[0].u, 0);
    EXPECT_FLOAT_EQ(v[1].u, 1);
    EXPECT_FLOAT_EQ(v[0].v, 1);
    EXPECT_FLOAT_EQ(v[2].v, 0.75f);
    EXPECT_EQ(v[3].position.x, M(4));
    EXPECT_EQ(v[3].position.y, M(10));
    ASSERT_EQ(t.b.Triangles().size(), 2u);
    for (const auto& tri : t.b.Triangles()) {
        EXPECT_EQ(tri.normal.x, 0);
        EXPECT_EQ(tri.normal.y, 0);
        EXPECT_EQ(tri.normal.z, 65536);
    }
    // (p0, p1, c0) and (p1, c1, c0).
    EXPECT_EQ(t.b.Triangles()[0].vertex[0], 0);
    EXPECT_EQ(t.b.Triangles()[0].vertex[1], 1);
    EXPECT_EQ(t.b.Triangles()[0].vertex[2], 2);
    EXPECT_EQ(t.b.Triangles()[1].vertex[1], 3);
}

TEST(MeshBuilder, ARepeatOfZeroAfterScalingIsOneAndEachSectionEndsAndStartsARepeat) {
    Build t;
    t.kinds.resize(1);
    t.kinds[0].hasProfile = 1;
    t.kinds[0].repeat = 0.3f;  // rounds to 0
    t.columns = {{0}};
    t.Sweep(3);
    // Section 0: two vertices; section 1 ends a repeat (v 0) and starts the next (v 1); the last only ends.
    const auto& v = t.b.Vertices();
    ASSERT_EQ(v.size(), 8u);
    const float expectV[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(v[size_t(i)].v, expectV[i]) << i;
    ASSERT_EQ(t.b.Triangles().size(), 4u);
    // The second pair of faces starts from the starting copy, not the ending one.
    EXPECT_EQ(t.b.Triangles()[2].vertex[0], 4);
    EXPECT_EQ(t.b.Triangles()[3].vertex[1], 7);
}

TEST(MeshBuilder, FacePatternsChooseColoursAndLeaveFacesOut) {
    ObjectGroup red{200, 0, 0, 0, {}, 0}, blue{0, 0, 200, 0, {}, 0};
    struct Case {
        bool patternMode;
        std::vector<uint8_t> row;
        int triangles;
    } cases[] = {
        {false, {0, 255}, 2},                           // the second step left out
        {false, {255, 255}, 0},
        {false, {0, 1}, 4},
        {true, {0, 255, 255, 1, 255, 255, 255, 255}, 2},  // four bytes a step, one per fixed triangle
        {true, {0, 0, 0, 0, 1, 1, 1, 1}, 8},
    };
    for (const Case& c : cases) {
        Build t;
        t.kinds.resize(1);
        t.kinds[0].hasProfile = 1;
        t.kinds[0].repeat = 8;
        t.kinds[0].profile = {32768};  // a middle point: two steps across
        t.kinds[0].colours = {red, blue};
        t.kinds[0].patterns = {c.row};
        t.columns = {{0}};
        MeshBuilder::Options o;
        o.facePatternMode = c.patternMode;
        t.Sweep(2, o);
        EXPECT_EQ(t.b.Vertices().size(), 6u);
        ASSERT_EQ(int(t.b.Triangles().size()), c.triangles) << c.patternMode;
        for (const auto& tri : t.b.Triangles()) EXPECT_TRUE(tri.colour == &t.kinds[0].colours[0] || tri.colour == &t.kinds[0].colours[1]);
    }
}

TEST(MeshBuilder, ColumnsWithTheSameMaterialShareOneBatch) {
    for (bool same : {true, false}) {
        Build t;
        t.kinds.resize(2);
        t.kinds[0].material = &gMaterialA;
        t.kinds[1].material = same ? &gMaterialA : &gMaterialB;
        t.kinds[1].flags[3] = 4;  // first batch flag
        t.columns = {{0}, {1}};
        t.Sweep(2);
        RenderObject r;
        t.b.FillRenderObject(r);
        ASSERT_EQ(r.batches.size(), same ? 1u : 2u);
        EXPECT_EQ(r.batches[0].material, &gMaterialA);
        if (same) {
            EXPECT_EQ(r.batches[0].triangleCount, 4);
            EXPECT_EQ(r.batches[0].vertexCount, 8);
        } else {
            EXPECT_EQ(r.batches[1].material, &gMaterialB);
            EXPECT_EQ(r.batches[1].flags & 1, 1);
            EXPECT_EQ(r.batches[0].triangleCount + r.batches[1].triangleCount, 4);
        }
        EXPECT_EQ(r.triangles.size(), 4u);
        for (const BuildTriangle& tri : r.triangles)
            for (uint16_t i : tri.index) EXPECT_LT(i, r.vertices.size());
    }
}

TEST(MeshBuilder, SliversWithinASixteenthOfAMillimetreAreDropped) {
    Build t;
    t.kinds.resize(1);
    t.columns = {{0}};
    // 255 units across (just under 1/256 m): no triangle; 256 units: triangles.
    t.Sweep(2, {}, 255.0 / 65536);
    EXPECT_EQ(t.b.Triangles().size(), 0u);
    t.Sweep(2, {}, 256.0 / 65536);
    EXPECT_EQ(t.b.Triangles().size(), 2u);
}

TEST(MeshBuilder, NormalsAreSharedOnlyWithinOneMaterialAndColour) {
    ObjectGroup grey{128, 128, 128, 0, {}, 0}, up{128, 128, 128, 4, {}, 0};
    Build t;
    t.kinds.resize(1);
    t.kinds[0].hasProfile = 1;
    t.kinds[0].repeat = 8;
    t.kinds[0].profile = {32768};
    t.kinds[0].colours = {grey, up};
    t.kinds[0].patterns = {{0, 1}};
    t.columns = {{0}};
    t.Sweep(2);
    RenderObject r;
    t.b.FillRenderObject(r);
    // Six build vertices; the two in the middle meet both colours and are made twice.
    EXPECT_EQ(r.vertices.size(), 8u);
    int upward = 0;
    for (const BuildVertex& v : r.vertices)
        if (v.group && (v.group->flags & 4)) {
            ++upward;
            EXPECT_EQ(v.normal.z, 65536);
        }
    EXPECT_EQ(upward, 4);
}

TEST(MeshBuilder, SectionsPastTheLimitsAreSkipped) {
    Build t;
    t.kinds.resize(1);
    t.columns = {{0}};
    t.Sweep(2000);
    const size_t triangles = t.b.Triangles().size();
    EXPECT_LE(triangles * 3, size_t(MaxBuilderCorners));
    EXPECT_LE(t.b.Vertices().size(), size_t(MaxBuilderVertices));
    EXPECT_GT(triangles * 3, size_t(MaxBuilderCorners) - 64);  // it filled up before stopping
    t.b.AddFaces(Section(99999));
    EXPECT_EQ(t.b.Triangles().size(), triangles);
}

TEST(MeshBuilder, PlanarKindsMapInThePlaneAndOrientationTurnsTheMapping) {
    Build t;
    t.kinds.resize(1);
    t.kinds[0].kind = 1;
    t.kinds[0].planarWidth = 8;
    t.kinds[0].planarHeight = 20;
    t.columns = {{0}};
    t.Sweep(2);
    const auto& v = t.b.Vertices();
    // (4, 10): u = 4 / 8 + 0.5, v = 0.5 - 10 / 20.
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    EXPECT_FLOAT_EQ(v[3].v, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.5f);
    EXPECT_FLOAT_EQ(v[0].v, 0.5f);
    t.kinds[0].orientation = 5;  // u and v change places
    t.Sweep(2);
    EXPECT_FLOAT_EQ(t.b.Vertices()[3].u, 0.0f);
    EXPECT_FLOAT_EQ(t.b.Vertices()[3].v, 1.0f);
}

TEST(MeshBuilder, LitInstanceSplitsListedTrianglesAtSharedMidpoints) {
    Build t;
    t.kinds.resize(1);
    t.columns = {{0}};
    t.Sweep(2);
    LitMeshInstance one;
    t.b.BuildLitInstance(one, {{0, 1}});
    EXPECT_EQ(one.vertices.size(), 6u);
    EXPECT_EQ(one.triangles.size(), 4u);
    // Triangle 0 is (0, 0)-(4, 0)-(0, 10); split at its first corner: midpoints (2, 0) and (0, 5).
    EXPECT_EQ(one.vertices[4].x, M(2));
    EXPECT_EQ(one.vertices[4].y, 0);
    EXPECT_EQ(one.vertices[5].x, 0);
    EXPECT_EQ(one.vertices[5].y, M(5));
    EXPECT_NEAR(one.vertices[4].u, 0.5f, 1e-6);
    ASSERT_EQ(one.batches.size(), 1u);
    EXPECT_EQ(one.batches[0].triangleCount, 4);
    // Both triangles split at the corner (4, 0): the edge to (0, 10) they share gets one midpoint.
    LitMeshInstance both;
    t.b.BuildLitInstance(both, {{0, 2}, {1, 1}});
    EXPECT_EQ(both.vertices.size(), 7u);
    EXPECT_EQ(both.triangles.size(), 6u);
    for (const auto& tri : both.triangles)
        for (uint32_t i : tri) EXPECT_LT(i, both.vertices.size());
}
