/*
 * Turns an object model into vertices, triangles and material batches, with a nested
 * RenderGeometry for each child built. BuildRenderObject sets the placement and distances, lets a
 * GeometryBuilder collect the sections and sort them into batches, then builds the children and
 * last the bounds, which need the children's radii. Materials must be resolved beforehand;
 * BuildChildren does so for children, while the caller does it for the top model. A build also
 * writes to the model: its renderObject pointer, the mirror marks of its mappings and, where a
 * triangle needs it, a mapping's second surface.
 */
#include "graphics/render_build.h"

#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "graphics/object_model_ops.h"

namespace {

constexpr double PiValue = 3.14159265358979323846;

void SetIdentity(FixedPlacement& placement) {
    placement = FixedPlacement{};
    for (int i = 0; i < 3; ++i) placement.matrix.m[i][i] = FixedOne;
}

using vecmath::Cross;
using vecmath::Dot;
using vecmath::Length;
using vecmath::Sub;
using vecmath::ToDoubleMetres;

// Multiplies by a 16.16 factor in 64 bits: 65536 with factor 32768 gives 32768, one half. The
// shift rounds negative results down.
int32_t ScaleFixed(int64_t value, int32_t factor) { return static_cast<int32_t>((value * factor) >> 16); }

// The vertex lists, triangles and normal sums of one build.
class GeometryBuilder {
public:
    // With bones, vertices are placed relative to their bone and the two factors are not used;
    // without bones, the factors scale x and the y-z plane separately.
    GeometryBuilder(ObjectModel& model, int colourRow, const BuildBones* bones, int32_t xFactor, int32_t yzFactor)
        : model_(model), row_(colourRow), bones_(bones), xFactor_(xFactor), yzFactor_(yzFactor),
          heads_{std::vector<int32_t>(model.points.size(), -1), std::vector<int32_t>(model.points.size(), -1)} {}

    void AddSection(int section, int level, uint32_t partMask);
    void BuildBatches(RenderGeometry& target);
    // Triangles can all be refused, so the caller asks before it starts on batches.
    bool Empty() const { return vertices_.empty() || triangles_.empty(); }

private:
    bool AddRenderTriangle(const ObjectTriangle& triangle, bool mirrored);
    int32_t FindOrAddVertex(uint32_t pointIndex, int side, const ObjectGroup* key);
    bool BoneOf(const ObjectPoint& point, int side, int& bone) const;
    void AddNormals(const ObjectTriangle& triangle, const uint32_t points[3], const int sides[3],
                    const uint16_t stored[3]);
    void FinishNormals();
    // Flag bit 1 of a point makes both sides share one list, so faces left and right of it add to
    // one normal and no seam shows. A shared vertex keeps the position and side bit of the side
    // that asked first.
    int ListSide(uint32_t pointIndex, int side) const { return (model_.points[pointIndex].flags & 2) ? 0 : side; }
    int SurfaceOf(const BuildVertex& vertex) const;
    bool BatchPass(RenderGeometry& target);

