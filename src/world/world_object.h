// World objects: everything a world file places on a track besides the ground meshes. Positions are 16.16
// fixed-point metres on the ground plane; angles are radians. Each kind reads its own record body (Load) and
// writes it back (Write) in the same layout, so a world file written by the program reads back in step.
// Records carry no length: an unknown kind makes the rest of a file unreadable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/mesh_instance.h"

class BinaryStream;
struct SegmentBox;
class RigidBody;  // the physics' body of a movable placed object; made and freed through PlacedBodyMaker
struct ObjectType;
struct TrackMaterial;

constexpr int MaxWorldObjects = 17284;  // world-file objects first, layout objects after them
constexpr uint32_t AllConfigBits = 0xFFFFFFFFu;

enum ObjectKind : int {
    KindPlaced = 4,
    KindWindTurbine = 5,
    KindStandingFigure = 6,
    KindZone = 7,
    KindCrossSection = 8,
    KindSweptSurface = 9,
    KindCamera = 10,
    KindTree = 11,
    KindCrowdRow = 13,
    KindClothFlag = 14,
    KindStartGrid = 15,
};

// The hit fields that segment tests fill, laid out like a contact point's. hitDepth is an input too: only a
// deeper hit replaces the one held. Surfaces give it as the 16.16 fraction of the segment counted back from its
// end point (the larger wins); triangle tests of ray queries as the 16.16 distance along the ray.
struct SurfaceHit {
    FixedVec3 hitPoint{0, 0, 0};
    FloatVec3 hitNormal{0, 0, 0};
    const TrackMaterial* hitMaterial = nullptr;
    void* hitBody = nullptr;  // cleared by world objects
    int32_t hitDepth = 0;
    int32_t hitMarker = 0;    // checkpoint marker of the surface hit; 0 none
};

// What a wheel keeps between surface tests to smooth the bumps of one material (16.16 heights).
struct BumpState {
    uint32_t description = 0;  // the material's four bump bytes as one value
    float weight = 0;
    int32_t value = 0;
};

