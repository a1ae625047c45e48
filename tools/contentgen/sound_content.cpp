// Synthesised waves, music and engine sounds for the demo content.
#include "sound_content.h"

#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "car_figures.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "platform/system/files.h"
#include "sound/engine_synth.h"
#include "sound/mix_buses.h"
#include "sound/radio_playlist.h"
#include "sound/sound_system.h"
#include "sound/wave_file.h"
#include "vehicle/engine.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
constexpr int Rate = 44100;

// A small seeded generator: the content is the same on every run.
struct ContentRandom {
    uint32_t state;
    double Next() {  // 0..1
        state = state * 1664525u + 1013904223u;
        return double(state >> 8) / double(1 << 24);
    }
};

int16_t Clip(double v) { return int16_t(std::clamp(std::lround(v), -32767L, 32767L)); }

// A loop of `frames` samples that repeats seamlessly: a sum of sinusoids with whole cycles in the loop, random
// phases, amplitudes falling off as 1 / sqrt(f) between the band edges.
std::vector<int16_t> LoopedNoise(int frames, double lowHz, double highHz, double peak, uint32_t seed) {
    ContentRandom random{seed};
    std::vector<double> sum(static_cast<size_t>(frames), 0.0);
    const double base = double(Rate) / frames;  // Hz per whole cycle in the loop
    const int first = std::max(1, int(lowHz / base)), last = int(highHz / base);
    const int step = std::max(1, (last - first) / 160);  // at most about 160 partials
    for (int k = first; k <= last; k += step) {
        const double phase = random.Next() * 2 * Pi, amplitude = 1.0 / std::sqrt(k * base);
        const double w = 2 * Pi * k / frames;
        for (int i = 0; i < frames; ++i) sum[size_t(i)] += amplitude * std::sin(w * i + phase);
    }
    double top = 1e-9;
    for (double v : sum) top = std::max(top, std::fabs(v));
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) out[size_t(i)] = Clip(sum[size_t(i)] / top * peak);
    return out;
}

// A loop of a chord: each tone rounded to whole cycles in the loop, with a few harmonics.
std::vector<int16_t> LoopedChord(int frames, const std::vector<double>& tones, int harmonics, double peak) {
    std::vector<double> sum(static_cast<size_t>(frames), 0.0);
    for (double hz : tones) {
        const double cycles = std::max(1.0, std::round(hz * frames / Rate));
        for (int h = 1; h <= harmonics; ++h)
            for (int i = 0; i < frames; ++i) sum[size_t(i)] += std::sin(2 * Pi * cycles * h * i / frames) / h;
    }
    double top = 1e-9;
    for (double v : sum) top = std::max(top, std::fabs(v));
    std::vector<int16_t> out(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) out[size_t(i)] = Clip(sum[size_t(i)] / top * peak);
    return out;
}

// An interface sound: a tone sliding from one pitch to another under a quick attack and decay, in stereo.
std::vector<int16_t> Beep(double seconds, double fromHz, double toHz, double peak, double pan) {
    const int frames = int(seconds * Rate);
    std::vector<int16_t> out;
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / frames;
        phase += 2 * Pi * (fromHz + (toHz - fromHz) * t) / Rate;
        const double envelope = std::min(1.0, i / 200.0) * std::pow(1 - t, 2);
        const double v = peak * envelope * (std::sin(phase) + 0.3 * std::sin(2 * phase));
        out.push_back(Clip(v * (1 - pan)));
        out.push_back(Clip(v * (1 + pan)));
    }
    return out;
}

bool WriteMono(const std::string& folder, const char* name, const std::vector<int16_t>& v) {
    return WriteWaveFile((folder + "/" + name + ".wav").c_str(), uint32_t(v.size()), 1, v.data());
}
bool WriteStereo(const std::string& folder, const char* name, const std::vector<int16_t>& v) {
    return WriteWaveFile((folder + "/" + name + ".wav").c_str(), uint32_t(v.size() / 2), 2, v.data());
}

std::vector<float> ToFloats(const std::vector<int16_t>& v) { return std::vector<float>(v.begin(), v.end()); }

