/*
 * Reads a car definition from a binary stream, writes it back in the same layout, and refuses on
 * reading any figures outside the ranges set here. ReadCarDefinition fills a local definition
 * through ReadFront and, unless just the front is wanted, ReadBack, and hands it over once all
 * checks have passed. The writers go through the fields in the same order as the readers, so a
 * change to one side needs the same change on the other. Some fields steer how later ones are
 * read: the flags decide which optional figures are present, and the wheel geometry count sizes
 * the physics block.
 */
#include "vehicle/car_definition.h"

#include <array>
#include <cmath>
#include <utility>

#include "core/binary_stream.h"
#include "core/vector_maths.h"
#include "graphics/object_model_file.h"
#include "vehicle/drivetrain.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/wheel.h"

namespace {

constexpr size_t NamedSetupLeastBytes = 20;  // the name and the first word of a body
constexpr size_t BodyOptionBytes = 16;
constexpr size_t WheelGeometryBytes = 12;
constexpr int LeastGearSlots = 3;            // reverse, neutral and one forward gear
constexpr uint8_t HighestLean = 240;         // 24 degrees in 0.1 degree steps
constexpr uint8_t DriveMaskBits = 3;
constexpr float FixedLimit = 32767.0f;       // a 16.16 value's range in metres

constexpr float MaxPartMass = 20000.0f;     // kg: no part of a vehicle weighs more
constexpr float MaxMassPerMetre = 10000.0f;  // kg/m of a mass line
constexpr float MaxCarExtent = 100.0f;       // m: a point of the car lies this close to its origin

using vecmath::Finite;
// The finite test is needed for infinity, which would pass the comparison with zero; NaN fails as
// well.
bool Positive(float v) { return std::isfinite(v) && v > 0; }
bool NotNegative(float v) { return std::isfinite(v) && v >= 0; }
bool PartMass(float v) { return Positive(v) && v <= MaxPartMass; }
// NaN fails these comparisons too, so no separate finite test is needed.
bool OnCar(const FloatVec3& v) {
    return std::fabs(v.x) <= MaxCarExtent && std::fabs(v.y) <= MaxCarExtent && std::fabs(v.z) <= MaxCarExtent;
}

// Separate statements fix the order x, y, z; reads placed in a function call's arguments could run
// in any order.
FloatVec3 ReadVec(BinaryStream& s) {
    FloatVec3 v;
    v.x = s.ReadFloat();
    v.y = s.ReadFloat();
    v.z = s.ReadFloat();
    return v;
}

void WriteZeros(BinaryStream& s, int n) {
    for (int i = 0; i < n; ++i) s.WriteByte(0);
}

void WriteVec(BinaryStream& s, const FloatVec3& v) {
    s.WriteFloat(v.x);
    s.WriteFloat(v.y);
    s.WriteFloat(v.z);
}

// A count within least..limit whose items (at least itemBytes each) are still in the stream.
bool ReadCount(BinaryStream& s, int least, int limit, size_t itemBytes, int& count) {
    // The lower bound is tested while n is still signed, so a negative count cannot turn into a
    // huge unsigned one. Callers resize their lists from the result, which is why the count is
    // checked against the bytes left before any memory is taken.
    int32_t n = s.ReadInt();
    if (!s.Ok() || n < least || !s.CheckCount(uint32_t(n), uint32_t(limit), itemBytes)) return false;
    count = n;
    return true;
}

// ---- Item 10 ----

void ReadFigures(BinaryStream& s, uint32_t flags, CarDefinitionFigures& f) {
    // Optional figures exist in the stream only when their flag is set. Absent ones become zero,
    // which lets FiguresUsable test all of them without knowing the flags.
    f.enginePosition = ReadVec(s);
    f.driverSeat = ReadVec(s);
    f.passengerRow = (flags & DefinitionPassengerRow) ? ReadVec(s) : FloatVec3{0, 0, 0};
    f.gearboxPosition = ReadVec(s);
    f.ballastFront = ReadVec(s);
    f.ballastRear = ReadVec(s);
    f.steeringConstant = s.ReadFloat();
    f.axleBodyMass = s.ReadFloat();
    f.axleBodyHalfSize = ReadVec(s);
    f.flag14Figure = (flags & DefinitionFigure14) ? s.ReadFloat() : 0.0f;
    f.tankFigure = (flags & DefinitionTankFigure) ? s.ReadFloat() : 0.0f;
    for (float& r : f.steerRates) r = s.ReadFloat();
}

// The flags passed here must be the ones written at the head of the definition, because the reader
// uses those to decide which optional figures follow.
void WriteFigures(BinaryStream& s, uint32_t flags, const CarDefinitionFigures& f) {
    WriteVec(s, f.enginePosition);
    WriteVec(s, f.driverSeat);
    if (flags & DefinitionPassengerRow) WriteVec(s, f.passengerRow);
    WriteVec(s, f.gearboxPosition);
    WriteVec(s, f.ballastFront);
    WriteVec(s, f.ballastRear);
    s.WriteFloat(f.steeringConstant);
    s.WriteFloat(f.axleBodyMass);
    WriteVec(s, f.axleBodyHalfSize);
    if (flags & DefinitionFigure14) s.WriteFloat(f.flag14Figure);
    if (flags & DefinitionTankFigure) s.WriteFloat(f.tankFigure);
    for (float r : f.steerRates) s.WriteFloat(r);
}

// The steering rates and flag14Figure may have either sign; they only need to be finite.
bool FiguresUsable(const CarDefinitionFigures& f) {
    const FloatVec3 vectors[] = {f.enginePosition, f.driverSeat,  f.passengerRow,    f.gearboxPosition,
                                 f.ballastFront,   f.ballastRear, f.axleBodyHalfSize};
    for (const FloatVec3& v : vectors)
        if (!OnCar(v)) return false;
    for (float r : f.steerRates)
        if (!std::isfinite(r)) return false;
    // The steering scale divides by the steering constant.
    return Positive(f.steeringConstant) && NotNegative(f.axleBodyMass) && f.axleBodyMass <= MaxPartMass &&
           NotNegative(f.tankFigure) &&
           std::isfinite(f.flag14Figure);
}

// ---- Items 1 to 15 ----

bool ReadFront(BinaryStream& s, int version, CarDefinition& d) {
    // The sign bit of the first word announces a second flag word: 0x80000001 reads as negative,
    // so flags2 follows, while after a plain 1 the vehicle class comes next.
    int32_t first = s.ReadInt();
    d.flags = uint32_t(first);
    d.flags2 = first < 0 ? s.ReadUInt() : 0;
    d.vehicleClass = s.ReadInt();
    d.controlMode = s.ReadInt();
    if (!s.Ok() || d.vehicleClass < 0 || d.vehicleClass >= VehicleClassCount) return false;
    if (d.controlMode < 1 || d.controlMode > 5) return false;
    d.driveMask = s.ReadByte();
    // These three bytes and the following word are read and dropped; WriteFront puts zeros in
    // their place to keep the layout.
    s.Skip(3);
    s.ReadInt();
    if (d.driveMask > DriveMaskBits) return false;

    d.engine.Init();
    if (!s.Ok() || !d.engine.ReadBody(s, true)) return false;

    int count = 0;
    // ReadCount demands at least one setup, and likewise at least one colour config and one body
    // option further down, so a definition without any of these is refused.
    if (!ReadCount(s, 1, MaxBuiltInSetups, NamedSetupLeastBytes, count)) return false;
    d.setups.resize(size_t(count));
    for (NamedSetup& setup : d.setups)
        if (!ReadNamedSetup(setup, s, version)) return false;

    if (!ReadCount(s, 1, MaxColourConfigs, ColourConfigBytes, count)) return false;
    d.colourConfigs.resize(size_t(count));
    for (ColourConfig& c : d.colourConfigs) c.Read(s);
    s.ReadInt();

    if (!ReadCount(s, 1, MaxBodyOptions, BodyOptionBytes, count)) return false;
    d.bodyOptions.resize(size_t(count));
    for (CarBodyOption& option : d.bodyOptions) {
        s.ReadFixedString(option.name, sizeof option.name);
        option.value = s.ReadInt();
    }

    ReadFigures(s, d.flags, d.figures);
    if (!FiguresUsable(d.figures)) return false;
    // A word other than zero means that eight more bytes follow. They are dropped, and WriteFront
    // writes a zero here, so a definition written again no longer has them.
    if (s.ReadInt() != 0) s.Skip(8);

    s.ReadBytes(d.dataHead, sizeof d.dataHead);
    // The second head byte is the length of the block after the head. It is checked against both
    // the block limit and the bytes left before the resize.
    int n = d.dataHead[1];
    if (!s.Ok() || n > CarDataBlockBytes || size_t(n) > s.Remaining()) return false;
    d.data.resize(size_t(n));
    s.ReadBytes(d.data.data(), d.data.size());
    s.Skip(8);
    s.ReadFixedString(d.code, sizeof d.code);
    s.ReadBytes(d.keptBytes15, sizeof d.keptBytes15);
    return s.Ok();
}

void WriteFront(BinaryStream& s, const CarDefinition& d) {
    // Sets the sign bit whenever flags2 holds something. When flags already has that bit and
    // flags2 is zero, the second word is still written, so the reader stays in step either way.
    uint32_t first = d.flags2 != 0 ? d.flags | 0x80000000u : d.flags;
    s.WriteUInt(first);
    if (first & 0x80000000u) s.WriteUInt(d.flags2);
    s.WriteInt(d.vehicleClass);
    s.WriteInt(d.controlMode);
    s.WriteByte(d.driveMask);
    WriteZeros(s, 3);
    s.WriteInt(0);
    d.engine.WriteBody(s, true);
    s.WriteInt(int32_t(d.setups.size()));
    for (const NamedSetup& setup : d.setups) WriteNamedSetup(setup, s);
    s.WriteInt(int32_t(d.colourConfigs.size()));
    for (const ColourConfig& c : d.colourConfigs) c.Write(s);
    s.WriteInt(0);
    s.WriteInt(int32_t(d.bodyOptions.size()));
    for (const CarBodyOption& option : d.bodyOptions) {
        s.WriteFixedString(option.name, sizeof option.name);
        s.WriteInt(option.value);
    }
    WriteFigures(s, d.flags, d.figures);
    s.WriteInt(0);
    // The length byte comes from the data itself and not from dataHead[1], so it still fits after
    // the data has changed size. WriteCarDefinition has already refused more than 255 bytes, which
    // the cast would cut off.
    uint8_t head[4] = {d.dataHead[0], uint8_t(d.data.size()), d.dataHead[2], d.dataHead[3]};
    s.WriteBytes(head, sizeof head);
    s.WriteBytes(d.data.data(), d.data.size());
    WriteZeros(s, 8);
    s.WriteFixedString(d.code, sizeof d.code);
    s.WriteBytes(d.keptBytes15, sizeof d.keptBytes15);
}

// ---- Item 24 ----

void ReadAero(BinaryStream& s, PhysicsAero& a) {
    a.flags = s.ReadUInt();
    // The order of this list is the order in the stream. WriteAero repeats it, and swapping two
    // entries in one of them would exchange figures silently, since they are all floats.
    for (float* v : {&a.wingBaseAngle, &a.liftScale, &a.dragScale, &a.baseDrag, &a.fixedLift, &a.fixedDrag,
                     &a.wakeFactor})
        *v = s.ReadFloat();
}

void WriteAero(BinaryStream& s, const PhysicsAero& a) {
    s.WriteUInt(a.flags);
    for (float v : {a.wingBaseAngle, a.liftScale, a.dragScale, a.baseDrag, a.fixedLift, a.fixedDrag, a.wakeFactor})
        s.WriteFloat(v);
}

// Only finiteness is asked for, so negative lift and angles pass.
bool AeroUsable(const PhysicsAero& a) {
    for (float v : {a.wingBaseAngle, a.liftScale, a.dragScale, a.baseDrag, a.fixedLift, a.fixedDrag, a.wakeFactor})
        if (!std::isfinite(v)) return false;
    return true;
}

// One list serves both reading and writing of an axle, so the two cannot drift apart. It gives out
// pointers into the axle passed in, which must outlive the array, and a change of order changes
// the stream layout.
std::array<float*, 13> AxleFigures(PhysicsAxle& a) {
    return {&a.camberRadius, &a.brakeMass,     &a.probeLift,       &a.probeLength,      &a.heatWidth,
            &a.sidewallFactor, &a.patchFactor, &a.contactStiffness, &a.tyreDamping,     &a.uprightOffset,
            &a.armLength,    &a.secondArmLength, &a.uprightLength};
}

bool AxleUsable(const PhysicsAxle& a, bool arms) {
    // Brake and tread heat capacities, the tyre's spring and the probe are divided by or scaled into 16.16.
    bool ok = NotNegative(a.camberRadius) && PartMass(a.brakeMass) && Positive(a.heatWidth) &&
              Positive(a.sidewallFactor) && Positive(a.patchFactor) && Positive(a.contactStiffness) &&
              NotNegative(a.tyreDamping) && std::isfinite(a.uprightOffset) && std::isfinite(a.probeLift) &&
              std::fabs(a.probeLift) < FixedLimit && Positive(a.probeLength) && a.probeLength < FixedLimit;
    // Arm lengths of zero are accepted as long as no wheel uses arms; with arms all three must be
    // above zero. The last line still refuses negative or non-finite lengths when arms is false.
    if (arms) ok = ok && Positive(a.armLength) && Positive(a.secondArmLength) && Positive(a.uprightLength);
    return ok && NotNegative(a.armLength) && NotNegative(a.secondArmLength) && NotNegative(a.uprightLength);
}

void ReadWheelPhysics(BinaryStream& s, PhysicsWheel& w) {
    // The type takes one byte and the three after it are filler, written as zeros by
    // WriteWheelPhysics.
    w.suspensionType = s.ReadByte();
    s.Skip(3);
    for (float* v : {&w.travel, &w.wheelMass, &w.spinInertia, &w.airMass, &w.axialStrength, &w.lateralStrength,
                     &w.bendRate, &w.armBendRate, &w.baseArmAngle, &w.baseSpinDirection[0],
                     &w.baseSpinDirection[1]})
        *v = s.ReadFloat();
    w.upperArmPivot = ReadVec(s);
    w.lowerArmPivot = ReadVec(s);
    w.upperMount = ReadVec(s);
    w.instantCentreDirection = ReadVec(s);
    w.sliderAxis = ReadVec(s);
}

void WriteWheelPhysics(BinaryStream& s, const PhysicsWheel& w) {
    s.WriteByte(w.suspensionType);
    WriteZeros(s, 3);
    for (float v : {w.travel, w.wheelMass, w.spinInertia, w.airMass, w.axialStrength, w.lateralStrength, w.bendRate,
                    w.armBendRate, w.baseArmAngle, w.baseSpinDirection[0], w.baseSpinDirection[1]})
        s.WriteFloat(v);
    for (const FloatVec3& v : {w.upperArmPivot, w.lowerArmPivot, w.upperMount, w.instantCentreDirection,
                               w.sliderAxis})
        WriteVec(s, v);
}

bool WheelUsable(const PhysicsWheel& w) {
    constexpr uint8_t HighestSuspensionType = 5;
    bool ok = w.suspensionType <= HighestSuspensionType && Positive(w.travel) && PartMass(w.wheelMass) &&
              Positive(w.spinInertia) && PartMass(w.airMass) && NotNegative(w.axialStrength) &&
              NotNegative(w.lateralStrength) && NotNegative(w.bendRate) && NotNegative(w.armBendRate) &&
              std::isfinite(w.baseArmAngle) && std::isfinite(w.baseSpinDirection[0]) &&
              std::isfinite(w.baseSpinDirection[1]);
    for (const FloatVec3& v : {w.upperArmPivot, w.lowerArmPivot, w.upperMount, w.instantCentreDirection,
                               w.sliderAxis})
        ok = ok && Finite(v);
    const FloatVec3& a = w.sliderAxis;
    // Type 2 needs a slider axis with a usable direction, so its length must exceed about 0.001 m,
    // the root of 1e-6. Other types may leave the axis at zero.
    if (w.suspensionType == 2) ok = ok && a.x * a.x + a.y * a.y + a.z * a.z > 1e-6f;
    return ok;
}

// Decides whether AxleUsable insists on arm lengths above zero.
bool UsesArms(const PhysicsWheel& w) { return w.suspensionType == 3 || w.suspensionType == 4; }

// The block holds no wheel count of its own, so the caller passes the number of wheel geometries
// read earlier. The block version must match exactly, unlike the definition version, which may lie
// within a range.
bool ReadPhysics(BinaryStream& s, size_t wheelCount, PhysicsBlock& p) {
    if (s.ReadInt() != PhysicsBlockVersion) return false;
    p.gearSlotCount = s.ReadInt();
    for (float* v : {&p.reverseRatio, &p.driveFactor, &p.shiftTime, &p.blipTime, &p.steerInertia, &p.steerDamping,
                     &p.steerStiffness, &p.bodyStiffness, &p.bodyDamping, &p.bodyFriction, &p.boundingRadius})
        *v = s.ReadFloat();
    for (float& e : p.extents) e = s.ReadFloat();
    p.wakeStrength = s.ReadFloat();
    p.tankPosition = ReadVec(s);
    p.referenceForward = s.ReadFloat();
    p.referenceUp = s.ReadFloat();
    for (PhysicsAero& a : p.aero) ReadAero(s, a);
    for (PhysicsAxle& a : p.axles)
        for (float* f : AxleFigures(a)) *f = s.ReadFloat();
    p.rearUprightLean = s.ReadByte();
    s.Skip(3);
    p.wheels.resize(wheelCount);
    for (PhysicsWheel& w : p.wheels) ReadWheelPhysics(s, w);
    // A stream that ran out is caught here, before the figures are judged.
    if (!s.Ok()) return false;

    // The reverse ratio must be below zero, so reverse is told by its sign. Terms joined to ok
    // further down can only turn it false, so one bad figure refuses the whole block.
    bool ok = p.gearSlotCount >= LeastGearSlots && p.gearSlotCount <= MaxGearSlots &&
              std::isfinite(p.reverseRatio) && p.reverseRatio < 0 && Positive(p.driveFactor) &&
              NotNegative(p.shiftTime) &&
              NotNegative(p.blipTime) && Positive(p.steerInertia) && NotNegative(p.steerDamping) &&
              NotNegative(p.steerStiffness) && NotNegative(p.bodyStiffness) && NotNegative(p.bodyDamping) &&
              NotNegative(p.bodyFriction) && NotNegative(p.boundingRadius) && NotNegative(p.wakeStrength) &&
              Finite(p.tankPosition) && std::isfinite(p.referenceForward) && std::isfinite(p.referenceUp) &&
              p.rearUprightLean <= HighestLean;
    for (float e : p.extents) ok = ok && std::isfinite(e);
    for (const PhysicsAero& a : p.aero) ok = ok && AeroUsable(a);
    // A single wheel with arms makes the stricter arm test apply to all axles, not just its own.
    // The wheels therefore have to be checked before the axles.
    bool arms = false;
    for (const PhysicsWheel& w : p.wheels) {
        ok = ok && WheelUsable(w);
        arms = arms || UsesArms(w);
    }
    for (const PhysicsAxle& a : p.axles) ok = ok && AxleUsable(a, arms);
    return ok;
}

void WritePhysics(BinaryStream& s, const PhysicsBlock& p) {
    s.WriteInt(PhysicsBlockVersion);
    s.WriteInt(p.gearSlotCount);
    for (float v : {p.reverseRatio, p.driveFactor, p.shiftTime, p.blipTime, p.steerInertia, p.steerDamping, p.steerStiffness,
                    p.bodyStiffness, p.bodyDamping, p.bodyFriction, p.boundingRadius})
        s.WriteFloat(v);
    for (float e : p.extents) s.WriteFloat(e);
    s.WriteFloat(p.wakeStrength);
    WriteVec(s, p.tankPosition);
    s.WriteFloat(p.referenceForward);
    s.WriteFloat(p.referenceUp);
    for (const PhysicsAero& a : p.aero) WriteAero(s, a);
    // The axle is copied because AxleFigures takes a changeable reference while p is const. The
    // pointers refer to this copy, which lives until the end of the loop body.
    for (PhysicsAxle a : p.axles)
        for (const float* f : AxleFigures(a)) s.WriteFloat(*f);
    s.WriteByte(p.rearUprightLean);
    WriteZeros(s, 3);
    // No count is written before the wheels; the reader takes it from the wheel geometry list.
    for (const PhysicsWheel& w : p.wheels) WriteWheelPhysics(s, w);
}

// ---- Items 16 to 23 ----

bool RimUsable(const WheelDescriptionData& r) {
    return Positive(r.tyreWidth) && Positive(r.rimRadius) && Positive(r.rimWidth) && NotNegative(r.aspectRatio);
}

// A flag on the link selects which of its two values is the mass per metre, and that one must not
// be negative. The upper bound was already applied to both values by ReadDefinitionModelRecords.
// Point indices below LowestHubIndex are refused.
bool LinksUsable(const std::vector<ModelSurfaceRecord>& links) {
    for (const ModelSurfaceRecord& link : links) {
        if (link.point[0] < LowestHubIndex || link.point[1] < LowestHubIndex) return false;
        float perMetre = (link.flags & ModelSurfaceSecondValue) ? link.value[1] : link.value[0];
        if (!NotNegative(perMetre)) return false;
    }
    return true;
}

bool ReadBack(BinaryStream& s, int version, CarDefinition& d) {
    d.keptInt16 = s.ReadInt();
    d.keptFloat16 = s.ReadFloat();
    s.ReadBytes(d.keptBytes16, sizeof d.keptBytes16);
    s.ReadBytes(d.colours, sizeof d.colours);
    s.ReadFixedString(d.familyCode, sizeof d.familyCode);
    if (!s.Ok() || !ReadDefinitionModelRecords(s, version, d.modelPoints, d.modelLinks)) return false;
    // Checked apart from ReadDefinitionModelRecords, which bounds the size of the values but lets
    // negative ones through.
    if (!LinksUsable(d.modelLinks)) return false;

    int wheels = 0;
    // Zero wheels are allowed here, unlike the lists in ReadFront, which need at least one entry.
    if (!ReadCount(s, 0, DefinitionWheelLimit, WheelGeometryBytes, wheels)) return false;
    d.wheelGeometry.resize(size_t(wheels));
    for (FloatVec3& g : d.wheelGeometry) {
        // A temporary wheel does the parsing and only its base geometry is kept; WriteBack stores
        // that as a plain vector of 12 bytes.
        Wheel wheel;
        if (!wheel.ReadGeometry(s)) return false;
        g = wheel.baseGeometry;
    }
    for (WheelDescription& rim : d.rims)
        if (!ReadWheelDescription(rim, s, version) || !RimUsable(rim)) return false;
    s.ReadBytes(d.rimBytes, sizeof d.rimBytes);
    if (!s.Ok() || !ReadObjectModel(d.wheelModel, s, version, false, 2, false, nullptr)) return false;
    if (!d.profile.Read(s, version)) return false;
    // All positions are read before any is tested, so the stream moves on by the whole group.
    for (FloatVec3& p : d.aeroPositions) p = ReadVec(s);
    for (const FloatVec3& p : d.aeroPositions)
        if (!Finite(p)) return false;
    // Passing the geometry count keeps physics.wheels and wheelGeometry the same length, which
    // WriteCarDefinition insists on.
    return ReadPhysics(s, d.wheelGeometry.size(), d.physics) && s.Ok();
}

// A false result can leave part of the definition in the stream, because the lists and models are
// written as they come. The caller must then discard what was written.
bool WriteBack(BinaryStream& s, const CarDefinition& d) {
    s.WriteInt(d.keptInt16);
    s.WriteFloat(d.keptFloat16);
    s.WriteBytes(d.keptBytes16, sizeof d.keptBytes16);
    s.WriteBytes(d.colours, sizeof d.colours);
    s.WriteFixedString(d.familyCode, sizeof d.familyCode);
    if (!WriteModelPointRecords(s, d.modelPoints) || !WriteModelSurfaceRecords(s, d.modelLinks)) return false;
    s.WriteInt(int32_t(d.wheelGeometry.size()));
    for (const FloatVec3& g : d.wheelGeometry) WriteVec(s, g);
    for (const WheelDescription& rim : d.rims) WriteWheelDescription(rim, s);
    s.WriteBytes(d.rimBytes, sizeof d.rimBytes);
    if (!WriteObjectModel(s, d.wheelModel, CarDefinitionVersion, false)) return false;
    if (!d.profile.Write(s)) return false;
    for (const FloatVec3& p : d.aeroPositions) WriteVec(s, p);
    WritePhysics(s, d.physics);
    return !s.Failed();
}

}  // namespace

