/*
 * Tests the socket layer from its error table up to real traffic on loopback. The first tests need
 * no connection: errno mapping, the bookkeeping of library users, and address text. The later ones
 * open sockets on ports the system chooses, ask for the bound address, and then exchange data.
 * Since the sockets do not block, each wait is a poll loop with a fixed number of rounds, so a
 * lost packet fails the test instead of hanging it.
 */
#include "platform/net/socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

using namespace platform;

TEST(SocketErrors, ErrnoMapsToTheErrorTable) {
    // EAGAIN and EWOULDBLOCK share one name, and EPIPE is reported as CONNRESET. An errno outside
    // the table, here EDOM, becomes UNKNOWN and is not fatal; neither is EHOSTUNREACH, so a caller
    // may carry on after it.
    struct Case {
        int err;
        const char* name;
        bool fatal;
    } cases[] = {
        {EINTR, "INTR", false},          {EACCES, "ACCES", true},        {EFAULT, "FAULT", true},
        {EINVAL, "INVAL", true},         {EAGAIN, "WOULDBLOCK", false},  {EWOULDBLOCK, "WOULDBLOCK", false},
        {EINPROGRESS, "INPROGRESS", false}, {ENOTSOCK, "NOTSOCK", true}, {EMSGSIZE, "MSGSIZE", true},
        {EOPNOTSUPP, "OPNOTSUPP", true}, {ENETDOWN, "NETDOWN", true},    {ENETRESET, "NETRESET", true},
        {ECONNABORTED, "CONNABORTED", true}, {ECONNRESET, "CONNRESET", true}, {EPIPE, "CONNRESET", true},
        {ENOBUFS, "NOBUFS", false},      {ENOTCONN, "NOTCONN", true},    {ESHUTDOWN, "SHUTDOWN", true},
        {ETIMEDOUT, "TIMEDOUT", true},   {EHOSTUNREACH, "HOSTUNREACH", false}, {EDOM, "UNKNOWN", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(SocketErrorName(MapSocketErrno(c.err)), c.name);
        EXPECT_EQ(IsSocketErrorFatal(MapSocketErrno(c.err)), c.fatal);
    }
    EXPECT_STREQ(SocketErrorName(SocketError::NotInitialised), "NOTINITIALISED");
    EXPECT_TRUE(IsSocketErrorFatal(SocketError::NotInitialised));
}

TEST(SocketLibrary, FiveUsersShareTheLibrary) {
    // The user bookkeeping is global to the process, so it is cleared to make the first check
    // independent of earlier tests.
    ResetSocketLibraryUsers();
    EXPECT_FALSE(IsSocketLibraryStarted());
    EXPECT_TRUE(StartWinsock(3));
    EXPECT_TRUE(StartWinsock(1));
    EXPECT_TRUE(StartWinsock(1));  // twice for one user is harmless
    // One stop undoes both starts of user 1: users are remembered as a set, not counted. The
    // library stays up only because user 3 still holds it.
    StopWinsock(1);
    EXPECT_TRUE(IsSocketLibraryStarted()) << "stopping motion output while remote control holds it";
    StopWinsock(3);
    EXPECT_FALSE(IsSocketLibraryStarted());
    StopWinsock(4);  // a user that never started
    EXPECT_FALSE(IsSocketLibraryStarted());
    // User numbers outside the range are refused and must not start the library.
    EXPECT_FALSE(StartWinsock(5));
    EXPECT_FALSE(StartWinsock(-1));
    EXPECT_FALSE(IsSocketLibraryStarted());
}

TEST(SocketAddresses, StrictDottedText) {
    uint32_t a = 0;
    EXPECT_TRUE(ParseIPv4("127.0.0.1", &a));
    // The first number is the top byte: 127 is 0x7F, giving 0x7F000001.
    EXPECT_EQ(a, 0x7F000001u);
    EXPECT_FALSE(ParseIPv4("127.0.0", &a));
    EXPECT_FALSE(ParseIPv4("127.0.0.1x", &a));
    EXPECT_FALSE(ParseIPv4("", &a));
    char text[16];
    FormatAddress(0xC0A80A01u, text);
    EXPECT_STREQ(text, "192.168.10.1");
}

TEST(LoopbackSockets, SendPollReceiveAndClose) {
    // Port 0 lets the system pick a free port, which GetLocalAddress reads back for the client to
    // use.
    int listener = OpenTcpListener(LoopbackAddress(), 0, 5, nullptr);
    ASSERT_GE(listener, 0);
    SocketAddress bound;
    ASSERT_TRUE(GetLocalAddress(listener, &bound));
    ASSERT_NE(bound.port, 0);

    // Nothing waits yet: accept does not block and says would-block.
    EXPECT_LT(AcceptConnection(listener, nullptr), 0);
    EXPECT_EQ(LastSocketError(), SocketError::WouldBlock);

    int client = ConnectTcp(LoopbackAddress(), bound.port);
    ASSERT_GE(client, 0);
    int server = -1;
    for (int i = 0; i < 1000 && server < 0; ++i) {
        SocketPoll p{listener};
        ASSERT_TRUE(PollSockets(&p, 1));
        // A listener is readable when a connection waits to be accepted.
        if (p.readable) server = AcceptConnection(listener, nullptr);
    }
    ASSERT_GE(server, 0);
    EXPECT_TRUE(SetNoDelay(server));

    char buffer[16];
    EXPECT_LT(ReceiveBytes(server, buffer, sizeof buffer), 0);
    EXPECT_EQ(LastSocketError(), SocketError::WouldBlock);

    ASSERT_EQ(SendBytes(client, "hello", 5), 5);
    CloseSocket(client);
    // The data sent before the close is read first; the close shows as a receive of 0 afterwards.
    std::string got;
    bool closed = false;
    for (int i = 0; i < 1000 && !closed; ++i) {
        SocketPoll p{server};
        ASSERT_TRUE(PollSockets(&p, 1));
        if (!p.readable) continue;
        int r = ReceiveBytes(server, buffer, sizeof buffer);
        if (r > 0) got.append(buffer, size_t(r));
        else closed = r == 0;
    }
    EXPECT_EQ(got, "hello");
    EXPECT_TRUE(closed);
    // A send to a closed peer fails without a signal.
    int r = 0;
    // The first send can succeed because the system accepts the byte before it learns that the
    // peer is gone, so sending repeats until the error shows.
    for (int i = 0; i < 100 && r >= 0; ++i) r = SendBytes(server, "x", 1);
    EXPECT_LT(r, 0);
    EXPECT_TRUE(IsSocketErrorFatal(LastSocketError()));
    CloseSocket(server);
    CloseSocket(listener);
}

TEST(LoopbackSockets, UdpDatagramRoundTrip) {
    bool bufferOk = false;
    // Asks for a 12288-byte buffer and is told through bufferOk whether it was granted; the second
    // socket passes null because it does not need to know.
    int a = OpenUdpSocket(LoopbackAddress(), 0, 12288, &bufferOk, nullptr);
    int b = OpenUdpSocket(LoopbackAddress(), 0, 12288, nullptr, nullptr);
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_TRUE(bufferOk);
    SocketAddress bAddress;
    ASSERT_TRUE(GetLocalAddress(b, &bAddress));
    ASSERT_EQ(SendDatagram(a, "ping", 4, bAddress), 4);
    char buffer[8] = {};
    SocketAddress from;
    int r = -1;
    for (int i = 0; i < 1000 && r < 0; ++i) {
        SocketPoll p{b};
        ASSERT_TRUE(PollSockets(&p, 1));
        if (p.readable) r = ReceiveDatagram(b, buffer, sizeof buffer, &from);
    }
    EXPECT_EQ(r, 4);
    EXPECT_EQ(std::memcmp(buffer, "ping", 4), 0);
    EXPECT_EQ(from.address, LoopbackAddress());
    CloseSocket(a);
    CloseSocket(b);
}
