// UDP beside the streams (see udp_link.h).
#include "net/udp_link.h"

#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/guest_admission.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/tcp_send_buffer.h"

// The hooks are null until the race installs them. Without applyPosition no guest position is
// taken or relayed.
UdpServices gUdpServices;

namespace {

constexpr int UdpReceiveBufferSize = 256;
// A frame reads at most this many datagrams; the rest wait for the next frame.
constexpr int MaxDatagramsPerFrame = 64;
constexpr uint8_t Hello[UdpHelloSize] = {'Q', 'Z', 'T', 0};

bool UdpDedicated() { return gMainLoop.dedicatedMode >= DedicatedNoGfx; }

void UdpPut16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void UdpPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// Finds the sending client by address and port, or by address and player id when the port is
// unknown. A record that the race accepts is then stored for RelayPositions.
void HandleGuestPosition(const uint8_t* d, const platform::SocketAddress& from) {
    NetState& n = *gNet;
    const int ready = CountReadyClients();
    int client = -1;
    for (int k = 0; k < ready && client < 0; ++k)
        if (n.clients[k].udpAddress.address == from.address && n.clients[k].udpAddress.port == from.port) client = k;
    if (client < 0) {
        bool sameAddress = false;
        for (int k = 0; k < ready && client < 0; ++k) {
            NetClient& c = n.clients[k];
            if (c.udpAddress.address != from.address) continue;
            sameAddress = true;
            // Several guests can share one address, so the player id in byte 2 must lead to this
            // client's own connection.
            const int owner = gUdpServices.playerConnection ? gUdpServices.playerConnection(d[2]) : -1;
            // Above 0 because -1 means no such player and connection 0 has no client.
            if (owner > 0 && owner == c.connectionIndex) {
                client = k;
                ShowMessageLine(MessageKind::NetReport, "Found guest for packet with unknown ephemeral port");
                // Keeping the new port lets the next datagram match in the first loop and sends
                // the relayed positions there too.
                c.udpAddress.port = from.port;
            }
        }
        if (client < 0) {
            if (sameAddress) ShowMessageLine(MessageKind::NetReport, "No guest found for packet with unknown ephemeral port");
            return;
        }
    }
    const uint16_t stamp = uint16_t(d[0] | d[1] << 8);
    // The 16-bit subtraction survives a wrap of the stamp: netTime 131082 and stamp 65530 differ
    // by 65552, which becomes an age of 16. A stamp slightly ahead of the host gives a small
    // negative age and passes the test below.
    const int16_t age = int16_t(uint16_t(n.netTime - stamp));
    if (age >= HostPositionMaxAge) return;
    // Taking the age from netTime restores the full tick, and raceTimeBase turns it into a race
    // frame. With netTime 5000, stamp 4990 and base 1000 the age is 10 and the frame 3990.
    const uint32_t frame = n.netTime - uint32_t(int32_t(age)) - n.raceTimeBase;
    // A record the race refuses ends here and is not relayed either.
    if (!gUdpServices.applyPosition || !gUdpServices.applyPosition(d, frame, n.clients[client].connectionIndex)) return;
    UdpLinkRecord& u = n.udp;
    // A player has one slot at most: a later record with the same id overwrites the earlier one,
    // so just the last accepted position is relayed.
    int at = 0;
    while (at < u.storedCount && u.stored[at].record[2] != d[2]) ++at;
    if (at == u.storedCount) {
        if (u.storedCount >= 3) return;
        ++u.storedCount;
    }
    u.stored[at].frame = int32_t(frame);
    // Remembered so that RelayPositions does not send a guest its own position.
    u.stored[at].origin = uint8_t(client);
    std::memcpy(u.stored[at].record, d, PositionDatagramRecord);
}

void ReadHostDatagrams() {
    NetState& n = *gNet;
    uint8_t buffer[UdpReceiveBufferSize];
    for (int i = 0; i < MaxDatagramsPerFrame; ++i) {
        platform::SocketAddress from;
        const int r = platform::ReceiveDatagram(n.udpSocket, buffer, sizeof buffer, &from);
        // A negative result means that nothing more can be read now.
        if (r < 0) break;
        // The length tells the kinds of datagram apart: 4 for a hello, 12 for an info request, 68
        // for a position. Other lengths are ignored. A hello counts only while a joiner is
        // expected to send one.
        if (r == UdpHelloSize && n.joinerState == JS_TOLD_OK && std::memcmp(buffer, Hello, UdpHelloSize) == 0) {
            HandleUdpHello(from);
        } else if (r == InfoRequestSize && buffer[0] == InfoRequestSize && buffer[1] == 2) {
            uint8_t reply[UdpReceiveBufferSize];
            const int length = AnswerInfoRequest(buffer, reply);
            if (length > 0) platform::SendDatagram(n.udpSocket, reply, size_t(length), from);
        } else if (r == PositionDatagramRecord) {
            HandleGuestPosition(buffer, from);
        }
        // Three records fill the store, so they go out at once and reading stops; datagrams still
        // waiting are read in the next frame.
        if (n.udp.storedCount >= 3) {
            RelayPositions();
            return;
        }
    }
    // One or two records do not wait for a third, which might not come this frame.
    if (n.udp.storedCount > 0) RelayPositions();
}

void ReadGuestDatagrams() {
    NetState& n = *gNet;
    uint8_t buffer[UdpReceiveBufferSize];
    for (int i = 0; i < MaxDatagramsPerFrame; ++i) {
        platform::SocketAddress from;
        const int r = platform::ReceiveDatagram(n.udpSocket, buffer, sizeof buffer, &from);
        if (r < 0) break;
        // Datagrams from other addresses or ports are dropped before their length is looked at.
        if (from.address != n.udp.host.address || from.port != n.udp.host.port) continue;
        if (r == UdpHelloSize) {
            n.udp.confirmed = true;
            continue;
        }
        if (PositionRecordCount(r) > 0 && gNetServices.positionRecords) gNetServices.positionRecords(buffer, r);
    }
    // The keep-alive is an empty datagram and starts only after the host's acknowledgement.
    // SendGuestDatagram renews lastSendMs, so a guest that keeps sending positions needs none.
    if (n.udp.confirmed && n.msClock - n.udp.lastSendMs > GuestKeepAliveMs) SendGuestDatagram(nullptr, 0);
}

}  // namespace

