// The scene services of the program: the view settings and the car views. What the scene does not have yet
// (human figures, the helmet, particles, the camera) keeps the absent services' answers.
#include "scene/scene_install.h"

#include "scene/scene_services.h"
#include "scene/view_files.h"

namespace {

class ProgramSceneServices : public SceneServices {
public:
    void LoadViewSettings() override { ::LoadViewSettings(); }
    void SaveViewSettings() override { ::SaveViewSettings(); }
    void SaveCarViews() override { ::SaveCarViews(); }
};

ProgramSceneServices gServices;

}  // namespace

void InstallScene() { InstallSceneServices(&gServices); }
