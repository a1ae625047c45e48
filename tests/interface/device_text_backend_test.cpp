// Text through the null graphics device: what reaches the device for textures, batches and draws.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "fake_rasteriser.h"
#include "interface/char_cache.h"
#include "interface/device_text_backend.h"
#include "interface/font_file.h"
#include "interface/text_draw.h"
#include "mini_font.h"
#include "platform/gfx/null_device.h"
#include "support/temp_dir.h"

namespace {

using gfx::NullCall;

// Half of each size, 320 and 240, is the factor from screen units to pixels in the expectations
// below.
constexpr int TargetWidth = 640, TargetHeight = 480;

// Mirrors the bytes of a 2D vertex as the device receives them: seven fields of four bytes, the 28
// byte stride checked below. A change to the backend's layout has to be repeated here.
struct Vertex2D {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};

// The 3D layout has no rhw, which makes it 24 bytes.
struct Vertex3D {
    float x, y, z;
    uint32_t colour;
    float u, v;
};

// Copies the bytes out instead of casting, since the recorded vertex data need not be aligned for
// V. The index is not checked, so it must stay below the vertex count of the draw.
template <typename V>
V VertexAt(const gfx::NullDrawInfo& draw, size_t i) {
    V v;
    std::memcpy(&v, draw.vertices.data() + i * sizeof(V), sizeof(V));
    return v;
}

// Runs the real text code against a null device. Strings become quads in the text buffer, the
// backend turns these into batches, and the device records every call with its vertices and
// indices. The tests read that record, or ask the device for the state it is in.
class DeviceTextTest : public ::testing::Test {
protected:
    // The order matters. Fonts left from earlier are freed before the new font is loaded, and
    // gTextBackend must be set before CreateFontPages, which makes its textures through it. The
    // record is cleared last, so a test sees only the calls it causes itself.
    void SetUp() override {
        system = gfx::CreateNullSystem();
        gfx::PresentParams params;
        params.backBufferWidth = TargetWidth;
        params.backBufferHeight = TargetHeight;
        ASSERT_EQ(system->CreateDevice(0, gfx::CreateHardwareVertexProcessing, params, device), gfx::Result::Ok);
        backend = std::make_unique<DeviceTextBackend>(*device);
        FreeFonts();
        gCharCache.rasteriser = &fake;
        const std::string path = dir.File("qzt.abc");
        ASSERT_TRUE(MiniFont().Write(path));
        ASSERT_EQ(LoadFontFile(path.c_str()), 1);
        ResetTextState();
        gTextBackend = backend.get();
        ASSERT_EQ(CreateFontPages(), 1);
        system->State().ClearRecord();
    }
    // Undoes the setup in reverse. The fonts go while gTextBackend still points to a live backend,
    // and the backend goes before the device it holds a reference to.
    void TearDown() override {
        FreeFonts();
        gTextBackend = nullptr;
        backend.reset();
        device.reset();
    }

