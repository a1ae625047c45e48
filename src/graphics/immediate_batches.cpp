// Frames, the immediate batches and drawing into textures.
#include "graphics/immediate_batches.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"

// Runs a frame from its first clear to the end of its scene, gathers geometry in four immediate
// batches and redirects drawing into textures. A batch goes through begin, add and flush: begin
// points the cursors at locked device buffers or at arrays in memory, the add functions write
// there, and flush copies the arrays if needed, unlocks, draws and closes the batch. gFrame holds
// the frame flags and the clear stack, gRtt what must be put back after drawing into a texture.
// CreateBatchBuffers has to succeed before a batch can reach the screen.
ImmediateBatch g2DBatch, g3DBatch, gWheelBatch, gWheelAlphaBatch;
FrameInputs gFrameInputs;
FrameState gFrame;

namespace {

// A non-null target means drawing goes to a texture, and the saved fields are what
// EndRenderToTexture puts back. depthSurfaces owns one square depth surface for each size asked
// for, kept until ReleaseDepthSurfaces.
struct RenderTextureState {
    gfx::Surface* target = nullptr;
    int savedWidth = 0, savedHeight = 0;
    gfx::Viewport savedViewport;
    std::map<int, std::unique_ptr<gfx::Surface>> depthSurfaces;
};
RenderTextureState gRtt;
gfx::Viewport gViewport;
float g2DScale[4] = {};  // scale x, scale y, offset x, offset y
std::unique_ptr<gfx::Texture> gBlock[2];

ImmediateBatch* AllBatches[4] = {&g2DBatch, &g3DBatch, &gWheelBatch, &gWheelAlphaBatch};

// For n of zero or more and a positive unit. RoundUp(2049, 2048) is 4096 / 2048 * 2048 = 4096,
// while 2048 stays 2048 and 0 stays 0.
int RoundUp(int n, int unit) { return (n + unit - 1) / unit * unit; }

void InitBatch(ImmediateBatch& b, int format) {
    b.format = format;
    b.fvf = GetVertexFVF(format);
    b.stride = GetVertexStride(format);
    // The arrays are sized once, from the first format's stride. A batch must therefore not move
    // to a format with a wider vertex later, or a full batch would write past the end.
    if (b.vertexArray.empty()) {
        b.vertexArray.resize(size_t(BatchCapacity) * b.stride);
        b.indexArray.resize(BatchCapacity);
    }
}

// Null cursors mark the batch as closed, and the add functions then drop what they are given. The
// buffers, arrays and material stay.
void ResetBatch(ImmediateBatch& b) {
    b.vertexCursor = nullptr;
    b.indexCursor = nullptr;
    b.triangleCount = b.vertexCount = 0;
    b.lockedVertices = b.lockedIndices = 0;
}

// The caller sets b.format first, as InitBatch reads the vertex layout from it.
void BeginBatch(ImmediateBatch& b, Material* material, int vertexCount, int triangleCount) {
    InitBatch(b, b.format);
    // A batch begun again without a flush still holds its locks. They are released here and its
    // geometry is dropped.
    if (b.lockedVertices && b.vertexBuffer) b.vertexBuffer->Unlock();
    if (b.lockedIndices && b.indexBuffer) b.indexBuffer->Unlock();
    ResetBatch(b);
    b.primitive = gfx::PrimTriangleList;
    b.material = material ? material : DefaultMaterial();
    b.vertexCursor = b.vertexArray.data();
    b.indexCursor = b.indexArray.data();
    b.startVertex = b.startIndex = 0;
    // Announced counts write straight into the locked buffers.
    vertexCount = std::min(vertexCount, BatchCapacity);
    // Dividing by 3 first keeps the index count, triangles times 3, within BatchCapacity.
    triangleCount = std::min(triangleCount, BatchCapacity / 3);
    if (vertexCount > 0 && b.vertexBuffer) {
        // The lock is taken in blocks of 2048 vertices, capped at BatchCapacity. If it fails,
        // lockedVertices stays 0 and the cursor stays on the array, so FlushBatch copies the
        // vertices later.
        const int n = std::min(RoundUp(vertexCount, 2048), BatchCapacity);
        uint8_t* p = nullptr;
        if (b.vertexBuffer->Lock(gfx::LockDiscard, p, 0, uint32_t(n)) == 0) {
            b.lockedVertices = n;
            b.usedVertices = 0;
            b.vertexCursor = p;
        }
    }
    // Indices are locked separately from vertices, so one may go straight to its buffer while the
    // other waits in its array. Ten triangles need 30 indices, rounded up to 32.
    if (triangleCount > 0 && b.indexBuffer) {
        const int n = std::min(RoundUp(triangleCount * 3, 16), BatchCapacity);
        uint8_t* p = nullptr;
        if (b.indexBuffer->Lock(gfx::LockDiscard, p, 0, uint32_t(n)) == 0) {
            b.lockedIndices = n;
            b.usedIndices = 0;
            b.indexCursor = reinterpret_cast<uint16_t*>(p);
        }
    }
}

// The limit follows the cursor: the locked range when writing into the buffer, the whole array
// otherwise.
int VertexRoom(const ImmediateBatch& b) { return b.lockedVertices ? b.lockedVertices : BatchCapacity; }
int IndexRoom(const ImmediateBatch& b) { return b.lockedIndices ? b.lockedIndices : BatchCapacity; }

// A closed or full batch drops what is added to it.
int AddVertex24(ImmediateBatch& b, float x, float y, float z, float u, float v, uint32_t colour) {
    if (!b.vertexCursor || b.vertexCount >= VertexRoom(b)) return b.vertexCount;
    // Position at byte 0, colour at 12, texture coordinates at 16. The 24 bytes must equal the
    // stride of the batch's format, because FlushBatch copies vertexCount * stride bytes.
    uint8_t* p = b.vertexCursor + size_t(b.vertexCount) * 24;
    const float xyz[3] = {x, y, z}, uv[2] = {u, v};
    std::memcpy(p, xyz, 12);
    std::memcpy(p + 12, &colour, 4);
    std::memcpy(p + 16, uv, 8);
    // The result is the new vertex's index, which the caller hands to the triangle functions.
    return b.vertexCount++;
}

// The list must hold three indices per triangle. It is taken whole or not at all, so a quad with
// room for only one of its triangles is dropped entirely.
void AddIndices(ImmediateBatch& b, std::initializer_list<int> indices, int triangles) {
    if (!b.indexCursor || (b.triangleCount + triangles) * 3 > IndexRoom(b)) return;
    uint16_t* p = b.indexCursor + size_t(b.triangleCount) * 3;
    for (int i : indices) *p++ = uint16_t(i);
    b.triangleCount += triangles;
}

void BindMaterialForDraw(Material* m, uint32_t fvf) { ApplyMaterial(m ? m : DefaultMaterial(), fvf); }

}  // namespace

