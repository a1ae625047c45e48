// The race display as the program draws it (through the hook the interface installs for the game frame) over a
// headless race in a 16:9 window, with cfg.txt's defaults: the screen dials in the views that show them, at the
// places the display's layout gives, with the needles at the angles of the viewed car's readings. The pictures
// are saved in the build folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/engine_drawing.h"
#include "interface/gauges.h"
#include "interface/hud.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_install.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/text_draw.h"
#include "interface/track_map.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/view_files.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"

// From graphics/builtin_textures.h, whose skin count clashes with the race's.
int CreateBuiltInTextures();

namespace {

constexpr int W = 640, H = 360;
constexpr uint32_t Back = 0x406080;
constexpr double Pi = 3.14159265358979;
constexpr double Aspect = double(W) / H;

int R(uint32_t p) { return int((p >> 16) & 255); }
int G(uint32_t p) { return int((p >> 8) & 255); }
int B(uint32_t p) { return int(p & 255); }
bool Ink(uint32_t p) {
    return std::abs(R(p) - R(Back)) + std::abs(G(p) - G(Back)) + std::abs(B(p) - B(Back)) > 60;
}
// The "Clock Text " default (200, 200, 200) and the "Clock Needle " default (200, 32, 32).
bool TextColour(uint32_t p) { return std::abs(R(p) - 200) + std::abs(G(p) - 200) + std::abs(B(p) - 200) < 40; }
bool NeedleColour(uint32_t p) { return R(p) > 150 && G(p) < 90 && B(p) < 90; }

// Where the display puts its dials with the flag for the sides clear: b = 0.61, the bottom edge at y = 1.
constexpr double Base = 1.0, Bx = 0.61;
const double DialY = Base - 0.15 * Aspect;               // dial centres
const double TextY = Base - 0.1 - 0.105 * Aspect;        // gear glyph and digital speed, their top
constexpr double RevsX = Bx - 0.8, SpeedX = 0.8 - Bx;    // rev counter, analogue speedometer
constexpr double GearX = Bx - 0.8 + 0.055;               // the gear glyph's middle
constexpr double DigitalRight = 0.27;                    // the digital speed's right edge
constexpr double DialRadius = 0.11;
constexpr double StartAngle = Pi * -0.667, Sweep = Pi * -1.333;

class HudDials : public ::testing::Test {
protected:
    void Start(int carModel, int localHumanSlot = -1) {
        ASSERT_TRUE(content_.Ok());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        buildFolder_ = cwd;
        std::string error;
        ASSERT_TRUE(HeadlessRace::WriteContent(dir_.Path(), 2, error)) << error;
        race_ = std::make_unique<HeadlessRace>(dir_.Path());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.carModel = carModel;
        setup.localHumanSlot = localHumanSlot;
        ASSERT_TRUE(race_->Start(setup, error)) << error;
        ASSERT_TRUE(StartHudDrawing(W, H, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        SetHudDisplay(W, H);
        ASSERT_TRUE(MakeHudPanelTextures());
        SetConfigDefaults();  // cfg.txt's defaults
        gCarViews = CarViewSettings{};
        InstallInterface();
        // The message list's lines expire on the interface clock: held still, two draws of one state agree
        // however long a loaded machine takes between them.
        gInterfaceClock = [] { return uint32_t(1000); };
        ASSERT_NE(gRaceServices.drawRaceHud, nullptr);
        ResetHudState();
        InitDashboardDials();
        gSessionDisplay.displayMode = HudShown;
        for (int i = 0; i < 50; ++i) race_->Frame();
        ASSERT_NE(gSession, nullptr);
        car_ = gRace->slots[0].car.get();
        ASSERT_NE(car_, nullptr);
        gSession->viewedCar = car_;
    }
    void TearDown() override {
        gInterfaceClock = nullptr;
        InstallInterfaceSubsystem(nullptr);
        StopHudDrawing();
        race_.reset();
    }

    // The display drawn by the game frame's hook over a plain background, in the given view type.
    void Draw(int viewType, const char* png) {
        gGame.viewType = viewType;
        ASSERT_EQ(BeginFrame(), 0);
        // The cockpit's dashboard is painted into its texture first, as the game frame does.
        if (paintDashboard_) gRaceServices.paintDashboard(*car_, 60.0f);
        ClearBackBuffer(0xFF000000u | Back, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        ResetHudFrame();
        gRaceServices.drawRaceHud(*gSession);
        DrawInterface();
        FinishScene();
        px_ = ReadGlBackBuffer();
        ASSERT_EQ(px_.size(), size_t(W) * H);
        // The race works in its content folder; pictures go to the build folder.
        char cwd[4096];
        const bool back = getcwd(cwd, sizeof cwd) != nullptr;
        ASSERT_EQ(chdir(buildFolder_.c_str()), 0);
        SaveArgbPng(png, px_, W, H);
        if (back) {
            ASSERT_EQ(chdir(cwd), 0);
        }
    }

    uint32_t At(double sx, double sy) const {
        const int x = std::clamp(int(std::floor((sx + 1) / 2 * W)), 0, W - 1);
        const int y = std::clamp(int(std::floor((sy + 1) / 2 * H)), 0, H - 1);
        return px_[size_t(y) * W + size_t(x)];
    }
    // Pixels passing the test in the box of screen units.
    int Count(double x0, double y0, double x1, double y1, bool (*test)(uint32_t)) const {
        int n = 0;
        for (int y = std::max(0, int((y0 + 1) / 2 * H)); y < std::min(H, int((y1 + 1) / 2 * H)); ++y)
            for (int x = std::max(0, int((x0 + 1) / 2 * W)); x < std::min(W, int((x1 + 1) / 2 * W)); ++x)
                n += test(px_[size_t(y) * W + size_t(x)]) ? 1 : 0;
        return n;
    }
    // A point of a dial of radius 0.11 (y scaled by the aspect) at an angle (counter-clockwise, y up) and a share
    // of the scale's outer radius (1.36 times the dial's).
    static void DialPoint(double cx, double cy, double angle, double share, double& x, double& y) {
        const double outer = 1.36 * DialRadius;
        x = cx + share * outer * std::cos(angle);
        y = cy - share * outer * Aspect * std::sin(angle);
    }
    // Ink on the major ticks of the rev counter (style 2: every other of 2 x maximum / step divisions).
    int RevTicksInked() const {
        const RevCounterScale scale = car_->engine.GetRevCounterScale();
        const int divisions = std::max(1, scale.top) / std::max(1, scale.step) * 2;
        int inked = 0;
        for (int i = 0; i <= divisions; i += 2) {
            double x, y;
            DialPoint(RevsX, DialY, StartAngle + Sweep * i / divisions, 0.95, x, y);
            inked += Ink(At(x, y)) ? 1 : 0;
        }
        return inked;
    }
    int RevTicks() const {
        const RevCounterScale scale = car_->engine.GetRevCounterScale();
        return std::max(1, scale.top) / std::max(1, scale.step) + 1;
    }
    // The needle's colour half way along a needle at the angle of a reading out of the maximum.
    bool NeedleAt(double cx, double value, double maximum) const {
        double x, y;
        DialPoint(cx, DialY, StartAngle + value / maximum * Sweep, 0.45, x, y);
        return NeedleColour(At(x, y));
    }

    GeneratedContent content_;
    std::string buildFolder_;
    TempDir dir_;
    std::unique_ptr<HeadlessRace> race_;
    Car* car_ = nullptr;
    std::vector<uint32_t> px_;
    bool paintDashboard_ = false;
};

// The roster's first car has a layout dashboard: the display shows its speed as figures, the rev counter with its
// needle at the engine speed and the gear glyph beside its middle, in the follow view.
TEST_F(HudDials, TheFollowViewShowsSpeedGearAndRevsWhereTheLayoutPutsThem) {
    Start(0);
    const RevCounterScale scale = car_->engine.GetRevCounterScale();
    ASSERT_GT(scale.top, 1);
    // Half the scale of revs in third gear at 25 m/s (56 mph).
    car_->engine.speed = float(scale.top * 0.5 * 1000 * 2 * Pi / 60);
    car_->drivetrain.gear = 4;
    car_->speed = 25.0f;
    Draw(0, "hud_dials_follow.png");
    EXPECT_NE(gHud.figures.dialResult, 0);
    EXPECT_EQ(RevTicksInked(), RevTicks()) << "every major tick of the rev counter";
    EXPECT_TRUE(NeedleAt(RevsX, 0.5, 1.0)) << "the rev needle half way up the scale";
    EXPECT_FALSE(NeedleAt(RevsX, 0.0, 1.0)) << "and not at its start";
    EXPECT_GT(Count(GearX - 0.035, TextY, GearX + 0.035, TextY + 0.105 * Aspect, TextColour), 15) << "gear glyph";
    // Two figures of 0.07 to the left of the right edge, in the text colour; nothing to the right of it.
    EXPECT_GT(Count(DigitalRight - 0.14, TextY, DigitalRight, TextY + 0.105 * Aspect, TextColour), 30) << "speed";
    EXPECT_EQ(Count(DigitalRight + 0.01, TextY, DigitalRight + 0.2, TextY + 0.105 * Aspect, Ink), 0);
    // Other figures: other glyphs in the same places.
    const std::vector<uint32_t> first = px_;
    car_->drivetrain.gear = 6;
    car_->speed = 50.0f;
    Draw(0, "hud_dials_follow_faster.png");
    auto differs = [&](double x0, double y0, double x1, double y1) {
        int n = 0;
        for (int y = int((y0 + 1) / 2 * H); y < int((y1 + 1) / 2 * H); ++y)
            for (int x = int((x0 + 1) / 2 * W); x < int((x1 + 1) / 2 * W); ++x)
                n += first[size_t(y) * W + x] != px_[size_t(y) * W + x];
        return n;
    };
    EXPECT_GT(differs(GearX - 0.035, TextY, GearX + 0.035, TextY + 0.105 * Aspect), 10) << "fifth, not third";
    EXPECT_GT(differs(DigitalRight - 0.21, TextY, DigitalRight, TextY + 0.105 * Aspect), 10) << "112, not 56";
}

// A car with a dial dashboard shows an analogue speedometer right of the middle, its needle at the speed.
TEST_F(HudDials, ADialDashboardCarShowsTheSpeedometerNeedleAtItsSpeed) {
    Start(2);
    const float unit = 2.237f;  // mph, the default
    const int maximum = std::max(10, int(10 * std::floor(car_->topSpeed * unit * 0.1f)));
    car_->speed = float(maximum * 0.25 / unit);
    Draw(0, "hud_dials_speedometer.png");
    EXPECT_EQ(gHud.figures.dialResult, 1);
    EXPECT_TRUE(NeedleAt(SpeedX, 0.25, 1.0)) << "a quarter of the scale";
    EXPECT_FALSE(NeedleAt(SpeedX, 0.75, 1.0));
}

// Which views show the dials with the defaults: the follow view always, the heli and track cameras with "Clocks
// External " (0), the driver's view with the "virtual" bit of "Clocks Internal " (1: only the dashboard in the
// cockpit), the custom view with the car's clocks mode (2, virtual).
TEST_F(HudDials, ViewsShowTheDialsByTheirClocksSettings) {
    Start(0);
    struct Case {
        int view;
        int clocksInternal, clocksExternal, customClocks;
        bool shown;
    } cases[] = {
        {0, 1, 0, 2, true},  {1, 1, 0, 2, false}, {2, 1, 0, 2, false}, {3, 1, 0, 2, false}, {4, 1, 0, 2, true},
        {1, 1, 1, 2, true},  {2, 1, 1, 2, true},  {3, 2, 0, 2, true},  {3, 3, 0, 2, true},  {4, 1, 0, 1, false},
        {0, 0, 0, 0, true},
    };
    for (const Case& c : cases) {
        gConfig.clocksInternal = c.clocksInternal;
        gConfig.clocksExternal = c.clocksExternal;
        gCarViews.clocksMode = uint8_t(c.customClocks);
        Draw(c.view, "hud_dials_view.png");
        SCOPED_TRACE(c.view);
        EXPECT_EQ(ScreenDialsShown(c.view), c.shown);
        EXPECT_EQ(gHud.figures.dialResult != 0, c.shown);
        EXPECT_EQ(RevTicksInked(), c.shown ? RevTicks() : 0);
    }
}

// The track map: with the defaults ("Show Map " 2 and "Start Lights " 2, the same side) none; on the side the
// start lights leave free, a square of 0.44 by 0.44 h with its corner at the display's corner or under the timing
// panel, the viewed car's marker in the "Own Car " colour where the map's projection puts the car.
TEST_F(HudDials, TheTrackMapShowsOnASideTheStartLightsLeaveFree) {
    Start(0);
    // The defaults put the map and the start lights on the right: the map gives way while the lights are up, and
    // takes the side once they are gone.
    Draw(0, "hud_map_lights.png");
    ASSERT_TRUE(gHud.figures.startLights) << "the start lights are up";
    EXPECT_FALSE(gHud.figures.mapDrawn);
    const uint32_t step = gRace->step;
    gRace->step = 100000;
    Draw(0, "hud_map_defaults.png");
    EXPECT_FALSE(gHud.figures.startLights);
    EXPECT_TRUE(gHud.figures.mapDrawn);
    gRace->step = step;
    struct Case {
        int map, lights;
        double cornerX;  // the map's left edge
        const char* png;
    } cases[] = {{1, 2, -1.0, "hud_map_left.png"}, {2, 1, 0.56, "hud_map_right.png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.png);
        gConfig.startLights = c.lights;
        gConfig.showMap = 0;
        Draw(0, "hud_map_off.png");
        const std::vector<uint32_t> without = px_;
        gConfig.showMap = c.map;
        Draw(0, c.png);
        ASSERT_TRUE(gHud.figures.mapDrawn);
        const MapProjection& m = gMapProjection;
        EXPECT_NEAR(m.centreX, c.cornerX + 0.22, 1e-5);
        if (c.map == 1) {
            EXPECT_NEAR(m.centreY, -1 + 0.22 * Aspect, 1e-5);
        }
        // Everything the map adds lies in its square.
        const double x0 = m.centreX - 0.22, x1 = m.centreX + 0.22;
        const double y0 = m.centreY - 0.22 * Aspect, y1 = m.centreY + 0.22 * Aspect;
        int inside = 0, outside = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                if (px_[size_t(y) * W + x] == without[size_t(y) * W + x]) continue;
                const double sx = (x + 0.5) / W * 2 - 1, sy = (y + 0.5) / H * 2 - 1;
                const bool in = sx >= x0 - 0.01 && sx <= x1 + 0.01 && sy >= y0 - 0.02 && sy <= y1 + 0.02;
                ++(in ? inside : outside);
            }
        EXPECT_GT(inside, 300) << "the outline of the oval";
        EXPECT_EQ(outside, 0);
        // The own marker (green, 32 224 32) around the car's projected place.
        float cx = 0, cy = 0;
        ProjectMapPoint(car_->position.x, car_->position.y, cx, cy);
        const auto green = [](uint32_t p) { return G(p) > 150 && R(p) < 100 && B(p) < 100; };
        const int near = Count(cx - 0.015, cy - 0.015 * Aspect, cx + 0.015, cy + 0.015 * Aspect, green);
        EXPECT_GE(near, 2);
        EXPECT_EQ(Count(x0, y0, x1, y1, green), near) << "nowhere else on the map";
    }
}

// A new driver is told how to drive with the default controls: two lines under the centre message while the own
// car stands, and through the session's first seconds; never for a replay, the title's demonstration or a
// dedicated host.
TEST_F(HudDials, TheDrivingHintShowsUntilTheOwnCarDrivesOff) {
    Start(0, 0);
    ASSERT_EQ(gSession->localCar, car_);
    const double top = -0.33, bottom = -0.33 + 2 * 0.06;
    auto hintInk = [&] { return Count(-1, top, 1, bottom, Ink); };
    Draw(0, "hud_drive_hint.png");
    EXPECT_TRUE(gHud.figures.driveHint);
    EXPECT_GT(hintInk(), 400) << "two lines of text";
    // Light grey strokes (the centre message's colour, 200 200 200, blended at the glyphs' edges) on each line.
    const auto light = [](uint32_t p) { return std::min({R(p), G(p), B(p)}) > 150; };
    EXPECT_GT(Count(-1, top, 1, top + 0.06, light), 60);
    EXPECT_GT(Count(-1, top + 0.06, 1, bottom, light), 40);
    // Under way in the first seconds: still shown; afterwards gone for good, even when the car stops again.
    car_->speed = 10.0f;
    gSession->stepCount = DriveHintSteps - 1;
    Draw(0, "hud_drive_hint_moving.png");
    EXPECT_TRUE(gHud.figures.driveHint);
    gSession->stepCount = DriveHintSteps;
    Draw(0, "hud_drive_hint_gone.png");
    EXPECT_FALSE(gHud.figures.driveHint);
    EXPECT_EQ(hintInk(), 0);
    car_->speed = 0.0f;
    Draw(0, "hud_drive_hint_stopped_again.png");
    EXPECT_FALSE(gHud.figures.driveHint);

    // Who is told, on a standing car at the start.
    ResetHudState();
    gSession->stepCount = 50;
    struct Case {
        const char* what;
        void (*set)();
        void (*undo)();
        bool shown;
    } cases[] = {
        {"live race", [] {}, [] {}, true},
        {"dedicated host", [] { gGame.dedicatedHost = 1; }, [] { gGame.dedicatedHost = 0; }, false},
        {"replay", [] { gGame.gameState = GameSprReplay; }, [] { gGame.gameState = GameLive; }, false},
        {"replay session", [] { gSession->isReplay = 1; }, [] { gSession->isReplay = 0; }, false},
        {"title's demonstration", [] { gSession->isDemo = 1; }, [] { gSession->isDemo = 0; }, false},
        {"display hidden", [] { gSessionDisplay.displayMode = HudHidden; },
         [] { gSessionDisplay.displayMode = HudShown; }, false},
    };
    const int savedState = gGame.gameState;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.set();
        EXPECT_EQ(DriveHintDue(gSession->localCar, gSession), c.shown);
        Draw(0, "hud_drive_hint_case.png");
        EXPECT_EQ(gHud.figures.driveHint, c.shown);
        EXPECT_EQ(hintInk() > 400, c.shown);
        c.undo();
    }
    gGame.gameState = savedState;
    // Watching the race without a car of one's own: nothing to drive.
    EXPECT_FALSE(DriveHintDue(nullptr, gSession));
}

// An engine that has stopped (left idling on the grid for 40 s, it is switched off) is told where the driver looks:
// the hint box's top line, in orange, names the key bound to the starter; in a lesson too, where the driving lines
// are not shown. With the engine running the line is gone.
TEST_F(HudDials, AStoppedEngineIsToldWithTheStartersKey) {
    Start(0, 0);
    ASSERT_EQ(gSession->localCar, car_);
    const double top = -0.33, line = 0.06;
    const auto orange = [](uint32_t p) { return R(p) > 180 && G(p) > 100 && G(p) < 200 && B(p) < 110; };
    const auto light = [](uint32_t p) { return std::min({R(p), G(p), B(p)}) > 150; };
    auto starterInk = [&] { return Count(-1, top, 1, top + line, orange); };
    Draw(0, "hud_starter_running.png");
    EXPECT_FALSE(gHud.figures.starterHint);
    EXPECT_EQ(starterInk(), 0);
    car_->engine.running = 0;
    Draw(0, "hud_starter_hint.png");
    EXPECT_TRUE(gHud.figures.starterHint);
    EXPECT_TRUE(gHud.figures.driveHint);
    EXPECT_GT(starterInk(), 60) << "the starter line on top";
    EXPECT_GT(Count(-1, top + line, 1, top + 3 * line, light), 100) << "the driving lines under it";
    // In a lesson: the starter line alone.
    gHud.lessonRunning = true;
    Draw(0, "hud_starter_hint_lesson.png");
    EXPECT_TRUE(gHud.figures.starterHint);
    EXPECT_FALSE(gHud.figures.driveHint);
    EXPECT_GT(starterInk(), 60);
    EXPECT_EQ(Count(-1, top + line + 0.01, 1, top + 3 * line, light), 0);
    gHud.lessonRunning = false;
    // Running again: gone.
    car_->engine.running = 1;
    gSession->stepCount = DriveHintSteps;
    car_->speed = 10.0f;
    Draw(0, "hud_starter_gone.png");
    EXPECT_FALSE(gHud.figures.starterHint);
    EXPECT_EQ(starterInk(), 0);
}

// Painting the dashboard into its texture (a 256-pixel target) leaves the display's mapping of the screen as it
// was: the dials after it stand where they stand without it.
TEST_F(HudDials, PaintingTheDashboardFirstLeavesTheDisplayInPlace) {
    Start(0);
    ASSERT_EQ(CreateBuiltInTextures(), 1);  // the dashboard's texture, as start-up makes it
    ASSERT_NE(gRaceServices.paintDashboard, nullptr);
    Draw(0, "hud_dials_plain.png");
    const std::vector<uint32_t> plain = px_;
    paintDashboard_ = true;
    Draw(0, "hud_dials_after_dashboard.png");
    EXPECT_EQ(RevTicksInked(), RevTicks());
    EXPECT_EQ(px_, plain);
}

}  // namespace
