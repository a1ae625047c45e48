// Wheel drawing: each visible tyre built every frame as rings of its profile around the axle, as many sections
// as its distance warrants, lit per vertex into the shared wheel batch; the axle's rim and wheel model objects go
// to the late queue. Also the per-axle wheel and rim objects, built once per car.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
class CarDisplayModel;
struct WheelDescriptionData;

// The section count n of a car's wheels at level-of-detail distance L (m) with the side view factor; lowDetail
// is set when the tyres take the eight-sided form.
int WheelSectionCount(int replication, float L, float sideFactor, bool orthographic, bool& lowDetail);

// The car's wheel colours on its rim outline, and both axles' tyre and rim profiles for their tyre types.
void ApplyWheelColours(Car& car);
// Tyre profiles, rim objects and wheel model objects of both axles (once per car, after ApplyWheelColours).
void BuildWheelObjects(Car& car, CarDisplayModel& display);

struct WheelDrawStats {
    int tyres = 0;        // tyres built
    int lowDetail = 0;    // of them in the eight-sided form
    int triangles = 0;    // kept tyre triangles
    int axleObjects = 0;  // rim and wheel model objects queued
    int sections = 0;     // n of the last call
    int rimFaces = 0;     // wheels marked for a rim-face quad
};

// Draws every wheel of the car under the car's view placement (16.16, view axes). L in metres. With `detail` the
// corner parts go to the part queue and the axle objects to the late queue as meshes.
WheelDrawStats DrawWheels(Car& car, CarDisplayModel& display, const FixedPlacement& carView, float L,
                          float sideFactor, float forwardFactor, bool orthographic, bool detail = false);