// ---- frame ----

void ClearStackPush(int mode) {
    // A push onto a full stack is dropped, just as a pop from an empty one does nothing.
    if (gFrame.clearCount < ClearStackSize) gFrame.clearStack[gFrame.clearCount++] = mode;
}
void ClearStackPop() {
    if (gFrame.clearCount > 0) --gFrame.clearCount;
}
// An empty stack reads as mode 0, so a frame without any pushed mode still gets the black clear
// and the picture.
int ClearStackTop() { return gFrame.clearCount ? gFrame.clearStack[gFrame.clearCount - 1] : 0; }

// Mode 1 stays on top when it is there, and the new mode goes beneath it: pushing 3 onto 0, 1
// gives 0, 3, 1.
void PushBackground(int mode) {
    if (ClearStackTop() == 1 && gFrame.clearCount > 0) {
        ClearStackPop();
        ClearStackPush(mode);
        ClearStackPush(1);
    } else {
        ClearStackPush(mode);
    }
}

// Undoes PushBackground in the same way: with 0, 3, 1 it removes the 3 beneath the top and leaves
// 0, 1.
void PopBackground() {
    if (ClearStackTop() == 1 && gFrame.clearCount > 0) {
        ClearStackPop();
        ClearStackPop();
        ClearStackPush(1);
    } else {
        ClearStackPop();
    }
}

