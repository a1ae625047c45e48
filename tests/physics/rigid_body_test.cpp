#include "physics/rigid_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "support/rigid_fixtures.h"

namespace {

class RigidBodyTest : public ::testing::Test {
protected:
    void SetUp() override { ResetPhysicsForTest(); }
    void TearDown() override { ResetPhysicsForTest(); }
};

TEST_F(RigidBodyTest, BoxComesToRestOnTheGroundPlaneAtItsSpringDepth) {
    RigidBody box;
    const float mass = 10.0f;
    MakeCubeBody(box, 1.0f, mass, {0, 0, 0.6f});
    for (int i = 0; i < 300; ++i) StepAlone(box);

    // Four corners carry the weight: k d = m g / 4.
    float expectedDepth = mass * 9.81f / (4.0f * box.stiffness);
    float bottom = Metres(box.position.z) - 0.5f;
    EXPECT_NEAR(-bottom, expectedDepth, 5e-5f);
    EXPECT_LT(std::fabs(box.velocity.z), 1e-3f);
    EXPECT_EQ(box.awake, 1) << "a body without owner never sleeps";
    int inContact = 0;
    for (int i = 0; i < box.pointCount; ++i) inContact += box.points[i].state != 0;
    EXPECT_EQ(inContact, 4);
}

TEST_F(RigidBodyTest, SlidingBoxStopsWithinTheFrictionDistance) {
    RigidBody box;
    MakeCubeBody(box, 1.0f, 10.0f, {0, 0, 0.5f});
    for (int i = 0; i < 100; ++i) StepAlone(box);
    const float v0 = 3.0f;
    box.velocity.x = v0;
    float startX = Metres(box.position.x);
    int steps = 0;
    while (steps < 500 && (steps < 5 || std::fabs(box.velocity.x) > 0.01f)) {
        StepAlone(box);
        ++steps;
    }
    ASSERT_LT(steps, 500) << "the box never stopped";
    float distance = Metres(box.position.x) - startX;
    float limit = v0 * v0 / (2.0f * box.friction * 9.81f);
    EXPECT_LE(distance, limit * 1.01f);
    // Drag helps a little; friction does most of the work.
    EXPECT_GE(distance, limit * 0.75f);
}

// One point pressed into a horizontal surface, its anchor put aside to load the friction spring.
struct ContactCase {
    const char* name;
    float depth;      // m below the surface
    float lastDepth;  // m
    float anchorX;    // m, the friction anchor's x
    float friction;
    float expectNormal;      // N
    float expectTangential;  // N, along x
    bool expectSlipping;
};

TEST_F(RigidBodyTest, ContactForceClampsRateAndCapsFrictionAtItsLimit) {
    const float k = 10000.0f, c = 100.0f, h = 0.0005f;
    const ContactCase cases[] = {
        // Spring 0.1 m x k = 1000 N against the limit 0.5 x 100 N: capped exactly at 50 N.
        {"capped", 0.01f, 0.01f, 0.1f, 0.5f, 100.0f, 50.0f, true},
        // Spring 0.001 m x k = 10 N is below the limit: held by the anchor.
        {"held", 0.01f, 0.01f, 0.001f, 0.5f, 100.0f, 10.0f, false},
        // No friction: the limit is below 0.01 N, so the tangential force is 0 and the anchor is released.
        {"frictionless", 0.01f, 0.01f, 0.1f, 0.0f, 100.0f, 0.0f, false},
        // Depth grew by 0.01 m in 0.5 ms (20 m/s): the damping term sees 4 m/s.
        {"rate clamped up", 0.02f, 0.01f, 0.0f, 0.0f, k * 0.02f + c * 4.0f, 0.0f, false},
        {"rate clamped down", 0.01f, 0.03f, 0.0f, 0.0f, k * 0.01f - c * 4.0f, 0.0f, false},
    };
    for (const ContactCase& cs : cases) {
        SCOPED_TRACE(cs.name);
        RigidBody body;
        body.InitBase(true, true, nullptr);
        body.AllocatePoints(1, 0);
        body.stiffness = k;
        body.damping = c;
        body.friction = cs.friction;
        body.mass = 1.0f;
        ContactPoint& p = body.points[0];
        p.local = {0, 0, -cs.depth};
        p.surfaceKind = 1;
        p.surface = {0, 0, 0};
        p.normal = {0, 0, 1};
        p.frictionNow = 1.0f;
        p.lastDepth = cs.lastDepth;
        p.state = 2;
        p.anchor = {cs.anchorX, 0, 0};
        body.ComputeContactForces(h);
        EXPECT_NEAR(p.force.z, cs.expectNormal, 1e-2f);
        EXPECT_NEAR(p.force.x, cs.expectTangential, 1e-3f);
        EXPECT_EQ(p.slipping != 0, cs.expectSlipping);
        if (cs.expectSlipping) {
            // The anchor is dragged so that the spring is exactly at the limit.
            EXPECT_NEAR(p.anchor.x, cs.expectTangential / k, 1e-6f);
        }
        if (cs.friction == 0.0f) {
            EXPECT_EQ(p.anchor.x, 0.0f);
        }
    }
}

TEST_F(RigidBodyTest, PointExactlyOnTheSurfaceIsFree) {
    RigidBody body;
    body.InitBase(true, true, nullptr);
    body.AllocatePoints(1, 0);
    body.stiffness = 1000.0f;
    body.offset = {0.25f, 0, 0};
    ContactPoint& p = body.points[0];
    p.local = {0, 0, 0};
    p.surfaceKind = 1;
    p.normal = {0, 0, 1};
    p.state = 2;
    p.lastDepth = 0.01f;
    p.force = {1, 2, 3};
    body.ComputeContactForces(0.0005f);
    EXPECT_EQ(p.state, 0);
    EXPECT_EQ(p.force.z, 0.0f);
    EXPECT_EQ(p.lastDepth, 0.0f);
    EXPECT_EQ(p.anchor.x, 0.25f) << "a free anchor follows the point";
}

TEST_F(RigidBodyTest, StiffnessAgainstANonSolidBodyDependsOnTheRevision) {
    struct Case {
        int revision;
        bool otherSolid;
        float expectNormal;
    };
    // Own stiffness 10000, the other's 2000; depth 0.01 m, no damping.
    const Case cases[] = {{14, false, 20.0f}, {15, false, 100.0f}, {16, false, 100.0f}, {16, true, 20.0f}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.revision);
        SimulationRevision = cs.revision;
        RigidBody other;
        other.InitBase(cs.otherSolid, true, nullptr);
        other.stiffness = 2000.0f;
        RigidBody body;
        body.InitBase(true, true, nullptr);
        body.AllocatePoints(1, 0);
        body.stiffness = 10000.0f;
        ContactPoint& p = body.points[0];
        p.local = {0, 0, -0.01f};
        p.surfaceKind = 1;
        p.normal = {0, 0, 1};
        p.lastDepth = 0.01f;
        p.hitBody = &other;
        body.ComputeContactForces(0.0005f);
        EXPECT_NEAR(p.force.z, cs.expectNormal, 1e-3f);
        // The other body takes the reaction as an impulse.
        EXPECT_NEAR(other.impulse.z, -0.0005f * cs.expectNormal, 1e-7f);
    }
}

