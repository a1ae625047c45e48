// The immediate packets as they arrive (see immediate_handler.h): chat and the host's commands, join and track
// requests turned into frame-ordered game packets, votes, texts, the host's notices to one guest, reset requests
// and skin requests. A packet whose texts do not end within their fields, or that speaks for a player of another
// connection, makes its sender an offender (SecurityKick).
#include "race/immediate_handler.h"

#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/translations.h"
#include "net/connection_table.h"
#include "net/immediate_packets.h"
#include "net/kick_votes.h"
#include "net/net_services.h"
#include "net/net_sockets.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/send_cycle.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Kept per owning connection, not per skin: after a request at clock 10000, one at 15000 for
// another skin of the same owner is dropped, and one at 16000 goes through.
constexpr uint32_t SkinRequestForwardGapMs = 6000;
// Text numbers for GetTranslatedText on the host's own screen and for SendTextPacket to a guest.
// Zero is kept free, because HandleJoinRequest uses it to mean that no objection was found.
constexpr int JoinTextLoadingTrack = 1, JoinTextNameUsed = 34, JoinTextRaceFull = 35, JoinTextNoMidRace = 36,
              JoinTextNoAdmin = 45, JoinTextMultiple = 58;

// The sender indexes gNet->connections directly in the handlers, so ApplyImmediatePacket tests it
// here before any of them runs.
bool ImmediateSenderValid(int sender) { return sender >= 0 && sender < gNet->connectionCount; }
bool ReplayPlaysNow() { return gNet->replayPlayback != 0; }
// During replay playback no recorded connection counts as this machine's own, so a replayed
// warning is not put on a local car as if it were live.
bool IsOwnLiveIndex(int index) { return !ReplayPlaysNow() && index == gNet->ownIndex; }

// The text starts after the 4 header bytes. Without an installed chat display the line goes to the
// message sink, passed as an argument to "%s" so that percent signs typed by a player are not read
// as a format.
void ShowChatFrom(const uint8_t* p, int length, int connectionIndex) {
    if (gNetServices.showChat) {
        gNetServices.showChat(p, length, connectionIndex);
        return;
    }
    char text[101] = {};
    std::memcpy(text, p + 4, size_t(length - 4));
    ShowMessageLine(MessageKind::Line, "%s", text);
}

// Tests only the first character of the text. Zero entries in hostPrefixes are empty places and
// are skipped, and an empty text never counts as prefixed.
bool IsHostPrefixText(const uint8_t* p) {
    const char c = char(p[4]);
    if (!c) return false;
    for (char prefix : gNet->settings.hostPrefixes)
        if (prefix && prefix == c) return true;
    return false;
}

// A reply to the guest at sender (nothing for the host's own requests, which show their texts themselves).
void ReplyTextToGuest(int sender, const char* tag, const char* text) {
    const int client = FindClientForConnection(sender, tag);
    if (client < 0) return;
    // Type 43 is what ShowHostTextPacket displays at the guest. A longer text is cut to 63
    // characters, so the 64-byte field still ends in a zero.
    uint8_t packet[68] = {43, 0, 0, 0};
    std::snprintf(reinterpret_cast<char*>(packet + 4), 64, "%s", text);
    SendImmediatePacket(client, packet, sizeof packet);
}

