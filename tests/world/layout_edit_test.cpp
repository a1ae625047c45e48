// Adding and removing layout objects and markers, their limits, and the layout route that replaces the track's
// own start and checkpoints.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "layout_fixture.h"

using namespace layouttest;

namespace {

// Exercises the layout editing calls from packed 8-byte records up to the finished route. Rec
// literals become records through ToRecord, go into a World through AddLayoutObject, and are then
// checked by return value, object and marker counts, and the messages the fixture collects.
// Ordinary objects, route objects and markers share one record format, told apart by index and
// flags. Route results are read only after BuildLayoutRoute has run on the edited world. Record
// positions count 1/16 m, while world positions are 16.16 fixed point, so one record step is 4096.
constexpr float Pi = 3.14159265358979f;

// Returns the result of AddLayoutObject and drops its two flags, so tests that read the route call
// BuildLayoutRoute themselves. Without a reply, a refusal shows only in the result.
int Add(World& w, const Rec& r, LayoutReply* reply = nullptr) {
    bool start = false, route = false;
    return AddLayoutObject(w, ToRecord(r), reply, start, route);
}

void Remove(World& w, const Rec& r) {
    bool route = false;
    RemoveLayoutObject(w, ToRecord(r), route);
}

// Compares whole texts and looks through the full list, so other messages before or after the
// wanted one do not matter.
bool Said(const std::vector<std::string>& messages, const char* text) {
    for (const std::string& m : messages)
        if (m == text) return true;
    return false;
}

TEST(LayoutRecord, HeadingBytesAreTurnsFromMinusPi) {
    // byte = round((h + pi) x 256 / 2pi), 8 bits: a quarter turn is 64 steps.
    const struct {
        float heading;
        int byte;
    } cases[] = {{0, 128}, {Pi / 2, 192}, {-Pi / 2, 64}, {-Pi, 0}, {Pi, 0}, {Pi - 0.001f, 0}, {3 * Pi / 4, 224}};
    // The wrap to 8 bits shows at the upper end: pi gives 256, which becomes 0, and pi - 0.001
    // gives about 255.96, which rounds to 256 and also becomes 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        EXPECT_EQ(PackLayoutHeading(c.heading), c.byte);
    }
    for (int b = 0; b < 256; ++b) EXPECT_EQ(PackLayoutHeading(UnpackLayoutHeading(uint8_t(b))), b);
}

TEST(LayoutRecord, BytesAreLittleEndianWithSignedPositions) {
    // Bytes 0-1 are x, 2-3 are y, then one byte each for z, flags, index and heading. F0 FF reads
    // as 0xFFF0, which is -16 signed, and FE is -2.
    const uint8_t bytes[8] = {0x34, 0x12, 0xF0, 0xFF, 0xFE, 0x85, 0x14, 0x80};
    const LayoutObjectRecord r = LayoutObjectRecord::FromBytes(bytes);
    EXPECT_EQ(r.x, 0x1234);
    EXPECT_EQ(r.y, -16);
    EXPECT_EQ(r.z, -2);
    EXPECT_EQ(r.flags, 0x85);
    EXPECT_EQ(r.index, 0x14);
    EXPECT_EQ(r.heading, 0x80);
    uint8_t back[8];
    r.ToBytes(back);
    EXPECT_EQ(std::memcmp(back, bytes, 8), 0);
    int width = -1;
    // Flags 0x85 split into bit 0x80 for a route object, width 1 in the bits from 2 up, and 1 in
    // the low two bits for checkpoint 1.
    EXPECT_EQ(GetLayoutRecordRole(r, &width), RoleCheckpoint1);
    EXPECT_EQ(width, 1);
}

