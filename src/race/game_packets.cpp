// The game packets that change the race, applied in frame order on every machine (the single-player race passes
// them through its own ring too). Each handler checks what it reads before use; a packet whose fields cannot be
// right is a bad packet (1), one that names a player it may not speak for is taken without effect.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "net/layout_packets.h"
#include "net/race_settings.h"
#include "net/packet_table.h"
#include "net/net_state.h"
#include "race/ai_driver.h"
#include "race/car_blocks.h"
#include "race/car_progress.h"
#include "race/game_packet_handlers.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_net_link.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr uint32_t NoTime = 360000;

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
float F32(const uint8_t* p) {
    uint32_t v = U32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

struct Context {
    const uint8_t* p;
    int sender;
    Race* race;
    int length;
};

uint32_t TicksSinceSessionStart(const Race& race) {
    if (gGame.sessionPhase == 0) return 0;
    return Net().LocalFrame() - race.startFrame;
}

bool StartDelayPassed(const Race& race) { return TicksSinceSessionStart(race) >= uint32_t(race.countdown) * 100u; }

// The player named by byte 1 when it belongs to the sender; else none.
PlayerSlot* OwnedPlayer(const Context& c, int* indexOut = nullptr) {
    if (!c.race) return nullptr;
    int index = FindPlayerIndexById(*c.race, c.p[1]);
    if (index < 0) return nullptr;
    PlayerSlot& slot = c.race->slots[index];
    if (Net().ConnectionIndexById(slot.record.connectionId) != c.sender) return nullptr;
    if (indexOut) *indexOut = index;
    return &slot;
}

bool OnTrack(const Car* car) { return car && gSession && gSession->bodies.Contains(car); }

// In a session with other machines a player's car must be a known car that the session allows; the host sends a
// guest away for a car its own rules do not allow. A refused player leaves the race.
bool PlayerCarAllowed(const Context& c, int index) {
    PlayerSlot& slot = c.race->slots[index];
    const int car = CarIndexFromName(slot.carBlock.carName);
    const bool fromGuest = c.sender != 0;
    if (car < 0) {
        ShowMessageLine(MessageKind::Line, "Unknown car - guest disconnected");
        if (fromGuest && gNet->hostFlag && !gNet->replayPlayback) gNet->connections[c.sender].kick = KickKicked;
    } else if (!(gNet->settings.allowedCars & (1u << car))) {
        ShowMessageLine(MessageKind::Line, "Not allowed : %s", slot.carBlock.carName);
        if (fromGuest && gNet->hostFlag && !gNet->replayPlayback && !(uint32_t(gConfig.mpRules) & (1u << car)))
            gNet->connections[c.sender].kick = KickKicked;
    } else {
        return true;
    }
    if (slot.car) RemovePlayerCar(index);
    RemovePlayer(*c.race, index);
    ResetOwnPlayerIndex(*c.race);
    return false;
}

// A player of this machine whose setup has rallycross tyres on both axles on a road track, or none on a rallycross
// track, hears of it once the track is there.
void WarnOfWrongTyres(const PlayerSlot& slot) {
    const World* world = gWorldPtr;
    if (!world || world->IsLoading() || IsTrackChangePending()) return;
    if (slot.record.kind != LocalHuman && slot.record.kind != LocalAI) return;
    const int roughAxles = slot.carBlock.setup.CountOffRoadTyres();
    if (world->IsOffRoadConfig() && roughAxles == 0)
        ShowMessageLine(MessageKind::Notice, "%s", RoadTyresOnRoughText);
    else if (!world->IsOffRoadConfig() && roughAxles == 2)
        ShowMessageLine(MessageKind::Notice, "%s", RoughTyresOnRoadText);
}

int PlayerInfo(const Context& c) {
    int index = -1;
    PlayerSlot* slot = OwnedPlayer(c, &index);
    if (!slot) {
        ShowMessageLine(MessageKind::Error, "Could not add car info - unknown id");
        return 0;
    }
    if (c.p[43] != 0 || c.p[59] != 0) return 1;
    // Only this machine's own driver answers its garage's ready; another driver's entry leaves it waiting.
    if (slot->record.kind == LocalHuman && gRaceServices.playerEntryApplied) gRaceServices.playerEntryApplied();
    CopyPlayerSetupBlocks(*slot, c.p);
    if (gNet->multiplayerMode && !PlayerCarAllowed(c, index)) return 0;
    ReportPlayerEntryToMaster(*c.race, index, c.sender);
    if (gSession && gGame.gameState == GameLive) {
        if (slot->car) {
            ShowMessageLine(MessageKind::Line, "%.31s^8 already has a car", slot->record.name);
            return 0;
        }
        AddJoiningPlayerCar(index);
        if (slot->car) ShowMessageLine(MessageKind::Line, "%.31s^8 left the pits (%s)", slot->record.name, slot->carBlock.carName);
    }
    WarnOfWrongTyres(*slot);
    return 0;
}

int RaceControl(const Context& c) {
    const int action = c.p[1];
    if (gGame.gameState == GameStopped || gGame.gameState == GameNone) {
        if (action == 0) gGame.sessionPhase = 0;
        return 0;
    }
    // Only the host moves cars or cancels votes; only the owner or the host removes a player.
    if ((action == 8 || (action >= 10 && action <= 12)) && c.sender != 0) return 1;
    if ((action == 7 || action == 9) && c.sender != 0 && c.race) {
        int index = FindPlayerIndexById(*c.race, c.p[2]);
        if (index >= 0 && Net().ConnectionIndexById(c.race->slots[index].record.connectionId) != c.sender) return 1;
    }
    HandleRaceControl(gSession, c.sender, c.p);
    return 0;
}

int Split(const Context& c) {
    if (!c.race || !StartDelayPassed(*c.race)) return 0;
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    Car& car = *slot->car;
    car.AdvanceStartState();
    if (OnTrack(&car)) {
        slot->lastTimingValue = int32_t(U32(c.p + 4));
        slot->timingDisplayState = c.p[2];
        car.ArmLapTimeDisplay(slot->lastTimingValue);
    }
    return 0;
}

int Lap(const Context& c) {
    if (!c.race || !StartDelayPassed(*c.race)) return 0;
    int index = -1;
    PlayerSlot* slot = OwnedPlayer(c, &index);
    if (!slot || !slot->car) return 0;
    Race& race = *c.race;
    Car& car = *slot->car;
    const uint16_t laps = U16(c.p + 2);
    const uint32_t lapTime = U32(c.p + 4), raceTime = U32(c.p + 8);
    bool fastestCheck = false;
    if (lapTime < NoTime && (slot->bestLap < 0 || uint32_t(slot->bestLap) > lapTime)) {
        slot->bestLap = int32_t(lapTime);
        fastestCheck = race.playerCount > 1 && laps > 1;
    }
    // The fastest lap of all so far is announced a little later (the race's network frame step counts it down).
    auto noteFastestLap = [&] {
        if (!fastestCheck) return;
        for (int i = 0; i < race.playerCount; ++i) {
            const PlayerSlot& other = race.slots[i];
            if (i != index && other.car && other.bestLap > 0 && uint32_t(other.bestLap) <= lapTime) return;
        }
        race.fastestLapCountdown = FastestLapNoticeFrames;
        race.fastestLapPlayerId = slot->record.playerId;
    };
    slot->lastLineTime = raceTime;
    slot->reportedLaps = laps;
    // A car driven elsewhere counts no laps of its own here (its splits are never passed locally): its timing
    // takes the owner's count and times, which the standings and the external programs read.
    if (car.isRemote) {
        car.timing.laps = laps;
        if (lapTime < NoTime) car.timing.lastTime = int32_t(lapTime);
        car.timing.totalTime = int32_t(raceTime);
    }
    if (OnTrack(&car)) {
        slot->lastTimingValue = int32_t(lapTime);
        slot->timingDisplayState = 2;
        car.ArmLapTimeDisplay(int32_t(lapTime));
    }
    if (!IsRaceSessionOn() || slot->finished) {
        noteFastestLap();
        return 0;
    }
    bool layoutRoute = gWorldPtr && gWorldPtr->layoutRoute.active;
    if (layoutRoute) {
        // A layout's own route is classified by time: the race time with the penalties the route gave.
        if (laps == RaceLapCount()) {
            car.SetFinished("FINISHED");
            slot->finished = 1;
            AddTimedResult(race, index, uint32_t(slot->bestLap), raceTime + uint32_t(std::max(slot->penaltyTime, 0)),
                           slot->penaltyTime / 100);
        }
        return 0;
    }
    if (RaceCompletedBy(laps, raceTime, index) || (race.resultCount > 0 && race.results[0].totalTime < raceTime)) {
        car.SetFinished("FINISHED");
        AddRaceResult(race, index, raceTime, laps);
    }
    noteFastestLap();
    return 0;
}

int Wind(const Context& c) {
    float speed = F32(c.p + 4), direction = F32(c.p + 8);
    if (!std::isfinite(speed) || !std::isfinite(direction) || speed < 0 || speed > 100 || std::fabs(direction) > 10)
        return 1;
    if (!gWorldPtr) return 0;
    gWorldPtr->SetWind(speed, direction);
    gStepRandom.value = U16(c.p + 2);
    if (c.race) {
        RaceStartInfo info;
        info.raceLength = c.race->raceLength;
        info.qualifying = gGame.sessionPhase == 2;
        gWorldPtr->AddRandomStartDelay(&info);
    }
    return 0;
}

int TimePenalty(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    const int kind = c.p[3];
    if (kind != 3 && !StartDelayPassed(*c.race)) return 0;
    slot->penaltyTime += int32_t(c.p[2]) * 100;
    if (OnTrack(slot->car.get()) && gSession->viewedCar == slot->car.get()) RaceSound(kind == 3 ? 4 : 3);
    return 0;
}

int PitInstructions(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot) return 0;
    uint8_t v[4];
    for (int i = 0; i < 4; ++i) v[i] = c.p[4 + i] > 100 ? 100 : c.p[4 + i];
    slot->record.fuelStart = v[0];
    slot->record.fuelPit = v[1];
    slot->record.tyreLimit = v[2];
    slot->record.pitStrategy = v[3];
    return 0;
}