// The exhaust pulse: a sharp rise and a ringing decay, then the suction that follows it, a shallow trough over the
// whole pulse that takes away as much as the rise brought: a pulse of zero mean leaves the exhaust stages no
// standing offset, which would eat into the headroom of the mix. Unnormalised 16-bit units.
std::vector<float> ExhaustPulse(int length, double ringHz, double decay) {
    std::vector<double> v(static_cast<size_t>(length)), trough(static_cast<size_t>(length));
    double sum = 0, troughSum = 0;
    for (int i = 0; i < length; ++i) {
        const double t = double(i) / Rate;
        v[size_t(i)] = 20000.0 * (1 - std::exp(-i / 6.0)) * std::exp(-t * decay) *
                       (0.6 + 0.4 * std::cos(2 * Pi * ringHz * t));
        trough[size_t(i)] = std::pow(std::sin(Pi * i / (length - 1)), 2);
        sum += v[size_t(i)];
        troughSum += trough[size_t(i)];
    }
    std::vector<float> out(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) out[size_t(i)] = float(v[size_t(i)] - sum / troughSum * trough[size_t(i)]);
    return out;
}

// A one-shot noise burst with an envelope: the gear shift clunk and the starter whirr.
std::vector<float> Burst(int length, double lowHz, double highHz, double peak, uint32_t seed, double buzzHz) {
    std::vector<int16_t> noise = LoopedNoise(length, lowHz, highHz, peak, seed);
    std::vector<float> v(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) {
        const double t = double(i) / length;
        const double envelope = std::min(1.0, i / 100.0) * (1 - t);
        const double buzz = buzzHz > 0 ? 0.5 + 0.5 * std::sin(2 * Pi * buzzHz * i / Rate) : 1.0;
        v[size_t(i)] = float(noise[size_t(i)] * envelope * buzz);
    }
    return v;
}

}  // namespace

bool GenerateSoundWaves(const std::string& outDir) {
    const std::string folder = outDir + "/data/sound";
    if (!platform::CreateFolder(folder)) return false;
    bool ok = WriteStereo(folder, "ButtonClick", Beep(0.03, 1800, 1400, 9000, 0));
    ok = ok && WriteStereo(folder, "Message", Beep(0.12, 880, 880, 8000, 0));
    ok = ok && WriteStereo(folder, "SysMessage", Beep(0.18, 660, 990, 8000, 0));
    ok = ok && WriteStereo(folder, "InvalidKey", Beep(0.10, 300, 220, 9000, 0));
    ok = ok && WriteStereo(folder, "Error", Beep(0.25, 240, 160, 10000, 0));
    ok = ok && WriteStereo(folder, "WinRace", Beep(0.6, 523, 1046, 9000, 0));
    ok = ok && WriteStereo(folder, "FinishRace", Beep(0.5, 784, 523, 9000, 0));
    const int loop = Rate / 2;  // half a second
    ok = ok && WriteMono(folder, "Road", LoopedNoise(loop, 40, 400, 12000, 11));
    ok = ok && WriteMono(folder, "SkidRoadLight", LoopedNoise(loop, 700, 2500, 12000, 12));
    ok = ok && WriteMono(folder, "SkidRoadHeavyPre", LoopedChord(loop, {900, 1350}, 3, 11000));
    ok = ok && WriteMono(folder, "SkidRoadHeavyMinor", LoopedChord(loop, {1150, 1290, 1725}, 4, 12000));
    ok = ok && WriteMono(folder, "SkidRoadHeavyMajor", LoopedChord(loop, {1400, 1520, 2100, 2800}, 4, 13000));
    ok = ok && WriteMono(folder, "SkidGrass", LoopedNoise(loop, 150, 2000, 10000, 13));
    ok = ok && WriteMono(folder, "SkidDirt", LoopedNoise(loop, 80, 3000, 12000, 14));
    ok = ok && WriteMono(folder, "SkidSand", LoopedNoise(loop, 1000, 6000, 10000, 15));
    ok = ok && WriteMono(folder, "ScrapeHard", LoopedNoise(loop, 1500, 8000, 12000, 16));
    ok = ok && WriteMono(folder, "ScrapeSoft", LoopedNoise(loop, 150, 1500, 12000, 17));
    ok = ok && WriteMono(folder, "WindExternal", LoopedNoise(Rate, 60, 1500, 10000, 18));
    const double horns[5][2] = {{420, 525}, {350, 440}, {500, 630}, {300, 360}, {660, 830}};
    for (int h = 0; h < 5 && ok; ++h) {
        char name[16];
        std::snprintf(name, sizeof name, "Horn%d", h + 1);
        ok = WriteMono(folder, name, LoopedChord(loop, {horns[h][0], horns[h][1]}, 5, 12000));
    }
    return ok;
}

