// Screens over a running race, drawn through the GL backend (software rasteriser) frame by frame as the main loop
// draws them: a host screen in the setup screen's place runs the race's frame and then its child. The garage
// shows its own background picture, not the race, and the race shows again once it has closed; the driver
// options page shows its figure over the race where the figure is drawn on a plain frame. Each picture is saved
// as PNG in the build folder.
#include <gtest/gtest.h>

#include <stb_image_write.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/hud.h"
#include "interface/interface_install.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_services.h"
#include "interface/interface_subsystem.h"
#include "interface/screen_records.h"
#include "net/net_state.h"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "scene/driver_preview.h"
#include "scene/human_system.h"
#include "scene/race_views.h"
#include "screens/game_menu_screen.h"
#include "screens/garage_screen.h"
#include "screens/options_screen.h"
#include "screens/screen_pictures.h"
#include "screens/screens_state.h"
#include "support/generated_content.h"
#include "support/engine_text.h"
#include "support/gl_engine.h"
#include "support/race_harness.h"
#include "support/race_view_scene.h"
#include "support/screen_harness.h"
#include "support/temp_dir.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int W = 320, H = 240;
// The garage's picture in this folder: one colour that neither the sky, the grass nor the road has.
constexpr int PictureRed = 200, PictureGreen = 40, PictureBlue = 160;

int Red(uint32_t p) { return int((p >> 16) & 255); }
int Green(uint32_t p) { return int((p >> 8) & 255); }
int Blue(uint32_t p) { return int(p & 255); }

bool IsPicture(uint32_t p) {
    return std::abs(Red(p) - PictureRed) <= 16 && std::abs(Green(p) - PictureGreen) <= 16 &&
           std::abs(Blue(p) - PictureBlue) <= 16;
}
bool IsSky(uint32_t p) { return Blue(p) >= Red(p) + 20; }
bool Same(uint32_t p, uint32_t q) {
    return std::abs(Red(p) - Red(q)) + std::abs(Green(p) - Green(q)) + std::abs(Blue(p) - Blue(q)) <= 6;
}

// The share of the rows [y0, y1) whose pixels pass the test.
double Share(const std::vector<uint32_t>& px, int y0, int y1, bool (*test)(uint32_t)) {
    int hit = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < W; ++x) hit += test(px[size_t(y) * W + size_t(x)]) ? 1 : 0;
    return double(hit) / (double(y1 - y0) * W);
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return in.good() && out.good();
}

// The setup screen's part during a race: the race's frame, then the child over it.
Screen* HostUpdate(Screen* screen) {
    if (!screen->alive) return nullptr;
    RunHostedSessionFrame(screen);
    return screen;
}

