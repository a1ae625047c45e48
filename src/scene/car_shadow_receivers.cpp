// Car shadows: the ground probe, the receiver lists, the projector records of the frame's slots and the body's
// silhouette mesh.
#include "scene/car_shadow_receivers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/vector_maths.h"
#include "core/config_keys.h"
#include "graphics/builtin_textures.h"
#include "graphics/device_state.h"
#include "graphics/light_projectors.h"
#include "graphics/mesh.h"
#include "scene/camera.h"
#include "scene/car_model.h"
#include "scene/scene_pass.h"
#include "scene/world_drawing.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_object.h"

namespace {

constexpr float LightReach = 100.0f;        // m from the ground to the projected shadow's light
constexpr float ContactShare = 0.333f;      // of the body height: how high the contact shadow still shows
constexpr uint8_t ShadowGrey = 96;          // the projected shadow's colour

using vecmath::ToFixed;
double Metres(int32_t v) { return v / 65536.0; }

// The objects with levels of detail are the ones that say so: cheaper than a cast through the type tree, which
// showed in the frame's profile as it ran over all the world's objects every frame.
LodWorldObject* AsLod(WorldObject* o) { return o && o->HasLod() ? static_cast<LodWorldObject*>(o) : nullptr; }

bool HoldsXY(const WorldObject& o, int32_t x, int32_t y) {
    return x >= o.boundsMinX && x <= o.boundsMaxX && y >= o.boundsMinY && y <= o.boundsMaxY;
}

// Whether the world's draw of the camera's view draws a receiver of the list, tested as it tests its objects: a
// projector none of whose receivers is drawn has nothing that samples its tile.
bool AnyReceiverInView(const ReceiverList& list) {
    for (int i = 0; i < list.count; ++i) {
        const LodWorldObject* o = AsLod(list.objects[i]);
        if (!o || o->sphereRadius == 0 || o->hidden) continue;
        float centre[3];
        if (WorldSphereInView(gCameraState.viewTransform, o->sphereCentre, o->sphereRadius, centre)) return true;
    }
    return false;
}

int gCasterCounter = 0;
bool gReceiversMarked = false;  // some receiver holds a slot bit since the last clearing

}  // namespace

bool gCarShadowsOn = false;

bool ReceiverList::Holds(const WorldObject* o) const {
    for (int i = 0; i < count; ++i)
        if (objects[i] == o) return true;
    return false;
}

bool ReceiverList::Add(WorldObject* o, int32_t reach) {
    if (!o || count >= MaxCarReceivers) return false;
    if (int64_t(o->sphereCentre.z) - o->sphereRadius >= reach) return false;
    objects[count++] = o;
    return true;
}

bool PassesObjectMask(const WorldObject& o, const uint8_t* mask, uint8_t bit) {
    if (!mask) return true;
    const int kind = o.GetKind();
    return kind >= 0 && kind < 256 && (mask[kind] & bit) != 0;
}

void GatherShadowReceivers(ReceiverList& list, const World& world, int32_t x, int32_t y, int32_t r,
                           const uint8_t* mask, uint8_t bit, int32_t reach) {
    int c0, c1, r0, r1;
    if (!world.GetGridCells(c0, c1, r0, r1, x, y, r)) return;
    const int64_t x0 = int64_t(x) - r, x1 = int64_t(x) + r, y0 = int64_t(y) - r, y1 = int64_t(y) + r;
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            const int cell = row * GridColumns + column;
            for (int pass = 0; pass < 2; ++pass) {
                int n = 0;
                WorldObject* const* entries = pass == 0 ? world.SolidEntries(cell, n) : world.ContactEntries(cell, n);
                for (int i = 0; i < n; ++i) {
                    WorldObject* o = entries[i];
                    if (!o || !PassesObjectMask(*o, mask, bit) || list.Holds(o)) continue;
                    if (o->boundsMaxX < x0 || o->boundsMinX > x1 || o->boundsMaxY < y0 || o->boundsMinY > y1) continue;
                    if (!o->MayTouch(x, y, r)) continue;
                    list.Add(o, reach);
                }
            }
        }
}

