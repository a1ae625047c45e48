// The race view's scene pass with car drawing on the null device: the cars' late parts come after the world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "graphics/engine_fixture.h"
#include "graphics/transforms.h"
#include "race/game_session.h"
#include "race/race.h"
#include "scene/camera.h"
#include "scene/car_drawing.h"
#include "scene/car_meshes.h"
#include "scene/car_model.h"
#include "scene/scene_pass.h"
#include "support/drawn_car.h"
#include "world/world.h"

namespace {

bool Near(const gfx::Matrix& a, const gfx::Matrix& b) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (std::fabs(a.m[i][j] - b.m[i][j]) > 2e-3f) return false;
    return true;
}

class ScenePassOnDevice : public NullEngine {
protected:
    void SetUp() override {
        NullEngine::SetUp();
        MakeDevice(320, 240);
        gCarCulling = true;
        gCarDetailSuppressed = false;
    }
    void TearDown() override {
        gScenePassServices = ScenePassServices{};
        gWorldPtr = nullptr;
        gRace = nullptr;
        ResetCamera();
        NullEngine::TearDown();
    }
};

// The race view's scene pass: every car, then the world, then each car's late parts. The world's set-up sends its
// own projection; the alpha body (a body batch made alpha-blended) is drawn only after it.
TEST_F(ScenePassOnDevice, TheScenePassDrawsTheLatePartsAfterTheWorld) {
    DrawnCar d;
    ASSERT_TRUE(MakeDrawnCar(0, d));
    d.car->position = {0, 0, 0};
    CarDisplayModel* display = EnsureCarDisplayModel(*d.car);
    ASSERT_NE(display, nullptr);
    ASSERT_GE(display->lods[0]->batches.size(), 2u);
    display->lods[0]->batches.back().flags |= 32;
    // The camera 10 m behind the car, looking along +y at it.
    ResetCamera();
    InitCamera(gCameraRecord, {0, -10 * 65536, 65536}, {0, -65536, 0}, 1.0f, {0, 0, 65536});
    ApplyCameraView();
    SetViewport3D(0, 0, 320, 240, 0, 0, 1.0f, 1.0f);
    World world;
    Race race;
    race.playerCount = 1;
    race.slots[0].car = std::move(d.car);
    gRace = &race;
    gWorldPtr = &world;
    gScenePassServices = ScenePassServices{};
    gScenePassServices.drawCar = [](Car& c, int mode, const WorldView& v) { DrawCar(c, mode, MakeCarView(v)); };
    gScenePassServices.drawCarLateParts = [](Car& c) { DrawCarLateParts(c, true); };
    GameSession session;
    state_->ClearRecord();
    DrawScene(session, false, 0, false, false, false, 0.5f, 0);
    // Indices into the record: the projections sent, the car's draws at its matrix.
    std::vector<size_t> projections, opaque, alpha;
    bool blend = false, added = false;  // blending on; the destination added to (lamps, shine)
    gfx::Matrix world4;
    for (size_t i = 0; i < state_->record.size(); ++i) {
        const gfx::NullEvent& e = state_->record[i];
        if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformProjection) projections.push_back(i);
        if (e.call == gfx::NullCall::SetTransform && e.a == gfx::TransformWorld && e.floats.size() == 16)
            std::memcpy(world4.m, e.floats.data(), sizeof world4.m);
        if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsAlphaBlendEnable) blend = e.value != 0;
        if (e.call == gfx::NullCall::SetRenderState && e.a == gfx::RsDestBlend) added = e.value == gfx::BlendOne;
        if (e.call == gfx::NullCall::DrawIndexedPrimitive && Near(world4, display->worldMatrix) && !added)
            (blend ? alpha : opaque).push_back(i);
    }
    gScenePassServices = ScenePassServices{};
    gWorldPtr = nullptr;
    gRace = nullptr;
    d.car = std::move(race.slots[0].car);  // the car goes with its body model
    ASSERT_FALSE(opaque.empty()) << "the body was drawn";
    ASSERT_FALSE(alpha.empty()) << "the alpha body was drawn";
    ASSERT_GE(projections.size(), 2u) << "the cars' projection, then the world's";
    EXPECT_LT(opaque.back(), projections.back()) << "the body before the world";
    EXPECT_GT(alpha.front(), projections.back()) << "the alpha body after the world";
    EXPECT_EQ(display->deferredAlphaLevel, -1);
}

}  // namespace
