// Ray and segment queries: picking (cars, placed objects, swept surfaces, the ground plane) and the surface
// under a point. Ray directions are unit vectors in 16.16; distances along a ray are metres or 16.16 metres.
#include <algorithm>
#include <array>
#include <cmath>

#include "graphics/object_model.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

// Picking runs in two calls. PickFromView turns the mouse into a ray, stores it in pick, sets
// pick.state to 0 if the ray changed and may test the cars. GetPickResult then runs
// PickObjectOrGround if the state is 0 and takes the nearer of car and surface; state 1 means
// nothing was met, 2 a surface or the ground. Placed objects are tested by triangle, swept
// surfaces by short segments marched along the ray. SurfaceHit carries the best hit from test to
// test, with depth 0 for none. FindSurfaceUnder works apart from the pick state.
constexpr double MaxRayDistance = 16384.0;  // m

FloatVec3 ToFloat(const FixedVec3& d) { return {float(d.x * FixedUnit), float(d.y * FixedUnit), float(d.z * FixedUnit)}; }

// A 16.16 direction times plain metres gives a 16.16 offset: 65536 along x and 2.5 m add 163840.
// The sum must fit 32 bits.
FixedVec3 Along(const FixedVec3& origin, const FixedVec3& direction, double metres) {
    return {origin.x + RoundToInt32(direction.x * metres), origin.y + RoundToInt32(direction.y * metres),
            origin.z + RoundToInt32(direction.z * metres)};
}

// Neither both ends at or above the maximum nor both below the minimum, on every axis. Boxes are closed at their
// minimum and open at their maximum, so a segment standing on the line two pieces share meets exactly one of them.
bool SegmentOverlapsBox(const FixedVec3& p, const FixedVec3& q, const WorldObject& o, int32_t zMin, int32_t zMax) {
    // With low 0 and high 10, a segment lying at 10 is out, one at 0 is in, and one from -1 to 0
    // is in. Each axis is judged alone, so a slanted segment passing a box corner can still be
    // accepted; this is a coarse filter before the exact test.
    auto axis = [](int32_t a, int32_t b, int32_t low, int32_t high) {
        return !(a >= high && b >= high) && !(a < low && b < low);
    };
    return axis(p.z, q.z, zMin, zMax) && axis(p.y, q.y, o.boundsMinY, o.boundsMaxY) &&
           axis(p.x, q.x, o.boundsMinX, o.boundsMaxX);
}

// Closed at the minimum, open at the maximum (as above).
bool InsideBoundsXY(const FixedVec3& p, const WorldObject& o) {
    return p.x >= o.boundsMinX && p.x < o.boundsMaxX && p.y >= o.boundsMinY && p.y < o.boundsMaxY;
}

// A corner's point on its own side, or its mirrored twin at -x (a point on the mirror plane is its own twin).
FixedVec3 CornerPoint(const ObjectModel& model, uint16_t corner, bool twin) {
    const ObjectPoint& p = model.points[corner & CornerIndexMask];
    // Flag 2 marks a point on the mirror plane, which keeps its x. The others are negated in
    // unsigned arithmetic, because negating the lowest int32 would overflow.
    bool mirrored = twin && !(p.flags & 2);
    return {mirrored ? static_cast<int32_t>(0u - static_cast<uint32_t>(p.x)) : p.x, p.y, p.z};
}

// Parts drawn alpha-tested or alpha-blended are see-through to the pick.
bool SeeThrough(const ObjectModel& model, const ObjectTriangle& triangle, bool twinSide) {
    const ObjectGroup* group = model.Group(0, triangle.group);
    // A missing group, mapping, surface or texture counts as opaque, so a model with incomplete
    // materials can still be picked.
    if (!group || group->mappingIndex >= model.mappings.size()) return false;
    const TextureMapping& mapping = model.mappings[group->mappingIndex];
    int32_t surface = twinSide ? mapping.secondSurface : mapping.firstSurface;
    if (surface < 0 || surface >= static_cast<int32_t>(model.surfaces.size())) return false;
    uint8_t texture = model.surfaces[surface].textureIndex;
    return texture < model.textures.size() && GetTextureAlphaKind(model.textures[texture].name) != 0;
}

