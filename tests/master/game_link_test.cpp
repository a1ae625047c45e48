// The game's master connection against the real korvane-master: a host registers through it, and a guest's join
// by name reaches the host's handler, whose answer gives the guest its ticket.
#include "core/config_keys.h"
#include "master_fixture.h"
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

}  // namespace
