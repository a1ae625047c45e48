/*
 * Sorts the messages cut from the streams by their first byte and queues game packets in a growing
 * byte ring, from which RunNetFrame takes at most one frame per call. In the ring a frame is any
 * number of relayed parts (255, id, count, bytes) closed by the host's part (count, bytes) or by a
 * single 0. Only the closing part raises frameCount, and its lead over localFrameCount is the
 * number of frames waiting. Writers and reader must therefore agree on this layout to the byte.
 */
#include "net/packet_ring.h"

#include <cstring>

#include "core/byte_fields.h"
#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_table.h"

namespace {

// The length byte counts the kind, the id and the packets but not itself: 10 packet bytes give a
// length of 12 and 13 bytes in all. The guest that sent the bundle gets it back too, as the loop
// leaves out no active client.
void RelayGuestBundle(int index, const uint8_t* packets, int n) {
    NetState& s = *gNet;
    uint8_t message[256];
    message[0] = uint8_t(n + 2);
    message[1] = 2;
    message[2] = s.connections[index].id;
    std::memcpy(message + 3, packets, size_t(n));
    for (int k = 0; k < s.clientCount; ++k) {
        NetClient& cl = s.clients[k];
        if (cl.socket < 0) continue;
        if (cl.active) SendToClient(k, message, false);
        else if (s.joinerState == JS_PROTECTED) AppendToBundleStash(message, n + 3);
    }
}

// False when that many bytes more would take the ring past its limit.
bool RingHasRoom(uint32_t bytes) {
    const ReceivedPacketRing& r = gNet->ring;
    const uint32_t size = uint32_t(r.data.size());
    // Adding size before subtracting keeps the wrapped case right: size 2048, read 2000 and write
    // 100 give 148 unread bytes.
    const uint32_t used = size ? (r.write + size - r.read) % size : 0;
    // The strict comparison keeps at least one byte free at the limit, so checked writes never
    // make a ring of RingMaxSize double again.
    return uint64_t(used) + bytes < RingMaxSize;
}

// A peer whose frames would overflow the ring: a guest is kicked, the host's connection is closed (the guest then
// reports the host lost).
void DropOverflowingPeer(int a) {
    NetState& s = *gNet;
    if (s.hostFlag) {
        KickConnection(a, KickBadData, "Too many packets");
        return;
    }
    if (s.clientCount > 0) CloseClient(s.clients[0]);
}

// The body is the kind byte, a 16-bit stamp, a 16-bit echo field and then the packets, hence the
// minimum of 5. A host validates, relays and queues a guest's packets; a guest turns the host's
// bundle into one or more frames.
void ReceiveBundle(int a, int length, const uint8_t* message) {
    NetState& s = *gNet;
    if (length < 5) {
        ShowMessageLine(MessageKind::NetReport, "Unknown packet");
        return;
    }
    const uint16_t stamp = GetU16(message + 1);
    Connection& c = s.connections[a];
    // Subtracting in 16 bits survives a wrap of the stamp: network time 65540 and stamp 65530 give
    // 10.
    c.clockDiff = int16_t(uint16_t(s.netTime - stamp));
    const int n = length - 5;
    const uint8_t* packets = message + 5;
    if (s.hostFlag) {
        c.awaitingReply = 0;
        if (n > 0) {
            // A non-zero result discards the bundle before it reaches the other guests or the
            // host's own ring.
            if (ValidateBundle(a, a, n, packets)) return;
            s.forceSend = 1;
            RelayGuestBundle(a, packets, n);
        }
    }
    c.echoDiff = int16_t(GetU16(message + 3));
    if (a == 0) {
        // Frames still lacking up to the stamp plus frameDelay. With frameDelay 50, stamp 1000 and
        // frameCount 1047, m is 3: the packets go into one frame and two empty ones follow, which
        // brings frameCount to 1050. Even when m is 1 or less, one frame is pushed.
        const int16_t m = int16_t(uint16_t(s.frameDelay + stamp - s.ring.frameCount));
        if (!RingHasRoom(uint32_t(n + 1) + (m > 1 ? uint32_t(m - 1) : 0u))) {
            DropOverflowingPeer(a);
            return;
        }
        SyncTime(c);
        PushLocalFrame(packets, n);
        for (int i = 1; i < m; ++i) PushEmptyFrame();
    } else if (n > 0) {
        // The 3 extra bytes are the 255 mark, the id and the count.
        if (!RingHasRoom(uint32_t(n + 3))) {
            DropOverflowingPeer(a);
            return;
        }
        PushRelayedPackets(packets, n, c.id);
    }
}

}  // namespace