// A unit cube whose points have been placed (predicted) at `at`.
void PlaceCube(RigidBody& cube, FloatVec3 at) {
    MakeCubeBody(cube, 1.0f, 6.0f, at);
    cube.PrepareStep(0.01f);
}

TEST_F(RigidBodyTest, CastIntoFacesFindsTheFaceBehindAPoint) {
    struct Case {
        const char* name;
        FloatVec3 point;      // relative to the cube centre
        FloatVec3 direction;  // the point's way in
        bool hit;
        FloatVec3 normal;
        float depth;  // fraction of the direction
    };
    const Case cases[] = {
        {"through +x", {0.4f, 0.1f, 0.05f}, {-1, 0, 0}, true, {1, 0, 0}, 0.1f},
        {"through top, diagonal way", {0.2f, -0.3f, 0.3f}, {0, 0, -0.5f}, true, {0, 0, 1}, 0.4f},
        {"outside", {0.6f, 0.0f, 0.0f}, {-1, 0, 0}, false, {}, 0},
        {"deeper than the way", {-0.2f, 0.0f, 0.0f}, {-0.5f, 0, 0}, false, {}, 0},
        {"beside the face", {0.4f, 0.7f, 0.0f}, {-1, 0, 0}, false, {}, 0},
        {"moving out of the face", {0.4f, 0.0f, 0.0f}, {1, 0, 0}, false, {}, 0},
    };
    // Far from the origin too, where 16.16 products need 64 bits.
    const FloatVec3 centres[] = {{0, 0, 0}, {1800.0f, -1900.0f, 300.0f}};
    for (const FloatVec3& centre : centres) {
        RigidBody cube;
        PlaceCube(cube, centre);
        for (const Case& cs : cases) {
            SCOPED_TRACE(cs.name);
            ContactPoint probe{};
            FixedVec3 p = {RoundToInt32((centre.x + cs.point.x) * 65536.0), RoundToInt32((centre.y + cs.point.y) * 65536.0),
                           RoundToInt32((centre.z + cs.point.z) * 65536.0)};
            FixedVec3 d = {RoundToInt32(cs.direction.x * 65536.0), RoundToInt32(cs.direction.y * 65536.0),
                           RoundToInt32(cs.direction.z * 65536.0)};
            cube.CastIntoFaces(p, d, probe);
            ASSERT_EQ(probe.hitDepth > 0, cs.hit);
            if (!cs.hit) continue;
            EXPECT_EQ(probe.hitBody, &cube);
            EXPECT_NEAR(probe.hitNormal.x, cs.normal.x, 1e-6f);
            EXPECT_NEAR(probe.hitNormal.z, cs.normal.z, 1e-6f);
            EXPECT_NEAR(probe.hitDepth / 65536.0f, cs.depth, 1e-4f);
            // The hit point lies on the face plane.
            float along = (Metres(probe.hitPoint.x) - centre.x) * cs.normal.x +
                          (Metres(probe.hitPoint.y) - centre.y) * cs.normal.y +
                          (Metres(probe.hitPoint.z) - centre.z) * cs.normal.z;
            EXPECT_NEAR(along, 0.5f, 1e-4f);
        }
    }
}

