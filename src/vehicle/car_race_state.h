// The per-car race state kept by the race rules: place on the track path, start-line and report bookkeeping,
// the pit-lane state machine, flag hysteresis and the sequential gear requests. Reset with the car's race state.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "core/value_interpolator.h"
#include "world/track_path.h"

constexpr int BackwardCrossingLimit = 5;  // node planes crossed backwards in a row that spoil a hot lap

struct CarProgressState {
    ValueInterpolator view[4] = {};      // smoothed x, y, z (m) and look angle (rad) for the views
    PathNode interpolatedNode;           // the path interpolated at the car's place
    float lapDistance = 0;               // m along the lap from the finish node
    float lateral = 0;                   // m from the path centre line, positive to the right
    int32_t laneBand = 0;                // 0..7: eighth of the drivable width the car is in
    int32_t backwardCrossings = 0;
    int32_t wrongWaySteps = 0;
    uint8_t routeProgress = 0;           // layout route checkers passed in order this lap
    uint8_t lastRouteObject = 255;       // 255 none
    uint8_t behindCheckpoint = 0;
    uint8_t leftWorldReported = 0;
    float speedAtCheckpoint = 0;         // m/s at the last layout route line (a braking test: its checkpoint)
    int32_t brakingCheckpointStep = -1;  // a braking test: the step the checkpoint was crossed; -1 not yet
    int32_t stoppingTime = 0;            // a braking test: steps from the checkpoint to the stop
    FixedVec3 startPoint = {0, 0, 0};    // where the car stood at the start, for the start-line check
    uint8_t startMoveState = 0;          // 0 none, 1 moved before the start, 2 moved far before the start
    uint8_t startPointSet = 0;           // the start point is taken on the first report after a placing
    int32_t lastResetStep = -100000;     // step of the last reset request
    // Delayed reports: assist state (packet 69), pit instructions (56) and a byte value (81).
    int32_t assistReportCountdown = 0, pitReportCountdown = 0;
    uint8_t byteReportCountdown = 0, byteReportValue = 0;
    uint32_t assistReportValues[3] = {};
    uint8_t restCount = 0;               // consecutive steps at rest, 0..99
    uint8_t blinkLamp = 0;               // 0 off, else the lamp that blinks
    int32_t blinkTimerMs = 0;
    float filteredWheelSpeed = 0;        // m/s
    float wheelSpeed = 0;                // m/s
    int64_t distance = 0;                // 16.16 m driven
    float engineLoadRatio = 0;

    void Reset() { *this = CarProgressState(); }
};

struct CarPitLaneState {
    uint8_t reason = 0;                  // 0 none, 1 normal entry, 2 no purpose, 3 drive-through, 4 stop-go
    uint8_t reasonCountdown = 0;         // steps until the reason is sent
    uint8_t requestedPenalty = 0;        // the penalty last asked of the host
    uint8_t penaltyDetail = 0;
    uint8_t stage = 0;                   // 0 none, 1..16 work stages, 17 refuelling
    uint8_t workDone = 0;                // the work is done, the required time not yet: 1 pit stop, 2 refuelling
    uint32_t workFlags = 0;              // bit k: stage k is to be done
    int32_t nextStageStep = 0;
    float refuelTarget = 0;              // litres
    uint8_t announced = 0;
    int32_t stopStartStep = 0, lastActivityStep = 0;
    int32_t lastPitStopTime = 0;         // steps
    uint8_t newTyres[4] = {255, 255, 255, 255};  // per wheel, 255 unchanged
    uint8_t takeOverOffer = 255, takeOverAccept = 255;
    uint8_t blueCounter = 0, yellowCounter = 0, blueCar = 0;
    uint8_t hotWheelCount = 0, reportedHotWheelCount = 0;
    int32_t controlChangeSum = 0, sendBudget = 0;
    uint16_t lastSentSteer = 0x8000;
    uint8_t lastSentThrottle = 0, lastSentBrake = 0;
    // Sequential gear requests.
    uint8_t gearboxKind = 3;             // 1 H-pattern, 2 motorbike, 3 sequential, 4 with ignition cut, 5 paddle
    uint8_t targetGear = 1;
    uint8_t upHeld = 0, downHeld = 0, shiftTimer = 0;
    uint8_t directGear = 255;            // from an H-shifter, 255 none
    uint8_t shiftUpButton = 0, shiftDownButton = 0;
    // Toggle requests of the driver, handled once each.
    uint8_t starterRequest = 0, limiterRequest = 0, tractionRequest = 0, lampRequest = 0, blinkRequest = 0;

    void Reset() { *this = CarPitLaneState(); }
};
