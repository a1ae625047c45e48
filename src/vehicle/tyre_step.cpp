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

// Values shared by the wheels of one call.
struct TyreBlock {
    const FloatMat3& orientation;
    float* steeringSink;
    float h, invH, gravity;
    bool reduced, isRemote, catchUp;
    const TyreStepCar& car;
};

// Values of one wheel shared by its stages, all set by BeginTyreStep (the contact's once there is one).
struct TyreFrame {
    const TyreStepWheel* in;
    const Axle* axle;
    int segment;
    float radius;
    float invRadius;           // 1 / radius, 0 without a radius
    float k;                   // patch stiffness; 0 when the tyre spring does not work
    float invK;                // 1 / k, 0 without a spring
    FloatVec3 centre;          // lowest point of the upright tyre
    FloatVec3 spin;            // spin axis, world
    const SurfaceKind* surface;
    bool loose;
    float surfaceFactor;

    bool contact;
    FloatVec3 n;
    float rimLimit;
    float mu;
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


// The tyre step's values for up to four wheels of a car laid side by side, stage after stage (the stages that
// branch per wheel read and write the wheel between them). Every lane runs the same operations in the same order
// with no branch, so the compiler works the lanes in one vector register without reassociating anything: each
// wheel's values are bit for bit those it gets alone, in every build. Lanes past the last wheel repeat the first.
struct TyreLanes {
    // In: what stays through a car step's sub-steps.
    TyreLaneConstants c;
    // In: the wheel and the ground probe.
    float punctured[TyreLaneCount], invRadius[TyreLaneCount], sideDeflection[TyreLaneCount];
    float axisX[TyreLaneCount], axisY[TyreLaneCount], axisZ[TyreLaneCount];          // spin axis, car axes
    float offsetX[TyreLaneCount], offsetY[TyreLaneCount], offsetZ[TyreLaneCount];    // centre offset, car axes
    float steered[TyreLaneCount], steerCos[TyreLaneCount], steerSin[TyreLaneCount];
    float steerX[TyreLaneCount], steerY[TyreLaneCount], steerZ[TyreLaneCount];       // steering axis
    float attachX[TyreLaneCount], attachY[TyreLaneCount], attachZ[TyreLaneCount];
    float normalX[TyreLaneCount], normalY[TyreLaneCount], normalZ[TyreLaneCount];    // ground normal
    float groundX[TyreLaneCount], groundY[TyreLaneCount], groundZ[TyreLaneCount];    // ground point
    // The contact segment's tread and what the full step's grip needs besides.
    float thickness[TreadZoneCount][TyreLaneCount], coreHeat[TreadZoneCount][TyreLaneCount];
    float surfaceHeat[TreadZoneCount][TyreLaneCount];
    float innerWall[TyreLaneCount], outerWall[TyreLaneCount];
    float angleIncrement[TyreLaneCount], deflectionSum[TyreLaneCount];
    float dirt[TyreLaneCount], driveTorque[TyreLaneCount], previousDeflection[TyreLaneCount];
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

