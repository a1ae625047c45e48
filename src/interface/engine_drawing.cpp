// The interface and text drawing over the graphics engine's batches, render states and textures.
#include "interface/engine_drawing.h"

#include <strings.h>

#include <algorithm>

#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "interface/char_cache.h"
#include "interface/font_file.h"

// Connects the text and interface drawing to the graphics engine's immediate batches. The text
// backend hands out slot numbers as materials and finds the texture by name when a batch begins;
// if it is gone, that batch swallows its vertices and quads until the flush. The sink instead
// falls back to the default material. Both count vertices against BatchCapacity and drop what does
// not fit, so callers must flush in time. PrepareEngineTextRenderer installs the backend and then
// makes the font pages.
EngineTextBackend gEngineTextBackend;
EngineDrawSink gEngineDrawSink;

namespace {

constexpr int MaxFontTextureSide = 8192;

// An entry that exists but holds no device texture counts as missing, just like an unknown name.
Texture* SlotTexture(const std::string& name) {
    Texture* t = name.empty() ? nullptr : FindTexture(name.c_str());
    return t && t->texture ? t : nullptr;
}

}  // namespace

// ---- text backend

int EngineTextBackend::NewSlot(const char* name, bool owned) {
    // An empty name marks a free slot, which is reused before the list grows. Slots never move,
    // because their indexes are the material numbers callers hold.
    size_t i = 0;
    while (i < slots_.size() && !slots_[i].name.empty()) ++i;
    if (i == slots_.size()) slots_.emplace_back();
    slots_[i].name = name;
    slots_[i].owned = owned;
    return int(i);
}

// Null has two meanings here: with missing false the batch is meant to be untextured and takes the
// default material, with missing true it must be dropped.
Material* EngineTextBackend::MaterialOf(int material, bool& missing) const {
    missing = false;
    if (material == NoTextMaterial) return nullptr;  // untextured
    Texture* t = material >= 0 && size_t(material) < slots_.size() ? SlotTexture(slots_[size_t(material)].name)
                                                                     : nullptr;
    if (!t) {
        missing = true;
        return nullptr;
    }
    return CreateMaterial(t, 0, 0, 1, 0, 0);
}

int EngineTextBackend::CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height,
                                          int maxSize) {
    // Pages are square; a square tile is what the engine's level writer fills.
    if (!name || !name[0] || !pixels || width < 1 || width != height || width > MaxFontTextureSide || !Dev())
        return NoTextMaterial;
    // The smallest of the caller's limit and the device's two limits wins; a zero means no limit
    // from that source. With maxSize 0 and a device limit of 2048, a page of 4096 is halved once.
    int limit = maxSize > 0 ? maxSize : MaxFontTextureSide;
    if (gDeviceState.caps.maxTextureWidth > 0) limit = std::min(limit, int(gDeviceState.caps.maxTextureWidth));
    if (gDeviceState.caps.maxTextureHeight > 0) limit = std::min(limit, int(gDeviceState.caps.maxTextureHeight));
    RawImage image;
    image.side = width;
    image.rgba.resize(size_t(width) * size_t(width) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(width); ++i) {
        uint8_t* p = &image.rgba[i * 4];
        // Colour is white throughout and only the top byte of each pixel is kept, as alpha, so the
        // vertex colour tints the glyph: 0x80123456 becomes 255, 255, 255, 128.
        p[0] = p[1] = p[2] = 255;
        p[3] = uint8_t(pixels[i] >> 24);
    }
    while (image.side > limit && image.side > 1) HalveRawImage(image, RawAlphaOnly);
    // A texture of the same name is replaced. Its materials go first, since they refer to the
    // texture about to be destroyed.
    if (Texture* old = FindTexture(name)) {
        DeleteMaterialsOfTexture(old);
        DestroyTexture(old);
    }
    // No use serial: that marks a skin, and skins are purged when too many are loaded.
    Texture* t = nullptr;
    if (CreateTextureEntry(name, image.side, image.side, gfx::FmtA4R4G4B4, t, false, 0, 0, 0) != 0 ||
        !t)
        return NoTextMaterial;
    FillTextureLevels(t, image.rgba.data(), image.side, 0, 0, t->levels);
    return NewSlot(name, true);
}

