// The force display: wheel and suspension forces as lines over the car.
#include "scene/car_forces.h"

#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/car_shadow.h"
#include "vehicle/car.h"

int gForceDisplay = 0;

namespace {

using vecmath::Add;
using vecmath::MulTransposed;
using vecmath::Scale;
using vecmath::ToMetres;

constexpr float LineScale = 1.6f;
constexpr float SubStepSeconds = 0.0005f;  // a line shows the impulse of one of the step's 20 sub-steps
constexpr float CrossHalf = 1.0f / 16;      // m
constexpr float ContactMarkerRadius = 0.04f;  // m
constexpr uint32_t OverLimit = 0xFFFF0000u;   // red: past the tyre's peak, and the plain vertical part
constexpr uint32_t Sliding = 0xFFFFB43Cu;     // (255, 180, 60)
constexpr uint32_t SuspensionAcross = 0xFFFFFFFFu, SuspensionAlong = 0xFF00C8FFu;

// A point in car axes (m) under the car's view placement, in view axes.
FloatVec3 ForcePointInView(const FixedPlacement& p, const FloatVec3& v) {
    FloatVec3 out = ToMetres(p.position);
    float* o = &out.x;
    for (int i = 0; i < 3; ++i)
        o[i] += FixedMetres(p.matrix.m[i][0]) * v.x + FixedMetres(p.matrix.m[i][1]) * v.y +
                FixedMetres(p.matrix.m[i][2]) * v.z;
    return out;
}

void ForceLine(const FixedPlacement& view, const FloatVec3& a, const FloatVec3& b, uint32_t colour) {
    const FloatVec3 p = ForcePointInView(view, a), q = ForcePointInView(view, b);
    Add3DVertex(p.x, p.y, p.z, 0, 0, colour);
    Add3DVertex(q.x, q.y, q.z, 0, 0, colour);
}

// The force the suspension passes to the body, along its axis (car axes, N): spring, damper and anti-roll bar.
FloatVec3 SuspensionForce(const Wheel& w) {
    const float damping = w.suspensionVelocity <= 0 ? w.bumpDamping : w.reboundDamping;
    const float size = damping * w.suspensionVelocity + w.springRate * w.compression - w.antiRollForce;
    return Scale(w.suspensionAxis, size);
}

}  // namespace

float CarForceScale(const Car& car) {
    const float mass = car.massBase.mass > 1 ? car.massBase.mass : 1.0f;
    return LineScale * std::sqrt(1000.0f / mass);
}

void WheelForceColours(const Wheel& w, uint32_t& horizontal, uint32_t& vertical) {
    const float ratio = w.peakSlip > 0 ? w.slip / w.peakSlip : 0.0f;
    if (ratio > 1 || !(ratio >= 0))
        horizontal = OverLimit;
    else
        horizontal = colours::PackColour(0, int(255 * ratio), int(255 * (1 - ratio)));
    vertical = w.slip != w.cappedSlip ? Sliding : OverLimit;
}

void DrawForceMarker(const FixedPlacement& view, const FloatVec3& point, const FloatVec3& force, float scale,
                     uint32_t a, uint32_t b) {
    ForceLine(view, Add(point, {-CrossHalf, 0, 0}), Add(point, {CrossHalf, 0, 0}), a);
    ForceLine(view, Add(point, {0, -CrossHalf, 0}), Add(point, {0, CrossHalf, 0}), a);
    const float k = scale > 0 ? SubStepSeconds / scale : 0.0f;
    ForceLine(view, point, Add(point, {force.x * k, force.y * k, 0}), a);
    ForceLine(view, point, Add(point, {0, 0, force.z * k}), b);
}

void DrawWheelForceLines(const Wheel& w, const FixedPlacement& view, const FloatVec3& point, const FloatVec3& force,
                         float scale) {
    uint32_t a, b;
    WheelForceColours(w, a, b);
    DrawForceMarker(view, point, force, scale, a, b);
}

int DrawSuspensionForces(Car& car, const FixedPlacement& view) {
    const int wheels = std::clamp(car.wheelCount, 0, MaxCarWheels);
    const float scale = CarForceScale(car);
    const gfx::Matrix savedView = gTransforms.view;
    ResetViewTransform();
    // The forces show through the car that hides their points.
    const uint32_t depthTest = RequestedRenderState(gfx::RsZFunc);
    QueueRenderState(gfx::RsZFunc, gfx::CmpAlways);
    // The wheels' contact points (the step keeps them in world axes from the car's position).
    FloatVec3 contact[MaxCarWheels];
    Begin3DBatch(gBuiltIn.plainWhite, 0, 0);
    for (int i = 0; i < wheels; ++i) {
        const Wheel& w = car.wheels[i];
        contact[i] = MulTransposed(car.orientation, w.forcePoint);
        uint32_t horizontal, vertical;
        WheelForceColours(w, horizontal, vertical);
        if (w.onGround) DrawPointMarker(ForcePointInView(view, contact[i]), ContactMarkerRadius, horizontal);
    }
    Flush3DBatch();
    Begin3DBatch(gBuiltIn.plainWhite, 0, 0);
    Set3DLineList();
    int drawn = 0;
    for (int i = 0; i < wheels; ++i) {
        const Wheel& w = car.wheels[i];
        if (!w.onGround) continue;
        DrawWheelForceLines(w, view, contact[i], MulTransposed(car.orientation, w.force), scale);
        ++drawn;
    }
    for (int i = 0; i < wheels; ++i) {
        const Wheel& w = car.wheels[i];
        DrawForceMarker(view, w.attachmentOffset, SuspensionForce(w), scale, SuspensionAcross, SuspensionAlong);
        ++drawn;
    }
    Flush3DBatch();
    QueueRenderState(gfx::RsZFunc, depthTest);
    SetViewTransform(savedView);
    return drawn;
}
