// Render objects: immediate drawing with culling and lighting, meshes from their batches, the child tree.
#include "graphics/render_object.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/fixed_math.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/view_volume.h"

// Draws built geometry in two ways: at once through the 3D batch, with positions transformed and
// vertices lit on the CPU, or as a cached mesh filled from the same arrays. Batches hold only
// counts, so code that walks them keeps running vertex and triangle offsets, while triangle
// indices count from the object's first vertex. Adopt takes over the arrays; Draw and DrawOrtho
// then compose the world placement, draw the children, fill the shared scratch and let DrawBatches
// emit it. Skinned objects skip the scratch, except in the ortho view, and place each vertex by
// its bone.
int gOrthoViewScale = 0;
int gSubMeshCounter = 0;

namespace {

FixedPlacement Identity() {
    FixedPlacement p;
    const FixedMat3 m{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}};
    MakeFixedPlacement(p, m, {0, 0, 0});
    return p;
}

// The shared draw scratch: per vertex, the batch index it was emitted at (-1 none) and its transformed position.
struct ScratchVertex {
    int32_t emitted;
    FixedVec3 position;
};
// One vector serves every object and keeps its size between draws, so an object's entries hold
// only until the next object fills it. Two draws must not interleave.
std::vector<ScratchVertex>& Scratch() {
    static std::vector<ScratchVertex> s;
    return s;
}

// A vertex without a group counts as plain white with no flags, so the darkening shift still
// applies to it.
ColourRecord GroupColour(const BuildVertex& v) {
    return v.group ? ColourRecord{v.group->red, v.group->green, v.group->blue, v.group->flags}
                   : ColourRecord{255, 255, 255, 0};
}

// A vertex's position and normal in metres; the caller adds its colour and texture place.
MeshVertex PlacedVertex(const BuildVertex& v) {
    MeshVertex out;
    out.x = FixedMetres(v.position.x);
    out.y = FixedMetres(v.position.y);
    out.z = FixedMetres(v.position.z);
    // A finished normal of length 65536 becomes a unit vector here, as 65536 is 1.0 in 16.16.
    out.nx = FixedMetres(v.normal.x);
    out.ny = FixedMetres(v.normal.y);
    out.nz = FixedMetres(v.normal.z);
    return out;
}

}  // namespace

RenderObject::~RenderObject() { FreeTree(); }

// Drops the mesh pointer without freeing the mesh, and leaves vertices, triangles and batches
// alone. FreeGeometry is the method that releases the mesh.
void RenderObject::ResetState() {
    ownPlacement = worldPlacement = Identity();
    nearDistance = farDistance = radius = reserved = 0;
    kind = 0;
    firstAlphaBatch = 255;
    alphaTestMark = 0;
    children.clear();
    mesh = nullptr;
}

void RenderObject::Init() {
    ResetState();
    vertices.clear();
    triangles.clear();
    batches.clear();
}

void RenderObject::FreeGeometry() {
    triangles.clear();
    vertices.clear();
    batches.clear();
    // The cache may have dropped or replaced the mesh since it was built, so it is freed only if
    // its name still leads to the same pointer.
    if (mesh && FindCachedMesh(meshName) == mesh) FreeMesh(mesh);
    mesh = nullptr;
}

void RenderObject::FreeTree() {
    FreeGeometry();
    children.clear();  // each child frees its own tree
}

// Removes children that have no triangles, except kinds 6 to 9, which stay even when empty: a
// child of kind 5 with no triangles goes, one of kind 6 stays.
void RenderObject::PruneChildren() {
    children.erase(std::remove_if(children.begin(), children.end(),
                                  [](const std::unique_ptr<RenderObject>& c) {
                                      return !(c->kind >= 6 && c->kind <= 9) && c->GetTriangleCount() == 0;
                                  }),
                   children.end());
    if (children.empty()) children.shrink_to_fit();
}

