// The sound tests' common ground: the sound system on the manual audio backend with nothing left from another
// test, recorded messages, a pitch estimate of rendered samples, and a pulse wave for engines.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"
#include "sound/sound_text_services.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"
#include "vehicle/vehicle_class.h"

// The standard output of a shell command (sox, oggenc), for files made by outside tools.
inline std::string RunCommand(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
    pclose(p);
    return out;
}

// Messages the sound code showed: a text with a detail comes as "text detail".
inline std::vector<std::string> gSoundMessages;

inline void RecordLine(MessageKind, const char* text) { gSoundMessages.push_back(text); }
inline const char* KeepEnglish(const char* english) { return english; }

inline void ResetSoundForTest() {
    InitVehicleClasses();
    ResetSoundSystem();
    FreeMusicWindow();
    gMusic = MusicStream();
    ResetRadio();
    ResetSoundMixerState();
    ResetPhysicsServices();
    ResetSoundStreamState();
    gSoundTextServices = {KeepEnglish};
    gMessageSink = RecordLine;
    gSoundMessages.clear();
    gSoundSystem.backend = platform::AudioBackendKind::Manual;
    gMainLoop.speedFactor = 1.0f;
    gMainLoop.quitFlag = 0;
    gConfig.soundDelay = 0.1f;
    gConfig.echoB = 0.5f;
    gConfig.windB = 0.5f;
    gConfig.skidB = 0.5f;
    std::snprintf(gConfig.musicDir, sizeof gConfig.musicDir, "data/ogg");
    SetInterfaceVolume(10);
    SetCarSoundVolume(20);
    SetMusicVolume(20);
}

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override { ResetSoundForTest(); }
    void TearDown() override {
        ResetSoundForTest();
        ResetSoundTextServices();
        gMessageSink = nullptr;
    }
};

// The fundamental of a stretch of samples by normalised autocorrelation: the shortest lag that is a local
// maximum within 25% of the best lag between the limits; 0 when the stretch is silent.
inline double EstimatePitch(const std::vector<float>& x, double lowHz = 15.0, double highHz = 2000.0) {
    const int n = int(x.size());
    double mean = 0;
    for (float v : x) mean += v;
    mean /= n;
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) y[size_t(i)] = x[size_t(i)] - mean;
    const int minLag = int(44100.0 / highHz), maxLag = std::min(int(44100.0 / lowHz), n / 2);
    std::vector<double> r(size_t(maxLag + 2), 0.0);
    for (int lag = minLag - 1; lag <= maxLag + 1; ++lag) {
        double s = 0, a = 0, b = 0;
        for (int i = 0; i + lag < n; ++i) {
            s += y[size_t(i)] * y[size_t(i + lag)];
            a += y[size_t(i)] * y[size_t(i)];
            b += y[size_t(i + lag)] * y[size_t(i + lag)];
        }
        r[size_t(lag)] = (a > 0 && b > 0) ? s / std::sqrt(a * b) : 0;
    }
    double best = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[size_t(lag)]);
    if (best <= 0) return 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        const double c = r[size_t(lag)];
        if (c < 0.75 * best || c < r[size_t(lag - 1)] || c < r[size_t(lag + 1)]) continue;
        // A parabola through the peak and its neighbours places it between samples.
        const double den = r[size_t(lag - 1)] - 2 * c + r[size_t(lag + 1)];
        const double shift = den != 0 ? 0.5 * (r[size_t(lag - 1)] - r[size_t(lag + 1)]) / den : 0;
        return 44100.0 / (lag + shift);
    }
    return 0;
}

// A smooth one-sided pulse of `length` samples peaking at `peak` (an exhaust pulse for the synthesiser).
inline std::vector<float> PulseWave(int length, float peak) {
    std::vector<float> v(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) v[size_t(i)] = peak * float(std::sin(3.14159265358979 * i / (length - 1)));
    return v;
}
