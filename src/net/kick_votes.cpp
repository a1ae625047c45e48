// Kick and ban votes and the session's kicks and bans by user name (see kick_votes.h).
#include "net/kick_votes.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "net/ban_list.h"
#include "net/connection_table.h"
#include "net/immediate_packets.h"
#include "net/master_race_reports.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"

namespace {

// The cap first bites at 17 connections, where half rounded up would be 9.
constexpr int MaxKickVotesNeeded = 8;

uint8_t* VoteRecordBytes() { return gNet->voteRecord; }

// The connection table is filled from index 0, so an index is usable only below connectionCount.
bool IsVoteConnection(int index) { return index >= 0 && index < gNet->connectionCount; }

// Brings a name to the form in which kicks compare it: each '^' followed by a digit is dropped and
// A to Z become lower case, so "^1Bob" and "bob" are equal. Reading stops at the zero byte or at
// size, whichever comes first, so a field without a terminator is not overrun.
std::string PlainLowerName(const char* text, int size) {
    std::string out;
    for (int i = 0; i < size && text[i]; ++i) {
        if (text[i] == '^' && i + 1 < size && text[i + 1] >= '0' && text[i + 1] <= '9') {
            ++i;
            continue;
        }
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        out += c;
    }
    return out;
}

// The name a guest goes by for kicks and bans: its account's user name, else (a local network without accounts)
// its player name.
std::string KickNameOf(int index) {
    const Connection& c = gNet->connections[index];
    const int client = FindClientByConnection(index);
    if (client >= 0 && gNet->clients[client].userName[0])
        return PlainLowerName(gNet->clients[client].userName, sizeof gNet->clients[client].userName);
    if (c.userName[0]) return PlainLowerName(c.userName, sizeof c.userName);
    return PlainLowerName(c.name, sizeof c.name);
}

const char* NameOfConnectionId(int id) {
    const Connection* c = FindConnectionById(id);
    return c && c->name[0] ? c->name : "?";
}

// Kind 0 tells the guests that the vote was cancelled; with another kind they name the connection
// byId as the one that completed it.
void SendKickVoteEnd(uint8_t kind, uint8_t byId) {
    const uint8_t packet[4] = {21, kind, 0, byId};
    BroadcastImmediatePacket(packet, 4);
}

int CountKickVoters() {
    int votes = 0;
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].kickVoted) ++votes;
    return votes;
}

// Takes one vote on the host. With no vote running it opens the record against the guest p[2];
// otherwise it counts only for the same kind and target, and once per voter. The vote that reaches
// the needed number goes to CompleteKickVote, which sends the end packet instead of an updated
// record.
void HostKickVote(const uint8_t* p, int sender) {
    const int kind = p[1];
    if (!CanVote(sender) || (kind != VoteKick && kind != VoteBan)) return;
    NetState& n = *gNet;
    uint8_t* r = VoteRecordBytes();
    Connection& voter = n.connections[sender];
    const int needed = VotesNeeded(n.connectionCount);
    if (r[1] == VoteNone) {
        Connection* target = FindGuestConnectionById(p[2]);
        if (!target || target->admin) return;
        // Flags left set from earlier would be counted by CountKickVoters as votes in this one.
        for (int i = 0; i < n.connectionCount; ++i) n.connections[i].kickVoted = 0;
        voter.kickVoted = 1;
        n.voteTimeMs = VoteTimeMs;
        std::memset(r, 0, VoteRecordSize);
        // The record doubles as packet 37, so it is laid out as it is sent: type, kind, target id,
        // votes, votes needed, latest voter's id, then the target's user name at 8 and player name
        // at 32, 24 bytes each. The last byte of each name field is set to 0 because the copies
        // may fill them.
        r[0] = 37;
        r[1] = uint8_t(kind);
        r[2] = target->id;
        r[3] = 1;
        r[4] = uint8_t(needed);
        r[5] = voter.id;
        std::memcpy(r + 8, target->userName, 24);
        std::memcpy(r + 32, target->name, 24);
        r[31] = r[55] = 0;
    } else {
        if (r[1] != kind || r[2] != p[2] || voter.kickVoted) return;
        voter.kickVoted = 1;
        // The votes are counted again from the connections' flags, not added up in r[3], so only
        // connections still in the table count.
        const int votes = CountKickVoters();
        if (votes >= needed) {
            CompleteKickVote(sender);
            return;
        }
        // Each accepted vote gives the others the full 16 seconds again.
        n.voteTimeMs = VoteTimeMs;
        r[3] = uint8_t(votes);
        r[4] = uint8_t(needed);
        r[5] = voter.id;
    }
    ShowKickVote();
    BroadcastImmediatePacket(r, VoteRecordSize);
}

}  // namespace

int VotesNeeded(int connectionCount) {
    // Half the connections, rounded up: 4 need 2, 5 need 3, and 20 need 8 because of the cap.
    const int needed = (connectionCount + 1) / 2;
    return needed > MaxKickVotesNeeded ? MaxKickVotesNeeded : needed;
}

void ResetVoteRecord() {
    if (!gNet) return;
    std::memset(gNet->voteRecord, 0, VoteRecordSize);
    gNet->voteTimeMs = 0;
    // Walks the whole table rather than the first connectionCount entries, so no unused entry
    // keeps a flag.
    for (Connection& c : gNet->connections) c.kickVoted = 0;
}

void HandleKickVotePacket(const uint8_t* p, int sender) {
    if (!p || !IsVoteConnection(sender)) return;
    if (gNet->hostFlag) {
        HostKickVote(p, sender);
        return;
    }
    // On a guest, connection 0 is the host, and only its word ends the vote.
    if (sender != 0) return;
    if (p[1] != VoteNone) ShowMessageLine(MessageKind::Notice, "%s^8 completed the vote", NameOfConnectionId(p[3]));
    else ShowMessageLine(MessageKind::Notice, "Vote cancelled");
    ResetVoteRecord();
}

