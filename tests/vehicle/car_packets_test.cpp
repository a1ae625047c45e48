/*
 * Checks the byte layouts and the send, accept and reset rules of the condition, warning and
 * movement packets. A shared builder makes a two-wheel car with known values; the condition tests
 * fill a packet from it or build one by hand, apply it to a car and compare the fields. They rely
 * on one layout: an 8-byte header, then 12 bytes a wheel, with two little-endian words at offsets
 * 4 and 8 of each block. The counter and movement tests run tables of cases, each on fresh state,
 * so no case depends on the one before it.
 */
#include "vehicle/car_packets.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using Packet = std::vector<uint8_t>;
constexpr float Pi = 3.14159265358979323846f;

// The scale values are 1, so a damage A of 0.03 is the full scale and the expected bytes can be
// worked out by hand. Engine condition 0.2 gives 0.2 x 255 = 51, and fuel 45 of 60 gives 191.25,
// sent as 191. Wheel 0 then gets damage of several kinds while wheel 1 is off.
CarCondition TwoWheelCar() {
    CarCondition car;
    car.engineCondition[0] = 1.0f;
    car.engineCondition[1] = 0.2f;
    car.fuel = 45.0f;
    car.tankCapacity = 60.0f;
    car.wheelCount = 2;
    for (ConditionWheel& w : car.wheels) {
        w.tyreValue = 1.0f;
        w.damageScaleB = 1.0f;
        w.damageScaleC = 1.0f;
        w.tyreHeatValue = 0.5f;
        w.carcassValue = 2.0f;
        w.brakeValue = 3.0f;
        w.airValue = 0.01f;
        for (int k = 0; k < WearLevelCount; ++k) {
            w.wearLevels[k] = 7;
            w.treadDepth[k] = 0.03f;
        }
    }
    ConditionWheel& a = car.wheels[0];
    a.damageAState = 1;
    a.damageA = 0.006f;  // a fifth of 0.03: 51
    a.damageBState = 3;
    // This is the full scale of damage B here, so it is sent as 255.
    a.damageB = 0.333f;
    a.toeState = 1;
    // Full toe damage is pi/8 and maps to 127, so this angle is sent as -64, byte 0xC0.
    a.toe = -Pi / 8.0f * 64.0f / 127.0f;
    a.punctured = 1;
    const uint8_t temps[TemperatureLevelCount] = {63, 1, 2, 3, 10, 20, 30};
    for (int i = 0; i < TemperatureLevelCount; ++i) a.temperatureLevels[i] = temps[i];
    a.levelL = 5;
    a.wearLevels[0] = 7;
    a.wearLevels[1] = 3;
    a.wearLevels[2] = 0;
    car.wheels[1].off = 1;
    return car;
}

// Pins the exact layout. Wheel 0's first word reads 0x80FC1083: the puncture in bit 31, then
// levels 63, 1, 2 and 3 in six bits each from bit 18 down. The second, 0x2F60A51E, holds levelL 5
// at bit 27, wear 7, 3 and 0 in three bits each from bit 24 down, then levels 10, 20 and 30 from
// bit 12 down.
TEST(CarPackets, ConditionPacketGoldenBytes) {
    CarCondition car = TwoWheelCar();
    car.wheels[2].damageAState = 1;  // beyond the car's wheel count: not sent
    car.wheels[2].damageA = 0.03f;
    uint8_t out[ConditionPacketSize];
    FillConditionPacket(out, car, 9);
    Packet expected = {
        2, 9, 255, 51, 191, 0, 0, 0,
        // wheel 0: damage A 51, B full, C clear, toe -64; puncture + T1..T4; L 5, W 7 3 0, T5..T7
        51, 255, 0, 0xC0, 0x83, 0x10, 0xFC, 0x80, 0x1E, 0xA5, 0x60, 0x2F,
        // wheel 1: off; new tread
        255, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0xFC, 0x07,
    };
    // Blocks past the wheel count must be zero, which also shows that the damage put on wheel 2
    // stays out.
    expected.resize(ConditionPacketSize, 0);
    EXPECT_EQ(Packet(out, out + ConditionPacketSize), expected);
}

