/*
 * Runs the TCP connections of a host or guest and opens and closes the host's UDP socket. Each
 * PollClients call polls the open sockets once, accepts at most one connection, reads clients and
 * waiting joiners, and removes joiners whose socket is gone. Received bytes collect in a record's
 * buffer until ReassembleStream can hand complete messages to a handler. Outgoing messages queue
 * in the record's sendBuffer until FlushClient sends them, while SendOnClient and SendToHost write
 * to the socket at once. Clients fill gNet->clients from the front and joiners from the back, so
 * both share one array.
 */
#include "net/net_sockets.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "platform/net/socket.h"

std::mutex gNetworkLock;

namespace {

constexpr int JoinerPhase1TimeoutMs = 6000;
constexpr int JoinerPhase2TimeoutMs = 12000;
constexpr int JoinerAcceptTimeoutMs = 12000;
constexpr int UdpSendBufferBytes = 12288;
constexpr int ListenBacklog = 5;
constexpr int MaxJoinersPerAddress = 8;

// Results of this frame's one poll over every socket, looked up by socket number.
struct FramePoll {
    std::vector<platform::SocketPoll> entries;
    const platform::SocketPoll* Find(int socket) const {
        for (const auto& e : entries)
            if (e.socket == socket) return &e;
        return nullptr;
    }
};

// Position 0 is the last record and each later joiner sits one lower, so a joiner's position and
// its index in clients run in opposite directions.
int JoinerRecord(int position) { return MaxNetClients - 1 - position; }

}  // namespace

void InitNetworkLock() {}

void ClearNetClient(NetClient& record) { record = NetClient{}; }

void MoveNetClient(NetClient& from, NetClient& to) {
    to = from;
    // A cut running on the old place stops there (the place is overwritten or cleared next); the moved
    // record's remaining messages are cut by its next call.
    to.cut = StreamCutState{};
    from.cut = StreamCutState{};
}

void CloseClientSocket(NetClient& record) {
    platform::CloseSocket(record.socket);
    record.socket = platform::InvalidSocket;
    // Closing a record whose udpStage is set also ends the admission tracked in joinerState, so
    // that no later step waits for a peer that is gone.
    if (gNet->joinerState != JS_NONE && record.udpStage) {
        gNet->joinerState = JS_NONE;
        record.udpStage = 0;
    }
}

// Leaves the record in its place and the counts unchanged, so loops over the clients stay valid
// when a send or a read closes one; PollClients skips it by its negative socket.
void CloseClient(NetClient& record) {
    CloseClientSocket(record);
    record.cut = StreamCutState{};  // a cut of this record stops before it touches the buffer again
    record.sendBuffer.Free();
    record.active = 0;
}

void CloseAllClients() {
    NetState& n = *gNet;
    for (int k = 0; k < n.clientCount; ++k) CloseClient(n.clients[k]);
    for (int p = 0; p < n.joinerCount; ++p) CloseClient(n.clients[JoinerRecord(p)]);
    n.clientCount = 0;
    n.joinerCount = 0;
}

void CloseNetwork() {
    NetState& n = *gNet;
    if (!n.networkInitialised) return;
    platform::CloseSocket(n.listenSocket);
    platform::CloseSocket(n.udpSocket);
    n.listenSocket = platform::InvalidSocket;
    n.udpSocket = platform::InvalidSocket;
    CloseAllClients();
    if (gNetServices.closeMasterConnection) gNetServices.closeMasterConnection();
    // Back to 1 because InitNetwork writes hostFlag only for a guest, and a later hosting start
    // relies on finding it set.
    n.hostFlag = 1;
    n.joinerState = JS_NONE;
    n.networkInitialised = false;
}

// Looks at the first character only: an empty address or a host name counts as not set, and
// OpenHostSockets then binds to address 0, meaning all local interfaces.
bool IsHostAddressSet() { return gNet->gameAddress[0] >= '0' && gNet->gameAddress[0] <= '9'; }

uint16_t ParsePortNumber(const char* text) {
    if (!text) return 0;
    return uint16_t(uint32_t(ParseInt(text)));
}

bool IsPrivateAddress(const char* text) {
    if (!text) return false;
    if (std::strcmp(text, "127.0.0.1") == 0) return true;
    uint32_t a = 0;
    if (!platform::ParseIPv4(text, &a)) return false;
    const uint32_t b0 = a >> 24, b1 = (a >> 16) & 255u;
    return b0 == 10 || (b0 == 172 && b1 >= 16 && b1 <= 31) || (b0 == 192 && b1 == 168);
}

