// Meshes: geometry in device buffers drawn with vertex shaders, one part per Material and many instances each;
// the frame's unlit and lit instance sets drawn part by part in runs of consecutive instances; the mesh cache.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/gfx/gfx_types.h"

struct Material;
struct VertexBuffer;
struct IndexBuffer;

struct MeshVertex {
    float x = 0, y = 0, z = 0;
    float nx = 0, ny = 0, nz = 0;
    float u = 0, v = 0;
    uint32_t colour = 0xFFFFFFFFu;  // ARGB
    uint32_t colour2 = 0;
};
static_assert(sizeof(MeshVertex) == 40);

struct InstanceRange {
    uint32_t firstIndex = 0, firstVertex = 0, endIndex = 0, endVertex = 0;
};

struct MeshPart {
    uint8_t lightsUsed = 0;  // projectors handled by the last pass set-up
    uint8_t alpha = 0;       // the Material's alpha serial
    Material* material = nullptr;
    int vertexCount = 0, indexCount = 0;  // sizes of the device buffers
    VertexBuffer* vertexBuffer = nullptr;
    IndexBuffer* indexBuffer = nullptr;
    std::vector<uint32_t> lightState;  // 2 per instance: projectors left for extra passes, additive re-draw flag
    int vertexFormat = 14;
    int instanceCount = 0;
    std::vector<uint32_t> emptySet;  // instances without triangles here
    std::vector<InstanceRange> ranges;
    std::vector<MeshVertex> vertices;  // emptied after upload
    // Kept wide: a part past 65,535 vertices is uploaded with 32-bit indices rather than wrapping.
    std::vector<uint32_t> indices;
    std::vector<int32_t> rangeList;  // (index count, vertex count) at each instance start and end
    std::vector<float> boxes;  // 6 per instance: the low and high corners of its triangles' vertices, mesh space

    int VertexCountNow() const { return int(vertices.size()); }
    int TriangleCountNow() const { return int(indices.size() / 3); }
    void Reserve(int triangles, int verticesWanted);
    int AddVertex(const MeshVertex& v);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c);
    void ApplyMaterial();
    void SetBuffers();
    void DrawRange(int first, int last);
    void EndDraw();
    bool Upload();
    void FreeBuffers();
    bool IsEmpty(int instance) const {
        return instance >= 0 && instance < instanceCount && ((emptySet[size_t(instance) / 32] >> (instance % 32)) & 1);
    }
};

struct Mesh {
    char name[64] = {};
    int firstUnlit = 0, lastUnlit = 0;
    int firstLit = 0, lastLit = 0;
    gfx::Matrix matrix;
    int isPrivate = 0;
    int drawAlphaPartsUnlit = 0;
    std::vector<MeshPart> parts;
    int instanceCount = 0;
    int setWords = 0;
    std::vector<float> boundPoints;  // x, y, z each: 8 box corners, then every vertex of part 0
    // Kept with the bound points, for shadow silhouettes filled on our side: every part's triangles as 9 floats
    // (three corners, mesh space) grouped by instance, instance i's from triangle silhouetteStart[i] to [i + 1].
    std::vector<float> silhouette;
    std::vector<uint32_t> silhouetteStart;
    std::vector<uint32_t> unlitSet, litSet;
    std::vector<uint32_t> lightMasks;

    Mesh(const char* meshName, int privateMesh);
    ~Mesh();
    Mesh(const Mesh&) = delete;
    Mesh& operator=(const Mesh&) = delete;

    void CreateParts(int count, int expectedInstances);
    void SetPartMaterial(int part, Material* material, int format);
    MeshPart* FindPart(const Material* material);
    int AddInstance();
    void CloseInstances();
    // Collects the bound points and the silhouette when asked, uploads every part and makes the instance sets.
    // False when a device buffer could not be made (that part then draws nothing).
    bool BuildInstanceBounds(bool withBoundPoints);
    void CollectSilhouette();  // from the parts' triangles while they are still here
    int SetInstanceLights(int instance, uint32_t mask);
    void DrawUnlitOpaque();
    void DrawUnlitAlpha();
    void DrawUnlitAll(bool additive);
    void DrawLit(int maxProjectors);
    int BoundPointCount() const { return int(boundPoints.size() / 3); }
};

// The cache, ordered by name without regard to case.
Mesh* GetMesh(const char* name);
Mesh* FindCachedMesh(const char* name);
void FreeMesh(Mesh*& mesh);
void FreeAllMeshes();
// Called after FreeAllMeshes, so owners of cached meshes can drop their pointers.
extern void (*gMeshesFreed)();
int CachedMeshCount();

// Pass set-up of a part for up to two projectors a and b (32: none) with n wanted; returns the projectors used.
int SetupPartPass(MeshPart& part, int a, int b, int wanted);
// One projector on a stage: its tile texture, c80 + 4 x stage, border or clamp addressing.
void SetProjectorStage(int projector, int stage);

// Two-projector passes (a setting, on by default).
extern bool gTwoProjectorPasses;
// Passes that multiply projectors into instances already drawn are kept to the pixels those projectors can
// change (on by default; off draws the whole instance each time, for comparison).
extern bool gProjectorScissor;
// The pixels of the current target where the projectors of the mask can change instance `instance` of the part
// as drawn with the current transforms and viewport: `rect` (left, top, right, bottom; right and bottom past
// the last pixel; empty when they fall off the instance). False when that cannot be bounded: no border colour
// outside the tiles, a projector without a tile or along whose direction the instance's heights reach
// infinity, or the instance reaching behind the camera.
bool ProjectorScissorRect(const MeshPart& part, int instance, uint32_t projectors, gfx::Rect& rect);

// The byte tables of the set walks, for tests: lowest set bit, first clear bit above it, ones from bit 0.
int LowestSetBit(uint8_t v);
int FirstClearAboveLowest(uint8_t v);
int OnesFromBitZero(uint8_t v);
// Runs [first, last] of instances that start at a bit of `marked` (not empty) and continue over bits of
// `marked | empty`, within [from, to].
void FindInstanceRuns(const std::vector<uint32_t>& marked, const std::vector<uint32_t>& empty, int from, int to,
                      std::vector<std::pair<int, int>>& runs);
