// The interface sink and the text backend over the graphics engine, on the null device: which texture each
// interface state draws with, blending through render state 27, pixel positions of the 2D mapping, the 3D
// triangles of ground markers, and the text pages kept as engine textures (made, halved, updated, released).
#include <cstring>
#include <string>
#include <vector>

#include "graphics/engine_fixture.h"
#include "graphics/state_cache.h"
#include "interface/engine_drawing.h"
#include "interface/text_backend.h"

namespace {

class EngineDrawing : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice(800, 600);
        Set2DScale(0.0f, 0.0f, 1.0f, 1.0f);
        gBuiltIn.button = Named("BUTTALPHA");
        gBuiltIn.smallButton = Named("SMLBALPHA");
        gBuiltIn.flags = Named("QZTFLAGSALPHA");
        ASSERT_EQ(BeginFrame(), 0);
        state_->ClearRecord();
    }
    void TearDown() override {
        gEngineTextBackend.Clear();
        ForgetBuiltIns();
        NullEngine::TearDown();
    }
    static Material* Named(const char* name) {
        Texture* t = nullptr;
        EXPECT_EQ(CreateTextureEntry(name, 16, 16, gfx::FmtA8R8G8B8, t, false, 0, 1, 0), 0);
        return CreateMaterial(t, 0, 0, 1, 0, 0);
    }

    // For every indexed draw: the texture bound to stage 0 at that moment ("" for none) and the draw.
    struct Draw {
        std::string texture;
        const gfx::NullEvent* event;
    };
    std::vector<Draw> Draws() const {
        std::vector<Draw> out;
        std::string bound;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetTexture && e.a == 0) bound = e.name;
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) out.push_back({bound, &e});
        }
        return out;
    }
    // The render-state values sent for a state, in order.
    std::vector<uint32_t> StateValues(int state) const {
        std::vector<uint32_t> out;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::SetRenderState && e.a == state) out.push_back(e.value);
        return out;
    }
};

TEST_F(EngineDrawing, EachInterfaceStateDrawsWithItsBuiltInTexture) {
    EngineDrawSink& sink = gEngineDrawSink;
    sink.SetAlphaBlend(true);
    const InterfaceVertex quad[4] = {{-1, -1, 0x80FF0000u, 0, 0}, {1, -1, 0x80FF0000u, 1, 0},
                                     {1, 1, 0x80FF0000u, 1, 1}, {-1, 1, 0x80FF0000u, 0, 1}};
    const int states[] = {TexturePanel, TextureSmallPanel, TextureNone, TextureFlags};
    for (int s : states) {
        sink.BeginBatch(s);
        sink.AddQuad(quad);
        EXPECT_EQ(sink.BatchVertexCount(), 4);
        sink.FlushBatch();
        EXPECT_EQ(sink.BatchVertexCount(), 0);
    }
    sink.SetAlphaBlend(false);
    FinishScene();

    const std::vector<Draw> draws = Draws();
    ASSERT_EQ(draws.size(), 4u);
    const char* expected[] = {"BUTTALPHA", "SMLBALPHA", "", "QZTFLAGSALPHA"};
    for (size_t i = 0; i < draws.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(draws[i].texture, expected[i]);
        const gfx::NullDrawInfo& d = draws[i].event->draw;
        EXPECT_EQ(d.primitiveCount, 2u);
        EXPECT_EQ(d.shader, uint32_t(gfx::FvfXyzRhw | gfx::FvfDiffuse | gfx::FvfTex1));
        // The corners of the screen land on the corners of the 800 x 600 target; colour and uv pass through.
        ASSERT_GE(d.vertices.size(), 4u * 28);
        float first[4], third[4];
        std::memcpy(first, d.vertices.data(), 16);
        std::memcpy(third, d.vertices.data() + 2 * 28, 16);
        EXPECT_FLOAT_EQ(first[0], 0.0f);
        EXPECT_FLOAT_EQ(first[1], 0.0f);
        EXPECT_FLOAT_EQ(third[0], 800.0f);
        EXPECT_FLOAT_EQ(third[1], 600.0f);
        uint32_t colour;
        std::memcpy(&colour, d.vertices.data() + 16, 4);
        EXPECT_EQ(colour, 0x80FF0000u);
    }
    // Blending is render state 27: on before the first draw, off after the last.
    EXPECT_EQ(StateValues(gfx::RsAlphaBlendEnable), (std::vector<uint32_t>{1, 0}));
}

