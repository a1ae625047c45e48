// Wheels and axles: suspension geometry, the tyre's tread, air and brake temperatures, and the tyre force step.
// Units: metres, seconds, kilograms, newtons, radians, joules, kelvin, pascals. Car axes: x right, y forward,
// z up; the car orientation is row-major with the car's axes as its columns (world = orientation x car).
// Float points of the step (attachment, centre, force point, ground points) are metres from the car's fixed-point
// position; probe ends and hit points are 16.16 world positions.
// Side: -1 left, 0 centre, +1 right. Axle 0 is the rear axle, axle 1 the front axle.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "core/vector_maths.h"

class BinaryStream;
struct Wheel;

constexpr int TreadSegmentCount = 16;  // a local car's tread; a remote car uses only the first segment
constexpr int TreadZoneCount = 3;      // inner, middle, outer
constexpr int WheelDisplayLevelCount = 7;  // three zones, air, inner and outer sidewall, brake

constexpr float AtmosphericPressure = 101387.0f;  // Pa
constexpr float AmbientTemperature = 293.15f;     // K
constexpr float PunctureTemperature = 473.15f;    // K: a hotter tread zone fails; also the top display level
constexpr float AirHeatCapacity = 1005.0f;        // J/(kg K)
constexpr float TreadHeatCapacity = 2000.0f * 910.0f;  // J/(m^3 K)
constexpr float BrakeHeatCapacity = 1000.0f * 2700.0f;

enum WheelDamageIndex : int { DamageBend = 0, DamageSecondArm = 1, DamageFirstArm = 2, DamageSteering = 3 };
constexpr uint8_t DamageBent = 2;
constexpr uint8_t DamageBroken = 3;

// What the two wheels of one axle share.
struct Axle {
    uint8_t paired = 0;            // a left and a right wheel, joined by an anti-roll bar and a differential
    uint8_t locked = 0;            // the two wheels turn as one
    uint8_t spare = 0;
    uint8_t startTemperature = 0;  // degrees C, used in hot-lap sessions
    Wheel* left = nullptr;
    Wheel* right = nullptr;
    float tyreWidth = 0;
    float rimRadius = 0;
    float rimWidth = 0;
    float uprightLean = 0;      // rad: the steering axis of a double-arm wheel leans back by this
    float uprightOffset = 0;    // wheel centre from the upright along the spin axis
    float armLength = 0;
    float secondArmLength = 0;
    float uprightLength = 0;
    int32_t tyreType = 0;       // 0..7
    float tyreRadius = 0;
    float camberRadius = 0;
    float brakeMass = 0;        // kg
    int32_t probeLift = 0;      // 16.16 m
    int32_t probeLength = 0;    // 16.16 m
    float heatWidth = 0;        // m
    float sidewallFactor = 0;
    float patchFactor = 0;
    float contactStiffness = 0;
    float tyreDamping = 0;
};

struct TreadZone {
    float thickness;    // m
    float coreHeat;     // J
    float surfaceHeat;  // J
};

struct TreadSegment {
    TreadZone zones[TreadZoneCount];
    float innerWallHeat;  // J
    float outerWallHeat;  // J
    float dirt;           // 0..0.16
};
static_assert(sizeof(TreadSegment) == 48);

// A body a wheel can stand on or run into (a movable object, another car): what the tyre step reads of it and
// where the reaction goes.
class WheelContactBody {
public:
    virtual ~WheelContactBody() = default;
    virtual bool IsSolid() const = 0;
    virtual float ContactStiffness() const = 0;  // N/m
    virtual float ContactDamping() const = 0;    // N s/m
    // impulse -= h x force; angular impulse += (point - predicted position) x (h x force)
    virtual void TakeWheelReaction(const FloatVec3& force, const FixedVec3& point, float h) = 0;
};

