// Bodies and neighbours built in code for the rigid-body tests.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "support/null_world.h"
#include "physics/car_body.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "physics/rigid_body.h"

inline void ResetPhysicsForTest() {
    ResetRigidBodyGlobals();
    ResetPhysicsServices();
    ResetPhysicsWorldGlobals();
}

// A closed cube shell of side `side` centred on `centre` (body axes), corners as contact points.
inline void BuildCube(RigidBody& body, float side, float density, FloatVec3 centre = {0, 0, 0}) {
    body.AllocatePoints(8, 12);
    float h = side * 0.5f;
    for (int i = 0; i < 8; ++i)
        body.points[i].local = {centre.x + ((i & 1) ? h : -h), centre.y + ((i & 2) ? h : -h),
                                centre.z + ((i & 4) ? h : -h)};
    // Two triangles per side; each quad is listed so that its corners run counter-clockwise from outside.
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    int f = 0;
    for (const auto& q : quads) {
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris) {
            BodyFace& face = body.faces[f++];
            for (int k = 0; k < 3; ++k) face.corner[k] = t[k];
            const FloatVec3& a = body.points[t[0]].local;
            const FloatVec3& b = body.points[t[1]].local;
            const FloatVec3& c = body.points[t[2]].local;
            FloatVec3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
            FloatVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            face.localNormal = {n.x / len, n.y / len, n.z / len};
        }
    }
    body.ComputeMassFromFaces(density);
    body.ComputeExtents();
}

// A solid, awake cube body without owner, resting its centre at `at` (metres).
inline void MakeCubeBody(RigidBody& body, float side, float mass, FloatVec3 at) {
    body.InitBase(true, true, nullptr);
    BuildCube(body, side, mass / (6.0f * side * side));
    body.stiffness = 20000.0f;
    body.damping = 250.0f;
    body.friction = 0.5f;
    body.position = {RoundToInt32(at.x * 65536.0), RoundToInt32(at.y * 65536.0), RoundToInt32(at.z * 65536.0)};
    body.predictedPosition = body.position;
    body.ResetMotion();
}

inline float Metres(int32_t v) { return static_cast<float>(v) / 65536.0f; }

// One full step of a body driven on its own, in the order of the physics world.
inline void StepAlone(RigidBody& body, float gravity = -9.81f) {
    body.PrepareStep(0.01f);
    body.FindWorldContacts(0.01f, 0);
    body.Step(0.01f, gravity);
}

// A car as the world step sees it; records what the step asks of it.
class FakeCar : public CarBody {
public:
    FakeCar() {
        InitBase(true, true, nullptr);
        mass = 1000.0f;
        inverseInertia = {{{0.001f, 0, 0}, {0, 0.001f, 0}, {0, 0, 0.001f}}};
        boundingRadius = 2.0f;
        extents[0] = 2.0f;
        extents[1] = -2.0f;
        extents[2] = 1.0f;
        extents[3] = -1.0f;
        extents[4] = 1.0f;
        ResetMotion();
    }
    bool HasWakeReason() const override { return wakeReason; }
    int32_t SumControlInputs() const override { return controlSum; }
    void UpdateBlinkTimer() override { ++blinks; }
    void HandleCarToggleRequests() override { ++toggles; }
    void RestStep() override { ++restSteps; }
    void WriteInfoRecord(uint8_t* out) const override {
        for (int i = 0; i < 16; ++i) out[i] = static_cast<uint8_t>(infoByte + i);
    }
    void WriteCompactRecord(uint8_t* out) const override {
        for (int i = 0; i < 8; ++i) out[i] = static_cast<uint8_t>(infoByte + 0x40 + i);
    }
    void ClearNearbyObjects() override { ++nearbyClears; }
    void OfferNearbyObject(WorldObject*) override { ++nearbyOffers; }

    bool wakeReason = false;
    int32_t controlSum = 0;
    int blinks = 0, toggles = 0, restSteps = 0, nearbyClears = 0, nearbyOffers = 0;
    uint8_t infoByte = 0x10;
};

// A race of player slots with cars; records what the physics asks of it.
class FakeRace : public PhysicsRace {
public:
    int SlotCount() const override { return static_cast<int>(cars.size()); }
    CarBody* SlotCar(int slot) const override { return cars[static_cast<size_t>(slot)]; }
    int PlayerIdOf(const CarBody* car) const override {
        for (size_t i = 0; i < cars.size(); ++i)
            if (cars[i] == car) return ids[i];
        return -1;
    }
    uint32_t StepCount() const override { return step; }
    bool IsHotLapSession() const override { return hotLapSession; }
    bool IsHotLapTimed() const override { return hotLapTimed; }
    void InvalidateHotLap(int reason) override { invalidations.push_back(reason); }
    bool LayoutDefinesStart() const override { return layoutStart; }
    void ReportObjectHit(const FixedVec3&, float) override { ++objectHits; }
    void OnCarCollision(CarBody*, CarBody*) override { ++carCollisions; }
    bool IsVotePending() const override { return votePending; }
    int VoteCountdown() const override { return voteCountdown; }

    std::vector<CarBody*> cars;
    std::vector<int> ids;
    uint32_t step = 0;
    bool hotLapSession = false, hotLapTimed = false, layoutStart = false, votePending = false;
    int voteCountdown = 0;
    std::vector<int> invalidations;
    int objectHits = 0, carCollisions = 0;
};

// Game packets queued by the physics, kept for inspection.
struct PacketLog {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<std::string> errors;
};
extern PacketLog gTestPacketLog;
void InstallRecordingHooks();  // packet queue and error line write into gTestPacketLog (cleared)

// A world with no objects near anything: the plane z = 0 is the ground; records owner traffic.
class EmptyWorld : public NullCollisionWorld {
public:
    void AddToGrid(WorldObject*) override { log += "grid+ "; }
    void RemoveFromGrid(WorldObject*) override { log += "grid- "; }
    void AddMovedObject(WorldObject*) override { log += "moved+ "; }
    void RemoveMovedObject(WorldObject*) override { log += "moved- "; }
    void SetHidden(WorldObject*, bool hidden) override { log += hidden ? "hidden " : "shown "; }
    std::string log;
};
