/*
 * Drives PhysicsWorld through whole steps and checks which bodies it lists, prepares, wakes and
 * drops, then checks how impacts between bodies become packets. Fakes for the race, the grid and
 * the cars are hung on gPhysicsServices, and the tests read the results from their counters and
 * from gTestPacketLog. The impact tests mostly skip the world's step: RecordImpact fills gImpacts,
 * and ProcessImpacts turns the records into packets for the current race step. As this state is
 * global, it is reset before and after each test.
 */
#include "physics/physics_world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "support/rigid_fixtures.h"

namespace {

class PhysicsWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetPhysicsForTest();
        InstallRecordingHooks();
    }
    void TearDown() override { ResetPhysicsForTest(); }
};

// Counts how often the world prepares it.
class CountingBody : public RigidBody {
public:
    // Still runs the real preparation after counting, so the body's points and predicted placement
    // are valid for the contact search.
    void PrepareStep(float dt) override {
        ++prepared;
        RigidBody::PrepareStep(dt);
    }
    int prepared = 0;
};

TEST_F(PhysicsWorldTest, AddRefusesAListedBodyWithoutPreparingItAgain) {
    PhysicsWorld world;
    CountingBody body;
    MakeCubeBody(body, 1.0f, 6.0f, {0, 0, 3});
    EXPECT_TRUE(world.Add(&body));
    EXPECT_FALSE(world.Add(&body));
    // The one preparation comes from the first Add; the refused call must not reach PrepareStep.
    EXPECT_EQ(body.prepared, 1);
    EXPECT_EQ(world.count, 1);
}

TEST_F(PhysicsWorldTest, TheEightyFirstBodyIsRefusedWithOneMessageUntilTheListShrinks) {
    PhysicsWorld world;
    // Two bodies more than the limit of 80, so that indices 80 and 81 are never listed and can be
    // offered to a full list.
    static RigidBody bodies[MaxPhysicsBodies + 2];
    for (RigidBody& b : bodies) MakeCubeBody(b, 1.0f, 6.0f, {0, 0, 3});
    for (int i = 0; i < MaxPhysicsBodies; ++i) ASSERT_TRUE(world.Add(&bodies[i]));
    EXPECT_FALSE(world.Add(&bodies[80]));
    EXPECT_FALSE(world.Add(&bodies[81]));
    EXPECT_FALSE(world.Push(&bodies[81]));
    // Three refusals, two from Add and one from Push, leave a single message.
    ASSERT_EQ(gTestPacketLog.errors.size(), 1u);
    EXPECT_EQ(gTestPacketLog.errors[0], "Too many physics objects");

    // Still above 32 after a step: no new message.
    for (int i = 0; i < 40; ++i) world.Remove(&bodies[i]);
    world.Step(0);
    // The refill relies on Push taking a body that is already listed. Bodies 40 to 79 stayed on
    // the list, body 0 makes 41 entries, and the loop then pushes bodies 41 to 79 a second time to
    // reach 80.
    world.Push(&bodies[0]);
    while (world.count < MaxPhysicsBodies) world.Push(&bodies[world.count]);
    EXPECT_FALSE(world.Add(&bodies[81]));
    EXPECT_EQ(gTestPacketLog.errors.size(), 1u);

    // Down to 32: armed again.
    world.count = WarningRearmCount;
    // Writing the count cut the list to its first 32 entries without going through Remove. A step
    // at 32 allows a new message, where the step at 40 above did not.
    world.Step(0);
    while (world.count < MaxPhysicsBodies) world.Push(&bodies[world.count]);
    EXPECT_FALSE(world.Add(&bodies[81]));
    EXPECT_EQ(gTestPacketLog.errors.size(), 2u);
}

TEST_F(PhysicsWorldTest, RemoveKeepsTheOrderOfTheRest) {
    PhysicsWorld world;
    RigidBody a, b, c;
    world.Push(&a);
    world.Push(&b);
    world.Push(&c);
    EXPECT_TRUE(world.Remove(&a));
    EXPECT_FALSE(world.Remove(&a));
    ASSERT_EQ(world.count, 2);
    // Order matters here: filling the gap with the last entry would give c, b. The clean-up within
    // a step does fill gaps that way, as the next test shows.
    EXPECT_EQ(world.bodies[0], &b);
    EXPECT_EQ(world.bodies[1], &c);
}

