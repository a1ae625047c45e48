// Car drawing: culling, level of detail, lighting, then the body, lamps, parts and wheels through the car's meshes
// (the detail flag) or through the immediate batches; the late parts after the world.
#include "scene/car_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/light_projectors.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "interface/text_draw.h"
#include "scene/camera.h"
#include "scene/car_driver.h"
#include "scene/car_forces.h"
#include "scene/car_lighting.h"
#include "scene/car_meshes.h"
#include "scene/car_model.h"
#include "scene/car_shadow.h"
#include "scene/view_files.h"
#include "scene/wheel_drawing.h"
#include "scene/world_drawing.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

using vecmath::ToFixed;

void ToFixedUnit(const float v[3], int32_t out[3]) {
    const double l = std::sqrt(double(v[0]) * v[0] + double(v[1]) * v[1] + double(v[2]) * v[2]);
    for (int i = 0; i < 3; ++i) out[i] = l > 0 ? ToFixed(v[i] / l) : 0;
}

// The view-space lighting of one car: ambient from above, the light from its direction.
void SetCarLighting(const CarView& view) {
    const float up[3] = {view.axes[0][2], view.axes[1][2], view.axes[2][2]};
    float light[3];
    for (int i = 0; i < 3; ++i)
        light[i] = view.axes[i][0] * view.lightDirection[0] + view.axes[i][1] * view.lightDirection[1] +
                   view.axes[i][2] * view.lightDirection[2];
    ToFixedUnit(up, gLighting.ambientDirection);
    ToFixedUnit(light, gLighting.sunDirection);
    for (int i = 0; i < 3; ++i) gLighting.highlightDirection[0][i] = gLighting.sunDirection[i];
    for (int k = 0; k < 3; ++k) {
        gLighting.ambientBase[k] = view.ambient[k] / 2;
        gLighting.ambientSlope[k] = view.ambient[k] - view.ambient[k] / 2;
        gLighting.sunColour[k] = view.light[k];
        gLighting.highlightColour[k] = 0;
    }
}

// The lit lamp groups of one level added over the body.
int DrawLamps(const Car& car, const CarDisplayModel& d, const RenderObject& level, const FixedPlacement& placement) {
    bool lit[CarLightGroupCount];
    GetLitLightGroups(car, lit);
    int drawn = 0;
    bool blending = false;
    const gfx::Matrix savedView = gTransforms.view;
    for (int g = 0; g < CarLightGroupCount; ++g) {
        const CarLightGroup& group = d.lights[g];
        if (!lit[g] || !group.found) continue;
        if (!blending) {
            blending = true;
            ResetViewTransform();
            QueueRenderState(gfx::RsAlphaBlendEnable, 1);
            QueueRenderState(gfx::RsDestBlend, gfx::BlendOne);
        }
        Begin3DBatch(gBuiltIn.plainWhite, 0, 0);
        std::vector<int> emitted(level.vertices.size(), -1);
        const uint32_t colour = colours::PackColour(group.colour[0], group.colour[1], group.colour[2]);
        int triangles = 0;
        for (const BuildTriangle& t : level.triangles) {
            if (!group.Holds(t.group)) continue;
            bool keep = true;
            for (uint16_t i : t.index)
                keep = keep && i < level.vertices.size() && LightSideKeeps(group.kind, level.vertices[i].position.x);
            if (!keep) continue;
            int corner[3];
            for (int k = 0; k < 3; ++k) {
                const uint16_t i = t.index[k];
                if (emitted[i] < 0) {
                    FixedVec3 p;
                    TransformPoint(placement, level.vertices[i].position, p);
                    emitted[i] = Add3DVertex(float(p.x / 65536.0), float(p.y / 65536.0), float(p.z / 65536.0),
                                             level.vertices[i].u, level.vertices[i].v, colour);
                }
                corner[k] = emitted[i];
            }
            Add3DTriangle(corner[0], corner[1], corner[2]);
            ++triangles;
        }
        Flush3DBatch();
        drawn += triangles > 0;
    }
    if (blending) {
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
        SetViewTransform(savedView);
    }
    return drawn;
}

}  // namespace

