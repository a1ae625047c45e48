// Placed objects (kind 4): bounds and levels from the type's model, display levels and rigid bodies.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "core/message_sink.h"
#include "graphics/collision_mesh.h"
#include "graphics/object_model_ops.h"
#include "world/placed_body.h"
#include "world/world.h"
#include "world/world_services.h"

// Gives placed objects their bounding sphere, display levels and rigid body. Place finds the
// sphere in model space, from the object model's bounds or the hull profile, and carries its
// centre through the scaled placement into the world. BuildLod then makes the mesh of a level that
// Place set up, and CreateBody hands a filled spec to the installed maker. Services may be absent,
// and the object then goes without that part.
PlacedBodyMaker* gPlacedBodyMaker = nullptr;

namespace {

constexpr int32_t MaxLevelRadius = 64 * FixedOne;  // level distances end at 256 radii, at most 16384 m
constexpr float AngleUnitsPerRadian = 10430.0f;

const ObjectModel* ModelOf(const ObjectType& type) {
    if (type.modelKind != 0 || !type.model || !gWorldServices.objectModel) return nullptr;
    return gWorldServices.objectModel(type.model);
}

// The cast to 16 bits wraps negative angles onto the circle: -1 rad rounds to -10430 and is stored
// as 55106. A full turn comes to about 65534 units.
uint16_t AngleUnits(float radians) { return static_cast<uint16_t>(RoundToInt32(double(radians) * AngleUnitsPerRadian)); }

// Full detail lasts to 32 radii, half the segments to 128 and a quarter to 256. The middle level
// is dropped when half would be 4 segments or fewer, and the last has at least 3: n = 12 gives 12,
// 6, 3, while n = 8 gives 8, 3.
void MakeSolidHullLevels(PlacedObject& o, int32_t r, int n) {
    int64_t r64 = r;
    int count = 0;
    o.lods[count++] = {-1, 0, static_cast<int32_t>(r64 * 32), static_cast<int16_t>(n), 1};
    if (n / 2 > 4) o.lods[count++] = {-1, 0, static_cast<int32_t>(r64 * 128), static_cast<int16_t>(n / 2), 0};
    o.lods[count++] = {-1, 0, static_cast<int32_t>(r64 * 256), static_cast<int16_t>(std::max(n / 4, 3)), 0};
    o.lodCount = static_cast<uint8_t>(count);
    o.scaleDistance = 0;
}

}  // namespace

PlacedObject::~PlacedObject() { FreeBody(); }

ObjectType* PlacedObject::Type() const {
    if (!gWorldPtr || typeIndex < 0 || typeIndex >= static_cast<int>(gWorldPtr->types.size())) return nullptr;
    return &gWorldPtr->types[typeIndex];
}

void PlacedObject::ComputePlacement(FixedPlacement& out, float scale) const {
    FixedMat3 m;
    RotationZYXFixed(m, AngleUnits(heading), AngleUnits(pitch), AngleUnits(roll));
    // The scale goes into the matrix only; the position is set afterwards, unscaled.
    for (auto& row : m.m)
        for (int32_t& e : row) e = RoundToInt32(double(e) * scale);
    MakeFixedPlacement(out, m, {x, y, RoundToInt32(double(height) * 65536.0)});
}

