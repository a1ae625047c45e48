// What placed objects ask of the physics: the profile of a solid-hull type, and the rigid bodies of movable
// objects. The physics installs a PlacedBodyMaker; without one (a dedicated host, tests of the world alone)
// no object gets a body and every object stays where the file put it.
// Positions are 16.16 metres; the orientation's columns are the body axes in world coordinates.
#pragma once

#include <cstdint>
#include <vector>

#include "core/fixed_math.h"

class PlacedObject;
class RigidBody;
struct CollisionHull;
struct ObjectType;

// The profile of a solid hull: (radius, height) points in metres turned about the vertical axis.
struct HullProfile {
    struct Point {
        float radius, height;
    };
    std::vector<Point> points;
    int32_t* segments = nullptr;  // the type's own segment count (raised to 5 by Place)
    std::vector<int16_t> materials;  // the track material of each edge
};

struct PlacedBodySpec {
    PlacedObject* owner = nullptr;
    const ObjectType* type = nullptr;
    const CollisionHull* hull = nullptr;  // object models: built from the lowest level; null for solid hulls
    bool solid = false;                   // movable class 2: other bodies run into it
    float stiffness = 0, friction = 0, damping = 0;  // the type's contact constants in that order
    float mass = 0;                                  // kg
    FloatMat3 orientation{};                         // Z(heading) x X(pitch) x Y(roll)
    FixedVec3 position{0, 0, 0};
};

class PlacedBodyMaker {
public:
    virtual ~PlacedBodyMaker() = default;
    // An initialised body at rest with the hull's points and faces (or the type's solid hull checked for the
    // physics); null with the refusal text (": No physics - ...") when the shape is refused.
    virtual RigidBody* Create(const PlacedBodySpec& spec, const char*& reason) = 0;
    virtual void Free(RigidBody* body) = 0;
    // Ground circle of the body: its position and radius (m).
    virtual void Circle(const RigidBody& body, int32_t& x, int32_t& y, float& radius) const = 0;
};

extern PlacedBodyMaker* gPlacedBodyMaker;  // installed by the physics; null resets

// Copies a collision hull into the body's own points and faces; false (the body unchanged) when a count or a
// corner is out of range.
bool TakeCollisionHull(const CollisionHull& hull, RigidBody& body);
