// The meeting room of korvane-master: entering and leaving, names, chat and its commands, going to a host, and
// the racers on a host.
#include <strings.h>

#include <algorithm>

#include "master/master_core.h"

namespace master {

// Seats the connection in the room: older sessions of the same user leave, the capacity is
// checked, the others hear of the newcomer, and only then does it join meeting_ and get the
// occupant list and an acknowledgement.
void MasterCore::StartMeeting(Conn& c, uint64_t nowMs) {
    (void)nowMs;
    // Loops over a copy because LeaveMeeting erases from meeting_, which would invalidate the
    // iterators of a loop over the original.
    for (ConnId id : std::vector<ConnId>(meeting_)) {  // the same user from an older connection leaves first
        Conn& other = conns_[id];
        if (other.userId == c.userId) {
            LeaveMeeting(other, true);
            const uint8_t close[4] = {4, 0, 0, 0};
            Send(other, close, 4);
            other.closeAfterFlush = true;
        }
    }
    // Counted after the older session has left, so a user reconnecting to a room of 128 finds 127
    // there and gets in.
    if (meeting_.size() >= static_cast<size_t>(MaxMeetingRoom)) {
        SendText(c, text::UnknownError);
        c.phase = Phase::Found;
        c.closeAfterFlush = true;
        return;
    }
    c.phase = Phase::Meeting;
    // Room for 33 ids, of which at most 32 are filled, so the last four bytes stay zero. With 40
    // people present the first 32 arrivals are listed and the newcomer's own id is left out.
    uint8_t occupants[132] = {};
    size_t shown = 0;
    for (ConnId id : meeting_)
        if (shown < 32)
            Put32(occupants + 4 * shown++, conns_[id].userId);
    if (shown < 32)
        Put32(occupants + 4 * shown, c.userId);
    uint8_t entered[8] = {3, 0, 0, 0};
    Put32(entered + 4, c.userId);
    for (ConnId id : meeting_)
        Send(conns_[id], entered, 8);
    meeting_.push_back(c.id);
    Send(c, occupants, sizeof occupants);
    const uint8_t ack[4] = {10, 0, 0, 0};
    Send(c, ack, 4);
    log_(c.userName + " entered the meeting room");
}

// Does nothing for a connection that is not in the room. The id is erased before the others are
// told, so the leaver gets no notice of itself; closing the connection or changing its phase is
// left to the caller.
void MasterCore::LeaveMeeting(Conn& c, bool announce) {
    auto it = std::find(meeting_.begin(), meeting_.end(), c.id);
    if (it == meeting_.end())
        return;
    meeting_.erase(it);
    if (!announce)
        return;
    uint8_t left[8] = {2, 0, 0, 0};
    Put32(left + 4, c.userId);
    for (ConnId id : meeting_)
        Send(conns_[id], left, 8);
    log_(c.userName + " left the meeting room");
}

// The first four bytes stay zero where relayed chat carries the sender's user id, so a line from
// the server has sender 0.
void MasterCore::SendRoomLine(Conn& to, const char* line) {
    uint8_t message[68] = {};
    PutText(message + 4, 64, line);
    Send(to, message, sizeof message);
}

void MasterCore::HandleMeetingMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs) {
    (void)nowMs;
    if (n == FirstRequestBytes) {
        FirstRequest request;
        if (!ParseFirstRequest(p, n, request) || request.job != JobList)
            return Drop(c, "unexpected request in the meeting room");
        return StartList(c, request);
    }
    if (n == 4 && p[0] == 11 && p[1] == 0)
        return;  // keep-alive
    // Chat is told by its length alone, as it starts with a zero sender field instead of a type
    // byte: 4 bytes plus 24, 64 or 96 of text.
    if (n == 28 || n == 68 || n == 100)
        return MeetingChat(c, p, n);
    if (n != 8)
        return Drop(c, "unknown meeting message");
    switch (p[0]) {
    // An id of 0 or one without an account still gets a reply, with the name left as zeros.
    case 1: {  // a user name
        uint8_t reply[32] = {7, 0, 0, 0};
        uint32_t id = Get32(p + 4);
        Put32(reply + 4, id);
        Account account;
        if (id != 0 && store_.FindAccountById(id, account))
            PutText(reply + 8, NameBytes, account.name.c_str());
        return Send(c, reply, sizeof reply);
    }
    // The request is passed on with type 6 and the user's id appended. Leaving unannounced means
    // the others get this message in place of the usual type 2 notice.
    case 5: {  // off to a host: the others are told, and this meeting session ends
        uint8_t going[12] = {6};
        going[1] = p[1];
        std::memcpy(going + 2, p + 2, 6);
        Put32(going + 8, c.userId);
        LeaveMeeting(c, false);
        for (ConnId id : meeting_)
            Send(conns_[id], going, sizeof going);
        const uint8_t close[4] = {4, 0, 0, 0};
        Send(c, close, 4);
        c.phase = Phase::Found;
        c.closeAfterFlush = true;
        return;
    }
    case 8:
        return SendHostDetails(c, p);
    default:
        return Drop(c, "unknown meeting message");
    }
}

