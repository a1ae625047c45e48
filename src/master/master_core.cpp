// The jobs of the master server: host list, join by name, host registration and reports, find a user, the
// meeting room, update offers and reports.
#include "master/master_core.h"

#include <sodium.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace master {

namespace {

// Must agree with the offsets StartJoin writes: the user name first, the ticket at 24 and two
// 16-bit checks at 28 and 30, which end at 32.
constexpr size_t JoinRequestBytes = 32;
constexpr size_t VerdictBytes = 8;

}  // namespace

std::string FormatAddress(uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255, a & 255);
    return text;
}

MasterCore::MasterCore(Store& store, CoreSettings settings, LogFn log)
    : store_(store), settings_(settings), log_(std::move(log)) {}

// Counts the connection against its address, creates its state and queues the hello. A refused
// connection is neither counted nor given an entry in conns_, so a call of Closed for it changes
// nothing.
bool MasterCore::Accept(ConnId id, uint32_t address, uint16_t port, uint64_t nowMs) {
    AddressHold& hold = perAddress_[address];
    if (hold.held >= settings_.maxPerAddress) {
        if (!hold.refusalLogged)  // once until the address drops below its cap again
            log_("refused " + FormatAddress(address) + ": it holds " + std::to_string(hold.held) + " connections");
        hold.refusalLogged = true;
        return false;
    }
    ++hold.held;
    Conn& c = conns_[id];
    c.id = id;
    c.address = address;
    c.port = port;
    c.stageStart = nowMs;
    // The nonce is kept because HandleFirstRequest checks the login proof against it; the hello
    // gives the other side the same bytes.
    NewMasterNonce(c.nonce);
    uint8_t hello[HelloBytes] = {'H', 'L', 'O', 0};
    std::memcpy(hello + 4, c.nonce, MasterNonceBytes);
    Send(c, hello, sizeof hello);
    return true;
}

// Gives the queue itself, not a copy, or null for an unknown id. Closed erases the connection, so
// the pointer must not be kept beyond that.
std::vector<uint8_t>* MasterCore::Outgoing(ConnId id) {
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : &it->second.out;
}

bool MasterCore::WantsDrop(ConnId id) const {
    auto it = conns_.find(id);
    return it != conns_.end() && it->second.drop;
}

// The gentle way to end a connection: what is queued still goes out first, as refusals and last
// answers need. Drop, by contrast, empties the queue.
bool MasterCore::WantsCloseAfterFlush(ConnId id) const {
    auto it = conns_.find(id);
    return it != conns_.end() && it->second.closeAfterFlush;
}

// A copy of the ids, so that the caller can close connections while it walks the list.
std::vector<ConnId> MasterCore::ConnectionIds() const {
    std::vector<ConnId> ids;
    ids.reserve(conns_.size());
    for (const auto& entry : conns_)
        ids.push_back(entry.first);
    return ids;
}

// Only marks the connection; the entry stays in conns_ until Closed. Callers may therefore still
// hold c, and loops over conns_ may drop while they run. Only the first reason is logged.
void MasterCore::Drop(Conn& c, const char* why) {
    if (!c.drop)
        log_("dropped " + FormatAddress(c.address) + ":" + std::to_string(c.port) + ": " + why);
    c.drop = true;
    c.out.clear();
}

// Puts one length byte before the payload, so 8 bytes of message take 9 in the queue. Empty and
// overlong messages are left out silently, as is anything for a dropped connection, so callers
// need not test for a drop between two sends.
void MasterCore::Send(Conn& c, const uint8_t* payload, size_t length) {
    if (c.drop || length == 0 || length > MaxMessage)
        return;
    // The 1 is the length byte. A peer that does not read makes its queue grow, and this limit
    // bounds the memory one connection can take.
    if (c.out.size() + length + 1 > MaxOutgoing) {
        Drop(c, "does not read its messages");
        return;
    }
    c.out.push_back(static_cast<uint8_t>(length));
    c.out.insert(c.out.end(), payload, payload + length);
}

void MasterCore::SendText(Conn& c, const char* text) {
    uint8_t message[TextBytes];
    PutText(message, TextBytes, text);
    Send(c, message, TextBytes);
}

