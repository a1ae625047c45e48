// Screen layouts: the kind by window shape, renders and external-view areas, field-of-view limits, and the
// projections of angled and flat monitor rows checked against plain geometry.
#include "scene/screen_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "core/config_keys.h"
#include "core/player_profile.h"
#include "graphics/device_state.h"
#include "interface/interface_controls.h"
#include "race/game_session.h"

namespace {

constexpr double Pi = 3.14159265358979323846;
double Degrees(double radians) { return radians * 180 / Pi; }

class ScreenLayout : public ::testing::Test {
protected:
    ScreenLayout() {
        gProfile = PlayerProfile{};
        SetDefaultViewSettings();
        gCarViews = CarViewSettings{};
        gGame = SessionGlobals{};
        gConfig.screenXmul = gConfig.screenYmul = 1;
        gConfig.screenCx = gConfig.screenCy = 0;
        // The callbacks lay out for the back buffer.
        gDeviceState.present.backBufferWidth = 1920;
        gDeviceState.present.backBufferHeight = 1080;
    }
    ~ScreenLayout() override { SetDefaultViewSettings(); }
};

TEST_F(ScreenLayout, KindFollowsTheWindowShape) {
    struct Case {
        int width, height, kind;
    } cases[] = {{1920, 1080, LayoutSingle}, {2699, 1080, LayoutSingle}, {2700, 1080, LayoutWide},
                 {4049, 1080, LayoutWide},   {4050, 1080, LayoutTriple}};
    for (const Case& c : cases) {
        LayoutScreens(c.width, c.height);
        EXPECT_EQ(gScreenLayout.kind, c.kind) << c.width;
        EXPECT_EQ(gScreenLayout.settings, &gScreenLayouts[c.kind]);
    }
}

TEST_F(ScreenLayout, RendersAndExternalAreas) {
    // A single 16:9 screen: one render, external views over the full width.
    LayoutScreens(1920, 1080);
    EXPECT_EQ(gScreenLayout.renderMode, 0);
    EXPECT_EQ(gScreenLayout.externalX0, 0);
    EXPECT_EQ(gScreenLayout.externalX1, 1920);

    // 2800 x 1080 with one left screen: two renders, external views on the main screen.
    gScreenLayouts[LayoutWide].leftScreens = 1;
    gScreenLayouts[LayoutWide].rightScreens = 0;
    LayoutScreens(2800, 1080);
    EXPECT_EQ(gScreenLayout.screenCount, 2);
    EXPECT_EQ(gScreenLayout.renderMode, 2);
    EXPECT_EQ(gScreenLayout.externalMode, 1);
    EXPECT_EQ(gScreenLayout.externalX0, 1400);
    EXPECT_EQ(gScreenLayout.screens[0].x1, 1400);
    EXPECT_EQ(gScreenLayout.screens[1].x0, 1400);
    EXPECT_EQ(gScreenLayout.screens[1].x1, 2800);

    // One more screen does not fit: the centred 16:9 area, one render.
    gScreenLayouts[LayoutWide].rightScreens = 1;
    LayoutScreens(2800, 1080);
    EXPECT_EQ(gScreenLayout.notWideEnough, 1);
    EXPECT_EQ(gScreenLayout.externalMode, 2);
    EXPECT_EQ(gScreenLayout.renderMode, 0);
    const double a = (1 - 16.0 * 1080 / (9.0 * 2800)) / 2;  // 0.1571
    EXPECT_NEAR(a, 0.1571, 1e-4);
    EXPECT_EQ(gScreenLayout.externalX0, std::lround(2800 * a));
    EXPECT_EQ(gScreenLayout.externalX1, std::lround(2800 * (1 - a)));
    // Full-width external views ignore the area.
    gScreenLayouts[LayoutWide].fullWidthExternal = 1;
    LayoutScreens(2800, 1080);
    EXPECT_EQ(gScreenLayout.externalX0, 0);
    EXPECT_EQ(gScreenLayout.externalX1, 2800);
}

TEST_F(ScreenLayout, FieldOfViewLimits) {
    gScreenLayouts[LayoutSingle].fov = 160;
    LayoutScreens(1920, 1080);
    float low = 0, high = 0, extra = -1;
    EXPECT_EQ(*GetFovLimits(&low, &high, &extra), 160.0f);
    EXPECT_EQ(low, 30.0f);
    EXPECT_EQ(high, 160.0f);
    EXPECT_EQ(extra, 0.0f);

    ScreenLayoutSettings& triple = gScreenLayouts[LayoutTriple];
    triple.fov = 120;
    triple.screenAngle = 45;
    LayoutScreens(5760, 1080);
    EXPECT_EQ(*GetFovLimits(&low, &high, &extra), 90.0f);
    EXPECT_EQ(triple.fov, 90.0f);  // stored back
    EXPECT_EQ(low, 10.0f);
    EXPECT_EQ(high, 90.0f);
    EXPECT_EQ(extra, 45.0f);

    // The custom view uses the car's own value for the layout.
    gGame.viewType = 4;
    std::strcpy(gCarViews.code, "ABC");
    gCarViews.fovTriple = 70;
    EXPECT_EQ(GetFovLimits(nullptr, nullptr, nullptr), &gCarViews.fovTriple);
    EXPECT_EQ(gCarViews.fovTriple, 70.0f);
}

TEST_F(ScreenLayout, AngledMonitorsCloseIntoAnArc) {
    // Three equal monitors, each turned by its own field of view: every screen sees the same 60 degrees
    // straight ahead of it, and together they cover 180 degrees.
    ScreenLayoutSettings& triple = gScreenLayouts[LayoutTriple];
    triple.fov = 60;
    triple.screenAngle = 60;
    LayoutScreens(5760, 1080);
    const double zoom = 2 * std::tan(Pi / 6);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(gScreenLayout.screens[i].zoom, zoom, 1e-5) << i;
        EXPECT_NEAR(gScreenLayout.screens[i].offset, 0, 1e-5) << i;
        EXPECT_EQ(gScreenLayout.screens[i].x1 - gScreenLayout.screens[i].x0, 1920) << i;
    }
    EXPECT_NEAR(Degrees(gScreenLayout.screens[0].angle), 60, 1e-4);
    EXPECT_NEAR(Degrees(gScreenLayout.screens[2].angle), -60, 1e-4);
    EXPECT_NEAR(Degrees(gScreenLayout.resultingFov), 180, 1e-3);
}

