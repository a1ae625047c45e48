#include <iterator>
#include <vector>

#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net_fixture.h"

namespace {

std::vector<uint8_t> PacketOf(int type, int length) {
    std::vector<uint8_t> p(size_t(length > 0 ? length : 1), 0);
    p[0] = uint8_t(type);
    if (length > 1) p[1] = uint8_t(length);
    return p;
}

bool IsVariable(int type) { return type == 1 || type == 46 || type == 89; }

// The packet type table as published for the protocol, typed in row by row: type, size, immediate right,
// bundle right (0 never, 1 from anybody, 2 only from connection index 0). Types not listed do not exist.
struct PublishedRow {
    int type, size, immediate, bundle;
};
constexpr PublishedRow PublishedRows[] = {
        {1, 0, 1, 0},  // text message (variable, see rules)
        {2, 56, 0, 1},  // car condition
        {3, 68, 1, 0},  // join request
        {4, 68, 0, 1},  // add player
        {5, 212, 0, 1},  // player info
        {6, 36, 0, 1},  // rename
        {7, 60, 0, 0},  // connection record (start information only)
        {8, 4, 0, 1},  // driver figure
        {9, 4, 0, 1},  // swap side
        {10, 36, 1, 2},  // track change request (immediate), track change (bundle)
        {11, 4, 0, 1},  // grid edit
        {12, 4, 0, 2},  // frame lag
        {13, 4, 0, 1},  // taken without effect
        {14, 4, 0, 1},  // track ready flag
        {15, 36, 0, 1},  // player order
        {17, 4, 0, 1},  // race control
        {18, 4, 0, 1},  // leave for the garage
        {19, 72, 0, 0},  // start state (start information only)
        {20, 60, 0, 2},  // new connection
        {21, 4, 1, 0},  // kick or ban vote
        {23, 4, 1, 1},  // track loaded (immediate), layout loaded (bundle)
        {24, 36, 0, 0},  // new guest details (admission only)
        {25, 4, 1, 0},  // leaving
        {26, 4, 0, 1},  // player flags
        {27, 4, 0, 1},  // qualifying minutes
        {28, 4, 0, 1},  // race length
        {29, 4, 0, 1},  // wind
        {30, 4, 0, 1},  // horn
        {31, 4, 0, 1},  // flash
        {32, 4, 0, 2},  // guest connecting
        {33, 4, 0, 2},  // guest failed
        {34, 12, 2, 0},  // start frame
        {35, 4, 0, 1},  // setup sent
        {37, 56, 2, 0},  // vote state
        {38, 8, 0, 1},  // split
        {39, 12, 0, 1},  // lap
        {40, 12, 0, 2},  // wind state
        {41, 4, 1, 0},  // wind state request
        {42, 4, 1, 2},  // DiDiv button function (immediate), packets per second (bundle)
        {43, 68, 2, 0},  // text
        {44, 4, 1, 0},  // position transport
        {45, 12, 2, 1},  // layout object request (old replays)
        {46, 0, 1, 1},  // layout edit (variable, see rules)
        {47, 20, 1, 1},  // old layout packet (old replays)
        {48, 4, 1, 0},  // car contact statistics
        {49, 88, 0, 0},  // previous result (start information only)
        {50, 4, 0, 1},  // time penalty added
        {52, 4, 0, 1},  // race length, clearing qualifying
        {53, 8, 0, 2},  // allowed cars
        {54, 8, 0, 2},  // host options
        {55, 24, 0, 1},  // skin
        {56, 8, 0, 1},  // pit instructions
        {57, 8, 0, 1},  // car event
        {58, 68, 0, 0},  // car values (start information only)
        {59, 132, 2, 0},  // results page
        {60, 4, 0, 1},  // pit stop
        {63, 4, 0, 2},  // connection leaves
        {64, 4, 0, 1},  // messages blocked
        {65, 24, 1, 0},  // skin request
        {66, 4, 0, 1},  // penalty
        {67, 124, 0, 1},  // car setup
        {68, 4, 2, 0},  // driver action
        {69, 16, 0, 1},  // in-car adjustment
        {70, 4, 0, 1},  // car switches
        {71, 4, 0, 1},  // take over
        {72, 4, 0, 2},  // download flags
        {73, 68, 0, 2},  // status text
        {74, 20, 0, 1},  // car race state
        {75, 12, 0, 1},  // pit stop begins
        {76, 8, 0, 1},  // pit stop ends
        {77, 4, 0, 1},  // pit lane
        {78, 60, 0, 2},  // handicaps
        {79, 4, 0, 2},  // driver notice
        {80, 24, 1, 2},  // car reset request (immediate), reset car (bundle)
        {81, 4, 0, 1},  // car state byte
        {82, 4, 2, 0},  // car limit notice
        {83, 4, 1, 0},  // admin ban
        {84, 12, 2, 0},  // DiDiv prefixes
        {85, 52, 0, 2},  // connection flags
        {86, 4, 0, 1},  // clear player statistics
        {87, 8, 2, 0},  // host limits
        {88, 4, 2, 0},  // disconnect kind
        {89, 0, 2, 0},  // system message (variable, see rules)
        {90, 40, 0, 1},  // contact report
        {91, 24, 0, 1},  // object contact
        {92, 16, 0, 1},  // car event report
        {93, 8, 2, 0},  // allowed cars of this guest
        {94, 4, 0, 1},  // control flags
};

PublishedRow PublishedRowOf(int type) {
    for (const PublishedRow& r : PublishedRows)
        if (r.type == type) return r;
    return {type, 0, 0, 0};
}

}  // namespace