namespace {

// A few seconds of music: a bass line and a plucked arpeggio over four chords, stereo floats in -1..1.
void ComposeTrack(std::vector<float>& left, std::vector<float>& right) {
    const double chords[4][3] = {{220.0, 277.2, 329.6}, {196.0, 246.9, 293.7}, {174.6, 220.0, 261.6},
                                 {196.0, 246.9, 311.1}};
    const int beat = Rate / 4, beatsPerChord = 8;
    const int frames = 4 * beatsPerChord * beat;
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        const int b = i / beat, c = (b / beatsPerChord) % 4;
        const double t = double(i % beat) / Rate;
        const double bass = 0.25 * std::sin(2 * Pi * chords[c][0] / 2 * i / Rate) * std::exp(-t * 3);
        const double note = chords[c][b % 3] * 2;
        const double pluck = 0.2 * std::sin(2 * Pi * note * i / Rate) * std::exp(-t * 8);
        left[size_t(i)] = float(bass + pluck * 0.7);
        right[size_t(i)] = float(bass + pluck * 1.3 * 0.7);
    }
}

// A title piece of about 20 s: a slow pad of four chords twice over, a bass under it and an arpeggio above, fading
// in and out, its peak near full scale; stereo floats in -1..1.
void ComposeTitlePiece(std::vector<float>& left, std::vector<float>& right) {
    const double chords[4][3] = {{146.8, 185.0, 220.0}, {123.5, 146.8, 185.0}, {98.0, 123.5, 146.8},
                                 {110.0, 138.6, 164.8}};
    const int bar = Rate * 5 / 2, frames = 8 * bar, note = bar / 8;
    std::vector<double> l(size_t(frames), 0.0), r(size_t(frames), 0.0);
    for (int i = 0; i < frames; ++i) {
        const int b = i / bar, c = b % 4;
        const double inBar = double(i % bar) / Rate, t = double(i) / Rate;
        const double swell = std::min(1.0, inBar / 0.4) * (0.75 + 0.25 * std::exp(-inBar * 1.5));
        double pad = 0;
        for (int k = 0; k < 3; ++k)
            for (int h = 1; h <= 3; ++h) pad += std::sin(2 * Pi * chords[c][k] * 2 * h * t + k) / (h * h);
        const double bass = std::sin(2 * Pi * chords[c][0] / 2 * t) * std::exp(-inBar * 0.8);
        const int n = (i % bar) / note;
        const double pitch = chords[c][n % 3] * (n < 4 ? 4 : 8), sinceNote = double(i % note) / Rate;
        const double arp = std::sin(2 * Pi * pitch * t) * std::exp(-sinceNote * 6) * std::min(1.0, sinceNote * 400);
        const double fade = std::min({1.0, t / 0.3, (double(frames) / Rate - t) / 2.5});
        l[size_t(i)] = fade * (0.2 * swell * pad + 0.35 * bass + 0.3 * arp * (n % 2 ? 0.6 : 1.0));
        r[size_t(i)] = fade * (0.2 * swell * pad + 0.35 * bass + 0.3 * arp * (n % 2 ? 1.0 : 0.6));
    }
    double top = 1e-9;
    for (int i = 0; i < frames; ++i) top = std::max({top, std::fabs(l[size_t(i)]), std::fabs(r[size_t(i)])});
    left.assign(size_t(frames), 0.0f);
    right.assign(size_t(frames), 0.0f);
    for (int i = 0; i < frames; ++i) {
        left[size_t(i)] = float(l[size_t(i)] / top * 0.85);
        right[size_t(i)] = float(r[size_t(i)] / top * 0.85);
    }
}

// Without a title the file carries no comment (each comment is shown as a message line when the file opens).
bool WriteOggTrack(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                   const char* title) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, 2, Rate, 0.4f) != 0) {
        vorbis_info_clear(&info);
        std::fclose(file);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    if (title) vorbis_comment_add_tag(&comment, "TITLE", title);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, 0x4B56);
    ogg_packet header, commentPacket, codebook;
    vorbis_analysis_headerout(&dsp, &comment, &header, &commentPacket, &codebook);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &commentPacket);
    ogg_stream_packetin(&stream, &codebook);
    ogg_page page;
    bool ok = true;
    auto writePage = [&](const ogg_page& p) {
        ok = ok && std::fwrite(p.header, 1, size_t(p.header_len), file) == size_t(p.header_len);
        ok = ok && std::fwrite(p.body, 1, size_t(p.body_len), file) == size_t(p.body_len);
    };
    while (ogg_stream_flush(&stream, &page)) writePage(page);
    size_t done = 0;
    bool finished = false;
    while (!finished) {
        const size_t n = std::min<size_t>(4096, left.size() - done);
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, int(n));
            std::memcpy(buffer[0], &left[done], n * sizeof(float));
            std::memcpy(buffer[1], &right[done], n * sizeof(float));
            vorbis_analysis_wrote(&dsp, int(n));
            done += n;
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page)) {
                    writePage(page);
                    if (ogg_page_eos(&page)) finished = true;
                }
            }
        }
        if (n == 0 && !finished) finished = true;
    }
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(file) == 0 && ok;
}

}  // namespace

