// The track map: the outline quads of a path against points worked out here from the node geometry and the
// projection's definition (map square, north up, world radius 288 m x aspect), the path flags that forbid an
// outline, a heading that cannot be normalised, and the pick of the nearest marker.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/main_loop.h"
#include "interface/font_file.h"
#include "interface/recording_backend.h"
#include "interface/text_draw.h"
#include "interface/track_map.h"
#include "world/track_path.h"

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

}  // namespace