// The sender field must arrive as zero because the server fills in the id itself, so nobody can
// speak under another user's id.
void MasterCore::MeetingChat(Conn& c, const uint8_t* p, size_t n) {
    if (Get32(p) != 0)
        return Drop(c, "chat with a sender");
    char line[100];
    std::memcpy(line, p + 4, n - 4);
    // Forces an end on the text before it is read as a string: for n = 28 the 24 text bytes land
    // in line[0..23] and line[23] becomes zero, leaving 23 characters.
    line[n - 5] = 0;
    if (!IsPrintableText(line))
        return Drop(c, "chat with control characters");
    // "/me " starts an action line, which the rooms show as such: chat, not a command.
    if (line[0] == '/' && strncasecmp(line, "/me ", 4) != 0)
        return MeetingCommand(c, line);
    uint8_t relay[100];
    std::memcpy(relay, p, n);
    relay[n - 1] = 0;
    Put32(relay, c.userId);
    for (ConnId id : meeting_)
        Send(conns_[id], relay, n);
}

// Answers go to the asker alone. The room is searched before the hosts, so a user present in both
// is reported as being in the room.
void MasterCore::MeetingCommand(Conn& c, const char* line) {
    if (strncasecmp(line, "/find ", 6) != 0)
        return SendRoomLine(c, text::UnknownCommand);
    const char* name = line + 6;
    while (*name == ' ')
        ++name;
    Account target;
    if (!IsValidAccountName(name) || !store_.FindAccount(name, target))
        return SendRoomLine(c, text::UnknownUser);
    if (UserInMeeting(target.id))
        return SendRoomLine(c, text::InMeetingRoom);
    const Host* host = FindHostOfUser(target.id);
    if (!host)
        return SendRoomLine(c, text::NotOnline);
    if (host->regFlags & RegisterHidden)
        return SendRoomLine(c, text::OnHiddenHost);
    // A colon first: the program shows the line as it stands, without looking it up as a text key.
    std::string where = ":" + target.name + " is on " + host->name;
    SendRoomLine(c, where.c_str());
}

// A hidden host gets the same answer as an absent one, so asking by address does not reveal it.
void MasterCore::SendHostDetails(Conn& c, const uint8_t* p) {
    uint16_t port = Get16(p + 2);
    uint32_t address = GetAddress(p + 4);
    const Host* host = nullptr;
    for (const auto& [conn, h] : hosts_)
        if (h.address == address && h.gamePort == port && !(h.regFlags & RegisterHidden))
            host = &h;
    if (!host)
        return SendRoomLine(c, text::HostNotFound);
    size_t count = host->users.size();
    // Part 0 goes out even for an empty host. With 30 users, part 0 is type 9 with 24 entries and
    // byte 3 set to 1, as 24 < 30; part 1 is type 8 with the other 6 and byte 3 at 0.
    for (size_t part = 0; part == 0 || part * 24 < count; ++part) {
        uint8_t message[196] = {};
        message[0] = part == 0 ? 9 : 8;
        message[1] = host->raceLength;
        message[2] = host->qualifyMinutes;
        message[3] = (part + 1) * 24 < count ? 1 : 0;
        for (size_t i = 0; i < 24 && part * 24 + i < count; ++i) {
            uint32_t id = host->users[part * 24 + i];
            auto car = host->cars.find(id);
            Put32(message + 4 + 8 * i, id);
            // 255 stands for a user with no car recorded; the entry's last three bytes stay zero.
            message[4 + 8 * i + 4] = car == host->cars.end() ? 255 : car->second;
        }
        Send(c, message, sizeof message);
        if (part >= 1)
            break;  // the program keeps 48 racers: two messages
    }
}

}  // namespace master
