// The host's admission of joiners (see guest_admission.h).
#include "net/guest_admission.h"


#include <cstdio>
#include <cstring>
#include <strings.h>

#include <sodium.h>

#include "core/config_keys.h"
#include "core/keyed_hash.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "net/ban_list.h"
#include "net/connection_table.h"
#include "net/join_tickets.h"
#include "net/master_link.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net/send_cycle.h"
#include "net/udp_link.h"
#include "net/welcome_text.h"

// Takes a joiner from its first message to a full guest of the host. HandleJoinerMessage sorts
// messages by length, and admissionStep records the progress: 1 after the password challenge, 2
// after the track information, 3 in the queue. HandleQueueRequest lets one joiner go on and claims
// the shared joinerState for it; HandleUdpHello then learns its UDP address, AcceptJoiner moves it
// among the guests, and AcceptNewGuestDetails gives it a name and an id. On a registered host a
// login waits in between for the master's verdict. A send that fails closes the joiner, so later
// steps must not run after it.
AdmissionServices gAdmissionServices;

namespace {

constexpr uint32_t QueueGapMs = 1000;  // between one guest's start information and the next guest's OK

// Guests fill gNet->clients from the start and joiners from the end: position 0 is index
// MaxNetClients - 1, position 1 the place before it. The two groups must not meet, which
// AcceptJoiner checks.
int JoinerIndex(int position) { return MaxNetClients - 1 - position; }
NetClient& Joiner(int position) { return gNet->clients[JoinerIndex(position)]; }

bool AdmDedicated() { return gMainLoop.dedicatedMode >= DedicatedNoGfx; }

// Lines about joiners: always on a dedicated host (its console is where they are read), else network messages.
MessageKind JoinLineKind() { return AdmDedicated() ? MessageKind::Line : MessageKind::NetReport; }

void CloseJoiner(int position) { CloseClientSocket(Joiner(position)); }

void ProtocolError(int position, const char* what) {
    ShowMessageLine(MessageKind::NetReport, "%s %s", what, Joiner(position).addressText);
    CloseJoiner(position);
}

// "Can't add guest -" and the reason, then the refusal.
void RefuseWithLine(int position, const char* text) {
    ShowMessageLine(JoinLineKind(), "Can't add guest - %s (%s)", text, Joiner(position).addressText);
    RefusePendingJoiner(position, text);
}

void RefuseNumbered(int position, int textNumber) { RefuseWithLine(position, GetEnglishText(textNumber)); }

bool SendDirect(int position, const uint8_t* bytes, int length, const char* failure) {
    // A joiner does not count as active, so the flag is set just for this send and read back
    // afterwards: if it has dropped to 0, the send failed. On false the joiner is already closed,
    // and callers have to return at once.
    const int index = JoinerIndex(position);
    gNet->clients[index].active = 1;
    SendOnClient(index, bytes, length);
    const bool sent = gNet->clients[index].active != 0;
    gNet->clients[index].active = 0;
    if (!sent) {
        ShowMessageLine(MessageKind::NetReport, "%s", failure);
        CloseJoiner(position);
    }
    return sent;
}

void AdmPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t AdmGet32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool HasGamePassword() { return gConfig.gamePass[0] != 0; }
bool HasAdminPassword() { return gConfig.gameAdmin[0] != 0; }
// The host verifies accounts and tickets with the master server when it is listed or hidden there.
bool RegisteredWithMaster() { return gConfig.connToMaster != 0; }
uint16_t AdmGet16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

void ReportAuthorised(int position) {
    const NetClient& j = Joiner(position);
    ShowMessageLine(MessageKind::NetReport, "Authorised : %s (%s)", j.addressText, j.userName);
}

// A guest of a registered host must come with a master id and a user name fit to show.
bool IsIncompleteGuest(const NetClient& j) {
    return RegisteredWithMaster() && (j.masterId == 0 || !j.userName[0] || CheckNameCharacters(j.userName) != 0);
}

// The first login form to a registered host gets the host's challenge (its low byte the next login tag, the rest
// random) and the host's name as registered with the master; the guest proves its account for exactly these, so
// that what it hands this host is no login anywhere else.
void ChallengeLogin(int position, const char* name) {
    NetState& n = *gNet;
    NetClient& j = Joiner(position);
    for (int i = AdmDedicated() ? 1 : 0; i < n.connectionCount && i < MaxConnections; ++i) {
        if (n.connections[i].userName[0] && strcasecmp(n.connections[i].userName, name) == 0) {
            RefuseNumbered(position, 15);
            return;
        }
    }
    if (!IsMasterOpen()) {
        RefuseNumbered(position, 16);
        return;
    }
    std::memcpy(j.userName, name, sizeof j.userName);
    // The tag runs from 1 to 255 and then back to 1. It skips 0 because a loginTag of 0 means that
    // no login is waiting; it also keeps the challenge from being 0, which ForwardLogin reads as
    // not yet challenged.
    n.tagCounter = uint16_t((n.tagCounter + 1) & 0xFF);
    if (n.tagCounter == 0) n.tagCounter = 1;
    j.loginChallenge = (randombytes_random() & 0xFFFFFF00u) | n.tagCounter;
    uint8_t m[LoginChallengeSize] = {};
    AdmPut32(m, j.loginChallenge);
    std::memcpy(m + 4, gConfig.gameName, LoginChallengeSize - 5);
    SendDirect(position, m, LoginChallengeSize, "Send request failed");
}

// A login to a registered host, in two rounds: the challenge, then the answer, which goes to the master server
// as "JRA" (name, the challenge with the tag in its low byte, the proof); its verdict continues the admission.
void ForwardLogin(int position, int length, const uint8_t* b) {
    NetClient& j = Joiner(position);
    // A set tag means that a verdict is still due, a set master id that the joiner is already
    // authorised; a further login form is an error in both cases.
    if (length != HandshakeLoginSize || j.loginTag != 0 || j.masterId != 0) {
        ProtocolError(position, "Unknown protocol :");
        return;
    }
    char name[24] = {};
    std::memcpy(name, b + 12, 23);
    if (j.loginChallenge == 0) {
        ChallengeLogin(position, name);
        return;
    }
    // The second form has to bring back the challenge and the same name, since the name was
    // compared with the connected users in the first round and is not compared again here.
    if (AdmGet32(b + 8) != j.loginChallenge || std::strcmp(name, j.userName) != 0) {
        ProtocolError(position, "Unknown protocol :");
        return;
    }
    // Set before the message leaves, because HandleAuthorisationVerdict finds the joiner by this
    // byte. The message is 4 bytes of code, 24 of name, 4 of challenge and 4 of proof, 36 in all.
    j.loginTag = uint8_t(j.loginChallenge);
    uint8_t m[36] = {'J', 'R', 'A', 0};
    std::memcpy(m + 4, name, 24);
    AdmPut32(m + 28, j.loginChallenge);
    std::memcpy(m + 32, b + 48, 4);
    if (!IsMasterOpen() || !SendToMaster(m, sizeof m)) RefuseNumbered(position, 16);
}

// The ticket form of a guest that joined by name: the master's ticket gives its master id and user name.
bool TakeJoinTicket(int position, int type, int length, const uint8_t* b) {
    NetClient& j = Joiner(position);
    if (length != HandshakeTicketSize || type != 3) {
        ProtocolError(position, "Unknown protocol :");
        return false;
    }
    JoinTicket* ticket = FindJoinTicket(AdmGet32(b + 12), AdmGet16(b + 16), AdmGet16(b + 18));
    if (!ticket) {
        RefuseNumbered(position, 5);
        return false;
    }
    // Id and name are copied out before the ticket is cleared. Clearing it makes the ticket good
    // for one admission.
    j.masterId = ticket->ticketId;
    std::memset(j.userName, 0, sizeof j.userName);
    std::memcpy(j.userName, ticket->userName, sizeof j.userName - 1);
    ReportAuthorised(position);
    ClearJoinTicket(*ticket);
    return true;
}

int MaxConnectionsSetting() { return gConfig.maxConns < 2 ? 2 : gConfig.maxConns > MaxConnections ? MaxConnections : gConfig.maxConns; }

AdmissionRecord::Lock* FindLock(uint32_t address) {
    for (AdmissionRecord::Lock& l : gNet->admission.locks)
        if (l.failures && l.address == address) return &l;
    return nullptr;
}

// An address that sent PasswordLockFailures wrong passwords is refused until its lock period ends: the seconds
// left, 0 when it is not locked.
int AddressLockSeconds(uint32_t address) {
    AdmissionRecord::Lock* l = FindLock(address);
    if (!l) return 0;
    // The period runs from the first wrong password, as later ones leave since alone. Once it is
    // over the entry is freed, even if the limit was not reached, so the count covers one period.
    const uint32_t held = gNet->msClock - l->since;
    if (held >= PasswordLockMs) {
        *l = AdmissionRecord::Lock{};
        return 0;
    }
    // Rounded up, so that a locked address does not get 0, which means not locked: 1500 ms left
    // gives 2499 / 1000 = 2 seconds, 1 ms left gives 1.
    return l->failures >= PasswordLockFailures ? int((PasswordLockMs - held + 999) / 1000) : 0;
}

// A refusal that tells a locked-out joiner so, and for how long.
void RefuseLockedOut(int position, int seconds) {
    char text[LockoutTextBytes];
    LockoutText(seconds, text);
    RefuseWithLine(position, text);
}

void NoteWrongPassword(uint32_t address) {
    AdmissionRecord::Lock* l = FindLock(address);
    if (!l) {
        // A free place, else the one whose first failure is the oldest.
        l = &gNet->admission.locks[0];
        for (AdmissionRecord::Lock& c : gNet->admission.locks) {
            if (!l->failures) break;
            if (!c.failures || gNet->msClock - c.since > gNet->msClock - l->since) l = &c;
        }
        *l = AdmissionRecord::Lock{address, 0, gNet->msClock};
    }
    // The count stops at 255 and cannot come round to 0, which would mark the place as free.
    if (l->failures < 255) ++l->failures;
}

uint32_t FreshChallenge() {
    // Bit 0 tells whether a game password is set, the other bits are random. Draws of 0 and 1 are
    // repeated, since clearing bit 0 would leave 0, which HandleTrackRequest takes as no challenge
    // sent. A draw of 9 becomes 8 without a game password and stays 9 with one.
    uint32_t c = 0;
    while ((c >> 1) == 0) c = randombytes_random();
    c &= ~1u;
    if (HasGamePassword()) c |= 1u;
    return c;
}

bool SendTrackInfo(int position) {
    NetClient& j = Joiner(position);
    uint8_t m[TrackInfoWelcomeSize] = {};
    char name[32] = {};
    uint8_t configuration = 0, reversed = 0, lighting = 0;
    if (gAdmissionServices.trackInfo) gAdmissionServices.trackInfo(name, &configuration, &reversed, &lighting);
    const int players = gAdmissionServices.racePlayerCount ? gAdmissionServices.racePlayerCount() : 0;
    m[0] = players > 0 ? 1 : 0;
    if (players > 0 && RegisteredWithMaster() && !(gMaster.masterFlags & 1)) m[0] |= 2;
    m[1] = configuration;
    m[2] = reversed;
    m[3] = lighting;
    AdmPut32(m + 4, RegisteredWithMaster() ? gMaster.masterFlags : 0);
    AdmPut32(m + 8, uint32_t(gConfig.mpFlags));
    std::memcpy(m + 12, name, 31);
    int length = TrackInfoSize;
    // The welcome text goes out once: welcomeState is 0 without one, 1 while it is due and 2
    // afterwards. Later requests get the shorter message.
    if (j.welcomeState == 1) {
        std::memcpy(m + 44, gWelcome.text, WelcomeTextSize - 1);
        length = TrackInfoWelcomeSize;
        j.welcomeState = 2;
    }
    if (!SendDirect(position, m, length, "Send track failed")) return false;
    // From step 2 on the joiner holds a place in CountConnections and may ask for the skin list
    // and the queue. A queued joiner that asks for the track again falls back from 3 to 2 here.
    j.admissionStep = 2;
    j.joinerPhase = 2;
    return true;
}

void CommonChecks(int position, int length, const uint8_t* b) {
    NetClient& j = Joiner(position);
    if (b[0] != 2 || b[1] != 6) {
        RefusePendingJoiner(position, GetEnglishText(26));
        return;
    }
    j.joinerVersion = uint16_t(b[2] | b[3] << 8);
    if ((b[6] | b[7] << 8) != GameCode) {
        ProtocolError(position, "Wrong game code :");
        return;
    }
    if (j.welcomeState == 0 && gWelcome.text[0]) j.welcomeState = 1;
    int type = b[5];
    if (type == 5) {
        if (!IsPrivateAddress(j.addressText)) {
            CloseJoiner(position);
            return;
        }
        if (RegisteredWithMaster()) {
            // The admission pauses here until the master answers; HandleAuthorisationVerdict then
            // takes it up again.
            ForwardLogin(position, length, b);
            return;
        }
        type = 3;  // without the master server a login goes on as a track request
    }
    switch (type) {
        case 0:
        case 3:
            if (length == HandshakeShortSize) {
                RefusePendingJoiner(position, HostVersionText());
                return;
            }
            // A registered host needs a master id before it goes on, either from an earlier login
            // verdict or from the ticket in this form.
            if (RegisteredWithMaster() && j.masterId == 0) {
                if (!TakeJoinTicket(position, type, length, b)) return;
            } else if (length == HandshakeLoginSize) {
                std::memset(j.userName, 0, sizeof j.userName);
                std::memcpy(j.userName, b + 12, 23);
            }
            if (type == 0) HandleQueueRequest(position);
            else HandleTrackRequest(position, AdmGet32(b + 8));
            return;
        case 4:
            ShowMessageLine(MessageKind::NetReport, "Connecting guest still alive");
            // Only a joiner that passed the checks may keep itself waiting.
            if (j.admissionStep >= 2) j.timeStamp = gNet->msClock;
            return;
        default: return;
    }
}

}  // namespace

