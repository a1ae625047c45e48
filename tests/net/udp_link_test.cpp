// The host's UDP socket on 127.0.0.1: info requests answered with the parts asked for (or not at all), and guests'
// positions relayed to every other guest but never back to the one that sent them.
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "net/guest_admission.h"
#include "net/net_sockets.h"
#include "net/udp_link.h"
#include "net_fixture.h"
#include "platform/net/socket.h"

namespace {

bool Track(char name[32], uint8_t* configuration, uint8_t* reversed, uint8_t* lighting) {
    std::memset(name, 0, 32);
    std::strcpy(name, "hv1 Harrowvale");
    *configuration = 2;
    *reversed = 1;
    *lighting = 0;
    return true;
}

int gApplied = 0;
int TakePosition(const uint8_t*, uint32_t, int) { return ++gApplied, 1; }
int OwnerOfPlayer(int playerId) { return playerId / 10; }  // players 10.. belong to connection 1, 20.. to 2...

std::vector<uint8_t> InfoRequest(uint16_t parts, uint16_t gameCode, uint8_t versionSecond = 6) {
    std::vector<uint8_t> q = {12, 2, 0x34, 0x12, uint8_t(parts), uint8_t(parts >> 8), uint8_t(gameCode),
                              uint8_t(gameCode >> 8), 2, versionSecond, 'E', 0};
    return q;
}

class HostUdp : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        config_ = gConfig;
        std::strcpy(gConfig.gameName, "Udp host");
        gConfig.maxConns = 8;
        gConfig.mpRules = 0xfffff;
        gConfig.mpFlags = 35;
        gConfig.gamePass[0] = 0;
        gAdmissionServices = AdmissionServices{};
        gAdmissionServices.trackInfo = Track;
        gUdpServices = UdpServices{};
        gUdpServices.applyPosition = TakePosition;
        gUdpServices.playerConnection = OwnerOfPlayer;
        gApplied = 0;
        std::strcpy(gNet->gameAddress, "127.0.0.1");
        std::strcpy(gNet->gamePort, "0");
        ASSERT_TRUE(InitNetwork(true));
        platform::SocketAddress tcp;
        ASSERT_TRUE(platform::GetLocalAddress(gNet->udpSocket, &tcp));
        host_ = {platform::LoopbackAddress(), tcp.port};
    }
    void TearDown() override {
        for (int s : sockets_) platform::CloseSocket(s);
        gConfig = config_;
        gAdmissionServices = AdmissionServices{};
        gUdpServices = UdpServices{};
        NetTest::TearDown();
    }

    int Socket() {
        bool ok = true;
        const int s = platform::OpenUdpSocket(platform::LoopbackAddress(), 0, 4096, &ok, nullptr);
        sockets_.push_back(s);
        return s;
    }
    // Every datagram waiting on a socket after the host's frame.
    std::vector<std::string> Received(int s) {
        std::vector<std::string> out;
        char b[512];
        platform::SocketAddress from;
        for (int i = 0; i < 20; ++i) {
            const int r = platform::ReceiveDatagram(s, b, sizeof b, &from);
            if (r >= 0) out.emplace_back(b, size_t(r));
        }
        return out;
    }

    Config config_;
    platform::SocketAddress host_;
    std::vector<int> sockets_;
};