TEST(LayoutRecord, PackingAPlacedObjectKeepsSixteenthsOfAMetre) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    // Odd negative values expose rounding: -1601 is -100.0625 m and -7 quarter metres is -1.75 m.
    // Both must come back exactly when packed.
    ASSERT_EQ(Add(f.world, {-1601, 4003, -7, 2, ConeKind, 37}), 1);
    const auto& p = static_cast<const PlacedObject&>(*f.world.objects.back());
    EXPECT_EQ(p.x, -1601 * 4096);
    EXPECT_EQ(p.y, 4003 * 4096);
    EXPECT_FLOAT_EQ(p.height, -1.75f);
    LayoutObjectRecord r;
    PackLayoutObject(r, p);
    EXPECT_EQ(r, ToRecord({-1601, 4003, -7, 0, ConeKind, 37}));  // kind 20 keeps no colour
    FixedVec3 at;
    float heading = 0;
    GetLayoutObjectPosition(f.world, r, at, heading);
    // Quarter metres are 16384 in fixed point, so the height is -1.75 + 0.125 = -1.625 m. The
    // raise belongs to this query and is absent from the packed record.
    EXPECT_EQ(at.z, -7 * 16384 + 8192);  // an eighth of a metre up
    EXPECT_NEAR(heading, 37 * 2 * Pi / 256 - Pi, 1e-5f);
}

TEST(LayoutEdit, AddRulesTable) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    World& w = f.world;
    const int before = int(w.objects.size());
    // The object the first two rows are measured against. The rows share this world and run in
    // order, so moving one changes what later rows meet.
    ASSERT_EQ(Add(w, {160, 160, 0, 0, ConeKind, 0}), 1);
    const struct {
        const char* what;
        Rec record;
        bool reply;
        int result;
        const char* message;  // null: none
    } cases[] = {
        {"same key", {160, 160, 0, 3, ConeKind, 90}, true, 0, "Can't add : intersecting object"},
        {"same place, other kind", {160, 160, 0, 0, TyreKind, 0}, false, 1, nullptr},
        {"unused built-in kind", {320, 160, 0, 0, 21, 0}, false, 0, nullptr},
        {"index of no kind", {320, 160, 0, 0, 200, 0}, false, 0, nullptr},
        {"first finish line", Route(480, 160, 10, 0), false, 1, nullptr},
        {"validating a start", Route(480, 320, 0, 0), true, 1, nullptr},
        {"second finish line", Route(640, 160, 10, 0), true, 0, "A finish line has already been created"},
        {"first start", Route(800, 160, 0, 0), false, 1, nullptr},
        {"second start, no reply", Route(960, 160, 0, 0), false, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        f.Messages().clear();
        LayoutReply reply;
        reply.packet[1] = 255;  // validate only
        // Read afresh for each row, because earlier rows have added objects. A validated start
        // returns 1 but leaves this count alone, which is why the later real start can still be
        // the first.
        const int count = w.layoutObjectCount;
        bool start = false, route = false;
        const int result = AddLayoutObject(w, ToRecord(c.record), c.reply ? &reply : nullptr, start, route);
        EXPECT_EQ(result, c.result);
        if (c.message)
            EXPECT_TRUE(Said(f.Messages(), c.message)) << (f.Messages().empty() ? "" : f.Messages().back());
        else
            EXPECT_TRUE(f.Messages().empty());
        // Validating adds nothing; other adds add exactly what they report.
        EXPECT_EQ(w.layoutObjectCount, count + (c.reply ? 0 : result));
    }
    EXPECT_EQ(int(w.objects.size()), before + w.layoutObjectCount);
}

TEST(LayoutEdit, AnObjectWithoutSurfaceGoesIntoTheReplyAndStillStands) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    LayoutReply reply;
    // The result 0 does not mean the object is absent here: the count below is 1, and the record
    // is handed back in the reply from byte 4 on.
    EXPECT_EQ(Add(f.world, {8000, 8000, 0, 0, ConeKind, 0}, &reply), 0);
    EXPECT_TRUE(Said(f.Messages(), "Can't add : invalid position"));
    ASSERT_EQ(reply.Count(), 1);
    EXPECT_EQ(LayoutObjectRecord::FromBytes(reply.packet + 4), ToRecord({8000, 8000, 0, 0, ConeKind, 0}));
    EXPECT_EQ(reply.packet[0], 46);
    EXPECT_EQ(reply.packet[3], 2);  // a remove packet
    EXPECT_EQ(f.world.layoutObjectCount, 1);
}

