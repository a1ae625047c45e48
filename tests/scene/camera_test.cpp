// The camera's view matrix, viewport state, screen projection, mouse ground point and light colours, checked
// against geometry worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "graphics/device_state.h"
#include "scene/camera.h"
#include "scene/screen_layout.h"

namespace {

constexpr int32_t One = 65536;

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetConfigDefaults();
        ResetCamera();
        gDeviceState = DeviceState{};
        gDeviceState.present.backBufferWidth = 800;
        gDeviceState.present.backBufferHeight = 600;
        gScreenLayout = ScreenLayoutState{};
        gScreenLayout.externalX0 = 0;
        gScreenLayout.externalX1 = 800;
    }
    void TearDown() override { gDeviceState = DeviceState{}; }

    static void Near(const FixedVec3& v, double x, double y, double z, const char* what) {
        EXPECT_NEAR(v.x / 65536.0, x, 1e-3) << what;
        EXPECT_NEAR(v.y / 65536.0, y, 1e-3) << what;
        EXPECT_NEAR(v.z / 65536.0, z, 1e-3) << what;
    }
    static FixedVec3 Row(int r) {
        const FixedMat3& m = gCameraState.view;
        return {m.m[r][0], m.m[r][1], m.m[r][2]};
    }
};

TEST_F(CameraTest, ViewAxesForTableOfBackwardVectors) {
    struct Case {
        const char* name;
        FixedVec3 backward;
        double right[3], up[3], forward[3];
    };
    const double s = std::sqrt(0.5);
    const Case cases[] = {
        {"straight up: looking down, world +y at the bottom", {0, 0, One}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},
        {"straight down: looking up", {0, 0, -One}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"looking along +y", {0, -One, 0}, {1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {"looking along +x", {-One, 0, 0}, {0, -1, 0}, {0, 0, 1}, {1, 0, 0}},
        {"looking down 45 degrees along +y",
         {0, int32_t(-s * One), int32_t(s * One)}, {1, 0, 0}, {0, s, s}, {0, s, -s}},
    };
    for (const Case& c : cases) {
        gCamera->backward = c.backward;
        gCamera->roll = 0;
        ApplyCameraView();
        Near(Row(0), c.right[0], c.right[1], c.right[2], c.name);
        Near(Row(1), c.up[0], c.up[1], c.up[2], c.name);
        Near(Row(2), c.forward[0], c.forward[1], c.forward[2], c.name);
    }
}

TEST_F(CameraTest, RollTurnsRightAndUpAboutTheViewAxis) {
    gCamera->backward = {0, -One, 0};
    gCamera->roll = 16384;  // a quarter turn
    ApplyCameraView();
    // A quarter turn of the picture: the unrolled up axis (world z) becomes the right axis or its opposite.
    EXPECT_NEAR(std::abs(Row(0).z / 65536.0), 1.0, 1e-3);
    EXPECT_NEAR(std::abs(Row(1).x / 65536.0), 1.0, 1e-3);
    Near(Row(2), 0, 1, 0, "forward keeps");
}

TEST_F(CameraTest, ViewportWithoutWidthGivesZoomTwoAndPlanesWithThirdComponentOne) {
    gCamera->backward = {0, -One, 0};
    ApplyCameraView();
    SetViewport3D(100, 0, 100, 0, 0, 0, 1.5f, 1);
    EXPECT_EQ(gCamera->zoomX, 2 * One);
    EXPECT_EQ(gCamera->zoomY, 2 * One);
    // (1, 0, 1/65536) normalised keeps x at one and z tiny but positive.
    for (int i = 0; i < 4; ++i) EXPECT_GT(gCameraState.planes[i].z, 0) << i;
}

TEST_F(CameraTest, ViewportDerivedValues) {
    gCamera->backward = {0, -One, 0};
    ApplyCameraView();
    SetViewport3D(0, 0, 800, 600, 0, 0, 2.0f, 1);  // 90 degrees wide
    EXPECT_EQ(gCamera->zoomX, 2 * One);
    EXPECT_EQ(gCamera->zoomY, int32_t(2 * One * 600 / 800));
    EXPECT_EQ(gCamera->centreX, 400);
    EXPECT_EQ(gCamera->centreY, 300);
    EXPECT_EQ(gCamera->pixelScale, 400);  // 800 pixels over a width of 2 m at 1 m
    // The left edge plane of a 90 degree view is the 45 degree diagonal (1, 0, 1) / sqrt 2.
    EXPECT_NEAR(gCameraState.planes[0].x / 65536.0, std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(gCameraState.planes[0].z / 65536.0, std::sqrt(0.5), 1e-3);
    EXPECT_NEAR(gCameraState.nearZ, 0.25f, 1e-6);
}

TEST_F(CameraTest, ProjectToScreen) {
    gCamera->position = {10 * One, 20 * One, 2 * One};
    gCamera->backward = {0, -One, 0};
    ApplyCameraView();
    SetViewport3D(0, 0, 800, 600, 0, 0, 2.0f, 1);
    float x = 5, y = 5;
    EXPECT_EQ(ProjectToScreen({10 * One, 20 * One + One / 5, 2 * One}, x, y), 0) << "0.2 m in front";
    ASSERT_EQ(ProjectToScreen({10 * One, 30 * One, 2 * One}, x, y), 1);
    EXPECT_FLOAT_EQ(x, (0.0f + 800.0f) / 800.0f - 1.0f);
    EXPECT_FLOAT_EQ(y, 0);
    // 5 m right at 10 m ahead with zoom 2: x = 5 / (10 x 1) = 0.5; 2 m up: y = -0.2 x 800 / 600.
    ASSERT_EQ(ProjectToScreen({15 * One, 30 * One, 4 * One}, x, y), 1);
    EXPECT_NEAR(x, 0.5, 1e-4);
    EXPECT_NEAR(y, -0.2 * 800 / 600, 1e-4);
    EXPECT_EQ(ProjectToScreen({25 * One, 30 * One, 2 * One}, x, y), 0) << "outside on the right";
    // With the external range narrowed to the middle half, the point on the axis still lands in the middle.
    gScreenLayout.externalX0 = 200;
    gScreenLayout.externalX1 = 600;
    ASSERT_EQ(ProjectToScreen({15 * One, 30 * One, 2 * One}, x, y), 1);
    EXPECT_NEAR(x, 0.25, 1e-4);
}

TEST_F(CameraTest, MouseGroundPoint) {
    gConfig.editorFov = 90;  // ray factor 2
    gCamera->backward = {0, 0, One};  // looking straight down
    ApplyCameraView();
    FixedVec3 p;
    gCamera->position = {0, 0, One / 200};  // 0.005 m above the ground
    EXPECT_EQ(GetMouseGroundPointAt(400, 300, p), 0);
    gCamera->position = {3 * One, 4 * One, 10 * One};
    ASSERT_EQ(GetMouseGroundPointAt(400, 300, p), 1);
    Near(p, 3, 4, 0, "the centre of the picture straight below");
    // Right of the centre by a quarter of the width: h = 2 / 800 x 200 = 0.5, so 5 m aside at 10 m;
    // looking down, the view's right axis is world -x.
    ASSERT_EQ(GetMouseGroundPointAt(600, 300, p), 1);
    Near(p, -2, 4, 0, "a quarter right");
    EXPECT_EQ(GetMouseGroundPointAt(900, 300, p), 0) << "outside the external range";
}

TEST_F(CameraTest, LightColoursClampAt255) {
    struct Case {
        uint8_t ambient, light;
        int ambientByte, difference;
    };
    const Case cases[] = {{200, 200, 255, 0}, {220, 200, 255, 0}, {100, 200, 127, 128}, {0, 100, 0, 127}};
    for (const Case& c : cases) {
        gCamera->ambient[0] = c.ambient;
        gCamera->light[0] = c.light;
        ApplyCameraLightColours();
        EXPECT_EQ(gCameraState.ambientBytes[0], c.ambientByte) << int(c.ambient);
        EXPECT_EQ(gCameraState.lightDifference[0], c.difference) << int(c.ambient);
    }
}

TEST_F(CameraTest, InitCameraAndFreeCameraMotion) {
    InitCamera(gCameraRecord, {10 * One, 10 * One, 3 * One}, {0, One, 0}, 1.0f, {One / 2, -One, 2 * One});
    EXPECT_EQ(gCamera->heading, 0xE800);
    EXPECT_EQ(gCamera->pitch, 0x0C00);
    EXPECT_EQ(gCamera->zoomX, One);
    const double n = std::sqrt(0.25 + 1 + 4);
    Near(gCamera->lightDirection, 0.5 / n, -1 / n, 2 / n, "light");
    // A glide ends at the camera's new place.
    gConfig.viewSmooth = 0.2f;
    gCamera->heading = 0;
    gCamera->pitch = 0;
    ResetCameraMotion(nullptr);
    gCamera->position = {20 * One, 10 * One, 3 * One};
    StartCameraGlide(nullptr);
    StepCameraMotion(0.1f);
    ApplyCameraMotion();
    EXPECT_GT(gCamera->position.x, 10 * One);
    EXPECT_LT(gCamera->position.x, 20 * One);
    StepCameraMotion(0.2f);
    ApplyCameraMotion();
    Near(gCamera->position, 20, 10, 3, "after the glide");
}

}  // namespace