void ApplyCameraLight(CarView& view) {
    const Camera& c = *gCamera;
    if (c.ambient[0] | c.ambient[1] | c.ambient[2] | c.light[0])
        for (int k = 0; k < 3; ++k) {
            view.ambient[k] = c.ambient[k];
            view.light[k] = c.light[k];
        }
    const FixedVec3& l = c.lightDirection;
    if (l.x | l.y | l.z)
        for (int k = 0; k < 3; ++k) view.lightDirection[k] = float((&l.x)[k] / 65536.0);
}

void SetViewLighting(const CarView& view) { SetCarLighting(view); }

CarView MakeCarView(const WorldView& v) {
    CarView out;
    const double ch = std::cos(v.heading), sh = std::sin(v.heading);
    const double cp = std::cos(v.pitch), sp = std::sin(v.pitch);
    const double f[3] = {-sh * cp, ch * cp, sp};
    const double r[3] = {ch, sh, 0};
    const double u[3] = {r[1] * f[2] - r[2] * f[1], r[2] * f[0] - r[0] * f[2], r[0] * f[1] - r[1] * f[0]};
    for (int j = 0; j < 3; ++j) {
        out.axes[0][j] = float(r[j]);
        out.axes[1][j] = float(u[j]);
        out.axes[2][j] = float(f[j]);
        out.eye[j] = v.position[j];
    }
    out.lodScale = v.lodFactor;
    return out;
}

bool KindDrawsWheels(int kind, int level, int levelCount) {
    if (kind <= DrawBodyOnly || kind > DrawCustomView) return false;
    if (kind == DrawOrdinary) return !(levelCount > 1 && level >= levelCount - 1);
    return true;
}

bool KindDrawsParts(int kind, int level) {
    if (kind == DrawInCar || kind == DrawCustomView) return true;
    return kind == DrawOrdinary && level == 0;
}

int LevelForDistance(const int32_t* switchDistances, int count, float metres) {
    const double d = double(metres) * 65536.0;
    int level = 0;
    for (int i = 0; i < count; ++i)
        if (double(switchDistances[i]) < d) ++level;
    return level;
}