TEST_F(RigidBodyTest, CastIntoFacesKeepsADeeperHit) {
    RigidBody cube;
    PlaceCube(cube, {0, 0, 0});
    ContactPoint probe{};
    probe.hitDepth = 30000;
    cube.CastIntoFaces({RoundToInt32(0.4 * 65536), 0, 0}, {-65536, 0, 0}, probe);
    EXPECT_EQ(probe.hitDepth, 30000);
    EXPECT_EQ(probe.hitBody, nullptr);
}

TEST_F(RigidBodyTest, CubeShellMassAndInertia) {
    const float a = 2.0f, density = 3.0f;
    RigidBody cube;
    cube.InitBase(true, true, nullptr);
    BuildCube(cube, a, density, {1.0f, -2.0f, 0.5f});
    const float m = 6.0f * a * a * density;
    EXPECT_NEAR(cube.mass, m, 1e-3f);
    EXPECT_NEAR(cube.centreOfMass.x, 1.0f, 1e-5f);
    EXPECT_NEAR(cube.centreOfMass.y, -2.0f, 1e-5f);
    EXPECT_NEAR(cube.centreOfMass.z, 0.5f, 1e-5f);
    const float i = 5.0f / 18.0f * m * a * a;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(cube.inertia.m[r][c], r == c ? i : 0.0f, 2e-3f);
            EXPECT_NEAR(cube.inverseInertia.m[r][c], r == c ? 1.0f / i : 0.0f, 1e-6f);
        }
    // The corner farthest from the body origin.
    float far = std::sqrt(2.0f * 2.0f + 3.0f * 3.0f + 1.5f * 1.5f);
    EXPECT_NEAR(cube.boundingRadius, far, 1e-5f);
}

