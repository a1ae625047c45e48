/*
 * Drives the lap timing through sequences of timing-point crossings and checks the times, packets
 * and race calls that result. Point 1 is the lap line and higher numbers are splits; times are
 * differences between the car's step counts. RecordTimingPoint and PassTimingPoint keep their
 * progress in a LapTiming, so crossings depend on the ones before them. They ask about the session
 * and report events through LapTimingHooks, which RecordingRace implements with preset answers and
 * counters. A RecordTimingPoint result of 1 means a split or lap was recorded, 0 that the crossing
 * only started the timing or was ignored.
 */
#include "vehicle/lap_recording.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Packet = std::vector<uint8_t>;

// A race that records what the timing asked of it.
class RecordingRace : public LapTimingHooks {
public:
    // These fields down to rafStarts are answers a test sets beforehand, though the three best-lap
    // fields are also written by SetBestHotLap. The counters and packets after them record the
    // calls.
    bool raceSession = false, hotLap = false, layoutStart = false, replayCheck = false, hotLapRace = false;
    bool qualifyingOver = false, finishRule = false;
    // splitCount includes the lap line, so 3 means split points 2 and 3, and 1 means no splits at
    // all.
    int32_t splitCount = 3, validity = 1, rafLap = -1, timingMode = 0, storedLap = 0, routeWord = 0, lapCount = 0;
    int32_t bestCount = 0, bestSplit = 0, bestLapNumber = 0;
    bool rafStarts = true;
    // exitCode stays at -1 until an exit is requested, which lets a test tell "no exit" from any
    // code it expects.
    int results = 0, lapFlags = 0, rafFinished = 0, exitCode = -1, finishCalls = 0, qualifyingEnds = 0;
    int displays = 0, splitHooks = 0, lapHooks = 0;
    int splitHookPlayer = -1, splitHookPoint = -1, lapHookPlayer = -1;
    std::vector<Packet> packets;

    bool IsRaceSession() override { return raceSession; }
    bool HotLapTimingOn() override { return hotLap; }
    bool LayoutDefinesStart() override { return layoutStart; }
    int32_t RouteTimingWord() override { return routeWord; }
    int32_t SplitCount() override { return splitCount; }
    int32_t CurrentLapValidity() override { return validity; }
    bool QualifyingTimeOver() override { return qualifyingOver; }
    bool ReplayCheckStartMode() override { return replayCheck; }
    int32_t RafLap() override { return rafLap; }
    bool IsSinglePlayerHotLapRace() override { return hotLapRace; }
    int32_t TimingMode() override { return timingMode; }
    int32_t StoredLapTime() override { return storedLap; }
    bool FinishRuleSaysFinished(int, int32_t) override { return finishRule; }
    int32_t RaceLapCount() override { return lapCount; }
    int32_t BestHotLapSplitCount() override { return bestCount; }
    int32_t BestHotLapSplitTime(int) override { return bestSplit; }
    // Writes to the same fields that the best-lap queries return, so a stored lap becomes the mark
    // for the next one. The lap time is the last used slot, count - 1, so count must be at least
    // 1.
    void SetBestHotLap(int32_t count, int32_t lap, const int32_t splits[SplitSlotCount]) override {
        bestCount = count;
        bestLapNumber = lap;
        bestSplit = splits[count - 1];
    }
    void UpdateResults(bool) override { ++results; }
    void SetWorldLapFlag() override { ++lapFlags; }
    bool StartRaf() override { return rafStarts; }
    void FinishRaf() override { ++rafFinished; }
    void RequestExit(int code) override { exitCode = code; }
    // Copies the bytes, so the stored packet stays valid whatever the caller does with its buffer
    // afterwards.
    void QueueGamePacket(const uint8_t* p, int n) override { packets.emplace_back(p, p + n); }
    void PlanPitStopAtSplit(int playerId, int point) override {
        ++splitHooks;
        splitHookPlayer = playerId;
        splitHookPoint = point;
    }
    void DecidePitStop(int playerId) override {
        ++lapHooks;
        lapHookPlayer = playerId;
    }
    void EndQualifying() override { ++qualifyingEnds; }
    void SetFinished() override { ++finishCalls; }
    void ArmLapTimeDisplay() override { ++displays; }
};

struct Crossing {
    int point;
    int32_t step;
    int result;
};