// Reads into local lists and moves them out at the end, so on failure the caller's lists stay as
// they were. The point count goes to the surface reader, so the points have to be read first.
bool ReadDefinitionModelRecords(BinaryStream& stream, int version, std::vector<ModelPointRecord>& points,
                                std::vector<ModelSurfaceRecord>& links) {
    std::vector<ModelPointRecord> p;
    std::vector<ModelSurfaceRecord> l;
    if (!ReadModelPointRecords(stream, version, p) || !ReadModelSurfaceRecords(stream, version, p.size(), l))
        return false;
    // The car weighs its frame by these lines' values.
    for (const ModelSurfaceRecord& link : l)
        for (float v : link.value)
            if (!(std::fabs(v) <= MaxMassPerMetre)) {
                // The negated comparison above also catches NaN. Both values of a link are tested,
                // whichever one its flag selects later.
                stream.Fail();
                return false;
            }
    points = std::move(p);
    links = std::move(l);
    return true;
}

// With definitionOnly the stream is left just after the front part, and the fields ReadBack would
// fill keep their initial values.
bool ReadCarDefinition(BinaryStream& stream, int version, bool definitionOnly, CarDefinition& out) {
    CarDefinition d;
    // The tests run from left to right and stop at the first failure, so nothing is read for a
    // version outside the range, and ReadBack runs only after ReadFront has succeeded.
    bool ok = version >= OldestCarDefinitionVersion && version <= CarDefinitionVersion && stream.Ok() &&
              ReadFront(stream, version, d) && (definitionOnly || ReadBack(stream, version, d));
    // A refused value marks the stream as failed just as a short read does, so later users of the
    // stream can see it; out is left untouched.
    if (!ok) {
        stream.Fail();
        return false;
    }
    out = std::move(d);
    return true;
}

bool WriteCarDefinition(BinaryStream& stream, const CarDefinition& d) {
    // Both tests guard counts that the layout cannot carry: the data length has a single byte, and
    // the physics block relies on the wheel geometry count. They come before the first write, so a
    // refusal here puts nothing in the stream.
    if (d.data.size() > 255 || d.physics.wheels.size() != d.wheelGeometry.size()) {
        stream.Fail();
        return false;
    }
    WriteFront(stream, d);
    return WriteBack(stream, d);
}
