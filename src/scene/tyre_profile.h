// Tyre and rim profiles: the derived tyre figures of one axle, the profile points and faces that the wheel
// drawing sweeps around the axle, their shading, and the rim part swept once into the axle's rim object.
#pragma once

#include <cstdint>
#include <vector>

#include "graphics/object_model.h"
#include "graphics/render_object.h"
#include "vehicle/wheel_description.h"

class CarProfileCurve;

// Colours of the tyre (the palette the profile uses; the shading tells the dark grey apart).
constexpr uint8_t TyreNearBlack[4] = {14, 14, 14, 0};
constexpr uint8_t TyreDarkGrey[4] = {46, 46, 48, 0};
constexpr uint8_t RimDefaultColour[4] = {170, 170, 176, 0};

// An axle's render object as the description owns it: the object and the colours its vertices point at.
class WheelPartObject : public WheelRenderObject {
public:
    RenderObject object;
    std::vector<ObjectGroup> colours;  // one per vertex colour source; reserved before vertices point in
};

// The derived values: tyre and crown radius, contact width, the three physics values, bounding radius and the
// two detail distances. firstTyreValue is the tyre type's first table value (the physics' figure).
void BuildTyreProfile(WheelDescriptionData& d, float lateralOffset, const CarProfileCurve* rim, bool roundShoulder,
                      bool baseFlag, float firstTyreValue = 1.0f);
// Points, faces and normals. gradientMode is bit 5 of the car's definition flag word. Returns false when the rim
// outline does not fit the point or face arrays (the outline's surplus segments are left out).
bool BuildWheelProfile(WheelDescriptionData& d, const CarProfileCurve* rim, bool roundShoulder, bool baseFlag,
                       bool gradientMode);

// Shading state of InitProfilePoint.
struct ProfileShading {
    bool on = true;
    float strength = 0;   // q
    float halfWidth = 1;  // L
    bool gradient = false;
};
void InitProfilePoint(ProfilePoint& p, const ProfileShading& shading, float lateral, float distance,
                      const uint8_t colour[4], float v, uint8_t kind, uint8_t first, uint8_t second);

// Sweeps the rim points into the rim object (steps n, scale s); the wheel model's first mapping and surface
// give the texture projection. The object gets one batch of `material` with flags 64.
void BuildRimMesh(const WheelDescriptionData& d, WheelPartObject& rim, int steps, const ObjectModel* wheelModel,
                  float scale, Material* material);

// One ring's tyre points against the contact plane. The plane is given by what a profile point's height above it
// is linear in: h = h0 + acrossAxle x (t + lateral) + acrossRadial x distance, with t the tyre's lateral offset on
// the wheel. shift is the tyre's lateral deflection at the ground (m, along the profile's lateral axis): it fades
// to nothing at the top of the tyre. Sidewall points pulled onto the plane bulge the sidewalls; a sidewall point
// (kind 2) takes its normal from its two neighbours' deformed places. Points below firstRimPoint are deformed; the
// arrays hold that many.
struct RingPlane {
    float h0 = 0, acrossAxle = 0, acrossRadial = 0, t = 0;
};
void DeformTyreRing(const WheelDescriptionData& d, const RingPlane& plane, float shift, ProfilePoint* points);

// Sections of a close wheel by rim replication count (2..22); other counts give 30.
int DefaultSectionCount(int replication);