void MasterCore::Receive(ConnId id, const uint8_t* data, size_t length, uint64_t nowMs) {
    auto it = conns_.find(id);
    if (it == conns_.end() || it->second.drop)
        return;
    Conn& c = it->second;
    // Fed in pieces that fit the cutter: whole messages are handled between pieces, so at most one partial
    // message (under 256 bytes) stays behind.
    size_t at = 0;
    while (at < length && !c.drop) {
        // Takes what is left of the input or the cutter's free room, whichever is less. It comes
        // to 0 only if the cutter is full and still holds no whole message.
        size_t take = std::min(length - at, MessageCutter::Capacity - c.cutter.Pending());
        if (take == 0 || !c.cutter.Append(data + at, take))
            return Drop(c, "message buffer overflow");
        at += take;
        const uint8_t* payload = nullptr;
        size_t n = 0;
        int got = 0;
        // The drop test comes first because handling one message may drop the connection, and the
        // messages behind it must then not be acted on. Next gives 1 for each whole message and -1
        // for a zero length.
        while (!c.drop && (got = c.cutter.Next(payload, n)) == 1)
            HandleMessage(c, payload, n, nowMs);
        if (got == -1)
            return Drop(c, "zero-length message");
    }
}

void MasterCore::HandleMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs) {
    FirstRequest request;
    // Every whole message restarts the clock that Tick checks, whatever its kind; bytes of an
    // unfinished message do not.
    c.stageStart = nowMs;
    switch (c.phase) {
    case Phase::AwaitFirst:
        if (!ParseFirstRequest(p, n, request))
            return Drop(c, "not a first request");
        return HandleFirstRequest(c, request, p, nowMs);
    case Phase::Listed:
        // The list may be asked for again on the same connection. A first request for another job
        // is not taken here and ends in the drop below.
        if (n == FirstRequestBytes && ParseFirstRequest(p, n, request) && request.job == JobList)
            return StartList(c, request);
        // Records go out one for each request. Once they are used up a further "AUI" falls through
        // to the drop, while a surplus "MIR" is ignored.
        if (n == 4 && HasTag(p, n, "AUI") && c.nextFile < c.files.size())
            return SendNextUpdateFile(c);
        if (n == 4 && HasTag(p, n, "MIR")) {
            if (c.nextMirror < c.mirrors.size()) {
                const auto& m = c.mirrors[c.nextMirror++];
                Send(c, m.data(), m.size());
            }
            return;
        }
        return Drop(c, "unexpected message after the list");
    case Phase::Host:
        return HandleHostMessage(c, p, n, nowMs);
    case Phase::Meeting:
        return HandleMeetingMessage(c, p, n, nowMs);
    case Phase::Reporting:
        if (!IsUpdateReport(p, n))
            return Drop(c, "not an update report");
        store_.AddUpdateReport(c.userId, FormatAddress(c.address).c_str(), p);
        // Each report but the last one allowed is answered with a prompt for the next; after the
        // last the connection closes once its queue is sent.
        if (++c.reports < MaxUpdateReports) {
            const uint8_t prompt[4] = {'S', 'U', 'T', 0};
            Send(c, prompt, 4);
        } else {
            c.closeAfterFlush = true;
        }
        return;
    case Phase::Joining:
    case Phase::Found:
        return Drop(c, "message after the reply");
    }
}

// Returns a std::string because the lockout text is built in a local buffer. lockSeconds matters
// only for Throttled, and Ok has no text.
std::string MasterCore::LoginText(Login login, int lockSeconds) const {
    switch (login) {
    case Login::Ok:
        return "";
    case Login::NoName:
    case Login::NotFound:
        return text::UserNotFound;
    case Login::Invalid:
        return text::InvalidName;
    case Login::BadPassword:
        return text::PasswordMismatch;
    case Login::Throttled: {
        char lockout[LockoutTextBytes];
        LockoutText(lockSeconds, lockout);
        return lockout;
    }
    case Login::Banned:
        return text::UserBanned;
    }
    return text::UnknownError;
}

