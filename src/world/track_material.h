// Track materials: what a road or surface object draws with and what the wheels read from it (the surface kind).
// Colours are 4 bytes: red, green, blue, then a flag byte. Column ends are 16.16 positions across a material
// cell; the index grid holds palette indices (four per int in an old world, one otherwise; 255 = none).
#pragma once

#include <cstdint>
#include <vector>

class BinaryStream;
class World;

constexpr int SurfaceKindCount = 17;  // the surface kind indexes the grip and texture-mode tables

struct TrackMaterial {
    uint16_t flags = 0;        // bit 0, 3 from the file; bit 1 average computed; bit 2 in use; bit 4 background
    uint8_t recordFormat = 0;  // 1: the extra ints and floats are in the file
    uint8_t textureFlags = 0;  // bit 0 alpha-blended, bit 1 alpha-tested, bit 2 sky or environment
    char name[16] = {};
    char textureName[16] = {};
    uint8_t average[4] = {};
    uint8_t colour[4] = {};
    uint8_t litColour[4] = {};
    uint8_t kept[4] = {};
    uint8_t rows = 0;
    uint8_t byteA = 0;
    uint8_t paletteCount = 0;
    uint8_t columns = 0;
    uint8_t surfaceKind = 0;
    uint8_t byteB = 0;
    uint8_t spare[2] = {};
    int32_t keptInt = 0;  // read by the bump code as four bytes
    int32_t extraInts[2] = {};
    float extraFloats[3] = {0.0f, 2.0f, 2.0f};
    std::vector<uint32_t> palette;     // paletteCount colours, little-endian bytes r, g, b, flag
    std::vector<int32_t> columnEnds;   // columns entries
    std::vector<int32_t> indexGrid;    // rows x columns entries
    void* texture = nullptr;           // graphics handle
};

// Reads the table of a world file; false (stream failed) on a bad format, a surface kind above 16 or a count
// that does not fit in the file.
bool ReadMaterialTable(BinaryStream& s, int version, std::vector<TrackMaterial>& out);
bool ReadMaterialFormat0(TrackMaterial& m, BinaryStream& s, int version);
bool ReadMaterialFormat1(TrackMaterial& m, BinaryStream& s, int version);
void WriteMaterialTable(BinaryStream& s, const std::vector<TrackMaterial>& table, int format);

// Average colours of every material (old world: four palette indices per cell).
void InitMaterialColours(std::vector<TrackMaterial>& table, bool oldWorld);
// Texture flags from the texture name: "s_sky", "s_env", and the last five characters of a longer name.
uint8_t MaterialTextureFlags(const char* textureName);
void UpdateLitColour(TrackMaterial& m);
// Texture flags and, with graphics on, the texture through the graphics hook.
void PrepareMaterial(World& world, TrackMaterial& m);
// Flags bit 2 on exactly the materials that surfaces use: cross-sections and cloth flags, the strips of swept
// surfaces and the hulls of solid-hull types, so that their textures are preloaded.
void MarkUsedMaterials(World& world);
// Advertising texture names of the built-in groups; our groups have none, so names stay.
void SubstituteAdTexture(char* textureName);
