/*
 * Collects game packets in one bundle and sends it out once per cycle. Packets are appended behind
 * a fixed header, each with its length in front, and bundle[0] holds the running length.
 * UpdateMultiplayer first takes in what the connections received, then decides whether SendBundle
 * is due, and flushes the sockets last. SendBundle addresses the bundle to each client, lets the
 * host put the same packets into its own frame ring, and leaves the bundle empty for the next
 * cycle.
 */
#include "net/send_cycle.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"

namespace {

constexpr uint32_t LagMessageIntervalTicks = 50;
// The 1 is the packet's length byte: a packet of this size exactly fills an empty bundle.
constexpr int MaxGamePacketLength = MaxBundleLength - EmptyBundleLength - 1;  // 246

}  // namespace

int BundlePacketBytes() { return gNet->bundle[0] - EmptyBundleLength; }

bool QueueGamePacket(const uint8_t* packet, int length) {
    NetState& n = *gNet;
    // During playback the packet is dropped, yet the caller is told it went well.
    if (n.replayPlayback) return true;
    if (!packet || length < 1 || length > MaxGamePacketLength) {
        ShowMessageLine(MessageKind::Error, "Game packet of %d bytes not sent", length);
        return false;
    }
    if (n.bundle[0] + length + 1 > MaxBundleLength) {
        ShowMessageLine(MessageKind::NetReport, "Emergency send");
        SendBundle();
    }
    // Worked out only now, because an emergency send moves the end of the bundle back to its
    // start.
    uint8_t* at = n.bundle + n.bundle[0];
    at[0] = uint8_t(length);
    std::memcpy(at + 1, packet, size_t(length));
    n.bundle[0] = uint8_t(n.bundle[0] + length + 1);
    return true;
}

bool QueueGamePacketRecorded(const uint8_t* packet, int length, int delay) {
    // A packet that can never be sent is not recorded either: the replay holds what the race applied.
    if (!packet || length < 1 || length > MaxGamePacketLength) return QueueGamePacket(packet, length);
    if (gNetServices.recordGamePacket) gNetServices.recordGamePacket(packet, length, delay);
    return QueueGamePacket(packet, length);
}

// The length follows from the count in packet[1]: 3 gives 28 bytes. 30 gives 244 and still fits;
// 31 gives 252 and is refused.
bool QueueLayoutPacket(const uint8_t* packet) { return QueueGamePacket(packet, 4 + 8 * int(packet[1])); }

int BuildLagMessage(uint8_t* buffer) {
    NetState& n = *gNet;
    buffer[0] = uint8_t(n.connectionCount);
    buffer[1] = 4;
    for (int i = 1; i < n.connectionCount; ++i) {
        Connection& c = n.connections[i];
        int lag = int(c.clockDiff) + int(c.echoDiff);
        if (c.awaitingReply) {
            // A connection that stays silent keeps its old measurements, so the wait counts once
            // it is longer: 6 + 4 = 10 measured but 30 waited gives 30.
            const int waiting = int(n.netTime - c.firstUnansweredAt);
            if (waiting > lag) lag = waiting;
        }
        c.lagCode = uint8_t(LagCode(lag));
        buffer[1 + i] = c.lagCode;
    }
    return n.connectionCount + 1;
}

void SendBundle() {
    NetState& n = *gNet;
    uint8_t* b = n.bundle;
    PutU16(b + 2, n.netTime);
    b[1] = 0;
    if (n.multiplayerMode && n.clientCount > 0 && n.sessionEnded == 0) {
        bool lagBuilt = false;
        if (n.hostFlag && n.netTime - n.lastLagMessageTime >= LagMessageIntervalTicks) {
            BuildLagMessage(n.lagMessage);
            n.lastLagMessageTime = n.netTime;
            lagBuilt = true;
        }
        // While filling, the length counts its own byte; as sent it does not. The else branch does
        // the same, because the ring push below relies on it.
        b[0] = uint8_t(b[0] - 1);
        for (int k = 0; k < n.clientCount; ++k) {
            NetClient& cl = n.clients[k];
            if (cl.socket < 0) continue;
            const int ci = cl.connectionIndex;
            if (cl.active) {
                const int16_t echo = ci < MaxConnections ? n.connections[ci].clockDiff : 0;
                // The echo differs per client, so this field is rewritten just before each send.
                PutU16(b + 4, uint16_t(echo));
                SendToClient(k, b, false);
                if (n.hostFlag && ci > 0 && ci < MaxConnections) {
                    if (lagBuilt) SendToClient(k, n.lagMessage, false);
                    Connection& c = n.connections[ci];
                    // Only the first unanswered send sets the time, so the wait is measured from
                    // the oldest one.
                    if (!c.awaitingReply) {
                        c.awaitingReply = 1;
                        c.firstUnansweredAt = n.netTime;
                    }
                }
            } else if (n.joinerState == JS_PROTECTED) {
                PutU16(b + 4, 0);
                AppendToBundleStash(b, b[0] + 1);
            }
        }
        n.forceSend = 0;
    } else {
        b[0] = uint8_t(b[0] - 1);
    }
    if (n.hostFlag) {
        PushLocalFrame(b + EmptyBundleLength, b[0] - 5);
        ++n.bundleFrameCount;
        // Fills the ring up to netTime + frameDelay: at time 100 with delay 2, a count of 100 gets
        // two empty frames. The signed difference survives a wrap of the counters.
        while (int32_t(n.bundleFrameCount - (n.frameDelay + n.netTime)) < 0) {
            PushEmptyFrame();
            ++n.bundleFrameCount;
        }
    }
    b[0] = EmptyBundleLength;
    if (n.multiplayerMode && !n.replayPlayback) {
        if (n.hostFlag) CheckClientConnections();
        if (gNetServices.skinFollowUp) gNetServices.skinFollowUp();
    }
}

void UpdateMultiplayer() {
    NetState& n = *gNet;
    const uint32_t framesBefore = n.ring.frameCount;
    PollClients(ReceiveMessage);
    if (n.hostFlag) {
        if (gNetServices.stepVote) gNetServices.stepVote(n.frameMs);
        if (n.forceSend || int32_t(n.bundleFrameCount - n.netTime) <= 0 || BundlePacketBytes() > 0) SendBundle();
        if (gNetServices.masterUpkeep) gNetServices.masterUpkeep();
    } else {
        // A guest answers newly arrived frames even with no packets of its own.
        if (BundlePacketBytes() > 0 || n.ring.frameCount != framesBefore) SendBundle();
        if (GuestLostHost()) RemoveAllConnectionsAfterHostLost();
    }
    FlushAllClients();
    if (gNetServices.pollUdp) gNetServices.pollUdp();
}
