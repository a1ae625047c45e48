// The installed sound services and the stream device the physics step fills.
#include "sound/sound_install.h"

#include <cstdint>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "physics/physics_services.h"
#include "sound/music_stream.h"
#include "sound/sound_mixer.h"
#include "sound/sound_services.h"
#include "sound/sound_system.h"

namespace {

class InstalledSound : public SoundServices {
public:
    bool SoundOn() override { return gSoundSystem.state != 0; }
    bool MusicPlaying() override { return gMusic.playing; }
    bool SoundStreamRunning() override { return gSoundSystem.streamRunning; }
    void RefillMusicBuffer() override { ::RefillMusicBuffer(); }
    void ShutDownSound() override { ::ShutDownSound(); }
    bool InitSound() override {
        ::InitSound();
        return gSoundSystem.state != 0;
    }
    void CloseSound() override { CloseSoundSystem(); }
};

// The car stream as the physics step sees it: 28224 frames, written a block at a time.
class StreamDevice : public SoundStreamDevice {
public:
    bool IsRunning() const override {
        return gSoundSystem.state != 0 && gMixer.linesReady && gMixer.sessionSoundOn;
    }
    float SpeedFactor() const override { return gMainLoop.speedFactor; }
    bool IsPaused() const override { return false; }
    float LatencySeconds() const override { return gConfig.soundDelay > 0 ? gConfig.soundDelay : 0.1f; }
    bool IsStreaming() const override { return gSoundSystem.streamRunning; }
    float VoicesSpeedFactor() const override { return gSoundSystem.streamSpeedFactor; }
    void RebuildVoices(float speedFactor) override {
        ReleaseStreamBuffers();
        CreateStreamBuffer(speedFactor);
    }
    void StartStream() override {
        SoundSystem& s = gSoundSystem;
        if (s.streamBuffer < 0) return;
        s.streamRunning = ClearAndPlayBuffer(s.streamBuffer, StreamBufferFrames441, true, true);
    }
    int GetCurrentPosition(uint32_t& playBytes) override {
        SoundSystem& s = gSoundSystem;
        if (!s.device) return platform::AudioNoDevice;
        uint32_t write = 0;
        int r = s.device->GetCurrentPosition(s.streamBuffer, playBytes, write);
        playBytes = write;
        return r;
    }
    int Lock(uint32_t offsetBytes, uint32_t bytes, void*& data) override {
        SoundSystem& s = gSoundSystem;
        if (!s.device) return platform::AudioNoDevice;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        return s.device->Lock(s.streamBuffer, offsetBytes, bytes, data, firstBytes, second, secondBytes);
    }
    void Unlock(void* data, uint32_t bytes) override {
        if (gSoundSystem.device) gSoundSystem.device->Unlock(gSoundSystem.streamBuffer, data, bytes, nullptr, 0);
    }
    void MixSoundBlock(void* data) override { ::MixSoundBlock(static_cast<int16_t*>(data)); }
    float MasterVolume() const override { return gSoundSystem.carVolume; }
    void SetMasterVolume(float volume) override { gSoundSystem.carVolume = volume; }
    void ReportError(const char* text, int code) override { ReportSoundError(text, code); }
};

InstalledSound gInstalledSound;
StreamDevice gStreamDevice;

}  // namespace

void InstallSoundSystem() {
    InstallSoundServices(&gInstalledSound);
    gConfigServices.setMusicVolume = SetMusicVolume;
    gConfigServices.setInterfaceVolume = SetInterfaceVolume;
    gConfigServices.setCarSoundVolume = SetCarSoundVolume;
}

SoundStreamDevice* SoundStream() { return &gStreamDevice; }