int CarEventPacket(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !OnTrack(slot->car.get())) return 0;
    slot->car->QueueEvent(CarEvent{c.p[4], c.p[5], U16(c.p + 6)});
    return 0;
}

int PitStop(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    ++slot->pitStops;
    if (!IsLocalCar(slot->car.get())) ShowMessageLine(MessageKind::Line, "%s^8 made a pit stop", slot->record.name);
    // With the setup unchanged the stop's work is done here (a changed setup comes with packet 67, which does it):
    // the whole repair when the driver's strategy asks for it, else new tyres where they are worn.
    if (c.p[2] != 0) {
        if (slot->record.pitStrategy & 1)
            slot->car->RepairMesh(slot->record.tyreLimit);
        else
            slot->car->UpdateWheelMeshes(slot->record.tyreLimit);
    }
    return 0;
}

int Penalty(const Context& c) {
    if (c.p[2] > 6) return 1;
    if (!c.race) return 0;
    const int reason = c.p[3];
    // A guest can neither clear nor give penalties as an administrator.
    if (reason == 1 && c.sender != 0) return 1;
    int index = FindPlayerIndexById(*c.race, c.p[1]);
    if (index < 0) return 0;
    PlayerSlot& slot = c.race->slots[index];
    if (c.sender != 0 && Net().ConnectionIndexById(slot.record.connectionId) != c.sender) return 0;
    if (!slot.car) return 0;
    if (reason != 3 && !StartDelayPassed(*c.race)) return 0;
    const int penalty = c.p[2], old = slot.pendingPenalty;
    const char* name = slot.record.name;
    const char* line = nullptr;
    if (penalty == 0 && old != 0 && reason == 1) line = "PENALTY CLEARED";
    else if (penalty == 1 || (penalty == 2 && reason == 1)) line = "DRIVE-THROUGH PENALTY";
    else if (penalty == 3 || (penalty == 4 && reason == 1)) line = "STOP-GO PENALTY";
    else if (penalty == 5) line = "30 SECOND TIME PENALTY";
    else if (penalty == 6) line = "45 SECOND TIME PENALTY";
    if (line) ShowMessageLine(MessageKind::Line, "%s : %s", name, line);
    slot.pendingPenalty = uint8_t(penalty);
    slot.penaltyReason = uint8_t(reason);
    return 0;
}

