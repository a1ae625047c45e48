// The worlds korvane-content writes, loaded by the program's own loader and checked with the real ground query.
#include <gtest/gtest.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/car_tables.h"
#include "support/car_fixtures.h"
#include "support/path_driver.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "core/binary_stream.h"
#include "vehicle/car.h"
#include "physics/physics_services.h"
#include "physics/rigid_body.h"
#include "world/track_builder.h"
#include "object_kinds.h"
#include "track_gen.h"
#include "world/world_collision.h"
#include "world/world_model_hooks.h"
#include "world_fixture.h"

using namespace worldtest;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Only the steps whose files the repeatability check compares: the whole generator run is compared by the
// content tests, and under the sanitizers it costs the best part of a minute.
bool GenerateTracksAndObjects(const TempDir& folder) {
    return GenerateTracks(folder.Path()) && GenerateBuiltInObjects(folder.Path());
}

class GeneratedTracks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        content = new GeneratedContent;
        generated = content->Ok();
        root = content->Root();
        dataFolder = root + "/data";
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(generated) << "korvane-content did not run";
        ResetAll();
        gWorldDataFolder = dataFolder.c_str();
        // The generated block of built-in kinds, read through the program's own model reader.
        ResetBuiltInObjectBlock();
        InstallWorldModelHooks();
    }
    void TearDown() override { ResetAll(); }

    // Opens the group's world by its name alone and runs every loading stage; fails the test unless all of them
    // ran cleanly and the group code the loader takes from the name is the table's. Every clock read passes the
    // budget, as on a starved machine: the load still ends within 21 calls (the world loader test's bound).
    void Load(World& world, const TrackGroupInfo& group) {
        ASSERT_EQ(world.Open(group.name, nullptr, 0, 0, 1, 0, 0), 1) << group.name;
        EXPECT_STREQ(world.groupCode, group.code);
        gRecorder.clockStep = 1000;
        std::vector<std::string> texts = LoadAll(world);
        gRecorder.clockStep = 0;
        ASSERT_LE(texts.size(), 22u) << group.name;
        EXPECT_EQ(texts.back(), "FINISHED") << group.name;
        EXPECT_TRUE(gRecorder.messages.empty()) << group.name << ": " << gRecorder.messages.front();
        EXPECT_STREQ(world.GetTrackName(), group.configNames[0]);
    }

public:
    static bool OnRoadAt(World& world, const FixedVec3& p) { return OnRoad(world, p); }

protected:
    // A roster car from the generated folder's car definition, through the program's loader.
    static bool LoadRosterCar(const char* code, Car& car, bool withDriver = false) {
        return ::LoadRosterCar(root, code, car, withDriver);
    }
    void StartPhysics(World& world) {
        ResetCarTestState();
        InstallWorldPhysicsServices();
        AttachWorldToPhysics(world);
    }
    void StopPhysics() {
        DetachWorldFromPhysics();
        ResetPhysicsServices();
        ResetCarServices();
    }

protected:
    static bool OnRoad(World& world, const FixedVec3& p) {
        GroundHit hit;
        return world.ownGround.Query({p.x, p.y, p.z - M(2)}, {p.x, p.y, p.z + M(1)}, hit) &&
               IsRoadSurfaceKind(hit.surfaceKind);
    }

    static GeneratedContent* content;
    static bool generated;
    static std::string root;
    static std::string dataFolder;
};
GeneratedContent* GeneratedTracks::content = nullptr;
bool GeneratedTracks::generated = false;
std::string GeneratedTracks::root;
std::string GeneratedTracks::dataFolder;

bool IsOpenArea(const TrackGroupInfo& group) { return strncasecmp(group.name, "Autocross", 9) == 0; }

TEST_F(GeneratedTracks, EveryWorldStaysWithinTheCoordinateLimit) {
    constexpr int32_t Limit = M(2047);
    for (const TrackGroupInfo& group : TrackGroups) {
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group);
        ASSERT_FALSE(world.objects.empty());
        for (const auto& o : world.objects) {
            EXPECT_GE(o->boundsMinX, -Limit);
            EXPECT_LE(o->boundsMaxX, Limit);
            EXPECT_GE(o->boundsMinY, -Limit);
            EXPECT_LE(o->boundsMaxY, Limit);
        }
        for (const TrackPath* path : {world.lapPath, world.racePath}) {
            if (!path) continue;
            for (const std::vector<PathNode>* list : {&path->nodes, &path->pitNodes})
                for (const PathNode& n : *list) {
                    EXPECT_LE(std::abs(n.position.x), Limit);
                    EXPECT_LE(std::abs(n.position.y), Limit);
                }
        }
    }
}

