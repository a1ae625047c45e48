// Blue and yellow flags a car raises about itself, the out-of-world hold and the periodic condition report.
#pragma once

#include <cstdint>

class Car;

constexpr int BlueCounterMax = 7, BlueOnAt = 5, BlueOffAt = 2;
constexpr int YellowCounterMax = 4, YellowOnAt = 3, YellowOffAt = 1;
constexpr int BlueLimitRace = 8, BlueLimitOther = 12;

// What a flag check asks to send: nothing, the flag on, or the flag off.
enum class FlagChange { None, On, Off };

// One blue-flag check: the counter rises with a lapping car (on at 5, again at 7 only when the lapping car
// changed) and falls without one (off when it drops from 3 to 2).
FlagChange StepBlueCounter(uint8_t& counter, bool lapped, bool causeChanged);
// One yellow-flag check: on when the counter reaches 3, off when it falls to 1.
FlagChange StepYellowCounter(uint8_t& counter, bool raised);

// Whether another car (`otherNode` on a lap path of n nodes) is close enough behind this car's node to lap it,
// within `limit` nodes; the distance in nodes, 0 when not.
int NodesBehind(int thisNode, int otherNode, int n, int limit);
// The prediction a car off the track limits is tested by: lateral + 3 x (lateral speed + 1.5 x lateral accel).
float PredictedLateral(float lateral, float lateralSpeed, float lateralAcceleration);

// The car step's report stage and the flag checks (slot is the car's player slot).
void UpdateCarReports(Car& car, int slot);
void CheckBlueFlag(Car& car, int slot);
int FindLappingCar(Car& car, int slot);  // the slot of the lapping car, -1 none
void CheckYellowFlag(Car& car, int slot);