// A probe's hit surface: blended by the car step between the start and end of the step.
struct WheelContact {
    FloatVec3 pointStart, pointEnd, point;     // m from the car position
    FloatVec3 normalStart, normalEnd, normal;  // unit
    FixedVec3 hitPoint;                        // 16.16 world
    WheelContactBody* body;                    // the body hit; none for the world
    float friction;                            // surface friction factor (body probe)
    float previousDepth;                       // m (body probe)
    FloatVec3 anchor;                          // friction anchor (body probe)
};

// What the tyre step needs of the car beyond the wheel's own records.
struct TyreStepCar {
    bool catchUp = false;            // a car re-simulated to catch up: no heating, no wear
    int32_t simulationRevision = 16;
    float stiffness = 0;             // the car body's contact stiffness, N/m
    float damping = 0;               // N s/m
    float friction = 0;
    FloatVec3* contactForceTotal = nullptr;  // the shared total of the step's contact normal forces
};

// One wheel's part in a car's tyre step.
struct TyreStepWheel {
    Wheel* wheel = nullptr;
    const Axle* axle = nullptr;
    FloatVec3 attachment = {0, 0, 0};  // world
    float brakeTorque = 0;
    FloatVec3 extraForce = {0, 0, 0};
};

// Wheels whose tyre steps are worked side by side.
constexpr int TyreLaneCount = 4;

struct Wheel {
    // Suspension and wheel constants
    float baseHeight = 0;       // attachment height at zero compression (types 0, 1, 2, 5)
    float springRate = 0;       // N/m
    float bumpDamping = 0;      // N s/m
    float reboundDamping = 0;   // N s/m, while the suspension velocity is positive
    float spinInertia = 0;      // kg m^2
    float maxBrakeTorque = 0;   // N m
    float steerOffset = 0;      // rad, changed by damage
    float maxTravel = 0;
    float wheelMass = 0;        // kg
    float frictionLimit = 0;    // N
    float side = 0;             // -1 left, 0 centre, +1 right
    float lateralPosition = 0;
    // Thermal state
    float brakeHeat = 0;        // J
    float airHeat = 0;          // J
    float setPressure = 0;      // Pa gauge, cold
    float airMass = 0;          // kg
    float absRadius = 0;        // m
    TreadSegment segments[TreadSegmentCount] = {};
    // Loads and levels
    float zoneLoads[TreadZoneCount] = {};
    uint8_t displayLevels[WheelDisplayLevelCount] = {};  // each 0..63
    uint8_t wearLevels[TreadZoneCount] = {};             // 7 new .. 0 worn to the floor
    uint8_t dirtLevel = 0;                               // 0..7
    uint32_t driven = 0;
    int32_t axleIndex = 0;
    // Geometry, car axes
    FloatVec3 baseGeometry = {0, 0, 0};     // from the car file: x, y and a third value
    FloatVec3 geometry = {0, 0, 0};         // current values
    FixedVec3 probeHit = {0, 0, 0};
    uint8_t suspensionType = 0;             // 0 fixed, 1, 2, 5 slider, 3 single arm, 4 double arm
    float baseArmAngle = 0;                 // rad
    float baseSpinDirection[2] = {0, 0};    // cos and sin of the spin direction angle (swing types)
    float baseSpinAngle = 0;                // rad, from the car file: that angle at the centre camber setting
    FloatVec3 upperArmPivot = {0, 0, 0};
    FloatVec3 lowerArmPivot = {0, 0, 0};
    FloatVec3 upperMount = {0, 0, 0};
    FloatVec3 instantCentreDirection = {0, 0, 0};
    FloatVec3 steeringAxis = {0, 0, 1};
    FloatVec3 spinAxis = {1, 0, 0};
    FloatVec3 centreOffset = {0, 0, 0};     // attachment to the lowest point of the upright tyre
    FloatVec3 suspensionAxis = {0, 0, 1};
    FloatVec3 attachmentOffset = {0, 0, 0};
    // Strength and damage
    float axialStrength = 0;
    float bendRate = 0;
    float lateralStrength = 0;
    float armBendRate = 0;
    float bend = 0;
    float armBends[2] = {0, 0};      // first arm, second arm
    uint8_t damage[4] = {};          // WheelDamageIndex: 0 intact, 2 bent, 3 broken
    uint8_t punctured = 0;
    uint8_t newTyreMark = 0;         // a new tyre (of the axle's type) is due at the next repair
    // Effects and motion
    int32_t skidMarkIndex = -1;
    FixedVec3 lastMarkPoint = {0, 0, 0};
    int32_t surfaceKind = 0;         // 0..16
    int32_t particleCounter = 0;
    int32_t travelCountdown = 0;     // 16.16 m, lowered by the distance the car moves, not below 0
    float steerAngle = 0;            // rad
    float angle = 0;                 // rad, within +-32 pi
    float peakSlip = 0;
    float loosePeakSlip = 0;         // peak slip, doubled on loose ground
    float slipFactor = 0;
    float pressure = 0;              // Pa gauge
    float spinSpeed = 0;             // rad/s
    float angleIncrement = 0;        // rad, of the last sub-step
    float compression = 0;           // m
    float suspensionVelocity = 0;    // m/s
    float antiRollForce = 0;         // N
    float driveTorque = 0;           // N m
    // Contact and forces
    FloatVec3 force = {0, 0, 0};
    FloatVec3 rollingDirection = {0, 0, 0};
    FloatVec3 centreMemory = {0, 0, 0};
    FloatVec3 forcePoint = {0, 0, 0};
    FloatVec3 patch = {0, 0, 0};     // kept patch vector dx r + dy l
    FloatVec3 dragAnchor = {0, 0, 0};
    float slip = 0;
    float cappedSlip = 0;
    float load = 0;
    float contactWidth = 0;
    float contactLength = 0;         // 0: no contact, rim contact or a punctured tyre in reduced simulation
    float frictionCoefficient = 0;
    float deflection = 0;
    float camberCosine = 0;
    float patchDeflection[2] = {0, 0};  // along r, along l
    float pressureGrip = 0;
    uint8_t onGround = 0;
    uint8_t groundValid = 0;
    uint8_t bodyContact = 0;
    uint8_t bodyProbeValid = 0;
    FixedVec3 groundProbeStart = {0, 0, 0};
    FixedVec3 groundProbeEnd = {0, 0, 0};
    int32_t hitCount = 0;
    WheelContact ground = {};
    float gripFactors[2] = {0, 0};   // previous, current
    FixedVec3 particleAnchor = {0, 0, 0};
    FixedVec3 bodyProbeStart = {0, 0, 0};
    FixedVec3 bodyProbeEnd = {0, 0, 0};
    WheelContact bodyProbe = {};
    // Inverse of the patch stiffness of the last step (0 without a working tyre spring)
    float inversePatchStiffness = 0;
    // The rim-face quad of the last drawing (view axes, m) and its lit colour, while the car's mark stands
    float rimFaceCorners[4][3] = {};
    uint32_t rimFaceColour = 0;

