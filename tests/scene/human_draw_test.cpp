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
#include "scene/world_people.h"
#include "world/scenery.h"
#include "world/world_object.h"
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

// The triangles of the recorded indexed draws, each corner as the vertex bytes it reads, in draw order.
std::vector<std::vector<uint8_t>> DrawnCorners(const std::vector<gfx::NullEvent>& record, int* drawCount) {
    std::vector<std::vector<uint8_t>> corners;
    *drawCount = 0;
    for (const gfx::NullEvent& e : record) {
        if (e.call != gfx::NullCall::DrawIndexedPrimitive) continue;
        ++*drawCount;
        const gfx::NullDrawInfo& d = e.draw;
        for (uint32_t index : d.indices) {
            const size_t at = size_t(index - d.minIndex) * d.stride;
            if (at + d.stride > d.vertices.size()) {
                ADD_FAILURE() << "index " << index << " reads past the draw's vertices";
                continue;
            }
            corners.emplace_back(d.vertices.begin() + long(at), d.vertices.begin() + long(at + d.stride));
        }
    }
    return corners;
}

TEST_F(HumanDraw, PeopleDrawnInARunShareDrawsAndKeepEveryTriangle) {
    const int driver = FindHumanModelByKey(0);
    FigureEntry& entry = gHumanSystem.figures[size_t(driver)];
    for (auto& level : entry.levels)
        if (level)
            for (RenderBatch& b : level->batches) b.material = material_;
    const Skeleton& k = *gHumanSystem.skeletons[size_t(entry.kind)];
    InstallWorldPeople();

    // Three people at different places and headings, the last far enough for a coarser level.
    HumanFigure figures[3];
    PersonChoice people[3];
    const float distances[3] = {2.0f, 5.0f, 60.0f};
    for (int i = 0; i < 3; ++i) {
        figures[i].entry = &entry;
        figures[i].SetPose(nullptr, *k.set);
        figures[i].matrix = PersonMatrix(0.7f * float(i), 1.0f);
        figures[i].position = {65536 * i, 3 * 65536, 65536 * (4 + 20 * i)};
        people[i].model = driver;
        people[i].figure = &figures[i];
    }
    ASSERT_NE(PersonLevel(people[0], distances[0]), PersonLevel(people[2], distances[2]));
    const FixedPlacement camera{{{{65536, 0, 0}, {0, 65536, 0}, {0, 0, 65536}}}, {0, 0, 0}};
    gfx::Matrix view;
    view.m[3][2] = 7.0f;  // any view but the identity: the run must put it back
    SetViewTransform(view);

    for (int i = 0; i < 3; ++i) ASSERT_TRUE(gPeopleServices.drawFigure(people[i], camera, distances[i]));
    int aloneDraws = 0;
    const auto alone = DrawnCorners(state_->record, &aloneDraws);
    state_->ClearRecord();

    gPeopleServices.beginFigureRun();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(gPeopleServices.drawFigure(people[i], camera, distances[i]));
    gPeopleServices.endFigureRun();
    int runDraws = 0;
    const auto run = DrawnCorners(state_->record, &runDraws);

    // One Material for every batch: the run is a single draw holding every triangle, corner for corner the same.
    EXPECT_GE(aloneDraws, 3);
    EXPECT_EQ(runDraws, 1);
    ASSERT_FALSE(alone.empty());
    EXPECT_TRUE(run == alone) << run.size() << " corners in the run, " << alone.size() << " alone";
    EXPECT_EQ(std::memcmp(gTransforms.view.m, view.m, sizeof view.m), 0);
    SetViewTransform(gfx::Matrix{});
}

}  // namespace
