// The AI's steering where the car's yaw answers the wheels fastest and a soft car's body lags them: the top-skill
// AI brakes a tall pickup into a 240 m bend from 55 m/s on a flat oval; once turned in, its body turns as the bend
// does (within half the bend's rate either way), upright and on the road.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "../bench/ai_reference.h"
#include "core/car_tables.h"
#include "race/ai_driver.h"
#include "race/ai_knowledge.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "support/car_world.h"
#include "world/world.h"

namespace {

constexpr double Pi = 3.141592653589793;

// A closed oval driven anticlockwise: two straights of `straight` m along y joined by half circles of radius r,
// nodes about `spacing` m apart, the road 8 m either side of the line.
TrackPath Oval(double straight, double r, double spacing) {
    TrackPath p;
    p.flags = 5;
    auto add = [&p](double x, double y, double dx, double dy) {
        PathNode n;
        n.position = {int32_t(std::lround(x * 65536.0)), int32_t(std::lround(y * 65536.0)), 0};
        n.dir[0] = float(dx);
        n.dir[1] = float(dy);
        n.trackLeft = -8;
        n.trackRight = 8;
        n.outerLeft = -20;
        n.outerRight = 20;
        p.nodes.push_back(n);
    };
    const int onStraight = int(straight / spacing), onBend = int(Pi * r / spacing);
    for (int i = 0; i < onStraight; ++i) add(0, straight * i / onStraight, 0, 1);
    for (int i = 0; i < onBend; ++i) {
        const double a = Pi * i / onBend;
        add(-r + r * std::cos(a), straight + r * std::sin(a), -std::sin(a), std::cos(a));
    }
    for (int i = 0; i < onStraight; ++i) add(-2 * r, straight - straight * i / onStraight, 0, -1);
    for (int i = 0; i < onBend; ++i) {
        const double a = Pi + Pi * i / onBend;
        add(-r + r * std::cos(a), r * std::sin(a), -std::sin(a), std::cos(a));
    }
    return p;
}

TEST(AIBendEntry, ATallSoftCarSettlesIntoAFastBend) {
    constexpr double Straight = 700, Radius = 240;
    const int model = CarIndexFromCode("BRG");
    ASSERT_GE(model, 0);
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    TrackPath path = Oval(Straight, Radius, 5);
    World world;
    world.racePath = &path;
    World* savedWorld = gWorldPtr;
    gWorldPtr = &world;
    {
        std::unique_ptr<Car> car = ai_reference::WarmCar(model);
        ASSERT_TRUE(car);
        car->SetPosition({0, 5 * 65536, car->position.z});
        car->ResetState(0, false, 0);
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car->engine.Start();
        car->SetControlFlags(0x200);  // an AI player's: the automatic clutch, gears by the shift buttons

        // The top-skill driver with the whole grip trust it had learnt on a circuit where this car rolled over.
        AIRacingDriver driver{4, 0};
        driver.car = car.get();
        driver.Reset(0);
        AIKnowledge& k = driver.racing;
        k.Allocate(int(path.nodes.size()));
        for (size_t i = 0; i < path.nodes.size(); ++i) {
            KnowledgeNode& n = k.nodes[i];
            n.position = path.nodes[i].position;
            n.normal[0] = path.nodes[i].dir[1];  // the road's right, level: the geometry makes it the normal
            n.normal[1] = -path.nodes[i].dir[0];
            n.normal[2] = 0;
        }
        k.ComputeGeometry(true);
        k.ComputeCapability(*car);
        driver.gripTrust = driver.plannedTrust = MaxGripTrust;
        k.PlanSpeeds(false, AISkillTable[4] * driver.gripTrust, -1, true, nullptr);
        driver.loadedKnowledge = true;
        driver.knowledgeConfig = world.currentConfig;
        driver.knowledgeVariant = world.variantFlags;
        driver.follower.path = &path;
        driver.follower.node = 1;
        driver.mode = AIRacing;

        const int bendStart = int(Straight / 5);
        const float bendSpeed = k.nodes[size_t(bendStart + 20)].targetSpeed;
        ASSERT_GT(bendSpeed, 40.0f) << "a fast bend";
        // Past the turn-in (30 nodes, about 3 s) the car should be settled in the bend.
        const int settled = bendStart + 30, last = bendStart + 120;  // two thirds of the half circle
        float entrySpeed = 0, lowestUp = 1, farthest = 0, slowestTurn = 9, fastestTurn = 0;
        Race* race = CreateRace();  // its step count times the stuck test
        int step = 0;
        for (; step < 6000 && driver.follower.node < last; ++step, ++race->step) {
            driver.Step(*car, false);
            StepGears(*car);  // the shift buttons, as the race works them
            StepCar(*car);
            const int node = driver.follower.node;
            if (node < bendStart - 40) continue;
            if (node < bendStart) {
                entrySpeed = std::max(entrySpeed, car->speed);  // braking from well over the bend's speed
                continue;
            }
            lowestUp = std::min(lowestUp, car->orientation.m[2][2]);
            const PathNode& n = path.nodes[size_t(node)];
            const double dx = (double(car->position.x) - n.position.x) / 65536.0;
            const double dy = (double(car->position.y) - n.position.y) / 65536.0;
            farthest = std::max(farthest, float(std::fabs(dx * n.dir[1] - dy * n.dir[0])));
            if (node < settled) continue;
            // The body's turning over the bend's own, speed / radius.
            const float turn = car->GetYawRate() * float(Radius) / std::max(car->speed, 1.0f);
            slowestTurn = std::min(slowestTurn, turn);
            fastestTurn = std::max(fastestTurn, turn);
        }
        std::printf("BRG into a %.0f m bend planned at %.1f m/s from %.1f m/s: settled, its body turned at %.2f to "
                    "%.2f of the bend's rate; up axis at least %.2f, at most %.2f m off the line\n",
                    Radius, bendSpeed, entrySpeed, slowestTurn, fastestTurn, lowestUp, farthest);
        ASSERT_GE(driver.follower.node, last) << "the car never got round at step " << step;
        ASSERT_GT(entrySpeed, bendSpeed + 3) << "the car did not brake into the bend";
        // A car holding a bend turns as the bend does. Steered by its heading alone, this one swung on through it,
        // its body turning from a third of the bend's rate to 1.3 times it and back, every second or so.
        EXPECT_GT(slowestTurn, 0.5f);
        EXPECT_LT(fastestTurn, 1.5f);
        EXPECT_GT(lowestUp, 0.95f) << "the body leant past 18 degrees";
        EXPECT_LT(farthest, 8.0f) << "off the road";
    }
    FreeRace();
    gWorldPtr = savedWorld;
    gPhysicsServices.world = nullptr;
    ResetCarTestState();
}

}  // namespace
