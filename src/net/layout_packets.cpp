// Layout packets: streaming a layout file in chunks and applying the load, add, remove and clear packets in
// frame order on every machine.
#include "net/layout_packets.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/send_cycle.h"
#include "physics/physics_services.h"
#include "world/layout.h"
#include "world/placed_body.h"
#include "world/world.h"
#include "world/world_object.h"
#include "world/world_services.h"

// Queues layout changes as game packets and changes the world when those packets come back in
// frame order, so that every machine applies the same steps. Loading a file runs as a loop:
// LoadLayoutForSession queues a clear and the first chunk, and each chunk that returns while the
// session state is 2 queues the next, until the file is done and packet 23 goes out. The session
// state and the open file in gLayoutFile are shared by the sending and the applying side, and both
// must be reset together.
LayoutSession gLayoutSession;
LayoutPacketHooks gLayoutPacketHooks;

namespace {

constexpr uint8_t LayoutPacket = 46, LayoutRequestPacket = 45;
constexpr int OldRequestRevision = 15;

void Queue4(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    const uint8_t packet[4] = {a, b, c, d};
    QueueGamePacket(packet, 4);
}

// False once the last record is sent, because SendLayoutChunk then closes the file; a file that
// ended too early stays true, which is how LoadChunk notices it.
bool Streaming() { return gLayoutFile.stream.IsOpen() && gLayoutFile.recordsToSend > 0; }

// The host speaks for everybody; a guest edits the layout only with admin rights.
bool MayEditLayout(int sender) {
    if (sender == 0) return true;
    return sender > 0 && sender < gNet->connectionCount && gNet->connections[sender].admin != 0;
}

// Meshes are asked for only when some layout object still lacks its link.
void RequestLayoutMeshes(World& w) {
    if (w.CountUnlinkedLayoutObjects() > 0) w.layout.meshRequest = 1;
}

// Places the records of one load chunk. The two flags gather over the whole chunk, so the route is
// rebuilt once at most, and the closing work waits for the chunk marked as last.
void LoadChunk(World& w, const uint8_t* packet, int count, int sender) {
    bool startAdded = false, routeChanged = false;
    for (int i = 0; i < count; ++i) {
        const LayoutObjectRecord r = LayoutObjectRecord::FromBytes(packet + 4 + LayoutRecordSize * i);
        AddLayoutObject(w, r, nullptr, startAdded, routeChanged);
    }
    if (startAdded && gLayoutSession.state == 2) {
        const int laps = gLayoutFile.pendingLaps;
        // The lap count travels as low and high byte: 300 goes out as 44 and 1. Only the streaming
        // machine queues it, so it is sent once and not by every machine.
        Queue4(28, 0, uint8_t(laps & 255), uint8_t((laps >> 8) & 255));
    }
    if (routeChanged) BuildLayoutRoute(w);
    if (!(packet[2] & 1)) return;
    // The last chunk is back but records are still expected, so the file was short. Closing it
    // makes Streaming false, which lets HandleLayoutEditPacket end the session, and the queued
    // clear removes the part already placed.
    if (Streaming()) {
        ShowMessageLine(MessageKind::Error, "%s", "Unexpected end of file");
        CloseLayoutFile();
        SendClearLayout();
        return;
    }
    RequestLayoutMeshes(w);
    if (sender == gNet->ownIndex) ReportLayoutRouteProblem(w);
    if (gLayoutPacketHooks.loaded) gLayoutPacketHooks.loaded();
}

}  // namespace

void ResetLayoutSession() {
    CloseLayoutFile();
    gLayoutSession = LayoutSession{};
}

void SendClearLayout() { Queue4(LayoutPacket, 0, 0, 3); }

bool OpenLayout(const char* name) {
    if (!gWorldPtr) return false;
    char code[16] = {};
    GetCurrentTrackCode(code, sizeof code);
    // A missing or damaged file leaves the layout on the track as it is: the clear goes out only for a good one.
    if (!OpenLayoutFile(*gWorldPtr, name, code)) return false;
    SendClearLayout();
    return true;
}

