// The sound device and everything not mixed per game step: the music, car-stream and interface buffers, the 23
// built-in waves, interface sounds (played from their own buffers, or as effect voices mixed into the car
// stream while it runs), the volume settings and the error reporting of the sound code.
// Sound state: 0 off (no device), 1 on, 2 on with music playing. A failing device call shuts everything down
// ("No sound"); everything that plays checks the state first.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/audio/audio_device.h"
#include "sound/wave_file.h"

constexpr int BuiltInWaveCount = 23;
constexpr uint32_t MaxBuiltInWaveValues = 1048576;
constexpr int InterfaceSoundCount = 5;
constexpr int MaxEffectVoices = 8;
constexpr int InterfaceLeadFrames = 2205;  // 50 ms of silence before an interface sound
constexpr int MusicBufferFrames = 65536;
constexpr int StreamBufferFrames441 = 28224;  // 64 blocks of 441 frames

enum BuiltInWaveIndex : int {
    WaveButtonClick, WaveMessage, WaveSysMessage, WaveInvalidKey, WaveError, WaveWinRace, WaveFinishRace,
    WaveRoad, WaveSkidRoadLight, WaveSkidRoadHeavyPre, WaveSkidRoadHeavyMinor, WaveSkidRoadHeavyMajor,
    WaveSkidGrass, WaveSkidDirt, WaveSkidSand, WaveScrapeHard, WaveScrapeSoft, WaveWindExternal, WaveHorn1
};
extern const char* const BuiltInWaveNames[BuiltInWaveCount];

struct EffectVoice {
    float leftGain = 0, rightGain = 0;
    uint32_t position = 0;  // next 16-bit value
    uint32_t count = 0;     // values to play (even for a stereo wave)
    const WaveBuffer* wave = nullptr;
};

// Facts of the running session that decide whether an interface sound plays; absent ones allow it.
struct InterfaceSoundGate {
    bool (*muted)() = nullptr;                // a replay is being searched, or every text is hidden
    bool (*systemMessagesHidden)() = nullptr; // the message display mode is "none"
};

// From InitSoundSystem to CloseSoundSystem; the device and its buffers from InitSound to ShutDownSound.
struct SoundSystem {
    int state = 0;
    platform::AudioBackendKind backend = platform::AudioBackendKind::Sdl;
    std::unique_ptr<platform::AudioDevice> device;
    int musicBuffer = -1, streamBuffer = -1;
    int interfaceBuffers[InterfaceSoundCount] = {-1, -1, -1, -1, -1};
    WaveBuffer waves[BuiltInWaveCount];
    EffectVoice voices[MaxEffectVoices];
    int voiceCount = 0;
    float interfaceVolume = 0, carVolume = 0, musicVolume = 0;  // factors
    bool streamRunning = false;
    float streamSpeedFactor = 0;  // the speed factor the stream buffer was made for; 0 without a buffer
    InterfaceSoundGate gate;
};
extern SoundSystem gSoundSystem;
// Shuts the device down and forgets everything; the backend goes back to SDL.
void ResetSoundSystem();

float VolumeFactor(float setting);  // 1.15^setting x 0.06109855: 0.0611 at 0, 1.0 at 20

void InitSoundSystem();    // the music window, the waves, then InitSound
void CloseSoundSystem();   // ShutDownSound, then the waves and the music window are freed
void LoadSoundWaves();     // data/sound/<name>.wav; a missing wave stays empty after its message
void FreeSoundWaves();
void InitSound();          // nothing unless off
void ShutDownSound();
void RestartSound();
void ReportSoundError(const char* tag, int result);    // "No sound", then ShutDownSound
void ReportSoundWarning(const char* tag, int result);  // "Sound error"; sound stays on
void SetInterfaceVolume(float setting);
void SetCarSoundVolume(float setting);

void PlayInterfaceSound(int index);  // 0..4
void AddEffectVoice(int index);
// Adds up to `frames` frames of every effect voice to the stereo float bus (left, right interleaved).
void MixEffectVoices(float* bus, int frames);
void StopStreamBuffer();
// Clears (zeros, rewinds) and/or starts a buffer looping; false after reporting the failing call.
bool ClearAndPlayBuffer(int buffer, int frames, bool clear, bool play);
// The stream buffer for a speed factor: 11025 Hz below 0.26, 22050 below 0.51, else 44100; none outside
// 0.24..1.01. False when it could not be made.
bool CreateStreamBuffer(float speedFactor);
void ReleaseStreamBuffers();
