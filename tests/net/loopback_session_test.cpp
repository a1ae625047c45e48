// A host and two guests in one process, over real TCP sockets on 127.0.0.1. Each tick every instance runs the
// game frame's network part: network time, the multiplayer update, then the frames that are due.
#include "net/net_clock.h"
#include "net/net_sockets.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "net_fixture.h"
#include "platform/net/socket.h"
#include "support/loopback_join.h"

namespace {

constexpr uint32_t StartClock = 100000;

class LoopbackSession : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        JoinLoopbackSession(host_, guests_, StartClock);
        if (HasFatalFailure()) return;
    }

    // One 10 ms tick of one instance; game code queues its packet after the network time is updated.
    void Tick(NetInstance& instance, uint8_t type = 0, uint8_t tag = 0, uint8_t b = 0) {
        instance.Use();
        gNet->gameClock += 10;
        gNet->msClock += 10;
        gNet->frameMs = 10;
        UpdateNetTime();
        if (type) Queue(type, tag, b);
        UpdateMultiplayer();
        while (int32_t(gNet->localFrameCount - (gNet->netTime - gNet->frameLag)) < 0 && HasReceivedFrames())
            RunNetFrame();
    }

    void Queue(uint8_t type, uint8_t a, uint8_t b) {
        const uint8_t packet[4] = {type, a, b, 0};
        ASSERT_TRUE(QueueGamePacket(packet, 4));
        queuedAt_.push_back({a, gNet->netTime});
    }

    NetInstance host_;
    NetInstance guests_[2];
    struct Queued {
        uint8_t tag;
        uint32_t netTime;
    };
    std::vector<Queued> queuedAt_;
};

}  // namespace

TEST_F(LoopbackSession, EveryMachineAppliesTheSamePacketsInTheSameFrames) {
    for (int t = 0; t < 140; ++t) {
        // The host queues a packet every tick for a while, so it sends every tick.
        if (t >= 1 && t <= 30) Tick(host_, 30, uint8_t(t), 0);
        else Tick(host_);
        if (t % 7 == 3 && t < 60) Tick(guests_[0], 31, uint8_t(100 + t), 1);
        else Tick(guests_[0]);
        if (t % 5 == 1 && t < 60) Tick(guests_[1], 31, uint8_t(100 + t), 2);
        else Tick(guests_[1]);
    }
    const std::vector<AppliedPacket> onHost = AppliedBy(host_.state.get());
    const std::vector<AppliedPacket> onFirst = AppliedBy(guests_[0].state.get());
    const std::vector<AppliedPacket> onSecond = AppliedBy(guests_[1].state.get());
    // 30 host packets, 9 from the first guest, 12 from the second.
    ASSERT_EQ(onHost.size(), 30u + 9u + 12u);
    EXPECT_EQ(onFirst, onHost);
    EXPECT_EQ(onSecond, onHost);

    // A packet the host queued at network time T takes effect at frame T + 50 everywhere.
    int checked = 0;
    for (const AppliedPacket& p : onHost) {
        if (p.sender != 0) continue;
        for (const Queued& q : queuedAt_) {
            if (q.tag != p.bytes[1]) continue;
            EXPECT_EQ(p.frame, q.netTime + FrameDelayTicks) << int(q.tag);
            ++checked;
        }
    }
    EXPECT_EQ(checked, 30);
    // Guest packets carry their own connection index on every machine.
    for (const AppliedPacket& p : onHost) {
        if (p.bytes[0] == 31) {
            EXPECT_EQ(p.sender, p.bytes[2]);
        }
    }

    // Guests answer the host's bundles, so the host knows their round trip.
    host_.Use();
    EXPECT_GT(gNet->connections[1].lagCode, 0);
    EXPECT_LT(gNet->connections[1].lagCode, 100);
    guests_[0].Use();
    EXPECT_EQ(gNet->connections[2].lagCode, host_->connections[2].lagCode) << "lag codes reach the guests";
}

TEST_F(LoopbackSession, AGuestThatLeavesIsRemovedAtTheSameFrameEverywhere) {
    for (int t = 0; t < 10; ++t) {
        Tick(host_);
        Tick(guests_[0]);
        Tick(guests_[1]);
    }
    // The second guest goes away without a word.
    guests_[1].Use();
    CloseClient(gNet->clients[0]);
    for (int t = 0; t < 120; ++t) {
        Tick(host_);
        Tick(guests_[0]);
    }
    host_.Use();
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_EQ(gNet->clientCount, 1);
    guests_[0].Use();
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_EQ(gNet->ownIndex, 1);
    const std::vector<AppliedPacket> onHost = AppliedBy(host_.state.get());
    const std::vector<AppliedPacket> onGuest = AppliedBy(guests_[0].state.get());
    ASSERT_EQ(onHost.size(), 1u);
    EXPECT_EQ(onHost[0].bytes[0], 63);
    EXPECT_EQ(onHost[0].bytes[2], KickLost);
    EXPECT_EQ(onGuest, onHost);
    EXPECT_TRUE(ShownContains("Lost connection to Bert^8"));
}

TEST_F(LoopbackSession, ABadGuestBundleIsNeverRelayed) {
    for (int t = 0; t < 5; ++t) {
        Tick(host_);
        Tick(guests_[0]);
        Tick(guests_[1]);
    }
    // The first guest sends a host-only packet type (frame lag, 12).
    for (int t = 0; t < 120; ++t) {
        Tick(host_);
        Tick(guests_[1]);
        if (t == 0) Tick(guests_[0], 12, 0, 0);
        else if (guests_[0]->clients[0].socket >= 0) Tick(guests_[0]);
    }
    for (const AppliedPacket& p : gAppliedPackets) EXPECT_NE(p.bytes[0], 12);
    host_.Use();
    EXPECT_EQ(gNet->connectionCount, 2) << "the offender is gone";
    guests_[1].Use();
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_STREQ(gNet->connections[1].name, "Bert");
    const std::vector<AppliedPacket> onHost = AppliedBy(host_.state.get());
    ASSERT_EQ(onHost.size(), 1u);
    EXPECT_EQ(onHost[0].bytes[0], 63);
    EXPECT_EQ(onHost[0].bytes[2], KickBadData);
    EXPECT_EQ(AppliedBy(guests_[1].state.get()), onHost);
}
