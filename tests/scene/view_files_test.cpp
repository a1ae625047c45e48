// The view files: byte layouts written by hand, old versions, clamps, the desktop rule for old extra values,
// and when files are written.
#include "scene/view_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/player_profile.h"
#include "core/window_subsystem.h"
#include "platform/system/files.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "world/world.h"

namespace {

// A file body built by hand: the header, then little-endian values.
struct Bytes {
    // The id takes exactly six characters, so id must be at least that long. The version follows
    // high byte first, unlike the values after it: version 7 gives bytes 0, 7, and the body starts
    // at offset 8.
    std::vector<uint8_t> b;
    Bytes(const char* id, int version) {
        b.assign(id, id + 6);
        b.push_back(static_cast<uint8_t>(version >> 8));
        b.push_back(static_cast<uint8_t>(version));
    }
    Bytes& U8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& I32(int32_t v) {
        // Shifting the unsigned form keeps negative values well defined: -1 gives four 0xFF bytes.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(uint32_t(v) >> (8 * i)));
        return *this;
    }
    Bytes& F32(float f) {
        int32_t v;
        std::memcpy(&v, &f, 4);
        return I32(v);
    }
    // ASSERT_TRUE returns from Save alone, so a failed write is reported but the calling test runs
    // on.
    void Save(const std::string& path) const { ASSERT_TRUE(platform::AtomicWriteFile(path, b.data(), b.size())); }
};

// The fixture does not reset these, so a test that changes the width must put 1920 back for the
// tests after it.
int gDesktopWidth = 1920, gDesktopHeight = 1080;
void Desktop(int& w, int& h) {
    w = gDesktopWidth;
    h = gDesktopHeight;
}

// Gives each test its own working folder, a desktop size it can choose and default view state. The
// code under test works on globals and relative paths, so both must start fresh for every test.
class ViewFiles : public ::testing::Test {
protected:
    // folder_ is set up before the body runs, so the relative folders created here land in the
    // temporary one. The real size callback is kept for the destructor, because gWindowSubsystem
    // outlives the test.
    ViewFiles() : folder_(dir_.Path()) {
        platform::CreateFolder("data/views");
        platform::CreateFolder("data/misc");
        saved_ = gWindowSubsystem.getDesktopSize;
        gWindowSubsystem.getDesktopSize = Desktop;
        gCarViews = CarViewSettings{};
        ClearStoredViews();
        gProfile = PlayerProfile{};
    }
    ~ViewFiles() override {
        gWindowSubsystem.getDesktopSize = saved_;
        gCarViews = CarViewSettings{};
    }
    // A version 3..6 car view file for car "TST": the bytes up to the offsets, then what the version has.
    Bytes OldCarFile(int version, int draw) {
        Bytes f("QZTCVW", version);
        f.U8(draw).U8(0).U8(1).U8(0).U8(3).U8(1).U8(0).U8(1);
        // Versions 3 and 4 lack these 12 bytes, so the offsets start at byte 16 there and at byte
        // 28 from version 5 on. 75 and 100 are the two fields of view.
        if (version >= 5) f.U8(2).U8(0).U8(0).U8(0).F32(75).F32(100);
        f.F32(5).F32(-1).F32(0.1f).F32(4).F32(-6);  // custom offsets (x beyond 2), pitch, rotate
        return f;
    }