// Keeps the processor from running far ahead of the graphics card. Each frame clears one small
// block texture, then locks the one cleared the frame before; the lock has to wait until the card
// has finished that clear. The pixels themselves are not read.
void LimitFramesAhead() {
    // Set before the early return, so the frame counts as begun even with lagPrevent off.
    gFrame.frameBegun = true;
    if (!gConfig.lagPrevent || !Dev()) return;
    if (gBlock[gFrame.blockIndex]) {
        SetRenderTexture(gBlock[gFrame.blockIndex]->GetSurfaceLevel(0), false);
        ClearBackBuffer(0xFFFF0000u, gfx::ClearTarget);
        EndRenderToTexture();
    }
    // The index flips between 0 and 1, so the block locked now is also the one the next frame
    // clears.
    gFrame.blockIndex ^= 1;
    if (gBlock[gFrame.blockIndex]) {
        gfx::Surface* s = gBlock[gFrame.blockIndex]->GetSurfaceLevel(0);
        gfx::LockedRect r;
        if (s && s->LockRect(r, nullptr, gfx::LockReadOnly | gfx::LockNoSysLock) == gfx::Result::Ok) s->UnlockRect();
    }
}

// Returns 0 with the scene open, or 1 when the frame must be skipped. A false result from
// TestDeviceLost is the one that means the device cannot draw.
int BeginFrame() {
    if (!TestDeviceLost()) return 1;
    StartScene();
    ApplyTextureFilter();
    return 0;
}

void BeginFrameClearBlack() {
    if (gFrame.frameBegun) return;
    LimitFramesAhead();
    // frameSkipped sticks: once it is set, BeginFrame is not tried again until the flag is cleared
    // from outside.
    gFrame.frameSkipped = gFrame.frameSkipped || BeginFrame() != 0;
    if (!gFrame.frameSkipped) ClearBackBuffer(0xFF000000u, gfx::ClearTarget | gfx::ClearZBuffer);
}

void BeginFrameWithBackground() {
    if (gFrame.frameBegun) return;
    // Modes 0 and 1 clear to black and draw the background picture, 3 clears to the sky colour.
    // For other values nothing is begun here, which leaves the frame to BeginFrameClearBlack.
    const int mode = ClearStackTop();
    if (mode == 0 || mode == 1) {
        // Must come before BeginFrame, since its block drawing switches the render target and ends
        // an open scene.
        LimitFramesAhead();
        gFrame.frameSkipped = gFrame.frameSkipped || BeginFrame() != 0;
        if (gFrame.frameSkipped) return;
        ClearBackBuffer(0xFF000000u, gfx::ClearTarget | gfx::ClearZBuffer);
        if (gBackgroundMaterial && !gFrameInputs.backgroundHidden) {
            // The scene starts with wrapping texture addresses, so sampling right at 0 or 1 could
            // blend in the opposite edge. The inset, half a texel of a 1024-texel picture, keeps
            // away from it.
            const float inset = 1.0f / 2048.0f;
            const float f = gFrameInputs.pictureHeightFactor;
            // The factor picks a centred band of the picture: 0.75 gives 0.125 to 0.875. A factor
            // of 1 would give 0 to 1 and is clamped to the inset.
            const float v0 = std::clamp(0.5f - 0.5f * f, inset, 1.0f - inset);
            const float v1 = std::clamp(0.5f + 0.5f * f, inset, 1.0f - inset);
            const float mx = gFrameInputs.marginX, my = gFrameInputs.marginY;
            Begin2DBatch(gBackgroundMaterial);
            // The 2D vertices lie at depth 0, the near end. Writing that depth would hide the
            // world drawn afterwards.
            QueueRenderState(gfx::RsZWriteEnable, 0);
            int a = Add2DVertex(-1 - mx, -1 - my, inset, v0, 0xFFFFFFFFu);
            int b = Add2DVertex(1 + mx, -1 - my, 1 - inset, v0, 0xFFFFFFFFu);
            int c = Add2DVertex(1 + mx, 1 + my, 1 - inset, v1, 0xFFFFFFFFu);
            int d = Add2DVertex(-1 - mx, 1 + my, inset, v1, 0xFFFFFFFFu);
            Add2DQuad(a, b, c, d);
            Flush2DBatch();
            QueueRenderState(gfx::RsZWriteEnable, 1);
        }
    } else if (mode == 3) {
        const uint32_t sky = colours::PackColour(gFrameInputs.skyColour[0], gFrameInputs.skyColour[1],
                                                 gFrameInputs.skyColour[2]);
        LimitFramesAhead();
        gFrame.frameSkipped = gFrame.frameSkipped || BeginFrame() != 0;
        if (!gFrame.frameSkipped) ClearBackBuffer(sky, gfx::ClearTarget | gfx::ClearZBuffer);
    }
}

