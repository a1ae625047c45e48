// The game list's table in a screen harness over a list left from an earlier visit (shown at once, no master):
// the car and rule filter icons stepped by left and right clicks, with the icon's name and state under the pointer,
// the presets, and the rows the filters leave.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "screens/game_list_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/screens_state.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

class GameListTable : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        gConfig.mpFilter = HostFilterHideUnchecked;
        gConfig.flagsN = 0;
        ClearGameListHosts();
        // Alpha allows car 0 (ORB) and has vote kicks; Bravo allows car 1 (ORT) and is a cruise host.
        AddHost("Alpha", 0x1, 0x1);
        AddHost("Bravo", 0x2, 0x200);
        h_.Start(CreateGameListScreen(nullptr));
        h_.Frame();
    }
    void TearDown() override {
        CloseAllScreens(h_);
        ClearGameListHosts();
        CloseNetwork();
        ResetScreensState();
        ResetNetState();
    }
    static void AddHost(const char* name, uint32_t cars, uint32_t rules) {
        HostListEntry host;
        std::strcpy(host.name, name);
        host.replyState = 4;
        host.masterFlags = 8;
        host.connections = 1, host.maxConnections = 8;
        host.cars = cars;
        host.rules = rules;
        host.ping = uint16_t(10 + std::strlen(name));
        GameListHosts().replies.push_back(host);
        InsertHostSorted(GameListHosts(), host, 2);
    }
    bool Shown(const char* text) const { return h_.Find(text) != nullptr; }
    // A click on the icon with this label, then the pointer left on it for the next frame.
    void ClickIcon(const char* label, int button) {
        const InterfaceControl* icon = h_.Find(label, KindButton);
        ASSERT_NE(icon, nullptr) << label;
        h_.Click(icon, button);
        h_.Frame();
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

TEST_F(GameListTable, CarIconsStepRequiredExcludedAndBackWithTheirNameUnderThePointer) {
    ASSERT_TRUE(Shown("Alpha"));
    ASSERT_TRUE(Shown("Bravo"));
    EXPECT_TRUE(Shown("Can join 2 - [No reply 0] - [Wrong version 0] - CLICK name to join"));
    struct Step {
        int button;
        const char* hover;
        bool alpha, bravo;
        uint32_t required, excluded;
    } const steps[] = {
        {1, "Orrin Burrow 1.4 : [yes]", true, false, 0x1, 0},  // left: neutral to required
        {1, "Orrin Burrow 1.4 : [no]", false, true, 0, 0x1},   // left: required to excluded
        {1, "Orrin Burrow 1.4", true, true, 0, 0},             // left: back to neutral
        {2, "Orrin Burrow 1.4 : [no]", false, true, 0, 0x1},   // right: neutral to excluded
        {2, "Orrin Burrow 1.4 : [yes]", true, false, 0x1, 0},  // right: excluded to required
    };
    for (const Step& step : steps) {
        ClickIcon("ORB", step.button);
        EXPECT_TRUE(Shown(step.hover)) << step.hover;
        EXPECT_EQ(Shown("Alpha"), step.alpha) << step.hover;
        EXPECT_EQ(Shown("Bravo"), step.bravo) << step.hover;
        EXPECT_EQ(uint32_t(gConfig.rulesY), step.required) << step.hover;
        EXPECT_EQ(uint32_t(gConfig.rulesN), step.excluded) << step.hover;
    }
    // The car row's preset "ALL" (the first of the two) empties the car filter.
    const InterfaceControl* carsAll = nullptr;
    for (int i = 0; i < gInterfaceControls.count && !carsAll; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.text.Set() && std::strcmp(c.text.Ptr<const char>(), "ALL") == 0) carsAll = &c;
    }
    ASSERT_NE(carsAll, nullptr);
    h_.Click(carsAll);
    h_.Frame();
    EXPECT_EQ(gConfig.rulesY, 0);
    EXPECT_TRUE(Shown("Bravo"));
}

