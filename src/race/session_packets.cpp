// Game packets about the session, the connections and the host's settings, applied in frame order on every
// machine: frame lag, start order, the garage, new and leaving connections, race settings, the host's words and
// handicaps, and the vote and ready flags. The race set-up screen handles the same packets first while no race
// runs (screens/setup_packets.cpp) and passes the others here.
#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/master_race_reports.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/race_settings.h"
#include "net/start_info.h"
#include "race/car_blocks.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/race_votes.h"
#include "race/start_order.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Builds the word from its lowest byte up, whatever the machine's byte order or the pointer's
// alignment: bytes 1, 1, 0, 0 give 257. The casts keep a high top byte from shifting into the sign
// of an int.
uint32_t SessionPacketLong(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// sender is a position in the connection table, not a connection ID. Handlers test it before they
// use it as an index.
bool IsSessionSender(int sender) { return sender >= 0 && sender < gNet->connectionCount; }
bool HotLapModeOn() { return gRace && gRace->hotLapping; }
bool WorldHasOpenPath() { return gWorldPtr && gWorldPtr->HasOpenPath(); }

}  // namespace

void ShowHostHandicaps() {
    ShowMessageLine(MessageKind::Line, "Handicaps :");
    // The table holds pairs, so model 3 uses bytes 6 and 7. The second condition stops the loop if
    // the table ends before the list of models.
    for (int i = 0; i < CarModelCount && 2 * i + 1 < HandicapBytes; ++i) {
        const uint8_t mass = gNet->handicaps[2 * i], restriction = gNet->handicaps[2 * i + 1];
        if (mass || restriction)
            ShowMessageLine(MessageKind::Line, "%s : mass %d kg / tres %d%%", CarModels[i].name, int(mass), int(restriction));
    }
}

int ApplyTrackChangePacket(const uint8_t* p, int sender) {
    // A track changes only in race set-up, where the set-up screen takes the packet; anywhere else it is
    // taken without effect.
    (void)p;
    (void)sender;
    return 0;
}

int ApplyFrameLagPacket(const uint8_t* p, int sender) {
    (void)sender;
    gNet->frameLag = p[1] > 100 ? 100 : p[1];
    return 0;
}

int ApplyPlayerOrderPacket(const uint8_t* p, int sender) {
    // The count must be checked before the copy below, as it decides how many bytes are written
    // into order.ids.
    if (p[1] > MaxStartOrder) return 1;
    if (!IsSessionSender(sender) || !gNet->connections[sender].admin) return 0;
    StartOrder order;
    order.count = p[1];
    std::memcpy(order.ids, p + 4, size_t(order.count));
    // The next race's set-up puts it on the grid (ApplyPendingStartOrder).
    gGame.pendingStartOrder = order;
    return 0;
}

// The same packet means two things. While the game is stopped it withdraws the sender's ready
// flag; in a live race it takes the cars of the sender's human drivers off the track, unless a
// vote is still unsettled.
int ApplyGaragePacket(const uint8_t* p, int sender) {
    (void)p;
    Race* race = gRace;
    if (!race || !IsSessionSender(sender)) return 0;
    if (gGame.gameState == GameStopped) {
        gNet->connections[sender].ready = 0;
        SendConnectionToMaster(sender, MasterPacketGarage);
        return 0;
    }
    if (gGame.gameState != GameLive || !IsVoteSettled()) return 0;
    const uint8_t id = gNet->connections[sender].id;
    for (int i = 0; i < race->playerCount; ++i) {
        // Slots are matched by connection ID, and drivers that are not human are passed over even
        // when they carry the same ID.
        PlayerSlot& slot = race->slots[i];
        if (slot.record.connectionId != id || (slot.record.kind != LocalHuman && slot.record.kind != RemoteHuman))
            continue;
        if (slot.car) {
            if (!race->hotLapping) {
                // The extra zero byte ends the text even when the name fills its whole field.
                char name[PlayerNameSize + 1] = {};
                std::memcpy(name, slot.record.name, PlayerNameSize);
                ShowMessageLine(MessageKind::Line, "%s^8 pitted", name);
            }
            SendConnectionToMaster(sender, MasterPacketGarage);
            StopReplayForEdit();
            RemovePlayerCar(i);
        }
        // Set for a matching slot whether or not it still had a car.
        slot.record.flags = uint16_t(slot.record.flags | 0x100);
    }
    return 0;
}