// Sends up to 30 records and marks the chunk that ends the stream: 65 records go out as 30, 30 and
// 5, the third marked.
void SendLayoutChunk() {
    LayoutFileState& f = gLayoutFile;
    if (!f.stream.IsOpen()) return;
    uint8_t packet[4 + LayoutRecordSize * LayoutChunkRecords] = {LayoutPacket, 0, 0, 0};
    int n = 0;
    while (n < LayoutChunkRecords && f.recordsToSend > 0) {
        LayoutObjectRecord r;
        // A failed read leaves recordsToSend above 0, and the records read so far still go out.
        if (!ReadLayoutRecord(f.stream, r)) break;
        ConvertLayoutRecord(r, f.scaled, f.conversionGroup);
        r.ToBytes(packet + 4 + LayoutRecordSize * n);
        ++n;
        --f.recordsToSend;
    }
    // A short file ends the stream here: the last chunk then finds records still expected and says so.
    if (f.recordsToSend <= 0 || !f.stream.Ok()) {
        packet[2] = 1;
        // A short file is left open on purpose of the check in LoadChunk, which needs Streaming to
        // stay true.
        if (f.recordsToSend <= 0) f.stream.Close();
    }
    packet[1] = uint8_t(n);
    QueueLayoutPacket(packet);
}

int LoadLayoutForSession(const char* name) {
    if (!gWorldPtr) return gLayoutSession.state;
    ClearLayoutReadyFlags();
    // A good file without records also ends in the else branch, but its clear has already been
    // queued, so the track is left empty.
    if (OpenLayout(name) && Streaming()) {
        gLayoutSession.state = 2;
        SendLayoutChunk();
    } else {
        gLayoutSession.state = 0;
        Queue4(23, 0, 0, 0);
    }
    return gLayoutSession.state;
}

void AddLayoutObjects(const uint8_t* records, int count, int sender, int flags) {
    World* w = gWorldPtr;
    if (!w) return;
    // Only the sender's machine collects a reply, so one remove packet goes out instead of one
    // from each machine, and a replay queues none.
    const bool own = sender == gNet->ownIndex && !gNet->replayPlayback;
    LayoutReply reply;
    bool startAdded = false, routeChanged = false;
    for (int i = 0; i < count; ++i) {
        const LayoutObjectRecord r = LayoutObjectRecord::FromBytes(records + LayoutRecordSize * i);
        AddLayoutObject(*w, r, own ? &reply : nullptr, startAdded, routeChanged);
    }
    // What could not be placed is taken out again on every machine by the sender's remove packet.
    if (own && reply.Count() > 0) QueueLayoutPacket(reply.packet);
    if (routeChanged) {
        BuildLayoutRoute(*w);
        if (own) ReportLayoutRouteProblem(*w);
    }
    if (flags & 1) RequestLayoutMeshes(*w);
}

void RemoveLayoutObjects(const uint8_t* records, int count) {
    World* w = gWorldPtr;
    if (!w) return;
    bool routeChanged = false;
    for (int i = 0; i < count; ++i)
        RemoveLayoutObject(*w, LayoutObjectRecord::FromBytes(records + LayoutRecordSize * i), routeChanged);
    if (routeChanged) BuildLayoutRoute(*w);
}

void ClearLayoutFromPacket(int sender) {
    World* w = gWorldPtr;
    if (!w) return;
    // A clear from somebody else while this machine streams ends the stream; with the state back
    // at 0 the layout's name is dropped below as well.
    if (gLayoutSession.state == 2 && sender != gNet->ownIndex) {
        ShowMessageLine(MessageKind::Error, "%s", "Unexpected clear command");
        CloseLayoutFile();
        gLayoutSession.state = 0;
    }
    if (gLayoutPacketHooks.clearedNotice) gLayoutPacketHooks.clearedNotice();
    const std::string keptName = gLayoutFile.name;
    const bool keptNamed = gLayoutFile.named;
    w->ClearLayout();
    // The clear that opens a load of this machine keeps the name the load just took.
    if (gLayoutSession.state == 2) {
        gLayoutFile.name = keptName;
        gLayoutFile.named = keptNamed;
    } else {
        ClearLayoutName();
    }
    BuildLayoutRoute(*w);
    // Runs after the world is cleared and the route rebuilt, while clearedNotice runs before
    // either.
    if (gLayoutPacketHooks.cleared) gLayoutPacketHooks.cleared();
    // The objects of the world file get their bodies back in a fresh moving grid.
    if (gPhysicsServices.world && gPlacedBodyMaker) w->BuildMovableGrid();
}

