// What the frame loop and shut-down need of the sound: whether sound is on and music plays, the music refill,
// and stopping and restarting the device around display-mode switches. The sound subsystem installs its
// implementation; until then sound is off and every operation does nothing.
#pragma once

class SoundSession;
class SoundStreamDevice;
struct SoundListener;

class SoundServices {
public:
    virtual ~SoundServices() = default;
    virtual bool SoundOn() { return false; }
    virtual bool MusicPlaying() { return false; }
    virtual bool SoundStreamRunning() { return false; }  // the mixed stream exists
    virtual void RefillMusicBuffer() {}
    virtual void ShutDownSound() {}
    virtual bool InitSound() { return false; }
    virtual void CloseSound() {}  // shuts sound down and frees the mixer

    // The title screen's start of the whole sound system (waves, music window, device).
    virtual void InitSoundSystem() {}
    // What a game session needs: the stream the physics step fills (none without sound), the mixer's view of the
    // session from the race start to the session end, the listener every frame, the music radio and the keys.
    virtual SoundStreamDevice* StreamDevice() { return nullptr; }
    virtual void StartSessionSound(SoundSession*) {}  // at each race start: the echo lines are rebuilt
    virtual void EndSessionSound() {}                 // the mixer reset, the session forgotten
    virtual void SetListener(const SoundListener&) {}  // sets session sound on
    virtual void StopStreamBuffer() {}
    virtual float StreamSpeedFactor() { return 0; }  // the speed the stream was made for; 0 none
    virtual void SetRadioMode(int) {}                // 1 in a game session, 0 in menus
    virtual void UpdateRadio(bool /*hold*/) {}
    virtual void CloseMusicStream() {}               // the radio goes on with the next tune
    // Opens a piece of the music folder by name (the title's music) and leaves it to the radio as one of its own:
    // it plays to its end unless a session or a closing screen stops it.
    virtual void OpenMusicPiece(const char* /*name*/) {}
    virtual void ToggleSound() {}
    virtual void ReopenSoundWithNotice() {}
    virtual void PlayEffectVoice(int) {}
};

// Not owned; null uninstalls.
void InstallSoundServices(SoundServices* services);
SoundServices& Sound();  // the installed services, or the absent ones
