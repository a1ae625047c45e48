/*
 * Holds lookup and size arithmetic for the device's numbers, plus the two Texture locking calls
 * that forward to a mip level. RowBytes and RowCount together size a level: both round up to whole
 * 4 x 4 blocks for DXT and count plain texels otherwise. VertexCount turns a primitive count into
 * the vertices a draw must find, and IsDrawOfNothing builds on it. The two Default functions give
 * the values a fresh or reset device starts from. Unknown formats, types and states come back as 0
 * and are not reported as errors.
 */
#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_types.h"

namespace gfx {

const char* ResultName(Result r) {
    switch (r) {
    case Result::Ok: return "S_OK";
    case Result::InvalidCall: return "D3DERR_INVALIDCALL";
    case Result::OutOfMemory: return "E_OUTOFMEMORY";
    case Result::OutOfVideoMemory: return "D3DERR_OUTOFVIDEOMEMORY";
    case Result::InvalidData: return "D3DXERR_INVALIDDATA";
    case Result::NotAvailable: return "D3DERR_NOTAVAILABLE";
    case Result::DeviceLost: return "D3DERR_DEVICELOST";
    case Result::DeviceNotReset: return "D3DERR_DEVICENOTRESET";
    case Result::Unknown: break;
    }
    return "UNKNOWN ERROR";
}

bool IsCompressed(uint32_t format) { return format == FmtDXT1 || format == FmtDXT3; }

bool IsDepthFormat(uint32_t format) {
    return format == FmtD16 || format == FmtD15S1 || format == FmtD24X8 || format == FmtD24S8 ||
           format == FmtD24X4S4 || format == FmtD32;
}

int BytesPerPixel(uint32_t format) {
    switch (format) {
    case FmtA8R8G8B8: case FmtX8R8G8B8: case FmtD32: case FmtD24S8: case FmtD24X8: case FmtD24X4S4: return 4;
    case FmtR5G6B5: case FmtX1R5G5B5: case FmtA1R5G5B5: case FmtA4R4G4B4: case FmtD16: case FmtD15S1: return 2;
    case FmtL8: return 1;
    default: return 0;
    }
}

// A partial block counts as a whole one: a DXT1 row 10 texels wide has (10 + 3) / 4 = 3 blocks, so
// 24 bytes.
uint32_t RowBytes(uint32_t format, uint32_t width) {
    if (format == FmtDXT1) return ((width + 3) / 4) * 8;
    if (format == FmtDXT3) return ((width + 3) / 4) * 16;
    return width * static_cast<uint32_t>(BytesPerPixel(format));
}

uint32_t RowCount(uint32_t format, uint32_t height) {
    return IsCompressed(format) ? (height + 3) / 4 : height;
}

uint32_t VertexCount(int type, uint32_t prims) {
    switch (type) {
    case PrimPointList: return prims;
    case PrimLineList: return prims * 2;
    // Neighbouring lines share a vertex, so 3 lines need 4. Zero lines must stay 0 and not become
    // 1.
    case PrimLineStrip: return prims ? prims + 1 : 0;
    case PrimTriangleList: return prims * 3;
    case PrimTriangleStrip: case PrimTriangleFan: return prims ? prims + 2 : 0;
    default: return 0;
    }
}

// Asking for the vertices of one primitive separates a known type from an unknown one, which gives
// 0 for every count.
bool IsDrawOfNothing(int type, uint32_t prims) { return prims == 0 && VertexCount(type, 1) != 0; }

// Sums the parts in their order within a vertex. Position, diffuse and one texture set (0x142)
// give 12 + 4 + 8 = 24; each texture set counts as two floats.
uint32_t FvfStride(uint32_t fvf) {
    uint32_t stride = 0;
    if (fvf & FvfXyzRhw) stride = 16;
    else if (fvf & FvfXyz) stride = 12;
    else return 0;
    if (fvf & FvfNormal) stride += 12;
    if (fvf & FvfDiffuse) stride += 4;
    if (fvf & FvfSpecular) stride += 4;
    stride += ((fvf & FvfTexCountMask) >> 8) * 8;
    return stride;
}

uint32_t DefaultRenderState(int state, bool autoDepth) {
    switch (state) {
    case RsZEnable: return autoDepth ? 1 : 0;
    case RsFillMode: return 3;
    case RsShadeMode: return 2;
    case RsZWriteEnable: case RsLastPixel: case RsClipping: case RsLighting: case RsColorVertex: return 1;
    case 142: return 1;  // local viewer
    case RsSrcBlend: return BlendOne;
    case RsDestBlend: return BlendZero;
    case RsCullMode: return CullCCW;
    case RsZFunc: return CmpLessEqual;
    case RsAlphaFunc: return CmpAlways;
    // Float states travel as bit patterns, so 1.0f is returned as 0x3F800000.
    case RsFogEnd: case RsFogDensity: case RsPointSize: case 158: return FloatBits(1.0f);
    case 53: case 54: case 55: return 1;  // stencil fail, z fail, pass: keep
    case 56: return CmpAlways;            // stencil function
    case 58: case 59: case RsTextureFactor: case RsMultisampleMask: return 0xFFFFFFFFu;
    case 145: return 1;  // diffuse material source: colour 1
    case 146: return 2;  // specular material source: colour 2
    case RsMultisampleAntialias: return 1;
    case RsColorWriteEnable: return 0xF;
    case RsBlendOp: return 1;
    case 166: return FloatBits(64.0f);  // point size max
    default: return 0;
    }
}

uint32_t DefaultStageState(int stage, int type) {
    switch (type) {
    // Stage 0 modulates and the later stages are off, so a fresh device blends a single texture
    // stage.
    case TssColorOp: return stage == 0 ? TopModulate : TopDisable;
    case TssAlphaOp: return stage == 0 ? TopSelectArg1 : TopDisable;
    case TssColorArg1: case TssAlphaArg1: return TaTexture;
    case TssColorArg2: case TssAlphaArg2: case TssColorArg0: case TssAlphaArg0: case TssResultArg: return TaCurrent;
    case TssTexCoordIndex: return static_cast<uint32_t>(stage);
    case TssAddressU: case TssAddressV: case TssAddressW: return AddressWrap;
    case TssMagFilter: case TssMinFilter: return FilterPoint;
    case TssMaxAnisotropy: return 1;
    default: return 0;
    }
}

// A level out of range yields a null surface and thus InvalidCall; the lock itself is kept by the
// level's surface.
Result Texture::LockRect(uint32_t level, LockedRect& out, const Rect* rect, uint32_t flags) {
    Surface* s = GetSurfaceLevel(level);
    return s ? s->LockRect(out, rect, flags) : Result::InvalidCall;
}

Result Texture::UnlockRect(uint32_t level) {
    Surface* s = GetSurfaceLevel(level);
    return s ? s->UnlockRect() : Result::InvalidCall;
}

}  // namespace gfx
