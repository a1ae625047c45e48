// The race's views: view-type cycles (with the host forcing the cockpit), the viewed car's order, the follow
// camera's placement, the driver's view orientation, the head tracker's stale frames; and the scene pass's
// pure choices: car modes, racing-line node ranges and shadow casters at their limits.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include <unistd.h>

#include "core/config_file.h"
#include "core/main_window.h"
#include "input/controls.h"
#include "input/head_tracking.h"
#include "platform/headtrack/udp_head_tracker.h"
#include "platform/net/socket.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "scene/view_files.h"
#include "core/config_keys.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "scene/camera.h"
#include "scene/screen_layout.h"
#include "vehicle/car.h"

namespace {

// Fixed-point unit: positions hold 16 fractional bits, so 65536 is 1 m. The tests place things in
// multiples of it and divide by 65536.0 to compare in metres.
constexpr int32_t One = 65536;

// A race network that answers HostOptions with whatever the test last wrote into its field, so one
// test can switch the host's rules on and off between calls.
class HostNet : public RaceNet {
public:
    uint32_t options = 0;
    uint32_t HostOptions() override { return options; }
};

// Fixture with a race of four computer-driven players, each slot owning a car, and a session that
// points at them. Slot 0's car is both the local and the viewed one, so a test starts on its own
// car; rules that hold for the own car alone are tried by pointing viewedCar at another slot.
class Views : public ::testing::Test {
protected:
    void SetUp() override {
        SetConfigDefaults();
        ResetSessionGlobals();
        ResetRaceServices();
        FreeRace();
        ResetCamera();
        ResetRaceViews();
        // The race keeps using this member by pointer, so TearDown has to take it out again before
        // the fixture is destroyed.
        InstallRaceNet(&net);
        Race& race = *CreateRace();
        for (int i = 0; i < 4; ++i) {
            PlayerRecord r = {};
            std::snprintf(r.name, sizeof r.name, "P%d", i + 1);
            r.kind = LocalAI;
            r.playerId = uint8_t(i + 1);
            const int slot = AddPlayerSlot(race, r);
            race.slots[slot].car = std::make_unique<Car>();
        }
        session = new GameSession();
        gSession = session;
        // Plain pointers into cars owned by the race's slots. They stay good only until FreeRace,
        // which is why TearDown deletes the session first.
        session->localCar = session->viewedCar = race.slots[0].car.get();
    }
    void TearDown() override {
        gSession = nullptr;
        delete session;
        FreeRace();
        InstallRaceNet(nullptr);
        ResetSessionGlobals();
    }
    Car* CarOf(int slot) { return gRace->slots[slot].car.get(); }

