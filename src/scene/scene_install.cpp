// The scene services of the program: the view settings, the car views, the screen layout, the camera, the
// particles, the human figures (with the driver figure services the car uses), the helmet and car drawing, and the
// race view as the race reaches it.
#include "scene/scene_install.h"

#include "core/main_loop.h"
#include "core/main_window.h"
#include "graphics/builtin_textures.h"
#include "graphics/graphics_device.h"
#include "interface/name_tags.h"
#include "interface/track_map.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/car_drawing.h"
#include "scene/car_shadow.h"
#include "scene/car_shadow_receivers.h"
#include "scene/editor_view.h"
#include "scene/helmet.h"
#include "scene/human_driver.h"
#include "scene/human_system.h"
#include "scene/moving_objects.h"
#include "scene/particles.h"
#include "scene/race_view_extras.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "scene/scene_subsystem.h"
#include "scene/screen_layout.h"
#include "scene/skid_marks.h"
#include "scene/sky.h"
#include "scene/view_files.h"
#include "scene/world_drawing.h"
#include "scene/world_people.h"
#include "vehicle/car.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

class ProgramSceneServices : public SceneSubsystem {
public:
    void LoadViewSettings() override { ::LoadViewSettings(); }
    void SaveViewSettings() override { ::SaveViewSettings(); }
    void SaveCarViews() override { ::SaveCarViews(); }
    bool LoadHumanSystem() override { return ::LoadHumanSystem(nullptr); }
    void FreeHumanSystem() override { ::FreeHumanSystem(); }
    void RebuildHumanSystem() override { ::RebuildHumanSystem(); }
    void ClearParticles() override { ::ClearParticles(); }
    void InitCamera(const CameraStart& start) override {
        auto fixed = [](const float* v) {
            return FixedVec3{RoundToInt32(v[0] * 65536.0), RoundToInt32(v[1] * 65536.0), RoundToInt32(v[2] * 65536.0)};
        };
        ::InitCamera(gCameraRecord, fixed(start.position), fixed(start.direction), start.fieldFactor,
                     fixed(start.upHint));
    }
    // Start-up hands the "Ground " and "Sky High " colours: they become the ambient and light colours (0..200 a channel).
    void SetSceneColours(uint32_t ambient, uint32_t light) override {
        Camera& c = *gCamera;
        for (int k = 0; k < 3; ++k) {
            c.ambient[k] = uint8_t(ambient >> (16 - 8 * k));
            c.light[k] = uint8_t(light >> (16 - 8 * k));
        }
        UpdateCamera();
    }
    void BuildWheelCircleTables() override { ::BuildWheelCircleTables(); }
    void LoadHelmet() override { ::LoadHelmet(); }
    void FreeHelmet() override { ::FreeHelmet(); }
    CarDrawOutcome DrawCar(Car& car, int kind, const CarView& view) override { return ::DrawCar(car, kind, view); }
};

ProgramSceneServices gServices;
HumanDriverServices gDriverFigures;

// The camera of the pass as the tags see it: rows of the view transform, culling by the current viewport.
NameTagView TagView() {
    NameTagView v;
    v.position = gCamera->position;
    const auto& m = gCameraState.viewTransform.m;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 3; ++i) v.rows.m[k][i] = m[i][k];
    v.sphereVisible = [](const FixedVec3& centre, int32_t radius) {
        const auto& t = gCameraState.viewTransform.m;
        const double p[3] = {centre.x / 65536.0, centre.y / 65536.0, centre.z / 65536.0};
        float c[3];
        for (int j = 0; j < 3; ++j) c[j] = float(p[0] * t[0][j] + p[1] * t[1][j] + p[2] * t[2][j] + t[3][j]);
        return CullSphere(c, float(radius / 65536.0)) != 256;
    };
    return v;
}

void PrepareNameTag(int slot, bool mirror, bool viewedTagged) {
    Race* race = gRace;
    if (!race || slot < 0 || slot >= race->playerCount || !race->slots[slot].car) return;
    const Car* viewed = gSession ? gSession->viewedCar : nullptr;
    if (ShouldTagCar(slot, viewed, viewedTagged))
        DrawNameTag(slot, mirror, TagView());
    else
        race->slots[slot].car->label = Car::Label{};
}

}  // namespace

void ReloadGraphicsResources() {
    CreateBuiltInTextures();
    if (World* world = gWorldPtr; world && gWorldServices.graphicsOn && !world->loadStage) {
        FreeWorldMeshes();
        StartWorldMeshRebuild(*world, world->meshOption);
        // The owner stops stepping a loaded world: the meshes are made here, in the frame that draws nothing.
        for (int i = 0; i < 1000000 && WorldMeshStep(*world, 0) != 0; ++i) {
        }
    }
    ClearSkyMeshes();
    ::RebuildHumanSystem();
    ReloadSessionGraphics();
    gMainLoop.noDraw = 1;
}

void InstallRaceView() {
    gRaceServices.resetRaceViews = ResetRaceViews;
    gRaceServices.drawRaceView = DrawRaceView;
    gRaceServices.clearSkidMarksAndParticles = [] {
        ClearSkidMarks();
        ClearParticles();
    };
    gRaceServices.updateParticles = UpdateParticles;
    gRaceServices.addSkidMark = [](const FixedVec3& a, const FixedVec3& b, float strength, int32_t last) {
        return int32_t(AddSkidMark(a, b, strength, last, SkidMarkNoNode));
    };
    gRaceServices.addParticle = AddParticle;
    gSessionKeys.cycleViewType = [](int direction) { CycleViewType(direction); };
    gSessionKeys.selectDriverView = SelectDriverView;
    InstallRaceViewExtras();
}

void InstallScene() {
    InstallSceneSubsystem(&gServices);
    InstallRaceView();
    InstallDriverFigureServices(&gDriverFigures);
    gRaceServices.humanModelKind = GetHumanModelKind;
    gRaceServices.humanFigureCount = [] { return gHumanSystem.loaded ? int(gHumanSystem.figures.size()) : 0; };
    // The layout follows the back buffer: after the device is made, reset or changed.
    gGraphicsServices.layOutScreens = [] { LayoutScreens(); };
    gWindowServices.toScreenUnits = PointerToScreenUnits;  // the pointer meets the controls where they are drawn
    // After a display-mode change the resources are made again.
    gGraphicsServices.rebuildWorldMeshes = ReloadGraphicsResources;
    InstallWorldPeople();
    gScenePassServices.drawNameTag = PrepareNameTag;
    gScenePassServices.drawPathNodes = DrawPathNodes;  // the interface draws the lap path's display lines
    gScenePassServices.shadowKinds = CarShadowKinds;
    gScenePassServices.renderShadows = RenderCarShadows;
    gCarShadowsOn = true;
    gScenePassServices.drawCar = [](Car& car, int mode, const WorldView& v) {
        CarView view = MakeCarView(v);
        ApplyCameraLight(view);
        ::DrawCar(car, mode, view);
    };
    gScenePassServices.drawCarLateParts = [](Car& car) { ::DrawCarLateParts(car, true); };
    gEditorView.drawObject = DrawPlacedObjectInCamera;  // the layout editor's preview of what it would place
}