class WorldObject {
public:
    WorldObject(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    virtual ~WorldObject() = default;
    WorldObject(const WorldObject&) = delete;
    WorldObject& operator=(const WorldObject&) = delete;

    // True when a body at (x, y) may touch the object, so that its detailed test is worth running.
    virtual bool MayTouch(int32_t x, int32_t y, int32_t margin) const {
        (void)x, (void)y, (void)margin;
        return false;
    }
    // Segment from a - v to a: fills the hit and returns 1 when something deeper than the held hit is met.
    // Early is the test of the older simulation rules.
    virtual int TestSegmentEarly(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const {
        (void)a, (void)v, (void)hit, (void)bump;
        return 0;
    }
    virtual int TestSegment(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const {
        (void)a, (void)v, (void)hit, (void)bump;
        return 0;
    }
    virtual bool Load(BinaryStream& s, int version) = 0;         // the body after the header; false on bad data
    virtual void Write(BinaryStream& s, int version) const = 0;  // the inverse of Load
    virtual void GetPlacement(FixedVec3& position, float& heading) const;
    virtual void SetPlacement(const FixedVec3& position, float heading);
    virtual int GetKind() const = 0;
    virtual bool HasLod() const { return false; }
    // The ground rectangle is the reference point; kinds that know more extend it.
    virtual void Place();
    virtual bool IsSolid() const { return false; }

    int32_t x, y;
    FixedVec3 sphereCentre{0, 0, 0};
    int32_t sphereRadius = 0;
    uint8_t flags = 0;          // bit 1 stays in open variants; bit 2 copied from the record
    uint8_t contactRadius = 0;  // cm
    uint8_t spare[2] = {};
    uint32_t configMask = AllConfigBits;
    int32_t boundsMinX = 0, boundsMaxX = 0, boundsMinY = 0, boundsMaxY = 0;
};

// The kinds placed by their reference point on the ground and a heading (radians).
template <class Base>
class Headed : public Base {
public:
    using Base::Base;
    void GetPlacement(FixedVec3& position, float& h) const override {
        position = {this->x, this->y, 0};
        h = heading;
    }
    void SetPlacement(const FixedVec3& position, float h) override {
        this->x = position.x;
        this->y = position.y;
        heading = h;
    }

    float heading = 0;
};
using HeadedObject = Headed<WorldObject>;

// Per-conditions light data of an object with levels of detail.
struct LevelLight {
    std::vector<int32_t> extra;    // level 0 only
    std::vector<int32_t> colours;  // per-vertex light of the level
    int32_t tableParameter = 0;
    std::vector<int32_t> table;    // level 0 only
};

struct LightRecord {
    float factor = 0.0f;
    int32_t flags = 0;  // bit 0 per-level data present; bit 1 some data read
    LevelLight levels[4];
};

bool ReadLightRecord(LightRecord& record, BinaryStream& s);
void WriteLightRecord(BinaryStream& s, const LightRecord& record);

// While set, objects with levels of detail leave their light records to the loader.
extern bool gCreatingWorldObjects;

// One display level of an object: used up to `distance` (16.16 m).
struct LodLevel {
    int16_t worldMesh = -1;  // merged world mesh holding the level, -1 none
    int16_t meshInstance = 0;
    int32_t distance = 0;
    int16_t segments = 0;    // steps of generated geometry at this level
    int16_t firstLevel = 0;
};

// Stands in past the last level: draws nothing until the distance comes back inside.
class EmptyMeshInstance final : public MeshInstance {
public:
    bool IsEmpty() const override { return true; }
};

constexpr int MaxLodLevels = 4;

class LodWorldObject : public WorldObject {
public:
    LodWorldObject(int32_t x_, int32_t y_);
    bool HasLod() const override { return true; }
    // Mode 0 builds the display instance of a level; other modes serve the kinds' own uses (surface bounds).
    virtual void BuildLod(int level, int mode) = 0;

    // The instance for a viewing distance (16.16 m): kept while the distance stays in its range, else rebuilt
    // for the first level that reaches the distance, or an empty instance past the last level. None when the
    // level could not be built (no mesh builder).
    MeshInstance* SelectInstance(int32_t distance, float lodFactor);
    const LevelLight* GetLevelLight(int level) const;  // for the world's current conditions; null without data
    void FreeLevelLight(int conditions);
    bool Reset(bool replace);  // frees the instance and the light data; with replace places the object again
    void FreeInstance() { instance.reset(); }

    uint8_t hidden = 0, resting = 0, lodCount = 0, scaleDistance = 0, drawOpaque = 1, alphaMode = 0;
    uint8_t lodSpare = 0, alphaBatchKey = 0;
    std::vector<LightRecord> lightRecords;  // one per conditions row
    LodLevel lods[MaxLodLevels];
    std::unique_ptr<MeshInstance> instance;
    uint32_t lightMask = 0;

protected:
    // Near and far of a level's instance: 95 % of the previous level's distance to 105 % of its own.
    void SetInstanceRange(MeshInstance& m, int level) const;
};

class PlacedObject : public Headed<LodWorldObject> {
public:
    using Headed::Headed;
    ~PlacedObject() override;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void SetPlacement(const FixedVec3& position, float h) override;  // also frees the display instance
    int GetKind() const override { return KindPlaced; }
    void Place() override;
    void BuildLod(int level, int mode) override;

    // The type of the object in the loaded world, or null.
    ObjectType* Type() const;
    // Rotation from heading, pitch and roll scaled by the type's scale, and the origin.
    void ComputePlacement(FixedPlacement& out, float scale) const;
    // A movable type gets a rigid body; a refused shape leaves none after one message. False without a body.
    bool CreateBody();
    void FreeBody();

    int16_t typeIndex = -1;
    uint8_t specialRole = 0;  // world-file start and pit positions: start index 1..32
    uint8_t specialWidth = 0;
    float pitch = 0, roll = 0;
    float height = 0;        // m
    uint16_t objectFlags = 8;  // 0x10 layout, 0x20 start light, 0x40 start position, 0x80 pit, 0x200 own heading
    uint8_t colour = 0;
    uint8_t layoutHeight = 0;
    RigidBody* body = nullptr;
};

class WindTurbine : public WorldObject {
public:
    using WorldObject::WorldObject;
    ~WindTurbine() override;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindWindTurbine; }
    void Place() override;
    // Heading of the nacelle: the base wind direction, in 65536ths of a turn.
    static uint16_t HeadingAngle(float baseWindDirection);
    // Turns the rotor for the game steps since the last call (at most 4); the step counter's low 8 bits count.
    void AdvanceRotor(uint32_t stepCounter, float baseWindSpeedRoot);
    void FreeRenderObject();

    int32_t typeIndex = -1;
    void* renderObject = nullptr;  // owned by the graphics engine; freed through the world's services
    float height = 0;
    int32_t turbineValue = 0;
    uint16_t rotorAngle = 0;
    uint8_t lastStep = 0;
    FixedPlacement placement{};
};

// One person of a crowd row or a standing figure, as chosen when the world makes its people; the human system
// turns it into a drawable figure (PeopleServices in world/scenery.h).
struct PersonChoice {
    int model = 0;
    int pose = -1;               // -1: the skeleton's own rest pose
    int poseMode = 0;            // 0 the pose's first key, 1 blend of its two keys at blend, 2 skeleton snapshot
    float blend = 0;
    FixedVec3 position{0, 0, 0};
    float heading = 0;           // radians
    float scale = 1.0f;          // the figure's size G (1 for a standing figure)
    bool keepLastLevel = false;  // past the last level's distance the last level still draws (layout markers)
    void* figure = nullptr;      // the human system's figure, or none
};

class StandingFigure : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    ~StandingFigure() override;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindStandingFigure; }
    void Place() override;
    void CreateFigure();  // draws from gStepRandom
    void FreeFigures();

