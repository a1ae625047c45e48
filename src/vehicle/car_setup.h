// A car's setup: the 120 bytes a driver tunes, kept in memory exactly as exchanged between players and stored
// in replays. Angles in degrees or 0.1 degree steps as noted, torques in N m, pressures in kPa.
// "Left" is the wheel of side -1, "right" the wheel of side +1; axle 0 is the rear axle.
#pragma once

#include <cstddef>
#include <cstdint>

class BinaryStream;

struct SetupAxle {
    float baseHeight;         // m, copied into each wheel
    float springRate;         // N/m
    float bumpDamping;        // N s/m
    float reboundDamping;     // N s/m
    float antiRollStiffness;  // N/m
    float reserved20;         // written as 0
    uint8_t toe;              // 0.1 degree steps from -0.9 (9 is 0)
    uint8_t steeringAxisLean; // 0.1 degree steps
    uint8_t tyreType;         // 0..7
    uint8_t tyreTemperature;  // degrees C
    uint8_t camberLeft;       // 0.1 degree steps from -4.5 (45 is 0)
    uint8_t camberRight;
    uint8_t reserved30;
    uint8_t diffPreload;      // units of 5 N m
    uint8_t diffType;         // 0 open, 1 locked, 2 viscous, 3 clutch pack
    uint8_t diffViscousFactor;
    uint8_t diffPowerLocking; // percent
    uint8_t diffCoastLocking; // percent
    int16_t pressureLeft;     // kPa
    int16_t pressureRight;
};
static_assert(sizeof(SetupAxle) == 40);

struct CarSetup {
    uint8_t flags;              // bit 0 symmetric axles, bits 1-2 kept for the car, bit 7 current format
    uint8_t valueA1;
    uint8_t addedMassPosition;  // percent of the way between the car's two mass points
    uint8_t valueA3;
    float brakeTorque;          // N m, split by the brake balance; also the rear handbrake torque
    uint8_t rearWingAngle;      // degrees, added to the car's own angle
    uint8_t frontWingAngle;
    uint8_t addedMass;          // kg
    uint8_t intakeRestriction;  // percent taken off the engine's torque factor
    uint8_t maxSteeringLock;    // degrees
    uint8_t parallelSteer;      // percent: 100 the steered wheels turn alike, 0 pure Ackermann
    uint8_t brakeBalance;       // front share, percent
    uint8_t engineBrakingReduction;  // percent
    uint8_t centreDiffType;     // 1 viscous, 0 fixed split
    uint8_t centreViscousFactor;
    uint8_t reserved18;
    uint8_t centreTorqueSplit;  // front share of a four-wheel-drive car's drive torque, percent
    uint16_t gearCodes[7];      // gears 1 to 7; see GearCodeToRatio
    uint16_t finalDriveCode;
    uint8_t driverAnimation;    // four pairs of bits
    uint8_t bodyOption;         // index into the car's named body options
    uint8_t tcSlipTarget;       // thousandths
    uint8_t tcMinSpeed;         // m/s
    SetupAxle axles[2];         // rear, front

    void Clamp();
    void SyncAxleFields();
    bool Differs(const CarSetup& other) const;  // any of the 120 bytes
    int CountOffRoadTyres() const;
    // The body option to use on a car with optionCount options: an index the car lacks gives option 0.
    int ChosenBodyOption(int optionCount) const;

    bool Save(const char* path) const;
    bool Load(const char* path);
    // The file body; also embedded in car definitions. Nothing changes unless the whole body reads.
    bool ReadBody(BinaryStream& s, int version);
    void WriteBody(BinaryStream& s) const;
};

// A setup travels in blocks of 8 bytes.
constexpr int CarSetupBytes = int(sizeof(CarSetup));
constexpr int CarSetupBlocks = CarSetupBytes / 8;
static_assert(sizeof(CarSetup) == 120);
static_assert(offsetof(CarSetup, brakeTorque) == 4 && offsetof(CarSetup, gearCodes) == 20 &&
              offsetof(CarSetup, finalDriveCode) == 34 && offsetof(CarSetup, axles) == 40);

struct NamedSetup {
    char name[16];
    CarSetup setup;
};

bool ReadNamedSetup(NamedSetup& record, BinaryStream& s, int version);
void WriteNamedSetup(const NamedSetup& record, BinaryStream& s);

// Gear and final drive codes: code c stands for the ratio c x 7 / 65535 + 0.5.
float GearCodeToRatio(uint16_t code);
uint16_t RatioToGearCode(float ratio);  // the nearest code, within 0..65534