    HostNet net;
    GameSession* session = nullptr;
};

// Without a host rule, the cycle steps through 0 to 4 and wraps. With the cockpit forced, types 0
// and 4 are skipped: forward from 2 gives 3, then passes over 4 and 0 to reach 1.
TEST_F(Views, CyclesVisitEveryTypeUnlessTheHostForcesTheCockpit) {
    struct Case {
        const char* name;
        uint32_t options;
        bool backward;
        int start;
        int visits[5];
    };
    const Case cases[] = {
        {"forward", 0, false, 2, {3, 4, 0, 1, 2}},
        {"backward", 0, true, 2, {1, 0, 4, 3, 2}},
        {"forward, cockpit forced", HostForcesCockpit, false, 2, {3, 1, 2, 3, 1}},
        {"backward, cockpit forced", HostForcesCockpit, true, 2, {1, 3, 2, 1, 3}},
    };
    for (const Case& c : cases) {
        net.options = c.options;
        // Set once per case, as the five steps then carry on from each other; the fifth shows that
        // the cycle has closed.
        gGame.viewType = c.start;
        for (int k = 0; k < 5; ++k) {
            CycleViewType(*session, c.backward);
            EXPECT_EQ(gGame.viewType, c.visits[k]) << c.name << " step " << k;
        }
    }
    // Another car than the own one may be seen from anywhere.
    net.options = HostForcesCockpit;
    // The host's rule binds the view of the local car only: from type 3 the next is 4 here, where
    // the own car would have gone on to 1.
    session->viewedCar = CarOf(1);
    gGame.viewType = 3;
    CycleViewType(*session, false);
    EXPECT_EQ(gGame.viewType, 4);
}

// The rule is applied in two places: when a view type is set, and when the viewed car changes to
// the own one while a forbidden type is already in use.
TEST_F(Views, ForbiddenViewsBecomeTheCockpit) {
    net.options = HostForcesCockpit;
    EXPECT_TRUE(IsViewForbidden(0));
    EXPECT_TRUE(IsViewForbidden(4));
    EXPECT_FALSE(IsViewForbidden(1));
    EXPECT_EQ(DefaultDriverViewType(), 3);
    SetViewType(4);
    EXPECT_EQ(gGame.viewType, 3);
    SetViewType(7);
    EXPECT_EQ(gGame.viewType, 3) << "types above 4 are ignored";
    // Switching to the own car while it is seen from a forbidden view.
    session->viewedCar = CarOf(2);
    SetViewType(0);
    EXPECT_EQ(gGame.viewType, 0);
    // No view type is asked for here, so the change from 0 to 3 has to come from SetViewedCar
    // itself.
    SetViewedCar(*session, CarOf(0));
    EXPECT_EQ(gGame.viewType, 3);
    net.options = 0;
    // With the host's rule lifted, this setting moves the default driver view from the cockpit, 3,
    // to the custom view, 4.
    gConfig.driverPosView = 1;
    EXPECT_EQ(DefaultDriverViewType(), 4);
}

TEST_F(Views, WithoutACarTheViewIsTheTvCamera) {
    session->viewedCar = nullptr;
    SelectViewType(*session, 3);
    EXPECT_EQ(gGame.viewType, 2);
}

TEST_F(Views, ViewedCarFollowsTheRunningOrderThenTheOtherSlots) {
    Race& race = *gRace;
    race.runningOrderLength = 2;
    race.runningOrder[0] = 2;
    race.runningOrder[1] = 0;
    // Order: slot 2, slot 0, then slots 1 and 3.
    session->viewedCar = CarOf(2);
    // Starting at slot 2, the fourth step wraps round to slot 2 again; one step backward from
    // there wraps the other way, to slot 3.
    const int forward[] = {0, 1, 3, 2};
    for (int slot : forward) {
        ChooseViewedCar(*session, false);
        EXPECT_EQ(session->viewedCar, CarOf(slot)) << slot;
    }
    ChooseViewedCar(*session, true);
    EXPECT_EQ(session->viewedCar, CarOf(3));
    session->viewedCar = nullptr;
    ChooseViewedCar(*session, false);
    EXPECT_EQ(session->viewedCar, CarOf(2)) << "an unlisted car: the first";
    // The running order still puts slot 2 first, so getting slot 0 proves that the order is left
    // out in this phase.
    gGame.sessionPhase = 2;  // qualifying: slot order only
    session->viewedCar = nullptr;
    ChooseViewedCar(*session, false);
    EXPECT_EQ(session->viewedCar, CarOf(0));
}

// The camera keeps its compass bearing from the car and is pulled to the set distance. It starts
// 10 m west of x = 100, so at 6 m it lands on x = 94. The 6 m is measured on the ground, and the
// pitch only adds height: 0.5 + 6 * sin 30 = 3.5 m.
TEST_F(Views, FollowCameraKeepsItsBearingAtTheSetDistanceAndHeight) {
    gConfig.fvDist = 6;
    gConfig.fvPitch = 30;
    gConfig.fvHeight = 0.5f;
    gConfig.fvDir = 0;
    Car& car = *CarOf(0);
    car.position = {100 * One, 50 * One, 0};
    gGame.viewType = 0;
    gCamera->position = {90 * One, 50 * One, 20 * One};  // west of the car
    UpdateCameraForView(*session, 0.02f);
    const FixedVec3& p = gCamera->position;
    EXPECT_NEAR(p.x / 65536.0, 94, 1e-3);
    EXPECT_NEAR(p.y / 65536.0, 50, 1e-3);
    EXPECT_NEAR(p.z / 65536.0, 0.5 + 6 * std::sin(M_PI / 6), 1e-3);
    // Looking from the camera at the raised target.
    const double d = std::hypot(6.0, 3.0);
    EXPECT_NEAR(gCamera->backward.x / 65536.0, -6 / d, 1e-3);
    EXPECT_NEAR(gCamera->backward.z / 65536.0, 3 / d, 1e-3);
    gGame.viewType = 1;  // the heli view: 10 m out, 60 m up
    UpdateCameraForView(*session, 0.02f);
    EXPECT_NEAR(gCamera->position.x / 65536.0, 90, 1e-3);
    EXPECT_NEAR(gCamera->position.z / 65536.0, 60.5, 1e-3);
}

TEST_F(Views, DriverViewLooksAlongTheCarAndLooksBehindOnRequest) {
    // With these at zero the expected axes can be read straight from the car's orientation matrix.
    gConfig.tiltDpg = 0;
    gConfig.lspg = gConfig.fspg = gConfig.vspg = 0;
    Car& car = *CarOf(0);
    car.position = {10 * One, 20 * One, 0};
    // Heading 90 degrees to the left: forward is world -x, right is world +y.
    car.orientation = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    gGame.viewType = 3;
    UpdateCameraForView(*session, 0.02f);
    // The camera stores the direction opposite to its gaze, so looking along -x reads as +1 here,
    // and looking behind turns it to -1.
    EXPECT_NEAR(gCamera->backward.x / 65536.0, 1, 1e-3);
    EXPECT_NEAR(gCamera->backward.y / 65536.0, 0, 1e-3);
    EXPECT_GT(gCamera->position.z, 0) << "the eye is above the seat";
    // The view matrix is built from the camera, so this must follow UpdateCameraForView; its first
    // row is the view's right axis.
    ApplyCameraView();
    EXPECT_NEAR(gCameraState.view.m[0][1] / 65536.0, 1, 1e-3) << "the view's right is the car's right";
    session->lookState = 4;
    UpdateCameraForView(*session, 0.02f);
    EXPECT_NEAR(gCamera->backward.x / 65536.0, -1, 1e-3) << "looking behind";
    // A car rolled 10 degrees about its forward axis (its right axis, the first column, dips): the view's right
    // axis follows.
    session->lookState = 0;
    const double a = 10 * M_PI / 180;
    // The first column is (cos a, 0, -sin a), about (0.985, 0, -0.174), and the view's first row
    // has to match it.
    car.orientation = {{{float(std::cos(a)), 0, float(std::sin(a))}, {0, 1, 0}, {float(-std::sin(a)), 0, float(std::cos(a))}}};
    UpdateCameraForView(*session, 0.02f);
    ApplyCameraView();
    EXPECT_NEAR(gCameraState.view.m[0][0] / 65536.0, std::cos(a), 1e-3);
    EXPECT_NEAR(gCameraState.view.m[0][2] / 65536.0, -std::sin(a), 1e-3) << "the car's right axis dips";
}

TEST_F(Views, CustomViewSitsAtTheDriversHeadMovedByItsOffsets) {
    gConfig.tiltDpg = 0;
    gConfig.lspg = gConfig.fspg = gConfig.vspg = 0;
    gCarViews = CarViewSettings{};
    Car& car = *CarOf(0);
    car.figures.driverSeat = {-0.4f, -0.3f, 0.25f};
    car.position = {10 * One, 20 * One, One / 2};
    // Heading 90 degrees to the left: the car's forward is world -x, its right world +y.
    car.orientation = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    // Switches to the given view, places the camera for the session's car and returns the eye
    // point in metres. It leaves that view type set.
    auto eye = [&](int view) {
        gGame.viewType = view;
        UpdateCameraForView(*session, 0.02f);
        return std::array<double, 3>{gCamera->position.x / 65536.0, gCamera->position.y / 65536.0,
                                     gCamera->position.z / 65536.0};
    };
    const auto driver = eye(3);
    // With the offsets at their defaults the custom view looks from the driver's head, above the seat; it used
    // to take the offsets alone, from the car's reference point under the body.
    const auto custom = eye(4);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(custom[k], driver[k], 1e-3) << k;
    // The car stands 0.5 m up and its seat is 0.25 m above that, so the eye must be more than 0.3
    // m above the seat, beyond 1.05 m.
    EXPECT_GT(custom[2], 0.5 + 0.25 + 0.3) << "the eye is well above the seat";
    EXPECT_TRUE(gRaceView.customInside);
    // Offsets in the car's axes: 1.5 m forward is world -x, 0.2 m to the right world +y, 0.3 m up.
    gCarViews.customOffset[0] = 0.2f;
    gCarViews.customOffset[1] = 1.5f;
    gCarViews.customOffset[2] = 0.3f;
    const auto moved = eye(4);
    EXPECT_NEAR(moved[0] - driver[0], -1.5, 1e-3);
    EXPECT_NEAR(moved[1] - driver[1], 0.2, 1e-3);
    EXPECT_NEAR(moved[2] - driver[2], 0.3, 1e-3);
    // These settings are global, so the offsets are put back to their defaults for whatever runs
    // next.
    gCarViews = CarViewSettings{};
}

// The second argument is the frame number. The first sight of a number counts as one, so the same
// number is accepted HeadTrackerStaleLimit times in all and refused from the next call on.
TEST_F(Views, HeadTrackerIgnoredAfterThirtyEqualFrames) {
    EXPECT_TRUE(AcceptHeadTrackerFrame(0, 1));
    for (int i = 1; i < HeadTrackerStaleLimit; ++i) EXPECT_TRUE(AcceptHeadTrackerFrame(0, 1)) << i;
    EXPECT_FALSE(AcceptHeadTrackerFrame(0, 1));
    EXPECT_FALSE(AcceptHeadTrackerFrame(0, 1));
    EXPECT_TRUE(AcceptHeadTrackerFrame(0, 2)) << "a new frame";
    // Refused although its number is new: a status other than 0 is enough. The next call shows
    // that a good frame is taken again at once.
    EXPECT_FALSE(AcceptHeadTrackerFrame(5, 3)) << "a status word";
    EXPECT_TRUE(AcceptHeadTrackerFrame(0, 4));
}

// Kept at namespace scope so that the tracker's port callback, which captures nothing, can read
// the port being tried.
int gViewTrackerPort = 0;

// Packs six doubles into the 48-byte datagram, each with its lowest byte first whatever the
// machine's own byte order. Value 3 fills bytes 24 to 31.
std::vector<uint8_t> TrackerDatagram(const double (&v)[6]) {
    std::vector<uint8_t> out(48);
    for (int i = 0; i < 6; ++i) {
        uint64_t bits;
        std::memcpy(&bits, &v[i], 8);
        for (int b = 0; b < 8; ++b) out[size_t(8 * i + b)] = uint8_t(bits >> (8 * b));
    }
    return out;
}

TEST_F(Views, HeadTrackerDatagramsOnLoopbackTurnAndMoveTheDriversView) {
    gConfig.tiltDpg = 0;
    gConfig.lspg = gConfig.fspg = gConfig.vspg = 0;
    gConfig.steerLook = 0;
    gCarViews = CarViewSettings{};
    Car& car = *CarOf(0);
    car.position = {10 * One, 20 * One, 0};
    car.orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};  // looking along world +y
    gGame.viewType = ViewDriver;
    platform::UdpHeadTracker tracker([] { return gViewTrackerPort; });
    // The tracker is a local of this test, so it has to be uninstalled before the test returns.
    platform::InstallHeadTracker(&tracker);
    ResetHeadTracking();
    // A port may be taken, so up to 50 are tried until tracking runs. The process id spreads the
    // starting point between parallel test runs, and the remainder keeps each port within 30000 to
    // 49999.
    for (int i = 0; i < 50 && gHeadTracking.state != HeadTrackingRunning; ++i) {
        gViewTrackerPort = 30000 + (getpid() * 11 + i * 137) % 20000;
        LoadTrackIR();
    }
    ASSERT_EQ(gHeadTracking.state, HeadTrackingRunning);
    // The sender needs no fixed port of its own; the tracker's port is what the datagrams are
    // addressed to.
    const int sender = platform::OpenUdpSocket(0x7F000001, 0, 4096, nullptr, nullptr);
    ASSERT_GE(sender, 0);
    const platform::SocketAddress to{0x7F000001, uint16_t(gViewTrackerPort)};
    auto send = [&](const std::vector<uint8_t>& d) {
        // A failed ASSERT leaves only this lambda, not the test, which then carries on to its own
        // checks.
        ASSERT_EQ(platform::SendDatagram(sender, d.data(), d.size(), to), int(d.size()));
    };
    // The view's bearing on the ground plane (degrees, left positive) and the eye point (m).
    auto bearing = [] {
        // The gaze is the negated backward vector. At rest backward is (0, -1), giving atan2(0, 1)
        // = 0; a gaze along -x has backward (1, 0) and gives 90, to the left.
        return std::atan2(gCamera->backward.x / 65536.0, -gCamera->backward.y / 65536.0) * 180 / M_PI;
    };
    auto eye = [] {
        return std::array<double, 3>{gCamera->position.x / 65536.0, gCamera->position.y / 65536.0,
                                     gCamera->position.z / 65536.0};
    };
    UpdateCameraForView(*session, 0.02f);
    EXPECT_NEAR(bearing(), 0, 1e-3) << "no tracker frame yet: straight ahead";
    const auto rest = eye();

