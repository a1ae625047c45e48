// Applying a setup to a car: the setup is limited to what the car allows and turned into the values the step
// reads (gear ratios, drive layout, wheel geometry, aerodynamics, brakes, springs), then the added mass and the
// intake restriction are applied. The setup record itself stays the one the physics reads.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/vector_maths.h"
#include "core/fixed_math.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"

using namespace vecmath;

namespace {
constexpr float DegreesToRadians = PiFloat / 180.0f;
constexpr float TenthDegreesToRadians = PiFloat / 1800.0f;
constexpr float OpenRoofDrag = 0.05f;

const VehicleClass* ClassOf(int32_t carType) {
    return carType >= 0 && carType < VehicleClassCount ? &gVehicleClasses[carType] : nullptr;
}

template <typename T>
T Limit(T value, T lo, T hi) {
    if (lo > hi) std::swap(lo, hi);
    return value < lo ? lo : (value > hi ? hi : value);
}

// The suspension type of an axle's wheels; -1 for an axle without wheels.
int AxleKind(const Car& car, int axle) {
    for (int i = 0; i < car.wheelCount; ++i)
        if ((car.wheels[i].axleIndex == 1 ? 1 : 0) == axle) return car.wheels[i].suspensionType;
    return -1;
}

// Slider wheels: the axis is the suspension and steering axis; the spin axis runs across the car square to it
// (keeping the side the car file gave it) and the centre offset reaches the lowest point of the upright tyre.
void SetWheelGeometry(Wheel& w, const Axle& axle, const FloatVec3& axis) {
    FloatVec3 k = Unit(axis, {0, 0, 1});
    w.suspensionAxis = w.steeringAxis = k;
    FloatVec3 across = {w.spinAxis.x < 0 ? -1.0f : 1.0f, 0, 0};
    w.spinAxis = Unit(Sub(across, Scale(k, Dot(k, across))), across);
    FloatVec3 down = {0, 0, -1};
    down = Unit(Sub(down, Scale(w.spinAxis, Dot(w.spinAxis, down))), {0, 0, -1});
    w.centreOffset = Scale(down, axle.tyreRadius);
}
}  // namespace

const CarSetup& Car::ReferenceSetup() const { return setups.empty() ? ownSetup : setups.front().setup; }

void Car::ApplySetup(const CarSetup& applied, int listIndex, bool keep) {
    setupIndex = listIndex >= 0 && listIndex < static_cast<int>(setups.size()) ? listIndex : -1;
    ownSetup = applied;
    setup = &ownSetup;
    CarSetup& s = ownSetup;

    ApplyGearing(s);
    int option = s.ChosenBodyOption(std::min(bodyOptionCount, MaxBodyOptions));
    openRoof = strncasecmp(bodyOptions[option].name, "OPEN ROOF", sizeof bodyOptions[option].name) == 0 ? 1 : 0;
    FixRearSettings(s);
    if (setupIndex < 0) LimitForeignSetup(s);
    carOption = (definitionFlags & DefinitionOption) && (s.flags & 4) ? 1 : 0;
    ResetAxleVectors();
    ApplyAxleStates(s);
    if (definitionFlags & DefinitionSameWheels) {
        axles[0].tyreWidth = axles[1].tyreWidth;
        axles[0].rimRadius = axles[1].rimRadius;
        axles[0].rimWidth = axles[1].rimWidth;
        axles[0].tyreRadius = axles[1].tyreRadius;
    }
    if (!keep) PrepareMassLines();
    engine.InitForCarType(carType);
    PlaceWheels(s);
    ApplyDriveLayout(s);

    const VehicleClass* row = ClassOf(carType);
    handlingConstant = fixedRearSettings || carType == 0 ? 0.9f : (driveMask == 3 ? 0.8f : 0.85f);
    if (row) gearCount = Limit<int32_t>(gearCount, row->minGearSlots, row->maxGearSlots);
    if (gearCount > MaxGearSlots) gearCount = MaxGearSlots;
    drivetrain.gearSlotCount = gearCount;

    ApplyWheelGeometry(s);
    // Nothing is derived here for the brakes' cooling or the tyres' load: the wheel's thermal step cools the brake
    // from its rim and brake mass, the tyre step loads each wheel from its contact, and a remote car's stiffer
    // contacts are scaled when it is loaded or switched (ScaleTyreContacts), not by a setup.
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.groundValid = w.bodyProbeValid = 0;
        w.ground = {};
        w.bodyProbe = {};
    }
    if (!keep && definitionLoaded) {
        ComputeMassModel(1);
        ComputeMassModel(2);
    }
    ApplyAero(s);
    SetSteerScale();
    ApplyBodyExtents();
    LimitBrakesAndSprings(s);
    ApplySprings(s);
    ClampAddedMass();
    UpdateAssistFlags();
    ApplyAidChoices(s);
    ComputeMassProperties();
    LinkParts();
}