// Tests in a fixed order: form of the name, lock, proof, ban. The ban comes last, so only someone
// who gave the right proof learns of it. proofOf lets first requests and logins forwarded by hosts
// share these steps and their failure counts. lockSeconds is set only for Throttled.
MasterCore::Login MasterCore::CheckLogin(const char* name, const std::function<uint32_t(const AccountKey&)>& proofOf,
                                         uint32_t given, uint32_t address, uint64_t nowMs, Account& out,
                                         int& lockSeconds) {
    if (!name[0])
        return Login::NoName;
    if (!IsValidAccountName(name))
        return Login::Invalid;
    // Per address and name: wrong guesses from one place lock that name out there only, and the forwarded logins
    // of one host (its address) cannot lock a user out of anywhere else.
    char key[48];
    std::snprintf(key, sizeof key, "%08x:", address);
    // The address 0x7F000001 and the name "Bob" give the key "7f000001:bob". Lower case keeps
    // another spelling of the same name from getting a count of its own.
    std::string failureKey = key;
    for (const char* q = name; *q; ++q)
        failureKey += static_cast<char>(std::tolower(static_cast<unsigned char>(*q)));
    Failures& failures = loginFailures_[failureKey];
    // The window starts at since and later failures do not move it, so a lock ends at a fixed
    // time. A login that succeeds does not clear the count.
    if (nowMs - failures.since > LoginFailureWindowMs)
        failures = Failures{0, nowMs};
    if (failures.count >= LoginFailuresAllowed) {
        // Adding 999 rounds up: 1500 ms left give 2 seconds, so the wait told is not shorter than
        // the real one.
        lockSeconds = static_cast<int>((failures.since + LoginFailureWindowMs - nowMs + 999) / 1000);
        return Login::Throttled;
    }
    bool found = store_.FindAccount(name, out);
    // An unknown name costs the same hash as a known one, so that a reply's timing does not tell names apart.
    AccountKey none;
    // A proof of 0 is refused even if the hash should come out as 0, so an empty proof field does
    // not pass.
    bool same = SameLoginHash(proofOf(found ? out.key : none), given) && given != 0;
    if (!found || !same) {
        failures.count++;
        // Bounds the map, whose keys hold names chosen by the other side. The count must be raised
        // before this, because failures refers into the map and is gone once it is cleared.
        if (loginFailures_.size() > 100000)
            loginFailures_.clear();
        return found ? Login::BadPassword : Login::NotFound;
    }
    // -1 is a ban for ever; other values are an end time in Unix seconds. 0 and times already past
    // therefore mean no ban, and an expired ban needs no clearing.
    if (out.bannedUntil == -1 || out.bannedUntil > static_cast<int64_t>(std::time(nullptr)))
        return Login::Banned;
    return Login::Ok;
}

void MasterCore::HandleFirstRequest(Conn& c, const FirstRequest& r, const uint8_t* bytes, uint64_t nowMs) {
    Account account;
    // These two jobs may come without a user name. If a name is given it is checked all the same,
    // so a wrong login is refused rather than taken as anonymous.
    bool anonymousAllowed = r.job == JobList || r.job == JobUpdateReport;
    if (r.userName[0] || !anonymousAllowed) {
        // The proof covers this connection's nonce and the whole request: a captured request fails elsewhere.
        auto proofOf = [&](const AccountKey& key) { return FirstRequestProof(bytes, key, c.nonce); };
        int lockSeconds = 0;
        Login login = CheckLogin(r.userName, proofOf, r.hash, c.address, nowMs, account, lockSeconds);
        if (login != Login::Ok) {
            const std::string refusal = LoginText(login, lockSeconds);
            log_("refused " + FormatAddress(c.address) + " as " + r.userName + ": " + refusal);
            SendText(c, refusal.c_str());
            // Found serves here as the closing phase: another message from this side drops the
            // connection, while the flag lets the refusal go out first.
            c.phase = Phase::Found;
            c.closeAfterFlush = true;
            return;
        }
        c.userId = account.id;
        c.userName = account.name;
    }
    switch (r.job) {
    case JobList:
        return StartList(c, r);
    case JobJoinByName:
        return StartJoin(c, r, nowMs);
    case JobRegisterHost:
        return StartHost(c, r);
    case JobFindUser:
        return StartFind(c, r);
    case JobMeeting:
        return StartMeeting(c, nowMs);
    case JobUpdateReport: {
        c.phase = Phase::Reporting;
        const uint8_t prompt[4] = {'S', 'U', 'T', 0};
        Send(c, prompt, 4);
        return;
    }
    }
}

