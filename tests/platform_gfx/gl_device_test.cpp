// Exact pixel checks of the GL backend on the software rasteriser (SDL offscreen driver). When no GL 3.3 context
// can be made these tests fail: they must never pass without drawing.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/shader_translator.h"
#include "platform/gfx/texel_convert.h"

namespace gfx {
namespace {

// Draws small pictures through a Direct3D 8 style device interface on a 16 x 16 back buffer and
// compares the pixels read back with colours worked out by hand or by a small model in the test.
// The fixture makes a fresh system, device and dynamic vertex buffer per test. The usual path is
// to set up texture stages and render states, clear, upload and draw a triangle list, then read
// pixels as 0xAARRGGBB with row 0 at the top. Device state persists between calls, so later steps
// of a test run on what earlier steps left set. Back buffer, textures, index and vertex buffers
// must be gone or rebound in the order the device demands, above all before a reset.
constexpr uint32_t Size = 16;

// Uploaded byte for byte, so field order and the 32-byte size must agree with the format code;
// sizeof is also the stream stride. Positions are already in pixels, which is why these draws pass
// by the transforms and the fog.
struct Vertex2D {  // FVF 0x1C4
    float x, y, z, rhw;
    uint32_t diffuse, specular;
    float u, v;
};

// The 24-byte untransformed layout: positions go through the world and projection matrices, or
// through a vertex shader. With identity transforms, x and y from -1 to 1 span the whole target, y
// pointing up.
struct Vertex3D {  // FVF 0x142
    float x, y, z;
    uint32_t diffuse;
    float u, v;
};

// Shift 16 gives red, 8 green, 0 blue and 24 alpha: Ch(0xFFFF8040, 8) is 0x80, or 128. The result
// is signed so that sums and differences of channels can't wrap.
int Ch(uint32_t p, int shift) { return int((p >> shift) & 255); }

class GlFixture : public ::testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs with a
    // null device. TearDown still runs, and resetting empty pointers does nothing.
    void SetUp() override {
        std::string error;
        system = CreateGlSystem(&error);
        ASSERT_NE(system, nullptr) << "no OpenGL 3.3 context: " << error;
        PresentParams pp;
        pp.backBufferWidth = Size;
        pp.backBufferHeight = Size;
        pp.autoDepthStencilFormat = FmtD24S8;
        ASSERT_EQ(system->CreateDevice(0, CreateHardwareVertexProcessing, pp, device), Result::Ok);
        // The 4096 bytes hold 128 of the 32-byte 2D vertices, the upper limit for one upload. It
        // lives in the default pool, so a test that resets the device has to release it first.
        ASSERT_EQ(device->CreateVertexBuffer(4096, UsageDynamic, 0, PoolDefault, vb), Result::Ok);
        // With culling off a triangle shows whichever way it winds, so a wrong winding can't be
        // mistaken for a failure of the feature under test.
        device->SetRenderState(RsCullMode, CullNone);
        device->SetRenderState(RsLighting, 0);
        device->SetRenderState(RsZEnable, 0);  // 2D checks; the depth test switches it on
    }

    // The buffer goes before the device that made it; the system follows when the fixture is
    // destroyed. Textures and surfaces local to a test body are already gone by now.
    void TearDown() override {
        vb.reset();
        device.reset();
    }

    // Makes a one-level texture from w * h colours given as 0xAARRGGBB, row by row from the top,
    // converting them to the wanted format. When creation fails the failure is recorded and a null
    // pointer comes back.
    std::unique_ptr<Texture> MakeTexture(uint32_t format, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                                         uint32_t usage = 0, int pool = PoolManaged) {
        std::unique_ptr<Texture> t;
        EXPECT_EQ(device->CreateTexture(w, h, 1, usage, format, pool, t), Result::Ok);
        if (!t) return t;
        LockedRect lr;
        EXPECT_EQ(t->LockRect(0, lr, nullptr, 0), Result::Ok);
        // Rows are packed one at a time because the locked pitch is counted in bytes and may be
        // larger than the packed row.
        for (uint32_t y = 0; y < h; ++y) PackRow(format, argb.data() + y * w, w, lr.bits + y * lr.pitch);
        t->UnlockRect(0);
        return t;
    }

    // Writes the vertices at the start of the shared buffer and draws them as a triangle list, so
    // the count should be a multiple of three. A failed assertion leaves this helper, not the
    // calling test.
    template <typename V>
    void Draw(const std::vector<V>& verts, uint32_t fvf) {
        uint8_t* p = nullptr;
        // Discarding lets one buffer serve several draws in a row: vertices of an earlier draw are
        // overwritten here without changing what that draw shows.
        ASSERT_EQ(vb->Lock(0, uint32_t(verts.size() * sizeof(V)), p, LockDiscard), Result::Ok);
        std::memcpy(p, verts.data(), verts.size() * sizeof(V));
        vb->Unlock();
        device->SetStreamSource(0, vb.get(), sizeof(V));
        // The same call takes a vertex format code or a handle from CreateVertexShader, so this
        // helper serves both the fixed pipeline and shaders.
        device->SetVertexShader(fvf);
        ASSERT_EQ(device->DrawPrimitive(PrimTriangleList, 0, uint32_t(verts.size() / 3)), Result::Ok);
    }

    // A screen rectangle in pixel coordinates (centres at integers), two clockwise triangles.
    static std::vector<Vertex2D> Quad(float x0, float y0, float x1, float y1, uint32_t diffuse, uint32_t specular = 0,
                                      float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1, float z = 0.5f) {
        // The corners are a top-left, b top-right, c bottom-left and d bottom-right, with rhw 1
        // for no perspective. Edges belong at half pixels: x from 1.5 to 5.5 covers the centres 2,
        // 3, 4 and 5, while an edge on a whole number would run through pixel centres.
        Vertex2D a{x0, y0, z, 1, diffuse, specular, u0, v0}, b{x1, y0, z, 1, diffuse, specular, u1, v0};
        Vertex2D c{x0, y1, z, 1, diffuse, specular, u0, v1}, d{x1, y1, z, 1, diffuse, specular, u1, v1};
        // Both triangles share the diagonal from b to c, and the second starts at c to keep the
        // clockwise order. The culling test relies on this order.
        return {a, b, c, c, b, d};
    }
    // Edges at -0.5 and 15.5 take in the centres 0 to 15. Texture coordinates keep their defaults,
    // so a bound texture is stretched once over the target.
    static std::vector<Vertex2D> FullScreen(uint32_t diffuse, uint32_t specular = 0) {
        return Quad(-0.5f, -0.5f, Size - 0.5f, Size - 0.5f, diffuse, specular);
    }

    // Reads the whole back buffer for one pixel, even while another render target is set. The
    // marker colour comes back when the buffer isn't Size x Size, so after a reset to another size
    // a test has to call ReadPixels itself.
    uint32_t Pixel(uint32_t x, uint32_t y) {
        std::vector<uint32_t> px;
        EXPECT_EQ(device->GetBackBuffer()->ReadPixels(px), Result::Ok);
        return px.size() == Size * Size ? px[y * Size + x] : 0xDEADBEEF;
    }