TEST(CarPackets, ConditionRoundTripKeepsDamageAndFuel) {
    CarCondition sender = TwoWheelCar();
    sender.fuel = sender.tankCapacity;
    uint8_t out[ConditionPacketSize];
    FillConditionPacket(out, sender, 1);
    EXPECT_EQ(out[4], 255);

    CarCondition receiver = TwoWheelCar();
    // A blank wheel makes sure the values checked below came from the packet. Only the scales are
    // set, because the packet carries damage as fractions of them.
    receiver.wheels[0] = ConditionWheel();
    receiver.wheels[0].tyreValue = 1.0f;
    receiver.wheels[0].damageScaleB = 1.0f;
    receiver.wheels[1].off = 0;
    receiver.wheels[1].setupSpring = 50000.0f;
    receiver.fuel = 3.0f;
    ASSERT_TRUE(ApplyConditionPacket(receiver, out, ConditionPacketSize));
    EXPECT_EQ(receiver.fuel, receiver.tankCapacity);
    EXPECT_FLOAT_EQ(receiver.engineCondition[1], 51.0f / 255.0f);
    const ConditionWheel& a = receiver.wheels[0];
    EXPECT_EQ(a.damageAState, 1);
    EXPECT_NEAR(a.damageA, 0.006f, 1e-6f);
    EXPECT_EQ(a.damageBState, 3);
    EXPECT_NEAR(a.damageB, 0.333f, 1e-6f);
    EXPECT_EQ(a.toeState, 1);
    EXPECT_NEAR(a.toe, sender.wheels[0].toe, 1e-6f);
    EXPECT_EQ(a.punctured, 1);
    EXPECT_EQ(a.levelL, 5);
    EXPECT_NEAR(a.valueL, 5 * 0.16f / 7, 1e-7f);
    EXPECT_EQ(a.wearLevels[1], 3);
    EXPECT_TRUE(receiver.wheels[1].off);
    EXPECT_TRUE(receiver.wheels[1].clearContact);
    // Taking the wheel off also sets damage A to its full scale, 0.03 here.
    EXPECT_NEAR(receiver.wheels[1].damageA, 0.03f, 1e-7f);

    // A wheel that was off is refitted with the setup's spring when the byte is no longer 255.
    out[8 + 12] = 0;
    // Zeroed so that the 50000 below can only have come from setupSpring.
    receiver.wheels[1].springRate = 0;
    ASSERT_TRUE(ApplyConditionPacket(receiver, out, ConditionPacketSize));
    EXPECT_FALSE(receiver.wheels[1].off);
    EXPECT_EQ(receiver.wheels[1].springRate, 50000.0f);
}

// A zero damage byte means no damage, so the states clear, but the toe goes back to the setup's
// angle and not to zero: setupToe 12 is 0.3 degrees, or 3 x pi / 1800. Sending -127 afterwards
// gives state 3 and exactly -pi/8, with no setup toe added on top.
TEST(CarPackets, ClearedDamageRestoresTheSetupToe) {
    CarCondition car = TwoWheelCar();
    ConditionWheel& w = car.wheels[0];
    w.setupToe = 12;
    uint8_t packet[ConditionPacketSize] = {2};
    ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(w.toeState, 0);
    EXPECT_NEAR(w.toe, 3.0f * Pi / 1800.0f, 1e-7f);
    EXPECT_EQ(w.damageAState, 0);
    EXPECT_EQ(w.damageA, 0.0f);
    EXPECT_EQ(w.damageBState, 0);
    EXPECT_EQ(w.damageB, 0.0f);
    EXPECT_EQ(w.punctured, 0);
    // Full toe damage either way.
    packet[8 + 3] = uint8_t(int8_t(-127));
    ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(w.toeState, 3);
    EXPECT_NEAR(w.toe, -Pi / 8.0f, 1e-6f);
}

