/*
 * Pins down the fixed-point maths to exact integers, where 65536 units make one whole and 65536
 * angle steps make one turn. The tests move from the sine and cosine tables through rounding,
 * lengths and directions to matrices, placements and their stored form, then to the float matrices
 * and the conversions between the two. Exact comparison is the norm; a tolerance appears where
 * table values or floats bring in rounding of their own. How a fraction is dropped matters
 * throughout: transforms floor, unit vectors truncate toward zero, and conversions from float
 * round halves to even.
 */
#include "core/fixed_math.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "core/binary_stream.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t Int32Min = std::numeric_limits<int32_t>::min();
constexpr int32_t Int32Max = std::numeric_limits<int32_t>::max();

// The tolerance is in raw units, 1/65536 each.
void ExpectNear(const FixedVec3& got, const FixedVec3& want, int32_t tolerance) {
    // Widened to 64 bits first, because the difference between two extreme 32-bit values doesn't
    // fit in 32.
    EXPECT_LE(std::abs(int64_t{got.x} - want.x), tolerance) << got.x << " vs " << want.x;
    EXPECT_LE(std::abs(int64_t{got.y} - want.y), tolerance) << got.y << " vs " << want.y;
    EXPECT_LE(std::abs(int64_t{got.z} - want.z), tolerance) << got.z << " vs " << want.z;
}

void ExpectVec(const FixedVec3& got, const FixedVec3& want) { ExpectNear(got, want, 0); }

void ExpectMatNear(const FloatMat3& a, const FloatMat3& b, float tolerance) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(a.m[i][j], b.m[i][j], tolerance) << i << "," << j;
}

// Feeds the table to the hash as bytes, lowest first, built by shifts, so that the digest doesn't
// depend on the byte order of the machine.
void HashTable(crypto_hash_sha256_state& state, const int32_t* table) {
    for (int i = 0; i < AngleSteps; ++i) {
        // Negative entries become their two's complement pattern, and the shifts then work on an
        // unsigned value.
        uint32_t v = static_cast<uint32_t>(table[i]);
        unsigned char bytes[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                  static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        crypto_hash_sha256_update(&state, bytes, 4);
    }
}

}  // namespace

