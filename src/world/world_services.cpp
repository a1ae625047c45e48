#include "world/world_services.h"

#include <chrono>

Random16 gStepRandom;
WorldServices gWorldServices;

void ResetWorldServices() {
    gWorldServices = WorldServices{};
    gStepRandom = Random16{};
}

uint32_t WorldClockMs() {
    if (gWorldServices.clockMs) return gWorldServices.clockMs();
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

void WorldMessage(WorldMessageKind kind, const char* text) {
    if (gWorldServices.showMessage) gWorldServices.showMessage(kind, text);
}
