/*
 * Condition data is reduced to damage bytes and small bit-packed levels on sending, and expanded
 * into depths, heats and angles on receipt. A level that matches the local one, or for
 * temperatures is only one step away, leaves the finer local value alone. The warning counter and
 * movement accumulators are separate: their records are held by the caller and carry totals from
 * one call to the next. Reports remove what they send from those totals, so the same distance is
 * not sent twice.
 */
#include "vehicle/car_packets.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/byte_fields.h"
#include "core/fixed_math.h"
#include "vehicle/wheel.h"

namespace {

constexpr float ToeFullScale = PiFloat / 8.0f;
constexpr float DamageAScale = 0.03f;
constexpr float DamageBScale = 0.333f;
constexpr float LowLevelKelvin = 293.15f;
constexpr float HighLevelKelvin = 473.15f;

int RoundClamped(float v, int lo, int hi) { return std::clamp(RoundToInt32(double(v)), lo, hi); }

// A byte of a fraction: 255 is kept for full damage (or a lost wheel), 0 for none, so a damaged state that is not
// full stays within 1..254 and arrives as what it is.
uint8_t DamageByte(float value, float fullScale, uint8_t state) {
    if (state == 3) return 255;
    // Without a usable scale the byte is still 1, because 0 would arrive as undamaged. Normally a
    // fifth of full scale gives 51.
    if (!(fullScale > 0)) return 1;
    return uint8_t(RoundClamped(value / fullScale * 255.0f, 1, 254));
}

// The sign carries the direction, 127 is kept for state 3, and a result that rounds to 0 becomes 1
// or -1 so that the bent state survives. Full scale is 22.5 degrees, so 2.25 degrees gives 13.
int8_t ToeByte(float toe, uint8_t state) {
    if (state == 3) return toe < 0 ? -127 : 127;
    int v = RoundClamped(toe * 127.0f / ToeFullScale, -126, 126);
    if (v == 0) v = toe < 0 ? -1 : 1;
    return int8_t(v);
}

// Clear states write nothing, so the caller must have zeroed the block, as FillConditionPacket
// does.
void FillWheel(uint8_t* out, const ConditionWheel& w) {
    if (w.off)
        out[0] = 255;
    else if (w.damageAState)
        out[0] = DamageByte(w.damageA, DamageAScale * w.tyreValue, 1);
    if (w.damageBState) out[1] = DamageByte(w.damageB, DamageBScale * w.damageScaleB, w.damageBState);
    if (w.damageCState) out[2] = DamageByte(w.damageC, DamageBScale * w.damageScaleC, w.damageCState);
    if (w.toeState) out[3] = uint8_t(ToeByte(w.toe, w.toeState));

    const uint8_t* t = w.temperatureLevels;
    // Six bits per level, with the puncture flag in the top bit: levels 1, 2, 3, 4 pack to
    // 0x420C4. The shifts here and in the second word must match those in ApplyWheel and
    // ApplyWear.
    uint32_t first = uint32_t(t[0] & 63) << 18 | uint32_t(t[1] & 63) << 12 | uint32_t(t[2] & 63) << 6 |
                     uint32_t(t[3] & 63);
    if (w.punctured) first |= 0x80000000u;
    uint32_t second = uint32_t(w.levelL & 7) << 27 | uint32_t(w.wearLevels[0] & 7) << 24 |
                      uint32_t(w.wearLevels[1] & 7) << 21 | uint32_t(w.wearLevels[2] & 7) << 18 |
                      uint32_t(t[4] & 63) << 12 | uint32_t(t[5] & 63) << 6 | uint32_t(t[6] & 63);
    PutU32(out + 4, first);
    PutU32(out + 8, second);
}

void ApplyDamageA(ConditionWheel& w, uint8_t byte) {
    float full = DamageAScale * w.tyreValue;
    if (byte == 255) {
        // Contact is cleared only on the change to off; repeated packets for a lost wheel do not
        // ask for it again.
        if (!w.off) {
            w.off = 1;
            w.clearContact = 1;
        }
        w.damageA = full;
        return;
    }
    // Any byte other than 255 means the wheel is on, so one that was off gets its setup spring and
    // dampers back.
    if (w.off) {
        w.off = 0;
        w.springRate = w.setupSpring;
        w.bumpDamping = w.setupBump;
        w.reboundDamping = w.setupRebound;
    }
    if (byte != 0) {
        w.damageA = full * float(byte) / 255.0f;
        w.damageAState = 1;
    } else if (w.damageAState) {
        w.damageA = 0;
        w.damageAState = 0;
    }
}

void ApplyDamage(float& value, uint8_t& state, uint8_t byte, float scale) {
    if (byte != 0) {
        value = float(byte) / 255.0f * DamageBScale * scale;
        // Only 255 restores the full state; any other non-zero byte arrives as state 1, with 51
        // meaning a fifth of full scale.
        state = byte == 255 ? 3 : 1;
    } else if (state) {
        value = 0;
        state = 0;
    }
}

void ApplyToe(ConditionWheel& w, uint8_t byte) {
    int8_t s = int8_t(byte);
    if (s != 0) {
        w.toe = float(s) * ToeFullScale / 127.0f;
        w.toeState = (s == 127 || s == -127) ? 3 : 1;
    } else if (w.toeState) {
        // With no damage the toe returns to the setup's angle, in tenths of a degree around 9: a
        // setup byte of 19 gives 1 degree.
        w.toe = (float(w.setupToe) - 9.0f) * PiFloat / 1800.0f;
        w.toeState = 0;
    }
}

void ApplyWear(ConditionWheel& w, uint32_t second) {
    float fullDepth = DamageAScale * w.tyreValue;
    for (int k = 0; k < WearLevelCount; ++k) {
        uint8_t level = uint8_t((second >> (24 - 3 * k)) & 7);
        if (level == w.wearLevels[k]) continue;
        w.wearLevels[k] = level;
        // Level 7 is the full depth and level 0 still leaves 30 percent of it.
        float depth = fullDepth * (0.3f + 0.7f * float(level) / 7.0f);
        // The heat follows the depth so that the section keeps its temperature.
        if (w.treadDepth[k] > 0) w.treadHeat[k] *= depth / w.treadDepth[k];
        w.treadDepth[k] = depth;
    }
    uint8_t levelL = uint8_t((second >> 27) & 7);
    if (levelL != w.levelL) {
        w.levelL = levelL;
        w.valueL = float(levelL) * 0.16f / 7.0f;
    }
}

void ApplyTemperature(ConditionWheel& w, int index, int level) {
    // A difference of one level, just under 3 K, is ignored so that rounding does not overwrite a
    // finer local temperature.
    if (std::abs(level - int(w.temperatureLevels[index])) < 2) return;
    w.temperatureLevels[index] = uint8_t(level);
    float t = TemperatureOfLevel(level);
    switch (index) {
    case 0: case 1: case 2:
        w.treadHeat[index] = t * w.treadDepth[index] * w.tyreHeatValue * TreadHeatCapacity;
        break;
    case 3:
        w.innerHeat = t * w.airValue * AirHeatCapacity;
        break;
    case 4: case 5:
        w.carcassHeat[index - 4] = t * w.tyreValue * 0.015f * w.carcassValue * TreadHeatCapacity;
        break;
    default:
        w.brakeHeat = t * w.brakeValue * BrakeHeatCapacity;
        break;
    }
}

void ApplyWheel(ConditionWheel& w, const uint8_t* in) {
    ApplyDamageA(w, in[0]);
    ApplyDamage(w.damageB, w.damageBState, in[1], w.damageScaleB);
    ApplyDamage(w.damageC, w.damageCState, in[2], w.damageScaleC);
    ApplyToe(w, in[3]);
    uint32_t first = GetU32(in + 4);
    uint32_t second = GetU32(in + 8);
    w.punctured = (first >> 31) & 1;
    // Wear goes first because the tread heats set by ApplyTemperature are computed from the tread
    // depths.
    ApplyWear(w, second);
    int levels[TemperatureLevelCount] = {
        int((first >> 18) & 63), int((first >> 12) & 63), int((first >> 6) & 63), int(first & 63),
        int((second >> 12) & 63), int((second >> 6) & 63), int(second & 63)};
    for (int i = 0; i < TemperatureLevelCount; ++i) ApplyTemperature(w, i, levels[i]);
}

}  // namespace

