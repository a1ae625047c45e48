// The car's own operations around its reports: axle spans, the switch back to local driving, the rest step's
// cooling, lap and split recording from the car, its checksums, condition packet, wrong-way warnings and
// movement report.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/car_fixtures.h"
#include "support/rigid_fixtures.h"
#include "physics/rigid_body.h"
#include "vehicle/remote_car.h"
#include "vehicle/vehicle_services.h"
#include "world/world.h"

namespace {

using Packet = std::vector<uint8_t>;

// Lap timing of a race session with one split point; records the packets and the reactions.
class TimingRecorder : public LapTimingHooks {
public:
    bool IsRaceSession() override { return true; }
    int32_t SplitCount() override { return splits; }
    // With finishLaps at 1, the first completed lap ends the race.
    bool FinishRuleSaysFinished(int laps, int32_t) override { return laps >= finishLaps; }
    void QueueGamePacket(const uint8_t* p, int n) override { packets.emplace_back(p, p + n); }
    void SetFinished() override { ++finishedCalls; }
    void ArmLapTimeDisplay() override { ++displayCalls; }
    int splits = 2;
    int finishLaps = 1;
    int finishedCalls = 0, displayCalls = 0;
    std::vector<Packet> packets;
};

class ReportHooks : public CarRaceHooks {
public:
    LapTimingHooks& TimingHooks() override { return timing; }
    bool IsMultiplayer() const override { return true; }
    bool IsLocalHumanSlot(int) const override { return true; }
    void SendImmediateToHost(const uint8_t* p, int n) override { host.emplace_back(p, p + n); }
    bool SlotHasAiDriver(int) const override { return ai; }
    int WrongWayAction() const override { return 2; }
    // Keeps a copy of each packet with its level and slot, so a test can check all three after the
    // call.
    void SendWarning(Car&, int slot, const uint8_t* p, int level) override {
        warnings.emplace_back(p, p + WarningPacketSize);
        levels.push_back(level);
        warnedSlot = slot;
    }
    TimingRecorder timing;
    bool ai = false;
    std::vector<Packet> host, warnings;
    std::vector<int> levels;
    int warnedSlot = -1;
};

class CarReports : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        BuildTestCar(car);
        race.cars = {&car};
        // The car sits at slot 0 but has id 5. Packets carry the id, while the hooks are given the
        // slot, so mixing up the two would show.
        race.ids = {5};
        gPhysicsServices.race = &race;
        gCarServices.race = &hooks;
    }
    void TearDown() override {
        // The service pointers lead to members of this fixture, so they are reset before those
        // members are destroyed.
        ResetPhysicsServices();
        ResetCarServices();
        ResetVehicleServices();
    }
    FakeRace race;
    ReportHooks hooks;
    Car car;
};

// The wheels' x is mirrored by side, so the span comes from the half track on either side. The
// upright offset goes in once, not once a side: 2 x 0.7 + 0.04 = 1.44 and 2 x 0.8 + 0.06 = 1.66.
TEST_F(CarReports, AxleSpansAreTwiceTheHalfTrackPlusTheUprightOffset) {
    // Rear wheels 0.7 m either side, front 0.8 m; the uprights stand 4 and 6 cm inside the wheels.
    for (Wheel& w : car.wheels) w.geometry.x = (w.axleIndex == 1 ? 0.8f : 0.7f) * w.side;
    car.axles[0].uprightOffset = 0.04f;
    car.axles[1].uprightOffset = 0.06f;
    float rear = 0, front = 0;
    car.GetAxleSpans(rear, front);
    EXPECT_FLOAT_EQ(rear, 1.44f);
    EXPECT_FLOAT_EQ(front, 1.66f);
}

// State 0 stays 0 and leaves the marker clear. States 2 and 4 both end as 4 with localMarker set.
TEST_F(CarReports, BackToLocalDrivingKeepsAStoppedProgressState) {
    struct Case {
        uint8_t pitState;
        uint8_t pitAfter, markerAfter;
    };
    const Case cases[] = {{0, 0, 0}, {2, 4, 1}, {4, 4, 1}};
    for (const Case& c : cases) {
        Car remote;
        BuildTestCar(remote);
        // Local mode does nothing on a car that is already local, so the car has to be made remote
        // first.
        remote.SetRemoteMode();
        remote.pitState = c.pitState;
        remote.SetLocalMode();
        EXPECT_EQ(remote.isRemote, 0u);
        EXPECT_EQ(remote.pitState, c.pitAfter) << int(c.pitState);
        EXPECT_EQ(remote.localMarker, c.markerAfter) << int(c.pitState);
    }
}

