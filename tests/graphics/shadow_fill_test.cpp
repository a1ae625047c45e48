// The silhouette grid on its own: which samples a shape covers (the device's own fill is compared in the cars_gl
// shadow tests), a grid used again for another tile, and the block means of the reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/shadow_fill.h"

namespace {

// Two triangles making the square |x| <= h, |y| <= h of clip space at w = 1, mesh space = clip space.
std::vector<float> Square(float h) {
    return {-h, -h, 0, h, -h, 0, h, h, 0, -h, -h, 0, h, h, 0, -h, h, 0};
}

int CountCovered(const SilhouetteGrid& g) {
    int n = 0;
    for (uint8_t c : g.covered) n += c;
    return n;
}

// The square from -0.5 to 0.5 spans samples 4 to 12 of 16 in both directions, its edges on samples: the left
// column and the bottom row count (the device's rule for edges on samples), the right column and the top row do
// not, so it covers 8 x 8 samples, its area.
TEST(SilhouetteGrid, ASquareCoversItsAreaWithTheLeftAndBottomEdges) {
    SilhouetteGrid g;
    g.Clear(16);
    const std::vector<float> square = Square(0.5f);
    g.Fill(square.data(), 2, gfx::Matrix{});
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool inside = x >= 4 && x < 12 && y > 4 && y <= 12;
            EXPECT_EQ(g.covered[size_t(y) * 16 + size_t(x)], inside ? 1 : 0) << x << "," << y;
        }
}

// A shape bigger than the target covers every sample; a triangle with a corner behind the eye (w < 0) covers
// the samples whose ray meets it in front, worked out by solving for the ray's weights of the three corners.
TEST(SilhouetteGrid, ShapesReachingPastTheTargetOrBehindTheEyeAreClipped) {
    SilhouetteGrid g;
    g.Clear(16);
    const std::vector<float> big = Square(5.0f);
    g.Fill(big.data(), 2, gfx::Matrix{});
    EXPECT_EQ(CountCovered(g), 16 * 16);

    g.Clear(16);
    const float corners[9] = {-0.5f, -0.5f, 0, 0.5f, -0.5f, 0, 0, 1.5f, -2};
    gfx::Matrix m;  // w = 1 + z: the third corner lies behind the eye
    m.m[2][3] = 1;
    g.Fill(corners, 1, m);
    int covered = 0, checked = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            // The sample's ray: clip x = nx w, y = ny w. Weights (a, b, c) of the corners meeting both make the
            // cross product of the two rows below; the ray meets the triangle in front when, turned to w > 0, all
            // three are positive.
            const double nx = x / 8.0 - 1, ny = 1 - y / 8.0;
            double r1[3], r2[3], w[3];
            for (int k = 0; k < 3; ++k) {
                const float* p = corners + 3 * k;
                w[k] = 1.0 + p[2];
                r1[k] = p[0] - nx * w[k];
                r2[k] = p[1] - ny * w[k];
            }
            double n[3] = {r1[1] * r2[2] - r1[2] * r2[1], r1[2] * r2[0] - r1[0] * r2[2], r1[0] * r2[1] - r1[1] * r2[0]};
            if (n[0] * w[0] + n[1] * w[1] + n[2] * w[2] < 0)
                for (double& v : n) v = -v;
            const double scale = std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]);
            const double least = std::min({n[0], n[1], n[2]}) / scale;
            if (std::fabs(least) < 1e-3) continue;  // on an edge: the rule for edges decides
            ++checked;
            covered += least > 0;
            EXPECT_EQ(g.covered[size_t(y) * 16 + size_t(x)], least > 0 ? 1 : 0) << x << "," << y;
        }
    EXPECT_GT(covered, 16);
    EXPECT_LT(covered, checked - 16);
}

// The grid used again for a smaller shape keeps nothing of the first.
TEST(SilhouetteGrid, AClearedGridKeepsNothingOfTheLastFill) {
    SilhouetteGrid used, fresh;
    used.Clear(32);
    const std::vector<float> large = Square(0.8f), small = Square(0.1f);
    used.Fill(large.data(), 2, gfx::Matrix{});
    ASSERT_GT(CountCovered(used), 0);
    used.Clear(32);
    used.Fill(small.data(), 2, gfx::Matrix{});
    fresh.Clear(32);
    fresh.Fill(small.data(), 2, gfx::Matrix{});
    EXPECT_EQ(used.covered, fresh.covered);
    EXPECT_GT(CountCovered(fresh), 0);
}

// Each texel is the mean of its block, the colour where covered and white elsewhere, to the nearest level.
TEST(SilhouetteGrid, ReductionTakesTheMeanOfEachBlock) {
    SilhouetteGrid g;
    g.Clear(8);
    const std::vector<float> square = Square(0.5f);  // samples 2..5 across, 3..6 down
    g.Fill(square.data(), 2, gfx::Matrix{});
    std::vector<uint32_t> out;
    ReduceSilhouette(g, 4, 0x405060u, out);
    ASSERT_EQ(out.size(), 4u);
    // Top left block (samples 0..3): columns 2, 3 of row 3 covered, 2 of 16.
    auto mean = [](int covered, int colour) { return (covered * colour + (16 - covered) * 255 + 8) / 16; };
    const int counts[4] = {2, 2, 6, 6};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(int((out[size_t(i)] >> 16) & 255), mean(counts[i], 0x40));
        EXPECT_EQ(int((out[size_t(i)] >> 8) & 255), mean(counts[i], 0x50));
        EXPECT_EQ(int(out[size_t(i)] & 255), mean(counts[i], 0x60));
        EXPECT_EQ(out[size_t(i)] >> 24, 0xFFu);
    }
    ReduceSilhouette(g, 3, 0, out);
    EXPECT_TRUE(out.empty()) << "8 samples do not split into blocks of 3";
}

}  // namespace
