// The connections panel of a multiplayer setup screen over a connection table made in the test: the lag texts,
// the columns a host and a guest see, the row actions (kick and ban orders on the host, votes from a guest), the
// rows shrinking past 24 connections, and the lag bars drawn beside it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_window.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/lag_bars.h"
#include "interface/screen_records.h"
#include "net/connection_table.h"
#include "net/kick_votes.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/immediate_handler.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "vehicle/car.h"
#include "platform/system/files.h"
#include "interface/message_list.h"
#include "net/send_cycle.h"
#include "screens/connection_list.h"
#include "screens/connections_panel.h"
#include "screens/host_panel.h"
#include "screens/screens_state.h"
#include "close_screens.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// A screen that shows nothing but the panel.
struct PanelScreen {
    // The update functions cast a Screen* back to PanelScreen*, which works only while head is the
    // first member.
    Screen head;
};

// An update function owns its screen's memory. With alive at 0 it frees the screen and returns
// null, and CloseAllScreens then drops its pointer; returning s keeps the screen open.
Screen* PanelUpdate(Screen* s) {
    if (!s->alive) {
        delete reinterpret_cast<PanelScreen*>(s);
        return nullptr;
    }
    RunChildScreen(s);
    // When BeginScreenFrame returns true the frame ends here and the panel adds no controls. The
    // child has already run by then, so an opened host panel gets its turn either way.
    if (BeginScreenFrame(s)) return s;
    AddConnectionsPanel(s, 0.2f, -0.5f);
    return s;
}

// A screen that shows the in-game connection list with its actions and its race buttons.
Screen* RaceListUpdate(Screen* s) {
    if (!s->alive) {
        delete reinterpret_cast<PanelScreen*>(s);
        return nullptr;
    }
    RunChildScreen(s);
    if (BeginScreenFrame(s)) return s;
    // The last two arguments are the only difference from ListUpdate. The test of the "T", "SS"
    // and "S" buttons uses this variant.
    DrawConnectionList(s, 1, true, true);
    return s;
}

// The game packets waiting in the outgoing bundle, emptied.
std::vector<std::vector<uint8_t>> TakeBundle() {
    // bundle[0] holds the length in use, counting itself, and each packet follows a byte with its
    // own length. A packet {71, 2, 12, 0} therefore takes five bytes: a 4, then the four bytes
    // copied out, and the loop moves on by 1 + 4.
    std::vector<std::vector<uint8_t>> out;
    for (int at = EmptyBundleLength; at < gNet->bundle[0]; at += 1 + gNet->bundle[at])
        out.emplace_back(gNet->bundle + at + 1, gNet->bundle + at + 1 + gNet->bundle[at]);
    // Setting the length back is enough to empty the bundle; the old bytes stay behind it and the
    // next call doesn't reach them.
    gNet->bundle[0] = EmptyBundleLength;
    return out;
}

// Matches part of a line, so a test can name just the start of a longer message.
bool MessageListHas(const char* text) {
    for (int i = 0; i < gMessages.count; ++i)
        if (std::strstr(gMessages.lines[i].text, text)) return true;
    return false;
}

// A screen that shows the in-game connection list with its actions.
Screen* ListUpdate(Screen* s) {
    if (!s->alive) {
        delete reinterpret_cast<PanelScreen*>(s);
        return nullptr;
    }
    RunChildScreen(s);
    if (BeginScreenFrame(s)) return s;
    DrawConnectionList(s, 1, false, false);
    return s;
}

