// The generated sounds: every built-in wave loads and the looped ones loop without a click, the music track
// decodes and plays, and every roster engine carries a sound within the editor's ranges.
#include <gtest/gtest.h>

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "car_engines.h"
#include "car_figures.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "sound/engine_synth.h"
#include "sound/mix_buses.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"
#include "sound/sound_text_services.h"
#include "sound/sound_system.h"
#include "sound_content.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_class.h"

namespace {

// Texts that came through gMessageSink in the current test. The sink is a plain function pointer
// and can't capture, so the list is a global; SetUp empties it so that lines from an earlier test
// can't fail this one.
std::vector<std::string> gLines;
void Record(MessageKind, const char* text) { gLines.push_back(text); }
// Returns the very pointer it is given, so text passes through this service unchanged.
const char* Same(const char* text) { return text; }

// Runs a shell command and returns what it wrote to standard output. Error output is included only
// if the command redirects it with 2>&1. The exit status is dropped and a failed popen gives an
// empty string, so callers must judge by the text.
std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

class SoundContentTest : public ::testing::Test {
protected:
    // InitVehicleClasses comes before the test body because the engine test reads gVehicleClasses.
    void SetUp() override {
        InitVehicleClasses();
        gSoundTextServices = {Same};
        gMessageSink = Record;
        gLines.clear();
    }
    void TearDown() override {
        ResetSoundSystem();
        ResetRadio();
        ResetSoundTextServices();
        gMessageSink = nullptr;
    }
    TempDir dir;
};

TEST_F(SoundContentTest, BuiltInWavesLoadAndLoopCleanly) {
    ASSERT_TRUE(GenerateSoundWaves(dir.Path()));
    // LoadSoundWaves takes no folder, so the process has to stand in the generated one while it
    // runs.
    ScopedWorkingFolder here(dir.Path());
    LoadSoundWaves();
    EXPECT_TRUE(gLines.empty());
    for (int i = 0; i < BuiltInWaveCount; ++i) {
        SCOPED_TRACE(BuiltInWaveNames[i]);
        const WaveBuffer& w = gSoundSystem.waves[i];
        ASSERT_GT(w.count, 100u);
        // The order of the wave indices carries meaning: those up to WaveFinishRace are stereo and
        // skip the loop check, those after it are mono and must loop. A new wave has to go on the
        // right side of that boundary.
        EXPECT_EQ(w.stereo, i <= WaveFinishRace ? 1 : 0);
        if (i <= WaveFinishRace) continue;
        int largestStep = 0;
        // The largest step between neighbouring samples is the yardstick for the seam, where
        // playback goes from the last sample to the first. If the steps inside reach 900, a seam
        // of 800 passes and one of 1200 fails.
        for (uint32_t k = 1; k < w.count; ++k) largestStep = std::max(largestStep, std::abs(w.samples[k] - w.samples[k - 1]));
        EXPECT_LE(std::abs(w.samples[0] - w.samples[w.count - 1]), largestStep) << "the loop's seam clicks";
    }
}

TEST_F(SoundContentTest, TheMusicTrackDecodesAndIsOnThePlaylist) {
    ASSERT_TRUE(GenerateMusic(dir.Path()));
    const std::string path = dir.File("data/ogg/gridwalk.ogg");
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    EXPECT_EQ(ov_info(&vf, -1)->channels, 2);
    EXPECT_EQ(ov_info(&vf, -1)->rate, 44100);
    EXPECT_GT(ov_time_total(&vf, -1), 5.0);
    ov_clear(&vf);

    std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "%s", dir.File("data/ogg").c_str());
    ASSERT_TRUE(LoadRadioList());
    // GenerateMusic also writes entry.ogg into this folder, so a count of one means that the title
    // piece was left out.
    ASSERT_EQ(gRadio.trackCount, 1);
    EXPECT_STREQ(gRadio.tracks[0].name, "gridwalk");
    EXPECT_GT(gRadio.tracks[0].weights[0], 0);
    EXPECT_GT(gRadio.tracks[0].weights[3], 0);

    gSoundSystem.backend = platform::AudioBackendKind::Manual;
    AllocateMusicWindow();
    InitSound();
    OpenMusicStream("gridwalk");
    EXPECT_TRUE(MusicFileOpen());
    // Exactly one line is expected, and the assertion also guards the index below.
    ASSERT_EQ(gLines.size(), 1u);
    EXPECT_EQ(gLines[0], "OGG: TITLE=Grid Walk");
    FreeMusicWindow();
}

TEST_F(SoundContentTest, TheTitlePieceDecodesOpensWithoutMessagesAndIsNotOnThePlaylist) {
    ASSERT_TRUE(GenerateMusic(dir.Path()));
    const std::string path = dir.File("data/ogg/entry.ogg");
    OggVorbis_File vf;
    ASSERT_EQ(ov_fopen(path.c_str(), &vf), 0);
    EXPECT_EQ(ov_info(&vf, -1)->channels, 2);
    EXPECT_EQ(ov_info(&vf, -1)->rate, 44100);
    // It covers the logo (14 s) and its fade (3 s).
    EXPECT_GT(ov_time_total(&vf, -1), 17.0);
    EXPECT_EQ(ov_comment(&vf, -1)->comments, 0) << "a comment would show as a line over the logo";
    ov_clear(&vf);
    // sox hears music at a level a title wants: loud, not clipped.
    const std::string stats = CommandOutput("sox '" + path + "' -n stats 2>&1");
    double rms = 0, peak = 0;
    // The spaces in the format match any run of blanks, and the first number after the label is
    // the overall level, ahead of the columns for each channel.
    ASSERT_EQ(std::sscanf(stats.substr(stats.find("Pk lev dB")).c_str(), "Pk lev dB %lf", &peak), 1) << stats;
    ASSERT_EQ(std::sscanf(stats.substr(stats.find("RMS lev dB")).c_str(), "RMS lev dB %lf", &rms), 1) << stats;
    // Levels are relative to full scale: -18 dB is about 0.126 of it and -0.5 dB about 0.944.
    EXPECT_GT(rms, -18.0);
    EXPECT_LT(peak, -0.5);

    std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "%s", dir.File("data/ogg").c_str());
    ASSERT_TRUE(LoadRadioList());
    for (int t = 0; t < gRadio.trackCount; ++t) EXPECT_STRNE(gRadio.tracks[t].name, "entry");
}

