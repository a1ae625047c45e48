// The device life cycle and its resets on the null device: enumeration, depth formats, present parameters,
// card_cfg.txt, and the release and restore order of a reset.
#include <cstring>
#include <fstream>
#include <sstream>

#include "core/message_sink.h"
#include "engine_fixture.h"
#include "graphics/graphics_engine.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/soft_fill.h"
#include "graphics/textures.h"
#include "graphics/vertex_shaders.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"

using gfx::DisplayMode;
using gfx::NullCall;

namespace {

// Only the mode list is replaced; the identifier, depth formats and everything else stay those of
// the default adapter.
gfx::NullAdapter AdapterWith(std::vector<DisplayMode> modes) {
    gfx::NullAdapter a = gfx::MakeDefaultNullAdapter();
    a.modes = std::move(modes);
    return a;
}

}  // namespace

// Of the five modes given, one is a duplicate and one is too small, which leaves three: 16-bit at
// 60 Hz, 32-bit at 60 and 32-bit at 85. Twins with refresh 0 are merged within a format, so 60 and
// 85 share one and the list ends at 3 + 2 = 5 rows.
TEST_F(NullEngine, RefreshTwinsAndSixteenBitFirst) {
    script_.adapters = {AdapterWith({{800, 600, 85, gfx::FmtX8R8G8B8},
                                     {800, 600, 60, gfx::FmtX8R8G8B8},
                                     {800, 600, 60, gfx::FmtR5G6B5},
                                     {800, 600, 60, gfx::FmtX8R8G8B8},
                                     {640, 400, 60, gfx::FmtX8R8G8B8}})};
    ASSERT_EQ(PreinitGraphics(1, -1, 0), 0);
    const auto& modes = CurrentEngineAdapter()->modes;
    struct Row {
        int format, refresh;
    };
    // 640 x 400 is too small; R5G6B5 (23) sorts before X8R8G8B8 (22); each refresh brings a refresh-0 twin.
    const Row expected[] = {{23, 0}, {23, 60}, {22, 0}, {22, 60}, {22, 85}};
    // Has to stop the test on a mismatch, because the loop below indexes expected by the size of
    // modes.
    ASSERT_EQ(modes.size(), std::size(expected));
    for (size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(modes[i].width, 800);
        EXPECT_EQ(modes[i].format, expected[i].format) << i;
        EXPECT_EQ(modes[i].refresh, expected[i].refresh) << i;
        EXPECT_EQ(modes[i].is16Bit, expected[i].format == 23 ? 1 : 0);
        EXPECT_EQ(modes[i].aspectClass, 0);  // 4:3
    }
}

// Ten adapters are scripted: one without a usable mode at ordinal 0, then nine good ones. The
// eight slots take "card 0" to "card 7" with ordinals 1 to 8, and "card 8" finds no slot. A slot
// number and an ordinal are therefore different things once an adapter has been skipped.
TEST_F(NullEngine, AdapterWithoutUsableModesIsSkippedAndNinthNeverRecorded) {
    script_.adapters.clear();
    script_.adapters.push_back(AdapterWith({{320, 240, 60, gfx::FmtX8R8G8B8}}));
    for (int i = 0; i < 9; ++i) {
        gfx::NullAdapter a = AdapterWith({{1024, 768, 60, gfx::FmtX8R8G8B8}});
        std::snprintf(a.identifier.description, sizeof a.identifier.description, "card %d", i);
        script_.adapters.push_back(a);
    }
    ASSERT_EQ(PreinitGraphics(1, -1, 7), 0);
    EXPECT_EQ(gDeviceState.adapterCount, 8);
    EXPECT_EQ(gDeviceState.adapters[0].ordinal, 1);  // the slot of ordinal 0 was reused
    EXPECT_STREQ(gDeviceState.adapters[0].identifier.description, "card 0");
    EXPECT_EQ(gDeviceState.adapterIndex, 7);
    EXPECT_NE(std::find(LogLines().begin(), LogLines().end(), "adapter 0 : no valid modes"), LogLines().end());
    // The state is blanked so that the second run records its adapters from the start. The index
    // asked for, 12, lies outside 0..7 and falls back to 0 instead of being clamped to 7.
    ShutdownGraphics();
    gDeviceState = DeviceState{};
    ASSERT_EQ(PreinitGraphics(1, -1, 12), 0);
    EXPECT_EQ(gDeviceState.adapterIndex, 0);  // beyond the recorded count
}