// Player 4 is a valid slot. Timing needs one, since a car with id -1 records nothing.
TimingCarState CarAt(int32_t step, float fuel = 40.0f) {
    TimingCarState car;
    car.stepCount = step;
    car.fuel = fuel;
    car.playerId = 4;
    return car;
}

// Runs a sequence of crossings and checks each result.
void Cross(LapTiming& t, RecordingRace& race, const std::vector<Crossing>& seq, const char* name) {
    // The same timing and race objects run through the whole sequence, so a later expectation
    // relies on the earlier crossings.
    for (const Crossing& c : seq)
        EXPECT_EQ(RecordTimingPoint(t, c.point, CarAt(c.step), race), c.result)
            << name << ": point " << c.point << " at step " << c.step;
}

TEST(LapRecording, CrossingSequences) {
    struct Case {
        const char* name;
        int32_t splitCount;
        std::vector<Crossing> seq;
        uint16_t laps;
        int32_t nextPoint;
        int32_t lastTime;
        int32_t splits[SplitSlotCount];
    } cases[] = {
        {"out-lap stored as out time", 3, {{1, 100, 0}, {2, 2100, 1}, {3, 4100, 1}, {1, 6099, 1}}, 1, 2,
         OutLapTime, {OutLapTime, OutLapTime, OutLapTime, 0}},
        {"split out of order", 3, {{1, 100, 0}, {3, 500, 0}, {2, 600, 1}, {2, 700, 0}}, 0, 3, OutLapTime,
         {OutLapTime, 0, 0, 0}},
        {"early lap line", 3, {{1, 100, 0}, {2, 600, 1}, {1, 900, 0}}, 0, 3, OutLapTime, {OutLapTime, 0, 0, 0}},
        {"timed second lap", 3,
         {{1, 0, 0}, {2, 1000, 1}, {3, 2000, 1}, {1, 3000, 1}, {2, 4000, 1}, {3, 5500, 1}, {1, 9000, 1}}, 2, 2,
         6000, {1000, 2500, 6000, 0}},
        {"fifth split writes the fourth slot", 6,
         {{1, 0, 0}, {2, 10, 1}, {3, 20, 1}, {4, 30, 1}, {5, 40, 1}, {6, 50, 1}, {1, 60, 1},
          {2, 70, 1}, {3, 80, 1}, {4, 90, 1}, {5, 100, 1}, {6, 110, 1}},
         1, 7, 50, {10, 20, 30, 50}},
    };
    for (const Case& k : cases) {
        LapTiming t;
        RecordingRace race;
        // With neither a race session nor hot-lap timing, the first lap is stored as OutLapTime
        // whatever it took. The second is timed: from step 3000 to 9000 gives 6000.
        race.splitCount = k.splitCount;
        Cross(t, race, k.seq, k.name);
        EXPECT_EQ(t.laps, k.laps) << k.name;
        EXPECT_EQ(t.nextTimingPoint, k.nextPoint) << k.name;
        EXPECT_EQ(t.lastTime, k.lastTime) << k.name;
        // There are fewer slots than splits in the last case. Its second lap starts at step 60, so
        // the fourth split writes 40 into the last slot and the fifth overwrites it with 50.
        for (int i = 0; i < SplitSlotCount; ++i) EXPECT_EQ(t.splitTimes[i], k.splits[i]) << k.name << " slot " << i;
    }
}

