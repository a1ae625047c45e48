/*
 * Keeps alpha-only font textures in numbered slots and draws text quads from them through the
 * graphics device. A slot's index is the material number that later calls use to update, find,
 * release or draw its texture. To draw, a begin call empties a batch and sets its material,
 * vertices and then quads gather in system memory, and the matching flush uploads and draws them.
 * The 2D and 3D batches share this code and differ in vertex layout and in where positions are
 * transformed. Render and stage states are read back from the device and set only where they
 * differ.
 */
#include "interface/device_text_backend.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Bounds each side of a source image, and stands in where the caller or the device caps give no
// limit.
constexpr int MaxTextureSide = 8192;
constexpr int VertexLockStep = 2048;
constexpr int IndexLockStep = 16;

struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// AddVertex copies the stride computed from the FVF as raw bytes, so the struct must have that
// size and field order: seven fields of 4 bytes make 28.
static_assert(sizeof(Vertex2D) == 28);

struct Vertex3D {
    float x, y, z;
    uint32_t colour;
    float u, v;
};
static_assert(sizeof(Vertex3D) == 24);

// One alpha value per pixel; the colour of an alpha-only texture is always white.
struct AlphaImage {
    int width = 0, height = 0;
    std::vector<uint8_t> alpha;
};

// Takes the top byte of each pixel, so 0x80FFFFFF gives 0x80. The pixels must be packed, width *
// height of them with no gap between rows.
AlphaImage AlphaOf(const uint32_t* pixels, int width, int height) {
    AlphaImage image{width, height, std::vector<uint8_t>(size_t(width) * size_t(height))};
    for (size_t i = 0; i < image.alpha.size(); ++i) image.alpha[i] = uint8_t(pixels[i] >> 24);
    return image;
}

// 2 x 2 box filter of the alpha; an odd last row or column is repeated.
AlphaImage Halve(const AlphaImage& in) {
    // A side never falls below 1, so a 4 x 1 image goes to 2 x 1 and then stays at 1 x 1.
    AlphaImage out{std::max(1, in.width / 2), std::max(1, in.height / 2), {}};
    out.alpha.resize(size_t(out.width) * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x) {
            int sum = 0;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx) {
                    // With a side of 1 both samples along that axis are clamped to index 0, so the
                    // single row or column counts twice.
                    const int sx = std::min(2 * x + dx, in.width - 1), sy = std::min(2 * y + dy, in.height - 1);
                    sum += in.alpha[size_t(sy) * size_t(in.width) + size_t(sx)];
                }
            // Four values sum to at most 1020, so the quotient fits a byte. The division drops the
            // fraction: 255, 255, 0, 0 gives 127.
            out.alpha[size_t(y) * size_t(out.width) + size_t(x)] = uint8_t(sum / 4);
        }
    return out;
}

// Keeps the top four alpha bits and sets all colour bits: 0x9C becomes 0x9FFF.
uint16_t AlphaOnlyTexel(uint8_t alpha) { return uint16_t((alpha >> 4) << 12 | 0x0FFF); }

// Writes the image at (x, y) of one level, clipped to the level.
bool WriteLevel(gfx::Texture& texture, uint32_t level, int x, int y, const AlphaImage& image) {
    gfx::SurfaceDesc desc;
    if (texture.GetLevelDesc(level, desc) != gfx::Result::Ok) return false;
    // Clips on the right and bottom only, so x and y must not be negative. At x = 12 in a 16 wide
    // level, an 8 wide image is cut to 4 columns.
    const int w = std::min(image.width, int(desc.width) - x), h = std::min(image.height, int(desc.height) - y);
    if (w <= 0 || h <= 0) return false;
    const gfx::Rect rect{x, y, x + w, y + h};
    gfx::LockedRect locked;
    if (texture.LockRect(level, locked, &rect, 0) != gfx::Result::Ok) return false;
    for (int row = 0; row < h; ++row) {
        // The pitch counts bytes, so the row offset is applied before the cast to 16-bit texels.
        // Neither x nor y is added, because the lock was made on the rectangle itself.
        auto* out = reinterpret_cast<uint16_t*>(locked.bits + ptrdiff_t(row) * locked.pitch);
        // Source rows advance by the full image width even when fewer columns are written.
        const uint8_t* in = image.alpha.data() + size_t(row) * size_t(image.width);
        for (int col = 0; col < w; ++col) out[col] = AlphaOnlyTexel(in[col]);
    }
    texture.UnlockRect(level);
    return true;
}

// Meant for n of 0 or more: 2049 with step 2048 gives 4096, and 0 stays 0.
int RoundUp(int n, int step) { return (n + step - 1) / step * step; }

}  // namespace