// Keeps two failures apart: adapters that exist but offer nothing usable, and no graphics system
// at all.
TEST_F(NullEngine, NoUsableModeAnywhereIsMinusTwo) {
    script_.adapters = {AdapterWith({{320, 240, 60, gfx::FmtX8R8G8B8}})};
    EXPECT_EQ(PreinitGraphics(1, -1, 0), PreinitNoModes);
    // Replaces the fixture's factory for the rest of this test; SetUp installs the scripted one
    // again for the next.
    SetGraphicsSystemFactory([] { return std::unique_ptr<gfx::System>(); });
    EXPECT_EQ(PreinitGraphics(1, -1, 0), PreinitNoDevice);
}

// The preference is a depth class to try first, and the class remembered is that of the format
// found. Preference 2 on a card with only D16 ends at class 1, the same class that preference 0
// reaches from the other side.
TEST_F(NullEngine, DepthPreferenceFollowsTheFirstGoodFormat) {
    struct Case {
        int preference;
        std::vector<uint32_t> depths;
        uint32_t chosen;
        int classAfter;
    };
    const Case cases[] = {
        {0, {gfx::FmtD16, gfx::FmtD24X8}, gfx::FmtD16, 1},   // no D15S1: D16, and class 1 is remembered
        {-1, {gfx::FmtD16, gfx::FmtD24S8}, gfx::FmtD24S8, 2},  // automatic with hardware T&L starts at 2
        {3, {gfx::FmtD16, gfx::FmtD32}, gfx::FmtD32, 3},
        {2, {gfx::FmtD16}, gfx::FmtD16, 1},
    };
    for (const Case& c : cases) {
        gfx::NullAdapter a = gfx::MakeDefaultNullAdapter();
        a.depthFormats = c.depths;
        script_.adapters = {a};
        ASSERT_EQ(PreinitGraphics(1, c.preference, 0), 0);
        EXPECT_EQ(uint32_t(CurrentEngineAdapter()->modes[0].depthFormat), c.chosen) << c.preference;
        EXPECT_EQ(gDeviceState.depthClass, c.classAfter) << c.preference;
        // Without the fresh state, the class remembered by one row could steer the choice in the
        // next.
        ShutdownGraphics();
        gDeviceState = DeviceState{};
    }
}

// The parameters are rebuilt from gDeviceState alone, so each row sets the fields and reads the
// result without resetting the device. A 4 x 2 size is raised to 8 x 8. A sample count of 1 means
// no multisampling, and 8, which the adapter refuses, drops to 0 and not to the accepted 4.
TEST_F(NullEngine, PresentParametersMinimumSizeAndMultisample) {
    MakeDevice();
    struct Case {
        int width, height, multisample;
        uint32_t bw, bh;
        int samples;
    };
    const Case cases[] = {{4, 2, 0, 8, 8, 0}, {800, 600, 1, 800, 600, 0}, {800, 600, 4, 800, 600, 4},
                          {800, 600, 8, 800, 600, 0}};  // the adapter accepts up to 4
    for (const Case& c : cases) {
        gDeviceState.width = c.width;
        gDeviceState.height = c.height;
        gDeviceState.multisample = c.multisample;
        BuildPresentParameters(0);
        EXPECT_EQ(gDeviceState.present.backBufferWidth, c.bw);
        EXPECT_EQ(gDeviceState.present.backBufferHeight, c.bh);
        EXPECT_EQ(gDeviceState.present.multiSampleType, c.samples) << c.multisample;
    }
    // Full screen with vertical sync has to ask for exactly one refresh per present.
    gDeviceState.windowed = 0;
    gDeviceState.verticalSync = 1;
    BuildPresentParameters(0);
    EXPECT_EQ(gDeviceState.present.presentInterval, uint32_t(gfx::PresentIntervalOne));
    EXPECT_EQ(gDeviceState.formatChanged, 1);
}

