// A layout streamed through the packet loop: chunks of 30 paced by their own return in frame order, the lap
// count packet once the start is placed, the track-ready packet at the end, and the clear and edit packets.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/message_sink.h"
#include "layout_fixture.h"
#include "net/layout_packets.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net/send_cycle.h"
#include "race/race_net_link.h"

using namespace layouttest;

namespace {

std::vector<std::string> gNetLines;

struct Packet {
    std::vector<uint8_t> bytes;
};
std::vector<Packet> gApplied;  // every game packet the ring handed to the handlers, in order

// Takes what was queued out of the outgoing bundle without sending it.
std::vector<Packet> TakeBundle() {
    std::vector<Packet> out;
    uint8_t* b = gNet->bundle;
    int offset = EmptyBundleLength;
    while (offset < b[0]) {
        const int n = b[offset];
        out.push_back({std::vector<uint8_t>(b + offset + 1, b + offset + 1 + n)});
        offset += n + 1;
    }
    b[0] = EmptyBundleLength;
    return out;
}

int Apply(const Packet& p, int sender = 0) {
    if (ValidateGamePacket(p.bytes.data(), sender, int(p.bytes.size()))) return 1;
    return ApplyGamePacket(p.bytes.data(), sender, int(p.bytes.size()));
}

// The host's frames: the bundle closes a frame of its own ring, and the ring's frames are applied in order.
void RunFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        SendBundle();
        while (HasReceivedFrames()) RunNetFrame();
    }
}

class LayoutStream : public ::testing::Test {
protected:
    void SetUp() override {
        ResetNetState();
        ResetNetServices();
        ResetLayoutSession();
        gNetLines.clear();
        gApplied.clear();
        gMessageSink = [](MessageKind kind, const char* text) {
            if (kind == MessageKind::Error) gNetLines.push_back(text);
        };
        gNetServices.applyGamePacket = [](const uint8_t* packet, int sender, int length) {
            gApplied.push_back({std::vector<uint8_t>(packet, packet + length)});
            return ApplyGamePacket(packet, sender, length);
        };
    }
    void TearDown() override {
        ResetLayoutSession();
        ResetNetServices();
        ResetNetState();
        gMessageSink = nullptr;
    }
    LayoutWorld f;
};

TEST_F(LayoutStream, SixtyFiveRecordsStreamAsThirtyThirtyFiveWithTheLapsAndTheReadyPacket) {
    ASSERT_TRUE(f.ok);
    std::vector<Rec> recs;
    recs.push_back(Route(0, 1600, 0, 0));  // the start comes in the first chunk
    for (int i = 0; i < 63; ++i) recs.push_back({i * 32, 3200, 0, 0, ConeKind, 0});
    recs.push_back({0, 4800, 0, 0, 255, 0});
    WriteFile(f.dir.File("data/layout/AB1_long.lyt"), EncodeLayout(recs, 15, 3));

    EXPECT_EQ(LoadLayoutForSession("AB1_long"), 2);
    RunFrames(10);
    std::vector<int> chunkSizes, lastFlags;
    std::vector<std::vector<uint8_t>> others;
    for (const Packet& p : gApplied) {
        if (p.bytes[0] == 46 && p.bytes[3] == 0) {
            chunkSizes.push_back(p.bytes[1]);
            lastFlags.push_back(p.bytes[2] & 1);
        } else if (p.bytes[0] != 46) {
            others.push_back(p.bytes);
        }
    }
    ASSERT_FALSE(gApplied.empty());
    EXPECT_EQ(gApplied[0].bytes, (std::vector<uint8_t>{46, 0, 0, 3}));  // the clear comes first
    EXPECT_EQ(chunkSizes, (std::vector<int>{30, 30, 5}));
    EXPECT_EQ(lastFlags, (std::vector<int>{0, 0, 1}));
    EXPECT_EQ(f.world.layoutObjectCount, 64);
    EXPECT_EQ(f.world.layout.markers.size(), 1u);
    EXPECT_TRUE(f.world.layoutRoute.definesStart);
    ASSERT_EQ(others.size(), 2u);
    EXPECT_EQ(others[0], (std::vector<uint8_t>{28, 0, 15, 0}));  // the layout's race length
    EXPECT_EQ(others[1], (std::vector<uint8_t>{23, 0, 0, 0}));   // the layout is laid
    EXPECT_EQ(gLayoutSession.state, 0);
    EXPECT_EQ(gLayoutFile.name, "AB1_long");

    // Loading the empty default layout clears what is laid and tells the guests at once.
    WriteFile(f.dir.File("data/layout/AB1_.lyt"), EncodeLayout({}, 1, 3));
    EXPECT_EQ(LoadLayoutForSession("AB1_"), 0);
    gApplied.clear();
    RunFrames(2);
    ASSERT_EQ(gApplied.size(), 2u);
    EXPECT_EQ(gApplied[0].bytes, (std::vector<uint8_t>{46, 0, 0, 3}));
    EXPECT_EQ(gApplied[1].bytes, (std::vector<uint8_t>{23, 0, 0, 0}));
    EXPECT_EQ(f.world.layoutObjectCount, 0);
    EXPECT_TRUE(f.world.layout.markers.empty());
    EXPECT_FALSE(f.world.layoutRoute.definesStart);
    EXPECT_FALSE(gLayoutFile.named);
}

