// Track light maps cut into square textures, and the small 4 x 4 float matrix functions that the shadow,
// shader-constant and transform code share (row-major, row vectors, translation in row 3).
#pragma once

#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

struct Texture;

struct LightMap {
    int segmentsPerTexture = 0;
    int step = 0;          // rows between the starts of two segments
    int segmentCount = 0;
    int tileSize = 0;
    int overlap = 0;
    int imageWidth = 0, imageHeight = 0;
    int textureCount = 0;
    std::vector<Texture*> textures;  // owned; an entry is null when its texture could not be made
    bool trackMap = false;           // cut from a track's lighting record (the default map is flat)

    void Init();
    void Free();
    void Destroy() { Free(); }
    // Fills the map from width x height pixels of 4 bytes (r, g, b, unused). False, with no textures, when the
    // sizes cannot be tiled (width 0, wider than a tile, no rows, overlap not below the tile).
    bool Create(bool doubled, int width, int height, const uint8_t* pixels, int tile, int overlapRows);
    // Where image row r, column c lies: texture index and texel; false outside the image.
    bool Locate(int row, int column, int& texture, int& tx, int& ty) const;
};

// The A1R5G5B5 texel of one light-map pixel.
uint16_t LightMapTexel(bool doubled, uint8_t r, uint8_t g, uint8_t b);

// The scene's light map: the default one is a flat 8 x 8 map of half the scene's scaled light colour (a channel
// of 510 or more gives 255), doubled when lighting is not over-bright. Needs a device; false without one.
extern LightMap gLightMap;
constexpr int DefaultLightMapSide = 8;
bool CreateDefaultLightMap();
void FreeLightMap();

gfx::Matrix& MultiplyMatrix(const gfx::Matrix& a, gfx::Matrix& out, const gfx::Matrix& b);
void SetIdentity(gfx::Matrix& m);
void SetScaleMatrix(gfx::Matrix& m, float x, float y, float z);
void ScaleMatrixColumns(gfx::Matrix& m, float x, float y, float z);
void TransposeMatrix(gfx::Matrix& m);
// Sends m to four vertex shader constants from reg, transposed as the shaders read it.
void SetMatrixConstants(int reg, const gfx::Matrix& m);
void InvertMatrix(gfx::Matrix& m);
void InvertMatrixTo(gfx::Matrix& out, const gfx::Matrix& m);
inline int ClampTo31(int v) { return v < 0 ? 0 : v > 31 ? 31 : v; }
