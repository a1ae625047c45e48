// Struck objects drawn from their bodies, the object types' render objects they draw with, and the world light
// in view axes for render objects.
#include "scene/moving_objects.h"

#include <cmath>
#include <memory>
#include <vector>

#include "graphics/colours.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/mesh_builder.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_object.h"
#include "graphics/transforms.h"
#include "physics/rigid_body.h"
#include "physics/solid_hull.h"
#include "scene/camera.h"
#include "scene/world_drawing.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int32_t TypeLevelDistance = 64 * FixedOne;

// A solid hull's render object keeps the surface kinds its vertices take their colours from.
class HullTypeDrawable : public RenderObject {
public:
    std::vector<SurfaceKind> kinds;
};

ObjectModel* ModelOf(const ObjectType& type) {
    if (type.modelKind != 0 || !type.model || !gWorldServices.objectModel) return nullptr;
    // The model belongs to the type; a build only marks its mappings and colours.
    return const_cast<ObjectModel*>(gWorldServices.objectModel(type.model));
}

// The view matrix's rotation as a 16.16 matrix acting on column vectors (world to view axes).
FixedMat3 ViewAxes(const float vm[4][4]) {
    FixedMat3 view;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view.m[i][j] = RoundToInt32(double(vm[j][i]) * 65536.0);
    return view;
}

void InView(const float vm[4][4], const int32_t world[3], int32_t out[3]) {
    for (int i = 0; i < 3; ++i)
        out[i] = RoundToInt32(double(vm[0][i]) * world[0] + double(vm[1][i]) * world[1] + double(vm[2][i]) * world[2]);
}

}  // namespace

RenderObject* MakeModelRenderObject(ObjectModel& model, bool plainMode, int32_t scale) {
    PrepareObjectModelMaterials(model, plainMode, false, 0, 0xFFFFFFFFu);
    RenderGeometry built;
    BuildRenderObject(model, built, nullptr, 0, 1, 0, nullptr, scale, scale, 0xFFFFFFFFu);
    auto* ro = new RenderObject();
    ro->Adopt(std::move(built));
    return ro;
}

RenderObject* TypeRenderObject(World& world, ObjectType& type) {
    if (type.renderObject) return static_cast<RenderObject*>(type.renderObject);
    std::unique_ptr<RenderObject> ro;
    if (type.modelKind == 0) {
        ObjectModel* model = ModelOf(type);
        if (!model) return nullptr;
        ro.reset(MakeModelRenderObject(*model, true, RoundToInt32(double(type.scale) * 65536.0)));
    } else if (type.modelKind == 1 && type.model) {
        auto hull = std::make_unique<HullTypeDrawable>();
        if (!BuildHullTypeMesh(world, *static_cast<const SolidHull*>(type.model), type.scale, *hull, hull->kinds))
            return nullptr;
        hull->ComputeBounds();
        ro = std::move(hull);
    } else {
        return nullptr;
    }
    if (ro->GetTriangleCount() == 0 && ro->children.empty()) return nullptr;
    ro->farDistance = TypeLevelDistance;
    type.renderObject = ro.release();  // the type frees it through the world's services
    return static_cast<RenderObject*>(type.renderObject);
}

void FreeTypeRenderObjects(World& world) {
    for (ObjectType& t : world.types) FreeTypeRenderObject(t);
}

bool ApplyObjectColours(const World& world, const PlacedObject& object, ObjectModel& model) {
    static const uint8_t chalk[4][3] = {{140, 140, 140}, {120, 40, 30}, {30, 70, 150}, {140, 120, 30}};
    if (!(world.worldFlags & 0x10)) return false;
    const int type = object.typeIndex;
    const uint8_t* colour = nullptr;
    if (type >= 48 && type <= 55 && object.colour < 6) colour = world.objectColours[object.colour];
    if (type >= 4 && type <= 13 && object.colour < 4) colour = chalk[object.colour];
    if (!colour) return false;
    // The colour only: the groups keep their flags (unlit, normals up for flat markings).
    for (int column = 0; column < model.groupColumns && model.groupRows > 0; ++column) {
        ObjectGroup& group = model.groups[size_t(column)];
        group.red = colour[0];
        group.green = colour[1];
        group.blue = colour[2];
    }
    return type >= 48 && object.colour == 0;
}