TEST_F(PhysicsWorldTest, CleanUpDropsSleepersAndLostObjectsReexaminingTheSwappedEntry) {
    PhysicsWorld world;
    FakeCar sleeper, keptA, keptB, sleeper2;
    RigidBody fallen, flown;
    MakeCubeBody(fallen, 1.0f, 6.0f, {0, 0, -25.0f});
    MakeCubeBody(flown, 1.0f, 6.0f, {0, 0, 85.0f});
    sleeper.awake = sleeper2.awake = 0;
    // Two sleepers and a lost body are placed so that each gets swapped into slot 0 in turn. A
    // clean-up that moved on after a swap would leave sleeper2 listed. The fallen and flown bodies
    // are awake, so it is their heights of -25 m and 85 m that drop them.
    RigidBody* order[] = {&sleeper, &keptA, &fallen, &keptB, &flown, &sleeper2};
    for (RigidBody* b : order) world.Push(b);
    world.Step(0);
    // sleeper <- sleeper2 (dropped) <- flown (dropped) <- keptB; fallen <- ... the rest keep their places.
    ASSERT_EQ(world.count, 2);
    EXPECT_EQ(world.bodies[0], &keptB);
    EXPECT_EQ(world.bodies[1], &keptA);
}

TEST_F(PhysicsWorldTest, ParkedCarsTakeAReducedStepUntilTheirControlsMove) {
    PhysicsWorld world;
    FakeRace race;
    gPhysicsServices.race = &race;
    FakeCar local, remote;
    local.awake = remote.awake = 0;
    local.position = {0, 0, 0};
    // 100 m apart, so that neither car can wake the other by touching it, as in the next test.
    remote.position = {RoundToInt32(100 * 65536.0), 0, 0};
    remote.isRemote = 1;
    // Parked cars keep the placement predicted in their last step.
    local.predictedPosition = local.position;
    remote.predictedPosition = remote.position;
    local.restingControlSum = 1000;
    // The control sum may drift by 511 from its resting value and the car stays parked; the later
    // value, 512 away on the other side, wakes it.
    local.controlSum = 1000 + 511;
    local.settleCounter = 77;
    race.cars = {&local, &remote};
    race.ids = {1, 2};

    world.Step(0);
    // Parked cars are stepped without being listed: the count stays 0 while both step counters
    // advance.
    EXPECT_EQ(world.count, 0);
    EXPECT_EQ(local.restSteps, 1);
    EXPECT_EQ(local.toggles, 1);
    EXPECT_EQ(local.blinks, 1);
    EXPECT_EQ(local.stepCount, 1);
    EXPECT_EQ(remote.restSteps, 0) << "a remote car's rest step is the other machine's";
    EXPECT_EQ(remote.blinks, 1);
    EXPECT_EQ(remote.stepCount, 1);

    local.controlSum = 1000 - 512;
    world.Step(0);
    ASSERT_EQ(world.count, 1);
    EXPECT_EQ(world.bodies[0], &local);
    EXPECT_EQ(local.awake, 1);
    // Waking clears the settle counter, which was 77, and the car takes a full step: stepCount
    // goes up while restSteps stays at 1.
    EXPECT_EQ(local.settleCounter, 0);
    EXPECT_EQ(local.restSteps, 1);
    EXPECT_EQ(local.stepCount, 2);

    remote.wakeReason = true;
    world.Step(0);
    EXPECT_EQ(world.count, 2);
}

TEST_F(PhysicsWorldTest, AListedCarReachingAParkedCarWakesIt) {
    PhysicsWorld world;
    FakeRace race;
    gPhysicsServices.race = &race;
    FakeCar moving, parked;
    parked.awake = 0;
    moving.position = {0, 0, 0};
    parked.position = {RoundToInt32(0.5 * 65536), RoundToInt32(1.5 * 65536), 0};  // within both extents
    parked.predictedPosition = parked.position;
    race.cars = {&moving, &parked};
    race.ids = {1, 2};
    world.Push(&moving);
    world.Step(0);
    EXPECT_TRUE(world.Contains(&parked));
    EXPECT_EQ(parked.awake, 1);
    // The parked car is woken before it could take a reduced step, so it gets none.
    EXPECT_EQ(parked.restSteps, 0);
}

