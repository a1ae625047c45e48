/*
 * Builds small hulls in memory or as bytes and checks what the hull code makes of them. A hull is
 * a profile of radius and height points joined by edges; CheckPhysicsMesh turns it about the z
 * axis into points and triangles, and ComputeEdgeNormals gives surface normals in fixed point.
 * MakeHull feeds those tests directly, while HullBytes and ReadHull go through the stream reader,
 * with one good record and several that must be refused. The last test covers the vector type
 * alone.
 */
#include "physics/solid_hull.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "support/rigid_fixtures.h"

namespace {

// Both counts are taken from the vectors so that they agree. With counted false the edge's flag
// byte is 0, and the edge adds no triangles to the physics mesh. Indices are narrowed to a byte,
// so they must stay below 256.
SolidHull MakeHull(std::vector<HullProfilePoint> points, std::vector<std::pair<int, int>> edges, bool counted = true) {
    SolidHull hull;
    hull.points = std::move(points);
    hull.pointCount = static_cast<int32_t>(hull.points.size());
    for (auto [from, to] : edges)
        hull.edges.push_back({0, static_cast<uint8_t>(counted ? 1 : 0), 0, 0, static_cast<uint8_t>(from),
                              static_cast<uint8_t>(to)});
    hull.edgeCount = static_cast<int32_t>(hull.edges.size());
    return hull;
}

TEST(SolidHull, PhysicsHullTable) {
    struct Case {
        const char* name;
        SolidHull hull;
        const char* message;
        int points, faces;
    };
    // A ring has six points, a profile point of radius 0 gives just one. The wall has 2 * 6 points
    // and 6 * 2 faces, the cone 1 + 6 points and 6 faces. Four ring edges make 48 faces, over 42;
    // their five rings are also 30 points, over 24, but the triangle limit is the one reported.
    // The next row uses five rings in only 36 faces, so the point limit alone is hit.
    const Case cases[] = {
        {"cylinder wall", MakeHull({{0.5f, 1}, {0.5f, 0}}, {{0, 1}}), ": OK", 12, 12},
        {"cone", MakeHull({{0, 1}, {1, 0}}, {{0, 1}}), ": OK", 7, 6},
        {"four ring edges", MakeHull({{1, 4}, {1, 3}, {1, 2}, {1, 1}, {1, 0}}, {{0, 1}, {1, 2}, {2, 3}, {3, 4}}),
         ": No physics - More than 42 triangles", 0, 0},
        {"five ring points", MakeHull({{1, 5}, {1, 4}, {2, 3}, {2, 2}, {3, 1}, {3, 0}}, {{0, 1}, {2, 3}, {4, 1}}),
         ": No physics - More than 24 points", 0, 0},
        {"axis to axis", MakeHull({{0, 1}, {0, 0}, {1, 0}}, {{2, 1}, {0, 1}}), ": No Physics - Unusable surface found",
         0, 0},
        {"nothing counted", MakeHull({{1, 1}, {1, 0}}, {{0, 1}}, false), ": No physics - No triangles", 0, 0},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        RigidBody body;
        const char* message = CheckPhysicsMesh(cs.hull, body, 2.0f);
        EXPECT_STREQ(message, cs.message);
        // A refused hull leaves both counts at 0, even in the axis case, where the first edge,
        // from ring to axis, is usable by itself.
        EXPECT_EQ(body.pointCount, cs.points);
        EXPECT_EQ(body.faceCount, cs.faces);
    }
}

TEST(SolidHull, PhysicsHullOfADownwardProfileIsAClosedOutwardShell) {
    // A capped cylinder: top centre, top rim, bottom rim, bottom centre; edges run down the profile.
    SolidHull hull = MakeHull({{0, 1}, {1, 1}, {1, 0}, {0, 0}}, {{1, 2}});
    RigidBody body;
    ASSERT_STREQ(CheckPhysicsMesh(hull, body, 1.0f), ": OK");
    ASSERT_EQ(body.faceCount, 12);
    EXPECT_EQ(body.points[0].local.y, 1.0f);  // first ring at angle 0
    // The angle starts at +y and turns towards -x, so x is minus the radius times the sine.
    EXPECT_NEAR(body.points[2].local.x, -std::sin(static_cast<float>(M_PI / 3)), 1e-6f);
    for (int i = 0; i < body.faceCount; ++i) {
        const BodyFace& f = body.faces[i];
        // The axis runs through the origin, so the x and y of a face's centre point away from it.
        // A positive dot product with the normal then means the face looks outward; z can be left
        // out because a straight wall's normal has none.
        FloatVec3 c = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            c.x += body.points[f.corner[k]].local.x / 3;
            c.y += body.points[f.corner[k]].local.y / 3;
        }
        EXPECT_GT(f.localNormal.x * c.x + f.localNormal.y * c.y, 0.0f) << "face " << i << " points outward";
        EXPECT_NEAR(f.localNormal.z, 0.0f, 1e-6f);
    }
}

