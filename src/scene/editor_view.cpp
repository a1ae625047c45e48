// The layout editor's camera and pick ray.
#include "scene/editor_view.h"

#include <cmath>

#include "scene/camera.h"
#include "world/world.h"

EditorView gEditorView;

namespace {

int32_t Fixed(double v) { return RoundToInt32(v * 65536.0); }

class EditorPickView final : public PickView {
public:
    bool MouseRay(FixedVec3& direction, FixedVec3& camera, FloatVec3& viewDirection, float& scale) override {
        if (!GetMouseRay(direction)) return false;
        camera = gCamera->position;
        viewDirection = {-float(gCamera->backward.x / 65536.0), -float(gCamera->backward.y / 65536.0),
                         -float(gCamera->backward.z / 65536.0)};
        scale = 1.0f;
        return true;
    }
};

EditorPickView gEditorPickView;

}  // namespace

FloatVec3 EditorViewForward(const EditorView& v) {
    const double c = std::cos(v.pitch);
    return {float(-std::sin(v.yaw) * c), float(std::cos(v.yaw) * c), float(std::sin(v.pitch))};
}

void PlaceEditorCamera(const EditorView& v) {
    Camera& c = *gCamera;
    const FloatVec3 f = EditorViewForward(v);
    c.position = v.position;
    c.backward = {Fixed(-f.x), Fixed(-f.y), Fixed(-f.z)};
    c.roll = int16_t(RoundToInt32(double(v.roll) * 10430.378350470453));
    ApplyCameraView();
}

void AttachEditorPickView() {
    if (gWorldPtr) gWorldPtr->pickView = &gEditorPickView;
}

void DetachEditorPickView() {
    if (gWorldPtr && gWorldPtr->pickView == &gEditorPickView) gWorldPtr->pickView = nullptr;
}
