// The classification: finishers placed by laps and time, provisional and confirmed results, the finish
// announcements and the running order.
#include <cstdio>
#include <cstring>

#include "core/car_tables.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "core/translations.h"
#include "net/race_settings.h"
#include "race/game_session.h"
#include "race/car_progress.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/race_master_reports.h"
#include "race/race_services.h"
#include "vehicle/car.h"
#include "world/world.h"

// Turns finishing cars and timed laps into an ordered result list, and cars on the track into a
// running order. In a race, AddRaceResult inserts a finisher by laps and time, and ConfirmResults
// later makes the places final, announces them and reports them to the master, holding back those
// that a car still running could change. AddTimedResult keeps a list ordered by time instead, with
// one entry per player name. SortRunningOrder puts confirmed finishers first and ranks the other
// cars by progress. All of it works on the results, slots and flags in Race, so the
// ResultConfirmed flag links the steps.
bool IsRacePitStopRequired() {
    RaceNet& net = Net();
    return IsPitStopRequiredFor(gRace != nullptr, gGame.sessionPhase, gWorldPtr && gWorldPtr->pitPositionCount > 0,
                                gRace ? gRace->raceLength : 0, net.HostOptions());
}

namespace {

bool IsDisqualified(uint8_t flags) { return (flags & ResultDisqualifiedMask) != 0; }

// Where a finisher goes: after the results it does not beat.
int PlaceForFinisher(const Race& race, uint8_t flags, int laps, uint32_t time) {
    // A disqualified finisher goes to the end, and the loop below puts any other in front of the
    // first disqualified one, so the disqualified stay together at the tail.
    if (IsDisqualified(flags) || race.resultCount == 0) return race.resultCount;
    for (int i = 0; i < race.resultCount; ++i) {
        const RaceResult& r = race.results[i];
        // With results of 10 laps in 60000, 10 laps in 61000 and 9 laps, a finisher with 10 laps
        // in 60500 gets index 1. An equal time does not beat the earlier entry, which keeps its
        // place.
        if (IsDisqualified(r.flags) || r.laps < laps || (r.laps == laps && r.totalTime > time)) return i;
    }
    return race.resultCount;
}

// Results hold the player id because slots can change when someone leaves; a negative answer means
// the player is no longer in the race.
int SlotOfResult(const Race& race, const RaceResult& r) { return FindPlayerIndexById(race, r.playerId); }

// Decides whether a result must stay provisional. A car still running with at least as many
// reported laps can hold it open.
bool UnfinishedCarCouldStillCatch(const Race& race, const RaceResult& r) {
    bool penalised = (r.flags & (ResultPenalty30 | ResultPenalty45)) != 0;
    for (int i = 0; i < race.playerCount; ++i) {
        const PlayerSlot& s = race.slots[i];
        if (!s.car || s.finished) continue;
        if (s.reportedLaps >= r.laps) return true;
        // A time penalty lets a car one lap short pass as well. If the result has 10 laps and 30
        // added seconds, a car on 9 laps that completes its tenth 20 seconds later has the smaller
        // total.
        if (penalised && s.reportedLaps + 1 == r.laps) return true;
    }
    return false;
}

void ShowProvisional(const Race& race, const RaceResult& r) {
    // Laps are counted against the current first result: with 10 laps there and 8 here, the line
    // says 2 laps behind.
    int behind = race.resultCount > 0 ? race.results[0].laps - r.laps : 0;
    if (behind <= 0)
        ShowMessageLine(MessageKind::Line, "%s^8 finished", r.playerName);
    else if (behind == 1)
        ShowMessageLine(MessageKind::Line, "%s^8 finished 1 lap behind", r.playerName);
    else
        ShowMessageLine(MessageKind::Line, "%s^8 finished %d laps behind", r.playerName, behind);
    int slot = SlotOfResult(race, r);
    if (slot >= 0 && race.slots[slot].record.kind == LocalHuman) RaceVoice(6);
}

}  // namespace

// Positions count from 1, so callers holding a 0-based result index add 1. Anything outside 1 to
// 32 gives "unclassified". The texts are static and may be kept by the caller.
const char* PositionText(int position) {
    static const char* const texts[33] = {
        "unclassified", "1st",  "2nd",  "3rd",  "4th",  "5th",  "6th",  "7th",  "8th",  "9th",  "10th",
        "11th",         "12th", "13th", "14th", "15th", "16th", "17th", "18th", "19th", "20th", "21st",
        "22nd",         "23rd", "24th", "25th", "26th", "27th", "28th", "29th", "30th", "31st", "32nd"};
    return position >= 1 && position <= 32 ? texts[position] : texts[0];
}

