// The car info file (see car_info_file.h): built whole in memory, then written in one go.
#include "race/car_info_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/message_sink.h"
#include "core/vector_maths.h"
#include "platform/system/files.h"
#include "race/race_services.h"
#include "race/raf_file.h"
#include "race/replay_files.h"
#include "vehicle/car.h"

namespace {

constexpr float RadPerSecToRpm = 60.0f / (2.0f * 3.14159265358979323846f);
constexpr int ForwardGearFields = 7;

void Vec(ReplayWriter& w, const FloatVec3& v) {
    w.F32(v.x);
    w.F32(v.y);
    w.F32(v.z);
}

void Fixed(ReplayWriter& w, const FixedVec3& v) {
    w.U32(uint32_t(v.x));
    w.U32(uint32_t(v.y));
    w.U32(uint32_t(v.z));
}

using vecmath::Sub;

FixedVec3 PlaceInWorld(const Car& car, const FloatVec3& carPoint) {
    const FloatVec3 w = vecmath::Mul(car.orientation, carPoint);  // world = orientation x car
    return {car.position.x + int32_t(std::lround(w.x * 65536.0f)), car.position.y + int32_t(std::lround(w.y * 65536.0f)),
            car.position.z + int32_t(std::lround(w.z * 65536.0f))};
}

FloatVec3 ReferencePoint(const Car& car) { return {0.0f, car.referenceForward, car.referenceUp}; }

// Wheels in the file's order: front side -1, front side +1, rear side -1, rear side +1. A wheel whose side marker
// is not 1.0 counts as the -1 wheel of its axle; a place no wheel takes stays empty.
void OrderWheels(const Car& car, const Wheel* (&out)[4]) {
    for (const Wheel*& w : out) w = nullptr;
    const int count = std::clamp(car.wheelCount, 0, MaxCarWheels);
    for (int i = 0; i < count; ++i) {
        const Wheel& w = car.wheels[i];
        const int place = (w.axleIndex == 1 ? 0 : 2) + (w.side == 1.0f ? 1 : 0);
        if (!out[place]) out[place] = &w;
    }
}

// Caster (positive when the steering axis leans back), steering axis inclination (positive when it leans in) and
// camber (negative when the top of the wheel leans in), alike on either side of the car. The spin axis points right.
void SuspensionAngles(const Wheel& w, float out[3]) {
    const float side = w.side < 0 ? -1.0f : 1.0f;
    const FloatVec3& s = w.steeringAxis;
    const FloatVec3& spin = w.spinAxis;
    out[0] = std::atan2(-s.y, s.z);
    out[1] = std::atan2(-side * s.x, s.z);
    out[2] = std::asin(std::clamp(-side * spin.z, -1.0f, 1.0f));
}

void WriteWheel(ReplayWriter& w, const Car& car, const Wheel* wheel) {
    const size_t start = w.bytes.size();
    if (!wheel) {
        w.Zeros(CarInfoWheelRecordSize);
        return;
    }
    const Wheel& wh = *wheel;
    const Axle& axle = car.axles[wh.axleIndex == 1 ? 1 : 0];
    w.U8(uint32_t(axle.tyreType));
    w.Zeros(3);
    w.F32(wh.spinInertia);
    w.F32(TyreAirCelsius(wh));
    w.F32(wh.pressure);
    Vec(w, Sub(FloatVec3{wh.lateralPosition, wh.geometry.y, wh.baseHeight}, ReferencePoint(car)));
    w.F32(wh.wheelMass);
    w.F32(axle.tyreRadius);
    w.F32(axle.tyreWidth);
    w.F32(axle.rimRadius);
    w.F32(axle.rimWidth);
    w.F32(wh.maxTravel);
    w.F32(wh.compression);
    w.F32(wh.absRadius);
    w.F32(axle.camberRadius);
    float angles[3];
    SuspensionAngles(wh, angles);
    for (float a : angles) w.F32(a);
    w.F32(axle.uprightOffset);
    w.F32(wh.bumpDamping);
    w.F32(wh.reboundDamping);
    w.F32(wh.maxBrakeTorque);
    w.F32(0.0f);
    w.F32(wh.springRate > 0.001f ? 1.0f / wh.springRate : 0.0f);  // compliance, m/N
    w.F32(wh.springRate);
    w.Zeros(CarInfoWheelRecordSize - (w.bytes.size() - start));
}

// Element values: a wing's lift and drag scales, a body element's fixed lift and drag.
void WriteAero(ReplayWriter& w, const Car& car) {
    for (int i = 0; i < 4; ++i) {
        const AeroElement& e = car.aero[i];
        if (!(e.flags & 1)) {
            w.Zeros(20);
            continue;
        }
        Vec(w, Sub(e.position, ReferencePoint(car)));
        w.F32(i < 2 ? e.liftScale : e.fixedLift);
        w.F32(i < 2 ? e.dragScale : e.fixedDrag);
    }
}

// The front axle's lengthwise place: the first front wheel's, else none.
bool FrontAxlePosition(const Car& car, float& y) {
    for (int i = 0; i < std::clamp(car.wheelCount, 0, MaxCarWheels); ++i)
        if (car.wheels[i].axleIndex == 1) {
            y = car.wheels[i].geometry.y;
            return true;
        }
    return false;
}

void WriteDrivetrain(ReplayWriter& w, const Car& car) {
    const Drivetrain& d = car.drivetrain;
    const int forward = std::clamp(car.gearCount - 2, 0, ForwardGearFields);
    w.U8(uint32_t(forward));
    w.U8(d.driveLayout);
    w.Zeros(2);
    w.F32(d.driveLayout == 3 ? car.centreSplit : 0.0f);
    w.F32(d.driveFactor);
    w.Zeros(4);
    w.F32(d.gearRatios[0]);
    for (int g = 0; g < ForwardGearFields; ++g) w.F32(g < forward ? d.gearRatios[g + 2] : 0.0f);
    w.F32(d.finalDrive);
    w.Zeros(12);
    const CarSetup* s = car.setup;
    w.F32(s ? float(100 - std::min<int>(s->parallelSteer, 100)) * 0.01f : 0.0f);
    w.F32(s ? s->brakeTorque : 0.0f);
    w.F32(s ? float(s->brakeBalance) * 0.01f : 0.0f);
    w.Zeros(20);
}

}  // namespace

uint8_t CarInfoDriveFlags(const Car& car) {
    if (!car.definitionLoaded) return 0;
    bool offCentre = false, row = false;
    car.GetDriveFlags(offCentre, row);
    const uint8_t seats = car.setup ? car.setup->driverAnimation : 0;
    uint8_t flags = 1;
    if (offCentre && (seats & 0x03)) flags |= 2;
    if (row) {
        if (seats & 0x0C) flags |= 4;
        if (seats & 0x30) flags |= 8;
        if (seats & 0xC0) flags |= 16;
    }
    return flags;
}

std::vector<uint8_t> BuildCarInfo(const Car& car) {
    ReplayWriter w;
    w.Bytes("QZT_CI", 6);
    w.U8(CarInfoFileVersion >> 8);
    w.U8(CarInfoFileVersion & 255);
    char code[4] = {};
    std::memcpy(code, car.code, 3);
    w.Bytes(code, 4);
    w.U8(CarInfoDriveFlags(car));
    w.Zeros(3);
    for (const auto& row : car.orientation.m)
        for (float v : row) w.F32(v);
    const FloatVec3 ref = ReferencePoint(car);
    Fixed(w, PlaceInWorld(car, ref));
    Fixed(w, PlaceInWorld(car, car.centreOfMass));
    Vec(w, Sub(car.centreOfMass, ref));
    Vec(w, Sub(car.sprungMassCentre, ref));
    w.Zeros(28);
    WriteAero(w, car);
    for (const auto& row : car.inertia.m)
        for (float v : row) w.F32(v);
    w.Zeros(12);
    const Engine& e = car.engine;
    w.F32(e.maxNetTorque);
    w.F32(e.maxNetTorqueSpeed * RadPerSecToRpm);
    w.F32(e.maxPower);
    w.F32(e.maxPowerSpeed * RadPerSecToRpm);
    w.F32(car.fuel);
    w.F32(car.mass);
    const float wheelbase = car.drivetrain.wheelbase;
    w.F32(wheelbase);
    float front = 0;
    // Without a wheelbase or a front axle there is no weight share to give.
    const bool share = wheelbase > 0 && FrontAxlePosition(car, front);
    w.F32(share ? 1.0f - (front - car.centreOfMass.y) / wheelbase : 0.0f);
    WriteDrivetrain(w, car);
    const Wheel* wheels[4];
    OrderWheels(car, wheels);
    for (const Wheel* wheel : wheels) WriteWheel(w, car, wheel);
    return std::move(w.bytes);
}

bool WriteRAFCarInfo(const Car& car) {
    char code[4] = {};
    std::memcpy(code, car.code, 3);
    const std::vector<uint8_t> bytes = BuildCarInfo(car);
    // The code becomes part of a path: only a plain name stays inside the folder.
    const bool safe = code[0] && platform::IsSafeName(code, sizeof code);
    const std::string path = std::string(gRafFolder) + "/" + code + "_info.bin";
    if (!safe || !platform::AtomicWriteFile(path, bytes.data(), bytes.size())) {
        ShowMessageLine(MessageKind::Line, "%s", "Output : Could not open file");
        return false;
    }
    return true;
}
