// The world's service hooks and the load clock.
#include "world/world_services.h"

#include "core/car_tables.h"
#include "platform/system/clock.h"

// Holds the shared hook table and step random generator; ResetWorldServices returns both to their
// defaults, so InstallTrackTableCheck has to be called after a reset, not before.
Random16 gStepRandom;
WorldServices gWorldServices;

void ResetWorldServices() {
    gWorldServices = WorldServices{};
    gStepRandom = Random16{};
}

uint32_t WorldClockMs() { return platform::CurrentClock().Milliseconds(); }

bool IsTrackTableWorld(const char* worldName) { return FindTrackIndex(worldName) >= 0; }

void InstallTrackTableCheck() { gWorldServices.isKnownTrack = IsTrackTableWorld; }
