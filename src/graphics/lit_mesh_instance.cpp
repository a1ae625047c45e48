// Lit mesh instances: vertex lighting, immediate drawing and the build from object models.
#include "graphics/lit_mesh_instance.h"

#include <algorithm>

#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/object_model_ops.h"
#include "graphics/textures.h"

// Turns object models into world-space triangles whose colours are worked out at build time, and
// draws them through the immediate 3D batch. BuildMeshInstance appends the model's own geometry,
// then goes through AppendChildMeshInstance for its children, which builds each child apart and
// merges it by Material. The batches are the only index into the vertex and triangle arrays: a
// batch starts where the counts of the batches before it end, so readers add up counts from the
// front. gSceneLight is read while building, so a later change to it leaves finished instances as
// they were.
SceneLight gSceneLight;

int GlobalBrightnessShift() { return 1 + (gOverBright ? 1 : 0); }

// Both colours start from the mean of ambient and sky light; the sunlit one adds the sun. With the
// default light, a normal straight up gives (128 + 128) / 2 = 128, and a group colour of 255 at
// shift 8 gives 128 * 255 >> 8 = 127.
void LightMeshVertex(InstanceVertex& v, ColourRecord c, const int32_t n[3], int darkening) {
    // Bit 0 of the flag marks a group that keeps its own colour, whatever the scene light.
    if (c.flag & 1) {
        v.sunlit = v.shaded = colours::PackColour(c.r, c.g, c.b);
        return;
    }
    // The usual shift is 8, a division by 256 that brings the product of two bytes back to a byte.
    // One step of darkening halves the result, and so does the over-bright setting.
    const int shift = std::clamp(GlobalBrightnessShift() + darkening + 7, 0, 31);
    const int64_t t = (int64_t(n[2]) + 65536) / 2;  // the sky term: 1.0 facing up, 0 facing down
    // The dot product needs 64 bits: two 16.16 ones multiplied already give 2^32. The shift by 16
    // returns it to 16.16.
    const int64_t f = (int64_t(n[0]) * gSceneLight.sunDirection[0] + int64_t(n[1]) * gSceneLight.sunDirection[1] +
                       int64_t(n[2]) * gSceneLight.sunDirection[2]) >> 16;
    const int group[3] = {c.r, c.g, c.b};
    int sunlit[3], shaded[3];
    for (int k = 0; k < 3; ++k) {
        const int64_t base = (gSceneLight.ambient[k] + ((int64_t(gSceneLight.sky[k]) * t) >> 16)) / 2;
        // A face turned away from the sun gets no sun term, so its two colours are equal.
        const int64_t sun = f > 0 ? (int64_t(gSceneLight.sun[k]) * f) >> 16 : 0;
        shaded[k] = int(std::min<int64_t>((std::min<int64_t>(base, 255) * group[k]) >> shift, 255));
        sunlit[k] = int(std::min<int64_t>((std::min<int64_t>(base + sun, 255) * group[k]) >> shift, 255));
    }
    v.shaded = colours::PackColour(shaded[0], shaded[1], shaded[2]);
    v.sunlit = colours::PackColour(sunlit[0], sunlit[1], sunlit[2]);
}

void LitMeshInstance::Release() {
    vertices.clear();
    triangles.clear();
    batches.clear();
}

// The offsets of a batch are sums of the counts before it, so they must advance for batches of the
// other pass too.
void LitMeshInstance::Draw(bool alphaPass) const {
    size_t firstVertex = 0, firstTriangle = 0;
    for (const RenderBatch& b : batches) {
        const bool alpha = b.material && b.material->alphaSerial;
        if (alpha == alphaPass && b.triangleCount > 0) {
            // Immediate batches hold 16,384 vertices: long batches go in slices of whole triangles.
            int done = 0;
            while (done < b.triangleCount) {
                // 5,120 triangles use 15,360 vertices, since corners are not shared here, which
                // stays under the limit.
                const int n = std::min(b.triangleCount - done, 5120);
                Begin3DBatch(b.material, 0, 0);
                for (int i = 0; i < n; ++i) {
                    const auto& t = triangles[firstTriangle + size_t(done + i)];
                    int idx[3];
                    for (int k = 0; k < 3; ++k) {
                        const InstanceVertex& v = vertices[firstVertex + t[size_t(k)]];
                        idx[k] = Add3DVertex(float(v.x / 65536.0), float(v.y / 65536.0), float(v.z / 65536.0), v.u,
                                             v.v, v.sunlit);
                    }
                    // The second and third corners change places, which reverses the winding of
                    // the stored triangle.
                    Add3DTriangle(idx[0], idx[2], idx[1]);
                }
                Flush3DBatch();
                done += n;
            }
        }
        firstVertex += size_t(b.vertexCount);
        firstTriangle += size_t(b.triangleCount);
    }
}

