/*
 * Wraps the POSIX calls for IPv4 TCP and UDP sockets so that callers deal in plain descriptors,
 * host-order addresses and SocketError values. An opening call creates the socket, binds, listens
 * or connects as needed, and closes the descriptor again if a later step fails. System call
 * failures go through Fail, which stores the translated errno per thread for LastSocketError and
 * returns -1. Sockets are then served by PollSockets, which looks without waiting, and by the send
 * and receive calls, which report WouldBlock when nothing can be done yet.
 */
#include "platform/net/socket.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace platform {

namespace {

// One value per thread, so a failure on a worker does not overwrite the one another thread is
// about to read. Successful calls do not clear it; read it only after a call has reported failure.
thread_local SocketError tLastError = SocketError::None;
// Which of the five users holds the library; counted, never started, since POSIX sockets need no start-up.
bool gSocketUsers[SocketLibraryUsers] = {};

// The result equals InvalidSocket, so functions returning a socket or a byte count can return it
// directly. Functions returning bool use the comma form "return Fail(errno), false", which records
// the error and yields false.
int Fail(int err) {
    tLastError = MapSocketErrno(err);
    return -1;
}

// Converts to network byte order here, and ReadAddress converts back, so that callers work in host
// order. Address 0 is the wildcard for a bind, and port 0 lets the system pick one.
sockaddr_in MakeAddress(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(port);
    sa.sin_addr.s_addr = htonl(address);
    return sa;
}

void ReadAddress(const sockaddr_in& sa, SocketAddress* out) {
    if (!out) return;
    out->address = ntohl(sa.sin_addr.s_addr);
    out->port = ntohs(sa.sin_port);
}

}  // namespace

SocketError MapSocketErrno(int err) {
    switch (err) {
        case 0: return SocketError::None;
        case EINTR: return SocketError::Interrupted;
        case EACCES: case EPERM: return SocketError::Access;
        case EFAULT: return SocketError::Fault;
        case EINVAL: return SocketError::InvalidArgument;
#if EAGAIN != EWOULDBLOCK
        // Where both names have the same value, as on Linux, a second case label would not
        // compile.
        case EWOULDBLOCK:
#endif
        case EAGAIN: return SocketError::WouldBlock;
        case EINPROGRESS: case EALREADY: return SocketError::InProgress;
        case ENOTSOCK: case EBADF: return SocketError::NotSocket;
        case EMSGSIZE: return SocketError::MessageSize;
        case EOPNOTSUPP: return SocketError::NotSupported;
        case ENETDOWN: return SocketError::NetworkDown;
        case ENETRESET: return SocketError::NetworkReset;
        case ECONNABORTED: return SocketError::ConnectionAborted;
        // A send after the peer went away: as fatal as a reset.
        case ECONNRESET: case EPIPE: case ECONNREFUSED: return SocketError::ConnectionReset;
        case ENOBUFS: case ENOMEM: return SocketError::NoBufferSpace;
        case ENOTCONN: return SocketError::NotConnected;
        case ESHUTDOWN: return SocketError::ShutDown;
        case ETIMEDOUT: return SocketError::TimedOut;
        case EHOSTUNREACH: case ENETUNREACH: return SocketError::HostUnreachable;
        default: return SocketError::Unknown;
    }
}

const char* SocketErrorName(SocketError error) {
    switch (error) {
        case SocketError::None: return "NONE";
        case SocketError::Interrupted: return "INTR";
        case SocketError::Access: return "ACCES";
        case SocketError::Fault: return "FAULT";
        case SocketError::InvalidArgument: return "INVAL";
        case SocketError::WouldBlock: return "WOULDBLOCK";
        case SocketError::InProgress: return "INPROGRESS";
        case SocketError::NotSocket: return "NOTSOCK";
        case SocketError::MessageSize: return "MSGSIZE";
        case SocketError::NotSupported: return "OPNOTSUPP";
        case SocketError::NetworkDown: return "NETDOWN";
        case SocketError::NetworkReset: return "NETRESET";
        case SocketError::ConnectionAborted: return "CONNABORTED";
        case SocketError::ConnectionReset: return "CONNRESET";
        case SocketError::NoBufferSpace: return "NOBUFS";
        case SocketError::NotConnected: return "NOTCONN";
        case SocketError::ShutDown: return "SHUTDOWN";
        case SocketError::TimedOut: return "TIMEDOUT";
        case SocketError::HostUnreachable: return "HOSTUNREACH";
        case SocketError::NotInitialised: return "NOTINITIALISED";
        // Shares the final return with values outside the enum. Having no default label lets the
        // compiler warn when a new enumerator has no name here.
        case SocketError::Unknown: break;
    }
    return "UNKNOWN";
}

