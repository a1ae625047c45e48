// The multiplayer screens in a screen harness: the multiplayer screen's rows and ways online, the start-host
// screen's settings, estimate, refusals and the start of hosting on loopback, and the join screen's form, stages
// and outcomes over a scripted join logic. Expected figures come from the worked cases of the host settings
// (a 56k modem carrying nine cars) and from the settings' own ranges.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/host_commands.h"
#include "core/car_tables.h"
#include "core/config_file.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "interface/dialogs.h"
#include "interface/message_list.h"
#include "interface/screen_records.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "platform/net/socket.h"
#include "race/race.h"
#include "screens/help_screen.h"
#include "screens/host_settings.h"
#include "screens/join_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/start_host_screen.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Each test puts a screen into h_, sends it clicks, keys or typed text, steps a frame so that the
// screen reacts, and then reads the global control list. Screens, settings, network and services
// are all globals, so SetUp brings them to a known state and TearDown undoes what a test opened. A
// test sets its own gConfig values and services before h_.Start.
class MultiplayerScreens : public ::testing::Test {
protected:
    void SetUp() override {
        // Entered first, so that a relative name such as cfg.txt lands in this test's own
        // temporary folder.
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        // Tests that start a host by option change this global and TearDown leaves it alone, so it
        // has to be set back here before the next screen is made. The same goes for modifiedHost
        // below.
        gMainLoop.startMode = StartPlain;
        gMainLoop.gameTime = 1000;
        // Value-initialised service tables: a test installs just the calls it wants to answer, and
        // one that installs none sees how the screen behaves without them.
        gMultiplayerServices = MultiplayerServices{};
        gHostMasterServices = HostMasterServices{};
        gJoinScreenServices = JoinScreenServices{};
        gHostCommands.modifiedHost = false;
    }
    void TearDown() override {
        // The screens go first, while the services and the network they use on closing are still
        // in place: the join screen, for one, calls freeSavedPasswords as it closes. Clearing the
        // service tables before this would lose that call.
        CloseAllScreens(h_);
        CloseNetwork();
        FreeRace();
        gMultiplayerServices = MultiplayerServices{};
        gHostMasterServices = HostMasterServices{};
        gJoinScreenServices = JoinScreenServices{};
        // Just this one entry of gNetServices is set by the tests here, so it is put back alone
        // and the rest of the table stays as it was.
        gNetServices.resetRace = nullptr;
        ResetScreensState();
        ResetNetState();
        gMainLoop.dedicatedMode = DedicatedNone;
    }

    // One step of the harness clock and screens. At the default 25 ms, 40 frames make a second,
    // which the reconnect test relies on when it counts its waiting time.
    bool Frame(int ms = 25) { return StepFrame(h_, ms); }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    // Looks in the controls as they stand at the moment of the call, so a click or a changed
    // setting needs a Frame before its effect can be asked for.
    bool Shown(const char* text) const { return h_.Find(text) != nullptr; }
    // Stricter than Shown: the text has to belong to a control that is enabled, not merely be
    // present.
    bool Offered(const char* text) const { return ScreenHarness::Enabled(h_.Find(text)); }
    // Right of the label, in its own column (the other column's rows share the line).
    static bool InRow(const InterfaceControl& label, const InterfaceControl& c) {
        // The 0.001 absorbs float rounding where a control starts exactly at the label's edge; the
        // 0.45 keeps the other column out. A label ending at 0.30 accepts controls that start from
        // 0.299 up to just under 0.75.
        return c.x0 >= label.x1 - 0.001f && c.x0 < label.x1 + 0.45f;
    }
    // The control of the row whose label is `label`: the one on the label's line right of it (the last added).
    const InterfaceControl* Beside(const char* label) const {
        // Among the controls that qualify, the one with the smallest x0 is returned, so for a row
        // with arrows this is the left arrow. Controls without an owner are passed over, which is
        // why a form that takes no clicks gives null here although its label is still shown. The
        // line is matched by exact y0.
        const InterfaceControl* l = h_.Find(label);
        if (!l) return nullptr;
        const InterfaceControl* found = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (&c != l && c.y0 == l->y0 && InRow(*l, c) && c.owner && (!found || c.x0 < found->x0))
                found = &c;
        }
        return found;
    }
    // The step arrows of a value row: the left (down) or right (up) one.
    const InterfaceControl* Arrow(const char* label, bool up) const {
        // Takes the outermost control of the row on the wanted side, so whatever stands between
        // the two arrows does not matter. In a row with one control both directions return that
        // same control.
        const InterfaceControl* l = h_.Find(label);
        if (!l) return nullptr;
        const InterfaceControl* found = nullptr;
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (&c == l || c.y0 != l->y0 || !c.owner || !InRow(*l, c)) continue;
            if (!found || (up ? c.x0 > found->x0 : c.x0 < found->x0)) found = &c;
        }
        return found;
    }
    // The choice button of a setting's row.
    const InterfaceControl* Choice(int* setting, int index) const {
        // The button is identified by the address of the setting it writes and the value it stands
        // for, not by its caption, so rows that offer like-named choices cannot be confused. A
        // click on the button found for index 2 asks for the value 2.
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (c.kind == KindChoice && c.value.Ptr<int>() == setting && c.p1.Int() == index) return &c;
        }
        return nullptr;
    }
    // The box's text stays in gDialogs after it closes, so the focus decides whether there is a
    // box at all. Null means that no message box has the focus; tests assert on that before they
    // compare the text.
    const char* MessageBoxText() const {
        Screen* f = h_.Focus();
        return f == &gDialogs.messageBox.head ? gDialogs.messageBox.first : nullptr;
    }
    // One level down only: a child of the child is not looked for.
    Screen* Child() const { return h_.top ? h_.top->child : nullptr; }

    // Declared before folder_, hence destroyed after it: the object that holds the working folder
    // is gone before the temporary folder itself is.
    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

// ---- the upload estimate and the packet rate