namespace {

// The view placement: the view axes times the car's orientation, and the car's place seen from the eye.
FixedPlacement ViewPlacement(const Car& car, const CarView& view, double P[3], double M[3][3]) {
    const double rel[3] = {car.position.x / 65536.0 - view.eye[0], car.position.y / 65536.0 - view.eye[1],
                           car.position.z / 65536.0 - view.eye[2]};
    FixedPlacement placement;
    for (int i = 0; i < 3; ++i) {
        P[i] = view.axes[i][0] * rel[0] + view.axes[i][1] * rel[1] + view.axes[i][2] * rel[2];
        for (int j = 0; j < 3; ++j) {
            M[i][j] = view.axes[i][0] * car.orientation.m[0][j] + view.axes[i][1] * car.orientation.m[1][j] +
                      view.axes[i][2] * car.orientation.m[2][j];
            placement.matrix.m[i][j] = ToFixed(M[i][j]);
        }
    }
    placement.position = {ToFixed(P[0]), ToFixed(P[1]), ToFixed(P[2])};
    return placement;
}

// The light on the car: from the track's light grid under it when there is one, else the view's. Fills the car's
// lighting record and returns the view the immediate path lights with.
CarView LightCar(Car& car, CarDisplayModel& d, const CarView& view) {
    CarShaderObject& record = d.lighting;
    CarView lit = view;
    const LightingRecord* grid = CarLightGrid(car);
    int node = 0, count = 0;
    float along = 0, across = 0;
    if (grid && CarPathPlace(car, node, along, across, count)) {
        SetGridCarLighting(record, *grid, view.ambient, across, (node + along) / float(count), gOverBright != 0);
        const float* dir = car.follower.path->nodes[size_t(node)].dir;
        record.pathDirection[0] = dir[0], record.pathDirection[1] = dir[1], record.pathDirection[2] = 0;
        GridLight g;
        if (BlendLightGrid(*grid, record.gridPlace[0], record.gridPlace[1], g))
            for (int k = 0; k < 3; ++k) lit.lightDirection[k] = g.direction[k], lit.light[k] = g.colour[k];
    } else {
        SetDefaultCarLighting(record, view.ambient, view.light, view.lightDirection, gOverBright != 0);
    }
    record.sceneEnvironment = record.environment = DefaultShaderObject().environment;
    PlaceCarInLightMap(record, car, gLightMap, gWorldPtr ? gWorldPtr->pathWithNodes : nullptr);
    record.shine = gConfig.carShine;
    const World* world = gWorldPtr;
    record.sunHeading = 0;
    if (world && !world->conditions.empty())
        record.sunHeading = world->conditions[size_t(std::clamp(world->currentConditions, 0,
                                                                int(world->conditions.size()) - 1))].sunHeading;
    return lit;
}

// The lit lamp groups' meshes at the level over the body, added; the number drawn.
int DrawLampMeshes(const Car& car, const CarDisplayModel& d, int level) {
    bool lit[CarLightGroupCount];
    GetLitLightGroups(car, lit);
    int drawn = 0;
    for (int g = 0; g < CarLightGroupCount; ++g) {
        Mesh* mesh = lit[g] ? LampMesh(d, g) : nullptr;
        // A lamp without triangles at this level draws nothing and counts for nothing.
        if (!mesh || mesh->parts.empty() || mesh->parts[0].IsEmpty(level)) continue;
        if (drawn == 0) {
            ClearShaderObject();
            QueueRenderState(gfx::RsAlphaBlendEnable, 1);
            QueueRenderState(gfx::RsDestBlend, gfx::BlendOne);
        }
        mesh->SetInstanceLights(level, 0);
        mesh->DrawUnlitAll(false);
        ++drawn;
    }
    if (drawn) {
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        QueueRenderState(gfx::RsDestBlend, gfx::BlendInvSrcAlpha);
    }
    return drawn;
}

// The car's skin and helmet skin materials holding the caller's override textures while one car is drawn; their
// own textures come back when it goes.
class TextureOverrides {
public:
    ~TextureOverrides() {
        for (int i = count_ - 1; i >= 0; --i) held_[i].material->texture = held_[i].own;
    }
    // A material without a texture of its own may stand for other untextured surfaces too: it is left alone.
    void Take(Material* material, Texture* texture, bool skin = false) {
        if (!material || !material->texture || !texture || count_ == MaxHeld) return;
        for (int i = 0; i < count_; ++i)
            if (held_[i].material == material) return;
        held_[count_++] = {material, material->texture, texture, skin};
        material->texture = texture;
    }
    // Every skin batch's material (its surface flag bit 7: a car-specific texture) of a level and its parts.
    void TakeSkin(const RenderObject& object, Texture* texture) {
        for (const RenderBatch& b : object.batches)
            if (b.flags & 128) Take(b.material, texture, true);
        for (const auto& child : object.children) TakeSkin(*child, texture);
    }
    // The parts wear the car's own skin whatever stands in for the body's.
    void ShowOwnSkin(bool own) {
        for (int i = 0; i < count_; ++i)
            if (held_[i].skin) held_[i].material->texture = own ? held_[i].own : held_[i].stand;
    }

private:
    static constexpr int MaxHeld = 16;
    struct Held {
        Material* material;
        Texture* own;
        Texture* stand;
        bool skin;
    } held_[MaxHeld] = {};
    int count_ = 0;
};


// The mesh path's body: the queued parts (in the car's own skin), the body at its level, the alpha body deferred,
// the lamps.
int DrawBodyMeshes(Car& car, CarDisplayModel& d, int kind, int level, TextureOverrides& overrides) {
    Mesh* body = BodyMesh(d);
    overrides.ShowOwnSkin(true);
    DrawPartQueue();
    overrides.ShowOwnSkin(false);
    if (!body) return 0;
    DrawMeshInstance(*body, level, d.worldMatrix, &d.lighting);
    int lamps = 0;
    if (level < d.lodCount - 1 || d.lodCount == 1) {
        if (AlphaBodyMesh(d)) d.deferredAlphaLevel = level;
        if (kind >= DrawInCar) lamps = DrawLampMeshes(car, d, level);
    }
    return lamps;
}

}  // namespace

