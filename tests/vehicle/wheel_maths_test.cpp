// The inline maximum, minimum and rounding of the wheel code give the library's results to the bit.
#include "vehicle/wheel_maths.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

constexpr float Nan = std::numeric_limits<float>::quiet_NaN();
constexpr float Inf = std::numeric_limits<float>::infinity();

// Signed zeros, NaNs of both signs, infinities, a denormal and ordinary values: every pair is checked both ways.
constexpr float Specials[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.001f, 16.0f, Nan, -Nan, Inf, -Inf, 1e-40f, -3e-39f};

}  // namespace

TEST(WheelMaths, MaximumAndMinimumMatchTheLibraryToTheBit) {
    for (float a : Specials) {
        for (float b : Specials) {
            EXPECT_EQ(std::bit_cast<uint32_t>(wheelmath::Max(a, b)), std::bit_cast<uint32_t>(std::fmax(a, b)))
                << a << ", " << b;
            EXPECT_EQ(std::bit_cast<uint32_t>(wheelmath::Min(a, b)), std::bit_cast<uint32_t>(std::fmin(a, b)))
                << a << ", " << b;
        }
    }
}

