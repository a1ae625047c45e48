// The host's handling of the race set-up packets.
#include "screens/setup_packets.h"

#include <cstdio>
#include <cstring>

#include "core/config_keys.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/send_cycle.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_services.h"
#include "screens/race_start_actions.h"
#include "screens/screens_state.h"
#include "screens/setup_screen.h"
#include "screens/track_screen.h"

namespace {

int (*gNextGamePacket)(const uint8_t*, int, int) = nullptr;
void (*gNextImmediatePacket)(const uint8_t*, int, int) = nullptr;

int FindConnectionIndexOf(int connectionId) {
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].id == connectionId) return i;
    return -1;
}

int Next(const uint8_t* packet, int sender, int length) {
    return gNextGamePacket ? gNextGamePacket(packet, sender, length) : 0;
}

// The joining player's car block: the local choice for the own connection's players.
void FillOwnCarBlock(PlayerSlot& slot) {
    if (slot.record.kind == LocalHuman && gRaceServices.fillLocalHumanRecord) {
        const PlayerRecord kept = slot.record;
        gRaceServices.fillLocalHumanRecord(slot.record, slot.carBlock);
        slot.record.playerId = kept.playerId;
        slot.record.connectionId = kept.connectionId;
        slot.record.kind = kept.kind;
    }
    if (!slot.carBlock.carName[0] || slot.record.kind == LocalAI)
        std::snprintf(slot.carBlock.carName, sizeof slot.carBlock.carName, "%s", gConfig.selectedCar);
}

int NewPlayer(const uint8_t* packet, int sender) {
    if (!gRace || gGame.gameState != GameStopped) return 0;
    PlayerRecord record;
    std::memcpy(&record, packet + 4, sizeof record);
    record.name[PlayerPlateOffset - 1] = 0;
    record.helmetSkin[sizeof record.helmetSkin - 1] = 0;
    if (record.kind > RemoteAI) return 1;
    // Only the host speaks for other connections.
    if (sender != 0) return 1;
    for (int i = 0; i < gNet->connectionCount; ++i)
        if (gNet->connections[i].id == packet[1]) gNet->connections[i].joinPending = 0;
    const bool own = record.connectionId == OwnConnectionId();
    if (!own) record.kind = (record.kind == LocalAI || record.kind == RemoteAI) ? RemoteAI : RemoteHuman;
    const int index = AddPlayer(*gRace, record);
    if (index < 0) return 0;
    PlayerSlot& slot = gRace->slots[index];
    if (own) {
        FillOwnCarBlock(slot);
        SendPlayerInfo(*gRace, index);
    }
    // The own player is the local human, not an AI driver of this machine.
    gRace->ownPlayerIndex = -1;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (gRace->slots[i].record.kind == LocalHuman) gRace->ownPlayerIndex = i;
    return 0;
}

int GridEdit(const uint8_t* packet, int sender) {
    if (!gRace) return 0;
    switch (packet[1]) {
        case 0: {
            const int index = FindPlayerIndexById(*gRace, packet[2]);
            if (index < 0) return 0;
            const int owner = FindConnectionIndexOf(gRace->slots[index].record.connectionId);
            if (sender != 0 && sender != owner) return 0;
            ReportPlayerLeftToMaster(*gRace, index);
            RemovePlayer(*gRace, index);
            ResetOwnPlayerIndex(*gRace);
            if (gScreens.selectedPlayer >= gRace->playerCount) gScreens.selectedPlayer = -1;
            return 0;
        }
        case 1: {
            const int a = FindPlayerIndexById(*gRace, packet[2]), b = FindPlayerIndexById(*gRace, packet[3]);
            if (a < 0 || b < 0 || a == b) return 0;
            std::swap(gRace->slots[a], gRace->slots[b]);
            ResetOwnPlayerIndex(*gRace);
            return 0;
        }
        case 2:
            if (sender != 0) return 0;
            RemoveAllPlayers(*gRace);
            return 0;
        default: return 0;
    }
}

}  // namespace