bool GenerateMusic(const std::string& outDir) {
    const std::string folder = outDir + "/data/ogg";
    if (!platform::CreateFolder(folder)) return false;
    std::vector<float> left, right;
    ComposeTrack(left, right);
    if (!WriteOggTrack(folder + "/gridwalk.ogg", left, right, "Grid Walk")) return false;
    // The title screen opens its piece by name; it is not on the playlist.
    ComposeTitlePiece(left, right);
    if (!WriteOggTrack(folder + "/entry.ogg", left, right, nullptr)) return false;
    // One track on the menu channel and on the session channel that "Music Channel " names by default.
    const Radio kept = gRadio;
    char keptDir[sizeof gConfig.musicDir];
    std::memcpy(keptDir, gConfig.musicDir, sizeof keptDir);
    std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "%s", folder.c_str());
    ResetRadio();
    const char* channels[4] = {"Menus", "Quiet", "Lively", "Racing"};
    gRadio.channelCount = 4;
    for (int c = 0; c < 4; ++c) std::snprintf(gRadio.channels[c], RadioNameBytes, "%s", channels[c]);
    gRadio.trackCount = 1;
    std::snprintf(gRadio.tracks[0].name, RadioTrackNameBytes, "gridwalk");
    gRadio.tracks[0].weights[0] = 1;
    gRadio.tracks[0].weights[3] = 1;
    const bool ok = SaveRadioList();
    gRadio = kept;
    std::memcpy(gConfig.musicDir, keptDir, sizeof keptDir);
    return ok;
}

