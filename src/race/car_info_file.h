// The car info file: data/raf/<car code>_info.bin, one car's geometry, engine, drivetrain and wheels for the
// analysis tools that read replay analysis files. Written from the garage; the program never reads it back.
// Positions relative to the reference point are in the car's axes (x right, y forward, z up), in metres.
#pragma once

#include <cstdint>
#include <vector>

class Car;

constexpr int CarInfoFileVersion = 1;
constexpr int CarInfoFileSize = 896;
constexpr int CarInfoWheelRecordSize = 128;

// The drive-flags byte: 0 for a car with no definition; else bit 0, bit 1 for a seated passenger beside an
// off-centre driver, bits 2-4 for the three seats of a passenger row, each as the setup's passenger byte asks.
uint8_t CarInfoDriveFlags(const Car& car);
// The whole file as written.
std::vector<uint8_t> BuildCarInfo(const Car& car);
// Writes the file for the car; false with "Output : Could not open file" when it cannot be written.
bool WriteRAFCarInfo(const Car& car);