// Sets stage 0 to texture times vertex colour and turns stage 1 off. Queued states take effect
// with the next FlushRenderStates.
void ResetTextureStages() {
    QueueTextureStageState(0, gfx::TssAddressU, gfx::AddressWrap);
    QueueTextureStageState(0, gfx::TssAddressV, gfx::AddressWrap);
    QueueTextureStageState(1, gfx::TssAddressU, gfx::AddressWrap);
    QueueTextureStageState(1, gfx::TssAddressV, gfx::AddressWrap);
    SetStageTexture(1, nullptr);
    QueueTextureStageState(0, gfx::TssColorOp, gfx::TopModulate);
    QueueTextureStageState(0, gfx::TssColorArg1, gfx::TaTexture);
    QueueTextureStageState(0, gfx::TssColorArg2, gfx::TaDiffuse);
    QueueTextureStageState(1, gfx::TssColorOp, gfx::TopDisable);
    QueueTextureStageState(1, gfx::TssAlphaOp, gfx::TopDisable);
    QueueRenderState(gfx::RsAlphaTestEnable, 0);
    QueueRenderState(gfx::RsSpecularEnable, 0);
}

void StartScene() {
    // A repeated call inside an open scene does nothing, so each drawing path can ask for a scene
    // without checking first.
    if (gDeviceState.inScene || !Dev()) return;
    Dev()->BeginScene();
    for (ImmediateBatch* b : AllBatches) b->usedVertices = b->usedIndices = 0;
    gDeviceState.inScene = true;
    SetStageTexture(0, nullptr);
    SetStageTexture(1, nullptr);
    ResetTextureStages();
    Material* m = DefaultMaterial();
    ApplyMaterial(m, GetVertexFVF(MaterialVertexFormat(m->preLit, !m->reflective && m->projected)));
    ResetWorldTransform();
}

// Waiting batches are drawn while the scene is still open, as draws belong between BeginScene and
// EndScene. The test is on triangles, so a line list, which has none, must be flushed by its own
// caller.
void FinishScene() {
    if (!gDeviceState.inScene) return;
    if (g2DBatch.triangleCount) Flush2DBatch();
    if (g3DBatch.triangleCount) Flush3DBatch();
    if (gWheelBatch.triangleCount) FlushBatch(gWheelBatch);
    if (gWheelAlphaBatch.triangleCount) FlushBatch(gWheelAlphaBatch);
    FlushRenderStates();
    if (Dev()) Dev()->EndScene();
    gDeviceState.inScene = false;
}

gfx::Result PresentBackBuffer() { return Dev() ? Dev()->Present() : gfx::Result::InvalidCall; }

