// What a program's requests reach in this program once the external interfaces are installed: the state
// switches and their bits in the state packet, the free camera and its report, screen modes from the adapter's
// list, screenshots under the program's name, the layout information, and the buttons' keys and controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "core/byte_fields.h"
#include "core/main_loop.h"
#include "external/didiv_buttons.h"
#include "external/external_hooks.h"
#include "external_fixture.h"
#include "graphics/graphics_subsystem.h"
#include "graphics/screenshots.h"
#include "interface/interface_controls.h"
#include "interface/interface_services.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race/session_keys.h"
#include "scene/race_views.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

class Hooks : public ExternalTest {
protected:
    void SetUp() override {
        ResetSessionGlobals();
        ResetRaceViews();
        ResetMainLoop();
        ExternalTest::SetUp();
        ASSERT_TRUE(Open());
        ASSERT_TRUE(program.OpenUdp(gDiDiv.port));
        program.SendInit(0x04, 0, 0, "Hooks");  // local buttons
        Pump(2);
        ASSERT_EQ(UsedSlots(), 1);
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        gLayoutFile.name.clear();
        gLayoutFile.named = false;
        gScreenshot = ScreenshotRequest();
        ResetSessionGlobals();
        ResetRaceViews();
        ResetMainLoop();
        ExternalTest::TearDown();
    }
    // The state packet's flags (type 5) as a program asks for them after the request was handled.
    int StateFlags() {
        Pump(2);
        ClientPacket state;
        while (program.Take(5, state)) {
        }
        program.Send({4, 3, 7, 7});  // TINY_SST
        if (!Await(program, 5, state)) return -1;
        return GetU16(state.data() + 8);
    }
    DiDivClient program;
};

TEST_F(Hooks, StateSwitchesChangeTheProgramAndShowInTheStatePacket) {
    struct Case {
        int flag;
        int bit;
        bool (*on)();
    } cases[] = {
        {64, 0x40, [] { return (gConfig.editorOptions & 8) != 0; }},
        {128, 0x80, [] { return gSessionDisplay.displayMode == 1; }},
        {1024, 0x400, [] { return gExternalSwitches.option; }},
    };
    gConfig.editorOptions = 0x10;
    gSessionDisplay.displayMode = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        program.Send({8, 7, 0, 0, uint8_t(c.flag), uint8_t(c.flag >> 8), 1, 0});
        EXPECT_NE(StateFlags() & c.bit, 0);
        EXPECT_TRUE(c.on());
        program.Send({8, 7, 0, 0, uint8_t(c.flag), uint8_t(c.flag >> 8), 0, 0});
        EXPECT_EQ(StateFlags() & c.bit, 0);
        EXPECT_FALSE(c.on());
    }
    EXPECT_EQ(gConfig.editorOptions, 0x10) << "only bit 3 of the option word was switched";
    EXPECT_TRUE(gExternalSwitches.optionRemembered);
    EXPECT_FALSE(gExternalSwitches.optionBefore);
    EXPECT_FALSE(Said("IS_SFP")) << "no switch was refused";
}

ClientPacket CameraRequest(int32_t x, int32_t y, int32_t z, uint16_t heading, uint8_t view, uint16_t flags) {
    ClientPacket p(32, 0);
    p[0] = 32;
    p[1] = 9;
    PutU32(p.data() + 4, uint32_t(x));
    PutU32(p.data() + 8, uint32_t(y));
    PutU32(p.data() + 12, uint32_t(z));
    PutU16(p.data() + 16, heading);
    p[22] = 255;
    p[23] = view;
    PutF32(p.data() + 24, 70.0f);
    PutU16(p.data() + 30, flags);
    return p;
}

TEST_F(Hooks, TheFreeCameraGoesWhereTheProgramAsksAndIsReportedBack) {
    gGame.viewType = ViewDriver;
    // 16.16 metres, and a quarter turn to the left.
    program.Send(CameraRequest(5 * 65536, -2 * 65536, 65536 / 2, 16384, 255, 0x2000));
    Pump(2);
    float v[6];
    GetFreeCameraValues(v);
    EXPECT_FLOAT_EQ(v[0], 5.0f);
    EXPECT_FLOAT_EQ(v[1], -2.0f);
    EXPECT_FLOAT_EQ(v[2], 0.5f);
    EXPECT_NEAR(v[3], M_PI / 2, 1e-4);
    EXPECT_EQ(GetCameraFlags(), 1);

    program.Send({4, 3, 9, 6});  // TINY_SCP
    ClientPacket reply;
    ASSERT_TRUE(Await(program, 9, reply));
    ASSERT_EQ(reply.size(), 32u);
    EXPECT_EQ(reply[2], 9);
    EXPECT_EQ(int32_t(GetU32(reply.data() + 4)), 5 * 65536);
    EXPECT_EQ(int32_t(GetU32(reply.data() + 8)), -2 * 65536);
    EXPECT_EQ(int32_t(GetU32(reply.data() + 12)), 65536 / 2);
    EXPECT_NEAR(GetU16(reply.data() + 16), 16384, 1);
    EXPECT_EQ(reply[23], ViewDriver);
    EXPECT_NE(StateFlags() & 0x2000, 0) << "the state packet tells that a program drives the camera";

    // Letting go of the camera (no flag 0x2000) stops the free camera.
    program.Send(CameraRequest(0, 0, 0, 0, 255, 0));
    Pump(2);
    EXPECT_EQ(GetCameraFlags(), 0);
    EXPECT_EQ(StateFlags() & 0x2000, 0);
}