// False means the socket need not be given up: besides None this covers Interrupted, WouldBlock,
// InProgress, NoBufferSpace, HostUnreachable and Unknown. A new SocketError counts as not fatal
// until it is listed here.
bool IsSocketErrorFatal(SocketError error) {
    switch (error) {
        case SocketError::Access: case SocketError::Fault: case SocketError::InvalidArgument:
        case SocketError::NotSocket: case SocketError::MessageSize: case SocketError::NotSupported:
        case SocketError::NetworkDown: case SocketError::NetworkReset: case SocketError::ConnectionAborted:
        case SocketError::ConnectionReset: case SocketError::NotConnected: case SocketError::ShutDown:
        case SocketError::TimedOut: case SocketError::NotInitialised:
            return true;
        default:
            return false;
    }
}

SocketError LastSocketError() { return tLastError; }

void FormatAddress(uint32_t address, char out[16]) {
    std::snprintf(out, 16, "%u.%u.%u.%u", (address >> 24) & 255u, (address >> 16) & 255u, (address >> 8) & 255u,
                  address & 255u);
}

// Sets a flag rather than raising a count, so starting the same user twice is undone by a single
// StopWinsock.
bool StartWinsock(int user) {
    if (user < 0 || user >= SocketLibraryUsers) return false;
    gSocketUsers[user] = true;
    return true;
}

void StopWinsock(int user) {
    if (user < 0 || user >= SocketLibraryUsers) return;
    gSocketUsers[user] = false;
}

bool IsSocketLibraryStarted() {
    for (bool used : gSocketUsers)
        if (used) return true;
    return false;
}

void ResetSocketLibraryUsers() {
    for (bool& used : gSocketUsers) used = false;
}

bool SetNonBlocking(int socket) {
    // The present flags are read first so that adding O_NONBLOCK keeps the others.
    int flags = fcntl(socket, F_GETFL, 0);
    if (flags < 0) return Fail(errno), false;
    if (fcntl(socket, F_SETFL, flags | O_NONBLOCK) < 0) return Fail(errno), false;
    return true;
}

bool SetNoDelay(int socket) {
    // Turns off Nagle's algorithm, so small writes are not held back while earlier data awaits its
    // acknowledgement.
    int on = 1;
    if (setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) < 0) return Fail(errno), false;
    return true;
}

int OpenTcpListener(uint32_t address, uint16_t port, int backlog, const char** failedStep) {
    const char* dummy = nullptr;
    // Pointing at a local dummy lets each failure branch set the step without testing for null. On
    // success the caller's pointer is left unwritten.
    const char** step = failedStep ? failedStep : &dummy;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *step = "could not create socket";
        return Fail(errno);
    }
    int on = 1;
    // Has to come before bind to have an effect: it lets a restarted program take the port while
    // old connections on it are still in TIME_WAIT.
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in sa = MakeAddress(address, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        *step = "bind failed";
        // Saved before close, which may itself change errno.
        int err = errno;
        close(s);
        return Fail(err);
    }
    if (listen(s, backlog) < 0) {
        *step = "listen failed";
        int err = errno;
        close(s);
        return Fail(err);
    }
    if (!SetNonBlocking(s)) {
        *step = "event select failed";
        close(s);
        // Not through Fail: SetNonBlocking has already recorded the error, and close may have
        // changed errno since.
        return -1;
    }
    return s;
}

int OpenUdpSocket(uint32_t address, uint16_t port, int sendBuffer, bool* sendBufferOk, const char** failedStep) {
    const char* dummy = nullptr;
    const char** step = failedStep ? failedStep : &dummy;
    int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        *step = "could not create socket";
        return Fail(errno);
    }
    sockaddr_in sa = MakeAddress(address, port);
    if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
        *step = "bind failed";
        int err = errno;
        close(s);
        return Fail(err);
    }
    // A refused buffer size does not fail the open; the socket stays usable and the caller learns
    // of it through sendBufferOk.
    bool ok = setsockopt(s, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer) == 0;
    if (sendBufferOk) *sendBufferOk = ok;
    if (!SetNonBlocking(s)) {
        *step = "event select failed";
        close(s);
        return -1;
    }
    return s;
}

int AcceptConnection(int listener, SocketAddress* peer) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so it is
    // asked for here. With no connection waiting, the result is -1 with WouldBlock, the normal end
    // of an accept loop.
    int s = accept4(listener, reinterpret_cast<sockaddr*>(&sa), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (s < 0) return Fail(errno);
    ReadAddress(sa, peer);
    return s;
}

