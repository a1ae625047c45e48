// Tyre smoke and dust: camera-facing squares that drift with their own speed and gradually with the wind, grow
// and fade. At most 1024 in one dense list; the game step moves them every 10 ms, the scene draws them once a
// frame. Positions and sizes are 16.16 metres, times milliseconds.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

constexpr int MaxParticles = 1024;
constexpr int ParticleStepMs = 10;

struct Particle {
    FixedVec3 position;
    FixedVec3 velocity;  // 16.16 m/s
    int32_t startSize;   // half the square's side at birth
    int32_t endSize;     // half side at the end of life
    uint8_t colour[4];   // red, green, blue, opacity
    int32_t age;         // ms
    int32_t life;        // ms
};

struct ParticleList {
    Particle items[MaxParticles];
    int count = 0;
};
extern ParticleList gParticles;  // for the whole run; cleared at start-up and when a race resets its cars
extern float gParticleDimming;   // 0..1 of the graphics configuration: dims every particle

void ClearParticles();
void AddParticle(const FixedVec3& position, const FixedVec3& velocity, int32_t startSize, int32_t endSize,
                 const uint8_t colour[4], int32_t life);
void UpdateParticles();  // one 10 ms step
void DrawParticles();

// The vertex alpha of a particle at view depth `depth` (16.16 m); -1 when it is too near to draw.
int ParticleAlpha(const Particle& p, int32_t depth);
