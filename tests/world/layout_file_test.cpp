// Layout files: records written by the test's own encoder load into the world and are written back byte for
// byte; damaged or foreign files are refused without touching the layout already laid.
#include <gtest/gtest.h>

#include <cmath>

#include "layout_fixture.h"

using namespace layouttest;

namespace {

// Three ordinary objects of two kinds, a start position, a finish line and two checkpoints, two markers. In the
// order the writer keeps: kinds in type order, then the route objects, then the markers.
std::vector<Rec> SampleRecords() {
    return {
        {800, -160, 0, 2, BarrierKind, 10},   // barrier at (50, -10) m, colour 2
        {8000, 1600, 4, 0, ConeKind, 128},    // cone at (500, 100) m, height 1 m, heading 0
        {8016, 1600, -2, 0, ConeKind, 192},   // next cone 1 m on, height -0.5 m, heading pi/2
        {-4000, 320, 0, 5, TyreKind, 0},      // tyre colour 5, heading -pi
        Route(4000, 4000, 0, 0, 64),          // start position, heading -pi/2
        Route(4800, 4000, 12, 0),             // finish line, 12 m
        Route(5600, 4000, 10, 1),             // checkpoint 1
        Route(6400, 4000, 8, 2),              // checkpoint 2
        {1600, 1600, 0, 0, 255, 0},           // ordinary marker 0
        {1800, 1600, 0, 0x80 | (1 << 2) | 2, 255, 40},  // special marker, figure 2
    };
}

TEST(LayoutFile, RecordsFromTheByteTableLoadAndWriteBackUnchanged) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    const std::vector<Rec> recs = SampleRecords();
    const std::vector<uint8_t> bytes = EncodeLayout(recs, 7, 3);
    WriteFile(f.dir.File("data/training/AB1_sample.lyt"), bytes);
    ASSERT_TRUE(LoadTrainingLayout(f.world, "AB1_sample"));
    EXPECT_EQ(gLayoutFile.pendingLaps, 7);
    EXPECT_EQ(gLayoutFile.name, "AB1_sample");

    ASSERT_EQ(f.world.layoutObjectCount, 8);
    ASSERT_EQ(f.world.layout.markers.size(), 2u);
    // The layout objects are the last objects; positions in 1/16 m, heights in 1/4 m (no surface out there).
    const int first = int(f.world.objects.size()) - 8;
    const auto& cone = static_cast<const PlacedObject&>(*f.world.objects[size_t(first + 1)]);
    EXPECT_EQ(cone.x, 500 * 65536);
    EXPECT_EQ(cone.y, 100 * 65536);
    EXPECT_FLOAT_EQ(cone.height, 1.0f);
    EXPECT_NEAR(cone.heading, 0.0f, 1e-6f);
    EXPECT_EQ(cone.typeIndex, ConeKind);
    EXPECT_EQ(cone.objectFlags & 0x10, 0x10);
    const auto& second = static_cast<const PlacedObject&>(*f.world.objects[size_t(first + 2)]);
    EXPECT_EQ(second.x, 501 * 65536);
    EXPECT_FLOAT_EQ(second.height, -0.5f);
    EXPECT_NEAR(second.heading, 3.14159265f / 2, 1e-6f);
    // Colour variants: kinds 48 to 55 keep up to 5, kinds 4 to 13 up to 3, other kinds none.
    const auto& tyre = static_cast<const PlacedObject&>(*f.world.objects[size_t(first + 3)]);
    EXPECT_EQ(tyre.colour, 5);
    EXPECT_EQ(static_cast<const PlacedObject&>(*f.world.objects[size_t(first)]).colour, 2);
    const auto& start = static_cast<const PlacedObject&>(*f.world.objects[size_t(first + 4)]);
    EXPECT_EQ(start.typeIndex, -1);
    EXPECT_EQ(start.objectFlags & 0x40, 0x40);
    EXPECT_EQ(CountActiveMarkers(f.world), 1);

    ASSERT_TRUE(SaveLayout(f.world, "AB1_again", 7));
    const std::vector<uint8_t> written = ReadFile(f.dir.File("data/layout/AB1_again.lyt"));
    EXPECT_EQ(written, bytes);
}

