// The driver in a car and the steering wheel in front of him: the figure seated at the car's seat point, posed for
// the car's steering, with his helmet and its skin, and the wheel (the body's parts of kind 2) turned with the
// steering. The wheel's own place is measured from the seat point, so one body serves cars of different seats.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
class CarDisplayModel;
class RenderObject;

// The rim's turn at full lock: the driver's steering moves turn the rim a quarter turn each way.
constexpr float SteeringWheelTurnAtLock = 1.5707963f;  // rad

// The turn of the rim (rad, positive anticlockwise as the driver sees it) for the car's current steering.
float SteeringWheelTurn(const Car& car);

// The wheel part's placement in the car's axes: the seat point plus its own place, its own tilt, then the turn
// about its column (its own y axis).
FixedPlacement SteeringWheelPlacement(const Car& car, const RenderObject& part);

// The driver's helmet skin, loaded once (nothing without a helmet).
void EnsureHelmetSkin(const Car& car, CarDisplayModel& display);

// The helmet's axes from the head's: a half turn about x (the helmet file's model stands upside down and faces
// backwards in the head's axes).
FixedMat3 HelmetHalfTurn(const FixedMat3& head);

// Whether the interior (driver and wheel) shows at level-of-detail distance L (m) with the up view factor: a
// closed body hides it from 12 m on, 24 m seen from straight above.
bool InteriorShows(const Car& car, float L, float upFactor);

struct DriverDrawOutcome {
    bool figure = false;     // the driver's body was drawn
    bool helmet = false;
    int level = -1;          // the figure's level of detail
    int wheels = 0;          // steering wheel parts drawn
};

// The choice of the in-car and custom views: 0 driver and wheel, 1 wheel only, 2 neither.
// Draws the steering wheel parts and the driver for a car drawing of `kind` under the car's view placement. With
// `detail` the steering wheel parts go to the part queue as meshes.
DriverDrawOutcome DrawCarDriver(Car& car, CarDisplayModel& display, const FixedPlacement& carView, int kind,
                                int level, float L, float upFactor, int driverAndWheel, bool detail = false);
