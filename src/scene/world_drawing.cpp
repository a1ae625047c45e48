// World display geometry, the mesh stage's batches and the world's draw.
#include "scene/world_drawing.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <strings.h>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/light_projectors.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/mesh_builder.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_object.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/view_volume.h"
#include "physics/solid_hull.h"
#include "scene/moving_objects.h"
#include "scene/scenery_drawing.h"
#include "scene/sky.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

struct WorldGraphics {
    std::vector<Mesh*> meshes;
    std::vector<uint8_t> meshPasses;  // the level and batch pass that made each mesh (16 x level + pass)
    std::vector<Material*> trackMaterials;  // per track material, resolved on first use
    int meshState = 0;
    int meshPass = 0;
    int meshLevel = 0;
    size_t cursor = 0;
    size_t rangeBegin = 0, rangeEnd = 0;  // the objects the batches walk: the world's own, or the layout's
    int layoutMeshFirst = -1;             // the first mesh made of layout objects, -1 none
    int meshOption = 0;
    std::vector<std::string> textureNames;  // the preloading list of state 5
    size_t textureCursor = 0;
};
WorldGraphics gWorldGraphics;

double Metres(int32_t v) { return v / 65536.0; }

int32_t NormalComponent(double v) { return int32_t(std::lround(v * 65536.0)); }

// Unit normal of across x along, (0, 0, 1) when they are parallel.
void UnitCross(const double a[3], const double b[3], int32_t out[3]) {
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (l < 1e-9) {
        out[0] = out[1] = 0;
        out[2] = 65536;
        return;
    }
    for (int k = 0; k < 3; ++k) out[k] = NormalComponent(c[k] / l);
}

int LevelOf(const LodWorldObject& o) { return o.scaleDistance ? std::min<int>(o.lodCount, MaxLodLevels) : 1; }

// A mesh vertex at a place in metres, with the normal, texture point and sunlit/shaded colours of a lit vertex.
template <class LitVertex>
MeshVertex LitMeshVertex(float x, float y, float z, const LitVertex& v) {
    MeshVertex m;
    m.x = x;
    m.y = y;
    m.z = z;
    m.nx = v.nx;
    m.ny = v.ny;
    m.nz = v.nz;
    m.u = v.u;
    m.v = v.v;
    m.colour = v.sunlit;
    m.colour2 = v.shaded;
    return m;
}

bool IsStartLight(const WorldObject& o) {
    return o.GetKind() == KindPlaced && (static_cast<const PlacedObject&>(o).objectFlags & 0x20);
}

// Pass p selects kind 4 (passes 0-3) or kind 9 (4-7) by alpha mode and batch key.
bool PassSelects(int pass, const LodWorldObject& o) {
    const int kind = pass < 4 ? KindPlaced : KindSweptSurface;
    if (o.GetKind() != kind) return false;
    switch (pass % 4) {
        case 0: return o.alphaMode == 0;
        case 1: return o.alphaMode == 1 && o.alphaBatchKey == 0;
        case 2: return o.alphaMode == 1 && o.alphaBatchKey != 0;
        default: return o.alphaMode == 2;
    }
}

LitMeshInstance* LitOf(LodWorldObject& o) {
    return o.instance && !o.instance->IsEmpty() ? dynamic_cast<LitMeshInstance*>(o.instance.get()) : nullptr;
}

MeshInstance* BuildLodMesh(LodWorldObject& object, int level) {
    World* world = gWorldPtr;
    if (!world || !gWorldServices.graphicsOn) return nullptr;
    auto instance = std::make_unique<LitMeshInstance>();
    bool ok = false;
    if (object.GetKind() == KindPlaced && static_cast<PlacedObject&>(object).Type() &&
        static_cast<PlacedObject&>(object).Type()->modelKind == 1) {
        ok = BuildPlacedHullInstance(*world, static_cast<PlacedObject&>(object), level, *instance);
    } else if (object.GetKind() == KindSweptSurface) {
        ok = BuildSweptSurfaceInstance(*world, static_cast<SweptSurface&>(object), level, *instance);
    } else if (object.GetKind() == KindPlaced) {
        auto& placed = static_cast<PlacedObject&>(object);
        ObjectType* type = placed.Type();
        const ObjectModel* model = type && type->modelKind == 0 && gWorldServices.objectModel
                                       ? gWorldServices.objectModel(type->model)
                                       : nullptr;
        if (model) {
            // The build marks the model's mappings while it runs and clears them again.
            auto& m = const_cast<ObjectModel&>(*model);
            const bool variant = ApplyObjectColours(*world, placed, m);
            if (variant) SetObjectModelBuildFlags(m, true);
            PrepareObjectModelMaterials(m, true, false, 0, 0xFFFFFFFFu);
            FixedPlacement placement;
            placed.ComputePlacement(placement, type->scale);
            ok = BuildMeshInstance(m, *instance, placement, std::min<int>(level, m.lodCount - 1), 0);
            if (variant) SetObjectModelBuildFlags(m, false);
        }
    }
    if (!ok) return nullptr;
    return instance.release();
}

void ResetObjectLods(World& world) {
    for (auto& o : world.objects) {
        if (o->GetKind() == KindCrossSection) {
            static_cast<CrossSection&>(*o).worldMesh = -1;
        } else if (o->HasLod()) {
            for (LodLevel& l : static_cast<LodWorldObject&>(*o).lods) l.worldMesh = -1;
        }
    }
}

