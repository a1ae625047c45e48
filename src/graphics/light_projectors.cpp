// Light projectors, the shadow pass and the shader objects.
#include "graphics/light_projectors.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "graphics/device_state.h"
#include "graphics/light_map.h"
#include "graphics/mesh.h"
#include "graphics/shadow_fill.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "platform/gfx/texel_convert.h"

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
    if (CreateTextureEntry(name, s.size, s.size, TargetFormat(), t, false, 0, 1, 0) != 0) return nullptr;
    std::snprintf(e.name, sizeof e.name, "%s", name);
    return t;
}

// The projector's casters filled into a grid of `side` samples and reduced into its tile; false when the tile
// could not be written.
bool FillTile(const LightProjector& p, int side, Texture& tile) {
    static SilhouetteGrid grid;
    static std::vector<uint32_t> texels;
    const int n = tile.width;
    if (!tile.texture || n <= 0 || tile.height != n || side % n != 0) return false;
    grid.Clear(side);
    for (int c = 0; c < p.casterCount; ++c) {
        const Mesh* m = p.casters[c].mesh;
        const int instance = p.casters[c].instance;
        if (!m || instance < 0 || size_t(instance) + 1 >= m->silhouetteStart.size()) continue;
        const uint32_t first = m->silhouetteStart[size_t(instance)], end = m->silhouetteStart[size_t(instance) + 1];
        if (end <= first || size_t(end) * 9 > m->silhouette.size()) continue;
        gfx::Matrix toClip;
        MultiplyMatrix(m->matrix, toClip, p.projection);
        grid.Fill(&m->silhouette[size_t(first) * 9], end - first, toClip);
    }
    const uint32_t colour = uint32_t(p.colour[0]) << 16 | uint32_t(p.colour[1]) << 8 | uint32_t(p.colour[2]);
    ReduceSilhouette(grid, side / n, colour, texels);
    if (texels.size() != size_t(n) * size_t(n)) return false;
    gfx::LockedRect r;
    // Discarding gives the texture fresh storage: the copy the last frame samples may still be in use.
    if (tile.texture->LockRect(0, r, nullptr, gfx::LockDiscard) != gfx::Result::Ok) return false;
    bool ok = r.bits != nullptr;
    for (int y = 0; y < n && ok; ++y)
        ok = gfx::PackRow(uint32_t(tile.format), &texels[size_t(y) * size_t(n)], uint32_t(n),
                          static_cast<uint8_t*>(r.bits) + size_t(y) * size_t(r.pitch));
    tile.texture->UnlockRect(0);
    return ok;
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
    // A texel and an eighth to spare all round (the tile is filled at four samples a texel): the outline's
    // extremes fall between rows of samples, so that the fill's rule for edges lying on a row cannot put a level
    // bottom edge into the outermost texels, which would darken the ground along the tile's edge.
    const float b = 2.25f / float(std::max(t, 4));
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
    gActive = n;
    // Each tile is filled at four times its side (twice with the test setting) and each texel is the mean of its
    // block, which softens the outline.
    const int scale = gTestShadows ? 2 : 1;
    TileCounters counters;
    int code = 0;
    for (int i = 0; i < n; ++i) {
        LightProjector& p = gProjectors[i];
        if (p.fixedCone) continue;
        // An unseen projector keeps its place in the allocation, so the others' tiles stay as they were.
        const TileSlot s = AllocateTile(counters, scale * u, u, p.kind);
        p.tile = nullptr;
        if (p.unseen) continue;
        const int size = s.size / scale;  // the tile's side without the test setting
        FitProjection(p, size);
        Texture* tile = TileTexture(s);
        if (!tile) {
            code = 5;
            break;
        }
        if (!FillTile(p, 4 * size, *tile)) {
            code = 4;
            break;
        }
        p.tile = tile;
    }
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
