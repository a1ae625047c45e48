// Setup files: "VQSETT" version 251. Versions 248 to 251 are read; 250 and 251 carry a sub-version (0 to 2) in
// the body. Older forms stored angles in radians, pressures in Pa and several bytes as wider numbers.
#include "vehicle/car_setup.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/binary_stream.h"
#include "core/fixed_math.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_services.h"

namespace {

constexpr const char* SetupFileId = "VQSETT";
constexpr int SetupFileVersion = 251;
constexpr int OldestSetupVersion = 248;
constexpr int WrittenSubVersion = 2;
// A body without FlagCurrentFormat is converted by ReadBody, which sets the bit so that it is
// converted once.
constexpr uint8_t FlagSymmetric = 1, FlagCurrentFormat = 128;
constexpr uint16_t HighestGearCode = 65534;
constexpr int MaxBodyOption = 16;

const char* const TextCouldNotLoad = "Could not load file";

void ClampByte(uint8_t& v, int low, int high) { v = uint8_t(std::clamp<int>(v, low, high)); }

// Finite and, unless negative values are allowed, not negative; else 0.
void ClampFloat(float& v, bool allowNegative) {
    if (!std::isfinite(v) || (!allowNegative && v < 0)) v = 0;
}

void ClampAxle(SetupAxle& a) {
    ClampFloat(a.baseHeight, true);
    ClampFloat(a.springRate, false);
    ClampFloat(a.bumpDamping, false);
    ClampFloat(a.reboundDamping, false);
    ClampFloat(a.antiRollStiffness, false);
    ClampFloat(a.reserved20, false);
    // 0 to 18 stands for -0.9 to 0.9 degrees, with 9 as straight; camber below runs from -4.5 to
    // 4.5 degrees around 45.
    ClampByte(a.toe, 0, 18);
    ClampByte(a.steeringAxisLean, 0, 240);
    ClampByte(a.tyreType, 0, TyreTypeCount - 1);
    ClampByte(a.tyreTemperature, 20, 120);
    ClampByte(a.camberLeft, 0, 90);
    ClampByte(a.camberRight, 0, 90);
    a.reserved30 = 0;
    ClampByte(a.diffPreload, 0, 80);
    ClampByte(a.diffType, 0, 3);
    ClampByte(a.diffViscousFactor, 1, 20);
    ClampByte(a.diffPowerLocking, 10, 80);
    ClampByte(a.diffCoastLocking, 10, 80);
}

// Older files held these bytes as wider numbers; the byte keeps the low eight bits.
uint8_t LowByte(int32_t v) { return static_cast<uint8_t>(v & 0xFF); }

uint8_t NearestByte(double v) { return LowByte(RoundToInt32(v)); }

// Runs of byte fields are read and written as the bytes they are, by their offset in the record.
template <typename Record>
uint8_t* BytesAt(Record& r, size_t offset) {
    // The offsets passed in are fixed numbers, so SetupAxle and CarSetup must keep their field
    // order, sizes and alignment; moving a field would shift the file's contents.
    return reinterpret_cast<uint8_t*>(&r) + offset;
}
template <typename Record>
const uint8_t* BytesAt(const Record& r, size_t offset) {
    return reinterpret_cast<const uint8_t*>(&r) + offset;
}

void ReadAxle(BinaryStream& s, int version, int sub, bool oldFormat, SetupAxle& a) {
    a.baseHeight = s.ReadFloat();
    a.springRate = s.ReadFloat();
    a.bumpDamping = s.ReadFloat();
    a.reboundDamping = s.ReadFloat();
    a.antiRollStiffness = s.ReadFloat();
    a.reserved20 = s.ReadFloat();
    if (sub >= 1) {
        // tyreType comes with these bytes; only sub-version 0 stores it further down, as an int.
        s.ReadBytes(BytesAt(a, 24), 4);
    } else {
        // Radians to 0.1 degree steps from -0.9 degrees.
        constexpr double Step = PiDouble / 200.0;
        // Step is 0.9 degrees: 0 rad gives 9, and 0.5 degrees gives (0.5 + 0.9) * 10 = 14.
        a.toe = NearestByte((double(s.ReadFloat()) + Step) * 9.0 / Step);
        a.steeringAxisLean = 0;
        // 0 marks the temperature as missing until the tyre type is known.
        a.tyreTemperature = 0;
    }
    if (sub > 1) {
        s.ReadBytes(BytesAt(a, 28), 4);
    } else {
        // Radians to 0.1 degree steps from -4.5 degrees.
        constexpr double Step = PiDouble / 40.0;
        // Step is 4.5 degrees, so 0 rad gives 45 and -2 degrees gives 25. Both sides take the one
        // stored value.
        a.camberLeft = a.camberRight = NearestByte((double(s.ReadFloat()) + Step) * 45.0 / Step);
    }
    if (version >= 250) {
        s.ReadBytes(BytesAt(a, 32), 4);
    } else {
        a.diffType = 2;
        a.diffViscousFactor = NearestByte(s.ReadFloat());
        a.diffPowerLocking = a.diffCoastLocking = 25;
    }
    if (sub == 0) a.tyreType = LowByte(s.ReadInt());
    // Has to follow the tyreType read above for sub-version 0. An unknown type is kept out of the
    // table; Clamp later brings both type and temperature into range.
    if (a.tyreTemperature == 0 && a.tyreType < TyreTypeCount)
        a.tyreTemperature = NearestByte(TyreTypes[a.tyreType].optimumTemperature);
    if (sub > 1) {
        a.pressureLeft = s.ReadShort();
        a.pressureRight = s.ReadShort();
    } else {
        a.pressureLeft = a.pressureRight = int16_t(RoundToInt32(double(s.ReadFloat()) * 0.001));
    }
    // Needs the locking values set above; the preset 25 and 25 give 50 / 8 = 6.
    if (oldFormat) a.diffPreload = uint8_t((a.diffPowerLocking + a.diffCoastLocking) / 8);
}


// Reads the current-form body again without clamping and compares it with its clamped form.
bool HoldsRawBodyInRange(const char* path) {
    // Opens the file anew because Load's stream has been read past the body and ReadBody has
    // already clamped its result. The read order repeats that of ReadBody for sub-version 2, so
    // both, and WriteBody, must change together.
    BinaryStream s;
    int version = 0;
    if (s.Open(path, SetupFileId, version, SetupFileVersion) || version != SetupFileVersion) return false;
    const int sub = s.ReadByte();
    s.Skip(3);
    if (sub != WrittenSubVersion) return true;  // older sub-versions convert
    CarSetup raw{};
    s.ReadBytes(BytesAt(raw, 0), 4);
    raw.brakeTorque = s.ReadFloat();
    // Covers in one run what ReadBody takes in pieces of 4, 1, 1, 1 and 5 bytes.
    s.ReadBytes(BytesAt(raw, 8), 12);
    raw.gearCodes[6] = s.ReadUShort();
    raw.finalDriveCode = s.ReadUShort();
    for (int i = 0; i < 6; ++i) raw.gearCodes[i] = s.ReadUShort();
    s.ReadBytes(BytesAt(raw, 36), 4);
    for (SetupAxle& a : raw.axles) {
        a.baseHeight = s.ReadFloat();
        a.springRate = s.ReadFloat();
        a.bumpDamping = s.ReadFloat();
        a.reboundDamping = s.ReadFloat();
        a.antiRollStiffness = s.ReadFloat();
        a.reserved20 = s.ReadFloat();
        s.ReadBytes(BytesAt(a, 24), 12);
        a.pressureLeft = s.ReadShort();
        a.pressureRight = s.ReadShort();
    }
    if (!s.Ok()) return false;
    CarSetup clamped = raw;
    // Clamp also mirrors the left side of a symmetric setup and zeroes reserved18 and reserved30,
    // so a symmetric file with unequal sides or a nonzero value in those bytes is refused as well.
    clamped.Clamp();
    return !clamped.Differs(raw);
}

}  // namespace

