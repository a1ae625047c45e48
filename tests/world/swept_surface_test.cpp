#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "physics/physics_services.h"
#include "road_fixture.h"
#include "world_fixture.h"

using namespace roadtest;

namespace {

class Surfaces : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::ResetAll();
        PrepareWorld(world);
    }
    void TearDown() override { gWorldPtr = nullptr; }

    // Vertical probe from 1 m above to 2 m below the given height; the hit fraction counts back from the bottom.
    int Probe(const SweptSurface& w, double x, double y, double top, SurfaceHit& hit, BumpState* bump = nullptr) {
        FixedVec3 a{Fx(x), Fx(y), Fx(top - 3)};
        FixedVec3 v{0, 0, -Fx(3)};
        return w.TestSegment(a, v, hit, bump);
    }

    World world;
};

// Straight north from (0, 0) to (0, len).
int StraightPiece(World& world, double len, double bank = 0, uint8_t marker = 0) {
    int a = AddSection(world, 0, 0, 0, bank);
    int b = AddSection(world, 0, len, 0, bank);
    return AddSurface(world, a, b, marker);
}

TEST_F(Surfaces, VerticalSegmentsHitStraightAndBankedRoadsAtTheirHeight) {
    struct Case {
        double bank;
    } cases[] = {{0.0}, {0.1}, {-0.15}};
    std::mt19937 random(7);
    std::uniform_real_distribution<double> across(-4.8, 4.8), along(0.2, 19.8);
    for (const Case& c : cases) {
        World w;
        PrepareWorld(w);
        int s = StraightPiece(w, 20, c.bank);
        PlaceAll(w);
        const SweptSurface& piece = Surface(w, s);
        ASSERT_TRUE(piece.surfaceFlags & 64);
        for (int i = 0; i < 200; ++i) {
            double x = across(random), y = along(random);
            double expected = x * std::tan(c.bank);
            SurfaceHit hit;
            ASSERT_EQ(Probe(piece, x, y, expected + 1, hit), 1) << x << " " << y;
            EXPECT_NEAR(Metres(hit.hitPoint.z), expected, 0.002);
            EXPECT_NEAR(Metres(hit.hitPoint.x), x, 0.001);
            EXPECT_NEAR(hit.hitNormal.x, -std::sin(c.bank), 1e-4);
            EXPECT_NEAR(hit.hitNormal.y, 0.0, 1e-4);
            EXPECT_NEAR(hit.hitNormal.z, std::cos(c.bank), 1e-4);
            EXPECT_EQ(hit.hitMaterial, &w.materials[RoadMaterial]);
            EXPECT_NEAR(hit.hitDepth / 65536.0, 2.0 / 3.0, 0.001);
        }
    }
    gWorldPtr = &world;
}

TEST_F(Surfaces, VerticalSegmentsHitACurvedPieceFlatAndFacingUp) {
    // A left-hand arc of radius 50 m around (-50, 0), 0.3 rad long, the road 0.5 m up.
    const double r = 50, turn = 0.3;
    int a = AddSection(world, -50 + r, 0, 0, 0, 0.5);
    int b = AddSection(world, -50 + r * std::cos(turn), r * std::sin(turn), turn, 0, 0.5);
    int s = AddSurface(world, a, b);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> radius(r - 4.5, r + 4.5), angle(0.01, turn - 0.01);
    for (int i = 0; i < 300; ++i) {
        double q = radius(random), h = angle(random);
        double x = -50 + q * std::cos(h), y = q * std::sin(h);
        SurfaceHit hit;
        ASSERT_EQ(Probe(piece, x, y, 1.5, hit), 1) << q << " " << h;
        EXPECT_NEAR(Metres(hit.hitPoint.z), 0.5, 0.002);
        EXPECT_NEAR(hit.hitNormal.z, 1.0, 1e-4);
        EXPECT_EQ(hit.hitMaterial, &world.materials[RoadMaterial]);
    }
}