TEST(LayoutEdit, NineHundredObjectsAtMost) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    // Steps of 16 put the cones 1 m apart, so each has its own key. The last x is 899 * 16 =
    // 14384, which fits the signed 16-bit position.
    for (int i = 0; i < 900; ++i) ASSERT_EQ(Add(f.world, {i * 16, 3200, 0, 0, ConeKind, 0}), 1) << i;
    // No object stands at x = -16, so the refusal comes from the limit and not from a duplicate
    // key. The start position after it shows that route objects count towards the same limit.
    EXPECT_EQ(Add(f.world, {-16, 3200, 0, 0, ConeKind, 0}), 0);
    EXPECT_EQ(Add(f.world, Route(-32, 3200, 0, 0)), 0);
    EXPECT_EQ(f.world.layoutObjectCount, 900);
    // Removing takes exactly the object of the key; the layout objects stay the last objects.
    Remove(f.world, {16 * 10, 3200, 0, 0, ConeKind, 0});
    EXPECT_EQ(f.world.layoutObjectCount, 899);
    EXPECT_EQ(FindLayoutObject(f.world, ToRecord({16 * 10, 3200, 0, 0, ConeKind, 0})), -1);
    // Start of the layout's block at the end of the list. The removed cone came from the middle,
    // so a removal that moved one of the track's objects into the block would show as a missing
    // 0x10 flag.
    const int first = int(f.world.objects.size()) - 899;
    for (int i = first; i < int(f.world.objects.size()); ++i)
        EXPECT_TRUE(static_cast<const PlacedObject&>(*f.world.objects[size_t(i)]).objectFlags & 0x10);
    EXPECT_EQ(Add(f.world, {-16, 3200, 0, 0, ConeKind, 0}), 1);
    f.world.ClearLayout();
    EXPECT_EQ(f.world.layoutObjectCount, 0);
    // One cone was added again before the clear, so returning to this size means that all 900
    // layout objects went and the ones before them stayed.
    EXPECT_EQ(int(f.world.objects.size()), first);
}

// An ordinary marker carries its number in the heading byte. The result follows the order of the
// marker list, not the order of the numbers.
std::vector<int> Numbers(const World& w) {
    std::vector<int> n;
    for (const LayoutMarker& m : w.layout.markers)
        if (!(m.record.flags & 0x80)) n.push_back(m.record.heading);
    return n;
}

TEST(LayoutMarkers, OrdinaryMarkersKeepUniqueNumbers) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    World& w = f.world;
    // Markers 100 m apart, numbered 0, 1, 2; then another number 1 moves 1 and 2 up.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Add(w, {i * 1600, 0, 0, 0, 255, i}), 1);
    ASSERT_EQ(Add(w, {4800, 0, 0, 0, 255, 1}), 1);
    EXPECT_EQ(Numbers(w), (std::vector<int>{0, 2, 3, 1}));
    // A special marker takes no part in the numbering.
    ASSERT_EQ(Add(w, {6400, 0, 0, 0x80 | 4 | 1, 255, 1}), 1);
    EXPECT_EQ(Numbers(w), (std::vector<int>{0, 2, 3, 1}));
    EXPECT_EQ(CountActiveMarkers(w), 4);
    // Removing the marker numbered 2 closes the gap.
    Remove(w, {1600, 0, 0, 0, 255, 0});
    EXPECT_EQ(Numbers(w), (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(CountActiveMarkers(w), 3);
    // Markers live in their own list and do not count as layout objects.
    EXPECT_EQ(w.layoutObjectCount, 0);
}

TEST(LayoutMarkers, OverlapAndTheLimitOf120) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    World& w = f.world;
    // A 3 m marker at the origin and a 2 m marker: 5 m apart is clear, 4.9 m overlaps.
    const int three = 3 << 2, two = 2 << 2;
    ASSERT_EQ(Add(w, {0, 0, 0, three, 255, 0}), 1);
    LayoutReply reply;
    // 78 / 16 = 4.875 m, less than the radii's sum of 5 m. The 80 used below is exactly 5 m, and
    // touching is allowed.
    EXPECT_EQ(Add(w, {78, 0, 0, two, 255, 1}, &reply), 0);
    EXPECT_TRUE(Said(f.Messages(), "Can't add : intersecting object"));
    EXPECT_EQ(Add(w, {0, 80, 0, two, 255, 1}), 1);
    EXPECT_EQ(w.layout.markers.size(), 2u);
    w.ClearLayout();
    for (int i = 0; i < 120; ++i) ASSERT_EQ(Add(w, {i * 32, 0, 0, 0, 255, i}), 1) << i;
    // This marker is 20 m from its nearest neighbour, so only the limit can refuse it.
    EXPECT_EQ(Add(w, {-320, 0, 0, 0, 255, 0}), 0);
    EXPECT_EQ(w.layout.markers.size(), 120u);
    w.ClearLayout();
    EXPECT_TRUE(w.layout.markers.empty());
}