CarTextureOverrides gCarTextureOverrides;
bool gCarCulling = true;
bool gCarDetailSuppressed = false;

CarDrawOutcome DrawCar(Car& car, int kind, const CarView& view, int32_t* distanceOut) {
    CarDrawOutcome out;
    // The force display draws every car plainly, with its parts, and its forces over it.
    const bool analysis = gForceDisplay != 0;
    if (analysis) kind = DrawPlain;
    ClearCarQueues();
    CarDisplayModel* d = EnsureCarDisplayModel(car);
    double P[3], M[3][3];
    const FixedPlacement placement = ViewPlacement(car, view, P, M);
    if (d) d->shadowState.projected = d->shadowState.contact = false;
    if (!d || d->lodCount == 0 || !d->graphics) return out;
    const float radius = float(d->radius / 65536.0);
    if (gCarCulling && kind >= DrawInCar && kind <= DrawCustomView && !view.orthographic) {
        const float c[3] = {float(P[0]), float(P[1]), float(P[2])};
        if (CullSphere(c, radius) == 256) return out;
    }
    const double dist = std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]);
    out.distance = float(dist);
    if (distanceOut) *distanceOut = ToFixed(dist);
    float side = 0, forward = 0, up = 0;
    if (dist > 1) {
        for (int i = 0; i < 3; ++i) {
            side += float(P[i] / dist * M[i][0]);
            forward += float(P[i] / dist * M[i][1]);
            up += float(P[i] / dist * M[i][2]);
        }
        side = std::fabs(side), forward = std::fabs(forward), up = std::fabs(up);
    }
    const float L = std::max(1.0f, float(dist) * view.lodScale);
    int level = 0;
    if (kind != DrawInCar && kind != DrawCustomView) {
        level = LevelForDistance(d->model->lodDistances, d->lodCount, L);
        if (level >= d->lodCount) return out;
    }
    // The detail flag: the car's meshes, built first when missing (or when the device cannot make them, the
    // immediate batches after all).
    const bool detail = gCarCulling && kind > DrawBodyOnly && !gCarDetailSuppressed && Dev() &&
                        BuildBodyMeshes(*d, car.colours.colours);
    out.meshes = detail;
    // The ground under the car for its shadows: other cars and outside views, finer than the coarsest level,
    // over a world.
    if (gCarCulling && (kind == DrawOrdinary || (kind == DrawCustomView && !(car.definitionFlags & (1u << 5)))) &&
        gCarShadowsOn && gConfig.shadowMode >= 1 && level < d->lodCount - 1 && gWorldPtr) {
        EnsureShadowCaster(*d);
        ProbeCarShadow(d->shadowState, car.nearby, std::clamp(car.nearbyCount, 0, 16),
                       MakeShadowProbe(car, view.lightDirection), gWorldPtr);
        out.shadows = d->shadowState.projected + d->shadowState.contact;
    }
    d->worldMatrix = ConvertPlacementToMatrix(placement);
    for (int k = 0; k < 3; ++k) d->lighting.carInView[k] = float(P[k]);
    d->deferredAlphaLevel = -1;
    const LightingEnvironment savedLighting = gLighting;
    if (kind > DrawBodyOnly) SetCarLighting(LightCar(car, *d, view));
    ObjectModel& model = const_cast<ObjectModel&>(*d->model);
    ApplyBodyColours(model.groups, car.colours.colours);

    // Suspension tubes of nearby cars whose definition draws its mass lines.
    if (kind >= DrawInCar && kind <= DrawCustomView && (car.definitionFlags & DefinitionDrawnLines) && L < 28 &&
        level == 0)
        out.tubes = DrawCarTubes(car, placement, false, L, up);

    BeginCarQueues(view.axes, &d->lighting);
    RenderObject& body = *d->lods[level];
    TextureOverrides overrides;
    if (gCarTextureOverrides.skin || gCarTextureOverrides.helmet) {
        // Loaded first: no material is made while the held ones show other textures.
        if (kind >= DrawInCar) EnsureHelmetSkin(car, *d);
        overrides.TakeSkin(body, gCarTextureOverrides.skin);
        if (kind >= DrawInCar) overrides.Take(d->helmetSkin.material, gCarTextureOverrides.helmet);
    }
    if (!detail) {
        body.Draw(false, placement, 0);
        overrides.ShowOwnSkin(true);
    }
    // The body's children but the corner parts, which the wheels place, and the steering wheel, which the driver
    // places.
    if (KindDrawsParts(kind, level) || analysis)
        for (auto& child : body.children) {
            bool corner = child->kind == 2;
            for (auto& set : d->corners)
                for (RenderObject* c : set) corner = corner || c == child.get();
            if (corner) continue;
            if (detail)
                QueuePartInstance(placement, *child);
            else
                child->Draw(true, placement, 0);
        }
    const DriverDrawOutcome driver =
        DrawCarDriver(car, *d, placement, kind, level, L, up, gCarViews.driverAndWheel, detail);
    out.driver = driver.figure;
    out.helmet = driver.helmet;
    out.steeringWheels = driver.wheels;
    const bool lampsShow = kind >= DrawInCar && (level < d->lodCount - 1 || d->lodCount == 1);
    if (!detail && lampsShow) out.lamps = DrawLamps(car, *d, body, placement);

    const bool hidden = (kind == DrawInCar || kind == DrawCustomView) && (car.definitionFlags & (1u << 5));
    if (KindDrawsWheels(kind, level, d->lodCount) && !hidden) {
        const WheelDrawStats w = DrawWheels(car, *d, placement, L, side, forward, view.orthographic, detail);
        out.wheels = w.tyres;
    }
    const gfx::Matrix savedView = gTransforms.view;
    if (detail) {
        ResetViewTransform();
        out.lamps = DrawBodyMeshes(car, *d, kind, level, overrides);
    }
    DrawLateQueue();
    if (detail) {
        ResetWorldTransform();
        SetViewTransform(savedView);
        ClearShaderObject();
    }
    if (analysis) out.forces = DrawSuspensionForces(car, placement);
    gLighting = savedLighting;
    out.drawn = true;
    out.level = level;
    return out;
}

