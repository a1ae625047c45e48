// The textures of the track materials, painted procedurally and written as data/pic/<name>.raw colour files
// (side x side x 3 bytes), where the world's materials find them by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// TyreWall is a barrier's face lined with tyres (outside the corners with traps): a wall to the wheels.
enum class TrackSurface : uint8_t { Asphalt, Paint, Kerb, Grass, Gravel, Sand, Concrete, Wall, TyreWall, Count };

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
// The sky picture of a conditions row that the dome shows (the zenith at the middle, the horizon on the inscribed
// circle), with clouds in it: a few fair-weather ones by day, a grey cover when overcast. side x side pixels of
// r, g, b; written as data/pic/<sky>.raw.
constexpr int SkyPictureSide = 256;
std::vector<uint8_t> PaintSkyPicture(int row);
// The track textures, and the sky and environment textures of every conditions row.
bool GenerateTrackTextures(const std::string& outDir);
