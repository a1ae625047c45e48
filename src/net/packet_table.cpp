/*
 * Compact rows are expanded at compile time into a table indexed by a packet's type byte, and the
 * validators read sender rights and sizes from it. Bundles are runs of [n][n bytes] records.
 * ValidateBundle walks one without applying anything and kicks the connection at the first bad
 * record, while DispatchBundle checks and applies record by record through HandleGamePacket.
 * Packets sent outside bundles go through HandleImmediatePacket, which has its own rights column
 * and length rules.
 */
#include "net/packet_table.h"

#include <cstdio>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"

namespace {

struct PacketRowEntry {
    int type, size, immediate, bundle;
};

// size, immediate right, bundle right; rights: 0 never, 1 anybody, 2 connection index 0 only.
constexpr PacketRowEntry PacketRows[] = {
    {1, 0, 1, 0},    {2, 56, 0, 1},   {3, 68, 1, 0},   {4, 68, 0, 1},   {5, 212, 0, 1},  {6, 36, 0, 1},
    {7, 60, 0, 0},   {8, 4, 0, 1},    {9, 4, 0, 1},    {10, 36, 1, 2},  {11, 4, 0, 1},   {12, 4, 0, 2},
    {13, 4, 0, 1},   {14, 4, 0, 1},   {15, 36, 0, 1},  {17, 4, 0, 1},   {18, 4, 0, 1},   {19, 72, 0, 0},
    {20, 60, 0, 2},  {21, 4, 1, 0},   {23, 4, 1, 1},   {24, 36, 0, 0},  {25, 4, 1, 0},   {26, 4, 0, 1},
    {27, 4, 0, 1},   {28, 4, 0, 1},   {29, 4, 0, 1},   {30, 4, 0, 1},   {31, 4, 0, 1},   {32, 4, 0, 2},
    {33, 4, 0, 2},   {34, 12, 2, 0},  {35, 4, 0, 1},   {37, 56, 2, 0},  {38, 8, 0, 1},   {39, 12, 0, 1},
    {40, 12, 0, 2},  {41, 4, 1, 0},   {42, 4, 1, 2},   {43, 68, 2, 0},  {44, 4, 1, 0},   {45, 12, 2, 1},
    {46, 0, 1, 1},   {47, 20, 1, 1},  {48, 4, 1, 0},   {49, 88, 0, 0},  {50, 4, 0, 1},   {52, 4, 0, 1},
    {53, 8, 0, 2},   {54, 8, 0, 2},   {55, 24, 0, 1},  {56, 8, 0, 1},   {57, 8, 0, 1},   {58, 68, 0, 0},
    {59, 132, 2, 0}, {60, 4, 0, 1},   {63, 4, 0, 2},   {64, 4, 0, 1},   {65, 24, 1, 0},  {66, 4, 0, 1},
    {67, 124, 0, 1}, {68, 4, 2, 0},   {69, 16, 0, 1},  {70, 4, 0, 1},   {71, 4, 0, 1},   {72, 4, 0, 2},
    {73, 68, 0, 2},  {74, 20, 0, 1},  {75, 12, 0, 1},  {76, 8, 0, 1},   {77, 4, 0, 1},   {78, 60, 0, 2},
    {79, 4, 0, 2},   {80, 24, 1, 2},  {81, 4, 0, 1},   {82, 4, 2, 0},   {83, 4, 1, 0},   {84, 12, 2, 0},
    {85, 52, 0, 2},  {86, 4, 0, 1},   {87, 8, 2, 0},   {88, 4, 2, 0},   {89, 0, 2, 0},   {90, 40, 0, 1},
    {91, 24, 0, 1},  {92, 16, 0, 1},  {93, 8, 2, 0},   {94, 4, 0, 1},
};

// A type with no row keeps all zeros, so both rights are 0 and the right checks refuse it. That is
// how gaps such as 16 or 22 are closed.
struct PacketTable {
    PacketTypeRow rows[PacketTypeCount] = {};
};

// Rows are placed by their type, so their order in the list doesn't matter. A type outside the
// table fails the build, but a size above 255 would be cut silently by the cast to a byte.
constexpr PacketTable BuildPacketTable() {
    PacketTable t{};
    for (const PacketRowEntry& e : PacketRows)
        t.rows[e.type] = PacketTypeRow{uint8_t(e.size), uint8_t(e.immediate), uint8_t(e.bundle), 0};
    return t;
}

constexpr PacketTable Table = BuildPacketTable();

// Any right other than 1 or 2 refuses everyone, including connection index 0.
bool RightAllows(int right, int senderIndex) { return right == 1 || (right == 2 && senderIndex == 0); }

// Variable immediate packets carry their own length in byte 1.
bool LengthRule(const uint8_t* packet, int length, int minimum, int maximum) {
    // The minimum is tested first, so byte 1 is read only when the packet is long enough to hold
    // it.
    return length >= minimum && length <= maximum && length % 4 == 0 && packet[1] == length;
}

}  // namespace

