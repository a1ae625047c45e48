// The per-socket send buffer of game connections and remote-control slots.
// Bytes wait with one tag each (0 game stream, 1 text messages, 2 remote-control traffic); at most 512 bytes
// leave per Send. Game stream data is never dropped: past 47104 waiting game bytes the caller must close the
// socket. Texts and remote-control traffic past their shares are dropped with one message per episode.
#pragma once

#include <cstdint>
#include <vector>

constexpr int SendBufferInitialCapacity = 512;
constexpr int SendFlushLimit = 512;       // bytes per send call, and the droppable-message threshold
constexpr int GameStreamLimit = 47104;    // a guest this far behind is given up
constexpr int TextMessageLimit = 2048;
constexpr int RemoteControlLimit = 16384;
constexpr int ErrorStateMessageLimit = 9998;
constexpr int ErrorStateRemoteLimit = 9999;

// The send tag of the next Append: from an immediate packet's type, 0 otherwise.
void SetSendTag(int type);
int GetSendTag();
int SendTagForType(int type);

// Shows the error of a failed send; 1 when it is fatal (the caller closes the socket). result is what the
// send call returned; lastError holds the last shown error so a repeated non-fatal error is shown only once.
int ReportSocketError(int result, int& lastError, bool quiet, const char* prefix);
void ReportFatal(const char* prefix, const char* text);

struct TcpSendBuffer {
    int length = 0;      // bytes waiting
    int capacity = 0;    // 0 when not allocated
    int errorState = 0;  // last socket error code, or one of the limit markers
    std::vector<uint8_t> data;
    std::vector<uint8_t> tags;

    void Init();
    void Free();
    // 1 when the caller must close the socket; 0 when appended or deliberately dropped.
    int Append(const void* bytes, int n, bool dropWhenFull, const char* prefix);
    // One send call of up to 512 bytes; 1 when the error is fatal.
    int Send(int socket, const char* prefix);
    int CountTagged(int tag) const;
};