int CarSetupPacket(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    CarSetup setup;
    std::memcpy(&setup, c.p + 4, sizeof setup);
    for (const SetupAxle& a : setup.axles)
        if (!std::isfinite(a.baseHeight) || !std::isfinite(a.springRate) || a.tyreType > 7) return 1;
    if (IsLocalCar(slot->car.get())) ShowMessageLine(MessageKind::Line, "Updated settings");
    Car& car = *slot->car;
    // An axle whose tyre type changes gets the new tyres in the repair below.
    for (int a = 0; a < 2; ++a)
        if (car.setup && setup.axles[a].tyreType != car.setup->axles[a].tyreType) {
            car.axles[a].tyreType = setup.axles[a].tyreType;
            car.MarkWheelByKey(a);
        }
    slot->carBlock.setup = setup;
    car.RepairMesh(slot->record.tyreLimit);
    car.ApplySetup(setup, -1, true);
    car.SetControlFlags(slot->record.flags);
    return 0;
}

int InCarAdjustment(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    float front = F32(c.p + 8), rear = F32(c.p + 12);
    if (!std::isfinite(front) || !std::isfinite(rear)) return 1;
    Car& car = *slot->car;
    for (CarSetup* s : {&slot->carBlock.setup, &car.ownSetup}) {
        s->brakeBalance = c.p[4];
        s->axles[1].antiRollStiffness = front;
        s->axles[0].antiRollStiffness = rear;
    }
    car.SplitBrakeBalance();
    return 0;
}