    // Sets the colour operation with its two arguments, then the same for alpha. TopSelectArg1
    // uses just the first argument, so the second is then a filler. The settings stay on the
    // device until the stage is set again.
    void Stage(int stage, uint32_t op, uint32_t a1, uint32_t a2, uint32_t aop, uint32_t aa1, uint32_t aa2) {
        device->SetTextureStageState(stage, TssColorOp, op);
        device->SetTextureStageState(stage, TssColorArg1, a1);
        device->SetTextureStageState(stage, TssColorArg2, a2);
        device->SetTextureStageState(stage, TssAlphaOp, aop);
        device->SetTextureStageState(stage, TssAlphaArg1, aa1);
        device->SetTextureStageState(stage, TssAlphaArg2, aa2);
    }

    // The texture on stage 0 alone, point sampled with mipmaps, over a black target.
    void ShowPointSampled(Texture* tex) {
        // The clear at the end of this helper wipes earlier drawing, so it has to come before the
        // draws. Stage 0 passes on the texture's colour and alpha unchanged, which lets a test
        // compare raw texels.
        device->SetTexture(0, tex);
        device->SetTextureStageState(0, TssMagFilter, FilterPoint);
        device->SetTextureStageState(0, TssMinFilter, FilterPoint);
        device->SetTextureStageState(0, TssMipFilter, FilterPoint);
        Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
        device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    }

    // Members are destroyed in reverse order, so the buffer goes before the device and the device
    // before the system even without TearDown. Keep this order when adding members.
    std::unique_ptr<System> system;
    std::unique_ptr<Device> device;
    std::unique_ptr<VertexBuffer> vb;
};

// Runs single operations on stage 0, then a two-stage chain, and compares the colour channels with
// an integer model of the same arithmetic.
TEST_F(GlFixture, StageOperationsAndArguments) {
    // Per channel one operand is 0 or 255, so every result is an exact byte.
    const uint32_t texel = 0xFFFF8040u, diffuse = 0x8040FF00u, specular = 0x0000FF80u, factor = 0x40102030u;
    auto tex = MakeTexture(FmtA8R8G8B8, 2, 2, std::vector<uint32_t>(4, texel));
    auto clamp = [](int v) { return v > 255 ? 255 : v; };
    // Models one stage for the three colour channels and leaves alpha 0, so callers mask the
    // pixel. For the texel and diffuse here, modulate gives 0x408000: red 255 * 64 / 255 = 64,
    // green 128 * 255 / 255 = 128, blue 64 * 0 = 0. An operation not listed yields black.
    auto expect = [&](uint32_t a, uint32_t b, uint32_t op) {
        uint32_t r = 0;
        for (int s = 0; s < 24; s += 8) {
            int x = Ch(a, s), y = Ch(b, s), v = 0;
            switch (op) {
            case TopSelectArg1: v = x; break;
            case TopModulate: v = x * y / 255; break;
            // Doubling comes before the division and the clamp after it. Green becomes 2 * 128 *
            // 255 / 255 = 256 and is held at 255; red becomes 2 * 255 * 64 / 255 = 128.
            case TopModulate2x: v = clamp(2 * x * y / 255); break;
            case TopAdd: v = clamp(x + y); break;
            }
            r |= uint32_t(v) << s;
        }
        return r;
    };
    // Here a and b are the colours that arg1 and arg2 stand for, so a new row must keep both pairs
    // in step. The four sources differ in all three colour channels taken together, so picking the
    // wrong one shows.
    struct Case { uint32_t op, arg1, arg2; uint32_t a, b; } cases[] = {
        {TopSelectArg1, TaTexture, TaDiffuse, texel, diffuse},
        {TopSelectArg1, TaDiffuse, TaTexture, diffuse, texel},
        {TopSelectArg1, TaSpecular, TaTexture, specular, texel},
        {TopSelectArg1, TaTFactor, TaTexture, factor, texel},
        {TopSelectArg1, TaCurrent, TaTexture, diffuse, texel},  // stage 0 current is the diffuse colour
        {TopModulate, TaTexture, TaDiffuse, texel, diffuse},
        {TopModulate2x, TaTexture, TaDiffuse, texel, diffuse},
        {TopAdd, TaTexture, TaDiffuse, texel, diffuse},
    };
    device->SetRenderState(RsTextureFactor, factor);
    device->SetTexture(0, tex.get());
    for (const Case& c : cases) {
        // Without the clear, a draw that did nothing could pass on the picture of the case before.
        device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
        Stage(0, c.op, c.arg1, c.arg2, TopSelectArg1, TaDiffuse, TaTexture);
        Draw(FullScreen(diffuse, specular), 0x1C4);
        uint32_t got = Pixel(5, 7);
        EXPECT_EQ(got & 0xFFFFFF, expect(c.a, c.b, c.op)) << "op " << c.op << " arg " << c.arg1;
    }
    // Alpha operations, and stage 1 working on the current colour of stage 0; a disabled stage ends the chain.
    device->SetRenderState(RsAlphaBlendEnable, 0);
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopModulate, TaTexture, TaDiffuse);
    // Stage 1 must take the texel passed on by stage 0. Red then is 2 * 255 * 64 / 255 = 128; had
    // it started again from the diffuse colour, red would be 2 * 64 * 64 / 255 = 32.
    Stage(1, TopModulate2x, TaCurrent, TaDiffuse, TopSelectArg1, TaCurrent, TaDiffuse);
    device->SetTextureStageState(2, TssColorOp, TopDisable);
    device->SetTextureStageState(3, TssColorOp, TopAdd);  // after a disabled stage: never runs
    Draw(FullScreen(diffuse), 0x1C4);
    EXPECT_EQ(Pixel(3, 3) & 0xFFFFFF, expect(texel, diffuse, TopModulate2x));
    // An unbound stage samples white.
    device->SetTexture(0, nullptr);
    // Stage 1 is switched off first, or it would go on multiplying by the diffuse colour and hide
    // the white that stage 0 passes on.
    Stage(1, TopDisable, TaCurrent, TaDiffuse, TopDisable, TaCurrent, TaDiffuse);
    Draw(FullScreen(diffuse), 0x1C4);
    EXPECT_EQ(Pixel(3, 3) & 0xFFFFFF, 0xFFFFFFu);
}

// Draws one half-transparent colour over one background with twelve pairs of blend factors and
// compares with the sum of source and destination, each times its factor.
TEST_F(GlFixture, BlendPairs) {
    const uint32_t dest = 0xFF80FF40u, src = 0x40FF4000u;
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->SetRenderState(RsAlphaBlendEnable, 1);
    // The factor for one channel, as a fraction. Alpha factors use the source alpha, here 64 /
    // 255, for all channels, while colour factors differ by channel. An unlisted factor returns
    // -1, which no real factor can be.
    auto factor = [](uint32_t f, uint32_t s, uint32_t d, int shift) -> double {
        switch (f) {
        case BlendZero: return 0;
        case BlendOne: return 1;
        case BlendSrcAlpha: return (s >> 24) / 255.0;
        case BlendInvSrcAlpha: return 1 - (s >> 24) / 255.0;
        case BlendSrcColor: return Ch(s, shift) / 255.0;
        case BlendDestColor: return Ch(d, shift) / 255.0;
        }
        return -1;
    };
    for (uint32_t sb : {BlendSrcAlpha, BlendOne, BlendZero, BlendDestColor}) {
        for (uint32_t db : {BlendInvSrcAlpha, BlendOne, BlendSrcColor}) {
            device->SetRenderState(RsAlphaBlendEnable, 0);
            // The background is renewed for each pair, since blending reads what is already in the
            // target.
            device->Clear(ClearTarget, dest, 1.0f, 0);
            device->SetRenderState(RsAlphaBlendEnable, 1);
            device->SetRenderState(RsSrcBlend, sb);
            device->SetRenderState(RsDestBlend, db);
            Draw(FullScreen(src), 0x1C4);
            uint32_t got = Pixel(8, 8);
            for (int s = 0; s < 24; s += 8) {
                // Red with source alpha and its inverse: 255 * 0.251 + 128 * 0.749 = 159.9, so 160
                // is wanted. With both factors one the sum is 383 and is held at 255.
                double v = Ch(src, s) * factor(sb, src, dest, s) + Ch(dest, s) * factor(db, src, dest, s);
                int want = int(std::lround(std::min(255.0, v)));
                // One step of slack allows for rounding inside the rasteriser, which may work at
                // another precision than these doubles.
                EXPECT_NEAR(Ch(got, s), want, 1) << "src " << sb << " dest " << db << " channel " << s;
            }
        }
    }
}

