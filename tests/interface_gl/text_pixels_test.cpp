// Text drawn by the GL backend on the software rasteriser (SDL offscreen driver). Without a GL 3.3 context the
// test fails: it must never pass without drawing.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "interface/device_text_backend.h"
#include "interface/font_file.h"
#include "interface/mini_font.h"
#include "interface/text_draw.h"
#include "platform/gfx/gfx_device.h"
#include "support/temp_dir.h"

namespace {

// Draws one made-up glyph through the whole text path and checks the result pixel by pixel. The
// fixture writes a font holding only a square ring, loads it and builds its page on a real device,
// with the global text backend pointing at the fixture's own. The test then queues one string,
// draws the queued quads and reads the back buffer. Sample points given in glyph units are mapped
// to screen pixels through the page and quad rectangles, so the ring, its hole and the
// surroundings can each be compared.
constexpr int Size = 64;
constexpr uint32_t Green = 0xFF00FF00u;

// A square ring: the outer square (0, 0)-(6, 9) less the hole (2, 3)-(4, 6), as eight triangles.
CharacterImage Ring() {
    CharacterImage image;
    image.points = {{0, 0}, {6, 0}, {6, 9}, {0, 9}, {2, 3}, {4, 3}, {4, 6}, {2, 6}};
    // Indices into the points, two triangles per side: bottom 0-1-5-4, right 1-2-6-5, top 2-3-7-6,
    // left 3-0-4-7. None covers the hole.
    const uint8_t t[8][3] = {{0, 1, 5}, {0, 5, 4}, {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    for (const auto& c : t) image.triangles.push_back(GlyphTriangle{{c[0], c[1], c[2]}, 0});
    return image;
}

class TextPixelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        system = gfx::CreateGlSystem(&error);
        ASSERT_NE(system, nullptr) << "no OpenGL 3.3 context: " << error;
        gfx::PresentParams params;
        params.backBufferWidth = Size;
        params.backBufferHeight = Size;
        params.autoDepthStencilFormat = gfx::FmtD24S8;
        ASSERT_EQ(system->CreateDevice(0, gfx::CreateHardwareVertexProcessing, params, device), gfx::Result::Ok);
        backend = std::make_unique<DeviceTextBackend>(*device);
        FreeFonts();
        MiniFont font;
        font.images['O'] = Ring();
        const std::string path = dir.File("qzt.abc");
        ASSERT_TRUE(font.Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        // A raw pointer to an object the fixture owns, so TearDown has to clear it before the
        // backend is destroyed.
        gTextBackend = backend.get();
        ASSERT_EQ(CreateFontPages(), 1);
    }
    void TearDown() override {
        FreeFonts();
        gTextBackend = nullptr;
        // The backend was built on a reference to the device, so it goes first.
        backend.reset();
        device.reset();
    }

    std::unique_ptr<gfx::System> system;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<DeviceTextBackend> backend;
    TempDir dir;
};

TEST_F(TextPixelsTest, CharacterShowsItsShape) {
    backend->ApplyDeviceStates();
    backend->SetAlphaBlend(true);
    // Opaque black, so a pixel that nothing drew on reads 0 once alpha is masked off.
    ASSERT_EQ(device->Clear(gfx::ClearTarget | gfx::ClearZBuffer, 0xFF000000u, 1.0f, 0), gfx::Result::Ok);
    ASSERT_EQ(device->BeginScene(), gfx::Result::Ok);
    DrawStringAt("O", -0.8f, -0.8f, 1.4f, 1.6f, Green, CursorNone, 0);
    ASSERT_EQ(GetTextQuadCount(), 1);
    // Copied by value, so the mapping below does not depend on what the draw calls do to the
    // buffer.
    const TextQuad quad = CurrentTextBuffer().quads[0];
    MarkTextSplit();
    DrawTextQuadsFirst();
    DrawTextQuadsRest();
    ASSERT_EQ(device->EndScene(), gfx::Result::Ok);
    std::vector<uint32_t> pixels;
    ASSERT_EQ(device->GetBackBuffer()->ReadPixels(pixels), gfx::Result::Ok);
    ASSERT_EQ(pixels.size(), size_t(Size * Size));

    // A design point through the page (1024 pixels, the glyph box 80 x 120 from the cell's corner) and the quad's
    // texture rectangle to a screen pixel.
    const CharacterImage& image = gCharImages['O'];
    auto pixelAt = [&](float px, float py) {
        // Design y grows upwards and page y downwards, hence 1 - py / 9. The hole's centre (3,
        // 4.5) lands about 38 pixels right of and 64 below the cell's corner.
        const float pageX = image.leftU * 1024 + 4 + 80 * px / 7, pageY = image.topV * 1024 + 4 + 120 * (1 - py / 9);
        const float sx = quad.x0 + (pageX / 1024 - image.leftU) / (image.rightU - image.leftU) * (quad.x1 - quad.x0);
        const float sy = quad.y0 + (pageY / 1024 - image.topV) / (image.bottomV - image.topV) * (quad.y1 - quad.y0);
        // Screen coordinates run from -1 to 1: -0.8 gives floor(0.2 * 32) = 6.
        const int x = int(std::floor((sx + 1) * Size / 2)), y = int(std::floor((sy + 1) * Size / 2));
        EXPECT_TRUE(x >= 0 && x < Size && y >= 0 && y < Size) << px << "," << py;
        // Outside the screen the result is a colour no case expects, instead of a read past the
        // vector.
        return x >= 0 && x < Size && y >= 0 && y < Size ? pixels[size_t(y * Size + x)] & 0xFFFFFF : 0xDEADu;
    };
    struct Case {
        float px, py;
        uint32_t rgb;
    } cases[] = {
        {1, 4.5f, 0x00FF00}, {5, 4.5f, 0x00FF00}, {3, 1.5f, 0x00FF00}, {3, 7.5f, 0x00FF00},  // the ring
        {3, 4.5f, 0x000000},                                                                 // the hole
        {8, 4.5f, 0x000000},                                                                 // right of the glyph
    };
    for (const Case& c : cases) EXPECT_EQ(pixelAt(c.px, c.py), c.rgb) << c.px << "," << c.py;
    // Nothing is drawn outside the character's quad.
    EXPECT_EQ(pixels[size_t((Size - 2) * Size + Size - 2)] & 0xFFFFFF, 0u);
    EXPECT_EQ(pixels[0] & 0xFFFFFF, 0u);
}

}  // namespace
