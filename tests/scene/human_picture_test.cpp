// Pictures of the generated figures, skinned over their poses and drawn by the test's own CPU rasteriser: a
// standing marshal and a driver at both ends of the steering range, saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "graphics/render_object.h"
#include "physics/box_body.h"
#include "scene/human_figure.h"
#include "scene/human_system.h"
#include "support/cpu_raster.h"
#include "support/generated_content.h"
#include "support/working_folder.h"

namespace {

GeneratedContent gContent;
constexpr int Size = 200;
constexpr uint32_t Background = 0xFF204060;
constexpr double Distance = 4.0;  // m from the figure, looking at its front

// The entry's finest level, each vertex carried from its bone's axes by the pose key of that bone.
std::vector<uint32_t> Picture(const FigureEntry& entry, const std::vector<AnimationKey>& pose, double eyeZ) {
    cpuraster::Camera camera;
    camera.eye[0] = 0, camera.eye[1] = Distance, camera.eye[2] = eyeZ;
    camera.heading = 3.14159265358979;  // looking along -y, at the figure's face
    camera.width = camera.height = Size;
    cpuraster::Raster raster(camera, Background);
    const RenderObject& object = *entry.levels[0];
    std::vector<cpuraster::Vertex> placed;
    for (const BuildVertex& v : object.vertices) {
        const FixedPlacement bone = PlacementFromKey(pose.at(v.transformIndex));
        FixedVec3 p;
        TransformPoint(bone, v.position, p);
        placed.push_back({{p.x / 65536.0, p.y / 65536.0, p.z / 65536.0},
                          {double(v.group->red), double(v.group->green), double(v.group->blue)}});
    }
    for (const BuildTriangle& t : object.triangles) {
        // Both windings: the depth buffer keeps the nearest surface whichever way the build wound them.
        raster.Triangle(placed[t.index[0]], placed[t.index[1]], placed[t.index[2]]);
        raster.Triangle(placed[t.index[2]], placed[t.index[1]], placed[t.index[0]]);
    }
    return raster.Pixels();
}

// Mirrored about the picture's middle column: the rasteriser samples at whole pixel positions, so the view's
// centre line runs through column Size / 2.
std::vector<uint32_t> Flipped(const std::vector<uint32_t>& p) {
    std::vector<uint32_t> out(p.size(), Background);
    for (int y = 0; y < Size; ++y)
        for (int x = 1; x < Size; ++x) out[size_t(y * Size + x)] = p[size_t(y * Size + Size - x)];
    return out;
}

// Rows holding any figure pixel.
int FigureRows(const std::vector<uint32_t>& p) {
    int top = Size, bottom = -1;
    for (int y = 0; y < Size; ++y)
        for (int x = 0; x < Size; ++x)
            if (p[size_t(y * Size + x)] != Background) top = std::min(top, y), bottom = std::max(bottom, y);
    return bottom < top ? 0 : bottom - top + 1;
}

// Share of the pixels showing the figure in either picture that agree in both.
double FigureMatch(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int either = 0, same = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i] == Background && b[i] == Background) continue;
        ++either;
        same += a[i] == b[i] ? 1 : 0;
    }
    return either ? double(same) / either : 0.0;
}

void Save(const char* name, const std::vector<uint32_t>& p) { cpuraster::SavePng(name, p, Size, Size); }

class HumanPictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        ResetHumanSystem();
        ScopedWorkingFolder here(gContent.Root());
        ASSERT_TRUE(LoadHumanSystem(nullptr));
    }
    void TearDown() override { ResetHumanSystem(); }
};

TEST_F(HumanPictures, AStandingMarshalIsAsTallAsItsModelAndSymmetric) {
    const FigureEntry& marshal = *FindDefaultHumanModel();
    const Skeleton& k = *gHumanSystem.skeletons[size_t(marshal.kind)];
    HumanFigure figure;
    figure.SetPose(nullptr, *k.set);  // the skeleton as it stands
    const std::vector<uint32_t> p = Picture(marshal, figure.pose, 0.9);
    Save("human_standing.png", p);
    // Seen from 4 m with a view 4 m high: the model's size in metres is its height in 200ths of the picture.
    EXPECT_NEAR(FigureRows(p), marshal.value / (Distance * 1.0) * Size, 0.08 * marshal.value / Distance * Size);
    // Mirrored bodies stand at minus x exactly as their twins at plus x.
    EXPECT_GT(FigureMatch(p, Flipped(p)), 0.98);
}

TEST_F(HumanPictures, TheDriverTurnsTheWheelBothWays) {
    const int driver = FindHumanModelByKey(0);
    const FigureEntry& entry = gHumanSystem.figures[size_t(driver)];
    const Animation& steer = gHumanSystem.skeletons[size_t(entry.kind)]->animations[0];
    ASSERT_GE(steer.FrameCount(), 3);
    const std::vector<uint32_t> one = Picture(entry, steer.frames.front().keys, 0.5);
    const std::vector<uint32_t> other = Picture(entry, steer.frames.back().keys, 0.5);
    const std::vector<uint32_t> middle = Picture(entry, steer.frames[steer.frames.size() / 2].keys, 0.5);
    Save("human_steer_one_way.png", one);
    Save("human_steer_other_way.png", other);
    Save("human_steer_straight.png", middle);
    // Full lock one way is the mirror image of full lock the other way; straight ahead is symmetric.
    EXPECT_GT(FigureMatch(Flipped(one), other), 0.98);
    EXPECT_LT(FigureMatch(one, other), 0.9);
    EXPECT_GT(FigureMatch(middle, Flipped(middle)), 0.98);
    // Seated, from the head's top (0.9 m over the seat) to the heels a few centimetres below it and some 0.7 m
    // nearer: about 1 m, the lower part magnified by its nearness (0.4 m over the eye at 4 m, 0.55 m under it at
    // 3.3 m: some 1.07 m seen at 4 m); well under the standing 1.78 m.
    EXPECT_GT(FigureRows(middle), 0.95 / Distance * Size);
    EXPECT_LT(FigureRows(middle), 1.3 / Distance * Size);
}

}  // namespace