namespace {

bool FiresEveryRevolution(const CarFigures& car) {
    return car.vehicleClass >= 0 && car.vehicleClass < VehicleClassCount &&
           gVehicleClasses[car.vehicleClass].firesEveryRevolution;
}

// The sound of one roster engine from its figures: bigger cylinders sound lower and fuller.
void SetEngineSound(const CarFigures& car, Engine& e) {
    const EngineFigures& f = car.engine;
    EngineSpec& s = e.spec;
    s.SetDefaults();
    float* v = s.values;
    const float perCylinder = f.displacement / float(std::max(1, f.cylinders));  // cc
    const float size = std::clamp((perCylinder - 100.0f) / 500.0f, 0.0f, 1.0f);  // 0 small .. 1 big
    v[ExhaustPipeTone] = 48.0f - 22.0f * size;
    v[ToneVariation] = 0.4f + 0.2f * size;
    v[Silencers] = f.maxBoost > 0 ? 0.3f : 0.2f;
    v[Unevenness] = f.cylinders > 6 ? 0.02f : 0.04f;
    v[ExhaustPulseTone] = 1.6f + 0.8f * (1 - size);
    // Idling and coasting stay some 20 dB under full power rather than 40, and the idle keeps enough tone to be
    // heard above the rumble of its firing rate.
    v[OffPowerTone] = 0.3f;
    v[OffPowerVolume] = 0.6f;
    v[IdleVolumeBoost] = 0.9f;
    v[GearWhineVolume] = car.vehicleClass == 4 || car.vehicleClass == 10 ? 1.4f : 0.8f;
    v[TurboVolume] = 1.0f;
    // The three pipe stages ring at about 1.4 times the firing rate at the rev limit (as the small four-cylinder
    // engines' defaults do): a pipe tone under the firing rate would muffle the top of the rev range to a murmur.
    const double firing = f.cylinders * f.revLimitRpm / 60.0 * (FiresEveryRevolution(car) ? 1.0 : 0.5);  // Hz
    const double ring = std::pow(2 * Pi * 1.4 * firing, 2) / (v[ExhaustPipeTone] * 100000.0);  // the stage factor
    const int perBank = f.cylinders > SynthCylindersPerBank ? (f.cylinders + 1) / 2 : f.cylinders;
    const auto semitones = [](double factor) {
        return int8_t(std::clamp(std::lround(6 * std::log2(factor)), -24L, 48L));
    };
    s.pipeTones[0] = semitones(2 * ring);                           // header: u^2 x 0.5
    s.pipeTones[1] = semitones(0.8 * ring * (perBank + 1));         // collector: v^2 / (cylinders per bank + 1)
    s.pipeTones[2] = semitones(f.layout == 2 ? 0.8 * ring : ring);  // tail: w^2, a V a little lower
    const uint32_t seed = uint32_t(car.code[0]) * 65599u + uint32_t(car.code[1]) * 257u + uint32_t(car.code[2]);
    e.waves[0].samples = ExhaustPulse(600, 180.0 + 240.0 * (1 - size), 900.0);
    e.waves[1].samples.clear();
    e.waves[5].samples.clear();
    if (f.maxBoost > 0) {
        e.waves[1].samples = ToFloats(LoopedChord(8820, {3200.0, 4800.0}, 1, 6000));
        e.waves[5].samples = ToFloats(LoopedNoise(8820, 1200, 7000, 9000, seed + 5));
    }
    e.waves[3].samples = ToFloats(LoopedChord(8820, {900.0}, 2, 7000));
    e.waves[4].samples = ToFloats(LoopedNoise(8820, 100, 1800, 8000, seed + 4));
    e.waves[6].samples = Burst(4000, 200, 3000, 12000, seed + 6, 0);
    e.waves[7].samples = Burst(22050, 80, 1200, 10000, seed + 7, 14);
}

// The RMS (16-bit units, one channel) of the engine heard from its cockpit at full load, through the synthesiser
// and the cockpit filter as the mixer runs them for a car at the listener, with an exhaust volume of 1; the mean
// power over a few engine speeds.
double CockpitLoudness(const CarFigures& car, Engine e) {
    e.InitForCarType(car.vehicleClass);
    e.spec.values[ExhaustVolume] = 1;
    const bool everyRevolution = FiresEveryRevolution(car);
    const Random16 keptRandom = gGeneralRandom;  // the synthesiser draws the shared generator at each firing
    const MixGate keptGate = gMixGate;
    const float muffling = e.spec.values[CockpitMuffling];
    double power = 0;
    long count = 0;
    for (const float revs : {0.5f, 0.7f, 0.9f}) {
        EngineSynthState state = {};
        SynthBlock b;
        b.interior = true;
        b.firingFrequency = float(e.cylinders) * revs * e.revLimit / float(2 * Pi) * (everyRevolution ? 1.0f : 0.5f);
        b.level = 1;
        b.leftTarget = b.rightTarget = 0.25f * 0.7f;  // the source's base gain of a car straight ahead
        b.load = 1;
        b.revRatio = revs;
        float filtered = 0;
        for (int block = 0; block < 60; ++block) {
            float bus[BlockFrames * 2] = {};
            SynthesiseEngine(state, bus, b, e);
            for (int i = 0; i < BlockFrames; ++i) {
                filtered = filtered * muffling + bus[i * 2] * (1 - muffling);
                if (block < 20) continue;  // the pipes settle first
                power += double(filtered) * filtered;
                ++count;
            }
        }
    }
    gGeneralRandom = keptRandom;
    gMixGate = keptGate;
    return count > 0 ? std::sqrt(power / double(count)) : 0;
}

// For the same exhaust volume engines differ in loudness by 10 dB (cylinder count, pulse length and pipe tones
// shape what the synthesiser makes). Each one's exhaust volume is set so that at full load its cockpit sound
// reaches the same level, some 18 dB under full scale at the default car volume, within the editor's range.
void CalibrateExhaustVolume(const CarFigures& car, Engine& e) {
    constexpr double TargetRms = 5500;
    const double heard = CockpitLoudness(car, e);
    if (heard > 0) e.spec.values[ExhaustVolume] = float(std::clamp(TargetRms / heard, 0.5, 6.0));
}

}  // namespace

bool GenerateEngineSounds(const std::string& outDir) {
    for (const CarFigures& car : CarFiguresTable) {
        const std::string path = outDir + "/data/engine/" + car.code + "_default.eng";
        Engine engine;
        engine.Init();
        if (!ReadEngineFile(path.c_str(), engine)) return false;
        SetEngineSound(car, engine);
        CalibrateExhaustVolume(car, engine);
        if (!WriteEngineFile(path.c_str(), engine)) return false;
    }
    return true;
}