bool ProbeCarShadow(CarShadowState& s, WorldObject* const* nearby, int count, const ShadowProbe& p, const World* world) {
    s.projected = s.contact = false;
    const int32_t K = ToFixed(p.height);
    const FixedVec3 bottom = {p.point.x, p.point.y, p.point.z - K};
    const FixedVec3 v = {0, 0, -2 * K};  // the segment runs from bottom - v (K above the point) to bottom
    SurfaceHit hit;
    bool found = false;
    for (int i = 0; i < count; ++i) {
        WorldObject* o = nearby[i];
        if (!o || !HoldsXY(*o, p.point.x, p.point.y)) continue;
        found = o->TestSegment(bottom, v, hit, nullptr) != 0 || found;
    }
    if (!found) return false;
    const double h = Metres(hit.hitPoint.z);
    s.light.count = 0;
    s.groundHeight = float(h);
    if (p.lightingMode != 2) {
        s.projected = true;
        s.lightPoint = {float(Metres(hit.hitPoint.x) + LightReach * p.light.x),
                        float(Metres(hit.hitPoint.y) + LightReach * p.light.y), float(h + LightReach * p.light.z)};
    }
    const double c = Metres(p.point.z) - h, T = p.height * double(ContactShare);
    if (c < T) {
        s.contact = true;
        s.contactPoint = {float(Metres(p.point.x)), float(Metres(p.point.y)), float(h - (2 * c + p.height))};
        const double g = p.lightingMode == 2 ? 0.4 : 0.6;
        s.tone = float(c < T / 2 ? g : g + (c - T / 2) / (T / 2) * (1 - g));
    }
    s.bodyCasts = s.wheelsCast = 1;
    for (int i = 0; i < count; ++i)
        if (nearby[i] && PassesObjectMask(*nearby[i], p.objectMask, p.maskBit) && !s.light.Holds(nearby[i]))
            s.light.Add(nearby[i], p.reach);
    if (s.light.count == 0) s.contact = false;
    if (s.projected) {
        s.shadow = s.light;
        const double lx = p.light.x, ly = p.light.y, lz = p.light.z;
        if (lx * lx + ly * ly > 0.01 && world && lz > 0) {
            // Where the shadow of the car's top falls: against the light's horizontal direction.
            const double along = (Metres(p.point.z) - h + p.height) / lz;
            GatherShadowReceivers(s.shadow, *world, p.point.x - ToFixed(lx * along), p.point.y - ToFixed(ly * along),
                                  p.radius, p.objectMask, p.maskBit, p.reach);
        }
        if (s.shadow.count == 0) s.projected = false;
    }
    return true;
}

ShadowProbe MakeShadowProbe(const Car& car, const float lightDirection[3]) {
    ShadowProbe p;
    const float* e = car.extents;
    const float cx = 0.5f * (e[2] + e[3]), cy = 0.5f * (e[0] + e[1]);
    const FloatMat3& o = car.orientation;
    p.point = {car.position.x + ToFixed(o.m[0][0] * cx + o.m[0][1] * cy),
               car.position.y + ToFixed(o.m[1][0] * cx + o.m[1][1] * cy),
               car.position.z + ToFixed(o.m[2][0] * cx + o.m[2][1] * cy)};
    p.height = e[4];
    p.light = {lightDirection[0], lightDirection[1], lightDirection[2]};
    p.lightingMode = gConfig.lighting;
    p.reach = car.position.z + ToFixed(e[4]);
    p.radius = ToFixed(car.boundingRadius);
    return p;
}

