// The generated lessons driven headless by scripted drivers: each reaches its standard when driven well and fails
// for the right reason when driven badly (cones hit, leaving the road, too slow, beaten in the race); the player
// profile keeps the best standard; the reference times the targets come from are the recorded ones. The
// evaluation's rules are checked on their own as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/config_keys.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "lesson_content.h"
#include "race/game_session.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/race_services.h"
#include "support/generated_content.h"
#include "support/path_driver.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

GeneratedContent gContent;

// How the scripted driver takes the lesson.
enum class Style { Good, TooFastIntoBends, OffTheRoad, Crawling, Straight, JumpStart };

struct DriverPlan {
    Style style = Style::Good;
    bool slalom = false;
    int startDelay = 0;  // steps after the green light before the driver sets off
    float cornerAcceleration = 5.5f;  // m/s^2 the bends are taken at
};

int gLessonIndex = -1;
std::unique_ptr<PathDriver> gDriver;
DriverPlan gPlan;
int gStarterWait = 0;
int gGreenSteps = 0;
bool gFreeDrive = false;  // the lesson's file read as a free drive

// The slalom's cones along the lap from the finish node: the layout's start lies 12 m past it.
double SlalomCone(int i) { return 12.0 + SlalomFirstCone + SlalomConeSpacing * i; }

void DriveLocalCar() {
    if (!gSession || !gSession->localCar || !gDriver) return;
    Car& car = *gSession->localCar;
    PathDriver& d = *gDriver;
    if (gWorldPtr && gWorldPtr->raceState == 4) ++gGreenSteps;
    const bool green = gGreenSteps > gPlan.startDelay;
    if (!green && gPlan.style != Style::JumpStart) {
        // On the brake until the lights go green.
        car.controls[ControlThrottle] = 0;
        car.controls[ControlBrake] = 65535;
        car.controls[ControlSteer] = 0x8000;
        return;
    }
    if (gPlan.slalom && gPlan.style == Style::Good) {
        // Alternate sides: the first cone on the driver's right (pass it on its left), the next on the left.
        const double at = car.progress.lapDistance;
        int next = 0;
        while (next < SlalomConeCount && SlalomCone(next) < at - 3.0) ++next;
        d.laneOffset = next < SlalomConeCount ? (next % 2 == 0 ? -3.2f : 3.2f) : 0.0f;
        d.cruiseSpeed = next < SlalomConeCount ? 13.0f : 34.0f;
    }
    d.Drive(car);
    // A stopped engine gets the starter, a press at a time, as a driver would.
    car.controls[ControlIgnition] = 0;
    if (gStarterWait > 0) --gStarterWait;
    if (!car.engine.running && gStarterWait == 0) {
        car.controls[ControlIgnition] = 1;
        gStarterWait = 50;
    }
}

void TraceStage(const char* stage) {
    // The local player's controls are read before the wind; the script overrides them there.
    if (std::strcmp(stage, "UpdateWind") == 0) DriveLocalCar();
}

void FillLocalHuman(PlayerRecord& record, PlayerCarBlock& block) {
    record = PlayerRecord{};
    block = PlayerCarBlock{};
    std::snprintf(record.name, PlayerPlateOffset, "%s", "Trainee");
    record.flags = 0x200;  // the automatic clutch
    record.fuelStart = 40;
}

bool StartLesson(World& world, std::string& error) {
    const LessonPlan& plan = LessonPlans[gLessonIndex];
    if (!ReadLessonHeader(gLessonRun.header, plan.name)) {
        error = "the lesson file does not read";
        return false;
    }
    if (gFreeDrive) gLessonRun.header.type = LessonFreeDrive;
    if (gLessonRun.header.layout[0] && !LoadTrainingLayout(world, gLessonRun.header.layout)) {
        error = "the lesson's layout does not load";
        return false;
    }
    gRaceServices.fillLocalHumanRecord = FillLocalHuman;
    if (!StartLessonRace(nullptr, gFreeDrive ? 0 : 1)) {
        error = "the lesson's race does not start";
        return false;
    }
    return true;
}

