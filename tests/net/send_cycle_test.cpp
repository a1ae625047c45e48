/*
 * Follows a game packet out of a multiplayer peer and checks the bytes at each stop. Queued
 * packets collect in the bundle held in gNet; SendBundle stamps that bundle and, on the host, also
 * advances the host's own frame ring, and FlushAllClients then writes what waits for the clients
 * to their sockets. Immediate packets take a separate path that bypasses the bundle, and
 * TcpSendBuffer is tested alone for growth and limits. Nearly all state is global, so several
 * tests call ResetMultiplayerState midway to start again from an empty bundle.
 */
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "net/immediate_packets.h"
#include "net/net_sockets.h"
#include "net/packet_table.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"
#include "net/tcp_send_buffer.h"
#include "net_fixture.h"

namespace {

class SendCycle : public NetTest {};

// The first byte is the packet's type and the rest stay zero. The length must be at least 1,
// because p[0] is written unconditionally.
std::vector<uint8_t> Packet(int length, uint8_t type = 30) {
    std::vector<uint8_t> p(size_t(length), 0);
    p[0] = type;
    return p;
}

}  // namespace

// While a bundle is being filled, its byte 0 counts everything in it: 6 header bytes, then one
// length byte plus the packet for each entry. So 241 bytes give 6 + 1 + 241 = 248, and the 4-byte
// packet adds 5 to reach exactly 253. Even a 1-byte packet needs 2 more, which would make 255, so
// the full bundle is sent first and the new one holds 6 + 2 = 8.
TEST_F(SendCycle, BundleHoldsAtMost253BytesAndSendsEarlyWhenFull) {
    std::vector<uint8_t> big = Packet(241);
    ASSERT_TRUE(QueueGamePacket(big.data(), 241));
    EXPECT_EQ(gNet->bundle[0], 248);
    std::vector<uint8_t> four = Packet(4);
    ASSERT_TRUE(QueueGamePacket(four.data(), 4));
    EXPECT_EQ(gNet->bundle[0], 253);
    EXPECT_FALSE(ShownContains("Emergency send"));
    EXPECT_EQ(gNet->ring.frameCount, 0u);
    std::vector<uint8_t> one = Packet(1);
    ASSERT_TRUE(QueueGamePacket(one.data(), 1));
    EXPECT_TRUE(ShownContains("Emergency send"));
    EXPECT_EQ(gNet->ring.frameCount, 1u) << "the full bundle went into the own ring first";
    EXPECT_EQ(gNet->bundle[0], 8);
}

// The largest packet is the one that fills an empty bundle exactly: 6 + 1 + 246 = 253. With 247
// the sum is 254, which no bundle can hold, so it is refused outright instead of forcing an early
// send.
TEST_F(SendCycle, PacketSizesThatCanAndCannotTravel) {
    std::vector<uint8_t> p = Packet(247);
    EXPECT_TRUE(QueueGamePacket(p.data(), 246));
    EXPECT_EQ(gNet->bundle[0], 253);
    // Emptying the bundle first shows that 247 is refused for its own size and not because the
    // bundle was already full.
    ResetMultiplayerState(1, 0);
    EXPECT_FALSE(QueueGamePacket(p.data(), 247));
    EXPECT_FALSE(QueueGamePacket(p.data(), 0));
    EXPECT_EQ(gNet->bundle[0], EmptyBundleLength);
    // During playback the call still reports success although it drops the packet, so a true
    // result does not prove that anything was queued.
    gNet->replayPlayback = 1;
    EXPECT_TRUE(QueueGamePacket(p.data(), 4));
    EXPECT_EQ(gNet->bundle[0], EmptyBundleLength) << "nothing is queued while a replay plays";
}

namespace {

struct RecordedPacket {
    std::vector<uint8_t> bytes;
    int delay;
};
// Kept at namespace scope because the recorder lambda captures nothing and can reach only globals.
// It outlives a test, so the user clears it first.
std::vector<RecordedPacket> gRecorded;

}  // namespace

