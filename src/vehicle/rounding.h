// Rounding of the vehicle figures: to nearest with halves to even, saturating at the ends of the int32 range;
// NaN gives 0. Float to integer conversion outside the range is undefined, so every rounding goes through here.
#pragma once

#include <cmath>
#include <cstdint>

inline int32_t NearestInt(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(x));
}

// The low byte of a value that a file holds wider than its field.
inline uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }
