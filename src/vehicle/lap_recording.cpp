/*
 * Times a car's laps and splits and passes the results to the race, the replay analysis and the
 * game packets. PassTimingPoint takes each crossing: a remote car merely has its laps counted,
 * while a local one goes through RecordTimingPoint, which records a split, starts the timing or
 * records a lap. LapTiming holds the shared state, and its nextTimingPoint is the gate: points
 * have to come in order, and a crossing out of turn records no time. RecordLap runs its steps in a
 * fixed order, because several of them need the lap counter before it moves on and others after.
 */
#include "vehicle/lap_recording.h"

#include <algorithm>

namespace {

constexpr int ExitNotHotLapRace = 12;
constexpr int ExitLapMatchesTimingMode2 = 14;
constexpr int ExitLapMatches = 1;
constexpr int ExitLapDiffers = 11;

// Going through unsigned makes the shifts well defined for negative values: -2 is stored as FE FF
// FF FF.
void PutI32(uint8_t* p, int32_t v) {
    uint32_t u = uint32_t(v);
    p[0] = uint8_t(u);
    p[1] = uint8_t(u >> 8);
    p[2] = uint8_t(u >> 16);
    p[3] = uint8_t(u >> 24);
}

// Point 2 goes to slot 0 and point 5 to slot 3; later points share slot 3, so the array is never
// overrun.
int SplitSlot(int point) { return std::clamp(point - 2, 0, SplitSlotCount - 1); }

// An out-lap or out-split cannot count as a time.
int32_t CountedTime(int32_t t, bool timed) { return (!timed && t < OutLapTime) ? OutLapTime : t; }

// A point other than the expected one returns 0 and changes nothing. After a missed point 2, point
// 3 is ignored until 2 has been crossed.
int RecordSplit(LapTiming& t, int point, const TimingCarState& car, LapTimingHooks& hooks, bool timed) {
    if (point != t.nextTimingPoint) return 0;
    t.elapsed = car.stepCount - t.raceStartStep;
    int32_t time = CountedTime(car.stepCount - t.lapStartStep, timed);
    t.lastTime = time;
    if (car.hasAiDriver) hooks.PlanPitStopAtSplit(car.playerId, point);
    uint8_t packet[SplitPacketSize];
    BuildSplitPacket(packet, car.playerId, point, time);
    hooks.QueueGamePacket(packet, SplitPacketSize);
    t.lapCompleted = 0;
    // SplitCount includes the lap line: with 3, the splits are points 2 and 3, so this is the last
    // split before the line.
    if (point == hooks.SplitCount()) hooks.UpdateResults(car.wheelsOnTrack);
    t.splitTimes[SplitSlot(point)] = time;
    t.nextTimingPoint += 1;
    return 1;
}

void StartRafIfArmed(LapTiming& t, LapTimingHooks& hooks) {
    // A recording that fails to start drops back to 0 and is not tried again at the next line.
    if (t.rafState == 1) t.rafState = hooks.StartRaf() ? 2 : 0;
}

void EndQualifying(LapTiming& t, LapTimingHooks& hooks) {
    t.finished = 1;
    t.lapTimeDisplayWord = 0;
    hooks.EndQualifying();
}

// The first lap-line crossing outside a race session starts the timing.
void StartTiming(LapTiming& t, const TimingCarState& car, LapTimingHooks& hooks) {
    // Measured from the old start step, so it has to come before that step is reset below.
    t.elapsed = car.stepCount - t.raceStartStep;
    hooks.UpdateResults(car.wheelsOnTrack);
    t.nextTimingPoint = 2;
    t.lapStartStep = t.raceStartStep = car.stepCount;
    if (hooks.ReplayCheckStartMode()) ArmRafRecording(t, 0, hooks);
    StartRafIfArmed(t, hooks);
    if (hooks.QualifyingTimeOver()) EndQualifying(t, hooks);
}

// Runs before the lap counter moves on, hence laps + 1. With laps at 2 the third lap is ending; 3
// is passed on, and ArmRafRecording arms if the wanted lap is 4, the one now starting.
void HandleRafAtLap(LapTiming& t, int32_t time, LapTimingHooks& hooks) {
    bool checking = hooks.ReplayCheckStartMode();
    if (checking) ArmRafRecording(t, t.laps + 1, hooks);
    if (t.rafState == 1) {
        StartRafIfArmed(t, hooks);
    } else if (t.rafState == 2) {
        hooks.FinishRaf();
        t.rafState = 0;  // finished recordings are not finished twice
        if (checking) {
            int code;
            if (!hooks.IsSinglePlayerHotLapRace())
                code = ExitNotHotLapRace;
            else if (time == hooks.StoredLapTime())
                code = hooks.TimingMode() == 2 ? ExitLapMatchesTimingMode2 : ExitLapMatches;
            else
                code = ExitLapDiffers;
            hooks.RequestExit(code);
        }
    }
}

void UpdateBestHotLap(const LapTiming& t, int32_t time, int slot, LapTimingHooks& hooks) {
    if (!hooks.HotLapTimingOn() || t.lapValidity != 1) return;
    // A split count of 0 means there is no best lap yet. An equal time does not replace the
    // earlier lap.
    if (hooks.BestHotLapSplitCount() == 0 || time < hooks.BestHotLapSplitTime(slot))
        hooks.SetBestHotLap(slot + 1, int32_t(t.laps) + 1, t.splitTimes);
}

void DecideFinish(LapTiming& t, LapTimingHooks& hooks) {
    if (!hooks.IsRaceSession()) return;
    bool finish;
    if (!hooks.LayoutDefinesStart())
        finish = !t.totalTimeFrozen && (hooks.FinishRuleSaysFinished(t.laps, t.totalTime) || hooks.RaceHasResults());
    else
        finish = int32_t(t.laps) == hooks.RaceLapCount();
    if (finish) {
        t.finished = 1;
        hooks.SetFinished();
    }
}

int RecordLap(LapTiming& t, const TimingCarState& car, LapTimingHooks& hooks, bool timed) {
    // A lap counts towards consumption only if fuel went down: 40 to 37.5 litres adds 2.5, while a
    // refuelled lap that ends with more is left out.
    if (t.fuelAtLine != 0 && t.fuelAtLine - car.fuel > 0) {
        t.fuelLaps += 1;
        t.fuelUsed += t.fuelAtLine - car.fuel;
    }
    t.fuelAtLine = car.fuel;
    t.elapsed = car.stepCount - t.raceStartStep;
    int32_t time = car.stepCount - t.lapStartStep;
    // Needs lastTime to hold the last split still, so it precedes the overwrite: a lap of 6000
    // steps with the last split at 4000 gives 2000.
    t.lastSector = time - t.lastTime;
    time = CountedTime(time, timed);
    t.lastTime = time;
    t.lapValidity = hooks.CurrentLapValidity();
    int slot = SplitSlot(t.nextTimingPoint);
    t.splitTimes[slot] = time;

    HandleRafAtLap(t, time, hooks);
    if (hooks.QualifyingTimeOver()) EndQualifying(t, hooks);

    t.lapDistance = t.odometer;
    t.lapCompleted = 1;
    t.odometer = 0;
    UpdateBestHotLap(t, time, slot, hooks);

    hooks.UpdateResults(car.wheelsOnTrack);
    hooks.SetWorldLapFlag();
    t.nextTimingPoint = 2;
    t.lapStartStep = car.stepCount;
    if (!t.totalTimeFrozen) t.totalTime = car.stepCount - t.raceStartStep;
    t.laps = uint16_t(t.laps + 1);

    // Comes after the lap counter and total time are updated, since the finish rules compare both.
    DecideFinish(t, hooks);
    if (car.hasAiDriver) hooks.DecidePitStop(car.playerId);
    uint8_t packet[LapPacketSize];
    BuildLapPacket(packet, car.playerId, t.laps, time, t.totalTime);
    hooks.QueueGamePacket(packet, LapPacketSize);
    return 1;
}

}  // namespace

