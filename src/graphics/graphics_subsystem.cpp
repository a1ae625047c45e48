#include "graphics/graphics_subsystem.h"

namespace {
GraphicsSubsystem* gGraphicsSubsystem = nullptr;  // installed by the graphics engine for the run
GraphicsSubsystem gAbsentGraphics;               // holds no state: every operation is the absent one
}

float gLodDistanceFactor = 1.0f;
CardSelection gCardSelection;

void InstallGraphicsSubsystem(GraphicsSubsystem* services) { gGraphicsSubsystem = services; }
GraphicsSubsystem* GetGraphicsServices() { return gGraphicsSubsystem; }
GraphicsSubsystem& Graphics() { return gGraphicsSubsystem ? *gGraphicsSubsystem : gAbsentGraphics; }
