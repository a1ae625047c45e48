// A car's display model: levels of detail with its skin and plate, the saved rest shape and the damage replay,
// corner parts, lamps and body colours.
#include "scene/car_model.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <strings.h>

#include "core/fixed_math.h"
#include "core/text_utils.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_build.h"
#include "interface/dashboard_layout.h"
#include "scene/car_meshes.h"
#include "scene/skins.h"
#include "scene/wheel_drawing.h"
#include "vehicle/car_damage.h"

namespace {

// The type that EnsureCarDisplayModel really creates. Its destructor gives back what the members
// do not own themselves: the number plate slot, and the meshes, which the cache holds under the
// names stored here. The base members still exist while it runs, so those names can be read.
class OwnedDisplayModel : public CarDisplayModel {
public:
    ~OwnedDisplayModel() override {
        if (plateSlot >= 0) ReleaseNumberPlate(plateSlot);
        ReleaseBodyMeshes(*this);
    }
};

// The count is raised to at least 1, so the setup is never asked to choose among zero options. A
// car without a setup uses option 0.
uint32_t VariantPartMask(const Car& car) {
    const int count = std::clamp(car.bodyOptionCount, 1, MaxBodyOptions);
    const int option = car.setup ? car.setup->ChosenBodyOption(count) : 0;
    return uint32_t(car.bodyOptions[option].value);
}

// Texture names of the car-specific textures of a model.
void SetSkinTextureNames(ObjectModel& model, const char* textureName) {
    for (ObjectTexture& t : model.textures)
        if (t.flags & 1) {
            CopyFixedText(t.name, textureName, sizeof t.name);
        }
}


// Must run on freshly built levels, before any damage is replayed; otherwise the dents would
// become part of the rest shape and be applied again on top. The corner parts of level 0 are saved
// with the sign positions that FindCornerParts gave them.
void SaveRestShape(CarDisplayModel& d) {
    for (int l = 0; l < d.lodCount; ++l) {
        SavedLevel& s = d.saved[l];
        const RenderObject& o = *d.lods[l];
        s.positions.resize(o.vertices.size());
        s.normals.resize(o.vertices.size());
        for (size_t i = 0; i < o.vertices.size(); ++i) {
            s.positions[i] = o.vertices[i].position;
            s.normals[i] = o.vertices[i].normal;
        }
        s.children.resize(o.children.size());
        for (size_t i = 0; i < o.children.size(); ++i) s.children[i] = o.children[i]->ownPlacement.position;
    }
}

}  // namespace

const char* ChosenSkin(const Car& car) {
    if (car.skinName[0]) return car.skinName;
    if (car.colours.name[0]) return car.colours.name;
    return DefaultSkinName;
}

void ApplyBodyColours(std::vector<ObjectGroup>& groups, const uint8_t colours[4][4]) {
    for (ObjectGroup& g : groups) {
        const char c = char(std::toupper(uint8_t(g.name[0])));
        // Only the first two characters count: "c2" and "C2_door" both take the second colour,
        // while "C5" and "Cab" are left alone.
        if ((c != 'C' && c != 'M' && c != 'D' && c != 'E') || g.name[1] < '1' || g.name[1] > '4') continue;
        const uint8_t* from = colours[g.name[1] - '1'];
        if (c == 'C' || c == 'M') {
            g.red = from[0], g.green = from[1], g.blue = from[2], g.flags = from[3];
        } else {
            // D takes three fifths and E two fifths, rounded down: a red of 200 gives 120 and 80.
            // Their flags stay as they are, unlike those of C and M groups.
            const int share = c == 'D' ? 3 : 2;
            g.red = uint8_t(from[0] * share / 5), g.green = uint8_t(from[1] * share / 5);
            g.blue = uint8_t(from[2] * share / 5);
        }
    }
}

void SetPlateSurfaces(ObjectModel& model, int plateSlot) {
    // The second remainder keeps the row within 0 to 3 for a negative slot too: -1 gives -1 + 4 =
    // 3.
    const int row = ((plateSlot % 4) + 4) % 4;
    for (ObjectSurface& s : model.surfaces) {
        // A surface can carry an index beyond the texture list; it has no name to compare.
        if (s.textureIndex >= model.textures.size()) continue;
        const char* name = model.textures[s.textureIndex].name;
        if (strcasecmp(name, "s_plate") != 0 && strcasecmp(name, "s_plate_atest") != 0) continue;
        s.uOffset = 0;
        // Rows count from the high end of v: row 0 starts at 48, row 3 at 0.
        s.vOffset = uint8_t(48 - 16 * row);
        s.uScale = 64;
        s.vScale = 16;
    }
}