TEST_F(RigidBodyTest, CanReachTable) {
    struct Case {
        const char* name;
        float distance;      // m along x
        float closingSpeed;  // m/s towards the point
        float bodyRadius;
        int radius;
        bool expect;
    };
    const Case cases[] = {
        {"beyond 80 m even when fast", 80.5f, 500.0f, 10.0f, 10, false},
        {"within 1 m even at rest", 0.9f, 0.0f, 0.0f, 0, true},
        {"30 m closing at 35 m/s", 30.0f, 35.0f, 2.0f, 1, true},
        {"30 m at rest", 30.0f, 0.0f, 2.0f, 1, false},
        {"30 m moving away", 30.0f, -35.0f, 2.0f, 1, false},
        {"radii alone reach", 5.0f, 0.0f, 3.0f, 3, true},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        RigidBody body;
        body.position = {RoundToInt32(100 * 65536.0), RoundToInt32(-50 * 65536.0), 0};
        body.boundingRadius = cs.bodyRadius;
        body.velocity = {cs.closingSpeed, 0, 0};
        EXPECT_EQ(body.CanReach(body.position.x + RoundToInt32(cs.distance * 65536.0), body.position.y, cs.radius),
                  cs.expect);
    }
}

TEST_F(RigidBodyTest, BodiesBesideEachOtherDoNotTouch) {
    // Body contacts need a loaded world; this one has no objects.
    EmptyWorld ground;
    gPhysicsServices.world = &ground;
    PhysicsWorld world;
    SetActivePhysicsWorld(&world);
    RigidBody a, b;
    MakeCubeBody(a, 1.0f, 6.0f, {0, 0, 2.0f});
    // 1.5 m apart: the bounding spheres (0.87 m each) overlap, the extents do not.
    MakeCubeBody(b, 1.0f, 6.0f, {1.5f, 0, 2.0f});
    world.Push(&a);
    world.Push(&b);
    a.PrepareStep(0.01f);
    b.PrepareStep(0.01f);
    EXPECT_FALSE(a.MayTouch(b));
    a.FindWorldContacts(0.01f, 0);
    for (int i = 0; i < a.pointCount; ++i) EXPECT_EQ(a.points[i].hitBody, nullptr);

    // A smaller cube pushed 5 cm into the +x side of a: its four inner corners find that face.
    MakeCubeBody(b, 0.6f, 6.0f, {0.75f, 0.05f, 2.0f});  // off the diagonals of the face
    b.PrepareStep(0.01f);
    EXPECT_TRUE(a.MayTouch(b));
    EXPECT_TRUE(b.MayTouch(a));
    b.FindWorldContacts(0.01f, 0);
    int hits = 0;
    for (int i = 0; i < b.pointCount; ++i) {
        const ContactPoint& p = b.points[i];
        if (p.hitBody != &a) continue;
        ++hits;
        EXPECT_EQ(p.hitNormal.x, 1.0f);
        EXPECT_NEAR(p.hitDepth / 65536.0f, 0.05f / 0.3f, 1e-4f);
        EXPECT_EQ(p.surfaceKind, 1);
    }
    EXPECT_EQ(hits, 4);
    EXPECT_EQ(a.touched, 1);
    EXPECT_EQ(b.touched, 1);
}

