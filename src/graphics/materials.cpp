// The material set and the fog state.
#include "graphics/materials.h"

#include <set>
#include <tuple>

#include "graphics/device_state.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/vertex_buffers.h"

// Keeps one shared Material for each combination of texture and switches, and queues the device
// states for materials and fog. Lookups build a temporary Material and compare it by Key, so the
// keyed fields must not change while a Material is in the set. A Material takes itself out of the
// set when destroyed unless it is marked detached; code that handles the set itself marks it
// first. The fog calls store their values in gFog and then let SetFogMode bring the device into
// line.
FogState gFog;

namespace {

// Textures compare by address. alphaSerial and detached are left out, so they may change while the
// Material is in the set.
auto Key(const Material* m) {
    return std::make_tuple(reinterpret_cast<uintptr_t>(m->texture), m->secondTexture, m->modulate2x, m->reflective,
                           m->preLit, m->projected);
}

struct MaterialLess {
    bool operator()(const Material* a, const Material* b) const { return Key(a) < Key(b); }
};
std::set<Material*, MaterialLess> gMaterials;
Material* gDefaultMaterial = nullptr;
uint8_t gAlphaSerial = 0;

Material Probe(Texture* texture, int modulate2x, int reflective, int preLit, int projected, int secondTexture) {
    Material m;
    m.texture = texture;
    m.modulate2x = uint8_t(modulate2x);
    m.reflective = uint8_t(reflective);
    m.preLit = uint8_t(preLit);
    m.projected = uint8_t(projected);
    m.secondTexture = uint8_t(secondTexture);
    // The destructor erases by key, not by address: without this mark, the end of a temporary
    // probe would remove the shared Material equal to it.
    m.detached = 1;
    return m;
}

}  // namespace

Material::~Material() {
    if (!detached) gMaterials.erase(this);
}

Material* CreateMaterial(Texture* texture, int modulate2x, int reflective, int preLit, int projected,
                         int secondTexture) {
    Material* m = FindMaterial(texture, modulate2x, reflective, preLit, projected, secondTexture);
    if (!m) {
        m = new Material(Probe(texture, modulate2x, reflective, preLit, projected, secondTexture));
        // The copy took the probe's mark along; cleared, the Material leaves the set when deleted.
        m->detached = 0;
        gMaterials.insert(m);
    }
    // An existing Material gets a new serial here as well. After 255 the count goes on at 1,
    // because 0 means a Material without alpha.
    if (texture && (texture->flags & TextureBlendAlpha)) {
        gAlphaSerial = gAlphaSerial == 255 ? 1 : uint8_t(gAlphaSerial + 1);
        m->alphaSerial = gAlphaSerial;
    }
    return m;
}

Material* FindMaterial(Texture* texture, int modulate2x, int reflective, int preLit, int projected,
                       int secondTexture) {
    Material probe = Probe(texture, modulate2x, reflective, preLit, projected, secondTexture);
    auto it = gMaterials.find(&probe);
    return it == gMaterials.end() ? nullptr : *it;
}

Material* FindMaterialByTextureName(const char* name, int modulate2x, int reflective, int preLit, int projected,
                                    int secondTexture) {
    Texture* t = nullptr;
    if (name && name[0]) {
        t = FindTexture(name);
        // A name whose texture is not found gives null, while an empty name looks for the Material
        // without a texture.
        if (!t) return nullptr;
    }
    return FindMaterial(t, modulate2x, reflective, preLit, projected, secondTexture);
}

Material* GetMaterial(const char* name, int modulate2x, int reflective, int preLit, int projected, int biasIndex,
                      int secondTexture) {
    // Reset first, so that an earlier load's status is not taken for this one's.
    gTextureLoad.loadStatus = LoadStatusOk;
    Texture* t = name && name[0] ? GetTexture(name, biasIndex) : nullptr;
    return CreateMaterial(t, modulate2x, reflective, preLit, projected, secondTexture);
}