void TransformInstanceVertex(const BuildVertex& in, const FixedPlacement& placement, InstanceVertex& out) {
    FixedVec3 p;
    TransformPoint(placement, in.position, p);
    out.x = p.x;
    out.y = p.y;
    out.z = p.z;
    out.u = in.u;
    out.v = in.v;
    // Group flag 4 keeps this upward normal and skips the rotation, so such faces are lit like
    // level ground however the object is turned.
    FixedVec3 n{0, 0, 65536};
    if (!(in.group && (in.group->flags & 4))) TransformFixed(placement.matrix, in.normal, n);
    out.nx = float(n.x / 65536.0);
    out.ny = float(n.y / 65536.0);
    out.nz = float(n.z / 65536.0);
    // A vertex without a group counts as white and is still lit, because its flag is 0.
    const ColourRecord c = in.group ? ColourRecord{in.group->red, in.group->green, in.group->blue, in.group->flags}
                                    : ColourRecord{255, 255, 255, 0};
    const int32_t normal[3] = {n.x, n.y, n.z};
    // Bits 6 and 7 of the vertex flags hold the darkening, 0 to 3: flags of 0x80 give 2, a quarter
    // of the brightness.
    LightMeshVertex(out, c, normal, (in.flags >> 6) & 3);
}

namespace {

// Triangles of a RenderGeometry keep batch-relative indices in the instance (each batch's vertices follow).
void AppendGeometry(const RenderGeometry& g, const FixedPlacement& placement, LitMeshInstance& out) {
    size_t vertex = 0, triangle = 0;
    for (const RenderBatch& b : g.batches) {
        // The geometry's triangles index the whole array; the instance's index within the batch.
        for (int i = 0; i < b.vertexCount; ++i) {
            InstanceVertex v;
            TransformInstanceVertex(g.vertices[vertex + size_t(i)], placement, v);
            out.vertices.push_back(v);
        }
        for (int i = 0; i < b.triangleCount; ++i) {
            const BuildTriangle& t = g.triangles[triangle + size_t(i)];
            // For a batch whose vertices start at 100, index 103 of the geometry becomes 3.
            out.triangles.push_back({uint32_t(t.index[0] - vertex), uint32_t(t.index[1] - vertex),
                                     uint32_t(t.index[2] - vertex)});
        }
        // 255 stands for no alpha batch so far, so only the first one with the bit is recorded.
        if ((b.flags & 32) && out.firstAlphaBatch == 255) out.firstAlphaBatch = uint8_t(out.batches.size());
        if (b.flags & 16) out.alphaTestMark = 1;
        out.batches.push_back(b);
        vertex += size_t(b.vertexCount);
        triangle += size_t(b.triangleCount);
    }
}

// Merges `child` into `parent` batch by batch: into the parent's batch of the same Material, else as a new one.
void MergeInstance(LitMeshInstance& parent, const LitMeshInstance& child) {
    // cv and ct walk through the child's arrays; pv and pt find the start of the matching batch in
    // the parent's.
    size_t cv = 0, ct = 0;
    for (const RenderBatch& b : child.batches) {
        size_t pv = 0, pt = 0;
        size_t target = parent.batches.size();
        for (size_t i = 0; i < parent.batches.size(); ++i) {
            if (parent.batches[i].material == b.material) {
                target = i;
                break;
            }
            pv += size_t(parent.batches[i].vertexCount);
            pt += size_t(parent.batches[i].triangleCount);
        }
        // The new batch takes the child's settings but starts with no vertices or triangles, so
        // the code below fills it just like an existing one.
        if (target == parent.batches.size()) {
            parent.batches.push_back(b);
            parent.batches.back().vertexCount = parent.batches.back().triangleCount = 0;
        }
        // Taken after the push_back above, which may move the batches in memory.
        RenderBatch& into = parent.batches[target];
        // The child's data goes in at the end of the target batch. Later batches move up in the
        // arrays, but their indices stay right because they count from their own batch.
        const size_t vAt = pv + size_t(into.vertexCount), tAt = pt + size_t(into.triangleCount);
        const uint32_t base = uint32_t(into.vertexCount);
        parent.vertices.insert(parent.vertices.begin() + long(vAt), child.vertices.begin() + long(cv),
                               child.vertices.begin() + long(cv + size_t(b.vertexCount)));
        std::vector<std::array<uint32_t, 3>> moved(child.triangles.begin() + long(ct),
                                                   child.triangles.begin() + long(ct + size_t(b.triangleCount)));
        // Added to a batch that already has 10 vertices, the child's index 2 becomes 12.
        for (auto& t : moved)
            for (uint32_t& k : t) k += base;
        parent.triangles.insert(parent.triangles.begin() + long(tAt), moved.begin(), moved.end());
        into.vertexCount += b.vertexCount;
        into.triangleCount += b.triangleCount;
        cv += size_t(b.vertexCount);
        ct += size_t(b.triangleCount);
    }
}

}  // namespace