    ObjectModel& model_;
    int row_;
    const BuildBones* bones_;
    int32_t xFactor_, yzFactor_;
    std::vector<int32_t> heads_[2];  // per point and side: first vertex of its list, -1 when empty
    std::vector<BuildVertex> vertices_;
    // Grows together with vertices_ and normalSums_: vertex v has its link at v and its sums at 3v
    // to 3v + 2.
    std::vector<int32_t> next_;          // list links
    std::vector<int64_t> normalSums_;    // three per vertex; wide so that big faces cannot overflow
    std::vector<BuildTriangle> triangles_;
};

// The bone of a twin is the next one when the point's bone is marked as mirrored: point bone 4
// gives 5 for side 1. With a count of 5 that is out of range and the result is false. The range
// test comes first in the condition because it guards the read of the mirrored table.
bool GeometryBuilder::BoneOf(const ObjectPoint& point, int side, int& bone) const {
    bone = point.transformIndex;
    if (side == 1 && bone < bones_->count && bones_->mirrored && bones_->mirrored[bone]) ++bone;
    return bone < bones_->count;
}

// A point yields one vertex per group that uses it on a side, since vertices of different groups
// differ in colour and mapping. The vertices of a point are chained, and a new one goes to the
// tail: the head must stay the same because it collects the normal for the whole chain.
int32_t GeometryBuilder::FindOrAddVertex(uint32_t pointIndex, int side, const ObjectGroup* key) {
    int listSide = ListSide(pointIndex, side);
    int32_t last = -1;
    for (int32_t v = heads_[listSide][pointIndex]; v >= 0; v = next_[v]) {
        if (vertices_[v].group == key) return v;
        last = v;
    }
    const ObjectPoint& point = model_.points[pointIndex];
    BuildVertex vertex{};
    // Widened before the negation, which would overflow at the most negative value.
    int64_t x = side ? -static_cast<int64_t>(point.x) : point.x;
    if (bones_) {
        int bone = 0;
        BoneOf(point, side, bone);  // checked by the caller
        FixedVec3 model{static_cast<int32_t>(x), point.y, point.z};
        // Stores the position in the bone's own space, so moving the bone's placement moves the
        // vertex.
        InverseTransformPoint(bones_->placements[bone], model, vertex.position);
        vertex.transformIndex = static_cast<uint8_t>(bone);
    } else {
        vertex.position = FixedVec3{ScaleFixed(x, xFactor_), ScaleFixed(point.y, yzFactor_),
                                    ScaleFixed(point.z, yzFactor_)};
    }
    vertex.mappingIndex = static_cast<uint8_t>(key->mappingIndex);
    // Bit 0 records the side and later selects the first or second surface in SurfaceOf; bits 0xC0
    // are passed on from the point.
    vertex.flags = static_cast<uint8_t>(side | (point.flags & 0xC0));
    vertex.group = key;
    int32_t index = static_cast<int32_t>(vertices_.size());
    vertices_.push_back(vertex);
    next_.push_back(-1);
    normalSums_.insert(normalSums_.end(), {0, 0, 0});
    if (last >= 0) next_[last] = index;
    else heads_[listSide][pointIndex] = index;
    return index;
}

// Checks all three corners before it adds a vertex, so a refused triangle leaves nothing behind.
bool GeometryBuilder::AddRenderTriangle(const ObjectTriangle& triangle, bool mirrored) {
    const ObjectGroup* key = model_.Group(row_, triangle.group);
    if (!key) return false;
    // Own side third, second, first; the mirrored copy first, second, third: both face the same way.
    static constexpr int ownOrder[3] = {2, 1, 0}, mirroredOrder[3] = {0, 1, 2};
    const int* order = mirrored ? mirroredOrder : ownOrder;
    uint32_t points[3];
    int sides[3];
    for (int i = 0; i < 3; ++i) {
        uint16_t corner = triangle.corner[order[i]];
        points[i] = corner & CornerIndexMask;
        // In the mirrored copy all corners go to the twin side, including those that already used
        // it.
        sides[i] = ((corner & CornerUsesTwin) || mirrored) ? 1 : 0;
        if (points[i] >= model_.points.size()) return false;
        int bone = 0;
        if (bones_ && !BoneOf(model_.points[points[i]], sides[i], bone)) return false;
    }
    BuildTriangle stored{};
    for (int i = 0; i < 3; ++i)
        stored.index[i] = static_cast<uint16_t>(FindOrAddVertex(points[i], sides[i], key));
    stored.group = key;
    triangles_.push_back(stored);
    AddNormals(triangle, points, sides, stored.index);
    return true;
}

// Edges run in the file's corner order (the reverse of the stored order), so a face wound counter-clockwise
// seen from outside gets an outward normal, as its collision face does.
void GeometryBuilder::AddNormals(const ObjectTriangle& triangle, const uint32_t points[3], const int sides[3],
                                 const uint16_t stored[3]) {
    // Adds the face normal to its three corners, weighted by the face's size and by its angle at
    // each corner, so that splitting a flat face into more triangles hardly bends the result.
    DoubleVec3 p[3];
    int32_t receiver[3];
    for (int i = 0; i < 3; ++i) {
        p[i] = ToDoubleMetres(vertices_[stored[2 - i]].position);
        // The sum goes to the head of the point's list, so vertices of different groups at one
        // point share a normal and a colour border makes no crease.
        receiver[i] = heads_[ListSide(points[2 - i], sides[2 - i])][points[2 - i]];
    }
    DoubleVec3 edge[3] = {Sub(p[1], p[0]), Sub(p[2], p[1]), Sub(p[0], p[2])};
    DoubleVec3 face = Cross(edge[0], edge[1]);
    double squared = Dot(face, face);
    // The cross product is as long as twice the face's area, and its length is limited to 8192,
    // whose square is tested here. A right-angled face with sides of 100 m has length 10000 and is
    // shortened to 8192 with its direction kept.
    if (squared > 67108864.0) {
        double scale = 8192.0 / std::sqrt(squared);
        face = {face.x * scale, face.y * scale, face.z * scale};
    }
    // A smoothing value above 1 makes the face count that many times; 0 has its own meaning below.
    if (triangle.smoothing > 1) face = {face.x * triangle.smoothing, face.y * triangle.smoothing, face.z * triangle.smoothing};
    for (int i = 0; i < 3; ++i) {
        BuildVertex& vertex = vertices_[receiver[i]];
        int64_t* sum = &normalSums_[3 * static_cast<size_t>(receiver[i])];
        // Faces with smoothing 0 count at a point only while no other face has reached it. The
        // first face with another value clears the sums and sets the mark, and later faces with 0
        // are passed over, so the result does not depend on the order of the triangles.
        if (triangle.smoothing != 0) {
            if (!vertex.smoothMark) {
                sum[0] = sum[1] = sum[2] = 0;
                vertex.smoothMark = 1;
            }
        } else if (vertex.smoothMark) {
            continue;
        }
        // The edge that arrives at corner i and the one that leaves it.
        const DoubleVec3& in = edge[(i + 2) % 3];
        const DoubleVec3& out = edge[i];
        double product = Length(in) * Length(out);
        // An edge of almost no length has no usable direction, so this corner adds nothing.
        if (product < 0.000001) continue;
        // Rounding can push the quotient just past 1, where acos gives not-a-number.
        double cosine = std::clamp(Dot(in, out) / product, -1.0, 1.0);
        // The inner angle is pi minus the turn between the two edges. At a right-angled corner
        // that is 1.5708, so the weight is about 102944.
        double weight = (PiValue - std::acos(cosine)) * 65536.0;
        sum[0] += std::llround(face.x * weight);
        sum[1] += std::llround(face.y * weight);
        sum[2] += std::llround(face.z * weight);
    }
}

// Brings each sum to length 65536, which is 1 in 16.16, and copies it from the head to the whole
// chain.
void GeometryBuilder::FinishNormals() {
    for (size_t point = 0; point < model_.points.size(); ++point) {
        for (int side = 0; side < 2; ++side) {
            int32_t head = heads_[side][point];
            if (head < 0 || (side == 1 && head == heads_[0][point])) continue;
            const int64_t* sum = &normalSums_[3 * static_cast<size_t>(head)];
            double length = std::sqrt(static_cast<double>(sum[0]) * sum[0] + static_cast<double>(sum[1]) * sum[1] +
                                      static_cast<double>(sum[2]) * sum[2]);
            FixedVec3 normal{0, 0, 0};
            // Opposite faces can cancel out; a sum this short has no reliable direction and leaves
            // the normal zero instead of dividing by almost nothing.
            if (std::llround(length) > 15) {
                double scale = 65536.0 / length;
                normal = FixedVec3{static_cast<int32_t>(std::llround(sum[0] * scale)),
                                   static_cast<int32_t>(std::llround(sum[1] * scale)),
                                   static_cast<int32_t>(std::llround(sum[2] * scale))};
            }
            if (bones_) {
                FixedVec3 turned;
                TransformFixed(bones_->placements[vertices_[head].transformIndex].matrix, normal, turned);
                normal = turned;
            }
            for (int32_t v = head; v >= 0; v = next_[v]) vertices_[v].normal = normal;
        }
    }
}

// Clearing the heads starts new vertices for this section, so sections share neither vertices nor
// normals, even at the same point. Vertices and triangles of earlier sections stay in their
// arrays.
void GeometryBuilder::AddSection(int section, int level, uint32_t partMask) {
    std::fill(heads_[0].begin(), heads_[0].end(), -1);
    std::fill(heads_[1].begin(), heads_[1].end(), -1);
    for (const ObjectTriangle& triangle : model_.triangles) {
        if (triangle.section != section || triangle.lod != level || triangle.part >= 32 ||
            !((partMask >> triangle.part) & 1))
            continue;
        // Flag bit 0 marks a triangle that exists on both sides; its second copy is the mirrored
        // one.
        for (int copy = 0; copy < ((triangle.flags & 1) ? 2 : 1); ++copy) {
            // Tested for each copy. Past a limit, triangles are left out and the build goes on
            // with what it has.
            if (triangles_.size() >= MaxBuildTriangles || vertices_.size() > MaxVerticesBeforeTriangle) continue;
            AddRenderTriangle(triangle, copy == 1);
        }
    }
    // Has to run before the next section clears the heads, through which the sums are found.
    FinishNormals();
}

// The vertices of a triangle share one group and so one mapping; they can differ only in the side
// bit, that is, between the first and the second surface. A result that matches no surface, such
// as -1, keeps the vertex out of the batches.
int GeometryBuilder::SurfaceOf(const BuildVertex& vertex) const {
    uint16_t mapping = vertex.group->mappingIndex;
    if (mapping >= model_.mappings.size()) return -1;
    const TextureMapping& m = model_.mappings[mapping];
    return (vertex.flags & 1) ? m.secondSurface : m.firstSurface;
}

// Bit 0x20 stands for alpha, 0x10 for alpha test and 1 for a set option; 0xC0 comes from
// PrepareObjectModelMaterials. An ATEST texture with an option on a surface with 0x40 gives 0x51.
uint8_t SurfaceBatchFlags(const ObjectModel& model, const ObjectSurface& surface, bool& alpha, bool& alphaTest) {
    uint8_t flags = 0;
    const char* name = surface.textureIndex < model.textures.size() ? model.textures[surface.textureIndex].name : "";
    alpha = HasAlphaSuffix(name, "ALPHA") || HasAlphaSuffix(name, "ALP15") || HasAlphaSuffix(name, "ALP24");
    alphaTest = HasAlphaSuffix(name, "ATEST");
    if (alpha) flags |= 0x20;
    if (alphaTest) flags |= 0x10;
    if (surface.option) flags |= 1;
    return static_cast<uint8_t>(flags | (surface.flags & 0xC0));
}

// One pass over the surfaces; false when a triangle straddles two surfaces of one mapping, after that mapping's
// second surface was made equal to its first.
bool GeometryBuilder::BatchPass(RenderGeometry& target) {
    // A failed pass leaves partial lists, so each pass starts from empty ones.
    target.vertices.clear();
    target.triangles.clear();
    target.batches.clear();
    target.firstAlphaBatch = 255;
    // Where a build vertex ended up in the target, or -1 while its surface has not had its turn.
    std::vector<int32_t> finalIndex(vertices_.size(), -1);
    for (size_t s = 0; s < model_.surfaces.size(); ++s) {
        const ObjectSurface& surface = model_.surfaces[s];
        // The vertices and triangles of a surface without a material do not reach the target.
        if (!surface.material) continue;
        bool alpha = false, alphaTest = false;
        uint8_t flags = SurfaceBatchFlags(model_, surface, alpha, alphaTest);
        if (alphaTest) target.alphaTestMark = 1;
        // The next batch opens the alpha run, whether or not this surface adds to it.
        if (alpha && target.firstAlphaBatch == 255 && target.batches.size() < 255)
            target.firstAlphaBatch = static_cast<uint8_t>(target.batches.size());
        int32_t firstVertex = static_cast<int32_t>(target.vertices.size());
        size_t firstTriangle = target.triangles.size();
        for (size_t v = 0; v < vertices_.size(); ++v) {
            if (SurfaceOf(vertices_[v]) != static_cast<int>(s)) continue;
            finalIndex[v] = static_cast<int32_t>(target.vertices.size());
            // Works on a copy: the build vertices must stay as they are in case another pass is
            // needed.
            BuildVertex out = vertices_[v];
            const TextureMapping& mapping = model_.mappings[out.group->mappingIndex];
            ComputeMappedTexCoords(mapping, surface, out.position, out.u, out.v);
            out.smoothMark = 0;
            // Marks the vertices of the model's first surface.
            if (s == 0) out.flags |= 4;
            target.vertices.push_back(out);
        }
        for (const BuildTriangle& triangle : triangles_) {
            // Vertices are added surface by surface, so an index from firstVertex on belongs to
            // this step. With firstVertex 120, the final indices 121, 125 and -1 count 2: the
            // third corner lies on another surface.
            int inStep = 0;
            for (uint16_t index : triangle.index) inStep += finalIndex[index] >= firstVertex ? 1 : 0;
            if (inStep == 0) continue;
            if (inStep < 3) {
                // A triangle has to lie in one batch, so its mapping gives up the second surface.
                // The first corner is enough to find the mapping, as all three share a group. The
                // change stays in the model after the build.
                TextureMapping& mapping = model_.mappings[vertices_[triangle.index[0]].group->mappingIndex];
                mapping.secondSurface = mapping.firstSurface;
                return false;
            }
            BuildTriangle out = triangle;
            for (uint16_t& index : out.index) index = static_cast<uint16_t>(finalIndex[index]);
            target.triangles.push_back(out);
        }
        int32_t addedVertices = static_cast<int32_t>(target.vertices.size()) - firstVertex;
        int32_t addedTriangles = static_cast<int32_t>(target.triangles.size() - firstTriangle);
        if (addedVertices == 0 && addedTriangles == 0) continue;
        RenderBatch* last = target.batches.empty() ? nullptr : &target.batches.back();
        // Neighbouring surfaces with equal material and flags extend one batch. Only the last
        // batch can grow, because the batches cover the vertex and triangle lists as consecutive
        // runs.
        if (!last || last->material != surface.material || last->flags != flags) {
            target.batches.push_back(RenderBatch{flags, surface.material, 0, 0});
            last = &target.batches.back();
        }
        last->vertexCount += addedVertices;
        last->triangleCount += addedTriangles;
    }
    return true;
}

// A mapping in x whose range lies on one side of zero fits just one half of the model, so it is
// marked and ComputeMappedTexCoords folds the other half onto it. A range of 10 to 30 is marked;
// -20 to 40 covers both halves and is not. An end at zero does not count as crossing.
void GeometryBuilder::BuildBatches(RenderGeometry& target) {
    for (TextureMapping& mapping : model_.mappings) {
        bool projectedInU = mapping.projection == 1 || mapping.projection == 2 || mapping.projection == 5 ||
                            mapping.projection == 6;
        bool crossesZero = (mapping.uMin < 0 && mapping.uMax > 0) || (mapping.uMin > 0 && mapping.uMax < 0);
        if (projectedInU && !crossesZero) mapping.mirror = 1;
    }
    // Each failed pass joins one mapping's two surfaces, so the passes end.
    for (size_t pass = 0; pass <= model_.mappings.size() && !BatchPass(target); ++pass) {
    }
    // The mark is valid for this build only; a caller may mirror the mappings before the next one.
    for (TextureMapping& mapping : model_.mappings) mapping.mirror = 0;
}

}  // namespace

