// Loading a car from its definition: the definition's figures copied into the car, the conversions of older
// streams, the choice of setup and colours, the engine sound, and display cars.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/fixed_math.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "platform/system/files.h"
#include "core/vector_maths.h"
#include "vehicle/car.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/vehicle_services.h"

using namespace vecmath;

namespace {

constexpr float OffCentreSeat = 0.2f;      // m: a seat nearer the centre line has no side for the control flag
constexpr float SideThreshold = 0.01f;     // m: wheels this close to the centre line are centre wheels
constexpr int LeastRimCopies = 2, MostRimCopies = 22;

const char* const TextDefaultSettings = "Using default settings";
const char* const TextDefaultColours = "Using default colour config";
const char* const TextHeaderCheck = "File failed header check :";

// The translated text goes in as an argument of "%s", so a percent sign in a translation is
// printed and not taken as a format code.
void ShowLine(const char* text) { ShowMessageLine(MessageKind::Error, "%s", gVehicleServices.translate(text)); }

// ---- Conversions of streams older than the current version ----

// Older colours: no alpha, body colours no brighter than 180, the third a darker first, the sixth a fixed red.
void ConvertOldColours(uint8_t colours[CarColourSlots][4]) {
    // Scaling the three channels by the same ratio keeps the hue. A colour of 240, 120, 60 has 240
    // as its largest channel and becomes 180, 90, 45; one whose largest channel is 180 or less
    // stays as it is.
    constexpr int Brightest = 180;
    for (int i = 0; i < CarColourSlots; ++i) {
        uint8_t* c = colours[i];
        c[3] = 0;
        // Slots 1, 5 and 6 lose their alpha but skip the brightness limit; slot 5 gets its fixed
        // colour below.
        if (i == 1 || i == 5 || i == 6) continue;
        int largest = std::max(c[0], std::max(c[1], c[2]));
        if (largest > Brightest)
            for (int k = 0; k < 3; ++k) c[k] = uint8_t(c[k] * Brightest / largest);
    }
    // This must follow the loop, because it works from the limited first colour: 180, 90, 45 gives
    // 120, 60, 30. Whatever slot 2 held before is lost.
    for (int k = 0; k < 3; ++k) colours[2][k] = uint8_t(colours[0][k] * 2 / 3);
    colours[5][0] = 240;
    colours[5][1] = 40;
    colours[5][2] = 20;
}

// Stretches the z values about z = 0 and leaves x and y alone. It descends into the children with
// the same factor, so a nested model keeps its proportion to its parent.
void ScaleModelHeight(ObjectModel& model, float factor) {
    for (ObjectPoint& p : model.points) p.z = RoundToInt32(double(p.z) * factor);
    for (ObjectModel& child : model.children) ScaleModelHeight(child, factor);
}

// Older rims carry no edge, lip or inset values; the wheel model was made for a narrower mounting edge.
void ConvertOldRims(WheelDescription rims[2], ObjectModel& wheelModel) {
    const WheelDescriptionData& first = rims[0];
    // A value other than zero in one of these rear rim fields means the stream already has the
    // newer figures. Then neither rim nor the wheel model is touched.
    if (first.rimEdgeWidening || first.rimLipDepth || first.rimInset || first.noBulge) return;
    constexpr float LowProfile = 0.355f;
    // The rear rim's aspect ratio decides for both axles. A ratio of 0.30 gives inset 4 and no
    // bulge; 0.40 gives inset 2 and leaves noBulge as read.
    bool low = first.aspectRatio < LowProfile;
    for (int a = 0; a < 2; ++a) {
        rims[a].rimEdgeWidening = 5;
        rims[a].rimLipDepth = 6;
        rims[a].rimInset = low ? 4 : 2;
        if (low) rims[a].noBulge = 1;
    }
    // Half the front rim's width sets the stretch, so a model point at that height moves out by
    // 0.005. With a width of 0.2, h is 0.1 and the factor is 1.05. The test on h keeps a zero
    // width out of the division.
    float h = rims[1].rimWidth * 0.5f;
    if (h > 0) ScaleModelHeight(wheelModel, (h + 0.005f) / h);
}

// ---- Copying the figures into the car ----

void CopyAxle(const PhysicsAxle& p, const WheelDescriptionData& rim, Axle& a) {
    a.tyreWidth = rim.tyreWidth;
    a.rimRadius = rim.rimRadius;
    a.rimWidth = rim.rimWidth;
    a.tyreRadius = TyreRadiusOf(rim);
    a.camberRadius = p.camberRadius;
    a.brakeMass = p.brakeMass;
    // The probe figures change from metres to fixed point with 65536 steps to the metre, so 0.25 m
    // becomes 16384. The other lengths stay floats in metres.
    a.probeLift = RoundToInt32(double(p.probeLift) * 65536.0);
    a.probeLength = RoundToInt32(double(p.probeLength) * 65536.0);
    a.heatWidth = p.heatWidth;
    a.sidewallFactor = p.sidewallFactor;
    a.patchFactor = p.patchFactor;
    a.contactStiffness = p.contactStiffness;
    a.tyreDamping = p.tyreDamping;
    a.uprightOffset = p.uprightOffset;
    a.armLength = p.armLength;
    a.secondArmLength = p.secondArmLength;
    a.uprightLength = p.uprightLength;
}

void CopyWheel(const PhysicsWheel& p, const FloatVec3& geometry, float tyreRadius, Wheel& w) {
    // Starting from a fresh record keeps state of an earlier definition, such as solved suspension
    // values, out of the new wheel.
    w = Wheel();
    w.baseGeometry = geometry;
    w.Repair();
    w.suspensionType = p.suspensionType;
    w.maxTravel = p.travel;
    w.wheelMass = p.wheelMass;
    w.spinInertia = p.spinInertia;
    w.airMass = p.airMass;
    w.axialStrength = p.axialStrength;
    w.lateralStrength = p.lateralStrength;
    w.bendRate = p.bendRate;
    w.armBendRate = p.armBendRate;
    w.baseArmAngle = p.baseArmAngle;
    w.baseSpinDirection[0] = p.baseSpinDirection[0];
    w.baseSpinDirection[1] = p.baseSpinDirection[1];
    w.upperArmPivot = p.upperArmPivot;
    w.lowerArmPivot = p.lowerArmPivot;
    w.upperMount = p.upperMount;
    w.instantCentreDirection = p.instantCentreDirection;
    // CopyRunningGear uses this sign to fill the axle's left and right pointers. A wheel within
    // 0.01 m of the centre line gets 0 and becomes neither.
    w.side = geometry.x > SideThreshold ? 1.0f : (geometry.x < -SideThreshold ? -1.0f : 0.0f);
    w.lateralPosition = geometry.x;
    // The origin lies under the middle of the wheelbase, so a positive y means the front axle;
    // exactly 0 counts as rear. CopyRunningGear makes the same test to pick the tyre radius, and
    // the two must agree.
    w.axleIndex = geometry.y > 0 ? 1 : 0;
    // Slider and fixed wheels keep these; the arm types solve them from the compression.
    w.suspensionAxis = p.suspensionType == 2 ? Unit(p.sliderAxis, {0, 0, 1}) : FloatVec3{0, 0, 1};
    w.steeringAxis = {0, 0, 1};
    w.spinAxis = {-1, 0, 0};  // positive spin rolls the car forward
    // This offset reaches down from the hub to the bottom of the tyre. ComputeMassModel adds the
    // tyre radius back to find the wheel's centre.
    w.centreOffset = {0, 0, -tyreRadius};
}

// MeanAxleY returns 0 for an axle without wheels, which could also be a real mean, so the
// wheelbase needs this separate test.
bool OwnsAxleWheels(const Car& car, int axle) {
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].axleIndex == axle) return true;
    return false;
}

