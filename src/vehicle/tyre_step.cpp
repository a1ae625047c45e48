// The tyre step of one wheel in one sub-step: pressure, contact, grip from tread temperature, slip over the
// tyre curves, wear and dirt, the body probe, the suspension force, bending damage, surface drag, the aligning
// torque and the wheel's spin. The contact patch is a spring of stiffness k (twice as stiff along the rolling
// direction r as across it, along l); r = spin axis x ground normal, so tread travel along r is positive spin.
#include <cmath>
#include <limits>

#include "vehicle/surface_kinds.h"
#include "core/fixed_math.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/wheel.h"
#include "core/vector_maths.h"

using namespace vecmath;

namespace {

constexpr float LowSpeedThreshold = 2.0f * PiFloat;  // rad/s of road travel over the radius
constexpr float PressureFactor = 1.8f / 2.0f;
constexpr float LongitudinalSlipWeight = 2.0f;
constexpr float CappedSlipFactor = 2.0f;
constexpr float PeakSlipBase = 0.35f;
constexpr float GripPressureScale = 960000.06f;
constexpr float GripPressureOffset = 700000.0f;

// Values shared by the stages of one call.
struct TyreFrame {
    const Axle& axle;
    const FloatMat3& orientation;
    FloatVec3 attachment;
    float h, invH, gravity;
    bool reduced, isRemote, catchUp;
    const TyreStepCar& car;
    const FloatVec3& extraIn;

    float radius = 0;
    float invRadius = 0;           // 1 / radius, 0 without a radius
    float k = 0;                   // patch stiffness; 0 when the tyre spring does not work
    float invK = 0;                // 1 / k, 0 without a spring
    FloatVec3 centre = {0, 0, 0};  // lowest point of the upright tyre
    FloatVec3 spin = {0, 0, 0};    // spin axis, world
    FloatVec3 weight = {0, 0, 0};
    FloatVec3 extra = {0, 0, 0};   // extra force + weight, then + the tyre force
    int segment = 0;
    const SurfaceKind* surface = nullptr;
    bool loose = false;
    float surfaceFactor = 1;
    const TyreType* type = nullptr;