int ApplySetupGamePacket(const uint8_t* packet, int senderIndex, int length) {
    if (!packet || length < 4) return 1;
    SessionSettings& s = gNet->settings;
    const bool setup = gGame.gameState == GameStopped || gGame.gameState == GameNone;
    switch (packet[0]) {
        case 4:
            if (!setup) return Next(packet, senderIndex, length);
            return length == 68 ? NewPlayer(packet, senderIndex) : 1;
        case 10:
            // The track changes in frame order on every machine, single player too, and only in race set-up.
            if (gGame.gameState == GameStopped && !gSession && length == TrackChoiceSize &&
                gNet->settings.trackChangeState == 0) {
                TrackChoiceRecord record;
                std::memcpy(&record, packet, sizeof record);
                ApplyTrackChoice(record);
                ClearReadyFlags();
            }
            return 0;
        case 11: return setup ? GridEdit(packet, senderIndex) : 0;
        case 14: {
            const int bad = Next(packet, senderIndex, length);
            if (!bad) StartRaceWhenReady();
            return bad;
        }
        case 18: {
            // The race takes the player's car; the player goes to the garage, which is a screen of its own.
            const int bad = Next(packet, senderIndex, length);
            if (!bad && !gNet->replayPlayback && senderIndex == gNet->ownIndex && gSetupServices.openGarage)
                gSetupServices.openGarage();
            return bad;
        }
        case 85: {
            const int bad = Next(packet, senderIndex, length);
            if (!bad && packet[1] == 0 && gGame.gameState == GameStopped) StartRaceWhenReady();
            return bad;
        }
        case 27:
        case 28:
        case 29: {
            // Race settings change only for connections that may choose them; in a race the race takes them.
            if (!setup) return Next(packet, senderIndex, length);
            if (!CanSelectTrack(senderIndex)) return 0;
            const int code = packet[2] | (packet[3] << 8);
            if (packet[0] == 27 && packet[1] <= 240) s.qualifyingMinutes = packet[1];
            if (packet[0] == 28 && code <= 238) s.raceLengthCode = uint8_t(code);
            if (packet[0] == 29 && packet[1] <= 2) s.wind = packet[1];
            return 0;
        }
        default: return Next(packet, senderIndex, length);
    }
}

bool SetupScreenRunsFrames() {
    const SetupScreen* s = gScreens.setup;
    return s && s->head.alive && !gSession && gGame.gameState == GameStopped && gScreens.hostRestart == RestartNone &&
           gScreens.sessionKind == 0;
}

void ApplySetupImmediatePacket(const uint8_t* packet, int senderIndex, int length) {
    if (packet && length == TrackChoiceSize && packet[0] == 10 && gNet->hostFlag && !SetupScreenRunsFrames()) {
        // No frames would apply game packet 10 here (the track screen before any setup screen, a host between its
        // screens): the change applies at once. Under an idle setup screen the race checks the request and queues
        // game packet 10, which every machine applies in frame order.
        TrackChoiceRecord record;
        std::memcpy(&record, packet, sizeof record);
        if (!gSession && CanSelectTrack(senderIndex)) ApplyTrackChoice(record);
        return;
    }
    // Join requests are the race's (race/immediate_handler.cpp): they come back as game packet 4.
    if (gNextImmediatePacket) gNextImmediatePacket(packet, senderIndex, length);
}

void InstallSetupPackets() {
    if (gNetServices.applyGamePacket != ApplySetupGamePacket) {
        gNextGamePacket = gNetServices.applyGamePacket;
        gNetServices.applyGamePacket = ApplySetupGamePacket;
    }
    if (gNetServices.applyImmediatePacket != ApplySetupImmediatePacket) {
        gNextImmediatePacket = gNetServices.applyImmediatePacket;
        gNetServices.applyImmediatePacket = ApplySetupImmediatePacket;
    }
}

void RemoveSetupPackets() {
    if (gNetServices.applyGamePacket == ApplySetupGamePacket) gNetServices.applyGamePacket = gNextGamePacket;
    if (gNetServices.applyImmediatePacket == ApplySetupImmediatePacket)
        gNetServices.applyImmediatePacket = gNextImmediatePacket;
    gNextGamePacket = nullptr;
    gNextImmediatePacket = nullptr;
}