TEST_F(GlFixture, AlphaTestAt128) {
    // Rows repeat the pair 128, 127, so the left half of the screen has the higher alpha. All
    // texels are white: a black pixel can only mean that the fragment was discarded.
    std::vector<uint32_t> texels = {0x80FFFFFFu, 0x7FFFFFFFu, 0x80FFFFFFu, 0x7FFFFFFFu};
    auto tex = MakeTexture(FmtA8R8G8B8, 2, 2, texels);
    device->SetTexture(0, tex.get());
    device->SetTextureStageState(0, TssMagFilter, FilterPoint);
    device->SetTextureStageState(0, TssMinFilter, FilterPoint);
    // Alpha has to come from the texture here; the vertex alpha is 255 and would let both columns
    // pass.
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
    device->SetRenderState(RsAlphaTestEnable, 1);
    // The two alphas lie on either side of the limit, one step apart, so a comparison that is
    // strict or off by one step fails on one of the columns.
    device->SetRenderState(RsAlphaRef, 128);
    device->SetRenderState(RsAlphaFunc, CmpGreaterEqual);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
    EXPECT_EQ(Pixel(2, 2) & 0xFFFFFF, 0xFFFFFFu);   // left column: alpha 128 passes
    EXPECT_EQ(Pixel(12, 2) & 0xFFFFFF, 0x000000u);  // right column: alpha 127 is discarded
}

TEST_F(GlFixture, TexelsLandOnPixelsAndRowZeroIsTheTop) {
    // A 4 x 4 picture drawn over 4 x 4 pixels with linear filtering gives back each texel exactly.
    std::vector<uint32_t> texels;
    // Red rises, green falls and blue holds the texel number, so all sixteen differ and a shift or
    // flip shows up. Texel 5 is 0xFF50AF05: red 80, green 255 - 80 = 175, blue 5.
    for (uint32_t i = 0; i < 16; ++i) texels.push_back(0xFF000000u | (i * 16) << 16 | (255 - i * 16) << 8 | i);
    auto tex = MakeTexture(FmtX8R8G8B8, 4, 4, texels);
    device->SetTexture(0, tex.get());
    device->SetTextureStageState(0, TssMagFilter, FilterLinear);
    device->SetTextureStageState(0, TssMinFilter, FilterLinear);
    // Clamping keeps a small rounding error at the outer texels from mixing in the opposite side
    // of the picture.
    device->SetTextureStageState(0, TssAddressU, AddressClamp);
    device->SetTextureStageState(0, TssAddressV, AddressClamp);
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    // Covers columns 2..5 and rows 3..6. The centre of column 2 lies 0.5 pixels from the edge at
    // 1.5, so u is 0.5 / 4 = 0.125, the middle of texel 0, and linear filtering gives that texel
    // its full weight. Half a pixel of offset would blend neighbours.
    Draw(Quad(2 - 0.5f, 3 - 0.5f, 6 - 0.5f, 7 - 0.5f, 0xFFFFFFFFu), 0x1C4);
    for (uint32_t y = 0; y < 4; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(2 + x, 3 + y), texels[y * 4 + x]) << x << "," << y;
    EXPECT_EQ(Pixel(6, 3) & 0xFFFFFF, 0u);  // nothing right of the quad
    EXPECT_EQ(Pixel(2, 7) & 0xFFFFFF, 0u);  // nor below it
}

// A scissor rectangle keeps draws to its pixels (row 0 the top, right and bottom past the last), clears ignore
// it, an inverted one is refused and none lets draws reach the whole target again.
TEST_F(GlFixture, ScissorKeepsDrawsToItsRectangle) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    const Rect r{3, 2, 9, 5};  // columns 3..8, rows 2..4
    ASSERT_EQ(device->SetScissorRect(&r), Result::Ok);
    // Left 5 lies beyond right 4. The refused call must also leave the earlier rectangle in force,
    // which the draw below shows.
    const Rect inverted{5, 5, 4, 6};
    EXPECT_EQ(device->SetScissorRect(&inverted), Result::InvalidCall);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
    std::vector<uint32_t> px;
    // One read serves all 256 comparisons; the Pixel helper would read the whole buffer again for
    // each.
    ASSERT_EQ(device->GetBackBuffer()->ReadPixels(px), Result::Ok);
    ASSERT_EQ(px.size(), size_t(Size * Size));
    for (uint32_t y = 0; y < Size; ++y)
        for (uint32_t x = 0; x < Size; ++x) {
            // The right and bottom edges are exclusive: column 8 is inside and column 9 is not.
            // The casts keep the comparison signed, like the rectangle's fields.
            const bool inside = int(x) >= r.left && int(x) < r.right && int(y) >= r.top && int(y) < r.bottom;
            EXPECT_EQ(px[y * Size + x] & 0xFFFFFF, inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
    // The clear reaches every pixel though the rectangle is still set; with none the draw does too.
    device->Clear(ClearTarget, 0xFF102030u, 1.0f, 0);
    EXPECT_EQ(Pixel(0, 0) & 0xFFFFFF, 0x102030u);
    ASSERT_EQ(device->SetScissorRect(nullptr), Result::Ok);
    Draw(FullScreen(0xFF405060u), 0x1C4);
    EXPECT_EQ(Pixel(0, 0) & 0xFFFFFF, 0x405060u);
    // The far corner is checked as well, since a rectangle left set would cut off both corners.
    EXPECT_EQ(Pixel(Size - 1, Size - 1) & 0xFFFFFF, 0x405060u);
}

TEST_F(GlFixture, CullModesNameTheWindingOnScreen) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    auto clockwise = FullScreen(0xFFFFFFFFu);  // top-left, top-right, bottom-left: clockwise with y down
    auto counter = clockwise;
    // Swapping the second and third vertex of each triangle reverses its winding while it covers
    // the same pixels, so culling alone can make the two pictures differ.
    std::swap(counter[1], counter[2]);
    std::swap(counter[4], counter[5]);
    // The cull mode names the winding that is dropped: CullCCW keeps clockwise triangles and
    // CullCW keeps the others.
    struct Case { uint32_t cull; bool clockwiseDrawn, counterDrawn; } cases[] = {
        {CullNone, true, true}, {CullCCW, true, false}, {CullCW, false, true}};
    for (const Case& c : cases) {
        device->SetRenderState(RsCullMode, c.cull);
        device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
        Draw(clockwise, 0x1C4);
        EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFFu, c.clockwiseDrawn) << "cull " << c.cull;
        // The target is cleared again between the two windings, or white from the first draw would
        // count as the second one being drawn.
        device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
        Draw(counter, 0x1C4);
        EXPECT_EQ(Pixel(4, 4) == 0xFFFFFFFFu, c.counterDrawn) << "cull " << c.cull;
    }
}