namespace {

// The rim faces the wheel drawing marked, one quad per marked wheel in view axes, in the rim-face texture the
// car's option chooses (the drilled disc with the option, else the solid one); the marks are cleared.
void DrawRimFaces(Car& car) {
    const int wheels = std::clamp(car.wheelCount, 0, MaxCarWheels);
    int marked = 0;
    for (int i = 0; i < wheels; ++i) marked += car.rimFaceMarks[i] == 1 || car.rimFaceMarks[i] == 2;
    if (marked > 0) {
        const gfx::Matrix savedView = gTransforms.view;
        ResetViewTransform();
        QueueRenderState(gfx::RsZFunc, gfx::CmpLess);
        Begin3DBatch(car.carOption ? gBuiltIn.discDrilled : gBuiltIn.discSolid, 4 * marked, 2 * marked);
        static constexpr float UV[4][2] = {{1, 0}, {0, 0}, {0, 1}, {1, 1}};
        for (int i = 0; i < wheels; ++i) {
            const uint8_t mark = car.rimFaceMarks[i];
            if (mark != 1 && mark != 2) continue;
            const Wheel& w = car.wheels[i];
            int v[4];
            for (int k = 0; k < 4; ++k)
                v[k] = Add3DVertex(w.rimFaceCorners[k][0], w.rimFaceCorners[k][1], w.rimFaceCorners[k][2], UV[k][0],
                                   UV[k][1], w.rimFaceColour);
            // The corners run one way round the face the eye saw from a wheel of one hand, and the other way
            // from a mirrored one: either way the quad faces the eye.
            if (mark == 1)
                Add3DQuad(v[0], v[3], v[2], v[1]);
            else
                Add3DQuad(v[0], v[1], v[2], v[3]);
        }
        Flush3DBatch();
        SetViewTransform(savedView);
        QueueRenderState(gfx::RsZFunc, gfx::CmpLessEqual);
    }
    for (uint8_t& m : car.rimFaceMarks) m = 0;
}

}  // namespace