// Depth is cleared to 1.0, the far end of the range, and stencil to 0.
void ClearBackBuffer(uint32_t colour, uint32_t flags) {
    if (Dev()) Dev()->Clear(flags, colour, 1.0f, 0);
}

// A width or height of zero or less means the whole current target, so 0, 0, 0, 0 covers it all.
// gViewport is updated even without a device.
void SetViewportArea(int x, int y, int width, int height) {
    gViewport.x = uint32_t(std::max(x, 0));
    gViewport.y = uint32_t(std::max(y, 0));
    gViewport.width = uint32_t(width > 0 ? width : gDeviceState.width);
    gViewport.height = uint32_t(height > 0 ? height : gDeviceState.height);
    gViewport.minZ = 0.0f;
    gViewport.maxZ = 1.0f;
    if (gViewport.width && gViewport.height && Dev()) Dev()->SetViewport(gViewport);
}

void ApplyViewport(const gfx::Viewport& vp) {
    gViewport = vp;
    if (vp.width && vp.height && Dev()) Dev()->SetViewport(vp);
}

const gfx::Viewport& CurrentViewport() { return gViewport; }

// ---- batches ----

void Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY) {
    // Integer halves of the target size, as the layouts were tuned with.
    const int w = gDeviceState.width / 2, h = gDeviceState.height / 2;
    // Layout coordinates run from -1 to 1. On a 1024 x 768 target with scale 1 and offset 0, w is
    // 512 and h is 384, so x = -1 gives -512 + 512 = 0 and x = 1 gives 1024.
    g2DScale[0] = scaleX * float(w);
    g2DScale[1] = scaleY * float(h);
    g2DScale[2] = (offsetX + 1.0f) * float(w);
    g2DScale[3] = (offsetY + 1.0f) * float(h);
}

// Hands out the raw pixel mapping, so a caller can change the scale for a while and restore it
// exactly with Set2DScalePixels.
void Get2DScalePixels(float out[4]) { std::copy(std::begin(g2DScale), std::end(g2DScale), out); }
void Set2DScalePixels(const float in[4]) { std::copy(in, in + 4, std::begin(g2DScale)); }

// No counts are announced, so 2D geometry gathers in the arrays and FlushBatch locks only what was
// really added.
void Begin2DBatch(Material* material) {
    g2DBatch.format = 12;
    BeginBatch(g2DBatch, material, 0, 0);
}

int Add2DVertexPixels(float x, float y, float u, float v, uint32_t colour) {
    ImmediateBatch& b = g2DBatch;
    if (!b.vertexCursor || b.vertexCount >= VertexRoom(b)) return b.vertexCount;
    // Position with z and w at byte 0, colour at 16, texture coordinates at 20: 28 bytes, which
    // must equal the stride of format 12.
    uint8_t* p = b.vertexCursor + size_t(b.vertexCount) * 28;
    const float xyzw[4] = {x, y, 0.0f, 1.0f}, uv[2] = {u, v};
    std::memcpy(p, xyzw, 16);
    std::memcpy(p + 16, &colour, 4);
    std::memcpy(p + 20, uv, 8);
    return b.vertexCount++;
}

int Add2DVertex(float x, float y, float u, float v, uint32_t colour) {
    return Add2DVertexPixels(x * g2DScale[0] + g2DScale[2], y * g2DScale[1] + g2DScale[3], u, v, colour);
}

void Add2DTriangle(int a, int b, int c) { AddIndices(g2DBatch, {a, b, c}, 1); }
// The corners must follow the outline in order, since the two triangles share the diagonal from a
// to c.
void Add2DQuad(int a, int b, int c, int d) { AddIndices(g2DBatch, {a, b, c, c, d, a}, 2); }
int Get2DTriangleCount() { return g2DBatch.triangleCount; }
void Flush2DBatch() { FlushBatch(g2DBatch); }
// Call it after Begin2DBatch, which sets the triangle list again. Each pair of vertices then makes
// a line and indices are not used.
void Set2DLineList() { g2DBatch.primitive = gfx::PrimLineList; }

