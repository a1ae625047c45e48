// The game-list screen in a screen harness against the real korvane-master: hosts registered with the master and
// answering the UDP host check as small scripted hosts of the test (their replies written here from the wire
// format), the table with its sort and filters, a join from the list, and the meeting room with a second client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/command_line.h"
#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "interface/dialogs.h"
#include "interface/interface_colours.h"
#include "interface/interface_services.h"
#include "interface/text_entry.h"
#include "interface/interface_controls.h"
#include "core/main_window.h"
#include "platform/window/platform_window.h"
#include "platform/window/virtual_keys.h"
#include "net/join_client.h"
#include "net/master_link.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "master_fixture.h"
#include "screens/game_list_screen.h"
#include "screens/join_screen.h"
#include "screens/multiplayer_screen.h"
#include "screens/screens_state.h"
#include "support/screen_harness.h"
#include "support/working_folder.h"

namespace {

// A host as the check sees it: a UDP socket on a loopback port that answers every query.
struct ScriptedHost {
    int fd = -1;
    uint16_t port = 0;
    std::string name;
    bool textReply = false;  // answers with a text (a host of another version)
    uint8_t connections = 0;
    int queries = 0;

    bool Open() {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return false;
        port = ntohs(a.sin_port);
        return true;
    }
    ~ScriptedHost() {
        if (fd >= 0) close(fd);
    }

    // A reply of every part: name; version E3; cars 1 and 2, rules vote and qualifying; 12 connections with 2 kept
    // for admins and `connections` in use on Harrowvale's first configuration; 20 cars, 5 in the race.
    void Answer() {
        uint8_t query[64];
        sockaddr_in from{};
        socklen_t length = sizeof from;
        for (;;) {
            const ssize_t got = recvfrom(fd, query, sizeof query, 0, reinterpret_cast<sockaddr*>(&from), &length);
            if (got <= 0) return;
            if (got != 12 || query[0] != 12 || query[1] != 2) continue;
            ++queries;
            uint8_t r[64] = {};
            size_t size = 64;
            r[2] = query[2], r[3] = query[3];
            if (textReply) {
                size = 36;
                r[1] = 1;
                std::strncpy(reinterpret_cast<char*>(r + 4), name.c_str(), 31);
            } else {
                r[1] = 3;
                r[4] = 31;
                std::strncpy(reinterpret_cast<char*>(r + 8), name.c_str(), 31);
                r[42] = 'E', r[43] = 3;
                r[44] = 0x6;
                r[48] = 0x5;
                r[52] = 12, r[53] = 2, r[54] = connections, r[56] = 'H', r[57] = 'A', r[58] = 1, r[59] = 0;
                r[60] = 20, r[61] = 5;
            }
            r[0] = uint8_t(size);
            sendto(fd, r, size, 0, reinterpret_cast<sockaddr*>(&from), length);
        }
    }
};

class GameListScreenTest : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        folder_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        ResetNetState();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        ClearGameListHosts();
        gMainLoop.startMode = StartPlain;
        gMainLoop.gameTime = 1000;
        std::strcpy(gConfig.masterHost, "127.0.0.1");
        gConfig.masterPort = master_.Port();
        gMultiplayerServices = MultiplayerServices{};
        gMultiplayerServices.createGameListScreen = CreateGameListScreen;
        ResetMasterRecord();
    }
    void TearDown() override {
        CloseAll();
        ResetMasterRecord();
        SetMasterAccount("", "");
        gHostOptions.accountPassword[0] = 0;
        CloseNetwork();
        ClearGameListHosts();
        gMultiplayerServices = MultiplayerServices{};
        ResetScreensState();
        ResetNetState();
    }

    void CloseAll() {
        for (int i = 0; i < 50 && h_.top; ++i) {
            Screen* parent = nullptr;
            Screen* s = h_.top;
            while (s->child) {
                parent = s;
                s = s->child;
            }
            s->alive = 0;
            Screen* next = s->update ? s->update(s) : nullptr;
            if (parent) parent->child = next == s ? nullptr : next;
            else h_.top = next == s ? nullptr : next;
        }
    }

    // Frames of 25 ms of game time with the scripted hosts answering, until the condition holds (or 600 frames).
    template <typename Done>
    bool FramesUntil(Done done) {
        for (int i = 0; i < 600; ++i) {
            for (ScriptedHost* host : hosts_) host->Answer();
            gMainLoop.frameTime = 25;
            gMainLoop.stepTime = 25;
            gMainLoop.gameTime += 25;
            h_.Frame();
            if (done()) return true;
            usleep(3000);
        }
        return false;
    }

    GameListScreen* List() const {
        Screen* s = h_.top ? h_.top->child : nullptr;
        return s && s->update == UpdateGameListScreen ? reinterpret_cast<GameListScreen*>(s) : nullptr;
    }
    bool Shown(const char* text) const { return h_.Find(text) != nullptr; }
    std::string Status() const { return List() ? List()->status : ""; }

    void OpenList() {
        h_.Start(CreateMultiplayerScreen(nullptr));
        h_.Frame();
        ASSERT_TRUE(h_.ClickText("Display list of hosts"));
        ASSERT_NE(List(), nullptr);
    }

    ScreenHarness h_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    std::vector<ScriptedHost*> hosts_;
};

