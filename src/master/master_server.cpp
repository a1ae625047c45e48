// The epoll loop of korvane-master.
#include "master/master_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unordered_map>

namespace master {

namespace {

// Serves the master's TCP clients from one epoll set that also holds the listening socket and a
// signal descriptor. RunServer opens the store, blocks the stop signals, opens the listener and
// then repeats one round: wait, accept or read, tick the core if it is due, flush. Loop owns the
// sockets and translates between descriptors and the ids by which MasterCore knows connections.
// Received bytes go into the core, and its replies are collected afterwards by FlushAll, so
// handling input never writes to a socket directly.
constexpr size_t ReadChunk = 4096;
constexpr int ListenBacklog = 512;
constexpr int TickMs = 250;

// Monotonic, so a change of the wall clock neither fires nor delays a tick. 5 s and 250000000 ns
// give 5250.
uint64_t NowMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Returns a non-blocking listening descriptor that the caller must close, or -1 after logging why.
// boundPort is written only on success.
int OpenListener(const ServerOptions& options, uint16_t& boundPort) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.bindAddress.c_str(), &address.sin_addr) != 1) {
        LogLine("not an IPv4 address: " + options.bindAddress);
        return -1;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        LogLine(std::string("socket: ") + std::strerror(errno));
        return -1;
    }
    int on = 1;
    // Lets a restarted server bind its port again while connections of the previous run linger in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, ListenBacklog) != 0) {
        LogLine("cannot listen on " + options.bindAddress + ":" + std::to_string(options.port) + ": " +
                std::strerror(errno));
        close(fd);
        return -1;
    }
    socklen_t length = sizeof address;
    // With port 0 the kernel picks the port, so the real number has to be read back from the
    // socket.
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    boundPort = ntohs(address.sin_port);
    return fd;
}

// Connections of the loop: socket to id and back. Ids are never reused within a run.
class Loop {
public:
    Loop(MasterCore& core, int epoll, int maxConnections) : core_(core), epoll_(epoll), max_(maxConnections) {}

    // Takes at most 64 connections per wake-up so a burst cannot starve the established ones. The
    // listener is level-triggered, so whatever is left in the backlog reports it ready again on
    // the next wait.
    void AcceptAll(int listener) {
        for (int i = 0; i < 64; ++i) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
                return;
            // A full table still accepts and closes at once: left in the backlog, the connection
            // would keep the listener readable and the loop spinning.
            if (static_cast<int>(byFd_.size()) >= max_) {
                close(fd);
                continue;
            }
            // Ids start at 1, and one refused by the core is used up as well.
            ConnId id = ++lastId_;
            if (!core_.Accept(id, ntohl(peer.sin_addr.s_addr), ntohs(peer.sin_port), NowMs())) {
                close(fd);  // its address holds its share of the table
                continue;
            }
            int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            byFd_[fd] = id;
            fdOf_[id] = fd;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLRDHUP;
            event.data.fd = fd;
            epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
        }
    }

    // One recv per event. Bytes left in the socket make epoll report it again, which gives the
    // other connections their turn first. An orderly end (0) or a real error closes; a would-block
    // or an interrupted call changes nothing.
    void Readable(int fd) {
        auto it = byFd_.find(fd);
        if (it == byFd_.end())
            return;
        uint8_t buffer[ReadChunk];
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got > 0)
            core_.Receive(it->second, buffer, static_cast<size_t>(got), NowMs());
        else if (got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            Close(fd);
    }

    // Sends what waits, closes what the core wants closed, and watches for writability where bytes remain.
    void FlushAll() {
        for (ConnId id : core_.ConnectionIds()) {
            auto fdIt = fdOf_.find(id);
            if (fdIt == fdOf_.end())
                continue;
            int fd = fdIt->second;
            // A drop discards what is still queued, unlike WantsCloseAfterFlush below, which waits
            // for an empty queue.
            if (core_.WantsDrop(id)) {
                Close(fd);
                continue;
            }
            std::vector<uint8_t>* out = core_.Outgoing(id);
            while (out && !out->empty()) {
                ssize_t sent = send(fd, out->data(), out->size(), MSG_NOSIGNAL);
                if (sent <= 0) {
                    if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                        break;
                    if (sent < 0 && errno == EINTR)
                        continue;
                    Close(fd);
                    // Close has told the core that the connection is gone, so its buffer must not
                    // be touched again; the null also skips the checks below.
                    out = nullptr;
                    break;
                }
                // A partial send keeps the rest in front: of 1000 bytes with 600 sent, 400 remain
                // for the next pass.
                out->erase(out->begin(), out->begin() + sent);
            }
            if (!out)
                continue;
            if (out->empty() && core_.WantsCloseAfterFlush(id)) {
                Close(fd);
                continue;
            }
            bool wantWrite = !out->empty();
            // epoll is called only when the wish changes. A new descriptor reads as false here,
            // which matches its registration without EPOLLOUT. Leaving EPOLLOUT on with nothing to
            // send would wake the loop continuously.
            if (wantWrite != writeWatched_[fd]) {
                writeWatched_[fd] = wantWrite;
                epoll_event event{};
                event.events = EPOLLIN | EPOLLRDHUP | (wantWrite ? uint32_t(EPOLLOUT) : 0u);
                event.data.fd = fd;
                epoll_ctl(epoll_, EPOLL_CTL_MOD, fd, &event);
            }
        }
    }

    // The one way out for a registered connection. An unknown descriptor is ignored, so a second
    // call does no harm.
    void Close(int fd) {
        auto it = byFd_.find(fd);
        if (it == byFd_.end())
            return;
        ConnId id = it->second;
        epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
        close(fd);
        byFd_.erase(it);
        fdOf_.erase(id);
        // The kernel hands out descriptor numbers again. A stale true here would make a new
        // connection look watched already, and its waiting bytes would not get EPOLLOUT.
        writeWatched_.erase(fd);
        core_.Closed(id, NowMs());
    }

    void CloseAll() {
        // Close erases the entry, so the first one is fetched afresh each time instead of keeping
        // an iterator.
        while (!byFd_.empty())
            Close(byFd_.begin()->first);
    }