TEST_F(HostUdp, InfoRequestsGetThePartsTheyAskFor) {
    const int s = Socket();
    struct Case {
        const char* what;
        std::vector<uint8_t> request;
        size_t length;  // 0: no reply
        uint16_t included;
    } cases[] = {
        {"name and counts", InfoRequest(1 | 8, 29), 8 + 32 + 8, 9},
        {"everything", InfoRequest(31, 29), 8 + 32 + 4 + 8 + 8 + 4, 31},
        {"another game", InfoRequest(9, 28), 0, 0},
        {"another version", InfoRequest(9, 29, 7), 36, 0},
    };
    for (const Case& c : cases) {
        platform::SendDatagram(s, c.request.data(), c.request.size(), host_);
        usleep(2000);
        PollHostUdp();
        usleep(2000);
        const std::vector<std::string> got = Received(s);
        if (c.length == 0) {
            EXPECT_TRUE(got.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(got.size(), 1u) << c.what;
        const std::string& r = got[0];
        ASSERT_EQ(r.size(), c.length) << c.what;
        EXPECT_EQ(uint8_t(r[0]), c.length) << c.what;
        EXPECT_EQ(uint8_t(r[2]) | uint8_t(r[3]) << 8, 0x1234) << c.what << ": the request id comes back";
        if (c.length == 36) {
            EXPECT_EQ(r[1], 1) << c.what;
            EXPECT_STREQ(r.c_str() + 4, "Host is a different version");
            continue;
        }
        EXPECT_EQ(r[1], 3) << c.what;
        EXPECT_EQ(uint8_t(r[4]) | uint8_t(r[5]) << 8, c.included) << c.what;
        EXPECT_STREQ(r.c_str() + 8, "Udp host") << c.what;
    }
    // The counts part: 8 connections at most, 1 counted (the host), the track's code in capitals.
    platform::SendDatagram(s, InfoRequest(8, 29).data(), 12, host_);
    usleep(2000);
    PollHostUdp();
    usleep(2000);
    const std::vector<std::string> got = Received(s);
    ASSERT_EQ(got.size(), 1u);
    ASSERT_EQ(got[0].size(), 16u);
    EXPECT_EQ(got[0][8], 8);
    EXPECT_EQ(got[0][10], 1);
    EXPECT_EQ(got[0].substr(12, 2), "HV");
    EXPECT_EQ(got[0][14], 2);
    EXPECT_EQ(got[0][15], 1);
}

TEST_F(HostUdp, PositionsGoToEveryOtherGuestOnly) {
    // Three admitted guests with known UDP addresses, each asking for positions by datagram.
    int guest[3];
    for (int k = 0; k < 3; ++k) {
        guest[k] = Socket();
        platform::SocketAddress a;
        ASSERT_TRUE(platform::GetLocalAddress(guest[k], &a));
        NetClient& c = gNet->clients[k];
        c.socket = platform::ConnectTcp(platform::LoopbackAddress(), [] {
            platform::SocketAddress l;
            platform::GetLocalAddress(gNet->listenSocket, &l);
            return l.port;
        }());
        c.active = 1;
        c.connectionIndex = uint8_t(k + 1);
        c.udpAddress = a;
        c.positionTransport = 0;
        c.sendBuffer.Init();
        Connection& conn = gNet->connections[k + 1];
        conn.id = uint8_t(k + 1);
        ++gNet->connectionCount;
    }
    gNet->clientCount = 3;
    gNet->netTime = 1000;
    // Guest 2 (client index 1) sends the position of its player 20, stamped now.
    uint8_t record[68] = {};
    record[0] = uint8_t(1000 & 255);
    record[1] = uint8_t(1000 >> 8);
    record[2] = 20;
    platform::SendDatagram(guest[1], record, sizeof record, host_);
    // A stale record of player 30 is dropped: 50 ticks old.
    uint8_t stale[68] = {};
    stale[0] = uint8_t(950 & 255);
    stale[1] = uint8_t(950 >> 8);
    stale[2] = 30;
    platform::SendDatagram(guest[2], stale, sizeof stale, host_);
    usleep(3000);
    PollHostUdp();
    usleep(3000);
    EXPECT_EQ(gApplied, 1);
    const std::vector<std::string> first = Received(guest[0]), second = Received(guest[1]), third = Received(guest[2]);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], std::string(reinterpret_cast<char*>(record), sizeof record));
    EXPECT_TRUE(second.empty()) << "a position goes not back to its sender";
    ASSERT_EQ(third.size(), 1u);
}

// A guest behind an address translator may send from a new port: the host finds it by its player, answers and
// relays to the new port from then on, and drops a datagram whose player belongs to no guest of that address.
TEST_F(HostUdp, AGuestWhosePortChangedIsFoundByItsPlayerAndHeardThere) {
    platform::SocketAddress listen;
    ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &listen));
    int guest[2];
    for (int k = 0; k < 2; ++k) {
        guest[k] = Socket();
        NetClient& c = gNet->clients[k];
        ASSERT_TRUE(platform::GetLocalAddress(guest[k], &c.udpAddress));
        c.socket = platform::ConnectTcp(platform::LoopbackAddress(), listen.port);
        c.active = 1;
        c.connectionIndex = uint8_t(k + 1);
        c.sendBuffer.Init();
        gNet->connections[k + 1].id = uint8_t(k + 1);
        ++gNet->connectionCount;
    }
    gNet->clientCount = 2;
    gNet->netTime = 1000;
    const auto position = [](int player) {
        std::string r(68, '\0');
        r[0] = char(1000 & 255);
        r[1] = char(1000 >> 8);
        r[2] = char(player);
        return r;
    };
    const auto send = [&](int from, const std::string& d) {
        platform::SendDatagram(from, d.data(), d.size(), host_);
        usleep(3000);
        PollHostUdp();
        usleep(3000);
    };

    const int moved = Socket();  // guest 1's new port
    platform::SocketAddress movedAddress;
    ASSERT_TRUE(platform::GetLocalAddress(moved, &movedAddress));
    send(moved, position(10));
    EXPECT_EQ(gApplied, 1);
    EXPECT_EQ(gNet->clients[0].udpAddress.port, movedAddress.port);
    EXPECT_TRUE(ShownContains("Found guest for packet with unknown ephemeral port"));
    EXPECT_EQ(Received(guest[1]), std::vector<std::string>{position(10)});

    // Guest 2's position reaches guest 1 at its new port only.
    send(guest[1], position(21));
    EXPECT_EQ(Received(moved), std::vector<std::string>{position(21)});
    EXPECT_TRUE(Received(guest[0]).empty());

    // A new port naming a player of nobody on that address is dropped.
    const int stranger = Socket();
    send(stranger, position(90));
    EXPECT_EQ(gApplied, 2);
    EXPECT_TRUE(ShownContains("No guest found for packet with unknown ephemeral port"));
    EXPECT_TRUE(Received(moved).empty());
    EXPECT_TRUE(Received(guest[1]).empty());
}

}  // namespace