TEST_F(GameListScreenTest, ListsCheckedHostsSortsFiltersAndJoinsFromTheList) {
    ScriptedHost alpha, bravo, old;
    alpha.name = "Alpha", alpha.connections = 3;
    bravo.name = "Bravo", bravo.connections = 0;
    old.name = "Old version", old.textReply = true;
    for (ScriptedHost* host : {&alpha, &bravo, &old}) {
        ASSERT_TRUE(host->Open());
        hosts_.push_back(host);
    }
    auto a = RegisterHost("HostOne", "Alpha", alpha.port);
    auto b = RegisterHost("HostTwo", "Bravo", bravo.port);
    auto c = RegisterHost("GuestThree", "Old", old.port);
    gConfig.mpFilter = HostFilterHideUnchecked;  // empty, private and public hosts all shown

    OpenList();
    ASSERT_TRUE(FramesUntil([&] { return List()->session.state == ListShown; })) << Status();
    EXPECT_EQ(Status(), "Can join 2 - [No reply 0] - [Wrong version 1] - CLICK name to join");
    const InterfaceControl* alphaName = h_.Find("Alpha");
    ASSERT_TRUE(ScreenHarness::Enabled(alphaName));
    // Alpha's row: version, track by its configuration's name, cars in the race, open connections (12 less 2).
    for (const char* text : {"E3", "^LHA National", "5/20", "3/10", "Wrong version", "[1]"})
        EXPECT_TRUE(Shown(text)) << text;
    EXPECT_EQ(alpha.queries, 2);  // the name query, then the one for the rest

    // By name: Alpha above Bravo. Then empty hosts hidden and shown again, without asking the hosts again.
    ASSERT_TRUE(h_.ClickText("Name"));
    h_.Frame();
    ASSERT_TRUE(Shown("Bravo"));
    EXPECT_LT(h_.Find("Alpha")->y0, h_.Find("Bravo")->y0);
    ASSERT_TRUE(h_.ClickText("Empty"));
    h_.Frame();
    EXPECT_FALSE(Shown("Bravo"));
    EXPECT_TRUE(Shown("Alpha"));
    EXPECT_EQ(gConfig.mpFilter & HostFilterHideEmpty, int(HostFilterHideEmpty));
    ASSERT_TRUE(h_.ClickText("Empty"));
    h_.Frame();
    EXPECT_TRUE(Shown("Bravo"));
    EXPECT_EQ(alpha.queries + bravo.queries, 4);

    // A click on the name opens the join screen for that host's address and port.
    h_.Click(h_.Find("Alpha"));
    Screen* child = List()->head.child;
    ASSERT_NE(child, nullptr);
    ASSERT_EQ(child->update, UpdateJoinScreen);
    const JoinScreen* join = reinterpret_cast<const JoinScreen*>(child);
    EXPECT_STREQ(join->selectedHostName, "Alpha");
    EXPECT_STREQ(join->hostAddress, "127.0.0.1");
    EXPECT_EQ(std::string(join->hostPort), std::to_string(alpha.port));
}

