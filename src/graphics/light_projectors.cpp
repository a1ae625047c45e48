// Light projectors, the shadow pass and the shader objects.
#include "graphics/light_projectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_shaders.h"

LightProjector gProjectors[MaxProjectors];
bool gTestShadows = false;
bool gAllShadowPoints = false;
gfx::Matrix gLightSpaceMatrix;

namespace {

int gActive = 0;
int gFailure = 0;
ShaderObject* gCurrentShader = nullptr;

uint32_t TargetFormat() {
    return gDeviceState.backBufferFormat ? uint32_t(gDeviceState.backBufferFormat) : uint32_t(gfx::FmtX8R8G8B8);
}

// The square render texture "0~SHTX%d" of one of the four sizes; none for any other size or when it cannot be made.
Texture* ShadowTexture(int size) {
    if (size != 128 && size != 256 && size != 512 && size != 1024) return nullptr;
    char name[16];
    std::snprintf(name, sizeof name, "0~SHTX%d", size);
    if (Texture* t = FindTexture(name); t && t->texture) return t;
    Texture* t = nullptr;
    return CreateTextureEntry(name, size, size, TargetFormat(), t, true, 0, 1, 0) == 0 ? t : nullptr;
}

// The tile table entry of a slot: full tiles from 0, half tiles from 8, quarter tiles from 32.
int TileEntry(const TileSlot& s) {
    if (s.number >= 224) return std::min(32 + (s.number - 224), TileTableSize - 1);
    if (s.number >= 32) return std::min(8 + (s.number - 32), 31);
    return std::min(s.number, 7);
}

struct TileEntryRecord {
    char name[24] = {};
};
TileEntryRecord gTileTable[TileTableSize];

Texture* TileTexture(const TileSlot& s) {
    char name[24];
    std::snprintf(name, sizeof name, "X%dY%d~%d", s.number % s.grid, s.number / s.grid, s.size);
    TileEntryRecord& e = gTileTable[TileEntry(s)];
    Texture* t = e.name[0] ? FindTexture(e.name) : nullptr;
    if (t && std::strcmp(e.name, name) == 0 && t->texture) return t;
    // An entry of another size or place is made again.
    if (t) DestroyTexture(t);
    e.name[0] = 0;
    t = nullptr;
    if (CreateTextureEntry(name, s.size, s.size, TargetFormat(), t, true, 0, 1, 0) != 0) return nullptr;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return t;
}

// One 2D quad over the whole target sampling `source` from (a, a) to (b, b) in texture coordinates.
void DrawTextureQuad(Texture* source, float a0, float a1, float b0, float b1) {
    Material* m = FindMaterial(source, 0, 0, 1, 0, 0);
    if (!m) m = CreateMaterial(source, 0, 0, 1, 0, 0);
    QueueTextureStageState(0, gfx::TssMagFilter, gfx::FilterLinear);
    QueueTextureStageState(0, gfx::TssMinFilter, gfx::FilterLinear);
    QueueTextureStageState(0, gfx::TssAddressU, gfx::AddressClamp);
    QueueTextureStageState(0, gfx::TssAddressV, gfx::AddressClamp);
    const float w = float(gDeviceState.width), h = float(gDeviceState.height);
    // The quad reaches one pixel past every edge, its texture coordinates carried on at the same rate: a row whose
    // centre lies exactly on an edge may be left out by the fill rule, keep the target's old (black) texels and
    // show on the receivers as a dark line along the tile's edge.
    const float du = (b0 - a0) / w, dv = (b1 - a1) / h;
    Begin2DBatch(m);
    const int p = Add2DVertexPixels(-1, -1, a0 - du, a1 - dv, 0xFFFFFFFFu);
    const int q = Add2DVertexPixels(w + 1, -1, b0 + du, a1 - dv, 0xFFFFFFFFu);
    const int r = Add2DVertexPixels(w + 1, h + 1, b0 + du, b1 + dv, 0xFFFFFFFFu);
    const int s = Add2DVertexPixels(-1, h + 1, a0 - du, b1 + dv, 0xFFFFFFFFu);
    Add2DQuad(p, q, r, s);
    Flush2DBatch();
    QueueTextureStageState(0, gfx::TssAddressU, gfx::AddressWrap);
    QueueTextureStageState(0, gfx::TssAddressV, gfx::AddressWrap);
    ApplyTextureFilter();
}

// Rendering goes to the texture: false when the device refused the target.
bool RenderTo(Texture* texture) {
    if (!BeginRenderToTexture(texture, false)) return false;
    gfx::Surface* s = texture->texture ? texture->texture->GetSurfaceLevel(0) : nullptr;
    if (Dev() && s && Dev()->GetRenderTarget() == s) return true;
    EndRenderToTexture();
    return false;
}

// A tile's square in the large target, in its texels.
struct TileArea {
    int x, y, size;
};

// The viewport over a tile's square at a halving level (0 the large target), widened by a margin of texels and
// kept inside that level's target of the given side.
gfx::Viewport AreaViewport(const TileArea& a, int level, int margin, int side) {
    gfx::Viewport vp = CurrentViewport();
    const int x0 = std::max(0, (a.x >> level) - margin), y0 = std::max(0, (a.y >> level) - margin);
    const int x1 = std::min(side, ((a.x + a.size) >> level) + margin);
    const int y1 = std::min(side, ((a.y + a.size) >> level) + margin);
    vp.x = uint32_t(x0);
    vp.y = uint32_t(y0);
    vp.width = uint32_t(std::max(0, x1 - x0));
    vp.height = uint32_t(std::max(0, y1 - y0));
    return vp;
}

// Halves the source into the texture of half its size, over the tiles in use (at the halving `level`, 1 or 2) and
// the texels beside them that the next halving and the tile copies read; 0 or the failure code. Each texel is
// worked out as by one quad over the whole target.
int HalveInto(Texture* source, int size, const TileArea* areas, int count, int level) {
    Texture* target = ShadowTexture(size / 2);
    if (!target) return 3;
    if (!RenderTo(target)) return 4;
    StartScene();
    const float k = 1.0f / float(size);
    for (int i = 0; i < count; ++i) {
        ApplyViewport(AreaViewport(areas[i], level, 3 - level, size / 2));
        DrawTextureQuad(source, k, k, 1.0f + k, 1.0f + k);
    }
    EndRenderToTexture();
    return 0;
}

void MakeTextureMatrix(LightProjector& p, float scaleV) {
    p.textureMatrix = p.projection;
    ScaleMatrixColumns(p.textureMatrix, 0.5f, scaleV, 1.0f);
    p.textureMatrix.m[3][0] += 0.5f;
    p.textureMatrix.m[3][1] += 0.5f;
}

}  // namespace

