/*
 * Runs one 10 ms physics step over a list of bodies it refers to but does not own. Sleeping cars
 * are first sorted into those that wake and those that stay parked. Listed bodies then predict
 * their placement, touching neighbours are pulled in, and only after that are contacts searched,
 * impacts handled and bodies moved. Parked cars sit in an array local to the step and get a
 * lighter update. At the end the list is thinned out and sound is topped up.
 */
#include "physics/physics_world.h"

#include <cstdlib>
#include <cmath>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include "core/message_sink.h"
#include "core/vector_maths.h"
#include "physics/car_body.h"
#include "physics/physics_services.h"
#include "physics/rigid_body.h"

using namespace vecmath;

// RigidBody::FindBodyContacts walks this world's list, so while the pointer is null bodies do not
// collide with each other. It does not own the world.
PhysicsWorld* gActivePhysicsWorld = nullptr;

void SetActivePhysicsWorld(PhysicsWorld* world) { gActivePhysicsWorld = world; }
void ClearActivePhysicsWorld() { gActivePhysicsWorld = nullptr; }

void ResetPhysicsWorldGlobals() {
    gActivePhysicsWorld = nullptr;
    ResetImpactRecords();
    ResetSoundStreamState();
}

namespace {

constexpr uint32_t TidyPeriodSteps = 100;  // moved objects are tidied once a second
constexpr int RestingChecks = 8;
constexpr float LowestObjectZ = -20.0f;
constexpr float HighestObjectZ = 80.0f;

// Compares squares to save a root. Radii of 2 and 0.5 m give 6.25, so centres 2.4 m apart (5.76)
// overlap.
bool SpheresOverlap(const RigidBody& a, const RigidBody& b) {
    float reach = a.boundingRadius + b.boundingRadius;
    return reach * reach > LengthSquared(ToMetres(FixedSub(b.predictedPosition, a.predictedPosition)));
}

// Closes the gap, so the next car lands on the same index; BroadPhase therefore does not advance
// after a removal.
void RemoveFromParked(CarBody** parked, int& parkedCount, int index) {
    for (int i = index + 1; i < parkedCount; ++i) parked[i - 1] = parked[i];
    --parkedCount;
}

void RestoreDefaultFloatingPoint() {
#if defined(__SSE__)
    _mm_setcsr(0x1F80);
#endif
}

}  // namespace

void PhysicsWorld::Clear() {
    count = 0;
    ResetImpactRecords();
}

void PhysicsWorld::AddAllCars() {
    warnArmed = 1;
    count = 0;
    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return;
    for (int slot = 0; slot < race->SlotCount(); ++slot) {
        CarBody* car = race->SlotCar(slot);
        if (car && !Push(car)) return;
    }
}

bool PhysicsWorld::Push(RigidBody* body) {
    if (count >= MaxPhysicsBodies) return false;
    bodies[count++] = body;
    return true;
}

bool PhysicsWorld::Add(RigidBody* body) {
    if (Contains(body)) return false;
    if (count < MaxPhysicsBodies) {
        bodies[count++] = body;
        // Bodies can join during BroadPhase, after the loop in Step that prepares the list, so
        // preparation has to happen on entry.
        body->PrepareStep(PhysicsStepTime);
        return true;
    }
    // Shown once, then held back until Step finds 32 bodies or fewer or AddAllCars runs, so a list
    // hovering near its limit does not repeat it.
    if (warnArmed) {
        ShowMessageLine(MessageKind::Error, "Too many physics objects");
        warnArmed = 0;
    }
    return false;
}

bool PhysicsWorld::Remove(RigidBody* body) {
    int index = IndexOf(body);
    if (index < 0) return false;
    for (int i = index + 1; i < count; ++i) bodies[i - 1] = bodies[i];
    bodies[--count] = nullptr;
    return true;
}

// Both bodies are asked, since MayTouch looks for a gap only along the sides of the body it is
// called on. False also means already listed or list full, not just apart.
bool PhysicsWorld::AddIfTouching(RigidBody* body, RigidBody* other) {
    if (!SpheresOverlap(*body, *other)) return false;
    if (!body->MayTouch(*other) || !other->MayTouch(*body)) return false;
    return Add(other);
}

bool PhysicsWorld::IsClearOfOthers(RigidBody* body) const {
    for (int i = 0; i < count; ++i) {
        RigidBody* other = bodies[i];
        if (other == body || !other->awake || !SpheresOverlap(*body, *other)) continue;
        if (other->MayTouch(*body) && body->MayTouch(*other)) return false;
    }
    return true;
}