private:
    MasterCore& core_;
    int epoll_;
    int max_;
    ConnId lastId_ = 0;
    std::unordered_map<int, ConnId> byFd_;
    std::unordered_map<ConnId, int> fdOf_;
    std::unordered_map<int, bool> writeWatched_;
};

// Each connection takes a descriptor, so the soft limit is raised to the hard one, which needs no
// privilege. On failure the old limit stays.
void RaiseDescriptorLimit() {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

// The stamp is in UTC and takes 19 characters plus the zero.
void LogLine(const std::string& line) {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts;
    gmtime_r(&ts.tv_sec, &parts);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &parts);
    std::fprintf(stderr, "%s korvane-master: %s\n", stamp, line.c_str());
    std::fflush(stderr);
}

int RunServer(const ServerOptions& options) {
    Store store;
    std::string error;
    if (!store.Open(options.databasePath.c_str(), error)) {
        LogLine("cannot open the database " + options.databasePath + ": " + error);
        return 1;
    }
    RaiseDescriptorLimit();
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    // Blocked before the signalfd exists, so that a stop signal is queued for the loop to read
    // instead of ending the process by its default action.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    int signalFd = signalfd(-1, &signals, SFD_NONBLOCK | SFD_CLOEXEC);
    uint16_t port = 0;
    int listener = OpenListener(options, port);
    int epoll = epoll_create1(EPOLL_CLOEXEC);
    if (listener < 0 || signalFd < 0 || epoll < 0) {
        if (listener >= 0)
            close(listener);
        LogLine("could not start");
        return 1;
    }
    for (int fd : {listener, signalFd}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.fd = fd;
        epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
    }
    // One address holds at most half the table, whatever the setting, so that it cannot fill it alone.
    CoreSettings settings = options.core;
    // With 10 connections a setting of 50 becomes 5; with 1 connection the half is 0 and is raised
    // to 1, so an address can still connect.
    settings.maxPerAddress = std::max(1, std::min(settings.maxPerAddress, options.maxConnections / 2));
    MasterCore core(store, settings, LogLine);
    Loop loop(core, epoll, options.maxConnections);
    LogLine("listening on " + options.bindAddress + ":" + std::to_string(port) + " with database " +
            options.databasePath + ", at most " + std::to_string(options.maxConnections) + " connections and " +
            std::to_string(settings.maxPerAddress) + " per address");
    bool running = true;
    uint64_t lastTick = NowMs();
    epoll_event events[256];
    while (running) {
        // The timeout keeps ticks coming when no socket stirs. A failed wait returns -1, which
        // skips the event loop but still ticks and flushes.
        int ready = epoll_wait(epoll, events, 256, TickMs);
        for (int i = 0; i < ready; ++i) {
            int fd = events[i].data.fd;
            if (fd == signalFd) {
                signalfd_siginfo info;
                // Reads until the queue is empty. The round is still finished, flush included,
                // before the loop ends.
                while (read(signalFd, &info, sizeof info) == sizeof info)
                    running = false;
            } else if (fd == listener) {
                loop.AcceptAll(listener);
            } else if (events[i].events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
                loop.Readable(fd);
            }
        }
        uint64_t now = NowMs();
        if (now - lastTick >= TickMs) {
            core.Tick(now);
            // Set to now rather than advanced by TickMs, so a stall of 1000 ms yields one tick,
            // not four.
            lastTick = now;
        }
        loop.FlushAll();
    }
    LogLine("stopping: closing " + std::to_string(core.ConnectionCount()) + " connections");
    // Runs while the store is still open, because each close is reported to the core.
    loop.CloseAll();
    close(listener);
    close(signalFd);
    close(epoll);
    store.Close();
    LogLine("stopped");
    return 0;
}

}  // namespace master