void ReceiveMessage(int a, int length, const uint8_t* message) {
    NetState& s = *gNet;
    if (length < 1) return;
    // The index just past the table stands for a guest still being admitted, so this test must
    // come before the range check that would reject it.
    if (a == s.connectionCount) {
        if (gNetServices.newGuestMessage) gNetServices.newGuestMessage(length - 1, message + 1);
        return;
    }
    if (a < 0 || a >= s.connectionCount) {
        ShowMessageLine(MessageKind::NetReport, "Invalid connection index");
        return;
    }
    const int kind = message[0];
    if (s.hostFlag) {
        if (a == 0) {
            ShowMessageLine(MessageKind::NetReport, "Invalid connection index");
            return;
        }
        if (s.connections[a].kick) return;
        // A host accepts only bundles (0) and immediate packets (1) from guests; the higher kinds
        // are handled only on a guest.
        if (kind > 1) {
            KickConnection(a, KickBadData, "Invalid packet type");
            return;
        }
    }
    switch (kind) {
        case 0: ReceiveBundle(a, length, message); break;
        case 1: HandleImmediatePacket(message + 1, a, length - 1); break;
        case 2: {
            if (length < 2) {
                ShowMessageLine(MessageKind::NetReport, "Unknown packet");
                break;
            }
            const int id = message[1];
            // Index 0 means that the id was not found or is the host's, whose own packets arrive
            // as kind 0 instead.
            if (FindConnectionIndexById(id) == 0)
                ShowMessageLine(MessageKind::NetReport, "Packet from unknown UCID %d", id);
            else if (length - 2 < 1)
                ShowMessageLine(MessageKind::NetReport, "Unknown packet from UCID %d", id);
            else if (!RingHasRoom(uint32_t(length + 1))) DropOverflowingPeer(a);
            else PushRelayedPackets(message + 2, length - 2, id);
            break;
        }
        case 3:
            if (gNetServices.positionRecords) gNetServices.positionRecords(message + 1, length - 1);
            break;
        case 4: ApplyLagMessage(message + 1, length - 1); break;
        default: ShowMessageLine(MessageKind::NetReport, "Unknown packet"); break;
    }
}

uint32_t RingSize() { return uint32_t(gNet->ring.data.size()); }

void WriteRingByte(uint8_t byte) {
    ReceivedPacketRing& r = gNet->ring;
    if (r.data.empty()) {
        r.data.assign(size_t(RingInitialSize), 0);
        r.read = r.write = 0;
    }
    const uint32_t size = uint32_t(r.data.size());
    r.data[r.write] = byte;
    r.write = (r.write + 1) % size;
    // Equal positions mean an empty ring to the readers, so a ring that has just filled must grow
    // before returning.
    if (r.write != r.read) return;
    // Full: the unread bytes are [read, size) followed by [0, write); keep both, in order, in a ring twice
    // the size.
    std::vector<uint8_t> grown(size_t(size) * 2, 0);
    // With size 2048 and both positions at 100, bytes 0 to 99 stay in place and the rest move up
    // to 2148. Reading then runs from 2148 to 4095 and wraps to 0, while write stays at 100.
    std::memcpy(grown.data(), r.data.data(), r.write);
    std::memcpy(grown.data() + r.read + size, r.data.data() + r.read, size - r.read);
    r.read += size;
    r.data.swap(grown);
}

uint8_t ReadRingByte() {
    ReceivedPacketRing& r = gNet->ring;
    // An empty ring yields 0, which ProcessReceivedFrame takes for the end of an empty frame.
    if (r.data.empty() || r.read == r.write) return 0;
    const uint8_t byte = r.data[r.read];
    r.read = (r.read + 1) % uint32_t(r.data.size());
    return byte;
}