void ApplyVoteRecordPacket(const uint8_t* p) {
    if (gNet->hostFlag || !p) return;
    std::memcpy(gNet->voteRecord, p, VoteRecordSize);
    // The names are shown: they end within their fields whatever the host sent.
    gNet->voteRecord[31] = gNet->voteRecord[55] = 0;
    // An unknown kind becomes no vote, so ShowKickVote shows nothing and SupportKickVote finds
    // nothing to support.
    if (gNet->voteRecord[1] > VoteBan) gNet->voteRecord[1] = VoteNone;
    ShowKickVote();
}

void ShowKickVote() {
    const uint8_t* r = VoteRecordBytes();
    if (r[1] == VoteNone) return;
    const NetState& n = *gNet;
    const char* format = r[1] == VoteBan ? "%s^8 voted to ban %s^8 (%s^8) [%d/%d]" : "%s^8 voted to kick %s^8 (%s^8) [%d/%d]";
    char line[160];
    std::snprintf(line, sizeof line, format, NameOfConnectionId(r[5]), reinterpret_cast<const char*>(r + 32),
                  reinterpret_cast<const char*>(r + 8), int(r[3]), int(r[4]));
    // The target and the latest voter get the line without the key hint. In a replay nobody counts
    // as involved, so the hint stays.
    const bool involved = !n.replayPlayback && IsVoteConnection(n.ownIndex) &&
                          (n.connections[n.ownIndex].id == r[2] || n.connections[n.ownIndex].id == r[5]);
    if (!involved) std::strncat(line, " (press 1)", sizeof line - std::strlen(line) - 1);
    // Cuts the line to 127 characters, though the buffer holds more.
    line[127] = 0;
    ShowMessageLine(MessageKind::Notice, "%s", line);
}

void CompleteKickVote(int index) {
    uint8_t* r = VoteRecordBytes();
    const int kind = r[1];
    if (kind == VoteNone || !IsVoteConnection(index)) return;
    // The target is looked up by id because its index may have changed since the vote began. If it
    // is not found among the guests nobody is kicked, but the vote still ends for everybody.
    const int target = FindConnectionIndexById(r[2]);
    if (target > 0) BanUser(KickNameOf(target).c_str(), kind == VoteBan ? 1 : 0, 0);
    ShowMessageLine(MessageKind::Notice, "%s^8 completed the vote", gNet->connections[index].name);
    SendKickVoteEnd(uint8_t(kind), gNet->connections[index].id);
    ResetVoteRecord();
}

// Only a live host with a running vote announces the cancellation; in other cases the record is
// cleared silently.
void EndVote() {
    if (IsLiveMultiplayerHost() && VoteRecordBytes()[1] != VoteNone) {
        ShowMessageLine(MessageKind::Notice, "Vote cancelled");
        SendKickVoteEnd(0, 0);
    }
    ResetVoteRecord();
}

void EndKickVoteAgainst(int connectionId) {
    if (VoteRecordBytes()[1] != VoteNone && VoteRecordBytes()[2] == connectionId) EndVote();
}

void SupportKickVote() {
    const uint8_t* r = VoteRecordBytes();
    if (r[1] == VoteNone) {
        ShowMessageLine(MessageKind::Notice, "No vote in progress");
        return;
    }
    // The host's key completes the vote at once, however many votes are still needed.
    if (gNet->hostFlag) {
        CompleteKickVote(0);
        return;
    }
    // Sends the running kind and target back to the host, since HostKickVote ignores a supporting
    // vote that differs in either.
    const uint8_t packet[4] = {21, r[1], r[2], 0};
    SendImmediateToHost(packet, 4);
}

void StepKickVote(uint32_t frameMs) {
    NetState& n = *gNet;
    if (!n.hostFlag || VoteRecordBytes()[1] == VoteNone) return;
    // The time is signed, so a long frame can take it below zero and the test still ends the vote.
    n.voteTimeMs -= int32_t(frameMs);
    if (n.voteTimeMs <= 0) EndVote();
}

// A ban is stored before the guests are searched, so it is kept even if the user is not here. The
// search compares names without colours and case, starts at 1 to leave out the host's own
// connection, and marks only the first match. The kick field is just set here; the connection is
// not closed in this function.
bool BanUser(const char* name, int kind, int days) {
    if (!name || !name[0]) return false;
    const std::string wanted = PlainLowerName(name, 24);
    if (kind == 1) {
        if (days < 0) days = 0;
        LoadBans();
        AddBan(name, days);
        if (days == 0) ShowMessageLine(MessageKind::Notice, "12 hour ban imposed on %s", name);
        else if (days == 1) ShowMessageLine(MessageKind::Notice, "User is banned for 1 day");
        else ShowMessageLine(MessageKind::Notice, "User is banned for %d days", days);
    }
    for (int i = 1; i < gNet->connectionCount; ++i) {
        if (KickNameOf(i) != wanted) continue;
        gNet->connections[i].kick = kind == 1 ? KickBanned : KickKicked;
        if (kind == 1) SendConnectionToMaster(i, MasterPacketBan);  // the master keeps its own record of bans
        return true;
    }
    return false;
}

void KickForWrongWay(int index, bool ban) {
    if (!gNet->hostFlag || index <= 0 || index >= gNet->connectionCount) return;
    if (ban) BanUser(KickNameOf(index).c_str(), 1, 0);
    // Marks this very connection, because BanUser searches by name and could have marked another
    // one with the same name.
    gNet->connections[index].kick = ban ? KickBanned : KickKicked;
}

bool IsUserBanned(const char* name) { return IsBanned(name); }
