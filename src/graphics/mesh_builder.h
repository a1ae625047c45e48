// The mesh builder: sweeps the columns of an object (one surface kind each) along a chain of cross-sections,
// joins consecutive sections with triangles, shares normals where triangles meet in the same material and
// colour, and fills a render object or a lit mesh instance. Device-free except for the texture sizes it reads.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/object_model.h"
#include "graphics/render_build.h"
#include "physics/solid_hull.h"

struct Material;
class RenderObject;
class LitMeshInstance;

constexpr int MaxBuilderVertices = 4096;
constexpr int MaxBuilderCorners = 4096;

// What the builder reads of a surface kind of the world.
struct SurfaceKind {
    uint8_t flags[4] = {};  // byte 0 bit 1: faces without a profile; byte 0 bit 3 and byte 3 bit 2: batch flags
    uint8_t kind = 0;       // 1: planar mapping
    uint8_t hasProfile = 0;
    uint8_t uScale = 64, vScale = 64, uOffset = 0, vOffset = 0;  // 1/64 units
    float repeat = 1.0f;    // sections per texture repeat along the path, before the length scale
    // Face pattern rows, chosen by the section counter: with the face-pattern mode four bytes per profile step
    // (one per fixed triangle), else one byte per step; 255 leaves faces out, other bytes index colours.
    std::vector<std::vector<uint8_t>> patterns;
    std::vector<int32_t> profile;  // 16.16 fractions across the section between its two edge points
    uint8_t orientation = 0;       // 0..7, the object files' texture orientation table
    float planarOrigin[2] = {}, planarAngle = 0, planarWidth = 1, planarHeight = 1;  // m, radians
    std::vector<ObjectGroup> colours;
    ObjectGroup plainColour{255, 255, 255, 0, {}, 0};
    Material* material = nullptr;
    Material* namedMaterial = nullptr;  // the Material of the kind's texture name (lookup by name)
};

struct BuilderColumn {
    uint16_t kind = 0;         // index into the surface kinds
    uint8_t scaling = 0;       // 1: u width follows the section's width; 2: the far edge keeps its u
    float referenceWidth = 1;  // m, for scaling 1 and 2
    // The section points the column spans; -1: its own index and the next. Objects whose columns do not
    // follow each other across (strips between any two sub-parts, hull edges) give every column its own pair.
    int pointA = -1, pointB = -1;
};

// One edge point of a section: column c spans points c and c + 1 unless it names its own.
struct SectionPoint3 {
    FixedVec3 position{0, 0, 0};
    FixedVec3 normal{0, 0, 0};
    bool hasNormal = false;
};

// A triangle to split for the lit instance at the midpoints of the two edges meeting at corner 1, 2 or 3.
struct SplitRequest {
    int triangle = 0;
    int corner = 1;
};

class MeshBuilder {
public:
    virtual ~MeshBuilder() = default;

    struct Options {
        bool noMaterial = false;
        bool profileMode = true;
        bool facePatternMode = false;  // the world's face-pattern flag
        bool lookupByName = false;
        float lengthScale = 1.0f;
        int lastSection = 0;           // number of the last section the caller will give
        int callerValue1 = 0, callerValue2 = 0;
        float scaleValue = 1.0f;
    };

    // Stores the set-up, clears the counts, calls Begin, adds the first section and makes it the previous one.
    void Setup(const Options& options, const std::vector<SurfaceKind>* kinds, const std::vector<BuilderColumn>& columns,
               const std::vector<SectionPoint3>& points);

    // Slots in order.
    virtual void Begin();
    virtual void AddSection(const std::vector<SectionPoint3>& points);
    // Adds the next section (or repeats the current one when points is empty) and the faces that join it to the
    // previous one; nothing when the section would pass the vertex or corner limit.
    virtual void AddFaces(const std::vector<SectionPoint3>& points);
    virtual void RepeatSection();
    virtual void Advance();
    virtual void AddTriangle(int a, int b, int c, const ObjectGroup* colour, int column);
    virtual void BuildLitInstance(LitMeshInstance& instance, const std::vector<SplitRequest>& splits);

    void FillRenderObject(RenderObject& target);

