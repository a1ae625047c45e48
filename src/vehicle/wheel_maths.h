// Small float vector helpers of the wheel and drivetrain code (metres, newtons; world or car axes alike).
#pragma once

#include <cmath>

#include "core/fixed_math.h"
#include "physics/body_maths.h"

namespace wheelmath {

// Gives FloatVec3 its operators, products, length, unit vectors and matrix transforms as inline
// functions that share no state, so they can be called in any order. The compound assignments go
// through the plain operators and write only their left operand.
inline FloatVec3 operator+(const FloatVec3& a, const FloatVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline FloatVec3 operator-(const FloatVec3& a, const FloatVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline FloatVec3 operator*(const FloatVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline FloatVec3& operator+=(FloatVec3& a, const FloatVec3& b) { return a = a + b; }
inline FloatVec3& operator-=(FloatVec3& a, const FloatVec3& b) { return a = a - b; }
inline float Dot(const FloatVec3& a, const FloatVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Order matters: swapping the operands flips the sign. The x axis crossed with the y axis gives z.
inline FloatVec3 Cross(const FloatVec3& a, const FloatVec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(const FloatVec3& a) { return std::sqrt(Dot(a, a)); }
// The unit vector; a zero vector stays zero.
inline FloatVec3 Normalise(const FloatVec3& a) {
    float l = Length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
// Each result component is a row of m dotted with v, so the columns of m are where the three axes
// end up; Column(m, 0) equals Rotate of (1, 0, 0).
inline FloatVec3 Rotate(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}
inline FloatVec3 Column(const FloatMat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }

using bodymath::Max;
using bodymath::Min;

}  // namespace wheelmath
