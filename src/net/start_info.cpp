// The new connection and its start information in four steps (see start_info.h).
#include "net/start_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/guest_admission.h"
#include "net/layout_packets.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/udp_link.h"
#include "world/world.h"

// The hooks start out null and are tested before use, so without the race steps 1 and 2 are
// skipped, while step 3 still sends the connection records and the start state.
StartInfoServices gStartInfoServices;

namespace {

// One past the last step: both sending loops stop when the state reaches it.
constexpr int StartInfoEnd = 4;

// Writes v low byte first whatever the machine's own byte order: 0x01020304 is stored as 04 03 02
// 01.
void StartPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

// The range tests come first so that clients[k] is read only for a k inside the table. A negative
// socket counts as closed.
bool ClientOpen(int k) { return k >= 0 && k < gNet->clientCount && gNet->clients[k].socket >= 0; }

// Builds the whole packet list just to see whether it is empty; SendLayoutObjects builds it again
// for the actual sending.
bool HasLayoutToSend() { return gWorldPtr && !BuildLayoutLoadPackets(*gWorldPtr).empty(); }

// The prefix characters of the host's remote-control programs, when there are any: the start frame has just
// cleared the guest's list.
void SendHostPrefixes(int k) {
    const char* prefixes = gNet->settings.hostPrefixes;
    // Eight zero bytes mean that no prefixes are set, and then no packet goes out.
    if (std::all_of(prefixes, prefixes + 8, [](char c) { return c == 0; })) return;
    uint8_t packet[12] = {84, 0, 0, 0};
    std::memcpy(packet + 4, prefixes, 8);
    SendImmediatePacket(k, packet, sizeof packet);
}

// The live host's part: the start information for client k, in order; false when the client closed meanwhile.
bool SendToJoiner(int k) {
    NetState& n = *gNet;
    NetClient& c = n.clients[k];
    SendUdpAcknowledgement(c.udpAddress);
    StartInfoSink sink;
    sink.client = k;
    // Skipping and sending alternate. With no layout, two players and no previous results, the
    // state goes from 0 to 1, step 1 runs and answers 2, that is skipped to 3, and step 3 answers
    // 4, which ends the loop.
    for (int state = AdvanceStartInfoState(0); state < StartInfoEnd; state = AdvanceStartInfoState(state)) {
        state = SendStartInfoStep(state, sink);
        // A send inside the step may have closed the client, so this is tested before the next
        // step writes to it.
        if (!ClientOpen(k) || !c.active) return false;
    }
    uint8_t frame[12] = {34, 0, 0, 0};
    // The start frame names the frame after the current one: a localFrameCount of 500 is sent as
    // 501.
    StartPut32(frame + 4, n.localFrameCount + 1);
    StartPut32(frame + 8, n.raceTimeBase);
    SendImmediatePacket(k, frame, sizeof frame);
    SendHostPrefixes(k);
    // Only the low 16 bits of protectedSince fit here, low byte first: 0x12345 goes out as 45 23.
    const uint8_t empty[6] = {5, 0, uint8_t(n.admission.protectedSince), uint8_t(n.admission.protectedSince >> 8), 0, 0};
    SendToClient(k, empty, false);
    if (!ClientOpen(k) || !c.active) return false;
    // Everything the guest missed while this was prepared follows at once, in order.
    if (!n.ring.stash.empty() && c.sendBuffer.Append(n.ring.stash.data(), int(n.ring.stash.size()), false, "ADD ERROR :") == 1) {
        // Append answers 1 when the client's buffer is not allocated or too much game data is
        // waiting. The guest would then lack part of the stream, so it is closed instead of
        // carrying on with a gap.
        CloseClient(c);
        FreeBundleStash();
        return false;
    }
    FreeBundleStash();
    return true;
}

}  // namespace

void StartInfoSink::Send(const uint8_t* packet, int length) const {
    // A set write function takes precedence over the client number, so a replay sink never touches
    // a client.
    if (write) write(packet, length);
    else SendToClientFramed(client, packet, length);
}

// The tests run in order and each sees the state left by the one before, so a single call can go
// from 0 straight to 3. Step 3 is never skipped, because the start state has to be sent in any
// case, and 4 is returned unchanged.
int AdvanceStartInfoState(int state) {
    if (state == 0 && !HasLayoutToSend()) state = 1;
    if (state == 1 && !(gStartInfoServices.playerCount && gStartInfoServices.playerCount() > 0)) state = 2;
    if (state == 2 && !(gStartInfoServices.previousResultCount && gStartInfoServices.previousResultCount() > 0))
        state = 3;
    return state;
}

// Runs the given step even if it has nothing to send; callers use AdvanceStartInfoState in between
// to skip such steps. A state outside 0 to 3 answers the end value, so a loop cannot hang on it.
int SendStartInfoStep(int state, const StartInfoSink& sink) {
    switch (state) {
        case 0: SendLayoutObjects(sink); break;
        case 1: SendPlayers(sink); break;
        case 2: SendPreviousResults(sink); break;
        case 3: SendConnectionsAndState(sink); break;
        default: return StartInfoEnd;
    }
    return state + 1;
}

// The placed layout objects and the markers, in load chunks of at most 30, the last one marked.
void SendLayoutObjects(const StartInfoSink& sink) {
    if (!gWorldPtr) return;
    for (const std::vector<uint8_t>& p : BuildLayoutLoadPackets(*gWorldPtr)) sink.Send(p.data(), int(p.size()));
}

