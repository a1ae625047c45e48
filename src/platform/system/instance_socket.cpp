/*
 * Lets instances run by the same user find each other and pass a short request over Unix-domain
 * sockets. A receiver opens a HandOffListener, whose socket file carries its pid; a sender scans
 * the folder for such names, connects to each to see whether it is alive, and sends its request to
 * a path found that way. The listener works only inside Poll, which accepts into a fixed set of
 * slots and serves each until its request is answered or dropped. The peer's user is checked on
 * each new connection, at both ends.
 */
#include "platform/system/instance_socket.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "platform/system/clock.h"

namespace platform {
namespace {

std::string gFolderOverride;  // empty: the default folder; set by tests

// A folder we own, not a link, reachable by nobody else.
bool IsPrivateFolder(const std::string& folder) {
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0) return false;
    // The mask covers all group and other bits: 0700 passes, 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

bool MakePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    // An existing folder is accepted by mkdir's EEXIST, so its owner and mode must still be
    // checked; under /tmp another user could have made it first.
    return IsPrivateFolder(folder);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    address = {};
    address.sun_family = AF_UNIX;
    // The terminating zero must fit as well, so a path exactly as long as sun_path is refused.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsSameUser(int fd, pid_t* pid = nullptr) {
    ucred cred{};
    socklen_t length = sizeof cred;
    // The kernel supplies these credentials, so they do not depend on anything the peer sends.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0) return false;
    if (pid) *pid = cred.pid;
    return cred.uid == geteuid();
}

// The folder a process works in, resolved; empty when it cannot be told.
std::string WorkingFolderOf(pid_t pid) {
    char target[PATH_MAX];
    const std::string link = "/proc/" + std::to_string(pid) + "/cwd";
    // readlink adds no terminating zero; one byte is kept back for it.
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return {};
    target[n] = 0;
    return target;
}

// 0 connected, else the errno of the failed connect.
int ConnectTo(const std::string& path, int& fd) {
    fd = -1;
    sockaddr_un address;
    if (!FillAddress(path, address)) return ENAMETOOLONG;
    int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return errno;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        // Saved first because close may change errno.
        int e = errno;
        close(s);
        return e;
    }
    fd = s;
    return 0;
}

std::string OwnSocketName() { return "instance-" + std::to_string(getpid()) + ".sock"; }

bool IsSocketName(const std::string& name) {
    // The prefix has 9 characters and the suffix 5, so more than 14 means that something stands
    // between them. It is not checked to be a number.
    return name.size() > 14 && name.compare(0, 9, "instance-") == 0 && name.compare(name.size() - 5, 5, ".sock") == 0;
}

void PutInt32(uint8_t* p, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    // Shifts make the byte order independent of the host: 258 is stored as 2, 1, 0, 0.
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t GetInt32(const uint8_t* p) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(p[i]) << (8 * i);
    return static_cast<int32_t>(u);
}

}  // namespace

void SetHandOffFolderOverride(const char* folder) { gFolderOverride = folder ? folder : ""; }

bool GetHandOffFolder(std::string& folder) {
    if (!gFolderOverride.empty()) {
        folder = gFolderOverride;
    } else if (const char* runtime = getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        folder = std::string(runtime) + "/korvane";
    } else {
        // Also used when XDG_RUNTIME_DIR is not an absolute path. The user id keeps the folders of
        // different users apart.
        folder = "/tmp/korvane-" + std::to_string(geteuid());
    }
    return MakePrivateFolder(folder);
}

namespace {

// Every live instance socket of this user but our own; wanted decides which of their processes count.
int CountInstances(std::string& firstPath, const std::string* programFolder) {
    firstPath.clear();
    std::string folder;
    if (!GetHandOffFolder(folder)) return 0;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return 0;
    std::string own = OwnSocketName();
    int count = 0;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (!IsSocketName(name) || name == own) continue;
        std::string path = folder + "/" + name;
        int fd;
        int result = ConnectTo(path, fd);
        if (result == ECONNREFUSED) {
            unlink(path.c_str());  // its instance is gone
            continue;
        }
        // Another error does not prove that the instance is gone, so its socket file stays.
        if (result != 0) continue;
        pid_t pid = 0;
        bool same = PeerIsSameUser(fd, &pid);
        close(fd);
        if (!same) continue;
        // A folder that cannot be read comes back empty and so differs from the wanted one.
        if (programFolder && WorkingFolderOf(pid) != *programFolder) continue;
        if (count == 0) firstPath = path;
        ++count;
    }
    closedir(dir);
    return count;
}

}  // namespace

int FindRunningInstances(std::string& firstPath) { return CountInstances(firstPath, nullptr); }

