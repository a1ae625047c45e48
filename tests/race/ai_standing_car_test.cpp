// AI drivers and a car in their way: a field of 20 starts round a car whose driver never sets off (the local player
// who has not found the throttle yet, no input at all), on every generated circuit; no AI car touches it, on the grid
// or when the field comes round to it again, and it stays where it stood. A car crawling along the racing line is
// braked for and driven round the same way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "race/ai_driver.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/race_net_link.h"
#include "net/net_state.h"
#include "race_content.h"
#include "support/generated_content.h"
#include "support/path_driver.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "core/vector_maths.h"
#include "world/world.h"
#include "world/world_services.h"

namespace {

GeneratedContent gGame;

constexpr int FieldSize = 20;
constexpr int WatchedSlot = 4;  // the third row of the grid: cars on either side and fifteen behind it

struct WatchedRun {
    bool started = false;
    int contacts = 0;        // contacts of the watched car with any other
    int aiFinished = 0;      // AI cars that finished while the watched car was still in the race
    double moved = 0;        // m the standing car was moved from its grid place, at most
    std::string firstContact;  // what the first contact looked like
};

// A crawler: waits for the green light with the brake on, then drives the path at walking pace.
class CrawlingDriver final : public AIDriver {
public:
    explicit CrawlingDriver(const TrackPath& path) : driver_(path, 2.0f) { driver_.shiftByRequest = true; }
    void Step(Car& car, bool) override {
        if (!gWorldPtr || gWorldPtr->raceState != 4) {
            car.controls[ControlBrake] = 65535;
            car.controls[ControlThrottle] = 0;
            return;
        }
        driver_.Drive(car);
    }

private:
    PathDriver driver_;
};

std::unique_ptr<AIDriver> CrawlerInWatchedSlot(Race& race, int slot) {
    if (slot == WatchedSlot && gWorldPtr && gWorldPtr->racePath)
        return std::make_unique<CrawlingDriver>(*gWorldPtr->racePath);
    return CreateAIRacingDriver(race, slot);
}

// A field of AI cars on `world` with the watched car in WatchedSlot: the local human's car, or a crawler. Runs until
// every AI car has finished, the race has sent the watched car out, or `seconds` of racing have gone by.
WatchedRun RunWithWatchedCar(const char* world, bool crawler, int laps, double seconds) {
    WatchedRun run;
    HeadlessRace harness(gGame.Root());
    std::vector<int> models(FieldSize);
    for (int i = 0; i < FieldSize; ++i) models[size_t(i)] = i % 20;
    HeadlessRaceSetup setup;
    setup.cars = FieldSize;
    setup.laps = laps;
    setup.realAI = true;
    setup.carModels = models.data();
    setup.worldName = world;
    if (crawler) setup.driverFactory = CrawlerInWatchedSlot;
    else setup.localHumanSlot = WatchedSlot;
    std::string error;
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << world << ": " << error;
        return run;
    }
    run.started = true;
    Race& race = *gRace;
    Car* watched = race.slots[WatchedSlot].car.get();
    const uint8_t watchedId = race.slots[WatchedSlot].record.playerId;
    harness.WatchCarContacts(watched);
    const FixedVec3 gridPlace = watched->position;
    const int green = harness.RunToGreenLight(3000);
    if (green < 0) {
        ADD_FAILURE() << world << ": the lights stayed red";
        return run;
    }
    for (int frame = 0; frame < int(seconds * 100); ++frame) {
        harness.Frame();
        const int index = FindPlayerIndexById(race, watchedId);
        if (index < 0 || race.slots[index].car.get() != watched) break;  // sent out of the race
        if (harness.WatchedCarContacts() > run.contacts && run.firstContact.empty()) {
            const int other = harness.WatchedContactSlot();
            const Car* toucher = other >= 0 && other < race.playerCount ? race.slots[other].car.get() : nullptr;
            char line[200];
            std::snprintf(line, sizeof line, "%.2f s after the green light, the watched car at %.1f m/s, %.1f m from "
                          "its grid place; car %d (%s) at %.1f m/s, %.1f m from it", frame / 100.0,
                          double(watched->speed), GroundMetres(gridPlace, watched->position), other,
                          toucher ? toucher->code : "-", toucher ? double(toucher->speed) : 0.0,
                          toucher ? GroundMetres(toucher->position, watched->position) : 0.0);
            run.firstContact = line;
        }
        run.contacts = harness.WatchedCarContacts();
        if (!crawler) run.moved = std::max(run.moved, GroundMetres(gridPlace, watched->position));
        int finished = 0;
        for (int i = 0; i < race.playerCount; ++i) {
            const Car* car = race.slots[i].car.get();
            if (i == index || !car) continue;
            if (race.slots[i].finished) ++finished;
        }
        run.aiFinished = finished;
        if (finished == race.playerCount - 1) break;
    }
    harness.WatchCarContacts(nullptr);
    return run;
}

class AIStandingCar : public testing::TestWithParam<const char*> {};

// On every circuit: a 20-car start round a car that never sets off, a lap and the field by it again.
TEST_P(AIStandingCar, NoAICarTouchesACarThatNeverSetsOff) {
    ASSERT_TRUE(gGame.Ok());
    const char* world = GetParam();
    if (Sanitized && std::string(world) != "Quarrymere") GTEST_SKIP() << "the start on one circuit under the sanitizers";
    const WatchedRun run = RunWithWatchedCar(world, false, 2, Sanitized ? 20.0 : 600.0);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.contacts, 0) << "the first: " << run.firstContact;
    EXPECT_LT(run.moved, 0.1) << "m the standing car was pushed";
    if (!Sanitized) {
        EXPECT_GE(run.aiFinished, 1) << "the field came round to it";
    }
    std::printf("%s: %d contacts with the standing car, pushed %.2f m, %d AI cars finished\n", world,
                run.contacts, run.moved, run.aiFinished);
}

