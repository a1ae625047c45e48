// A guest's join (see join_client.h).
#include "net/join_client.h"

#include <cstdio>
#include <cstring>
#include <strings.h>
#include <thread>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/downloads.h"
#include "net/guest_admission.h"
#include "net/immediate_packets.h"
#include "net/master_link.h"
#include "net/master_reports.h"
#include "net/net_clock.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/packet_ring.h"
#include "net/packet_table.h"
#include "net/saved_passwords.h"
#include "net/send_cycle.h"
#include "net/udp_link.h"
#include "platform/net/socket.h"
#include "platform/system/files.h"
#include "vehicle/skin_files.h"

// Shared between the game's thread and the connect threads. State 0 is free, 1 is a running
// attempt and 2 an abandoned one whose thread has yet to finish. Progress goes from 0 to 1 when
// TCP is connected and to 2 when the handshake is sent and the host is in the client table.
ConnectSlot gConnectSlots[ConnectSlotCount];
JoinServices gJoinServices;
// UpdateJoin points this at its session on each call, because HandleJoinReply and IPC are plain
// stream handlers without a session argument. While it is null they ignore what arrives.
JoinSession* gJoin = nullptr;
// Filled from the master server's reply and written into handshakes of type 0 and 3. BeginJoin
// clears it, so a ticket from an earlier join is not sent to another host.
GuestJoinTicket gGuestTicket;