void DrawCarLateParts(Car& car, bool blend) {
    CarDisplayModel* d = CarDisplayModelOf(car);
    const int level = d ? d->deferredAlphaLevel : -1;
    if (d) d->deferredAlphaLevel = -1;
    if (!Dev()) {
        car.label = Car::Label{};
        for (uint8_t& m : car.rimFaceMarks) m = 0;
        return;
    }
    if (blend) QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    if (Mesh* alpha = level >= 0 ? AlphaBodyMesh(*d) : nullptr) {
        const gfx::Matrix savedView = gTransforms.view;
        ResetViewTransform();
        DrawMeshInstance(*alpha, level, d->worldMatrix, &d->lighting);
        ResetWorldTransform();
        SetViewTransform(savedView);
        ClearShaderObject();
    }
    if (car.label.text[0]) {
        car.label.text[CarLabelTextSize - 1] = 0;
        const float* p = car.label.position;
        DrawText3D(car.label.text, p[0], p[1], p[2], CarLabelCharWidth, CarLabelCharHeight, car.label.colour,
                   (car.label.flags & 1) != 0, car.label.codePage);
        car.label = Car::Label{};
    }
    DrawRimFaces(car);
    if (blend) QueueRenderState(gfx::RsAlphaBlendEnable, 0);
}

CarDrawOutcome DrawCarPreview(Car& car, uint16_t heading, uint16_t lightOffset, float x, float y, float z,
                              float distance, float zoom, int32_t frameMs) {
    if (!Dev() || gConfig.dedicatedHost) return {};
    // Without the World the car takes no track light and casts no shadow.
    World* const world = gWorldPtr;
    gWorldPtr = nullptr;
    car.RunPhysicsSteps(frameMs, false);
    Camera* const savedCamera = gCamera;
    gCamera = &gCameraRecord;
    Camera& c = *gCamera;
    const FixedVec3 savedLight = c.lightDirection;
    const gfx::Viewport savedViewport = CurrentViewport();
    const gfx::Matrix savedView = gTransforms.view;
    FixedMat3 turn;
    RotationZXFixed(turn, heading, 0x444);
    TransformFixed(turn, FixedVec3{0, 65536, 0}, c.backward);
    const int32_t d = ToFixed(distance);
    c.position = {ToFixed(x) + int32_t((int64_t(c.backward.x) * d) >> 16),
                  ToFixed(y) + int32_t((int64_t(c.backward.y) * d) >> 16),
                  ToFixed(z) + int32_t((int64_t(c.backward.z) * d) >> 16)};
    RotationZXFixed(turn, uint16_t(heading + lightOffset), 0x2AAA);
    TransformFixed(turn, FixedVec3{0, 65536, 0}, c.lightDirection);
    ApplyCameraView();
    SetupCameraProjection(zoom);
    SetViewTransform(gCameraState.viewTransform);
    ResetWorldTransform();
    CarView view;
    for (int i = 0; i < 3; ++i) {
        view.eye[i] = float((&c.position.x)[i] / 65536.0);
        view.lightDirection[i] = float((&c.lightDirection.x)[i] / 65536.0);
        for (int j = 0; j < 3; ++j) view.axes[i][j] = float(gCameraState.view.m[i][j] / 65536.0);
    }
    // The scene colours start-up set, when it has.
    if (c.ambient[0] | c.ambient[1] | c.ambient[2] | c.light[0])
        for (int k = 0; k < 3; ++k) view.ambient[k] = c.ambient[k], view.light[k] = c.light[k];
    view.lodScale = 0.1f;
    const CarDrawOutcome out = DrawCar(car, DrawOrdinary, view);
    SetViewportArea(int(savedViewport.x), int(savedViewport.y), int(savedViewport.width), int(savedViewport.height));
    SetViewTransform(savedView);
    c.lightDirection = savedLight;
    gCamera = savedCamera;
    gWorldPtr = world;
    return out;
}
