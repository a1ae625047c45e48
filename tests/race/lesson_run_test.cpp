// The generated lessons driven headless by scripted drivers: each reaches its standard when driven well and fails
// for the right reason when driven badly (cones hit, leaving the road, too slow, beaten in the race, braking late);
// the braking test's stop matches sliding friction; the player profile keeps the best standard; the reference times
// the targets come from are the recorded ones; the race lesson's AI names and the rules a lesson hands to the race
// logic. The evaluation's rules are checked on their own as a table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/config_keys.h"
#include "core/message_sink.h"
#include "core/player_profile.h"
#include "core/translations.h"
#include "car_figures.h"
#include "core/car_tables.h"
#include "lesson_content.h"
#include "net/net_state.h"
#include "race/braking_test.h"
#include "race/game_session.h"
#include "race/pit_lane.h"
#include "race/lesson_run.h"
#include "race/race.h"
#include "race/race_services.h"
#include "platform/system/files.h"
#include "race/spr_replay.h"
#include "support/generated_content.h"
#include "support/path_driver.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/layout.h"
#include "world/world.h"

namespace {

GeneratedContent gContent;

// How the scripted driver takes the lesson.
enum class Style {
    Good, TooFastIntoBends, OffTheRoad, Crawling, Straight, JumpStart,
    BrakeLate, StopShort, BelowCheckpointSpeed,  // a braking test's drivers
    SkipPitStop, LeavePitEarly  // a pit stop lesson's drivers
};

// The driver who takes the bends too fast plans them at this sideways acceleration (m/s^2): 1.4 x the 0.94 g the
// lesson car holds on the skid pad, so it runs wide into the cones on the outside of a bend, and once it has hit
// one takes the rest as the lesson teaches. It hits one and finishes from 10.25 to 25 m/s^2; below, it hits none.
// (Taking every bend too fast, it left the road at each, its tyres came back from the gravel dirty, as they pick
// dirt up, ran wider still, and it finished only at 10.5 to 10.75 and 12 to 13 m/s^2: otherwise it ended in the
// grass with a front wheel spinning, which this driver, who never reverses, could not leave.)
constexpr float TooFastCornering = 13.0f;

// A braking test's driver stands on the brake this many steps after the checkpoint (BrakeLate), else at once.
constexpr int LateBrakingSteps = 150;

struct DriverPlan {
    Style style = Style::Good;
    bool slalom = false;
    int startDelay = 0;  // steps after the green light before the driver sets off
    float cornerAcceleration = 5.5f;  // m/s^2 the bends are taken at
    bool record = false;  // the attempt is recorded as the program records it, and its replay saved
};

// What the race logic made of the local car's drive: the figures a lesson is judged by.
struct Judged {
    bool finished = false;
    int32_t totalTime = 0, stoppingTime = 0, pitStop = 0;
    float checkpointSpeed = 0;
};
Judged JudgedOf(const Car& car) {
    return {car.timing.finished != 0, car.timing.totalTime, car.progress.stoppingTime, car.pitLane.lastPitStopTime,
            car.progress.speedAtCheckpoint};
}
Judged gLive;                  // the live attempt's, as its last frame left them
char gSavedReplay[80] = {};    // the name the attempt's replay was saved under (its own and "_kept")

int gLessonIndex = -1;
std::unique_ptr<PathDriver> gDriver;
DriverPlan gPlan;
int gStarterWait = 0;
int gGreenSteps = 0;
bool gFreeDrive = false;  // the lesson's file read as a free drive
int gPitStopSeconds = -1;  // the required pit stop the lesson's file is read with; -1 the file's own
uint32_t gMenuMs = 0;      // game-clock time that passes on the menus between the harness's start and the lesson's
// A braking test: where the car was when it was first seen past its checkpoint, and where it stopped.
FixedVec3 gAtCheckpoint{0, 0, 0};
int gCheckpointSeenAt = -1;
FixedVec3 gLastPosition{0, 0, 0};  // the local car's at the end of the run
bool gLastFinished = false;
// An open area's line: straight ahead from the layout's start, the road as wide as the circuits'.
TrackPath gOpenLine;

void MakeOpenLine(const FixedVec3& start, float heading) {
    gOpenLine = TrackPath();
    gOpenLine.flags = 4;  // an open race path
    for (int i = 0; i < 60; ++i) {
        PathNode n;
        const double d = 5.0 * i;
        n.position = {start.x + int32_t(std::lround(-std::sin(heading) * d * 65536.0)),
                      start.y + int32_t(std::lround(std::cos(heading) * d * 65536.0)), start.z};
        n.dir[0] = -std::sin(heading);
        n.dir[1] = std::cos(heading);
        n.trackLeft = n.outerLeft = -6;
        n.trackRight = n.outerRight = 6;
        gOpenLine.nodes.push_back(n);
    }
}

// A pit stop lesson's stop: the box the driver stops in (the last one before the finish line, which leaves the most
// room to slow down after turning into the lane), where it lies along the lap and across it, and how far the
// driver has got.
struct PitPlan {
    double boxAlong = 0, boxLateral = 0;  // m along the lap from the finish node, m right of the path
    double lapLength = 0;
    enum Phase { Lapping, Armed, Stopping, Stopped, Leaving } phase = Lapping;
    int stoppedAt = -1;  // the car's step when it stood in the box
    int32_t heldSteps = 0;  // steps the pit logic held the car on the brake
    bool inLane = false;    // the pit logic saw the car in the lane
};
PitPlan gPit;

// Along and across the path at the node nearest a point.
void PlaceOnPath(const TrackPath& path, double x, double y, double& along, double& lateral) {
    size_t best = 0;
    double bestD = 1e18;
    for (size_t i = 0; i < path.nodes.size(); ++i) {
        const double dx = x - path.nodes[i].position.x / 65536.0, dy = y - path.nodes[i].position.y / 65536.0;
        if (dx * dx + dy * dy < bestD) bestD = dx * dx + dy * dy, best = i;
    }
    const PathNode& n = path.nodes[best];
    const double dx = x - n.position.x / 65536.0, dy = y - n.position.y / 65536.0;
    along = n.distance + dx * n.dir[0] + dy * n.dir[1];
    lateral = dx * n.dir[1] - dy * n.dir[0];  // the right of travel (-sin h, cos h) is (cos h, sin h)
}

bool PlanPitStop(const World& world) {
    gPit = PitPlan();
    const TrackPath& path = *world.racePath;
    gPit.lapLength = path.nodes.back().distance;
    for (const PathNode& n : path.nodes) gPit.lapLength = std::max(gPit.lapLength, double(n.distance));
    bool found = false;
    for (int i = 0; i < world.pitBoxCount; ++i) {
        if (!world.pitBoxes[i]) continue;
        double along, lateral;
        PlaceOnPath(path, world.pitBoxes[i]->x / 65536.0, world.pitBoxes[i]->y / 65536.0, along, lateral);
        if (along < gPit.lapLength / 2 || along > gPit.lapLength - 6.0) continue;  // past the line, or on it
        if (!found || along > gPit.boxAlong) gPit.boxAlong = along, gPit.boxLateral = lateral;
        found = true;
    }
    return found;
}

// The pit stop lesson: a lap, then into the lane, a stop in the box and out across the line in the lane.
// Returns true when it set the controls.
bool DrivePitStop(Car& car, PathDriver& d) {
    const double at = car.progress.lapDistance;
    gPit.inLane = gPit.inLane || car.pitState != 0;
    if (gPit.phase == PitPlan::Lapping) {
        if (at > gPit.lapLength * 0.3 && at < gPit.lapLength * 0.7) gPit.phase = PitPlan::Armed;
        return false;
    }
    if (gPlan.style == Style::SkipPitStop) return false;
    const double toBox = gPit.boxAlong - at;
    if (gPit.phase == PitPlan::Armed) {
        if (at < gPit.lapLength / 2 || toBox > 260.0) return false;
        // Over to the lane's side in the last 150 m, down to a walking pace at the box.
        d.laneOffset = float(gPit.boxLateral * std::clamp((150.0 - toBox) / 90.0, 0.0, 1.0));
        // 65 km/h into the lane, braking at 3 m/s^2 down to the box.
        const double v = std::sqrt(2.0 * 3.0 * std::max(0.0, toBox - 1.0)) + 1.0;
        d.cruiseSpeed = float(std::min(v, 18.0));
        d.Drive(car);
        if (toBox < 1.0) gPit.phase = PitPlan::Stopping;
        return true;
    }
    if (gPit.phase == PitPlan::Stopping || gPit.phase == PitPlan::Stopped) {
        car.controls[ControlThrottle] = 0;
        car.controls[ControlBrake] = 65535;
        if (car.isStopped && gPit.phase == PitPlan::Stopping) {
            gPit.phase = PitPlan::Stopped;
            gPit.stoppedAt = car.stepCount;
        }
        gPit.heldSteps += car.holdBrake;
        // Off as soon as the car is let go, whatever the crew is doing.
        const bool early = gPlan.style == Style::LeavePitEarly && gPit.stoppedAt >= 0 &&
                           car.stepCount - gPit.stoppedAt >= 10 && !car.holdBrake;
        if (gPit.phase == PitPlan::Stopped && (car.pitState == 4 || early)) gPit.phase = PitPlan::Leaving;
        return true;
    }
    gPit.heldSteps += car.holdBrake;
    d.laneOffset = float(gPit.boxLateral);
    d.cruiseSpeed = 18.0f;  // 65 km/h: under the lane's limit
    d.Drive(car);
    return true;
}

bool OnOpenArea() { return IsOpenArea(LessonPlans[gLessonIndex].track); }

// The slalom's cones along the lap from the finish node (on an open area from 12 m behind the start): the layout's
// start lies 12 m past it.
int SlalomCones() { return OnOpenArea() ? OpenSlalomConeCount : SlalomConeCount; }
double SlalomCone(int i) {
    return OnOpenArea() ? 12.0 + OpenSlalomFirstCone + OpenSlalomConeSpacing * i
                        : 12.0 + SlalomFirstCone + SlalomConeSpacing * i;
}
// How far along the lesson's course the car is, as the slalom's cones are placed.
double CourseDistance(const Car& car) {
    if (!OnOpenArea()) return car.progress.lapDistance;
    const LayoutRouteState& route = gWorldPtr->layoutRoute;
    const double dx = (car.position.x - route.startPosition.x) / 65536.0;
    const double dy = (car.position.y - route.startPosition.y) / 65536.0;
    return 12.0 - dx * std::sin(route.startHeading) + dy * std::cos(route.startHeading);
}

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
        const double at = CourseDistance(car);
        int next = 0;
        // The tighter cones: the car is turned toward the next one's side from 4 m before it passes a cone, as the
        // car takes some metres to answer the wheel.
        const double lead = OnOpenArea() ? 4.0 : -3.0;
        while (next < SlalomCones() && SlalomCone(next) < at + lead) ++next;
        const float side = OnOpenArea() ? 2.6f : 3.2f;
        d.laneOffset = next < SlalomCones() ? (next % 2 == 0 ? -side : side) : 0.0f;
        d.cruiseSpeed = next < SlalomCones() ? (OnOpenArea() ? 11.0f : 13.0f) : 34.0f;
    }
    if (OnOpenArea() && car.timing.finished && gLessonRun.header.type != LessonBrakingTest) {
        car.controls[ControlThrottle] = 0;  // past the line: stop before the far wall
        car.controls[ControlBrake] = 65535;
        return;
    }
    if (gLessonRun.header.pitStopTime != 0 && DrivePitStop(car, d)) return;
    // The driver who took a bend too fast and hit a cone has failed the lesson: it drives the rest of the lap as
    // the lesson teaches, to finish it.
    if (gPlan.style == Style::TooFastIntoBends && gLessonRun.result.objectsHit > 0)
        d.cornerAcceleration = gPlan.cornerAcceleration;
    d.Drive(car);
    if (gPlan.style == Style::StopShort && gWorldPtr) {
        const FixedVec3& start = gWorldPtr->layoutRoute.startPosition;
        const double gone = std::hypot(double(car.position.x - start.x), double(car.position.y - start.y)) / 65536.0;
        if (gone > BrakingGateDistance - 50) {
            car.controls[ControlThrottle] = 0;
            car.controls[ControlBrake] = 65535;
            return;
        }
    }
    if (gLessonRun.header.type == LessonBrakingTest && car.progress.brakingCheckpointStep >= 0) {
        if (gCheckpointSeenAt < 0) {
            gCheckpointSeenAt = car.stepCount;
            gAtCheckpoint = car.position;
        }
        const int delay = gPlan.style == Style::BrakeLate ? LateBrakingSteps : 0;
        if (car.stepCount - gCheckpointSeenAt >= delay) {
            car.controls[ControlThrottle] = 0;
            car.controls[ControlBrake] = 65535;
        } else if (gPlan.style == Style::BrakeLate) {
            car.controls[ControlThrottle] = 0;  // coasting
            car.controls[ControlBrake] = 0;
        }
        return;
    }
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
    if (gPitStopSeconds >= 0) gLessonRun.header.pitStopTime = uint8_t(gPitStopSeconds);
    if (gLessonRun.header.layout[0] && !LoadTrainingLayout(world, gLessonRun.header.layout)) {
        error = "the lesson's layout does not load";
        return false;
    }
    gRaceServices.fillLocalHumanRecord = FillLocalHuman;
    gNet->gameClock += gMenuMs;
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
        gCheckpointSeenAt = -1;
        ResetLessonRun();
        gLessonRun.active = true;
        gLessonRun.lessonIndex = index;
        HeadlessRace harness(gContent.Root());
        HeadlessRaceSetup setup;
        setup.worldName = LessonPlans[index].track;
        setup.realAI = true;
        setup.ownRace = StartLesson;
        setup.recordReplay = plan.record;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        gRaceServices.trace = TraceStage;
        ASSERT_NE(gSession, nullptr);
        ASSERT_NE(gSession->localCar, nullptr);
        if (IsOpenArea(LessonPlans[index].track)) {
            ASSERT_TRUE(gWorldPtr->layoutRoute.definesStart);
            MakeOpenLine(gWorldPtr->layoutRoute.startPosition, gWorldPtr->layoutRoute.startHeading);
            gDriver = std::make_unique<PathDriver>(gOpenLine, 34.0f);
        } else {
            ASSERT_NE(gWorldPtr->racePath, nullptr);
            gDriver = std::make_unique<PathDriver>(*gWorldPtr->racePath, 34.0f);
        }
        gDriver->shiftByRequest = true;
        if (gLessonRun.header.pitStopTime != 0) {
            ASSERT_TRUE(PlanPitStop(*gWorldPtr)) << "no pit box before the line";
        }
        switch (plan.style) {
            case Style::Good: gDriver->cornerAcceleration = plan.cornerAcceleration; break;
            case Style::TooFastIntoBends: gDriver->cornerAcceleration = TooFastCornering; break;
            case Style::OffTheRoad: gDriver->laneOffset = 7.0f; break;
            case Style::Crawling: gDriver->cruiseSpeed = 6.0f; break;
            case Style::Straight: break;
            case Style::JumpStart: break;
            case Style::BrakeLate: break;
            case Style::StopShort: break;
            case Style::BelowCheckpointSpeed: gDriver->cruiseSpeed = gLessonRun.header.checkpointSpeed * 0.8f; break;
            case Style::SkipPitStop:
            case Style::LeavePitEarly: gDriver->cornerAcceleration = plan.cornerAcceleration; break;
        }
        // At most the lesson's time limit and the countdowns after it.
        const int frames = int(std::max(gLessonRun.header.timeLimit, 20000u)) + 3000;
        gSavedReplay[0] = 0;
        for (int f = 0; f < frames && gGame.lessonEndState == LessonRunning; ++f) {
            harness.Frame();
            // Before the lesson sees the frame: the attempt's end starts its replay, which rebuilds the cars.
            if (gSession && gSession->localCar) {
                gLastPosition = gSession->localCar->position;
                gLastFinished = gSession->localCar->timing.finished != 0;
                gLive = JudgedOf(*gSession->localCar);
            }
            TrackLessonFrame(10);
        }
        ASSERT_EQ(gGame.lessonEndState, LessonEnded) << "the run never ended";
        // The attempt's replay goes with its session: a copy is kept, as a driver may keep one.
        if (plan.record && gSession && gSession->replayName[0]) {
            std::vector<uint8_t> bytes;
            const std::string from = std::string("data/spr/") + gSession->replayName + ".spr";
            std::snprintf(gSavedReplay, sizeof gSavedReplay, "%s_kept", gSession->replayName);
            ASSERT_TRUE(platform::ReadWholeFile(from, bytes)) << from;
            ASSERT_TRUE(platform::AtomicWriteFile(std::string("data/spr/") + gSavedReplay + ".spr", bytes.data(),
                                                  bytes.size()));
        }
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