    Wheel();  // cleared, reset and repaired
    bool ReadGeometry(BinaryStream& s);  // the three base geometry values; false (unchanged) when short
    void Reset();
    void Repair();
    void Break();  // broken: the wheel hangs without spring or dampers
    bool IsWorn(int percent) const;

    // Start temperature from the tyre type, or the axle's start temperature in a hot-lap session.
    void InitThermal(const Axle& axle, bool singleSegment, bool hotLap = false, int32_t simulationRevision = 16);
    void ToSingleSegment();
    void ToSixteenSegments();
    void UpdateThermal(const Axle& axle, float dt, float coolingFactor, bool singleSegment);

    // The attachment at the current compression: a slider's in line (the drivetrain's sub-steps move it every
    // time), the arms' in suspension.cpp.
    void UpdateGeometry(const Axle& axle) {
        if (suspensionType == 1 || suspensionType == 2 || suspensionType == 5) {
            const float s = compression + bend;
            attachmentOffset = {geometry.x + s * suspensionAxis.x, geometry.y + s * suspensionAxis.y,
                                baseHeight + s * suspensionAxis.z};
        } else {
            UpdateOtherGeometry(axle);
        }
    }
    void UpdateOtherGeometry(const Axle& axle);  // fixed, single and double arm

    // One sub-step between the wheel and the ground; steeringSink null means reduced simulation.
    void TyreForceStep(const Axle& axle, const FloatMat3& orientation, const FloatVec3& attachment,
                       float brakeTorque, float* steeringSink, float h, float invH, float gravity,
                       const TyreStepCar& car, const FloatVec3& extraForce, bool isRemote);