void Car::ApplyAidChoices(const CarSetup& s) {
    // The garage's "Traction Control" and "ABS" choices are setup flag bits 1 and 2; traction control only on a car
    // that has it (the in-race switch refuses the others too).
    if ((s.flags & 2) && (definitionFlags2 & 1))
        aidFlags |= 1u;
    else
        aidFlags &= ~1u;
    absEnabled = (s.flags & 4) ? 1 : 0;
}

void Car::ApplyGearing(CarSetup& s) {
    // Ratios never rise with the gear.
    for (int g = 1; g < 7; ++g)
        if (s.gearCodes[g] > s.gearCodes[g - 1]) s.gearCodes[g] = s.gearCodes[g - 1];
    drivetrain.gearRatios[0] = reverseRatio;
    drivetrain.gearRatios[1] = 0;
    for (int g = 0; g < 7; ++g) drivetrain.gearRatios[g + 2] = GearCodeToRatio(s.gearCodes[g]);
    drivetrain.finalDrive = GearCodeToRatio(s.finalDriveCode);
    centreSplit = static_cast<float>(s.centreTorqueSplit) * 0.01f;
}

void Car::FixRearSettings(CarSetup& s) {
    const VehicleClass* row = ClassOf(carType);
    fixedRearSettings = row && row->kart ? 1 : 0;
    if (!fixedRearSettings) return;
    SetupAxle& rear = s.axles[0];
    rear.diffType = 1;
    rear.toe = 9;
    rear.camberLeft = rear.camberRight = 45;
}

void Car::LimitForeignSetup(CarSetup& s) {
    s.Clamp();
    s.rearWingAngle = Limit(s.rearWingAngle, wingAngleMin, wingAngleMax);
    s.frontWingAngle = Limit(s.frontWingAngle, wingAngleMin, wingAngleMax);
    if (!setups.empty()) {
        uint8_t largest = 0;
        for (const NamedSetup& n : setups) largest = std::max(largest, n.setup.maxSteeringLock);
        s.maxSteeringLock = std::min(s.maxSteeringLock, largest);
    }
    int minType, maxType;
    GetTyreTypeRange(minType, maxType);
    for (int a = 0; a < 2; ++a) {
        SetupAxle& x = s.axles[a];
        float lo, hi;
        GetAxleFloatRange(a, lo, hi);
        x.baseHeight = Limit(x.baseHeight, lo, hi);
        x.reserved20 = 0;
        x.tyreType = static_cast<uint8_t>(Limit<int>(x.tyreType, minType, maxType));
        int wordLo, wordHi;
        GetAxleWordRange(a, wordLo, wordHi);
        x.pressureLeft = static_cast<int16_t>(Limit<int>(x.pressureLeft, wordLo, wordHi));
        x.pressureRight = static_cast<int16_t>(Limit<int>(x.pressureRight, wordLo, wordHi));
    }
}

void Car::ApplyAxleStates(CarSetup& s) {
    const CarSetup& reference = ReferenceSetup();
    for (int a = 0; a < 2; ++a) {
        SetupAxle& x = s.axles[a];
        axles[a].startTemperature = x.tyreTemperature;
        axles[a].tyreType = x.tyreType;
        // The steering axis lean: only fixed and double-arm wheels have one; the rear axle's is the car's own.
        int kind = AxleKind(*this, a);
        if (kind != 0 && kind != 4) {
            x.steeringAxisLean = 0;
        } else if (a == 0) {
            x.steeringAxisLean = reference.axles[0].steeringAxisLean;
        } else {
            if (x.steeringAxisLean == 0) x.steeringAxisLean = reference.axles[1].steeringAxisLean;
            x.steeringAxisLean = kind == 4 ? Limit<uint8_t>(x.steeringAxisLean, 10, 60)
                                           : Limit<uint8_t>(x.steeringAxisLean, 40, 240);
        }
        axles[a].uprightLean = static_cast<float>(x.steeringAxisLean) * TenthDegreesToRadians;
    }
}