namespace {

// Used for several stages in turn: the TCP connect, track information, skin list, admission, guest
// information and start packets. Each compares it with j.stamp, so a stage that should get the
// full time must renew the stamp.
constexpr uint32_t HostReplyWaitMs = 8000;
constexpr uint32_t FirstFrameWaitMs = 20000;
constexpr uint32_t JoinMasterWaitMs = 20000;
constexpr int MasterJoinReplySize = 20;
constexpr uint32_t QueueRepeatMs = 1000;
constexpr uint32_t HelloRepeatMs = 200;
constexpr uint32_t AliveMs = 4000;
constexpr uint32_t WelcomePauseMs = 4000;
constexpr uint32_t ReconnectWaitMs = 2000;
constexpr char VersionLetter = 'E';

// Numbers travel low byte first whatever the machine's own order: 0x01020304 is written as 04 03
// 02 01.
void JoinPut32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t JoinGet32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The user name a login carries: the account's, else (a local network) the driver's player name.
void LoginUserName(char out[24]) {
    // The field is zeroed and at most 23 bytes are copied into it, so the last byte stays zero as
    // the terminator.
    std::memset(out, 0, 24);
    if (MasterAccountName()[0]) {
        std::memcpy(out, MasterAccountName(), 23);
        return;
    }
    char nameAndPlate[32] = {};
    if (gJoinServices.playerNameAndPlate) gJoinServices.playerNameAndPlate(nameAndPlate);
    else std::memcpy(nameAndPlate, gConfig.plyName, 23);
    std::memcpy(out, nameAndPlate, 23);
}

void ShowJoinMessage(JoinSession& j, const char* text) {
    CopyFixedText(j.message, text, sizeof j.message);
    // The count lets JoinMasterReply see that a text was shown while it was polling, even if it is
    // the same text as before.
    ++j.messageCount;
    ShowMessageLine(MessageKind::MessageBox, "%s", text);
}

// Leaves the join at once and closes the network, for stages before the race has been set up. Null
// text means that the reason has already been shown. Later failures go through EndJoin.
void ReturnToForm(JoinSession& j, const char* text) {
    if (text) ShowJoinMessage(j, text);
    j.state = JoinForm;
    CloseNetwork();
}

// Only raises the flag, so it can be called from inside a receive handler. The teardown happens at
// the start of the next UpdateJoin, which then returns Ended. Callers still have to return or
// break themselves.
void EndJoin(JoinSession& j, const char* text) {
    if (text) ShowJoinMessage(j, text);
    j.endFlag = true;
}

void Info(JoinSession& j, const char* text) { CopyFixedText(j.infoText, text, sizeof j.infoText); }

// On a guest, entry 0 of the client table is the host.
bool HostSocketOpen() { return gNet->clientCount > 0 && gNet->clients[0].socket >= 0; }

void ReadHost(StreamHandler handler) {
    PollClients(handler);
    PollHostUdp();
}

// A skin file name of the host's list: the car code (its first three characters) and the skin's own name (after
// the underscore).
void SplitSkinName(const char* name, char car[4], char skin[SkinTextureNameSize]) {
    // For "ABC_blue" this gives the car "ABC" and the skin "blue"; a name without an underscore
    // gives an empty skin name. Both results are cut to their buffers and terminated.
    std::snprintf(car, 4, "%.3s", name);
    const char* underscore = std::strchr(name, '_');
    std::snprintf(skin, SkinTextureNameSize, "%s", underscore ? underscore + 1 : "");
}

// A record is 24 bytes: a stamp in minutes in the first 4, then the file name.
char* SkinNameAt(JoinSession& j, int index) { return reinterpret_cast<char*>(j.skins[index] + 4); }

// The next skin of the list, or on to the welcome pause after the last.
void NextSkin(JoinSession& j) {
    ++j.skinIndex;
    // The index is checked before the name is read, as a full list of 64 has no empty record to
    // stop at.
    j.state = j.skinIndex < 64 && SkinNameAt(j, j.skinIndex)[0] ? JoinSkin : JoinWelcomePause;
}

void SendAliveIfDue(JoinSession& j, const char* reason) {
    // In this join code lastHostMessage holds the time of the last send to the host, not of a
    // receipt. The alive handshake therefore goes out only after more than 4000 ms of silence from
    // this side, and the unsigned difference stays right when the clock wraps.
    if (j.now - j.lastHostMessage <= AliveMs) return;
    ShowMessageLine(MessageKind::NetReport, "Sent alive packet - %s", reason);
    SendHandshake(4, 0);
    j.lastHostMessage = j.now;
}

bool SendHandshakeNoted(JoinSession& j, int type, uint32_t argument) {
    j.lastHostMessage = j.now;
    return SendHandshake(type, argument);
}

// Runs on its own thread. The connect itself may block for long and is made without the lock; from
// then on the slot and the client table are touched only under gNetworkLock. Each way out sets the
// state to 0, which is what makes the slot free again.
void ConnectThread(int slot, uint32_t address, uint16_t port, int type, NetState* target) {
    ConnectSlot& s = gConnectSlots[slot];
    const int socket = platform::ConnectTcp(address, port);
    if (socket < 0) {
        std::lock_guard<std::mutex> lock(gNetworkLock);
        // An abandoned attempt stores no error, since the join that started it has stopped waiting
        // for the outcome.
        if (s.state != 2) s.error = ConnectFailed;
        s.state = 0;
        return;
    }
    platform::SetNoDelay(socket);
    std::lock_guard<std::mutex> lock(gNetworkLock);
    // The join may have been cancelled, or the network closed, while the connect was blocking. The
    // new socket then has no owner and is closed here before it reaches the client table.
    if (s.state == 2 || !target->networkInitialised) {
        platform::CloseSocket(socket);
        s.state = 0;
        return;
    }
    s.progress = 1;
    NetClient& c = target->clients[target->clientCount];
    ClearNetClient(c);
    c.socket = socket;
    c.peer.address = address;
    c.peer.port = port;
    platform::FormatAddress(address, c.addressText);
    uint8_t message[64];
    // The first byte holds the length of what follows, so a login form of 52 bytes goes out as 53.
    // Prefix and body are sent from one buffer, and a partial send counts as a failure.
    message[0] = uint8_t(BuildHandshake(type, 0, message + 1));
    if (platform::SendBytes(socket, message, size_t(message[0]) + 1) != message[0] + 1) {
        s.error = ConnectHandshakeFailed;
        platform::CloseSocket(socket);
        c.socket = platform::InvalidSocket;
        s.state = 0;
        return;
    }
    c.sendBuffer.Init();
    // The entry is counted only now, after the handshake has gone out and the send buffer is
    // ready, so code that walks the counted clients does not meet a half-built one. Progress 2 is
    // the sign JoinWaitConnect waits for.
    ++target->clientCount;
    s.progress = 2;
    s.state = 0;
}

// Track information (44 bytes, or 244 with the host's welcome text).
void TrackInformation(JoinSession& j, int length, const uint8_t* b) {
    // This message can be handled twice in one join. If the track or lighting differs, the guest
    // changes it, sends handshake 3 and returns to JoinWaitTrack; the next track information then
    // matches and leads on to the skins or the welcome pause.
    if (j.state != JoinWaitTrack) {
        ShowJoinMessage(j, "Unexpected track packet");
        return;
    }
    if (length == TrackInfoWelcomeSize && !j.hasWelcome) {
        // The welcome text fills the end of the packet, so its last byte must be zero; a packet
        // without that terminator ends the join.
        if (b[TrackInfoWelcomeSize - 1] != 0) {
            EndJoin(j, GetEnglishText(13));
            return;
        }
        std::memcpy(j.welcome, b + 44, sizeof j.welcome);
        j.welcome[sizeof j.welcome - 1] = 0;
        j.hasWelcome = j.welcome[0] != 0;
        if (j.hasWelcome) j.welcomePauseEnd += WelcomePauseMs;
    }
    std::memset(j.trackName, 0, sizeof j.trackName);
    // 31 bytes into a cleared field of 32 keep the name terminated even when the packet's name
    // fills its place.
    std::memcpy(j.trackName, b + 12, 31);
    j.trackFlags = b[0];
    j.configuration = b[1];
    j.reversed = b[2];
    // Without the lighting service the host's own value is compared with itself, so no change is
    // attempted.
    const int worldLighting = gJoinServices.worldLighting ? gJoinServices.worldLighting() : b[3];
    j.lightingChanged = worldLighting != b[3];
    j.lighting = b[3];
    char world[32] = {};
    const bool loaded = gJoinServices.worldTrackName && gJoinServices.worldTrackName(world);
    // Three cases follow: another track, or none loaded, is loaded in full; the same track with
    // other lighting changes just the lighting; a full match goes on. Case is ignored in the track
    // name.
    if (!loaded || strncasecmp(world, j.trackName, sizeof world) != 0) {
        j.state = JoinLoadA;
    } else if (j.lightingChanged) {
        j.state = JoinLightingA;
    } else {
        j.welcomePauseEnd = j.now + (j.hasWelcome ? WelcomePauseMs : 0);
        // Bit 0 of the track flags means that a skin list can be asked for. The index restarts at
        // 0 because the arriving records are stored from there; without the bit the list is
        // skipped.
        if (j.trackFlags & 1) {
            const uint8_t ask[4] = {1, 0, 0, 0};
            j.skinIndex = 0;
            if (!SendToHost(ask, 4)) {
                EndJoin(j, "Error replying to host");
                return;
            }
            j.state = JoinWaitSkins;
        } else {
            j.state = JoinWelcomePause;
        }
    }
}

void HostInformation(JoinSession& j, const uint8_t* b) {
    if (j.state != JoinWaitGuestInfo) {
        ShowJoinMessage(j, "Unexpected guest packet");
        return;
    }
    char track[32] = {};
    std::memcpy(track, b + 36, 31);
    char world[32] = {};
    // The guest may have waited in the queue since the track information came, so the track is
    // compared again. A different one now ends the join instead of starting another load.
    if (!gJoinServices.worldTrackName || !gJoinServices.worldTrackName(world)) {
        EndJoin(j, "Unknown track error");
        return;
    }
    if (strncasecmp(world, track, sizeof world) != 0) {
        EndJoin(j, "Unexpected track change");
        return;
    }
    j.configuration = b[33];
    j.reversed = b[34];
    j.lighting = b[35];
    std::memset(j.hostName, 0, sizeof j.hostName);
    std::memcpy(j.hostName, b, 31);
    if (gJoinServices.selectConfiguration) gJoinServices.selectConfiguration(j.configuration, j.reversed);
    j.stamp = j.now;
    const int worldLighting = gJoinServices.worldLighting ? gJoinServices.worldLighting() : j.lighting;
    // A lighting change gets a state of its own, which lets JoinWaitGuestInfo show its text one
    // update before SendDetails does the work.
    j.state = worldLighting == j.lighting ? JoinSendDetails : JoinSendDetailsLighting;
}

void SendDetails(JoinSession& j) {
    if (j.state == JoinSendDetailsLighting && gJoinServices.selectLighting) gJoinServices.selectLighting(j.lighting);
    uint8_t details[GuestDetailsSize] = {24, 0, 0, 0};
    char nameAndPlate[32] = {};
    if (gJoinServices.playerNameAndPlate) gJoinServices.playerNameAndPlate(nameAndPlate);
    else std::memcpy(nameAndPlate, gConfig.plyName, 23);
    // Byte 23 ends the name part. The 8 bytes from 24 on belong to the second part and are sent
    // along, filling the packet to 4 + 32 = 36 bytes.
    nameAndPlate[23] = 0;
    std::memcpy(details + 4, nameAndPlate, 32);
    // The flag is set before the send and read again after the flush; finding it cleared is how a
    // lost connection shows. The race is created only after that test, so a failed send does not
    // build one.
    gNet->clients[0].active = 1;
    SendImmediatePacket(0, details, GuestDetailsSize);
    FlushAllClients();
    if (!gNet->clients[0].active) {
        EndJoin(j, "Error sending connection result");
        return;
    }
    if (gJoinServices.createRace) gJoinServices.createRace();
    ResetMultiplayerState(1, 0);
    // The start information brings every connection, this guest's own last.
    gNet->connectionCount = 0;
    gNet->ownIndex = 0;
    gNet->frameDelay = FrameDelayTicks;
    j.state = JoinDriverInfo;
}

// The master connection's messages go to the same handler as the host's.
void MasterReply(int length, const uint8_t* payload) { HandleJoinReply(0, length, payload); }

// Undoes what the join may have built at whatever stage it stopped: layout, race, sockets and
// multiplayer mode, then sets up the local connection again. A connect thread that is still
// running is marked abandoned and cleans up after itself.
void TearDown(JoinSession& j) {
    SetMultiplayerMode(false);
    if (gJoinServices.clearLayout) gJoinServices.clearLayout();
    if (gJoinServices.freeRace) gJoinServices.freeRace();
    CloseNetwork();
    InitLocalConnection();
    if (j.connectSlot >= 0) AbandonConnectSlot(j.connectSlot);
}

}  // namespace