void MasterCore::StartList(Conn& c, const FirstRequest& r) {
    // A connection in the meeting room keeps its phase and so stays a member. It is also offered
    // no update, because the test below asks for Listed.
    if (c.phase != Phase::Meeting)
        c.phase = Phase::Listed;
    uint32_t versionHead = Get32(r.jobData);
    if (r.jobByte != 0 && c.phase == Phase::Listed) {
        c.files = store_.UpdateFiles(versionHead);
        // Files on offer for this version head take the place of the host list: the first record
        // goes out and the rest wait for requests in HandleMessage.
        if (!c.files.empty()) {
            c.mirrors = store_.Mirrors();
            for (auto& file : c.files) {
                // The counts are filled into this connection's own records: a list with 24 files
                // gives 25. Byte 10 is replaced only where the stored record has it non-zero;
                // PublishUpdate leaves it 0, so its records keep 0.
                file[9] = static_cast<uint8_t>(c.files.size());
                if (file[10] != 0)
                    file[10] = static_cast<uint8_t>(c.mirrors.size());
            }
            c.nextFile = 0;
            c.nextMirror = 0;
            return SendNextUpdateFile(c);
        }
    }
    SendHostList(c, ReadListFilter(r));
}

void MasterCore::SendNextUpdateFile(Conn& c) {
    // nextFile must be below files.size(). Both callers see to it, StartList by its test for an
    // empty set and HandleMessage by comparing the two.
    const auto& file = c.files[c.nextFile++];
    Send(c, file.data(), file.size());
}

void MasterCore::SendHostList(Conn& c, const ListFilter& f) {
    std::vector<uint8_t> entries;
    for (const auto& [conn, h] : hosts_) {
        if (h.regFlags & RegisterHidden)
            continue;
        // A host that has not sent its "HIP" message counts as having no cars and no rules: it
        // fails a filter that requires any and passes one that only excludes.
        uint32_t cars = h.haveHip ? Get32(h.hip + 8) : 0;
        uint32_t rules = (h.haveHip ? Get32(h.hip + 12) : 0) & RuleMask;
        // Either sign makes a host private: the password flag of its registration or bit 8 in its
        // "HIP" message. The bit is read from the whole word, before RuleMask is applied.
        bool isPrivate = (h.regFlags & RegisterHasPassword) || (h.haveHip && (Get32(h.hip + 12) & 8));
        if ((f.filterFlags & FilterHidePrivate) && isPrivate)
            continue;
        if ((f.filterFlags & FilterHidePublic) && !isPrivate)
            continue;
        if ((f.filterFlags & FilterHideEmpty) && h.users.empty())
            continue;
        // All required bits must be there and none of the excluded ones. With cars 0110, required
        // 0010 passes, while required 1010 leaves only 0010 and the host is skipped.
        if ((cars & f.carsRequired) != f.carsRequired || (cars & f.carsExcluded) != 0)
            continue;
        if ((rules & f.rulesRequired) != f.rulesRequired || (rules & f.rulesExcluded) != 0)
            continue;
        uint8_t e[8] = {};
        // An entry is 8 bytes: address at 0, game port at 4, flags at 6, and the last byte zero.
        PutAddress(e, h.address);
        Put16(e + 4, h.gamePort);
        e[6] = uint8_t((isPrivate ? EntryPrivate : 0) | ((h.regFlags & RegisterModified) ? EntryModified : 0) |
                       EntryCheckable);
        entries.insert(entries.end(), e, e + 8);
        if (entries.size() / 8 >= static_cast<size_t>(MaxListedHosts))
            break;
    }
    size_t count = entries.size() / 8;
    uint8_t header[8] = {20, 0, 0, 0};
    Put16(header + 4, static_cast<uint16_t>(count));
    // The size of the meeting room goes into one byte; without the limit, 256 members would show
    // as 0.
    header[6] = static_cast<uint8_t>(std::min<size_t>(meeting_.size(), 255));
    Send(c, header, 8);
    // Chunks of 10, 20 or 30 entries; the last is padded with empty entries, which the program does not read.
    for (size_t at = 0; at < count; at += 30) {
        size_t left = count - at;
        // Rounds up to the next ten: 7 left give (7 + 9) / 10 * 10 = 10, and 11 give 20. So 45
        // hosts go out as 30 and then 20, the last five empty. Only the real entries are copied
        // into the zeroed message.
        size_t chunk = left >= 30 ? 30 : (left + 9) / 10 * 10;
        uint8_t message[240] = {};
        std::memcpy(message, entries.data() + at * 8, std::min(left, chunk) * 8);
        Send(c, message, chunk * 8);
    }
}

