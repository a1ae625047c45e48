/*
 * Folds selected words of a car into running CRC registers. HashState starts from a word of the
 * car itself, HashModelPoints from the caller's seed, and HashPhysicsState carries on four
 * registers that its caller owns. Each added word works on the register left by the one before, so
 * reordering any two calls on the same register changes the result.
 */
#include "vehicle/car_state_hash.h"

#include <algorithm>
#include <cstring>

#include "core/byte_fields.h"
#include "core/checksums.h"

uint32_t FloatBits(float value) {
    uint32_t bits;
    // Copies the bit pattern rather than converting the value: 1.0f gives 0x3F800000, and 0.0f and
    // -0.0f hash differently although they compare equal.
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

uint32_t HashState(const CarHashView& view) {
    uint32_t reg = view.engineStateWord;
    reg = CrcAddInt(reg, FloatBits(view.engineCondition2));
    uint8_t bytes[12];
    for (int i = 0; i < 3; ++i) PutU32(bytes + 4 * i, FloatBits(view.motion[i]));
    reg = CrcAddBytes(reg, bytes, sizeof bytes);
    for (int i = 0; i < 3; ++i) PutU32(bytes + 4 * i, uint32_t(view.position[i]));
    reg = CrcAddBytes(reg, bytes, sizeof bytes);
    // Keeps the loop inside wheelWords: a negative count adds no wheel and a count of 6 adds four.
    int wheels = std::clamp(view.wheelCount, 0, HashWheelLimit);
    for (int i = 0; i < wheels; ++i) reg = CrcAddInt(reg, view.wheelWords[i]);
    return reg;
}

uint32_t HashModelPoints(uint32_t seed, const ModelPointsView& view) {
    uint32_t reg = seed;
    if (view.points) {
        for (int i = 0; i < view.pointCount; ++i) {
            reg = CrcAddInt(reg, FloatBits(view.points[i].x));
            reg = CrcAddInt(reg, FloatBits(view.points[i].y));
            reg = CrcAddInt(reg, FloatBits(view.points[i].z));
        }
    }
    if (view.lines) {
        for (int i = 0; i < view.lineCount * 3; ++i) reg = CrcAddInt(reg, uint32_t(view.lines[i]));
    }
    for (const HashWheelContact& c : view.wheelContacts) {
        // A skipped record adds nothing, not even zeros, so the hash does not tell which slot a
        // contact came from.
        if (!(c.flags & 1)) continue;
        reg = CrcAddInt(reg, c.position);
        reg = CrcAddInt(reg, c.load);
    }
    return reg;
}

void HashPhysicsState(const PhysicsHashView& view, uint32_t& reg, uint32_t& axleReg, uint32_t& engineReg,
                      uint32_t& driveReg) {
    for (uint32_t w : view.bodyWords) reg = CrcAddInt(reg, w);
    for (const auto& axle : view.axleWords)
        for (uint32_t w : axle) axleReg = CrcAddInt(axleReg, w);
    // With bit 0 clear the loop stops after five words, so a stale sixth word cannot affect the
    // hash.
    int engineWords = (view.engineFirstByte & 1) ? PhysicsHashView::EngineWordCount
                                                 : PhysicsHashView::EngineWordCount - 1;
    for (int i = 0; i < engineWords; ++i) engineReg = CrcAddInt(engineReg, view.engineWords[i]);
    driveReg = CrcAddInt(driveReg, view.pathNodeWord);
    driveReg = CrcAddInt(driveReg, view.driveWord);
    driveReg = CrcAddShort(driveReg, view.driveCounter);
    for (uint8_t b : view.driveBytes) driveReg = CrcAddByte(driveReg, b);
}