void FindCornerParts(CarDisplayModel& d) {
    std::memset(d.corners, 0, sizeof d.corners);
    if (d.lodCount == 0) return;
    for (auto& child : d.lods[0]->children) {
        if (child->kind != 1 && child->kind != 5) continue;
        const FixedVec3 p = child->ownPlacement.position;
        // The x sign picks 3, 4 or 5 and the rear takes 3 off. Right rear is 5 - 3 = 2, left front
        // stays 3. A y of exactly 0 counts as rear.
        const int index = (p.x > 0 ? 5 : p.x == 0 ? 4 : 3) - (p.y <= 0 ? 3 : 0);
        d.corners[child->kind == 1 ? 0 : 1][index] = child.get();
        child->ownPlacement.matrix = ScaledIdentityFixed(FixedOne);
        // The signs are raw values of 1 and -1, not FixedOne. A y of 0 becomes -1, in line with
        // its rear slot, so running this again would put the part into the same slot.
        child->ownPlacement.position = {p.x > 0 ? 1 : p.x < 0 ? -1 : 0, p.y > 0 ? 1 : -1, 0};
    }
}

void BuildLodObjects(Car& car, CarDisplayModel& d, ObjectModel& model) {
    // The corner slots are plain pointers to children of level 0, so they are cleared before the
    // levels that own those children go.
    std::memset(d.corners, 0, sizeof d.corners);
    for (auto& l : d.lods) l.reset();
    d.lodCount = 0;
    d.radius = 0;
    const uint32_t partMask = VariantPartMask(car);
    SetSkinTextureNames(model, d.skinTexture);
    // A car without a plate has slot -1 and is treated as slot 0. The slot splits in two: slot 6
    // is row 2 here and 6 / 4 = 1 in the material call below.
    SetPlateSurfaces(model, std::max(d.plateSlot, 0));
    // The dial face of the car's dashboard type; a driver on the model's other side flips the side-dependent
    // parts for the build.
    DashboardLayout dashboard;
    if (ReadDashboardLayout(car.definition, dashboard)) SetClockTexture(model, dashboard.type);
    const bool flipped = (car.controlFlag & 1) != 0;
    // This changes the shared model itself. The second flip after the level loop turns it back, so
    // a return added between the two would leave the model mirrored for the next car.
    if (flipped) FlipObjectModelSurfaces(model);
    PrepareObjectModelMaterials(model, false, true, std::max(d.plateSlot, 0) / 4, partMask);
    const int levels = std::min<int>(model.lodCount, MaxModelLods);
    for (int l = 0; l < levels; ++l) {
        RenderGeometry geometry;
        BuildRenderObject(model, geometry, nullptr, l, 2, 0, nullptr, FixedOne, FixedOne, partMask);
        model.renderObject = nullptr;  // the geometry is adopted below, not kept by the model
        auto object = std::make_unique<RenderObject>();
        object->Adopt(std::move(geometry));
        object->PruneChildren();
        object->ownPlacement.matrix = ScaledIdentityFixed(FixedOne);
        object->ownPlacement.position = {0, 0, 0};
        d.radius = std::max(d.radius, object->radius);
        d.lods[l] = std::move(object);
        // Raised only once the level is in place, so every index below lodCount has an object.
        d.lodCount = l + 1;
    }
    if (flipped) FlipObjectModelSurfaces(model);
    FindCornerParts(d);
}