// The panel works on globals that all tests of the process share, so the fixture resets them
// before each test and again after it. A test calls Table to fill gNet, then Show to open a screen
// over it, and reads the controls of the latest frame through Row and Has.
class ConnectionsPanel : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        gConnectionsPanelServices = ConnectionsPanelServices{};
    }
    void TearDown() override {
        // Closing calls the screens' update functions, so it comes before the services and the net
        // state are reset.
        CloseAllScreens(h_);
        gConnectionsPanelServices = ConnectionsPanelServices{};
        gWindowServices.requestOtherTransport = nullptr;
        gNetServices.applyImmediatePacket = nullptr;
        ResetNetState();
        gMainWindow.ctrlHeld = gMainWindow.shiftHeld = 0;
    }
    // Connections in sorted order: index 0 the host; names "Host", then the given ones.
    void Table(std::initializer_list<const char*> guests, int own, bool host) {
        // The own index counts the host as 0, so with guests Alpha and Bravo an own index of 2
        // makes Bravo the local connection.
        NetState& n = *gNet;
        n.hostFlag = host ? 1 : 0;
        n.multiplayerMode = 1;
        n.connectionCount = 1 + int(guests.size());
        n.ownIndex = own;
        int i = 0;
        std::snprintf(n.connections[0].name, 24, "Host");
        n.connections[0].id = 1;
        n.connections[0].admin = 1;
        for (const char* g : guests) {
            ++i;
            Connection& c = n.connections[i];
            // Clears what an earlier Table or test step left in the record, such as ready, lagCode
            // or voted. The host's record gets only its name, id and admin flag set.
            c = Connection{};
            std::snprintf(c.name, sizeof c.name, "%s", g);
            std::snprintf(c.userName, sizeof c.userName, "%s_user", g);
            // Guests get ids 11, 12, 13 and so on, apart from their table indexes. Bravo, the
            // second guest, has id 12, which is the 12 in the driver change packets further down.
            c.id = uint8_t(10 + i);
        }
        for (int k = 0; k < n.connectionCount; ++k) n.sortedOrder[k] = uint8_t(k);
    }
    // The new screen is freed by its own update function when CloseAllScreens closes it. One frame
    // runs here, so the controls can be looked up as soon as Show returns.
    void Show(ScreenUpdateFn update = PanelUpdate) {
        auto* s = new PanelScreen();
        InitScreen(&s->head, nullptr, update, DefaultScreenKey, DefaultScreenMouse, "multi", 1, 0);
        h_.Start(&s->head);
        h_.Frame();
    }
    // The controls on the row of a name.
    std::vector<const InterfaceControl*> Row(const char* name) const {
        // A row is the set of controls with exactly the same top edge as the name. The pointers
        // lead into the shared control list, so take the row again after a frame. A name that
        // isn't shown gives an empty row.
        std::vector<const InterfaceControl*> row;
        const InterfaceControl* n = h_.Find(name);
        if (!n) return row;
        for (int i = 0; i < gInterfaceControls.count; ++i)
            if (gInterfaceControls.controls[i].y0 == n->y0) row.push_back(&gInterfaceControls.controls[i]);
        return row;
    }
    // With enabled false, a control with this text counts in either state; it does not have to be
    // disabled. With enabled true, the first control with the text decides.
    static bool Has(const std::vector<const InterfaceControl*>& row, const char* text, bool enabled) {
        for (const InterfaceControl* c : row)
            if (c->text.Set() && std::strcmp(c->text.Ptr<const char>(), text) == 0)
                return !enabled || ScreenHarness::Enabled(c);
        return false;
    }

    TempDir dir_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    ScreenHarness h_;
};

// The cases sit at the edges of three ranges. Up to 99 a code counts 10 ms steps (50 gives 500).
// From 100 to 189 it counts tenths of a second above 1.0 (150 gives 1.0 + 5.0 = 6.0). From 190 it
// is whole seconds, code minus 180 (255 gives 75). The result is true from 100 on.
TEST(LagCodeText, MillisecondsThenTenthsThenWholeSeconds) {
    struct Case {
        int code;
        const char* text;
        bool slow;
    } const cases[] = {{0, "0", false},    {50, "500", false}, {99, "990", false}, {100, "1.0", true},
                       {150, "6.0", true}, {189, "9.9", true}, {190, "10", true},  {200, "20", true},
                       {255, "75", true}};
    for (const Case& c : cases) {
        char text[12];
        EXPECT_EQ(FormatLagCode(c.code, text, sizeof text), c.slow) << c.code;
        EXPECT_STREQ(text, c.text) << c.code;
    }
}