TEST_F(SoundContentTest, EveryRosterEngineHasASoundWithinTheEditorRanges) {
    ASSERT_TRUE(GenerateEngines(dir.Path()));
    ASSERT_TRUE(GenerateEngineSounds(dir.Path()));
    // The editor's slider ranges, value by value.
    const float ranges[EngineSoundValueCount][2] = {
        {20, 50}, {0, 1}, {0.15f, 0.5f}, {0, 0.05f}, {1, 3}, {0.1f, 1}, {0.1f, 1}, {0, 1}, {50000, 150000},
        {0.1f, 2}, {0.5f, 0.9f}, {0.1f, 2}, {0.5f, 0.9f}, {500, 10000}, {0.1f, 2}, {0.5f, 0.9f}, {0.1f, 2},
        {0.5f, 0.9f}, {0.1f, 2}, {0.5f, 0.9f}, {0.1f, 2}, {0.5f, 0.9f}, {0.5f, 6}, {0.8f, 0.95f}, {0.5f, 1},
        {0.5f, 1}, {0, 1}, {0, 1}, {0, 1}};
    // The most samples each wave slot may hold, in slot order.
    const size_t limits[EngineWaveCount] = {4096, 32768, 32768, 32768, 32768, 32768, 8192, 32768};
    for (const CarFigures& car : CarFiguresTable) {
        SCOPED_TRACE(car.code);
        Engine e;
        e.Init();
        ASSERT_TRUE(ReadEngineFile(dir.File(std::string("data/engine/") + car.code + "_default.eng").c_str(), e));
        for (int v = 0; v < EngineSoundValueCount; ++v) {
            EXPECT_GE(e.spec.values[v], ranges[v][0]) << v;
            EXPECT_LE(e.spec.values[v], ranges[v][1]) << v;
        }
        EXPECT_FALSE(e.waves[0].samples.empty()) << "without a pulse the engine is silent";
        double sum = 0, top = 0;
        for (float v : e.waves[0].samples) sum += v, top = std::max(top, double(std::fabs(v)));
        // The mean is measured against the pulse's own peak: a peak of 20000 allows a mean below
        // 20. The comparison is strict, so an all-zero pulse fails too.
        EXPECT_LT(std::fabs(sum / double(e.waves[0].samples.size())), 0.001 * top) << "the pulse leaves an offset";
        for (int s = 0; s < EngineWaveCount; ++s) EXPECT_LE(e.waves[s].samples.size(), limits[s]) << s;
        // Slot 1 must be filled exactly when the car has boost; a wave there on an engine without
        // boost fails as well.
        EXPECT_EQ(!e.waves[1].samples.empty(), car.engine.maxBoost > 0);
        // The figures the car step uses are those the engine writer put there.
        Engine figures;
        ASSERT_TRUE(MakeCarEngine(car, figures));
        // Compared exactly, so writing the engine file and reading it back must not change the
        // figure.
        EXPECT_EQ(e.torqueFactor, figures.torqueFactor);
        EXPECT_EQ(e.cylinders, figures.cylinders);

        // Heard from the cockpit at full load near the top of the rev range, the engine is clearly audible and
        // stays below the clipping point (the interior gain of a car at the listener).
        e.InitForCarType(car.vehicleClass);
        EngineSynthState st = {};
        SynthBlock b;
        const float revs = 0.85f;
        // Dividing by two pi turns radians per second into revolutions per second. Four cylinders
        // with a limit of 700 rad/s give 4 * 0.85 * 700 / 6.2831853, about 379 Hz, halved to about
        // 189 Hz unless the class fires on every revolution.
        const float f = e.cylinders * revs * e.revLimit / 6.2831853f *
                        (gVehicleClasses[car.vehicleClass].firesEveryRevolution ? 1.0f : 0.5f);
        b.firingFrequency = f;
        b.level = 1;
        b.leftTarget = b.rightTarget = e.spec.values[ExhaustVolume] * 0.25f * 0.7f;
        b.load = 1;
        b.revRatio = revs;
        float peak = 0;
        // The synth state lives outside the loop and carries over from block to block, while the
        // bus starts at zero each time; the peak covers both channels of all 40 blocks.
        for (int block = 0; block < 40; ++block) {
            float bus[BlockFrames * 2] = {};
            SynthesiseEngine(st, bus, b, e);
            for (float v : bus) peak = std::max(peak, std::fabs(v));
        }
        // Samples are on the 16-bit scale, so the floor is about 1638.
        EXPECT_GT(peak, 0.05f * 32767) << f << " Hz";
        EXPECT_LT(peak, 1.0f * 32767) << f << " Hz";
    }
}

}  // namespace
