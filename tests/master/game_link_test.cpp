// The game's master connection against the real korvane-master: a host registers through it, and a guest's join
// by name reaches the host's handler, whose answer gives the guest its ticket.
#include "core/config_keys.h"
#include "master_fixture.h"
#include "net/game_list.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_state.h"

namespace {

std::vector<std::vector<uint8_t>> gReceived;

void Collect(int length, const uint8_t* payload) {
    gReceived.emplace_back(payload, payload + length);
}

// Polls the game's master connection with the handler until a message has come or the time is up.
bool PollUntilMessage(MasterHandler handler, size_t count) {
    for (int i = 0; i < 300 && gReceived.size() < count; ++i) {
        if (!PollMaster(handler))
            return false;
        usleep(10000);
    }
    return gReceived.size() >= count;
}

class GameLinkTest : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        savedConfig_ = gConfig;
        savedNet_ = gNet;
        gNet = net_.get();
        gReceived.clear();
        std::strcpy(gConfig.masterHost, "127.0.0.1");
        gConfig.masterPort = master_.Port();
        std::strcpy(gConfig.gameName, "Linked Host");
        std::strcpy(gConfig.gamePort, "45678");
        gConfig.gamePass[0] = 0;
        gConfig.connToMaster = 1;
        ResetMasterRecord();
    }
    void TearDown() override {
        ResetMasterRecord();
        SetMasterAccount("", "");
        gMasterAdmission = MasterAdmissionServices{};
        gConfig = savedConfig_;
        gNet = savedNet_;
    }

    Config savedConfig_;
    NetState* savedNet_ = nullptr;
    std::unique_ptr<NetState> net_ = std::make_unique<NetState>();
};

TEST_F(GameLinkTest, HostRegistersAndAnswersAJoinByName) {
    SetMasterAccount("HostOne", "pass-HostOne");
    ASSERT_TRUE(ConnectToMaster(MasterJobRegisterHost, false)) << MasterConnectResultText(gMaster.result, nullptr);
    ASSERT_TRUE(PollUntilMessage(Collect, 1));
    ASSERT_EQ(gReceived[0].size(), 8u);
    EXPECT_EQ(gReceived[0][0], 0);  // accepted
    EXPECT_EQ(ListedPorts(mastertest::ListRequest()), std::vector<uint16_t>{45678});

    gMasterAdmission.joinRequest = [](const uint8_t*) { return 0; };
    auto guest = Open(master::JobJoinByName, "GuestOne", "linked host");
    for (int i = 0; i < 300; ++i) {
        ASSERT_TRUE(PollMaster(HandleMasterPacketHost));
        std::vector<uint8_t> reply;
        if (guest->Receive(reply, 10)) {
            ASSERT_EQ(reply.size(), 20u);
            EXPECT_EQ(master::Get16(reply.data() + 2), 45678);
            EXPECT_EQ(master::Get32(reply.data() + 8), 3u);  // GuestOne's id is the ticket
            return;
        }
    }
    FAIL() << "no join reply";
}

TEST_F(GameLinkTest, OperatorOrdersReachTheGamesHost) {
    SetMasterAccount("HostOne", "pass-HostOne");
    ASSERT_TRUE(ConnectToMaster(MasterJobRegisterHost, false));
    ASSERT_TRUE(PollUntilMessage(Collect, 1));
    gNet->connectionCount = 3;
    gNet->connections[1].masterId = 4;
    gNet->connections[2].masterId = 3;  // GuestOne
    gMaster.acceptedVersionCount = 0;
    ASSERT_EQ(mastertest::RunProgram(Program, {"versions", "Linked Host", "0", "69", "70", "--db", database_}, ""), 0);
    ASSERT_EQ(mastertest::RunProgram(Program, {"kick", "Linked Host", "GuestOne", "--db", database_}, ""), 0);
    for (int i = 0; i < 300 && gNet->connections[2].kick == KickNone; ++i) {
        ASSERT_TRUE(PollMaster(HandleMasterPacketHost));
        usleep(10000);
    }
    EXPECT_EQ(gNet->connections[2].kick, KickKicked);
    EXPECT_EQ(gNet->connections[1].kick, KickNone);
    ASSERT_EQ(gMaster.acceptedVersionCount, 2);
    EXPECT_EQ(gMaster.acceptedVersions[0], 69);
    EXPECT_EQ(gMaster.acceptedVersions[1], 70);
}

