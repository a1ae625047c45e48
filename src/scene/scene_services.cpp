#include "scene/scene_services.h"

namespace {
SceneServices* gSceneServices = nullptr;  // installed by the scene subsystem for the run
SceneServices gAbsentScene;               // holds no state
}

void InstallSceneServices(SceneServices* services) { gSceneServices = services; }
SceneServices& Scene() { return gSceneServices ? *gSceneServices : gAbsentScene; }
