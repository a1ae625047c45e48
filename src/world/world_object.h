// World objects: everything a world file places on a track besides the ground meshes. Positions are 16.16
// fixed-point metres on the ground plane; angles are radians. Each kind reads its own record body (Load) and
// writes it back (Write) in the same layout, so a world file written by the program reads back in step.
// Records carry no length: an unknown kind makes the rest of a file unreadable.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/fixed_math.h"

class BinaryStream;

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

class WorldObject {
public:
    WorldObject(int32_t x_, int32_t y_) : x(x_), y(y_) {}
    virtual ~WorldObject() = default;
    WorldObject(const WorldObject&) = delete;
    WorldObject& operator=(const WorldObject&) = delete;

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

class LodWorldObject : public WorldObject {
public:
    LodWorldObject(int32_t x_, int32_t y_);
    bool HasLod() const override { return true; }

    uint8_t hidden = 0, resting = 0, lodCount = 0, scaleDistance = 0, drawOpaque = 1, alphaMode = 0;
    uint8_t lodSpare = 0, alphaBatchKey = 0;
    std::vector<LightRecord> lightRecords;  // one per conditions row
    uint32_t lightMask = 0;
};

class PlacedObject : public LodWorldObject {
public:
    using LodWorldObject::LodWorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindPlaced; }

    int16_t typeIndex = -1;
    uint8_t specialRole = 0;  // world-file start and pit positions: start index 1..32
    uint8_t specialWidth = 0;
    float heading = 0, pitch = 0, roll = 0;
    float height = 0;        // m
    uint16_t objectFlags = 8;  // 0x10 layout, 0x20 start light, 0x40 start position, 0x80 pit, 0x200 own heading
    uint8_t colour = 0;
    uint8_t layoutHeight = 0;
};

class WindTurbine : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindWindTurbine; }

    int32_t typeIndex = -1;
    float height = 0;
    int32_t turbineValue = 0;
    uint16_t rotorAngle = 0;
    uint8_t lastStep = 0;
};

class StandingFigure : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindStandingFigure; }

    int32_t figureFlags = 0;
    float heading = 0, height = 0;
};

class TrackZone : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindZone; }
    void Place() override;
    // Strictly inside the oriented box (a point on an edge is outside).
    bool Contains(int32_t px, int32_t py) const;

    int32_t zoneFlags = 0;  // bit 0 placed on the path by the world; bit 1 placed (set by the world)
    uint8_t limit = 80;
    uint8_t kept[3] = {};
    float heading = 0, zoneValue = 0;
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

class CrossSection : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindCrossSection; }

    uint8_t sectionFlags = 0;  // bit 0 linked; bit 1 (file only) an ignored float; bit 3 textured
    uint8_t extraByte = 0;
    uint16_t materialIndex = 0;
    float heading = 0;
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

class SweptSurface : public LodWorldObject {
public:
    SweptSurface() : LodWorldObject(0, 0) {}
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindSweptSurface; }
    bool IsSolid() const override { return (surfaceFlags & gSolidObjectMask) == gSolidObjectMask; }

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
    int16_t objectIndex = 0;  // own index in the world's objects
};

class CameraPosition : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindCamera; }

    int32_t cameraFlags = 0;  // bit 0 fixed, bit 1 constant zoom, bit 2 zoom by distance
    float height = 0, heading = 0, pitch = 0;
    float zoom = 1.0f, farDistance = 100.0f, nearZoom = 1.0f, nearDistance = 10.0f;
};

class Tree : public WorldObject {
public:
    Tree(int32_t x_, int32_t y_);
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindTree; }

    int32_t leafStyle = 0, crownRing = 0;
    float trunkHeight = 2.5f, trunkRadius = 0.5f, branchRatio = 0.8f;
    int32_t spread = 3, seed = 0, levels = 0, leafCount = 32;
    float crownWidth = 2.5f, crownHeight = 2.5f, baseHeight = 0;
    int32_t treeFlags = 0;
    uint8_t trunkColour[4] = {150, 80, 40, 0};
    uint8_t leafColour[4] = {20, 110, 20, 0};
};

class CrowdRow : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindCrowdRow; }

    int32_t rowFlags = 0, poseBit = 0;
    float heading = 0, length = 5.0f, startHeight = 0, endHeight = 0, startSize = 0.5f, endSize = 0.5f;
};

class ClothFlag : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    int GetKind() const override { return KindClothFlag; }

    int32_t flagFlags = 0;
    float poleTop = 2.0f, width = 2.0f, height = 1.5f;  // m
    uint16_t materialIndex = 0;
    uint8_t lastStep = 0;
};

class StartGrid : public WorldObject {
public:
    using WorldObject::WorldObject;
    bool Load(BinaryStream& s, int version) override;
    void Write(BinaryStream& s, int version) const override;
    void GetPlacement(FixedVec3& position, float& h) const override;
    void SetPlacement(const FixedVec3& position, float h) override;
    int GetKind() const override { return KindStartGrid; }
    void Place() override;
    // Position (z 0) and heading of grid place p (0 = pole).
    void GetGridPlace(int p, FixedVec3& position, float& heading) const;

    int32_t gridFlags = 0;  // bit 0 columns from the other side; bit 1 rows after straightRows follow a curve
    uint8_t columns = 2, rows = 16, straightRows = 0, spareByte = 0;
    float heading = 0, height = 0, width = 10.0f, rowSpacing = 16.0f, stagger = 8.0f;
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