uint32_t PasswordResponse(const char* password, uint32_t challenge) {
    uint8_t message[4];
    AdmPut32(message, challenge);
    // A result of 0 is turned into 1, because HandleTrackRequest takes an argument of 0 as a
    // request for a challenge and not as an answer.
    const uint32_t r = KeyedHash32(password, std::strlen(password), message, sizeof message);
    return r ? r : 1;
}

const char* HostVersionText() {
    static char text[32];
    std::snprintf(text, sizeof text, "Host is Korvane %s", ProgramVersion);
    return text;
}

bool CheckHandshakeType(int position, int type) {
    NetClient& j = Joiner(position);
    static const char* const labels[6] = {"Connect :", nullptr, nullptr, "Send Track :", "Alive :", "Host Auth :"};
    // Types 1 and 2 have no label and count as unknown, like numbers outside 0 to 5. On false the
    // joiner has been closed.
    if (type < 0 || type > 5 || !labels[type]) {
        ShowMessageLine(MessageKind::NetReport, "Unknown protocol : %s", j.addressText);
        CloseJoiner(position);
        return false;
    }
    ShowMessageLine(JoinLineKind(), "%s %s", labels[type], j.addressText);
    return true;
}

int CountConnections() {
    const NetState& n = *gNet;
    // The host itself is the 1, and a joiner from step 2 on holds a place before it is a guest: 3
    // guests and 1 such joiner give 5.
    int count = 1 + n.clientCount;
    for (int p = 0; p < n.joinerCount; ++p)
        if (n.clients[JoinerIndex(p)].admissionStep >= 2) ++count;
    return count;
}