// The radius reaches from the object's own origin to its farthest vertex or to the far side of a
// child's sphere, whichever is greater. The children's stored radii are used as they are, so they
// must be up to date first. Squares are summed in double because squared 16.16 values would
// overflow 32 bits.
int32_t RenderObject::ComputeBounds() {
    double largest = 0;
    // Seeded from the first vertex, so an object lying wholly at z = 5 m shows no false span down
    // to zero. A span of at most 64 units, 64 / 65536 = 1/1024 m, counts as flat.
    int32_t lowZ = 0, highZ = 0;
    for (size_t i = 0; i < vertices.size(); ++i) {
        const FixedVec3& p = vertices[i].position;
        const double x = p.x / 65536.0, y = p.y / 65536.0, z = p.z / 65536.0;
        largest = std::max(largest, x * x + y * y + z * z);
        if (i == 0 || p.z < lowZ) lowZ = p.z;
        if (i == 0 || p.z > highZ) highZ = p.z;
    }
    int64_t r = std::llround(std::sqrt(largest) * 65536.0);
    // A flat object sharpens the textures of its batches.
    if (!vertices.empty() && int64_t(highZ) - lowZ <= 64)
        for (const RenderBatch& b : batches)
            if (b.material && b.material->texture) b.material->texture->biasIndex = 3;
    // A child's origin distance plus its radius bounds everything in it, whichever way it is
    // turned. A child at (3, 4, 0) m with radius 2 m gives 5 + 2 = 7 m, stored as 458752.
    for (const auto& c : children) {
        const FixedVec3& p = c->ownPlacement.position;
        const double x = p.x / 65536.0, y = p.y / 65536.0, z = p.z / 65536.0;
        r = std::max<int64_t>(r, std::llround(std::sqrt(x * x + y * y + z * z) * 65536.0) + c->radius);
    }
    // The sum is kept in 64 bits and capped, so a very large tree gets the greatest 16.16 radius
    // instead of a negative one.
    radius = int32_t(std::min<int64_t>(r, INT32_MAX));
    return radius;
}

// Moves the arrays out of g and turns its children into render objects recursively, leaving g
// without geometry or children. The radius is copied, not computed again; worldPlacement is left
// to the draw calls, which compose it first.
void RenderObject::Adopt(RenderGeometry&& g) {
    kind = g.kind;
    ownPlacement = g.ownPlacement;
    nearDistance = g.nearDistance;
    farDistance = g.farDistance;
    radius = g.radius;
    firstAlphaBatch = g.firstAlphaBatch;
    alphaTestMark = g.alphaTestMark;
    vertices = std::move(g.vertices);
    triangles = std::move(g.triangles);
    batches = std::move(g.batches);
    children.clear();
    for (auto& c : g.children) {
        auto child = std::make_unique<RenderObject>();
        child->Adopt(std::move(*c));
        children.push_back(std::move(child));
    }
    g.children.clear();
}

// Makes one part per distinct Material, not per batch: batches with Materials A, B, A give two
// parts, and FillMesh appends both A batches to the same one.
Mesh* RenderObject::BuildMesh() {
    std::vector<Material*> materials;
    for (const RenderBatch& b : batches)
        if (std::find(materials.begin(), materials.end(), b.material) == materials.end()) materials.push_back(b.material);
    // The counter goes up with each build, so a rebuilt mesh gets a new name. Even "SUB2147483647"
    // takes only 14 bytes with its terminator.
    char name[16];
    std::snprintf(name, sizeof name, "SUB%d", gSubMeshCounter++);
    std::snprintf(meshName, sizeof meshName, "%s", name);
    mesh = GetMesh(name);
    mesh->CreateParts(int(materials.size()), 1);
    // FillMesh finds a part by its Material, so every part must have its Material before the fill.
    for (size_t i = 0; i < materials.size(); ++i) mesh->SetPartMaterial(int(i), materials[i], MaterialFormatIndex);
    FillMesh(*mesh, 2);
    mesh->BuildInstanceBounds(false);
    return mesh;
}

