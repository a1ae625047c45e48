// The graphics engine drawing through the GL backend on the software rasteriser: a textured, fogged, vertex-lit
// mesh, and a screenshot read back against the back buffer. The expected colours are worked out here from the
// texel, light and fog formulas, not taken from the engine. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/screenshots.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "platform/system/files.h"
#include "support/gl_engine.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

namespace {

// Renders one textured, lit and fogged quad into a 64 x 64 back buffer and compares pixels with
// colours computed by hand. Both tests use the same drawing helper: one probes the picture against
// the formulas, the other takes a screenshot and compares the file with the back buffer pixel by
// pixel. Lighting lives in globals that the helper overwrites, so the fixture resets them after
// each test.
constexpr int Size = 64;

// Picks one channel of an ARGB pixel: shift 16 is red, 8 green, 0 blue. 0xFFC86432 at 16 gives
// 0xC8 = 200.
int Ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

class GlEngine : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(Size, Size, &error)) << error;
    }
    void TearDown() override {
        StopGlEngine();
        gLighting = LightingEnvironment{};
        gOverBright = 1;
    }

    std::vector<uint32_t> BackBuffer() {
        std::vector<uint32_t> px;
        // An ASSERT cannot be used in a function that returns a value, so a failed read is
        // reported and the caller still gets the vector.
        EXPECT_EQ(Dev()->GetBackBuffer()->ReadPixels(px), gfx::Result::Ok);
        return px;
    }

    // A two-column texture, a quad covering the view at depth 10, lit per vertex and fogged half way.
    void DrawLitFoggedQuad() {
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry("CHECK", 2, 2, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
        gfx::LockedRect r;
        ASSERT_EQ(t->texture->LockRect(0, r, nullptr, 0), gfx::Result::Ok);
        const uint32_t texels[2] = {0xFFC86432u, 0xFF28A0DCu};  // (200, 100, 50) and (40, 160, 220)
        // 8 bytes are the two texels of a row; the next row is found by the pitch, which may be
        // larger than that.
        for (int y = 0; y < 2; ++y) std::memcpy(r.bits + y * r.pitch, texels, 8);
        t->texture->UnlockRect(0);
        Material* m = CreateMaterial(t, 0, 0, 1, 0, 0);

        gLighting = LightingEnvironment{};
        // With slope and sun colours left at zero, the light is this base alone, whatever the
        // normal.
        for (int k = 0; k < 3; ++k) gLighting.ambientBase[k] = 128;
        // Over-bright would shift by one bit more and give 63 instead of 127.
        gOverBright = 0;
        const int32_t normal[3] = {0, 0, -65536};
        const uint32_t lit = LightVertex(normal, ColourRecord{255, 255, 255, 0}, 0);
        ASSERT_EQ(lit, 0xFF7F7F7Fu);  // 128 x 255 >> 8

        ASSERT_EQ(BeginFrame(), 0);
        ClearBackBuffer(0xFF000000u, gfx::ClearTarget | gfx::ClearZBuffer);
        // Point filtering keeps a hard edge between the two texels, so the probes see pure texel
        // colours without blending.
        QueueTextureStageState(0, gfx::TssMagFilter, gfx::FilterPoint);
        QueueTextureStageState(0, gfx::TssMinFilter, gfx::FilterPoint);
        gFog.enabled = 1;
        gFog.mode = 1;
        // The quad at depth 10 lies half way through the range: (20 - 10) / (20 - 0) = 0.5.
        SetFogRange(0x0000FF, 0.0f, 20.0f);
        SetProjection(2.0f, 1.0f, 101.0f, 0.0f, 0.0f);
        ResetViewTransform();
        Begin3DBatch(m, 0, 0);
        // The corners go round from the top left, with u from 0 to 1 across: the left half of the
        // view shows the first texel, the right half the second.
        const int a = Add3DVertex(-12, 12, 10, 0, 0, lit);
        const int b = Add3DVertex(12, 12, 10, 1, 0, lit);
        const int c = Add3DVertex(12, -12, 10, 1, 1, lit);
        const int d = Add3DVertex(-12, -12, 10, 0, 1, lit);
        Add3DQuad(a, b, c, d);
        Flush3DBatch();
        EndFrame();
    }

};

