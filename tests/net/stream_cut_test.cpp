/*
 * Checks how bytes arriving on a client's TCP connection become whole messages, each sent as one
 * length byte followed by that many bytes. The StreamCut tests feed a client record through a
 * socket pair, or fill its buffer and call ReassembleStream directly, and compare what the handler
 * collected in gCut with what stays in the record. The HostSockets tests open a real listening
 * socket on loopback and watch joiner places being taken, refused, given up and timed out. Others
 * cover address and port parsing and the exact bytes of an outgoing text packet.
 */
#include <sys/socket.h>
#include <unistd.h>

#include "core/translations.h"
#include "net/net_sockets.h"
#include "net_fixture.h"
#include "platform/net/socket.h"

namespace {

// Messages in the order they were delivered, without their length bytes. This is a global because
// the handlers capture nothing, so SetUp has to empty it before each test.
std::vector<std::string> gCut;
bool gCloseOnFirst = false;

// The tag serves as an index into gNet->clients here, so gCloseOnFirst only suits tests where the
// tag equals the record's place in the array.
void RecordCut(int tag, int length, const uint8_t* message) {
    gCut.emplace_back(reinterpret_cast<const char*>(message), size_t(length));
    if (gCloseOnFirst) CloseClient(gNet->clients[tag]);
}

class StreamCut : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        gCut.clear();
        gCloseOnFirst = false;
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The client's end must not block, or a receive with nothing waiting would hang the test.
        ASSERT_TRUE(platform::SetNonBlocking(pair[0]));
        peer_ = pair[1];
        NetClient& c = gNet->clients[0];
        c.socket = pair[0];
        c.active = 1;
        c.connectionIndex = 0;
        c.sendBuffer.Init();
        gNet->clientCount = 1;
    }
    void TearDown() override {
        close(peer_);
        NetTest::TearDown();
    }
    // Writes the bytes in one go and polls once, so each call stands for one receive. A failed
    // ASSERT leaves only Feed, not the test that called it.
    void Feed(const std::string& bytes) {
        ASSERT_EQ(write(peer_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        PollClients(RecordCut);
    }
    int peer_ = -1;
};

}  // namespace

TEST_F(StreamCut, OneMessageOverThreeReceives) {
    // The length byte is a string of its own because "\x05ab" would be read as one long hex
    // escape. With length 5, "ab" and "cd" make four bytes, so nothing is delivered until "e"
    // arrives.
    Feed(std::string("\x05", 1) + "ab");
    Feed("cd");
    EXPECT_TRUE(gCut.empty());
    Feed("e");
    ASSERT_EQ(gCut.size(), 1u);
    EXPECT_EQ(gCut[0], "abcde");
    EXPECT_EQ(gNet->clients[0].receivedCount, 0);
}

TEST_F(StreamCut, TwoAndAHalfMessagesInOneReceive) {
    // Ten bytes: 3 for "xy", 4 for "pqr" and 3 of the 5 that the last message needs. Those 3 move
    // to the front of the buffer with their length byte, so "uv" completes "stuv".
    Feed(std::string("\x02xy\x03pqr\x04st", 10));
    ASSERT_EQ(gCut.size(), 2u);
    EXPECT_EQ(gCut[0], "xy");
    EXPECT_EQ(gCut[1], "pqr");
    const NetClient& c = gNet->clients[0];
    ASSERT_EQ(c.receivedCount, 3);
    EXPECT_EQ(c.buffer[0], 4);
    EXPECT_EQ(c.buffer[1], 's');
    Feed("uv");
    ASSERT_EQ(gCut.size(), 3u);
    EXPECT_EQ(gCut[2], "stuv");
}

TEST_F(StreamCut, ZeroLengthByteClosesAfterEarlierMessages) {
    // The size is given because the zero byte would otherwise end the string. The message "w"
    // after the zero length is never delivered.
    Feed(std::string("\x01z\x00\x01w", 5));
    ASSERT_EQ(gCut.size(), 1u);
    EXPECT_EQ(gCut[0], "z");
    EXPECT_EQ(gNet->clients[0].socket, platform::InvalidSocket);
    EXPECT_EQ(gNet->clients[0].active, 0);
}