bool PhysicsWorld::Contains(const RigidBody* body) const { return IndexOf(body) >= 0; }

int PhysicsWorld::IndexOf(const RigidBody* body) const {
    for (int i = 0; i < count; ++i)
        if (bodies[i] == body) return i;
    return -1;
}

void PhysicsWorld::Step(int stepMode) {
    CollisionWorld* world = gPhysicsServices.world;
    float gravity = world ? world->Gravity() : -9.81f;
    CarBody* parked[MaxParkedCars];
    int parkedCount = 0;

    WakeParkedCars(parked, parkedCount);
    // BroadPhase and the contact search read the predicted positions of both bodies in a pair, so
    // the whole list is prepared before either starts.
    for (int i = 0; i < count; ++i) bodies[i]->PrepareStep(PhysicsStepTime);
    BroadPhase(parked, parkedCount);
    if (count <= WarningRearmCount) warnArmed = 1;
    for (int i = 0; i < count; ++i)
        if (bodies[i]->solid) bodies[i]->FindWorldContacts(PhysicsStepTime, stepMode);
    ProcessImpacts();
    StepBodies(gravity);
    // A car that BroadPhase pulls into the list leaves this array, and StepBodies advances its
    // stepCount instead.
    for (int i = 0; i < parkedCount; ++i) {
        CarBody* car = parked[i];
        car->UpdateBlinkTimer();
        if (!car->isRemote) {
            car->HandleCarToggleRequests();
            car->RestStep();
        }
        ++car->stepCount;
    }
    PhysicsRace* race = gPhysicsServices.race;
    uint32_t raceStep = race ? race->StepCount() : 0;
    if (world && raceStep % TidyPeriodSteps == 0) TidyMovedObjects(parked, parkedCount);
    RemoveResting();
    FillSoundStream(stepMode);
    RestoreDefaultFloatingPoint();
}

void PhysicsWorld::WakeParkedCars(CarBody** parked, int& parkedCount) {
    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return;
    for (int slot = 0; slot < race->SlotCount(); ++slot) {
        CarBody* car = race->SlotCar(slot);
        if (!car || car->awake) continue;
        // Measured from the sum stored at rest, so a control held still does not wake the car.
        // From a resting sum of 300, 811 stays parked and 812 wakes it.
        bool controlsMoved = std::abs(car->SumControlInputs() - car->restingControlSum) >= 512;
        if (!car->HasWakeReason() && !controlsMoved) {
            if (parkedCount < MaxParkedCars) parked[parkedCount++] = car;
            continue;
        }
        // Add prepares the car while it still counts as asleep; the loop in Step then prepares it
        // again as an awake body.
        if (Add(car)) {
            car->awake = 1;
            car->settleCounter = 0;
        }
    }
}

namespace {
struct BroadPhaseVisit {
    PhysicsWorld* list;
    RigidBody* body;
    CollisionWorld* world;
};

void OfferMovingObject(void* context, WorldObject* object) {
    auto& v = *static_cast<BroadPhaseVisit*>(context);
    RigidBody* other = v.world->BodyOf(object);
    if (other && other != v.body) v.list->AddIfTouching(v.body, other);
}
}  // namespace

void PhysicsWorld::BroadPhase(CarBody** parked, int& parkedCount) {
    CollisionWorld* world = gPhysicsServices.world;
    // Bodies appended during the pass are walked too, so a chain of touching objects is pulled in at once.
    for (int i = 0; i < count; ++i) {
        RigidBody* body = bodies[i];
        if (!body->enabled) continue;
        if (world) {
            BroadPhaseVisit visit{this, body, world};
            int32_t radius = RoundToInt32(static_cast<double>(body->boundingRadius) * 65536.0);
            world->WalkMovingObjects(body->predictedPosition, radius, OfferMovingObject, &visit);
        }
        for (int p = 0; p < parkedCount;) {
            CarBody* car = parked[p];
            if (car != body && AddIfTouching(body, car)) {
                // Left asleep, the car would be dropped again by RemoveResting at the end of a
                // step.
                car->awake = 1;
                car->settleCounter = 0;
                RemoveFromParked(parked, parkedCount, p);
            } else {
                ++p;
            }
        }
    }
}

