/*
 * Checks how the main loop turns clock readings into frame time and game time. The FrameArithmetic
 * tests feed tables to the separate steps: measuring, bounding, scaling by speed and nudging. The
 * FrameLoopTest cases then run those steps together through AdvanceFrameTime and RunFrame, on a
 * fake clock that moves only when told to or when the limiter sleeps. Inputs and results pass
 * through the globals gMainLoop and gConfig, so the fixture resets them around each test.
 */
#include "program/main_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/config_keys.h"
#include "core/startup_log.h"
#include "interface/interface_subsystem.h"
#include "platform/system/clock.h"
#include "recording_services.h"

namespace {

TEST(FrameArithmetic, MeasureTreatsABackwardClockAsZeroAndSurvivesTheWrap) {
    struct Case {
        uint32_t last, now, frame;
    };
    // The difference is taken in 32 bits and read as signed. From 0xFFFFFFF0 to 0x10 it is 0x20 =
    // 32 ms; the other way round it is -32, which becomes 0.
    const Case cases[] = {
        {1000, 1016, 16},
        {1000, 1000, 0},
        {1000, 990, 0},               // the clock went back
        {0xFFFFFFF0u, 0x10u, 32},     // the 32-bit clock wrapped
        {0x10u, 0xFFFFFFF0u, 0},      // ... and a reading from before the wrap is a step back
    };
    for (const Case& c : cases) EXPECT_EQ(MeasureFrame(c.last, c.now), c.frame) << c.last << " " << c.now;
}

TEST(FrameArithmetic, BoundCutsLongFramesPerMode) {
    struct Case {
        uint32_t frame;
        int dedicated;
        uint32_t result;
        bool bounded;
    };
    // The limit itself is still allowed: 6000 passes unchanged without graphics, while 6001 is cut
    // and reported.
    const Case cases[] = {
        {45000, DedicatedNone, 30000, true},  {45000, DedicatedWindow, 30000, true},
        {45000, DedicatedNoGfx, 6000, true},  {45000, DedicatedInvisible, 6000, true},
        {30000, DedicatedNone, 30000, false}, {6000, DedicatedNoGfx, 6000, false},
        {6001, DedicatedNoGfx, 6000, true},   {16, DedicatedNone, 16, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so BoundFrame must write the flag in both
        // outcomes.
        bool bounded = !c.bounded;
        EXPECT_EQ(BoundFrame(c.frame, c.dedicated, bounded), c.result);
        EXPECT_EQ(bounded, c.bounded);
    }
}

TEST(FrameArithmetic, StepTimeRoundsHalvesToEvenAndCarriesBelowPointNine) {
    struct Case {
        float speed;
        std::vector<uint32_t> frames;
        std::vector<int> steps;
        float finalCarry;
    };
    const Case cases[] = {
        {0.25f, {10, 10, 10, 10}, {2, 3, 2, 3}, 0.0f},
        {1.5f, {5, 7, 5, 7}, {8, 10, 8, 10}, 0.0f},  // 7.5 -> 8 and 10.5 -> 10: halves to even
        {1.0f, {16, 0, 33}, {16, 0, 33}, 0.0f},
        {0.5f, {3, 3, 3}, {2, 1, 2}, -0.5f},          // 1.5 -> 2, 1.5 - 0.5 = 1 -> 1, 1.5 -> 2
        {0.9f, {5, 5}, {4, 4}, 0.0f},                // 4.5 -> 4 each time: no carry at 0.9
    };
    for (const Case& c : cases) {
        float carry = 0.0f;
        std::vector<int> steps;
        // The carry runs on through the frames of one case. At 0.25, 10 ms gives 2.5, which rounds
        // to 2 and leaves 0.5; the next 2.5 + 0.5 gives 3 and leaves nothing.
        for (uint32_t f : c.frames) steps.push_back(ComputeStepTime(f, c.speed, carry));
        EXPECT_EQ(steps, c.steps) << "speed " << c.speed;
        EXPECT_FLOAT_EQ(carry, c.finalCarry) << "speed " << c.speed;
    }
    // At 0.9 or above an existing carry is neither used nor changed.
    float carry = 0.75f;
    // Had the carry been used, 10.75 would have rounded to 11.
    EXPECT_EQ(ComputeStepTime(10, 1.0f, carry), 10);
    EXPECT_FLOAT_EQ(carry, 0.75f);
}

TEST(FrameArithmetic, NudgeTableRoundsHalvesToEven) {
    int periods[NudgeTableSize];
    FillNudgeTable(periods);
    struct Case {
        int size, period;
    };
    // The entry for size n is at n - 1 and holds 5000 / n. Size 16 gives 312.5, which goes to the
    // even 312, and size 3 gives 1666.67, which goes to 1667.
    for (const Case c : {Case{1, 5000}, Case{2, 2500}, Case{3, 1667}, Case{4, 1250}, Case{16, 312}, Case{50, 100},
                         Case{7, 714}, Case{9, 556}})
        EXPECT_EQ(periods[c.size - 1], c.period) << c.size;
}

TEST(FrameArithmetic, NudgeAddsOrRemovesOneMillisecondPerPeriod) {
    int periods[NudgeTableSize];
    FillNudgeTable(periods);
    struct Case {
        int nudge;
        uint32_t start, frameMs;
        int frames;
        int total;  // sum of the nudges
    };
    // A frame is nudged when clock / period differs from the last quotient, by one millisecond
    // however far the quotient jumped. In the last row 124456 / 5000 is 24 against 0, yet the
    // total is 1.
    const Case cases[] = {
        {1, 0, 1000, 20, 4},        // 5000, 10000, 15000, 20000
        {-1, 0, 1000, 20, -4},
        {50, 0, 10, 100, 10},       // one per 100 ms over 1000 ms
        {-50, 0, 10, 100, -10},
        {0, 0, 1000, 20, 0},
        {1, 123456, 1000, 1, 1},    // the last quotient starts at 0: the first nudged frame moves
    };
    for (const Case& c : cases) {
        uint32_t last = 0;
        int total = 0;
        for (int i = 1; i <= c.frames; ++i) total += NudgeStep(c.start + uint32_t(i) * c.frameMs, c.nudge, periods, last);
        EXPECT_EQ(total, c.total) << "nudge " << c.nudge << " from " << c.start;
    }
}

class FrameLoopTest : public ::testing::Test {
protected:
    FrameLoopTest() {
        ResetMainLoop();
        ResetConfig();
        ResetInterfaceFrameState();
        // With a Min Sleep of 1 ms, an unlimited live frame measures one millisecond longer than
        // its work; many expected values below include it.
        gConfig.minSleep = 1;
        gConfig.minFrameTime = 10;
        gConfig.gameLimitFps = 0;
        gConfig.mainLod = 0.8f;
        FillNudgeTable(gMainLoop.nudgePeriods);
        // Lines the loop up with the fake clock, so the first frame measures only the time a test
        // adds.
        gMainLoop.lastFrameClock = clock_.Milliseconds();
    }
    ~FrameLoopTest() override {
        ResetMainLoop();
        ResetConfig();
    }
    // One frame that took ms before the loop measured it.
    void Frame(uint32_t ms) {
        clock_.Advance(ms);
        AdvanceFrameTime();
    }

    // Order matters: the clock must exist before it is installed, and as members go in reverse, it
    // is uninstalled before it is destroyed. The constructor body already reads it.
    platform::FakeClock clock_{100000};
    platform::ScopedClock useClock_{clock_};
    fakes::InstalledFakes fakes_;
};

TEST_F(FrameLoopTest, LimiterSleepsMinSleepAndHonoursTheMenuFloor) {
    struct Case {
        const char* name;
        int gameState, noViewedCar, limitFps, dedicated, menuFrameTime;
        uint32_t work;    // ms spent before the measurement
        uint32_t frame;   // the frame time after the limiter
    };
    // Where a floor applies, the sleep fills the frame up to it: 5 ms of work in a menu sleeps 20
    // to reach 25. Work already past the floor still sleeps Min Sleep, so 40 becomes 41.
    const Case cases[] = {
        {"live game, no limit: only Min Sleep", 2, 0, 0, 0, 25, 5, 6},
        {"menu floor with no limit", 1, 0, 0, 0, 25, 5, 25},
        {"no viewed car counts as a menu", 2, 1, 0, 0, 25, 5, 25},
        {"host-list scan lowers the floor", 1, 0, 0, 0, 10, 2, 10},
        {"limited live game", 2, 0, 1, 0, 25, 3, 10},
        {"dedicated host limits", 2, 0, 0, 2, 25, 3, 10},
        {"start state has no floor", 0, 0, 0, 0, 25, 5, 6},
        {"long frame sleeps Min Sleep only", 1, 0, 0, 0, 25, 40, 41},
    };
    for (const Case& c : cases) {
        gMainLoop.gameState = c.gameState;
        gMainLoop.noViewedCar = c.noViewedCar;
        gConfig.gameLimitFps = c.limitFps;
        gMainLoop.dedicatedMode = c.dedicated;
        gMainLoop.menuFrameTime = c.menuFrameTime;
        Frame(c.work);
        EXPECT_EQ(gMainLoop.frameTime, c.frame) << c.name;
    }
}

TEST_F(FrameLoopTest, StallIsBoundedAndReportedOnce) {
    gMainLoop.gameState = 2;
    Frame(45000);
    EXPECT_EQ(gMainLoop.frameTime, 30000u);
    // The run time advances by the cut value too, not by the 45 seconds that really passed.
    EXPECT_EQ(gMainLoop.runTime, 30000u);
    ASSERT_EQ(fakes_.ui.messages.size(), 1u);
    EXPECT_EQ(fakes_.ui.messages[0], "\x9B LOCAL^1 : TIMER BOUNDED");
    EXPECT_EQ(fakes_.ui.messageColours[0], ColourLightGrey);
    Frame(15);
    EXPECT_EQ(gMainLoop.frameTime, 16u);
    EXPECT_EQ(fakes_.ui.messages.size(), 1u);

    // A live host tells its guests instead; a dedicated host without graphics bounds at 6000 ms.
    fakes_.network.liveHost = true;
    gMainLoop.dedicatedMode = DedicatedNoGfx;
    Frame(45000);
    EXPECT_EQ(gMainLoop.frameTime, 6000u);
    ASSERT_EQ(fakes_.network.systemMessages.size(), 1u);
    EXPECT_EQ(fakes_.network.systemMessages[0], "\x9B HOST^1 : TIMER BOUNDED");
    // The count is still 1 from the first stall, so the host's message replaced the local one.
    EXPECT_EQ(fakes_.ui.messages.size(), 1u);
}

TEST_F(FrameLoopTest, ClockGoingBackGivesAnEmptyFrame) {
    gMainLoop.gameState = 2;
    // The clock now reads 95000 while the last frame was taken at 100000.
    clock_.Set(clock_.Milliseconds() - 5000);
    AdvanceFrameTime();
    // Not a huge unsigned frame, and no "TIMER BOUNDED".
    EXPECT_EQ(gMainLoop.frameTime, 0u);
    EXPECT_EQ(gMainLoop.gameTime, 0u);
    EXPECT_TRUE(fakes_.ui.messages.empty());
    // The next frame measures from the new reading.
    Frame(15);
    // Shows that the backward reading was stored. Measured from the old 100000, the clock would
    // still be behind and this frame would be empty as well.
    EXPECT_EQ(gMainLoop.frameTime, 16u);
}

TEST_F(FrameLoopTest, GameTimeFollowsSpeedNudgeAndClockStop) {
    gMainLoop.gameState = 2;
    gMainLoop.speedFactor = 0.25f;
    std::vector<int> steps;
    for (int i = 0; i < 4; ++i) {
        Frame(9);  // + 1 ms Min Sleep = 10 ms frames
        steps.push_back(gMainLoop.stepTime);
    }
    EXPECT_EQ(steps, (std::vector<int>{2, 3, 2, 3}));
    // The steps add up to 2 + 3 + 2 + 3 = 10, exactly a quarter of the 40 ms that passed, so
    // rounding loses no time.
    EXPECT_EQ(gMainLoop.gameTime, 10u);

    gMainLoop.speedFactor = 1.0f;
    fakes_.network.nudge = 50;
    clock_.Set(200000 - 1);
    gMainLoop.lastFrameClock = clock_.Milliseconds();
    // Nudge 50 has a period of 100 ms, so the quotient starts at 1999. The 1 ms sleep brings the
    // clock to 200000 and the quotient to 2000, making the step 1 + 1 = 2.
    gMainLoop.lastNudgeQuotient = (200000 - 1) / 100;
    Frame(0);  // crosses 200000: one nudge
    EXPECT_EQ(gMainLoop.stepTime, 2);

    fakes_.external.clockStopped = true;
    const uint32_t before = gMainLoop.gameTime;
    Frame(20);
    EXPECT_EQ(gMainLoop.stepTime, 0);
    EXPECT_EQ(gMainLoop.gameTime, before);
}

TEST_F(FrameLoopTest, LongFrameResetsAHighSpeedAndReplayCheckCountsOneSecond) {
    static int told;
    // The counter is static so the lambda can reach it without a capture. It is cleared here
    // because a static would keep its value if the test ran again in the same process.
    told = 0;
    gMainLoop.speedFactor = 2.0f;
    gMainLoop.speedFactorReset = [] { ++told; };
    Frame(2500);
    EXPECT_FLOAT_EQ(gMainLoop.speedFactor, 1.0f);
    EXPECT_EQ(told, 1);
    // The speed is reset before the step is computed: at 2.0 the step would have been 5002.
    EXPECT_EQ(gMainLoop.stepTime, 2501);

    // In this start mode a frame counts as 1000 ms whatever the clock says; measured, it would
    // have been 4.
    gMainLoop.startMode = 4;
    Frame(3);
    EXPECT_EQ(gMainLoop.frameTime, 1000u);
    EXPECT_EQ(gMainLoop.stepTime, 1000);
}

TEST_F(FrameLoopTest, TimeOfDayRefreshesEachKindEveryOtherSecond) {
    platform::DateTime local, utc;
    local.hour = 14;
    local.minute = 5;
    utc.hour = 12;
    utc.minute = 5;
    clock_.SetLocalTime(local);
    clock_.SetUniversalTime(utc);
    TimeOfDay t;
    t.lastRefreshMs = 100000;
    UpdateTimeOfDay(t, 101000);  // not more than 1000 ms: nothing
    EXPECT_EQ(t.universalHour, 0);
    UpdateTimeOfDay(t, 101001);  // universal first
    EXPECT_EQ(t.universalHour, 12);
    EXPECT_EQ(t.localHour, 0);
    // Only 499 ms after the last refresh, so nothing changes. At 102002 the gap is 1001 ms and it
    // is the local time's turn.
    UpdateTimeOfDay(t, 101500);
    EXPECT_EQ(t.localHour, 0);
    UpdateTimeOfDay(t, 102002);
    EXPECT_EQ(t.localHour, 14);
    EXPECT_EQ(t.localMinute, 5);
}

TEST_F(FrameLoopTest, FrameSetsBlinkMetricsAndDeferredJobs) {
    gMainLoop.graphicsOn = true;
    gMainLoop.displayWidth = 1600;
    gMainLoop.displayHeight = 900;
    // Leaves the screen enough frames to survive the first two RunFrame calls.
    fakes_.screens.framesLeft = 10;
    gMainLoop.currentScreen = fakes_.screens.CreateTitleScreen(1);
    gMainLoop.gameTime = 499;
    gMainLoop.gameState = 2;
    clock_.Advance(9);
    ASSERT_TRUE(RunFrame());  // game time 509: the second blink set
    EXPECT_EQ(gInterfaceFrame.blinkColours[0], ColourLightRed);
    EXPECT_EQ(gInterfaceFrame.blinkColours[1], ColourLightYellow);
    EXPECT_EQ(gInterfaceFrame.blinkRecord, 1);
    EXPECT_EQ(gMainLoop.noDraw, 0);
    EXPECT_FLOAT_EQ(gMainLoop.aspect, 1600.0f / 900.0f);
    EXPECT_FLOAT_EQ(gMainLoop.pixelWidth, 2.0f / 1600.0f);
    EXPECT_FLOAT_EQ(gLodDistanceFactor, 1024.0f / (0.8f * 1920.0f));
    EXPECT_EQ(fakes::CountCalls("graphics.PresentBackBuffer"), 1);
    EXPECT_EQ(fakes::CountCalls("input.PollControls"), 1);  // no game session
    EXPECT_EQ(fakes::CountCalls("window.Pump"), 1);

    // A full-screen request is carried out once and reset; without a display size nothing is drawn.
    gMainLoop.fullScreenRequest = 2;
    // A zero width can't be divided by, so the aspect falls back to 1 although the height is still
    // 900. The present count stays at 1 from the first frame.
    gMainLoop.displayWidth = 0;
    ASSERT_TRUE(RunFrame());
    EXPECT_EQ(gMainLoop.fullScreenRequest, -1);
    EXPECT_EQ(gMainLoop.noDraw, 1);
    EXPECT_FLOAT_EQ(gMainLoop.aspect, 1.0f);
    EXPECT_EQ(fakes::CountCalls("graphics.PresentBackBuffer"), 1);

    // A screen that returns none ends the loop; the pump is skipped for that frame.
    fakes_.screens.framesLeft = 1;
    // The pump count of 2 checked below comes from the two earlier frames.
    EXPECT_FALSE(RunFrame());
    EXPECT_EQ(gMainLoop.quitFlag, 1);
    EXPECT_EQ(fakes::CountCalls("window.Pump"), 2);
}

TEST(RequestExit, FirstNonzeroCodeWins) {
    // This test has no fixture, so it resets the shared loop state itself, before and after.
    ResetMainLoop();
    RequestExit(0);
    EXPECT_EQ(gMainLoop.exitCode, 0);
    RequestExit(3);
    RequestExit(5);
    EXPECT_EQ(gMainLoop.exitCode, 3);
    EXPECT_EQ(gMainLoop.quitFlag, 1);  // no window: the request ends the loop
    ResetMainLoop();
}

}  // namespace