    // The pointers lead to events kept by the null system, so they are used up before the next
    // ClearRecord.
    std::vector<const gfx::NullEvent*> Events(NullCall call) { return system->State().Find(call); }
    // Reads one 16 bit texel, with alpha in the top four bits. Rows are found through the pitch,
    // which may be larger than the width times 2. If the lock gives no memory the result is 0, and
    // the level is unlocked so that it can be locked again.
    uint16_t Texel(gfx::Texture& texture, uint32_t level, int x, int y) {
        gfx::LockedRect locked;
        EXPECT_EQ(texture.LockRect(level, locked, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        uint16_t t = 0;
        if (locked.bits) std::memcpy(&t, locked.bits + y * locked.pitch + x * 2, 2);
        texture.UnlockRect(level);
        return t;
    }
    // Asks the device for the value in force, so it also sees states set before the record was
    // cleared.
    uint32_t RenderState(int state) {
        uint32_t v = 0;
        device->GetRenderState(state, v);
        return v;
    }
    uint32_t StageState(int stage, int type) {
        uint32_t v = 0;
        device->GetTextureStageState(stage, type, v);
        return v;
    }

    // Members are destroyed from the last to the first, so the backend goes before the device and
    // the device before the system.
    std::unique_ptr<gfx::NullSystem> system;
    std::unique_ptr<gfx::Device> device;
    std::unique_ptr<DeviceTextBackend> backend;
    FakeRasteriser fake;
    TempDir dir;
};

TEST_F(DeviceTextTest, FontPageBecomesAHalfSizeAlphaOnlyTexture) {
    gfx::Texture* page = backend->GetTexture(gFont.pageMaterial[0]);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetName(), "FONT0AONLY");
    gfx::SurfaceDesc desc;
    ASSERT_EQ(page->GetLevelDesc(0, desc), gfx::Result::Ok);
    EXPECT_EQ(desc.format, gfx::FmtA4R4G4B4);
    EXPECT_EQ(desc.width, 512u);
    EXPECT_EQ(desc.height, 512u);
    // 512, 256 and so on down to 1 make ten levels.
    EXPECT_EQ(page->GetLevelCount(), 10u);
    const CharacterImage& a = gCharImages['A'];
    // The image holds texture coordinates from 0 to 1. Their middle, times the page size of 512,
    // gives a texel inside the letter.
    const int midX = int((a.leftU + a.rightU) / 2 * 512), midY = int((a.topV + a.bottomV) / 2 * 512);
    EXPECT_EQ(Texel(*page, 0, midX, midY), 0xFFFF);
    // Only the alpha differs between glyph and margin; the colour stays white. Linear filtering
    // across an edge therefore fades the letter without darkening it.
    EXPECT_EQ(Texel(*page, 0, int(a.leftU * 512), midY), 0x0FFF);  // the margin before the glyph
    EXPECT_EQ(Texel(*page, 1, midX / 2, midY / 2), 0xFFFF);
    // The name is found whatever its case. A name for which no texture was made gives
    // NoTextMaterial.
    EXPECT_EQ(backend->FindNamedMaterial("font0aonly"), gFont.pageMaterial[0]);
    EXPECT_EQ(backend->FindNamedMaterial("NDLCTRALPHA"), NoTextMaterial);
}

TEST_F(DeviceTextTest, ReductionAndMipLevelsAverageAlpha) {
    // Four 2 x 2 blocks with 4, 1, 2 and 0 opaque pixels, reduced to 2 x 2 texels and then 1.
    const uint32_t o = 0xFFFFFFFFu, t = 0x00FFFFFFu;
    const uint32_t pixels[16] = {o, o, o, t,  //
                                 o, o, t, t,  //
                                 o, t, t, t,  //
                                 o, t, t, t};
    const int m = backend->CreateAlphaTexture("SMALLAONLY", pixels, 4, 4, 2);
    gfx::Texture* texture = backend->GetTexture(m);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->GetLevelCount(), 2u);
    // The average is cut to its upper four bits. One opaque pixel of four is 255 / 4 = 63, and 63
    // / 16 = 3 gives 0x3FFF; two are 127, which gives 7. On the second level 111 / 16 = 6 gives
    // 0x6FFF.
    struct Case {
        uint32_t level;
        int x, y;
        uint16_t texel;
    } cases[] = {{0, 0, 0, 0xFFFF}, {0, 1, 0, 0x3FFF}, {0, 0, 1, 0x7FFF}, {0, 1, 1, 0x0FFF},
                 {1, 0, 0, 0x6FFF}};  // (255 + 63 + 127 + 0) / 4 = 111
    for (const Case& c : cases) EXPECT_EQ(Texel(*texture, c.level, c.x, c.y), c.texel) << c.level << c.x << c.y;