// The levels are evenly spaced: level 21 is a third of the range, 353.15 K or 80 degrees C.
float TemperatureOfLevel(int level) {
    return LowLevelKelvin + (HighLevelKelvin - LowLevelKelvin) * float(level) / 63.0f;
}

int LevelOfTemperature(float kelvin) {
    return RoundClamped((kelvin - LowLevelKelvin) * 63.0f / (HighLevelKelvin - LowLevelKelvin), 0, 63);
}

void FillConditionPacket(uint8_t out[ConditionPacketSize], const CarCondition& car, int playerId) {
    // Zeroing first gives clear damage states, missing wheels and the unused header bytes a
    // defined value.
    std::memset(out, 0, ConditionPacketSize);
    out[0] = ConditionPacketKind;
    out[1] = uint8_t(playerId);
    out[2] = uint8_t(RoundClamped(car.engineCondition[0] * 255.0f, 0, 255));
    out[3] = uint8_t(RoundClamped(car.engineCondition[1] * 255.0f, 0, 255));
    out[4] = car.tankCapacity > 0 ? uint8_t(RoundClamped(car.fuel / car.tankCapacity * 255.0f, 0, 255)) : 0;
    int wheels = std::clamp(car.wheelCount, 0, ConditionWheelLimit);
    for (int w = 0; w < wheels; ++w) FillWheel(out + 8 + 12 * w, car.wheels[w]);
}