TEST(PacketTypeTable, EveryTypeFollowsThePublishedRow) {
    ASSERT_EQ(std::size(PublishedRows), 88u);
    for (int type = 0; type < PacketTypeCount; ++type) {
        SCOPED_TRACE(type);
        const PublishedRow row = PublishedRowOf(type);
        EXPECT_EQ(PacketTypeTable[type].size, row.size);
        EXPECT_EQ(PacketTypeTable[type].immediate, row.immediate);
        EXPECT_EQ(PacketTypeTable[type].bundle, row.bundle);
        EXPECT_EQ(PacketTypeTable[type].reserved, 0);
        if (IsVariable(type)) continue;  // their own rules, below
        for (int length : {row.size - 1, row.size, row.size + 1}) {
            if (length < 1) continue;
            std::vector<uint8_t> p = PacketOf(type, length);
            const bool exact = length == row.size && row.size > 0;
            // Bundle road: refused when the right is 0 or the size is wrong; right 2 only from index 0.
            EXPECT_EQ(ValidateGamePacket(p.data(), 0, length), exact && row.bundle ? 0 : 1) << "length " << length;
            EXPECT_EQ(ValidateGamePacket(p.data(), 3, length), exact && row.bundle == 1 ? 0 : 1);
            EXPECT_EQ(ValidatePacketSize(p.data(), length), exact ? 0 : 1);
            if (type == 42 || type == 45 || type == 47) continue;  // their own immediate rules
            EXPECT_EQ(ValidateImmediatePacket(p.data(), 0, length), exact && row.immediate ? 0 : 1);
            EXPECT_EQ(ValidateImmediatePacket(p.data(), 2, length), exact && row.immediate == 1 ? 0 : 1);
        }
    }
    // Types that do not exist are refused on every road, whatever their length.
    for (int type : {0, 16, 22, 36, 51, 61, 62}) {
        for (int length : {1, 4, 8}) {
            std::vector<uint8_t> p = PacketOf(type, length);
            EXPECT_EQ(ValidateGamePacket(p.data(), 0, length), 1) << type;
            EXPECT_EQ(ValidateImmediatePacket(p.data(), 0, length), 1) << type;
        }
    }
}