DeviceTextBackend::DeviceTextBackend(gfx::Device& device) : device_(device) {
    batch2D_.fvf = gfx::FvfXyzRhw | gfx::FvfDiffuse | gfx::FvfTex1;
    batch3D_.fvf = gfx::FvfXyz | gfx::FvfDiffuse | gfx::FvfTex1;
    // The system-memory arrays get their full size here, so adding vertices never reallocates. The
    // device buffers are left to the first flush.
    for (Batch* b : {&batch2D_, &batch3D_}) {
        b->stride = gfx::FvfStride(b->fvf);
        b->vertices.resize(size_t(TextBatchCapacity) * b->stride);
        b->indices.resize(TextBatchCapacity);
    }
}

DeviceTextBackend::~DeviceTextBackend() = default;

// Returns the slot index as the material number. The slot is filled last, so a failure on the way
// leaves it free.
int DeviceTextBackend::CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height,
                                          int maxSize) {
    if (!name || !pixels || width < 1 || height < 1 || width > MaxTextureSide || height > MaxTextureSide)
        return NoTextMaterial;
    // A slot is free when it has no texture; its name plays no part.
    int slot = 0;
    while (slot < MaxTextMaterials && slots_[slot].texture) ++slot;
    if (slot == MaxTextMaterials) return NoTextMaterial;

    const gfx::Caps caps = device_.GetCaps();
    // A maxSize of 0 or less, or a cap of 0, sets no limit of its own. With maxSize 1024 and a cap
    // of 2048 the limit is 1024.
    const int limitW = std::min(maxSize > 0 ? maxSize : MaxTextureSide,
                                caps.maxTextureWidth ? int(caps.maxTextureWidth) : MaxTextureSide);
    const int limitH = std::min(maxSize > 0 ? maxSize : MaxTextureSide,
                                caps.maxTextureHeight ? int(caps.maxTextureHeight) : MaxTextureSide);
    // Both sides are halved together to keep the proportions: 2048 x 512 under a limit of 1024
    // becomes 1024 x 256.
    AlphaImage image = AlphaOf(pixels, width, height);
    while (image.width > limitW || image.height > limitH) image = Halve(image);

    std::unique_ptr<gfx::Texture> texture;
    if (device_.CreateTexture(uint32_t(image.width), uint32_t(image.height), 0, 0, gfx::FmtA4R4G4B4,
                              gfx::PoolManaged, texture) != gfx::Result::Ok ||
        !texture)
        return NoTextMaterial;
    texture->SetName(name);
    for (uint32_t level = 0; level < texture->GetLevelCount(); ++level) {
        // The image is halved even after a level that could not be written, so its size stays in
        // step with the level number.
        if (level > 0) image = Halve(image);
        WriteLevel(*texture, level, 0, 0, image);  // a level that cannot be locked is skipped
    }
    slots_[slot].texture = std::move(texture);
    slots_[slot].name = name;
    return slot;
}

// Coordinates are texels of level 0 as stored, which is smaller than the source image if creation
// halved it. Failure at level 0 returns false; failures further down the chain are ignored.
bool DeviceTextBackend::UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width,
                                           int height) {
    gfx::Texture* texture = GetTexture(material);
    gfx::SurfaceDesc desc;
    if (!texture || !pixels || texture->GetLevelDesc(0, desc) != gfx::Result::Ok) return false;
    if (x < 0 || y < 0 || width < 1 || height < 1 || x + width > int(desc.width) || y + height > int(desc.height))
        return false;
    AlphaImage image = AlphaOf(pixels, width, height);
    if (!WriteLevel(*texture, 0, x, y, image)) return false;
    // An 8 x 16 block reaches level 3 as 1 x 2 and stops at level 4, where its width would be 0.
    // Levels from there on keep their old texels.
    for (uint32_t level = 1; level < texture->GetLevelCount(); ++level) {
        // A block smaller than a texel of this level no longer has a place of its own.
        if ((width >> level) == 0 || (height >> level) == 0) break;
        image = Halve(image);
        // The position shrinks with the level: x = 16 is 8 at level 1 and 4 at level 2.
        WriteLevel(*texture, level, x >> level, y >> level, image);
    }
    return true;
}

// The number becomes free for the next CreateAlphaTexture, so the caller must drop it.
void DeviceTextBackend::ReleaseTexture(int material) {
    if (material < 0 || material >= MaxTextMaterials) return;
    slots_[material].texture.reset();
    slots_[material].name.clear();
}

gfx::Texture* DeviceTextBackend::GetTexture(int material) const {
    return material >= 0 && material < MaxTextMaterials ? slots_[material].texture.get() : nullptr;
}

