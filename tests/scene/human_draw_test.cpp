// A posed figure drawn through the graphics engine on the null device: every triangle of the level reaches the
// device, each vertex where its bone's key and the figure's placement put it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../graphics/engine_fixture.h"
#include "graphics/render_object.h"
#include "graphics/transforms.h"
#include "physics/box_body.h"
#include "scene/human_figure.h"
#include "scene/human_system.h"
#include "support/generated_content.h"
#include "support/working_folder.h"

namespace {

GeneratedContent gContent;

class HumanDraw : public NullEngine {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        ResetHumanSystem();
        {
            ScopedWorkingFolder here(gContent.Root());
            ASSERT_TRUE(LoadHumanSystem(nullptr));
        }
        NullEngine::SetUp();
        MakeDevice();
        ASSERT_EQ(BeginFrame(), 0);
        StartScene();
        SetProjection(1.0f, 0.5f, 100.0f, 0, 0);
        material_ = CreateMaterial(nullptr, 0, 0, 0, 0, 0);
        state_->ClearRecord();
    }
    void TearDown() override {
        FinishScene();
        NullEngine::TearDown();
        ResetHumanSystem();
    }
    Material* material_ = nullptr;
};

TEST_F(HumanDraw, EveryVertexFollowsItsBoneAndTheFigure) {
    const int driver = FindHumanModelByKey(0);
    FigureEntry& entry = gHumanSystem.figures[size_t(driver)];
    RenderObject& level = *entry.levels[0];
    for (RenderBatch& b : level.batches) b.material = material_;  // built without a device
    const Skeleton& k = *gHumanSystem.skeletons[size_t(entry.kind)];

    HumanFigure figure;
    figure.entry = &entry;
    figure.SetPose(nullptr, *k.set);
    figure.pose = k.animations[0].frames[1].keys;  // a steering key set
    figure.matrix = FloatMat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // a quarter turn about z
    figure.position = {65536, 2 * 65536, 10 * 65536};
    const FixedPlacement camera{{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}}, {0, 0, 0}};
    figure.Draw(camera, 0);

    std::vector<const gfx::NullEvent*> draws;
    uint32_t triangles = 0;
    for (const gfx::NullEvent& e : state_->record)
        if (e.call == gfx::NullCall::DrawIndexedPrimitive || e.call == gfx::NullCall::DrawPrimitive) {
            draws.push_back(&e);
            triangles += e.draw.primitiveCount;
        }
    EXPECT_EQ(int(triangles), level.GetTriangleCount());
    ASSERT_FALSE(draws.empty());

    // The first batch's vertices in order, worked out in doubles: key matrix x local + key position, then the
    // figure's matrix and position.
    const gfx::NullDrawInfo& d = draws[0]->draw;
    ASSERT_GT(d.stride, 12u);
    const size_t count = std::min<size_t>(d.vertices.size() / d.stride, size_t(level.batches[0].vertexCount));
    ASSERT_GT(count, 8u);
    for (size_t i = 0; i < count; ++i) {
        const BuildVertex& v = level.vertices[i];
        const AnimationKey& key = figure.pose.at(v.transformIndex);
        const double local[3] = {v.position.x / 65536.0, v.position.y / 65536.0, v.position.z / 65536.0};
        const double keyPos[3] = {key.position.x / 65536.0, key.position.y / 65536.0, key.position.z / 65536.0};
        const double figPos[3] = {1, 2, 10};
        double posed[3], placed[3];
        for (int r = 0; r < 3; ++r) {
            posed[r] = keyPos[r];
            for (int c = 0; c < 3; ++c) posed[r] += key.matrix.m[r][c] * local[c];
        }
        for (int r = 0; r < 3; ++r) {
            placed[r] = figPos[r];
            for (int c = 0; c < 3; ++c) placed[r] += figure.matrix.m[r][c] * posed[c];
        }
        float drawn[3];
        std::memcpy(drawn, d.vertices.data() + i * d.stride, sizeof drawn);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(drawn[a], placed[a], 2e-3) << "vertex " << i << " axis " << a;
    }
}

}  // namespace