// On the host a line may be a command, and otherwise it is shown, relayed and recorded. A guest
// only shows and records what the host relayed. The code passed to SecurityKick here and in the
// other handlers equals the packet type.
void HandleChatPacket(const uint8_t* p, int sender, int length) {
    if (p[length - 1] != 0) {
        SecurityKick(sender, 1);
        return;
    }
    // A chat line from a replay is only displayed: it must not run host commands, be relayed to
    // guests or be recorded a second time.
    if (ReplayPlaysNow()) {
        ShowChatFrom(p, length, FindConnectionIndexById(p[2]));
        RaceSound(1);
        return;
    }
    const char* text = reinterpret_cast<const char*>(p + 4);
    NetState& n = *gNet;
    if (n.hostFlag) {
        if (text[0] == '/' && gNetServices.executeHostCommand) {
            int report = 0;
            char result[64] = {};
            // Outcome 1 means the command was dealt with and nothing is shown. Outcome 0 lets the
            // text continue as ordinary chat. Other values send the result text back to the sender
            // alone.
            const int outcome = gNetServices.executeHostCommand(text, sender, report, result);
            if (outcome == 1) return;
            if (outcome != 0) {
                ReplyTextToGuest(sender, "CMD ERROR", result);
                return;
            }
        }
        ShowChatFrom(p, length, sender);
        RaceSound(1);
        // Lines starting with a host prefix stay on the host: they are shown there but neither
        // relayed nor recorded.
        if (IsHostPrefixText(p)) return;
        uint8_t relay[100];
        std::memcpy(relay, p, size_t(length));
        // The id comes from the connection the packet arrived on and replaces whatever the guest
        // wrote, so a guest cannot chat under another player's id. Guests look the speaker up from
        // this byte.
        relay[2] = n.connections[sender].id;
        BroadcastImmediatePacket(relay, length);
        RecordImmediateForReplay(relay, length, sender);
        return;
    }
    const int from = FindConnectionIndexById(p[2]);
    // The lookup gives 0 for the host and also for an unknown id. Index 0 is therefore believed
    // only when the packet really carries id 0; other lines are dropped.
    if (from == 0 && p[2] != 0) return;
    ShowChatFrom(p, length, from);
    if (from != n.ownIndex) RaceSound(1);
    if (!IsHostPrefixText(p)) RecordImmediateForReplay(p, length, from);
}

// A setting of zero or less still allows one car per guest.
int MaxCarsPerGuest() { return gConfig.carsPerGuest > 0 ? gConfig.carsPerGuest : 1; }

// The mid-race rule: a host without "midrace" keeps new players out of a race under way.
bool RaceClosedToJoiners() {
    const Race* race = gRace;
    // Any one of these conditions leaves the race open: the midrace option bit, a phase other than
    // 1, no race length, a result already in, no world, an active layout route or a race state
    // other than 4.
    if (!race || (gNet->hostOptionFlags & 0x20) || gGame.sessionPhase != 1 || race->raceLength == 0 ||
        race->resultCount > 0 || !gWorldPtr || gWorldPtr->layoutRoute.active || gWorldPtr->raceState != 4)
        return false;
    // Only slots with a car count, and one car alone does not close the race: with 1 car a guest
    // may still join, with 2 the request is refused.
    int withCars = 0;
    for (int i = 0; i < race->playerCount; ++i)
        if (race->slots[i].car) ++withCars;
    return withCars > 1;
}

