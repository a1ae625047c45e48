/*
 * Keeps the table of race participants and takes each one from joining to leaving. Connections lie
 * densely in an array with the host at index 0, while a separate array of clients holds the
 * sockets and points back by connection index; a joiner's client carries the index one past the
 * last connection. Leaving takes several steps: a kick mark is set, CheckClientConnections closes
 * the socket and queues packet 63, and RemoveConn later takes the entry out and repairs the
 * indexes. A guest has one client, its host, and watches it through GuestLostHost. The state is
 * shared through gNet, and calls to the rest of the program go through optional gNetServices
 * hooks.
 */
#include "net/connection_table.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/message_sink.h"
#include "net/immediate_packets.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/packet_ring.h"
#include "net/send_cycle.h"

namespace {

constexpr uint32_t MasterReportIntervalMs = 240000;
constexpr uint32_t HostSilenceTicks = 4000;
constexpr int MaxSyncRetries = 2;

// A name with its colour codes (^ and a digit) removed, lower case.
void PlainName(const char* in, int size, char* out) {
    // "^1Ab^^2c" becomes "ab^c": a caret not followed by a digit is kept. The output can be as
    // long as size plus its zero, so out must have room for size + 1 characters.
    int o = 0;
    for (int i = 0; i < size && in[i]; ++i) {
        if (in[i] == '^' && i + 1 < size && in[i + 1] >= '0' && in[i + 1] <= '9') {
            ++i;
            continue;
        }
        char c = in[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out[o++] = c;
    }
    out[o] = 0;
}

}  // namespace

bool IsMultiplayerHost() { return gNet->multiplayerMode && gNet->hostFlag; }
bool IsLiveMultiplayerHost() { return IsMultiplayerHost() && !gNet->replayPlayback; }
bool IsLiveHost() { return gNet->hostFlag && !gNet->replayPlayback; }
bool IsLocalAdmin() {
    const NetState& n = *gNet;
    return n.multiplayerMode && !n.replayPlayback && n.ownIndex >= 0 && n.ownIndex < n.connectionCount &&
           n.connections[n.ownIndex].admin;
}

// Puts the session back to its starting state with count connections, of which own is this
// machine. Out-of-range arguments are corrected, not refused: a count of 0 becomes 1, and an own
// index outside the count becomes 0.
void ResetMultiplayerState(int count, int own) {
    NetState& n = *gNet;
    if (count < 1) count = 1;
    if (count > MaxConnections) count = MaxConnections;
    if (own < 0 || own >= count) own = 0;
    n.forceSend = 0;
    if (gNetServices.resetVoteRecord) gNetServices.resetVoteRecord();
    n.lastLagMessageTime = 0;
    n.ownIndex = own;
    ResetNetClock();
    // Set after ResetNetClock so that the reset cannot overwrite it.
    n.clock.initTime = n.gameClock;
    std::memset(n.recentIds, 0, sizeof n.recentIds);
    std::memset(n.sortedOrder, 0, sizeof n.sortedOrder);
    // Wipes every slot, also those beyond count, so no entry of an earlier session shows up when
    // the table grows.
    for (Connection& c : n.connections) c = Connection{};
    if (gNetServices.setGameState) gNetServices.setGameState(1);
    n.netTime = 0;
    n.bundle[0] = EmptyBundleLength;
    n.bundleFrameCount = 0;
    n.localFrameCount = 0;
    n.raceTimeBase = 0;
    n.settings.trackChangeState = 0;
    n.frameLag = 0;
    n.frameDelay = 0;
    n.disconnectKind = 0;
    n.sessionEnded = 0;
    n.connectionCount = count;
    // Must follow the wipe above, which would clear the flag again.
    n.connections[0].admin = 1;
    FreeBundleStash();
    n.ring.write = 0;
    n.ring.read = 0;
    n.ring.frameCount = 0;
    // Zero positions already make the ring empty; the buffer is replaced only if its size differs
    // from the initial one.
    if (n.ring.data.size() != size_t(RingInitialSize)) n.ring.data.assign(size_t(RingInitialSize), 0);
    n.connectionListChanged = true;
}

void InitLocalConnection() {
    ResetMultiplayerState(1, 0);
    // The name takes the first 24 bytes and the plate follows. Without the hook both stay empty.
    char nameAndPlate[32] = {};
    if (gNetServices.localPlayerName) gNetServices.localPlayerName(nameAndPlate);
    Connection& c = gNet->connections[0];
    std::memcpy(c.name, nameAndPlate, sizeof c.name);
    std::memcpy(c.plate, nameAndPlate + 24, sizeof c.plate);
    c.name[23] = 0;
}

void CreateLocalRace(bool sendJoin, bool withLogin) {
    if (gNetServices.resetRace) gNetServices.resetRace();
    // Wipes the whole table, so the login data below can be filled in only after it.
    InitLocalConnection();
    if (sendJoin && gNetServices.requestJoin) gNetServices.requestJoin();
    if (withLogin && gNetServices.getLogin) {
        Connection& c = gNet->connections[0];
        char user[24] = {};
        uint32_t id = 0;
        if (gNetServices.getLogin(&id, user)) {
            c.masterId = id;
            std::memcpy(c.userName, user, sizeof c.userName);
            c.userName[23] = 0;
            // The deadline lies 240,000 ms, or four minutes, ahead on msClock.
            c.masterDeadline = gNet->msClock + MasterReportIntervalMs;
            if (gNetServices.masterReport) gNetServices.masterReport("JOJ", id);
        }
    }
}

void RememberRecentId(int id) {
    // The newest id stands first; the oldest drops off the end.
    std::memmove(gNet->recentIds + 1, gNet->recentIds, RecentIdCount - 1);
    gNet->recentIds[0] = uint8_t(id);
}

// Finds the lowest id from 1 to 255 that no player, connection or recent entry holds; 0 is the
// host's id and here also means failure. With 1 and 2 connected and 3 recently used, the result is
// 4. The id is remembered at once, so a second call gives another one even before the first has
// entered the table.
int AllocateUniqueId() {
    const NetState& n = *gNet;
    for (int id = 1; id < 256; ++id) {
        bool used = gNetServices.isPlayerIdUsed && gNetServices.isPlayerIdUsed(id);
        for (int i = 0; !used && i < n.connectionCount; ++i) used = n.connections[i].id == id;
        for (int i = 0; !used && i < RecentIdCount; ++i) used = n.recentIds[i] == id;
        if (used) continue;
        RememberRecentId(id);
        return id;
    }
    return 0;
}

bool NamesEqualIgnoringColours(const char* a, const char* b, int size) {
    // The buffers allow a size of at most 255; the callers here pass 24.
    char pa[256], pb[256];
    PlainName(a, size, pa);
    PlainName(b, size, pb);
    return std::strcmp(pa, pb) == 0;
}

// An insertion sort of connection indexes by plain name. The host stays first whatever its name.
// For the names Host, zed, ^1Amy and bob at indexes 0 to 3 the order becomes 0, 2, 3, 1. Equal
// names keep their index order, because the search steps past equals.
void SortConnectionsByName() {
    NetState& n = *gNet;
    char plain[MaxConnections][32];
    for (int i = 0; i < n.connectionCount; ++i) PlainName(n.connections[i].name, 24, plain[i]);
    n.sortedOrder[0] = 0;
    int used = 1;
    for (int i = 1; i < n.connectionCount; ++i) {
        int at = 1;
        while (at < used && std::strcmp(plain[n.sortedOrder[at]], plain[i]) <= 0) ++at;
        std::memmove(n.sortedOrder + at + 1, n.sortedOrder + at, size_t(used - at));
        n.sortedOrder[at] = uint8_t(i);
        ++used;
    }
}

Connection* FindConnectionById(int id) {
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].id == id) return &gNet->connections[i];
    return nullptr;
}

