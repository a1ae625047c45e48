// A car built in code for the car tests and benchmarks: about 1000 kg, four slider wheels on two paired axles,
// rear drive, slick tyres; and a flat track whose material grips like tarmac (surface kind 0).
#pragma once

#include <string>

#include "../support/car_world.h"
#include "vehicle/car.h"
#include "physics/physics_services.h"

void BuildTestCar(Car& car);  // placed at the origin facing +y, resting height, fuel 20 l

// A roster car from the definition in <folder>/data/veh, through the program's loader: fuel 30 %, enabled and
// awake, with its driver aboard when asked (as a race loads it). False when the code is unknown or the definition
// does not load.
bool LoadRosterCar(const std::string& folder, const char* code, Car& car, bool withDriver = false);
