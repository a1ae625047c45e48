/*
 * Edits an object model in place so that one set of arrays can serve several builds. Mirroring and
 * flipping both hand their mappings to MirrorTextureMapping, which keeps pictures in step with the
 * moved points. Replication moves points and triangles into the single slot gReplication, and
 * RestoreObjectModel puts them back for the same model, so the two calls must be paired before
 * another model is replicated. PrepareObjectModelMaterials goes from triangles through groups and
 * mappings to surfaces; it must run before batches are built, because a surface without a material
 * is left out of them.
 */
#include "graphics/object_model_ops.h"

#include <cstring>
#include <strings.h>
#include <utility>
#include <vector>

#include "graphics/object_material.h"

namespace {

// Negation that wraps instead of overflowing at the most negative value.
int32_t Negate(int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); }
// The operand widens to int first, so -32768 becomes 32768 and wraps back to -32768: as an angle,
// a half turn is its own opposite.
int16_t Negate16(int16_t v) { return static_cast<int16_t>(-static_cast<int>(v)); }

// These projections take the horizontal texture coordinate from x (see ComputeMappedTexCoords); 3
// and 4 take it from y, which a mirror in x leaves alone.
bool IsProjectedInU(uint8_t projection) {
    return projection == 1 || projection == 2 || projection == 5 || projection == 6;
}

bool IsSpecialTexture(const char* name) {
    static constexpr const char* special[] = {"s_mirr", "s_plate", "s_plate_atest"};
    for (const char* s : special)
        if (strcasecmp(name, s) == 0) return true;
    for (const char* dial : DialTextureNames)
        if (strcasecmp(name, dial) == 0) return true;
    return false;
}

// Tells whether a picture has to stay readable when its body is mirrored. The mapping's name
// prefix decides first, then flag bit 0 or the name of the first surface's texture. The second
// surface is not consulted, and an index out of range counts as an ordinary picture.
bool IsTextBearing(const TextureMapping& mapping, const ObjectModel& model) {
    if ((mapping.name[0] == 'U' || mapping.name[0] == 'u') && mapping.name[1] == '_') return true;
    if (mapping.firstSurface < 0 || static_cast<size_t>(mapping.firstSurface) >= model.surfaces.size()) return false;
    uint8_t textureIndex = model.surfaces[mapping.firstSurface].textureIndex;
    if (textureIndex >= model.textures.size()) return false;
    const ObjectTexture& texture = model.textures[textureIndex];
    return (texture.flags & 1) || IsSpecialTexture(texture.name);
}

}  // namespace

// With a range of 10 to 30, a point at 10 has U 0 and moves to -10. An ordinary picture gets the
// range -10 to -30, so the point keeps U 0 and the picture turns over with the body. A
// text-bearing one gets -30 to -10, so the point now has U 1 and the text still reads forwards.
void MirrorTextureMapping(TextureMapping& mapping, const ObjectModel& model) {
    bool projectedInU = IsProjectedInU(mapping.projection);
    if (IsTextBearing(mapping, model)) {
        if (projectedInU) {
            int32_t uMin = mapping.uMin;
            mapping.uMin = Negate(mapping.uMax);
            mapping.uMax = Negate(uMin);
        } else {
            // Projections 3 and 4 give the same coordinates after a mirror in x, so the surfaces
            // of the own side and the twin side change places instead.
            std::swap(mapping.firstSurface, mapping.secondSurface);
        }
    } else if (projectedInU) {
        // The byte holds signed degrees: 30 becomes 226, which reads back as -30.
        mapping.rotation = static_cast<uint8_t>(-static_cast<int8_t>(mapping.rotation));
        mapping.uMin = Negate(mapping.uMin);
        mapping.uMax = Negate(mapping.uMax);
    }
}