TEST_F(Surfaces, SegmentsBeyondAnEndPlaneMiss) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    for (double y : {-0.05, -3.0, 20.05, 25.0}) {
        SurfaceHit hit;
        EXPECT_EQ(Probe(piece, 0, y, 1, hit), 0) << y;
        EXPECT_EQ(hit.hitDepth, 0);
    }
    // Slanted segments that start past the end plane: one meets the road's extension beyond the plane and
    // misses, the other meets the road inside and hits there.
    SurfaceHit outside;
    EXPECT_EQ(piece.TestSegment({0, Fx(19), Fx(-1)}, {0, Fx(-4), Fx(-2)}, outside, nullptr), 0);
    SurfaceHit hit;
    ASSERT_EQ(piece.TestSegment({0, Fx(17), Fx(-2)}, {0, Fx(-4), Fx(-4)}, hit, nullptr), 1);
    EXPECT_NEAR(Metres(hit.hitPoint.y), 19.0, 0.002);
    EXPECT_NEAR(Metres(hit.hitPoint.z), 0.0, 0.002);
}

TEST_F(Surfaces, ASegmentOnASharedSectionLineHitsOneOfThePieces) {
    int a = AddSection(world, 0, 0, 0), b = AddSection(world, 0, 20, 0), c = AddSection(world, 0, 40, 0);
    int first = AddSurface(world, a, b), second = AddSurface(world, b, c);
    PlaceAll(world);
    SurfaceHit hit;
    int hits = Probe(Surface(world, first), 1.0, 20.0, 1, hit) + Probe(Surface(world, second), 1.0, 20.0, 1, hit);
    EXPECT_GE(hits, 1);
    EXPECT_NEAR(Metres(hit.hitPoint.z), 0.0, 0.002);
}

TEST_F(Surfaces, OnlyAForwardStartWithABackwardEndIsCollidable) {
    int a = AddSection(world, 0, 0, 0), b = AddSection(world, 0, 20, 0);
    int usual = AddSurface(world, a, b);
    int bothForward = AddSurface(world, a, b, 0, 2.0f, true);
    PlaceAll(world);
    EXPECT_EQ(Surface(world, usual).surfaceFlags & 0xC0, 64);
    const SweptSurface& other = Surface(world, bothForward);
    EXPECT_EQ(other.surfaceFlags & 64, 0);
    EXPECT_EQ(other.surfaceFlags & 128, 128);  // solid strips that cannot be hit
    EXPECT_FALSE(other.IsSolid());
    SurfaceHit hit;
    EXPECT_EQ(Probe(other, 0, 10, 1, hit), 0);
}

TEST_F(Surfaces, StripNormalsFaceUpOnTheRoadAndInwardOnTheBanks) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    struct Case {
        double x;
        int material;
        double nx;  // sign of the normal's x
    } cases[] = {{-5.5, VergeMaterial, 1}, {0, RoadMaterial, 0}, {5.5, VergeMaterial, -1}};
    for (const Case& c : cases) {
        SurfaceHit hit;
        ASSERT_EQ(Probe(piece, c.x, 10, 2, hit), 1) << c.x;
        EXPECT_EQ(hit.hitMaterial, &world.materials[c.material]);
        EXPECT_GT(hit.hitNormal.z, 0.5f);
        if (c.nx != 0) {
            EXPECT_GT(hit.hitNormal.x * c.nx, 0.5f);
        }
    }
}

// Segments from a body's centre out to one of its points. The left bank runs from the road edge (x -5, height 0)
// up to (x -6, height 1) and faces the road. A centre that has got behind the bank sees the bank's back first on
// its way out to a point under the road; the point must still meet the road, which is what holds it up.
TEST_F(Surfaces, ABankLeftThroughItsBackDoesNotHideTheRoadBeyondIt) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    const double r = std::sqrt(0.5);
    struct Case {
        const char* what;
        double centre[2], point[2];  // (x, height) at y = 10
        int material;
        double x, z, nx, nz;  // expected hit point and normal
    } cases[] = {
        // Crosses the bank's back at x -5.18 and the road's face at x -4.62: the road, 0.1 m above the point.
        {"centre behind the bank", {-6.2, 0.5}, {-4.3, -0.1}, RoadMaterial, -4.3 - 1.9 / 6, 0.0, 0.0, 1.0},
        // The same crossings with a centre on the road side: the bank's face, entered from the road.
        {"centre over the road", {-4.0, 0.5}, {-5.8, 0.2}, VergeMaterial, -4.0 - 1.8 / 2.1 * 1.5, 0.5 - 0.3 / 2.1 * 1.5,
         r, r},
        // Only a back is crossed (a point that rose through the road from below): still reported.
        {"only a back", {1.0, -0.5}, {1.0, 0.5}, RoadMaterial, 1.0, 0.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FixedVec3 a{Fx(c.point[0]), Fx(10), Fx(c.point[1])};
        const FixedVec3 v{Fx(c.point[0] - c.centre[0]), 0, Fx(c.point[1] - c.centre[1])};
        SurfaceHit hit;
        ASSERT_EQ(piece.TestSegment(a, v, hit, nullptr), 1);
        EXPECT_EQ(hit.hitMaterial, &world.materials[c.material]);
        EXPECT_NEAR(Metres(hit.hitPoint.x), c.x, 0.002);
        EXPECT_NEAR(Metres(hit.hitPoint.z), c.z, 0.002);
        EXPECT_NEAR(hit.hitNormal.x, c.nx, 1e-3);
        EXPECT_NEAR(hit.hitNormal.z, c.nz, 1e-3);
        // The fraction counts back from the point along the segment.
        const double along = std::hypot(c.point[0] - c.x, c.point[1] - c.z) /
                             std::hypot(c.point[0] - c.centre[0], c.point[1] - c.centre[1]);
        EXPECT_NEAR(hit.hitDepth / 65536.0, along, 0.002);
    }
}