// Compares without regard to case. StartHost uses this to keep names unique, so the first match is
// the only one. The pointer leads into hosts_ and ends with the host's entry.
MasterCore::Host* MasterCore::FindHostByName(const char* name) {
    for (auto& [conn, h] : hosts_)
        if (strcasecmp(h.name.c_str(), name) == 0)
            return &h;
    return nullptr;
}

// Searches the user lists that the hosts report themselves, so the answer is as fresh as their
// last list, join or leave message.
const MasterCore::Host* MasterCore::FindHostOfUser(uint32_t userId) const {
    for (const auto& [conn, h] : hosts_)
        if (std::find(h.users.begin(), h.users.end(), userId) != h.users.end())
            return &h;
    return nullptr;
}

bool MasterCore::UserInMeeting(uint32_t userId) const {
    // The room holds connection ids, not users, so each one is looked up; an id without a
    // connection is passed over.
    for (ConnId id : meeting_) {
        auto it = conns_.find(id);
        if (it != conns_.end() && it->second.userId == userId)
            return true;
    }
    return false;
}

// The first half of a join: the guest waits in Joining while its host is asked. HandleJoinAnswer
// ends the wait with the host's answer, HostGone when the host leaves and Tick when no answer
// comes in time.
void MasterCore::StartJoin(Conn& c, const FirstRequest& r, uint64_t nowMs) {
    char name[HostNameBytes];
    if (!ReadFieldText(r.jobData, HostNameBytes, name))
        return Drop(c, "host name without an end");
    c.phase = Phase::Joining;
    Host* host = FindHostByName(name);
    if (!host) {
        SendText(c, text::HostNotFound);
        c.closeAfterFlush = true;
        return;
    }
    // Kept as a connection id rather than a pointer, because the host's entry may be gone by the
    // time an answer is due.
    c.joinHost = host->conn;
    c.ticketId = c.userId;
    // The same two numbers go to the host now and to the guest in HandleJoinAnswer's reply, so
    // both sides hold the same pair for this join.
    c.check1 = static_cast<uint16_t>(randombytes_uniform(65536));
    c.check2 = static_cast<uint16_t>(randombytes_uniform(65536));
    c.joinAsked = nowMs;
    uint8_t request[JoinRequestBytes] = {};
    PutText(request, NameBytes, c.userName.c_str());
    Put32(request + 24, c.ticketId);
    Put16(request + 28, c.check1);
    Put16(request + 30, c.check2);
    // This finds an existing connection: Closed takes a host out of hosts_ before it erases the
    // connection.
    Send(conns_[host->conn], request, sizeof request);
    log_(c.userName + " asks to join " + host->name);
}

void MasterCore::StartHost(Conn& c, const FirstRequest& r) {
    char name[HostNameBytes];
    if (!ReadFieldText(r.jobData, HostNameBytes, name))
        return Drop(c, "host name without an end");
    // The first byte tells the result: 0 accepted, 1 and 2 the refusals below. Both refusals close
    // the connection once they are sent.
    uint8_t outcome[4] = {0, 0, 0, 0};
    if (!name[0] || !IsPrintableText(name) || r.gamePort == 0) {
        outcome[0] = 2;  // the program shows "Unexpected reply"
        Send(c, outcome, 4);
        c.phase = Phase::Found;
        c.closeAfterFlush = true;
        return;
    }
    if (Host* same = FindHostByName(name)) {
        if (same->ownerId != c.userId) {
            outcome[0] = 1;  // name in use
            Send(c, outcome, 4);
            c.phase = Phase::Found;
            c.closeAfterFlush = true;
            return;
        }
        // The same account registers again (its old connection has not timed out yet): the new one replaces it.
        Conn& old = conns_[same->conn];
        // HostGone comes first: it frees the name and answers the guests still waiting at the old
        // connection. same points into the erased entry and must not be used after it. When the
        // old connection is closed later, HostGone finds nothing more to do.
        HostGone(old);
        Drop(old, "replaced by a new registration");
    }
    Host& h = hosts_[c.id];
    h.conn = c.id;
    h.ownerId = c.userId;
    h.name = name;
    h.address = c.address;
    h.gamePort = r.gamePort;
    h.regFlags = r.flags;
    h.dedicated = r.programKind == KindDedicated;
    c.phase = Phase::Host;
    // A dedicated host gets the four outcome bytes; any other gets eight, with its account id in
    // the last four.
    if (h.dedicated) {
        Send(c, outcome, 4);
    } else {
        uint8_t accepted[8] = {};
        Put32(accepted + 4, c.userId);
        Send(c, accepted, 8);
    }
    log_("host " + h.name + " registered by " + c.userName + " at " + FormatAddress(c.address) + ":" +
         std::to_string(h.gamePort));
}

