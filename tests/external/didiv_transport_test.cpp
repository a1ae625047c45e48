// DiDiv connections without a race: init, slots, time-outs, the refusal of malformed, oversized and
// unauthenticated packets, and who may connect.
#include <gtest/gtest.h>

#include <cstring>

#include "core/command_line.h"
#include "external/didiv_buttons.h"
#include "net/connection_table.h"
#include "net/net_state.h"
#include "platform/net/socket.h"
#include "program/startup.h"
#include "external_fixture.h"

// Drives DiDiv through real loopback sockets while time stands under the tests' control. This is
// the clock shared by the fixture's tests: they add milliseconds to it and then call Pump, so
// limits of many seconds are checked to the millisecond without waiting. A typical test opens the
// port, connects a client, sends an init and polls until the reply, the message line or the slot
// count shows the outcome. Polling between sending and checking matters, because a packet has no
// effect until it is read. Some tests also change the global configuration or network state and
// reset it at their end.
uint32_t ExternalTest::clockMs = 0;

namespace {

using DiDivTransport = ExternalTest;

// Builds a packet from its leading bytes and pads it with zeros up to size. Raw({8, 99, 0, 0}, 8)
// gives those four bytes and four zeros. A size no larger than the list changes nothing, so the
// default sends the bytes exactly as written, including incomplete packets.
ClientPacket Raw(std::initializer_list<uint8_t> bytes, size_t size = 0) {
    ClientPacket p(bytes);
    if (size > p.size()) p.resize(size, 0);
    return p;
}

TEST_F(DiDivTransport, TcpInitGetsTheVersionAndASecondInitIsRefused) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    // A TCP connection takes its slot when it is accepted, before any init has been sent.
    ASSERT_EQ(UsedSlots(), 1);
    client.SendInit(0, 0, 9, "Tower");
    ClientPacket version;
    ASSERT_TRUE(Await(client, 2, version));
    ASSERT_EQ(version.size(), 20u);
    EXPECT_EQ(version[2], 9);  // the init's ReqI
    EXPECT_EQ(ReadText(version, 4, 8), ProgramVersion);
    EXPECT_EQ(version[18], 5);
    EXPECT_TRUE(Said("DiDiv - TCP : Tower"));
    EXPECT_EQ(gDiDiv.slots[0].state, SlotTcp);

    // A repeated init gives a message line but must leave the slot connected; the ping below
    // relies on that.
    client.SendInit(0, 0, 0, "Tower");
    Pump(3);
    EXPECT_TRUE(Said("DiDiv - TCP : already received ISI"));
    EXPECT_EQ(gDiDiv.slots[0].state, SlotTcp);

    // Ping and the program's own close.
    client.SendTiny(3, 44);
    ClientPacket pong;
    // A ping is a 4-byte packet of type 3 with subtype 3. Its answer has subtype 4 and repeats the
    // ReqI, here 44.
    ASSERT_TRUE(Await(client, 3, pong, 4)) << ::testing::PrintToString(messages);
    EXPECT_EQ(pong[2], 44);
    client.SendTiny(2, 0);
    Pump(3);
    EXPECT_TRUE(Said("DiDivClose : Tower"));
    EXPECT_EQ(UsedSlots(), 0);
}