// A point thrown 1.5 m beyond the bank's top edge, its centre still over the road: the segment between them
// crosses the bank's face half-way, which must push the point back whatever its distance from the bank.
TEST_F(Surfaces, APointWellPastTheBankStillMeetsItOnTheWayOut) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    struct Case {
        double centre[2], point[2];  // (x, height) at y = 10; the crossing is half-way in every case
    } cases[] = {{{-4.0, 1.2}, {-7.5, 0.3}}, {{-3.0, 1.45}, {-8.5, 0.05}}, {{-5.2, 0.3}, {-6.3, 1.2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point[0]);
        const double x = (c.centre[0] + c.point[0]) / 2, z = (c.centre[1] + c.point[1]) / 2;
        ASSERT_NEAR(z, -(x + 5), 1e-9);  // on the bank
        const FixedVec3 a{Fx(c.point[0]), Fx(10), Fx(c.point[1])};
        const FixedVec3 v{Fx(c.point[0] - c.centre[0]), 0, Fx(c.point[1] - c.centre[1])};
        SurfaceHit hit;
        ASSERT_EQ(piece.TestSegment(a, v, hit, nullptr), 1);
        EXPECT_EQ(hit.hitMaterial, &world.materials[VergeMaterial]);
        EXPECT_NEAR(Metres(hit.hitPoint.x), x, 0.002);
        EXPECT_NEAR(Metres(hit.hitPoint.z), z, 0.002);
        EXPECT_NEAR(hit.hitNormal.x, std::sqrt(0.5), 1e-3);
        EXPECT_NEAR(hit.hitDepth / 65536.0, 0.5, 0.002);
    }
}

TEST_F(Surfaces, MarkerOnlyInTheConfigurationsOfItsMask) {
    int s = StraightPiece(world, 20, 0, 1);
    world.configCount = 3;
    PlaceAll(world);
    struct Case {
        int config, variant, marker;
    } cases[] = {{1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {1, 2, 0}};
    for (const Case& c : cases) {
        world.currentConfig = c.config;
        world.variantFlags = c.variant;
        SurfaceHit hit;
        ASSERT_EQ(Probe(Surface(world, s), 0, 10, 1, hit), 1);
        EXPECT_EQ(hit.hitMarker, c.marker) << c.config << " " << c.variant;
    }
}

TEST_F(Surfaces, TriangleBumpCountsItsWavesAlongThePiece) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const int amplitude = 100, exponent = 19;  // 2^19 units: 8 m waves, so (20 + 4) / 8 = 3 of them
    world.materials[RoadMaterial].keptInt = 1 | amplitude << 8 | exponent << 16;
    uint32_t description = static_cast<uint32_t>(world.materials[RoadMaterial].keptInt);
    auto bumpAt = [&](double y) {
        BumpState bump{description, 0.0f, 0};
        SurfaceHit hit;
        EXPECT_EQ(Probe(Surface(world, s), 0, y, 1, hit, &bump), 1);
        return bump.value;
    };
    const int32_t peak = 64 * amplitude;
    // Peaks at a sixth, a half and five sixths of the piece; troughs at thirds.
    for (double f : {1.0 / 6, 0.5, 5.0 / 6}) EXPECT_NEAR(bumpAt(20 * f), peak, peak * 0.01) << f;
    for (double f : {1.0 / 3, 2.0 / 3}) EXPECT_NEAR(bumpAt(20 * f), 0, peak * 0.01) << f;
    // Another material's description is taken over; the value waits for the next contact.
    BumpState other{0x12345678u, 0.5f, 77};
    SurfaceHit hit;
    ASSERT_EQ(Probe(Surface(world, s), 0, 10, 1, hit, &other), 1);
    EXPECT_EQ(other.description, description);
    EXPECT_EQ(other.weight, 1.0f);
    EXPECT_EQ(other.value, 77);
}