// Returns 1 for a malformed packet, but 0 for a well-formed one that is ignored because no world
// is loaded or the sender may not edit.
int HandleLayoutEditPacket(const uint8_t* packet, int sender, int length) {
    if (!packet || length < 4) return 1;
    const int count = packet[1];
    // Checked before any record is read, since the count comes from the packet and sets how far
    // the handlers read.
    if (count > LayoutChunkRecords || length < 4 + LayoutRecordSize * count) return 1;
    if (!gWorldPtr || !MayEditLayout(sender)) return 0;
    if (packet[3] > 3) return 1;
    // The hook gets the length worked out from the count, so bytes after the last record are not
    // passed on.
    if (gLayoutPacketHooks.packetApplies) gLayoutPacketHooks.packetApplies(packet, 4 + LayoutRecordSize * count, sender);
    World& w = *gWorldPtr;
    switch (packet[3]) {
        case 0:
            LoadChunk(w, packet, count, sender);
            // This machine paces its own stream by its chunks coming back in frame order.
            if (gLayoutSession.state == 2) {
                if (Streaming()) {
                    SendLayoutChunk();
                } else {
                    // The last chunk has come back and nothing remains to send, so the session
                    // ends and packet 23 follows the whole layout in the queue.
                    gLayoutSession.state = 0;
                    Queue4(23, 0, 0, 0);
                }
            }
            return 0;
        case 1: AddLayoutObjects(packet + 4, count, sender, packet[2]); return 0;
        case 2: RemoveLayoutObjects(packet + 4, count); return 0;
        case 3: ClearLayoutFromPacket(sender); return 0;
        default: return 1;
    }
}

int HandleLayoutObjectRequest(const uint8_t* packet, int sender, int length) {
    if (!packet || length != 12) return 1;
    // These requests act only in a replay below revision 15; elsewhere they are accepted and
    // ignored.
    if (!gNet->replayPlayback || gWorldServices.multiplayerReplayRevision >= OldRequestRevision) return 0;
    if (!gWorldPtr || !MayEditLayout(sender)) return 0;
    // The sub-types differ from packet 46: here 0 adds, 1 removes and 2 clears.
    switch (packet[1]) {
        case 0: AddLayoutObjects(packet + 4, 1, sender, 0); return 0;
        case 1: RemoveLayoutObjects(packet + 4, 1); return 0;
        case 2: ClearLayoutFromPacket(sender); return 0;
        default: return 1;
    }
}

std::vector<std::vector<uint8_t>> BuildLayoutLoadPackets(const World& world) {
    std::vector<LayoutObjectRecord> records;
    // Layout objects sit at the end of the world's list: with 100 objects, 12 of them from the
    // layout, packing starts at index 88. A negative count is taken as 0, and a count above the
    // list's size starts at 0.
    const int first = int(world.objects.size()) - std::max(world.layoutObjectCount, 0);
    for (int i = std::max(first, 0); i < int(world.objects.size()); ++i) {
        const WorldObject& o = *world.objects[size_t(i)];
        if (o.GetKind() != KindPlaced) continue;
        LayoutObjectRecord r;
        PackLayoutObject(r, static_cast<const PlacedObject&>(o));
        records.push_back(r);
    }
    for (const LayoutMarker& m : world.layout.markers) records.push_back(m.record);
    std::vector<std::vector<uint8_t>> packets;
    for (size_t at = 0; at < records.size(); at += LayoutChunkRecords) {
        const size_t n = std::min(records.size() - at, size_t(LayoutChunkRecords));
        std::vector<uint8_t> p(4 + LayoutRecordSize * n);
        p[0] = LayoutPacket;
        p[1] = uint8_t(n);
        // Only the packet that reaches the end of the records is marked, which sets off the
        // closing work in LoadChunk. With no records the loop does not run and the result is
        // empty.
        p[2] = at + n == records.size() ? 1 : 0;
        p[3] = 0;
        for (size_t k = 0; k < n; ++k) records[at + k].ToBytes(p.data() + 4 + LayoutRecordSize * k);
        packets.push_back(std::move(p));
    }
    return packets;
}

void ClearLayoutForNewRace() {
    // Comes before the world test, so a running stream ends even when no world is loaded.
    ResetLayoutSession();
    World* w = gWorldPtr;
    if (!w) return;
    w->ClearLayout();
    ClearLayoutName();
    BuildLayoutRoute(*w);
    if (gPhysicsServices.world && gPlacedBodyMaker) w->BuildMovableGrid();
}
