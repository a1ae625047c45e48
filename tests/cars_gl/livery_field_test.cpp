// A field of one car as a race fills it: the player with the default colours and every AI driver of the list,
// each car block made as the race makes it (the AI's own colour file from the game folder), the car loaded with
// the race's load request and drawn through the GL backend on the software rasteriser from the right, the left
// and in front. No two cars look alike: the colours of each two differ over a tenth of the car at least. The pictures
// (and a sheet of the whole field from the right) are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/binary_stream.h"
#include "core/config_keys.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "race/ai_names.h"
#include "race/car_blocks.h"
#include "race/race.h"
#include "scene/camera.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
#include "scene/skins.h"
#include "support/cpu_raster.h"
#include "support/drawn_car.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/working_folder.h"
#include "vehicle/vehicle_class.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;
constexpr uint16_t Views[] = {0xC000, 0x4000, 0x0000};  // from the right, the left, in front
constexpr const char* ViewNames[] = {"right", "left", "front"};

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class LiveryField : public ::testing::Test {
protected:
    void SetUp() override {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) folder_ = cwd;
        ASSERT_TRUE(content_.Ok());
        // The game folder is only read: its skins are DDS files, which need no conversion.
        folderGuard_ = std::make_unique<ScopedWorkingFolder>(content_.Root());
        ASSERT_TRUE(folderGuard_->Ok());
        SetConfigDefaults();
        SetDefaultAINames();
        InitCarTables();
        InitVehicleClasses();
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
    }
    void TearDown() override {
        FreeAllMeshes();
        ShutdownGraphics();
        gDeviceState = DeviceState{};
        gOverBright = 1;
        folderGuard_.reset();
    }
    void Save(const std::string& name, const std::vector<uint32_t>& px, int width, int height) const {
        cpuraster::SavePng((folder_ + "/" + name).c_str(), px, width, height);
    }

    GeneratedContent content_;
    std::string folder_;
    std::unique_ptr<ScopedWorkingFolder> folderGuard_;
};

std::vector<uint32_t> DrawFrom(Car& car, uint16_t heading) {
    ResetCamera();
    EXPECT_EQ(BeginFrame(), 0);
    ClearBackBuffer(Sky, gfx::ClearTarget | gfx::ClearZBuffer);
    ResetTextureStages();
    SetFogEnabled(false);
    SetViewportArea(0, 0, W, H);
    const CarDrawOutcome out = DrawCarPreview(car, heading, 0x0000, 0, 0, 0.6f, 6.0f, 1.0f);
    EndFrame();
    EXPECT_TRUE(out.drawn);
    std::vector<uint32_t> px;
    EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
    return px;
}

bool IsSky(uint32_t p) { return (p & 0xFFFFFF) == (Sky & 0xFFFFFF); }

// The car's colours: the share of its pixels in each cell of the colour cube (32 levels of each channel wide).
std::map<int, double> ColourCells(const std::vector<uint32_t>& px) {
    std::map<int, double> cells;
    int covered = 0;
    for (uint32_t p : px) {
        if (IsSky(p)) continue;
        ++covered;
        cells[(Ch(p, 0) / 32) * 64 + (Ch(p, 1) / 32) * 8 + Ch(p, 2) / 32] += 1;
    }
    for (auto& [cell, share] : cells) share /= std::max(covered, 1);
    return cells;
}

// How much of one car's colours the other lacks: 0 for the same colours, 1 for none in common.
double Unlike(const std::map<int, double>& a, const std::map<int, double>& b) {
    double sum = 0;
    for (const auto& [cell, share] : a) sum += std::fabs(share - (b.count(cell) ? b.at(cell) : 0));
    for (const auto& [cell, share] : b) sum += a.count(cell) ? 0 : share;
    return sum / 2;
}

struct Entrant {
    std::string who;
    PlayerCarBlock block{};
};

// The player and every AI driver of the list in one car, as the race fills their car blocks.
std::vector<Entrant> FieldOf(const char* carName) {
    std::vector<Entrant> field(1 + AINameCount);
    field[0].who = "player";
    FillPlayerCarBlock(field[0].block, carName);
    for (int ai = 0; ai < AINameCount; ++ai) {
        field[size_t(ai + 1)].who = gAINames[ai].name;
        FillAICarBlock(field[size_t(ai + 1)].block, ai, carName);
    }
    return field;
}

TEST_F(LiveryField, NoTwoCarsOfAFieldOfOneCarLookAlike) {
    for (const char* code : {"ORB", "TSQ"}) {
        SCOPED_TRACE(code);
        const int index = CarIndexFromCode(code);
        ASSERT_GE(index, 0);
        const std::vector<Entrant> field = FieldOf(CarModels[index].name);
        std::vector<std::map<int, double>> colours;
        std::vector<uint32_t> sheet(size_t(7 * W) * size_t(3 * H), 0xFF000000u);
        for (size_t e = 0; e < field.size(); ++e) {
            SCOPED_TRACE(field[e].who);
            PlayerSlot slot{};
            slot.carBlock = field[e].block;
            const CarLoadRequest request = RaceCarLoadRequest(slot);
            BinaryStream stream;
            int version = 0;
            ASSERT_TRUE(OpenCarDefinition(index, stream, version));
            Car car;
            ASSERT_TRUE(car.ReadDefinition(stream, version, request, false));
            ObjectModel body;
            body.Init();
            ASSERT_TRUE(BuildBodyModel(CarFiguresTable[index].family, body));
            ASSERT_TRUE(car.BuildBodyHull(&body));
            car.position = {0, 0, 0};
            for (size_t v = 0; v < std::size(Views); ++v) {
                const std::vector<uint32_t> px = DrawFrom(car, Views[v]);
                Save("livery_field_" + std::string(code) + "_" + std::to_string(e) + "_" + ViewNames[v] + ".png", px,
                     W, H);
                if (v != 0) continue;
                colours.push_back(ColourCells(px));
                const size_t x0 = (e % 7) * W, y0 = (e / 7) * H;
                for (int y = 0; y < H; ++y)
                    std::memcpy(&sheet[(y0 + size_t(y)) * 7 * W + x0], &px[size_t(y) * W], W * sizeof(uint32_t));
            }
            // The car wears the skin its colours name, found in the game folder.
            const CarDisplayModel* display = CarDisplayModelOf(car);
            ASSERT_NE(display, nullptr);
            EXPECT_FALSE(display->skinMissing);
            const std::string skin = std::string(code) + "_" + car.colours.name;
            EXPECT_STREQ(display->skinTexture, skin.c_str());
            car.drawing.reset();
            body.Free();
        }
        Save("livery_field_" + std::string(code) + ".png", sheet, 7 * W, 3 * H);
        // Two cars of the same colours differ by their numbers alone, a few hundredths of their pixels.
        for (size_t i = 0; i < colours.size(); ++i)
            for (size_t j = 0; j < i; ++j)
                EXPECT_GT(Unlike(colours[i], colours[j]), 0.1)
                    << field[j].who << " and " << field[i].who << " look alike";
    }
}

}  // namespace