TEST_F(GameListScreenTest, HostThatStopsAnsweringCountsAsNoReply) {
    ScriptedHost quiet;
    quiet.name = "Quiet";
    ASSERT_TRUE(quiet.Open());  // never answers: not in hosts_
    auto host = RegisterHost("HostOne", "Quiet", quiet.port);
    gConfig.mpFilter = HostFilterHideUnchecked;
    OpenList();
    ASSERT_TRUE(FramesUntil([&] { return List()->session.state == ListShown; })) << Status();
    EXPECT_EQ(Status(), "Can join 0 - [No reply 1] - [Wrong version 0] ");
    EXPECT_FALSE(Shown("Quiet"));

    // While connect attempts still run the status says so; closing the list abandons them.
    gConnectSlots[5].state = 1;
    gConnectSlots[6].state = 1;
    ASSERT_TRUE(FramesUntil([] { return true; }));
    EXPECT_EQ(Status(), "Closing 2 connects");
    gConnectSlots[6].state = 0;
    ASSERT_TRUE(FramesUntil([] { return true; }));
    EXPECT_EQ(Status(), "Closing 1 connect");
    CloseGameList(List());
    EXPECT_EQ(gConnectSlots[5].state.load(), 2) << "abandoned";
    EXPECT_EQ(gConnectSlots[6].state.load(), 0) << "a free slot stays free";
    gConnectSlots[5].state = 0;
}

// The "?" of a row asks the master, through the meeting room, for the racers on that host: the room opens for it,
// the request waits for the room's acknowledgement, and the racer's name is asked for and shown. Then the host is
// joined from the room.
TEST_F(GameListScreenTest, DetailsButtonShowsTheRacersOnAHostThenTheRoomGoesThere) {
    ScriptedHost alpha;
    alpha.name = "Alpha", alpha.connections = 1;
    ASSERT_TRUE(alpha.Open());
    hosts_.push_back(&alpha);
    auto host = RegisterHost("HostOne", "Alpha", alpha.port);
    std::vector<uint8_t> users(100, 0);
    std::memcpy(users.data(), "HP2", 3);
    master::Put32(users.data() + 4, 4);  // GuestTwo's account id
    ASSERT_TRUE(host->Send(users));
    std::strcpy(gConfig.masterUser, "GuestOne");
    std::strcpy(gHostOptions.accountPassword, "pass-GuestOne");
    gConfig.mpFilter = HostFilterHideUnchecked;
    OpenList();
    ASSERT_TRUE(FramesUntil([&] { return List()->session.state == ListShown && Shown("Alpha"); })) << Status();
    EXPECT_FALSE(Shown("GuestTwo"));
    h_.Click(h_.Find("?", KindButton));
    ASSERT_TRUE(FramesUntil([&] { return List()->session.room.detailsShown && Shown("GuestTwo"); })) << Status();
    EXPECT_EQ(List()->session.meetingMode, 3);
    EXPECT_EQ(List()->session.room.detailsCount, 1);
    EXPECT_STREQ(List()->session.room.detailsHostName, "Alpha");
    EXPECT_EQ(h_.Find("?", KindButton)->style, &gColours.buttonGreen);  // lit: the room shows this host

    // A click on the name in the room tells the room where the guest goes; the master ends the session, the room
    // closes and the join opens for that host.
    h_.Frame();
    h_.Click(h_.Find("Alpha", KindButton));
    EXPECT_EQ(List()->session.state, ListChosenHost);
    ASSERT_TRUE(FramesUntil([&] { return List()->head.child != nullptr; })) << Status();
    EXPECT_EQ(List()->session.meetingMode, 0);
    EXPECT_FALSE(IsMasterOpen());
    ASSERT_EQ(List()->head.child->update, UpdateJoinScreen);
    EXPECT_STREQ(reinterpret_cast<const JoinScreen*>(List()->head.child)->selectedHostName, "Alpha");
}

