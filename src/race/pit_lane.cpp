// The pit-lane state machine of a car, in the order the car step runs it: driver-swap cancel, zone entry and the
// speed limit, a stop in a pit box, leaving the lane, the running work stage, moving off, the idle stop, the
// reason report and the gear requests.
#include "race/pit_lane.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/message_sink.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"
#include "world/world.h"

namespace {

// NextWorkStage also returns 17 when no work bit is left, so arriving here does not by itself mean
// fuel: RunStage tests RefuelBit first.
constexpr int LastStage = 17;
constexpr uint32_t RefuelBit = 1u << 17;
constexpr uint32_t SetupBit = 1u << 16;
constexpr uint32_t MinorBodyBit = 1u << 14, MajorBodyBit = 1u << 15;
// The body's damage counts in damage records: more than these make minor or major body work.
constexpr int MinorBodyDamage = 2, MajorBodyDamage = 8;

bool IsLocalCarOfSession(const Car& car) { return gSession && gSession->localCar == &car; }
// The lines that tell the driver a stop is done; a lesson's own texts speak instead.
bool ShowsStopLines(const Car& car) {
    return IsLocalCarOfSession(car) && !(gSessionKeys.lessonRunning && gSessionKeys.lessonRunning());
}

// Compared directly with differences of stepCount, so one step counts as a hundredth of a second.
// Zero means no required stop.
int32_t gRequiredStop = 0;  // hundredths

// The car has not yet stood in its box as long as a required stop lasts.
bool HeldForRequiredStop(const Car& car) {
    // With 500 required and a stop begun at step 12000, the car is held through step 12499 and
    // free at 12500.
    return gRequiredStop > 0 && car.stepCount - car.pitLane.stopStartStep < gRequiredStop;
}

void SendPenaltyRequest(int playerId, int code, int reason) {
    uint8_t packet[4] = {66, uint8_t(playerId), uint8_t(code), uint8_t(reason)};
    Net().QueueGamePacket(packet, 4);
}

void ShowLaneEntry(const Car& car, const char* purpose) {
    if (IsLocalCarOfSession(car)) ShowMessageLine(MessageKind::Line, "%s %s", "ENTERED the pit lane for", purpose);
}

// True once at most three laps remain: in a 10-lap race from 7 reported laps on, in a race of
// three laps or fewer from the start. A lap count of 0 is never near its end.
bool NearRaceEnd(const PlayerSlot& slot) {
    int laps = RaceLapCount();
    return IsRaceSessionOn() && laps > 0 && int(slot.reportedLaps) >= laps - 3;
}

// Sets why the car is in the lane from the penalty pending at entry. State 1 allows a pit stop; in
// state 3 UpdatePitLane turns a stop in a box straight into state 4, with no work done.
void EnterLane(Car& car, const PlayerSlot& slot) {
    CarPitLaneState& p = car.pitLane;
    switch (slot.pendingPenalty) {
    case DriveThroughNow:
        p.reason = 3;
        car.pitState = 3;
        ShowLaneEntry(car, "drive-through penalty");
        break;
    case StopGoNow:
        p.reason = 4;
        car.pitState = 3;
        ShowLaneEntry(car, "stop-go penalty");
        break;
    // A penalty still marked "next" cannot be served on this visit, so the lane is entered without
    // purpose and LeaveLane does not clear it.
    case DriveThroughNext:
    case StopGoNext:
        p.reason = 2;
        car.pitState = 3;
        ShowLaneEntry(car, "no purpose");
        break;
    default:
        if (gRace && gRace->hotLapTimingOn && SimulationRevision >= 16) {
            p.reason = 2;
            car.pitState = 3;
            ShowLaneEntry(car, "no purpose");
        } else {
            p.reason = 1;
            car.pitState = 1;
        }
        break;
    }
    // Restarts the delay before packet 77. LeaveLane restarts it too, so a quick pass in and out
    // reports just the last reason.
    p.reasonCountdown = PitReasonCountdown;
}

void CheckLaneSpeed(Car& car, const TrackZone& zone, const PlayerSlot& slot) {
    // One km/h of tolerance is added: a zone limit of 80 gives 81 km/h, which is 22.5 m/s.
    const float limit = (float(zone.limit) + 1.0f) * KmhToMetresPerSecond;
    // A layout with its own start is free of the limit, but for hot laps and lessons.
    const bool lesson = gSessionKeys.lessonRunning && gSessionKeys.lessonRunning();
    const bool exempt =
        gWorldPtr && gWorldPtr->layoutRoute.definesStart && !(gRace && gRace->hotLapping) && !lesson;
    if (exempt) return;
    if (car.speed <= limit) {
        // Dropping below the limit clears the event bit, so speeding again later in the same lane
        // is reported anew.
        car.reportedEvents = uint8_t(car.reportedEvents & ~(1u << EventPitSpeeding));
        return;
    }
    car.ReportEventOnce(EventPitSpeeding);
    int choice = ChooseSpeedingPenalty(car.speed - limit, NearRaceEnd(slot));
    CarPitLaneState& p = car.pitLane;
    // Runs on every step spent speeding, so a request no heavier than the one already made is
    // dropped. Going from a drive-through (1) to a stop-go (2) still gets through as the excess
    // grows.
    if (PenaltySeverity(choice) <= PenaltySeverity(p.requestedPenalty)) return;
    int code = CombinePenaltyRequest(choice, slot.pendingPenalty);
    if (code == 0) return;
    p.requestedPenalty = uint8_t(code);
    SendPenaltyRequest(slot.record.playerId, code, 4);
}

// The setup the player wants after the stop: the slot's own; a slot without one raced the car's built-in setup,
// which stays (its zero record is no setup to change to).
const CarSetup& WantedSetup(const Car& car, const PlayerSlot& slot) {
    return HasOwnSetup(slot) || !car.setup ? slot.carBlock.setup : *car.setup;
}

// The work of a pit stop: which wheels get repairs and tyres, body work, setup changes and fuel.
void PlanPitWork(Car& car, const PlayerSlot& slot) {
    CarPitLaneState& p = car.pitLane;
    // Stage 1 belongs to every stop, and StartPitStop enters it directly. The assignment also
    // wipes the flags of an earlier stop.
    p.workFlags = 1u << 1;
    // 255 marks a wheel that keeps its tyre.
    for (uint8_t& t : p.newTyres) t = 255;
    const CarSetup& newSetup = WantedSetup(car, slot);
    bool repair;
    bool axleMarked[2] = {false, false};
    uint8_t axleTyre[2] = {0, 0};
    // A changed setup always brings repairs with it; without one, bit 0 of the pit strategy
    // decides.
    if (car.setup && newSetup.Differs(*car.setup)) {
        for (int a = 0; a < 2; ++a)
            if (newSetup.axles[a].tyreType != car.setup->axles[a].tyreType) {
                axleMarked[a] = true;
                axleTyre[a] = newSetup.axles[a].tyreType;
            }
        // Tyre types are evened out first, so that a setup differing in nothing but tyres does not
        // cost the extra 3 seconds of stage 16.
        CarSetup copy = *car.setup;
        for (int a = 0; a < 2; ++a) copy.axles[a].tyreType = newSetup.axles[a].tyreType;
        if (copy.Differs(newSetup)) p.workFlags |= SetupBit;
        repair = true;
    } else {
        repair = (slot.record.pitStrategy & 1) != 0;
    }
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        const Wheel& w = car.wheels[i];
        // Axle index 1 is the front axle, as the call to WheelWorkStages below shows; any other
        // index counts as the rear.
        const int axle = w.axleIndex == 1 ? 1 : 0;
        int repairStage, tyreStage;
        WheelWorkStages(car.carType, axle == 1, w.side, repairStage, tyreStage);
        if (repair) {
            bool damaged = false;
            for (uint8_t d : w.damage) damaged |= d != 0;
            if (damaged) p.workFlags |= 1u << repairStage;
        }
        bool tyre = axleMarked[axle];
        // A worn tyre on an axle whose type stays the same is replaced by one of the type already
        // fitted.
        if (!tyre && w.IsWorn(slot.record.tyreLimit)) {
            tyre = true;
            axleMarked[axle] = true;
            axleTyre[axle] = car.setup ? car.setup->axles[axle].tyreType : 0;
        }
        if (tyre) {
            p.workFlags |= 1u << tyreStage;
            if (i < 4) p.newTyres[i] = axleTyre[axle];
        }
    }
    if (slot.record.fuelPit != 0) p.workFlags |= RefuelBit;
    // Major work replaces minor work, never adds to it: 9 events give stage 15 (12 s), 3 to 8 give
    // stage 14 (6 s), and 2 or fewer give none.
    if (repair && car.eventCount > MajorBodyDamage)
        p.workFlags |= MajorBodyBit;
    else if (repair && car.eventCount > MinorBodyDamage)
        p.workFlags |= MinorBodyBit;
}