// Builds the mesh on first use and again whenever the cache no longer holds it under meshName;
// otherwise the existing one is returned.
Mesh* RenderObject::EnsureBatches() {
    // The pointer is only compared, never followed, until the cache confirms it.
    if (mesh && FindCachedMesh(meshName) != mesh) mesh = nullptr;
    if (!mesh) BuildMesh();
    return mesh;
}

// Appends the batches to the mesh as one instance. Pass 0 takes those that are not alpha-blended,
// pass 1 only the blended ones and pass 2 both. A batch whose Material has no part in the mesh is
// left out.
void RenderObject::FillMesh(Mesh& m, int pass) {
    m.AddInstance();
    size_t v0 = 0, t0 = 0;
    for (const RenderBatch& b : batches) {
        const bool alpha = (b.flags & 32) != 0;
        const bool take = pass == 2 || (pass == 0 && !alpha) || (pass == 1 && alpha);
        MeshPart* part = take ? m.FindPart(b.material) : nullptr;
        if (part) {
            // The part may already hold vertices from earlier batches or instances, so the new
            // indices start at its present count. This must be read before any vertex is added.
            const uint32_t base = uint32_t(part->VertexCountNow());
            part->Reserve(part->TriangleCountNow() + b.triangleCount, part->VertexCountNow() + b.vertexCount);
            for (int i = 0; i < b.vertexCount; ++i) {
                const BuildVertex& v = vertices[v0 + size_t(i)];
                MeshVertex out = PlacedVertex(v);
                out.u = v.u;
                out.v = v.v;
                const ColourRecord c = GroupColour(v);
                // Each step of the shift halves the colour: 200 becomes 100 at shift 1 and 50 at
                // shift 2. Groups with flag bit 0 keep their full colour.
                const int shift = (v.flags >> 6) & 3;
                out.colour = (c.flag & 1) ? colours::PackColour(c.r, c.g, c.b)
                                          : colours::PackColour(c.r >> shift, c.g >> shift, c.b >> shift);
                part->AddVertex(out);
            }
            for (int i = 0; i < b.triangleCount; ++i) {
                const BuildTriangle& t = triangles[t0 + size_t(i)];
                // Indices are rebased from the object to the part: with v0 = 100 and 40 vertices
                // already in the part, index 103 becomes 40 + 3 = 43.
                part->AddTriangle(base + (t.index[0] - uint32_t(v0)), base + (t.index[1] - uint32_t(v0)),
                                  base + (t.index[2] - uint32_t(v0)));
            }
        }
        // The offsets also advance past batches that were not taken; otherwise the next batch
        // would read the wrong vertices and triangles.
        v0 += size_t(b.vertexCount);
        t0 += size_t(b.triangleCount);
    }
    m.CloseInstances();
}

// Puts the whole object into a single part, ignoring batches, group colours and texture
// coordinates. Without a Material of its own it uses the built-in reflective white. Indices need
// only the base added, since they already count from the object's first vertex.
void RenderObject::FillMeshSingle(Mesh& m, Material* single) {
    MeshPart* part = m.FindPart(single ? single : gBuiltIn.whiteReflective);
    m.AddInstance();
    if (part) {
        const uint32_t base = uint32_t(part->VertexCountNow());
        part->Reserve(part->TriangleCountNow() + GetTriangleCount(), part->VertexCountNow() + GetVertexCount());
        for (const BuildVertex& v : vertices) {
            MeshVertex out = PlacedVertex(v);
            out.colour = 0xFFFFFFFFu;
            part->AddVertex(out);
        }
        for (const BuildTriangle& t : triangles) part->AddTriangle(base + t.index[0], base + t.index[1], base + t.index[2]);
    }
    m.CloseInstances();
}

// Moves the texture coordinates in place: v by a quarter for vertices of the model's first
// surface, u by a half for the others. No record is kept of the shift, so each call with true
// needs one with false to undo it; two in a row shift twice. A mesh filled earlier keeps its old
// coordinates.
void RenderObject::ShiftVertices(bool on) {
    const float sign = on ? 1.0f : -1.0f;
    for (BuildVertex& v : vertices) {
        if (v.flags & 4)
            v.v -= 0.25f * sign;
        else
            v.u += 0.5f * sign;
    }
}