    // The head turned 30 degrees: the view turns by as much.
    send(TrackerDatagram({0, 0, 0, 30.0, 0, 0}));
    UpdateCameraForView(*session, 0.02f);
    // The size of the turn is checked, not its side, hence the absolute value.
    EXPECT_NEAR(std::abs(bearing()), 30, 0.1);
    // Malformed datagrams change nothing: the last good frame stays.
    send(TrackerDatagram({0, 0, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0}));
    // One byte short of a full datagram; the one before it has the right length but holds a value
    // that is not a number.
    send(std::vector<uint8_t>(47, 0x7F));
    UpdateCameraForView(*session, 0.02f);
    EXPECT_NEAR(std::abs(bearing()), 30, 0.1);
    // Facing ahead again, the head 10 cm to one side and 4 cm up: the eye moves as far.
    send(TrackerDatagram({10.0, 4.0, 0, 0, 0, 0}));
    UpdateCameraForView(*session, 0.02f);
    EXPECT_NEAR(bearing(), 0, 1e-3);
    const auto moved = eye();
    // Positions arrive in centimetres, so 10 and 4 become 0.10 and 0.04 m. Comparing distances,
    // about 0.108 m, leaves open which way the eye went.
    EXPECT_NEAR(std::hypot(moved[0] - rest[0], moved[1] - rest[1], moved[2] - rest[2]),
                std::hypot(0.10, 0.04), 1e-3);
    // Thirty frames without a datagram: the tracker is ignored and the head goes back to rest.
    for (int i = 0; i < HeadTrackerStaleLimit; ++i) UpdateCameraForView(*session, 0.02f);
    const auto back = eye();
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], rest[k], 1e-3) << k;

    platform::CloseSocket(sender);
    CloseTrackIR();
    platform::InstallHeadTracker(nullptr);
}

