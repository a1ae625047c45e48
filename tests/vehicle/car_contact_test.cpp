// Cars with their body hulls: two roster cars running into each other, a car running into a wall, and the
// damage records those contacts leave. Expectations come from momentum, energy and the geometry of the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "car_definitions.h"
#include "roster_car.h"
#include "body_models.h"
#include "core/car_tables.h"
#include "graphics/object_model.h"
#include "core/vector_maths.h"
#include "physics/physics_world.h"
#include "support/car_world.h"
#include "support/rigid_fixtures.h"
#include "vehicle/car.h"
#include "vehicle/car_damage.h"
#include "world/track_material.h"

using namespace vecmath;

namespace {

constexpr float Kmh50 = 50.0f / 3.6f;
constexpr float Kmh100 = 100.0f / 3.6f;
constexpr float WallY = 30.0f;  // m: the wall across the road, facing -y

// The flat road, and optionally a wall: the plane y = WallY, solid beyond it.
class RoadWithWall : public FlatWorld {
public:
    bool wall = false;
    void TestSegment(WorldObject* object, bool early, const FixedVec3& end, const FixedVec3& vector,
                     ContactPoint& hit) override {
        FlatWorld::TestSegment(object, early, end, vector, hit);
        if (!wall) return;
        int32_t beyond = end.y - int32_t(WallY * 65536);
        if (vector.y <= 64 || beyond <= 0 || vector.y <= beyond) return;
        int32_t v = int32_t((int64_t{beyond} * 65536) / vector.y);
        if (v <= hit.hitDepth) return;
        hit.hitNormal = {0, -1, 0};
        hit.hitPoint = {end.x - int32_t((int64_t{v} * vector.x) >> 16), int32_t(WallY * 65536),
                        end.z - int32_t((int64_t{v} * vector.z) >> 16)};
        hit.hitMaterial = &wallMaterial;
        hit.hitBody = nullptr;
        hit.hitDepth = v;
    }
    TrackMaterial wallMaterial;
};

// Puts a car on the flat ground at its resting height.
class FlatPlacement : public CarPlacementWorld {
public:
    int32_t GroundHeight(const FixedVec3&, int) override { return 0; }
    bool ProbeSurface(const FixedVec3&, const FixedVec3&, FloatVec3& normal) override {
        normal = {0, 0, 1};
        return true;
    }
    int32_t CornerPenetration(const FixedVec3&) override { return 0; }
};

class CarContact : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        ResetPhysicsWorldGlobals();
        for (int i = 0; i < CarFamilyCount; ++i) {
            models[i].Init();
            ASSERT_TRUE(BuildBodyModel(FindBodyFamily(CarFamilyCodes[i]), models[i]));
            gBodyModels.models[i] = &models[i];
        }
        gPhysicsServices.world = &world;
        gPhysicsServices.race = &race;
        gCarServices.placement = &placement;
        SetActivePhysicsWorld(&physics);
        physics.Clear();
    }
    void TearDown() override {
        ClearActivePhysicsWorld();
        gBodyModels = BodyModelList{};
        ResetCarServices();
        ResetPhysicsServices();
    }

    // Roster car `index` at rest at (x, y) facing +y (heading 0) or -y (heading pi), tyres warm.
    std::unique_ptr<Car> Load(int index, float x, float y, float heading) {
        auto car = LoadRosterCar(index, 10);
        if (!car || car->pointCount == 0) return nullptr;
        car->position = {int32_t(x * 65536), int32_t(y * 65536), 0};
        car->ResetState(heading, false, 0);
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car->enabled = car->awake = 1;
        race.cars.push_back(car.get());  // a player slot, so the step takes damage
        race.ids.push_back(int(race.ids.size()));
        return car;
    }

    void SetSpeed(Car& car, float vy) {
        car.velocity = {0, vy, 0};
        for (int i = 0; i < car.wheelCount; ++i) {
            const Axle& axle = car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0];
            car.wheels[i].spinSpeed = std::fabs(vy) / axle.tyreRadius;
        }
    }

    // One 10 ms step of every listed car, in the physics world's order: prepare all, search all, step all.
    void StepAll(const std::vector<Car*>& cars) {
        for (Car* c : cars) c->PrepareStep(0.01f);
        for (Car* c : cars) c->FindWorldContacts(0.01f, 0);
        for (Car* c : cars) {
            c->Step(0.01f, -9.81f);  // the race's impact-damage hook runs inside
            ++c->stepCount;
        }
    }

    static float WorldY(const Car& car, const FloatVec3& local) {
        return car.position.y / 65536.0f + Mul(car.orientation, local).y;
    }
    static float MostY(const Car& car) {
        float most = -1e9f;
        for (int i = 0; i < car.pointCount; ++i) most = std::max(most, WorldY(car, car.points[i].local));
        return most;
    }
    static float LeastY(const Car& car) {
        float least = 1e9f;
        for (int i = 0; i < car.pointCount; ++i) least = std::min(least, WorldY(car, car.points[i].local));
        return least;
    }
    static bool TouchesBody(const Car& car, const RigidBody* other) {
        for (int i = 0; i < car.pointCount; ++i)
            if (car.points[i].state && car.points[i].hitBody == other) return true;
        return false;
    }

    ObjectModel models[CarFamilyCount];
    RoadWithWall world;
    FakeRace race;
    FlatPlacement placement;
    PhysicsWorld physics;
};

