// A car's body and lamp meshes: built from its levels of detail, released when the levels change.
#include "scene/car_meshes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/vertex_buffers.h"
#include "scene/car_model.h"
#include "scene/car_shadow_receivers.h"
#include "scene/helmet.h"

namespace {

// A distinct material beyond this count is not collected and so gets no mesh part.
constexpr int MaxBodyMaterials = 64;  // of each kind, opaque and alpha

// The numbers only go up, so a rebuilt mesh gets a new name instead of that of the one just
// released. Body and alpha body of one build share a number; helmets draw from the same counter.
int gBodyMeshCounter = 0;
int gLampMeshCounter = 0;

// An empty name means not built. A name the cache no longer knows also gives null, which is how
// callers notice that they must build again.
Mesh* Cached(const char* name) { return name[0] ? FindCachedMesh(name) : nullptr; }

// The name is cleared even when the cache has already dropped the mesh, so a second call finds
// nothing to do.
void Release(char* name) {
    if (Mesh* m = Cached(name)) FreeMesh(m);
    name[0] = 0;
}

// The distinct materials of every level's batches, alpha-blended ones apart.
void CollectMaterials(const CarDisplayModel& d, std::vector<Material*>& opaque, std::vector<Material*>& alpha) {
    for (int l = 0; l < d.lodCount; ++l)
        for (const RenderBatch& b : d.lods[l]->batches) {
            // Flag 32 marks an alpha batch. A material used by both sorts of batch ends up in both
            // lists.
            std::vector<Material*>& list = (b.flags & 32) ? alpha : opaque;
            if (int(list.size()) < MaxBodyMaterials && std::find(list.begin(), list.end(), b.material) == list.end())
                list.push_back(b.material);
        }
}

Mesh* MakeMesh(char* name, size_t size, const char* prefix, int number, const std::vector<Material*>& materials,
               int instances) {
    // The name is written into the display model's own buffer, since it is the key for this
    // GetMesh and for later lookups.
    std::snprintf(name, size, "%s%d", prefix, number);
    Mesh* m = GetMesh(name);
    m->CreateParts(int(materials.size()), instances);
    for (size_t i = 0; i < materials.size(); ++i) m->SetPartMaterial(int(i), materials[i], MaterialFormatIndex);
    return m;
}

// One level's lamp triangles as an instance: vertices of the group (on the lamp's side) in the lamp's colour.
void AddLightTriangles(Mesh& mesh, const RenderObject& level, Material* material, const CarLightGroup& group,
                       uint32_t colour) {
    // The instance is opened before anything is tested, so a level without triangles for this lamp
    // still takes its place and instance numbers keep matching level numbers.
    mesh.AddInstance();
    if (MeshPart* part = mesh.FindPart(material)) {
        constexpr uint32_t Skipped = 0xFFFFFFFFu;  // outside every index the part can hold
        // Maps a level's vertex number to its number in the mesh part. Only the lamp's vertices
        // are added, so the two numberings differ.
        std::vector<uint32_t> index(level.vertices.size(), Skipped);
        for (size_t i = 0; i < level.vertices.size(); ++i) {
            const BuildVertex& v = level.vertices[i];
            if (!group.Holds(v.group) || !LightSideKeeps(group.kind, v.position.x)) continue;
            MeshVertex out;
            // Positions and normals are 16.16 fixed point: 98304 becomes 1.5.
            out.x = float(v.position.x / 65536.0);
            out.y = float(v.position.y / 65536.0);
            out.z = float(v.position.z / 65536.0);
            out.nx = float(v.normal.x / 65536.0);
            out.ny = float(v.normal.y / 65536.0);
            out.nz = float(v.normal.z / 65536.0);
            out.u = v.u;
            out.v = v.v;
            out.colour = colour;
            index[i] = uint32_t(part->AddVertex(out));
        }
        for (const BuildTriangle& t : level.triangles) {
            if (!group.Holds(t.group)) continue;
            bool keep = true;
            // A triangle needs all three corners in the part. For a left indicator, corners at x =
            // -2, -1 and 0 drop the whole triangle, because the vertex at 0 belongs to neither
            // side.
            for (uint16_t c : t.index) keep = keep && c < index.size() && index[c] != Skipped;
            if (keep) part->AddTriangle(index[t.index[0]], index[t.index[1]], index[t.index[2]]);
        }
    }
    mesh.CloseInstances();
}

}  // namespace

void LampMeshColour(const uint8_t colour[3], bool doubledBrightness, uint8_t out[3]) {
    // Without doubled brightness 100 becomes 200, while 200 would be 400 and stops at 255.
    for (int k = 0; k < 3; ++k) out[k] = uint8_t(doubledBrightness ? colour[k] : std::min(255, colour[k] * 2));
}

Mesh* BodyMesh(const CarDisplayModel& d) { return Cached(d.bodyMeshName); }
Mesh* AlphaBodyMesh(const CarDisplayModel& d) { return Cached(d.alphaMeshName); }
Mesh* LampMesh(const CarDisplayModel& d, int group) {
    return group >= 0 && group < CarLightGroupCount ? Cached(d.lampMeshNames[group]) : nullptr;
}

