/*
 * Checks the rules a Car keeps for its own state and the records it writes: stopping, queued
 * events, position and info bytes, silent remote cars, smoke, mass and setup limits. Each test
 * sets fields directly, makes one call or a run of steps, and compares the result with numbers
 * worked out by hand. Packets and particles are caught by hooks reached through the global service
 * pointers. Those hooks are locals of the tests, so the pointers are reset after each test before
 * another one can use them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/rigid_fixtures.h"
#include "support/car_fixtures.h"
#include "physics/rigid_body.h"
#include "vehicle/vehicle_class.h"

namespace {

class CarRecords : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
    }
    void TearDown() override {
        ResetPhysicsServices();
        ResetCarServices();
    }
};

// A moving car counts as stopped below 0.6, and a stopped one as moving again only from 1.0. The
// gap keeps a car near one threshold from flipping at every step. The return value is 1 only on a
// change. The settle counter is preset so that the speed alone decides here.
TEST_F(CarRecords, StopStateHysteresis) {
    struct Case {
        bool stopped;
        float speed;
        int changed;
        bool stoppedAfter;
    };
    const Case cases[] = {
        {false, 0.59f, 1, true}, {false, 0.6f, 0, false}, {true, 0.99f, 0, true}, {true, 1.0f, 1, false},
    };
    for (const Case& c : cases) {
        Car car;
        car.settleCounter = CarSettleSteps;
        car.isStopped = c.stopped ? 1 : 0;
        car.speed = c.speed;
        EXPECT_EQ(car.UpdateStopState(), c.changed) << c.speed;
        EXPECT_EQ(car.isStopped != 0, c.stoppedAfter) << c.speed;
    }
    // A new car at rest must first use up its settle steps, so the change comes on the call after
    // them.
    Car fresh;
    fresh.speed = 0;
    for (int i = 0; i < CarSettleSteps; ++i) ASSERT_EQ(fresh.UpdateStopState(), 0);
    EXPECT_EQ(fresh.isStopped, 0);
    EXPECT_EQ(fresh.UpdateStopState(), 1);
}

// An event of equal priority is refused when the queue is full. One of higher priority pushes out
// the oldest entry, the others move down one place and the new one goes last, so arrival order is
// kept.
TEST_F(CarRecords, FullQueueEvictsOnlyForHigherPriority) {
    Car car;
    for (int i = 0; i < CarEventQueueSize; ++i)
        ASSERT_EQ(car.QueueEvent({static_cast<uint8_t>(i), 5, 0}), 1);
    EXPECT_EQ(car.QueueEvent({99, 5, 0}), 0);
    EXPECT_EQ(car.events[0].code, 0);
    EXPECT_EQ(car.QueueEvent({99, 6, 0}), 1);
    EXPECT_EQ(car.eventCount, CarEventQueueSize);
    for (int i = 0; i + 1 < CarEventQueueSize; ++i) EXPECT_EQ(car.events[i].code, i + 1);
    EXPECT_EQ(car.events[CarEventQueueSize - 1].code, 99);
}

// Both answers must be true for Translate to reach the sending code. The bytes are copied, so they
// can be read after the call.
struct ReportRace : CarRaceHooks {
    bool IsMultiplayer() const override { return true; }
    bool IsLocalHumanSlot(int) const override { return true; }
    void SendImmediateToHost(const uint8_t* p, int n) override { sent.emplace_back(p, p + n); }
    std::vector<std::vector<uint8_t>> sent;
};

// A step with no offset and no fuel use adds nothing, so what is sent comes from the amounts
// already waiting. The counters are 16.16 fixed point, in metres and hundredths of a litre. One
// report takes at most 2048 m and 192 hundredths, and the rest waits for a later one.
TEST_F(CarRecords, DistanceReportCarriesAtMostItsLimits) {
    FakeRace race;
    ReportRace hooks;
    Car car;
    race.cars.push_back(&car);
    race.ids.push_back(3);
    gPhysicsServices.race = &race;
    gCarServices.race = &hooks;
    struct Case {
        int32_t distance, fuel;
        float stepMetres;
        int fuelByte, metres;
        int32_t distanceLeft, fuelLeft;
    };
    const Case cases[] = {
        // 3000 m waiting: 2048 reported, the rest kept.
        {3000 << 16, 0, 0, 0, 2048, (3000 - 2048) << 16, 0},
        // 2.5 litres (250 hundredths) waiting: 192 reported.
        {0, 250 << 16, 0, 192, 0, 0, (250 - 192) << 16},
        // Far beyond the limits: reset, nothing carried.
        {0x10000001, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        hooks.sent.clear();
        car.movement.distance = static_cast<uint32_t>(c.distance);
        car.movement.fuel = static_cast<uint32_t>(c.fuel);
        car.fuelUsedThisStep = 0;
        car.offset = {0, 0, 0};
        car.Translate();
        ASSERT_EQ(hooks.sent.size(), 1u);
        const std::vector<uint8_t>& r = hooks.sent[0];
        EXPECT_EQ(r[0], 48);
        EXPECT_EQ(r[1], c.fuelByte);
        EXPECT_EQ(r[2] | (r[3] << 8), c.metres);
        EXPECT_EQ(car.movement.distance, static_cast<uint32_t>(c.distanceLeft));
        EXPECT_EQ(car.movement.fuel, static_cast<uint32_t>(c.fuelLeft));
    }
}

// Uses one car state for the compact record, the info record and the event packet, which ends with
// the compact record.
TEST_F(CarRecords, CompactInfoAndEventPacketBytes) {
    FakeRace race;
    Car car;
    race.cars.push_back(&car);
    race.ids.push_back(7);
    race.step = 0x01020304;
    race.hotLapTimed = true;
    gPhysicsServices.race = &race;
    InstallRecordingHooks();
    CarSetup s = {};
    s.maxSteeringLock = 40;
    car.setup = &s;
    car.position = {100 << 16, -(50 << 16), 0};
    car.velocity = {-10, 0, 0};  // due "left": atan2(10, 0) = +pi/2 -> 64
    car.speed = 10;
    car.controls[ControlSteer] = 0xC000;  // half right lock: 20 degrees
    car.controls[ControlThrottle] = 0xFFFF;
    car.controls[ControlBrake] = 0x2000;
    car.engine.clutchPedal = 1.0f;
    car.drivetrain.handbrake = 0;
    car.drivetrain.gear = 3;
    car.gForce = {0.5f, -1.0f, 0};

    uint8_t compact[8];
    car.WriteCompactRecord(compact);
    // The heading has 256 steps a turn, so a quarter turn is 64. Positions are in sixteenths of a
    // metre, low byte first: 100 m is 1600 = 0x0640, and -50 m is -800 = 0xFCE0.
    const uint8_t wantCompact[8] = {64, 0, 10, 0, 0x40, 0x06, 0xE0, 0xFC};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(compact[i], wantCompact[i]) << i;

    uint8_t info[16];
    car.WriteInfoRecord(info, 9);
    // 0xF2 joins the top four bits of throttle 0xFFFF and brake 0x2000. The g-forces go out in
    // tenths, y before x: -1.0 is -10 = 0xF6 and 0.5 is 5.
    const uint8_t wantInfo[16] = {9, 0, 0, 20, 0xF2, 0xF0, 0x20, 10, 64, 0, 0xF6, 5, 0x40, 0x06, 0xE0, 0xFC};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(info[i], wantInfo[i]) << i;

    // The race step follows the event's four head bytes, low byte first. As the race times a hot
    // lap, the impact also invalidates it, once for the two calls.
    car.ReportEventOnce(EventHardImpact);
    car.ReportEventOnce(EventHardImpact);  // once until the bit clears
    ASSERT_EQ(gTestPacketLog.packets.size(), 1u);
    const std::vector<uint8_t>& p = gTestPacketLog.packets[0];
    const uint8_t wantHead[8] = {92, 7, 1, 0, 0x04, 0x03, 0x02, 0x01};
    ASSERT_EQ(p.size(), 16u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[i], wantHead[i]) << i;
    for (int i = 0; i < 8; ++i) EXPECT_EQ(p[8 + i], wantCompact[i]) << i;
    EXPECT_EQ(race.invalidations.size(), 1u);

    // The velocity still points left, yet the heading byte becomes 0: at a speed this low the
    // record drops both.
    car.speed = 0.4f;
    car.WriteCompactRecord(compact);
    EXPECT_EQ(compact[2], 0);
    EXPECT_EQ(compact[0], 0);

    // For a remote car in state 1 the driving values are sent as zero and byte 1 carries 0x20
    // instead.
    car.isRemote = 1;
    car.remoteState = 1;
    car.WriteInfoRecord(info, 0);
    EXPECT_EQ(info[1], 0x20);
    for (int i = 3; i <= 11; ++i) EXPECT_EQ(info[i], 0) << i;
}

// 3000 m is 48000 sixteenths, more than a signed 16-bit value holds. Wrapping would put the car on
// the far side of the map, so it stops at 0x7FFF or 0x8000, about 2048 m out.
TEST_F(CarRecords, FarPositionsSaturateInsteadOfWrapping) {
    Car car;
    car.position = {3000 << 16, -(3000 << 16), 0};
    uint8_t compact[8];
    car.WriteCompactRecord(compact);
    EXPECT_EQ(compact[4] | (compact[5] << 8), 0x7FFF);
    EXPECT_EQ(compact[6] | (compact[7] << 8), 0x8000);
}

// A remote car goes on at its last velocity for up to 150 steps without news. At 151 its state
// becomes 1 and it stands still. A car already in state -1 does not move even after a short
// silence.
TEST_F(CarRecords, RemoteCarsWithoutNews) {
    struct Case {
        int32_t silentSteps;
        int32_t state;
        bool moves;
        int32_t stateAfter;
    };
    const Case cases[] = {{150, 0, true, 0}, {151, 0, false, 1}, {10, -1, false, -1}};
    for (const Case& c : cases) {
        Car car;
        car.isRemote = 1;
        car.enabled = 0;
        car.remoteState = c.state;
        car.velocity = {1, 0, 0};
        car.stepCount = c.silentSteps;
        car.lastNewsStep = 0;
        car.PhysicsStep(0.01f, -9.81f);
        EXPECT_EQ(car.position.x != 0, c.moves) << c.silentSteps;
        EXPECT_EQ(car.remoteState, c.stateAfter) << c.silentSteps;
        if (c.moves) {
            // 1 m/s for 0.01 s is 655.36 in 16.16 fixed point, cut to 655.
            EXPECT_EQ(car.position.x, 655);
        }
    }
}

// Smoke must appear only for a usable frame time: zero, negative and also 30 s give no particles,
// while 0.01 s does. The first 100 steps let the car settle before its treads are overheated.
TEST_F(CarRecords, ParticlesNeedAPositiveFrameTime) {
    struct CountingDraw : CarDrawHooks {
        float frame = 0;
        int particles = 0;
        float FrameTimeSeconds() const override { return frame; }
        void AddParticle(const FixedVec3&, const FixedVec3&, int32_t, int32_t, const uint8_t*, int32_t) override {
            ++particles;
        }
    };
    const float frames[] = {0.0f, -0.01f, 30.0f, 0.01f};
    for (float frame : frames) {
        CountingDraw draw;
        draw.frame = frame;
        gCarServices.draw = &draw;
        gPhysicsServices.world = FlatTrackWorld();
        Car car;
        BuildTestCar(car);
        for (int i = 0; i < 100; ++i) StepCar(car);
        // Overheated treads smoke.
        for (int i = 0; i < 4; ++i)
            for (TreadSegment& seg : car.wheels[i].segments)
                for (TreadZone& z : seg.zones) z.surfaceHeat = 1e9f;
        for (int i = 0; i < 400; ++i) StepCar(car);
        if (frame == 0.01f)
            EXPECT_GT(draw.particles, 0);
        else
            EXPECT_EQ(draw.particles, 0) << frame;
        // The hook lives only for this pass of the loop, so the global pointer must not outlast
        // it.
        gCarServices.draw = nullptr;
        ResetCarServices();
    }
}

// Fuel weighs 0.74 kg a litre, so 50 litres add 37 kg at the tank's position. The centre of mass
// is the mean weighted by mass: (1000 x 0.2 - 37 x 1.5) / 1037, about 0.139.
TEST_F(CarRecords, FuelMovesTheMassTerms) {
    Car car;
    car.massBase.mass = 1000;
    car.massBase.centre = {0, 0.2f, 0.1f};
    car.massBase.inertia = {{{1400, 0, 0}, {0, 500, 0}, {0, 0, 1600}}};
    car.tankPosition = {0.1f, -1.5f, 0.2f};
    car.fuel = 0;
    car.ComputeMassProperties();
    EXPECT_FLOAT_EQ(car.mass, 1000);
    EXPECT_FLOAT_EQ(car.centreOfMass.y, 0.2f);
    car.fuel = 50;
    car.ComputeMassProperties();
    EXPECT_FLOAT_EQ(car.mass, 1000 + 37);
    EXPECT_NEAR(car.centreOfMass.y, (1000 * 0.2f + 37 * -1.5f) / 1037, 1e-5f);
    // The inverse must be renewed along with the inertia, so their product has to be the identity.
    FloatMat3 product;
    MultiplyMat3(car.inertia, car.inverseInertia, product);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(product.m[r][c], r == c ? 1.0f : 0.0f, 1e-4f);
}

// A gear code may not exceed the one before it, so 40000 becomes 30000 and the two ratios come out
// equal. Code 0 feeds ratio 2, an offset of two.
TEST_F(CarRecords, SetupApplicationLimits) {
    Car car;
    BuildTestCar(car);
    CarSetup s = car.ownSetup;
    s.gearCodes[0] = 30000;
    s.gearCodes[1] = 40000;
    s.brakeBalance = 60;
    s.brakeTorque = 1000;
    s.addedMass = 250;
    car.ApplySetup(s, 0, true);
    EXPECT_EQ(car.ownSetup.gearCodes[1], 30000);
    EXPECT_FLOAT_EQ(car.drivetrain.gearRatios[3], car.drivetrain.gearRatios[2]);
    // A balance of 60 puts 60 percent on the front: 2 x 1000 x 0.6 = 1200 there and 800 at the
    // rear.
    EXPECT_FLOAT_EQ(car.wheels[2].maxBrakeTorque, 1200);
    EXPECT_FLOAT_EQ(car.wheels[0].maxBrakeTorque, 800);

    struct MassCase {
        float carMass;
        int added;
    };
    // Added mass is limited to 200 and to a fifth of the car's mass, whichever is less. Of the 250
    // asked for, 1200 kg allows 200 (a fifth would be 240) and 900 kg allows 180.
    for (MassCase c : {MassCase{1200, 200}, MassCase{900, 180}}) {
        car.massWithoutBallast.mass = c.carMass;
        car.ApplySetup(s, 0, true);
        EXPECT_EQ(car.addedMass, c.added) << c.carMass;
        EXPECT_FLOAT_EQ(car.massBase.mass, c.carMass + static_cast<float>(c.added));
    }

    car.carType = 5;
    s.axles[0].tyreType = s.axles[1].tyreType = 7;
    car.ApplySetup(s, -1, true);
    EXPECT_EQ(car.axles[0].tyreType, 3);
}

// Mode switches act only on a real change. Remote mode multiplies the contact stiffness by 16, so
// a second call must not multiply it again, and returning to local mode must restore the exact
// values.
TEST_F(CarRecords, ObjectOperations) {
    Car car;
    BuildTestCar(car);
    float k = car.axles[1].contactStiffness, d = car.axles[1].tyreDamping;
    car.SetLocalMode();  // already local: nothing
    EXPECT_FLOAT_EQ(car.axles[1].contactStiffness, k);
    car.SetRemoteMode();
    EXPECT_FLOAT_EQ(car.axles[1].contactStiffness, k * 16);
    car.SetRemoteMode();
    EXPECT_FLOAT_EQ(car.axles[1].contactStiffness, k * 16);
    car.SetLocalMode();
    EXPECT_EQ(car.axles[1].contactStiffness, k);
    EXPECT_EQ(car.axles[1].tyreDamping, d);

    car.tankCapacity = 60;
    // More than 100 percent fills the tank and no further.
    car.SetFuelPercent(150);
    EXPECT_FLOAT_EQ(car.fuel, 60);
    car.SetFuelPercent(25);
    EXPECT_FLOAT_EQ(car.fuel, 15);

    for (int c = 0; c < VehicleClassCount; ++c) {
        car.carType = c;
        EXPECT_EQ(car.HasStandardBody(), c != 4 && c != 10 && c != 11) << c;
    }
}

}  // namespace
