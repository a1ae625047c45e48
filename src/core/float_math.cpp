/*
 * Builds, multiplies and inverts 3 x 3 float matrices and converts them to and from 16.16. Vectors
 * are columns to the right of the matrix, so in a product the right-hand factor acts first. No
 * state is kept between calls. PlaceFloatVector is the step where a float rotation meets a
 * fixed-point position.
 */
#include <cmath>

#include "core/fixed_math.h"

void MultiplyMat3(const FloatMat3& a, const FloatMat3& b, FloatMat3& out) {
    FloatMat3 r;  // out may be a or b
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
    out = r;
}

void MultiplyMat3Vec(const FloatMat3& m, const FloatVec3& v, FloatVec3& out) {
    FloatVec3 r;  // out may be v
    r.x = m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z;
    r.y = m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z;
    r.z = m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z;
    out = r;
}

FloatMat3 SetRotationZ(float angle) {
    float c = std::cos(angle), s = std::sin(angle);
    return {{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}};
}

// The product X(pitch) x Y(heading): the heading turn, about the y axis, acts first, then the
// pitch about x.
FloatMat3 SetRotationPitchYaw(float pitch, float heading) {
    float cp = std::cos(pitch), sp = std::sin(pitch);
    float ch = std::cos(heading), sh = std::sin(heading);
    return {{{ch, 0.0f, sh}, {sp * sh, cp, -sp * ch}, {-cp * sh, sp, cp * ch}}};
}

bool InverseMat3(const FloatMat3& m, FloatMat3& out) {
    const auto& a = m.m;
    // The first row's cofactors serve twice: in the determinant and, divided by it, as the first
    // column of the inverse.
    float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // The test against 0 is exact, so a tiny determinant still goes on to the division.
    if (det == 0.0f || !std::isfinite(det)) return false;
    float inv = 1.0f / det;
    FloatMat3 r;  // out may be m
    r.m[0][0] = c00 * inv;
    r.m[1][0] = c01 * inv;
    r.m[2][0] = c02 * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    out = r;
    return true;
}

// Rodrigues' formula. k must have length 1 for the result to be a pure rotation; k = (0, 0, 1)
// gives the matrix of SetRotationZ.
FloatMat3 AxisAngleMat3(const FloatVec3& k, float angle) {
    float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    return {{{c + t * k.x * k.x, t * k.x * k.y - s * k.z, t * k.x * k.z + s * k.y},
             {t * k.y * k.x + s * k.z, c + t * k.y * k.y, t * k.y * k.z - s * k.x},
             {t * k.z * k.x - s * k.y, t * k.z * k.y + s * k.x, c + t * k.z * k.z}}};
}

void PlaceFloatVector(const FloatMat3& m, const FloatVec3& v, const FixedVec3& position, FixedVec3& out) {
    FloatVec3 r;
    MultiplyMat3Vec(m, v, r);
    // The offset saturates when rounded, while the sum is unsigned so that overflow wraps instead
    // of being undefined. An offset of 0.5 m on a base of 65536 gives 32768 + 65536 = 98304, which
    // is 1.5 m.
    auto place = [](float offset, int32_t base) {
        return static_cast<int32_t>(static_cast<uint32_t>(RoundToInt32(offset * 65536.0f)) +
                                    static_cast<uint32_t>(base));
    };
    out.x = place(r.x, position.x);
    out.y = place(r.y, position.y);
    out.z = place(r.z, position.z);
}

void FloatToFixedMat3(const FloatMat3& in, FixedMat3& out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = RoundToInt32(in.m[i][j] * 65536.0f);
}

// Beyond 2^24 (256.0) a float cannot hold every integer, so low bits are rounded off: 16777217
// comes out as exactly 256.0.
void FixedToFloatMat3(const FixedMat3& in, FloatMat3& out) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = static_cast<float>(in.m[i][j]) * (1.0f / 65536.0f);
}