    bool contact = false;
    FloatVec3 n = {0, 0, 0}, r = {0, 0, 0}, l = {0, 0, 0};
    float rimLimit = 0;
    float mu = 0;
    float treadTravel = 0;        // |radius x angle increment|
    float patchForceSize = 0;     // F
    float sliding = 0;            // sliding distance of the sub-step
    float roadRate = 0;           // w_r
    bool lowSpeed = false;
    float axialForce = 0;
};

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

const TyreCurve& Curve(bool loose, bool lateral) {
    return gTyreCurves[lateral ? (loose ? CurveLateralLoose : CurveLateralFirm)
                               : (loose ? CurveLongitudinalLoose : CurveLongitudinalFirm)];
}

// Worked out whole and then chosen, so that the lanes hold no branch.
[[gnu::always_inline]] inline float PressureGrip(float mu, float pressure) {
    const float d = pressure + GripPressureOffset;
    const float grip = mu * (GripPressureScale / d);
    return d > 0 ? grip : 0.0f;
}

// The slip of the tyre's peak grip: a stiffer patch and a smaller friction limit peak sooner; never below 0.001.
[[gnu::always_inline]] inline float PeakSlipOf(float frictionLimit, float k, float invK, float radius, float invRadius,
                                               float initialSlope) {
    const float peak = std::sqrt(Max(0.0f, frictionLimit) * (0.5f * invRadius * invK)) * initialSlope * PeakSlipBase;
    return Max(k > 0 && radius > 0 ? peak : 0.0f, 0.001f);
}


// The first stages of the tyre step (pressure, the wheel's frame and where its tyre meets the ground) for up to
// four wheels of a car laid side by side. Every lane runs the same operations in the same order with no branch, so
// the compiler works the lanes in one vector register without reassociating anything: each wheel's values are bit
// for bit those it gets alone, in every build. Lanes past the last wheel repeat the first one.
struct TyreLanes {
    // In: the wheel, its axle and the ground probe.
    float airHeat[TyreLaneCount], airMass[TyreLaneCount], setPressure[TyreLaneCount], punctured[TyreLaneCount];
    float patchFactor[TyreLaneCount], radius[TyreLaneCount], invRadius[TyreLaneCount], sideDeflection[TyreLaneCount];
    float axisX[TyreLaneCount], axisY[TyreLaneCount], axisZ[TyreLaneCount];          // spin axis, car axes
    float offsetX[TyreLaneCount], offsetY[TyreLaneCount], offsetZ[TyreLaneCount];    // centre offset, car axes
    float steered[TyreLaneCount], steerCos[TyreLaneCount], steerSin[TyreLaneCount];
    float steerX[TyreLaneCount], steerY[TyreLaneCount], steerZ[TyreLaneCount];       // steering axis
    float attachX[TyreLaneCount], attachY[TyreLaneCount], attachZ[TyreLaneCount];
    float normalX[TyreLaneCount], normalY[TyreLaneCount], normalZ[TyreLaneCount];    // ground normal
    float groundX[TyreLaneCount], groundY[TyreLaneCount], groundZ[TyreLaneCount];    // ground point
    float camberRadius[TyreLaneCount], tyreWidth[TyreLaneCount];
    // The contact segment's tread and what the full step's grip needs besides.
    float thickness[TreadZoneCount][TyreLaneCount], coreHeat[TreadZoneCount][TyreLaneCount];
    float innerWall[TyreLaneCount], outerWall[TyreLaneCount];
    float grip[TyreLaneCount], angleIncrement[TyreLaneCount], deflectionSum[TyreLaneCount];
    float optimum[TyreLaneCount], heating[TyreLaneCount], heatPerThickness[TyreLaneCount];
    float dirt[TyreLaneCount], loose[TyreLaneCount], driveTorque[TyreLaneCount];
    float initialSlope[TyreLaneCount];  // of the surface's longitudinal curve
    float previousDeflection[TyreLaneCount], tyreDamping[TyreLaneCount], contactStiffness[TyreLaneCount];
    float rimRadius[TyreLaneCount], wheelMass[TyreLaneCount];
    const SurfaceKind* surface[TyreLaneCount];  // not worked in the lanes
    // Out.
    float pressure[TyreLaneCount], k[TyreLaneCount], invK[TyreLaneCount];
    float centreX[TyreLaneCount], centreY[TyreLaneCount], centreZ[TyreLaneCount];    // world
    float spinX[TyreLaneCount], spinY[TyreLaneCount], spinZ[TyreLaneCount];          // world
    float rollX[TyreLaneCount], rollY[TyreLaneCount], rollZ[TyreLaneCount];          // r
    float sideX[TyreLaneCount], sideY[TyreLaneCount], sideZ[TyreLaneCount];          // l
    float bottomX[TyreLaneCount], bottomY[TyreLaneCount], bottomZ[TyreLaneCount];
    float camberCosine[TyreLaneCount], depth[TyreLaneCount];
    float surfaceFactor[TyreLaneCount];  // the grip left by the tread's dirt on firm ground
    // Out of the full step's grip, for a tyre on the ground (deflected by its depth). Apart from the inputs: a
    // value chosen from a new one and the old one in place would be taken for a store that only some lanes make,
    // which keeps the loop from the vectoriser.
    float heatedCore[TreadZoneCount][TyreLaneCount], heatedInnerWall[TyreLaneCount], heatedOuterWall[TyreLaneCount];
    float zoneLoads[TreadZoneCount][TyreLaneCount], resistedTorque[TyreLaneCount];
    float treadTravel[TyreLaneCount], mu[TyreLaneCount];
    // Out of the full step's vertical force and peak slip.
    float load[TyreLaneCount], contactLength[TyreLaneCount], pressureGrip[TyreLaneCount];
    float frictionLimit[TyreLaneCount], peakSlip[TyreLaneCount];
};

float Optimum(const TyreType& type) { return type.optimumTemperature + 273.15f; }

const TyreType& TypeOf(const Axle& axle) {
    return TyreTypes[axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0];
}

void FillLane(TyreLanes& L, int i, const Wheel& w, const Axle& axle, const FloatVec3& attachment, int segment) {
    L.airHeat[i] = w.airHeat;
    L.airMass[i] = w.airMass;
    L.setPressure[i] = w.setPressure;
    L.punctured[i] = w.punctured ? 1.0f : 0.0f;
    L.patchFactor[i] = axle.patchFactor;
    L.radius[i] = axle.tyreRadius;
    L.sideDeflection[i] = w.patchDeflection[1];
    L.axisX[i] = w.spinAxis.x, L.axisY[i] = w.spinAxis.y, L.axisZ[i] = w.spinAxis.z;
    L.offsetX[i] = w.centreOffset.x, L.offsetY[i] = w.centreOffset.y, L.offsetZ[i] = w.centreOffset.z;
    // Unsteered wheels (most of them) skip the sine and cosine.
    const bool steered = w.steerAngle != 0;
    L.steered[i] = steered ? 1.0f : 0.0f;
    L.steerCos[i] = steered ? std::cos(w.steerAngle) : 1.0f;
    L.steerSin[i] = steered ? std::sin(w.steerAngle) : 0.0f;
    L.steerX[i] = w.steeringAxis.x, L.steerY[i] = w.steeringAxis.y, L.steerZ[i] = w.steeringAxis.z;
    L.attachX[i] = attachment.x, L.attachY[i] = attachment.y, L.attachZ[i] = attachment.z;
    const WheelContact& g = w.ground;
    L.normalX[i] = g.normal.x, L.normalY[i] = g.normal.y, L.normalZ[i] = g.normal.z;
    L.groundX[i] = g.point.x, L.groundY[i] = g.point.y, L.groundZ[i] = g.point.z;
    L.camberRadius[i] = axle.camberRadius;
    L.tyreWidth[i] = axle.tyreWidth;
    const TreadSegment& seg = w.segments[segment];
    for (int z = 0; z < TreadZoneCount; ++z) {
        L.thickness[z][i] = seg.zones[z].thickness;
        L.coreHeat[z][i] = seg.zones[z].coreHeat;
    }
    L.innerWall[i] = seg.innerWallHeat;
    L.outerWall[i] = seg.outerWallHeat;
    L.grip[i] = w.gripFactors[1];
    L.angleIncrement[i] = w.angleIncrement;
    L.deflectionSum[i] = std::fabs(w.patchDeflection[0]) + std::fabs(w.patchDeflection[1]);
    const TyreType& type = TypeOf(axle);
    L.optimum[i] = Optimum(type);
    L.heating[i] = type.heatingFactor;
    L.heatPerThickness[i] = axle.heatWidth * TreadHeatCapacity;
    L.surface[i] = &GetSurfaceKind(w.surfaceKind);
    const bool loose = L.surface[i]->loose != 0;
    L.dirt[i] = seg.dirt;
    L.loose[i] = loose ? 1.0f : 0.0f;
    L.driveTorque[i] = w.driveTorque;
    L.initialSlope[i] = Curve(loose, false).initialSlope;
    L.previousDeflection[i] = w.deflection;
    L.tyreDamping[i] = axle.tyreDamping;
    L.contactStiffness[i] = axle.contactStiffness;
    L.rimRadius[i] = axle.rimRadius;
    L.wheelMass[i] = w.wheelMass;
}

void CopyLane(TyreLanes& L, int to, int from) {
    float* const inputs[] = {L.airHeat, L.airMass, L.setPressure, L.punctured, L.patchFactor, L.radius,
                             L.sideDeflection, L.axisX, L.axisY, L.axisZ, L.offsetX, L.offsetY, L.offsetZ,
                             L.steered, L.steerCos, L.steerSin, L.steerX, L.steerY, L.steerZ, L.attachX, L.attachY,
                             L.attachZ, L.normalX, L.normalY, L.normalZ, L.groundX, L.groundY, L.groundZ,
                             L.camberRadius, L.tyreWidth, L.innerWall, L.outerWall, L.grip, L.angleIncrement,
                             L.deflectionSum, L.optimum, L.heating, L.heatPerThickness, L.dirt, L.loose,
                             L.driveTorque, L.initialSlope, L.previousDeflection, L.tyreDamping,
                             L.contactStiffness, L.rimRadius, L.wheelMass};
    for (float* a : inputs) a[to] = a[from];
    for (int z = 0; z < TreadZoneCount; ++z) {
        L.thickness[z][to] = L.thickness[z][from];
        L.coreHeat[z][to] = L.coreHeat[z][from];
    }
    L.surface[to] = L.surface[from];
}

// ZoneGrip of a tread zone's core temperature with the two divisions folded into one: with the heat capacity C,
// u = (heat - optimum C) / (60 C) and 0.5 / (u^2 + 1) = 0.5 D^2 / (N^2 + D^2). A zone of no capacity grips fully.
// Worked out whole and then chosen, so that the lanes hold no branch.
[[gnu::always_inline]] inline float CoreZoneGrip(float thickness, float coreHeat, float heatPerThickness,
                                                 float optimum) {
    const float capacity = thickness * heatPerThickness;
    const float n = coreHeat - optimum * capacity, d = 60.0f * capacity;
    const float d2 = d * d;
    const float grip = 0.5f * d2 / (n * n + d2) + 0.5f;
    return capacity > 0 ? grip : 1.0f;
}

// The full step of each lane with the tyre deflected by its depth, from its grip to its peak slip. Grip: the
// zones' loads from the camber and deflection, the tread and sidewall heating of the sub-step (taken from the
// wheel's rotation as rolling resistance), and mu from the zones' grip weighted by their loads, less for an uneven
// spread. The vertical force: the tyre's damping, its air pressure over the contact (none below atmospheric
// pressure) and, past the rim's limit, the rim. Values are worked out whole and then chosen, as in RunLanes; a lane
// whose tyre is off the ground is dropped.
[[gnu::always_inline]] inline void RunFullStepLanes(TyreLanes& L, float invH, bool catchUp) {
    for (int i = 0; i < TyreLaneCount; ++i) {
        const float optimum = L.optimum[i], grip = L.grip[i], heating = L.heating[i];
        const float tyreWidth = L.tyreWidth[i], heatPerThickness = L.heatPerThickness[i];
        const bool heats = !catchUp & (L.punctured[i] == 0);
        const float travel = std::fabs(L.radius[i] * L.angleIncrement[i]);
        const float qp = L.deflectionSum[i] * 0.4f;
        const float halfWidth = tyreWidth * 0.5f;
        const float q = L.camberCosine[i], deflection = L.depth[i];
        const float spread = (deflection - tyreWidth * 0.02f) * 1.6f;
        const float loads[TreadZoneCount] = {Max(0.0f, halfWidth * q + spread), deflection,
                                             Max(0.0f, spread - halfWidth * q)};
        float treadHeat = 0;
        float weighted = 0, total = 0;
        // Unrolled: a loop left inside would keep the lanes' loop from the vectoriser.
#pragma GCC unroll 3
        for (int z = 0; z < TreadZoneCount; ++z) {
            const float thickness = L.thickness[z][i];
            const float rise = (loads[z] + qp) * thickness * heating * tyreWidth * travel * 260.0f;
            const float heated = L.coreHeat[z][i] + rise;
            const float coreHeat = heats ? heated : L.coreHeat[z][i];
            const float risen = treadHeat + rise;
            treadHeat = heats ? risen : treadHeat;
            L.heatedCore[z][i] = coreHeat;
            L.zoneLoads[z][i] = loads[z];
            weighted += CoreZoneGrip(thickness, coreHeat, heatPerThickness, optimum) * loads[z] * grip;
            total += loads[z];
        }
        const float mean = total * (1.0f / 3.0f);
        float variance = 0;
#pragma GCC unroll 3
        for (float load : loads) variance += (load - mean) * (load - mean);
        // weighted / total x (1 - spread / mean x 0.25), with mean = total / 3: one reciprocal of the total.
        const float invTotal = 1.0f / total;
        const float mu = weighted * invTotal * (1.0f - std::sqrt(variance * (1.0f / 6.0f)) * invTotal * 0.75f) *
                         L.surfaceFactor[i];
        L.mu[i] = mean > 0 ? mu : 0.0f;
        const float wallScale = L.radius[i] * 0.015f * travel * heating * 280.0f;
        const float inner = (qp + loads[0]) * wallScale;
        const float outer = (qp + loads[2]) * wallScale;
        const float innerWall = L.innerWall[i] + inner, outerWall = L.outerWall[i] + outer;
        const float walled = treadHeat + (inner + outer);
        L.heatedInnerWall[i] = heats ? innerWall : L.innerWall[i];
        L.heatedOuterWall[i] = heats ? outerWall : L.outerWall[i];
        treadHeat = heats ? walled : treadHeat;
        // The heat put into the tread is taken from the wheel's rotation (rolling resistance).
        const float resisted = L.driveTorque[i] - treadHeat / L.angleIncrement[i];
        L.resistedTorque[i] = travel > 1e-6f ? resisted : L.driveTorque[i];
        L.treadTravel[i] = travel;

        const float radius = L.radius[i], previous = L.previousDeflection[i];
        const float damped = (deflection - previous) * L.tyreDamping[i] * invH;
        const float tyreSpring = L.contactStiffness[i] * deflection;
        // pressure / (camber radius x radius / d^2 x 0.001 + 1), as one division.
        const float d2 = deflection * deflection;
        const float p = L.pressure[i] * d2 / (L.camberRadius[i] * radius * 0.001f + d2);
        const bool pushes = p > 0 && p <= std::numeric_limits<float>::max();
        const float effectivePressure = pushes ? p : 0.0f;
        const float load = (previous > 0 ? damped : 0.0f) + effectivePressure * tyreSpring;
        const float rimLimit = (radius - L.rimRadius[i]) - 0.02f;
        const bool onRim = !(deflection <= rimLimit);
        const float length = tyreSpring / tyreWidth;  // the contact is the tyre's width
        L.contactLength[i] = onRim ? 0.0f : tyreWidth > 0 ? length : 0.0f;
        const float pressureGrip = onRim ? 0.25f : PressureGrip(L.mu[i], effectivePressure);
        const float rimLoad = load + (deflection - rimLimit) * L.wheelMass[i] * 50000.0f;
        L.load[i] = onRim ? rimLoad : load;
        L.pressureGrip[i] = pressureGrip;
        const float frictionLimit = pressureGrip * effectivePressure * tyreSpring;
        L.frictionLimit[i] = frictionLimit;
        L.peakSlip[i] = PeakSlipOf(frictionLimit, L.k[i], L.invK[i], radius, L.invRadius[i], L.initialSlope[i]);
    }
}

// Each lane as the scalar stages would work it. Every value is loaded and worked out first and then chosen, in
// place of each branch, so the loop holds no branch to vectorise around: the work a branch would skip is done and
// dropped (lanes only hold finite inputs, and floating-point exceptions are masked).
// Inlined into its caller, whose lanes are its own: through a pointer the compiler could not tell that a load
// one selection leaves out is safe, and would keep the branch.
[[gnu::always_inline]] inline void RunLanes(TyreLanes& L, const FloatMat3& orientation, bool full, float invH,
                                            bool catchUp) {
    const float (&m)[3][3] = orientation.m;
    for (int i = 0; i < TyreLaneCount; ++i) {
        const float airHeat = L.airHeat[i], airMass = L.airMass[i], setPressure = L.setPressure[i];
        const bool punctured = L.punctured[i] != 0;
        const float patchFactor = L.patchFactor[i], radius = L.radius[i];
        const float reciprocal = 1.0f / radius;
        const float invRadius = radius > 0 ? reciprocal : 0.0f;
        L.invRadius[i] = invRadius;
        const float sideDeflection = L.sideDeflection[i];
        const FloatVec3 a = {L.axisX[i], L.axisY[i], L.axisZ[i]};
        const FloatVec3 offset = {L.offsetX[i], L.offsetY[i], L.offsetZ[i]};
        const bool steered = L.steered[i] != 0;
        const float cs = L.steerCos[i], sn = L.steerSin[i];
        const FloatVec3 axis = {L.steerX[i], L.steerY[i], L.steerZ[i]};
        const FloatVec3 attachment = {L.attachX[i], L.attachY[i], L.attachZ[i]};
        const FloatVec3 n = {L.normalX[i], L.normalY[i], L.normalZ[i]};
        const FloatVec3 ground = {L.groundX[i], L.groundY[i], L.groundZ[i]};
        const float camberRadius = L.camberRadius[i], tyreWidth = L.tyreWidth[i];
        const float meanThickness = (L.thickness[0][i] + L.thickness[1][i] + L.thickness[2][i]) * (1.0f / 3.0f);

        // Pressure, and the patch stiffness: a tyre without gauge pressure has no patch spring (0 < k <= the
        // largest float is "finite and positive").
        const float capacity = airMass * AirHeatCapacity;
        const float heated = airHeat / capacity;
        const float air = capacity > 0 ? heated : AmbientTemperature;
        const float warm = air / AmbientTemperature * (AtmosphericPressure + setPressure) - AtmosphericPressure;
        const float flat = 0.1f * setPressure;
        const float pressure = punctured ? flat : warm;
        const float stiffness = patchFactor * pressure * PressureFactor;
        const bool spring = stiffness > 0;
        const bool finite = stiffness <= std::numeric_limits<float>::max();
        const float k = spring && finite ? stiffness : 0.0f;
        const float inverse = 1.0f / k;
        L.pressure[i] = pressure;
        L.k[i] = k;
        L.invK[i] = k > 0 ? inverse : 0.0f;

        // The wheel's frame: the spin axis leans with the patch's side deflection; a steered wheel turns its
        // centre and spin axis about the steering axis (Rodrigues' formula).
        const float lean = sideDeflection * (0.5f * invRadius);
        const bool below = lean < -1.0f, above = lean > 1.0f;
        const float c = below ? -1.0f : above ? 1.0f : lean;
        const float s = std::sqrt(1.0f - c * c);
        const float t = 1.0f - cs;
        const FloatVec3 upright = {s * a.x - c * a.z, a.y, s * a.z + c * a.x};
        const FloatVec3 turnedCentre = offset * cs + Cross(axis, offset) * sn + axis * (Dot(axis, offset) * t);
        const FloatVec3 turnedSpin = upright * cs + Cross(axis, upright) * sn + axis * (Dot(axis, upright) * t);
        const FloatVec3 centre = {steered ? turnedCentre.x : offset.x, steered ? turnedCentre.y : offset.y,
                                  steered ? turnedCentre.z : offset.z};
        const FloatVec3 axle = {steered ? turnedSpin.x : upright.x, steered ? turnedSpin.y : upright.y,
                                steered ? turnedSpin.z : upright.z};
        const FloatVec3 world = attachment + Mul(m, centre);
        const FloatVec3 spin = Mul(m, axle);
        L.centreX[i] = world.x, L.centreY[i] = world.y, L.centreZ[i] = world.z;
        L.spinX[i] = spin.x, L.spinY[i] = spin.y, L.spinZ[i] = spin.z;

        // Where the tyre meets the ground: r = spin axis x normal (as a unit vector; one of no length stays as
        // it is), l = n x r, and the lowest point of the tyre leant over by the camber, within its width.
        const FloatVec3 across = Cross(spin, n);
        const float length = std::sqrt(Dot(across, across));
        const float unit = 1.0f / length;
        const FloatVec3 scaled = across * unit;
        const bool hasLength = length > 0;
        const FloatVec3 r = {hasLength ? scaled.x : across.x, hasLength ? scaled.y : across.y,
                             hasLength ? scaled.z : across.z};
        const FloatVec3 l = Cross(n, r);
        const float q = Dot(spin, n);
        const float aq = std::fabs(q);
        const float rest = 1.0f - q * q;
        const float up = std::sqrt(rest > 0.0f ? rest : 0.0f);
        const FloatVec3 leant = ((l * -q + n * up) - n) * camberRadius;
        const float lateral = std::fabs(Dot(leant, l));
        const float halfWidth = tyreWidth * 0.5f;
        const FloatVec3 narrowed = leant * (halfWidth / lateral);
        const bool wide = lateral > halfWidth;
        const FloatVec3 within = {wide ? narrowed.x : leant.x, wide ? narrowed.y : leant.y,
                                  wide ? narrowed.z : leant.z};
        const FloatVec3 flattened = within * ((1.0f - aq) * 7.4626865f);
        const bool onEdge = aq > 0.866f;
        const FloatVec3 o = {onEdge ? flattened.x : within.x, onEdge ? flattened.y : within.y,
                             onEdge ? flattened.z : within.z};
        const FloatVec3 bottom = world + o;
        L.rollX[i] = r.x, L.rollY[i] = r.y, L.rollZ[i] = r.z;
        L.sideX[i] = l.x, L.sideY[i] = l.y, L.sideZ[i] = l.z;
        L.bottomX[i] = bottom.x, L.bottomY[i] = bottom.y, L.bottomZ[i] = bottom.z;
        L.camberCosine[i] = q;
        L.depth[i] = Dot(ground - bottom, n) + meanThickness - 0.03f * radius;
        const float clean = 1.0f - L.dirt[i];
        L.surfaceFactor[i] = L.loose[i] != 0 ? 1.0f : clean;
    }
    if (full) RunFullStepLanes(L, invH, catchUp);
}

// The lane's results into the wheel and its frame.
void TakeLane(Wheel& w, TyreFrame& f, const TyreLanes& L, int i) {
    w.pressure = L.pressure[i];
    f.k = L.k[i];
    f.invK = L.invK[i];
    w.inversePatchStiffness = f.invK;
    f.centre = {L.centreX[i], L.centreY[i], L.centreZ[i]};
    f.spin = {L.spinX[i], L.spinY[i], L.spinZ[i]};
    f.weight = {0, 0, f.gravity * w.wheelMass};
    f.extra = f.extraIn + f.weight;
    f.surface = L.surface[i];
    f.loose = f.surface->loose != 0;
    f.surfaceFactor = L.surfaceFactor[i];
}

void Contact(Wheel& w, TyreFrame& f, const TyreLanes& L, int i) {
    f.contact = false;
    if (!w.groundValid) return;
    const Axle& axle = f.axle;
    f.n = w.ground.normal;
    f.r = {L.rollX[i], L.rollY[i], L.rollZ[i]};
    f.l = {L.sideX[i], L.sideY[i], L.sideZ[i]};
    w.camberCosine = L.camberCosine[i];
    FloatVec3 bottom = {L.bottomX[i], L.bottomY[i], L.bottomZ[i]};
    float depth = L.depth[i];
    f.rimLimit = (f.radius - axle.rimRadius) - 0.02f;

    if (f.reduced) {
        if (w.punctured) depth -= f.rimLimit;
        w.compression += depth;
        if (!(w.compression > 0)) return;
        w.suspensionVelocity = w.onGround ? Clamp(depth * f.invH, -16.0f, 16.0f) * 0.333f : 0.0f;
        w.UpdateGeometry(axle);
        w.contactWidth = axle.tyreWidth;
        w.forcePoint = bottom + f.n * depth;
        w.load = w.springRate * w.compression - f.gravity * w.wheelMass;
        w.deflection = 0;
    } else {
        if (!(depth > 0)) return;
        w.deflection = depth;
        w.contactWidth = axle.tyreWidth;
        w.forcePoint = bottom + f.n * w.deflection;
    }
    f.contact = true;
}

void NoContact(Wheel& w, TyreFrame& f) {
    if (f.reduced) {
        w.compression = 0;
        w.suspensionVelocity = 0;
        w.UpdateGeometry(f.axle);
    }
    w.deflection = 0;
    w.force = {0, 0, 0};
    w.rollingDirection = {0, 0, 0};
    w.patch = {0, 0, 0};
    w.patchDeflection[0] = w.patchDeflection[1] = 0;
    w.slip = w.cappedSlip = 0;
    w.frictionLimit = w.frictionCoefficient = w.pressureGrip = 0;
    w.load = w.contactWidth = w.contactLength = 0;
    for (float& z : w.zoneLoads) z = 0;
    w.centreMemory = f.centre;
    w.forcePoint = f.centre;
    w.onGround = 0;
}

void Grip(Wheel& w, TyreFrame& f, const TyreLanes& L, int i) {
    TreadSegment& seg = w.segments[f.segment];
    if (f.reduced) {
        // The contact segment's zones alike.
        const float optimum = Optimum(*f.type);
        const float grip = w.gripFactors[1];
        f.treadTravel = std::fabs(f.radius * w.angleIncrement);
        const float heatPerThickness = f.axle.heatWidth * TreadHeatCapacity;
        float sum = 0;
        for (const TreadZone& z : seg.zones)
            sum += CoreZoneGrip(z.thickness, z.coreHeat, heatPerThickness, optimum) * grip;
        f.mu = sum * f.surfaceFactor * 0.333f;
        w.pressureGrip = PressureGrip(f.mu, w.pressure);
        w.contactLength = w.punctured ? 0.0f : w.contactWidth;
        return;
    }
    for (int z = 0; z < TreadZoneCount; ++z) {
        seg.zones[z].coreHeat = L.heatedCore[z][i];
        w.zoneLoads[z] = L.zoneLoads[z][i];
    }
    seg.innerWallHeat = L.heatedInnerWall[i];
    seg.outerWallHeat = L.heatedOuterWall[i];
    w.driveTorque = L.resistedTorque[i];
    f.treadTravel = L.treadTravel[i];
    f.mu = L.mu[i];
}

void VerticalForce(Wheel& w, TyreFrame& f, const TyreLanes& L, int i) {
    if (f.reduced) {
        w.frictionLimit = w.pressureGrip * w.load;
        w.force = f.n * w.load;
        w.peakSlip = PeakSlipOf(w.frictionLimit, f.k, f.invK, f.radius, f.invRadius, Curve(f.loose, false).initialSlope);
    } else {
        w.load = L.load[i];
        w.contactLength = L.contactLength[i];
        w.pressureGrip = L.pressureGrip[i];
        w.force = f.n * w.load;
        w.frictionLimit = L.frictionLimit[i];
        w.peakSlip = L.peakSlip[i];
    }
    w.loosePeakSlip = f.loose ? w.peakSlip * 2.0f : w.peakSlip;
}

void Patch(Wheel& w, TyreFrame& f) {
    const float k = f.k;
    float cap = 0.999f * k * (f.radius - f.axle.rimRadius);
    FloatVec3 d = f.centre - w.centreMemory;
    w.centreMemory = f.centre;
    w.rollingDirection = f.r;
    float g = Dot(d, f.r);
    float dl = Dot(d, f.l);
    float t = f.radius * w.angleIncrement;
    float pr = Dot(w.patch, f.r);
    float pl = Dot(w.patch, f.l);
    float ag = std::fabs(g);
    f.roadRate = ag * f.invH * f.invRadius;
    w.cappedSlip = 0;
    f.patchForceSize = 0;
    f.sliding = 0;
    float dx, dy;
    f.lowSpeed = f.roadRate < LowSpeedThreshold || w.contactLength == 0;
    if (f.lowSpeed) {
        float theta = std::fabs(w.angleIncrement);
        dx = pr * (1.0f - theta) + t - g;
        dy = pl * (1.0f - theta) - dl;
        w.frictionCoefficient = f.loose ? 1.0f : 0.95f;
        w.frictionLimit = Min(w.frictionLimit * w.frictionCoefficient, cap);
        float limit = w.frictionLimit;
        float fx = 2.0f * k * dx, fy = k * dy;
        float size = std::sqrt(fx * fx + fy * fy);
        if (size > limit && size > 0) {
            w.cappedSlip = CappedSlipFactor * w.peakSlip;
            f.sliding = (size - limit) * f.invK;
            float scale = Max(limit, 0.0f) / size;
            dx *= scale;
            dy *= scale;
            size = Max(limit, 0.0f);
        }
        f.patchForceSize = size;
        w.slip = 0;
    } else {
        const float invAg = 1.0f / ag;
        float sx = (t - g) * LongitudinalSlipWeight * invAg;
        float sy = -0.1f * w.camberCosine - dl * invAg;
        float slip = std::sqrt(sx * sx + sy * sy);
        float peak = w.peakSlip;
        const float invPeak = 1.0f / peak;  // the peak slip is at least 0.001
        if (!f.loose) {
            w.loosePeakSlip = peak;
            if (slip > peak) {
                // Past the peak a spinning or locked wheel's weighted slip fades to the plain ratio.
                float plain = (t - g) * invAg;
                float u = (slip - peak) * (1.0f / 3.0f) * invPeak;
                sx = u < 1.0f ? sx + (plain - sx) * ((3.0f - 2.0f * u) * u * u) : plain;
                slip = std::sqrt(sx * sx + sy * sy);
            }
        }
        f.sliding = ag * slip;
        w.cappedSlip = Min(slip, CappedSlipFactor * peak);
        const TyreCurve& longitudinal = Curve(f.loose, false);
        const TyreCurve& lateral = Curve(f.loose, true);
        float x = longitudinal.peakSlip * slip * invPeak;
        // The two curves of a surface end at the same slip: one step serves both.
        float steps = x * longitudinal.inverseStep;
        float muX = longitudinal.LookupSteps(steps);
        float muY = lateral.LookupSteps(lateral.step == longitudinal.step ? steps : x * lateral.inverseStep);
        float blend = f.reduced ? 0.2f : 0.05f;
        if (slip >= 0.0001f) {
            const float invSlip = 1.0f / slip;
            float share = sy * invSlip;
            float mu = muX + (muY - muX) * share * share;
            w.frictionCoefficient = mu;
            if (x > 0.001f) {
                float xs = x * longitudinal.initialRatio;
                f.sliding *= (xs - mu) / xs;
            }
            float size = Min(mu * w.frictionLimit, cap);
            f.patchForceSize = size;
            float perSlip = size * invSlip * f.invK;
            float targetX = perSlip * sx * (1.0f / LongitudinalSlipWeight);
            float targetY = perSlip * sy;
            dx = pr + (targetX - pr) * blend;
            dy = pl + (targetY - pl) * blend;
        } else {
            w.frictionCoefficient = muX;
            f.sliding = 0;
            dx = pr * (1.0f - blend);
            dy = pl * (1.0f - blend);
        }
        w.slip = slip;
    }
    w.patchDeflection[0] = dx;
    w.patchDeflection[1] = dy;
}

void WearAndDirt(Wheel& w, TyreFrame& f) {
    if (f.reduced || f.catchUp) return;
    TreadSegment& seg = w.segments[f.segment];
    float width = f.axle.heatWidth;
    if (!(width > 0)) return;
    const float invWidth = 1.0f / width;
    if (f.loose) {
        float amount = f.surface->dirtAmount * 0.01f;
        if (seg.dirt < amount)
            seg.dirt = Min(seg.dirt + 4e-6f * invWidth * w.frictionLimit * amount * f.treadTravel, 0.16f);
        return;
    }
    seg.dirt -= 6e-8f * invWidth * w.frictionLimit * seg.dirt * f.treadTravel;
    if (seg.dirt < 0.01f) seg.dirt = 0;
    if (w.punctured) return;
    float total = w.zoneLoads[0] + w.zoneLoads[1] + w.zoneLoads[2];
    if (!(total > 0)) return;
    float floor = 0.009f * f.radius;
    const float workPerLoad = f.patchForceSize * f.sliding / total;
    const float heating = f.type->heatingFactor, wearRate = f.type->wearRate;
    float dirt = seg.dirt;
    for (int i = 0; i < TreadZoneCount; ++i) {
        TreadZone& z = seg.zones[i];
        float work = w.zoneLoads[i] * workPerLoad;
        z.surfaceHeat += work * heating * 0.00032f;
        dirt -= 1e-6f * invWidth * dirt * work;
        if (dirt < 0.01f) dirt = 0;
        if (f.isRemote) continue;
        z.thickness -= work * wearRate;
        if (z.thickness < floor) {
            z.thickness = floor;
            w.punctured = 1;
        }
    }
    seg.dirt = dirt;
}

void PatchForce(Wheel& w, TyreFrame& f) {
    if (f.k > 0) {
        float dx = w.patchDeflection[0], dy = w.patchDeflection[1];
        FloatVec3 spring = (f.r * (2.0f * dx) + f.l * dy) * f.k;
        FloatVec3 next = f.r * dx + f.l * dy;
        FloatVec3 total = spring;
        if (!f.reduced) total += (next - w.patch) * (f.invH * f.axle.tyreDamping);
        w.force += total;
        w.patch = next;
        w.forcePoint += next;
        w.driveTorque -= Dot(spring, f.r) * f.radius;
        if (f.reduced && f.lowSpeed) w.driveTorque *= f.roadRate / LowSpeedThreshold;
    }
    f.extra += w.force;
    w.onGround = 1;
    if (w.ground.body) w.ground.body->TakeWheelReaction(w.force, w.ground.hitPoint, f.h);
}

void BodyProbe(Wheel& w, TyreFrame& f) {
    WheelContact& probe = w.bodyProbe;
    FloatVec3 point = f.attachment + f.spin * (w.side * (f.axle.tyreWidth * 0.5f + f.axle.uprightOffset));
    float p = w.side != 0 && w.bodyProbeValid ? Dot(probe.point - point, probe.normal) : 0.0f;
    if (!(p > 0)) {
        probe.anchor = point;
        probe.previousDepth = 0;
        w.bodyContact = 0;
        return;
    }
    FloatVec3 contact = point + probe.normal * p;
    float stiffness = f.car.stiffness, damping = f.car.damping;
    if (probe.body && (f.car.simulationRevision < 15 || probe.body->IsSolid())) {
        stiffness = Min(stiffness, probe.body->ContactStiffness());
        damping = Min(damping, probe.body->ContactDamping());
    }
    float speed = Clamp((p - probe.previousDepth) * f.invH, -4.0f, 4.0f);
    float normalForce = stiffness * p + speed * damping;
    if (f.car.contactForceTotal) *f.car.contactForceTotal += probe.normal * normalForce;
    FloatVec3 friction = {0, 0, 0};
    float limit = probe.friction * f.car.friction * normalForce;
    if (!(limit >= 0.01f) || !(stiffness > 0)) {
        probe.anchor = contact;
    } else {
        friction = (probe.anchor - contact) * stiffness;
        float size = Length(friction);
        if (size > limit) {
            friction = friction * (limit / size);
            probe.anchor = contact + friction * (1.0f / stiffness);
        }
    }
    FloatVec3 total = probe.normal * normalForce + friction;
    w.force += total;
    if (probe.body) probe.body->TakeWheelReaction(total, probe.hitPoint, f.h);
    w.bodyContact = 1;
    probe.previousDepth = p;
}

void Suspension(Wheel& w, TyreFrame& f) {
    if (w.suspensionType == 0) return;
    FloatVec3 a = Mul(f.orientation, w.suspensionAxis);
    f.axialForce = Dot(f.extra, a);
    float damping = w.suspensionVelocity <= 0 ? w.bumpDamping : w.reboundDamping;
    float s = f.axialForce - (damping * w.suspensionVelocity + w.springRate * w.compression - w.antiRollForce);
    if ((s <= 0 && w.compression <= 0) || (s > 0 && w.compression >= w.maxTravel)) s = 0;
    w.force -= a * s;
    if (!f.reduced && w.wheelMass > 0)
        w.suspensionVelocity = Clamp(w.suspensionVelocity + s * (f.h / w.wheelMass), -16.0f, 16.0f);
}

// Bends one arm; the state shows bent, or broken at the cap of a third of the arm's length.
void BendArm(float& bend, uint8_t& state, float amount, float armLength) {
    if (state == DamageBroken || !(amount > 0)) return;
    bend += amount;
    float cap = 0.333f * armLength;
    if (bend >= cap) {
        bend = cap;
        state = DamageBroken;
    } else {
        state = DamageBent;
    }
}

void Damage(Wheel& w, TyreFrame& f) {
    if (f.reduced || w.suspensionType == 0) return;
    if (w.axialStrength > 0 && f.axialForce > w.axialStrength && w.damage[DamageBend] != DamageBroken) {
        float x = f.axialForce / w.axialStrength - 1.0f;
        w.bend += x * x * w.bendRate * f.radius * f.h;
        if (w.bend > 0.03f * f.radius) {
            w.bend = 0.03f * f.radius;
            w.Break();
        } else {
            w.damage[DamageBend] = DamageBent;
        }
    }
    if (w.side == 0 || !(w.lateralStrength > 0)) return;
    float lateral = -w.side * Dot(f.spin, w.force);
    if (!(lateral > w.lateralStrength)) return;
    float over = lateral / w.lateralStrength - 1.0f;
    float x = over * over;
    bool probeHit = w.bodyContact != 0;
    if (probeHit && w.damage[DamageSteering] != DamageBroken) {
        float limit = PiFloat / 8.0f;
        float forward = Dot(w.bodyProbe.normal, Column(f.orientation, 1));
        w.steerOffset -= forward * (PiFloat / 3.0f) * x * f.h;
        if (std::fabs(w.steerOffset) >= limit) {
            w.steerOffset = std::copysign(limit, w.steerOffset);
            w.damage[DamageSteering] = DamageBroken;
        } else {
            w.damage[DamageSteering] = DamageBent;
        }
    }
    float s2 = 0;
    if (w.suspensionType == 4 && probeHit) s2 = (1.0f - Dot(w.bodyProbe.normal, Column(f.orientation, 2))) * 0.5f;
    float s1 = 1.0f - s2;
    if (w.suspensionType == 3 || w.suspensionType == 4)
        BendArm(w.armBends[0], w.damage[DamageFirstArm], x * w.armBendRate * s1 * f.axle.armLength * f.h,
                f.axle.armLength);
    if (w.suspensionType == 4)
        BendArm(w.armBends[1], w.damage[DamageSecondArm], x * w.armBendRate * s2 * f.axle.secondArmLength * f.h,
                f.axle.secondArmLength);
}

void SurfaceDrag(Wheel& w, TyreFrame& f) {
    float drag = f.surface->drag;
    if (!w.onGround || drag == 0 || !(f.k > 0)) {
        w.dragAnchor = w.centreMemory;
        return;
    }
    FloatVec3 v = (w.dragAnchor - w.centreMemory) * f.k;
    float limit = drag * w.load;
    if (!(limit >= 0.01f)) {
        w.dragAnchor = w.centreMemory;
        return;
    }
    float size = Length(v);
    if (size > limit) {
        v = v * (limit / size);
        w.dragAnchor = w.centreMemory + v * (1.0f / f.k);
    }
    w.force += v;
}

void Spin(Wheel& w, TyreFrame& f, float brakeTorque) {
    if (w.spinInertia > 0) {
        const float hPerInertia = f.h / w.spinInertia;
        w.spinSpeed += w.driveTorque * hPerInertia;
        float brake = Max(0.0f, brakeTorque) * hPerInertia;
        // The brake stops the wheel but never turns it backwards.
        if (std::fabs(w.spinSpeed) <= brake) w.spinSpeed = 0;
        else w.spinSpeed -= std::copysign(brake, w.spinSpeed);
    }
    w.angleIncrement = w.spinSpeed * f.h;
    if (!f.axle.locked) w.angle = WrapWheelAngle(w.angle + w.angleIncrement);
}

// The rest of one wheel's step, after its lane.
// `segment` is the wheel's contact segment, which stays until its spin at the end.
void FinishTyreStep(const TyreStepWheel& in, const TyreLanes& L, int lane, int segment, const FloatMat3& orientation,
                    float* steeringSink, float h, float invH, float gravity, const TyreStepCar& car, bool isRemote) {
    Wheel& w = *in.wheel;
    const Axle& axle = *in.axle;
    TyreFrame f{axle, orientation, in.attachment, h, invH, gravity, steeringSink == nullptr, isRemote, car.catchUp,
                car, in.extraForce};
    f.radius = L.radius[lane];
    f.invRadius = L.invRadius[lane];
    f.type = &TypeOf(axle);
    f.segment = segment;
    w.force = {0, 0, 0};

    TakeLane(w, f, L, lane);
    Contact(w, f, L, lane);
    if (f.contact) {
        Grip(w, f, L, lane);
        VerticalForce(w, f, L, lane);
        if (f.k > 0) {
            Patch(w, f);
            WearAndDirt(w, f);
        } else {
            // No tyre spring: the tyre carries load but no friction.
            w.patch = {0, 0, 0};
            w.patchDeflection[0] = w.patchDeflection[1] = 0;
            w.slip = w.cappedSlip = 0;
            w.centreMemory = f.centre;
        }
        PatchForce(w, f);
    } else {
        NoContact(w, f);
    }
    BodyProbe(w, f);
    Suspension(w, f);
    Damage(w, f);
    w.force += in.extraForce + f.weight;
    SurfaceDrag(w, f);
    if (!f.reduced && w.axleIndex == 1 && steeringSink)
        *steeringSink += Dot(Cross(w.forcePoint - in.attachment, w.force), Mul(orientation, w.steeringAxis));
    Spin(w, f, in.brakeTorque);
}

}  // namespace

