// Checksums over a car, with the MSB-first CRC register: its dynamic state (compared between host, guests and
// replays after every step), its model points and its physics parameters. A float is added as its 32-bit
// pattern; multi-byte values low byte first. The car fills the views below from its own fields; only the order of
// the words matters between instances of this program.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

constexpr int HashWheelLimit = 4;

struct CarHashView {
    uint32_t engineStateWord = 0;  // the engine word after its two condition values
    float engineCondition2 = 0;    // the second engine condition value
    float motion[3] = {};          // three floats of the body's motion state
    int32_t position[3] = {};      // 16.16
    int32_t wheelCount = 0;        // at most HashWheelLimit are hashed
    uint32_t wheelWords[HashWheelLimit] = {};
};

uint32_t HashState(const CarHashView& view);

struct HashWheelContact {
    uint32_t flags = 0;            // bit 0: the record takes part
    uint32_t position = 0;
    uint32_t load = 0;
};

struct ModelPointsView {
    const FloatVec3* points = nullptr;  // body contact points
    int32_t pointCount = 0;
    const int32_t* lines = nullptr;     // three point indices per body line
    int32_t lineCount = 0;
    HashWheelContact wheelContacts[HashWheelLimit] = {};
};

uint32_t HashModelPoints(uint32_t seed, const ModelPointsView& view);

// Words of the physics parameters, in the order they are added.
struct PhysicsHashView {
    static constexpr int BodyWordCount = 12;
    static constexpr int AxleWordCount = 5;
    static constexpr int EngineWordCount = 6;
    static constexpr int DriveByteCount = 6;
    // Mass term, drive mask as float, handling constant, two control-block words, second definition flag word,
    // model-point hash, the three constructor words (0, 0.5, 0), the word after them, one more body word.
    uint32_t bodyWords[BodyWordCount] = {};
    // Per axle (rear, front): the car's per-axle word, three axle-record words and a fourth.
    uint32_t axleWords[2][AxleWordCount] = {};
    uint32_t engineWords[EngineWordCount] = {};  // the sixth only counts when bit 0 of the engine's first byte is set
    uint8_t engineFirstByte = 0;
    uint32_t pathNodeWord = 0;
    uint32_t driveWord = 0;
    uint16_t driveCounter = 0;
    uint8_t driveBytes[DriveByteCount] = {};
};

void HashPhysicsState(const PhysicsHashView& view, uint32_t& reg, uint32_t& axleReg, uint32_t& engineReg,
                      uint32_t& driveReg);

uint32_t FloatBits(float value);