// Opaque triangles of a placed object's first level in world coordinates, three corners each: the model's own
// placement first, then the object's.
void PlacedTriangles(const PlacedObject& o, std::vector<FixedVec3>& corners) {
    // The caller reuses one vector for many objects. Clearing it before the early returns keeps
    // the previous object's triangles from being tested again for this one.
    corners.clear();
    const ObjectType* type = o.Type();
    if (!type || type->modelKind != 0 || !type->model || !gWorldServices.objectModel) return;
    const ObjectModel* found = gWorldServices.objectModel(type->model);
    if (!found) return;
    const ObjectModel& model = *found;
    FixedPlacement own, objectPlacement, placement;
    RotationZYXFixed(own.matrix, static_cast<uint16_t>(model.angles[2]), static_cast<uint16_t>(model.angles[0]),
                     static_cast<uint16_t>(model.angles[1]));
    own.position = {model.position[0], model.position[1], model.position[2]};
    o.ComputePlacement(objectPlacement, type->scale);
    ComposePlacement(objectPlacement, own, placement);
    size_t pointCount = model.points.size();
    for (const ObjectTriangle& t : model.triangles) {
        if (t.lod != 0 || t.part >= MaxModelParts) continue;
        bool inRange = true;
        // CornerPoint indexes the points without a check, so a triangle with even one corner out
        // of range is dropped here. The mask removes the flag bits that share the word with the
        // index.
        for (uint16_t c : t.corner) inRange = inRange && (c & CornerIndexMask) < pointCount;
        if (!inRange) continue;
        // The own side in file order; a mirrored copy runs backwards through the twins, facing the same way.
        for (int copy = 0; copy < ((t.flags & 1) ? 2 : 1); ++copy) {
            // The first corner alone decides which surface an own-side triangle uses, while the
            // points below take their side corner by corner. A mirrored copy uses the second
            // surface throughout.
            bool twinSide = copy == 1 || (t.corner[0] & CornerUsesTwin);
            if (SeeThrough(model, t, twinSide)) continue;
            for (int i = 0; i < 3; ++i) {
                // Mirroring reverses the winding, so corners 0, 1, 2 are read as 2, 1, 0. Without
                // this the normal would point inwards and RayTriangleTest would reject the copy as
                // a back face.
                uint16_t c = copy == 0 ? t.corner[i] : t.corner[2 - i];
                FixedVec3 p;
                TransformPoint(placement, CornerPoint(model, c, copy == 1 || (c & CornerUsesTwin)), p);
                corners.push_back(p);
            }
        }
    }
}

bool TestTriangles(const std::vector<FixedVec3>& corners, const FixedVec3& origin, const FloatVec3& d, SurfaceHit& hit) {
    bool any = false;
    for (size_t i = 0; i + 2 < corners.size(); i += 3)
        any |= RayTriangleTest(corners[i], corners[i + 1], corners[i + 2], origin, d, hit);
    return any;
}

}  // namespace

// Solves the quadratic for the entry and exit distances in metres. With a unit ray, a centre 10 m
// ahead and radius 2, b is 10 and disc is 100 - 96 = 4, giving 8 and 12. The near distance is
// negative when the origin lies inside the sphere. A limit of 0 means none; otherwise it is a
// 16.16 distance beyond which an entry is refused.
bool RaySphereTest(const FixedVec3& centre, float radius, const FloatVec3& d, float squaredLength,
                   const FixedVec3& origin, float& nearDistance, float& farDistance, int32_t limit) {
    double ox = (double(centre.x) - origin.x) * FixedUnit, oy = (double(centre.y) - origin.y) * FixedUnit;
    double oz = (double(centre.z) - origin.z) * FixedUnit;
    double b = ox * d.x + oy * d.y + oz * d.z;
    double disc = b * b - (ox * ox + oy * oy + oz * oz - double(radius) * radius) * squaredLength;
    // Written as negations so that NaN fails too. A ray that only touches the sphere is a miss,
    // and a zero direction is refused before it can divide.
    if (!(disc > 0) || !(squaredLength > 0)) return false;
    double root = std::sqrt(disc);
    double far = (b + root) / squaredLength;
    if (far <= 0) return false;
    double near = (b - root) / squaredLength;
    if (limit != 0 && near > limit * FixedUnit) return false;
    nearDistance = float(near);
    farDistance = float(far);
    return true;
}

