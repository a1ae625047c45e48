// The arithmetic of the screens, each against figures worked out by hand: the title's fade curve, replay scores
// and the attract replay's fading car sound, the credits' scroll, lines, fades and cuts, the race setting
// steps, the idle clocks' rebase, the in-game menu's key table, the car atlas cells and the track outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "screens/car_list_screen.h"
#include "screens/credits_screen.h"
#include "screens/game_menu_screen.h"
#include "screens/race_start_actions.h"
#include "screens/setup_screen.h"
#include "screens/title_screen.h"
#include "screens/track_screen.h"

namespace {

TEST(TitleFade, FollowsTheEaseCurveFromBlackToWhite) {
    // -2t^3 + 3t^2 at t = 0, 1/4, 1/2, 3/4, 1, times 255 (truncated as the 16.16 value shifted by 8).
    struct Case {
        int elapsed, level;
    } const cases[] = {{0, 0}, {2250, 39}, {4500, 127}, {6750, 215}, {9000, 255}, {12000, 255}};
    for (const Case& c : cases) EXPECT_NEAR(TitleFadeLevel(c.elapsed, TitleFadeInMs), c.level, 1) << c.elapsed;
    // The curve has zero slope at both ends: the first and last 1 % move by almost nothing.
    EXPECT_LE(TitleFadeLevel(90, TitleFadeInMs), 1);
    EXPECT_GE(TitleFadeLevel(8910, TitleFadeInMs), 254);
}

TEST(TitleReplay, ScoresTrackAndConditions) {
    EXPECT_EQ(ReplayMatchScore("Harrowvale", 0, "Quarrymere", 0), 0);
    EXPECT_EQ(ReplayMatchScore("harrowVALE", 1, "Harrowvale", 0), 2);
    EXPECT_EQ(ReplayMatchScore("Harrowvale", 2, "Harrowvale", 2), 3);
}

TEST(TitleReplay, CarSoundFadesOverTheHalfSecondBeforeTheLastHalfSecond) {
    EXPECT_FLOAT_EQ(TitleReplayVolume(0), 1.0f);
    EXPECT_FLOAT_EQ(TitleReplayVolume(36000), 1.0f);  // 1000 ms left
    EXPECT_FLOAT_EQ(TitleReplayVolume(36250), 0.5f);  // 750 ms left
    EXPECT_FLOAT_EQ(TitleReplayVolume(36500), 0.0f);  // 500 ms left
    EXPECT_FLOAT_EQ(TitleReplayVolume(36900), 0.0f);
}

TEST(CreditsScroll, StartsTwentyRowsDownAndMovesOneAndAHalfRowsASecond) {
    EXPECT_FLOAT_EQ(AdvanceCreditsScroll(12.0f, true, 25, false, false), -20.0f);
    EXPECT_FLOAT_EQ(AdvanceCreditsScroll(0.0f, false, 1000, false, false), 1.5f);
    EXPECT_FLOAT_EQ(AdvanceCreditsScroll(0.0f, false, 1000, true, false), 9.0f);
    EXPECT_FLOAT_EQ(AdvanceCreditsScroll(3.0f, false, 1000, true, true), 3.0f);  // Ctrl freezes
    EXPECT_FLOAT_EQ(AdvanceCreditsScroll(3.0f, false, 0, false, false), 3.0f);
    EXPECT_NEAR(AdvanceCreditsScroll(54.5f, false, 1000, false, false), 1.0f, 1e-4);  // wraps at 55
}

TEST(CreditsLines, FirstFrameShowsRowZeroOnLineTwentyAndTheLoopHasNoGap) {
    for (int line = 0; line < 20; ++line) EXPECT_EQ(CreditLineAt(-20.0f, line).row, -1) << line;
    EXPECT_EQ(CreditLineAt(-20.0f, 20).row, 0);
    EXPECT_EQ(CreditLineAt(-20.0f, 21).row, 1);
    // After the last row the first follows at once.
    EXPECT_EQ(CreditLineAt(50.0f, 4).row, 54);
    EXPECT_EQ(CreditLineAt(50.0f, 5).row, 0);
    EXPECT_FLOAT_EQ(CreditLineAt(0.0f, 0).top, -0.2f);
    EXPECT_FLOAT_EQ(CreditLineAt(0.0f, 21).top, -0.2f + 0.05f * 21);
}

TEST(CreditsLines, FadeAndCutAtTheEdges) {
    // A quarter row into the scroll: f = 0.25.
    struct Case {
        int line, top, bottom, cut;
    } const cases[] = {{0, 0, 191, 25}, {1, 191, 255, 0}, {2, 255, 255, 0}, {19, 255, 255, 0},
                       {20, 255, 64, 0}, {21, 64, 0, -25}};
    for (const Case& c : cases) {
        const CreditLine l = CreditLineAt(10.25f, c.line);
        EXPECT_EQ(l.topAlpha, c.top) << c.line;
        EXPECT_EQ(l.bottomAlpha, c.bottom) << c.line;
        EXPECT_EQ(l.cut, c.cut) << c.line;
        EXPECT_FLOAT_EQ(l.top, -0.2f - 0.0125f + 0.05f * float(c.line)) << c.line;
    }
}

TEST(CreditsTable, HasItsShape) {
    EXPECT_STREQ(CreditRows[1].heading, "website :");
    EXPECT_STREQ(CreditRows[6].heading, "development team :");
    EXPECT_STREQ(CreditRows[23].heading, "real cars :");
    EXPECT_STREQ(CreditRows[34].heading, "translations :");
    EXPECT_STREQ(CreditRows[54].heading, "music player :");
    EXPECT_NE(std::strstr(CreditRows[54].name, "Vorbis"), nullptr);
    for (int blank : {0, 5, 10, 12, 20, 22, 27, 33, 53})
        EXPECT_TRUE(!CreditRows[blank].heading && !CreditRows[blank].name) << blank;
}

TEST(RaceSettings, StepsStopAtTheirLimits) {
    EXPECT_EQ(SteppedQualifying(235, 10, true), 240);
    EXPECT_EQ(SteppedQualifying(240, 1, true), 240);
    EXPECT_EQ(SteppedQualifying(5, 10, false), 0);
    EXPECT_EQ(SteppedQualifying(0, 1, false), 0);
    EXPECT_EQ(SteppedRaceLength(230, 10, true), 238);
    EXPECT_EQ(SteppedRaceLength(238, 1, true), 238);
    EXPECT_EQ(SteppedRaceLength(3, 1, false), 2);
    EXPECT_EQ(SteppedWind(2, true), 2);
    EXPECT_EQ(SteppedWind(0, true), 1);
    EXPECT_EQ(SteppedWind(0, false), 0);
}

TEST(IdleClockRebase, WholeSecondsLeaveEveryCounterAndStamp) {
    SessionClocks c;
    c.gameClock = 62345;
    c.initTime = 1237;   // 37 ms stay, 1200 ms leave
    c.netTime = 6110;
    c.localFrame = 6108;
    c.sentTick = 6109;
    c.stamps[0] = 62300;  // not below T: moves back by T
    c.stamps[1] = 500;    // below T: becomes 0
    c.stampCount = 2;
    const uint32_t s = RebaseSessionClocks(c);
    EXPECT_EQ(s, 6100u);                       // the smallest counter, whole seconds
    const uint32_t t = 1200 + 10 * 6100;       // 62200 ms
    EXPECT_EQ(c.initTime, 37u);
    EXPECT_EQ(c.gameClock, 62345u - t);
    EXPECT_EQ(c.stamps[0], 62300u - t);
    EXPECT_EQ(c.stamps[1], 0u);
    EXPECT_EQ(c.netTime, 10u);
    EXPECT_EQ(c.localFrame, 8u);
    EXPECT_EQ(c.sentTick, 9u);
    // The network time the counters give is unchanged by the rebase: (clock - start) / 10 - counter.
    EXPECT_EQ((c.gameClock - c.initTime) / 10 - c.netTime, (62345u - 1237u) / 10 - 6110u);

    SessionClocks young;
    young.netTime = young.localFrame = young.sentTick = 99;
    young.gameClock = 61990;
    EXPECT_EQ(RebaseSessionClocks(young), 0u);
    EXPECT_EQ(young.gameClock, 61990u);
}

TEST(GameMenuKeys, ChooseByShiftModeAndLine) {
    struct Case {
        int key;
        bool shift;
        int mode;
        bool replayLine;
        int action;
    } const cases[] = {
        {'X', true, MenuLiveRace, true, 5},    {'X', false, MenuLiveRace, true, 0},
        {'Q', false, MenuLiveRace, true, 0},   {'Q', true, MenuLiveRace, true, 10},
        {'Q', true, MenuSprReplay, true, 0},   {'R', true, MenuInstantReplay, true, 4},
        {'R', true, MenuMprReplay, true, 0},   {'P', true, MenuLiveRace, true, 2},
        {'P', true, MenuInstantReplay, true, 0}, {'S', true, MenuLiveRace, true, 7},
        {'J', true, MenuLiveRace, true, 8},    {'J', true, MenuSprReplay, true, 0},
        {'O', true, MenuMprReplay, true, 1},   {'O', false, MenuLiveRace, true, 0},
        {'1', false, MenuLiveRace, true, 3},   {'1', false, MenuLiveRace, false, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameMenuKeyAction(c.key, c.shift, c.mode, c.replayLine), c.action)
            << char(c.key) << " shift " << c.shift << " mode " << c.mode;
}

TEST(GameMenuHints, TheSeventeenthReusesTheLastSlot) {
    GameMenuScreen menu;
    for (int i = 0; i < MenuHintSlots; ++i) AddMenuKeyHint(&menu, 'A');
    const char* last = menu.hints[MenuHintSlots - 1];
    EXPECT_STREQ(AddMenuKeyHint(&menu, 'Z'), "SHIFT + Z");
    EXPECT_EQ(AddMenuKeyHint(&menu, 'Y'), last);
    EXPECT_EQ(menu.hintCount, MenuHintSlots);
}

TEST(CarAtlas, CellsAreColumnsOfFourAndTheMiddleBandOfEachRow) {
    float u0, v0, u1, v1;
    CarAtlasCell(0, u0, v0, u1, v1);
    EXPECT_FLOAT_EQ(u0, 0.0f);
    EXPECT_FLOAT_EQ(u1, 0.25f);
    EXPECT_FLOAT_EQ(v0, 0.0625f - 0.05f);
    EXPECT_FLOAT_EQ(v1, 0.0625f + 0.05f);
    CarAtlasCell(6, u0, v0, u1, v1);  // column 2, row 1
    EXPECT_FLOAT_EQ(u0, 0.5f);
    EXPECT_FLOAT_EQ(v0 + v1, 2 * 0.1875f);
    CarAtlasCell(19, u0, v0, u1, v1);  // column 3, row 4
    EXPECT_FLOAT_EQ(u1, 1.0f);
    EXPECT_FLOAT_EQ((v0 + v1) / 2, 4.5f / 8.0f);
}

TEST(CarListLayout, NamesLieClearOfEveryPictureTile) {
    // 16:9, 4:3 and a narrow 5:4 window.
    for (float factor : {0.75f, 1.0f, 1.0667f}) {
        for (int p = 0; p < 20; ++p) {
            const CarListCell a = CarListCellAt(p, factor);
            EXPECT_NEAR(a.tileX1 - a.tileX0, 0.16f * factor, 1e-5) << p;
            EXPECT_NEAR(a.tileY1 - a.tileY0, 0.4f, 1e-5) << p;
            EXPECT_GT(a.textX1 - a.textX0, 0.2f) << "room for a name, position " << p << " factor " << factor;
            for (int q = 0; q < 20; ++q) {
                const CarListCell b = CarListCellAt(q, factor);
                const bool across = a.textX0 < b.tileX1 && b.tileX0 < a.textX1;
                const bool down = a.nameY0 < b.tileY1 && b.tileY0 < a.codeY1;
                EXPECT_FALSE(across && down) << "the names of position " << p << " run under the tile of " << q
                                             << " at factor " << factor;
            }
        }
    }
}

TEST(TrackOutline, SmallTracksKeepTheirScaleAndLargeOnesShrinkIntoTheFreeArea) {
    const PreviewArea area;
    struct Case {
        const char* name;
        float minX, maxX, minY, maxY, aspect;
        bool full;  // drawn at the fixed scale
    } cases[] = {
        {"a 1 km circuit", -300, 700, 0, 400, 16.0f / 9.0f, true},
        {"spread configurations, 6 km across", -3000, 3000, -500, 500, 16.0f / 9.0f, false},
        {"a tall one", 0, 300, -1500, 1500, 4.0f / 3.0f, false},
    };
    for (const Case& c : cases) {
        const PreviewFit fit = FitPreviews(c.minX, c.maxX, c.minY, c.maxY, c.aspect, area);
        EXPECT_LE(fit.scale, PreviewScale) << c.name;
        if (c.full) { EXPECT_FLOAT_EQ(fit.scale, PreviewScale) << c.name; }
        // Every corner of the bounds lands inside the area, and the middle of the bounds at its middle.
        for (float x : {c.minX, c.maxX})
            for (float y : {c.minY, c.maxY}) {
                float sx, sy;
                PreviewPointToScreen(x, y, fit, c.aspect, sx, sy);
                EXPECT_GE(sx, area.x0 - 1e-5f) << c.name;
                EXPECT_LE(sx, area.x1 + 1e-5f) << c.name;
                EXPECT_GE(sy, area.y0 - 1e-5f) << c.name;
                EXPECT_LE(sy, area.y1 + 1e-5f) << c.name;
            }
        float sx, sy;
        PreviewPointToScreen((c.minX + c.maxX) / 2, (c.minY + c.maxY) / 2, fit, c.aspect, sx, sy);
        EXPECT_NEAR(sx, (area.x0 + area.x1) / 2, 1e-5) << c.name;
        EXPECT_NEAR(sy, (area.y0 + area.y1) / 2, 1e-5) << c.name;
        // North is up the screen, and a metre across is a metre up divided by the aspect.
        float ex, ey, nx, ny;
        PreviewPointToScreen(c.minX + 100, c.minY, fit, c.aspect, ex, ey);
        PreviewPointToScreen(c.minX, c.minY + 100, fit, c.aspect, nx, ny);
        float ox, oy;
        PreviewPointToScreen(c.minX, c.minY, fit, c.aspect, ox, oy);
        EXPECT_NEAR((ex - ox) * c.aspect, oy - ny, 1e-4) << c.name;
        EXPECT_LT(ny, oy) << c.name;
    }
    // The spread case fills the area's width: it is the width that limits it.
    const PreviewFit wide = FitPreviews(-3000, 3000, -500, 500, 16.0f / 9.0f, area);
    EXPECT_NEAR(6000 * wide.scale / (16.0f / 9.0f), area.x1 - area.x0, 1e-4);
}

TEST(TrackOutline, RibbonPointsLieOnTheSidewaysLine) {
    PathPreviewNode n;
    n.x = 100 << 16;
    n.y = -50 << 16;
    n.dirX = 0;
    n.dirY = 1;  // heading along +Y: the sideways line is along X
    n.left = 15;
    n.right = 15;  // 0.333 x 30 = 9.99 m
    float p[2][2];
    PreviewRibbonPoints(n, p);
    EXPECT_NEAR(p[0][0], 100.0f + (9.99f - 20.0f), 1e-3);
    EXPECT_NEAR(p[1][0], 100.0f + (9.99f + 20.0f), 1e-3);
    EXPECT_FLOAT_EQ(p[0][1], -50.0f);
    EXPECT_FLOAT_EQ(p[1][1], -50.0f);
}

}  // namespace
