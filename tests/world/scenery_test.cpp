// Cloth flags, trees and their sway grid, crowd rows and standing figures, and wind turbines.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>

#include "world/scenery.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

// The people and turbine services are global callback tables, so they are emptied before and after
// each test to keep one test's callbacks out of the next. BuildTreeMesh puts the shared sway grid
// back to rest, which the wind test relies on when it compares current with rest positions.
class Scenery : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        gPeopleServices = PeopleServices{};
        gTurbineServices = TurbineServices{};
        BuildTreeMesh();
    }
    void TearDown() override {
        gPeopleServices = PeopleServices{};
        gTurbineServices = TurbineServices{};
        ResetAll();
    }
};

double Mx(int32_t v) { return v / 65536.0; }

// The sizes are set before Place because Place lays out the cloth nodes from them. The pole stands
// at (10, 20) and the flag hangs from 5 m.
std::unique_ptr<ClothFlag> PlacedFlag(float width = 2.0f, float height = 1.5f) {
    auto f = std::make_unique<ClothFlag>(M(10), M(20));
    f->width = width;
    f->height = height;
    f->poleTop = 5.0f;
    f->Place();
    return f;
}

}  // namespace

// ---- cloth flags

TEST_F(Scenery, FlagRestsAsAGridPinnedAlongThePole) {
    auto owned = PlacedFlag(2.0f, 1.5f);
    ClothFlag& f = *owned;
    for (int i = 0; i < ClothRows; ++i)
        for (int j = 0; j < ClothColumns; ++j) {
            const ClothNode& n = f.nodes[i * ClothColumns + j];
            // A width of 2 m over five columns and a height of 1.5 m over four rows both give a
            // spacing of 0.5 m.
            EXPECT_NEAR(Mx(n.position.x), 10 + j * 0.5, 1e-4) << i << "," << j;
            EXPECT_NEAR(Mx(n.position.z), 5.0 - i * 0.5, 1e-4);
            // Column 0 runs along the pole and is held fixed.
            EXPECT_EQ(n.free, j == 0 ? 0 : 1);
        }
    // The cell centres lie in the middle of their cells.
    const ClothNode& c = f.nodes[ClothGridNodes];  // row 1, column 1
    EXPECT_NEAR(Mx(c.position.x), 10.25, 1e-4);
    EXPECT_NEAR(Mx(c.position.z), 4.75, 1e-4);
    EXPECT_NEAR(Mx(f.sphereCentre.z), 5.0 - 0.75, 1e-4);
    // This is the distance from the pole at mid-height to a free corner, sqrt(2 * 2 + 0.75 *
    // 0.75), about 2.14 m.
    EXPECT_NEAR(Mx(f.sphereRadius), std::sqrt(4.0 + 1.5 * 1.5 / 4), 1e-4);
}

TEST_F(Scenery, FlagSubStepsFollowTheEightBitStepCounter) {
    struct Case {
        uint8_t last;
        uint32_t counter;
        int steps;
    } cases[] = {{0, 0, 0}, {0, 1, 1}, {0, 3, 3}, {0, 4, 4}, {0, 200, 4}, {10, 210, 4},
                 {255, 0, 1}, {250, 2, 4}, {253, 256 + 1, 4}, {7, 0x1000 + 9, 2}};
    // The step count is the difference of the low eight bits modulo 256, capped at 4. From 255 to
    // 0 is 1 step, from 250 to 2 is 8 and so 4, and 0x1009 against 7 compares only the 9 and gives
    // 2.
    for (const Case& c : cases) {
        auto owned = PlacedFlag();
        ClothFlag& f = *owned;
        f.lastStep = c.last;
        EXPECT_EQ(f.Simulate(c.counter, 0, 0), c.steps) << int(c.last) << " -> " << c.counter;
        // The counter is taken over even when the cap applied, so steps beyond four are dropped
        // and not made up later.
        EXPECT_EQ(f.lastStep, uint8_t(c.counter & 0xFF));
    }
}

