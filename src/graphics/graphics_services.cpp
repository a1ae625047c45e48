#include "graphics/graphics_services.h"

namespace {
GraphicsServices* gGraphicsServices = nullptr;  // installed by the graphics engine for the run
}

void InstallGraphicsServices(GraphicsServices* services) { gGraphicsServices = services; }
GraphicsServices* GetGraphicsServices() { return gGraphicsServices; }