void LightListAdd(LightProjector& projector, Mesh* mesh, int instance) {
    if (projector.casterCount >= MaxCasters) return;
    projector.casters[projector.casterCount++] = LightCaster{mesh, instance};
}

TileSlot AllocateTile(TileCounters& c, int unit, int u, int kind) {
    TileSlot s;
    if (u >= 64 && kind == 1) {
        s = {unit / 4, 16, 224 + c.first++};
    } else if (u >= 64 && c.third < 8) {
        s = {unit, 4, c.third++};
    } else if (u >= 64) {
        s = {unit / 2, 8, 32 + c.second++};
    } else if (kind == 0 && c.second < 8) {
        s = {unit, 4, c.second++};
    } else {
        s = {unit / 2, 8, 32 + c.first++};
    }
    return s;
}

void FitProjection(LightProjector& p, int t) {
    float dx = p.direction[0], dy = p.direction[1];
    const float len2 = dx * dx + dy * dy;
    if (len2 <= 0.0001f) {
        dx = 0;
        dy = 1;
    } else {
        const float l = std::sqrt(len2);
        dx /= l;
        dy /= l;
    }
    const Mesh* first = p.casterCount ? p.casters[0].mesh : nullptr;
    const float ox = first ? first->matrix.m[3][0] : p.position[0];
    const float oy = first ? first->matrix.m[3][1] : p.position[1];
    float height = p.position[2] - p.baseHeight;
    if (std::fabs(height) < 0.001f) height = 0.001f;
    // The frame: x across the direction, y along it, z the height as a fraction of the projector's.
    gfx::Matrix frame;
    frame.m[0][0] = dy;
    frame.m[0][1] = -dx;
    frame.m[0][2] = 0;
    frame.m[1][0] = dx;
    frame.m[1][1] = dy;
    frame.m[1][2] = 0;
    frame.m[2][0] = 0;
    frame.m[2][1] = 0;
    frame.m[2][2] = height;
    frame.m[3][0] = ox;
    frame.m[3][1] = oy;
    frame.m[3][2] = p.baseHeight;
    gfx::Matrix inverse;
    InvertMatrixTo(inverse, frame);
    auto toFrame = [&inverse](const gfx::Matrix& m, const float* q, float out[3]) {
        float w[3];
        for (int j = 0; j < 3; ++j) w[j] = q[0] * m.m[0][j] + q[1] * m.m[1][j] + q[2] * m.m[2][j] + m.m[3][j];
        for (int j = 0; j < 3; ++j)
            out[j] = w[0] * inverse.m[0][j] + w[1] * inverse.m[1][j] + w[2] * inverse.m[2][j] + inverse.m[3][j];
    };
    float l[3];
    toFrame(gfx::Matrix{}, p.position, l);
    const float lx = l[0], ly = l[1];
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int c = 0; c < p.casterCount; ++c) {
        const Mesh* m = p.casters[c].mesh;
        if (!m) continue;
        const int count = (p.allPoints || gAllShadowPoints) ? m->BoundPointCount() : std::min(8, m->BoundPointCount());
        for (int i = 0; i < count; ++i) {
            float q[3];
            toFrame(m->matrix, &m->boundPoints[size_t(i) * 3], q);
            const float d = 1.0f - q[2];
            if (d <= 0.01f) continue;  // at or above the projector: no shadow on the ground
            const float gx = (q[0] - q[2] * lx) / d, gy = (q[1] - q[2] * ly) / d;
            minX = std::min(minX, gx);
            maxX = std::max(maxX, gx);
            minY = std::min(minY, gy);
            maxY = std::max(maxY, gy);
        }
    }
    const float b = 2.0f / float(std::max(t, 4));
    const float sx = 2.0f * (1.0f - b) / std::max(maxX - minX, 0.001f);
    const float sy = 2.0f * (1.0f - b) / std::max(maxY - minY, 0.001f);
    const float ox2 = -1.0f + b - minX * sx, oy2 = -1.0f + b - minY * sy;
    // Ground projection and fitting: clip = (sx (x - u Lx) + ox w, sy (y - u Ly) + oy w, w / 2, w), w = 1 - u.
    gfx::Matrix g;
    g.m[0][0] = sx;
    g.m[1][1] = sy;
    g.m[2][0] = -lx * sx - ox2;
    g.m[2][1] = -ly * sy - oy2;
    g.m[2][2] = -0.5f;
    g.m[2][3] = -1.0f;
    g.m[3][0] = ox2;
    g.m[3][1] = oy2;
    g.m[3][2] = 0.5f;
    g.m[3][3] = 1.0f;
    MultiplyMatrix(inverse, p.projection, g);
    MakeTextureMatrix(p, -0.5f);
}

