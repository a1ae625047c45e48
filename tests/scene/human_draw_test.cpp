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
#include "scene/camera.h"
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
    // The figure entry of a model with every level's batches given the fixture's Material (built without a device).
    FigureEntry& DriverEntryWithMaterial(int model) {
        FigureEntry& entry = gHumanSystem.figures.at(size_t(model));
        for (auto& level : entry.levels)
            if (level)
                for (RenderBatch& b : level->batches) b.material = material_;
        return entry;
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
    FigureEntry& entry = DriverEntryWithMaterial(driver);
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

// A world view as the scenery frame keeps it: the row-vector matrix for the device and the same transform in 16.16
// for the figures, from a heading and pitch (radians) and an eye (metres).
struct TestView {
    gfx::Matrix vm;
    FixedPlacement camera;
};
TestView MakeTestView(double heading, double pitch, const double eye[3]) {
    const double ch = std::cos(heading), sh = std::sin(heading), cp = std::cos(pitch), sp = std::sin(pitch);
    // Rows: the view's axes in world coordinates (a turn about z, then a tilt about the turned x).
    const double axes[3][3] = {{ch, sh, 0}, {-sh * cp, ch * cp, sp}, {sh * sp, -ch * sp, cp}};
    TestView v;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v.vm.m[j][i] = float(axes[i][j]);
        v.vm.m[3][i] = float(-(axes[i][0] * eye[0] + axes[i][1] * eye[1] + axes[i][2] * eye[2]));
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) v.camera.matrix.m[i][j] = int32_t(std::lround(v.vm.m[j][i] * 65536.0));
        (&v.camera.position.x)[i] = int32_t(std::lround(v.vm.m[3][i] * 65536.0));
    }
    return v;
}

struct DrawnVertex {
    float position[3];
    uint8_t colour[4];
    float uv[2];
};

// The corners of the recorded indexed draws, positions taken through `view` (row vectors) when given.
std::vector<DrawnVertex> DrawnVertices(const std::vector<gfx::NullEvent>& record, const gfx::Matrix* view) {
    std::vector<DrawnVertex> out;
    int draws = 0;
    for (const std::vector<uint8_t>& c : DrawnCorners(record, &draws)) {
        DrawnVertex v;
        if (c.size() < 24) {
            ADD_FAILURE() << "a corner of " << c.size() << " bytes";
            continue;
        }
        std::memcpy(v.position, c.data(), 12);
        std::memcpy(v.colour, c.data() + 12, 4);
        std::memcpy(v.uv, c.data() + 16, 8);
        if (view) {
            float p[3];
            for (int j = 0; j < 3; ++j)
                p[j] = v.position[0] * view->m[0][j] + v.position[1] * view->m[1][j] + v.position[2] * view->m[2][j] +
                       view->m[3][j];
            std::memcpy(v.position, p, sizeof p);
        }
        out.push_back(v);
    }
    return out;
}

void ExpectSameVertices(const std::vector<DrawnVertex>& a, const std::vector<DrawnVertex>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    ASSERT_FALSE(a.empty()) << what;
    int positionFaults = 0, colourFaults = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int k = 0; k < 3; ++k) positionFaults += std::fabs(a[i].position[k] - b[i].position[k]) > 2e-3f;
        for (int k = 0; k < 4; ++k) colourFaults += std::abs(int(a[i].colour[k]) - int(b[i].colour[k])) > 2;
        EXPECT_EQ(std::memcmp(a[i].uv, b[i].uv, sizeof a[i].uv), 0) << what << " corner " << i;
    }
    EXPECT_EQ(positionFaults, 0) << what;
    EXPECT_EQ(colourFaults, 0) << what;
}

TEST_F(HumanDraw, AFigureKeptBetweenFramesMatchesOneSkinnedAfreshAfterTheCameraMovesOrThePoseOrLevelChanges) {
    const int driver = FindHumanModelByKey(0);
    FigureEntry& entry = DriverEntryWithMaterial(driver);
    const Skeleton& k = *gHumanSystem.skeletons[size_t(entry.kind)];
    ASSERT_GE(k.animations[0].frames.size(), 2u);
    InstallWorldPeople();
    // A light from the side and above, so that colours vary with the normals.
    const FixedVec3 savedLight = gCamera->lightDirection;
    gCamera->lightDirection = {int32_t(0.48 * 65536), int32_t(-0.6 * 65536), int32_t(0.64 * 65536)};

    HumanFigure figure;
    figure.entry = &entry;
    figure.SetPose(nullptr, *k.set);
    figure.pose = k.animations[0].frames[1].keys;
    figure.matrix = PersonMatrix(2.1f, 1.05f);
    figure.position = {int32_t(31.5 * 65536), int32_t(-12.25 * 65536), int32_t(0.5 * 65536)};
    PersonChoice person;
    person.model = driver;
    person.figure = &figure;

    const double eyes[3][3] = {{28, -20, 2}, {36, -9, 3.5}, {25, -10, 1.2}};
    const TestView views[3] = {MakeTestView(0.2, -0.1, eyes[0]), MakeTestView(2.5, 0.3, eyes[1]),
                               MakeTestView(-1.3, -0.25, eyes[2])};
    // Frames as the race view draws them: a run under the world view transform. The first one skins the figure;
    // the later ones, from other places, must show what a fresh skinning into their view shows.
    auto drawInRun = [&](const TestView& v, float distance = 3.0f) {
        state_->ClearRecord();
        SetViewTransform(v.vm);
        gPeopleServices.beginFigureRun();
        EXPECT_TRUE(gPeopleServices.drawFigure(person, v.camera, distance));
        gPeopleServices.endFigureRun();
        return DrawnVertices(state_->record, &v.vm);
    };
    auto drawAfresh = [&](const TestView& v, float distance = 3.0f) {
        state_->ClearRecord();
        SetViewTransform(gfx::Matrix{});
        EXPECT_TRUE(gPeopleServices.drawFigure(person, v.camera, distance));
        return DrawnVertices(state_->record, nullptr);
    };
    for (const TestView& v : views) {
        const auto kept = drawInRun(v);
        ExpectSameVertices(kept, drawAfresh(v), "camera moved");
    }

    // A new pose is seen by the next frame, not the kept vertices of the old one.
    const auto before = drawInRun(views[1]);
    figure.pose = k.animations[0].frames[0].keys;
    const auto after = drawInRun(views[1]);
    ExpectSameVertices(after, drawAfresh(views[1]), "pose changed");
    ASSERT_EQ(before.size(), after.size());
    size_t moved = 0;
    for (size_t i = 0; i < after.size(); ++i)
        moved += std::memcmp(before[i].position, after[i].position, sizeof after[i].position) != 0;
    EXPECT_GT(moved, 0u);

    // So is a new placement.
    figure.position.x += 65536;
    ExpectSameVertices(drawInRun(views[2]), drawAfresh(views[2]), "figure moved");

    // And a coarser level once the figure is far, then the finer one again when it comes back.
    ASSERT_NE(PersonLevel(person, 3.0f), PersonLevel(person, 60.0f));
    ExpectSameVertices(drawInRun(views[2], 60.0f), drawAfresh(views[2], 60.0f), "coarser level");
    ExpectSameVertices(drawInRun(views[0]), drawAfresh(views[0]), "finer level again");

    gCamera->lightDirection = savedLight;
    SetViewTransform(gfx::Matrix{});
}

}  // namespace