// Adds to whatever the instance already holds. A level out of range returns false before anything
// is added. Materials are prepared here for the children alone, not for the model itself.
bool BuildMeshInstance(ObjectModel& model, LitMeshInstance& instance, const FixedPlacement& placement, int level,
                       int colourRow) {
    if (level < 0 || level >= int(model.lodCount)) return false;
    RenderGeometry g;
    BuildRenderGeometry(model, level, 0xFFFFFFFFu, colourRow, nullptr, 65536, 65536, g);
    AppendGeometry(g, placement, instance);
    for (ObjectModel& child : model.children) {
        PrepareObjectModelMaterials(child, true, false, 0, 0xFFFFFFFFu);
        // A child with fewer levels uses its last one: level 2 of a child with two levels becomes
        // 1. With no levels at all this gives 0, which the build refuses, so the child adds
        // nothing.
        const int childLevel = std::max(0, std::min(level, int(child.lodCount) - 1));
        const int childRow = std::max(0, std::min(colourRow, int(child.groupRows) - 1));
        // Bit 0 asks for the child twice, mirrored and plain. The model itself is mirrored for the
        // first copy, and the second call turns it back before the plain one is built.
        if (child.flags & 1) {
            MirrorObjectModel(child);
            AppendChildMeshInstance(child, instance, placement, childLevel, childRow);
            MirrorObjectModel(child);
        }
        AppendChildMeshInstance(child, instance, placement, childLevel, childRow);
    }
    // A flat model sharpens its textures.
    if (!model.points.empty()) {
        auto [lo, hi] = std::minmax_element(model.points.begin(), model.points.end(),
                                            [](const ObjectPoint& a, const ObjectPoint& b) { return a.z < b.z; });
        // The bias is set on the texture, so other Materials that share the texture get it too.
        if (hi->z - lo->z <= 64)
            for (const RenderBatch& b : instance.batches)
                if (b.material && b.material->texture) b.material->texture->biasIndex = 3;
    }
    return true;
}

// Works by recursion: the composed placement goes on to the child's own children, so a grandchild
// follows the turns and offsets of all its ancestors.
void AppendChildMeshInstance(ObjectModel& child, LitMeshInstance& parent, const FixedPlacement& parentPlacement,
                             int level, int colourRow) {
    FixedMat3 own;
    RotationZYXFixed(own, uint16_t(child.angles[2]), uint16_t(child.angles[0]), uint16_t(child.angles[1]));
    FixedPlacement local;
    MakeFixedPlacement(local, own, FixedVec3{child.position[0], child.position[1], child.position[2]});
    FixedPlacement placed;
    ComposePlacement(parentPlacement, local, placed);
    // A separate instance keeps the child's batches apart until MergeInstance can match them by
    // Material.
    LitMeshInstance temporary;
    if (!BuildMeshInstance(child, temporary, placed, level, colourRow) || temporary.triangles.empty()) return;
    MergeInstance(parent, temporary);
}