int FindRunningInstancesInFolder(const std::string& folder) {
    char resolved[PATH_MAX];
    // The /proc link gives a resolved path, so the wanted folder must be resolved too before the
    // two are compared as text.
    if (!realpath(folder.c_str(), resolved)) return 0;
    const std::string wanted = resolved;
    std::string first;
    return CountInstances(first, &wanted);
}

bool SendHandOffRequest(const std::string& socketPath, int kind, const char name[HandOffNameSize], int timeoutMs,
                        int& reply) {
    reply = 0;
    int fd;
    if (ConnectTo(socketPath, fd) != 0) return false;
    if (!PeerIsSameUser(fd)) {
        close(fd);
        return false;
    }
    uint8_t request[HandOffRequestSize];
    PutInt32(request, kind);
    std::memcpy(request + 4, name, HandOffNameSize);
    int sent = 0;
    while (sent < HandOffRequestSize) {
        // Without MSG_NOSIGNAL a peer that has already closed would raise SIGPIPE, which by
        // default ends the process.
        ssize_t n = send(fd, request + sent, static_cast<size_t>(HandOffRequestSize - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            return false;
        }
        sent += static_cast<int>(n);
    }
    uint8_t answer[4];
    int got = 0;
    uint32_t start = GetMilliseconds();
    bool ok = true;
    while (got < 4) {
        // Worked out anew on each turn, so interruptions and a reply in pieces cannot stretch the
        // limit: with 10000 ms allowed and 4000 gone, poll waits at most 6000.
        int left = timeoutMs - MillisecondsBetween(start, GetMilliseconds());
        if (left <= 0) {
            ok = false;
            break;
        }
        pollfd p{fd, POLLIN, 0};
        int r = poll(&p, 1, left);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            ok = false;
            break;
        }
        ssize_t n = recv(fd, answer + got, static_cast<size_t>(4 - got), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        got += static_cast<int>(n);
    }
    close(fd);
    // reply stays 0 on failure, but 0 can also be a real answer, so callers must look at the
    // return value.
    if (ok) reply = GetInt32(answer);
    return ok;
}

HandOffListener::~HandOffListener() { Close(); }

bool HandOffListener::Open() {
    Close();
    std::string folder;
    if (!GetHandOffFolder(folder)) return false;
    std::string path = folder + "/" + OwnSocketName();
    sockaddr_un address;
    if (!FillAddress(path, address)) return false;
    // Non-blocking, so that accept4 returns at once when nobody is waiting and Poll can go on.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    unlink(path.c_str());  // left by an earlier process with our pid
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    return true;
}

void HandOffListener::Close() {
    for (Connection& c : connections_) Drop(c);
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(path_.c_str());
    }
    listenFd_ = -1;
    path_.clear();
}

void HandOffListener::Drop(Connection& c) {
    if (c.fd >= 0) close(c.fd);
    // Resets the byte and poll counts too, so the next connection in this slot starts from zero.
    c = Connection{};
}

// Fills free slots only; when all are taken, new connections stay in the listen queue until a
// later Poll.
void HandOffListener::Accept() {
    for (Connection& c : connections_) {
        if (c.fd >= 0) continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        if (!PeerIsSameUser(fd)) {
            close(fd);
            // The loop moves on to the next slot, so this one stays free until the next Poll.
            continue;
        }
        c.fd = fd;
    }
}

// Can be resumed: received keeps the progress between polls. If 30 bytes arrive now and 38 later,
// the first call returns at EAGAIN and a later one completes the 68 and answers.
void HandOffListener::Serve(Connection& c, Handler handler, void* context) {
    while (c.received < HandOffRequestSize) {
        ssize_t n = recv(c.fd, c.bytes + c.received, static_cast<size_t>(HandOffRequestSize - c.received), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Counts polls that leave the request unfinished, so a silent peer cannot hold a slot
            // forever; the 601st drops it.
            if (++c.polls > HandOffConnectionPolls) Drop(c);
            return;
        }
        if (n <= 0) {  // closed before a whole request, as the probes of FindRunningInstances do
            Drop(c);
            return;
        }
        c.received += static_cast<int>(n);
    }
    char name[HandOffNameSize];
    std::memcpy(name, c.bytes + 4, HandOffNameSize);
    // Runs inside Poll while the sender waits, so a slow handler uses up the sender's timeout.
    // Without a handler the reply is 0.
    int reply = handler ? handler(context, GetInt32(c.bytes), name) : 0;
    uint8_t answer[4];
    PutInt32(answer, reply);
    send(c.fd, answer, sizeof answer, MSG_NOSIGNAL | MSG_DONTWAIT);
    Drop(c);
}

void HandOffListener::Poll(Handler handler, void* context) {
    if (listenFd_ < 0) return;
    Accept();
    for (Connection& c : connections_) {
        if (c.fd >= 0) Serve(c, handler, context);
    }
}

}  // namespace platform