int CountFreeAdminSlots() {
    int free = gConfig.adminSlots;
    for (int k = 0; k < gNet->clientCount; ++k)
        if (gNet->clients[k].admin) --free;
    return free < 0 ? 0 : free;
}

void HandleJoinerMessage(int position, int length, const uint8_t* b) {
    NetState& n = *gNet;
    if (position < 0 || position >= n.joinerCount) return;
    NetClient& j = Joiner(position);
    // Comes before any form is read, so during the lock period even the right password is refused.
    if (const int seconds = AddressLockSeconds(j.peer.address)) {
        RefuseLockedOut(position, seconds);
        return;
    }
    switch (length) {
        case 4:
            // The skin list goes only to a joiner that passed the password check.
            if (b[0] == 1 && j.admissionStep >= 2) SendSkinInfo(position);
            return;
        case HandshakeShortSize:
        case HandshakeTicketSize:
            if (CheckHandshakeType(position, b[5])) CommonChecks(position, length, b);
            return;
        case HandshakeLoginSize: {
            if (!CheckHandshakeType(position, b[5])) return;
            // The name field is read as a text below, so there has to be a zero among its 24
            // bytes.
            if (std::memchr(b + 12, 0, 24) == nullptr) {
                ProtocolError(position, "Unknown protocol :");
                return;
            }
            if (IsBanned(reinterpret_cast<const char*>(b + 12))) {
                RefuseNumbered(position, 25);
                return;
            }
            CommonChecks(position, length, b);
            return;
        }
        default: ProtocolError(position, "Unknown protocol :"); return;
    }
}