    struct Vertex {
        FixedVec3 position{0, 0, 0};
        FixedVec3 normal{0, 0, 0};
        bool hasNormal = false;
        int chain = -1;  // first normal-chain entry
        float u = 0, v = 0;
        int material = 0;
    };
    struct ChainEntry {
        int material = 0;
        const ObjectGroup* colour = nullptr;
        FixedVec3 normal{0, 0, 0};
        int next = -1;
        int vertex = 0;
        int final = -1;  // index of its output vertex
    };
    struct Triangle {
        FixedVec3 normal{0, 0, 0};
        int vertex[3] = {};
        int chain[3] = {};
        const ObjectGroup* colour = nullptr;
        int column = 0;
        int material = 0;
    };
    struct MaterialSlot {
        Material* material = nullptr;
        uint8_t flags[2] = {};
    };

    // What was built, for the callers and the tests.
    const std::vector<Vertex>& Vertices() const { return vertices_; }
    const std::vector<Triangle>& Triangles() const { return triangles_; }
    const std::vector<MaterialSlot>& Materials() const { return materials_; }
    int SectionNumber() const { return section_; }

private:
    struct ColumnRecord {
        int counter = 0;
        int previousFirst = 0, currentFirst = 0;
        int previousLast = -1, currentLast = -1;
        int pendingFirst = 0, pendingLast = -1;  // the copy the next section starts from
    };
    const SurfaceKind& KindOf(int column) const { return (*kinds_)[columns_[size_t(column)].kind]; }
    // The column's two points in the section, or false when the section does not hold them.
    bool ColumnPoints(int column, const std::vector<SectionPoint3>& points, const SectionPoint3*& a,
                      const SectionPoint3*& b) const;
    bool Profiled(int column) const;
    int RepeatCount(int column) const;
    int AddColumnVertices(int column, const SectionPoint3& a, const SectionPoint3& b, float v);
    float SectionV(int column, int counter) const;
    void FinalVertex(const ChainEntry& e, BuildVertex& out) const;
    void ComputeFinalOrder(std::vector<int>& order, std::vector<int>& perMaterial);

    Options options_;
    const std::vector<SurfaceKind>* kinds_ = nullptr;
    std::vector<BuilderColumn> columns_;
    std::vector<ColumnRecord> records_;
    std::vector<int> columnMaterial_;
    std::vector<MaterialSlot> materials_;
    std::vector<Vertex> vertices_;
    std::vector<Triangle> triangles_;
    std::vector<ChainEntry> chains_;
    std::vector<SectionPoint3> current_;
    int pendingVertices_ = 0, pendingCorners_ = 0;
    int section_ = 0;
    std::vector<std::pair<std::pair<int, int>, int>> midpoints_;
};

// The one builder of the program.
MeshBuilder& TheMeshBuilder();

// A solid hull's rings through the builder: one column per drawn edge over the edge's own two ring points, one
// section per ring, the closing step back onto the first ring; finished into a render object or a lit instance.
// Texture v runs around the axis (the kinds' repeat in metres of the hull's texture scale), u along the edge
// (referenceWidth metres a repeat).
class HullMeshBuild : public HullMeshSink {
public:
    // kindOfEdge: per hull edge the index of its kind, or -1 to leave the edge out. The kinds must outlive Finish.
    HullMeshBuild(const std::vector<SurfaceKind>& kinds, std::vector<int> kindOfEdge, float referenceWidth,
                  RenderObject* renderObject, LitMeshInstance* instance)
        : kinds_(kinds), kindOfEdge_(std::move(kindOfEdge)), referenceWidth_(referenceWidth),
          renderObject_(renderObject), instance_(instance) {}
    void Setup(const SolidHull& hull, const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals,
               int segments, float textureScale) override;
    void AddRing(const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals) override;
    bool Finish() override;

private:
    std::vector<SectionPoint3> Section(const std::vector<FixedVec3>& ring, const std::vector<FixedVec3>& normals) const;

    const std::vector<SurfaceKind>& kinds_;
    std::vector<int> kindOfEdge_;
    float referenceWidth_;
    RenderObject* renderObject_;
    LitMeshInstance* instance_;
    std::vector<SectionPoint3> first_;
};
