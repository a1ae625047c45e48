// Non-blocking IPv4 sockets for the network code.
// Every socket handed out here is non-blocking; nothing waits except ConnectTcp, which only worker threads and
// tests call. Sends never raise SIGPIPE. Addresses and ports are in host byte order unless a name says "Net".
// Errors are reported as SocketError values, the names of the socket error table the network code prints.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

constexpr int InvalidSocket = -1;

enum class SocketError : int {
    None = 0,
    Interrupted,
    Access,
    Fault,
    InvalidArgument,
    WouldBlock,
    InProgress,
    NotSocket,
    MessageSize,
    NotSupported,
    NetworkDown,
    NetworkReset,
    ConnectionAborted,
    ConnectionReset,
    NoBufferSpace,
    NotConnected,
    ShutDown,
    TimedOut,
    HostUnreachable,
    NotInitialised,
    Unknown,
};

SocketError MapSocketErrno(int err);
const char* SocketErrorName(SocketError error);   // "WOULDBLOCK", "CONNRESET", ... "UNKNOWN"
bool IsSocketErrorFatal(SocketError error);
SocketError LastSocketError();                      // of the last failed call on this thread

struct SocketAddress {
    uint32_t address = 0;  // IPv4, host byte order
    uint16_t port = 0;
};

void FormatAddress(uint32_t address, char out[16]);  // dotted text

// The five users of the socket library (game network, motion output, dashboard output, remote control,
// downloads). On this platform there is nothing to start, so the users are only counted.
constexpr int SocketLibraryUsers = 5;
bool StartWinsock(int user);   // false for an unknown user
void StopWinsock(int user);
bool IsSocketLibraryStarted();
void ResetSocketLibraryUsers();

// A listening TCP socket (SO_REUSEADDR, backlog given); InvalidSocket on failure, step names the call that failed.
int OpenTcpListener(uint32_t address, uint16_t port, int backlog, const char** failedStep);
// A bound UDP socket with the given send buffer size; sendBufferOk tells whether that size was accepted.
int OpenUdpSocket(uint32_t address, uint16_t port, int sendBuffer, bool* sendBufferOk, const char** failedStep);
// Accepts one waiting connection as a non-blocking socket; InvalidSocket when none waits or on error.
int AcceptConnection(int listener, SocketAddress* peer);
bool SetNoDelay(int socket);
bool SetNonBlocking(int socket);
// The first IPv4 address of a host name or dotted text (blocking: worker threads only); false when none.
bool ResolveIPv4(const char* name, uint32_t* address);
// Blocking connect (worker threads and tests only); the socket is non-blocking afterwards.
int ConnectTcp(uint32_t address, uint16_t port);
// The same from a local address (0: any); bindFailed tells a failed bind from a failed connect.
int ConnectTcpFrom(uint32_t local, uint32_t address, uint16_t port, bool* bindFailed);
bool GetLocalAddress(int socket, SocketAddress* out);
void CloseSocket(int socket);

// Bytes sent or received, or -1 with LastSocketError() set. ReceiveBytes gives 0 when the peer closed.
int SendBytes(int socket, const void* data, size_t length);
int ReceiveBytes(int socket, void* buffer, size_t length);
int SendDatagram(int socket, const void* data, size_t length, const SocketAddress& to);
int ReceiveDatagram(int socket, void* buffer, size_t length, SocketAddress* from);

// One look at a set of sockets without waiting. Readable includes a pending accept and a pending close;
// closed means the peer hung up or the socket failed (read what is readable before acting on it).
struct SocketPoll {
    int socket = InvalidSocket;
    bool readable = false;
    bool closed = false;
    bool failed = false;  // the socket itself is invalid
};
bool PollSockets(SocketPoll* entries, int count);  // false when the poll call itself failed

uint32_t LoopbackAddress();  // 127.0.0.1

}  // namespace platform

namespace platform {
// Strict dotted IPv4 text ("a.b.c.d"); false for anything else.
bool ParseIPv4(const char* text, uint32_t* address);
}  // namespace platform