int FindFreeConnectSlot() {
    for (int i = 0; i < ConnectSlotCount; ++i) {
        if (gConnectSlots[i].state != 0) continue;
        // Results of the previous attempt are wiped here; a leftover progress of 2 would make
        // JoinWaitConnect believe that the new connection is already up. The slot is not reserved
        // until StartConnectThread sets its state to 1.
        gConnectSlots[i].progress = 0;
        gConnectSlots[i].error = 0;
        return i;
    }
    return -1;
}

void AbandonConnectSlot(int slot) {
    if (slot < 0 || slot >= ConnectSlotCount) return;
    std::lock_guard<std::mutex> lock(gNetworkLock);
    // Only a slot in use is marked. A free one has no thread that would set it back to 0, so
    // marking it would take it out of use for good.
    if (gConnectSlots[slot].state != 0) gConnectSlots[slot].state = 2;
}

int BusyConnectSlots() {
    int busy = 0;
    // Abandoned slots, with state 2, are not counted although their threads may still be running.
    for (const ConnectSlot& slot : gConnectSlots) busy += slot.state.load() == 1;
    return busy;
}

bool StartConnectThread(int slot, const char* address, const char* port, int handshakeType) {
    if (slot < 0 || slot >= ConnectSlotCount) return false;
    uint32_t a = 0;
    // The address must be a numeric IPv4 one; no name lookup is made here.
    if (!platform::ParseIPv4(address, &a)) {
        gConnectSlots[slot].error = ConnectFailed;
        return false;
    }
    const uint16_t p = ParsePortNumber(port);
    // The slot is marked busy before the thread exists. Set afterwards, this could overwrite the 0
    // of a thread that had already finished and leave the slot busy without an owner.
    gConnectSlots[slot].state = 1;
    ShowMessageLine(MessageKind::NetReport, "Thread slot %d", slot);
    try {
        // The thread is detached, so nobody waits for it; its outcome is read from the slot's
        // state, progress and error.
        std::thread(ConnectThread, slot, a, p, handshakeType, gNet).detach();
    } catch (...) {
        gConnectSlots[slot].state = 0;
        return false;
    }
    return true;
}

const char* ClientConnectText(int slot) {
    if (slot < 0 || slot >= ConnectSlotCount) return "";
    switch (gConnectSlots[slot].error.load()) {
        case ConnectFailed: return "ClientConnect : connect failed";
        case ConnectSelectFailed: return "ClientConnect : WSAEventSelect failed";
        case ConnectHandshakeFailed: return "ClientConnect : failed to send handshake";
        case ConnectSocketFailed: return "ClientConnect : Error opening socket";
        default: return "";
    }
}

void WriteVersionHead(uint8_t* place) {
    place[0] = 2;
    place[1] = 6;
    place[2] = uint8_t(VersionLetter);
    place[3] = 0;
}