namespace {
// Lets car b feel the wake of car a.
void CollectWake(CarBody& b, const CarBody& a) {
    const CarWake& wake = a.wake;
    if (std::fabs(wake.direction.z) >= 0.5f) return;
    FloatVec3 d = ToMetres(FixedSub(b.predictedPosition, a.predictedPosition));
    float along = Dot(d, wake.direction);
    float side = std::fabs(d.x * wake.direction.y - d.y * wake.direction.x);
    // lengthBehind is a lower bound on along, so it is negative for a wake that also reaches the
    // other way.
    if (!(along > wake.lengthBehind && along < wake.lengthAhead && side < wake.halfWidth)) return;
    float length = along > 0 ? wake.lengthAhead : wake.lengthBehind;
    // Strength falls off inside an ellipse. Half the width to the side and half the length along
    // give e = 0.25 + 0.25 = 0.5, so share is half of wakeStrength.
    float e = (side / wake.halfWidth) * (side / wake.halfWidth) + (along / length) * (along / length);
    if (e >= 1.0f) return;
    float share = (1.0f - e) * a.wakeStrength;
    for (int k = 0; k < 4; ++k) {
        AeroElement& element = b.aero[k];
        if (!(element.flags & 1)) continue;
        element.airVelocity = Add(element.airVelocity, Scale(wake.velocity, share * element.wakeFactor));
        // Only the last element feeds the total, so a wake is not counted four times.
        if (k == 3) b.wakeTotal += share * element.wakeFactor;
    }
}
}  // namespace

void PhysicsWorld::StepBodies(float gravity) {
    PhysicsRace* race = gPhysicsServices.race;
    for (int i = 0; i < count; ++i) {
        RigidBody* body = bodies[i];
        if (body->BodyKind() != 1) {
            body->Step(PhysicsStepTime, gravity);
            continue;
        }
        auto* car = static_cast<CarBody*>(body);
        if (race) {
            const int slots = race->SlotCount();  // once per car, not once per pair of cars
            for (int slot = 0; slot < slots; ++slot) {
                // Walks race slots rather than the list, so an enabled car that is parked can
                // still give a wake.
                CarBody* other = race->SlotCar(slot);
                if (other && other != car && other->enabled) CollectWake(*car, *other);
            }
        }
        car->Step(PhysicsStepTime, gravity);
        ++car->stepCount;
        if (race && race->LayoutDefinesStart() && car->stepCount == car->pendingTimingStep) {
            car->timingState = 2;
            car->timingStep = car->stepCount;
        }
    }
}

// Works in two stages. An object first collects checks until it is marked resting; on a later
// pass, once no listed or parked body can reach it, it goes back into the grid and leaves the
// moved list. The world must not be null, which Step checks.
void PhysicsWorld::TidyMovedObjects(CarBody* const* parked, int parkedCount) {
    CollisionWorld* world = gPhysicsServices.world;
    for (int i = 0; i < world->MovedObjectCount();) {
        WorldObject* object = world->MovedObject(i);
        RigidBody* body = world->BodyOf(object);
        if (!body) {
            ++i;
            continue;
        }
        if (!world->IsResting(object)) {
            // Equality makes this fire once, on the eighth check: about 8 s at one pass per 100
            // race steps. The last body fills the gap in the list.
            if (++body->parkCount == RestingChecks) {
                world->SetResting(object, true);
                int index = IndexOf(body);
                if (index >= 0) bodies[index] = bodies[--count];
                if (!body->awake) world->RemoveFromGrid(object);
            }
            ++i;
            continue;
        }
        FixedVec3 at = world->GetPosition(object);
        int radius = static_cast<int>(body->boundingRadius);
        bool reachable = false;
        for (int b = 0; b < count && !reachable; ++b) reachable = bodies[b]->CanReach(at.x, at.y, radius);
        for (int p = 0; p < parkedCount && !reachable; ++p) reachable = parked[p]->CanReach(at.x, at.y, radius);
        if (reachable) {
            ++i;
            continue;
        }
        world->RebuildBody(object);
        world->AddToGrid(object);
        world->RemoveMovedObject(object);
        world->SetResting(object, false);
        world->SetHidden(object, false);
    }
}

// Drops sleeping bodies, and those of kind 0 outside the height range: a z of -1376256 is -21 m
// and counts as lost. The last body moves into the gap, so index i is looked at again and list
// order changes.
void PhysicsWorld::RemoveResting() {
    for (int i = 0; i < count;) {
        RigidBody* body = bodies[i];
        float z = static_cast<float>(body->position.z) * (1.0f / 65536.0f);
        bool lost = body->BodyKind() == 0 && (z < LowestObjectZ || z > HighestObjectZ);
        if (!body->awake || lost) {
            bodies[i] = bodies[--count];
            bodies[count] = nullptr;
        } else {
            ++i;
        }
    }
}