TEST_F(GeneratedTracks, EveryCircuitTimesALapThatAFollowerWalksInOrder) {
    std::vector<double> lapLengths;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group);
        ASSERT_NE(world.lapPath, nullptr);
        const TrackPath& path = *world.lapPath;
        const int count = static_cast<int>(path.nodes.size());
        ASSERT_GT(count, 40);
        EXPECT_GE(path.roadFraction, 0.99f);
        ASSERT_GE(world.splitCount, 2);  // the finish and at least one split line
        ASSERT_NE(path.finishNode, -1);
        // Checkpoints in driving order from the finish: finish, split 1, split 2...
        std::vector<int> checkpoints = {path.finishNode};
        for (int k = 0; k + 1 < world.splitCount; ++k) {
            ASSERT_NE(path.splitNodes[k], -1) << "split " << k + 1;
            checkpoints.push_back(path.splitNodes[k]);
        }

        Follower follower;
        follower.path = &path;
        std::vector<int> passed;
        double lap = 0;
        for (int step = 0; step < count; ++step) {
            int j = (path.finishNode + step) % count;
            const PathNode& a = path.nodes[j];
            const PathNode& b = path.nodes[(j + 1) % count];
            FixedVec3 between{static_cast<int32_t>((int64_t(a.position.x) + b.position.x) / 2),
                              static_cast<int32_t>((int64_t(a.position.y) + b.position.y) / 2), a.position.z};
            ASSERT_EQ(follower.FindPosition(between, true), j);
            ASSERT_FALSE(follower.gaveUp);
            ASSERT_TRUE(OnRoad(world, a.position)) << "node " << j;
            if (std::find(checkpoints.begin(), checkpoints.end(), j) != checkpoints.end()) passed.push_back(j);
            lap += std::hypot((double(b.position.x) - a.position.x) / 65536.0,
                              (double(b.position.y) - a.position.y) / 65536.0);
        }
        EXPECT_EQ(passed, checkpoints);
        lapLengths.push_back(lap);

        // Start places on the road behind the line, pit boxes in the speed-limited lane.
        ASSERT_NE(world.gridObject, nullptr);
        const PathNode& line = path.nodes[path.finishNode];
        for (int place = 0; place < world.gridObject->rows * world.gridObject->columns; ++place) {
            FixedVec3 p;
            float h = 0;
            world.GetGridPosition(p, h, place, true);
            EXPECT_TRUE(OnRoad(world, p)) << "grid place " << place;
            double ahead = ((double(p.x) - line.position.x) * line.dir[0] +
                            (double(p.y) - line.position.y) * line.dir[1]) / 65536.0;
            EXPECT_LT(ahead, 0.0) << "grid place " << place;
            EXPECT_GT(ahead, -200.0) << "grid place " << place;
        }
        EXPECT_EQ(world.zoneCount, 1);
        EXPECT_EQ(world.GetMinZoneLimit(), 80);
        EXPECT_GE(world.pitBoxCount, world.gridObject->rows);
        EXPECT_EQ(world.pitPositionCount, world.pitBoxCount);
        ASSERT_FALSE(path.pitNodes.empty());
        EXPECT_EQ(path.pitNodes.front().flags & 8, 8);
        for (const PathNode& n : path.pitNodes) EXPECT_TRUE(OnRoad(world, n.position));
    }
    ASSERT_EQ(lapLengths.size(), 6u);
    // A short oval beside a long road course: the layouts really differ.
    auto [shortest, longest] = std::minmax_element(lapLengths.begin(), lapLengths.end());
    EXPECT_LT(*shortest, 1600.0);
    EXPECT_GT(*longest, 4000.0);
    std::sort(lapLengths.begin(), lapLengths.end());
    for (size_t i = 1; i < lapLengths.size(); ++i) EXPECT_GT(lapLengths[i] - lapLengths[i - 1], 50.0);
}

