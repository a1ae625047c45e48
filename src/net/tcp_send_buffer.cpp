/*
 * Queues outgoing bytes per socket and passes them on in pieces of at most 512. A sender sets the
 * tag for its packet type, Append stores that tag beside every byte it copies, and Send takes
 * bytes from the front and moves the rest down. The tag decides what happens when too much is
 * waiting: the game stream ends the connection, other traffic is dropped. Init has to run before
 * the first Append. errorState is shared by socket errors and limit notices, and a successful send
 * clears it.
 */
#include "net/tcp_send_buffer.h"

#include <algorithm>
#include <cstring>

#include "core/message_sink.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "platform/net/socket.h"

// The tag stays in gNet until the next call, so one left over from a text would also mark the game
// data appended after it.
void SetSendTag(int type) { gNet->sendTag = SendTagForType(type); }

int GetSendTag() { return gNet->sendTag; }

int SendTagForType(int type) {
    switch (type) {
        case 1: case 43: case 89: return 1;
        case 42: case 45: case 46: case 47: return 2;
        default: return 0;
    }
}

void ReportFatal(const char* prefix, const char* text) {
    ShowMessageLine(MessageKind::Error, "FATAL %s %s", prefix, text);
}

int ReportSocketError(int result, int& lastError, bool quiet, const char* prefix) {
    // A result of 0 leaves no error code to look up, so it gets its own message and the connection
    // is kept.
    if (result == 0) {
        ShowMessageLine(MessageKind::Line, "%s %s", prefix, "NO DATA SENT");
        return 0;
    }
    platform::SocketError error = platform::LastSocketError();
    const char* name = platform::SocketErrorName(error);
    if (quiet) {
        ShowMessageLine(MessageKind::Line, "%s %s", prefix, name);
        return 0;
    }
    if (platform::IsSocketErrorFatal(error)) {
        ShowMessageLine(MessageKind::Error, "FATAL %s %s", prefix, name);
        return 1;
    }
    // A repeat of the same code stays silent. Send resets errorState after a success, so the error
    // is shown again if it returns later.
    if (int(error) == lastError) return 0;
    lastError = int(error);
    ShowMessageLine(MessageKind::Line, "%s %s", prefix, name);
    return 0;
}

void TcpSendBuffer::Init() {
    length = 0;
    capacity = SendBufferInitialCapacity;
    errorState = 0;
    data.assign(size_t(capacity), 0);
    tags.assign(size_t(capacity), 0);
}

void TcpSendBuffer::Free() {
    length = 0;
    capacity = 0;
    errorState = 0;
    data.clear();
    data.shrink_to_fit();
    tags.clear();
    tags.shrink_to_fit();
}

int TcpSendBuffer::CountTagged(int tag) const {
    int count = 0;
    for (int i = 0; i < length; ++i)
        if (tags[size_t(i)] == tag) ++count;
    return count;
}

int TcpSendBuffer::Append(const void* bytes, int n, bool dropWhenFull, const char* prefix) {
    if (capacity == 0) {
        ReportFatal(prefix, "NOT ALLOCATED");
        return 1;
    }
    if (n <= 0) return 0;
    const int tag = GetSendTag();
    // Up to 512 waiting bytes no limit applies: 500 waiting and 12 new ones pass, 13 new ones go
    // through the tests below.
    if (length + n > SendFlushLimit) {
        if (dropWhenFull) return 0;
        if (tag == 0) {
            // The cheap total is tested first, since CountTagged walks the whole queue. With 47000
            // bytes waiting, 3000 of them texts, 200 new game bytes exceed the limit in total but
            // make only 44200 game bytes, so they are accepted.
            if (length + n > GameStreamLimit && n + CountTagged(0) > GameStreamLimit) {
                ReportFatal(prefix, "BUFFER SIZE");
                return 1;
            }
        } else {
            const bool text = tag == 1;
            const int limit = text ? TextMessageLimit : RemoteControlLimit;
            if (length + n > limit && n + CountTagged(tag) > limit) {
                const int marker = text ? ErrorStateMessageLimit : ErrorStateRemoteLimit;
                // The marker keeps a run of dropped packets from showing the same line each time.
                if (errorState != marker) {
                    errorState = marker;
                    ShowMessageLine(MessageKind::Line, "%s %s", prefix, text ? "MESSAGE LIMIT" : "DIDIV LIMIT");
                }
                return 0;
            }
        }
    }
    // Doubles until the data fits: 512 with 1300 bytes needed becomes 2048. The loop ends because
    // a capacity of 0 was refused at the top.
    if (capacity < length + n) {
        while (capacity < length + n) capacity *= 2;
        data.resize(size_t(capacity));
        tags.resize(size_t(capacity));
    }
    std::memcpy(data.data() + length, bytes, size_t(n));
    std::memset(tags.data() + length, tag, size_t(n));
    length += n;
    return 0;
}

int TcpSendBuffer::Send(int socket, const char* prefix) {
    if (length <= 0) return 0;
    const int count = std::min(length, SendFlushLimit);
    const int sent = platform::SendBytes(socket, data.data(), size_t(count));
    // Nothing is removed after a failed send, so the bytes are still there for the next call.
    if (sent <= 0) return ReportSocketError(sent, errorState, false, prefix);
    errorState = 0;
    // The socket may take fewer bytes than offered. Tags move together with their bytes, or
    // CountTagged would count the wrong ones.
    std::memmove(data.data(), data.data() + sent, size_t(length - sent));
    std::memmove(tags.data(), tags.data() + sent, size_t(length - sent));
    length -= sent;
    return 0;
}
