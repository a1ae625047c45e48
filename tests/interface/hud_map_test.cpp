// The track map: the outline quads of a path against points worked out here from the node geometry and the
// projection's definition (map square, north up, world radius 288 m x aspect), the path flags that forbid an
// outline, a heading that cannot be normalised, and the pick of the nearest marker.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "core/main_loop.h"
#include "interface/font_file.h"
#include "interface/recording_backend.h"
#include "interface/text_draw.h"
#include "interface/track_map.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr float Aspect = 4.0f / 3.0f;

PathNode Node(double x, double y, float dx, float dy, float left, float right) {
    PathNode n;
    n.position = {int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536)), 0};
    n.dir[0] = dx;
    n.dir[1] = dy;
    n.dir[2] = 0;
    n.outerLeft = left;
    n.outerRight = right;
    return n;
}

// A square loop of side 200 m around the origin, driven anticlockwise.
TrackPath SquareLoop(uint32_t flags) {
    TrackPath p;
    p.flags = flags;
    p.nodes = {Node(100, -100, 0, 1, 12, 18), Node(100, 100, -1, 0, 15, 15), Node(-100, 100, 0, -1, 9, 21),
               Node(-100, -100, 1, 0, 30, 0)};
    return p;
}

class HudMap : public ::testing::Test {
protected:
    void SetUp() override {
        gMainLoop.aspect = Aspect;
        ResetTextState();
        gTextBackend = &backend;
        gFont.pageMaterial[0] = 7;
        CharacterImage& line = gCharImages[MapLineImage];
        line.fontPage = 0;
        line.leftU = 0.25f, line.rightU = 0.375f, line.topV = 0.5f, line.bottomV = 0.625f;
    }
    void TearDown() override {
        gTextBackend = nullptr;
        gFont.pageMaterial[0] = NoTextMaterial;
        gCharImages[MapLineImage].Free();
    }
    RecordingBackend backend;
};

TEST_F(HudMap, OutlineIsThePathScaledIntoItsBox) {
    const float x = -1.0f, y = -0.9f, size = 0.22f;
    ASSERT_TRUE(SetMapProjection(nullptr, x, y, size, 0));
    const TrackPath path = SquareLoop(1 | 4);
    ASSERT_TRUE(DrawMapPath(path, 0xFF303030u, 1));

    // Without a heading source: north up, the map's centre at (x + size, y + size h), a world of radius
    // 288 h metres fills the half-size; outline points lie across each node at a third of its width (to the
    // program's 16.16 third) less and more 20 m.
    const double third = 21823.0 / 65536.0;
    struct Expected {
        double sx[2], sy[2];
    };
    std::vector<Expected> want;
    for (const PathNode& n : path.nodes) {
        const double px = -n.dir[1], py = n.dir[0];
        const double d = (n.outerLeft + n.outerRight) * third;
        Expected e;
        for (int k = 0; k < 2; ++k) {
            const double r = d + (k ? 20.0 : -20.0);
            const double wx = n.position.x / 65536.0 + px * r, wy = n.position.y / 65536.0 + py * r;
            e.sx[k] = x + size + wx * size / (288.0 * Aspect);
            e.sy[k] = y + size * Aspect - wy * size * Aspect / (288.0 * Aspect);
        }
        want.push_back(e);
    }
    ASSERT_EQ(backend.batches.size(), 1u);
    const RecordedBatch& b = backend.batches[0];
    EXPECT_EQ(b.material, 7);
    ASSERT_EQ(b.quads.size(), 4u);  // three joins and the closing one
    for (size_t q = 0; q < 4; ++q) {
        const Expected& from = want[q];
        const Expected& to = want[(q + 1) % 4];
        const RecordedVertex* v[4];
        for (int c = 0; c < 4; ++c) v[c] = &b.vertices[size_t(b.quads[q][size_t(c)])];
        const double wantX[4] = {from.sx[0], from.sx[1], to.sx[1], to.sx[0]};
        const double wantY[4] = {from.sy[0], from.sy[1], to.sy[1], to.sy[0]};
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(v[c]->x, wantX[c], 1e-4) << "quad " << q << " corner " << c;
            EXPECT_NEAR(v[c]->y, wantY[c], 1e-4) << "quad " << q << " corner " << c;
            EXPECT_FLOAT_EQ(v[c]->v, 0.5625f);  // the middle of the line image
            EXPECT_EQ(v[c]->colour, 0xFF303030u);
        }
        EXPECT_FLOAT_EQ(v[0]->u, 0.25f);
        EXPECT_FLOAT_EQ(v[1]->u, 0.375f);
    }
}