class LessonRun : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        ResetTranslations();
        ResetPlayerProfile();
        gConfig.plyName[0] = 0;  // the profile is not written into the content folder
    }
    void TearDown() override {
        gDriver.reset();
        ResetLessonRun();
    }

    // Drives lesson `index` to its evaluation; the result is in gLessonRun.
    void Drive(int index, DriverPlan plan) {
        gLessonIndex = index;
        gPlan = plan;
        gStarterWait = 0;
        gGreenSteps = 0;
        ResetLessonRun();
        gLessonRun.active = true;
        gLessonRun.lessonIndex = index;
        HeadlessRace harness(gContent.Root());
        HeadlessRaceSetup setup;
        setup.worldName = LessonPlans[index].track;
        setup.realAI = true;
        setup.ownRace = StartLesson;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        gRaceServices.trace = TraceStage;
        ASSERT_NE(gSession, nullptr);
        ASSERT_NE(gSession->localCar, nullptr);
        ASSERT_NE(gWorldPtr->racePath, nullptr);
        gDriver = std::make_unique<PathDriver>(*gWorldPtr->racePath, 34.0f);
        gDriver->shiftByRequest = true;
        switch (plan.style) {
            case Style::Good: gDriver->cornerAcceleration = plan.cornerAcceleration; break;
            case Style::TooFastIntoBends: gDriver->cornerAcceleration = 13.0f; break;
            case Style::OffTheRoad: gDriver->laneOffset = 7.0f; break;
            case Style::Crawling: gDriver->cruiseSpeed = 6.0f; break;
            case Style::Straight: break;
            case Style::JumpStart: break;
        }
        // At most the lesson's time limit and the countdowns after it.
        const int frames = int(std::max(gLessonRun.header.timeLimit, 20000u)) + 3000;
        for (int f = 0; f < frames && gGame.lessonEndState == LessonRunning; ++f) {
            harness.Frame();
            TrackLessonFrame(10);
        }
        ASSERT_EQ(gGame.lessonEndState, LessonEnded) << "the run never ended";
        EvaluateLessonRun();
        gRaceServices.trace = nullptr;
    }
};

int IndexOf(const char* name) {
    for (int i = 0; i < LessonPlanCount; ++i)
        if (std::strcmp(LessonPlans[i].name, name) == 0) return i;
    return -1;
}

bool Says(const char* text) { return std::strstr(gLessonRun.resultText, text) != nullptr; }

TEST_F(LessonRun, TimedLessonsDrivenWellReachTheBestStandardAndTheProfileKeepsIt) {
    for (const char* name : {"braking", "cornering", "slalom", "hotlap"}) {
        SCOPED_TRACE(name);
        const int index = IndexOf(name);
        ASSERT_GE(index, 0);
        DriverPlan plan;
        plan.slalom = std::strcmp(name, "slalom") == 0;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        const LessonRunResult& r = gLessonRun.result;
        EXPECT_TRUE(r.hasResult);
        EXPECT_EQ(r.objectsHit, 0);
        EXPECT_TRUE(r.passed) << gLessonRun.resultText;
        EXPECT_EQ(r.grade, 0) << "the reference drive sets the best standard's target: " << r.resultValue;
        EXPECT_EQ(gProfile.lessonResults[index], 3);
        EXPECT_TRUE(Says(GetText(TX_3g_congrats)));
    }
}

TEST_F(LessonRun, ReferenceTimesAreTheRecordedOnes) {
    for (int i = 0; i < LessonPlanCount; ++i) {
        const LessonPlan& p = LessonPlans[i];
        if (p.type == LessonRaceAI) continue;
        SCOPED_TRACE(p.name);
        DriverPlan plan;
        plan.slalom = p.layout == LessonLayoutKind::Slalom;
        ASSERT_NO_FATAL_FAILURE(Drive(i, plan));
        EXPECT_EQ(gLessonRun.result.resultValue, p.referenceTime)
            << "record the measured time in LessonPlans (tools/contentgen/lesson_content.cpp)";
    }
}