    // Order matters: folder_ is built from dir_.Path(), and members are destroyed in reverse, so
    // dir_ outlives folder_.
    TempDir dir_;
    ScopedWorkingFolder folder_;
    void (*saved_)(int&, int&) = nullptr;
};

TEST_F(ViewFiles, CarViewsRoundTripInTheDocumentedLayout) {
    SwitchCarViews("ABC");
    gCarViews.customDraw = 2;
    gCarViews.lookFunction = 3;
    gCarViews.fovTriple = 55;
    gCarViews.inCarMirrorVertical = 0.05f;
    // Direct assignments do not mark the settings as edited; SaveCarViews writes only when this is
    // set, and clears it afterwards.
    gCarViews.changed = 1;
    SaveCarViews();
    EXPECT_EQ(gCarViews.changed, 0);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/views/ABC.cvw", bytes));
    // 8 header bytes, 12 single bytes, three fields of view (12 bytes) and 14 more floats (56
    // bytes) make 88. The triple field of view is the third of its group, at 20 + 2 x 4 = 28.
    ASSERT_EQ(bytes.size(), 88u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "QZTCVW");
    EXPECT_EQ(bytes[6], 0);
    EXPECT_EQ(bytes[7], 7);
    EXPECT_EQ(bytes[8], 2);
    EXPECT_EQ(bytes[10], 1);
    EXPECT_EQ(bytes[16], 3);
    float fov;
    std::memcpy(&fov, &bytes[28], 4);
    EXPECT_EQ(fov, 55.0f);

    // Spoils the value in memory so that the 2 checked below can only come from the file. The
    // changed flag stays 0 through this and the load, which the second save relies on.
    gCarViews.customDraw = 0;
    LoadCarViews();
    EXPECT_EQ(gCarViews.customDraw, 2);
    EXPECT_EQ(gCarViews.fovTriple, 55.0f);
    EXPECT_EQ(gCarViews.inCarMirrorVertical, 0.05f);
    // Nothing changed: nothing is written.
    ASSERT_TRUE(platform::DeletePath("data/views/ABC.cvw"));
    SaveCarViews();
    EXPECT_FALSE(platform::IsRegularFile("data/views/ABC.cvw"));
}

TEST_F(ViewFiles, OldCarFilesAndTheirClamps) {
    // Version 6 with a draw byte of 7, the nine later values with some out of range.
    Bytes v6 = OldCarFile(6, 7);
    v6.F32(1).F32(-1).F32(0.5f).F32(-1).F32(0.5f).F32(2).F32(3).F32(0.3f).F32(0.5f);
    v6.Save("data/views/TST.cvw");
    // Switching to a code loads its file, so the file has to be saved first. The draw byte 7 comes
    // back as 2 and the x offset 5 as 2.
    SwitchCarViews("TST");
    EXPECT_EQ(gCarViews.customDraw, 2);
    EXPECT_EQ(gCarViews.clocksMode, 3);
    EXPECT_EQ(gCarViews.customOffset[0], 2.0f);
    EXPECT_EQ(gCarViews.customOffset[1], -1.0f);
    EXPECT_EQ(gCarViews.customPitch, 4.0f);
    EXPECT_EQ(gCarViews.customMirrorLateral, 0.4f);
    EXPECT_EQ(gCarViews.customMirrorVertical, -0.02f);
    EXPECT_EQ(gCarViews.inCarOffset[0], 0.05f);
    EXPECT_EQ(gCarViews.inCarOffset[1], 0.0f);
    EXPECT_EQ(gCarViews.inCarMirrorVertical, 0.1f);
    EXPECT_EQ(gCarViews.fovSingle, 75.0f);
    EXPECT_EQ(gCarViews.fovWide, 100.0f);  // 1920 x 1080 is no triple desktop
    EXPECT_EQ(gCarViews.fovTriple, 60.0f);

    // Version 5 on a triple-screen desktop: the second field of view is the triple one.
    gDesktopWidth = 5760;
    Bytes v5 = OldCarFile(5, 1);
    // Six values instead of nine, as this version has no in-car offset: 7 lands in the in-car
    // pitch, 0.75 in the custom mirror's vertical place and 0.2 in the in-car one's.
    v5.F32(7).F32(8).F32(0.25f).F32(0.75f).F32(0.3f).F32(0.2f);  // unclamped in this version
    v5.Save("data/views/TSU.cvw");
    SwitchCarViews("TSU");
    gDesktopWidth = 1920;
    EXPECT_EQ(gCarViews.fovTriple, 100.0f);
    EXPECT_EQ(gCarViews.fovWide, 90.0f);
    EXPECT_EQ(gCarViews.inCarPitch, 7.0f);
    EXPECT_EQ(gCarViews.customMirrorVertical, 0.75f);
    EXPECT_EQ(gCarViews.inCarMirrorVertical, 0.2f);

    // Version 2 reads nothing; a file cut short keeps the defaults.
    Bytes("QZTCVW", 2).U8(2).Save("data/views/TSV.cvw");
    SwitchCarViews("TSV");
    EXPECT_EQ(gCarViews.customDraw, 1);
    // A version 7 header on 48 of the 88 bytes. The draw byte 2 is present, yet the default 1 is
    // expected: a short file must not be applied in part.
    Bytes cut = OldCarFile(7, 2);
    cut.Save("data/views/TSW.cvw");
    SwitchCarViews("TSW");
    EXPECT_EQ(gCarViews.customDraw, 1);
}

TEST_F(ViewFiles, SwitchingToAShortCodeSavesAndKeepsTheOldCode) {
    SwitchCarViews("ABC");
    gCarViews.changed = 1;
    // The pending edit is written under the old code before the two-letter code is turned down, so
    // ABC.cvw exists although the code stays ABC.
    SwitchCarViews("AB");
    EXPECT_STREQ(gCarViews.code, "ABC");
    EXPECT_TRUE(platform::IsRegularFile("data/views/ABC.cvw"));
}

TEST_F(ViewFiles, StoredViewsReadTheirCountClamped) {
    World world;
    std::strcpy(world.worldName, "Harrowvale");
    world.currentConfig = 2;
    World* saved = gWorldPtr;
    // The file name is built from the current world's name and configuration, here Harrowvale and
    // 2.
    gWorldPtr = &world;
    for (int count : {12, 3}) {
        Bytes f("QZTTVW", 0);
        f.U8(0).U8(count).U8(0).U8(0);
        // Ten records of 28 bytes, all marked in use, whatever the count says. A count of 12 must
        // stop at the ten slots; a count of 3 must leave the rest empty, including those filled by
        // the pass before.
        for (int i = 0; i < 10; ++i) {
            f.U8(1).U8(1).U8(0).U8(0).I32(i * 65536).I32(0).I32(0).U8(0).U8(0).U8(0).U8(0).F32(0).F32(50);
        }
        f.Save("data/views/Harrowvale2.tvw");
        LoadStoredViews();
        int used = 0;
        for (const StoredView& v : gStoredViews.slots) used += v.inUse ? 1 : 0;
        EXPECT_EQ(used, count > 10 ? 10 : count);
        EXPECT_EQ(gStoredViews.slots[2].position.x, 2 * 65536);
    }
    // Leaving without storing or clearing a view writes nothing.
    ASSERT_TRUE(platform::DeletePath("data/views/Harrowvale2.tvw"));
    SaveStoredViews();
    EXPECT_FALSE(platform::IsRegularFile("data/views/Harrowvale2.tvw"));
    // This slot is already empty after the count of 3, but clearing it still marks the views as
    // changed, so the next save writes. All ten slots go out, 12 + 10 x 28 bytes, with 10 as the
    // count at byte 9.
    ClearStoredView(4);
    SaveStoredViews();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/views/Harrowvale2.tvw", bytes));
    EXPECT_EQ(bytes.size(), 12u + 280u);
    EXPECT_EQ(bytes[9], 10);
    EXPECT_EQ(gStoredViews.changed, 0);
    // world is local to this test, so the global must not keep pointing at it.
    gWorldPtr = saved;
}

TEST_F(ViewFiles, ScreenLayoutsClampAndPlaceOldRecords) {
    auto record = [](Bytes& f, int left, float bezel, int side, float offset) {
        f.U8(1).U8(0).U8(0).U8(0).I32(left).I32(0).I32(0).F32(80).F32(bezel).I32(2000).I32(side).F32(20).F32(offset);
        f.I32(0).I32(0).I32(0);  // 52 bytes a record
    };
    Bytes f("QZTVSF", 2);
    f.I32(0);
    // Records come in the order single, wide, triple. The first is out of range on four fields: 9
    // screens become 5, bezel 35 becomes 20, side width 800 becomes 1024 and offset -2 becomes
    // -0.75.
    record(f, 9, 35, 800, -2);
    record(f, 1, 5, 1280, 0.5f);
    record(f, 2, 10, 5000, 0);
    f.Save("data/misc/views.bin");
    LoadViewSettings();
    EXPECT_EQ(gScreenLayouts[LayoutSingle].leftScreens, 5);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].bezel, 20.0f);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].sideWidth, 1024);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].viewOffset, -0.75f);
    EXPECT_EQ(gScreenLayouts[LayoutWide].viewOffset, 0.5f);
    EXPECT_EQ(gScreenLayouts[LayoutTriple].sideWidth, 4096);

    // Written back: 8 + 4 + 3 x 52 bytes, and read the same.
    SaveViewSettings();
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(platform::ReadWholeFile("data/misc/views.bin", bytes));
    EXPECT_EQ(bytes.size(), 168u);
    // Wipes the layouts in memory, so the values checked next must come from the file just
    // written.
    SetDefaultViewSettings();
    LoadViewSettings();
    EXPECT_EQ(gScreenLayouts[LayoutTriple].sideWidth, 4096);
    EXPECT_EQ(gScreenLayouts[LayoutWide].fov, 80.0f);

    // Version 1: the second record goes to the wide layout, or to the triple one on a very wide desktop.
    for (int width : {1920, 5760}) {
        gDesktopWidth = width;
        Bytes old("QZTVSF", 1);
        old.I32(0);
        record(old, 0, 0, 1024, 0);
        // The 3 marks the second record. The layout that does not receive it must show the default
        // 1, not what the previous load left there.
        record(old, 3, 0, 1024, 0);
        old.Save("data/misc/views.bin");
        LoadViewSettings();
        const bool triple = width == 5760;
        EXPECT_EQ(gScreenLayouts[LayoutWide].leftScreens, triple ? 1 : 3) << width;
        EXPECT_EQ(gScreenLayouts[LayoutTriple].leftScreens, triple ? 3 : 1) << width;
    }
    gDesktopWidth = 1920;
}

TEST_F(ViewFiles, DefaultLayoutsFollowTheRegionalOption) {
    gProfile.driverPosition = 0;
    SetDefaultViewSettings();
    EXPECT_EQ(gScreenLayouts[LayoutWide].leftScreens, 1);
    EXPECT_EQ(gScreenLayouts[LayoutWide].rightScreens, 0);
    EXPECT_EQ(gScreenLayouts[LayoutTriple].fov, 60.0f);
    // The extra screen of the wide layout changes sides with this option: left for 0, right for 1.
    // It takes effect when the defaults are set again.
    gProfile.driverPosition = 1;
    SetDefaultViewSettings();
    EXPECT_EQ(gScreenLayouts[LayoutWide].leftScreens, 0);
    EXPECT_EQ(gScreenLayouts[LayoutWide].rightScreens, 1);
    // No file: the defaults stand.
    LoadViewSettings();
    EXPECT_EQ(gScreenLayouts[LayoutSingle].screenAngle, 30.0f);
}

}  // namespace