TEST(HostUploadEstimate, CarsAndBytesFollowTheConnectionsAndTheModem) {
    // With g = connections - 1 guests, the host's cars go to g guests and each guest car to g - 1
    // others; a packet costs 96 bytes per car, times the packet rate. The cars in the race cap the
    // guest cars: in the full-host row 47 guests share 32 - 1 = 31 cars, so 47 + 31 x 46 = 1473
    // cars of 384 bytes make 565632. In the cable row 8 - 2 = 6 guest cars go to 6 others each.
    struct Case {
        const char* name;
        int modem;
        const char* custom;
        int pps, conns, hostCars, guestCars, carsInRace;
        bool dedicated;
        // range is 0 for a usable upload, -1 below 16 kbits or for text that is no number, and 1
        // above 8192 kbits. available is in bytes per second: 33.6 x 1024 / 8 = 4300.8 gives 4301,
        // and 16 kbits give 2048.
        int range, available, cars, required;
        bool fits;
    } const cases[] = {
        // 1 host car to 3 guests, 3 guest cars to 2 others each: 1 x 3 + 3 x 2 = 9 cars of 4 x 96 bytes.
        {"56k, four connections", 0, "", 4, 4, 1, 1, 4, false, 0, 4301, 9, 3456, true},
        {"dedicated, no host car", 0, "", 4, 4, 1, 1, 4, true, 0, 4301, 6, 2304, true},
        {"full host on 56k", 0, "", 4, 48, 1, 1, 32, false, 0, 4301, 1473, 565632, false},
        {"512/128 cable", 1, "", 6, 8, 2, 1, 8, false, 0, 16384, 2 * 7 + 6 * 6, 50 * 576, false},
        {"1m/256 cable", 2, "", 3, 3, 1, 1, 4, false, 0, 32768, 1 * 2 + 2 * 1, 4 * 288, true},
        {"custom 16 kbits", 3, "16", 4, 2, 1, 1, 4, false, 0, 2048, 1, 384, true},
        {"custom 8 kbits", 3, "8", 4, 4, 1, 1, 4, false, -1, 0, 0, 0, false},
        {"custom 8193 kbits", 3, "8193", 4, 4, 1, 1, 4, false, 1, 0, 0, 0, false},
        {"custom not a number", 3, "fast", 4, 4, 1, 1, 4, false, -1, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UploadInput in;
        in.modemType = c.modem;
        in.customKbits = c.custom;
        in.packetsPerSecond = c.pps;
        in.maxConns = c.conns;
        in.carsPerHost = c.hostCars;
        in.carsPerGuest = c.guestCars;
        in.carsInRace = c.carsInRace;
        in.dedicated = c.dedicated;
        const UploadEstimate e = EstimateUpload(in);
        EXPECT_EQ(e.range, c.range);
        // Out of range there is no upload to reckon with, so the zeros in those rows are not
        // compared.
        if (c.range != 0) continue;
        EXPECT_EQ(e.available, c.available);
        EXPECT_EQ(e.cars, c.cars);
        EXPECT_EQ(e.required, c.required);
        EXPECT_EQ(e.fits, c.fits);
    }
}

TEST(HostUploadEstimate, PacketRateIsThreeAtLeastAndSixWhenListed) {
    struct Case {
        // Without a master server the rate is held within 3 to 12; any non-zero master setting
        // lowers the top to 6, so 7 becomes 6. The lower bound holds in both cases: 2 becomes 3
        // even when listed.
        int rate, master, expected;
    } const cases[] = {{0, 0, 3}, {2, 0, 3}, {3, 1, 3}, {7, 0, 7}, {12, 0, 12}, {13, 0, 12},
                       {7, 1, 6}, {12, 2, 6}, {2, 2, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(ClampedPacketRate(c.rate, c.master), c.expected) << c.rate << " master " << c.master;
}

// ---- the multiplayer screen

TEST_F(MultiplayerScreens, MultiplayerScreenOffersTheWaysOnlineAndOpensTheJoinScreen) {
    h_.Start(CreateMultiplayerScreen(nullptr));
    // The controls are made by a frame, so nothing can be looked up right after Start.
    Frame();
    EXPECT_TRUE(Shown("Multiplayer"));
    for (const char* label : {"Registered user name :", "Window while connecting :", "Car skins download :",
                              "Helmet skins download :"})
        EXPECT_TRUE(Shown(label)) << label;
    for (const char* way : {"Display list of hosts", "Join specific host", "Start new host", "Find user online"})
        EXPECT_TRUE(Offered(way)) << way;
    for (const char* choice : {"off", "512", "1024", "256"}) EXPECT_TRUE(Shown(choice)) << choice;
    EXPECT_TRUE(Offered("back"));

    // The test asks for a change from whatever the default is, so it does not depend on that
    // default.
    const int before = gConfig.windowedLink;
    h_.Click(Beside("Window while connecting :"));
    Frame();
    EXPECT_NE(gConfig.windowedLink, before);

    ASSERT_TRUE(h_.ClickText("Join specific host"));
    Frame();
    ASSERT_NE(Child(), nullptr);
    // A screen's type is told by its update function, as the Screen head is common to them all.
    EXPECT_EQ(Child()->update, UpdateJoinScreen);
    EXPECT_TRUE(Shown("Join Specific Host"));
    // Keys are sent as character codes: 27 is Esc and 13 is Enter throughout these tests. Two
    // frames follow, so that the child can close and the parent show its own controls again.
    h_.Key(27);  // the join screen's form goes back
    Frames(2);
    EXPECT_EQ(Child(), nullptr);
    EXPECT_TRUE(Shown("Start new host"));
}

TEST_F(MultiplayerScreens, DedicatedHostShowsTheSettingsWithoutTheWaysOnline) {
    // Set before the screen is created. TearDown puts it back to DedicatedNone, since SetUp does
    // not touch it.
    gMainLoop.dedicatedMode = DedicatedWindow;
    h_.Start(CreateMultiplayerScreen(nullptr));
    Frame();
    EXPECT_TRUE(Shown("Car skins download :"));
    for (const char* way : {"Display list of hosts", "Join specific host", "Start new host", "Find user online"})
        EXPECT_FALSE(Shown(way)) << way;
}

// Picking size 2 opens a question screen on top. Esc must bring back the value from before the
// pick, Enter must keep the 2, and stepping down from 2 to 1 must pass without a question.
TEST_F(MultiplayerScreens, HighResolutionSkinsAreKeptOnlyAfterAYes) {
    gConfig.autoGetSkins = 1;
    gConfig.helmetSkins = 0;
    h_.Start(CreateMultiplayerScreen(nullptr));
    // The two settings start from different values, 1 and 0, so a refusal that merely fell back to
    // a fixed size would fail in one of the rounds.
    struct Case {
        int* setting;
        int before;
    } const cases[] = {{&gConfig.autoGetSkins, 1}, {&gConfig.helmetSkins, 0}};
    for (const Case& c : cases) {
        Frame();
        h_.Click(Choice(c.setting, 2));
        Frame();
        ASSERT_NE(Child(), nullptr);
        ASSERT_EQ(Child()->update, HelpScreenUpdate) << "the question comes first";
        EXPECT_TRUE(Shown("High resolution skin downloads :"));
        h_.Key(27);  // no
        Frames(2);
        EXPECT_EQ(Child(), nullptr);
        EXPECT_EQ(*c.setting, c.before) << "a no restores the previous size";

        // The button is looked up again because frames have passed since the last click and the
        // control list may have been rebuilt.
        h_.Click(Choice(c.setting, 2));
        Frame();
        ASSERT_NE(Child(), nullptr);
        h_.Key(13);  // yes
        Frames(2);
        EXPECT_EQ(Child(), nullptr);
        EXPECT_EQ(*c.setting, 2);
        h_.Click(Choice(c.setting, 1));
        Frame();
        EXPECT_EQ(Child(), nullptr) << "a smaller size needs no answer";
        EXPECT_EQ(*c.setting, 1);
    }
}

TEST_F(MultiplayerScreens, FindUserNeedsThreeCharacters) {
    int starts = 0;
    // A static pointer, since the lambda below has no capture and can still name a static. It is
    // set on each run because the counter it points to lives on this run's stack.
    static int* startCount;
    startCount = &starts;
    gJoinScreenServices.start = [](const char*, const char*, int mode) {
        // Counts searches alone, so that a join started in another mode would not be mistaken for
        // one.
        if (mode == JoinModeUserSearch) ++*startCount;
    };
    // Reports a search that goes on without end, so the join screen is still there when the test
    // looks at it.
    gJoinScreenServices.update = [](JoinProgress& p) {
        p.state = 2;
        return int(JoinRunning);
    };
    h_.Start(CreateMultiplayerScreen(nullptr));
    Frame();
    ASSERT_TRUE(h_.ClickText("Find user online"));
    Frame();
    // Two characters, one short of the limit. The refusal has to come before anything is started,
    // hence the zero starts below.
    h_.Type("ab");
    h_.Key(13);
    Frame();
    ASSERT_NE(MessageBoxText(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "You must enter a valid user name");
    EXPECT_EQ(starts, 0);
    h_.Key(13);
    Frames(2);
    ASSERT_TRUE(h_.ClickText("Find user online"));
    Frame();
    // One more letter makes \"abc\", exactly the three characters that are enough.
    h_.Type("c");  // the entry starts with the name typed before
    h_.Key(13);
    Frame();
    EXPECT_STREQ(gConfig.findUser, "abc");
    ASSERT_NE(Child(), nullptr);
    EXPECT_EQ(Child()->update, UpdateJoinScreen);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(Shown("User Search"));
}

TEST_F(MultiplayerScreens, LeavingWaitsForTheLastConnectAttempt) {
    // The number of connect attempts still open, changed by the test while the screen waits.
    // Static so that the service lambda can read it without a capture.
    static int busy;
    busy = 1;
    gMultiplayerServices.busyConnectSlots = [] { return busy; };
    h_.Start(CreateMultiplayerScreen(nullptr));
    Frame();
    // Going back does not close the screen while attempts are open: it swaps its rows for a count
    // and asks again as frames pass. The count is followed from 1 to 3, with the plural, and the
    // screen leaves once it reaches 0.
    ASSERT_TRUE(h_.ClickText("back"));
    Frames(3);
    ASSERT_NE(h_.top, nullptr);
    EXPECT_TRUE(Shown("Closing 1 connect"));
    EXPECT_FALSE(Shown("Start new host"));
    busy = 3;
    Frame();
    EXPECT_TRUE(Shown("Closing 3 connects"));
    busy = 0;
    Frames(2);
    EXPECT_EQ(h_.top, nullptr);
}

// ---- the start-host screen

TEST_F(MultiplayerScreens, StartHostScreenShowsEveryRowAndTheNineCarEstimate) {
    // The same figures as the first row of the estimate test: 9 cars x 4 packets x 96 bytes = 3456
    // bytes/sec, shown as 3.4 KB/sec, against 4301, shown as 4.2. The upload therefore fits.
    gConfig.modemType = 0;
    gConfig.maxConns = 4;
    gConfig.carsInRace = 4;
    gConfig.carsPerGuest = 1;
    gConfig.carsPerHost = 1;
    gConfig.packsPerSec = 4;
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    EXPECT_TRUE(Shown("Start New Host"));
    for (const char* label :
         {"Visibility :", "Host name :", "Host password :", "Admin password :", "IP Address :", "Port :",
          "Internet connection :", "Max guests :", "Admin slots :", "Max (real + AI) in race :",
          "Max (real + AI) per guest pc :", "Max (real + AI) on host pc :", "Smoothness (packets per sec) :",
          "Dedicated host (no graphics) :", "Allow vote kick / ban :", "Allow guests to select tracks :",
          "Allow mid-race join :", "Pit stop required :", "Allow car reset :", "Force cockpit view :",
          "Cruise (wrong way allowed) :"}) {
        EXPECT_TRUE(Shown(label)) << label;
        EXPECT_NE(Beside(label), nullptr) << "a control for " << label;
    }
    for (const char* line : {"56k modem", "33.6 kbits/sec upload", "Available upload 4.2 KB/sec",
                             "Upload per car 384 bytes/sec", "Number of cars to upload 9", "Required upload 3.4 KB/sec",
                             "OK", "3" /* max guests: connections minus the host */})
        EXPECT_TRUE(Shown(line)) << line;
    EXPECT_FALSE(Shown("Available upload exceeded"));
    // A cell of the car grid is recognised by its shape: a button with a callback, a value from 0
    // to 19 and a text of three characters. The text is tested for being set before its length is
    // taken.
    int cars = 0;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.callback && c.kind == KindButton && c.value.Int() >= 0 && c.value.Int() < 20 && c.text.Set() &&
            std::strlen(c.text.Ptr<const char>()) == 3)
            ++cars;
    }
    EXPECT_EQ(cars, 20) << "the allowed-cars grid";
    // Searched by kind as well as by text, so another control that reads OK is not picked up.
    const InterfaceControl* ok = h_.Find("OK", KindSolidButton);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->value.Int(), 1) << "the upload fits: OK starts at once";
}

TEST_F(MultiplayerScreens, CustomUploadBelowSixteenKbitsWarnsAndAsksBeforeHosting) {
    // Modem type 3 is the custom rate, the one that reads uploadBandwidth. Its 8 kbits are below
    // the lower limit of 16.
    gConfig.modemType = 3;
    std::snprintf(gConfig.uploadBandwidth, sizeof gConfig.uploadBandwidth, "8");
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    EXPECT_TRUE(Shown("Maximum upload (kbits / sec) :"));
    EXPECT_TRUE(Shown("Upload at least 16 kbits"));
    EXPECT_FALSE(Shown("Allow vote kick / ban :")) << "the rows end at the warning";
    EXPECT_FALSE(Shown("Dedicated host (no graphics) :"));
    // The warning does not block OK: it still takes the click, but puts a question first instead
    // of starting to host.
    ASSERT_TRUE(h_.ClickText("OK", KindSolidButton));
    Frame();
    ASSERT_NE(Child(), nullptr);
    EXPECT_STREQ(gDialogs.messageBox.first, "Maximum bandwidth may be exceeded");
    EXPECT_STREQ(gDialogs.messageBox.second, "Are you sure you wish to proceed?");
    // Changed behind the open question. After Esc answers no, the form works its warning out again
    // from the setting, so the message has to move from the lower limit to the upper one of 8192.
    std::snprintf(gConfig.uploadBandwidth, sizeof gConfig.uploadBandwidth, "9000");
    h_.Key(27);
    Frames(2);
    EXPECT_TRUE(Shown("Upload maximum 8192 kbits"));
}

TEST_F(MultiplayerScreens, SettingStepsKeepTheirRanges) {
    // maxConns counts the host too, so 4 means three guests. Admin slots may be at most maxConns -
    // 2: lowering to 3 cuts them from 4 to 1, and lowering to 2 cuts them to 0.
    gConfig.maxConns = 4;
    gConfig.adminSlots = 4;
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    h_.Click(Arrow("Max guests :", false));
    Frame();
    EXPECT_EQ(gConfig.maxConns, 3);
    EXPECT_EQ(gConfig.adminSlots, 1) << "admin slots follow the lowered limit";
    h_.Click(Arrow("Max guests :", false));
    Frame();
    // A third click at the floor: 2 connections, the host and one guest, are the least and must
    // stay.
    h_.Click(Arrow("Max guests :", false));
    Frame();
    EXPECT_EQ(gConfig.maxConns, 2);
    EXPECT_EQ(gConfig.adminSlots, 0);
    h_.Click(Arrow("Admin slots :", true));
    Frame();
    EXPECT_EQ(gConfig.adminSlots, 0) << "no admin slot with a single guest";

    // The limit is the packet rate at which the up arrow stops. Local comes last and leaves the
    // rate at 12, so that the return to internet afterwards shows the rate being lowered by the
    // choice itself.
    struct Visibility {
        const char* choice;
        int limit;
    } const visibilities[] = {{"internet", 6}, {"hidden", 6}, {"local", 12}};
    for (const Visibility& v : visibilities) {
        SCOPED_TRACE(v.choice);
        ASSERT_TRUE(h_.ClickText(v.choice));
        Frame();
        // More clicks than there are values between 3 and 12, so the rate rests at its limit
        // whatever it started from. The arrow is looked up in every pass because the frame between
        // clicks may rebuild the controls.
        for (int i = 0; i < 15; ++i) {
            h_.Click(Arrow("Smoothness (packets per sec) :", true));
            Frame();
        }
        EXPECT_EQ(gConfig.packsPerSec, v.limit);
    }
    ASSERT_TRUE(h_.ClickText("internet"));
    Frame();
    EXPECT_EQ(gConfig.packsPerSec, 6) << "listing the host lowers the rate";
    for (int i = 0; i < 15; ++i) {
        h_.Click(Arrow("Smoothness (packets per sec) :", false));
        Frame();
    }
    EXPECT_EQ(gConfig.packsPerSec, 3);
    // Again more clicks than values: the race size must stop at 32 cars, and the guest's share
    // below at 3.
    for (int i = 0; i < 40; ++i) {
        h_.Click(Arrow("Max (real + AI) in race :", true));
        Frame();
    }
    EXPECT_EQ(gConfig.carsInRace, 32);
    for (int i = 0; i < 5; ++i) {
        h_.Click(Arrow("Max (real + AI) per guest pc :", true));
        Frame();
    }
    EXPECT_EQ(gConfig.carsPerGuest, 3);
}

TEST_F(MultiplayerScreens, FlagRowsAndCarGridToggleTheirBits) {
    // All flags off and all cars allowed, so each click below has one direction: a flag row sets
    // its bit and a car cell clears its own.
    gConfig.mpFlags = 0;
    gConfig.mpRules = int(AllCarsMask);
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    struct Row {
        const char* label;
        uint32_t flag;
    } const rows[] = {{"Allow vote kick / ban :", 1},  {"Allow guests to select tracks :", 2},
                      {"Allow mid-race join :", 32},   {"Pit stop required :", 64},
                      {"Allow car reset :", 128},      {"Force cockpit view :", 256},
                      {"Cruise (wrong way allowed) :", 512}};
    // Grows with each row, so a click that disturbed a flag set earlier would be noticed too.
    uint32_t expected = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const InterfaceControl* toggle = Beside(r.label);
        ASSERT_NE(toggle, nullptr);
        EXPECT_STREQ(toggle->text.Ptr<const char>(), "[no]");
        h_.Click(toggle);
        Frame();
        expected |= r.flag;
        EXPECT_EQ(uint32_t(gConfig.mpFlags), expected);
        // Fetched again after the frame instead of through toggle, whose control may no longer be
        // the one in the list.
        EXPECT_STREQ(Beside(r.label)->text.Ptr<const char>(), "[yes]");
    }
    // The first car, one inside and the last of the twenty. A cell's value is the car's index,
    // which is also its bit in mpRules.
    for (int car : {0, 7, 19}) {
        SCOPED_TRACE(CarModels[car].code);
        const InterfaceControl* cell = h_.FindByValue(KindButton, car);
        ASSERT_NE(cell, nullptr);
        EXPECT_STREQ(cell->text.Ptr<const char>(), CarModels[car].code);
        h_.Click(cell);
        Frame();
    }
    // The shifts bind before the bars: bits 0, 7 and 19 are cleared and the other cars stay
    // allowed.
    EXPECT_EQ(uint32_t(gConfig.mpRules), AllCarsMask & ~(1u | 1u << 7 | 1u << 19));
}

