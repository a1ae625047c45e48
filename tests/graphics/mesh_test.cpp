// Meshes, the mesh cache, the pass set-ups, the light projector tiles and light maps on the null device: what
// reaches the device is read from its record.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine_fixture.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/light_map.h"
#include "graphics/lit_mesh_instance.h"
#include "graphics/light_projectors.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"

namespace {

class MeshTest : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        ResetShadowState();
    }
    void TearDown() override {
        FreeAllMeshes();
        NullEngine::TearDown();
    }

    // A mesh of one part with `count` instances of one triangle each, except those listed as empty.
    Mesh* MakeMesh(const char* name, Material* material, int count, std::initializer_list<int> empty = {}) {
        Mesh* m = GetMesh(name);
        m->CreateParts(1, count);
        m->SetPartMaterial(0, material, MaterialFormatIndex);
        for (int i = 0; i < count; ++i) {
            m->AddInstance();
            if (std::find(empty.begin(), empty.end(), i) == empty.end()) {
                MeshPart& p = m->parts[0];
                const int a = p.AddVertex(MeshVertex{float(i), 0, 0});
                const int b = p.AddVertex(MeshVertex{float(i) + 1, 0, 0});
                const int c = p.AddVertex(MeshVertex{float(i), 1, 0});
                p.AddTriangle(uint32_t(a), uint32_t(b), uint32_t(c));
            }
            m->CloseInstances();
        }
        EXPECT_TRUE(m->BuildInstanceBounds(true));
        return m;
    }

    // Projectors 0..count-1, each casting one mesh's shadow from 10 m up with its tile rendered, seen by an
    // orthographic camera that puts x = -50..50 m on columns 0..800 and y = 50..-50 m on rows 0..600 (8 and 6
    // pixels a metre). Returns the transforms to put back.
    TransformState CastersUnderTheGroundCamera(const char* name, int count) {
        Mesh* caster = MakeMesh(name, CreateMaterial(nullptr, 0, 0, 1, 0, 0), 1);
        for (int i = 0; i < count; ++i) {
            gProjectors[i] = LightProjector{};
            gProjectors[i].position[2] = 10;
            LightListAdd(gProjectors[i], caster, 0);
        }
        RenderShadowTextures(count, 32);
        const TransformState saved = gTransforms;
        gTransforms.world = gTransforms.view = gfx::Matrix{};
        gTransforms.projection = gfx::Matrix{};
        gTransforms.projection.m[0][0] = gTransforms.projection.m[1][1] = 1.0f / 50;
        gTransforms.projection.m[2][2] = 0.001f;
        ApplyViewport(gfx::Viewport{0, 0, 800, 600, 0.0f, 1.0f});
        return saved;
    }

    std::vector<gfx::NullDrawInfo> IndexedDraws() const {
        std::vector<gfx::NullDrawInfo> out;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) out.push_back(e.draw);
        return out;
    }
    // The last value a stage state was given in the record.
    int StageState(int stage, int type) const {
        int v = -1;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::SetTextureStageState && e.a == stage && e.b == type) v = int(e.value);
        return v;
    }
    uint32_t LastShader() const {
        uint32_t v = 0;
        for (const gfx::NullEvent& e : state_->record)
            if (e.call == gfx::NullCall::SetVertexShader) v = e.value;
        return v;
    }
};

TEST_F(MeshTest, RunsOfMarkedInstancesBridgeEmptyOnesAndDrawOncePerRun) {
    Material* m = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
    // Instance 4 has no triangle: 3, 4 and 5 form one run; 9 stands alone; 7 is not marked.
    Mesh* mesh = MakeMesh("RUNS", m, 12, {4});
    state_->ClearRecord();
    for (int i : {3, 4, 5, 9}) mesh->SetInstanceLights(i, 0);
    mesh->DrawUnlitOpaque();
    const auto draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 2u);
    // Instances 0-2 hold 3 vertices each, instance 4 none: instance 3 starts at vertex 9, 5 ends at 15.
    EXPECT_EQ(draws[0].minIndex, 9u);
    EXPECT_EQ(draws[0].vertexCount, 6u);
    EXPECT_EQ(draws[0].startIndex, 9u);
    EXPECT_EQ(draws[0].primitiveCount, 2u);
    EXPECT_EQ(draws[1].startIndex, 8u * 3);  // instance 9 is the ninth triangle
    EXPECT_EQ(draws[1].primitiveCount, 1u);
    // The sets are cleared by the draw.
    state_->ClearRecord();
    mesh->DrawUnlitOpaque();
    EXPECT_TRUE(IndexedDraws().empty());
}

TEST_F(MeshTest, RunsCrossByteBoundariesAndEndAtTheSet) {
    const struct {
        std::vector<int> marked, empty;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        {{6, 7, 8, 9}, {}, {{6, 9}}},
        {{0, 31, 32, 63, 64}, {33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62},
         {{0, 0}, {31, 64}}},
        {{2}, {0, 1, 3, 4}, {{2, 2}}},  // empty instances before and after add nothing
        {{}, {1, 2}, {}},
    };
    for (const auto& c : cases) {
        std::vector<uint32_t> marked(4, 0), empty(4, 0);
        for (int i : c.marked) marked[size_t(i) / 32] |= 1u << (i % 32);
        for (int i : c.empty) empty[size_t(i) / 32] |= 1u << (i % 32);
        std::vector<std::pair<int, int>> runs;
        FindInstanceRuns(marked, empty, 0, 100, runs);
        EXPECT_EQ(runs, c.runs);
    }
    EXPECT_EQ(LowestSetBit(0), 0);
    EXPECT_EQ(LowestSetBit(0x28), 3);
    EXPECT_EQ(FirstClearAboveLowest(0x0C), 4);
    EXPECT_EQ(FirstClearAboveLowest(0), 8);
    EXPECT_EQ(FirstClearAboveLowest(0xF0), 8);
    EXPECT_EQ(OnesFromBitZero(0x07), 3);
    EXPECT_EQ(OnesFromBitZero(0xFE), 0);
}

