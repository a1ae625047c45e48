// The game font as the screens draw it: its underscore shows at every text size they use, so a replay named
// temp_spr keeps its "_" in the replay list and the rename field as well as on the track screen.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/config_file.h"
#include "graphics/immediate_batches.h"
#include "hud_textures.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/text_draw.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"

namespace {

constexpr int W = 1280, H = 720;

TEST(GameFontPixels, TheUnderscoreShowsAtEveryTextSize) {
    GeneratedContent content;
    ASSERT_TRUE(content.Ok());
    std::string error;
    ASSERT_TRUE(StartHudDrawing(W, H, content.Root() + "/data/abc/qzt.abc", error)) << error;
    SetHudDisplay(W, H);
    SetConfigDefaults();
    // Text heights in screen units from the smallest (0.03: 11 pixels) to the largest rows (0.08), a row each.
    std::vector<float> heights;
    for (float h = 0.03f; h <= 0.0801f; h += 0.0025f) heights.push_back(h);
    ASSERT_EQ(BeginFrame(), 0);
    ClearBackBuffer(0xFF000000u, gfx::ClearTarget | gfx::ClearZBuffer);
    ResetInterfaceFrame();
    float y = -0.95f;
    for (float h : heights) {
        DrawString("_", -0.9f, y, h / 2, h, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, CursorNone, 0);
        y += 0.09f;
    }
    DrawInterface();
    FinishScene();
    const std::vector<uint32_t> px = ReadGlBackBuffer();
    ASSERT_EQ(px.size(), size_t(W) * H);
    SaveArgbPng("game_font_underscores.png", px, W, H);
    StopHudDrawing();
    y = -0.95f;
    for (float h : heights) {
        SCOPED_TRACE(h);
        int ink = 0;
        const int top = int((y + 1) * H / 2), bottom = int((y + h + 1) * H / 2) + 1;
        for (int row = std::max(top, 0); row < std::min(bottom, H); ++row)
            for (int x = 0; x < W / 4; ++x) ink += ((px[size_t(row) * W + size_t(x)] >> 8) & 255) > 96 ? 1 : 0;
        // At least a pixel for every pixel of the character's width (a bar as wide as half its height).
        EXPECT_GE(ink, int(h / 4 * W / 2)) << "bright pixels of the underscore";
        y += 0.09f;
    }
}

}  // namespace