// A received level replaces the held one only when the two differ by at least two. With 10 held,
// 11 and 9 are ignored while 12 and 8 are taken. When a level is taken, each heat is rebuilt as
// the level's temperature times that part's heat capacity, so the expected values below follow
// from the builder's numbers.
TEST(CarPackets, TemperatureLevelsNeedAChangeOfTwo) {
    struct Case {
        int have, sent;
        bool applied;
    } cases[] = {{10, 11, false}, {10, 9, false}, {10, 12, true}, {10, 8, true}, {0, 63, true}};
    for (const Case& k : cases) {
        CarCondition car = TwoWheelCar();
        ConditionWheel& w = car.wheels[0];
        for (uint8_t& level : w.temperatureLevels) level = uint8_t(k.have);
        // No real heat is negative, so a -1 still there afterwards shows that the field was not
        // written.
        w.brakeHeat = -1.0f;
        w.treadHeat[0] = -1.0f;
        w.innerHeat = -1.0f;
        w.carcassHeat[1] = -1.0f;
        uint8_t packet[ConditionPacketSize] = {2};
        uint32_t s = uint32_t(k.sent);
        uint32_t first = s << 18 | s << 12 | s << 6 | s;
        // Wear 7 is what section 0 already holds, so the tread heat checked below depends on the
        // temperature level alone.
        uint32_t second = 7u << 24 | 7u << 21 | 7u << 18 | s << 12 | s << 6 | s;
        for (int i = 0; i < 4; ++i) {
            packet[12 + i] = uint8_t(first >> (8 * i));
            packet[16 + i] = uint8_t(second >> (8 * i));
        }
        ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
        float t = TemperatureOfLevel(k.sent);
        if (k.applied) {
            EXPECT_EQ(w.temperatureLevels[6], k.sent);
            EXPECT_FLOAT_EQ(w.brakeHeat, t * 3.0f * 1000.0f * 2700.0f);
            EXPECT_FLOAT_EQ(w.treadHeat[0], t * 0.03f * 0.5f * 2000.0f * 910.0f);
            EXPECT_FLOAT_EQ(w.innerHeat, t * 0.01f * 1005.0f);
            EXPECT_FLOAT_EQ(w.carcassHeat[1], t * 1.0f * 0.015f * 2.0f * 2000.0f * 910.0f);
        } else {
            EXPECT_EQ(w.temperatureLevels[6], k.have);
            EXPECT_EQ(w.brakeHeat, -1.0f);
            EXPECT_EQ(w.treadHeat[0], -1.0f);
        }
    }
    EXPECT_FLOAT_EQ(TemperatureOfLevel(0), 293.15f);
    EXPECT_FLOAT_EQ(TemperatureOfLevel(63), 473.15f);
    // Levels are held to 0..63, so they fit the packet's six bits: 1000 K is above the 473.15 K of
    // level 63, and a value that is not a number becomes 0.
    EXPECT_EQ(LevelOfTemperature(1000.0f), 63);
    EXPECT_EQ(LevelOfTemperature(NAN), 0);
}

// Heat is scaled together with tread depth, so heat per depth, and with it the temperature, stays
// the same. Level 0 keeps 0.3 of the full tread: depth 0.03 becomes 0.009 and heat 900 becomes
// 270. Sections whose level did not change keep their exact values.
TEST(CarPackets, WearChangeKeepsTheSectionTemperature) {
    CarCondition car = TwoWheelCar();
    ConditionWheel& w = car.wheels[0];
    for (int k = 0; k < WearLevelCount; ++k) {
        w.wearLevels[k] = 7;
        w.treadDepth[k] = 0.03f;
        w.treadHeat[k] = 900.0f;
    }
    for (uint8_t& level : w.temperatureLevels) level = 0;  // the packet's temperatures match
    uint8_t packet[ConditionPacketSize] = {2};
    uint32_t second = 0u << 24 | 7u << 21 | 7u << 18;  // first section worn to the floor
    for (int i = 0; i < 4; ++i) packet[16 + i] = uint8_t(second >> (8 * i));
    ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(w.wearLevels[0], 0);
    EXPECT_NEAR(w.treadDepth[0], 0.009f, 1e-7f);
    EXPECT_NEAR(w.treadHeat[0], 270.0f, 1e-3f);
    EXPECT_EQ(w.treadHeat[1], 900.0f);
    EXPECT_EQ(w.treadDepth[1], 0.03f);
}

