// The one loaded track. Positions are 16.16 fixed-point metres, angles radians, times milliseconds of game time.
// A screen creates the world, calls Open, then LoadStep once per frame until it returns 1; gWorldPtr points at
// the world from Open until it is destroyed. Configurations are numbered from 1; conditions rows from 0.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/binary_stream.h"
#include "core/fixed_math.h"
#include "world/object_grid.h"
#include "world/layout_records.h"
#include "world/object_type.h"
#include "world/track_material.h"
#include "world/track_path.h"
#include "world/world_object.h"

constexpr int MaxConfigs = 15;
constexpr int MaxAreaVertices = 256;
constexpr int MaxAreaTriangles = 256;
constexpr int MaxStartPlaces = 32;      // start, pit and pit-box lists, indexed by start index 1..32
constexpr int MaxStartLightObjects = 16;
constexpr int MaxZones = 8;             // zones with a limit
constexpr int MaxPlacedZones = 16;      // zones located on the path
constexpr float BaseWindSpeed = 6.6665f;  // m/s

struct TrackConfig {
    char name[32] = {};
    TrackPath path;
    int rotationRows = 24, rotationColumns = 6;  // used only when reversed
};

struct ConditionsRecord {
    uint8_t obsolete = 0, timeOfDay = 0, weather = 0, spare = 0;
    char sky[16] = {};
    uint8_t ambient[4] = {}, light[4] = {};
    float lightLevel = 0, ambientLevel = 0;
    float sunHeading = 0, sunElevation = 0;  // whole degrees, in radians
    float level = 0, extra = 0;
    uint8_t fog[4] = {};
};

struct StartLightGroup {
    uint8_t off[4] = {};
    uint8_t on[4] = {};
    uint8_t* slots[4] = {};  // material colour slots that show this light
    int slotCount = 0;
};

struct AreaVertex {
    int32_t x = 0, y = 0;
};

struct AreaTriangle {
    int32_t vertex[3] = {};
    int32_t area = 0;  // object index of the track camera filming it
    float height = 0;  // m
};

// What the race start needs of the race (none for a world without a race).
struct RaceStartInfo {
    int countdownSeconds = 6;
    int windSetting = 0;  // 0 none, 1 light, 2 strong
    int raceLength = 0;   // 0 practice
    bool multiplayer = false;
    bool qualifying = false;
    void (*synchroniseCars)(void* race) = nullptr;
    void* race = nullptr;
};

// Set by the layout route when it is active.
struct LayoutRouteState {
    bool active = false;
    int splitCount = 0;
    bool definesStart = false;
    FixedVec3 startPosition{0, 0, 0};
    float startHeading = 0;
};

// What a ray query asks of the view and of the race (picking in the layout editor).
class PickView {
public:
    virtual ~PickView() = default;
    // The ray through the mouse position (unit, 16.16), the camera position, its viewing direction and the
    // view's scale factor; false when the mouse gives no ray.
    virtual bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& viewDirection, float& scale) = 0;
};

struct PickCar {
    int playerId = 0;
    FixedVec3 position{0, 0, 0};
    float radius = 0;                   // m
    const FixedVec3* corners = nullptr;  // collision triangles, three consecutive corners each (16.16 world)
    int cornerCount = 0;
};

class PickableCars {
public:
    virtual ~PickableCars() = default;
    virtual int SlotCount() = 0;                 // used player slots of the race
    virtual bool Car(int slot, PickCar& out) = 0;  // false when the slot has no car
};

struct PickCandidate {
    int index = 0;
    float nearDistance = 0, farDistance = 0;  // m along the ray
    WorldObject* object = nullptr;
};

