// The master-server connection: connecting on a worker, the first request, the three send forms, reading, and
// the host's handling of what the master sends.
#include "net/master_link.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "core/command_line.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "net/immediate_packets.h"
#include "net/join_tickets.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/send_cycle.h"

// Keeps the single TCP connection to the master server in gMaster and exchanges messages over it,
// each behind a one-byte length. An attempt runs in a fixed order: resolve, connect, read the
// hello for its nonce, then send a request whose proof covers that nonce; active is set last.
// After that the owner calls PollMaster, which reassembles the stream and hands complete messages
// to a handler, for a host HandleMasterPacketHost. Failed sends and broken reads close the
// connection, so callers learn of a loss from a false return or from IsMasterOpen.
MasterRecord gMaster;
MasterAdmissionServices gMasterAdmission;
MasterCommandServices gMasterCommands;

namespace {

constexpr uint8_t MasterGameCode = 29;
constexpr uint8_t MasterKindProgram = 25, MasterKindDedicated = 27;
const uint8_t MasterVersionHead[4] = {2, 6, 69, 0};

struct MasterAccount {
    char userName[24] = {};
    AccountKey key;
    // True only when a non-empty password was given and the key derivation succeeded; each
    // function that uses the key tests it first.
    bool hasPassword = false;
};
MasterAccount gAccount;

// Low byte first whatever the machine's own order is, and bits above the low 16 are dropped:
// 0x1234 goes out as 34 12.
void PutMaster16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void PutMaster32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t GetMaster32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
// Copies at most width - 1 bytes, so the field keeps a closing zero: 40 characters into a 32-byte
// field leave 31. Clearing first keeps stale bytes out of what is sent.
void CopyMasterText(uint8_t* field, size_t width, const char* text) {
    std::memset(field, 0, width);
    std::memcpy(field, text, strnlen(text, width - 1));
}
// Reads four bytes of p, so callers must know the length before asking.
bool HasMasterTag(const uint8_t* p, const char* tag) {
    return std::memcmp(p, tag, 3) == 0 && p[3] == 0;
}

bool IsDedicatedMasterUser() {
    return gMainLoop.dedicatedMode != DedicatedNone;
}

// For failures once a socket is open; the earlier ones in ConnectToMaster have nothing to close
// and only store their code.
void CloseOnFailure(int code) {
    CloseClientSocket(gMaster.client);
    gMaster.result = code;
}

// The server's first message on a connection, [12]["HLO"][0][nonce]; read on the worker before anything is sent,
// so nothing else can have arrived with it. Its nonce goes into gMaster.nonce.
bool ReceiveMasterHello(int socket) {
    uint8_t hello[1 + MasterHelloBytes];
    size_t got = 0;
    // One deadline for the whole hello, so a server that trickles single bytes gets no fresh wait
    // for each. The steady clock keeps a change of the system time from moving it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(MasterHelloWaitMs);
    while (got < sizeof hello) {
        const int n = platform::ReceiveBytes(socket, hello + got, sizeof hello - got);
        // A count of 0 means the server closed the connection. A negative one is tolerated only as
        // "nothing there yet", which leads to the short sleep below.
        if (n == 0 || (n < 0 && platform::LastSocketError() != platform::SocketError::WouldBlock)) return false;
        if (n > 0) {
            got += size_t(n);
            continue;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The length byte must match exactly as well as the tag; on a mismatch gMaster.nonce is left
    // as it was.
    if (hello[0] != MasterHelloBytes || !HasMasterTag(hello + 1, "HLO")) return false;
    std::memcpy(gMaster.nonce, hello + 5, MasterNonceBytes);
    return true;
}

}  // namespace

// Replacing the whole record first drops the old key, so an empty password or a failed derivation
// cannot leave the previous account's key in use. The key is derived from the name as stored in
// the field, the same one the request carries.
void SetMasterAccount(const char* userName, const char* password) {
    gAccount = MasterAccount{};
    CopyFixedText(gAccount.userName, userName, sizeof gAccount.userName);
    gAccount.hasPassword = password[0] != 0 && DeriveAccountKey(gAccount.userName, password, gAccount.key);
}

const char* MasterAccountName() {
    return gAccount.userName;
}

// On false the value behind check is untouched, so the caller must look at the return value first.
bool MasterSkinCheck(uint32_t* check) {
    if (!gAccount.hasPassword) return false;
    *check = SkinCheckValue(gAccount.key, gAccount.userName);
    return true;
}

bool HostLoginAnswer(const char* hostName, uint32_t challenge, uint32_t* proof) {
    if (!gAccount.hasPassword) return false;
    *proof = HostLoginProof(gAccount.key, hostName, challenge);
    return true;
}

// Offsets in the request: tag at 0, job at 6, host flags at 7, job data from 8 to 39, user name
// from 40 to 63, kind at 64, a job option at 65, seed at 66, proof at 68, game port at 72 and game
// code at 74. Bytes a job does not use stay 0 from the initial clear, and the proof covers them
// too.
void BuildMasterRequest(int job, uint8_t out[MasterRequestBytes]) {
    std::memset(out, 0, MasterRequestBytes);
    std::memcpy(out, "QZT", 4);
    out[4] = 4;
    // The top bit is set and the low four bits carry the job: MasterJobMeeting, 5, becomes 133.
    out[6] = uint8_t(128 + (job & 0x0F));
    uint8_t* data = out + 8;
    switch (job) {
    case MasterJobList:
        std::memcpy(data, MasterVersionHead, 4);
        PutMaster32(data + 4, uint32_t(gConfig.rulesY));
        PutMaster32(data + 8, uint32_t(gConfig.rulesN));
        PutMaster32(data + 12, uint32_t(gConfig.flagsY));
        PutMaster32(data + 16, uint32_t(gConfig.flagsN));
        PutMaster32(data + 20, uint32_t(gConfig.mpFilter));
        out[65] = uint8_t(gConfig.update != 0);  // the master may answer with an update offer
        break;
    case MasterJobJoinByName:
        CopyMasterText(data, 32, gConfig.serverName);
        break;
    case MasterJobRegisterHost:
        CopyMasterText(data, 32, gConfig.gameName);
        // The bits add up: a host with a game password and connToMaster at 2 sends 1 + 128 = 129.
        out[7] = uint8_t((gConfig.gamePass[0] ? 1 : 0) | (gHostOptions.modified > 0 ? 4 : 0) |
                         (gConfig.connToMaster == 2 ? 128 : 0));
        PutMaster16(out + 72, ParsePortNumber(gConfig.gamePort));
        break;
    case MasterJobFindUser:
        CopyMasterText(data, 32, gConfig.findUser);
        break;
    case MasterJobMeeting:
        // CloseMasterConnection clears this mode, so it has to be set after any close and before
        // the request is built.
        out[65] = gMaster.meetingMode;
        break;
    case MasterJobUpdateReport:
        std::memcpy(data, MasterVersionHead, 4);
        out[65] = uint8_t(gConfig.update != 0);
        break;
    default:
        break;
    }
    CopyMasterText(out + 40, 24, gAccount.userName);
    out[64] = IsDedicatedMasterUser() ? MasterKindDedicated : MasterKindProgram;
    PutMaster16(out + 74, MasterGameCode);
    if (gAccount.hasPassword) {
        // A seed of the system's random source: the request is built on a worker thread, where stepping the
        // frame's shared generator would race the main thread. The proof covers the whole request (its own field
        // still 0) and the nonce of this connection's hello.
        PutMaster16(out + 66, NewLoginSeed());
        // Has to remain the last write: a byte changed after this would no longer match the proof.
        PutMaster32(out + 68, MasterRequestProof(gAccount.key, gMaster.nonce, out, MasterRequestBytes));
    }
}

bool SendMasterRequest(int job) {
    uint8_t request[1 + MasterRequestBytes] = {MasterRequestBytes};
    BuildMasterRequest(job, request + 1);
    // A short send counts as a failure, because the rest is not sent later and the master would be
    // left inside an unfinished frame.
    if (platform::SendBytes(gMaster.client.socket, request, sizeof request) != int(sizeof request)) {
        CloseOnFailure(MasterResultSend);
        return false;
    }
    return true;
}

// Blocks its caller through name resolution, the connect and the wait for the hello, so it is run
// on a worker thread. Only the host's registration passes bind as true.
bool ConnectToMaster(int job, bool bind) {
    // Cleared before anything can fail, so other threads do not take the last attempt's outcome
    // for this one's.
    gMaster.result = MasterResultNone;
    gMaster.active = 0;
    uint32_t address = 0;
    if (!platform::ResolveIPv4(gConfig.masterHost, &address)) {
        gMaster.result = MasterResultResolve;
        return false;
    }
    ClearNetClient(gMaster.client);
    gMaster.client.peer = {address, uint16_t(gConfig.masterPort)};
    // A host set to one address ("Game IP ") meets the master from that address, as its guests see it.
    uint32_t local = 0;
    // A gameIp that does not parse falls back to 0, the same as having none set.
    if (bind && gConfig.gameIp[0] && !platform::ParseIPv4(gConfig.gameIp, &local)) local = 0;
    bool bindFailed = false;
    const int socket = platform::ConnectTcpFrom(local, address, uint16_t(gConfig.masterPort), &bindFailed);
    if (socket == platform::InvalidSocket) {
        // Keeps a refused local address, which points to the host's own setting, apart from a
        // server that cannot be reached.
        gMaster.result = bindFailed ? MasterResultBind : MasterResultConnect;
        return false;
    }
    gMaster.client.socket = socket;
    // Messages here are small, and without this the system may hold them back to merge them with
    // later ones.
    platform::SetNoDelay(socket);
    platform::FormatAddress(address, gMaster.client.addressText);
    if (!ReceiveMasterHello(socket)) {
        CloseOnFailure(MasterResultConnect);
        return false;
    }
    if (!SendMasterRequest(job))
        return false;
    gMaster.silenceMs = 0;
    gMaster.pingSent = 0;
    // Set after the socket and the counters, so a thread that sees 1 finds them ready.
    gMaster.active = 1;
    return true;
}

bool StartMasterThread(int job) {
    int expected = 0;
    // Test and claim are one atomic step, so two callers cannot both start a worker.
    if (!gMaster.threadRunning.compare_exchange_strong(expected, 1))
        return false;
    // Done before the thread exists: a caller that looks right after the return must not see the
    // previous job's result.
    gMaster.result = MasterResultNone;
    gMaster.active = 0;
    std::thread worker([job] {
        ConnectToMaster(job, false);
        // Cleared last, when result and active are final. The thread is detached, so this is the
        // only sign that it has ended.
        gMaster.threadRunning = 0;
    });
    worker.detach();
    return true;
}

const char* MasterConnectResultText(int result, bool* help) {
    // Written for every result, so the caller need not set it beforehand; a null help is allowed.
    if (help) *help = result == MasterResultResolve || result == MasterResultConnect;
    switch (result) {
    case MasterResultResolve: return "Could not resolve address of master server";
    case MasterResultConnect: return "Could not connect to master server";
    case MasterResultSocket: return "ConnectToMaster : Error opening socket";
    case MasterResultSelect: return "ConnectToMaster : WSAEventSelect failed";
    case MasterResultSend: return "ConnectToMaster : failed to send data";
    case MasterResultBind: return "ConnectToMaster : bind failed";
    default: return "";
    }
}

bool SendToMaster(const uint8_t* bytes, int length) {
    // The prefix is a single byte, hence the limit of 255, and the 256-byte buffer holds it plus
    // the longest payload. Length 0 is refused.
    if (length < 1 || length > 255 || gMaster.client.socket == platform::InvalidSocket) return false;
    uint8_t framed[256];
    framed[0] = uint8_t(length);
    std::memcpy(framed + 1, bytes, size_t(length));
    // After a partial send the master would read the next message as the missing rest, so the
    // connection is given up instead of used further.
    if (platform::SendBytes(gMaster.client.socket, framed, size_t(length) + 1) != length + 1) {
        CloseMasterConnection();
        return false;
    }
    return true;
}

bool SendMasterPacket(const uint8_t* data, int type, int length, int connectionIndex) {
    // 250 data bytes plus the five of tag and type make 255, the most a length byte can state.
    if (length < 0 || length > MasterMaxTypedData) return false;
    if (connectionIndex >= 0 && connectionIndex < MaxConnections)
        gNet->connections[connectionIndex].masterDeadline = gNet->msClock + 240000;
    uint8_t payload[5 + MasterMaxTypedData];
    std::memcpy(payload, "KMX", 4);
    payload[4] = uint8_t(type);
    if (length) std::memcpy(payload + 5, data, size_t(length));
    if (gMaster.client.socket == platform::InvalidSocket) return false;
    uint8_t framed[256];
    // With 8 data bytes the prefix is 13 and 14 bytes go out in all.
    framed[0] = uint8_t(length + 5);
    std::memcpy(framed + 1, payload, size_t(length) + 5);
    if (platform::SendBytes(gMaster.client.socket, framed, size_t(length) + 6) != length + 6) {
        ShowMessageLine(MessageKind::NetReport, "NET ERROR : %s",
                        platform::SocketErrorName(platform::LastSocketError()));
        CloseMasterConnection();
        return false;
    }
    return true;
}

bool SendMasterByte(uint8_t byte) {
    return SendToMaster(&byte, 1);
}

namespace {

// The stream callback has no parameter for the handler, so PollMaster parks it here during the
// call. That makes polling a matter for one thread at a time; MasterUpkeep stays away while a
// worker runs.
MasterHandler gPollHandler = nullptr;

void DeliverMasterMessage(int, int length, const uint8_t* message) {
    gMaster.silenceMs = 0;
    gMaster.pingSent = 0;
    if (gPollHandler) gPollHandler(length, message);
}

}  // namespace

bool PollMaster(MasterHandler handler) {
    NetClient& c = gMaster.client;
    if (c.socket == platform::InvalidSocket) return false;
    platform::SocketPoll poll;
    poll.socket = c.socket;
    if (!platform::PollSockets(&poll, 1) || poll.failed) {
        CloseMasterConnection();
        return false;
    }
    // An idle connection is the normal case and returns true. A closed one goes on to the read, so
    // that bytes which arrived before the close are still delivered.
    if (!poll.readable && !poll.closed) return true;
    const int room = StreamBufferSize - c.receivedCount;
    // A full buffer yields 0 and ends the connection below, since a message that cannot be
    // completed would block those behind it.
    const int got = room > 0 ? platform::ReceiveBytes(c.socket, c.buffer + c.receivedCount, size_t(room)) : 0;
    if (got < 0 && platform::LastSocketError() == platform::SocketError::WouldBlock) return true;
    if (got < 1) {
        CloseMasterConnection();
        return false;
    }
    gPollHandler = handler;
    const int broken = ReassembleStream(c, 0, got, DeliverMasterMessage);
    gPollHandler = nullptr;
    if (broken) {
        CloseMasterConnection();
        return false;
    }
    // Asked afresh because the handler may have closed the connection itself, for instance when
    // its reply to a join request could not be sent.
    return gMaster.client.socket != platform::InvalidSocket;
}

bool IsMasterOpen() {
    return gMaster.client.socket != platform::InvalidSocket;
}

// Dropping the received bytes keeps half a message of this connection from being joined to the
// next one's first. The result code is kept, so the reason of a failure can still be shown;
// ResetMasterRecord clears it.
void CloseMasterConnection() {
    gMaster.active = 0;
    CloseClientSocket(gMaster.client);
    gMaster.client.receivedCount = 0;
    gMaster.meetingMode = 0;
}

void ResetMasterRecord() {
    CloseMasterConnection();
    ClearNetClient(gMaster.client);
    gMaster.result = MasterResultNone;
}

bool IsReportingToMaster() {
    return gNet && gNet->hostFlag && gNet->multiplayerMode && !gNet->replayPlayback && IsMasterOpen();
}

namespace {

void KickByMasterId(uint32_t masterId) {
    ShowMessageLine(MessageKind::NetReport, "Guest must be kicked");
    // Starts at 1 so that the host's own entry is never marked. Each connection with the id only
    // gets its kick mark here; nothing is closed.
    for (int i = 1; i < gNet->connectionCount && i < MaxConnections; ++i)
        if (gNet->connections[i].masterId == masterId) gNet->connections[i].kick = KickKicked;
}

void StoreMasterFlags(uint32_t flags) {
    gMaster.masterFlags = flags;
    if (gNet->connectionCount > 1) {
        // Guests get the low 16 bits only: flags of 1 give 72, 0, 1, 0.
        const uint8_t packet[4] = {72, 0, uint8_t(flags), uint8_t(flags >> 8)};
        QueueGamePacket(packet, sizeof packet);
    }
}

void StoreAcceptedVersions(const uint8_t* words) {
    gMaster.acceptedVersionCount = 0;
    for (int i = 0; i < 16; ++i) {
        const uint16_t word = uint16_t(words[2 * i] | words[2 * i + 1] << 8);
        // Zero words are skipped, so the list is packed at the front: 5, 0, 7 and then zeros store
        // 5 and 7 with a count of 2. Entries past the count may be old.
        if (word) gMaster.acceptedVersions[gMaster.acceptedVersionCount++] = word;
    }
}

void HandleMasterText(const uint8_t* bytes) {
    const int32_t target = int32_t(GetMaster32(bytes));
    char text[64];
    // The text may fill its field without a closing zero, so one is put in the last byte.
    std::memcpy(text, bytes + 4, 63);
    text[63] = 0;
    // Target -1 is a command, the host's own id a line for this screen, 0 a text for all guests,
    // and other values a single user. The own-id case excludes 0 because a host without an id has
    // hostMasterId 0 and would otherwise keep broadcasts to itself.
    if (target == -1) {
        if (gMasterCommands.runCommand)
            gMasterCommands.runCommand(text);
        else
            ShowMessageLine(MessageKind::Log, "Master command not run : %s", text);
    } else if (target != 0 && uint32_t(target) == gMaster.hostMasterId) {
        if (text[0] == ':')
            ShowMessageLine(MessageKind::Line, "%s", text + 1);
        else
            ShowMessageLine(MessageKind::Notice, "%s", NetText(text, text));
    } else {
        uint8_t packet[68] = {43, 0, 0, 0};
        std::memcpy(packet + 4, text, 63);
        if (target == 0) {
            HostBroadcastImmediate(packet, sizeof packet);
        } else {
            for (int i = 1; i < gNet->connectionCount && i < MaxConnections; ++i) {
                if (gNet->connections[i].masterId != uint32_t(target)) continue;
                const int client = FindClientByConnection(i);
                // A connection without a client gives a negative number and is passed over.
                if (client >= 0) SendImmediatePacket(client, packet, sizeof packet);
            }
        }
    }
}

void AnswerJoinRequest(const uint8_t* request) {
    ShowMessageLine(MessageKind::NetReport, "Guest wants to join");
    // With no admission installed the answer is 2, host full, so nobody is let in unchecked.
    const int answer = gMasterAdmission.joinRequest ? gMasterAdmission.joinRequest(request) : 2;
    uint8_t reply[12] = {'J', 'O', 'K', 0};
    // These four bytes go back unchanged; they are all that ties the reply to its request.
    std::memcpy(reply + 4, request + 24, 4);
    PutMaster16(reply + 8, uint16_t(answer));
    SendToMaster(reply, sizeof reply);
}

}  // namespace

// The length selects the message and is tested before any byte is read, so each handler can rely
// on its size. Any message, even an unexpected one, counts as a sign of life.
void HandleMasterPacketHost(int length, const uint8_t* bytes) {
    gMaster.silenceMs = 0;
    gMaster.pingSent = 0;
    // A single byte carries nothing beyond that sign of life.
    if (length == 1) return;
    if (length == 4) return KickByMasterId(GetMaster32(bytes));
    if (length == 8 && HasMasterTag(bytes, "MGS")) return StoreMasterFlags(GetMaster32(bytes + 4));
    // Verdicts have no tag; their zero third byte sets them apart from "MGS", which has a letter
    // there.
    if (length == 8 && bytes[2] == 0) {
        if (gMasterAdmission.verdict) gMasterAdmission.verdict(bytes);
        return;
    }
    if (length == 32) return AnswerJoinRequest(bytes);
    if (length == 36 && HasMasterTag(bytes, "HAV")) return StoreAcceptedVersions(bytes + 4);
    if (length == 60 && HasMasterTag(bytes, "MHC")) {
        uint8_t packet[60] = {78, 0, 0, 0};
        std::memcpy(packet + 4, bytes + 4, 56);
        QueueGamePacket(packet, sizeof packet);
        return;
    }
    if (length == 68) return HandleMasterText(bytes);
    ShowMessageLine(MessageKind::NetReport, "Unexpected master packet");
}

void ReportIncompleteGuest(uint32_t address, uint32_t masterId, const char* userName, int reason) {
    uint8_t data[68] = {};
    CopyMasterText(data, 32, gConfig.gameName);
    // High byte first, unlike the other numbers sent here: 0x0A000001 becomes 10, 0, 0, 1.
    data[32] = uint8_t(address >> 24);
    data[33] = uint8_t(address >> 16);
    data[34] = uint8_t(address >> 8);
    data[35] = uint8_t(address);
    PutMaster32(data + 36, masterId);
    CopyMasterText(data + 40, 24, userName);
    data[64] = uint8_t(reason);
    SendMasterPacket(data, 39, sizeof data, -1);
}

namespace {

// Only the first three letters of code are sent, and the code also sets the length: 32 bytes for
// "JNJ" with the user name, 12 for "JOL", 8 for others. If no connection has the id, the name
// stays empty.
void ReportToMaster(const char* code, uint32_t masterId) {
    if (!IsReportingToMaster()) return;
    uint8_t record[32] = {};
    std::memcpy(record, code, 3);
    PutMaster32(record + 4, masterId);
    if (std::strcmp(code, "JNJ") == 0) {
        for (int i = 0; i < gNet->connectionCount && i < MaxConnections; ++i)
            if (gNet->connections[i].masterId == masterId) std::memcpy(record + 8, gNet->connections[i].userName, 23);
        SendToMaster(record, 32);
        return;
    }
    SendToMaster(record, std::strcmp(code, "JOL") == 0 ? 12 : 8);
}

}  // namespace

void InstallMasterLink() {
    gNetServices.closeMasterConnection = CloseMasterConnection;
    gNetServices.masterReport = ReportToMaster;
    gMasterAdmission.joinRequest = HandleJoinRequest;
}
