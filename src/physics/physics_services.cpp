#include "physics/physics_services.h"

namespace {
void DropPacket(const uint8_t*, int) {}
void DropError(const char*) {}
}  // namespace

PhysicsServices gPhysicsServices = {nullptr, nullptr, nullptr, DropPacket, DropError};

void ResetPhysicsServices() { gPhysicsServices = {nullptr, nullptr, nullptr, DropPacket, DropError}; }