void RenderShadowTextures(int n, int u) {
    if (gFailure) return;
    n = std::clamp(n, 0, MaxProjectors);
    // No casters this frame: last frame's projectors must not darken the receivers any more.
    if (n == 0) {
        gActive = 0;
        return;
    }
    for (int i = 0; i < n; ++i) {
        LightProjector& p = gProjectors[i];
        p.tile = nullptr;
        if (!p.fixedCone) continue;
        gfx::Matrix cone;
        const float t = std::tan(p.coneAngle);
        cone.m[2][3] = t != 0 ? 1.0f / t : 0.0f;
        cone.m[3][3] = 0;
        gfx::Matrix inverse;
        InvertMatrixTo(inverse, p.placement);
        MultiplyMatrix(inverse, p.projection, cone);
        MakeTextureMatrix(p, 0.5f);
        p.tile = p.pattern;
    }
    const int largeSize = 16 * u;
    Texture* large = ShadowTexture(largeSize);
    if (!large) {
        gFailure = 1;
        gActive = 0;
        return;
    }
    gActive = n;
    const gfx::Viewport saved = CurrentViewport();
    const bool fogWasOn = gFog.enabled != 0;
    int code = 0;
    // Only the tiles in use are worked on, with the few texels beside them that the halvings read: the whole
    // target of 16 units square (a million texels at the finer shadows) took a clear and two halvings every frame
    // for the two or three tiles of the cars near the camera.
    TileArea areas[MaxProjectors];
    int areaCount = 0;
    {
        TileCounters counters;
        for (int i = 0; i < n; ++i) {
            if (gProjectors[i].fixedCone) continue;
            // An unseen projector keeps its place in the allocation, so the others' tiles stay as they were.
            const TileSlot s = AllocateTile(counters, 4 * u, u, gProjectors[i].kind);
            if (gProjectors[i].unseen) continue;
            areas[areaCount++] = {s.size * (s.number % s.grid), s.size * (s.number / s.grid), s.size};
        }
    }
    if (areaCount == 0) {
        // Every tile would go unsampled: no target is bound, which spares the rasteriser its flushes.
        for (int i = 0; i < n; ++i)
            if (!gProjectors[i].fixedCone) gProjectors[i].tile = nullptr;
    } else if (!RenderTo(large)) {
        code = 2;
    } else {
        if (fogWasOn) SetFogEnabled(false);
        for (int i = 0; i < areaCount; ++i) {
            ApplyViewport(AreaViewport(areas[i], 0, 4, largeSize));
            ClearBackBuffer(0xFFFFFFFFu, gfx::ClearTarget);
        }
        StartScene();
        QueueRenderState(gfx::RsZEnable, 0);
        QueueRenderState(gfx::RsCullMode, gfx::CullNone);
        // The silhouettes are plain colour over white, whatever the drawing before left blending and stages at.
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        QueueRenderState(gfx::RsAlphaTestEnable, 0);
        ResetTextureStages();
        SetStageTexture(0, nullptr);
        SetShaderKind(14, 0, 0);
        TileCounters counters;
        for (int i = 0; i < n; ++i) {
            LightProjector& p = gProjectors[i];
            if (p.fixedCone) continue;
            const TileSlot s = AllocateTile(counters, 4 * u, u, p.kind);
            if (p.unseen) continue;
            gfx::Viewport vp = CurrentViewport();
            vp.x = uint32_t(s.size * (s.number % s.grid));
            vp.y = uint32_t(s.size * (s.number / s.grid));
            vp.width = vp.height = uint32_t(s.size);
            ApplyViewport(vp);
            FitProjection(p, s.size / 4);
            const float colour[4] = {p.colour[0] / 255.0f, p.colour[1] / 255.0f, p.colour[2] / 255.0f, 1.0f};
            if (Dev()) Dev()->SetVertexShaderConstant(84, colour, 1);
            for (int c = 0; c < p.casterCount; ++c) {
                Mesh* m = p.casters[c].mesh;
                if (!m) continue;
                gfx::Matrix mp;
                MultiplyMatrix(m->matrix, mp, p.projection);
                SetMatrixConstants(80, mp);
                for (MeshPart& part : m->parts) {
                    part.SetBuffers();
                    part.DrawRange(p.casters[c].instance, p.casters[c].instance);
                }
            }
        }
        QueueRenderState(gfx::RsCullMode, gfx::CullCCW);
        EndRenderToTexture();
        // Two halvings average 4 x 4 texels into one (one halving with the test setting).
        code = HalveInto(large, largeSize, areas, areaCount, 1);
        int reducedSize = largeSize / 2;
        if (code == 0 && !gTestShadows) {
            code = HalveInto(ShadowTexture(reducedSize), reducedSize, areas, areaCount, 2);
            reducedSize /= 2;
        }
        Texture* reduced = code == 0 ? ShadowTexture(reducedSize) : nullptr;
        const int unit = gTestShadows ? 2 * u : u;
        counters = TileCounters{};
        const bool border = (gDeviceState.caps.textureAddressCaps & gfx::TexAddressCapsBorder) != 0;
        for (int i = 0; i < n && code == 0; ++i) {
            LightProjector& p = gProjectors[i];
            if (p.fixedCone) continue;
            const TileSlot s = AllocateTile(counters, unit, u, p.kind);
            if (p.unseen) {
                p.tile = nullptr;
                continue;
            }
            Texture* tile = TileTexture(s);
            if (!tile) {
                code = 5;
                break;
            }
            p.tile = tile;
            const int x = s.size * (s.number % s.grid), y = s.size * (s.number / s.grid);
            if (!gTestShadows) {
                const int inset = border ? 0 : 1;
                gfx::Rect r{x + inset, y + inset, x + s.size - inset, y + s.size - inset};
                gfx::Point at{inset, inset};
                gfx::Surface* from = reduced->texture ? reduced->texture->GetSurfaceLevel(0) : nullptr;
                gfx::Surface* to = tile->texture ? tile->texture->GetSurfaceLevel(0) : nullptr;
                if (from && to && Dev()) Dev()->CopyRects(from, &r, 1, to, &at);
            } else if (RenderTo(tile)) {
                StartScene();
                const float k = 1.0f / float(reducedSize);
                DrawTextureQuad(reduced, x * k, y * k, (x + s.size) * k, (y + s.size) * k);
                EndRenderToTexture();
            } else {
                code = 4;
            }
        }
    }
    EndRenderToTexture();
    ApplyViewport(saved);
    StartScene();
    if (fogWasOn) SetFogEnabled(true);
    FlushRenderStates();
    if (code) {
        gFailure = code;
        gActive = 0;
    }
}

