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

}  // namespace

TEST(PacketTypeTable, FixedSizesFromEveryRow) {
    int rowsWithRights = 0;
    for (int type = 0; type < PacketTypeCount; ++type) {
        const PacketTypeRow& row = PacketTypeTable[type];
        if (row.immediate || row.bundle || row.size) ++rowsWithRights;
        if (IsVariable(type)) continue;
        SCOPED_TRACE(type);
        const int size = row.size;
        for (int length : {size - 1, size, size + 1}) {
            if (length < 1) continue;
            std::vector<uint8_t> p = PacketOf(type, length);
            const bool exact = length == size && size > 0;
            // Bundle road: refused when the right is 0 or the size is wrong; right 2 only from index 0.
            EXPECT_EQ(ValidateGamePacket(p.data(), 0, length), exact && row.bundle ? 0 : 1) << "length " << length;
            EXPECT_EQ(ValidateGamePacket(p.data(), 3, length), exact && row.bundle == 1 ? 0 : 1);
            EXPECT_EQ(ValidatePacketSize(p.data(), length), exact ? 0 : 1);
            if (type == 42 || type == 45 || type == 47) continue;  // their own immediate rules
            EXPECT_EQ(ValidateImmediatePacket(p.data(), 0, length), exact && row.immediate ? 0 : 1);
            EXPECT_EQ(ValidateImmediatePacket(p.data(), 2, length), exact && row.immediate == 1 ? 0 : 1);
        }
    }
    // The 88 listed types have a size or a right; every other type is refused everywhere.
    EXPECT_EQ(rowsWithRights, 88);
    const uint8_t unknown[4] = {16, 0, 0, 0};
    EXPECT_EQ(ValidateGamePacket(unknown, 0, 4), 1);
    EXPECT_EQ(ValidateImmediatePacket(unknown, 0, 4), 1);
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