// Adds a small world for the tests that need a path or a speed zone. Node i lies at y = 5 x i
// metres, so node 4 is at 20 m, and expected nodes can be read off the y values.
class CarLocalMode : public CarReports {
protected:
    void SetUp() override {
        CarReports::SetUp();
        // A straight path of 20 nodes, 5 m apart along +y, drivable 6 m either side.
        for (int i = 0; i < 20; ++i) {
            PathNode n;
            n.position = {0, i * 5 * 65536, 0};
            n.outerLeft = -6;
            n.outerRight = 6;
            path.nodes.push_back(n);
        }
        world.pathWithNodes = &path;
        zone.limit = 50;
        world.zones[0] = &zone;
        world.zoneCount = 1;
        gWorldPtr = &world;
    }
    void TearDown() override {
        // Undone in reverse order of SetUp: the world lets go of the path and zone, then the
        // global pointer is cleared, since all of them are members that end with the test.
        world.zones[0] = nullptr;
        world.zoneCount = 0;
        world.pathWithNodes = nullptr;
        gWorldPtr = nullptr;
        CarReports::TearDown();
    }
    void PlaceAt(float x, float y) {
        car.SetPosition({static_cast<int32_t>(x * 65536), static_cast<int32_t>(y * 65536), 0});
    }
    TrackPath path;
    TrackZone zone{0, 0};
    World world;
};

// The zone's limit of 50 is picked up during the switch to local driving, and only with the
// definition flag set. Setting the flag alone changes nothing until the next switch, so both modes
// are run again.
TEST_F(CarLocalMode, ZoneLimitOnlyForCarsThatAskForIt) {
    car.SetRemoteMode();
    car.SetLocalMode();
    EXPECT_EQ(car.speedLimit, 0);
    car.definitionFlags |= DefinitionZoneLimit;
    car.SetRemoteMode();
    car.SetLocalMode();
    EXPECT_EQ(car.speedLimit, 50);
}

// On the switch to local driving a held node is either kept or dropped; it is not moved to a
// nearer one. From node 4 at y = 20, 39 is 19 m on and keeps it, while 41 loses it. Sideways the
// limit is the drivable 6 m plus 20. A dropped node ends as -1, and the path is searched only when
// the tracker starts without a node: y = 32 finds node 6 at 30 m.
TEST_F(CarLocalMode, TheTrackerIsKeptWithinTwentyMetresAndFoundWhenLost) {
    struct Case {
        const char* name;
        int nodeBefore;
        float x, y;
        int nodeAfter;
    };
    const Case cases[] = {
        {"on its node", 4, 1, 21, 4},
        {"19 m ahead of its node", 4, 0, 39, 4},
        {"21 m ahead of its node", 4, 0, 41, -1},
        {"25 m to the right, within 6 + 20", 4, 25, 20, 4},
        {"27 m to the right", 4, 27, 20, -1},
        {"no node yet: searched for", -1, 0, 32, 6},
    };
    for (const Case& c : cases) {
        car.follower.Reset();
        if (c.nodeBefore >= 0) {
            car.follower.path = &path;
            car.follower.node = c.nodeBefore;
        }
        PlaceAt(c.x, c.y);
        car.SetRemoteMode();
        car.SetLocalMode();
        EXPECT_EQ(car.follower.node, c.nodeAfter) << c.name;
    }
}

// The first record after a spell of news too old to take can put a remote car far along the track: its node is
// then searched for where the car now is, not walked back to node by node from where it had been (which looked like
// driving the wrong way).
TEST_F(CarLocalMode, ARemoteRecordFarFromTheTrackersNodeHasTheNodeFoundAnew) {
    struct Case {
        const char* name;
        float y;
        int nodeAfterRecord, nodeFound;
    };
    const Case cases[] = {{"12 m on from its node", 32, 4, 4}, {"50 m on", 70, -1, 14}};
    for (const Case& c : cases) {
        car.follower.Reset();
        car.SetRemoteMode();
        car.follower.path = &path;
        car.follower.node = 4;
        car.stepCount = 1000;
        Car owner;
        BuildTestCar(owner);
        owner.SetPosition({0, static_cast<int32_t>(c.y * 65536), 0});
        uint8_t record[RemoteRecordSize];
        WriteRemoteCarRecord(owner, 1, 0, record);
        ASSERT_EQ(car.ApplyInput(record, RemoteRecordSize, 1000), 0) << c.name;
        // The position is taken over whole, not blended from the old one. The node has to be
        // judged against this new place.
        EXPECT_EQ(car.position.y, owner.position.y) << c.name;
        EXPECT_EQ(car.follower.node, c.nodeAfterRecord) << c.name;
        car.follower.EnsurePosition(car.position);
        EXPECT_EQ(car.follower.node, c.nodeFound) << c.name;
    }
}

