// The render-state cache and the stage bindings.
#include "graphics/state_cache.h"

#include <cstring>

#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "graphics/textures.h"

namespace {

// `device` is the value last sent or read, `requested` the latest one asked for. `pending` is the
// entry's place in its pending list, or -1 when it isn't queued.
struct CacheEntry {
    uint32_t device = 0;
    uint32_t requested = 0;
    int pending = -1;
};

struct StatePair {
    int type = 0;
    uint32_t value = 0;
};

// Render states share one pending list, while each texture stage has its own. An entry's `pending`
// and the list's count must be reset together, or a later request would write to a stale place.
struct StateCache {
    CacheEntry render[gfx::RenderStateCount];
    StatePair pendingRender[PendingStateLimit];
    int pendingRenderCount = 0;
    CacheEntry stage[gfx::MaxStages][gfx::StageStateCount];
    StatePair pendingStage[gfx::MaxStages][PendingStateLimit];
    int pendingStageCount[gfx::MaxStages] = {};
    bool loaded = false;
    // Makes the next ApplyTextureFilter use the default filters once, whatever the configuration
    // says.
    bool filterReset = false;
    gfx::Texture* bindings[gfx::MaxStages] = {};
    // Each stage keeps its own bias class, so a binding on stage 1 never leaves stage 0's bias stale.
    uint8_t lastBias[gfx::MaxStages] = {255, 255, 255, 255, 255, 255, 255, 255};
    // All ones stands for no known shader, so the next different handle is sent.
    uint32_t vertexShader = 0xFFFFFFFFu;
};
StateCache gCache;

float MipBias(int index) {
    const float biases[4] = {gConfig.mip0, gConfig.mip1, gConfig.mip2, gConfig.mip3};
    // The mask keeps the index inside the table: 5 reads entry 1.
    return biases[index & 3];
}

void FlushStage(int stage) {
    gfx::Device* d = Dev();
    for (int i = 0; i < gCache.pendingStageCount[stage]; ++i) {
        StatePair& p = gCache.pendingStage[stage][i];
        CacheEntry& e = gCache.stage[stage][p.type];
        e.pending = -1;
        // A value the device already has is not sent again, so a state changed and changed back
        // between flushes costs no call.
        if (e.device != p.value) {
            if (d) d->SetTextureStageState(stage, p.type, p.value);
            e.device = p.value;
        }
    }
    gCache.pendingStageCount[stage] = 0;
}

}  // namespace

// Decides which states LoadStateCache reads and ResendStateCache sends; queueing doesn't ask it.
// For example 60 and 128 pass, while 61 to 127 and 138 do not.
bool IsCachedRenderState(int s) {
    if (s < 7 || s > 171) return false;
    static constexpr int Unassigned[] = {11, 12, 13, 17, 18, 21, 31, 32, 33, 39, 41, 42, 43, 44, 45,
                                         46, 49, 50, 51, 138, 144, 149, 150, 169};
    if (s >= 61 && s <= 127) return false;
    for (int u : Unassigned)
        if (s == u) return false;
    return true;
}

// Leaves 1 to 6, 11 and 13 to 28.
bool IsCachedStageState(int t) { return t >= 1 && t <= 28 && !(t >= 7 && t <= 10) && t != 12; }

bool StateCacheLoaded() { return gCache.loaded; }
uint32_t RequestedRenderState(int s) { return s >= 0 && s < gfx::RenderStateCount ? gCache.render[s].requested : 0; }
uint32_t RequestedStageState(int stage, int t) {
    if (stage < 0 || stage >= gfx::MaxStages || t < 0 || t >= gfx::StageStateCount) return 0;
    return gCache.stage[stage][t].requested;
}

// Nothing reaches the device until a flush. A state already queued keeps its place and only its
// value changes: A=1, B=2, A=3 leaves A=3 and then B=2. The value is returned unchanged, even when
// the state is out of range and ignored.
uint32_t QueueRenderState(int state, uint32_t value) {
    if (state < 0 || state >= gfx::RenderStateCount) return value;
    CacheEntry& e = gCache.render[state];
    if (e.pending == -1) {
        // A full list is flushed before a place is taken, so the new entry starts the emptied
        // list. This also flushes the stages.
        if (gCache.pendingRenderCount == PendingStateLimit) FlushRenderStates();
        e.pending = gCache.pendingRenderCount++;
    }
    e.requested = value;
    gCache.pendingRender[e.pending] = {state, value};
    return value;
}

void QueueTextureStageState(int stage, int type, uint32_t value) {
    if (stage < 0 || stage >= gfx::MaxStages || type < 0 || type >= gfx::StageStateCount) return;
    CacheEntry& e = gCache.stage[stage][type];
    if (e.pending == -1) {
        // Only this stage's list is sent when it is full; render states and the other stages stay
        // queued.
        if (gCache.pendingStageCount[stage] == PendingStateLimit) FlushStage(stage);
        e.pending = gCache.pendingStageCount[stage]++;
    }
    e.requested = value;
    gCache.pendingStage[stage][e.pending] = {type, value};
}

// Sends the queued render states first, then each stage's states.
void FlushRenderStates() {
    gfx::Device* d = Dev();
    for (int i = 0; i < gCache.pendingRenderCount; ++i) {
        StatePair& p = gCache.pendingRender[i];
        CacheEntry& e = gCache.render[p.type];
        e.pending = -1;
        if (e.device != p.value) {
            if (d) d->SetRenderState(p.type, p.value);
            e.device = p.value;
        }
    }
    gCache.pendingRenderCount = 0;
    for (int s = 0; s < gfx::MaxStages; ++s) FlushStage(s);
}

