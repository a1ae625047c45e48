// What the rigid bodies and the physics world need of their neighbours, behind narrow interfaces:
// the loaded world (grids, object tests, movable objects), the race, the game-packet queue, the error line and
// the sound stream. Every pointer may be null: without a world bodies meet the plane z = 0, without a race there
// are no player slots, without a sound device the stream is left alone; the hooks default to doing nothing.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "core/fixed_math.h"

class WorldObject;
class RigidBody;
class CarBody;
struct ContactPoint;
struct TrackMaterial;

// Called for each grid entry met while walking the cells covered by a circle: row by row, columns within a row.
// An object may be met once per cell it lies in.
using GridObjectVisitor = void (*)(void* context, WorldObject* object);

// A box around segments, in metres as the segment tests take them, and the longest ground reach among the
// segments (|x| + |y| of a segment, and a metre).
struct SegmentBox {
    double minX, maxX, minY, maxY, minZ, maxZ;
    double reach;

    static SegmentBox Everywhere() {
        constexpr double Far = std::numeric_limits<double>::infinity();
        return {-Far, Far, -Far, Far, -Far, Far, Far};
    }
    // Nothing yet: the first segment added sets every side.
    static SegmentBox Empty() {
        constexpr double Far = std::numeric_limits<double>::infinity();
        return {Far, -Far, Far, -Far, Far, -Far, 0};
    }
    void Add(const SegmentBox& b) {
        minX = std::min(minX, b.minX), maxX = std::max(maxX, b.maxX);
        minY = std::min(minY, b.minY), maxY = std::max(maxY, b.maxY);
        minZ = std::min(minZ, b.minZ), maxZ = std::max(maxZ, b.maxZ);
        reach = std::max(reach, b.reach);
    }
    bool Overlaps(const SegmentBox& b) const {
        return maxX >= b.minX && minX <= b.maxX && maxY >= b.minY && minY <= b.maxY && maxZ >= b.minZ &&
               minZ <= b.maxZ;
    }
};

// The box of the segment from end - vector to end (16.16).
inline SegmentBox SegmentBoxOf(const FixedVec3& end, const FixedVec3& vector) {
    const double ex = end.x * FixedUnit, ey = end.y * FixedUnit, ez = end.z * FixedUnit;
    const double vx = vector.x * FixedUnit, vy = vector.y * FixedUnit, vz = vector.z * FixedUnit;
    const double bx = ex - vx, by = ey - vy, bz = ez - vz;
    return {std::min(ex, bx), std::max(ex, bx), std::min(ey, by), std::max(ey, by), std::min(ez, bz),
            std::max(ez, bz), std::fabs(vx) + std::fabs(vy) + 1.0};
}

class CollisionWorld {
public:
    virtual ~CollisionWorld() = default;