TEST_F(GameListTable, RulePresetsAndIcons) {
    // The rule row's presets are drawn after the car row's, so a label found is the rule row's.
    ClickIcon("RACE", 1);  // cruise hosts excluded
    EXPECT_EQ(gConfig.flagsN, 512);
    EXPECT_TRUE(Shown("Alpha"));
    EXPECT_FALSE(Shown("Bravo"));
    ClickIcon("ALL", 1);
    EXPECT_EQ(gConfig.flagsN, 0);
    EXPECT_TRUE(Shown("Bravo"));
    ClickIcon("VOT", 1);
    EXPECT_TRUE(Shown("Allow vote kick / ban : [yes]"));
    EXPECT_TRUE(Shown("Alpha"));
    EXPECT_FALSE(Shown("Bravo"));
    EXPECT_EQ(gConfig.flagsY, 0x1);
}

// The arrow and page keys scroll a list longer than the table, never past its ends.
TEST_F(GameListTable, ScrollKeysMoveTheFirstRowWithinTheList) {
    char name[8];
    for (int i = 0; i < 38; ++i) {
        std::snprintf(name, sizeof name, "H%02d", i);
        AddHost(name, 0x1, 0);
    }
    h_.Frame();
    auto* list = reinterpret_cast<GameListScreen*>(h_.top);
    struct Step {
        int key, firstRow;
    } const steps[] = {{KeyArrowUp, 0}, {KeyArrowDown, 1}, {KeyPageDown, 12}, {KeyArrowDown, 12}, {KeyPageUp, 0}};
    for (const Step& step : steps) {
        h_.Key(step.key);
        h_.Frame();
        EXPECT_EQ(list->firstRow, step.firstRow) << step.key;  // 40 rows, 28 shown
    }
}

// The room's names take a second column when one does not hold them; the chat follows the newest lines until the
// wheel scrolls it back, and again after a line is sent.
TEST_F(GameListTable, MeetingRoomNamesInTwoColumnsAndTheChatScrolledBack) {
    auto* list = reinterpret_cast<GameListScreen*>(h_.top);
    list->session.meetingMode = 1;
    MeetingRoom& room = list->session.room;
    char text[8];
    for (int i = 1; i <= 20; ++i) {
        std::snprintf(text, sizeof text, "U%02d", i);
        AddMeetingName(room, uint32_t(i), text, list->session.context);
    }
    for (int i = 1; i <= 30; ++i) {
        std::snprintf(text, sizeof text, "L%02d", i);
        AddMeetingLine(room, 0, LinePlain, text, list->session.context);
    }
    h_.Frame();
    const InterfaceControl* first = h_.Find("U01", KindButton);
    const InterfaceControl* last = h_.Find("U20", KindButton);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_GT(last->x0, first->x1);  // the second column
    EXPECT_TRUE(Shown("L30"));
    EXPECT_FALSE(Shown("L01"));

    const InterfaceControl* newestLine = h_.Find("L30");
    h_.MoveTo((newestLine->x0 + newestLine->x1) / 2, (newestLine->y0 + newestLine->y1) / 2);
    for (int i = 0; i < 60 && !Shown("L01"); ++i) {
        h_.Wheel(1);
        h_.Frame();
    }
    EXPECT_TRUE(Shown("L01"));
    EXPECT_FALSE(Shown("L30"));
    AddMeetingLine(room, 0, LinePlain, "L31", list->session.context);
    h_.Frame();
    EXPECT_FALSE(Shown("L31"));  // scrolled back: the view stays
    SendChatLine(list);
    h_.Frame();
    EXPECT_TRUE(Shown("L31"));
}

// The table outlives the screen: a second visit shows it at once; leaving the multiplayer screen forgets it.
TEST_F(GameListTable, ListIsKeptForTheNextVisitUntilTheMultiplayerScreenCloses) {
    h_.Key(27);
    h_.Frames(3);
    EXPECT_EQ(h_.top, nullptr);
    EXPECT_EQ(GameListHosts().shown.size(), 2u);
    h_.Start(CreateGameListScreen(nullptr));
    h_.Frame();
    EXPECT_TRUE(Shown("Alpha"));
    EXPECT_EQ(reinterpret_cast<GameListScreen*>(h_.top)->session.state, ListShown);
    CloseAllScreens(h_);

    h_.Start(CreateMultiplayerScreen(nullptr));
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("back"));
    h_.Frames(3);
    EXPECT_EQ(h_.top, nullptr);
    EXPECT_TRUE(GameListHosts().shown.empty());
    EXPECT_TRUE(GameListHosts().replies.empty());
}

}  // namespace