// Each case breaks one thing in settings that could otherwise host, presses Enter and expects the
// form's own message. The refusal has to come before the network is opened.
TEST_F(MultiplayerScreens, StartingRefusesSettingsThatCannotHost) {
    struct Case {
        const char* name;
        void (*set)();
        const char* message;
    } const cases[] = {
        {"modified host without password", [] { gHostCommands.modifiedHost = true; }, "Modified host needs a password"},
        {"no host name", [] { gConfig.gameName[0] = 0; }, "Host name must not be empty"},
        {"no car", [] { gConfig.mpRules = 0; }, "At least one car model must be allowed"},
        {"no drivers", [] { gConfig.carsPerGuest = 0, gConfig.carsPerHost = 0; }, "Host or guest drivers must be allowed"},
        {"dedicated without guest cars", [] { gConfig.carsPerGuest = 0, gConfig.dedicatedHost = 1; },
         "Host or guest drivers must be allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The order matters: the screen of the round before goes, the defaults come back with a
        // host name and no master server, and then set() spoils one value. Spoiling before the
        // defaults would be overwritten. modifiedHost is not part of the settings and needs its
        // own reset.
        CloseAllScreens(h_);
        SetConfigDefaults();
        gHostCommands.modifiedHost = false;
        std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "Tester's host");
        gConfig.connToMaster = 0;
        c.set();
        h_.Start(CreateStartHostScreen(nullptr));
        Frame();
        h_.Key(13);
        Frames(2);
        ASSERT_NE(MessageBoxText(), nullptr);
        EXPECT_STREQ(MessageBoxText(), c.message);
        // h_.top is the form even while the box shows, as the box is its child. The cast relies on
        // the Screen head lying at the start of StartHostScreen.
        auto* s = reinterpret_cast<StartHostScreen*>(h_.top);
        EXPECT_EQ(s->state, StartHostForm);
        EXPECT_FALSE(gNet->networkInitialised);
        // Closes the box, so that it does not hold the focus in the next round.
        h_.Key(13);
        Frame();
    }
}

