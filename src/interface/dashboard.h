// The on-screen dial set of the race display (speed, revs, gear, warning lights, boost and fuel), drawn from the
// viewed car's state with the dashboard's instruments.
#pragma once

#include <cstdint>

class Car;

// The three roster cars whose dashboards show a digital speed instead of a speedometer.
bool HasDigitalSpeed(const char* carCode);
// Returns 2 when the digital speed read-out was drawn, 1 for the analogue speedometer.
int DrawHudDials(const Car& car, float bottomY);
// The lights of the car's definition (all twelve until car definitions carry their own mask).
uint32_t CarLightMask(const Car& car);