// Accepts exactly one, two or three records of 68 bytes; another length answers 0, which makes the
// guest ignore the datagram.
int PositionRecordCount(int length) {
    return length == 68 ? 1 : length == 136 ? 2 : length == 204 ? 3 : 0;
}

void PollHostUdp() {
    NetState& n = *gNet;
    if (n.udpSocket < 0) return;
    if (n.hostFlag) ReadHostDatagrams();
    else ReadGuestDatagrams();
}

void SendUdpAcknowledgement(const platform::SocketAddress& to) {
    if (gNet->udpSocket < 0 || to.port == 0) return;
    platform::SendDatagram(gNet->udpSocket, Hello, UdpHelloSize, to);
}

void SendClientDatagram(int client, int tag, const uint8_t* bytes, int length) {
    NetState& n = *gNet;
    if (client < 0 || client >= MaxNetClients || n.udpSocket < 0) return;
    const NetClient& c = n.clients[client];
    // Port 0 means that the client's UDP address is not known yet.
    if (c.udpAddress.port == 0) return;
    const int r = platform::SendDatagram(n.udpSocket, bytes, size_t(length), c.udpAddress);
    // A failed datagram is not repeated, and the error is logged only with netDebug on.
    if (r <= 0 && n.netDebug)
        ShowMessageLine(MessageKind::Log, "UDP ERROR (%d) : %s", tag, platform::SocketErrorName(platform::LastSocketError()));
}

// Builds a separate block for each ready client without that client's own records. With one record
// each from clients 0, 1 and 2, every one of them gets 136 bytes, while a client whose own record
// is the only one stored gets nothing.
void RelayPositions() {
    NetState& n = *gNet;
    UdpLinkRecord& u = n.udp;
    const int ready = CountReadyClients();
    for (int k = 0; k < ready; ++k) {
        uint8_t block[3 * PositionDatagramRecord];
        int length = 0;
        for (int s = 0; s < u.storedCount; ++s) {
            if (u.stored[s].origin == k) continue;
            std::memcpy(block + length, u.stored[s].record, PositionDatagramRecord);
            length += PositionDatagramRecord;
        }
        if (length == 0) continue;
        // Transport 0 goes by UDP and 1 through the TCP stream; with another value the client gets
        // no positions.
        if (n.clients[k].positionTransport == 0) SendClientDatagram(k, k, block, length);
        else if (n.clients[k].positionTransport == 1) SendPositionsByTcp(k, block, length);
    }
    // Emptied after all clients are served, which makes room for the next three records.
    u.storedCount = 0;
}