// Plans the work, announces it, then starts stage 1. The plan has to come first because packet 75
// carries its flags and tyres.
void StartPitStop(Car& car, const PlayerSlot& slot) {
    CarPitLaneState& p = car.pitLane;
    PlanPitWork(car, slot);
    const CarSetup& wanted = WantedSetup(car, slot);
    const bool setupChanged = car.setup && wanted.Differs(*car.setup);
    // The packets do the stop's work (repairs, tyres, the new setup) on every machine, this one too, and record
    // it in the replay: a single-player race sends them through its own packet loop as well.
    if (Net().IsMultiplayer() && IsRaceSessionOn()) p.announced = 1;
    // The third byte is 0 when a setup packet follows and 1 when the setup stays.
    uint8_t started[4] = {60, slot.record.playerId, uint8_t(setupChanged ? 0 : 1), 0};
    Net().QueueGamePacketRecorded(started, 4, 0);
    uint8_t work[12] = {75, slot.record.playerId, 0, 0};
    std::memcpy(work + 4, &p.workFlags, 4);
    std::memcpy(work + 8, p.newTyres, 4);
    Net().QueueGamePacketRecorded(work, 12, 0);
    if (setupChanged) {
        // Four header bytes and then the setup, so CarSetup must not outgrow the remaining 120
        // bytes.
        uint8_t packet[124] = {67, slot.record.playerId, 0, 0};
        std::memcpy(packet + 4, &wanted, sizeof(CarSetup));
        Net().QueueGamePacketRecorded(packet, 124, 0);
    }
    car.pitState = 2;
    p.workDone = 0;
    p.stage = 1;
    p.nextStageStep = car.stepCount + StageSeconds(1) * 100;
}

