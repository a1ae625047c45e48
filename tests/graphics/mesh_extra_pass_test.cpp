// The additive pass of reflective mesh parts on the null device: which draws follow the normal one, with which
// shader, texture and specular state, for Materials with and without a texture and a second texture.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine_fixture.h"
#include "graphics/light_projectors.h"
#include "graphics/mesh.h"
#include "graphics/state_cache.h"
#include "graphics/vertex_buffers.h"
#include "graphics/vertex_shaders.h"

namespace {

class MeshExtraPass : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice();
        ASSERT_EQ(CreateBuiltInTextures(), 1);  // the plain texture that second texture 1 names
        ResetShadowState();
    }
    void TearDown() override {
        FreeAllMeshes();
        NullEngine::TearDown();
    }
};

struct Draw {
    uint32_t shader;
    std::string texture;  // on stage 0
    uint32_t specular;
};

}  // namespace

TEST_F(MeshExtraPass, ReflectivePartsGetTheirSecondTextureInTheAdditivePass) {
    Texture* t = nullptr;
    ASSERT_EQ(CreateTextureEntry("SHINY", 4, 4, gfx::FmtX8R8G8B8, t, false, 0, 1, 0), 0);
    ASSERT_NE(gBuiltIn.extraPassTexture, nullptr);
    const std::string plain = gBuiltIn.extraPassTexture->name;
    const struct Row {
        Texture* texture;
        int second;
        std::vector<int> extraKinds;  // shader kinds of the draws after the normal one
        std::vector<std::string> extraTextures;
        std::vector<uint32_t> specular;  // the specular switch at each extra draw
    } rows[] = {
        {nullptr, 1, {11}, {plain}, {1}},              // type 2: the second texture alone, with specular
        {t, 1, {7, 13}, {"SHINY", plain}, {0, 0}},     // type 3: the own texture, then the second over it
        {t, 0, {7}, {"SHINY"}, {0}},                   // no second texture: the own texture only
        {nullptr, 0, {5}, {""}, {0}},                  // nor a texture: the vertex colour
    };
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(n);
        Material* m = CreateMaterial(r.texture, 0, 1, 1, 0, r.second);
        char name[16];
        std::snprintf(name, sizeof name, "SHINE%d", n++);
        Mesh* mesh = GetMesh(name);
        mesh->CreateParts(1, 1);
        mesh->SetPartMaterial(0, m, MaterialFormatIndex);
        mesh->AddInstance();
        MeshPart& p = mesh->parts[0];
        p.AddTriangle(uint32_t(p.AddVertex(MeshVertex{0, 0, 0})), uint32_t(p.AddVertex(MeshVertex{1, 0, 0})),
                      uint32_t(p.AddVertex(MeshVertex{0, 1, 0})));
        mesh->CloseInstances();
        ASSERT_TRUE(mesh->BuildInstanceBounds(true));
        ResetTextureStages();
        QueueRenderState(gfx::RsSpecularEnable, 0);
        FlushRenderStates();
        state_->ClearRecord();
        mesh->SetInstanceLights(0, 0);
        mesh->DrawUnlitAll(false);
        FlushRenderStates();
        // What the device held at each draw.
        std::vector<Draw> draws;
        uint32_t shader = 0, specular = 0;
        std::string texture;
        for (const gfx::NullEvent& e : state_->record) {
            if (e.call == gfx::NullCall::SetVertexShader) shader = e.value;
            if (e.call == gfx::NullCall::SetTexture && e.a == 0) texture = e.name;
            if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsSpecularEnable) specular = e.value;
            if (e.call == gfx::NullCall::DrawIndexedPrimitive) draws.push_back({shader, texture, specular});
        }
        ASSERT_EQ(draws.size(), 1 + r.extraKinds.size());
        for (size_t i = 0; i < r.extraKinds.size(); ++i) {
            const Draw& d = draws[i + 1];
            EXPECT_EQ(d.shader, ShaderHandle(r.extraKinds[i], m->preLit + 2 * m->modulate2x)) << i;
            EXPECT_EQ(d.texture, r.extraTextures[i]) << i;
            EXPECT_EQ(d.specular, r.specular[i]) << i;
        }
        // The pass leaves specular off again.
        EXPECT_EQ(RequestedRenderState(gfx::RsSpecularEnable), 0u);
    }
}