TEST_F(Scenery, PinnedNodesNeverMoveAndNoWindLetsTheClothHang) {
    // The second flag is never simulated and supplies the rest positions for the comparison.
    auto owned = PlacedFlag(2.0f, 1.5f), restOwned = PlacedFlag(2.0f, 1.5f);
    ClothFlag &f = *owned, &rest = *restOwned;
    uint32_t step = 0;
    // Advancing the counter by 4 uses the full cap each frame: 600 * 4 = 2400 steps of 0.01 s.
    for (int frame = 0; frame < 600; ++frame) f.Simulate(step += 4, 0, 0);  // 24 s of game time
    double restX = 0, restZ = 0, x = 0, z = 0;
    int free = 0;
    for (int i = 0; i < ClothNodeCount; ++i) {
        const ClothNode& n = f.nodes[i];
        if (!n.free) {
            EXPECT_EQ(n.position.x, rest.nodes[i].position.x);
            EXPECT_EQ(n.position.y, rest.nodes[i].position.y);
            EXPECT_EQ(n.position.z, rest.nodes[i].position.z);
            continue;
        }
        ++free;
        x += Mx(n.position.x), z += Mx(n.position.z);
        restX += Mx(rest.nodes[i].position.x), restZ += Mx(rest.nodes[i].position.z);
        // Without wind nothing pushes across the flag's plane, and the cloth has come to rest.
        EXPECT_EQ(n.position.y, rest.nodes[i].position.y);
        EXPECT_LT(std::fabs(n.velocity.x) + std::fabs(n.velocity.z), 0.05f) << i;
    }
    // Gravity pulls the cloth down and in towards the pole, against springs far stiffer than its weight.
    EXPECT_LT(z / free, restZ / free - 0.1);
    EXPECT_GT(z / free, restZ / free - 1.0);
    EXPECT_LT(x / free - 10, restX / free - 10 - 0.05);
    for (const ClothNode& n : f.nodes) EXPECT_LE(Mx(n.position.z), 5.0 + 1e-3);
}

TEST_F(Scenery, WindBlowsTheClothDownwind) {
    for (float wind : {6.0f, -6.0f}) {
        auto owned = PlacedFlag();
        ClothFlag& f = *owned;
        uint32_t step = 0;
        for (int frame = 0; frame < 50; ++frame) f.Simulate(step += 4, 0, wind);
        const ClothNode& edge = f.nodes[2 * ClothColumns + 4];
        // Multiplying by the wind makes one check serve both directions: a negative displacement
        // under a negative wind is positive again. At 6 m/s the edge must have moved more than
        // 0.05 / 6 m, about 8 mm.
        EXPECT_GT((Mx(edge.position.y) - 20) * wind, 0.05) << wind;
    }
}

TEST_F(Scenery, AStretchedSpringPullsNoHarderThanHalfItsRestLength) {
    auto owned = PlacedFlag(2.0f, 1.5f);
    ClothFlag& f = *owned;
    // The top corner of the free edge, far out of the plane: three springs hold it (to its row neighbour, the
    // node below and its cell's centre), each limited to k r / 2.
    ClothNode& corner = f.nodes[4];
    corner.position.y += M(100);
    f.Simulate(1, 0, 0);
    // The node mass is the cloth area over 32 nodes, 0.09375, and k is 562.5. The mass cancels in
    // the bound, leaving 6000 * (0.25 + 0.25 + 0.177) * 0.01, about 40.6 m/s after a single step.
    // At 100 m out the springs pull almost wholly along y, so the speed should come within a tenth
    // of that.
    const double m = 2.0 * 1.5 / 32, k = m * 6000, w4 = 0.5, h3 = 0.5, half = std::sqrt(w4 * w4 + h3 * h3) / 2;
    const double bound = (k * w4 / 2 + k * h3 / 2 + k * half / 2) * 0.01 / m;
    EXPECT_LE(std::fabs(corner.velocity.y), bound * 1.0001);
    EXPECT_GT(std::fabs(corner.velocity.y), bound * 0.9);  // the springs do pull back hard
    EXPECT_LT(corner.velocity.y, 0);
}

// ---- trees

