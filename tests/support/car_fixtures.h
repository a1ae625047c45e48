// A car built in code for the car tests and benchmarks: about 1000 kg, four slider wheels on two paired axles,
// rear drive, slick tyres; and a flat track whose material grips like tarmac (surface kind 0).
#pragma once

#include "vehicle/car.h"
#include "vehicle/physics_services.h"

class WorldObject;

// The plane z = 0 as one world object with a surface-kind-0 material.
CollisionWorld* FlatTrackWorld();

void InitCarTables();             // vehicle classes, tyre curves, tyre grip table
void BuildTestCar(Car& car);      // placed at the origin facing +y, resting height, fuel 20 l
void StepCar(Car& car, float gravity = -9.81f);  // one 10 ms step as the physics world runs it
