// Shadow tiles made on the GL backend and read back: the silhouette lies inside its tile and the tile's outermost
// texels are as white as the border the receivers see beyond it, so no dark line runs along a tile's edge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/light_projectors.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/shadow_fill.h"
#include "graphics/state_cache.h"
#include "graphics/textures.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"
#include "support/gl_engine.h"

namespace {

int Grey(uint32_t p) { return int(((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3; }

class ShadowTiles : public ::testing::Test {
protected:
    void SetUp() override {
        ResetShadowState();
        std::string error;
        ASSERT_TRUE(StartGlEngine(160, 120, &error)) << error;
    }
    void TearDown() override {
        FreeAllMeshes();
        ResetShadowState();
        StopGlEngine();
    }
};

// A 4 m x 2 m box, 1 m high, standing 0.5 m over the ground at (x, y).
Mesh* Box(const char* name, float x, float y) {
    Mesh* box = GetMesh(name);
    box->CreateParts(1, 1);
    box->SetPartMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, 0), MaterialFormatIndex);
    box->AddInstance();
    MeshPart& p = box->parts[0];
    for (int i = 0; i < 8; ++i) p.AddVertex(MeshVertex{i & 1 ? 1.0f : -1.0f, i & 2 ? 2.0f : -2.0f, i & 4 ? 1.5f : 0.5f});
    const uint32_t faces[6][4] = {{0, 1, 3, 2}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 3, 7, 5}};
    for (const auto& f : faces) {
        p.AddTriangle(f[0], f[1], f[2]);
        p.AddTriangle(f[0], f[2], f[3]);
    }
    box->CloseInstances();
    EXPECT_TRUE(box->BuildInstanceBounds(true));
    box->matrix.m[3][0] = x;
    box->matrix.m[3][1] = y;
    return box;
}

// Four cars' projected shadows under a slanting light, so that tiles stand along the top row and the left column
// of the reduced texture, where a halving that misses a row of the target leaves it black.
TEST_F(ShadowTiles, EveryTileIsWhiteAlongItsEdgesAndDarkInside) {
    constexpr int Count = 4;
    for (int i = 0; i < Count; ++i) {
        const float x = 10.0f * i, y = 20.0f;
        LightProjector& pr = gProjectors[i];
        pr = LightProjector{};
        // The light 100 m away along (-0.6, 0.2, 1), seen from the ground under the box.
        pr.position[0] = x - 51.4f, pr.position[1] = y + 17.1f, pr.position[2] = 85.7f;
        pr.direction[0] = 0.949f, pr.direction[1] = -0.316f;
        pr.colour[0] = pr.colour[1] = pr.colour[2] = 96;
        pr.colour[3] = 255;
        LightListAdd(pr, Box(("EDGE" + std::to_string(i)).c_str(), x, y), 0);
    }
    RenderShadowTextures(Count, 32);
    ASSERT_EQ(ShadowFailureCode(), 0);
    for (int i = 0; i < Count; ++i) {
        SCOPED_TRACE(i);
        Texture* t = GetProjectorTexture(i);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->texture, nullptr);
        std::vector<uint32_t> px;
        ASSERT_EQ(t->texture->GetSurfaceLevel(0)->ReadPixels(px), gfx::Result::Ok);
        const int n = t->width;
        ASSERT_EQ(px.size(), size_t(n) * size_t(n));
        SaveArgbPng("shadow_tile_" + std::to_string(i) + ".png", px, n, n);
        int dark = 0, edgeNotWhite = 0;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const int g = Grey(px[size_t(y) * n + x]);
                dark += g < 110;  // the silhouette's grey 96, softened at its outline
                if ((x == 0 || y == 0 || x == n - 1 || y == n - 1) && g < 250) ++edgeNotWhite;
            }
        EXPECT_EQ(edgeNotWhite, 0) << "texels along the tile's edge that would darken the ground in a line";
        EXPECT_GT(dark, n * n / 8) << "the silhouette fills a good part of its tile";
    }
}

// The silhouette filled on our side against the same caster drawn by the device into a render target of the
// same side through the shadow shader: the same samples are covered, short of a few on the outline where the two
// round a corner's position differently. The last light stands lower than the box's top, whose corners the device
// clips away.
TEST_F(ShadowTiles, SilhouetteFillCoversWhatTheDeviceFills) {
    constexpr int Side = 128;
    struct Case {
        float lightX, lightY, lightZ, directionX, directionY;
    } cases[] = {{-51.4f, 17.1f, 85.7f, 0.949f, -0.316f},
                 {0, 0, 100, 0, 1},
                 {30, 40, 12, -0.6f, -0.8f},
                 {3, 1, 1.2f, -0.95f, -0.3f}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        Mesh* box = Box(("FILL" + std::to_string(n)).c_str(), 5, 7);
        LightProjector& pr = gProjectors[0];
        pr = LightProjector{};
        pr.position[0] = 5 + c.lightX, pr.position[1] = 7 + c.lightY, pr.position[2] = c.lightZ;
        pr.direction[0] = c.directionX, pr.direction[1] = c.directionY;
        LightListAdd(pr, box, 0);
        FitProjection(pr, Side / 4);
        gfx::Matrix toClip;
        MultiplyMatrix(box->matrix, toClip, pr.projection);

        Texture* target = nullptr;
        ASSERT_EQ(CreateTextureEntry(("0~FILL" + std::to_string(n)).c_str(), Side, Side, gfx::FmtX8R8G8B8, target,
                                     true, 0, 1, 0),
                  0);
        ASSERT_EQ(BeginRenderToTexture(target, false), 1);
        ClearBackBuffer(0xFFFFFFFFu, gfx::ClearTarget);
        StartScene();
        QueueRenderState(gfx::RsZEnable, 0);
        QueueRenderState(gfx::RsCullMode, gfx::CullNone);
        QueueRenderState(gfx::RsAlphaBlendEnable, 0);
        ResetTextureStages();
        SetStageTexture(0, nullptr);
        SetShaderKind(14, 0, 0);
        const float black[4] = {0, 0, 0, 1};
        Dev()->SetVertexShaderConstant(84, black, 1);
        SetMatrixConstants(80, toClip);
        for (MeshPart& part : box->parts) {
            part.SetBuffers();
            part.DrawRange(0, 0);
        }
        QueueRenderState(gfx::RsCullMode, gfx::CullCCW);
        EndRenderToTexture();
        std::vector<uint32_t> px;
        ASSERT_EQ(target->texture->GetSurfaceLevel(0)->ReadPixels(px), gfx::Result::Ok);
        ASSERT_EQ(px.size(), size_t(Side * Side));

        SilhouetteGrid grid;
        grid.Clear(Side);
        grid.Fill(box->silhouette.data(), box->silhouetteStart.at(1), toClip);
        std::vector<uint32_t> ours(px.size());
        int device = 0, differ = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const bool drawn = (px[i] & 0xFFFFFF) == 0;
            ours[i] = grid.covered[i] ? 0xFF000000u : 0xFFFFFFFFu;
            device += drawn;
            differ += drawn != (grid.covered[i] != 0);
        }
        SaveArgbPng("silhouette_device_" + std::to_string(n) + ".png", px, Side, Side);
        SaveArgbPng("silhouette_ours_" + std::to_string(n) + ".png", ours, Side, Side);
        EXPECT_GT(device, Side * Side / 8) << "the silhouette fills a good part of the target";
        EXPECT_LE(differ, 4);
        ++n;
    }
}

}  // namespace