TEST_F(GameLinkTest, WrongPasswordAndNoServerAreReported) {
    SetMasterAccount("HostOne", "not the password");
    ASSERT_TRUE(ConnectToMaster(MasterJobRegisterHost, false));
    ASSERT_TRUE(PollUntilMessage(Collect, 1));
    EXPECT_EQ(mastertest::TextOf(gReceived[0]), "GAME password does not match");

    master_.Stop();
    EXPECT_FALSE(ConnectToMaster(MasterJobList, false));
    EXPECT_EQ(gMaster.result, MasterResultConnect);
    bool help = false;
    EXPECT_STREQ(MasterConnectResultText(gMaster.result, &help), "Could not connect to master server");
    EXPECT_TRUE(help);
    std::strcpy(gConfig.masterHost, "no-such-host.invalid");
    EXPECT_FALSE(ConnectToMaster(MasterJobList, false));
    EXPECT_EQ(gMaster.result, MasterResultResolve);
}

bool WaitForReport() {
    for (int i = 0; i < 1500 && gReport.running; ++i)
        usleep(10000);
    return !gReport.running;
}

TEST_F(GameLinkTest, ReportingThreadRegistersAndTheUpkeepReportsUsers) {
    SetMasterAccount("HostOne", "pass-HostOne");
    ASSERT_TRUE(StartReportThread());
    ASSERT_TRUE(WaitForReport());
    ASSERT_EQ(gReport.status, ReportNone) << ReportStatusText(gReport.status);
    EXPECT_EQ(gReport.accepted, 1);
    EXPECT_EQ(gMaster.hostMasterId, 1u);

    // A live host with GuestOne connected: the upkeep sends the host information and the user list.
    gMasterUpkeep = MasterUpkeepState{};
    gNet->multiplayerMode = 1;
    gNet->connectionCount = 2;
    gNet->connections[0].masterId = 1;
    gNet->connections[1].masterId = 3;
    gNet->settings.allowedCars = 1u << 4;
    gNet->frameMs = 10;
    MasterUpkeep();
    std::vector<uint16_t> listed;
    for (int i = 0; i < 100 && listed.empty(); ++i) {
        listed = ListedPorts(mastertest::ListRequest(1u << 4, 0, 0, 0, master::FilterHideEmpty));
        MasterUpkeep();
    }
    EXPECT_EQ(listed, std::vector<uint16_t>{45678});
    auto finder = Open(master::JobFindUser, "GuestTwo", "GuestOne");
    std::vector<uint8_t> location;
    ASSERT_TRUE(finder->Receive(location));
    EXPECT_EQ(mastertest::TextOf(location), "Linked Host");
}

// A host set to one address meets the master from it; an address that is not this machine's fails to bind.
TEST_F(GameLinkTest, HostConnectsFromItsHostingAddress) {
    SetMasterAccount("HostOne", "pass-HostOne");
    std::strcpy(gConfig.gameIp, "127.0.0.2");
    ASSERT_TRUE(ConnectToMaster(MasterJobRegisterHost, true)) << MasterConnectResultText(gMaster.result, nullptr);
    ASSERT_TRUE(PollUntilMessage(Collect, 1));
    EXPECT_NE(master_.Log().find("registered by HostOne at 127.0.0.2:45678"), std::string::npos) << master_.Log();
    ResetMasterRecord();

    std::strcpy(gConfig.gameIp, "192.0.2.1");  // a documentation address, on no interface here
    EXPECT_FALSE(ConnectToMaster(MasterJobRegisterHost, true));
    EXPECT_EQ(gMaster.result, MasterResultBind);
    EXPECT_STREQ(MasterConnectResultText(gMaster.result, nullptr), "ConnectToMaster : bind failed");
}

