// A host under load: a headless race of three AI cars hosted for 47 guests of this process (a full host), joined over TCP on
// 127.0.0.1 and taking every position by TCP; the race runs more than three minutes to its end, then every guest leaves. Every guest
// applies the same stream at the same frames, the last lap each car reports is the host's result for it, and no
// guest loses its host. The host's processor time per simulated second and the process's peak memory are printed.
#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "platform/net/socket.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race_content.h"
#include "support/loopback_join.h"
#include "support/race_harness.h"
#include "world/world.h"

namespace {

// A full host: 47 guests and the host's own connection.
constexpr int GuestCount = 47;
constexpr uint32_t StartClock = 100000;

struct Applied {
    uint32_t frame;
    int sender;
    std::vector<uint8_t> bytes;
    bool operator==(const Applied& o) const { return frame == o.frame && sender == o.sender && bytes == o.bytes; }
};

struct LoadGuest {
    std::unique_ptr<NetState> net = std::make_unique<NetState>();
    std::vector<Applied> applied;
};

std::vector<LoadGuest>* gGuests = nullptr;
LoadGuest* gTicking = nullptr;
std::vector<std::string> gLines;

int RecordOnGuest(const uint8_t* packet, int sender, int length) {
    gTicking->applied.push_back({gNet->localFrameCount + 1, sender, std::vector<uint8_t>(packet, packet + length)});
    if (packet[0] == 63) {
        const int index = FindConnectionIndexById(packet[1]);
        if (index) ApplyLeaveReason(index, packet[2]);
    }
    return 0;
}

// The host's network and race, made where the harness lets a test build its own race: the guests join first
// (as their admission would leave them), then three AI cars of the host race six laps.
bool HostedRace(World&, std::string& error) {
    NetState& host = *gNet;
    ResetMultiplayerState(1, 0);
    std::strcpy(host.connections[0].name, "Host");
    std::strcpy(host.gameAddress, "127.0.0.1");
    std::strcpy(host.gamePort, "0");
    if (!InitNetwork(true)) return error = "the host's sockets", false;
    platform::SocketAddress bound;
    platform::GetLocalAddress(host.listenSocket, &bound);
    StartLoopbackClock(StartClock);
    host.settings.packetsPerSecond = 6;
    for (int g = 0; g < GuestCount; ++g) {
        LoadGuest& guest = (*gGuests)[size_t(g)];
        gNet = guest.net.get();
        if (!InitNetwork(false)) return error = "a guest's sockets", false;
        const int s = platform::ConnectTcp(platform::LoopbackAddress(), bound.port);
        if (s < 0) return error = "a guest's connection", false;
        NetClient& toHost = gNet->clients[0];
        toHost.socket = s;
        toHost.active = 1;
        toHost.sendBuffer.Init();
        gNet->clientCount = 1;
        gNet = &host;
        for (int i = 0; i < 200 && host.joinerCount == 0; ++i) PollClients(ReceiveMessage);
        if (host.joinerCount != 1) return error = "the host took no joiner", false;
        NetClient& joiner = host.clients[MaxNetClients - 1];
        NetClient& admitted = host.clients[host.clientCount];
        admitted = joiner;
        joiner = NetClient{};
        host.joinerCount = 0;
        admitted.connectionIndex = uint8_t(host.connectionCount);
        admitted.active = 1;
        admitted.positionTransport = 1;  // every position by TCP: the heaviest way for the host
        admitted.sendBuffer.Init();
        ++host.clientCount;
        Connection& c = host.connections[host.connectionCount++];
        c.id = uint8_t(AllocateUniqueId());
        std::snprintf(c.name, sizeof c.name, "Guest %d", g + 1);
    }
    for (int g = 0; g < GuestCount; ++g) {
        gNet = (*gGuests)[size_t(g)].net.get();
        ResetMultiplayerState(host.connectionCount, g + 1);
        for (int i = 0; i < host.connectionCount; ++i) gNet->connections[i] = host.connections[i];
        StartLoopbackClock(StartClock);
    }
    gNet = &host;

    Race* race = CreateRace();
    race->raceLength = 6;  // six laps of the oval: more than three minutes
    for (int i = 0; i < 3; ++i) {
        PlayerRecord record = {};
        std::snprintf(record.name, PlayerPlateOffset, "Driver %d", i + 1);
        record.kind = LocalAI;
        record.flags = 0x200;
        record.playerId = uint8_t(AllocateUniqueId());
        record.connectionId = host.connections[0].id;
        record.fuelStart = 40;
        const int slot = AddPlayerSlot(*race, record);
        if (slot < 0) return error = "the race refused a player", false;
        std::snprintf(race->slots[slot].carBlock.carName, 32, "%s", CarModels[0].name);
    }
    gGame.sessionPhase = 1;
    gGame.gameState = GameLive;
    gGame.graphicsOff = 1;
    StartGameSession(nullptr, 0, 0);
    return true;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

long PeakKilobytes() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

class MultiplayerLoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        guests_.resize(GuestCount);
        gGuests = &guests_;
        gLines.clear();
        HeadlessRaceSetup setup;
        setup.ownRace = HostedRace;
        std::string error;
        ASSERT_TRUE(harness_.Start(setup, error)) << error;
        host_ = gNet;
        hostServices_ = gNetServices;
        guestServices_ = NetServices{};
        guestServices_.applyGamePacket = RecordOnGuest;
        gMessageSink = [](MessageKind, const char* text) { gLines.emplace_back(text); };
    }
    void TearDown() override {
        for (LoadGuest& g : guests_) {
            gNet = g.net.get();
            ResetNetState();
        }
        gNet = host_;
        gNetServices = hostServices_;
        gMessageSink = nullptr;
        gGuests = nullptr;
        gTicking = nullptr;
    }