// A car thrown over a wall lands on ground, from which it can be put back, rather than falling out of the world:
// just behind every wall there is ground, and on nearly every stretch room for a whole car (5 m behind the wall's
// foot); only inside tight bends and where another part of the loop comes near is the strip narrower.
TEST_F(GeneratedTracks, GroundLiesBehindTheWallsOfEveryCircuit) {
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group);
        ASSERT_NE(world.lapPath, nullptr);
        const TrackPath& path = *world.lapPath;
        int sides = 0, roomy = 0;
        for (size_t i = 0; i < path.nodes.size(); ++i) {
            const PathNode& n = path.nodes[i];
            // The ground behind the walls of another part of the loop never reaches onto this road (the road's
            // edges stand up to a few metres above or below the node on a banked bend).
            for (float offset : {n.trackLeft + 0.5f, n.trackRight - 0.5f}) {
                const int32_t x = n.position.x + M(offset * n.dir[1]), y = n.position.y - M(offset * n.dir[0]);
                GroundHit hit;
                EXPECT_TRUE(world.ownGround.Query({x, y, n.position.z - M(4)}, {x, y, n.position.z + M(4)}, hit) &&
                            IsRoadSurfaceKind(hit.surfaceKind))
                    << "node " << i << " at " << offset << " m";
            }
            for (int side = 0; side < 2; ++side) {
                const float out = side == 0 ? -1.0f : 1.0f, foot = side == 0 ? n.outerLeft : n.outerRight;
                auto groundAt = [&](double behind) {
                    const double offset = foot + out * behind;  // metres right of the node
                    const int32_t x = n.position.x + M(offset * n.dir[1]), y = n.position.y - M(offset * n.dir[0]);
                    GroundHit hit;
                    bool found = world.ownGround.Query({x, y, n.position.z - M(15)}, {x, y, n.position.z + M(10)}, hit);
                    return found && hit.surfaceKind != 9 && std::fabs(double(hit.z - n.position.z)) < M(6);
                };
                // The node lies between two cross-sections, where the wall may stand a little further out than
                // the node's limit says (a trap or the pit road beginning): a metre or two more.
                bool near = false;
                for (double behind : {0.85, 1.5, 2.5}) near = near || groundAt(behind);
                EXPECT_TRUE(near) << "node " << i << (side ? " right" : " left");
                ++sides;
                roomy += groundAt(5.0);
            }
        }
        EXPECT_GT(roomy, sides * 9 / 10);
    }
}

TEST_F(GeneratedTracks, TheAutocrossAreaIsOpenTarmacWithAGridAndNoLap) {
    int open = 0;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (!IsOpenArea(group)) continue;
        ++open;
        World world;
        Load(world, group);
        EXPECT_EQ(world.racePath, nullptr);
        EXPECT_EQ(world.lapPath, nullptr);
        ASSERT_NE(world.gridObject, nullptr);
        for (int place = 0; place < world.gridObject->rows * world.gridObject->columns; ++place) {
            FixedVec3 p;
            float h = 0;
            world.GetGridPosition(p, h, place, true);
            EXPECT_TRUE(OnRoad(world, p)) << "grid place " << place;
        }
        // Tarmac everywhere within 140 m of the middle, on the section lines between the pieces as well.
        for (int x = -140; x <= 140; x += 10)
            for (int y = -140; y <= 140; y += 10) EXPECT_TRUE(OnRoad(world, {M(x), M(y), 0})) << x << ", " << y;
    }
    EXPECT_EQ(open, 1);
}