void MasterCore::StartFind(Conn& c, const FirstRequest& r) {
    char name[NameBytes + 8];
    // Set before anything else because each way out below either sends a single answer or drops
    // the connection.
    c.phase = Phase::Found;
    c.closeAfterFlush = true;
    if (!ReadFieldText(r.jobData, JobDataBytes, name))
        return Drop(c, "user name without an end");
    Account target;
    if (!IsValidAccountName(name) || !store_.FindAccount(name, target))
        return SendText(c, text::UnknownUser);
    if (UserInMeeting(target.id))
        return SendText(c, text::InMeetingRoom);
    const Host* host = FindHostOfUser(target.id);
    if (!host)
        return SendText(c, text::NotOnline);
    // Tells that the user is online but keeps the host's name back.
    if (host->regFlags & RegisterHidden)
        return SendText(c, text::OnHiddenHost);
    uint8_t location[40] = {};
    PutText(location, HostNameBytes, host->name.c_str());
    Send(c, location, sizeof location);
}

// Does nothing for a connection that is not a host, so Closed can call it for every connection.
void MasterCore::HostGone(Conn& c) {
    auto it = hosts_.find(c.id);
    if (it == hosts_.end())
        return;
    log_("host " + it->second.name + " gone");
    hosts_.erase(it);
    // Without this the guests would wait until Tick's time limit. Those with closeAfterFlush set
    // already have their answer and must not get a second one.
    for (auto& [id, guest] : conns_)
        if (guest.phase == Phase::Joining && guest.joinHost == c.id && !guest.closeAfterFlush) {
            SendText(guest, text::HostNotFound);
            guest.closeAfterFlush = true;
        }
}

void MasterCore::HandleHostMessage(Conn& c, const uint8_t* p, size_t n, uint64_t nowMs) {
    // The entry exists: a connection in phase Host has one until HostGone. One replaced in
    // StartHost is dropped as well, after which Receive takes nothing more from it.
    Host& h = hosts_[c.id];
    // A single byte of any value keeps the connection alive: HandleMessage has already restarted
    // the clock, and one zero byte goes back.
    if (n == 1) {
        const uint8_t pong = 0;
        return Send(c, &pong, 1);
    }
    // The tag takes four bytes with its closing zero and the packet type the fifth, so anything
    // shorter is no packet.
    if (n >= 5 && std::memcmp(p, "KMX", 4) == 0) {
        if (!HandleHostPacket(c, p, n))
            Drop(c, "unknown host packet");
        return;
    }
    if (n == 8 && HasTag(p, n, "HVP")) {
        h.versionHead = Get32(p + 4);
    } else if ((n == 100 && HasTag(p, n, "HP2")) || (n == 196 && HasTag(p, n, "HP3"))) {
        // This list replaces the known one. "HP2" has (100 - 4) / 4 = 24 places and "HP3" (196 -
        // 4) / 4 = 48; a place holding 0 is empty.
        h.users.clear();
        for (size_t at = 4; at + 4 <= n; at += 4)
            if (uint32_t id = Get32(p + at); id != 0 && h.users.size() < MaxHostUsers)
                h.users.push_back(id);
    } else if ((n == 8 && HasTag(p, n, "JOJ")) || (n == 32 && HasTag(p, n, "JNJ"))) {
        uint32_t id = Get32(p + 4);
        // The user may already be known from a full list, so an id is added only once.
        if (id != 0 && h.users.size() < MaxHostUsers && std::find(h.users.begin(), h.users.end(), id) == h.users.end())
            h.users.push_back(id);
    } else if (n == 12 && HasTag(p, n, "JOL")) {
        uint32_t id = Get32(p + 4);
        h.users.erase(std::remove(h.users.begin(), h.users.end(), id), h.users.end());
        h.cars.erase(id);
    } else if (n == 20 && HasTag(p, n, "HIP")) {
        // Copied with its tag, so the offsets 8 and 12 in SendHostList count from the start of the
        // message.
        std::memcpy(h.hip, p, 20);
        h.haveHip = true;
    } else if (n == 8 && HasTag(p, n, "HRS")) {
        h.raceLength = p[4];
        h.qualifyMinutes = p[5];
    } else if ((n == 8 && HasTag(p, n, "HCL")) || (n == 24 && HasTag(p, n, "SK2"))) {
        // Nothing the server keeps.
    } else if (n == 36 && HasTag(p, n, "JRA")) {
        HandleLoginForward(c, p, nowMs);
    } else if (n == 12 && HasTag(p, n, "JOK")) {
        HandleJoinAnswer(c, p);
    } else {
        Drop(c, "unknown host message");
    }
}