TEST_F(StreamCut, HandlerClosingItsOwnConnectionEndsTheCut) {
    gCloseOnFirst = true;
    // The literals are split because a, b and c are hex digits and would join the escape before
    // them.
    Feed(std::string("\x01" "a\x01" "b\x01" "c", 6));
    ASSERT_EQ(gCut.size(), 1u);
    EXPECT_EQ(gCut[0], "a");
    EXPECT_EQ(gNet->clients[0].socket, platform::InvalidSocket);
    EXPECT_FALSE(gNet->clients[0].cut.cutting);
}

TEST_F(StreamCut, StoppedCutLeavesMessagesForTheNextCall) {
    NetClient& c = gNet->clients[0];
    const uint8_t bytes[] = {1, 'a', 1, 'b'};
    std::memcpy(c.buffer, bytes, sizeof bytes);
    auto stopAfterOne = [](int, int length, const uint8_t* m) {
        gCut.emplace_back(reinterpret_cast<const char*>(m), size_t(length));
        StopStreamCut(gNet->clients[0]);
    };
    // The third argument counts bytes newly placed in the buffer after receivedCount. All 4 are
    // new here; the stop after "a" leaves 2, and the later call with 0 works on those alone.
    EXPECT_EQ(ReassembleStream(c, 0, 4, stopAfterOne), 0);
    ASSERT_EQ(gCut.size(), 1u);
    EXPECT_EQ(c.receivedCount, 2);
    EXPECT_EQ(ReassembleStream(c, 0, 0, RecordCut), 0);
    ASSERT_EQ(gCut.size(), 2u);
    EXPECT_EQ(gCut[1], "b");
}

namespace {

std::vector<std::string> gInner;

}  // namespace

// Each record keeps its own cut: a handler that cuts another record's stream (and stops that cut) leaves this
// one's messages to be delivered once each, in order.
TEST_F(StreamCut, CutsOfTwoRecordsDoNotMeddle) {
    gInner.clear();
    NetClient& outer = gNet->clients[0];
    NetClient& inner = gNet->clients[1];
    const uint8_t innerBytes[] = {1, 'x', 1, 'y'};
    std::memcpy(inner.buffer, innerBytes, sizeof innerBytes);
    // The inner record's bytes count as already received, so its cut is called with 0 new bytes,
    // while the outer one gets its 9 as new.
    inner.receivedCount = 4;
    const uint8_t outerBytes[] = {2, 'a', '1', 2, 'a', '2', 2, 'a', '3'};
    std::memcpy(outer.buffer, outerBytes, sizeof outerBytes);
    auto outerHandler = [](int, int length, const uint8_t* m) {
        gCut.emplace_back(reinterpret_cast<const char*>(m), size_t(length));
        // Only the first outer message starts the inner cut. A second run would deliver "y" as
        // well and spoil the check that its 2 bytes are still waiting.
        if (gCut.size() != 1) return;
        auto innerHandler = [](int, int n, const uint8_t* im) {
            gInner.emplace_back(reinterpret_cast<const char*>(im), size_t(n));
            StopStreamCut(gNet->clients[1]);
        };
        EXPECT_EQ(ReassembleStream(gNet->clients[1], 1, 0, innerHandler), 0);
    };
    EXPECT_EQ(ReassembleStream(outer, 0, 9, outerHandler), 0);
    EXPECT_EQ(gCut, (std::vector<std::string>{"a1", "a2", "a3"}));
    EXPECT_EQ(outer.receivedCount, 0);
    EXPECT_EQ(gInner, (std::vector<std::string>{"x"}));
    EXPECT_EQ(inner.receivedCount, 2);
    EXPECT_FALSE(outer.cut.cutting);
    EXPECT_FALSE(inner.cut.cutting);
}

