/*
 * These tests pin down how the null device behaves when it stands in for a real one: the states it
 * starts with, the calls it refuses and what it records. The fixture builds a system from a
 * NullScript, which can set adapters, failures and cooperative levels, and creates a 64x32 device
 * from it. Tests then drive the device and check both the returned results and, through
 * State().Find, the recorded calls. A test that needs its own script calls Make again, which
 * replaces system and device together. Several tests depend on call order, because scripted
 * results are tied to the count of calls made.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gfx/null_device.h"

namespace gfx {
namespace {

struct NullFixture : ::testing::Test {
    void SetUp() override { Make({}); }

    // The old device is released before the assignment destroys the system that created it. The
    // member order gives the same sequence at the end of a test, since members are destroyed in
    // reverse and device is declared after system.
    void Make(NullScript script) {
        device.reset();
        system = CreateNullSystem(std::move(script));
        params = PresentParams{};
        params.backBufferWidth = 64;
        params.backBufferHeight = 32;
        ASSERT_EQ(system->CreateDevice(0, CreateHardwareVertexProcessing, params, device), Result::Ok);
    }

    // The state belongs to the current system, so a reference taken before a call to Make must not
    // be used after it.
    NullState& State() { return system->State(); }

    std::unique_ptr<NullSystem> system;
    std::unique_ptr<Device> device;
    PresentParams params;
};

TEST_F(NullFixture, DefaultStatesAreThoseOfAFreshDevice) {
    // Float states travel as their bit pattern in a uint32_t, which is why the fog end is compared
    // through FloatBits.
    struct Case { int state; uint32_t value; } cases[] = {
        {RsZEnable, 1}, {RsCullMode, CullCCW}, {RsZFunc, CmpLessEqual}, {RsSrcBlend, BlendOne},
        {RsDestBlend, BlendZero}, {RsAlphaFunc, CmpAlways}, {RsLighting, 1}, {RsTextureFactor, 0xFFFFFFFFu},
        {RsFogEnd, FloatBits(1.0f)}, {RsFogEnable, 0}, {RsColorWriteEnable, 0xF},
    };
    for (const Case& c : cases) {
        // Starting from a value that no row expects shows up a getter that returns Ok without
        // writing its output.
        uint32_t v = 12345;
        ASSERT_EQ(device->GetRenderState(c.state, v), Result::Ok);
        EXPECT_EQ(v, c.value) << "state " << c.state;
    }
    uint32_t v = 0;
    // Only stage 0 starts out active: it modulates, while stage 1 is disabled. The texture
    // coordinate index defaults to the stage's own number, hence 3 for stage 3.
    device->GetTextureStageState(0, TssColorOp, v);
    EXPECT_EQ(v, TopModulate);
    device->GetTextureStageState(1, TssColorOp, v);
    EXPECT_EQ(v, TopDisable);
    device->GetTextureStageState(3, TssTexCoordIndex, v);
    EXPECT_EQ(v, 3u);
    // The count constants are one past the last valid index, so they test the exact edge of the
    // range.
    EXPECT_EQ(device->GetRenderState(RenderStateCount, v), Result::InvalidCall);
    EXPECT_EQ(device->GetTextureStageState(MaxStages, TssColorOp, v), Result::InvalidCall);
}

TEST_F(NullFixture, LocksUsePaddedPitchAndKeepData) {
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(device->CreateTexture(8, 4, 0, 0, FmtR5G6B5, PoolManaged, tex), Result::Ok);
    EXPECT_EQ(tex->GetLevelCount(), 4u);  // 8x4, 4x2, 2x1, 1x1
    LockedRect lr;
    ASSERT_EQ(tex->LockRect(0, lr, nullptr, 0), Result::Ok);
    // A pitch larger than the row's data exposes code that steps by width instead of by pitch. The
    // loops below therefore compute addresses as y * pitch + x * 2.
    EXPECT_GT(lr.pitch, 16);  // wider than 8 texels of 2 bytes
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x) {
            // Each texel holds its own index, so a value read back later tells which position it
            // came from.
            uint16_t t = static_cast<uint16_t>(y * 8 + x);
            std::memcpy(lr.bits + y * lr.pitch + x * 2, &t, 2);
        }
    EXPECT_EQ(tex->LockRect(0, lr, nullptr, 0), Result::InvalidCall);  // already locked
    ASSERT_EQ(tex->UnlockRect(0), Result::Ok);

    // Right and bottom are exclusive, so this covers columns 2 and 3 of rows 1 and 2. The returned
    // bits point at texel (2, 1); one pitch and one 2-byte texel further is (3, 2), which holds 2
    // * 8 + 3 = 19.
    Rect r{2, 1, 4, 3};
    ASSERT_EQ(tex->LockRect(0, lr, &r, LockReadOnly), Result::Ok);
    uint16_t t;
    std::memcpy(&t, lr.bits + lr.pitch + 2, 2);  // texel (3, 2)
    EXPECT_EQ(t, 2 * 8 + 3);
    tex->UnlockRect(0);

    // A right edge of 9 on a level 8 texels wide is refused outright and not clipped.
    Rect outside{0, 0, 9, 1};
    EXPECT_EQ(tex->LockRect(0, lr, &outside, 0), Result::InvalidCall);
    SurfaceDesc d;
    ASSERT_EQ(tex->GetLevelDesc(2, d), Result::Ok);
    EXPECT_EQ(d.width, 2u);
    EXPECT_EQ(d.height, 1u);
    EXPECT_EQ(tex->GetLevelDesc(4, d), Result::InvalidCall);
}

TEST_F(NullFixture, BackBufferReadsTheLastClearColour) {
    std::vector<uint32_t> px;
    ASSERT_EQ(device->Clear(ClearTarget | ClearZBuffer, 0x00336699, 1.0f, 0), Result::Ok);
    // The rectangle starts at x 8, y 4 and is 4 wide and 2 high, so it covers rows 4 and 5. The
    // second clear must stay inside it, and row 6 keeps the first colour.
    Viewport vp{8, 4, 4, 2, 0, 1};
    ASSERT_EQ(device->SetViewport(vp), Result::Ok);
    ASSERT_EQ(device->Clear(ClearTarget, 0xFFFF0000, 1.0f, 0), Result::Ok);
    ASSERT_EQ(device->GetBackBuffer()->ReadPixels(px), Result::Ok);
    ASSERT_EQ(px.size(), 64u * 32u);
    EXPECT_EQ(px[0], 0xFF336699u);            // X8 reads opaque
    EXPECT_EQ(px[4 * 64 + 8], 0xFFFF0000u);   // inside the viewport
    EXPECT_EQ(px[6 * 64 + 8], 0xFF336699u);   // just below it
    auto clears = State().Find(NullCall::Clear);
    ASSERT_EQ(clears.size(), 2u);
    // The record keeps the colour as it was passed, with alpha 0, although the X8 surface reads
    // back as opaque.
    EXPECT_EQ(clears[0]->value, 0x00336699u);
    EXPECT_EQ(clears[0]->a, int(ClearTarget | ClearZBuffer));
}

TEST_F(NullFixture, RecordShowsWhatADrawDid) {
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtDXT1, PoolManaged, tex), Result::Ok);
    tex->SetName("LEAF0");
    std::unique_ptr<VertexBuffer> vb;
    std::unique_ptr<IndexBuffer> ib;
    ASSERT_EQ(device->CreateVertexBuffer(24 * 8, UsageDynamic | UsageWriteOnly, 0x142, PoolDefault, vb), Result::Ok);
    ASSERT_EQ(device->CreateIndexBuffer(6 * 2, 0, FmtIndex16, PoolManaged, ib), Result::Ok);
    uint8_t* p = nullptr;
    ASSERT_EQ(vb->Lock(0, 0, p, LockDiscard), Result::Ok);
    // Each byte holds its own offset, which fits because the buffer has only 192 bytes. A captured
    // vertex byte therefore shows where in the buffer it was read.
    for (int i = 0; i < 24 * 8; ++i) p[i] = static_cast<uint8_t>(i);
    vb->Unlock();
    ASSERT_EQ(ib->Lock(0, 0, p, 0), Result::Ok);
    const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, idx, sizeof idx);
    ib->Unlock();

    // Drops the creation and lock calls made so far, so that the counts below cover only the calls
    // made from here on.
    State().ClearRecord();
    device->SetRenderState(RsAlphaBlendEnable, 1);
    device->SetTexture(0, tex.get());
    const float c[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The count is in registers of four floats, so 2 registers starting at 90 take the eight
    // values of c.
    device->SetVertexShaderConstant(90, c, 2);
    device->SetVertexShader(0x142);
    device->SetStreamSource(0, vb.get(), 24);
    device->SetIndices(ib.get(), 2);
    ASSERT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, 0, 4, 0, 2), Result::Ok);

    auto rs = State().Find(NullCall::SetRenderState);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(rs[0]->a, RsAlphaBlendEnable);
    EXPECT_EQ(State().Find(NullCall::SetTexture)[0]->name, "LEAF0");
    auto k = State().Find(NullCall::SetVertexShaderConstant);
    ASSERT_EQ(k.size(), 1u);
    EXPECT_EQ(k[0]->a, 90);
    EXPECT_EQ(k[0]->floats, std::vector<float>(c, c + 8));
    auto draws = State().Find(NullCall::DrawIndexedPrimitive);
    ASSERT_EQ(draws.size(), 1u);
    const NullDrawInfo& d = draws[0]->draw;
    EXPECT_EQ(d.shader, 0x142u);
    EXPECT_EQ(d.primitiveCount, 2u);
    EXPECT_EQ(d.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // The draw promises four vertices of 24 bytes. With base vertex 2 they are vertices 2 to 5 of
    // the buffer, so the first captured byte is 48. The recorded indices stay as they are in the
    // index buffer, without the base added.
    ASSERT_EQ(d.vertices.size(), 4u * 24u);
    EXPECT_EQ(d.vertices[0], 2 * 24);  // base vertex 2: the first vertex read is the third

    // Reading past the buffer, or an index outside the promised range, is refused.
    EXPECT_EQ(device->DrawPrimitive(PrimTriangleList, 6, 1), Result::InvalidCall);
    // Promising three vertices allows indices 0 to 2, but the list uses 3. The call above it fails
    // for another reason: a triangle from vertex 6 needs vertex 8, and the buffer ends after
    // vertex 7.
    EXPECT_EQ(device->DrawIndexedPrimitive(PrimTriangleList, 0, 3, 0, 2), Result::InvalidCall);
    EXPECT_EQ(State().Find(NullCall::DrawIndexedPrimitive).size(), 1u);

    // A draw of nothing is no error and records no draw; an unknown primitive type stays an error.
    struct Case {
        int type;
        uint32_t primitives;
        Result result;
    };
    // The row {0, 0} shows that the type is checked even when there is nothing to draw. The
    // indexed calls start at index 6, the very end of the index buffer, which is accepted when no
    // index is read.
    const Case cases[] = {{PrimTriangleList, 0, Result::Ok}, {PrimTriangleStrip, 0, Result::Ok},
                          {PrimLineStrip, 0, Result::Ok},    {0, 0, Result::InvalidCall},
                          {9, 1, Result::InvalidCall}};
    for (const Case& c : cases) {
        EXPECT_EQ(device->DrawPrimitive(c.type, 0, c.primitives), c.result) << c.type;
        EXPECT_EQ(device->DrawIndexedPrimitive(c.type, 0, 4, 6, c.primitives), c.result) << c.type;
    }
    EXPECT_EQ(State().Find(NullCall::DrawPrimitive).size(), 0u);
    EXPECT_EQ(State().Find(NullCall::DrawIndexedPrimitive).size(), 1u);
}

TEST_F(NullFixture, DestroyedTextureIsUnboundAndStaleResourcesFail) {
    std::unique_ptr<Texture> tex;
    ASSERT_EQ(device->CreateTexture(4, 4, 1, UsageRenderTarget, FmtX8R8G8B8, PoolDefault, tex), Result::Ok);
    // Setting a render target also resets the viewport to its size, so the width becomes 4 instead
    // of the back buffer's 64.
    ASSERT_EQ(device->SetRenderTarget(tex->GetSurfaceLevel(0), nullptr), Result::Ok);
    Viewport vp;
    device->GetViewport(vp);
    EXPECT_EQ(vp.width, 4u);
    tex.reset();
    EXPECT_EQ(device->GetRenderTarget(), device->GetBackBuffer());

    std::unique_ptr<VertexBuffer> vb;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0x142, PoolManaged, vb), Result::Ok);
    // The buffer outlives its device here. It must notice that the device is gone and refuse the
    // lock, and it must still be destroyed properly when the test ends.
    device.reset();
    uint8_t* p = nullptr;
    EXPECT_EQ(vb->Lock(0, 0, p, 0), Result::InvalidCall);
}

TEST_F(NullFixture, InjectedFailuresHitTheNamedOccurrence) {
    NullScript s;
    // An entry names a call, which occurrence of it fails, counted from 1, and the result to
    // return. Only that occurrence fails, so the third CreateTexture works again. The Lock entry
    // applies to a texture's LockRect, and a failed lock does not leave the level locked.
    s.failures = {{NullCall::CreateTexture, 2, Result::OutOfVideoMemory}, {NullCall::Lock, 1, Result::InvalidCall}};
    Make(s);
    std::unique_ptr<Texture> a, b, c;
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FmtR5G6B5, PoolManaged, a), Result::Ok);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FmtR5G6B5, PoolManaged, b), Result::OutOfVideoMemory);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FmtR5G6B5, PoolManaged, c), Result::Ok);
    LockedRect lr;
    EXPECT_EQ(a->LockRect(0, lr, nullptr, 0), Result::InvalidCall);
    EXPECT_EQ(a->LockRect(0, lr, nullptr, 0), Result::Ok);

    NullScript fail;
    fail.failures = {{NullCall::CreateDevice, 0, Result::NotAvailable}};
    // Make asserts that the device is created, so a failing creation needs a system of its own.
    auto sys = CreateNullSystem(fail);
    std::unique_ptr<Device> dev;
    PresentParams pp;
    EXPECT_EQ(sys->CreateDevice(0, 0, pp, dev), Result::NotAvailable);
    EXPECT_EQ(dev, nullptr);
}

// The lost-device cycle: lost, then not reset; Reset refuses while default-pool resources live, succeeds once
// they are released, and a scripted reset failure is reported.
TEST_F(NullFixture, LostDeviceCycleDrivesTheReleaseOrder) {
    NullScript s;
    // TestCooperativeLevel takes one entry per call. Present reports the loss in between without
    // using one up, and after a successful Reset with the list used up the level is Ok.
    s.cooperativeLevels = {Result::DeviceLost, Result::DeviceNotReset};
    s.failures = {{NullCall::Reset, 1, Result::InvalidCall}};
    Make(s);
    std::unique_ptr<VertexBuffer> dynamicVb, managedVb;
    ASSERT_EQ(device->CreateVertexBuffer(64, UsageDynamic, 0x142, PoolDefault, dynamicVb), Result::Ok);
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0x142, PoolManaged, managedVb), Result::Ok);
    // A value other than the default, so that the check after Reset can tell a restored state from
    // an untouched one.
    device->SetRenderState(RsZFunc, CmpEqual);

    EXPECT_EQ(device->TestCooperativeLevel(), Result::DeviceLost);
    EXPECT_EQ(device->Present(), Result::DeviceLost);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::DeviceNotReset);
    EXPECT_EQ(device->Reset(params), Result::InvalidCall);  // scripted failure
    // Both refusals return InvalidCall, so only the order separates them: the script fails the
    // first Reset, and this second one is stopped by the live default-pool buffer. Releasing that
    // buffer is what lets the third succeed.
    EXPECT_EQ(device->Reset(params), Result::InvalidCall);  // a dynamic buffer is still alive
    dynamicVb.reset();
    EXPECT_EQ(device->Reset(params), Result::Ok);
    EXPECT_EQ(device->TestCooperativeLevel(), Result::Ok);
    EXPECT_EQ(device->Present(), Result::Ok);
    uint32_t v = 0;
    device->GetRenderState(RsZFunc, v);
    EXPECT_EQ(v, CmpLessEqual);  // states are back at their defaults
    uint8_t* p = nullptr;
    EXPECT_EQ(managedVb->Lock(0, 0, p, 0), Result::Ok);  // managed resources survive
    auto resets = State().Find(NullCall::Reset);
    // Refused resets are recorded too, unlike refused draws, so the two failures and the success
    // make three.
    ASSERT_EQ(resets.size(), 3u);
    EXPECT_EQ(resets[0]->value, 0u);
}

TEST_F(NullFixture, ScriptedAdaptersAndChecks) {
    NullScript s;
    NullAdapter a = MakeDefaultNullAdapter();
    a.modes = {{320, 240, 60, FmtR5G6B5}, {800, 600, 85, FmtX8R8G8B8}};
    a.depthFormats = {FmtD16};
    a.maxMultiSample = 2;
    a.textureFormats = {FmtR5G6B5, FmtDXT1};
    s.adapters = {a, a};
    // The vector holds two copies of the adapter, so this renames the second alone.
    std::strcpy(s.adapters[1].identifier.description, "Second");
    Make(s);
    EXPECT_EQ(system->GetAdapterCount(), 2u);
    AdapterIdentifier id;
    ASSERT_EQ(system->GetAdapterIdentifier(1, id), Result::Ok);
    EXPECT_STREQ(id.description, "Second");
    EXPECT_EQ(system->GetAdapterModeCount(0), 2u);
    DisplayMode m;
    ASSERT_EQ(system->EnumAdapterModes(0, 1, m), Result::Ok);
    EXPECT_EQ(m.refreshRate, 85u);
    EXPECT_EQ(system->EnumAdapterModes(0, 2, m), Result::InvalidCall);
    EXPECT_EQ(system->GetAdapterIdentifier(2, id), Result::InvalidCall);
    EXPECT_EQ(system->CheckDeviceFormat(0, FmtX8R8G8B8, UsageDepthStencil, FmtD16), Result::Ok);
    EXPECT_EQ(system->CheckDeviceFormat(0, FmtX8R8G8B8, UsageDepthStencil, FmtD32), Result::NotAvailable);
    EXPECT_EQ(system->CheckDeviceFormat(0, FmtX8R8G8B8, 0, FmtDXT3), Result::NotAvailable);
    // The adapter allows up to two samples, so 2 is the highest count that passes and 4 is
    // refused.
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, FmtX8R8G8B8, true, 2), Result::Ok);
    EXPECT_EQ(system->CheckDeviceMultiSampleType(0, FmtX8R8G8B8, true, 4), Result::NotAvailable);
    std::unique_ptr<Texture> t;
    // The device applies the adapter's format list as well, but reports InvalidCall where the
    // system's format check answers NotAvailable.
    EXPECT_EQ(device->CreateTexture(4, 4, 1, 0, FmtA8R8G8B8, PoolManaged, t), Result::InvalidCall);
}

TEST_F(NullFixture, CopyRectsMovesTexelsBetweenSurfaces) {
    std::unique_ptr<Texture> src, dst;
    ASSERT_EQ(device->CreateTexture(8, 8, 1, UsageRenderTarget, FmtX8R8G8B8, PoolDefault, src), Result::Ok);
    ASSERT_EQ(device->CreateTexture(4, 4, 1, 0, FmtX8R8G8B8, PoolManaged, dst), Result::Ok);
    LockedRect lr;
    ASSERT_EQ(src->LockRect(0, lr, nullptr, 0), Result::Ok);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            // The low byte holds the row in its upper hex digit and the column in its lower one,
            // so texel (4, 4) reads 0x44 and (6, 6) reads 0x66.
            uint32_t v = 0xFF000000u | uint32_t(y * 16 + x);
            std::memcpy(lr.bits + y * lr.pitch + x * 4, &v, 4);
        }
    src->UnlockRect(0);
    // The exclusive edges make this a 3x3 block. Placed at (1, 1) it just fills the 4x4 target up
    // to its last row and column, so source (6, 6) lands on (3, 3) while texel (0, 0) keeps its
    // zero colour.
    Rect r{4, 4, 7, 7};
    Point to{1, 1};
    ASSERT_EQ(device->CopyRects(src->GetSurfaceLevel(0), &r, 1, dst->GetSurfaceLevel(0), &to), Result::Ok);
    std::vector<uint32_t> px;
    ASSERT_EQ(dst->GetSurfaceLevel(0)->ReadPixels(px), Result::Ok);
    EXPECT_EQ(px[1 * 4 + 1] & 0xFF, 4u * 16 + 4);
    EXPECT_EQ(px[3 * 4 + 3] & 0xFF, 6u * 16 + 6);
    EXPECT_EQ(px[0], 0xFF000000u);
    // Moved to (2, 2), the block would reach 2 + 3 = 5 on a side of 4. The copy is refused as a
    // whole and not clipped.
    Point tooFar{2, 2};
    EXPECT_EQ(device->CopyRects(src->GetSurfaceLevel(0), &r, 1, dst->GetSurfaceLevel(0), &tooFar), Result::InvalidCall);
}

}  // namespace
}  // namespace gfx
