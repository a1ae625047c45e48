// DiDiv requests: the size table, the tiny and small sub-types, typed text and commands, view and option
// switches, and the requests that need the host, the camera, screen modes, screenshots or replays.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/text_utils.h"
#include "commands/commands_install.h"
#include "external/didiv.h"
#include "external/didiv_buttons.h"
#include "external/didiv_notify.h"
#include "external/didiv_replays.h"
#include "external/external_services.h"
#include "external/motion_output.h"
#include "interface/interface_services.h"
#include "interface/message_list.h"
#include "net/immediate_packets.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/network_subsystem.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/start_order.h"
#include "race/sound_services.h"
#include "scene/race_views.h"

namespace {

// The table row a packet type needs to be accepted. DiDivHandleRequest looks up byte 1 of the
// packet here before it dispatches, so a new type needs a row here as well as a case there;
// without the row it is counted as unknown.
struct SizeRule {
    uint8_t type;
    const char* name;
    // With 0 the common size check is skipped, so the handler must test the size itself before it
    // reads beyond the first bytes, as the IS_MTC and IS_AXM handlers do.
    int size;  // fixed size; 0 for the variable ones
};
constexpr SizeRule kSizes[] = {
    {IsTiny, "IS_TINY", 4},   {IsSmall, "IS_SMALL", 8}, {IsSch, "IS_SCH", 8},  {IsSfp, "IS_SFP", 8},
    {IsScc, "IS_SCC", 8},     {IsCpp, "IS_CPP", 32},    {IsMst, "IS_MST", 68}, {IsMod, "IS_MOD", 20},
    {IsReo, "IS_REO", 36},    {IsMsx, "IS_MSX", 100},   {IsMsl, "IS_MSL", 132}, {IsBfn, "ISP_BFN", 8},
    {IsRip, "IS_RIP", 80},    {IsSsh, "IS_SSH", 40},    {IsPlc, "IS_PLC", 12}, {IsMtc, "IS_MTC", 0},
    {IsBtn, "IS_BTN", 0},     {IsAxm, "IS_AXM", 0},
};

const char* Name(int slot) { return gDiDiv.slots[slot].name[0] ? gDiDiv.slots[slot].name : "UNNAMED"; }

// Counts the packet as malformed and shows the reason locally; no reply goes to the program. It
// returns nothing so that handlers can leave with "return Refuse(...)".
void Refuse(const char* packetName, const char* reason) {
    ++gDiDiv.counters.malformed;
    DiDivShow(true, packetName, "%s", reason);
}

// A request whose subsystem this program does not have: one clear line, nothing changes.
void Unavailable(const char* packetName, const char* what) { DiDivShow(true, packetName, "- %s", what); }

// Runs a reply to the requesting slot as the current slot.
template <typename F>
void ReplyTo(int slot, F send) {
    // The DiDivSend functions used in replies take no slot and work on the current one, so it is
    // switched for the call and then put back for whatever was running before.
    const int previous = gDiDiv.currentSlot;
    gDiDiv.currentSlot = slot;
    send();
    gDiDiv.currentSlot = previous;
}

bool IsDedicated() { return gGame.dedicatedHost != 0; }
bool ReplayRunning() { return gGame.gameState == GameSprReplay || Net().IsMprPlayback(); }
bool IsLoopbackSlot(int slot) { return (gDiDiv.slots[slot].address.address >> 24) == 127; }
// The host always; a guest when the host made its connection an admin.
bool OwnConnectionIsAdmin() {
    return !ExternalIsLiveGuest() || (gNet && gNet->connections[gNet->ownIndex].admin);
}

// A name from outside that becomes part of a path: printable, no folder separators, no "..".
bool IsPlainName(const char* name) {
    // An empty name fails here, so callers that allow one must test for it first. Two dots in a
    // row are refused anywhere, even inside a name such as "a..b".
    if (!name[0] || std::strstr(name, "..")) return false;
    // The cast to unsigned keeps bytes above 127 from turning negative and being taken for control
    // characters; IsValidFileName still has the last word on them.
    for (const char* p = name; *p; ++p)
        if (uint8_t(*p) < 32 || *p == '/' || *p == '\\' || *p == ':') return false;
    return IsValidFileName(name);
}

// Byte 3 picks the sub-type and byte 2 is the request id, which the replies repeat. Most queries
// go through needReq, which is true when the id is missing; the query then gets no answer.
void HandleTiny(int slot, const uint8_t* p) {
    const int reqI = p[2];
    auto needReq = [&](const char* name) { return DiDivMissingReqI(slot, p, name); };
    switch (p[3]) {
        case 0: return;
        case 1:
            if (!needReq("TINY_VER")) DiDivSendVersion(slot, reqI);
            return;
        case 2:
            // The name is read out of the slot, so this line is shown before the slot is closed.
            DiDivShow(false, "DiDivClose :", "%s", Name(slot));
            DiDivCloseSlot(slot);
            return;
        case 3:
            if (!needReq("TINY_PING")) ReplyTo(slot, [&] { DiDivSendTiny(4, reqI); });
            return;
        case 5:
            if (ExternalIsLiveHost()) {
                if (gExternalServices.cancelVote)
                    gExternalServices.cancelVote();
                else
                    Unavailable("IS_TINY", "votes cannot be cancelled here");
            }
            return;
        case 6:
            // The id is tested first, so a request without one is reported on a dedicated host
            // too, before the host drops the query.
            if (needReq("TINY_SCP") || IsDedicated()) return;
            {
                uint8_t reply[32];
                DiDivFillHeader(reply, 32, IsCpp, reqI);
                if (gExternalServices.cameraReply && gExternalServices.cameraReply(reply)) {
                    // The hook is handed the whole buffer, so size, type and request id are
                    // written again after it has run.
                    reply[0] = 32;
                    reply[1] = IsCpp;
                    reply[2] = uint8_t(reqI);
                    ReplyTo(slot, [&] { DiDivSend(reply, false); });
                } else {
                    Unavailable("TINY_SCP", "no camera to report");
                }
            }
            return;
        case 7:
            if (!needReq("TINY_SST")) {
                uint8_t state[28];
                // Answers with a copy of the last state packet instead of building a new one. The
                // request id goes into the copy only, so the stored packet stays as it was.
                std::memcpy(state, gDiDiv.lastState, 28);
                state[2] = uint8_t(reqI);
                ReplyTo(slot, [&] { DiDivSend(state, false); });
            }
            return;
        case 8:
            if (!needReq("TINY_GTH")) ReplyTo(slot, [&] { DiDivSendSmall(6, gRace ? gRace->step : 0, reqI); });
            return;
        case 10:
            if (!needReq("TINY_ISM")) ReplyTo(slot, [&] { DiDivSendMultiplayerInfo(reqI); });
            return;
        case 13:
            if (!needReq("TINY_NCN")) ReplyTo(slot, [&] { DiDivSendConnections(reqI); });
            return;
        case 14:
            if (!needReq("TINY_NPL"))
                ReplyTo(slot, [&] {
                    // One packet per player, all with the same request id. The race pointer is
                    // part of the loop condition, so without a race nothing at all is sent.
                    for (int i = 0; gRace && i < gRace->playerCount; ++i) DiDivSendNewPlayer(i, reqI);
                });
            return;
        case 15:
            if (!needReq("TINY_RES"))
                ReplyTo(slot, [&] {
                    for (int i = 0; gRace && i < gRace->resultCount; ++i) DiDivSendResult(i, reqI);
                });
            return;
        case 16:
            // The function returns false when no race with players exists; that result is dropped
            // here, so the program then hears nothing. The car request below works the same way.
            if (!needReq("TINY_NLP")) ReplyTo(slot, [&] { DiDivSendNodeLap(reqI, false); });
            return;
        case 17:
            if (!needReq("TINY_MCI")) ReplyTo(slot, [&] { DiDivSendCars(reqI, false); });
            return;
        case 18:
            if (!needReq("TINY_REO")) ReplyTo(slot, [&] { DiDivSendOrder(reqI); });
            return;
        case 19:
            if (!needReq("TINY_RST")) ReplyTo(slot, [&] { DiDivSendRaceStart(reqI); });
            return;
        case 20:
            if (!needReq("TINY_AXI")) ReplyTo(slot, [&] { DiDivSendLayoutInfo(reqI); });
            return;
        case 22:
            if (!needReq("TINY_RIP")) {
                uint8_t reply[80];
                // Error 2 stands for a dedicated host. With 0 the fill function describes the
                // replay that plays, or puts in error 4 itself when none does.
                DiDivFillReplayReply(reply, reqI, IsDedicated() ? 2 : 0);
                ReplyTo(slot, [&] { DiDivSend(reply, false); });
            }
            return;
        default:
            // Sub-types this side does not take as requests end here too, such as 4, which it
            // sends as the answer to a ping.
            ++gDiDiv.counters.unknownType;
            DiDivShow(true, "DiDiv :", "Unknown IS_TINY");
            return;
    }
}

void HandleSmall(int slot, const uint8_t* p) {
    const uint32_t value = GetU32(p + 4);
    switch (p[3]) {
        case 0: return;
        case 1:
        case 2:
            // The value arrives unsigned but is passed on as signed, so 0xFFFFFFFF becomes -1.
            MotionOutputFromDiDiv(p[3] == 1 ? Motion() : Dashboard(), slot, int32_t(value));
            return;
        case 4:
            // In multiplayer the clock can be stopped or released only while a multiplayer replay
            // plays; in a live session the request is ignored without a message.
            if (!Net().IsMultiplayer() || Net().IsMprPlayback()) gExternalClockStopped = value != 0;
            return;
        case 5:
            // Stepping works only while the clock is stopped. The value counts units of ten, so 5
            // sets a step of 50 and moves the game time on by the same 50; both must change
            // together.
            if (gExternalClockStopped) {
                gMainLoop.stepTime = int(value * 10u);
                gMainLoop.gameTime += value * 10u;
            }
            return;
        case 7:
            // Zero turns the interval off. Other values are divided by ten and then held between 4
            // and 800: 500 gives 50, while 5 divides to 0 and is raised to 4, so a small value
            // never switches it off.
            gDiDiv.slots[slot].interval = value ? std::clamp<uint32_t>(value / 10, 4, 800) : 0;
            return;
        default:
            ++gDiDiv.counters.unknownType;
            DiDivShow(true, "DiDiv :", "Unknown IS_SMALL");
            return;
    }
}

void HandleStateFlag(const uint8_t* p) {
    // The whole word is compared, so a request switches one flag at a time: 64 and 128 together
    // make 192, which is reported as unknown.
    const int flag = GetU16(p + 4);
    const bool on = p[6] != 0;
    switch (flag) {
        case 4096:
            // This flag works in reverse: on means sound off. Both branches look at the present
            // state first, so repeating a request does not start or shut down the sound twice.
            if (on && Sound().SoundOn())
                Sound().ShutDownSound();
            else if (!on && !Sound().SoundOn())
                Sound().InitSound();
            return;
        case 64:
        case 128:
        case 1024:
            if (gExternalServices.setStateFlag)
                gExternalServices.setStateFlag(flag, on);
            else
                Unavailable("IS_SFP", "this option cannot be switched here");
            return;
        default:
            ++gDiDiv.counters.unknownType;
            DiDivShow(true, "DiDiv :", "Unknown IS_SFP");
            return;
    }
}

// The viewed player and the view type, as the view keys would set them: the car's views load, the local car
// reports how it is seen, and a host that forces the cockpit view keeps it.
void ChangeView(int playerId, int viewType) {
    if (!gRace) return;
    // In both bytes 255 means "leave as it is", so a program can change the player, the view type,
    // both or neither.
    if (playerId != 255) ViewPlayerById(playerId);
    if (viewType != 255) SetViewType(viewType);
}

// Typed text from a program: chat or a command, as if the local user typed it.
void HandleTypedText(int slot, const uint8_t* p, int size, const char* name) {
    const char* text = reinterpret_cast<const char*>(p + 4);
    if (!text[0]) return Refuse(name, "- first byte must not be zero");
    // The size table has already fixed the size, so this is the last byte of the text field (67
    // for IS_MST, 99 for IS_MSX). A zero there guarantees that the text ends inside the packet.
    if (p[size - 1] != 0) return Refuse(name, "- last byte must be zero");
    if (p[1] == IsMsx && text[0] == '/') return Refuse(name, "- for commands use IS_MST");
    if (!ProgramCommands().CheckMessageAllowed(text, !ExternalIsLiveGuest())) return;
    // The source tells the command code whether the program runs on this machine, judged by the
    // address of its slot.
    ExternalRunCommand(text, IsLoopbackSlot(slot) ? CommandSource::DiDivLoopback : CommandSource::DiDivRemote);
}

void HandleLocalMessage(const uint8_t* p) {
    const char* text = reinterpret_cast<const char*>(p + 4);
    if (!text[0]) return Refuse("IS_MSL", "- first byte must not be zero");
    if (p[131] != 0) return Refuse("IS_MSL", "- last byte must be zero");
    ::ShowSystemMessage(text, ColourNotice);
    // Only 1 to 4 select a sound; with another value the message appears silently.
    if (p[3] >= 1 && p[3] <= 4) InterfaceSound(p[3]);
}

void HandleMessageToConnection(int size, const uint8_t* p) {
    if (!ExternalIsLiveHost()) return Refuse("IS_MTC", "- only for multiplayer hosts");
    // The size limits come before any read of the text: 8 bytes of header plus 4 to 128 bytes of
    // text, the closing zero included.
    if (size < 12) return Refuse("IS_MTC", "- too short");
    if (size > 136) return Refuse("IS_MTC", "- too long");
    const char* text = reinterpret_cast<const char*>(p + 8);
    if (!text[0]) return Refuse("IS_MTC", "- first byte must not be zero");
    if (p[size - 1] != 0) return Refuse("IS_MTC", "- last byte must be zero");
    int index = -1;
    // A player id takes precedence over the connection id. An unknown player leaves the index at
    // -1, and the test below then refuses the message instead of sending it to everyone.
    if (p[5]) {
        const PlayerSlot* s = gRace ? FindPlayerById(*gRace, p[5]) : nullptr;
        if (s) index = Net().ConnectionIndexById(s->record.connectionId);
    } else {
        index = Net().ConnectionIndexById(p[4]);
    }
    if (index < 0) {
        // Only connection 255 with no player id means everyone. This path does not pass on the
        // sound byte.
        if (p[4] != 255 || p[5]) return Refuse("IS_MTC", "- could not find destination");
        Network().SendSystemMessage(text);
        return;
    }
    // The host's own connection is served on the spot, with the same sound rule as IS_MSL, instead
    // of through a client.
    if (index == Net().OwnConnectionIndex()) {
        ::ShowSystemMessage(text, ColourNotice);
        if (p[3] >= 1 && p[3] <= 4) InterfaceSound(p[3]);
        return;
    }
    const int client = FindClientByConnection(index);
    if (client < 0) return Refuse("IS_MTC", "- could not find destination");
    // The message is built in a shared buffer, so the order matters: begin, fill in the text, set
    // the length, send. The limit of 136 bytes leaves at most 127 characters, so the copy cuts
    // nothing off.
    char* field = BeginSystemMessage(p[3]);
    std::strncpy(field, text, 127);
    SetSystemMessageLength();
    SendSystemMessageTo(client);
}

void HandlePlayerCars(const uint8_t* p) {
    if (!ExternalIsLiveHost()) return Refuse("IS_PLC", "- only for multiplayer hosts");
    uint8_t packet[8] = {93, 0, 0, 0};
    // The four bytes from offset 8 are passed on unchanged behind a 4-byte header. Byte 4 names
    // the connection, or 255 for all.
    std::memcpy(packet + 4, p + 8, 4);
    if (p[4] == 255)
        ExternalHostBroadcastImmediate(packet, 8);
    else
        ExternalHostSendImmediate(packet, 8, p[4]);
}

void HandleLayoutEdit(int size, const uint8_t* p) {
    if (!OwnConnectionIsAdmin()) return Refuse("IS_AXM", "- only for hosts and admins");
    if (size < 8) return Refuse("IS_AXM", "- too short");
    if (size >= 249) return Refuse("IS_AXM", "- too long");
    // Each object takes 8 bytes after an 8-byte header, so 3 objects need 8 * (3 + 1) = 32 bytes.
    // The largest size that passes is 248, for 30 objects, which fits the buffer below.
    if (size != 8 * (p[3] + 1)) return Refuse("IS_AXM", "- wrong size");
    if (p[5] < 1 || p[5] > 3) return Refuse("IS_AXM", "- PMOAction out of bounds");
    if (ReplayRunning()) return;
    uint8_t packet[256];
    // The game packet has a 4-byte header where the request has 8, hence the length of size - 4: a
    // request of 32 bytes becomes 28, with its 24 bytes of objects unchanged.
    packet[0] = 46;
    packet[1] = p[3];
    packet[2] = p[6];
    packet[3] = p[5];
    std::memcpy(packet + 4, p + 8, size_t(size - 8));
    Net().QueueGamePacket(packet, size - 4);
}

// The start order travels as game packet 15, which every machine applies in frame order: the host (and every
// machine) checks that its sender has admin rights.
void HandleStartOrder(const uint8_t* p) {
    if (!OwnConnectionIsAdmin()) return Refuse("IS_REO", "- only for hosts and admins");
    // These cases are dropped without a message: a replay, no race, fewer than two players to
    // order, or a count outside 1 to MaxStartOrder.
    if (ReplayRunning() || !gRace || gRace->playerCount <= 1 || p[3] == 0 || p[3] > MaxStartOrder) return;
    QueueRequestedStartOrder(*gRace, p + 4, p[3]);
}

void HandleReplayRequest(int slot, const uint8_t* p) {
    uint8_t reply[80];
    DiDivFillHeader(reply, 80, IsRip, p[2]);
    // An error reply carries the program's own request fields back. A request that succeeds is
    // answered from DiDivFillReplayReply instead, with the state of the replay.
    std::memcpy(reply + 4, p + 4, 76);
    auto answer = [&](int error) {
        reply[3] = uint8_t(error);
        ReplyTo(slot, [&] { DiDivSend(reply, false); });
    };
    if (DiDivMissingReqI(slot, p, "IS_RIP")) return;
    if (IsDedicated()) return answer(2);
    const char* name = reinterpret_cast<const char*>(p + 16);
    // The last byte is tested first, so the name is known to end before it is scanned. An empty
    // name is allowed and means the replay that already plays.
    if (p[79] != 0 || p[4] > 1 || p[5] > 1 || p[7] != 0 || (name[0] && !IsPlainName(name))) {
        ++gDiDiv.counters.malformed;
        return answer(5);
    }
    if (!name[0] && !ReplayRunning()) return answer(4);
    if (!gExternalServices.replayRequest) {
        Unavailable("IS_RIP", "replays cannot be opened from here");
        return answer(3);
    }
    // A later request takes the place of one still waiting; the reply may also come at once.
    gExternalPendingReplay = {slot, p[2]};
    // The waiting reply must be stored before this call: when the replay is already at the wanted
    // time, the answer is sent from inside it and 0 comes back.
    const int error = gExternalServices.replayRequest(p);
    if (error) {
        // The error is answered here, so the waiting entry is cleared; otherwise a seek that ends
        // later would send a second reply.
        gExternalPendingReplay = ExternalPendingReply();
        answer(error);
    }
}

void HandleScreenshot(int slot, const uint8_t* p) {
    uint8_t reply[40];
    DiDivFillHeader(reply, 40, IsSsh, p[2]);
    std::memcpy(reply + 8, p + 8, 32);
    auto answer = [&](int error) {
        reply[3] = uint8_t(error);
        ReplyTo(slot, [&] { DiDivSend(reply, false); });
    };
    if (DiDivMissingReqI(slot, p, "IS_SSH")) return;
    if (IsDedicated()) return answer(1);
    const char* name = reinterpret_cast<const char*>(p + 8);
    // The four bytes after the header must be zero, and unlike a replay request an empty name is
    // refused.
    if (GetU32(p + 4) != 0 || p[39] != 0 || !IsPlainName(name)) {
        ++gDiDiv.counters.malformed;
        return answer(2);
    }
    if (!gExternalServices.takeScreenshot || !gExternalServices.takeScreenshot(name)) {
        Unavailable("IS_SSH", "screenshots cannot be taken here");
        return answer(1);
    }
    // Stored only once the hook has accepted. The hook just marks the picture as wanted, and the
    // reply goes out later from ExternalScreenshotTaken. There is a single entry, so a later
    // request replaces it.
    gExternalPendingScreenshot = {slot, p[2]};
}

}  // namespace

