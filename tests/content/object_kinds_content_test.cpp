// The built-in kinds' models: the named kinds exist, chalk lies flat, and every movable kind's hull level is a
// closed solid, turned outwards, that builds a physics hull.
#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "graphics/collision_mesh.h"
#include "object_kinds.h"
#include "world/object_type.h"

namespace {

double Metres(int32_t v) { return v / 65536.0; }

struct LevelShape {
    double volume = 0;  // by the divergence theorem: positive when the faces turn outwards
    double top = 0;
    bool closed = true;
};

LevelShape ShapeOf(const ObjectModel& m, int level) {
    LevelShape shape;
    std::map<std::pair<int, int>, int> edges;  // directed edge -> uses
    for (const ObjectTriangle& t : m.triangles) {
        if (t.lod != level) continue;
        const ObjectPoint* p[3];
        for (int i = 0; i < 3; ++i) {
            p[i] = &m.points[t.corner[i] & CornerIndexMask];
            ++edges[{t.corner[i], t.corner[(i + 1) % 3]}];
            shape.top = std::max(shape.top, Metres(p[i]->z));
        }
        double ax = Metres(p[0]->x), ay = Metres(p[0]->y), az = Metres(p[0]->z);
        double bx = Metres(p[1]->x), by = Metres(p[1]->y), bz = Metres(p[1]->z);
        double cx = Metres(p[2]->x), cy = Metres(p[2]->y), cz = Metres(p[2]->z);
        shape.volume += (ax * (by * cz - bz * cy) - ay * (bx * cz - bz * cx) + az * (bx * cy - by * cx)) / 6.0;
    }
    for (const auto& [edge, uses] : edges) {
        auto back = edges.find({edge.second, edge.first});
        if (uses != 1 || back == edges.end() || back->second != 1) shape.closed = false;
    }
    return shape;
}

TEST(BuiltInKindModels, NamedKindsAreSolidsThatBuildHulls) {
    int named = 0;
    std::map<int, double> heights;
    for (int index = 0; index < BuiltInKindCount; ++index) {
        ObjectModel m;
        m.Init();
        bool built = BuildBuiltInKindModel(index, m);
        EXPECT_EQ(built, BuiltInKindName(index) != nullptr) << index;
        if (!built) continue;
        SCOPED_TRACE(BuiltInKindName(index));
        ++named;
        ASSERT_FALSE(m.triangles.empty());
        if (index < 20) {
            // Chalk: one level, flat on the ground, seen from above.
            EXPECT_EQ(m.lodCount, 1);
            for (const ObjectPoint& p : m.points) {
                EXPECT_GT(Metres(p.z), 0.0);
                EXPECT_LT(Metres(p.z), 0.02);
            }
            continue;
        }
        ASSERT_EQ(m.lodCount, 2);
        LevelShape hull = ShapeOf(m, 1);
        EXPECT_TRUE(hull.closed);
        EXPECT_GT(hull.volume, 0.0005);
        CollisionHull physics;
        EXPECT_STREQ(BuildCollisionMesh(m, physics, 1.0f, ~0u), ": OK");
        heights[index] = hull.top;
        m.Free();
    }
    EXPECT_EQ(named, 77);  // the kinds of the table: 10 chalk, 15 cones, 8 tyres, 22 markers and 22 more
    // A cone is knee high; stacked tyres grow by one tyre each.
    EXPECT_NEAR(heights[20], 0.7, 0.05);
    EXPECT_NEAR(heights[51], 4 * heights[48], 0.01);
    EXPECT_NEAR(heights[55], 4 * heights[52], 0.01);
    EXPECT_GT(heights[52], heights[48]);
}

}  // namespace