// Expects the scratch to hold a transformed position and emitted = -1 for every vertex. A vertex
// is lit and added when a triangle first uses it, and later triangles reuse its batch index.
// zRaise is added to z in metres after the transform.
void RenderObject::DrawBatches(bool skinReplacement, float zRaise) {
    std::vector<ScratchVertex>& s = Scratch();
    size_t t0 = 0;
    for (size_t bi = 0; bi < batches.size(); ++bi) {
        const RenderBatch& b = batches[bi];
        // Blending stays on from here to the last batch, so alpha batches must come after all
        // opaque ones.
        if (bi == firstAlphaBatch) QueueRenderState(gfx::RsAlphaBlendEnable, 1);
        Material* material = skinReplacement && (b.flags & 128) && gBuiltIn.plainWhite ? gBuiltIn.plainWhite : b.material;
        Begin3DBatch(material, 0, 0);
        int inBatch = 0;
        int emittedInSlice = 0;
        std::vector<size_t> marked;
        for (int i = 0; i < b.triangleCount; ++i) {
            if (inBatch == ImmediateSliceTriangles) {
                // A slice stays within the dynamic buffers; the same Material begins again.
                Flush3DBatch();
                // Batch indices start again after a flush, so the old ones would point at the
                // wrong vertices. A vertex used on both sides of the cut is added once to each
                // slice.
                for (size_t k : marked) s[k].emitted = -1;
                marked.clear();
                Begin3DBatch(material, 0, 0);
                inBatch = 0;
                emittedInSlice = 0;
            }
            const BuildTriangle& t = triangles[t0 + size_t(i)];
            int corner[3];
            for (int k = 0; k < 3; ++k) {
                const size_t vi = t.index[k];
                if (vi >= vertices.size()) {
                    corner[k] = 0;
                    continue;
                }
                ScratchVertex& sv = s[vi];
                if (sv.emitted < 0) {
                    const BuildVertex& v = vertices[vi];
                    FixedVec3 n;
                    // Only the matrix is applied, as a direction must not be moved by the
                    // position. The result is in the same world axes as the vertices.
                    TransformFixed(worldPlacement.matrix, v.normal, n);
                    const int32_t nn[3] = {n.x, n.y, n.z};
                    const uint32_t colour = LightVertex(nn, GroupColour(v), (v.flags >> 6) & 3);
                    sv.emitted = Add3DVertex(FixedMetres(sv.position.x), FixedMetres(sv.position.y),
                                             FixedMetres(sv.position.z) + zRaise, v.u, v.v, colour);
                    // Remembering the touched entries lets the reset visit only those instead of
                    // the whole scratch.
                    marked.push_back(vi);
                    ++emittedInSlice;
                }
                corner[k] = sv.emitted;
            }
            Add3DTriangle(corner[0], corner[1], corner[2]);
            ++inBatch;
        }
        Flush3DBatch();
        for (size_t k : marked) s[k].emitted = -1;
        t0 += size_t(b.triangleCount);
    }
    // Switched off only if the loop reached an alpha batch and switched it on.
    if (firstAlphaBatch != 255 && firstAlphaBatch < batches.size()) QueueRenderState(gfx::RsAlphaBlendEnable, 0);
}

