// Replay analysis files (see raf_file.h): the header is written when the lap starts, blocks are appended while it
// runs, and the block count, validity and split times are written into the header when it ends.
#include "race/raf_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/text_utils.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/replay_files.h"
#include "vehicle/car.h"
#include "world/world.h"

// Records one lap of a car to disk as a fixed-size header followed by equal blocks. ArmRAF keeps a
// name (state 1), StartArmedRAF passes it to StartRAF, which writes the header (state 2),
// WriteRAFBlock appends samples, and FinishRAF goes back to fill in what was unknown at the start
// (state 0). The open files and the armed names sit in two tables searched by the car's address.
// The order and size of the writes are the file format, so a changed field moves everything after
// it, including the offsets FinishRAF seeks to.
const char* gRafFolder = "data/raf";
bool gRafReplayCheckMode = false;

namespace {

// A block is 64 bytes of car data plus 4 x 32 for the wheels, which makes RafBlockSize 192.
constexpr int WheelRecords = 4;
// Four of these fill the second half of the header: 512 + 4 x 128 = 1024.
constexpr int HeaderWheelRecordSize = 128;

// A null file marks a free entry. calls advances only in replay-checking mode.
struct OpenRaf {
    const Car* car = nullptr;
    FILE* file = nullptr;
    int blocks = 0;
    int calls = 0;
};
OpenRaf gOpen[MaxRacePlayers];

// A null car marks a free entry.
struct ArmedName {
    const Car* car = nullptr;
    char name[64] = {};
};
ArmedName gArmed[MaxRacePlayers];

OpenRaf* Find(const Car& car) {
    for (OpenRaf& o : gOpen)
        if (o.car == &car && o.file) return &o;
    return nullptr;
}

void Show(const char* text) { ShowMessageLine(MessageKind::Line, "%s", text); }

// Clamping first keeps a slightly overlong axis from overflowing the word: 1 becomes 32767, -1
// becomes -32767 and 0.5 becomes 16384.
int16_t AxisWord(float v) { return int16_t(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); }

// Car axes: each row of the orientation dotted with the world vector.
FloatVec3 ToCarAxes(const FloatMat3& m, const FloatVec3& v) {
    return {m.m[0][0] * v.x + m.m[0][1] * v.y + m.m[0][2] * v.z, m.m[1][0] * v.x + m.m[1][1] * v.y + m.m[1][2] * v.z,
            m.m[2][0] * v.x + m.m[2][1] * v.y + m.m[2][2] * v.z};
}

void WriteHeader(ReplayWriter& w, const Car& car, const PlayerSlot& slot) {
    const World* world = gWorldPtr;
    const Race* race = gRace;
    w.Bytes("QZTRAF", 6);
    w.U8(RafFileVersion >> 8);
    w.U8(RafFileVersion & 255);
    w.U8(2);
    // The sample interval in milliseconds, matching the one call in ten that WriteRAFBlock keeps
    // in checking mode.
    w.U8(gRafReplayCheckMode ? 100 : 10);
    w.U16(0);
    w.U16(RafHeaderSize);
    w.U16(RafBlockSize);
    w.U16(RafWheelBlockSize);
    w.U16(64);
    // This lands at byte 20, after 12 bytes of identification and four 16-bit values.
    w.U32(0);  // block count, written when the lap ends
    uint8_t code[4] = {};
    if (race) RaceTrackCode(*race, code);
    w.Bytes(code, 4);
    const TrackPath* path = world ? world->racePath : nullptr;
    // The finish node is checked against the path before it is used as an index; without a usable
    // one the distance is 0.
    w.F32(path && path->finishNode >= 0 && size_t(path->finishNode) < path->nodes.size()
               ? float(path->nodes[size_t(path->finishNode)].distance)
               : 0.0f);
    // Zeroed first because all 32 bytes go into the file, including those after the name.
    char driver[32] = {};
    CopyTextNoColours(driver, slot.record.name, 32);
    w.Bytes(driver, 32);
    w.Text(slot.carBlock.carName, 32);
    w.Text(world ? world->GetTrackName() : "", 32);
    // The configuration name with its variant suffix, cut so the suffix fits.
    char config[16] = {};
    const int variant = world ? world->variantFlags & 3 : 0;
    static const char* const suffixes[4] = {"", "_REV", "_X", "_Y"};
    // One of the 16 bytes is kept for the closing zero, so "_REV" leaves 11 characters for the
    // name.
    const size_t room = 15 - std::strlen(suffixes[variant]);
    std::snprintf(config, sizeof config, "%.*s%s", int(room), world ? world->GetConfigName() : "", suffixes[variant]);
    w.Bytes(config, 16);
    char conditions[32] = {};
    if (world) world->GetConditionsText(conditions, world->currentConditions);
    w.Text(conditions, 16);
    w.Text(ProgramVersion, 8);
    w.U8(slot.record.flags & 255);
    w.U8(uint32_t(std::min(car.wheelCount, WheelRecords)));
    w.U8(0);  // hot-lap validity, written when the lap ends
    w.U8(uint32_t(world ? world->GetSplitCount() : 0));
    w.Zeros(16);  // split times, written when the lap ends
    float wheelMass = 0;
    for (int i = 0; i < car.wheelCount && i < WheelRecords; ++i) wheelMass += car.wheels[i].wheelMass;
    w.F32(car.massBase.mass);
    w.F32(car.massBase.mass - wheelMass);
    w.Zeros(8);  // two values of the car definition the program does not keep
    w.F32(car.drivetrain.finalDrive);
    // Forward gears start at index 2 of the ratio table. A gearCount of 7 gives 5 forward gears,
    // and the last two of the seven slots are written as 0.
    const int forward = std::clamp(car.gearCount - 2, 0, 7);
    w.U8(uint32_t(forward));
    w.Zeros(3);
    for (int g = 0; g < 7; ++g) w.F32(g < forward ? car.drivetrain.gearRatios[g + 2] : 0.0f);
    // Fills the header from byte 240 to byte 512, where the wheel records begin.
    w.Zeros(272);
    for (int i = 0; i < WheelRecords; ++i) {
        // Absent wheels still take their space, so the header keeps its length for cars with fewer
        // than four.
        if (i >= car.wheelCount) {
            w.Zeros(HeaderWheelRecordSize);
            continue;
        }
        const Wheel& wh = car.wheels[i];
        const Axle& axle = car.axles[std::clamp(int(wh.axleIndex), 0, 1)];
        const size_t start = w.bytes.size();
        w.F32(wh.lateralPosition - car.massBase.centre.x);
        w.F32(wh.geometry.y - car.massBase.centre.y);
        w.F32(wh.baseHeight - car.massBase.centre.z);
        w.F32(0.0f);
        w.F32(axle.tyreWidth);
        w.F32(wh.maxTravel);
        w.Zeros(4);
        w.U8(0);
        w.U8(uint32_t(axle.tyreType));
        w.U8(0);
        w.U8(0);
        w.F32(wh.springRate);
        w.F32(wh.bumpDamping);
        w.F32(wh.reboundDamping);
        w.F32(wh.maxBrakeTorque);
        // Pads by what was really written: the fields above take 48 bytes, which leaves 80.
        w.Zeros(HeaderWheelRecordSize - (w.bytes.size() - start));
    }
}

}  // namespace

