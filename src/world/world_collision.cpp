/*
 * Lets the physics query and change one World through the CollisionWorld interface, without
 * knowing the world's own classes. The three walks turn a centre and radius into a range of grid
 * cells and hand each stored object to a visitor, and the per-object calls then answer for a
 * single object. Calls that suit just some kinds go through two checked casts and give a neutral
 * answer for the rest. The adapter keeps a reference to its world, so it must be detached before
 * that world is destroyed. Attaching publishes the adapter in gPhysicsServices and detaching
 * withdraws it.
 */
#include "world/world_collision.h"

#include <algorithm>
#include <memory>

#include "physics/contact_points.h"
#include "world/placed_body.h"
#include "world/world.h"
#include "world/world_model_hooks.h"

namespace {

std::unique_ptr<WorldCollision> gAttachedWorld;  // the adapter gPhysicsServices.world points at, if any

// The kind is checked before the cast, so a null pointer or another kind of object comes back as
// null and callers need a single test.
PlacedObject* Placed(WorldObject* object) {
    return object && object->GetKind() == KindPlaced ? static_cast<PlacedObject*>(object) : nullptr;
}

LodWorldObject* WithLevels(WorldObject* object) {
    return object && object->HasLod() ? static_cast<LodWorldObject*>(object) : nullptr;
}

}  // namespace

PlacedBodyMaker& ObjectBodyMaker();  // placed_body_maker.cpp

float WorldCollision::Gravity() const { return world_.gravity; }

FloatVec3 WorldCollision::WindVelocity() const { return {world_.windX, world_.windY, 0.0f}; }

// Cells are visited row by row. Nothing here filters repeats: an object listed in several cells of
// the range reaches the visitor once for each of them.
void WorldCollision::WalkSolidEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit,
                                      void* context) {
    int c0, c1, r0, r1;
    // The four bounds start uninitialised, so a false result has to end the walk before they are
    // read.
    if (!world_.GetGridCells(c0, c1, r0, r1, centre.x, centre.y, radius)) return;
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            int count = 0;
            WorldObject* const* entries = world_.SolidEntries(row * GridColumns + column, count);
            for (int i = 0; i < count; ++i) visit(context, entries[i]);
        }
}

void WorldCollision::WalkContactEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit,
                                        void* context) {
    int c0, c1, r0, r1;
    if (!world_.GetGridCells(c0, c1, r0, r1, centre.x, centre.y, radius)) return;
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            int count = 0;
            WorldObject* const* entries = world_.ContactEntries(row * GridColumns + column, count);
            for (int i = 0; i < count; ++i) visit(context, entries[i]);
        }
}

// Moving objects are kept in one linked list per cell: heads holds the first pool index, next the
// following one, and a negative index ends the list. The visitor must not change the pool, because
// the entry is a reference into it and its next link is read after the visit.
void WorldCollision::WalkMovingObjects(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit,
                                       void* context) {
    int c0, c1, r0, r1;
    if (!world_.GetGridCells(c0, c1, r0, r1, centre.x, centre.y, radius)) return;
    const ObjectGrids& g = world_.grids;
    const int32_t poolSize = static_cast<int32_t>(g.pool.size());
    for (int row = r0; row <= r1; ++row)
        for (int column = c0; column <= c1; ++column) {
            int32_t e = g.heads[row * GridColumns + column];
            // A list never holds more entries than the pool; a bad link ends the walk.
            for (int32_t steps = 0; e >= 0 && e < poolSize && steps < poolSize; ++steps) {
                const MovingGridEntry& entry = g.pool[static_cast<size_t>(e)];
                if (entry.object) visit(context, entry.object);
                e = entry.next;
            }
        }
}

void WorldCollision::GetBounds(WorldObject* object, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) {
    minX = object->boundsMinX;
    maxX = object->boundsMaxX;
    minY = object->boundsMinY;
    maxY = object->boundsMaxY;
}

FixedVec3 WorldCollision::GetPosition(WorldObject* object) {
    FixedVec3 position{0, 0, 0};
    float heading = 0;
    object->GetPlacement(position, heading);
    return position;
}

int WorldCollision::ContactRadius(WorldObject* object) { return object->contactRadius; }

bool WorldCollision::MayTouch(WorldObject* object, int32_t x, int32_t y, int32_t margin) {
    return object->MayTouch(x, y, margin);
}