// Failures leave LastSocketError as it was, since getaddrinfo reports through its own codes. The
// name must not be null; an empty one is turned down before the lookup.
bool ResolveIPv4(const char* name, uint32_t* address) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type the list would repeat each address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (!name[0] || getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in);
    // Copied out before freeaddrinfo releases the list.
    if (ok) *address = ntohl(reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr);
    freeaddrinfo(found);
    return ok;
}

int ConnectTcp(uint32_t address, uint16_t port) {
    return ConnectTcpFrom(0, address, port, nullptr);
}

int ConnectTcpFrom(uint32_t local, uint32_t address, uint16_t port, bool* bindFailed) {
    if (bindFailed) *bindFailed = false;
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return Fail(errno);
    if (local != 0) {
        // Port 0 leaves the choice of the local port to the system; only the address is fixed.
        sockaddr_in own = MakeAddress(local, 0);
        if (bind(s, reinterpret_cast<sockaddr*>(&own), sizeof own) < 0) {
            int err = errno;
            close(s);
            if (bindFailed) *bindFailed = true;
            return Fail(err);
        }
    }
    sockaddr_in sa = MakeAddress(address, port);
    int r;
    do {
        r = connect(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    } while (r < 0 && errno == EINTR);
    // The socket stays blocking until here, which is what makes connect wait for the outcome.
    // Switching it earlier would make connect return at once with EINPROGRESS and be treated as a
    // failure.
    if (r < 0 || !SetNonBlocking(s)) {
        int err = errno;
        close(s);
        return Fail(err);
    }
    return s;
}

// After a bind to port 0 this is how to learn which port the system chose.
bool GetLocalAddress(int socket, SocketAddress* out) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&sa), &len) < 0) return Fail(errno), false;
    ReadAddress(sa, out);
    return true;
}

void CloseSocket(int socket) {
    // Negative values are skipped, so InvalidSocket may be passed.
    if (socket >= 0) close(socket);
}

int SendBytes(int socket, const void* data, size_t length) {
    // May take fewer bytes than asked, and the caller has to send the rest. MSG_NOSIGNAL turns a
    // write to a closed peer into EPIPE, reported as ConnectionReset, instead of a SIGPIPE that
    // would end the process.
    ssize_t r = send(socket, data, length, MSG_NOSIGNAL);
    if (r < 0) return Fail(errno);
    return int(r);
}

int ReceiveBytes(int socket, void* buffer, size_t length) {
    ssize_t r = recv(socket, buffer, length, 0);
    if (r < 0) return Fail(errno);
    return int(r);
}

int SendDatagram(int socket, const void* data, size_t length, const SocketAddress& to) {
    sockaddr_in sa = MakeAddress(to.address, to.port);
    ssize_t r = sendto(socket, data, length, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    if (r < 0) return Fail(errno);
    return int(r);
}

int ReceiveDatagram(int socket, void* buffer, size_t length, SocketAddress* from) {
    sockaddr_in sa{};
    socklen_t len = sizeof sa;
    // Each call takes one datagram; what does not fit in the buffer is lost. Unlike on a TCP
    // socket, 0 here means an empty datagram and not a closed peer.
    ssize_t r = recvfrom(socket, buffer, length, 0, reinterpret_cast<sockaddr*>(&sa), &len);
    if (r < 0) return Fail(errno);
    ReadAddress(sa, from);
    return int(r);
}

bool PollSockets(SocketPoll* entries, int count) {
    if (count <= 0) return true;
    std::vector<pollfd> fds(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        fds[size_t(i)].fd = entries[i].socket;
        // Only POLLIN has to be asked for; poll reports POLLHUP, POLLERR and POLLNVAL regardless.
        // An entry with a negative socket is ignored and ends with all three flags false.
        fds[size_t(i)].events = POLLIN;
        fds[size_t(i)].revents = 0;
    }
    int r;
    do {
        r = poll(fds.data(), nfds_t(count), 0);
    } while (r < 0 && errno == EINTR);
    // The entries are not touched on this path, so their flags still show the previous look.
    if (r < 0) return Fail(errno), false;
    for (int i = 0; i < count; ++i) {
        short ev = fds[size_t(i)].revents;
        entries[i].readable = (ev & POLLIN) != 0;
        // Can be set together with readable when the peer hung up with data still waiting.
        entries[i].closed = (ev & (POLLHUP | POLLERR)) != 0;
        entries[i].failed = (ev & POLLNVAL) != 0;
    }
    return true;
}

uint32_t LoopbackAddress() { return 0x7F000001u; }

}  // namespace platform

namespace platform {

// A null address just checks the text. On failure the output is left unwritten.
bool ParseIPv4(const char* text, uint32_t* address) {
    if (!text) return false;
    in_addr a{};
    if (inet_pton(AF_INET, text, &a) != 1) return false;
    if (address) *address = ntohl(a.s_addr);
    return true;
}

}  // namespace platform
