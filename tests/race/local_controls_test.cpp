// The local driver's control words per game step: averaging over a frame's steps, the start hold, the shift
// debounce, edges, horn and flash packets on change only, keyboard and mouse steering, the H-shifter and the
// head direction codes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_window.h"
#include "core/player_profile.h"
#include "input/controls.h"
#include "race/local_controls.h"
#include "race_fixture.h"

using namespace racetest;

namespace {

// Packets the controls queue in a networked race.
class PacketNet : public RaceNet {
public:
    bool IsMultiplayer() override { return true; }
    void QueueGamePacket(const uint8_t* p, int length) override { packets.emplace_back(p, p + length); }
    std::vector<std::vector<uint8_t>> packets;
};

class LocalControls : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        ResetDrivingInput();
        gConfig.debounce = 40;
        gConfig.thrBrkRate = 6.0f;
        Race& race = RaceOfPlayers(1, true, LocalHuman);
        car = race.slots[0].car.get();
        car->ownSetup.maxSteeringLock = 20;
        car->setup = &car->ownSetup;
        session = new GameSession();
        gSession = session;
        session->localCar = session->viewedCar = car;
        session->keyboardGate = 1;
    }
    void TearDown() override {
        ResetRaceTestState();
        ResetControls();
        ResetMainWindow();
        ResetConfig();
        ResetPlayerProfile();
    }
    void Hold(int control, bool held) { gMainWindow.keys.down[gControls.buttons[control].key] = held ? 1 : 0; }
    void Step(int stepsLeft = 1) { RunLocalControls(*session, stepsLeft); }
    uint16_t Word(int w) const { return car->controls[w]; }

    GameSession* session = nullptr;
    Car* car = nullptr;
};

TEST_F(LocalControls, ControllerPedalsMoveAThirdAHalfAndAllOfTheWayOverThreeSteps) {
    gConfig.controlType = 1;
    gControls.settings.pedalMode = PedalsSeparate;
    gControls.values.throttle = 1.0f;  // fully down: past the 5 % dead zone at the top
    gControls.values.brake = 0.05f;    // inside the dead zone at the bottom
    const uint16_t expected[3] = {21845, 43690, 65535};
    for (int i = 0; i < 3; ++i) {
        Step(3 - i);
        EXPECT_EQ(Word(ControlThrottle), expected[i]) << "step " << i;
        EXPECT_EQ(Word(ControlBrake), 0);
    }
    // Half way along the live travel: (0.5 - 0.05) x 1.1111 = 0.5 of the word.
    gControls.values.throttle = 0.5f;
    Step(1);
    EXPECT_NEAR(Word(ControlThrottle), 32768, 1);
}

TEST_F(LocalControls, KeyPedalsRiseAndFallAtTheRateSetting) {
    Hold(CtlAccelerate, true);
    for (int i = 1; i <= 5; ++i) {
        Step();
        // The level adds up in float: within one unit of the exact word.
        EXPECT_NEAR(Word(ControlThrottle), std::lround(std::min(0.06 * i, 1.0) * 65535), 1) << i;
    }
    Hold(CtlAccelerate, false);
    Step();
    EXPECT_NEAR(Word(ControlThrottle), std::lround(0.24 * 65535), 1);
    // The clutch key drops the pedal at once and lets it up at the rate.
    Hold(CtlClutch, true);
    Step();
    EXPECT_EQ(Word(ControlClutch), 65535);
    Hold(CtlClutch, false);
    Step();
    EXPECT_NEAR(Word(ControlClutch), std::lround(0.94 * 65535), 1);
}

TEST_F(LocalControls, AtTheStartPedalsReadZeroSteeringCentreAndNoShift) {
    session->clearPushed = 1;
    gConfig.controlType = 1;
    gControls.settings.pedalMode = PedalsSeparate;
    gControls.values.throttle = gControls.values.brake = 1.0f;
    gControls.values.steer = -1.0f;
    Hold(CtlShiftUp, true);
    Hold(CtlHandbrake, true);
    for (int i = 0; i < 3; ++i) Step(3 - i);
    EXPECT_EQ(Word(ControlSteer), 32768);
    EXPECT_EQ(Word(ControlThrottle), 0);
    EXPECT_EQ(Word(ControlBrake), 0);
    EXPECT_EQ(Word(ControlHandbrake), 0);
    EXPECT_EQ(Word(ControlShiftUp), 0);
    EXPECT_EQ(session->shiftTimers[0], 0);
}