void PlacedObject::Place() {
    WorldObject::Place();
    // Cleared before the early returns, so an object without a usable model ends with no levels
    // and a zero sphere.
    sphereRadius = 0;
    sphereCentre = {x, y, 0};
    lodCount = 0;
    for (LodLevel& l : lods) l = LodLevel{};
    const ObjectType* type = Type();
    if (!type || !type->model) return;
    FixedVec3 local{0, 0, 0};
    if (type->modelKind == 0) {
        const ObjectModel* found = ModelOf(*type);
        if (!found) return;
        const ObjectModel& model = *found;
        int32_t radius = 0;
        ComputeObjectModelBounds(model, local, radius);
        sphereRadius = RoundToInt32(double(radius) * type->scale);
        // The 64 m cap keeps this inside 32 bits: 2^22 times 256 is 2^30. A radius of 2 m gives
        // 512 m.
        int32_t limit = static_cast<int32_t>(int64_t(std::min(sphereRadius, MaxLevelRadius)) * 256);
        int count = std::clamp<int>(model.lodCount, 1, MaxLodLevels);
        for (int i = 0; i < count; ++i) lods[i].distance = std::min(model.lodDistances[i], limit);
        lods[count - 1].distance = limit;
        lods[0].firstLevel = 1;
        lodCount = static_cast<uint8_t>(count);
        scaleDistance = 1;
    } else if (type->modelKind == 1) {
        HullProfile profile;
        if (!gWorldServices.hullProfile || !gWorldServices.hullProfile(type->model, profile)) return;
        int n = 5;
        if (profile.segments) {
            if (*profile.segments < 5) *profile.segments = 5;
            n = *profile.segments;
        }
        double radius = 0;
        if (!profile.points.empty()) {
            float low = profile.points[0].height, high = low;
            for (const auto& p : profile.points) {
                low = std::min(low, p.height);
                high = std::max(high, p.height);
            }
            // The sphere sits on the axis at mid height. Points (1, 0) and (1, 2) give a centre at
            // 1 m and a radius of sqrt(2), about 1.414 m. The radius is scaled below, but the
            // centre is not, since the placement scales it.
            double c = (double(low) + high) / 2;
            local.z = RoundToInt32(c * 65536.0);
            for (const auto& p : profile.points)
                radius = std::max(radius, std::sqrt(double(p.radius) * p.radius + (p.height - c) * (p.height - c)));
        }
        sphereRadius = RoundToInt32(radius * type->scale * 65536.0);
        MakeSolidHullLevels(*this, std::min(sphereRadius, MaxLevelRadius), n);
    } else {
        return;  // no model this program knows: drawn like an object without a type
    }
    FixedPlacement placement;
    ComputePlacement(placement, type->scale);
    TransformPoint(placement, local, sphereCentre);
}

void PlacedObject::BuildLod(int level, int mode) {
    if (mode != 0 || level < 0 || level >= lodCount || !Type() || !gWorldServices.buildLodMesh) return;
    instance.reset(gWorldServices.buildLodMesh(*this, level));
    if (instance) SetInstanceRange(*instance, level);
}

// The old body goes first, so a failed attempt leaves the object with none. A type that is not
// movable, or a missing model or maker, returns without a message; a refused shape is reported
// with its reason.
bool PlacedObject::CreateBody() {
    FreeBody();
    const ObjectType* type = Type();
    if (!type || type->movableClass == 0 || !type->model || !gPlacedBodyMaker) return false;
    PlacedBodySpec spec;
    CollisionHull hull;
    const char* reason = nullptr;
    if (type->modelKind == 0) {
        const ObjectModel* model = ModelOf(*type);
        if (!model) return false;
        reason = BuildCollisionMesh(*model, hull, type->scale, 0xFFFFFFFFu);
        if (std::strcmp(reason, ": OK") == 0) reason = nullptr;
        // The spec only points at this local hull, so the maker must copy what it needs before
        // Create returns, as TakeCollisionHull does.
        spec.hull = &hull;
    } else if (type->modelKind != 1) {
        return false;
    }
    if (!reason) {
        spec.owner = this;
        spec.type = type;
        spec.solid = type->movableClass == 2;
        spec.stiffness = type->contact[0];
        spec.friction = type->contact[1];
        spec.damping = type->contact[2];
        spec.mass = type->mass;
        FixedMat3 m;
        RotationZYXFixed(m, AngleUnits(heading), AngleUnits(pitch), AngleUnits(roll));
        FixedToFloatMat3(m, spec.orientation);
        spec.position = {x, y, RoundToInt32(double(height) * 65536.0)};
        body = gPlacedBodyMaker->Create(spec, reason);
        if (body) return true;
    }
    const char* name = GetObjectTypeName(*type);
    std::string line = std::string(name ? name : "object") + " " + (reason ? reason : ": No physics");
    ShowMessageLine(MessageKind::Line, "%s", line.c_str());
    return false;
}

// Clearing the pointer lets this run again without effect, as happens when CreateBody or the
// destructor finds no body.
void PlacedObject::FreeBody() {
    if (body && gPlacedBodyMaker) gPlacedBodyMaker->Free(body);
    body = nullptr;
}