// Every index from 0 to 94 must be listed in order. When PacketTypeCount grows, add a ROW for each
// new type, or its entry stays zero and the type is refused.
const PacketTypeRow PacketTypeTable[PacketTypeCount] = {
#define ROW(i) Table.rows[i]
    ROW(0),  ROW(1),  ROW(2),  ROW(3),  ROW(4),  ROW(5),  ROW(6),  ROW(7),  ROW(8),  ROW(9),  ROW(10), ROW(11),
    ROW(12), ROW(13), ROW(14), ROW(15), ROW(16), ROW(17), ROW(18), ROW(19), ROW(20), ROW(21), ROW(22), ROW(23),
    ROW(24), ROW(25), ROW(26), ROW(27), ROW(28), ROW(29), ROW(30), ROW(31), ROW(32), ROW(33), ROW(34), ROW(35),
    ROW(36), ROW(37), ROW(38), ROW(39), ROW(40), ROW(41), ROW(42), ROW(43), ROW(44), ROW(45), ROW(46), ROW(47),
    ROW(48), ROW(49), ROW(50), ROW(51), ROW(52), ROW(53), ROW(54), ROW(55), ROW(56), ROW(57), ROW(58), ROW(59),
    ROW(60), ROW(61), ROW(62), ROW(63), ROW(64), ROW(65), ROW(66), ROW(67), ROW(68), ROW(69), ROW(70), ROW(71),
    ROW(72), ROW(73), ROW(74), ROW(75), ROW(76), ROW(77), ROW(78), ROW(79), ROW(80), ROW(81), ROW(82), ROW(83),
    ROW(84), ROW(85), ROW(86), ROW(87), ROW(88), ROW(89), ROW(90), ROW(91), ROW(92), ROW(93), ROW(94),
#undef ROW
};

// The road must match as well as the type: type 59 has a reason as an immediate packet but gives
// null for a bundle.
const char* PacketNoHandlerReason(int type, bool immediate) {
    for (const PacketNoHandlerRow& r : PacketsWithoutHandler)
        if (r.type == type && r.immediate == immediate) return r.reason;
    return nullptr;
}

// Byte 1 counts 8-byte items after a 4-byte head. With a count of 2 the packet needs at least 20
// bytes; 28 also passes because spare whole items are allowed, but 24 fails since 20 is not a
// multiple of 8.
int CheckLayoutPacketSize(const uint8_t* packet, int length) {
    if (length < 4 || (length - 4) % 8 != 0) return 1;
    return length >= 4 + 8 * int(packet[1]) ? 0 : 1;
}

int ValidateGamePacket(const uint8_t* packet, int senderIndex, int length) {
    // A zero length has no type byte to read.
    if (!packet || length < 1) return 1;
    const int type = packet[0];
    // The type byte can reach 255 while the table ends at 94, so this must come before the lookup.
    if (type >= PacketTypeCount) return 1;
    const PacketTypeRow& row = PacketTypeTable[type];
    if (!RightAllows(row.bundle, senderIndex)) return 1;
    // The row of type 46 holds size 0, so it has to leave here before the exact comparison, which
    // would refuse every length.
    if (type == 46) return CheckLayoutPacketSize(packet, length);
    return length == row.size ? 0 : 1;
}

int ValidateImmediatePacket(const uint8_t* packet, int senderIndex, int length) {
    if (!packet || length < 1) return 1;
    const int type = packet[0];
    if (type >= PacketTypeCount) return 1;
    const PacketTypeRow& row = PacketTypeTable[type];
    if (!RightAllows(row.immediate, senderIndex)) return 1;
    // Byte 1 does not exist in a one-byte packet. No row has size 1, so such a packet is refused
    // here before the cases below read it.
    if (length < 2) return length == row.size ? 0 : 1;
    // These types have a different length here than in the table: type 47 is 20 bytes in a bundle
    // but 104 here, and type 42 is 4 against 8. The 252 limit for type 45 is the largest multiple
    // of 4 that fits in the length byte.
    switch (type) {
        case 1: return LengthRule(packet, length, 8, 100) ? 0 : 1;
        case 42: case 46: return length == 8 && packet[1] == 8 ? 0 : 1;
        case 45: return LengthRule(packet, length, 12, 252) ? 0 : 1;
        case 47: return length == 104 && packet[1] == 104 ? 0 : 1;
        case 89: return LengthRule(packet, length, 8, 132) ? 0 : 1;
        default: return length == row.size ? 0 : 1;
    }
}

