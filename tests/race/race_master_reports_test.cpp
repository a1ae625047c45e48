// A race hosted with a master-server report running: what the race's own events send to the master (read at the
// master's end of a socket pair). A player's entry in race set-up reports his skins and car; the race state,
// a confirmed result, the garage, a spectator and an emptied grid each go as the master expects them.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "net/master_link.h"
#include "net/master_race_reports.h"
#include "net/master_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race_content.h"
#include "support/race_harness.h"

namespace {

constexpr uint32_t OwnMasterId = 11;

using Message = std::vector<uint8_t>;

class RaceMasterReports : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 3;
        setup.localHumanSlot = 0;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair_), 0);
        // This program hosts a live multiplayer race registered with the master server.
        gNet->multiplayerMode = 1;
        gNet->hostFlag = 1;
        gNet->connections[0].masterId = OwnMasterId;
        gNet->connections[0].masterDeadline = gNet->msClock + 240000;  // renewed at login, not due in this test
        gMaster.client.socket = pair_[0];
        gMasterUpkeep = MasterUpkeepState{};
        gReport.listPending = 0;
        savedConnToMaster_ = gConfig.connToMaster;
        gConfig.connToMaster = 1;
        ASSERT_TRUE(IsReportingToMaster());
    }
    void TearDown() override {
        ResetMasterRecord();
        close(pair_[1]);
        gNet->multiplayerMode = 0;
        gConfig.connToMaster = savedConnToMaster_;
    }
    // Every message the master has been sent since the last call, without their length bytes.
    std::vector<Message> Sent() {
        uint8_t buffer[4096];
        const ssize_t got = recv(pair_[1], buffer, sizeof buffer, MSG_DONTWAIT);
        std::vector<Message> out;
        for (ssize_t at = 0; at < got && at + 1 + buffer[at] <= got; at += 1 + buffer[at])
            out.emplace_back(buffer + at + 1, buffer + at + 1 + buffer[at]);
        return out;
    }
    static Message Packet(int type, std::initializer_list<uint8_t> data) {
        Message m = {'K', 'M', 'X', 0, uint8_t(type)};
        m.insert(m.end(), data);
        return m;
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) harness.Frame();
    }

    HeadlessRace harness{RaceContentFolder()};
    int pair_[2] = {-1, -1};
    int savedConnToMaster_ = 0;
};

TEST_F(RaceMasterReports, APlayersEntryInRaceSetupReportsHisSkinsAndHisCar) {
    gGame.gameState = GameStopped;
    PlayerSlot& own = gRace->slots[0];
    std::snprintf(own.carBlock.colours.name, sizeof own.carBlock.colours.name, "STRIPES");
    std::snprintf(own.record.helmetSkin, sizeof own.record.helmetSkin, "GOLD");
    const int car = CarIndexFromName(own.carBlock.carName);
    ASSERT_GE(car, 0);
    uint8_t packet[PlayerInfoPacketSize];
    ASSERT_TRUE(BuildPlayerInfoPacket(own, 0, packet));
    ASSERT_EQ(gNetServices.applyGamePacket(packet, 0, PlayerInfoPacketSize), 0);
    Message carSkin = {'S', 'K', '2', 0}, helmet = {'S', 'K', '2', 0};
    const std::string carText = std::string(CarModels[car].code) + "_STRIPES";
    carSkin.insert(carSkin.end(), carText.begin(), carText.end());
    carSkin.resize(24);
    const std::string helmetText = "HEL_GOLD";
    helmet.insert(helmet.end(), helmetText.begin(), helmetText.end());
    helmet.resize(24);
    const Message choice = Packet(19, {OwnMasterId, 0, 0, 0, uint8_t(car), 0, 0, 0});
    EXPECT_EQ(Sent(), (std::vector<Message>{carSkin, helmet, choice}));
    // The same skins are not reported again; the car choice is.
    ASSERT_EQ(gNetServices.applyGamePacket(packet, 0, PlayerInfoPacketSize), 0);
    EXPECT_EQ(Sent(), (std::vector<Message>{choice}));
    // In a race under way the car choice is not reported.
    gGame.gameState = GameLive;
    std::snprintf(own.carBlock.colours.name, sizeof own.carBlock.colours.name, "DEFAULT");
    ASSERT_TRUE(BuildPlayerInfoPacket(own, 0, packet));
    ASSERT_EQ(gNetServices.applyGamePacket(packet, 0, PlayerInfoPacketSize), 0);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(RaceMasterReports, RaceStateResultGarageSpectatorAndEmptyGridGoToTheMaster) {
    // The upkeep sends the host information and, with it, the race state: 3 laps, not qualifying, a track of no
    // built-in group, not forced.
    MasterUpkeep();
    std::vector<Message> sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(std::string(sent[0].begin(), sent[0].begin() + 3), "HIP");
    EXPECT_EQ(sent[1], (Message{'H', 'R', 'S', 0, 3, 0, 192, 1}));
    MasterUpkeep();
    EXPECT_TRUE(Sent().empty()) << "an unchanged race is not reported again";

    // A confirmed result of the host's driver: 3 laps in 1:02:03.45, first of two.
    Race& race = *gRace;
    RaceResult& r = race.results[0];
    race.resultCount = 1;
    std::memcpy(r.carCode, CarModels[0].code, 3);
    r.masterId = OwnMasterId;
    r.laps = 3;
    r.totalTime = 360000 + 2 * 6000 + 3 * 100 + 45;
    r.bestLap = 12345;
    ConfirmResults(race);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].size(), 5u + RaceResultReportBytes);
    const uint8_t* d = sent[0].data() + 5;
    EXPECT_EQ(sent[0][4], MasterPacketRaceResult);
    EXPECT_EQ(d[0], OwnMasterId);
    EXPECT_EQ(d[4], 255) << "the oval belongs to no track group";
    EXPECT_EQ(d[7], 0) << "car index";
    EXPECT_EQ(Message(d + 8, d + 13), (Message{1, 2, 3, 45, 0}));
    EXPECT_EQ(d[14], 3);
    EXPECT_EQ(d[16], 1);
    EXPECT_EQ(d[17], 2);
    EXPECT_EQ(d[18], 3);
    EXPECT_EQ(d[20] | d[21] << 8, 12345);

    // The host's driver pits to the garage, then joins the spectators; then the grid is emptied.
    const uint8_t garage[4] = {18, 0, 0, 0};
    QueueGamePacket(garage, 4);
    Frames(80);
    EXPECT_EQ(Sent(), (std::vector<Message>{Packet(17, {OwnMasterId, 0, 0, 0})}));
    const uint8_t spectate[4] = {17, 7, race.slots[0].record.playerId, 0};
    QueueGamePacket(spectate, 4);
    Frames(80);
    EXPECT_EQ(Sent(), (std::vector<Message>{Packet(18, {OwnMasterId, 0, 0, 0})}));
    RemoveAllPlayers(race);
    EXPECT_EQ(Sent(), (std::vector<Message>{{'H', 'C', 'L', 0, 0, 0, 0, 0}}));
}

}  // namespace