void CopyPhysics(const CarDefinition& d, Car& car) {
    const PhysicsBlock& p = d.physics;
    car.gearCount = p.gearSlotCount;
    car.reverseRatio = p.reverseRatio;
    car.drivetrain.driveFactor = p.driveFactor;
    car.shiftTime = p.shiftTime;
    car.blipTime = p.blipTime;
    car.steerInertia = p.steerInertia;
    car.steerDamping = p.steerDamping;
    car.steerStiffness = p.steerStiffness;
    car.stiffness = p.bodyStiffness;
    car.damping = p.bodyDamping;
    car.friction = p.bodyFriction;
    car.boundingRadius = p.boundingRadius;
    for (int i = 0; i < 5; ++i) car.extents[i] = p.extents[i];
    car.wakeStrength = p.wakeStrength;
    car.tankPosition = p.tankPosition;
    car.referenceForward = p.referenceForward;
    car.referenceUp = p.referenceUp;
    for (int k = 0; k < 4; ++k) {
        const PhysicsAero& a = p.aero[k];
        AeroElement& e = car.aero[k];
        // Resetting the element first clears fields that are not copied below. The position comes
        // from the definition's own list, not from the physics block.
        e = AeroElement{};
        e.flags = a.flags;
        e.liftScale = a.liftScale;
        e.dragScale = a.dragScale;
        e.baseDrag = a.baseDrag;
        e.fixedLift = a.fixedLift;
        e.fixedDrag = a.fixedDrag;
        e.wakeFactor = a.wakeFactor;
        e.position = d.aeroPositions[k];
        // Just the two wings, elements 0 and 1, have a base angle. It is stored in degrees and
        // kept in radians, so 10 becomes about 0.1745.
        if (k < 2) car.wingBaseAngle[k] = a.wingBaseAngle * (PiFloat / 180.0f);
    }
    car.rearUprightLean = p.rearUprightLean;
}