    // In of the later stages, once each wheel's contact is known (the vertical force's values above are the
    // wheel's then, also in reduced simulation). 1 or 0 for a wheel on the ground, and with a working spring.
    float contact[TyreLaneCount], sprung[TyreLaneCount];
    float memoryX[TyreLaneCount], memoryY[TyreLaneCount], memoryZ[TyreLaneCount];     // the last centre
    float patchX[TyreLaneCount], patchY[TyreLaneCount], patchZ[TyreLaneCount];        // the kept patch
    float forceX[TyreLaneCount], forceY[TyreLaneCount], forceZ[TyreLaneCount];        // the vertical force
    float pointX[TyreLaneCount], pointY[TyreLaneCount], pointZ[TyreLaneCount];        // the force point
    float torque[TyreLaneCount], spinSpeed[TyreLaneCount], angle[TyreLaneCount];
    float suspended[TyreLaneCount], travelX[TyreLaneCount], travelY[TyreLaneCount], travelZ[TyreLaneCount];
    float compression[TyreLaneCount], travelSpeed[TyreLaneCount];
    float bumpDamping[TyreLaneCount], reboundDamping[TyreLaneCount], springRate[TyreLaneCount];
    float antiRoll[TyreLaneCount];
    // Out of the slip over the tyre curves.
    float roadRate[TyreLaneCount], lowSpeed[TyreLaneCount], slip[TyreLaneCount], cappedSlip[TyreLaneCount];
    float patchForceSize[TyreLaneCount], sliding[TyreLaneCount], frictionCoefficient[TyreLaneCount];
    float limit[TyreLaneCount], deflectionX[TyreLaneCount], deflectionY[TyreLaneCount];
    float slipX[TyreLaneCount], slipY[TyreLaneCount], curveSlip[TyreLaneCount], rollingSlip[TyreLaneCount];
    float along[TyreLaneCount], cap[TyreLaneCount], patchR[TyreLaneCount], patchL[TyreLaneCount];
    float heldX[TyreLaneCount], heldY[TyreLaneCount], heldSize[TyreLaneCount], heldSliding[TyreLaneCount];
    float steps[TyreLaneCount], lateralSteps[TyreLaneCount], muX[TyreLaneCount], muY[TyreLaneCount];
    // Out of wear and dirt.
    float looseDirt[TyreLaneCount], cleanedDirt[TyreLaneCount], totalLoad[TyreLaneCount], wornDirt[TyreLaneCount];
    float wornHeat[TreadZoneCount][TyreLaneCount], wornThickness[TreadZoneCount][TyreLaneCount];
    float wornPunctured[TyreLaneCount];
    // Out of the patch force, the suspension and the spin.
    float pushedX[TyreLaneCount], pushedY[TyreLaneCount], pushedZ[TyreLaneCount];     // the force
    float keptX[TyreLaneCount], keptY[TyreLaneCount], keptZ[TyreLaneCount];           // the patch
    float movedX[TyreLaneCount], movedY[TyreLaneCount], movedZ[TyreLaneCount];        // the force point
    float baseX[TyreLaneCount], baseY[TyreLaneCount], baseZ[TyreLaneCount];           // extra force + weight
    float pullX[TyreLaneCount], pullY[TyreLaneCount], pullZ[TyreLaneCount];           // the suspension's
    float resisted[TyreLaneCount], axialForce[TyreLaneCount], sprungSpeed[TyreLaneCount];
    float spun[TyreLaneCount], increment[TyreLaneCount], turned[TyreLaneCount];
};

float Optimum(const TyreType& type) { return type.optimumTemperature + 273.15f; }

const TyreType& TypeOf(const Axle& axle) {
    return TyreTypes[axle.tyreType >= 0 && axle.tyreType < TyreTypeCount ? axle.tyreType : 0];
}

// What stays through a car step's sub-steps: the axle's and tyre type's figures, the wheel's air, mass and
// surface, and its part of the step's brake torque and extra force.
void FillConstants(TyreLaneConstants& C, int i, const TyreStepWheel& in) {
    const Wheel& w = *in.wheel;
    const Axle& axle = *in.axle;
    C.airHeat[i] = w.airHeat;
    C.airMass[i] = w.airMass;
    C.setPressure[i] = w.setPressure;
    C.patchFactor[i] = axle.patchFactor;
    C.radius[i] = axle.tyreRadius;
    C.camberRadius[i] = axle.camberRadius;
    C.tyreWidth[i] = axle.tyreWidth;
    C.grip[i] = w.gripFactors[1];
    const TyreType& type = TypeOf(axle);
    C.optimum[i] = Optimum(type);
    C.heating[i] = type.heatingFactor;
    C.heatPerThickness[i] = axle.heatWidth * TreadHeatCapacity;
    C.heatWidth[i] = axle.heatWidth;
    C.wearRate[i] = type.wearRate;
    C.surface[i] = &GetSurfaceKind(w.surfaceKind);
    C.dirtAmount[i] = C.surface[i]->dirtAmount * 0.01f;
    const bool loose = C.surface[i]->loose != 0;
    C.loose[i] = loose ? 1.0f : 0.0f;
    C.initialSlope[i] = Curve(loose, false).initialSlope;
    C.tyreDamping[i] = axle.tyreDamping;
    C.contactStiffness[i] = axle.contactStiffness;
    C.rimRadius[i] = axle.rimRadius;
    C.wheelMass[i] = w.wheelMass;
    C.spinInertia[i] = w.spinInertia;
    C.maxTravel[i] = w.maxTravel;
    C.locked[i] = axle.locked ? 1.0f : 0.0f;
    C.brakeTorque[i] = in.brakeTorque;
    C.extraX[i] = in.extraForce.x, C.extraY[i] = in.extraForce.y, C.extraZ[i] = in.extraForce.z;
}

void CopyConstants(TyreLaneConstants& C, int to, int from) {
    float* const inputs[] = {C.airHeat, C.airMass, C.setPressure, C.patchFactor, C.radius, C.camberRadius,
                             C.tyreWidth, C.grip, C.optimum, C.heating, C.heatPerThickness, C.heatWidth,
                             C.wearRate, C.dirtAmount, C.loose, C.initialSlope, C.tyreDamping, C.contactStiffness,
                             C.rimRadius, C.wheelMass, C.spinInertia, C.maxTravel, C.locked, C.brakeTorque,
                             C.extraX, C.extraY, C.extraZ};
    for (float* a : inputs) a[to] = a[from];
    C.surface[to] = C.surface[from];
}

void FillLane(TyreLanes& L, int i, const Wheel& w, const FloatVec3& attachment, int segment) {
    L.punctured[i] = w.punctured ? 1.0f : 0.0f;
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
    const TreadSegment& seg = w.segments[segment];
    for (int z = 0; z < TreadZoneCount; ++z) {
        L.thickness[z][i] = seg.zones[z].thickness;
        L.coreHeat[z][i] = seg.zones[z].coreHeat;
        L.surfaceHeat[z][i] = seg.zones[z].surfaceHeat;
    }
    L.innerWall[i] = seg.innerWallHeat;
    L.outerWall[i] = seg.outerWallHeat;
    L.angleIncrement[i] = w.angleIncrement;
    L.deflectionSum[i] = std::fabs(w.patchDeflection[0]) + std::fabs(w.patchDeflection[1]);
    L.dirt[i] = seg.dirt;
    L.driveTorque[i] = w.driveTorque;
    L.previousDeflection[i] = w.deflection;
}

void CopyLane(TyreLanes& L, int to, int from) {
    float* const inputs[] = {L.punctured, L.sideDeflection, L.axisX, L.axisY, L.axisZ, L.offsetX, L.offsetY,
                             L.offsetZ, L.steered, L.steerCos, L.steerSin, L.steerX, L.steerY, L.steerZ, L.attachX,
                             L.attachY, L.attachZ, L.normalX, L.normalY, L.normalZ, L.groundX, L.groundY,
                             L.groundZ, L.innerWall, L.outerWall, L.angleIncrement, L.deflectionSum, L.dirt,
                             L.driveTorque, L.previousDeflection};
    for (float* a : inputs) a[to] = a[from];
    for (int z = 0; z < TreadZoneCount; ++z) {
        L.thickness[z][to] = L.thickness[z][from];
        L.coreHeat[z][to] = L.coreHeat[z][from];
        L.surfaceHeat[z][to] = L.surfaceHeat[z][from];
    }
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
        const float optimum = L.c.optimum[i], grip = L.c.grip[i], heating = L.c.heating[i];
        const float tyreWidth = L.c.tyreWidth[i], heatPerThickness = L.c.heatPerThickness[i];
        const bool heats = !catchUp & (L.punctured[i] == 0);
        const float travel = std::fabs(L.c.radius[i] * L.angleIncrement[i]);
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
        const float wallScale = L.c.radius[i] * 0.015f * travel * heating * 280.0f;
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

        const float radius = L.c.radius[i], previous = L.previousDeflection[i];
        const float damped = (deflection - previous) * L.c.tyreDamping[i] * invH;
        const float tyreSpring = L.c.contactStiffness[i] * deflection;
        // pressure / (camber radius x radius / d^2 x 0.001 + 1), as one division.
        const float d2 = deflection * deflection;
        const float p = L.pressure[i] * d2 / (L.c.camberRadius[i] * radius * 0.001f + d2);
        const bool pushes = p > 0 && p <= std::numeric_limits<float>::max();
        const float effectivePressure = pushes ? p : 0.0f;
        const float load = (previous > 0 ? damped : 0.0f) + effectivePressure * tyreSpring;
        const float rimLimit = (radius - L.c.rimRadius[i]) - 0.02f;
        const bool onRim = !(deflection <= rimLimit);
        const float length = tyreSpring / tyreWidth;  // the contact is the tyre's width
        L.contactLength[i] = onRim ? 0.0f : tyreWidth > 0 ? length : 0.0f;
        const float pressureGrip = onRim ? 0.25f : PressureGrip(L.mu[i], effectivePressure);
        const float rimLoad = load + (deflection - rimLimit) * L.c.wheelMass[i] * 50000.0f;
        L.load[i] = onRim ? rimLoad : load;
        L.pressureGrip[i] = pressureGrip;
        const float frictionLimit = pressureGrip * effectivePressure * tyreSpring;
        L.frictionLimit[i] = frictionLimit;
        L.peakSlip[i] = PeakSlipOf(frictionLimit, L.k[i], L.invK[i], radius, L.invRadius[i], L.c.initialSlope[i]);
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
        const float airHeat = L.c.airHeat[i], airMass = L.c.airMass[i], setPressure = L.c.setPressure[i];
        const bool punctured = L.punctured[i] != 0;
        const float patchFactor = L.c.patchFactor[i], radius = L.c.radius[i];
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
        const float camberRadius = L.c.camberRadius[i], tyreWidth = L.c.tyreWidth[i];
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
        L.surfaceFactor[i] = L.c.loose[i] != 0 ? 1.0f : clean;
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
    f.surface = L.c.surface[i];
    f.loose = f.surface->loose != 0;
    f.surfaceFactor = L.surfaceFactor[i];
}

void Contact(Wheel& w, TyreFrame& f, const TyreBlock& b, const TyreLanes& L, int i) {
    f.contact = false;
    if (!w.groundValid) return;
    const Axle& axle = *f.axle;
    f.n = w.ground.normal;
    w.camberCosine = L.camberCosine[i];
    FloatVec3 bottom = {L.bottomX[i], L.bottomY[i], L.bottomZ[i]};
    float depth = L.depth[i];
    f.rimLimit = (f.radius - axle.rimRadius) - 0.02f;

    if (b.reduced) {
        if (w.punctured) depth -= f.rimLimit;
        w.compression += depth;
        if (!(w.compression > 0)) return;
        w.suspensionVelocity = w.onGround ? Clamp(depth * b.invH, -16.0f, 16.0f) * 0.333f : 0.0f;
        w.UpdateGeometry(axle);
        w.contactWidth = axle.tyreWidth;
        w.forcePoint = bottom + f.n * depth;
        w.load = w.springRate * w.compression - b.gravity * w.wheelMass;
        w.deflection = 0;
    } else {
        if (!(depth > 0)) return;
        w.deflection = depth;
        w.contactWidth = axle.tyreWidth;
        w.forcePoint = bottom + f.n * w.deflection;
    }
    f.contact = true;
}

void NoContact(Wheel& w, const TyreFrame& f, const TyreBlock& b) {
    if (b.reduced) {
        w.compression = 0;
        w.suspensionVelocity = 0;
        w.UpdateGeometry(*f.axle);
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

void Grip(Wheel& w, TyreFrame& f, const TyreBlock& b, const TyreLanes& L, int i) {
    TreadSegment& seg = w.segments[f.segment];
    if (b.reduced) {
        // The contact segment's zones alike.
        const float optimum = Optimum(TypeOf(*f.axle));
        const float grip = w.gripFactors[1];
        const float heatPerThickness = f.axle->heatWidth * TreadHeatCapacity;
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
}

void VerticalForce(Wheel& w, const TyreFrame& f, const TyreBlock& b, const TyreLanes& L, int i) {
    if (b.reduced) {
        w.frictionLimit = w.pressureGrip * w.load;
        w.force = f.n * w.load;
        w.peakSlip =
            PeakSlipOf(w.frictionLimit, f.k, f.invK, f.radius, f.invRadius, Curve(f.loose, false).initialSlope);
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

// What the later lanes read of the wheel once its contact, grip and vertical force are known.
void FillLaterLane(TyreLanes& L, int i, const Wheel& w, const TyreFrame& f, bool reduced) {
    L.contact[i] = f.contact ? 1.0f : 0.0f;
    L.sprung[i] = f.contact && f.k > 0 ? 1.0f : 0.0f;
    L.memoryX[i] = w.centreMemory.x, L.memoryY[i] = w.centreMemory.y, L.memoryZ[i] = w.centreMemory.z;
    L.patchX[i] = w.patch.x, L.patchY[i] = w.patch.y, L.patchZ[i] = w.patch.z;
    L.forceX[i] = w.force.x, L.forceY[i] = w.force.y, L.forceZ[i] = w.force.z;
    L.pointX[i] = w.forcePoint.x, L.pointY[i] = w.forcePoint.y, L.pointZ[i] = w.forcePoint.z;
    if (reduced) {
        // The full step's are the lanes' own already.
        L.contactLength[i] = w.contactLength;
        L.frictionLimit[i] = w.frictionLimit;
        L.peakSlip[i] = w.peakSlip;
    }
    L.torque[i] = w.driveTorque;
    L.spinSpeed[i] = w.spinSpeed;
    L.angle[i] = w.angle;
    L.suspended[i] = w.suspensionType != 0 ? 1.0f : 0.0f;
    L.travelX[i] = w.suspensionAxis.x, L.travelY[i] = w.suspensionAxis.y, L.travelZ[i] = w.suspensionAxis.z;
    L.compression[i] = w.compression;
    L.travelSpeed[i] = w.suspensionVelocity;
    L.bumpDamping[i] = w.bumpDamping;
    L.reboundDamping[i] = w.reboundDamping;
    L.springRate[i] = w.springRate;
    L.antiRoll[i] = w.antiRollForce;
}

void CopyLaterLane(TyreLanes& L, int to, int from) {
    float* const inputs[] = {L.contact, L.sprung, L.memoryX, L.memoryY, L.memoryZ, L.patchX, L.patchY, L.patchZ,
                             L.forceX, L.forceY, L.forceZ, L.pointX, L.pointY, L.pointZ, L.contactLength,
                             L.frictionLimit, L.peakSlip, L.torque, L.spinSpeed, L.angle, L.suspended, L.travelX,
                             L.travelY, L.travelZ, L.compression, L.travelSpeed, L.bumpDamping, L.reboundDamping,
                             L.springRate, L.antiRoll};
    for (float* a : inputs) a[to] = a[from];
}

// A wheel's stages up to its vertical force, one by one: they branch on the wheel's contact, and reduced
// simulation moves the suspension.
void BeginTyreStep(const TyreStepWheel& in, TyreFrame& f, const TyreBlock& b, TyreLanes& L, int i, int segment) {
    Wheel& w = *in.wheel;
    f.in = &in;
    f.axle = in.axle;
    f.segment = segment;
    f.radius = L.c.radius[i];
    f.invRadius = L.invRadius[i];
    w.force = {0, 0, 0};

    TakeLane(w, f, L, i);
    Contact(w, f, b, L, i);
    if (f.contact) {
        Grip(w, f, b, L, i);
        VerticalForce(w, f, b, L, i);
        if (!(f.k > 0)) {
            // No tyre spring: the tyre carries load but no friction.
            w.patch = {0, 0, 0};
            w.patchDeflection[0] = w.patchDeflection[1] = 0;
            w.slip = w.cappedSlip = 0;
            w.centreMemory = f.centre;
        }
    } else {
        NoContact(w, f, b);
    }
    FillLaterLane(L, i, w, f, b.reduced);
}

// The patch of each lane, up to where its slip meets the tyre curves. Slow (below the low-speed threshold of road
// travel, or without a contact length) the patch is a spring held by the friction limit; rolling, the slip (the
// longitudinal part weighted, fading past a firm tyre's peak to the plain ratio) is looked up on the curves. Both
// are worked out and the lane's chosen, as in RunLanes.
[[gnu::always_inline]] inline void RunSlipLanes(TyreLanes& L, float invH) {
    const TyreCurve& firm = Curve(false, false);
    const TyreCurve& looseCurve = Curve(true, false);
    const TyreCurve& firmLateral = Curve(false, true);
    const TyreCurve& looseLateral = Curve(true, true);
    const float firmPeak = firm.peakSlip, loosePeak = looseCurve.peakSlip;
    const float firmInverse = firm.inverseStep, looseInverse = looseCurve.inverseStep;
    const float firmLateralInverse = firmLateral.inverseStep, looseLateralInverse = looseLateral.inverseStep;
    const float firmShared = firmLateral.step == firm.step ? 1.0f : 0.0f;
    const float looseShared = looseLateral.step == looseCurve.step ? 1.0f : 0.0f;
    for (int i = 0; i < TyreLaneCount; ++i) {
        const bool loose = L.c.loose[i] != 0;
        const float k = L.k[i], radius = L.c.radius[i], peak = L.peakSlip[i], frictionLimit = L.frictionLimit[i];
        const float cap = 0.999f * k * (radius - L.c.rimRadius[i]);
        const FloatVec3 r = {L.rollX[i], L.rollY[i], L.rollZ[i]};
        const FloatVec3 l = {L.sideX[i], L.sideY[i], L.sideZ[i]};
        const FloatVec3 patch = {L.patchX[i], L.patchY[i], L.patchZ[i]};
        const FloatVec3 d = FloatVec3{L.centreX[i], L.centreY[i], L.centreZ[i]} -
                            FloatVec3{L.memoryX[i], L.memoryY[i], L.memoryZ[i]};
        const float g = Dot(d, r), dl = Dot(d, l);
        const float t = radius * L.angleIncrement[i];
        const float pr = Dot(patch, r), pl = Dot(patch, l);
        const float ag = std::fabs(g);
        const float roadRate = ag * invH * L.invRadius[i];
        const bool lowSpeed = (roadRate < LowSpeedThreshold) | (L.contactLength[i] == 0);

        // Slow.
        const float theta = std::fabs(L.angleIncrement[i]);
        const float heldX = pr * (1.0f - theta) + t - g;
        const float heldY = pl * (1.0f - theta) - dl;
        // Min and Max spelt out: with the cap (never NaN) and 0 as their second values they choose alike, and
        // the vectoriser cannot compare what their NaN tests chose.
        const float wanted = frictionLimit * (loose ? 1.0f : 0.95f);
        const float held = wanted < cap ? wanted : cap;
        const float allowed = held > 0 ? held : 0.0f;
        const float fx = 2.0f * k * heldX, fy = k * heldY;
        const float size = std::sqrt(fx * fx + fy * fy);
        const bool slides = (size > held) & (size > 0);
        const float scale = allowed / size;
        L.heldX[i] = slides ? heldX * scale : heldX;
        L.heldY[i] = slides ? heldY * scale : heldY;
        L.heldSize[i] = slides ? allowed : size;
        L.heldSliding[i] = slides ? (size - held) * L.invK[i] : 0.0f;

        // Rolling.
        const float invAg = 1.0f / ag;
        const float weightedX = (t - g) * LongitudinalSlipWeight * invAg;
        const float sy = -0.1f * L.camberCosine[i] - dl * invAg;
        const float weighted = std::sqrt(weightedX * weightedX + sy * sy);
        const float invPeak = 1.0f / peak;  // the peak slip is at least 0.001
        const float plain = (t - g) * invAg;
        const float u = (weighted - peak) * (1.0f / 3.0f) * invPeak;
        const float eased = u < 1.0f ? weightedX + (plain - weightedX) * ((3.0f - 2.0f * u) * u * u) : plain;
        const bool fades = !loose & (weighted > peak);
        const float sx = fades ? eased : weightedX;
        const float faded = std::sqrt(sx * sx + sy * sy);
        const float slip = fades ? faded : weighted;
        const float x = (loose ? loosePeak : firmPeak) * slip * invPeak;
        // The two curves of a surface end at the same slip: one step serves both.
        const float steps = x * (loose ? looseInverse : firmInverse);
        const float lateralSteps = x * (loose ? looseLateralInverse : firmLateralInverse);
        L.steps[i] = steps;
        const float shared = loose ? looseShared : firmShared;
        L.lateralSteps[i] = shared != 0 ? steps : lateralSteps;

        L.roadRate[i] = roadRate;
        L.lowSpeed[i] = lowSpeed ? 1.0f : 0.0f;
        L.along[i] = ag, L.cap[i] = cap, L.patchR[i] = pr, L.patchL[i] = pl;
        L.slipX[i] = sx, L.slipY[i] = sy, L.curveSlip[i] = x, L.rollingSlip[i] = slip;
        L.limit[i] = lowSpeed ? held : frictionLimit;
        L.slip[i] = lowSpeed ? 0.0f : slip;
        L.cappedSlip[i] = lowSpeed ? (slides ? CappedSlipFactor * peak : 0.0f) : Min(slip, CappedSlipFactor * peak);
    }
}

// The curves' friction at each lane's slip: table look-ups, which the lanes cannot share.
void LookUpCurves(TyreLanes& L) {
    for (int i = 0; i < TyreLaneCount; ++i) {
        const bool loose = L.c.loose[i] != 0;
        L.muX[i] = Curve(loose, false).LookupSteps(L.steps[i]);
        L.muY[i] = Curve(loose, true).LookupSteps(L.lateralSteps[i]);
    }
}

// The rest of each lane's patch: the friction coefficient between the curves by the slip's direction, the force
// it allows, and the patch moved towards the deflection that force needs (by `blend` of the way). A patch with
// almost no slip relaxes.
[[gnu::always_inline]] inline void RunPatchLanes(TyreLanes& L, float blend) {
    const float firmRatio = Curve(false, false).initialRatio, looseRatio = Curve(true, false).initialRatio;
    for (int i = 0; i < TyreLaneCount; ++i) {
        const bool loose = L.c.loose[i] != 0, lowSpeed = L.lowSpeed[i] != 0;
        const float slip = L.rollingSlip[i], sx = L.slipX[i], sy = L.slipY[i], x = L.curveSlip[i];
        const float muX = L.muX[i], muY = L.muY[i], pr = L.patchR[i], pl = L.patchL[i];
        const float heldSize = L.heldSize[i], heldSliding = L.heldSliding[i], heldX = L.heldX[i], heldY = L.heldY[i];
        const float invSlip = 1.0f / slip;
        const float share = sy * invSlip;
        const float mu = muX + (muY - muX) * share * share;
        const float xs = x * (loose ? looseRatio : firmRatio);
        const float rolled = L.along[i] * slip;
        const float eased = rolled * ((xs - mu) / xs);
        const float sliding = x > 0.001f ? eased : rolled;
        const float size = Min(mu * L.frictionLimit[i], L.cap[i]);
        const float perSlip = size * invSlip * L.invK[i];
        const float targetX = perSlip * sx * (1.0f / LongitudinalSlipWeight);
        const float targetY = perSlip * sy;
        const float movingX = pr + (targetX - pr) * blend, movingY = pl + (targetY - pl) * blend;
        const float stillX = pr * (1.0f - blend), stillY = pl * (1.0f - blend);
        const bool moving = slip >= 0.0001f;
        L.frictionCoefficient[i] = lowSpeed ? (loose ? 1.0f : 0.95f) : moving ? mu : muX;
        L.patchForceSize[i] = lowSpeed ? heldSize : moving ? size : 0.0f;
        L.sliding[i] = lowSpeed ? heldSliding : moving ? sliding : 0.0f;
        L.deflectionX[i] = lowSpeed ? heldX : moving ? movingX : stillX;
        L.deflectionY[i] = lowSpeed ? heldY : moving ? movingY : stillY;
    }
}

// Wear and dirt of each lane's contact segment in the full step. On loose ground the tread picks up dirt; on firm
// ground the dirt rubs off, and the work of sliding, shared by the zones' loads, heats their surface, rubs off more
// dirt and wears them down to a floor where the tyre punctures. The lanes work out every case's values; TakeWear
// chooses the wheel's.
[[gnu::always_inline]] inline void RunWearLanes(TyreLanes& L) {
    for (int i = 0; i < TyreLaneCount; ++i) {
        const float invWidth = 1.0f / L.c.heatWidth[i];
        const float dirt = L.dirt[i], frictionLimit = L.limit[i], travel = L.treadTravel[i];
        const float amount = L.c.dirtAmount[i];
        const float gathered = Min(dirt + 4e-6f * invWidth * frictionLimit * amount * travel, 0.16f);
        L.looseDirt[i] = dirt < amount ? gathered : dirt;
        const float rubbed = dirt - 6e-8f * invWidth * frictionLimit * dirt * travel;
        const float cleaned = rubbed < 0.01f ? 0.0f : rubbed;
        L.cleanedDirt[i] = cleaned;
        const float total = L.zoneLoads[0][i] + L.zoneLoads[1][i] + L.zoneLoads[2][i];
        L.totalLoad[i] = total;
        const float floor = 0.009f * L.c.radius[i];
        const float workPerLoad = L.patchForceSize[i] * L.sliding[i] / total;
        const float heating = L.c.heating[i], wearRate = L.c.wearRate[i];
        float worked = cleaned, punctured = 0;
#pragma GCC unroll 3
        for (int z = 0; z < TreadZoneCount; ++z) {
            const float work = L.zoneLoads[z][i] * workPerLoad;
            L.wornHeat[z][i] = L.surfaceHeat[z][i] + work * heating * 0.00032f;
            const float less = worked - 1e-6f * invWidth * worked * work;
            worked = less < 0.01f ? 0.0f : less;
            const float thinner = L.thickness[z][i] - work * wearRate;
            const bool through = thinner < floor;
            L.wornThickness[z][i] = through ? floor : thinner;
            punctured = through ? 1.0f : punctured;
        }
        L.wornDirt[i] = worked;
        L.wornPunctured[i] = punctured;
    }
}

// Each lane's patch force (the patch spring, damped in the full step; its pull along r turns back the wheel's
// drive torque, and in reduced simulation fades out at low speed), the suspension's force against the tyre's, the
// extra force and the wheel's weight (none at the ends of its travel), and the wheel's spin under its drive and
// brake torques (the brake stops the wheel but never turns it backwards).
// Reduced simulation is a parameter of the template: chosen in the loop, the pointer comparison it comes from
// keeps the loop from the vectoriser.
template <bool Reduced>
[[gnu::always_inline]] inline void RunForceLanes(TyreLanes& L, const FloatMat3& orientation, float h, float invH,
                                                 float gravity) {
    constexpr bool reduced = Reduced;
    const float (&m)[3][3] = orientation.m;
    for (int i = 0; i < TyreLaneCount; ++i) {
        const bool sprung = L.sprung[i] != 0;
        const FloatVec3 r = {L.rollX[i], L.rollY[i], L.rollZ[i]};
        const FloatVec3 l = {L.sideX[i], L.sideY[i], L.sideZ[i]};
        const FloatVec3 patch = {L.patchX[i], L.patchY[i], L.patchZ[i]};
        const FloatVec3 force = {L.forceX[i], L.forceY[i], L.forceZ[i]};
        const FloatVec3 point = {L.pointX[i], L.pointY[i], L.pointZ[i]};
        const float dx = L.deflectionX[i], dy = L.deflectionY[i];
        const FloatVec3 spring = (r * (2.0f * dx) + l * dy) * L.k[i];
        const FloatVec3 next = r * dx + l * dy;
        const FloatVec3 damped = spring + (next - patch) * (invH * L.c.tyreDamping[i]);
        const FloatVec3 total = {reduced ? spring.x : damped.x, reduced ? spring.y : damped.y,
                                 reduced ? spring.z : damped.z};
        const FloatVec3 pushed = force + total;
        const FloatVec3 moved = point + next;
        const FloatVec3 tyre = {sprung ? pushed.x : force.x, sprung ? pushed.y : force.y,
                                sprung ? pushed.z : force.z};
        L.pushedX[i] = tyre.x, L.pushedY[i] = tyre.y, L.pushedZ[i] = tyre.z;
        L.keptX[i] = next.x, L.keptY[i] = next.y, L.keptZ[i] = next.z;
        L.movedX[i] = moved.x, L.movedY[i] = moved.y, L.movedZ[i] = moved.z;
        const float resisted = L.torque[i] - Dot(spring, r) * L.c.radius[i];
        const float faded = resisted * (L.roadRate[i] / LowSpeedThreshold);
        const float torque = sprung ? (reduced && L.lowSpeed[i] != 0 ? faded : resisted) : L.torque[i];
        L.resisted[i] = torque;

        const float wheelMass = L.c.wheelMass[i];
        const FloatVec3 weight = {0, 0, gravity * wheelMass};
        const FloatVec3 base = FloatVec3{L.c.extraX[i], L.c.extraY[i], L.c.extraZ[i]} + weight;
        const FloatVec3 carried = base + tyre;
        const bool contact = L.contact[i] != 0;
        const FloatVec3 extra = {contact ? carried.x : base.x, contact ? carried.y : base.y,
                                 contact ? carried.z : base.z};
        L.baseX[i] = base.x, L.baseY[i] = base.y, L.baseZ[i] = base.z;
        const FloatVec3 a = Mul(m, FloatVec3{L.travelX[i], L.travelY[i], L.travelZ[i]});
        const float axial = Dot(extra, a);
        const float speed = L.travelSpeed[i], compression = L.compression[i];
        const float damping = speed <= 0 ? L.bumpDamping[i] : L.reboundDamping[i];
        const float pushing = axial - (damping * speed + L.springRate[i] * compression - L.antiRoll[i]);
        const bool stops = (pushing <= 0 && compression <= 0) || (pushing > 0 && compression >= L.c.maxTravel[i]);
        const float s = stops ? 0.0f : pushing;
        const FloatVec3 pull = a * s;
        L.pullX[i] = pull.x, L.pullY[i] = pull.y, L.pullZ[i] = pull.z;
        L.axialForce[i] = axial;
        const float sped = Clamp(speed + s * (h / wheelMass), -16.0f, 16.0f);
        L.sprungSpeed[i] = !reduced && wheelMass > 0 ? sped : speed;

        const float inertia = L.c.spinInertia[i], spinSpeed = L.spinSpeed[i];
        const float hPerInertia = h / inertia;
        const float driven = spinSpeed + torque * hPerInertia;
        const float brake = Max(0.0f, L.c.brakeTorque[i]) * hPerInertia;
        const float braked = std::fabs(driven) <= brake ? 0.0f : driven - std::copysign(brake, driven);
        const float spun = inertia > 0 ? braked : spinSpeed;
        const float increment = spun * h;
        L.spun[i] = spun;
        L.increment[i] = increment;
        L.turned[i] = L.c.locked[i] != 0 ? L.angle[i] : WrapWheelAngle(L.angle[i] + increment);
    }
}

// The lane's wear and dirt into the wheel's contact segment; a tread of no heat width keeps everything.
void TakeWear(Wheel& w, const TyreFrame& f, const TyreBlock& b, const TyreLanes& L, int i) {
    if (!(f.axle->heatWidth > 0)) return;
    TreadSegment& seg = w.segments[f.segment];
    if (f.loose) {
        seg.dirt = L.looseDirt[i];
        return;
    }
    seg.dirt = L.cleanedDirt[i];
    if (w.punctured || !(L.totalLoad[i] > 0)) return;
    for (int z = 0; z < TreadZoneCount; ++z) seg.zones[z].surfaceHeat = L.wornHeat[z][i];
    seg.dirt = L.wornDirt[i];
    if (b.isRemote) return;
    for (int z = 0; z < TreadZoneCount; ++z) seg.zones[z].thickness = L.wornThickness[z][i];
    if (L.wornPunctured[i] != 0) w.punctured = 1;
}

void BodyProbe(Wheel& w, const TyreFrame& f, const TyreBlock& b) {
    WheelContact& probe = w.bodyProbe;
    const Axle& axle = *f.axle;
    FloatVec3 point = f.in->attachment + f.spin * (w.side * (axle.tyreWidth * 0.5f + axle.uprightOffset));
    float p = w.side != 0 && w.bodyProbeValid ? Dot(probe.point - point, probe.normal) : 0.0f;
    if (!(p > 0)) {
        probe.anchor = point;
        probe.previousDepth = 0;
        w.bodyContact = 0;
        return;
    }
    FloatVec3 contact = point + probe.normal * p;
    float stiffness = b.car.stiffness, damping = b.car.damping;
    if (probe.body && (b.car.simulationRevision < 15 || probe.body->IsSolid())) {
        stiffness = Min(stiffness, probe.body->ContactStiffness());
        damping = Min(damping, probe.body->ContactDamping());
    }
    float speed = Clamp((p - probe.previousDepth) * b.invH, -4.0f, 4.0f);
    float normalForce = stiffness * p + speed * damping;
    if (b.car.contactForceTotal) *b.car.contactForceTotal += probe.normal * normalForce;
    FloatVec3 friction = {0, 0, 0};
    float limit = probe.friction * b.car.friction * normalForce;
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
    if (probe.body) probe.body->TakeWheelReaction(total, probe.hitPoint, b.h);
    w.bodyContact = 1;
    probe.previousDepth = p;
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

void Damage(Wheel& w, const TyreFrame& f, const TyreBlock& b, float axialForce) {
    if (b.reduced || w.suspensionType == 0) return;
    const Axle& axle = *f.axle;
    if (w.axialStrength > 0 && axialForce > w.axialStrength && w.damage[DamageBend] != DamageBroken) {
        float x = axialForce / w.axialStrength - 1.0f;
        w.bend += x * x * w.bendRate * f.radius * b.h;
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
        float forward = Dot(w.bodyProbe.normal, Column(b.orientation, 1));
        w.steerOffset -= forward * (PiFloat / 3.0f) * x * b.h;
        if (std::fabs(w.steerOffset) >= limit) {
            w.steerOffset = std::copysign(limit, w.steerOffset);
            w.damage[DamageSteering] = DamageBroken;
        } else {
            w.damage[DamageSteering] = DamageBent;
        }
    }
    float s2 = 0;
    if (w.suspensionType == 4 && probeHit) s2 = (1.0f - Dot(w.bodyProbe.normal, Column(b.orientation, 2))) * 0.5f;
    float s1 = 1.0f - s2;
    if (w.suspensionType == 3 || w.suspensionType == 4)
        BendArm(w.armBends[0], w.damage[DamageFirstArm], x * w.armBendRate * s1 * axle.armLength * b.h,
                axle.armLength);
    if (w.suspensionType == 4)
        BendArm(w.armBends[1], w.damage[DamageSecondArm], x * w.armBendRate * s2 * axle.secondArmLength * b.h,
                axle.secondArmLength);
}

void SurfaceDrag(Wheel& w, const TyreFrame& f) {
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

// The rest of one wheel's step, in the wheels' order: what the lanes worked out into the wheel, and the stages
// that touch other bodies or seldom work (the ground's and the body probe's reactions, damage, surface drag).
void FinishTyreStep(const TyreFrame& f, const TyreBlock& b, const TyreLanes& L, int i, bool wears) {
    const TyreStepWheel& in = *f.in;
    Wheel& w = *in.wheel;
    if (L.sprung[i] != 0) {
        w.centreMemory = f.centre;
        w.rollingDirection = {L.rollX[i], L.rollY[i], L.rollZ[i]};
        w.cappedSlip = L.cappedSlip[i];
        w.frictionCoefficient = L.frictionCoefficient[i];
        w.frictionLimit = L.limit[i];
        w.slip = L.slip[i];
        w.patchDeflection[0] = L.deflectionX[i];
        w.patchDeflection[1] = L.deflectionY[i];
        if (wears) TakeWear(w, f, b, L, i);
        w.force = {L.pushedX[i], L.pushedY[i], L.pushedZ[i]};
        w.patch = {L.keptX[i], L.keptY[i], L.keptZ[i]};
        w.forcePoint = {L.movedX[i], L.movedY[i], L.movedZ[i]};
        w.driveTorque = L.resisted[i];
    }
    if (f.contact) {
        w.onGround = 1;
        if (w.ground.body) w.ground.body->TakeWheelReaction(w.force, w.ground.hitPoint, b.h);
    }
    BodyProbe(w, f, b);
    if (w.suspensionType != 0) {
        w.force -= FloatVec3{L.pullX[i], L.pullY[i], L.pullZ[i]};
        w.suspensionVelocity = L.sprungSpeed[i];
    }
    Damage(w, f, b, L.axialForce[i]);
    w.force += FloatVec3{L.baseX[i], L.baseY[i], L.baseZ[i]};
    SurfaceDrag(w, f);
    if (!b.reduced && w.axleIndex == 1 && b.steeringSink)
        *b.steeringSink += Dot(Cross(w.forcePoint - in.attachment, w.force), Mul(b.orientation, w.steeringAxis));
    w.spinSpeed = L.spun[i];
    w.angleIncrement = L.increment[i];
    w.angle = L.turned[i];
}

}  // namespace

float ZoneGrip(float kelvin, float optimumKelvin) {
    float u = (kelvin - optimumKelvin) / 60.0f;
    return 0.5f / (u * u + 1.0f) + 0.5f;
}

void TyreForceSteps(const TyreStepWheel* wheels, int count, const FloatMat3& orientation, float* steeringSink,
                    float h, float invH, float gravity, const TyreStepCar& car, bool isRemote,
                    TyreLaneConstants* kept, bool firstSubStep) {
    const TyreBlock b{orientation, steeringSink, h, invH, gravity, steeringSink == nullptr, isRemote, car.catchUp,
                      car};
    const bool wears = !b.reduced && !b.catchUp;
    if (count > TyreLaneCount) kept = nullptr;  // one block's are kept
    for (int first = 0; first < count; first += TyreLaneCount) {
        const int n = count - first < TyreLaneCount ? count - first : TyreLaneCount;
        TyreLanes lanes;
        TyreFrame frames[TyreLaneCount];
        int segments[TyreLaneCount];
        // The kept constants are copied in: the lanes may choose between values only of their own.
        if (kept && !firstSubStep) {
            lanes.c = *kept;
        } else {
            for (int i = 0; i < n; ++i) FillConstants(lanes.c, i, wheels[first + i]);
            for (int i = n; i < TyreLaneCount; ++i) CopyConstants(lanes.c, i, 0);
            if (kept) *kept = lanes.c;
        }
        for (int i = 0; i < n; ++i) {
            const TyreStepWheel& in = wheels[first + i];
            segments[i] = in.wheel->ContactSegment(isRemote);
            FillLane(lanes, i, *in.wheel, in.attachment, segments[i]);
        }
        for (int i = n; i < TyreLaneCount; ++i) CopyLane(lanes, i, 0);
        RunLanes(lanes, orientation, !b.reduced, invH, b.catchUp);
        for (int i = 0; i < n; ++i) BeginTyreStep(wheels[first + i], frames[i], b, lanes, i, segments[i]);
        for (int i = n; i < TyreLaneCount; ++i) CopyLaterLane(lanes, i, 0);
        RunSlipLanes(lanes, invH);
        LookUpCurves(lanes);
        RunPatchLanes(lanes, b.reduced ? 0.2f : 0.05f);
        if (wears) RunWearLanes(lanes);
        if (b.reduced)
            RunForceLanes<true>(lanes, orientation, h, invH, gravity);
        else
            RunForceLanes<false>(lanes, orientation, h, invH, gravity);
        // In the wheels' order: they share the steering sum, the contact force total and the bodies they touch.
        for (int i = 0; i < n; ++i) FinishTyreStep(frames[i], b, lanes, i, wears);
    }
}

void Wheel::TyreForceStep(const Axle& axle, const FloatMat3& orientation, const FloatVec3& attachment,
                          float brakeTorque, float* steeringSink, float h, float invH, float gravity,
                          const TyreStepCar& car, const FloatVec3& extraForce, bool isRemote) {
    const TyreStepWheel one{this, &axle, attachment, brakeTorque, extraForce};
    TyreForceSteps(&one, 1, orientation, steeringSink, h, invH, gravity, car, isRemote);
}