// The next chat line of the meeting room that the other client receives from someone else (the master relays
// its own lines back to it too).
bool ReceiveChat(mastertest::Client& client, uint32_t ownId, std::string* text) {
    std::vector<uint8_t> m;
    while (client.Receive(m)) {
        if ((m.size() == 28 || m.size() == 68 || m.size() == 100) && master::Get32(m.data()) != ownId) {
            *text = mastertest::TextOf(m, 4);
            return true;
        }
    }
    return false;
}

TEST_F(GameListScreenTest, MeetingRoomChatsAndSeesUsersEnterAndLeave) {
    // The account as the multiplayer screen takes it: the name from the settings, the password typed.
    std::strcpy(gConfig.masterUser, "GuestOne");
    std::strcpy(gHostOptions.accountPassword, "pass-GuestOne");
    OpenList();
    ASSERT_TRUE(FramesUntil([&] { return List()->session.state == ListShown; })) << Status();
    EXPECT_EQ(Status(), "Can join 0 - [No reply 0] - [Wrong version 0] ");
    ASSERT_TRUE(h_.ClickText("Meeting room (0)"));
    ASSERT_TRUE(FramesUntil([&] { return Shown("Welcome!  You are the first racer in the room"); })) << Status();

    auto other = Open(master::JobMeeting, "GuestTwo");
    ASSERT_TRUE(FramesUntil([&] { return Shown("GuestTwo") && Shown("entered the room"); }));
    // A click on a name starts a line to that person; "Find" starts a search; "Sound" silences the room.
    h_.Click(h_.Find("GuestTwo", KindButton));
    EXPECT_STREQ(List()->entry, "^3GuestTwo^7 - ^8");
    h_.Frame();
    ASSERT_TRUE(h_.ClickText("Find"));
    EXPECT_STREQ(List()->entry, "/find ");
    h_.Key(27);  // Esc empties the line
    EXPECT_STREQ(List()->entry, "");
    h_.Frame();
    const int options = gConfig.editorOptions;
    ASSERT_TRUE(h_.ClickText("Sound"));
    EXPECT_EQ(gConfig.editorOptions, options ^ 8);
    h_.Frame();
    EXPECT_TRUE(Shown("Sound : [off]"));
    uint8_t chat[100];
    ASSERT_TRUE(other->Send(chat, size_t(BuildChatMessage("hello room", chat))));
    ASSERT_TRUE(FramesUntil([&] { return Shown("hello room"); }));
    // The entry's sound (2) played; the chat sound (1) did not, the room being silenced by then.
    EXPECT_NE(std::find(h_.sounds.begin(), h_.sounds.end(), 2), h_.sounds.end());
    EXPECT_EQ(std::find(h_.sounds.begin(), h_.sounds.end(), 1), h_.sounds.end());
    const uint32_t otherId = List()->session.room.lines[MeetingMaxLines - 1].userId;
    ASSERT_NE(otherId, 0u);

    // Typed lines go to the room; a second Enter within a second only empties the line.
    h_.Type("hi there");
    h_.Key(13);
    h_.Type("too soon");
    h_.Key(13);
    EXPECT_STREQ(List()->entry, "");
    std::string text;
    ASSERT_TRUE(ReceiveChat(*other, otherId, &text));
    EXPECT_EQ(text, "hi there");
    ASSERT_TRUE(FramesUntil([&] { return Shown("hi there"); }));
    gMainLoop.gameTime += MeetingChatGapMs;
    h_.Type("/me waves");
    h_.Key(13);
    ASSERT_TRUE(ReceiveChat(*other, otherId, &text));
    EXPECT_EQ(text, "/me waves");  // not "too soon"
    ASSERT_TRUE(FramesUntil([&] { return Shown("waves"); }));  // shown as an action, without "/me "

    other->Close();
    ASSERT_TRUE(FramesUntil([&] { return Shown("left the room") && !h_.Find("GuestTwo", KindButton); }));

    // Leaving the room keeps the list.
    ASSERT_TRUE(h_.ClickText("Leave"));
    h_.Frame();
    EXPECT_EQ(List()->session.meetingMode, 0);
    EXPECT_FALSE(IsMasterOpen());
    EXPECT_TRUE(Shown("List of Hosts"));
}