// Kept in workDone while a required stop holds the car, so the right closing message is still
// known afterwards. Zero means work is still going on.
constexpr uint8_t WorkDoneStop = 1, WorkDoneRefuel = 2;

// The work is done; the stop ends now, or once the car has stood as long as a required stop lasts.
void FinishStop(Car& car, const PlayerSlot& slot, uint8_t work) {
    CarPitLaneState& p = car.pitLane;
    // Stored before the hold test: while the car is held, RunStage finds it set and comes back
    // here each step without repeating any work.
    p.workDone = work;
    if (HeldForRequiredStop(car)) return;
    p.workDone = 0;
    // State 4 keeps UpdatePitLane from running further stages. The stage itself stays nonzero
    // until the car moves off, which also blocks LeaveLane and a second stop.
    car.pitState = 4;
    if (work == WorkDoneStop) {
        if (ShowsStopLines(car)) ShowMessageLine(MessageKind::Line, "%s", "Finished pit stop");
        return;
    }
    if (ShowsStopLines(car)) ShowMessageLine(MessageKind::Line, "Finished refuelling : %.1f litres", double(car.fuel));
    // Skipped when StartPitStop set the announced mark, as it does in a multiplayer race.
    if (Net().IsMultiplayer() && !p.announced && gGame.voteResult == 0) {
        uint8_t packet[ConditionPacketSize];
        car.FillConditionPacket(packet, slot.record.playerId);
        Net().QueueGamePacket(packet, ConditionPacketSize);
    }
}

