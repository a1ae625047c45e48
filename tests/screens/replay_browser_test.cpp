// The replay browser over replay files in a temporary game folder: the list and its filters, the remembered
// replay selected again where it can be seen, playing through the opener's callbacks, delete and rename.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>
#include <algorithm>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/instance_handoff.h"
#include "interface/dialogs.h"
#include "interface/screen_records.h"
#include "platform/system/files.h"
#include "screens/replay_browser.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "close_screens.h"

namespace {

struct Opened {
    std::string name;
    int kind = -1;
};
Opened gOpened;

void OpenSpr(Screen*, const char* name) { gOpened = {name, 0}; }
void OpenMpr(Screen*, const char* name) { gOpened = {name, 1}; }

Screen* IdleUpdate(Screen* s) {
    if (!s->alive) return nullptr;
    RunChildScreen(s);
    return s;
}

class ReplayBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetConfig();
        SetConfigDefaults();
        ResetDialogs();
        gConfig.allSprMpr = 0;
        gReplayBrowser = ReplayBrowserState{};
        gReplayBrowser.sort = 0;  // by name: the tests' files are written within the same moment
        gOpened = Opened{};
        InitScreen(&opener_, nullptr, IdleUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        h_.Start(&opener_);
    }
    void TearDown() override {
        if (opener_.child) {
            opener_.child->alive = 0;
            Frame();
        }
        ResetDialogs();
    }
    ReplayBrowser* Open() {
        OpenReplayBrowser(&opener_, OpenSpr, OpenMpr);
        Frame();
        return gReplayBrowser.open;
    }
    void Frame() { StepFrame(h_, 25); }
    std::string TakeMessageBox() {
        ReplayBrowser* b = gReplayBrowser.open;
        if (!b || !b->head.child) return "";
        std::string text = gDialogs.messageBox.first;
        h_.Key(13);
        Frame();
        return text;
    }
    void Replay(const std::string& file) { dir_.Write(file, "not a replay"); }
    bool Exists(const std::string& file) const { return platform::IsRegularFile(dir_.File(file)); }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
    Screen opener_;
};

TEST_F(ReplayBrowserTest, AllKindsAreListedWithTheirKindAndTheFiltersNarrowTheList) {
    Replay("data/spr/alpha.spr");
    Replay("data/spr/gamma.spr");
    Replay("data/mpr/beta.mpr");
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(b->files.count, 3);
    int multiplayer = 0;
    for (const FileListEntry& e : b->files.entries) multiplayer += e.mark;
    EXPECT_EQ(multiplayer, 1);
    EXPECT_NE(h_.Find("MPR", KindButton), nullptr);
    EXPECT_NE(h_.Find("Replays"), nullptr);
    ASSERT_TRUE(h_.ClickText("MPR"));
    Frame();
    EXPECT_EQ(gConfig.allSprMpr, 2);
    ASSERT_EQ(b->files.count, 1);
    EXPECT_STREQ(b->files.entries[0].name, "beta");
    EXPECT_EQ(b->files.entries[0].mark, 1);
    EXPECT_NE(h_.Find("Multiplayer Replays"), nullptr);
    ASSERT_TRUE(h_.ClickText("SPR"));
    Frame();
    EXPECT_EQ(b->files.count, 2);
    // Only multiplayer replays with everything listed: they keep their mark.
    platform::DeletePath(dir_.File("data/spr/alpha.spr"));
    platform::DeletePath(dir_.File("data/spr/gamma.spr"));
    SetReplayFilter(b, 0);
    ASSERT_EQ(b->files.count, 1);
    EXPECT_EQ(b->files.entries[0].mark, 1);
}