// The chat line is the program's entry line: editing keys work inside it, a function key's message goes out at
// once as a line of its own, and the input method's composition is drawn at the cursor until it is committed.
TEST_F(GameListScreenTest, TheChatLineTakesKeySetTextsAndTheInputMethod) {
    std::strcpy(gConfig.masterUser, "GuestOne");
    std::strcpy(gHostOptions.accountPassword, "pass-GuestOne");
    gInterfaceServices.functionKeyText = [](int number) { return number == 4 ? "good race all" : ""; };
    OpenList();
    ASSERT_TRUE(FramesUntil([&] { return List()->session.state == ListShown; })) << Status();
    ASSERT_TRUE(h_.ClickText("Meeting room (0)"));
    ASSERT_TRUE(FramesUntil([&] { return Shown("Welcome!  You are the first racer in the room"); })) << Status();
    auto other = Open(master::JobMeeting, "GuestTwo");
    ASSERT_TRUE(FramesUntil([&] { return Shown("GuestTwo") && Shown("entered the room"); }));
    const uint32_t otherId = List()->session.room.lines[MeetingMaxLines - 1].userId;
    ASSERT_NE(otherId, 0u);
    auto keyDown = [](int key) {
        platform::PlatformEvent e;
        e.type = platform::PlatformEventType::KeyDown;
        e.virtualKey = key;
        DispatchPlatformEvent(e);
        e.type = platform::PlatformEventType::KeyUp;
        DispatchPlatformEvent(e);
    };
    auto textEvent = [](platform::PlatformEventType type, const char* utf8, int cursor) {
        platform::PlatformEvent e;
        e.type = type;
        std::snprintf(e.text, sizeof e.text, "%s", utf8);
        e.cursor = cursor;
        DispatchPlatformEvent(e);
    };

    // Editing inside the line: "hllo", two steps left, "e" typed there.
    h_.Type("hllo");
    h_.Key(KeyArrowLeft);
    h_.Key(KeyArrowLeft);
    h_.Key(KeyArrowLeft);
    h_.Type("e");
    EXPECT_STREQ(List()->entry, "hello");
    h_.Key(KeyEnd);

    // The composition shows at the cursor of the drawn line; the committed text lands in the line.
    textEvent(platform::PlatformEventType::TextEditing, " caf\xC3\xA9", 5);
    h_.Frame();
    const InterfaceControl* line = h_.Find("hello", KindTextLine);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->p1.Int(), 5) << "the cursor, where the composition is drawn";
    EXPECT_STREQ(gEntry.composition, " caf\xE9");
    EXPECT_GT(gEntry.imeRoom, 0) << "the input method is open for the line";
    textEvent(platform::PlatformEventType::TextEditing, "", 0);
    textEvent(platform::PlatformEventType::Text, " caf\xC3\xA9", 0);
    EXPECT_STREQ(List()->entry, "hello caf\xE9");
    h_.Key(13);
    std::string text;
    ASSERT_TRUE(ReceiveChat(*other, otherId, &text));
    EXPECT_EQ(text, "hello caf\xE9");

    // F5 (the fifth key-set text) while a line is being typed: the text joins it and goes at once.
    gMainLoop.gameTime += MeetingChatGapMs;
    h_.Type("gg ");
    keyDown(vk::F5);
    h_.Frame();
    ASSERT_TRUE(ReceiveChat(*other, otherId, &text));
    EXPECT_EQ(text, "gg good race all");
    EXPECT_STREQ(List()->entry, "");

    // Out of the room the line and the input method are given up.
    ASSERT_TRUE(h_.ClickText("Leave"));
    h_.Frame();
    EXPECT_EQ(gEntry.owner, nullptr);
    EXPECT_EQ(gEntry.imeRoom, 0);
    keyDown(vk::F5);
    EXPECT_EQ(gMainWindow.functionKeyInsert, 0) << "no line to take the text";
}

}  // namespace
