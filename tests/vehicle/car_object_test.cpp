/*
 * Drives a car's reset checks, position report, race clock, notices, wheel countdown and slot
 * lookup directly, without running a simulation. The fixture puts two built cars in a fake race on
 * a straight path, and the cars reach that race through global service pointers. Each test sets
 * fields on the cars, the fake race or the settings, makes one call and compares exact results.
 * Positions are 16.16 fixed point, so 65536 is one metre, while offsets and speeds are floats.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "support/car_fixtures.h"
#include "support/rigid_fixtures.h"
#include "physics/rigid_body.h"

namespace {

// Answers the car's race queries from plain fields, so a test changes the world by assigning to
// them, even between two calls on the same car.
class RaceSettings : public CarRaceHooks {
public:
    int32_t RaceStartSecond() const override { return startSecond; }
    bool ResetSpotYellowTest() const override { return yellowTest; }
    int32_t startSecond = 0;
    bool yellowTest = false;
};

// RecordNotice has no state of its own, so the lines gather here and outlive a test; a test that
// reads them must clear the list first.
std::vector<std::string> gNoticeLines;
void RecordNotice(MessageKind, const char* text) { gNoticeLines.push_back(text); }

// The bytes are read lowest first. Each is widened to unsigned before its shift, so a top byte of
// 0x80 or more does not shift into a sign bit: 00 00 FD FF gives -196608, which is -3 m.
int32_t ReadI32(const uint8_t* p) {
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

class CarObject : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        gCarServices.race = &settings;
        gPhysicsServices.race = &race;
        BuildTestCar(car);
        BuildTestCar(other);
        // The order sets the slots: car is slot 0 with id 7, other is slot 1 with id 9.
        race.cars = {&car, &other};
        race.ids = {7, 9};
        // A straight path of 40 nodes, 5 m apart along +y: racing width 5 m, drivable width 8 m either side.
        for (int i = 0; i < 40; ++i) {
            PathNode n;
            n.position = {0, i * 5 * 65536, 0};
            n.trackLeft = -5;
            n.trackRight = 5;
            n.outerLeft = -8;
            n.outerRight = 8;
            path.nodes.push_back(n);
        }
        car.follower.path = other.follower.path = &path;
    }
    // The services hold raw pointers to this fixture's members, so they are reset here while those
    // members still exist.
    void TearDown() override {
        ResetPhysicsServices();
        ResetCarServices();
    }
    // Takes metres and leaves the height at zero: At(0.5f, 100) gives x 32768 and y 6553600.
    static FixedVec3 At(float x, float y) { return {RoundToInt32(x * 65536.0), RoundToInt32(y * 65536.0), 0}; }
    // A spot at node `node` on the centre line.
    CarResetSpot Spot(int node) const {
        // The node indexes the path directly, so it must be 0 to 39 here. Node 20 lies at y = 100
        // m.
        CarResetSpot s;
        s.node = node;
        s.position = path.nodes[static_cast<size_t>(node)].position;
        return s;
    }

    RaceSettings settings;
    FakeRace race;
    TrackPath path;
    Car car, other;
};

TEST_F(CarObject, ResetSpotOnThePath) {
    other.SetPosition(At(100, 0));  // far away
    for (int node : {40, -1}) {
        CarResetSpot s = Spot(0);
        // The bad node is set after Spot has built a valid one, since Spot itself would index
        // outside the path. 40 is the first node past the end.
        s.node = node;
        s.offset = 9;
        EXPECT_EQ(car.CheckResetSpot(s, 0), ResetNodeOutOfRange) << node;
        EXPECT_EQ(s.offset, 9) << "the spot is left alone";
        EXPECT_EQ(s.moved, 0);
    }
    struct Case {
        float offset;
        uint8_t moved;
        float offsetAfter;
        uint8_t movedAfter;
    };
    // Half width 0.9 m: inside 4.1 m of the centre the spot stays; beyond it (on the run-off or further out) it
    // is put back on the racing width, 4.1 m from the centre.
    const Case cases[] = {{0, 0, 0, 0}, {4.0f, 0, 4.0f, 0}, {4.5f, 0, 4.1f, 1}, {7, 0, 4.1f, 1},
                          {9, 0, 4.1f, 1}, {-20, 0, -4.1f, 1}, {2, 1, 2, 1}};
    // The limit is 5 m of racing width less the 0.9 m half width, so 4.5 becomes 4.1 and -20
    // becomes -4.1. The last row arrives already marked as moved: its offset of 2 is kept, but its
    // position is still rebuilt from the node and offset, going from x = 0 to x = 2.
    for (const Case& c : cases) {
        CarResetSpot s = Spot(10);
        s.offset = c.offset;
        s.moved = c.moved;
        EXPECT_EQ(car.CheckResetSpot(s, 0), ResetFree) << c.offset;
        EXPECT_NEAR(s.offset, c.offsetAfter, 1e-5f) << c.offset;
        EXPECT_EQ(s.moved, c.movedAfter) << c.offset;
        if (c.movedAfter) {
            EXPECT_NEAR(s.position.x / 65536.0f, c.offsetAfter, 1e-4f) << "right of a path heading +y is +x";
            EXPECT_EQ(s.position.y, 50 * 65536);
        }
    }
}

TEST_F(CarObject, ResetSpotNearOtherCars) {
    struct Case {
        const char* name;
        FixedVec3 otherAt;
        // The collision rows depend on this vector, because direction matters; the yellow flag
        // rows depend on otherSpeed instead.
        FloatVec3 otherVelocity;
        uint8_t recentlyReset;
        FixedVec3 resetAt;
        bool yellowTest;
        int otherNode;
        float otherSpeed;
        int spotNode;
        // Slot left out of the check: 0 is the car being reset, 1 is the other car.
        int skip;
        int expected;
    };
    const FixedVec3 far = At(500, 500);
    const Case cases[] = {
        {"standing on the spot", At(0, 100), {0, 0, 0}, 0, far, false, -1, 0, 20, 0, ResetHitsCar},
        {"20 m away, standing", At(0, 80), {0, 0, 0}, 0, far, false, -1, 0, 20, 0, ResetFree},
        {"20 m away, coming at 5 m/s", At(0, 80), {0, 5, 0}, 0, far, false, -1, 0, 20, 0, ResetHitsCar},
        {"20 m away, leaving at 5 m/s", At(0, 80), {0, -5, 0}, 0, far, false, -1, 0, 20, 0, ResetFree},
        {"reset near the spot", far, {0, 0, 0}, 1, At(0.5f, 100), false, -1, 0, 20, 0, ResetHitsResetCar},
        {"reset elsewhere", far, {0, 0, 0}, 1, At(0, 50), false, -1, 0, 20, 0, ResetFree},
        {"ten nodes ahead of a moving car", far, {0, 0, 0}, 0, far, true, 10, 10, 20, 0, ResetYellowFlag},
        {"ahead across the lap line", far, {0, 0, 0}, 0, far, true, 38, 10, 5, 0, ResetYellowFlag},
        {"31 nodes ahead", far, {0, 0, 0}, 0, far, true, 10, 10, 1, 0, ResetFree},
        {"behind a moving car", far, {0, 0, 0}, 0, far, true, 10, 10, 5, 0, ResetFree},
        {"ahead of a slow car", far, {0, 0, 0}, 0, far, true, 10, 4, 20, 0, ResetFree},
        {"without the world's test", far, {0, 0, 0}, 0, far, false, 10, 10, 20, 0, ResetFree},
        {"the skipped slot", At(0, 100), {0, 0, 0}, 0, far, false, -1, 0, 20, 1, ResetFree},
    };
    // Every field is written for each row because the same two cars are reused. In the yellow flag
    // rows the other car stands far away, so only its node and speed can matter. Nodes ahead wrap
    // at 40: from 38 to 5 is 7 ahead and raises the flag, while from 10 to 5 is 35 ahead and
    // counts as behind. Speeds are compared with a mark of 5, so 10 is moving and 4 is slow.
    for (const Case& c : cases) {
        other.SetPosition(c.otherAt);
        other.velocity = c.otherVelocity;
        other.recentlyReset = c.recentlyReset;
        other.resetPosition = c.resetAt;
        other.follower.node = c.otherNode;
        other.speed = c.otherSpeed;
        other.slowSpeedMark = 5;
        settings.yellowTest = c.yellowTest;
        car.SetPosition(far);
        CarResetSpot s = Spot(c.spotNode);
        EXPECT_EQ(car.CheckResetSpot(s, c.skip == 1 ? 1 : 0), c.expected) << c.name;
    }
    // 30 m away coming at 8 m/s: inside 4 s of its approach, outside 2 s.
    other.SetPosition(At(0, 70));
    // In 4 s the car covers 32 m, more than the 30 m gap; in 2 s it covers only 16 m. The shorter
    // time is passed as the third argument.
    other.velocity = {0, 8, 0};
    other.recentlyReset = 0;
    settings.yellowTest = false;
    CarResetSpot s = Spot(20);
    EXPECT_EQ(car.CheckResetSpot(s, 0), ResetHitsCar);
    EXPECT_EQ(car.CheckResetSpot(s, 0, 2.0f), ResetFree);
}

TEST_F(CarObject, PositionReportBytes) {
    uint8_t report[PositionReportSize];
    // The filler makes a byte that the call fails to write show up as 0xEE instead of a plausible
    // zero.
    std::memset(report, 0xEE, sizeof report);
    report[0] = 80;
    car.follower.node = 12;
    car.timing.laps = 3;
    car.isStopped = 0;
    struct Case {
        float z;
        uint8_t outOfBounds;
    };
    // The heights bracket both limits, half a metre either side of -20 m and 80 m. The extra 7 in
    // y is a tiny fraction of a metre and must survive, so the report has to carry the raw
    // fixed-point value.
    for (Case c : {Case{-20.5f, 1}, Case{-19.5f, 0}, Case{79.5f, 0}, Case{80.5f, 1}}) {
        car.SetPosition({-3 * 65536, 5 * 65536 + 7, RoundToInt32(c.z * 65536.0)});
        car.FillPositionReport(report, 0);
        EXPECT_EQ(report[0], 80) << "the type byte is the caller's";
        EXPECT_EQ(report[1], 7);
        EXPECT_EQ(report[2], 1);
        EXPECT_EQ(report[3], c.outOfBounds) << c.z;
        EXPECT_EQ(ReadI32(report + 4), 12);
        EXPECT_EQ(ReadI32(report + 8), 3);
        EXPECT_EQ(ReadI32(report + 12), -3 * 65536);
        EXPECT_EQ(ReadI32(report + 16), 5 * 65536 + 7);
        EXPECT_EQ(ReadI32(report + 20), car.position.z);
    }
    // Byte 2 is the inverse of isStopped: 1 while the car runs, 0 once it has stopped.
    car.isStopped = 1;
    car.FillPositionReport(report, 0);
    EXPECT_EQ(report[2], 0);
}

TEST_F(CarObject, RaceClockAndStatusRecord) {
    // Start second 7 becomes step 700, at 100 steps a second, while the car's own counter takes
    // the race's current step, 1234.
    settings.startSecond = 7;
    race.step = 1234;
    car.SyncToRaceClock();
    EXPECT_EQ(car.stepCount, 1234);
    EXPECT_EQ(car.timing.lapStartStep, 700);
    EXPECT_EQ(car.timing.raceStartStep, 700);
    EXPECT_EQ(car.timing.raceStartWord, 1);
    EXPECT_EQ(car.timing.nextTimingPoint, 2);

    other.stepCount = 5;
    race.hotLapSession = true;
    other.SyncToRaceClock();
    EXPECT_EQ(other.stepCount, 5) << "a hot-lap session keeps the car's clock";
    EXPECT_EQ(other.timing.raceStartWord, 0);

    CarStatusRecord record;
    record.flags = 3;
    record.lapTime = 4200;
    car.timingState = 0;
    car.ApplyStatusRecord(record, false);
    EXPECT_EQ(car.status.flags, 3);
    // 4900 is the start step 700 plus the record's 4200, so this relies on the SyncToRaceClock
    // call above.
    EXPECT_EQ(car.statusStartStep, 4900);
    EXPECT_EQ(car.timingState, 0);
    // The same record is applied twice; only the second argument differs, and it alone moves
    // timingState to 2.
    car.ApplyStatusRecord(record, true);
    EXPECT_EQ(car.timingState, 2);

    car.timing.lapTimeDisplayWord = 55;
    car.EndQualifying("QUALIFYING OVER");
    EXPECT_EQ(car.timing.finished, 1);
    EXPECT_EQ(car.timing.lapTimeDisplayWord, 0);
    EXPECT_STREQ(car.statusText, "QUALIFYING OVER");
}

TEST_F(CarObject, RefusedResetNotices) {
    gNoticeLines.clear();
    gMessageSink = RecordNotice;
    // Kinds 4 and 0 share the general "too dangerous" text, so both the last kind and zero are
    // covered.
    for (int kind : {1, 2, 3, 4, 0}) AnnounceCarEvent(kind);
    gMessageSink = nullptr;
    const std::vector<std::string> expected = {
        "Can't reset - could hit another car", "Can't reset - could hit a recently reset car",
        "Can't reset - would cause a yellow flag", "Can't reset - too dangerous", "Can't reset - too dangerous"};
    EXPECT_EQ(gNoticeLines, expected);
}

TEST_F(CarObject, TravelCountdownFallsByTheStepDistance) {
    gPhysicsServices.world = FlatTrackWorld();
    // One metre travelled in this step. Wheel 0 drops from 3 m to 2 m; wheel 1 has only 1000 units
    // left, less than the step, and must stop at zero instead of going negative.
    car.stepDistance = 65536;
    car.wheels[0].travelCountdown = 3 * 65536;
    car.wheels[1].travelCountdown = 1000;
    car.VisitWorldObject(nullptr, false, false, false);
    EXPECT_EQ(car.wheels[0].travelCountdown, 2 * 65536);
    EXPECT_EQ(car.wheels[1].travelCountdown, 0);
    EXPECT_EQ(car.wheels[2].travelCountdown, 0);
}

}  // namespace

// A car remembers the slot it was found in; when the field changes it must be found where it is now, or nowhere.
TEST_F(CarObject, PlayerSlotFollowsTheField) {
    Car third;
    BuildTestCar(third);
    EXPECT_EQ(car.FindPlayerSlot(), 0);
    EXPECT_EQ(other.FindPlayerSlot(), 1);
    // The slot remembered for car is still a valid index but now holds third, so checking the
    // range alone would return the wrong car.
    race.cars = {&third, &other, &car};  // the car moves to the last slot, another takes its old one
    EXPECT_EQ(car.FindPlayerSlot(), 2);
    EXPECT_EQ(third.FindPlayerSlot(), 0);
    // Both remembered slots, 2 for car and 1 for other, now lie past the end of a one-car list.
    // other must still be found by searching again.
    race.cars = {&other};  // the car leaves, and the slot it had is gone
    EXPECT_EQ(car.FindPlayerSlot(), -1);
    EXPECT_EQ(other.FindPlayerSlot(), 0);
    // A failed lookup must not stick: once car is back in the field it is found again.
    race.cars = {&other, &car};
    EXPECT_EQ(car.FindPlayerSlot(), 1);
    gPhysicsServices.race = nullptr;
    EXPECT_EQ(car.FindPlayerSlot(), -1);
}