void RenderObject::Draw(bool withChildren, const FixedPlacement& caller, int passOn) {
    if (gOrthoViewScale) {
        DrawOrtho(withChildren, caller, nullptr, 0, false);
        return;
    }
    ComposePlacement(caller, ownPlacement, worldPlacement);
    const float centre[3] = {FixedMetres(worldPlacement.position.x), FixedMetres(worldPlacement.position.y),
                             FixedMetres(worldPlacement.position.z)};
    // A result of 256 skips the object and its whole subtree. That works because the radius
    // includes the children, so it must be recomputed when a child moves outward or grows.
    if (CullSphere(centre, FixedMetres(radius)) == 256) return;
    // Children draw before the scratch is filled, because they use the same one and would
    // overwrite this object's positions. Each gets this world placement as its caller, which
    // chains the placements down the tree.
    if (withChildren)
        for (auto& c : children) c->Draw(true, worldPlacement, passOn);
    std::vector<ScratchVertex>& s = Scratch();
    if (s.size() < vertices.size()) s.resize(vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        s[i].emitted = -1;
        TransformPoint(worldPlacement, vertices[i].position, s[i].position);
    }
    // The scratch positions have already been through worldPlacement. The view is saved so that it
    // can be put back after the batches.
    const gfx::Matrix savedView = gTransforms.view;
    ResetViewTransform();
    DrawBatches(false, 0.0f);
    SetViewTransform(savedView);
}

namespace {

// One vertex placed by its bone (the object's placement when the bone is out of range) and lit in that frame's axes.
SkinnedVertex SkinVertex(const RenderObject& o, const BuildVertex& v, const std::vector<FixedPlacement>& placed) {
    // An index past the bone list falls back to worldPlacement, so the caller must have composed
    // that first.
    const FixedPlacement& p = v.transformIndex < placed.size() ? placed[v.transformIndex] : o.worldPlacement;
    FixedVec3 q, n;
    TransformPoint(p, v.position, q);
    TransformFixed(p.matrix, v.normal, n);
    const int32_t nn[3] = {n.x, n.y, n.z};
    return {FixedMetres(q.x), FixedMetres(q.y), FixedMetres(q.z), v.u, v.v, LightNormal(nn, GroupColour(v))};
}

// The triangles of one batch into the open 3D batch, its first vertex numbered `base` there.
void AddBatchTriangles(const RenderObject& o, const RenderBatch& b, size_t v0, size_t t0, int base) {
    // Signed, because it is often negative: with base 0 and v0 = 100 the shift is -100 and index
    // 103 becomes 3. The batch's vertices must go in unbroken and in order from base for this to
    // hold.
    const int shift = base - int(v0);
    for (int i = 0; i < b.triangleCount; ++i) {
        const BuildTriangle& t = o.triangles[t0 + size_t(i)];
        Add3DTriangle(int(t.index[0]) + shift, int(t.index[1]) + shift, int(t.index[2]) + shift);
    }
}

void AddVertex(const SkinnedVertex& s) { Add3DVertex(s.x, s.y, s.z, s.u, s.v, s.colour); }

// The bones composed with the caller's placement.
std::vector<FixedPlacement> PlaceBones(const FixedPlacement& caller, const FixedPlacement* bones, int boneCount) {
    // A negative count gives an empty list, and SkinVertex then places every vertex by
    // worldPlacement.
    std::vector<FixedPlacement> placed(size_t(std::max(boneCount, 0)));
    // Bones are composed with the caller directly; the object's own placement plays no part in
    // them.
    for (int i = 0; i < boneCount && bones; ++i) ComposePlacement(caller, bones[i], placed[size_t(i)]);
    return placed;
}

}  // namespace

// Adds all vertices of a batch in order instead of on first use, so the scratch is not needed and
// one offset converts the indices. There is no culling, and children are not drawn.
void RenderObject::DrawSkinned(const FixedPlacement& caller, const FixedPlacement* bones, int boneCount) {
    if (gOrthoViewScale) {
        DrawOrtho(false, caller, bones, boneCount, false);
        return;
    }
    ComposePlacement(caller, ownPlacement, worldPlacement);
    const std::vector<FixedPlacement> placed = PlaceBones(caller, bones, boneCount);
    const gfx::Matrix savedView = gTransforms.view;
    ResetViewTransform();
    size_t v0 = 0, t0 = 0;
    for (const RenderBatch& b : batches) {
        Begin3DBatch(b.material, 0, 0);
        for (int i = 0; i < b.vertexCount; ++i) AddVertex(SkinVertex(*this, vertices[v0 + size_t(i)], placed));
        AddBatchTriangles(*this, b, v0, t0, 0);
        Flush3DBatch();
        v0 += size_t(b.vertexCount);
        t0 += size_t(b.triangleCount);
    }
    SetViewTransform(savedView);
}