struct PickState {
    std::vector<PickCandidate> candidates;
    float overallNear = 0, overallFar = 0;
    FixedVec3 rayDirection{0, 0, 0}, rayOrigin{0, 0, 0};
    int state = 0;  // 0 not computed for this ray, 1 nothing hit, 2 surface or ground hit
    int surfaceIndex = -1;
    int32_t surfaceDistance = 0;
    FixedVec3 surfacePoint{0, 0, 0};
    FloatVec3 surfaceNormal{0, 0, 0};
    int carPlayer = 0;
    int32_t carDistance = 0;
    FixedVec3 carPoint{0, 0, 0};
    FloatVec3 carNormal{0, 0, 0};
    int finalPlayer = 0;
    FixedVec3 finalPoint{0, 0, 0};
    FloatVec3 finalNormal{0, 0, 0};
};

// The ground under path nodes: the world's own surfaces.
class WorldGroundQuery final : public GroundQuery {
public:
    explicit WorldGroundQuery(World& world) : world_(world) {}
    bool Query(const FixedVec3& from, const FixedVec3& to, GroundHit& hit) override;

private:
    World& world_;
};

// Ray against a sphere (metres; centre and origin 16.16, direction any length). A limit (16.16, 0 none)
// refuses spheres whose near distance lies beyond it.
bool RaySphereTest(const FixedVec3& centre, float radius, const FloatVec3& direction, float squaredLength,
                   const FixedVec3& origin, float& nearDistance, float& farDistance, int32_t limit);
// Ray (unit direction) against the triangle A, B, C facing it: takes the hit when nearer than the one held
// (hitDepth: 16.16 distance, 0 none). True on a hit.
bool RayTriangleTest(const FixedVec3& a, const FixedVec3& b, const FixedVec3& c, const FixedVec3& origin,
                     const FloatVec3& direction, SurfaceHit& hit);