// Heat is temperature times capacity, so the treads are filled with 400 K worth of heat and the
// result is read back as a temperature. Only wheel 0 is checked, and it belongs to axles[0], whose
// sizes give the capacity used.
TEST_F(CarReports, RestStepCoolsTheTyresUnlessTheWheelsAreNotStepped) {
    const Axle& axle = car.axles[0];
    // Tread surfaces at 400 K: a hot parked tyre.
    const float surfaceCapacity = 0.001f * axle.tyreRadius * axle.heatWidth * 2000.0f * 910.0f;
    for (int i = 0; i < car.wheelCount; ++i)
        for (TreadSegment& segment : car.wheels[i].segments)
            for (TreadZone& zone : segment.zones) zone.surfaceHeat = 400.0f * surfaceCapacity;
    const float before = car.wheels[0].ZoneSurfaceTemperature(axle, 0, 1);
    ASSERT_NEAR(before, 400.0f, 0.01f);
    // With the wheel step off, 100 rest steps must leave the heat alone. The same number with it
    // on must cool the surface by more than 2 K without going below the ambient temperature.
    car.noWheelStep = 1;
    for (int s = 0; s < 100; ++s) car.RestStep();
    EXPECT_FLOAT_EQ(car.wheels[0].ZoneSurfaceTemperature(axle, 0, 1), before);
    car.noWheelStep = 0;
    for (int s = 0; s < 100; ++s) car.RestStep();
    const float after = car.wheels[0].ZoneSurfaceTemperature(axle, 0, 1);
    EXPECT_LT(after, before - 2.0f);
    EXPECT_GT(after, AmbientTemperature);
    // Cooling changes the state, so RestStep has to leave a hash that matches it.
    EXPECT_EQ(car.stateHash, car.HashState());
}

// Low byte first. Each byte is widened to unsigned before the shift, so a top byte of 128 or more
// does not overflow a signed int. The packet must hold four bytes from the given place.
int32_t ReadI32(const Packet& p, size_t at) {
    return static_cast<int32_t>(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 |
                                uint32_t(p[at + 3]) << 24);
}

// Takes a car through one whole lap. The times count from the race start at step 0 and not from
// the sync at step 1000, so the split at step 3000 is sent as 3000 = 0x0BB8, low byte first.
TEST_F(CarReports, TheCarRecordsItsSplitsAndLapsAndFinishes) {
    // Passing the text through unchanged lets the status be compared with the English word.
    gVehicleServices.translate = [](const char* english) { return english; };
    car.stepCount = 1000;
    car.SyncToRaceClock();  // race step 0, start second 0: the race started at step 0
    car.stepCount = 3000;
    car.PassTimingPoint(3);  // out of order: nothing
    EXPECT_TRUE(hooks.timing.packets.empty());
    car.PassTimingPoint(2);
    ASSERT_EQ(hooks.timing.packets.size(), 1u);
    const Packet& split = hooks.timing.packets[0];
    EXPECT_EQ(split, (Packet{38, 5, 3, 0, 0xB8, 0x0B, 0, 0}));  // 3000 steps
    EXPECT_EQ(car.statusTimerMs, 6000) << "a recorded split shows the time";
    // Cleared so that the 6000 seen after the lap must have been set again by the lap itself.
    car.statusTimerMs = 0;

    car.stepCount = 6500;
    car.PassTimingPoint(1);
    ASSERT_EQ(hooks.timing.packets.size(), 2u);
    const Packet& lap = hooks.timing.packets[1];
    EXPECT_EQ(lap[0], 39);
    EXPECT_EQ(lap[1], 5);
    EXPECT_EQ(lap[2] | lap[3] << 8, 1);
    // In the first lap the two times are equal, since lap and race began at the same step.
    EXPECT_EQ(ReadI32(lap, 4), 6500);
    EXPECT_EQ(ReadI32(lap, 8), 6500);
    EXPECT_EQ(car.timing.laps, 1);
    EXPECT_EQ(car.timing.finished, 1);
    EXPECT_EQ(hooks.timing.finishedCalls, 1);
    EXPECT_STREQ(car.statusText, "FINISHED");
    EXPECT_EQ(car.statusTimerMs, 6000);
    // One call came from the split and one from the lap.
    EXPECT_EQ(hooks.timing.displayCalls, 2);

    // A remote car only counts its laps.
    Car remote;
    BuildTestCar(remote);
    remote.isRemote = 1;
    // Puts the car past its split, so that point 1 closes a lap at once. No packet may follow, and
    // the count stays at 2.
    remote.timing.nextTimingPoint = 3;
    remote.PassTimingPoint(1);
    EXPECT_EQ(remote.timing.laps, 1);
    EXPECT_EQ(hooks.timing.packets.size(), 2u);
}

