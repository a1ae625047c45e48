// The braking test: a car's checkpoint crossing and its stop after it.
#include "race/braking_test.h"

#include "vehicle/car.h"

namespace {

bool gBrakingTest = false;

}  // namespace

void SetBrakingTest(bool on) { gBrakingTest = on; }
bool BrakingTestOn() { return gBrakingTest; }

void NoteBrakingCheckpoint(Car& car) {
    CarProgressState& pr = car.progress;
    // A checkpoint step of zero or more means a crossing is already kept, so later timing points
    // leave its step and speed alone.
    if (!gBrakingTest || car.isRemote || pr.brakingCheckpointStep >= 0 || car.timing.finished) return;
    pr.brakingCheckpointStep = car.stepCount;
    pr.speedAtCheckpoint = car.speed;
}

void UpdateBrakingTest(Car& car) {
    CarProgressState& pr = car.progress;
    if (!gBrakingTest || car.isRemote || pr.brakingCheckpointStep < 0 || car.timing.finished || !car.isStopped)
        return;
    // A crossing at step 1000 and a stop at step 1450 give 450.
    pr.stoppingTime = car.stepCount - pr.brakingCheckpointStep;
    car.timing.finished = 1;
}
