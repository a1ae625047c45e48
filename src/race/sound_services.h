// What the frame loop and shut-down need of the sound: whether sound is on and music plays, the music refill,
// and stopping and restarting the device around display-mode switches. The sound subsystem installs its
// implementation; until then sound is off and every operation does nothing. The game session hands the sound
// its listener and its view of the session (SoundSession), both declared here.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class Car;
class SoundStreamDevice;

constexpr int EchoPoints = 8;

// Where the session is heard from, handed over every frame.
struct SoundListener {
    FixedVec3 position = {0, 0, 0};
    FixedMat3 orientation = {{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    FloatVec3 velocity = {0, 0, 0};
    const Car* viewedCar = nullptr;
    bool inside = false;   // the listener sits in the viewed car
    int mode = 1;          // 0 in the viewed car's cockpit
    int viewType = 0;
};

// The echo block of the path node beside a car: 8 points across the track, each 8 left and 8 right levels.
struct EchoShape {
    uint8_t levels[EchoPoints][16] = {};
    int32_t directionX = 0, directionY = 65536;  // the path's direction, 16.16
    float lateral = 0;                            // the car's position across the path, m (right positive)
    float leftLimit = -5, rightLimit = 5;         // the drivable edges, m
};

// What the mixer reads of the game session. The defaults describe a session with nothing to hear.
class SoundSession {
public:
    virtual ~SoundSession() = default;
    virtual int SlotCount() const { return 0; }
    virtual Car* SlotCar(int /*slot*/) const { return nullptr; }
    virtual bool PausedOrSeeking() const { return false; }
    virtual bool OverlayOpen() const { return false; }
    // Both state bytes that qualify a car for sound are set (the car was processed and reset).
    virtual bool CarQualifies(const Car& /*car*/) const { return true; }
    virtual int HornOf(const Car& /*car*/) const { return 0; }
    // The car's starter was used since the mixer last asked (the car's flag is taken down by asking).
    virtual bool StarterUsed(Car& /*car*/) const { return false; }
    virtual bool EchoShapeAt(const Car& /*car*/, EchoShape& /*out*/) const { return false; }
};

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