// A reflection in x keeps the sense of turns about x and reverses turns about the other two axes,
// so angles[0] stays while the other two change sign. Children are mirrored in their own frames,
// including their positions.
void MirrorObjectModel(ObjectModel& model) {
    model.angles[1] = Negate16(model.angles[1]);
    model.angles[2] = Negate16(model.angles[2]);
    model.position[0] = Negate(model.position[0]);
    for (ObjectPoint& point : model.points) point.x = Negate(point.x);
    // A reflection reverses the winding; exchanging two corners turns the faces outwards again.
    for (ObjectTriangle& triangle : model.triangles) std::swap(triangle.corner[1], triangle.corner[2]);
    for (TextureMapping& mapping : model.mappings) MirrorTextureMapping(mapping, model);
    for (ObjectModel& child : model.children) MirrorObjectModel(child);
}

// Moves the triangles with flag 0x10 to the other side of the model. Triangles with flag 1 are
// left out because the geometry builder already adds them on both sides.
void FlipObjectModelSurfaces(ObjectModel& model) {
    // Several triangles can share a mapping, and mirroring it twice would undo the change, so
    // mappings are marked first and mirrored once after the loop.
    std::vector<bool> marked(model.mappings.size(), false);
    for (ObjectTriangle& triangle : model.triangles) {
        if (!(triangle.flags & 0x10) || (triangle.flags & 1)) continue;
        for (uint16_t& corner : triangle.corner) corner ^= CornerUsesTwin;
        std::swap(triangle.corner[1], triangle.corner[2]);
        const ObjectGroup* group = model.Group(0, triangle.group);
        if (group && group->mappingIndex < marked.size()) marked[group->mappingIndex] = true;
    }
    for (size_t i = 0; i < marked.size(); ++i)
        if (marked[i]) MirrorTextureMapping(model.mappings[i], model);
    // Mode 2 mirrors the whole child; mode 3 carries it to the other side with its shape
    // unchanged.
    for (ObjectModel& child : model.children) {
        if (child.mirrorMode == 2) MirrorObjectModel(child);
        else if (child.mirrorMode == 3) child.position[0] = Negate(child.position[0]);
    }
}

namespace {

// The sector saved by ReplicateObjectModel until RestoreObjectModel: one model at a time.
struct ReplicationSlot {
    // Also the mark that the slot is in use. The restore compares this address, so a replicated
    // model must not move before it is restored.
    ObjectModel* model = nullptr;
    std::vector<ObjectPoint> points;
    std::vector<ObjectTriangle> triangles;
};
ReplicationSlot gReplication;  // from a wheel build's replication to its restore

}  // namespace

void ResetReplicationSlot() { gReplication = ReplicationSlot{}; }

// All checks come before the first change, so a refusal leaves the model as it was. A model
// without points passes only if it has no triangles either, which keeps the modulo by total away
// from zero.
bool ReplicateObjectModel(ObjectModel& model, int copies) {
    size_t p = model.points.size();
    if (copies < 1 || gReplication.model || p * static_cast<size_t>(copies) > MaxModelPoints) return false;
    for (const ObjectTriangle& triangle : model.triangles)
        for (uint16_t corner : triangle.corner)
            if ((corner & CornerIndexMask) >= p) return false;
    gReplication.model = &model;
    gReplication.points = std::move(model.points);
    gReplication.triangles = std::move(model.triangles);
    const std::vector<ObjectPoint>& points = gReplication.points;
    const std::vector<ObjectTriangle>& triangles = gReplication.triangles;
    uint32_t total = static_cast<uint32_t>(p * copies);

    // Corners of copy 0, from which the other copies are derived. A point on the x axis does not
    // move when turned, so its corner is marked and all copies share copy 0's point. A twin corner
    // here means the same point one sector further on.
    std::vector<ObjectTriangle> first = triangles;
    for (ObjectTriangle& triangle : first) {
        for (uint16_t& corner : triangle.corner) {
            uint32_t index = corner & CornerIndexMask;
            const ObjectPoint& point = points[index];
            if (point.y == 0 && point.z == 0) corner |= CornerOnAxis;
            // The next copy's point; with one copy that is the point itself.
            else if (corner & CornerUsesTwin) corner = static_cast<uint16_t>((index + p) % total);
        }
    }
    model.points.resize(total);
    model.triangles.resize(triangles.size() * copies);
    for (int k = 0; k < copies; ++k) {
        // k x 2 pi / N in 65536 units per turn (10430 units per radian), truncated.
        uint16_t angle = static_cast<uint16_t>(static_cast<int32_t>(k * 6.283185307179586 / copies * 10430.0));
        // With four copies, k = 1 gives 1.5708 x 10430 = 16383, one unit short of a quarter turn.
        FixedMat3 rotation = RotationXFixed(angle);
        for (size_t i = 0; i < p; ++i) {
            ObjectPoint& out = model.points[k * p + i];
            // Copies the flags and the transform index too; only the coordinates are replaced
            // below. Copy 0 keeps its exact values and skips the fixed-point rotation.
            out = points[i];
            if (k == 0) continue;
            FixedVec3 position{points[i].x, points[i].y, points[i].z}, turned;
            TransformFixed(rotation, position, turned);
            out.x = turned.x;
            out.y = turned.y;
            out.z = turned.z;
        }
        for (size_t i = 0; i < first.size(); ++i) {
            ObjectTriangle& out = model.triangles[k * first.size() + i];
            out = first[i];
            if (k == 0) continue;
            // The modulo closes the ring. With 10 points and 4 copies, a twin corner of point 3 is
            // 13 in copy 0; in copy 3 it is 30 + 13 = 43, which wraps to point 3 of copy 0.
            for (uint16_t& corner : out.corner)
                if (!(corner & CornerOnAxis))
                    corner = static_cast<uint16_t>((k * p + (corner & CornerIndexMask)) % total);
        }
    }
    return true;
}