void CopyRunningGear(const CarDefinition& d, Car& car) {
    // The wheel index is shared by wheelGeometry and physics.wheels, so both lists must have the
    // same length, and that length must fit the car's fixed wheel records.
    car.wheelCount = int32_t(d.wheelGeometry.size());
    for (int a = 0; a < 2; ++a) {
        InitWheelRecord(car.wheelRecords[a]);
        // The cast copies just the description data; the rest of the record keeps what
        // InitWheelRecord gave it.
        static_cast<WheelDescriptionData&>(car.wheelRecords[a]) = d.rims[a];
    }
    for (int i = 0; i < car.wheelCount; ++i) {
        int axle = d.wheelGeometry[size_t(i)].y > 0 ? 1 : 0;
        CopyWheel(d.physics.wheels[size_t(i)], d.wheelGeometry[size_t(i)], TyreRadiusOf(d.rims[axle]), car.wheels[i]);
    }
    for (int a = 0; a < 2; ++a) {
        Axle& axle = car.axles[a];
        axle = Axle{};
        CopyAxle(d.physics.axles[a], d.rims[a], axle);
        for (int i = 0; i < car.wheelCount; ++i) {
            Wheel& w = car.wheels[i];
            if (w.axleIndex != a) continue;
            // These point into the car's own wheel records, which is why the wheels are filled
            // first. If two wheels of an axle lie on the same side, the later one is kept.
            if (w.side < 0) axle.left = &w;
            if (w.side > 0) axle.right = &w;
        }
    }
    // The lean comes in steps of 0.1 degree, so 15 means 1.5 degrees, about 0.026 rad. It is set
    // after the loop because the loop resets the axle.
    car.axles[0].uprightLean = float(car.rearUprightLean) * (PiFloat / 1800.0f);
    // Scaling has to wait until the axles are filled, since CopyAxle would overwrite the scaled
    // tyre figures.
    if (car.isRemote) car.ScaleTyreContacts(RemoteSpringScale);
    // The traction control compares the driven wheels' radius with the others'.
    float rear = car.axles[0].tyreRadius, front = car.axles[1].tyreRadius;
    car.tractionRatioFactor = 1.0f;
    // With rear drive, radii of 0.33 behind and 0.30 in front give 1.1. A car driven on both axles
    // has mask 3, matches neither case and keeps 1. The radius tests prevent a division by zero.
    if (car.driveMask == 1 && front > 0) car.tractionRatioFactor = rear / front;
    if (car.driveMask == 2 && rear > 0) car.tractionRatioFactor = front / rear;
    // Axles at y = 1.3 and y = -1.3 give a wheelbase of 2.6. It is 0 when one axle has no wheels.
    car.drivetrain.wheelbase =
        OwnsAxleWheels(car, 0) && OwnsAxleWheels(car, 1) ? MeanAxleY(car, 1) - MeanAxleY(car, 0) : 0.0f;
    car.wheelModel = d.wheelModel;
    car.rimProfile = d.profile;
    std::memcpy(car.rimBytes, d.rimBytes, sizeof car.rimBytes);
    // A count outside 2 to 22 becomes 2, not the nearer limit: 30 gives 2 as well.
    if (car.rimBytes[0] < LeastRimCopies || car.rimBytes[0] > MostRimCopies) car.rimBytes[0] = LeastRimCopies;
}

