// Contact points and faces of a rigid hull.
// A contact point is one vertex of the hull. Its `local` position is in body axes (metres); the contact search
// fills its hit fields at the predicted placement in 16.16 world coordinates; the sub-steps read the surface data
// in metres relative to the body's fixed-point origin. The hit depth is a 16.16 fraction of `fromCentre`: how far
// back along the point's way towards the centre of mass the surface lies.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class RigidBody;
struct TrackMaterial;

struct ContactPoint {
    FloatVec3 local;   // body axes, m
    FloatVec3 force;   // N, world axes: normal plus friction of the last sub-step
    FloatVec3 anchor;  // m, world axes from the fixed-point origin; follows the point while free
    float lastDepth;   // m, penetration of the last sub-step
    uint8_t state;     // 0 free, 1 in contact with growing penetration, 2 in contact after having been 1
    uint8_t slipping;  // the friction limit was reached in the last sub-step
    uint8_t surfaceKind;  // 0 no surface, 1 a surface, 2 a surface whose material has bit 0 set
    uint8_t spare;

    // Filled by the contact search at the predicted placement.
    FixedVec3 predicted;   // the point's world position
    FixedVec3 fromCentre;  // offset from the centre of mass, world axes; the way back out of surfaces
    FixedVec3 hitPoint;
    FloatVec3 hitNormal;
    const TrackMaterial* hitMaterial;
    RigidBody* hitBody;  // none for the world and the ground plane
    int32_t hitDepth;    // 16.16 fraction; 0 none, the largest wins
    int32_t hitMarker;   // checkpoint marker written by a swept surface; 0 none

    // Surface data of the step: start, end and the value of the current sub-step (m, from the origin).
    FloatVec3 surfaceStart, surfaceEnd, surface;
    float frictionStart, frictionEnd, frictionNow;
    FloatVec3 normalStart, normalEnd, normal;

    void Reset();           // clears everything but `local`
    void ClearSearch();     // clears `predicted` through `hitMarker`
    void TestGroundPlane();  // the plane z = 0
};

// One triangle of a hull; corners are indices into the body's points, counter-clockwise seen from outside.
struct BodyFace {
    FloatVec3 localNormal;  // body axes, outward
    FloatVec3 worldNormal;  // predicted orientation x localNormal
    int32_t corner[3];
};