// texel x light / 255, then linear fog: f = (end - z) / (end - start) of the colour, the rest fog colour.
int Expected(int texel, int light, double f, int fog) {
    // Red of the left texel: 200 x 127 / 255 x 0.5 = 49.8, so 50. Its blue: 50 x 127 / 255 x 0.5 +
    // 255 x 0.5 = 139.95, so 140.
    return int(std::lround(texel * light / 255.0 * f + fog * (1.0 - f)));
}

TEST_F(GlEngine, TexturedFoggedVertexLitMesh) {
    DrawLitFoggedQuad();
    const std::vector<uint32_t> px = BackBuffer();
    ASSERT_EQ(px.size(), size_t(Size * Size));
    SaveArgbPng("graphics_gl_lit_fogged_quad.png", px, Size, Size);
    struct Probe {
        int x, y;
        int texel[3];
    };
    // Two probes on each side of column 32, where the texel changes, and well away from it.
    const Probe probes[] = {{8, 8, {200, 100, 50}}, {16, 50, {200, 100, 50}}, {40, 20, {40, 160, 220}},
                            {60, 60, {40, 160, 220}}};
    const int fog[3] = {0, 0, 255};
    for (const Probe& p : probes) {
        const uint32_t v = px[size_t(p.y) * Size + p.x];
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Ch(v, 16 - 8 * k), Expected(p.texel[k], 127, 0.5, fog[k]), 2)
                << "pixel " << p.x << "," << p.y << " channel " << k;
    }
}

TEST_F(GlEngine, ScreenshotReadsBackAsTheBackBuffer) {
    DrawLitFoggedQuad();
    const std::vector<uint32_t> px = BackBuffer();
    TempDir dir;
    // Declared after `dir` and so destroyed before it. The relative path of the shot then resolves
    // inside the temporary folder.
    ScopedWorkingFolder here(dir.Path());
    ASSERT_TRUE(here.Ok());
    // The number ends up in the file name, padded to eight digits.
    gConfig.nextShot = 7;
    gScreenshot.requested = true;
    TakeScreenshot();
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(platform::ReadWholeFile("data/shots/qzt_00000007.bmp", bmp));
    // 54 bytes are the 14-byte file header and the 40-byte info header, which covers the fields
    // read below.
    ASSERT_GE(bmp.size(), 54u);
    ASSERT_EQ(bmp[0], 'B');
    int32_t offset, width, height;
    uint16_t bits;
    // Copied out because these offsets are not aligned for 32-bit reads.
    std::memcpy(&offset, &bmp[10], 4);
    std::memcpy(&width, &bmp[18], 4);
    std::memcpy(&height, &bmp[22], 4);
    std::memcpy(&bits, &bmp[28], 2);
    ASSERT_EQ(width, Size);
    ASSERT_EQ(std::abs(height), Size);
    ASSERT_EQ(bits, 24);
    // Bitmap rows are padded to a multiple of 4 bytes; 64 x 3 = 192 already is one.
    const size_t stride = (size_t(width) * 3 + 3) / 4 * 4;
    ASSERT_GE(bmp.size(), size_t(offset) + stride * Size);
    int mismatches = 0;
    for (int y = 0; y < Size; ++y) {
        const int row = height > 0 ? Size - 1 - y : y;  // positive heights are stored bottom-up
        for (int x = 0; x < Size; ++x) {
            const uint8_t* p = &bmp[size_t(offset) + size_t(row) * stride + size_t(x) * 3];
            const uint32_t expect = px[size_t(y) * Size + x];
            // 24-bit bitmaps store blue, green, red, matching shifts 0, 8 and 16. Counting
            // differences gives one failure instead of up to 4096.
            if (p[0] != Ch(expect, 0) || p[1] != Ch(expect, 8) || p[2] != Ch(expect, 16)) ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

}  // namespace
