#include "scene/scene_subsystem.h"

namespace {
SceneSubsystem* gSceneSubsystem = nullptr;  // installed by the scene subsystem for the run
SceneSubsystem gAbsentScene;               // holds no state
}

void InstallSceneSubsystem(SceneSubsystem* services) { gSceneSubsystem = services; }
SceneSubsystem& Scene() { return gSceneSubsystem ? *gSceneSubsystem : gAbsentScene; }
