// The update screen in a screen harness: the files and their sizes, the mirror choice (a single mirror or the
// default root needs none; with several the driver must pick one), and cancelling, which ends the offer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "interface/dialogs.h"
#include "net/self_update.h"
#include "screens/self_update_screen.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Runs the update screen on a hand-filled gSelfUpdate inside a temporary working folder, with
// default settings. The user's gConfig is copied first and put back last.
class SelfUpdateScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        savedConfig_ = gConfig;
        SetConfigDefaults();
        ResetSelfUpdate();
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ResetSelfUpdate();
        gConfig = savedConfig_;
    }
    // An offer as the master's records leave it: two files, and the mirrors given.
    static void Offer(int mirrors) {
        // Adds to whatever is already there, both the lists and totalBytes, so the offer must be
        // empty beforehand.
        SelfUpdate& u = gSelfUpdate;
        u.phase = UpdateChoosing;
        for (const char* name : {"bin/korvane.bin", "data/notes.txt"}) {
            UpdateFile f;
            std::snprintf(f.name, sizeof f.name, "%s", name);
            std::snprintf(f.description, sizeof f.description, "new %s", name);
            // 3145728 bytes, shown as 3.0 MB; the two files add up to 6291456, shown as 6 MB.
            f.size = 3 * 1024 * 1024;
            f.install = true;
            u.files.push_back(f);
            u.totalBytes += f.size;
        }
        for (int i = 0; i < mirrors; ++i) {
            UpdateMirror m;
            std::snprintf(m.name, sizeof m.name, "Mirror %d", i + 1);
            std::snprintf(m.country, sizeof m.country, "Country %d", i + 1);
            u.mirrors.push_back(m);
        }
        u.expectedMirrors = 0;
    }

    TempDir dir_;
    // Declared after dir_ and so destroyed before it: the working folder is let go while the
    // temporary directory object still exists.
    std::unique_ptr<ScopedWorkingFolder> folder_;
    Config savedConfig_;
    ScreenHarness h_;
};

TEST_F(SelfUpdateScreenTest, TheFilesAndMirrorsAreListedAndSeveralMirrorsNeedAChoice) {
    Offer(2);
    h_.Start(CreateSelfUpdateScreen(nullptr));
    h_.Frame();
    EXPECT_NE(h_.Find("Mirror 1"), nullptr);
    EXPECT_NE(h_.Find("Country 2"), nullptr);
    EXPECT_NE(h_.Find("new bin/korvane.bin   3.0 MB"), nullptr);
    EXPECT_NE(h_.Find("6 MB"), nullptr) << "the total of both files";
    // Two mirrors and none picked: the click opens a message box as a child, and the phase stays
    // where it was.
    ASSERT_TRUE(h_.ClickText("start download"));
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_STREQ(gDialogs.messageBox.first, "Please select a download mirror near you");
    EXPECT_EQ(gSelfUpdate.phase, UpdateChoosing);
}

TEST_F(SelfUpdateScreenTest, WithoutAnUpdateKeyNothingIsFetched) {
    Offer(1);
    h_.Start(CreateSelfUpdateScreen(nullptr));
    h_.Frame();
    // A single mirror needs no choice, so the start gets as far as the check for the update key
    // and stops there.
    h_.Key(13);  // Enter starts with the only mirror
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_STREQ(gDialogs.messageBox.first, "No update key is set: updates cannot be checked");
    EXPECT_EQ(gSelfUpdate.phase, UpdateChoosing);
}

TEST_F(SelfUpdateScreenTest, AnOfferWhoseSessionEndsIncompleteIsGivenUpAndTheListCloses) {
    Offer(0);
    gSelfUpdate.phase = UpdateCollecting;  // records still missing, and no master session left to bring them
    // Three files are announced but Offer supplied only two, so the offer counts as incomplete.
    gSelfUpdate.fileCount = 3;
    h_.Start(CreateSelfUpdateScreen(nullptr));
    h_.Frame();
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_STREQ(gDialogs.messageBox.first, "Did not receive automatic update information");
    EXPECT_EQ(gUpdateListRequest, ListRequestClose);
    EXPECT_EQ(gSelfUpdate.phase, UpdateIdle);
    // ResetSelfUpdate is not relied on to clear this request, so each test that raises it sets it
    // back.
    gUpdateListRequest = ListRequestNone;
}

TEST_F(SelfUpdateScreenTest, CancelEndsTheOffer) {
    // Esc, Q and X must all do the same. Each round can call Offer again because the cancel before
    // it emptied the file list.
    for (int key : {27, int('Q'), int('X')}) {
        SCOPED_TRACE(key);
        Offer(0);
        h_.Start(CreateSelfUpdateScreen(nullptr));
        h_.Frame();
        h_.Key(key);
        // Closing may take a few frames. The loop stops as soon as no screen is left, since there
        // is nothing more to run, and gives up after five.
        for (int i = 0; i < 5 && h_.top; ++i) h_.Frame();
        EXPECT_EQ(h_.top, nullptr);
        EXPECT_EQ(gSelfUpdate.phase, UpdateIdle);
        EXPECT_TRUE(gSelfUpdate.files.empty());
        EXPECT_EQ(gUpdateListRequest, ListRequestRefresh) << "declined: the list is fetched again";
        gUpdateListRequest = ListRequestNone;
    }
}

}  // namespace