TEST_F(LessonRun, BadDrivingFailsForItsReason) {
    struct Case {
        const char* lesson;
        Style style;
        const char* why;  // a line of the result text
    } cases[] = {
        {"braking", Style::TooFastIntoBends, "objects"},
        {"cornering", Style::OffTheRoad, "objects"},
        {"slalom", Style::Straight, "objects"},
        {"hotlap", Style::Crawling, "time"},
        {"hotlap", Style::JumpStart, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lesson);
        const int index = IndexOf(c.lesson);
        ASSERT_GE(index, 0);
        DriverPlan plan;
        plan.style = c.style;
        plan.slalom = std::strcmp(c.lesson, "slalom") == 0;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        const LessonRunResult& r = gLessonRun.result;
        EXPECT_FALSE(r.passed) << gLessonRun.resultText;
        EXPECT_EQ(gProfile.lessonResults[index], 0) << "a failed lesson leaves the profile alone";
        if (std::strcmp(c.why, "objects") == 0) {
            EXPECT_GT(r.objectsHit, 0);
            EXPECT_EQ(r.grade, 3);
            EXPECT_TRUE(Says(GetText(TX_3g_comp_but))) << gLessonRun.resultText;
            EXPECT_TRUE(Says(r.objectsHit == 1 ? GetText(TX_3g_hit_1_ob) : "objects")) << gLessonRun.resultText;
        } else if (std::strcmp(c.why, "start") == 0) {
            EXPECT_TRUE(r.falseStart);
            EXPECT_EQ(r.objectsHit, 0) << "the false start's penalty is no object";
            EXPECT_TRUE(Says(GetText(TX_3h_false_st))) << gLessonRun.resultText;
        } else {
            EXPECT_TRUE(r.timeOut);
            EXPECT_FALSE(r.hasResult);
            EXPECT_TRUE(Says(GetText(TX_3g_not_time))) << gLessonRun.resultText;
        }
    }
}

TEST_F(LessonRun, RaceLessonAgainstThreeDrivers) {
    const int index = IndexOf("race");
    ASSERT_GE(index, 0);
    // Away a second after the green light, behind the field, and quicker through the bends than the reference
    // drive: past the slowest driver without touching anyone, into second place.
    DriverPlan racer;
    racer.startDelay = 100;
    racer.cornerAcceleration = 7.0f;
    ASSERT_NO_FATAL_FAILURE(Drive(index, racer));
    const LessonRunResult& r = gLessonRun.result;
    EXPECT_EQ(r.position, 1) << gLessonRun.resultText;
    EXPECT_FALSE(r.carCollision);
    EXPECT_TRUE(r.passed) << gLessonRun.resultText;
    EXPECT_EQ(r.grade, 1) << "second place is the second standard";
    EXPECT_EQ(gProfile.lessonResults[index], 2);
    EXPECT_TRUE(Says("For this lesson, your standard is : ")) << gLessonRun.resultText;
    // Crawling round, the third driver finishes first: the lesson fails with "You didn't finish in time!".
    ResetPlayerProfile();
    DriverPlan slow;
    slow.style = Style::Crawling;
    ASSERT_NO_FATAL_FAILURE(Drive(index, slow));
    EXPECT_EQ(gLessonRun.result.position, 3);
    EXPECT_TRUE(gLessonRun.result.timeOut);
    EXPECT_FALSE(gLessonRun.result.passed);
    EXPECT_TRUE(Says(GetText(TX_3g_not_time))) << gLessonRun.resultText;
    EXPECT_EQ(gProfile.lessonResults[index], 0);
}

TEST_F(LessonRun, FreeDriveIsOpenPracticeWithTheRacingLineShown) {
    gFreeDrive = true;
    ResetLessonRun();
    gLessonRun.active = true;
    gLessonIndex = IndexOf("cornering");
    gPlan = DriverPlan();
    HeadlessRace harness(gContent.Root());
    HeadlessRaceSetup setup;
    setup.worldName = LessonPlans[gLessonIndex].track;
    setup.ownRace = StartLesson;
    std::string error;
    const bool started = harness.Start(setup, error);
    gFreeDrive = false;
    ASSERT_TRUE(started) << error;
    ASSERT_NE(gRace, nullptr);
    EXPECT_EQ(gRace->raceLength, 0) << "open practice";
    EXPECT_EQ(gGame.aiDebugDisplay, 1);
    for (int f = 0; f < 300; ++f) {
        harness.Frame();
        TrackLessonFrame(10);
    }
    EXPECT_EQ(gGame.lessonEndState, LessonRunning) << "nothing ends a free drive early";
    EXPECT_EQ(gLessonRun.result.endCountdown, 0);
}