// Hosting on loopback: the sockets open on a port the system gives, the screen closes, the host's race and the
// values in force are the settings, and a TCP connection to the port is accepted by the system.
TEST_F(MultiplayerScreens, OkOpensTheHostSocketsAndMakesTheHostedRace) {
    // Makes the race when the session asks for one; the check on gRace below depends on it.
    gNetServices.resetRace = [] { CreateRace(); };
    std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "Loop host");
    std::snprintf(gConfig.gameIp, sizeof gConfig.gameIp, "127.0.0.1");
    // Port 0 lets the system choose a free port, so the test cannot collide with one in use. The
    // number chosen is read back from the socket further down.
    std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "0");
    gConfig.connToMaster = 0;
    // The first five cars. The odd values here and below make it plain that the session took them
    // from the settings and did not keep its own.
    gConfig.mpRules = 0x1F;
    gConfig.mpFlags = 1 | 64;
    gConfig.packsPerSec = 5;
    gConfig.modemType = 1;  // the upload fits: OK starts at once
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    ASSERT_TRUE(h_.ClickText("OK", KindSolidButton));
    Frame();
    // Gives hosting up to five more frames and stops as soon as the screen has gone, so that a
    // screen that stays open fails the check instead of hanging the test.
    for (int i = 0; i < 5 && h_.top; ++i) Frame();
    EXPECT_EQ(h_.top, nullptr) << "hosting runs: the screen closed";
    EXPECT_TRUE(gNet->multiplayerMode);
    EXPECT_EQ(gNet->hostFlag, 1);
    ASSERT_GE(gNet->listenSocket, 0);
    ASSERT_NE(gRace, nullptr);
    EXPECT_EQ(gNet->settings.allowedCars, 0x1Fu);
    EXPECT_EQ(gNet->hostOptionFlags, uint32_t(1 | 64));
    EXPECT_EQ(gNet->settings.packetsPerSecond, 5);
    // The frame delay in force is the fixed one and is not derived from the 5 packets per second.
    EXPECT_EQ(int(gNet->frameDelay), FrameDelayTicks);
    // The host itself takes one connection before any guest has come.
    EXPECT_EQ(gNet->connectionCount, 1);
    EXPECT_EQ(SetupCarLimit(), 32) << "a hosted race takes up to 32 cars";
    platform::SocketAddress bound;
    ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &bound));
    // The system completes the TCP handshake for a listening socket by itself, so no frame has to
    // run for this connection to succeed.
    const int peer = platform::ConnectTcp(platform::LoopbackAddress(), bound.port);
    EXPECT_GE(peer, 0) << "the listener takes connections on port " << bound.port;
    platform::CloseSocket(peer);

    // The list of hosts opens the network as a guest's and leaves it open when it closes: hosting afterwards still
    // opens the host's own sockets.
    EndMultiplayerSession();
    FreeRace();
    // Opened as a guest: the network is initialised but nothing listens, which the next line makes
    // sure of. Without that state the second start would prove nothing about hosting after the
    // list.
    ASSERT_TRUE(InitNetwork(false));
    ASSERT_LT(gNet->listenSocket, 0);
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    ASSERT_TRUE(h_.ClickText("OK", KindSolidButton));
    for (int i = 0; i < 5 && h_.top; ++i) Frame();
    ASSERT_TRUE(gNet->multiplayerMode);
    EXPECT_EQ(gNet->hostFlag, 1);
    ASSERT_GE(gNet->listenSocket, 0) << "the host listens after the list";
    EXPECT_GE(gNet->udpSocket, 0);
    ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &bound));
    const int again = platform::ConnectTcp(platform::LoopbackAddress(), bound.port);
    EXPECT_GE(again, 0);
    platform::CloseSocket(again);
}

