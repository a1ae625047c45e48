/*
 * Fills a mesh triangle and works out its normal from the corners as they are at that moment. The
 * corner pointers are kept, not the positions, so the vertex records must outlive the triangle,
 * and moving them later calls for another Init.
 */
#include "physics/collision_triangle.h"

#include <cmath>

#include "core/fixed_math.h"

void CollisionTriangle::Init(const FixedVec3* c0, const FixedVec3* c1, const FixedVec3* c2,
                             const TrackMaterial* mat, uint8_t groupIndex) {
    corner0 = c0;
    corner1 = c1;
    corner2 = c2;
    material = mat;
    group = groupIndex;
    spare[0] = spare[1] = spare[2] = 0;

    // Differences in 64 bits: corners may lie on opposite ends of the 16.16 range.
    constexpr double Metres = 1.0 / 65536.0;
    double ax = double(int64_t(c1->x) - c0->x) * Metres, ay = double(int64_t(c1->y) - c0->y) * Metres,
           az = double(int64_t(c1->z) - c0->z) * Metres;
    double bx = double(int64_t(c2->x) - c0->x) * Metres, by = double(int64_t(c2->y) - c0->y) * Metres,
           bz = double(int64_t(c2->z) - c0->z) * Metres;
    double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
    double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Legs of 2 m along x and 3 m along y give the cross product (0, 0, 6), which scales to (0, 0,
    // 65536). The limit avoids dividing by zero; below it every component rounds to 0, so the
    // normal is zero.
    double scale = length > 1e-6 ? 65536.0 / length : 1.0;
    normal = {RoundToInt32(nx * scale), RoundToInt32(ny * scale), RoundToInt32(nz * scale)};
}