// A host whose option word forces the cockpit view of the own car.
class CockpitHost final : public RaceNet {
public:
    uint32_t HostOptions() override { return HostForcesCockpit; }
};

// A program's view request (IS_SCC) is a view key of this program: the player it names becomes the viewed one,
// the own car tells how it is seen, and a host that forces the cockpit view keeps the own car in it.
TEST_F(Hooks, AViewRequestKeepsTheViewRules) {
    Race& race = *CreateRace();
    for (int i = 0; i < 2; ++i) {
        PlayerRecord record{};
        record.playerId = uint8_t(i + 1);
        ASSERT_GE(AddPlayerSlot(race, record), 0);
        race.slots[i].car = std::make_unique<Car>();
    }
    gSession = new GameSession();
    gSession->localCar = gSession->viewedCar = race.slots[0].car.get();
    gGame.viewType = ViewTv;
    CockpitHost host;
    InstallRaceNet(&host);
    program.Send({8, 8, 0, 0, 255, 0, 0, 0});  // the follow view of the car viewed now
    Pump(2);
    EXPECT_EQ(gGame.viewType, ViewDriver) << "the own car stays in the cockpit";
    EXPECT_EQ(gRaceView.localViewType, ViewDriver);
    program.Send({8, 8, 0, 0, 2, 0, 0, 0});  // player 2, the follow view
    Pump(2);
    EXPECT_EQ(gSession->viewedCar, race.slots[1].car.get());
    EXPECT_EQ(gGame.viewType, ViewFollow);
    EXPECT_EQ(gRaceView.localViewType, 255) << "the own car is seen no more";
    InstallRaceNet(nullptr);
    ResetSessionGlobals();
    FreeRace();
}

class OneAdapter : public GraphicsSubsystem {
public:
    AdapterRecord adapter;
    bool windowed = true;
    const AdapterRecord* GetCurrentAdapter() override { return &adapter; }
    bool DeviceWindowed() override { return windowed; }
};

ClientPacket ScreenMode(int bits, int rate, int width, int height) {
    ClientPacket p(20, 0);
    p[0] = 20;
    p[1] = 15;
    PutU32(p.data() + 4, uint32_t(bits));
    PutU32(p.data() + 8, uint32_t(rate));
    PutU32(p.data() + 12, uint32_t(width));
    PutU32(p.data() + 16, uint32_t(height));
    return p;
}

