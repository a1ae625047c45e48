// Vector maths of the whole program: float (FloatVec3) and double (DoubleVec3) vectors in metres, 16.16
// fixed-point vectors with 64-bit products shifted right by 16 as a whole (toward minus infinity), and additions
// that wrap instead of overflowing. Replays and races are compared to the bit, so every function keeps one
// evaluation order: sums run left to right, a unit vector multiplies by the inverse length unless its name says
// it divides. Where two callers need different arithmetic they get two functions, never one that changes either.
#pragma once

#include <cmath>
#include <concepts>
#include <cstdint>

#include "core/fixed_math.h"

struct DoubleVec3 {
    double x = 0, y = 0, z = 0;
};

namespace vecmath {

template <class V>
concept Vector3 = std::same_as<V, FloatVec3> || std::same_as<V, DoubleVec3>;

// The component type: a scalar argument is converted to it before any arithmetic, as float and double code
// wrote it by hand.
template <Vector3 V>
using Scalar = decltype(V::x);

template <Vector3 V>
inline V Add(const V& a, const V& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
template <Vector3 V>
inline V Sub(const V& a, const V& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
template <Vector3 V>
inline V Scale(const V& a, Scalar<V> s) {
    return {a.x * s, a.y * s, a.z * s};
}
template <Vector3 V>
inline Scalar<V> Dot(const V& a, const V& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
template <Vector3 V>
inline V Cross(const V& a, const V& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The z component of the cross product: a x b on the ground plane.
template <Vector3 V>
inline Scalar<V> CrossXY(const V& a, const V& b) {
    return a.x * b.y - a.y * b.x;
}
template <Vector3 V>
inline Scalar<V> LengthSquared(const V& a) {
    return Dot(a, a);
}
template <Vector3 V>
inline Scalar<V> Length(const V& a) {
    return std::sqrt(Dot(a, a));
}

template <Vector3 V>
inline bool Finite(const V& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// a times 1 / |a|; `fallback` unless the length is above `shortest` (NaN lengths too).
template <Vector3 V>
inline V Unit(const V& a, const V& fallback, Scalar<V> shortest = 0) {
    const Scalar<V> l = Length(a);
    return l > shortest ? Scale(a, Scalar<V>(1) / l) : fallback;
}
// The unit vector; a vector of no length stays as it is.
template <Vector3 V>
inline V Normalise(const V& a) {
    return Unit(a, a);
}
// Each component divided by the length, for the code that divides: the result can differ from Normalise in
// the last bit. A vector of no length stays as it is.
template <Vector3 V>
inline V NormaliseDividing(const V& a) {
    const Scalar<V> l = Length(a);
    if (!(l > 0)) return a;
    return {a.x / l, a.y / l, a.z / l};
}
// Turns v into its unit vector as Normalise does; false (v unchanged) when it has no length.
template <Vector3 V>
inline bool MakeUnit(V& v) {
    const Scalar<V> l = Length(v);
    if (!(l > 0)) return false;
    v = Scale(v, Scalar<V>(1) / l);
    return true;
}

template <Vector3 V>
inline V operator+(const V& a, const V& b) {
    return Add(a, b);
}
template <Vector3 V>
inline V operator-(const V& a, const V& b) {
    return Sub(a, b);
}
template <Vector3 V>
inline V operator*(const V& a, Scalar<V> s) {
    return Scale(a, s);
}
template <Vector3 V>
inline V& operator+=(V& a, const V& b) {
    return a = Add(a, b);
}
template <Vector3 V>
inline V& operator-=(V& a, const V& b) {
    return a = Sub(a, b);
}

// m x v, as MultiplyMat3Vec works it out, but inline: every body and wheel uses it on every sub-step.
inline FloatVec3 Mul(const float (&m)[3][3], const FloatVec3& v) {
    return {m[0][0] * v.x + m[0][1] * v.y + m[0][2] * v.z, m[1][0] * v.x + m[1][1] * v.y + m[1][2] * v.z,
            m[2][0] * v.x + m[2][1] * v.y + m[2][2] * v.z};
}
inline FloatVec3 Mul(const FloatMat3& m, const FloatVec3& v) { return Mul(m.m, v); }
// transpose(m) x v: a world vector in the axes that are the columns of m.
inline FloatVec3 MulTransposed(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[1][0] * v.y + m.m[2][0] * v.z,
            m.m[0][1] * v.x + m.m[1][1] * v.y + m.m[2][1] * v.z,
            m.m[0][2] * v.x + m.m[1][2] * v.y + m.m[2][2] * v.z};
}
inline FloatVec3 Column(const FloatMat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }
// The matrix whose columns are x, y and z.
inline FloatMat3 FromColumns(const FloatVec3& x, const FloatVec3& y, const FloatVec3& z) {
    return {{{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}}};
}

inline DoubleVec3 ToDouble(const FloatVec3& v) { return {v.x, v.y, v.z}; }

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
inline int32_t ToFixed(double metres) { return RoundToInt32(metres * 65536.0); }
inline FixedVec3 ToFixed(const FloatVec3& v) { return {ToFixed(v.x), ToFixed(v.y), ToFixed(v.z)}; }
// 16.16 to metres. Scaling by a power of two is exact, so multiplying by 1/65536 gives what dividing by 65536
// gives, in float (rounded once, from the integer) and in double alike.
inline FloatVec3 ToMetres(const FixedVec3& v) {
    constexpr float k = 1.0f / 65536.0f;
    return {static_cast<float>(v.x) * k, static_cast<float>(v.y) * k, static_cast<float>(v.z) * k};
}
inline DoubleVec3 ToDoubleMetres(const FixedVec3& v) { return {v.x * FixedUnit, v.y * FixedUnit, v.z * FixedUnit}; }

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

}  // namespace vecmath