TEST_F(ScreenLayout, FlatMonitorsExtendOnePlane) {
    // Three monitors in one plane: the outer edges lie three half-widths out on the main screen's plane.
    ScreenLayoutSettings& triple = gScreenLayouts[LayoutTriple];
    triple.fov = 60;
    triple.screenAngle = 0;
    LayoutScreens(5760, 1080);
    const double outer = std::atan(3 * std::tan(Pi / 6));
    EXPECT_NEAR(gScreenLayout.screens[0].leftEdge, outer, 1e-5);
    EXPECT_NEAR(gScreenLayout.screens[2].rightEdge, -outer, 1e-5);
    EXPECT_NEAR(Degrees(gScreenLayout.resultingFov), 2 * Degrees(outer), 1e-3);
    // The side screen's projection centre sits two screen widths away: offset 2 to the right of its own centre.
    EXPECT_NEAR(gScreenLayout.screens[0].offset, 2, 1e-4);

    // A screen angle above the field of view is lowered to it.
    triple.screenAngle = 75;
    LayoutScreens(5760, 1080);
    EXPECT_EQ(triple.screenAngle, 60.0f);

    // Bezel compensation narrows every screen's picture.
    triple.screenAngle = 0;
    triple.bezel = 10;
    LayoutScreens(5760, 1080);
    EXPECT_NEAR(gScreenLayout.screens[1].zoom, 2 * std::tan(Pi / 6) * 0.9, 1e-5);
    EXPECT_NEAR(gScreenLayout.screens[0].offset, 2 / 0.9, 1e-4);
}

// The information lines of the view options page, taken from this frame's controls.
std::string OptionLines() {
    std::string lines;
    for (int i = 0; i < gInterfaceControls.count; ++i) {
        const InterfaceControl& c = gInterfaceControls.controls[i];
        if (c.kind == KindLabelLeft && c.text.bits) lines += std::string(c.text.Ptr<const char>()) + "\n";
    }
    return lines;
}

TEST_F(ScreenLayout, ViewOptionsSayWhatTheLayoutDoes) {
    ScreenLayoutSettings& triple = gScreenLayouts[LayoutTriple];
    triple.fov = 60;
    triple.screenAngle = 60;
    LayoutScreens(5760, 1080);
    ResetInterfaceFrame();
    float y = -0.9f;
    BuildViewOptions(nullptr, y, true);
    std::string lines = OptionLines();
    EXPECT_NE(lines.find("Resulting field of view : 180.0\xB0"), std::string::npos) << lines;
    EXPECT_NE(lines.find("Driving views will use 3 renders"), std::string::npos) << lines;
    EXPECT_NE(lines.find("External views will use main screen"), std::string::npos) << lines;

    // No back buffer: nothing can be laid out.
    LayoutScreens(0, 0);
    ResetInterfaceFrame();
    BuildViewOptions(nullptr, y, false);
    lines = OptionLines();
    EXPECT_NE(lines.find("Invalid driving view settings"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("Resulting field of view"), std::string::npos) << lines;
}

TEST_F(ScreenLayout, EnteredCountsAndWidthsAreClamped) {
    LayoutScreens(1920, 1080);
    OnScreenCountEntered(nullptr, "9", 0);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].leftScreens, 5);
    OnScreenCountEntered(nullptr, "-3", 1);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].rightScreens, 0);
    OnScreenWidthEntered(nullptr, "500", 0);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].mainWidth, 1024);
    OnScreenWidthEntered(nullptr, "9999", 1);
    EXPECT_EQ(gScreenLayouts[LayoutSingle].sideWidth, 4096);
}