TEST(LapRecording, LapFieldsAndPackets) {
    LapTiming t;
    RecordingRace race;
    race.splitCount = 2;  // one split point
    race.raceSession = true;
    t.raceStartWord = 1;  // synchronised to the race clock
    t.nextTimingPoint = 2;
    // The race clock starts at step 1000, before the car reaches the line, and the first lap is
    // measured from here.
    t.lapStartStep = t.raceStartStep = 1000;
    // A nonzero distance makes it visible that the first line crossing clears the odometer.
    t.odometer = 12.0f;
    // First lap line after the start only clears the start word.
    EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(1100, 50.0f), race), 0);
    // The crossing at step 1100 resets distance and fuel but not the clock, which is why the lap
    // below takes 7000 - 1000 = 6000 steps and not 5900.
    EXPECT_EQ(t.raceStartWord, 0);
    EXPECT_EQ(t.odometer, 0.0f);
    EXPECT_EQ(t.fuelAtLine, 50.0f);

    t.odometer = 2500.0f;
    EXPECT_EQ(RecordTimingPoint(t, 2, CarAt(4000, 49.0f), race), 1);
    EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(7000, 48.5f), race), 1);
    EXPECT_EQ(t.laps, 1);
    EXPECT_EQ(t.lastTime, 6000);
    // The last sector runs from the split to the line: 7000 - 4000 = 3000.
    EXPECT_EQ(t.lastSector, 3000);
    EXPECT_EQ(t.totalTime, 6000);
    EXPECT_EQ(t.elapsed, 6000);
    EXPECT_EQ(t.lapStartStep, 7000);
    // The distance has to be copied to lapDistance before the odometer is cleared for the next
    // lap.
    EXPECT_EQ(t.lapDistance, 2500.0f);
    EXPECT_EQ(t.odometer, 0.0f);
    EXPECT_EQ(t.lapCompleted, 1);
    EXPECT_EQ(t.fuelLaps, 1);
    // Fuel use is taken from line to line, 50.0 - 48.5. The 49.0 seen at the split plays no part.
    EXPECT_FLOAT_EQ(t.fuelUsed, 1.5f);
    EXPECT_EQ(race.lapFlags, 1);

    // Three crossings give two packets, because the one that only cleared the start word sends
    // nothing. The assertion guards the indexing below.
    ASSERT_EQ(race.packets.size(), 2u);
    // Split: 38, player 4, point 2 + 1, 0, time 3000 = 0x0BB8.
    EXPECT_EQ(race.packets[0], (Packet{38, 4, 3, 0, 0xB8, 0x0B, 0x00, 0x00}));
    // Lap: 39, player 4, laps 1, lap time 6000 = 0x1770, total 6000.
    EXPECT_EQ(race.packets[1], (Packet{39, 4, 1, 0, 0x70, 0x17, 0, 0, 0x70, 0x17, 0, 0}));
}

TEST(LapRecording, PacketLayouts) {
    uint8_t split[SplitPacketSize];
    // Four different bytes in the time show that the lowest is sent first. The point goes out one
    // higher than it came in, so 4 becomes 5.
    BuildSplitPacket(split, 5, 4, 0x01020304);
    EXPECT_EQ(Packet(split, split + SplitPacketSize), (Packet{38, 5, 5, 0, 0x04, 0x03, 0x02, 0x01}));
    uint8_t lap[LapPacketSize];
    // 258 is 0x0102 and does not fit one byte, which shows that the lap count takes two, low byte
    // first.
    BuildLapPacket(lap, 7, 258, 6000, 123456);
    EXPECT_EQ(Packet(lap, lap + LapPacketSize),
              (Packet{39, 7, 0x02, 0x01, 0x70, 0x17, 0x00, 0x00, 0x40, 0xE2, 0x01, 0x00}));
}

TEST(LapRecording, FuelStatisticsSkipLapsWithoutFuelUse) {
    LapTiming t;
    RecordingRace race;
    race.splitCount = 1;  // no split points: every lap-line crossing after the first ends a lap
    const struct {
        int32_t step;
        float fuel;
        int fuelLaps;
        float used;
    } laps[] = {{0, 50.0f, 0, 0.0f}, {6000, 50.0f, 0, 0.0f}, {12000, 50.0f, 0, 0.0f}, {18000, 48.0f, 1, 2.0f},
                {24000, 48.5f, 1, 2.0f}, {30000, 47.5f, 2, 3.0f}};
    // The fuel at the line is taken afresh at each crossing, even when the lap is left out. The
    // refuelled lap from 48.0 to 48.5 is skipped, and the next one uses 48.5 - 47.5 = 1.0,
    // bringing the total to 3.0.
    for (const auto& l : laps) {
        RecordTimingPoint(t, 1, CarAt(l.step, l.fuel), race);
        EXPECT_EQ(t.fuelLaps, l.fuelLaps) << "step " << l.step;
        EXPECT_FLOAT_EQ(t.fuelUsed, l.used);
    }
    // Laps without fuel use still count as laps: five were driven, while two entered the fuel
    // statistics.
    EXPECT_EQ(t.laps, 5);
}