TEST_F(Scenery, TreeLevelsNodesAndCrowns) {
    struct Case {
        int leafCount, levels, nodes, fullCrowns, smallCrowns, crownLevel;
    } cases[] = {{32, 5, 62, 32, 0, 5}, {24, 4, 46, 8, 16, 4}, {1, 0, 0, 0, 0, 0}, {2, 1, 2, 2, 0, 1},
                 {3, 1, 4, 1, 2, 1}, {0, 0, 0, 0, 0, 0}, {-5, 0, 0, 0, 0, 0}};
    // For two or more leaves, the levels are the whole part of log2(leafCount) and the nodes
    // number 2 * leafCount - 2. With 24 leaves that is 4 levels and 46 nodes: of the 16 branch
    // ends on level 4, 8 split again into 16 small crowns on level 5 and 8 keep a full one. One
    // leaf or fewer, negative counts included, gives no nodes at all.
    for (const Case& c : cases) {
        Tree t(0, 0);
        t.leafCount = c.leafCount;
        t.seed = 11;
        TreeShape shape;
        t.Generate(shape);
        EXPECT_EQ(shape.levels, c.levels) << c.leafCount;
        EXPECT_EQ(int(shape.nodes.size()), c.nodes) << c.leafCount;
        int full = 0, small = 0;
        for (const TreeNode& n : shape.nodes) {
            if (!n.crown) continue;
            if (n.crownScale == 1.0f) {
                ++full;
                EXPECT_EQ(n.level, c.crownLevel);
            } else {
                ++small;
                EXPECT_FLOAT_EQ(n.crownScale, 0.7937f);
                EXPECT_EQ(n.level, c.crownLevel + 1);
            }
        }
        EXPECT_EQ(full, c.fullCrowns) << c.leafCount;
        EXPECT_EQ(small, c.smallCrowns) << c.leafCount;
    }
}

TEST_F(Scenery, BranchesHaveTheirLevelsLengthAndWidthAndSiblingsPartWays) {
    Tree t(M(3), M(4));
    t.leafCount = 16;
    t.trunkHeight = 3.0f;
    t.trunkRadius = 0.4f;
    t.branchRatio = 0.6f;
    t.baseHeight = 1.0f;
    // Ring and direction are drawn from the seed, so many seeds are tried to reach the cases where
    // siblings might land close together.
    for (int seed = 0; seed < 64; ++seed) {
        t.seed = seed;
        TreeShape s;
        t.Generate(s);
        EXPECT_NEAR(s.root.z - s.foot.z, 3.0, 1e-3);
        EXPECT_NEAR(s.foot.x, 3.0, 1e-6);
        for (size_t i = 0; i < s.nodes.size(); ++i) {
            const TreeNode& n = s.nodes[i];
            // The parent number counts from 1, and 0 means the branch grows from the top of the
            // trunk.
            const FloatVec3 from = n.parent ? s.nodes[size_t(n.parent - 1)].end : s.root;
            const double dx = n.end.x - from.x, dy = n.end.y - from.y, dz = n.end.z - from.z;
            // Each level multiplies the length by branchRatio and the width by 0.7071: level 1 is
            // 1.8 m long and level 2 is 1.08 m long and 0.2 m wide.
            EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 3.0 * std::pow(0.6, n.level), 2e-3);
            EXPECT_NEAR(n.width, 0.4 * std::pow(0.7071, n.level), 1e-5);
            EXPECT_GE(n.ring, 0);
            EXPECT_LT(n.ring, SwayRings);
            // Siblings are stored next to each other, so each odd index pairs with the one before
            // it.
            if (i % 2 == 1) {
                const TreeNode& sib = s.nodes[i - 1];
                const int dr = std::abs(n.ring - sib.ring), da = std::abs(n.direction - sib.direction);
                // Directions go round in a circle of 24, so 0 and 23 are neighbours and a
                // difference of 23 counts as close.
                EXPECT_FALSE(dr < 2 && (da < 2 || da == 23)) << "seed " << seed << " node " << i + 1;
            }
        }
    }
}

TEST_F(Scenery, TheSameSeedGivesTheSameTreeInAnyOrder) {
    Tree a(M(0), M(0)), b(M(50), M(0));
    a.seed = 17;
    b.seed = 40;
    a.treeFlags = b.treeFlags = 2;  // random branch lengths draw too
    TreeShape first, other, again;
    a.Generate(first);
    // Generating another tree in between shows that no random state carries over from one tree to
    // the next.
    b.Generate(other);
    a.Generate(again);
    ASSERT_EQ(first.nodes.size(), again.nodes.size());
    bool differs = false;
    for (size_t i = 0; i < first.nodes.size(); ++i) {
        EXPECT_EQ(first.nodes[i].ring, again.nodes[i].ring);
        EXPECT_EQ(first.nodes[i].direction, again.nodes[i].direction);
        EXPECT_EQ(first.nodes[i].length, again.nodes[i].length);
        differs |= first.nodes[i].ring != other.nodes[i].ring || first.nodes[i].direction != other.nodes[i].direction;
    }
    // Without this check, a generator that ignored its seed would pass.
    EXPECT_TRUE(differs);
}

