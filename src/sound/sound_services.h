// What the frame loop and shut-down need of the sound: whether sound is on and music plays, the music refill,
// and stopping and restarting the device around display-mode switches. The sound subsystem installs its
// implementation; until then sound is off and every operation does nothing.
#pragma once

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
};

// Not owned; null uninstalls.
void InstallSoundServices(SoundServices* services);
SoundServices& Sound();  // the installed services, or the absent ones