void RenderGeometry::Clear() {
    kind = 0;
    SetIdentity(ownPlacement);
    nearDistance = farDistance = radius = 0;
    // 255 means that no batch is drawn with alpha, which is why BatchPass accepts only smaller
    // indices.
    firstAlphaBatch = 255;
    alphaTestMark = 0;
    flat = false;
    vertices.clear();
    triangles.clear();
    batches.clear();
    // The child geometries are owned here and freed, so a child model's renderObject pointer to
    // one of them is valid again only after the next build.
    children.clear();
}

// Projects the position onto a plane, folds and turns it there, relates it to the mapping's range
// and then applies the surface's scale, offset and orientation. With projection 2, range 10 to 30,
// scale 64 and offset 0, x = 15 gives (15 - 10) / 20 = 0.25.
void ComputeMappedTexCoords(const TextureMapping& mapping, const ObjectSurface& surface, const FixedVec3& position,
                            float& u, float& v) {
    int64_t s = 0, t = 0;
    // The pairs 1 and 2, 3 and 4, 5 and 6 look at the same plane from opposite ends. Other numbers
    // leave the point at zero.
    switch (mapping.projection) {
    case 1: s = -static_cast<int64_t>(position.x); t = position.z; break;
    case 2: s = position.x; t = position.z; break;
    case 3: s = position.y; t = position.z; break;
    case 4: s = -static_cast<int64_t>(position.y); t = position.z; break;
    case 5: s = position.x; t = position.y; break;
    case 6: s = -static_cast<int64_t>(position.x); t = position.y; break;
    default: break;
    }
    int64_t cu = (static_cast<int64_t>(mapping.uMin) + mapping.uMax) >> 1;
    // Folds a coordinate to the side of zero where the range's centre lies: for 10 to 30 the
    // centre is 20, so -12 becomes 12.
    if (mapping.mirror && ((s < 0 && cu > 0) || (s > 0 && cu < 0))) s = -s;
    // Turns about the centre of the range, in signed degrees. The sine and cosine are 16.16, hence
    // the division; at 90 degrees a point 10 units right of the centre ends 10 units above it.
    if (mapping.rotation != 0) {
        int64_t cv = (static_cast<int64_t>(mapping.vMin) + mapping.vMax) >> 1;
        int64_t ds = s - cu, dt = t - cv;
        int64_t c = DegreeCosFixed(static_cast<int8_t>(mapping.rotation));
        int64_t sn = DegreeSinFixed(static_cast<int8_t>(mapping.rotation));
        s = cu + (ds * c - dt * sn) / 65536;
        t = cv + (dt * c + ds * sn) / 65536;
    }
    // A range may run backwards after MirrorTextureMapping; numerator and divisor then change sign
    // together. An empty range gives 0 instead of a division by zero.
    int64_t uRange = static_cast<int64_t>(mapping.uMax) - mapping.uMin;
    int64_t vRange = static_cast<int64_t>(mapping.vMax) - mapping.vMin;
    float mu = uRange == 0 ? 0.0f
                           : static_cast<float>(s - mapping.uMin) * (surface.uScale / 64.0f) /
                                     static_cast<float>(uRange) + surface.uOffset / 64.0f;
    // Texture rows run downwards while t grows upwards, so v is taken from 1.
    float mv = vRange == 0 ? 0.0f
                           : 1.0f - (static_cast<float>(t - mapping.vMin) * (surface.vScale / 64.0f) /
                                         static_cast<float>(vRange) + surface.vOffset / 64.0f);
    // The low three bits name the eight ways to lay a square on itself: 0 to 3 are turns, 4 to 7
    // are reflections. With mu 0.25 and mv 0.75, value 5 swaps them to u 0.75 and v 0.25.
    switch (surface.orientation & 7) {
    case 0: u = mu; v = mv; break;
    case 1: u = mv; v = 1 - mu; break;
    case 2: u = 1 - mu; v = 1 - mv; break;
    case 3: u = 1 - mv; v = mu; break;
    case 4: u = 1 - mu; v = mv; break;
    case 5: u = mv; v = mu; break;
    case 6: u = mu; v = 1 - mv; break;
    default: u = 1 - mv; v = 1 - mu; break;
    }
}