    void TickGuests() {
        gNetServices = guestServices_;
        for (LoadGuest& g : guests_) {
            gTicking = &g;
            gNet = g.net.get();
            if (gNet->clients[0].socket < 0 && gNet->sessionEnded) continue;
            TickLoopbackNetwork();
        }
        gNet = host_;
        gNetServices = hostServices_;
    }

    HeadlessRace harness_{RaceContentFolder()};
    std::vector<LoadGuest> guests_;
    NetState* host_ = nullptr;
    NetServices hostServices_, guestServices_;
};

TEST_F(MultiplayerLoad, AFullHostsGuestsFollowAThreeMinuteRaceAndLeave) {
    ASSERT_EQ(host_->connectionCount, GuestCount + 1);
    double hostSeconds = 0;
    int frames = 0;
    const auto hostFrame = [&] {
        host_->msClock += 10;
        const double before = ThreadSeconds();
        harness_.Frame();
        hostSeconds += ThreadSeconds() - before;
        ++frames;
    };
    // Bounded: the lights, then six laps of the oval at cruising speed, with room to spare.
    for (int i = 0; i < 40000 && !harness_.AllResultsConfirmed(); ++i) {
        hostFrame();
        TickGuests();
    }
    ASSERT_TRUE(harness_.AllResultsConfirmed()) << "the race did not end";
    for (int i = 0; i < 200; ++i) {  // the last frames reach every guest
        hostFrame();
        TickGuests();
    }
    const uint32_t raceSteps = gRace->step;
    ASSERT_GE(raceSteps, 180u * 100u) << "the race under load ran less than three minutes: " << raceSteps << " steps";

    // Every guest applied the same stream at the same frames.
    for (size_t g = 1; g < guests_.size(); ++g) ASSERT_EQ(guests_[g].applied, guests_[0].applied) << "guest " << g + 1;
    // The last lap packet of each car is the host's result for it: laps and race time.
    const Race& race = *gRace;
    ASSERT_EQ(race.resultCount, 3);
    for (int r = 0; r < race.resultCount; ++r) {
        const RaceResult& result = race.results[r];
        const Applied* last = nullptr;
        for (const Applied& a : guests_[0].applied)
            if (a.bytes[0] == 39 && a.bytes[1] == result.playerId) last = &a;
        ASSERT_NE(last, nullptr) << "no lap of player " << int(result.playerId);
        const uint16_t laps = uint16_t(last->bytes[2] | last->bytes[3] << 8);
        const uint32_t raceTime = uint32_t(last->bytes[8]) | uint32_t(last->bytes[9]) << 8 |
                                  uint32_t(last->bytes[10]) << 16 | uint32_t(last->bytes[11]) << 24;
        EXPECT_EQ(laps, result.laps);
        EXPECT_EQ(raceTime, result.totalTime);
    }
    for (const std::string& line : gLines) {
        EXPECT_EQ(line.find("Lost connection to host"), std::string::npos) << line;
        EXPECT_EQ(line.find("synchronisation"), std::string::npos) << line;
    }

    // Every guest leaves; the host removes them all in frame order.
    gNetServices = guestServices_;
    for (LoadGuest& g : guests_) {
        gNet = g.net.get();
        SendLeaveAndClose();
    }
    gNet = host_;
    gNetServices = hostServices_;
    for (int i = 0; i < 400 && host_->connectionCount > 1; ++i) hostFrame();
    EXPECT_EQ(host_->connectionCount, 1);
    EXPECT_EQ(host_->clientCount, 0);

    const double simulated = double(raceSteps) / 100.0;
    std::printf("host: %d frames, %.1f s of race, %.4f s processor time per simulated second; peak memory of the "
                "process (host and %d guests) %ld kB\n",
                frames, simulated, hostSeconds / (double(frames) / 100.0), GuestCount, PeakKilobytes());
}

}  // namespace