// The setup and the colours: an index of -1 takes the caller's record, one beyond the list the first entry.
const CarSetup& ChooseSetup(Car& car, const CarLoadRequest& r, bool& fromOwnList) {
    const std::vector<NamedSetup>& list = car.definition.setups;
    fromOwnList = true;
    // An index of -1 without a record falls through to the first entry, with the message. The
    // result is a reference into the caller's record or the car's definition, so the owner must
    // outlive its use.
    if (r.setupIndex == -1 && r.setupRecord) {
        car.setupIndex = -1;
        fromOwnList = false;
        return *r.setupRecord;
    }
    if (r.setupIndex < 0 || size_t(r.setupIndex) >= list.size()) {
        ShowLine(TextDefaultSettings);
        car.setupIndex = 0;
    } else {
        car.setupIndex = r.setupIndex;
    }
    return list[size_t(car.setupIndex)].setup;
}

// Follows the same rules as ChooseSetup, but copies the chosen record into the car, so nothing
// refers to the request afterwards.
void ChooseColours(Car& car, const CarLoadRequest& r) {
    const std::vector<ColourConfig>& list = car.definition.colourConfigs;
    if (r.colourIndex == -1 && r.colourRecord) {
        car.colourIndex = -1;
        car.colours = *r.colourRecord;
        return;
    }
    if (r.colourIndex < 0 || size_t(r.colourIndex) >= list.size()) {
        ShowLine(TextDefaultColours);
        car.colourIndex = 0;
    } else {
        car.colourIndex = r.colourIndex;
    }
    car.colours = list[size_t(car.colourIndex)];
}

// The engine file's sound part (waves and sound figures) goes into the car's engine; its figures are dropped.
bool ReadEngineSound(const std::string& path, Engine& target) {
    // Reading into a separate engine means a file that fails part way leaves the target's sound
    // untouched.
    Engine file;
    file.Init();
    if (!ReadEngineFile(path.c_str(), file)) return false;
    for (int i = 0; i < EngineWaveCount; ++i) target.waves[i] = std::move(file.waves[i]);
    target.spec = file.spec;
    return true;
}

}  // namespace

// Uses the base positions from the definition, so the result does not change with a setup or with
// suspension movement.
float MeanAxleY(const Car& car, int axle) {
    float sum = 0;
    int n = 0;
    for (int i = 0; i < car.wheelCount; ++i)
        if (car.wheels[i].axleIndex == axle) {
            sum += car.wheels[i].baseGeometry.y;
            ++n;
        }
    return n ? sum / float(n) : 0.0f;
}

// Turns links into mass lines one for one. A link with one negative index is kept here, and
// ComputeMassModel gives it no mass.
void Car::SetModelRecords(const std::vector<ModelPointRecord>& points, const std::vector<ModelSurfaceRecord>& links) {
    modelPoints = points;
    massLines.clear();
    massLines.reserve(links.size());
    for (const ModelSurfaceRecord& link : links) {
        CarMassLine line;
        line.first = link.point[0];
        line.second = link.point[1];
        // The flag selects which of the link's two values is the mass per metre.
        line.massPerMetre = (link.flags & ModelSurfaceSecondValue) ? link.value[1] : link.value[0];
        line.flags = uint8_t(link.flags & 0xFF);
        massLines.push_back(line);
    }
}

