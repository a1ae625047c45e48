// A layout in a headless race on a generated circuit: streamed through the race's own packet ring, its cone
// stands on the road with a body, and the car that drives into it knocks it away wherever it stands ahead.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/command_line.h"
#include "layout_fixture.h"
#include "net/layout_packets.h"
#include "physics/rigid_body.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"

using namespace layouttest;

namespace {

GeneratedContent gContent;

struct ConeRun {
    bool laid = false;
    bool hasBody = false;
    double moved = 0;         // m the cone's body went from where it stood, at most
    double carToCone = 1e9;   // closest the car came, m
};

// A cone `ahead` metres in front of the pole car and `aside` metres to its right.
ConeRun RunWithCone(double ahead, double aside) {
    ConeRun run;
    TempDir layouts;
    HeadlessRace harness(gContent.Root());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.laps = 1;
    setup.worldName = "Quarrymere";
    setup.fastestCruise = 15.0f;
    std::string error;
    if (!harness.Start(setup, error)) {
        ADD_FAILURE() << error;
        return run;
    }
    World& w = *harness.world();
    const Car& car = *gRace->slots[0].car;
    FixedVec3 pole;
    float h = 0;
    w.GetGridPosition(pole, h, 0, true);
    const double tx = -std::sin(h), ty = std::cos(h), rx = std::cos(h), ry = std::sin(h);
    const double x = car.position.x / 65536.0 + tx * ahead + rx * aside;
    const double y = car.position.y / 65536.0 + ty * ahead + ry * aside;
    const Rec cone{int(std::lround(x * 16)), int(std::lround(y * 16)), int(car.position.z >> 14), 0, 20, 128};
    WriteFile(layouts.File("QU1_cone.lyt"), EncodeLayout({cone}));
    std::snprintf(gHostOptions.lytSaveTemplate, sizeof gHostOptions.lytSaveTemplate, "%s/%%s.lyt",
                  layouts.Path().c_str());

    EXPECT_EQ(LoadLayoutForSession("QU1_cone"), 2);
    for (int i = 0; i < 5; ++i) harness.Frame();
    run.laid = w.layoutObjectCount == 1;
    if (!run.laid) return run;
    const auto& placed = static_cast<const PlacedObject&>(*w.objects.back());
    run.hasBody = placed.body != nullptr;
    if (!run.hasBody) return run;
    const FixedVec3 start = placed.body->position;
    // The green light after the countdown, then the time to reach the cone and a little more.
    const int frames = 700 + int((ahead + 20) / setup.fastestCruise * 100) + 300;
    for (int i = 0; i < frames; ++i) {
        harness.Frame();
        if (!placed.body) continue;
        const double dx = (car.position.x - placed.body->position.x) / 65536.0;
        const double dy = (car.position.y - placed.body->position.y) / 65536.0;
        run.carToCone = std::min(run.carToCone, std::sqrt(dx * dx + dy * dy));
        // Once out of every car's reach a struck cone is put back where it stood: the farthest it went counts.
        const double mx = (placed.body->position.x - start.x) / 65536.0;
        const double my = (placed.body->position.y - start.y) / 65536.0;
        run.moved = std::max(run.moved, std::sqrt(mx * mx + my * my));
    }
    return run;
}

class LayoutRace : public ::testing::Test {
protected:
    void TearDown() override {
        ResetLayoutSession();
        ResetHostOptions();
    }
};

TEST_F(LayoutRace, TheCarKnocksAConeInItsLaneAway) {
    ASSERT_TRUE(gContent.Ok());
    // Nearer cones meet a slower car; wherever the car's nose reaches the cone between two steps, it is struck.
    for (double ahead : {10.0, 20.0, 30.0, 40.0}) {
        SCOPED_TRACE(testing::Message() << "cone " << ahead << " m ahead");
        const ConeRun run = RunWithCone(ahead, 0);
        ASSERT_TRUE(run.laid);
        ASSERT_TRUE(run.hasBody);
        EXPECT_LT(run.carToCone, 2.0);
        // Knocked: far more than the standing cone beside the lane ever moves.
        EXPECT_GT(run.moved, 0.5) << "closest " << run.carToCone << " m";
    }
}

TEST_F(LayoutRace, AConeBesideTheLaneStaysWhereItStands) {
    ASSERT_TRUE(gContent.Ok());
    const ConeRun run = RunWithCone(30, 6);
    ASSERT_TRUE(run.laid);
    ASSERT_TRUE(run.hasBody);
    EXPECT_LT(run.carToCone, 8.0);  // the car passed it
    EXPECT_LT(run.moved, 0.05);
}

}  // namespace
