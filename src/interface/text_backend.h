// The narrow drawing interface that text and font pages need of the graphics device: alpha-only textures, one
// cell update, and the 2D batch of pre-transformed vertices in screen units. The real device plugs in here; tests
// use a recording fake.
#pragma once

#include <cstdint>

constexpr int NoTextMaterial = -1;

class TextBackend {
public:
    virtual ~TextBackend() = default;
    // Makes an alpha-only texture from 32-bit ARGB pixels (the device may reduce it to maxSize texels).
    // Returns the material, or NoTextMaterial.
    virtual int CreateAlphaTexture(const char* name, const uint32_t* pixels, int width, int height,
                                   int maxSize) = 0;
    // Writes a block of pixels into a texture made above (and its smaller levels).
    virtual bool UpdateTextureBlock(int material, int x, int y, const uint32_t* pixels, int width,
                                    int height) = 0;
    virtual void ReleaseTexture(int material) = 0;
    // The 2D batch: screen units, y downwards.
    virtual void Begin2DBatch(int material) = 0;
    virtual int Add2DVertex(float x, float y, uint32_t colour, float u, float v) = 0;  // vertex index
    virtual void Add2DQuad(int a, int b, int c, int d) = 0;
    virtual void Flush2DBatch() = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual int FindNamedMaterial(const char* name) = 0;  // a built-in texture, or NoTextMaterial
};

// The backend text and fonts draw through; none until the graphics start.
extern TextBackend* gTextBackend;
