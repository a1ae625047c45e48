// Engine files: "QZTENG" version 251 with sub-versions 0 to 14 in the body. Older sub-versions lack some sound
// figures and carry words that are read and ignored.
#include <cmath>
#include <cstring>
#include <utility>

#include "core/binary_stream.h"
#include "core/message_sink.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_services.h"

namespace {

constexpr const char* EngineFileId = "QZTENG";
constexpr int EngineFileVersion = 251;
constexpr int LatestSubVersion = 14;
constexpr int FlagTurbo = 1, FlagV8Second = 2, FlagHasShape = 4, FlagHasSubVersion = 8;
constexpr int WaveKindQuad = 0, WaveKindPair = 1, WaveKindNone = 2, WaveKindSamples = 3;

const char* const TextCouldNotReadEngine = "Could not read engine";
const char* const TextCouldNotReadWave = "Could not read wave";

enum class ReadResult { Ok, BadEngine, BadWave };

// Each wave opens with four bytes: a count, one that is ignored, the kind and a flag. Only sample
// waves are kept; the older kinds are skipped and leave the wave empty. The slot indexes
// EngineWaveLimits and must lie inside that table. On failure the wave may be half changed, which
// is harmless because ReadBody works on a copy.
ReadResult ReadWave(BinaryStream& s, EngineWave& wave, int slot) {
    int count = s.ReadByte();
    s.ReadByte();
    int kind = s.ReadByte();
    uint8_t flag = s.ReadByte();
    // Tested before the switch, so a header cut short is reported as a bad engine and not as an
    // unknown wave kind.
    if (!s.Ok()) return ReadResult::BadEngine;
    switch (kind) {
    // The one-byte count gives the number of 16-byte entries here and 8-byte entries below: a
    // count of 3 skips 48 or 24 bytes.
    case WaveKindQuad: s.Skip(size_t(count) * 16); wave.samples.clear(); break;
    case WaveKindPair: s.Skip(size_t(count) * 8); wave.samples.clear(); break;
    case WaveKindNone: wave.samples.clear(); break;
    case WaveKindSamples: {
        int32_t n = s.ReadInt();
        // The sign test must come before the cast, which would turn -1 into 4294967295. The count
        // is checked against the slot's limit before the resize, so a damaged file cannot ask for
        // a huge buffer.
        if (n < 0 || !s.CheckCount(uint32_t(n), uint32_t(EngineWaveLimits[slot]), 4)) return ReadResult::BadWave;
        wave.samples.resize(size_t(n));
        for (float& v : wave.samples) v = s.ReadFloat();
        break;
    }
    default: return ReadResult::BadWave;
    }
    wave.flag = flag;
    return s.Ok() ? ReadResult::Ok : ReadResult::BadEngine;
}

// Reads the figure only when the file's sub-version carries it; otherwise the value stays.
void ReadIf(BinaryStream& s, bool present, float& value) {
    if (present) value = s.ReadFloat();
}

void SkipFloats(BinaryStream& s, bool present, int n) {
    if (present) s.Skip(size_t(n) * 4);
}

// The order of these calls is the file layout: moving, adding or dropping one shifts every figure
// after it. The conditions name the sub-versions that carry a figure, so sub > 11 means 12 and
// later.
ReadResult ReadSoundPart(BinaryStream& s, int sub, Engine& e) {
    float* v = e.spec.values;
    // The body holds no name, so the previous one is cleared and does not stay beside the new
    // sounds.
    std::memset(e.spec.name, 0, sizeof e.spec.name);
    SkipFloats(s, sub < 2, 1);
    // Sub-version 5 holds four waves, 6 holds six, 7 holds seven and 8 onwards eight. Slots beyond
    // the count keep the waves the engine had before.
    int waveCount = sub < 6 ? 4 : sub == 6 ? 6 : sub == 7 ? 7 : 8;
    for (int i = 0; i < waveCount; ++i) {
        ReadResult r = ReadWave(s, e.waves[i], i);
        if (r != ReadResult::Ok) return r;
    }
    v[ExhaustPipeTone] = s.ReadFloat();
    ReadIf(s, sub > 11, v[ToneVariation]);
    v[Silencers] = s.ReadFloat();
    v[Unevenness] = s.ReadFloat();
    v[ExhaustPulseTone] = s.ReadFloat();
    v[OffPowerTone] = s.ReadFloat();
    v[OffPowerVolume] = s.ReadFloat();
    ReadIf(s, sub > 8, v[IdleVolumeBoost]);
    SkipFloats(s, sub < 6, 1);
    ReadIf(s, sub > 4, v[TurboRecordedRpm]);
    v[TurboVolume] = s.ReadFloat();
    v[TurboMuffler] = s.ReadFloat();
    ReadIf(s, sub >= 6, v[DumpValveVolume]);
    ReadIf(s, sub >= 6, v[DumpValveMuffler]);
    // Sub-versions 5, 6 and 7 carry three figures here that are passed over.
    SkipFloats(s, sub > 4 && sub < 8, 3);
    ReadIf(s, sub > 4, v[GearWhineRecordedRpm]);
    ReadIf(s, sub > 2, v[GearWhineVolume]);
    ReadIf(s, sub > 2, v[GearWhineMuffler]);
    ReadIf(s, sub > 2, v[AirIntakeVolume]);
    ReadIf(s, sub >= 6, v[AirIntakeMuffler]);
    ReadIf(s, sub > 6, v[GearShiftVolume]);
    ReadIf(s, sub > 6, v[GearShiftMuffler]);
    ReadIf(s, sub > 7, v[StarterVolume]);
    ReadIf(s, sub > 7, v[StarterMuffler]);
    SkipFloats(s, sub < 10, 1);
    v[ExhaustVolume] = s.ReadFloat();
    ReadIf(s, sub > 8, v[CockpitMuffling]);
    ReadIf(s, sub >= 6, v[WindVolume]);
    ReadIf(s, sub >= 6, v[SkidVolume]);
    ReadIf(s, sub > 10, v[HeaderMix]);
    ReadIf(s, sub > 10, v[CollectorMix]);
    ReadIf(s, sub > 10, v[TailMix]);
    return s.Ok() ? ReadResult::Ok : ReadResult::BadEngine;
}

// The figures that divide (rev limit, width factor) must be usable, and none may be NaN or infinite.
// Each figure within what an engine can physically be, so the set-up and the gauges never overflow.
bool FiguresUsable(const Engine& e) {
    struct Range {
        float value, min, max;
    } const figures[] = {
        {e.displacement, 1.0f, 50000.0f},  // cc
        {e.maxBoost, 0.0f, 10.0f},         // bar
        {e.turboLag, 0.0f, 100.0f},
        {e.torqueFactor, 0.0f, 100.0f},
        {e.widthFactor, -100.0f, 100.0f},
        {e.torqueCap, 0.0f, 100000.0f},    // N m
        {e.revLimit, 1.0f, 5000.0f},       // rad/s: about 48,000 rpm
        {e.peakSpeedFactor, -100.0f, 100.0f},
    };
    // The test is a negated "in range" because NaN makes both comparisons false and so is refused
    // too. Infinities fail against the finite bounds.
    for (const Range& f : figures)
        if (!(f.value >= f.min && f.value <= f.max)) return false;
    // The allowed range of the width factor runs through zero, so zero has to be refused
    // separately.
    return e.widthFactor != 0;
}

// Hands the sub-version back through sub, because ReadSoundPart needs it to follow the same
// layout. A file without the sub-version flag counts as 0.
ReadResult ReadFigures(BinaryStream& s, Engine& e, int& sub) {
    int32_t flags = s.ReadInt();
    sub = 0;
    if (flags & FlagHasSubVersion) {
        sub = s.ReadByte();
        // Three filler bytes follow the sub-version, matching the zeros WriteBody puts there.
        s.Skip(3);
        if (sub > LatestSubVersion) return ReadResult::BadEngine;
    }
    flags = (flags & 0xF) | FlagHasSubVersion;
    e.displacement = s.ReadFloat();
    e.cylinders = s.ReadByte();
    e.layout = s.ReadByte();
    s.ReadShort();
    e.maxBoost = s.ReadFloat();
    ReadIf(s, sub > 12, e.turboLag);
    e.torqueFactor = s.ReadFloat();
    // Before 14, width factor and rev limit are present only with the shape flag, and the torque
    // cap is absent. Figures that are absent keep the engine's earlier values, which FiguresUsable
    // still checks.
    if (sub < LatestSubVersion) {
        if (flags & FlagHasShape) {
            e.widthFactor = s.ReadFloat();
            e.revLimit = s.ReadFloat();
        }
        // Set only after the flag has been tested; setting it earlier would make a file without
        // these figures be read as if it had them.
        flags |= FlagHasShape;
    } else {
        e.widthFactor = s.ReadFloat();
        e.torqueCap = s.ReadFloat();
        e.revLimit = s.ReadFloat();
    }
    e.peakSpeedFactor = s.ReadFloat();
    SkipFloats(s, sub < 2, 1);
    e.flags = flags;
    if (!s.Ok() || !FiguresUsable(e)) return ReadResult::BadEngine;
    return ReadResult::Ok;
}

}  // namespace