class ScreensOverRace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        if (!StartGlEngine(W, H, &error)) GTEST_SKIP() << error;
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        buildFolder_ = here;
        GeneratedContent content;
        ASSERT_TRUE(content.Ok());
        fontPath_ = content.Root() + "/data/abc/qzt.abc";
        folder_ = std::make_unique<TempDir>();
        ASSERT_TRUE(HeadlessRace::WriteContent(folder_->Path(), 4, error)) << error;
        ASSERT_TRUE(platform::CreateFolder(folder_->Path() + "/data/pic"));
        std::vector<uint8_t> rgb(64 * 64 * 3);
        for (size_t i = 0; i < rgb.size(); i += 3) {
            rgb[i] = PictureRed;
            rgb[i + 1] = PictureGreen;
            rgb[i + 2] = PictureBlue;
        }
        ASSERT_NE(stbi_write_jpg((folder_->Path() + "/data/pic/bkg_garage.jpg").c_str(), 64, 64, 3, rgb.data(), 95),
                  0);
        ASSERT_TRUE(platform::CreateFolder(folder_->Path() + "/data/hmn"));
        ASSERT_TRUE(CopyFile(content.Root() + "/data/hmn/hmn.hmn", folder_->Path() + "/data/hmn/hmn.hmn"));

        race_ = std::make_unique<HeadlessRace>(folder_->Path());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 1;
        setup.localHumanSlot = humanSlot_;
        ASSERT_TRUE(race_->Start(setup, error)) << error;
        ASSERT_TRUE(PrepareRaceViewScene(*race_->world(), W, H));
        ASSERT_TRUE(LoadHumanSystem(nullptr));
        for (int i = 0; i < 50; ++i) race_->Frame();  // on the grid, waiting for the lights
        ASSERT_NE(gSession, nullptr);
        SelectViewType(*gSession, ViewFollow);

        harness_ = std::make_unique<ScreenHarness>();
        gMainLoop.displayWidth = W;
        gMainLoop.displayHeight = H;
        gMainLoop.pixelWidth = 2.0f / W;
        gMainLoop.pixelHeight = 2.0f / H;
        gMainLoop.heightToWidth = float(H) / W;
        gMainLoop.gameTime = gNet->gameClock;
        gInterfaceServices.setBackgroundPicture = [](const char* name) { SetMenuBackground(name); };
        std::snprintf(gConfig.selectedCar, sizeof gConfig.selectedCar, "%s", CarModels[0].name);
        InitScreen(&host_, nullptr, HostUpdate, DefaultScreenKey, DefaultScreenMouse, nullptr, 1, 0);
        harness_->Start(&host_);
        gGame.graphicsOff = 0;  // from here the race's frame draws
    }
    void TearDown() override {
        if (harness_) {
            // The children close and free themselves as in the program; the host is the test's.
            for (int i = 0; i < 10 && host_.child; ++i) {
                Screen* deepest = host_.child;
                while (deepest->child) deepest = deepest->child;
                CloseScreen(deepest);
                Frame("");
            }
            harness_.reset();
        }
        race_.reset();
        FreeHumanSystem();
        FreeRaceViewScene();
        if (engineText_) {
            StopEngineText();
            ForgetBuiltIns();
        }
        StopGlEngine();
        ResetWorldServices();
        if (!buildFolder_.empty() && chdir(buildFolder_.c_str()) != 0) {
        }
    }

    // One main-loop frame: begun by the top clear mode, the host and its child run, black when nobody began it,
    // ended; the back buffer is read and saved when named.
    std::vector<uint32_t> Frame(const char* png) {
        gMainLoop.frameTime = 10;
        gMainLoop.stepTime = 10;
        gMainLoop.gameTime += 10;
        gFrame.frameBegun = false;
        gFrame.frameSkipped = false;
        BeginFrameWithBackground();
        harness_->Frame();
        BeginFrameClearBlack();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);
        if (png[0]) Save(png, px);
        return px;
    }
    void Save(const char* png, const std::vector<uint32_t>& px) {
        char here[4096];
        const std::string back = getcwd(here, sizeof here) ? here : "";
        if (chdir(buildFolder_.c_str()) == 0) SaveArgbPng(png, px, W, H);
        if (!back.empty() && chdir(back.c_str()) != 0) {
        }
    }

    int humanSlot_ = -1;  // a slot the local player drives, -1 none
    bool engineText_ = false;  // the game font and the panels' textures were loaded
    std::string fontPath_;
    std::string buildFolder_;
    std::unique_ptr<TempDir> folder_;
    std::unique_ptr<HeadlessRace> race_;
    std::unique_ptr<ScreenHarness> harness_;
    Screen host_{};
};

