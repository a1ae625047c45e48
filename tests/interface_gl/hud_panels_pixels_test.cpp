// The suspension page and the wheel panels drawn by the GL backend on the software rasteriser, saved as pictures;
// a few pixels are checked where the geometry and the tyre temperatures laid out here put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/main_loop.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/suspension_diagram.h"
#include "interface/text_draw.h"
#include "interface/wheel_panels.h"
#include "support/car_fixtures.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/suspension_fixture.h"
#include "vehicle/car.h"

namespace {

constexpr int W = 640, H = 480;
constexpr uint32_t Background = 0xFF406080u;

class HudPanelPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(content_.Ok());
        std::string error;
        ASSERT_TRUE(StartHudDrawing(W, H, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        SetHudDisplay(W, H);
        ASSERT_TRUE(MakeHudPanelTextures());
        car_ = std::make_unique<Car>();
        BuildTestCar(*car_);
        MakeArmSuspension(*car_);
        CarSetup setup = *car_->setup;
        car_->ApplySetup(setup, 0, false);
        car_->orientation = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
        car_->position = {0, 0, int32_t(std::lround((0.31 - 0.14) * 65536))};
    }
    void TearDown() override {
        car_.reset();
        StopHudDrawing();
    }

    template <typename Draw>
    std::vector<uint32_t> Picture(const char* png, Draw draw) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        draw();
        DrawInterface();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        EXPECT_EQ(px.size(), size_t(W) * H);
        SaveArgbPng(png, px, W, H);
        return px;
    }
    // The pixel under a point in screen units.
    static uint32_t At(const std::vector<uint32_t>& px, float x, float y) {
        const int c = std::clamp(int((x + 1) * 0.5f * W), 0, W - 1), r = std::clamp(int((y + 1) * 0.5f * H), 0, H - 1);
        return px[size_t(r) * W + size_t(c)];
    }
    static int Red(uint32_t p) { return int(p >> 16 & 255); }
    static int Green(uint32_t p) { return int(p >> 8 & 255); }
    static int Blue(uint32_t p) { return int(p & 255); }

    GeneratedContent content_;
    std::unique_ptr<Car> car_;
};

TEST_F(HudPanelPixels, SuspensionPageDrawsTheArmsWhereTheGeometryPutsThem) {
    const std::vector<uint32_t> px = Picture("hud_suspension_page.png", [&] { DrawSuspensionPage(*car_); });
    // The front axle's box: 0.9 wide from x = 0.05; half track 0.70 m; the lower arms at the ground line's height
    // less the wheel's rise (joint at z = 0, contact at z = -0.17 m): the middle of the left arm is red.
    const float s = 0.9f * 0.4f / 0.70f, aspect = float(W) / H;
    const float ground = -0.95f + 0.68f * 0.9f;
    const float armY = ground - s * aspect * 0.17f;
    const float armX = 0.05f + 0.45f - s * (0.25f + 0.70f) * 0.5f;
    const uint32_t arm = At(px, armX, armY);
    EXPECT_GT(Red(arm), 200) << std::hex << arm;
    EXPECT_LT(Green(arm), 80) << std::hex << arm;
    // The right wheel's upper arm, 0.28 m up: yellow.
    const uint32_t upper = At(px, 0.05f + 0.45f + s * (0.30f + 0.70f) * 0.5f, ground - s * aspect * (0.17f + 0.28f));
    EXPECT_GT(Red(upper), 200) << std::hex << upper;
    EXPECT_GT(Green(upper), 200) << std::hex << upper;
    EXPECT_LT(Blue(upper), 80) << std::hex << upper;
    // Away from the boxes the background is untouched.
    EXPECT_EQ(At(px, -0.5f, 0) & 0xFFFFFF, Background & 0xFFFFFF);
}

TEST_F(HudPanelPixels, TyrePanelsColourTheTreadByTemperature) {
    // The right front tread: inner zone 50 K over the ambient, the middle at it, the outer 30 K below.
    Wheel& w = car_->wheels[3];
    w.angle = 0;  // segment 8 shown
    const Axle& axle = car_->axles[1];
    const float offsets[3] = {50, 0, -30};
    for (int z = 0; z < 3; ++z) {
        TreadZone& zone = w.segments[8].zones[z];
        zone.coreHeat = (AmbientTemperature + offsets[z]) * zone.thickness * axle.heatWidth * 2000.0f * 910.0f;
    }
    const std::vector<uint32_t> px = Picture("hud_tyre_panels.png", [&] {
        for (int i = 0; i < 4; ++i) DrawTyrePanel(1.0f, *car_, i, false, false);
    });
    float x, y;
    WheelPanelCentre(w, 1.0f, false, false, x, y);
    const float aspect = float(W) / H;
    // The tread's line at the bottom of the cross-section: 0.35 screen units per metre across.
    const float treadY = y + 0.076f - 0.003f * aspect - 0.003f * aspect;
    const float third = 0.35f * 0.2f * 0.5f * 0.9f * 2 / 3;  // centres of the outer zones
    const uint32_t middle = At(px, x, treadY), inner = At(px, x - third, treadY), outer = At(px, x + third, treadY);
    EXPECT_GT(Green(middle), 200) << std::hex << middle;
    EXPECT_LT(Red(middle), 60) << std::hex << middle;
    EXPECT_GT(Red(inner), 200) << std::hex << inner;
    EXPECT_LT(Green(inner), 60) << std::hex << inner;
    EXPECT_GT(Blue(outer), 150) << std::hex << outer;  // (0, 0, 204)
    EXPECT_LT(Green(outer), 60) << std::hex << outer;

    Picture("hud_suspension_panels.png", [&] {
        car_->wheels[3].armBends[0] = 0.1f;
        car_->wheels[3].damage[DamageFirstArm] = DamageBent;
        for (int i = 0; i < 4; ++i) DrawSuspensionPanel(1.0f, *car_, i, false, false);
    });
}

}  // namespace