void SendPlayers(const StartInfoSink& sink) {
    if (gStartInfoServices.sendPlayers) gStartInfoServices.sendPlayers(sink);
}

void SendPreviousResults(const StartInfoSink& sink) {
    if (gStartInfoServices.sendPreviousResults) gStartInfoServices.sendPreviousResults(sink);
}

void SendConnectionsAndState(const StartInfoSink& sink) {
    NetState& n = *gNet;
    // The second bound keeps the reads inside the table whatever the count says.
    for (int i = 0; i < n.connectionCount && i < MaxConnections; ++i) {
        const Connection& c = n.connections[i];
        // The array starts zeroed and the two names take 23 bytes each, from 4 and from 36, so
        // bytes 27 and 59 stay 0 and end the texts.
        uint8_t p[60] = {7, c.id, c.admin, 0};
        std::memcpy(p + 4, c.name, 23);
        std::memcpy(p + 28, c.plate, sizeof c.plate);
        std::memcpy(p + 36, c.userName, 23);
        sink.Send(p, sizeof p);
    }
    if (gStartInfoServices.sendResultPages) gStartInfoServices.sendResultPages(sink);
    uint8_t p[StartStateSize] = {19, 0};
    p[3] = n.settings.qualifyingMinutes;
    p[4] = n.settings.raceLengthCode;
    p[5] = n.settings.wind;
    p[6] = uint8_t(n.settings.sessionPhase);
    p[7] = sink.ToReplay() ? 0 : n.settings.packetsPerSecond;  // a replay plays its positions at their own rate
    p[8] = uint8_t(n.frameLag);
    std::memcpy(p + 16, n.handicaps, HandicapBytes);
    // Runs after the fields above are filled, so the race's values replace them where both write
    // the same byte.
    if (gStartInfoServices.fillStartState) gStartInfoServices.fillStartState(p, sink.ToReplay());
    // Set again in case the hook changed the type byte.
    p[0] = 19;
    sink.Send(p, sizeof p);
}

// write must not be null: the sink would otherwise fall back to its client number, which is -1
// here.
void WriteStartInfoToReplay(void (*write)(const uint8_t* packet, int length)) {
    StartInfoSink sink;
    sink.write = write;
    for (int state = AdvanceStartInfoState(0); state < StartInfoEnd; state = AdvanceStartInfoState(state))
        state = SendStartInfoStep(state, sink);
}

int SendStartInfo(const uint8_t* p) {
    NetState& n = *gNet;
    if (p[1] == 0) return 1;
    // An id already in the table adds no second record and shows no message, but the rest of the
    // function still runs for it.
    if (!FindConnectionById(p[1])) {
        if (n.connectionCount >= MaxConnections) return 1;
        Connection& c = n.connections[n.connectionCount];
        // The slot just past the end is filled first and becomes part of the table when the count
        // goes up.
        ReadConnectionPacket(c, p);
        ++n.connectionCount;
        char line[80];
        if (c.userName[0]) std::snprintf(line, sizeof line, "%s^8 connected (%s)", c.name, c.userName);
        else std::snprintf(line, sizeof line, "%s^8 connected", c.name);
        // The line is passed as an argument, not as the format, so a percent sign in a guest's
        // name is shown as it is.
        ShowMessageLine(MessageKind::Line, "%s", line);
    }
    const int index = FindConnectionIndexById(p[1]);
    if (n.hostFlag && n.multiplayerMode && !n.replayPlayback && index > 0) {
        const int k = n.clientCount - 1;
        // Connection 0 has no client, so client k belongs to connection k + 1. With three clients
        // k is 2, and the newcomer must be connection 3; otherwise its client has gone in the
        // meantime.
        if (n.joinerState >= JS_PROTECTED && k >= 0 && index == k + 1) {
            NetClient& c = n.clients[k];
            // Must be set before SendToJoiner, which gives up on a client that is not active.
            c.active = 1;
            c.connectionIndex = uint8_t(index);
            if (n.joinerState == JS_P_ERROR) {
                ShowMessageLine(MessageKind::NetReport, "JS_P_ERROR - will not send start info");
            } else if (c.socket < 0) {
                ShowMessageLine(MessageKind::NetReport, "Guest has fatal error - will not send start info");
            } else if (!SendToJoiner(k)) {
                ShowMessageLine(MessageKind::NetReport, "Guest closed while sending start info");
            } else if (c.masterId) {
                // The verified account travels with the connection, and the master server learns where it is.
                Connection& joined = n.connections[index];
                joined.masterId = c.masterId;
                joined.masterDeadline = n.msClock + 240000;  // its authorisation is renewed from then on
                if (gNetServices.masterReport) gNetServices.masterReport("JNJ", c.masterId);
            }
            n.admission.lastStartInfoMs = n.msClock;
        } else if (n.joinerState >= JS_PROTECTED) {
            ShowMessageLine(MessageKind::NetReport, "Guest vanished - will not send start info");
        }
    }
    // Sorting waits until here because the index found above and the k + 1 test depend on the
    // order of arrival.
    SortConnectionsByName();
    n.connectionListChanged = true;
    if (n.hostFlag && gNetServices.writeHostStatusFile) gNetServices.writeHostStatusFile();
    // Cleared whether the sending worked or not, so the admission does not stay tied to this
    // guest.
    n.joinerState = JS_NONE;
    // The newcomer learns the votes and ready flags as they stand, in frame order with everybody else.
    if (n.hostFlag && n.multiplayerMode && !n.replayPlayback && gStartInfoServices.sendVoteState)
        gStartInfoServices.sendVoteState();
    return 0;
}