TEST_F(EngineDrawing, GroundMarkerTrianglesGoThroughThe3DBatchUntextured) {
    EngineDrawSink& sink = gEngineDrawSink;
    const float a[3] = {0, 0, 0}, b[3] = {1, 0, 0}, c[3] = {0, 1, 0}, d[3] = {1, 1, 0.5f};
    sink.Begin3DBatch();
    sink.Add3DTriangle(a, b, c, 0xFF00FF00u);
    sink.Add3DTriangle(b, d, c, 0xFF0000FFu);
    sink.Flush3DBatch();
    FinishScene();
    const std::vector<Draw> draws = Draws();
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0].texture, "");
    const gfx::NullDrawInfo& info = draws[0].event->draw;
    EXPECT_EQ(info.primitiveCount, 2u);
    EXPECT_EQ(info.indices, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    float p[3];
    uint32_t colour;
    std::memcpy(p, info.vertices.data() + 4 * 24, 12);
    std::memcpy(&colour, info.vertices.data() + 4 * 24 + 12, 4);
    EXPECT_EQ(p[2], 0.5f);
    EXPECT_EQ(colour, 0xFF0000FFu);
}

TEST_F(EngineDrawing, TextPagesAreEngineTexturesMadeHalvedUpdatedAndReleased) {
    EngineTextBackend& t = gEngineTextBackend;
    // A 1024 page whose left half is opaque, limited to 512: one texel of the page stands for 2 x 2 pixels.
    std::vector<uint32_t> page(1024 * 1024, 0x00FFFFFFu);
    for (int y = 0; y < 1024; ++y)
        for (int x = 0; x < 512; ++x) page[size_t(y) * 1024 + x] = 0xFFFFFFFFu;
    const int m = t.CreateAlphaTexture("FONT0AONLY", page.data(), 1024, 1024, 512);
    ASSERT_NE(m, NoTextMaterial);
    Texture* tex = FindTexture("FONT0AONLY");
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width, 512);
    EXPECT_EQ(tex->format, uint32_t(gfx::FmtA4R4G4B4));
    EXPECT_EQ(tex->levels, 10);  // the full chain
    auto texel = [&](int level, int x, int y) {
        gfx::LockedRect r;
        uint16_t v = 0;
        EXPECT_EQ(tex->texture->LockRect(uint32_t(level), r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        std::memcpy(&v, r.bits + size_t(y) * r.pitch + size_t(x) * 2, 2);
        tex->texture->UnlockRect(uint32_t(level));
        return v;
    };
    EXPECT_EQ(texel(0, 10, 10), 0xFFFF);  // white, opaque
    EXPECT_EQ(texel(0, 300, 10), 0x0FFF);  // white, clear
    EXPECT_EQ(texel(1, 100, 3), 0xFFFF);
    // A 64 x 64 cell written at (64, 128) of a page, as the character caches do; a cell off the grid is refused.
    std::vector<uint32_t> cell(64 * 64, 0xFFFFFFFFu);
    EXPECT_TRUE(t.UpdateTextureBlock(m, 320, 128, cell.data(), 64, 64));
    EXPECT_EQ(texel(0, 330, 140), 0xFFFF);
    EXPECT_EQ(texel(1, 165, 70), 0xFFFF);
    EXPECT_FALSE(t.UpdateTextureBlock(m, 10, 0, cell.data(), 64, 64));
    EXPECT_FALSE(t.UpdateTextureBlock(m, 512, 0, cell.data(), 64, 64));

    // A built-in found by name, in any case, is shared: releasing it leaves the texture.
    const int button = t.FindNamedMaterial("buttalpha");
    ASSERT_NE(button, NoTextMaterial);
    EXPECT_EQ(t.FindNamedMaterial("NOSUCHTEXTURE"), NoTextMaterial);
    t.ReleaseTexture(button);
    EXPECT_NE(FindTexture("BUTTALPHA"), nullptr);

    // The page's own texture goes with its material; a batch begun with it afterwards draws nothing.
    t.ReleaseTexture(m);
    EXPECT_EQ(FindTexture("FONT0AONLY"), nullptr);
    t.Begin2DBatch(m);
    EXPECT_EQ(t.Add2DVertex(0, 0, 0xFFFFFFFFu, 0, 0), -1);
    t.Flush2DBatch();
    // Untextured text batches still draw.
    t.Begin2DBatch(NoTextMaterial);
    const int v[4] = {t.Add2DVertex(-1, -1, 0xFFFFFFFFu, 0, 0), t.Add2DVertex(1, -1, 0xFFFFFFFFu, 1, 0),
                      t.Add2DVertex(1, 1, 0xFFFFFFFFu, 1, 1), t.Add2DVertex(-1, 1, 0xFFFFFFFFu, 0, 1)};
    t.Add2DQuad(v[0], v[1], v[2], v[3]);
    t.Flush2DBatch();
    FinishScene();
    EXPECT_EQ(Draws().size(), 1u);
}

}  // namespace
