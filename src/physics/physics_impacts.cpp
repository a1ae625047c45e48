// Impacts between bodies: recorded during the contact search, reported once per contact as game packets.
#include <cstdint>
#include <cstring>
#include <utility>
#include <functional>

#include "core/vector_maths.h"
#include "core/byte_fields.h"
#include "physics/car_body.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"

using namespace vecmath;

// RecordImpact fills `current`, ProcessImpacts moves it to `previous`, and `memory` holds the
// pairs in their quiet time. All three keep the two bodies in ComesFirst order, which lets
// SamePair compare one order only.
ImpactRecords gImpacts;

void ResetImpactRecords() { std::memset(static_cast<void*>(&gImpacts), 0, sizeof(gImpacts)); }

namespace {

constexpr int MinImpactStrength = 3;
constexpr int MaxImpactStrength = 4095;
constexpr int CarContactPacketType = 90;
constexpr int ObjectContactPacketType = 91;

// The same two bodies always make the same pair. Only which one is named first depends on the addresses;
// the packets order cars by player id, so nothing sent depends on it.
bool ComesFirst(RigidBody* a, RigidBody* b) { return std::less<RigidBody*>()(a, b); }

bool SamePair(RigidBody* a1, RigidBody* b1, RigidBody* a2, RigidBody* b2) { return a1 == a2 && b1 == b2; }

// 16.16 metres to 1/16 m in 16 bits, saturated: tracks stay within +-2000 m.
int16_t SixteenthsOfMetre(int32_t v) {
    // 1.5 m is 98304, and 98304 >> 12 gives 24 sixteenths.
    int32_t s = v >> 12;
    if (s > INT16_MAX) return INT16_MAX;
    if (s < INT16_MIN) return INT16_MIN;
    return static_cast<int16_t>(s);
}

// True when the pair was reported within the quiet time; the memory then restarts the quiet time.
bool InQuietTime(RigidBody* first, RigidBody* second, uint32_t step) {
    // No increment here: after an entry is removed, the next one has moved into slot i and must be
    // looked at too.
    for (int i = 0; i < gImpacts.memoryCount;) {
        ImpactMemoryEntry& e = gImpacts.memory[i];
        // The unsigned difference stays right when the step counter wraps: step 2 minus 0xFFFFFFFE
        // is 4. An age of exactly ImpactQuietSteps still counts as quiet.
        if (step - e.step > ImpactQuietSteps) {
            std::memmove(&gImpacts.memory[i], &gImpacts.memory[i + 1],
                         sizeof(ImpactMemoryEntry) * static_cast<size_t>(gImpacts.memoryCount - i - 1));
            --gImpacts.memoryCount;
            continue;
        }
        if (SamePair(e.first, e.second, first, second)) {
            std::memmove(&gImpacts.memory[i], &gImpacts.memory[i + 1],
                         sizeof(ImpactMemoryEntry) * static_cast<size_t>(gImpacts.memoryCount - i - 1));
            // The pair goes back in at the end with the new step, so the count is unchanged and
            // the entries stay ordered from oldest to newest.
            gImpacts.memory[gImpacts.memoryCount - 1] = {first, second, step};
            return true;
        }
        ++i;
    }
    // A full memory gives up its oldest pair, which may then be reported again before its quiet
    // time is over.
    if (gImpacts.memoryCount == ImpactMemorySize) {
        std::memmove(&gImpacts.memory[0], &gImpacts.memory[1], sizeof(ImpactMemoryEntry) * (ImpactMemorySize - 1));
        --gImpacts.memoryCount;
    }
    gImpacts.memory[gImpacts.memoryCount++] = {first, second, step};
    return false;
}

void ReportCarContact(CarBody* a, CarBody* b, int strength, uint32_t step, PhysicsRace* race) {
    // Called before the player ids are checked, so a contact with a car that has no player slot
    // still gets here, though it sends no packet.
    race->OnCarCollision(a, b);
    int idA = race->PlayerIdOf(a), idB = race->PlayerIdOf(b);
    if (idA < 0 || idB < 0) return;
    // From here on `a` is the car with the lower player id, and both the remote bits and the
    // records follow that order. If only that car is remote, byte 1 is 2.
    if (idB < idA) std::swap(a, b);
    uint8_t packet[40] = {};
    packet[0] = CarContactPacketType;
    packet[1] = static_cast<uint8_t>((a->isRemote & 1) * 2 + (b->isRemote & 1));
    PutU16(packet + 2, static_cast<uint32_t>(strength));
    PutU32(packet + 4, step);
    // The two 16-byte records fill bytes 8 to 23 and 24 to 39, up to the end of the packet.
    a->WriteInfoRecord(packet + 8);
    b->WriteInfoRecord(packet + 24);
    gPhysicsServices.queueGamePacket(packet, sizeof(packet));
}

void ReportObjectContact(CarBody* car, RigidBody* body, int strength, uint32_t step, PhysicsRace* race) {
    CollisionWorld* world = gPhysicsServices.world;
    WorldObject* object = body->owner;
    int playerId = race->PlayerIdOf(car);
    // Without an owner object, a world or a player slot nothing happens at all, so the hot lap is
    // not invalidated either.
    if (!object || !world || playerId < 0) return;
    bool layoutObject = world->IsLayoutObject(object);
    if (race->IsHotLapTimed() && layoutObject) race->InvalidateHotLap(2);
    FixedVec3 at = world->GetPosition(object);
    int typeIndex = world->TypeIndex(object);
    uint8_t packet[24] = {};
    packet[0] = ObjectContactPacketType;
    packet[1] = static_cast<uint8_t>(playerId);
    PutU16(packet + 2, static_cast<uint32_t>(strength));
    PutU32(packet + 4, step);
    car->WriteCompactRecord(packet + 8);
    PutU16(packet + 16, static_cast<uint16_t>(SixteenthsOfMetre(at.x)));
    PutU16(packet + 18, static_cast<uint16_t>(SixteenthsOfMetre(at.y)));
    // An index outside 0 to 191 is sent as 0. Bytes 20 and 21 stay zero from the initialiser.
    packet[22] = static_cast<uint8_t>(typeIndex >= 0 && typeIndex < 192 ? typeIndex : 0);
    // A solid, sleeping, visible layout object gives 1 + 2 + 8 = 11.
    packet[23] = static_cast<uint8_t>((layoutObject ? 1 : 0) | (body->solid ? 2 : 0) | (body->awake ? 4 : 0) |
                                      (world->IsHidden(object) ? 0 : 8));
    gPhysicsServices.queueGamePacket(packet, sizeof(packet));
}

void ReportPair(const ImpactPair& pair, uint32_t step) {
    PhysicsRace* race = gPhysicsServices.race;
    if (!race) return;
    // Kind 1 is what makes the casts to CarBody below valid. A pair without a car sends nothing,
    // though it has already taken an entry in the memory.
    bool firstCar = pair.first->BodyKind() == 1, secondCar = pair.second->BodyKind() == 1;
    if (firstCar && secondCar) {
        ReportCarContact(static_cast<CarBody*>(pair.first), static_cast<CarBody*>(pair.second), pair.strength, step,
                         race);
    } else if (firstCar) {
        ReportObjectContact(static_cast<CarBody*>(pair.first), pair.second, pair.strength, step, race);
    } else if (secondCar) {
        ReportObjectContact(static_cast<CarBody*>(pair.second), pair.first, pair.strength, step, race);
    }
}

}  // namespace