int ApplyNewConnectionPacket(const uint8_t* p, int sender) {
    (void)sender;
    // Kept so that the sound plays only when the table has really grown.
    const int before = gNet->connectionCount;
    // Every machine appends the connection; the live host also sends the new guest its start information.
    if (SendStartInfo(p) != 0) return 1;
    if (gNet->connectionCount > before) RaceSound(2);
    return 0;
}

int ApplyTrackLoadedPacket(const uint8_t* p, int sender) {
    (void)p;
    if (gNet->multiplayerMode) ShowMessageLine(MessageKind::Line, "Track loaded");
    // The sender has the track (and its layout) now.
    if (IsSessionSender(sender)) gNet->connections[sender].layoutReady = 1;
    gNet->settings.trackChangeState = 0;
    // The players are checked only while the game is stopped and a race exists.
    if (gGame.gameState == GameStopped && gRace) CheckPlayersForTrack(*gRace);
    return 0;
}

// Hot lapping blocks all of these settings. A value is stored in the session settings and, when a
// race exists, in the race too, so both have to be changed together.
int ApplyRaceSettingPacket(const uint8_t* p, int sender) {
    SessionSettings& s = gNet->settings;
    Race* race = gRace;
    if (HotLapModeOn()) return 0;
    switch (p[0]) {
        case 27:
            if (!CanSelectTrack(sender) || !IsQualifyingPossible()) return 0;
            StopReplayForEdit();
            s.qualifyingMinutes = p[1];
            if (race) race->qualifyingMinutes = p[1];
            return 0;
        case 28: {
            if (!CanSelectTrack(sender) || !gWorldPtr) return 0;
            StopReplayForEdit();
            // The length is sent low byte first: 44 and 1 give 300 before the cap. A world with an
            // open path has a fixed length code of 1, whatever was sent.
            int code = p[2] | (p[3] << 8);
            code = WorldHasOpenPath() ? 1 : code > MaxRaceLengthCode ? MaxRaceLengthCode : code;
            s.raceLengthCode = uint8_t(code);
            if (race) SetRaceLength(*race, code);
            return 0;
        }
        case 29:
            if (!CanSelectTrack(sender)) return 0;
            StopReplayForEdit();
            s.wind = p[1] > 2 ? 2 : p[1];
            if (race) race->wind = s.wind;
            return 0;
        default: {  // 52
            if (!gWorldPtr) return 0;
            if (race) ClearResults(*race);
            s.qualifyingMinutes = 0;
            // Unlike packet 28, an open path here caps the value at 1 instead of forcing it, so 0
            // stays 0.
            const int code = WorldHasOpenPath() ? (p[1] > 1 ? 1 : p[1]) : (p[1] > 190 ? 190 : p[1]);
            s.raceLengthCode = uint8_t(code);
            if (race) {
                race->qualifyingMinutes = 0;
                race->raceLength = uint8_t(code);
            }
            return 0;
        }
    }
}

int ApplyGuestNoticePacket(const uint8_t* p, int sender) {
    (void)sender;
    if (p[0] == 32) ShowMessageLine(MessageKind::Line, "A new guest is connecting");
    else ShowMessageLine(MessageKind::Error, "New guest failed to connect");
    return 0;
}

