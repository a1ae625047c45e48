// The smaller race stages of a car's step: driver toggle requests, control activity for the position sender and
// impact damage from the car's contact points.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;

// The driver's toggles, after the delayed reports: starter, pit limiter, traction control, lamps, blinkers.
void HandleCarToggleRequests(Car& car);
void UpdateControlActivity(Car& car, int slot);
void ApplyImpactDamage(Car& car, int slot);

// A unit contact normal in car axes packed into 16 bits: five bits per component (x in 15-11, y in 10-6,
// z in 5-1), each the top five bits of the component x 30720 as a 16-bit integer.
uint16_t PackContactNormal(const FloatVec3& n);
// The damage strength byte of a penetration `depth` against the deformation half-limit L.
uint8_t ImpactStrength(float depth, float halfLimit);