TEST_F(Surfaces, LevelsFollowTheStepCount) {
    struct Case {
        double length;
        float segment;
        int levels;
        int steps[3];
        double distance[3];
    } cases[] = {
        {3.5, 1.0f, 2, {4, 1, 0}, {64, 16384, 0}},
        {6.0, 1.0f, 3, {6, 3, 1}, {64, 256, 16384}},
        {2.0, 1.0f, 1, {2, 0, 0}, {16384, 0, 0}},
        {20.0, 0.0f, 3, {MaxSurfaceSteps, MaxSurfaceSteps / 2, MaxSurfaceSteps / 4}, {64, 256, 16384}},
    };
    for (const Case& c : cases) {
        World w;
        PrepareWorld(w);
        int a = AddSection(w, 0, 0, 0), b = AddSection(w, 0, c.length, 0);
        int s = AddSurface(w, a, b, 0, c.segment);
        PlaceAll(w);
        const SweptSurface& piece = Surface(w, s);
        ASSERT_EQ(piece.lodCount, c.levels) << c.length;
        for (int i = 0; i < c.levels; ++i) {
            EXPECT_EQ(piece.lods[i].segments, c.steps[i]) << c.length << " level " << i;
            EXPECT_EQ(piece.lods[i].distance, Fx(c.distance[i])) << c.length << " level " << i;
        }
    }
    gWorldPtr = &world;
}

TEST_F(Surfaces, BoundsCoverTheBanks) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    EXPECT_NEAR(Metres(piece.boundsMinX), -6, 0.001);
    EXPECT_NEAR(Metres(piece.boundsMaxX), 6, 0.001);
    EXPECT_NEAR(Metres(piece.boundsMinY), 0, 0.001);
    EXPECT_NEAR(Metres(piece.boundsMaxY), 20, 0.001);
    EXPECT_NEAR(Metres(piece.zMin), 0, 0.001);
    EXPECT_NEAR(Metres(piece.zMax), 1, 0.001);
    EXPECT_NEAR(Metres(piece.sphereRadius), std::sqrt(6 * 6 + 10 * 10 + 0.5 * 0.5), 0.001);
    EXPECT_TRUE(piece.IsSolid());
}

TEST_F(Surfaces, MayTouchWithinTheMarginOfBothEndPlanes) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    struct Case {
        double y, margin;
        bool touches;
    } cases[] = {{10, 0, true}, {20.5, 0.4, false}, {20.5, 0.6, true}, {-0.5, 0.4, false}, {-0.5, 0.6, true}};
    for (const Case& c : cases) EXPECT_EQ(piece.MayTouch(0, Fx(c.y), Fx(c.margin)), c.touches) << c.y;
}

TEST_F(Surfaces, TheOlderRuleFindsTheRoadToo) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    SurfaceHit hit;
    FixedVec3 a{Fx(1), Fx(10), Fx(-0.2)}, v{0, 0, Fx(-1)};
    ASSERT_EQ(Surface(world, s).TestSegmentEarly(a, v, hit, nullptr), 1);
    EXPECT_NEAR(Metres(hit.hitPoint.z), 0.0, 0.002);
    EXPECT_NEAR(hit.hitNormal.z, 1.0f, 1e-4);
}

