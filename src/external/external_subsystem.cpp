#include "external/external_subsystem.h"

namespace {
ExternalSubsystem* gExternalSubsystem = nullptr;  // installed by the external interfaces for the run
ExternalSubsystem gAbsentExternal;               // holds no state
}

void InstallExternalSubsystem(ExternalSubsystem* services) { gExternalSubsystem = services; }
ExternalSubsystem& External() { return gExternalSubsystem ? *gExternalSubsystem : gAbsentExternal; }
