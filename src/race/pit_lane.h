// The pit lane of a car: entry and exit, the speed limit and the penalties it asks the host for, drive-throughs
// and stop-go stops, pit stops with their work stages and refuelling, the idle stop and the gear requests.
#pragma once

#include <cstdint>

class Car;
struct FixedVec3;
class World;

// Pending and requested penalty codes (packet 66).
enum PenaltyCode : int {
    PenaltyNone = 0,
    DriveThroughNext = 1,  // to serve after the next line crossing
    DriveThroughNow = 2,
    StopGoNext = 3,
    StopGoNow = 4,
    TimePenalty30 = 5,
    TimePenalty45 = 6,
};

constexpr float KmhToMetresPerSecond = 0.2777778f;
constexpr float SpeedingMargin = 5.555556f;   // m/s (20 km/h) over the limit: the heavier penalty
constexpr int32_t StopGoSteps = 1000;         // a stop-go stop of at least 10 s serves it
constexpr int32_t PitBoxEarliestStep = 2000;  // a car's step counter before which no pit stop starts
constexpr float PitBoxRadius = 2.5f;          // m
constexpr int32_t IdleStopSteps = 4000;       // 40 s without driver activity
constexpr int PitReasonCountdown = 250;

// The penalty for speeding `over` m/s above the limit: a drive-through or stop-go, or near the end of a race a
// 30 or 45 second time penalty.
int ChooseSpeedingPenalty(float over, bool nearRaceEnd);
int PenaltySeverity(int code);  // 0, 1 or 2
// What to ask for when `choice` is requested while `pending` is set by the host; 0 asks for nothing.
int CombinePenaltyRequest(int choice, int pending);
// Whether a stop-go stop of `stoppedSteps` serves the penalty.
inline bool StopGoServed(int32_t stoppedSteps) { return stoppedSteps >= StopGoSteps; }
// A stop every pit stop must last (hundredths; 0 none), as a lesson asks: the car is held in its box on the brake
// until it has stood that long, even when its work is done sooner.
void SetRequiredPitStopTime(int32_t hundredths);
int32_t RequiredPitStopTime();
// Whether a point is within the pit box radius of one of the world's pit boxes.
bool IsInPitBox(const World& world, const FixedVec3& point);

// Work stages of a pit stop (stage k = work flag bit k) and their lengths in seconds (17 refuels until done).
int StageSeconds(int stage);
// The repair and tyre stages of a wheel on a car of vehicle class `carClass`.
void WheelWorkStages(int carClass, bool front, float sideMarker, int& repairStage, int& tyreStage);
// The next stage with its work bit set after `stage`, at most 17.
int NextWorkStage(uint32_t workFlags, int stage);

// Sequential gear requests: what the buttons and an H-shifter ask of the target gear.
struct GearButtons {
    uint8_t directGear = 255;  // an H-shifter's gear, 255 none
    bool up = false, down = false;
};
struct GearRequestState {
    uint8_t targetGear = 1;
    uint8_t upHeld = 0, downHeld = 0;
    uint8_t shiftTimer = 0;
};
// One step of the requests for a gearbox kind (1 H-pattern, 2 motorbike, 3 sequential, 4 with ignition cut,
// 5 paddle). `gear` and the target use the gear bytes (0 reverse, 1 neutral, 2 first); `highestGear` likewise.
void StepGearRequests(GearRequestState& s, const GearButtons& b, int kind, uint8_t gear, uint8_t highestGear,
                      float speed);

// The car step's pit-lane stage (slot is the car's player slot).
void UpdatePitLane(Car& car, int slot, float dt, bool stopChanged);
void ApplyIdleStop(Car& car);
// The gear requests of the driver's shift buttons and gear select word, once the car has settled.
void StepGears(Car& car);
void ChooseAutoGear(Car& car);
void ApplyGearChange(Car& car, bool newPress);
// Marks the axles whose tyre type the new setup changes; true when the setups still differ.
bool MarkTyreChanges(Car& car, const uint8_t* newSetupBytes);
