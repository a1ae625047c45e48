// The interface and its texts drawn through the graphics engine: shapes and glyphs go through the engine's
// immediate 2D and 3D batches, blending through its render-state queue, and the font and character-cache pages
// are alpha-only textures of the engine's texture cache.
#pragma once

#include <string>
#include <vector>

#include "interface/interface_draw_sink.h"
#include "interface/text_backend.h"
#include "platform/gfx/gfx_types.h"

struct Material;

// A text backend whose materials are slots naming engine textures. A slot is looked up by name each time a batch
// begins, so a texture released with the device leaves no dangling pointer: its batches are dropped until the
// page is made again.
class EngineTextBackend final : public TextBackend {
public:
    int CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height, int maxSize) override;
    bool UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width, int height) override;
    void ReleaseTexture(int material) override;
    void Begin2DBatch(int material) override;
    int Add2DVertex(float x, float y, uint32_t colour, float u, float v) override;  // -1 when dropped or full
    void Add2DQuad(int a, int b, int c, int d) override;
    void Flush2DBatch() override;
    void BeginCameraSpace() override;
    void EndCameraSpace() override;
    void Begin3DBatch(int material) override;
    int Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) override;
    void Add3DQuad(int a, int b, int c, int d) override;
    void Flush3DBatch() override;
    void SetAlphaBlend(bool on) override;
    int FindNamedMaterial(const char* name) override;
    // Forgets every slot (after the engine's textures were freed).
    void Clear();

private:
    struct Slot {
        std::string name;
        bool owned = false;  // made by CreateAlphaTexture: released with the slot
    };
    struct OpenBatch {
        bool open = false;
        bool dropped = false;  // its texture is gone: nothing is added or drawn
        int vertices = 0;
    };
    int NewSlot(const char* name, bool owned);
    // The material of a slot; null with missing set when the slot's texture does not exist.
    Material* MaterialOf(int material, bool& missing) const;

    std::vector<Slot> slots_;
    OpenBatch batch2D_, batch3D_;
    bool inCameraSpace_ = false;
    gfx::Matrix savedView_;
};

// The interface sink over the engine: texture states are the built-in interface materials, untextured shapes use
// the default material, ground markers go through the 3D batch in world coordinates.
class EngineDrawSink final : public InterfaceDrawSink {
public:
    void SetAlphaBlend(bool on) override;
    void BeginBatch(int textureState) override;
    void AddQuad(const InterfaceVertex corners[4]) override;
    int BatchVertexCount() const override { return vertices_; }
    void FlushBatch() override;
    void Begin3DBatch() override;
    void Add3DTriangle(const float a[3], const float b[3], const float c[3], uint32_t colour) override;
    void Flush3DBatch() override;

private:
    bool open_ = false;
    int vertices_ = 0;
    int vertices3D_ = 0;
};

extern EngineTextBackend gEngineTextBackend;
extern EngineDrawSink gEngineDrawSink;

// Run when the engine makes its built-in textures: the text backend becomes the engine's, the character caches
// start empty and the font pages are made.
void PrepareEngineTextRenderer();
