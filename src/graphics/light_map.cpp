// Light maps and 4 x 4 matrix functions.
#include "graphics/light_map.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/textures.h"
#include "platform/gfx/matrix_maths.h"

// Cuts an image into strips of rows, packs them side by side into square 16-bit textures, and
// supplies the row-vector matrix arithmetic behind transforms and shader constants. Create frees
// the old textures, works out the layout, then fills one texture at a time; Locate reads that same
// layout to turn an image position into a texture and texel. The default map goes through Create
// as well. Free finds the textures again by rebuilding their numbered names, so both must format
// them alike.
void LightMap::Init() {
    imageWidth = imageHeight = 0;
    textureCount = 0;
    textures.clear();
}

void LightMap::Free() {
    // A device reset frees every texture: only those the texture table still holds under their names are ours.
    for (size_t i = 0; i < textures.size(); ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "!!LMAP%02d", int(i));
        if (textures[i] && FindTexture(name) == textures[i]) DestroyTexture(textures[i]);
    }
    textures.clear();
    textureCount = 0;
}

// Five bits a channel, with the top bit left 0. Doubling divides by 4 instead of 8 and needs the
// clamp: 200 gives 50, held to 31, against 25 undoubled.
uint16_t LightMapTexel(bool doubled, uint8_t r, uint8_t g, uint8_t b) {
    auto c = [doubled](uint8_t v) { return doubled ? ClampTo31(v / 4) : v / 8; };
    return uint16_t((c(r) << 10) | (c(g) << 5) | c(b));
}

bool LightMap::Create(bool doubled, int width, int height, const uint8_t* pixels, int tile, int overlapRows) {
    Free();
    // A width of 0 or wider than a tile would divide by zero or place no segment: the caller keeps the default.
    if (width <= 0 || width > tile || height <= 0 || overlapRows < 0 || overlapRows >= tile || !pixels) return false;
    tileSize = tile;
    overlap = overlapRows;
    imageWidth = width;
    imageHeight = height;
    segmentsPerTexture = tile / width;
    step = tile - overlapRows;
    // Both counts round up. With tile 256, width 64, overlap 8 and height 1000, step is 248,
    // giving 5 segments, 4 to a texture, so 2 textures.
    segmentCount = (height + step - 1) / step;
    textureCount = (segmentCount + segmentsPerTexture - 1) / segmentsPerTexture;
    textures.assign(size_t(textureCount), nullptr);
    int row = 0;
    int segment = 0;
    for (int i = 0; i < textureCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "!!LMAP%02d", i);
        Texture* t = nullptr;
        gfx::LockedRect r{};
        const bool made = CreateTextureEntry(name, tile, tile, gfx::FmtA1R5G5B5, t, false, 0, 1, 0) == 0 && t &&
                          t->texture && t->texture->LockRect(0, r, nullptr, 0) == gfx::Result::Ok;
        textures[size_t(i)] = made ? t : nullptr;
        for (int j = 0; j < segmentsPerTexture && segment < segmentCount; ++j, ++segment) {
            for (int y = 0; y < tile; ++y) {
                // The modulo wraps the last segment past the image's bottom to its top rows, so
                // every tile row gets a source.
                const int source = (row + y) % height;
                if (!made) continue;
                auto* out = reinterpret_cast<uint16_t*>(r.bits + size_t(y) * r.pitch) + size_t(j) * width;
                const uint8_t* in = pixels + size_t(source) * width * 4;
                for (int x = 0; x < width; ++x) out[x] = LightMapTexel(doubled, in[x * 4], in[x * 4 + 1], in[x * 4 + 2]);
            }
            // Advances even when the texture was not made, so later textures still hold the rows
            // Locate expects.
            row = ((row + tile - overlapRows) % height + height) % height;
        }
        if (made) t->texture->UnlockRect(0);
    }
    return true;
}

LightMap gLightMap;

bool CreateDefaultLightMap() {
    gLightMap.Free();
    if (!Dev()) return false;
    uint8_t half[3];
    for (int k = 0; k < 3; ++k) {
        const int scaled = gSceneLight.sun[k];
        half[k] = uint8_t(scaled >= 510 ? 255 : std::max(scaled, 0) / 2);
    }
    uint8_t pixels[DefaultLightMapSide * DefaultLightMapSide * 4];
    for (int i = 0; i < DefaultLightMapSide * DefaultLightMapSide; ++i) {
        pixels[i * 4] = half[0];
        pixels[i * 4 + 1] = half[1];
        pixels[i * 4 + 2] = half[2];
        pixels[i * 4 + 3] = 0;
    }
    // Halving and doubling cancel out: a scaled 100 is stored as 50, and 50 / 4 gives 12, as 100 /
    // 8 would.
    return gLightMap.Create(gOverBright == 0, DefaultLightMapSide, DefaultLightMapSide, pixels, DefaultLightMapSide, 0);
}

void FreeLightMap() { gLightMap.Free(); }

bool LightMap::Locate(int row, int column, int& texture, int& tx, int& ty) const {
    if (step <= 0 || segmentsPerTexture <= 0 || row < 0 || row >= imageHeight || column < 0 || column >= imageWidth)
        return false;
    // A row in an overlap resolves to the later segment: with step 248, row 250 is row 2 of
    // segment 1.
    const int k = row / step;
    texture = k / segmentsPerTexture;
    tx = column + (k % segmentsPerTexture) * imageWidth;
    ty = row - k * step;
    return true;
}

gfx::Matrix& MultiplyMatrix(const gfx::Matrix& a, gfx::Matrix& out, const gfx::Matrix& b) {
    // The product is built in a temporary, so out may be a or b. With row vectors, a applies
    // first.
    gfx::Matrix t;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            t.m[i][j] = s;
        }
    out = t;
    return out;
}

void SetIdentity(gfx::Matrix& m) { m = gfx::Matrix{}; }

void SetScaleMatrix(gfx::Matrix& m, float x, float y, float z) {
    std::memset(m.m, 0, sizeof m.m);
    m.m[0][0] = x;
    m.m[1][1] = y;
    m.m[2][2] = z;
    m.m[3][3] = 1;
}

// Same as multiplying by a scale matrix on the right, so the translation row scales too; the w
// column stays.
void ScaleMatrixColumns(gfx::Matrix& m, float x, float y, float z) {
    for (auto& row : m.m) {
        row[0] *= x;
        row[1] *= y;
        row[2] *= z;
    }
}

void TransposeMatrix(gfx::Matrix& m) {
    // Starting above the diagonal swaps each pair once; a full loop would swap everything back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j) std::swap(m.m[i][j], m.m[j][i]);
}

void SetMatrixConstants(int reg, const gfx::Matrix& m) {
    // Transposes a copy, leaving the caller's matrix as it was.
    gfx::Matrix t = m;
    TransposeMatrix(t);
    if (Dev()) Dev()->SetVertexShaderConstant(reg, &t.m[0][0], 4);
}

void InvertMatrix(gfx::Matrix& m) { gfx::MatrixInverse(m, m); }
void InvertMatrixTo(gfx::Matrix& out, const gfx::Matrix& m) { gfx::MatrixInverse(out, m); }
