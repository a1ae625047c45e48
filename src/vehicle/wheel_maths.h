// Small float vector helpers of the wheel and drivetrain code (metres, newtons; world or car axes alike).
#pragma once

#include <cmath>

#include "core/fixed_math.h"

namespace wheelmath {

inline FloatVec3 operator+(const FloatVec3& a, const FloatVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline FloatVec3 operator-(const FloatVec3& a, const FloatVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline FloatVec3 operator*(const FloatVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline FloatVec3& operator+=(FloatVec3& a, const FloatVec3& b) { return a = a + b; }
inline FloatVec3& operator-=(FloatVec3& a, const FloatVec3& b) { return a = a - b; }
inline float Dot(const FloatVec3& a, const FloatVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline FloatVec3 Cross(const FloatVec3& a, const FloatVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const FloatVec3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector; a zero vector stays zero.
inline FloatVec3 Normalise(const FloatVec3& a) {
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
inline FloatVec3 Rotate(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline FloatVec3 Column(const FloatMat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

// std::fmax and std::fmin to the bit (a NaN gives the other value, equal values the second one), but inline:
// without fast maths the compiler calls the library for them, and the tyre step uses them on every sub-step.
inline float Max(float a, float b) { return b != b ? a : a != a ? b : a > b ? a : b; }
inline float Min(float a, float b) { return b != b ? a : a != a ? b : a < b ? a : b; }

// RoundToInt32 without a library call for the small values of the step: adding and taking away 1.5 x 2^52
// rounds a double of less than 2^51 to the nearest integer, halves to even, in the current rounding mode as
// nearbyint does. Larger values and NaN take the general path.
inline int32_t RoundSmall(double v) {
    constexpr double Shift = 6755399441055744.0;
    if (!(std::fabs(v) < 1073741824.0)) return RoundToInt32(v);
    return static_cast<int32_t>((v + Shift) - Shift);
}

}  // namespace wheelmath
