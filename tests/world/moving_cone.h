// A movable cone made in code for the tests of struck objects: a solid-hull type of one world, cones of it placed
// with their rigid bodies, and the rotations that knock them over.
#pragma once

#include <cmath>
#include <memory>

#include "physics/solid_hull.h"
#include "world/world.h"
#include "world/world_object.h"

namespace conetest {

inline int32_t Fx(double metres) { return RoundToInt32(metres * 65536.0); }

// A cone standing on its base: the side runs from the apex down to the rim (so it faces outwards), the base from
// the rim in to the axis (facing down). Both edges carry the physics hull; the base draws with baseMaterial (a
// material the world lacks leaves it open).
inline std::unique_ptr<SolidHull> Cone(double height, double radius, int segments, int material, int baseMaterial) {
    auto h = std::make_unique<SolidHull>();
    h->points = {{0.0f, float(height)}, {float(radius), 0.0f}, {0.0f, 0.0f}};
    h->pointCount = 3;
    h->edges = {HullEdge{int16_t(material), 1, 0, 0, 0, 1}, HullEdge{int16_t(baseMaterial), 1, 0, 0, 1, 2}};
    h->edgeCount = 2;
    h->segments = segments;
    return h;
}

// The world's only type: a light movable solid hull with a cone's constants.
inline void MakeConeType(World& world, SolidHull& hull) {
    world.types.resize(1);
    ObjectType& t = world.types[0];
    t = ObjectType{};
    t.modelKind = 1;
    t.scale = 1.0f;
    t.movableClass = 2;
    t.contact[0] = 6000;
    t.contact[1] = 0.6f;
    t.contact[2] = 200;
    t.mass = 10;
    t.model = &hull;
}

// A cone of type 0 placed at (x, y) with its body (the physics' body maker must be installed).
inline PlacedObject& AddCone(World& world, double x, double y) {
    auto o = std::make_unique<PlacedObject>(Fx(x), Fx(y));
    o->typeIndex = 0;
    PlacedObject& p = *o;
    world.objects.push_back(std::move(o));
    p.Place();
    p.CreateBody();
    return p;
}

// Rotation about a unit axis by an angle (right-handed), as rows acting on column vectors.
inline FloatMat3 AxisRotation(double ax, double ay, double az, double angle) {
    const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
    const double r[3][3] = {{t * ax * ax + c, t * ax * ay - s * az, t * ax * az + s * ay},
                            {t * ax * ay + s * az, t * ay * ay + c, t * ay * az - s * ax},
                            {t * ax * az - s * ay, t * ay * az + s * ax, t * az * az + c}};
    FloatMat3 m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = float(r[i][j]);
    return m;
}

// Frees the cones' bodies and forgets the type's model (the test owns it) before the world goes.
inline void ReleaseCones(World& world) {
    for (auto& o : world.objects)
        if (o->GetKind() == KindPlaced) static_cast<PlacedObject&>(*o).FreeBody();
    for (ObjectType& t : world.types) t.model = nullptr;
}

}  // namespace conetest
