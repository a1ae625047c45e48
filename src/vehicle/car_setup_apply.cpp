// Applying a setup to a car: gear ratios, drive layout, brakes, springs, tyres and wings from the setup record,
// limited to what the car allows, and the added mass.
#include <cmath>

#include "vehicle/body_maths.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"

using namespace bodymath;

namespace {
constexpr float Pi = 3.14159265358979323846f;
constexpr float DegreesToRadians = Pi / 180.0f;

const VehicleClass* ClassOf(int32_t carType) {
    return carType >= 0 && carType < VehicleClassCount ? &gVehicleClasses[carType] : nullptr;
}
}  // namespace

void Car::GetTyreTypeRange(int& minType, int& maxType) const {
    switch (carType) {
        case 0: minType = 0; maxType = 7; return;
        case 1: minType = 4; maxType = 7; return;
        case 2: minType = 5; maxType = 7; return;
        case 3: minType = 6; maxType = 7; return;
        case 5: minType = 1; maxType = 3; return;
        default: break;
    }
    int t = ownSetup.axles[0].tyreType;
    if (t == 0) t = 1;
    if (t > 2) t = 2;
    minType = t - 1;
    maxType = t + 1;
}

void Car::SplitBrakeBalance() {
    if (!setup) return;
    float b = static_cast<float>(setup->brakeBalance) * 0.01f;
    float total = setup->brakeTorque;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.maxBrakeTorque = w.axleIndex == 1 ? 2.0f * total * b : 2.0f * total * (1.0f - b);
    }
}

void Car::ClampAddedMass() {
    int limit = RoundToInt32(static_cast<double>(massWithoutBallast.mass) * 0.02) * 10;
    if (limit >= 199) limit = 200;
    if (limit < 0) limit = 0;
    int wanted = setup ? setup->addedMass : 0;
    if (wanted > limit) wanted = limit;
    addedMass = static_cast<uint8_t>(wanted);

    // The ballast is a point mass: it moves the centre of mass and adds its parallel-axis terms.
    const CarMassBase& b = massWithoutBallast;
    float t = static_cast<float>(addedMass);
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
        massBase.inertia.m[i][i] += t * (p[j] * p[j] + p[k] * p[k]);
        for (int c = 0; c < 3; ++c)
            if (c != i) massBase.inertia.m[i][c] -= t * p[i] * p[c];
    }
}

void Car::ApplySetup(const CarSetup& applied, bool fromOwnList) {
    ownSetup = applied;
    CarSetup& s = ownSetup;
    setup = &ownSetup;
    const VehicleClass* row = ClassOf(carType);

    // Ratios never rise with the gear.
    for (int g = 1; g < 7; ++g)
        if (s.gearCodes[g] > s.gearCodes[g - 1]) s.gearCodes[g] = s.gearCodes[g - 1];
    drivetrain.gearRatios[0] = reverseRatio;
    drivetrain.gearRatios[1] = 0;
    for (int g = 0; g < 7; ++g) drivetrain.gearRatios[g + 2] = GearCodeToRatio(s.gearCodes[g]);
    drivetrain.finalDrive = GearCodeToRatio(s.finalDriveCode);
    float r = static_cast<float>(s.centreTorqueSplit) * 0.01f;
    centreSplit = r;

    if (!fromOwnList) {
        s.Clamp();
        int lo, hi;
        GetTyreTypeRange(lo, hi);
        for (SetupAxle& a : s.axles) {
            if (a.tyreType < lo) a.tyreType = static_cast<uint8_t>(lo);
            if (a.tyreType > hi) a.tyreType = static_cast<uint8_t>(hi);
        }
    }

    // Axles: tyre type, presence and drive.
    for (int a = 0; a < 2; ++a) {
        axles[a].tyreType = s.axles[a].tyreType;
        axles[a].paired = axles[a].left && axles[a].right ? 1 : 0;
        axles[a].locked = s.axles[a].diffType == 1 ? 1 : 0;
    }
    if (driveMask == 3 && !(axles[0].paired && axles[1].paired)) driveMask = 1;
    if (driveMask == 3) {
        drivetrain.axleShares[0] = (1.0f - r) * 2.0f;
        drivetrain.axleShares[1] = r * 2.0f;
    } else {
        drivetrain.axleShares[0] = drivetrain.axleShares[1] = 1.0f;
    }
    if (row && row->driveValue != 4) driveMask = static_cast<uint8_t>(row->driveValue);
    drivetrain.driveLayout = static_cast<uint8_t>(driveMask & 3);
    int driven = 0;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.driven = (driveMask >> (w.axleIndex == 1 ? 1 : 0)) & 1;
        driven += w.driven ? 1 : 0;
    }
    drivetrain.drivenWheelCount = driven;

    handlingConstant = (row && row->kart) || carType == 0 ? 0.9f : (driveMask == 3 ? 0.8f : 0.85f);
    if (row) {
        if (gearCount < row->minGearSlots) gearCount = row->minGearSlots;
        if (gearCount > row->maxGearSlots) gearCount = row->maxGearSlots;
    }
    if (gearCount > MaxGearSlots) gearCount = MaxGearSlots;
    drivetrain.gearSlotCount = gearCount;

    // Wheels: springs and dampers of their axle, pressure, and the wings.
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        const SetupAxle& a = s.axles[w.axleIndex == 1 ? 1 : 0];
        w.springRate = a.springRate;
        w.bumpDamping = a.bumpDamping;
        w.reboundDamping = a.reboundDamping;
        int16_t kPa = w.side < 0 ? a.pressureLeft : a.pressureRight;
        w.setPressure = static_cast<float>(kPa) * 1000.0f;
        w.UpdateGeometry(axles[w.axleIndex == 1 ? 1 : 0]);
    }
    aero[0].zeroLiftAngle = wingBaseAngle[0] + static_cast<float>(s.rearWingAngle) * DegreesToRadians;
    aero[1].zeroLiftAngle = wingBaseAngle[1] + static_cast<float>(s.frontWingAngle) * DegreesToRadians;

    // Brakes.
    if (row && row->brakeBalance == 0) s.brakeBalance = 0;
    SplitBrakeBalance();

    if (definitionLoaded) {
        ComputeMassModel(1);
        ComputeMassModel(2);
    }
    ClampAddedMass();
    ComputeMassProperties();
    LinkParts();
}