// Creation raises the init level to 2 and shutdown brings it back to 0; a failed creation must
// also end at 0, so that a later attempt starts from the beginning.
TEST_F(NullEngine, CreationSetsShaderConstantsAndFailureLogs) {
    ASSERT_EQ(PreinitGraphics(1, -1, 0), 0);
    ASSERT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);
    // Collected in the order of sending, so a changed order of the three uploads fails as well as
    // a missing one.
    std::vector<int> registers;
    for (const gfx::NullEvent* e : state_->Find(NullCall::SetVertexShaderConstant)) registers.push_back(e->a);
    EXPECT_EQ(registers, (std::vector<int>{93, 95, 92}));
    const auto c93 = state_->Find(NullCall::SetVertexShaderConstant)[0]->floats;
    EXPECT_EQ(c93, (std::vector<float>{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(gDeviceState.initLevel, 2);
    EXPECT_EQ(CreateGraphicsDevice(nullptr, 0, 0), 0);  // already made
    ShutdownGraphics();
    EXPECT_EQ(gDeviceState.initLevel, 0);

    // Set before PreinitGraphics, because the fixture's factory builds the null system from
    // script_ when it is called. A change to script_ after that would not reach the running
    // device.
    script_.failures = {{NullCall::CreateDevice, 0, gfx::Result::NotAvailable}};
    ASSERT_EQ(PreinitGraphics(1, -1, 0), 0);
    EXPECT_EQ(CreateGraphicsDevice(nullptr, 0, 0), -1);
    EXPECT_EQ(LogLines().back(), "Can't Create Device");
    EXPECT_EQ(gDeviceState.initLevel, 0);
}

// What is saved is partly what was loaded and partly what the engine found. Adapter 9 is clamped
// to 7 on loading and stays 7 in the file, although only one adapter exists. The name comes from
// the adapter in use, not from the old text. Preference 0 finds only D16, so the select value is
// saved as 1.
TEST_F(NullEngine, CardConfigRoundTripKeepsTheFoundDepthClass) {
    TempDir dir;
    // The config file is opened by its bare name, so the working folder has to be the temporary
    // one for loading as well as saving.
    ScopedWorkingFolder here(dir.Path());
    ASSERT_TRUE(here.Ok());
    {
        // The inner scope closes the file, and so flushes it, before LoadCardConfigFile opens it.
        std::ofstream f("card_cfg.txt");
        f << "Adapter Select 9\nAdapter Name whatever it was\nZBD Select 0\n";
    }
    CardConfig card;
    ASSERT_TRUE(LoadCardConfigFile(card));
    EXPECT_EQ(card.adapter, 7);  // clamped to 0..7
    EXPECT_EQ(card.mode, 0);
    gfx::NullAdapter a = gfx::MakeDefaultNullAdapter();
    a.depthFormats = {gfx::FmtD16};
    script_.adapters = {a};
    ASSERT_EQ(PreinitGraphics(1, card.mode, card.adapter), 0);
    card.mode = gDeviceState.depthClass;
    ASSERT_TRUE(SaveCardConfigFile(card));
    std::ifstream in("card_cfg.txt");
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Adapter Select 7\nAdapter Name Null graphics adapter\nZBD Select 1\n");
}

// Direct3D refuses a reset while default-pool resources are still held, so everything of that kind
// has to go before Reset and be made again after it.
TEST_F(NullEngine, ResetReleasesAndRestoresInOrder) {
    MakeDevice();
    Texture* target = nullptr;
    // A render target lives in the default pool. It is made here so that the reset has a texture
    // entry to release and restore.
    ASSERT_EQ(CreateTextureEntry("MIRROR~T", 64, 64, gfx::FmtUnknown, target, true, 0, 1, 0), 0);
    // Fills one slot of the shader table; without it there would be no shader for the reset to
    // delete.
    SetShaderKind(0, 1, 0);
    // The scene is left open on purpose, so that the reset has to end it first.
    StartScene();
    state_->ClearRecord();

    ChangeDisplayMode(1024, 768, -1, 1, 0);
    // Everything above Reset is release and everything below is rebuilding: four index buffers,
    // four vertex buffers, three textures, the three shader constants, then a transform, a clear
    // and a present.
    const std::vector<NullCall> expected = {
        NullCall::EndScene,
        NullCall::SetIndices,          // index buffers unbound and released before the vertex buffers
        NullCall::SetStreamSource,
        NullCall::DeleteVertexShader,  // the shader table
        NullCall::Reset,
        NullCall::CreateIndexBuffer, NullCall::CreateIndexBuffer, NullCall::CreateIndexBuffer,
        NullCall::CreateIndexBuffer,
        NullCall::CreateVertexBuffer, NullCall::CreateVertexBuffer, NullCall::CreateVertexBuffer,
        NullCall::CreateVertexBuffer,
        NullCall::CreateTexture,  // the render target marked for restoring
        NullCall::CreateTexture, NullCall::CreateTexture,  // the two blocking targets
        NullCall::SetVertexShaderConstant, NullCall::SetVertexShaderConstant, NullCall::SetVertexShaderConstant,
        NullCall::SetTransform, NullCall::Clear, NullCall::Present,
    };
    // The filter names each kind found in the expected list. Calls of other kinds may fall between
    // them without failing the test.
    EXPECT_EQ(CallsOf({NullCall::EndScene, NullCall::SetIndices, NullCall::SetStreamSource, NullCall::DeleteVertexShader, NullCall::Reset,
                       NullCall::CreateIndexBuffer, NullCall::CreateVertexBuffer, NullCall::CreateTexture,
                       NullCall::SetVertexShaderConstant, NullCall::SetTransform, NullCall::Clear, NullCall::Present}),
              expected);
    // The reset went through: every default-pool resource was gone, so the back buffer has the new size.
    EXPECT_EQ(Dev()->GetBackBuffer()->GetDesc().width, 1024u);
    // The entry itself survives the reset, so the pointer held by the caller stays good; only the
    // device texture inside it is replaced.
    EXPECT_NE(target->texture, nullptr);
    EXPECT_EQ(ShaderHandle(0, 1), 0u);  // rebuilt on next use
    // The back buffer from before the reset is gone, so the saved target must be fetched again or
    // it would point at the old one.
    EXPECT_EQ(gDeviceState.savedTarget, Dev()->GetBackBuffer());

    state_->ClearRecord();
    // The whole record has to be empty, not just free of Reset: repeating the current mode must
    // not touch the device at all.
    ChangeDisplayMode(1024, 768, -1, 1, 0);  // nothing changes
    EXPECT_TRUE(state_->record.empty());
}

// Three calls walk through the recovery. Lost: sleep 50 ms, no reset, false. Not reset: one reset
// and no further sleep, but still false. Once the device is back: true. A caller may draw only
// after true.
TEST_F(NullEngine, LostDeviceSkipsFramesAndNotResetResetsWithinTheFrame) {
    script_.cooperativeLevels = {gfx::Result::DeviceLost, gfx::Result::DeviceNotReset};
    MakeDevice();
    // Static so that the lambda can reach it without a capture; set to zero again below in case
    // the test is repeated in one process.
    static int slept = 0;
    slept = 0;
    gGraphicsServices.sleepMs = [](int ms) { slept += ms; };
    EXPECT_FALSE(TestDeviceLost());
    EXPECT_EQ(slept, 50);
    EXPECT_EQ(Count(NullCall::Reset), 0);
    EXPECT_FALSE(TestDeviceLost());
    EXPECT_EQ(Count(NullCall::Reset), 1);
    EXPECT_EQ(slept, 50);
    EXPECT_TRUE(TestDeviceLost());
}

// The client size comes from a service with a fixed answer, so what changes here is only what the
// engine saves and what it reports.
TEST_F(NullEngine, ModeJobsKeepSettingsAndReportSize) {
    MakeDevice();
    gConfig.startWindowed = 1;
    static int clientW = 640, clientH = 480;
    gGraphicsServices.clientSize = [](int& w, int& h) {
        w = clientW;
        h = clientH;
        return true;
    };
    // Differs from the client's 640 x 480, so going full screen has a change to report. The check
    // further down allows one message for both jobs together.
    gModeChange.savedWidth = 800;
    gModeChange.savedHeight = 600;
    EXPECT_EQ(GoFullScreen(2), 1);
    EXPECT_EQ(gConfig.startWindowed, 0);
    EXPECT_EQ(gConfig.fullScreenModeIndex, 2);
    EXPECT_EQ(gDeviceState.windowed, 0);
    EXPECT_EQ(gModeChange.textureRebuild, 2);
    EXPECT_EQ(gModeChange.flag, 0);

    EXPECT_EQ(GoToWindow(), 1);
    EXPECT_EQ(gDeviceState.windowed, 1);
    EXPECT_EQ(gDeviceState.width, 640);
    EXPECT_EQ(gModeChange.savedWidth, 640);
    // The window's client size differed from the full-screen mode (the test's window stays 640 x 480); going
    // back to the window takes the client size, which is what was saved.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Screen dimensions changed : go full screen"}));
    // Made different by hand to force a second report, which also has to bring the saved size back
    // to 640.
    gModeChange.savedWidth = 800;
    ReportScreenSize("resize");
    EXPECT_EQ(Messages().back(), "Screen dimensions changed : resize");
    EXPECT_EQ(gModeChange.savedWidth, 640);

    // A minimised window: the saved size becomes 0 x 0, the device is left alone.
    clientW = 0;
    clientH = 0;
    state_->ClearRecord();
    // Returns 0 where the completed jobs above return 1. A back buffer of no size can't be made,
    // so the device keeps its 640.
    EXPECT_EQ(ResizeWindow(), 0);
    EXPECT_EQ(Count(NullCall::Reset), 0);
    EXPECT_EQ(gModeChange.savedWidth, 0);
    EXPECT_EQ(gDeviceState.width, 640);
}

// Asking whether the window is barred also posts the reason as a message, so the question has a
// visible effect when the answer is yes.
TEST_F(NullEngine, ServicesReportTheAdapterAndCaps) {
    MakeDevice();
    InstallGraphicsSubsystem(nullptr);
    const EngineAdapter* a = CurrentEngineAdapter();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->modes.size(), 8u);  // four sizes, each at 0 and 60 Hz
    EXPECT_EQ(CannotGoToWindow(), 0);
    // Slot 0 is the adapter in use, since MakeDevice asks for index 0.
    gDeviceState.adapters[0].canRenderWindowed = 0;
    EXPECT_EQ(CannotGoToWindow(), 1);
    EXPECT_EQ(Messages().back(), "This adapter can't render in windowed mode");
}

// Runs a frame as the program does, through the installed service table and not by calling the
// engine's functions directly. The order matters: pre-initialise, initialise, built-in textures,
// then frames.
TEST_F(NullEngine, InstalledServicesRunAFrame) {
    InstallGraphicsEngine();
    // With neither a message sink nor a log installed, the engine has to get through start, frame
    // and shutdown all the same.
    gMessageSink = nullptr;
    gGraphicsServices.log = nullptr;
    GraphicsSubsystem& g = Graphics();
    CardConfig card;
    ASSERT_EQ(g.PreinitGraphics(card), PreinitOk);
    const AdapterRecord* adapter = g.GetCurrentAdapter();
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->modeCount, 8);
    // Entry 0 is the twin with refresh 0, so the 60 Hz mode of the smallest size is entry 1.
    EXPECT_EQ(adapter->modes[1].width, 640);
    EXPECT_EQ(adapter->modes[1].refresh, 60);
    gConfig.startWindowed = 1;
    gConfig.lagPrevent = 0;
    ASSERT_TRUE(g.InitialiseGraphics());
    DeviceCaps caps;
    ASSERT_TRUE(g.GetDeviceCaps(caps));
    EXPECT_EQ(caps.maxTextureWidth, 4096);
    EXPECT_TRUE(caps.dxt1 && caps.dxt3 && caps.texOpModulate2x);
    EXPECT_TRUE(g.BackBufferFormatChanged());
    EXPECT_EQ(g.GetBackBufferFormat(), int(gfx::FmtX8R8G8B8));
    EXPECT_TRUE(g.CreateBuiltInTextures());
    g.SetSoftFillLimits(0, 600);
    EXPECT_EQ(gSoftTarget.bottomClip, 600);
    // The limits are global and the fixture doesn't restore them, so the test does it here.
    gSoftTarget = SoftTarget{};
    state_->ClearRecord();
    EXPECT_TRUE(g.BeginFrameWithBackground());
    g.EndFrame();
    g.TakeScreenshot();  // none asked for: nothing saved
    g.PresentBackBuffer();
    EXPECT_EQ(CallsOf({NullCall::BeginScene, NullCall::EndScene, NullCall::Present}),
              (std::vector<NullCall>{NullCall::BeginScene, NullCall::EndScene, NullCall::Present}));
    g.KillGraphics();
    EXPECT_EQ(gDeviceState.initLevel, 0);
    // TearDown leaves the service tables alone; clearing them keeps these functions out of later
    // tests.
    InstallGraphicsSubsystem(nullptr);
    gGraphicsServices = GraphicsServices{};
}