void CarSetup::Clamp() {
    ClampByte(addedMassPosition, 0, 100);
    ClampByte(valueA3, 0, 6);
    ClampFloat(brakeTorque, false);
    ClampByte(rearWingAngle, 0, 30);
    ClampByte(frontWingAngle, 0, 30);
    ClampByte(addedMass, 0, 200);
    ClampByte(intakeRestriction, 0, 50);
    ClampByte(maxSteeringLock, 9, 45);
    ClampByte(parallelSteer, 0, 100);
    ClampByte(brakeBalance, 5, 95);
    ClampByte(engineBrakingReduction, 0, 100);
    ClampByte(centreDiffType, 0, 1);
    ClampByte(centreViscousFactor, 1, 20);
    reserved18 = 0;
    ClampByte(centreTorqueSplit, 5, 95);
    for (uint16_t& code : gearCodes) code = std::min(code, HighestGearCode);
    finalDriveCode = std::min(finalDriveCode, HighestGearCode);
    if (bodyOption > MaxBodyOption) bodyOption = 0;
    ClampByte(tcSlipTarget, 20, 200);
    ClampByte(tcMinSpeed, 5, 20);
    for (SetupAxle& a : axles) ClampAxle(a);
    if (flags & FlagSymmetric) SyncAxleFields();
}