float ZoneGrip(float kelvin, float optimumKelvin) {
    float u = (kelvin - optimumKelvin) / 60.0f;
    return 0.5f / (u * u + 1.0f) + 0.5f;
}

void TyreForceSteps(const TyreStepWheel* wheels, int count, const FloatMat3& orientation, float* steeringSink,
                    float h, float invH, float gravity, const TyreStepCar& car, bool isRemote) {
    for (int first = 0; first < count; first += TyreLaneCount) {
        const int n = count - first < TyreLaneCount ? count - first : TyreLaneCount;
        TyreLanes lanes;
        int segments[TyreLaneCount];
        for (int i = 0; i < n; ++i) {
            const TyreStepWheel& in = wheels[first + i];
            segments[i] = in.wheel->ContactSegment(isRemote);
            FillLane(lanes, i, *in.wheel, *in.axle, in.attachment, segments[i]);
        }
        for (int i = n; i < TyreLaneCount; ++i) CopyLane(lanes, i, 0);
        RunLanes(lanes, orientation, steeringSink != nullptr, invH, car.catchUp);
        // In the wheels' order: they share the steering sum, the contact force total and the bodies they touch.
        for (int i = 0; i < n; ++i)
            FinishTyreStep(wheels[first + i], lanes, i, segments[i], orientation, steeringSink, h, invH, gravity, car,
                           isRemote);
    }
}

void Wheel::TyreForceStep(const Axle& axle, const FloatMat3& orientation, const FloatVec3& attachment,
                          float brakeTorque, float* steeringSink, float h, float invH, float gravity,
                          const TyreStepCar& car, const FloatVec3& extraForce, bool isRemote) {
    const TyreStepWheel one{this, &axle, attachment, brakeTorque, extraForce};
    TyreForceSteps(&one, 1, orientation, steeringSink, h, invH, gravity, car, isRemote);
}
