// Remote cars: the position record's packing, the rules that decide how a record is applied, and a remote car
// following a local car's recorded drive from its position records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "car_definitions.h"
#include "roster_car.h"
#include "core/car_tables.h"
#include "core/vector_maths.h"
#include "support/car_world.h"
#include "support/rigid_fixtures.h"
#include "vehicle/car.h"
#include "vehicle/remote_car.h"

using namespace vecmath;

namespace {

constexpr float Pi = 3.14159265f;

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void PutF(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    Put32(p, u);
}

// A record of a car at `position` facing +y, moving at `speed` along +y; axes and sizes valid.
std::vector<uint8_t> RecordAt(FixedVec3 position, float speed) {
    std::vector<uint8_t> r(RemoteRecordSize, 0);
    r[4] = 0x00;
    r[5] = 0x80;  // steering centred
    r[8] = 1;     // neutral
    Put32(&r[12], uint32_t(position.x));
    Put32(&r[16], uint32_t(position.y));
    Put32(&r[20], uint32_t(position.z));
    r[24] = 0xFF;
    r[25] = 0x7F;  // right axis x = 32767
    r[32] = 0xFF;
    r[33] = 0x7F;  // forward axis y = 32767
    PutF(&r[36], speed);
    Put32(&r[40], PackRecordDirection({0, 1, 0}));
    PutF(&r[44], 0.01f);
    Put32(&r[48], PackRecordDirection({0, 0, 1}));
    return r;
}

class RemoteCar : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        ResetRemoteCarSession();
        gPhysicsServices.world = FlatTrackWorld();
    }
    void TearDown() override {
        ResetRemoteCarSession();
        ResetCarServices();
        ResetPhysicsServices();
    }
    std::unique_ptr<Car> Load(int index) {
        auto car = LoadRosterCar(index, 20);
        if (!car) return nullptr;
        car->ResetState(0, false, 0);
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car->enabled = car->awake = 1;
        return car;
    }
};

// Everything is simulated: the range setting is off.
class SimulateAll : public RemoteCarSession {
public:
    int RemoteCarRange() const override { return 0; }
};

