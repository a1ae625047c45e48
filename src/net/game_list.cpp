// The game list's hosts and the master's messages to the list and the meeting room.
#include "net/game_list.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "net/self_update.h"
#include "core/car_tables.h"
#include "net/race_settings.h"

namespace {

// Turns the master server's messages into the state of the game list and the meeting room, and
// queries listed hosts to build the table of those that answered. HandleGameListMasterMessage
// picks a handler by message length; the handlers change GameListSession and queue their answers
// in outgoing. StepHostCheck gives hosts to query slots and times them out, and ReadHostReply
// matches replies to those slots and fills HostLists. The shown table can be rebuilt from the kept
// replies, so a new filter or sort column needs no new queries.
uint32_t ListWord(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A name without its colour codes (^ and a digit), for sorting.
void PlainHostName(const char* name, char* out, size_t size) {
    // Needs a size of at least 1 for the closing zero. "^1Fast^7 One" becomes "Fast One", while a
    // ^ without a digit after it stays.
    size_t n = 0;
    for (size_t i = 0; name[i] && n + 1 < size; ++i) {
        if (name[i] == '^' && name[i + 1] >= '0' && name[i + 1] <= '9') {
            ++i;
            continue;
        }
        out[n++] = name[i];
    }
    out[n] = 0;
}

void ErrorAndClose(GameListSession& s, const char* text) {
    std::snprintf(s.messageBox, sizeof s.messageBox, "%s", text);
    s.closeScreen = true;
}

void SendListMessage(GameListSession& s, const uint8_t* bytes, size_t length) {
    s.outgoing.emplace_back(bytes, bytes + length);
}

void RequestNextName(GameListSession& s) {
    // Names are asked for one at a time: HandleUserName calls this again after an answer, so one
    // request starts a chain that runs until no request is left to make.
    uint8_t request[8];
    if (NextUnknownNameRequest(s.room, request)) SendListMessage(s, request, sizeof request);
}

// The bytes are the port, low byte first, then the address, copied as it lies in memory to match
// HostListEntry::address. The result points into the shown list, so it must be used before that
// list changes.
const char* HostNameAt(const GameListSession& s, const uint8_t* addressAndPort) {
    if (!s.shownHosts) return nullptr;
    const uint16_t port = uint16_t(addressAndPort[0] | addressAndPort[1] << 8);
    uint32_t address;
    std::memcpy(&address, addressAndPort + 2, 4);
    for (const HostListEntry& h : s.shownHosts->shown)
        if (h.address == address && h.port == port && h.replyState == 4) return h.name;
    return nullptr;
}

void HandleShortCode(GameListSession& s, const uint8_t* p) {
    // The master's prompt for the next record of the update report; after the last the session closes.
    if (std::memcmp(p, "SUT", 4) == 0) {
        uint8_t record[UpdateReportBytes];
        if (NextUpdateReportRecord(record)) SendListMessage(s, record, sizeof record);
        if (gUpdateReport.sent >= gUpdateReport.records.size()) gUpdateReport.closeNext = true;
        return;
    }
    if (p[1] != 0) return;
    if (p[0] == 4) {
        s.closeMaster = true;
    } else if (p[0] == 10) {
        // A meeting start that is wanted or running is ended and the list state left alone;
        // without one, this message brings the list up. HandleOccupants ends in the same way.
        if (s.meetingStart)
            s.meetingStart = 0;
        else
            s.state = ListShown;
        s.sendPendingDetails = true;
    }
}

void HandleEightBytes(GameListSession& s, const uint8_t* p) {
    const uint32_t value = ListWord(p + 4);
    if ((p[0] == 2 || p[0] == 3) && !s.meetingMode) return ErrorAndClose(s, "Unexpected meeting packet");
    if (p[0] == 3) {
        const char* known = s.context.knownName ? s.context.knownName(value) : nullptr;
        AddMeetingName(s.room, value, known, s.context);
        if (!known || !known[0]) RequestNextName(s);
        AddMeetingLine(s.room, value, LinePlain, "entered the room", s.context);
        if (!s.context.silenced && s.context.playSound) s.context.playSound(2);
    } else if (p[0] == 2) {
        if (!s.context.silenced && s.context.playSound) s.context.playSound(0);
        // The line goes in before the id is removed, while the room still has the entry it belongs
        // to.
        AddMeetingLine(s.room, value, LinePlain, "left the room", s.context);
        RemoveMeetingName(s.room, value);
    } else if (p[0] == 20) {
        if (s.state != ListWaiting) return ErrorAndClose(s, "Unexpected server packet");
        // Low byte first: bytes 44 and 1 give 44 + 256 = 300 hosts. All entries are created now,
        // and HandleHostEntries fills them in order of arrival.
        s.hostCount = p[4] | p[5] << 8;
        s.meetingCount = p[6];
        s.hostsReceived = 0;
        s.masterHosts.assign(size_t(s.hostCount), HostListEntry{});
        s.state = s.hostCount ? ListReceiving : ListEmpty;
    } else {
        ErrorAndClose(s, "Unexpected reply");
    }
}

void HandleHostEntries(GameListSession& s, const uint8_t* p, int length) {
    if (s.state != ListReceiving) return ErrorAndClose(s, "Unexpected server packet");
    // An entry takes 8 bytes, so messages of 80, 160 and 240 bytes have room for 10, 20 and 30.
    // The announced count ends the loop as well: with 25 hosts announced, a message of 240 bytes
    // fills 25 entries and the rest of it is ignored.
    for (int at = 0; at < length && s.hostsReceived < s.hostCount; at += 8) {
        HostListEntry& h = s.masterHosts[size_t(s.hostsReceived++)];
        std::memcpy(&h.address, p + at, 4);
        h.port = uint16_t(p[at + 4] | p[at + 5] << 8);
        h.masterFlags = p[at + 6];
    }
    if (s.hostsReceived == s.hostCount) s.state = ListComplete;
}

void HandleChat(GameListSession& s, const uint8_t* p, int length) {
    const uint32_t id = ListWord(p);
    char text[100];
    // Lengths of 28, 68 and 100 give 24, 64 and 96 bytes of text, which fit here. The last of them
    // is then overwritten with a zero, so the text is closed in any case.
    std::memcpy(text, p + 4, size_t(length - 4));
    text[length - 5] = 0;
    if (!s.meetingMode) {
        if (id == 0) std::snprintf(s.notice, sizeof s.notice, "%s", text);
        return;
    }
    if (id != 0) return AddMeetingLine(s.room, id, LineChat, text, s.context);
    // A line of the room: a text key, or (with a colon first) a text to show as it stands.
    AddMeetingLine(s.room, 0, text[0] == ':' ? LinePlain : LineUntranslated, text[0] == ':' ? text + 1 : text,
                   s.context);
}

void HandleUserName(GameListSession& s, const uint8_t* p) {
    if (p[0] != 7) {
        char key[33];
        std::memcpy(key, p, 32);
        key[32] = 0;
        return ErrorAndClose(s, key);
    }
    char name[24];
    std::memcpy(name, p + 8, 23);
    name[23] = 0;  // a name that fills its field is cut to 23 characters
    // An empty name is not stored, but the next one is still asked for, so one missing name does
    // not stop the chain.
    if (name[0]) {
        if (s.context.storeName) s.context.storeName(ListWord(p + 4), name);
        SetUserNameEverywhere(s.room, ListWord(p + 4), name);
    }
    RequestNextName(s);
}

void HandleOccupants(GameListSession& s, const uint8_t* p) {
    int count = 0;
    for (int i = 0; i < 32; ++i) {
        const uint32_t id = ListWord(p + 4 * i);
        if (!id) continue;
        const char* known = s.context.knownName ? s.context.knownName(id) : nullptr;
        AddMeetingName(s.room, id, known, s.context);
        ++count;
    }
    RequestNextName(s);
    if (s.meetingMode) {
        char line[96];
        if (count >= 2)
            std::snprintf(line, sizeof line, "Welcome!  There are %d racers in the room", count);
        else
            std::snprintf(line, sizeof line, "Welcome!  You are the first racer in the room");
        AddMeetingLine(s.room, 0, LinePlain, line, s.context);
    }
    if (s.meetingStart)
        s.meetingStart = 0;
    else
        s.state = ListShown;
}

void HandleGoingToHost(GameListSession& s, const uint8_t* p) {
    if (p[0] != 6) return;
    const uint32_t id = ListWord(p + 8);
    const char* host = HostNameAt(s, p + 2);
    char line[96];
    char where[40];
    std::snprintf(where, sizeof where, host ? "^L%s^8" : "%s", host ? host : "a host");
    std::snprintf(line, sizeof line, p[1] == 0 ? "is making his way to %s" : "is making her way to %s", where);
    if (!s.context.silenced && s.context.playSound) s.context.playSound(0);
    AddMeetingLine(s.room, id, LinePlain, line, s.context);
    RemoveMeetingName(s.room, id);
}

}  // namespace

void FormatHostTrackText(char* out, size_t size, const uint8_t* track) {
    const char code[3] = {char(track[0]), char(track[1]), 0};
    const int index = FindTrackIndexByCode(code);
    const int configuration = track[2];
    // Configurations count from 1 and the array from 0, hence the - 1 below. A number outside the
    // track's range falls through to the plain code instead of reading past the names.
    if (index >= 0 && configuration >= 1 && configuration <= TrackGroups[index].configCount) {
        const char* variant = GetVariantText(track[3]);
        const char* name = TrackGroups[index].configNames[configuration - 1];
        if (variant[0])
            std::snprintf(out, size, "^L%s %s %s", code, name, variant);
        else
            std::snprintf(out, size, "^L%s %s", code, name);
        return;
    }
    // When the table does not know the track, the bytes B, L, 2, 1 give BL2R; a variant outside 1
    // to 3 adds no letter.
    const char letter = track[3] == 1 ? 'R' : track[3] == 2 ? 'X' : track[3] == 3 ? 'Y' : 0;
    if (letter)
        std::snprintf(out, size, "%c%c%d%c", code[0], code[1], configuration, letter);
    else
        std::snprintf(out, size, "%c%c%d", code[0], code[1], configuration);
}

bool HostPassesFilter(const HostListEntry& h, const HostFilter& f) {
    const bool isPrivate = h.masterFlags & 1;
    if ((f.filterFlags & HostFilterHidePrivate) && isPrivate) return false;
    if ((f.filterFlags & HostFilterHidePublic) && !isPrivate) return false;
    if ((f.filterFlags & HostFilterHideEmpty) && h.connections == 0) return false;
    if ((f.filterFlags & HostFilterHideUnchecked) && !(h.masterFlags & 8)) return false;
    // All required cars must be there and no excluded one: with carsRequired 6 a host with cars 2
    // fails, as 2 & 6 is 2. The rules follow the same pattern.
    if ((h.cars & f.carsRequired) != f.carsRequired || (h.cars & f.carsExcluded)) return false;
    return (h.rules & f.rulesRequired) == f.rulesRequired && !(h.rules & f.rulesExcluded);
}

bool HostEntryGoesFirst(const HostListEntry& row, const HostListEntry& added, int column) {
    // True keeps the existing row above the new one. Equal rows go first too, so hosts with equal
    // keys stay in the order they were added. Version, cars and connections run from high to low;
    // name, ping and track from low to high.
    switch (column) {
    case 0: return row.versionKey >= added.versionKey;
    case 1: {
        char a[32], b[32];
        PlainHostName(row.name, a, sizeof a);
        PlainHostName(added.name, b, sizeof b);
        return strcasecmp(a, b) <= 0;
    }
    case 2: return row.ping <= added.ping;
    case 3: return strcasecmp(row.trackText, added.trackText) <= 0;
    // The cars in the race decide and the maximum breaks ties: 5 of 12 gives 1292 and 4 of 20
    // gives 1044, so the first stands higher.
    case 4: return row.carsInRace * 256 + row.maxCars >= added.carsInRace * 256 + added.maxCars;
    default: return row.connections * 256 + row.maxConnections >= added.connections * 256 + added.maxConnections;
    }
}

int InsertHostSorted(HostLists& lists, const HostListEntry& host, int column) {
    // Steps past the wrong-version rows, known by ping 0 and a replyState other than 4, then past
    // the rows that go before this host. It relies on shown being sorted by the same column
    // already; after a change of column RefilterHostList has to run first.
    size_t at = 0;
    while (at < lists.shown.size() && lists.shown[at].ping == 0 && lists.shown[at].replyState != 4) ++at;
    while (at < lists.shown.size() && HostEntryGoesFirst(lists.shown[at], host, column)) ++at;
    lists.shown.insert(lists.shown.begin() + long(at), host);
    lists.canJoin++;
    return int(at);
}

void InsertWrongVersionHost(HostLists& lists, const HostListEntry& host) {
    // One row stands for all hosts that gave the same text, with port as their number: three such
    // hosts make one row with port 3, while wrongVersion goes up by 3.
    lists.wrongVersion++;
    for (HostListEntry& row : lists.shown) {
        if (row.replyState == 4 || row.ping != 0) break;
        if (std::strcmp(row.name, host.name) == 0) {
            row.port++;
            return;
        }
    }
    HostListEntry row = host;
    row.port = 1;
    lists.shown.insert(lists.shown.begin(), row);
}

void RefilterHostList(HostLists& lists, const HostFilter& filter, int column) {
    // Puts the replies through the same inserts as the running check, in order of arrival. noReply
    // is kept, because hosts without a usable answer are not in replies and could not be counted
    // again.
    lists.shown.clear();
    lists.canJoin = 0;
    lists.wrongVersion = 0;
    for (const HostListEntry& h : lists.replies) {
        if (h.replyState != 4)
            InsertWrongVersionHost(lists, h);
        else if (HostPassesFilter(h, filter))
            InsertHostSorted(lists, h, column);
    }
}

void NormaliseHostFilter(HostFilter& f) {
    f.carsRequired &= HostFilterCarBits;
    f.carsExcluded &= HostFilterCarBits;
    // Excluding the whole set would hide every host that has any of these cars, so the choice goes
    // back to neutral.
    if (f.carsExcluded == HostFilterCarBits) f.carsRequired = f.carsExcluded = 0;
    f.rulesRequired &= HostFilterRuleBits;
    f.rulesExcluded &= HostFilterRuleBits;
    if (f.rulesExcluded == HostFilterRuleBits) f.rulesRequired = f.rulesExcluded = 0;
}

void CycleFilterBit(int buttons, uint32_t bit, uint32_t& required, uint32_t& excluded) {
    // 0 is neutral, 1 required, 2 excluded; adding 2 modulo 3 is one step back. From required, a
    // left click gives (1 + 1) % 3 = 2, another click (1 + 2) % 3 = 0.
    const int state = (required & bit) ? 1 : (excluded & bit) ? 2 : 0;
    const int next = (buttons & 1) ? (state + 1) % 3 : (state + 2) % 3;
    required &= ~bit;
    excluded &= ~bit;
    if (next == 1) required |= bit;
    if (next == 2) excluded |= bit;
}

void HandleGameListMasterMessage(GameListSession& s, int length, const uint8_t* p) {
    // The length alone tells the kind of message, and the handlers read fixed offsets on the
    // strength of it, so a new length needs a handler that stays within it.
    switch (length) {
    case 4: return HandleShortCode(s, p);
    case 8: return HandleEightBytes(s, p);
    case 12:
        if (s.meetingMode) HandleGoingToHost(s, p);
        return;
    case 28:
    case 68:
    case 100: return HandleChat(s, p, length);
    case 32: return HandleUserName(s, p);
    case 80:
    case 160:
    case 240: return HandleHostEntries(s, p, length);
    case 132: return HandleOccupants(s, p);
    case UpdateRecordBytes:
    case MirrorRecordBytes: {
        // An update offer: the screen over the list takes it once it is complete.
        const std::string reply = length == UpdateRecordBytes ? TakeUpdateRecord(p, length) : TakeMirrorRecord(p, length);
        if (!reply.empty()) s.outgoing.emplace_back(reply.c_str(), reply.c_str() + reply.size() + 1);  // with its zero
        s.updateOffered = gSelfUpdate.phase != UpdateIdle;
        // The whole offer is in: the master has nothing more to say on this session.
        if (gSelfUpdate.phase == UpdateChoosing || gSelfUpdate.phase == UpdateFailed) s.closeMaster = true;
        return;
    }
    case 196:
        if (s.meetingMode) {
            ReadHostDetails(s.room, p, s.context);
            if (s.room.detailsShown) RequestNextName(s);
        }
        return;
    default:
        std::snprintf(s.messageBox, sizeof s.messageBox, "Unexpected size packet");
    }
}

void BuildHostQuery(uint16_t seq, uint16_t wanted, uint8_t q[12]) {
    const uint8_t query[12] = {12, 2, uint8_t(seq), uint8_t(seq >> 8), uint8_t(wanted), uint8_t(wanted >> 8), 29, 0,
                               2, 6, 69, 0};
    std::memcpy(q, query, 12);
}

namespace {

void SendQuery(HostCheck& check, HostQuerySlot& slot, const HostListEntry& host, uint16_t wanted, uint32_t nowMs) {
    // The second query to a host gets a new number too, so a repeated answer to the first no
    // longer matches the slot. The start time is renewed with it, which gives that query its own
    // full time limit.
    slot.seq = check.querySeq++;
    slot.sentAt = nowMs;
    uint8_t query[12];
    BuildHostQuery(slot.seq, wanted, query);
    if (check.send) check.send(host.address, host.port, query);
}

void UnusableReply(HostCheck& check, HostQuerySlot& slot, std::vector<HostListEntry>& hosts, HostLists& lists) {
    (void)check;
    hosts[slot.hostIndex].replyState = 0;
    lists.noReply++;
    slot = HostQuerySlot{};
}

// The parts of an information reply (kind 3) into the entry; false when a part is unusable or none is there.
bool ReadHostInformation(HostListEntry& h, const uint8_t* reply, int length) {
    // Byte 4 tells which parts follow from offset 8, in bit order. A part is checked for length
    // before it is read, but earlier parts are already in the entry when a later one fails, so the
    // caller must not list the host on false. The name part needs 8 + 32 = 40 bytes, the other
    // four 8 + 4 + 8 + 8 + 4 = 32.
    const uint8_t mask = reply[4];
    int at = 8;
    auto need = [&](int n) { return at + n <= length; };
    if (!(mask & 0x1F)) return false;
    if (mask & 1) {
        if (!need(32) || reply[at + 31] != 0) return false;
        std::memcpy(h.name, reply + at, 32);
        at += 32;
    }
    if (mask & 2) {
        if (!need(4)) return false;
        // The number is held to 99 so that a letter, two digits and the zero fit the 4 bytes of
        // versionText; versionKey keeps it whole for sorting.
        const uint8_t letter = reply[at + 2], patch = reply[at + 3];
        if (patch)
            std::snprintf(h.versionText, sizeof h.versionText, "%c%d", letter, patch > 99 ? 99 : patch);
        else
            std::snprintf(h.versionText, sizeof h.versionText, "%c", letter);
        h.versionKey = uint16_t(letter * 256 + patch);
        at += 4;
    }
    if (mask & 4) {
        if (!need(8)) return false;
        h.cars = ListWord(reply + at);
        h.rules = ListWord(reply + at + 4);
        at += 8;
    }
    if (mask & 8) {
        if (!need(8)) return false;
        const uint8_t* p = reply + at;
        if (p[2] > 48 || p[0] < 1 || p[0] > 48 || p[1] >= p[0]) return false;
        h.maxConnections = p[0];
        h.freeAdminSlots = p[1];
        h.connections = p[2];
        FormatHostTrackText(h.trackText, sizeof h.trackText, p + 4);
        at += 8;
    }
    if (mask & 16) {
        if (!need(4)) return false;
        h.maxCars = reply[at];
        h.carsInRace = reply[at + 1];
    }
    return true;
}

}  // namespace

bool StepHostCheck(HostCheck& check, std::vector<HostListEntry>& hosts, HostLists& lists, uint32_t nowMs) {
    // The first host without bit 3 stops new queries, so the hosts to be checked have to stand
    // before it. The list must also keep its order while slots wait, as they refer to hosts by
    // index.
    const bool more = check.checkPos < int(hosts.size()) && !check.stopCheck &&
                      (hosts[size_t(check.checkPos)].masterFlags & 8);
    bool waiting = false;
    bool sent = false;
    for (HostQuerySlot& slot : check.slots) {
        if (slot.state && uint16_t(nowMs - slot.sentAt) > HostQueryTimeoutMs) UnusableReply(check, slot, hosts, lists);
        if (slot.state) {
            waiting = true;
        } else if (more && !sent) {
            slot.state = 1;
            slot.hostIndex = uint16_t(check.checkPos++);
            SendQuery(check, slot, hosts[slot.hostIndex], 1, nowMs);
            sent = waiting = true;
        }
    }
    return waiting || more;
}

void ReadHostReply(HostCheck& check, std::vector<HostListEntry>& hosts, HostLists& lists, const HostFilter& filter,
                   int sortColumn, uint32_t address, uint16_t port, const uint8_t* reply, int length, uint32_t nowMs) {
    if (length < 4 || length > 127 || length % 4 || reply[0] != length) return;
    const uint16_t seq = uint16_t(reply[2] | reply[3] << 8);
    HostQuerySlot* slot = nullptr;
    // Number, address and port must all agree, so an answer from another host that happens to
    // carry the same number is dropped.
    for (HostQuerySlot& s : check.slots)
        if (s.state && s.seq == seq && hosts[s.hostIndex].address == address && hosts[s.hostIndex].port == port)
            slot = &s;
    if (!slot) return;
    HostListEntry& h = hosts[slot->hostIndex];
    if (reply[1] == 1) {
        // Kind 1 brings a text instead of information. Wiping the entry leaves ping 0 and
        // replyState 0, the marks by which the lists know a wrong-version row; address and port
        // are put back.
        const uint16_t savedPort = h.port;
        const uint32_t savedAddress = h.address;
        h = HostListEntry{};
        h.address = savedAddress;
        h.port = savedPort;
        if (length <= 36 && reply[length - 1] != 0)
            std::snprintf(h.name, sizeof h.name, "Unknown error");
        else
            std::snprintf(h.name, sizeof h.name, "%.*s", int(strnlen(reinterpret_cast<const char*>(reply + 4),
                                                                      size_t(length - 4))), reply + 4);
        lists.replies.push_back(h);
        InsertWrongVersionHost(lists, h);
        *slot = HostQuerySlot{};
        return;
    }
    if (reply[1] != 3 || length < 8 || !ReadHostInformation(h, reply, length))
        return UnusableReply(check, *slot, hosts, lists);
    const uint16_t roundTrip = uint16_t(nowMs - slot->sentAt);
    // State 1 means that this was the answer to the name query. The slot stays with the host for
    // the parts 30 = 2 + 4 + 8 + 16, and the host is listed after that answer.
    if (slot->state == 1) {
        h.ping = roundTrip;
        slot->state = 2;
        SendQuery(check, *slot, h, 30, nowMs);
        return;
    }
    // The better of the two round trips counts: 80 ms and then 65 ms gives 65.
    h.ping = std::min(h.ping, roundTrip);
    h.replyState = 4;
    lists.replies.push_back(h);
    if (HostPassesFilter(h, filter)) InsertHostSorted(lists, h, sortColumn);
    *slot = HostQuerySlot{};
}