TEST(LayoutFile, TheEmptyLayoutHoldsNoRecordsOneLapAndBothFlags) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    const std::string path = f.dir.File("data/layout/AB1_.lyt");
    WriteFile(path, {});
    ASSERT_TRUE(WriteEmptyLayout(path.c_str()));
    EXPECT_EQ(ReadFile(path), EncodeLayout({}, 1, 3));
}

TEST(LayoutFile, ARefusedFileLosesNothingOfTheLayoutLaid) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    WriteFile(f.dir.File("data/training/AB1_good.lyt"), EncodeLayout(SampleRecords()));
    ASSERT_TRUE(LoadTrainingLayout(f.world, "AB1_good"));
    const int objects = f.world.layoutObjectCount;
    const size_t markers = f.world.layout.markers.size();

    const std::vector<Rec> two = {{100, 100, 0, 0, ConeKind, 0}, {200, 100, 0, 0, ConeKind, 0}};
    std::vector<uint8_t> truncated = EncodeLayout(two, 1, 3, 251, "QZTLYT", 3);
    std::vector<uint8_t> cut = EncodeLayout(two);
    cut.resize(cut.size() - 3);
    const std::vector<uint8_t> empty = EncodeLayout({});
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"count beyond the records", truncated},
        {"record cut short", cut},
        {"wrong header", EncodeLayout(two, 1, 3, 251, "QZTLYX")},
        {"later version", EncodeLayout(two, 1, 3, 252)},
        {"version 245", EncodeLayout(two, 1, 3, 245)},
        {"count above the limits", EncodeLayout(two, 1, 3, 251, "QZTLYT", 1021)},
        {"header only", std::vector<uint8_t>(empty.begin(), empty.begin() + 9)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(f.dir.File("data/training/AB1_bad.lyt"), c.bytes);
        EXPECT_FALSE(LoadTrainingLayout(f.world, "AB1_bad"));
        EXPECT_EQ(f.world.layoutObjectCount, objects);
        EXPECT_EQ(f.world.layout.markers.size(), markers);
        // The session stream refuses the same files before anything is streamed.
        WriteFile(f.dir.File("data/layout/AB1_bad.lyt"), c.bytes);
        EXPECT_FALSE(OpenLayoutFile(f.world, "AB1_bad", "AB1"));
        EXPECT_FALSE(gLayoutFile.stream.IsOpen());
    }
    EXPECT_FALSE(LoadTrainingLayout(f.world, "AB1_missing"));
    EXPECT_FALSE(gLayoutFile.named);
}

TEST(LayoutFile, NamesFromOutsideNeverLeaveTheLayoutFolder) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    char path[128];
    for (const char* name : {"../cfg", "a/b", "a\\b", "c:x", "..", "", "x\x01y",
                             "a_name_much_longer_than_the_32_byte_field"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(LayoutPathFor(name, path, sizeof path));
        EXPECT_FALSE(SaveLayout(f.world, name, 1));
    }
    ASSERT_TRUE(LayoutPathFor("AB1_mine", path, sizeof path));
    EXPECT_STREQ(path, "data/layout/AB1_mine.lyt");
}

TEST(LayoutFile, TheDefaultLayoutLeavesTheLayoutUnnamed) {
    LayoutWorld f;
    ASSERT_TRUE(f.ok);
    WriteFile(f.dir.File("data/layout/AB1_.lyt"), EncodeLayout({}, 0, 3));
    WriteFile(f.dir.File("data/layout/AB1_cones.lyt"), EncodeLayout(SampleRecords(), 12, 3));
    ASSERT_TRUE(OpenLayoutFile(f.world, "AB1_", "AB1"));
    EXPECT_FALSE(gLayoutFile.named);
    EXPECT_EQ(gLayoutFile.recordsToSend, 0);
    EXPECT_EQ(gLayoutFile.pendingLaps, 1);  // a lap count below 1 becomes 1
    ASSERT_TRUE(OpenLayoutFile(f.world, "AB1_cones", "AB1"));
    EXPECT_TRUE(gLayoutFile.named);
    EXPECT_EQ(gLayoutFile.name, "AB1_cones");
    EXPECT_EQ(gLayoutFile.recordsToSend, 10);
    EXPECT_EQ(gLayoutFile.pendingLaps, 12);
    char pattern[64];
    FormatLayoutPrefix(pattern, sizeof pattern, "AB1");
    EXPECT_STREQ(pattern, "data/layout/AB1_*.lyt");
}

}  // namespace