// Size, null pointer and type byte must be checked before the car is touched. The packet's fuel
// byte is 0, so a partly applied packet would show up as a lost 45.
TEST(CarPackets, BadConditionPacketsChangeNothing) {
    CarCondition car = TwoWheelCar();
    uint8_t packet[ConditionPacketSize] = {2, 0, 0, 0, 0};
    EXPECT_FALSE(ApplyConditionPacket(car, packet, ConditionPacketSize - 1));
    EXPECT_FALSE(ApplyConditionPacket(car, nullptr, ConditionPacketSize));
    packet[0] = 3;
    EXPECT_FALSE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(car.fuel, 45.0f);
    EXPECT_EQ(car.wheels[0].damageAState, 1);
    // A car with more wheel blocks than wheels ignores the rest; a count beyond four reads four blocks.
    packet[0] = 2;
    // Damage A of wheel 2, at 8 + 2 x 12. It lies beyond a count of 2 but inside the four blocks
    // read for a count of 40.
    packet[8 + 24] = 200;
    car.wheelCount = 2;
    ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(car.wheels[2].damageAState, 0);
    car.wheelCount = 40;
    ASSERT_TRUE(ApplyConditionPacket(car, packet, ConditionPacketSize));
    EXPECT_EQ(car.wheels[2].damageAState, 1);
}

// Byte 255 is kept for a wheel that is off and 0 for no damage, so partial damage is held to
// 1..254. Full-scale damage on a fitted wheel goes out as 254, and a trace that would round to 0
// goes out as 1.
TEST(CarPackets, PartialDamageNeverLooksFullOrClear) {
    CarCondition car = TwoWheelCar();
    car.wheelCount = 1;
    ConditionWheel& w = car.wheels[0];
    w.damageA = 0.03f;        // the whole scale while the wheel is still on
    w.damageB = 0.0000001f;   // tiny but present
    w.damageBState = 1;
    uint8_t out[ConditionPacketSize];
    FillConditionPacket(out, car, 0);
    EXPECT_EQ(out[8], 254);
    EXPECT_EQ(out[9], 1);
}

// In gear 1 the counter climbs by 1 whatever the throttle. In the higher gears the step grows with
// the throttle: 2048 gives 1, 3000 gives 3 and 16385 gives 6. A level is returned only on the tick
// that reaches or crosses 15, 45 or 60, so 43 to 46 still gives 2, while 15 to 16 gives 0.
TEST(CarPackets, WarningCounterLevels) {
    struct Case {
        int32_t before;
        uint8_t gear;
        uint16_t throttle;
        int32_t after;
        int level;
    } cases[] = {
        {14, 1, 0, 15, 1},       {15, 1, 0, 16, 0},     {44, 1, 0, 45, 2}, {59, 1, 0, 60, 3},
        {58, 2, 20000, 64, 3},   {40, 2, 3000, 43, 0},  {43, 2, 3000, 46, 2}, {42, 2, 2048, 43, 0},
        {10, 1, 60000, 11, 0},   {12, 3, 16385, 18, 1},
    };
    for (const Case& k : cases) {
        WarningCounter w;
        w.counter = k.before;
        EXPECT_EQ(TickWarningCounter(w, false, k.gear, k.throttle), k.level) << "from " << k.before;
        EXPECT_EQ(w.counter, k.after) << "from " << k.before;
    }
    // With the flag set the counter stands still; otherwise this step of 6 would cross 60 and
    // return 3.
    WarningCounter w;
    w.counter = 59;
    EXPECT_EQ(TickWarningCounter(w, true, 2, 60000), 0);
    EXPECT_EQ(w.counter, 59);
}

