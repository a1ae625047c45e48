// The particle list: adding, the 10 ms step with wind drift, and one camera-facing batch for all of them.
#include "scene/particles.h"

#include <cmath>

#include "core/fixed_math.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/camera.h"
#include "world/world.h"

ParticleList gParticles;
float gParticleDimming = 0.0f;

namespace {

constexpr int32_t StepFactor = 655;        // 0.01 s in 16.16
// r = 8192 (1/8) squares to 1024, so a particle is gone before its life is over: one of 1000 ms
// stays at age 870 (q about 1107) and is removed at 880 (about 943).
constexpr int32_t RemoveBelow = 1025;      // q in 16.16: r below 1/8
constexpr int32_t NearLimit = FixedOne;    // 1 m: nearer particles are not drawn
constexpr int32_t FadeDepth = 2 * FixedOne;

// Life left as a 16.16 fraction; a particle whose age reached its life has none (a life that is no multiple of
// the step would otherwise go below zero and grow again).
int32_t LifeLeft(const Particle& p) {
    if (p.life <= 0 || p.age >= p.life) return 0;
    return FixedOne - int32_t((int64_t(p.age) * FixedOne) / p.life);
}

int32_t AgeFraction(const Particle& p) {
    // Without a life the particle counts as fully aged: end size and alpha 0, and no division by
    // zero.
    if (p.life <= 0) return FixedOne;
    return int32_t(std::min<int64_t>((int64_t(p.age) * FixedOne) / p.life, FixedOne));
}

}  // namespace

void ClearParticles() { gParticles.count = 0; }

void AddParticle(const FixedVec3& position, const FixedVec3& velocity, int32_t startSize, int32_t endSize,
                 const uint8_t colour[4], int32_t life) {
    ParticleList& l = gParticles;
    // A full list drops the new particle and leaves the living ones alone.
    if (l.count >= MaxParticles) return;
    Particle& p = l.items[l.count++];
    p.position = position;
    p.velocity = velocity;
    p.startSize = startSize;
    p.endSize = endSize;
    for (int k = 0; k < 4; ++k) p.colour[k] = colour[k];
    p.age = 0;
    p.life = life;
}

void UpdateParticles() {
    FixedVec3 wind = {0, 0, 0};
    if (gWorldPtr)
        wind = {RoundToInt32(double(gWorldPtr->windX) * 65536.0), RoundToInt32(double(gWorldPtr->windY) * 65536.0), 0};
    ParticleList& l = gParticles;
    int i = 0;
    while (i < l.count) {
        Particle& p = l.items[i];
        p.age += ParticleStepMs;
        const int32_t r = LifeLeft(p);
        const int32_t q = FixedProduct(r, r);
        if (q < RemoveBelow) {
            p = l.items[--l.count];  // the moved particle is processed at this index
            continue;
        }
        const int32_t* v = &p.velocity.x;
        const int32_t* w = &wind.x;
        int32_t* pos = &p.position.x;
        for (int k = 0; k < 3; ++k) {
            // q falls from about 1 to 0, so the own speed gives way to the wind: at half life q is
            // 1/4, and 4 m/s in a 2 m/s wind becomes 2.5 m/s.
            const int32_t effective = w[k] + FixedProduct(v[k] - w[k], q);
            pos[k] += FixedProduct(effective, StepFactor);
        }
        ++i;
    }
}

int ParticleAlpha(const Particle& p, int32_t depth) {
    if (depth <= NearLimit) return -1;
    int64_t b = 255 - std::lround(96.0 * gParticleDimming);
    // Fades in between 1 m and 2 m so that nothing pops up at the near limit: at 1.5 m 255 becomes
    // 127.
    if (depth < FadeDepth) b = (b * (depth - NearLimit)) >> 16;
    const int64_t left = FixedOne - AgeFraction(p);
    const int64_t faded = (b * left + FixedOne - 1) >> 16;  // rounded up
    return int((faded * p.colour[3] + 255) / 256);
}

void DrawParticles() {
    ParticleList& l = gParticles;
    if (l.count == 0) return;
    const gfx::Matrix saved = gTransforms.view;
    // The corners are computed in view space already, so the batch must not be transformed again.
    ResetViewTransform();
    ResetWorldTransform();
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    QueueRenderState(gfx::RsZWriteEnable, 0);
    Begin3DBatch(gBuiltIn.dust, 4 * l.count, 2 * l.count);
    for (int i = 0; i < l.count; ++i) {
        const Particle& p = l.items[i];
        FixedVec3 d;
        WorldToViewFixed(p.position, d);
        const int alpha = ParticleAlpha(p, d.z);
        if (alpha < 0) continue;
        const int32_t s = p.startSize + FixedProduct(p.endSize - p.startSize, AgeFraction(p));
        const uint32_t colour = uint32_t(alpha & 255) << 24 | uint32_t(p.colour[0]) << 16 | uint32_t(p.colour[1]) << 8 |
                                p.colour[2];
        const float t = FixedMetres(d.z);
        const float x0 = FixedMetres(d.x - s), x1 = FixedMetres(d.x + s), y0 = FixedMetres(d.y - s), y1 = FixedMetres(d.y + s);
        const int a = Add3DVertex(x0, y0, t, 0, 0, colour);
        const int b = Add3DVertex(x1, y0, t, 1, 0, colour);
        const int c = Add3DVertex(x0, y1, t, 0, 1, colour);
        const int e = Add3DVertex(x1, y1, t, 1, 1, colour);
        // Goes round the square's edge; a, b, c, e would cross it.
        Add3DQuad(a, c, e, b);
    }
    Flush3DBatch();
    QueueRenderState(gfx::RsZWriteEnable, 1);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    SetViewTransform(saved);
}