// Opens both sockets or neither: when the UDP socket fails, the listener is closed again, so a
// failed start does not keep the port.
bool OpenHostSockets() {
    NetState& n = *gNet;
    const uint16_t port = ParsePortNumber(n.gamePort);
    uint32_t address = 0;
    if (IsHostAddressSet() && !platform::ParseIPv4(n.gameAddress, &address)) {
        ShowMessageLine(MessageKind::MessageBox, "TCP Socket : bind failed");
        return false;
    }
    const char* step = "could not create socket";
    n.listenSocket = platform::OpenTcpListener(address, port, ListenBacklog, &step);
    if (n.listenSocket < 0) {
        ShowMessageLine(MessageKind::MessageBox, "TCP Socket : %s", step);
        n.listenSocket = platform::InvalidSocket;
        return false;
    }
    // Both sockets share one port; a listener bound to port 0 tells which one it got.
    platform::SocketAddress bound;
    uint16_t udpPort = port;
    if (port == 0 && platform::GetLocalAddress(n.listenSocket, &bound)) udpPort = bound.port;
    bool bufferOk = true;
    n.udpSocket = platform::OpenUdpSocket(address, udpPort, UdpSendBufferBytes, &bufferOk, &step);
    if (n.udpSocket < 0) {
        ShowMessageLine(MessageKind::MessageBox, "UDP Socket : %s", step);
        platform::CloseSocket(n.listenSocket);
        n.listenSocket = platform::InvalidSocket;
        n.udpSocket = platform::InvalidSocket;
        return false;
    }
    if (!bufferOk) ShowMessageLine(MessageKind::Line, "UDP Socket : could not set send buffer size");
    return true;
}

bool InitNetwork(bool host) {
    NetState& n = *gNet;
    if (n.networkInitialised) {
        // The game list or a join may have left a guest's network open: hosting needs sockets of its own.
        if (!host || n.listenSocket >= 0) return true;
        CloseNetwork();
    }
    if (!platform::StartWinsock(0)) {
        ShowMessageLine(MessageKind::MessageBox, "Init : WSAStartup failed");
        return false;
    }
    // ClearNetClient only forgets a socket number, so sockets left in the records are closed
    // first.
    for (NetClient& c : n.clients) {
        platform::CloseSocket(c.socket);
        ClearNetClient(c);
    }
    n.loginCounter = uint16_t(n.loginCounter * 5u + 1u);
    n.tagCounter = n.loginCounter;
    n.clientCount = 0;
    n.joinerCount = 0;
    n.joinerState = JS_NONE;
    if (host) {
        if (!OpenHostSockets()) {
            // networkInitialised is still false here, so CloseNetwork would return at once; the
            // master connection is closed directly instead.
            if (gNetServices.closeMasterConnection) gNetServices.closeMasterConnection();
            return false;
        }
    } else {
        n.hostFlag = 0;
    }
    n.networkInitialised = true;
    return true;
}

// Called from a handler, it ends the cut after the current message. The bytes left stay in the
// buffer and are cut by the next ReassembleStream call.
void StopStreamCut(NetClient& record) { record.cut.continueCut = false; }

// Each message is one length byte followed by that many bytes. With 3 a b c 5 d in the buffer, the
// handler gets a b c, and 5 d stays until four more bytes arrive. The caller has already placed
// the new bytes behind receivedCount, which is raised here. A length of 0 returns 1, and
// ReadClient and PollJoiner then close the connection.
int ReassembleStream(NetClient& record, int tag, int received, StreamHandler handler) {
    StreamCutState& cut = record.cut;
    cut.continueCut = true;
    cut.cutting = true;
    record.receivedCount += received;
    while (cut.continueCut) {
        if (record.receivedCount < 1) break;
        const int length = record.buffer[0];
        if (length == 0) {
            cut = StreamCutState{};
            return 1;
        }
        if (record.receivedCount < length + 1) break;
        // Taken out before the handler runs, which may close or move this record.
        uint8_t message[256];
        std::memcpy(message, record.buffer + 1, size_t(length));
        record.receivedCount -= length + 1;
        std::memmove(record.buffer, record.buffer + length + 1, size_t(record.receivedCount));
        handler(tag, length, message);
        // Closed or moved: this place is no longer the stream's; a moved record's rest waits for its next cut.
        if (!cut.cutting) return 0;
    }
    cut = StreamCutState{};
    return 0;
}

