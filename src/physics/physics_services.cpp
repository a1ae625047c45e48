/*
 * Holds the shared service table, whose default packet hook discards its input so that callers
 * need no null test for it.
 */
#include "physics/physics_services.h"

namespace {
void DropPacket(const uint8_t*, int) {}
}  // namespace

PhysicsServices gPhysicsServices = {nullptr, nullptr, nullptr, DropPacket};

void ResetPhysicsServices() { gPhysicsServices = {nullptr, nullptr, nullptr, DropPacket}; }