// Does the placing and lighting of DrawSkinned without drawing. The result has one entry per
// vertex in the same order, as AddSkinnedToBatch requires, and replaces whatever out held.
void RenderObject::SkinVertices(const FixedPlacement& caller, const FixedPlacement* bones, int boneCount,
                                std::vector<SkinnedVertex>& out) {
    ComposePlacement(caller, ownPlacement, worldPlacement);
    const std::vector<FixedPlacement> placed = PlaceBones(caller, bones, boneCount);
    out.clear();
    out.reserve(vertices.size());
    for (const BuildVertex& v : vertices) out.push_back(SkinVertex(*this, v, placed));
}

// Draws vertices prepared by SkinVertices, joining the open 3D batch where possible so that
// several objects can share one. The last batch is left open for the next object, so the caller
// must flush it in the end. A list whose size differs from the vertex count draws nothing.
void RenderObject::AddSkinnedToBatch(const std::vector<SkinnedVertex>& skinned) {
    if (skinned.size() != vertices.size()) return;
    size_t v0 = 0, t0 = 0;
    for (const RenderBatch& b : batches) {
        // A batch whose ranges run past the geometry is a broken build: it and those after it are left out.
        if (b.vertexCount < 0 || b.triangleCount < 0 || v0 + size_t(b.vertexCount) > vertices.size() ||
            t0 + size_t(b.triangleCount) > triangles.size())
            break;
        const ImmediateBatch& open = g3DBatch;
        // A batch without a Material is compared as the default one, so it can join a batch opened
        // with that.
        Material* wanted = b.material ? b.material : DefaultMaterial();
        // Joining needs the same Material and room for both the vertices and the indices, three
        // per triangle.
        const bool joins = open.Open() && open.material == wanted && open.vertexCount + b.vertexCount <= BatchCapacity &&
                           (open.triangleCount + b.triangleCount) * 3 <= BatchCapacity;
        if (!joins) {
            if (open.Open()) Flush3DBatch();
            Begin3DBatch(b.material, 0, 0);
        }
        // Read after a possible new batch and before the vertices go in. With 60 vertices already
        // there and v0 = 24, index 30 becomes 30 + 60 - 24 = 66.
        const int base = g3DBatch.vertexCount;
        for (int i = 0; i < b.vertexCount; ++i) AddVertex(skinned[v0 + size_t(i)]);
        AddBatchTriangles(*this, b, v0, t0, base);
        v0 += size_t(b.vertexCount);
        t0 += size_t(b.triangleCount);
    }
}

// Draws without culling, raised by 1000 m in z. Children are drawn without bones and without the
// skin replacement, whatever was passed for this object.
void RenderObject::DrawOrtho(bool withChildren, const FixedPlacement& caller, const FixedPlacement* bones,
                             int boneCount, bool skinReplacement) {
    ComposePlacement(caller, ownPlacement, worldPlacement);
    // As in Draw, the children must finish before this object fills the shared scratch.
    if (withChildren)
        for (auto& c : children) c->DrawOrtho(true, worldPlacement, nullptr, 0, false);
    std::vector<ScratchVertex>& s = Scratch();
    if (s.size() < vertices.size()) s.resize(vertices.size());
    const std::vector<FixedPlacement> placed = PlaceBones(caller, bones, boneCount);
    for (size_t i = 0; i < vertices.size(); ++i) {
        s[i].emitted = -1;
        const uint8_t bone = vertices[i].transformIndex;
        // Without bones, or with an index past their count, the vertex follows the object's world
        // placement.
        const FixedPlacement& p = bones && bone < placed.size() ? placed[bone] : worldPlacement;
        TransformPoint(p, vertices[i].position, s[i].position);
    }
    const gfx::Matrix savedView = gTransforms.view;
    ResetViewTransform();
    DrawBatches(skinReplacement, 1000.0f);
    SetViewTransform(savedView);
}
