// The one narrow drawing interface of the interface framework: 2D quads in screen units with one of the
// interface texture states, alpha blending, and the untextured 3D triangles of the ground markers. The
// program draws through the engine's sink (engine_drawing.h); tests record the calls.
#pragma once

#include <cstdint>

// Texture states of the interface batch.
enum InterfaceTextureState : int {
    TexturePanel = 0, TextureSmallPanel = 1, TextureNone = 2, TextureFlags = 3, TextureStateCount = 4,
};

struct InterfaceVertex {
    float x = 0, y = 0;  // screen units, y downwards
    uint32_t colour = 0; // 0xAARRGGBB
    float u = 0, v = 0;
};

class InterfaceDrawSink {
public:
    virtual ~InterfaceDrawSink() = default;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual void BeginBatch(int textureState) = 0;
    // Corners top left, top right, bottom right, bottom left.
    virtual void AddQuad(const InterfaceVertex corners[4]) = 0;
    virtual int BatchVertexCount() const = 0;
    virtual void FlushBatch() = 0;
    // Untextured triangles in world metres (x, y across the ground, z up).
    virtual void Begin3DBatch() = 0;
    virtual void Add3DTriangle(const float a[3], const float b[3], const float c[3], uint32_t colour) = 0;
    virtual void Flush3DBatch() = 0;
};

// The sink drawing goes through; none draws nothing.
extern InterfaceDrawSink* gInterfaceDrawSink;