// Runs on the host only. An accepted request changes no race slot here: it queues a type 4 game
// packet holding the completed record, so the player is added in frame order. Refusals go back to
// the requesting guest, or onto the screen for the host's own request.
void HandleJoinRequest(const uint8_t* p, int sender) {
    if (!gNet->hostFlag) return;
    PlayerRecord record;
    std::memcpy(&record, p + 4, sizeof record);
    if ((record.kind != LocalHuman && record.kind != LocalAI) || p[27] != 0 || p[67] != 0) {
        SecurityKick(sender, 3);
        return;
    }
    Connection& c = gNet->connections[sender];
    // A human's name and plate are taken from the connection, not from the packet, so a guest
    // cannot join under a different name. An AI driver keeps the name it was sent with.
    if (record.kind == LocalHuman) {
        std::memset(record.name, 0, sizeof record.name);
        std::memcpy(record.name, c.name, sizeof c.name);
        // The plate sits directly behind the name inside record.name. The next line ends the name
        // within its own part, so reading it as a string cannot run on into the plate.
        std::memcpy(record.name + sizeof c.name, c.plate, sizeof c.plate);
        record.name[sizeof c.name - 1] = 0;
        if (!record.name[0]) std::snprintf(record.name, sizeof c.name, "unnamed");
    }
    Race* race = gRace;
    int grid = gWorldPtr ? gWorldPtr->GetMaxGridSize() : 1;
    // The track's grid is the upper limit and the setting can only lower it: a grid of 32 with
    // carsInRace 20 gives 20, while carsInRace 0 leaves 32.
    if (gNet->multiplayerMode && gConfig.carsInRace > 0 && grid > gConfig.carsInRace) grid = gConfig.carsInRace;
    int answer = 0;
    // The first matching reason wins. The race pointer is tested before the name check, which
    // dereferences it, so a missing race is answered as a full one.
    if (IsTrackChangePending()) answer = JoinTextLoadingTrack;
    else if (c.joinPending) answer = JoinTextMultiple;
    else if (!race || race->playerCount >= grid) answer = JoinTextRaceFull;
    else if (IsPlayerNameTaken(*race, record.name)) answer = JoinTextNameUsed;
    // The mid-race rule and the cars-per-guest limit apply to guests only; the host's own request
    // has to pass just the checks above.
    if (sender != 0) {
        if (answer) {
            const int client = FindClientForConnection(sender, "REQ JOIN");
            if (client >= 0) SendTextPacket(client, answer);
            return;
        }
        if (RaceClosedToJoiners()) {
            const int client = FindClientForConnection(sender, "REQ JOIN");
            if (client >= 0) SendTextPacket(client, JoinTextNoMidRace);
            return;
        }
        if (CountPlayersOfConnection(sender) >= MaxCarsPerGuest()) {
            const int client = FindClientForConnection(sender, "REQ JOIN");
            const uint8_t notice[4] = {82, 1, uint8_t(MaxCarsPerGuest()), 0};
            if (client >= 0) SendImmediatePacket(client, notice, 4);
            return;
        }
    } else if (answer) {
        ShowMessageLine(MessageKind::Notice, "%s", GetTranslatedText(answer));
        return;
    }
    // An id of 0 means none was free. The request then ends before joinPending is set, so the
    // connection is not left blocked by a join that was never queued.
    const int id = AllocateUniqueId();
    if (id == 0) return;
    // Set before the packet is queued, so a second request arriving before this flag is cleared is
    // answered with JoinTextMultiple.
    c.joinPending = 1;
    record.connectionId = c.id;
    record.playerId = uint8_t(id);
    uint8_t entry[68] = {4, c.id, 0, 0};
    std::memcpy(entry + 4, &record, sizeof record);
    QueueGamePacket(entry, sizeof entry);
}

// The track name fills bytes 4 to 35, and byte 35 must be zero before it is used as a string.
// After that, text serves as the verdict: empty means accepted, anything else is the refusal to
// show or send.
void HandleTrackRequest(const uint8_t* p, int sender) {
    if (p[35] != 0) {
        SecurityKick(sender, 10);
        return;
    }
    if (!gNet->hostFlag) return;
    char text[64] = {};
    const char* name = reinterpret_cast<const char*>(p + 4);
    if (gNet->multiplayerMode) {
        if (!CanSelectTrack(sender)) std::snprintf(text, sizeof text, "%s", GetTranslatedText(JoinTextNoAdmin));
        else if (gGame.gameState == GameLive) std::snprintf(text, sizeof text, "Can't change track during race");
        else if (IsTrackChangePending()) std::snprintf(text, sizeof text, "%s", GetTranslatedText(JoinTextLoadingTrack));
        // Only the host's own tracks load: a name it does not know goes nowhere.
        else if (FindTrackIndex(name) < 0) std::snprintf(text, sizeof text, "%s is not enabled on this host", name);
    } else if (IsTrackChangePending()) {
        std::snprintf(text, sizeof text, "Changing track");
    }
    if (text[0]) {
        if (sender == 0) ShowMessageLine(MessageKind::Notice, "%s", text);
        else ReplyTextToGuest(sender, "TRACK ERROR", text);
        return;
    }
    QueueGamePacket(p, 36);
    // Every connection has to report again with packet 23 for the new track, so flags left from
    // the old one must not count.
    ClearLayoutReadyFlags();
}

void ShowHostTextPacket(const uint8_t* p) {
    char text[64];
    std::memcpy(text, p + 4, sizeof text);
    // The text is cut at 63 characters if the sender did not end it.
    text[63] = 0;
    if (text[0] == ':') ShowMessageLine(MessageKind::Line, "%s", text);
    else ShowMessageLine(MessageKind::Line, "%s", text);
    RaceSound(2);
}

void ShowSystemMessagePacket(const uint8_t* p, int sender, int length) {
    if (p[length - 1] != 0) {
        SecurityKick(sender, 89);
        return;
    }
    ShowMessageLine(MessageKind::Line, "%s", reinterpret_cast<const char*>(p + 4));
    // Byte 2 picks the sound: 1 to 4 are played, and any other value shows the message silently.
    if (p[2] >= 1 && p[2] <= 4) RaceSound(p[2]);
}