// The braking test driven flat out to the checkpoint and stopped with the pedal down: the wheels lock and slide, so
// the car stops as sliding friction stops it, from the speed it had at the checkpoint: in v / (mu g) and over
// v^2 / (2 mu g), mu the tyres' design grip. Drag helps a little, the tyres start cold and the stop counts once the
// car is below 0.6 m/s: the measured figures fall within the bands the roster's braking test allows (0.85 to 1.2).
void ExpectAStopAsTheTyresGripAllows() {
    const LessonRunResult& r = gLessonRun.result;
    ASSERT_TRUE(r.hasResult) << gLessonRun.resultText;
    const double v = r.checkpointSpeed;
    EXPECT_GE(v, double(gLessonRun.header.checkpointSpeed));
    int model = -1;
    for (int i = 0; i < CarModelCount; ++i)
        if (std::strcmp(CarModels[i].name, LessonCar) == 0) model = i;
    ASSERT_GE(model, 0);
    const double mu = CarFiguresTable[model].tyreGrip, g = 9.81;
    const double expectedTime = v / (mu * g), expectedDistance = v * v / (2 * mu * g);
    const double time = r.resultValue / 100.0;
    const double distance =
        std::hypot(double(gLastPosition.x - gAtCheckpoint.x), double(gLastPosition.y - gAtCheckpoint.y)) / 65536.0;
    EXPECT_GE(time, 0.85 * expectedTime) << "v " << v << " m/s, mu " << mu;
    EXPECT_LE(time, 1.2 * expectedTime) << "v " << v << " m/s, mu " << mu;
    EXPECT_GE(distance, 0.85 * expectedDistance);
    EXPECT_LE(distance, 1.2 * expectedDistance);
    EXPECT_TRUE(gLastFinished) << "the stop after the checkpoint finishes the car";
}

