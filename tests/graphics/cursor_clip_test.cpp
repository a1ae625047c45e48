// The pointer's confinement after a display change: the graphics engine's resize (like its switches between
// window and full screen) confines the pointer or frees it by the "Screen Flags " bit of the display in use,
// and Ctrl+C flips that bit and acts on it at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/window_subsystem.h"
#include "graphics/graphics_device.h"
#include "graphics/graphics_engine.h"

namespace {

std::vector<std::string> gPointerCalls;

class CursorClip : public ::testing::Test {
protected:
    void SetUp() override {
        gPointerCalls.clear();
        saved_ = gWindowSubsystem;
        gWindowSubsystem.confineMouse = [] { gPointerCalls.push_back("confine"); };
        gWindowSubsystem.freeMouse = [] { gPointerCalls.push_back("free"); };
        InstallGraphicsEngine();
    }
    void TearDown() override {
        gWindowSubsystem = saved_;
        gGraphicsServices.updateCursorClip = nullptr;
        ResetConfig();
    }
    WindowSubsystem saved_;
};

TEST_F(CursorClip, EveryResizeFollowsTheFlagOfTheDisplayInUse) {
    struct Case {
        bool windowed;
        int flags;
        const char* call;
    } cases[] = {
        {true, 0x100, "confine"}, {true, 0x200, "free"}, {false, 0x200, "confine"},
        {false, 0x100, "free"},   {true, 0x300, "confine"}, {false, 0, "free"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.windowed) + " " + std::to_string(c.flags));
        gPointerCalls.clear();
        gConfig.startWindowed = c.windowed;
        gConfig.screenFlags = c.flags;
        ResizeWindow();
        ASSERT_EQ(gPointerCalls.size(), 1u);
        EXPECT_EQ(gPointerCalls[0], c.call);
    }
}

TEST_F(CursorClip, CtrlCFlipsTheBitAndActsAtOnce) {
    gConfig.startWindowed = 1;
    gConfig.screenFlags = 0x200;
    ToggleMouseClip();
    EXPECT_EQ(gConfig.screenFlags, 0x300);
    ToggleMouseClip();
    EXPECT_EQ(gConfig.screenFlags, 0x200);
    EXPECT_EQ(gPointerCalls, (std::vector<std::string>{"confine", "free"}));
}

}  // namespace