// Two cars built alike must hash alike, and one changed field must show. The point hash covers
// positions, face corners and the seed. The physics hash spreads its input over four registers,
// and the test changes one field for each: mass, tyre type, rev limit and gear count.
TEST_F(CarReports, ModelAndPhysicsChecksumsFollowTheCar) {
    Car twin;
    BuildTestCar(twin);
    ASSERT_TRUE(car.AllocatePoints(3, 1));
    ASSERT_TRUE(twin.AllocatePoints(3, 1));
    for (Car* c : {&car, &twin}) {
        c->points[0].local = {1, 2, 0.5f};
        c->points[1].local = {-1, 2, 0.5f};
        c->points[2].local = {0, -2, 0.8f};
        for (int k = 0; k < 3; ++k) c->faces[0].corner[k] = k;
    }
    uint32_t a = car.HashModelPoints(11);
    EXPECT_EQ(car.modelPointHash, a);
    EXPECT_EQ(twin.HashModelPoints(11), a);
    EXPECT_NE(car.HashModelPoints(12), a) << "the seed counts";
    twin.points[2].local.z = 0.81f;
    EXPECT_NE(twin.HashModelPoints(11), a);
    twin.points[2].local.z = 0.8f;
    twin.faces[0].corner[2] = 1;
    EXPECT_NE(twin.HashModelPoints(11), a);
    twin.faces[0].corner[2] = 2;
    // The twin's last stored hash came from the changed face. Both are worked out again so that
    // the stored point hashes agree before the physics state is compared.
    car.HashModelPoints(11);
    twin.HashModelPoints(11);

    // The registers are updated in place, so each run must begin from the same four values to be
    // comparable.
    auto registers = [](const Car& c) {
        std::vector<uint32_t> r = {1, 2, 3, 4};
        c.HashPhysicsState(r[0], r[1], r[2], r[3]);
        return r;
    };
    const std::vector<uint32_t> same = registers(car);
    EXPECT_EQ(registers(twin), same);
    // Without this, a hash that did nothing would pass the equality check above.
    EXPECT_NE(same, (std::vector<uint32_t>{1, 2, 3, 4}));
    twin.mass += 1;
    EXPECT_NE(registers(twin)[0], same[0]);
    twin.mass -= 1;
    twin.axles[1].tyreType = 3;
    EXPECT_NE(registers(twin)[1], same[1]);
    // Shows that the tyre type stays out of register 0, and that taking the added mass off again
    // restored it exactly.
    EXPECT_EQ(registers(twin)[0], same[0]);
    twin.axles[1].tyreType = car.axles[1].tyreType;
    twin.engine.revLimit += 10;
    EXPECT_NE(registers(twin)[2], same[2]);
    twin.engine.revLimit = car.engine.revLimit;
    twin.gearCount = 5;
    EXPECT_NE(registers(twin)[3], same[3]);
}

