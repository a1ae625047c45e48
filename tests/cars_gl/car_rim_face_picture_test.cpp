// A rim face drawn through the GL backend on the software rasteriser: the car beside the eye with and without a
// rim-face size; the pictures differ inside the square a pinhole projection of the wheel's own figures predicts
// (on the disc's ring) and nowhere outside it. Pictures are saved as PNG in the build folder.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/mesh.h"
#include "graphics/transforms.h"
#include "graphics/world_drawing.h"
#include "scene/car_drawing.h"
#include "scene/tyre_profile.h"
#include "support/drawn_car.h"
#include "support/generated_content.h"
#include "support/gl_engine.h"
#include "support/working_folder.h"

namespace {

constexpr int W = 160, H = 120;
constexpr uint32_t Sky = 0xFF203040u;

int Ch(uint32_t p, int k) { return int((p >> (16 - 8 * k)) & 255); }

class GlRimFace : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(StartGlEngine(W, H, &error)) << error;
        ASSERT_TRUE(content_.Ok());
        // The built-in pictures (the rim-face discs among them) of the build's game folder, read only.
        ScopedWorkingFolder game(content_.Root());
        ASSERT_TRUE(game.Ok());
        ASSERT_EQ(CreateBuiltInTextures(), 1);
        ASSERT_NE(gBuiltIn.discSolid, nullptr);
        ASSERT_NE(gBuiltIn.discSolid->texture, nullptr);
        gCarCulling = true;
        gCarDetailSuppressed = false;
    }
    void TearDown() override {
        FreeAllMeshes();
        StopGlEngine();
    }
    GeneratedContent content_;
};

TEST_F(GlRimFace, TheRimFaceShowsWhereItsSquareProjects) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    Car& car = *d.car;
    car.position = {0, 0, 0};
    const Wheel* right = nullptr;
    for (int i = 0; i < car.wheelCount; ++i) {
        car.wheels[i].angle = float(M_PI);  // no spin: the square stands upright
        if (car.wheels[i].side > 0.5f && car.wheels[i].axleIndex == 0) right = &car.wheels[i];
    }
    ASSERT_NE(right, nullptr);
    // The hub from the physics' own figures: attachment, the offset to the tyre's lowest point, up one radius.
    const double hx = right->attachmentOffset.x + right->centreOffset.x;
    const double hy = right->attachmentOffset.y + right->centreOffset.y;
    const double hz = right->attachmentOffset.z + right->centreOffset.z + car.axles[0].tyreRadius;
    const int sizeMm = 120, offsetMm = 100;
    const double a = sizeMm * 66 / 65536.0;
    const double plane = hx + car.wheelRecords[0].lateralOffset + (offsetMm + 10) * 66 / 65536.0;
    // Looking along -x from 1.5 m beside the wheel: heading 90 degrees travels towards -x.
    WorldView v;
    v.position[0] = float(hx + 1.5);
    v.position[1] = float(hy);
    v.position[2] = float(hz);
    v.heading = float(M_PI / 2);
    v.zoom = 1.0f;
    v.nearZ = 0.3f;
    v.farZ = 100.0f;
    auto shoot = [&](int size) {
        for (WheelDescription& w : car.wheelRecords) {
            w.rimFaceSize = uint8_t(size);
            w.rimFaceOffset = uint8_t(offsetMm);
        }
        EXPECT_TRUE(BeginWorldViewFrame(v, Sky));
        CarView view = MakeCarView(v);
        view.lightDirection[0] = 0.6f;
        view.lightDirection[1] = 0.0f;
        view.lightDirection[2] = 0.8f;
        EXPECT_TRUE(DrawCar(car, DrawOrdinary, view).drawn);
        DrawCarLateParts(car, true);
        EndFrame();
        return ReadGlBackBuffer();
    };
    const std::vector<uint32_t> bare = shoot(0);
    const std::vector<uint32_t> faced = shoot(sizeMm);
    ASSERT_EQ(bare.size(), size_t(W * H));
    ASSERT_EQ(faced.size(), size_t(W * H));
    SaveArgbPng("car_gl_rim_face_bare.png", bare, W, H);
    SaveArgbPng("car_gl_rim_face.png", faced, W, H);
    // A pinhole of the view: the picture is zoom x depth wide; x to the right is -y of the car seen from +x.
    const double depth = v.position[0] - plane, perMetre = W / (v.zoom * depth);
    int ring = 0, ringChanged = 0, outside = 0, outsideChanged = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const double sx = (x + 0.5 - W / 2.0) / perMetre / a, sy = (y + 0.5 - H / 2.0) / perMetre / a;
            const uint32_t p = faced[size_t(y) * W + x], q = bare[size_t(y) * W + x];
            bool changed = false;
            for (int k = 0; k < 3; ++k) changed = changed || std::abs(Ch(p, k) - Ch(q, k)) > 6;
            const double r = std::sqrt(sx * sx + sy * sy);
            if (r > 0.45 && r < 0.9) {
                ++ring;
                ringChanged += changed;
            }
            const double margin = 2.5 / perMetre / a;
            if (std::fabs(sx) > 1 + margin || std::fabs(sy) > 1 + margin) {
                ++outside;
                outsideChanged += changed;
            }
        }
    ASSERT_GT(ring, 200) << "the disc's ring covers a good part of the picture";
    EXPECT_GT(ringChanged, ring * 8 / 10) << "the disc shows over the wheel";
    EXPECT_LT(outsideChanged, outside / 200 + 2) << "and nothing outside its square";
    for (uint8_t m : car.rimFaceMarks) EXPECT_EQ(m, 0);
}

}  // namespace