bool MasterCore::HandleHostPacket(Conn& c, const uint8_t* p, size_t n) {
    Host& h = hosts_[c.id];
    uint8_t type = p[4];
    // The bytes behind the tag and the type. A wrong length or an unknown type returns false, and
    // the caller then drops the host.
    size_t data = n - 5;
    switch (type) {
    case 3:
    case 8:
    case 18:
        return data == 4;
    case 19:
        if (data != 8)
            return false;
        // A car is kept only for a user on the host's list, so cars gets no entry for an id the
        // host has not reported.
        if (std::find(h.users.begin(), h.users.end(), Get32(p + 5)) != h.users.end())
            h.cars[Get32(p + 5)] = p[9];
        return true;
    case 39:
        if (data != 68)
            return false;
        log_("host " + h.name + " reports an incomplete guest (reason " + std::to_string(p[5 + 64]) + ")");
        return true;
    default:
        return false;
    }
}

// A host's "JRA": 4..27 the guest's user name, 28..31 the challenge the host gave the guest (byte 28 the login
// tag), 32..35 the guest's proof. The proof holds for this host's registered name and that challenge only, and
// each challenge of a host name is taken once.
void MasterCore::HandleLoginForward(Conn& c, const uint8_t* p, uint64_t nowMs) {
    char name[NameBytes];
    uint8_t verdict[VerdictBytes] = {};
    // The login tag goes back in every verdict, refusals included.
    verdict[0] = p[28];
    if (!ReadFieldText(p + 4, NameBytes, name)) {
        verdict[1] = VerdictInvalidName;
        return Send(c, verdict, sizeof verdict);
    }
    const Host& h = hosts_[c.id];
    const uint32_t challenge = Get32(p + 28);
    // Taken before the login is checked, so a wrong password uses the challenge up too and another
    // try needs a new one.
    if (!TakeChallenge(h.name, challenge)) {
        log_("host " + h.name + " forwarded a login of " + name + " with a challenge taken before");
        verdict[1] = VerdictReplayed;
        return Send(c, verdict, sizeof verdict);
    }
    Account account;
    int lockSeconds = 0;
    auto proofOf = [&](const AccountKey& key) { return HostLoginProof(key, h.name.c_str(), challenge); };
    Login login = CheckLogin(name, proofOf, Get32(p + 32), c.address, nowMs, account, lockSeconds);
    switch (login) {
    case Login::Ok: {
        const Host* elsewhere = FindHostOfUser(account.id);
        // Being listed on this same host is no obstacle; only another host's list refuses the
        // user.
        if (elsewhere && elsewhere->conn != c.id) {
            verdict[1] = VerdictOnline;
        } else {
            verdict[1] = VerdictOk;
            Put32(verdict + 4, account.id);
        }
        break;
    }
    case Login::NoName:
    case Login::NotFound:
        verdict[1] = VerdictNotFound;
        break;
    case Login::Invalid:
        verdict[1] = VerdictInvalidName;
        break;
    case Login::BadPassword:
        verdict[1] = VerdictBadPassword;
        break;
    case Login::Throttled:
        verdict[1] = VerdictLockedOut;
        // Bytes 4 to 7 depend on the verdict: the account id when accepted, the seconds left when
        // locked out, otherwise 0.
        Put32(verdict + 4, static_cast<uint32_t>(lockSeconds));
        break;
    case Login::Banned:
        verdict[1] = VerdictBanned;
        break;
    }
    Send(c, verdict, sizeof verdict);
}

// Returns false for a challenge already used under this host name. Keyed by the name rather than
// the connection, so registering again does not make old challenges usable. Lower case matches how
// FindHostByName compares.
bool MasterCore::TakeChallenge(const std::string& hostName, uint32_t challenge) {
    std::string key = hostName;
    for (char& ch : key)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Must come before the reference below is taken, since clearing the map would leave it
    // pointing at nothing.
    if (usedChallenges_.size() > 100000)
        usedChallenges_.clear();
    std::vector<uint32_t>& used = usedChallenges_[key];
    if (std::find(used.begin(), used.end(), challenge) != used.end())
        return false;
    // The oldest is at the front, so the list holds the latest UsedChallengesKept challenges.
    if (used.size() >= UsedChallengesKept)
        used.erase(used.begin());
    used.push_back(challenge);
    return true;
}