// Starts at 1, so the host's own id gives 0 just as an unknown id does.
int FindConnectionIndexById(int id) {
    for (int i = 1; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].id == id) return i;
    return 0;
}

Connection* FindGuestConnectionById(int id) {
    const int i = FindConnectionIndexById(id);
    return i ? &gNet->connections[i] : nullptr;
}

// Gives -1 when no client carries the index. A null tag makes that silent, for callers who expect
// it.
int FindClientForConnection(int index, const char* tag) {
    for (int k = 0; k < gNet->clientCount; ++k)
        if (gNet->clients[k].connectionIndex == index) return k;
    if (tag) ShowMessageLine(MessageKind::NetReport, "%s : Could not find client for connection %d", tag, index);
    return -1;
}

int FindClientByConnectionId(int id) {
    const int index = FindConnectionIndexById(id);
    return index ? FindClientForConnection(index, nullptr) : -1;
}

int CountPlayersOfConnection(int index) {
    return gNetServices.countPlayersOfConnection ? gNetServices.countPlayersOfConnection(index) : 0;
}

// exceptIndex lets a connection be compared with the others without clashing with its own name.
// Colours and letter case do not make a name different.
bool IsNameInUse(const char* name, int exceptIndex) {
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (i != exceptIndex && NamesEqualIgnoringColours(gNet->connections[i].name, name, 24)) return true;
    return false;
}