TEST(PacketTypeTable, TypesOutsideTheTableAndEmptyPacketsAreRefused) {
    for (int type : {95, 96, 200, 255}) {
        std::vector<uint8_t> p = PacketOf(type, 4);
        EXPECT_EQ(ValidateGamePacket(p.data(), 0, 4), 1);
        EXPECT_EQ(ValidateImmediatePacket(p.data(), 0, 4), 1);
        EXPECT_EQ(ValidatePacketSize(p.data(), 4), 1);
    }
    const uint8_t p[1] = {8};
    EXPECT_EQ(ValidateGamePacket(p, 0, 0), 1);
    EXPECT_EQ(ValidateImmediatePacket(p, 0, 0), 1);
}

TEST(PacketTypeTable, VariableSizeRules) {
    struct Case {
        int type, length, byte1, sender;
        bool bundle;  // bundle road, else immediate
        int expected;
    } cases[] = {
        // Layout edits in bundles: 4 + 8 x count or longer, in steps of 8.
        {46, 4 + 8 * 3, 3, 1, true, 0},
        {46, 4 + 8 * 3 + 8, 3, 1, true, 0},
        {46, 4 + 8 * 3 - 8, 3, 1, true, 1},
        {46, 4 + 8 * 3 + 4, 3, 1, true, 1},
        {46, 3, 0, 1, true, 1},
        {46, 8, 8, 1, false, 0},
        {46, 4 + 8 * 3 + 8, 36, 1, false, 1},
        // Text messages: 8..100, multiple of 4, byte 1 = length.
        {1, 8, 8, 1, false, 0},
        {1, 100, 100, 1, false, 0},
        {1, 104, 104, 1, false, 1},
        {1, 4, 4, 1, false, 1},
        {1, 12, 16, 1, false, 1},
        {1, 14, 14, 1, false, 1},
        {1, 8, 8, 1, true, 1},
        // System messages: 8..132, host only.
        {89, 132, 132, 0, false, 0},
        {89, 133, 133, 0, false, 1},
        {89, 130, 130, 0, false, 1},
        {89, 8, 8, 2, false, 1},
        {42, 8, 8, 1, false, 0},
        {42, 4, 4, 1, false, 1},
        {42, 4, 0, 0, true, 0},
        {45, 12, 12, 0, false, 0},
        {45, 16, 16, 0, false, 0},
        {45, 14, 14, 0, false, 1},
        {45, 12, 12, 1, false, 1},
        {47, 104, 104, 1, false, 0},
        {47, 20, 20, 1, false, 1},
        {47, 20, 0, 1, true, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> p(size_t(c.length), 0);
        p[0] = uint8_t(c.type);
        if (c.length > 1) p[1] = uint8_t(c.byte1);
        const int got = c.bundle ? ValidateGamePacket(p.data(), c.sender, c.length)
                                 : ValidateImmediatePacket(p.data(), c.sender, c.length);
        EXPECT_EQ(got, c.expected) << "type " << c.type << " length " << c.length << (c.bundle ? " bundle" : " imm");
    }
}

class BundleValidation : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        AddGuests({"alpha", "beta"});
        gNet->multiplayerMode = 1;
    }
};

