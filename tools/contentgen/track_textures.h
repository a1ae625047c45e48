// The textures of the track materials, painted procedurally and written as data/pic/<name>.raw colour files
// (side x side x 3 bytes), where the world's materials find them by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class TrackSurface : uint8_t { Asphalt, Paint, Kerb, Grass, Gravel, Sand, Concrete, Wall, Count };

struct TrackTextureInfo {
    TrackSurface surface;
    const char* materialName;  // the world's material
    const char* textureName;   // data/pic/<textureName>.raw
    uint8_t surfaceKind;       // what the wheels read: 0 tarmac, 1 kerb, 3 grass, 4 sand, 6 concrete, 8 gravel, 9 wall
    uint8_t red, green, blue;  // the flat colour of the material's one-cell grid
};

constexpr int TrackTextureSide = 128;

const std::vector<TrackTextureInfo>& TrackTextureTable();
// side x side pixels of r, g, b.
std::vector<uint8_t> PaintTrackTexture(TrackSurface surface);
// The environment texture of a conditions row's sky (what a shiny body reflects: the sky above, its haze at the
// horizon and the ground below, in the row's light), side x side pixels of r, g, b; written as data/pic/<sky>_E.raw.
constexpr int SkyEnvironmentSide = 64;
std::vector<uint8_t> PaintSkyEnvironment(int row);
// The track textures and the environment textures of every conditions row's sky.
bool GenerateTrackTextures(const std::string& outDir);
