// The sound device, its buffers, the built-in waves and the interface sounds.
#include "sound/sound_system.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/main_loop.h"
#include "sound/music_stream.h"
#include "sound/sound_text_services.h"

// Owns the sound device, its buffers and the built-in waves, and plays the interface sounds in one
// of two ways. While the car stream runs, a sound becomes an effect voice that the mixer adds to
// its block; otherwise a buffer prepared for that sound is played directly. InitSoundSystem loads
// the waves before InitSound opens the device, because the interface buffers are filled from them.
// Failures reported as errors shut the whole sound down, while warnings leave it on. The order of
// this table gives the wave indexes, so entries cannot be moved freely.
const char* const BuiltInWaveNames[BuiltInWaveCount] = {
    "ButtonClick", "Message", "SysMessage", "InvalidKey", "Error", "WinRace", "FinishRace", "Road",
    "SkidRoadLight", "SkidRoadHeavyPre", "SkidRoadHeavyMinor", "SkidRoadHeavyMajor", "SkidGrass", "SkidDirt",
    "SkidSand", "ScrapeHard", "ScrapeSoft", "WindExternal", "Horn1", "Horn2", "Horn3", "Horn4", "Horn5"};

SoundSystem gSoundSystem;

namespace {

using platform::AudioDevice;

constexpr float EffectVoiceGain = 0.667f;
constexpr int SystemMessageSound = 2;

void ReportTagged(const char* english, const char* tag, int result) {
    char detail[96];
    std::snprintf(detail, sizeof detail, "(%s %d)", tag, result);
    SoundMessageWithDetail(english, detail);
}

// An id of -1 means no buffer, so releasing twice does no harm.
void ReleaseBuffer(int& id) {
    if (id >= 0 && gSoundSystem.device) gSoundSystem.device->ReleaseBuffer(id);
    id = -1;
}

// Clamped before the conversion, because a float outside the 16-bit range has no defined integer
// result: 30000 at volume 1.5 gives 32767, not a wrapped value.
int16_t ToSample(float v) { return int16_t(std::clamp(std::nearbyint(v), -32768.0f, 32767.0f)); }

// Interface sound i: 2205 silent frames, then the wave times the interface volume, mono written to both sides.
void CreateInterfaceBuffer(int i) {
    SoundSystem& s = gSoundSystem;
    const WaveBuffer& wave = s.waves[i];
    // An empty wave gets no buffer; its id stays -1 and PlayInterfaceSound passes over it.
    if (wave.count == 0) return;
    // The wave counts single values, so a stereo wave has half as many frames.
    const int waveFrames = int(wave.stereo ? wave.count / 2 : wave.count);
    const int frames = InterfaceLeadFrames + waveFrames;
    int id = -1;
    if (int r = s.device->CreateBuffer(frames, platform::AudioRate, id)) {
        ReportSoundWarning("CreateSoundBuffer:S", r);
        return;
    }
    // Stored before the lock, so that if locking fails, the shutdown inside ReportSoundError
    // releases this buffer too.
    s.interfaceBuffers[i] = id;
    void *first = nullptr, *second = nullptr;
    uint32_t firstBytes = 0, secondBytes = 0;
    // A frame is two 16-bit samples, 4 bytes. Locking the whole buffer from its start lets the
    // code below write it as one run.
    if (int r = s.device->Lock(id, 0, uint32_t(frames) * 4, first, firstBytes, second, secondBytes)) {
        ReportSoundError("Lock:S", r);
        return;
    }
    int16_t* out = static_cast<int16_t*>(first);
    std::memset(out, 0, size_t(InterfaceLeadFrames) * 4);
    out += InterfaceLeadFrames * 2;
    for (int f = 0; f < waveFrames; ++f) {
        const int16_t* in = &wave.samples[size_t(wave.stereo ? f * 2 : f)];
        out[f * 2] = ToSample(in[0] * s.interfaceVolume);
        out[f * 2 + 1] = ToSample(in[wave.stereo ? 1 : 0] * s.interfaceVolume);
    }
    if (int r = s.device->Unlock(id, first, firstBytes, second, secondBytes)) ReportSoundError("Unlock:S", r);
}

bool DeviceUp() { return gSoundSystem.state != 0 && gSoundSystem.device; }

}  // namespace

void ResetSoundSystem() {
    ShutDownSound();
    gSoundSystem = SoundSystem();
}