// Advances the stop by one step. Timed stages wait for nextStageStep; stage 17 has no timer and
// lasts until the tank reaches its target.
void RunStage(Car& car, const PlayerSlot& slot, float dt) {
    CarPitLaneState& p = car.pitLane;
    if (p.workDone) {
        FinishStop(car, slot, p.workDone);
        return;
    }
    if (p.stage == LastStage) {
        // Fuel gained per unit of dt; a car type outside the class table falls back to 2.
        float rate = car.carType >= 0 && car.carType < VehicleClassCount ? gVehicleClasses[car.carType].pitWorkRate : 2.0f;
        car.fuel += dt * rate;
        if (car.fuel >= p.refuelTarget) {
            car.fuel = p.refuelTarget;
            FinishStop(car, slot, WorkDoneRefuel);
        }
        return;
    }
    if (car.stepCount < p.nextStageStep) return;
    // With bits 1, 4, 5 and 17 set, the stages run 1, 4, 5, 17 and take 1 + 6 + 3 = 10 seconds
    // before refuelling begins.
    p.stage = uint8_t(NextWorkStage(p.workFlags, p.stage));
    if (p.stage == LastStage) {
        if (p.workFlags & RefuelBit)
            p.refuelTarget = car.FuelAfterRefuel(FindSlotOfCar(*gRace, &car));
        else
            FinishStop(car, slot, WorkDoneStop);
        return;
    }
    p.nextStageStep = car.stepCount + StageSeconds(p.stage) * 100;
}

// Closes a stop at the moment the car starts rolling. pitState stays 4, so no other stop can begin
// until LeaveLane resets it.
void MoveOffAfterStop(Car& car, PlayerSlot& slot) {
    CarPitLaneState& p = car.pitLane;
    // Must be taken before stopStartStep is overwritten below, or the stop would measure zero.
    p.lastPitStopTime = car.stepCount - p.stopStartStep;
    p.stage = 0;
    p.stopStartStep = p.lastActivityStep = car.stepCount;
    // Gear requests pause until the counter reaches CarSettleSteps again.
    car.settleCounter = 0;
    uint8_t packet[8] = {76, slot.record.playerId, 0, 0};
    std::memcpy(packet + 4, &p.lastPitStopTime, 4);
    Net().QueueGamePacket(packet, 8);
    // Only here can a stop-go be served. 1000 steps clear it; 999 ask for a new stop-go instead.
    // Driving through without stopping leaves it pending, as LeaveLane does not handle StopGoNow.
    if (slot.pendingPenalty == StopGoNow) {
        if (StopGoServed(p.lastPitStopTime)) {
            p.requestedPenalty = 0;
            SendPenaltyRequest(slot.record.playerId, 0, 0);
        } else {
            p.requestedPenalty = StopGoNext;
            SendPenaltyRequest(slot.record.playerId, StopGoNext, 5);
        }
    }
}

// Runs once the car is outside the zone with no stage active. A drive-through counts as served
// simply by reaching this point.
void LeaveLane(Car& car, PlayerSlot& slot) {
    CarPitLaneState& p = car.pitLane;
    p.reason = 0;
    car.pitState = 0;
    p.reasonCountdown = PitReasonCountdown;
    if (slot.pendingPenalty == DriveThroughNow) {
        p.requestedPenalty = 0;
        SendPenaltyRequest(slot.record.playerId, 0, 0);
    } else if (slot.pendingPenalty == DriveThroughNext || slot.pendingPenalty == StopGoNext) {
        bool promote = (Net().HostOptions() & 0x200) || (gWorldPtr && gWorldPtr->GetSplitCount() == 0);
        // Each "now" code is its "next" code plus one: 1 becomes 2 and 3 becomes 4.
        if (promote) SendPenaltyRequest(slot.record.playerId, slot.pendingPenalty + 1, p.penaltyDetail);
    }
}

}  // namespace