// A listed host: without the master server's side it hosts on the local network and says so; a reporting thread
// that cannot start leaves the form with the sockets closed again.
TEST_F(MultiplayerScreens, ListedHostWaitsForTheMasterServersRegistration) {
    std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "Listed host");
    std::snprintf(gConfig.gameIp, sizeof gConfig.gameIp, "127.0.0.1");
    std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "0");
    // Asks for a listing, while SetUp has left the master services empty, so there is nobody to
    // register with.
    gConfig.connToMaster = 1;
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    h_.Key(13);
    Frames(3);
    EXPECT_EQ(h_.top, nullptr);
    EXPECT_TRUE(gNet->multiplayerMode);
    // The notice goes to the message list and not into a box, because the form has already closed.
    // The whole list is searched, as other messages may stand before or after it.
    bool told = false;
    for (int i = 0; i < gMessages.count; ++i)
        told |= std::strcmp(gMessages.lines[i].text, "Master server not available - hosting on the local network") == 0;
    EXPECT_TRUE(told);
    // The first hosting is ended completely, so the checks for closed sockets below see the work
    // of the second attempt alone.
    EndMultiplayerSession();
    FreeRace();

    // Here the services are there but the thread fails: unlike the case above this does not fall
    // back to the local network, it returns to the form with a message.
    gHostMasterServices.startReportThread = [] { return false; };
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    h_.Key(13);
    Frames(3);
    ASSERT_NE(MessageBoxText(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "Could not create master thread");
    EXPECT_FALSE(gNet->multiplayerMode);
    EXPECT_FALSE(gNet->networkInitialised) << "the sockets are closed again";
    EXPECT_LT(gNet->listenSocket, 0);
    EXPECT_EQ(reinterpret_cast<StartHostScreen*>(h_.top)->state, StartHostForm);

    // A registration that the master accepts starts hosting; one that fails leaves the form.
    static int result;
    gHostMasterServices.startReportThread = [] { return true; };
    gHostMasterServices.registrationResult = [] { return result; };
    h_.Key(13);  // the message box
    Frame();
    // The failure must come first: it leaves the form open, and the second round presses Enter on
    // that same form. An accepted registration closes the screen.
    for (int r : {-1, 1}) {
        SCOPED_TRACE(r);
        // Back to waiting before OK is pressed, otherwise the answer of the round before would be
        // taken at once and the registering state not be seen.
        result = 0;
        h_.Key(13);  // OK
        Frames(3);
        ASSERT_NE(h_.top, nullptr);
        EXPECT_EQ(reinterpret_cast<StartHostScreen*>(h_.top)->state, StartHostRegistering);
        EXPECT_TRUE(Shown("Connecting to master server"));
        result = r;
        Frames(2);
        if (r < 0) {
            ASSERT_NE(h_.top, nullptr);
            EXPECT_EQ(reinterpret_cast<StartHostScreen*>(h_.top)->state, StartHostForm);
            EXPECT_FALSE(gNet->networkInitialised);
        } else {
            EXPECT_EQ(h_.top, nullptr);
            EXPECT_TRUE(gNet->multiplayerMode);
        }
    }
}

// A host started by the start option whose first registration fails hosts on (nobody waits at its form) and says
// that the registration is tried again later.
TEST_F(MultiplayerScreens, StartOptionHostHostsOnWhenItsFirstRegistrationFails) {
    std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "Listed host");
    std::snprintf(gConfig.gameIp, sizeof gConfig.gameIp, "127.0.0.1");
    std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "0");
    gConfig.connToMaster = 1;
    // Assigned apart from its declaration, because a static keeps its value when the test is run
    // again in the same process.
    static int result;
    result = 0;
    gHostMasterServices.startReportThread = [] { return true; };
    gHostMasterServices.registrationResult = [] { return result; };
    // With this start mode the form begins hosting by itself, so no key is sent anywhere in this
    // test. In plain mode the same answer of -1 leads back to the form.
    gMainLoop.startMode = StartHost;
    h_.Start(CreateStartHostScreen(nullptr));
    Frames(2);
    ASSERT_NE(h_.top, nullptr);
    EXPECT_EQ(reinterpret_cast<StartHostScreen*>(h_.top)->state, StartHostRegistering);
    result = -1;
    Frames(2);
    EXPECT_EQ(h_.top, nullptr);
    EXPECT_TRUE(gNet->multiplayerMode);
    EXPECT_TRUE(gNet->networkInitialised);
    bool told = false;
    for (int i = 0; i < gMessages.count; ++i)
        told |= std::strcmp(gMessages.lines[i].text,
                            "Host not registered with the master server - trying again later") == 0;
    EXPECT_TRUE(told);
    EndMultiplayerSession();
    FreeRace();
}