// Checks size without asking who sent the packet, so it also accepts types whose rights are both
// 0, such as 24. Types 1 and 89 have size 0 in the table and never pass here.
int ValidatePacketSize(const uint8_t* packet, int length) {
    if (!packet || length < 1) return 1;
    const int type = packet[0];
    if (type >= PacketTypeCount) return 1;
    if (type == 46) return CheckLayoutPacketSize(packet, length);
    return length == PacketTypeTable[type].size ? 0 : 1;
}

// Rights are judged for senderIndex, but the kick falls on connectionIndex. An empty bundle
// passes.
int ValidateBundle(int connectionIndex, int senderIndex, int packetBytes, const uint8_t* data) {
    char text[64] = {};
    int offset = 0;
    while (offset < packetBytes) {
        const int n = data[offset];
        // With packetBytes 10 and a first record of n = 4, the next starts at offset 5. There n =
        // 4 ends exactly at 10, while n = 5 would need 11 and is an overflow.
        if (offset + 1 + n > packetBytes) {
            std::snprintf(text, sizeof text, "Packet Overflow");
            break;
        }
        if (ValidateGamePacket(data + offset + 1, senderIndex, n)) {
            std::snprintf(text, sizeof text, "Bad Packet (%d)", n > 0 ? int(data[offset + 1]) : 0);
            break;
        }
        offset += n + 1;
    }
    // The text doubles as the failure flag: it stays empty only when the walk reached the end
    // without a fault.
    if (!text[0]) return 0;
    KickConnection(connectionIndex, KickBadData, text);
    return 1;
}

// Packets are applied as they are met, so those ahead of a bad one have already taken effect when
// the walk stops.
void DispatchBundle(int connectionIndex, int packetBytes, const uint8_t* data) {
    NetState& s = *gNet;
    if (connectionIndex < 0 || connectionIndex >= s.connectionCount) return;
    if (s.connections[connectionIndex].ignorePackets) return;
    int offset = 0;
    while (offset < packetBytes) {
        const int n = data[offset];
        if (offset + 1 + n > packetBytes) {
            ShowMessageLine(MessageKind::Line, "\x9B %s^1 : Packet Overflow", GetConnectionLabel(connectionIndex));
            StopConnectionTraffic(connectionIndex);
            return;
        }
        const uint8_t* packet = data + offset + 1;
        // Non-zero comes from a failed check or from the installed handler itself; both end the
        // bundle. A record with n = 0 is refused too and reported as type 0.
        if (HandleGamePacket(packet, connectionIndex, n)) {
            ShowMessageLine(MessageKind::Line, "\x9B %s^1 : Bad Packet (%d)", GetConnectionLabel(connectionIndex),
                    n > 0 ? int(packet[0]) : 0);
            StopConnectionTraffic(connectionIndex);
            return;
        }
        // A handler may have removed or renumbered connections; stop when this one is gone.
        if (connectionIndex >= s.connectionCount || s.connections[connectionIndex].ignorePackets) return;
        offset += n + 1;
    }
}

int HandleGamePacket(const uint8_t* packet, int senderIndex, int length) {
    if (ValidateGamePacket(packet, senderIndex, length)) return 1;
    // Without an installed handler a valid packet counts as taken, so the bundle walk goes on.
    return gNetServices.applyGamePacket ? gNetServices.applyGamePacket(packet, senderIndex, length) : 0;
}

void HandleImmediatePacket(const uint8_t* packet, int senderIndex, int length) {
    if (ValidateImmediatePacket(packet, senderIndex, length)) {
        // Validation also refuses null and empty packets, so the type is read only if there is
        // one, and 0 is reported otherwise.
        SecurityKick(senderIndex, packet && length > 0 ? packet[0] : 0);
        return;
    }
    if (gNetServices.applyImmediatePacket) gNetServices.applyImmediatePacket(packet, senderIndex, length);
}