TEST_F(SendCycle, RecordedPacketsGoIntoTheReplayAndTheBundle) {
    gRecorded.clear();
    const uint8_t penalty[4] = {66, 3, 2, 1};
    // With no replay recorder the packet is only queued.
    ASSERT_TRUE(QueueGamePacketRecorded(penalty, 4));
    EXPECT_EQ(BundlePacketBytes(), 5);
    ResetMultiplayerState(1, 0);
    gNetServices.recordGamePacket = [](const uint8_t* packet, int length, int delay) {
        gRecorded.push_back({std::vector<uint8_t>(packet, packet + length), delay});
    };
    ASSERT_TRUE(QueueGamePacketRecorded(penalty, 4));
    const uint8_t control[4] = {17, 12, 0, 0};
    // The explicit 3 is the delay handed to the recorder; the penalty packet above leaves it out
    // and is recorded with 1.
    ASSERT_TRUE(QueueGamePacketRecorded(control, 4, 3));
    ASSERT_EQ(gRecorded.size(), 2u);
    EXPECT_EQ(gRecorded[0].bytes, std::vector<uint8_t>(penalty, penalty + 4));
    EXPECT_EQ(gRecorded[0].delay, 1);
    EXPECT_EQ(gRecorded[1].delay, 3);
    // Both queued in order, each as [length][packet].
    ASSERT_EQ(BundlePacketBytes(), 10);
    // The packets start at offset 6, behind the bundle header, and two entries of 1 + 4 bytes end
    // at offset 16.
    const std::vector<uint8_t> queued(gNet->bundle + 6, gNet->bundle + 16);
    EXPECT_EQ(queued, (std::vector<uint8_t>{4, 66, 3, 2, 1, 4, 17, 12, 0, 0}));
    // A packet that can never be sent is not recorded either.
    std::vector<uint8_t> tooLong = Packet(247);
    EXPECT_FALSE(QueueGamePacketRecorded(tooLong.data(), 247));
    EXPECT_EQ(gRecorded.size(), 2u);
}

// A bundle stamped at tick 7 releases frames up to 7 plus the frame delay of 50, hence 57 in both
// counters. All of them can run once netTime reaches 57, yet the queued packet is applied just
// once, in frame 1, and the later frames carry nothing.
TEST_F(SendCycle, HostWithoutClientsStillStampsPushesAndCountsFrames) {
    gNet->frameDelay = FrameDelayTicks;
    std::vector<uint8_t> p = Packet(4);
    QueueGamePacket(p.data(), 4);
    gNet->netTime = 7;
    SendBundle();
    EXPECT_EQ(gNet->bundleFrameCount, 57u);
    EXPECT_EQ(gNet->ring.frameCount, 57u);
    EXPECT_EQ(gNet->bundle[0], EmptyBundleLength);
    gNet->netTime = 57;
    while (HasReceivedFrames()) RunNetFrame();
    ASSERT_EQ(gAppliedPackets.size(), 1u);
    EXPECT_EQ(gAppliedPackets[0].frame, 1u);
}

// The message holds one code per guest from byte 2 on, in connection order. Guest 1 is answering,
// and its differences 3 and 4 give 7. Guest 2 has owed an answer since tick 300, so at tick 500
// its code comes from the 200 ticks of silence instead.
TEST_F(SendCycle, LagMessageCodesPerGuest) {
    AddGuests({"a", "b"});
    gNet->netTime = 500;
    gNet->connections[1].clockDiff = 3;
    gNet->connections[1].echoDiff = 4;
    gNet->connections[2].awaitingReply = 1;
    gNet->connections[2].firstUnansweredAt = 300;
    uint8_t m[8] = {};
    EXPECT_EQ(BuildLagMessage(m), 4);
    EXPECT_EQ(m[0], 3);
    EXPECT_EQ(m[1], 4);
    EXPECT_EQ(m[2], 7);
    EXPECT_EQ(m[3], 110);  // 200 ticks without an answer
}