// The evaluation's rules on results made in code.
TEST(LessonEvaluation, ResultsBecomeStandardsOrReasons) {
    ResetTranslations();
    LessonHeader timed;
    timed.type = LessonTimedCourse;
    timed.targetTime1 = 6000;
    timed.targetTime2 = 6600;
    timed.timeLimit = 7800;
    LessonHeader braking = timed;
    braking.type = LessonBrakingTest;
    braking.checkpointSpeed = 20.0f;
    LessonHeader pit = timed;
    pit.pitStopTime = 5;
    LessonHeader free = timed;
    free.type = LessonFreeDrive;
    LessonHeader race = timed;
    race.type = LessonRaceAI;

    auto finished = [](int32_t time) {
        LessonRunResult r;
        r.hasResult = true;
        r.resultValue = time;
        return r;
    };
    struct Case {
        const char* what;
        LessonHeader header;
        LessonRunResult result;
        int grade;
        const char* line;  // null: passed
    };
    LessonRunResult falseStart = finished(5000);
    falseStart.falseStart = true;
    falseStart.objectsHit = 2;
    LessonRunResult slowAtCheckpoint = finished(5000);
    slowAtCheckpoint.checkpointSpeed = 19.9f;
    LessonRunResult shortStop = finished(5000);
    shortStop.bestPitStop = 499;
    LessonRunResult longStop = finished(5000);
    longStop.bestPitStop = 500;
    LessonRunResult freeWithObjects = finished(900000);
    freeWithObjects.objectsHit = 7;
    LessonRunResult second = finished(7000);
    second.position = 1;
    LessonRunResult beaten = finished(7000);
    beaten.position = 3;
    LessonRunResult timedOut;
    timedOut.timeOut = true;
    LessonRunResult collided = finished(5000);
    collided.position = 0;
    collided.carCollision = true;
    const Case cases[] = {
        {"exactly target 1", timed, finished(6000), 0, nullptr},
        {"just over target 1", timed, finished(6001), 1, nullptr},
        {"exactly target 2", timed, finished(6600), 1, nullptr},
        {"within the limit", timed, finished(7800), 2, nullptr},
        {"over the limit", timed, finished(7801), 3, "- You took too long to finish"},
        {"two objects after a false start", timed, falseStart, 3, "- You hit 2 objects"},
        {"a false start", timed, falseStart, 3, "- You started before the green light"},
        {"slow at the checkpoint", braking, slowAtCheckpoint, 3, "- You weren't driving fast enough at the checkpoint"},
        {"slow to stop", braking, finished(7801), 3, "- You took too long to stop"},
        {"a stop of 4.99 s", pit, shortStop, 3, "- You didn't stop for long enough"},
        {"no stop", pit, finished(5000), 3, "- You didn't make a pit stop"},
        {"a stop of 5 s", pit, longStop, 0, nullptr},
        {"free drive never fails", free, freeWithObjects, -1, nullptr},
        {"second in the race", race, second, 1, nullptr},
        {"fourth in the race", race, beaten, 3, "- You took too long to finish"},
        {"a collision in the race", race, collided, 3, "- You had a collision with another car"},
        {"no result after a time out", timed, timedOut, -1, "You didn't finish in time!"},
        {"no result", timed, LessonRunResult(), -1, "You didn't finish the course!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LessonRunResult r = c.result;
        char text[1024];
        EvaluateLessonResult(c.header, r, text, sizeof text);
        EXPECT_EQ(r.grade, c.grade) << text;
        EXPECT_EQ(r.passed, c.line == nullptr) << text;
        if (c.line)
            EXPECT_NE(std::strstr(text, c.line), nullptr) << text;
        else
            EXPECT_NE(std::strstr(text, "Congratulations!  You passed the test!"), nullptr) << text;
        if (r.passed && r.grade >= 0) {
            char standard[96];
            std::snprintf(standard, sizeof standard, "For this lesson, your standard is : %s", StandardName(3 - r.grade));
            EXPECT_NE(std::strstr(text, standard), nullptr) << text;
        }
    }
}

}  // namespace
