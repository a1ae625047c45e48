// Every car is a sound source: once per 441-frame block it places the car relative to the listener, hands the
// firing frequency, load and rev ratio to the engine synthesiser, and mixes the car's wind, horn, tyre and
// scrape waves and its recorded engine waves. All of a car's voice state lives in its EngineSoundParams, so
// voices keep their phase and gains from block to block and every volume change is ramped over a block.
// Units: metres, m/s, rad/s, kg; positions 16.16. Listener modes: 0 cockpit, 2 far view, 3 at the car.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"
#include "sound/engine_synth.h"
#include "sound/mix_buses.h"

class Car;
struct Engine;
struct WaveBuffer;

constexpr int CarVoiceCount = 32;
constexpr int MaxSoundWheels = 6;
constexpr int MaxSoundContacts = 16;

enum CarVoice : int { VoiceSurface = 0, VoiceScrapeSoft = 16, VoiceScrapeHard = 18, VoiceWind = 20, VoiceHorn = 21,
                      VoiceTurbo = 26, VoiceGearWhine = 27, VoiceAirIntake = 28, VoiceDumpValve = 29,
                      VoiceGearShift = 30, VoiceStarter = 31 };

// Sound mask bits (all set by default).
enum SoundMaskBit : int { MaskExhaust = 0, MaskTurbo = 1, MaskGearWhine = 3, MaskAirIntake = 4, MaskDumpValve = 5,
                          MaskGearShift = 6, MaskStarter = 7, MaskWind = 8, MaskSkid = 9 };

struct SoundVoice {
    int32_t direction;   // 1 while a ping-pong loop runs backwards
    float leftGain, rightGain;
    float filterState;   // pitched voices
    float fractionPosition;  // pitched voices: read position in samples
    int32_t position;    // looped voices: next 16-bit value
    const WaveBuffer* wave;  // looped voices: the built-in wave
};

struct EngineSoundParams {
    EngineSynthState synth;
    SoundVoice voices[CarVoiceCount];
    uint8_t currentHorn, lastHorn;  // lastHorn 255: none started since the release
    int32_t pendingGearShifts, pendingStarter;
    float load, revRatio;  // written each block for the synthesiser and the editor

    void SetDefaults();  // clears everything and puts the built-in waves into the looped voices
};

struct WheelSound {
    float side = 0;        // 1.0 exactly: the right side
    float pan = 0;         // -1 left .. 1 right
    int groundKind = 0;    // 0..16
    float slip = 0, peakSlip = 0;
    float rollSpeed = 0, rollFactor = 0;
    float load = 0;        // N
    bool onGround = false;
    int32_t contactWord = 0;
    float contactSpeed = 0;   // m/s
    bool softContact = false; // the contact object is marked soft
};

struct ContactSound {
    float across = 0;  // position across the car, m
    float speed = 0;   // m/s
    int kind = 0;      // 1 hard
};

// What the source reads of one car for one block.
struct CarSoundInputs {
    FixedVec3 position = {0, 0, 0};
    FloatVec3 velocity = {0, 0, 0};
    FloatVec3 forward = {0, 1, 0};
    float speed = 0, mass = 1000;
    bool touched = false;
    bool reducedSimulation = false;
    bool firesEveryRevolution = false;
    bool layoutFlag = false;
    uint32_t soundMask = 0xFFFFFFFF;
    const Engine* engine = nullptr;
    float engineSpeed = 0, maxSpeed = 1, peakTorque = 1, power = 0;
    float turboSpeed = 0, boost = 0, maxBoost = 1, throttle = 0, driveTorque = 0, shaftSpeed = 0;
    int gear = 1;          // 1 neutral
    float gearRatio = 0;   // of the current gear
    float condition = 1, running1 = 1, running2 = 1;
    int horn = 0;          // 0 off, 1..5
    int wheelCount = 0;
    WheelSound wheels[MaxSoundWheels];
    int contactCount = 0;
    ContactSound contacts[MaxSoundContacts];
};

struct SoundListenerView {
    FixedVec3 position = {0, 0, 0};
    FixedMat3 orientation = {};   // 16.16
    FloatVec3 velocity = {0, 0, 0};
};

struct SourceBlock {
    int frames = BlockFrames;
    bool interior = false;
    int listenerMode = 1;
    bool inaudible = false;
    float windBoost = 0.5f, skidBoost = 0.5f;  // "WIND_B ", "SKID_B "
};

void UpdateCarSoundSource(EngineSoundParams& params, const CarSoundInputs& car, const SoundListenerView& listener,
                          const SourceBlock& block, MixBuses& buses);

// Adds a looped built-in wave (mono values); ping-pong loops turn at both ends.
void MixLoopVoice(float* bus, int frames, SoundVoice& voice, bool pingPong, float level, float leftTarget,
                  float rightTarget);
// Adds a resampled, low-pass filtered float wave; true when the voice is silent or a one-shot wave ended.
bool MixPitchedVoice(float* bus, int frames, SoundVoice& voice, float muffler, int n, const float* values,
                     float rate, float level, float leftTarget, float rightTarget, bool oneShot);

// The inputs of a simulated car. The pending gear shifts are counted from the car's gear-change counter,
// which the caller keeps the last seen value of.
void ReadCarSoundInputs(const Car& car, CarSoundInputs& out);