TEST_F(MeshTest, InstanceLightsOutsideTheRangeChangeNothing) {
    Mesh* mesh = MakeMesh("LIGHTS", CreateMaterial(nullptr, 0, 0, 1, 0, 0), 3);
    EXPECT_EQ(mesh->SetInstanceLights(-1, 0), -1);
    EXPECT_EQ(mesh->SetInstanceLights(3, 5), 3);
    EXPECT_EQ(mesh->firstUnlit, 3);
    EXPECT_EQ(mesh->firstLit, 3);
    mesh->SetInstanceLights(1, 4);
    EXPECT_EQ(mesh->firstLit, 1);
    EXPECT_EQ(mesh->lastLit, 1);
    EXPECT_EQ(mesh->lightMasks[1], 4u);
}

TEST_F(MeshTest, CacheKeepsOneMeshPerNameWithoutRegardToCase) {
    Mesh* first = GetMesh("SUB1");
    Mesh* second = GetMesh("sub1");
    EXPECT_EQ(first->isPrivate, 0);
    EXPECT_EQ(second->isPrivate, 1);
    EXPECT_EQ(FindCachedMesh("Sub1"), first);
    FreeMesh(second);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(FindCachedMesh("SUB1"), first);
    EXPECT_EQ(CachedMeshCount(), 1);
    GetMesh("ALP0");
    FreeAllMeshes();
    EXPECT_EQ(CachedMeshCount(), 0);
    EXPECT_EQ(FindCachedMesh("SUB1"), nullptr);
}

TEST_F(MeshTest, ReserveWithNothingLeavesTheArraysAndBoundPointsHoldTheOrigin) {
    Mesh* mesh = GetMesh("BOUNDS");
    mesh->CreateParts(1, 1);
    MeshPart& p = mesh->parts[0];
    p.Reserve(0, 100);
    EXPECT_EQ(p.vertices.capacity(), 0u);
    mesh->AddInstance();
    p.AddVertex(MeshVertex{1, 2, 3});
    p.AddVertex(MeshVertex{2, 4, 5});
    p.AddTriangle(0, 1, 0);
    mesh->CloseInstances();
    mesh->BuildInstanceBounds(true);
    ASSERT_EQ(mesh->BoundPointCount(), 10);
    // Box corner 0 is the minimum, which the origin lowers to 0; corner 7 the maximum.
    EXPECT_FLOAT_EQ(mesh->boundPoints[0], 0);
    EXPECT_FLOAT_EQ(mesh->boundPoints[21], 2);
    EXPECT_FLOAT_EQ(mesh->boundPoints[22], 4);
    EXPECT_FLOAT_EQ(mesh->boundPoints[23], 5);
    EXPECT_FLOAT_EQ(mesh->boundPoints[24], 1);
}

TEST_F(MeshTest, PartsPastSixteenBitIndicesUploadThirtyTwoBitIndices) {
    Mesh* mesh = GetMesh("WIDE");
    mesh->CreateParts(1, 1);
    mesh->SetPartMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, 0), MaterialFormatIndex);
    MeshPart& p = mesh->parts[0];
    mesh->AddInstance();
    for (int i = 0; i < 70000; ++i) p.AddVertex(MeshVertex{float(i), 0, 0});
    p.AddTriangle(0, 65536, 69999);
    mesh->CloseInstances();
    ASSERT_TRUE(mesh->BuildInstanceBounds(false));
    state_->ClearRecord();
    mesh->SetInstanceLights(0, 0);
    mesh->DrawUnlitOpaque();
    const auto draws = IndexedDraws();
    ASSERT_EQ(draws.size(), 1u);
    ASSERT_EQ(draws[0].indices.size(), 3u);
    EXPECT_EQ(draws[0].indices[1], 65536u);
    EXPECT_EQ(draws[0].indices[2], 69999u);
}