// The lists are emptied first, so a colour row out of range or a build without triangles ends with
// empty geometry; placement, distances and children are not touched.
void BuildRenderGeometry(ObjectModel& model, int level, uint32_t partMask, int colourRow, const BuildBones* bones,
                         int32_t xFactor, int32_t yzFactor, RenderGeometry& target) {
    target.vertices.clear();
    target.triangles.clear();
    target.batches.clear();
    if (colourRow < 0 || colourRow >= model.groupRows) return;
    GeometryBuilder builder(model, colourRow, bones, xFactor, yzFactor);
    // All sections go into one builder before the batches are made, so surfaces used by several
    // sections still form one run.
    for (int section = 0; section < model.sectionCount; ++section) builder.AddSection(section, level, partMask);
    if (builder.Empty()) return;
    builder.BuildBatches(target);
}

// The radius is measured from the geometry's own origin, not from the centre of its box as in
// ComputeObjectModelBounds.
int32_t ComputeGeometryBounds(RenderGeometry& geometry) {
    double largest = 0;
    int32_t lowZ = 0, highZ = 0;
    for (size_t i = 0; i < geometry.vertices.size(); ++i) {
        DoubleVec3 p = ToDoubleMetres(geometry.vertices[i].position);
        largest = std::max(largest, Dot(p, p));
        int32_t z = geometry.vertices[i].position.z;
        if (i == 0 || z < lowZ) lowZ = z;
        if (i == 0 || z > highZ) highZ = z;
    }
    int64_t radius = std::llround(std::sqrt(largest) * 65536.0);
    // An extent of 64 units in z is 64 / 65536 m, about a millimetre. Children do not count
    // towards flatness.
    geometry.flat = !geometry.vertices.empty() && static_cast<int64_t>(highZ) - lowZ <= 64;
    for (const std::unique_ptr<RenderGeometry>& child : geometry.children) {
        DoubleVec3 p = ToDoubleMetres(child->ownPlacement.position);
        // A child reaches as far as its distance plus its own radius: 2 m away with radius 0.5 m
        // gives 2.5 m. Its radius must therefore be final by now.
        radius = std::max<int64_t>(radius, std::llround(Length(p) * 65536.0) + child->radius);
    }
    // The sum can exceed 32 bits and is limited instead of wrapping.
    geometry.radius = static_cast<int32_t>(std::min<int64_t>(radius, INT32_MAX));
    return geometry.radius;
}