    int32_t figureFlags = 0;
    float height = 0;
    bool hasFigure = false;
    PersonChoice person;
};

class TrackZone : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindZone; }
    void Place() override;
    // Strictly inside the oriented box (a point on an edge is outside).
    bool Contains(int32_t px, int32_t py) const;

    int32_t zoneFlags = 0;  // bit 0 placed on the path by the world; bit 1 placed (set by the world)
    uint8_t limit = 80;
    uint8_t kept[3] = {};
    float zoneValue = 0;
    float halfAlong = 5.0f, halfAcross = 30.0f;  // m
    float sinHeading = 0, cosHeading = 1, radiusSquared = 0;
    FixedVec3 referencePoint{0, 0, 0};
    float referenceValue = 0;
    int32_t lane = 0;
    std::vector<uint8_t> objectSwitches;  // one byte per object slot once placed on the path
};

struct SectionPoint {
    int32_t height = 0;  // 16.16
    int32_t offset = 0;  // 16.16 along the section line
    float tilt = 0, slope = 0;
    uint8_t group = 0;
    uint8_t unread[3] = {};
    uint16_t u = 0, v = 0;
};

struct SectionTriangle {
    uint8_t point[3];
    uint8_t side;  // 64 back, 128 front
};

class CrossSection : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindCrossSection; }
    void Place() override;

    // Point queries of swept surfaces: direction 1 uses the section forwards, anything else backwards (points
    // counted from the end, offsets and slopes negated). An index outside the points gives zeros.
    int PointCount() const;
    FixedVec3 GetPointPosition(int direction, int i) const;
    int32_t GetPointHeight(int direction, int i) const;
    int32_t GetPointOffset(int direction, int i) const;
    float GetPointSlope(int direction, int i) const;
    float GetPointTilt(int direction, int i) const;
    int GetPointGroup(int direction, int i) const;

    uint8_t sectionFlags = 0;  // bit 0 linked; bit 1 (file only) an ignored float; bit 3 textured
    uint8_t extraByte = 0;
    uint16_t materialIndex = 0;
    uint8_t linkGroupA = 0, linkGroupB = 0;
    int16_t linkA = 0, linkB = 0;
    std::vector<SectionPoint> points;
    std::vector<SectionTriangle> triangles;
    int16_t worldMesh = -1, meshInstance = 0;
};

