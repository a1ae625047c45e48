// The narrow drawing interface that text and font pages need of the graphics device: alpha-only textures, one
// cell update, the 2D batch of pre-transformed vertices in screen units and the 3D batch in camera space. The
// device plugs in through DeviceTextBackend; tests also use a recording fake.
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
    // The 3D batch: camera-space positions while the view is the identity (BeginCameraSpace .. EndCameraSpace).
    virtual void BeginCameraSpace() = 0;
    virtual void EndCameraSpace() = 0;  // the view transform of before BeginCameraSpace again
    virtual void Begin3DBatch(int material) = 0;
    virtual int Add3DVertex(float x, float y, float z, uint32_t colour, float u, float v) = 0;
    virtual void Add3DQuad(int a, int b, int c, int d) = 0;
    virtual void Flush3DBatch() = 0;
    virtual void SetAlphaBlend(bool on) = 0;
    virtual int FindNamedMaterial(const char* name) = 0;  // a built-in texture, or NoTextMaterial
};

// The backend text and fonts draw through; none until the graphics start.
extern TextBackend* gTextBackend;