Texture* GetProjectorTexture(int index) {
    return index >= 0 && index < gActive ? gProjectors[index].tile : nullptr;
}

int ActiveProjectorCount() { return gActive; }
int ShadowFailureCode() { return gFailure; }

void ResetShadowState() {
    gFailure = 0;
    gActive = 0;
    for (TileEntryRecord& e : gTileTable) e.name[0] = 0;
    for (LightProjector& p : gProjectors) p = LightProjector{};
}

// ---- shader objects

void ShaderObject::Upload() { UploadCameraConstants(*this); }

ShaderObject& DefaultShaderObject() {
    static ShaderObject object;
    return object;
}

void SetShaderObject(ShaderObject* object) {
    gCurrentShader = object;
    if (object) object->Upload();
}

void ClearShaderObject() {
    gCurrentShader = nullptr;
    UploadCameraConstants(DefaultShaderObject());
}

ShaderObject* CurrentShaderObject() { return gCurrentShader ? gCurrentShader : &DefaultShaderObject(); }

void UploadCameraConstants(const ShaderObject& o) {
    if (!Dev()) return;
    gfx::Matrix wv, wvp;
    MultiplyMatrix(gTransforms.world, wv, gTransforms.view);
    MultiplyMatrix(wv, wvp, gTransforms.projection);
    SetMatrixConstants(0, wvp);
    Dev()->SetVertexShaderConstant(6, o.raw, 1);
    const gfx::Matrix& l = gLightSpaceMatrix;
    const float c7[4] = {l.m[2][0] + l.m[3][0], l.m[2][1] + l.m[3][1], l.m[2][2] + l.m[3][2], l.m[2][3] + l.m[3][3]};
    Dev()->SetVertexShaderConstant(7, c7, 1);
    const float* a = o.ambient;
    const float* b = o.light;
    const float c8[4] = {b[0] * (1 + a[0]) / 2, b[1] * (1 + a[1]) / 2, b[2] * (1 + a[2]) / 2, (b[3] + a[3]) / 2};
    const float c9[4] = {b[0] * (1 - a[0]) / 2, b[1] * (1 - a[1]) / 2, b[2] * (1 - a[2]) / 2, (b[3] - a[3]) / 2};
    Dev()->SetVertexShaderConstant(8, c8, 1);
    Dev()->SetVertexShaderConstant(9, c9, 1);
    float c10[4] = {0, 0, 0, 0};
    for (int j = 0; j < 3; ++j)
        c10[j] = o.direction[0] * l.m[0][j] + o.direction[1] * l.m[1][j] + o.direction[2] * l.m[2][j];
    Dev()->SetVertexShaderConstant(10, c10, 1);
}
