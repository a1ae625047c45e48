// Road pieces generated in code: cross-sections with a four-point profile (bank top, road left, road right,
// bank top) and swept surfaces between them, placed straight into a world without a file.
// Conventions: heading h, travel (-sin h, cos h), offsets along (cos h, sin h) to the driver's right.
#pragma once

#include <cmath>
#include <vector>

#include "world/world.h"

namespace roadtest {

constexpr int RoadMaterial = 0, VergeMaterial = 1, WallMaterial = 2;
constexpr double HalfRoad = 5.0;  // m, road edges; the banks rise 1 m over the next metre

inline int32_t Fx(double metres) { return RoundToInt32(metres * 65536.0); }
inline double Metres(int32_t v) { return v / 65536.0; }

// A world with road, verge and wall materials that carry the surface class, configuration 1 current.
void PrepareWorld(World& world);
// Section at (x, y) with heading h; the road is banked by `bank` radians about its centre at `height`.
int AddSection(World& world, double x, double y, double heading, double bank = 0.0, double height = 0.0);
// Surface from section a (forwards) to section b (backwards), the usual collidable arrangement.
int AddSurface(World& world, int a, int b, uint8_t marker = 0, float segmentLength = 2.0f, bool forwardEnd = false);
// Places every object: sections first, then surfaces.
void PlaceAll(World& world);
SweptSurface& Surface(World& world, int index);

// A circle of `pieces` left-hand pieces of radius r around the origin; markers by piece.
void AddRing(World& world, double r, int pieces, const std::vector<uint8_t>& markers);

}  // namespace roadtest