TEST(LapRecording, RemoteCarsOnlyCountLaps) {
    LapTiming t;
    RecordingRace race;
    race.splitCount = 1;
    t.nextTimingPoint = 2;
    TimingCarState car = CarAt(500);
    car.isRemote = true;
    // A remote car's split changes no lap count. Its lap line then adds a lap but stores no time
    // and sends no packet.
    PassTimingPoint(t, 2, car, race);
    EXPECT_EQ(t.laps, 0);
    PassTimingPoint(t, 1, car, race);
    EXPECT_EQ(t.laps, 1);
    EXPECT_TRUE(race.packets.empty());
    EXPECT_EQ(t.lastTime, 0);
}

TEST(LapRecording, NothingIsRecordedWithoutASlotOrAfterTheFinish) {
    LapTiming t;
    RecordingRace race;
    race.splitCount = 1;
    TimingCarState car = CarAt(100);
    car.playerId = -1;
    EXPECT_EQ(RecordTimingPoint(t, 1, car, race), 0);
    // The crossing is dropped before it can even start the timing, so the next expected point does
    // not move.
    EXPECT_EQ(t.nextTimingPoint, 1);

    t.finished = 1;  // outside a race session a finished car times nothing
    EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(100), race), 0);
    EXPECT_EQ(t.nextTimingPoint, 1);
    race.raceSession = true;  // in a race it still counts laps
    // With no split points, an expected point of 2 means a lap is under way. At 1 the crossing
    // would merely start the timing and return 0.
    t.nextTimingPoint = 2;
    EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(200), race), 1);
}

TEST(LapRecording, RaceFinishAndLapTimeDisplay) {
    struct Case {
        const char* name;
        bool layout, rule, frozen;
        int32_t raceLaps, routeWord;
        bool finished;
        int displays;
    } cases[] = {
        {"finish rule", false, true, false, 0, 0, true, 1},
        {"rule but total frozen", false, true, true, 0, 0, false, 1},
        {"no rule", false, false, false, 0, 0, false, 1},
        {"layout lap count reached", true, false, false, 1, 0, true, 1},
        {"layout lap count not reached", true, false, false, 3, 0, false, 1},
        {"layout timing word hides the display", true, false, false, 3, 1, false, 0},
        {"finished layout car shows its time", true, false, false, 1, 1, true, 1},
    };
    for (const Case& k : cases) {
        LapTiming t;
        RecordingRace race;
        race.splitCount = 1;
        race.raceSession = true;
        race.layoutStart = k.layout;
        race.finishRule = k.rule;
        race.routeWord = k.routeWord;
        race.lapCount = k.raceLaps;
        // A frozen total stays at 0 and also keeps the finish rule from ending the race for this
        // car.
        t.totalTimeFrozen = k.frozen;
        t.nextTimingPoint = 2;
        PassTimingPoint(t, 1, CarAt(6000), race);
        // Without a layout the finish rule decides. With one, the completed laps are compared with
        // the race's lap count: one lap meets a count of 1 but not of 3.
        EXPECT_EQ(t.finished != 0, k.finished) << k.name;
        EXPECT_EQ(race.finishCalls, k.finished ? 1 : 0) << k.name;
        // A nonzero route timing word suppresses the lap-time display for a car still racing, but
        // not for one that has just finished.
        EXPECT_EQ(race.displays, k.displays) << k.name;
        EXPECT_EQ(t.totalTime, k.frozen ? 0 : 6000) << k.name;
    }
}

