// A registered host's reports against the real korvane-master: the race state and its drivers' cars as the
// master shows them in a host's details, kept when the master is lost and the host registers again mid-race;
// bans, garage and grid leaves and result records reach it without the host being dropped.
#include "core/command_line.h"
#include "core/config_keys.h"
#include "master_fixture.h"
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

constexpr uint16_t HostPort = 45679;
constexpr uint32_t HostOneId = 1, GuestOneId = 3;

class HostReportsTest : public MasterTest {
protected:
    void SetUp() override {
        MasterTest::SetUp();
        savedConfig_ = gConfig;
        savedNet_ = gNet;
        gNet = net_.get();
        std::strcpy(gConfig.masterHost, "127.0.0.1");
        gConfig.masterPort = master_.Port();
        std::strcpy(gConfig.gameName, "Racing Host");
        std::snprintf(gConfig.gamePort, sizeof gConfig.gamePort, "%u", HostPort);
        gConfig.gamePass[0] = 0;
        gConfig.connToMaster = 1;
        ResetMasterRecord();
        gMasterUpkeep = MasterUpkeepState{};
        InstallRaceNetLink();
        savedOptions_ = gHostOptions;
        std::strcpy(gConfig.masterUser, "HostOne");  // the account hosting registers with
        std::strcpy(gHostOptions.accountPassword, "pass-HostOne");
    }
    void TearDown() override {
        ResetMasterRecord();
        SetMasterAccount("", "");
        RemoveRaceNetLink();
        FreeRace();
        ResetSessionGlobals();
        gConfig = savedConfig_;
        gHostOptions = savedOptions_;
        gNet = savedNet_;
    }

    static bool WaitForReport() {
        for (int i = 0; i < 1500 && gReport.running; ++i) usleep(10000);
        return !gReport.running;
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

    // Runs the host's upkeep (with the frame's clock) until the condition holds.
    template <typename Done>
    bool Upkeep(Done done) {
        for (int i = 0; i < 300; ++i) {
            gNet->msClock += 10;
            MasterUpkeep();
            if (done()) return true;
            usleep(10000);
        }
        return false;
    }

    bool Logged(const std::string& line) { return master_.Log().find(line) != std::string::npos; }

    Config savedConfig_;
    HostOptions savedOptions_;
    NetState* savedNet_ = nullptr;
    std::unique_ptr<NetState> net_ = std::make_unique<NetState>();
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
    ASSERT_TRUE(Upkeep([] { return gReport.accepted && !gReport.running && !gReport.listPending; }));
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