    // A missing name, an empty side, a side that is too large and a device that fails all give the
    // same answer, NoTextMaterial.
    EXPECT_EQ(backend->CreateAlphaTexture(nullptr, pixels, 4, 4, 2), NoTextMaterial);
    EXPECT_EQ(backend->CreateAlphaTexture("X", pixels, 0, 4, 2), NoTextMaterial);
    EXPECT_EQ(backend->CreateAlphaTexture("X", pixels, 4, 100000, 2), NoTextMaterial);
    system->State().script.failures.push_back({NullCall::CreateTexture, 0, gfx::Result::OutOfVideoMemory});
    EXPECT_EQ(backend->CreateAlphaTexture("X", pixels, 4, 4, 2), NoTextMaterial);
    // The loop below ends at the first refusal, so the scripted failure has to go first. Then only
    // a full table can stop it.
    system->State().script.failures.clear();
    // The table holds the font pages and the cache pages; one more is refused.
    int made = 2;  // the font page and SMALLAONLY
    while (backend->CreateAlphaTexture("ONE", pixels, 1, 1, 0) != NoTextMaterial) ++made;
    EXPECT_EQ(made, MaxTextMaterials);
    backend->ReleaseTexture(m);
    EXPECT_EQ(backend->GetTexture(m), nullptr);
    // The released entry is the only free one and is handed out again under the same number. A
    // material number kept after its release may thus come to mean another texture.
    EXPECT_EQ(backend->CreateAlphaTexture("AGAIN", pixels, 1, 1, 0), m);
}

TEST_F(DeviceTextTest, BlockUpdatesWriteEveryLevelThatHoldsThem) {
    std::vector<uint32_t> clear(16 * 16, 0x00FFFFFFu), block(8 * 8, 0xFFFFFFFFu);
    const int m = backend->CreateAlphaTexture("CELLAONLY", clear.data(), 16, 16, 16);
    gfx::Texture* texture = backend->GetTexture(m);
    ASSERT_NE(texture, nullptr);
    // The 8 x 8 block covers columns 8 to 15 and rows 4 to 11 of a 16 x 16 texture.
    ASSERT_TRUE(backend->UpdateTextureBlock(m, 8, 4, block.data(), 8, 8));
    // Position and size halve with each level: on level 1 the block starts at 4, 2, and on level 3
    // it is a single texel at 1, 0, as 4 / 8 rounds down to 0. The neighbours checked on each side
    // must stay transparent.
    struct Case {
        uint32_t level;
        int x, y;
        uint16_t texel;
    } cases[] = {{0, 8, 4, 0xFFFF}, {0, 15, 11, 0xFFFF}, {0, 7, 4, 0x0FFF}, {0, 8, 12, 0x0FFF},
                 {1, 4, 2, 0xFFFF}, {1, 3, 2, 0x0FFF}, {3, 1, 0, 0xFFFF}, {3, 0, 0, 0x0FFF},
                 {4, 0, 0, 0x0FFF}};  // the block is smaller than the last level's one texel
    for (const Case& c : cases) EXPECT_EQ(Texel(*texture, c.level, c.x, c.y), c.texel) << c.level << c.x << c.y;
    // Blocks outside the texture and unknown materials are refused and write nothing.
    EXPECT_FALSE(backend->UpdateTextureBlock(m, 9, 0, block.data(), 8, 8));
    EXPECT_FALSE(backend->UpdateTextureBlock(m, -1, 0, block.data(), 8, 8));
    EXPECT_FALSE(backend->UpdateTextureBlock(m + 1, 0, 0, block.data(), 8, 8));
    // The block at column -1 would have covered this texel if it had been clipped instead of
    // refused.
    EXPECT_EQ(Texel(*texture, 0, 0, 0), 0x0FFF);
}

TEST_F(DeviceTextTest, ShortStringDrawsOneTexturedTriangleList) {
    backend->ApplyDeviceStates();
    backend->SetAlphaBlend(true);
    const uint32_t colour = 0xC0208040u;
    DrawStringAt("AB", -0.5f, 0.25f, 0.1f, 0.2f, colour, CursorNone, 0);
    ASSERT_EQ(GetTextQuadCount(), 2);
    // Copied before the flush, so the expected corners don't depend on what drawing does to the
    // buffer.
    const TextQuad quads[2] = {CurrentTextBuffer().quads[0], CurrentTextBuffer().quads[1]};
    system->State().ClearRecord();
    // The split is marked after both letters are queued. The two draw calls together must still
    // reach the device as a single draw.
    MarkTextSplit();
    DrawTextQuadsFirst();
    DrawTextQuadsRest();

    auto draws = Events(NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    const gfx::NullDrawInfo& draw = draws[0]->draw;
    EXPECT_EQ(draw.primitive, gfx::PrimTriangleList);
    EXPECT_EQ(draw.primitiveCount, 4u);
    EXPECT_EQ(draw.vertexCount, 8u);
    EXPECT_EQ(draw.shader, 0x144u);
    EXPECT_EQ(draw.stride, 28u);
    // Each quad is numbered top left 0, bottom left 1, top right 2, bottom right 3. Its triangles
    // run top left, top right, bottom right and then bottom right, bottom left, top left. The
    // second quad repeats this with 4 added.
    EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 2, 3, 3, 1, 0, 4, 6, 7, 7, 5, 4}));
    for (int q = 0; q < 2; ++q) {
        const CharacterImage& image = gCharImages[quads[q].imageOrSlot];
        // Corners in the order top left, bottom left, top right, bottom right; pixels of the 640 x 480 target.
        const float xs[4] = {quads[q].x0, quads[q].x0, quads[q].x1, quads[q].x1};
        const float ys[4] = {quads[q].y0, quads[q].y1, quads[q].y0, quads[q].y1};
        const float us[4] = {image.leftU, image.leftU, image.rightU, image.rightU};
        const float vs[4] = {image.topV, image.bottomV, image.topV, image.bottomV};
        for (int k = 0; k < 4; ++k) {
            const Vertex2D v = VertexAt<Vertex2D>(draw, size_t(q * 4 + k));
            // Screen units run from -1 to 1 across the target, so adding 1 and multiplying by half
            // its size gives pixels. Rows grow downwards.
            EXPECT_FLOAT_EQ(v.x, (xs[k] + 1) * 320) << q << k;
            EXPECT_FLOAT_EQ(v.y, (ys[k] + 1) * 240) << q << k;
            EXPECT_EQ(v.z, 0.0f);
            EXPECT_EQ(v.rhw, 1.0f);
            EXPECT_EQ(v.colour, colour);
            EXPECT_FLOAT_EQ(v.u, us[k]);
            EXPECT_FLOAT_EQ(v.v, vs[k]);
        }
    }
    EXPECT_FLOAT_EQ(VertexAt<Vertex2D>(draw, 0).x, 160.0f);  // -0.5 screen units
    auto textures = Events(NullCall::SetTexture);
    ASSERT_FALSE(textures.empty());
    EXPECT_EQ(textures.back()->a, 0);
    EXPECT_EQ(textures.back()->name, "FONT0AONLY");
    auto streams = Events(NullCall::SetStreamSource);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams.back()->value, 28u);
    // The states the draw ran with.
    struct Expect {
        uint32_t got, want;
    } states[] = {{RenderState(gfx::RsAlphaBlendEnable), 1},
                  {RenderState(gfx::RsSrcBlend), gfx::BlendSrcAlpha},
                  {RenderState(gfx::RsDestBlend), gfx::BlendInvSrcAlpha},
                  {RenderState(gfx::RsAlphaTestEnable), 0},
                  {StageState(0, gfx::TssColorOp), gfx::TopModulate},
                  {StageState(0, gfx::TssColorArg2), gfx::TaDiffuse},
                  {StageState(0, gfx::TssAlphaOp), gfx::TopModulate},
                  {StageState(0, gfx::TssMinFilter), gfx::FilterLinear},
                  {StageState(1, gfx::TssColorOp), gfx::TopDisable}};
    for (size_t i = 0; i < std::size(states); ++i) EXPECT_EQ(states[i].got, states[i].want) << i;
    // States already at their value are not sent again.
    system->State().ClearRecord();
    // The backend remembers what it has sent and skips equal values. Anything that changes the
    // device behind its back, such as a reset, must make it forget them.
    backend->ApplyDeviceStates();
    backend->SetAlphaBlend(true);
    EXPECT_TRUE(Events(NullCall::SetRenderState).empty());
    EXPECT_TRUE(Events(NullCall::SetTextureStageState).empty());
}

