// Cars driven into the walls of a generated circuit, at several speeds and angles: whatever the wall does to
// them, they stay on the ground inside the walls and never drop through the road or over the wall.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "core/vector_maths.h"
#include "physics/physics_services.h"
#include "physics/rigid_body.h"
#include "support/car_fixtures.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "world/world_collision.h"
#include "world/world_model_hooks.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

GeneratedContent gContent;

constexpr double Pi = 3.14159265358979;

struct WallRun {
    bool started = false;
    int lostStep = -1;        // first step with no ground under the car's centre of mass
    double lowest = 1e9;      // m the centre of mass stood above the ground under it, at its lowest
    double farthestOut = -1e9;  // m the centre of mass went beyond a wall's foot (positive: into the wall)
};

class WallContact : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gContent.Ok());
        data = gContent.Root() + "/data";
        ResetAll();
        gWorldDataFolder = data.c_str();
        ResetBuiltInObjectBlock();
        InstallWorldModelHooks();
    }
    void TearDown() override {
        DetachWorldFromPhysics();
        ResetPhysicsServices();
        ResetCarServices();
        ResetAll();
    }

    bool Load(World& world, const char* name) {
        if (world.Open(name, nullptr, 0, 0, 1, 0, 0) != 1) return false;
        std::vector<std::string> texts = LoadAll(world);
        return !texts.empty() && texts.back() == "FINISHED" && world.racePath;
    }

    // The height of the highest surface under (x, y) within 30 m below z; false when there is none.
    static bool GroundUnder(World& world, int32_t x, int32_t y, int32_t z, int32_t& ground) {
        GroundHit hit;
        if (!world.ownGround.Query({x, y, z - M(30)}, {x, y, z}, hit)) return false;
        ground = hit.z;
        return true;
    }

    // A car on the road at node `node`, its centre `gap` metres from the foot of the wall on `side` (-1 left,
    // 1 right), heading `angle` radians off the path towards that wall at `speed` m/s, coasting for `steps`.
    WallRun Run(World& world, const char* code, const char* family, int node, int side, double gap, double angle,
                float speed, int steps) {
        WallRun run;
        const PathNode& n = world.racePath->nodes[size_t(node)];
        const double tx = n.dir[0], ty = n.dir[1];  // travel; the right normal is (ty, -tx)
        const double wallFoot = side < 0 ? n.outerLeft : n.outerRight;
        const double offset = wallFoot - side * gap;
        const double x = n.position.x / 65536.0 + ty * offset, y = n.position.y / 65536.0 - tx * offset;
        const double h = std::atan2(-tx, ty) - side * angle;  // travel (-sin h, cos h), turned towards the wall
        int32_t ground = 0;
        if (!GroundUnder(world, M(x), M(y), n.position.z + M(3), ground)) return run;

        ResetCarTestState();
        InstallWorldPhysicsServices();
        AttachWorldToPhysics(world);
        Car car;
        if (!LoadRosterCar(gContent.Root(), code, car)) return run;
        UseGeneratedBodyModels();  // the hull the program's car gets from its family's body
        if (!car.BuildBodyHull(GetBodyModel(family))) return run;
        car.SetPosition({M(x), M(y), 0});
        car.ResetState(float(h), false, 0);  // its resting height above z = 0
        car.SetPosition({M(x), M(y), car.position.z + ground});
        for (int i = 0; i < 30; ++i) StepCar(car);  // settled on its wheels
        car.velocity = {float(-std::sin(h) * speed), float(std::cos(h) * speed), 0.0f};
        for (int w = 0; w < car.wheelCount; ++w) {
            const Axle& axle = car.axles[car.wheels[w].axleIndex == 1 ? 1 : 0];
            car.wheels[w].spinSpeed = speed / axle.tyreRadius;
        }
        run.started = true;
        for (int step = 0; step < steps; ++step) {
            StepCar(car);
            FloatVec3 c = vecmath::Mul(car.orientation, car.centreOfMass);
            const int32_t cx = car.position.x + M(c.x), cy = car.position.y + M(c.y), cz = car.position.z + M(c.z);
            if (!GroundUnder(world, cx, cy, cz, ground)) {
                run.lostStep = step;
                break;
            }
            run.lowest = std::min(run.lowest, (cz - ground) / 65536.0);
            // How far beyond the foot of either wall, measured across the path at the node.
            const double across = ((cx - n.position.x) * ty - (cy - n.position.y) * tx) / 65536.0;
            run.farthestOut = std::max({run.farthestOut, across - n.outerRight, n.outerLeft - across});
        }
        DetachWorldFromPhysics();
        return run;
    }

    std::string data;
};

// The node in the middle of the longest run of nearly straight path, away from the pit straight (its right side
// is the pit wall), where each side has its wall.
int StraightNode(const TrackPath& path, int from, int to) {
    const int count = int(path.nodes.size());
    int best = -1, bestLength = 0, length = 0;
    for (int i = from; i < to; ++i) {
        const PathNode& a = path.nodes[size_t(i % count)];
        const PathNode& b = path.nodes[size_t((i + 1) % count)];
        const bool straight = a.dir[0] * b.dir[0] + a.dir[1] * b.dir[1] > 0.9999f;
        length = straight ? length + 1 : 0;
        if (length > bestLength) bestLength = length, best = i - length / 2;
    }
    return best;
}

// Roster codes with their body families: a saloon and an endurance racer.
const char* const RoadCar[2] = {"ORB", "OB"};
const char* const RaceCar[2] = {"MRE", "MS"};

TEST_F(WallContact, CarsDrivenIntoAWallStayOnTheGroundInsideIt) {
    struct Case {
        float speed;     // m/s
        double degrees;  // off the path towards the wall
    };
    // Up to 200 km/h: a steep crash at that speed may throw a car over the low wall, as a ramp would.
    const Case cases[] = {{8, 90}, {15, 30}, {25, 10}, {25, 45}, {40, 20}, {55, 8}, {55, 25}};
    // The close walls of the street circuit with the saloon; the quarry's with the endurance racer.
    const struct {
        const char* world;
        const char* const* car;
    } tracks[] = {{"Thornwick", RoadCar}, {"Quarrymere", RaceCar}};
    for (const auto& track : tracks) {
        const char* name = track.world;
        const char* const* car = track.car;
        SCOPED_TRACE(name);
        World world;
        ASSERT_TRUE(Load(world, name));
        const TrackPath& path = *world.racePath;
        const int count = int(path.nodes.size());
        const int node = StraightNode(path, count / 4, count - count / 8);
        ASSERT_GE(node, 0);
        const PathNode& n = path.nodes[size_t(node)];
        ASSERT_LT(n.outerLeft, 0.0f);
        ASSERT_GT(n.outerRight, 0.0f);
        for (int side : {-1, 1})
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << car[0] << ", " << (side < 0 ? "left" : "right") << " wall, "
                                                    << c.speed << " m/s at " << c.degrees << " degrees");
                    const WallRun run = Run(world, car[0], car[1], node, side, 3.0, c.degrees * Pi / 180, c.speed, 150);
                    ASSERT_TRUE(run.started);
                    EXPECT_EQ(run.lostStep, -1);
                    EXPECT_GT(run.lowest, 0.0);
                    // The wall leans out by 0.3 m over its height: the centre stays short of its face.
                    EXPECT_LT(run.farthestOut, 0.1);
                }
    }
}

}  // namespace