int BuildHandshake(int type, uint32_t argument, uint8_t* out) {
    // Types 0 and 3 carry the ticket in 20 bytes, type 5 is the login form of 52, and the rest
    // take 12. The buffer passed in must have room for the type asked for, and the returned length
    // does not include the prefix byte.
    const int length = type == 0 || type == 3 ? HandshakeTicketSize : type == 5 ? HandshakeLoginSize : HandshakeShortSize;
    std::memset(out, 0, size_t(length));
    WriteVersionHead(out);
    out[5] = uint8_t(type);
    out[6] = uint8_t(GameCode);
    out[7] = 0;
    // Types 3 and 5 place the argument at bytes 8..11: the password response for 3, the login
    // challenge for 5. Other types ignore it and leave zeros there.
    if (type == 3) JoinPut32(out + 8, argument);
    if (type == 0 || type == 3) {
        JoinPut32(out + 12, gGuestTicket.id);
        out[16] = uint8_t(gGuestTicket.check1);
        out[17] = uint8_t(gGuestTicket.check1 >> 8);
        out[18] = uint8_t(gGuestTicket.check2);
        out[19] = uint8_t(gGuestTicket.check2 >> 8);
    }
    if (type == 5) {
        // The first login form asks a registered host for its challenge; the answer (SendLoginAnswer) carries it
        // back at 8..11 with the proof.
        char user[24];
        LoginUserName(user);
        std::memcpy(out + 12, user, 24);
        JoinPut32(out + 8, argument);
    }
    return length;
}

namespace {

// A registered host's login challenge: the login form again with the challenge and the account's proof for this
// host's name and challenge (0 without a password, which the master refuses).
void SendLoginAnswer(JoinSession& j, const uint8_t* b) {
    if (j.state != JoinWaitTrack) {
        ShowJoinMessage(j, "Unexpected request");
        return;
    }
    const uint32_t challenge = JoinGet32(b);
    char hostName[HostNameBytes] = {};
    std::memcpy(hostName, b + 4, HostNameBytes - 1);
    uint8_t m[HandshakeLoginSize];
    BuildHandshake(5, challenge, m);
    uint32_t proof = 0;
    if (HostLoginAnswer(hostName, challenge, &proof)) JoinPut32(m + 48, proof);
    j.lastHostMessage = j.now;
    // Renewing the stamp gives the host a full 8 seconds to answer the second form, instead of
    // what was left from the first.
    j.stamp = j.now;
    if (!SendToHost(m, HandshakeLoginSize)) EndJoin(j, "Error replying to host");
}

}  // namespace

bool SendHandshake(int type, uint32_t argument) {
    // Before the connect thread has counted its client there is nothing to send to, so the result
    // is false and nothing is queued for later.
    if (gNet->clientCount < 1 || gNet->clients[0].socket < 0) return false;
    uint8_t m[HandshakeLoginSize];
    const int length = BuildHandshake(type, argument, m);
    return SendToHost(m, length);
}

void RequestPositionUpdates(int transport, int option, bool quiet) {
    if (gNet->hostFlag) return;
    // The guest's record of its host notes the transport it asked for; the lag column shows it.
    if (gNet->clientCount >= 1) gNet->clients[0].positionTransport = uint8_t(transport);
    const uint8_t packet[4] = {44, uint8_t(transport), uint8_t(option), 0};
    SendImmediateToHost(packet, 4);
    // Quiet suppresses the hint for UDP alone, so a join that has to fall back to TCP still says
    // so.
    if (!(quiet && transport == 0))
        ShowMessageLine(MessageKind::Hint, "Requested %s for position updates", transport == 0 ? "UDP" : "TCP");
}

void RequestOtherTransport() {
    NetState& n = *gNet;
    // Switching needs a live session as a guest: a host, a replay, an ended session or an empty
    // client table leaves the transport as it is.
    if (n.hostFlag || !n.multiplayerMode || n.replayPlayback || n.sessionEnded || n.clientCount < 1) return;
    RequestPositionUpdates(n.clients[0].positionTransport == 0 ? 1 : 0, 0, false);
}

// Clears what an earlier attempt left and picks the route. With addressName 1 the master server
// supplies address and ticket; otherwise the configured address is used directly with a login
// form. An address that fails the check leaves the state unchanged.
void BeginJoin(JoinSession& j) {
    j.queuePosition = 0;
    j.hasWelcome = false;
    std::memset(j.welcome, 0, sizeof j.welcome);
    j.endFlag = false;
    j.joined = false;
    j.refusal[0] = 0;
    gGuestTicket = GuestJoinTicket{};
    UseConfiguredMasterAccount();
    if (gConfig.addressName == 1) {
        j.state = JoinMasterStart;
        return;
    }
    if (!IsPrivateAddress(gConfig.serverIp)) {
        ShowJoinMessage(j, "You must enter a valid local network IP address");
        return;
    }
    CopyFixedText(j.hostAddress, gConfig.serverIp, sizeof j.hostAddress);
    CopyFixedText(j.hostPort, gConfig.serverPort, sizeof j.hostPort);
    j.state = JoinConnectHost;
}

// Closes the sockets and gives up a pending connect, but frees no race or layout; that work
// belongs to the teardown behind EndJoin.
void CancelJoin(JoinSession& j) {
    if (j.connectSlot >= 0) AbandonConnectSlot(j.connectSlot);
    j.state = JoinForm;
    CloseNetwork();
}

