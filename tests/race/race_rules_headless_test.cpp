// The race rules of a car inside a whole headless race on the oval: speeding in the pit lane is penalised by the
// host's own packet loop, a car stopping in its pit box is serviced, and a car cutting through the infield is held
// and put back on the track.
#include <gtest/gtest.h>

#include <cmath>

#include "race/car_progress.h"
#include "race/game_session.h"
#include "race/pit_lane.h"
#include "race/race.h"
#include "vehicle/car.h"
#include "vehicle/wheel.h"
#include "race_content.h"
#include "support/race_harness.h"
#include "world/world.h"

namespace {

constexpr int GreenFrameCap = 3000;

class RaceRules : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(RaceContentFolder().empty());
        harness_ = std::make_unique<HeadlessRace>(RaceContentFolder());
        HeadlessRaceSetup setup;
        setup.cars = 2;
        setup.laps = 10;  // far from the end: speeding costs a drive-through or a stop-go, not time
        std::string error;
        ASSERT_TRUE(harness_->Start(setup, error)) << error;
        world_ = harness_->world();
        // Run to the green light and a little beyond, so the host takes penalties.
        int frames = 0;
        while (world_->raceState != 4 && frames++ < GreenFrameCap) harness_->Frame();
        ASSERT_EQ(world_->raceState, 4);
        for (int i = 0; i < 50; ++i) harness_->Frame();
    }
    void TearDown() override { harness_.reset(); }

    // Takes a car away from its driver: it brakes and stays where it is put.
    Car& Parked(int slot) {
        gRace->slots[slot].ai.reset();
        Car& car = *gRace->slots[slot].car;
        car.controls[ControlThrottle] = 0;
        car.controls[ControlBrake] = 65535;
        car.controls[ControlSteer] = 0x8000;
        return car;
    }
    // Puts a car at (x, y) on the ground it stood on, facing and moving along heading h (rad) at v m/s.
    void Teleport(Car& car, int32_t x, int32_t y, float h, float v) {
        FixedVec3 at = {x, y, car.position.z};
        car.SetPosition(at);
        float c = std::cos(h), s = std::sin(h);
        car.orientation = {{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
        car.velocity = {-s * v, c * v, 0};
        car.angularMomentum = {0, 0, 0};
        car.speed = v;
    }

    std::unique_ptr<HeadlessRace> harness_;
    World* world_ = nullptr;
};

TEST_F(RaceRules, SpeedingInThePitLaneIsPenalised) {
    ASSERT_GE(world_->zoneCount, 1);
    const TrackZone& zone = *world_->zones[0];
    Car& car = Parked(1);
    PlayerSlot& slot = gRace->slots[1];
    ASSERT_EQ(slot.pendingPenalty, 0);
    // 30 m/s (108 km/h) along the lane: 27 km/h over its 81 km/h limit, more than 20 over: a stop-go.
    Teleport(car, zone.x, zone.y, zone.heading - 3.14159265f / 2, 30.0f);
    ASSERT_NE(world_->FindZoneAt(car.position.x, car.position.y), nullptr);
    for (int i = 0; i < 20 && slot.pendingPenalty == 0; ++i) harness_->Frame();
    EXPECT_EQ(slot.pendingPenalty, StopGoNext);
    EXPECT_EQ(car.pitState, 1);  // in the lane, a pit stop still possible
    // The other car, still racing on the track, has nothing pending.
    EXPECT_EQ(gRace->slots[0].pendingPenalty, 0);
}

TEST_F(RaceRules, ACarStoppingInItsPitBoxIsServiced) {
    ASSERT_GE(world_->pitBoxCount, 1);
    const PlacedObject& box = *world_->pitBoxes[0];
    Car& car = Parked(1);
    PlayerSlot& slot = gRace->slots[1];
    slot.record.tyreLimit = 100;  // only worn-out tyres would be changed
    slot.record.fuelPit = 5;      // percent of the tank
    // No stop counts in the first 20 s of the car's steps.
    while (car.stepCount <= PitBoxEarliestStep + 10) harness_->Frame();
    const float fuelBefore = car.fuel;
    Teleport(car, box.x, box.y, box.heading, 2.0f);
    int frames = 0;
    while (car.pitState != 2 && frames++ < 200) harness_->Frame();
    ASSERT_EQ(car.pitState, 2) << "no pit stop started";
    const int32_t started = car.stepCount;
    while (car.pitState == 2 && frames++ < 3000) harness_->Frame();
    EXPECT_EQ(car.pitState, 4);
    // Stage 1 (1 s) and the refuelling: 5 % of the tank more, at the class's rate.
    const float expected = std::min(car.tankCapacity, fuelBefore + 0.05f * car.tankCapacity);
    EXPECT_NEAR(car.fuel, expected, 0.05f);
    EXPECT_GE(car.stepCount - started, 100);
}

// A car with a dented body, a bent wheel and worn tyres stops in its box with a driver who asks for repairs: the
// stop takes its body work and new tyres, and the car leaves with its body and wheels mended and fresh tread.
TEST_F(RaceRules, ADamagedCarStoppingInItsPitBoxIsRepairedAndGetsNewTyres) {
    ASSERT_GE(world_->pitBoxCount, 1);
    const PlacedObject& box = *world_->pitBoxes[0];
    Car& car = Parked(1);
    PlayerSlot& slot = gRace->slots[1];
    slot.record.tyreLimit = 50;   // tyres worn past half their tread are changed
    slot.record.pitStrategy = 1;  // and whatever is damaged is repaired
    slot.record.fuelPit = 0;
    slot.carBlock.setup = *car.setup;  // no new setup: the stop is the repair
    while (car.stepCount <= PitBoxEarliestStep + 10) harness_->Frame();
    // Four dents in the body, a bent rear wheel, worn tread all round.
    for (uint8_t point = 0; point < 4; ++point) ASSERT_EQ(car.QueueEvent(CarEvent{point, 60, 0x7800}), 1);
    Wheel& bent = car.wheels[0];
    bent.damage[DamageBend] = DamageBent;
    bent.bend = 0.005f;  // m, within the cap of 3 % of the tyre radius
    for (int i = 0; i < car.wheelCount; ++i) {
        Wheel& w = car.wheels[i];
        for (uint8_t& level : w.wearLevels) level = 2;
        for (TreadSegment& s : w.segments)
            for (TreadZone& z : s.zones) z.thickness *= 0.4f;
    }
    const float newTread = 0.03f * car.axles[bent.axleIndex == 1 ? 1 : 0].tyreRadius;
    harness_->Frame();  // the dents are replayed onto the body
    ASSERT_EQ(car.eventCount, 4);

    Teleport(car, box.x, box.y, box.heading, 2.0f);
    int frames = 0;
    while (car.pitState != 2 && frames++ < 200) harness_->Frame();
    ASSERT_EQ(car.pitState, 2) << "no pit stop started";
    EXPECT_NE(car.pitLane.workFlags & (1u << 14), 0u) << "body work for four dents";
    EXPECT_NE(car.pitLane.workFlags & (1u << 4 | 1u << 6), 0u) << "a repair stage for the bent rear wheel";
    while (car.pitState == 2 && frames++ < 5000) harness_->Frame();
    ASSERT_EQ(car.pitState, 4);
    EXPECT_EQ(slot.pitStops, 1);
    EXPECT_EQ(car.eventCount, 0) << "the body is mended";
    // The wheel is straight again and back in its place; the load it takes as it snaps back may leave a trace
    // of a bend (hundredths of a millimetre).
    EXPECT_LT(bent.bend, 0.05f * 0.005f);
    EXPECT_EQ(bent.geometry.x, bent.baseGeometry.x);
    EXPECT_EQ(bent.geometry.y, bent.baseGeometry.y);
    for (int i = 0; i < car.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        for (uint8_t level : w.wearLevels) EXPECT_EQ(level, 7) << "wheel " << i;
        EXPECT_NEAR(w.segments[0].zones[1].thickness, newTread, newTread * 0.01f) << "wheel " << i;
    }
}

// A driver without a setup of his own (his slot's record is all zero) races the car's built-in setup; his stop
// changes nothing of it: the zero record is no setup to change to.
TEST_F(RaceRules, ACarRacingItsBuiltInSetupKeepsItThroughAStop) {
    ASSERT_GE(world_->pitBoxCount, 1);
    const PlacedObject& box = *world_->pitBoxes[0];
    Car& car = Parked(1);
    PlayerSlot& slot = gRace->slots[1];
    slot.carBlock.setup = CarSetup{};
    slot.record.tyreLimit = 100;
    slot.record.fuelPit = 0;
    ASSERT_NE(car.setup, nullptr);
    const CarSetup before = *car.setup;
    ASSERT_TRUE(before.Differs(CarSetup{}));
    while (car.stepCount <= PitBoxEarliestStep + 10) harness_->Frame();
    Teleport(car, box.x, box.y, box.heading, 2.0f);
    int frames = 0;
    while (car.pitState != 2 && frames++ < 200) harness_->Frame();
    ASSERT_EQ(car.pitState, 2) << "no pit stop started";
    EXPECT_EQ(car.pitLane.workFlags & (1u << 16), 0u) << "no setup work";
    while (car.pitState == 2 && frames++ < 3000) harness_->Frame();
    ASSERT_EQ(car.pitState, 4);
    EXPECT_EQ(slot.pitStops, 1);
    EXPECT_FALSE(car.setup->Differs(before)) << "the car keeps its built-in setup";
}

TEST_F(RaceRules, ACarCuttingThroughTheInfieldIsHeldAndPutBackOnTheTrack) {
    Car& car = *gRace->slots[1].car;
    const TrackPath& path = *world_->racePath;
    // The middle of the oval is 35 m inside the path, beyond the outer limits by more than 20 m.
    const int node = car.follower.node;
    ASSERT_GE(node, 0);
    const PathNode& n = path.nodes[node];
    const float heading = std::atan2(-n.dir[0], n.dir[1]);
    Teleport(car, world_->worldCentreX, world_->worldCentreY, heading, 15.0f);
    bool held = false;
    int frames = 0;
    for (; frames < 300 && !held; ++frames) {
        harness_->Frame();
        held = car.isHeld != 0;
    }
    ASSERT_TRUE(held);
    EXPECT_LT(CarLateral(car), path.nodes[car.follower.node].outerLeft - 20.0f);
    // Once at rest the held car asks to be reset and is put back within the drivable width.
    for (; frames < 1000 && car.isHeld; ++frames) harness_->Frame();
    EXPECT_EQ(car.isHeld, 0);
    for (int i = 0; i < 20; ++i) harness_->Frame();
    const PathNode& at = path.nodes[car.follower.node];
    EXPECT_GE(CarLateral(car), at.outerLeft);
    EXPECT_LE(CarLateral(car), at.outerRight);
}

}  // namespace
