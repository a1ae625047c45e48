// Light projectors: car silhouettes filled on our side at four times a tile's side and averaged down into a
// texture per projector, which receiving meshes multiply into their colour; and the shader objects that upload
// the camera and scene-light constants of the vertex shaders.
#pragma once

#include <cstdint>

#include "platform/gfx/gfx_types.h"

struct Mesh;
struct Texture;

constexpr int MaxProjectors = 32;
constexpr int MaxCasters = 8;
constexpr int TileTableSize = 64;

struct LightCaster {
    Mesh* mesh = nullptr;
    int instance = 0;
};

struct LightProjector {
    uint8_t fixedCone = 0;
    uint8_t kind = 0;  // 0 projected shadow, 1 contact shadow
    uint8_t reserved = 0;
    uint8_t allPoints = 0;
    uint8_t unseen = 0;  // nothing drawn in this view receives it: its tile is not made this frame
    float position[3] = {};
    float baseHeight = 0;
    uint8_t colour[4] = {};
    float direction[2] = {0, 1};
    uint8_t casterCount = 0;
    LightCaster casters[MaxCasters];
    Texture* pattern = nullptr;
    float coneAngle = 0;
    gfx::Matrix placement, projection, textureMatrix;
    Texture* tile = nullptr;
};

extern LightProjector gProjectors[MaxProjectors];

// Appends a caster; the ninth and later are ignored.
void LightListAdd(LightProjector& projector, Mesh* mesh, int instance);

// One tile of an allocation round.
struct TileSlot {
    int size = 0, grid = 0, number = 0;
};
// The three tile counters of an allocation round.
struct TileCounters {
    int first = 0, second = 0, third = 0;
};
TileSlot AllocateTile(TileCounters& counters, int unit, int u, int kind);

// The shadow pass for projectors 0 .. n-1 with unit u (32, or 64 for the high shadow setting).
void RenderShadowTextures(int n, int u);
Texture* GetProjectorTexture(int index);  // none outside 0 .. active count - 1
int ActiveProjectorCount();
int ShadowFailureCode();  // 0 while shadows work
// Forgets the shadow and tile textures (the texture cache frees them) and clears the failure code.
void ResetShadowState();
// The fitting of a projector with casters for a final tile size t (the projection and texture matrix).
void FitProjection(LightProjector& p, int t);
// Tiles of twice the side, filled at twice their side (the test-shadows setting).
extern bool gTestShadows;
extern bool gAllShadowPoints;  // the global setting that fits every caster point

// The current shader object: its first operation uploads its constants.
struct ShaderObject {
    virtual ~ShaderObject() = default;
    virtual void Upload();
    float raw[4] = {1, 1, 1, 0};    // c6
    float ambient[4] = {1, 1, 1, 1};  // A
    float light[4] = {1, 1, 1, 1};    // B
    float direction[3] = {0, 0, 1};
    Texture* environment = nullptr;
};
void SetShaderObject(ShaderObject* object);
void ClearShaderObject();
ShaderObject* CurrentShaderObject();
ShaderObject& DefaultShaderObject();
void UploadCameraConstants(const ShaderObject& object);
extern gfx::Matrix gLightSpaceMatrix;  // identity outside the car constants