void FillRaceResult(RaceResult& result, const PlayerSlot& slot, uint32_t totalTime, uint32_t bestLap, uint8_t flags,
                    int laps, int pitStops, int penaltySeconds) {
    // Clears the whole record first, as callers may pass an uninitialised one and the car code,
    // mass and restriction are not set in every case.
    std::memset(&result, 0, sizeof result);
    std::memcpy(result.playerName, slot.record.name, sizeof result.playerName);
    // The copied name may fill the field without an end mark, so the last byte is forced to zero.
    result.playerName[31] = 0;
    // The chosen car's name decides the code; the car on the track is asked only when that name is
    // unknown. If neither gives one, the code stays empty.
    const char* code = CarCodeFromName(slot.carBlock.carName);
    if (!code && slot.car) code = slot.car->code;
    if (code) std::snprintf(result.carCode, sizeof result.carCode, "%.3s", code);
    result.laps = uint16_t(laps);
    result.playerFlags = slot.record.flags;
    result.flags = flags;
    result.pitStops = uint8_t(pitStops);
    result.penaltySeconds = uint16_t(penaltySeconds);
    result.totalTime = totalTime;
    result.bestLap = bestLap;
    result.playerId = slot.record.playerId;
    // Grid places count from 1 here, so grid position 0 becomes 1 and 0 is left to mean that the
    // player joined late.
    result.gridPlace = slot.record.joinedLate ? 0 : uint8_t(slot.record.gridPosition + 1);
    if (slot.car) {
        result.addedMass = slot.car->addedMass;
        result.intakeRestriction = slot.car->intakeRestriction;
    }
}

// Enters a finisher whose times are in hundredths of a second. A full list, a bad index or a slot
// without a car is ignored. The slot's finished flag is not tested, so the caller must pass each
// finisher once.
void AddRaceResult(Race& race, int slotIndex, uint32_t totalTime, int laps) {
    if (race.resultCount >= MaxRacePlayers || slotIndex < 0 || slotIndex >= race.playerCount) return;
    PlayerSlot& slot = race.slots[slotIndex];
    if (!slot.car) return;
    uint8_t flags = 0;
    int penaltySeconds = 0;
    // Penalties 1 to 4, still pending at the finish, disqualify; 5 and 6 only add time.
    switch (slot.pendingPenalty) {
        case 1: case 2: flags = ResultDriveThroughDq; slot.car->SetStatusText("DRIVE-THROUGH PENALTY"); break;
        case 3: case 4: flags = ResultStopGoDq; slot.car->SetStatusText("STOP-GO PENALTY"); break;
        case 5: flags = ResultPenalty30; penaltySeconds = 30; break;
        case 6: flags = ResultPenalty45; penaltySeconds = 45; break;
        default: break;
    }
    // A driver already disqualified keeps that reason instead of getting the missed stop.
    if (IsRacePitStopRequired() && !IsDisqualified(flags) && slot.pitStops == 0) {
        flags = ResultMissedPitDq;
        slot.car->SetStatusText("MISSED PIT STOP");
    }
    // The penalty is added before the place is sought, so it counts in the order: 60000 with 30
    // seconds becomes 63000.
    uint32_t time = totalTime + uint32_t(penaltySeconds) * 100u;
    int place = PlaceForFinisher(race, flags, laps, time);
    // Entries move from the end backwards so that none is overwritten before it is copied. The
    // count check at the top leaves room for one more.
    for (int i = race.resultCount; i > place; --i) race.results[i] = race.results[i - 1];
    ++race.resultCount;
    // A negative best lap means there is none; it is stored as 0 because a plain conversion would
    // give a huge unsigned time.
    uint32_t best = slot.bestLap < 0 ? 0 : uint32_t(slot.bestLap);
    FillRaceResult(race.results[place], slot, time, best, flags, laps, slot.pitStops, penaltySeconds);
    slot.finished = 1;
    // Each new finisher moves the confirmation frame on, so the delay runs from the latest result.
    race.resultConfirmFrame = Net().LocalFrame() + ResultConfirmDelayFrames;
    // Only the first result goes further. The nested calls below find a count above 1 and stop
    // here, so the recursion is one level deep.
    if (race.resultCount != 1) return;
    DisarmWrongWayCheck();  // the race is decided
    race.firstFinishStep = race.step;
    // Cars that crossed the line after the winner but were reported before him finish with what they reported.
    for (int i = 0; i < race.playerCount; ++i) {
        PlayerSlot& other = race.slots[i];
        if (i != slotIndex && other.car && !other.finished && other.lastLineTime > totalTime)
            AddRaceResult(race, i, other.lastLineTime, other.reportedLaps);
    }
}

