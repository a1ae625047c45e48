/*
 * Checks the tables for tyre grip and vehicle classes and the set-up of a collision triangle. The
 * tables are globals filled by their Init functions, so each test that reads one calls its Init
 * first and does not depend on the order in which tests run. The triangle tests need no table:
 * Init gets three corners in fixed point, where 65536 is one metre, and derives the unit normal.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "physics/collision_triangle.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"

TEST(TyreSurfaceGrip, SurfaceWithoutMaterialGivesTenthForEveryTyre) {
    InitTyreSurfaceGrip();
    for (int t = 0; t < TyreTypeCount; ++t) EXPECT_FLOAT_EQ(gTyreSurfaceGrip[t][SurfaceKindNoMaterial], 0.1f) << t;
}

TEST(TyreSurfaceGrip, SlickRowsFollowTheirBaseValue) {
    InitTyreSurfaceGrip();
    const float base[4] = {1.52f, 1.50f, 1.48f, 1.46f};
    for (int t = 0; t < 4; ++t) {
        for (int kind : {0, 12, 14, 15, 16}) EXPECT_FLOAT_EQ(gTyreSurfaceGrip[t][kind], base[t]) << t << "/" << kind;
        // For the first row this is 1.52 - 0.04 = 1.48, and 1.36 on the kinds of the next line.
        // The subtraction may round, hence a tolerance.
        EXPECT_NEAR(gTyreSurfaceGrip[t][1], base[t] - 0.04f, 1e-6f) << t;
        for (int kind : {6, 7, 9, 10}) EXPECT_NEAR(gTyreSurfaceGrip[t][kind], base[t] - 0.16f, 1e-6f) << t;
    }
}

TEST(VehicleClasses, IdleSpeedsAreMultiplesOfTheBase) {
    InitVehicleClasses();
    struct Case {
        int index;
        // The base is 104.71; the other rows are 1.5, 2 and 4 times that.
        float idle;
    } cases[] = {{0, 104.71f}, {4, 209.42f}, {5, 157.065f}, {7, 157.065f}, {10, 418.84f}, {11, 104.71f}};
    for (const Case& c : cases) EXPECT_NEAR(gVehicleClasses[c.index].idleSpeed, c.idle, 1e-3f) << c.index;
    EXPECT_STREQ(gVehicleClasses[10].name, "F1");
    EXPECT_EQ(gVehicleClasses[10].minCylinders, 8);
    EXPECT_EQ(gVehicleClasses[10].maxCylinders, 8);
}

TEST(CollisionTriangle, NormalFromWindingAndDegenerateCases) {
    constexpr int32_t M = 65536;  // one metre
    struct Case {
        const char* what;
        FixedVec3 a, b, c;
        FixedVec3 normal;
    } cases[] = {
        {"counter-clockwise in xy", {0, 0, 0}, {M, 0, 0}, {0, M, 0}, {0, 0, 65536}},
        {"clockwise in xy", {0, 0, 0}, {0, M, 0}, {M, 0, 0}, {0, 0, -65536}},
        {"wall facing -y", {5 * M, 0, 0}, {7 * M, 0, 0}, {5 * M, 0, 3 * M}, {0, -65536, 0}},
        {"collinear", {0, 0, 0}, {M, M, M}, {3 * M, 3 * M, 3 * M}, {0, 0, 0}},
        {"below the length limit", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 0}},
        {"far apart corners", {INT32_MIN, 0, 0}, {INT32_MAX, 0, 0}, {INT32_MIN, INT32_MAX, 0}, {0, 0, 65536}},
    };
    int material = 0;  // any address stands for the material record
    for (const Case& c : cases) {
        CollisionTriangle t;
        // Filling the object with a pattern first exposes any checked field that Init leaves
        // unwritten, the spare bytes included.
        std::memset(&t, 0xAB, sizeof t);
        const auto* mat = reinterpret_cast<const TrackMaterial*>(&material);
        t.Init(&c.a, &c.b, &c.c, mat, 17);
        EXPECT_EQ(t.normal.x, c.normal.x) << c.what;
        EXPECT_EQ(t.normal.y, c.normal.y) << c.what;
        EXPECT_EQ(t.normal.z, c.normal.z) << c.what;
        // The triangle keeps pointers to the caller's corners, which therefore have to outlive it.
        EXPECT_EQ(t.corner0, &c.a);
        EXPECT_EQ(t.corner2, &c.c);
        EXPECT_EQ(t.material, mat);
        EXPECT_EQ(t.group, 17);
        EXPECT_EQ(t.spare[0] | t.spare[1] | t.spare[2], 0);
    }
}

TEST(CollisionTriangle, SlopedNormalIsUnitLength) {
    FixedVec3 a{0, 0, 0}, b{65536, 0, 65536}, c{0, 65536, 0};
    CollisionTriangle t;
    t.Init(&a, &b, &c, nullptr, 0);
    // (1,0,1) x (0,1,0) = (-1, 0, 1) / sqrt 2
    EXPECT_EQ(t.normal.x, -46341);
    EXPECT_EQ(t.normal.y, 0);
    EXPECT_EQ(t.normal.z, 46341);
}
