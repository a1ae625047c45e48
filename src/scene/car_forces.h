// The force display over a car: each wheel's tyre force at its contact point and each suspension's force at its
// attachment, drawn as lines in the car's axes after the car. Lengths: a line shows the impulse of one physics
// sub-step (the force x 0.5 ms) over the scale, 1.6 x the car's force scale (the square root of 1000 / its mass,
// as the force feedback has it): about 0.9 m for the static load on a wheel of a 1000 kg car.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
struct Wheel;

// The force display flag (the garage's "Force" switch): while it is set every car drawing is plain drawing with
// its parts and driver, and adds the force display.
extern int gForceDisplay;

// The scale of one car's lines: 1.6 x sqrt(1000 / mass).
float CarForceScale(const Car& car);
// The colours of a wheel's force: the horizontal part from blue at no slip to green at the tyre's peak slip, red
// past it; the vertical part red, orange while the slip is beyond what the tyre model caps it at.
void WheelForceColours(const Wheel& w, uint32_t& horizontal, uint32_t& vertical);
// Lines of a force (N) at a point (car axes, m) into the current 3D line batch: a cross of +-1/16 m in x and y
// and the force's horizontal part in colour a, its vertical part in colour b.
void DrawForceMarker(const FixedPlacement& view, const FloatVec3& point, const FloatVec3& force, float scale,
                     uint32_t a, uint32_t b);
// One wheel's force at its contact point in the wheel's colours.
void DrawWheelForceLines(const Wheel& w, const FixedPlacement& view, const FloatVec3& point, const FloatVec3& force,
                         float scale);
// The whole display of a car under its view placement: a point marker at every wheel's contact point, the
// wheels' and the suspensions' forces. The number of forces drawn.
int DrawSuspensionForces(Car& car, const FixedPlacement& view);