// A handler that removes an earlier client moves the record being cut: the cut stops at the old place, and the
// moved record's remaining message waits in its buffer for its next cut, which delivers only that one.
TEST_F(StreamCut, RecordMovedByItsHandlerKeepsItsRest) {
    gNet->clientCount = 2;
    NetClient& second = gNet->clients[1];
    // An index unlike either array place lets the test recognise the record after it has moved
    // from place 1 to place 0.
    second.connectionIndex = 5;
    const uint8_t bytes[] = {1, 'p', 1, 'q'};
    std::memcpy(second.buffer, bytes, sizeof bytes);
    auto removeFirst = [](int, int length, const uint8_t* m) {
        gCut.emplace_back(reinterpret_cast<const char*>(m), size_t(length));
        RemoveClient(0);
    };
    EXPECT_EQ(ReassembleStream(second, 5, 4, removeFirst), 0);
    EXPECT_EQ(gCut, (std::vector<std::string>{"p"}));
    ASSERT_EQ(gNet->clientCount, 1);
    NetClient& moved = gNet->clients[0];
    EXPECT_EQ(moved.connectionIndex, 5);
    ASSERT_EQ(moved.receivedCount, 2);
    // The old place must be left empty, or "q" would exist in two records and could be delivered
    // twice.
    EXPECT_EQ(gNet->clients[1].receivedCount, 0);
    EXPECT_EQ(ReassembleStream(moved, 5, 0, RecordCut), 0);
    EXPECT_EQ(gCut, (std::vector<std::string>{"p", "q"}));
}

TEST_F(StreamCut, PeerCloseAfterDataDeliversTheDataFirst) {
    ASSERT_EQ(write(peer_, "\x02hi", 3), 3);
    close(peer_);
    // Keeps TearDown from closing a descriptor number that may have been given out again.
    peer_ = -1;
    PollClients(RecordCut);
    ASSERT_EQ(gCut.size(), 1u);
    EXPECT_EQ(gCut[0], "hi");
    // The close may be noticed only in a later poll than the data, so a few more are allowed, with
    // a limit so that a failure cannot loop forever.
    for (int i = 0; i < 10 && gNet->clients[0].socket >= 0; ++i) PollClients(RecordCut);
    EXPECT_EQ(gNet->clients[0].socket, platform::InvalidSocket);
}

TEST(NetAddresses, PrivateAddressesAndPortNumbers) {
    struct Case {
        const char* text;
        bool isPrivate;
    } cases[] = {{"127.0.0.1", true},      {"127.0.0.2", false},   {"10.255.255.255", true}, {"10.0.0.1", true},
                 {"172.16.0.1", true},     {"172.31.0.1", true},   {"172.32.0.1", false},    {"172.15.9.9", false},
                 {"192.168.0.1", true},    {"192.169.0.1", false}, {"8.8.8.8", false},       {"10.1", false}};
    for (const Case& c : cases) EXPECT_EQ(IsPrivateAddress(c.text), c.isPrivate) << c.text;
    EXPECT_EQ(ParsePortNumber("63392"), 63392);
    // Leading blanks are skipped and parsing stops at the first character that is not a digit;
    // text without digits gives 0.
    EXPECT_EQ(ParsePortNumber(" 29999x"), 29999);
    EXPECT_EQ(ParsePortNumber("abc"), 0);
    EXPECT_EQ(ParsePortNumber("65537"), 1);  // only the low 16 bits are used
}

class HostSockets : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        std::strcpy(gNet->gameAddress, "127.0.0.1");
        // Port 0 lets the system pick a free port, so the real number is read back from the
        // listening socket below.
        std::strcpy(gNet->gamePort, "0");
        ASSERT_TRUE(InitNetwork(true));
        platform::SocketAddress a;
        ASSERT_TRUE(platform::GetLocalAddress(gNet->listenSocket, &a));
        port_ = a.port;
    }
    void TearDown() override {
        for (int s : outside_) platform::CloseSocket(s);
        NetTest::TearDown();
    }
    // The system completes a loopback connection before the host polls, so this succeeds even when
    // the host then refuses it. Tests therefore judge a refusal by joinerCount and the shown text.
    int Connect() {
        int s = platform::ConnectTcp(platform::LoopbackAddress(), port_);
        outside_.push_back(s);
        return s;
    }
    uint16_t port_ = 0;
    std::vector<int> outside_;
};

TEST_F(HostSockets, AcceptsUpTo55ClientsAndJoiners) {
    gNet->clientCount = 54;  // records without sockets stand for admitted guests
    ASSERT_GE(Connect(), 0);
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 1);
    // Joiners fill the client array from its end downwards, while admitted clients fill it from
    // the start. With 54 clients and this joiner the total is 55, so the next connection is
    // refused.
    const NetClient& j = gNet->clients[MaxNetClients - 1];
    EXPECT_GE(j.socket, 0);
    EXPECT_EQ(j.joinerPhase, 1);
    EXPECT_STREQ(j.addressText, "127.0.0.1");

    ASSERT_GE(Connect(), 0);
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 1);
    EXPECT_TRUE(ShownContains("Too many clients"));
}

