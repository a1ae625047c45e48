// Plain types of the graphics device: formats, state numbers, records.
// Numbers are those of the Direct3D 8 device the engine was written against, so that state numbers quoted by the
// engine ("render state 27") keep their meaning. Colours are 0xAARRGGBB. Matrices are 4 x 4 floats, row-major,
// used with row vectors. Texture row 0 is the top; screen y points down; depth runs 0 (near) to 1 (far).
#pragma once

#include <cstdint>

namespace gfx {

enum class Result : int {
    Ok = 0,
    InvalidCall,        // bad arguments or a call in the wrong state
    OutOfMemory,
    OutOfVideoMemory,
    InvalidData,        // a shader text or an image file that cannot be read
    NotAvailable,       // format or feature not supported
    DeviceLost,
    DeviceNotReset,
    Unknown,
};
const char* ResultName(Result r);  // "D3DERR_INVALIDCALL" style names the engine shows in messages

enum Format : uint32_t {
    FmtUnknown = 0,
    FmtA8R8G8B8 = 21,
    FmtX8R8G8B8 = 22,
    FmtR5G6B5 = 23,
    FmtX1R5G5B5 = 24,
    FmtA1R5G5B5 = 25,
    FmtA4R4G4B4 = 26,
    FmtL8 = 50,
    FmtD32 = 71,
    FmtD15S1 = 73,
    FmtD24S8 = 75,
    FmtD16 = 80,
    FmtD24X8 = 77,
    FmtD24X4S4 = 79,
    FmtIndex16 = 101,
    FmtIndex32 = 102,
    FmtDXT1 = 0x31545844,  // four-character codes, as stored in DDS files
    FmtDXT3 = 0x33545844,
};

bool IsCompressed(uint32_t format);
bool IsDepthFormat(uint32_t format);
int BytesPerPixel(uint32_t format);  // 0 for compressed and unknown formats
// Bytes of one row of texels (of 4-texel blocks for DXT) for a width, without padding; 0 for unknown formats.
uint32_t RowBytes(uint32_t format, uint32_t width);
// Rows of texels (or of blocks for DXT) for a height.
uint32_t RowCount(uint32_t format, uint32_t height);

enum RenderState : int {
    RsZEnable = 7, RsFillMode = 8, RsShadeMode = 9, RsZWriteEnable = 14, RsAlphaTestEnable = 15,
    RsLastPixel = 16, RsSrcBlend = 19, RsDestBlend = 20, RsCullMode = 22, RsZFunc = 23, RsAlphaRef = 24,
    RsAlphaFunc = 25, RsDitherEnable = 26, RsAlphaBlendEnable = 27, RsFogEnable = 28, RsSpecularEnable = 29,
    RsFogColor = 34, RsFogTableMode = 35, RsFogStart = 36, RsFogEnd = 37, RsFogDensity = 38,
    RsStencilEnable = 52, RsTextureFactor = 60, RsClipping = 136, RsLighting = 137, RsFogVertexMode = 140,
    RsColorVertex = 141, RsVertexBlend = 151, RsClipPlaneEnable = 152, RsPointSize = 154,
    RsMultisampleAntialias = 161, RsMultisampleMask = 162, RsIndexedVertexBlendEnable = 167,
    RsColorWriteEnable = 168, RsBlendOp = 171,
};
constexpr int RenderStateCount = 172;  // numbers 0..171

enum StageState : int {
    TssColorOp = 1, TssColorArg1 = 2, TssColorArg2 = 3, TssAlphaOp = 4, TssAlphaArg1 = 5, TssAlphaArg2 = 6,
    TssTexCoordIndex = 11, TssAddressU = 13, TssAddressV = 14, TssBorderColor = 15, TssMagFilter = 16,
    TssMinFilter = 17, TssMipFilter = 18, TssMipMapLodBias = 19, TssMaxMipLevel = 20, TssMaxAnisotropy = 21,
    TssTextureTransformFlags = 24, TssAddressW = 25, TssColorArg0 = 26, TssAlphaArg0 = 27, TssResultArg = 28,
};
constexpr int StageStateCount = 29;  // types 0..28
constexpr int MaxStages = 8;

enum TextureOp : uint32_t { TopDisable = 1, TopSelectArg1 = 2, TopSelectArg2 = 3, TopModulate = 4,
                            TopModulate2x = 5, TopModulate4x = 6, TopAdd = 7 };
enum TextureArg : uint32_t { TaDiffuse = 0, TaCurrent = 1, TaTexture = 2, TaTFactor = 3, TaSpecular = 4 };
enum Blend : uint32_t { BlendZero = 1, BlendOne = 2, BlendSrcColor = 3, BlendInvSrcColor = 4, BlendSrcAlpha = 5,
                        BlendInvSrcAlpha = 6, BlendDestAlpha = 7, BlendInvDestAlpha = 8, BlendDestColor = 9,
                        BlendInvDestColor = 10 };
enum Compare : uint32_t { CmpNever = 1, CmpLess = 2, CmpEqual = 3, CmpLessEqual = 4, CmpGreater = 5,
                          CmpNotEqual = 6, CmpGreaterEqual = 7, CmpAlways = 8 };
enum Cull : uint32_t { CullNone = 1, CullCW = 2, CullCCW = 3 };
enum FogMode : uint32_t { FogNone = 0, FogExp = 1, FogExp2 = 2, FogLinear = 3 };
enum Address : uint32_t { AddressWrap = 1, AddressMirror = 2, AddressClamp = 3, AddressBorder = 4 };
enum Filter : uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2, FilterAnisotropic = 3 };
enum TransformType : int { TransformView = 2, TransformProjection = 3, TransformWorld = 256 };
enum PrimitiveType : int { PrimPointList = 1, PrimLineList = 2, PrimLineStrip = 3, PrimTriangleList = 4,
                           PrimTriangleStrip = 5, PrimTriangleFan = 6 };