int Switches(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (!slot || !slot->car) return 0;
    const uint8_t mask = c.p[2] & 15;
    slot->switches = (c.p[2] & 0x80) ? uint8_t(slot->switches | mask) : uint8_t(slot->switches & (15 - mask));
    return 0;
}

int PitWork(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (slot && slot->car) slot->pitWork = U32(c.p + 4);
    return 0;
}

int ResetCar(const Context& c) {
    if (!c.race) return 0;
    int index = FindPlayerIndexById(*c.race, c.p[1]);
    if (index < 0 || !c.race->slots[index].car || !gSession) return 0;
    if (Net().IsMultiplayer() && !(Net().HostOptions() & 0x80)) return 0;
    PlayerSlot& slot = c.race->slots[index];
    Car& car = *slot.car;
    const int32_t node = int32_t(U32(c.p + 4));
    FixedVec3 at = {int32_t(U32(c.p + 12)), int32_t(U32(c.p + 16)), int32_t(U32(c.p + 20))};
    car.SetPosition(at);
    car.recentlyReset = 0;  // standing on its spot now, the car itself keeps others off it
    const TrackPath* path = car.follower.path;
    if (path && (node < 0 || node >= int32_t(path->nodes.size()))) return 1;
    if (car.follower.node < 0 || std::abs(car.follower.node - node) > 1) car.follower.FindPosition(at, true);
    float heading;
    if (car.follower.node >= 0 && car.follower.path) {
        const PathNode& n = car.follower.path->nodes[car.follower.node];
        heading = std::atan2(-n.dir[0], n.dir[1]);
    } else {
        heading = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
    }
    // A reset repairs the car, wheels and engine too: put back with its wheels and arms bent, a car stood where it
    // was put with one wheel spinning and the others barely touching the road; put back with its clutch burnt out
    // (a kart's single ratio slips through every standing start), it could not pull away again.
    car.RepairWheels();
    car.ResetState(heading, true, c.p[3]);
    car.engine.Repair();
    car.engine.Start();
    gSession->bodies.Add(&car);
    car.stepCount = int32_t(c.race->step);
    for (int i = 0; i < CarControlCount; ++i) slot.controlCopy[i] = car.controls[i];
    if (AIRacingDriver* ai = AIDriverOfSlot(index)) ai->PutBackOnTrack();
    return 0;
}

int CarStateByte(const Context& c) {
    PlayerSlot* slot = OwnedPlayer(c);
    if (slot && OnTrack(slot->car.get())) slot->carStateByte = c.p[2];
    return 0;
}

int ReadyFlag(const Context& c) {
    // Only before a race: the set-up screen starts the race once every connection is ready.
    if (gGame.gameState == GameStopped && c.sender >= 0 && c.sender < gNet->connectionCount)
        gNet->connections[c.sender].ready = c.p[1];
    return 0;
}

// Packets taken in any state without effect here: the grid edit (race set-up only, where the set-up screen takes
// it), the remote-control notifications of the pit lane (75 stores its work word above).
int GamePacketIgnored(const Context&) { return 0; }

// The old layout packet: nothing to do in replays before format 16, a bad packet since.
int OldLayoutGamePacket(const Context&) { return gNet->replayPlayback && gNet->replayVersion < 16 ? 0 : 1; }

template <int (*PacketFunction)(const uint8_t*, int)>
int PlainGamePacket(const Context& c) {
    return PacketFunction(c.p, c.sender);
}

int LayoutObjectGamePacket(const Context& c) { return HandleLayoutObjectRequest(c.p, c.sender, c.length); }
int LayoutEditGamePacket(const Context& c) { return HandleLayoutEditPacket(c.p, c.sender, c.length); }