bool AnyGuestBeingKicked() {
    for (int i = 1; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].kick) return true;
    return false;
}

// The text returned may lie inside the table, so it must be used before that slot is changed or
// removed.
const char* GetConnectionLabel(int index) {
    if (index < 0 || index >= MaxConnections) return "?";
    const Connection& c = gNet->connections[index];
    if (c.id == 0) return "HOST";
    if (c.userName[0]) return c.userName;
    if (c.name[0]) return c.name;
    return "?";
}

void ShowConnectionMessage(int index, const char* format) {
    if (index < 0 || index >= gNet->connectionCount) return;
    const Connection& c = gNet->connections[index];
    char text[256];
    // The text passed in is the printf format itself, so it may hold one %s for the name and no
    // other conversion.
    std::snprintf(text, sizeof text, format, c.name);
    if (c.userName[0]) ShowMessageLine(MessageKind::Line, "%s (%s)", text, c.userName);
    else ShowMessageLine(MessageKind::Line, "%s", text);
}

void KickConnection(int index, int state, const char* text) {
    if (index < 0 || index >= gNet->connectionCount) return;
    // This only marks the guest; closing the socket and announcing the departure is left to
    // CheckClientConnections. The host entry is never marked, though the message still goes out.
    if (index != 0) gNet->connections[index].kick = uint8_t(state);
    char* out = BeginSystemMessage(0);
    std::snprintf(out, 128, "\x9B %s^1 : %s", GetConnectionLabel(index), text);
    SendSystemMessage();
}

void SecurityKick(int index, int packetType) {
    NetState& n = *gNet;
    if (index < 0 || index >= n.connectionCount) return;
    char text[32];
    std::snprintf(text, sizeof text, "Security (%d)", packetType);
    if (n.hostFlag) {
        KickConnection(index, KickSecurity, text);
        return;
    }
    ShowMessageLine(MessageKind::NetReport, "\x9B %s^1 : %s", GetConnectionLabel(index), text);
    // The departure counts as this guest's own (disconnectKind 1), so GuestLostHost shows no error
    // and asks for no reconnect.
    if (index == 0) SendLeaveAndClose();
}

// Admins may always vote; bit 0x1 of the host options opens it to everyone, even for an index
// outside the table.
bool CanVote(int index) {
    return (index >= 0 && index < gNet->connectionCount && gNet->connections[index].admin) ||
           (gNet->hostOptionFlags & 0x1);
}

bool CanSelectTrack(int index) {
    return (index >= 0 && index < gNet->connectionCount && gNet->connections[index].admin) ||
           (gNet->hostOptionFlags & 0x2);
}

void SetControlMethodTag(int connectionIndex, bool human, uint16_t controlFlags) {
    if (connectionIndex < 0 || connectionIndex >= gNet->connectionCount || !human) return;
    // The bits are tested in this order and the first one set decides: 0xC00 gives "M", and none
    // of the three leaves "W".
    const char* tag = "W";
    if (controlFlags & 0x400) tag = "M";
    else if (controlFlags & 0x800) tag = "Kn";
    else if (controlFlags & 0x1000) tag = "Ks";
    gNet->connections[connectionIndex].controlTag = tag;
}

void ClearReadyFlags() {
    for (Connection& c : gNet->connections) c.ready = 0;
}

void ClearLayoutReadyFlags() {
    for (Connection& c : gNet->connections) c.layoutReady = 0;
}

bool AreGuestsReady() {
    if (gNetServices.isTrackLoading && gNetServices.isTrackLoading()) return false;
    // A guest about to be removed does not hold the others up. With no guests at all the answer is
    // true.
    for (int i = 1; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].kick == 0 && gNet->connections[i].layoutReady == 0) return false;
    return true;
}