// Flexible vertex format bits.
enum Fvf : uint32_t { FvfXyz = 0x2, FvfXyzRhw = 0x4, FvfNormal = 0x10, FvfDiffuse = 0x40, FvfSpecular = 0x80,
                      FvfTex1 = 0x100, FvfTex2 = 0x200, FvfTexCountMask = 0xF00 };
uint32_t FvfStride(uint32_t fvf);  // bytes per vertex; 0 for a code without a position
uint32_t VertexCount(int primitiveType, uint32_t primitives);  // vertices or indices a draw reads; 0 for no type
// A draw of no primitives of a known type: it draws nothing and is no error.
bool IsDrawOfNothing(int primitiveType, uint32_t primitives);

enum ClearFlags : uint32_t { ClearTarget = 1, ClearZBuffer = 2, ClearStencil = 4 };
enum Usage : uint32_t { UsageRenderTarget = 1, UsageDepthStencil = 2, UsageWriteOnly = 8, UsageDynamic = 0x200 };
enum LockFlags : uint32_t { LockReadOnly = 0x10, LockNoSysLock = 0x800, LockNoOverwrite = 0x1000,
                            LockDiscard = 0x2000 };
enum Pool : int { PoolDefault = 0, PoolManaged = 1, PoolSystemMem = 2 };
enum CreateFlags : uint32_t { CreateSoftwareVertexProcessing = 0x20, CreateHardwareVertexProcessing = 0x40,
                              CreateMixedVertexProcessing = 0x80 };
enum PresentInterval : uint32_t { PresentIntervalDefault = 0, PresentIntervalOne = 1,
                                  PresentIntervalImmediate = 0x80000000u };

// Capability bits the engine reads.
enum CapsBits : uint32_t {
    Caps2CanRenderWindowed = 0x00080000,
    DevCapsHwTransformAndLight = 0x00010000,
    TexOpCapsModulate2x = 0x00000010,
    TexAddressCapsBorder = 0x00000008,
};

struct Caps {
    uint32_t caps2 = 0;
    uint32_t devCaps = 0;
    uint32_t textureOpCaps = 0;
    uint32_t textureAddressCaps = 0;
    uint32_t vertexShaderVersion = 0;  // 0xFFFE0101 for 1.1
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t maxAnisotropy = 1;
    uint32_t maxVertexShaderConst = 0;
};
constexpr uint32_t VertexShaderVersion11 = 0xFFFE0101;

struct DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;  // Hz; 0 for the adapter's default
    uint32_t format = FmtUnknown;
};

struct PresentParams {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    uint32_t backBufferFormat = FmtX8R8G8B8;
    int multiSampleType = 0;      // 0, or 2..16 samples
    bool windowed = true;
    bool enableAutoDepthStencil = true;
    uint32_t autoDepthStencilFormat = FmtD16;
    bool lockableBackBuffer = false;
    uint32_t refreshRate = 0;     // full screen only
    uint32_t presentInterval = PresentIntervalDefault;
    void* window = nullptr;       // the platform window; null lets the backend make a hidden one
};

struct Viewport {
    uint32_t x = 0, y = 0, width = 0, height = 0;
    float minZ = 0.0f, maxZ = 1.0f;
};

struct Matrix {
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct Point {
    int32_t x = 0, y = 0;
};

struct LockedRect {
    int32_t pitch = 0;      // bytes from one row (of blocks for DXT) to the next
    uint8_t* bits = nullptr;
};

struct SurfaceDesc {
    uint32_t format = FmtUnknown;
    uint32_t usage = 0;
    int pool = PoolManaged;
    uint32_t size = 0;  // bytes
    uint32_t width = 0;
    uint32_t height = 0;
};

// A viewport is usable when it is not empty and lies inside its render target.
inline bool ViewportFitsTarget(const Viewport& vp, const SurfaceDesc& target) {
    return vp.width != 0 && vp.height != 0 && uint64_t(vp.x) + vp.width <= target.width &&
           uint64_t(vp.y) + vp.height <= target.height;
}

constexpr int MaxShaderConstants = 96;  // c0..c95

// The documented power-on values of every render state and stage state, which Get* report until a Set.
uint32_t DefaultRenderState(int state, bool autoDepth);
uint32_t DefaultStageState(int stage, int type);

inline uint32_t FloatBits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float BitsFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

}  // namespace gfx
