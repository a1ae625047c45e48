#include "net/packet_ring.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include "net/connection_table.h"
#include "net_fixture.h"

namespace {

// A host bundle message as a guest receives it: kind 0, stamp, echo, packets.
std::vector<uint8_t> HostBundle(uint16_t stamp, std::vector<uint8_t> packets = {}) {
    std::vector<uint8_t> m = {0, uint8_t(stamp), uint8_t(stamp >> 8), 0, 0};
    for (uint8_t b : packets) m.push_back(b);
    return m;
}

class FrameRing : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        AddGuests({"alpha", "beta"});
        gNet->hostFlag = 0;
        gNet->ownIndex = 2;
        gNet->frameDelay = FrameDelayTicks;
    }
    void Receive(const std::vector<uint8_t>& m) { ReceiveMessage(0, int(m.size()), m.data()); }
    void ProcessAll() {
        while (HasReceivedFrames()) RunNetFrame();
    }
};

}  // namespace

TEST_F(FrameRing, HostStampDecidesHowManyEmptyFramesFollow) {
    struct Case {
        uint32_t frameCount;
        uint16_t stamp;
        uint32_t added;
    } cases[] = {
        {100, 53, 3},     // 3 ticks past the last stamp (50): the frame plus 2 empty frames
        {100, 50, 1},     // equal to the last: just its own frame
        {100, 40, 1},     // older: just its own frame
        {65585, 2, 3},    // the stamp wrapped from 65535 to 2
        {65586, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stamp);
        gNet->ring.frameCount = c.frameCount;
        gNet->localFrameCount = c.frameCount;
        Receive(HostBundle(c.stamp, {4, 14, 0, 0, 0}));
        EXPECT_EQ(gNet->ring.frameCount, c.frameCount + c.added);
        gAppliedPackets.clear();
        ProcessAll();
        ASSERT_EQ(gAppliedPackets.size(), 1u);
        EXPECT_EQ(gAppliedPackets[0].frame, c.frameCount + 1) << "the packet is in the first of the new frames";
        EXPECT_EQ(gNet->localFrameCount, c.frameCount + c.added);
    }
}

TEST_F(FrameRing, RelayedPartsAreAppliedBeforeTheHostsPacketsInArrivalOrder) {
    const std::vector<uint8_t> fromBeta = {2, 2, 4, 30, 2, 0, 0};
    const std::vector<uint8_t> fromAlpha = {2, 1, 4, 30, 1, 0, 0};
    Receive(fromBeta);
    Receive(fromAlpha);
    Receive(HostBundle(0, {4, 30, 0, 0, 0}));
    ProcessAll();
    ASSERT_EQ(gAppliedPackets.size(), 3u);
    EXPECT_EQ(gAppliedPackets[0].sender, 2);
    EXPECT_EQ(gAppliedPackets[1].sender, 1);
    EXPECT_EQ(gAppliedPackets[2].sender, 0);
    for (const auto& p : gAppliedPackets) EXPECT_EQ(p.frame, 1u);
}

TEST_F(FrameRing, RelayedPartOfADepartedConnectionIsSkipped) {
    Receive({2, 1, 4, 30, 1, 0, 0});
    Receive({2, 2, 4, 30, 2, 0, 0});
    Receive(HostBundle(0));
    // alpha leaves before the frame is processed: its part is skipped, beta's still applies.
    gNet->connections[1].leaveReason = 10;
    RunNetFrame();  // frame 1 also removes alpha at its end
    gAppliedPackets.clear();
    Receive({2, 2, 4, 30, 3, 0, 0});
    Receive({2, 1, 4, 30, 4, 0, 0});
    Receive(HostBundle(1));
    // Beta now sits at index 1 (moved into the hole); the id 1 part is of nobody.
    ProcessAll();
    ASSERT_EQ(gAppliedPackets.size(), 1u);
    EXPECT_EQ(gAppliedPackets[0].bytes[1], 3);
    EXPECT_EQ(gAppliedPackets[0].sender, 1);
    EXPECT_EQ(gNet->connectionCount, 2);
    EXPECT_EQ(gNet->ownIndex, 1) << "the own index follows its record into the hole";

    Receive({2, 9, 4, 30, 5, 0, 0});
    EXPECT_TRUE(ShownContains("Packet from unknown UCID 9"));
    Receive({2, 2});
    EXPECT_TRUE(ShownContains("Unknown packet from UCID 2"));
}