// Advances the join by about one state per call, so the caller's loop keeps running during waits.
// Handlers called from here may change the state or raise endFlag, which is why many cases test
// both after reading. Joined is returned once the first network frame has been run.
JoinResult UpdateJoin(JoinSession& j) {
    gJoin = &j;
    // The time is read once per call, so the checks here and the stamps set by the handlers within
    // this update agree.
    j.now = gNet->msClock;
    if (j.endFlag) {
        TearDown(j);
        j.endFlag = false;
        j.state = JoinForm;
        return JoinResult::Ended;
    }
    // In mode 2 the form does not wait for input: the join starts again by itself once more than 2
    // seconds have passed since the last UDP hello.
    if (j.mode == 2 && j.state == JoinForm && j.now - j.lastUdpSend > ReconnectWaitMs) BeginJoin(j);
    switch (j.state) {
        case JoinForm: return JoinResult::Form;
        case JoinMasterStart:
            Info(j, "Connecting to master server");
            if (!InitNetwork(false)) {
                j.state = JoinForm;
                break;
            }
            if (!StartMasterThread(MasterJobJoinByName)) {
                ReturnToForm(j, "Could not create master thread");
                break;
            }
            j.state = JoinMasterWait;
            break;
        case JoinMasterWait:
            Info(j, "Connecting to master server");
            if (gMaster.threadRunning) break;
            if (!gMaster.active) {
                ReturnToForm(j, MasterConnectResultText(gMaster.result, nullptr));
                break;
            }
            j.stamp = j.now;
            j.state = JoinMasterReply;
            break;
        case JoinMasterReply: {
            Info(j, "Waiting for host info");
            const int messagesBefore = j.messageCount;
            const bool open = PollMaster(MasterReply);
            // The reply was handled during the poll and has moved the join on, so the failure
            // tests below no longer apply.
            if (j.state != JoinMasterReply || j.endFlag) break;
            // A text from the master (no such host, host full ...) is the answer: back to the form with it.
            if (j.messageCount != messagesBefore) ReturnToForm(j, nullptr);
            else if (!open) ReturnToForm(j, "Error while waiting for reply");
            else if (j.now - j.stamp > JoinMasterWaitMs) ReturnToForm(j, "No reply from master server");
            break;
        }
        // The close waits for an update of its own because HandleJoinReply runs inside PollMaster,
        // where the master connection is still being read.
        case JoinCloseMaster:
            Info(j, "Connecting to host");
            CloseMasterConnection();
            j.state = JoinConnectTicket;
            break;
        case JoinConnectHost:
            Info(j, "Connecting to host");
            j.state = JoinConnectLogin;
            break;
        case JoinConnectTicket:
        case JoinConnectLogin: {
            Info(j, "Connecting to host");
            if (!InitNetwork(false)) {
                j.state = JoinForm;
                break;
            }
            j.connectSlot = FindFreeConnectSlot();
            if (j.connectSlot < 0) {
                ReturnToForm(j, "No connection slots available");
                break;
            }
            // With a ticket from the master server the first handshake is type 3; without one it
            // is the login form, type 5.
            if (!StartConnectThread(j.connectSlot, j.hostAddress, j.hostPort, j.state == JoinConnectTicket ? 3 : 5)) {
                ReturnToForm(j, ClientConnectText(j.connectSlot));
                break;
            }
            j.stamp = j.now;
            j.lastHostMessage = j.now;
            j.state = JoinWaitConnect;
            break;
        }
        case JoinWaitConnect: {
            Info(j, "Connecting to host");
            ConnectSlot& s = gConnectSlots[j.connectSlot];
            // Success is tested before error and timeout, so a connection that came up late, but
            // before this check, is still used.
            if (s.progress == 2) {
                j.stamp = j.now;
                j.state = JoinWaitTrack;
            } else if (s.error != 0) {
                ReturnToForm(j, ClientConnectText(j.connectSlot));
            } else if (s.progress == 0 && j.now - j.stamp > HostReplyWaitMs) {
                std::unique_lock<std::mutex> lock(gNetworkLock);
                // The thread may have connected between the first test and taking the lock, so
                // progress is read again. Only if it is still 0 is the slot abandoned; otherwise
                // the next update sees the new progress or error.
                if (s.progress == 0) {
                    if (s.state != 0) s.state = 2;
                    ClearNetClient(gNet->clients[0]);
                    lock.unlock();
                    ReturnToForm(j, "Connect timed out");
                }
            }
            break;
        }
        case JoinWaitTrack:
            ReadHost(HandleJoinReply);
            // The handler may already have returned to the form or asked for the end. Testing the
            // socket after that would report a second, misleading reason.
            if (j.state == JoinForm || j.endFlag) break;
            if (HostSocketOpen() && j.now - j.stamp <= HostReplyWaitMs) {
                if (j.state == JoinWaitTrack) Info(j, "Waiting for track info");
            } else if (j.state == JoinWaitTrack) {
                ReturnToForm(j, "Did not receive track info");
            }
            break;
        case JoinLightingA: j.state = JoinLightingB; break;
        case JoinLightingB:
            Info(j, "Changing lighting");
            if (gJoinServices.selectLighting) gJoinServices.selectLighting(j.lighting);
            // The lighting change joins the path of a track load here, so the remaining load steps
            // run and handshake 3 asks the host to go on.
            j.state = JoinTrackLoading;
            break;
        case JoinLoadA:
            Info(j, "Loading track");
            j.state = JoinTrackLoading;
            break;
        // Passed through many times. While the wanted track is not the loaded one, loadTrack is
        // started; afterwards the names match and each update runs one loadStep until it returns
        // false. The host is read throughout, and alive handshakes fill the silence.
        case JoinTrackLoading: {
            ReadHost(HandleJoinReply);
            char world[32] = {};
            const bool loaded = gJoinServices.worldTrackName && gJoinServices.worldTrackName(world);
            if (loaded && strncasecmp(world, j.trackName, sizeof world) == 0) {
                Info(j, j.trackName);
                if (gJoinServices.loadStep && gJoinServices.loadStep()) {
                    SendAliveIfDue(j, "loading track");
                    break;
                }
                // Going back to JoinWaitTrack means that the host's next track information is
                // compared with the world as it now is.
                SendHandshakeNoted(j, 3, 0);
                j.stamp = j.now;
                j.state = JoinWaitTrack;
            } else if (!gJoinServices.loadTrack || !gJoinServices.loadTrack(j.trackName, j.configuration, j.reversed)) {
                EndJoin(j, "Could not load track");
            }
            break;
        }
        case JoinWaitSkins:
            ReadHost(HandleJoinReply);
            if (j.state == JoinWaitSkins) {
                if (j.now - j.stamp > HostReplyWaitMs) EndJoin(j, "Did not receive skin info");
                else Info(j, "Waiting for skin info");
            }
            break;
        // Takes one skin per update. A skin marked for download is requested and waited for in
        // JoinSkinDownload, while others are preloaded here and the list moves on.
        case JoinSkin: {
            char* name = SkinNameAt(j, j.skinIndex);
            if (j.skinDownload[j.skinIndex]) {
                char car[4], skin[SkinTextureNameSize];
                SplitSkinName(name, car, skin);
                RequestSkinDownload(car, skin, false, j.skinKind[j.skinIndex] == 3, false);
                SendAliveIfDue(j, "get skin");
                StartNextSkinDownload();
                ++j.downloadsStarted;
                j.state = JoinSkinDownload;
                FormatSkinDownloadProgress(j.statusText, sizeof j.statusText, j.downloadsStarted, j.skinsToDownload);
                break;
            }
            SendAliveIfDue(j, "preload skin");
            if (gJoinServices.preloadSkin) gJoinServices.preloadSkin(name, j.skinKind[j.skinIndex]);
            std::snprintf(j.statusText, sizeof j.statusText, "Skin : %d", int(j.skinIndex));
            NextSkin(j);
            break;
        }
        case JoinSkinDownload: {
            FormatSkinDownloadProgress(j.statusText, sizeof j.statusText, j.downloadsStarted, j.skinsToDownload);
            ShowDownloadResumed();
            char text[DownloadResultTextSize];
            // A failed download is shown but does not stop the join; the list goes on once no
            // download is active.
            if (TakeDownloadResultText(text)) ShowMessageLine(MessageKind::Failure, "%s", text);
            if (DownloadActive()) SendAliveIfDue(j, "download skin");
            else NextSkin(j);
            break;
        }
        case JoinWelcomePause:
            // The signed difference works across a clock wrap: at 0xFFFFFF00 a pause of 4000 ms
            // ends at 0x00000EA0, a smaller number, yet the difference is still negative and the
            // wait continues.
            if (int32_t(j.now - j.welcomePauseEnd) < 0) {
                SendAliveIfDue(j, "welcome pause");
                break;
            }
            // Handshake 0 asks to be let in; the answer is the two-byte reply with the queue
            // position.
            SendHandshakeNoted(j, 0, 0);
            j.stamp = j.now;
            j.state = JoinWaitOk;
            break;
        case JoinWaitOk:
            ReadHost(HandleJoinReply);
            if (j.state == JoinForm || j.endFlag) break;
            if (j.state == JoinUdp) {
                Info(j, "Making UDP connection");
            } else if (HostSocketOpen() && j.now - j.stamp <= HostReplyWaitMs) {
                // While queued, the request is repeated after more than 1000 ms. Each answer
                // renews the stamp, so the queue may last any length of time as long as replies
                // keep coming within 8 seconds of each other.
                if (j.queuePosition) {
                    std::snprintf(j.infoText, sizeof j.infoText, "Queue position : %d", int(j.queuePosition));
                    if (j.now - j.lastHostMessage > QueueRepeatMs) SendHandshakeNoted(j, 0, 0);
                } else {
                    Info(j, "Waiting for OK");
                }
            } else {
                ReturnToForm(j, "Did not receive OK");
            }
            break;
        case JoinUdp:
            // UDP uses the same address and port as the TCP connection. The hello lets the host
            // learn where this guest's datagrams come from.
            if (!UDPSetup(j.hostAddress, j.hostPort)) {
                ReturnToForm(j, "Could not create UDP connection");
                break;
            }
            if (!SendUdpHello()) {
                ReturnToForm(j, "Could not send UDP packet");
                break;
            }
            ShowMessageLine(MessageKind::NetReport, "UDP : Send");
            j.stamp = j.now;
            j.lastUdpSend = j.now;
            j.hostSettingsReceived = 0;
            j.state = JoinWaitGuestInfo;
            break;
        case JoinWaitGuestInfo:
            ReadHost(HandleJoinReply);
            if (j.endFlag || j.state == JoinForm) break;
            if (!HostSocketOpen()) {
                EndJoin(j, "Did not receive guest info");
                break;
            }
            if (j.state == JoinWaitGuestInfo) {
                if (j.now - j.stamp > HostReplyWaitMs) {
                    EndJoin(j, "Did not receive guest info");
                    break;
                }
                Info(j, "Waiting for guest info");
                // UDP may lose the hello, so it is repeated after more than 200 ms until the host
                // settings arrive, which show that the host has moved on.
                if (!j.hostSettingsReceived && j.now - j.lastUdpSend > HelloRepeatMs) {
                    ShowMessageLine(MessageKind::NetReport, "UDP : Send Again");
                    j.lastUdpSend = j.now;
                    if (!SendUdpHello()) ReturnToForm(j, "Could not send UDP packet");
                }
            } else if (j.state == JoinSendDetailsLighting) {
                Info(j, "Changing lighting");
            }
            break;
        case JoinSendDetailsLighting:
        case JoinSendDetails: SendDetails(j); break;
        case JoinDriverInfo:
            CopyFixedText(j.statusText, "Waiting for driver info", sizeof j.statusText);
            j.stamp = j.now;
            j.state = JoinStartState;
            break;
        case JoinStartState:
            PollClients(IPC);
            if (j.endFlag) break;
            // Messages behind the start state in the same receive belong to the game stream: cut them now.
            if (j.state == JoinFirstFrames && HostSocketOpen() &&
                ReassembleStream(gNet->clients[0], 0, 0, ReceiveMessage) == 1)
                CloseClient(gNet->clients[0]);
            if (!HostSocketOpen()) {
                EndJoin(j, "Did not receive driver info");
                break;
            }
            // IPC renews the stamp with each packet, so this limits the gap between packets and
            // not the length of the whole start state.
            if (j.state == JoinStartState && j.now - j.stamp > HostReplyWaitMs) EndJoin(j, "Did not receive driver info");
            Info(j, j.statusText);
            break;
        // Keeps loading while it catches up with the host. Frames run until the local count
        // reaches the network time less the lag: with netTime 100 and frameLag 4 it stops at 96,
        // or earlier if no received frame is left.
        case JoinFirstFrames: {
            if (gJoinServices.loadStep) gJoinServices.loadStep();
            UpdateNetTime();
            UpdateMultiplayer();
            NetState& n = *gNet;
            while (int32_t(n.localFrameCount - (n.netTime - n.frameLag)) < 0 && HasReceivedFrames()) RunNetFrame();
            if (!HostSocketOpen()) {
                EndJoin(j, "Did not receive messages from all guests");
                break;
            }
            Info(j, "Waiting for first messages");
            if (n.localFrameCount != 0) {
                char nameAndPlate[32] = {};
                if (gJoinServices.playerNameAndPlate) gJoinServices.playerNameAndPlate(nameAndPlate);
                else std::memcpy(nameAndPlate, gConfig.plyName, 23);
                // The name in the connection table can differ from the one this guest sent. If it
                // does, apart from colours, the player is told which name is in use.
                if (n.ownIndex < n.connectionCount &&
                    !NamesEqualIgnoringColours(n.connections[n.ownIndex].name, nameAndPlate, 24))
                    ShowMessageLine(MessageKind::Line, "%s : %s", GetEnglishText(34), n.connections[n.ownIndex].name);
                ShowMessageLine(MessageKind::NetReport, "Ready...");
                // Positions go over UDP only if that path has been confirmed by now; otherwise TCP
                // is requested.
                RequestPositionUpdates(n.udp.confirmed ? 0 : 1, 0, true);
                j.joined = true;
                return JoinResult::Joined;
            }
            if (j.now - j.stamp > FirstFrameWaitMs) EndJoin(j, "Did not receive messages from all guests");
            break;
        }
        default: j.state = JoinForm; break;
    }
    // A pending end still counts as running, because the teardown and the Ended result belong to
    // the next call.
    if (j.endFlag) return JoinResult::Running;
    return j.state == JoinForm ? JoinResult::Form : JoinResult::Running;
}