// Checks both sides of three limits: the wait for an init, the keep-alive sent to a quiet guest,
// and the silence after which that guest is dropped.
TEST_F(DiDivTransport, TimeOutsKeepAlivesAndSilence) {
    ASSERT_TRUE(Open());
    DiDivClient quiet;
    ASSERT_TRUE(quiet.ConnectTcp(gDiDiv.port));
    Pump(2);
    ASSERT_EQ(UsedSlots(), 1);
    clockMs += 5000;
    Pump();
    EXPECT_EQ(UsedSlots(), 1);  // 5000 ms is still within the wait
    // One more millisecond makes 5001, the first value past the limit, and the slot is freed.
    clockMs += 1;
    Pump();
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_TRUE(Said("DiDiv - TCP : did not receive DiDivInit packet"));

    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 0, "Slow");
    Pump(3);
    ASSERT_EQ(UsedSlots(), 1);
    // One millisecond short of the keep-alive interval: nothing may be sent at 29999 ms, and the
    // step to 30000 sends it.
    clockMs += 29999;
    ClientPacket keepAlive;
    EXPECT_FALSE(Await(client, 3, keepAlive, 0, 3));
    clockMs += 1;
    ASSERT_TRUE(Await(client, 3, keepAlive, 0));
    EXPECT_EQ(keepAlive.size(), 4u);
    EXPECT_EQ(keepAlive[2], 0);
    // Brings the silence to exactly 70000 ms, which is still allowed; 70001 is not. The keep-alive
    // that DiDiv sent does not restart this count, since only packets from the guest do.
    clockMs += 70000 - 30000;
    Pump();
    EXPECT_EQ(UsedSlots(), 1);
    clockMs += 1;
    Pump();
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_TRUE(Said("DiDiv timeout : Slow"));
}

// A program busy for over a minute in one frame (a race of twenty cars starting on a loaded machine) still has the
// packets a guest sent meanwhile waiting on the socket: they count before the silence does.
TEST_F(DiDivTransport, PacketsWaitingAfterALongFrameAreReadBeforeTheSilenceIsJudged) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 0, "Busy");
    Pump(3);
    ASSERT_EQ(UsedSlots(), 1);
    clockMs += 50000;
    client.SendTiny(0, 0);  // sent while the program is still in its long frame
    // The total of 80000 ms is beyond the 70000 ms limit, so a poll that judged the silence before
    // reading the socket would drop the guest here.
    clockMs += 30000;       // the next poll: 80 s after the program last read anything
    Pump();
    EXPECT_EQ(UsedSlots(), 1);
    EXPECT_FALSE(Said("DiDiv timeout : Busy"));
    // Truly silent from here on, it is dropped 70 s after that packet was read.
    clockMs += 70001;
    Pump();
    EXPECT_EQ(UsedSlots(), 0);
    EXPECT_TRUE(Said("DiDiv timeout : Busy"));
}

// UDP has no connection, so the sender's address and port identify the slot. Both clients share
// the loopback address and differ only by port. The test also follows the update interval, given
// in milliseconds and stored in steps of 10 ms.
TEST_F(DiDivTransport, UdpSendersTakeSlotsByAddressAndPort) {
    ASSERT_TRUE(Open());
    DiDivClient a, b;
    ASSERT_TRUE(a.OpenUdp(gDiDiv.port));
    ASSERT_TRUE(b.OpenUdp(gDiDiv.port));
    a.SendInit(0, 20, 1, "A");
    ClientPacket version;
    ASSERT_TRUE(Await(a, 2, version));
    EXPECT_EQ(gDiDiv.slots[0].state, SlotUdp);
    EXPECT_EQ(gDiDiv.slots[0].address.port, a.LocalPort());
    EXPECT_EQ(gDiDiv.slots[0].interval, 4u);  // 20 ms: the minimum of 4 steps
    // Subtype 8 asks for the time, which comes back as a type 4 packet with subtype 6.
    a.SendTiny(8, 3);                          // from the same port: the same slot
    ClientPacket time;
    ASSERT_TRUE(Await(a, 4, time, 6));
    EXPECT_EQ(UsedSlots(), 1);
    b.SendInit(0, 10000, 0, "B");
    Pump(3);
    EXPECT_EQ(UsedSlots(), 2);
    // 10000 ms would be 1000 steps, which is held to the maximum of 800.
    EXPECT_EQ(gDiDiv.slots[1].interval, 800u);
    b.SendSmall(7, 25);
    Pump(3);
    // 25 ms is also below the minimum and is raised to 4 steps, so a later change obeys the same
    // limits as the init.
    EXPECT_EQ(gDiDiv.slots[1].interval, 4u);
    b.SendSmall(7, 0);
    Pump(3);
    // Zero is not raised to the minimum but stored as it is.
    EXPECT_EQ(gDiDiv.slots[1].interval, 0u);
    a.SendInit(0, 0, 0, "A");
    Pump(3);
    EXPECT_TRUE(Said("DiDiv - UDP : already received ISI"));
}

