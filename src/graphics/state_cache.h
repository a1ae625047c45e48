// The render-state cache: render and texture-stage states are queued and sent just before a draw, and only when
// they differ from what the device has; the textures bound to each stage and the current vertex shader.
#pragma once

#include <cstdint>

struct Texture;
namespace gfx { class Texture; }

constexpr int PendingStateLimit = 16;

uint32_t QueueRenderState(int state, uint32_t value);
void QueueTextureStageState(int stage, int type, uint32_t value);
void FlushRenderStates();
int LoadStateCache();    // 0, or -1 when already loaded
int UnloadStateCache();  // 0, or -1 when not loaded
void ResendStateCache();
bool IsCachedRenderState(int state);
bool IsCachedStageState(int type);
bool StateCacheLoaded();
uint32_t RequestedRenderState(int state);
uint32_t RequestedStageState(int stage, int type);

void ApplyTextureFilter();
void SetStageTexture(int stage, Texture* texture);
void UnbindTexture(Texture* texture);  // null: every stage
void ClearStageBindings();             // forgets the bindings without telling the device
gfx::Texture* StageBinding(int stage);
void SetVertexShaderCached(uint32_t shader);
void ForgetVertexShader();
