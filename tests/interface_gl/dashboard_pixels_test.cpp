// The six dashboards painted by the GL backend on the software rasteriser with the generated game content (font,
// light texture): each painted over the whole target and saved as PNG; the rev-bar lamps checked at the pixels
// where they must lie, lit or dark by the engine speed; the dashboard texture painted through its render target.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/main_loop.h"
#include "dash_gen.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/textures.h"
#include "interface/dashboard.h"
#include "interface/dashboard_layout.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/gauges.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"
#include "platform/gfx/gfx_device.h"
#include "support/generated_content.h"
#include "hud_textures.h"
#include "support/gl_engine.h"
#include "vehicle/car.h"

namespace {

constexpr int Side = 256;
constexpr double Pi = 3.14159265358979;

int Channel(uint32_t p, int shift) { return int((p >> shift) & 255); }

class DashboardPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(content_.Ok());
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        build_ = cwd;
        std::string error;
        ASSERT_TRUE(StartHudDrawing(Side, Side, content_.Root() + "/data/abc/qzt.abc", error)) << error;
        ASSERT_EQ(chdir(content_.Root().c_str()), 0);
        const int made = CreateBuiltInTextures();
        ASSERT_EQ(chdir(build_.c_str()), 0);
        ASSERT_EQ(made, 1);
        gMainLoop.aspect = 1.0f;
        InitDashboardDials();
        gConfig.clockText = 0xF0F0F0;
        gConfig.clockNeedle = 0xFF4020;
        gConfig.dashColours[0] = 0x406080;
        gConfig.dashColours[1] = 0x3030FF;
        gConfig.dashColours[2] = 0xC82020;
        gConfig.dashColours[3] = 0x608060;

        car_.engine.revLimit = float(8500 * 2 * Pi / 60);
        car_.engine.idleSpeed = float(900 * 2 * Pi / 60);
        car_.engine.speed = float(8000 * 2 * Pi / 60);
        car_.engine.running = 1;
        car_.drivetrain.gear = 4;  // third
        car_.drivetrain.gearSlotCount = 7;
        car_.speed = 41.0f;
        car_.topSpeed = 60.0f;
        car_.tankCapacity = 50;
        car_.fuel = 20;
        car_.absEnabled = 1;
    }
    void TearDown() override { StopHudDrawing(); }

    // Paints the dashboard into its texture (as the game frame asks for it) and reads the texture back.
    std::vector<uint32_t> Paint(const char* code, int index, const char* png, Texture** returned = nullptr) {
        MakeDashboard(code, index, car_.definition);
        std::vector<uint32_t> px;
        EXPECT_EQ(BeginFrame(), 0);
        Texture* t = DrawDashboard(car_, 60.0f);
        FinishScene();
        if (returned) *returned = t;
        gfx::Surface* s = gBuiltIn.clocks && gBuiltIn.clocks->texture && gBuiltIn.clocks->texture->texture
                              ? gBuiltIn.clocks->texture->texture->GetSurfaceLevel(0)
                              : nullptr;
        EXPECT_NE(s, nullptr);
        if (s) {
            EXPECT_EQ(s->ReadPixels(px), gfx::Result::Ok);
        }
        EXPECT_EQ(px.size(), size_t(Side) * Side);
        if (px.size() != size_t(Side) * Side) px.assign(size_t(Side) * Side, 0);
        SaveArgbPng(png, px, Side, Side);
        return px;
    }

    uint32_t At(const std::vector<uint32_t>& px, double sx, double sy) {
        const int x = int(std::floor((sx + 1) * Side / 2)), y = int(std::floor((sy + 1) * Side / 2));
        return px[size_t(y) * Side + size_t(x)];
    }

    GeneratedContent content_;
    std::string build_;
    Car car_;
};

TEST_F(DashboardPixels, EveryTypePaintsSomething) {
    struct Case {
        const char* code;
        int index;
        int type;
        const char* png;
    } cases[] = {{"VKL", 2, 1, "dashboard_type1.png"}, {"ORT", 1, 2, "dashboard_type2.png"},
                 {"ORB", 0, 3, "dashboard_type3.png"}, {"MRS", 10, 4, "dashboard_type4.png"},
                 {"HLN", 6, 5, "dashboard_type5.png"}, {"CDM", 4, 6, "dashboard_type6.png"}};
    for (const Case& c : cases) {
        EXPECT_EQ(DashboardTypeOf(c.code, c.index), c.type);
        const std::vector<uint32_t> px = Paint(c.code, c.index, c.png);
        int lit = 0;
        for (uint32_t p : px) lit += (p & 0xFFFFFF) != 0;
        EXPECT_GT(lit, Side * Side / 100) << c.png;
    }
}

TEST_F(DashboardPixels, RevBarLampsLightFromTheLeftWithEngineSpeed) {
    // 8000 rpm: floor(300 x 0.005) + 1 = 2 lamps, green.
    const std::vector<uint32_t> px = Paint("CDM", 4, "dashboard_revbar_8000.png");
    for (int i = 0; i < 9; ++i) {
        const uint32_t p = At(px, (i - 4) * 0.12 - 0.01, -0.9);
        if (i < 2) {
            EXPECT_GT(Channel(p, 8), 150) << i;   // green
            EXPECT_LT(Channel(p, 16), 120) << i;
        } else {
            EXPECT_LT(Channel(p, 8), 60) << i;    // dark
            EXPECT_LT(Channel(p, 16), 60) << i;
        }
    }
    // The display box in the type-6 display colour, left of the text.
    const uint32_t box = At(px, -0.46, -0.45);
    EXPECT_NEAR(Channel(box, 16), 0x60, 6);
    EXPECT_NEAR(Channel(box, 8), 0x80, 6);
}

TEST_F(DashboardPixels, OnlyTheDisplayDashboardsHandOverTheirTexture) {
    struct Case {
        const char* code;
        int index;
        bool texture;
    } cases[] = {{"VKL", 2, false}, {"ORB", 0, false}, {"MRS", 10, true}, {"CDM", 4, true}};
    for (const Case& c : cases) {
        Texture* t = nullptr;
        Paint(c.code, c.index, "dashboard_handover.png", &t);
        EXPECT_EQ(t != nullptr, c.texture) << c.code;
    }
    // A car without a dashboard paints nothing.
    car_.definition.data.clear();
    ASSERT_EQ(BeginFrame(), 0);
    EXPECT_EQ(DrawDashboard(car_, 60.0f), nullptr);
    FinishScene();
}

TEST_F(DashboardPixels, LayoutDashboardClearsToItsColourKey) {
    const std::vector<uint32_t> px = Paint("ORB", 0, "dashboard_layout_background.png");
    // The upper part keeps the "ORB Dash " colour (64, 96, 128) in the 16-bit texture; the lower part is black.
    const uint32_t top = At(px, -0.95, -0.95);
    EXPECT_NEAR(Channel(top, 16), 64, 8);
    EXPECT_NEAR(Channel(top, 8), 96, 8);
    EXPECT_NEAR(Channel(top, 0), 128, 8);
    EXPECT_EQ(At(px, -0.95, 0.95) & 0xFFFFFF, 0u);
}

}  // namespace
