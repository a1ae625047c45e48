// The world's object-model hooks over the program's own object-model and solid-hull readers.
#include "world/world_model_hooks.h"

#include <cstring>

#include "core/binary_stream.h"
#include "graphics/object_model_file.h"
#include "physics/solid_hull.h"
#include "world/placed_body.h"
#include "world/world_services.h"

namespace {

constexpr int32_t FlatMarkingZ = 640;

// The handle carries no type, so the caller owns it and must give it back to FreeModel with the
// same kind. A failed read or an unknown kind marks the stream as failed and returns null, with
// nothing left allocated.
void* ReadModel(int modelKind, BinaryStream& s, int version) {
    if (modelKind == 0) {
        auto* model = new ObjectModel;
        model->Init();
        if (ReadObjectModel(*model, s, version, false, 0, false, nullptr) && s.Ok()) return model;
        model->Free();
        delete model;
    } else if (modelKind == 1) {
        auto* hull = new SolidHull;
        if (hull->Read(s) && s.Ok()) return hull;
        delete hull;
    }
    s.Fail();
    return nullptr;
}

void FreeModel(int modelKind, void* model) {
    if (!model) return;
    if (modelKind == 0) {
        auto* m = static_cast<ObjectModel*>(model);
        m->Free();
        delete m;
    } else if (modelKind == 1) {
        delete static_cast<SolidHull*>(model);
    }
}

// The text lies inside the model itself, so the pointer is good only until that model is freed.
const char* ModelName(int modelKind, const void* model) {
    if (!model) return nullptr;
    if (modelKind == 0) return static_cast<const ObjectModel*>(model)->name;
    if (modelKind == 1) return static_cast<const SolidHull*>(model)->name;
    return nullptr;
}

template <size_t N>
void CopyName(char (&field)[N], const char* name) {
    // strncpy adds no terminator when the name fills its limit, so the zero fill supplies it: a
    // field of 8 keeps 7 characters. The name must not point into the field, because the fill
    // comes first.
    std::memset(field, 0, N);
    std::strncpy(field, name, N - 1);
}

void RenameModel(int modelKind, void* model, const char* name) {
    if (!model || !name) return;
    if (modelKind == 0) CopyName(static_cast<ObjectModel*>(model)->name, name);
    if (modelKind == 1) CopyName(static_cast<SolidHull*>(model)->name, name);
}

void Flatten(ObjectModel& model) {
    for (ObjectPoint& p : model.points) p.z = FlatMarkingZ;
    for (ObjectModel& child : model.children) Flatten(child);
}

// No kind is passed here, so the handle must be of kind 0; a hull would be read as the wrong type.
void FlattenModel(void* model) {
    if (model) Flatten(*static_cast<ObjectModel*>(model));
}

const ObjectModel* ObjectModelOf(const void* model) { return static_cast<const ObjectModel*>(model); }

// Points and edge materials are copied, but segments points into the hull, so the profile must not
// outlive the handle. The handle must be of kind 1.
bool HullProfileOf(void* model, HullProfile& out) {
    if (!model) return false;
    auto* hull = static_cast<SolidHull*>(model);
    out.points.clear();
    for (const HullProfilePoint& p : hull->points) out.points.push_back({p.radius, p.height});
    out.segments = &hull->segments;
    out.materials.clear();
    for (const HullEdge& e : hull->edges) out.materials.push_back(e.a);
    return true;
}

}  // namespace

void InstallWorldModelHooks() {
    gWorldServices.readModel = ReadModel;
    gWorldServices.freeModel = FreeModel;
    gWorldServices.modelName = ModelName;
    gWorldServices.renameModel = RenameModel;
    gWorldServices.flattenModel = FlattenModel;
    gWorldServices.objectModel = ObjectModelOf;
    gWorldServices.hullProfile = HullProfileOf;
}

const char* BuildSolidHullBody(const void* hullModel, RigidBody& body, float scale) {
    if (!hullModel) return ": No physics";
    return CheckPhysicsMesh(*static_cast<const SolidHull*>(hullModel), body, scale);
}
