// Car definition files (data/veh/<code>.veh): the figures, built-in setups, colour configurations, model records,
// wheels, rims, wheel model, rim outline and physics block that describe one car model. The layout is documented
// in docs/formats/car-definition.md. `CarDefinition` holds a stream exactly as read (before the car converts or
// derives anything), so writing it back gives the same stream.
// Body axes: x right, y forward, z up, metres; the origin lies on the ground under the middle of the wheelbase.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/colour_config.h"
#include "graphics/object_model.h"
#include "graphics/object_model_records.h"
#include "vehicle/car_profile_curve.h"
#include "vehicle/car_setup.h"
#include "vehicle/engine.h"
#include "vehicle/wheel_description.h"

class BinaryStream;

constexpr const char* CarDefinitionId = "QZTVEH";
constexpr int CarDefinitionVersion = 252;
constexpr int OldestCarDefinitionVersion = 248;  // the oldest setup bodies the setup reader knows
constexpr int PhysicsBlockVersion = 1;

constexpr int MaxBuiltInSetups = 32;
constexpr int MaxColourConfigs = 32;
constexpr int MaxBodyOptions = 16;        // the car's room for named body options
constexpr int CarDataBlockBytes = 144;    // the car's room for the bytes of item 12
constexpr int CarColourSlots = 8;
constexpr int DefinitionWheelLimit = 4;   // the car's fixed wheel records
constexpr int LowestHubIndex = -6;        // mass lines may name wheel hubs -1 .. -6
constexpr int BodyOptionNameSize = 12;

// Definition flag bits (first word).
enum CarDefinitionFlag : uint32_t {
    DefinitionOption = 0x1,           // set for all but the open-body families; with setup flag bit 2 the car's option
    DefinitionNoControl = 0x2,        // clears the control flag
    DefinitionAxleBodyMass = 0x4,     // the first wheel's axle carries extra body mass
    DefinitionSameWheels = 0x10,      // the rear axle has the front axle's wheels
    DefinitionEngineAcross = 0x40,    // the crank turns about x, else about y
    DefinitionCrankPositive = 0x80,   // the crank axis points along +x or +y
    DefinitionDriverSeat = 0x100,     // the driver's seat may sit off the centre line; driver moves
    DefinitionDrawnLines = 0x200,     // a mass line is drawn in ordinary drawing
    DefinitionPassengerRow = 0x400,   // three figures more in item 10
    DefinitionHubLinesOuter = 0x800,  // a mass line ends at hub -5, -2 or -1
    DefinitionHubLinesInner = 0x1000, // a mass line ends at hub -6, -4 or -3
    DefinitionWingsToWheels = 0x2000, // the body flag 0x2000
    DefinitionFigure14 = 0x4000,      // one figure more in item 10
    DefinitionNoFrontAntiRoll = 0x8000,
    DefinitionNoRearAntiRoll = 0x10000,
    DefinitionShiftLight = 0x40000,   // the car offers the shift light, unless setup flag bit 1 switches it off
    DefinitionTankFigure = 0x80000,   // item 10 gives the tank capacity (litres)
    DefinitionHalfBump = 0x100000,    // bump damping is half the rebound damping
    DefinitionOpenDiffs = 0x200000,   // the axles' differentials are open
    DefinitionSameLocking = 0x400000, // coast locking follows power locking
    DefinitionOpenRoofDrag = 0x800000,
    DefinitionZoneLimit = 0x40000000,
};
constexpr uint32_t Definition2Converted = 1u << 24;  // second word: older colours already converted

// The gearbox block's mass over the engine block's (the car's mass model places both).
constexpr float GearboxMassShare = 0.3f;

// The named body and drivetrain figures of item 10, in file order (28 figures with every optional one).
struct CarDefinitionFigures {
    FloatVec3 enginePosition = {0, 0, 0};   // centre of the engine block
    FloatVec3 driverSeat = {0, 0, 0};       // seat point; x is the seat's lateral offset
    FloatVec3 passengerRow = {0, 0, 0};     // with DefinitionPassengerRow: row lateral offset, forward, height
    FloatVec3 gearboxPosition = {0, 0, 0};
    FloatVec3 ballastFront = {0, 0, 0};     // added mass moves between these two points
    FloatVec3 ballastRear = {0, 0, 0};
    float steeringConstant = 1000.0f;
    float axleBodyMass = 0;                 // kg, with DefinitionAxleBodyMass
    FloatVec3 axleBodyHalfSize = {0, 0, 0};
    float flag14Figure = 0;                 // with DefinitionFigure14
    float tankFigure = 0;                   // with DefinitionTankFigure: tank capacity, litres
    float steerRates[3] = {0.2f, 0.2f, 0.2f};
};

struct CarBodyOption {
    char name[BodyOptionNameSize] = {};
    int32_t value = 0;  // part mask
};

// Item 24: what the physics needs beyond items 1 to 23.
struct PhysicsAero {
    uint32_t flags = 0;        // bit 0 active; bits 1-2 the vertical force goes to the wheels
    float wingBaseAngle = 0;   // degrees, wings (elements 0 and 1) at setup angle 0
    float liftScale = 0, dragScale = 0, baseDrag = 0;
    float fixedLift = 0, fixedDrag = 0;
    float wakeFactor = 0;
};

