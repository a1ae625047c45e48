// The braking test of the race logic: while it is on, the first timing point a local car crosses is its
// checkpoint (its speed there is kept), and the car has finished once it comes to a stop after it; its stopping
// time is the steps from the checkpoint to the stop. A braking-test lesson turns it on for its session.
#pragma once

#include <cstdint>

class Car;

void SetBrakingTest(bool on);
bool BrakingTestOn();

// The car crossed a timing point (the lap line, a split or a layout route's line).
void NoteBrakingCheckpoint(Car& car);
// Each step after the car's stop state was updated: a stop after the checkpoint finishes the car.
void UpdateBrakingTest(Car& car);