// If two textures share a name, the one in the lowest slot is found. A null name finds nothing.
int DeviceTextBackend::FindNamedMaterial(const char* name) {
    for (int m = 0; name && m < MaxTextMaterials; ++m)
        if (slots_[m].texture && strcasecmp(slots_[m].name.c_str(), name) == 0) return m;
    return NoTextMaterial;
}

// Affects vertices added afterwards; those already in the batch were converted when they were
// added.
void DeviceTextBackend::Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY) {
    scale_[0] = offsetX;
    scale_[1] = offsetY;
    scale_[2] = scaleX;
    scale_[3] = scaleY;
}

// Whatever was not flushed is dropped. Only the material number is kept, and the texture is looked
// up at the flush.
void DeviceTextBackend::Begin(Batch& batch, int material) {
    batch.vertexCount = batch.indexCount = 0;
    batch.material = material;
}

// Returns the index to pass to AddQuad, which rejects the -1 of a full batch.
int DeviceTextBackend::AddVertex(Batch& batch, const void* vertex) {
    if (batch.vertexCount >= TextBatchCapacity) return -1;
    std::memcpy(batch.vertices.data() + size_t(batch.vertexCount) * batch.stride, vertex, batch.stride);
    return batch.vertexCount++;
}

void DeviceTextBackend::AddQuad(Batch& batch, int a, int b, int c, int d) {
    for (int v : {a, b, c, d})
        if (v < 0 || v >= batch.vertexCount) return;
    // A quad is added whole or not at all. 16384 indices hold 2730 quads, the last four staying
    // unused.
    if (batch.indexCount + 6 > TextBatchCapacity) return;
    for (int v : {a, b, c, c, d, a}) batch.indices[size_t(batch.indexCount++)] = uint16_t(v);
}

void DeviceTextBackend::Begin2DBatch(int material) {
    halfWidth_ = halfHeight_ = 0;
    if (gfx::Surface* target = device_.GetRenderTarget()) {
        const gfx::SurfaceDesc desc = target->GetDesc();
        // Integer division comes first, so a width of 1023 gives 511. Without a render target both
        // halves stay 0 and all vertices fall on one point.
        halfWidth_ = float(desc.width / 2);
        halfHeight_ = float(desc.height / 2);
    }
    Begin(batch2D_, material);
}

int DeviceTextBackend::Add2DVertex(float x, float y, uint32_t colour, float u, float v) {
    // With the default scale and a 640 wide target, x of -1, 0 and 1 gives pixels 0, 320 and 640.
    const Vertex2D vertex{(scale_[2] * x + scale_[0] + 1.0f) * halfWidth_,
                          (scale_[3] * y + scale_[1] + 1.0f) * halfHeight_, 0.0f, 1.0f, colour, u, v};
    return AddVertex(batch2D_, &vertex);
}

void DeviceTextBackend::Add2DQuad(int a, int b, int c, int d) { AddQuad(batch2D_, a, b, c, d); }
void DeviceTextBackend::Flush2DBatch() { Flush(batch2D_); }

// A second begin must not save again, or the caller's view would be lost to the replacement. 3D
// batches have to be flushed before EndCameraSpace, since the view matters at the draw.
void DeviceTextBackend::BeginCameraSpace() {
    if (inCameraSpace_) return;
    device_.GetTransform(gfx::TransformView, savedView_);
    device_.SetTransform(gfx::TransformView, gfx::Matrix{});
    inCameraSpace_ = true;
}

void DeviceTextBackend::EndCameraSpace() {
    if (!inCameraSpace_) return;
    device_.SetTransform(gfx::TransformView, savedView_);
    inCameraSpace_ = false;
}

void DeviceTextBackend::Begin3DBatch(int material) { Begin(batch3D_, material); }

int DeviceTextBackend::Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) {
    const Vertex3D vertex{x, y, z, colour, u, v};
    return AddVertex(batch3D_, &vertex);
}

void DeviceTextBackend::Add3DQuad(int a, int b, int c, int d) { AddQuad(batch3D_, a, b, c, d); }
void DeviceTextBackend::Flush3DBatch() { Flush(batch3D_); }

void DeviceTextBackend::SetAlphaBlend(bool on) { SetState(gfx::RsAlphaBlendEnable, on ? 1 : 0); }

// Compares with the device's own value rather than a private copy, so changes made by other code
// are noticed. A failed read also leads to a set.
void DeviceTextBackend::SetState(int state, uint32_t value) {
    uint32_t current = 0;
    if (device_.GetRenderState(state, current) != gfx::Result::Ok || current != value)
        device_.SetRenderState(state, value);
}

void DeviceTextBackend::SetStageState(int stage, int type, uint32_t value) {
    uint32_t current = 0;
    if (device_.GetTextureStageState(stage, type, current) != gfx::Result::Ok || current != value)
        device_.SetTextureStageState(stage, type, value);
}

