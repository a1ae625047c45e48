/*
 * Clears contact points at two depths, whole or search fields only, and tests them against the
 * ground plane, where a hit replaces an earlier one only if it is deeper.
 */
#include "physics/contact_points.h"

#include <cstring>

void ContactPoint::Reset() {
    FloatVec3 keep = local;
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    local = keep;
}

void ContactPoint::ClearSearch() {
    predicted = {0, 0, 0};
    fromCentre = {0, 0, 0};
    hitPoint = {0, 0, 0};
    hitNormal = {0, 0, 0};
    hitMaterial = nullptr;
    hitBody = nullptr;
    hitDepth = 0;
    hitMarker = 0;
}

void ContactPoint::TestGroundPlane() {
    int32_t z = predicted.z;
    int32_t e = fromCentre.z;
    // Past this test e < z < 0, so the division is defined and the fraction lies between 0 and 1.
    // Offsets of about 1 mm or less downwards are left out.
    if (e >= -64 || z >= 0 || e >= z) return;
    // A point 0.5 m under the plane and 1 m below the centre gives 32768, half the way back.
    int32_t v = static_cast<int32_t>((int64_t{z} * 65536) / e);
    if (v <= hitDepth) return;
    hitNormal = {0.0f, 0.0f, 1.0f};
    hitPoint = {predicted.x, predicted.y, 0};
    hitMaterial = nullptr;
    hitBody = nullptr;
    hitDepth = v;
}
