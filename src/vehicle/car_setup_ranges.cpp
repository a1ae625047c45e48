// The limits a car puts on its setup (also shown by the setup screens), the static load they derive from, the
// brake split, the added mass with its ballast and the intake restriction, and the car's feature flags.
#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "vehicle/car.h"
#include "physics/physics_services.h"
#include "vehicle/vehicle_class.h"

using namespace vecmath;

namespace {
constexpr float OccupantMass = 70.0f;   // kg
constexpr float MaxTopSpeed = 200.0f;   // m/s
// Caps the restriction a host's handicap can impose in ClampAddedMass; at 50 the engine is built
// with half its torque factor.
constexpr int MaxIntakeRestriction = 50;  // percent

// Keeps a NaN or infinite input from spreading into the limits derived from it.
float FiniteOrZero(float v) { return std::isfinite(v) ? v : 0.0f; }

// The smallest multiple of `step` strictly above `value` (at least one step).
float NextMultipleAbove(double value, double step) {
    // Floor plus one is what makes the result strictly greater: with a step of 10000, both 30000
    // and 33000 give 40000.
    double m = std::floor(value / step) + 1.0;
    return static_cast<float>((m < 1.0 ? 1.0 : m) * step);
}
}  // namespace

// A load of 12000 N gives springs of 14000 to 140000 and dampers of 1400 to 14000. A zero or
// non-finite load still yields one full step for each maximum, so the ranges never collapse to
// nothing.
void SpringRangesForLoad(float load, float& springMin, float& springMax, float& damperMin, float& damperMax,
                         float& antiRollMax) {
    double l = FiniteOrZero(load);
    springMax = NextMultipleAbove(l * 11.0, 10000.0);
    springMin = springMax * 0.1f;
    damperMax = NextMultipleAbove(l * 1.1, 1000.0);
    damperMin = damperMax * 0.1f;
    antiRollMax = springMax;
}

void Car::GetTyreTypeRange(int& minType, int& maxType) const {
    switch (carType) {
        case 0: minType = 0; maxType = 7; return;
        case 1: minType = 4; maxType = 7; return;
        case 2: minType = 5; maxType = 7; return;
        case 3: minType = 6; maxType = 7; return;
        case 5: minType = 1; maxType = 3; return;
        default: break;
    }
    // Other car types get one type either side of the reference setup's rear tyre, with that
    // centre held to 1 or 2: a reference of 0 allows 0 to 2, a reference of 5 allows 1 to 3. The
    // front axle shares this range.
    int t = ReferenceSetup().axles[0].tyreType;
    if (t == 0) t = 1;
    if (t > 2) t = 2;
    minType = t - 1;
    maxType = t + 1;
}

void Car::GetAxleWordRange(int axle, int& minWord, int& maxWord) const {
    int v = ReferenceSetup().axles[axle == 1 ? 1 : 0].pressureLeft;
    // Half to one and a half times the reference's left pressure, used for both sides: 180 gives
    // 90 to 270. A negative reference would reverse the ends, hence the swap.
    minWord = RoundToInt32(0.5 * v);
    maxWord = RoundToInt32(1.5 * v);
    if (minWord > maxWord) std::swap(minWord, maxWord);
}

void Car::GetAxleFloatRange(int axle, float& minValue, float& maxValue) const {
    int a = axle == 1 ? 1 : 0;
    float d = FiniteOrZero(ReferenceSetup().axles[a].baseHeight);
    // The window is as wide as the own setup's present distance from the reference, up to 0.08 m,
    // so ownSetup must already hold the setup being limited. With a reference of 0.30, a height of
    // 0.35 passes unchanged while 0.50 is cut to 0.38.
    float w = std::fabs(FiniteOrZero(ownSetup.axles[a].baseHeight) - d);
    if (w > 0.08f) w = 0.08f;
    minValue = d - w;
    maxValue = d + w;
}

float Car::StraightAheadLift(int element) const {
    if (element < 0 || element >= 4 || !(aero[element].flags & 1)) return 0;
    const AeroElement& e = aero[element];
    // Elements 0 and 1 are the wings and depend on the angles ApplyAero writes; 2 and 3 have a
    // constant factor.
    return element < 2 ? (std::sin(2.0f * e.zeroLiftAngle) * 1.03923f + 0.1f) * e.liftScale : e.fixedLift;
}

void Car::SumStraightAero(float& drag, float& lift) const {
    // The factors with the air straight ahead: wings at their setup angle, body elements as they are.
    drag = lift = 0;
    for (int i = 0; i < 4; ++i) {
        const AeroElement& e = aero[i];
        if (!(e.flags & 1)) continue;
        drag += i < 2 ? ((1.0f - std::cos(2.0f * e.zeroLiftAngle)) * 1.8f + 0.1f) * e.dragScale : e.fixedDrag;
        lift += StraightAheadLift(i);
    }
}

