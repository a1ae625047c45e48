// The game's master connection against the real korvane-master: a host registers through it, and a guest's join
// by name reaches the host's handler, whose answer gives the guest its ticket. A racing host's reports: the race
// state and its drivers' cars as the master shows them in a host's details, kept when the master is lost and the
// host registers again mid-race; bans, garage and grid leaves and result records reach it without the host being
// dropped.
#include "core/car_tables.h"
#include "core/command_line.h"
#include "core/config_keys.h"
#include "master_fixture.h"
#include "net/game_list.h"
#include "net/master_link.h"
#include "net/master_race_reports.h"
#include "net/master_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_net_link.h"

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

constexpr uint16_t HostPort = 45678;  // the linked host's
constexpr uint32_t HostOneId = 1, GuestOneId = 3;

// A registered host in a race, as the reports to the master see it.
class HostReportsTest : public GameLinkTest {
protected:
    void SetUp() override {
        GameLinkTest::SetUp();
        gMasterUpkeep = MasterUpkeepState{};
        InstallRaceNetLink();
        savedOptions_ = gHostOptions;
        std::strcpy(gConfig.masterUser, "HostOne");  // the account hosting registers with
        std::strcpy(gHostOptions.accountPassword, "pass-HostOne");
    }
    void TearDown() override {
        RemoveRaceNetLink();
        FreeRace();
        ResetSessionGlobals();
        gHostOptions = savedOptions_;
        GameLinkTest::TearDown();
    }

    // A live host with GuestOne connected and driving car 7 in a race of 5 laps.
    void MakeRacingHost() {
        NetState& n = *gNet;
        n.multiplayerMode = 1;
        n.hostFlag = 1;
        n.connectionCount = 2;
        n.connections[0].id = 1;
        n.connections[0].masterId = HostOneId;
        n.connections[1].id = 2;
        n.connections[1].masterId = GuestOneId;
        std::strcpy(n.connections[1].userName, "GuestOne");
        n.frameMs = 10;
        Race* race = CreateRace();
        race->raceLength = 5;
        PlayerRecord guest{};
        std::strcpy(guest.name, "Guesty");
        guest.connectionId = 2;
        guest.kind = RemoteHuman;
        guest.playerId = 9;
        const int slot = AddPlayerSlot(*race, guest);
        ASSERT_GE(slot, 0);
        std::strcpy(race->slots[slot].carBlock.carName, CarModels[7].name);
        gGame.gameState = GameLive;
        gGame.sessionPhase = 1;
    }

    // The master's details of this host: the race length and each reported user's car.
    struct Details {
        int raceLength = -1;
        std::vector<std::pair<uint32_t, int>> cars;
    };
    Details HostDetails() {
        Details d;
        auto room = Open(master::JobMeeting, "GuestTwo");
        std::vector<uint8_t> m;
        while (room->Receive(m, 500) && !(m.size() == 4 && m[0] == 10)) {}  // the room's greeting
        const uint8_t ask[8] = {8, 0, uint8_t(HostPort), uint8_t(HostPort >> 8), 127, 0, 0, 1};
        EXPECT_TRUE(room->Send(ask, sizeof ask));
        for (int i = 0; i < 20 && room->Receive(m, 500); ++i) {
            if (m.size() != 196 || m[0] != 9) continue;
            d.raceLength = m[1];
            for (size_t at = 4; at + 8 <= m.size(); at += 8)
                if (uint32_t id = master::Get32(m.data() + at)) d.cars.emplace_back(id, m[at + 4]);
            break;
        }
        return d;
    }

    // The details once they show what the master has been sent (it reads the host's and the room's connections
    // in its own order), or the last ones asked for.
    template <typename Expected>
    Details DetailsWhen(Expected expected) {
        Details d;
        for (int i = 0; i < 30; ++i) {
            d = HostDetails();
            if (expected(d)) break;
            gNet->msClock += 10;
            MasterUpkeep();
            usleep(100000);
        }
        return d;
    }

    // Runs the host's upkeep (with the frame's clock) until the condition holds, for up to about 30 s: a
    // registration derives the account's key, which takes a while on a loaded machine.
    template <typename Done>
    bool Upkeep(Done done) {
        for (int i = 0; i < 3000; ++i) {
            gNet->msClock += 10;
            MasterUpkeep();
            if (done()) return true;
            usleep(10000);
        }
        return false;
    }

