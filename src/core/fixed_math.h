// Fixed-point and float maths.
// World positions are 16.16 fixed point (65536 = 1 m); z is up, x and y are horizontal. Matrices are row-major
// 3 x 3. Fixed products form each element as the sum of 16.16 products in 64 bits, shifted right by 16 as a
// whole (the fraction dropped toward minus infinity) and kept in 32 bits. A 16-bit angle is a full turn in
// 65536 units. Values rounded from floats go to the nearest integer (halves to even), saturated to 32 bits.
#pragma once

#include <cmath>
#include <cstdint>

class BinaryStream;

struct FixedVec3 {
    int32_t x, y, z;
};

struct FixedMat3 {
    int32_t m[3][3];
};

struct FixedPlacement {
    FixedMat3 matrix;
    FixedVec3 position;
};

struct FloatVec3 {
    float x, y, z;
};

struct FloatMat3 {
    float m[3][3];
};

constexpr int32_t FixedOne = 65536;
constexpr double FixedScale = 65536.0;  // 16.16 units per metre, for double maths
constexpr double FixedUnit = 1.0 / 65536.0;  // metres per 16.16 unit

// Float maths uses the float value; double maths keeps the double one.
constexpr float PiFloat = 3.14159265358979323846f;
constexpr double PiDouble = 3.14159265358979323846;

// A 16.16 length in metres, and the 16.16 product of two 16.16 values (rounded toward minus infinity).
inline float FixedMetres(int32_t v) { return float(double(v) / 65536.0); }
inline int32_t FixedProduct(int32_t a, int32_t b) { return int32_t((int64_t(a) * b) >> 16); }

// Nearest integer, halves to even; saturated to the int32 range, NaN gives 0.
int32_t RoundToInt32Saturated(double v);
inline int32_t RoundToInt32(double v) {
    // Adding and taking away 1.5 * 2^52 rounds to an integer in the current mode just as nearbyint does, without
    // the library call; beyond 2^30, NaN and infinities take the saturating path.
    constexpr double Shift = 6755399441055744.0;
    if (std::fabs(v) < 1073741824.0) return static_cast<int32_t>((v + Shift) - Shift);
    return RoundToInt32Saturated(v);
}

int32_t Length2D(int32_t x, int32_t y);             // rounded; saturates beyond 32 bits
int32_t Length3D(int32_t x, int32_t y, int32_t z);  // rounded; saturates beyond 32 bits
bool NormaliseFixed(FixedVec3& v);                    // false when the length is 0 (v unchanged)
void DirectionFixed(const FixedVec3& v, FixedVec3& out);  // (0,0,65536) below 1/256 m
void CrossProductFixed(const FixedVec3& a, const FixedVec3& b, FixedVec3& out);  // unit cross product
float DistanceFixed(const FixedVec3& a, const FixedVec3& b);    // metres
float Distance2DFixed(const FixedVec3& a, const FixedVec3& b);  // metres, x and y only
void MaxSquaredDistance(float& max, const FixedVec3& v);        // m^2

void ReadFixedVec3(BinaryStream& s, FixedVec3& v);
void WriteFixedVec3(BinaryStream& s, const FixedVec3& v);
void ReadFixedMat3(BinaryStream& s, FixedMat3& m);
void ReadFixedPlacement(BinaryStream& s, FixedPlacement& p);

// The nine values in row order.
void SetFixedMat3(FixedMat3& m, int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, int32_t g,
                  int32_t h, int32_t i);
// The axes become the columns.
void FixedMat3FromAxes(FixedMat3& m, const FixedVec3& xAxis, const FixedVec3& yAxis, const FixedVec3& zAxis);
FixedMat3 ScaledIdentityFixed(int32_t s);
void MultiplyFixedMat3(const FixedMat3& a, const FixedMat3& b, FixedMat3& out);
void TransformFixed(const FixedMat3& m, const FixedVec3& v, FixedVec3& out);
FixedMat3 RotationXFixed(uint16_t angle);
FixedMat3 RotationYFixed(uint16_t angle);
FixedMat3 RotationZFixed(uint16_t angle);
FixedMat3 RotationTwoAnglesFixed(uint16_t pitch, uint16_t roll);  // X(pitch) x Y(roll)
void RotationZXFixed(FixedMat3& out, uint16_t a, uint16_t b);     // Z(a) x X(b)
// Z(heading) x RotationTwoAnglesFixed(pitch, roll)
void RotationZYXFixed(FixedMat3& out, uint16_t heading, uint16_t pitch, uint16_t roll);
void MakeFixedPlacement(FixedPlacement& out, const FixedMat3& matrix, const FixedVec3& position);
void ComposePlacement(const FixedPlacement& a, const FixedPlacement& b, FixedPlacement& out);
void TransformPoint(const FixedPlacement& p, const FixedVec3& v, FixedVec3& out);
void InverseTransformPoint(const FixedPlacement& p, const FixedVec3& v, FixedVec3& out);

void MultiplyMat3(const FloatMat3& a, const FloatMat3& b, FloatMat3& out);
void MultiplyMat3Vec(const FloatMat3& m, const FloatVec3& v, FloatVec3& out);
FloatMat3 SetRotationZ(float angle);
FloatMat3 SetRotationPitchYaw(float pitch, float heading);
bool InverseMat3(const FloatMat3& m, FloatMat3& out);  // false (out unchanged) when the determinant is 0
FloatMat3 AxisAngleMat3(const FloatVec3& unitAxis, float angle);
void PlaceFloatVector(const FloatMat3& m, const FloatVec3& v, const FixedVec3& position, FixedVec3& out);
void FloatToFixedMat3(const FloatMat3& in, FixedMat3& out);
void FixedToFloatMat3(const FixedMat3& in, FloatMat3& out);

// Angle tables: cosine and sine of every 16-bit angle in 16.16, and of whole degrees by signed byte. They are
// filled before main runs; BuildAngleTables fills them again (same values).
constexpr int AngleSteps = 65536;
struct AngleTables {
    int32_t cos[AngleSteps];
    int32_t sin[AngleSteps];         // directly after the cosines
    int32_t degrees[256][2];         // (cos, sin) of -s degrees at index (uint8_t)s; 0 beyond +-90
};
extern AngleTables gAngleTables;

void BuildAngleTables();
int32_t CosFixed(uint16_t angle);
int32_t SinFixed(uint16_t angle);
int32_t DegreeCosFixed(int8_t degrees);  // cos(-s deg), 0 outside -90..90
int32_t DegreeSinFixed(int8_t degrees);  // sin(-s deg), 0 outside -90..90

extern FixedPlacement gIdentityPlacement;  // set at start-up by InitOrientation
void InitOrientation();