// One batch: walks the pass's objects from the cursor and makes at most one mesh. False when the pass is done.
bool BuildMeshBatch(World& world) {
    WorldGraphics& g = gWorldGraphics;
    std::vector<LodWorldObject*> taken;
    std::vector<Material*> materials;
    std::vector<int> triangles;
    const size_t count = std::min(g.rangeEnd, world.objects.size());
    while (g.cursor < count) {
        WorldObject& w = *world.objects[g.cursor];
        if (!w.HasLod() || IsStartLight(w)) {
            ++g.cursor;
            continue;
        }
        auto& o = static_cast<LodWorldObject&>(w);
        if (o.sphereRadius == 0 || g.meshLevel >= LevelOf(o) || !PassSelects(g.meshPass, o)) {
            ++g.cursor;
            continue;
        }
        if (g.meshLevel > 0) {
            o.FreeInstance();
            o.BuildLod(g.meshLevel, 0);
        }
        LitMeshInstance* lit = LitOf(o);
        if (!lit || lit->triangles.empty()) {
            ++g.cursor;
            continue;
        }
        // Would the object pass a limit? Then the batch closes without it (an object alone too big stays apart).
        std::vector<Material*> m2 = materials;
        std::vector<int> t2 = triangles;
        bool fits = int(taken.size()) < MaxBatchObjects;
        for (const RenderBatch& b : lit->batches) {
            auto it = std::find(m2.begin(), m2.end(), b.material);
            if (it == m2.end()) {
                m2.push_back(b.material);
                t2.push_back(0);
                it = m2.end() - 1;
            }
            int& n = t2[size_t(it - m2.begin())];
            n += b.triangleCount;
            if (n > MaxBatchMaterialTriangles) fits = false;
        }
        if (int(m2.size()) > MaxBatchMaterials) fits = false;
        if (!fits) {
            if (taken.empty()) {
                ++g.cursor;  // fits no batch: keeps its own instance and draws alone
                continue;
            }
            break;
        }
        materials = std::move(m2);
        triangles = std::move(t2);
        taken.push_back(&o);
        ++g.cursor;
    }
    if (!taken.empty()) {
        char name[16];
        std::snprintf(name, sizeof name, "World%d", int(g.meshes.size()));
        Mesh* mesh = GetMesh(name);
        mesh->CreateParts(int(materials.size()), int(taken.size()));
        for (size_t i = 0; i < materials.size(); ++i) mesh->SetPartMaterial(int(i), materials[i], MaterialFormatIndex);
        for (LodWorldObject* o : taken) {
            LitMeshInstance& lit = *LitOf(*o);
            const int instance = mesh->AddInstance();
            size_t v0 = 0, t0 = 0;
            for (const RenderBatch& b : lit.batches) {
                MeshPart* part = mesh->FindPart(b.material);
                if (part) {
                    const uint32_t base = uint32_t(part->VertexCountNow());
                    part->Reserve(part->TriangleCountNow() + b.triangleCount, part->VertexCountNow() + b.vertexCount);
                    for (int i = 0; i < b.vertexCount; ++i) {
                        const InstanceVertex& v = lit.vertices[v0 + size_t(i)];
                        part->AddVertex(LitMeshVertex(float(Metres(v.x)), float(Metres(v.y)), float(Metres(v.z)), v));
                    }
                    for (int i = 0; i < b.triangleCount; ++i) {
                        const auto& t = lit.triangles[t0 + size_t(i)];
                        // The immediate draw's corner order, so both draw the same faces.
                        part->AddTriangle(base + t[0], base + t[2], base + t[1]);
                    }
                }
                v0 += size_t(b.vertexCount);
                t0 += size_t(b.triangleCount);
            }
            mesh->CloseInstances();
            o->lods[g.meshLevel].worldMesh = int16_t(g.meshes.size());
            o->lods[g.meshLevel].meshInstance = int16_t(instance);
            o->FreeInstance();
        }
        mesh->BuildInstanceBounds(false);
        g.meshes.push_back(mesh);
        g.meshPasses.push_back(uint8_t(16 * g.meshLevel + g.meshPass));
        return true;
    }
    return false;
}

bool SectionTakesPart(const WorldObject& o) {
    if (o.GetKind() != KindCrossSection) return false;
    const auto& c = static_cast<const CrossSection&>(o);
    return c.sphereRadius != 0 && !c.triangles.empty();
}

// Pass 8: the panels of cross-sections, both sides of each, merged by Material into one mesh.
bool BuildSectionBatch(World& world) {
    WorldGraphics& g = gWorldGraphics;
    struct Taken {
        CrossSection* section;
        SectionPanel sides[2];
    };
    std::vector<Taken> taken;
    std::vector<Material*> materials;
    std::vector<int> triangles;
    const size_t count = world.objects.size() - size_t(std::max(world.layoutObjectCount, 0));
    while (g.cursor < count) {
        WorldObject& w = *world.objects[g.cursor];
        if (!SectionTakesPart(w)) {
            ++g.cursor;
            continue;
        }
        auto& c = static_cast<CrossSection&>(w);
        Taken t{&c, {}};
        BuildSectionPanel(world, c, 64, t.sides[0]);
        BuildSectionPanel(world, c, 128, t.sides[1]);
        Material* material = t.sides[0].material ? t.sides[0].material : t.sides[1].material;
        if (!material) {
            ++g.cursor;
            continue;
        }
        auto it = std::find(materials.begin(), materials.end(), material);
        const int have = it == materials.end() ? 0 : triangles[size_t(it - materials.begin())];
        const bool fits = int(taken.size()) < MaxBatchObjects &&
                          (it != materials.end() || int(materials.size()) < MaxBatchMaterials) &&
                          have + int(c.triangles.size()) <= MaxBatchMaterialTriangles;
        if (!fits) break;
        if (it == materials.end()) {
            materials.push_back(material);
            triangles.push_back(0);
            it = materials.end() - 1;
        }
        triangles[size_t(it - materials.begin())] += int(c.triangles.size());
        taken.push_back(std::move(t));
        ++g.cursor;
    }
    if (taken.empty()) return false;
    char name[16];
    std::snprintf(name, sizeof name, "World%d", int(g.meshes.size()));
    Mesh* mesh = GetMesh(name);
    mesh->CreateParts(int(materials.size()), int(taken.size()));
    for (size_t i = 0; i < materials.size(); ++i) mesh->SetPartMaterial(int(i), materials[i], MaterialFormatIndex);
    for (Taken& t : taken) {
        const int instance = mesh->AddInstance();
        for (const SectionPanel& side : t.sides) {
            MeshPart* part = side.material ? mesh->FindPart(side.material) : nullptr;
            if (!part) continue;
            const uint32_t base = uint32_t(part->VertexCountNow());
            for (const PanelVertex& v : side.vertices) {
                part->AddVertex(LitMeshVertex(v.x, v.y, v.z, v));
            }
            for (const auto& tri : side.triangles) part->AddTriangle(base + tri[0], base + tri[1], base + tri[2]);
        }
        mesh->CloseInstances();
        t.section->worldMesh = int16_t(g.meshes.size());
        t.section->meshInstance = int16_t(instance);
    }
    mesh->BuildInstanceBounds(false);
    g.meshes.push_back(mesh);
    g.meshPasses.push_back(uint8_t(16 * g.meshLevel + g.meshPass));
    return true;
}