TEST_F(LocalControls, AShiftTappedForOneStepStaysHeldForTheDebounceTime) {
    Hold(CtlShiftUp, true);
    Step();
    Hold(CtlShiftUp, false);
    std::vector<int> seen = {Word(ControlShiftUp)};
    for (int i = 0; i < 4; ++i) {
        Step();
        seen.push_back(Word(ControlShiftUp));
    }
    // 40 ms: the press starts the timer and each 10 ms step takes 10 off it.
    EXPECT_EQ(seen, (std::vector<int>{1, 1, 1, 0, 0}));
    // Held longer than that, the word stays up for as long as the key.
    Hold(CtlShiftDown, true);
    for (int i = 0; i < 10; ++i) {
        Step();
        ASSERT_EQ(Word(ControlShiftDown), 1) << i;
    }
}

TEST_F(LocalControls, EdgeControlsGiveOneStepAndNothingWhileHeldFromTheStart) {
    struct Case {
        int control, word;
    };
    for (Case c : {Case{CtlIgnition, ControlIgnition}, Case{CtlSpeedLimiter, ControlLimiter},
                   Case{CtlTractionControl, ControlTraction}}) {
        // The race start sets the latches: a key already down then does nothing.
        for (uint8_t& latch : session->controlLatches) latch = 1;
        Hold(c.control, true);
        Step();
        EXPECT_EQ(Word(c.word), 0) << c.control;
        Hold(c.control, false);
        Step();
        Hold(c.control, true);
        std::vector<int> seen;
        for (int i = 0; i < 3; ++i) {
            Step();
            seen.push_back(Word(c.word));
        }
        EXPECT_EQ(seen, (std::vector<int>{1, 0, 0})) << c.control;
        Hold(c.control, false);
    }
}

TEST_F(LocalControls, ResetCarIsAskedOncePerPress) {
    static int asked;
    asked = 0;
    gRaceServices.requestCarReset = [](Car&, bool byUser) { asked += byUser ? 1 : 100; };
    session->controlLatches[0] = 0;
    Hold(CtlResetCar, true);
    for (int i = 0; i < 5; ++i) Step();
    Hold(CtlResetCar, false);
    Step();
    Hold(CtlResetCar, true);
    Step();
    EXPECT_EQ(asked, 2);
}

TEST_F(LocalControls, HornAndFlashPacketsGoOutOnlyOnChange) {
    PacketNet net;
    InstallRaceNet(&net);
    gGame.hornType = 2;
    Hold(CtlHorn, true);
    for (int i = 0; i < 5; ++i) Step();
    EXPECT_EQ(Word(ControlHorn), 3);
    gGame.hornType = 4;  // a new horn type while held sends nothing
    Step();
    Hold(CtlHorn, false);
    Step();
    Step();
    EXPECT_EQ(Word(ControlHorn), 0);
    Hold(CtlFlash, true);
    Step();
    EXPECT_EQ(Word(ControlSignal), 1);
    const std::vector<std::vector<uint8_t>> expected = {{30, 3, 0, 0}, {30, 0, 0, 0}, {31, 1, 0, 0}};
    EXPECT_EQ(net.packets, expected);
    EXPECT_EQ(session->hornQueued, 1);
    InstallRaceNet(nullptr);
}

TEST_F(LocalControls, OneStepRequestsLastOneStep) {
    session->oneStepRequests[0] = 1;
    session->oneStepRequests[1] = 4;
    Step();
    EXPECT_EQ(Word(ControlRequest1), 1);
    EXPECT_EQ(Word(ControlRequest2), 4);
    Step();
    EXPECT_EQ(Word(ControlRequest1), 0);
    EXPECT_EQ(Word(ControlRequest2), 0);
}