void Car::PrepareMassLines() {
    definitionFlags &= ~static_cast<uint32_t>(DefinitionDrawnLines | DefinitionHubLinesOuter |
                                              DefinitionHubLinesInner);
    for (ModelPointRecord& p : modelPoints) {
        p.bytes[0] &= static_cast<uint8_t>(~1u);
        p.value = 0;
    }
    const int pointCount = static_cast<int>(modelPoints.size());
    for (CarMassLine& line : massLines) {
        if (line.massPerMetre != 0) line.radius = line.massPerMetre > 0 ? std::sqrt(line.massPerMetre) * 0.01f : 0.0f;
        bool hub = false;
        for (int16_t index : {line.first, line.second}) {
            if (index >= 0) continue;
            hub = true;
            if (index == -6 || index == -4 || index == -3)
                definitionFlags |= DefinitionHubLinesInner | DefinitionDrawnLines;
            else if (index == -5 || index == -2 || index == -1)
                definitionFlags |= DefinitionHubLinesOuter | DefinitionDrawnLines;
        }
        if (hub) {
            line.massPerMetre = 0;
            continue;
        }
        if (line.first >= pointCount || line.second >= pointCount) continue;  // a bad index weighs nothing
        for (int16_t index : {line.first, line.second}) {
            ModelPointRecord& p = modelPoints[index];
            p.value = std::max(p.value, line.radius);
            if (line.flags & 1) p.bytes[0] |= 1;
        }
        if (line.flags & 1) definitionFlags |= DefinitionDrawnLines;
    }
}

void Car::ResetAxleVectors() {
    // The wheels join their axles again as they are placed.
    for (Axle& a : axles) {
        a.left = a.right = nullptr;
        a.paired = a.locked = 0;
    }
}

void Car::PlaceWheels(const CarSetup& s) {
    // Front wheels stand ahead of the wheels' mean lengthwise position.
    float meanY = 0;
    for (int i = 0; i < wheelCount; ++i) meanY += wheels[i].geometry.y;
    if (wheelCount > 0) meanY /= static_cast<float>(wheelCount);
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.probeHit = {0, 0, 0};
        w.side = w.lateralPosition > 0.01f ? 1.0f : (w.lateralPosition < -0.01f ? -1.0f : 0.0f);
        w.axleIndex = w.geometry.y > meanY ? 1 : 0;
        Axle& axle = axles[w.axleIndex];
        Wheel*& slot = w.side > 0 ? axle.right : axle.left;
        if (!slot) slot = &w;
        const SetupAxle& x = s.axles[w.axleIndex];
        w.setPressure = static_cast<float>(w.side > 0 ? x.pressureRight : x.pressureLeft) * 1000.0f;
    }
}

void Car::ApplyDriveLayout(CarSetup& s) {
    for (int a = 0; a < 2; ++a) {
        Axle& axle = axles[a];
        axle.paired = axle.left && axle.right ? 1 : 0;
        if (!axle.paired) continue;
        if (definitionFlags & DefinitionOpenDiffs)
            s.axles[a].diffType = 0;
        else if (definitionFlags & DefinitionSameLocking)
            s.axles[a].diffCoastLocking = s.axles[a].diffPowerLocking;
    }
    if (driveMask == 3 && !(axles[0].paired && axles[1].paired)) driveMask = 1;
    if (driveMask == 3) {
        drivetrain.axleShares[0] = (1.0f - centreSplit) * 2.0f;
        drivetrain.axleShares[1] = centreSplit * 2.0f;
    } else {
        drivetrain.axleShares[0] = drivetrain.axleShares[1] = 1.0f;
    }
    const VehicleClass* row = ClassOf(carType);
    if (row && row->driveValue != 4) driveMask = static_cast<uint8_t>(row->driveValue);
    // A locked differential joins the wheels of a driven axle.
    for (int a = 0; a < 2; ++a)
        axles[a].locked = axles[a].paired && ((driveMask >> a) & 1) && s.axles[a].diffType == 1 ? 1 : 0;
    drivetrain.driveLayout = static_cast<uint8_t>(driveMask & 3);
    int driven = 0;
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        w.driven = (driveMask >> (w.axleIndex == 1 ? 1 : 0)) & 1;
        driven += w.driven ? 1 : 0;
    }
    drivetrain.drivenWheelCount = driven;
}