// A panel not merged into a world mesh: the side the camera sees, through the immediate batch.
void DrawSectionAlone(World& world, const CrossSection& c, const float eye[3]) {
    SectionPanel panel;
    if (!BuildSectionPanel(world, c, SectionVisibleSide(c, eye), panel)) return;
    Begin3DBatch(panel.material, 0, 0);
    std::vector<int> index;
    index.reserve(panel.vertices.size());
    for (const PanelVertex& v : panel.vertices) index.push_back(Add3DVertex(v.x, v.y, v.z, v.u, v.v, v.sunlit));
    for (const auto& t : panel.triangles) Add3DTriangle(index[t[0]], index[t[1]], index[t[2]]);
    Flush3DBatch();
}

// The most batch calls a build makes: one per mesh, one that closes each pass (nine passes at the first level,
// eight at the others) and one that finds the mesh list full.
constexpr int MeshBuildCallLimit = MaxWorldMeshes + 9 + 8 * (MaxLodLevels - 1) + 1;

// One batch of state 3, or the end of its pass; after the last pass of the last level, or at the mesh limit,
// state 4.
void BuildNextBatch(World& world) {
    WorldGraphics& g = gWorldGraphics;
    if (int(g.meshes.size()) >= MaxWorldMeshes) {
        ShowMessageLine(MessageKind::Line, "MAX MESHES");
        std::snprintf(world.progressText, sizeof world.progressText, "Preloading");
        g.meshState = 4;
        return;
    }
    if (g.meshPass == 8 ? BuildSectionBatch(world) : BuildMeshBatch(world)) return;
    g.cursor = g.rangeBegin;
    // The panels of cross-sections merge at the first level only.
    if (++g.meshPass <= (g.meshLevel == 0 ? 8 : 7)) return;
    g.meshPass = 0;
    if (++g.meshLevel < MaxLodLevels) return;
    char text[32];
    std::snprintf(text, sizeof text, "Meshes : %d", int(g.meshes.size()));
    ShowMessageLine(MessageKind::Line, "%s", text);
    std::snprintf(world.progressText, sizeof world.progressText, "Preloading");
    g.meshState = 4;
}

}  // namespace

void ApplyWorldConditions(World& world) {
    gSceneLight = SceneLight{};
    if (world.conditions.empty()) return;
    const int row = std::clamp(world.currentConditions, 0, int(world.conditions.size()) - 1);
    const ConditionsRecord& c = world.conditions[size_t(row)];
    for (int k = 0; k < 3; ++k) {
        const int ambient = int(std::lround(c.ambient[k] * double(c.ambientLevel)));
        gSceneLight.ambient[k] = std::clamp(ambient, 0, 255);
        gSceneLight.sky[k] = std::clamp(ambient, 0, 510);
        gSceneLight.sun[k] = std::clamp(int(std::lround(c.light[k] * double(c.lightLevel))), 0, 510);
    }
    const double h = c.sunHeading, e = c.sunElevation;
    gSceneLight.sunDirection[0] = NormalComponent(-std::sin(h) * std::cos(e));
    gSceneLight.sunDirection[1] = NormalComponent(std::cos(h) * std::cos(e));
    gSceneLight.sunDirection[2] = NormalComponent(std::sin(e));
}

namespace {

// "Sky Res " 2 keeps the sky's 32-bit colours; 1 reads it into the plain 16-bit formats like other pictures.
struct SkyDepth {
    int saved = gTextureLoad.force32;
    SkyDepth() { gTextureLoad.force32 = gConfig.skyRes == 2 ? 1 : 0; }
    ~SkyDepth() { gTextureLoad.force32 = saved; }
};

bool IsSkyMaterial(const TrackMaterial& m) { return strncasecmp(m.textureName, "s_sky", sizeof m.textureName) == 0; }

// The sky picture of the world's current conditions, at the depth "Sky Res " asks for; none without one.
Texture* ConditionsSkyTexture(const World& world) {
    if (world.conditions.empty()) return nullptr;
    const int row = std::clamp(world.currentConditions, 0, int(world.conditions.size()) - 1);
    char sky[sizeof world.conditions[0].sky + 1] = {};
    std::memcpy(sky, world.conditions[size_t(row)].sky, sizeof world.conditions[0].sky);
    if (!sky[0]) return nullptr;
    SkyDepth depth;
    Texture* t = GetTexture(sky, 0);
    return t && t->texture ? t : nullptr;
}

// The plain material of a texture, made on first use.
Material* PlainMaterialOf(Texture* texture) {
    if (!texture) return nullptr;
    Material* m = FindMaterial(texture, 0, 0, 1, 0, 0);
    return m ? m : CreateMaterial(texture, 0, 0, 1, 0, 0);
}

}  // namespace

void ReloadWorldSky(World& world) {
    SkyDepth depth;
    for (TrackMaterial& m : world.materials)
        if (IsSkyMaterial(m) && m.texture) ReloadRawTexture(*static_cast<Texture*>(m.texture));
}

void PrepareTrackMaterialTexture(World& world, TrackMaterial& material) {
    material.texture = nullptr;
    char name[sizeof material.textureName + 1] = {};
    std::memcpy(name, material.textureName, sizeof material.textureName);
    if (!name[0]) return;
    Texture* found = nullptr;
    if (strcasecmp(name, "s_env") == 0)
        found = DefaultShaderObject().environment;  // the conditions stage set it before the textures stage
    else if (strcasecmp(name, "s_sky") == 0)
        found = ConditionsSkyTexture(world);
    else
        found = GetTexture(name, 0);
    material.texture = found && found->texture ? found : nullptr;
}