// The old records go first, so a failed read leaves the car with no points or lines instead of a
// mixture.
bool Car::ReadModelRecords(BinaryStream& stream, int version) {
    modelPoints.clear();
    massLines.clear();
    std::vector<ModelPointRecord> points;
    std::vector<ModelSurfaceRecord> links;
    if (!ReadDefinitionModelRecords(stream, version, points, links)) return false;
    SetModelRecords(points, links);
    return true;
}

// The stream is read into a local definition and handed over only when complete, so a failed read
// leaves the car unchanged.
bool Car::ReadDefinition(BinaryStream& stream, int version, const CarLoadRequest& request, bool definitionOnly) {
    CarDefinition read;
    if (!ReadCarDefinition(stream, version, definitionOnly, read)) return false;
    UseDefinition(std::move(read), version, request, definitionOnly);
    return true;
}

// Writes the kept definition, not the car's working copies, so converted colours and rims do not
// reach the stream.
bool Car::WriteDefinition(BinaryStream& stream) const { return WriteCarDefinition(stream, definition); }

// Copies the definition into the car in stages that build on each other: identity and engine,
// colours and setup choice, model records, physics, running gear, then the setup, the hull and a
// reset state. It has no failure result, so the definition must already have passed the reader's
// checks.
void Car::UseDefinition(CarDefinition&& read, int version, const CarLoadRequest& request, bool definitionOnly) {
    definition = std::move(read);
    // From here the member is read, because `read` has been moved from.
    const CarDefinition& d = definition;
    if (!definitionOnly) {
        std::memset(numberPlate, 0, sizeof numberPlate);
        if (request.numberPlate)
            std::memcpy(numberPlate, request.numberPlate, strnlen(request.numberPlate, sizeof numberPlate));
        controlFlag = request.controlFlag & 1;
        driverModelIndex = request.driverModel;
    }

    // Items 1 to 15.
    definitionFlags = d.flags;
    definitionFlags2 = d.flags2;
    carType = d.vehicleClass;
    controlMode = d.controlMode;
    driveMask = d.driveMask;
    bodyFlags = (d.flags & DefinitionWingsToWheels) ? BodyFlagWingToWheels : 0;
    engine = d.engine;
    // A lag of 0 means none was given and takes the class default. The class indexes the table
    // directly, relying on the reader's range check.
    if (engine.turboLag == 0) engine.turboLag = gVehicleClasses[carType].defaultTurboLag;
    // The derived figures, so even a display car can describe its engine; applying a setup derives them again.
    engine.InitForCarType(carType);
    figures = d.figures;
    // A code in the request wins over the definition's own. One byte is held back so that the
    // stored code ends in a zero, and LoadEngine needs it set before it builds a file name.
    const char* name = request.carCode && request.carCode[0] ? request.carCode : d.code;
    std::memset(code, 0, sizeof code);
    std::memcpy(code, name, strnlen(name, sizeof code - 1));
    // A seat at x = 0.1 is nearer the centre line than 0.2 m, so the requested control flag is
    // dropped.
    if ((d.flags & DefinitionNoControl) || std::fabs(figures.driverSeat.x) < OffCentreSeat) controlFlag = 0;
    // A display car stops here, with figures and a described engine but without wheels, setup or
    // hull from this definition.
    if (definitionOnly) {
        definitionLoaded = false;
        return;
    }

    // The engine's figures are already in place; this step replaces its waves and spec.
    LoadEngine();
    SetSteerRate();
    for (int i = 0; i < 3; ++i) figures.steerRates[i] = steerRates[i];
    clockMs = doneMs = 0;
    std::memcpy(colourSlots, d.colours, sizeof colourSlots);
    // The converted bit is tested as well as the version, so an older stream that carries it keeps
    // its colours. The bit is then set on the car's flags, not in the definition.
    if (version < CarDefinitionVersion && !(definitionFlags2 & Definition2Converted)) {
        ConvertOldColours(colourSlots);
        definitionFlags2 |= Definition2Converted;
    }
    setups = d.setups;
    bodyOptionCount = std::min(int32_t(d.bodyOptions.size()), int32_t(MaxBodyOptions));
    for (int i = 0; i < bodyOptionCount; ++i) bodyOptions[i] = d.bodyOptions[size_t(i)];
    bool fromOwnList = true;
    // The reference points into the definition or the request, so neither may be replaced before
    // ApplySetup has used it.
    const CarSetup& chosen = ChooseSetup(*this, request, fromOwnList);
    ChooseColours(*this, request);
    if (!IsOpenBodyFamily(d.familyCode)) definitionFlags |= DefinitionOption;

    SetModelRecords(d.modelPoints, d.modelLinks);
    // CopyPhysics must come before CopyRunningGear, which reads the rear upright lean it sets.
    CopyPhysics(d, *this);
    CopyRunningGear(d, *this);
    // The conversion works on the car's copies, so CopyRunningGear has to fill them first.
    if (version < CarDefinitionVersion) ConvertOldRims(wheelRecords, wheelModel);

    // The mass model places the wheels before ApplySetup sets their heights from the setup.
    for (int i = 0; i < wheelCount; ++i) wheels[i].baseHeight = chosen.axles[wheels[i].axleIndex == 1].baseHeight;

    definitionLoaded = true;
    ApplySetup(chosen, fromOwnList ? setupIndex : -1, false);
    BuildBodyHull(GetBodyModel(d.familyCode));
    // The placement world is taken away during the reset and then put back, so ResetState runs
    // without a world to place the car in.
    CarPlacementWorld* world = gCarServices.placement;
    gCarServices.placement = nullptr;
    ResetState(0, false, 0);
    gCarServices.placement = world;
}