// Each client has its own socket and so its own port, which makes nine different senders. The
// ninth finds no slot, giving one message line and one count in noSlot.
TEST_F(DiDivTransport, EightSlotsAtMost) {
    ASSERT_TRUE(Open());
    DiDivClient clients[9];
    for (int i = 0; i < 9; ++i) {
        ASSERT_TRUE(clients[i].OpenUdp(gDiDiv.port));
        clients[i].SendInit(0, 0, 0, "P");
        Pump(2);
    }
    EXPECT_EQ(UsedSlots(), 8);
    EXPECT_TRUE(Said("DiDiv - UDP : no slots available"));
    EXPECT_EQ(gDiDiv.counters.noSlot, 1u);
}

// Each row is one packet from an initialised UDP program (or, with `fresh`, from a new one).
struct RefusalCase {
    const char* what;
    ClientPacket packet;
    const char* message;  // the message line it gives
    bool slotClosed;      // the program's slot is closed by it
    bool fresh;           // sent before any init
};

// Runs each row with a new client, so no row depends on the slot of the one before. A row must
// give its message, count as one refusal, leave the slot as stated and store no button. Afterwards
// the same client must still be able to ping.
TEST_F(DiDivTransport, MalformedAndOversizedPacketsAreRefusedAndCounted) {
    ClientPacket fullName = Raw({44, 1, 0, 0}, 44);
    // Fills bytes 28 to 43, the last 16 of the init, so the name has no terminating zero.
    std::memset(fullName.data() + 28, 'N', 16);
    ClientPacket oversized(300, 0);
    // One byte cannot hold 300, so any size byte disagrees with the real length.
    oversized[0] = 252;
    oversized[1] = 3;
    ClientPacket unterminated = Raw({68, 13, 0, 0}, 68);
    // Fills the text from byte 4 to byte 67, leaving no room for the final zero.
    std::memset(unterminated.data() + 4, 'a', 64);
    ClientPacket msx = Raw({100, 39, 0, 0, '/', 'e', 'x', 'i', 't'}, 100);
    // Byte 3 is 3 here and 24 bytes is refused as the wrong size. The next packet has 1 there and
    // 16 bytes, which passes the size check, so its byte 5, the action 4, is what gets refused.
    ClientPacket axm = Raw({24, 54, 0, 3, 0, 1}, 24);
    ClientPacket axmAction = Raw({16, 54, 0, 1, 0, 4}, 16);
    const RefusalCase cases[] = {
        {"6 bytes", Raw({6, 3, 0, 0, 0, 0}), "DiDiv : received a packet with invalid size", false, false},
        {"size byte differs", Raw({12, 3, 0, 0, 0, 0, 0, 0}), "DiDiv : first byte in packet does not match size",
         false, false},
        {"300 bytes", oversized, "DiDiv : first byte in packet does not match size", false, false},
        {"zero size byte", Raw({0, 3, 0, 0}), "DiDiv : first byte in packet does not match size", false, false},
        {"tiny of 8 bytes", Raw({8, 3, 0, 0}, 8), "IS_TINY - wrong size", false, false},
        {"unknown type", Raw({8, 99, 0, 0}, 8), "DiDiv : unknown packet (8 bytes) - Good", false, false},
        {"version without ReqI", Raw({4, 3, 0, 1}), "DiDiv : TINY_VER with no ReqI - Good", false, false},
        {"unknown tiny", Raw({4, 3, 1, 99}), "DiDiv : Unknown IS_TINY", false, false},
        {"unknown small", Raw({8, 4, 0, 77}, 8), "DiDiv : Unknown IS_SMALL", false, false},
        {"button ClickID 240", Raw({16, 45, 1, 0, 240, 0, 0, 0, 1, 1, 1, 1}, 16), "IS_BTN - invalid ClickID", false,
         false},
        {"button without ReqI", Raw({16, 45, 0, 0, 3, 0, 0, 0, 1, 1, 1, 1}, 16), "IS_BTN with no ReqI - Good", false,
         false},
        {"type-in always on", Raw({16, 45, 1, 0, 3, 0x80, 0, 10, 1, 1, 1, 1}, 16),
         "IS_BTN - TypeIn buttons can't be always on", false, false},
        {"button function ClickID", Raw({8, 42, 0, 0, 0, 250, 0, 0}), "ISP_BFN - invalid ClickID", false, false},
        {"text without end", unterminated, "IS_MST - last byte must be zero", false, false},
        {"empty text", Raw({68, 13, 0, 0}, 68), "IS_MST - first byte must not be zero", false, false},
        {"command as chat", msx, "IS_MSX - for commands use IS_MST", false, false},
        {"layout size", axm, "IS_AXM - wrong size", false, false},
        {"layout action", axmAction, "IS_AXM - PMOAction out of bounds", false, false},
        {"message to a connection", Raw({12, 14, 0, 0, 255, 0, 0, 0, 'h', 'i'}, 12),
         "IS_MTC - only for multiplayer hosts", false, false},
        {"before the init", Raw({4, 3, 1, 1}), "DiDiv : packet received before ISI packet", true, true},
        {"name fills its field", fullName, "DiDiv : guest name must end with zero", true, true},
    };
    ASSERT_TRUE(Open());
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        DiDivClient client;
        ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
        if (!c.fresh) {
            client.SendInit(0, 0, 0, "Good");
            Pump(2);
            ASSERT_EQ(UsedSlots(), 1);
        }
        // The counters keep growing over the whole table, so each row is measured against this
        // copy.
        const DiDivCounters before = gDiDiv.counters;
        messages.clear();
        client.Send(c.packet);
        Pump(2);
        EXPECT_TRUE(Said(c.message)) << (messages.empty() ? "(no message)" : messages.back());
        // Adds the growth of both counters, so a row need not say which one it raises, but a
        // packet counted in both would fail.
        const uint32_t refused = gDiDiv.counters.malformed + gDiDiv.counters.unknownType -
                                 before.malformed - before.unknownType;
        EXPECT_EQ(refused, 1u);
        EXPECT_EQ(UsedSlots(), c.slotClosed ? 0 : 1);
        // Rows with a bad button must be refused before anything reaches the button store.
        EXPECT_FALSE(gButtonStore.flags & ButtonsExist);
        // The program is still served (or, once closed, may start again).
        client.SendInit(0, 0, 0, "Good");
        // After an ordinary row the init just sent is a refused repeat and the old slot answers;
        // after a closed one it opens a new slot. The ping is answered either way.
        client.SendTiny(3, 5);
        ClientPacket pong;
        EXPECT_TRUE(Await(client, 3, pong, 4));
        client.SendTiny(2, 0);
        Pump(2);
        // The slot must be free again, because the next row expects exactly one in use after its
        // own init.
        ASSERT_EQ(UsedSlots(), 0);
    }
}