float Car::EstimateTopSpeed() const {
    float drag, lift;
    SumStraightAero(drag, lift);
    float power = engine.maxPower * handlingConstant;
    if (!(power > 0)) return 0;
    if (!(drag > 0)) return MaxTopSpeed;
    // Drag power grows with the cube of speed, so the balance point is a cube root: scaled power
    // 216000 over a drag factor of 1 gives 60 m/s. The wing angles, engine and handlingConstant
    // must be set beforehand.
    float v = std::cbrt(power / drag);
    return std::isfinite(v) && v < MaxTopSpeed ? v : MaxTopSpeed;
}

// Uses the mass without ballast, so limits derived from the load don't move when mass is added.
float Car::OccupiedMass() const {
    float occupants = (definitionFlags & DefinitionPassengerRow) ? 5.0f : 2.0f;
    return occupants * OccupantMass + massWithoutBallast.mass;
}

// Weight plus downforce at the estimated top speed. Gravity is negative, hence the leading minus:
// a 1000 kg car with two occupants weighs about 11183 N, and a lift factor of -0.5 at 60 m/s adds
// 1800 N.
float Car::GetStaticLoad() const {
    CollisionWorld* world = gPhysicsServices.world;
    float gravity = world ? world->Gravity() : -9.81f;
    float drag, lift;
    SumStraightAero(drag, lift);
    float s = EstimateTopSpeed();
    // Downforce is negative lift, so it adds to the weight.
    return FiniteOrZero(-OccupiedMass() * gravity - s * s * lift);
}

void Car::GetSetupFloatRange(float& minValue, float& maxValue) const {
    // The brake torques that stop the car at about 0.96 g and 1.64 g with the brakes on all four wheels.
    float x = GetStaticLoad() * axles[1].tyreRadius;
    // SplitBrakeBalance hands two front and two rear wheels four times the setup's torque in
    // total, so 0.41 and 0.24 here correspond to 1.64 and 0.96 of the load.
    maxValue = FiniteOrZero(x * 0.41f);
    minValue = FiniteOrZero(x * 0.24f);
}

void Car::GetSpringRanges(float& springMin, float& springMax, float& damperMin, float& damperMax,
                          float& antiRollMax) const {
    SpringRangesForLoad(GetStaticLoad(), springMin, springMax, damperMin, damperMax, antiRollMax);
}

void Car::GetDriveFlags(bool& driverOffCentre, bool& passengerSeat) const {
    driverOffCentre = (definitionFlags & DefinitionDriverSeat) && std::fabs(figures.driverSeat.x) > 0.2f;
    passengerSeat = (definitionFlags & DefinitionPassengerRow) != 0;
}

void Car::SplitBrakeBalance() {
    if (!setup) return;
    float b = static_cast<float>(setup->brakeBalance) * 0.01f;
    float total = setup->brakeTorque;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        // The factor 2 makes an even balance give each wheel exactly the setup's torque. With 1000
        // N m and a balance of 60, each front wheel gets 1200 and each rear wheel 800.
        w.maxBrakeTorque = w.axleIndex == 1 ? 2.0f * total * b : 2.0f * total * (1.0f - b);
    }
}

void Car::ClampAddedMass() {
    // Decided before rounding, so that no mass a model can sum to overflows the limit.
    const double share = static_cast<double>(massWithoutBallast.mass) * 0.02;
    int limit = MaxAddedMass;
    // The limit is about a fifth of the car's mass in steps of 10 kg: 700 kg gives a share of 14
    // and a limit of 140 kg. From a share of 19.5, a 975 kg car, MaxAddedMass applies.
    if (share < 19.5) limit = share > 0 ? RoundToInt32(share) * 10 : 0;
    int added = 0, restriction = 0;
    if (setup) {
        // Only the car's own record is corrected; a setup held elsewhere is left as it is and just
        // the value used here is limited.
        if (ownSetup.addedMass > limit && setup == &ownSetup) ownSetup.addedMass = static_cast<uint8_t>(limit);
        added = std::min<int>(setup->addedMass, limit);
        restriction = setup->intakeRestriction;
    }
    uint8_t handicapMass = 0, handicapRestriction = 0;
    if (code[0] && gCarServices.race->HostHandicap(code, handicapMass, handicapRestriction)) {
        // A handicap can raise the driver's choice but not lower it, and it is bound by the fixed
        // maximum instead of the car's mass-based limit.
        added = std::max<int>(added, std::min<int>(handicapMass, MaxAddedMass));
        restriction = std::max<int>(restriction, std::min<int>(handicapRestriction, MaxIntakeRestriction));
    }
    // Must be stored before AddBallast, which reads it.
    addedMass = static_cast<uint8_t>(added);
    AddBallast();
    // The engine was rebuilt without the restriction with the setup; a restriction is built in again.
    if (restriction != intakeRestriction || restriction != 0) RebuildEngine(restriction);
    // Stored after the comparison above, which needs the previous value to notice a restriction
    // being lifted.
    intakeRestriction = static_cast<uint8_t>(restriction);
}

