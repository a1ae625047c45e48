// The path-node ribbon drawn through the engine on the software rasteriser: its pixels against the test's own
// projection of the path's display points (a second rasteriser of the same quads). The picture is saved as PNG.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/transforms.h"
#include "interface/engine_drawing.h"
#include "interface/text_draw.h"
#include "interface/track_map.h"
#include "scene/world_drawing.h"
#include "support/cpu_raster.h"
#include "support/gl_engine.h"
#include "world/track_path.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Ground = 0xFF304030u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class PathRibbonPixels : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        // The racing-line picture as a plain opaque white: every ribbon pixel shows its vertex colours.
        Texture* t = nullptr;
        ASSERT_EQ(CreateTextureEntry(PathMaterialName, 16, 16, gfx::FmtA8R8G8B8, t, false, 0, 1, 0), 0);
        gfx::LockedRect r;
        ASSERT_EQ(t->texture->LockRect(0, r, nullptr, 0), gfx::Result::Ok);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const uint32_t white = 0xFFFFFFFFu;
                std::memcpy(r.bits + size_t(y) * r.pitch + size_t(x) * 4, &white, 4);
            }
        t->texture->UnlockRect(0);
        saved_ = gTextBackend;
        gTextBackend = &backend_;
    }
    void TearDown() override {
        gTextBackend = saved_;
        backend_.Clear();
        StopGlEngine();
    }

    EngineTextBackend backend_;
    TextBackend* saved_ = nullptr;
};

// Display points of an arc of radius 30 m about (0, 30) on flat ground at z 0, 2 m either side of the line;
// left red, middle green, right blue, opaque.
TrackPath Arc(int n) {
    TrackPath path;
    path.nodes.resize(size_t(n));
    constexpr uint32_t Colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int i = 0; i < n; ++i) {
        const double a = -0.9 + 1.8 * i / (n - 1);  // angle from the arc's lowest point
        const double cx = 30 * std::sin(a), cy = 30 - 30 * std::cos(a);
        const double rx = std::sin(a), ry = -std::cos(a);  // the right of travel (cos a, sin a)
        for (int j = 0; j < 3; ++j) {
            DisplayPoint& d = path.nodes[size_t(i)].display[j];
            const double off = 2.0 * (j - 1);
            d.point = {int32_t(std::lround((cx + rx * off) * 65536)), int32_t(std::lround((cy + ry * off) * 65536)), 0};
            d.colour = Colours[j];
        }
    }
    return path;
}

cpuraster::Vertex At(const DisplayPoint& d) {
    return {{d.point.x / 65536.0, d.point.y / 65536.0, d.point.z / 65536.0},
            {double(Ch(d.colour, 0)), double(Ch(d.colour, 1)), double(Ch(d.colour, 2))}};
}

// The ribbon of nodes first .. first + count - 1 as the second rasteriser sees it: both windings of each quad.
std::vector<uint32_t> ExpectedRibbon(const TrackPath& path, int first, int count, const WorldView& v) {
    cpuraster::Raster r(cpuraster::CameraOf(v, W, H), 0xFF000000u);
    for (int k = first; k + 1 < first + count; ++k)
        for (int j = 0; j < 2; ++j) {
            const cpuraster::Vertex a = At(path.nodes[size_t(k)].display[j]), b = At(path.nodes[size_t(k)].display[j + 1]);
            const cpuraster::Vertex c = At(path.nodes[size_t(k + 1)].display[j + 1]),
                                    d = At(path.nodes[size_t(k + 1)].display[j]);
            for (int w = 0; w < 2; ++w) {
                r.Triangle(a, w ? c : b, w ? b : c);
                r.Triangle(a, w ? d : c, w ? c : d);
            }
        }
    return r.Pixels();
}

std::vector<uint32_t> Draw(const TrackPath& path, int first, int count, const WorldView& v) {
    EXPECT_TRUE(BeginWorldViewFrame(v, Ground));
    // As the scene pass draws it: without depth writing.
    QueueRenderState(gfx::RsZWriteEnable, 0);
    DrawPathNodes(path, first, count);
    QueueRenderState(gfx::RsZWriteEnable, 1);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
    EndFrame();
    return ReadGlBackBuffer();
}

bool Near(const std::vector<uint32_t>& mask, int x, int y, bool set) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int qx = x + dx, qy = y + dy;
            if (qx >= 0 && qx < W && qy >= 0 && qy < H && (mask[size_t(qy * W + qx)] != 0xFF000000u) == set) return true;
        }
    return false;
}

// Seen from behind and above, and straight from above: the ribbon covers what the projection of its display
// points covers and nothing else (one pixel of edge either way), its left quarter red and its right quarter blue.
TEST_F(PathRibbonPixels, TheRibbonLiesWhereItsDisplayPointsProject) {
    const TrackPath path = Arc(13);
    struct Case {
        const char* name;
        float x, y, z, heading, pitch;
        int first, count;
    } cases[] = {{"path_ribbon_gl_behind.png", 0, -14, 9, 0, -0.45f, 0, 13},
                 {"path_ribbon_gl_above.png", 0, 12, 40, 0, float(-M_PI / 2 + 0.01), 2, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorldView v;
        v.position[0] = c.x, v.position[1] = c.y, v.position[2] = c.z;
        v.heading = c.heading, v.pitch = c.pitch;
        v.zoom = 1.0f, v.nearZ = 0.5f, v.farZ = 500.0f;
        const std::vector<uint32_t> px = Draw(path, c.first, c.count, v);
        ASSERT_EQ(px.size(), size_t(W * H));
        SaveArgbPng(c.name, px, W, H);
        const std::vector<uint32_t> want = ExpectedRibbon(path, c.first, c.count, v);
        int inside = 0, covered = 0, stray = 0, missed = 0, reddish = 0, bluish = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const uint32_t p = px[size_t(y * W + x)], e = want[size_t(y * W + x)];
                const bool drawn = p != Ground, expected = e != 0xFF000000u;
                inside += expected;
                covered += expected && drawn;
                if (drawn && !Near(want, x, y, true)) ++stray;
                if (!drawn && expected && Near(want, x, y, true) && !Near(want, x, y, false)) ++missed;
                if (drawn && expected && !Near(want, x, y, false)) {
                    // Well inside: the colour is the blend the second rasteriser works out, within a few steps.
                    int off = 0;
                    for (int k = 0; k < 3; ++k) off = std::max(off, std::abs(Ch(p, k) - Ch(e, k)));
                    wrong += off > 12;
                    reddish += Ch(p, 0) > 128 && Ch(p, 2) < 16;
                    bluish += Ch(p, 2) > 128 && Ch(p, 0) < 16;
                }
            }
        EXPECT_GT(inside, 400) << "the ribbon fills a good part of the picture";
        EXPECT_EQ(stray, 0) << "ribbon pixels away from the projected display points";
        EXPECT_EQ(missed, 0) << "projected ribbon pixels left undrawn";
        EXPECT_GE(covered, inside * 9 / 10);
        EXPECT_EQ(wrong, 0) << "colours other than the display points' blend";
        EXPECT_GT(reddish, 40) << "the left edge in the left point's colour";
        EXPECT_GT(bluish, 40) << "the right edge in the right point's colour";
    }
}

}  // namespace
