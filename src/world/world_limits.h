// What the fixed-point world can hold. Positions are 16.16 fixed point; kept within 10 km of the origin, the sum
// or difference of any two stays within 32 bits. Distances and other figures of world records stay within the
// same number of metres (and are finite).
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

constexpr int32_t WorldCoordinateLimit = 10000 * 65536;
constexpr float WorldFigureLimit = 10000.0f;

inline bool InWorld(int32_t v) { return v >= -WorldCoordinateLimit && v <= WorldCoordinateLimit; }
inline bool InWorld(const FixedVec3& p) { return InWorld(p.x) && InWorld(p.y) && InWorld(p.z); }
inline bool WorldFigure(float f) { return f >= -WorldFigureLimit && f <= WorldFigureLimit; }  // false for NaN
