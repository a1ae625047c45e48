#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "graphics/soft_fill.h"

namespace {

// A 16-bit target of exactly its own size, so a write outside it is caught by the sanitizer.
struct Target16 {
    std::vector<uint16_t> pixels;
    int width, height;
    Target16(int w, int h, int bits = 16) : pixels(size_t(w * h)), width(w), height(h) {
        ResetSoftFill();
        gSoftTarget.buffer = reinterpret_cast<uint8_t*>(pixels.data());
        gSoftTarget.pitch = w * 2;
        gSoftTarget.width = w;
        gSoftTarget.height = h;
        gSoftTarget.bitsPerPixel = bits;
        gSoftTarget.topClip = 0;
        gSoftTarget.bottomClip = h;
    }
    uint16_t At(int x, int y) const { return pixels[size_t(y * width + x)]; }
    int Count() const {
        int n = 0;
        for (uint16_t p : pixels) n += p != 0;
        return n;
    }
};

TEST(SoftFill, SpanWritesLeadingPixelThenPairs) {
    Target16 t(16, 1);
    SoftSetColour(0x1234);
    SoftSetRow(0);
    SoftFillSpan(3, 8);
    for (int x = 0; x < 16; ++x) EXPECT_EQ(t.At(x, 0), x >= 3 && x < 8 ? 0x1234 : 0) << x;
    SoftFillSpan(9, 10);  // a single odd pixel
    EXPECT_EQ(t.At(9, 0), 0x1234);
    EXPECT_EQ(t.At(10, 0), 0);
}

TEST(SoftFill, RectanglesAndTheBitsPerPixelGuard) {
    {
        Target16 t(8, 8);
        SoftFillRect(1, 4, 6, 4, 7);
        EXPECT_EQ(t.Count(), 0);
        SoftFillRect(1, 2, 6, 5, 7);
        EXPECT_EQ(t.Count(), 15);
        SoftFillScreen(9);
        EXPECT_EQ(t.Count(), 64);
    }
    Target16 wide(8, 8, 32);
    SoftFillRect(0, 0, 4, 4, 7);
    SoftSetCorner(0, 0, 0);
    SoftSetCorner(1, 28, 0);
    SoftSetCorner(2, 0, 28);
    SoftFillTriangle(7);
    EXPECT_EQ(wide.Count(), 0);
}

TEST(SoftFill, TriangleCoversItsInsideOnly) {
    Target16 t(64, 64);
    // Right triangle with legs of 40 pixels: about 800 pixels.
    SoftSetCorner(0, 40, 40);
    SoftSetCorner(1, 200, 40);
    SoftSetCorner(2, 40, 200);
    SoftFillTriangle(1);
    EXPECT_NEAR(t.Count(), 800, 60);
    EXPECT_EQ(t.At(15, 15), 1);
    EXPECT_EQ(t.At(45, 45), 0);
    EXPECT_EQ(t.At(5, 5), 0);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (t.At(x, y)) {
                EXPECT_LE(x + y, 61) << x << "," << y;
            }
}

TEST(SoftFill, DegenerateAndClippedTriangles) {
    Target16 t(32, 32);
    SoftSetCorner(0, 8, 20);
    SoftSetCorner(1, 100, 21);
    SoftSetCorner(2, 50, 23);  // all in pixel row 5
    SoftFillTriangle(1);
    EXPECT_EQ(t.Count(), 0);
    // Corners far outside the buffer are clipped, never written outside it.
    SoftSetCorner(0, -4000, 8);
    SoftSetCorner(1, 4000, 8);
    SoftSetCorner(2, 0, 4000);
    SoftFillTriangle(1);
    EXPECT_GT(t.Count(), 0);
    // Rows outside the clip rows stay untouched.
    Target16 c(32, 32);
    gSoftTarget.topClip = 10;
    gSoftTarget.bottomClip = 12;
    SoftSetCorner(0, 0, 0);
    SoftSetCorner(1, 127, 0);
    SoftSetCorner(2, 0, 127);
    SoftFillTriangle(1);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (c.At(x, y)) {
                EXPECT_TRUE(y == 10 || y == 11) << y;
            }
    EXPECT_GT(c.Count(), 0);
}

TEST(SoftFill, EllipseIsClosedAndRound) {
    Target16 t(64, 64);
    SoftFillEllipse(128, 128, 80, 80, 1, 24);  // radius 20 pixels around (32, 32)
    EXPECT_NEAR(t.Count(), 3.14159 * 20 * 20, 60);
    // No wedge is missing: the fan closes at its first rim point.
    for (int a = 0; a < 24; ++a) {
        const double angle = (a + 0.5) * 6.2831853 / 24;
        EXPECT_EQ(t.At(32 + int(15 * std::cos(angle)), 32 - int(15 * std::sin(angle))), 1) << a;
    }
    EXPECT_EQ(t.At(32 + 23, 32), 0);
}

}  // namespace