// Everything is read into a copy that replaces the engine only on success, so a failed read leaves
// the engine as it was. Starting from a copy also gives figures missing from older files their
// present values.
bool Engine::ReadBody(BinaryStream& s, bool figuresOnly) {
    Engine read = *this;
    int sub = 0;
    ReadResult r = ReadFigures(s, read, sub);
    // From sub-version 8 a figures-only body ends after the figures. Older bodies are taken to
    // contain the sound part even then, so it is read: sub-version 7 with figuresOnly set still
    // loads its waves.
    if (r == ReadResult::Ok && !(figuresOnly && sub > 7)) r = ReadSoundPart(s, sub, read);
    if (r != ReadResult::Ok) {
        const char* failure = r == ReadResult::BadWave ? TextCouldNotReadWave : TextCouldNotReadEngine;
        ShowMessageLine(MessageKind::Error, "%s", gVehicleServices.translate(failure));
        return false;
    }
    *this = std::move(read);
    return true;
}

// Writes the layout of the latest sub-version whatever the engine was loaded from. With
// figuresOnly it stops before the waves, which is where ReadBody stops for such a body.
void Engine::WriteBody(BinaryStream& s, bool figuresOnly) const {
    // The sub-version byte is always written, so the flags always say so.
    s.WriteInt((flags & (FlagTurbo | FlagV8Second)) | FlagHasShape | FlagHasSubVersion);
    s.WriteByte(LatestSubVersion);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteByte(0);
    s.WriteFloat(displacement);
    s.WriteByte(uint8_t(cylinders));
    s.WriteByte(uint8_t(layout));
    s.WriteShort(0);
    s.WriteFloat(maxBoost);
    s.WriteFloat(turboLag);
    s.WriteFloat(torqueFactor);
    s.WriteFloat(widthFactor);
    s.WriteFloat(torqueCap);
    s.WriteFloat(revLimit);
    s.WriteFloat(peakSpeedFactor);
    if (figuresOnly) return;
    for (int i = 0; i < EngineWaveCount; ++i) {
        // A plain engine keeps no turbo or dump valve sound.
        bool empty = !IsTurbocharged() && (i == 1 || i == 5);
        const EngineWave& w = waves[i];
        // The first two header bytes mean nothing for sample waves, whose length follows as a
        // 32-bit number.
        s.WriteByte(0);
        s.WriteByte(0);
        s.WriteByte(WaveKindSamples);
        s.WriteByte(w.flag);
        // A silenced wave still gets its header and a zero length, since the reader expects all
        // eight waves.
        int32_t n = empty ? 0 : int32_t(w.samples.size());
        s.WriteInt(n);
        for (int32_t k = 0; k < n; ++k) s.WriteFloat(w.samples[size_t(k)]);
    }
    // Written in index order, while ReadSoundPart reads by name. The indices must therefore run in
    // the order it reads at sub-version 14.
    for (float v : spec.values) s.WriteFloat(v);
}

bool ReadEngineFile(const char* path, Engine& engine) {
    BinaryStream s;
    int version = 0;
    // Open returns null on success and otherwise the text to show.
    if (const char* failure = s.Open(path, EngineFileId, version, EngineFileVersion)) {
        ShowVehicleFileError(failure, path);
        return false;
    }
    return engine.ReadBody(s, false);
}

bool WriteEngineFile(const char* path, const Engine& engine) {
    BinaryStream s;
    if (!s.Create(nullptr, path, EngineFileId, EngineFileVersion)) {
        ShowVehicleFileError(TextCouldNotCreate, path);
        return false;
    }
    engine.WriteBody(s, false);
    // The single writes are not checked, so the result of Close decides whether the file counts as
    // written.
    if (!s.Close()) {
        ShowVehicleFileError(TextCouldNotCreate, path);
        return false;
    }
    return true;
}