// A compressed level filled with one 4 x 4 block repeated.
void FillBlocks(Texture& t, uint32_t level, const std::vector<uint8_t>& block) {
    // The level is described first because its size decides how many blocks to write; the block's
    // own length, 8 bytes for DXT1 or 16 for DXT3, is the step between blocks and must suit the
    // format.
    SurfaceDesc desc;
    ASSERT_EQ(t.GetLevelDesc(level, desc), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(t.LockRect(level, lr, nullptr, 0), Result::Ok);
    // Rounds up, as a level smaller than a block still stores a whole one: width 8 gives 2 blocks
    // and width 2 gives (2 + 3) / 4 = 1. The pitch is the distance between rows of blocks, not
    // rows of texels.
    const uint32_t blocksX = (desc.width + 3) / 4, blocksY = (desc.height + 3) / 4;
    for (uint32_t by = 0; by < blocksY; ++by)
        for (uint32_t bx = 0; bx < blocksX; ++bx)
            std::memcpy(lr.bits + by * lr.pitch + bx * block.size(), block.data(), block.size());
    t.UnlockRect(level);
}

// Both end colours are the same 16-bit value, low byte first, and the four index bytes are 0, so
// all sixteen texels take colour 0. For 0xF800 the bytes are 00 F8 00 F8 00 00 00 00.
std::vector<uint8_t> Dxt1Solid(uint16_t colour565) {
    return {uint8_t(colour565), uint8_t(colour565 >> 8), uint8_t(colour565), uint8_t(colour565 >> 8), 0, 0, 0, 0};
}

TEST_F(GlFixture, CompressedMipLevelsAreChosenByMinification) {
    std::unique_ptr<Texture> tex;
    // Two levels, 8 x 8 and 4 x 4, in different colours, so the colour on screen tells which level
    // was sampled.
    ASSERT_EQ(device->CreateTexture(8, 8, 2, 0, FmtDXT1, PoolManaged, tex), Result::Ok);
    ASSERT_EQ(tex->GetLevelCount(), 2u);
    FillBlocks(*tex, 0, Dxt1Solid(0xF800));  // level 0 red
    FillBlocks(*tex, 1, Dxt1Solid(0x07E0));  // level 1 green
    ShowPointSampled(tex.get());
    Draw(Quad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFFu), 0x1C4);   // 8 texels on 8 pixels: level 0
    // Two texels per pixel give a level of log2(2) = 1, where the first quad has one texel per
    // pixel and log2(1) = 0. The quads don't overlap, so both results can be read after the two
    // draws.
    Draw(Quad(7.5f, 7.5f, 11.5f, 11.5f, 0xFFFFFFFFu), 0x1C4);  // 8 texels on 4 pixels: level 1
    EXPECT_EQ(Pixel(3, 3), 0xFFFF0000u);
    EXPECT_EQ(Pixel(9, 9), 0xFF00FF00u);
}

TEST_F(GlFixture, Dxt3AlphaBlendsAndDxt1TransparentTexels) {
    // DXT3: alpha nibble 8 (0x88) on every texel over a red colour block.
    std::vector<uint8_t> block(8, 0x88);
    for (uint8_t b : Dxt1Solid(0xF800)) block.push_back(b);
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtDXT3, PoolManaged, tex), Result::Ok);
    FillBlocks(*tex, 0, block);
    device->SetTexture(0, tex.get());
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
    // These blend settings also serve the DXT1 part below, where they turn a transparent texel
    // into an untouched background.
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetRenderState(RsSrcBlend, BlendSrcAlpha);
    device->SetRenderState(RsDestBlend, BlendInvSrcAlpha);
    device->Clear(ClearTarget, 0xFF0000FFu, 1.0f, 0);
    Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
    const uint32_t p = Pixel(5, 5);
    // Red is 255 * 136 / 255 = 136 and the blue left over is 255 * (255 - 136) / 255 = 119; two
    // steps of slack cover rounding in decoding and blending.
    EXPECT_NEAR(Ch(p, 16), 136, 2);  // 0x88 / 255 of red
    EXPECT_NEAR(Ch(p, 0), 119, 2);   // the rest of the blue behind

    // DXT1 in three-colour mode (colour 0 <= colour 1): index 3 is transparent black.
    std::unique_ptr<Texture> holes;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtDXT1, PoolManaged, holes), Result::Ok);
    // Both colours are 0xF800, which satisfies the three-colour condition, and index bytes of 0xFF
    // select entry 3 for all texels. Were the block read in four-colour mode, the result would be
    // opaque.
    FillBlocks(*holes, 0, {0x00, 0xF8, 0x00, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF});
    device->SetTexture(0, holes.get());
    device->Clear(ClearTarget, 0xFF0000FFu, 1.0f, 0);
    Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
    EXPECT_EQ(Pixel(5, 5), 0xFF0000FFu);  // alpha 0: only the blue behind
}

TEST_F(GlFixture, BorderAddressingShowsWhiteOutsideTheTexture) {
    // Black texels, a white border and a grey background give three separate colours, so each
    // sampled pixel shows where its colour came from.
    auto tex = MakeTexture(FmtX8R8G8B8, 2, 2, std::vector<uint32_t>(4, 0xFF000000u));
    device->SetTexture(0, tex.get());
    device->SetTextureStageState(0, TssMagFilter, FilterPoint);
    device->SetTextureStageState(0, TssMinFilter, FilterPoint);
    device->SetTextureStageState(0, TssAddressU, AddressBorder);
    device->SetTextureStageState(0, TssAddressV, AddressBorder);
    device->SetTextureStageState(0, TssBorderColor, 0xFFFFFFFFu);
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
    device->Clear(ClearTarget, 0xFF808080u, 1.0f, 0);
    // u and v run from -1 to 2 over 12 pixels: the middle 4 x 4 pixels are inside the texture.
    Draw(Quad(-0.5f, -0.5f, 11.5f, 11.5f, 0xFFFFFFFFu, 0, -1, -1, 2, 2), 0x1C4);
    EXPECT_EQ(Pixel(1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 5), 0xFF000000u);
    EXPECT_EQ(Pixel(10, 5), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(5, 10), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(14, 14), 0xFF808080u);  // outside the quad
}

TEST_F(GlFixture, ResetSwitchesBetweenFullScreenAndWindow) {
    vb.reset();  // the default pool goes before a reset
    // SDL reports the window whose GL context is current on this thread. The pointer is used after
    // both resets, so a reset has to change this window and not replace it.
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    ASSERT_NE(window, nullptr);
    DisplayMode desktop;
    ASSERT_EQ(system->GetAdapterDisplayMode(0, desktop), Result::Ok);
    PresentParams pp;
    // The back buffer takes the size of the desktop, so the switch to full screen asks for no
    // other display mode.
    pp.backBufferWidth = desktop.width;
    pp.backBufferHeight = desktop.height;
    pp.autoDepthStencilFormat = FmtD24S8;
    pp.windowed = false;
    ASSERT_EQ(device->Reset(pp), Result::Ok);
    // The desktop variant of SDL's full screen flag contains this bit too, so the test accepts
    // either kind.
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(device->GetBackBuffer()->GetDesc().width, desktop.width);
    pp.windowed = true;
    // Back to the test size, which the Pixel helper needs to index the buffer.
    pp.backBufferWidth = pp.backBufferHeight = Size;
    ASSERT_EQ(device->Reset(pp), Result::Ok);
    EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(device->GetBackBuffer()->GetDesc().width, Size);
    device->Clear(ClearTarget, 0xFF336699u, 1.0f, 0);
    EXPECT_EQ(Pixel(3, 3), 0xFF336699u);  // the windowed back buffer draws again
}