// Tries the player's chosen engine first and then the car's default. The result of the default
// read is ignored: if it fails, the engine keeps the sound it already had.
void Car::LoadEngine() {
    PlayerCarChoice* choice = GetCarChoiceByCode(code);
    if (choice && choice->engineName[0]) {
        // The length is bounded because a name that fills the field has no ending zero.
        std::string name(choice->engineName, strnlen(choice->engineName, sizeof choice->engineName));
        if (platform::IsSafeName(name, sizeof choice->engineName) &&
            ReadEngineSound("data/engine/" + name + ".eng", engine)) {
            // ReadEngineSound has just replaced the whole spec, name included, so the chosen name
            // is written after it.
            std::memset(engine.spec.name, 0, sizeof engine.spec.name);
            std::memcpy(engine.spec.name, name.data(), name.size());
            return;
        }
        // A choice whose file cannot be used is cleared, so later loads go straight to the
        // default.
        ClearCarChoiceEngine(*choice);
    }
    if (platform::IsSafeName(code, sizeof code)) ReadEngineSound(std::string("data/engine/") + code + "_default.eng", engine);
}

bool OpenCarDefinition(int carIndex, BinaryStream& stream, int& version) {
    CarDataBlock block = GetBuiltInCarData(carIndex);
    if (!block.data) return false;
    version = 0;
    // The length is tested first so that a short block is not read past its end.
    if (block.length >= StreamHeaderSize && std::memcmp(block.data, CarDefinitionId, 6) == 0) {
        stream.OpenMemory(block.data, block.length, version);
        // Versions 248 to 252 pass. Other versions end in the same message as a wrong identifier,
        // while a car without data returns false silently.
        if (stream.Ok() && version >= OldestCarDefinitionVersion && version <= CarDefinitionVersion) return true;
    }
    std::string path = std::string("data/veh/") + CarModels[carIndex].code + ".veh";
    ShowVehicleFileError(TextHeaderCheck, path.c_str());
    return false;
}

// Returns null for an unknown code or a definition that cannot be opened or read.
std::unique_ptr<Car> CreateDisplayCar(const char* carCode) {
    int index = CarIndexFromCode(carCode);
    if (index < 0) return nullptr;
    BinaryStream stream;
    int version = 0;
    if (!OpenCarDefinition(index, stream, version)) return nullptr;
    auto car = std::make_unique<Car>();
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    CarPlacementWorld* world = gCarServices.placement;
    gCarServices.placement = nullptr;
    bool ok = car->ReadDefinition(stream, version, request, true);
    // Restored before the result is tested, so a failed read also gives the placement world back.
    gCarServices.placement = world;
    if (!ok) return nullptr;
    return car;
}