// Append returns 0 when the connection may go on and 1 when it may not, as on a buffer without
// Init. The second append needs 500 + 100 = 600 bytes, more than 512, so the capacity doubles to
// 1024. A dropped append also returns 0; only the unchanged length reveals it.
TEST(SendBuffer, GrowsByDoublingAndKeepsTags) {
    TcpSendBuffer b;
    std::vector<uint8_t> bytes(600, 1);
    EXPECT_EQ(b.Append(bytes.data(), 10, false, "TCP ERROR :"), 1) << "not allocated";
    b.Init();
    EXPECT_EQ(b.capacity, 512);
    EXPECT_EQ(b.Append(bytes.data(), 500, false, "TCP ERROR :"), 0);
    EXPECT_EQ(b.Append(bytes.data(), 100, false, "TCP ERROR :"), 0);
    EXPECT_EQ(b.capacity, 1024);
    EXPECT_EQ(b.length, 600);
    EXPECT_EQ(b.CountTagged(0), 600);
    // Droppable data is dropped once more than 512 bytes wait.
    EXPECT_EQ(b.Append(bytes.data(), 10, true, "TCP ERROR :"), 0);
    EXPECT_EQ(b.length, 600);
}

TEST_F(SendCycle, TextAndGameLimits) {
    TcpSendBuffer b;
    b.Init();
    std::vector<uint8_t> bytes(256, 1);
    // The tag is set outside the buffer and applies to the appends that follow. Type 89 counts
    // under tag 1, whose share is used up by 8 appends of 256 bytes, 2048 in all.
    SetSendTag(89);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(b.Append(bytes.data(), 256, false, "TCP ERROR :"), 0);
    EXPECT_EQ(b.CountTagged(1), 2048);
    EXPECT_EQ(b.Append(bytes.data(), 256, false, "TCP ERROR :"), 0);
    EXPECT_EQ(b.Append(bytes.data(), 256, false, "TCP ERROR :"), 0);
    EXPECT_EQ(b.CountTagged(1), 2048) << "texts past their share are dropped";
    int shown = 0;
    for (const auto& m : gShownMessages) shown += m == "TCP ERROR : MESSAGE LIMIT";
    EXPECT_EQ(shown, 1) << "once per episode";
    EXPECT_EQ(b.errorState, ErrorStateMessageLimit);
    SetSendTag(0);
    int result = 0;
    // 200 tries offer 51200 bytes, enough to pass the 47104 limit, while the bound keeps the loop
    // finite if the limit never triggers.
    for (int i = 0; i < 200 && result == 0; ++i) result = b.Append(bytes.data(), 256, false, "TCP ERROR :");
    EXPECT_EQ(result, 1) << "game data past 47104 bytes gives up the connection";
    EXPECT_LE(b.CountTagged(0), GameStreamLimit);
    EXPECT_TRUE(ShownContains("FATAL TCP ERROR : BUFFER SIZE"));
    EXPECT_EQ(SendTagForType(46), 2);
    EXPECT_EQ(SendTagForType(1), 1);
    EXPECT_EQ(SendTagForType(4), 0);
}

TEST_F(SendCycle, SystemMessageLengths) {
    struct Case {
        // The packet is 4 header bytes plus the text and its zero byte, rounded up to a multiple
        // of 4: 3 characters make 4 + 4 = 8, and 4 make 9, rounded to 12. The test itself cuts 200
        // to 127, the longest text, which gives 4 + 128 = 132.
        int textLength, packetLength;
    } cases[] = {{0, 8}, {3, 8}, {4, 12}, {5, 12}, {127, 132}, {200, 132}};
    for (const Case& c : cases) {
        char* text = BeginSystemMessage(2);
        std::memset(text, 'x', size_t(std::min(c.textLength, 127)));
        SetSystemMessageLength();
        EXPECT_EQ(gNet->systemMessage[1], c.packetLength) << c.textLength;
        EXPECT_EQ(gNet->systemMessage[2], 2);
        EXPECT_EQ(ValidateImmediatePacket(gNet->systemMessage, 0, c.packetLength), 0);
    }
}

