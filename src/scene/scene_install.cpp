// The scene services of the program: the view settings, the car views, the screen layout and the human figures
// (with the driver figure services the car uses). What the scene does not have yet (the helmet, particles, the
// camera) keeps the absent services' answers.
#include "scene/scene_install.h"

#include "graphics/graphics_device.h"
#include "race/race_services.h"
#include "scene/human_driver.h"
#include "scene/human_system.h"
#include "scene/scene_services.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"

namespace {

class ProgramSceneServices : public SceneServices {
public:
    void LoadViewSettings() override { ::LoadViewSettings(); }
    void SaveViewSettings() override { ::SaveViewSettings(); }
    void SaveCarViews() override { ::SaveCarViews(); }
    bool LoadHumanSystem() override { return ::LoadHumanSystem(nullptr); }
    void FreeHumanSystem() override { ::FreeHumanSystem(); }
    void RebuildHumanSystem() override { ::RebuildHumanSystem(); }
};

ProgramSceneServices gServices;
HumanDriverServices gDriverFigures;

}  // namespace

void InstallScene() {
    InstallSceneServices(&gServices);
    InstallDriverFigureServices(&gDriverFigures);
    gRaceServices.humanModelKind = GetHumanModelKind;
    // The layout follows the back buffer: after the device is made, reset or changed.
    gGraphicsHooks.layOutScreens = [] { LayoutScreens(); };
}