// Takes the device's current values as both sent and requested, so only real changes are sent
// later. States that aren't cached, or all of them without a device, start at 0. Returns -1 when
// already loaded.
int LoadStateCache() {
    if (gCache.loaded) return -1;
    gfx::Device* d = Dev();
    for (int s = 0; s < gfx::RenderStateCount; ++s) {
        uint32_t v = 0;
        if (IsCachedRenderState(s) && d) d->GetRenderState(s, v);
        gCache.render[s] = CacheEntry{v, v, -1};
    }
    for (int st = 0; st < gfx::MaxStages; ++st) {
        for (int t = 0; t < gfx::StageStateCount; ++t) {
            uint32_t v = 0;
            if (IsCachedStageState(t) && d) d->GetTextureStageState(st, t, v);
            gCache.stage[st][t] = CacheEntry{v, v, -1};
        }
        gCache.pendingStageCount[st] = 0;
    }
    gCache.pendingRenderCount = 0;
    gCache.loaded = true;
    return 0;
}

int UnloadStateCache() {
    if (!gCache.loaded) return -1;
    // Sends what is still queued, so no request is lost by unloading.
    FlushRenderStates();
    gCache.loaded = false;
    return 0;
}

// Sends the requested values without comparing them with `device`, so it works even when the
// device no longer holds what the cache recorded. Values still queued are covered, as they are
// already in `requested`.
void ResendStateCache() {
    gfx::Device* d = Dev();
    for (int s = 0; s < gfx::RenderStateCount; ++s) {
        CacheEntry& e = gCache.render[s];
        // Cleared even for states skipped below, because the list it points into is emptied.
        e.pending = -1;
        if (!IsCachedRenderState(s)) continue;
        if (d) d->SetRenderState(s, e.requested);
        e.device = e.requested;
    }
    gCache.pendingRenderCount = 0;
    for (int st = 0; st < gfx::MaxStages; ++st) {
        for (int t = 0; t < gfx::StageStateCount; ++t) {
            CacheEntry& e = gCache.stage[st][t];
            e.pending = -1;
            if (!IsCachedStageState(t)) continue;
            if (d) d->SetTextureStageState(st, t, e.requested);
            e.device = e.requested;
        }
        gCache.pendingStageCount[st] = 0;
    }
    gCache.filterReset = true;
}

void ApplyTextureFilter() {
    uint32_t mag = gfx::FilterLinear, min = gfx::FilterLinear, mip = gfx::FilterPoint, aniso = 1;
    int setting = gConfig.mipFilter;
    // Other values above 2, such as 3 or 5, fall back to 0: linear filtering with point mip
    // selection. 2, 4, 8 and 16 become the anisotropy level.
    if (setting > 2 && setting != 4 && setting != 8 && setting != 16) setting = 0;
    if (gCache.filterReset) {
        gCache.filterReset = false;
    } else if (setting == 1) {
        mip = gfx::FilterLinear;
    } else if (setting >= 2) {
        mag = min = mip = gfx::FilterAnisotropic;
        aniso = uint32_t(setting);
    }
    QueueTextureStageState(0, gfx::TssMagFilter, mag);
    QueueTextureStageState(0, gfx::TssMinFilter, min);
    QueueTextureStageState(0, gfx::TssMipFilter, mip);
    QueueTextureStageState(0, gfx::TssMaxAnisotropy, aniso);
    FlushRenderStates();
    // Forgetting the bias classes lets the next changed binding queue its bias again, even for the
    // same class, and so pick up changed mip settings.
    for (uint8_t& b : gCache.lastBias) b = 255;
}

// The texture is bound at once, but its mip bias is only queued and needs a flush before the draw.
// Binding the same texture again does nothing.
void SetStageTexture(int stage, Texture* texture) {
    if (stage < 0 || stage >= gfx::MaxStages) return;
    gfx::Texture* t = texture ? texture->texture.get() : nullptr;
    if (t == gCache.bindings[stage]) return;
    if (Dev()) Dev()->SetTexture(stage, t);
    gCache.bindings[stage] = t;
    const uint8_t bias = texture ? texture->biasIndex : 0;
    if (bias != gCache.lastBias[stage]) {
        gCache.lastBias[stage] = bias;
        QueueTextureStageState(stage, gfx::TssMipMapLodBias, gfx::FloatBits(MipBias(bias)));
    }
}

// Clears the stages that hold this texture, or every stage when given null. The bindings are plain
// pointers that own nothing, so a texture should be unbound before it is freed: a new one at the
// same address would look already bound.
void UnbindTexture(Texture* texture) {
    gfx::Texture* t = texture ? texture->texture.get() : nullptr;
    for (int s = 0; s < gfx::MaxStages; ++s) {
        if (texture && gCache.bindings[s] != t) continue;
        // For null the device is told on every stage, even those recorded as empty.
        if ((gCache.bindings[s] || !texture) && Dev()) Dev()->SetTexture(s, nullptr);
        gCache.bindings[s] = nullptr;
    }
}

// Only the record is cleared and the device isn't told, so the next texture set on a stage is sent
// even if it was bound there before.
void ClearStageBindings() {
    for (gfx::Texture*& b : gCache.bindings) b = nullptr;
}

gfx::Texture* StageBinding(int stage) { return stage >= 0 && stage < gfx::MaxStages ? gCache.bindings[stage] : nullptr; }

void SetVertexShaderCached(uint32_t shader) {
    if (shader == gCache.vertexShader) return;
    if (Dev()) Dev()->SetVertexShader(shader);
    gCache.vertexShader = shader;
}

// Makes the next SetVertexShaderCached send its shader even if it is the one set last.
void ForgetVertexShader() { gCache.vertexShader = 0xFFFFFFFFu; }