TEST_F(Scenery, TreeSphereHoldsTheFootAndEveryCrown) {
    Tree t(M(100), M(-40));
    t.seed = 5;
    // A nonzero contact radius only switches contact on: Place replaces it with the trunk radius
    // in centimetres, here 37. A zero stays zero, as the last tree shows.
    t.contactRadius = 1;
    t.trunkRadius = 0.37f;
    t.Place();
    EXPECT_EQ(t.contactRadius, 37);
    EXPECT_EQ(t.levels, 5);
    TreeShape s;
    // The same seed yields the same nodes again, so these are the ones the sphere from Place has
    // to hold. The check covers the foot and the branch ends, with 1 mm of tolerance.
    t.Generate(s);
    const double cx = Mx(t.sphereCentre.x), cy = Mx(t.sphereCentre.y), cz = Mx(t.sphereCentre.z), r = Mx(t.sphereRadius);
    auto inside = [&](double x, double y, double z, double margin) {
        return std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz)) + margin <= r + 1e-3;
    };
    EXPECT_TRUE(inside(100, -40, 0, 0));
    for (const TreeNode& n : s.nodes) EXPECT_TRUE(inside(n.end.x, n.end.y, n.end.z, 0));
    Tree noContact(0, 0);
    noContact.Place();
    EXPECT_EQ(noContact.contactRadius, 0);
}

TEST_F(Scenery, SwaySubStepsAndWindBendsTheGrid) {
    // The count is the time divided by 10 ms, rounded down and held within 1 to 4: 29 gives 2, 30
    // gives 3, 1000 gives 4, and 5 or -20 still give 1.
    const std::pair<int, int> steps[] = {{45, 4}, {5, 1}, {0, 1}, {10, 1}, {29, 2}, {30, 3}, {1000, 4}, {-20, 1}};
    for (auto [ms, n] : steps) EXPECT_EQ(TreeSwaySubSteps(ms), n) << ms;

    for (int frame = 0; frame < 200; ++frame) AnimateTreeMesh(20, 0, 0);
    for (int r = 0; r < SwayRings; ++r)
        for (int a = 0; a < SwayDirections; ++a) {
            const SwayEntry& e = gSwayGrid.entries[r][a];
            EXPECT_EQ(e.current.x, e.rest.x);
            EXPECT_EQ(e.current.z, e.rest.z);
        }
    // A branch lying across a wind along x is pushed along x; the upright pole is not.
    for (int frame = 0; frame < 200; ++frame) AnimateTreeMesh(20, 8.0f, 0);
    const SwayEntry& across = gSwayGrid.entries[8][6];
    EXPECT_GT(across.current.x - across.rest.x, 200);
    // The unit vector is fixed point, so its length must stay 65536 however far the wind bends the
    // branch.
    EXPECT_NEAR(std::sqrt(double(across.unit.x) * across.unit.x + double(across.unit.y) * across.unit.y +
                          double(across.unit.z) * across.unit.z),
                65536, 4);
    EXPECT_EQ(gSwayGrid.entries[0][0].current.x, gSwayGrid.entries[0][0].rest.x);
    BuildTreeMesh();
    // The reference points into the global grid, so it sees the rebuilt entry, back at rest and
    // without velocity.
    EXPECT_EQ(across.current.x, across.rest.x);
    EXPECT_EQ(across.velocity.x, 0.0f);
}

// ---- people

namespace {

std::vector<PersonModel> gModels;
int gMade = 0, gFreed = 0;

void InstallModels(std::vector<PersonModel> models, int defaultModel = 0) {
    gModels = std::move(models);
    // Static so that the callback below can read it without a capture and after this function has
    // returned.
    static int sDefault;
    sDefault = defaultModel;
    gMade = gFreed = 0;
    gPeopleServices.models = []() -> const std::vector<PersonModel>* { return &gModels; };
    gPeopleServices.defaultModel = [] { return sDefault; };
    gPeopleServices.makeFigure = [](PersonChoice& p) {
        ++gMade;
        // The address only serves as a non-null figure; these tests never look behind it.
        p.figure = &gModels;
    };
    gPeopleServices.freeFigure = [](PersonChoice&) { ++gFreed; };
}

PersonModel Model(uint32_t flags, float size, std::vector<PersonPose> poses) { return {flags, size, std::move(poses)}; }

std::unique_ptr<CrowdRow> Row(float length) {
    auto r = std::make_unique<CrowdRow>(M(10), M(20));
    r->length = length;
    r->Place();
    return r;
}

}  // namespace