TEST_F(HudMap, PathsWithoutBothFlagsOrNodesDrawNothing) {
    ASSERT_TRUE(SetMapProjection(nullptr, -1, -1, 0.22f, 0));
    struct Case {
        uint32_t flags;
        bool empty;
        bool drawn;
    } cases[] = {{1 | 4, false, true}, {4, false, false}, {1, false, false}, {0, false, false}, {1 | 4, true, false}};
    for (const Case& c : cases) {
        backend.batches.clear();
        TrackPath p = SquareLoop(c.flags);
        if (c.empty) p.nodes.clear();
        EXPECT_EQ(DrawMapPath(p, 0xFFFFFFFFu, 1), c.drawn) << c.flags << " " << c.empty;
        EXPECT_EQ(!backend.batches.empty(), c.drawn);
    }
}

TEST_F(HudMap, ClosingQuadJoinsTheLastSteppedNodeToTheFirst) {
    ASSERT_TRUE(SetMapProjection(nullptr, -1, -1, 0.22f, 0));
    TrackPath p = SquareLoop(5);
    // Nodes 0 and 2 with a step of 2: one join and the closing one.
    ASSERT_TRUE(DrawMapPath(p, 0xFFFFFFFFu, 2));
    EXPECT_EQ(backend.batches.at(0).quads.size(), 2u);
}

TEST_F(HudMap, HeadingSourceThatPointsUpFailsAndFinishNodesAreMarked) {
    FloatMat3 up{{{1, 0, 0}, {0, 0.00005f, -1}, {0, 1, 0.00005f}}};
    EXPECT_FALSE(SetMapProjection(&up, -1, -1, 0.22f, 1));
    TrackPath p = SquareLoop(5);
    p.finishNode = 1;
    p.splitNodes[0] = 3;
    EXPECT_EQ(GetMapNodeColour(0xFF123456u, p, 1), 0xFFFFFF80u);
    EXPECT_EQ(GetMapNodeColour(0xFF123456u, p, 3), 0xFFE0E0E0u);
    EXPECT_EQ(GetMapNodeColour(0xFF123456u, p, 0), 0xFF123456u);
}

