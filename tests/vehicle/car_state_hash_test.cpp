#include "vehicle/car_state_hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/checksums.h"

namespace {

CarHashView SampleView() {
    CarHashView v;
    v.engineStateWord = 0x12345678u;
    v.engineCondition2 = 0.75f;
    v.motion[0] = 1.5f;
    v.motion[1] = -2.0f;
    v.motion[2] = 0.25f;
    v.position[0] = 0x00010000;
    v.position[1] = -0x00020000;
    v.position[2] = 0x7FFFFFFF;
    v.wheelCount = 4;
    for (int i = 0; i < 4; ++i) v.wheelWords[i] = 0xA0000000u + uint32_t(i);
    return v;
}

// The register of the checksum, bit by bit: each byte is shifted in from the bottom, most significant bit first,
// and the polynomial 0x04C11DB7 is taken off whenever a set bit falls out of the top.
uint32_t ShiftInBytes(uint32_t reg, const std::vector<uint8_t>& bytes) {
    for (uint8_t byte : bytes) {
        for (int bit = 7; bit >= 0; --bit) {
            bool top = (reg & 0x80000000u) != 0;
            reg = (reg << 1) | ((byte >> bit) & 1u);
            if (top) reg ^= 0x04C11DB7u;
        }
    }
    return reg;
}

TEST(CarStateHash, StateHashFollowsTheWireOrder) {
    // The register starts at the engine word; then, low byte first: the second condition value 0.75, the motion
    // 1.5, -2, 0.25, the position 1.0, -2.0 and 0x7FFFFFFF (16.16), and the four wheel words.
    const std::vector<uint8_t> wire = {
        0x00, 0x00, 0x40, 0x3F,                                                  // 0.75f
        0x00, 0x00, 0xC0, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x80, 0x3E,  // 1.5f, -2.0f, 0.25f
        0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F,  // position
        0x00, 0x00, 0x00, 0xA0, 0x01, 0x00, 0x00, 0xA0,                          // wheels 0 and 1
        0x02, 0x00, 0x00, 0xA0, 0x03, 0x00, 0x00, 0xA0,                          // wheels 2 and 3
    };
    EXPECT_EQ(HashState(SampleView()), ShiftInBytes(0x12345678u, wire));
}

TEST(CarStateHash, EveryStateFieldChangesTheHash) {
    const uint32_t base = HashState(SampleView());
    void (*changes[])(CarHashView&) = {
        [](CarHashView& v) { v.engineStateWord ^= 1; },
        [](CarHashView& v) { v.engineCondition2 = 0.7500001f; },
        [](CarHashView& v) { v.motion[2] = -0.25f; },
        [](CarHashView& v) { v.position[1] += 1; },
        [](CarHashView& v) { v.wheelWords[3] ^= 0x80000000u; },
        [](CarHashView& v) { v.wheelCount = 3; },
    };
    for (auto change : changes) {
        CarHashView v = SampleView();
        change(v);
        EXPECT_NE(HashState(v), base);
    }
    // Wheels beyond the car's count are not read; a count beyond four reads four.
    CarHashView three = SampleView();
    three.wheelCount = 3;
    CarHashView changed = three;
    changed.wheelWords[3] = 0;
    EXPECT_EQ(HashState(three), HashState(changed));
    CarHashView many = SampleView();
    many.wheelCount = 1000;
    EXPECT_EQ(HashState(many), base);
}

TEST(CarStateHash, ModelPointsHashPointsLinesAndFlaggedContacts) {
    const FloatVec3 points[2] = {{1.0f, 2.0f, 3.0f}, {-1.0f, 0.5f, 0.0f}};
    const int32_t lines[3] = {0, 1, 0};
    ModelPointsView view;
    view.points = points;
    view.pointCount = 2;
    view.lines = lines;
    view.lineCount = 1;
    view.wheelContacts[1] = {1, 0x11111111u, 0x22222222u};
    view.wheelContacts[2] = {2, 0x33333333u, 0x44444444u};  // bit 0 clear: left out

    uint32_t reg = 7;
    const uint32_t words[] = {0x3F800000u, 0x40000000u, 0x40400000u, 0xBF800000u, 0x3F000000u, 0x00000000u,
                              0, 1, 0, 0x11111111u, 0x22222222u};
    for (uint32_t w : words) reg = CrcAddInt(reg, w);
    EXPECT_EQ(HashModelPoints(7, view), reg);
    EXPECT_EQ(HashModelPoints(0, ModelPointsView()), 0u);
}

TEST(CarStateHash, PhysicsHashAddsTheSixthEngineWordOnlyForBitZero) {
    PhysicsHashView view;
    for (int i = 0; i < PhysicsHashView::EngineWordCount; ++i) view.engineWords[i] = uint32_t(i + 1);
    uint32_t r[4] = {1, 2, 3, 4};
    HashPhysicsState(view, r[0], r[1], r[2], r[3]);
    uint32_t five = 3;
    for (uint32_t w = 1; w <= 5; ++w) five = CrcAddInt(five, w);
    EXPECT_EQ(r[2], five);

    view.engineFirstByte = 1;
    uint32_t s[4] = {1, 2, 3, 4};
    HashPhysicsState(view, s[0], s[1], s[2], s[3]);
    EXPECT_EQ(s[2], CrcAddInt(five, 6));
    EXPECT_EQ(s[0], r[0]);
    EXPECT_EQ(s[1], r[1]);

    // The drive register takes the node word, a word, a 16-bit counter and six bytes.
    view.pathNodeWord = 9;
    view.driveWord = 10;
    view.driveCounter = 0x1234;
    for (int i = 0; i < PhysicsHashView::DriveByteCount; ++i) view.driveBytes[i] = uint8_t(0xF0 + i);
    uint32_t t[4] = {0, 0, 0, 0x55};
    HashPhysicsState(view, t[0], t[1], t[2], t[3]);
    uint32_t drive = CrcAddShort(CrcAddInt(CrcAddInt(0x55, 9), 10), 0x1234);
    for (int i = 0; i < PhysicsHashView::DriveByteCount; ++i) drive = CrcAddByte(drive, uint8_t(0xF0 + i));
    EXPECT_EQ(t[3], drive);
}

}  // namespace
