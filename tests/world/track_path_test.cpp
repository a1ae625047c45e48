/*
 * Builds paths in code and checks how they are followed, measured, smoothed, reversed, blended and
 * stored. Some tests work on a bare list of nodes; others put a path into configuration 0 of a
 * World, call SetCurrentPaths and then run a Follower or ComputeCheckpoints on it. The ground is a
 * fake that reports markers by node position, and complaints are read back from gRecorder. That
 * recorder and gWorldPtr are shared globals, so the fixture resets them around each test, and
 * loops over several cases clear what they use themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/binary_stream.h"
#include "support/temp_dir.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

// Resetting on both sides keeps a test independent of what ran before it, and stops its recorded
// messages and world pointer from reaching the next one.
class TrackPaths : public ::testing::Test {
protected:
    void SetUp() override { ResetAll(); }
    void TearDown() override { ResetAll(); }
};

// Markers by node index; every other node hits plain road.
class MarkerGround : public GroundQuery {
public:
    std::map<int32_t, int> markerAtY;  // by node y in whole metres
    int surfaceKind = 0;
    bool Query(const FixedVec3& from, const FixedVec3& to, GroundHit& hit) override {
        // Checks the probe itself: each query must span three metres upwards, so a change to the
        // height range fails here even when the markers still come out right.
        EXPECT_EQ(to.z - from.z, 3 * FixedOne);  // 2 m below to 1 m above
        hit = GroundHit{};
        hit.surfaceKind = surfaceKind;
        // Integer division turns the fixed-point y back into whole metres, so the node at y = 20 m
        // looks up key 20. Keys must therefore be the exact node positions, multiples of 10 on a
        // StraightPath.
        auto it = markerAtY.find(from.y / FixedOne);
        hit.marker = it == markerAtY.end() ? 0 : it->second;
        return true;
    }
};

// Nodes lie on x = 0 at y = 0, 10, 20 and so on, all heading +y with limits at -5 and 5 m. Node i
// is therefore at 10 * i metres, which lets the tests turn positions into node numbers by eye.
TrackPath StraightPath(int nodes, uint32_t flags) {
    TrackPath p;
    p.flags = flags;
    for (int i = 0; i < nodes; ++i) p.nodes.push_back(Node(0, 10 * i, 0, 1));
    return p;
}

// Gives the path as it is stored, by writing a real file and reading it back without its first 8
// bytes, the header. What is left is the body that OpenBody takes, so offsets into the result
// count from the end of the header.
std::vector<uint8_t> Bytes(const TrackPath& p) {
    TempDir dir;
    BinaryStream s;
    std::string path = dir.File("p.bin");
    s.Create(nullptr, path.c_str(), "VQPATH", 251);
    p.Write(s);
    s.Close();
    std::vector<uint8_t> all;
    FILE* f = fopen(path.c_str(), "rb");
    // An int and not a char, so that a stored byte 0xFF stays distinct from EOF and does not end
    // the loop early.
    int c;
    while ((c = fgetc(f)) != EOF) all.push_back(static_cast<uint8_t>(c));
    fclose(f);
    return std::vector<uint8_t>(all.begin() + 8, all.end());
}

}  // namespace

// Each case places one point beside a path of three nodes with limits at 5 m. A point still
// belongs to the path up to, but not including, 2 m outside the outer limit: x = 6.9 is 1.9 m out
// and is found, x = 7.0 is refused. A point level with a node belongs to the segment that starts
// there, so y = 10 gives node 1 and not node 0.
TEST_F(TrackPaths, FollowerEdgeCases) {
    struct Case {
        const char* what;
        uint32_t flags;
        double x, y;
        int node;
    } cases[] = {
        {"closed: between the last node and node 0", 5, 0, 22, 2},
        {"open: the last node has no segment", 4, 0, 22, -1},
        {"inside the first segment", 4, 0, 5, 0},
        {"on a node belongs to its segment", 4, 0, 10, 1},
        {"1.9 m beyond the outer right", 4, 6.9, 5, 0},
        {"2 m beyond the outer right", 4, 7.0, 5, -1},
        {"1.9 m beyond the outer left", 4, -6.9, 5, 0},
    };
    for (const Case& c : cases) {
        World world;
        gWorldPtr = &world;
        world.configCount = 1;
        TrackPath& p = world.configs[0].path;
        p.flags = c.flags;
        // Three nodes heading +y; on the closed path the last segment runs from y = 20 back to 0, which the
        // test point at y = 22 lies in when node 0 faces the other way round.
        p.nodes = {Node(0, 0, 0, 1), Node(0, 10, 0, 1), Node(0, 20, 0, 1)};
        // Flag 1 closes the loop. Moving node 0 to y = 30 makes the closing segment run from node
        // 2 at y = 20 to y = 30, so the point at y = 22 lies in it and the answer is node 2. On
        // the open path the same point has no segment.
        if (c.flags & 1) p.nodes[0] = Node(0, 30, 0, 1);
        world.SetCurrentPaths();
        Follower f;
        EXPECT_EQ(f.FindPosition({M(c.x), M(c.y), 0}, false), c.node) << c.what;
        EXPECT_EQ(f.gaveUp, c.node < 0) << c.what;
        // The world ends with this pass of the loop, so the global must not go on pointing to it.
        gWorldPtr = nullptr;
    }
}

// Follows the visibility masks to a node, then checks when a search is made at all. EnsurePosition
// returns 0 for a follower that has a node and 1 for one that has given up; giving up is
// remembered, so the message appears once however often it is asked.
TEST_F(TrackPaths, FollowerTogglesAndGivingUp) {
    World world;
    gWorldPtr = &world;
    world.configCount = 1;
    TrackPath& p = world.configs[0].path;
    p = StraightPath(4, 4);
    // Toggles combine by exclusive or. Slot 7 starts at 0, the global entry makes it 0x0F, and
    // node 0's entry turns that into 0x0F ^ 0x03 = 0x0C. The follower lands on node 1, so the
    // entries of nodes 0 and 1 both count.
    p.globalToggles[0].push_back({7, 0x0F, 0});
    p.nodes[0].toggles[0].push_back({7, 0x03, 0});
    p.nodes[1].toggles[2].push_back({9, 0x80, 0});
    // Slots of world-file objects start cleared; the slots from the first layout object on start set.
    for (int i = 0; i < 10; ++i) world.objects.push_back(std::make_unique<CameraPosition>(0, 0));
    world.SetCurrentPaths();
    Follower f;
    EXPECT_EQ(f.FindPosition({M(0), M(15), 0}, true), 1);
    EXPECT_EQ(f.masks[0][7], 0x0C);
    EXPECT_EQ(f.masks[2][9], 0x80);
    // Ten world objects fill slots 0 to 9, so slot 10 is the first one that starts with all bits
    // set.
    EXPECT_EQ(f.masks[1][10], 255);
    EXPECT_EQ(f.NextNode(), 2);
    // Node numbers wrap on this open path too: after node 3 of four comes node 0.
    EXPECT_EQ(f.NodeAfter(3), 0);
    EXPECT_EQ(f.EnsurePosition({M(100), M(100), 0}), 0);  // has a node: no search
    Follower lost;
    EXPECT_EQ(lost.EnsurePosition({M(100), M(100), 0}), 1);
    ASSERT_EQ(gRecorder.messages.size(), 1u);
    EXPECT_EQ(gRecorder.messages[0], "Follower could not find position");
    EXPECT_EQ(lost.EnsurePosition({M(0), M(15), 0}), 1);  // gave up: no second search
    EXPECT_EQ(gRecorder.messages.size(), 1u);
    gWorldPtr = nullptr;
}

// Markers become node numbers: marker 1 gives finishNode, higher ones the splits. splitCount
// includes the finish line, so a count of 3 asks for two splits, and only those are reported when
// missing; the third slot stays -1 without a message.
TEST_F(TrackPaths, CheckpointMarkers) {
    struct Case {
        const char* what;
        std::map<int32_t, int> markers;  // by node y in metres (nodes every 10 m)
        bool reversed;
        int splitCount;
        int finish;
        int splits[3];
        std::vector<std::string> messages;
    } cases[] = {
        {"a run over the line records its first node", {{20, 1}, {30, 1}}, false, 1, 2, {-1, -1, -1}, {}},
        {"a marker after a gap records again", {{20, 1}, {50, 1}}, false, 1, 5, {-1, -1, -1}, {}},
        {"splits by marker", {{10, 1}, {30, 2}, {50, 3}, {70, 4}}, false, 4, 1, {3, 5, 7}, {}},
        {"reversed: marker 2 fills split 3", {{10, 1}, {30, 2}, {50, 3}, {70, 4}}, true, 4, 1, {7, 5, 3}, {}},
        {"missing slots are reported",
         {{10, 1}},
         false,
         3,
         1,
         {-1, -1, -1},
         {"Checkpoint 2 path node not found", "Checkpoint 3 path node not found", "Lap timing error"}},
    };
    for (const Case& c : cases) {
        // The fixture resets once per test, not per case, so messages of the case before must go
        // or the comparison below would see them.
        gRecorder.messages.clear();
        World world;
        world.configCount = 1;
        world.configs[0].path = StraightPath(10, 4);
        world.SetCurrentPaths();
        world.splitCount = c.splitCount;
        // Reversed running fills the splits from the other end. With four lines, marker 2 at node
        // 3 goes to index 2 and marker 4 at node 7 to index 0, while the finish stays with marker
        // 1.
        world.variantFlags = c.reversed ? 1 : 0;
        MarkerGround ground;
        ground.markerAtY = c.markers;
        world.ground = &ground;
        TrackPath& p = world.configs[0].path;
        ComputeCheckpoints(p, world);
        EXPECT_EQ(p.finishNode, c.finish) << c.what;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p.splitNodes[i], c.splits[i]) << c.what << " split " << i + 1;
        EXPECT_EQ(gRecorder.messages, c.messages) << c.what;
    }
}

// Covers the values computed next to the checkpoints: the share of road surface, the distance of
// each node from the finish, and what an empty path gets.
TEST_F(TrackPaths, RoadFractionDistancesAndEmptyPaths) {
    World world;
    world.configCount = 1;
    world.configs[0].path = StraightPath(10, 5);
    world.SetCurrentPaths();
    MarkerGround ground;
    ground.markerAtY = {{30, 1}};
    // Every query answers with this one surface kind, so none of the path counts as road and the
    // fraction must come out as exactly 0.
    ground.surfaceKind = 2;  // a verge
    world.ground = &ground;
    TrackPath& p = world.configs[0].path;
    world.splitCount = 1;
    ComputeCheckpoints(p, world);
    EXPECT_FLOAT_EQ(p.roadFraction, 0.0f);
    EXPECT_TRUE(world.IsOffRoadConfig());
    // Distances run from the finish node round the loop; the finish holds the lap (90 m + 90 m back).
    EXPECT_FLOAT_EQ(p.nodes[4].distance, 10.0f);
    // From the finish at node 3 it is 60 m to node 9, and the closing segment back from y = 90 to
    // y = 0 adds 90 m, which makes 150. The last 30 m to node 3 complete the lap of 180.
    EXPECT_FLOAT_EQ(p.nodes[0].distance, 150.0f);
    EXPECT_FLOAT_EQ(p.nodes[3].distance, 180.0f);
    EXPECT_EQ(world.mapRadius, 384);

    // Without nodes the fraction follows from flag 4 alone: 0 with it, 1 without. The finish is -1
    // and no missing checkpoint is reported, although splitCount asks for two.
    for (bool race : {true, false}) {
        gRecorder.messages.clear();
        World empty;
        empty.configCount = 1;
        empty.configs[0].path.flags = race ? 4 : 0;
        empty.SetCurrentPaths();
        empty.splitCount = 2;
        ComputeCheckpoints(empty.configs[0].path, empty);
        EXPECT_FLOAT_EQ(empty.configs[0].path.roadFraction, race ? 0.0f : 1.0f);
        EXPECT_EQ(empty.configs[0].path.finishNode, -1);
        EXPECT_TRUE(gRecorder.messages.empty());
    }
}

TEST_F(TrackPaths, SmoothingWidensAtMostOneMetrePerNode) {
    std::vector<PathNode> nodes = {Node(0, 0, 0, 1), Node(0, 10, 0, 1), Node(0, 20, 0, 1)};
    nodes[1].trackLeft = -8;  // 3 m further out than its neighbours
    nodes[1].trackRight = 5;
    SmoothTrackLimits(nodes, 1.0f);
    // The limit at -8 is brought in to 0.999 m outside its neighbours at -5. Only the node that
    // stands out moves; the neighbours keep their values.
    EXPECT_NEAR(nodes[1].trackLeft, -5.999f, 1e-5);
    EXPECT_FLOAT_EQ(nodes[0].trackLeft, -5.0f);
    EXPECT_FLOAT_EQ(nodes[1].trackRight, 5.0f);
}

// Reversing turns the order of the nodes round and also mirrors each node, swapping left and
// right. Doing it twice must give back the start, but that alone would pass for a function that
// does nothing, so a few values are checked after the first turn.
TEST_F(TrackPaths, ReversingTwiceRestoresEveryField) {
    std::vector<PathNode> nodes = {Node(1, 2, 0.6, 0.8), Node(3, 4, 0, 1), Node(5, 6, -1, 0)};
    for (size_t i = 0; i < nodes.size(); ++i) {
        nodes[i].flags = static_cast<uint8_t>(i);
        nodes[i].outerLeft = -7.0f - i;
        nodes[i].trackRight = 3.0f + i;
        nodes[i].value = 42 + static_cast<int>(i);
        // Multiplying by 3 modulo 256 gives 128 different bytes within a node, so any byte that
        // lands in the wrong place is noticed.
        for (int b = 0; b < 128; ++b) nodes[i].marking[b] = static_cast<uint8_t>(b * 3 + i);
        nodes[i].toggles[i].push_back({static_cast<int16_t>(10 + i), 0x13, 0});
    }
    std::vector<PathNode> once = nodes;
    ReversePathNodes(once);
    EXPECT_FLOAT_EQ(once[0].dir[0], 1.0f);
    // Node 2 comes first now. Its outerLeft of -7 - 2 = -9 becomes an outerRight of 9, and its
    // trackRight of 3 + 2 = 5 becomes a trackLeft of -5.
    EXPECT_FLOAT_EQ(once[0].outerRight, 9.0f);
    EXPECT_FLOAT_EQ(once[0].trackLeft, -5.0f);
    EXPECT_EQ(once[0].marking[0], nodes[2].marking[7 * 16 + 8]);
    // The bits of a mask are mirrored: 0x13 is 00010011, which read backwards is 11001000, or
    // 0xC8. The entry stays in the same one of the three lists.
    EXPECT_EQ(once[0].toggles[2][0].mask, 0xC8);
    std::vector<PathNode> twice = once;
    ReversePathNodes(twice);
    for (size_t i = 0; i < nodes.size(); ++i) {
        const PathNode& a = nodes[i];
        const PathNode& b = twice[i];
        EXPECT_EQ(a.flags, b.flags);
        EXPECT_EQ(std::memcmp(&a.position, &b.position, sizeof a.position), 0);
        for (int k = 0; k < 3; ++k) EXPECT_EQ(a.dir[k], b.dir[k]);
        EXPECT_EQ(a.outerLeft, b.outerLeft);
        EXPECT_EQ(a.outerRight, b.outerRight);
        EXPECT_EQ(a.trackLeft, b.trackLeft);
        EXPECT_EQ(a.trackRight, b.trackRight);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(std::memcmp(a.marking, b.marking, 128), 0);
        for (int l = 0; l < 3; ++l) {
            // Must stop the test on a mismatch, because the loop below indexes both lists by the
            // length of the first.
            ASSERT_EQ(a.toggles[l].size(), b.toggles[l].size());
            for (size_t e = 0; e < a.toggles[l].size(); ++e) EXPECT_EQ(a.toggles[l][e].mask, b.toggles[l][e].mask);
        }
    }
}

TEST_F(TrackPaths, ReadWriteRoundTripAndRefusals) {
    TrackPath p = LoopPath(5 | 16);
    p.nodes[3].marking[5] = 9;
    // The highest object index a toggle may carry; the loader refuses MaxWorldObjects itself.
    p.nodes[2].toggles[1].push_back({MaxWorldObjects - 1, 0x21, 0});
    p.globalToggles[2].push_back({3, 0x01, 0});
    p.lighting[0].width = 2;
    p.lighting[0].height = 1;
    p.lighting[0].colours = {0x11223344u, 0x55667788u};
    p.lighting[0].entries = {0x0102030405060708ull, 9};
    std::vector<uint8_t> bytes = Bytes(p);
    TrackPath q;
    BinaryStream s;
    s.OpenBody(bytes.data(), bytes.size());
    ASSERT_TRUE(q.Read(s, 251));
    EXPECT_EQ(s.Remaining(), 0u);
    // Writing the copy again and comparing bytes covers everything the writer stores, without a
    // check for each field.
    EXPECT_EQ(Bytes(q), bytes);
    EXPECT_EQ(q.nodes[3].marking[5], 9);
    EXPECT_EQ(q.nodes[0].display[2].offset, 1.0f);

    // Each entry overwrites a little-endian 16-bit count in the body: FF FF is -1 and FE FF is -2.
    // 00 7F is 0x7F00 = 32512, a valid positive number, but far more nodes than the bytes behind
    // it can hold.
    struct Corruption {
        const char* what;
        size_t offset;
        std::vector<uint8_t> value;
    } corruptions[] = {
        {"negative node count", 8, {0xFF, 0xFF}},
        {"negative pit count", 10, {0xFE, 0xFF}},
        {"node count beyond the file", 8, {0x00, 0x7F}},
    };
    for (const Corruption& c : corruptions) {
        std::vector<uint8_t> bad = bytes;
        std::memcpy(&bad[c.offset], c.value.data(), c.value.size());
        TrackPath r;
        BinaryStream t;
        t.OpenBody(bad.data(), bad.size());
        EXPECT_FALSE(r.Read(t, 251)) << c.what;
    }
    // A lighting record whose size would overflow or outrun the file.
    TrackPath big = StraightPath(2, 4);
    big.lighting.resize(1);
    // 0x10000 times 0x10000 is 2^32, which wraps to 0 in 32 bits and would pass for an empty
    // record. No colours are written behind it either, so the true size runs past the end.
    big.lighting[0].width = 0x10000;
    big.lighting[0].height = 0x10000;
    std::vector<uint8_t> bigBytes = Bytes(big);
    TrackPath r;
    BinaryStream t;
    t.OpenBody(bigBytes.data(), bigBytes.size());
    EXPECT_FALSE(r.Read(t, 251));
}

// Blends a quarter of the way from a to b: y goes from 0 to 2.5 m, and trackRight from 5 towards 9
// to reach 6. Then it checks that a point asked for far off the track is held inside the limits.
TEST_F(TrackPaths, BlendAndOffsets) {
    PathNode a = Node(0, 0, 0, 1), b = Node(0, 10, 1, 0), out;
    b.trackRight = 9;
    a.marking[0] = 10;
    b.marking[0] = 20;
    float along = InterpolatePathNode(out, a, b, 0.25f, true);
    EXPECT_EQ(out.position.y, M(2.5));
    EXPECT_FLOAT_EQ(out.dir[0], 0.25f);  // not renormalised
    EXPECT_FLOAT_EQ(out.trackRight, 6.0f);
    EXPECT_EQ(out.marking[0], 13);  // 12.5 rounds away from zero
    EXPECT_EQ(out.value, -1);
    EXPECT_FLOAT_EQ(along, 5.0f * 10.0f * 0.75f);
    FixedVec3 p;
    PointAtOffset(a, p, 1.0f, 100.0f);  // clamped to track right - 1 - 1
    EXPECT_EQ(p.x, M(3));
    // The left side mirrors the right: -5 + 1 + 1 = -3 m.
    PointAtOffset(a, p, 1.0f, -100.0f);
    EXPECT_EQ(p.x, M(-3));
}

// The longest path with one limit far across the road: every node within reach is pulled to about a metre per
// node from it, on both sides of the loop, and the rest stays as it was.
TEST_F(TrackPaths, OneFarLimitOnTheLongestPathIsSmoothedAroundTheLoop) {
    // The largest signed 16-bit number, which is the width the node count is stored in.
    constexpr int Count = 32767;
    std::vector<PathNode> nodes(Count, Node(0, 0, 0, 1));
    // A left limit of 2000 m lies far to the right of the others at -5, so the neighbours are
    // pulled towards it. At 0.999 m per node the effect reaches 2007 nodes each way, and on the
    // lower side it passes node 0 into the end of the list.
    nodes[100].trackLeft = 2000.0f;
    nodes[20000].trackRight = -1500.0f;
    SmoothTrackLimits(nodes, 1.0f);
    // Counts nodes the shorter way round the loop: from 100 to 32700 it is 167, not 32600.
    auto distance = [](int a, int b) {
        int d = std::abs(a - b);
        return std::min(d, Count - d);
    };
    // Each pull moves a limit to 0.999 m inside its neighbour's.
    for (int i = 0; i < Count; ++i) {
        float left = std::max(-5.0f, 2000.0f - 0.999f * distance(i, 100));
        float right = std::min(5.0f, -1500.0f + 0.999f * distance(i, 20000));
        // The tolerance leaves room for float rounding, which adds up over some two thousand
        // successive pulls. ASSERT stops at the first wrong node instead of reporting thousands.
        ASSERT_NEAR(nodes[i].trackLeft, left, 0.1f) << i;
        ASSERT_NEAR(nodes[i].trackRight, right, 0.1f) << i;
        const PathNode& next = nodes[(i + 1) % Count];
        ASSERT_LE(std::fabs(next.trackLeft - nodes[i].trackLeft), 1.0f) << i;
        ASSERT_LE(std::fabs(next.trackRight - nodes[i].trackRight), 1.0f) << i;
    }
    EXPECT_EQ(nodes[100].trackLeft, 2000.0f);
    EXPECT_EQ(nodes[10000].trackLeft, -5.0f);
    EXPECT_EQ(nodes[30000].trackRight, 5.0f);
}