TEST(RemoteRecord, DirectionFieldsUnpackToTheirSignedTenBits) {
    // +511 and -511 in a field give +-size x 511 x 2^22 / 2143289344 (= size x 0.99998).
    const float top = 511.0f * 4194304.0f / 2143289344.0f;
    struct Case {
        uint32_t packed;
        FloatVec3 expected;
    };
    const Case cases[] = {
        {511u << 22, {top, 0, 0}},
        {513u << 22, {-top, 0, 0}},  // 10-bit 1000000001 = -511
        {511u << 12, {0, top, 0}},
        {513u << 12, {0, -top, 0}},
        {511u << 2, {0, 0, top}},
        {513u << 2, {0, 0, -top}},
        {0, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        FloatVec3 v = UnpackRecordDirection(c.packed, 2.0f);
        EXPECT_NEAR(v.x, 2 * c.expected.x, 1e-5f) << std::hex << c.packed;
        EXPECT_NEAR(v.y, 2 * c.expected.y, 1e-5f) << std::hex << c.packed;
        EXPECT_NEAR(v.z, 2 * c.expected.z, 1e-5f) << std::hex << c.packed;
    }
    // A unit vector round trip keeps each component within one 10-bit step (2 / 1024).
    FloatVec3 u = {0.6f, -0.48f, 0.64f};
    FloatVec3 back = UnpackRecordDirection(PackRecordDirection(u), 1.0f);
    EXPECT_NEAR(back.x, u.x, 2.0f / 1024);
    EXPECT_NEAR(back.y, u.y, 2.0f / 1024);
    EXPECT_NEAR(back.z, u.z, 2.0f / 1024);
}

TEST(RemoteRecord, BadRecordsAreRefused) {
    RemoteCarRecord out;
    std::vector<uint8_t> good = RecordAt({0, 0, 0}, 10);
    ASSERT_TRUE(ReadRemoteCarRecord(good.data(), RemoteRecordSize, out));
    EXPECT_FLOAT_EQ(out.speed, 10);
    EXPECT_FALSE(ReadRemoteCarRecord(good.data(), RemoteRecordSize - 1, out));
    struct Case {
        const char* what;
        int offset;
        float value;
    };
    const Case floats[] = {{"NaN speed", 36, std::nanf("")},
                           {"infinite speed", 36, INFINITY},
                           {"speed above 200 m/s", 36, 200.5f},
                           {"negative speed", 36, -1},
                           {"NaN spin", 44, std::nanf("")}};
    for (const Case& c : floats) {
        std::vector<uint8_t> r = good;
        PutF(&r[c.offset], c.value);
        EXPECT_FALSE(ReadRemoteCarRecord(r.data(), RemoteRecordSize, out)) << c.what;
    }
    std::vector<uint8_t> flat = good;
    flat[32] = flat[33] = 0;  // no forward axis
    EXPECT_FALSE(ReadRemoteCarRecord(flat.data(), RemoteRecordSize, out));
    std::vector<uint8_t> parallel = good;
    parallel[30] = 0xFF;
    parallel[31] = 0x7F;  // forward = right
    parallel[32] = parallel[33] = 0;
    EXPECT_FALSE(ReadRemoteCarRecord(parallel.data(), RemoteRecordSize, out));
    std::vector<uint8_t> gear = good;
    gear[8] = 15;
    EXPECT_FALSE(ReadRemoteCarRecord(gear.data(), RemoteRecordSize, out));
    // Positions stay within 10 km of the origin on every axis, the edge included.
    const int32_t edge = 10000 * 65536;
    const struct {
        FixedVec3 at;
        bool read;
    } places[] = {{{edge, -edge, edge}, true}, {{edge + 1, 0, 0}, false}, {{0, -edge - 1, 0}, false},
                  {{0, 0, INT32_MIN}, false}, {{INT32_MAX, 0, 0}, false}};
    for (const auto& p : places) {
        std::vector<uint8_t> r = RecordAt(p.at, 10);
        EXPECT_EQ(ReadRemoteCarRecord(r.data(), RemoteRecordSize, out), p.read) << p.at.x << " " << p.at.y << " " << p.at.z;
    }
}

TEST_F(RemoteCar, RecordsUpToAHundredStepsBehindApplyOlderOnesGoStale) {
    struct Case {
        int32_t behind;
        int32_t state;
        bool placed;
    };
    const Case cases[] = {{0, 0, true}, {100, 0, true}, {101, 1, true}};
    SimulateAll session;
    gRemoteCarSession = &session;
    for (const Case& c : cases) {
        Car car;
        car.SetRemoteMode();
        car.stepCount = 1000;
        std::vector<uint8_t> r = RecordAt({5 * 65536, 7 * 65536, 0}, 0);
        EXPECT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 1000 - c.behind), 0) << c.behind;
        EXPECT_EQ(car.remoteState, c.state) << c.behind;
        EXPECT_EQ(car.enabled, c.state == 0 ? 1 : 0) << c.behind;
        EXPECT_EQ(car.position.x == 5 * 65536, c.placed) << c.behind;
        EXPECT_NEAR(car.secondsSinceNews, c.behind * 0.01f, 1e-6f);
        EXPECT_EQ(car.lastNewsStep, 1000);
    }
    // A record older than the last applied one changes nothing but the news step.
    Car car;
    car.SetRemoteMode();
    car.stepCount = 500;
    std::vector<uint8_t> r = RecordAt({65536, 0, 0}, 0);
    ASSERT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 499), 0);
    std::vector<uint8_t> older = RecordAt({9 * 65536, 0, 0}, 0);
    car.stepCount = 510;
    EXPECT_EQ(car.ApplyInput(older.data(), RemoteRecordSize, 498), 1);
    EXPECT_EQ(car.position.x, 65536);
    EXPECT_EQ(car.lastNewsStep, 510);
}