void Car::RebuildEngine(int restriction) {
    float torqueFactor = engine.torqueFactor;
    // The reduced factor lasts only while the engine is built, then the full one returns, so
    // repeated rebuilds don't compound: 2.0 with a restriction of 20 builds at 1.6.
    engine.torqueFactor = torqueFactor * (1.0f - static_cast<float>(restriction) * 0.01f);
    engine.InitForCarType(carType);
    engine.torqueFactor = torqueFactor;
}

void Car::AddBallast() {
    // The ballast is a point mass between the two ballast points: it moves the centre of mass and adds its
    // parallel-axis terms.
    float along = setup ? static_cast<float>(std::min<int>(setup->addedMassPosition, 100)) * 0.01f : 0.5f;
    // Position 0 is the front point, 100 the rear one; without a setup the ballast sits midway.
    ballastPosition = Add(figures.ballastFront, Scale(Sub(figures.ballastRear, figures.ballastFront), along));
    const CarMassBase& b = massWithoutBallast;
    float t = static_cast<float>(addedMass);
    // Starting from the unballasted figures each time lets this run repeatedly without adding the
    // ballast twice.
    massBase = b;
    massBase.mass = b.mass + t;
    massBase.sprungMass = b.sprungMass + t;
    if (massBase.mass > 0)
        massBase.centre = Scale(Add(Scale(b.centre, b.mass), Scale(ballastPosition, t)), 1.0f / massBase.mass);
    if (massBase.sprungMass > 0)
        massBase.sprungCentre =
            Scale(Add(Scale(b.sprungCentre, b.sprungMass), Scale(ballastPosition, t)), 1.0f / massBase.sprungMass);
    const float p[3] = {ballastPosition.x, ballastPosition.y, ballastPosition.z};
    for (int i = 0; i < 3; ++i) {
        int j = (i + 1) % 3, k = (i + 2) % 3;
        // The terms are taken about the coordinate origin, not the new centre of mass. For 50 kg
        // at (0, 1, 0.5), the x diagonal gains 62.5 and the y-z entries lose 25.
        massBase.inertia.m[i][i] += t * (p[j] * p[j] + p[k] * p[k]);
        for (int c = 0; c < 3; ++c)
            if (c != i) massBase.inertia.m[i][c] -= t * p[i] * p[c];
    }
}

void Car::SetSteerScale() {
    float c = figures.steeringConstant;
    // A constant of 250 gives a scale of 2 and halves both steering rates; a zero, negative or
    // non-finite constant leaves them unscaled.
    float scale = c > 0 && std::isfinite(c) ? std::sqrt(1000.0f / c) : 1.0f;
    steerScale = scale;
    steerRates[0] = figures.steerRates[0] / scale;
    steerRates[1] = figures.steerRates[1] / scale;
}

void Car::UpdateAssistFlags() {
    // Setup flag bit 1 is the traction control choice, so choosing it turns this off. Set before
    // the feature word below, which copies it into bit 4.
    assistCapable = (definitionFlags & DefinitionShiftLight) && !(setup && (setup->flags & 2)) ? 1 : 0;
    // For other option kinds the word counts as 0, which sets bit 8 below and, with a standard
    // body, bit 7.
    uint32_t o = driverOptionKind >= 1 && driverOptionKind <= 3 ? driverOptionWord : 0;
    bool standard = HasStandardBody();
    bool option1 = (o & 2) != 0;
    uint32_t f = (1u << 2) | (1u << 9);
    if (definitionFlags & DefinitionShiftLight) f |= 1u << 0;
    if (standard) f |= 1u << 1;
    if (definitionFlags & DefinitionZoneLimit) f |= 1u << 3;
    if (assistCapable) f |= 1u << 4;
    // A standard body gets either bits 5 and 6 or bit 7, depending on the option; another body
    // gets none of the three.
    if (standard && option1) f |= (1u << 5) | (1u << 6);
    if (standard && !option1) f |= 1u << 7;
    if (!(o & 0x200)) f |= 1u << 8;
    if (definitionFlags2 & 1) f |= 1u << 10;
    featureFlags = f;
}