int AnswerInfoRequest(const uint8_t* q, uint8_t* reply) {
    NetState& n = *gNet;
    // A request for another game gets no reply at all.
    if ((q[6] | q[7] << 8) != GameCode) return 0;
    const uint16_t id = uint16_t(q[2] | q[3] << 8);
    // A request from another version gets a fixed 36-byte text reply in place of the parts it
    // asked for.
    if (q[8] != 2 || q[9] != 6) {
        std::memset(reply, 0, 36);
        reply[0] = 36;
        reply[1] = 1;
        UdpPut16(reply + 2, id);
        std::strncpy(reinterpret_cast<char*>(reply + 4), "Host is a different version", 31);
        return 36;
    }
    // Each bit asks for one part. The parts follow the 8-byte head in bit order without gaps, so a
    // request of 5 puts the name at 8 and the rules and flags at 40, for a length of 48. All five
    // parts make 64 bytes.
    const uint16_t parts = uint16_t(q[4] | q[5] << 8);
    std::memset(reply, 0, 8);
    reply[1] = 3;
    UdpPut16(reply + 2, id);
    int at = 8;
    uint16_t included = 0;
    char track[32] = {};
    uint8_t configuration = 0, reversed = 0, lighting = 0;
    // Without the hook the track fields stay zero.
    if (gAdmissionServices.trackInfo) gAdmissionServices.trackInfo(track, &configuration, &reversed, &lighting);
    if (parts & 1) {
        std::memset(reply + at, 0, 32);
        // Copies 31 bytes into 32 zeroed ones, so the name is terminated even when it is longer.
        std::memcpy(reply + at, gConfig.gameName, 31);
        at += 32;
        included |= 1;
    }
    if (parts & 2) {
        const uint8_t head[4] = {2, 6, uint8_t(ProgramVersion[3]), 0};
        std::memcpy(reply + at, head, 4);
        at += 4;
        included |= 2;
    }
    if (parts & 4) {
        // Bit 4 is removed from the configured flags and set again from the session's own
        // qualifying time, so it follows the current settings.
        uint32_t flags = uint32_t(gConfig.mpFlags) & ~4u;
        if (n.settings.qualifyingMinutes > 0) flags |= 4;
        if (gConfig.gamePass[0]) flags |= 8;
        UdpPut32(reply + at, uint32_t(gConfig.mpRules));
        UdpPut32(reply + at + 4, flags);
        at += 8;
        included |= 4;
    }
    if (parts & 8) {
        // A dedicated host uses a connection without driving, so it is left out of both the
        // maximum and the current count: 16 connections are reported as 15.
        const int dedicated = UdpDedicated() ? 1 : 0;
        reply[at] = uint8_t(gConfig.maxConns - dedicated);
        reply[at + 1] = uint8_t(CountFreeAdminSlots());
        reply[at + 2] = uint8_t(CountConnections() - dedicated);
        reply[at + 3] = 0;
        // Turns a lower-case ASCII letter into upper case, 'b' (98) into 'B' (66), and leaves
        // other characters alone.
        reply[at + 4] = uint8_t(track[0] >= 'a' && track[0] <= 'z' ? track[0] - 32 : track[0]);
        reply[at + 5] = uint8_t(track[1] >= 'a' && track[1] <= 'z' ? track[1] - 32 : track[1]);
        reply[at + 6] = configuration;
        reply[at + 7] = reversed;
        at += 8;
        included |= 8;
    }
    if (parts & 16) {
        reply[at] = uint8_t(gConfig.carsInRace);
        reply[at + 1] = uint8_t(gUdpServices.racePlayerCount ? gUdpServices.racePlayerCount() : 0);
        reply[at + 2] = 0;
        reply[at + 3] = 0;
        at += 4;
        included |= 16;
    }
    // The length and the mask of included parts are known only now, so the head is completed last.
    reply[0] = uint8_t(at);
    UdpPut16(reply + 4, included);
    return at;
}

bool UDPSetup(const char* address, const char* port) {
    NetState& n = *gNet;
    // The old socket is closed and marked invalid first, so after a failure below the other
    // functions find no socket and do nothing.
    platform::CloseSocket(n.udpSocket);
    n.udpSocket = platform::InvalidSocket;
    const char* step = nullptr;
    bool bufferOk = true;
    const int s = platform::OpenUdpSocket(0, 0, 12288, &bufferOk, &step);
    if (s < 0) {
        ShowMessageLine(MessageKind::Line, "UDPSetup : could not create socket");
        return false;
    }
    n.udp.host = platform::SocketAddress{};
    // Without an address and a port the host stays all zero, and SendGuestDatagram then refuses to
    // send.
    if (address && port) {
        uint32_t a = 0;
        if (!platform::ParseIPv4(address, &a)) {
            ShowMessageLine(MessageKind::Line, "UDPSetup : connect failed");
            // The new socket is not in NetState yet, so nothing else would close it.
            platform::CloseSocket(s);
            return false;
        }
        n.udp.host.address = a;
        n.udp.host.port = ParsePortNumber(port);
    }
    // Stored only once every step has worked.
    n.udpSocket = s;
    return true;
}

int SendGuestDatagram(const uint8_t* bytes, int length) {
    NetState& n = *gNet;
    if (n.udpSocket < 0 || n.udp.host.port == 0) return -1;
    // Gives an empty datagram a valid pointer when bytes is null; with length 0 the byte itself is
    // not sent.
    static const uint8_t none = 0;
    const int r = platform::SendDatagram(n.udpSocket, bytes ? bytes : &none, size_t(length), n.udp.host);
    // Noted even when the send failed, so the keep-alive waits its full interval before the next
    // try.
    n.udp.lastSendMs = n.msClock;
    return r;
}

bool SendUdpHello() { return SendGuestDatagram(Hello, UdpHelloSize) == UdpHelloSize; }
