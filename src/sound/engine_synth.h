// The engine synthesiser: at each firing a recorded exhaust pulse starts for the firing cylinder, and the pulses
// drive a chain of damped spring resonators (a header per cylinder, a collector and a tail pipe per bank) whose
// mix is the engine's sound. Engines of more than 8 cylinders have two banks; cylinders fire in the engine's
// firing order, odd cylinder numbers in bank 0 and even ones in bank 1 of a two-bank engine.
#pragma once

#include <cstdint>

struct Engine;

constexpr int SynthCylindersPerBank = 8;
constexpr int SynthDelayFrames = 16;

struct SynthCylinder {
    float amplitude, decrement;  // pulse amplitude and its fall per frame
    float rate, position;        // pulse wave samples per frame, read position
    float output;                // pulse value of the frame
    float headerVelocity, headerPosition, scratch;
};

struct SynthBank {
    SynthCylinder cylinders[SynthCylindersPerBank];
    float collectorVelocity, collectorPosition, collectorForce;
    float tailVelocity, tailPosition, tailDamping;
};

// Cleared with the car's sound record; persists across blocks so the resonators ring on.
struct EngineSynthState {
    float firingClock;  // frame of the next firing, from the start of the current block
    float leftGain, rightGain;
    SynthBank banks[2];
    int32_t r1Index;
    float r1[SynthDelayFrames];
    int32_t r2Index;
    float r2[SynthDelayFrames];
    uint8_t firingCounter;  // index into the firing order
};

// What one block of the synthesiser reads beyond the engine's figures.
struct SynthBlock {
    int frames = 441;
    bool interior = false;
    bool layoutFlag = false;
    float firingFrequency = 1;  // Hz
    float level = 0;            // gates only
    float leftTarget = 0, rightTarget = 0;
    float load = 0, revRatio = 0;
    float misfireThreshold = 0;  // 0..1: that share of firings is weak
    float doppler = 1;
};

bool EngineHasTwoBanks(int cylinders);
// Adds the block into the stereo float bus.
void SynthesiseEngine(EngineSynthState& state, float* bus, const SynthBlock& block, const Engine& engine);