    // Temperatures of the thermal model (K).
    float ZoneCoreTemperature(const Axle& axle, int segment, int zone) const;
    float ZoneSurfaceTemperature(const Axle& axle, int segment, int zone) const;
    float AirTemperature() const;
    float BrakeTemperature(const Axle& axle) const;
    int ContactSegment(bool isRemote) const;  // the tread segment on the ground
};

struct SurfaceKind;

// What the tyre step of a block of TyreLaneCount wheels reads that stays the same through a car step's sub-steps:
// the axles' and tyre types' figures, the wheels' air, mass and surface (found once a step), and their brake
// torques and extra forces. Lanes past the block's last wheel repeat its first.
struct TyreLaneConstants {
    float airHeat[TyreLaneCount], airMass[TyreLaneCount], setPressure[TyreLaneCount];
    float patchFactor[TyreLaneCount], radius[TyreLaneCount], camberRadius[TyreLaneCount], tyreWidth[TyreLaneCount];
    float grip[TyreLaneCount];  // of the tyre on its surface
    float optimum[TyreLaneCount], heating[TyreLaneCount], heatPerThickness[TyreLaneCount];
    float heatWidth[TyreLaneCount], wearRate[TyreLaneCount];
    float dirtAmount[TyreLaneCount], loose[TyreLaneCount];
    float initialSlope[TyreLaneCount];  // of the surface's longitudinal curve
    float tyreDamping[TyreLaneCount], contactStiffness[TyreLaneCount], rimRadius[TyreLaneCount];
    float wheelMass[TyreLaneCount], spinInertia[TyreLaneCount], maxTravel[TyreLaneCount], locked[TyreLaneCount];
    float brakeTorque[TyreLaneCount], extraX[TyreLaneCount], extraY[TyreLaneCount], extraZ[TyreLaneCount];
    const SurfaceKind* surface[TyreLaneCount];
};

// The tyre step of several wheels of one car in one sub-step, in their order: up to TyreLaneCount wheels run side
// by side, and each wheel's results are those TyreForceStep gives it alone. With `kept`, the step of at most
// TyreLaneCount wheels fills it on a step's first sub-step and reads it on the others.
void TyreForceSteps(const TyreStepWheel* wheels, int count, const FloatMat3& orientation, float* steeringSink,
                    float h, float invH, float gravity, const TyreStepCar& car, bool isRemote,
                    TyreLaneConstants* kept = nullptr, bool firstSubStep = true);

// Inline: the tyre step asks these on every sub-step.
inline float Wheel::AirTemperature() const {
    float capacity = airMass * AirHeatCapacity;
    return capacity > 0 ? airHeat / capacity : AmbientTemperature;
}

inline int Wheel::ContactSegment(bool isRemote) const {
    if (isRemote) return 0;
    constexpr double Turn = 2.0 * double(3.14159265358979323846f);
    return RoundToInt32(16.0 * double(angle) / Turn) & (TreadSegmentCount - 1);
}

// round((T - 293.15) x 63 / 180), within 0..63
uint8_t TemperatureDisplayLevel(float kelvin);
// Grip of a tread zone: 1 at the tyre's optimum temperature, 0.75 at 60 K from it, towards 0.5 far from it.
float ZoneGrip(float kelvin, float optimumKelvin);
// Keeps a wheel angle within +-32 pi by whole 64 pi turns.
inline float WrapWheelAngle(float angle) {
    constexpr float Limit = 32.0f * 3.14159265358979323846f;
    if (angle > Limit) angle -= 2.0f * Limit;
    else if (angle < -Limit) angle += 2.0f * Limit;
    return angle;
}