TEST_F(Hooks, ScreenModesComeFromTheAdaptersList) {
    OneAdapter graphics;
    const DisplayModeRecord modes[] = {
        {800, 600, false, false, 60, 0}, {800, 600, false, false, 85, 0}, {800, 600, false, true, 60, 0},
        {800, 600, true, false, 70, 0},  {1024, 768, false, false, 60, 0},
    };
    graphics.adapter.modeCount = 5;
    for (int i = 0; i < 5; ++i) graphics.adapter.modes[i] = modes[i];
    InstallGraphicsSubsystem(&graphics);
    struct Case {
        const char* what;
        int bits, rate, width, height;
        int request;  // the full-screen mode asked of the frame loop, -1 none
        bool refused;
    } cases[] = {
        {"the last rate not above", 32, 75, 800, 600, 0, false},
        {"a higher rate allows the faster mode", 32, 100, 800, 600, 1, false},
        {"16 bits", 16, 60, 800, 600, 2, false},
        {"no such size", 32, 60, 640, 480, -1, true},
        {"an unusable mode is never taken", 32, 70, 800, 600, 0, false},
        {"a rate below every mode", 32, 50, 1024, 768, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        messages.clear();
        gMainLoop.fullScreenRequest = -1;
        program.Send(ScreenMode(c.bits, c.rate, c.width, c.height));
        Pump(2);
        EXPECT_EQ(gMainLoop.fullScreenRequest, c.request);
        EXPECT_EQ(Said("unavailable screen mode"), c.refused);
    }
    // Width and height 0 ask for a window, which full screen leaves for at the end of the frame.
    program.Send(ScreenMode(32, 60, 0, 0));
    Pump(2);
    EXPECT_FALSE(gMainLoop.windowRequest) << "already windowed";
    graphics.windowed = false;
    program.Send(ScreenMode(32, 60, 0, 0));
    Pump(2);
    EXPECT_TRUE(gMainLoop.windowRequest);
    InstallGraphicsSubsystem(nullptr);
}

TEST_F(Hooks, AScreenshotIsAskedOfTheFrameUnderTheProgramsName) {
    ClientPacket p(40, 0);
    p[0] = 40;
    p[1] = 49;
    p[2] = 4;
    std::strcpy(reinterpret_cast<char*>(p.data() + 8), "grid_view");
    program.Send(p);
    Pump(2);
    EXPECT_TRUE(gScreenshot.requested);
    EXPECT_LT(gScreenshot.connection, 8);
    EXPECT_STREQ(gScreenshot.name, "grid_view");
    // The frame's screenshot reports its result back to the program.
    ASSERT_NE(gScreenshotReply, nullptr);
    gScreenshotReply(gScreenshot.connection, "grid_view", 0);
    ClientPacket reply;
    ASSERT_TRUE(Await(program, 49, reply));
    EXPECT_EQ(reply[2], 4);
    EXPECT_EQ(reply[3], 0);
    EXPECT_EQ(ReadText(reply, 8, 32), "grid_view");
}

TEST_F(Hooks, LayoutInformationDescribesTheLoadedLayout) {
    auto ask = [&](ClientPacket& reply) {
        program.Send({4, 3, 5, 20});  // TINY_AXI
        return Await(program, 43, reply);
    };
    ClientPacket reply;
    ASSERT_TRUE(ask(reply)) << "answered without a track too";
    ASSERT_EQ(reply.size(), 40u);
    EXPECT_EQ(reply[2], 5);
    for (size_t i = 4; i < 40; ++i) EXPECT_EQ(reply[i], 0) << i;

    World world;
    world.layoutObjectCount = 300;
    world.layout.route.count = 3;
    world.layoutRoute.active = true;
    gLayoutFile.name = "club_sprint";
    gLayoutFile.named = true;
    gWorldPtr = &world;
    ASSERT_TRUE(ask(reply));
    EXPECT_EQ(reply[4], 1);
    EXPECT_EQ(reply[5], 2);
    EXPECT_EQ(GetU16(reply.data() + 6), 300);
    EXPECT_EQ(ReadText(reply, 8, 32), "club_sprint");
    EXPECT_FALSE(Said("TINY_AXI"));
}

ClientPacket Button(uint8_t clickId, uint8_t inst, const char* text) {
    const size_t length = std::strlen(text) + 1;
    const size_t size = (12 + length + 3) / 4 * 4;
    ClientPacket p(size, 0);
    p[0] = uint8_t(size);
    p[1] = 45;
    p[2] = 1;
    p[4] = clickId;
    p[5] = inst;
    p[6] = 8 | 4;  // clickable, green
    p[8] = 20, p[9] = 30, p[10] = 40, p[11] = 10;
    std::memcpy(p.data() + 12, text, length);
    return p;
}

TEST_F(Hooks, ButtonsReachTheFrontScreensAndShiftBClearsThem) {
    const InterfaceServices& ui = gInterfaceServices;
    ASSERT_TRUE(ui.diDivButtonFlags && ui.addDiDivButtons && ui.clearDiDivButtons);
    ASSERT_NE(gSessionKeys.clearDiDivButtons, nullptr);
    program.Send(Button(7, 0, "Lap timer"));
    Pump(2);
    EXPECT_EQ(ui.diDivButtonFlags() & (ButtonsExist | ButtonsClickable), ButtonsExist | ButtonsClickable);
    ResetInterfaceFrame();
    Screen owner{};
    EXPECT_EQ(ui.addDiDivButtons(&owner, true), 1);
    EXPECT_EQ(gInterfaceControls.count, 1);
    EXPECT_EQ(ui.addDiDivButtons(&owner, false), 0) << "not an always-shown button";

    // Shift+B: the local programs' buttons go and the program hears that the user cleared them.
    ui.clearDiDivButtons(true);
    EXPECT_EQ(ui.diDivButtonFlags(), 0);
    ClientPacket bfn;
    ASSERT_TRUE(Await(program, 42, bfn));
    EXPECT_EQ(bfn[3], 2);
    // Pressed again with nothing shown, the program is asked for its buttons.
    gSessionKeys.clearDiDivButtons(true);
    ASSERT_TRUE(Await(program, 42, bfn));
    EXPECT_EQ(bfn[3], 3);
}

}  // namespace