namespace {

void BuildChildren(ObjectModel& model, RenderGeometry& target, std::vector<PlacementRecord>* placements, int level,
                   int childMode, int colourRow, const BuildBones* bones, int32_t xFactor, int32_t yzFactor,
                   uint32_t partMask) {
    for (ObjectModel& child : model.children) {
        // Each child has its own surfaces, so their materials are resolved here; mode 2 asks for
        // the car kind.
        PrepareObjectModelMaterials(child, false, childMode == 2, 0, partMask);
        // A child with fewer levels uses its last one: with 2 levels, parent level 3 becomes 1.
        // Without any levels the result is 0, for which BuildRenderObject adds no geometry of its
        // own.
        int childLevel = std::max(0, std::min(level, static_cast<int>(child.lodCount) - 1));
        int childRow = std::max(0, std::min(colourRow, static_cast<int>(child.groupRows) - 1));
        auto build = [&]() {
            // Held by pointer, so the address stored in the child's renderObject stays valid while
            // this list grows.
            target.children.push_back(std::make_unique<RenderGeometry>());
            BuildRenderObject(child, *target.children.back(), placements, childLevel, childMode, childRow, bones,
                              xFactor, yzFactor, partMask);
        };
        // Such a child appears twice. The second mirroring undoes the first, and the unmirrored
        // build comes last, so renderObject ends at the unmirrored geometry.
        if (child.flags & 1) {
            MirrorObjectModel(child);
            build();
            MirrorObjectModel(child);
        }
        build();
    }
}

}  // namespace