// Byte 1 is the wanted transport for position packets, 0 for UDP and 1 for TCP. Asking for the one
// already in use does nothing, so repeated requests print no message.
void HandlePositionTransport(const uint8_t* p, int sender) {
    if (!gNet->hostFlag || p[1] > 1) return;
    const int client = FindClientForConnection(sender, "USE TCP");
    if (client < 0 || gNet->clients[client].positionTransport == p[1]) return;
    gNet->clients[client].positionTransport = p[1];
    // Byte 2 silences the message only for a change to UDP; a change to TCP is always reported.
    if (!(p[2] && p[1] == 0))
        ShowMessageLine(MessageKind::Line, "Using %s to %s", p[1] ? "TCP" : "UDP", GetConnectionLabel(sender));
}

// Passes a request for a missing skin to the connections whose cars wear it. The loop does not
// stop at the first match, so several owners may be asked, while a second matching car of the same
// owner falls under the time gap.
void HandleSkinRequest(const uint8_t* p, int sender) {
    if (!gNet->hostFlag || !gRace) return;
    char kind[5] = {}, skin[17] = {};
    std::memcpy(kind, p + 4, 4);
    std::memcpy(skin, p + 8, 16);
    // A "HEL" request is matched by skin name alone; otherwise the car code must agree as well.
    const bool helmet = std::strncmp(kind, "HEL", 3) == 0;
    for (int i = 0; i < gRace->playerCount; ++i) {
        const PlayerSlot& slot = gRace->slots[i];
        if (!slot.car) continue;
        const Car& car = *slot.car;
        const bool match = helmet ? std::strncmp(car.skinName, skin, 16) == 0
                                  : std::strncmp(car.code, kind, 3) == 0 && std::strncmp(car.skinName, skin, 16) == 0;
        if (!match) continue;
        const int owner = FindConnectionIndexById(slot.record.connectionId);
        if (owner == sender || (owner == 0 && slot.record.connectionId != 0)) continue;
        Connection& c = gNet->connections[owner];
        const uint32_t now = gNet->msClock;
        if (c.skinRequestAt != 0 && now - c.skinRequestAt < SkinRequestForwardGapMs) continue;
        // Zero stands for never asked, so a clock reading of exactly 0 is stored as 1.
        c.skinRequestAt = now ? now : 1;
        if (owner == 0) continue;  // the host's own skins are its own downloader's business
        const int client = FindClientForConnection(owner, "SKIN");
        if (client >= 0) SendImmediatePacket(client, p, 24);
    }
}

const char* DriverActionText(int action) {
    static const char* const texts[] = {"", "KICK", "BAN", "SPECTATE"};
    return action >= 1 && action <= 3 ? texts[action] : "";
}

const char* DriverReasonText(int reason) {
    static const char* const texts[] = {"UNKNOWN", "GIVEN BY ADMINISTRATOR", "WRONG WAY", "FALSE START",
                                        "SPEEDING IN THE PIT LANE", "PIT STOP TOO SHORT", "PIT STOP TOO LATE"};
    return reason >= 0 && reason <= 6 ? texts[reason] : texts[0];
}

void HandleDriverAction(const uint8_t* p, int sender) {
    // Recorded before the race and player checks, so the notice is in the replay even when nothing
    // is shown here.
    RecordImmediateForReplay(p, 4, sender);
    Race* race = gRace;
    if (!race) return;
    const int index = FindPlayerIndexById(*race, p[1]);
    if (index < 0) return;
    const PlayerSlot& slot = race->slots[index];
    if (IsOwnLiveIndex(FindConnectionIndexById(slot.record.connectionId)) && slot.car) {
        // The driver's own display shows the warning from this word (race/car_progress.cpp clears it).
        std::memcpy(slot.car->wrongWay.action, p, sizeof slot.car->wrongWay.action);
        RaceSound(4);
    }
    // With an action of 0 the driver's own car still gets its warning, but no line is shown to the
    // others.
    if (p[2] >= 1 && p[2] <= 3) {
        char name[PlayerNameSize + 1] = {};
        std::memcpy(name, slot.record.name, PlayerNameSize);
        ShowMessageLine(MessageKind::Notice, "%s^8 - %s - %s", name, DriverReasonText(p[3]), DriverActionText(p[2]));
    }
}