void StepGears(Car& car) {
    CarPitLaneState& p = car.pitLane;
    // The driver's shift buttons and H-shifter gear, from the car's control words.
    p.shiftUpButton = car.controls[ControlShiftUp] != 0;
    p.shiftDownButton = car.controls[ControlShiftDown] != 0;
    // 255 means no gear selected, so larger control words are clamped to it rather than wrapping
    // round to a real gear.
    p.directGear = static_cast<uint8_t>(std::min<int>(car.controls[ControlGearSelect], 255));
    GearRequestState s{p.targetGear, p.upHeld, p.downHeld, p.shiftTimer};
    GearButtons b{p.directGear, p.shiftUpButton != 0, p.shiftDownButton != 0};
    // Read before StepGearRequests updates the held flags; afterwards a fresh press would look
    // like a held one.
    bool newPress = (b.up && !p.upHeld) || (b.down && !p.downHeld);
    // Gear bytes count reverse and neutral, so a gearCount of 7 gives 6 as the highest. First gear
    // (2) is the least it can be.
    uint8_t highest = uint8_t(std::max(2, car.gearCount - 1));
    const uint8_t asked = p.targetGear;
    StepGearRequests(s, b, p.gearboxKind, car.drivetrain.gear, highest, car.speed);
    // A change out of neutral waits for the automatic clutch to open, which takes longer than a quick tap of the
    // button: the release keeps such a change asked for until it is made, instead of dropping the press.
    if (!b.up && !b.down && b.directGear == 255 && car.autoClutch && car.drivetrain.gear == 1 && asked != 1 &&
        car.aids.shiftClutchTimer > 0)
        s.targetGear = asked;
    p.targetGear = s.targetGear;
    p.upHeld = s.upHeld;
    p.downHeld = s.downHeld;
    p.shiftTimer = s.shiftTimer;
    if (car.gearAssists[2]) {  // the automatic gearbox
        // The timer counts down only with the automatic on. A press of the driver's own sets it
        // too, which keeps ChooseAutoGear from overriding that shift at once.
        if (p.shiftTimer > 0) --p.shiftTimer;
        if (p.shiftTimer == 0) ChooseAutoGear(car);
    }
    // A change that ApplyGearChange cannot make yet is tried again on later steps for as long as
    // the target stays different.
    if (p.targetGear != car.drivetrain.gear) ApplyGearChange(car, newPress);
}

// An excess of 5.5 m/s is still light, 6 m/s is heavy. The time penalties replace the lane
// penalties when few laps remain to serve one.
int ChooseSpeedingPenalty(float over, bool nearRaceEnd) {
    bool light = over <= SpeedingMargin;
    if (nearRaceEnd) return light ? TimePenalty30 : TimePenalty45;
    return light ? DriveThroughNext : StopGoNext;
}

// Ranks requests against each other. The "now" codes rank 0, since they are set by the host and
// not asked for through speeding.
int PenaltySeverity(int code) {
    switch (code) {
    case DriveThroughNext:
    case TimePenalty30: return 1;
    case StopGoNext:
    case TimePenalty45: return 2;
    default: return 0;
    }
}

// Speeding while serving a penalty asks for a fresh one of at least the same weight: a
// drive-through on top of StopGoNow becomes StopGoNext. An equal or heavier penalty still waiting
// gives 0.
int CombinePenaltyRequest(int choice, int pending) {
    switch (choice) {
    case DriveThroughNext:
        if (pending == PenaltyNone || pending == DriveThroughNow) return DriveThroughNext;
        if (pending == StopGoNow) return StopGoNext;
        return 0;
    case StopGoNext: return pending == StopGoNext ? 0 : StopGoNext;
    case TimePenalty30:
        if (pending == PenaltyNone) return TimePenalty30;
        if (pending == DriveThroughNow) return DriveThroughNext;
        if (pending == StopGoNow) return StopGoNext;
        return 0;
    case TimePenalty45:
        // With a lane penalty pending, a time penalty cannot stand beside it, so the request turns
        // into a stop-go.
        if (pending == DriveThroughNext || pending == DriveThroughNow || pending == StopGoNow) return StopGoNext;
        if (pending == StopGoNext || pending == TimePenalty45) return 0;
        return TimePenalty45;
    default: return 0;
    }
}