void HandleTrackRequest(int position, uint32_t argument) {
    NetClient& j = Joiner(position);
    j.timeStamp = gNet->msClock;
    // With a password set this takes two rounds: argument 0 gets a challenge and step 1, and the
    // next request brings the answer. Without one, the first request goes straight to the track
    // information, as does a request from step 2 on.
    if (j.admissionStep < 2) {
        const int maxConnections = MaxConnectionsSetting();
        if (CountConnections() >= maxConnections) {
            RefuseNumbered(position, 0);
            return;
        }
        if (HasGamePassword() || HasAdminPassword()) {
            if (argument == 0) {
                if (j.admissionStep != 0) {
                    CloseJoiner(position);
                    return;
                }
                j.passwordChallenge = FreshChallenge();
                uint8_t m[ChallengeSize];
                AdmPut32(m, j.passwordChallenge);
                if (!SendDirect(position, m, ChallengeSize, "Send request failed")) return;
                j.admissionStep = 1;
                return;
            }
            if (j.passwordChallenge == 0) {
                ProtocolError(position, "Unknown protocol :");
                return;
            }
            // The admin answer is tried first, and a joiner that gives it skips both the limit for
            // plain guests and the game password.
            if (HasAdminPassword() && argument == PasswordResponse(gConfig.gameAdmin, j.passwordChallenge)) j.admin = 1;
            if (!j.admin) {
                if (gConfig.adminSlots > 0) {
                    int plain = 0;
                    for (int k = 0; k < gNet->clientCount; ++k)
                        if (!gNet->clients[k].admin) ++plain;
                    for (int p = 0; p < gNet->joinerCount; ++p)
                        if (Joiner(p).admissionStep >= 2 && !Joiner(p).admin) ++plain;
                    // Keeps places free for admins: with 10 connections and 2 admin slots, 10 - 2
                    // - 1 = 7 plain guests fit, the 1 being the host. This joiner is below step 2
                    // and not yet counted, so the eighth finds plain at 7 and is refused.
                    if (plain >= maxConnections - gConfig.adminSlots - 1) {
                        RefuseNumbered(position, 0);
                        return;
                    }
                }
                if (HasGamePassword() && argument != PasswordResponse(gConfig.gamePass, j.passwordChallenge)) {
                    NoteWrongPassword(j.peer.address);
                    RefuseNumbered(position, 17);
                    return;
                }
            }
        }
    }
    SendTrackInfo(position);
}