// Heat divided by mass times heat capacity is the temperature in kelvin. The test on the mass also
// prevents a division by zero.
float TyreAirCelsius(const Wheel& w) {
    return w.airMass > 0 ? w.airHeat / (w.airMass * AirHeatCapacity) - 273.15f : 0.0f;
}

int8_t RafGForceByte(float g) {
    // Only NaN differs from itself. It has to go before lround, whose result for NaN is
    // unspecified.
    if (!(g == g)) return 0;
    // 1.5 g gives 30, while 7 g would give 140 and is held at 120.
    return int8_t(std::clamp(std::lround(g * 20.0f), -120L, 120L));
}

bool StartRAF(Car& car, const char* name) {
    // Cleared first, so every failing return below leaves the car not recording.
    car.timing.rafState = 0;
    // A car has at most one open file. Closing the old one before the search below also frees its
    // entry for reuse.
    if (OpenRaf* open = Find(car)) {
        std::fclose(open->file);
        *open = OpenRaf{};
    }
    // The name comes from the player: a plain file name inside the folder only.
    const std::string path = std::string(gRafFolder) + "/" + (name ? name : "") + ".raf";
    OpenRaf* slotFor = nullptr;
    for (OpenRaf& o : gOpen)
        if (!o.file) {
            slotFor = &o;
            break;
        }
    const bool safe = name && platform::IsSafeName(name, 64);
    // Opening truncates an existing file of that name. A refused name, a full table and a failed
    // open all end in the same message.
    FILE* file = safe && slotFor ? std::fopen(path.c_str(), "w+b") : nullptr;
    if (!file) {
        Show("Output : Could not open file");
        return false;
    }
    const int slot = gRace ? FindSlotOfCar(*gRace, &car) : -1;
    if (slot < 0) {
        Show("Output : Could not find car's driver");
        // Closed before it is deleted, since some systems refuse to delete an open file.
        std::fclose(file);
        platform::DeletePath(path);
        return false;
    }
    ReplayWriter w;
    WriteHeader(w, car, gRace->slots[slot]);
    std::fwrite(w.bytes.data(), 1, w.bytes.size(), file);
    *slotFor = OpenRaf{&car, file, 0, 0};
    // Set only after the header is written, because WriteRAFBlock appends at the current file
    // position as soon as it sees state 2.
    car.timing.rafState = 2;
    Show("Output : Started lap");
    return true;
}