// Accepts only front faces nearer than the hit passed in, so calling it over many triangles with
// one SurfaceHit leaves the nearest. The hit is written after the last test, so a miss leaves it
// as it was.
bool RayTriangleTest(const FixedVec3& a, const FixedVec3& b, const FixedVec3& c, const FixedVec3& origin,
                     const FloatVec3& d, SurfaceHit& hit) {
    auto sub = [](const FixedVec3& p, const FixedVec3& q) {
        return std::array<double, 3>{(double(p.x) - q.x) * FixedUnit, (double(p.y) - q.y) * FixedUnit, (double(p.z) - q.z) * FixedUnit};
    };
    auto cross = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    };
    auto dot = [](const std::array<double, 3>& u, const std::array<double, 3>& v) {
        return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    };
    std::array<double, 3> n = cross(sub(b, a), sub(c, b));
    double size = std::sqrt(dot(n, n));
    if (size <= 0.000001) return false;
    for (double& e : n) e /= size;
    std::array<double, 3> dir{d.x, d.y, d.z};
    double facing = dot(n, dir);
    // Back faces and triangles seen almost edge-on are refused, which also keeps the division
    // below away from zero.
    if (!(facing < -0.001)) return false;
    // For a floor at z 0 seen from 3 m straight above, the dot product is -3 and facing is -1, so
    // t is 3 m and S is 196608.
    double t = dot(n, sub(a, origin)) / facing;
    // The upper bound also keeps t * 65536 within 2^30, which fits an int32.
    if (!(t > 0 && t < MaxRayDistance)) return false;
    int32_t S = RoundToInt32(t * 65536);
    if (hit.hitDepth != 0 && S >= hit.hitDepth) return false;
    FixedVec3 P{origin.x + RoundToInt32(d.x * double(S)), origin.y + RoundToInt32(d.y * double(S)),
                origin.z + RoundToInt32(d.z * double(S))};
    const FixedVec3* corners[3] = {&a, &b, &c};
    for (int e = 0; e < 3; ++e) {
        const FixedVec3& from = *corners[e];
        const FixedVec3& to = *corners[(e + 1) % 3];
        // The point must lie on the inner side of each edge. Zero is accepted, so a ray through an
        // edge shared by two triangles does not slip between them.
        if (dot(n, cross(sub(to, from), sub(P, from))) < 0) return false;
    }
    hit.hitDepth = S;
    hit.hitPoint = P;
    hit.hitNormal = FloatVec3{float(n[0]), float(n[1]), float(n[2])};
    return true;
}

bool WorldGroundQuery::Query(const FixedVec3& from, const FixedVec3& to, GroundHit& out) {
    SurfaceHit hit;
    // The segment is handed over by its end and the vector leading to it, so from is the end and v
    // points from to towards from. Only objects whose xy bounds contain from are considered.
    FixedVec3 v{from.x - to.x, from.y - to.y, from.z - to.z};
    if (world_.FindSurfaceUnder(from, v, hit) == 0) return false;
    out.z = hit.hitPoint.z;
    out.surfaceKind = hit.hitMaterial ? hit.hitMaterial->surfaceKind : 0;
    out.marker = hit.hitMarker;
    return true;
}

// Asked several times a car and step (the learnt lines' ground points): the plain fields that rule out nearly
// every object come before the kind, which is a call per object.
int32_t World::FindSurfaceUnder(const FixedVec3& end, const FixedVec3& vector, SurfaceHit& hit) {
    hit.hitDepth = 0;
    const uint32_t configBit = GetConfigBit();
    for (auto& o : objects) {
        if (!InsideBoundsXY(end, *o) || o->sphereRadius == 0 || (o->configMask & configBit) == 0) continue;
        if (o->GetKind() != KindSweptSurface) continue;
        auto& w = static_cast<SweptSurface&>(*o);
        if (!w.HasMaterialClassStrips()) continue;
        // The return value is not needed: one hit is passed through all the surfaces, and a depth
        // still 0 at the end means that none was met.
        w.TestSegmentMaterialClass(end, vector, hit);
    }
    return hit.hitDepth;
}