TEST_F(ScreensOverRace, TheGarageShowsItsPictureInsteadOfTheRaceUntilItCloses) {
    const int clearDepth = gFrame.clearCount;
    const std::vector<uint32_t> race = Frame("over_race_before_garage.png");
    ASSERT_EQ(gGarage.open, nullptr);
    SetChildScreen(&host_, CreateGarageScreen(&host_, 0));
    ASSERT_NE(gGarage.open, nullptr);
    Frame("");
    const std::vector<uint32_t> garage = Frame("over_race_garage.png");
    ASSERT_NE(gGarage.open->car, nullptr) << "the garage shows its own car";
    CloseScreen(&gGarage.open->head);
    Frame("");
    const std::vector<uint32_t> after = Frame("over_race_after_garage.png");
    EXPECT_EQ(gGarage.open, nullptr);
    EXPECT_EQ(gFrame.clearCount, clearDepth) << "the garage takes its clear mode away again";
    EXPECT_EQ(ClearStackTop(), ClearModeGameView);

    // Over the race the sky fills the top quarter; the garage's car turns in the middle of its picture, which
    // fills the top and the bottom quarter, where the race has its sky and its ground.
    struct Case {
        const char* what;
        const std::vector<uint32_t>& px;
        bool picture;
    } cases[] = {{"race", race, false}, {"garage over the race", garage, true}, {"race after the garage", after, false}};
    for (const Case& c : cases) {
        const double top = Share(c.px, 0, H / 4, IsPicture), bottom = Share(c.px, 3 * H / 4, H, IsPicture);
        const double sky = Share(c.px, 0, H / 4, IsSky);
        if (c.picture) {
            EXPECT_GT(top, 0.95) << c.what;
            EXPECT_GT(bottom, 0.95) << c.what;
            EXPECT_LT(sky, 0.01) << c.what;
        } else {
            EXPECT_LT(Share(c.px, 0, H, IsPicture), 0.01) << c.what;
            EXPECT_GT(sky, 0.5) << c.what;
        }
    }
}

TEST_F(ScreensOverRace, TheDriverPageShowsItsFigureOverTheRace) {
    for (int i = 0; i < 150; ++i) Frame("");  // the chase camera comes to rest behind the car on the grid
    const std::vector<uint32_t> before = Frame("over_race_before_driver_page.png");
    SetChildScreen(&host_, CreateDriverPage(&host_, 0));
    Frame("");
    const std::vector<uint32_t> withPage = Frame("over_race_driver_page.png");
    ASSERT_TRUE(DriverPreviewReady());
    // The figure alone on a black frame, in the same state of the world: where it covers the screen.
    gFrame.frameBegun = false;
    BeginFrameClearBlack();
    DrawDriverPreview();
    FinishScene();
    const std::vector<uint32_t> alone = ReadGlBackBuffer();
    ASSERT_EQ(alone.size(), size_t(W) * H);
    Save("over_race_figure_alone.png", alone);
    CloseScreen(host_.child);
    Frame("");
    const std::vector<uint32_t> race = Frame("over_race_after_driver_page.png");
    EXPECT_EQ(host_.child, nullptr);

    int figure = 0, shown = 0, leftBehind = 0, outside = 0, outsideSame = 0, restored = 0;
    for (size_t i = 0; i < alone.size(); ++i) {
        if ((alone[i] & 0xFFFFFFu) != 0) {
            ++figure;
            shown += Same(withPage[i], alone[i]) ? 1 : 0;
            leftBehind += Same(race[i], alone[i]) ? 1 : 0;
        } else {
            ++outside;
            outsideSame += Same(withPage[i], before[i]) ? 1 : 0;
        }
        restored += Same(race[i], before[i]) ? 1 : 0;
    }
    ASSERT_GT(figure, 300) << "the figure covers part of the screen";
    EXPECT_GT(shown, figure * 95 / 100) << "over the race the figure looks as it does alone";
    EXPECT_GT(outsideSame, outside * 95 / 100) << "around the figure the race shows";
    EXPECT_LT(leftBehind, figure / 2) << "the figure goes with the page";
    EXPECT_GT(restored, int(alone.size()) * 95 / 100) << "the race as it was before the page";
}