extern World* gWorldPtr;     // the loaded world, or null
extern int gWorldLoadBudget;  // ms per load step: 50, 100 while the title screen loads its track
extern const char* gWorldDataFolder;  // "data"; tests point it at a folder of their own
void ResetWorldGlobals();

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Loading (world_loader.cpp).
    int Open(const char* worldName, const char* groupCode, int buildMeshes, int meshOption, int configuration,
             int variantFlags, int conditionsRow);
    // Runs the stages in order until the load budget is spent, and always at least one stage or one slice of a
    // time-sliced stage, so a load ends within a bounded number of calls however slow the frames. 1 when loading
    // has ended (finished or failed).
    int LoadStep();
    bool IsLoading() const { return loadStage >= 1 && loadStage <= 15; }
    void SetLoadProgress(const char* text);
    void SetLoadProgressPercent(const char* text, int percent);
    void Unload();

    // Configurations, variants and conditions.
    void SelectConfig(int index, int variant);
    int SelectConditions(int row);
    uint32_t GetConfigBit() const;
    bool IsVisible(const WorldObject& o) const { return (o.configMask & GetConfigBit()) != 0; }
    void ReverseConfig();
    void ApplyOpenVariant();
    void ClearOpenVariant();
    void SetCurrentPaths();
    void RunStartData();

    // Queries.
    int GetTimingMode() const;
    int GetSplitCount() const;
    bool IsOffRoadConfig() const;
    bool HasOpenPath() const;
    int GetMaxGridSize() const;
    void GetGridPosition(FixedVec3& position, float& heading, int place, bool skipLayout,
                         FixedVec3* second = nullptr) const;
    // With a follower (a car's), places it at the position unless noFollow and turns the heading to the path.
    void GetPitPosition(FixedVec3& position, float& heading, int place, Follower* follower, bool noFollow) const;
    int GetMinZoneLimit() const;
    TrackZone* FindZoneAt(int32_t x, int32_t y) const;
    TrackZone* FindPlacedZoneAt(int32_t x, int32_t y) const;
    int FindTriangleArea(const FixedVec3& p) const;
    const char* GetTrackName() const;
    // A built-in track group's configuration name in the current language; otherwise GetTrackName.
    const char* GetConfigName() const;
    const char* GetVariantText() const;
    void GetConditionsText(char out[32], int row) const;
    TrackConfig* CurrentConfig() { return currentConfig >= 1 && currentConfig <= configCount ? &configs[currentConfig - 1] : nullptr; }
    const TrackConfig* CurrentConfig() const { return const_cast<World*>(this)->CurrentConfig(); }

    // Race start, start lights and wind (once per 10 ms game step).
    void PrepareRaceStart(const RaceStartInfo* race);
    void AddRandomStartDelay(const RaceStartInfo* race);
    void PickRandomWind(int windSetting, float& speed, float& direction) const;
    void SetWind(float speed, float direction);
    void UpdateWind();
    void SetRacing();
    void SetStartLight(int group, bool on);
    void RefreshStartLights();

    // The environment texture of the current conditions: "<sky>_E", when its picture file exists (or its
    // compressed file while compressed textures are in use); otherwise "Can't open :" and the name, and false.
    bool FindEnvironmentTexture(char* name, size_t size) const;
    // The sky textures of the world's materials, when they were made, read again at the current "Sky Res ".
    void ReloadSky();

    // Types and older data.
    void ConvertObjectTypes();
    void ApplyGroupFixUps();
    void RemoveObjectType(int index);
    bool IsPitBoxType(int typeIndex) const;

    // Object grids (object_grid.cpp).
    void BuildStaticGrid();
    void ComputeWorldRadius();
    bool GetGridCells(int& minColumn, int& maxColumn, int& minRow, int& maxRow, int32_t x, int32_t y,
                      int32_t radius) const;
    int CountBodyCells(const WorldObject& object) const;
    bool AddToGrid(WorldObject& object);
    void RemoveFromGrid(WorldObject& object);
    void BuildMovableGrid();
    void ResetObjectGrid();
    void AddMovedObject(WorldObject& object);
    void RemoveMovedObject(WorldObject& object);
    void RemoveObject(int index);
    // The static entries of one cell.
    WorldObject* const* SolidEntries(int cell, int& count) const;
    WorldObject* const* ContactEntries(int cell, int& count) const;

    // Ray and segment queries (world_query.cpp).
    bool PickFromView(bool withCars);
    bool GetPickResult(bool withCars);
    void PickObjectOrGround();
    int CastRayAgainstSurfaces(SurfaceHit& hit);
    int CastRayAgainstObjects(const FixedVec3& origin, const FixedVec3& direction, float& nearDistance,
                              float& farDistance, SurfaceHit& hit);
    int32_t FindSurfaceUnder(const FixedVec3& end, const FixedVec3& vector, SurfaceHit& hit);
    int CastRayAgainstCars(const FixedVec3& origin, const FixedVec3& direction, SurfaceHit& hit);
    void FreePickList();

    // Layouts (layout.cpp).
    void ClearLayout();
    // Layout objects of a type not yet merged into a world mesh; examined receives how many were looked at.
    int CountUnlinkedLayoutObjects(int* examined = nullptr) const;

    // Load state.
    char worldName[32] = {};
    int loadStage = 0;
    int loadPosition = 0;
    int version = 0;
    int buildMeshes = 0;
    int meshOption = 0;
    BinaryStream worldFile, lightsFile;
    char progressText[64] = {};
    char groupCode[4] = {};
    bool loadFailed = false;
    bool oldWorld = false;
    int meshState = 0;
    float lightFactor = 0;

    float gravity = -9.81f;
    int currentConfig = 1;
    int variantFlags = 0;  // bit 0 reversed, bit 1 open
    int configCount = 0;
    TrackConfig configs[MaxConfigs];
    int32_t worldFlags = 0;  // bit 3 always set after loading; bit 4 built-in kinds and object colours
    std::vector<TrackMaterial> materials;
    int splitCount = 0;
    float crowdDensity = 0.5f;
    int32_t worldCentreX = 0, worldCentreY = 0, worldHalfSize = 0, worldRadius = 0;
    int32_t mapCentreX = 0, mapCentreY = 0, mapRadius = 0;
    StartGrid* gridObject = nullptr;
    int startPositionCount = 0;
    PlacedObject* startPositions[MaxStartPlaces] = {};
    int pitPositionCount = 0;
    PlacedObject* pitPositions[MaxStartPlaces] = {};
    int pitBoxCount = 0;
    PlacedObject* pitBoxes[MaxStartPlaces] = {};
    FloatMat3 startOrientation{};
    int currentConditions = 0;
    std::vector<ConditionsRecord> conditions;
    uint32_t stepClock = 0;
    StartLightGroup startLights[4];
    uint8_t objectColours[6][4] = {};
    int startLightType = -1;  // -1 none yet, -2 disabled
    int startLightObjectCount = 0;
    PlacedObject* startLightObjects[MaxStartLightObjects] = {};
    int32_t lightTarget = 0;  // signed: a countdown below 3 s puts the first light in the past
    int randomStartDelay = 0;
    int raceState = 4;
    int32_t zoneCentreX = 0, zoneCentreY = 0;
    float zoneRadiusSquared = 0;
    int zoneCount = 0;
    TrackZone* zones[MaxZones] = {};
    int placedZoneCount = 0;
    TrackZone* placedZones[MaxPlacedZones] = {};
    float windBaseDirection = 0, windDirection = 0, windDirectionRate = 0;
    float windBaseSpeed = 0, windBaseSpeedRoot = 0, windSpeed = 0, windSpeedRate = 0;
    float windX = 0, windY = 0;
    TrackPath* drawnPath = nullptr;
    TrackPath* pathWithNodes = nullptr;
    TrackPath* lapPath = nullptr;
    TrackPath* racePath = nullptr;
    std::vector<AreaVertex> areaVertices;
    std::vector<AreaTriangle> areaTriangles;
    int layoutObjectCount = 0;
    std::vector<std::unique_ptr<WorldObject>> objects;  // world-file objects, then layout objects
    std::vector<ObjectType> types;
    int32_t staticGridOrigin[2] = {}, staticGridEnd[2] = {}, staticGridCell[2] = {};
    int bumpSeed = 30168, bumpDentCount = 32, bumpDentRadius = 48;
    LayoutRouteState layoutRoute;
    WorldLayout layout;
    WorldGroundQuery ownGround{*this};
    GroundQuery* ground = &ownGround;  // tests may put their own in its place
    ObjectGrids grids;
    PickState pick;
    PickView* pickView = nullptr;      // set by the layout editor's view
    PickableCars* pickCars = nullptr;  // set while a race has cars
    int8_t bumpRamp[256] = {};
    std::vector<int8_t> bumpTexture;   // 256 x 256 rows by y once the bump noise is built
    // The bump texture from the seed, dent count and radius, and the ramp (bump_noise.cpp). Surfaces read them
    // in the physics step, so every machine builds them, with or without graphics.
    void BuildBumpNoise();
    bool reversedSplits = false;

private:
    int RunLoadStage(uint32_t deadline);  // one stage (or slice); 1 when loading has finished
    bool StagePaths();
    bool StageColours();
    bool StageTypes();
    bool StageConditions();
    int StageObjects(uint32_t deadline);
    bool ValidateObjects();
    bool StageLighting();
    void StageCheckpoints();
    void ResetStartLightsAndColours();  // stage 8
    void PlaceObjects(bool withLevels);  // one pass of stage 10
    bool SurfacesWithinWorld() const;
    void StageFinish();
    int StageTextures(uint32_t deadline);
    void FitTrackMap();
    void FailLoad();
    void CollectStartObject(PlacedObject& o);
    // The colour slots of the start-light groups in the first start-light object's model.
    void BindStartLightSlots(PlacedObject& o);
    void PlaceZone(TrackZone& zone);
    void FindPitBoxes();
    RaceStartInfo pendingRace_;
    int fileTypeCount_ = 0;
    int pendingObjects_ = 0;
    int requestedVariant_ = 0;
};