bool IsFinite(const Car& car) {
    const float values[] = {car.velocity.x, car.velocity.y, car.velocity.z, car.angularMomentum.x,
                            car.angularMomentum.y, car.angularMomentum.z, car.engine.speed};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    for (const auto& row : car.orientation.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

// Drives a car from the pole of the first circuit through the finish line, every split in order and the finish
// line again, on the road all the way. Returns the steps taken, or -1 after a failed check.
int DriveOneLap(World& world, Car& car, float cruiseSpeed) {
    const TrackPath& path = *world.racePath;
    FixedVec3 pole;
    float heading = 0;
    world.GetGridPosition(pole, heading, 0, true);
    car.SetPosition(pole);
    car.ResetState(heading, false, 0);
    GroundHit ground;
    EXPECT_TRUE(world.ownGround.Query({pole.x, pole.y, pole.z - M(2)}, {pole.x, pole.y, pole.z + M(1)}, ground));
    car.SetPosition({car.position.x, car.position.y, car.position.z + ground.z});
    car.engine.Start();

    std::vector<int> expected = {path.finishNode};
    for (int k = 0; k + 1 < world.splitCount; ++k) expected.push_back(path.splitNodes[k]);
    expected.push_back(path.finishNode);
    std::vector<int> passed;

    PathDriver driver(path, cruiseSpeed);
    const int count = static_cast<int>(path.nodes.size());
    // Twice the time the lap takes at the cruising speed.
    const int limit = static_cast<int>(2 * 100 * path.nodes[path.finishNode].distance / cruiseSpeed);
    int last = -1;
    for (int step = 0; step < limit; ++step) {
        int node = driver.Drive(car);
        if (node < 0) {
            ADD_FAILURE() << "the follower lost the car at step " << step;
            return -1;
        }
        if (last >= 0 && node != last) {
            // Forward a node or a few at a time, never backward: every node between counts as passed.
            int walked = 0;
            for (int n = last; n != node; n = (n + 1) % count) {
                if (++walked > 4) {
                    ADD_FAILURE() << "the car jumped from node " << last << " to " << node << " at step " << step;
                    return -1;
                }
                int reached = (n + 1) % count;
                for (int checkpoint : {path.finishNode, path.splitNodes[0], path.splitNodes[1], path.splitNodes[2]})
                    if (checkpoint == reached) passed.push_back(reached);
            }
        }
        last = node;
        if (passed == expected) return step;
        StepCar(car);
        if (!IsFinite(car)) {
            ADD_FAILURE() << "the car's state is not finite at step " << step;
            return -1;
        }
        if (step % 25 == 0 && !GeneratedTracks::OnRoadAt(world, car.position)) {
            ADD_FAILURE() << "the car left the road at step " << step << ", node " << node;
            return -1;
        }
    }
    ADD_FAILURE() << "no full lap in " << limit << " steps; passed " << passed.size() << " checkpoints";
    return -1;
}

// One case per car: the hand-built test car (an empty code) and every roster car from its generated definition,
// its driver aboard as in a race (the kart's 70 kg driver weighs nearly as much as the kart).
class CarLap : public GeneratedTracks, public ::testing::WithParamInterface<const char*> {};

TEST_P(CarLap, DrivesALapOfTheFirstCircuit) {
    const TrackGroupInfo& group = TrackGroups[0];
    ASSERT_FALSE(IsOpenArea(group));
    World world;
    Load(world, group);
    ASSERT_NE(world.racePath, nullptr);
    ASSERT_EQ(world.lapPath, world.racePath);  // a closed loop
    ASSERT_NE(world.racePath->finishNode, -1);

    const char* code = GetParam();
    StartPhysics(world);
    Car car;
    if (*code) {
        ASSERT_TRUE(LoadRosterCar(code, car, true));
    } else {
        BuildTestCar(car);
    }
    const float cruise = 20.0f;
    int steps = DriveOneLap(world, car, cruise);
    StopPhysics();
    ASSERT_GT(steps, 0);
    // Slower than the cruising speed all the way round, yet never crawling.
    double lapSeconds = steps / 100.0, lapLength = world.racePath->nodes[world.racePath->finishNode].distance;
    EXPECT_GT(lapSeconds, lapLength / cruise);
    EXPECT_LT(lapSeconds, 2 * lapLength / cruise);
}

std::vector<const char*> LapCars() {
    std::vector<const char*> codes = {""};
    for (const CarModelInfo& model : CarModels) codes.push_back(model.code);
    return codes;
}

INSTANTIATE_TEST_SUITE_P(EveryCar, CarLap, ::testing::ValuesIn(LapCars()),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(*info.param ? info.param : "TestCar");
                         });

TEST_F(GeneratedTracks, EveryRosterCarSettlesOnTheGridOfEveryTrack) {
    for (const TrackGroupInfo& group : TrackGroups) {
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group);
        FixedVec3 pole;
        float heading = 0;
        world.GetGridPosition(pole, heading, 0, true);
        GroundHit ground;
        ASSERT_TRUE(world.ownGround.Query({pole.x, pole.y, pole.z - M(2)}, {pole.x, pole.y, pole.z + M(1)}, ground));
        for (const CarModelInfo& model : CarModels) {
            SCOPED_TRACE(model.code);
            StartPhysics(world);
            Car car;
            ASSERT_TRUE(LoadRosterCar(model.code, car));
            // Dropped from 5 cm above the road onto the pole.
            car.SetPosition({pole.x, pole.y, ground.z + M(0.05)});
            car.ResetState(heading, false, 0);
            for (int step = 0; step < 300; ++step) StepCar(car);
            bool finite = IsFinite(car);
            float weight = car.mass * 9.81f, carried = 0;
            int onGround = 0;
            for (int w = 0; w < car.wheelCount; ++w) {
                const Wheel& wheel = car.wheels[w];
                carried += wheel.springRate * wheel.compression - wheel.antiRollForce + wheel.wheelMass * 9.81f;
                onGround += wheel.onGround ? 1 : 0;
            }
            float speed = car.speed;
            FixedVec3 at = car.position;
            StopPhysics();
            ASSERT_TRUE(finite);
            EXPECT_EQ(onGround, car.wheelCount);
            EXPECT_NEAR(carried, weight, 0.01f * weight);
            EXPECT_LT(speed, 0.01f);
            EXPECT_TRUE(OnRoad(world, at));
            // Where it was put down: it neither rolled away nor sank into the road.
            EXPECT_LT(std::hypot(float(at.x - pole.x), float(at.y - pole.y)) / 65536.0f, 0.05f);
            EXPECT_NEAR(float(at.z - ground.z) / 65536.0f, 0.0f, 0.08f);
        }
    }
}