TEST_F(LocalControls, PlainKeyboardSteeringTurnsAtTheKeyRateAndLeadsTheCarByLittle) {
    gConfig.steerKb = 1;
    gConfig.kbSteerRate = 0.4f;  // rad/s
    gConfig.speedSteerReductionKb = 0.0f;
    Hold(CtlSteerLeft, true);
    const float lock = 20.0f * 3.14159265f / 180.0f;
    for (int i = 1; i <= 3; ++i) {
        // The car's own angle follows, so the 0.016 rad lead never binds.
        car->aids.steerAngle = session->kbSteerAngle;
        Step();
        EXPECT_NEAR(session->kbSteerAngle, 0.004f * i, 1e-6f);
        const float a = 0.004f * i;
        EXPECT_EQ(Word(ControlSteer), uint16_t(std::lround(-a / lock * 32767.0f) + 32768)) << i;
    }
    // With the car's steering standing still the keys lead it by at most 0.016 rad.
    car->aids.steerAngle = 0;
    for (int i = 0; i < 20; ++i) Step();
    EXPECT_EQ(Word(ControlSteer), uint16_t(std::lround(-0.016f / lock * 32767.0f) + 32768));
    // Both keys: the angle stays where it is.
    const float before = session->kbSteerAngle;
    Hold(CtlSteerRight, true);
    Step();
    EXPECT_EQ(session->kbSteerAngle, before);
}

TEST_F(LocalControls, MouseSteeringFollowsThePointerAcrossTheScreen) {
    gConfig.steerKb = 0;
    gConfig.mouseNonLinear = 0;
    gConfig.steerSmooth = 0;
    gConfig.speedSteerReductionWm = 0;
    struct Case {
        float x;
        uint16_t word;
    };
    for (Case c : {Case{0.0f, 32768}, Case{0.5f, 49152}, Case{-1.0f, 1}, Case{1.0f, 65535}}) {
        gMainWindow.screenX = c.x;
        Step();
        EXPECT_EQ(Word(ControlSteer), c.word) << c.x;
    }
    // A child screen over the session centres the steering.
    gGame.childScreenOpen = 1;
    Step();
    EXPECT_EQ(Word(ControlSteer), 32768);
}

TEST_F(LocalControls, AnHShifterSelectsGearsOnlyInShifterMode) {
    int hCar = -1;
    for (int i = 0; i < CarModelCount && hCar < 0; ++i)
        if (CarModels[i].controlCode == 1) hCar = i;
    ASSERT_GE(hCar, 0);
    std::snprintf(car->code, sizeof car->code, "%s", CarModels[hCar].code);
    car->gearCount = 6;  // the highest gear a button selects is gearCount - 1
    gConfig.controlType = 1;
    gProfile.gearShift[0] = 2;
    struct Case {
        int control;
        uint16_t gear;
    };
    for (Case c : {Case{CtlReverse, 0}, Case{CtlFirst, 1}, Case{CtlThird, 3}, Case{CtlSeventh, 5}, Case{-1, 255}}) {
        for (int b = CtlReverse; b <= CtlSeventh; ++b) gControls.buttons[b].key = int16_t('1' + (b - CtlReverse));
        if (c.control >= 0) Hold(c.control, true);
        Step();
        EXPECT_EQ(Word(ControlGearSelect), c.gear) << c.control;
        if (c.control >= 0) Hold(c.control, false);
    }
    gProfile.gearShift[0] = 1;  // sequential: no gear selected by buttons
    Hold(CtlFirst, true);
    Step();
    EXPECT_EQ(Word(ControlGearSelect), 255);
}

TEST(HeadDirection, CodesByYaw) {
    const float p = 3.14159265f;
    struct Case {
        float yaw;
        int code;
    };
    for (Case c : {Case{0, 0}, Case{p / 8, 0}, Case{-p / 8, 0}, Case{p / 8 + 0.01f, 4}, Case{3 * p / 8 + 0.01f, 5},
                   Case{-p / 8 - 0.01f, 6}, Case{-3 * p / 8 - 0.01f, 7}, Case{p, 5}, Case{-p, 7}})
        EXPECT_EQ(HeadDirectionCode(c.yaw), c.code) << c.yaw;
}

TEST(CubicBlendCurve, EndsStayAndTheMiddleBends) {
    EXPECT_FLOAT_EQ(CubicBlend(0.5f, 0.0f), 0.5f);
    EXPECT_FLOAT_EQ(CubicBlend(1.0f, 0.8f), 1.0f);
    EXPECT_FLOAT_EQ(CubicBlend(-1.0f, 0.8f), -1.0f);
    EXPECT_FLOAT_EQ(CubicBlend(0.5f, 1.0f), 0.125f);
}

}  // namespace
