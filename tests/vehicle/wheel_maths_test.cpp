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

TEST(WheelMaths, SmallRoundingMatchesTheGeneralRoundingEverywhere) {
    const double cases[] = {
        0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5,  // halves go to the even neighbour
        0.500001, 63.500001, 63.499999, 64.0, -7.49, 15.999999999,
        1073741823.5, 1073741824.5, -1073741824.5,    // either side of the fast path's limit
        2147483647.6, -2147483649.0, 1e300, -1e300,  // saturation
        std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity()};
    for (double v : cases) EXPECT_EQ(wheelmath::RoundSmall(v), RoundToInt32(v)) << v;
    // A sweep through the range the tread segment and the curve lookup use.
    for (int i = -300000; i <= 300000; ++i) {
        double v = i * (1.0 / 1024.0) + 0.000123;
        ASSERT_EQ(wheelmath::RoundSmall(v), RoundToInt32(v)) << v;
        ASSERT_EQ(wheelmath::RoundSmall(i * 0.5), RoundToInt32(i * 0.5)) << i * 0.5;
    }
}
