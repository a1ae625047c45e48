// The streaming mixer: one 441-frame block per game step. It orders the cars by distance from the listener,
// lets each car's sound source add its voices, then applies the cockpit filter, an eight-line echo shaped by
// the track beside the nearest car, the interface effect voices, the car volume and a soft clipper.
// The game session installs what the mixer reads of it (SoundSession) and writes the listener every frame.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "race/sound_services.h"
#include "sound/car_sound_source.h"
#include "sound/mix_buses.h"

class Car;

constexpr int EchoLineCount = 8;
constexpr int EchoRingFrames = 44100;
constexpr int MaxSoundCars = 32;
constexpr int MaxAudibleCars = 5;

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