void CarSetup::SyncAxleFields() {
    for (SetupAxle& a : axles) {
        a.camberRight = a.camberLeft;
        a.pressureRight = a.pressureLeft;
    }
}

// Compares bytes, so reserved fields count and 0.0 differs from -0.0.
bool CarSetup::Differs(const CarSetup& other) const { return std::memcmp(this, &other, sizeof *this) != 0; }

int CarSetup::CountOffRoadTyres() const {
    return int(IsOffRoadTyre(axles[0].tyreType)) + int(IsOffRoadTyre(axles[1].tyreType));
}

// An option at or above optionCount gives option 0, and so does a count of 0.
int CarSetup::ChosenBodyOption(int optionCount) const { return bodyOption < optionCount ? bodyOption : 0; }

// Reads into a copy and stores it only after a complete read, so false leaves the setup unchanged.
// A field that an older form does not set keeps its present value.
bool CarSetup::ReadBody(BinaryStream& s, int version) {
    CarSetup r = *this;
    int sub = 0;
    if (version >= 250) {
        sub = s.ReadByte();
        if (sub > WrittenSubVersion) return false;
        s.Skip(3);
        s.ReadBytes(BytesAt(r, 0), 4);
    } else {
        // Zero flags also make oldFormat true below, so the added mass position becomes 50 there.
        r.flags = r.valueA1 = r.addedMassPosition = r.valueA3 = 0;
    }
    r.brakeTorque = s.ReadFloat();
    if (sub > 1) {
        s.ReadBytes(BytesAt(r, 8), 4);
    } else {
        // Percentages stored as fractions of 65535.
        s.Skip(4);
        // 655 is a hundredth of 65535 rounded down: 32767 gives 50 and 65535 gives 100.
        r.brakeBalance = uint8_t(s.ReadUShort() / 655);
        s.Skip(2);
        r.rearWingAngle = uint8_t(s.ReadUShort() / 655);
        r.frontWingAngle = uint8_t(s.ReadUShort() / 655);
    }
    if (version >= 250) {
        r.maxSteeringLock = s.ReadByte();
        r.parallelSteer = s.ReadByte();
        // brakeBalance was already taken from a fraction above in the older forms, so their byte
        // here is skipped.
        if (sub > 1)
            r.brakeBalance = s.ReadByte();
        else
            s.Skip(1);
        s.ReadBytes(BytesAt(r, 15), 5);
        // Stored ahead of the final drive, apart from the first six; for versions before 250 no
        // such code is read and the present one stays.
        r.gearCodes[6] = s.ReadUShort();
    } else {
        r.maxSteeringLock = NearestByte(double(s.ReadFloat()) * 180.0 / PiDouble);
        r.parallelSteer = NearestByte(double(s.ReadFloat()) * 100.0);
        r.centreDiffType = 1;
        r.centreViscousFactor = NearestByte(s.ReadFloat());
        r.reserved18 = 0;
        // The factor is about 100 / 65535, so 32768 gives 50; Clamp then limits the share to 5 to
        // 95.
        r.centreTorqueSplit = NearestByte(s.ReadUShort() * 0.0015259255);
    }
    r.finalDriveCode = s.ReadUShort();
    for (int i = 0; i < 6; ++i) r.gearCodes[i] = s.ReadUShort();
    s.ReadBytes(BytesAt(r, 36), 4);
    bool oldFormat = (r.flags & FlagCurrentFormat) == 0;
    for (SetupAxle& a : r.axles) ReadAxle(s, version, sub, oldFormat, a);
    if (!s.Ok()) return false;
    if (oldFormat) {
        r.addedMassPosition = 50;
        // Keeps the two low flag bits, so 1 becomes 129.
        r.flags = uint8_t((r.flags & 3) | FlagCurrentFormat);
    }
    r.Clamp();
    *this = r;
    return true;
}