Material* TrackMaterialMaterial(World& world, int index) {
    if (index < 0 || index >= int(world.materials.size())) return nullptr;
    std::vector<Material*>& cache = gWorldGraphics.trackMaterials;
    if (cache.size() != world.materials.size()) cache.assign(world.materials.size(), nullptr);
    Material*& m = cache[size_t(index)];
    if (m) return m;
    TrackMaterial& t = world.materials[size_t(index)];
    // Released graphics took the prepared texture with them: it is prepared again.
    if (!t.texture) PrepareTrackMaterialTexture(world, t);
    Texture* texture = static_cast<Texture*>(t.texture);
    m = FindMaterial(texture, 0, 0, 1, 0, 0);
    if (!m) m = CreateMaterial(texture, 0, 0, 1, 0, 0);
    return m;
}

namespace {

// Metres of the world one texture repeat covers (before the surface's own texture scale).
constexpr float WorldTextureSize = 4.0f;
// Texture orientations of the builder: swept surfaces keep v growing along the path; hulls turn the mapping so
// that u runs around the axis and v up the edge.
constexpr uint8_t AlongThePath = 6, AroundTheAxis = 7;

// Textured surfaces take their colour from the texture; plain ones from their track material.
ColourRecord MaterialVertexColour(const Material& material, const TrackMaterial& tm) {
    return material.texture ? ColourRecord{255, 255, 255, 0} : ColourRecord{tm.colour[0], tm.colour[1], tm.colour[2], 0};
}

// The builder's surface kinds of one object, one per track material it draws with.
class TrackKinds {
public:
    TrackKinds(World& world, uint8_t orientation, float repeat) : world_(world), orientation_(orientation), repeat_(repeat) {}
    // The kind of the track material, made on first use; -1 when the material has no Material to draw with.
    int Of(int material) {
        for (size_t i = 0; i < materials_.size(); ++i)
            if (materials_[i] == material) return int(i);
        Material* m = TrackMaterialMaterial(world_, material);
        if (!m) return -1;
        const ColourRecord c = MaterialVertexColour(*m, world_.materials[size_t(material)]);
        SurfaceKind k;
        k.material = m;
        // A profile of the two edge points alone: each texture repeat ends and starts on a section of its own.
        k.hasProfile = 1;
        k.repeat = repeat_;
        k.orientation = orientation_;
        k.plainColour = ObjectGroup{c.r, c.g, c.b, 0, {}, 0};
        kinds_.push_back(std::move(k));
        materials_.push_back(material);
        return int(kinds_.size()) - 1;
    }
    const std::vector<SurfaceKind>& Kinds() const { return kinds_; }
    std::vector<SurfaceKind> Take() { return std::move(kinds_); }

private:
    World& world_;
    uint8_t orientation_;
    float repeat_;
    std::vector<SurfaceKind> kinds_;
    std::vector<int> materials_;
};

// Each edge of a hull draws with the track material of its first value; an edge of one point draws nothing.
std::vector<int> HullEdgeKinds(const SolidHull& hull, TrackKinds& kinds) {
    std::vector<int> kindOfEdge;
    for (const HullEdge& e : hull.edges) kindOfEdge.push_back(e.from == e.to ? -1 : kinds.Of(e.a));
    return kindOfEdge;
}

}  // namespace