TEST_F(Scenery, CrowdRowPlacesAndDensity) {
    const std::pair<float, int> places[] = {{3.9f, 4}, {4.1f, 5}, {0.7f, 0}, {0.8f, 1}, {1.6f, 2}, {0, 0}};
    // Places are 0.8 m apart and only whole ones count: 3.9 / 0.8 = 4.875 gives 4, and 0.7 m has
    // room for none.
    for (auto [length, n] : places) EXPECT_EQ(Row(length)->PlaceCount(), n) << length;

    InstallModels({Model(2, 1.0f, {})});
    auto owned = Row(8.0f);
    CrowdRow& row = *owned;
    // A fixed starting value keeps the outcome at half density the same on every run.
    gStepRandom.value = 123;
    row.CreateFigures(0.0f);
    EXPECT_TRUE(row.figures.empty());
    row.CreateFigures(1.0f);
    EXPECT_EQ(int(row.figures.size()), row.PlaceCount());
    EXPECT_EQ(gMade, row.PlaceCount());
    row.CreateFigures(0.5f);
    EXPECT_GT(row.figures.size(), 0u);
    EXPECT_LT(int(row.figures.size()), row.PlaceCount());
    EXPECT_EQ(gFreed, row.PlaceCount());  // the full row went before the half one came
}

TEST_F(Scenery, EachPlaceUsesOneDrawOfTheMainSequence) {
    InstallModels({Model(0, 1.0f, {}), Model(2, 1.0f, {{1, 0, 0, 0}, {2, 0, 0, 0}})});
    for (float density : {0.0f, 0.3f, 1.0f}) {
        auto owned = Row(6.5f);
        CrowdRow& row = *owned;
        gStepRandom.value = 999;
        row.CreateFigures(density);
        uint16_t v = 999;
        // This repeats the generator's step, v = 5 * v + 1 in 16 bits, so 999 becomes 4996. A 6.5
        // m row has 8 places and must draw 8 times even when density 0 leaves it empty; otherwise
        // whatever draws next would depend on the density.
        for (int i = 0; i < row.PlaceCount(); ++i) v = uint16_t(5 * v + 1);
        EXPECT_EQ(gStepRandom.value, v) << density;
    }
}

TEST_F(Scenery, CrowdFiguresStandAlongTheRowAtTheirHeights) {
    InstallModels({Model(2, 1.0f, {})});
    CrowdRow row(M(10), M(20));
    row.length = 4.0f;  // 5 places, 0.8 m apart
    row.heading = float(M_PI / 2);
    row.startHeight = 1.0f;
    row.endHeight = 3.0f;
    row.Place();
    gStepRandom.value = 1;
    row.CreateFigures(1.0f);
    ASSERT_EQ(row.figures.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        const PersonChoice& p = row.figures[size_t(i)];
        // The places are centred on the row's position, from -1.6 to 1.6 m, and the heading of a
        // quarter turn lays them along y. Heights are taken at the middle of each fifth: 1.2, 1.6,
        // 2.0, 2.4 and 2.8 m.
        const double s = -1.6 + 0.8 * i;
        EXPECT_NEAR(Mx(p.position.x), 10.0, 1e-3);
        EXPECT_NEAR(Mx(p.position.y), 20.0 + s, 1e-3);
        EXPECT_NEAR(Mx(p.position.z), 1.0 + 2.0 * (i + 0.5) / 5, 1e-3);
        EXPECT_NEAR(p.scale, 1.0, 0.1 + 1e-6);  // the model's size give or take 0.1
        EXPECT_EQ(p.pose, -1);
        EXPECT_EQ(p.poseMode, 2);  // no poses: the skeleton as it stands
    }
    EXPECT_NEAR(Mx(row.sphereCentre.z), 2.0, 1e-4);
    EXPECT_NEAR(Mx(row.sphereRadius), std::sqrt(4.0 + 4.0) + 1, 1e-4);
}

