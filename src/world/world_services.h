// What the world asks of the rest of the program while it loads and runs: the track-group table, object-model bodies and the graphics work of the load stages.
// Every hook may be left empty; the empty form is the headless host's: graphics off, no meshes, no textures. Object
// models are read only through a hook: without one a type record that carries a model cannot be read, and the
// world file is refused with a message rather than misread.
#pragma once

#include <cstdint>

#include "core/random16.h"

class BinaryStream;
class World;
class LodWorldObject;
class MeshInstance;
struct TrackMaterial;
struct HullProfile;
struct ObjectModel;

// Drawn by the wind, the random start delay and the crowd; every machine of a race draws it alike.
extern Random16 gStepRandom;  // set from the race's seed; reset by ResetWorldServices

struct WorldServices {
    bool (*isKnownTrack)(const char* worldName) = nullptr;  // every safe name when empty
    uint16_t (*nextGeneralRandom)() = nullptr;              // tree seeds; 0 when empty
    bool graphicsOn = false;
    bool dedicatedHost = false;
    int simulationRevision = 16;
    int multiplayerReplayRevision = 16;

    // Object model bodies (model kind 0) and solid hulls (model kind 1) inside type records and the built-in
    // block. read returns an owned handle or null (and fails the stream on bad data).
    void* (*readModel)(int modelKind, BinaryStream& s, int version) = nullptr;
    void (*freeModel)(int modelKind, void* model) = nullptr;
    const char* (*modelName)(int modelKind, const void* model) = nullptr;
    void (*renameModel)(int modelKind, void* model, const char* name) = nullptr;
    void (*flattenModel)(void* model) = nullptr;  // the point z word of a flat marking model becomes 640
    // The object model (graphics/object_model.h) of a model-kind-0 handle, null when it holds none; and the
    // profile of a solid hull (model kind 1, the physics' own record), false when it holds none.
    const ObjectModel* (*objectModel)(const void* model) = nullptr;
    bool (*hullProfile)(void* model, HullProfile& out) = nullptr;

    // Display levels of objects with levels of detail: a new instance of the object's level (graphics on), or
    // null when nothing could be built. The level distances of the object decide when it is replaced.
    MeshInstance* (*buildLodMesh)(LodWorldObject& object, int level) = nullptr;
    void (*freeRenderObject)(void* renderObject) = nullptr;  // an object type's drawable
    float lodFactor = 1.0f;  // the graphics engine's level-of-detail distance factor

    // Graphics work of the load stages (graphics on only).
    void (*loadConditionsTextures)(World& world) = nullptr;
    void (*prepareMaterialTexture)(World& world, TrackMaterial& material) = nullptr;
    void (*reloadSkyTextures)(World& world) = nullptr;  // read again at the depth "Sky Res " asks for
    void (*startMeshRebuild)(World& world, int meshOption) = nullptr;
    // Mesh build state after one step; 0 = done. Its preloading state lists the textures of the materials that
    // MarkUsedMaterials (track_material.h) flags.
    int (*meshStep)(World& world, uint32_t deadline) = nullptr;
    void (*releaseGraphics)(World& world) = nullptr;             // conditions changed
    // The layout objects merged into meshes of their own (the layout-mesh request), and those meshes freed.
    void (*rebuildLayoutMeshes)(World& world) = nullptr;
    void (*freeLayoutMeshes)(World& world) = nullptr;
    void (*loadPathLines)(World& world) = nullptr;               // the lap path's line information
    // A race path without laps is driven once: the session's default race length, and the race's when a race
    // exists, become one lap.
    void (*setOneLapRaceLength)() = nullptr;
    void (*setTrackMap)(int32_t centreX, int32_t centreY, int32_t radius) = nullptr;
    void (*pauseSound)(bool pause) = nullptr;
    bool (*usesCompressedTextures)() = nullptr;  // textures load from data/dds; none when empty
};

extern WorldServices gWorldServices;  // installed at start-up; tests install fakes
void ResetWorldServices();            // the empty (headless) form and gStepRandom 0
// The program's own check: only the worlds of the track-group table open.
void InstallTrackTableCheck();
bool IsTrackTableWorld(const char* worldName);

uint32_t WorldClockMs();  // the installed platform clock
// True while the clock has not reached the deadline (wrapping arithmetic).
inline bool BeforeDeadline(uint32_t now, uint32_t deadline) { return static_cast<int32_t>(deadline - now) > 0; }
// A time-sliced load stage does at least 1 / LoadSliceCount of its work in every call, whatever the clock says:
// on a starved machine every call finds its deadline passed, and the load must still end within a bounded
// number of frames.
constexpr int LoadSliceCount = 4;
inline int LoadSliceSize(int total) { return total > 0 ? (total + LoadSliceCount - 1) / LoadSliceCount : 0; }