// Position is 0-based. The announce flag is true when no provisional line was shown, and selects
// "finished 3rd" over "final position is 3rd". A player who has left has slot -1 and gets no line.
void AnnounceFinish(const Race& race, int slot, int position, bool announce) {
    if (slot < 0 || slot >= race.playerCount) return;
    const PlayerSlot& s = race.slots[slot];
    const char* name = s.record.name;
    // A single player with nobody else in the race has merely finished, so neither the winning
    // line nor voice 5 is used.
    bool alone = !Net().IsMultiplayer() && race.playerCount == 1;
    if (alone)
        ShowMessageLine(MessageKind::Line, "%s^8 finished", name);
    else if (position == 0)
        ShowMessageLine(MessageKind::Line, "%s^8 won the race", name);
    else if (announce)
        ShowMessageLine(MessageKind::Line, "%s^8 finished %s", name, PositionText(position + 1));
    else
        ShowMessageLine(MessageKind::Line, "%s^8's final position is %s", name, PositionText(position + 1));
    if (s.record.kind == LocalHuman) RaceVoice(position == 0 && race.playerCount > 1 ? 5 : 6);
    if (s.car) s.car->SetStatusText(position == 0 ? "WINNER" : PositionText(position + 1));
}

void ConfirmResults(Race& race) {
    // Outside a race session, or on a layout whose route defines the start, nothing is held back
    // and each result is confirmed in this pass.
    bool inRace = IsRaceSessionOn() && !(gWorldPtr && gWorldPtr->layoutRoute.definesStart);
    bool confirmedAny = false;
    // Worked out afresh on each call; it ends at 1 if at least one result still has to wait.
    race.resultsPending = 0;
    for (int i = 0; i < race.resultCount; ++i) {
        RaceResult& r = race.results[i];
        if (r.flags & ResultConfirmed) continue;
        if (inRace && !IsDisqualified(r.flags) && UnfinishedCarCouldStillCatch(race, r)) {
            race.resultsPending = 1;
            if (!(r.flags & ResultProvisionalShown)) {
                r.flags |= ResultProvisionalShown;
                ShowProvisional(race, r);
            }
            // A waiting result does not stop those after it. A penalised 10-lap result can wait
            // for a car on 9 laps while an unpenalised 10-lap result below it is confirmed.
            continue;
        }
        bool announce = !(r.flags & ResultProvisionalShown);
        // Later calls skip confirmed entries, so the announcement, the lesson's result and the
        // master report happen once for each.
        r.flags |= ResultConfirmed;
        confirmedAny = true;
        if (IsDisqualified(r.flags))
            ShowMessageLine(MessageKind::Line, "%s^8 is disqualified", r.playerName);
        else
            AnnounceFinish(race, SlotOfResult(race, r), i, announce);
        OnLessonResult(SlotOfResult(race, r), i);
        ReportRaceResultToMaster(race, i);
    }
    // One sound for the whole pass, however many results were confirmed.
    if (confirmedAny) RaceSound(2);
}

// Keeps a standing car from holding a result open for good. For each unconfirmed result it looks
// for an unfinished car, with no more laps than the result, that has stood too long, and queues a
// packet naming its player.
void CheckStoppedCarsAfterFinish(Race& race) {
    if (!IsRaceSessionOn()) return;
    for (int r = 0; r < race.resultCount; ++r) {
        const RaceResult& result = race.results[r];
        if ((result.flags & ResultConfirmed) || (result.flags & ResultDisqualifiedMask)) continue;
        for (int i = 0; i < race.playerCount; ++i) {
            const PlayerSlot& s = race.slots[i];
            const Car* car = s.car.get();
            if (!car || s.finished || !car->isStopped || s.reportedLaps > result.laps) continue;
            // A remote car this machine has had no current news of stands only in its last known state (its
            // owner's records came too old to take, from a machine that falls behind): its owner, which drives it,
            // judges it instead.
            if (car->isRemote && car->remoteState != 0) continue;
            // The wait must be exceeded; a car standing exactly CarStoppedGiveUpSteps steps is
            // still left alone.
            if (car->stepCount - car->stoppedSinceStep <= CarStoppedGiveUpSteps) continue;
            if (!car->isRemote && car->pitState != 0) continue;
            uint8_t packet[4] = {17, 9, s.record.playerId, 1};
            Net().QueueGamePacket(packet, 4);
            // At most one packet goes out per call; further cars are found by later calls.
            return;
        }
    }
}