TEST_F(GlFixture, LinearFogOnViewDepth) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->SetRenderState(RsFogEnable, 1);
    device->SetRenderState(RsFogColor, 0xFF0000FFu);
    // Render states are 32-bit integers, so a float setting is handed over as its bit pattern and
    // not converted to a whole number.
    device->SetRenderState(RsFogStart, FloatBits(0.0f));
    device->SetRenderState(RsFogEnd, FloatBits(1.0f));
    device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
    // Identity transforms: view depth is z. At z 0.75 a quarter of the colour stays.
    float z = 0.75f;
    std::vector<Vertex3D> v = {{-1, 1, z, 0xFFFF0000u, 0, 0}, {1, 1, z, 0xFFFF0000u, 0, 0}, {-1, -1, z, 0xFFFF0000u, 0, 0},
                               {-1, -1, z, 0xFFFF0000u, 0, 0}, {1, 1, z, 0xFFFF0000u, 0, 0}, {1, -1, z, 0xFFFF0000u, 0, 0}};
    Draw(v, 0x142);
    uint32_t got = Pixel(8, 8);
    EXPECT_NEAR(Ch(got, 16), 64, 1);   // 0.25 of red
    EXPECT_NEAR(Ch(got, 0), 191, 1);   // 0.75 of the fog's blue
    // Pre-transformed (2D) draws take no fog.
    Draw(FullScreen(0xFFFF0000u), 0x1C4);
    EXPECT_EQ(Pixel(8, 8), 0xFFFF0000u);
}

// Draws a triangle through the fixed pipeline, then again through a vertex shader with an equal
// depth test. The second passes only where both paths arrive at the same depth value, so the two
// must do the same arithmetic, down to the rounding.
TEST_F(GlFixture, DepthEqualPassesForTheSameGeometryThroughBothPaths) {
    Matrix proj;  // a perspective projection with depths that are not round numbers
    proj.m[0][0] = 1.3f; proj.m[1][1] = 1.7f; proj.m[2][2] = 1.01f; proj.m[2][3] = 1.0f; proj.m[3][2] = -0.0703f;
    proj.m[3][3] = 0.0f;
    Matrix world;
    // Vectors are rows here, multiplied from the left, so row 3 holds the translation. The rest
    // turns the triangle about the y axis to give it a depth that varies over the screen.
    world.m[3][0] = 0.11f; world.m[3][1] = -0.07f; world.m[3][2] = 3.3f;
    world.m[0][0] = 0.93f; world.m[0][2] = 0.37f; world.m[2][0] = -0.37f; world.m[2][2] = 0.93f;
    device->SetTransform(TransformProjection, proj);
    device->SetTransform(TransformWorld, world);
    device->SetRenderState(RsZEnable, 1);
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    std::vector<Vertex3D> tri = {{-2.1f, 2.3f, 0.7f, 0xFFFF0000u, 0, 0}, {2.2f, 1.9f, -0.9f, 0xFFFF0000u, 0, 0},
                                 {-1.7f, -2.6f, 0.3f, 0xFFFF0000u, 0, 0}};
    device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
    Draw(tri, 0x142);
    // The first picture is kept as a mask: its red pixels are the ones where the second draw has
    // to pass.
    std::vector<uint32_t> first;
    device->GetBackBuffer()->ReadPixels(first);

    // The same triangle through a shader that multiplies by the transposed matrix in c0..c3.
    const char* text = "vs.1.1\nm4x4 oPos,v0,c0\nmov oD0,v5\n";
    ShaderProgram program;
    ASSERT_EQ(AssembleShader(text, std::strlen(text), program), Result::Ok);
    uint32_t handle = 0;
    ASSERT_EQ(device->CreateVertexShader(0x142, program, handle), Result::Ok);
    Matrix wvp;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = world.m[i][0] * proj.m[0][j];
            // Products are added in the order k = 0, 1, 2, 3 in single precision. Floating point
            // sums depend on their order, and another order could change the last bit of a depth
            // and fail the equal test.
            for (int k = 1; k < 4; ++k) s = s + world.m[i][k] * proj.m[k][j];
            wvp.m[i][j] = s;
        }
    float c[16];
    // The transpose puts column i of the matrix into constant i, since each output coordinate is
    // the position times one column. For example c[1] is wvp.m[1][0].
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) c[i * 4 + j] = wvp.m[j][i];
    device->SetVertexShaderConstant(0, c, 4);
    // Neither colour nor depth is cleared between the draws, because the equal test compares with
    // the depths the first draw left behind.
    device->SetRenderState(RsZFunc, CmpEqual);
    // Green marks where the second draw passed; a pixel that failed the depth test stays red.
    for (Vertex3D& v : tri) v.diffuse = 0xFF00FF00u;
    Draw(tri, handle);
    std::vector<uint32_t> second;
    device->GetBackBuffer()->ReadPixels(second);
    int covered = 0;
    for (size_t i = 0; i < first.size(); ++i) {
        if (first[i] == 0xFFFF0000u) {
            ++covered;
            EXPECT_EQ(second[i], 0xFF00FF00u) << "pixel " << i;
        }
    }
    // Keeps the loop from passing with nothing to compare, as it would if the triangle missed the
    // screen.
    EXPECT_GT(covered, 20);
}

TEST_F(GlFixture, RenderToTextureThenSample) {
    std::unique_ptr<Texture> target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, UsageRenderTarget, FmtX8R8G8B8, PoolDefault, target), Result::Ok);
    // The surfaces are remembered so that the back buffer and its depth surface can be set again
    // after drawing into the texture.
    Surface* back = device->GetRenderTarget();
    Surface* depth = device->GetDepthStencilSurface();
    // No depth surface goes with the texture, which works out because the fixture has switched the
    // depth test off.
    ASSERT_EQ(device->SetRenderTarget(target->GetSurfaceLevel(0), nullptr), Result::Ok);
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->Clear(ClearTarget, 0xFF0000FFu, 1.0f, 0);
    // Top half red: the texture's row 0 is the top of what was drawn.
    std::vector<Vertex2D> top = Quad(-0.5f, -0.5f, 7.5f, 3.5f, 0xFFFF0000u);
    Draw(top, 0x1C4);
    // The back buffer is restored before the texture is sampled, as a texture can't be read
    // dependably while it is also the target being drawn to.
    ASSERT_EQ(device->SetRenderTarget(back, depth), Result::Ok);

    LockedRect lr;
    ASSERT_EQ(target->LockRect(0, lr, nullptr, LockReadOnly | LockNoSysLock), Result::Ok);
    uint32_t first = UnpackTexel(FmtX8R8G8B8, lr.bits);
    // Seven pitches down is the last of the eight rows, which the red rectangle over rows 0..3 did
    // not reach.
    uint32_t last = UnpackTexel(FmtX8R8G8B8, lr.bits + 7 * lr.pitch);
    target->UnlockRect(0);
    EXPECT_EQ(first, 0xFFFF0000u);
    EXPECT_EQ(last, 0xFF0000FFu);

    device->SetTexture(0, target.get());
    device->SetTextureStageState(0, TssMagFilter, FilterPoint);
    device->SetTextureStageState(0, TssMinFilter, FilterPoint);
    Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaTexture, TaDiffuse);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
    // Eight rows stretch over sixteen, so pixel row 1 reads texel row 1.5 / 2 = 0.75, the first,
    // and pixel row 14 reads 14.5 / 2 = 7.25, the last. A flip in either the drawing or the
    // sampling would swap the colours.
    EXPECT_EQ(Pixel(8, 1), 0xFFFF0000u);
    EXPECT_EQ(Pixel(8, 14), 0xFF0000FFu);
    device->SetTexture(0, nullptr);
}