void HandleJoinReply(int tag, int length, const uint8_t* b) {
    (void)tag;
    if (!gJoin) return;
    JoinSession& j = *gJoin;
    // Messages are told apart by length alone, and the master server's go through the same switch,
    // so each kind needs a size of its own. The state tests then reject a known size that comes at
    // the wrong moment.
    switch (length) {
        case QueueReplySize:
            if (j.state == JoinWaitOk) {
                j.stamp = j.now;
                j.hostMasterMode = b[0];
                j.queuePosition = b[1];
                // Position 0 means admitted; a higher one keeps the guest waiting in the queue.
                if (b[1] == 0) j.state = JoinUdp;
            } else if (j.state == JoinWaitGuestInfo) {
                j.state = JoinWaitOk;
                j.stamp = j.now;
                // The host has put the guest back to waiting after the UDP hello. A position other
                // than 0 is needed here, as JoinWaitOk repeats its request only while one is set.
                j.queuePosition = 1;
            } else {
                ShowJoinMessage(j, "Unexpected OK packet");
            }
            return;
        case ChallengeSize:
            if (j.state != JoinWaitTrack) {
                ShowJoinMessage(j, "Unexpected request");
                return;
            }
            // Bit 0 of the challenge's first byte says that a password is required. Without one
            // the join returns to the form; if the bit is clear and no password is set, the
            // response sent is 0.
            if ((b[0] & 1) && !gJoinPassword[0]) {
                ReturnToForm(j, GetEnglishText(18));
                return;
            }
            SendHandshakeNoted(j, 3, gJoinPassword[0] ? PasswordResponse(gJoinPassword, JoinGet32(b)) : 0);
            j.stamp = j.now;
            return;
        case LoginChallengeSize: SendLoginAnswer(j, b); return;
        case HostSettingsSize:
            if (j.state != JoinWaitGuestInfo) {
                ShowJoinMessage(j, "Unexpected guest packet");
                return;
            }
            j.stamp = j.now;
            gNet->settings.allowedCars = JoinGet32(b);
            gNet->hostOptionFlags = JoinGet32(b + 4);
            j.hostSettingsReceived = 1;
            j.startRule = b[10];
            return;
        case RefusalSize: {
            char text[RefusalSize] = {};
            std::memcpy(text, b, RefusalSize - 1);
            CopyFixedText(j.refusal, text, sizeof j.refusal);
            // The state is left alone. JoinMasterReply notices the new message by its count, while
            // the states that wait on the host end when its socket closes or their time runs out.
            ShowJoinMessage(j, NetText(nullptr, text));
            return;
        }
        case MasterJoinReplySize: {
            if (j.state != JoinMasterReply) {
                ShowJoinMessage(j, "Unexpected server packet");
                return;
            }
            // The two fields differ in byte order: the port comes low byte first, so 0x10, 0x27 is
            // 10000, while the address comes high byte first.
            std::snprintf(j.hostPort, sizeof j.hostPort, "%u", unsigned(b[2] | b[3] << 8));
            const uint32_t address = uint32_t(b[4]) << 24 | uint32_t(b[5]) << 16 | uint32_t(b[6]) << 8 | b[7];
            platform::FormatAddress(address, j.hostAddress);
            gGuestTicket.id = JoinGet32(b + 8);
            gGuestTicket.check1 = uint16_t(b[12] | b[13] << 8);
            gGuestTicket.check2 = uint16_t(b[14] | b[15] << 8);
            j.state = JoinCloseMaster;
            return;
        }
        case TrackInfoSize:
        case TrackInfoWelcomeSize: TrackInformation(j, length, b); return;
        case HostInfoSize: HostInformation(j, b); return;
        case SkinInfoSize: {
            if (j.state != JoinWaitSkins || b[0] != 0) return;
            // Each packet brings 8 records of 24 bytes behind a 4-byte head, which makes 196.
            // After eight packets the index is 64 and the records of further packets are dropped.
            if (j.skinIndex < 64) {
                std::memcpy(j.skins[j.skinIndex], b + 4, 8 * 24);
                j.skinIndex = uint8_t(j.skinIndex + 8);
            }
            // A nonzero byte 1 marks the last packet. The index then changes its meaning from the
            // place to store at to the skin being worked on, and an empty first name skips the
            // skin states altogether.
            if (b[1]) {
                j.skinIndex = 0;
                if (j.skins[0][4]) CheckSkinList(j);
                j.state = j.skins[0][4] ? JoinSkin : JoinWelcomePause;
            }
            return;
        }
        default: EndJoin(j, "Unexpected size packet"); return;
    }
}