namespace {

// Reads what waits on a record's socket into its buffer; false when the socket must be closed.
bool ReceiveInto(NetClient& record, int& received) {
    received = 0;
    const int room = StreamBufferSize - record.receivedCount;
    if (room <= 0) return true;
    const int r = platform::ReceiveBytes(record.socket, record.buffer + record.receivedCount, size_t(room));
    // Would-block just means there is nothing to read yet. A result of 0 is the peer's orderly
    // close and, like other errors, ends the connection.
    if (r < 0 && platform::LastSocketError() == platform::SocketError::WouldBlock) return true;
    if (r <= 0) return false;
    received = r;
    return true;
}

void ReadClient(int k, const FramePoll& poll, StreamHandler handler) {
    NetClient& c = gNet->clients[k];
    const platform::SocketPoll* p = poll.Find(c.socket);
    if (!p) return;
    if (p->failed) {
        CloseClient(c);
        return;
    }
    // Readable comes before closed, so bytes the peer sent before closing are still handled; the
    // close is then noticed on a later call.
    if (p->readable) {
        int received = 0;
        if (!ReceiveInto(c, received)) {
            CloseClient(c);
            return;
        }
        // A full buffer holds only complete messages (each at most 256 bytes): cut them rather than stall.
        if (received > 0 || c.receivedCount == StreamBufferSize) {
            // When the handler closed or moved the record the result is 0, so CloseClient cannot
            // hit a different client that took this place.
            if (ReassembleStream(c, c.connectionIndex, received, handler) == 1) CloseClient(c);
        }
        return;
    }
    if (p->closed) CloseClient(c);
}

void RefuseJoiner(int position, int textNumber) {
    if (gNetServices.refusePendingJoiner) {
        gNetServices.refusePendingJoiner(position, textNumber);
        return;
    }
    CloseClientSocket(gNet->clients[JoinerRecord(position)]);
}

// Its own closes touch only the socket and leave the removal to PollClients, so that positions do
// not shift while this joiner is still in use.
void PollJoiner(int position, const FramePoll& poll) {
    NetState& n = *gNet;
    NetClient& j = n.clients[JoinerRecord(position)];
    const platform::SocketPoll* p = poll.Find(j.socket);
    if (p && p->failed) {
        CloseClientSocket(j);
        return;
    }
    if (p && p->readable) {
        int received = 0;
        if (!ReceiveInto(j, received)) {
            CloseClientSocket(j);
            return;
        }
        if (received > 0 || j.receivedCount == StreamBufferSize) {
            StreamHandler handler = gNetServices.joinerMessage;
            if (!handler) handler = [](int, int, const uint8_t*) {};
            if (ReassembleStream(j, position, received, handler) == 1) CloseClientSocket(j);
        }
        return;
    }
    // Unsigned subtraction stays right when the clock wraps: a stamp of 4294967000 and a clock of
    // 704 give an age of 1000.
    const uint32_t age = n.msClock - j.timeStamp;
    if (j.joinerPhase == 1 && age > uint32_t(JoinerPhase1TimeoutMs)) {
        if (j.udpStage == 1) {
            ShowMessageLine(MessageKind::Line, "Did not receive UDP packet from new guest");
            RefuseJoiner(position, 57);
        } else {
            ShowMessageLine(MessageKind::Line, "New guest timed out (%d)", 1);
            CloseClientSocket(j);
        }
        return;
    }
    if (j.joinerPhase == 2 && age > uint32_t(JoinerPhase2TimeoutMs)) {
        ShowMessageLine(MessageKind::Line, "New guest timed out (%d)", 2);
        CloseClientSocket(j);
        return;
    }
    if (p && p->closed) CloseClientSocket(j);
}

void AcceptOne() {
    NetState& n = *gNet;
    platform::SocketAddress peer;
    const int s = platform::AcceptConnection(n.listenSocket, &peer);
    if (s < 0) {
        if (platform::LastSocketError() != platform::SocketError::WouldBlock)
            ShowMessageLine(MessageKind::NetReport, "Accept failed");
        return;
    }
    // The check follows the accept because a refused connection must be taken off the listener's
    // queue before it can be closed.
    if (n.sessionEnded != 0 || n.clientCount + n.joinerCount >= MaxClientsAndJoiners) {
        ShowMessageLine(MessageKind::NetReport, "Too many clients");
        platform::CloseSocket(s);
        return;
    }
    // One address cannot hold the joiners' places: past a few waiting at once, its next connection is closed.
    int fromPeer = 0;
    for (int p = 0; p < n.joinerCount; ++p)
        if (n.clients[JoinerRecord(p)].peer.address == peer.address) ++fromPeer;
    if (fromPeer >= MaxJoinersPerAddress) {
        char text[16];
        platform::FormatAddress(peer.address, text);
        ShowMessageLine(MessageKind::NetReport, "Too many joiners from %s", text);
        platform::CloseSocket(s);
        return;
    }
    NetClient& j = n.clients[JoinerRecord(n.joinerCount)];
    ClearNetClient(j);
    j.socket = s;
    j.peer = peer;
    if (!platform::SetNoDelay(s)) ShowMessageLine(MessageKind::Line, "Joiner : could not set TCP_NODELAY");
    platform::FormatAddress(peer.address, j.addressText);
    j.joinerPhase = 1;
    j.timeStamp = n.msClock;
    ++n.joinerCount;
}

}  // namespace