TEST_F(GameLinkTest, ReportingThreadReportsANameInUse) {
    auto other = RegisterHost("HostTwo", "Linked Host", 41000);
    SetMasterAccount("HostOne", "pass-HostOne");
    ASSERT_TRUE(StartReportThread());
    EXPECT_FALSE(StartReportThread());  // one at a time
    ASSERT_TRUE(WaitForReport());
    EXPECT_EQ(gReport.status, ReportNameInUse);
    EXPECT_STREQ(ReportStatusText(gReport.status), "Host name is already in use");
    EXPECT_FALSE(IsMasterOpen());
}

GameListSession* gSession = nullptr;

void ToGameList(int length, const uint8_t* payload) {
    HandleGameListMasterMessage(*gSession, length, payload);
}

bool WaitForMasterThread() {
    for (int i = 0; i < 500 && gMaster.threadRunning; ++i)
        usleep(10000);
    return gMaster.active;
}

// Reads the game's master connection into the session, sending what the session asks to send, as the screen
// does each frame, until the condition holds or the time is up.
template <typename Done>
bool PollSession(Done done) {
    for (int i = 0; i < 300 && !done(); ++i) {
        if (!PollMaster(ToGameList))
            return false;
        for (const auto& message : gSession->outgoing)
            SendToMaster(message.data(), int(message.size()));
        gSession->outgoing.clear();
        usleep(10000);
    }
    return done();
}

TEST_F(GameLinkTest, GameListReceivesTheHostsAndTheMeetingRoomItsGuests) {
    auto host = RegisterHost("HostOne", "Alpha", 46100);
    GameListSession session;
    gSession = &session;
    ASSERT_TRUE(StartMasterThread(MasterJobList));
    ASSERT_TRUE(WaitForMasterThread()) << MasterConnectResultText(gMaster.result, nullptr);
    ASSERT_TRUE(PollSession([&] { return session.state == ListComplete; })) << session.messageBox;
    ASSERT_EQ(session.masterHosts.size(), 1u);
    EXPECT_EQ(session.masterHosts[0].port, 46100);
    EXPECT_EQ(session.masterHosts[0].masterFlags & 8, 8);
    CloseMasterConnection();

    // The meeting room: this program as GuestOne, another client as GuestTwo who enters and chats.
    GameListSession room;
    gSession = &room;
    room.meetingMode = 1;
    SetMasterAccount("GuestOne", "pass-GuestOne");
    ASSERT_TRUE(StartMasterThread(MasterJobMeeting));
    ASSERT_TRUE(WaitForMasterThread());
    ASSERT_TRUE(PollSession([&] { return room.state == ListShown; })) << room.messageBox;
    EXPECT_EQ(room.room.nameCount, 1);
    auto other = Open(master::JobMeeting, "GuestTwo");
    ASSERT_TRUE(PollSession([&] { return room.room.nameCount == 2; }));
    ASSERT_TRUE(PollSession([&] { return std::strcmp(room.room.names[1].name, "GuestTwo") == 0; }));
    uint8_t chat[100];
    const int length = BuildChatMessage("hello room", chat);
    ASSERT_TRUE(other->Send(chat, size_t(length)));
    ASSERT_TRUE(PollSession([&] { return std::strcmp(room.room.lines[MeetingMaxLines - 1].text, "hello room") == 0; }));
    EXPECT_STREQ(room.room.lines[MeetingMaxLines - 1].name, "GuestTwo");
    EXPECT_EQ(room.room.lines[MeetingMaxLines - 1].kind, LineChat);
    other->Close();
    ASSERT_TRUE(PollSession([&] { return room.room.nameCount == 1; }));
    EXPECT_STREQ(room.room.lines[MeetingMaxLines - 1].text, "left the room");
    gSession = nullptr;
}

}  // namespace