// Names and constants of the built-in kinds as the kind table gives them; each movable kind must stand on the
// tarmac as a body and a cone dropped onto it must come to rest upright.
TEST_F(GeneratedTracks, TheBuiltInKindsComeWithModelsConstantsAndBodies) {
    const TrackGroupInfo* arena = nullptr;
    for (const TrackGroupInfo& group : TrackGroups)
        if (IsOpenArea(group)) arena = &group;
    ASSERT_NE(arena, nullptr);
    World world;
    Load(world, *arena);
    ASSERT_GE(world.types.size(), 192u);
    struct Kind {
        int index;
        const char* name;
        int movableClass;
        float contact[3];
        float mass;
    } kinds[] = {
        {4, "Chalk Line", 0, {0, 0, 0}, 0},
        {13, "Chalk Right3", 0, {0, 0, 0}, 0},
        {20, "Cone Red", 2, {6000, 0.6f, 200}, 10},
        {43, "Cone Yellow Ptr", 2, {6000, 0.6f, 200}, 10},
        {48, "Tyre Single", 2, {15000, 0.8f, 100}, 20},
        {55, "Tyre Stack4 Big", 2, {15000, 0.8f, 100}, 20},
        {74, "Marker S2 L", 2, {20000, 0.5f, 400}, 10},
        {91, "Marker250", 2, {20000, 0.5f, 400}, 10},
        {96, "Armco1", 1, {20000, 0.5f, 500}, 20},
        {104, "Barrier Long", 1, {20000, 0.5f, 500}, 20},
        {121, "Ramp2", 1, {20000, 0.5f, 500}, 20},
        {128, "Speed Hump 10m", 1, {20000, 0.5f, 500}, 20},
        {139, "Post White", 2, {4000, 0.6f, 200}, 15},
        {144, "Bale", 2, {15000, 0.8f, 200}, 20},
        {148, "Railing", 2, {20000, 0.5f, 400}, 20},
        {169, "Sign Speed 50", 2, {20000, 0.5f, 400}, 15},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        const ObjectType& t = world.types[k.index];
        ASSERT_NE(GetObjectTypeName(t), nullptr);
        EXPECT_STREQ(GetObjectTypeName(t), k.name);
        EXPECT_EQ(t.builtIn, 1);
        EXPECT_EQ(t.movableClass, k.movableClass);
        EXPECT_EQ(t.flags & 1, k.index < 20 ? 1 : 0);  // chalk is a flat marking
        for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(t.contact[i], k.contact[i]);
        EXPECT_FLOAT_EQ(t.mass, k.mass);
    }
    for (int unused : {0, 14, 31, 150, 191}) EXPECT_EQ(world.types[unused].model, nullptr) << unused;

    // One of every movable kind on the tarmac, 6 m apart, each given its body.
    StartPhysics(world);
    std::vector<PlacedObject*> placed;
    int32_t row = 0, column = 0;
    for (int i = 0; i < BuiltInKindCount; ++i) {
        const ObjectType& t = world.types[i];
        if (!t.model || t.movableClass == 0) continue;
        auto o = std::make_unique<PlacedObject>(M(-120 + 6 * column), M(-120 + 12 * row));
        o->typeIndex = static_cast<int16_t>(i);
        o->objectFlags = 0x10;  // a layout object
        o->Place();
        placed.push_back(o.get());
        world.objects.push_back(std::move(o));
        ++world.layoutObjectCount;
        if (++column == 20) column = 0, ++row;
    }
    EXPECT_GT(placed.size(), 60u);
    world.BuildMovableGrid();
    EXPECT_TRUE(gRecorder.messages.empty()) << gRecorder.messages.front();
    for (PlacedObject* p : placed) {
        const char* name = GetObjectTypeName(*p->Type());
        ASSERT_NE(p->body, nullptr) << name;
        EXPECT_GT(p->body->mass, 0.0f) << name;
    }
    // A red cone let go 20 cm above the tarmac lands on its base and stays upright.
    PlacedObject* cone = nullptr;
    for (PlacedObject* p : placed)
        if (p->typeIndex == 20) cone = p;
    ASSERT_NE(cone, nullptr);
    RigidBody& body = *cone->body;
    GroundHit ground;
    ASSERT_TRUE(world.ownGround.Query({body.position.x, body.position.y, -M(2)}, {body.position.x, body.position.y, M(1)},
                                      ground));
    body.position.z = ground.z + M(0.2);
    body.predictedPosition = body.position;
    body.ResetMotion();
    body.awake = 1;
    for (int step = 0; step < 300; ++step) {
        body.PrepareStep(0.01f);
        body.FindWorldContacts(0.01f, 0);
        body.Step(0.01f, -9.81f);
    }
    EXPECT_NEAR(float(body.position.z - ground.z) / 65536.0f, 0.0f, 0.02f);
    EXPECT_GT(body.orientation.m[2][2], 0.999f);  // its axis still vertical
    EXPECT_LT(std::fabs(body.velocity.z), 0.01f);
    StopPhysics();
}

