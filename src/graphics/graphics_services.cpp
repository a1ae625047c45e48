#include "graphics/graphics_services.h"

namespace {
GraphicsServices* gGraphicsServices = nullptr;  // installed by the graphics engine for the run
GraphicsServices gAbsentGraphics;               // holds no state: every operation is the absent one
}

float gLodDistanceFactor = 1.0f;

void InstallGraphicsServices(GraphicsServices* services) { gGraphicsServices = services; }
GraphicsServices* GetGraphicsServices() { return gGraphicsServices; }
GraphicsServices& Graphics() { return gGraphicsServices ? *gGraphicsServices : gAbsentGraphics; }