// A target set in view 2 is dropped and leaves the flags at 0; in view 4 it switches the free
// camera on. Its angles are limited to half a turn for heading and a quarter turn for the other
// two: 4 becomes 3.14, while 2 and -2 become 1.57 and -1.57.
TEST_F(Views, FreeCameraOnlyInTheDriverViews) {
    gGame.viewType = 2;
    SetFreeCameraTarget(1, 2, 3, 4, 2, -2, 0);
    EXPECT_EQ(GetCameraFlags(), 0);
    gGame.viewType = 4;
    SetFreeCameraTarget(1, 2, 3, 4, 2, -2, 0);
    EXPECT_EQ(GetCameraFlags(), 1);
    float v[6];
    GetFreeCameraValues(v);
    gRaceView.free[0].Advance(0.01f);
    EXPECT_NEAR(gRaceView.freeValues[3], M_PI, 1e-5) << "heading clamped";
    EXPECT_NEAR(gRaceView.freeValues[4], M_PI / 2, 1e-5);
    EXPECT_NEAR(gRaceView.freeValues[5], -M_PI / 2, 1e-5);
    ResetFreeCamera();
    EXPECT_EQ(GetCameraFlags(), 0);
}

// The zoom controls (5 and 6 as the keys come): held, the field of view moves faster the longer it is held, each
// change said; let go, it is rounded to whole degrees; at a limit it stops there.
TEST_F(Views, ZoomControlsNarrowAndWidenTheViewWithinItsLimits) {
    ResetControls();
    // Has to come before any key is held, since the test finds each control's key through its
    // binding.
    SetDefaultControls();
    gGame.viewType = ViewDriver;
    float low = 0, high = 0;
    // A reference to the live value, so the test can both set the field of view and watch it
    // change.
    float& fov = *GetFovLimits(&low, &high, nullptr);
    fov = 90.0f;
    session->keyboardGate = 1;
    // Presses or releases the key bound to a control by writing the main window's key state
    // directly.
    auto hold = [](int control, bool held) { gMainWindow.keys.down[gControls.buttons[control].key] = held ? 1 : 0; };
    hold(CtlZoomIn, true);
    float last = fov, firstStep = 0;
    for (int frame = 0; frame < 10; ++frame) {
        ChangeFovFromControls(*session, 0.02f);
        EXPECT_LT(fov, last) << "frame " << frame;
        if (frame == 0) firstStep = last - fov;
        last = fov;
    }
    ChangeFovFromControls(*session, 0.02f);
    // Compares the eleventh step with the first, both over the same frame time.
    EXPECT_GT(last - fov, firstStep) << "held longer, faster";
    hold(CtlZoomIn, false);
    // The rounding happens in an update that sees the key released, so one more call is needed
    // after letting go.
    ChangeFovFromControls(*session, 0.02f);
    EXPECT_EQ(fov, std::floor(fov)) << "whole degrees once let go";
    EXPECT_EQ(gRaceView.fovChangeRate, 0);
    hold(CtlZoomOut, true);
    // The count of 500 frames, 10 s of holding, ends the loop even if the limit is not reached.
    // The exact comparison after it means the value stops on the limit and does not overshoot.
    for (int frame = 0; frame < 500 && fov < high; ++frame) ChangeFovFromControls(*session, 0.02f);
    EXPECT_EQ(fov, high);
    EXPECT_EQ(gRaceView.fovChangeRate, 0) << "the limit stops the change";
    hold(CtlZoomOut, false);
    ResetControls();
    ResetMainWindow();
}