TEST_F(ConnectionsPanel, HostSeesOptionsKickBanAndEachState) {
    Table({"Alpha", "Bravo", "Charlie"}, 0, true);
    gNet->connections[1].admin = 1;
    gNet->connections[2].ready = 1;
    gNet->connections[2].lagCode = 150;
    // Code 7 is below 100 and so reads as 70 ms, while Bravo's 150 reads as 6.0 seconds.
    gNet->connections[3].lagCode = 7;
    Show();
    EXPECT_TRUE(h_.Find("Connections (4)"));
    const auto host = Row("Host");
    EXPECT_TRUE(Has(host, "options", true));
    EXPECT_TRUE(Has(host, "local", false));
    EXPECT_FALSE(Has(host, "kick", false));
    const auto alpha = Row("Alpha");
    EXPECT_FALSE(Has(alpha, "kick", false)) << "another admin has no kick for an admin";
    EXPECT_TRUE(Has(alpha, "admin", false));
    const auto bravo = Row("Bravo");
    EXPECT_TRUE(Has(bravo, "kick", true));
    EXPECT_TRUE(Has(bravo, "ban", true));
    EXPECT_TRUE(Has(bravo, "ready", false));
    EXPECT_TRUE(Has(bravo, "6.0", false));
    const auto charlie = Row("Charlie");
    EXPECT_TRUE(Has(charlie, "remote", false));
    EXPECT_TRUE(Has(charlie, "70", false));
}

TEST_F(ConnectionsPanel, HostKicksAndBansByOrder) {
    gNetServices.applyImmediatePacket = ApplyImmediatePacket;  // the host applies its own orders
    Table({"Alpha", "Bravo"}, 0, true);
    Show();
    ASSERT_TRUE(Has(Row("Bravo"), "kick", true));
    const auto bravo = Row("Bravo");
    for (const InterfaceControl* c : bravo)
        if (c->text.Set() && std::strcmp(c->text.Ptr<const char>(), "ban") == 0) h_.Click(c);
    // The click only asks for the ban; the text entry with its prompt is checked after a further
    // frame.
    h_.Frame();
    EXPECT_STREQ(gDialogs.textEntry.prompt, "How many days to ban Bravo^8? (Bravo_user^8)");
    h_.Type("1000");
    // Key 13 is Enter, which ends the entry; the order is carried out by the time the next frame
    // has run.
    h_.Key(13);
    h_.Frame();
    EXPECT_FALSE(IsUserBanned("Bravo_user")) << "more days than a byte carries are refused";
    for (const InterfaceControl* c : Row("Bravo"))
        if (c->text.Set() && std::strcmp(c->text.Ptr<const char>(), "ban") == 0) h_.Click(c);
    h_.Frame();
    h_.Type("3");
    h_.Key(13);
    h_.Frame();
    // The ban is kept under the user name that Table made from the guest's name, not under the
    // name shown in the row.
    EXPECT_TRUE(IsUserBanned("Bravo_user"));
}

TEST_F(ConnectionsPanel, GuestSeesVotesOnlyWhenTheHostAllowsThem) {
    Table({"Alpha", "Bravo"}, 2, false);
    gNet->hostOptionFlags = 0;
    Show();
    EXPECT_FALSE(Has(Row("Alpha"), "kick", false)) << "no vote rule, no admin: no kick or ban";
    const auto host = Row("Host");
    EXPECT_TRUE(Has(host, "direct", false));
    EXPECT_FALSE(Has(host, "options", false));
    EXPECT_TRUE(Has(Row("Bravo"), "local", false));
    gNet->hostOptionFlags = 0x1;
    // The buttons follow hostOptionFlags at the time of drawing, so the changed flag shows only
    // after another frame.
    h_.Frame();
    EXPECT_TRUE(Has(Row("Alpha"), "kick", true));
    EXPECT_FALSE(Has(Row("Bravo"), "kick", false)) << "not on the own row";
}

TEST_F(ConnectionsPanel, GuestsHostRowShowsThePositionTransportAndAsksForTheOther) {
    // Static so that the lambda can count without a capture. It is set to 0 in a separate
    // statement because a static's initialiser runs once, and a test can be repeated in one
    // process.
    static int asked;
    asked = 0;
    gWindowServices.requestOtherTransport = [] { ++asked; };
    Table({"Alpha"}, 1, false);
    Show();
    ASSERT_TRUE(Has(Row("Host"), "UDP", true));
    ASSERT_TRUE(h_.ClickText("UDP"));
    EXPECT_EQ(asked, 1);
    gNet->clients[0].positionTransport = 1;  // the host confirmed TCP
    h_.Frame();
    const InterfaceControl* tcp = h_.Find("TCP");
    ASSERT_NE(tcp, nullptr);
    EXPECT_EQ(tcp->style->red, 255);
    EXPECT_EQ(tcp->style->green, 0);
}