// The stored form written byte by byte.
struct HullBytes {
    std::vector<uint8_t> data;
    // Low byte first. The shift works on the unsigned value, so a negative count such as -3 is
    // written as its two's complement bytes.
    void Int(int32_t v) {
        for (int i = 0; i < 4; ++i) data.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    }
    void Float(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        Int(v);
    }
    void Byte(int v) { data.push_back(static_cast<uint8_t>(v)); }
    // The name is padded with zeros to 16 bytes. Point i gets radius 0.5 + i and height 2 - i, so
    // points can be told apart: point 2 is 2.5 and 0.
    void Header(const char* name, int segments, int points) {
        for (int i = 0; i < 16; ++i) Byte(i < static_cast<int>(std::strlen(name)) ? name[i] : 0);
        Int(segments);
        Int(99);
        Int(points);
        for (int i = 0; i < points; ++i) {
            Float(0.5f + static_cast<float>(i));
            Float(2.0f - static_cast<float>(i));
        }
    }
    // An edge takes eight bytes. When from and to are equal, the caller must add the two ints that
    // the reader then expects.
    void Edge(int from, int to, int flags = 1) {
        Byte(0x34);
        Byte(0x12);  // a = 0x1234
        Byte(flags);
        Byte(7);
        Byte(0xFF);
        Byte(0xFF);  // c = -1
        Byte(from);
        Byte(to);
    }
};

bool ReadHull(const HullBytes& bytes, SolidHull& hull) {
    BinaryStream s;
    s.OpenBody(bytes.data.data(), bytes.data.size());
    return hull.Read(s);
}

TEST(SolidHull, ReadsTheStoredForm) {
    HullBytes b;
    b.Header("post", 8, 3);
    b.Int(2);
    b.Edge(0, 1);
    b.Edge(2, 2);  // equal: two ints follow
    b.Int(2);
    b.Int(1);
    SolidHull hull;
    ASSERT_TRUE(ReadHull(b, hull));
    EXPECT_STREQ(hull.name, "post");
    EXPECT_EQ(hull.segments, 8);
    ASSERT_EQ(hull.pointCount, 3);
    EXPECT_EQ(hull.points[2].radius, 2.5f);
    EXPECT_EQ(hull.points[2].height, 0.0f);
    ASSERT_EQ(hull.edgeCount, 2);
    EXPECT_EQ(hull.edges[0].a, 0x1234);
    EXPECT_EQ(hull.edges[0].b, 7);
    EXPECT_EQ(hull.edges[0].c, -1);
    // The equal pair 2, 2 has given way to the two ints after it, 2 and 1.
    EXPECT_EQ(hull.edges[1].from, 2);
    EXPECT_EQ(hull.edges[1].to, 1);
}

TEST(SolidHull, RefusesCountsAndIndicesOutOfRange) {
    struct Case {
        const char* name;
        HullBytes bytes;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, auto build) {
        HullBytes b;
        build(b);
        cases.push_back({name, b});
    };
    add("edge past the points", [](HullBytes& b) { b.Header("x", 5, 2); b.Int(1); b.Edge(0, 2); });
    add("replacement past the points", [](HullBytes& b) { b.Header("x", 5, 2); b.Int(1); b.Edge(1, 1); b.Int(0); b.Int(300); });
    add("negative replacement", [](HullBytes& b) { b.Header("x", 5, 2); b.Int(1); b.Edge(1, 1); b.Int(-1); b.Int(0); });
    // With no points the count is the last four bytes, so cutting them off lets a bad count take
    // its place.
    add("negative point count", [](HullBytes& b) { b.Header("x", 5, 0); b.data.resize(b.data.size() - 4); b.Int(-3); });
    add("too many points", [](HullBytes& b) { b.Header("x", 5, 0); b.data.resize(b.data.size() - 4); b.Int(100000); });
    add("edges past the end", [](HullBytes& b) { b.Header("x", 5, 2); b.Int(40); b.Edge(0, 1); });
    add("no segments", [](HullBytes& b) { b.Header("x", 0, 2); b.Int(0); });
    add("truncated header", [](HullBytes& b) { b.Byte(1); });
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        SolidHull hull;
        EXPECT_FALSE(ReadHull(cs.bytes, hull));
        // Even after a refusal, whatever edges the hull still counts must refer to points it has.
        for (int i = 0; i < hull.edgeCount; ++i) {
            EXPECT_LT(hull.edges[static_cast<size_t>(i)].from, hull.pointCount);
            EXPECT_LT(hull.edges[static_cast<size_t>(i)].to, hull.pointCount);
        }
    }
}

TEST(SolidHull, EdgeNormalsFaceOutOfTheStrip) {
    SolidHull hull = MakeHull({{1, 1}, {1, 0}, {0, 0}}, {{0, 1}, {1, 2}});
    FixedVec3 out[4];
    // In this fixed point 65536 is 1. The last two arguments below are the sine and cosine of the
    // angle, and out takes two normals per edge: out[0] and out[1] for the wall, out[2] onwards
    // for the bottom.
    FixedMat3 identity = ScaledIdentityFixed(65536);
    hull.ComputeEdgeNormals(out, identity, 0, 65536);  // angle 0: the profile lies along +y
    EXPECT_EQ(out[0].y, 65536);
    EXPECT_EQ(out[0].z, 0);
    EXPECT_EQ(out[1].y, out[0].y);
    EXPECT_EQ(out[2].z, -65536) << "the bottom faces down";
    hull.ComputeEdgeNormals(out, identity, 65536, 0);  // a quarter turn: along -x
    EXPECT_EQ(out[0].x, -65536);
}

TEST(Vec2, LengthAndNormalise) {
    Vec2 v = {3, 4};
    EXPECT_EQ(v.LengthSquared(), 25.0f);
    // Normalise returns the length from before the change, here 5, and leaves 3/5 and 4/5.
    EXPECT_EQ(v.Normalise(), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    v.SetLength(10);
    EXPECT_FLOAT_EQ(v.Length(), 10.0f);
    Vec2 zero = {0, 0};
    // A zero vector has no direction, and dividing by its length would give NaN, so it must stay
    // zero.
    EXPECT_EQ(zero.Normalise(), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
}

}  // namespace
