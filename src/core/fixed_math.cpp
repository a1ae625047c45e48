/*
 * Does the geometry on 16.16 fixed-point vectors, 3x3 matrices and placements, where 65536 stands
 * for 1.0. Matrices act on column vectors, and a placement first turns a point by its matrix and
 * then adds its position; composing and inverting follow from that order. Rotation and products
 * stay in integers, while lengths, distances and cross products go through floating point.
 * InitOrientation fills the shared identity placement and has to run before code relies on it.
 */
#include "core/fixed_math.h"

#include <cmath>
#include <limits>

#include "core/binary_stream.h"

FixedPlacement gIdentityPlacement;

namespace {

constexpr float InverseFixedOne = 1.0f / 65536.0f;

// A 16.16 product sum: formed in 64 bits (wrapping, never undefined), shifted right as a whole, kept in 32 bits.
int32_t FixedDot(int32_t a0, int32_t b0, int32_t a1, int32_t b1, int32_t a2, int32_t b2) {
    // One product can reach 2^62, so three together may pass the signed 64-bit range. Adding them
    // unsigned makes that wrap instead of being undefined.
    uint64_t sum = static_cast<uint64_t>(int64_t{a0} * b0) + static_cast<uint64_t>(int64_t{a1} * b1) +
                   static_cast<uint64_t>(int64_t{a2} * b2);
    // Shifting once after adding loses less than one unit in total, not up to one for each
    // product. The shift rounds down, so a sum of -1 gives -1, not 0.
    return static_cast<int32_t>(static_cast<int64_t>(sum) >> 16);
}

uint64_t Square(int32_t v) {
    // Widened before multiplying, since the product would overflow 32 bits. A square is at most
    // 2^62, so even three of them add up exactly in 64 unsigned bits.
    int64_t w = v;
    return static_cast<uint64_t>(w * w);
}

// The square root of an exact integer sum in extended precision, stored as a float, then rounded.
int32_t RootOfSquares(uint64_t sum) {
    long double root = std::sqrt(static_cast<long double>(sum));
    // A float holds 24 significant bits, so lengths above 2^24 units (256.0) are no longer exact
    // to the unit.
    return RoundToInt32(static_cast<float>(root));
}

int32_t WrappingSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Subtracts in 64 bits before converting, so distant points do not wrap and close points far from
// the origin keep their exact difference.
float MetresBetween(int32_t a, int32_t b) {
    return static_cast<float>(int64_t{a} - int64_t{b}) * InverseFixedOne;
}

// v scaled by 65536 / length, truncated toward zero, where length is v's own rounded length (at least 1). Each
// quotient is below 2^17 and the divisor below 2^31, so a quotient that is not whole lies at least 2^-31 from
// every integer while the double division is off by less than 2^-36: truncating it gives the 64-bit integer
// division's result, at a fraction of that division's cost.
void ScaleToUnit(const FixedVec3& v, int32_t length, FixedVec3& out) {
    const double divisor = length;
    // Each component is read before it is overwritten and the length is passed by value, so out
    // may be v itself, as NormaliseFixed needs. For (3.0, 4.0, 0) with length 5.0, x is 39321.6,
    // cut to 39321.
    out.x = static_cast<int32_t>(static_cast<double>(int64_t{v.x} * FixedOne) / divisor);
    out.y = static_cast<int32_t>(static_cast<double>(int64_t{v.y} * FixedOne) / divisor);
    out.z = static_cast<int32_t>(static_cast<double>(int64_t{v.z} * FixedOne) / divisor);
}

}  // namespace