bool IsInPitBox(const World& world, const FixedVec3& point) {
    for (int i = 0; i < world.pitBoxCount; ++i) {
        const PlacedObject* box = world.pitBoxes[i];
        if (!box) continue;
        // Positions are 65536 units to the metre. Converting to double before subtracting avoids
        // integer overflow. Offsets of 2 m and 1 m give 5, inside 6.25; height plays no part.
        double dx = (double(point.x) - box->x) / 65536.0, dy = (double(point.y) - box->y) / 65536.0;
        if (dx * dx + dy * dy <= double(PitBoxRadius) * PitBoxRadius) return true;
    }
    return false;
}

int StageSeconds(int stage) {
    if (stage == 1) return 1;
    // Even stages are wheel repairs, odd ones tyre changes, matching the pairs WheelWorkStages
    // hands out.
    if (stage >= 2 && stage <= 13) return (stage % 2 == 0) ? 6 : 3;
    if (stage == 14) return 6;
    if (stage == 15) return 12;
    if (stage == 16) return 3;
    return 0;
}

void WheelWorkStages(int carClass, bool front, float sideMarker, int& repairStage, int& tyreStage) {
    int base;
    // These classes have one stage pair per axle, so both wheels of an axle share a bit and are
    // worked on together. In other classes each side has its own pair and takes its own time.
    if (carClass == 4 || carClass == 10)
        base = front ? 8 : 2;
    else if (sideMarker != 1.0f)
        base = front ? 10 : 4;
    else
        base = front ? 12 : 6;
    repairStage = base;
    tyreStage = base + 1;
}

int NextWorkStage(uint32_t workFlags, int stage) {
    for (int k = stage + 1; k < LastStage; ++k)
        if (workFlags & (1u << k)) return k;
    return LastStage;
}

// Acts on the edge of a press. While a button stays down the target is left alone, so a change
// that has to wait for the clutch remains asked for; the release drops it.
void StepGearRequests(GearRequestState& s, const GearButtons& b, int kind, uint8_t gear, uint8_t highestGear,
                      float speed) {
    if (b.directGear != 255) {
        s.targetGear = b.directGear;
        // The buttons are tracked even under an H-shifter, so one still held when the shifter lets
        // go does not count as a new press.
        s.upHeld = b.up;
        s.downHeld = b.down;
        return;
    }
    if (b.up && b.down) {
        // Both at once hold the gear.
        s.upHeld = s.downHeld = 1;
        s.targetGear = gear;
        return;
    }
    if (b.down) {
        if (!s.downHeld) {
            // The motorbike order puts neutral between first and second. Down from neutral gives
            // first, down from first stays there, and reverse is never asked for.
            if (kind == 2) {
                if (gear == 0) s.targetGear = 1;
                else if (gear == 1) s.targetGear = 2;
                else if (gear == 2) s.targetGear = 2;
                else s.targetGear = uint8_t(gear - 1);
            } else {
                s.targetGear = gear > 0 ? uint8_t(gear - 1) : 0;
            }
            s.shiftTimer = 20;
        }
        s.downHeld = 1;
    } else if (s.downHeld) {
        s.downHeld = 0;
        s.targetGear = gear;
    }
    if (b.up) {
        if (!s.upHeld) {
            if (kind == 2) {
                if (gear <= 1) s.targetGear = 1;
                else if (gear == 2) s.targetGear = speed < 2.0f ? 1 : 3;
                else s.targetGear = uint8_t(std::min<int>(gear + 1, highestGear));
            } else {
                s.targetGear = uint8_t(std::min<int>(gear + 1, highestGear));
            }
            s.shiftTimer = 100;
        }
        s.upHeld = 1;
    } else if (s.upHeld) {
        s.upHeld = 0;
        s.targetGear = gear;
    }
    // With nothing pressed the target follows the engaged gear, so a gear changed by other means
    // is not undone.
    if (!b.up && !b.down) s.targetGear = gear;
}