// Nonzero counts lock the buffers at once, and the rounded count becomes the limit. Announce at
// least as many as will be added, because the surplus is dropped.
void Begin3DBatch(Material* m, int vertexCount, int triangleCount) {
    g3DBatch.format = 9;
    BeginBatch(g3DBatch, m, vertexCount, triangleCount);
}
int Add3DVertex(float x, float y, float z, float u, float v, uint32_t colour) {
    return AddVertex24(g3DBatch, x, y, z, u, v, colour);
}
void Add3DTriangle(int a, int b, int c) { AddIndices(g3DBatch, {a, b, c}, 1); }
void Add3DQuad(int a, int b, int c, int d) { AddIndices(g3DBatch, {a, b, c, c, d, a}, 2); }
void Flush3DBatch() { FlushBatch(g3DBatch); }
void Set3DLineList() { g3DBatch.primitive = gfx::PrimLineList; }

void BeginWheelBatch(Material* m, int vertexCount, int triangleCount) {
    gWheelBatch.format = 9;
    BeginBatch(gWheelBatch, m, vertexCount, triangleCount);
}
int AddWheelVertex(float x, float y, float z, float u, float v, uint32_t colour) {
    return AddVertex24(gWheelBatch, x, y, z, u, v, colour);
}
void AddWheelTriangle(int a, int b, int c) { AddIndices(gWheelBatch, {a, b, c}, 1); }
void AddWheelQuad(int a, int b, int c, int d) { AddIndices(gWheelBatch, {a, b, c, c, d, a}, 2); }
void BeginWheelAlphaBatch(Material* m, int vertexCount, int triangleCount) {
    gWheelAlphaBatch.format = 9;
    BeginBatch(gWheelAlphaBatch, m, vertexCount, triangleCount);
}
int AddWheelAlphaVertex(float x, float y, float z, float u, float v, uint32_t colour) {
    return AddVertex24(gWheelAlphaBatch, x, y, z, u, v, colour);
}
void AddWheelAlphaTriangle(int a, int b, int c) { AddIndices(gWheelAlphaBatch, {a, b, c}, 1); }

// Solid wheels are drawn before the blended ones, which mix with what is already there. A null
// cursor means the batch was not begun or is already flushed.
void FlushWheelBatches() {
    if (gWheelBatch.vertexCursor) FlushBatch(gWheelBatch);
    if (gWheelAlphaBatch.vertexCursor) {
        QueueRenderState(gfx::RsAlphaBlendEnable, 1);
        FlushBatch(gWheelAlphaBatch);
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    }
}

