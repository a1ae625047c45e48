// Talking to other running instances of the program, for handing over an open request.
// Each instance that has a window or a console listens on a Unix-domain socket "instance-<pid>.sock" in a
// folder of mode 0700 that only the user owns: $XDG_RUNTIME_DIR/korvane, else /tmp/korvane-<uid>. Peers of
// another user are refused on both sides.
// A request is 68 bytes: the kind as a little-endian int32 and a 64-byte name field (sent as given, so the
// receiver must check it is terminated). The reply is one little-endian int32.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

constexpr int HandOffNameSize = 64;
constexpr int HandOffRequestSize = 4 + HandOffNameSize;
constexpr int HandOffReplyTimeoutMs = 10000;
constexpr int MaxHandOffConnections = 4;     // served at once; more wait in the listen queue
constexpr int HandOffConnectionPolls = 600;  // polls a started request may take before it is dropped

// The socket folder, created when missing; false when it cannot be made or is not private to this user.
bool GetHandOffFolder(std::string& folder);
// Tests put the sockets into their own folder; nullptr goes back to the default.
void SetHandOffFolderOverride(const char* folder);

// Counts the other instances that answer a connection. Sockets nobody listens on (ECONNREFUSED) are removed.
// firstPath gets the socket of the first one found (empty when there is none).
int FindRunningInstances(std::string& firstPath);
// The same, counting only the instances that run in the given folder (their working folder, which is the
// program folder); an instance whose folder cannot be told does not count.
int FindRunningInstancesInFolder(const std::string& folder);

// Sends one request and waits for the reply at most timeoutMs. False when the peer cannot be reached, is
// another user, or does not answer in time.
bool SendHandOffRequest(const std::string& socketPath, int kind, const char name[HandOffNameSize], int timeoutMs,
                        int& reply);

// The receiving side, polled once per frame by the message pump.
class HandOffListener {
public:
    // Answers one request: kind and the raw name field (not necessarily terminated).
    using Handler = int (*)(void* context, int kind, const char name[HandOffNameSize]);

    HandOffListener() = default;
    ~HandOffListener();
    HandOffListener(const HandOffListener&) = delete;
    HandOffListener& operator=(const HandOffListener&) = delete;

    bool Open();   // listens in the socket folder; false when it cannot
    void Close();  // stops listening and removes the socket
    bool IsOpen() const { return listenFd_ >= 0; }
    const std::string& Path() const { return path_; }
    // Accepts waiting connections, reads what has arrived and answers every complete request; never blocks.
    void Poll(Handler handler, void* context);

private:
    struct Connection {
        int fd = -1;
        int received = 0;
        int polls = 0;
        uint8_t bytes[HandOffRequestSize] = {};
    };
    void Accept();
    void Serve(Connection& c, Handler handler, void* context);
    void Drop(Connection& c);

    int listenFd_ = -1;
    std::string path_;
    Connection connections_[MaxHandOffConnections];
};

}  // namespace platform