// Each step of the setting multiplies the volume by 1.15. Setting 20 gives about 1.0 and setting 0
// about 0.06, which is quiet but not silent.
float VolumeFactor(float setting) { return float(std::pow(1.15, double(setting)) * 0.06109855); }

// The interface buffers have their volume written into the samples, so a change reaches them at
// the next InitSound; new effect voices use it straight away.
void SetInterfaceVolume(float setting) { gSoundSystem.interfaceVolume = VolumeFactor(setting); }
void SetCarSoundVolume(float setting) { gSoundSystem.carVolume = VolumeFactor(setting); }

void LoadSoundWaves() {
    for (int i = 0; i < BuiltInWaveCount; ++i) {
        const std::string path = std::string("data/sound/") + BuiltInWaveNames[i] + ".wav";
        const bool interfaceWave = i <= WaveFinishRace;
        ReadWaveFile(path.c_str(), !interfaceWave, MaxBuiltInWaveValues, !interfaceWave, gSoundSystem.waves[i]);
    }
}

void FreeSoundWaves() {
    for (WaveBuffer& w : gSoundSystem.waves) w.Free(true);
}

void InitSoundSystem() {
    AllocateMusicWindow();
    LoadSoundWaves();
    InitSound();
}

void CloseSoundSystem() {
    // The sound stops before the memory goes: effect voices point into the waves.
    ShutDownSound();
    FreeSoundWaves();
    FreeMusicWindow();
}

void InitSound() {
    SoundSystem& s = gSoundSystem;
    if (s.state != 0) return;
    // A dedicated host without graphics has no one to listen: it opens no sound device (on a machine without
    // sound, opening one only fills the console with the sound library's errors).
    if (gMainLoop.dedicatedMode >= DedicatedNoGfx) return;
    s.device = std::make_unique<AudioDevice>(s.backend);
    if (int r = s.device->Open()) {
        s.device.reset();
        ReportSoundWarning("DirectSoundCreate8:I", r);
        return;
    }
    // Set before any buffer is made, because CreateStreamBuffer and the error reports do nothing
    // while the state is 0.
    s.state = 1;
    if (int r = s.device->CreateBuffer(MusicBufferFrames, platform::AudioRate, s.musicBuffer)) {
        ReportSoundError("CreateSoundBuffer:M", r);
        return;
    }
    // A speed outside the accepted range leaves no stream buffer, but the sound stays on for music
    // and interface sounds.
    CreateStreamBuffer(gMainLoop.speedFactor);
    // The state is tested each time round because a failed lock shuts the sound down and destroys
    // the device inside the loop.
    for (int i = 0; i < InterfaceSoundCount && s.state != 0; ++i) CreateInterfaceBuffer(i);
}

void ShutDownSound() {
    SoundSystem& s = gSoundSystem;
    if (s.state == 0) return;
    CloseMusicStream(true);
    StopStreamBuffer();
    for (int& id : s.interfaceBuffers) ReleaseBuffer(id);
    // From here on, ReportSoundError and a repeated ShutDownSound return at once, so a failure
    // during the release cannot start a second shutdown.
    s.state = 0;
    ReleaseBuffer(s.musicBuffer);
    ReleaseStreamBuffers();
    if (s.device) s.device->Close();
    s.device.reset();
}

void RestartSound() {
    ShutDownSound();
    InitSound();
}

// The device is gone when this returns, so callers must leave without touching it again. Once the
// state is 0, later errors are dropped and one failure gives one message.
void ReportSoundError(const char* tag, int result) {
    if (gSoundSystem.state == 0) return;
    ReportTagged("No sound", tag, result);
    ShutDownSound();
}

void ReportSoundWarning(const char* tag, int result) {
    if (gSoundSystem.state == 0) return;
    ReportTagged("Sound error", tag, result);
}

void PlayInterfaceSound(int index) {
    SoundSystem& s = gSoundSystem;
    if (!DeviceUp() || index < 0 || index >= InterfaceSoundCount) return;
    // The gate callbacks are optional; an unset one blocks nothing.
    if (s.gate.muted && s.gate.muted()) return;
    if (index == SystemMessageSound && s.gate.systemMessagesHidden && s.gate.systemMessagesHidden()) return;
    if (s.streamRunning) {
        AddEffectVoice(index);
        return;
    }
    const int id = s.interfaceBuffers[index];
    if (id < 0) return;
    if (int r = s.device->Play(id, false)) ReportSoundWarning("Play:B", r);
}