// The host decides whether a player's car may be put back. An accepted request is queued for every
// machine with the checked position, and a refusal is queued as packet 79 with its reason.
void HandleResetRequest(const uint8_t* p, int sender) {
    if (!gNet->hostFlag) return;
    Race* race = gRace;
    if (!race) return;
    const int index = FindPlayerIndexById(*race, p[1]);
    if (index < 0) return;
    PlayerSlot& slot = race->slots[index];
    // A failed lookup also gives 0, so for sender 0 the index alone proves nothing; a slot with
    // connection id 0 is the host's own.
    if (FindConnectionIndexById(slot.record.connectionId) != sender && !(sender == 0 && slot.record.connectionId == 0)) {
        SecurityKick(sender, 80);
        return;
    }
    // In multiplayer the host option bit 0x80 must allow resets; in single player no option is
    // needed.
    if (!slot.car || (gNet->multiplayerMode && !(gNet->hostOptionFlags & 0x80))) return;
    uint8_t packet[24];
    std::memcpy(packet, p, sizeof packet);
    CarResetSpot spot;
    std::memcpy(&spot.node, packet + 4, 4);
    // The coordinates are little-endian. The top byte is widened to unsigned first, because
    // shifting a value of 128 or more by 24 would overflow a signed int.
    spot.position = {int32_t(packet[12] | packet[13] << 8 | packet[14] << 16 | uint32_t(packet[15]) << 24),
                     int32_t(packet[16] | packet[17] << 8 | packet[18] << 16 | uint32_t(packet[19]) << 24),
                     int32_t(packet[20] | packet[21] << 8 | packet[22] << 16 | uint32_t(packet[23]) << 24)};
    // The place the check moves the car to (onto the drivable width) is where every machine puts it back.
    const int answer = slot.car->CheckResetSpot(spot, index);
    if (answer == 0 && spot.moved) {
        for (int axis = 0; axis < 3; ++axis) {
            const int32_t v = axis == 0 ? spot.position.x : axis == 1 ? spot.position.y : spot.position.z;
            // Writes the corrected position over the requested one in the same byte order: axis 1
            // fills bytes 16 to 19, and 0x00012000 becomes 00 20 01 00.
            for (int b = 0; b < 4; ++b) packet[12 + 4 * axis + b] = uint8_t(uint32_t(v) >> (8 * b));
        }
    }
    if (answer == 0) {
        slot.car->MarkResetPending(spot.position);
        QueueGamePacket(packet, sizeof packet);
    } else if (answer <= 3) {
        const uint8_t refusal[4] = {79, p[1], uint8_t(answer), 0};
        QueueGamePacket(refusal, 4);
    }
}

// Index 0 is both the host and the result of a failed lookup, so neither can be banned. The user
// name is preferred, with the display name used when it is empty.
void HandleAdminBan(const uint8_t* p, int sender) {
    if (!gNet->hostFlag || !gNet->connections[sender].admin) return;
    const int index = FindConnectionIndexById(p[1]);
    if (index <= 0) return;
    const Connection& c = gNet->connections[index];
    BanUser(c.userName[0] ? c.userName : c.name, p[2] ? 1 : 0, p[3]);
}

void HandleStartFrame(const uint8_t* p) {
    NetState& n = *gNet;
    if (n.hostFlag) return;
    // Clears the prefixes of the previous host, so packet 84 has to arrive after this one for its
    // prefixes to last.
    std::memset(n.settings.hostPrefixes, 0, sizeof n.settings.hostPrefixes);
    const uint32_t frame = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
    const uint32_t start = uint32_t(p[8]) | uint32_t(p[9]) << 8 | uint32_t(p[10]) << 16 | uint32_t(p[11]) << 24;
    ShowMessageLine(MessageKind::NetReport, "RXPacket %u", frame);
    // Unsigned arithmetic throughout: whatever frame the host names, the clocks wrap rather than overflow.
    const uint32_t wanted = frame * 10u + 12000u;
    // The signed difference moves the clock forward only, even across a wrap. For frame 100 wanted
    // is 13000: a clock at 5000 jumps there and initTime becomes 12000, while a clock at 20000
    // stays and initTime becomes 19000. Either way the clock is 1000 ms past initTime.
    if (int32_t(wanted - n.gameClock) > 0) n.gameClock = wanted;
    n.clock.initTime = n.gameClock - frame * 10u;
    n.localFrameCount = frame;
    n.ring.frameCount = frame;
    n.raceTimeBase = start;
}

}  // namespace