void HandleQueueRequest(int position) {
    NetState& n = *gNet;
    NetClient& j = Joiner(position);
    if (j.admissionStep <= 1) {
        ShowMessageLine(MessageKind::NetReport, "Rejected unverified guest");
        CloseJoiner(position);
        return;
    }
    if (IsIncompleteGuest(j)) {
        ReportIncompleteGuest(j.peer.address, j.masterId, j.userName, 1);
        ShowMessageLine(MessageKind::NetReport, "Rejected incomplete guest : %s", j.addressText);
        CloseJoiner(position);
        return;
    }
    if (n.settings.trackChangeState != 0 || (gNetServices.isTrackLoading && gNetServices.isTrackLoading())) {
        RefuseNumbered(position, 1);
        return;
    }
    j.timeStamp = n.msClock;
    j.admissionStep = 3;
    int queue = 1;
    bool olderAtStep3 = false;
    // Lower positions are ahead. Those at step 2 or more raise the number shown, but just one at
    // step 3 holds this joiner back: with one ahead at step 2 and another at step 3 it is told 3.
    for (int p = 0; p < position; ++p) {
        if (Joiner(p).admissionStep >= 2) ++queue;
        if (Joiner(p).admissionStep == 3) olderAtStep3 = true;
    }
    // One joiner at a time goes on: joinerState has to be free, QueueGapMs must have passed since
    // the last start information, and no guest may be in the middle of a kick. A joiner told to
    // wait is judged afresh at its next request.
    const bool goOn = !olderAtStep3 && n.joinerState == JS_NONE &&
                      n.msClock - n.admission.lastStartInfoMs > QueueGapMs && !AnyGuestBeingKicked();
    const uint8_t m[QueueReplySize] = {uint8_t(gConfig.connToMaster), uint8_t(goOn ? 0 : queue)};
    if (!SendDirect(position, m, QueueReplySize, "Send OK failed")) return;
    if (!goOn) {
        ShowMessageLine(MessageKind::NetReport, "Queue position %d", queue);
        return;
    }
    ShowMessageLine(MessageKind::NetReport, "Sent OK to new guest");
    j.joinerPhase = 1;
    // Taking joinerState makes the others wait, and udpStage 1 marks this joiner as the one
    // HandleUdpHello looks for.
    n.joinerState = JS_TOLD_OK;
    j.udpStage = 1;
}