void AddEffectVoice(int index) {
    SoundSystem& s = gSoundSystem;
    // Voices are heard only through the running stream, and a request beyond MaxEffectVoices is
    // dropped.
    if (!DeviceUp() || !s.streamRunning || s.voiceCount >= MaxEffectVoices) return;
    if (index < 0 || index >= BuiltInWaveCount) return;
    if (index == SystemMessageSound && s.gate.systemMessagesHidden && s.gate.systemMessagesHidden()) return;
    EffectVoice& v = s.voices[s.voiceCount++];
    v.position = 0;
    v.wave = &s.waves[index];
    // A stereo wave is cut to an even count, 7 values to 6, because MixEffectVoices reads two per
    // frame.
    v.count = v.wave->stereo ? v.wave->count & ~1u : v.wave->count;
    v.leftGain = v.rightGain = s.interfaceVolume * EffectVoiceGain;
}

void MixEffectVoices(float* bus, int frames) {
    SoundSystem& s = gSoundSystem;
    // The index moves on only past a voice that still has values left. A mono wave of 600 values
    // plays 441 in its first block and 159 in the second, then leaves the list.
    for (int i = 0; i < s.voiceCount;) {
        EffectVoice& v = s.voices[i];
        const int16_t* values = v.wave->samples.data();
        const bool stereo = v.wave->stereo != 0;
        for (int f = 0; f < frames && v.position < v.count; ++f) {
            bus[f * 2] += values[v.position] * v.leftGain;
            // Only stereo steps between the sides; mono writes the same value to both.
            if (stereo) ++v.position;
            bus[f * 2 + 1] += values[v.position] * v.rightGain;
            ++v.position;
        }
        if (v.position >= v.count) {
            // The last voice takes the finished one's place and is mixed in this block too.
            v = s.voices[--s.voiceCount];
            continue;
        }
        ++i;
    }
}

void StopStreamBuffer() {
    SoundSystem& s = gSoundSystem;
    if (!s.streamRunning) return;
    if (s.device && s.streamBuffer >= 0) s.device->Stop(s.streamBuffer);
    s.streamRunning = false;
    // The voices are dropped with the stream, or their remainders would sound when it next starts.
    s.voiceCount = 0;
}

bool ClearAndPlayBuffer(int buffer, int frames, bool clear, bool play) {
    AudioDevice* d = gSoundSystem.device.get();
    if (!d) return false;
    if (clear) {
        void *first = nullptr, *second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        // The locked range may come back in two parts, and both are cleared.
        if (int r = d->Lock(buffer, 0, uint32_t(frames) * 4, first, firstBytes, second, secondBytes)) {
            ReportSoundError("Lock:Z", r);
            return false;
        }
        std::memset(first, 0, firstBytes);
        if (second) std::memset(second, 0, secondBytes);
        if (int r = d->Unlock(buffer, first, firstBytes, second, secondBytes)) {
            ReportSoundError("Unlock:Z", r);
            return false;
        }
        if (int r = d->SetCurrentPosition(buffer, 0)) {
            ReportSoundError("SetCurrentPosition:Z", r);
            return false;
        }
    }
    if (play) {
        if (int r = d->Play(buffer, true)) {
            ReportSoundError("Play:Z", r);
            return false;
        }
    }
    return true;
}

bool CreateStreamBuffer(float speedFactor) {
    SoundSystem& s = gSoundSystem;
    if (!DeviceUp()) return false;
    // Written as a negated range test so that a NaN speed is refused as well.
    if (!(speedFactor >= 0.24f && speedFactor <= 1.01f)) return false;
    // Speeds 0.25, 0.5 and 1 give 11025, 22050 and 44100; the limits lie slightly above the first
    // two to absorb rounding. Any speed from 0.51 up uses the full rate.
    const int rate = speedFactor < 0.26f ? 11025 : speedFactor < 0.51f ? 22050 : 44100;
    if (int r = s.device->CreateBuffer(StreamBufferFrames441, rate, s.streamBuffer)) {
        ReportSoundError("CreateSoundBuffer:C", r);
        return false;
    }
    s.streamSpeedFactor = speedFactor;
    return true;
}

void ReleaseStreamBuffers() {
    ReleaseBuffer(gSoundSystem.streamBuffer);
    // Zero tells readers of the speed that no stream buffer exists.
    gSoundSystem.streamSpeedFactor = 0;
}