TEST_F(LayoutStream, AClearFromAnotherMachineEndsTheStream) {
    ASSERT_TRUE(f.ok);
    gNet->connectionCount = 2;
    gNet->connections[1].admin = 1;
    std::vector<Rec> recs;
    for (int i = 0; i < 40; ++i) recs.push_back({i * 32, 3200, 0, 0, ConeKind, 0});
    WriteFile(f.dir.File("data/layout/AB1_cones.lyt"), EncodeLayout(recs));
    ASSERT_EQ(LoadLayoutForSession("AB1_cones"), 2);
    RunFrames(1);
    EXPECT_EQ(f.world.layoutObjectCount, 30);
    TakeBundle();  // the second chunk, never applied
    EXPECT_EQ(Apply({{46, 0, 0, 3}}, 1), 0);
    EXPECT_EQ(gNetLines, (std::vector<std::string>{"Unexpected clear command"}));
    EXPECT_FALSE(gLayoutFile.stream.IsOpen());
    EXPECT_EQ(gLayoutSession.state, 0);
    EXPECT_EQ(f.world.layoutObjectCount, 0);
}

TEST_F(LayoutStream, EditPacketsAddRemoveAndRefuse) {
    ASSERT_TRUE(f.ok);
    gNet->connectionCount = 3;
    gNet->connections[1].admin = 0;
    gNet->connections[2].admin = 1;
    auto edit = [](int subType, int flags, const std::vector<Rec>& recs) {
        Packet p{{46, uint8_t(recs.size()), uint8_t(flags), uint8_t(subType)}};
        for (const Rec& r : recs) {
            uint8_t b[8];
            ToRecord(r).ToBytes(b);
            p.bytes.insert(p.bytes.end(), b, b + 8);
        }
        return p;
    };
    const Rec cone{160, 160, 0, 0, ConeKind, 0}, finish = Route(800, 0, 8, 0), one = Route(1600, 0, 8, 1);
    // A guest without admin rights changes nothing; an admin does.
    EXPECT_EQ(Apply(edit(1, 0, {cone}), 1), 0);
    EXPECT_EQ(f.world.layoutObjectCount, 0);
    EXPECT_EQ(Apply(edit(1, 0, {cone, finish, one}), 2), 0);
    EXPECT_EQ(f.world.layoutObjectCount, 3);
    EXPECT_EQ(f.world.GetSplitCount(), 2);
    EXPECT_EQ(Apply(edit(2, 0, {finish}), 2), 0);
    EXPECT_EQ(f.world.layoutObjectCount, 2);
    EXPECT_FALSE(f.world.layoutRoute.active);
    // The host's own add of an object with no surface under it queues the remove packet for every machine.
    TakeBundle();
    const Rec far{8000, 8000, 0, 0, ConeKind, 0};
    EXPECT_EQ(Apply(edit(1, 0, {far}), 0), 0);
    std::vector<Packet> queued = TakeBundle();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].bytes, edit(2, 0, {far}).bytes);
    Apply(queued[0]);
    EXPECT_EQ(f.world.layoutObjectCount, 2);
    // Counts beyond a chunk or beyond the packet are bad packets.
    Packet big = edit(1, 0, std::vector<Rec>(31, cone));
    EXPECT_EQ(Apply(big), 1);
    Packet shortPacket = edit(1, 0, {cone, one});
    shortPacket.bytes.resize(12);
    EXPECT_EQ(Apply(shortPacket), 1);
    EXPECT_EQ(Apply(edit(7, 0, {})), 1);
    // The single-object request of old multiplayer replays is taken only while one plays.
    Packet request{{45, 0, 0, 0}};
    uint8_t b[8];
    ToRecord({320, 160, 0, 0, ConeKind, 0}).ToBytes(b);
    request.bytes.insert(request.bytes.end(), b, b + 8);
    EXPECT_EQ(Apply(request), 0);
    EXPECT_EQ(f.world.layoutObjectCount, 2);
}

}  // namespace