void HandleUdpHello(const platform::SocketAddress& from) {
    NetState& n = *gNet;
    int position = -1;
    for (int p = 0; p < n.joinerCount; ++p)
        if (Joiner(p).udpStage == 1 && Joiner(p).socket >= 0) position = p;
    if (position < 0) return;
    NetClient& j = Joiner(position);
    // The hello has to come from the address of the joiner's own connection. The port is learned
    // here, and one already known means that a hello was taken before.
    if (j.udpAddress.port != 0 || from.address != j.peer.address) return;
    j.udpAddress = from;
    uint8_t m[HostSettingsSize] = {};
    AdmPut32(m, uint32_t(gConfig.mpRules));
    AdmPut32(m + 4, uint32_t(gConfig.mpFlags));
    m[10] = 0;  // start rule
    if (!SendDirect(position, m, HostSettingsSize, "Send host settings failed")) return;
    j.timeStamp = n.msClock;
    j.udpStage = 2;
    SendUdpAcknowledgement(from);
    j.timeStamp = n.msClock;
    j.udpStage = 0;
    if (AnyGuestBeingKicked()) {
        // A kick began after the OK was sent, so the joiner goes back to the queue, told position
        // 1. It stays at step 3, and the cleared address and joinerState let it be told OK and
        // send its hello again.
        j.joinerPhase = 2;
        j.udpAddress = platform::SocketAddress{};
        n.joinerState = JS_NONE;
        const uint8_t delay[QueueReplySize] = {0, 1};
        if (SendDirect(position, delay, QueueReplySize, "Send delay failed"))
            ShowMessageLine(MessageKind::NetReport, "Last second delay");
        return;
    }
    if (IsIncompleteGuest(j)) {
        ReportIncompleteGuest(j.peer.address, j.masterId, j.userName, 2);
        ShowMessageLine(MessageKind::NetReport, "Could not accept incomplete guest : %s", j.addressText);
        CloseJoiner(position);
        return;
    }
    SendUdpAcknowledgement(from);
    AcceptJoiner(position);
}