TEST_F(Surfaces, MaterialClassDecidesWhatTheGroundQueryMeets) {
    int s = StraightPiece(world, 20);
    PlaceAll(world);
    SweptSurface& piece = Surface(world, s);
    uint8_t before = piece.strips[1].stripFlags;
    SurfaceHit hit;
    FixedVec3 a{0, Fx(10), Fx(-2)}, v{0, 0, Fx(-3)};
    EXPECT_EQ(piece.TestSegmentMaterialClass(a, v, hit), 1);
    // An alpha-tested road is no ground; the strip flags come back as they were.
    world.materials[RoadMaterial].textureFlags = 2;
    SurfaceHit miss;
    EXPECT_EQ(piece.TestSegmentMaterialClass(a, v, miss), 0);
    EXPECT_EQ(piece.strips[1].stripFlags, before);
    world.materials[VergeMaterial].textureFlags = 1;
    EXPECT_FALSE(piece.HasMaterialClassStrips());
}

}  // namespace

// Neighbouring strips share a sub-part and the test reuses what it worked out for the last one; listed in any
// order, the same strips must give the same hit to the bit (a stale reuse would show here).
TEST_F(Surfaces, TheOrderOfTheStripsDoesNotChangeAHit) {
    const uint8_t orders[3][3][2] = {{{0, 1}, {1, 2}, {2, 3}}, {{2, 3}, {1, 2}, {0, 1}}, {{1, 2}, {0, 1}, {2, 3}}};
    World worlds[3];
    int pieces[3];
    for (int o = 0; o < 3; ++o) {
        PrepareWorld(worlds[o]);
        // A banked piece turning left, so each sub-part's rail differs from its neighbours'.
        int a = AddSection(worlds[o], 0, 0, 0, 0.12);
        int b = AddSection(worlds[o], -2, 20, 0.2, 0.12, 0.4);
        pieces[o] = AddSurface(worlds[o], a, b);
        SweptSurface& piece = Surface(worlds[o], pieces[o]);
        std::vector<Strip> strips = piece.strips;
        for (int k = 0; k < 3; ++k)
            for (const Strip& s : strips)
                if (s.subPartA == orders[o][k][0]) piece.strips[k] = s;
        PlaceAll(worlds[o]);
    }
    std::mt19937 random(11);
    std::uniform_real_distribution<double> across(-7.0, 7.0), along(1.0, 19.0), reach(-3.0, 3.0), rise(-1.5, 0.5);
    int hits = 0;
    for (int i = 0; i < 600; ++i) {
        // From a point above the road out to a point around it, as a body's corner or a wheel's probe reaches.
        double x = across(random), y = along(random);
        FixedVec3 end{Fx(x + reach(random)), Fx(y + reach(random)), Fx(rise(random))};
        FixedVec3 v{end.x - Fx(x * 0.3), end.y - Fx(y), end.z - Fx(0.6)};
        SurfaceHit first;
        gWorldPtr = &worlds[0];
        int met = Surface(worlds[0], pieces[0]).TestSegment(end, v, first, nullptr);
        hits += met;
        for (int o = 1; o < 3; ++o) {
            SurfaceHit hit;
            gWorldPtr = &worlds[o];
            ASSERT_EQ(Surface(worlds[o], pieces[o]).TestSegment(end, v, hit, nullptr), met) << i;
            if (!met) continue;
            EXPECT_EQ(hit.hitDepth, first.hitDepth) << i;
            EXPECT_EQ(hit.hitPoint.x, first.hitPoint.x) << i;
            EXPECT_EQ(hit.hitPoint.y, first.hitPoint.y) << i;
            EXPECT_EQ(hit.hitPoint.z, first.hitPoint.z) << i;
            EXPECT_EQ(hit.hitNormal.x, first.hitNormal.x) << i;
            EXPECT_EQ(hit.hitNormal.z, first.hitNormal.z) << i;
            EXPECT_EQ(hit.hitMaterial - worlds[o].materials.data(), first.hitMaterial - worlds[0].materials.data()) << i;
        }
    }
    // Enough of the segments reach the road or its banks for the comparison to mean something.
    EXPECT_GT(hits, 150);
    gWorldPtr = &world;
}