TEST_F(ConnectionsPanel, RowsShrinkPastTwentyFourConnections) {
    Table({}, 0, true);
    gNet->connectionCount = 30;
    // Table wrote only the host, so the other 29 connections are filled in here, with ids 2 to 30
    // that stay clear of the host's 1.
    for (int i = 1; i < 30; ++i) {
        std::snprintf(gNet->connections[i].name, 24, "G%02d", i);
        gNet->connections[i].id = uint8_t(i + 1);
        gNet->sortedOrder[i] = uint8_t(i);
    }
    Show();
    const InterfaceControl* a = h_.Find("G01");
    const InterfaceControl* b = h_.Find("G02");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Thirty rows share the height of 24, so each is 24 / 30 = 0.8 of ConnectionRowHeight. The
    // distance between rows and the height of a row shrink alike, which leaves no gap or overlap.
    EXPECT_NEAR(b->y0 - a->y0, ConnectionRowHeight * 24.0f / 30.0f, 1e-5f);
    EXPECT_NEAR(a->y1 - a->y0, ConnectionRowHeight * 24.0f / 30.0f, 1e-5f);
}

TEST_F(ConnectionsPanel, OptionsOpensTheHostPanelWithTheLiveSettings) {
    // SetUp leaves this service empty, so a test that opens the host panel has to supply the
    // function that creates it.
    gConnectionsPanelServices.createHostPanel = CreateMultiplayerStartScreen;
    std::snprintf(gConfig.gameName, sizeof gConfig.gameName, "Night Owls");
    Table({"Alpha"}, 0, true);
    Show();
    ASSERT_TRUE(h_.ClickText("options"));
    // The click creates the child screen; this frame runs it through RunChildScreen, which puts
    // its controls in the list searched below.
    h_.Frame();
    ASSERT_NE(h_.top->child, nullptr);
    EXPECT_EQ(h_.top->child->update, UpdateHostPanel);
    for (const char* text : {"Night Owls", "Not connected to master", "Visibility :", "Host name :", "No bans",
                             "Max guests :", "Allow vote kick / ban :"})
        EXPECT_TRUE(h_.Find(text)) << text;
    // In game a host flag changes at once and goes to the guests as packet 54.
    const InterfaceControl* label = h_.Find("Pit stop required :");
    ASSERT_NE(label, nullptr);
    const InterfaceControl* toggle = nullptr;
    // The toggle is found by its place: on the label's line, to the right of it and with an owner.
    // If several controls fit, the last one is taken.
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.y0 == label->y0 && c.x0 > label->x1 && c.owner) toggle = &c;
    }
    ASSERT_NE(toggle, nullptr);
    const int before = gConfig.mpFlags;
    h_.Click(toggle);
    // The exclusive or checks that bit 64 flips and the other bits stay, whichever value the flag
    // started with.
    EXPECT_EQ(gConfig.mpFlags, before ^ 64);
    const uint32_t flags = uint32_t(gConfig.mpFlags);
    // The flags travel low byte first in bytes 4 and 5, so flags of 320 would be sent as 64, 1.
    const uint8_t packet[8] = {54, 0, 0, 0, uint8_t(flags), uint8_t(flags >> 8), 0, 0};
    bool queued = false;
    // Tries each offset, since other packets may be queued ahead of this one. The bound keeps the
    // eight compared bytes inside the used part of the bundle.
    for (int i = 1; i + 8 <= gNet->bundle[0] && !queued; ++i) queued = std::memcmp(gNet->bundle + i, packet, 8) == 0;
    EXPECT_TRUE(queued);
}

