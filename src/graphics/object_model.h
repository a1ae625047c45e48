// Object models: the in-memory form of every 3D shape (car bodies and parts, wheels, world objects, helmet,
// human figures), read from "VQEOBJ" files or from the object bodies that other files embed.
// Positions are 16.16 metres, angles 65536 units per turn; texture scales and offsets are bytes in 1/64 units.
// A model is a tree: children are owned by their parent; the top-level record is owned by its caller.
#pragma once

#include <cstdint>
#include <vector>

struct Material;        // resolved per surface by PrepareObjectModelMaterials; made by the device side
struct RenderGeometry;  // the last geometry built from a model (render_build.h)

constexpr int MaxModelLods = 4;          // the record holds four level-of-detail distances
constexpr int MaxModelPoints = 16384;    // a triangle corner holds its point index in 14 bits
constexpr int MaxModelGroupColumns = 256;  // a triangle names its group in one byte
constexpr int MaxModelGroupRows = 256;
constexpr int MaxModelTextures = 256;    // a surface names its texture in one byte
constexpr int MaxModelSurfaces = 4096;
constexpr int MaxModelMappings = 65536;  // a group names its mapping in 16 bits
constexpr int MaxModelParts = 32;        // a part mask has 32 bits
constexpr int MaxModelDepth = 16;        // nesting of child objects, so a file cannot exhaust the stack
constexpr int ModelPartNameLength = 8;

constexpr uint16_t CornerIndexMask = 0x3FFF;
constexpr uint16_t CornerOnAxis = 0x4000;    // the point lies on the replication axis
constexpr uint16_t CornerUsesTwin = 0x8000;  // mirrored twin, or in a replicated model the next copy's point

struct ObjectGroup {
    uint8_t red, green, blue;
    uint8_t flags;      // bit 0 colour used unlit, bit 2 lit mesh instance normals point up
    char name[10];      // zero-filled
    uint16_t mappingIndex;

    bool operator==(const ObjectGroup&) const = default;
};

struct ObjectPoint {
    uint8_t flags;           // bit 0 mirrored twin at -x, bit 1 on the mirror plane, bits 6-7 darkening shift
    uint8_t transformIndex;  // bone or part placement of skinned models
    int32_t x, y, z;

    bool operator==(const ObjectPoint&) const = default;
};

struct ObjectTriangle {
    uint8_t flags;       // bit 0 also mirrored in x with reversed winding, bit 4 changes sides when flipped
    uint8_t part;        // 0..31
    uint8_t group;       // column of the group table
    uint8_t smoothing;   // 0 flat, 1 smooth, above 1 also the weight of its normal
    int8_t lod;          // negative: in no level
    uint8_t section;
    uint16_t corner[3];  // point index in bits 0-13, CornerOnAxis, CornerUsesTwin

    bool operator==(const ObjectTriangle&) const = default;
};

struct ObjectTexture {
    uint8_t flags;       // bit 0 car-specific name
    uint8_t kept[3];
    char name[20];       // zero-terminated

    bool operator==(const ObjectTexture&) const = default;
};

struct ObjectSurface {
    char name[16];
    uint8_t flags;        // bit 0 sorted first, bits 6-7 set by material preparation
    uint8_t orientation;  // 0..7
    uint8_t textureIndex;
    uint8_t option;       // handed to the material look-up as its sky flag
    uint8_t uScale, vScale, uOffset, vOffset;  // 1/64 units
    Material* material;   // not in the file

    bool operator==(const ObjectSurface&) const = default;
};

struct TextureMapping {
    char name[16];
    uint8_t projection;  // 0..6
    uint8_t kept;
    uint8_t mirror;      // set and cleared by the operations and the build
    uint8_t rotation;    // signed degrees
    int32_t uMin, uMax, vMin, vMax;  // 16.16 metres
    int32_t firstSurface, secondSurface;

    bool operator==(const TextureMapping&) const = default;
};

struct ObjectModel {
    char name[16];
    uint8_t kind;
    uint8_t mirrorMode;   // 1 nothing, 2 mirrored with the parent, 3 only the position mirrored
    uint16_t lodCount;    // at most MaxModelLods
    int16_t flags;        // bit 0 mirrored twin child, bit 6 no section words, bit 7 light names converted
    uint16_t sectionCount;
    int32_t lodDistances[MaxModelLods];  // 16.16, low 16 bits zero
    int16_t angles[4];
    int32_t position[3];
    uint16_t groupRows = 0, groupColumns = 0;
    std::vector<ObjectGroup> groups;  // row-major: groups[row * groupColumns + column]
    std::vector<ObjectPoint> points;
    std::vector<ObjectTriangle> triangles;
    std::vector<ObjectTexture> textures;
    std::vector<ObjectSurface> surfaces;
    std::vector<TextureMapping> mappings;
    std::vector<ObjectModel> children;
    RenderGeometry* renderObject = nullptr;  // the geometry last built from this object
    char partNames[MaxModelParts][ModelPartNameLength];

    void Init();  // empty, one level, mirror mode 1, flags 34
    void Free();

    ObjectGroup* Group(int row, int column) {
        return (row < groupRows && column < groupColumns) ? &groups[row * groupColumns + column] : nullptr;
    }
    const ObjectGroup* Group(int row, int column) const {
        return (row < groupRows && column < groupColumns) ? &groups[row * groupColumns + column] : nullptr;
    }
};

// Alpha kind of a texture name: 0 plain, 1 alpha-tested ("ATEST"), 2 alpha, 3 shared alpha ("s_" names).
int GetTextureAlphaKind(const char* name);
// Sort key of a surface: texture index x 2, plus 1 unless flag bit 0 is set.
int SurfaceSortKey(const ObjectSurface& surface);
// Merges duplicate textures and sorts textures by alpha kind and surfaces by their key (stable).
void TidyObjectModel(ObjectModel& model);

// True when a name ends in the given suffix (compared without regard to case) and is longer than five characters.
bool HasAlphaSuffix(const char* name, const char* suffix);