// The second half of a join, matching the answer to a guest StartJoin left waiting. The ticket is
// the guest's user id, and the guest must have asked for this very host, so a host cannot answer
// for guests of another. An answer that matches nobody is ignored.
void MasterCore::HandleJoinAnswer(Conn& c, const uint8_t* p) {
    uint32_t ticket = Get32(p + 4);
    uint16_t answer = Get16(p + 8);
    for (auto& [id, guest] : conns_) {
        if (guest.phase != Phase::Joining || guest.joinHost != c.id || guest.ticketId != ticket || guest.closeAfterFlush)
            continue;
        // Also marks the guest as answered, so a repeated answer, HostGone and Tick all pass it
        // over.
        guest.closeAfterFlush = true;
        if (answer == 0) {
            const Host& h = hosts_[c.id];
            // Port at 2, address at 4, ticket at 8 and the two checks at 12 and 14; the other
            // bytes stay zero.
            uint8_t reply[20] = {};
            Put16(reply + 2, h.gamePort);
            PutAddress(reply + 4, h.address);
            Put32(reply + 8, guest.ticketId);
            Put16(reply + 12, guest.check1);
            Put16(reply + 14, guest.check2);
            Send(guest, reply, sizeof reply);
        } else {
            SendText(guest, answer == 1 ? text::UserBanned : answer == 2 ? text::HostFull : text::HostRefused);
        }
        return;
    }
}

void MasterCore::Closed(ConnId id, uint64_t nowMs) {
    (void)nowMs;
    auto it = conns_.find(id);
    if (it == conns_.end())
        return;
    Conn& c = it->second;
    // Leaving the room and the host list both still use c, so the connection is erased last.
    LeaveMeeting(c, true);
    HostGone(c);
    auto hold = perAddress_.find(c.address);
    if (hold != perAddress_.end()) {
        // An address without connections loses its entry, so the map holds only addresses in use.
        // Falling below the cap allows the next refusal to be logged again.
        if (--hold->second.held <= 0)
            perAddress_.erase(hold);
        else if (hold->second.held < settings_.maxPerAddress)
            hold->second.refusalLogged = false;
    }
    conns_.erase(it);
}

void MasterCore::SendOrders() {
    for (const Order& order : store_.TakeOrders()) {
        // The host is looked up only now, by name, so an order may be stored before the host
        // registers. If it is not there at this moment, the order is logged and not put back.
        Host* host = FindHostByName(order.host.c_str());
        if (!host || order.message.empty()) {
            log_("order for " + order.host + " dropped: " + (host ? "unusable message" : "no such host"));
            continue;
        }
        Send(conns_[host->conn], order.message.data(), order.message.size());
        log_("order of " + std::to_string(order.message.size()) + " bytes sent to host " + host->name);
    }
}

void MasterCore::Tick(uint64_t nowMs) {
    SendOrders();
    for (auto& [id, c] : conns_) {
        if (c.drop)
            continue;
        // Measured from joinAsked, the time the host was asked. A guest already answered is left
        // out, or it would get a second text.
        if (c.phase == Phase::Joining && !c.closeAfterFlush && nowMs - c.joinAsked > settings_.joinReplyTimeoutMs) {
            SendText(c, text::NoHostReply);
            c.closeAfterFlush = true;
        }
        // Hosts and members of the meeting room may stay as long as they keep sending messages.
        // The short limit covers the rest, including connections waiting to close after their last
        // answer, so a peer that never reads that answer is dropped as well.
        uint64_t limit = c.phase == Phase::AwaitFirst                          ? settings_.firstRequestTimeoutMs
                         : c.phase == Phase::Host || c.phase == Phase::Meeting ? settings_.idleTimeoutMs
                                                                              : settings_.shortJobTimeoutMs;
        // The difference is unsigned, so the caller's clock must not run backwards: a start later
        // than nowMs would look like a huge wait.
        if (nowMs - c.stageStart > limit)
            Drop(c, c.phase == Phase::AwaitFirst ? "no first request in time" : "no message in time");
    }
}

}  // namespace master