// Draws the batch and closes it. Vertices and indices that were gathered in the arrays are copied
// into the device buffers first; if a lock fails, drawable turns false and the geometry is
// discarded without a draw.
void FlushBatch(ImmediateBatch& b) {
    bool drawable = true;
    if (!b.lockedVertices) {
        // Returns before ResetBatch, so an empty batch that gathers in the array stays open for
        // more vertices.
        if (b.vertexCount == 0) return;
        b.lockedVertices = std::min(RoundUp(b.vertexCount, 2048), BatchCapacity);
        b.startVertex = 0;
        b.usedVertices = 0;
        uint8_t* p = nullptr;
        if (b.vertexBuffer && b.vertexBuffer->Lock(gfx::LockDiscard, p, 0, uint32_t(b.lockedVertices)) == 0)
            std::memcpy(p, b.vertexArray.data(), size_t(b.vertexCount) * b.stride);
        else
            drawable = false;
    }
    // The buffer must be unlocked before the draw can read from it.
    if (b.vertexBuffer) b.vertexBuffer->Unlock();
    b.usedVertices += b.lockedVertices;
    if (b.primitive == gfx::PrimTriangleList) {
        if (!b.lockedIndices) {
            b.lockedIndices = std::min(RoundUp(b.triangleCount * 3, 16), BatchCapacity);
            b.startIndex = 0;
            b.usedIndices = 0;
            uint8_t* p = nullptr;
            // Without triangles there is nothing to lock or copy, and the draw below is left out
            // too.
            if (b.lockedIndices > 0) {
                if (b.indexBuffer && b.indexBuffer->Lock(gfx::LockDiscard, p, 0, uint32_t(b.lockedIndices)) == 0)
                    std::memcpy(p, b.indexArray.data(), size_t(b.triangleCount) * 3 * 2);
                else
                    drawable = false;
            }
        }
        if (b.indexBuffer) b.indexBuffer->Unlock();
        b.usedIndices += b.lockedIndices;
        if (drawable && b.triangleCount > 0 && Dev()) {
            BindVertexBuffer(b.vertexBuffer);
            BindIndexBuffer(b.indexBuffer, uint32_t(b.startVertex));
            BindMaterialForDraw(b.material, b.fvf);
            // Pending states must reach the device before the draw, or it would use the old ones.
            FlushRenderStates();
            Dev()->DrawIndexedPrimitive(gfx::PrimTriangleList, 0, uint32_t(b.vertexCount), uint32_t(b.startIndex),
                                        uint32_t(b.triangleCount));
        }
    } else if (drawable && b.vertexCount > 0 && Dev()) {
        // A line takes two vertices, so 10 vertices make 5 lines, and an odd one at the end is not
        // drawn.
        const int count = b.primitive == gfx::PrimLineList ? b.vertexCount / 2 : b.vertexCount;
        BindVertexBuffer(b.vertexBuffer);
        BindMaterialForDraw(b.material, b.fvf);
        FlushRenderStates();
        Dev()->DrawPrimitive(b.primitive, uint32_t(b.startVertex), uint32_t(count));
    }
    ResetBatch(b);
}

// ---- render to texture ----

bool RenderingToTexture() { return gRtt.target != nullptr; }

// The old scene is finished first, so that waiting batches land in the old target. On 0 the scene
// is open again and the target unchanged. On 1 no scene is open: the caller starts one, and starts
// another after EndRenderToTexture.
int BeginRenderToTexture(Texture* texture, bool withDepth) {
    FinishScene();
    gfx::Surface* s = texture && texture->texture ? texture->texture->GetSurfaceLevel(0) : nullptr;
    if (!s) {
        StartScene();
        return 0;
    }
    SetRenderTexture(s, withDepth);
    return 1;
}

void SetRenderTexture(gfx::Surface* surface, bool withDepth) {
    // The size is saved only on the first switch. Going straight from one texture to another would
    // otherwise save the texture's size as the screen's.
    if (!gRtt.target) {
        gRtt.savedWidth = gDeviceState.width;
        gRtt.savedHeight = gDeviceState.height;
    }
    gRtt.target = surface;
    if (!surface || !Dev()) return;
    const gfx::SurfaceDesc desc = surface->GetDesc();
    // From here on the viewport and Set2DScale work with the texture's size instead of the
    // screen's.
    gDeviceState.width = int(desc.width);
    gDeviceState.height = int(desc.height);
    gfx::Surface* depth = withDepth ? GetDepthSurface(int(desc.width)) : nullptr;
    Dev()->SetRenderTarget(surface, depth);
    gRtt.savedViewport = gViewport;
    SetViewportArea(0, 0, 0, 0);
    // Without a depth surface there is nothing to test against, so depth testing goes off until
    // EndRenderToTexture.
    QueueRenderState(gfx::RsZEnable, withDepth ? 1 : 0);
    FlushRenderStates();
}

