// Lit mesh instances: world-space geometry of objects that never move, with vertex colours lit once from the
// scene light when the object is built, drawn through the immediate 3D batch or merged into the world's meshes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/colours.h"
#include "graphics/mesh_instance.h"
#include "graphics/render_build.h"

// The scene light of the lit instances: ambient bytes, sky and sun colours (byte scale, applied with 16.16
// factors), the sun direction as a 16.16 unit vector.
struct SceneLight {
    int32_t ambient[3] = {128, 128, 128};
    int32_t sky[3] = {128, 128, 128};
    int32_t sun[3] = {0, 0, 0};
    int32_t sunDirection[3] = {0, 0, 65536};
};
extern SceneLight gSceneLight;
int GlobalBrightnessShift();  // 1, plus 1 while lit colours are kept at half intensity

struct InstanceVertex {
    int32_t x = 0, y = 0, z = 0;  // 16.16 world
    float nx = 0, ny = 0, nz = 1;
    uint32_t sunlit = 0xFFFFFFFFu, shaded = 0xFFFFFFFFu;
    float u = 0, v = 0;
};
static_assert(sizeof(InstanceVertex) == 40);

// Both colours of one vertex from a group colour, a 16.16 normal and the darkening shift.
void LightMeshVertex(InstanceVertex& vertex, ColourRecord group, const int32_t normal[3], int darkening);

class LitMeshInstance : public MeshInstance {
public:
    int Kind() const { return 2; }
    void Release();
    // Batches with an alpha Material only in the alpha pass, the others only in the opaque pass.
    void Draw(bool alphaPass) const;
    int TriangleCount() const { return int(triangles.size()); }

    std::vector<InstanceVertex> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;
    std::vector<RenderBatch> batches;
    uint8_t firstAlphaBatch = 255;
    uint8_t alphaTestMark = 0;
};

// A build vertex placed by the instance placement and lit.
void TransformInstanceVertex(const BuildVertex& in, const FixedPlacement& placement, InstanceVertex& out);
// Fills the instance from one level of the model (children merged in); false when the level does not exist.
bool BuildMeshInstance(ObjectModel& model, LitMeshInstance& instance, const FixedPlacement& placement, int level,
                       int colourRow);
// Builds the child under the parent's placement and merges its batches into the parent's by Material.
void AppendChildMeshInstance(ObjectModel& child, LitMeshInstance& parent, const FixedPlacement& parentPlacement,
                             int level, int colourRow);