// Decides for each listed skin whether to use a file on disk, download it or replace it with the
// car's default. Kind 1 is the default, 2 a file in data/skins_x and 3 one in data/skins_y;
// JoinSkin acts on the result.
void CheckSkinList(JoinSession& j) {
    j.skinsToDownload = 0;
    j.downloadsStarted = 0;
    // Bit 1 of the track flags permits downloads. Without it an outdated file is used as it is,
    // and a missing one becomes the default.
    const bool allowed = (j.trackFlags & 2) != 0;
    for (int i = 0; i < 64; ++i) {
        j.skinDownload[i] = 0;
        j.skinKind[i] = 2;
        j.skins[i][23] = 0;  // a name that fills its field is cut, so that it stays within it
    }
    for (int i = 0; i < 64 && SkinNameAt(j, i)[0]; ++i) {
        char* name = SkinNameAt(j, i);
        if (SkinFileExists(name)) continue;
        const bool helmet = strncasecmp(name, "HEL", 3) == 0;
        // Names starting with HEL follow the helmet setting unless it is negative, in which case
        // the general skin setting applies to them too.
        const int choice = helmet && gConfig.helmetSkins >= 0 ? gConfig.helmetSkins : gConfig.autoGetSkins;
        j.skinKind[i] = choice == 2 ? 3 : 2;
        bool missing = true, outOfDate = false;
        // The name comes from the host and becomes part of a path, so the disk is looked at only
        // when IsSafeName accepts it. A rejected name counts as missing.
        if (platform::IsSafeName(name)) {
            const std::string path = std::string(j.skinKind[i] == 3 ? "data/skins_y/" : "data/skins_x/") + name + ".dds";
            if (platform::IsRegularFile(path)) {
                missing = false;
                const uint32_t minutes = platform::GetFileMinutes(path);
                // A file is outdated only if it is older than both the host's stamp and this
                // program's start. With stamp 500 and start 450, a file from 400 is fetched again,
                // but one from 460 is kept, so a skin fetched in this run is not fetched
                // repeatedly.
                outOfDate = minutes < JoinGet32(j.skins[i]) && minutes < gMainLoop.startupFileMinutes;
            }
        }
        if ((missing || outOfDate) && allowed) {
            j.skinDownload[i] = 1;
            ++j.skinsToDownload;
        } else if (missing) {
            char car[4], skin[SkinTextureNameSize];
            // The car code is taken out before the name is cleared, since it is read from the same
            // field. "ABC_blue" becomes "ABC_DEFAULT".
            SplitSkinName(name, car, skin);
            j.skinKind[i] = 1;
            std::memset(name, 0, 20);
            std::snprintf(name, 20, "%s_DEFAULT", car);
        }
    }
}