TEST(LayoutRoute, TheRouteReplacesTheTracksStartAndCheckpoints) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    World& w = f.world;
    w.splitCount = 3;
    FixedVec3 trackStart;
    float trackHeading = 0;
    // Kept from before any layout object exists, for comparison after the layout's start is added
    // and removed.
    w.GetGridPosition(trackStart, trackHeading, 0, false);
    EXPECT_EQ(w.GetTimingMode(), 1);

    ASSERT_EQ(Add(w, Route(3200, 1600, 0, 0, 64)), 1);  // start at (200, 100) m facing -pi/2
    BuildLayoutRoute(w);
    // Only a start on a track with checkpoints: the track's checkpoints still time the lap, no warning.
    EXPECT_EQ(w.layout.route.warningLevel, 0);
    EXPECT_EQ(w.GetSplitCount(), 3);
    EXPECT_EQ(w.GetTimingMode(), 1);
    FixedVec3 p;
    float h = 0;
    w.GetGridPosition(p, h, 0, false);
    EXPECT_EQ(p.x, 200 * 65536);
    EXPECT_EQ(p.y, 100 * 65536);
    EXPECT_NEAR(h, -Pi / 2, 1e-5f);
    // With the last argument true, the track's own start is returned even while the layout has
    // one.
    w.GetGridPosition(p, h, 0, true);
    EXPECT_EQ(p.x, trackStart.x);

    // Start and finish both use role 0; the width tells them apart, 0 for a start and 12 here for
    // a finish.
    ASSERT_EQ(Add(w, Route(4800, 1600, 12, 0, 128)), 1);  // finish, 12 m, heading 0
    ASSERT_EQ(Add(w, Route(6400, 1600, 8, 1, 192)), 1);   // checkpoint 1, heading pi/2
    ASSERT_EQ(Add(w, Route(8000, 1600, 8, 2, 0)), 1);     // checkpoint 2
    BuildLayoutRoute(w);
    EXPECT_STREQ(w.layout.route.warning, "Autocross : 2 checkpoints");
    EXPECT_EQ(w.layout.route.warningLevel, 1);
    EXPECT_EQ(w.GetSplitCount(), 3);  // finish and two checkpoints
    // The split count is 3 for the track and for the route alike, so the timing mode going from 1
    // to 2 is what shows that the route has taken over.
    EXPECT_EQ(w.GetTimingMode(), 2);
    // The finish is record 0 and checkpoint n is record n.
    const LayoutRouteRecord& finish = w.layout.route.records[0];
    EXPECT_EQ(finish.x, 300 * 65536);
    EXPECT_EQ(finish.halfWidth, 12 * 65536);
    EXPECT_EQ(finish.dirX, 0);           // heading 0: travel along +y
    EXPECT_EQ(finish.dirY, 65536);
    const LayoutRouteRecord& one = w.layout.route.records[1];
    // The direction is (-sin h, cos h) in 16.16, so heading pi/2 gives (-1, 0).
    EXPECT_EQ(one.dirX, -65536);          // heading pi/2: travel along -x
    EXPECT_EQ(one.crossY, 65536);
    EXPECT_TRUE(LayoutHasStartPosition(w));
    EXPECT_TRUE(LayoutRoleExists(w, RoleCheckpoint2));
    EXPECT_FALSE(LayoutRoleExists(w, RoleCheckpoint3));

    // Taking the start away gives the track's start back.
    Remove(w, Route(3200, 1600, 0, 0, 64));
    BuildLayoutRoute(w);
    w.GetGridPosition(p, h, 0, false);
    EXPECT_EQ(p.x, trackStart.x);
    EXPECT_EQ(p.y, trackStart.y);
    // The finish and checkpoints still form a route without a start, so these 3 splits are the
    // layout's; after ClearLayout the same number is the track's again.
    EXPECT_EQ(w.GetSplitCount(), 3);
    w.ClearLayout();
    EXPECT_FALSE(w.layoutRoute.active);
    EXPECT_EQ(w.GetSplitCount(), 3);
}

