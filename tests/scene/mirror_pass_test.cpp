// The mirror pass on the null device: it renders into the mirror texture from the driver's views only.
#include <gtest/gtest.h>

#include "graphics/engine_fixture.h"
#include "race/game_session.h"
#include "scene/camera.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "vehicle/car.h"

namespace {

class MirrorPassOnDevice : public NullEngine {};

TEST_F(MirrorPassOnDevice, RendersIntoTheMirrorTextureOnlyFromTheCockpit) {
    MakeDevice();
    ASSERT_EQ(CreateBuiltInTextures(), 1);
    ASSERT_NE(MirrorTextureMaterial(), nullptr);
    ResetSessionGlobals();
    ResetCamera();
    ResetRaceViews();
    ResetScenePass();
    Car car;
    GameSession session;
    session.viewedCar = &car;
    gSession = &session;
    gConfig.mirrorInternal = 1;
    struct Case {
        int viewType, lookState, passes;
    };
    for (const Case& c : {Case{3, 0, 1}, Case{3, 4, 0}, Case{0, 0, 0}, Case{2, 0, 0}}) {
        gGame.viewType = c.viewType;
        session.lookState = c.lookState;
        gScenePass.mirrorPasses = 0;
        ResetFrameState();
        state_->ClearRecord();
        DrawRaceView(session, 0.01f);
        EndFrame();
        EXPECT_EQ(gScenePass.mirrorPasses, c.passes) << c.viewType << " look " << c.lookState;
        // The mirror texture is cleared, then drawn into: twice a render target.
        int toMirror = 0;
        for (const gfx::NullEvent* e : state_->Find(gfx::NullCall::SetRenderTarget)) {
            toMirror += e->name.find("MIRROR") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(toMirror, 2 * c.passes) << c.viewType;
    }
    gSession = nullptr;
    ResetSessionGlobals();
}

}  // namespace