TEST_F(DeviceTextTest, BatchMappingLimitsAndEmptyFlush) {
    // A coordinate is scaled, then offset, then mapped to pixels. In the last row x is 1 * 0.5 +
    // 0.5 = 1, and (1 + 1) * 320 = 640; y is 0.5 - 0.5 = 0, which gives 240.
    struct Case {
        float offsetX, offsetY, scaleX, scaleY, sx, sy, px, py;
    } cases[] = {{0, 0, 1, 1, -1, -1, 0, 0},          {0, 0, 1, 1, 1, 1, 640, 480},
                 {0, 0, 1, 1, 0, 0, 320, 240},        {0.5f, -0.5f, 0.5f, 0.5f, 0, 0, 480, 120},
                 {0.5f, -0.5f, 0.5f, 0.5f, 1, 1, 640, 240}};
    for (const Case& c : cases) {
        backend->Set2DScale(c.offsetX, c.offsetY, c.scaleX, c.scaleY);
        backend->Begin2DBatch(NoTextMaterial);
        const int a = backend->Add2DVertex(c.sx, c.sy, 0xFFFFFFFFu, 0, 0);
        const int b = backend->Add2DVertex(c.sx, c.sy, 0xFFFFFFFFu, 0, 0);
        // The quad has no area, but a batch without a quad might not be drawn at all, and only the
        // position of the first vertex is read here.
        backend->Add2DQuad(a, b, b, a);
        system->State().ClearRecord();
        backend->Flush2DBatch();
        auto draws = Events(NullCall::DrawIndexedPrimitive);
        ASSERT_EQ(draws.size(), 1u);
        const Vertex2D v = VertexAt<Vertex2D>(draws[0]->draw, 0);
        EXPECT_FLOAT_EQ(v.x, c.px);
        EXPECT_FLOAT_EQ(v.y, c.py);
        // No material: stage 0 is unbound.
        auto textures = Events(NullCall::SetTexture);
        ASSERT_FALSE(textures.empty());
        EXPECT_EQ(textures.back()->value, 0u);
    }
    // The scale stays in the backend across batches, so it is set back to the plain mapping.
    backend->Set2DScale(0, 0, 1, 1);

    // An empty batch draws nothing.
    system->State().ClearRecord();
    backend->Begin2DBatch(gFont.pageMaterial[0]);
    backend->Flush2DBatch();
    EXPECT_TRUE(Events(NullCall::DrawIndexedPrimitive).empty());

    // A full batch refuses further vertices, and quads naming them.
    backend->Begin2DBatch(gFont.pageMaterial[0]);
    for (int i = 0; i < TextBatchCapacity; ++i) ASSERT_EQ(backend->Add2DVertex(0, 0, 0, 0, 0), i);
    EXPECT_EQ(backend->Add2DVertex(0, 0, 0, 0, 0), -1);
    // -1 is what a refused Add2DVertex returns, so a caller may pass its results on unchecked.
    // TextBatchCapacity is the first index past the end. Both quads are left out whole.
    backend->Add2DQuad(0, 1, 2, -1);
    backend->Add2DQuad(0, 1, 2, TextBatchCapacity);
    backend->Add2DQuad(0, 1, 2, 3);
    backend->Flush2DBatch();
    auto draws = Events(NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    // Only the last of the three quads remains, giving two triangles. The vertices are all sent,
    // whether or not a quad uses them.
    EXPECT_EQ(draws[0]->draw.primitiveCount, 2u);
    EXPECT_EQ(draws[0]->draw.vertexCount, uint32_t(TextBatchCapacity));
}

TEST_F(DeviceTextTest, BuffersAreReleasedForAResetAndMadeAgain) {
    DrawStringAt("A", 0, 0, 0.1f, 0.2f, 0xFFFFFFFFu, CursorNone, 0);
    FlushTextQuads(4, 0);
    // This first draw is what creates the dynamic buffers. Without it the reset below would have
    // nothing to refuse.
    ASSERT_EQ(Events(NullCall::DrawIndexedPrimitive).size(), 1u);
    gfx::PresentParams params;
    params.backBufferWidth = TargetWidth;
    params.backBufferHeight = TargetHeight;
    EXPECT_EQ(device->Reset(params), gfx::Result::InvalidCall);  // the dynamic buffers are still alive
    // Has to come before every device reset. The fonts and their textures stay loaded and need not
    // be made again.
    backend->ReleaseBuffers();
    ASSERT_EQ(device->Reset(params), gfx::Result::Ok);
    EXPECT_EQ(StageState(0, gfx::TssMinFilter), gfx::FilterPoint);  // back at power-on values
    // The reset put the device back to its defaults, so the states must really be sent again here
    // and not skipped as already set.
    backend->ApplyDeviceStates();
    EXPECT_EQ(StageState(0, gfx::TssMinFilter), gfx::FilterLinear);
    system->State().ClearRecord();
    auto calls = [&](NullCall call) { return system->State().calls[size_t(call)]; };
    // Counted after the reset, so one more of each shows that the next flush makes the released
    // buffers again by itself.
    const int vertexBuffers = calls(NullCall::CreateVertexBuffer), indexBuffers = calls(NullCall::CreateIndexBuffer);
    DrawStringAt("A", 0, 0, 0.1f, 0.2f, 0xFFFFFFFFu, CursorNone, 0);
    FlushTextQuads(4, 0);
    EXPECT_EQ(calls(NullCall::CreateVertexBuffer), vertexBuffers + 1);
    EXPECT_EQ(calls(NullCall::CreateIndexBuffer), indexBuffers + 1);
    auto draws = Events(NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_EQ(draws[0]->draw.primitiveCount, 2u);
    // A refused lock loses the batch, and the next one draws again.
    system->State().script.failures.push_back({NullCall::Lock, calls(NullCall::Lock) + 1, gfx::Result::InvalidCall});
    system->State().ClearRecord();
    DrawStringAt("A", 0, 0, 0.1f, 0.2f, 0xFFFFFFFFu, CursorNone, 0);
    FlushTextQuads(4, 0);
    EXPECT_TRUE(Events(NullCall::DrawIndexedPrimitive).empty());
    DrawStringAt("A", 0, 0, 0.1f, 0.2f, 0xFFFFFFFFu, CursorNone, 0);
    FlushTextQuads(4, 0);
    EXPECT_EQ(Events(NullCall::DrawIndexedPrimitive).size(), 1u);
}

TEST_F(DeviceTextTest, Text3DDrawsWithIdentityViewThenRestoresTheCamera) {
    gfx::Matrix camera;
    // The moved camera can be told from the identity by this element alone, so it must not be 0
    // for the search below to work.
    camera.m[3][0] = 4;
    camera.m[3][2] = -7;
    ASSERT_EQ(device->SetTransform(gfx::TransformView, camera), gfx::Result::Ok);
    system->State().ClearRecord();
    DrawText3D("AB", 0.5f, 1.0f, 10.0f, 0.3f, 0.45f, 0xFFFFFFFFu, false, 0);
    const auto& record = system->State().record;
    // Positions in the record, with -1 for not seen. They prove the order: identity view, draw,
    // camera again.
    int identityAt = -1, drawAt = -1, restoreAt = -1;
    for (int i = 0; i < int(record.size()); ++i) {
        const gfx::NullEvent& e = record[size_t(i)];
        if (e.call == NullCall::SetTransform && e.a == gfx::TransformView) {
            // Element 12 of the 16 floats is m[3][0], four to a row. It is 0 in the identity and 4
            // in the camera, so it decides which index is set.
            ASSERT_EQ(e.floats.size(), 16u);
            (e.floats[12] == 0 ? identityAt : restoreAt) = i;
        }
        if (e.call == NullCall::DrawIndexedPrimitive) drawAt = i;
    }
    EXPECT_GE(identityAt, 0);
    EXPECT_GT(drawAt, identityAt);
    EXPECT_GT(restoreAt, drawAt);
    gfx::Matrix now;
    device->GetTransform(gfx::TransformView, now);
    // Compares every byte, so the camera has to come back exactly and not merely close to it.
    EXPECT_EQ(std::memcmp(&now, &camera, sizeof now), 0);
    const gfx::NullDrawInfo& draw = record[size_t(drawAt)].draw;
    EXPECT_EQ(draw.shader, 0x142u);
    EXPECT_EQ(draw.stride, 24u);
    EXPECT_EQ(draw.primitiveCount, 4u);
    const Vertex3D v = VertexAt<Vertex3D>(draw, 1);  // bottom left of 'A'
    EXPECT_FLOAT_EQ(v.x, 0.5f);
    // Height points up in the world, unlike rows on the screen, so the bottom corner lies the
    // letter height below the given position: 1 - 0.45 = 0.55.
    EXPECT_FLOAT_EQ(v.y, 1.0f - 0.45f);
    EXPECT_FLOAT_EQ(v.z, 10.0f);
}

}  // namespace
