#include <gtest/gtest.h>

#include "race/path_learning.h"
#include "race/path_lines.h"
#include "race_fixture.h"
#include "world/track_path.h"
#include "world/world.h"

using namespace racetest;

namespace {

class PathLearning : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        gPathLinesChanged = false;
        path.flags = 1;
        path.nodes.assign(4, PathNode{});
        for (size_t i = 0; i < path.nodes.size(); ++i) {
            PathNode& n = path.nodes[i];
            n.position = {0, int32_t(i * 20 * 65536), 0};
            n.outerLeft = -5, n.outerRight = 5, n.trackLeft = -4, n.trackRight = 4;
            const float offsets[3] = {-1, 0, 1};
            for (int k = 0; k < 3; ++k) n.display[k].offset = offsets[k];
        }
        world.lapPath = &path;
        gWorldPtr = &world;
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        gPathLinesChanged = false;
        ResetRaceTestState();
    }

    // A four-wheeled car 1.8 m wide of 1000 kg: each wheel carries the given share of a quarter of its weight
    // and slides at half its peak slip.
    static void Wheels(Car& car, float leftShare, float rightShare) {
        car.mass = 1000;
        car.extents[2] = 0.9f, car.extents[3] = -0.9f;
        car.wheelCount = 4;
        for (int i = 0; i < 4; ++i) {
            Wheel& w = car.wheels[i];
            w.side = i % 2 ? 1.0f : -1.0f;
            w.load = 1000 * 9.81f * 0.25f * (i % 2 ? rightShare : leftShare);
            w.peakSlip = 0.1f;
            w.slip = 0.05f;
        }
    }

    TrackPath path;
    World world;
};

}  // namespace

// "Update Path ": 0 nobody teaches, 1 the local human's car, 2 every car.
TEST_F(PathLearning, UpdatePathChoosesTheCarsThatTeach) {
    const struct {
        int setting;
        uint8_t kind;
        uint8_t teaches;
    } cases[] = {{0, LocalHuman, 0}, {0, LocalAI, 0}, {1, LocalHuman, 1}, {1, LocalAI, 0},
                 {2, LocalHuman, 1}, {2, LocalAI, 1}, {2, RemoteHuman, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.setting << " kind " << int(c.kind));
        FreeRace();
        Race& race = RaceOfPlayers(1, true, c.kind);
        gConfig.updatePath = c.setting;
        race.slots[0].car->pathRecording = 1;
        SetPathRecording(0);
        EXPECT_EQ(race.slots[0].car->pathRecording, c.teaches);
    }
    // A world without a lap path has nothing to teach.
    FreeRace();
    Race& race = RaceOfPlayers(1, true, LocalHuman);
    gConfig.updatePath = 2;
    world.lapPath = nullptr;
    SetPathRecording(0);
    EXPECT_EQ(race.slots[0].car->pathRecording, 0);
}

// Worked by hand from the rule: w = 0.9 m, grip in use per side = 2 wheels x 0.25 x share x 0.5.
TEST_F(PathLearning, LinesMoveTowardsTheBandTheCarLoads) {
    const struct {
        float lateral, leftShare, rightShare;
        float left, middle, right;  // offsets after one step
        float leftI, middleI, rightI;
    } cases[] = {
        // Even loads: the band is the car's width around it, at lateral 1 m: 0.1 .. 1.9.
        {1.0f, 1, 1, -1 + 1.1f * 0.025f, 0.05f, 1 + 0.9f * 0.1f, 0.0625f * 0.05f, 0.125f * 0.05f, 0.0625f * 0.05f},
        // Loaded to the right (left wheels half, right wheels one and a half): the centre moves 0.45 m right,
        // left grip 0.125, right grip 0.375.
        {1.0f, 0.5f, 1.5f, -1 + 1.55f * 0.025f, 1.45f * 0.05f, 1 + 1.35f * 0.1f, 0.015625f * 0.05f,
         (0.015625f + 0.140625f) * 0.05f, 0.140625f * 0.05f},
        // Left of the line: the left line moves out at the fast rate, the right one in at the slow rate.
        {-2.0f, 1, 1, -1 - 1.9f * 0.1f, -0.1f, 1 - 2.1f * 0.025f, 0.0625f * 0.05f, 0.125f * 0.05f, 0.0625f * 0.05f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lateral);
        SetUp();
        Car car;
        Wheels(car, c.leftShare, c.rightShare);
        car.progress.lateral = c.lateral;
        LearnRacingLine(car, world, 2);
        const DisplayPoint* d = path.nodes[2].display;
        EXPECT_NEAR(d[0].offset, c.left, 1e-5f);
        EXPECT_NEAR(d[1].offset, c.middle, 1e-5f);
        EXPECT_NEAR(d[2].offset, c.right, 1e-5f);
        EXPECT_NEAR(d[0].intensity, c.leftI, 1e-6f);
        EXPECT_NEAR(d[1].intensity, c.middleI, 1e-6f);
        EXPECT_NEAR(d[2].intensity, c.rightI, 1e-6f);
        EXPECT_EQ(path.nodes[1].display[1].offset, 0.0f);  // other nodes keep their lines
    }
}

TEST_F(PathLearning, CarsFarOffTheTrackTeachNothing) {
    Car car;
    Wheels(car, 1, 1);
    car.progress.lateral = 5.9f;  // beyond the track's right edge + twice the half width (4 + 1.8)
    LearnRacingLine(car, world, 1);
    EXPECT_EQ(path.nodes[1].display[2].offset, 1.0f);
    EXPECT_EQ(path.nodes[1].display[1].intensity, 0.0f);
}

// A teaching car's lap marks the lines for saving; the restart writes the file and clears the mark.
TEST_F(PathLearning, ALapOfATeachingCarSavesTheLinesAtTheRestart) {
    Car quiet, teacher;
    teacher.pathRecording = 1;
    NoteLearntLap(quiet);
    EXPECT_FALSE(gPathLinesChanged);
    NoteLearntLap(teacher);
    EXPECT_TRUE(gPathLinesChanged);
    SaveLearntPathLines(nullptr);
    EXPECT_FALSE(gPathLinesChanged);
}