bool ApplyConditionPacket(CarCondition& car, const uint8_t* packet, int length) {
    if (!packet || length < ConditionPacketSize || packet[0] != ConditionPacketKind) return false;
    car.engineCondition[0] = float(packet[2]) / 255.0f;
    car.engineCondition[1] = float(packet[3]) / 255.0f;
    car.fuel = float(packet[4]) * car.tankCapacity / 255.0f;
    // The receiving car's own wheel count decides how many blocks are read; four blocks of 12
    // bytes after the 8-byte header end exactly at 56.
    int wheels = std::clamp(car.wheelCount, 0, ConditionWheelLimit);
    for (int w = 0; w < wheels; ++w) ApplyWheel(car.wheels[w], packet + 8 + 12 * w);
    return true;
}

int TickWarningCounter(WarningCounter& w, bool warningsOff, uint8_t gear, uint16_t throttle) {
    if (warningsOff) return 0;
    int32_t old = w.counter;
    int32_t rise = 1;
    if (gear != 1) {
        if (throttle > 16384)
            rise = 6;
        else if (throttle > 2048)
            rise = 3;
    }
    // Counting stops just short of the maximum, so the largest rise cannot overflow.
    if (w.counter < INT32_MAX - 6) w.counter += rise;
    // A mark is reported only in the tick that reaches it. At full throttle in gear the counter
    // goes 6, 12, 18, so level 1 comes on the third tick and levels 2 and 3 on the eighth and
    // tenth.
    auto crossed = [&](int32_t mark) { return old < mark && w.counter >= mark; };
    if (crossed(60)) return 3;
    if (crossed(45)) return 2;
    if (crossed(15)) return 1;
    return 0;
}

int WarningAction(int level, bool isAi, int hostAction) {
    if (level <= 1) return 0;
    return isAi ? 3 : hostAction;
}

void BuildWarningPacket(uint8_t out[WarningPacketSize], int playerId, int action) {
    out[0] = WarningPacketType;
    out[1] = uint8_t(playerId);
    out[2] = uint8_t(action);
    out[3] = 2;
}

namespace {

void WriteMovementReport(uint8_t out[MovementReportSize], uint32_t fuelWhole, uint16_t distanceWhole) {
    out[0] = MovementReportType;
    out[1] = uint8_t(std::min<uint32_t>(fuelWhole, 255));
    out[2] = uint8_t(distanceWhole);
    out[3] = uint8_t(distanceWhole >> 8);
}

}  // namespace

bool AccumulateMovement(MovementReport& r, uint32_t distance, uint32_t fuel, bool mayReport,
                        uint8_t out[MovementReportSize]) {
    r.distance += distance;
    r.fuel += fuel;
    if ((r.distance >> 16) < MovementDistanceLimit && (r.fuel >> 16) < MovementFuelLimit) return false;
    // Far beyond the limits the count is no longer trusted.
    if ((r.distance >> 16) >= 2 * MovementDistanceLimit) r.distance = 0;
    if ((r.fuel >> 16) >= 2 * MovementFuelLimit) r.fuel = 0;
    uint32_t fuelWhole = std::min(r.fuel >> 16, MovementFuelLimit);
    uint32_t distanceWhole = std::min(r.distance >> 16, MovementDistanceLimit);
    // Only whole units are removed: a distance of 2050.5 gives 2048 and keeps 2.5 for later. This
    // happens even when mayReport is false, so those units are dropped rather than saved up.
    r.fuel -= fuelWhole << 16;
    r.distance -= distanceWhole << 16;
    if (!mayReport) return false;
    WriteMovementReport(out, fuelWhole, uint16_t(distanceWhole));
    r.sent = 1;
    return true;
}

bool SendMovementReport(MovementReport& r, bool mayReport, uint8_t out[MovementReportSize]) {
    // Without permission the accumulators stay as they are, unlike in AccumulateMovement.
    if (!mayReport) return false;
    uint32_t fuelWhole = r.fuel >> 16;
    uint16_t distanceWhole = uint16_t(r.distance >> 16);
    r.distance = 0;
    r.fuel = 0;
    // A small remainder is sent only if an earlier report went out; otherwise it takes more than 3
    // distance units or some whole fuel.
    bool send = r.sent || distanceWhole > 3 || uint8_t(std::min<uint32_t>(fuelWhole, 255)) != 0;
    r.sent = 0;
    if (!send) return false;
    // Distances of 2048 or more go out as 0xFFFE, while 0xFFFF passes unchanged and 2047 is sent
    // as itself.
    if (distanceWhole >= MovementDistanceLimit && distanceWhole != 0xFFFF) distanceWhole = 0xFFFE;
    WriteMovementReport(out, fuelWhole, distanceWhole);
    return true;
}