// The race settings of a host's command line are the hosted session's from its start: the setup screen shows
// them, the first race starts with them and joining guests are given them. A length not given leaves the
// session's own.
TEST_F(MultiplayerScreens, TheCommandLinesRaceSettingsAreTheHostedSessions) {
    gNetServices.resetRace = [] { CreateRace(); };
    // The length is kept as a code: up to 100 laps the rows show the number itself, but 250 laps
    // are 115 and two hours are 192. The last two rows differ on purpose: a given 0 replaces the
    // session's length, while no option leaves the 7 set below.
    struct Case {
        const char* options;
        int raceLength, qualifyingMinutes, wind;
    } cases[] = {
        {"/laps=250/qual=20/wind=2", 115, 20, 2},
        {"/laps=100", 100, 0, 0},
        {"/hours=2", 192, 0, 0},
        {"/laps=0", 0, 0, 0},
        {"", 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        // Options left from the round before would pass for given ones, so both stores are emptied
        // before each line is parsed.
        ResetHostOptions();
        ResetCommandLine();
        // The fixed part is enough to host without help: loopback, a port from the system and no
        // master server. The case adds its race options at the end.
        const std::string line = std::string("/host=Laps host/ip=127.0.0.1/port=0/usemaster=no") + c.options;
        ASSERT_TRUE(ParseCommandLine(line.c_str())) << gCommandLine.errorText;
        gNet->settings = SessionSettings{};
        // A length that no row asks for, so that the last row can tell a value left alone from one
        // that was set to 0.
        gNet->settings.raceLengthCode = 7;
        // Taken from the parsed line, as a real start would do. It makes the form start hosting
        // without a key.
        gMainLoop.startMode = gCommandLine.startMode;
        h_.Start(CreateStartHostScreen(nullptr));
        for (int i = 0; i < 5 && h_.top; ++i) Frame();
        EXPECT_EQ(h_.top, nullptr) << "hosting runs";
        EXPECT_TRUE(gNet->multiplayerMode);
        EXPECT_EQ(gNet->settings.raceLengthCode, c.raceLength);
        EXPECT_EQ(gNet->settings.qualifyingMinutes, c.qualifyingMinutes);
        EXPECT_EQ(gNet->settings.wind, c.wind);
        EndMultiplayerSession();
        FreeRace();
    }
    // Leaves no options of the last line behind for later tests.
    ResetHostOptions();
    ResetCommandLine();
}

// The online account is entered on the multiplayer screen: the name goes to the settings, the password stays in
// memory and is never drawn.
TEST_F(MultiplayerScreens, TheAccountIsEnteredOnTheMultiplayerScreen) {
    // The password lives in gHostOptions and not in gConfig, so the test takes a copy and puts it
    // back at the end.
    const HostOptions saved = gHostOptions;
    gHostOptions.accountPassword[0] = 0;
    h_.Start(CreateMultiplayerScreen(nullptr));
    Frame();
    // An entry takes three steps: a click and a frame open it, the typing fills it, and Enter with
    // another frame ends it. The value is looked for after that.
    h_.Click(Beside("Registered user name :"));
    Frame();
    h_.Type("GuestOne");
    h_.Key(13);
    Frame();
    h_.Click(Beside("Account password :"));
    Frame();
    h_.Type("pass-word");
    h_.Key(13);
    Frame();
    EXPECT_STREQ(gConfig.masterUser, "GuestOne");
    EXPECT_STREQ(gHostOptions.accountPassword, "pass-word");
    EXPECT_TRUE(Shown("GuestOne"));
    ASSERT_NE(Beside("Account password :"), nullptr);
    EXPECT_EQ(Beside("Account password :")->kind, KindPasswordField) << "drawn as bullets";
    ASSERT_TRUE(SaveConfig("cfg.txt"));
    // Emptied between saving and loading, so the name found afterwards can only have come from the
    // file.
    ResetConfig();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_STREQ(gConfig.masterUser, "GuestOne");
    std::ifstream file("cfg.txt");
    // The extra parentheses around the first argument keep this from being read as the declaration
    // of a function.
    const std::string written((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The raw text of the file is searched, as loading alone would not show whether the password
    // had been written somewhere in it.
    EXPECT_NE(written.find("Master User GuestOne"), std::string::npos);
    EXPECT_EQ(written.find("pass-word"), std::string::npos) << "the password is not saved";
    gHostOptions = saved;
}

// The settings the screen edits are the host's part of cfg.txt: written and read back unchanged.
TEST_F(MultiplayerScreens, EditedHostSettingsAreSavedAndReadBack) {
    h_.Start(CreateStartHostScreen(nullptr));
    Frame();
    ASSERT_TRUE(h_.ClickText("local"));
    Frame();
    h_.Click(Beside("Host name :"));
    Frame();
    h_.Type("Night Owls");
    h_.Key(13);
    Frame();
    h_.Click(Beside("Admin password :"));
    Frame();
    h_.Type("s3cret");
    h_.Key(13);
    Frame();
    // One step up from the default. The figures expected below, modem 1 and five connections, rest
    // on defaults of 0 and 4.
    h_.Click(Arrow("Internet connection :", true));
    Frame();
    h_.Click(Arrow("Max guests :", true));
    Frame();
    h_.Click(Beside("Pit stop required :"));
    Frame();
    // The button with value 5 is the cell of car 5 in the grid; the click takes that car out of
    // mpRules.
    h_.Click(h_.FindByValue(KindButton, 5));
    Frame();
    h_.Click(Beside("Dedicated host (no graphics) :"));
    Frame();
    // A full copy taken before the reset; the loaded settings are compared with it field by field.
    const Config edited = gConfig;
    EXPECT_STREQ(edited.gameName, "Night Owls");
    EXPECT_STREQ(edited.gameAdmin, "s3cret");
    EXPECT_EQ(edited.connToMaster, 0);
    EXPECT_EQ(edited.modemType, 1);
    EXPECT_EQ(edited.maxConns, 5);
    EXPECT_EQ(edited.dedicatedHost, 1);
    ASSERT_TRUE(SaveConfig("cfg.txt"));
    // With the defaults back in place, each edited value that is found after loading must have
    // been read from the file.
    ResetConfig();
    SetConfigDefaults();
    ASSERT_TRUE(LoadConfig(ConfigEnvironment{}, "cfg.txt"));
    EXPECT_STREQ(gConfig.gameName, edited.gameName);
    EXPECT_STREQ(gConfig.gameAdmin, edited.gameAdmin);
    EXPECT_EQ(gConfig.connToMaster, edited.connToMaster);
    EXPECT_EQ(gConfig.modemType, edited.modemType);
    EXPECT_EQ(gConfig.maxConns, edited.maxConns);
    EXPECT_EQ(gConfig.mpFlags, edited.mpFlags);
    EXPECT_EQ(gConfig.mpRules, edited.mpRules);
    EXPECT_EQ(gConfig.dedicatedHost, edited.dedicatedHost);
}

// In game the host sends what changes: clearing the last allowed car leaves car 0 allowed.
TEST_F(MultiplayerScreens, ClearingTheLastAllowedCarInGameLeavesCarZero) {
    gConfig.mpRules = 1 << 4;
    uint8_t before[256];
    std::memcpy(before, gNet->bundle, sizeof before);
    // As if the player had just cleared the last car. Sending the empty mask must first turn it
    // into 1, car 0, both in the settings and in the packet.
    gConfig.mpRules = 0;
    SendAllowedCars();
    EXPECT_EQ(uint32_t(gConfig.mpRules), 1u);
    // Two 32-bit numbers with the low byte first: the packet type 53 and the mask 1.
    const uint8_t expected[8] = {53, 0, 0, 0, 1, 0, 0, 0};
    // The first byte of the bundle is its length and the packets follow it. The search stops at i
    // + 8 <= length, so bytes left beyond the queued part cannot match: with a length of 9,
    // position 1 is the only one tried.
    const int length = gNet->bundle[0];
    bool found = false;
    for (int i = 1; i + 8 <= length && !found; ++i) found = std::memcmp(gNet->bundle + i, expected, 8) == 0;
    EXPECT_TRUE(found) << "packet 53 with the mask of car 0 is queued";
    gConfig.mpFlags = 2 | 512;
    SendHostFlags();
    // 2 + 512 = 514 = 2 x 256 + 2, hence a 2 in each of the two low bytes after the type 54.
    const uint8_t flags[8] = {54, 0, 0, 0, 2, 2, 0, 0};
    found = false;
    for (int i = 1; i + 8 <= gNet->bundle[0] && !found; ++i) found = std::memcmp(gNet->bundle + i, flags, 8) == 0;
    EXPECT_TRUE(found) << "packet 54 with the host flags is queued";
}

// ---- the join screen, over a scripted join logic

// A join logic that records what the screen asks and reports what the test scripts.
struct ScriptedJoin {
    std::vector<std::string> starts;  // "address:port mode"
    JoinProgress next;                // what the next update reports
    // A join that goes on until the test says otherwise.
    int outcome = JoinRunning;
    int updates = 0, cancels = 0, clears = 0, loads = 0, stores = 0, frees = 0;
    int savedCount = 0;
    char password[16] = {};
};
// The service lambdas have no captures, so they reach the current test's script through this
// pointer.
ScriptedJoin* gScript = nullptr;

// Keeps the address of the script, which must therefore outlive every screen that may still call
// the services.
void InstallScriptedJoin(ScriptedJoin& script) {
    gScript = &script;
    JoinScreenServices& j = gJoinScreenServices;
    j.start = [](const char* address, const char* port, int mode) {
        gScript->starts.push_back(std::string(address) + ":" + port + " " + std::to_string(mode));
    };
    j.update = [](JoinProgress& p) {
        ++gScript->updates;
        // The whole progress is copied at each update, so what a test puts there is reported again
        // and again until it is changed.
        p = gScript->next;
        return gScript->outcome;
    };
    j.cancel = [] { ++gScript->cancels; };
    // Hands out the buffer itself, so what is typed into the screen's password entry can be read
    // in the script.
    j.passwordField = [] { return gScript->password; };
    j.loadSavedPassword = [] { ++gScript->loads; };
    j.storeSavedPassword = [] { ++gScript->stores; };
    j.freeSavedPasswords = [] { ++gScript->frees; };
    // Drops the count but leaves the password buffer alone: emptying the entry is the screen's own
    // work, and the test of the clearing looks at that.
    j.clearSavedPasswords = [] {
        ++gScript->clears;
        gScript->savedCount = 0;
    };
    j.savedPasswordCount = [] { return gScript->savedCount; };
}

// The same fixture with the scripted join logic behind the join screen, so no socket is opened for
// a join.
class JoinScreenTest : public MultiplayerScreens {
protected:
    void SetUp() override {
        // The base must go first: it empties the service tables, which would throw the script away
        // again.
        MultiplayerScreens::SetUp();
        InstallScriptedJoin(script_);
    }
    void TearDown() override {
        // The base closes the screens here and they still call the script, for example to free the
        // passwords. The pointer may be cleared only after that.
        MultiplayerScreens::TearDown();
        gScript = nullptr;
    }
    // Sets the stage that the next update will report; the screen shows it after a frame.
    void Stage(int state, const char* info) {
        script_.next.state = state;
        std::snprintf(script_.next.infoText, sizeof script_.next.infoText, "%s", info);
    }
    ScriptedJoin script_;
};

TEST_F(JoinScreenTest, FormFollowsHowTheHostIsNamed) {
    // 0 names the host by its address on the local network, 1 by its name on the internet.
    // Clicking the choice further down must write the 1 and swap the address row for a name row.
    gConfig.addressName = 0;
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    EXPECT_TRUE(Shown("Join Specific Host"));
    for (const char* text : {"Join host on :", "local network", "internet", "Host IP address :", "Host port :",
                             "Host password :"})
        EXPECT_TRUE(Shown(text)) << text;
    EXPECT_FALSE(Shown("Host name :"));
    EXPECT_TRUE(Offered("OK"));
    EXPECT_TRUE(Offered("back"));
    EXPECT_EQ(Beside("Host IP address :")->kind, KindTextField);
    EXPECT_EQ(Beside("Host password :")->kind, KindPasswordField);
    const int loads = script_.loads;
    ASSERT_TRUE(h_.ClickText("internet"));
    Frame();
    EXPECT_EQ(gConfig.addressName, 1);
    EXPECT_GT(script_.loads, loads) << "another host: its saved password";
    EXPECT_TRUE(Shown("Host name :"));
    EXPECT_FALSE(Shown("Host IP address :"));
    // No flags were handed to CreateJoinScreen, so neither the password notice nor the rows of the
    // host's rules may appear.
    EXPECT_FALSE(Shown("Private host requires password"));
    EXPECT_FALSE(Shown("Allow vote kick / ban :"));
    // Leaving the password entry stores the password for the host.
    h_.Click(Beside("Host password :"));
    Frame();
    h_.Type("pw1");
    h_.Key(13);
    Frame();
    EXPECT_STREQ(script_.password, "pw1");
    // One store for three letters and Enter: the password is kept when the entry ends, not at each
    // key.
    EXPECT_EQ(script_.stores, 1);
}

TEST_F(JoinScreenTest, OnlyLocalNetworkAddressesAreJoinedByAddress) {
    struct Case {
        const char* address;
        bool joined;
    } const cases[] = {{"10.0.0.5", true},     {"192.168.1.20", true}, {"172.16.4.4", true},
                       {"127.0.0.1", true},    {"8.8.8.8", false},     {"172.32.0.1", false},
                       {"127.0.0.2", false},   {"not an address", false}};
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverPort, sizeof gConfig.serverPort, "63400");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        CloseAllScreens(h_);
        script_.starts.clear();
        std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "%s", c.address);
        h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
        Frame();
        h_.Key(13);
        Frame();
        if (c.joined) {
            ASSERT_EQ(script_.starts.size(), 1u);
            // The last figure is the mode passed on: 0 for JoinModeHost.
            EXPECT_EQ(script_.starts[0], std::string(c.address) + ":63400 0");
            EXPECT_EQ(MessageBoxText(), nullptr);
        } else {
            EXPECT_TRUE(script_.starts.empty());
            ASSERT_NE(MessageBoxText(), nullptr);
            EXPECT_STREQ(MessageBoxText(), "You must enter a valid local network IP address");
        }
    }
}