TEST_F(FrameRing, FillingTheRingToItsReadIndexDoublesItAndKeepsEveryFrame) {
    gNet->hostFlag = 1;
    // Move the read index away from 0 first, so the growth must keep the wrapped part in order.
    uint8_t packets[200];
    for (int i = 0; i < 3; ++i) PushEmptyFrame();
    ProcessAll();
    const uint32_t readAt = gNet->ring.read;
    ASSERT_EQ(readAt, 3u);
    int frames = 0;
    while (RingSize() == uint32_t(RingInitialSize)) {
        const uint32_t used = (gNet->ring.write - gNet->ring.read + RingSize()) % RingSize();
        const uint32_t room = RingSize() - used;
        if (room > 201) {
            for (int i = 0; i < 200; i += 5) {
                const uint8_t packet[5] = {4, 30, uint8_t(frames), uint8_t(i), 0};
                std::memcpy(packets + i, packet, 5);
            }
            PushLocalFrame(packets, 200);
            ++frames;
        } else {
            PushEmptyFrame();  // one byte at a time, so the ring fills exactly to its read index
        }
    }
    EXPECT_EQ(RingSize(), uint32_t(2 * RingInitialSize));
    EXPECT_EQ(gNet->ring.read, readAt + uint32_t(RingInitialSize));
    gAppliedPackets.clear();
    ProcessAll();
    // Every frame comes out whole and in order.
    ASSERT_FALSE(gAppliedPackets.empty());
    int lastFrame = -1;
    for (const auto& p : gAppliedPackets) {
        ASSERT_EQ(p.bytes.size(), 4u);
        EXPECT_GE(int(p.bytes[1]), lastFrame);
        lastFrame = p.bytes[1];
    }
    EXPECT_EQ(lastFrame, frames - 1);
    EXPECT_EQ(gAppliedPackets.size(), size_t(frames) * 40);
    EXPECT_EQ(gNet->ring.read, gNet->ring.write);
}

TEST_F(FrameRing, LagMessageAndShortBundles) {
    const uint8_t codes[2] = {7, 190};
    ApplyLagMessage(codes, 2);
    EXPECT_EQ(gNet->connections[1].lagCode, 7);
    EXPECT_EQ(gNet->connections[2].lagCode, 190);
    const uint8_t tooMany[3] = {1, 2, 3};
    ApplyLagMessage(tooMany, 3);
    EXPECT_EQ(gNet->connections[1].lagCode, 7) << "more codes than guests are ignored";
    Receive({0, 1, 0});
    EXPECT_TRUE(ShownContains("Unknown packet"));
    EXPECT_EQ(gNet->ring.frameCount, 0u);
}

TEST_F(FrameRing, AHostThatWouldOverflowTheRingIsDroppedAndTheRingStaysBounded) {
    // The guest's link to its host, a real socket so that closing it is seen.
    gNet->clientCount = 1;
    gNet->clients[0].socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(gNet->clients[0].socket, 0);
    gNet->clients[0].active = true;
    // Each bundle stamps itself as far ahead as a stamp can, so the guest queues 32,766 empty frames for it.
    const uint32_t framesBefore = gNet->ring.frameCount;
    int bundles = 0;
    while (gNet->clients[0].socket >= 0 && bundles < 1000) {
        const uint16_t stamp = uint16_t(gNet->ring.frameCount + 32767 - gNet->frameDelay);
        Receive(HostBundle(stamp, {4, 14, 0, 0, 0}));
        ++bundles;
        ASSERT_LE(RingSize(), RingMaxSize);
    }
    EXPECT_LT(gNet->clients[0].socket, 0) << "the host's connection is closed";
    EXPECT_GT(bundles, 100) << "ordinary catching up is not cut short";
    // The frames queued before the drop stay queued; the refused bundle added none.
    EXPECT_EQ(gNet->ring.frameCount - framesBefore, uint32_t(bundles - 1) * 32767u);
    EXPECT_TRUE(GuestLostHost());
}