// A world whose moving-object grid holds the given bodies and whose moved-object list can be filled.
class GridWorld : public EmptyWorld {
public:
    struct Object {
        RigidBody* body;
        FixedVec3 at;
        bool resting, hidden, inGrid, layout;
        int typeIndex;
    };
    // Ignores the centre and radius asked for and offers each object in the grid, so the caller
    // has to reject the distant ones itself.
    void WalkMovingObjects(const FixedVec3&, int32_t, GridObjectVisitor visit, void* context) override {
        for (Object& o : objects)
            if (o.inGrid) visit(context, Handle(o));
    }
    RigidBody* BodyOf(WorldObject* h) override { return Get(h).body; }
    FixedVec3 GetPosition(WorldObject* h) override { return Get(h).at; }
    void AddToGrid(WorldObject* h) override { Get(h).inGrid = true; }
    void RemoveFromGrid(WorldObject* h) override { Get(h).inGrid = false; }
    void AddMovedObject(WorldObject* h) override { moved.push_back(h); }
    // The object must be on the list, since erase needs an existing element.
    void RemoveMovedObject(WorldObject* h) override { moved.erase(std::find(moved.begin(), moved.end(), h)); }
    int MovedObjectCount() override { return static_cast<int>(moved.size()); }
    WorldObject* MovedObject(int i) override { return moved[static_cast<size_t>(i)]; }
    bool IsResting(WorldObject* h) override { return Get(h).resting; }
    void SetResting(WorldObject* h, bool r) override { Get(h).resting = r; }
    bool IsHidden(WorldObject* h) override { return Get(h).hidden; }
    void SetHidden(WorldObject* h, bool v) override { Get(h).hidden = v; }
    void RebuildBody(WorldObject*) override { ++rebuilds; }
    bool IsLayoutObject(WorldObject* h) override { return Get(h).layout; }
    int TypeIndex(WorldObject* h) override { return Get(h).typeIndex; }

    // A handle is the address of an element of objects, so it is valid only until that vector
    // grows. Add all the objects first and take handles afterwards.
    WorldObject* Handle(Object& o) { return reinterpret_cast<WorldObject*>(&o); }
    static Object& Get(WorldObject* h) { return *reinterpret_cast<Object*>(h); }

    std::vector<Object> objects;
    std::vector<WorldObject*> moved;
    int rebuilds = 0;
};

TEST_F(PhysicsWorldTest, BroadPhasePullsInTouchingObjectsAndTheirNeighbours) {
    GridWorld grid;
    gPhysicsServices.world = &grid;
    PhysicsWorld world;
    RigidBody mover;
    CountingBody near, chained, far;
    MakeCubeBody(mover, 1.0f, 6.0f, {0, 0, 3});
    // near touches the mover, chained touches only near, far touches neither.
    MakeCubeBody(near, 1.0f, 6.0f, {0.9f, 0, 3});
    // Unit cubes 0.9 m apart overlap by 0.1 m. This one is 1.8 m from the mover, a gap of 0.8 m,
    // so it can join the step only through near.
    MakeCubeBody(chained, 1.0f, 6.0f, {1.8f, 0, 3});
    MakeCubeBody(far, 1.0f, 6.0f, {5.0f, 0, 3});
    for (CountingBody* b : {&near, &chained, &far}) {
        b->PrepareStep(0.01f);  // resting objects keep the points of their last step
        b->prepared = 0;
        b->awake = 0;
        grid.objects.push_back({b, b->position, false, false, true, false, 0});
    }
    // Owners are set in a second loop because push_back may move the elements that handles point
    // to.
    for (auto& o : grid.objects) o.body->owner = grid.Handle(o);
    world.Push(&mover);
    world.Step(0);
    EXPECT_EQ(near.prepared, 1);
    EXPECT_EQ(chained.prepared, 1);
    EXPECT_EQ(far.prepared, 0);
    // Still asleep after the step: they leave the list again.
    EXPECT_FALSE(world.Contains(&near));
    EXPECT_TRUE(world.Contains(&mover));
}