TEST(AngleTables, CosineThenSineHashToTheKnownDigest) {
    BuildAngleTables();
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // Both tables go into one hash, so their order is part of the digest. A single unit of
    // difference in any entry changes it.
    HashTable(state, gAngleTables.cos);
    HashTable(state, gAngleTables.sin);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    // Two hex digits for each byte and one more place for the terminating zero.
    char hex[2 * crypto_hash_sha256_BYTES + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    EXPECT_STREQ(hex, "4514e4086d82414f1494c92ea94c0c40e3c41af737b0ba63651b8a9bd9606523");
}

TEST(AngleTables, SpotValuesAndRoundingTies) {
    struct Case {
        uint16_t angle;
        int32_t cos, sin;
    };
    // One step is 2π/65536 of a radian, so the sine of step 1 is 6.28 units, stored as 6, while
    // its cosine still rounds to 65536. Step 16385 is one past the quarter turn, so its cosine is
    // already -6.
    const Case cases[] = {{0, 65536, 0}, {1, 65536, 6}, {16385, -6, 65536}, {32768, -65536, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(CosFixed(c.angle), c.cos) << c.angle;
        EXPECT_EQ(SinFixed(c.angle), c.sin) << c.angle;
    }
    // Values that land on a half after the float step go to the even neighbour.
    EXPECT_EQ(SinFixed(1222), 7660);
    EXPECT_EQ(CosFixed(1562), 64802);
}

TEST(AngleTables, DegreeTableByByteIndex) {
    struct Case {
        int8_t degrees;
        int32_t cos, sin;
    };
    // The sine has the opposite sign to the usual one: +1 degree gives -1144. Beyond 90 degrees
    // either way both values are 0, which isn't a direction at all, so a caller has to stay within
    // -90..90.
    const Case cases[] = {{0, 65536, 0}, {-1, 65526, 1144}, {1, 65526, -1144}, {90, 0, -65536},
                          {-90, 0, 65536}, {91, 0, 0},        {-91, 0, 0},         {127, 0, 0},
                          {-128, 0, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(DegreeCosFixed(c.degrees), c.cos) << int(c.degrees);
        EXPECT_EQ(DegreeSinFixed(c.degrees), c.sin) << int(c.degrees);
    }
    // The signed degree is used as an unsigned byte, so -1 is found at index 255.
    EXPECT_EQ(gAngleTables.degrees[255][0], 65526);
    EXPECT_EQ(gAngleTables.degrees[255][1], 1144);
    // Indices 91 to 127 are the degrees above 90, and 128 to 165 are -128 to -91.
    for (int i = 91; i <= 165; ++i) {
        EXPECT_EQ(gAngleTables.degrees[i][0], 0) << i;
        EXPECT_EQ(gAngleTables.degrees[i][1], 0) << i;
    }
    // Every whole degree agrees with the 16-bit table to within a unit.
    for (int s = -90; s <= 90; ++s) {
        // The minus sign matches the reversed sine of the degree table: 90 becomes -16384, which
        // as 16 bits is 49152, three quarters of a turn.
        uint16_t angle = static_cast<uint16_t>(RoundToInt32(-s * 65536.0 / 360.0));
        // Rounding the angle to a whole step shifts it by up to half a step, about 3.1 units of
        // sine, so the two tables can't agree exactly and 8 leaves some room.
        EXPECT_NEAR(DegreeCosFixed(static_cast<int8_t>(s)), CosFixed(angle), 8) << s;
        EXPECT_NEAR(DegreeSinFixed(static_cast<int8_t>(s)), SinFixed(angle), 8) << s;
    }
}

TEST(FixedMath, TransformDropsTheFractionTowardMinusInfinity) {
    struct Case {
        int32_t element, component, result;
    };
    // The product is divided by 65536 and floored: -32768 * 3 = -98304, or -1.5, gives -2, while
    // +1.5 gives 1. Even -1 * 1 gives -1 and not 0.
    const Case cases[] = {
        {-1, 1, -1},  {1, 1, 0},          {-1, -1, 0},   {FixedOne, 12345, 12345}, {FixedOne / 2, 3, 1},
        {-FixedOne / 2, 3, -2},
        // 5 km times a 0.75 factor stays exact because the product is kept in 64 bits.
        {49152, 5000 * FixedOne, 3750 * FixedOne},
    };
    for (const Case& c : cases) {
        for (int row = 0; row < 3; ++row) {
            FixedMat3 m{};
            // One element in the middle column is set, so the result may appear only in the
            // component of that row; a swap of rows and columns would show up.
            m.m[row][1] = c.element;
            FixedVec3 out;
            TransformFixed(m, {0, c.component, 0}, out);
            int32_t got[3] = {out.x, out.y, out.z};
            for (int k = 0; k < 3; ++k) EXPECT_EQ(got[k], k == row ? c.result : 0) << c.element << " " << c.component;
        }
    }
}

TEST(FixedMath, ProductsSumBeforeTheShift) {
    // Three products of 0.5 units each add to 1.5 units and floor to 1; flooring each first would give 0.
    FixedMat3 m{};
    // Each product is 1 * 32768; the sum 98304 shifted by 16 bits is 1.
    m.m[0][0] = m.m[0][1] = m.m[0][2] = 1;
    FixedVec3 out;
    TransformFixed(m, {FixedOne / 2, FixedOne / 2, FixedOne / 2}, out);
    EXPECT_EQ(out.x, 1);

    FixedMat3 a = ScaledIdentityFixed(FixedOne / 2), b = ScaledIdentityFixed(3 * FixedOne), ab;
    MultiplyFixedMat3(a, b, ab);
    FixedMat3 want = ScaledIdentityFixed(3 * FixedOne / 2);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(ab.m[i][j], want.m[i][j]);
}

TEST(FixedMath, LengthsRoundThroughAFloat) {
    struct Case {
        int32_t x, y, z, length;
    };
    // The root is rounded to the nearest unit: 1.41 gives 1 and 1.73 gives 2.
    const Case cases[] = {
        {3, 4, 0, 5}, {0, 0, 0, 0}, {1, 1, 0, 1}, {1, 1, 1, 2}, {-300, 0, -400, 500},
        // sqrt = 5000000.5998 is stored as the float 5000000.5, which rounds to even.
        {5000000, 2449, 0, 5000000},
        {Int32Min, Int32Min, Int32Min, Int32Max},  // beyond 32 bits: saturated
    };
    for (const Case& c : cases) EXPECT_EQ(Length3D(c.x, c.y, c.z), c.length) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(Length2D(3, 4), 5);
    EXPECT_EQ(Length2D(5000000, 2449), 5000000);
    EXPECT_EQ(Length2D(Int32Min, Int32Min), Int32Max);
    // The exact length is 2^31, one more than an int32_t can hold, so even a single extreme
    // component saturates.
    EXPECT_EQ(Length2D(Int32Min, 0), Int32Max);
}

TEST(FixedMath, NormaliseAndDirection) {
    FixedVec3 zero{0, 0, 0};
    // A vector without length has no direction: the call returns false and leaves it as it was, so
    // the caller has to check the result.
    EXPECT_FALSE(NormaliseFixed(zero));
    ExpectVec(zero, {0, 0, 0});

    FixedVec3 v{-3 * FixedOne, 4 * FixedOne, 0};
    EXPECT_TRUE(NormaliseFixed(v));
    // The exact values are -39321.6 and 52428.8; rounding would give -39322 and 52429.
    ExpectVec(v, {-39321, 52428, 0});  // truncated toward zero

    struct Case {
        FixedVec3 in, out;
    };
    // Vectors shorter than 256 units give the z axis instead of a direction, so the caller always
    // has a unit vector to work with. In the last case the length saturates to Int32Max, one less
    // than the true 2^31, and truncation still brings the result to exactly -65536.
    const Case cases[] = {
        {{100, 0, 0}, {0, 0, FixedOne}},
        {{255, 0, 0}, {0, 0, FixedOne}},
        {{256, 0, 0}, {FixedOne, 0, 0}},
        {{0, -7 * FixedOne, 0}, {0, -FixedOne, 0}},
        {{Int32Min, 0, 0}, {-FixedOne, 0, 0}},
    };
    for (const Case& c : cases) {
        FixedVec3 out;
        DirectionFixed(c.in, out);
        ExpectVec(out, c.out);
    }
}

// The inline rounding against the library's: halves to even, both sides of the 2^30 switch, saturation, NaN.
TEST(FixedMath, RoundingMatchesNearbyint) {
    auto reference = [](double v) -> int32_t {
        // NaN has to be caught first: it fails both comparisons below, and converting it to an
        // integer is undefined.
        if (std::isnan(v)) return 0;
        // Follows the current rounding mode, which by default is to nearest with halves to even.
        const double r = std::nearbyint(v);
        // Saturates before the cast, since converting a double outside the int32_t range is
        // undefined.
        if (r >= 2147483647.0) return Int32Max;
        if (r <= -2147483648.0) return Int32Min;
        return static_cast<int32_t>(r);
    };
    // 0.49999999999999994 is the largest double below 0.5; adding 0.5 and flooring would wrongly
    // give 1. The values near 1073741824 lie on both sides of 2^30, and those near 2147483648 on
    // both sides of the saturation limits.
    const double cases[] = {0.0, -0.0, 0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 1e-300, -1e-300,
                            12345.678, -98765.4321, 1073741823.5, 1073741824.0, 1073741824.5, -1073741824.5,
                            1073741822.5, -1073741822.5, 2147483646.5, 2147483647.4, 2147483648.0, -2147483648.5,
                            -2147483649.0, 1e12, -1e12, std::numeric_limits<double>::infinity(),
                            -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
    for (double v : cases) EXPECT_EQ(RoundToInt32(v), reference(v)) << v;
    // A sweep through the range the tread segments, the tyre curves and the contacts use.
    for (int i = -300000; i <= 300000; ++i) {
        // The small offset is less than half of the 1/1024 step, so these values avoid exact
        // halves; the i * 0.5 line below hits a half at every odd i.
        const double v = i * (1.0 / 1024.0) + 0.000123;
        // ASSERT ends the test at the first mismatch instead of printing up to hundreds of
        // thousands of them.
        ASSERT_EQ(RoundToInt32(v), reference(v)) << v;
        ASSERT_EQ(RoundToInt32(i * 0.5), reference(i * 0.5)) << i * 0.5;
    }
}

// Unit vectors are v * 65536 / |v| in 64-bit integers, truncated toward zero, whatever the size of v.
TEST(FixedMath, NormaliseDividesAsIntegers) {
    const int32_t values[] = {1, -1, 2, 3, -7, 255, 256, 46341, -65535, 65536, 1000003, -16777217, 123456789,
                              Int32Max, Int32Min};
    // A fixed seed, so that a failing vector turns up again at the same i in the next run. The
    // unsigned arithmetic wraps by definition.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state;
    };
    for (int i = 0; i < 3000; ++i) {
        const int n = int(sizeof values / sizeof values[0]);
        // The first 225 rounds take all pairs of the 15 listed values for x and y, with z zero in
        // every third round. After that come random numbers shifted right by 0 to 30 bits, so that
        // short vectors are tested as well as long ones.
        FixedVec3 v = i < n * n ? FixedVec3{values[i % n], values[i / n], i % 3 == 0 ? 0 : values[(i * 7) % n]}
                                : FixedVec3{int32_t(next()) >> (next() % 31), int32_t(next()) >> (next() % 31),
                                            int32_t(next()) >> (next() % 31)};
        const int32_t length = Length3D(v.x, v.y, v.z);
        // Nothing to divide by; NormaliseAndDirection covers the zero vector.
        if (length == 0) continue;
        // The product can reach 2^47, so it is formed in 64 bits. Integer division in C++
        // truncates toward zero, which is the rounding the test asks for.
        const FixedVec3 want{int32_t(int64_t{v.x} * FixedOne / length), int32_t(int64_t{v.y} * FixedOne / length),
                             int32_t(int64_t{v.z} * FixedOne / length)};
        FixedVec3 unit = v;
        EXPECT_TRUE(NormaliseFixed(unit));
        ExpectVec(unit, want);
        FixedVec3 direction;
        DirectionFixed(v, direction);
        // Below 256 units DirectionFixed gives the z axis, so there is nothing to compare with the
        // quotient.
        if (length >= 256) ExpectVec(direction, want);
    }
}

TEST(FixedMath, CrossProductIsUnitOrZero) {
    struct Case {
        FixedVec3 a, b, out;
    };
    // The lengths of the inputs cancel out; only direction and sign remain, so y cross x gives -z.
    // The last two rows enclose the limit: 6553 units are 0.09999, whose product squared is
    // 0.00009997 and gives zero, while 6600 units give about 0.000103 and a unit vector.
    const Case cases[] = {
        {{FixedOne, 0, 0}, {0, FixedOne, 0}, {0, 0, FixedOne}},
        {{0, 5 * FixedOne, 0}, {3 * FixedOne, 0, 0}, {0, 0, -FixedOne}},
        {{FixedOne, 0, 0}, {2 * FixedOne, 0, 0}, {0, 0, 0}},  // parallel
        {{6553, 0, 0}, {0, 6553, 0}, {0, 0, 0}},              // squared length below 0.0001
        {{6600, 0, 0}, {0, 6600, 0}, {0, 0, FixedOne}},
    };
    for (const Case& c : cases) {
        FixedVec3 out;
        CrossProductFixed(c.a, c.b, out);
        ExpectVec(out, c.out);
    }
    FixedVec3 out;
    CrossProductFixed({FixedOne, FixedOne, 0}, {0, 0, FixedOne}, out);
    // The exact value is 46340.95, so truncation, as in NormaliseFixed, would give 46340 here.
    ExpectVec(out, {46341, -46341, 0});  // 65536 / sqrt 2, rounded
}

TEST(FixedMath, DistancesInMetres) {
    // The differences are 3, 4 and 0 metres, so the distance is 5; with b.z at 112 they are 3, 4
    // and 12, which gives 13. The 2D distance leaves z out and stays at 5.
    FixedVec3 a{FixedOne, 2 * FixedOne, 100 * FixedOne}, b{4 * FixedOne, 6 * FixedOne, 100 * FixedOne};
    EXPECT_FLOAT_EQ(DistanceFixed(a, b), 5.0f);
    b.z = 112 * FixedOne;
    EXPECT_FLOAT_EQ(DistanceFixed(a, b), 13.0f);
    EXPECT_FLOAT_EQ(Distance2DFixed(a, b), 5.0f);
    // Opposite ends of the coordinate range do not overflow.
    EXPECT_FLOAT_EQ(DistanceFixed({Int32Max, 0, 0}, {Int32Min, 0, 0}), 65536.0f);

    // The first argument is a running maximum, kept as a square: 9 doesn't replace 10, but 9 + 4 =
    // 13 does.
    float max = 10.0f;
    MaxSquaredDistance(max, {3 * FixedOne, 0, 0});
    EXPECT_FLOAT_EQ(max, 10.0f);
    MaxSquaredDistance(max, {3 * FixedOne, 0, -2 * FixedOne});
    EXPECT_FLOAT_EQ(max, 13.0f);
}

TEST(FixedMath, MatrixConstructionOrder) {
    FixedMat3 m;
    SetFixedMat3(m, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    // The nine arguments fill the matrix row by row.
    EXPECT_EQ(m.m[0][2], 3);
    EXPECT_EQ(m.m[2][0], 7);

    FixedVec3 xAxis{1, 2, 3}, yAxis{4, 5, 6}, zAxis{7, 8, 9}, out;
    // The axes become columns, which is why transforming a unit x vector returns xAxis.
    FixedMat3FromAxes(m, xAxis, yAxis, zAxis);
    TransformFixed(m, {FixedOne, 0, 0}, out);
    ExpectVec(out, xAxis);
    TransformFixed(m, {0, 0, FixedOne}, out);
    ExpectVec(out, zAxis);

    FixedMat3 s = ScaledIdentityFixed(-7);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(s.m[i][j], i == j ? -7 : 0);
}

TEST(FixedMath, RotationsTurnTheAxes) {
    struct Case {
        FixedMat3 m;
        FixedVec3 in, out;
    };
    // 16384 is a quarter turn. A positive angle takes x to y about z, y to z about x and z to x
    // about y. With its second angle at zero RotationTwoAnglesFixed acts like the X rotation, and
    // with its first at zero like the Y rotation.
    const Case cases[] = {
        {RotationZFixed(16384), {FixedOne, 0, 0}, {0, FixedOne, 0}},
        {RotationZFixed(32768), {FixedOne, 0, 0}, {-FixedOne, 0, 0}},
        {RotationXFixed(16384), {0, FixedOne, 0}, {0, 0, FixedOne}},
        {RotationYFixed(16384), {0, 0, FixedOne}, {FixedOne, 0, 0}},
        {RotationTwoAnglesFixed(16384, 0), {0, FixedOne, 0}, {0, 0, FixedOne}},
        {RotationTwoAnglesFixed(0, 16384), {0, 0, FixedOne}, {FixedOne, 0, 0}},
    };
    for (const Case& c : cases) {
        FixedVec3 out;
        TransformFixed(c.m, c.in, out);
        ExpectNear(out, c.out, 1);
    }
}

TEST(FixedMath, CombinedRotationsApplyRightmostFirst) {
    const uint16_t h = 5000, p = 12000, r = 40000;
    const FixedVec3 v{3 * FixedOne, -2 * FixedOne, FixedOne};
    FixedVec3 step, want, got;

    FixedMat3 zx;
    RotationZXFixed(zx, h, p);
    TransformFixed(RotationXFixed(p), v, step);
    TransformFixed(RotationZFixed(h), step, want);
    TransformFixed(zx, v, got);
    // The two paths drop fractions at different points, so they may differ by a few units.
    ExpectNear(got, want, 2);

    FixedMat3 zyx;
    RotationZYXFixed(zyx, h, p, r);
    TransformFixed(RotationYFixed(r), v, step);
    // The same vector is input and output, so TransformFixed has to finish reading it before it
    // writes.
    TransformFixed(RotationXFixed(p), step, step);
    TransformFixed(RotationZFixed(h), step, want);
    TransformFixed(zyx, v, got);
    ExpectNear(got, want, 3);
}

TEST(FixedMath, PlacementsTransformAndInvert) {
    FixedPlacement quarter;  // an exact quarter turn about z, 3 km out
    // At a quarter turn the table gives exactly 0 and 65536, so nothing is lost and both
    // directions can be compared exactly.
    MakeFixedPlacement(quarter, RotationZFixed(16384), {3000 * FixedOne, -2000 * FixedOne, 7 * FixedOne});
    const FixedVec3 v{10 * FixedOne + 5, 20 * FixedOne, -3};
    FixedVec3 placed, back;
    TransformPoint(quarter, v, placed);
    // The turn takes (x, y) to (-y, x), and the position is added afterwards: x is 3000 - 20
    // metres, y is -2000 + 10 metres and 5 units.
    ExpectVec(placed, {3000 * FixedOne - 20 * FixedOne, -2000 * FixedOne + 10 * FixedOne + 5, 7 * FixedOne - 3});
    InverseTransformPoint(quarter, placed, back);
    ExpectVec(back, v);

    FixedPlacement turned;
    RotationZYXFixed(turned.matrix, 7000, 3000, 61000);
    turned.position = {-4000 * FixedOne, 1234567, 89 * FixedOne};
    TransformPoint(turned, v, placed);
    InverseTransformPoint(turned, placed, back);
    // Table rotations are orthonormal to about 1/30000, so 20 m come back within a millimetre.
    ExpectNear(back, v, 64);
}

TEST(FixedMath, ComposeMatchesTwoTransforms) {
    FixedPlacement a, b, ab;
    MakeFixedPlacement(a, RotationZFixed(16384), {1000 * FixedOne, 0, 5 * FixedOne});
    MakeFixedPlacement(b, RotationXFixed(16384), {0, 2 * FixedOne, 0});
    // The composed placement applies b first and then a. Swapping the arguments would give another
    // position, since one of them turns and the other shifts.
    ComposePlacement(a, b, ab);
    const FixedVec3 v{FixedOne, 2 * FixedOne, 3 * FixedOne};
    FixedVec3 inner, twice, once;
    TransformPoint(b, v, inner);
    TransformPoint(a, inner, twice);
    TransformPoint(ab, v, once);
    ExpectVec(once, twice);

    ComposePlacement(a, b, a);  // output aliasing an input
    ExpectVec(a.position, ab.position);
}

TEST(FixedMath, StreamRoundTripAndShortRead) {
    TempDir dir;
    std::string path = dir.File("p.bin");
    FixedPlacement p;
    RotationZYXFixed(p.matrix, 1, 2, 3);
    // The extremes and -1 would reveal a lost sign or a shortened integer.
    p.position = {Int32Min, -1, Int32Max};
    {
        BinaryStream w;
        ASSERT_TRUE(w.Create(nullptr, path.c_str(), "QZTFIX", 1));
        // The nine matrix elements row by row, then the position: this is the order in which
        // ReadFixedPlacement takes them back.
        for (const auto& row : p.matrix.m)
            for (int32_t e : row) w.WriteInt(e);
        WriteFixedVec3(w, p.position);
        ASSERT_TRUE(w.Close());
    }
    BinaryStream r;
    int version = 0;
    ASSERT_TRUE(r.OpenRead(nullptr, path.c_str(), "QZTFIX", version, 1));
    FixedPlacement q;
    ReadFixedPlacement(r, q);
    EXPECT_TRUE(r.Ok());
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(q.matrix.m[i][j], p.matrix.m[i][j]);
    ExpectVec(q.position, p.position);
    FixedVec3 past;
    // Nothing is left after the placement. A read past the end doesn't report anything itself; it
    // sets a state in the stream that the caller has to query.
    ReadFixedVec3(r, past);
    EXPECT_TRUE(r.Failed());
}

TEST(FloatMath, RotationsAgreeWithAxisAngle) {
    const float a = 0.7f, p = -0.4f, h = 1.1f;
    ExpectMatNear(SetRotationZ(a), AxisAngleMat3({0, 0, 1}, a), 1e-6f);
    FloatMat3 xy;
    // The X rotation stands on the left, so a vector is first turned by h about y and then by p
    // about x.
    MultiplyMat3(AxisAngleMat3({1, 0, 0}, p), AxisAngleMat3({0, 1, 0}, h), xy);
    ExpectMatNear(SetRotationPitchYaw(p, h), xy, 1e-6f);

    FloatVec3 out;
    MultiplyMat3Vec(SetRotationZ(1.5707964f), {1, 0, 0}, out);
    EXPECT_NEAR(out.x, 0.0f, 1e-6f);
    EXPECT_NEAR(out.y, 1.0f, 1e-6f);
    // With equal components the axis is the diagonal, and a third of a turn about it takes x to y,
    // y to z and z to x.
    const float s = std::sqrt(1.0f / 3.0f);
    MultiplyMat3Vec(AxisAngleMat3({s, s, s}, 2.0943952f), {1, 0, 0}, out);  // a third of a turn
    EXPECT_NEAR(out.y, 1.0f, 1e-5f);
}

TEST(FloatMath, InverseUndoesAndRefusesSingular) {
    // The determinant is 2 * 3 - 1 * 4 = 2, so an inverse exists.
    const FloatMat3 m{{{2, 1, 0}, {0, 3, -1}, {4, 0, 1}}};
    FloatMat3 inv, product;
    ASSERT_TRUE(InverseMat3(m, inv));
    MultiplyMat3(m, inv, product);
    ExpectMatNear(product, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, 1e-6f);

    // The second row is twice the first, which makes the determinant zero.
    const FloatMat3 singular{{{1, 2, 3}, {2, 4, 6}, {0, 1, 0}}};
    // Filled with a recognisable value to show that a refused inverse leaves the output alone.
    FloatMat3 untouched{{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}};
    EXPECT_FALSE(InverseMat3(singular, untouched));
    EXPECT_EQ(untouched.m[1][1], 9.0f);
}

TEST(FloatMath, ConversionsToAndFromFixed) {
    const FloatMat3 f{{{1.0f, -0.5f, 0.5f / 65536}, {1.5f / 65536, -2.5f / 65536, 0}, {0, 0, 1000.0f}}};
    FixedMat3 x;
    FloatToFixedMat3(f, x);
    // In units the small elements are 0.5, 1.5 and -2.5; halves go to the even neighbour, which
    // gives 0, 2 and -2.
    const int32_t want[3][3] = {{65536, -32768, 0}, {2, -2, 0}, {0, 0, 65536000}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(x.m[i][j], want[i][j]) << i << "," << j;
    FloatMat3 back;
    FixedToFloatMat3(x, back);
    EXPECT_FLOAT_EQ(back.m[0][1], -0.5f);
    EXPECT_FLOAT_EQ(back.m[2][2], 1000.0f);

    FixedVec3 out;
    PlaceFloatVector(SetRotationZ(0), {0.5f, -1.25f, 2.0f}, {FixedOne, 7, -FixedOne}, out);
    // The rotated vector is converted to fixed and added to the position: 0.5 is 32768, -1.25 is
    // -81920, and 2 metres minus one leaves FixedOne.
    ExpectVec(out, {FixedOne + 32768, 7 - 81920, FixedOne});
}

TEST(FixedMath, IdentityPlacement) {
    // Cleared first, so that the identity found below must come from InitOrientation. With an
    // all-zero matrix the point would come out as zero.
    gIdentityPlacement = {};
    InitOrientation();
    FixedVec3 out;
    TransformPoint(gIdentityPlacement, {-5, 6, 7}, out);
    ExpectVec(out, {-5, 6, 7});
    EXPECT_EQ(gIdentityPlacement.matrix.m[1][1], FixedOne);
}
