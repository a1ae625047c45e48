// The angle tables are computed in double precision from exactly stated angles. Every entry lies far from a
// rounding boundary of the float step, so the result does not depend on the last bit of sin and cos.
#include <cmath>

#include "core/fixed_math.h"

AngleTables gAngleTables;

namespace {

constexpr float TwoPiFloat = 6.2831855f;
constexpr float PiFloat = 3.14159265358979f;
constexpr float InverseDegreesFloat = static_cast<float>(1.0 / 180.0);

// A unit value scaled to 16.16, rounded first to a float and then to the nearest integer.
int32_t TableValue(double unit) { return RoundToInt32(static_cast<float>(unit * 65536.0)); }

void FillTables(AngleTables& t) {
    for (int i = 0; i < AngleSteps; ++i) {
        // i / 65536 * 2pi is exact in double: 16 bits times a 24-bit mantissa.
        double a = static_cast<double>(i) / 65536.0 * static_cast<double>(TwoPiFloat);
        t.sin[i] = TableValue(std::sin(a));
        t.cos[i] = TableValue(std::cos(static_cast<double>(static_cast<float>(a))));
    }
    for (int index = 0; index < 256; ++index) {
        int s = static_cast<int8_t>(static_cast<uint8_t>(index));
        if (s < -90 || s > 90) {
            t.degrees[index][0] = 0;
            t.degrees[index][1] = 0;
            continue;
        }
        double a = static_cast<double>(-s) * static_cast<double>(PiFloat) * static_cast<double>(InverseDegreesFloat);
        t.degrees[index][0] = TableValue(std::cos(a));
        t.degrees[index][1] = TableValue(std::sin(a));
    }
}

// Fills the tables during static initialisation so that no caller sees them empty.
struct AngleTablesFiller {
    AngleTablesFiller() { FillTables(gAngleTables); }
};
AngleTablesFiller gAngleTablesFiller;

}  // namespace

void BuildAngleTables() { FillTables(gAngleTables); }

int32_t CosFixed(uint16_t angle) { return gAngleTables.cos[angle]; }
int32_t SinFixed(uint16_t angle) { return gAngleTables.sin[angle]; }
int32_t DegreeCosFixed(int8_t degrees) { return gAngleTables.degrees[static_cast<uint8_t>(degrees)][0]; }
int32_t DegreeSinFixed(int8_t degrees) { return gAngleTables.degrees[static_cast<uint8_t>(degrees)][1]; }
