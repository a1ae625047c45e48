// Speaking to a real korvane-master: starts the program on loopback with a free port, and a client that sends
// and receives its [length][payload] messages over TCP. Shared by the master tests and the load bench.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/keyed_hash.h"
#include "master/master_wire.h"

namespace mastertest {

inline uint64_t MonotonicMs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000 + uint64_t(ts.tv_nsec) / 1000000;
}

// Runs the program with the arguments and the given standard input; returns its exit status (-1 if it did not
// end normally) and what it wrote to stderr.
inline int RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                      std::string* errors = nullptr) {
    int in[2], err[2];
    if (pipe(in) != 0 || pipe(err) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(err[1], STDERR_FILENO);
        close(in[1]);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(in[0]);
    close(err[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    std::string text;
    char buffer[512];
    ssize_t got;
    while ((got = read(err[0], buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (errors)
        *errors = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// korvane-master running in the background on 127.0.0.1 and a port the system picks.
class MasterProcess {
public:
    ~MasterProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The program's log goes to a file beside the database (a pipe that nobody reads would fill and stop it).
    bool Start(const std::string& program, const std::string& database, std::vector<std::string> extra = {}) {
        logPath_ = database + ".log";
        std::vector<std::string> args{"--bind", "127.0.0.1", "--port", "0", "--db", database};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
            dup2(log, STDERR_FILENO);
            int null = open("/dev/null", O_RDONLY);
            dup2(null, STDIN_FILENO);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        uint64_t deadline = MonotonicMs() + 10000;
        while (MonotonicMs() < deadline) {
            ReadLog(20);
            size_t at = text_.find("listening on 127.0.0.1:");
            if (at != std::string::npos && text_.find(' ', at + 23) != std::string::npos) {
                port_ = static_cast<uint16_t>(std::atoi(text_.c_str() + at + 23));
                return port_ != 0;
            }
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
        }
        return false;
    }

    uint16_t Port() const { return port_; }
    pid_t Pid() const { return pid_; }

    // Everything the program has written to stderr so far.
    const std::string& Log() {
        ReadLog(0);
        return text_;
    }

    // Sends the signal and waits for the end; returns the exit status, or -1 when it did not exit normally.
    int Stop(int signal = SIGTERM, int timeoutMs = 10000) {
        if (pid_ <= 0)
            return -1;
        kill(pid_, signal);
        uint64_t deadline = MonotonicMs() + timeoutMs;
        int status = 0;
        while (MonotonicMs() < deadline) {
            ReadLog(20);
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                ReadLog(0);
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

private:
    void ReadLog(int waitMs) {
        if (waitMs > 0)
            usleep(static_cast<useconds_t>(waitMs) * 1000);
        FILE* f = std::fopen(logPath_.c_str(), "rb");
        if (!f)
            return;
        std::string all;
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
            all.append(buffer, got);
        std::fclose(f);
        text_ = all;
    }

    pid_t pid_ = -1;
    std::string logPath_;
    uint16_t port_ = 0;
    std::string text_;
};

// One TCP connection to the master.
class Client {
public:
    Client() = default;
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    Client(Client&& other) noexcept : fd_(other.fd_), buffer_(std::move(other.buffer_)) {
        std::memcpy(nonce_, other.nonce_, MasterNonceBytes);
        other.fd_ = -1;
    }

    // Connects from the local address (127.0.0.x: Linux routes all of 127/8 to loopback) and takes the server's
    // hello; false when the connection fails or the server closes it without one.
    bool Connect(uint16_t port, const char* from = "127.0.0.1") {
        if (!ConnectOnly(port, from))
            return false;
        std::vector<uint8_t> hello;
        if (!Receive(hello) || hello.size() != 4 + MasterNonceBytes || std::memcmp(hello.data(), "HLO", 4) != 0)
            return false;
        std::memcpy(nonce_, hello.data() + 4, MasterNonceBytes);
        return true;
    }
    // The TCP connection alone; the hello stays unread.
    bool ConnectOnly(uint16_t port, const char* from = "127.0.0.1") {
        Close();
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int on = 1;
        setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        return fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
               connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    const uint8_t* Nonce() const { return nonce_; }
    // Takes over a connected socket (one the test accepted, as a host of the game would).
    void Adopt(int fd) {
        Close();
        fd_ = fd;
    }

    bool SendRaw(const void* bytes, size_t length) {
        return fd_ >= 0 && send(fd_, bytes, length, MSG_NOSIGNAL) == static_cast<ssize_t>(length);
    }
    bool Send(const void* payload, size_t length) {
        std::vector<uint8_t> framed{static_cast<uint8_t>(length)};
        framed.insert(framed.end(), static_cast<const uint8_t*>(payload), static_cast<const uint8_t*>(payload) + length);
        return SendRaw(framed.data(), framed.size());
    }
    bool Send(const std::vector<uint8_t>& payload) { return Send(payload.data(), payload.size()); }

    // The next message within the time; false when none came or the connection closed.
    bool Receive(std::vector<uint8_t>& out, int timeoutMs = 3000) {
        uint64_t deadline = MonotonicMs() + timeoutMs;
        for (;;) {
            if (!buffer_.empty() && buffer_[0] != 0 && buffer_.size() >= size_t(buffer_[0]) + 1) {
                out.assign(buffer_.begin() + 1, buffer_.begin() + 1 + buffer_[0]);
                buffer_.erase(buffer_.begin(), buffer_.begin() + 1 + out.size());
                return true;
            }
            uint64_t now = MonotonicMs();
            if (now >= deadline || !Fill(static_cast<int>(deadline - now)))
                return false;
        }
    }

    // Reads until the server closes the connection; false when it stays open past the time.
    bool WaitClosed(int timeoutMs = 3000) {
        uint64_t deadline = MonotonicMs() + timeoutMs;
        while (MonotonicMs() < deadline) {
            if (!Fill(static_cast<int>(deadline - MonotonicMs())))
                return closed_;
            buffer_.clear();
        }
        return false;
    }

    void Close() {
        if (fd_ >= 0)
            close(fd_);
        fd_ = -1;
        buffer_.clear();
        closed_ = false;
    }
    int Fd() const { return fd_; }
    bool Closed() const { return closed_; }  // the server closed the connection

private:
    bool Fill(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || poll(&p, 1, timeoutMs) <= 0)
            return false;
        uint8_t chunk[4096];
        ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) {
            closed_ = true;
            return false;
        }
        buffer_.insert(buffer_.end(), chunk, chunk + got);
        return true;
    }

    int fd_ = -1;
    std::vector<uint8_t> buffer_;
    bool closed_ = false;
    uint8_t nonce_[MasterNonceBytes] = {};
};

// A first request for a job, signed with the account's key for the connection whose hello gave the nonce (no key:
// an empty password, proof 0).
inline std::vector<uint8_t> FirstRequestBytes(int job, const char* userName, const AccountKey* key, const uint8_t* nonce,
                                              uint16_t seed = 0x1234, const char* jobText = "", uint8_t flags = 0,
                                              uint16_t gamePort = 0, uint8_t programKind = master::KindProgram,
                                              uint8_t jobByte = 0) {
    master::FirstRequest r;
    r.job = job;
    r.flags = flags;
    std::strncpy(reinterpret_cast<char*>(r.jobData), jobText, master::JobDataBytes - 1);
    std::strncpy(r.userName, userName, master::NameBytes - 1);
    r.programKind = programKind;
    r.jobByte = jobByte;
    r.seed = key ? seed : 0;
    r.gamePort = gamePort;
    std::vector<uint8_t> bytes(master::FirstRequestBytes);
    master::BuildFirstRequest(r, bytes.data());
    static const uint8_t noHello[MasterNonceBytes] = {};  // for requests that are refused before any login
    if (key)
        master::Put32(bytes.data() + master::FirstRequestProofAt,
                      master::FirstRequestProof(bytes.data(), *key, nonce ? nonce : noHello));
    return bytes;
}

// A forwarded login ("JRA") as a registered host sends it: the guest's name, the host's challenge (its low byte
// the login tag) and the guest's proof for the host's name and that challenge (no key: proof 0).
inline std::vector<uint8_t> LoginForward(const char* userName, const AccountKey* key, const char* hostName,
                                         uint32_t challenge) {
    std::vector<uint8_t> r(36, 0);
    std::memcpy(r.data(), "JRA", 3);
    std::strncpy(reinterpret_cast<char*>(r.data() + 4), userName, 23);
    master::Put32(r.data() + 28, challenge);
    if (key)
        master::Put32(r.data() + 32, HostLoginProof(*key, hostName, challenge));
    return r;
}

// A job-0 request with the filter words after the version head.
inline std::vector<uint8_t> ListRequest(uint32_t carsRequired = 0, uint32_t carsExcluded = 0, uint32_t rulesRequired = 0,
                                        uint32_t rulesExcluded = 0, uint32_t filterFlags = 0) {
    std::vector<uint8_t> bytes = FirstRequestBytes(master::JobList, "", nullptr, nullptr);
    uint8_t* data = bytes.data() + 8;
    data[0] = 2;
    data[1] = 6;
    data[2] = 'E';
    master::Put32(data + 4, carsRequired);
    master::Put32(data + 8, carsExcluded);
    master::Put32(data + 12, rulesRequired);
    master::Put32(data + 16, rulesExcluded);
    master::Put32(data + 20, filterFlags);
    return bytes;
}

inline std::string TextOf(const std::vector<uint8_t>& message, size_t from = 0) {
    std::string text;
    for (size_t i = from; i < message.size() && message[i]; ++i)
        text += static_cast<char>(message[i]);
    return text;
}

}  // namespace mastertest