TEST_F(RigidBodyTest, ASmallBodyOverrunWithinAStepMeetsTheFaceItCameInBy) {
    // A 2 m cube driving along +x at 15 m/s (15 cm a step) onto a 0.3 m cube standing still: the big cube's
    // front face ends the step `past` metres beyond the small one's centre. Within one step of travel the small
    // cube's trailing corners meet that face; deeper, it was already inside a step ago and nothing is found.
    struct Case {
        float past;
        int hits;
    };
    const Case cases[] = {{-0.05f, 4}, {0.02f, 4}, {0.1f, 4}, {0.2f, 0}};
    EmptyWorld ground;
    gPhysicsServices.world = &ground;
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << cs.past << " m past");
        PhysicsWorld world;
        SetActivePhysicsWorld(&world);
        RigidBody big, small;
        const float speed = 15.0f;
        MakeCubeBody(big, 2.0f, 1000.0f, {cs.past - 1.0f - speed * 0.01f, 0.03f, 5.0f});
        big.velocity = {speed, 0, 0};
        MakeCubeBody(small, 0.3f, 4.0f, {0, 0, 5.0f});
        world.Push(&big);
        world.Push(&small);
        big.PrepareStep(0.01f);
        small.PrepareStep(0.01f);
        small.FindWorldContacts(0.01f, 0);
        int hits = 0;
        for (int i = 0; i < small.pointCount; ++i) {
            const ContactPoint& p = small.points[i];
            if (p.hitBody != &big) continue;
            ++hits;
            EXPECT_NEAR(p.hitNormal.x, 1.0f, 1e-6f);  // the big cube's front face
            EXPECT_NEAR(Metres(p.hitPoint.x), cs.past, 2e-4f);
            EXPECT_LT(small.points[i].local.x, 0.0f);  // a trailing corner
        }
        EXPECT_EQ(hits, cs.hits);
        if (cs.hits == 0) continue;
        // The step that follows sends the small cube ahead of the big one.
        big.FindWorldContacts(0.01f, 0);
        big.Step(0.01f, -9.81f);
        small.Step(0.01f, -9.81f);
        EXPECT_GT(small.velocity.x, 1.0f);
    }
}

TEST_F(RigidBodyTest, MovableObjectSleepsAtRestAndWakesWhenPushed) {
    EmptyWorld world;
    FakeRace race;
    race.hotLapTimed = true;
    gPhysicsServices.world = &world;
    gPhysicsServices.race = &race;
    auto* owner = reinterpret_cast<WorldObject*>(&world);  // any non-null handle
    RigidBody box;
    MakeCubeBody(box, 1.0f, 10.0f, {0, 0, 0.5f - 0.0012f});
    box.owner = owner;
    box.orientation.m[0][1] = 1e-4f;  // the resting orientation is whatever the body has
    int steps = 0;
    while (box.awake && steps < 200) {
        StepAlone(box);
        ++steps;
    }
    ASSERT_EQ(box.awake, 0);
    EXPECT_EQ(world.log, "grid+ ");
    EXPECT_EQ(std::memcmp(&box.predictedOrientation, &box.orientation, sizeof(FloatMat3)), 0);
    EXPECT_TRUE(race.invalidations.empty());

    FixedVec3 rest = box.position;
    StepAlone(box);
    EXPECT_EQ(box.position.z, rest.z) << "a sleeping body keeps its placement";

    world.log.clear();
    box.impulse = {5.0f, 0, 0};  // 0.5 m/s
    box.touched = 1;
    StepAlone(box);
    EXPECT_EQ(box.awake, 1);
    EXPECT_EQ(world.log, "hidden grid- moved+ ");
    ASSERT_EQ(race.invalidations.size(), 1u);
    EXPECT_EQ(race.invalidations[0], 2);
    StepAlone(box);
    EXPECT_GT(box.position.x, rest.x);
}