TEST_F(PhysicsWorldTest, KnockedObjectRestsAfterEightChecksAndReturnsWhenNobodyCanReachIt) {
    GridWorld grid;
    FakeRace race;
    gPhysicsServices.world = &grid;
    gPhysicsServices.race = &race;
    PhysicsWorld world;
    RigidBody object;
    MakeCubeBody(object, 1.0f, 6.0f, {0, 0, 0.5f});
    object.awake = 0;
    // The place the world reports, x = 50 m, is separate from the body's own position at x = 0.
    // The object starts out hidden and off the grid, the state its return has to undo.
    grid.objects.push_back({&object, {RoundToInt32(50 * 65536.0), 0, 0}, false, true, false, false, 0});
    object.owner = grid.Handle(grid.objects[0]);
    grid.moved.push_back(object.owner);
    RigidBody watcher;  // a listed body within a metre of the object's place
    MakeCubeBody(watcher, 1.0f, 6.0f, {49.5f, 0, 0.5f});
    world.Push(&watcher);

    for (int check = 1; check <= 8; ++check) {
        // One check falls on each multiple of 100 steps and raises parkCount by one; the eighth
        // sets the object resting.
        race.step = 100u * check;
        world.Step(0);
        EXPECT_EQ(grid.objects[0].resting, check == 8) << check;
        EXPECT_EQ(object.parkCount, check);
    }
    race.step = 850;  // not a whole second: nothing is tidied
    world.Step(0);
    race.step = 900;
    world.Step(0);
    EXPECT_EQ(grid.rebuilds, 0) << "the watcher can reach the place";

    // Moves the watcher 100 m from the object's place, so the next whole second may put the object
    // back.
    watcher.position.x = RoundToInt32(-50 * 65536.0);
    race.step = 1000;
    world.Step(0);
    EXPECT_EQ(grid.rebuilds, 1);
    EXPECT_TRUE(grid.moved.empty());
    EXPECT_FALSE(grid.objects[0].resting);
    EXPECT_FALSE(grid.objects[0].hidden);
    EXPECT_TRUE(grid.objects[0].inGrid);
}

// Two cars and an object, touching in chosen steps, with the impacts going through the world's processing.
class ImpactTest : public PhysicsWorldTest {
protected:
    void SetUp() override {
        // The base set-up goes first, so that its reset cannot undo the pointers set below.
        PhysicsWorldTest::SetUp();
        gPhysicsServices.race = &race;
        gPhysicsServices.world = &grid;
        race.cars = {&carA, &carB};
        // Car A has the higher id although it is passed first, which lets the packet test see that
        // cars are ordered by id.
        race.ids = {7, 3};
        carA.infoByte = 0xA0;
        carB.infoByte = 0xB0;
        carB.isRemote = 1;
    }
    // Car A runs into car B at the closing speed along the normal (1, 0, 0).
    void Touch(float closingSpeed = 2.0f) {
        // Bodies approach when the first one's velocity relative to the second points against the
        // normal. Here 2 m/s along (-1, 0, 0) gives -2, a closing speed of 2.
        carA.velocity = {closingSpeed, 0, 0};
        carB.velocity = {0, 0, 0};
        RecordImpact(&carA, &carB, {-1, 0, 0});
    }
    // Returns the packets logged so far, not those of this step, so an unchanged number means that
    // the step sent nothing.
    size_t PacketsAfterStep(uint32_t step) {
        race.step = step;
        ProcessImpacts();
        return gTestPacketLog.packets.size();
    }
    FakeRace race;
    GridWorld grid;
    FakeCar carA, carB;
};

TEST_F(ImpactTest, StrengthIsRoundedAndClamped) {
    struct Case {
        float closing;
        int32_t expect;  // 0: not recorded
    };
    // Strength is the closing speed in tenths of a m/s. 0.25 m/s is still too slow to record and
    // 0.3 gives 3; 500 m/s would give 5000 and is held at 4095. The negative speed is a
    // separation.
    const Case cases[] = {{0.2f, 0}, {0.25f, 0}, {0.3f, 3}, {-5.0f, 0}, {409.4f, 4094}, {409.5f, 4095}, {500.0f, 4095}};
    for (const Case& cs : cases) {
        // Without a reset the same pair would keep the larger strength of an earlier case.
        ResetImpactRecords();
        Touch(cs.closing);
        SCOPED_TRACE(cs.closing);
        if (cs.expect == 0) {
            EXPECT_EQ(gImpacts.currentCount, 0);
        } else {
            ASSERT_EQ(gImpacts.currentCount, 1);
            EXPECT_EQ(gImpacts.current[0].strength, cs.expect);
        }
    }
    // The same pair either way round is one record keeping the larger strength.
    ResetImpactRecords();
    Touch(1.0f);
    carB.velocity = {-3.0f, 0, 0};
    carA.velocity = {0, 0, 0};
    RecordImpact(&carB, &carA, {1, 0, 0});
    ASSERT_EQ(gImpacts.currentCount, 1);
    EXPECT_EQ(gImpacts.current[0].strength, 30);
}