// The in-game menu over a race with everything of the race display that lay over it before: the cockpit's pillars
// (the driver's view), the frame counter, the tyre panel and the driving hint. Drawn over black and over white, the
// menu tells how much of what lies under each pixel it lets through and what it adds: over the race every pixel
// must be that menu laid over the race without it, so nothing of the race is drawn over the menu.
class MenuOverRace : public ScreensOverRace {
protected:
    MenuOverRace() { humanSlot_ = 0; }
    // The race display as the program has it: its hooks, the game font and the panels' textures.
    void SetUp() override {
        ScreensOverRace::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string error;
        ASSERT_TRUE(StartEngineText(fontPath_, error)) << error;
        engineText_ = true;
        ASSERT_TRUE(MakeHudPanelTextures());
        SetHudDisplay(W, H);
        InstallInterface();
        gInterfaceServices.setBackgroundPicture = [](const char* name) { SetMenuBackground(name); };
        gInterfaceClock = [] { return uint32_t(1000); };
        ResetHudState();
        gSessionDisplay.displayMode = HudShown;
    }
    void TearDown() override {
        ScreensOverRace::TearDown();
        gInterfaceClock = nullptr;
        InstallInterfaceSubsystem(nullptr);
    }
    // The interface of the last frame (the menu) alone over a plain colour.
    std::vector<uint32_t> MenuOver(uint32_t colour, const char* png) {
        gFrame.frameBegun = false;
        BeginFrameClearBlack();
        ClearBackBuffer(colour, gfx::ClearTarget | gfx::ClearZBuffer);
        DrawInterface();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        if (px.size() != size_t(W) * H) px.assign(size_t(W) * H, 0);
        Save(png, px);
        return px;
    }
};

TEST_F(MenuOverRace, TheEscapeMenuIsDrawnOverEverythingOfTheRace) {
    ASSERT_NE(gSession->localCar, nullptr);
    SelectViewType(*gSession, ViewDriver);
    gConfig.showFps = 1;
    gHud.panelMode = 1;
    gGame.paused = 1;  // the race stands still: the frames with and without the menu show the same race
    for (int i = 0; i < 20; ++i) Frame("");
    const std::vector<uint32_t> race = Frame("menu_over_race_before.png");
    ASSERT_TRUE(gHud.figures.driveHint) << "the hint lies where the menu will be";
    SetChildScreen(&host_, CreateGameMenuScreen(&host_, MenuLiveRace));
    Frame("");
    const std::vector<uint32_t> menu = Frame("menu_over_race.png");
    ASSERT_NE(host_.child, nullptr);
    const std::vector<uint32_t> overBlack = MenuOver(0xFF000000u, "menu_over_black.png");
    const std::vector<uint32_t> overWhite = MenuOver(0xFFFFFFFFu, "menu_over_white.png");
    int covered = 0, wrong = 0, firstWrong = -1;
    for (size_t i = 0; i < menu.size(); ++i) {
        bool off = false;
        for (int shift : {16, 8, 0}) {
            const int black = int((overBlack[i] >> shift) & 255), white = int((overWhite[i] >> shift) & 255);
            const int under = int((race[i] >> shift) & 255), got = int((menu[i] >> shift) & 255);
            // What the menu lets through of what lies under it: (white - black) / 255.
            const int expected = black + (white - black) * under / 255;
            off = off || std::abs(got - expected) > 6;
        }
        if (overBlack[i] == overWhite[i] && (overBlack[i] & 0xFFFFFFu) == 0) continue;  // nothing of the menu here
        ++covered;
        if (off) {
            ++wrong;
            if (firstWrong < 0) firstWrong = int(i);
        }
    }
    ASSERT_GT(covered, int(menu.size()) / 10) << "the menu covers part of the screen";
    EXPECT_EQ(wrong, 0) << "pixels where the race lies over the menu, the first at (" << firstWrong % W << ", "
                        << firstWrong / W << ")";
    gGame.paused = 0;
}

}  // namespace