FixedPlacement CameraRelativePlacement(const float vm[4][4], const float eye[3], const FixedMat3& matrix,
                                       const FixedVec3& position) {
    const FixedMat3 view = ViewAxes(vm);
    FixedPlacement caller;
    MultiplyFixedMat3(view, matrix, caller.matrix);
    const FixedVec3 rel = {position.x - RoundToInt32(double(eye[0]) * 65536.0),
                           position.y - RoundToInt32(double(eye[1]) * 65536.0),
                           position.z - RoundToInt32(double(eye[2]) * 65536.0)};
    TransformFixed(view, rel, caller.position);
    return caller;
}

void SetWorldLightInView(const float vm[4][4]) {
    const int32_t up[3] = {0, 0, 65536};
    InView(vm, up, gLighting.ambientDirection);
    InView(vm, gSceneLight.sunDirection, gLighting.sunDirection);
    for (int k = 0; k < 3; ++k) {
        // The world's surfaces: half the ambient, plus half the sky by how much the normal faces up, plus the sun.
        gLighting.ambientBase[k] = gSceneLight.ambient[k] / 2;
        gLighting.ambientSlope[k] = gSceneLight.sky[k] / 2;
        gLighting.sunColour[k] = gSceneLight.sun[k];
        gLighting.highlightColour[k] = 0;
        gLighting.highlightDirection[0][k] = gLighting.sunDirection[k];
    }
}

namespace {

// The type's render object of the object, in its colours, turned and placed in the world.
bool DrawTypeAt(World& world, const PlacedObject& object, const FixedMat3& orientation, const FixedVec3& position,
                const float vm[4][4], const float eye[3]) {
    ObjectType* type = object.Type();
    if (!type) return false;
    RenderObject* ro = TypeRenderObject(world, *type);
    if (!ro) return false;
    ObjectModel* model = ModelOf(*type);
    const bool variant = model && ApplyObjectColours(world, object, *model);
    const FixedPlacement caller = CameraRelativePlacement(vm, eye, orientation, position);
    const LightingEnvironment saved = gLighting;
    SetWorldLightInView(vm);
    if (variant) ro->ShiftVertices(true);
    ro->Draw(false, caller, 0);
    if (variant) ro->ShiftVertices(false);
    gLighting = saved;
    return true;
}

}  // namespace

bool DrawMoving(World& world, PlacedObject& object, const float vm[4][4], const float eye[3]) {
    if (!object.body) return false;
    FixedMat3 orientation;
    FloatToFixedMat3(object.body->orientation, orientation);
    return DrawTypeAt(world, object, orientation, object.body->position, vm, eye);
}

bool DrawPlacedObjectInCamera(World& world, const PlacedObject& object) {
    const ObjectType* type = object.Type();
    if (!type) return false;
    // The placement at scale 1: the type's render object is built at the type's own scale.
    FixedPlacement placement;
    object.ComputePlacement(placement, 1.0f);
    const float eye[3] = {float(gCamera->position.x / 65536.0), float(gCamera->position.y / 65536.0),
                          float(gCamera->position.z / 65536.0)};
    SetViewTransform(gCameraState.viewTransform);
    ResetWorldTransform();
    return DrawTypeAt(world, object, placement.matrix, placement.position, gCameraState.viewTransform.m, eye);
}

int DrawMovedObjects(World& world, const float vm[4][4], const float eye[3]) {
    int drawn = 0;
    for (WorldObject* w : world.grids.moved) {
        if (!w || w->GetKind() != KindPlaced) continue;
        auto& placed = static_cast<PlacedObject&>(*w);
        if (!placed.body || placed.resting) continue;
        drawn += DrawMoving(world, placed, vm, eye) ? 1 : 0;
    }
    return drawn;
}