TEST_F(RemoteCar, AStandingCarKeepsItsOwnPlaceWithinASixteenthOfAMetre) {
    struct Case {
        int32_t dx;
        float speed;
        bool placed;
    };
    const Case cases[] = {{0x1000, 0, false}, {-0x1000, 0.1f, false}, {0x1001, 0, true}, {0, 0.11f, true}};
    for (const Case& c : cases) {
        Car car;
        car.SetRemoteMode();
        car.position = {1000, 2000, 3000};
        car.orientation = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};  // facing -x
        car.stepCount = 10;
        std::vector<uint8_t> r = RecordAt({1000 + c.dx, 2000, 3000}, c.speed);
        ASSERT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 10), 0);
        EXPECT_EQ(car.position.x == 1000 + c.dx, c.placed) << c.dx << " " << c.speed;
        EXPECT_EQ(car.orientation.m[1][1] > 0.99f, c.placed) << c.dx;  // the record faces +y
    }
}

TEST_F(RemoteCar, ControlsComeFromTheRecord) {
    struct Case {
        uint8_t level;
        uint16_t word;
    };
    const Case cases[] = {{0, 0}, {1, 21845}, {2, 43690}, {3, 65535}};
    for (const Case& c : cases) {
        Car car;
        car.SetRemoteMode();
        std::vector<uint8_t> r = RecordAt({0, 0, 0}, 0);
        r[10] = uint8_t(c.level << 4 | c.level << 6);
        r[6] = 255;
        r[7] = 128;
        r[8] = 3 | 0x80;  // second forward gear, hold brake
        r[9] = 0x80;      // traction control off
        ASSERT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 0), 0);
        EXPECT_EQ(car.controls[ControlClutch], c.word);
        EXPECT_EQ(car.controls[ControlHandbrake], c.word);
        EXPECT_EQ(car.controls[ControlThrottle], 65535);
        EXPECT_EQ(car.controls[ControlBrake], 128 * 257);
        EXPECT_EQ(car.drivetrain.gear, 3);
        EXPECT_EQ(car.remoteHoldBrake, 1);
        EXPECT_EQ(car.tcOffRemote, 1);
    }
}

TEST_F(RemoteCar, OnlyCarsNearALocalCarAreSimulated) {
    // Both cars with bounding radius 28 m: at 59 m their gap is 3 m, below 4 m; at 61 m they are too far apart.
    // The viewer watches the local car and the remote one is not among its nearest, so it would run the reduced
    // step (a car in full simulation is always simulated).
    struct Viewing : RemoteCarSession {
        const Car* viewed = nullptr;
        const Car* ViewedCar() const override { return viewed; }
    };
    struct Case {
        float distance;
        bool simulated;
    };
    const Case cases[] = {{59, true}, {61, false}};
    for (const Case& c : cases) {
        Car local, remote;
        local.boundingRadius = remote.boundingRadius = 28;
        remote.SetRemoteMode();
        FakeRace race;
        race.cars = {&local, &remote};
        race.ids = {0, 1};
        gPhysicsServices.race = &race;
        Viewing session;
        session.viewed = &local;
        gRemoteCarSession = &session;
        FixedVec3 at = {RoundToInt32(c.distance * 65536.0), 0, 0};
        std::vector<uint8_t> r = RecordAt(at, 0);
        remote.position = at;
        ASSERT_EQ(remote.ApplyInput(r.data(), RemoteRecordSize, 0), 0);
        EXPECT_EQ(remote.enabled, c.simulated ? 1 : 0) << c.distance;
        EXPECT_EQ(remote.reducedSimulation, 1);
        gPhysicsServices.race = nullptr;
        ResetRemoteCarSession();
    }
}

