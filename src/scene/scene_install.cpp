// The scene services of the program: the view settings, the car views, the screen layout, the helmet and car
// drawing. What the scene does not have yet (human figures, particles, the camera) keeps the absent services'
// answers.
#include "scene/scene_install.h"

#include "graphics/graphics_device.h"
#include "scene/car_drawing.h"
#include "scene/car_shadow.h"
#include "scene/helmet.h"
#include "scene/scene_services.h"
#include "scene/screen_layout.h"
#include "scene/view_files.h"

namespace {

class ProgramSceneServices : public SceneServices {
public:
    void LoadViewSettings() override { ::LoadViewSettings(); }
    void SaveViewSettings() override { ::SaveViewSettings(); }
    void SaveCarViews() override { ::SaveCarViews(); }
    void BuildWheelCircleTables() override { ::BuildWheelCircleTables(); }
    void LoadHelmet() override { ::LoadHelmet(); }
    void FreeHelmet() override { ::FreeHelmet(); }
    CarDrawOutcome DrawCar(Car& car, int kind, const CarView& view) override { return ::DrawCar(car, kind, view); }
};

ProgramSceneServices gServices;

}  // namespace

void InstallScene() {
    InstallSceneServices(&gServices);
    // The layout follows the back buffer: after the device is made, reset or changed.
    gGraphicsHooks.layOutScreens = [] { LayoutScreens(); };
}
