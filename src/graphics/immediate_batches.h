// The frame protocol (clear-mode stack, frame-latency limiter, scene bracket, present, viewport), the four
// immediate batches that nearly everything is drawn through, and drawing into a texture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gfx/gfx_device.h"

struct Material;
struct Texture;
struct VertexBuffer;
struct IndexBuffer;

constexpr int BatchCapacity = 16384;
constexpr int ClearStackSize = 15;
constexpr int Flush2DTriangleLimit = 5119;  // callers that fill long runs flush above this

struct ImmediateBatch {
    int format = 9;
    uint32_t fvf = 0;
    uint32_t stride = 24;
    uint8_t* vertexCursor = nullptr;
    uint16_t* indexCursor = nullptr;
    std::vector<uint8_t> vertexArray;
    std::vector<uint16_t> indexArray;
    int primitive = gfx::PrimTriangleList;
    int lockedVertices = 0;
    int lockedIndices = 0;
    int vertexCount = 0;
    int triangleCount = 0;
    int startVertex = 0;
    int startIndex = 0;
    int usedVertices = 0;
    int usedIndices = 0;
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    Material* material = nullptr;
    bool Open() const { return vertexCursor != nullptr; }
};
extern ImmediateBatch g2DBatch, g3DBatch, gWheelBatch, gWheelAlphaBatch;

// What the frame start reads from other parts of the program.
struct FrameInputs {
    bool backgroundHidden = false;
    float marginX = 0.0f, marginY = 0.0f;  // the interface's horizontal and vertical margins
    float pictureHeightFactor = 1.0f;
    uint8_t skyColour[3] = {};             // the current camera's sky bytes
};
extern FrameInputs gFrameInputs;

struct FrameState {
    bool frameBegun = false;
    bool frameSkipped = false;
    int blockIndex = 0;
    int clearStack[ClearStackSize] = {};
    int clearCount = 0;
};
extern FrameState gFrame;

// Frame. The clear modes: 0 and 1 clear to black and draw the screen's background picture, 2 leaves the frame to
// the screen (the game view), 3 clears to the scene's sky colour.
enum ClearModeValue : int { ClearModeBackground = 1, ClearModeGameView = 2 };
void ClearStackPush(int mode);
void ClearStackPop();
int ClearStackTop();
void PushBackground(int mode);
void PopBackground();
void LimitFramesAhead();
int BeginFrame();
void BeginFrameClearBlack();
void BeginFrameWithBackground();
void StartScene();
void FinishScene();
inline void EndFrame() { FinishScene(); }
gfx::Result PresentBackBuffer();
void ClearBackBuffer(uint32_t colour, uint32_t flags);
void SetViewportArea(int x, int y, int width, int height);
void ApplyViewport(const gfx::Viewport& vp);
const gfx::Viewport& CurrentViewport();
void ResetTextureStages();

// Batches.
void Set2DScale(float offsetX, float offsetY, float scaleX, float scaleY);
// The 2D mapping in pixels (scale x, scale y, offset x, offset y): kept by a drawing into another target, which
// sets its own, and put back after it.
void Get2DScalePixels(float out[4]);
void Set2DScalePixels(const float in[4]);
void Begin2DBatch(Material* material);
int Add2DVertex(float x, float y, float u, float v, uint32_t colour);
int Add2DVertexPixels(float x, float y, float u, float v, uint32_t colour);
void Add2DTriangle(int a, int b, int c);
void Add2DQuad(int a, int b, int c, int d);
int Get2DTriangleCount();
void Flush2DBatch();
void Set2DLineList();  // the open 2D batch draws lines: every two vertices one line

void Begin3DBatch(Material* material, int vertexCount, int triangleCount);
int Add3DVertex(float x, float y, float z, float u, float v, uint32_t colour);
void Add3DTriangle(int a, int b, int c);
void Add3DQuad(int a, int b, int c, int d);
void Flush3DBatch();
void Set3DLineList();  // the open 3D batch draws lines: every two vertices one line
void BeginWheelBatch(Material* material, int vertexCount, int triangleCount);
int AddWheelVertex(float x, float y, float z, float u, float v, uint32_t colour);
void AddWheelTriangle(int a, int b, int c);
void AddWheelQuad(int a, int b, int c, int d);
void BeginWheelAlphaBatch(Material* material, int vertexCount, int triangleCount);
int AddWheelAlphaVertex(float x, float y, float z, float u, float v, uint32_t colour);
void AddWheelAlphaTriangle(int a, int b, int c);
void FlushWheelBatches();
void FlushBatch(ImmediateBatch& batch);

// Render to texture.
int BeginRenderToTexture(Texture* texture, bool withDepth);
void SetRenderTexture(gfx::Surface* surface, bool withDepth);
void EndRenderToTexture();
gfx::Surface* GetDepthSurface(int size);
bool RenderingToTexture();

// Housekeeping.
int CreateBatchBuffers();
void ReleaseBatchBuffers();
void ReleaseDepthSurfaces();
int DepthSurfaceCount();
void CreateBlockSurfaces();
void ReleaseBlockSurfaces();
void ResetFrameState();  // the state of a new run (tests)
