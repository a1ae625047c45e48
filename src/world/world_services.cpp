#include "world/world_services.h"

#include "platform/system/clock.h"

Random16 gStepRandom;
WorldServices gWorldServices;

void ResetWorldServices() {
    gWorldServices = WorldServices{};
    gStepRandom = Random16{};
}

uint32_t WorldClockMs() { return platform::CurrentClock().Milliseconds(); }

void WorldMessage(WorldMessageKind kind, const char* text) {
    if (gWorldServices.showMessage) gWorldServices.showMessage(kind, text);
}
