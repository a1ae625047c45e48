// Materials: a texture and five switches, shared through one ordered set so that the same name and switches
// always give the same object; and the fog state.
#pragma once

#include <cstdint>

// Describes how a surface is drawn, as a texture with its switches, and holds the fog settings.
// Materials are shared, so they come from CreateMaterial or GetMaterial and their texture and
// switches stay fixed afterwards. ApplyMaterial sends one to the device.
struct Texture;

struct Material {
    Texture* texture = nullptr;
    uint8_t secondTexture = 0;
    uint8_t modulate2x = 0;
    uint8_t reflective = 0;
    uint8_t preLit = 0;
    uint8_t projected = 0;
    // Non-zero while the Material is outside the shared set, so its destructor leaves the set
    // alone.
    uint8_t detached = 0;
    // Non-zero for a Material created with an alpha-blended texture; meshes keep such parts out of
    // the opaque passes.
    uint8_t alphaSerial = 0;
    ~Material();
};

Material* CreateMaterial(Texture* texture, int modulate2x, int reflective, int preLit, int projected,
                         int secondTexture);
Material* FindMaterial(Texture* texture, int modulate2x, int reflective, int preLit, int projected,
                       int secondTexture);
Material* FindMaterialByTextureName(const char* name, int modulate2x, int reflective, int preLit, int projected,
                                    int secondTexture);
Material* GetMaterial(const char* name, int modulate2x, int reflective, int preLit, int projected, int biasIndex,
                      int secondTexture);
int DeleteMaterialsOfTexture(Texture* texture);
void DeleteMaterial(Material* material);
void FreeAllMaterials(bool recreateDefault);
Material* DefaultMaterial();
int MaterialCount();
void ApplyMaterial(Material* material, uint32_t shader);
int MaterialVertexFormat(int preLit, int reflectiveOffAndProjected);

struct FogState {
    uint8_t enabled = 0;
    int mode = 0;
    uint32_t colour = 0;
};
extern FogState gFog;
void SetFogEnabled(bool on);
void SetFogMode(int mode);
void SetFogRange(uint32_t colour, float start, float end);
void ResetFogState();
