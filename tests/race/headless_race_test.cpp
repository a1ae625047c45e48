// Whole races on the single-player road: eight scripted cars on the headless oval, from the countdown to the
// confirmed classification, and the same race run twice.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "race/game_session.h"
#include "race/race.h"
#include "race/race_services.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "world/world.h"

namespace {

constexpr int MaxFrames = 40000;

// What the test sees of each car by itself: finish-line crossings counted from the follower's node.
struct Watcher {
    int lastNode = -1;
    int crossings = 0;
};

double TrueProgress(const Car& car, const Watcher& w, const TrackPath& path, double lap) {
    int node = car.follower.node < 0 ? path.finishNode : car.follower.node;
    double along = path.nodes[node].distance - path.nodes[path.finishNode].distance;
    if (along < 0) along += lap;
    return w.crossings * lap + along;
}

TEST(HeadlessRace, EightScriptedCarsRaceThreeLapsToAConfirmedClassification) {
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRace harness(RaceContentFolder());
    HeadlessRaceSetup setup;
    std::string error;
    ASSERT_TRUE(harness.Start(setup, error)) << error;
    Race& race = *gRace;
    const TrackPath& path = *harness.world()->racePath;
    const double lap = harness.LapLength();
    ASSERT_GT(lap, 100.0);
    EXPECT_EQ(gGame.startCountdown, 8 / 2 + 8);
    // Each car carries its driver's number plate, the eight characters after the name in the player record.
    for (int i = 0; i < 8; ++i) {
        const std::string expected = "DRV " + std::to_string(i + 1);
        EXPECT_EQ(std::string(race.slots[i].car->numberPlate, strnlen(race.slots[i].car->numberPlate, 8)), expected);
    }

    std::vector<Watcher> watch(8);
    std::map<int, uint32_t> addedAt, confirmedAt;  // player id -> network frame
    std::vector<double> progressAtFirstFinish;
    uint32_t greenStep = 0;
    std::vector<FixedVec3> gridPlaces;
    int frames = 0;
    for (; frames < MaxFrames && !harness.AllResultsConfirmed(); ++frames) {
        harness.Frame();
        if (!greenStep && harness.world()->raceState == 4) greenStep = race.step - 1;  // the step just run
        // Nobody leaves his grid place before the lights go green (the cars settle onto their springs).
        if (gridPlaces.empty())
            for (int i = 0; i < 8; ++i) gridPlaces.push_back(race.slots[i].car->position);
        if (!greenStep) {
            for (int i = 0; i < 8; ++i) {
                const FixedVec3& p = race.slots[i].car->position;
                double moved = std::hypot(double(p.x - gridPlaces[i].x), double(p.y - gridPlaces[i].y)) / 65536.0;
                ASSERT_LT(moved, 0.3) << "slot " << i << " at " << race.step;
            }
        }
        for (int i = 0; i < 8; ++i) {
            int node = race.slots[i].car->follower.node;
            if (watch[i].lastNode >= 0 && node != watch[i].lastNode && node == path.finishNode) ++watch[i].crossings;
            watch[i].lastNode = node;
        }
        for (int r = 0; r < race.resultCount; ++r) {
            int id = race.results[r].playerId;
            if (!addedAt.count(id)) {
                addedAt[id] = Net().LocalFrame();
                EXPECT_FALSE(race.results[r].flags & ResultConfirmed) << "a result is provisional when it is added";
            }
            if ((race.results[r].flags & ResultConfirmed) && !confirmedAt.count(id)) confirmedAt[id] = Net().LocalFrame();
        }
        if (race.resultCount > 0 && progressAtFirstFinish.empty())
            for (int i = 0; i < 8; ++i) progressAtFirstFinish.push_back(TrueProgress(*race.slots[i].car, watch[i], path, lap));
    }
    ASSERT_TRUE(harness.AllResultsConfirmed()) << "after " << frames << " frames: " << int(race.resultCount) << " results";
    EXPECT_EQ(greenStep, uint32_t(gGame.startCountdown) * 100);

    // Every car made three laps past the grid, with split times; the winner's three laps add up to his time.
    for (int i = 0; i < 8; ++i) {
        const Car& car = *race.slots[i].car;
        EXPECT_EQ(car.timing.laps, 3) << i;
        EXPECT_EQ(watch[i].crossings, 4) << i;  // the start crossing and three lap lines
        EXPECT_GT(race.slots[i].bestLap, 0) << i;
        EXPECT_GT(car.timing.splitTimes[0], 0) << i;
    }
    const RaceResult& winner = race.results[0];
    EXPECT_EQ(winner.laps, 3);
    EXPECT_GT(winner.totalTime, 3 * lap / setup.fastestCruise * 100);
    EXPECT_LT(winner.totalTime, 3 * 3 * lap / setup.fastestCruise * 100);

    // Finishing order: the cars' own progress when the first car finished, furthest first.
    std::vector<int> byProgress(8);
    for (int i = 0; i < 8; ++i) byProgress[i] = i;
    std::stable_sort(byProgress.begin(), byProgress.end(),
                     [&](int a, int b) { return progressAtFirstFinish[a] > progressAtFirstFinish[b]; });
    for (int r = 0; r < 8; ++r) EXPECT_EQ(race.results[r].playerId, race.slots[byProgress[r]].record.playerId) << r;

    // Each result was confirmed 100 network frames after it was added (nobody could still catch it).
    for (auto [id, frame] : addedAt) EXPECT_EQ(confirmedAt[id] - frame, 100u) << "player " << id;

    // The running order, sorted every 128 steps, lists the classified cars in result order.
    while (race.step % 128 != 0) harness.Frame();
    ASSERT_EQ(race.runningOrderLength, 8);
    for (int r = 0; r < 8; ++r)
        EXPECT_EQ(race.slots[race.runningOrder[r]].record.playerId, race.results[r].playerId) << r;
}

TEST(HeadlessRace, TwoRunsGiveTheSameCarStatesAtEveryStep) {
    ASSERT_FALSE(RaceContentFolder().empty());
    HeadlessRaceSetup setup;
    setup.laps = 1;
    std::vector<uint32_t> runs[2];
    for (auto& hashes : runs) {
        HeadlessRace harness(RaceContentFolder());
        std::string error;
        ASSERT_TRUE(harness.Start(setup, error)) << error;
        for (int frame = 0; frame < MaxFrames && !harness.AllResultsConfirmed(); ++frame) {
            harness.Frame();
            hashes.push_back(harness.CarStateHash());
        }
        ASSERT_TRUE(harness.AllResultsConfirmed());
    }
    ASSERT_EQ(runs[0].size(), runs[1].size());
    for (size_t i = 0; i < runs[0].size(); ++i) ASSERT_EQ(runs[0][i], runs[1][i]) << "step " << i;
    // The hashes change while the cars drive: the comparison is of something.
    EXPECT_NE(runs[0][runs[0].size() / 2], runs[0][runs[0].size() / 2 + 1]);
}

}  // namespace