// Draws one texel in each small format and wants exactly what the CPU conversion gives for it, so
// the GPU must widen the few bits per channel by the same rule.
TEST_F(GlFixture, SixteenBitTexturesAreExact) {
    std::vector<uint32_t> texels = {0xFFF80000u, 0xFF07E000u, 0xFF0000F8u, 0xFF84C610u};
    for (uint32_t format : {FmtR5G6B5, FmtA1R5G5B5, FmtA4R4G4B4, FmtL8}) {
        auto tex = MakeTexture(format, 2, 2, texels);
        device->SetTexture(0, tex.get());
        Stage(0, TopSelectArg1, TaTexture, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
        Draw(FullScreen(0xFFFFFFFFu), 0x1C4);
        uint8_t packed[2];
        // The expected colour goes through the format and back, which takes in the bits it loses.
        // The packed value is split low byte first, as the texels lie in memory.
        uint32_t t = PackTexel(format, texels[0]);
        packed[0] = uint8_t(t);
        packed[1] = uint8_t(t >> 8);
        EXPECT_EQ(Pixel(2, 2) & 0xFFFFFF, UnpackTexel(format, packed) & 0xFFFFFF) << format;
    }
}

// A discarding write to a texture already drawn with in this frame: the earlier draw keeps the old texels, the
// later one shows the new, and a level the write did not touch keeps its texels.
TEST_F(GlFixture, DiscardingTextureWritesLeaveEarlierDrawsAsTheyWere) {
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(device->CreateTexture(2, 2, 2, 0, FmtX8R8G8B8, PoolManaged, tex), Result::Ok);
    // Fills one level with one colour. The sides are 2 and 1 for the two levels of this texture,
    // so the helper doesn't suit other sizes.
    auto fill = [&tex](uint32_t level, uint32_t argb, uint32_t flags) {
        LockedRect lr;
        ASSERT_EQ(tex->LockRect(level, lr, nullptr, flags), Result::Ok);
        const uint32_t side = level == 0 ? 2 : 1;
        const std::vector<uint32_t> row(side, argb);
        for (uint32_t y = 0; y < side; ++y) PackRow(FmtX8R8G8B8, row.data(), side, lr.bits + y * lr.pitch);
        EXPECT_EQ(tex->UnlockRect(level), Result::Ok);
    };
    // Both levels get texels before the first draw, in colours that differ from each other and
    // from the later write.
    fill(0, 0xFFFF0000u, 0);
    fill(1, 0xFF00FF00u, 0);
    ShowPointSampled(tex.get());
    Draw(Quad(-0.5f, -0.5f, 7.5f, 15.5f, 0xFFFFFFFFu), 0x1C4);  // left half: level 0 magnified
    // Level 0 is rewritten after a draw has used it and before the pixels are read, so a backend
    // that queues draws must not let the new texels reach the first one.
    fill(0, 0xFF0000FFu, LockDiscard);
    Draw(Quad(7.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFFu), 0x1C4);  // right half
    // Level 1 alone: 16 pixels over one texel minified 16 times from the 2 x 2 level would pick it; drawn small.
    Draw(Quad(3.5f, 3.5f, 4.5f, 4.5f, 0xFFFFFFFFu, 0, 0, 0, 2, 2), 0x1C4);
    EXPECT_EQ(Pixel(1, 8) & 0xFFFFFF, 0xFF0000u) << "the draw before the write";
    EXPECT_EQ(Pixel(12, 8) & 0xFFFFFF, 0x0000FFu) << "the draw after it";
    EXPECT_EQ(Pixel(4, 4) & 0xFFFFFF, 0x00FF00u) << "the level the write left alone";
    std::vector<uint32_t> back;
    // Reading the level back checks that the texture's own contents follow the write, not just
    // what was drawn.
    ASSERT_EQ(tex->GetSurfaceLevel(0)->ReadPixels(back), Result::Ok);
    EXPECT_EQ(back[0] & 0xFFFFFF, 0x0000FFu);
}

// Indexed draws check every index against the vertices they vouch for, also after the indices change under a
// draw already made with the same ranges; a discarding lock of part of a buffer draws what it wrote.
TEST_F(GlFixture, IndexedDrawsCheckTheirIndicesAgainEachTimeTheIndicesChange) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    // Vertices 0..3 the left half of the target, 4..7 the right half; corners top-left, top-right, bottom-left,
    // bottom-right.
    auto corners = [](float x0, float x1, uint32_t colour) {
        const float y0 = -0.5f, y1 = Size - 0.5f;
        return std::vector<Vertex2D>{{x0, y0, 0.5f, 1, colour, 0, 0, 0}, {x1, y0, 0.5f, 1, colour, 0, 0, 0},
                                     {x0, y1, 0.5f, 1, colour, 0, 0, 0}, {x1, y1, 0.5f, 1, colour, 0, 0, 0}};
    };
    // The edge at 7.5 falls between pixel centres, so columns 0..7 belong to the left half and
    // 8..15 to the right with no pixel in both.
    const float mid = Size / 2 - 0.5f;
    std::vector<Vertex2D> verts = corners(-0.5f, mid, 0xFFFF0000u);
    for (const Vertex2D& v : corners(mid, Size - 0.5f, 0xFF00FF00u)) verts.push_back(v);
    uint8_t* p = nullptr;
    // A size of 0 asks for the whole buffer, by the Direct3D convention; eight vertices of 32
    // bytes are then written.
    ASSERT_EQ(vb->Lock(0, 0, p, LockDiscard), Result::Ok);
    std::memcpy(p, verts.data(), verts.size() * sizeof(Vertex2D));
    ASSERT_EQ(vb->Unlock(), Result::Ok);
    std::unique_ptr<IndexBuffer> ib;
    ASSERT_EQ(device->CreateIndexBuffer(64, UsageDynamic, FmtIndex16, PoolDefault, ib), Result::Ok);
    // Replaces the indices from the start of the buffer, which has room for 32 of them. The helper
    // reuses the pointer p from the test, so p must not be relied on across a call.
    auto writeIndices = [&](std::initializer_list<uint16_t> idx) {
        const std::vector<uint16_t> v(idx);
        ASSERT_EQ(ib->Lock(0, uint32_t(v.size() * 2), p, LockDiscard), Result::Ok);
        std::memcpy(p, v.data(), v.size() * 2);
        ASSERT_EQ(ib->Unlock(), Result::Ok);
    };
    device->SetStreamSource(0, vb.get(), sizeof(Vertex2D));
    device->SetVertexShader(0x1C4);
    device->SetIndices(ib.get(), 0);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);

    writeIndices({0, 1, 2, 2, 1, 3});
    // The call vouches that all indices lie in vertices 0 to 3, and draws the left half from index
    // 0 with two triangles.
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, 0, 4, 0, 2), Result::Ok);
    EXPECT_EQ(Pixel(2, 8) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(12, 8) & 0xFFFFFF, 0u);

    // The same first index and count, now naming vertices 4..7.
    writeIndices({4, 5, 6, 6, 5, 7});
    struct Case {
        uint32_t minIndex, vertexCount;
        bool drawn;
    };
    // A range runs from minIndex up to, but not including, minIndex + vertexCount. With indices
    // 4..7, the range 5 + 3 misses vertex 4 and 4 + 3 ends at 6 and misses 7, while 4 + 4 fits
    // exactly and 0 + 8 is wider than needed. A check remembered from the earlier draw would let 0
    // + 4 through.
    const Case cases[] = {{0, 4, false}, {5, 3, false}, {4, 3, false}, {4, 4, true}, {0, 8, true}};
    for (const Case& c : cases)
        EXPECT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, c.minIndex, c.vertexCount, 0, 2),
                  c.drawn ? Result::Ok : Result::InvalidCall)
            << c.minIndex << " + " << c.vertexCount;
    EXPECT_EQ(Pixel(12, 8) & 0xFFFFFF, 0x00FF00u);

    // A discarding lock of the right half's vertices only: the draw shows the new colour there.
    const std::vector<Vertex2D> blue = corners(mid, Size - 0.5f, 0xFF0000FFu);
    // The lock starts at 4 * 32 = 128 bytes and spans the same length. The data must land at that
    // offset even if discarding gives the buffer new storage.
    ASSERT_EQ(vb->Lock(4 * sizeof(Vertex2D), 4 * sizeof(Vertex2D), p, LockDiscard), Result::Ok);
    std::memcpy(p, blue.data(), 4 * sizeof(Vertex2D));
    ASSERT_EQ(vb->Unlock(), Result::Ok);
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, 4, 4, 0, 2), Result::Ok);
    EXPECT_EQ(Pixel(12, 8) & 0xFFFFFF, 0x0000FFu);
    // The left half was painted by the first draw and must still be there, as nothing has cleared
    // or covered it since.
    EXPECT_EQ(Pixel(2, 8) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(GlFixture, ResetRequiresDefaultPoolReleasedAndRestoresDefaults) {
    std::unique_ptr<Texture> target;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, UsageRenderTarget, FmtX8R8G8B8, PoolDefault, target), Result::Ok);
    PresentParams pp;
    pp.backBufferWidth = 24;
    pp.backBufferHeight = 20;
    // Refused while the render target texture and the vertex buffer, both in the default pool, are
    // alive. The device has to stay usable, since the same reset is tried again below.
    EXPECT_EQ(device->Reset(pp), Result::InvalidCall);
    target.reset();
    vb.reset();
    // Set to something other than the default, so that the value read after the reset shows
    // whether the states were restored.
    device->SetRenderState(RsZFunc, CmpEqual);
    ASSERT_EQ(device->Reset(pp), Result::Ok);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::Ok);
    SurfaceDesc d = device->GetBackBuffer()->GetDesc();
    EXPECT_EQ(d.width, 24u);
    EXPECT_EQ(d.height, 20u);
    uint32_t v = 0;
    device->GetRenderState(RsZFunc, v);
    EXPECT_EQ(v, CmpLessEqual);
    EXPECT_EQ(device->Clear(ClearTarget, 0xFF102030u, 1.0f, 0), Result::Ok);
    std::vector<uint32_t> px;
    ASSERT_EQ(device->GetBackBuffer()->ReadPixels(px), Result::Ok);
    // Row 19, column 23 is the last of the 24 * 20 = 480 pixels, so the clear must have reached
    // the full new size.
    EXPECT_EQ(px[19 * 24 + 23], 0xFF102030u);
    EXPECT_EQ(device->Present(), Result::Ok);
}


