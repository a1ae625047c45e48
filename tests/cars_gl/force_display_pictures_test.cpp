// The garage's force display drawn by the GL backend on the software rasteriser: over the garage's picture of a
// car standing on its wheels, the display adds the red vertical lines of the wheel loads and the suspension
// forces' lines, over the body; without it nothing of those colours shows. Pictures are saved as PNG in the build
// folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl_car_fixture.h"
#include "core/message_sink.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "scene/camera.h"
#include "scene/car_drawing.h"
#include "scene/car_forces.h"
#include "support/drawn_car.h"

namespace {

constexpr int W = 320, H = 240;
constexpr uint32_t Backdrop = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }
bool Red(uint32_t p) { return Ch(p, 0) >= 200 && Ch(p, 1) <= 60 && Ch(p, 2) <= 60; }
bool Cyan(uint32_t p) { return Ch(p, 0) <= 60 && Ch(p, 1) >= 150 && Ch(p, 2) >= 200; }

class ForcePictures : public GlCarFixture {
protected:
    ForcePictures() : GlCarFixture(W, H) {}
    void SetUp() override {
        GlCarFixture::SetUp();
        gMessageSink = nullptr;
        gForceDisplay = 0;
    }
    void TearDown() override {
        gForceDisplay = 0;
        GlCarFixture::TearDown();
    }

    // The garage's picture of the car: seen from a front corner, a little from above.
    std::vector<uint32_t> Garage(Car& car, const char* png) {
        ResetCamera();
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Backdrop, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetTextureStages();
        SetFogEnabled(false);
        SetViewportArea(0, 0, W, H);
        const CarDrawOutcome out = DrawCarPreview(car, 0xA000, 0xC38E, 0, 0, 0.3f, 7.0f, 1.0f);
        DrawCarLateParts(car, true);
        EndFrame();
        EXPECT_TRUE(out.drawn);
        forces_ = out.forces;
        std::vector<uint32_t> px;
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);
        Save(png, px);
        return px;
    }

    int forces_ = 0;
};

TEST_F(ForcePictures, TheGaragesForceDisplayDrawsTheWheelAndSuspensionForcesOverTheCar) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k) car.colours.colours[c][k] = 160;  // grey paint: no line colour of its own
    // The display car drops onto the garage floor and comes to rest on its wheels, as it does in the garage.
    for (int i = 0; i < 20; ++i) car.RunPhysicsSteps(100, false);
    int loaded = 0;
    for (int i = 0; i < car.wheelCount; ++i) loaded += car.wheels[i].onGround && car.wheels[i].force.z > 500;
    ASSERT_EQ(loaded, car.wheelCount) << "the car stands on every wheel";

    const std::vector<uint32_t> plain = Garage(car, "force_display_off.png");
    EXPECT_EQ(forces_, 0);
    gForceDisplay = 1;
    const std::vector<uint32_t> shown = Garage(car, "force_display_on.png");
    gForceDisplay = 0;
    EXPECT_EQ(forces_, 2 * car.wheelCount);
    int red = 0, cyan = 0, redBefore = 0, cyanBefore = 0;
    for (size_t i = 0; i < shown.size(); ++i) {
        redBefore += Red(plain[i]);
        cyanBefore += Cyan(plain[i]);
        red += Red(shown[i]) && !Red(plain[i]);
        cyan += Cyan(shown[i]) && !Cyan(plain[i]);
    }
    EXPECT_EQ(redBefore, 0) << "nothing of the wheel loads' red without the display";
    EXPECT_EQ(cyanBefore, 0);
    // Four wheel loads of about 0.9 m and four suspension forces, a pixel wide, at this distance.
    EXPECT_GE(red, 4 * 8) << "the wheels' vertical lines";
    EXPECT_GE(cyan, 4 * 4) << "the suspensions' vertical lines";
}

}  // namespace
