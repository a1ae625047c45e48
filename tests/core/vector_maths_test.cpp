// The shared vector maths keeps each caller's arithmetic to the bit: sums left to right, unit vectors by the
// inverse length or by division as named, exact 16.16 conversions, 64-bit fixed products shifted as a whole, and
// the inline maximum and minimum giving the library's results.
#include "core/vector_maths.h"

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

uint32_t Bits(float v) { return std::bit_cast<uint32_t>(v); }
uint64_t Bits(double v) { return std::bit_cast<uint64_t>(v); }

}  // namespace

TEST(VectorMaths, MaximumAndMinimumMatchTheLibraryToTheBit) {
    for (float a : Specials) {
        for (float b : Specials) {
            EXPECT_EQ(Bits(vecmath::Max(a, b)), Bits(std::fmax(a, b))) << a << ", " << b;
            EXPECT_EQ(Bits(vecmath::Min(a, b)), Bits(std::fmin(a, b))) << a << ", " << b;
        }
    }
}

// (1 + big) - big is 0 in either precision; big - big + 1, or 1 + (big - big), would be 1.
TEST(VectorMaths, DotProductsSumLeftToRight) {
    EXPECT_EQ(vecmath::Dot(FloatVec3{1, 1e8f, -1e8f}, FloatVec3{1, 1, 1}), 0.0f);
    EXPECT_EQ(vecmath::Dot(DoubleVec3{1, 1e17, -1e17}, DoubleVec3{1, 1, 1}), 0.0);
    EXPECT_EQ(vecmath::CrossXY(DoubleVec3{2, 3, 7}, DoubleVec3{5, 11, 13}), 2.0 * 11 - 3.0 * 5);
    const FloatVec3 c = vecmath::Cross(FloatVec3{1, 0, 0}, FloatVec3{0, 1, 0});
    EXPECT_EQ(c.x, 0.0f);
    EXPECT_EQ(c.y, 0.0f);
    EXPECT_EQ(c.z, 1.0f);
}

// Normalise multiplies by 1 / length, NormaliseDividing divides by the length; on these vectors the two forms
// round differently in some component, so a swap of either shows.
TEST(VectorMaths, UnitVectorsKeepTheirOwnRounding) {
    const FloatVec3 cases[] = {{1, 3, 1}, {1, 6, 0}, {1, 6, 2}, {1, 7, 0}};
    for (const FloatVec3& v : cases) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        const float inverse = 1.0f / l;
        const FloatVec3 byInverse = vecmath::Normalise(v), byDivision = vecmath::NormaliseDividing(v);
        EXPECT_EQ(Bits(byInverse.x), Bits(v.x * inverse));
        EXPECT_EQ(Bits(byInverse.y), Bits(v.y * inverse));
        EXPECT_EQ(Bits(byInverse.z), Bits(v.z * inverse));
        EXPECT_EQ(Bits(byDivision.x), Bits(v.x / l));
        EXPECT_EQ(Bits(byDivision.y), Bits(v.y / l));
        EXPECT_EQ(Bits(byDivision.z), Bits(v.z / l));
        EXPECT_TRUE(byInverse.x != byDivision.x || byInverse.y != byDivision.y || byInverse.z != byDivision.z)
            << v.x << " " << v.y << " " << v.z;
        FloatVec3 inPlace = v;
        ASSERT_TRUE(vecmath::MakeUnit(inPlace));
        EXPECT_EQ(Bits(inPlace.y), Bits(byInverse.y));
    }
}

TEST(VectorMaths, VectorsWithoutLengthKeepTheirFallback) {
    const FloatVec3 zero{0, 0, 0}, up{0, 0, 1}, nan{Nan, 0, 0};
    EXPECT_EQ(vecmath::Unit(zero, up).z, 1.0f);
    EXPECT_EQ(vecmath::Unit(nan, up).z, 1.0f);
    EXPECT_EQ(vecmath::Normalise(zero).z, 0.0f);
    EXPECT_EQ(vecmath::NormaliseDividing(zero).z, 0.0f);
    FloatVec3 v = nan;
    EXPECT_FALSE(vecmath::MakeUnit(v));
    EXPECT_TRUE(std::isnan(v.x));
    // A floor on the length: a tenth of a nanometre is no direction at a nanometre's floor, but is at none.
    const DoubleVec3 tiny{1e-10, 0, 0}, fallback{0, 1, 0};
    EXPECT_EQ(vecmath::Unit(tiny, fallback, 1e-9).y, 1.0);
    const DoubleVec3 unit = vecmath::Unit(tiny, fallback);
    EXPECT_NEAR(unit.x, 1.0, 1e-15);
    EXPECT_EQ(unit.y, 0.0);
}

// 16.16 to metres by a multiplication gives what the division by 65536 gives, for values a float cannot hold.
TEST(VectorMaths, MetresFromFixedAreExact) {
    const int32_t values[] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), -1, 1,
                              16777217, -16777219, 123456789, 65536};
    for (int32_t v : values) {
        const FixedVec3 p{v, -v / 3, v / 7};
        const FloatVec3 f = vecmath::ToMetres(p);
        const DoubleVec3 d = vecmath::ToDoubleMetres(p);
        EXPECT_EQ(Bits(f.x), Bits(float(double(p.x) / 65536.0))) << v;
        EXPECT_EQ(Bits(f.y), Bits(float(double(p.y) / 65536.0))) << v;
        EXPECT_EQ(Bits(f.z), Bits(float(double(p.z) / 65536.0))) << v;
        EXPECT_EQ(Bits(d.x), Bits(p.x / 65536.0)) << v;
        EXPECT_EQ(Bits(d.z), Bits(p.z / 65536.0)) << v;
    }
    EXPECT_EQ(vecmath::ToFixed(FloatVec3{1.5f / 65536.0f, 2.5f / 65536.0f, -0.5f / 65536.0f}).x, 2);  // halves to even
    EXPECT_EQ(vecmath::ToFixed(2.5f / 65536.0f), 2);
}

TEST(VectorMaths, FixedProductsShiftTheWholeSum) {
    // Each product alone is half a unit; shifted one by one they would give 0.
    EXPECT_EQ(vecmath::FixedDot({32768, 32768, 0}, {1, 1, 0}), 1);
    EXPECT_EQ(vecmath::FixedDot({-1, 0, 0}, {1, 0, 0}), -1);  // toward minus infinity
    const vecmath::Fixed64Vec3 c = vecmath::FixedCross({0, 32768, 32768}, {1, 0, -1});
    EXPECT_EQ(c.x, -1);  // 32768 * -1 - 32768 * 0 = -32768
    EXPECT_EQ(c.y, 0);   // 32768 * 1 - 0 * -1 = 32768
    EXPECT_EQ(c.z, -1);  // 0 * 0 - 32768 * 1 = -32768
    const FixedVec3 wrapped = vecmath::FixedAdd({std::numeric_limits<int32_t>::max(), 0, 0}, {1, 0, 0});
    EXPECT_EQ(wrapped.x, std::numeric_limits<int32_t>::min());
    EXPECT_EQ(vecmath::FixedSub({std::numeric_limits<int32_t>::min(), 0, 0}, {1, 0, 0}).x,
              std::numeric_limits<int32_t>::max());
}