TEST_F(HudMap, TurnedHeadingRotatesTheWorldAboutTheCentre) {
    // Heading east: a point east of the map centre shows straight up on the map.
    FloatMat3 east{{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
    ASSERT_TRUE(SetMapProjection(&east, -1, -1, 0.22f, 0));
    float sx, sy, cx, cy;
    ProjectMapPoint(gMapProjection.offsetX, gMapProjection.offsetY, cx, cy);
    ProjectMapPoint(gMapProjection.offsetX + 50 * 65536, gMapProjection.offsetY, sx, sy);
    EXPECT_NEAR(sx, cx, 1e-5);
    EXPECT_LT(sy, cy);
}

// A world that fits its path tells the map its extent (as the interface installs it): a heading source then
// centres the map on the middle of the path's box and fills the half-size with the half diagonal plus 20 m, with
// no world in reach any more.
TEST_F(HudMap, TheMapCentresAndScalesOnTheExtentTheWorldTold) {
    ResetWorldServices();
    gWorldServices.setTrackMap = SetTrackMapFrame;
    World world;
    world.configCount = 1;
    TrackPath& path = world.configs[0].path;
    path.flags = 1 | 4;
    // A box from (200, -900) to (1400, 300) m: centre (800, -300), half diagonal 600 sqrt 2 = 848.5 m.
    path.nodes = {Node(200, -900, 1, 0, 5, 5), Node(1400, -900, 0, 1, 5, 5), Node(1400, 300, -1, 0, 5, 5),
                  Node(200, 300, 0, -1, 5, 5)};
    world.SetCurrentPaths();
    ComputeCheckpoints(path, world);
    ResetWorldServices();  // what the world told stays with the map
    const double radius = std::lround(600 * std::sqrt(2.0)) + 20;  // 869 m

    const FloatMat3 north{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const float x = 0.56f, y = -0.5f, size = 0.22f;
    ASSERT_TRUE(SetMapProjection(&north, x, y, size, 0));
    struct Case {
        double wx, wy;     // world metres
        double sx, sy;     // where the map shows it
    } cases[] = {
        {800, -300, x + size, y + size * Aspect},
        {800 + radius, -300, x + 2 * size, y + size * Aspect},
        {800, -300 + radius, x + size, y},  // north is up
        {800 - radius / 2, -300 - radius, x + size / 2, y + 2 * size * Aspect},
    };
    for (const Case& c : cases) {
        float sx, sy;
        ProjectMapPoint(int32_t(std::lround(c.wx * 65536)), int32_t(std::lround(c.wy * 65536)), sx, sy);
        EXPECT_NEAR(sx, c.sx, 1e-4) << c.wx << " " << c.wy;
        EXPECT_NEAR(sy, c.sy, 1e-4) << c.wx << " " << c.wy;
    }
    gTrackMapFrame = TrackMapFrame{};
}

// The path ribbon: a ring of nodes whose display points the test places itself (left, middle and right across
// each node), and the quads the ribbon must make from them, worked out here node by node.
class PathRibbon : public ::testing::Test {
protected:
    void SetUp() override { gTextBackend = &backend; }
    void TearDown() override { gTextBackend = nullptr; }

    // n nodes on a circle of radius 50 m around (10, -20) at height 3 m; the display points 4 m either side.
    static TrackPath Ring(int n) {
        TrackPath p;
        p.flags = 1 | 4;
        p.nodes.resize(size_t(n));
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * i / n;
            for (int j = 0; j < 3; ++j) {
                const double r = 50 + 4.0 * (j - 1);
                DisplayPoint& d = p.nodes[size_t(i)].display[j];
                d.point = {int32_t(std::lround((10 + r * std::cos(a)) * 65536)),
                           int32_t(std::lround((-20 + r * std::sin(a)) * 65536)), 3 * 65536 + i};
                d.colour = uint32_t((i * 3 + j) % 256) << 24;
            }
        }
        return p;
    }
    struct Corner {
        double x, y, z, u;
        uint32_t colour;
    };
    static Corner Expected(const TrackPath& p, int node, int j) {
        const DisplayPoint& d = p.nodes[size_t(node)].display[j];
        return {d.point.x / 65536.0, d.point.y / 65536.0, d.point.z / 65536.0, 0.5 * j, d.colour};
    }
    // Every drawn quad as its four corners, in drawing order over all batches.
    std::vector<std::array<Corner, 4>> DrawnQuads() const {
        std::vector<std::array<Corner, 4>> out;
        for (const RecordedBatch3D& b : backend.batches3D) {
            EXPECT_EQ(b.material, 1000);  // the racing-line material the backend names
            EXPECT_FALSE(b.inCameraSpace);
            for (const auto& q : b.quads) {
                std::array<Corner, 4> c;
                for (int k = 0; k < 4; ++k) {
                    const RecordedVertex3D& v = b.vertices[size_t(q[k])];
                    EXPECT_FLOAT_EQ(v.v, 0.5f);
                    c[size_t(k)] = {v.x, v.y, v.z, v.u, v.colour};
                }
                out.push_back(c);
            }
        }
        return out;
    }
    static void ExpectCorner(const Corner& got, const Corner& want) {
        EXPECT_NEAR(got.x, want.x, 1e-4);
        EXPECT_NEAR(got.y, want.y, 1e-4);
        EXPECT_NEAR(got.z, want.z, 1e-5);
        EXPECT_FLOAT_EQ(float(got.u), float(want.u));
        EXPECT_EQ(got.colour, want.colour);
    }
    RecordingBackend backend;
};

TEST_F(PathRibbon, TwoQuadsJoinEachNodeToTheNextAndTheWalkWraps) {
    const TrackPath path = Ring(10);
    struct Case {
        int first, count;
        int nodes;  // nodes walked: count, at most one lap plus the closing node
    } cases[] = {{0, 5, 5}, {7, 6, 6}, {9, 2, 2}, {-1, 3, 3}, {23, 4, 4}, {4, 11, 11}, {4, 40, 11}, {2, 1, 0},
                 {2, 0, 0}, {2, -5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.count);
        backend.batches3D.clear();
        DrawPathNodes(path, c.first, c.count);
        const auto quads = DrawnQuads();
        ASSERT_EQ(quads.size(), size_t(c.nodes > 1 ? 2 * (c.nodes - 1) : 0));
        const int start = ((c.first % 10) + 10) % 10;
        for (int k = 0; k + 1 < c.nodes; ++k) {
            const int a = (start + k) % 10, b = (start + k + 1) % 10;
            // Left half: left of node a, left and middle of node b, middle of node a (clockwise seen from above);
            // the right half likewise.
            const std::array<Corner, 4> left = {Expected(path, a, 0), Expected(path, b, 0), Expected(path, b, 1),
                                                Expected(path, a, 1)};
            const std::array<Corner, 4> right = {Expected(path, a, 1), Expected(path, b, 1), Expected(path, b, 2),
                                                 Expected(path, a, 2)};
            for (int i = 0; i < 4; ++i) {
                ExpectCorner(quads[size_t(2 * k)][size_t(i)], left[size_t(i)]);
                ExpectCorner(quads[size_t(2 * k + 1)][size_t(i)], right[size_t(i)]);
            }
        }
    }
}

TEST_F(PathRibbon, ALongStretchSpreadsOverBatchesWithoutAGap) {
    const TrackPath path = Ring(3000);
    DrawPathNodes(path, 2500, 3001);  // a whole lap from node 2500 round to itself
    EXPECT_GT(backend.batches3D.size(), 1u);
    for (const RecordedBatch3D& b : backend.batches3D) {
        EXPECT_LE(b.vertices.size(), 16384u);
        EXPECT_LE(b.quads.size() * 6, 16384u);  // indices of the batch
    }
    const auto quads = DrawnQuads();
    ASSERT_EQ(quads.size(), 6000u);
    for (int k = 0; k < 3000; ++k) {
        const int a = (2500 + k) % 3000, b = (a + 1) % 3000;
        ExpectCorner(quads[size_t(2 * k)][0], Expected(path, a, 0));
        ExpectCorner(quads[size_t(2 * k)][2], Expected(path, b, 1));
        ExpectCorner(quads[size_t(2 * k + 1)][3], Expected(path, a, 2));
        ExpectCorner(quads[size_t(2 * k + 1)][2], Expected(path, b, 2));
    }
}

// Ground under the display points: road everywhere at 2.5 m, except grass on the right of node 2.
class TestGround : public GroundQuery {
public:
    bool Query(const FixedVec3& from, const FixedVec3& to, GroundHit& hit) override {
        queries.push_back({from, to});
        hit.z = 5 * 65536 / 2;
        const bool grass = std::abs(from.x - grassX) < 10 && std::abs(from.y - grassY) < 10;
        hit.surfaceKind = grass ? 3 : 0;
        return true;
    }
    std::vector<std::pair<FixedVec3, FixedVec3>> queries;
    int32_t grassX = 0, grassY = 0;
};

// The ribbon of a straight stretch whose display points are made from the lines' offsets and intensities: the
// points the ribbon uses are worked out here from the node geometry, the road under them and "Rubber Dark ".
TEST_F(PathRibbon, DisplayPointsLieAcrossTheNodeOnTheRoadAndFadeWithTheirIntensity) {
    const double dx = 0.6, dy = 0.8;  // driving direction; the right-hand normal is (0.8, -0.6)
    const double offsets[3] = {-1.5, 0.2, 1.5};
    const float intensity[3] = {0.3f, 1.2f, 0.9f};
    TrackPath path;
    path.nodes.resize(4);
    for (int i = 0; i < 4; ++i) {
        PathNode& n = path.nodes[size_t(i)];
        n.position = {int32_t(std::lround((100 + 6 * dx * i) * 65536)), int32_t(std::lround((40 + 6 * dy * i) * 65536)),
                      2 * 65536};
        n.dir[0] = float(dx), n.dir[1] = float(dy), n.dir[2] = 0;
        for (int j = 0; j < 3; ++j) n.display[j].offset = float(offsets[j]), n.display[j].intensity = intensity[j];
    }
    TestGround ground;
    ground.grassX = int32_t(std::lround((100 + 6 * dx * 2 + dy * 1.5) * 65536));
    ground.grassY = int32_t(std::lround((40 + 6 * dy * 2 - dx * 1.5) * 65536));
    for (PathNode& n : path.nodes) RefreshDisplayPoints(n, &ground, 0.8f);
    ASSERT_EQ(ground.queries.size(), 12u);
    // The lines spread 3 m: their intensities count two thirds, then clamp to 1; alpha 255 x 0.8 x that.
    const uint32_t alpha[3] = {40, 163, 122};  // 255 x 0.8 x {0.2, 0.8, 0.6}, cut to whole steps
    DrawPathNodes(path, 0, 4);
    const auto quads = DrawnQuads();
    ASSERT_EQ(quads.size(), 6u);
    auto want = [&](int node, int j) {
        Corner c;
        c.x = 100 + 6 * dx * node + dy * offsets[j];
        c.y = 40 + 6 * dy * node - dx * offsets[j];
        const bool grass = node == 2 && j == 2;
        c.z = grass ? 2 : 2.5 + 1.0 / 32;  // on the road, lifted a little; on grass left at the node's height
        c.u = 0.5 * j;
        c.colour = grass ? 0 : alpha[j] << 24;  // grass hides the point
        return c;
    };
    for (int k = 0; k < 3; ++k) {
        ExpectCorner(quads[size_t(2 * k)][0], want(k, 0));
        ExpectCorner(quads[size_t(2 * k)][3], want(k, 1));
        ExpectCorner(quads[size_t(2 * k)][2], want(k + 1, 1));
        ExpectCorner(quads[size_t(2 * k)][1], want(k + 1, 0));
        ExpectCorner(quads[size_t(2 * k + 1)][3], want(k, 2));
        ExpectCorner(quads[size_t(2 * k + 1)][2], want(k + 1, 2));
    }
    // Each query runs from 4 m below to 2 m above the point at the node's height.
    for (const auto& q : ground.queries) {
        EXPECT_EQ(q.first.z, -2 * 65536);
        EXPECT_EQ(q.second.z, 4 * 65536);
    }
    // Without ground the points stay at the node's height, and "Rubber Dark " 0 hides every line.
    RefreshDisplayPoints(path.nodes[1], nullptr, 0.8f);
    EXPECT_EQ(path.nodes[1].display[1].point.z, 2 * 65536);
    EXPECT_EQ(path.nodes[1].display[1].colour, 163u << 24);
    RefreshDisplayPoints(path.nodes[1], nullptr, 0.0f);
    for (const DisplayPoint& d : path.nodes[1].display) EXPECT_EQ(d.colour, 0u);
}

TEST_F(PathRibbon, NothingWithoutNodesOrABackend) {
    DrawPathNodes(TrackPath{}, 0, 5);
    EXPECT_TRUE(backend.batches3D.empty());
    gTextBackend = nullptr;
    DrawPathNodes(Ring(4), 0, 5);
    EXPECT_TRUE(backend.batches3D.empty());
}

}  // namespace