// Returns the index of the nearest placed object hit, or -1. Swept surfaces are only collected as
// candidates, with the ray span to search for them. The placed pass must come first, because its
// hit depth lets the second pass drop surfaces whose sphere begins behind that object.
int World::CastRayAgainstObjects(const FixedVec3& origin, const FixedVec3& direction, float& nearOut,
                                 float& farOut, SurfaceHit& hit) {
    pick.candidates.clear();
    if (pick.candidates.capacity() < 4) pick.candidates.reserve(4);
    hit.hitDepth = 0;
    int result = -1;
    FloatVec3 d = ToFloat(direction);
    float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    float overallNear = 0, overallFar = 0;
    std::vector<FixedVec3> corners;
    int count = static_cast<int>(objects.size());
    for (int i = 0; i < count; ++i) {
        WorldObject& o = *objects[i];
        if (o.GetKind() != KindPlaced || o.sphereRadius == 0 || !IsVisible(o)) continue;
        float nearD = 0, farD = 0;
        if (!RaySphereTest(o.sphereCentre, float(o.sphereRadius * FixedUnit), d, squared, origin, nearD, farD, hit.hitDepth))
            continue;
        auto& p = static_cast<PlacedObject&>(o);
        const ObjectType* type = p.Type();
        if (!type || type->builtIn) continue;
        PlacedTriangles(p, corners);
        if (TestTriangles(corners, origin, d, hit)) result = i;
    }
    for (int i = 0; i < count; ++i) {
        WorldObject& o = *objects[i];
        if (o.GetKind() != KindSweptSurface || o.sphereRadius == 0 || !IsVisible(o)) continue;
        float nearD = 0, farD = 0;
        if (!RaySphereTest(o.sphereCentre, float(o.sphereRadius * FixedUnit), d, squared, origin, nearD, farD, hit.hitDepth))
            continue;
        auto& w = static_cast<SweptSurface&>(o);
        if (!w.HasMaterialClassStrips()) continue;
        if (!SegmentOverlapsBox(Along(origin, direction, nearD), Along(origin, direction, farD), w, w.zMin, w.zMax))
            continue;
        // The first candidate sets the span. Starting from the initial 0 instead, a candidate
        // entered at 20 m would make the search begin at the ray origin.
        if (pick.candidates.empty()) {
            overallNear = nearD;
            overallFar = farD;
        }
        overallNear = std::min(overallNear, nearD);
        overallFar = std::max(overallFar, farD);
        pick.candidates.push_back({i, nearD, farD, &o});
    }
    // Nothing behind the placed hit matters: candidates spanning 5 to 40 m with an object at 12 m
    // are searched only to 12.
    if (result >= 0) overallFar = std::min<float>(overallFar, float(hit.hitDepth * FixedUnit));
    pick.overallNear = overallNear;
    pick.overallFar = overallFar;
    nearOut = overallNear;
    farOut = overallFar;
    return result;
}

// Marches outwards in half-metre steps, testing the metre of ray behind each point, so
// neighbouring segments overlap by half. A near distance of 20 gives 19.5 to 20.5, then 20 to 21.
// The first step with a hit ends the search; otherwise the placed object's result stands.
int World::CastRayAgainstSurfaces(SurfaceHit& hit) {
    const FixedVec3 origin = pick.rayOrigin, direction = pick.rayDirection;
    float nearD = 0, farD = 0;
    int r = CastRayAgainstObjects(origin, direction, nearD, farD, hit);
    if (pick.candidates.empty()) return r;
    int32_t placedDistance = r >= 0 ? hit.hitDepth : 0;
    FloatVec3 d = ToFloat(direction);
    FixedVec3 metre = {direction.x, direction.y, direction.z};  // one metre of ray
    double h = nearD > 0 ? nearD : 0.5;
    while (h < farD) {
        h += 0.5;
        FixedVec3 point = Along(origin, direction, h);
        FixedVec3 back = Along(origin, direction, h - 1);
        int32_t h16 = RoundToInt32(h * 65536);
        // Segment depths are measured back from the point, so the placed hit is converted to that
        // scale: an object at 10.25 m with h 10.5 gives 16384. It is 0 when there is no such
        // object or it lies at or past the point.
        hit.hitDepth = (r < 0 || placedDistance >= h16) ? 0 : h16 - placedDistance;
        int result = -1;
        for (const PickCandidate& c : pick.candidates) {
            if (!(c.nearDistance < h && h - 1 < c.farDistance)) continue;
            auto& w = static_cast<SweptSurface&>(*c.object);
            if (!SegmentOverlapsBox(back, point, w, w.zMin, w.zMax)) continue;
            // The segment test writes into hit before the facing is known. The copy lets a surface
            // seen from below be undone without losing an earlier candidate's hit.
            SurfaceHit before = hit;
            if (!w.TestSegmentMaterialClass(point, metre, hit)) continue;
            if (hit.hitNormal.x * d.x + hit.hitNormal.y * d.y + hit.hitNormal.z * d.z >= 0) {
                hit = before;  // seen from below
                continue;
            }
            result = c.index;
        }
        if (result >= 0) {
            // Turns the depth back into a distance from the ray origin: h 10.5 and depth 16384
            // give 671744, or 10.25 m.
            hit.hitDepth = h16 - hit.hitDepth;
            return result;
        }
        // The step overwrote the depth, so the placed object's distance is put back for the final
        // return.
        hit.hitDepth = placedDistance;
    }
    return r;
}