TEST_F(BundleValidation, BadBundlesKickTheSenderAndAreNotRelayed) {
    struct Case {
        const char* name;
        std::vector<uint8_t> packets;
        const char* text;
    } cases[] = {
        {"host-only type", {4, 12, 0, 0, 0}, "Bad Packet (12)"},
        {"wrong size", {4, 8, 0, 0, 0, 5, 2, 0, 0, 0, 0}, "Bad Packet (2)"},
        {"overflow after good packets", {4, 8, 0, 0, 0, 9, 8, 0}, "Packet Overflow"},
        {"zero length", {4, 8, 0, 0, 0, 0}, "Bad Packet (0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gShownMessages.clear();
        gImmediatePackets.clear();
        gNet->connections[1].kick = 0;
        const uint32_t framesBefore = gNet->ring.frameCount;
        const uint32_t writeBefore = gNet->ring.write;
        EXPECT_EQ(ValidateBundle(1, 1, int(c.packets.size()), c.packets.data()), 1);
        EXPECT_EQ(gNet->connections[1].kick, KickBadData);
        // Everybody, the host included, gets the system message naming the guest.
        ASSERT_EQ(gImmediatePackets.size(), 1u);
        const std::vector<uint8_t>& m = gImmediatePackets[0].bytes;
        EXPECT_EQ(m[0], 89);
        const std::string text(reinterpret_cast<const char*>(m.data() + 4));
        EXPECT_EQ(text, std::string("\x9B alpha^1 : ") + c.text);

        // The same bytes arriving as a guest bundle leave the ring and the other clients untouched.
        gNet->connections[1].kick = 0;
        std::vector<uint8_t> message = {0, 0, 0, 0, 0};
        message.insert(message.end(), c.packets.begin(), c.packets.end());
        ReceiveMessage(1, int(message.size()), message.data());
        EXPECT_EQ(gNet->ring.frameCount, framesBefore);
        EXPECT_EQ(gNet->ring.write, writeBefore);
        EXPECT_EQ(gNet->forceSend, 0);
    }
    const std::vector<uint8_t> good = {4, 8, 0, 0, 0, 4, 14, 0, 0, 0};
    EXPECT_EQ(ValidateBundle(2, 2, int(good.size()), good.data()), 0);
    EXPECT_EQ(gNet->connections[2].kick, 0);
}

TEST_F(BundleValidation, HostOnlyPacketPassesFromTheHost) {
    const uint8_t bundle[] = {4, 12, 0, 0, 0};
    EXPECT_EQ(ValidateBundle(0, 0, 5, bundle), 0);
}

TEST_F(BundleValidation, UnknownStreamKindFromAGuestIsAKick) {
    const uint8_t message[] = {7, 1, 2};
    ReceiveMessage(2, 3, message);
    EXPECT_EQ(gNet->connections[2].kick, KickBadData);
    EXPECT_TRUE(gImmediatePackets.size() == 1 &&
                std::string(reinterpret_cast<const char*>(gImmediatePackets[0].bytes.data() + 4)).find(
                    "Invalid packet type") != std::string::npos);
    ReceiveMessage(5, 3, message);
    EXPECT_TRUE(ShownContains("Invalid connection index"));
}

TEST_F(BundleValidation, DispatchStopsTheTrafficOfABadSender) {
    const uint8_t part[] = {4, 14, 0, 0, 0, 4, 12, 0, 0, 0, 4, 14, 1, 0, 0};
    DispatchBundle(2, int(sizeof part), part);
    ASSERT_EQ(gAppliedPackets.size(), 1u);  // the packet before the bad one
    EXPECT_EQ(gAppliedPackets[0].bytes[0], 14);
    EXPECT_EQ(gNet->connections[2].ignorePackets, 1);
    EXPECT_EQ(gNet->connections[2].kick, KickBadData);
    EXPECT_TRUE(ShownContains("beta^1 : Bad Packet (12)"));
    DispatchBundle(2, 5, part);
    EXPECT_EQ(gAppliedPackets.size(), 1u) << "an ignored connection's packets are not dispatched";

    const uint8_t overflow[] = {4, 14, 0, 0, 0, 6, 14};
    DispatchBundle(1, int(sizeof overflow), overflow);
    EXPECT_TRUE(ShownContains("alpha^1 : Packet Overflow"));
    EXPECT_EQ(gNet->connections[1].ignorePackets, 1);
}

TEST_F(BundleValidation, BadFrameOfTheHostsOwnEndsTheSession) {
    const uint8_t part[] = {4, 99, 0, 0, 0};
    DispatchBundle(0, 5, part);
    EXPECT_EQ(gNet->sessionEnded, 4);
    EXPECT_EQ(gNet->connections[0].kick, 0) << "connection 0 is never kicked";
}