TEST_F(GeneratedTracks, GenerationIsByteForByteRepeatable) {
    TempDir again;
    ASSERT_TRUE(GenerateTracksAndObjects(again));
    const std::string block = std::string("/data/") + BuiltInBlockFile;
    ASSERT_GT(ReadAll(root + block).size(), 10000u);
    EXPECT_EQ(ReadAll(root + block), ReadAll(again.Path() + block));
    for (const TrackGroupInfo& group : TrackGroups) {
        std::string name = std::string("/data/wld/") + group.name + ".wld";
        std::string first = ReadAll(root + name);
        ASSERT_GT(first.size(), 1000u) << group.name;
        EXPECT_EQ(first, ReadAll(again.Path() + name)) << group.name;
    }
}

TEST(TrackBuilder, RefusesLoopsTheRoadCannotBeLaidOn) {
    const double q = 3.141592653589793 / 2;
    struct Case {
        const char* what;
        std::vector<TrackLeg> legs;
        double laneWidth;
        const char* error;
    } cases[] = {
        {"three quarters of a turn", {{400, 0}, {300, q}, {200, 0}, {300, q}, {200, 0}, {300, q}}, 8,
         "the turns do not add up to one full left turn"},
        {"bend tighter than the road", {{400, 0}, {20, 2 * q}, {400, 0}, {20, 2 * q}}, 8,
         "a bend too tight for the road's width"},
        {"starts in a bend", {{300, 2 * q}, {300, 0}, {300, 2 * q}}, 8, "the loop must start with its main straight"},
        {"leg without length", {{400, 0}, {0, 0}, {300, 4 * q}}, 8, "a leg without length"},
        {"oval too short for the grid", {{60, 0}, {330, 2 * q}, {60, 0}, {330, 2 * q}}, 8,
         "the main straight is too short for the grid and the pit lane"},
        // A thin oval whose return straight runs inside the main straight's wide pit lane.
        {"loop touching itself", {{600, 0}, {95, 2 * q}, {600, 0}, {95, 2 * q}}, 40, "the loop comes within"},
    };
    for (const Case& c : cases) {
        CircuitSpec spec;
        spec.configName = "Test";
        spec.legs = c.legs;
        spec.laneWidth = c.laneWidth;
        WorldFileContent out;
        CircuitLayout layout;
        std::string error;
        EXPECT_FALSE(BuildCircuit(spec, out, layout, error)) << c.what;
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.what << ": " << error;
    }
}