// Each strip's box holds every point of its two rails, as the surface places them in 16.16 along the whole piece.
TEST_F(Surfaces, StripBoxesHoldTheirRails) {
    // Curved, banked and rising, so that the rails turn, lean and climb.
    int a = AddSection(world, 0, 0, 0, 0.12);
    int b = AddSection(world, -4, 24, 0.35, -0.08, 1.5);
    int s = AddSurface(world, a, b);
    PlaceAll(world);
    const SweptSurface& piece = Surface(world, s);
    ASSERT_EQ(piece.stripBounds.size(), piece.strips.size());
    for (size_t i = 0; i < piece.strips.size(); ++i) {
        const SweptSurface::StripBounds& box = piece.stripBounds[i];
        for (int rail : {piece.strips[i].subPartA, piece.strips[i].subPartB})
            for (int32_t t = 0; t < 65536; t += 1024) {
                FixedVec3 p = piece.SubPartPosition(rail, t);
                constexpr double Rounding = 0.001;  // m: the samples' own spacing and 16.16 rounding
                EXPECT_GE(Metres(p.x), box.minX - Rounding) << i << " " << t;
                EXPECT_LE(Metres(p.x), box.maxX + Rounding) << i << " " << t;
                EXPECT_GE(Metres(p.y), box.minY - Rounding) << i << " " << t;
                EXPECT_LE(Metres(p.y), box.maxY + Rounding) << i << " " << t;
                EXPECT_GE(Metres(p.z), box.minZ - Rounding) << i << " " << t;
                EXPECT_LE(Metres(p.z), box.maxZ + Rounding) << i << " " << t;
            }
        // The piece climbs 1.5 m over about 24 m and its banks turn: every rail rises by at least 0.5 m.
        EXPECT_GT(box.slope, 0.5 / 25) << i;
    }
}

// Road pieces the strip tests lay down: straight, curved with a changing bank, and climbing.
struct SurfacePiece {
    const char* name;
    double endX, endY, endHeading, startBank, endBank, endHeight;
};
const SurfacePiece SurfacePieces[] = {
    {"straight and flat", 0, 30, 0, 0, 0, 0},
    {"curved and banked", -4, 24, 0.35, 0.12, -0.08, 0},
    {"climbing", 0, 20, 0, 0, 0, 2.5},
};

// The boxes only spare work: segments from above the road to all around it (a body's corners, a wheel's probes,
// points far above or beside the banks) meet the same strip at the same place with and without them, wherever
// the hit lies on the surface (a vertical probe there finds it at that height). The whole test can also report a
// "hit" far off the surface, where a strip's rail tangents are carried tens of metres to meet a nearly level
// segment; the boxes drop those, and never add a hit.
TEST_F(Surfaces, StripBoxesNeverChangeWhatASegmentMeetsOnTheSurface) {
    for (const SurfacePiece& p : SurfacePieces) {
        World boxed, plain;
        int s[2];
        for (World* w : {&boxed, &plain}) {
            PrepareWorld(*w);
            int a = AddSection(*w, 0, 0, 0, p.startBank);
            int b = AddSection(*w, p.endX, p.endY, p.endHeading, p.endBank, p.endHeight);
            s[w == &plain] = AddSurface(*w, a, b);
            PlaceAll(*w);
        }
        Surface(plain, s[1]).stripBounds.clear();  // the whole test for every strip
        std::mt19937 random(5);
        std::uniform_real_distribution<double> across(-9.0, 9.0), along(-1.0, 1.05), reach(-3.0, 3.0),
            rise(-1.0, 3.0), bumpHeight(-0.2, 0.4);
        int compared = 0, misses = 0;
        for (int i = 0; i < 2000; ++i) {
            const double f = along(random);
            const double x = across(random) + p.endX * f, y = p.endY * f, z = p.endHeight * f;
            FixedVec3 start{Fx(x), Fx(y), Fx(z + rise(random))};
            FixedVec3 end{Fx(x + reach(random)), Fx(y + reach(random)), Fx(z + rise(random) - 1.0)};
            FixedVec3 v{end.x - start.x, end.y - start.y, end.z - start.z};
            const bool bumped = i % 4 == 0;
            BumpState bumps[2];
            bumps[0].value = bumps[1].value = Fx(bumpHeight(random));
            const int32_t lift = bumped ? bumps[0].value : 0;
            SurfaceHit hit[2];
            int met[2];
            for (int k = 0; k < 2; ++k) {
                World& w = k == 0 ? boxed : plain;
                gWorldPtr = &w;
                met[k] = Surface(w, s[k]).TestSegment(end, v, hit[k], bumped ? &bumps[k] : nullptr);
            }
            if (!met[1]) {
                EXPECT_EQ(met[0], 0) << p.name << " " << i;
                ++misses;
                continue;
            }
            // Where the whole test's hit lies: on the surface (raised by the bump) or off it.
            SurfaceHit below;
            gWorldPtr = &plain;
            const double hx = Metres(hit[1].hitPoint.x), hy = Metres(hit[1].hitPoint.y);
            const double hz = Metres(hit[1].hitPoint.z) - Metres(lift);
            if (!Probe(Surface(plain, s[1]), hx, hy, hz + 1.0, below) ||
                std::fabs(Metres(below.hitPoint.z) - hz) > 0.1)
                continue;
            ++compared;
            ASSERT_EQ(met[0], 1) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitDepth, hit[1].hitDepth) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitPoint.x, hit[1].hitPoint.x) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitPoint.y, hit[1].hitPoint.y) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitPoint.z, hit[1].hitPoint.z) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitNormal.x, hit[1].hitNormal.x) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitNormal.y, hit[1].hitNormal.y) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitNormal.z, hit[1].hitNormal.z) << p.name << " " << i;
            EXPECT_EQ(hit[0].hitMaterial - boxed.materials.data(), hit[1].hitMaterial - plain.materials.data())
                << p.name << " " << i;
            EXPECT_EQ(bumps[0].value, bumps[1].value) << p.name << " " << i;
        }
        // Both kinds of segment are well represented, so the comparison means something.
        EXPECT_GT(compared, 300) << p.name;
        EXPECT_GT(misses, 300) << p.name;
    }
    gWorldPtr = &world;
}