TEST_F(RigidBodyTest, PreparedPointsFollowThePredictedPlacement) {
    RigidBody box;
    MakeCubeBody(box, 1.0f, 6.0f, {10.0f, 0, 5.0f});
    box.velocity = {1.0f, 0, 0};
    box.angularMomentum = {0, 0, 1.0f};  // turning about z
    box.PrepareStep(0.01f);
    EXPECT_NEAR(Metres(box.predictedPosition.x), 10.01f, 2e-5f);
    // The predicted orientation turned about z by |w| dt; a corner's world place agrees with it.
    FloatVec3 w = box.AngularVelocity(box.orientation);
    float angle = w.z * 0.01f;
    EXPECT_NEAR(box.predictedOrientation.m[1][0], std::sin(angle), 1e-6f);
    const ContactPoint& p = box.points[7];
    float x = Metres(box.predictedPosition.x) + box.predictedOrientation.m[0][0] * 0.5f +
              box.predictedOrientation.m[0][1] * 0.5f;
    EXPECT_NEAR(Metres(p.predicted.x), x, 3e-5f);
    EXPECT_NEAR(Metres(p.fromCentre.z), 0.5f, 2e-5f);
}

TEST_F(RigidBodyTest, GroundPlaneTakesOnlyPointsBelowItOnTheirWayIn) {
    struct Case {
        int32_t z, e;
        int32_t expectDepth;
    };
    const Case cases[] = {
        {-6554, -32768, 13108},  // 0.1 m under, 0.5 m from the centre: a fifth of the way
        {0, -32768, 0},          // on the plane
        {-6554, -40, 0},         // no way back to speak of
        {-40000, -32768, 0},     // deeper than its way back
        {-6554, 32768, 0},       // moving up
    };
    for (const Case& cs : cases) {
        ContactPoint p{};
        p.predicted = {5, 7, cs.z};
        p.fromCentre = {0, 0, cs.e};
        p.TestGroundPlane();
        EXPECT_EQ(p.hitDepth, cs.expectDepth) << cs.z << " " << cs.e;
        if (cs.expectDepth) {
            EXPECT_EQ(p.hitPoint.x, 5);
            EXPECT_EQ(p.hitPoint.z, 0);
            EXPECT_EQ(p.hitNormal.z, 1.0f);
        }
    }
}

}  // namespace