void AcceptJoiner(int position) {
    NetState& n = *gNet;
    // Joiners hold the top joinerCount places, this one included, so the guest needs a free place
    // below them.
    if (n.clientCount >= MaxNetClients - n.joinerCount) return;
    NetClient& j = Joiner(position);
    j.receivedCount = 0;
    const int k = n.clientCount;
    NetClient& c = n.clients[k];
    MoveNetClient(j, c);
    // The pending record is cleared; its closed socket makes the next poll remove it.
    ClearNetClient(j);
    c.sendBuffer.Init();
    uint8_t info[HostInfoSize] = {};
    char name[32] = {};
    uint8_t configuration = 0, reversed = 0, lighting = 0;
    if (gAdmissionServices.trackInfo) gAdmissionServices.trackInfo(name, &configuration, &reversed, &lighting);
    std::memcpy(info, gConfig.gameName, 31);
    info[33] = configuration;
    info[34] = reversed;
    info[35] = lighting;
    std::memcpy(info + 36, name, 31);
    c.active = 1;
    SendToClientFramed(k, info, HostInfoSize);
    const bool taken = c.active != 0;
    c.active = 0;
    // clientCount has not been raised yet, so after a failed send place k is cleared and stays
    // free for the next guest.
    if (!taken) {
        ShowMessageLine(MessageKind::NetReport, "Error sending host info");
        n.joinerState = JS_NONE;
        CloseClient(c);
        ClearNetClient(c);
        return;
    }
    ShowMessageLine(MessageKind::NetReport, "Sent host info to new guest");
    n.joinerState = JS_ACCEPTED;
    ++n.clientCount;
    c.positionTransport = 2;
    // Taken after the increase: the guest at index 0 gets connection 1, as 0 is the host's.
    c.connectionIndex = uint8_t(n.clientCount);
    c.timeStamp = n.msClock;
    SendUdpAcknowledgement(c.udpAddress);
}

void RefusePendingJoiner(int position, const char* text) {
    uint8_t m[RefusalSize] = {};
    CopyFixedText(reinterpret_cast<char*>(m), text, RefusalSize);
    const int index = JoinerIndex(position);
    gNet->clients[index].active = 1;
    SendOnClient(index, m, RefusalSize);
    gNet->clients[index].active = 0;
    CloseJoiner(position);
}

void RefusePendingJoinerNumbered(int position, int textNumber) {
    RefuseWithLine(position, GetEnglishText(textNumber));
}

void SendSkinInfo(int position) {
    uint8_t records[64][24] = {};
    int count = gAdmissionServices.collectSkins ? gAdmissionServices.collectSkins(records, 64) : 0;
    count = count < 0 ? 0 : count > 64 ? 64 : count;
    // A message holds 8 records: 20 of them need (20 + 7) / 8 = 3 messages with 8, 8 and 4. With
    // no records one empty message still goes out, since byte 1 of the last message marks the end.
    const int messages = count == 0 ? 1 : (count + 7) / 8;
    for (int m = 0; m < messages; ++m) {
        uint8_t out[SkinInfoSize] = {0, uint8_t(m + 1 == messages ? 1 : 0), 0, 0};
        for (int r = 0; r < 8 && m * 8 + r < count; ++r) std::memcpy(out + 4 + r * 24, records[m * 8 + r], 24);
        if (!SendDirect(position, out, SkinInfoSize, "Send skin info failed")) return;
    }
}

void RefuseJoiner(int textNumber) {
    NetState& n = *gNet;
    if (n.clientCount < 1) return;
    // Acts on the newest guest, which AcceptJoiner has already moved, and not on a waiting joiner.
    // The packet is flushed before the close so that the reason can still go out.
    const int k = n.clientCount - 1;
    NetClient& c = n.clients[k];
    c.active = 1;
    uint8_t m[68] = {43, 0, 0, 0};
    CopyFixedText(reinterpret_cast<char*>(m + 4), GetEnglishText(textNumber), 64);
    SendToClientFramed(k, m, sizeof m);
    ShowMessageLine(JoinLineKind(), "Can't add guest - %s", NetText(nullptr, GetEnglishText(textNumber)));
    FlushClient(k, false);
    CloseClient(c);
}