TEST_F(ConnectionsPanel, InGameListShowsLagVotesAndTagsAndShrinksPastThirtySix) {
    Table({"Alpha", "Bravo", "Charlie"}, 3, false);
    gNet->connections[1].lagCode = 100;
    gNet->connections[1].voted = 2;
    gNet->connections[2].lagCode = 50;
    gNet->connections[2].controlTag = "W";
    gNet->hostOptionFlags = 0;
    Show(ListUpdate);
    EXPECT_TRUE(h_.Find("Connections (4)"));
    EXPECT_TRUE(Has(Row("Alpha"), "1.0", false));
    EXPECT_TRUE(Has(Row("Alpha"), "X", false)) << "a vote to end shows its label";
    EXPECT_TRUE(Has(Row("Bravo"), "500", false));
    EXPECT_TRUE(Has(Row("Bravo"), "W", false)) << "no vote: the control tag";
    EXPECT_FALSE(Has(Row("Bravo"), "kick", false)) << "a guest without admin rights, no vote rule";
    gNet->hostOptionFlags = 0x1;
    h_.Frame();
    EXPECT_TRUE(Has(Row("Bravo"), "kick", true));
    EXPECT_FALSE(Has(Row("Charlie"), "kick", false)) << "not on the own row";
    EXPECT_FALSE(Has(Row("Host"), "kick", false));

    // Fills the table again under the open screen, now as the host; the same screen draws the
    // longer list at the next frame.
    Table({}, 0, true);
    gNet->connectionCount = 48;
    for (int i = 1; i < 48; ++i) {
        std::snprintf(gNet->connections[i].name, 24, "G%02d", i);
        gNet->sortedOrder[i] = uint8_t(i);
    }
    h_.Frame();
    const InterfaceControl* a = h_.Find("G01");
    const InterfaceControl* b = h_.Find("G02");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    const InterfaceControl* title = h_.Find("Connections (48)");
    ASSERT_NE(title, nullptr);
    // The title keeps its full height while the rows shrink, so it serves as the measure: 36 / 48
    // = 0.75 of it per row.
    EXPECT_NEAR((b->y0 - a->y0) / (title->y1 - title->y0), 36.0f / 48.0f, 1e-4f);
}

TEST_F(ConnectionsPanel, RaceDisplayShowsTheListOnlyInItsMode) {
    Table({"Alpha"}, 0, true);
    // The first case is the one combination that shows the list; each of the others changes a
    // single value of it.
    struct Case {
        int multiplayer, showNames, displayMode;
        bool shown;
    } const cases[] = {{1, 1, 1, true}, {0, 1, 1, false}, {1, 0, 1, false}, {1, 2, 1, false}, {1, 1, 0, false},
                       {1, 1, 2, false}};
    for (const Case& c : cases) {
        // Empties the control list, so that the count below belongs to this case alone and can be
        // held against the returned value.
        ResetInterfaceFrame();
        gNet->multiplayerMode = c.multiplayer;
        gConfig.showNames = c.showNames;
        EXPECT_EQ(DrawSessionConnectionList(c.displayMode), c.shown)
            << c.multiplayer << " " << c.showNames << " " << c.displayMode;
        EXPECT_EQ(gInterfaceControls.count > 0, c.shown);
    }
}