using GamePacketHandler = int (*)(const Context&);
struct GamePacketHandlerTable {
    GamePacketHandler at[PacketTypeCount] = {};
};

constexpr GamePacketHandlerTable BuildGamePacketHandlers() {
    GamePacketHandlerTable t{};
    t.at[2] = PlainGamePacket<ApplyCarConditionPacket>;
    t.at[4] = PlainGamePacket<ApplyAddPlayerPacket>;
    t.at[5] = PlayerInfo;
    t.at[6] = PlainGamePacket<ApplyRenamePacket>;
    t.at[8] = PlainGamePacket<ApplyDriverModelPacket>;
    t.at[9] = PlainGamePacket<ApplySwapSidePacket>;
    t.at[10] = PlainGamePacket<ApplyTrackChangePacket>;
    t.at[11] = GamePacketIgnored;
    t.at[12] = PlainGamePacket<ApplyFrameLagPacket>;
    t.at[14] = ReadyFlag;
    t.at[15] = PlainGamePacket<ApplyPlayerOrderPacket>;
    t.at[17] = RaceControl;
    t.at[18] = PlainGamePacket<ApplyGaragePacket>;
    t.at[20] = PlainGamePacket<ApplyNewConnectionPacket>;
    t.at[23] = PlainGamePacket<ApplyTrackLoadedPacket>;
    t.at[26] = PlainGamePacket<ApplyPlayerFlagsPacket>;
    t.at[27] = t.at[28] = t.at[29] = t.at[52] = PlainGamePacket<ApplyRaceSettingPacket>;
    t.at[30] = t.at[31] = PlainGamePacket<ApplyHornOrFlashPacket>;
    t.at[32] = t.at[33] = PlainGamePacket<ApplyGuestNoticePacket>;
    t.at[35] = PlainGamePacket<ApplySetupSentPacket>;
    t.at[38] = Split;
    t.at[39] = Lap;
    t.at[40] = Wind;
    t.at[42] = PlainGamePacket<ApplyPacketRatePacket>;
    t.at[45] = LayoutObjectGamePacket;
    t.at[46] = LayoutEditGamePacket;
    t.at[47] = OldLayoutGamePacket;
    t.at[50] = TimePenalty;
    t.at[53] = t.at[54] = t.at[72] = PlainGamePacket<ApplyHostWordPacket>;
    t.at[55] = PlainGamePacket<ApplySkinPacket>;
    t.at[56] = PitInstructions;
    t.at[57] = CarEventPacket;
    t.at[60] = PitStop;
    t.at[63] = PlainGamePacket<ApplyConnectionLeavesPacket>;
    t.at[64] = PlainGamePacket<ApplyMessagesBlockedPacket>;
    t.at[66] = Penalty;
    t.at[67] = CarSetupPacket;
    t.at[69] = InCarAdjustment;
    t.at[70] = Switches;
    t.at[71] = PlainGamePacket<ApplyTakeOverPacket>;
    t.at[73] = PlainGamePacket<ApplyStatusTextPacket>;
    t.at[74] = PlainGamePacket<ApplyCarRaceStatePacket>;
    t.at[75] = PitWork;
    t.at[76] = t.at[77] = GamePacketIgnored;
    t.at[78] = PlainGamePacket<ApplyHandicapsPacket>;
    t.at[79] = PlainGamePacket<ApplyDriverNoticePacket>;
    t.at[80] = ResetCar;
    t.at[81] = CarStateByte;
    t.at[85] = PlainGamePacket<ApplyConnectionFlagsPacket>;
    t.at[86] = PlainGamePacket<ApplyClearStatsPacket>;
    t.at[90] = t.at[91] = t.at[92] = PlainGamePacket<ApplyContactPacket>;
    t.at[94] = PlainGamePacket<ApplyControlFlagsPacket>;
    return t;
}

constexpr GamePacketHandlerTable gGamePacketHandlers = BuildGamePacketHandlers();

}  // namespace

int ApplyGamePacket(const uint8_t* packet, int senderIndex, int length) {
    if (!packet || length < 4 || packet[0] >= PacketTypeCount) return 1;
    if (!gNet || senderIndex < 0 || senderIndex >= MaxConnections) return 1;
    Context c{packet, senderIndex, gRace, length};
    const GamePacketHandler handler = gGamePacketHandlers.at[packet[0]];
    return handler ? handler(c) : 0;
}

bool IsGamePacketHandled(int type) { return type >= 0 && type < PacketTypeCount && gGamePacketHandlers.at[type] != nullptr; }