// What the window shows after Present, as rows from the top (the window's own rows run from the bottom).
std::vector<uint32_t> WindowPixels() {
    using BindFramebufferFn = void (*)(unsigned, unsigned);
    using ReadPixelsFn = void (*)(int, int, int, int, unsigned, unsigned, void*);
    // The GL functions are looked up by hand because the test has no GL header; the device's
    // context must be current. The read binding stays on the window afterwards, so device calls
    // that depend on it shouldn't follow.
    auto bind = reinterpret_cast<BindFramebufferFn>(SDL_GL_GetProcAddress("glBindFramebuffer"));
    auto read = reinterpret_cast<ReadPixelsFn>(SDL_GL_GetProcAddress("glReadPixels"));
    // Filled with a marker colour that the tests don't draw, so a missing function ends in failed
    // comparisons and not in a pass.
    std::vector<uint32_t> rows(Size * Size, 0xDEADBEEF);
    if (!bind || !read) return rows;
    constexpr unsigned ReadFramebuffer = 0x8CA8, Bgra = 0x80E1, UnsignedByte = 0x1401;
    std::vector<uint32_t> window(Size * Size);
    bind(ReadFramebuffer, 0);
    // BGRA bytes on a little-endian machine form the same 0xAARRGGBB words that ReadPixels gives,
    // so both can be compared with one set of expected values.
    read(0, 0, int(Size), int(Size), Bgra, UnsignedByte, window.data());
    // GL counts rows from the bottom: row 0 of the result comes from window row 15 and row 15 from
    // window row 0.
    for (uint32_t y = 0; y < Size; ++y)
        std::memcpy(&rows[y * Size], &window[(Size - 1 - y) * Size], Size * 4);
    return rows;
}