// The remembered replay is selected again when the list is made, and moved into view on the last line.
TEST_F(ReplayBrowserTest, TheRememberedReplayIsSelectedWhereItCanBeSeen) {
    for (int i = 0; i < 45; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "data/spr/r%02d.spr", i);
        Replay(name);
    }
    struct Case {
        const char* name;
        int index, position;
    } cases[] = {{"r10", 10, 0}, {"r34", 34, 0}, {"r35", 35, 1}, {"R40", 40, 6}};
    for (const Case& c : cases) {
        SetReplayToLoad(0, c.name);
        ReplayBrowser* b = Open();
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->selected, c.index) << c.name;
        EXPECT_EQ(b->listPosition, c.position) << c.name;
        h_.Key(27);
        Frame();
        EXPECT_EQ(gReplayBrowser.open, nullptr);
    }
    // A multiplayer replay of the same name is not the remembered one.
    SetReplayToLoad(1, "r10");
    ReplayBrowser* b = Open();
    EXPECT_EQ(b->selected, -1);
}

TEST_F(ReplayBrowserTest, ASecondClickOnTheSelectedLinePlaysItThroughItsKindsCallback) {
    Replay("data/spr/solo.spr");
    Replay("data/mpr/crowd.mpr");
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(h_.ClickText("crowd"));
    Frame();
    EXPECT_EQ(gOpened.kind, -1) << "the first click selects";
    ASSERT_FALSE(b->detailCount == 0) << "the header, or why it cannot be read";
    EXPECT_NE(h_.Find("play"), nullptr);
    ASSERT_TRUE(h_.ClickText("crowd"));
    Frame();
    EXPECT_EQ(gOpened.name, "crowd");
    EXPECT_EQ(gOpened.kind, 1);
    EXPECT_EQ(gReplayBrowser.open, nullptr);
    EXPECT_EQ(gReplayBrowser.rememberedKind, 1);
    // Enter plays the selection again next time.
    b = Open();
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->files.entries[size_t(b->selected)].name, "crowd");
    SelectReplayLine(b, b->selected == 0 ? 1 : 0);
    h_.Key(13);
    Frame();
    EXPECT_EQ(gOpened.name, "solo");
    EXPECT_EQ(gOpened.kind, 0);
}

// A replay handed over by another instance is accepted while the browser has no dialog open, and the browser then
// closes so that the entry screen plays it; with a dialog open it waits.
TEST_F(ReplayBrowserTest, AHandedOverReplayClosesTheBrowserOnceNoDialogIsOpen) {
    Replay("data/spr/solo.spr");
    SetReplayToLoad(0, "solo");
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(IsReplayBrowserIdle());
    ASSERT_TRUE(h_.ClickText("Delete"));
    Frame();
    ASSERT_NE(b->head.child, nullptr) << "the delete question";
    EXPECT_FALSE(IsReplayBrowserIdle());
    gOpenRequest.kind = OpenKind::OpenSpr;
    std::snprintf(gOpenRequest.name, sizeof gOpenRequest.name, "%s", "other");
    Frame();
    EXPECT_EQ(gReplayBrowser.open, b) << "the question is answered first";
    h_.Key(27);
    Frame();
    Frame();
    EXPECT_EQ(gReplayBrowser.open, nullptr);
    EXPECT_FALSE(IsReplayBrowserIdle());
    EXPECT_TRUE(Exists("data/spr/solo.spr")) << "the question was declined";
    EXPECT_EQ(gOpenRequest.kind, OpenKind::OpenSpr) << "the request waits for the entry screen";
    ResetOpenRequest();
}

