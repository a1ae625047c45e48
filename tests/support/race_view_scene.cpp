// The race view's scene for tests and benchmarks: the world's display meshes and the scene pass's state.
#include "support/race_view_scene.h"

#include "graphics/mesh.h"
#include "scene/camera.h"
#include "scene/particles.h"
#include "scene/race_views.h"
#include "scene/scene_install.h"
#include "scene/scene_pass.h"
#include "scene/screen_layout.h"
#include "scene/skid_marks.h"
#include "scene/sky.h"
#include "scene/view_files.h"
#include "scene/world_drawing.h"
#include "world/world.h"
#include "world/world_services.h"

bool PrepareRaceViewScene(World& world, int width, int height) {
    // A headless race loads its world without graphics: the display meshes are made here.
    InstallWorldGraphics();
    InstallScene();  // car drawing for the scene pass
    gWorldServices.graphicsOn = true;
    ApplyWorldConditions(world);
    StartWorldMeshRebuild(world, 0);
    for (int i = 0; i < 1000000 && WorldMeshStep(world, 0) != 0; ++i) {
    }
    ResetCamera();
    ResetRaceViews();
    ResetScenePass();
    ClearSkyMeshes();
    SetDefaultViewSettings();
    SetDefaultCarViews();
    LayoutScreens(width, height);
    return WorldMeshCount() > 0;
}

void FreeRaceViewScene() {
    gScenePassServices = ScenePassServices{};
    FreeWorldMeshes();
    ClearSkyMeshes();
    FreeAllMeshes();
    ClearParticles();
    ClearSkidMarks();
}