namespace {

// A world of objects given by their bounding rectangles (and obstacle radius); each is walked twice, as if it
// lay in two cells. Records the segment tests asked of each object.
class ObjectWorld : public EmptyWorld {
public:
    struct Object {
        int32_t minX, maxX, minY, maxY;
        FixedVec3 at;
        int contactRadius;
        bool mayTouch;
        int tests, earlyTests;
    };
    void WalkSolidEntries(const FixedVec3&, int32_t, GridObjectVisitor visit, void* context) override {
        for (int pass = 0; pass < 2; ++pass)
            for (Object& o : objects) visit(context, Handle(o));
    }
    void WalkContactEntries(const FixedVec3& c, int32_t r, GridObjectVisitor visit, void* context) override {
        WalkSolidEntries(c, r, visit, context);
    }
    void GetBounds(WorldObject* h, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) override {
        const Object& o = Get(h);
        minX = o.minX;
        maxX = o.maxX;
        minY = o.minY;
        maxY = o.maxY;
    }
    FixedVec3 GetPosition(WorldObject* h) override { return Get(h).at; }
    int ContactRadius(WorldObject* h) override { return Get(h).contactRadius; }
    bool MayTouch(WorldObject* h, int32_t, int32_t, int32_t) override { return Get(h).mayTouch; }
    void TestSegment(WorldObject* h, bool early, const FixedVec3&, const FixedVec3&, ContactPoint&) override {
        ++(early ? Get(h).earlyTests : Get(h).tests);
    }
    WorldObject* Handle(Object& o) { return reinterpret_cast<WorldObject*>(&o); }
    static Object& Get(WorldObject* h) { return *reinterpret_cast<Object*>(h); }
    std::vector<Object> objects;
};

int32_t Fx(double metres) { return RoundToInt32(metres * 65536.0); }

TEST_F(RigidBodyTest, ContactSearchTakesEachOverlappingObjectOnceUpToSixtyFour) {
    ObjectWorld world;
    gPhysicsServices.world = &world;
    // The car's square about its predicted origin reaches 2 m each way.
    world.objects.push_back({Fx(2.0), Fx(3.0), Fx(-1), Fx(1), {}, 0, true, 0, 0});    // touches the edge only
    world.objects.push_back({Fx(1.5), Fx(3.0), Fx(-1), Fx(1), {}, 0, false, 0, 0});   // object says no
    for (int i = 0; i < 70; ++i) world.objects.push_back({Fx(-1), Fx(1), Fx(-1), Fx(1), {}, 0, true, 0, 0});
    FakeCar car;
    car.AllocatePoints(3, 0);
    car.predictedPosition = {0, 0, Fx(5)};

    struct Case {
        int revision;
        int frameFlag;
    };
    for (const Case& cs : {Case{16, 2}, Case{14, 0}}) {
        SCOPED_TRACE(cs.revision);
        SimulationRevision = cs.revision;
        for (auto& o : world.objects) o.tests = o.earlyTests = 0;
        car.nearbyClears = car.nearbyOffers = 0;
        car.FindWorldContacts(0.01f, cs.frameFlag);
        EXPECT_EQ(world.objects[0].tests + world.objects[0].earlyTests, 0);
        EXPECT_EQ(world.objects[1].tests + world.objects[1].earlyTests, 0);
        // Candidates are the first 64 met: the refused one and 63 of the rest.
        int visited = 0;
        for (size_t i = 2; i < world.objects.size(); ++i) {
            const auto& o = world.objects[i];
            int expect = i < 65 ? 3 : 0;
            EXPECT_EQ(cs.revision >= 15 ? o.tests : o.earlyTests, expect) << i;
            EXPECT_EQ(cs.revision >= 15 ? o.earlyTests : o.tests, 0);
            visited += o.tests + o.earlyTests > 0;
        }
        EXPECT_EQ(visited, 63);
        EXPECT_EQ(car.nearbyClears, cs.frameFlag ? 1 : 0);
        EXPECT_EQ(car.nearbyOffers, cs.frameFlag ? 63 : 0);
    }
}

TEST_F(RigidBodyTest, CylinderObstaclePushesTheBodyAway) {
    ObjectWorld world;
    gPhysicsServices.world = &world;
    struct Case {
        const char* name;
        FixedVec3 axis;
        int radiusCm;
        bool awake;
        bool pushed;
    };
    const Case cases[] = {
        {"overlapping post", {Fx(1.2), Fx(0.1), 0}, 80, true, true},
        {"no contact radius", {Fx(1.2), Fx(0.1), 0}, 0, true, false},
        {"square out of reach", {Fx(2.5), Fx(0.1), 0}, 80, true, false},
        {"asleep body", {Fx(1.2), Fx(0.1), 0}, 80, false, false},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        world.objects = {{0, 0, 0, 0, cs.axis, cs.radiusCm, true, 0, 0}};
        RigidBody box;
        MakeCubeBody(box, 1.0f, 6.0f, {0, 0, 3});
        // The cast uses the hull as the last step placed it.
        gPhysicsServices.world = nullptr;
        box.PrepareStep(0.01f);
        gPhysicsServices.world = &world;
        box.awake = cs.awake ? 1 : 0;
        box.touched = 1;
        box.PrepareStep(0.01f);
        if (!cs.pushed) {
            EXPECT_EQ(box.velocity.x, 0.0f);
            continue;
        }
        // The +x face lies 0.5/|u.x| along the line of centres; the post's surface |d| - r/|u.x| from the centre.
        float dx = -1.2f, dy = -0.1f, d = std::sqrt(dx * dx + dy * dy);
        float ux = dx / d;
        float depth = 0.5f / -ux - d + 0.8f / -ux;
        float expect = -0.01f * box.stiffness * depth / box.mass;
        EXPECT_NEAR(box.velocity.x, expect, std::fabs(expect) * 0.01f);
        EXPECT_NEAR(box.velocity.y, 0.0f, 1e-6f);
        EXPECT_LT(Metres(box.predictedPosition.x), 0.0f);
    }
}

}  // namespace