// The pit stop lesson driven well: into the lane under its limit, a stop in the box until the crew has finished,
// out along the lane across the line. The car was held on the brake as long as the lesson's file asks and the stop
// counted.
void ExpectAPitStopThatCounted() {
    const LessonRunResult& r = gLessonRun.result;
    ASSERT_EQ(gLessonRun.header.pitStopTime, PitStopSeconds);
    EXPECT_TRUE(r.hasResult) << "every driver finishes the lap";
    EXPECT_TRUE(gPit.inLane);
    EXPECT_GE(r.bestPitStop, PitStopSeconds * 100);
    EXPECT_EQ(gPit.heldSteps, PitStopSeconds * 100) << "held on the brake from the stop for the lesson's time";
}

// Every lesson but the race driven well, once each (a drive under the sanitizers takes seconds; the checks below
// share it): it reaches the best standard at the recorded reference time (the targets come from these), and the
// profile keeps the standard.
TEST_F(LessonRun, LessonsDrivenWellReachTheBestStandardAtTheRecordedTimes) {
    for (int index = 0; index < LessonPlanCount; ++index) {
        const LessonPlan& p = LessonPlans[index];
        if (p.type == LessonRaceAI) continue;
        SCOPED_TRACE(p.name);
        DriverPlan plan;
        plan.slalom = p.layout == LessonLayoutKind::Slalom || p.layout == LessonLayoutKind::OpenSlalom;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        const LessonRunResult& r = gLessonRun.result;
        EXPECT_EQ(r.resultValue, p.referenceTime)
            << "record the measured time in LessonPlans (tools/contentgen/lesson_content.cpp)";
        if (p.type == LessonBrakingTest) {
            EXPECT_EQ(int(r.checkpointSpeed * 3.6f), p.referenceSpeed)
                << "record the measured speed in LessonPlans (tools/contentgen/lesson_content.cpp)";
            ExpectAStopAsTheTyresGripAllows();
        }
        if (p.pitStopSeconds != 0) ExpectAPitStopThatCounted();
        EXPECT_TRUE(r.hasResult);
        EXPECT_EQ(r.objectsHit, 0);
        EXPECT_TRUE(r.passed) << gLessonRun.resultText;
        EXPECT_EQ(r.grade, 0) << "the reference drive sets the best standard's target: " << r.resultValue;
        EXPECT_EQ(gProfile.lessonResults[index], 3);
        EXPECT_TRUE(Says(GetText(TX_3g_congrats)));
    }
}