// Mode 3 is the general answer. The viewed car differs only outside the mirror and in its own
// driver views: 2 in view 3, and 4 in view 4 with a hud argument of 4. The same car in the mirror
// is back at 3.
TEST(ScenePassChoices, CarModes) {
    struct Case {
        int viewType;
        bool viewed, mirror;
        int hud, mode;
    };
    const Case cases[] = {{0, true, false, 3, 3}, {1, true, false, 3, 3}, {2, true, false, 3, 3},
                          {3, true, false, 3, 2}, {4, true, false, 4, 4}, {3, false, false, 3, 3},
                          {3, true, true, 3, 3},  {4, true, true, 4, 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CarDrawMode(c.viewType, c.viewed, c.mirror, c.hud), c.mode)
            << c.viewType << " viewed " << c.viewed << " mirror " << c.mirror;
}

// The range runs from first up to, not including, end. Around node 100 it reaches 36 nodes each
// way, 64 to 137; the mirror takes 18 behind, 82 to 101. Driver views drop the half they look away
// from once along passes the sine of the half angle; in between, both halves stay.
TEST(ScenePassChoices, RacingLineNodeRanges) {
    // On wrapping, end is smaller than first: node 10 starts at 10 - 36 + 1000 = 974 and ends at
    // 47.
    struct Case {
        const char* name;
        int node, count;
        bool mirror;
        int viewType;
        float along;
        int first, end;
    };
    const float half = 0.6f;  // sin 0.6 = 0.565
    const Case cases[] = {
        {"chase view", 100, 1000, false, 0, 1.0f, 64, 137},
        {"mirror", 100, 1000, true, 3, -1.0f, 82, 101},
        {"cockpit looking along the path", 100, 1000, false, 3, 1.0f, 100, 137},
        {"cockpit looking across", 100, 1000, false, 3, 0.0f, 64, 137},
        {"cockpit looking back", 100, 1000, false, 4, -1.0f, 64, 101},
        {"wraps at the start", 10, 1000, false, 0, 1.0f, 974, 47},
        {"wraps at the end", 990, 1000, false, 1, 1.0f, 954, 27},
    };
    for (const Case& c : cases) {
        int first = -1, end = -1;
        RacingLineNodeRange(c.node, c.count, c.mirror, c.viewType, c.along, half, first, end);
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(end, c.end) << c.name;
    }
}

// Forty cars with two shadows each want 80 slots. Taken nearest first, 15 cars get both, using 30,
// and the 16th gets the last one for its texture shadow, which makes 31 slots over 16 cars.
TEST(ScenePassChoices, FortyCastersLeaveThirtyOneSlots) {
    ShadowCaster candidates[40];
    for (int i = 0; i < 40; ++i) {
        // Made-up addresses that serve only to tell the cars apart, so the choice must not look
        // inside a car.
        candidates[i].car = reinterpret_cast<Car*>(uintptr_t(0x1000 + 16 * i));
        // Distances fall from 400 to 10 along the array, so a correct result has to reverse the
        // order given.
        candidates[i].distanceSquared = float((40 - i) * 10);  // the last is nearest
        candidates[i].kinds = ShadowTexture | ShadowSecond;
    }
    ShadowCaster out[MaxShadowCasters];
    int n = 0;
    EXPECT_EQ(ChooseShadowCasters(candidates, 40, false, 2, out, n), 31);
    ASSERT_EQ(n, 16);
    EXPECT_EQ(out[0].car, candidates[39].car) << "nearest first";
    EXPECT_EQ(out[15].kinds, ShadowTexture) << "the car at the limit keeps its texture shadow only";
    EXPECT_EQ(out[15].slot[1], -1);
    EXPECT_EQ(out[0].slot[0], 0);
    EXPECT_EQ(out[15].slot[0], 15);
    // Texture shadows take slots 0 to 15, so the second kind runs from 16 to 30.
    EXPECT_EQ(out[0].slot[1], 16) << "the second kind numbered after every texture shadow";
    int high = 0;
    for (int i = 0; i < n; ++i) high += out[i].highDetail;
    // High detail goes to the four nearest cars, entries 0 to 3.
    EXPECT_EQ(high, 4);
    EXPECT_TRUE(out[3].highDetail);
    EXPECT_FALSE(out[4].highDetail);
    // Single-kind casters: 31 cars, the 32nd drops out; no high detail in the mirror.
    for (ShadowCaster& c : candidates) c.kinds = ShadowSecond;
    EXPECT_EQ(ChooseShadowCasters(candidates, 40, true, 2, out, n), 31);
    EXPECT_EQ(n, 31);
    for (int i = 0; i < n; ++i) EXPECT_FALSE(out[i].highDetail);
}

}  // namespace

namespace {

// View 3 takes its mode from the configuration and view 4 from the car's own view settings; the
// look state then reduces it, as look 2 turns 3 into 1 and look 4 gives 0. Views 0 and 2 have no
// mirror even with both settings at 3.
TEST_F(Views, MirrorModeByViewAndLook) {
    struct Case {
        int viewType, lookState, internal, custom, mode;
    };
    const Case cases[] = {{3, 0, 3, 0, 3}, {3, 2, 3, 0, 1}, {3, 4, 3, 0, 0}, {4, 0, 0, 2, 2},
                          {4, 1, 0, 2, 0}, {0, 0, 3, 3, 0}, {2, 0, 3, 3, 0}};
    for (const Case& c : cases) {
        gGame.viewType = c.viewType;
        session->lookState = c.lookState;
        gConfig.mirrorInternal = c.internal;
        gCarViews.mirrorMode = uint8_t(c.custom);
        EXPECT_EQ(MirrorMode(*session), c.mode) << c.viewType << " look " << c.lookState;
    }
}

}  // namespace