void EndRenderToTexture() {
    if (gRtt.target) {
        // Finishes the scene before the target changes, so that waiting triangles still land in
        // the texture.
        FinishScene();
        gDeviceState.width = gRtt.savedWidth;
        gDeviceState.height = gRtt.savedHeight;
        if (Dev()) Dev()->SetRenderTarget(gDeviceState.savedTarget, gDeviceState.savedDepth);
        gRtt.target = nullptr;
        ApplyViewport(gRtt.savedViewport);
    }
    // Runs even when no texture was the target, so depth testing is on after each call.
    QueueRenderState(gfx::RsZEnable, 1);
    FlushRenderStates();
}

// Size 0 means the main depth buffer. Other surfaces are size x size and SetRenderTexture passes
// the width, so a texture drawn with depth must not be taller than it is wide. The map keeps
// ownership of the result.
gfx::Surface* GetDepthSurface(int size) {
    if (!Dev()) return nullptr;
    if (size == 0) return gDeviceState.savedDepth;
    auto it = gRtt.depthSurfaces.find(size);
    if (it != gRtt.depthSurfaces.end()) return it->second.get();
    std::unique_ptr<gfx::Surface> s;
    // A failure is not remembered, so the next request for this size tries again.
    if (Dev()->CreateDepthStencilSurface(uint32_t(size), uint32_t(size), gfx::FmtD16, 0, s) != gfx::Result::Ok)
        return nullptr;
    gfx::Surface* raw = s.get();
    gRtt.depthSurfaces[size] = std::move(s);
    return raw;
}

// ---- housekeeping ----

int CreateBatchBuffers() {
    ReleaseBatchBuffers();
    InitBatch(g2DBatch, 12);
    for (ImmediateBatch* b : {&g3DBatch, &gWheelBatch, &gWheelAlphaBatch}) InitBatch(*b, 9);
    int result = 0;
    const uint32_t usage = gfx::UsageDynamic | gfx::UsageWriteOnly;
    for (ImmediateBatch* b : AllBatches) {
        b->usedVertices = b->usedIndices = 0;
        if (VertexBuffer::Create(b->format, usage, b->fvf, BatchCapacity, b->vertexBuffer) != 0) result = -1;
        if (IndexBuffer::Create(0, usage, BatchCapacity, b->indexBuffer) != 0) result = -1;
    }
    return result;
}

void ReleaseBatchBuffers() {
    for (ImmediateBatch* b : AllBatches) {
        delete b->vertexBuffer;
        delete b->indexBuffer;
        b->vertexBuffer = nullptr;
        b->indexBuffer = nullptr;
        // A cursor may still point into a buffer just deleted; clearing it closes the batch. The
        // memory arrays are kept for the next buffers.
        ResetBatch(*b);
    }
}

// Pointers that GetDepthSurface handed out are no longer valid after this.
void ReleaseDepthSurfaces() { gRtt.depthSurfaces.clear(); }
int DepthSurfaceCount() { return int(gRtt.depthSurfaces.size()); }

void CreateBlockSurfaces() {
    for (int i = 0; i < 2; ++i) {
        gBlock[i].reset();
        if (!Dev() || Dev()->CreateTexture(2, 2, 1, gfx::UsageRenderTarget, gfx::FmtR5G6B5, gfx::PoolDefault,
                                           gBlock[i]) != gfx::Result::Ok) {
            // The slot stays null after a failure, and LimitFramesAhead then leaves that block
            // out.
            gBlock[i].reset();
            GfxLog("Could not create BlockSurf[%d]", i);
        }
    }
}

void ReleaseBlockSurfaces() {
    gBlock[0].reset();
    gBlock[1].reset();
}

void ResetFrameState() {
    gFrame = FrameState{};
    gFrameInputs = FrameInputs{};
    // Only forgets the target; the device is not switched back, which is the work of
    // EndRenderToTexture.
    gRtt.target = nullptr;
    // With a zero scale Add2DVertex puts each vertex at pixel 0, 0, so Set2DScale must run before
    // 2D drawing.
    std::fill(std::begin(g2DScale), std::end(g2DScale), 0.0f);
}