// The pit stop lesson asks for a stop in a pit box before the line (driven well above). A driver who stays on the
// track, or who drives off once the car is let go but before the crew has finished refuelling, has made no stop.
TEST_F(LessonRun, PitStopLessonAsksForItsStop) {
    const int index = IndexOf("pitstop");
    ASSERT_GE(index, 0);
    struct Case {
        const char* what;
        Style style;
        const char* line;  // the line of the result text that says why
        bool inLane;
    } cases[] = {
        {"leaving before the crew has finished", Style::LeavePitEarly, "- You didn't make a pit stop", true},
        {"no stop", Style::SkipPitStop, "- You didn't make a pit stop", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverPlan plan;
        plan.style = c.style;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        const LessonRunResult& r = gLessonRun.result;
        ASSERT_EQ(gLessonRun.header.pitStopTime, PitStopSeconds);
        EXPECT_TRUE(r.hasResult) << "every driver finishes the lap";
        EXPECT_EQ(gPit.inLane, c.inLane);
        EXPECT_FALSE(r.passed) << gLessonRun.resultText;
        EXPECT_TRUE(Says(c.line)) << gLessonRun.resultText;
        EXPECT_EQ(r.bestPitStop, 0);
        EXPECT_EQ(gProfile.lessonResults[index], 0);
        if (c.inLane) {
            EXPECT_EQ(gPit.heldSteps, PitStopSeconds * 100) << "held on the brake from the stop for the lesson's time";
        }
        ResetPlayerProfile();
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
        {"tightslalom", Style::Straight, "objects"},
        {"hotlap", Style::Crawling, "time"},
        {"hotlap", Style::JumpStart, "start"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lesson);
        const int index = IndexOf(c.lesson);
        ASSERT_GE(index, 0);
        DriverPlan plan;
        plan.style = c.style;
        plan.slalom = std::strstr(c.lesson, "slalom") != nullptr;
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

TEST_F(LessonRun, BrakingTestFailsSlowStopsAndSlowApproaches) {
    const int index = IndexOf("stopping");
    ASSERT_GE(index, 0);
    struct Case {
        const char* what;
        Style style;
        const char* line;  // the line of the result text that says why
    } cases[] = {
        // Coasting 1.5 s before braking adds more than the 30 % the time limit allows over a stop of under 3 s.
        {"braking late", Style::BrakeLate, "- You took too long to stop"},
        {"slow at the checkpoint", Style::BelowCheckpointSpeed, "- You weren't driving fast enough at the checkpoint"},
        {"stopping short of the checkpoint", Style::StopShort, "You didn't finish in time!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DriverPlan plan;
        plan.style = c.style;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        const LessonRunResult& r = gLessonRun.result;
        EXPECT_FALSE(r.passed) << gLessonRun.resultText;
        EXPECT_TRUE(Says(c.line)) << gLessonRun.resultText;
        EXPECT_EQ(gProfile.lessonResults[index], 0);
        ResetPlayerProfile();
    }
}

TEST_F(LessonRun, RaceLessonAgainstThreeDrivers) {
    const int index = IndexOf("race");
    ASSERT_GE(index, 0);
    // Away two seconds after the green light, behind the field, and quicker through the bends than the reference
    // drive: past the slowest driver without touching anyone, into second place. (Sooner, the field, which now
    // keeps off a car still standing on the grid, had not yet strung out and the racer ran into the back of it;
    // away after two and a half seconds, it no longer caught the slowest driver within the lap. 1.8-2.2 s all do.)
    DriverPlan racer;
    racer.startDelay = 200;
    racer.cornerAcceleration = 7.5f;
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

// The replay of an attempt, played later on its own (the lesson's screen long closed, its rules and layout gone):
// the file brings back the layout and the rules the race logic judged the attempt by, so the replayed car stops,
// is held in the pit box and finishes as it did live, and the replay stays in step to its end. Without the braking
// test's rule the car would never finish; without the required stop it would leave the box before its time.
bool gReplayEnded = false, gReplayOutOfSync = false;
Judged gReplayed;
const Car* TraineesCar() {
    if (!gRace) return nullptr;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (std::strcmp(gRace->slots[i].record.name, "Trainee") == 0) return gRace->slots[i].car.get();
    return nullptr;
}
void OnReplayStage(const char* stage) {
    if (std::strcmp(stage, "ReplayEnded") != 0 || gReplayEnded) return;
    gReplayEnded = true;
    gReplayOutOfSync = SprReplayOutOfSync();
    if (const Car* car = TraineesCar()) gReplayed = JudgedOf(*car);
}
bool TrackOnly(World&, std::string&) { return true; }

TEST_F(LessonRun, ALessonsReplayPlayedLaterIsJudgedAsTheLiveRunWas) {
    for (const char* name : {"stopping", "pitstop"}) {
        SCOPED_TRACE(name);
        const int index = IndexOf(name);
        ASSERT_GE(index, 0);
        DriverPlan plan;
        plan.record = true;
        ASSERT_NO_FATAL_FAILURE(Drive(index, plan));
        ASSERT_TRUE(gLessonRun.result.passed) << gLessonRun.resultText;
        ASSERT_TRUE(gLive.finished);
        ASSERT_NE(gSavedReplay[0], 0) << "the attempt's replay was saved";
        const std::string replay = gSavedReplay;
        ResetLessonRun();
        ASSERT_FALSE(BrakingTestOn());
        ASSERT_EQ(RequiredPitStopTime(), 0);

        // A fresh World of the track, no layout loaded, and the replay started as the replay screens start one.
        HeadlessRace harness(gContent.Root());
        HeadlessRaceSetup setup;
        setup.worldName = LessonPlans[index].track;
        setup.ownRace = TrackOnly;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        ASSERT_EQ(gWorldPtr->layoutObjectCount, 0);
        InstallReplays();
        static std::string lastMessage;
        lastMessage.clear();
        gMessageSink = [](MessageKind, const char* text) { lastMessage = text; };
        ASSERT_TRUE(gRaceServices.startReplaySession(nullptr, replay.c_str(), 0)) << replay << ": " << lastMessage;
        EXPECT_EQ(BrakingTestOn(), LessonPlans[index].type == LessonBrakingTest);
        EXPECT_EQ(RequiredPitStopTime(), LessonPlans[index].pitStopSeconds * 100);
        EXPECT_EQ(gWorldPtr->layoutRoute.definesStart, LessonPlans[index].layout != LessonLayoutKind::None)
            << "the lesson's layout came with the replay";
        gSession->exitAtReplayEnd = 1;
        gReplayEnded = gReplayOutOfSync = false;
        gReplayed = Judged();
        gRaceServices.trace = OnReplayStage;
        for (int f = 0; f < 30000 && gSession && !gReplayEnded; ++f) harness.Frame();
        gRaceServices.trace = nullptr;
        ASSERT_TRUE(gReplayEnded) << "the replay did not reach its end";
        EXPECT_FALSE(gReplayOutOfSync);
        EXPECT_TRUE(gReplayed.finished);
        EXPECT_EQ(gReplayed.totalTime, gLive.totalTime);
        EXPECT_EQ(gReplayed.stoppingTime, gLive.stoppingTime);
        EXPECT_EQ(gReplayed.pitStop, gLive.pitStop);
        EXPECT_EQ(gReplayed.checkpointSpeed, gLive.checkpointSpeed);
    }
}

// Starts lesson `name` and leaves it at the green light; the race and the race logic's settings are then set.
class LessonStart : public LessonRun {
protected:
    void Start(const char* name, HeadlessRace& harness) {
        gLessonIndex = IndexOf(name);
        ASSERT_GE(gLessonIndex, 0);
        gPlan = DriverPlan();
        ResetLessonRun();
        gLessonRun.active = true;
        HeadlessRaceSetup setup;
        setup.worldName = LessonPlans[gLessonIndex].track;
        setup.ownRace = StartLesson;
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        ASSERT_NE(gRace, nullptr);
    }
};

// The race lesson's AI drivers are named after the standards in the translation's code page; their plates are the
// name's first 8 bytes, or the standard's capital form where Japanese or Chinese letters would not fit.
TEST_F(LessonStart, AIDriversAreNamedAfterTheStandardsInTheTranslationsCodePage) {
    struct Case {
        const char* codePage;                      // the translation's "tx_codepage"
        const char* names[3];                      // the translated names of the three standards
        const char* recordName[3], * plate[3];     // what the AI players' records hold
    } cases[] = {
        {"1252", {"Professional", "Quick", "Okay"}, {"Professional", "Quick", "Okay"}, {"Professi", "Quick", "Okay"}},
        {"932", {"\x83v\x83\x8D", "Quick", "\x95\x81\x92\xCA"}, {"^J\x83v\x83\x8D", "Quick", "^J\x95\x81\x92\xCA"},
         {"PRO", "QUICK", "OK"}},
        {"1251", {"\xCF\xF0\xEE", "Quick", "OK"}, {"^C\xCF\xF0\xEE", "Quick", "OK"}, {"^C\xCF\xF0\xEE", "Quick", "OK"}},
    };
    const TextId ids[3] = {TX_3a_rsk_prof, TX_3a_rsk_quik, TX_3a_rsk_okok};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        ResetTranslations();
        gTranslations.slots[TX_tx_codepage] = c.codePage;
        for (int i = 0; i < 3; ++i) gTranslations.slots[ids[i]] = c.names[i];
        HeadlessRace harness(gContent.Root());
        ASSERT_NO_FATAL_FAILURE(Start("race", harness));
        int ai = 0;
        for (int s = 0; s < gRace->playerCount; ++s) {
            const PlayerRecord& r = gRace->slots[s].record;
            if (r.kind != LocalAI) continue;
            ASSERT_LT(ai, 3);
            EXPECT_STREQ(r.name, c.recordName[ai]);
            EXPECT_EQ(std::string(r.name + PlayerPlateOffset, strnlen(r.name + PlayerPlateOffset, PlayerPlateSize)),
                      c.plate[ai]);
            ++ai;
        }
        EXPECT_EQ(ai, 3);
    }
    ResetTranslations();
}

// The lesson hands its rules to the race logic for its session, and the session's end takes them back.
TEST_F(LessonStart, TheLessonsRulesLastAsLongAsItsSession) {
    struct Case {
        const char* lesson;
        int pitStopSeconds;      // written over the lesson file's; -1 the file's own
        bool brakingTest;
        int32_t requiredStop;    // hundredths
    } cases[] = {{"stopping", 0, true, 0}, {"hotlap", 5, false, 500}, {"hotlap", 0, false, 0},
                 {"pitstop", -1, false, PitStopSeconds * 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lesson);
        gPitStopSeconds = c.pitStopSeconds;
        {
            HeadlessRace harness(gContent.Root());
            ASSERT_NO_FATAL_FAILURE(Start(c.lesson, harness));
            EXPECT_EQ(BrakingTestOn(), c.brakingTest);
            EXPECT_EQ(RequiredPitStopTime(), c.requiredStop);
        }
        EXPECT_FALSE(BrakingTestOn());
        EXPECT_EQ(RequiredPitStopTime(), 0);
    }
    gPitStopSeconds = -1;
}

// A lesson's clock starts with its run: the minutes a player spends on the menus and the lesson's panel before OK
// are not stepped through at its first frame, where they used their time allowed up at once.
TEST_F(LessonStart, TimeSpentInTheMenusDoesNotCountAgainstTheLesson) {
    HeadlessRace harness(gContent.Root());
    gMenuMs = 120000;  // two minutes on the menus and the lesson's panel
    ASSERT_NO_FATAL_FAILURE(Start("stopping", harness));
    gMenuMs = 0;
    harness.Frame();
    EXPECT_LT(gRace->step, 10u) << "the first frame stepped the time spent before the lesson";
    for (int frame = 0; frame < 1000; ++frame) harness.Frame();
    EXPECT_FALSE(gLessonRun.result.timeOut) << "ten seconds into the run";
    EXPECT_NE(gGame.lessonEndState, LessonNone);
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
