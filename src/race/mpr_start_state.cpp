// The start state of a multiplayer replay (see mpr_start_state.h): written from the running session, read back
// into a fresh race and connection table. Every field that becomes an index or a count is checked on the way in.
#include "race/mpr_start_state.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/message_sink.h"
#include "net/connection_table.h"
#include "net/net_services.h"
#include "net/net_state.h"
#include "net/start_info.h"
#include "race/game_session.h"
#include "race/mpr_replay.h"
#include "race/race.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "vehicle/car_packets.h"
#include "world/world.h"

namespace {

constexpr int PlayerPacketSize = 68;
constexpr int ResultPacketSize = 88;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A player and the car: its record, its setup (the car check keys the setup cipher; the race step keeps it
// changing), then the car as it stands, its condition and damage records.
void SendRacePlayers(const StartInfoSink& sink) {
    const Race* race = gRace;
    if (!race) return;
    for (int i = 0; i < race->playerCount && i < MaxRacePlayers; ++i) {
        const PlayerSlot& slot = race->slots[i];
        uint8_t p[PlayerPacketSize] = {4, 0, 0, 0};
        std::memcpy(p + 4, &slot.record, sizeof slot.record);
        sink.Send(p, PlayerPacketSize);
        uint8_t info[PlayerInfoPacketSize];
        if (BuildPlayerInfoPacket(slot, race->step, info)) sink.Send(info, PlayerInfoPacketSize);
        uint8_t condition[CarConditionPacketSize], damage[CarDamagePacketSize];
        const int filled = FillCarStartPackets(slot, condition, damage);
        if (filled & 1) sink.Send(condition, CarConditionPacketSize);
        if (filled & 2) sink.Send(damage, CarDamagePacketSize);
    }
}

int StartInfoPlayerCount() { return gRace ? std::min(int(gRace->playerCount), MaxRacePlayers) : 0; }

int PreviousResultCount() { return gRace ? std::min(int(gRace->resultCount), MaxRacePlayers) : 0; }

void SendRaceResults(const StartInfoSink& sink) {
    const int count = PreviousResultCount();
    for (int i = 0; i < count; ++i) {
        uint8_t p[ResultPacketSize] = {49, uint8_t(i + 1 == count ? 1 : 0), 0, 0};
        std::memcpy(p + 4, &gRace->results[i], sizeof(RaceResult));
        sink.Send(p, ResultPacketSize);
    }
}

// Every player's race state, 8 players a page.
void SendRaceResultPages(const StartInfoSink& sink) {
    const Race* race = gRace;
    if (!race) return;
    for (int first = 0; first < race->playerCount && first < MaxRacePlayers; first += ResultsPageRows) {
        uint8_t page[ResultsPageSize];
        FillResultsPage(*race, first, page);
        sink.Send(page, ResultsPageSize);
    }
}

// A recording confirms its results from its own frames: its pending confirmation frame stays 0. Between races the
// session's qualifying minutes, race length and wind (already in the packet) stand: a change made at the setup
// screen reaches the race only when it starts.
void FillRaceStartState(uint8_t p[StartStateSize], bool replay) {
    const Race* race = gRace;
    p[6] = uint8_t(gGame.sessionPhase);
    if (!race) return;
    p[2] = race->countdown;
    if (gGame.gameState != GameStopped && gGame.gameState != GameNone) {
        p[3] = race->qualifyingMinutes;
        p[4] = race->raceLength;
        p[5] = race->wind;
    }
    Put32(p + 12, replay ? 0 : race->resultConfirmFrame);
}

void AddStartConnection(const uint8_t* p) {
    if (!gNet || gNet->connectionCount >= MaxConnections) return;
    const int index = gNet->connectionCount;
    ShowMessageLine(MessageKind::NetReport, "New connection %d", index);
    Connection& c = gNet->connections[index];
    ReadConnectionPacket(c, p);
    gNet->connectionCount = index + 1;
}

void AddStartPlayer(const uint8_t* p) {
    Race* race = gRace;
    if (!race) return;
    PlayerRecord record;
    std::memcpy(&record, p + 4, sizeof record);
    if (AddPlayerSlot(*race, record) < 0)
        ShowMessageLine(MessageKind::Error, "Could not add player %.31s", record.name);
}

void AddStartCarInfo(const uint8_t* p) {
    PlayerSlot* slot = gRace ? FindPlayerById(*gRace, p[1]) : nullptr;
    if (!slot) {
        ShowMessageLine(MessageKind::Error, "Not found - Could not add car info");
        return;
    }
    CopyPlayerSetupBlocks(*slot, p);
}

void AddStartResult(const uint8_t* p) {
    Race* race = gRace;
    if (!race || race->resultCount >= MaxRacePlayers) return;
    ShowMessageLine(MessageKind::NetReport, "New result %d", int(race->resultCount));
    RaceResult& r = race->results[race->resultCount++];
    std::memcpy(&r, p + 4, sizeof r);
    r.playerName[sizeof r.playerName - 1] = 0;
    r.userName[sizeof r.userName - 1] = 0;
}

// Packets 2 and 58 wait in the slot until the race builds its car.
void AddStartCarBlock(const uint8_t* p, const char* notFound) {
    PlayerSlot* slot = gRace ? FindPlayerById(*gRace, p[1]) : nullptr;
    if (!slot) {
        ShowMessageLine(MessageKind::Error, "Not found - Could not add %s", notFound);
        return;
    }
    if (p[0] == 2) {
        std::memcpy(slot->startCondition, p, sizeof slot->startCondition);
        slot->startBlocks |= 1;
    } else {
        std::memcpy(slot->startDamage, p + 4, sizeof slot->startDamage);
        slot->startBlocks |= 2;
    }
}

void ApplyStartState(const uint8_t* p) {
    Race* race = gRace;
    gGame.sessionPhase = p[6] <= 2 ? p[6] : 0;
    gGame.startCountdown = p[2];
    if (gNet) {
        gNet->settings.qualifyingMinutes = p[3];
        gNet->settings.raceLengthCode = p[4];
        gNet->settings.wind = p[5];
        gNet->settings.sessionPhase = gGame.sessionPhase;
        gNet->frameLag = p[8];
        std::memcpy(gNet->handicaps, p + 16, HandicapBytes);
    }
    if (race) {
        race->countdown = p[2];
        race->startSecond = p[2];
        race->qualifyingMinutes = p[3];
        race->raceLength = p[4];
        race->wind = p[5];
        race->resultConfirmFrame = Get32(p + 12);
    }
}

}  // namespace

// What the cars went through before the recording began: a replay of a race joined late, or of one that follows
// earlier races, starts from the cars and the timing that were seen, as a joining guest does.
void WriteMprStartState() {
    if (gRace) WriteStartInfoToReplay(MPRWriteRaw);
}

void InstallStartInfoSteps() {
    gStartInfoServices.playerCount = StartInfoPlayerCount;
    gStartInfoServices.previousResultCount = PreviousResultCount;
    gStartInfoServices.sendPlayers = SendRacePlayers;
    gStartInfoServices.sendPreviousResults = SendRaceResults;
    gStartInfoServices.sendResultPages = SendRaceResultPages;
    gStartInfoServices.fillStartState = FillRaceStartState;
}

int FillCarStartPackets(const PlayerSlot& slot, uint8_t condition[CarConditionPacketSize],
                        uint8_t damage[CarDamagePacketSize]) {
    static_assert(CarConditionPacketSize == ConditionPacketSize, "the condition packet");
    static_assert(CarDamagePacketSize == 4 + 4 * CarEventQueueSize, "one 4-byte record per queued event");
    int filled = 0;
    std::memset(damage, 0, CarDamagePacketSize);
    damage[0] = 58;
    damage[1] = slot.record.playerId;
    if (const Car* car = slot.car.get()) {
        car->FillConditionPacket(condition, slot.record.playerId);
        filled |= 1;
        if (car->eventCount > 0 && car->eventCount <= CarEventQueueSize) {
            for (int e = 0; e < car->eventCount; ++e) {
                uint8_t* d = damage + 4 + 4 * e;
                d[0] = car->events[e].code;
                d[1] = car->events[e].priority;
                d[2] = uint8_t(car->events[e].data);
                d[3] = uint8_t(car->events[e].data >> 8);
            }
            filled |= 2;
        }
        return filled;
    }
    if (slot.startBlocks & 1) {
        std::memcpy(condition, slot.startCondition, CarConditionPacketSize);
        filled |= 1;
    }
    if (slot.startBlocks & 2) {
        std::memcpy(damage + 4, slot.startDamage, sizeof slot.startDamage);
        filled |= 2;
    }
    return filled;
}

int ApplyMprStartPacket(const uint8_t* packet, int length) {
    if (!packet || length < 4) return MprStartGoOn;
    switch (packet[0]) {
        case 4: AddStartPlayer(packet); break;
        case 5: AddStartCarInfo(packet); break;
        case 7: AddStartConnection(packet); break;
        case 49: AddStartResult(packet); break;
        case 2: AddStartCarBlock(packet, "wear"); break;
        case 58: AddStartCarBlock(packet, "damage"); break;
        case 59: ApplyResultsPage(packet, false); break;
        case 19: ApplyStartState(packet); return MprStartEnded;
        default: break;  // the layout comes by the layout handler
    }
    return MprStartGoOn;
}

void FillResultsPage(const Race& race, int first, uint8_t out[ResultsPageSize]) {
    std::memset(out, 0, ResultsPageSize);
    out[0] = 59;
    out[1] = uint8_t(first);
    for (int row = 0; row < ResultsPageRows && first + row < race.playerCount && first + row < MaxRacePlayers; ++row) {
        const PlayerSlot& slot = race.slots[first + row];
        uint8_t* r = out + 4 + 16 * row;
        if (slot.finished) out[2] = uint8_t(out[2] | 1u << row);
        r[0] = slot.pitStops;
        r[1] = slot.pendingPenalty;
        r[2] = slot.penaltyReason;
        r[3] = slot.pitFlag;
        r[4] = uint8_t(slot.reportedLaps);
        r[5] = uint8_t(slot.reportedLaps >> 8);
        const int seconds = slot.penaltyTime > 0 ? slot.penaltyTime / 100 : 0;
        r[6] = uint8_t(seconds > 65535 ? 65535 : seconds);
        r[7] = uint8_t((seconds > 65535 ? 65535 : seconds) >> 8);
        Put32(r + 8, slot.lastLineTime);
        Put32(r + 12, uint32_t(slot.bestLap));
    }
}

void ApplyResultsPage(const uint8_t* p, bool applyToCars) {
    Race* race = gRace;
    if (!race || !p) return;
    const int first = p[1];
    for (int row = 0; row < ResultsPageRows && first + row < race->playerCount && first + row < MaxRacePlayers; ++row) {
        PlayerSlot& slot = race->slots[first + row];
        const uint8_t* r = p + 4 + 16 * row;
        slot.finished = (p[2] >> row) & 1;
        slot.pitStops = r[0];
        // Penalty values above 6 and reasons above 6 do not exist: an unknown one counts as none.
        slot.pendingPenalty = r[1] <= 6 ? r[1] : 0;
        slot.penaltyReason = r[2] <= 6 ? r[2] : 0;
        slot.pitFlag = r[3] ? 1 : 0;
        slot.reportedLaps = uint16_t(r[4] | r[5] << 8);
        slot.penaltyTime = int32_t(r[6] | r[7] << 8) * 100;
        slot.lastLineTime = Get32(r + 8);
        const int32_t best = int32_t(Get32(r + 12));
        slot.bestLap = best < 0 ? -1 : best;
        if (slot.reportedLaps > 0) slot.startBlocks |= 4;  // the car, once built here, takes them
        if (applyToCars && slot.car && slot.car->isRemote) {
            slot.car->timing.laps = slot.reportedLaps;
            slot.car->timing.totalTime = int32_t(slot.lastLineTime);
        }
    }
}