// A race that allows no resets (an online race whose host has them off): an AI car that has come to a stop nose to
// tail behind a car standing on the track, too close to steer round it, backs away and goes round it. It stood
// there for minutes before, creeping into the standing car's tail again and again.
TEST(AIStandingCar, ACarStoppedNoseToTailBehindAStandingCarBacksAwayAndGoesRound) {
    ASSERT_TRUE(gGame.Ok());
    HeadlessRace harness(gGame.Root());
    const int models[] = {0, 0};
    HeadlessRaceSetup setup;
    setup.cars = 2;
    setup.laps = 2;
    setup.realAI = true;
    setup.carModels = models;
    setup.worldName = "Quarrymere";
    setup.localHumanSlot = 0;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    Race& race = *gRace;
    Car& standing = *race.slots[0].car;
    Car& ai = *race.slots[1].car;
    const FixedVec3 gridPlace = standing.position;
    ASSERT_GE(harness.RunToGreenLight(3000), 0);
    for (int f = 0; f < 50; ++f) harness.Frame();
    // The AI car is put 0.8 m behind the standing car's tail, 1.3 m to its side, facing the same way (as a reset
    // puts a car, without the check that keeps resets clear of other cars).
    const FloatVec3 fwd = vecmath::Column(standing.orientation, 1), side = vecmath::Column(standing.orientation, 0);
    const float back = -standing.extents[1] + ai.extents[0] + 0.8f;
    uint8_t packet[PositionReportSize];
    ai.FillPositionReport(packet, 1);
    packet[0] = 80;
    const int32_t put[3] = {standing.position.x + int32_t((-fwd.x * back + side.x * 1.3f) * 65536),
                            standing.position.y + int32_t((-fwd.y * back + side.y * 1.3f) * 65536),
                            standing.position.z};
    for (int axis = 0; axis < 3; ++axis)
        for (int b = 0; b < 4; ++b) packet[12 + 4 * axis + b] = uint8_t(uint32_t(put[axis]) >> (8 * b));
    packet[4] = packet[5] = packet[6] = packet[7] = 0;
    std::memcpy(packet + 4, &standing.follower.node, 4);
    ASSERT_EQ(ApplyGamePacket(packet, 0, PositionReportSize), 0);
    // From here on an online race whose host allows no resets.
    gNet->multiplayerMode = 1;
    gNet->hostOptionFlags &= ~0x80u;
    const double startGap = GroundMetres(standing.position, ai.position);
    ASSERT_LT(startGap, double(back) + 1.0) << "the AI car was not put behind the standing car";
    // Gone round: ahead of the standing car along its heading, within 60 s.
    int byAt = -1;
    for (int f = 0; f < 6000 && byAt < 0; ++f) {
        harness.Frame();
        const double ahead = (double(ai.position.x) - standing.position.x) / 65536 * fwd.x +
                             (double(ai.position.y) - standing.position.y) / 65536 * fwd.y;
        if (ahead > 10) byAt = f;
    }
    gNet->multiplayerMode = 0;
    EXPECT_GE(byAt, 0) << "the AI car never got past the standing car";
    EXPECT_LT(GroundMetres(gridPlace, standing.position), 0.5) << "m the standing car was pushed";
    std::printf("past the standing car %.1f s after being put %.1f m behind it\n", byAt / 100.0, startGap);
}

INSTANTIATE_TEST_SUITE_P(Quarrymere, AIStandingCar, testing::Values("Quarrymere"));
INSTANTIATE_TEST_SUITE_P(Harrowvale, AIStandingCar, testing::Values("Harrowvale"));
INSTANTIATE_TEST_SUITE_P(Saltbrine, AIStandingCar, testing::Values("Saltbrine"));
INSTANTIATE_TEST_SUITE_P(Corriefell, AIStandingCar, testing::Values("Corriefell"));
INSTANTIATE_TEST_SUITE_P(Thornwick, AIStandingCar, testing::Values("Thornwick"));
INSTANTIATE_TEST_SUITE_P(Gallowmere, AIStandingCar, testing::Values("Gallowmere"));

// A car crawling along the racing line at walking pace from the third row: the field behind it brakes and goes
// round it at the start, and the cars that come round to it again pass it. The start alone is what the sanitizer
// build drives (20 s).
TEST(AICrawlingCar, NoAICarTouchesACarCrawlingAlongTheLineAtTheStart) {
    ASSERT_TRUE(gGame.Ok());
    const WatchedRun run = RunWithWatchedCar("Quarrymere", true, 2, 20.0);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.contacts, 0) << "the first: " << run.firstContact;
}

TEST(AICrawlingCar, NoAICarTouchesACarCrawlingAlongTheLine) {
    ASSERT_TRUE(gGame.Ok());
    const WatchedRun run = RunWithWatchedCar("Quarrymere", true, 2, Sanitized ? 20.0 : 600.0);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.contacts, 0) << "the first: " << run.firstContact;
    std::printf("Quarrymere: %d contacts with the crawling car, %d AI cars finished\n", run.contacts,
                run.aiFinished);
}

}  // namespace
