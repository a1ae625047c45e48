/*
 * Checks the geometric questions asked of a track world: where a ray meets triangles, spheres,
 * roads, cars and placed objects, which surface covers a point, and how paths, cubics and camera
 * zooms are worked out. The tests that need roads or objects add them to the fixture's world, call
 * PlaceAll and only then query. Picking takes two steps: PickFromView casts the ray, and
 * GetPickResult chooses the final surface or car from what world.pick holds. Positions are
 * integers with 65536 units to the metre, so results that go through rounding are compared with a
 * small tolerance.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>

#include "graphics/object_model.h"
#include "road_fixture.h"
#include "world/path_segment.h"
#include "world_fixture.h"

using namespace roadtest;

namespace {

class Queries : public ::testing::Test {
protected:
    void SetUp() override {
        worldtest::ResetAll();
        PrepareWorld(world);
    }
    // The world is a member and dies with the fixture, so a global pointer still aimed at it would
    // dangle when the next test starts.
    void TearDown() override { gWorldPtr = nullptr; }
    World world;
};

TEST_F(Queries, RayTriangleTable) {
    // Triangle in the plane z = 0, wound to face up.
    FixedVec3 a{0, 0, 0}, b{Fx(10), 0, 0}, c{0, Fx(10), 0};
    // The held value is put in hit.hitDepth before the call. Zero there stands for no hit so far:
    // the first row meets the triangle at 5 m and must not lose to it. A held 4 m beats the new 5
    // m, while a held 6 m gives way.
    struct Case {
        const char* what;
        FixedVec3 origin;
        FloatVec3 direction;
        int32_t held;
        bool hits;
        double distance;
    } cases[] = {
        {"from above", {Fx(2), Fx(2), Fx(5)}, {0, 0, -1}, 0, true, 5},
        {"back-facing", {Fx(2), Fx(2), Fx(-5)}, {0, 0, 1}, 0, false, 0},
        {"parallel", {Fx(2), Fx(2), Fx(5)}, {1, 0, 0}, 0, false, 0},
        {"outside the edges", {Fx(8), Fx(8), Fx(5)}, {0, 0, -1}, 0, false, 0},
        {"nearer hit held", {Fx(2), Fx(2), Fx(5)}, {0, 0, -1}, Fx(4), false, 0},
        {"farther hit held", {Fx(2), Fx(2), Fx(5)}, {0, 0, -1}, Fx(6), true, 5},
        {"beyond 16384 m", {Fx(2), Fx(2), Fx(16385)}, {0, 0, -1}, 0, false, 0},
    };
    for (const Case& k : cases) {
        SurfaceHit hit;
        hit.hitDepth = k.held;
        ASSERT_EQ(RayTriangleTest(a, b, c, k.origin, k.direction, hit), k.hits) << k.what;
        if (!k.hits) continue;
        EXPECT_EQ(hit.hitDepth, Fx(k.distance)) << k.what;
        // Exact, because the origin's 5 m of height less the 5 m travelled along a unit direction
        // leaves nothing to round.
        EXPECT_EQ(hit.hitPoint.z, 0) << k.what;
        EXPECT_FLOAT_EQ(hit.hitNormal.z, 1.0f) << k.what;
    }
}

TEST_F(Queries, RaySphereTable) {
    FixedVec3 centre{Fx(10), 0, 0};
    // The sphere has its centre at x = 10 and a radius of 2, so a ray from the origin along x
    // enters at 10 - 2 = 8. A limit of 0 means unlimited, and 7 m refuses that entry at 8. The ray
    // offset by 3 m passes outside the radius. From the centre itself the entry lies 2 m behind
    // the origin, and this still counts as a hit with a negative distance.
    struct Case {
        FixedVec3 origin;
        FloatVec3 d;
        int32_t limit;
        bool hits;
        float nearD;
    } cases[] = {{{0, 0, 0}, {1, 0, 0}, 0, true, 8},
                 {{0, 0, 0}, {-1, 0, 0}, 0, false, 0},  // behind the origin
                 {{0, Fx(3), 0}, {1, 0, 0}, 0, false, 0},
                 {{0, 0, 0}, {1, 0, 0}, Fx(7), false, 0},
                 {{Fx(10), 0, 0}, {1, 0, 0}, 0, true, -2}};  // from inside
    for (const Case& c : cases) {
        float nearD = 0, farD = 0;
        ASSERT_EQ(RaySphereTest(centre, 2.0f, c.d, 1.0f, c.origin, nearD, farD, c.limit), c.hits);
        if (c.hits) {
            EXPECT_NEAR(nearD, c.nearD, 1e-4);
        }
    }
}

// A view looking straight down from a height, and one car with a single upward triangle.
class DownView final : public PickView {
public:
    // The ray is whatever the test has put in at and dir, so moving those fields aims the next
    // pick. The view direction stays straight down even when dir points up.
    bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& view, float& scale) override {
        direction = dir;
        camera = at;
        view = {0, 0, -1};
        scale = 1.0f;
        return true;
    }
    // 20 m up and halfway along the 20 m road pieces that the tests lay from y = 0.
    FixedVec3 at{0, Fx(10), Fx(20)};
    FixedVec3 dir{0, 0, -FixedOne};
};

class OneCar final : public PickableCars {
public:
    int SlotCount() override { return 1; }
    bool Car(int, PickCar& out) override {
        out.playerId = 7;
        out.position = {0, Fx(10), Fx(height)};
        out.radius = 3;
        // Counter-clockwise seen from above, which makes the triangle face up towards the camera.
        // The furthest corners are about 2.83 m from the car's position, inside the radius of 3
        // reported above, so a test against the sphere cannot reject a ray that meets the
        // triangle.
        corners[0] = {Fx(-2), Fx(8), Fx(height)};
        corners[1] = {Fx(2), Fx(8), Fx(height)};
        corners[2] = {0, Fx(12), Fx(height)};
        out.corners = corners;
        out.cornerCount = 3;
        return true;
    }
    double height = 0;
    // Kept in the object because out.corners refers to this array after Car has returned; a local
    // array would be gone by then.
    FixedVec3 corners[3];
};

TEST_F(Queries, PickingFindsTheRoadAndPrefersItToACarAtTheSameDistance) {
    int a = AddSection(world, 0, 0, 0, 0, 1.0), b = AddSection(world, 0, 20, 0, 0, 1.0);
    int s = AddSurface(world, a, b);
    PlaceAll(world);
    DownView view;
    world.pickView = &view;
    ASSERT_TRUE(world.PickFromView(false));
    ASSERT_TRUE(world.GetPickResult(false));
    EXPECT_EQ(world.pick.surfaceIndex, s);
    EXPECT_NEAR(Metres(world.pick.finalPoint.z), 1.0, 0.01);
    // The camera is 20 m up and the road at 1 m, 19 m apart. The stored distance is expected to be
    // 0.25 m shorter, 18.75 m.
    EXPECT_NEAR(Metres(world.pick.surfaceDistance), 20 - 0.25 - 1.0, 0.01);
    EXPECT_GT(world.pick.finalNormal.z, 0.99f);

    // The tie rule: the car must be strictly nearer.
    world.pick.state = 2;
    // A car hit is written straight into the pick, so the choice in GetPickResult is tested
    // without any car geometry. The distance is set equal to the road's first, to make an exact
    // tie.
    world.pick.carPlayer = 7;
    world.pick.carDistance = world.pick.surfaceDistance;
    ASSERT_TRUE(world.GetPickResult(true));
    EXPECT_EQ(world.pick.finalPlayer, 0);
    // One raw unit, 1/65536 m, is enough to make the car win.
    world.pick.carDistance = world.pick.surfaceDistance - 1;
    ASSERT_TRUE(world.GetPickResult(true));
    EXPECT_EQ(world.pick.finalPlayer, 7);

    // A real car above the road is hit first.
    OneCar car;
    // Two metres above the road, so a picked height of 3 m can only have come from the car's
    // triangle.
    car.height = 3;
    world.pickCars = &car;
    // One raw unit and not a metre: the ray differs from the last one but strikes practically the
    // same place.
    view.at.x = 1;  // a new ray
    ASSERT_TRUE(world.PickFromView(true));
    ASSERT_TRUE(world.GetPickResult(true));
    EXPECT_EQ(world.pick.finalPlayer, 7);
    EXPECT_NEAR(Metres(world.pick.finalPoint.z), 3.0, 0.01);
}

TEST_F(Queries, ARoadSeenFromBelowIsIgnored) {
    int a = AddSection(world, 0, 0, 0, 0, 1.0), b = AddSection(world, 0, 20, 0, 0, 1.0);
    AddSurface(world, a, b);
    PlaceAll(world);
    DownView view;
    // Between the ground plane at 0 and the road at 1 m, so the upward ray meets the road from its
    // back.
    view.at = {0, Fx(10), Fx(0.5)};
    view.dir = {0, 0, FixedOne};
    world.pickView = &view;
    // Casting succeeds even when the ray finds nothing; it is GetPickResult that reports the miss.
    ASSERT_TRUE(world.PickFromView(false));
    EXPECT_FALSE(world.GetPickResult(false));  // nothing above, and the ground plane lies behind
    // Looking down from above the road but away from it: the ground plane.
    view.at = {Fx(100), Fx(10), Fx(5)};
    view.dir = {0, 0, -FixedOne};
    ASSERT_TRUE(world.PickFromView(false));
    ASSERT_TRUE(world.GetPickResult(false));
    // Index -1 marks the ground plane, which is no surface of the world.
    EXPECT_EQ(world.pick.surfaceIndex, -1);
    EXPECT_EQ(world.pick.finalPoint.z, 0);
}

TEST_F(Queries, FindSurfaceUnderGivesTheTopmostSurface) {
    // A bridge at 6 m over a road at 0.
    int a = AddSection(world, 0, 0, 0), b = AddSection(world, 0, 20, 0);
    int c = AddSection(world, 0, 0, 0, 0, 6.0), d = AddSection(world, 0, 20, 0, 0, 6.0);
    AddSurface(world, a, b);
    AddSurface(world, c, d);
    PlaceAll(world);
    SurfaceHit hit;
    // The search covers the 10 m above bottom, from z = -1 to z = 9, so both the road and the
    // bridge lie inside it.
    FixedVec3 bottom{Fx(1), Fx(10), Fx(-1)}, down{0, 0, -Fx(10)};
    int32_t fraction = world.FindSurfaceUnder(bottom, down, hit);
    // The fraction is measured from bottom against the down vector: the bridge is 6 - (-1) = 7 m
    // above it, and 7 / 10 = 0.7. The lower road would have given 0.1.
    EXPECT_NEAR(fraction / 65536.0, 0.7, 0.001);
    EXPECT_NEAR(Metres(hit.hitPoint.z), 6.0, 0.002);
    GroundHit ground;
    // The span from -2 to 1 m stops short of the bridge, so only the road at 0 can answer.
    ASSERT_TRUE(world.ownGround.Query({Fx(1), Fx(10), Fx(-2)}, {Fx(1), Fx(10), Fx(1)}, ground));
    EXPECT_NEAR(Metres(ground.z), 0.0, 0.002);
    EXPECT_EQ(ground.surfaceKind, 0);
    // Beside the road the query fails although z = 0 lies within the span: the ground plane that
    // picking falls back on is not offered here.
    EXPECT_FALSE(world.ownGround.Query({Fx(30), Fx(10), Fx(-2)}, {Fx(30), Fx(10), Fx(1)}, ground));
}

// Pieces laid square to the axes share their bounds along the section line between them: a point exactly on
// that line belongs to the piece ahead, and a point on the first line to the first piece.
TEST_F(Queries, PointsOnTheSectionLineOfSquarePiecesFindTheRoad) {
    int a = AddSection(world, 0, 0, 0, 0, 1.0), b = AddSection(world, 0, 20, 0, 0, 1.0),
        c = AddSection(world, 0, 40, 0, 0, 1.0);
    AddSurface(world, a, b);
    AddSurface(world, b, c);
    PlaceAll(world);
    DownView view;
    world.pickView = &view;
    // 20 is the line both pieces share and 0 the first line; 10 and 30 are the middles of the two
    // pieces, for comparison.
    for (double y : {20.0, 0.0, 10.0, 30.0}) {
        SCOPED_TRACE(y);
        GroundHit ground;
        EXPECT_TRUE(world.ownGround.Query({Fx(1), Fx(y), Fx(-1)}, {Fx(1), Fx(y), Fx(2)}, ground));
        EXPECT_NEAR(Metres(ground.z), 1.0, 0.002);

        view.at = {Fx(1), Fx(y), Fx(20)};
        ASSERT_TRUE(world.PickFromView(false));
        ASSERT_TRUE(world.GetPickResult(false));
        EXPECT_NE(world.pick.surfaceIndex, -1);  // the road, not the ground plane below it
        EXPECT_NEAR(Metres(world.pick.finalPoint.z), 1.0, 0.01);
    }
    // The view is a local and is destroyed before the fixture's world, so the world must not keep
    // its address.
    world.pickView = nullptr;
}

TEST_F(Queries, ARingFindsItsCheckpointsAndAFollowerWalksALap) {
    const double r = 100;
    const int pieces = 32, nodes = 128;
    std::vector<uint8_t> markers(pieces, 0);
    // With 128 nodes over 32 pieces there are 4 nodes to a piece. The markers on pieces 0, 8 and
    // 16 should therefore be found at nodes 0, 32 and 64.
    markers[0] = 1;
    markers[8] = 2;
    markers[16] = 3;
    AddRing(world, r, pieces, markers);
    PlaceAll(world);
    TrackPath& path = world.configs[0].path;
    path.flags = 5;
    for (int j = 0; j < nodes; ++j) {
        double h = 2 * M_PI * (j + 0.5) / nodes;  // nodes between section lines
        PathNode n;
        n.position = {Fx(r * std::cos(h)), Fx(r * std::sin(h)), 0};
        // The tangent of the circle for increasing angle, so each direction points towards the
        // next node.
        n.dir[0] = float(-std::sin(h));
        n.dir[1] = float(std::cos(h));
        n.outerLeft = n.trackLeft = -5;
        n.outerRight = n.trackRight = 5;
        path.nodes.push_back(n);
    }
    world.splitCount = 3;
    world.SetCurrentPaths();
    ASSERT_EQ(world.racePath, &path);
    ComputeCheckpoints(path, world);
    EXPECT_EQ(path.finishNode, 0);
    EXPECT_EQ(path.splitNodes[0], 32);
    EXPECT_EQ(path.splitNodes[1], 64);
    EXPECT_FLOAT_EQ(path.roadFraction, 1.0f);
    EXPECT_TRUE(worldtest::gRecorder.messages.empty());
    // Node 0 holds the length of the whole lap, about 628 m, and not zero. The metre of tolerance
    // covers the chords between nodes being slightly shorter than the arc.
    EXPECT_NEAR(path.nodes[0].distance, 2 * M_PI * r, 1.0);

    Follower follower;
    // Each point halfway between two nodes belongs to the node behind it. The last one, between
    // nodes 127 and 0, must give 127 with 0 as the next node, which tests the wrap.
    for (int j = 0; j < nodes; ++j) {
        const PathNode& a = path.nodes[j];
        const PathNode& b = path.nodes[(j + 1) % nodes];
        // Added in 64 bits, since the sum of two 32-bit positions may not fit in 32.
        FixedVec3 between{static_cast<int32_t>((int64_t(a.position.x) + b.position.x) / 2),
                          static_cast<int32_t>((int64_t(a.position.y) + b.position.y) / 2), 0};
        EXPECT_EQ(follower.FindPosition(between, true), j);
        EXPECT_EQ(follower.NextNode(), (j + 1) % nodes);
    }
    // A configuration outside the markers' mask finds no checkpoint and says so.
    world.currentConfig = 2;
    world.configCount = 2;
    // Configuration 2 uses configs[1]: the numbers count from one, the array from zero.
    world.configs[1].path = path;
    world.SetCurrentPaths();
    ComputeCheckpoints(world.configs[1].path, world);
    // The copied path arrived with finishNode 0 from the first run, so -1 shows that the old
    // result is cleared and not just left standing.
    EXPECT_EQ(world.configs[1].path.finishNode, -1);
    ASSERT_FALSE(worldtest::gRecorder.messages.empty());
    EXPECT_EQ(worldtest::gRecorder.messages.back(), "Lap timing error");
}

TEST(Cubics, EndsAreExactAndLinesAreLines) {
    for (int32_t p0 : {0, Fx(-12.5), Fx(1000)})
        for (int32_t p1 : {Fx(3), Fx(-700.25)}) {
            FixedCubicSegment c;
            c.InitFixed(p0, p1, 0, 0);
            // With both end slopes zero the cubic has a = 2(p0 - p1), b = 3(p1 - p0), c = 0 and
            // starts at p0. At t = 1 the terms add up to p1 without any rounding.
            EXPECT_EQ(c.a, 2 * (p0 - p1));
            EXPECT_EQ(c.b, 3 * (p1 - p0));
            EXPECT_EQ(c.Evaluate(0), p0);
            EXPECT_EQ(c.Evaluate(FixedOne), p1);
            // End slopes change the shape in between but cancel out of the sum at t = 1, so the
            // end must stay exact.
            c.InitFixed(p0, p1, Fx(5), Fx(-9));
            EXPECT_EQ(c.Evaluate(FixedOne), p1);
            c.InitLinearFixed(p0, p1);
            EXPECT_NEAR(c.Evaluate(FixedOne / 4), p0 + (int64_t(p1) - p0) / 4, 1);
        }
    CubicSegment f;
    f.Init(1.0f, 4.0f, 0.5f, -2.0f);
    EXPECT_FLOAT_EQ(f.Evaluate(0), 1.0f);
    EXPECT_FLOAT_EQ(f.Evaluate(1), 4.0f);
}

TrackPath StraightPath(int count) {
    TrackPath p;
    p.flags = 5;
    for (int i = 0; i < count; ++i) p.nodes.push_back(worldtest::Node(0, 10 * i, 0, 1, 8.0f));
    return p;
}

TEST(PathSegments, SpanWrapsPastNodeZero) {
    TrackPath path = StraightPath(10);
    struct Case {
        int start, end, span;
    } cases[] = {{2, 5, 3}, {8, 1, 3}, {4, 4, 0}, {9, 0, 1}};
    for (const Case& c : cases) {
        PathSegment s;
        s.startNode = c.start;
        s.endNode = c.end;
        EXPECT_EQ(s.Span(path), c.span) << c.start << "-" << c.end;
    }
    PathSegment none;
    // An empty path has no node count to wrap by, so it needs an answer of its own.
    EXPECT_EQ(none.Span(TrackPath{}), 0);
    // Node 12 does not exist on a path of 10 nodes, so the segment is refused.
    EXPECT_FALSE(none.InitFromNodes(path, nullptr, 3, 12, 0, 0, 1));
}

TEST(PathSegments, TensionSetsTheEndSlopes) {
    TrackPath path = StraightPath(10);
    struct Case {
        int8_t tension;
        // Follows 1 + tension / 100: -100 flattens the ends completely, 0 keeps the chord and 50
        // steepens it by half.
        double slopePerStep;  // chord lengths per node step
    } cases[] = {{-100, 0.0}, {0, 1.0}, {50, 1.5}};
    for (const Case& c : cases) {
        PathSegment s;
        s.startTension = s.endTension = c.tension;
        ASSERT_TRUE(s.InitFromNodes(path, nullptr, 2, 6, 0, 0, 1));
        // The curve's parameter runs from 0 to 1 over the whole segment, here 4 steps of 10 m. A
        // tension of 50 thus gives a starting slope of 10 * 4 * 1.5 = 60 m.
        EXPECT_EQ(s.yCurve.c, Fx(10 * 4 * c.slopePerStep));
        EXPECT_EQ(s.xCurve.c, 0);
        EXPECT_EQ(s.yCurve.Evaluate(FixedOne), Fx(60));
    }
    // With tension 0 on a straight path the inner points lie on the nodes.
    PathSegment s;
    ASSERT_TRUE(s.InitFromNodes(path, nullptr, 2, 6, 0, 0, 1));
    RacingLineNode line[10];
    s.StorePoints(path, line);
    s.StoreLateralOffsets(path, line);
    // Only the nodes strictly between the ends 2 and 6 are looked at. Node 3 is a quarter of the
    // way from 20 to 60 m, so its point belongs at 30 m.
    for (int i = 3; i < 6; ++i) {
        EXPECT_NEAR(Metres(line[i].position.y), 10 * i, 0.001);
        EXPECT_NEAR(line[i].lateralOffset, 0.0f, 0.001f);
    }
    bool kind1 = false;
    EXPECT_EQ(s.Evaluate(path, line, kind1, 1.0f, 0, nullptr), 0);
}

TEST(PathSegments, EvaluationRefusesCurvesOutsideTheLimits) {
    TrackPath path = StraightPath(10);
    PathSegment s;
    // From the far right to the far left over two nodes: the middle swings out past the outer limit.
    s.startTension = s.endTension = 0;
    FixedVec3 p0{Fx(6), Fx(20), 0}, p1{Fx(-6), Fx(60), 0};
    const float sideways[2] = {1, 0};
    ASSERT_TRUE(s.InitFromPoints(path, 2, 6, p0, p1, sideways, sideways, Fx(20), Fx(20)));
    bool kind1 = false;
    EXPECT_EQ(s.Evaluate(path, nullptr, kind1, 1.0f, 0, nullptr), 1);
    const float ahead[2] = {0, 1};
    // Starts at the same point but stays at x = 6 all the way and is accepted. So 6 m is within
    // the limits, and the refusal above came from the curve's course between its ends.
    ASSERT_TRUE(s.InitFromPoints(path, 2, 6, p0, {Fx(6), Fx(60), 0}, ahead, ahead, Fx(10), Fx(10)));
    EXPECT_EQ(s.Evaluate(path, nullptr, kind1, 1.0f, 0, nullptr), 0);
}

TEST(CameraZoom, ZoomTable) {
    CameraPosition cam(0, 0);
    cam.zoom = 2.0f;
    cam.nearZoom = 0.5f;
    cam.nearDistance = 10;
    cam.farDistance = 100;
    // Flag 4 blends from nearZoom at 10 m to zoom at 100 m and holds the end values outside that
    // band: 55 m is halfway, (0.5 + 2) / 2 = 1.25. With no flag the zoom follows the distance only
    // if placed is true; otherwise the stored zoom of 2 is returned.
    struct Case {
        int32_t flags;
        float distance;
        bool placed;
        float zoom;
    } cases[] = {{1, 50, true, 2.0f},    {2, 50, true, 2.0f},  {4, 150, true, 2.0f}, {4, 5, true, 0.5f},
                 {4, 55, true, 1.25f},   {0, 10, true, 3.0f},  {0, 1, true, 6.0f},   {0, 10, false, 2.0f}};
    for (const Case& c : cases) {
        cam.cameraFlags = c.flags;
        EXPECT_FLOAT_EQ(cam.ZoomFor(c.distance, c.placed), c.zoom) << c.flags << " " << c.distance;
    }
    // Blending would divide by the width of the band, now zero; at that distance the far zoom is
    // expected.
    cam.farDistance = cam.nearDistance;  // no band to blend across
    cam.cameraFlags = 4;
    EXPECT_FLOAT_EQ(cam.ZoomFor(10, true), 2.0f);
}

}  // namespace

namespace {

void Name(char* field, size_t size, const char* text) {
    std::memset(field, 0, size);
    // Copies at most size - 1 characters, so the last byte stays the zero set above and longer
    // names are cut.
    std::strncpy(field, text, size - 1);
}

// Two upright 2 m x 2 m panels facing +y in the model, the opaque one at y = 0 and a see-through one (an
// alpha-tested texture) at y = 0.5. The model's own placement turns it half round and moves it 0.2 m along x.
ObjectModel TurnedPanels() {
    ObjectModel m;
    m.Init();
    Name(m.name, sizeof m.name, "panels");
    // A full turn is 65536 units, so half a turn is 32768, one more than an int16_t holds; -32768
    // is the same angle.
    m.angles[2] = static_cast<int16_t>(-32768);  // half a turn about the vertical
    m.position[0] = Fx(0.2);
    m.groupRows = 1;
    m.groupColumns = 2;
    m.groups.assign(2, ObjectGroup{});
    // Each panel is its own group, and the indices lead from group to mapping to surface to
    // texture. Group 1 ends at the see-through texture this way, while group 0 keeps the zero
    // index and gets the opaque one.
    m.groups[1].mappingIndex = 1;
    const char* textures[2] = {"board", "meshATEST"};
    for (int i = 0; i < 2; ++i) {
        ObjectTexture t{};
        Name(t.name, sizeof t.name, textures[i]);
        m.textures.push_back(t);
        ObjectSurface s{};
        s.textureIndex = static_cast<uint8_t>(i);
        m.surfaces.push_back(s);
        TextureMapping map{};
        map.firstSurface = map.secondSurface = i;
        m.mappings.push_back(map);
    }
    for (int panel = 0; panel < 2; ++panel) {
        int32_t y = Fx(0.5 * panel);
        // Both panels share one point list, so the second panel's corners 0 to 3 are points 4 to
        // 7.
        uint16_t first = static_cast<uint16_t>(m.points.size());
        for (auto [x, z] : {std::pair{1, 0}, {-1, 0}, {-1, 2}, {1, 2}})
            m.points.push_back(ObjectPoint{0, 0, Fx(x), y, Fx(z)});
        auto group = static_cast<uint8_t>(panel);
        auto at = [&](int k) { return static_cast<uint16_t>(first + k); };
        // The two triangles split the panel along the diagonal from corner 0 to corner 2. Their
        // corner order gives a normal along +y, which decides the side a ray can hit.
        m.triangles.push_back(ObjectTriangle{0, 0, group, 0, 0, 0, {at(0), at(1), at(2)}});
        m.triangles.push_back(ObjectTriangle{0, 0, group, 0, 0, 0, {at(0), at(2), at(3)}});
    }
    return m;
}

}  // namespace

TEST_F(Queries, PickingAPlacedObjectUsesTheModelsPlacementAndSeesThroughAlphaParts) {
    ObjectModel model = TurnedPanels();
    gWorldServices.objectModel = [](const void* m) { return static_cast<const ObjectModel*>(m); };
    ObjectType type;
    type.modelKind = 0;
    type.scale = 1.0f;
    type.model = &model;
    world.types.push_back(type);
    auto placed = std::make_unique<PlacedObject>(0, 0);
    placed->typeIndex = 0;
    world.objects.push_back(std::move(placed));
    PlaceAll(world);
    // Turned round, both panels face -y; the opaque one spans x from -0.8 to 1.2 m.
    struct Case {
        double x;
        // The index of the object hit, or -1. The outer rows depend on the 0.2 m shift: without it
        // the panels would span -1 to 1, so x = 1.1 would miss and x = -0.9 would hit.
        int hit;
    } cases[] = {{1.1, 0}, {0.0, 0}, {-0.9, -1}};
    for (const Case& c : cases) {
        SurfaceHit hit;
        float nearD = 0, farD = 0;
        FixedVec3 origin{Fx(c.x), Fx(-10), Fx(1)}, direction{0, FixedOne, 0};
        EXPECT_EQ(world.CastRayAgainstObjects(origin, direction, nearD, farD, hit), c.hit) << c.x;
        if (c.hit < 0) continue;
        EXPECT_NEAR(Metres(hit.hitDepth), 10.0, 0.001) << c.x;  // through the see-through panel at 9.5 m
        EXPECT_NEAR(Metres(hit.hitPoint.y), 0.0, 0.001) << c.x;
        // The half turn takes the panel's +y normal to -y, towards the ray's origin.
        EXPECT_LT(hit.hitNormal.y, -0.99f) << c.x;
    }
    // The stored type points at the local model, so the objects and types go while that model
    // still exists.
    world.objects.clear();
    world.types.clear();
}