TEST_F(CarContact, EveryRosterCarGetsAHullClearOfTheGroundAtRest) {
    for (int index = 0; index < CarModelCount; ++index) {
        SCOPED_TRACE(CarModels[index].code);
        auto car = Load(index, 0, 0, 0);
        ASSERT_NE(car, nullptr);
        EXPECT_GE(car->pointCount, 4);
        EXPECT_GE(car->faceCount, 4);
        EXPECT_EQ(car->restPoints.size(), size_t(car->pointCount));
        for (int s = 0; s < 150; ++s) StepAll({car.get()});
        // Standing on its wheels, no hull point rests on the road.
        for (int i = 0; i < car->pointCount; ++i) EXPECT_EQ(car->points[i].state, 0) << "point " << i;
        EXPECT_LT(std::sqrt(LengthSquared(car->velocity)), 0.05f);
    }
}

// A light car at 50 km/h runs into the back of a heavier one standing in neutral.
TEST_F(CarContact, TwoCarsBounceApartWithMomentumKept) {
    // The lightest and the heaviest closed car of the roster make the masses differ.
    int light = -1, heavy = -1;
    for (int i = 0; i < CarModelCount; ++i) {
        if (IsOpenBodyFamily(BodyFamilies[CarFiguresTable[i].family].code)) continue;
        if (light < 0 || CarFiguresTable[i].mass < CarFiguresTable[light].mass) light = i;
        if (heavy < 0 || CarFiguresTable[i].mass > CarFiguresTable[heavy].mass) heavy = i;
    }
    auto a = Load(light, 0, 0, 0);
    auto b = Load(heavy, 0, 12, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::vector<Car*> cars = {a.get(), b.get()};
    physics.Push(a.get());
    physics.Push(b.get());
    for (int s = 0; s < 100; ++s) StepAll(cars);  // settle on the wheels
    SetSpeed(*a, Kmh50);

    const float ma = a->mass, mb = b->mass;
    ASSERT_GT(mb, ma * 1.1f);
    float before = 0, after = 0, va = 0, vb = 0;
    bool touched = false, separated = false;
    float worstOverlap = 0;
    for (int s = 0; s < 300 && !separated; ++s) {
        float p = ma * a->velocity.y + mb * b->velocity.y;
        bool touching = TouchesBody(*a, b.get()) || TouchesBody(*b, a.get());
        if (!touched && !touching) before = p;
        StepAll(cars);
        touching = TouchesBody(*a, b.get()) || TouchesBody(*b, a.get());
        touched = touched || touching;
        worstOverlap = std::max(worstOverlap, MostY(*a) - LeastY(*b));
        if (touched && !touching) {
            separated = true;
            after = ma * a->velocity.y + mb * b->velocity.y;
            va = a->velocity.y;
            vb = b->velocity.y;
        }
    }
    ASSERT_TRUE(touched);
    ASSERT_TRUE(separated);
    // The rolling tyres act on the cars for the short contact only: momentum is kept within 3 %.
    EXPECT_NEAR(after, before, 0.03f * before);
    // They bounce apart: the one behind is slower, and the parting speed is no more than the closing speed.
    EXPECT_LT(va, vb);
    EXPECT_LE(vb - va, Kmh50 * 1.001f);
    EXPECT_GT(vb - va, 0.05f * Kmh50);
    // Kinetic energy is lost, never gained.
    float closingEnergy = 0.5f * ma * Kmh50 * Kmh50;
    EXPECT_LE(0.5f * ma * va * va + 0.5f * mb * vb * vb, closingEnergy * 1.001f);
    // The hulls were pressed into each other by less than a third of a metre and are clear afterwards.
    EXPECT_LT(worstOverlap, 0.35f);
    for (int s = 0; s < 20; ++s) StepAll(cars);
    EXPECT_LT(MostY(*a), LeastY(*b));
}

struct WallRun {
    std::vector<uint32_t> hashes;
    std::vector<CarEvent> records;
    float mostY = -1e9f;
    float finalVy = 0;
    float finalMostY = 0;
    float springReach = 0;
    std::vector<FloatVec3> restPoints, points;
};

class CarIntoWall : public CarContact {
protected:
    struct Online : CarRaceHooks {
        bool IsMultiplayer() const override { return true; }
    } online;
    WallRun Run(int index, bool multiplayer = false, bool votePending = false) {
        WallRun run;
        world.wall = true;
        race.cars.clear();
        race.ids.clear();
        race.votePending = votePending;
        if (multiplayer) gCarServices.race = &online;
        auto car = Load(index, 0, 0, 0);
        EXPECT_NE(car, nullptr);
        if (!car) {
            ResetCarServices();
            gCarServices.placement = &placement;
            return run;
        }
        for (int s = 0; s < 100; ++s) StepAll({car.get()});
        SetSpeed(*car, Kmh100);
        for (int s = 0; s < 300; ++s) {
            StepAll({car.get()});
            run.hashes.push_back(car->HashState());
            run.mostY = std::max(run.mostY, MostY(*car));
        }
        run.records.assign(car->events, car->events + car->eventCount);
        ResetCarServices();
        gCarServices.placement = &placement;
        // The springs of the hull points on the front face can at most store the car's energy:
        // 1/2 m v^2 = 1/2 n k x^2 bounds how far they are pressed in (damping only takes energy out).
        float front = -1e9f;
        for (const FloatVec3& p : car->restPoints) front = std::max(front, p.y);
        int n = 0;
        for (const FloatVec3& p : car->restPoints) n += p.y > front - 0.01f ? 1 : 0;
        run.springReach = Kmh100 * std::sqrt(car->mass / (float(n) * car->stiffness));
        run.finalVy = car->velocity.y;
        run.finalMostY = MostY(*car);
        run.restPoints = car->restPoints;
        for (int i = 0; i < car->pointCount; ++i) run.points.push_back(car->points[i].local);
        return run;
    }
};

TEST_F(CarIntoWall, StopsAtTheWallDeformedAndStaysOnItsSide) {
    WallRun run = Run(0);
    ASSERT_FALSE(run.hashes.empty());
    // Stopped or thrown back, and every hull point is on the near side of the wall.
    EXPECT_LE(run.finalVy, 0.5f);
    EXPECT_GE(run.finalVy, -Kmh100);
    EXPECT_LT(run.finalMostY, WallY);
    // The front digs in no deeper than its springs allow.
    EXPECT_GT(run.springReach, 0.0f);
    EXPECT_LT(run.mostY, WallY + run.springReach);
    EXPECT_GT(run.mostY, WallY - 0.05f);
    // Damage: records exist, and the points they name were pushed back (towards -y in car axes).
    ASSERT_FALSE(run.records.empty());
    bool pushedBack = false;
    for (const CarEvent& e : run.records) {
        ASSERT_LT(e.code, run.points.size());
        EXPECT_GT(e.priority, 0);
        FloatVec3 d = UnpackDamageDirection(e.data);
        EXPECT_LT(d.y, -0.5f);
        if (run.points[e.code].y < run.restPoints[e.code].y - 0.01f) pushedBack = true;
    }
    EXPECT_TRUE(pushedBack);
}

TEST_F(CarIntoWall, TwoRunsGiveTheSameDamageAndHashes) {
    WallRun first = Run(3);
    WallRun second = Run(3);
    ASSERT_FALSE(first.records.empty());
    ASSERT_EQ(first.records.size(), second.records.size());
    for (size_t i = 0; i < first.records.size(); ++i) {
        EXPECT_EQ(first.records[i].code, second.records[i].code);
        EXPECT_EQ(first.records[i].priority, second.records[i].priority);
        EXPECT_EQ(first.records[i].data, second.records[i].data);
    }
    EXPECT_EQ(first.hashes, second.hashes);
}

// Online, every record queued is sent to the others as packet 57 (player id, then the 4-byte record); while a
// vote is being settled none is sent.
TEST_F(CarIntoWall, QueuedDamageIsSentOnlineUnlessAVoteIsPending) {
    for (bool vote : {false, true}) {
        InstallRecordingHooks();
        WallRun run = Run(0, true, vote);
        ASSERT_FALSE(run.records.empty());
        std::vector<std::vector<uint8_t>> sent;
        for (const auto& p : gTestPacketLog.packets)
            if (!p.empty() && p[0] == 57) sent.push_back(p);
        if (vote) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_GE(sent.size(), run.records.size());
        for (const auto& p : sent) {
            ASSERT_EQ(p.size(), 8u);
            EXPECT_EQ(p[1], 0);  // the car's player id
            EXPECT_EQ(p[2], 0);
            EXPECT_EQ(p[3], 0);
        }
        // The records kept are among those sent, byte for byte.
        for (const CarEvent& e : run.records) {
            bool found = false;
            for (const auto& p : sent)
                found = found || (p[4] == e.code && p[5] == e.priority && (p[6] | p[7] << 8) == e.data);
            EXPECT_TRUE(found) << int(e.code);
        }
    }
}

}  // namespace