// Deletes at most one Material, because the erase ends the validity of the loop's iterator. To
// remove all of them, call it until it returns 0.
int DeleteMaterialsOfTexture(Texture* texture) {
    for (Material* m : gMaterials) {
        if (m->texture != texture) continue;
        // Erased before the delete, since the comparison reads the Material's fields.
        gMaterials.erase(m);
        m->detached = 1;
        if (m == gDefaultMaterial) gDefaultMaterial = nullptr;
        delete m;
        return 1;
    }
    return 0;
}

void DeleteMaterial(Material* material) {
    if (material == gDefaultMaterial) gDefaultMaterial = nullptr;
    delete material;
}

void FreeAllMaterials(bool recreateDefault) {
    UnbindTexture(nullptr);
    for (Material* m : gMaterials) {
        // Detached first, or the destructor would change the set during the loop.
        m->detached = 1;
        delete m;
    }
    gMaterials.clear();
    gAlphaSerial = 0;
    gDefaultMaterial = nullptr;
    if (recreateDefault) gDefaultMaterial = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
}

Material* DefaultMaterial() {
    if (!gDefaultMaterial) gDefaultMaterial = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
    return gDefaultMaterial;
}

int MaterialCount() { return int(gMaterials.size()); }

int MaterialVertexFormat(int preLit, int reflectiveOffAndProjected) {
    if (reflectiveOffAndProjected) return 1;
    return preLit ? 10 : 4;
}

void ApplyMaterial(Material* m, uint32_t shader) {
    SetVertexShaderCached(shader);
    QueueTextureStageState(0, gfx::TssColorOp, m && m->modulate2x ? gfx::TopModulate2x : gfx::TopModulate);
    if (m && m->texture) {
        m->texture->Bind(0);
    } else {
        SetStageTexture(0, nullptr);
        // Without a texture there is no Bind, so the alpha test is switched off here.
        QueueRenderState(gfx::RsAlphaTestEnable, 0);
    }
}

void SetFogEnabled(bool on) {
    gFog.enabled = on ? 1 : 0;
    SetFogMode(gFog.mode);
}

// The mode is stored even while fog is off, so SetFogEnabled can bring it back. DrawLit uses black
// (3) when it adds light and white (4) when it multiplies, so that fog already in the picture is
// not applied again.
void SetFogMode(int mode) {
    gFog.mode = mode;
    if (!gFog.enabled || mode == 0) {
        QueueRenderState(gfx::RsFogEnable, 0);
        return;
    }
    QueueRenderState(gfx::RsFogEnable, 1);
    switch (mode) {
        case 1: QueueRenderState(gfx::RsFogColor, gFog.colour & 0xFFFFFF); break;
        // The mask drops the bit that the shift carries over from the next channel: 0x0001FF
        // becomes 0x00007F.
        case 2: QueueRenderState(gfx::RsFogColor, (gFog.colour >> 1) & 0x7F7F7F); break;
        case 3: QueueRenderState(gfx::RsFogColor, 0); break;
        case 4: QueueRenderState(gfx::RsFogColor, 0xFFFFFF); break;
        case 5: QueueRenderState(gfx::RsFogColor, 0x808080); break;
        default: break;
    }
}

void SetFogRange(uint32_t colour, float start, float end) {
    gFog.colour = colour;
    // A zero range would divide by zero: the factor is then 0 and the fog stays at its start value.
    const float k = end != start ? -1.0f / (end - start) : 0.0f;
    // With fog from 100 to 300, k is -0.005 and the second value 1.5, so k * distance + 1.5 falls
    // from 1 at 100 to 0 at 300.
    const float c90[4] = {k, -k * end, 0.5f, 0.0f};
    if (Dev()) Dev()->SetVertexShaderConstant(90, c90, 1);
    QueueRenderState(gfx::RsFogVertexMode, gfx::FogLinear);
    // Render states are integers, so the floats go over as their bit patterns.
    QueueRenderState(gfx::RsFogStart, gfx::FloatBits(start));
    QueueRenderState(gfx::RsFogEnd, gfx::FloatBits(end));
    SetFogMode(gFog.mode);
}

void ResetFogState() { gFog = FogState{}; }