// Flush sets only the colour operation and the alpha test again, so the other states here must
// still hold when text is drawn.
void DeviceTextBackend::ApplyDeviceStates() {
    SetState(gfx::RsLighting, 0);
    SetState(gfx::RsSrcBlend, gfx::BlendSrcAlpha);
    SetState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
    SetStageState(0, gfx::TssColorOp, gfx::TopModulate);
    SetStageState(0, gfx::TssColorArg1, gfx::TaTexture);
    SetStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
    SetStageState(0, gfx::TssAlphaOp, gfx::TopModulate);
    SetStageState(0, gfx::TssAlphaArg1, gfx::TaTexture);
    SetStageState(0, gfx::TssAlphaArg2, gfx::TaDiffuse);
    SetStageState(0, gfx::TssMagFilter, gfx::FilterLinear);
    SetStageState(0, gfx::TssMinFilter, gfx::FilterLinear);
    SetStageState(0, gfx::TssMipFilter, gfx::FilterPoint);
    SetStageState(1, gfx::TssColorOp, gfx::TopDisable);
    SetStageState(1, gfx::TssAlphaOp, gfx::TopDisable);
}

// Vertices and indices already gathered stay in system memory, so a batch in progress can still be
// flushed.
void DeviceTextBackend::ReleaseBuffers() {
    for (Batch* b : {&batch2D_, &batch3D_}) {
        b->vertexBuffer.reset();
        b->indexBuffer.reset();
    }
}

// Makes only what is missing, so a buffer that succeeded is kept when the other fails.
bool DeviceTextBackend::MakeBuffers(Batch& batch) {
    if (!batch.vertexBuffer &&
        device_.CreateVertexBuffer(uint32_t(TextBatchCapacity) * batch.stride, gfx::UsageDynamic | gfx::UsageWriteOnly,
                                   batch.fvf, gfx::PoolDefault, batch.vertexBuffer) != gfx::Result::Ok)
        batch.vertexBuffer.reset();
    if (!batch.indexBuffer &&
        device_.CreateIndexBuffer(uint32_t(TextBatchCapacity) * 2, gfx::UsageDynamic | gfx::UsageWriteOnly,
                                  gfx::FmtIndex16, gfx::PoolDefault, batch.indexBuffer) != gfx::Result::Ok)
        batch.indexBuffer.reset();
    return batch.vertexBuffer && batch.indexBuffer;
}

bool DeviceTextBackend::Upload(Batch& batch) {
    // The lock is rounded up but only the used part is copied: 100 vertices lock 2048, 5000 lock
    // 6144.
    const int lockVertices = std::min(RoundUp(batch.vertexCount, VertexLockStep), TextBatchCapacity);
    uint8_t* out = nullptr;
    if (batch.vertexBuffer->Lock(0, uint32_t(lockVertices) * batch.stride, out, gfx::LockDiscard) != gfx::Result::Ok)
        return false;
    std::memcpy(out, batch.vertices.data(), size_t(batch.vertexCount) * batch.stride);
    batch.vertexBuffer->Unlock();
    const int lockIndices = std::min(RoundUp(batch.indexCount, IndexLockStep), TextBatchCapacity);
    if (batch.indexBuffer->Lock(0, uint32_t(lockIndices) * 2, out, gfx::LockDiscard) != gfx::Result::Ok)
        return false;
    std::memcpy(out, batch.indices.data(), size_t(batch.indexCount) * 2);
    batch.indexBuffer->Unlock();
    return true;
}

void DeviceTextBackend::Flush(Batch& batch) {
    if (batch.vertexCount == 0) return;
    const int triangles = batch.indexCount / 3;
    // A failed buffer or lock loses this batch's data; the next flush tries again.
    if (triangles > 0 && MakeBuffers(batch) && Upload(batch)) {
        device_.SetStreamSource(0, batch.vertexBuffer.get(), batch.stride);
        device_.SetIndices(batch.indexBuffer.get(), 0);
        device_.SetVertexShader(batch.fvf);
        SetStageState(0, gfx::TssColorOp, gfx::TopModulate);
        // A material released since the batch began gives a null texture here.
        device_.SetTexture(0, GetTexture(batch.material));
        SetState(gfx::RsAlphaTestEnable, 0);  // alpha-only textures blend, they are not alpha-tested
        device_.DrawIndexedPrimitive(gfx::PrimTriangleList, 0, uint32_t(batch.vertexCount), 0, uint32_t(triangles));
    }
    // The material stays set, so more vertices can follow without another begin.
    batch.vertexCount = batch.indexCount = 0;
}