// The header of a replay on one of the program's tracks names the track group, the configuration with its
// variant and the conditions; a track the program does not know is named as the file has it.
TEST_F(ReplayBrowserTest, TheDetailsNameTheTrackItsConfigurationAndItsConditions) {
    // The build's sample replay: configuration 1 of its track ("National"), at offsets 32 (track), 128
    // (configuration), 129 (variant flags) and 130 (conditions row).
    std::vector<uint8_t> sample;
    ASSERT_TRUE(platform::ReadWholeFile(KORVANE_GAME_FOLDER "/data/misc/title.spr", sample));
    ASSERT_GT(sample.size(), 131u);
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(sample.data() + 32)), "National");
    ASSERT_EQ(sample[128], 1);
    struct Case {
        const char* file;
        const char* track;
        uint8_t flags, conditions;
        std::vector<std::string> lines;  // after the file name and the empty line
    };
    const Case cases[] = {
        {"reversed_night", "National", 1, 3, {"Harrowvale", "National REV", "Clear Night", ""}},
        {"cloudy", "National", 0, 2, {"Harrowvale", "National", "Cloudy Day", ""}},
        {"elsewhere", "Elsewhere", 0, 0, {"Elsewhere", ""}},
    };
    ASSERT_TRUE(platform::CreateFolder("data/spr"));
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = sample;
        std::fill(bytes.begin() + 32, bytes.begin() + 64, 0);
        std::memcpy(bytes.data() + 32, c.track, std::strlen(c.track));
        bytes[129] = c.flags;
        bytes[130] = c.conditions;
        const std::string path = std::string("data/spr/") + c.file + ".spr";
        ASSERT_TRUE(platform::AtomicWriteFile(path, bytes.data(), bytes.size()));
    }
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        int index = -1;
        for (int i = 0; i < b->files.count; ++i)
            if (std::string(b->files.entries[size_t(i)].name) == c.file) index = i;
        ASSERT_GE(index, 0);
        SelectReplayLine(b, index);
        ASSERT_GE(b->detailCount, 2 + int(c.lines.size()));
        EXPECT_EQ(std::string(b->details[0]), std::string("^7") + c.file);
        for (size_t k = 0; k < c.lines.size(); ++k) EXPECT_EQ(std::string(b->details[2 + k]), c.lines[k]) << k;
        // The last line: the program by the name its user knows, the version the file holds and the length.
        EXPECT_EQ(std::string(b->details[b->detailCount - 1]).rfind("Korvane 0.6E - ", 0), 0u)
            << b->details[b->detailCount - 1];
    }
}

TEST_F(ReplayBrowserTest, RenameKeepsTheFolderAndTheSelectionAndRefusesBadNames) {
    Replay("data/mpr/night.mpr");
    Replay("data/mpr/day.mpr");
    Replay("data/spr/day2.spr");
    SetReplayToLoad(1, "night");
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    ASSERT_GE(b->selected, 0);
    struct Case {
        const char* name;
        const char* message;
    } cases[] = {
        {"", "Can't create unnamed replay"},
        {"day", "Name is already used"},
        {"../night", "Invalid characters"},
        {"a\\b", "Invalid characters"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(RenameSelectedReplay(b, c.name)) << c.name;
        EXPECT_EQ(TakeMessageBox(), c.message) << c.name;
    }
    EXPECT_TRUE(Exists("data/mpr/night.mpr"));
    // Through the dialog.
    ASSERT_TRUE(h_.ClickText("Rename"));
    Frame();
    for (int i = 0; i < 8; ++i) h_.Key(8);
    h_.Type("moon");
    h_.Key(13);
    Frame();
    EXPECT_FALSE(Exists("data/mpr/night.mpr"));
    EXPECT_TRUE(Exists("data/mpr/moon.mpr"));
    EXPECT_FALSE(Exists("data/spr/moon.spr"));
    ASSERT_GE(b->selected, 0);
    EXPECT_STREQ(b->files.entries[size_t(b->selected)].name, "moon");
    EXPECT_EQ(b->files.entries[size_t(b->selected)].mark, 1);
}

TEST_F(ReplayBrowserTest, DeleteAsksAndRemovesOnlyTheSelectedFile) {
    Replay("data/spr/keep.spr");
    Replay("data/spr/drop.spr");
    SetReplayToLoad(0, "drop");
    ReplayBrowser* b = Open();
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(h_.ClickText("Delete"));
    Frame();
    ASSERT_NE(b->head.child, nullptr) << "a question first";
    h_.Key(13);
    Frame();
    EXPECT_FALSE(Exists("data/spr/drop.spr"));
    EXPECT_TRUE(Exists("data/spr/keep.spr"));
    EXPECT_EQ(b->files.count, 1);
    EXPECT_EQ(b->selected, -1);
}

}  // namespace