void SetMultiplayerMode(bool on) {
    NetState& n = *gNet;
    // Done on every call, even when the mode does not change and the function returns just below.
    if (gNetServices.setRaceOptionFlags) gNetServices.setRaceOptionFlags(1);
    if (bool(n.multiplayerMode) == on) return;
    n.clock.nudge = 0;
    // Runs before multiplayerMode changes, so the hook still finds the old mode in gNet; the
    // status file hooks run after the change.
    if (gNetServices.notifyMultiplayerMode) gNetServices.notifyMultiplayerMode(on);
    n.multiplayerMode = on ? 1 : 0;
    n.connectionListChanged = true;
    if (on) {
        if (gNetServices.writeHostStatusFile) gNetServices.writeHostStatusFile();
    } else {
        if (gNetServices.removeHostStatusFile) gNetServices.removeHostStatusFile();
        std::memset(n.handicaps, 0, sizeof n.handicaps);
    }
}

void EndMultiplayerSession() {
    FreePacketRing();
    SetMultiplayerMode(false);
    if (gNet->networkInitialised) CloseNetwork();
    gNet->connectionListChanged = true;
}

// Despite its name this works one way: clients of from now point to to, and clients that already
// pointed to to are left as they were.
void SwapConnectionIndexes(int from, int to) {
    for (int k = 0; k < gNet->clientCount; ++k)
        if (gNet->clients[k].connectionIndex == from) gNet->clients[k].connectionIndex = uint8_t(to);
    // The race's players name their connection by id, not by index: nothing of theirs follows the move.
}

void RemoveClient(int client) {
    NetState& n = *gNet;
    if (client < 0 || client >= n.clientCount) return;
    CloseClient(n.clients[client]);
    // The clients behind move down one place and keep their order, which keeps a joiner last,
    // where CancelJoiner looks for it.
    for (int k = client; k + 1 < n.clientCount; ++k) MoveNetClient(n.clients[k + 1], n.clients[k]);
    ClearNetClient(n.clients[n.clientCount - 1]);
    --n.clientCount;
}

void CancelJoiner() {
    NetState& n = *gNet;
    if (!IsLiveHost()) return;
    ShowMessageLine(MessageKind::NetReport, "Cancelled join");
    FreeBundleStash();
    n.joinerState = JS_NONE;
    if (n.clientCount == 0) {
        ShowMessageLine(MessageKind::NetReport, "No client to remove");
        return;
    }
    RemoveClient(n.clientCount - 1);
}

// Takes one connection out and closes the gap with the last one. With four connections, removing
// index 1 moves index 3 there, and the clients of 3 then point to 1. An own index of 3 becomes 1
// as well, so callers must not keep indexes across this call.
void RemoveConn(int index) {
    NetState& n = *gNet;
    if (index < 0 || index >= n.connectionCount) return;
    const int id = n.connections[index].id;
    if (n.hostFlag) {
        if (gNetServices.endKickVoteAgainst) gNetServices.endKickVoteAgainst(id);
        RememberRecentId(id);
    }
    // Looked up before the move below: afterwards the client of the moved connection carries this
    // index too, and a search could find the wrong one.
    const int client = FindClientForConnection(index, nullptr);
    const uint32_t masterId = client >= 0 ? n.clients[client].masterId : n.connections[index].masterId;
    if (gNetServices.removePlayersOfConnection) gNetServices.removePlayersOfConnection(index);
    const int reason = n.connections[index].leaveReason;
    if (gNetServices.notifyConnectionLeft)
        gNetServices.notifyConnectionLeft(id, n.connectionCount - 1, reason < 10 ? reason : 0);
    const int last = n.connectionCount - 1;
    if (index != last) {
        n.connections[index] = n.connections[last];
        n.connections[index].joinPending = 0;
        if (n.ownIndex == last) n.ownIndex = index;
        SwapConnectionIndexes(last, index);
    }
    // A joiner's client carries the current connection count as its index. The count is about to
    // drop, so the join cannot go on as it stands.
    if (n.joinerState == JS_ACCEPTED) {
        ShowMessageLine(MessageKind::NetReport, "Forced to disconnect new guest");
        CancelJoiner();
    } else if (n.joinerState == JS_PROTECTED) {
        ShowMessageLine(MessageKind::NetReport, "RemoveConn while JS_PROTECTED");
    } else if (n.joinerState == JS_P_ERROR) {
        ShowMessageLine(MessageKind::NetReport, "RemoveConn while JS_P_ERROR");
    }
    n.connectionListChanged = true;
    --n.connectionCount;
    // Runs after the count has dropped, so the order covers just those who remain.
    SortConnectionsByName();
    if (gNetServices.masterReport) gNetServices.masterReport("JOL", masterId);
    n.connections[last] = Connection{};
    if (gNetServices.writeHostStatusFile) gNetServices.writeHostStatusFile();
    // A cancelled joiner is always the last client, so the index found above still names this client.
    if (client >= 0 && client < n.clientCount) RemoveClient(client);
}