ExternalPendingReply gExternalPendingScreenshot;
// Set by small sub-type 4; while it is true, sub-type 5 moves the game time by hand.
bool gExternalClockStopped = false;

void ExternalScreenshotTaken(const char* name, int error) {
    const ExternalPendingReply pending = gExternalPendingScreenshot;
    // Cleared before the reply is sent, so each request is answered once. A picture finished with
    // no request waiting has an out-of-range slot and is ignored below.
    gExternalPendingScreenshot = ExternalPendingReply();
    if (pending.slot >= DiDivSlotCount) return;
    uint8_t reply[40];
    DiDivFillHeader(reply, 40, IsSsh, pending.reqI);
    reply[3] = uint8_t(error);
    if (name) std::strncpy(reinterpret_cast<char*>(reply + 8), name, 31);
    DiDivSendToSlot(reply, pending.slot);
}

void DiDivSendVersion(int slot, int reqI) {
    uint8_t p[20];
    DiDivFillHeader(p, 20, IsVer, reqI);
    // Copies at most 8 characters into bytes 4 to 11 and pads a shorter version with zeros; one of
    // exactly 8 has no closing zero within the field.
    std::strncpy(reinterpret_cast<char*>(p + 4), ProgramVersion, 8);
    p[18] = DiDivVersion;
    DiDivSendToSlot(p, slot);
}