// Does not clamp. Load refuses a file with values outside the ranges of Clamp, and a body without
// FlagCurrentFormat is converted when read, so the setup must be in range and carry that flag
// before it is written.
void CarSetup::WriteBody(BinaryStream& s) const {
    s.WriteByte(WrittenSubVersion);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteBytes(BytesAt(*this, 0), 4);
    s.WriteFloat(brakeTorque);
    s.WriteBytes(BytesAt(*this, 8), 12);
    s.WriteShort(gearCodes[6]);
    s.WriteShort(finalDriveCode);
    for (int i = 0; i < 6; ++i) s.WriteShort(gearCodes[i]);
    s.WriteBytes(BytesAt(*this, 36), 4);
    for (const SetupAxle& a : axles) {
        s.WriteFloat(a.baseHeight);
        s.WriteFloat(a.springRate);
        s.WriteFloat(a.bumpDamping);
        s.WriteFloat(a.reboundDamping);
        s.WriteFloat(a.antiRollStiffness);
        s.WriteFloat(0);
        s.WriteBytes(BytesAt(a, 24), 12);
        s.WriteShort(a.pressureLeft);
        s.WriteShort(a.pressureRight);
    }
}

bool CarSetup::Save(const char* path) const {
    BinaryStream s;
    if (!s.Create(nullptr, path, SetupFileId, SetupFileVersion)) {
        ShowVehicleFileError(TextCouldNotCreate, path);
        return false;
    }
    WriteBody(s);
    if (!s.Close()) {
        ShowVehicleFileError(TextCouldNotCreate, path);
        return false;
    }
    return true;
}

bool CarSetup::Load(const char* path) {
    BinaryStream s;
    int version = 0;
    if (const char* failure = s.Open(path, SetupFileId, version, SetupFileVersion)) {
        ShowVehicleFileError(failure, path);
        return false;
    }
    if (version < OldestSetupVersion) {
        ShowVehicleFileError(TextCouldNotLoad, path);
        return false;
    }
    // A body cut short or of a later sub-version is refused with the same message, the setup unchanged.
    CarSetup read = *this;
    // read is the setup from before the load, kept because ReadBody stores its result in this
    // object and the range check below can still refuse the file.
    if (!ReadBody(s, version)) {
        ShowVehicleFileError(TextCouldNotLoad, path);
        return false;
    }
    // A file of the current form holds what the program wrote: a value outside its range means a damaged file,
    // which is refused rather than quietly changed. Older forms convert, and their conversions are limited.
    if (version == SetupFileVersion && !HoldsRawBodyInRange(path)) {
        *this = read;
        ShowVehicleFileError(TextCouldNotLoad, path);
        return false;
    }
    return true;
}

// The name waits in a local buffer until the body has been read, so a failure leaves the record as
// it was.
bool ReadNamedSetup(NamedSetup& record, BinaryStream& s, int version) {
    char name[16];
    s.ReadFixedString(name, sizeof name);
    if (!s.Ok() || !record.setup.ReadBody(s, version)) return false;
    std::memcpy(record.name, name, sizeof name);
    return true;
}

void WriteNamedSetup(const NamedSetup& record, BinaryStream& s) {
    s.WriteFixedString(record.name, sizeof record.name);
    record.setup.WriteBody(s);
}

// Code 0 gives 0.5 and 65535 would give 7.5.
float GearCodeToRatio(uint16_t code) { return float(code) * 7.0f / 65535.0f + 0.5f; }

uint16_t RatioToGearCode(float ratio) {
    int32_t code = RoundToInt32((double(ratio) - 0.5) * 65535.0 / 7.0);
    return uint16_t(std::clamp<int32_t>(code, 0, HighestGearCode));
}