    virtual float Gravity() const = 0;             // m/s^2, negative
    virtual FloatVec3 WindVelocity() const = 0;    // m/s
    // Static grid: solid entries and contact (obstacle) entries; moving grid: movable objects at rest.
    virtual void WalkSolidEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit, void* context) = 0;
    virtual void WalkContactEntries(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit,
                                    void* context) = 0;
    virtual void WalkMovingObjects(const FixedVec3& centre, int32_t radius, GridObjectVisitor visit,
                                   void* context) = 0;

    virtual void GetBounds(WorldObject* object, int32_t& minX, int32_t& maxX, int32_t& minY, int32_t& maxY) = 0;
    virtual FixedVec3 GetPosition(WorldObject* object) = 0;
    virtual int ContactRadius(WorldObject* object) = 0;  // cm; 0 when the object is no obstacle
    virtual bool MayTouch(WorldObject* object, int32_t x, int32_t y, int32_t margin) = 0;
    // Fills the point's hit fields as CastIntoFaces does: the deepest surface along `vector` back from `end`.
    virtual void TestSegment(WorldObject* object, bool early, const FixedVec3& end, const FixedVec3& vector,
                             ContactPoint& hit) = 0;
    virtual bool IsMarkedMaterial(const TrackMaterial* material) = 0;  // bit 0 of its first byte
    // A first cut for the segment tests of one body against one object, all its segments within `segments`:
    // false when no such segment can meet the object (TestSegment would leave every point as it was); else
    // `near` is a box that every such segment meeting the object overlaps.
    virtual bool SegmentsMayMeet(WorldObject*, const SegmentBox& /*segments*/, SegmentBox& near) {
        near = SegmentBox::Everywhere();
        return true;
    }

    // Movable placed objects.
    virtual RigidBody* BodyOf(WorldObject* object) = 0;  // null when it has none
    virtual void AddToGrid(WorldObject* object) = 0;
    virtual void RemoveFromGrid(WorldObject* object) = 0;
    virtual void AddMovedObject(WorldObject* object) = 0;
    virtual void RemoveMovedObject(WorldObject* object) = 0;  // keeps the order of the rest
    virtual int MovedObjectCount() = 0;
    virtual WorldObject* MovedObject(int index) = 0;
    virtual bool IsResting(WorldObject* object) = 0;
    virtual void SetResting(WorldObject* object, bool resting) = 0;
    virtual bool IsHidden(WorldObject* object) = 0;
    virtual void SetHidden(WorldObject* object, bool hidden) = 0;
    virtual void RebuildBody(WorldObject* object) = 0;  // frees the body, builds it at the object's own placement
    virtual bool IsLayoutObject(WorldObject* object) = 0;
    virtual int TypeIndex(WorldObject* object) = 0;
};

class PhysicsRace {
public:
    virtual ~PhysicsRace() = default;

    virtual int SlotCount() const = 0;
    virtual CarBody* SlotCar(int slot) const = 0;          // null when the slot has no car
    virtual int PlayerIdOf(const CarBody* car) const = 0;  // -1 when the car has no player slot
    virtual uint32_t StepCount() const = 0;                // the race step counter
    virtual bool IsHotLapSession() const = 0;
    virtual bool IsHotLapTimed() const = 0;
    virtual void InvalidateHotLap(int reason) = 0;  // reason 2: "object"
    virtual bool LayoutDefinesStart() const = 0;
    virtual void ReportObjectHit(const FixedVec3& position, float radius) = 0;
    virtual void OnCarCollision(CarBody* a, CarBody* b) = 0;  // for a running lesson that watches either car
    virtual bool IsVotePending() const = 0;
    virtual int VoteCountdown() const = 0;
};

// The streaming buffer of the sound mixer: 28224 frames of 16-bit stereo, looping.
class SoundStreamDevice {
public:
    virtual ~SoundStreamDevice() = default;

    virtual bool IsRunning() const = 0;  // sound runs and has its streaming buffer
    virtual float SpeedFactor() const = 0;
    virtual bool IsPaused() const = 0;
    virtual float LatencySeconds() const = 0;
    virtual bool IsStreaming() const = 0;
    virtual float VoicesSpeedFactor() const = 0;
    virtual void RebuildVoices(float speedFactor) = 0;
    virtual void StartStream() = 0;                             // looping
    virtual int GetCurrentPosition(uint32_t& playBytes) = 0;    // 0 or an error code
    virtual int Lock(uint32_t offsetBytes, uint32_t bytes, void*& data) = 0;  // 0 or an error code
    virtual void Unlock(void* data, uint32_t bytes) = 0;
    virtual void MixSoundBlock(void* data) = 0;  // 441 frames
    virtual float MasterVolume() const = 0;
    virtual void SetMasterVolume(float volume) = 0;
    virtual void ReportError(const char* text, int code) = 0;
};

struct PhysicsServices {
    CollisionWorld* world;
    PhysicsRace* race;
    SoundStreamDevice* sound;
    void (*queueGamePacket)(const uint8_t* packet, int length);  // appends to the outgoing bundle
};

extern PhysicsServices gPhysicsServices;  // set by the game session; cleared when it ends

void ResetPhysicsServices();  // no world, no race, no sound; hooks that do nothing
