// The physics world: the bodies stepped together every 10 ms, the broad phase that pulls movable objects and
// parked cars into the list, impacts between bodies and their game packets (90 car contact, 91 object contact),
// and the sound stream kept filled after each step. The list holds references; it owns no body.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class RigidBody;
class CarBody;

constexpr int MaxPhysicsBodies = 80;   // stepped together every 10 ms
constexpr int WarningRearmCount = 32;  // "Too many physics objects" may show again at or below this
constexpr int MaxParkedCars = 32;
constexpr float PhysicsStepTime = 0.01f;

class PhysicsWorld {
public:
    void Clear();        // empties the list, the impact lists and the impact memory
    void AddAllCars();   // the car of every player slot in slot order, without checks
    bool Push(RigidBody* body);    // false when full
    bool Add(RigidBody* body);     // false when listed already or full; prepares the body at once
    bool Remove(RigidBody* body);  // keeps the order of the rest
    bool AddIfTouching(RigidBody* body, RigidBody* other);
    bool IsClearOfOthers(RigidBody* body) const;
    bool Contains(const RigidBody* body) const;
    int IndexOf(const RigidBody* body) const;  // -1 when not listed
    void Step(int stepMode);  // 0 more steps follow, 1 last of several, 2 single step of the frame

    int32_t warnArmed = 1;
    int32_t count = 0;
    RigidBody* bodies[MaxPhysicsBodies] = {};

private:
    void WakeParkedCars(CarBody** parked, int& parkedCount);
    void BroadPhase(CarBody** parked, int& parkedCount);
    void StepBodies(float gravity);
    void TidyMovedObjects(CarBody* const* parked, int parkedCount);
    void RemoveResting();
};

extern PhysicsWorld* gActivePhysicsWorld;
void SetActivePhysicsWorld(PhysicsWorld* world);
void ClearActivePhysicsWorld();

// Impacts between bodies, recorded by the contact search and reported once per contact.
constexpr int MaxImpactPairs = 64;
constexpr int ImpactMemorySize = 64;
constexpr uint32_t ImpactQuietSteps = 150;  // a pair reported within 1.5 s only extends its quiet time

struct ImpactPair {
    RigidBody* first;
    RigidBody* second;
    int32_t strength;  // 3..4095
};

struct ImpactMemoryEntry {
    RigidBody* first;
    RigidBody* second;
    uint32_t step;  // race step at which the pair was last reported
};

struct ImpactRecords {
    ImpactPair current[MaxImpactPairs];
    int32_t currentCount;
    ImpactPair previous[MaxImpactPairs];
    int32_t previousCount;
    ImpactMemoryEntry memory[ImpactMemorySize];
    int32_t memoryCount;
};

extern ImpactRecords gImpacts;  // from the start of a game session to its end
void ResetImpactRecords();

void RecordImpact(RigidBody* a, RigidBody* b, const FloatVec3& normal);
void ProcessImpacts();

// Keeps the mixer's streaming buffer ahead of its play cursor.
constexpr int StreamBlockFrames = 441;    // 10 ms at 44.1 kHz
constexpr int StreamBufferFrames = 28224;  // 64 blocks
struct SoundStreamState {
    int32_t writePosition;  // frames
};
extern SoundStreamState gSoundStream;
void ResetSoundStreamState();
void FillSoundStream(int mode);

// Physics-world globals back to their start: no active world, no impacts, stream write position 0.
void ResetPhysicsWorldGlobals();