// Does nothing unless the slot holds this very model, so a call after a refused replication is
// harmless. Changes made meanwhile to points and triangles are lost; changes to mappings, surfaces
// or groups stay.
void RestoreObjectModel(ObjectModel& model, int copies) {
    (void)copies;  // the saved arrays carry their own counts
    if (gReplication.model != &model) return;
    model.points = std::move(gReplication.points);
    model.triangles = std::move(gReplication.triangles);
    ResetReplicationSlot();
}

void ReplaceClockTexture(ObjectModel& model, const char* name) {
    for (ObjectTexture& texture : model.textures) {
        if ((texture.name[0] != 's' && texture.name[0] != 'S') || texture.name[1] != '_') continue;
        for (const char* dial : DialTextureNames) {
            if (strcasecmp(texture.name, dial) == 0) {
                // Clearing the whole field and copying one character less than its size keeps the
                // name terminated; a longer name is cut.
                std::memset(texture.name, 0, sizeof texture.name);
                std::strncpy(texture.name, name, sizeof texture.name - 1);
                break;
            }
        }
    }
    for (ObjectModel& child : model.children) ReplaceClockTexture(child, name);
}

void SetClockTexture(ObjectModel& model, int dial) {
    if (dial < 1 || dial > 6) return;
    ReplaceClockTexture(model, DialTextureNames[dial - 1]);
}

// Changes the first groupColumns entries, the same ones PrepareObjectModelMaterials reads, and
// leaves children alone. The colour 0x80332211 gives red 0x11, green 0x22, blue 0x33 and flags
// 0x80.
void SetObjectModelColours(ObjectModel& model, uint32_t colour) {
    for (int column = 0; column < model.groupColumns && model.groupRows > 0; ++column) {
        ObjectGroup& group = model.groups[column];
        group.red = static_cast<uint8_t>(colour);
        group.green = static_cast<uint8_t>(colour >> 8);
        group.blue = static_cast<uint8_t>(colour >> 16);
        group.flags = static_cast<uint8_t>(colour >> 24);
    }
}

// Offsets count in 64ths of a texture, so 16 shifts by a quarter and 32 by a half. Switching off
// writes 0, whatever the offset was before.
void SetObjectModelBuildFlags(ObjectModel& model, bool on) {
    if (model.surfaces.size() > 0) model.surfaces[0].vOffset = on ? 16 : 0;
    if (model.surfaces.size() > 1) model.surfaces[1].uOffset = on ? 32 : 0;
}

