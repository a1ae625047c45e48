// Small vector helpers of the rigid-body code: float vectors in metres, 16.16 fixed-point vectors with 64-bit
// products shifted right by 16 as a whole (toward minus infinity), additions that wrap instead of overflowing.
#pragma once

#include <cmath>
#include <cstdint>

#include "core/fixed_math.h"

namespace bodymath {

inline FloatVec3 Add(const FloatVec3& a, const FloatVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline FloatVec3 Sub(const FloatVec3& a, const FloatVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline FloatVec3 Scale(const FloatVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(const FloatVec3& a, const FloatVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline FloatVec3 Cross(const FloatVec3& a, const FloatVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float LengthSquared(const FloatVec3& a) { return Dot(a, a); }
// The unit vector along a; `fallback` when a has no length.
inline FloatVec3 Unit(const FloatVec3& a, const FloatVec3& fallback) {
    float l = std::sqrt(LengthSquared(a));
    return l > 0 ? Scale(a, 1.0f / l) : fallback;
}

// m x v, as MultiplyMat3Vec works it out, but inline: every body and wheel uses it on every sub-step.
inline FloatVec3 Mul(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
// transpose(m) x v: a world vector in the axes that are the columns of m.
inline FloatVec3 MulTransposed(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
            m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
            m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}

inline int32_t WrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t WrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline FixedVec3 FixedAdd(const FixedVec3& a, const FixedVec3& b) {
    return {WrapAdd(a.x, b.x), WrapAdd(a.y, b.y), WrapAdd(a.z, b.z)};
}
inline FixedVec3 FixedSub(const FixedVec3& a, const FixedVec3& b) {
    return {WrapSub(a.x, b.x), WrapSub(a.y, b.y), WrapSub(a.z, b.z)};
}

// std::fmax and std::fmin to the bit (a NaN gives the other value, equal values the second one), but inline:
// without fast maths the compiler calls the library for them, and the tyre step and the contacts use them on
// every sub-step.
inline float Max(float a, float b) { return b != b ? a : a != a ? b : a > b ? a : b; }
inline float Min(float a, float b) { return b != b ? a : a != a ? b : a < b ? a : b; }

// Metres to 16.16, nearest (halves to even, saturated).
inline int32_t ToFixed(float metres) { return RoundToInt32(static_cast<double>(metres) * 65536.0); }
inline FixedVec3 ToFixed(const FloatVec3& v) { return {ToFixed(v.x), ToFixed(v.y), ToFixed(v.z)}; }
inline FloatVec3 ToMetres(const FixedVec3& v) {
    constexpr float k = 1.0f / 65536.0f;
    return {static_cast<float>(v.x) * k, static_cast<float>(v.y) * k, static_cast<float>(v.z) * k};
}

// 16.16 dot and cross products; the 64-bit sum is shifted as a whole.
inline int64_t FixedDot(const FixedVec3& a, const FixedVec3& b) {
    return (int64_t{a.x} * b.x + int64_t{a.y} * b.y + int64_t{a.z} * b.z) >> 16;
}
struct Fixed64Vec3 {
    int64_t x, y, z;
};
inline Fixed64Vec3 FixedCross(const FixedVec3& a, const FixedVec3& b) {
    return {(int64_t{a.y} * b.z - int64_t{a.z} * b.y) >> 16, (int64_t{a.z} * b.x - int64_t{a.x} * b.z) >> 16,
            (int64_t{a.x} * b.y - int64_t{a.y} * b.x) >> 16};
}

}  // namespace bodymath
