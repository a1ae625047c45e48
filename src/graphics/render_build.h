// Building drawable geometry from one level of detail of an object model, without a device: vertices shared
// between the triangles of a point, side and group; smooth normals weighted by corner angles; texture
// coordinates from the planar mappings; and one batch per run of surfaces with the same Material and flags.
// The device side makes its meshes from the batches (RenderGeometryUploader).
// Positions and normals are 16.16; a finished normal has length 65536 (or is zero).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/object_model.h"

constexpr int MaxBuildTriangles = 16383;        // a triangle is added only while fewer exist
constexpr int MaxVerticesBeforeTriangle = 16378;  // so that a triangle's three new vertices still fit

struct BuildVertex {
    uint8_t transformIndex;  // bone of skinned builds, else 0
    uint8_t smoothMark;      // a smooth triangle has taken over the normal
    uint8_t mappingIndex;    // low 8 bits of the group's mapping index
    uint8_t flags;           // bit 0 mirrored side, bit 2 first surface of the model, bits 6-7 darkening shift
    FixedVec3 position;
    FixedVec3 normal;
    float u, v;
    const ObjectGroup* group;  // the group of the chosen colour row; also the sharing key
};

struct BuildTriangle {
    uint16_t index[3];
    uint16_t zero;
    const ObjectGroup* group;
};

struct RenderBatch {
    uint8_t flags;  // bit 0 option byte set, bit 4 alpha-tested, bit 5 alpha-blended, bits 6-7 surface flags
    Material* material;
    int32_t vertexCount, triangleCount;  // batch i follows batches 0..i-1 in both arrays
};

// The bones of a skinned build: a point's transform index names its bone; a mirrored bone's twin side uses the
// next placement.
struct BuildBones {
    int count;
    const FixedPlacement* placements;
    const uint8_t* mirrored;  // count entries, non-zero when the bone is mirrored
};

struct PlacementRecord {
    int32_t x, y, z;
    int32_t angles[3];
};

// The device-free content of a render object.
struct RenderGeometry {
    uint8_t kind = 0;
    FixedPlacement ownPlacement{};
    int32_t nearDistance = 0, farDistance = 0;  // 16.16 metres
    int32_t radius = 0;                          // 16.16, children included
    uint8_t firstAlphaBatch = 255;               // 255: none
    uint8_t alphaTestMark = 0;
    bool flat = false;  // every vertex z within 1/1024 m: the device sharpens its textures
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    std::vector<RenderBatch> batches;
    std::vector<std::unique_ptr<RenderGeometry>> children;

    void Clear();  // no geometry, no children, identity placement
};

// What the device side does with built geometry (meshes, immediate draws); installed with the device.
struct Mesh;
class RenderGeometryUploader {
public:
    virtual ~RenderGeometryUploader() = default;
    virtual Mesh* BuildMesh(const RenderGeometry& geometry) = 0;  // none when the device refused
};

// Fills the geometry from one level of the model, with its children for child mode 1 and 2 (2 resolves their
// materials in car mode), and returns the radius. The caller resolved the model's materials first; surfaces
// without a Material make no batch.
int32_t BuildRenderObject(ObjectModel& model, RenderGeometry& target, std::vector<PlacementRecord>* placements,
                          int level, int childMode, int colourRow, const BuildBones* bones, int32_t xFactor,
                          int32_t yzFactor, uint32_t partMask);
// Vertices, triangles and batches of one level (no children).
void BuildRenderGeometry(ObjectModel& model, int level, uint32_t partMask, int colourRow, const BuildBones* bones,
                         int32_t xFactor, int32_t yzFactor, RenderGeometry& target);
// Texture coordinates of a 16.16 position through a mapping and a surface.
void ComputeMappedTexCoords(const TextureMapping& mapping, const ObjectSurface& surface, const FixedVec3& position,
                            float& u, float& v);
// Radius (children included) and flatness; returns the radius.
int32_t ComputeGeometryBounds(RenderGeometry& geometry);