// Accepts only a square block lying on a multiple of its own size and wholly inside the texture;
// otherwise it returns false and changes nothing. A block of 32 at x 64, y 96 is written as tile
// 2, 3.
bool EngineTextBackend::UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width,
                                           int height) {
    if (material < 0 || size_t(material) >= slots_.size() || !pixels) return false;
    Texture* t = SlotTexture(slots_[size_t(material)].name);
    // The engine writes whole square tiles of every level.
    if (!t || width < 1 || width != height || x < 0 || y < 0 || x % width != 0 || y % width != 0 ||
        x + width > t->width || y + height > t->height)
        return false;
    std::vector<uint8_t> rgba(size_t(width) * size_t(width) * 4);
    for (size_t i = 0; i < size_t(width) * size_t(width); ++i) {
        rgba[i * 4] = rgba[i * 4 + 1] = rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = uint8_t(pixels[i] >> 24);
    }
    FillTextureLevels(t, rgba.data(), width, x / width, y / width, t->levels);
    return true;
}

// Destroys the texture only if the slot owns it; one found by FindNamedMaterial stays with the
// engine. Either way the slot becomes free, so the old number may later stand for another texture.
void EngineTextBackend::ReleaseTexture(int material) {
    if (material < 0 || size_t(material) >= slots_.size()) return;
    Slot& slot = slots_[size_t(material)];
    if (slot.owned) {
        if (Texture* t = FindTexture(slot.name.c_str())) {
            DeleteMaterialsOfTexture(t);
            DestroyTexture(t);
        }
    }
    slot = Slot{};
}

int EngineTextBackend::FindNamedMaterial(const char* name) {
    if (!name || !name[0]) return NoTextMaterial;
    // Names match without regard to case, and a known name gives its existing slot, so repeated
    // lookups do not add slots. The name is not empty here, so free slots cannot match.
    for (size_t i = 0; i < slots_.size(); ++i)
        if (strcasecmp(slots_[i].name.c_str(), name) == 0) return SlotTexture(slots_[i].name) ? int(i) : NoTextMaterial;
    return SlotTexture(name) ? NewSlot(name, false) : NoTextMaterial;
}

// Invalidates every material number handed out before, and destroys no texture.
void EngineTextBackend::Clear() {
    slots_.clear();
    batch2D_ = OpenBatch{};
    batch3D_ = OpenBatch{};
}

void EngineTextBackend::Begin2DBatch(int material) {
    bool missing = false;
    Material* m = MaterialOf(material, missing);
    batch2D_ = OpenBatch{true, missing, 0};
    if (!missing) ::Begin2DBatch(m ? m : DefaultMaterial());
}

int EngineTextBackend::Add2DVertex(float x, float y, uint32_t colour, float u, float v) {
    // The count restarts with each batch. A refused vertex gives -1, and the quad that uses it is
    // then skipped whole.
    if (!batch2D_.open || batch2D_.dropped || batch2D_.vertices >= BatchCapacity) return -1;
    ++batch2D_.vertices;
    return ::Add2DVertex(x, y, u, v, colour);
}

void EngineTextBackend::Add2DQuad(int a, int b, int c, int d) {
    if (a < 0 || b < 0 || c < 0 || d < 0) return;
    ::Add2DQuad(a, b, c, d);
}

// Closing the batch makes a second flush harmless, and vertices added before the next Begin2DBatch
// are refused.
void EngineTextBackend::Flush2DBatch() {
    if (batch2D_.open && !batch2D_.dropped) ::Flush2DBatch();
    batch2D_ = OpenBatch{};
}

void EngineTextBackend::BeginCameraSpace() {
    // A nested call must not save again: it would overwrite the real view with the reset one, and
    // EndCameraSpace could not bring it back.
    if (inCameraSpace_) return;
    savedView_ = gTransforms.view;
    ResetViewTransform();
    inCameraSpace_ = true;
}