void WriteRAFBlock(Car& car) {
    OpenRaf* open = Find(car);
    if (!open || car.timing.rafState != 2) return;
    // Calls 0, 10, 20 and so on write. Outside checking mode the counter is not touched.
    if (gRafReplayCheckMode && open->calls++ % 10 != 0) return;
    ReplayWriter w;
    const CarControls& a = car.aids;
    w.F32(a.savedThrottle);
    w.F32(a.brake);
    w.F32(a.steerTarget);
    w.F32(car.engine.clutchPedal);
    w.F32(a.handbrake);
    w.U8(car.drivetrain.gear);
    // The signed byte is stored as its bit pattern: -1 g is -20, written as 236.
    w.U8(uint8_t(RafGForceByte(car.gForce.x)));
    w.U8(uint8_t(RafGForceByte(car.gForce.y)));
    w.U8(uint8_t(RafGForceByte(car.gForce.z)));
    w.F32(car.speed);
    w.F32(car.timing.odometer);
    w.U32(uint32_t(car.position.x));
    w.U32(uint32_t(car.position.y));
    w.U32(uint32_t(car.position.z));
    w.F32(car.engine.speed);
    w.F32(car.progress.lapDistance);
    const FloatMat3& m = car.orientation;
    // Two columns of the orientation, six words in all. The third is left out because in a
    // rotation matrix it is the cross product of these two.
    for (int axis = 0; axis < 2; ++axis)
        for (int row = 0; row < 3; ++row) w.U16(uint16_t(AxisWord(m.m[row][axis])));
    for (int i = 0; i < WheelRecords; ++i) {
        if (i >= car.wheelCount) {
            w.Zeros(RafWheelBlockSize);
            continue;
        }
        const Wheel& wh = car.wheels[i];
        w.F32(wh.compression);
        w.F32(wh.steerAngle);
        const FloatVec3 f = ToCarAxes(m, wh.force);
        w.F32(f.x);
        w.F32(f.y);
        w.F32(f.z);
        w.F32(wh.spinSpeed);
        // Rounding can push the value just past 1, where asin would return NaN.
        w.F32(std::asin(std::clamp(wh.camberCosine, -1.0f, 1.0f)));
        w.U8(uint8_t(int8_t(std::clamp(std::lround(TyreAirCelsius(wh)), -128L, 127L))));
        // Slip as a share of its peak, with 255 meaning at or beyond it: a slip of 1 against a
        // peak of 2 gives 127.5, stored as 128. A zero peak gives 0.
        const float share = wh.peakSlip > 0 ? std::fabs(wh.cappedSlip) * 255.0f / wh.peakSlip : 0.0f;
        w.U8(uint32_t(std::min(std::lround(share), 255L)));
        w.U16(0);
    }
    std::fwrite(w.bytes.data(), 1, w.bytes.size(), open->file);
    ++open->blocks;
}

// The header is completed only for a car in state 2 with an open file, but an open file is closed
// in any state. Calling it with none open just resets the state.
void FinishRAF(Car& car) {
    OpenRaf* open = Find(car);
    if (car.timing.rafState == 2 && open) {
        Show("Output : Finished");
        ReplayWriter w;
        w.U32(uint32_t(open->blocks));
        // The offsets 20, 170 and 172 are the places WriteHeader left as zeros; they must move
        // with any change to the fields before them.
        std::fseek(open->file, 20, SEEK_SET);
        std::fwrite(w.bytes.data(), 1, 4, open->file);
        const uint8_t validity = uint8_t(gRace ? gRace->currentLapValidity : 0);
        std::fseek(open->file, 170, SEEK_SET);
        std::fwrite(&validity, 1, 1, open->file);
        ReplayWriter splits;
        for (int i = 0; i < SplitSlotCount; ++i) splits.U32(uint32_t(car.timing.splitTimes[i]) * 10u);
        std::fseek(open->file, 172, SEEK_SET);
        std::fwrite(splits.bytes.data(), 1, splits.bytes.size(), open->file);
    }
    if (open) {
        // The file position is now inside the header, so no further block could be appended
        // correctly.
        std::fclose(open->file);
        *open = OpenRaf{};
    }
    car.timing.rafState = 0;
}

int RafBlockCount(const Car& car) {
    const OpenRaf* open = Find(car);
    return open ? open->blocks : -1;
}

bool ArmRAF(Car& car, const char* name) {
    if (car.timing.rafState != 0) {
        Show("Already outputting lap data");
        return false;
    }
    ArmedName* free = nullptr;
    for (ArmedName& a : gArmed)
        if (a.car == &car || (!free && !a.car)) free = &a;
    if (!free || !name) return false;
    free->car = &car;
    // Names longer than 63 characters are cut.
    std::snprintf(free->name, sizeof free->name, "%s", name);
    car.timing.rafState = 1;
    ShowMessageLine(MessageKind::Line, "Next lap data output to file %s.raf", free->name);
    return true;
}

bool StartArmedRAF(Car& car) {
    for (ArmedName& a : gArmed)
        if (a.car == &car) {
            // Copied out because clearing the entry wipes the name. The entry is cleared before
            // the start, so a failed start is not tried again at the next line.
            const std::string name = a.name;
            a = ArmedName{};
            return StartRAF(car, name.c_str());
        }
    Show("Output : Could not open file");
    return false;
}