void ComputeObjectModelBounds(const ObjectModel& model, FixedVec3& centre, int32_t& radius) {
    std::vector<bool> used(model.points.size(), false);
    for (const ObjectTriangle& triangle : model.triangles)
        for (uint16_t corner : triangle.corner)
            if ((corner & CornerIndexMask) < used.size()) used[corner & CornerIndexMask] = true;
    bool any = false;
    // 64 bits hold the negated x of a twin and the sums and differences of two extremes without
    // overflow.
    int64_t low[3] = {}, high[3] = {};
    auto include = [&](int64_t x, int64_t y, int64_t z) {
        int64_t v[3] = {x, y, z};
        for (int a = 0; a < 3; ++a) {
            if (!any || v[a] < low[a]) low[a] = v[a];
            if (!any || v[a] > high[a]) high[a] = v[a];
        }
        any = true;
    };
    for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i]) continue;
        const ObjectPoint& point = model.points[i];
        include(point.x, point.y, point.z);
        if (point.flags & 1) include(-static_cast<int64_t>(point.x), point.y, point.z);
    }
    if (!any) {
        centre = FixedVec3{0, 0, 0};
        radius = 0;
        return;
    }
    centre = FixedVec3{static_cast<int32_t>((low[0] + high[0]) >> 1), static_cast<int32_t>((low[1] + high[1]) >> 1),
                       static_cast<int32_t>((low[2] + high[2]) >> 1)};
    int32_t size[3];
    for (int a = 0; a < 3; ++a) {
        // An extent can need 33 bits, so it is limited before it goes into the 32-bit length.
        int64_t d = high[a] - low[a];
        size[a] = d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
    }
    radius = Length3D(size[0], size[1], size[2]) / 2;
}

// Triangles of all non-negative detail levels count, so one call serves any level that is built
// later with the same part mask. The part is tested below 32 because a wider shift is undefined.
void PrepareObjectModelMaterials(ObjectModel& model, bool plainMode, bool carMode, int materialIndex,
                                 uint32_t partMask) {
    std::vector<bool> usedGroup(model.groupColumns, false);
    for (const ObjectTriangle& triangle : model.triangles)
        if (triangle.lod >= 0 && triangle.part < 32 && ((partMask >> triangle.part) & 1) &&
            triangle.group < usedGroup.size())
            usedGroup[triangle.group] = true;
    std::vector<bool> usedSurface(model.surfaces.size(), false);
    auto markSurface = [&](int32_t index) {
        if (index >= 0 && static_cast<size_t>(index) < usedSurface.size()) usedSurface[index] = true;
    };
    for (size_t column = 0; column < usedGroup.size(); ++column) {
        // The groups are read in their first row, which does not exist when the model has no rows.
        if (!usedGroup[column] || model.groupRows == 0) continue;
        uint16_t mapping = model.groups[column].mappingIndex;
        if (mapping >= model.mappings.size()) continue;
        markSurface(model.mappings[mapping].firstSurface);
        markSurface(model.mappings[mapping].secondSurface);
    }
    int kind = plainMode ? MaterialLookupPicture : carMode ? MaterialLookupReflective : MaterialLookupObject;
    for (size_t i = 0; i < model.surfaces.size(); ++i) {
        ObjectSurface& surface = model.surfaces[i];
        if (!usedSurface[i] || surface.textureIndex >= model.textures.size()) {
            surface.material = nullptr;
            continue;
        }
        const ObjectTexture& texture = model.textures[surface.textureIndex];
        // Drops the 0x40 and 0x80 bits of an earlier call, so the function can be repeated with
        // another mode.
        surface.flags &= 1;
        bool collect = false;
        if (carMode && !(surface.flags & 1)) {
            if (HasAlphaSuffix(texture.name, "ATEST")) surface.flags |= 1;
            else collect = true;
        }
        // Bits 0x80 and 0x40 reach the batch flags through SurfaceBatchFlags, so surfaces that
        // differ in them do not share a batch even with the same material.
        if (texture.flags & 1) surface.flags |= 0x80;
        if (kind != MaterialLookupPicture && !(surface.flags & 1)) surface.flags |= 0x40;
        surface.material = GetObjectMaterial(texture.name, kind, collect, materialIndex, surface.option);
    }
}