// In a stream the size byte is the only way to find the next packet, so a zero there leaves no
// place to continue from and the connection is closed. Over UDP the same zero costs just that one
// packet.
TEST_F(DiDivTransport, TcpStreamWithAZeroSizeByteIsAReadError) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 0, "Stream");
    Pump(2);
    ASSERT_EQ(UsedSlots(), 1);
    client.Send(Raw({4, 3, 0, 0, 0, 0, 0, 0}));  // a keep-alive, then a zero size byte
    Pump(3);
    EXPECT_TRUE(Said("DiDiv read error : Stream"));
    EXPECT_EQ(UsedSlots(), 0);
}

TEST_F(DiDivTransport, TcpPacketsSplitAcrossReadsAreReassembled) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
    Pump(2);
    client.SendInit(0, 0, 0, "Split");
    Pump(2);
    // No answer can follow yet, because the size byte says 4; these bytes must be kept until the
    // rest arrives.
    client.Send(Raw({4, 3, 7}));  // the first three bytes of a ping
    Pump(2);
    client.Send(Raw({3, 4, 3, 8, 3}));  // its last byte, a second ping and the first byte of a third
    ClientPacket pong;
    ASSERT_TRUE(Await(client, 3, pong, 4));
    EXPECT_EQ(pong[2], 7);
    // One read can complete an earlier packet and also bring a whole one. Both are answered in the
    // order they were sent, ReqI 7 and then 8.
    ASSERT_TRUE(Await(client, 3, pong, 4));
    EXPECT_EQ(pong[2], 8);
    EXPECT_FALSE(Await(client, 3, pong, 4, 3));
}

