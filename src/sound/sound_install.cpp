// The installed sound services and the stream device the physics step fills.
#include "sound/sound_install.h"

#include <cstdint>
#include <cstdio>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "physics/physics_services.h"
#include "race/game_session.h"
#include "race/race_services.h"
#include "race/sound_services.h"
#include "sound/music_stream.h"
#include "sound/radio_playlist.h"
#include "sound/sound_text_services.h"
#include "sound/sound_mixer.h"
#include "sound/sound_system.h"

namespace {

// Connects the sound functions and their shared state in gSoundSystem, gMixer and gMusic to the
// two interfaces the rest of the program uses. InstalledSound serves the frame loop and the game
// session, while StreamDevice lets the physics step find its place in the looping stream buffer,
// lock a block and have it mixed. A session has to start with StartSessionSound, which builds the
// echo lines, and then call SetListener; only after both does the stream device report that it is
// running. InstallSoundSystem registers the services and gives the settings and the playlist their
// callbacks.
class InstalledSound : public SoundServices {
public:
    bool SoundOn() override { return gSoundSystem.state != 0; }
    bool MusicPlaying() override { return gMusic.playing; }
    bool SoundStreamRunning() override { return gSoundSystem.streamRunning; }
    void RefillMusicBuffer() override { ::RefillMusicBuffer(); }
    void ShutDownSound() override { ::ShutDownSound(); }
    bool InitSound() override {
        ::InitSound();
        // InitSound returns nothing, so success is read from the state, which is 0 again if
        // creating a buffer failed and shut the sound down.
        return gSoundSystem.state != 0;
    }
    void CloseSound() override { CloseSoundSystem(); }

    void InitSoundSystem() override { ::InitSoundSystem(); }
    SoundStreamDevice* StreamDevice() override { return SoundStream(); }
    // BuildEchoLines also clears sessionSoundOn, so no car is mixed until the first SetListener
    // supplies a position to measure distances from.
    void StartSessionSound(SoundSession* session) override {
        gMixer.session = session;
        BuildEchoLines();
    }
    void EndSessionSound() override {
        // The reset stops the stream and switches session sound off before the session pointer
        // goes, because BuildCarList and RunSources call through that pointer.
        ResetSoundMixer();
        gMixer.session = nullptr;
    }
    void SetListener(const SoundListener& listener) override {
        gMixer.listener = listener;
        gMixer.sessionSoundOn = true;
    }
    void StopStreamBuffer() override { ::StopStreamBuffer(); }
    float StreamSpeedFactor() override { return gSoundSystem.streamSpeedFactor; }
    void SetRadioMode(int mode) override { ::SetRadioMode(mode); }
    void UpdateRadio(bool hold) override { ::UpdateRadio(hold); }
    void CloseMusicStream() override { ::CloseMusicStream(true); }
    void OpenMusicPiece(const char* name) override {
        ::OpenMusicStream(name);
        // Cleared after the open call, so the flag ends false whatever opening the stream did to
        // it.
        gMusic.externalStart = false;
    }
    void ToggleSound() override {
        const bool on = gSoundSystem.state == 0;
        if (on)
            ::InitSound();
        else
            ::ShutDownSound();
        // The state is read again here: if the device could not be opened, the notice says Off
        // although the player asked for On.
        ShowHudNotice("SHIFT + N : Sound - %s", on && gSoundSystem.state != 0 ? "On" : "Off");
    }
    void ReopenSoundWithNotice() override {
        // Restarting comes first because shutting down stops the stream and drops its effect
        // voices, which hold pointers into the waves freed next.
        RestartSound();
        FreeSoundWaves();
        LoadSoundWaves();
        ShowHudNotice("%s", "Reinitialised Sound");
    }
    void PlayEffectVoice(int index) override { AddEffectVoice(index); }

private:
    static void ShowHudNotice(const char* format, const char* word) {
        const char* (*translate)(const char*) = gSoundTextServices.translate;
        char text[128];
        // Format and word are translated separately, or used in English when no translator is set.
        // A translated format must keep its single %s. Text beyond 127 characters is cut off.
        std::snprintf(text, sizeof text, translate ? translate(format) : format, translate ? translate(word) : word);
        ShowMessageLine(MessageKind::Highlight, "%s", text);
    }
};

// The car stream as the physics step sees it: 28224 frames, written a block at a time.
class StreamDevice : public SoundStreamDevice {
public:
    bool IsRunning() const override {
        return gSoundSystem.state != 0 && gMixer.linesReady && gMixer.sessionSoundOn;
    }
    float SpeedFactor() const override { return gMainLoop.speedFactor; }
    bool IsPaused() const override { return false; }
    // A delay of zero or below counts as not set and gives 0.1 seconds.
    float LatencySeconds() const override { return gConfig.soundDelay > 0 ? gConfig.soundDelay : 0.1f; }
    bool IsStreaming() const override { return gSoundSystem.streamRunning; }
    float VoicesSpeedFactor() const override { return gSoundSystem.streamSpeedFactor; }
    void RebuildVoices(float speedFactor) override {
        // The old buffer goes first because CreateStreamBuffer overwrites its id. If the new speed
        // is refused, the id stays -1 and the stream speed stays 0.
        ReleaseStreamBuffers();
        CreateStreamBuffer(speedFactor);
    }
    void StartStream() override {
        SoundSystem& s = gSoundSystem;
        if (s.streamBuffer < 0) return;
        // The buffer is silenced and rewound before it loops, so nothing left from an earlier run
        // is heard. A failure leaves streamRunning false.
        s.streamRunning = ClearAndPlayBuffer(s.streamBuffer, StreamBufferFrames441, true, true);
    }
    int GetCurrentPosition(uint32_t& playBytes) override {
        SoundSystem& s = gSoundSystem;
        if (!s.device) return platform::AudioNoDevice;
        uint32_t write = 0;
        int r = s.device->GetCurrentPosition(s.streamBuffer, playBytes, write);
        // The caller receives the write position in playBytes; the play position is discarded.
        playBytes = write;
        return r;
    }
    int Lock(uint32_t offsetBytes, uint32_t bytes, void*& data) override {
        SoundSystem& s = gSoundSystem;
        if (!s.device) return platform::AudioNoDevice;
        void* second = nullptr;
        uint32_t firstBytes = 0, secondBytes = 0;
        // Only the first part of the locked range reaches the caller, so a block must not wrap
        // past the buffer's end. Blocks of 441 frames starting on block boundaries never do, since
        // 28224 is exactly 64 of them.
        return s.device->Lock(s.streamBuffer, offsetBytes, bytes, data, firstBytes, second, secondBytes);
    }
    void Unlock(void* data, uint32_t bytes) override {
        if (gSoundSystem.device) gSoundSystem.device->Unlock(gSoundSystem.streamBuffer, data, bytes, nullptr, 0);
    }
    void MixSoundBlock(void* data) override { ::MixSoundBlock(static_cast<int16_t*>(data)); }
    float MasterVolume() const override { return gSoundSystem.carVolume; }
    // WriteOutput reads this volume once per block, so a change is heard from the next mixed block
    // on.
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
    // The playlist's view of the session: a driven race or a replay, and whether a multiplayer replay plays.
    gRadio.session.gameType = [] {
        // The state is read at each call, not at installation. A replay gives 3, a live game 2 and
        // everything else 0, which the playlist takes as no particular type.
        return gGame.gameState == GameSprReplay ? 3 : gGame.gameState == GameLive ? 2 : 0;
    };
    gRadio.session.multiplayerReplay = [] { return Net().IsMprPlayback(); };
}

SoundStreamDevice* SoundStream() { return &gStreamDevice; }