// Each pass set-up row: Material kind and projectors give the shader kind, the projectors used and stage 0/1.
TEST_F(MeshTest, PassSetupRows) {
    Texture* t = nullptr;
    ASSERT_EQ(CreateTextureEntry("PASSTEX", 4, 4, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
    Material* textured = CreateMaterial(t, 0, 0, 1, 0, 0);
    Material* plain = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
    Material* bright = CreateMaterial(t, 1, 0, 1, 0, 0);
    Material* reflective = CreateMaterial(nullptr, 0, 1, 1, 0, 0);
    Material* mirror = CreateMaterial(nullptr, 0, 0, 1, 1, 0);
    ASSERT_TRUE(gDeviceState.caps.textureAddressCaps & gfx::TexAddressCapsBorder);
    const struct Row {
        Material* material;
        int a, b, wanted;
        bool twoProjector;
        int kind, used, stage0Op, stage1Op;
    } rows[] = {
        {reflective, 0, 32, 1, true, 10, 1, gfx::TopModulate, gfx::TopModulate},
        {reflective, 32, 32, 0, true, 9, 0, gfx::TopModulate, -1},
        {mirror, 32, 32, 0, true, 8, 0, -1, -1},
        {textured, 0, 32, 1, false, 16, 0, gfx::TopModulate, -1},
        {textured, 0, 32, 1, true, 6, 1, gfx::TopModulate, gfx::TopModulate},
        {textured, 32, 32, 0, true, 0, 0, gfx::TopModulate, -1},
        {bright, 32, 32, 0, true, 0, 0, gfx::TopModulate2x, -1},
        {plain, 32, 32, 0, true, 0, 0, gfx::TopSelectArg1, -1},
        {plain, 0, 32, 1, true, 1, 1, gfx::TopModulate, gfx::TopAdd},
        {plain, 0, 1, 2, true, 2, 2, gfx::TopModulate, gfx::TopModulate},
        {plain, 0, 1, 3, true, 3, 2, gfx::TopModulate, gfx::TopModulate},
    };
    for (const Row& r : rows) {
        gTwoProjectorPasses = r.twoProjector;
        ResetTextureStages();
        FlushRenderStates();
        ForgetVertexShader();
        state_->ClearRecord();
        MeshPart part;
        part.material = r.material;
        const int used = SetupPartPass(part, r.a, r.b, r.wanted);
        FlushRenderStates();
        EXPECT_EQ(used, r.used) << "kind " << r.kind;
        EXPECT_EQ(part.lightsUsed, r.used);
        const int variant = r.material->preLit + 2 * r.material->modulate2x;
        EXPECT_EQ(LastShader(), ShaderHandle(r.kind, variant)) << "kind " << r.kind;
        if (r.stage0Op >= 0) {
            EXPECT_EQ(int(RequestedStageState(0, gfx::TssColorOp)), r.stage0Op) << "kind " << r.kind;
        }
        if (r.stage1Op >= 0) {
            EXPECT_EQ(int(RequestedStageState(1, gfx::TssColorOp)), r.stage1Op) << "kind " << r.kind;
        }
        // The null adapter offers border addressing: projector stages address with a white border.
        const int projectorStage = r.material->texture || r.material->reflective ? 1 : 0;
        if (r.used > 0) {
            EXPECT_EQ(StageState(projectorStage, gfx::TssAddressU), int(gfx::AddressBorder));
        }
    }
    gTwoProjectorPasses = true;
}

TEST_F(MeshTest, ProjectorTileTable) {
    struct Row {
        int u, kind;
        int size, grid, number;
    };
    // Unit 4u while drawing: with u = 32 full tiles are 128 pixels in a 512 texture, half tiles 64.
    const Row rows32[] = {{32, 0, 128, 4, 0}, {32, 1, 64, 8, 32}, {32, 0, 128, 4, 1}, {32, 1, 64, 8, 33}};
    TileCounters c;
    for (const Row& r : rows32) {
        const TileSlot s = AllocateTile(c, 4 * r.u, r.u, r.kind);
        EXPECT_EQ(s.size, r.size);
        EXPECT_EQ(s.grid, r.grid);
        EXPECT_EQ(s.number, r.number);
        EXPECT_EQ(s.size * s.grid, 512);
    }
    // With u = 64 the large texture is 1024: contact shadows take quarter tiles, the ninth full tile a half.
    c = TileCounters{};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(AllocateTile(c, 256, 64, 0).number, i);
    TileSlot half = AllocateTile(c, 256, 64, 0);
    EXPECT_EQ(half.size, 128);
    EXPECT_EQ(half.number, 32);
    TileSlot quarter = AllocateTile(c, 256, 64, 1);
    EXPECT_EQ(quarter.size, 64);
    EXPECT_EQ(quarter.grid, 16);
    EXPECT_EQ(quarter.number, 224);
    EXPECT_EQ(quarter.size * quarter.grid, 1024);
    // With u < 64 the ninth projected shadow goes to the half tiles.
    c = TileCounters{};
    for (int i = 0; i < 8; ++i) AllocateTile(c, 128, 32, 0);
    EXPECT_EQ(AllocateTile(c, 128, 32, 0).number, 32);
}

TEST_F(MeshTest, NinthCasterIsIgnoredAndProjectorTexturesNeedAnActivePass) {
    LightProjector p;
    Mesh* m = GetMesh("CASTER");
    for (int i = 0; i < 9; ++i) LightListAdd(p, m, i);
    EXPECT_EQ(p.casterCount, 8);
    EXPECT_EQ(p.casters[7].instance, 7);
    EXPECT_EQ(GetProjectorTexture(0), nullptr);
    EXPECT_EQ(GetProjectorTexture(-1), nullptr);
}

// The silhouette is filled on our side: the pass binds no target and draws nothing, and the tile shows the caster's
// shadow where the light puts it. The caster is the right-angled triangle (0, 0), (1, 0), (0, 1) half a metre up
// under a light straight above: on the ground the same triangle, fitted into the tile with a little over a texel
// to spare all round, its right angle at the low x (left column) and low y (bottom row: texture rows run from the
// high y down).
TEST_F(MeshTest, ShadowPassFillsEachCastersTileWithoutBindingATarget) {
    Mesh* caster = MakeMesh("SHADOWCAST", CreateMaterial(nullptr, 0, 0, 1, 0, 0), 1);
    caster->matrix.m[3][0] = 10;
    caster->matrix.m[3][1] = 20;
    caster->matrix.m[3][2] = 0.5f;
    LightProjector& p = gProjectors[0];
    p = LightProjector{};
    p.position[0] = 10;
    p.position[1] = 20;
    p.position[2] = 100;
    p.colour[0] = p.colour[1] = p.colour[2] = 64;
    LightListAdd(p, caster, 0);
    state_->ClearRecord();
    RenderShadowTextures(1, 32);
    EXPECT_EQ(ShadowFailureCode(), 0);
    EXPECT_EQ(ActiveProjectorCount(), 1);
    Texture* tile = GetProjectorTexture(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_STREQ(tile->name, "X0Y0~32");
    EXPECT_EQ(GetProjectorTexture(1), nullptr);
    EXPECT_EQ(Count(gfx::NullCall::SetRenderTarget), 0);
    EXPECT_EQ(Count(gfx::NullCall::CopyRects), 0);
    EXPECT_TRUE(IndexedDraws().empty());
    ASSERT_NE(tile->texture, nullptr);
    std::vector<uint32_t> px;
    ASSERT_EQ(tile->texture->GetSurfaceLevel(0)->ReadPixels(px), gfx::Result::Ok);
    constexpr int n = 32;
    ASSERT_EQ(px.size(), size_t(n * n));
    auto grey = [&px](int x, int y) { return int(px[size_t(y) * n + size_t(x)] & 255); };
    int rim = 0;
    double covered = 0;  // in texels: 64 a whole one, 255 none
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const int g = grey(x, y);
            EXPECT_TRUE(g >= 64 && g <= 255) << x << "," << y;
            covered += (255 - g) / (255.0 - 64.0);
            if ((x == 0 || y == 0 || x == n - 1 || y == n - 1) && g != 255) ++rim;
        }
    EXPECT_EQ(rim, 0);
    // Fitted with 1 1/8 texels to spare on each side: half of a square of 29.75 texels.
    EXPECT_NEAR(covered, 29.75 * 29.75 / 2, 6);
    EXPECT_EQ(grey(2, n - 3), 64);
    EXPECT_EQ(grey(n - 3, 2), 255);
    // Along both legs, short of the sharp corners.
    EXPECT_EQ(grey(n - 6, n - 3), 64);
    EXPECT_EQ(grey(2, 5), 64);
    EXPECT_EQ(grey(n / 2 + 3, n / 2 - 3), 255);
}

// A projector that nothing in the view receives makes no tile: the others keep the tiles the full allocation gives
// them, and with none seen no target is bound at all.
TEST_F(MeshTest, UnseenProjectorsMakeNoTileAndLeaveTheOthersTilesInPlace) {
    Mesh* caster = MakeMesh("UNSEENCAST", CreateMaterial(nullptr, 0, 0, 1, 0, 0), 1);
    for (int i = 0; i < 3; ++i) {
        gProjectors[i] = LightProjector{};
        gProjectors[i].position[2] = 10;
        gProjectors[i].kind = uint8_t(i == 2);
        LightListAdd(gProjectors[i], caster, 0);
    }
    RenderShadowTextures(3, 32);
    std::string all[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(GetProjectorTexture(i), nullptr);
        all[i] = GetProjectorTexture(i)->name;
    }
    ASSERT_NE(all[0], all[2]);
    gProjectors[1].unseen = 1;
    state_->ClearRecord();
    RenderShadowTextures(3, 32);
    EXPECT_EQ(ShadowFailureCode(), 0);
    EXPECT_EQ(ActiveProjectorCount(), 3);
    EXPECT_EQ(GetProjectorTexture(1), nullptr);
    ASSERT_NE(GetProjectorTexture(0), nullptr);
    ASSERT_NE(GetProjectorTexture(2), nullptr);
    EXPECT_EQ(GetProjectorTexture(0)->name, all[0]);
    EXPECT_EQ(GetProjectorTexture(2)->name, all[2]);
    const auto locks = [this] { return state_->calls[size_t(gfx::NullCall::Lock)]; };
    for (LightProjector& p : gProjectors) p.unseen = 1;
    state_->ClearRecord();
    const int locksBefore = locks();
    RenderShadowTextures(3, 32);
    EXPECT_EQ(ShadowFailureCode(), 0);
    EXPECT_EQ(ActiveProjectorCount(), 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(GetProjectorTexture(i), nullptr);
    EXPECT_EQ(locks(), locksBefore) << "no tile is written";
    ResetShadowState();
}

TEST_F(MeshTest, AFailedShadowPassStopsShadowsForGood) {
    LightProjector& p = gProjectors[0];
    p = LightProjector{};
    p.position[2] = 10;
    const struct {
        gfx::NullCall call;
        int code;
    } cases[] = {{gfx::NullCall::CreateTexture, 5}, {gfx::NullCall::Lock, 4}};
    for (const auto& c : cases) {
        ResetShadowState();
        FreeAllTextures();
        script_.failures = {{c.call, 0, gfx::Result::InvalidCall}};
        ShutdownGraphics();
        MakeDevice();
        RenderShadowTextures(1, 32);
        EXPECT_EQ(ShadowFailureCode(), c.code);
        EXPECT_EQ(ActiveProjectorCount(), 0);
        script_.failures.clear();
        ShutdownGraphics();
        MakeDevice();
        state_->ClearRecord();
        const int created = state_->calls[size_t(gfx::NullCall::CreateTexture)];
        RenderShadowTextures(1, 32);  // shadows stay off
        EXPECT_EQ(ActiveProjectorCount(), 0);
        EXPECT_EQ(state_->calls[size_t(gfx::NullCall::CreateTexture)], created);
    }
    ResetShadowState();
}

TEST_F(MeshTest, CameraConstantsRunFromFullLightToTheDarkSide) {
    ShaderObject o;
    const float a[4] = {0.25f, 0.5f, 1.0f, 1.0f}, b[4] = {0.8f, 0.6f, 0.4f, 1.0f};
    std::memcpy(o.ambient, a, sizeof a);
    std::memcpy(o.light, b, sizeof b);
    state_->ClearRecord();
    SetShaderObject(&o);
    const std::vector<float>* c8 = nullptr;
    const std::vector<float>* c9 = nullptr;
    for (const gfx::NullEvent& e : state_->record) {
        if (e.call != gfx::NullCall::SetVertexShaderConstant) continue;
        if (e.a == 8) c8 = &e.floats;
        if (e.a == 9) c9 = &e.floats;
    }
    ASSERT_TRUE(c8 && c9);
    for (int k = 0; k < 3; ++k) {
        // c8 + c9 is the full light B, c8 - c9 the dark side A x B.
        EXPECT_NEAR((*c8)[size_t(k)] + (*c9)[size_t(k)], b[k], 1e-6);
        EXPECT_NEAR((*c8)[size_t(k)] - (*c9)[size_t(k)], a[k] * b[k], 1e-6);
    }
    ClearShaderObject();
}

// The default light map: 8 x 8 texels of half the scene's scaled light, 255 from 510 on; doubled (the texel of
// twice the byte, Red 100 -> 25 of 31) unless lighting is over-bright. A device reset's freed textures are not
// freed again.
TEST_F(MeshTest, DefaultLightMapIsHalfTheSceneLight) {
    const struct {
        int sun[3];
        int overBright;
        uint16_t texel;
    } cases[] = {
        {{200, 100, 0}, 1, uint16_t((100 / 8) << 10 | (50 / 8) << 5)},
        {{200, 100, 0}, 0, uint16_t((100 / 4) << 10 | (50 / 4) << 5)},
        {{510, 600, 64}, 1, uint16_t(31 << 10 | 31 << 5 | 32 / 8)},
    };
    const SceneLight saved = gSceneLight;
    const int savedOverBright = gOverBright;
    for (const auto& c : cases) {
        for (int k = 0; k < 3; ++k) gSceneLight.sun[k] = c.sun[k];
        gOverBright = c.overBright;
        ASSERT_TRUE(CreateDefaultLightMap());
        ASSERT_EQ(gLightMap.textureCount, 1);
        ASSERT_NE(gLightMap.textures[0], nullptr);
        gfx::LockedRect r;
        ASSERT_EQ(gLightMap.textures[0]->texture->LockRect(0, r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(reinterpret_cast<const uint16_t*>(r.bits + size_t(y) * r.pitch)[x], c.texel) << x << "," << y;
        gLightMap.textures[0]->texture->UnlockRect(0);
    }
    FreeLightMap();
    EXPECT_EQ(gLightMap.textureCount, 0);
    EXPECT_EQ(FindTexture("!!LMAP00"), nullptr);
    // Made again after every texture went with the device: the old pointers are dropped, not freed.
    ASSERT_TRUE(CreateDefaultLightMap());
    FreeAllTextures();
    ASSERT_TRUE(CreateDefaultLightMap());
    EXPECT_NE(FindTexture("!!LMAP00"), nullptr);
    FreeLightMap();
    gSceneLight = saved;
    gOverBright = savedOverBright;
}

TEST_F(MeshTest, LightMapSegmentsWrapAndSaturate) {
    // 1000 rows at tile 512, overlap 32: step 480, three segments side by side in one texture.
    std::vector<uint8_t> image(size_t(32) * 1000 * 4);
    for (int r = 0; r < 1000; ++r) image[size_t(r) * 32 * 4] = uint8_t(r % 251);
    LightMap map;
    map.Init();
    ASSERT_TRUE(map.Create(false, 32, 1000, image.data(), 512, 32));
    EXPECT_EQ(map.step, 480);
    EXPECT_EQ(map.segmentCount, 3);
    EXPECT_EQ(map.segmentsPerTexture, 16);
    EXPECT_EQ(map.textureCount, 1);
    int tex, x, y;
    ASSERT_TRUE(map.Locate(700, 0, tex, x, y));
    EXPECT_EQ(tex, 0);
    EXPECT_EQ(x, 32);
    EXPECT_EQ(y, 220);
    gfx::LockedRect r;
    ASSERT_EQ(map.textures[0]->texture->LockRect(0, r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
    auto texel = [&r](int tx, int ty) { return reinterpret_cast<const uint16_t*>(r.bits + size_t(ty) * r.pitch)[tx]; };
    EXPECT_EQ(texel(32, 220), LightMapTexel(false, uint8_t(700 % 251), 0, 0));
    // The third segment starts at row 960 and wraps to row 0 after row 999.
    EXPECT_EQ(texel(64, 0), LightMapTexel(false, uint8_t(960 % 251), 0, 0));
    EXPECT_EQ(texel(64, 40), LightMapTexel(false, 0, 0, 0));
    EXPECT_EQ(texel(64, 41), LightMapTexel(false, 1, 0, 0));
    map.textures[0]->texture->UnlockRect(0);
    map.Free();
    EXPECT_EQ(map.textureCount, 0);
    // Red 200 is 25 without doubling and saturates at 31 with it.
    EXPECT_EQ(LightMapTexel(false, 200, 0, 0), 25 << 10);
    EXPECT_EQ(LightMapTexel(true, 200, 0, 0), 31 << 10);
    EXPECT_EQ(ClampTo31(-5), 0);
    EXPECT_EQ(ClampTo31(40), 31);
    // A width of 0 or wider than a tile is refused rather than dividing by zero.
    EXPECT_FALSE(map.Create(false, 0, 10, image.data(), 512, 32));
    EXPECT_FALSE(map.Create(false, 600, 10, image.data(), 512, 32));
}

TEST_F(MeshTest, LightMapSecondSegmentOfAShortImage) {
    // h = 600: the second segment holds rows 480 to 599, then 0 to 391.
    std::vector<uint8_t> image(size_t(8) * 600 * 4);
    for (int r = 0; r < 600; ++r) image[size_t(r) * 8 * 4 + 1] = uint8_t(r % 200);
    LightMap map;
    ASSERT_TRUE(map.Create(false, 8, 600, image.data(), 512, 32));
    gfx::LockedRect r;
    ASSERT_EQ(map.textures[0]->texture->LockRect(0, r, nullptr, gfx::LockReadOnly), gfx::Result::Ok);
    auto texel = [&r](int tx, int ty) { return reinterpret_cast<const uint16_t*>(r.bits + size_t(ty) * r.pitch)[tx]; };
    EXPECT_EQ(texel(8, 0), LightMapTexel(false, 0, uint8_t(480 % 200), 0));
    EXPECT_EQ(texel(8, 119), LightMapTexel(false, 0, uint8_t(599 % 200), 0));
    EXPECT_EQ(texel(8, 120), LightMapTexel(false, 0, 0, 0));
    EXPECT_EQ(texel(8, 511), LightMapTexel(false, 0, uint8_t(391 % 200), 0));
    map.textures[0]->texture->UnlockRect(0);
    map.Free();
}

TEST(MatrixFunctions, ProductMayWriteIntoAnOperandAndTransposeInvertRoundTrip) {
    gfx::Matrix a, b;
    SetScaleMatrix(a, 2, 3, 4);
    a.m[3][0] = 5;
    SetIdentity(b);
    b.m[0][1] = 1;
    gfx::Matrix expect;
    MultiplyMatrix(a, expect, b);
    MultiplyMatrix(a, a, b);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(a.m[i][j], expect.m[i][j]);
    EXPECT_FLOAT_EQ(a.m[0][1], 2);  // row 0 (2, 0, 0, 0) times column 1 (1, 1, 0, 0)
    EXPECT_FLOAT_EQ(a.m[3][1], 5);
    gfx::Matrix inv;
    InvertMatrixTo(inv, a);
    gfx::Matrix id;
    MultiplyMatrix(a, id, inv);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(id.m[i][j], i == j ? 1 : 0, 1e-5);
    gfx::Matrix t = a;
    TransposeMatrix(t);
    EXPECT_FLOAT_EQ(t.m[1][3], a.m[3][1]);
    ScaleMatrixColumns(t, 2, 1, 1);
    EXPECT_FLOAT_EQ(t.m[0][0], 2 * a.m[0][0]);
}

}  // namespace

namespace {

// Lit passes: the projectors of an instance within the pass maximum go into the first draw, the rest into extra
// passes that multiply the picture (blend zero / source colour, depth equal), then the states return.
TEST_F(MeshTest, LitPassesSplitProjectorsBetweenTheFirstDrawAndExtraPasses) {
    Mesh* caster = MakeMesh("LITCAST", CreateMaterial(nullptr, 0, 0, 1, 0, 0), 1);
    for (int i = 0; i < 3; ++i) {
        gProjectors[i] = LightProjector{};
        gProjectors[i].position[2] = 10;
        LightListAdd(gProjectors[i], caster, 0);
    }
    RenderShadowTextures(3, 32);
    ASSERT_EQ(ActiveProjectorCount(), 3);
    Material* plain = CreateMaterial(nullptr, 0, 0, 1, 0, 0);
    Mesh* receiver = MakeMesh("RECEIVER", plain, 2);
    const struct {
        uint32_t mask;
        int maxProjectors;
        int firstKind;         // shader of the first draw
        int extraDraws;        // draws with depth EQUAL
    } rows[] = {
        {0x7, 2, 2, 1},  // three projectors, two at a time: two first, one in an extra pass
        {0x1, 2, 1, 0},  // one projector: one draw, nothing more
        {0x3, 2, 2, 0},
        {0x7, 1, 1, 1},  // the pass maximum takes one; the extra pass takes the other two together
    };
    for (const auto& r : rows) {
        ForgetVertexShader();
        FlushRenderStates();
        state_->ClearRecord();
        receiver->SetInstanceLights(1, r.mask);
        receiver->DrawLit(r.maxProjectors);
        FlushRenderStates();
        std::vector<uint32_t> shaders;
        int draws = 0, equalDraws = 0;
        uint32_t zfunc = gfx::CmpLessEqual;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsZFunc) zfunc = e.value;
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) {
                ++draws;
                shaders.push_back(e.draw.shader);
                if (zfunc == gfx::CmpEqual) ++equalDraws;
                EXPECT_EQ(e.draw.startIndex, 3u);  // instance 1 only
            }
        }
        ASSERT_GE(draws, 1) << "mask " << r.mask;
        EXPECT_EQ(shaders[0], ShaderHandle(r.firstKind, 1)) << "mask " << r.mask;
        EXPECT_EQ(equalDraws, r.extraDraws) << "mask " << r.mask;
        EXPECT_EQ(draws, 1 + r.extraDraws) << "mask " << r.mask;
        // Everything is back for the next draw.
        EXPECT_EQ(RequestedRenderState(gfx::RsZFunc), uint32_t(gfx::CmpLessEqual));
        EXPECT_EQ(RequestedRenderState(gfx::RsAlphaBlendEnable), 0u);
        EXPECT_EQ(receiver->firstLit, receiver->instanceCount);
    }
    ResetShadowState();
}

}  // namespace

namespace {

// The extra passes of a receiver keep to the pixels their projectors can change. The receiver is a 100 m square
// of ground seen through an orthographic camera that puts x = -50..50 m on columns 0..800 and y = 50..-50 m on
// rows 0..600 (8 and 6 pixels a metre); projector 2's tile lies on x 10..20, y 5..15 (columns 480..560, rows
// 210..270). Projectors 0 and 1 go into the first draw, which always covers the whole square.
TEST_F(MeshTest, ExtraProjectorPassesAreScissoredToTheTilesReach) {
    const TransformState savedTransforms = CastersUnderTheGroundCamera("REACHCAST", 3);
    ASSERT_EQ(ActiveProjectorCount(), 3);
    // The tile of projector 2 over a 10 m square from (x0, y0): s = (x - x0) / 10, t = (y - y0) / 10.
    auto placeTile = [](float x0, float y0) {
        gfx::Matrix& m = gProjectors[2].textureMatrix;
        m = gfx::Matrix{};
        m.m[0][0] = m.m[1][1] = 0.1f;
        m.m[3][0] = -x0 / 10;
        m.m[3][1] = -y0 / 10;
    };
    auto makeGround = [this](const char* name, Material* material) {
        Mesh* m = GetMesh(name);
        m->CreateParts(1, 1);
        m->SetPartMaterial(0, material, MaterialFormatIndex);
        m->AddInstance();
        MeshPart& p = m->parts[0];
        for (int i = 0; i < 4; ++i) p.AddVertex(MeshVertex{i & 1 ? 50.0f : -50.0f, i & 2 ? 50.0f : -50.0f, 0});
        p.AddTriangle(0, 1, 3);
        p.AddTriangle(0, 3, 2);
        m->CloseInstances();
        EXPECT_TRUE(m->BuildInstanceBounds(false));
        return m;
    };
    Mesh* plain = makeGround("GROUNDPLAIN", CreateMaterial(nullptr, 0, 0, 1, 0, 0));
    Mesh* doubled = makeGround("GROUNDDOUBLE", CreateMaterial(nullptr, 1, 0, 1, 0, 0));
    const uint32_t borderCaps = gDeviceState.caps.textureAddressCaps;
    enum Expect { Clipped, Whole, Skipped };
    const struct Row {
        const char* what;
        Mesh* receiver;
        float tileX, tileY;
        bool border;
        Expect expect;
    } rows[] = {
        {"tile on the ground", plain, 10, 5, true, Clipped},
        {"tile beside the ground", plain, 60, 5, true, Skipped},
        {"doubling pass", doubled, 10, 5, true, Whole},
        {"no border colour", plain, 10, 5, false, Whole},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        placeTile(r.tileX, r.tileY);
        gDeviceState.caps.textureAddressCaps = r.border ? borderCaps : 0;
        ForgetVertexShader();
        FlushRenderStates();
        state_->ClearRecord();
        r.receiver->SetInstanceLights(0, 0x7);
        r.receiver->DrawLit(2);
        FlushRenderStates();
        bool scissorOn = false;
        gfx::Rect scissor;
        int draws = 0;
        std::vector<std::pair<bool, gfx::Rect>> atDraw;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetScissorRect) {
                scissorOn = e.a != 0;
                if (scissorOn && e.floats.size() == 4)
                    scissor = gfx::Rect{int32_t(e.floats[0]), int32_t(e.floats[1]), int32_t(e.floats[2]),
                                        int32_t(e.floats[3])};
            }
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) {
                ++draws;
                atDraw.emplace_back(scissorOn, scissor);
            }
        }
        EXPECT_FALSE(scissorOn) << "the scissor is left on";
        ASSERT_EQ(draws, r.expect == Skipped ? 1 : 2);
        EXPECT_FALSE(atDraw[0].first) << "the first draw is scissored";
        if (r.expect == Whole) {
            EXPECT_FALSE(atDraw[1].first);
        }
        if (r.expect == Clipped) {
            ASSERT_TRUE(atDraw[1].first);
            const gfx::Rect& s = atDraw[1].second;
            // Holds the tile's square, and no more than a metre and two pixels beyond it.
            EXPECT_LE(s.left, 480);
            EXPECT_GE(s.right, 560);
            EXPECT_LE(s.top, 210);
            EXPECT_GE(s.bottom, 270);
            EXPECT_GE(s.left, 480 - 8 - 2);
            EXPECT_LE(s.right, 560 + 8 + 2);
            EXPECT_GE(s.top, 210 - 6 - 2);
            EXPECT_LE(s.bottom, 270 + 6 + 2);
        }
    }
    gDeviceState.caps.textureAddressCaps = borderCaps;
    gTransforms = savedTransforms;
    ResetShadowState();
}

// The reach of a tile on a receiver that is not flat follows its heights. A ramp rising half a metre per metre
// along x (z = (x - 10) / 2 from x = 10 to 40) under a tile whose coordinates lean with the height, as a slanting
// light gives (s = (x - z - 10) / 10): the tile covers the ramp where x - z runs 10..20, x 10..30. Taken at the
// ground's height alone it would seem to end at x 20; the box of its reach at heights 0..15 (x 9..36 with the
// margin) meets the ramp on x 10..36.
TEST_F(MeshTest, TheTilesReachOnASlopeFollowsItsHeights) {
    const TransformState savedTransforms = CastersUnderTheGroundCamera("SLOPECAST", 1);
    ASSERT_EQ(ActiveProjectorCount(), 1);
    gfx::Matrix& t = gProjectors[0].textureMatrix;
    t = gfx::Matrix{};
    t.m[0][0] = t.m[1][1] = 0.1f;
    t.m[2][0] = -0.1f;
    t.m[3][0] = -1.0f;
    t.m[3][1] = 0.5f;
    Mesh* ramp = GetMesh("RAMP");
    ramp->CreateParts(1, 1);
    ramp->SetPartMaterial(0, CreateMaterial(nullptr, 0, 0, 1, 0, 0), MaterialFormatIndex);
    ramp->AddInstance();
    MeshPart& p = ramp->parts[0];
    for (int i = 0; i < 4; ++i) {
        const float x = i & 1 ? 40.0f : 10.0f;
        p.AddVertex(MeshVertex{x, i & 2 ? 20.0f : -20.0f, (x - 10) / 2});
    }
    p.AddTriangle(0, 1, 3);
    p.AddTriangle(0, 3, 2);
    ramp->CloseInstances();
    ASSERT_TRUE(ramp->BuildInstanceBounds(false));
    gfx::Rect r;
    ASSERT_TRUE(ProjectorScissorRect(ramp->parts[0], 0, 1u, r));
    // Columns 400 + 8x: x 10..30 is 480..640, x 36 column 688; rows 300 - 6y: y -5..5 is 270..330.
    EXPECT_LE(r.left, 480);
    EXPECT_GE(r.right, 640);
    EXPECT_GE(r.left, 480 - 2);
    EXPECT_LE(r.right, 688 + 2);
    EXPECT_LE(r.top, 270);
    EXPECT_GE(r.bottom, 330);
    // A perspective camera (depth along z) whose eye stands 2 m up, among the ramp's heights: the ramp's higher
    // part lies behind it, so there is no rectangle to give.
    gTransforms.projection.m[2][3] = 1.0f;
    gTransforms.projection.m[3][3] = 0.0f;
    gTransforms.view.m[3][2] = -2.0f;
    EXPECT_FALSE(ProjectorScissorRect(ramp->parts[0], 0, 1u, r));
    gTransforms = savedTransforms;
    ResetShadowState();
}

}  // namespace