// Returns the player of the nearest car hit, or 0 for none, with the distance left in hit. The
// sphere test skips cars that begin beyond the best hit so far.
int World::CastRayAgainstCars(const FixedVec3& origin, const FixedVec3& direction, SurfaceHit& hit) {
    hit.hitDepth = 0;
    if (!pickCars) return 0;
    FloatVec3 d = ToFloat(direction);
    float squared = d.x * d.x + d.y * d.y + d.z * d.z;
    int player = 0;
    int slots = pickCars->SlotCount();
    for (int slot = 0; slot < slots; ++slot) {
        PickCar car;
        if (!pickCars->Car(slot, car)) continue;
        float nearD = 0, farD = 0;
        if (!RaySphereTest(car.position, car.radius, d, squared, origin, nearD, farD, hit.hitDepth)) continue;
        bool any = false;
        for (int i = 0; car.corners && i + 2 < car.cornerCount; i += 3)
            any |= RayTriangleTest(car.corners[i], car.corners[i + 1], car.corners[i + 2], origin, d, hit);
        if (any) player = car.playerId;
    }
    return player;
}

void World::PickObjectOrGround() {
    SurfaceHit hit;
    int i = CastRayAgainstSurfaces(hit);
    if (i >= 0) {
        pick.surfaceIndex = i;
        pick.surfaceDistance = hit.hitDepth;
        pick.surfacePoint = hit.hitPoint;
        pick.surfaceNormal = hit.hitNormal;
        pick.state = 2;
        return;
    }
    const FixedVec3& o = pick.rayOrigin;
    const FixedVec3& d = pick.rayDirection;
    // The ray must head for the plane: downwards from above, upwards otherwise. A level ray never
    // meets it.
    if (d.z == 0 || (o.z > 0) != (d.z < 0)) {
        pick.state = 1;
        return;
    }
    // The 16.16 scales cancel: a height of 196608 and d.z of -32768 give 6 m along the ray.
    double s = -double(o.z) / d.z;  // metres along the ray
    FixedVec3 point = Along(o, d, s);
    // Rounding in Along can leave a small height, so the point is put exactly on the plane.
    point.z = 0;
    pick.surfaceIndex = -1;
    pick.surfaceDistance = Length3D(point.x - o.x, point.y - o.y, point.z - o.z);
    pick.surfacePoint = point;
    pick.surfaceNormal = FloatVec3{0, 0, 1};
    pick.state = 2;
}

bool World::PickFromView(bool withCars) {
    FixedVec3 direction{0, 0, 0}, camera{0, 0, 0};
    FloatVec3 forward{0, 0, 0};
    float scale = 1;
    if (!pickView || !pickView->MouseRay(direction, camera, forward, scale) || !(scale > 0)) {
        pick.state = 1;
        return false;
    }
    FloatVec3 d = ToFloat(direction);
    double cosine = double(d.x) * forward.x + double(d.y) * forward.y + double(d.z) * forward.z;
    double move = 0.25 / scale;
    // Dividing by the cosine keeps the start at the same depth ahead of the camera: with scale 1
    // and cosine 0.5 the ray moves 0.5 m to gain 0.25. The 0.125 floor keeps the move below 2 /
    // scale.
    if (cosine > 0.125) move /= cosine;
    FixedVec3 origin = Along(camera, direction, move);
    bool same = direction.x == pick.rayDirection.x && direction.y == pick.rayDirection.y &&
                direction.z == pick.rayDirection.z && origin.x == pick.rayOrigin.x && origin.y == pick.rayOrigin.y &&
                origin.z == pick.rayOrigin.z;
    // An unchanged ray keeps the surface result and saves the march. The cars below are tested
    // again in each call that asks for them.
    if (!same) {
        pick.state = 0;
        pick.rayDirection = direction;
        pick.rayOrigin = origin;
    }
    if (withCars) {
        SurfaceHit hit;
        pick.carPlayer = CastRayAgainstCars(origin, direction, hit);
        pick.carDistance = hit.hitDepth;
        pick.carPoint = hit.hitPoint;
        pick.carNormal = hit.hitNormal;
    }
    return true;
}

bool World::GetPickResult(bool withCars) {
    if (pick.state == 0) PickObjectOrGround();
    // A car must be strictly nearer, so at equal distance the surface wins. finalPlayer 0 tells
    // the caller that the point is not on a car.
    if (withCars && pick.carPlayer != 0 && (pick.state == 1 || pick.carDistance < pick.surfaceDistance)) {
        pick.finalPlayer = pick.carPlayer;
        pick.finalPoint = pick.carPoint;
        pick.finalNormal = pick.carNormal;
        return true;
    }
    if (pick.state == 1) return false;
    pick.finalPlayer = 0;
    pick.finalPoint = pick.surfacePoint;
    pick.finalNormal = pick.surfaceNormal;
    return true;
}

void World::FreePickList() {
    pick.candidates.clear();
    // clear keeps the capacity, so the memory is given back by this separate request.
    pick.candidates.shrink_to_fit();
}