TEST_F(JoinScreenTest, RunningJoinShowsItsStageAndTheQueueWithCancel) {
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "127.0.0.1");
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    // Scripted before the click, so that the first update already has a stage to report.
    Stage(8, "Connecting to host");
    ASSERT_TRUE(h_.ClickText("OK"));
    Frame();
    Frame();
    EXPECT_TRUE(Shown("Connecting to host"));
    EXPECT_FALSE(Shown("OK"));
    EXPECT_TRUE(Shown("Host IP address :")) << "the form stays in view";
    // The rows are still drawn but their controls have no owner now, and Beside passes over such
    // controls.
    EXPECT_EQ(Beside("Host IP address :"), nullptr) << "but takes no clicks";
    h_.Key(27);
    Frame();
    EXPECT_NE(h_.top, nullptr) << "Esc waits for the form";

    // The queue position is shown along with the stage, and cancel has to be offered while waiting
    // in it.
    Stage(20, "Waiting for OK");
    script_.next.queuePosition = 3;
    Frame();
    EXPECT_TRUE(Shown("Queue position : 3"));
    ASSERT_TRUE(Offered("cancel"));
    ASSERT_TRUE(h_.ClickText("cancel"));
    Frame();
    EXPECT_EQ(script_.cancels, 1);
    EXPECT_TRUE(Offered("OK"));
    EXPECT_FALSE(Shown("Queue position : 3"));
    // After a cancel the screen has to stop asking the join logic, so the count must stand still
    // while frames go by.
    const int updates = script_.updates;
    Frames(3);
    EXPECT_EQ(script_.updates, updates) << "nothing runs at the form";
}

TEST_F(JoinScreenTest, OutcomesOfTheJoin) {
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "10.1.1.1");
    struct Case {
        const char* name;
        int outcome;
        const char* message;
        bool closes;
    } const cases[] = {{"refused", JoinAtForm, "Wrong password", false},
                       {"timed out", JoinAtForm, "Connect timed out", false},
                       {"joined", JoinJoined, "", true},
                       {"ended", JoinEnded, "Did not receive guest info", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CloseAllScreens(h_);
        script_.next = JoinProgress{};
        script_.outcome = JoinRunning;
        // The ended case switches this on itself, so each round starts from off.
        gNet->multiplayerMode = 0;
        h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
        Frame();
        // Enter starts the join, and the stage is set before the frame, so the join is seen
        // running before its outcome is scripted.
        h_.Key(13);
        Stage(23, "Waiting for guest info");
        Frame();
        if (c.outcome == JoinEnded) gNet->multiplayerMode = 1;  // the join had switched it on
        script_.outcome = c.outcome;
        // The joined case has no text and leaves the message count at 0, so no box is asked for.
        if (c.message[0]) {
            std::snprintf(script_.next.message, sizeof script_.next.message, "%s", c.message);
            script_.next.messageCount = 1;
        }
        Frame();
        if (c.closes) {
            Frame();
            EXPECT_EQ(h_.top, nullptr);
            // A join that ended after it had switched multiplayer on must undo that: the mode is
            // off again and the one connection is the player's own.
            if (c.outcome == JoinEnded) {
                EXPECT_FALSE(gNet->multiplayerMode);
                EXPECT_EQ(gNet->connectionCount, 1);
            }
            continue;
        }
        ASSERT_NE(MessageBoxText(), nullptr);
        EXPECT_STREQ(MessageBoxText(), c.message);
        h_.Key(13);
        Frame();
        EXPECT_TRUE(Offered("OK")) << "back at the form";
    }
}

TEST_F(JoinScreenTest, ListedHostShowsItsFlagsAndThePasswordNotice) {
    // Bit 8 brings the password notice; 1, 32 and 512 are the rows expected to read yes. The bits
    // mean the same as those the host's flag rows set.
    const uint32_t flags = 8 | 1 | 32 | 512;
    h_.Start(CreateJoinScreen(nullptr, "10.0.0.7", "Fast Lane", "63400", JoinModeHost, &flags));
    Frame();
    EXPECT_TRUE(Shown("Selected host :"));
    EXPECT_TRUE(Shown("Fast Lane"));
    EXPECT_FALSE(Shown("Join host on :"));
    EXPECT_TRUE(Shown("Private host requires password"));
    // Opening the screen for a listed host already writes the choice into the settings, before OK
    // is pressed.
    EXPECT_EQ(gConfig.addressName, 1);
    EXPECT_STREQ(gConfig.serverName, "Fast Lane");
    struct Row {
        const char* label;
        const char* value;
    } const rows[] = {{"Allow vote kick / ban :", "[yes]"},      {"Allow guests to select tracks :", "[no]"},
                      {"Qualifying enabled :", "[no]"},          {"Allow mid-race join :", "[yes]"},
                      {"Pit stop required :", "[no]"},           {"Allow car reset :", "[no]"},
                      {"Force cockpit view :", "[no]"},          {"Cruise (wrong way allowed) :", "[yes]"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.label);
        const InterfaceControl* label = h_.Find(r.label);
        ASSERT_NE(label, nullptr);
        const InterfaceControl* value = nullptr;
        // Unlike Beside, this accepts controls without an owner, as the host's rules are shown
        // here and not edited. The last control added to the right of the label on its line is
        // taken.
        for (int i = 0; i < gInterfaceControls.count; ++i) {
            const InterfaceControl& c = gInterfaceControls.controls[i];
            if (&c != label && c.y0 == label->y0 && c.x0 > label->x0) value = &c;
        }
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value->text.Ptr<const char>(), r.value);
    }
    h_.Key(13);
    Frame();
    ASSERT_EQ(script_.starts.size(), 1u);
    EXPECT_EQ(script_.starts[0], "10.0.0.7:63400 0") << "a listed host is joined by its name";
}

TEST_F(JoinScreenTest, StoredPasswordsAreClearedAfterAYes) {
    script_.savedCount = 2;
    std::snprintf(script_.password, sizeof script_.password, "old");
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    ASSERT_TRUE(Offered("clear all passwords (2)"));
    ASSERT_TRUE(h_.ClickText("clear all passwords (2)"));
    Frame();
    EXPECT_STREQ(gDialogs.messageBox.first, "Clear all stored host passwords?");
    h_.Key(13);
    Frame();
    EXPECT_EQ(script_.clears, 1);
    // The scripted clear does not touch this buffer, so the screen itself must have emptied the
    // entry.
    EXPECT_STREQ(script_.password, "");
    EXPECT_FALSE(Shown("clear all passwords (2)"));
    h_.Key(27);
    Frame();
    EXPECT_EQ(h_.top, nullptr);
    EXPECT_EQ(script_.frees, 1) << "the saved passwords are freed with the screen";
}