// A body's segments (from its centre out to its hull points, and short probes down) cut once against the piece:
// the cut may only leave out a segment that the whole test does not meet. Groups high above, beside or past the
// piece are cut whole, and within a group near the road the segments far from every strip are left out.
TEST_F(Surfaces, ABodysCutNeverLeavesOutASegmentTheTestMeets) {
    for (const SurfacePiece& p : SurfacePieces) {
        World w;
        PrepareWorld(w);
        int a = AddSection(w, 0, 0, 0, p.startBank);
        int b = AddSection(w, p.endX, p.endY, p.endHeading, p.endBank, p.endHeight);
        const SweptSurface& piece = Surface(w, AddSurface(w, a, b));
        PlaceAll(w);
        gWorldPtr = &w;
        ASSERT_EQ(piece.stripBounds.size(), piece.strips.size());
        std::mt19937 random(11);
        std::uniform_real_distribution<double> across(-14.0, 14.0), along(-0.2, 1.2), height(-0.3, 2.5),
            offset(-2.5, 2.5), probe(0.2, 1.0);
        int met = 0, left = 0, groupsCut = 0;
        for (int g = 0; g < 300; ++g) {
            const double f = along(random);
            const double cx = across(random) + p.endX * f, cy = p.endY * f, cz = p.endHeight * f + height(random);
            const FixedVec3 centre{Fx(cx), Fx(cy), Fx(cz)};
            struct Segment {
                FixedVec3 end, vector;
            } segments[16];
            SegmentBox box = SegmentBox::Empty();
            for (int i = 0; i < 16; ++i) {
                Segment& s = segments[i];
                s.end = {Fx(cx + offset(random)), Fx(cy + offset(random)), Fx(cz + offset(random) * 0.4)};
                // Twelve from the centre out, four straight down.
                s.vector = i < 12 ? FixedVec3{s.end.x - centre.x, s.end.y - centre.y, s.end.z - centre.z}
                                  : FixedVec3{0, 0, Fx(probe(random))};
                box.Add(SegmentBoxOf(s.end, s.vector));
            }
            SegmentBox near;
            const bool mayMeet = piece.SegmentsMayMeet(box, near);
            if (!mayMeet) ++groupsCut;
            for (const Segment& s : segments) {
                SurfaceHit hit;
                const bool kept = mayMeet && SegmentBoxOf(s.end, s.vector).Overlaps(near);
                if (piece.TestSegment(s.end, s.vector, hit, nullptr)) {
                    ++met;
                    EXPECT_TRUE(kept) << p.name << " group " << g;
                } else if (!kept) {
                    ++left;
                }
            }
        }
        // Each kind is well represented, so the comparison means something.
        EXPECT_GT(met, 150) << p.name;
        EXPECT_GT(left, 300) << p.name;
        EXPECT_GT(groupsCut, 20) << p.name;
    }
    gWorldPtr = &world;
}