TEST_F(SendCycle, HostRequestsToItselfAreHandledAtOnce) {
    const uint8_t leave[4] = {25, 0, 0, 0};
    SendImmediateToHost(leave, 4);
    ASSERT_EQ(gImmediatePackets.size(), 1u);
    EXPECT_EQ(gImmediatePackets[0].sender, 0);
    SendHostLimits(20, 7, 0xFFFFF);
    ASSERT_EQ(gImmediatePackets.size(), 2u);
    // The second argument, 7, travels as 8, and the last four bytes are 0xFFFFF with its lowest
    // byte first.
    const std::vector<uint8_t> limits = {87, 20, 8, 0, 0xFF, 0xFF, 0x0F, 0};
    EXPECT_EQ(gImmediatePackets[1].bytes, limits);
}

namespace {

// The text of a system message (immediate packet 89) the host handled.
std::string SystemText(const AppliedPacket& p) {
    // Text starts after the 4 header bytes, so a packet under 5 bytes has none. The string is read
    // up to its zero byte, which the packet must contain.
    if (p.bytes.size() < 5 || p.bytes[0] != 89) return "";
    return std::string(reinterpret_cast<const char*>(p.bytes.data() + 4));
}

}  // namespace

// A guest's refused immediate packets make it a protocol offender: the host kicks it once, with reason 5, and
// then ignores the rest of its traffic.
TEST_F(SendCycle, HostKicksAGuestSendingRefusedImmediatePackets) {
    AddGuests({"alpha", "beta"});
    gNet->multiplayerMode = 1;
    struct Case {
        std::vector<uint8_t> packet;
        int type;
    } cases[] = {
        {{88, 1, 0, 0}, 88},          // host only
        {{2, 0, 0, 0}, 2},            // never immediate
        {{21, 1, 2}, 21},             // wrong size
        {{1, 12, 1, 0, 'h', 'i', 0, 0}, 1},  // byte 1 is not the length
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ResetMultiplayerState(1, 0);
        AddGuests({"alpha", "beta"});
        gImmediatePackets.clear();
        // The leading 1 is the message kind that marks an immediate packet; a bundle has kind 0 in
        // the same place.
        std::vector<uint8_t> message = {1};
        message.insert(message.end(), c.packet.begin(), c.packet.end());
        for (int i = 0; i < 100000; ++i) ReceiveMessage(2, int(message.size()), message.data());
        EXPECT_EQ(gNet->connections[2].kick, KickSecurity);
        EXPECT_EQ(gNet->connections[1].kick, KickNone);
        ASSERT_EQ(gImmediatePackets.size(), 1u) << "one kick message, nothing applied";
        // The space after \x9B also ends the hex escape: without it, the letters b and e of the
        // name would be read as more hex digits.
        EXPECT_EQ(SystemText(gImmediatePackets[0]), "\x9B beta^1 : Security (" + std::to_string(c.type) + ")");
    }
    // The same packets from the host itself are no offence of a guest.
    ResetMultiplayerState(1, 0);
    AddGuests({"alpha"});
    gImmediatePackets.clear();
    const uint8_t fromHost[4] = {88, 1, 0, 0};
    // The middle argument is the sender, and 0 is the host, so the same type 88 packet that got a
    // guest kicked is applied here.
    HandleImmediatePacket(fromHost, 0, 4);
    EXPECT_EQ(gNet->connections[1].kick, KickNone);
    ASSERT_EQ(gImmediatePackets.size(), 1u);
    EXPECT_EQ(gImmediatePackets[0].bytes, std::vector<uint8_t>(fromHost, fromHost + 4));
}

