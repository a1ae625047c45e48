// Arms for the fixture car: a double wishbone at the front whose arms keep the upright vertical (ball joints at
// x = +-0.70 m, z = 0 and 0.28 m) and a strut at the rear from a joint at x = +-0.70, z = 0 to a mount 0.1 m
// inboard, 0.05 m back and 0.6 m up; hubs 0.05 m outboard of the uprights.
#pragma once

class Car;

constexpr float ArmFixtureHubOffset = 0.05f;

// Sets the arms on a car built by BuildTestCar; the caller applies a setup to lay the wheels out.
void MakeArmSuspension(Car& car);