bool BuildBodyMeshes(CarDisplayModel& d, const uint8_t colours[4][4]) {
    // The body colours are baked into the vertices: new colours make new meshes.
    if (std::memcmp(colours, d.appliedColours, sizeof d.appliedColours) != 0) ReleaseBodyMeshes(d);
    // The opaque body stands for the whole set. When the colours changed, the release above has
    // emptied its name, so this lookup fails and the build goes on.
    if (BodyMesh(d)) return true;
    if (!Dev() || !d.graphics || d.lodCount == 0) return false;
    ReleaseBodyMeshes(d);  // what is left of an earlier build that the cache let go in part
    std::vector<Material*> opaque, alpha;
    CollectMaterials(d, opaque, alpha);
    Mesh* body = MakeMesh(d.bodyMeshName, sizeof d.bodyMeshName, "SOL", gBodyMeshCounter, opaque, d.lodCount);
    Mesh* alphaBody = alpha.empty()
                          ? nullptr
                          : MakeMesh(d.alphaMeshName, sizeof d.alphaMeshName, "ALP", gBodyMeshCounter, alpha, d.lodCount);
    // Advanced only after both meshes have taken their names from it.
    ++gBodyMeshCounter;

    // The lamp groups of the model and their meshes, one part of the plain material each.
    ObjectModel& model = const_cast<ObjectModel&>(*d.model);
    // This resets every light group, its mesh and material pointers included, so it has to come
    // before the loop that stores them.
    FindLights(model, d.lights);
    std::memcpy(d.appliedColours, colours, sizeof d.appliedColours);
    // The groups belong to the body model shared by the family and may still hold another car's
    // colours, so they are written before any FillMesh call below.
    ApplyBodyColours(model.groups, d.appliedColours);
    Material* plain = gBuiltIn.plainWhite;
    Mesh* lamps[CarLightGroupCount] = {};
    uint32_t lampColours[CarLightGroupCount] = {};
    for (int g = 0; g < CarLightGroupCount; ++g) {
        // A lamp without a matching group keeps the empty name left by the release above, and
        // LampMesh then returns null for it.
        if (!d.lights[g].found || !plain) continue;
        char* name = d.lampMeshNames[g];
        lamps[g] = MakeMesh(name, sizeof d.lampMeshNames[g], "PRT", gLampMeshCounter++, {plain}, d.lodCount);
        uint8_t c[3];
        LampMeshColour(d.lights[g].colour, gOverBright != 0, c);
        lampColours[g] = colours::PackColour(c[0], c[1], c[2]);
        d.lights[g].mesh = lamps[g];
        d.lights[g].material = plain;
    }
    // Levels are added in rising order, so that instance l of every mesh is level l.
    for (int l = 0; l < d.lodCount; ++l) {
        RenderObject& level = *d.lods[l];
        for (int g = 0; g < CarLightGroupCount; ++g)
            if (lamps[g]) AddLightTriangles(*lamps[g], level, plain, d.lights[g], lampColours[g]);
        level.FillMesh(*body, 0);
        if (alphaBody) level.FillMesh(*alphaBody, 1);
    }
    bool ok = true;
    // The call stands before "&& ok" so that bounds are built for the remaining meshes even after
    // one has failed.
    for (Mesh* m : lamps)
        if (m) ok = m->BuildInstanceBounds(true) && ok;
    ok = body->BuildInstanceBounds(true) && ok;
    if (alphaBody) ok = alphaBody->BuildInstanceBounds(true) && ok;
    EnsureShadowCaster(d);
    return ok;
}

Mesh* HelmetMesh(CarDisplayModel& d) {
    if (Mesh* m = Cached(d.helmetMeshName)) return m;
    const int levels = HelmetLevelCount();
    if (!Dev() || !d.graphics || levels == 0) return nullptr;
    // The driver's skin in the helmet's skin slot, as the immediate helmet draws it.
    auto material = [&d](const RenderBatch& b) {
        // Batches with flag 128 take the driver's skin once it is loaded; until then they keep the
        // helmet's own material.
        return (b.flags & 128) && d.helmetSkin.material ? d.helmetSkin.material : b.material;
    };
    std::vector<Material*> materials;
    for (int l = 0; l < levels; ++l)
        for (const RenderBatch& b : HelmetLevel(l)->batches)
            if (std::find(materials.begin(), materials.end(), material(b)) == materials.end())
                materials.push_back(material(b));
    Mesh* m = MakeMesh(d.helmetMeshName, sizeof d.helmetMeshName, "HLM", gBodyMeshCounter++, materials, levels);
    for (int l = 0; l < levels; ++l) {
        RenderObject& level = const_cast<RenderObject&>(*HelmetLevel(l));
        std::vector<Material*> kept;
        // The helmet levels are not this car's own, so the driver's material is put into the
        // batches only while FillMesh runs. The batches then carry the same materials the mesh
        // parts were made with.
        for (RenderBatch& b : level.batches) {
            kept.push_back(b.material);
            b.material = material(b);
        }
        level.FillMesh(*m, 2);
        // The kept list runs parallel to the batches, so each one gets back exactly the material
        // it had.
        for (size_t i = 0; i < kept.size(); ++i) level.batches[i].material = kept[i];
    }
    m->BuildInstanceBounds(false);
    return m;
}

void ReleaseBodyMeshes(CarDisplayModel& d) {
    Release(d.helmetMeshName);
    Release(d.bodyMeshName);
    Release(d.alphaMeshName);
    for (int g = 0; g < CarLightGroupCount; ++g) {
        Release(d.lampMeshNames[g]);
        // Only the mesh pointer goes, since it would dangle; the group pointers and the lamp
        // colour remain for the next build.
        d.lights[g].mesh = nullptr;
    }
    FreeShadowCaster(d);
}