struct PhysicsAxle {
    float camberRadius = 0;    // m
    float brakeMass = 0;       // kg
    float probeLift = 0;       // m
    float probeLength = 0;     // m
    float heatWidth = 0;       // m
    float sidewallFactor = 0;
    float patchFactor = 0;
    float contactStiffness = 0;
    float tyreDamping = 0;
    float uprightOffset = 0;   // m
    float armLength = 0, secondArmLength = 0, uprightLength = 0;  // m
};

struct PhysicsWheel {
    uint8_t suspensionType = 1;  // 0 fixed, 1, 2, 5 slider, 3 single arm, 4 double arm
    float travel = 0;            // m
    float wheelMass = 0;         // kg
    float spinInertia = 0;       // kg m^2
    float airMass = 0;           // kg
    float axialStrength = 0, lateralStrength = 0;  // N, 0 unbreakable
    float bendRate = 0, armBendRate = 0;
    float baseArmAngle = 0;      // rad
    float baseSpinDirection[2] = {0, 0};
    FloatVec3 upperArmPivot = {0, 0, 0};
    FloatVec3 lowerArmPivot = {0, 0, 0};
    FloatVec3 upperMount = {0, 0, 0};
    FloatVec3 instantCentreDirection = {0, 0, 0};
    FloatVec3 sliderAxis = {0, 0, 1};  // suspension type 2
};

struct PhysicsBlock {
    int32_t gearSlotCount = 7;   // reverse and neutral included
    float reverseRatio = -3.4f;
    // The drivetrain sums the driven wheels' turning, so the engine turns that many times faster than one wheel
    // times the overall ratio; the drive factor (the driven wheel count) gives the wheels the matching torque.
    float driveFactor = 1.0f;
    float shiftTime = 0.1f, blipTime = 0.1f;  // s
    float steerInertia = 0.1f, steerDamping = 1.0f, steerStiffness = 0;
    float bodyStiffness = 0, bodyDamping = 0, bodyFriction = 0;  // body contact points, N/m and N s/m
    float boundingRadius = 0;    // m
    float extents[5] = {};       // largest y, smallest y, largest x, smallest x, largest z
    float wakeStrength = 0;
    FloatVec3 tankPosition = {0, 0, 0};
    float referenceForward = 0, referenceUp = 0;  // track progress reference point, m
    PhysicsAero aero[4];         // 0 rear wing, 1 front wing, 2 and 3 body (3 measures the air speed)
    PhysicsAxle axles[2];        // rear, front
    uint8_t rearUprightLean = 0; // 0.1 degree steps
    std::vector<PhysicsWheel> wheels;  // one per wheel of item 20
};

struct CarDefinition {
    // Items 1 to 15
    uint32_t flags = 0;
    uint32_t flags2 = 0;
    int32_t vehicleClass = 0;
    int32_t controlMode = 1;
    uint8_t driveMask = 1;             // bit 0 rear, bit 1 front
    Engine engine;                     // figures only
    std::vector<NamedSetup> setups;
    std::vector<ColourConfig> colourConfigs;
    std::vector<CarBodyOption> bodyOptions;
    CarDefinitionFigures figures;
    uint8_t dataHead[4] = {};          // item 12; the second byte is the count of `data`, written from its size
    std::vector<uint8_t> data;         // at most CarDataBlockBytes
    char code[4] = {};
    uint8_t keptBytes15[8] = {};
    // Items 16 to 24
    int32_t keptInt16 = 0;
    float keptFloat16 = 0;
    uint8_t keptBytes16[8] = {};
    uint8_t colours[CarColourSlots][4] = {};
    char familyCode[4] = {};
    std::vector<ModelPointRecord> modelPoints;
    std::vector<ModelSurfaceRecord> modelLinks;
    std::vector<FloatVec3> wheelGeometry;  // per wheel: x, y and a third value; at most 4 wheels
    WheelDescription rims[2];          // rear, front
    uint8_t rimBytes[4] = {};          // rim replication count (2..22), tyre alpha band, two kept
    ObjectModel wheelModel;
    CarProfileCurve profile;
    FloatVec3 aeroPositions[4] = {};
    PhysicsBlock physics;

    CarDefinition() { wheelModel.Init(); }
    CarDefinition(CarDefinition&&) = default;
    CarDefinition& operator=(CarDefinition&&) = default;
};

// Reads items 1 to 24 (items 1 to 15 with definitionOnly). False on a short stream and on anything the car
// cannot take: a vehicle class outside 0..11, a control mode outside 1..5, a setup that does not read, a count
// above its limit, an index out of range, a figure that is not finite or a physical figure the step divides by
// that is not positive. `out` changes only on success.
bool ReadCarDefinition(BinaryStream& stream, int version, bool definitionOnly, CarDefinition& out);
// The latest form; false (the stream failed) when a list does not fit the form.
bool WriteCarDefinition(BinaryStream& stream, const CarDefinition& definition);

// Item 19 on its own: model points, then the links (dropping links whose two indices are both negative).
bool ReadDefinitionModelRecords(BinaryStream& stream, int version, std::vector<ModelPointRecord>& points,
                                std::vector<ModelSurfaceRecord>& links);