void PushLocalFrame(const uint8_t* packets, int n) {
    if (n <= 0) {
        PushEmptyFrame();
        return;
    }
    // The count must stay below 255, which would be read as the mark of a relayed part.
    WriteRingByte(uint8_t(n));
    for (int i = 0; i < n; ++i) WriteRingByte(packets[i]);
    ++gNet->ring.frameCount;
}

void PushEmptyFrame() {
    WriteRingByte(0);
    ++gNet->ring.frameCount;
}

// Leaves frameCount alone, so these packets wait for the next closing part and run in that frame,
// ahead of the host's packets.
void PushRelayedPackets(const uint8_t* packets, int n, int connectionId) {
    if (n < 1 || n > 253) return;
    WriteRingByte(255);
    WriteRingByte(uint8_t(connectionId));
    WriteRingByte(uint8_t(n));
    for (int i = 0; i < n; ++i) WriteRingByte(packets[i]);
}

// The signed difference stays right when the counters wrap: 3 against 0xFFFFFFFE gives 5 waiting
// frames.
bool HasReceivedFrames() { return int32_t(gNet->ring.frameCount - gNet->localFrameCount) > 0; }

void ProcessReceivedFrame() {
    uint8_t part[256];
    const uint32_t frame = gNet->localFrameCount - gNet->raceTimeBase;
    uint8_t b = ReadRingByte();
    while (b == 255) {
        const int id = ReadRingByte();
        const int n = ReadRingByte();
        // The bytes are taken out even if the id turns out to be unknown, as the next part could
        // not be found otherwise. The id is looked up only now because the connection may have
        // left since its packets were queued.
        for (int i = 0; i < n; ++i) part[i] = ReadRingByte();
        const int index = FindConnectionIndexById(id);
        if (index != 0) {
            if (gNetServices.recordBundle) gNetServices.recordBundle(frame, id, n, part);
            DispatchBundle(index, n, part);
        }
        b = ReadRingByte();
    }
    if (b == 0) return;
    for (int i = 0; i < b; ++i) part[i] = ReadRingByte();
    if (gNetServices.recordBundle) gNetServices.recordBundle(frame, gNet->connections[0].id, b, part);
    DispatchBundle(0, b, part);
}

void RunNetFrame() {
    NetState& n = *gNet;
    // Position and immediate packets reach a multiplayer replay up to 100 frames late.
    if (gNetServices.framesComplete) gNetServices.framesComplete(int32_t(n.localFrameCount - n.raceTimeBase - 100));
    if (HasReceivedFrames()) ProcessReceivedFrame();
    // Raised after the dispatch, so the frame number given to recordBundle is that of the frame
    // being run.
    ++n.localFrameCount;
    for (int i = 0; i < n.connectionCount;) {
        // Record 0 is the host on every machine and never leaves by a packet.
        if (i != 0 && i != n.ownIndex && n.connections[i].leaveReason) {
            // The index stays put after a removal, so the record now at this place is checked as
            // well.
            RemoveConn(i);
            continue;
        }
        ++i;
    }
    if (gNetServices.afterNetFrame) gNetServices.afterNetFrame();
}

void AppendToBundleStash(const uint8_t* bytes, int n) {
    if (n <= 0) return;
    gNet->ring.stash.insert(gNet->ring.stash.end(), bytes, bytes + n);
}

void FreeBundleStash() {
    gNet->ring.stash.clear();
    gNet->ring.stash.shrink_to_fit();
}

void FreePacketRing() {
    ReceivedPacketRing& r = gNet->ring;
    // Empty data makes the next WriteRingByte allocate a new ring; the frame counters are left as
    // they are.
    r.data.clear();
    r.data.shrink_to_fit();
    r.read = r.write = 0;
    FreeBundleStash();
}

void ApplyLagMessage(const uint8_t* codes, int n) {
    // Codes start at connection 1, so at most connectionCount - 1 fit; a longer message is ignored
    // whole.
    if (n < 0 || n >= gNet->connectionCount) return;
    for (int i = 0; i < n; ++i) gNet->connections[i + 1].lagCode = codes[i];
}