void DisconnectAllGuests() {
    // Going from the end, each removal takes the last entry and nothing has to move into a gap.
    for (int i = gNet->connectionCount - 1; i >= 1; --i) RemoveConn(i);
    CloseAllClients();
}

const char* ApplyLeaveReason(int index, int reason) {
    if (index < 0 || index >= gNet->connectionCount) return nullptr;
    Connection& c = gNet->connections[index];
    // A reason of 0 is stored as 10, so that leaveReason is non-zero once someone has left.
    c.leaveReason = uint8_t(reason == 0 ? 10 : reason);
    switch (c.leaveReason) {
        case 1: ShowConnectionMessage(index, NetText("3a_x_tmdout", "%s^8 timed out")); return nullptr;
        case 2: ShowConnectionMessage(index, NetText("3a_lostcn_x", "Lost connection to %s^8")); return nullptr;
        case 3: ShowConnectionMessage(index, NetText("3g_x_kicked", "%s^8 was kicked")); return nullptr;
        case 4: ShowConnectionMessage(index, NetText("3g_x_banned", "%s^8 was banned")); return nullptr;
        // Multiplayer replays of formats before 16 marked an out-of-sync car this way.
        case 5: return gNet->replayPlayback && gNet->replayVersion < 16 ? "OOS / CP" : "SECURITY";
        case 9: return "HACK";
        default: ShowConnectionMessage(index, NetText("3a_x_discon", "%s^8 disconnected")); return nullptr;
    }
}

// Turns lost sockets and kick marks into departures. It does not touch the connection table: it
// closes the client and queues packet 63, and the entry stays until RemoveConn is called. The
// index equal to the connection count belongs to a joiner, who has no entry yet and is handled by
// joinerState.
void CheckClientConnections() {
    NetState& n = *gNet;
    for (int k = 0; k < n.clientCount; ++k) {
        NetClient& cl = n.clients[k];
        const int ci = cl.connectionIndex;
        if (ci == n.connectionCount) {
            if (cl.socket >= 0) continue;
            if (n.joinerState == JS_ACCEPTED) {
                ShowMessageLine(MessageKind::NetReport, "Joiner Fatal Error");
                CancelJoiner();
                // CancelJoiner has changed the client array, so the loop must not go on with its
                // old position.
                return;
            }
            if (n.joinerState == JS_PROTECTED) {
                ShowMessageLine(MessageKind::NetReport, "Joiner Fatal Error while JS_PROTECTED");
                n.joinerState = JS_P_ERROR;
            } else if (n.joinerState != JS_P_ERROR) {
                ShowMessageLine(MessageKind::NetReport, "UNEXPECTED : Joiner Fatal Error (%d)", n.joinerState);
            }
            continue;
        }
        if (ci <= 0 || ci >= n.connectionCount) continue;
        Connection& c = n.connections[ci];
        if (cl.socket < 0 && c.kick == 0) c.kick = KickLost;
        if (c.kick == 0) continue;
        if (cl.socket >= 0) {
            // Gives data already waiting for this client a last chance to be sent before the
            // socket closes.
            FlushClient(k, false);
            CloseClient(n.clients[k]);
        }
        // leaveQueued makes sure packet 63 is queued once. While a join is at JS_ACCEPTED or later
        // nothing is queued and the flag stays clear, so a later call tries again.
        if (!c.leaveQueued && n.joinerState < JS_ACCEPTED) {
            c.leaveQueued = 1;
            const uint8_t packet[4] = {63, c.id, uint8_t(c.kick < 10 ? c.kick : 0), 0};
            QueueGamePacket(packet, 4);
        }
    }
}