    bool Logged(const std::string& line) { return master_.Log().find(line) != std::string::npos; }

    HostOptions savedOptions_;
};

TEST_F(HostReportsTest, RaceStateAndCarsStayKnownWhenTheHostRegistersAgainMidRace) {
    MakeRacingHost();
    ASSERT_TRUE(StartHostRegistration());
    ASSERT_TRUE(WaitForReport());
    ASSERT_EQ(gReport.accepted, 1) << ReportStatusText(gReport.status);
    ASSERT_TRUE(Upkeep([] { return gMasterUpkeep.raceStateSent; }));
    const auto complete = [](const Details& d) { return d.raceLength == 5 && d.cars.size() == 2; };
    Details before = DetailsWhen(complete);
    EXPECT_EQ(before.raceLength, 5);
    EXPECT_EQ(before.cars, (std::vector<std::pair<uint32_t, int>>{{HostOneId, 255}, {GuestOneId, 7}}));

    // The master is killed and started again: the host's connection is lost, and the upkeep registers it again.
    master_.Stop(SIGKILL);
    ASSERT_TRUE(master_.Start(Program, database_)) << master_.Log();
    gConfig.masterPort = master_.Port();
    ASSERT_TRUE(Upkeep([] { return !IsMasterOpen(); }));
    gMasterUpkeep.nextAttempt = gNet->msClock;  // the next attempt is due now rather than in about a minute
    ASSERT_TRUE(Upkeep([] { return gReport.accepted && !gReport.running && !gReport.listPending; }))
        << ReportStatusText(gReport.status) << MasterConnectResultText(gMaster.result, nullptr) << master_.Log();
    Details after = DetailsWhen(complete);
    EXPECT_EQ(after.raceLength, 5) << "the race state went to the new master";
    EXPECT_EQ(after.cars, before.cars) << "the racing guest's car went to the new master";
}

TEST_F(HostReportsTest, BansLeavesAndResultsReachTheMasterWhichKeepsTheHost) {
    MakeRacingHost();
    ASSERT_TRUE(StartHostRegistration());
    ASSERT_TRUE(WaitForReport());
    ASSERT_TRUE(Upkeep([] { return gMasterUpkeep.raceStateSent; }));
    SendConnectionToMaster(1, MasterPacketGarage);
    SendConnectionToMaster(1, MasterPacketLeftGrid);
    SendConnectionToMaster(1, MasterPacketBan);
    Race& race = *gRace;
    race.resultCount = 1;
    race.results[0].masterId = GuestOneId;
    std::memcpy(race.results[0].carCode, CarModels[7].code, 3);
    race.results[0].laps = 5;
    race.results[0].totalTime = 3 * 6000 + 7 * 100 + 25;  // 3:07.25
    race.results[0].bestLap = 3500;
    ReportRaceResultToMaster(race, 0);
    gGame.sessionPhase = 2;
    race.qualifyingMinutes = 10;
    ReportQualifyingToMaster(race);
    ReportQualifyingToMaster(race);  // reported once
    ASSERT_TRUE(Upkeep([&] { return Logged("qualifying lap"); })) << master_.Log();
    const std::string log = master_.Log();
    EXPECT_NE(log.find("user 3 went to the garage"), std::string::npos) << log;
    EXPECT_NE(log.find("user 3 left the grid"), std::string::npos) << log;
    EXPECT_NE(log.find("user 3 banned"), std::string::npos) << log;
    EXPECT_NE(log.find("a result of user 3: position 1 of 1, 5 laps in 0:03:07.25"), std::string::npos) << log;
    EXPECT_NE(log.find("a qualifying lap of 3500 hundredths: position 1 of 1"), std::string::npos) << log;
    EXPECT_EQ(log.find("a qualifying lap", log.find("a qualifying lap") + 1), std::string::npos) << "sent twice";
    EXPECT_EQ(log.find("dropped"), std::string::npos) << log;
    EXPECT_TRUE(IsMasterOpen());
    // Qualifying shows as its minutes with no race length.
    ASSERT_TRUE(Upkeep([] { return gMasterUpkeep.lastRaceState[1] == 10; }));
    EXPECT_EQ(gMasterUpkeep.lastRaceState[0], 0);
}

}  // namespace