void ApplyIdleStop(Car& car) {
    if (car.stepCount - car.pitLane.lastActivityStep <= IdleStopSteps) return;
    // An engine turning at idle or above is left running, however long the driver has been idle.
    if (car.engine.speed >= car.engine.idleSpeed) return;
    if (car.engine.running && car.carType != 10) car.engine.Stop();
    // The handbrake holds a car that nothing in the driveline would hold: in neutral or with the
    // clutch pressed.
    if (car.drivetrain.gear == 1 || car.engine.clutchPedal > 0.9f) car.aids.handbrake = 1.0f;
}

void ChooseAutoGear(Car& car) {
    CarPitLaneState& p = car.pitLane;
    // The higher of the two speeds is used, so revs that drop while the clutch is open do not by
    // themselves call for a lower gear.
    float speed = std::max(car.engine.speed, car.drivetrain.EngineSpeedAtRoadSpeed(car.speed));
    int choice = car.drivetrain.ChooseGear(speed);
    // Going down stops at first gear (2), so the automatic never selects neutral or reverse. The
    // next choice waits 20 steps after a downshift and 100 after an upshift.
    if (choice == 1 && p.targetGear > 2) {
        p.targetGear = uint8_t(p.targetGear - 1);
        p.shiftTimer = 20;
    } else if (choice == 2) {
        p.targetGear = uint8_t(std::min(p.targetGear + 1, std::max(2, car.gearCount - 1)));
        p.shiftTimer = 100;
    }
}

void ApplyGearChange(Car& car, bool newPress) {
    CarPitLaneState& p = car.pitLane;
    Drivetrain& d = car.drivetrain;
    const uint8_t from = d.gear, to = p.targetGear;
    // The target indexes gearRatios below, so one out of range is put back to the current gear.
    if (to >= MaxGearSlots) {
        p.targetGear = from;
        return;
    }
    const int kind = p.gearboxKind;
    // Started before the clutch tests below, because an H-pattern box engages nothing until the
    // pedal value passes 0.9.
    if (car.autoClutch && (kind == 1 || kind == 5 || from == 1)) car.aids.shiftClutchTimer = car.shiftTime;
    if (from == 1 && car.engine.running && car.engine.clutchPedal <= 0.9f) {
        // From neutral the engine has to match the speed the new gear needs.
        float needed = std::fabs(d.gearRatios[to] * d.finalDrive) *
                       (car.axles[0].tyreRadius > 0 ? car.speed / car.axles[0].tyreRadius : 0.0f);
        // Outside 2 percent the change waits with its target kept. At a standstill the needed
        // speed is 0, so a turning engine needs the clutch.
        if (std::fabs(car.engine.speed - needed) > 0.02f * needed) return;
    }
    // Upshifts cut the ignition or throttle, downshifts into first or higher blip it; going down
    // to neutral or reverse does neither.
    auto startCut = [&] {
        if (to > from)
            (kind == 4 ? car.ignitionCutTimer : car.aids.throttleCutTimer) = car.shiftTime;
        else if (to >= 2)
            car.aids.blipTimer = car.blipTime;
    };
    if (kind == 1) {
        if (car.engine.clutchPedal > 0.9f) {
            d.gear = to;
        } else if (newPress && from != 1) {
            // Without the clutch a new press just pulls the H-pattern box into neutral. The target
            // stays, and the gear goes in on a later step once the clutch is open.
            startCut();
            d.gear = 1;
        }
        return;
    }
    startCut();
    d.gear = to;
}