// Each replay starts from the saved rest shape, not from the shape shown, so records already
// applied are not added a second time. The levels are restored first, then copied into arrays for
// ReplayDamage, and the results are copied back.
void RestoreAndDeform(Car& car, CarDisplayModel& d) {
    // The meshes hold the old shape: the next drawing builds them from the new one.
    ReleaseBodyMeshes(d);
    for (int l = 0; l < d.lodCount; ++l) {
        RenderObject& o = *d.lods[l];
        const SavedLevel& s = d.saved[l];
        // A level whose saved counts differ from its present ones is left alone, since copying
        // would read or write past the end of a list.
        if (s.positions.size() != o.vertices.size() || s.children.size() != o.children.size()) continue;
        for (size_t i = 0; i < o.vertices.size(); ++i) {
            o.vertices[i].position = s.positions[i];
            o.vertices[i].normal = s.normals[i];
        }
        for (size_t i = 0; i < o.children.size(); ++i) o.children[i]->ownPlacement.position = s.children[i];
    }
    d.shownDamageCount = std::clamp(car.eventCount, 0, CarDamageRecords);
    // The records are noted before the early return below, so that RefreshDamage also sees an
    // undamaged car as up to date.
    std::memcpy(d.shownDamage, car.events, sizeof d.shownDamage);
    if (d.shownDamageCount == 0 || car.restPoints.empty()) return;

    // The replay works on plain arrays of every level; the results go back into the vertices.
    std::vector<FloatVec3> points = car.restPoints;
    std::vector<std::vector<FixedVec3>> positions(size_t(d.lodCount)), normals(size_t(d.lodCount)),
        children(size_t(d.lodCount));
    std::vector<std::vector<std::array<int32_t, 3>>> triangles(size_t(d.lodCount));
    std::vector<std::vector<uint8_t>> moved(size_t(d.lodCount));
    // The views hold raw pointers into the arrays above. Each inner array is therefore filled
    // completely before its data() is taken, and nothing may grow it until the results have been
    // copied back.
    std::vector<DamageMeshView> views(size_t(d.lodCount));
    for (int l = 0; l < d.lodCount; ++l) {
        RenderObject& o = *d.lods[l];
        const size_t L = size_t(l);
        for (const BuildVertex& v : o.vertices) {
            positions[L].push_back(v.position);
            normals[L].push_back(v.normal);
        }
        for (const BuildTriangle& t : o.triangles)
            triangles[L].push_back({int32_t(t.index[0]), int32_t(t.index[1]), int32_t(t.index[2])});
        for (auto& c : o.children) children[L].push_back(c->ownPlacement.position);
        moved[L].assign(o.vertices.size(), 0);
        DamageMeshView& view = views[L];
        view.positions = positions[L].data();
        view.normals = normals[L].data();
        view.vertexCount = int(o.vertices.size());
        // Each triangle is three adjacent 32-bit numbers, so the list can be passed on as a plain
        // array of triples.
        view.triangles = reinterpret_cast<const int32_t(*)[3]>(triangles[L].data());
        view.triangleCount = int(triangles[L].size());
        view.childPositions = children[L].data();
        view.childCount = int(children[L].size());
        view.moved = moved[L].data();
    }
    DamageTargets targets;
    targets.points = points.data();
    targets.pointCount = int(points.size());
    targets.meshes = views.data();
    targets.meshCount = int(views.size());
    ReplayDamage(d.shownDamage, d.shownDamageCount, car.HalfWheelbase(), targets);
    for (int l = 0; l < d.lodCount; ++l) {
        RenderObject& o = *d.lods[l];
        const size_t L = size_t(l);
        for (size_t i = 0; i < o.vertices.size(); ++i) {
            o.vertices[i].position = positions[L][i];
            o.vertices[i].normal = normals[L][i];
        }
        for (size_t i = 0; i < o.children.size(); ++i) o.children[i]->ownPlacement.position = children[L][i];
    }
}

void RefreshDamage(Car& car, CarDisplayModel& d) {
    const int count = std::clamp(car.eventCount, 0, CarDamageRecords);
    // Only the records in use are compared, byte by byte. With a count of 0 on both sides nothing
    // is left to differ and the levels stay as they are.
    if (count == d.shownDamageCount && std::memcmp(car.events, d.shownDamage, sizeof(CarEvent) * size_t(count)) == 0)
        return;
    RestoreAndDeform(car, d);
}

// The cast gives null both for a car without drawing state and for one whose state is of another
// type.
CarDisplayModel* CarDisplayModelOf(const Car& car) { return dynamic_cast<CarDisplayModel*>(car.drawing.get()); }