TEST(TrackBuilder, AnOpenLoopIsClosedByTheStraights) {
    const double q = 3.141592653589793 / 2;
    CircuitSpec spec;
    spec.configName = "Test";
    // Left, left, left, left with unequal straights: 100 m short of closing in both directions.
    spec.legs = {{400, 0}, {100, q}, {300, 0}, {100, q}, {500, 0}, {100, q}, {200, 0}, {100, q}};
    WorldFileContent out;
    CircuitLayout layout;
    std::string error;
    ASSERT_TRUE(BuildCircuit(spec, out, layout, error)) << error;
    const TrackPath& path = out.configs[0].path;
    const PathNode& first = path.nodes.front();
    const PathNode& last = path.nodes.back();
    double gap = std::hypot((double(first.position.x) - last.position.x) / 65536.0,
                            (double(first.position.y) - last.position.y) / 65536.0);
    EXPECT_NEAR(gap, layout.length / layout.sectionCount / 2, 0.01);
    // The main straight grew to 500 m, the first straight across it shrank to 200 m.
    EXPECT_NEAR(layout.length, 500 + 200 + 500 + 200 + 400, 1e-6);
}

}  // namespace

namespace {

// Walls stand at the verges' outer edges and face the road: a sideways segment from the road into a wall hits
// it, the same segment from behind the wall passes through.
TEST(TrackBuilder, WallsFaceTheRoad) {
    ResetAll();
    TempDir dir;
    gWorldDataFolder = dir.Path().c_str();
    const double q = 3.141592653589793 / 2;
    CircuitSpec spec;
    spec.configName = "Oval";
    spec.legs = {{250, 0}, {330, 2 * q}, {250, 0}, {330, 2 * q}};
    WorldFileContent content;
    CircuitLayout layout;
    std::string error;
    ASSERT_TRUE(BuildCircuit(spec, content, layout, error)) << error;
    WriteWorld(dir.Path(), "ov_test", content);
    World world;
    ASSERT_EQ(world.Open("ov_test", nullptr, 0, 0, 1, 0, 0), 1);
    ASSERT_EQ(LoadAll(world).back(), "FINISHED");
    ASSERT_TRUE(gRecorder.messages.empty()) << gRecorder.messages.front();

    // The middle of the back straight, driven towards -y: the driver's right is -x.
    const TrackPath& path = world.configs[0].path;
    std::vector<const PathNode*> back;
    for (const PathNode& n : path.nodes)
        if (n.dir[1] < -0.9999f) back.push_back(&n);
    ASSERT_GT(back.size(), 6u);
    const PathNode& n = *back[back.size() / 2];
    const double wallLeft = -spec.roadWidth / 2 - spec.vergeWidth;
    const double wallRight = spec.roadWidth / 2 + spec.laneWidth + spec.vergeWidth;
    auto across = [&](double offset) {
        return FixedVec3{n.position.x - M(offset), n.position.y, M(0.5)};
    };
    struct Case {
        const char* what;
        double from, to;
        bool hitsWall;
    } cases[] = {
        {"road into the left wall", 0, wallLeft - 0.25, true},
        {"road into the right wall", 0, wallRight + 0.25, true},
        {"behind the left wall", wallLeft - 0.25, 0, false},
        {"behind the right wall", wallRight + 0.25, 0, false},
    };
    for (const Case& c : cases) {
        FixedVec3 a = across(c.from), b = across(c.to);
        SurfaceHit hit;
        bool found = world.FindSurfaceUnder(b, {b.x - a.x, b.y - a.y, b.z - a.z}, hit) != 0;
        EXPECT_EQ(found && hit.hitMaterial && hit.hitMaterial->surfaceKind == 9, c.hitsWall) << c.what;
    }
    ResetAll();
}

}  // namespace