// Handles the packets of the start state: one packet 7 per connection, the race's data, and packet
// 19 to finish. Until that arrives the race is incomplete, so an invalid or unknown packet ends
// the join and stops the stream instead of being skipped.
void IPC(int tag, int length, const uint8_t* p) {
    (void)tag;
    if (!gJoin) return;
    JoinSession& j = *gJoin;
    NetState& n = *gNet;
    j.stamp = j.now;
    char line[64];
    if (length < 1 || ValidatePacketSize(p, length) != 0) {
        std::snprintf(line, sizeof line, "IPC : PACKET ERROR (%d)", length < 1 ? -1 : int(p[0]));
        EndJoin(j, line);
        if (n.clientCount > 0) StopStreamCut(n.clients[0]);
        return;
    }
    switch (p[0]) {
        case 7:
            // The table is full, so the packet is dropped and the join goes on.
            if (n.connectionCount >= MaxConnections) return;
            ShowMessageLine(MessageKind::NetReport, "New connection %d", n.connectionCount);
            ReadConnectionPacket(n.connections[n.connectionCount], p);
            ++n.connectionCount;
            std::snprintf(j.statusText, sizeof j.statusText, "connections : %d", n.connectionCount);
            return;
        case 43: {
            char text[65] = {};
            std::memcpy(text, p + 4, 63);
            CopyFixedText(j.refusal, text, sizeof j.refusal);
            ShowJoinMessage(j, NetText(nullptr, text));
            return;
        }
        case 19: {
            n.clock.initTime = n.gameClock;
            // The guest's own connection is the last one received, so without any there would be
            // no valid own index.
            if (n.connectionCount < 1) {
                EndJoin(j, "IPC : PACKET ERROR (19)");
                StopStreamCut(n.clients[0]);
                return;
            }
            if (gJoinServices.startPacket) gJoinServices.startPacket(p, length);
            // A host's rate and lag are bounded like every other value from outside.
            n.settings.packetsPerSecond = p[7] < 3 ? 3 : p[7] > 12 ? 12 : p[7];
            n.frameLag = p[8] > 100 ? 100 : p[8];
            // Taken before SortConnectionsByName, while the guest's own entry is still at the end
            // of the table.
            n.ownIndex = n.connectionCount - 1;
            SortConnectionsByName();
            SetMultiplayerMode(true);
            // The race options are the host's, and every host has bit 0 clear.
            if (gNetServices.setRaceOptionFlags) gNetServices.setRaceOptionFlags(0);
            j.state = JoinFirstFrames;
            j.stamp = j.now;
            // Bytes behind this packet are meant for another handler. Stopping here lets
            // JoinStartState pass them to ReceiveMessage instead of to this function, which would
            // refuse them.
            StopStreamCut(n.clients[0]);
            return;
        }
        case 2: case 4: case 5: case 46: case 49: case 58: case 59:
            if (gJoinServices.startPacket) gJoinServices.startPacket(p, length);
            // Packet 4 is also counted, which gives the status line its number while the race's
            // data comes in.
            if (p[0] == 4) std::snprintf(j.statusText, sizeof j.statusText, "in race : %d", ++j.playersReceived);
            return;
        default:
            std::snprintf(line, sizeof line, "IPC : UNEXPECTED PACKET (%d)", int(p[0]));
            EndJoin(j, line);
            StopStreamCut(n.clients[0]);
            return;
    }
}