// A local car drives; its records reach a remote copy five steps late, ten times a second. After each record the
// remote car, caught up to the present, stands where the local car stands; between records it predicts the drive
// from the received controls.
TEST_F(RemoteCar, FollowsARecordedLocalDrive) {
    SimulateAll session;
    gRemoteCarSession = &session;
    auto local = Load(0);
    auto remote = Load(0);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(remote, nullptr);
    remote->SetRemoteMode();
    for (int s = 0; s < 50; ++s) StepCar(*local);
    local->engine.Start();
    local->drivetrain.gear = 4;  // third forward gear
    local->velocity = {0, 15, 0};
    for (int i = 0; i < local->wheelCount; ++i)
        local->wheels[i].spinSpeed = 15.0f / local->axles[local->wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;

    const int Steps = 400, Lag = 5, Every = 10;
    std::vector<std::vector<uint8_t>> records;
    std::vector<FixedVec3> positions;
    std::vector<FloatVec3> forwards;
    remote->stepCount = local->stepCount;
    const int32_t first = local->stepCount;
    for (int s = 0; s < Steps; ++s) {
        // A weaving drive under part throttle.
        local->controls[ControlThrottle] = uint16_t(30000 + 20000 * std::sin(s * 0.013f));
        local->controls[ControlSteer] = uint16_t(0x8000 + 6000 * std::sin(s * 0.02f));
        StepCar(*local);
        std::vector<uint8_t> r(RemoteRecordSize);
        WriteRemoteCarRecord(*local, 1, uint16_t(s), r.data());
        records.push_back(r);
        positions.push_back(local->position);
        forwards.push_back({local->orientation.m[0][1], local->orientation.m[1][1], local->orientation.m[2][1]});
    }
    ASSERT_GT(ToMetres(FixedSub(positions.back(), positions.front())).y, 30.0f);  // the drive went somewhere

    float worstCaughtUp = 0, worstAngle = 0, worstPredicted = 0;
    int applied = 0;
    for (int s = 0; s < Steps; ++s) {
        // Record k describes the local car after its step first + k + 1.
        int k = s - Lag;
        if (k >= 0 && k % Every == 0) {
            ASSERT_EQ(remote->ApplyInput(records[k].data(), RemoteRecordSize, first + k + 1), 0);
            ++applied;
            EXPECT_EQ(remote->enabled, 1);
            EXPECT_EQ(remote->reducedSimulation, 0);
            // Caught up by Lag steps: where the local car was after its step first + s.
            const FixedVec3& live = positions[s - 1];
            float d = std::sqrt(LengthSquared(ToMetres(FixedSub(remote->position, live))));
            FloatVec3 f = {remote->orientation.m[0][1], remote->orientation.m[1][1], remote->orientation.m[2][1]};
            float angle = std::acos(std::fmin(1.0f, Dot(f, forwards[s - 1])));
            worstCaughtUp = std::fmax(worstCaughtUp, d);
            worstAngle = std::fmax(worstAngle, angle);
        }
        StepCar(*remote);
        if (applied > 0) {
            float d = std::sqrt(LengthSquared(ToMetres(FixedSub(remote->position, positions[s]))));
            worstPredicted = std::fmax(worstPredicted, d);
        }
    }
    EXPECT_GT(applied, 30);
    EXPECT_LT(worstCaughtUp, 0.1f);
    EXPECT_LT(worstAngle, 1.0f * Pi / 180);
    // Between records (at most 15 steps from the last exact state) the prediction stays within half a metre.
    EXPECT_LT(worstPredicted, 0.5f);
}

}  // namespace

namespace {

// A peer picks how late its records are; the catch-up work of one race step is bounded over all remote cars, and
// a car past the bound is moved along its velocity instead.
TEST_F(RemoteCar, CatchUpWorkPerRaceStepIsBounded) {
    SimulateAll session;
    gRemoteCarSession = &session;
    FakeRace race;
    race.step = 777;
    gPhysicsServices.race = &race;
    const int cars = RemoteCatchUpBudget / 100 + 1;
    int advancedExactly = 0;
    for (int i = 0; i < cars; ++i) {
        Car car;
        car.SetRemoteMode();
        car.stepCount = 1100;
        std::vector<uint8_t> r = RecordAt({0, 0, 65536}, 10.0f);
        ASSERT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 1000), 0);
        // Moved along its velocity for one second: exactly 10 m (the record's direction packs +y to 0.99998).
        float y = car.position.y / 65536.0f;
        bool exact = std::fabs(y - 10.0f) < 0.001f && car.position.z == 65536;
        if (exact) ++advancedExactly;
        EXPECT_EQ(exact, i == cars - 1) << i << " " << y;
    }
    EXPECT_EQ(advancedExactly, 1);
    // The next race step has a full budget again.
    race.step = 778;
    Car car;
    car.SetRemoteMode();
    car.stepCount = 1100;
    std::vector<uint8_t> r = RecordAt({0, 0, 65536}, 10.0f);
    ASSERT_EQ(car.ApplyInput(r.data(), RemoteRecordSize, 1000), 0);
    EXPECT_NE(car.position.z, 65536);  // simulated: it fell onto the road
    gPhysicsServices.race = nullptr;
}

}  // namespace
