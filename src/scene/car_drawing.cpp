// Car drawing: culling, level of detail, lighting, body, lamps, wheels and the late queue.
#include "scene/car_drawing.h"

#include <algorithm>
#include <cmath>

#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "graphics/world_drawing.h"
#include "scene/car_driver.h"
#include "scene/camera.h"
#include "scene/car_model.h"
#include "scene/car_shadow.h"
#include "scene/view_files.h"
#include "scene/wheel_drawing.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

struct LateEntry {
    FixedPlacement placement;
    RenderObject* object;
    bool flip;
};
LateEntry gLate[LateQueueSize];
int gLateCount = 0;

int32_t ToFixed(double metres) { return RoundToInt32(metres * 65536.0); }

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

void DrawLateQueue() {
    for (int i = 0; i < gLateCount; ++i) {
        LateEntry& e = gLate[i];
        uint32_t cull = RequestedRenderState(gfx::RsCullMode);
        if (e.flip)
            QueueRenderState(gfx::RsCullMode, cull == gfx::CullCW ? gfx::CullCCW : cull == gfx::CullCCW ? gfx::CullCW : cull);
        e.object->Draw(false, e.placement, 0);
        if (e.flip) QueueRenderState(gfx::RsCullMode, cull);
    }
    gLateCount = 0;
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

bool QueueLateInstance(const FixedPlacement& placement, RenderObject* object, bool flipCull) {
    if (!object || gLateCount >= LateQueueSize) return false;
    gLate[gLateCount++] = LateEntry{placement, object, flipCull};
    return true;
}

int LateQueueCount() { return gLateCount; }
void ClearCarQueues() { gLateCount = 0; }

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

CarDrawOutcome DrawCar(Car& car, int kind, const CarView& view, int32_t* distanceOut) {
    CarDrawOutcome out;
    gLateCount = 0;
    CarDisplayModel* d = EnsureCarDisplayModel(car);
    // The view placement: the view axes times the car's orientation, and the car's place seen from the eye.
    double rel[3] = {car.position.x / 65536.0 - view.eye[0], car.position.y / 65536.0 - view.eye[1],
                     car.position.z / 65536.0 - view.eye[2]};
    FixedPlacement placement;
    double P[3], M[3][3];
    for (int i = 0; i < 3; ++i) {
        P[i] = view.axes[i][0] * rel[0] + view.axes[i][1] * rel[1] + view.axes[i][2] * rel[2];
        for (int j = 0; j < 3; ++j) {
            M[i][j] = view.axes[i][0] * car.orientation.m[0][j] + view.axes[i][1] * car.orientation.m[1][j] +
                      view.axes[i][2] * car.orientation.m[2][j];
            placement.matrix.m[i][j] = ToFixed(M[i][j]);
        }
    }
    placement.position = {ToFixed(P[0]), ToFixed(P[1]), ToFixed(P[2])};
    if (d) d->shadowState.projected = d->shadowState.contact = false;
    if (!d || d->lodCount == 0 || !d->graphics) return out;
    const float radius = float(d->radius / 65536.0);
    if (kind >= DrawInCar && kind <= DrawCustomView && !view.orthographic) {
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
    // The ground under the car for its shadows: other cars and outside views, finer than the coarsest level,
    // over a world.
    if ((kind == DrawOrdinary || (kind == DrawCustomView && !(car.definitionFlags & (1u << 5)))) &&
        gCarShadowsOn && gConfig.shadowMode >= 1 && level < d->lodCount - 1 && gWorldPtr) {
        EnsureShadowCaster(*d);
        ProbeCarShadow(d->shadowState, car.nearby, std::clamp(car.nearbyCount, 0, 16),
                       MakeShadowProbe(car, view.lightDirection), gWorldPtr);
        out.shadows = d->shadowState.projected + d->shadowState.contact;
    }
    const LightingEnvironment savedLighting = gLighting;
    if (kind > DrawBodyOnly) SetCarLighting(view);
    ObjectModel& model = const_cast<ObjectModel&>(*d->model);
    ApplyBodyColours(model.groups, car.colours.colours);

    // Suspension tubes of nearby cars whose definition draws its mass lines.
    if (kind >= DrawInCar && kind <= DrawCustomView && (car.definitionFlags & DefinitionDrawnLines) && L < 28 &&
        level == 0)
        out.tubes = DrawCarTubes(car, placement, false, L, up);

    // Body, then the children but the corner parts, which the wheels place.
    RenderObject& body = *d->lods[level];
    body.Draw(false, placement, 0);
    // The steering wheel and the driver place themselves.
    if (KindDrawsParts(kind, level))
        for (auto& child : body.children) {
            bool corner = child->kind == 2;
            for (auto& set : d->corners)
                for (RenderObject* c : set) corner = corner || c == child.get();
            if (!corner) child->Draw(true, placement, 0);
        }
    const DriverDrawOutcome driver = DrawCarDriver(car, *d, placement, kind, level, L, up, gCarViews.driverAndWheel);
    out.driver = driver.figure;
    out.helmet = driver.helmet;
    out.steeringWheels = driver.wheels;
    if (kind >= DrawInCar && (level < d->lodCount - 1 || d->lodCount == 1)) out.lamps = DrawLamps(car, *d, body, placement);

    const bool hidden = (kind == DrawInCar || kind == DrawCustomView) && (car.definitionFlags & (1u << 5));
    if (KindDrawsWheels(kind, level, d->lodCount) && !hidden) {
        const WheelDrawStats w = DrawWheels(car, *d, placement, L, side, forward, view.orthographic);
        out.wheels = w.tyres;
    }
    DrawLateQueue();
    gLighting = savedLighting;
    out.drawn = true;
    out.level = level;
    return out;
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