struct SubPart {
    uint8_t joinKind = 0, subFlags = 0, startIndex = 0, endIndex = 0;
    int32_t lateral[4] = {}, height[4] = {};
    float startSlope = 0, endSlope = 0, startTilt = 0, endTilt = 0;
};

struct Strip {
    uint16_t material = 0;
    uint8_t stripFlags = 0;  // bit 0 solid; bit 6 collidable (computed)
    uint8_t textureMode = 0;
    uint16_t textureParameter = 0;
    uint8_t subPartA = 0, subPartB = 0;
};

// Surfaces count as solid while every bit of this mask is set in their flags (0x01 for replays of old rules).
extern uint16_t gSolidObjectMask;

constexpr int MaxSurfaceSteps = 256;  // steps along a surface at its first level

class SweptSurface : public LodWorldObject {
public:
    SweptSurface() : LodWorldObject(0, 0) {}
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindSweptSurface; }
    bool IsSolid() const override { return (surfaceFlags & gSolidObjectMask) == gSolidObjectMask; }
    void Place() override;
    // Modes 3 and 4 compute the bounds; mode 0 builds a display level through the mesh builder.
    void BuildLod(int level, int mode) override;
    bool MayTouch(int32_t px, int32_t py, int32_t margin) const override;
    int TestSegment(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const override;
    int TestSegmentEarly(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const override;
    // The first cut of TestSegment (without a bump) for many segments at once, all within `segments`: false
    // when it leaves out every strip for each of them; else `near` holds every strip it may keep for one.
    bool SegmentsMayMeet(const SegmentBox& segments, SegmentBox& near) const;
    // Some strip is drawn in an opaque material that carries the surface class (flags bit 1).
    bool HasMaterialClassStrips() const;
    // The segment test with exactly the strips of that class taken as the solid ones.
    int TestSegmentMaterialClass(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit);
    void ComputeCollisionFlags();

    // Position (16.16) of a sub-part at t (16.16, 0..65536); the end ring comes from the end section exactly.
    FixedVec3 SubPartPosition(int subPart, int32_t t) const;
    // Each strip's box (metres) and the steepest rise along its rails, for the segment test's first cut.
    void ComputeStripBounds();

    // A box around one strip as the segment test sees it: the rails' cubics sampled along the surface.
    struct StripBounds {
        double minX, maxX, minY, maxY, minZ, maxZ;  // metres
        double slope;                               // rise per metre of ground along the rails, steepest
    };
    std::vector<StripBounds> stripBounds;           // one per strip, or empty

    int32_t zMin = 0, zMax = 0;
    uint16_t surfaceFlags = 0;
    uint16_t spareWord = 0;
    int16_t startDirection = 1, endDirection = 1;
    int16_t startSection = 0, endSection = 0;
    uint8_t marker = 0, extraMarker = 0;
    uint32_t markerMask = AllConfigBits;
    std::vector<SubPart> subParts;
    std::vector<Strip> strips;
    float segmentLength = 0, textureScale = 0;
    CrossSection* startSectionPtr = nullptr;
    CrossSection* endSectionPtr = nullptr;
    FixedVec3 startPoint{0, 0, 0}, endPoint{0, 0, 0};  // corners of the shorter edge
    FixedVec3 startAxis{0, 0, 0}, endAxis{0, 0, 0};    // unit section lines; the end one negated
    FixedVec3 startSpan{0, 0, 0}, endSpan{0, 0, 0};    // across the surface: axis x width
    int32_t length = 0;                                // mean of the two edges
    int16_t objectIndex = 0;  // own index in the world's objects
};

class CameraPosition : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindCamera; }
    void Place() override;
    bool IsFixed() const { return (cameraFlags & 1) != 0; }
    bool FollowsAtConstantZoom() const { return (cameraFlags & 2) != 0; }
    bool ZoomsByDistance() const { return (cameraFlags & 4) != 0; }
    // Zoom for a camera that follows a target at `distance` m; `placed` when it could look at the target.
    float ZoomFor(float distance, bool placed) const;

    int32_t cameraFlags = 0;  // bit 0 fixed, bit 1 constant zoom, bit 2 zoom by distance
    float height = 0, pitch = 0;
    float zoom = 1.0f, farDistance = 100.0f, nearZoom = 1.0f, nearDistance = 10.0f;
};

