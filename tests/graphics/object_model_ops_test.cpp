/*
 * Checks the operations that change a model in place: mirroring, flipping, build offsets,
 * replication about the x axis, clock textures, colours and materials, and also the computed
 * bounds. Several tests keep a copy, apply an operation, check the altered fields and then repeat
 * or undo it, expecting the records back exactly. Replication has one slot for all models and
 * material look-ups go through a global hook, so the tests that use them release them again.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/object_material.h"
#include "graphics/object_model_ops.h"
#include "model_fixtures.h"

using namespace fixtures;

namespace {

// No two coordinates alike, so any swap or sign change shows.
ObjectModel Asymmetric() {
    ObjectModel m = Empty(3);
    m.angles[0] = 11;
    m.angles[1] = 222;
    m.angles[2] = -3333;
    m.position[0] = M(0.75);
    AddPoint(m, 0.5, 1.25, 2.0, 1);
    AddPoint(m, 1.5, -0.5, 0.25);
    AddPoint(m, -2.0, 0.75, -1.0);
    AddPoint(m, 3.0, 0, 0);  // on the x axis
    m.triangles.push_back(Tri(0, 1, 2, 0));
    m.triangles.push_back(ObjectTriangle{0x10, 1, 1, 1, 0, 0, {1, 2, 3}});       // changes sides
    m.triangles.push_back(ObjectTriangle{0x11, 2, 2, 0, 0, 0, {0 | CornerUsesTwin, 3, 2}});  // mirrored: stays
    AddTexture(m, "paint");
    AddTexture(m, "KOR_decal", 1);
    AddSurface(m, "a", 0);
    AddSurface(m, "b", 0);
    AddSurface(m, "c", 1);
    AddSurface(m, "d", 1);
    AddMapping(m, "plain", 2, 0.25, 2, 0, 1);
    AddMapping(m, "decal", 3, -1, 1, 2, 3);
    AddMapping(m, "u_side", 1, -0.5, 1.5, 0, 1);
    m.mappings[0].rotation = 20;
    // Groups 1 and 2 use mappings 2 and 1, crossed on purpose, so code that takes a group number
    // for a mapping number gives a wrong result.
    m.groups[0].mappingIndex = 0;
    m.groups[1].mappingIndex = 2;
    m.groups[2].mappingIndex = 1;
    // One child for each mirror mode, with values scaled by the mode so that they cannot be
    // confused: mode 2 gets position 2, angle 200 and a point at x = 1.
    for (uint8_t mode : {1, 2, 3}) {
        ObjectModel child = Empty();
        child.mirrorMode = mode;
        child.position[0] = M(mode);
        child.angles[1] = static_cast<int16_t>(100 * mode);
        AddPoint(child, 0.5 * mode, 1, 2);
        m.children.push_back(child);
    }
    return m;
}

// Compares exactly, without tolerance, and goes down into the children. Name, kind, mirror mode
// and flags are left out, so a test that depends on them must check them itself.
void ExpectSameRecords(const ObjectModel& a, const ObjectModel& b) {
    EXPECT_EQ(0, std::memcmp(a.angles, b.angles, sizeof a.angles));
    EXPECT_EQ(0, std::memcmp(a.position, b.position, sizeof a.position));
    EXPECT_EQ(a.groups, b.groups);
    EXPECT_EQ(a.points, b.points);
    EXPECT_EQ(a.triangles, b.triangles);
    EXPECT_EQ(a.textures, b.textures);
    EXPECT_EQ(a.surfaces, b.surfaces);
    EXPECT_EQ(a.mappings, b.mappings);
    ASSERT_EQ(a.children.size(), b.children.size());
    for (size_t i = 0; i < a.children.size(); ++i) ExpectSameRecords(a.children[i], b.children[i]);
}

TEST(ObjectModelOps, MirrorTurnsTheModelAndItsChildren) {
    const ObjectModel before = Asymmetric();
    ObjectModel m = Asymmetric();
    MirrorObjectModel(m);
    EXPECT_EQ(before.angles[0], m.angles[0]);
    // A reflection in x keeps a turn about the x axis and reverses turns about the other two,
    // which is the pattern the three angles follow.
    EXPECT_EQ(-before.angles[1], m.angles[1]);
    EXPECT_EQ(-before.angles[2], m.angles[2]);
    EXPECT_EQ(-before.position[0], m.position[0]);
    for (size_t i = 0; i < m.points.size(); ++i) {
        EXPECT_EQ(-before.points[i].x, m.points[i].x);
        EXPECT_EQ(before.points[i].y, m.points[i].y);
    }
    for (size_t i = 0; i < m.triangles.size(); ++i) {
        EXPECT_EQ(before.triangles[i].corner[0], m.triangles[i].corner[0]);
        // Negating x reverses the winding of a triangle. Swapping the last two corners turns it
        // back, so the same side still faces outwards.
        EXPECT_EQ(before.triangles[i].corner[2], m.triangles[i].corner[1]);
        EXPECT_EQ(before.triangles[i].corner[1], m.triangles[i].corner[2]);
    }
    // Plain projected-in-u mapping: mirrored with the shape.
    EXPECT_EQ(-before.mappings[0].uMin, m.mappings[0].uMin);
    EXPECT_EQ(-before.mappings[0].uMax, m.mappings[0].uMax);
    EXPECT_EQ(static_cast<uint8_t>(-20), m.mappings[0].rotation);
    // Car-specific texture, projection 3: the two surfaces change places.
    EXPECT_EQ(3, m.mappings[1].firstSurface);
    EXPECT_EQ(2, m.mappings[1].secondSurface);
    // A "u_" name bears text: the range turns round so the text still reads.
    EXPECT_EQ(-before.mappings[2].uMax, m.mappings[2].uMin);
    // A range from a to b becomes -b to -a and runs the same way as before, while the plain
    // mapping above goes to -a to -b and runs backwards.
    EXPECT_EQ(-before.mappings[2].uMin, m.mappings[2].uMax);
    EXPECT_EQ(0, m.mappings[2].rotation);
    for (size_t i = 0; i < m.children.size(); ++i)
        EXPECT_EQ(-before.children[i].points[0].x, m.children[i].points[0].x);

    // Changes of sign and swaps lose nothing, so mirroring twice must give back the exact records,
    // children included.
    MirrorObjectModel(m);
    ExpectSameRecords(before, m);
}

TEST(ObjectModelOps, FlipMovesSideDependentTrianglesAndMirrorsChildrenByMode) {
    const ObjectModel before = Asymmetric();
    ObjectModel m = Asymmetric();
    FlipObjectModelSurfaces(m);
    EXPECT_EQ(before.triangles[0], m.triangles[0]);
    EXPECT_EQ(before.triangles[2], m.triangles[2]);  // bit 0 set: not flipped
    // A triangle changes sides through its corners while the points stay put: 1, 2, 3 becomes 1,
    // 3, 2 with the twin flag toggled on each. The new order keeps the winding right, as in
    // mirroring.
    const ObjectTriangle& flipped = m.triangles[1];
    EXPECT_EQ(before.triangles[1].corner[0] ^ CornerUsesTwin, flipped.corner[0]);
    EXPECT_EQ(before.triangles[1].corner[2] ^ CornerUsesTwin, flipped.corner[1]);
    EXPECT_EQ(before.triangles[1].corner[1] ^ CornerUsesTwin, flipped.corner[2]);
    EXPECT_EQ(before.mappings[0], m.mappings[0]);       // not used by the flipped group
    EXPECT_NE(before.mappings[2].uMin, m.mappings[2].uMin);  // group 1's mapping follows
    EXPECT_EQ(before.points, m.points);
    EXPECT_EQ(before.children[0].points, m.children[0].points);                   // mode 1
    EXPECT_EQ(before.children[0].position[0], m.children[0].position[0]);
    EXPECT_EQ(-before.children[1].points[0].x, m.children[1].points[0].x);        // mode 2: mirrored
    EXPECT_EQ(-before.children[1].angles[1], m.children[1].angles[1]);
    EXPECT_EQ(before.children[2].points, m.children[2].points);                   // mode 3: position only
    EXPECT_EQ(-before.children[2].position[0], m.children[2].position[0]);

    // Toggling the twin flags again and mirroring the same children again brings back the first
    // state.
    FlipObjectModelSurfaces(m);
    ExpectSameRecords(before, m);
}

TEST(ObjectModelOps, BuildOffsetsAreUndone) {
    const ObjectModel before = Asymmetric();
    ObjectModel m = Asymmetric();
    SetObjectModelBuildFlags(m, true);
    // The first two surfaces get offsets on different axes, one in v and one in u. Switching the
    // build flags off must take exactly these away again.
    EXPECT_EQ(16, m.surfaces[0].vOffset);
    EXPECT_EQ(32, m.surfaces[1].uOffset);
    SetObjectModelBuildFlags(m, false);
    ExpectSameRecords(before, m);
}

class Replication : public ::testing::Test {
protected:
    // The slot is shared by all models, and a test may end with its model still replicated, which
    // would make the next test's call fail.
    void TearDown() override { ResetReplicationSlot(); }
};

TEST_F(Replication, CopiesTurnAboutTheAxisAndWrapAround) {
    ObjectModel m = Empty();
    AddPoint(m, 0.5, 0, 0);  // on the axis
    AddPoint(m, 0.1, 1, 0);
    AddPoint(m, 0.2, 0, 2);
    // For replication the twin flag on a corner stands for the same point in the next copy, which
    // is what joins neighbouring copies.
    m.triangles.push_back(Tri(0, 1, 2 | CornerUsesTwin));
    const ObjectModel before = m;
    ASSERT_TRUE(ReplicateObjectModel(m, 3));
    ASSERT_EQ(9u, m.points.size());
    ASSERT_EQ(3u, m.triangles.size());
    for (int k = 0; k < 3; ++k) {
        double angle = k * 2 * 3.14159265358979 / 3;
        for (int i = 0; i < 3; ++i) {
            const ObjectPoint& p = m.points[k * 3 + i];
            const ObjectPoint& o = before.points[i];
            EXPECT_EQ(o.x, p.x);
            double radius = std::hypot(o.y, o.z);
            // Coordinates are integers, so a turned point is rounded and its distance from the
            // axis may be a few units out.
            EXPECT_NEAR(radius, std::hypot(p.y, p.z), 4.0);
            // A point on the axis has no angle about it, so there is nothing to compare for point
            // 0.
            if (radius > 0) {
                // Either sense of turning, as long as copy k is k sectors round.
                double turned = std::fabs(std::remainder(std::atan2(p.z, p.y) - std::atan2(o.z, o.y),
                                                         2 * 3.14159265358979));
                // Both angles are folded into 0 to pi in the same way: copy 2 stands at 240
                // degrees, which remainder makes -120 and fabs 120.
                double expected = std::fabs(std::remainder(angle, 2 * 3.14159265358979));
                EXPECT_NEAR(expected, turned, 0.001) << k << " " << i;
            }
        }
        const ObjectTriangle& t = m.triangles[k];
        EXPECT_EQ(0 | CornerOnAxis, t.corner[0]);  // the axis point is shared by every copy
        EXPECT_EQ(k * 3 + 1, t.corner[1]);
        // Copy 0 gives (0 + 2 + 3) % 9 = 5, point 2 of copy 1. Copy 2 gives (6 + 2 + 3) % 9 = 2,
        // back in the first copy.
        EXPECT_EQ((k * 3 + 2 + 3) % 9, t.corner[2]);  // the next copy's point; the last copy wraps to the first
    }
    RestoreObjectModel(m, 3);
    EXPECT_EQ(before.points, m.points);
    EXPECT_EQ(before.triangles, m.triangles);
}

TEST_F(Replication, OneCopyKeepsPointsAndMarksAxisCorners) {
    ObjectModel m = Empty();
    AddPoint(m, 1, 0, 0);
    AddPoint(m, 0, 1, 0);
    AddPoint(m, 0, 0, 1);
    m.triangles.push_back(Tri(0, 1, 2));
    const ObjectModel before = m;
    ASSERT_TRUE(ReplicateObjectModel(m, 1));
    EXPECT_EQ(before.points, m.points);
    // Even a single copy goes through the corner marking, although no point is added.
    EXPECT_EQ(0 | CornerOnAxis, m.triangles[0].corner[0]);
    EXPECT_EQ(1, m.triangles[0].corner[1]);
    EXPECT_EQ(2, m.triangles[0].corner[2]);
}

TEST_F(Replication, RefusedWhenItCannotFit) {
    ObjectModel m = Empty();
    for (int i = 0; i < 1000; ++i) AddPoint(m, 0, i, 1);
    ObjectModel other = Empty();
    AddPoint(other, 0, 1, 1);
    EXPECT_FALSE(ReplicateObjectModel(m, 17));  // 17000 points
    EXPECT_EQ(1000u, m.points.size());
    EXPECT_FALSE(ReplicateObjectModel(m, 0));
    ASSERT_TRUE(ReplicateObjectModel(m, 16));
    EXPECT_FALSE(ReplicateObjectModel(other, 2));  // one model at a time
    // Restoring frees the slot that made the call for the other model fail, so the same call now
    // succeeds.
    RestoreObjectModel(m, 16);
    EXPECT_TRUE(ReplicateObjectModel(other, 2));
}

TEST(ObjectModelOps, ClockTextureChoice) {
    struct Case {
        int dial;
        const char* expected;
    };
    // Dials 1 to 6 choose a texture; 0 and 7 lie outside that range and must leave the names
    // alone.
    const Case cases[] = {{0, "S_CLOCK"}, {7, "S_CLOCK"}, {2, "s_clock_white"}, {6, "s_clock_rally"}};
    for (const Case& c : cases) {
        ObjectModel m = Empty();
        AddTexture(m, "S_CLOCK");
        AddTexture(m, "clock");  // no "s_": never a dial
        m.children.push_back(Empty());
        // The child starts with another dial, which shows that the change reaches children and
        // replaces a dial chosen earlier.
        AddTexture(m.children[0], "s_clock_formula");
        SetClockTexture(m, c.dial);
        EXPECT_STREQ(c.expected, m.textures[0].name) << c.dial;
        EXPECT_STREQ("clock", m.textures[1].name);
        bool changes = c.dial >= 1 && c.dial <= 6;
        EXPECT_STREQ(changes ? c.expected : "s_clock_formula", m.children[0].textures[0].name);
    }
}

TEST(ObjectModelOps, ColoursSetRowZeroOnly) {
    ObjectModel m = Empty(2);
    m.groupRows = 2;
    m.groups.resize(4, ObjectGroup{});
    // The lowest byte is red, followed by green and blue, and the top byte goes to the flags:
    // 0x40, 0x80, 0xC0 and 0x04.
    SetObjectModelColours(m, 0x04C08040);
    for (int column = 0; column < 2; ++column) {
        EXPECT_EQ(0x40, m.groups[column].red);
        EXPECT_EQ(0x80, m.groups[column].green);
        EXPECT_EQ(0xC0, m.groups[column].blue);
        EXPECT_EQ(0x04, m.groups[column].flags);
        // With two columns, row 1 starts at index 2.
        EXPECT_EQ(0, m.groups[2 + column].red);
    }
}

TEST(ObjectModelOps, BoundsIncludeTwinsAndOnlyUsedPoints) {
    ObjectModel m = Empty();
    AddPoint(m, 1, 2, 3, 1);   // twin at x = -1
    AddPoint(m, 1, 4, 3);
    AddPoint(m, 1, 2, 7);
    AddPoint(m, 50, 50, 50);  // used by no triangle
    // Filled with ones, so the zeros expected below must have been written by the call. Without
    // triangles no point is used, and the bounds collapse to zero.
    FixedVec3 centre{1, 1, 1};
    int32_t radius = 1;
    ComputeObjectModelBounds(m, centre, radius);
    EXPECT_EQ(0, centre.x | centre.y | centre.z);
    EXPECT_EQ(0, radius);
    m.triangles.push_back(Tri(0, 1, 2));
    ComputeObjectModelBounds(m, centre, radius);
    // The twin at -1 balances the point at 1, so x centres on 0; y runs from 2 to 4 and z from 3
    // to 7. The unused point at 50 would shift all three.
    EXPECT_EQ(0, centre.x);
    EXPECT_EQ(M(3), centre.y);
    EXPECT_EQ(M(5), centre.z);
    // Box 2 x 2 x 4: diagonal sqrt(24) m.
    EXPECT_NEAR(std::sqrt(24.0) / 2 * 65536, radius, 2);
}

struct LookupCall {
    std::string name;
    int kind;
    bool collect;
    int plate;
};
std::vector<LookupCall> gCalls;

Material* RecordingLookup(const char* name, int kind, bool collect, int plate, uint8_t&) {
    gCalls.push_back(LookupCall{name, kind, collect, plate});
    // Made-up addresses that are only compared and must never be followed. The call is recorded
    // first, so the results are 0x1010, 0x1020 and so on, none of them null and no two alike.
    return reinterpret_cast<Material*>(static_cast<uintptr_t>(0x1000 + 16 * gCalls.size()));
}

TEST(ObjectModelOps, MaterialsResolveForUsedSurfacesOnly) {
    ObjectModel m = Empty(3);
    AddTexture(m, "paint");
    AddTexture(m, "grilleATEST");
    AddTexture(m, "KOR_skin", 1);
    AddSurface(m, "body", 0, 0x41);
    AddSurface(m, "grille", 1);
    AddSurface(m, "livery", 2);
    AddSurface(m, "unused", 0);
    AddMapping(m, "a", 2, 0, 1, 0, 1);
    AddMapping(m, "b", 2, 0, 1, 2, 2);
    AddMapping(m, "c", 2, 0, 1, 3, 3);
    m.groups[1].mappingIndex = 1;
    m.groups[2].mappingIndex = 2;
    AddPoint(m, 0, 0, 0);
    m.triangles.push_back(Tri(0, 0, 0, 0));
    m.triangles.push_back(ObjectTriangle{0, 5, 1, 0, 1, 0, {0, 0, 0}});   // part 5, level 1
    m.triangles.push_back(ObjectTriangle{0, 6, 2, 0, -1, 0, {0, 0, 0}});  // in no level

    gObjectMaterialLookup.resolve = RecordingLookup;
    gCalls.clear();
    PrepareObjectModelMaterials(m, false, true, 3, 0xFFFFFFFFu);
    // Put back before the assertions, since a failed ASSERT leaves the test at once and would
    // leave the recording hook installed.
    ResetObjectMaterialLookup();
    // Four surfaces but three calls: "unused" is reached only by the triangle that is in no level.
    ASSERT_EQ(3u, gCalls.size());
    EXPECT_EQ("paint", gCalls[0].name);
    EXPECT_FALSE(gCalls[0].collect);  // sorted-first surfaces are not collected
    EXPECT_EQ("grilleATEST", gCalls[1].name);
    EXPECT_FALSE(gCalls[1].collect);  // alpha-tested: marked first instead
    EXPECT_EQ("KOR_skin", gCalls[2].name);
    EXPECT_TRUE(gCalls[2].collect);
    for (const LookupCall& c : gCalls) {
        EXPECT_EQ(MaterialLookupReflective, c.kind);
        EXPECT_EQ(3, c.plate);
    }
    // "body" went in with 0x41 and loses bit 6, so that bit is worked out anew and not carried
    // over. "livery" went in without flags and comes out with bits 6 and 7.
    EXPECT_EQ(0x01, m.surfaces[0].flags);
    EXPECT_EQ(0x01, m.surfaces[1].flags);
    EXPECT_EQ(0xC0, m.surfaces[2].flags);
    EXPECT_EQ(nullptr, m.surfaces[3].material);
    EXPECT_NE(m.surfaces[0].material, m.surfaces[2].material);

    // Without the device every used surface gets the marker; a part mask leaves parts out.
    PrepareObjectModelMaterials(m, true, false, 0, ~(1u << 5));
    EXPECT_EQ(NoGraphicsMaterial(), m.surfaces[0].material);
    // Part 5 holds the only triangle that leads to "livery". With that part masked out the surface
    // counts as unused, and the material from the first pass is cleared.
    EXPECT_EQ(nullptr, m.surfaces[2].material);
    EXPECT_EQ(0x01, m.surfaces[0].flags);  // picture look-ups add no bit 6
}

}  // namespace