bool BuildSweptSurfaceInstance(World& world, SweptSurface& w, int level, LitMeshInstance& out) {
    out.Release();
    if (level < 0 || level >= std::max<int>(w.lodCount, 1) || w.subParts.empty() || !w.startSectionPtr ||
        !w.endSectionPtr)
        return false;
    const int n = std::max<int>(w.lods[level].segments, 1);
    const int parts = int(w.subParts.size());
    std::vector<std::vector<FixedVec3>> rows(size_t(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const int32_t t = int32_t(int64_t(i) * FixedOne / n);
        for (int k = 0; k < parts; ++k) rows[size_t(i)].push_back(w.SubPartPosition(k, t));
    }
    const float scale = w.textureScale > 0 ? w.textureScale : 1.0f;
    // One column per strip that can be drawn, over its own two points of every ring.
    TrackKinds kinds(world, AlongThePath, WorldTextureSize / scale);
    std::vector<const Strip*> drawn;
    std::vector<BuilderColumn> columns;
    for (const Strip& s : w.strips) {
        if (s.subPartA >= parts || s.subPartB >= parts) continue;
        const int kind = kinds.Of(s.material);
        if (kind < 0) continue;
        BuilderColumn c;
        c.kind = uint16_t(kind);
        c.pointA = int(2 * drawn.size());
        c.pointB = c.pointA + 1;
        if (s.textureMode == 1 || s.textureMode == 2) {
            // The texture spans the strip at its widest end.
            c.scaling = s.textureMode;
            c.referenceWidth = std::max(DistanceFixed(rows[0][s.subPartA], rows[0][s.subPartB]),
                                        DistanceFixed(rows[size_t(n)][s.subPartA], rows[size_t(n)][s.subPartB]));
        } else {
            // The texture keeps its size in the world, however wide the strip.
            c.scaling = 1;
            c.referenceWidth = WorldTextureSize / scale;
        }
        columns.push_back(c);
        drawn.push_back(&s);
    }
    if (columns.empty()) return false;
    // Ring i with each strip's two end normals: across the strip by along the path (up where a sub-part does not
    // move); a smooth sub-part gives every strip end on it the mean direction.
    auto ring = [&](int i) {
        std::vector<SectionPoint3> points(2 * drawn.size());
        std::vector<std::array<double, 3>> sums(size_t(parts), {0, 0, 0});
        const int lo = std::max(i - 1, 0), hi = std::min(i + 1, n);
        for (size_t j = 0; j < drawn.size(); ++j) {
            const FixedVec3& a = rows[size_t(i)][drawn[j]->subPartA];
            const FixedVec3& b = rows[size_t(i)][drawn[j]->subPartB];
            const double across[3] = {Metres(b.x - a.x), Metres(b.y - a.y), Metres(b.z - a.z)};
            for (int side = 0; side < 2; ++side) {
                const int k = side ? drawn[j]->subPartB : drawn[j]->subPartA;
                int32_t normal[3] = {0, 0, 65536};
                if (!(w.subParts[size_t(k)].subFlags & 16)) {
                    const FixedVec3& f = rows[size_t(hi)][size_t(k)];
                    const FixedVec3& r = rows[size_t(lo)][size_t(k)];
                    const double tangent[3] = {Metres(f.x - r.x), Metres(f.y - r.y), Metres(f.z - r.z)};
                    UnitCross(across, tangent, normal);
                }
                SectionPoint3& p = points[2 * j + size_t(side)];
                p.position = side ? b : a;
                p.normal = {normal[0], normal[1], normal[2]};
                p.hasNormal = true;
                for (int c = 0; c < 3; ++c) sums[size_t(k)][size_t(c)] += normal[c];
            }
        }
        for (size_t j = 0; j < drawn.size(); ++j)
            for (int side = 0; side < 2; ++side) {
                const int k = side ? drawn[j]->subPartB : drawn[j]->subPartA;
                if (!(w.subParts[size_t(k)].subFlags & 1)) continue;
                const auto& sum = sums[size_t(k)];
                const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
                if (l > 0)
                    points[2 * j + size_t(side)].normal = {NormalComponent(sum[0] / l), NormalComponent(sum[1] / l),
                                                           NormalComponent(sum[2] / l)};
            }
        return points;
    };
    MeshBuilder::Options o;
    o.lastSection = n;
    const double step = Metres(w.length) / n;
    o.lengthScale = step > 0 ? float(1.0 / step) : 1.0f;
    o.scaleValue = scale;
    MeshBuilder& builder = TheMeshBuilder();
    builder.Setup(o, &kinds.Kinds(), columns, ring(0));
    for (int i = 1; i <= n; ++i) builder.AddFaces(ring(i));
    builder.BuildLitInstance(out, {});
    return !out.triangles.empty();
}

bool BuildPlacedHullInstance(World& world, PlacedObject& object, int level, LitMeshInstance& out) {
    out.Release();
    ObjectType* type = object.Type();
    if (!type || type->modelKind != 1 || !type->model || level < 0 || level >= MaxLodLevels) return false;
    const auto& hull = *static_cast<const SolidHull*>(type->model);
    const int segments = std::clamp<int>(object.lods[level].segments > 0 ? object.lods[level].segments : hull.segments, 3,
                                         MaxSurfaceSteps);
    FixedPlacement placement;
    object.ComputePlacement(placement, type->scale);
    TrackKinds kinds(world, AroundTheAxis, WorldTextureSize);
    std::vector<int> kindOfEdge = HullEdgeKinds(hull, kinds);
    HullMeshBuild build(kinds.Kinds(), std::move(kindOfEdge), WorldTextureSize, nullptr, &out);
    return hull.BuildPlacedMesh(placement, 0, segments, build) && !out.triangles.empty();
}

bool BuildHullTypeMesh(World& world, const SolidHull& hull, float scale, RenderObject& out,
                       std::vector<SurfaceKind>& kinds) {
    TrackKinds made(world, AroundTheAxis, WorldTextureSize);
    std::vector<int> kindOfEdge = HullEdgeKinds(hull, made);
    // Moved before the build: the vertices keep pointers into the kinds' colours, and a moved vector keeps its
    // elements where they are.
    kinds = made.Take();
    HullMeshBuild build(kinds, std::move(kindOfEdge), WorldTextureSize, &out, nullptr);
    if (!hull.BuildMesh(build, std::clamp<int>(hull.segments, 3, MaxSurfaceSteps), scale) || out.triangles.empty())
        return false;
    // The builder winds its triangles counter-clockwise seen from outside, as the lit instances want them; render
    // objects wind theirs the other way round, as the builds from object models do.
    for (BuildTriangle& t : out.triangles) std::swap(t.index[1], t.index[2]);
    return true;
}

int SectionVisibleSide(const CrossSection& c, const float eye[3]) {
    const double vx = Metres(c.sphereCentre.x) - eye[0], vy = Metres(c.sphereCentre.y) - eye[1];
    return vy * std::cos(c.heading) - vx * std::sin(c.heading) >= 0 ? 128 : 64;
}

bool BuildSectionPanel(World& world, const CrossSection& c, int side, SectionPanel& out) {
    out = SectionPanel{};
    if (c.triangles.empty() || !(c.sectionFlags & side)) return false;
    const bool textured = (c.sectionFlags & 8) != 0;
    const TrackMaterial* tm = c.materialIndex < world.materials.size() ? &world.materials[c.materialIndex] : nullptr;
    out.material = textured ? TrackMaterialMaterial(world, c.materialIndex) : gBuiltIn.plainWhite;
    if (!out.material) return false;
    const uint8_t* rgb = tm ? (textured ? tm->average : tm->litColour) : nullptr;
    const ColourRecord colour = rgb ? ColourRecord{rgb[0], rgb[1], rgb[2], 0} : ColourRecord{255, 255, 255, 0};
    const double sh = std::sin(c.heading), ch = std::cos(c.heading);
    const double sign = side == 64 ? 1.0 : -1.0;
    const int32_t normal[3] = {NormalComponent(-sh * sign), NormalComponent(ch * sign), 0};
    InstanceVertex lit;
    LightMeshVertex(lit, colour, normal, 0);
    std::vector<int> index(c.points.size(), -1);
    for (const SectionTriangle& t : c.triangles) {
        if (t.side != side) continue;
        std::array<uint32_t, 3> corners{};
        for (int k = 0; k < 3; ++k) {
            const int p = t.point[k];
            if (p >= int(c.points.size())) return false;
            if (index[size_t(p)] < 0) {
                const FixedVec3 q = c.GetPointPosition(1, p);
                PanelVertex v;
                v.x = float(Metres(q.x));
                v.y = float(Metres(q.y));
                v.z = float(Metres(q.z));
                v.u = c.points[size_t(p)].u / 65535.0f;
                v.v = c.points[size_t(p)].v / 65535.0f;
                v.sunlit = lit.sunlit;
                v.shaded = lit.shaded;
                v.nx = float(normal[0] / 65536.0);
                v.ny = float(normal[1] / 65536.0);
                v.nz = 0;
                index[size_t(p)] = int(out.vertices.size());
                out.vertices.push_back(v);
            }
            corners[size_t(k)] = uint32_t(index[size_t(p)]);
        }
        // Corners 2, 1, 0: the side's triangles turn towards the camera that sees that side.
        out.triangles.push_back({corners[2], corners[1], corners[0]});
    }
    return !out.triangles.empty();
}

void MakeTextureList(World& world, std::vector<std::string>& names) {
    names.clear();
    bool refused = false;
    auto add = [&names, &refused](const char* name) {
        if (!name || !name[0]) return;
        for (const std::string& n : names)
            if (strcasecmp(n.c_str(), name) == 0) return;
        if (names.size() >= size_t(MaxPreloadTextures)) {
            if (!refused) ShowMessageLine(MessageKind::Line, "Too many textures");
            refused = true;
            return;
        }
        names.emplace_back(name);
    };
    for (const TrackMaterial& m : world.materials) {
        if (!(m.flags & 4)) continue;
        char name[17] = {};
        std::snprintf(name, sizeof name, "%s", m.textureName);
        add(name);
    }
    for (const ObjectType& t : world.types) {
        const ObjectModel* model = t.modelKind == 0 && t.model && gWorldServices.objectModel
                                       ? gWorldServices.objectModel(t.model)
                                       : nullptr;
        if (!model) continue;
        for (const ObjectTexture& tex : model->textures) {
            char name[21] = {};
            std::snprintf(name, sizeof name, "%s", tex.name);
            if (strcasecmp(name, "s_sky") == 0 || strcasecmp(name, "s_env") == 0) continue;
            add(name);
        }
    }
    for (const auto& o : world.objects) {
        if (o->GetKind() != KindTree) continue;
        char name[16];
        std::snprintf(name, sizeof name, "LEAF%dATEST", static_cast<const Tree&>(*o).leafStyle & 3);
        add(name);
    }
}

// The cache freed every mesh (graphics released): the world forgets its meshes and their instances.
void ForgetWorldMeshes() {
    gWorldGraphics.meshes.clear();
    gWorldGraphics.meshPasses.clear();
    gWorldGraphics.layoutMeshFirst = -1;
    gWorldGraphics.trackMaterials.clear();
    if (!gWorldPtr) return;
    ResetObjectLods(*gWorldPtr);
    FreeTypeRenderObjects(*gWorldPtr);  // their Materials go with the meshes
    for (TrackMaterial& m : gWorldPtr->materials) m.texture = nullptr;
}

namespace {

// The objects [begin, end) that may be merged into meshes: each instance freed and its first level rebuilt, as
// the merging reads them.
void ResetMergeableObjects(World& world, size_t begin, size_t end) {
    for (size_t i = begin; i < end; ++i) {
        WorldObject& w = *world.objects[i];
        if (!w.HasLod()) continue;
        auto& o = static_cast<LodWorldObject&>(w);
        if (o.sphereRadius == 0 || (o.scaleDistance && o.lodCount == 0)) continue;
        o.FreeInstance();
        o.BuildLod(0, 0);
    }
}

}  // namespace

void StartWorldMeshRebuild(World& world, int meshOption) {
    // The layout's meshes come after the world's: they go first, to be merged again on request.
    if (gWorldGraphics.layoutMeshFirst >= 0) FreeLayoutMeshes(world);
    gMeshesFreed = ForgetWorldMeshes;
    gWorldGraphics.meshOption = meshOption;
    gWorldGraphics.meshState = 1;
    ReleaseSkyMeshes();  // the dome shows the sky of the world whose meshes these are
    std::snprintf(world.progressText, sizeof world.progressText, "Rebuilding");
    ResetObjectLods(world);
}

int WorldMeshStep(World& world, uint32_t deadline) {
    WorldGraphics& g = gWorldGraphics;
    switch (g.meshState) {
        case 1:
            ApplyWorldConditions(world);
            g.meshState = 2;
            break;
        case 2: {
            bool allLayout = world.layoutObjectCount >= int(world.objects.size());
            if (allLayout) {
                std::snprintf(world.progressText, sizeof world.progressText, "Preloading");
                g.meshState = 4;
                break;
            }
            const size_t count = world.objects.size() - size_t(std::max(world.layoutObjectCount, 0));
            ResetMergeableObjects(world, 0, count);
            g.meshPass = g.meshLevel = 0;
            g.rangeBegin = g.cursor = 0;
            g.rangeEnd = count;
            std::snprintf(world.progressText, sizeof world.progressText, "Generating");
            g.meshState = 3;
            break;
        }
        case 3: {
            // Batches until the budget is spent, and at least a slice of the most calls a build can take.
            const int slice = LoadSliceSize(MeshBuildCallLimit);
            for (int done = 0; g.meshState == 3 && (done < slice || BeforeDeadline(WorldClockMs(), deadline)); ++done)
                BuildNextBatch(world);
            break;
        }
        case 4:
            g.meshState = 5;
            break;
        case 5:
            MakeTextureList(world, g.textureNames);
            g.textureCursor = 0;
            if (!g.textureNames.empty()) {
                g.meshState = 6;
                break;
            }
            std::snprintf(world.progressText, sizeof world.progressText, "FINISHED");
            g.meshState = 0;
            break;
        case 6: {
            // Textures load through the cache until the budget runs out; at least a slice of the list per step.
            const size_t sliceEnd = g.textureCursor + size_t(LoadSliceSize(int(g.textureNames.size())));
            while (g.textureCursor < g.textureNames.size() &&
                   (g.textureCursor < sliceEnd || BeforeDeadline(WorldClockMs(), deadline)))
                GetTexture(g.textureNames[g.textureCursor++].c_str(), 0);
            if (g.textureCursor >= g.textureNames.size()) {
                g.textureNames.clear();
                std::snprintf(world.progressText, sizeof world.progressText, "FINISHED");
                g.meshState = 0;
            }
            break;
        }
        default:
            std::snprintf(world.progressText, sizeof world.progressText, "FINISHED");
            g.meshState = 0;
            break;
    }
    return g.meshState;
}

void FreeLayoutMeshes(World& world) {
    WorldGraphics& g = gWorldGraphics;
    if (g.layoutMeshFirst >= 0 && size_t(g.layoutMeshFirst) <= g.meshes.size()) {
        for (size_t i = size_t(g.layoutMeshFirst); i < g.meshes.size(); ++i) FreeMesh(g.meshes[i]);
        g.meshes.resize(size_t(g.layoutMeshFirst));
        g.meshPasses.resize(g.meshes.size());
    }
    g.layoutMeshFirst = -1;
    const int layoutCount = std::clamp<int>(world.layoutObjectCount, 0, int(world.objects.size()));
    const size_t first = world.objects.size() - size_t(layoutCount);
    for (size_t i = first; i < world.objects.size(); ++i) {
        WorldObject& w = *world.objects[i];
        if (!w.HasLod()) continue;
        for (LodLevel& l : static_cast<LodWorldObject&>(w).lods) l.worldMesh = -1;
    }
}

void RebuildLayoutMeshes(World& world) {
    WorldGraphics& g = gWorldGraphics;
    // Only over a finished world: the world's own build walks the same counters.
    if (!gWorldServices.graphicsOn || g.meshState != 0) return;
    FreeLayoutMeshes(world);
    const int layoutCount = std::clamp<int>(world.layoutObjectCount, 0, int(world.objects.size()));
    if (layoutCount == 0) return;
    const size_t first = world.objects.size() - size_t(layoutCount);
    ResetMergeableObjects(world, first, world.objects.size());
    g.layoutMeshFirst = int(g.meshes.size());
    g.rangeBegin = first;
    g.rangeEnd = world.objects.size();
    bool full = false;
    for (g.meshLevel = 0; g.meshLevel < MaxLodLevels && !full; ++g.meshLevel) {
        if (g.meshLevel > 0) ShowMessageLine(MessageKind::Log, "Next LOD");
        for (g.meshPass = 0; g.meshPass <= 3 && !full; ++g.meshPass) {
            g.cursor = first;
            while (!(full = int(g.meshes.size()) >= MaxWorldMeshes) && BuildMeshBatch(world)) {
            }
        }
    }
    g.meshPass = g.meshLevel = 0;
    g.rangeBegin = g.rangeEnd = g.cursor = 0;
    if (full)
        ShowMessageLine(MessageKind::Line, "MAX MESHES");
    else
        ShowMessageLine(MessageKind::Log, "Meshes : %d", int(g.meshes.size()));
}

int WorldMeshCount() { return int(gWorldGraphics.meshes.size()); }
Mesh* WorldMeshAt(int index) {
    return index >= 0 && index < WorldMeshCount() ? gWorldGraphics.meshes[size_t(index)] : nullptr;
}

void FreeWorldMeshes() {
    ReleaseSkyMeshes();
    for (Mesh*& m : gWorldGraphics.meshes) FreeMesh(m);
    gWorldGraphics = WorldGraphics{};
    if (gWorldPtr) FreeTypeRenderObjects(*gWorldPtr);
}

void LoadConditionsEnvironment(World& world) {
    char name[24];
    Texture* found = nullptr;
    if (world.FindEnvironmentTexture(name, sizeof name)) {
        Texture* t = GetTexture(name, 0);
        if (t && t->texture) found = t;
    }
    // Without its own, the scene reflects the plain white texture.
    DefaultShaderObject().environment = found ? found : FindTexture("PLAIN~W");
}

void InstallWorldGraphics() {
    gWorldServices.usesCompressedTextures = [] { return gTextureLoad.ddsMode != 0; };
    gWorldServices.loadConditionsTextures = LoadConditionsEnvironment;
    gWorldServices.prepareMaterialTexture = PrepareTrackMaterialTexture;
    gWorldServices.reloadSkyTextures = ReloadWorldSky;
    // The "s_sky" and "s_env" surfaces of object models show the loaded world's sky and environment map.
    gWorldSkyMaterial = [] { return gWorldPtr ? PlainMaterialOf(ConditionsSkyTexture(*gWorldPtr)) : nullptr; };
    gWorldEnvironmentMaterial = [] {
        return gWorldPtr ? PlainMaterialOf(DefaultShaderObject().environment) : nullptr;
    };
    gMeshesFreed = ForgetWorldMeshes;
    gWorldServices.buildLodMesh = BuildLodMesh;
    gWorldServices.freeRenderObject = [](void* ro) { delete static_cast<RenderObject*>(ro); };
    gWorldServices.startMeshRebuild = StartWorldMeshRebuild;
    gWorldServices.meshStep = WorldMeshStep;
    gWorldServices.rebuildLayoutMeshes = RebuildLayoutMeshes;
    gWorldServices.freeLayoutMeshes = FreeLayoutMeshes;
    gWorldServices.releaseGraphics = [](World& w) {
        FreeWorldMeshes();
        FreeTypeRenderObjects(w);
    };
    // New trees' seeds and the turbines' first rotor angles only vary the look: the frame's cheap counter.
    gWorldServices.nextGeneralRandom = [] { return gGeneralRandom.Next(); };
    InstallSceneryGraphics();
}

// ---- drawing

void MakeWorldViewMatrix(const WorldView& v, float m[4][4]) {
    const double ch = std::cos(v.heading), sh = std::sin(v.heading);
    const double cp = std::cos(v.pitch), sp = std::sin(v.pitch);
    const double f[3] = {-sh * cp, ch * cp, sp};
    const double r[3] = {ch, sh, 0};
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    const double* axes[3] = {r, u, f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = float(axes[j][i]);
    for (int i = 0; i < 3; ++i) m[i][3] = 0;
    for (int j = 0; j < 3; ++j)
        m[3][j] = float(-(v.position[0] * axes[j][0] + v.position[1] * axes[j][1] + v.position[2] * axes[j][2]));
    m[3][3] = 1;
}

bool WorldSphereInView(const gfx::Matrix& vm, const FixedVec3& centre, int32_t radius, float out[3]) {
    const double p[3] = {Metres(centre.x), Metres(centre.y), Metres(centre.z)};
    for (int j = 0; j < 3; ++j) out[j] = float(p[0] * vm.m[0][j] + p[1] * vm.m[1][j] + p[2] * vm.m[2][j] + vm.m[3][j]);
    return CullSphere(out, float(Metres(radius))) != 256;
}

namespace {

// The object's sphere against the view, counted in the stats either way.
bool SphereInView(const gfx::Matrix& vm, const FixedVec3& centre, int32_t radius, float out[3], WorldDrawStats& stats) {
    if (!WorldSphereInView(vm, centre, radius, out)) {
        ++stats.culled;
        return false;
    }
    ++stats.objectsVisible;
    return true;
}

// The mesh's nearest marked instance so far: its sphere's nearest point to the eye (view-space centre, m).
void NoteNearest(std::vector<float>& nearest, int mesh, const float centre[3], int32_t radius) {
    if (mesh < 0 || size_t(mesh) >= nearest.size()) return;
    const float d = std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]) -
                    float(Metres(radius));
    nearest[size_t(mesh)] = std::min(nearest[size_t(mesh)], d);
}

}  // namespace

