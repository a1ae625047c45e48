// The default engine of every roster car: data/engine/<CODE>_default.eng, its torque curve fitted to the
// car's figures (power, torque peak, rev limit) for the car's vehicle class.
#pragma once

#include <string>

#include "car_figures.h"
#include "vehicle/engine.h"

constexpr float RpmToRadPerSecond = float(2.0 * 3.14159265358979323846 / 60.0);

// Fills engine with the file figures of one car, the torque factor chosen so that the engine, set up for the
// car's class, gives the car's power within half a percent. False (engine unspecified) when no torque factor in
// a sane range reaches it.
bool MakeCarEngine(const CarFigures& car, Engine& engine);

// Writes the 20 engine files under <outDir>/data/engine. Needs the vehicle classes initialised.
bool GenerateEngines(const std::string& outDir);
