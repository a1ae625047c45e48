// Lap and split recording of a car. Times count game steps of 10 ms from the car's step counter. Timing point 1
// is the lap line, 2.. the split points. The race, the replay analysis recording (RAF) and the AI driver are
// reached through LapTimingHooks, whose defaults do nothing, so the car can time laps before the race exists.
// Game packets: 38 (8 bytes) for a split, 39 (12 bytes) for a lap, little-endian.
#pragma once

#include <cstdint>

constexpr int32_t OutLapTime = 360000;  // steps: the time of a lap or split that cannot count
constexpr int SplitSlotCount = 4;
constexpr int SplitPacketSize = 8;
constexpr int LapPacketSize = 12;

struct LapTiming {
    int32_t raceStartWord = 0;       // 1 from the race start until the first lap-line crossing
    int32_t rafState = 0;            // 0 none, 1 armed, 2 recording
    int32_t nextTimingPoint = 1;
    int32_t lapTimeDisplayWord = 0;
    int32_t lastTime = 0;
    int32_t lapStartStep = 0;
    int32_t raceStartStep = 0;
    int32_t totalTime = 0;
    uint16_t laps = 0;
    uint8_t finished = 0;
    uint8_t totalTimeFrozen = 0;
    uint8_t lapCompleted = 0;
    int32_t elapsed = 0;
    int32_t lapValidity = 0;
    int32_t splitTimes[SplitSlotCount] = {};
    int32_t lastSector = 0;
    float lapDistance = 0;           // m
    float odometer = 0;              // m since the last lap line
    float fuelAtLine = 0;            // litres
    int32_t fuelLaps = 0;
    float fuelUsed = 0;              // litres

    void Reset() { *this = LapTiming(); }
};

// The car's facts at the crossing.
struct TimingCarState {
    int32_t stepCount = 0;
    float fuel = 0;                  // litres
    int32_t playerId = -1;           // -1: no player slot
    bool isRemote = false;
    bool hasAiDriver = false;
    bool wheelsOnTrack = true;
};

// What the timing asks of the race, the world, the replay analysis and the car's own reports.
class LapTimingHooks {
public:
    virtual ~LapTimingHooks() = default;

    // Race and world facts
    virtual bool IsRaceSession() { return false; }
    virtual bool HotLapTimingOn() { return false; }
    virtual bool LayoutDefinesStart() { return false; }
    virtual int32_t RouteTimingWord() { return 0; }
    virtual int32_t SplitCount() { return 0; }          // split points of the world
    virtual int32_t CurrentLapValidity() { return 0; }  // 1 valid
    virtual bool QualifyingTimeOver() { return false; } // in the qualifying phase with its time over
    virtual bool ReplayCheckStartMode() { return false; }
    virtual int32_t RafLap() { return -1; }
    virtual bool IsSinglePlayerHotLapRace() { return false; }
    virtual int32_t TimingMode() { return 0; }
    virtual int32_t StoredLapTime() { return 0; }
    virtual bool FinishRuleSaysFinished(int laps, int32_t totalTime) { (void)laps; (void)totalTime; return false; }
    virtual bool RaceHasResults() { return false; }
    virtual int32_t RaceLapCount() { return 0; }
    // Best hot lap of the race: split count 0 while there is none.
    virtual int32_t BestHotLapSplitCount() { return 0; }
    virtual int32_t BestHotLapSplitTime(int index) { (void)index; return 0; }
    virtual void SetBestHotLap(int32_t splitCount, int32_t lapNumber, const int32_t splits[SplitSlotCount]) {
        (void)splitCount; (void)lapNumber; (void)splits;
    }
    // Race and world actions
    virtual void UpdateResults(bool wheelsOnTrack) { (void)wheelsOnTrack; }
    virtual void SetWorldLapFlag() {}
    virtual void TakeRafName() {}
    virtual bool StartRaf() { return false; }           // true when the recording started
    virtual void FinishRaf() {}
    virtual void RequestExit(int code) { (void)code; }
    virtual void QueueGamePacket(const uint8_t* packet, int length) { (void)packet; (void)length; }
    // The car's and its driver's reactions; the timing itself sets the finished flag and clears the lap-time
    // display word, these add the car's status text.
    // An AI driver's pit planning, with the car's player id (and the timing point of the split).
    virtual void PlanPitStopAtSplit(int playerId, int point) { (void)playerId; (void)point; }
    virtual void DecidePitStop(int playerId) { (void)playerId; }
    virtual void EndQualifying() {}
    virtual void SetFinished() {}
    virtual void ArmLapTimeDisplay() {}
};

// 1 when a time was recorded.
int RecordTimingPoint(LapTiming& t, int point, const TimingCarState& car, LapTimingHooks& hooks);
// The car's progress code calls this at every timing point it crosses.
void PassTimingPoint(LapTiming& t, int point, const TimingCarState& car, LapTimingHooks& hooks);
void ArmRafRecording(LapTiming& t, int lap, LapTimingHooks& hooks);

void BuildSplitPacket(uint8_t out[SplitPacketSize], int playerId, int point, int32_t time);
void BuildLapPacket(uint8_t out[LapPacketSize], int playerId, uint16_t laps, int32_t lapTime, int32_t totalTime);
