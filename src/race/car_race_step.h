// The smaller race stages of a car's step: driver toggle requests and control activity for the position sender
// (impact damage is the car's own, Car::TakeImpactDamage).
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;

// The driver's toggles, after the delayed reports: starter, pit limiter, traction control, lamps, blinkers.
void HandleCarToggleRequests(Car& car);
void UpdateControlActivity(Car& car, int slot);