// Entry point for a received packet: find its row by type, check the size, then hand it to its
// handler.
void DiDivHandleRequest(int slot, int size, const uint8_t* p) {
    const SizeRule* rule = nullptr;
    for (const SizeRule& r : kSizes)
        if (r.type == p[1]) rule = &r;
    if (!rule) {
        ++gDiDiv.counters.unknownType;
        DiDivShow(true, "DiDiv :", "unknown packet (%d bytes) - %s", size, Name(slot));
        return;
    }
    // After this check the handlers of fixed-size types may read at fixed offsets without testing
    // the size again.
    if (rule->size && size != rule->size) return Refuse(rule->name, "- wrong size");
    switch (p[1]) {
        case IsTiny: HandleTiny(slot, p); break;
        case IsSmall: HandleSmall(slot, p); break;
        case IsSch:
            if (gExternalServices.keyPress)
                gExternalServices.keyPress(p[4], p[5] & 1, p[5] & 2);
            else
                SimulateKeyPress(p[5] & 2 ? 1 : 0, p[5] & 1 ? 1 : 0, 0, p[4]);
            break;
        case IsSfp: HandleStateFlag(p); break;
        case IsScc: ChangeView(p[4], p[5]); break;
        case IsCpp:
            if (IsDedicated()) break;
            // The view changes before the camera moves, because the camera hook acts on the view
            // type that is set by then.
            ChangeView(p[22], p[23]);
            if (gExternalServices.moveCamera) {
                // The packet is read-only, so the field of view is limited in a copy: 5 becomes 10
                // and 200 becomes 120.
                uint8_t request[32];
                std::memcpy(request, p, 32);
                PutF32(request + 24, std::clamp(GetF32(request + 24), 10.0f, 120.0f));
                gExternalServices.moveCamera(request);
            } else if (p[23] >= 3 || (GetU16(p + 30) & 0x8)) {
                Unavailable("IS_CPP", "the free camera cannot be moved from here");
            }
            break;
        case IsMst:
        case IsMsx: HandleTypedText(slot, p, size, rule->name); break;
        case IsMsl: HandleLocalMessage(p); break;
        case IsMtc: HandleMessageToConnection(size, p); break;
        case IsMod:
            if (gExternalServices.requestScreenMode) {
                // The hook takes these as bits, refresh rate, width and height. A mode that is not
                // found is only shown locally; the program gets no reply.
                if (!gExternalServices.requestScreenMode(int(GetU32(p + 4)), int(GetU32(p + 8)), int(GetU32(p + 12)),
                                                      int(GetU32(p + 16))))
                    DiDivShow(true, "DiDiv :", "unavailable screen mode");
            } else {
                Unavailable("IS_MOD", "screen modes cannot be changed from here");
            }
            break;
        case IsReo: HandleStartOrder(p); break;
        case IsBfn: DiDivHandleButtonFunction(slot, p); break;
        case IsBtn: DiDivHandleButton(slot, size, p); break;
        case IsRip: HandleReplayRequest(slot, p); break;
        case IsSsh: HandleScreenshot(slot, p); break;
        case IsPlc: HandlePlayerCars(p); break;
        case IsAxm: HandleLayoutEdit(size, p); break;
        default: break;
    }
}