// The race buttons of the in-game list: a driver change asked, offered or refused by where the own car is, the own
// setup sent, another's setup saved once it was sent, and its car viewed.
TEST_F(ConnectionsPanel, InGameListRaceButtonsChangeDriversSendAndSaveSetupsAndViewCars) {
    Table({"Alpha", "Bravo", "Charlie"}, 1, false);
    InstallRaceNetLink();  // the race finds each connection's players as the program's does
    Race& race = *CreateRace();
    const char* names[3] = {"Alpha", "Bravo", "Charlie"};
    for (int c = 0; c < 3; ++c) {
        PlayerRecord r{};
        std::snprintf(r.name, sizeof r.name, "%s", names[c]);
        r.connectionId = gNet->connections[c + 1].id;
        r.kind = c == 0 ? LocalHuman : RemoteHuman;
        r.playerId = uint8_t(30 + c);
        const int slot = AddPlayerSlot(race, r);
        ASSERT_GE(slot, 0);
        // Charlie gets a player slot but no car, which is the case of a driver to whom the own car
        // can be offered.
        if (c < 2) {
            race.slots[slot].car = std::make_unique<Car>();
            std::memcpy(race.slots[slot].car->code, "XFG", 4);
        }
    }
    Car& own = *race.slots[0].car;
    own.timing.laps = 7;
    Car& bravos = *race.slots[1].car;
    bravos.ownSetup.frontWingAngle = 11;
    bravos.ownSetup.rearWingAngle = 13;
    Show(RaceListUpdate);

    const auto row = [&](const char* name) { return Row(name); };
    EXPECT_FALSE(Has(row("Alpha"), "T", false)) << "nothing on the own row";
    EXPECT_FALSE(Has(row("Alpha"), "SS", false));
    EXPECT_TRUE(Has(row("Bravo"), "T", true));
    EXPECT_TRUE(Has(row("Bravo"), "SS", true));
    EXPECT_FALSE(Has(row("Bravo"), "S", false)) << "no setup was sent by Bravo";
    EXPECT_TRUE(Has(row("Charlie"), "T", true)) << "the own car can be offered to a driver without one";

    // Draws a frame first so the row is current, and returns right after the click instead of
    // reading on through controls the click may have changed.
    const auto click = [&](const char* name, const char* text) {
        h_.Frame();
        for (const InterfaceControl* c : Row(name))
            if (c->text.Set() && std::strcmp(c->text.Ptr<const char>(), text) == 0) {
                h_.Click(c);
                return true;
            }
        return false;
    };
    // Throws away what the setup queued, because the cases compare the whole bundle with the
    // packets they expect.
    TakeBundle();
    struct Case {
        const char* note;
        bool ownCar;
        int pitState;
        std::vector<std::vector<uint8_t>> packets;
        bool refused;
    };
    // The packet expected ahead of an offer: type 74, Alpha's player id 30 in byte 1 and the 7
    // laps set on the own car in byte 6.
    std::vector<uint8_t> state(20, 0);
    state[0] = 74;
    state[1] = 30;
    state[2] = 1;
    state[6] = 7;
    state[16] = state[17] = state[18] = state[19] = 0xFF;  // no best lap yet
    // In a type 71 packet byte 1 is 2 for an offer and 1 for a request, and byte 2 is Bravo's
    // connection id. The case without an own car has to stay last: it destroys the car, and the
    // other cases write to it.
    const std::vector<Case> cases = {
        {"own car on the track: refused", true, 0, {}, true},
        {"own car done in the pits: offered", true, 4, {state, {71, 2, 12, 0}}, false},
        {"no own car: Bravo's asked for", false, 0, {{71, 1, 12, 0}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        // The message check must see only what this case's click added.
        ResetMessageList();
        if (!c.ownCar) race.slots[0].car.reset();
        else race.slots[0].car->pitState = uint8_t(c.pitState);
        h_.Frame();
        ASSERT_TRUE(click("Bravo", "T"));
        EXPECT_EQ(TakeBundle(), c.packets);
        EXPECT_EQ(MessageListHas("You can only change drivers"), c.refused);
    }

    // The last case removed the own car, and the setup is still sent without it.
    ASSERT_TRUE(click("Bravo", "SS"));
    EXPECT_EQ(TakeBundle(), (std::vector<std::vector<uint8_t>>{{35, 2, 0, 0}}));
    EXPECT_TRUE(MessageListHas("Sent setup"));

    // Bravo sent its setup: "S" saves it under a name of the driver's, once.
    gNet->connections[2].noticeShown = 1;
    gSession = new GameSession();
    h_.Frame();
    ASSERT_TRUE(click("Bravo", "S"));
    h_.Frame();
    h_.Type("Fast");
    h_.Key(13);
    h_.Frames(2);
    // The file is Bravo's car setup as the setup writer writes it.
    ASSERT_TRUE(bravos.ownSetup.Save("expected.set"));
    std::vector<uint8_t> written, expected;
    // The file name joins the car's code and the typed name: "XFG" and "Fast" give XFG_Fast.set.
    // The relative path leads into the test's temporary folder.
    ASSERT_TRUE(platform::ReadWholeFile("data/setups/XFG_Fast.set", written)) << "the setup file was written";
    ASSERT_TRUE(platform::ReadWholeFile("expected.set", expected));
    EXPECT_EQ(written, expected);
    EXPECT_TRUE(MessageListHas("Saved setup"));
    // Saving clears the mark, so the "S" button is gone at the next frame until it is set again.
    EXPECT_EQ(gNet->connections[2].noticeShown, 0);
    h_.Frame();
    EXPECT_FALSE(Has(Row("Bravo"), "S", false));

    // The tag column views a connection's car.
    gNet->connections[2].controlTag = "M";
    h_.Frame();
    ASSERT_TRUE(click("Bravo", "M"));
    EXPECT_EQ(gSession->viewedCar, &bravos);
    // viewedCar points to a car that the race owns, so the session goes first. TearDown frees
    // neither the session nor the race, nor does it remove the net link, so the test does it here.
    delete gSession;
    gSession = nullptr;
    FreeRace();
    RemoveRaceNetLink();
}

}  // namespace