// Clears the target, fills it from the model and returns the radius in 16.16 metres. A level
// outside the model's count still yields the placement and the children.
int32_t BuildRenderObject(ObjectModel& model, RenderGeometry& target, std::vector<PlacementRecord>* placements,
                          int level, int childMode, int colourRow, const BuildBones* bones, int32_t xFactor,
                          int32_t yzFactor, uint32_t partMask) {
    target.Clear();
    target.kind = model.kind;
    FixedMat3 orientation;
    RotationZYXFixed(orientation, static_cast<uint16_t>(model.angles[2]), static_cast<uint16_t>(model.angles[0]),
                     static_cast<uint16_t>(model.angles[1]));
    target.ownPlacement.matrix = orientation;
    target.ownPlacement.position = FixedVec3{model.position[0], model.position[1], model.position[2]};
    model.renderObject = &target;
    // Records come in build order, a parent before its children, and a child built twice adds two.
    if (placements)
        placements->push_back(PlacementRecord{model.position[0], model.position[1], model.position[2],
                                              {model.angles[0], model.angles[1], model.angles[2]}});
    // A level starts where the one before it ends: with distances 20 and 50, level 1 runs from 20
    // to 50 and level 0 from 0 to 20.
    if (level >= 0 && level < MaxModelLods) {
        target.farDistance = model.lodDistances[level];
        target.nearDistance = level > 0 ? model.lodDistances[level - 1] : 0;
    }
    if (level >= 0 && level < model.lodCount)
        BuildRenderGeometry(model, level, partMask, colourRow, bones, xFactor, yzFactor, target);
    // Any other mode builds the body alone.
    if (childMode == 1 || childMode == 2)
        BuildChildren(model, target, placements, level, childMode, colourRow, bones, xFactor, yzFactor, partMask);
    return ComputeGeometryBounds(target);
}