TEST_F(ScreenLayout, UnequalWidthsShareTheWindow) {
    ScreenLayoutSettings& wide = gScreenLayouts[LayoutWide];
    wide.leftScreens = 1;
    wide.rightScreens = 1;
    wide.equalWidths = 0;
    wide.sideWidth = 1280;
    wide.mainWidth = 2560;
    float a = 0, b = 0;
    LayoutScreens(5120, 1440);  // 3.56: wide, and three screens fit (5120 >= 3 x 1440)
    GetMainScreenFractions(1, 1, a, b);
    EXPECT_FLOAT_EQ(a, 0.25f);
    EXPECT_FLOAT_EQ(b, 0.75f);
    EXPECT_EQ(gScreenLayout.screens[0].x1, 1280);
    EXPECT_EQ(gScreenLayout.screens[1].x1, 3840);
}

// The pointer over the back buffer in the interface's screen units: the edges of the interface area (worked out
// here in pixels from the layout's geometry) are -1 and 1, wherever the layout puts that area.
TEST_F(ScreenLayout, ThePointerMeetsTheInterfaceAreaWhereItIsDrawn) {
    struct Case {
        const char* what;
        int width, height;
        float xmul, ymul, cx, cy;
        int px, py;
        float sx, sy;
    } cases[] = {
        {"whole window, corner", 1920, 1080, 1, 1, 0, 0, 0, 0, -1, -1},
        {"whole window, far corner", 1920, 1080, 1, 1, 0, 0, 1920, 1080, 1, 1},
        {"whole window, middle", 1920, 1080, 1, 1, 0, 0, 960, 540, 0, 0},
        // 16:9 centred in 2560 x 1080: 1920 pixels from 320 on.
        {"centred 16:9, left edge", 2560, 1080, 1, 1, 0, 0, 320, 0, -1, -1},
        {"centred 16:9, right edge", 2560, 1080, 1, 1, 0, 0, 2240, 1080, 1, 1},
        // Three screens assumed in 3840 x 720: the interface on the middle one, 1280 to 2560.
        {"middle of three, left edge", 3840, 720, 1, 1, 0, 0, 1280, 360, -1, 0},
        {"middle of three, right edge", 3840, 720, 1, 1, 0, 0, 2560, 360, 1, 0},
        {"middle of three, outside", 3840, 720, 1, 1, 0, 0, 640, 360, -2, 0},
        // Half as wide, moved right by a fifth, 0.8 as high and up by 0.1: x from 280 to 680, y from 30 to 510.
        {"scaled and moved, top left", 800, 600, 0.5f, 0.8f, 0.2f, -0.1f, 280, 30, -1, -1},
        {"scaled and moved, bottom right", 800, 600, 0.5f, 0.8f, 0.2f, -0.1f, 680, 510, 1, 1},
    };
    for (const Case& c : cases) {
        gConfig.screenXmul = c.xmul;
        gConfig.screenYmul = c.ymul;
        gConfig.screenCx = c.cx;
        gConfig.screenCy = c.cy;
        gDeviceState.present.backBufferWidth = uint32_t(c.width);
        gDeviceState.present.backBufferHeight = uint32_t(c.height);
        LayoutScreens();
        float sx = 9, sy = 9;
        ASSERT_TRUE(PointerToScreenUnits(c.px, c.py, sx, sy)) << c.what;
        EXPECT_NEAR(sx, c.sx, 1e-5) << c.what;
        EXPECT_NEAR(sy, c.sy, 1e-5) << c.what;
    }
    // Without a back buffer the window's own proportions stand.
    gDeviceState.present.backBufferWidth = gDeviceState.present.backBufferHeight = 0;
    float sx = 9, sy = 9;
    EXPECT_FALSE(PointerToScreenUnits(10, 10, sx, sy));
    EXPECT_EQ(sx, 9);
    EXPECT_EQ(sy, 9);
}

}  // namespace