struct TreeShape;

// The most a tree record may ask for (a larger one fails the world file): crowns, and grid steps of spread.
constexpr int32_t TreeLeafLimit = 256;
constexpr int32_t TreeSpreadLimit = 64;

class Tree : public WorldObject {
public:
    Tree(int32_t x_, int32_t y_);
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindTree; }
    void Place() override;
    // Runs the branch generation from the tree's seed against the shared sway grid (world/scenery.h).
    void Generate(TreeShape& out) const;

    int32_t leafStyle = 0, crownRing = 0;
    float trunkHeight = 2.5f, trunkRadius = 0.5f, branchRatio = 0.8f;
    int32_t spread = 3, seed = 0, levels = 0, leafCount = 32;
    float crownWidth = 2.5f, crownHeight = 2.5f, baseHeight = 0;
    int32_t treeFlags = 0;
    uint8_t trunkColour[4] = {150, 80, 40, 0};
    uint8_t leafColour[4] = {20, 110, 20, 0};
};

class CrowdRow : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    ~CrowdRow() override { FreeFigures(); }
    int GetKind() const override { return KindCrowdRow; }
    void Place() override;
    // Chooses the row's people from gStepRandom (one draw of the main sequence per place).
    void CreateFigures(float density);
    void FreeFigures();
    // Places along the row: whole part of length / 0.8 (the float 0.8).
    int PlaceCount() const;

    int32_t rowFlags = 0, poseBit = 0;
    float length = 5.0f, startHeight = 0, endHeight = 0, startSize = 0.5f, endSize = 0.5f;
    std::vector<PersonChoice> figures;
};

// One mass of a flag's cloth (16.16 position; metres, metres per second and newtons).
struct ClothNode {
    uint8_t free = 0;
    FixedVec3 position{0, 0, 0};
    FloatVec3 normal{0, 0, 0}, velocity{0, 0, 0}, force{0, 0, 0};
};
constexpr int ClothColumns = 5, ClothRows = 4, ClothGridNodes = 20, ClothNodeCount = 32;

class ClothFlag : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindClothFlag; }
    void Place() override;  // also puts the cloth back at rest
    // Runs the sub-steps due since the last call (8-bit step difference, at most 4) in the wind (m/s);
    // returns how many ran.
    int Simulate(uint32_t stepCounter, float windX, float windY);
    float NodeMass() const { return width * height / 32.0f; }

    int32_t flagFlags = 0;
    float poleTop = 2.0f, width = 2.0f, height = 1.5f;  // m
    uint16_t materialIndex = 0;
    uint8_t lastStep = 0;
    float gravity = -9.81f;  // the world's, taken when placed
    ClothNode nodes[ClothNodeCount];
};

class StartGrid : public HeadedObject {
public:
    using HeadedObject::HeadedObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindStartGrid; }
    void Place() override;
    // Position (z 0) and heading of grid place p (0 = pole).
    void GetGridPlace(int p, FixedVec3& position, float& heading) const;

    int32_t gridFlags = 0;  // bit 0 columns from the other side; bit 1 rows after straightRows follow a curve
    uint8_t columns = 2, rows = 16, straightRows = 0, spareByte = 0;
    float height = 0, width = 10.0f, rowSpacing = 16.0f, stagger = 8.0f;
    int32_t curveEndX = 0, curveEndY = 0;
    float curveEndHeading = 0;
    int32_t curveX[4] = {}, curveY[4] = {};
    FixedVec3 forward{0, FixedOne, 0};
    int32_t curveStartX = 0, curveStartY = 0;
};

// Reads one record (header, position, body). Null for a kind without a class or a body that fails.
std::unique_ptr<WorldObject> CreateWorldObject(BinaryStream& s, int version);
// Writes the record header and body of an object (version 250 or 251 header).
void WriteWorldObject(BinaryStream& s, const WorldObject& object, int version);