bool MarkTyreChanges(Car& car, const uint8_t* newSetupBytes) {
    if (!car.setup) return false;
    CarSetup next;
    // Copied out, as the bytes need not be aligned for a CarSetup.
    std::memcpy(&next, newSetupBytes, sizeof next);
    CarSetup copy = *car.setup;
    for (int i = 0; i < car.wheelCount && i < 4; ++i) {
        int a = car.wheels[i].axleIndex == 1 ? 1 : 0;
        if (next.axles[a].tyreType != copy.axles[a].tyreType) car.pitLane.newTyres[i] = next.axles[a].tyreType;
    }
    // As in PlanPitWork, tyre types are evened out so the setup bit stands for the other
    // differences alone.
    for (int a = 0; a < 2; ++a) copy.axles[a].tyreType = next.axles[a].tyreType;
    bool differ = copy.Differs(next);
    if (differ) car.pitLane.workFlags |= SetupBit;
    return differ;
}

void SetRequiredPitStopTime(int32_t hundredths) { gRequiredStop = hundredths > 0 ? hundredths : 0; }
int32_t RequiredPitStopTime() { return gRequiredStop; }

// The order matters: entry sets pitState before the box test reads it, and RunStage runs before
// the brake hold is worked out, so a stop finished this step frees the brake at once.
void UpdatePitLane(Car& car, int slotIndex, float dt, bool stopChanged) {
    if (car.isRemote || !gRace || slotIndex < 0 || slotIndex >= gRace->playerCount || !gWorldPtr) return;
    PlayerSlot& slot = gRace->slots[slotIndex];
    CarPitLaneState& p = car.pitLane;
    // 1. A driver swap is off once the car moves.
    if (stopChanged && !car.isStopped && (p.takeOverOffer != 255 || p.takeOverAccept != 255)) {
        uint8_t packet[4] = {71, 0, 0, 0};
        Net().QueueGamePacket(packet, 4);
        p.takeOverOffer = p.takeOverAccept = 255;
    }
    // 2-3. In a speed-limit zone.
    const TrackZone* zone = gWorldPtr->FindZoneAt(car.position.x, car.position.y);
    if (zone) {
        if (car.pitState == 0) EnterLane(car, slot);
        CheckLaneSpeed(car, *zone, slot);
        // stopChanged limits this to the step on which the car comes to rest; states 2 and 4 keep
        // one visit from starting a second stop.
        if (stopChanged && car.isStopped && p.stage == 0 && car.pitState != 2 && car.pitState != 4 &&
            car.stepCount > PitBoxEarliestStep && IsInPitBox(*gWorldPtr, car.position)) {
            // Set for penalty stops as well, since MoveOffAfterStop measures the stop from it.
            p.stopStartStep = car.stepCount;
            if (slot.pendingPenalty == DriveThroughNow || slot.pendingPenalty == StopGoNow || car.pitState == 3)
                car.pitState = 4;
            else
                StartPitStop(car, slot);
        }
    } else if (car.pitState != 0 && p.stage == 0) {
        // 4. Leaving the lane.
        LeaveLane(car, slot);
    }
    // 5. The running stage.
    if (p.stage != 0 && slot.pendingPenalty != DriveThroughNow && slot.pendingPenalty != StopGoNow &&
        car.pitState != 3 && car.pitState != 4)
        RunStage(car, slot, dt);
    // The brake holds the car through a required stop.
    car.holdBrake = car.pitState == 2 && p.stage != 0 && HeldForRequiredStop(car) ? 1 : 0;
    // 6. Moving off after a finished stop.
    if (!car.isStopped && car.pitState == 4 && stopChanged) MoveOffAfterStop(car, slot);
    // 7. The idle stop.
    if (p.stage == 0 && car.isStopped) ApplyIdleStop(car);
    // 8. The reason report.
    if (p.reasonCountdown > 0 && --p.reasonCountdown == 0) {
        uint8_t packet[4] = {77, slot.record.playerId, p.reason, 0};
        Net().QueueGamePacket(packet, 4);
    }
    // 9. Gear requests once the car has settled.
    if (car.settleCounter >= CarSettleSteps) StepGears(car);
}