TEST(LayoutRoute, WarningsTable) {
    const struct {
        const char* what;
        std::vector<Rec> records;
        int trackSplits;
        uint32_t hostOptions;
        const char* warning;
        int level;
        // The number of route records, finish included. It is 0 when the finish, checkpoint 1 or
        // both are missing, even if other route objects stand.
        int count;
    } cases[] = {
        {"nothing, track without checkpoints", {}, 0, 0, "No checkpoints - laps will not be timed", 1, 0},
        {"nothing, host option 0x200", {}, 0, 0x200, "", 0, 0},
        {"checkpoint without finish", {Route(0, 0, 5, 1)}, 3, 0, "No finish line - laps will not be timed", 2, 0},
        {"finish alone", {Route(0, 0, 5, 0)}, 3, 0, "Finish line but no checkpoints", 2, 0},
        {"finish and checkpoint 2", {Route(0, 0, 5, 0), Route(800, 0, 5, 2)}, 3, 0, "Checkpoint 1 not found", 2, 0},
        {"finish and checkpoint 1", {Route(0, 0, 5, 0), Route(800, 0, 5, 1)}, 0, 0, "Autocross : 1 checkpoint", 1, 2},
        {"all three", {Route(0, 0, 5, 0), Route(800, 0, 5, 1), Route(1600, 0, 5, 2), Route(2400, 0, 5, 3)}, 0, 0,
         "Autocross : 3 checkpoints", 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new world for each row, so no route object carries over to the next.
        LayoutWorld f;
        ASSERT_TRUE(f.ok);
        f.world.splitCount = c.trackSplits;
        // Static, so the lambda can read it without a capture and the hook still refers to a live
        // variable after the row ends. The value is assigned separately because a static
        // initialiser would run only for the first row.
        static uint32_t options;
        options = c.hostOptions;
        gLayoutServices.hostOptionWord = [] { return options; };
        for (const Rec& r : c.records) ASSERT_EQ(Add(f.world, r), 1);
        BuildLayoutRoute(f.world);
        EXPECT_STREQ(f.world.layout.route.warning, c.warning);
        EXPECT_EQ(f.world.layout.route.warningLevel, c.level);
        EXPECT_EQ(f.world.layout.route.count, c.count);
        // An incomplete route leaves the track's timing in place: finish and checkpoint 2 alone
        // give count 0 and keep the track's 3 splits.
        EXPECT_EQ(f.world.GetSplitCount(), c.count > 0 ? c.count : c.trackSplits);
        // Drops anything said while adding and building, so that the size below counts only the
        // report: one message for level 1 or 2, none for level 0.
        f.Messages().clear();
        ReportLayoutRouteProblem(f.world);
        EXPECT_EQ(f.Messages().size(), c.level ? 1u : 0u);
    }
}

}  // namespace