// ---- Running order ----

namespace {

// Laps are compared first, then position; the larger value is ahead in both.
struct OrderKey {
    int laps;
    int position;
};

OrderKey PathOrderKey(const Car& car, const TrackPath& path) {
    int n = int(path.nodes.size());
    int finish = path.finishNode;
    int node = car.follower.node < 0 ? finish : car.follower.node;
    // Counts nodes from the finish line around the loop. With 400 nodes and the finish at 10, node
    // 5 gives 395, and a car without a node counts as on the line, 0.
    int position = (node - finish + n) % n;
    int firstSplit = path.splitNodes[0] >= 0 ? path.splitNodes[0] : finish;
    // Halfway between the first split and the end of the lap: a split at 100 of 400 gives 250.
    // Without a split it is half the lap, 200.
    int mid = ((firstSplit - finish + n) % n + n) / 2;
    int laps = car.timing.laps;
    // A car that has passed no split yet but stands beyond that midpoint is taken to be still
    // short of the line. On the grid with 0 laps and position 395 it becomes -1 laps, so it ranks
    // behind a car just over the line with 0 laps and position 3.
    if (car.timing.nextTimingPoint == 2 && position > mid) --laps;
    return {laps, position};
}

bool Beats(const Car& a, const Car& b, const TrackPath* path) {
    if (!path) {
        // The layout's own route: laps, then timing point, then the earlier time at the last timing point.
        const LapTiming& x = a.timing;
        const LapTiming& y = b.timing;
        if (x.laps != y.laps) return x.laps > y.laps;
        if (x.nextTimingPoint != y.nextTimingPoint) return x.nextTimingPoint > y.nextTimingPoint;
        // With no split passed in this lap, the lap's start is the last timing point. Otherwise
        // the time since then is added: start 12000 and time 3000 give 15000.
        auto at = [](const LapTiming& t) { return t.nextTimingPoint > 2 ? t.lapStartStep + t.lastTime : t.lapStartStep; };
        return at(x) < at(y);
    }
    OrderKey ka = PathOrderKey(a, *path), kb = PathOrderKey(b, *path);
    if (ka.laps != kb.laps) return ka.laps > kb.laps;
    return ka.position > kb.position;
}

}  // namespace

void SortRunningOrder(Race& race) {
    if (!IsRaceSessionOn() || !gWorldPtr) return;
    bool layoutRoute = gWorldPtr->layoutRoute.active;
    // A null path tells Beats to compare by the layout's timing points.
    const TrackPath* path = layoutRoute ? nullptr : gWorldPtr->racePath;
    // Without a usable route the previous order is left as it was. An empty path must also stop
    // here because PathOrderKey divides by its node count.
    if (layoutRoute ? gWorldPtr->layoutRoute.splitCount <= 0
                    : (!path || path->nodes.empty() || path->finishNode < 0 || gWorldPtr->GetSplitCount() <= 0))
        return;
    race.runningOrderLength = 0;
    // Slots without a car are marked as placed already, which keeps them out of the order and lets
    // the comparison below use each car without a null test.
    for (int i = 0; i < race.playerCount; ++i) race.slots[i].placed = race.slots[i].car ? 0 : 1;
    for (int r = 0; r < race.resultCount; ++r) {
        if (!(race.results[r].flags & ResultConfirmed)) continue;
        int s = FindPlayerIndexById(race, race.results[r].playerId);
        if (s < 0 || race.slots[s].placed) continue;
        race.slots[s].placed = 1;
        race.runningOrder[race.runningOrderLength++] = uint8_t(s);
    }
    // Running cars are compared only from this index on, so none can be placed above a confirmed
    // finisher.
    const int finishers = race.runningOrderLength;
    for (int s = 0; s < race.playerCount; ++s) {
        if (race.slots[s].placed) continue;
        race.slots[s].placed = 1;
        // A car that beats nobody goes last. Beats is false for equals, so the car from the lower
        // slot stays ahead on a tie.
        int at = race.runningOrderLength;
        for (int k = finishers; k < race.runningOrderLength; ++k)
            if (Beats(*race.slots[s].car, *race.slots[race.runningOrder[k]].car, path)) {
                at = k;
                break;
            }
        for (int k = race.runningOrderLength; k > at; --k) race.runningOrder[k] = race.runningOrder[k - 1];
        race.runningOrder[at] = uint8_t(s);
        ++race.runningOrderLength;
    }
}

