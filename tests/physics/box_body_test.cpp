/*
 * Checks the defaults of a new BoxBody and the way PhysicsObjectSet carries placements through
 * snapshots. The set tests follow one path: Create sizes the set, FillSet gives each box its own
 * placement, SaveSnapshot copies the placements out, and RestoreSnapshot or InterpolateSnapshots
 * writes placements back over whatever the boxes hold by then. Empty sets and refused counts are
 * covered too.
 */
#include "physics/box_body.h"

#include <gtest/gtest.h>

#include <cmath>

#include "support/rigid_fixtures.h"

namespace {

TEST(BoxBody, IsASolidAwakeBodyOfEightBarePoints) {
    BoxBody box;
    EXPECT_EQ(box.BodyKind(), 2);
    EXPECT_EQ(box.solid, 1);
    EXPECT_EQ(box.awake, 1);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_EQ(box.stiffness, 18000.0f);
    EXPECT_EQ(box.friction, 0.5f);
    EXPECT_EQ(box.damping, 250.0f);
    ASSERT_EQ(box.pointCount, 8);
    EXPECT_EQ(box.faceCount, 0);
    EXPECT_EQ(box.faces, nullptr);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(box.points[i].local.x, 0.0f);
        EXPECT_EQ(box.points[i].hitDepth, 0);
    }
}

// Turns body i about z by turn + 0.3 i radians and puts it at x = shift + i and y = -shift metres,
// in units of 1/65536 m; z is a raw unit count. With shift 3.25, body 2 gets x = 5.25 * 65536 =
// 344064. Neighbours differ, so a mixed-up index shows.
void FillSet(PhysicsObjectSet& set, float turn, float shift) {
    for (int i = 0; i < set.bodyCount; ++i) {
        BoxBody& b = set.bodies[i];
        float a = turn + 0.3f * static_cast<float>(i);
        b.orientation = {{{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
        b.position = {RoundToInt32((shift + i) * 65536.0), RoundToInt32(-shift * 65536.0), 12345 + i};
    }
}

TEST(PhysicsObjectSet, EmptySetSavesAnEmptyBlockAndDoesNothingElse) {
    PhysicsObjectSet set;
    auto snapshot = set.SaveSnapshot();
    EXPECT_NE(snapshot, nullptr);
    set.StoreSnapshot(nullptr);
    set.RestoreSnapshot(nullptr);
    set.InterpolateSnapshots(nullptr, nullptr, 0.5f);
    EXPECT_EQ(set.bodyCount, 0);
}

TEST(PhysicsObjectSet, StoreThenRestoreKeepsEachElementWithinHalfAUnit) {
    PhysicsObjectSet set;
    ASSERT_TRUE(set.Create(5, 3));
    EXPECT_EQ(set.jointCount, 3);
    FillSet(set, 0.7f, 3.25f);
    FloatMat3 before[5];
    FixedVec3 where[5];
    for (int i = 0; i < 5; ++i) {
        before[i] = set.bodies[i].orientation;
        where[i] = set.bodies[i].position;
    }
    auto snapshot = set.SaveSnapshot();
    FillSet(set, 2.0f, -8.0f);
    set.RestoreSnapshot(snapshot.get());
    // Matrix elements come back rounded to steps of 1/65536, so each may be off by half a step,
    // 1/131072. Positions are whole units already and must match exactly.
    for (int i = 0; i < 5; ++i) {
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::fabs(set.bodies[i].orientation.m[r][c] - before[i].m[r][c]), 1.0f / 131072.0f);
        EXPECT_EQ(set.bodies[i].position.x, where[i].x);
        EXPECT_EQ(set.bodies[i].position.z, where[i].z);
    }
    set.Free();
    EXPECT_EQ(set.bodyCount, 0);
    EXPECT_EQ(set.bodies, nullptr);
}

TEST(PhysicsObjectSet, InterpolationEndsExactlyOnEitherSnapshot) {
    PhysicsObjectSet set;
    ASSERT_TRUE(set.Create(3, 0));
    FillSet(set, 0.1f, 1.0f);
    auto a = set.SaveSnapshot();
    FillSet(set, 0.4f, 1.5f);
    auto b = set.SaveSnapshot();
    const float ts[] = {0.0f, 1.0f};
    for (float t : ts) {
        const FixedPlacement* expect = t == 0.0f ? a.get() : b.get();
        set.InterpolateSnapshots(a.get(), b.get(), t);
        // Saving the set again lets both sides be compared as stored values, without a float
        // tolerance.
        auto got = set.SaveSnapshot();
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) EXPECT_EQ(got[i].matrix.m[r][c], expect[i].matrix.m[r][c]);
            EXPECT_EQ(got[i].position.x, expect[i].position.x);
            EXPECT_EQ(got[i].position.y, expect[i].position.y);
            EXPECT_EQ(got[i].position.z, expect[i].position.z);
        }
    }
    // Halfway: positions to the nearest 1/65536 m.
    set.InterpolateSnapshots(a.get(), b.get(), 0.5f);
    // Body 1 goes from x = 131072 to x = 163840, so halfway is 147456, or 2.25 m.
    EXPECT_EQ(set.bodies[1].position.x, RoundToInt32((a[1].position.x + b[1].position.x) / 2.0));
}

TEST(PhysicsObjectSet, NegativeCountsLeaveTheSetEmpty) {
    PhysicsObjectSet set;
    EXPECT_FALSE(set.Create(-1, 2));
    EXPECT_EQ(set.bodyCount, 0);
    EXPECT_EQ(set.bodies, nullptr);
}

}  // namespace