WorldDrawStats DrawWorld(World& world, const WorldView& view) {
    WorldDrawStats stats;
    SetProjection(view.zoom, view.nearZ, view.farZ, 0, 0);
    gfx::Matrix vm;
    if (view.viewMatrix)
        std::memcpy(vm.m, view.viewMatrix, sizeof vm.m);
    else
        MakeWorldViewMatrix(view, vm.m);
    SetViewTransform(vm);
    ResetWorldTransform();
    SetIdentity(gLightSpaceMatrix);
    ClearShaderObject();
    gFog.mode = 1;
    SetFogRange(view.fogColour, view.fogStart, view.fogEnd);
    SetFogEnabled(view.fog);
    std::vector<std::pair<float, LitMeshInstance*>> alphaLater;  // view distance, instance
    std::vector<float> nearest(gWorldGraphics.meshes.size(), HUGE_VALF);  // per mesh, its nearest marked instance
    for (auto& owned : world.objects) {
        WorldObject& w = *owned;
        if (w.GetKind() == KindCrossSection && world.IsVisible(w)) {
            auto& c = static_cast<CrossSection&>(w);
            if (c.triangles.empty() || c.sphereRadius == 0) continue;
            float centre[3];
            if (!SphereInView(vm, c.sphereCentre, c.sphereRadius, centre, stats)) continue;
            if (Mesh* mesh = WorldMeshAt(c.worldMesh)) {
                mesh->SetInstanceLights(c.meshInstance, 0);
                NoteNearest(nearest, c.worldMesh, centre, c.sphereRadius);
                ++stats.meshInstances;
            } else {
                DrawSectionAlone(world, c, view.position);
                ++stats.immediate;
            }
            continue;
        }
        if (!w.HasLod() || !world.IsVisible(w)) continue;
        auto& o = static_cast<LodWorldObject&>(w);
        if (o.sphereRadius == 0 || o.hidden) continue;
        float c[3];
        if (!SphereInView(vm, o.sphereCentre, o.sphereRadius, c, stats)) continue;
        // The level for the distance; objects that do not scale their distance keep level 0.
        int level = 0;
        if (o.scaleDistance) {
            const double d = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) * view.lodFactor * 65536.0;
            const int count = std::min<int>(o.lodCount, MaxLodLevels);
            level = count;
            for (int l = 0; l < count; ++l)
                if (double(o.lods[l].distance) >= d) {
                    level = l;
                    break;
                }
            if (level >= count) continue;  // past the last level
        }
        const LodLevel& l = o.lods[level];
        if (Mesh* mesh = WorldMeshAt(l.worldMesh)) {
            mesh->SetInstanceLights(l.meshInstance, o.lightMask);
            NoteNearest(nearest, l.worldMesh, c, o.sphereRadius);
            ++stats.meshInstances;
            continue;
        }
        if (!o.instance) o.BuildLod(level, 0);
        if (LitMeshInstance* lit = LitOf(o)) {
            lit->Draw(false);
            if (lit->firstAlphaBatch != 255) alphaLater.emplace_back(std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]), lit);
            ++stats.immediate;
        }
    }
    // Opaque meshes from the nearest to the farthest within each level's batch pass, so that the rasteriser's
    // depth test turns away more of the hidden pixels before they are shaded; the passes keep their order, so
    // surfaces that lie in one plane (a mark on the road) still draw over each other as they always did.
    std::vector<int> order(gWorldGraphics.meshes.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = int(i);
    auto passOf = [](int i) {
        const std::vector<uint8_t>& passes = gWorldGraphics.meshPasses;
        return size_t(i) < passes.size() ? int(passes[size_t(i)]) : 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        if (passOf(a) != passOf(b)) return passOf(a) < passOf(b);
        return nearest[size_t(a)] < nearest[size_t(b)];
    });
    for (int i : order) {
        Mesh* m = gWorldGraphics.meshes[size_t(i)];
        m->DrawUnlitOpaque();
        if (ActiveProjectorCount() > 0) m->DrawLit(2);
        else m->DrawLit(0);
    }
    stats.moving = DrawMovedObjects(world, vm.m, view.position);
    DrawWorldScenery(world, view, vm.m, stats);
    QueueRenderState(gfx::RsZWriteEnable, 0);
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    // Transparent objects from the farthest to the nearest; those that came after the list was full are left out.
    static bool reportedFull = false;
    if (alphaLater.size() > size_t(MaxSortedAlpha)) {
        if (!reportedFull) ShowMessageLine(MessageKind::Line, "MAX ALPHA (sorted)");
        reportedFull = true;
        alphaLater.resize(size_t(MaxSortedAlpha));
    } else {
        reportedFull = false;
    }
    std::stable_sort(alphaLater.begin(), alphaLater.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& item : alphaLater) item.second->Draw(true);
    stats.alphaDrawn = int(alphaLater.size());
    for (Mesh* m : gWorldGraphics.meshes) m->DrawUnlitAlpha();
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    QueueRenderState(gfx::RsZWriteEnable, 1);
    ResetTextureStages();
    FlushRenderStates();
    return stats;
}