namespace {

// Reads what one socketpair end received.
std::vector<uint8_t> ReadAll(int socket) {
    std::vector<uint8_t> out;
    uint8_t buffer[512];
    // Stops when nothing more is waiting or the other end has closed. This relies on the socket
    // being non-blocking, as AttachClient sets it; a blocking one would hang here.
    for (int i = 0; i < 100; ++i) {
        const int r = platform::ReceiveBytes(socket, buffer, sizeof buffer);
        if (r <= 0) break;
        out.insert(out.end(), buffer, buffer + r);
    }
    return out;
}

// Client slot k gets one end of a socket pair and the test gets the other, which it must close, or
// -1 on failure. The caller also has to set clientCount, which is left untouched here.
int AttachClient(int k, int connectionIndex) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
    platform::SetNonBlocking(pair[0]);
    platform::SetNonBlocking(pair[1]);
    NetClient& c = gNet->clients[k];
    c.socket = pair[0];
    c.active = 1;
    c.connectionIndex = uint8_t(connectionIndex);
    // Without this, each append for the client would fail, as an unallocated buffer returns 1.
    c.sendBuffer.Init();
    return pair[1];
}

}  // namespace

// Both guests get the same bundle and stamp, but the echo field is filled in per connection with
// that guest's own signed clockDiff. Sending also starts the wait for a reply, timed from the
// current netTime.
TEST_F(SendCycle, EchoIsWrittenPerReceiver) {
    AddGuests({"a", "b"});
    gNet->multiplayerMode = 1;
    gNet->frameDelay = FrameDelayTicks;
    const int peerA = AttachClient(0, 1);
    const int peerB = AttachClient(1, 2);
    gNet->clientCount = 2;
    gNet->connections[1].clockDiff = 7;
    gNet->connections[2].clockDiff = -3;
    gNet->netTime = 0x1234;
    SendBundle();
    FlushAllClients();
    const std::vector<uint8_t> a = ReadAll(peerA), b = ReadAll(peerB);
    ASSERT_GE(a.size(), 6u);
    ASSERT_GE(b.size(), 6u);
    // [5][kind 0][stamp][echo] then the lag message.
    EXPECT_EQ(a[0], 5);
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2] | (a[3] << 8), 0x1234);
    EXPECT_EQ(int16_t(a[4] | (a[5] << 8)), 7);
    EXPECT_EQ(int16_t(b[4] | (b[5] << 8)), -3);
    EXPECT_EQ(gNet->connections[1].awaitingReply, 1);
    EXPECT_EQ(gNet->connections[1].firstUnansweredAt, 0x1234u);
    platform::CloseSocket(peerA);
    platform::CloseSocket(peerB);
}

TEST_F(SendCycle, GuestAnswersEveryHostBundleWithAnEmptyBundle) {
    AddGuests({"me"});
    gNet->hostFlag = 0;
    gNet->ownIndex = 1;
    gNet->multiplayerMode = 1;
    gNet->frameDelay = FrameDelayTicks;
    const int host = AttachClient(0, 0);
    gNet->clientCount = 1;
    // A host bundle with nothing queued: length 5 not counting itself, kind 0, stamp 10 and echo
    // 0. Read at netTime 12, it gives a clock difference of 12 - 10 = 2.
    const uint8_t bundle[6] = {5, 0, 10, 0, 0, 0};
    ASSERT_EQ(write(host, bundle, 6), 6);
    gNet->netTime = 12;
    UpdateMultiplayer();
    const std::vector<uint8_t> answer = ReadAll(host);
    ASSERT_EQ(answer.size(), 6u);
    EXPECT_EQ(answer[0], 5);
    EXPECT_EQ(answer[2], 12);
    EXPECT_EQ(int16_t(answer[4] | (answer[5] << 8)), 2) << "the echo carries the guest's clock difference";
    // A guest's frames follow the host's stamp, 10 + 50 = 60; its own stamp of 12 would have given
    // 62.
    EXPECT_EQ(gNet->ring.frameCount, 60u);
    // Without a new host bundle and with nothing queued, nothing is sent.
    UpdateMultiplayer();
    EXPECT_TRUE(ReadAll(host).empty());
    platform::CloseSocket(host);
}