namespace {

// The multiplayer screen reopens the join screen to reconnect, a bounded number of times until the driver
// joins by hand again.
void RequestJoinRetry() {
    NetState& n = *gNet;
    // At most two requests are made; a third failure in a row leaves the driver where he is.
    if (n.syncFailures >= MaxSyncRetries) return;
    ++n.syncFailures;
    n.joinRetryRequested = true;
}

}  // namespace

bool GuestLostHost() {
    NetState& n = *gNet;
    if (n.sessionEnded || n.clientCount != 1) return false;
    NetClient& host = n.clients[0];
    // Frames received ahead of netTime make this negative, so it is compared as signed below;
    // unsigned, it would look like a huge silence.
    const uint32_t silence = n.netTime - n.ring.frameCount + FrameDelayTicks;
    // Closing the socket here lets the check on the next line treat a silent host like a broken
    // connection.
    if (host.active && host.socket >= 0 && int32_t(silence) > int32_t(HostSilenceTicks)) CloseClient(host);
    if (host.socket >= 0) return false;
    switch (n.disconnectKind) {
        // This guest left by itself (see SendLeaveAndClose), so there is nothing to tell.
        case 1: break;
        case 2:
            ShowMessageLine(MessageKind::Notice, "%s", NetText("3g_notisync", "Initial synchronisation failed"));
            RequestJoinRetry();
            break;
        case 3:
            ShowMessageLine(MessageKind::Error, "%s", NetText("3g_lostsync", "Lost synchronisation with host"));
            break;
        default:
            ShowMessageLine(MessageKind::Error, "%s", NetText("3a_losthost", "Lost connection to host"));
            // The host may come back (a restart): the join screen tries again in its reconnect mode.
            RequestJoinRetry();
            break;
    }
    return true;
}

void RemoveAllConnectionsAfterHostLost() {
    NetState& n = *gNet;
    if (gNetServices.clearRemoteButtons) gNetServices.clearRemoteButtons();
    for (int i = n.connectionCount - 1; i >= 1; --i) RemoveConn(i);
    n.ownIndex = 0;
    // Makes GuestLostHost return false from now on, so the loss is handled once.
    n.sessionEnded = 1;
}

void SendLeaveAndClose() {
    NetState& n = *gNet;
    if (n.hostFlag || n.clientCount < 1) return;
    const uint8_t packet[4] = {25, 0, 0, 0};
    SendImmediatePacket(0, packet, 4);
    // Set before the socket closes, so the closed socket is later taken for a wanted departure.
    // The whole function blocks its caller for about 50 ms.
    n.disconnectKind = 1;
    FlushClient(0, false);
    // Give the leave packet a moment on the wire before the close resets the connection.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    CloseClient(n.clients[0]);
}

void GuestDisconnect() {
    if (gNet->hostFlag) return;
    if (gNetServices.endLocalGame) gNetServices.endLocalGame();
    SendLeaveAndClose();
}

void StopConnectionTraffic(int index) {
    NetState& n = *gNet;
    if (index < 0 || index >= n.connectionCount) return;
    // For a guest entry the kick mark leads to removal later. Index 0 cannot be marked: a guest
    // leaves its host instead, and a live multiplayer host ends the session.
    if (index != 0) {
        n.connections[index].ignorePackets = 1;
        n.connections[index].kick = KickBadData;
        return;
    }
    if (!n.hostFlag) {
        n.connections[0].ignorePackets = 1;
        SendLeaveAndClose();
    } else if (IsLiveMultiplayerHost()) {
        n.sessionEnded = 4;
    }
}

void ReadConnectionPacket(Connection& c, const uint8_t* p) {
    // Clears the slot first, so nothing of an earlier occupant remains. The packet must reach to
    // the end of the user name field, which starts at byte 36; no length is checked here.
    c = Connection{};
    c.id = p[1];
    c.admin = p[2] ? 1 : 0;
    std::memcpy(c.name, p + 4, sizeof c.name);
    c.name[sizeof c.name - 1] = 0;
    // The plate gets no terminating zero, unlike the two names, so readers must limit themselves
    // to its size.
    std::memcpy(c.plate, p + 28, sizeof c.plate);
    std::memcpy(c.userName, p + 36, sizeof c.userName);
    c.userName[sizeof c.userName - 1] = 0;
}