int ApplyPacketRatePacket(const uint8_t* p, int sender) {
    (void)sender;
    // Kept between 3 and 12, so a request for 1 gives 3 and one for 20 gives 12. The notice shows
    // the limited rate, not the one requested.
    const int rate = p[1] < 3 ? 3 : p[1] > 12 ? 12 : p[1];
    gNet->settings.packetsPerSecond = uint8_t(rate);
    ShowMessageLine(MessageKind::Notice, "Packs Per Second %d", rate);
    return 0;
}

int ApplyHostWordPacket(const uint8_t* p, int sender) {
    (void)sender;
    // Packets 53 and 54 carry a 32-bit word from byte 4, while 72 carries 16 bits in bytes 2 and
    // 3.
    switch (p[0]) {
        case 53: gNet->settings.allowedCars = SessionPacketLong(p + 4); break;
        case 54: gNet->hostOptionFlags = SessionPacketLong(p + 4); break;
        default: gNet->settings.downloadFlags = uint16_t(p[2] | (p[3] << 8)); break;  // 72
    }
    return 0;
}

int ApplyConnectionLeavesPacket(const uint8_t* p, int sender) {
    (void)sender;
    const int index = FindConnectionIndexById(p[1]);
    // Index 0 is turned away together with an unknown ID, so the first entry of the table cannot
    // be removed by this packet.
    if (index <= 0) {
        ShowMessageLine(MessageKind::Error, "Can't remove unknown UCID (%d)", int(p[1]));
        return 0;
    }
    if (gNet->netDebug)
        ShowMessageLine(MessageKind::NetReport, "Leave @ %u : %s", gNet->localFrameCount, gNet->connections[index].name);
    const char* label = ApplyLeaveReason(index, p[2]);
    if (label && gNet->replayPlayback)
        ShowMessageLine(MessageKind::Notice, "\x9B %s^1 : %s", GetConnectionLabel(index), label);
    return 0;
}

int ApplyMessagesBlockedPacket(const uint8_t* p, int sender) {
    if (!IsSessionSender(sender)) return 0;
    // Modes 1 and 2 give the same text, since only zero counts as unblocked.
    const char* format = p[1] ? "%s^8 blocked messages" : "%s^8 unblocked messages";
    // The own line shows even while the message filter hides messages.
    ShowMessageLine(sender == gNet->ownIndex ? MessageKind::Line : MessageKind::Notice, format,
                    gNet->connections[sender].name);
    return 0;
}

int ApplyHandicapsPacket(const uint8_t* p, int sender) {
    (void)sender;
    // Replaces the whole table, and must come before the loop below, which limits the cars by the
    // new values.
    std::memcpy(gNet->handicaps, p + 4, HandicapBytes);
    if (gNet->netDebug) ShowHostHandicaps();
    Race* race = gRace;
    // Every car takes the larger of its setup's and the table's added mass and intake restriction again.
    for (int i = 0; race && i < race->playerCount; ++i) {
        Car* car = race->slots[i].car.get();
        if (car) car->ClampAddedMass();
    }
    return 0;
}

// The second byte selects the content: 1 is the vote state, taken only in a live race, and 0 the
// ready flags, taken only while stopped. The flags follow the order of the connection table, not
// the IDs, so sender and receiver need the same order.
int ApplyConnectionFlagsPacket(const uint8_t* p, int sender) {
    (void)sender;
    NetState& n = *gNet;
    if (p[1] == 1) {
        if (gGame.gameState != GameLive) return 0;
        // A result above 3 is stored as 0.
        gGame.voteResult = p[2] > 3 ? 0 : p[2];
        // The countdown is sent in units of 100, so 30 becomes 3000. With no result the countdown
        // is 0, whatever byte 3 holds.
        gGame.voteCountdown = p[2] ? int(p[3]) * 100 : 0;
        for (int i = 0; i < n.connectionCount; ++i) n.connections[i].voted = p[4 + i];
        return 0;
    }
    if (p[1] != 0 || gGame.gameState != GameStopped) return 0;
    for (int i = 0; i < n.connectionCount; ++i) n.connections[i].ready = p[4 + i] ? 1 : 0;
    return 0;
}