// Calls the address check directly, without sockets, with the first part of the address in the
// highest byte. Every address starting with 0x7F in the table passes without a password, including
// 0x7F050505, while the local network ones need a password to be set.
TEST(DiDivPeers, OnlyLoopbackWithoutAnAdminPasswordAnyoneWithOne) {
    struct Case {
        uint32_t address;
        bool withPassword, allowed;
    } cases[] = {
        {0x7F000001, false, true}, {0x7F050505, false, true}, {0xC0A80102, false, false}, {0x0A000001, false, false},
        {0xC0A80102, true, true},  {0x7F000001, true, true},
    };
    for (const Case& c : cases) {
        std::strcpy(gConfig.gameAdmin, c.withPassword ? "secret" : "");
        EXPECT_EQ(DiDivPeerAllowed(c.address), c.allowed) << std::hex << c.address;
    }
    // The configuration is global, so the password is removed for the tests that follow.
    gConfig.gameAdmin[0] = 0;
}

// The comparison is exact: a missing, shorter, longer or differently cased password is refused. A
// refused client gets no version packet, loses its slot and adds one to wrongPassword.
TEST_F(DiDivTransport, AdminPasswordIsTheLogin) {
    std::strcpy(gConfig.gameAdmin, "letmein");
    ASSERT_TRUE(Open());
    struct Case {
        const char* password;
        bool accepted;
    } cases[] = {{"", false}, {"letmei", false}, {"letmein!", false}, {"LETMEIN", false}, {"letmein", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        DiDivClient client;
        ASSERT_TRUE(client.ConnectTcp(gDiDiv.port));
        Pump(2);
        const uint32_t wrong = gDiDiv.counters.wrongPassword;
        messages.clear();
        client.SendInit(0, 0, 1, "Admin", c.password);
        Pump(3);
        ClientPacket version;
        // Take looks once without polling, which is enough because the reply, if there is one,
        // arrived during the Pump above.
        EXPECT_EQ(client.Take(2, version), c.accepted);
        EXPECT_EQ(UsedSlots(), c.accepted ? 1 : 0);
        EXPECT_EQ(gDiDiv.counters.wrongPassword - wrong, c.accepted ? 0u : 1u);
        if (!c.accepted) {
            EXPECT_TRUE(Said("DiDiv : password does not match your multiplayer admin password"));
        }
        // Frees the accepted client's slot; for a refused one there is no slot left to close.
        client.SendTiny(2, 0);
        Pump(2);
    }
    // The password never reaches a message line.
    for (const std::string& m : messages) EXPECT_EQ(m.find("letmein"), std::string::npos) << m;
}

// The password matters only when the host has set one, so a program that sends one anyway still
// gets its version packet.
TEST_F(DiDivTransport, WithoutAnAdminPasswordAnyPasswordIsAccepted) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0, 0, 1, "Any", "whatever");
    ClientPacket version;
    EXPECT_TRUE(Await(client, 2, version));
}