namespace {

// A timed result beats another by its total time when it has one, else by its best lap (unsigned times).
bool IsBetterResult(const RaceResult& a, const RaceResult& b) {
    // The new result's own total time selects the measure, so a list should hold one kind of
    // result. Equal times are not better.
    if (a.totalTime != 0) return a.totalTime < b.totalTime;
    return a.bestLap < b.bestLap;
}

void RemoveResultAt(Race& race, int at) {
    for (int i = at; i + 1 < race.resultCount; ++i) race.results[i] = race.results[i + 1];
    --race.resultCount;
}

// The caller must have made room and removed the player's older entry.
void InsertTimedResult(Race& race, const RaceResult& result) {
    int at = 0;
    while (at < race.resultCount && !IsBetterResult(result, race.results[at])) ++at;
    for (int i = race.resultCount; i > at; --i) race.results[i] = race.results[i - 1];
    race.results[at] = result;
    ++race.resultCount;
    const bool timeClassified = result.totalTime != 0;
    // Last place among several is quiet: a sound for a total time, nothing for a best lap. Any
    // other place gets a voice, 5 for a new first among at least two and 6 otherwise, also for the
    // very first result.
    if (at == race.resultCount - 1 && race.resultCount > 1) {
        if (timeClassified) RaceSound(2);
    } else {
        RaceVoice(at == 0 && race.resultCount >= 2 ? 5 : 6);
    }
}

}  // namespace

// Enters a timed result if it improves on the player's earlier one. The penalty is only recorded
// here and is not added to the total time.
void AddTimedResult(Race& race, int slotIndex, uint32_t bestLap, uint32_t totalTime, int penaltySeconds) {
    if (slotIndex < 0 || slotIndex >= race.playerCount) return;
    const PlayerSlot& slot = race.slots[slotIndex];
    RaceResult result;
    FillRaceResult(result, slot, totalTime, bestLap, 0, slot.reportedLaps, slot.pitStops, penaltySeconds);
    for (int i = 0; i < race.resultCount; ++i) {
        // Entries are matched by name and not by player id, so a player who returns under the same
        // name still has one entry.
        if (std::strncmp(race.results[i].playerName, result.playerName, sizeof result.playerName) != 0) continue;
        if (!IsBetterResult(result, race.results[i])) return;
        // The old entry is taken out before the new one is placed, as the better time may move the
        // player up.
        RemoveResultAt(race, i);
        InsertTimedResult(race, result);
        return;
    }
    if (race.resultCount >= MaxRacePlayers) {
        if (!IsBetterResult(result, race.results[MaxRacePlayers - 1])) return;
        // Lowering the count drops the slowest entry of a full list, and the insertion then reuses
        // its space.
        --race.resultCount;
    }
    InsertTimedResult(race, result);
}

// The verdict gathered for the next lap becomes the current lap's, and the next one starts at 0,
// undecided. Calling this twice for one lap would lose the verdict.
void AdvanceHotLapValidity(Race& race) {
    race.currentLapValidity = race.nextLapValidity;
    race.nextLapValidity = 0;
}

// Stores 1 for valid and 2 for invalid, so that 0 can stand for not yet decided.
void SetNextLapValidity(Race& race, bool valid) { race.nextLapValidity = valid ? 1 : 2; }

bool IsQualifyingOver(const Race& race) {
    // A minute is 6000 steps. With 10 minutes and a start second of 5, step 60500 is still inside
    // and 60501 is over. The 64-bit values keep the products from overflowing and let the
    // difference go below zero.
    return int64_t(race.qualifyingMinutes) * 6000 < int64_t(race.step) - int64_t(race.startSecond) * 100;
}

void StepFastestLapNotice(Race& race) {
    // Goes on only in the call that takes the countdown from 1 to 0, so the notice is shown once;
    // at 0 it stays idle.
    if (race.fastestLapCountdown <= 0 || --race.fastestLapCountdown > 0) return;
    const int index = FindPlayerIndexById(race, race.fastestLapPlayerId);
    if (index < 0) return;
    const PlayerSlot& slot = race.slots[index];
    if (!slot.car || slot.bestLap <= 0) return;
    char time[24], line[128];
    // The time is read now and not when the countdown began, so an improvement made in between is
    // the one shown.
    FormatLapTime(time, sizeof time, "", false, slot.bestLap);
    // The translated text serves as the format, so each language must take the time, the player's
    // name and the car's name as strings in this order.
    std::snprintf(line, sizeof line, GetText(TX_3g_fastlxxx), time, slot.record.name, slot.carBlock.carName);
    // The finished line is passed as an argument, since a percent sign in a player's name would
    // otherwise be read as a format.
    ShowMessageLine(MessageKind::Notice, "%s", line);
}