void EngineTextBackend::EndCameraSpace() {
    if (!inCameraSpace_) return;
    SetViewTransform(savedView_);
    inCameraSpace_ = false;
}

void EngineTextBackend::Begin3DBatch(int material) {
    bool missing = false;
    Material* m = MaterialOf(material, missing);
    batch3D_ = OpenBatch{true, missing, 0};
    if (!missing) ::Begin3DBatch(m ? m : DefaultMaterial(), 0, 0);
}

int EngineTextBackend::Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) {
    if (!batch3D_.open || batch3D_.dropped || batch3D_.vertices >= BatchCapacity) return -1;
    ++batch3D_.vertices;
    return ::Add3DVertex(x, y, z, u, v, colour);
}

void EngineTextBackend::Add3DQuad(int a, int b, int c, int d) {
    if (a < 0 || b < 0 || c < 0 || d < 0) return;
    ::Add3DQuad(a, b, c, d);
}

void EngineTextBackend::Flush3DBatch() {
    if (batch3D_.open && !batch3D_.dropped) ::Flush3DBatch();
    batch3D_ = OpenBatch{};
}

void EngineTextBackend::SetAlphaBlend(bool on) { QueueRenderState(gfx::RsAlphaBlendEnable, on ? 1 : 0); }

// ---- interface sink

void EngineDrawSink::SetAlphaBlend(bool on) { QueueRenderState(gfx::RsAlphaBlendEnable, on ? 1 : 0); }

// Any state without a case of its own, or a built-in material that is null, ends up with the
// default material.
void EngineDrawSink::BeginBatch(int textureState) {
    Material* m = nullptr;
    switch (textureState) {
        case TexturePanel: m = gBuiltIn.button; break;
        case TextureSmallPanel: m = gBuiltIn.smallButton; break;
        case TextureFlags: m = gBuiltIn.flags; break;
        default: break;
    }
    // A picture that failed to load leaves its material without a texture: the shape is drawn plain.
    ::Begin2DBatch(m ? m : DefaultMaterial());
    open_ = true;
    vertices_ = 0;
}

void EngineDrawSink::AddQuad(const InterfaceVertex c[4]) {
    // Checks room for all four corners first, so a quad is added whole or not at all.
    if (!open_ || vertices_ + 4 > BatchCapacity) return;
    int v[4];
    for (int i = 0; i < 4; ++i) v[i] = ::Add2DVertex(c[i].x, c[i].y, c[i].u, c[i].v, c[i].colour);
    ::Add2DQuad(v[0], v[1], v[2], v[3]);
    vertices_ += 4;
}

void EngineDrawSink::FlushBatch() {
    if (open_) ::Flush2DBatch();
    open_ = false;
    vertices_ = 0;
}

void EngineDrawSink::Begin3DBatch() {
    ::Begin3DBatch(DefaultMaterial(), 0, 0);
    vertices3D_ = 0;
}

void EngineDrawSink::Add3DTriangle(const float a[3], const float b[3], const float c[3], uint32_t colour) {
    // Unlike AddQuad, this checks only the room left, not whether a batch was begun; Begin3DBatch
    // must come first.
    if (vertices3D_ + 3 > BatchCapacity) return;
    const int i = ::Add3DVertex(a[0], a[1], a[2], 0, 0, colour);
    const int j = ::Add3DVertex(b[0], b[1], b[2], 0, 0, colour);
    const int k = ::Add3DVertex(c[0], c[1], c[2], 0, 0, colour);
    ::Add3DTriangle(i, j, k);
    vertices3D_ += 3;
}

void EngineDrawSink::Flush3DBatch() {
    ::Flush3DBatch();
    vertices3D_ = 0;
}

void PrepareEngineTextRenderer() {
    // Set before the steps below, so that whatever they do through gTextBackend reaches the
    // engine's backend.
    gTextBackend = &gEngineTextBackend;
    // Pages of an earlier device are gone with its textures: the caches start again and the pages are made anew.
    FreeCharacterCacheTextures();
    ResetCharacterCaches();
    CreateFontPages();
}