CarDisplayModel* EnsureCarDisplayModel(Car& car) {
    if (!car.bodyModel) {
        if (CarDisplayModelOf(car)) car.drawing.reset();
        return nullptr;
    }
    const bool graphics = Dev() != nullptr;
    // A model built without a device holds marker materials that must never be drawn, and one built with another
    // device holds materials that went with it: either is built again.
    if (CarDisplayModel* d = CarDisplayModelOf(car);
        d && d->model == car.bodyModel && d->graphics == graphics && d->device == static_cast<const void*>(Dev())) {
        RefreshDamage(car, *d);
        return d;
    }
    // The old display model goes before the new one is made, so its plate slot and meshes are
    // given back before GetNumberPlate is asked for a slot.
    car.drawing.reset();
    auto d = std::make_unique<OwnedDisplayModel>();
    // The body model is shared by the family: texture names, plate rows and materials are set on it for the
    // build of this car's levels only; the levels keep what they took.
    ObjectModel& model = const_cast<ObjectModel&>(*car.bodyModel);
    d->model = car.bodyModel;
    d->graphics = graphics;
    d->device = Dev();
    // Plate slot and skin name have to be settled before BuildLodObjects, which writes both into
    // the model's surfaces and textures.
    if (graphics) d->plateSlot = GetNumberPlate(car.numberPlate);
    if (graphics) {
        ChooseSkinTexture(car.code, ChosenSkin(car), 0, d->skinTexture, d->skinMissing);
    } else {
        FormatSkinName(d->skinTexture, car.code, DefaultSkinName);
    }
    BuildLodObjects(car, *d, model);
    // The order matters: levels first, then their rest shape, and the damage only after that,
    // since the replay restores from what is saved here.
    SaveRestShape(*d);
    FindLights(model, d->lights);
    // Taken before the move, which leaves d empty.
    CarDisplayModel* out = d.get();
    car.drawing = std::move(d);
    RestoreAndDeform(car, *out);
    BuildWheelObjects(car, *out);
    return out;
}

void ReloadSkinAndDriver(Car& car) {
    car.FreeDriverMoves();
    CarDisplayModel* d = CarDisplayModelOf(car);
    if (!d || !d->model) return;
    if (d->plateSlot >= 0) ReleaseNumberPlate(d->plateSlot);
    // Marks the slot as given back. Without a device no new one is fetched, and the destructor
    // must not release the old one again.
    d->plateSlot = -1;
    if (d->graphics) {
        d->plateSlot = GetNumberPlate(car.numberPlate);
        ChooseSkinTexture(car.code, ChosenSkin(car), 0, d->skinTexture, d->skinMissing);
    }
    gSkinFolderSelector = 1;
    ObjectModel& model = const_cast<ObjectModel&>(*d->model);
    // Reads the skin texture and plate slot chosen just above. It also replaces the levels, so the
    // rest shape saved from the old ones no longer applies.
    BuildLodObjects(car, *d, model);
    // The new levels' own rest shape, then the damage the car holds replayed onto it.
    for (SavedLevel& saved : d->saved) saved = SavedLevel{};
    SaveRestShape(*d);
    // Clears the mesh pointers of the lights while the lamp meshes may still be cached; their
    // names are kept apart, so the release in the next call still finds them.
    FindLights(model, d->lights);
    // Needed even for a car without damage, because it also releases the meshes that were built
    // with the old skin.
    RestoreAndDeform(car, *d);
}

void BuildAllParts(Car& car) {
    CarDisplayModel* d = CarDisplayModelOf(car);
    if (!d) return;
    for (WheelDescription& w : car.wheelRecords) {
        w.rimObject.reset();
        w.wheelObject.reset();
    }
    // The flag has to drop together with the wheel and rim objects, or the car would count as
    // having wheels that are gone.
    d->wheelsBuilt = false;
    ReloadSkinAndDriver(car);
    // Lowered first, so that without a device the helmet skin stays marked as not loaded. The
    // helmet mesh went with the other meshes during the reload, so HelmetMesh makes its next one
    // with the skin loaded below.
    d->helmetSkinLoaded = false;
    if (d->graphics) {
        LoadHelmetSkin(d->helmetSkin, car.helmetName[0] ? car.helmetName : DefaultSkinName);
        d->helmetSkinLoaded = true;
    }
}