TEST_F(ImpactTest, ContinuingContactIsReportedOnceAndTheMemoryKeepsItQuiet) {
    Touch();
    EXPECT_EQ(PacketsAfterStep(0), 1u);
    for (uint32_t s = 1; s <= 10; ++s) {
        Touch();
        EXPECT_EQ(PacketsAfterStep(s), 1u) << "continuing contact at step " << s;
    }
    // A step without a touch ends the continuing contact. The touch at step 140 therefore counts
    // as new, and only the memory of the earlier one keeps it quiet.
    EXPECT_EQ(PacketsAfterStep(11), 1u);
    // 1.4 s after the reported contact: quiet, and the quiet time starts again.
    Touch();
    EXPECT_EQ(PacketsAfterStep(140), 1u);
    EXPECT_EQ(PacketsAfterStep(141), 1u);
    Touch();
    // Step 280 is 2.8 s after the packet, so it is quiet only because the touch at step 140
    // renewed the wait. Step 440 comes 160 steps after the last touch, which is long enough.
    EXPECT_EQ(PacketsAfterStep(280), 1u) << "1.4 s after the renewed quiet time";
    EXPECT_EQ(PacketsAfterStep(281), 1u);
    Touch();
    EXPECT_EQ(PacketsAfterStep(440), 2u) << "1.6 s after the last contact event";
}

TEST_F(ImpactTest, CarContactPacketLayout) {
    Touch(12.34f);
    race.step = 0x01020304;
    ProcessImpacts();
    ASSERT_EQ(gTestPacketLog.packets.size(), 1u);
    const std::vector<uint8_t>& p = gTestPacketLog.packets[0];
    ASSERT_EQ(p.size(), 40u);
    EXPECT_EQ(p[0], 90);
    // Player id 3 (car B, remote) comes first: remote bits 1 and 0.
    EXPECT_EQ(p[1], 2);
    // Numbers go low byte first: 12.34 m/s is strength 123, and the step 0x01020304 starts with
    // 0x04 at byte 4 and ends with 0x01 at byte 7. Two blocks of 16 bytes follow, one for each
    // car, making 40 bytes.
    EXPECT_EQ(p[2] | (p[3] << 8), 123);
    EXPECT_EQ(p[4], 0x04);
    EXPECT_EQ(p[7], 0x01);
    EXPECT_EQ(p[8], 0xB0);
    EXPECT_EQ(p[23], 0xBF);
    EXPECT_EQ(p[24], 0xA0);
    EXPECT_EQ(p[39], 0xAF);
    EXPECT_EQ(race.carCollisions, 1);
}

TEST_F(ImpactTest, ObjectContactPacketLayout) {
    RigidBody cone;
    MakeCubeBody(cone, 0.5f, 2.0f, {0, 0, 0});
    cone.awake = 0;
    // At (100.5 m, -20.25 m); 5000 m is beyond what 16 bits of 1/16 m hold and saturates.
    grid.objects.push_back({&cone, {RoundToInt32(100.5 * 65536), RoundToInt32(-20.25 * 65536), 0}, false, true,
                            false, true, 200});
    cone.owner = grid.Handle(grid.objects[0]);
    race.hotLapTimed = true;
    carA.velocity = {0, 0, 0};
    cone.velocity = {0, -5.0f, 0};
    RecordImpact(&cone, &carA, {0, 1, 0});
    race.step = 77;
    ProcessImpacts();
    ASSERT_EQ(gTestPacketLog.packets.size(), 1u);
    const std::vector<uint8_t>& p = gTestPacketLog.packets[0];
    ASSERT_EQ(p.size(), 24u);
    // Strength 50 comes from 5 m/s. The place is in sixteenths of a metre, low byte first: 100.5 *
    // 16 = 1608 = 0x0648, and -20.25 * 16 = -324, which is 0xFEBC in 16 bits. Type index 200 is
    // sent as 0, while 12 below is sent as it is.
    const uint8_t expect[24] = {91, 7, 50, 0, 77, 0, 0, 0, 0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7,
                                0x48, 0x06, 0xBC, 0xFE, 0, 0, 0, 1 | 2};
    EXPECT_EQ(std::memcmp(p.data(), expect, 24), 0);
    ASSERT_EQ(race.invalidations.size(), 1u);
    EXPECT_EQ(race.invalidations[0], 2);

    // Clears the contact memory as well as the records; otherwise the same pair at the same step
    // would stay quiet.
    ResetImpactRecords();
    gTestPacketLog.packets.clear();
    grid.objects[0].at.x = RoundToInt32(5000 * 65536.0);
    grid.objects[0].typeIndex = 12;
    grid.objects[0].hidden = false;
    cone.awake = 1;
    RecordImpact(&cone, &carA, {0, 1, 0});
    ProcessImpacts();
    ASSERT_EQ(gTestPacketLog.packets.size(), 1u);
    const std::vector<uint8_t>& q = gTestPacketLog.packets[0];
    // 5000 * 16 = 80000 is above 32767, so the value stops there instead of wrapping.
    EXPECT_EQ(q[16] | (q[17] << 8), 0x7FFF);
    EXPECT_EQ(q[22], 12);
    EXPECT_EQ(q[23], 1 | 2 | 4 | 8);
}

