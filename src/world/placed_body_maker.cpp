// Rigid bodies of movable placed objects: the collision hull of an object model or the physics hull of a
// solid hull, initialised at rest at the object's placement.
#include <cstring>
#include <memory>

#include "graphics/collision_mesh.h"
#include "core/vector_maths.h"
#include "physics/rigid_body.h"
#include "world/placed_body.h"
#include "world/world_model_hooks.h"
#include "world/object_type.h"
#include "world/world_object.h"

using namespace vecmath;

namespace {

// Builds a rigid body at rest from a placed object's spec. Create fills points and faces either
// from the collision hull, through TakeCollisionHull, or from the type's solid hull, then gives
// both the same treatment: contact constants, extents, mass, pose, and last the world-space points
// and normals, which need the pose. A refused shape returns null with a reason text.
constexpr const char* NoTriangles = ": No physics - No triangles";

class ObjectBodies final : public PlacedBodyMaker {
public:
    RigidBody* Create(const PlacedBodySpec& spec, const char*& reason) override {
        auto body = std::make_unique<RigidBody>();
        if (spec.hull) {
            if (!TakeCollisionHull(*spec.hull, *body)) {
                reason = NoTriangles;
                return nullptr;
            }
        } else {
            if (!spec.type || spec.type->modelKind != 1) {
                reason = NoTriangles;
                return nullptr;
            }
            const char* result = BuildSolidHullBody(spec.type->model, *body, spec.type->scale);
            if (std::strcmp(result, ": OK") != 0) {
                reason = result;
                return nullptr;
            }
        }
        // A hull with zero triangles can pass TakeCollisionHull, which refuses only negative,
        // oversized or inconsistent counts, so an empty body is caught here.
        if (body->faceCount == 0) {
            reason = NoTriangles;
            return nullptr;
        }
        body->InitBase(spec.solid, false, spec.owner);
        body->stiffness = spec.stiffness;
        body->friction = spec.friction;
        body->damping = spec.damping;
        body->ComputeExtents();
        body->ComputeMassFromFaces(spec.mass);
        body->orientation = body->predictedOrientation = spec.orientation;
        body->position = body->predictedPosition = spec.position;
        body->ResetMotion();
        // The centre of mass is rotated but not moved, so fromCentre is an offset in world axes.
        // With no rotation, a point at x = 2 m and a centre at 0.5 m give 1.5 m.
        FloatVec3 com = Mul(body->predictedOrientation, body->centreOfMass);
        for (int i = 0; i < body->pointCount; ++i) {
            ContactPoint& p = body->points[i];
            FloatVec3 w = Mul(body->predictedOrientation, p.local);
            p.ClearSearch();
            p.predicted = FixedAdd(body->predictedPosition, ToFixed(w));
            p.fromCentre = ToFixed(Sub(w, com));
        }
        for (int i = 0; i < body->faceCount; ++i)
            body->faces[i].worldNormal = Mul(body->predictedOrientation, body->faces[i].localNormal);
        reason = nullptr;
        // Ownership passes to the caller, who returns the body through Free; on the early returns
        // above the unique_ptr deletes it.
        return body.release();
    }

    void Free(RigidBody* body) override { delete body; }

    void Circle(const RigidBody& body, int32_t& x, int32_t& y, float& radius) const override {
        x = body.position.x;
        y = body.position.y;
        radius = body.boundingRadius;
    }
};

ObjectBodies gObjectBodies;

}  // namespace

PlacedBodyMaker& ObjectBodyMaker() { return gObjectBodies; }

// All counts and corners are checked before AllocatePoints, the first step that touches the body.
// Corners are unsigned, so only their upper end needs a test.
bool TakeCollisionHull(const CollisionHull& hull, RigidBody& body) {
    if (hull.pointCount < 0 || hull.pointCount > MaxHullPoints || hull.triangleCount < 0 ||
        hull.triangleCount > MaxHullTriangles)
        return false;
    for (int i = 0; i < hull.triangleCount; ++i)
        for (uint8_t c : hull.triangles[i].corner)
            if (c >= hull.pointCount) return false;
    if (!body.AllocatePoints(hull.pointCount, hull.triangleCount)) return false;
    for (int i = 0; i < hull.pointCount; ++i)
        body.points[i].local = {hull.points[i].x, hull.points[i].y, hull.points[i].z};
    for (int i = 0; i < hull.triangleCount; ++i) {
        const HullTriangle& t = hull.triangles[i];
        body.faces[i] = BodyFace{{t.normal[0], t.normal[1], t.normal[2]}, {0, 0, 0}, {t.corner[0], t.corner[1], t.corner[2]}};
    }
    return true;
}