TEST_F(Scenery, PosesAreChosenByGroupBitAndSize) {
    // Pose 0 only in group bit 3; pose 1 in bit 5 and only for ratios in (1.5, 2.5); pose 2 in bit 5, blended,
    // for (0.5, 1.5); pose 3 in bit 7 with flags 0 matches any ratio.
    InstallModels({Model(2, 1.0f,
                         {{1u << 3, 0, 0, 0}, {1u << 5, 1, 1.5f, 2.5f}, {1u << 5, 4, 0.5f, 1.5f}, {1u << 7, 0, 0, 0}})});
    struct Case {
        int poseBit;
        float size;
        std::set<int> poses;
        int mode;
    } cases[] = {{3, 1.0f, {0}, 0}, {5, 2.0f, {1}, 0}, {5, 1.0f, {2}, 1}, {7, 40.0f, {3}, 0}, {39, 1.0f, {3}, 0}};
    // The ratio compared with a pose's range is the row size over the figure's scale. With scales
    // of 0.9 to 1.1, size 2 gives 1.82 to 2.22 and fits only pose 1, while size 1 gives 0.91 to
    // 1.11 and fits only pose 2. Pose bit 39 wraps to 39 - 32 = 7 and so picks pose 3.
    for (const Case& c : cases) {
        auto owned = Row(8.0f);
        CrowdRow& row = *owned;
        row.poseBit = c.poseBit;
        row.startSize = row.endSize = c.size;
        gStepRandom.value = 4242;
        row.CreateFigures(1.0f);
        ASSERT_EQ(row.figures.size(), 10u) << c.poseBit;
        for (const PersonChoice& p : row.figures) {
            EXPECT_TRUE(c.poses.count(p.pose)) << c.poseBit << " got " << p.pose;
            EXPECT_EQ(p.poseMode, c.mode);
            if (c.mode == 1) {
                // The blend is where the ratio lies within the pose's range of 0.5 to 1.5: a scale
                // of 1 gives 0.5.
                EXPECT_NEAR(p.blend, (c.size / p.scale - 0.5f) / 1.0f, 1e-5);
            }
        }
    }
}

TEST_F(Scenery, NoQualifyingModelOrPoseGivesNoFigureAndNoEndlessLoop) {
    InstallModels({Model(1, 1.0f, {})});  // nobody may stand in a crowd
    auto owned = Row(8.0f);
    CrowdRow& row = *owned;
    row.CreateFigures(1.0f);
    EXPECT_TRUE(row.figures.empty());
    InstallModels({Model(2, 1.0f, {{1, 1, 5.0f, 6.0f}})});  // the only pose is for giants
    row.CreateFigures(1.0f);
    EXPECT_TRUE(row.figures.empty());
    // With no callbacks installed the row must stay empty and must not call through an unset
    // entry.
    gPeopleServices = PeopleServices{};
    row.CreateFigures(1.0f);
    EXPECT_TRUE(row.figures.empty());
}

TEST_F(Scenery, TheSameSeedGivesTheSameCrowdEverywhere) {
    InstallModels({Model(2, 1.0f, {{1, 0, 0, 0}, {1, 0, 0, 0}, {1, 0, 0, 0}}), Model(2, 1.2f, {{1, 0, 0, 0}})});
    World world;
    world.crowdDensity = 0.6f;
    for (int i = 0; i < 3; ++i) {
        auto row = std::make_unique<CrowdRow>(M(10 * i), 0);
        row->length = 12.0f;
        row->Place();
        world.objects.push_back(std::move(row));
    }
    auto snapshot = [&] {
        std::vector<std::tuple<int, int, float, int32_t>> out;
        for (auto& o : world.objects)
            for (const PersonChoice& p : static_cast<CrowdRow&>(*o).figures)
                out.emplace_back(p.model, p.pose, p.scale, p.position.y);
        return out;
    };
    gStepRandom.value = 77;
    CreateWorldPeople(world, 500);
    EXPECT_EQ(gStepRandom.value, 77);  // put back afterwards
    const auto first = snapshot();
    EXPECT_FALSE(first.empty());
    // The second run starts from another generator value but with the same seed argument, so only
    // that argument may decide the crowd. This run also has to replace the figures of the first.
    gStepRandom.value = 3;
    CreateWorldPeople(world, 500);
    EXPECT_EQ(snapshot(), first);
    CreateWorldPeople(world, 501);
    EXPECT_NE(snapshot(), first);
    FreeWorldPeople(world);
    EXPECT_TRUE(snapshot().empty());
}