void Car::ApplyWheelGeometry(const CarSetup& s) {
    for (int i = 0; i < wheelCount; ++i) {
        Wheel& w = wheels[i];
        int a = w.axleIndex == 1 ? 1 : 0;
        const Axle& axle = axles[a];
        const SetupAxle& x = s.axles[a];
        switch (w.suspensionType) {
            case 0:
            case 1:
            case 5:
                SetWheelGeometry(w, axle, {0, 0, 1});
                break;
            case 2:
                SetWheelGeometry(w, axle, w.suspensionAxis);
                break;
            case 3:
            case 4: {
                uint8_t camber = w.side > 0 ? x.camberRight : x.camberLeft;
                float angle = ((static_cast<float>(camber) - 45.0f) * camberRange * (1.0f / 45.0f) + w.baseSpinAngle +
                               PiFloat * 0.5f) * w.side;
                w.baseSpinDirection[0] = std::cos(angle);
                w.baseSpinDirection[1] = std::sin(angle);
                break;
            }
            default:
                break;
        }
        w.steerOffset = (static_cast<float>(x.toe) - 9.0f) * TenthDegreesToRadians;
        w.absRadius = axle.tyreRadius;
        w.UpdateGeometry(axle);
    }
}

void Car::ApplyAero(const CarSetup& s) {
    aero[0].zeroLiftAngle = wingBaseAngle[0] + static_cast<float>(s.rearWingAngle) * DegreesToRadians;
    aero[1].zeroLiftAngle = wingBaseAngle[1] + static_cast<float>(s.frontWingAngle) * DegreesToRadians;
    // An open roof adds drag to the body element; applying a setup again must not add it twice.
    float wanted = openRoof && (definitionFlags & DefinitionOpenRoofDrag) ? OpenRoofDrag : 0.0f;
    if (wanted != roofDrag) {
        aero[3].fixedDrag += wanted - roofDrag;
        roofDrag = wanted;
    }
}

void Car::ApplyBodyExtents() {
    if (pointCount <= 0 || !points) return;  // a car without a hull keeps its own extents
    float farthest = 0;
    for (int i = 0; i < pointCount; ++i) farthest = std::max(farthest, LengthSquared(points[i].local));
    boundingRadius = std::max(boundingRadius, std::sqrt(farthest));
    ComputeExtents();
}

void Car::LimitBrakesAndSprings(CarSetup& s) {
    float lo, hi;
    GetSetupFloatRange(lo, hi);
    s.brakeTorque = Limit(s.brakeTorque, lo, hi);
    const VehicleClass* row = ClassOf(carType);
    if (row && row->brakeBalance == 0) s.brakeBalance = 0;
    SplitBrakeBalance();

    float springMin, springMax, damperMin, damperMax, antiRollMax;
    GetSpringRanges(springMin, springMax, damperMin, damperMax, antiRollMax);
    for (int a = 0; a < 2; ++a) {
        SetupAxle& x = s.axles[a];
        x.springRate = Limit(x.springRate, springMin, springMax);
        x.bumpDamping = Limit(x.bumpDamping, damperMin, damperMax);
        x.reboundDamping = Limit(x.reboundDamping, damperMin, damperMax);
        x.antiRollStiffness = Limit(x.antiRollStiffness, 0.0f, antiRollMax);
        if (definitionFlags & DefinitionHalfBump) x.bumpDamping = x.reboundDamping * 0.5f;
        uint32_t noAntiRoll = a == 1 ? DefinitionNoFrontAntiRoll : DefinitionNoRearAntiRoll;
        if (definitionFlags & noAntiRoll) x.antiRollStiffness = 0;
    }
}

void Car::ApplySprings(const CarSetup& s) {
    for (int i = 0; i < wheelCount; ++i) wheels[i].baseHeight = s.axles[wheels[i].axleIndex == 1 ? 1 : 0].baseHeight;
    ResetWheelOffsets();
    float sense = definitionFlags & DefinitionCrankPositive ? 1.0f : -1.0f;
    crankAxis = definitionFlags & DefinitionEngineAcross ? FloatVec3{sense, 0, 0} : FloatVec3{0, sense, 0};
    topSpeed = EstimateTopSpeed();
}
