// Text drawn through the graphics device.
// Textures are alpha-only A4R4G4B4 (colour bits all set, alpha in the top four) with a full mip chain; images
// larger than the size limit are halved first, each texel averaging the alpha of four pixels. The 2D batch holds
// pre-transformed vertices (x, y in pixels of the current render target, z 0, rhw 1, colour, u, v; FVF 0x144),
// the 3D batch camera-space vertices (x, y, z, colour, u, v; FVF 0x142). A flush copies a batch into a dynamic
// vertex and index buffer (discarding locks from 0, rounded to 2048 vertices and 16 indices) and draws it as one
// indexed triangle list, stage 0 modulating the texture by the vertex colour. Blending is left to the callers.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "interface/char_cache.h"
#include "interface/font_file.h"
#include "interface/text_backend.h"
#include "platform/gfx/gfx_device.h"

constexpr int MaxTextMaterials = MaxFontPages + MaxCachePages;
constexpr int TextBatchCapacity = 16384;  // vertices and 16-bit indices of one batch

class DeviceTextBackend : public TextBackend {
public:
    // The device must outlive the backend. ClearFontPages and FreeCharacterCacheTextures run before it goes, so no
    // material number outlives its texture.
    explicit DeviceTextBackend(gfx::Device& device);
    ~DeviceTextBackend() override;
    DeviceTextBackend(const DeviceTextBackend&) = delete;
    DeviceTextBackend& operator=(const DeviceTextBackend&) = delete;

    int CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height, int maxSize) override;
    bool UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width, int height) override;
    void ReleaseTexture(int material) override;
    void Begin2DBatch(int material) override;
    int Add2DVertex(float x, float y, uint32_t colour, float u, float v) override;  // -1 when the batch is full
    void Add2DQuad(int a, int b, int c, int d) override;  // triangles (a, b, c) and (c, d, a)
    void Flush2DBatch() override;
    void BeginCameraSpace() override;
    void EndCameraSpace() override;
    void Begin3DBatch(int material) override;
    int Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) override;
    void Add3DQuad(int a, int b, int c, int d) override;
    void Flush3DBatch() override;
    void SetAlphaBlend(bool on) override;
    int FindNamedMaterial(const char* name) override;  // among this backend's textures, ignoring case

    // Screen units to pixels: x = (scaleX * sx + offsetX + 1) * W, y likewise with H, W and H the integer halves
    // of the render target's size when a 2D batch begins. Full-target mapping (0, 0, 1, 1) until set.
    void Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY);
    // The states of device creation that text relies on (source-alpha blending factors, stage 0 texture times
    // diffuse, stage 1 off, bilinear filtering, no lighting); after creating or resetting the device.
    void ApplyDeviceStates();
    // The dynamic buffers are in the default pool: release them before a device reset; the next flush makes them.
    void ReleaseBuffers();
    gfx::Texture* GetTexture(int material) const;  // null for a free or unknown material

private:
    struct Batch {
        uint32_t fvf = 0;
        uint32_t stride = 0;
        std::vector<uint8_t> vertices;
        std::vector<uint16_t> indices;
        int vertexCount = 0;
        int indexCount = 0;
        int material = NoTextMaterial;
        std::unique_ptr<gfx::VertexBuffer> vertexBuffer;
        std::unique_ptr<gfx::IndexBuffer> indexBuffer;
    };
    struct Slot {
        std::unique_ptr<gfx::Texture> texture;
        std::string name;
    };

    void Begin(Batch& batch, int material);
    int AddVertex(Batch& batch, const void* vertex);
    void AddQuad(Batch& batch, int a, int b, int c, int d);
    void Flush(Batch& batch);
    bool MakeBuffers(Batch& batch);
    bool Upload(Batch& batch);
    void SetState(int state, uint32_t value);
    void SetStageState(int stage, int type, uint32_t value);

    gfx::Device& device_;
    Slot slots_[MaxTextMaterials];
    Batch batch2D_, batch3D_;
    float scale_[4] = {0, 0, 1, 1};  // offset x, offset y, scale x, scale y
    float halfWidth_ = 0, halfHeight_ = 0;
    gfx::Matrix savedView_;
    bool inCameraSpace_ = false;
};