// Level 1 gives action 0. At level 2 the flag gives 3, and without it levels 2 and 3 pass on the
// third argument.
TEST(CarPackets, WarningActionsAndPacket) {
    EXPECT_EQ(WarningAction(1, true, 2), 0);
    EXPECT_EQ(WarningAction(2, true, 2), 3);
    EXPECT_EQ(WarningAction(2, false, 2), 2);
    EXPECT_EQ(WarningAction(3, false, 1), 1);
    uint8_t out[WarningPacketSize];
    BuildWarningPacket(out, 6, 3);
    EXPECT_EQ(Packet(out, out + WarningPacketSize), (Packet{68, 6, 3, 2}));
}

// Amounts are 16.16 fixed point and only whole units are sent. A report goes out for at least 4
// units, for fuel, or for a small rest when sent is already 1. A distance of 3000 goes out as
// 0xFFFE, low byte first. An allowed flush clears the amounts, half unit included, even when they
// were too small to send.
TEST(CarPackets, MovementReportFlush) {
    struct Case {
        uint32_t distance, fuel;
        uint8_t sent;
        bool send;
        Packet packet;
    } cases[] = {
        {3, 0, 0, false, {}},
        {3, 0, 1, true, {48, 0, 3, 0}},
        {4, 0, 0, true, {48, 0, 4, 0}},
        {0, 1, 0, true, {48, 1, 0, 0}},
        {3000, 5, 0, true, {48, 5, 0xFE, 0xFF}},
        {2047, 0, 0, true, {48, 0, 0xFF, 0x07}},
    };
    for (const Case& k : cases) {
        MovementReport r;
        r.distance = k.distance << 16 | 0x8000;
        r.fuel = k.fuel << 16;
        r.sent = k.sent;
        uint8_t out[MovementReportSize] = {};
        EXPECT_EQ(SendMovementReport(r, true, out), k.send) << k.distance;
        if (k.send) {
            EXPECT_EQ(Packet(out, out + MovementReportSize), k.packet) << k.distance;
        }
        EXPECT_EQ(r.distance, 0u);
        EXPECT_EQ(r.fuel, 0u);
        EXPECT_EQ(r.sent, 0);
    }
    // When sending is not allowed, the amounts stay for later.
    MovementReport r;
    r.distance = 100u << 16;
    uint8_t out[MovementReportSize];
    EXPECT_FALSE(SendMovementReport(r, false, out));
    EXPECT_EQ(r.distance, 100u << 16);
}

// Reaching 2048 units of distance or 192 of fuel fills a report and takes the reported amount off:
// 2000 + 60 leaves 12. A distance far past the limit is cleared and reported as 0. When no report
// may go, the amounts are still taken off, but sent stays 0.
TEST(CarPackets, MovementAccumulatorReportsAtItsLimits) {
    struct Case {
        const char* name;
        uint32_t distance, fuel;  // whole units already held
        uint32_t addDistance;
        bool may, filled;
        Packet packet;
        uint32_t distanceLeft, fuelLeft;
    } cases[] = {
        {"below", 2000, 100, 47, true, false, {}, 2047, 100},
        {"distance limit", 2000, 100, 60, true, true, {48, 100, 0x00, 0x08}, 12, 0},
        {"fuel limit", 10, 192, 0, true, true, {48, 192, 10, 0}, 0, 0},
        {"far beyond is cleared", 5000, 50, 0, true, true, {48, 50, 0, 0}, 0, 0},
        {"no report allowed", 2000, 100, 60, false, false, {}, 12, 0},
    };
    for (const Case& k : cases) {
        MovementReport r;
        r.distance = k.distance << 16;
        r.fuel = k.fuel << 16;
        uint8_t out[MovementReportSize] = {};
        EXPECT_EQ(AccumulateMovement(r, k.addDistance << 16, 0, k.may, out), k.filled) << k.name;
        if (k.filled) {
            EXPECT_EQ(Packet(out, out + MovementReportSize), k.packet) << k.name;
        }
        EXPECT_EQ(r.distance >> 16, k.distanceLeft) << k.name;
        EXPECT_EQ(r.fuel >> 16, k.fuelLeft) << k.name;
        EXPECT_EQ(r.sent, k.filled ? 1 : 0) << k.name;
    }
}

}  // namespace
