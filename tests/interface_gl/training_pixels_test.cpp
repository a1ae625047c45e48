// The training screen and a lesson's panel drawn by the GL backend on the software rasteriser from the generated
// lessons, saved as pictures (training_screen.png, lesson_panel.png); a few pixels are checked where the layout
// puts the buttons and the lesson's picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/interface_colours.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/screen_records.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "screens/lesson_screen.h"
#include "screens/screens_state.h"
#include "screens/training_screen.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/working_folder.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

constexpr int W = 640, H = 480;
constexpr uint32_t Background = 0xFF102030u;

class TrainingPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(content_.Ok());
        std::string error;
        ASSERT_TRUE(StartHudDrawing(W, H, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        SetHudDisplay(W, H);
        ASSERT_TRUE(MakeHudPanelTextures());
        char here[4096];
        ASSERT_NE(getcwd(here, sizeof here), nullptr);
        buildFolder_ = here;  // the pictures go to the build folder, not into the content
        folder_ = std::make_unique<ScopedWorkingFolder>(content_.Root());
        ASSERT_TRUE(folder_->Ok());
        graphicsWere_ = gMainLoop.graphicsOn;
        gMainLoop.graphicsOn = true;
        ResetTranslations();
        ResetPlayerProfile();
        ResetScreensState();
        ResetConfig();
        SetConfigDefaults();
        std::snprintf(gConfig.mapName, sizeof gConfig.mapName, "Harrowvale");
    }
    void TearDown() override {
        delete gWorldPtr;
        gWorldPtr = nullptr;
        FreeRace();
        ResetLessonRun();
        ResetScreensState();
        gMainLoop.graphicsOn = graphicsWere_;
        folder_.reset();
        StopHudDrawing();
    }

    // One frame of the screen drawn and saved; the screen's next screen in `next`.
    std::vector<uint32_t> Picture(const char* png, Screen* screen, Screen** next = nullptr) {
        EXPECT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Background, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetInterfaceFrame();
        Screen* after = screen->update(screen);
        if (next) *next = after;
        DrawInterface();
        FinishScene();
        std::vector<uint32_t> px = ReadGlBackBuffer();
        EXPECT_EQ(px.size(), size_t(W) * H);
        {
            ScopedWorkingFolder build(buildFolder_);
            SaveArgbPng(png, px, W, H);
        }
        return px;
    }
    static uint32_t At(const std::vector<uint32_t>& px, float x, float y) {
        const int c = std::clamp(int((x + 1) * 0.5f * W), 0, W - 1), r = std::clamp(int((y + 1) * 0.5f * H), 0, H - 1);
        return px[size_t(r) * W + size_t(c)];
    }
    static int Red(uint32_t p) { return int(p >> 16 & 255); }
    static int Green(uint32_t p) { return int(p >> 8 & 255); }
    static int Blue(uint32_t p) { return int(p & 255); }

    GeneratedContent content_;
    std::unique_ptr<ScopedWorkingFolder> folder_;
    bool graphicsWere_ = false;
    std::string buildFolder_;
};

TEST_F(TrainingPixels, TrainingScreenAndTheFirstLessonsPanel) {
    Screen* training = CreateTrainingScreen(nullptr);
    ASSERT_NE(training, nullptr);
    std::vector<uint32_t> px = Picture("training_screen.png", training);
    // The confirm button ("first lesson") in the bottom-right corner is green, the back button red: the colours of
    // their styles under the panel's opacity.
    const uint32_t confirm = At(px, 0.95f, 0.975f), back = At(px, -0.99f, 0.975f);
    EXPECT_GT(Green(confirm), Red(confirm)) << std::hex << confirm;
    EXPECT_GT(Green(confirm), Blue(confirm)) << std::hex << confirm;
    EXPECT_GT(Red(back), Green(back)) << std::hex << back;
    EXPECT_GT(Red(back), Blue(back)) << std::hex << back;

    // The first lesson over the list: its panel once the lesson's track has loaded.
    StartTrainingLesson(training, 0, 0);
    ASSERT_NE(training->child, nullptr);
    Screen* lesson = training->child;
    for (int i = 0; i < 3000 && reinterpret_cast<LessonScreen*>(lesson)->loading; ++i) {
        ResetInterfaceFrame();
        lesson->update(lesson);
    }
    ASSERT_FALSE(reinterpret_cast<LessonScreen*>(lesson)->loading);
    ASSERT_NE(gWorldPtr, nullptr);
    EXPECT_STREQ(gWorldPtr->worldName, "Quarrymere");
    px = Picture("lesson_panel.png", lesson);
    // The lesson's picture fills the box on the right: grass green away from the circuit in its corner.
    const uint32_t grass = At(px, 0.31f, -0.74f);
    EXPECT_GT(Green(grass), Red(grass) + 20) << std::hex << grass;
    EXPECT_GT(Green(grass), Blue(grass) + 20) << std::hex << grass;
    // Left of it the panel's text lies on the background, whose colour shows between the lines.
    EXPECT_EQ(At(px, -0.95f, 0.5f) & 0xFFFFFF, Background & 0xFFFFFF);
    // "OK" to drive is green.
    const uint32_t ok = At(px, 0.95f, 0.975f);
    EXPECT_GT(Green(ok), Red(ok)) << std::hex << ok;
    CloseScreen(lesson);
    Screen* next = nullptr;
    Picture("lesson_closing.png", lesson, &next);
    EXPECT_EQ(next, nullptr);
    training->child = nullptr;
    CloseScreen(training);
    training->update(training);
}

}  // namespace
