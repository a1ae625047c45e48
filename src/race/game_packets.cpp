// The game packets that change the race, applied in frame order on every machine (the single-player race passes
// them through its own ring too). Each handler checks what it reads before use; a packet whose fields cannot be
// right is a bad packet (1), one that names a player it may not speak for is taken without effect.
#include <cmath>
#include <cstring>

#include "core/message_sink.h"
#include "net/layout_packets.h"
#include "net/net_state.h"
#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/race.h"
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

int PlayerInfo(const Context& c) {
    int index = -1;
    PlayerSlot* slot = OwnedPlayer(c, &index);
    if (!slot) {
        ShowMessageLine(MessageKind::Error, "Could not add car info - unknown id");
        return 0;
    }
    if (c.p[43] != 0 || c.p[59] != 0) return 1;
    CopyPlayerSetupBlocks(*slot, c.p);
    if (gSession && gGame.gameState == GameLive && !slot->car) AddJoiningPlayerCar(index);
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
    if (lapTime < NoTime && (slot->bestLap < 0 || uint32_t(slot->bestLap) > lapTime)) slot->bestLap = int32_t(lapTime);
    slot->lastLineTime = raceTime;
    slot->reportedLaps = laps;
    if (OnTrack(&car)) {
        slot->lastTimingValue = int32_t(lapTime);
        slot->timingDisplayState = 2;
        car.ArmLapTimeDisplay(int32_t(lapTime));
    }
    if (!IsRaceSessionOn() || slot->finished) return 0;
    bool layoutRoute = gWorldPtr && gWorldPtr->layoutRoute.active;
    if (layoutRoute) return 0;  // races on a layout's own route are classified by time (not built here)
    if (RaceCompletedBy(laps, raceTime, index) || (race.resultCount > 0 && race.results[0].totalTime < raceTime)) {
        car.SetFinished("FINISHED");
        AddRaceResult(race, index, raceTime, laps);
    }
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
    slot->carBlock.setup = setup;
    slot->car->ApplySetup(setup, -1, true);
    slot->car->SetControlFlags(slot->record.flags);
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
    RepairCarWheels(car);
    car.ResetState(heading, true, c.p[3]);
    car.engine.Repair();
    car.engine.Start();
    gSession->bodies.Add(&car);
    car.stepCount = int32_t(c.race->step);
    for (int i = 0; i < CarControlCount; ++i) slot.controlCopy[i] = car.controls[i];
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

}  // namespace

int ApplyGamePacket(const uint8_t* packet, int senderIndex, int length) {
    if (!packet || length < 4) return 1;
    Context c{packet, senderIndex, gRace};
    switch (packet[0]) {
        case 5: return PlayerInfo(c);
        case 14: return ReadyFlag(c);
        case 17: return RaceControl(c);
        case 38: return Split(c);
        case 39: return Lap(c);
        case 40: return Wind(c);
        case 50: return TimePenalty(c);
        case 56: return PitInstructions(c);
        case 57: return CarEventPacket(c);
        case 60: return PitStop(c);
        case 66: return Penalty(c);
        case 67: return CarSetupPacket(c);
        case 69: return InCarAdjustment(c);
        case 70: return Switches(c);
        case 75: return PitWork(c);
        case 76:
        case 77: return 0;  // remote-control notifications only
        case 80: return ResetCar(c);
        case 81: return CarStateByte(c);
        case 45: return HandleLayoutObjectRequest(packet, senderIndex, length);
        case 46: return HandleLayoutEditPacket(packet, senderIndex, length);
        default: return 0;
    }
}