void AcceptNewGuestDetails(const uint8_t* p, int length) {
    NetState& n = *gNet;
    // Connections include the host: with 2 guests there are 3. Once AcceptJoiner has added a third
    // guest clientCount is 3 as well, and this equality shows that one guest still has no
    // connection.
    if (n.clientCount < 1 || n.connectionCount != n.clientCount) return;
    NetClient& c = n.clients[n.clientCount - 1];
    if (c.socket < 0) return;
    char trackName[32] = {};
    uint8_t unused = 0;
    const bool track = gAdmissionServices.trackInfo && gAdmissionServices.trackInfo(trackName, &unused, &unused, &unused);
    // The tests run from left to right, so p[27], the last byte of the name field, is read after
    // the length is known to fit.
    if (!track || ValidatePacketSize(p, length) != 0 || length != GuestDetailsSize || p[0] != 24 ||
        n.joinerState != JS_ACCEPTED || p[27] != 0) {
        RefuseJoiner(13);
        return;
    }
    c.joinerPhase = 0;
    if (n.settings.trackChangeState != 0) {
        RefuseJoiner(1);
        return;
    }
    char name[24] = {};
    std::memcpy(name, p + 4, 23);
    // The wished name is tried first, then the user name the guest was admitted with, then P1, P2
    // and so on up to P999.
    if (IsNameInUse(name, -1)) {
        if (c.userName[0] && !IsNameInUse(c.userName, -1)) {
            std::memcpy(name, c.userName, 23);
        } else {
            for (int k = 1; k < 1000; ++k) {
                std::snprintf(name, sizeof name, "P%d", k);
                if (!IsNameInUse(name, -1)) break;
            }
        }
    }
    c.timeStamp = 0;
    const int id = AllocateUniqueId();
    if (id == 0) {
        RefuseJoiner(0);
        return;
    }
    SendUdpAcknowledgement(c.udpAddress);
    uint8_t packet[60] = {20, uint8_t(id), c.admin, 0};
    std::memcpy(packet + 4, name, 23);
    std::memcpy(packet + 28, p + 28, 8);  // number plate
    packet[35] = 0;
    std::memcpy(packet + 36, c.userName, 23);
    QueueGamePacket(packet, sizeof packet);
    SendBundle();
    ShowMessageLine(MessageKind::NetReport, "Sent new user packet");
    n.joinerState = JS_PROTECTED;
    n.admission.protectedSince = n.netTime;
    FreeBundleStash();
}

void HandleAuthorisationVerdict(const uint8_t verdict[8]) {
    int position = -1;
    for (int p = 0; p < gNet->joinerCount && position < 0; ++p)
        if (Joiner(p).loginTag != 0 && Joiner(p).loginTag == verdict[0] && Joiner(p).socket >= 0) position = p;
    if (position < 0) {
        ShowMessageLine(MessageKind::NetReport, "Master authorisation : joiner not found");
        return;
    }
    NetClient& j = Joiner(position);
    // Cleared before the verdict is acted on, so a second verdict for the same login finds no
    // joiner.
    j.loginTag = 0;
    switch (verdict[1]) {
        case 0:
            j.masterId = AdmGet32(verdict + 4);
            ReportAuthorised(position);
            // Argument 0 makes this a first track request, so the guest gets a password challenge
            // or, without passwords, the track information at once.
            HandleTrackRequest(position, 0);
            return;
        case 1: RefuseNumbered(position, 6); return;
        case 2: RefuseNumbered(position, 9); return;
        case 3: RefuseNumbered(position, 8); return;
        case 8: RefuseNumbered(position, 60); return;
        // Held to 999 while still unsigned, so a large number cannot turn into a negative int.
        case 9: RefuseLockedOut(position, int(AdmGet32(verdict + 4) > 999 ? 999 : AdmGet32(verdict + 4))); return;
        default: RefuseNumbered(position, 13); return;
    }
}

void InstallGuestAdmission() {
    // These hooks are how the master link and the network services reach the admission. The
    // refusal installed is the one that takes a text number and shows a line, and the lambda swaps
    // the order of packet and length.
    gMasterAdmission.verdict = HandleAuthorisationVerdict;
    gNetServices.joinerMessage = HandleJoinerMessage;
    gNetServices.refusePendingJoiner = RefusePendingJoinerNumbered;
    gNetServices.newGuestMessage = [](int length, const uint8_t* packet) { AcceptNewGuestDetails(packet, length); };
    gNetServices.pollUdp = PollHostUdp;
}