int32_t RoundToInt32Saturated(double v) {
    if (std::isnan(v)) return 0;
    double r = std::nearbyint(v);
    // The limits are tested before the cast, because converting a double outside the int32 range
    // is undefined.
    if (r >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (r <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(r);
}

int32_t Length2D(int32_t x, int32_t y) { return RootOfSquares(Square(x) + Square(y)); }

int32_t Length3D(int32_t x, int32_t y, int32_t z) { return RootOfSquares(Square(x) + Square(y) + Square(z)); }

// A zero vector has no direction: it is left unchanged and the result is false.
bool NormaliseFixed(FixedVec3& v) {
    int32_t length = Length3D(v.x, v.y, v.z);
    if (length == 0) return false;
    ScaleToUnit(v, length, v);
    return true;
}

void DirectionFixed(const FixedVec3& v, FixedVec3& out) {
    int32_t length = Length3D(v.x, v.y, v.z);
    // Under 256 units (1/256) the components are too coarse to give a useful direction, so a fixed
    // unit vector along z is returned. Unlike NormaliseFixed, this always yields a vector of about
    // unit length.
    if (length < 256) {
        out = {0, 0, FixedOne};
        return;
    }
    ScaleToUnit(v, length, out);
}

// Gives the direction of the cross product scaled to length 1.0, not the product itself, so its
// size says nothing about the angle or area. The inputs are copied first, so out may be a or b.
void CrossProductFixed(const FixedVec3& a, const FixedVec3& b, FixedVec3& out) {
    float ax = static_cast<float>(a.x) * InverseFixedOne, ay = static_cast<float>(a.y) * InverseFixedOne,
          az = static_cast<float>(a.z) * InverseFixedOne;
    float bx = static_cast<float>(b.x) * InverseFixedOne, by = static_cast<float>(b.y) * InverseFixedOne,
          bz = static_cast<float>(b.z) * InverseFixedOne;
    float cx = ay * bz - az * by;
    float cy = az * bx - ax * bz;
    float cz = ax * by - ay * bx;
    float squared = cx * cx + cy * cy + cz * cz;
    // The limit is on the square, so products shorter than 0.01 count as parallel and give zero.
    // For two unit vectors that is an angle below about 0.57 degrees.
    if (!(squared > 0.0001f)) {
        out = {0, 0, 0};
        return;
    }
    float length = std::sqrt(squared);
    out.x = RoundToInt32(cx / length * 65536.0f);
    out.y = RoundToInt32(cy / length * 65536.0f);
    out.z = RoundToInt32(cz / length * 65536.0f);
}

float DistanceFixed(const FixedVec3& a, const FixedVec3& b) {
    float dx = MetresBetween(a.x, b.x), dy = MetresBetween(a.y, b.y), dz = MetresBetween(a.z, b.z);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Distance2DFixed(const FixedVec3& a, const FixedVec3& b) {
    float dx = MetresBetween(a.x, b.x), dy = MetresBetween(a.y, b.y);
    return std::sqrt(dx * dx + dy * dy);
}

// The running maximum is a squared length, which saves a root per point. The caller sets the start
// value and takes the root at the end if it needs one.
void MaxSquaredDistance(float& max, const FixedVec3& v) {
    float x = static_cast<float>(v.x) * InverseFixedOne, y = static_cast<float>(v.y) * InverseFixedOne,
          z = static_cast<float>(v.z) * InverseFixedOne;
    float squared = x * x + y * y + z * z;
    if (squared > max) max = squared;
}

void ReadFixedVec3(BinaryStream& s, FixedVec3& v) {
    v.x = s.ReadInt();
    v.y = s.ReadInt();
    v.z = s.ReadInt();
}

void WriteFixedVec3(BinaryStream& s, const FixedVec3& v) {
    s.WriteInt(v.x);
    s.WriteInt(v.y);
    s.WriteInt(v.z);
}

void ReadFixedMat3(BinaryStream& s, FixedMat3& m) {
    for (auto& row : m.m)
        for (int32_t& e : row) e = s.ReadInt();
}

// The stream holds the nine matrix values row by row, then the position; this order is the data
// format.
void ReadFixedPlacement(BinaryStream& s, FixedPlacement& p) {
    ReadFixedMat3(s, p.matrix);
    ReadFixedVec3(s, p.position);
}

void SetFixedMat3(FixedMat3& m, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                  int32_t h, int32_t i) {
    m = {{{a, b, c}, {d, e, f}, {g, h, i}}};
}

// The axes become the columns, so transforming (1.0, 0, 0) gives xAxis.
void FixedMat3FromAxes(FixedMat3& m, const FixedVec3& xAxis, const FixedVec3& yAxis, const FixedVec3& zAxis) {
    m = {{{xAxis.x, yAxis.x, zAxis.x}, {xAxis.y, yAxis.y, zAxis.y}, {xAxis.z, yAxis.z, zAxis.z}}};
}

FixedMat3 ScaledIdentityFixed(int32_t s) { return {{{s, 0, 0}, {0, s, 0}, {0, 0, s}}}; }

// The product applies b first and then a when it transforms a vector.
void MultiplyFixedMat3(const FixedMat3& a, const FixedMat3& b, FixedMat3& out) {
    FixedMat3 r;  // out may be a or b
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = FixedDot(a.m[i][0], b.m[0][j], a.m[i][1], b.m[1][j], a.m[i][2], b.m[2][j]);
    out = r;
}

void TransformFixed(const FixedMat3& m, const FixedVec3& v, FixedVec3& out) {
    FixedVec3 r;  // out may be v
    r.x = FixedDot(m.m[0][0], v.x, m.m[0][1], v.y, m.m[0][2], v.z);
    r.y = FixedDot(m.m[1][0], v.x, m.m[1][1], v.y, m.m[1][2], v.z);
    r.z = FixedDot(m.m[2][0], v.x, m.m[2][1], v.y, m.m[2][2], v.z);
    out = r;
}

FixedMat3 RotationXFixed(uint16_t angle) {
    int32_t c = CosFixed(angle), s = SinFixed(angle);
    return {{{FixedOne, 0, 0}, {0, c, -s}, {0, s, c}}};
}

// The minus sign sits in the lower left here, unlike in the X and Z rotations, so that a positive
// angle turns z toward x.
FixedMat3 RotationYFixed(uint16_t angle) {
    int32_t c = CosFixed(angle), s = SinFixed(angle);
    return {{{c, 0, s}, {0, FixedOne, 0}, {-s, 0, c}}};
}

FixedMat3 RotationZFixed(uint16_t angle) {
    int32_t c = CosFixed(angle), s = SinFixed(angle);
    return {{{c, -s, 0}, {s, c, 0}, {0, 0, FixedOne}}};
}

FixedMat3 RotationTwoAnglesFixed(uint16_t pitch, uint16_t roll) {
    FixedMat3 out;
    MultiplyFixedMat3(RotationXFixed(pitch), RotationYFixed(roll), out);
    return out;
}

void RotationZXFixed(FixedMat3& out, uint16_t a, uint16_t b) {
    MultiplyFixedMat3(RotationZFixed(a), RotationXFixed(b), out);
}

// Acts on a vector as roll, then pitch, then heading. Matrix products do not commute, so swapping
// factors gives another orientation.
void RotationZYXFixed(FixedMat3& out, uint16_t heading, uint16_t pitch, uint16_t roll) {
    MultiplyFixedMat3(RotationZFixed(heading), RotationTwoAnglesFixed(pitch, roll), out);
}

void MakeFixedPlacement(FixedPlacement& out, const FixedMat3& matrix, const FixedVec3& position) {
    out.matrix = matrix;
    out.position = position;
}

void ComposePlacement(const FixedPlacement& a, const FixedPlacement& b, FixedPlacement& out) {
    FixedPlacement r;  // out may be a or b
    MultiplyFixedMat3(a.matrix, b.matrix, r.matrix);
    // The position of b is a point in a's space, so it takes a's full transform, not just an
    // addition.
    TransformPoint(a, b.position, r.position);
    out = r;
}

void TransformPoint(const FixedPlacement& p, const FixedVec3& v, FixedVec3& out) {
    FixedVec3 r;
    TransformFixed(p.matrix, v, r);
    out.x = WrappingAdd(r.x, p.position.x);
    out.y = WrappingAdd(r.y, p.position.y);
    out.z = WrappingAdd(r.z, p.position.z);
}

// Undoes TransformPoint in reverse order: subtract the position, then multiply by the transposed
// matrix. The transpose is the inverse only for a pure rotation; with a matrix scaled by 2, the
// result would be 4 times too large.
void InverseTransformPoint(const FixedPlacement& p, const FixedVec3& v, FixedVec3& out) {
    FixedVec3 d{WrappingSub(v.x, p.position.x), WrappingSub(v.y, p.position.y), WrappingSub(v.z, p.position.z)};
    const auto& m = p.matrix.m;
    out.x = FixedDot(m[0][0], d.x, m[1][0], d.y, m[2][0], d.z);
    out.y = FixedDot(m[0][1], d.x, m[1][1], d.y, m[2][1], d.z);
    out.z = FixedDot(m[0][2], d.x, m[1][2], d.y, m[2][2], d.z);
}

void InitOrientation() {
    gIdentityPlacement.matrix = ScaledIdentityFixed(FixedOne);
    gIdentityPlacement.position = {0, 0, 0};
}
