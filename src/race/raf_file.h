// Replay analysis files: data/raf/<name>.raf holds one lap of one car for analysis tools outside the program, a
// 1024-byte header (car, track, split times) and one 192-byte block per sample with the driver's inputs, the car's
// motion and each wheel's state.
#pragma once

#include <cstdint>

class Car;
struct Wheel;

constexpr int RafFileVersion = 246;
constexpr int RafHeaderSize = 1024;
constexpr int RafBlockSize = 192;
constexpr int RafWheelBlockSize = 32;

extern const char* gRafFolder;        // "data/raf"; tests point it at a folder of their own
extern bool gRafReplayCheckMode;      // replay-checking mode: one sample every 100 ms instead of every step

// Starts the file for the car (its RAF state becomes 2); false, with the file closed, when it cannot be made
// ("Output : Could not open file") or no player drives the car ("Output : Could not find car's driver").
bool StartRAF(Car& car, const char* name);
// The user's request for the car's next lap ("Next lap data output to file %s.raf"): the name is kept and the file
// starts at the next lap line. False with "Already outputting lap data" while one is armed or recording.
bool ArmRAF(Car& car, const char* name);
bool StartArmedRAF(Car& car);  // the lap line: starts the file armed for the car
// One sample of the car (in replay-checking mode only the first call of every ten writes).
void WriteRAFBlock(Car& car);
// Writes the block count, the lap's hot-lap validity and the split times, and closes the file (state 0).
void FinishRAF(Car& car);
int RafBlockCount(const Car& car);  // blocks written so far for the car's open file, -1 when none is open

// The tyre's air temperature in degrees Celsius (0 without air).
float TyreAirCelsius(const Wheel& w);
// The g-force byte of a sample: g x 20 rounded, within -120..120.
int8_t RafGForceByte(float g);