// A picture made of a clear inside a smaller viewport, a scissored draw and a copy out of and into the back buffer
// reads back as drawn, and the window shows it the same way up after Present.
TEST_F(GlFixture, BackBufferPartsKeepTheirRowsThroughCopiesAndPresent) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    ASSERT_EQ(device->SetViewport(Viewport{2, 1, 8, 3, 0.0f, 1.0f}), Result::Ok);  // columns 2..9, rows 1..3
    // A clear is limited to the viewport, unlike the scissor rectangle, so it paints just this
    // block.
    device->Clear(ClearTarget, 0xFFFF0000u, 1.0f, 0);
    // The full viewport returns before the draw, so that the scissor alone limits the green.
    ASSERT_EQ(device->SetViewport(Viewport{0, 0, Size, Size, 0.0f, 1.0f}), Result::Ok);
    const Rect scissor{0, 12, 5, 15};  // columns 0..4, rows 12..14
    ASSERT_EQ(device->SetScissorRect(&scissor), Result::Ok);
    Draw(FullScreen(0xFF00FF00u), 0x1C4);
    ASSERT_EQ(device->SetScissorRect(nullptr), Result::Ok);
    // Rows 1..2 of the red block go to a texture; the texture's rows go back to the back buffer at row 6.
    std::unique_ptr<Texture> copy;
    ASSERT_EQ(device->CreateTexture(4, 2, 1, UsageRenderTarget, FmtX8R8G8B8, PoolDefault, copy), Result::Ok);
    // Columns 1..4 and rows 1..2, exclusive at right and bottom. Starting one column left of the
    // red block gives the copy a black first column, which reveals a shift or a mirrored row.
    const Rect from{1, 1, 5, 3};
    const Point at{0, 0};
    ASSERT_EQ(device->CopyRects(device->GetBackBuffer(), &from, 1, copy->GetSurfaceLevel(0), &at), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(copy->LockRect(0, lr, nullptr, LockReadOnly | LockNoSysLock), Result::Ok);
    EXPECT_EQ(UnpackTexel(FmtX8R8G8B8, lr.bits) & 0xFFFFFF, 0u);               // column 1: outside the block
    EXPECT_EQ(UnpackTexel(FmtX8R8G8B8, lr.bits + 4) & 0xFFFFFF, 0xFF0000u);    // column 2
    // One pitch down and 12 bytes along, at 4 bytes per texel, is texel 3 of the second row: back
    // buffer column 4, row 2.
    EXPECT_EQ(UnpackTexel(FmtX8R8G8B8, lr.bits + lr.pitch + 12) & 0xFFFFFF, 0xFF0000u);
    copy->UnlockRect(0);
    const Rect whole{0, 0, 4, 2};
    // The copy lands on columns 10..13 and rows 6..7. Column 10 receives the black column, so red
    // starts at 11.
    const Point to{10, 6};
    ASSERT_EQ(device->CopyRects(copy->GetSurfaceLevel(0), &whole, 1, device->GetBackBuffer(), &to), Result::Ok);

    // The three blocks sit at different heights and none is placed symmetrically, so a picture
    // upside down can't match.
    auto expected = [](uint32_t x, uint32_t y) -> uint32_t {
        if (x >= 2 && x <= 9 && y >= 1 && y <= 3) return 0xFF0000u;
        if (x <= 4 && y >= 12 && y <= 14) return 0x00FF00u;
        if (x >= 11 && x <= 13 && y >= 6 && y <= 7) return 0xFF0000u;
        return 0;
    };
    std::vector<uint32_t> px;
    ASSERT_EQ(device->GetBackBuffer()->ReadPixels(px), Result::Ok);
    ASSERT_EQ(px.size(), size_t(Size * Size));
    for (uint32_t y = 0; y < Size; ++y)
        for (uint32_t x = 0; x < Size; ++x) EXPECT_EQ(px[y * Size + x] & 0xFFFFFF, expected(x, y)) << x << "," << y;
    ASSERT_EQ(device->Present(), Result::Ok);
    const std::vector<uint32_t> shown = WindowPixels();
    for (uint32_t y = 0; y < Size; ++y)
        for (uint32_t x = 0; x < Size; ++x)
            EXPECT_EQ(shown[y * Size + x] & 0xFFFFFF, expected(x, y)) << "window " << x << "," << y;
}

// The back buffer with a depth surface of its own keeps what was drawn before with the automatic one, and both
// depth surfaces do their work.
TEST_F(GlFixture, BackBufferWithAnotherDepthSurfaceKeepsThePicture) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->SetRenderState(RsZEnable, 1);
    device->Clear(ClearTarget | ClearZBuffer, 0xFF000000u, 1.0f, 0);
    Draw(Quad(-0.5f, -0.5f, Size - 0.5f, 7.5f, 0xFFFF0000u, 0, 0, 0, 1, 1, 0.25f), 0x1C4);  // top half, near
    // Above, 0.5 lies behind the stored 0.25 and fails; below, it lies before the cleared 1.0 and
    // passes.
    Draw(FullScreen(0xFF0000FFu), 0x1C4);  // at depth 0.5: only the bottom half
    EXPECT_EQ(Pixel(3, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(3, 12) & 0xFFFFFF, 0x0000FFu);
    Surface* back = device->GetRenderTarget();
    Surface* autoDepth = device->GetDepthStencilSurface();
    std::unique_ptr<Surface> depth;
    ASSERT_EQ(device->CreateDepthStencilSurface(Size, Size, FmtD24S8, 0, depth), Result::Ok);
    ASSERT_EQ(device->SetRenderTarget(back, depth.get()), Result::Ok);
    // Clears the new surface's depth alone. Its contents aren't set until now, and the colours
    // must survive for the checks that follow.
    device->Clear(ClearZBuffer, 0, 1.0f, 0);
    // Depth 0.75 passes against the new surface's 1.0 but would fail against the 0.25 and 0.5 held
    // by the automatic one, so green here proves that the new surface is in use.
    Draw(Quad(-0.5f, 3.5f, 3.5f, 11.5f, 0xFF00FF00u, 0, 0, 0, 1, 1, 0.75f), 0x1C4);  // columns 0..3, rows 4..11
    EXPECT_EQ(Pixel(1, 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(Pixel(1, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(1, 10) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(8, 12) & 0xFFFFFF, 0x0000FFu);
    ASSERT_EQ(device->SetRenderTarget(back, autoDepth), Result::Ok);
    // The automatic surface still holds 0.25 in the top half. The white draw at 0.5 would fail
    // there if this clear went to the other surface.
    device->Clear(ClearZBuffer, 0, 1.0f, 0);
    Draw(Quad(7.5f, -0.5f, Size - 0.5f, Size - 0.5f, 0xFFFFFFFFu, 0, 0, 0, 1, 1, 0.5f), 0x1C4);  // right half
    EXPECT_EQ(Pixel(1, 5) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(Pixel(10, 2) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(Pixel(10, 12) & 0xFFFFFF, 0xFFFFFFu);
}

// A draw of no primitives draws nothing and is no error.
TEST_F(GlFixture, DrawsOfNothingDrawNothing) {
    Stage(0, TopSelectArg1, TaDiffuse, TaDiffuse, TopSelectArg1, TaDiffuse, TaDiffuse);
    device->Clear(ClearTarget, 0xFF000000u, 1.0f, 0);
    uint8_t* p = nullptr;
    const std::vector<Vertex2D> verts = FullScreen(0xFFFFFFFFu);
    ASSERT_EQ(vb->Lock(0, uint32_t(verts.size() * sizeof(Vertex2D)), p, LockDiscard), Result::Ok);
    std::memcpy(p, verts.data(), verts.size() * sizeof(Vertex2D));
    vb->Unlock();
    std::unique_ptr<IndexBuffer> ib;
    // Room for exactly six 16-bit indices, so index 6 used below is the first position past the
    // end.
    ASSERT_EQ(device->CreateIndexBuffer(12, UsageDynamic, FmtIndex16, PoolDefault, ib), Result::Ok);
    const uint16_t idx[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_EQ(ib->Lock(0, sizeof idx, p, LockDiscard), Result::Ok);
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();
    device->SetStreamSource(0, vb.get(), sizeof(Vertex2D));
    device->SetVertexShader(0x1C4);
    device->SetIndices(ib.get(), 0);
    // Strips matter here: n triangles take n + 2 vertices, so a count worked out by that rule
    // gives 2 for no primitives. Zero has to be handled before the vertex count or the index range
    // is looked at.
    for (int type : {PrimTriangleList, PrimTriangleStrip, PrimLineList}) {
        EXPECT_EQ(device->DrawPrimitive(type, 0, 0), Result::Ok) << type;
        EXPECT_EQ(device->DrawIndexedPrimitive(type, 0, 6, 0, 0), Result::Ok) << type;
        EXPECT_EQ(device->DrawIndexedPrimitive(type, 0, 0, 6, 0), Result::Ok) << type;  // no range, past the end
    }
    EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, 0u);
    // The same buffers and states now draw for real, which shows that the empty picture came from
    // the zero counts and not from a faulty setup.
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, 0, 6, 0, 2), Result::Ok);
    EXPECT_EQ(Pixel(8, 8) & 0xFFFFFF, 0xFFFFFFu);
}

}  // namespace
}  // namespace gfx