int RecordTimingPoint(LapTiming& t, int point, const TimingCarState& car, LapTimingHooks& hooks) {
    // Once finished, crossings are ignored, except in a race session whose layout does not define
    // the start.
    if (t.finished && (hooks.LayoutDefinesStart() || !hooks.IsRaceSession())) return 0;
    if (car.playerId < 0) return 0;
    bool timed = t.laps > 0 || hooks.IsRaceSession() || hooks.HotLapTimingOn();
    if (point != 1) return RecordSplit(t, point, car, hooks, timed);

    // The first lap-line crossing after the race start sets the base for distance and fuel, so the
    // run up to the line is not counted.
    if (t.raceStartWord) {
        t.raceStartWord = 0;
        t.odometer = 0;
        t.fuelAtLine = car.fuel;
    }
    // A lap needs every split passed first: with SplitCount 3 the next point must be 4. Outside a
    // race, a value of 1 means that timing has not begun.
    if (t.nextTimingPoint != hooks.SplitCount() + 1) {
        if (!hooks.IsRaceSession() && t.nextTimingPoint == 1) StartTiming(t, car, hooks);
        return 0;
    }
    return RecordLap(t, car, hooks, timed);
}

void PassTimingPoint(LapTiming& t, int point, const TimingCarState& car, LapTimingHooks& hooks) {
    if (car.isRemote) {
        if (point == 1 && t.nextTimingPoint == hooks.SplitCount() + 1) t.laps = uint16_t(t.laps + 1);
        return;
    }
    if (RecordTimingPoint(t, point, car, hooks) != 1) return;
    if (hooks.LayoutDefinesStart() && hooks.RouteTimingWord() != 0 && !t.finished) return;
    hooks.ArmLapTimeDisplay();
}

void ArmRafRecording(LapTiming& t, int lap, LapTimingHooks& hooks) {
    if (!hooks.ReplayCheckStartMode() || hooks.RafLap() != lap + 1) return;
    t.rafState = 1;
    hooks.TakeRafName();
}

void BuildSplitPacket(uint8_t out[SplitPacketSize], int playerId, int point, int32_t time) {
    out[0] = 38;
    out[1] = uint8_t(playerId);
    out[2] = uint8_t(point + 1);
    out[3] = 0;
    PutI32(out + 4, time);
}

// The lap count takes two bytes, low byte first, and both times take four.
void BuildLapPacket(uint8_t out[LapPacketSize], int playerId, uint16_t laps, int32_t lapTime, int32_t totalTime) {
    out[0] = 39;
    out[1] = uint8_t(playerId);
    out[2] = uint8_t(laps);
    out[3] = uint8_t(laps >> 8);
    PutI32(out + 4, lapTime);
    PutI32(out + 8, totalTime);
}
