// The display size and the render-target rebuild as the graphics engine wires them to the main window: a window
// is as large as its saved rectangle whatever full-screen mode was chosen at start-up, full screen takes its
// mode's size, and an activated window has its mirror and dial targets cleared before the next frame.
#include <gtest/gtest.h>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/main_window.h"
#include "core/window_wiring.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_engine.h"
#include "graphics/graphics_subsystem.h"
#include "platform/window/platform_window.h"

namespace {

class DisplayWiring : public ::testing::Test {
protected:
    DisplayWiring() {
        Reset();
        InstallWindowModeHooks();
        InstallGraphicsEngine();
        EXPECT_TRUE(platform::CreatePlatformWindow("Korvane", 64, 32, 640, 480));
    }
    ~DisplayWiring() override {
        platform::DestroyPlatformWindow();
        Reset();
    }
    static void Reset() {
        ResetMainLoop();
        ResetConfig();
        ResetMainWindow();
        ResetWindowServices();
        gGraphicsServices = GraphicsServices{};
        gModeChange = ModeChangeState{};
        InstallGraphicsSubsystem(nullptr);
    }
};

TEST_F(DisplayWiring, AWindowIsAsLargeAsItsRectangleAndFullScreenAsItsMode) {
    // Start-up chose a 1920 x 1080 full-screen mode; the program starts in a window of 800 x 600.
    gMainLoop.displayWidth = 1920;
    gMainLoop.displayHeight = 1080;
    gConfig.startWindowed = 1;
    const int rectangle[4] = {10, 20, 810, 620};
    for (int i = 0; i < 4; ++i) gConfig.window[i] = rectangle[i];
    ApplyWindowStyle();
    EXPECT_EQ(gMainLoop.displayWidth, 800);
    EXPECT_EQ(gMainLoop.displayHeight, 600);

    // The switch to full screen restyles the window for its mode, which is the display size from then on.
    gConfig.startWindowed = 0;
    ASSERT_TRUE(gGraphicsServices.applyWindowStyle);
    gGraphicsServices.applyWindowStyle(false, 1024, 768, 60);
    EXPECT_EQ(gMainLoop.displayWidth, 1024);
    EXPECT_EQ(gMainLoop.displayHeight, 768);

    // And back to the window.
    gConfig.startWindowed = 1;
    gGraphicsServices.applyWindowStyle(true, 0, 0, 0);
    EXPECT_EQ(gMainLoop.displayWidth, 800);
    EXPECT_EQ(gMainLoop.displayHeight, 600);
}

TEST_F(DisplayWiring, AnActivatedWindowRebuildsItsRenderTargetsOnTheNextFrame) {
    ASSERT_EQ(Graphics().ModeChangeState(), 0);
    platform::PlatformEvent lost;
    lost.type = platform::PlatformEventType::FocusLost;
    DispatchPlatformEvent(lost);
    EXPECT_EQ(Graphics().ModeChangeState(), 0);
    platform::PlatformEvent gained;
    gained.type = platform::PlatformEventType::FocusGained;
    DispatchPlatformEvent(gained);
    EXPECT_EQ(Graphics().ModeChangeState(), 2);
    EXPECT_EQ(gMainWindow.inactive, 0);
}

}  // namespace