void RemovePendingJoiner(int position) {
    NetState& n = *gNet;
    if (position < 0 || position >= n.joinerCount) return;
    CloseClient(n.clients[JoinerRecord(position)]);
    // Later joiners move one position down: removing position 1 of 4 moves 2 and 3 to 1 and 2 and
    // clears 3. The cleared record is not closed, since its socket now belongs to its neighbour.
    for (int p = position; p + 1 < n.joinerCount; ++p)
        MoveNetClient(n.clients[JoinerRecord(p + 1)], n.clients[JoinerRecord(p)]);
    ClearNetClient(n.clients[JoinerRecord(n.joinerCount - 1)]);
    --n.joinerCount;
}

void PollClients(StreamHandler handler) {
    NetState& n = *gNet;
    FramePoll poll;
    if (n.listenSocket >= 0) poll.entries.push_back({n.listenSocket});
    for (int k = 0; k < n.clientCount; ++k)
        if (n.clients[k].socket >= 0) poll.entries.push_back({n.clients[k].socket});
    for (int p = 0; p < n.joinerCount; ++p)
        if (n.clients[JoinerRecord(p)].socket >= 0) poll.entries.push_back({n.clients[JoinerRecord(p)].socket});
    if (!platform::PollSockets(poll.entries.data(), int(poll.entries.size()))) return;

    if (n.listenSocket >= 0) {
        const platform::SocketPoll* p = poll.Find(n.listenSocket);
        if (p && p->failed) {
            ShowMessageLine(MessageKind::MessageBox, "WSAEnumNetworkEvents failed");
            CloseNetwork();
            return;
        }
        if (p && p->readable) AcceptOne();
    }
    // Handlers may remove clients, so the count is read again each time.
    for (int k = 0; k < n.clientCount; ++k)
        if (n.clients[k].socket >= 0) ReadClient(k, poll, handler);
    for (int p = 0; p < n.joinerCount;) {
        if (n.clients[JoinerRecord(p)].socket >= 0) PollJoiner(p, poll);
        if (n.clients[JoinerRecord(p)].socket < 0) {
            RemovePendingJoiner(p);
            continue;
        }
        ++p;
    }
    // While joinerState is JS_ACCEPTED the guest being admitted is the last client; it has 12
    // seconds from its timeStamp before CancelJoiner is called.
    if (n.hostFlag && n.joinerState == JS_ACCEPTED && n.clientCount > 0 &&
        n.msClock - n.clients[n.clientCount - 1].timeStamp > uint32_t(JoinerAcceptTimeoutMs))
        CancelJoiner();
}

// Returns the bytes written including the length byte, so a full send of 10 bytes gives 11. A bad
// argument or a failed send gives 0, and a short send gives what went out. A failed or short send
// also closes the client.
int SendOnClient(int client, const uint8_t* bytes, int length) {
    NetState& n = *gNet;
    if (client < 0 || client >= MaxNetClients || length < 0 || length > 255) return 0;
    NetClient& c = n.clients[client];
    uint8_t frame[256];
    frame[0] = uint8_t(length);
    if (length > 0) std::memcpy(frame + 1, bytes, size_t(length));
    const int sent = c.socket >= 0 ? platform::SendBytes(c.socket, frame, size_t(length) + 1) : -1;
    if (sent < length + 1) {
        // A short send leaves the stream cut mid-message: the peer cannot follow it any more.
        int last = c.sendBuffer.errorState;
        ReportSocketError(sent < 1 ? sent : -1, last, false, "NET ERROR :");
        CloseClient(c);
        return sent < 0 ? 0 : sent;
    }
    return sent;
}