TEST_F(Scenery, StandingFigureTakesTheDefaultModelInAPoseOfGroupBitZero) {
    // Poses 0 and 1 carry only group bit 1, so pose 2 is the only match. The model lacks flag 2,
    // which a standing figure does not need.
    InstallModels({Model(0, 1.0f, {}), Model(4, 1.0f, {{2, 0, 0, 0}, {2, 0, 0, 0}, {1, 0, 0, 0}})}, 1);
    StandingFigure f(M(5), M(6));
    f.heading = 1.0f;
    f.height = 2.5f;
    f.Place();
    EXPECT_NEAR(Mx(f.sphereCentre.z), 2.5, 1e-4);
    EXPECT_EQ(f.sphereRadius, M(2));
    f.CreateFigure();
    ASSERT_TRUE(f.hasFigure);
    EXPECT_EQ(f.person.model, 1);
    EXPECT_EQ(f.person.pose, 2);
    EXPECT_EQ(f.person.position.z, M(2.5));
    EXPECT_NE(f.person.figure, nullptr);
    InstallModels({Model(0, 1.0f, {})}, -1);  // no default model
    // The figure made before must not survive when there is no model to choose.
    f.CreateFigure();
    EXPECT_FALSE(f.hasFigure);
}

// ---- wind turbines

TEST_F(Scenery, RotorTurnsWithTheRootOfTheBaseWindSpeed) {
    auto turned = [](float root, int frames, int stepsPerFrame) {
        WindTurbine t(0, 0);
        uint32_t step = 0;
        // This first call only sets the step the later ones count from.
        t.AdvanceRotor(step, root);
        const uint16_t start = t.rotorAngle;
        for (int i = 0; i < frames; ++i) t.AdvanceRotor(step += uint32_t(stepsPerFrame), root);
        // The angle falls as the rotor turns, and the 16-bit subtraction stays right when it wraps
        // below 0.
        return int(uint16_t(start - t.rotorAngle));
    };
    EXPECT_EQ(turned(0.0f, 100, 1), 0);
    // Two thirds of a radian a second per unit of the root: 100 steps are a second.
    EXPECT_NEAR(turned(1.0f, 100, 1), 2.0 / 3 * 10430.38, 60);
    EXPECT_NEAR(turned(2.0f, 50, 1), 2 * turned(1.0f, 50, 1), 50);  // 4 m/s against 1 m/s
    // Ten steps between draws count as four.
    EXPECT_EQ(turned(1.0f, 3, 10), turned(1.0f, 3, 4));
    EXPECT_EQ(WindTurbine::HeadingAngle(float(M_PI / 2)), 16383);
}

TEST_F(Scenery, TurbineWithoutAnObjectModelHasNoSphere) {
    World world;
    gWorldPtr = &world;
    ObjectType hull;
    hull.modelKind = 1;
    ObjectType model;
    model.modelKind = 0;
    static int handle;
    model.model = &handle;
    world.types = {hull, model};
    gTurbineServices.modelBounds = [](const void*, FloatVec3& centre, float& radius) {
        centre = {0, 0, 10};
        radius = 6;
        return true;
    };
    // The three cases are no type, a type whose modelKind is not 0, and an index past the end of
    // the list.
    for (int type : {-1, 0, 5}) {
        WindTurbine t(M(1), M(2));
        t.typeIndex = type;
        t.Place();
        EXPECT_EQ(t.sphereRadius, 0) << type;
    }
    WindTurbine t(M(1), M(2));
    t.typeIndex = 1;
    t.height = 3.0f;
    t.Place();
    EXPECT_EQ(t.sphereRadius, M(6));
    EXPECT_EQ(t.sphereCentre.x, M(1));
    // The model's own centre is added to the turbine's height: 3 + 10 = 13 m.
    EXPECT_EQ(t.sphereCentre.z, M(13));
    // The world is local to this test, so the global pointer must be cleared before it goes out of
    // scope.
    world.types.clear();
    gWorldPtr = nullptr;
}