void RecordImpact(RigidBody* a, RigidBody* b, const FloatVec3& normal) {
    // Ten times the closing speed along the normal, which must point from b towards a for an
    // approach to count as positive. A speed of 2.5 gives 25; 0.2 gives 2 and is dropped, as are
    // bodies moving apart.
    int32_t strength = RoundToInt32(10.0 * static_cast<double>(Dot(Sub(b->velocity, a->velocity), normal)));
    if (strength > MaxImpactStrength - 1) strength = MaxImpactStrength;
    if (strength < MinImpactStrength) return;
    // Must follow the strength calculation, whose sign depends on which body is a.
    if (!ComesFirst(a, b)) std::swap(a, b);
    // A pair that touches at several points keeps one entry with its greatest strength. Once the
    // list is full, new pairs are dropped, but known ones can still grow stronger.
    for (int i = 0; i < gImpacts.currentCount; ++i) {
        ImpactPair& p = gImpacts.current[i];
        if (SamePair(p.first, p.second, a, b)) {
            if (strength > p.strength) p.strength = strength;
            return;
        }
    }
    if (gImpacts.currentCount < MaxImpactPairs) gImpacts.current[gImpacts.currentCount++] = {a, b, strength};
}

// Meant to run once after each contact search: it reports the pairs that were not touching in the
// search before, then makes the current list the previous one. Without a race nothing is reported,
// but the lists still move on.
void ProcessImpacts() {
    PhysicsRace* race = gPhysicsServices.race;
    uint32_t step = race ? race->StepCount() : 0;
    for (int i = 0; i < gImpacts.currentCount; ++i) {
        const ImpactPair& pair = gImpacts.current[i];
        bool continuing = false;
        for (int j = 0; j < gImpacts.previousCount && !continuing; ++j)
            continuing = SamePair(gImpacts.previous[j].first, gImpacts.previous[j].second, pair.first, pair.second);
        // A continuing contact skips InQuietTime, so the quiet time runs from the last time the
        // pair began to touch, not from the last step it did.
        if (continuing || InQuietTime(pair.first, pair.second, step)) continue;
        ReportPair(pair, step);
    }
    // Copies the full array, so `previous` must be as large as `current`; the count tells how many
    // entries are valid.
    std::memcpy(gImpacts.previous, gImpacts.current, sizeof(gImpacts.current));
    gImpacts.previousCount = gImpacts.currentCount;
    gImpacts.currentCount = 0;
}