bool SetLightBit(Car& car, CarShadowState& s, int slot, int kind, bool allPoints) {
    if (slot < 0 || slot >= MaxProjectors) return false;
    const ReceiverList& list = kind == 1 ? s.light : s.shadow;
    for (int i = 0; i < list.count; ++i)
        if (LodWorldObject* o = AsLod(list.objects[i])) {
            o->lightMask |= 1u << slot;
            gReceiversMarked = true;
        }
    LightProjector& p = gProjectors[slot];
    p.fixedCone = 0;
    p.kind = uint8_t(kind);
    p.allPoints = allPoints ? 1 : 0;
    p.unseen = 0;
    p.baseHeight = s.groundHeight;
    p.casterCount = 0;
    if (s.bodyCasts && s.caster) {
        // The silhouette's instance takes the car's world matrix (rows: the car's axes, then its place).
        gfx::Matrix& m = s.caster->matrix;
        m = gfx::Matrix{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.m[r][c] = car.orientation.m[c][r];
        m.m[3][0] = float(Metres(car.position.x)), m.m[3][1] = float(Metres(car.position.y));
        m.m[3][2] = float(Metres(car.position.z));
        LightListAdd(p, s.caster, 0);
    }
    if (kind == 1) {
        p.position[0] = s.contactPoint.x, p.position[1] = s.contactPoint.y, p.position[2] = s.contactPoint.z;
        const uint8_t grey = uint8_t(std::clamp(std::lround(s.tone * 255.0f), 0L, 255L));
        p.colour[0] = p.colour[1] = p.colour[2] = grey;
        p.direction[0] = car.orientation.m[0][1], p.direction[1] = car.orientation.m[1][1];
    } else {
        p.position[0] = s.lightPoint.x, p.position[1] = s.lightPoint.y, p.position[2] = s.lightPoint.z;
        p.colour[0] = p.colour[1] = p.colour[2] = ShadowGrey;
        // The light point lies along the light from the ground: its horizontal part, negated.
        const float dx = s.lightPoint.x - float(Metres(car.position.x)), dy = s.lightPoint.y - float(Metres(car.position.y));
        const float l = std::sqrt(dx * dx + dy * dy);
        p.direction[0] = l > 0 ? -dx / l : 0.0f, p.direction[1] = l > 0 ? -dy / l : 1.0f;
    }
    p.colour[3] = 255;
    return true;
}

uint8_t CarShadowKinds(const Car& car) {
    const CarDisplayModel* d = CarDisplayModelOf(car);
    if (!d) return 0;
    return uint8_t((d->shadowState.projected ? ShadowTexture : 0) | (d->shadowState.contact ? ShadowSecond : 0));
}

int RenderCarShadows(const ShadowCaster* casters, int count, int size, bool mirror) {
    (void)mirror;
    // Last frame's receiver bits go first.
    if (World* world = gWorldPtr; world && gReceiversMarked)
        for (auto& o : world->objects)
            if (LodWorldObject* lod = AsLod(o.get())) lod->lightMask = 0;
    gReceiversMarked = false;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        const ShadowCaster& c = casters[i];
        CarDisplayModel* d = c.car ? CarDisplayModelOf(*c.car) : nullptr;
        if (!d) continue;
        if (c.slot[0] >= 0 && SetLightBit(*c.car, d->shadowState, c.slot[0], 0, c.highDetail)) {
            used = std::max(used, c.slot[0] + 1);
            gProjectors[c.slot[0]].unseen = !AnyReceiverInView(d->shadowState.shadow);
        }
        if (c.slot[1] >= 0 && SetLightBit(*c.car, d->shadowState, c.slot[1], 1, false)) {
            used = std::max(used, c.slot[1] + 1);
            gProjectors[c.slot[1]].unseen = !AnyReceiverInView(d->shadowState.light);
        }
    }
    RenderShadowTextures(used, size);
    return ShadowFailureCode();
}

Mesh* EnsureShadowCaster(CarDisplayModel& d) {
    // The cache owns the mesh and lets it go with every mesh after a device reset: it is looked up each time.
    d.shadowState.caster = d.casterName[0] ? FindCachedMesh(d.casterName) : nullptr;
    if (d.shadowState.caster) return d.shadowState.caster;
    // Without its material the part would keep no vertices of its own: no silhouette then.
    if (!Dev() || d.lodCount == 0 || !d.graphics || !gBuiltIn.whiteReflective) return nullptr;
    std::snprintf(d.casterName, sizeof d.casterName, "SNG%d", gCasterCounter++);
    Mesh* m = GetMesh(d.casterName);
    m->CreateParts(1, 1);
    m->SetPartMaterial(0, gBuiltIn.whiteReflective, 14);
    d.lods[std::min(1, d.lodCount - 1)]->FillMeshSingle(*m, gBuiltIn.whiteReflective);
    m->BuildInstanceBounds(true);
    d.shadowState.caster = m;
    return m;
}

void FreeShadowCaster(CarDisplayModel& d) {
    if (d.casterName[0])
        if (Mesh* m = FindCachedMesh(d.casterName)) FreeMesh(m);
    d.casterName[0] = 0;
    d.shadowState.caster = nullptr;
}