// The contact held so far is copied into a SurfaceHit, so the object's test starts from the
// present depth, and is copied back on a hit alone. After a miss the caller's contact is
// unchanged.
void WorldCollision::TestSegment(WorldObject* object, bool early, const FixedVec3& end, const FixedVec3& vector,
                                 ContactPoint& hit) {
    SurfaceHit s;
    s.hitPoint = hit.hitPoint;
    s.hitNormal = hit.hitNormal;
    s.hitMaterial = hit.hitMaterial;
    s.hitDepth = hit.hitDepth;
    s.hitMarker = hit.hitMarker;
    int met = early ? object->TestSegmentEarly(end, vector, s, nullptr) : object->TestSegment(end, vector, s, nullptr);
    if (!met) return;
    hit.hitPoint = s.hitPoint;
    hit.hitNormal = s.hitNormal;
    hit.hitMaterial = s.hitMaterial;
    // The segment met the world, so a body recorded by an earlier contact must not stay with the
    // new one.
    hit.hitBody = nullptr;
    hit.hitDepth = s.hitDepth;
    hit.hitMarker = s.hitMarker;
}

// A swept surface can rule the segments out or narrow them to a box. For other kinds, and for
// null, the answer is true with an unbounded box, which leaves the decision to the full test.
bool WorldCollision::SegmentsMayMeet(WorldObject* object, const SegmentBox& segments, SegmentBox& near) {
    if (object && object->GetKind() == KindSweptSurface)
        return static_cast<const SweptSurface*>(object)->SegmentsMayMeet(segments, near);
    near = SegmentBox::Everywhere();
    return true;
}

bool WorldCollision::IsMarkedMaterial(const TrackMaterial* material) { return material && (material->flags & 1); }

RigidBody* WorldCollision::BodyOf(WorldObject* object) {
    PlacedObject* p = Placed(object);
    return p ? p->body : nullptr;
}

void WorldCollision::AddToGrid(WorldObject* object) {
    if (object) world_.AddToGrid(*object);
}

void WorldCollision::RemoveFromGrid(WorldObject* object) {
    if (object) world_.RemoveFromGrid(*object);
}

void WorldCollision::AddMovedObject(WorldObject* object) {
    if (object) world_.AddMovedObject(*object);
}

// Compares pointers alone, so an object that is not listed changes nothing. Erasing moves later
// entries down by one, so a loop over MovedObject must look at the same index again after a
// removal.
void WorldCollision::RemoveMovedObject(WorldObject* object) {
    auto& list = world_.grids.moved;
    auto it = std::find(list.begin(), list.end(), object);
    if (it != list.end()) list.erase(it);
}

int WorldCollision::MovedObjectCount() { return static_cast<int>(world_.grids.moved.size()); }

WorldObject* WorldCollision::MovedObject(int index) {
    const auto& list = world_.grids.moved;
    if (index < 0 || index >= static_cast<int>(list.size())) return nullptr;
    return list[static_cast<size_t>(index)];
}

bool WorldCollision::IsResting(WorldObject* object) {
    LodWorldObject* l = WithLevels(object);
    return l && l->resting;
}

void WorldCollision::SetResting(WorldObject* object, bool resting) {
    if (LodWorldObject* l = WithLevels(object)) l->resting = resting ? 1 : 0;
}

bool WorldCollision::IsHidden(WorldObject* object) {
    LodWorldObject* l = WithLevels(object);
    return l && l->hidden;
}

void WorldCollision::SetHidden(WorldObject* object, bool hidden) {
    if (LodWorldObject* l = WithLevels(object)) l->hidden = hidden ? 1 : 0;
}

// A pointer obtained from BodyOf before this call must be fetched again afterwards.
void WorldCollision::RebuildBody(WorldObject* object) {
    if (PlacedObject* p = Placed(object)) p->CreateBody();  // frees the old body first
}

bool WorldCollision::IsLayoutObject(WorldObject* object) {
    PlacedObject* p = Placed(object);
    return p && (p->objectFlags & 0x10);
}

// The answer -1 can mean that the object is not a placed one or that it is a placed one without a
// type.
int WorldCollision::TypeIndex(WorldObject* object) {
    PlacedObject* p = Placed(object);
    return p ? p->typeIndex : -1;
}

void InstallWorldPhysicsServices() {
    InstallWorldModelHooks();
    gPlacedBodyMaker = &ObjectBodyMaker();
}

void AttachWorldToPhysics(World& world) {
    // Withdrawn first, so that the services do not point at the old adapter while the assignment
    // below destroys it.
    DetachWorldFromPhysics();
    gAttachedWorld = std::make_unique<WorldCollision>(world);
    gPhysicsServices.world = gAttachedWorld.get();
}

void DetachWorldFromPhysics() {
    // The shared pointer is cleared before the adapter is freed, and only if it is ours: a
    // different CollisionWorld put there by other code stays in place.
    if (gPhysicsServices.world == gAttachedWorld.get()) gPhysicsServices.world = nullptr;
    gAttachedWorld.reset();
}
