// The driver page's figure preview, drawn with the menu camera over the page's background.
#include "scene/driver_preview.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config_keys.h"
#include "core/fixed_math.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/transforms.h"
#include "physics/box_body.h"
#include "scene/camera.h"
#include "scene/car_driver.h"
#include "scene/car_drawing.h"
#include "scene/helmet.h"
#include "scene/human_figure.h"
#include "scene/human_system.h"
#include "scene/scene_subsystem.h"
#include "scene/screen_layout.h"

namespace {

struct PreviewState {
    HumanFigure figure;
    int model = -1;
    uint16_t generator = 0;
    HelmetSkin helmet;
    char helmetName[32] = {};
};
PreviewState gPreview;

}  // namespace

int ChooseStandingMove(const int32_t* moveValues, int moveCount, uint16_t& generator) {
    if (moveCount <= 0) return -1;
    // The generator has the full period of 65536: every move is reached within it.
    for (int step = 0; step < 65536; ++step) {
        generator = uint16_t(5 * generator + 1);
        const int move = generator % moveCount;
        if (moveValues[move] & int32_t(MoveStanding)) return move;
    }
    return -1;
}

int SetupPreviewFigure(int model) {
    PreviewState& p = gPreview;
    const int count = int(gHumanSystem.figures.size());
    if (model < 0 || model >= count) model = 0;
    p.model = model;
    p.figure.Reset();
    const FigureEntry* entry = GetFigureEntry(model);
    const Skeleton* skeleton = GetFigureSkeleton(model);
    if (!entry || !skeleton || !skeleton->set) return model;
    p.figure.entry = entry;
    std::vector<int32_t> values;
    for (const HumanMove& m : skeleton->moves) values.push_back(m.value);
    const int move = ChooseStandingMove(values.data(), int(values.size()), p.generator);
    p.figure.SetPose(move >= 0 ? &skeleton->moves[size_t(move)] : nullptr, *skeleton->set);
    return model;
}

void SetPreviewHelmet(const char* name) {
    PreviewState& p = gPreview;
    const char* n = name ? name : "";
    if (p.helmet.material && std::strcmp(p.helmetName, n) == 0) return;
    std::snprintf(p.helmetName, sizeof p.helmetName, "%s", n);
    p.helmet = HelmetSkin{};
    if (HelmetLoaded()) LoadHelmetSkin(p.helmet, n);
}

void DrawDriverPreview() {
    PreviewState& p = gPreview;
    if (!DriverPreviewReady()) return;
    // The interface area's width over its height on the screen.
    const float* area = gScreenLayout.interfaceArea;
    const float w = float(gDeviceState.present.backBufferWidth) * area[2];
    const float h = float(gDeviceState.present.backBufferHeight) * area[3];
    const float aspect = w > 0 && h > 0 ? w / h : 4.0f / 3.0f;
    Camera* const savedCamera = gCamera;
    gCamera = &gCameraRecord;
    Camera& c = *gCamera;
    const FixedVec3 savedPosition = c.position, savedBackward = c.backward, savedLight = c.lightDirection;
    const gfx::Viewport savedViewport = CurrentViewport();
    const gfx::Matrix savedView = gTransforms.view;

    // The camera 3 m back along the Y axis turned down by 8 degrees, half a metre to the right; the light from
    // 230 degrees round and 60 degrees up.
    FixedMat3 turn;
    RotationZXFixed(turn, 0, 1456);
    TransformFixed(turn, FixedVec3{0, 65536, 0}, c.backward);
    c.position = {3 * c.backward.x + 32768, 3 * c.backward.y, 3 * c.backward.z};
    RotationZXFixed(turn, 41870, 10922);
    TransformFixed(turn, FixedVec3{0, 65536, 0}, c.lightDirection);
    ApplyCameraView();
    SetupCameraProjection(1.1f * aspect);
    SetViewTransform(gCameraState.viewTransform);
    ResetWorldTransform();
    ClearBackBuffer(0, gfx::ClearZBuffer);

    // The figure stands turned by 315 degrees, left of the camera's aim (its model is in metres already).
    const FixedMat3 r = RotationZFixed(0xE000);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) p.figure.matrix.m[i][j] = float(r.m[i][j]) / 65536.0f;
    p.figure.position = {int32_t(std::lround(-0.75 * aspect * 65536.0)), 0, -32768};

    // The view placement of the figure's draw (world to view axes) and the figure lit in those axes.
    const gfx::Matrix& vm = gCameraState.viewTransform;
    FixedPlacement camera;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) camera.matrix.m[i][j] = int32_t(std::lround(vm.m[j][i] * 65536.0));
        (&camera.position.x)[i] = int32_t(std::lround(vm.m[3][i] * 65536.0));
    }
    CarView view;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view.axes[i][j] = float(camera.matrix.m[i][j] / 65536.0);
    ApplyCameraLight(view);
    const LightingEnvironment savedLighting = gLighting;
    SetViewLighting(view);
    SetFogEnabled(false);
    p.figure.Draw(camera, 0);
    // A driver model wears the helmet on its head bone, turned half round about x as the helmet is modelled.
    if ((p.figure.entry->flags & HumanDriverModel) && HelmetLoaded() && !p.figure.pose.empty()) {
        FixedPlacement own, head, onHead, placed;
        FloatToFixedMat3(p.figure.matrix, own.matrix);
        own.position = p.figure.position;
        head = PlacementFromKey(p.figure.pose[0]);
        head.matrix = HelmetHalfTurn(head.matrix);
        ComposePlacement(own, head, onHead);
        ComposePlacement(camera, onHead, placed);
        DrawHelmet(placed, 0, p.helmet);
    }
    gLighting = savedLighting;

    SetViewportArea(int(savedViewport.x), int(savedViewport.y), int(savedViewport.width), int(savedViewport.height));
    SetViewTransform(savedView);
    c.position = savedPosition;
    c.backward = savedBackward;
    c.lightDirection = savedLight;
    gCamera = savedCamera;
}

bool DriverPreviewReady() { return Dev() && !gConfig.dedicatedHost && gPreview.figure.entry && gPreview.figure.boneCount > 0; }

void FreeDriverPreview() {
    gPreview.figure.Reset();
    gPreview.model = -1;
    gPreview.helmet = HelmetSkin{};
    gPreview.helmetName[0] = 0;
}