// Sends a worn and damaged car's packet to a fresh car built alike. The received values come back
// within the rounding of a byte, so the tolerances below are about one step of each scale.
TEST_F(CarReports, ConditionPacketCarriesTheCarsWearAndDamage) {
    Car sender, receiver;
    BuildTestCar(sender);
    BuildTestCar(receiver);
    sender.tankCapacity = receiver.tankCapacity = 60;
    sender.fuel = 30;
    sender.engine.health = 0.6f;
    Wheel& w = sender.wheels[1];
    w.punctured = 1;
    w.wearLevels[0] = 3;
    // Damage A is a fraction of 0.03 times the tyre radius, so half of that is 127.5 and goes out
    // as 128. DamageBent marks it as partial; a broken wheel sends 255.
    w.bend = 0.5f * 0.03f * sender.axles[0].tyreRadius;  // half the way to the wheel coming off
    w.damage[DamageBend] = DamageBent;
    w.steerOffset = 3.14159265f / 16;                     // half the full toe damage
    w.damage[DamageSteering] = DamageBent;
    const Axle& axle = sender.axles[0];
    w.brakeHeat = (273.15f + 200.0f) * axle.brakeMass * 1000.0f * 2700.0f;
    // Level 63 stands for 473.15 K, the same temperature as the brake heat set above, so the
    // receiver should end there too.
    w.displayLevels[6] = 63;
    sender.wheels[2].Break();

    uint8_t packet[ConditionPacketSize];
    sender.FillConditionPacket(packet, 5);
    EXPECT_EQ(packet[0], 2);
    EXPECT_EQ(packet[1], 5);
    EXPECT_EQ(packet[2], 153);  // 0.6 x 255
    EXPECT_EQ(packet[4], 128);  // half a tank: 127.5 rounds to even
    EXPECT_EQ(packet[8 + 12 * 1 + 0], 128);  // half of the bend that takes the wheel off
    EXPECT_EQ(packet[8 + 12 * 1 + 3], 64);   // toe: pi/16 of pi/8 full scale, x 127
    EXPECT_EQ(packet[8 + 12 * 2 + 0], 255);  // the wheel came off

    ASSERT_TRUE(receiver.ApplyConditionPacket(packet, ConditionPacketSize));
    EXPECT_NEAR(receiver.fuel, 30.0f, 60.0f / 255);
    EXPECT_NEAR(receiver.engine.health, 0.6f, 1.0f / 255);
    // The mass must be worked out again after the fuel arrives, at 0.74 kg a litre.
    EXPECT_NEAR(receiver.mass, receiver.massBase.mass + 0.74f * receiver.fuel, 0.01f);
    const Wheel& r = receiver.wheels[1];
    EXPECT_EQ(r.punctured, 1);
    EXPECT_EQ(r.wearLevels[0], 3);
    // Wear level 3 of 7 leaves 0.3 + 0.7 x 3 / 7 = 0.6 of the full tread, which is 0.03 of the
    // tyre radius.
    EXPECT_NEAR(r.segments[5].zones[0].thickness, 0.03f * axle.tyreRadius * (0.3f + 0.7f * 3 / 7), 1e-6f);
    // Byte 128 is 128 / 255 = 0.502 of the scale instead of 0.5, well within the 1 percent
    // allowed.
    EXPECT_NEAR(r.bend, w.bend, 0.01f * w.bend);
    EXPECT_EQ(r.damage[DamageBend], DamageBent);
    EXPECT_NEAR(r.steerOffset, w.steerOffset, 0.01f);
    EXPECT_NEAR(r.BrakeTemperature(axle), 273.15f + 200.0f, 0.5f);
    EXPECT_EQ(receiver.wheels[2].damage[DamageBend], DamageBroken);
    EXPECT_EQ(receiver.wheels[2].springRate, 0.0f);
    EXPECT_EQ(receiver.wheels[0].damage[DamageBend], 0) << "an intact wheel stays intact";

    EXPECT_FALSE(receiver.ApplyConditionPacket(packet, ConditionPacketSize - 1));
}

// At one count a tick, 60 ticks pass 15, 45 and 60 once each and so give three warnings. The first
// carries action 0. The second carries the 2 that WrongWayAction returns, as the slot has no AI
// driver.
TEST_F(CarReports, WrongWayWarningsGoOutAtTheirLevels) {
    car.drivetrain.gear = 1;  // neutral: one a tick
    std::vector<int> levels;
    for (int i = 0; i < 60; ++i)
        if (int level = car.TickWarningCounter()) levels.push_back(level);
    EXPECT_EQ(levels, (std::vector<int>{1, 2, 3}));
    ASSERT_EQ(hooks.warnings.size(), 3u);
    EXPECT_EQ(hooks.warnings[0], (Packet{68, 5, 0, 2}));
    EXPECT_EQ(hooks.warnings[1], (Packet{68, 5, 2, 2})) << "the host's action";
    EXPECT_EQ(hooks.warnedSlot, 0);
}

// Five units are enough to send and the counter is then cleared. Three units without fuel fall
// short of the 4 needed, and since the first report left no mark of an earlier one, nothing forces
// the small rest out.
TEST_F(CarReports, MovementReportGoesToTheHostWhenWorthIt) {
    car.movement.distance = 5u << 16;
    car.movement.fuel = 0;
    car.SendMovementReport(0);
    ASSERT_EQ(hooks.host.size(), 1u);
    EXPECT_EQ(hooks.host[0], (Packet{48, 0, 5, 0}));
    EXPECT_EQ(car.movement.distance, 0u);
    car.movement.distance = 3u << 16;
    car.SendMovementReport(0);
    EXPECT_EQ(hooks.host.size(), 1u) << "3 units and no fuel are not worth a report";
}

}  // namespace
