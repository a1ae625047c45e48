/*
 * Feeds a guest's clock synchronisation with made-up host bundles and checks the resulting start
 * time, initTime, and the rate correction, nudge. Samples gather in gNet->clock across SyncTime
 * calls, and a decision falls after five samples to one side or after twenty bundles, so the
 * number and order of Bundle calls matter.
 */
#include "net/net_clock.h"
#include "net_fixture.h"

namespace {

class NetClockTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        gNet->hostFlag = 0;
        gNet->gameClock = 50000;
        gNet->clock.initTime = 10000;
    }
    // One host bundle seen with the given differences, the game clock moving on by 100 ms.
    void Bundle(int clockDiff, int echoDiff) {
        gNet->gameClock += 100;
        Connection host;
        host.clockDiff = int16_t(clockDiff);
        host.echoDiff = int16_t(echoDiff);
        SyncTime(host);
    }
};

}  // namespace

TEST_F(NetClockTest, BehindSamplesAverageWithoutTheLargest) {
    for (int d : {-10, -10, -10, -10}) Bundle(d, 0);
    EXPECT_EQ(gNet->clock.initTime, 10000u) << "nothing before the fifth sample";
    Bundle(-90, 0);
    // The largest sample is left out: 400 ms over the other four gives 100, where all five would
    // give 260.
    EXPECT_EQ(gNet->clock.initTime, 9900u);  // 100, 100, 100, 100 and 900 ms give 100
    EXPECT_TRUE(ShownContains("TCP ER : InitTime -= 100"));
    EXPECT_EQ(gNet->clock.bundleCounter, 20);
    // Four bundles are skipped after a decision, the fourth starting a new cycle.
    for (int i = 0; i < 4; ++i) Bundle(-10, 0);
    EXPECT_EQ(gNet->clock.bundleCounter, 0);
    EXPECT_EQ(gNet->clock.behindCount, 0);
    EXPECT_EQ(gNet->clock.initTime, 9900u);
}

TEST_F(NetClockTest, LargeDifferencesAreCappedAndInitTimeNeverWraps) {
    for (int i = 0; i < 5; ++i) Bundle(-5000, 0);  // taken as -3000 ticks, 30000 ms
    EXPECT_TRUE(ShownContains("TCP ER : InitTime -= 30000"));
    // 10000 - 30000 stops at 0, though the message shows the full step.
    EXPECT_EQ(gNet->clock.initTime, 0u);
}

TEST_F(NetClockTest, AheadSamplesMoveInitTimeForward) {
    for (int d : {-2, -3, -4, -2, -50}) Bundle(5, d);
    // 20, 30, 40, 20 ms averaged (500 dropped): 27 after the shift.
    EXPECT_EQ(gNet->clock.initTime, 10027u);
    EXPECT_TRUE(ShownContains("TCP ES : InitTime += 27"));
}

TEST_F(NetClockTest, AveragedDecisionsNudgeTheClockRate) {
    // Behind by one tick on the minimum, ahead by none: g = 5 x (0 - 2) = -10, s = -2.
    for (int decision = 0; decision < 4; ++decision) {
        // These samples count for neither side, so the decision waits for the twentieth bundle;
        // four more bring the counter back to 0.
        for (int i = 0; i < 20; ++i) Bundle(0, 2);
        for (int i = 0; i < 4; ++i) Bundle(0, 2);
    }
    EXPECT_EQ(gNet->clock.initTime, 10000u - 8u);
    EXPECT_TRUE(ShownContains("TCP AV : InitTime -= 2"));
    // Four decisions of one sign move nudge by one step against that sign and clear the history.
    EXPECT_EQ(gNet->clock.nudge, 1);
    EXPECT_EQ(gNet->clock.nudgeHistory[3], 0);

    // Small differences give s = g / 4 rounded towards zero.
    gShownMessages.clear();
    for (int i = 0; i < 20; ++i) Bundle(1, 0);  // g = 5: s = 1
    EXPECT_TRUE(ShownContains("TCP AV : InitTime += 1"));
}

TEST_F(NetClockTest, NudgeHistoryLimits) {
    gNet->clock.nudge = 50;
    // A negative run raises nudge, but 50 is the ceiling; the history is cleared all the same.
    for (int i = 0; i < 4; ++i) NudgeHistory(-1);
    EXPECT_EQ(gNet->clock.nudge, 50);
    EXPECT_EQ(gNet->clock.nudgeHistory[3], 0);
    gNet->clock.nudge = -50;
    for (int i = 0; i < 4; ++i) NudgeHistory(1);
    EXPECT_EQ(gNet->clock.nudge, -50);
    NudgeHistory(1);
    NudgeHistory(-1);
    EXPECT_EQ(gNet->clock.nudge, -50);
}

TEST_F(NetClockTest, NudgeChangesOnlyAfterFourRefusals) {
    for (int i = 0; i < 4; ++i) {
        gNet->gameClock += 1000;
        EXPECT_FALSE(AllowNudgeChange());
        // A refused call moves lastCorrectionTime too.
        EXPECT_EQ(gNet->clock.lastCorrectionTime, gNet->gameClock);
    }
    EXPECT_TRUE(AllowNudgeChange());
}

TEST_F(NetClockTest, NetworkTimeFromTheGameClock) {
    gNet->gameClock = 10995;
    UpdateNetTime();
    // 995 ms in ticks of 10 ms, cut to 99; a clock before initTime gives 0 instead of wrapping.
    EXPECT_EQ(gNet->netTime, 99u);
    gNet->gameClock = 9000;
    UpdateNetTime();
    EXPECT_EQ(gNet->netTime, 0u);
    EXPECT_EQ(NudgePeriodMs(1), 5000);
    // 5000 / 3 rounded, the sign ignored.
    EXPECT_EQ(NudgePeriodMs(-3), 1667);
    EXPECT_EQ(NudgePeriodMs(50), 100);
    EXPECT_EQ(NudgePeriodMs(0), 0);
}

TEST(LagCodes, NumericCases) {
    struct Case {
        int ticks, code;
    } cases[] = {{-5, 0},    {0, 0},     {1, 1},     {100, 100}, {101, 100}, {110, 101},  {1000, 190},
                 {1001, 190}, {1100, 191}, {5999, 239}, {6000, 240}, {6001, 240}, {100000, 240}};
    // Up to 100 the code equals the ticks, up to 1000 it grows by one per 10, then by one per 100
    // up to 240: 1100 gives 190 + 1 = 191.
    for (const Case& c : cases) EXPECT_EQ(LagCode(c.ticks), c.code) << c.ticks;
}
