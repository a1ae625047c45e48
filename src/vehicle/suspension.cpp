// Suspension geometry: the wheel's attachment, steering axis, spin axis, centre offset and suspension force
// axis from the current compression. Arm geometry works in the car's x-z plane.
#include <cmath>

#include "core/vector_maths.h"
#include "vehicle/wheel.h"

namespace {

struct Planar {
    float x, z;
};

// Leaves both values untouched and returns false for a zero or NaN length, so nothing is divided
// by it.
bool Normalise2(float& x, float& z) {
    float l = std::sqrt(x * x + z * z);
    if (!(l > 0)) return false;
    x /= l;
    z /= l;
    return true;
}

using vecmath::NormaliseDividing;

}  // namespace

namespace {

// Spin axis and centre offset from the steering axis's x-z direction (m, t).
void SolveSpinAndCentre(Wheel& w, const Axle& axle, float sigma, float m, float t) {
    float bw = w.baseSpinDirection[0], bo = w.baseSpinDirection[1];
    // The base direction is held relative to the steering axis: its first part lies along (m, t),
    // its second across it. With sigma 1, parts (0, 1) and an upright axis (0, 1), the spin axis
    // is (1, 0, 0) and the centre offset below becomes (f, 0, -r). (m, t) must have unit length.
    w.spinAxis = {sigma * (m * bw + t * bo), 0, sigma * (t * bw - m * bo)};
    const FloatVec3& n = w.spinAxis;
    float r = axle.tyreRadius, f = axle.uprightOffset;
    w.centreOffset = {r * n.z + sigma * f * n.x, 0, sigma * f * n.z - r * n.x};
}

// Force axis through the instant centre of the arms; `scale` is the side for a single arm, 1 for two arms.
void SolveForceAxis(Wheel& w, float sigma, float theta, float gx, float gz, float c, float scale) {
    // With c near 0 the arms are almost parallel and their instant centre runs off to infinity, so
    // the axis is taken square to the lower arm instead of dividing by c.
    if (std::fabs(c) <= 0.001f) {
        w.suspensionAxis = {-sigma * std::sin(theta), 0, sigma * sigma * std::cos(theta)};
        return;
    }
    const FloatVec3& d = w.instantCentreDirection;
    float mPrime = (gx * d.x + gz * d.z) / c;
    Planar centre = {w.lowerArmPivot.x + sigma * std::cos(theta) * mPrime,
                     w.lowerArmPivot.z + std::sin(theta) * mPrime};
    FloatVec3 p = {w.attachmentOffset.x + w.centreOffset.x, 0, w.attachmentOffset.z + w.centreOffset.z};
    // The centre changes sides when c changes sign. Swapping the difference with it keeps the axis
    // from flipping: a centre 2 to the right with c > 0 and one 2 to the left with c < 0, both
    // level with p, give (0, 0, 1).
    FloatVec3 a = c > 0 ? NormaliseDividing(FloatVec3{p.z - centre.z, 0, centre.x - p.x})
                        : NormaliseDividing(FloatVec3{centre.z - p.z, 0, p.x - centre.x});
    w.suspensionAxis = {scale * a.x, 0, scale * a.z};
}

void SingleArm(Wheel& w, const Axle& axle, float s, float sigma) {
    float l = axle.armLength - w.armBends[0];
    if (!(l != 0)) return;
    // Travel is taken as arc length: 0.03 on an arm of 0.3 turns it by 0.1 rad. A bent arm is
    // shorter and turns further.
    float theta = s / l + w.baseArmAngle;
    Planar e = {w.lowerArmPivot.x + sigma * l * std::cos(theta), w.lowerArmPivot.z + l * std::sin(theta)};
    FloatVec3 k =
        NormaliseDividing(FloatVec3{w.upperMount.x - e.x, w.upperMount.y - w.geometry.y, w.upperMount.z - e.z});
    w.steeringAxis = k;
    float u = axle.uprightLength;
    w.attachmentOffset = {e.x + u * k.x, w.geometry.y + u * k.y, e.z + u * k.z};
    float m = k.x, t = k.z;
    // The steering axis may also lean along y, so its x-z part needs unit length of its own.
    // Without one, the new attachment and steering axis stand and the other axes keep their last
    // values.
    if (!Normalise2(m, t)) return;
    SolveSpinAndCentre(w, axle, sigma, m, t);
    float c = sigma * std::cos(theta) * m + std::sin(theta) * t;
    SolveForceAxis(w, sigma, theta, m, t, c, sigma);
}

void DoubleArm(Wheel& w, const Axle& axle, float s, float sigma) {
    float l1 = axle.armLength - w.armBends[0];
    float l2 = axle.secondArmLength - w.armBends[1];
    float u = axle.uprightLength;
    float span = 2.0f * u * std::cos(axle.uprightLean);
    if (!(l1 != 0) || !(l2 != 0) || !(span != 0)) return;
    float theta = s / l1 + w.baseArmAngle;
    Planar e = {w.lowerArmPivot.x + sigma * l1 * std::cos(theta), w.lowerArmPivot.z + l1 * std::sin(theta)};
    float ex = e.x - w.upperArmPivot.x, ez = e.z - w.upperArmPivot.z;
    float dist = std::sqrt(ex * ex + ez * ez);
    if (!(dist > 0)) return;
    ex /= dist;
    ez /= dist;
    // The upper joint is where a circle of radius l2 about the upper pivot meets one of radius
    // span about e. With l2 0.3, span 0.4 and dist 0.5, b is 0.18 along the line between them and
    // h is 0.24 off it; sigma picks the crossing for the wheel's side.
    float b = (l2 * l2 + dist * dist - span * span) / (2.0f * dist);
    float h2 = l2 * l2 - b * b;
    if (!(h2 >= 0.001f)) return;  // the arms cannot close: the previous axes stay
    float h = std::sqrt(h2);
    Planar up = {w.upperArmPivot.x + b * ex - sigma * h * ez, w.upperArmPivot.z + b * ez + sigma * h * ex};
    w.attachmentOffset = {(up.x + e.x) * 0.5f, w.geometry.y, (up.z + e.z) * 0.5f};
    float lean = u * std::sin(axle.uprightLean);
    // Already a unit vector: its x-z part has length span / 2u = cos(lean), and its y part is
    // -sin(lean).
    w.steeringAxis = {(up.x - e.x) * 0.5f / u, -2.0f * lean * 0.5f / u, (up.z - e.z) * 0.5f / u};
    SolveSpinAndCentre(w, axle, sigma, (up.x - e.x) / span, (up.z - e.z) / span);
    float gx = -(up.z - w.upperArmPivot.z) / l2;
    float gz = (up.x - w.upperArmPivot.x) / l2;
    float c = gx * sigma * std::cos(theta) + gz * std::sin(theta);
    SolveForceAxis(w, sigma, theta, gx, gz, c, 1.0f);
}

}  // namespace

void Wheel::UpdateOtherGeometry(const Axle& axle) {
    // A bent wheel sits as if it were compressed further by the bend.
    float s = compression + bend;
    switch (suspensionType) {
        case 0:
            attachmentOffset = {geometry.x, geometry.y, baseHeight};
            break;
        case 3:
            SingleArm(*this, axle, s, side);
            break;
        case 4:
            DoubleArm(*this, axle, s, side);
            break;
        default:
            break;
    }
}
