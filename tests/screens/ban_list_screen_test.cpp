// The ban list screen in a screen harness over a ban file made here: the time left of each ban, shortening and
// lengthening by a day or an hour, deleting, adding by name, the pages of 60, and when the file is written; and the
// host panel's line while the reporting thread registers the host again. Times are whole file-time units
// (100 ns): an hour is 36,000,000,000.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <memory>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "interface/dialogs.h"
#include "net/ban_list.h"
#include "net/net_state.h"
#include "screens/ban_list_screen.h"
#include "screens/host_panel.h"
#include "screens/screens_state.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

constexpr uint64_t Minute = 600000000ull, Hour = 60 * Minute, Day = 24 * Hour;
constexpr uint64_t Now = 133000000000000000ull;  // a day in 2022
uint64_t gNow = Now;
uint64_t TestClock() { return gNow; }

TEST(BanTimeLeft, DaysHoursAndMinutesLeft) {
    struct Case {
        uint64_t startAgo;
        int32_t hours;
        const char* text;
    } const cases[] = {
        {0, 12, "12:00"},
        {25 * Minute, 1, "0:35"},
        {0, 24, "1 day 0:00"},
        {90 * Minute, 26, "1 day 0:30"},
        {0, 24 * 7 + 3, "7 days 3:00"},
        {2 * Hour, 1, "0:00"},             // passed: nothing left, never a negative time
        {0, 24 * 1500 + 5, "999 days 5:00"},  // days stop at 999
    };
    for (const Case& c : cases) {
        char text[24];
        FormatBanTimeLeft(Now - c.startAgo, c.hours, Now, text, sizeof text);
        EXPECT_STREQ(text, c.text) << c.hours;
    }
}

class BanListScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_.Write("data/misc/.keep", "");
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ASSERT_TRUE(folder_->Ok());
        gNow = Now;
        gFileTimeNow = TestClock;
        ResetScreensState();
        std::remove(BanFilePath);
        while (!BanEntries().empty()) DeleteBanEntry(0);
    }
    void TearDown() override {
        CloseAllScreens(h_);
        while (!BanEntries().empty()) DeleteBanEntry(0);
        gFileTimeNow = SystemFileTime;
        gHostPanelServices = HostPanelServices{};
        ResetScreensState();
    }

    // Bans named U1.. of the given hours, written to the file as the host would have made them.
    void MakeBans(int count, int hours) {
        for (int i = 1; i <= count; ++i) {
            char name[24];
            std::snprintf(name, sizeof name, "U%d", i);
            AddBan(name, 0);
            ChangeBanHours(i - 1, hours - 12);
        }
        ASSERT_TRUE(SaveBans());
        while (!BanEntries().empty()) DeleteBanEntry(0);
    }
    static std::string FileBytes() {
        std::ifstream in(BanFilePath, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Open() {
        h_.Start(CreateBanListScreen(nullptr));
        h_.Frame();
    }
    // The n-th control of a kind with this text (the rows' buttons share their glyphs).
    const InterfaceControl* Nth(const char* text, int n) const {
        int seen = 0;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.text.Set() && std::strcmp(c.text.Ptr<const char>(), text) == 0 && seen++ == n) return &c;
        }
        return nullptr;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

TEST_F(BanListScreenTest, EditsLengthsSavedOnCloseDeletesAndAddsAtOnce) {
    MakeBans(2, 10);
    Open();
    EXPECT_NE(h_.Find("Ban Editor"), nullptr);
    EXPECT_NE(h_.Find("U1"), nullptr);
    EXPECT_NE(h_.Find("10:00"), nullptr);

    // A plain click shortens by a day, stopping at 0; a right click lengthens by an hour.
    h_.Click(Nth("\x8B", 0));
    h_.Frame();
    h_.Click(Nth("\x9B", 1), 2);
    h_.Frame();
    EXPECT_EQ(BanEntries()[0].hours, 0);
    EXPECT_EQ(BanEntries()[1].hours, 11);
    EXPECT_NE(h_.Find("0:00"), nullptr);
    EXPECT_NE(h_.Find("11:00"), nullptr);
    // "add ban" asks for a name and bans it for 12 hours at once.
    ASSERT_TRUE(h_.ClickText("add ban"));
    h_.Frame();
    h_.Type("Rowdy");
    h_.Key(13);
    h_.Frame();
    ASSERT_EQ(BanEntries().size(), 3u);
    EXPECT_STREQ(BanEntries()[2].userName, "Rowdy");
    EXPECT_EQ(BanEntries()[2].hours, 12);

    // Deleting U2 writes the list (with the edited lengths) at once.
    h_.Click(Nth("del", 1));
    h_.Frame();
    CloseAllScreens(h_);
    LoadBans();
    ASSERT_EQ(BanEntries().size(), 2u);
    EXPECT_STREQ(BanEntries()[0].userName, "U1");
    EXPECT_EQ(BanEntries()[0].hours, 0);
    EXPECT_STREQ(BanEntries()[1].userName, "Rowdy");
}

TEST_F(BanListScreenTest, LengthEditsAreWrittenWhenTheScreenCloses) {
    MakeBans(1, 30);
    Open();
    const std::string before = FileBytes();
    h_.Click(Nth("\x9B", 0));  // + 24 hours
    h_.Frame();
    EXPECT_EQ(BanEntries()[0].hours, 54);
    EXPECT_EQ(FileBytes(), before);  // not written while the screen is open
    CloseAllScreens(h_);
    EXPECT_NE(FileBytes(), before);
    while (!BanEntries().empty()) DeleteBanEntry(0);
    LoadBans();
    EXPECT_EQ(BanEntries()[0].hours, 54);
}

TEST_F(BanListScreenTest, SixtyOneBansMakeASecondPageWithTheLastAlone) {
    MakeBans(61, 5);
    Open();
    EXPECT_NE(h_.Find("U60"), nullptr);
    EXPECT_EQ(h_.Find("U61"), nullptr);
    h_.Click(Nth("\x9B", 60));  // the right page button follows the 60 rows' increase buttons
    h_.Frame();
    EXPECT_NE(h_.Find("U61"), nullptr);
    EXPECT_EQ(h_.Find("U1"), nullptr);
    EXPECT_EQ(Nth("del", 1), nullptr);
    h_.Click(Nth("\x8B", 1));  // back
    h_.Frame();
    EXPECT_NE(h_.Find("U1"), nullptr);
}

TEST_F(BanListScreenTest, HostPanelOpensTheBanEditorAndShowsTheReconnection) {
    ResetNetState();
    ResetConfig();
    SetConfigDefaults();
    MakeBans(3, 5);
    LoadBans();
    static bool running;
    running = false;
    gHostPanelServices.banCount = [] { return int(BanEntries().size()); };
    gHostPanelServices.createBanListScreen = CreateBanListScreen;
    gHostPanelServices.reportRunning = [] { return running; };
    h_.Start(CreateMultiplayerStartScreen(nullptr));
    h_.Frame();
    EXPECT_NE(h_.Find("3 banned"), nullptr);
    EXPECT_NE(h_.Find("Not connected to master"), nullptr);
    running = true;
    h_.Frame();
    EXPECT_NE(h_.Find("Auto reconnecting to master"), nullptr);
    EXPECT_EQ(h_.Find("Not connected to master"), nullptr);
    EXPECT_EQ(h_.Find("edit bans"), nullptr);
    running = false;
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("edit bans"));
    h_.Frame();
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, UpdateBanListScreen);
    EXPECT_NE(h_.Find("Ban Editor"), nullptr);
    ResetNetState();
}

}  // namespace
