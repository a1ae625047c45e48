// The streaming mixer: one 441-frame block per game step. It orders the cars by distance from the listener,
// lets each car's sound source add its voices, then applies the cockpit filter, an eight-line echo shaped by
// the track beside the nearest car, the interface effect voices, the car volume and a soft clipper.
// The game session installs what the mixer reads of it (SoundSession) and writes the listener every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "sound/car_sound_source.h"
#include "sound/mix_buses.h"

class Car;

constexpr int EchoLineCount = 8;
constexpr int EchoRingFrames = 44100;
constexpr int MaxSoundCars = 32;
constexpr int MaxAudibleCars = 5;
constexpr int EchoPoints = 8;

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
    virtual bool StarterUsed(const Car& /*car*/) const { return false; }
    virtual bool EchoShapeAt(const Car& /*car*/, EchoShape& /*out*/) const { return false; }
};

struct EchoLine {
    float leftGain = 0, rightGain = 0, leftStep = 0, rightStep = 0;
    int readIndex = 0;
    int length = 0;
    std::vector<float> ring;  // EchoRingFrames stereo frames
};

// The sound record of one car slot; the car it belongs to decides when it is cleared.
struct CarSoundSlot {
    const Car* car = nullptr;
    uint8_t lastGearChanges = 0;
    uint32_t soundMask = 0xFFFFFFFF;  // the editor's rows: a cleared bit silences that sound
    EngineSoundParams params;
};

// From ResetSoundMixer (session end, garage) to the next; the echo rings from BuildEchoLines on.
struct SoundMixer {
    SoundListener listener;
    SoundSession* session = nullptr;
    bool linesReady = false;
    bool sessionSoundOn = false;
    EchoLine lines[EchoLineCount];
    MixBuses buses = {};
    float cockpitState[2] = {};
    bool clip = false;
    CarSoundSlot cars[MaxSoundCars];
};
extern SoundMixer gMixer;
void ResetSoundMixerState();  // everything, for tests

int EchoLineLength(int line);  // frames of line 1..8
void BuildEchoLines();
void ResetSoundMixer();
void MixSoundBlock(int16_t* destination);
// The sound record of a car: cleared when the slot changes car, or on request (engine or wave changes).
EngineSoundParams& CarSoundParams(int slot, const Car& car);
void ResetCarSound(int slot);