TEST_F(HostSockets, OneAddressHoldsAtMostEightJoinerPlaces) {
    for (int i = 0; i < 9; ++i) {
        ASSERT_GE(Connect(), 0);
        PollClients(RecordCut);
    }
    EXPECT_EQ(gNet->joinerCount, 8);
    EXPECT_TRUE(ShownContains("Too many joiners from 127.0.0.1"));
    // A place given up is free for the address again.
    RemovePendingJoiner(0);
    ASSERT_GE(Connect(), 0);
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 8);
    // The seven remaining joiners have closed up, so the new one takes the eighth place from the
    // end.
    EXPECT_GE(gNet->clients[MaxNetClients - 8].socket, 0);
}

TEST_F(HostSockets, PendingJoinersTimeOutAndKeepTheirOrder) {
    for (int i = 0; i < 3; ++i) {
        ASSERT_GE(Connect(), 0);
        // The clock is set before the poll that accepts the connection, giving the three joiners
        // the times 0, 1000 and 2000.
        gNet->msClock = uint32_t(i * 1000);
        PollClients(RecordCut);
    }
    ASSERT_EQ(gNet->joinerCount, 3);
    const int first = gNet->clients[MaxNetClients - 1].socket;
    const int third = gNet->clients[MaxNetClients - 3].socket;
    // Places count from 0 at the end of the array, so this removes the middle joiner and the third
    // moves up into its place.
    RemovePendingJoiner(1);
    ASSERT_EQ(gNet->joinerCount, 2);
    EXPECT_EQ(gNet->clients[MaxNetClients - 1].socket, first);
    EXPECT_EQ(gNet->clients[MaxNetClients - 2].socket, third);
    EXPECT_EQ(gNet->clients[MaxNetClients - 3].socket, platform::InvalidSocket);

    // The oldest (connected at 0 ms) times out first, after more than 6000 ms.
    gNet->msClock = 6000;
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 2);
    // The first joiner is now 6001 ms old and goes; the other, accepted at 2000, is only 4001 ms
    // old and stays.
    gNet->msClock = 6001;
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 1);
    EXPECT_EQ(gNet->clients[MaxNetClients - 1].socket, third);
    EXPECT_TRUE(ShownContains("New guest timed out (1)"));
}

TEST_F(HostSockets, SessionEndedRefusesNewConnections) {
    gNet->sessionEnded = 1;
    ASSERT_GE(Connect(), 0);
    PollClients(RecordCut);
    EXPECT_EQ(gNet->joinerCount, 0);
    EXPECT_TRUE(ShownContains("Too many clients"));
}

TEST_F(StreamCut, TextPacketCarriesTheEnglishTextWhateverTheLanguage) {
    ResetTranslations();
    struct Case {
        int number;
        const char* english;
    };
    const Case cases[] = {{0, "Host is full"}, {36, "No mid-race join on this host"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // A translated current text must not reach the other program.
        gTranslations.slots[gTranslations.numberIndex[c.number]] = "translated";
        SendTextPacket(0, c.number);
        FlushAllClients();
        uint8_t got[256] = {};
        // 70 bytes are the length byte plus the 69 it counts: kind, 43, three zeros and 64 of
        // text.
        ASSERT_EQ(recv(peer_, got, sizeof got, MSG_DONTWAIT), 70);
        // [length 69][kind 1, immediate][43][0][0][0][64-byte text]
        EXPECT_EQ(got[0], 69);
        EXPECT_EQ(got[1], 1);
        EXPECT_EQ(got[2], 43);
        EXPECT_EQ(got[3] | got[4] | got[5], 0);
        const std::string english(c.english);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(got + 6)), english);
        // The text is padded with zeros to its full 64 bytes, so no leftover memory is sent after
        // a short one.
        for (size_t k = english.size(); k < 64; ++k) EXPECT_EQ(got[6 + k], 0) << k;
    }
    ResetTranslations();
}

TEST_F(StreamCut, TextPacketToNoClientSendsNothing) {
    ResetTranslations();
    SendTextPacket(-1, 0);
    FlushAllClients();
    uint8_t got[8];
    // With nothing waiting, recv returns -1 at once instead of blocking.
    EXPECT_LT(recv(peer_, got, sizeof got, MSG_DONTWAIT), 1);
}
