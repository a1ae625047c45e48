// Car packets that carry what the physics does not send every frame: the 56-byte car-condition packet (engine,
// fuel, per-wheel damage, wear and temperatures), the 4-byte wrong-way warning and its counter, and the 4-byte
// movement report of distance and fuel. All multi-byte values are little-endian. The car copies its fields into
// the condition records below and back; reading a packet checks its length before any byte is used.
#pragma once

#include <cstdint>

constexpr int ConditionPacketSize = 56;
constexpr int ConditionPacketKind = 2;
constexpr int ConditionWheelLimit = 4;
constexpr int WarningPacketSize = 4;
constexpr int WarningPacketType = 68;
constexpr int MovementReportSize = 4;
constexpr int MovementReportType = 48;
constexpr int TemperatureLevelCount = 7;  // three tread zones, inner air, two carcass values, brake
constexpr int WearLevelCount = 3;

// A temperature level 0..63 stands for 20..200 degrees C.
float TemperatureOfLevel(int level);  // K
int LevelOfTemperature(float kelvin);   // rounded, clamped to 0..63

// One wheel as the condition packet sees it. The per-axle scales are filled by the car.
struct ConditionWheel {
    // Axle and car values the bytes are scaled by
    float tyreValue = 0;       // damage A full scale = 0.03 x tyreValue; also the tread depth scale
    float damageScaleB = 0;    // damage B full scale = 0.333 x this
    float damageScaleC = 0;
    float tyreHeatValue = 0;
    float carcassValue = 0;
    float brakeValue = 0;
    float airValue = 0;
    uint8_t setupToe = 9;      // the setup's toe byte (9 is straight)
    float setupSpring = 0;     // spring and damper values of the setup's axle record, restored when refitted
    float setupBump = 0;
    float setupRebound = 0;
    // Wheel state
    uint8_t off = 0;           // the wheel came off
    float damageA = 0;
    uint8_t damageAState = 0;
    float damageB = 0;
    uint8_t damageBState = 0;  // 0 clear, 1 damaged, 3 full
    float damageC = 0;
    uint8_t damageCState = 0;
    float toe = 0;             // rad
    uint8_t toeState = 0;
    uint8_t punctured = 0;
    uint8_t temperatureLevels[TemperatureLevelCount] = {};  // T1..T7, each 0..63
    uint8_t wearLevels[WearLevelCount] = {};                // W1..W3, 7 new
    uint8_t levelL = 0;                                     // 0..7
    float valueL = 0;                                       // L x 0.16 / 7
    float treadDepth[WearLevelCount] = {};                  // m
    float treadHeat[WearLevelCount] = {};                   // J
    float innerHeat = 0;
    float carcassHeat[2] = {};
    float brakeHeat = 0;
    float springRate = 0, bumpDamping = 0, reboundDamping = 0;
    uint8_t clearContact = 0;  // set by apply when the wheel has just come off: the car clears its contact
};

struct CarCondition {
    float engineCondition[2] = {1.0f, 1.0f};  // 0..1
    float fuel = 0;                           // litres
    float tankCapacity = 0;                   // litres
    int32_t wheelCount = 0;                   // the car's wheels; at most ConditionWheelLimit blocks are used
    ConditionWheel wheels[ConditionWheelLimit];
};

void FillConditionPacket(uint8_t out[ConditionPacketSize], const CarCondition& car, int playerId);
// False (nothing changed) when the packet is short or not of kind 2. The car recomputes its mass properties after.
bool ApplyConditionPacket(CarCondition& car, const uint8_t* packet, int length);

// Wrong-way warnings: the counter rises while the car moves against the path (on the host, which judges every
// car); the action word is the last warning packet the host sent about this machine's own car, which is how a
// guest knows it is warned. Both go when the car drives the right way again or is placed again.
struct WarningCounter {
    int32_t counter = 0;
    uint8_t action[WarningPacketSize] = {};
    void Reset() { *this = WarningCounter(); }
};
// 0 nothing to do, else the warning level 1..3 crossed in this tick. gear is the gear byte (1 neutral).
int TickWarningCounter(WarningCounter& w, bool warningsOff, uint8_t gear, uint16_t throttle);
// The action a level asks for: level 1 gives 0; levels 2 and 3 give 3 for an AI player, else the host's setting.
int WarningAction(int level, bool isAi, int hostAction);
void BuildWarningPacket(uint8_t out[WarningPacketSize], int playerId, int action);

// Distance and fuel since the last report, both 16.16 with whole units (the car's distance unit and hundredths of
// a fuel unit) above the fraction.
struct MovementReport {
    uint32_t distance = 0;
    uint32_t fuel = 0;
    uint8_t sent = 0;
    void Reset() { *this = MovementReport(); }
};
constexpr uint32_t MovementDistanceLimit = 2048;
constexpr uint32_t MovementFuelLimit = 192;
// Adds a step's distance and fuel. When either reaches its limit, the whole parts (at most the limits) are
// taken out of the accumulators; when mayReport is true they are written to out and the sent flag is set.
// True when out was filled. An accumulator at twice its limit is cleared first.
bool AccumulateMovement(MovementReport& r, uint32_t distance, uint32_t fuel, bool mayReport,
                        uint8_t out[MovementReportSize]);
// Takes both whole parts and clears the accumulators; true when a report should go to the host.
bool SendMovementReport(MovementReport& r, bool mayReport, uint8_t out[MovementReportSize]);
