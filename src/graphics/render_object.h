// Render objects: the drawable form of one level of an object model. They draw themselves through the immediate
// 3D batch with software transformation and per-vertex lighting, or copy their batches into a Mesh that the
// device draws with vertex shaders. Children are owned and drawn before their parent.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/render_build.h"

struct Mesh;
struct Material;

// Non-zero while a screen shows its 3D view in orthographic projection: draws hand over to DrawOrtho.
extern int gOrthoViewScale;

constexpr int ImmediateSliceTriangles = 5120;

// A vertex skinned and lit once, kept for later draws (see RenderObject::SkinVertices).
struct SkinnedVertex {
    float x, y, z, u, v;
    uint32_t colour;
};

class RenderObject {
public:
    RenderObject() { ResetState(); }
    virtual ~RenderObject();
    RenderObject(const RenderObject&) = delete;
    RenderObject& operator=(const RenderObject&) = delete;

    virtual void Init();
    virtual int IsDrawable() const { return 1; }
    virtual int GetVertexCount() const { return int(vertices.size()); }
    virtual int GetTriangleCount() const { return int(triangles.size()); }
    virtual void FreeGeometry();
    virtual int32_t ComputeBounds();
    virtual void ForgetMesh() { mesh = nullptr; }
    virtual Mesh* BuildMesh();
    // Caller placement: the camera's, so positions end relative to the camera.
    virtual void Draw(bool children, const FixedPlacement& caller, int passOn);
    virtual void DrawSkinned(const FixedPlacement& caller, const FixedPlacement* bones, int boneCount);
    // Every vertex placed by its bone (bones in the caller's axes) and lit by the current lighting, in vertex order:
    // kept by the caller, they are drawn again by AddSkinnedToBatch without being skinned again.
    void SkinVertices(const FixedPlacement& caller, const FixedPlacement* bones, int boneCount,
                      std::vector<SkinnedVertex>& out);
    // Vertices made by SkinVertices for this object: each batch joins the open 3D batch when that has its Material
    // and room for it, and the last one is left open: many small figures then cost a few draws. The vertices are
    // drawn under the view transform already set; the caller flushes the 3D batch at the end of the run. Does
    // nothing when the vertex count is not this object's.
    void AddSkinnedToBatch(const std::vector<SkinnedVertex>& skinned);
    virtual void DrawOrtho(bool children, const FixedPlacement& caller, const FixedPlacement* bones, int boneCount,
                           bool skinReplacement);

    void ResetState();
    void FreeTree();
    void PruneChildren();
    Mesh* EnsureBatches();
    // Pass 0: batches without the alpha bit; 1: only those with it; 2: all.
    void FillMesh(Mesh& mesh, int pass);
    void FillMeshSingle(Mesh& mesh, Material* single);
    void ShiftVertices(bool on);
    // Takes a build's geometry; its children become child render objects.
    void Adopt(RenderGeometry&& built);

    FixedPlacement ownPlacement{}, worldPlacement{};
    int32_t nearDistance = 0, farDistance = 0, radius = 0;
    int32_t reserved = 0;
    uint16_t kind = 0;
    uint8_t firstAlphaBatch = 255;
    uint8_t alphaTestMark = 0;
    std::vector<std::unique_ptr<RenderObject>> children;
    Mesh* mesh = nullptr;
    char meshName[16] = {};  // the cache's name of `mesh`: a cache emptied by a device reset is noticed by it
    std::vector<BuildVertex> vertices;
    std::vector<BuildTriangle> triangles;
    std::vector<RenderBatch> batches;

private:
    void DrawBatches(bool skinReplacement, float zRaise);
};

// The running number of the "SUB%d" meshes (tests reset it).
extern int gSubMeshCounter;
