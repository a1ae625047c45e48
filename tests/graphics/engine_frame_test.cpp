// Frames, immediate batches, the state cache and the buffer wrappers on the null device, as recorded sequences.
#include <cstring>

#include "engine_fixture.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"

using gfx::NullCall;

namespace {

// Copied byte by byte, since the offset into raw vertex bytes needn't be aligned for a float.
float FloatAt(const std::vector<uint8_t>& bytes, size_t offset) {
    float f;
    std::memcpy(&f, bytes.data() + offset, 4);
    return f;
}

}  // namespace

// Vertices go into batches that stay open side by side; opening the 3D batch doesn't draw the 2D
// one. EndFrame flushes both before it ends the scene, which is why neither draw appears earlier.
TEST_F(NullEngine, FrameSequence) {
    MakeDevice();
    gConfig.lagPrevent = 0;
    gFrame = FrameState{};
    BeginFrameClearBlack();
    Begin2DBatch(nullptr);
    const int a = Add2DVertexPixels(0, 0, 0, 0, 0xFFFFFFFFu);
    const int b = Add2DVertexPixels(10, 0, 1, 0, 0xFFFFFFFFu);
    const int c = Add2DVertexPixels(10, 10, 1, 1, 0xFFFFFFFFu);
    Add2DTriangle(a, b, c);
    Begin3DBatch(nullptr, 0, 0);
    // C++ leaves the order of the three inner calls open, so which corner gets which index isn't
    // fixed. Nothing below depends on it.
    Add3DTriangle(Add3DVertex(0, 0, 1, 0, 0, 0), Add3DVertex(1, 0, 1, 0, 0, 0), Add3DVertex(0, 1, 1, 0, 0, 0));
    EndFrame();
    PresentBackBuffer();
    // The frame: scene begun, cleared to black; at the end the 2D batch is drawn before the 3D batch.
    const std::vector<NullCall> expected = {NullCall::BeginScene, NullCall::Clear, NullCall::DrawIndexedPrimitive,
                                            NullCall::DrawIndexedPrimitive, NullCall::EndScene, NullCall::Present};
    EXPECT_EQ(CallsOf({NullCall::BeginScene, NullCall::Clear, NullCall::DrawIndexedPrimitive, NullCall::EndScene,
                       NullCall::Present}),
              expected);
    const auto draws = state_->Find(NullCall::DrawIndexedPrimitive);
    // A Direct3D vertex format: 0x004 transformed position, 0x040 diffuse colour, 0x100 one
    // texture coordinate pair. The stride follows from it as 16 + 4 + 8 = 28. The 3D format has
    // 0x002, a position without rhw, and so 12 + 4 + 8 = 24.
    EXPECT_EQ(draws[0]->draw.shader, 0x144u);  // pre-transformed 2D vertices
    EXPECT_EQ(draws[0]->draw.stride, 28u);
    EXPECT_EQ(draws[1]->draw.shader, 0x142u);
    EXPECT_EQ(draws[1]->draw.stride, 24u);
    EXPECT_EQ(state_->Find(NullCall::Clear)[0]->value, 0xFF000000u);
    // Bits 1 and 2 are colour and depth, and both must be cleared. Higher bits, such as stencil,
    // are let through.
    EXPECT_EQ(state_->Find(NullCall::Clear)[0]->a & 3, 3);
}