TEST_F(ImpactTest, BodiesThatAreNotCarsSendNothing) {
    RigidBody a, b;
    MakeCubeBody(a, 1.0f, 6.0f, {0, 0, 0});
    MakeCubeBody(b, 1.0f, 6.0f, {0, 0, 0});
    a.velocity = {3, 0, 0};
    RecordImpact(&a, &b, {1, 0, 0});
    RecordImpact(&b, &a, {-1, 0, 0});
    EXPECT_EQ(PacketsAfterStep(5), 0u);
}

TEST_F(ImpactTest, CarsFeelTheWakeOfTheCarAhead) {
    struct Case {
        const char* name;
        FloatVec3 behind;  // where B is, relative to A (m)
        float directionZ;
        float expectAir;  // x of B's active element's air velocity
    };
    // A drives along +x; its wake: 10 m behind, 2 m ahead, 1 m to each side, 5 m/s backwards, strength 0.5.
    const Case cases[] = {
        {"inside the ellipse", {-5.0f, 0.5f, 0}, 0.0f, -2.5f},  // e = 0.5, share 0.25, factor 2
        {"outside the ellipse", {-9.0f, 0.9f, 0}, 0.0f, 0.0f},
        {"beside", {-5.0f, 1.5f, 0}, 0.0f, 0.0f},
        {"steep wake", {-5.0f, 0.5f, 0}, 0.6f, 0.0f},
    };
    for (const Case& cs : cases) {
        SCOPED_TRACE(cs.name);
        FakeCar a, b;
        // The x part keeps the direction at unit length: a z of 0.6 leaves 0.8.
        a.wake = {{-5.0f, 0, 0}, {std::sqrt(1.0f - cs.directionZ * cs.directionZ), 0, cs.directionZ}, 1.0f, 2.0f,
                  -10.0f};
        a.wakeStrength = 0.5f;
        a.position = {0, 0, RoundToInt32(100 * 65536.0)};  // clear of each other's spheres: no contact
        b.position = {RoundToInt32(cs.behind.x * 65536.0), RoundToInt32(cs.behind.y * 65536.0),
                      RoundToInt32(100 * 65536.0)};
        b.aero[1] = {};
        b.aero[1].flags = 1;
        b.aero[1].wakeFactor = 2.0f;
        b.aero[2] = {};
        b.aero[2].flags = 0;
        b.aero[2].wakeFactor = 2.0f;
        b.aero[3] = {};
        b.aero[3].flags = 1;
        b.aero[3].wakeFactor = 2.0f;
        race.cars = {&a, &b};
        PhysicsWorld world;
        world.Push(&a);
        world.Push(&b);
        world.Step(0);
        // In the first case the share 0.25 times the element's factor 2 is 0.5, the expected
        // wakeTotal, and 0.5 of the wake's -5 m/s is -2.5.
        EXPECT_NEAR(b.aero[1].airVelocity.x, cs.expectAir, 1e-4f);
        EXPECT_EQ(b.aero[2].airVelocity.x, 0.0f) << "inactive elements feel nothing";
        EXPECT_NEAR(b.wakeTotal, cs.expectAir == 0 ? 0.0f : 0.5f, 1e-5f);
    }
}

}  // namespace