TEST(LapRecording, ReplayCheckExitCodes) {
    struct Case {
        bool hotLapRace;
        int32_t mode, stored;
        int code;
    } cases[] = {{false, 0, 5000, 12}, {true, 2, 5000, 14}, {true, 1, 5000, 1}, {true, 2, 4999, 11}};
    for (const Case& k : cases) {
        LapTiming t;
        RecordingRace race;
        race.splitCount = 1;
        race.hotLap = true;
        race.replayCheck = true;
        // The recording lap is counted from one while completed laps start at zero, so 1 selects
        // the lap that begins at the first crossing.
        race.rafLap = 1;
        race.hotLapRace = k.hotLapRace;
        race.timingMode = k.mode;
        race.storedLap = k.stored;
        EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(1000), race), 0);
        EXPECT_EQ(t.rafState, 2);  // armed for lap 0 and started at the line
        EXPECT_EQ(race.exitCode, -1);
        // The lap takes 6000 - 1000 = 5000 steps. In a hot-lap race with mode 2 the stored time
        // must match exactly: 5000 exits with 14, and 4999, a single step off, with 11.
        EXPECT_EQ(RecordTimingPoint(t, 1, CarAt(6000), race), 1);
        EXPECT_EQ(race.rafFinished, 1);
        EXPECT_EQ(race.exitCode, k.code);
    }
    // A recording that cannot start leaves the state at 0.
    LapTiming t;
    RecordingRace race;
    race.splitCount = 1;
    race.replayCheck = true;
    race.rafLap = 1;
    // The start is still attempted at the line, but the refusal must not leave the timing
    // believing that a recording runs.
    race.rafStarts = false;
    RecordTimingPoint(t, 1, CarAt(1000), race);
    EXPECT_EQ(t.rafState, 0);
}

TEST(LapRecording, HotLapBestIsKeptWhenFaster) {
    LapTiming t;
    RecordingRace race;
    race.splitCount = 2;
    race.hotLap = true;
    // With hot-lap timing on, the first lap gets a real time instead of OutLapTime. No best is
    // stored yet, so 5000 is kept.
    Cross(t, race, {{1, 0, 0}, {2, 1000, 1}, {1, 5000, 1}}, "first lap");
    EXPECT_EQ(race.bestCount, 2);
    EXPECT_EQ(race.bestLapNumber, 1);
    EXPECT_EQ(race.bestSplit, 5000);
    race.validity = 0;  // an invalid faster lap is not kept
    // This lap takes 9000 - 5000 = 4000 steps and would beat the best, so its validity is the one
    // thing that keeps it out.
    Cross(t, race, {{2, 5500, 1}, {1, 9000, 1}}, "invalid lap");
    EXPECT_EQ(race.bestSplit, 5000);
    race.validity = 1;
    Cross(t, race, {{2, 9500, 1}, {1, 14500, 1}}, "slower lap");
    EXPECT_EQ(race.bestSplit, 5000);
    // The time runs from the previous line crossing, 18500 - 14500 = 4000. The lap number is 4
    // because the invalid and the slower lap were counted too.
    Cross(t, race, {{2, 15000, 1}, {1, 18500, 1}}, "faster lap");
    EXPECT_EQ(race.bestSplit, 4000);
    EXPECT_EQ(race.bestLapNumber, 4);
}

}  // namespace

// An AI-driven car's pit planning hears of each recorded split (with its number) and each completed lap, with the
// car's player id; a car without an AI driver, or a crossing that records nothing, calls neither.
TEST(LapRecording, AIDriverHooksGetTheSplitAndTheLap) {
    for (bool ai : {true, false}) {
        LapTiming t;
        RecordingRace race;
        race.splitCount = 3;
        // Captures the loop's ai flag, so the same crossings are driven once with an AI driver and
        // once without.
        auto at = [&](int32_t step) {
            TimingCarState car = CarAt(step);
            car.hasAiDriver = ai;
            return car;
        };
        RecordTimingPoint(t, 1, at(0), race);       // starts the timing
        RecordTimingPoint(t, 3, at(500), race);     // out of order: nothing recorded
        EXPECT_EQ(race.splitHooks, 0);
        RecordTimingPoint(t, 2, at(1000), race);
        EXPECT_EQ(race.splitHooks, ai ? 1 : 0);
        if (ai) {
            // The hook gets the point number as crossed, unlike the split packet, which carries it
            // one higher.
            EXPECT_EQ(race.splitHookPoint, 2);
        }
        RecordTimingPoint(t, 3, at(2000), race);
        EXPECT_EQ(race.splitHooks, ai ? 2 : 0);
        if (ai) {
            EXPECT_EQ(race.splitHookPoint, 3);
            EXPECT_EQ(race.splitHookPlayer, 4);
        }
        // Splits alone never reach the lap hook; it fires at the line that completes the lap.
        EXPECT_EQ(race.lapHooks, 0);
        RecordTimingPoint(t, 1, at(3000), race);
        EXPECT_EQ(race.lapHooks, ai ? 1 : 0);
        if (ai) {
            EXPECT_EQ(race.lapHookPlayer, 4);
        }
    }
}