void ApplyImmediatePacket(const uint8_t* p, int sender, int length) {
    if (!p || length < 4 || !gNet || !ImmediateSenderValid(sender)) return;
    NetState& n = *gNet;
    switch (p[0]) {
        case 1: HandleChatPacket(p, sender, length); return;
        case 3: HandleJoinRequest(p, sender); return;
        case 10: HandleTrackRequest(p, sender); return;
        case 21: HandleKickVotePacket(p, sender); return;
        case 23:
            if (n.hostFlag && gWorldPtr) n.connections[sender].layoutReady = 1;
            return;
        case 25:
            // Only marks the guest as having left; the connection is not removed here. The host's
            // own connection is never marked.
            if (n.hostFlag && sender != 0) n.connections[sender].kick = KickLeft;
            return;
        case 34: HandleStartFrame(p); return;
        case 37: ApplyVoteRecordPacket(p); return;
        case 41:
            if (n.hostFlag && gWorldPtr && gGame.gameState == GameLive) {
                // The seed goes out in the packet: the step's own generator changes only when the packet applies.
                const uint16_t seed = uint16_t(gStepRandom.value * 5u + 1u);
                uint8_t wind[12] = {40, 0, uint8_t(seed), uint8_t(seed >> 8)};
                std::memcpy(wind + 4, &gWorldPtr->windBaseSpeed, 4);
                std::memcpy(wind + 8, &gWorldPtr->windBaseDirection, 4);
                QueueGamePacket(wind, sizeof wind);
            }
            return;
        case 42:
        case 45:
        case 46:
        case 47: {
            // The remote-control interface reads them in its own layout; it learns which machine sent them.
            if (!gNetServices.remoteButtonPacket) return;
            uint8_t copy[256];
            std::memcpy(copy, p, size_t(length));
            // The id goes to byte 4 in type 42 and to byte 3 in types 46 and 47; type 45 is passed
            // on unstamped. The copy is needed because the received packet is read-only.
            if (p[0] == 42) copy[4] = n.connections[sender].id;
            else if (p[0] != 45) copy[3] = n.connections[sender].id;
            gNetServices.remoteButtonPacket(copy, length);
            return;
        }
        case 43:
            if (!n.hostFlag) ShowHostTextPacket(p);
            return;
        case 44: HandlePositionTransport(p, sender); return;
        case 48: return;  // car contact statistics: for the master server, which this program does not report to
        case 65: HandleSkinRequest(p, sender); return;
        case 68: HandleDriverAction(p, sender); return;
        case 80: HandleResetRequest(p, sender); return;
        case 82:
            if (!n.hostFlag && (p[1] == 1 || p[1] == 2))
                ShowMessageLine(MessageKind::Notice, p[1] == 1 ? "Max guest cars : %d" : "Max host cars : %d", int(p[2]));
            return;
        case 83: HandleAdminBan(p, sender); return;
        case 84:
            if (!n.hostFlag) std::memcpy(n.settings.hostPrefixes, p + 4, sizeof n.settings.hostPrefixes);
            return;
        case 88: n.disconnectKind = p[1]; return;
        case 89: ShowSystemMessagePacket(p, sender, length); return;
        case 93:
            if (!n.hostFlag)
                n.settings.guestAllowedCars = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 |
                                              uint32_t(p[7]) << 24;
            return;
        default: return;
    }
}

// Must list the same types as the switch in ApplyImmediatePacket. Type 48 counts as handled
// although it is dropped there.
bool IsImmediatePacketHandled(int type) {
    switch (type) {
        case 1: case 3: case 10: case 21: case 23: case 25: case 34: case 37: case 41: case 42: case 43: case 44: case 45:
        case 46: case 47: case 48:
        case 65: case 68: case 80: case 82: case 83: case 84: case 88: case 89: case 93: return true;
        default: return false;
    }
}