// Queues the message, whose first byte is its length; FlushClient sends it later. An inactive
// record drops it silently, and a result of 1 from Append closes the client.
void SendToClient(int client, const uint8_t* message, bool droppable) {
    NetState& n = *gNet;
    if (client < 0 || client >= MaxNetClients) return;
    NetClient& c = n.clients[client];
    if (!c.active) return;
    if (c.sendBuffer.Append(message, int(message[0]) + 1, droppable, "TCP ERROR :") == 1) CloseClient(c);
}

void SendToClientFramed(int client, const uint8_t* payload, int length) {
    if (length < 0 || length > 255) return;
    uint8_t frame[256];
    frame[0] = uint8_t(length);
    if (length > 0) std::memcpy(frame + 1, payload, size_t(length));
    SendToClient(client, frame, false);
}

// Record 0 is the connection to the host. active is raised only for this call, as a signal:
// CloseClient clears it when the send fails, and it is 0 again afterwards, so SendToClient ignores
// the record.
bool SendToHost(const uint8_t* bytes, int length) {
    NetClient& host = gNet->clients[0];
    host.active = 1;
    SendOnClient(0, bytes, length);
    const bool sent = host.active != 0;
    host.active = 0;
    return sent;
}

// The length byte counts the type byte 1 as well, so 254 is the largest packet that fits. A
// 68-byte packet travels as 69, 1 and its 68 bytes.
void SendImmediatePacket(int client, const uint8_t* packet, int length) {
    if (client < 0 || length < 1 || length > 254) return;
    uint8_t message[256];
    message[0] = uint8_t(length + 1);
    message[1] = 1;
    std::memcpy(message + 2, packet, size_t(length));
    SetSendTag(packet[0]);
    SendToClient(client, message, false);
    SetSendTag(0);
}

void SendTextPacket(int client, int textNumber) {
    // Texts between programs always travel in English; the receiver shows its own translation.
    uint8_t packet[68] = {43, 0, 0, 0};
    CopyFixedText(reinterpret_cast<char*>(packet + 4), GetEnglishText(textNumber), 64);
    SendImmediatePacket(client, packet, int(sizeof packet));
}

// Returns how many clients were addressed, not how many were reached. The count is taken once, and
// a client closed during the loop keeps its place, so k stays valid.
int BroadcastImmediatePacket(const uint8_t* packet, int length) {
    const int ready = CountReadyClients();
    for (int k = 0; k < ready; ++k) SendImmediatePacket(k, packet, length);
    return ready;
}

// Queues the records as message type 3 and marks them droppable, unlike immediate packets; a
// length of 0 sends just the type byte.
void SendPositionsByTcp(int client, const uint8_t* records, int length) {
    if (length < 0 || length > 253) return;
    uint8_t message[256];
    message[0] = uint8_t(length + 1);
    message[1] = 3;
    if (length > 0) std::memcpy(message + 2, records, size_t(length));
    SendToClient(client, message, true);
}

void FlushClient(int client, bool onlyOverLimit) {
    if (client < 0 || client >= MaxNetClients) return;
    NetClient& c = gNet->clients[client];
    if (c.sendBuffer.length <= 0) return;
    if (onlyOverLimit && c.sendBuffer.length <= SendFlushLimit) return;
    if (c.socket < 0) return;
    if (c.sendBuffer.Send(c.socket, "TCP ERROR :") == 1) CloseClient(c);
}

void FlushAllClients() {
    for (int k = 0; k < gNet->clientCount; ++k) FlushClient(k, false);
}

// The guest still being admitted is the last client and is left out: five clients with one in
// admission give 4. Callers can therefore use the indexes below the result.
int CountReadyClients() {
    const NetState& n = *gNet;
    return n.clientCount - (n.joinerState >= JS_ACCEPTED && n.clientCount > 0 ? 1 : 0);
}

// Translates a connection index, which stays with the record when it moves, into the current place
// in clients. The result is -1 when none matches, and the send functions ignore a negative client.
int FindClientByConnection(int connectionIndex) {
    for (int k = 0; k < gNet->clientCount; ++k)
        if (gNet->clients[k].connectionIndex == connectionIndex) return k;
    return -1;
}