TEST_F(DiDivTransport, ShutdownClosesEverySlotAndBothSockets) {
    ASSERT_TRUE(Open());
    DiDivClient tcp, udp;
    ASSERT_TRUE(tcp.ConnectTcp(gDiDiv.port));
    ASSERT_TRUE(udp.OpenUdp(gDiDiv.port));
    // Lets the TCP connection be accepted before its init is sent.
    Pump(2);
    tcp.SendInit(0, 0, 0, "T");
    udp.SendInit(0, 0, 0, "U");
    Pump(3);
    ASSERT_EQ(UsedSlots(), 2);
    // Copied before the shutdown, so the last connection attempt uses the old port whatever
    // remains in gDiDiv.
    const uint16_t port = gDiDiv.port;
    External().DiDivShutdown();
    EXPECT_FALSE(gDiDiv.active);
    EXPECT_EQ(UsedSlots(), 0);
    // The close may take a moment to reach the client, so it reads up to 20 times before the
    // check.
    for (int i = 0; i < 20 && !tcp.closedByPeer; ++i) tcp.Receive();
    EXPECT_TRUE(tcp.closedByPeer);
    DiDivClient late;
    EXPECT_FALSE(late.ConnectTcp(port));
}

// Checks the packets that DiDiv sends unasked: one when a connection leaves, one when multiplayer
// starts and one when it ends.
TEST_F(DiDivTransport, ConnectionsLeavingAndMultiplayerSessionsAreTold) {
    ASSERT_TRUE(Open());
    DiDivClient client;
    ASSERT_TRUE(client.OpenUdp(gDiDiv.port));
    client.SendInit(0, 0, 0, "Net");
    Pump(2);
    ResetNetState();
    ResetMultiplayerState(3, 0);  // a host and two guests
    gNet->connections[2].leaveReason = 4;
    // Read before the removal, because afterwards this entry need not describe the connection that
    // left.
    const int id = gNet->connections[2].id;
    RemoveConn(2);
    ClientPacket left;
    ASSERT_TRUE(Await(client, 19, left));
    ASSERT_EQ(left.size(), 8u);
    EXPECT_EQ(left[3], id);
    // Three connections less the one removed.
    EXPECT_EQ(left[4], 2);  // connections after it left
    EXPECT_EQ(left[5], 4);
    SetMultiplayerMode(true);
    ClientPacket info;
    ASSERT_TRUE(Await(client, 10, info));
    EXPECT_EQ(info.size(), 40u);
    SetMultiplayerMode(false);
    ClientPacket ended;
    // The end of multiplayer is a type 3 packet with subtype 9, while the start was a 40-byte type
    // 10.
    EXPECT_TRUE(Await(client, 3, ended, 9));
    ResetNetState();
}

TEST_F(DiDivTransport, CommandLineOptionOpensDiDivOnItsPort) {
    // Port 0 lets the system choose a free port. Its number is read back and the listener closed,
    // so the option below can open the same port.
    const int probe = platform::OpenTcpListener(platform::LoopbackAddress(), 0, 1, nullptr);
    platform::SocketAddress bound;
    ASSERT_TRUE(platform::GetLocalAddress(probe, &bound));
    platform::CloseSocket(probe);
    ResetHostOptions();
    ASSERT_TRUE(ApplyCommandLine(("/didiv=" + std::to_string(bound.port)).c_str())) << gCommandLine.errorText;
    EXPECT_TRUE(gDiDiv.active);
    EXPECT_EQ(gDiDiv.port, bound.port);
    DiDivClient client;
    EXPECT_TRUE(client.ConnectTcp(bound.port));
    // The options and the command line are global state, so both are returned to their defaults.
    ResetHostOptions();
    ResetCommandLine();
}

}  // namespace