TEST_F(JoinScreenTest, ReconnectingStartsAgainAfterTwoSeconds) {
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "10.2.2.2");
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeReconnect, nullptr));
    int waited = 0;
    // The limit of 5000 ms ends the loop if the attempt does not come; the checks below then
    // report it.
    while (script_.starts.empty() && waited < 5000) {
        Frame();
        waited += 25;
    }
    EXPECT_TRUE(Shown("Reconnecting...") || !script_.starts.empty());
    // Two seconds are 80 frames of 25 ms; two frames either way are allowed.
    EXPECT_NEAR(waited, 2000, 50);
    ASSERT_EQ(script_.starts.size(), 1u);
    // The port is the one from the default settings, and mode 2 is the reconnect.
    EXPECT_EQ(script_.starts[0], "10.2.2.2:63392 2");
    // A failed attempt returns to the form and the next one follows two seconds later.
    script_.outcome = JoinAtForm;
    Frame();
    script_.outcome = JoinRunning;
    waited = 0;
    while (script_.starts.size() < 2 && waited < 5000) {
        Frame();
        waited += 25;
    }
    EXPECT_NEAR(waited, 2000, 50);
}

// A user search goes to the master server whatever the form's host (here an address that may not be joined by
// address); the user found on another host is offered as the host to join: yes makes it the selected host,
// which OK joins by name; no ends the search. Finding oneself only says where one is.
TEST_F(JoinScreenTest, AUserSearchOffersTheFoundUsersHost) {
    gConfig.addressName = 0;
    // An address the form would refuse for a join by address, so a search that went through that
    // check would show a box and start nothing.
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "8.8.8.8");
    // Scripts the end of a search: with a question, somebody was found on another host and the
    // screen asks; without one, the message is all there is. Both end at the form.
    auto found = [this](const char* question, const char* message) {
        script_.next = JoinProgress{};
        std::snprintf(script_.next.foundHost, sizeof script_.next.foundHost, "Menu Host");
        if (question) {
            std::snprintf(script_.next.question, sizeof script_.next.question, "%s", question);
            script_.next.questionCount = 1;
        } else {
            std::snprintf(script_.next.message, sizeof script_.next.message, "%s", message);
            script_.next.messageCount = 1;
        }
        script_.outcome = JoinAtForm;
    };
    // The yes round has to close the screen itself at its end; in the no round the screen closes
    // by itself.
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        script_.starts.clear();
        script_.next = JoinProgress{};
        script_.outcome = JoinRunning;
        h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeUserSearch, nullptr));
        Frame();
        EXPECT_EQ(MessageBoxText(), nullptr) << MessageBoxText();
        ASSERT_EQ(script_.starts.size(), 1u);
        // Only the mode is checked, 1 for a user search, as the address plays no part here.
        EXPECT_EQ(script_.starts[0].substr(script_.starts[0].size() - 2), " 1");
        EXPECT_TRUE(Shown("User Search"));
        found("Join HostOne^8 at this host?", nullptr);
        Frame();
        Frame();
        ASSERT_TRUE(Shown("Join HostOne^8 at this host?"));
        ASSERT_TRUE(h_.ClickText(yes ? "yes" : "no"));
        Frames(2);
        if (!yes) {
            EXPECT_EQ(h_.top, nullptr) << "the search is over";
            continue;
        }
        ASSERT_NE(h_.top, nullptr);
        EXPECT_TRUE(Shown("Join Specific Host"));
        EXPECT_TRUE(Shown("Selected host :"));
        EXPECT_TRUE(Shown("Menu Host"));
        EXPECT_STREQ(gConfig.serverName, "Menu Host");
        EXPECT_EQ(gConfig.addressName, 1);
        // Set before OK, otherwise the new join would meet the outcome of the finished search at
        // its first update.
        script_.outcome = JoinRunning;
        ASSERT_TRUE(h_.ClickText("OK", KindSolidButton));
        Frame();
        ASSERT_EQ(script_.starts.size(), 2u);
        // The second start is an ordinary join, mode 0: the search has turned into the form for
        // the selected host.
        EXPECT_EQ(script_.starts[1].substr(script_.starts[1].size() - 2), " 0");
        CloseAllScreens(h_);
    }
    script_.starts.clear();
    script_.outcome = JoinRunning;
    script_.next = JoinProgress{};
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeUserSearch, nullptr));
    Frame();
    found(nullptr, "User is at Menu Host");
    Frame();
    ASSERT_NE(MessageBoxText(), nullptr);
    EXPECT_STREQ(MessageBoxText(), "User is at Menu Host");
    h_.Key(13);
    Frames(2);
    EXPECT_EQ(h_.top, nullptr) << "the search is over";
}

TEST_F(JoinScreenTest, HostsWelcomeTextIsDrawnInItsBlock) {
    // Keeps what the replaced drawer was given. It is static for the lambda without a capture, and
    // cleared because it outlasts a run.
    static std::string drawn;
    drawn.clear();
    const TextBlockDrawer saved = gTextBlockDrawer;
    gTextBlockDrawer = [](const char* text, const TextBlockDrawing&) {
        drawn = text;
        return 2;
    };
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "10.3.3.3");
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    h_.Key(13);
    Stage(19, "");
    std::snprintf(script_.next.welcome, sizeof script_.next.welcome, "Welcome to the Night Owls\nNo wrecking");
    Frame();
    Frame();
    // The drawer is a global, so it is put back before the screens are closed in TearDown.
    gTextBlockDrawer = saved;
    EXPECT_EQ(drawn, "Welcome to the Night Owls\nNo wrecking");
}

// The form names the driver who would join; the row opens the Driver page (here a stand-in screen) to change him.
TEST_F(JoinScreenTest, TheFormsDriverRowOpensTheDriverPage) {
    // Static, so that the page outlives the service call that returns it and can be compared by
    // address.
    static Screen driverPage;
    static Screen* openedFor;
    openedFor = nullptr;
    gJoinScreenServices.createDriverOptions = [](Screen* parent) {
        openedFor = parent;
        // The page's update returns itself while alive and null afterwards. Clearing alive
        // therefore makes the parent let go of it at the next frame, which the test uses below.
        InitScreen(&driverPage, parent, [](Screen* s) -> Screen* { return s->alive ? s : nullptr; }, DefaultScreenKey,
                   DefaultScreenMouse, "options", 1, 0);
        return &driverPage;
    };
    std::snprintf(gConfig.plyName, sizeof gConfig.plyName, "Tester");
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "10.3.3.3");
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    ASSERT_TRUE(Offered("Driver : Tester"));
    ASSERT_TRUE(h_.ClickText("Driver : Tester"));
    // Checked without a frame in between: the click itself creates the page, with the join screen
    // as its parent.
    EXPECT_EQ(openedFor, h_.top);
    EXPECT_EQ(Child(), &driverPage);
    driverPage.alive = 0;
    Frame();
    EXPECT_EQ(Child(), nullptr);
    // While a join runs the form takes no clicks and the row is gone.
    h_.Key(13);
    Stage(19, "Waiting");
    Frame();
    EXPECT_TRUE(Shown("Waiting"));
    EXPECT_FALSE(Shown("Driver : Tester"));
}

// The automatic reconnects after failed synchronisations are counted until the driver connects by hand again.
TEST_F(JoinScreenTest, ConnectingByHandEarnsTheAutomaticReconnectsAgain) {
    gConfig.addressName = 0;
    std::snprintf(gConfig.serverIp, sizeof gConfig.serverIp, "10.3.3.3");
    // A count already under way. Opening in reconnect mode must keep it, or failing
    // synchronisations could start reconnects without end.
    gNet->syncFailures = 2;
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeReconnect, nullptr));
    Frame();
    EXPECT_EQ(gNet->syncFailures, 2) << "a reconnect keeps the count";
    CloseAllScreens(h_);
    h_.Start(CreateJoinScreen(nullptr, nullptr, nullptr, nullptr, JoinModeHost, nullptr));
    Frame();
    ASSERT_TRUE(h_.ClickText("OK", KindSolidButton));
    // The click on OK clears the count at once; no frame is needed.
    EXPECT_EQ(gNet->syncFailures, 0);
}

}  // namespace
