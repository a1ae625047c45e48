// Colours chosen in the garage are the race car's: a personal colours file selected as the garage selects it goes
// through the player's car block and the race's load request into the car, and the body drawn by the GL backend
// on the software rasteriser takes that colour. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/colour_config.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "platform/system/files.h"
#include "race/car_blocks.h"
#include "race/race.h"
#include "scene/car_drawing.h"
#include "scene/camera.h"
#include "scene/skins.h"
#include "support/cpu_raster.h"
#include "support/drawn_car.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car_choice_files.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class GarageColours : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ASSERT_TRUE(platform::CreateFolder(dir_.Path() + "/data/colours"));
        folderGuard_ = std::make_unique<ScopedWorkingFolder>(dir_.Path());
        SetConfigDefaults();
        gMessageSink = nullptr;
        ResetFrameState();
        ResetFogState();
        gOverBright = 0;
        SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
        ASSERT_EQ(PreinitGraphics(1, -1, 0), 0) << "no OpenGL 3.3 context";
        gDeviceState.width = W;
        gDeviceState.height = H;
        gDeviceState.windowed = 1;
        ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        gSkinSettings = SkinSettings{};
        gCarDetailSuppressed = true;
    }
    void TearDown() override {
        gCarDetailSuppressed = false;
        FreeAllMeshes();
        ShutdownGraphics();
        gDeviceState = DeviceState{};
        gOverBright = 1;
        folderGuard_.reset();
    }

    TempDir dir_;
    std::string folder_;
    std::unique_ptr<ScopedWorkingFolder> folderGuard_;
};

// The mean colour of the pixels that are not the sky in the middle third of the picture.
void BodyColour(const std::vector<uint32_t>& px, double rgb[3], int& count) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    count = 0;
    for (int y = H / 3; y < 2 * H / 3; ++y)
        for (int x = W / 3; x < 2 * W / 3; ++x) {
            const uint32_t p = px[size_t(y * W + x)];
            if ((p & 0xFFFFFF) == (Sky & 0xFFFFFF)) continue;
            for (int k = 0; k < 3; ++k) rgb[k] += Ch(p, k);
            ++count;
        }
    if (count > 0)
        for (int k = 0; k < 3; ++k) rgb[k] /= count;
}

TEST_F(GarageColours, ThePersonalColoursChosenInTheGarageShowOnTheRaceCar) {
    struct Case {
        const char* name;
        uint8_t colour[3];
        int strongest;
    } cases[] = {{"blue", {20, 20, 160}, 2}, {"green", {20, 160, 20}, 1}, {"red", {160, 20, 20}, 0}};
    for (const Case& c : cases) {
        // The colours file as the garage writes it, selected as the garage selects personal colours.
        ColourConfig colours;
        std::snprintf(colours.name, sizeof colours.name, "DEFAULT");
        for (int k = 0; k < 4; ++k) std::memcpy(colours.colours[k], c.colour, 3);
        char path[96];
        ASSERT_TRUE(ColourFilePath(path, sizeof path, CarModels[0].code, c.name));
        ASSERT_TRUE(SaveColourConfig(colours, path));
        gConfig.coloursIndex = -1;
        std::snprintf(gConfig.coloursName, sizeof gConfig.coloursName, "%s", c.name);
        gConfig.setupIndex = 0;

        // The race's road: the player's car block, the load request a race makes of it, the car from it.
        PlayerSlot slot{};
        FillPlayerCarBlock(slot.carBlock, CarModels[0].name);
        EXPECT_EQ(std::memcmp(slot.carBlock.colours.colours[0], c.colour, 3), 0) << c.name;
        const CarLoadRequest request = RaceCarLoadRequest(slot);
        InitCarTables();
        CarDefinition d;
        ASSERT_TRUE(MakeCarDefinition(0, d));
        Car car;
        car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
        ObjectModel body;
        body.Init();
        ASSERT_TRUE(BuildBodyModel(CarFiguresTable[0].family, body));
        ASSERT_TRUE(car.BuildBodyHull(&body));
        EXPECT_EQ(car.colourIndex, -1);
        car.position = {0, 0, 0};

        ResetCamera();
        ASSERT_EQ(BeginFrame(), 0);
        ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
        ResetTextureStages();
        SetFogEnabled(false);
        SetViewportArea(0, 0, W, H);
        const CarDrawOutcome out = DrawCarPreview(car, 0xC000, 0xC38E, 0, 0, 0.6f, 6.0f, 1.0f);
        EndFrame();
        ASSERT_TRUE(out.drawn) << c.name;
        std::vector<uint32_t> px;
        ASSERT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        cpuraster::SavePng((folder_ + "/garage_colours_" + c.name + ".png").c_str(), px, W, H);
        double rgb[3];
        int count = 0;
        BodyColour(px, rgb, count);
        ASSERT_GT(count, W * H / 20) << c.name << ": the car fills the middle of the picture";
        for (int k = 0; k < 3; ++k) {
            if (k != c.strongest) {
                EXPECT_GT(rgb[c.strongest], rgb[k] + 25) << c.name << ": mean " << rgb[0] << " " << rgb[1] << " "
                                                         << rgb[2];
            }
        }
        car.drawing.reset();
        body.Free();
    }
}

}  // namespace