namespace {

// A textured receiver draws its shadows in two draws of the whole instance, which the plain picture equals where
// no projector reaches: it is drawn plain first, then those two draws keep to the reach of all its projectors
// together, and the passes between them to their own. Same camera and ground as above; the tiles lie on x -30..-20,
// y 5..15 (projector 0), x 10..20, y 5..15 (1) and x 10..20, y -25..-15 (2): together columns 160..560, rows
// 210..450; projectors 1 and 2, which share the pass between, columns 480..560, rows 210..450.
TEST_F(MeshTest, TexturedReceiversDrawPlainThenTheirShadowsWithinTheirReach) {
    const TransformState savedTransforms = CastersUnderTheGroundCamera("TEXCAST", 3);
    ASSERT_EQ(ActiveProjectorCount(), 3);
    auto placeTiles = [](float shift) {
        const float corners[3][2] = {{-30, 5}, {10, 5}, {10, -25}};
        for (int k = 0; k < 3; ++k) {
            gfx::Matrix& m = gProjectors[k].textureMatrix;
            m = gfx::Matrix{};
            m.m[0][0] = m.m[1][1] = 0.1f;
            m.m[3][0] = -(corners[k][0] + shift) / 10;
            m.m[3][1] = -corners[k][1] / 10;
        }
    };
    Texture* texture = nullptr;
    ASSERT_EQ(CreateTextureEntry("GROUNDTEX", 4, 4, gfx::FmtX8R8G8B8, texture, false, 0, 1, 0), 0);
    Mesh* ground = GetMesh("GROUNDTEXTURED");
    ground->CreateParts(1, 1);
    ground->SetPartMaterial(0, CreateMaterial(texture, 0, 0, 1, 0, 0), MaterialFormatIndex);
    ground->AddInstance();
    MeshPart& part = ground->parts[0];
    for (int i = 0; i < 4; ++i) part.AddVertex(MeshVertex{i & 1 ? 50.0f : -50.0f, i & 2 ? 50.0f : -50.0f, 0});
    part.AddTriangle(0, 1, 3);
    part.AddTriangle(0, 3, 2);
    ground->CloseInstances();
    ASSERT_TRUE(ground->BuildInstanceBounds(false));
    struct Drawn {
        bool scissored;
        gfx::Rect rect;
        uint32_t shader;
    };
    auto draw = [&] {
        ForgetVertexShader();
        FlushRenderStates();
        state_->ClearRecord();
        ground->SetInstanceLights(0, 0x7);
        ground->DrawLit(2);
        FlushRenderStates();
        std::vector<Drawn> out;
        bool on = false;
        gfx::Rect rect;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetScissorRect) {
                on = e.a != 0;
                if (on && e.floats.size() == 4)
                    rect = gfx::Rect{int32_t(e.floats[0]), int32_t(e.floats[1]), int32_t(e.floats[2]),
                                     int32_t(e.floats[3])};
            }
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) out.push_back({on, rect, e.draw.shader});
        }
        EXPECT_FALSE(on) << "the scissor is left on";
        return out;
    };
    auto holds = [](const gfx::Rect& r, int left, int top, int right, int bottom, int dx, int dy) {
        return r.left <= left && r.right >= right && r.top <= top && r.bottom >= bottom && r.left >= left - dx - 2 &&
               r.right <= right + dx + 2 && r.top >= top - dy - 2 && r.bottom <= bottom + dy + 2;
    };
    placeTiles(0);
    std::vector<Drawn> drawn = draw();
    // Plain, the sun through projector 0, projectors 1 and 2 multiplied in, the rest of the light added.
    ASSERT_EQ(drawn.size(), 4u);
    EXPECT_FALSE(drawn[0].scissored);
    EXPECT_EQ(drawn[0].shader, ShaderHandle(0, 1));
    EXPECT_EQ(drawn[1].shader, ShaderHandle(6, 1));
    EXPECT_EQ(drawn[3].shader, ShaderHandle(7, 1));
    for (int k : {1, 3}) {
        ASSERT_TRUE(drawn[size_t(k)].scissored) << k;
        EXPECT_TRUE(holds(drawn[size_t(k)].rect, 160, 210, 560, 450, 8, 6)) << k;
    }
    ASSERT_TRUE(drawn[2].scissored);
    EXPECT_TRUE(holds(drawn[2].rect, 480, 210, 560, 450, 8, 6));
    // Every tile 100 m to the side: the plain draw alone.
    placeTiles(100);
    drawn = draw();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_FALSE(drawn[0].scissored);
    EXPECT_EQ(drawn[0].shader, ShaderHandle(0, 1));
    // Without the scissor: the two whole draws and the pass between them, as before.
    gProjectorScissor = false;
    placeTiles(0);
    drawn = draw();
    gProjectorScissor = true;
    ASSERT_EQ(drawn.size(), 3u);
    for (const Drawn& d : drawn) EXPECT_FALSE(d.scissored);
    EXPECT_EQ(drawn[0].shader, ShaderHandle(6, 1));
    gTransforms = savedTransforms;
    ResetShadowState();
}

}  // namespace
