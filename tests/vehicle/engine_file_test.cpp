/*
 * Checks how engines are stored: whole files written and read back through a temporary folder, and
 * bodies put together byte by byte and handed to Engine::ReadBody. Figures and SoundPart lay out a
 * body as a chosen sub-version has it, so the layout rules stand here a second time, apart from
 * the reader's, and the two must change together. ReadBodyFrom then reports how many bytes were
 * left over, which shows a field read too many or too few. Engines are given marker values before
 * a read, so that a test can tell what a file overwrote from what it left alone. Refused input
 * must leave the engine as it was and report one message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/binary_stream.h"
#include "support/temp_dir.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_test_support.h"

namespace {

// Bits of the flags word at the start of a body. The literal 12 in the file error test is
// FlagHasShape | FlagHasSubVersion.
constexpr int FlagTurbo = 1, FlagHasShape = 4, FlagHasSubVersion = 8;

// The defaults make a body that is accepted; a test names just the figure it wants to spoil or
// check, as in {.revLimit = 0}.
struct FigureValues {
    float displacement = 1600, maxBoost = 0.5f, turboLag = 0.7f, torqueFactor = 1.2f, widthFactor = 1.1f;
    float torqueCap = 0, revLimit = 800, peakSpeedFactor = 0.95f;
};

// The figures part of an engine body as the given sub-version lays it out.
Bytes Figures(int32_t flags, int sub, const FigureValues& v = {}) {
    Bytes b;
    b.I32(flags);
    // Without the flag no sub-version is written, yet `sub` still picks the layout below, so a
    // caller that leaves the flag out passes 0.
    if (flags & FlagHasSubVersion) b.U8(sub).U8(0).U8(0).U8(0);
    b.F32(v.displacement).U8(6).U8(2).I16(0).F32(v.maxBoost);
    if (sub > 12) b.F32(v.turboLag);
    b.F32(v.torqueFactor);
    // Before 14 the width factor and rev limit are there only with the shape flag, and the torque
    // cap never is. From 14 on all three are written whatever the flag says. With both flags a
    // sub-version 14 figures part takes 44 bytes.
    if (sub < 14) {
        if (flags & FlagHasShape) b.F32(v.widthFactor).F32(v.revLimit);
    } else {
        b.F32(v.widthFactor).F32(v.torqueCap).F32(v.revLimit);
    }
    b.F32(v.peakSpeedFactor);
    if (sub < 2) b.I32(0);
    return b;
}

// Writes a wave of kind 3, the kind that carries a sample count and then that many floats. The
// flag byte is separate from the kind and is kept by the reader even where the samples are not.
void SampleWave(Bytes& b, int flag, std::initializer_list<float> samples) {
    b.U8(0).U8(0).U8(3).U8(flag).I32(int32_t(samples.size()));
    for (float s : samples) b.F32(s);
}

// The sound part: waves carrying one sample each (the slot number), then `floats` figures counting up from
// 1001, of which the last is `last`.
void SoundPart(Bytes& b, int sub, int waves, int floats, float last) {
    if (sub < 2) b.F32(-1);
    for (int i = 0; i < waves; ++i) SampleWave(b, 0x40 + i, {float(i)});
    // With 14 floats this writes 1001 to 1013 and then `last`, so a reader that takes one figure
    // too few or too many finds another number in the last place.
    for (int i = 0; i < floats - 1; ++i) b.F32(1001.0f + float(i));
    b.F32(last);
}

// `left` is filled in whether or not the read succeeds. Callers start it at 1, so a 0 has to come
// from the stream having been used up exactly.
bool ReadBodyFrom(const Bytes& b, Engine& e, bool figuresOnly, size_t* left = nullptr) {
    BinaryStream s;
    s.OpenBody(b.Data(), b.Size());
    bool ok = e.ReadBody(s, figuresOnly);
    if (left) *left = s.Remaining();
    return ok;
}

// Waves differ in flag, length (3 samples in slot 0, 4 in slot 1 and so on) and sample value, so
// swapped slots show up. Two calls give equal engines, which lets a test build a second one as the
// untouched original.
Engine SoundedEngine() {
    Engine e;
    e.Init();
    e.flags = FlagTurbo | 2;
    e.displacement = 1998;
    e.cylinders = 8;
    e.layout = 2;
    e.maxBoost = 1.4f;
    e.turboLag = 0.33f;
    e.torqueFactor = 1.05f;
    e.widthFactor = 0.9f;
    e.torqueCap = 480;
    e.revLimit = 942;
    e.peakSpeedFactor = 1.1f;
    for (int i = 0; i < EngineSoundValueCount; ++i) e.spec.values[i] = 0.5f + 0.25f * float(i);
    for (int i = 0; i < EngineWaveCount; ++i) {
        e.waves[i].flag = uint8_t(i + 1);
        e.waves[i].samples.assign(size_t(3 + i), -0.5f * float(i));
    }
    std::strcpy(e.spec.name, "CHOICE");
    return e;
}

// Compares exactly, with no tolerance, since the floats are stored as they are. Flags are left out
// because a round trip adds bits to them.
void ExpectSameFigures(const Engine& a, const Engine& b) {
    EXPECT_EQ(a.displacement, b.displacement);
    EXPECT_EQ(a.cylinders, b.cylinders);
    EXPECT_EQ(a.layout, b.layout);
    EXPECT_EQ(a.maxBoost, b.maxBoost);
    EXPECT_EQ(a.turboLag, b.turboLag);
    EXPECT_EQ(a.torqueFactor, b.torqueFactor);
    EXPECT_EQ(a.widthFactor, b.widthFactor);
    EXPECT_EQ(a.torqueCap, b.torqueCap);
    EXPECT_EQ(a.revLimit, b.revLimit);
    EXPECT_EQ(a.peakSpeedFactor, b.peakSpeedFactor);
}

}  // namespace

TEST(EngineFile, RoundTripKeepsFiguresWavesAndSoundValues) {
    TempDir dir;
    std::string path = dir.File("v8.eng");
    Engine out = SoundedEngine();
    ASSERT_TRUE(WriteEngineFile(path.c_str(), out));
    Engine in;
    in.Init();
    in.spec.pipeTones[0] = -3;
    ASSERT_TRUE(ReadEngineFile(path.c_str(), in));
    // The engine went out with flags 3 and comes back with 15: the file states its shape and
    // sub-version bits itself.
    EXPECT_EQ(in.flags, FlagTurbo | 2 | FlagHasShape | FlagHasSubVersion);
    ExpectSameFigures(in, out);
    for (int i = 0; i < EngineSoundValueCount; ++i) EXPECT_EQ(in.spec.values[i], out.spec.values[i]) << i;
    for (int i = 0; i < EngineWaveCount; ++i) {
        EXPECT_EQ(in.waves[i].flag, out.waves[i].flag) << i;
        EXPECT_EQ(in.waves[i].samples, out.waves[i].samples) << i;
    }
    EXPECT_STREQ(in.spec.name, "");       // the caller names the engine
    EXPECT_EQ(in.spec.pipeTones[0], -3);  // not stored in files
}

TEST(EngineFile, FreshEngineWritesItsSubVersionFlag) {
    // A fresh engine has no file bits in its flags; the written sub-version must still be read as such.
    TempDir dir;
    std::string path = dir.File("fresh.eng");
    Engine out;
    out.Init();
    out.revLimit = 700;
    // Turbo lag and torque cap exist only from sub-versions 13 and 14 on. Read under an older
    // layout they would be lost and the figures after them would shift.
    out.turboLag = 0.25f;
    out.torqueCap = 300;
    ASSERT_TRUE(WriteEngineFile(path.c_str(), out));
    Engine in;
    in.Init();
    ASSERT_TRUE(ReadEngineFile(path.c_str(), in));
    ExpectSameFigures(in, out);
}

// The source engine has samples in all its slots, so the empty slots 1 and 5 are due to the
// cleared flags alone.
TEST(EngineFile, PlainEngineDropsTurboAndDumpValveWaves) {
    TempDir dir;
    std::string path = dir.File("plain.eng");
    Engine out = SoundedEngine();
    out.flags = 0;
    ASSERT_TRUE(WriteEngineFile(path.c_str(), out));
    Engine in;
    in.Init();
    ASSERT_TRUE(ReadEngineFile(path.c_str(), in));
    for (int i = 0; i < EngineWaveCount; ++i)
        EXPECT_EQ(in.waves[i].samples.empty(), i == 1 || i == 5) << i;
    // Only the samples are dropped; the slot's flag byte still makes the trip.
    EXPECT_EQ(in.waves[5].flag, out.waves[5].flag);
}

TEST(EngineFile, OldestFormatHasFourWavesAndFewFigures) {
    Bytes b = Figures(FlagHasShape, 0);
    // Before sub-version 2 one more float stands ahead of the waves; leaving it out would put each
    // wave header four bytes off.
    b.F32(-1);
    b.U8(2).U8(0).U8(0).U8(7).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6).F32(7).F32(8);  // kind 0: skipped
    b.U8(3).U8(0).U8(1).U8(8).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);                // kind 1: skipped
    b.U8(9).U8(0).U8(2).U8(9);                                                           // kind 2: no data
    SampleWave(b, 10, {0.25f, -0.25f});
    const float figures[] = {41, 0.3f, 0.04f, 2.5f, 0.2f, 0.3f, -1, 1.5f, 0.7f, -1, 2.5f};
    for (float f : figures) b.F32(f);

    Engine e;
    e.Init();
    // A marker in a slot that this format does not have: the reader must neither fill nor clear
    // it.
    e.waves[4].samples = {9, 9};
    std::strcpy(e.spec.name, "OLD");
    size_t left = 1;
    ASSERT_TRUE(ReadBodyFrom(b, e, false, &left));
    EXPECT_EQ(left, 0u);
    // The file had no sub-version bit, but the engine has it after reading.
    EXPECT_EQ(e.flags, FlagHasShape | FlagHasSubVersion);
    EXPECT_EQ(e.displacement, 1600);
    EXPECT_EQ(e.cylinders, 6);
    EXPECT_EQ(e.layout, 2);
    EXPECT_FLOAT_EQ(e.revLimit, 800);
    EXPECT_FLOAT_EQ(e.peakSpeedFactor, 0.95f);
    EXPECT_TRUE(e.waves[0].samples.empty());
    EXPECT_EQ(e.waves[1].flag, 8);
    EXPECT_EQ(e.waves[3].samples, (std::vector<float>{0.25f, -0.25f}));
    EXPECT_EQ(e.waves[4].samples, (std::vector<float>{9, 9}));  // not in the file
    // The eleven figures do not fill the value table in order: 0.3, the second in the file, lands
    // in Silencers, while ToneVariation keeps its default. The -1 ahead of the turbo volume does
    // not come through as a recorded rpm, which reads 150000.
    const float* v = e.spec.values;
    EXPECT_FLOAT_EQ(v[ExhaustPipeTone], 41);
    EXPECT_FLOAT_EQ(v[ToneVariation], 0.5f);  // default kept
    EXPECT_FLOAT_EQ(v[Silencers], 0.3f);
    EXPECT_FLOAT_EQ(v[OffPowerVolume], 0.3f);
    EXPECT_FLOAT_EQ(v[TurboRecordedRpm], 150000);
    EXPECT_FLOAT_EQ(v[TurboVolume], 1.5f);
    EXPECT_FLOAT_EQ(v[TurboMuffler], 0.7f);
    EXPECT_FLOAT_EQ(v[ExhaustVolume], 2.5f);
    EXPECT_FLOAT_EQ(v[GearWhineVolume], 1.0f);
    EXPECT_STREQ(e.spec.name, "");
}

// Each row gives the number of waves and figures in that sub-version and the value in which its
// last figure must land. A new sub-version needs a row here and its layout in Figures.
TEST(EngineFile, SubVersionsCarryTheirWavesAndFigures) {
    struct Case {
        int sub, waves, floats;
        EngineSoundValue last;
    } cases[] = {
        {3, 4, 14, ExhaustVolume}, {6, 6, 23, SkidVolume}, {7, 7, 25, SkidVolume},
        {9, 8, 26, SkidVolume},    {12, 8, 29, TailMix},   {14, 8, 29, TailMix},
    };
    for (const Case& c : cases) {
        Bytes b = Figures(FlagHasShape | FlagHasSubVersion, c.sub);
        SoundPart(b, c.sub, c.waves, c.floats, 77.5f);
        Engine e;
        e.Init();
        size_t left = 1;
        ASSERT_TRUE(ReadBodyFrom(b, e, false, &left)) << c.sub;
        EXPECT_EQ(left, 0u) << c.sub;
        EXPECT_EQ(e.spec.values[ExhaustPipeTone], 1001.0f) << c.sub;
        EXPECT_EQ(e.spec.values[c.last], 77.5f) << c.sub;
        // Slots beyond the waves in the file must stay empty, as Init left them.
        for (int i = 0; i < EngineWaveCount; ++i)
            EXPECT_EQ(e.waves[i].samples.size(), i < c.waves ? 1u : 0u) << c.sub << " wave " << i;
        // 0.7 is the lag that Figures writes, so the engine may show it only when the layout has
        // the field.
        EXPECT_EQ(e.turboLag == 0.7f, c.sub > 12) << c.sub;
    }
}

TEST(EngineFile, FiguresOnlyBodies) {
    // From sub-version 8 on a figures-only body ends after the figures.
    Bytes modern = Figures(FlagHasShape | FlagHasSubVersion, 14, FigureValues{.torqueCap = 350});
    Engine e;
    e.Init();
    e.spec.values[TailMix] = 0.4f;
    size_t left = 1;
    ASSERT_TRUE(ReadBodyFrom(modern, e, true, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(e.torqueCap, 350);
    EXPECT_EQ(e.spec.values[TailMix], 0.4f);

    // Up to sub-version 7 the sound part is there and read.
    Bytes old = Figures(FlagHasShape | FlagHasSubVersion, 7);
    SoundPart(old, 7, 7, 25, 3.5f);
    // The caller's wish for figures only does not shorten an old body: its 7 waves and 25 figures
    // are still read, which the 0 bytes left and the new skid volume show.
    ASSERT_TRUE(ReadBodyFrom(old, e, true, &left));
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(e.spec.values[SkidVolume], 3.5f);
}

TEST(EngineFile, ShapeFiguresStayWhenAnOldFileLacksThem) {
    Bytes b = Figures(FlagHasSubVersion, 5);
    SoundPart(b, 5, 4, 19, 1);
    Engine e;
    e.Init();
    // Both markers differ from the 1.1 and 800 in FigureValues, so they survive only if the reader
    // takes nothing for the missing fields.
    e.widthFactor = 1.3f;
    e.revLimit = 650;
    ASSERT_TRUE(ReadBodyFrom(b, e, false));
    EXPECT_EQ(e.widthFactor, 1.3f);
    EXPECT_EQ(e.revLimit, 650);
    // The bit is set after reading even though the file lacked it.
    EXPECT_EQ(e.flags & FlagHasShape, FlagHasShape);
}

TEST(EngineFile, RefusedBodiesChangeNothing) {
    auto modern = [](const FigureValues& v) { return Figures(FlagHasShape | FlagHasSubVersion, 14, v); };
    // Puts `slot` good waves of one sample first, then a bare wave header with the kind and count
    // under test and no samples behind it.
    auto withWave = [](int slot, int kind, int32_t count) {
        Bytes b = Figures(FlagHasShape | FlagHasSubVersion, 14);
        for (int i = 0; i < slot; ++i) SampleWave(b, 0, {1});
        b.U8(0).U8(0).U8(kind).U8(0).I32(count);
        return b;
    };
    Bytes sub15 = Figures(FlagHasShape | FlagHasSubVersion, 15);
    Bytes truncated = modern({});
    SoundPart(truncated, 14, 8, 29, 1);
    // One byte short, inside the last sound figure. All that comes before it reads well, so the
    // engine stays unchanged only if the reader holds its results back until the whole body is in.
    std::string cut = truncated.Str().substr(0, truncated.Size() - 1);

    // The bodies are held as std::string with their size, since they contain zero bytes that would
    // end a C string.
    struct Case {
        const char* what;
        std::string body;
        const char* message;
    } cases[] = {
        {"sub-version 15", sub15.Str(), "Could not read engine"},
        {"zero rev limit", modern({.revLimit = 0}).Str(), "Could not read engine"},
        {"negative rev limit", modern({.revLimit = -5}).Str(), "Could not read engine"},
        {"zero width factor", modern({.widthFactor = 0}).Str(), "Could not read engine"},
        {"NaN torque factor", modern({.torqueFactor = std::numeric_limits<float>::quiet_NaN()}).Str(),
         "Could not read engine"},
        {"infinite displacement", modern({.displacement = std::numeric_limits<float>::infinity()}).Str(),
         "Could not read engine"},
        // Beyond what an engine can be: the rev counter's scale alone would overflow.
        {"rev limit 2e11", modern({.revLimit = 2e11f}).Str(), "Could not read engine"},
        {"displacement 1e9 cc", modern({.displacement = 1e9f}).Str(), "Could not read engine"},
        {"boost of 1e6 bar", modern({.maxBoost = 1e6f}).Str(), "Could not read engine"},
        {"exhaust pulse over its limit", withWave(0, 3, 4097).Str(), "Could not read wave"},
        {"gear shift over its limit", withWave(6, 3, 8193).Str(), "Could not read wave"},
        {"huge sample count", withWave(1, 3, 0x7FFFFFFF).Str(), "Could not read wave"},
        {"negative sample count", withWave(1, 3, -1).Str(), "Could not read wave"},
        {"count beyond the data", withWave(2, 3, 100).Str(), "Could not read wave"},
        {"unknown wave kind", withWave(0, 4, 0).Str(), "Could not read wave"},
        {"truncated", cut, "Could not read engine"},
    };
    for (const Case& c : cases) {
        // A new recorder for each case keeps the count of messages to that case.
        MessageRecorder recorder;
        Engine e = SoundedEngine();
        BinaryStream s;
        s.OpenBody(c.body.data(), c.body.size());
        EXPECT_FALSE(e.ReadBody(s, false)) << c.what;
        Engine original = SoundedEngine();
        ExpectSameFigures(e, original);
        EXPECT_EQ(e.flags, original.flags) << c.what;
        EXPECT_EQ(e.waves[0].samples, original.waves[0].samples) << c.what;
        EXPECT_STREQ(e.spec.name, "CHOICE") << c.what;
        // Exactly one: a refused wave must not be followed by a second message about the engine.
        // The assertion also guards the index below.
        ASSERT_EQ(recorder.messages.size(), 1u) << c.what;
        EXPECT_EQ(recorder.messages[0], c.message) << c.what;
    }
}

// The limits are inclusive: a count equal to a slot's entry in EngineWaveLimits is still accepted.
TEST(EngineFile, WavesAtTheirLimitsAreAccepted) {
    Bytes b = Figures(FlagHasShape | FlagHasSubVersion, 14);
    for (int i = 0; i < EngineWaveCount; ++i) {
        // The header is written by hand because SampleWave takes an initializer list, whose length
        // cannot be chosen at run time.
        b.U8(0).U8(0).U8(3).U8(0).I32(EngineWaveLimits[i]);
        for (int k = 0; k < EngineWaveLimits[i]; ++k) b.F32(0.125f);
    }
    for (int i = 0; i < EngineSoundValueCount; ++i) b.F32(1);
    Engine e;
    e.Init();
    ASSERT_TRUE(ReadBodyFrom(b, e, false));
    for (int i = 0; i < EngineWaveCount; ++i) EXPECT_EQ(int(e.waves[i].samples.size()), EngineWaveLimits[i]);
}

TEST(EngineFile, FileErrorsNameThePath) {
    TempDir dir;
    std::string missing = dir.File("none.eng");
    // Both files carry the same well-formed figures, so the header alone decides: here another id,
    // and in the next file the engine id with version 252 in place of 251.
    std::string wrongId = dir.Write("wrong.eng", Bytes().Header("QZTSET", 251).Str() + Figures(12, 14).Str());
    std::string later = dir.Write("later.eng", Bytes().Header("QZTENG", 252).Str() + Figures(12, 14).Str());
    struct Case {
        std::string path;
        std::string message;
    } cases[] = {
        {missing, "Could not open file : " + missing},
        {wrongId, "File failed header check : " + wrongId},
        {later, "File was created by a later version : " + later},
    };
    for (const Case& c : cases) {
        MessageRecorder recorder;
        Engine e;
        e.Init();
        EXPECT_FALSE(ReadEngineFile(c.path.c_str(), e));
        ASSERT_EQ(recorder.messages.size(), 1u);
        EXPECT_EQ(recorder.messages[0], c.message);
    }
    MessageRecorder recorder;
    // The folders in this path are not there, so the file cannot be created.
    std::string noFolder = dir.File("no/such/folder.eng");
    EXPECT_FALSE(WriteEngineFile(noFolder.c_str(), SoundedEngine()));
    ASSERT_EQ(recorder.messages.size(), 1u);
    EXPECT_EQ(recorder.messages[0], "Could not create file : " + noFolder);
}