// Flushing closes a batch only if it had something to draw. After an empty flush it stays open and
// can still be filled; after a real one it needs a new Begin2DBatch.
TEST_F(NullEngine, BatchFlushRules) {
    MakeDevice();
    StartScene();
    state_->ClearRecord();

    Begin2DBatch(nullptr);
    Flush2DBatch();  // nothing added: nothing happens
    EXPECT_EQ(Count(NullCall::DrawIndexedPrimitive), 0);
    EXPECT_TRUE(g2DBatch.Open());

    // A braced list is evaluated from left to right, so v holds 0, 1, 2, 3 and the index check
    // below can be exact.
    const int v[4] = {Add2DVertexPixels(0, 0, 0, 0, 1), Add2DVertexPixels(1, 0, 0, 0, 2),
                      Add2DVertexPixels(1, 1, 0, 0, 3), Add2DVertexPixels(0, 1, 0, 0, 4)};
    Add2DQuad(v[0], v[1], v[2], v[3]);
    Flush2DBatch();
    ASSERT_EQ(Count(NullCall::DrawIndexedPrimitive), 1);
    const gfx::NullDrawInfo& quad = state_->Find(NullCall::DrawIndexedPrimitive)[0]->draw;
    // Two triangles that share the edge between corners 0 and 2.
    EXPECT_EQ(quad.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(quad.primitiveCount, 2u);
    EXPECT_FALSE(g2DBatch.Open());

    // A closed batch drops what is added to it.
    EXPECT_EQ(Add2DVertexPixels(0, 0, 0, 0, 0), 0);
    Add2DTriangle(0, 0, 0);
    EXPECT_EQ(g2DBatch.vertexCount, 0);
    EXPECT_EQ(g2DBatch.triangleCount, 0);

    Begin2DBatch(nullptr);
    // Lines are drawn without indices, two vertices each: 10 vertices give 5 lines through
    // DrawPrimitive.
    Set2DLineList();
    for (int i = 0; i < 10; ++i) Add2DVertexPixels(float(i), 0, 0, 0, 0);
    Flush2DBatch();
    ASSERT_EQ(Count(NullCall::DrawPrimitive), 1);
    EXPECT_EQ(state_->Find(NullCall::DrawPrimitive)[0]->draw.primitiveCount, 5u);
    EXPECT_EQ(state_->Find(NullCall::DrawPrimitive)[0]->draw.primitive, int(gfx::PrimLineList));
}

// Adding past the end is ignored, so a scene that is too large loses geometry but never writes
// beyond the arrays. A triangle takes three indices, hence the bound of BatchCapacity / 3.
TEST_F(NullEngine, FullBatchDropsInsteadOfOverrunning) {
    MakeDevice();
    StartScene();
    Begin3DBatch(nullptr, 0, 0);
    for (int i = 0; i < BatchCapacity + 10; ++i) Add3DVertex(0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g3DBatch.vertexCount, BatchCapacity);
    for (int i = 0; i < BatchCapacity / 3 + 5; ++i) Add3DTriangle(0, 1, 2);
    EXPECT_EQ(g3DBatch.triangleCount, BatchCapacity / 3);
    // Announced counts lock at once, rounded to 2048 vertices and 16 indices, and bound what may be added.
    Begin3DBatch(nullptr, 100, 10);
    // 100 vertices round up to 2048. Ten triangles need 30 indices, which round up to 32, and of
    // the twelve triangles offered the last two are dropped.
    EXPECT_EQ(g3DBatch.lockedVertices, 2048);
    EXPECT_EQ(g3DBatch.lockedIndices, 32);
    for (int i = 0; i < 12; ++i) Add3DTriangle(0, 1, 2);
    EXPECT_EQ(g3DBatch.triangleCount, 10);
    Flush3DBatch();
}

// The 2D range -1..1 is scaled by half the screen size in whole pixels: 801 / 2 = 400, so x = -1
// lands on 0 and x = 1 on 800. Halving as a float would give 801.
TEST_F(NullEngine, TwoDScaleUsesIntegerHalves) {
    MakeDevice(801, 601);
    Set2DScale(0, 0, 1, 1);
    StartScene();
    Begin2DBatch(nullptr);
    Add2DVertex(-1, -1, 0, 0, 0);
    Add2DVertex(1, 1, 0, 0, 0);
    // Read before any flush, while the vertices still lie in the batch's own array. The 56 bytes
    // are two vertices of 28, with x at 0, y at 4 and rhw at 12 in each.
    const uint8_t* p = g2DBatch.vertexArray.data();
    std::vector<uint8_t> bytes(p, p + 56);
    EXPECT_EQ(FloatAt(bytes, 0), 0.0f);
    EXPECT_EQ(FloatAt(bytes, 4), 0.0f);
    EXPECT_EQ(FloatAt(bytes, 28), 800.0f);  // 2 x (801 / 2)
    EXPECT_EQ(FloatAt(bytes, 32), 600.0f);
    EXPECT_EQ(FloatAt(bytes, 12), 1.0f);  // rhw
}

// The newest entry sits at index 0, so the expected lists read from the top down: pushing 1 and
// then background 2 gives {2, 1}. Popping an empty stack does nothing, and mode 0 is a real entry,
// not an empty place.
TEST_F(NullEngine, ClearStack) {
    struct Step {
        char op;  // p push, o pop, b push background, q pop background
        int mode;
        std::vector<int> after;
    };
    // The mode is used by the pushes only; in the rows that pop, it is a filler.
    const Step steps[] = {{'p', 1, {1}},    {'b', 2, {2, 1}}, {'q', 0, {1}},    {'o', 0, {}},
                          {'o', 0, {}},     {'b', 3, {3}},    {'q', 0, {}},     {'p', 0, {0}}};
    ResetFrameState();
    for (const Step& s : steps) {
        if (s.op == 'p') ClearStackPush(s.mode);
        if (s.op == 'o') ClearStackPop();
        if (s.op == 'b') PushBackground(s.mode);
        if (s.op == 'q') PopBackground();
        EXPECT_EQ(std::vector<int>(gFrame.clearStack, gFrame.clearStack + gFrame.clearCount), s.after);
    }
    ResetFrameState();
    // The stack holds 15. Of the modes 0 to 15 the last is dropped, and the top stays 14.
    for (int i = 0; i < 16; ++i) ClearStackPush(i);
    EXPECT_EQ(gFrame.clearCount, 15);
    EXPECT_EQ(ClearStackTop(), 14);
}

// Locking a target that has just been drawn to makes the processor wait for the graphics card,
// which keeps frames from queuing up. With the setting off none of this may happen, as the wait
// costs time.
TEST_F(NullEngine, LagPreventTouchesBlockingTargetsOnlyWhenOn) {
    MakeDevice();
    gConfig.lagPrevent = 0;
    LimitFramesAhead();
    EXPECT_EQ(Count(NullCall::SetRenderTarget), 0);
    EXPECT_EQ(state_->calls[size_t(NullCall::Lock)], 0);
    gConfig.lagPrevent = 1;
    LimitFramesAhead();
    EXPECT_EQ(Count(NullCall::SetRenderTarget), 2);  // to the blocking target and back
    EXPECT_EQ(state_->Find(NullCall::Clear)[0]->value, 0xFFFF0000u);
    EXPECT_EQ(state_->calls[size_t(NullCall::Lock)], 1);
}

// Depth surfaces are kept by size: the second request for 512 makes nothing new. A mode change
// empties the cache, since the surfaces can't survive the reset, and the next request creates one
// again.
TEST_F(NullEngine, DepthSurfaceCacheAndRenderToTexture) {
    MakeDevice();
    ASSERT_NE(GetDepthSurface(512), nullptr);
    ASSERT_NE(GetDepthSurface(512), nullptr);
    EXPECT_EQ(Count(NullCall::CreateDepthStencilSurface), 1);
    ChangeDisplayMode(640, 480, -1, 1, 0);
    EXPECT_EQ(DepthSurfaceCount(), 0);
    GetDepthSurface(512);
    EXPECT_EQ(Count(NullCall::CreateDepthStencilSurface), 2);

    QueueRenderState(gfx::RsZEnable, 0);
    EndRenderToTexture();  // no texture target: depth testing still comes back on
    EXPECT_EQ(RequestedRenderState(gfx::RsZEnable), 1u);

    Texture* t = nullptr;
    ASSERT_EQ(CreateTextureEntry("TARGET", 128, 128, gfx::FmtUnknown, t, true, 0, 1, 0), 0);
    state_->ClearRecord();
    // While the texture is the target, the global width is the texture's. Code that scales by the
    // screen size therefore works unchanged, but the old size has to come back at the end.
    ASSERT_EQ(BeginRenderToTexture(t, true), 1);
    EXPECT_EQ(gDeviceState.width, 128);
    EXPECT_EQ(state_->Find(NullCall::SetRenderTarget)[0]->name, "TARGET");
    StartScene();
    EndRenderToTexture();
    // 640 is the size from the mode change above, not the 800 the device was made with.
    EXPECT_EQ(gDeviceState.width, 640);
    EXPECT_EQ(CurrentViewport().width, 640u);
    // A null texture is refused with 0, where success is 1.
    EXPECT_EQ(BeginRenderToTexture(nullptr, false), 0);
}

// Requests are queued and compared with what the device already has. Switching depth testing off
// and on again before a flush comes to no change, so nothing is sent.
TEST_F(NullEngine, StateCacheSendsOnlyChanges) {
    MakeDevice();
    QueueRenderState(gfx::RsZEnable, 0);
    QueueRenderState(gfx::RsZEnable, 1);
    FlushRenderStates();
    EXPECT_EQ(Count(NullCall::SetRenderState), 0);

    // Seventeen different states: the first sixteen go when the seventeenth is queued.
    const int states[17] = {gfx::RsFogColor, gfx::RsFogStart, gfx::RsFogEnd, gfx::RsAlphaRef, gfx::RsTextureFactor,
                            gfx::RsPointSize, gfx::RsFogDensity, gfx::RsColorWriteEnable, gfx::RsShadeMode,
                            gfx::RsLastPixel, gfx::RsMultisampleMask, gfx::RsFogTableMode, gfx::RsColorVertex,
                            gfx::RsZWriteEnable, gfx::RsSrcBlend, gfx::RsBlendOp, gfx::RsDestBlend};
    // Each state gets a different, unusual value, so that none is left out for matching what the
    // device already holds.
    for (int i = 0; i < 17; ++i) QueueRenderState(states[i], 0x1234u + uint32_t(i));
    EXPECT_EQ(Count(NullCall::SetRenderState), 16);
    FlushRenderStates();
    EXPECT_EQ(Count(NullCall::SetRenderState), 17);
    // Index 16 is the seventeenth call, which shows that the state left waiting was the last one
    // queued.
    EXPECT_EQ(state_->Find(NullCall::SetRenderState)[16]->a, int(gfx::RsDestBlend));

    EXPECT_EQ(LoadStateCache(), -1);
    EXPECT_TRUE(IsCachedRenderState(7));
    EXPECT_FALSE(IsCachedRenderState(100));
    EXPECT_FALSE(IsCachedRenderState(169));
    EXPECT_FALSE(IsCachedStageState(12));
    EXPECT_FALSE(IsCachedStageState(8));
}

// The first call after a resend ignores the setting and asks for bilinear; only the second one
// honours it. A test or caller that wants the configured filter has to apply it twice.
TEST_F(NullEngine, FilterIsBilinearOnceAfterAReset) {
    MakeDevice();
    gConfig.mipFilter = 8;
    ResendStateCache();
    ApplyTextureFilter();
    EXPECT_EQ(RequestedStageState(0, gfx::TssMagFilter), uint32_t(gfx::FilterLinear));
    EXPECT_EQ(RequestedStageState(0, gfx::TssMipFilter), uint32_t(gfx::FilterPoint));
    ApplyTextureFilter();
    EXPECT_EQ(RequestedStageState(0, gfx::TssMagFilter), uint32_t(gfx::FilterAnisotropic));
    EXPECT_EQ(RequestedStageState(0, gfx::TssMaxAnisotropy), 8u);
    // The value is read as an anisotropy level, so it must be a power of two. 5 falls back to
    // bilinear with point mips, while 1 gives linear mips.
    gConfig.mipFilter = 5;  // not a power: bilinear
    ApplyTextureFilter();
    EXPECT_EQ(RequestedStageState(0, gfx::TssMipFilter), uint32_t(gfx::FilterPoint));
    gConfig.mipFilter = 1;
    ApplyTextureFilter();
    EXPECT_EQ(RequestedStageState(0, gfx::TssMipFilter), uint32_t(gfx::FilterLinear));
}

// Binding compares with what the stage already holds, so three requests give two device calls.
TEST_F(NullEngine, StageBindingsAndBiasPerStage) {
    MakeDevice();
    Texture* a = nullptr;
    Texture* b = nullptr;
    ASSERT_EQ(CreateTextureEntry("A", 16, 16, gfx::FmtR5G6B5, a, false, 2, 1, 0), 0);
    ASSERT_EQ(CreateTextureEntry("B", 16, 16, gfx::FmtR5G6B5, b, false, 2, 1, 0), 0);
    ApplyTextureFilter();
    state_->ClearRecord();
    SetStageTexture(0, a);
    SetStageTexture(1, b);
    SetStageTexture(1, b);  // already bound: no call
    FlushRenderStates();
    EXPECT_EQ(Count(NullCall::SetTexture), 2);
    // Each stage keeps its own bias, so stage 1 gets "MIP_2 " as well.
    std::vector<int> biasStages;
    for (const gfx::NullEvent* e : state_->Find(NullCall::SetTextureStageState))
        if (e->b == gfx::TssMipMapLodBias) {
            biasStages.push_back(e->a);
            // Direct3D takes the bias as the bit pattern of a float in an integer, so the bits are
            // compared and not the number.
            EXPECT_EQ(e->value, gfx::FloatBits(gConfig.mip2));
        }
    EXPECT_EQ(biasStages, (std::vector<int>{0, 1}));
    state_->ClearRecord();
    UnbindTexture(nullptr);
    // Null stands for every stage: eight calls, although only two stages were given a texture
    // here.
    EXPECT_EQ(Count(NullCall::SetTexture), 8);
    EXPECT_EQ(StageBinding(0), nullptr);
}

// The wrapper object and the device buffer inside it live separate lives. Releasing for a reset
// empties the wrapper but keeps it listed, so that recreating can fill it again and holders of the
// pointer needn't be told.
TEST_F(NullEngine, BufferWrappers) {
    MakeDevice();
    // 20 lies outside the known vertex kinds and gives 0 for both format and stride.
    EXPECT_EQ(GetVertexFVF(20), 0u);
    EXPECT_EQ(GetVertexStride(20), 0u);
    EXPECT_EQ(GetVertexStride(12), 28u);
    EXPECT_EQ(GetVertexFVF(10), 0x1C2u);
    // The batches already own buffers, so the counts below are taken relative to this.
    const int before = VertexBufferCount();
    VertexBuffer* managed = nullptr;
    ASSERT_EQ(VertexBuffer::Create(4, 0, 0x152, 10, managed), 0);
    EXPECT_EQ(VertexBufferCount(), before + 1);
    uint8_t* first = nullptr;
    uint8_t* second = nullptr;
    ASSERT_EQ(managed->Lock(0, first, 0, 2), 0);
    // The second request asks for another range and still gets the first pointer; its offset is
    // ignored for as long as the buffer is locked.
    ASSERT_EQ(managed->Lock(0, second, 5, 5), 0);  // already locked: same pointer, no second lock
    EXPECT_EQ(first, second);
    EXPECT_EQ(state_->calls[size_t(NullCall::Lock)], 1);
    managed->Unlock();
    ReleaseDynamicVertexBuffers();
    // Only dynamic buffers are dropped. This one was made without the dynamic usage and keeps its
    // device buffer.
    EXPECT_NE(managed->buffer, nullptr);
    EXPECT_EQ(g3DBatch.vertexBuffer->buffer, nullptr);
    uint8_t* p = nullptr;
    EXPECT_EQ(g3DBatch.vertexBuffer->Lock(gfx::LockDiscard, p, 0, 1), -1);  // released: refused, not a crash
    script_.failures = {};
    EXPECT_EQ(RecreateDynamicVertexBuffers(), 0);
    EXPECT_NE(g3DBatch.vertexBuffer->buffer, nullptr);

    VertexBuffer* failing = nullptr;
    // Set in the running system's copy of the script; script_ was read when that system was made.
    state_->script.failures = {{NullCall::CreateVertexBuffer, 0, gfx::Result::OutOfVideoMemory}};
    // A failed creation leaves the caller's pointer null and adds nothing to the list.
    EXPECT_EQ(VertexBuffer::Create(4, 0, 0x152, 10, failing), -1);
    EXPECT_EQ(failing, nullptr);
    EXPECT_EQ(VertexBufferCount(), before + 1);
    state_->script.failures.clear();
    state_->ClearRecord();
    FreeAllVertexBuffers();
    EXPECT_EQ(VertexBufferCount(), 0);
    FreeAllVertexBuffers();
    // The number comes from before + 1 buffers, plus one for each of the two FreeAllVertexBuffers
    // calls, the second of which finds an empty list.
    EXPECT_EQ(CallsOf({NullCall::SetStreamSource}).size(), size_t(before + 1 + 2));
    // The wrappers are freed, but the batches still point at them. Clearing the pointers keeps
    // TearDown's shutdown from using them again.
    for (ImmediateBatch* b : {&g2DBatch, &g3DBatch, &gWheelBatch, &gWheelAlphaBatch}) b->vertexBuffer = nullptr;
}

TEST_F(NullEngine, ProjectionAndWorldTransform) {
    MakeDevice(1024, 768);
    SetProjection(2, 1, 101, 0, 0);
    // With near 1 and far 101, depth scales by 101 / 100 and shifts by -101 / 100. A point at
    // depth 1 ends at 0, and one at 101 ends at (102.01 - 1.01) / 101 = 1.
    EXPECT_FLOAT_EQ(gTransforms.projection.m[0][0], 1.0f);
    EXPECT_FLOAT_EQ(gTransforms.projection.m[1][1], 1024.0f / 768.0f);
    EXPECT_FLOAT_EQ(gTransforms.projection.m[2][2], 101.0f / 100.0f);
    EXPECT_FLOAT_EQ(gTransforms.projection.m[3][2], -101.0f / 100.0f);
    EXPECT_EQ(gTransforms.projection.m[2][3], 1.0f);
    // A viewport of height 0 would mean a division by zero in the aspect ratio; the vertical scale
    // then has to equal the horizontal one.
    gfx::Viewport flat{0, 0, 100, 0, 0, 1};
    ApplyViewport(flat);
    SetProjection(2, 1, 101, 0.5f, 0.25f);
    EXPECT_FLOAT_EQ(gTransforms.projection.m[1][1], 1.0f);
    EXPECT_EQ(gTransforms.projection.m[2][0], 0.5f);
    gfx::Matrix move;
    move.m[3][0] = 3;
    move.m[3][1] = -2;
    move.m[3][2] = 7;
    SetWorldTransform(move);
    // The inverse is kept up to date along with the world matrix; for a pure shift it is the
    // negated shift.
    EXPECT_FLOAT_EQ(gTransforms.worldInverse.m[3][0], -3.0f);
    EXPECT_FLOAT_EQ(gTransforms.worldInverse.m[3][1], 2.0f);
    EXPECT_FLOAT_EQ(gTransforms.worldInverse.m[3][2], -7.0f);
}

// Modes 0 and 1 clear to black and mode 3 to the sky colour, whose bytes 10, 20, 30 become
// 0xFF102030. Mode 2 neither clears nor begins the frame.
TEST_F(NullEngine, FrameStartByClearMode) {
    MakeDevice();
    gConfig.lagPrevent = 0;
    struct Case {
        int mode;
        bool begun;
        uint32_t clear;  // 0: no clear
    };
    const Case cases[] = {{0, true, 0xFF000000u}, {1, true, 0xFF000000u}, {2, false, 0}, {3, true, 0xFF102030u}};
    gFrameInputs.skyColour[0] = 0x10;
    gFrameInputs.skyColour[1] = 0x20;
    gFrameInputs.skyColour[2] = 0x30;
    for (const Case& c : cases) {
        gFrame.clearCount = 0;
        ClearStackPush(c.mode);
        // Reset by hand, so that the flags of one row can't make the next look begun or skipped
        // already.
        gFrame.frameBegun = gFrame.frameSkipped = false;
        state_->ClearRecord();
        BeginFrameWithBackground();
        EXPECT_EQ(gFrame.frameBegun, c.begun) << c.mode;
        const auto clears = state_->Find(NullCall::Clear);
        if (c.clear) {
            ASSERT_EQ(clears.size(), 1u) << c.mode;
            EXPECT_EQ(clears[0]->value, c.clear) << c.mode;
        } else {
            EXPECT_TRUE(clears.empty()) << c.mode;
        }
        // Called after mode 2 as well, where no frame was begun, so ending has to cope with that.
        EndFrame();
    }
}

// Once a frame is marked as skipped it stays skipped: a second begin call within it neither clears
// nor opens a scene.
TEST_F(NullEngine, LostDeviceSkipsTheFrame) {
    script_.cooperativeLevels = {gfx::Result::DeviceLost};
    MakeDevice();
    gConfig.lagPrevent = 0;
    gFrame = FrameState{};
    BeginFrameWithBackground();
    EXPECT_TRUE(gFrame.frameSkipped);
    BeginFrameClearBlack();
    EXPECT_EQ(Count(NullCall::Clear), 0);
    EXPECT_EQ(Count(NullCall::BeginScene), 0);
}
