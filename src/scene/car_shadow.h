// The car's tubes (suspension links and bars of its mass lines) drawn as shaded cylinders, the circle tables they
// use, and the point markers of the layout editor.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class Car;

// Four tables of 8 entries (16.16) for 45, 90, ..., 360 degrees: sin, cos, and the unit normal of the flattened
// section (2 cos, 0.5 sin) as its y part (0.5 sin / length) and x part (2 cos / length).
struct CircleTables {
    int32_t sine[8], cosine[8], flatY[8], flatX[8];
};
extern CircleTables gCircleTables;
void BuildWheelCircleTables();

// One tube's ring: offsets from each end and normals (car axes, metres), 8 positions fine, 4 coarse. False when
// a flat tube has no width across the car's y axis (it is not drawn) or the ends coincide.
struct TubeRing {
    std::vector<FloatVec3> offsets, normals;
};
bool MakeTubeRing(const FloatVec3& a, const FloatVec3& b, float radius, bool flat, bool fine, TubeRing& out);

// One tube from a to b (car axes, 16.16) under the car's view placement into the current 3D batch; false when
// nothing was drawn.
bool DrawTube(const FixedPlacement& view, const FixedVec3& a, const FixedVec3& b, float radius, bool flat, bool fine);
// A flat disc of 8 segments facing the eye around a point in view axes (metres).
void DrawPointMarker(const FloatVec3& point, float radius, uint32_t colour);
// The car's drawn mass lines (all: every one) at level-of-detail distance L (m); the number of tubes drawn.
int DrawCarTubes(Car& car, const FixedPlacement& view, bool all, float L, float upFactor);
