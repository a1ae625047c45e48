#include "external/external_services.h"

namespace {
ExternalServices* gExternalServices = nullptr;  // installed by the external interfaces for the run
ExternalServices gAbsentExternal;               // holds no state
}

void InstallExternalServices(ExternalServices* services) { gExternalServices = services; }
ExternalServices& External() { return gExternalServices ? *gExternalServices : gAbsentExternal; }
