// The world as the graphics engine draws it: display geometry of its surfaces and placed objects, the scene light
// of its conditions, the batched "World%d" meshes of the mesh stage, and the world's draw each frame. The world
// reaches this code only through the hooks that InstallWorldGraphics puts into its services.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/fixed_math.h"
#include "graphics/view_volume.h"
#include "platform/gfx/gfx_types.h"

class World;
struct TrackMaterial;
class SweptSurface;
class PlacedObject;
class LitMeshInstance;
struct Mesh;
struct Material;

// A panel corner: metres, texture coordinates and its lit colour.
struct PanelVertex {
    float x = 0, y = 0, z = 0;
    float u = 0, v = 0;
    uint32_t sunlit = 0xFFFFFFFFu, shaded = 0xFFFFFFFFu;
    float nx = 0, ny = 0, nz = 1;
};

constexpr int MaxWorldMeshes = 128;
constexpr int MaxBatchObjects = 4096;
constexpr int MaxBatchMaterials = 128;
constexpr int MaxBatchMaterialTriangles = 21845;

// Installs the mesh-stage, level-of-detail and material hooks into the world's services.
void InstallWorldGraphics();

// The environment map of the world's current conditions: its "<sky>_E" texture when there is one, else the
// plain white texture. The conditions stage calls it through the world's services.
void LoadConditionsEnvironment(World& world);

// The scene light from the world's current conditions row (defaults without one).
void ApplyWorldConditions(World& world);

// The display triangles of one level of a swept surface, lit, in world space; false without geometry.
bool BuildSweptSurfaceInstance(World& world, SweptSurface& surface, int level, LitMeshInstance& out);
// The display triangles of a placed solid-hull object: its profile turned through the level's segments.
bool BuildPlacedHullInstance(World& world, PlacedObject& object, int level, LitMeshInstance& out);
// The display mesh of a solid-hull object type at its scale, into a render object. The surface kinds the vertices
// take their colours from are left in `kinds`, which must live as long as the render object.
struct SurfaceKind;
class SolidHull;
class RenderObject;
bool BuildHullTypeMesh(World& world, const SolidHull& hull, float scale, RenderObject& out,
                       std::vector<SurfaceKind>& kinds);
// A track material's texture, prepared as the world loads (and again after the graphics were released): for
// "s_sky" the sky texture of the current conditions, for "s_env" the scene's environment map, else the texture
// of its name; none for an empty name or a texture that cannot be had (the surface keeps its own colour).
void PrepareTrackMaterialTexture(World& world, TrackMaterial& material);
// The sky textures the world's "s_sky" materials were given, read again at the depth "Sky Res " asks for.
void ReloadWorldSky(World& world);
// The Material a track material draws with (made on first use, with its prepared texture or none).
Material* TrackMaterialMaterial(World& world, int index);

// Panels of cross-sections: the side a camera sees (64 back, 128 front) and the lit triangles of one side in
// world space, with the Material they draw with (the track material's, or the plain white one).
class CrossSection;
int SectionVisibleSide(const CrossSection& section, const float eye[3]);
struct SectionPanel {
    Material* material = nullptr;
    std::vector<PanelVertex> vertices;
    std::vector<std::array<uint32_t, 3>> triangles;  // in drawing order
};
bool BuildSectionPanel(World& world, const CrossSection& section, int side, SectionPanel& out);

constexpr int MaxPreloadTextures = 384;
// The textures the mesh stage preloads: flagged track materials, the types' model textures (not the sky and
// environment), the leaves of the trees; no name twice (without regard to case), at most 384.
void MakeTextureList(World& world, std::vector<std::string>& names);

// Mesh stage (the loader's stage 16): start, and one step; 0 when finished.
void StartWorldMeshRebuild(World& world, int meshOption);
int WorldMeshStep(World& world, uint32_t deadline);
int WorldMeshCount();
Mesh* WorldMeshAt(int index);
void FreeWorldMeshes();  // the meshes and the track materials' Materials
// The layout's objects merged into meshes of their own after the world's (passes 0 to 3, every level), so that
// many cones draw in a few calls; an object added later draws alone until the next rebuild. Freeing them lets
// every layout object draw alone again.
void RebuildLayoutMeshes(World& world);
void FreeLayoutMeshes(World& world);

// The scenery kinds a pass draws (ScenerySwitchesFor in scene/scenery_drawing.h).
struct ScenerySwitches {
    bool trees = true;
    bool flags = true;
};

// What the view gives the world's draw.
struct WorldView {
    float position[3] = {};  // eye, m
    float heading = 0;       // travel direction (-sin h, cos h)
    float pitch = 0;         // up positive
    float zoom = 1.0f;       // the view's width at distance 1 is zoom
    float nearZ = 0.5f, farZ = 2000.0f;
    bool fog = false;
    uint32_t fogColour = 0;
    float fogStart = 0, fogEnd = 1000.0f;
    float lodFactor = 1.0f;
    const float (*viewMatrix)[4] = nullptr;  // when set, the view transform itself (with roll) instead of the angles
    ScenerySwitches scenery;
};

struct WorldDrawStats {
    int objectsVisible = 0;  // objects that passed the sphere cull
    int meshInstances = 0;   // drawn through the world meshes
    int immediate = 0;       // drawn alone through the immediate batch
    int culled = 0;
    int alphaDrawn = 0;  // transparent objects drawn alone, far to near
    int moving = 0;      // struck objects drawn from their bodies
};
constexpr int MaxSortedAlpha = 1024;

// Sets the camera, fog and shader constants, then draws the world's opaque meshes, lit instances and the alpha
// parts. The frame and scene are the caller's.
WorldDrawStats DrawWorld(World& world, const WorldView& view);
// View matrix of the view (world to view space: x right, y up, z forward).
void MakeWorldViewMatrix(const WorldView& view, float out[4][4]);
// Whether an object's sphere (16.16 centre and radius) lies in the view of the world's draw under the view matrix
// `vm` and the current projection; `out` gets its centre in view space (m).
bool WorldSphereInView(const gfx::Matrix& vm, const FixedVec3& centre, int32_t radius, float out[3]);
