// Pit lane, penalties, flags and gear requests of a car: tables of the rules, and the pit-lane state machine
// run on a bare car in a small world made in code (one speed-limit zone along x with one pit box).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/car_race_step.h"
#include "vehicle/car_damage.h"
#include "race/pit_lane.h"
#include "race/session_keys.h"
#include "race/race_flags.h"
#include "race_fixture.h"
#include "vehicle/vehicle_class.h"
#include "world/world.h"

void InstallRaceHooks();
void RemoveRaceHooks();

namespace {

using namespace racetest;

constexpr double Kmh = 1 / 3.6;

class PacketLog final : public RaceNet {
public:
    void QueueGamePacket(const uint8_t* p, int n) override { queued.emplace_back(p, p + n); }
    std::vector<std::vector<uint8_t>> Of(uint8_t type) const {
        std::vector<std::vector<uint8_t>> out;
        for (const auto& q : queued)
            if (q[0] == type) out.push_back(q);
        return out;
    }
    std::vector<std::vector<uint8_t>> queued;
};

int32_t Fix(double m) { return int32_t(std::lround(m * 65536.0)); }

TEST(PenaltyRules, SpeedingChoosesByMarginAndRaceEnd) {
    struct Case {
        double overKmh;
        bool nearEnd;
        int code;
    } cases[] = {{5, false, DriveThroughNext}, {19.9, false, DriveThroughNext}, {20.1, false, StopGoNext},
                 {25, false, StopGoNext},      {5, true, TimePenalty30},        {25, true, TimePenalty45}};
    for (const Case& c : cases)
        EXPECT_EQ(ChooseSpeedingPenalty(float(c.overKmh * Kmh), c.nearEnd), c.code) << c.overKmh << " " << c.nearEnd;
}

TEST(PenaltyRules, RequestCombinedWithThePendingPenalty) {
    // Rows: the chosen penalty; columns: pending 0..6; 0 in the table asks for nothing.
    const int table[4][7] = {
        /* drive-through */ {1, 0, 1, 0, 3, 0, 0},
        /* stop-go       */ {3, 3, 3, 0, 3, 3, 3},
        /* 30 s          */ {5, 0, 1, 0, 3, 0, 0},
        /* 45 s          */ {6, 3, 3, 0, 3, 6, 0},
    };
    const int choices[4] = {DriveThroughNext, StopGoNext, TimePenalty30, TimePenalty45};
    for (int r = 0; r < 4; ++r)
        for (int pending = 0; pending <= 6; ++pending)
            EXPECT_EQ(CombinePenaltyRequest(choices[r], pending), table[r][pending]) << choices[r] << " " << pending;
    const int severity[7] = {0, 1, 0, 2, 0, 1, 2};
    for (int code = 0; code <= 6; ++code) EXPECT_EQ(PenaltySeverity(code), severity[code]) << code;
}

TEST(PitWork, StagesOfEachWheelAndTheirLengths) {
    struct Case {
        int carClass;
        bool front;
        float side;
        int repair, tyre;
    } cases[] = {{4, false, 0, 2, 3},   {10, true, 0, 8, 9},  {0, false, -1, 4, 5},
                 {0, false, 1, 6, 7},   {0, true, -1, 10, 11}, {0, true, 1, 12, 13}};
    for (const Case& c : cases) {
        int repair = 0, tyre = 0;
        WheelWorkStages(c.carClass, c.front, c.side, repair, tyre);
        EXPECT_EQ(repair, c.repair);
        EXPECT_EQ(tyre, c.tyre);
        EXPECT_EQ(StageSeconds(repair), 6);
        EXPECT_EQ(StageSeconds(tyre), 3);
    }
    EXPECT_EQ(StageSeconds(1), 1);
    EXPECT_EQ(StageSeconds(14), 6);
    EXPECT_EQ(StageSeconds(15), 12);
    EXPECT_EQ(StageSeconds(16), 3);
    EXPECT_EQ(NextWorkStage((1u << 1) | (1u << 5) | (1u << 7), 1), 5);
    EXPECT_EQ(NextWorkStage((1u << 1) | (1u << 5) | (1u << 7), 5), 7);
    EXPECT_EQ(NextWorkStage((1u << 1) | (1u << 5) | (1u << 7), 7), 17);
}

TEST(GearRequests, PerGearboxKind) {
    // Gear bytes: 0 reverse, 1 neutral, 2 first ... highest 7 (sixth gear).
    struct Case {
        int kind;
        uint8_t gear;
        bool up, down;
        float speed;
        uint8_t target;
        uint8_t timer;
    } cases[] = {
        {3, 3, true, false, 10, 4, 100}, {3, 7, true, false, 10, 7, 100}, {3, 3, false, true, 10, 2, 20},
        {3, 1, false, true, 0, 0, 20},   {3, 0, false, true, 0, 0, 20},   {1, 2, true, false, 0, 3, 100},
        {5, 4, false, true, 20, 3, 20},
        // The motorbike box: reverse and neutral stay in neutral going up, first goes to neutral when slow.
        {2, 0, true, false, 0, 1, 100},  {2, 1, true, false, 0, 1, 100},  {2, 2, true, false, 1, 1, 100},
        {2, 2, true, false, 3, 3, 100},  {2, 7, true, false, 30, 7, 100}, {2, 0, false, true, 0, 1, 20},
        {2, 1, false, true, 0, 2, 20},   {2, 2, false, true, 0, 2, 20},   {2, 5, false, true, 0, 4, 20},
        // Both buttons hold the gear.
        {3, 4, true, true, 10, 4, 0},    {2, 1, true, true, 0, 1, 0},
    };
    for (const Case& c : cases) {
        GearRequestState s;
        s.targetGear = c.gear;
        GearButtons b;
        b.up = c.up;
        b.down = c.down;
        StepGearRequests(s, b, c.kind, c.gear, 7, c.speed);
        EXPECT_EQ(s.targetGear, c.target) << c.kind << " gear " << int(c.gear) << " up " << c.up << " down " << c.down;
        EXPECT_EQ(s.shiftTimer, c.timer) << c.kind << " gear " << int(c.gear);
        // Holding the button asks nothing more; releasing it sets the target back to the gear.
        uint8_t afterPress = s.targetGear;
        StepGearRequests(s, b, c.kind, c.gear, 7, c.speed);
        EXPECT_EQ(s.targetGear, afterPress);
        StepGearRequests(s, GearButtons{}, c.kind, c.gear, 7, c.speed);
        EXPECT_EQ(s.targetGear, c.gear);
    }
    // An H-shifter's gear is taken as it is.
    GearRequestState s;
    GearButtons h;
    h.directGear = 5;
    StepGearRequests(s, h, 1, 2, 7, 10);
    EXPECT_EQ(s.targetGear, 5);
}

TEST(Flags, BlueOnAfterFiveChecksOffAtTwo) {
    uint8_t counter = 0;
    std::vector<FlagChange> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(StepBlueCounter(counter, true, false));
    EXPECT_EQ(seen, (std::vector<FlagChange>{FlagChange::None, FlagChange::None, FlagChange::None,
                                             FlagChange::None, FlagChange::On}));
    // Up to 7; at 7 the flag is sent again only for another lapping car.
    EXPECT_EQ(StepBlueCounter(counter, true, false), FlagChange::None);
    EXPECT_EQ(StepBlueCounter(counter, true, false), FlagChange::None);
    EXPECT_EQ(counter, 7);
    EXPECT_EQ(StepBlueCounter(counter, true, false), FlagChange::None);
    EXPECT_EQ(StepBlueCounter(counter, true, true), FlagChange::On);
    EXPECT_EQ(counter, 7);
    // Off when the count falls from 3 to 2.
    std::vector<FlagChange> off;
    for (int i = 0; i < 6; ++i) off.push_back(StepBlueCounter(counter, false, false));
    EXPECT_EQ(off, (std::vector<FlagChange>{FlagChange::None, FlagChange::None, FlagChange::None,
                                            FlagChange::None, FlagChange::Off, FlagChange::None}));
    EXPECT_EQ(counter, 1);
}

TEST(Flags, YellowOnAtThreeOffAtOne) {
    uint8_t counter = 0;
    std::vector<FlagChange> seen;
    for (int i = 0; i < 5; ++i) seen.push_back(StepYellowCounter(counter, true));
    EXPECT_EQ(seen, (std::vector<FlagChange>{FlagChange::None, FlagChange::None, FlagChange::On, FlagChange::None,
                                             FlagChange::None}));
    EXPECT_EQ(counter, 4);
    std::vector<FlagChange> off;
    for (int i = 0; i < 4; ++i) off.push_back(StepYellowCounter(counter, false));
    EXPECT_EQ(off, (std::vector<FlagChange>{FlagChange::None, FlagChange::None, FlagChange::Off, FlagChange::None}));
}

TEST(Flags, LappingDistanceWrapsRoundTheLap) {
    EXPECT_EQ(NodesBehind(10, 5, 100, 8), 5);
    EXPECT_EQ(NodesBehind(2, 97, 100, 8), 5);   // across the finish
    EXPECT_EQ(NodesBehind(10, 1, 100, 8), 0);   // 9 nodes: beyond the race limit
    EXPECT_EQ(NodesBehind(10, 1, 100, 12), 9);  // within the practice limit
    EXPECT_EQ(NodesBehind(10, 10, 100, 8), 0);
    EXPECT_EQ(NodesBehind(10, 11, 100, 8), 0);  // ahead, not behind
}

TEST(ContactNormals, PackFiveBitsPerComponent) {
    // 30720 = 0x7800: the top five bits of +1 are 01111, of -1 (0x8800) 10001.
    struct Case {
        FloatVec3 n;
        uint16_t code;
    } cases[] = {
        {{1, 0, 0}, 0x7800}, {{-1, 0, 0}, 0x8800}, {{0, 1, 0}, 0x03C0}, {{0, -1, 0}, 0x0440},
        {{0, 0, 1}, 0x001E}, {{0, 0, -1}, 0x0022}, {{0, 0, 0}, 0x0000},
        // 0.6 x 30720 = 18432 = 0x4800 -> 01001; 0.8 x 30720 = 24576 = 0x6000 -> 01100.
        {{0.6f, 0.8f, 0}, uint16_t((9 << 11) | (12 << 6))},
    };
    for (const Case& c : cases) EXPECT_EQ(PackDamageDirection(c.n), c.code) << c.n.x << " " << c.n.y << " " << c.n.z;
}

bool gLessonNow = false;  // what the session's lesson check answers

// A small world: a 100 m speed-limit zone along x (80 km/h) around the origin, one pit box at (20, 0).
class PitLane : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRaceTestState();
        InitVehicleClasses();
        InstallRaceNet(&net_);
        InstallRaceHooks();
        Race& race = RaceOfPlayers(1);
        race.raceLength = 10;
        gGame.sessionPhase = 1;
        slot_ = &race.slots[0];
        car_ = slot_->car.get();
        car_->settleCounter = CarSettleSteps;
        zone_.halfAlong = 50;
        zone_.halfAcross = 4;
        zone_.limit = 80;
        zone_.Place();
        world_.zones[0] = &zone_;
        world_.zoneCount = 1;
        world_.zoneRadiusSquared = 1e6f;
        world_.pitBoxes[0] = &box_;
        world_.pitBoxCount = 1;
        world_.splitCount = 2;
        gWorldPtr = &world_;
        car_->stepCount = 5000;
    }
    void TearDown() override {
        world_.zones[0] = nullptr;
        world_.zoneCount = 0;
        world_.pitBoxes[0] = nullptr;
        world_.pitBoxCount = 0;
        gWorldPtr = nullptr;
        RemoveRaceHooks();
        ResetRaceTestState();
    }
    void At(double x, double y, double speed) {
        car_->position = {Fix(x), Fix(y), 0};
        car_->speed = float(speed);
        car_->velocity = {float(speed), 0, 0};
    }
    // One step of the pit lane: the stop state follows the speed, as the car's own stop state would.
    void Step() {
        bool stopped = car_->speed < 0.6f;
        bool changed = stopped != (car_->isStopped != 0);
        car_->isStopped = stopped;
        UpdatePitLane(*car_, 0, 0.01f, changed);
        ++car_->stepCount;
    }
    std::vector<std::vector<uint8_t>> Penalties() const { return net_.Of(66); }

    PacketLog net_;
    World world_;
    TrackZone zone_{0, 0};
    PlacedObject box_{Fix(20), 0};
    PlayerSlot* slot_ = nullptr;
    Car* car_ = nullptr;
};

TEST_F(PitLane, SpeedingAsksForThePenaltyOnceAndNeverLowersIt) {
    // Limit (80 + 1) km/h; 5 km/h over gives a drive-through request with reason 4.
    At(-40, 0, (81 + 5) * Kmh);
    Step();
    ASSERT_EQ(Penalties().size(), 1u);
    EXPECT_EQ(Penalties()[0], (std::vector<uint8_t>{66, 1, DriveThroughNext, 4}));
    EXPECT_EQ(car_->pitState, 1);
    // Still too fast: no further request for the same penalty.
    Step();
    EXPECT_EQ(Penalties().size(), 1u);
    // Faster still: the stop-go is more severe and is asked for.
    At(-30, 0, (81 + 25) * Kmh);
    Step();
    ASSERT_EQ(Penalties().size(), 2u);
    EXPECT_EQ(Penalties()[1][2], StopGoNext);
    // Back to 5 km/h over: a drive-through would be lighter, so nothing is asked.
    At(-20, 0, (81 + 5) * Kmh);
    Step();
    EXPECT_EQ(Penalties().size(), 2u);
    // Under the limit nothing more.
    At(-10, 0, 70 * Kmh);
    Step();
    EXPECT_EQ(Penalties().size(), 2u);
}

// On a layout with its own start the limit holds only for hot laps and in a lesson.
TEST_F(PitLane, ALayoutsOwnStartLiftsTheLimitButForHotLapsAndLessons) {
    struct Case {
        bool layoutStart, hotLapping, lesson;
        bool asked;  // a penalty is asked for
    } cases[] = {{false, false, false, true}, {true, false, false, false}, {true, true, false, true},
                 {true, false, true, true}};
    gSessionKeys.lessonRunning = [] { return gLessonNow; };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.layoutStart << c.hotLapping << c.lesson);
        net_.queued.clear();
        car_->pitState = 0;
        car_->pitLane.requestedPenalty = 0;
        car_->reportedEvents = 0;
        world_.layoutRoute.definesStart = c.layoutStart;
        gRace->hotLapping = c.hotLapping;
        gLessonNow = c.lesson;
        At(-40, 0, (81 + 5) * Kmh);
        Step();
        EXPECT_EQ(Penalties().size(), c.asked ? 1u : 0u);
    }
    world_.layoutRoute.definesStart = false;
    gRace->hotLapping = false;
    gSessionKeys.lessonRunning = nullptr;
    gLessonNow = false;
}

TEST_F(PitLane, NearTheRaceEndSpeedingCostsTime) {
    slot_->reportedLaps = 7;  // 10 laps: three to go
    At(-40, 0, (81 + 25) * Kmh);
    Step();
    ASSERT_EQ(Penalties().size(), 1u);
    EXPECT_EQ(Penalties()[0][2], TimePenalty45);
}

TEST_F(PitLane, EnteringWithAPenaltyToPromoteServesNothing) {
    gSession = new GameSession();
    gSession->localCar = car_;
    slot_->pendingPenalty = DriveThroughNext;
    At(-40, 0, 50 * Kmh);
    Step();
    EXPECT_EQ(car_->pitState, 3);
    EXPECT_EQ(car_->pitLane.reason, 2);
    EXPECT_TRUE(HasMessage("ENTERED the pit lane for no purpose"));
    // Stopping in the box starts no pit stop.
    At(20, 0, 0);
    Step();
    EXPECT_EQ(car_->pitState, 4);
    EXPECT_EQ(car_->pitLane.stage, 0);
    delete gSession;
    gSession = nullptr;
}

TEST_F(PitLane, PitBoxNeedsTheStepCountAndTheRadius) {
    struct Case {
        double offset;
        int32_t step;
        bool stops;
    } cases[] = {{2.4, 2001, true}, {2.6, 2001, false}, {0, 2000, false}, {0, 3000, true}};
    for (const Case& c : cases) {
        car_->pitState = 0;
        car_->pitLane.stage = 0;
        car_->isStopped = 0;
        car_->stepCount = c.step - 1;
        At(10, c.offset, 3);
        Step();
        ASSERT_EQ(car_->pitState, 1);
        At(20, c.offset, 0);
        Step();  // the car stops with its step counter at c.step
        EXPECT_EQ(car_->pitState == 2, c.stops) << c.offset << " " << c.step;
        EXPECT_EQ(car_->pitLane.stage == 1, c.stops);
        At(40, c.offset, 0);
        car_->pitLane.stage = 0;
        car_->pitState = 0;
    }
}

TEST_F(PitLane, StopGoOfNineNinetyNineStepsIsAskedAgainAndOfAThousandIsServed) {
    struct Case {
        int32_t stood;
        std::vector<uint8_t> packet;
    } cases[] = {{999, {66, 1, StopGoNext, 5}}, {1000, {66, 1, 0, 0}}};
    for (const Case& c : cases) {
        net_.queued.clear();
        car_->pitState = 0;
        slot_->pendingPenalty = StopGoNow;
        At(-40, 0, 50 * Kmh);
        Step();
        ASSERT_EQ(car_->pitState, 3);
        At(20, 0, 0);
        Step();  // stops in the box
        ASSERT_EQ(car_->pitState, 4);
        int32_t stoppedAt = car_->pitLane.stopStartStep;
        car_->stepCount = stoppedAt + c.stood;
        At(22, 0, 3);
        Step();  // moves off
        ASSERT_EQ(Penalties().size(), 1u) << c.stood;
        EXPECT_EQ(Penalties()[0], c.packet) << c.stood;
        std::vector<std::vector<uint8_t>> times = net_.Of(76);
        ASSERT_EQ(times.size(), 1u);
        EXPECT_EQ(int32_t(times[0][4] | times[0][5] << 8), c.stood);
        At(200, 0, 3);  // out of the lane
        Step();
    }
}

TEST_F(PitLane, PitStopRunsItsStagesThenRefuels) {
    // A four-wheel car: new rear tyres in the new setup and 50 % fuel at the stop.
    car_->wheelCount = 4;
    const float sides[4] = {-1, 1, -1, 1};
    for (int i = 0; i < 4; ++i) {
        car_->wheels[i].axleIndex = i < 2 ? 0 : 1;
        car_->wheels[i].side = sides[i];
        for (uint8_t& w : car_->wheels[i].wearLevels) w = 7;
    }
    car_->carType = 0;
    car_->tankCapacity = 60;
    car_->fuel = 20;
    car_->setup = &car_->ownSetup;
    slot_->carBlock.setup = car_->ownSetup;
    slot_->carBlock.setup.axles[0].tyreType = uint8_t(car_->ownSetup.axles[0].tyreType + 1);
    slot_->record.fuelPit = 50;
    slot_->record.tyreLimit = 100;
    gSession = new GameSession();
    gSession->localCar = car_;

    At(-40, 0, 50 * Kmh);
    Step();
    At(20, 0, 0);
    Step();
    ASSERT_EQ(car_->pitState, 2);
    EXPECT_EQ(car_->pitLane.workFlags, (1u << 1) | (1u << 5) | (1u << 7) | (1u << 17));
    EXPECT_EQ(car_->pitLane.newTyres[0], slot_->carBlock.setup.axles[0].tyreType);
    EXPECT_EQ(car_->pitLane.newTyres[2], 255);
    // Follow the stages: 1 s stop, 3 s per rear tyre, then refuelling 30 litres at the class rate.
    std::vector<std::pair<int, int32_t>> stages = {{car_->pitLane.stage, car_->stepCount}};
    int32_t start = car_->stepCount;
    for (int i = 0; i < 5000 && car_->pitState == 2; ++i) {
        Step();
        if (car_->pitLane.stage != stages.back().first) stages.push_back({car_->pitLane.stage, car_->stepCount});
    }
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[1].first, 5);
    EXPECT_EQ(stages[2].first, 7);
    EXPECT_EQ(stages[3].first, 17);
    EXPECT_NEAR(stages[1].second - start, 100, 2);
    EXPECT_NEAR(stages[2].second - stages[1].second, 300, 2);
    EXPECT_NEAR(stages[3].second - stages[2].second, 300, 2);
    EXPECT_EQ(car_->pitState, 4);
    EXPECT_FLOAT_EQ(car_->fuel, 50.0f);  // 20 + 50 % of 60, never beyond
    const float rate = gVehicleClasses[0].pitWorkRate;
    EXPECT_NEAR(car_->stepCount - stages[3].second, 30.0f / rate * 100, 3);
    EXPECT_TRUE(HasMessage("Finished refuelling : 50.0 litres"));
    delete gSession;
    gSession = nullptr;
}

// A stop whose only work is the 1 s first stage, with a required stop time: the car stands on the held brake
// until the longer of the two has passed, and the time it stood is reported when it moves off. "Finished pit stop"
// tells the driver, except in a lesson, whose own texts judge the stop.
TEST_F(PitLane, ARequiredStopHoldsTheCarInItsBoxThatLong) {
    struct Case {
        int32_t required;  // hundredths
        int32_t stands;    // steps from the stop to its end
        bool lesson;       // a lesson runs
    } cases[] = {{0, 100, false}, {50, 100, false}, {500, 500, true}, {1234, 1234, false}};
    gSessionKeys.lessonRunning = [] { return gLessonNow; };
    gSession = new GameSession();
    gSession->localCar = car_;
    slot_->record.fuelPit = 0;
    slot_->record.tyreLimit = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.required);
        gLessonNow = c.lesson;
        SetRequiredPitStopTime(c.required);
        net_.queued.clear();
        gRecorder.messages.clear();
        car_->pitState = 0;
        At(-40, 0, 50 * Kmh);
        Step();
        At(20, 0, 0);
        Step();
        ASSERT_EQ(car_->pitState, 2);
        const int32_t stopped = car_->pitLane.stopStartStep;
        int heldSteps = 0;
        for (int i = 0; i < 3000 && car_->pitState == 2; ++i) {
            Step();
            heldSteps += car_->holdBrake;
        }
        EXPECT_EQ(car_->pitState, 4);
        EXPECT_NEAR(car_->stepCount - stopped, c.stands, 1);
        EXPECT_EQ(car_->holdBrake, 0) << "the brake is let go once the stop has lasted";
        if (c.required > 0)
            EXPECT_NEAR(heldSteps, c.required, 1) << "held on the brake from the stop on";
        else
            EXPECT_EQ(heldSteps, 0);
        EXPECT_EQ(HasMessage("Finished pit stop"), !c.lesson);
        car_->stepCount += 20;
        At(22, 0, 3);
        Step();  // moves off
        const std::vector<std::vector<uint8_t>> times = net_.Of(76);
        ASSERT_EQ(times.size(), 1u);
        EXPECT_GE(int32_t(times[0][4] | times[0][5] << 8), c.stands);
        At(200, 0, 3);
        Step();
        car_->stepCount += 3000;  // a later stop is a stop of its own
    }
    gSessionKeys.lessonRunning = nullptr;
    gLessonNow = false;
    SetRequiredPitStopTime(0);
    delete gSession;
    gSession = nullptr;
}

TEST_F(PitLane, LeavingTheLaneServesADriveThroughAndReportsTheReason) {
    slot_->pendingPenalty = DriveThroughNow;
    At(-40, 0, 50 * Kmh);
    Step();
    EXPECT_EQ(car_->pitLane.reason, 3);
    At(60, 0, 50 * Kmh);
    Step();
    EXPECT_EQ(car_->pitState, 0);
    ASSERT_EQ(Penalties().size(), 1u);
    EXPECT_EQ(Penalties()[0], (std::vector<uint8_t>{66, 1, 0, 0}));
    // The reason goes out 250 steps after the last change.
    for (int i = 0; i < 248; ++i) Step();
    EXPECT_TRUE(net_.Of(77).empty());
    Step();
    ASSERT_EQ(net_.Of(77).size(), 1u);
    EXPECT_EQ(net_.Of(77)[0][2], 0);
}

TEST_F(PitLane, YellowFlagForACarComingBackOntoTheTrackOnly) {
    world_.zoneCount = 0;  // no pit zone here
    TrackPath lap;
    lap.flags = 5;
    world_.lapPath = &lap;
    gRace->step = 5000;
    struct Case {
        float lateralSpeed;
        bool flagged;
    } cases[] = {{+5, false}, {-5, true}};
    for (const Case& c : cases) {
        net_.queued.clear();
        car_->pitLane.yellowCounter = 0;
        PathNode& n = car_->progress.interpolatedNode;
        n.dir[0] = 0;
        n.dir[1] = 1;
        n.trackLeft = -6;
        n.trackRight = 6;
        car_->progress.lateral = 8;  // 2 m beyond the right track limit
        car_->isStopped = 0;
        car_->slowSpeedMark = 5;
        car_->velocity = {c.lateralSpeed, 0.5f, 0};  // right of a path along +y is +x
        car_->speed = 5;
        for (int i = 0; i < 3; ++i) CheckYellowFlag(*car_, 0);
        std::vector<std::vector<uint8_t>> flags = net_.Of(70);
        EXPECT_EQ(flags.size(), c.flagged ? 1u : 0u) << c.lateralSpeed;
        if (!flags.empty()) {
            EXPECT_EQ(flags[0][2], 0x82);
        }
    }
    world_.lapPath = nullptr;
}

}  // namespace

namespace {

TEST_F(PitLane, StrongContactsBecomeDamageEventsOnce) {
    car_->mass = car_->massBase.mass = 1000;
    car_->drivetrain.wheelbase = 2.5f;
    ASSERT_TRUE(car_->AllocatePoints(3, 0));
    // Car turned a quarter left: its right axis is world +y, so a world -y push is car -x.
    car_->orientation = {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const float weight = 1000 * 9.81f;
    struct Setup {
        uint8_t state;
        float force;  // along the normal, N
        float depth;  // m
    } points[3] = {{2, 2 * weight, 0.3125f}, {2, 0.5f * weight, 0.3f}, {1, 3 * weight, 0.3f}};
    for (int i = 0; i < 3; ++i) {
        ContactPoint& p = car_->points[i];
        p.state = points[i].state;
        p.normal = {0, -1, 0};
        p.force = {0, -points[i].force, 0};
        p.lastDepth = points[i].depth;
    }
    car_->TakeImpactDamage(0);
    // Only the first point: strong enough and settled in contact. The deformation works over half the
    // wheelbase, 1.25 m, so 0.3125 m is a quarter of it: strength 255 / 4, rounded to 64.
    ASSERT_EQ(car_->eventCount, 1);
    EXPECT_EQ(car_->events[0].code, 0);
    EXPECT_EQ(car_->events[0].priority, 64);
    EXPECT_EQ(car_->events[0].data, PackDamageDirection({-1, 0, 0}));
    EXPECT_EQ(car_->points[0].state, 3);
    EXPECT_EQ(car_->points[1].state, 3);
    EXPECT_EQ(car_->points[2].state, 1);
    // The same contact does not count twice.
    car_->TakeImpactDamage(0);
    EXPECT_EQ(car_->eventCount, 1);
}

TEST_F(PitLane, ACarOutOfTheWorldIsHeld) {
    struct Case {
        double z, speed;
        bool held;
    } cases[] = {{0, 50, false}, {-21, 0, true}, {81, 0, true}, {79, 0, false}, {0, 201, true}};
    for (const Case& c : cases) {
        car_->isHeld = 0;
        car_->position = {Fix(200), Fix(200), Fix(c.z)};
        car_->speed = float(c.speed);
        car_->velocity = {float(c.speed), 0, 0};
        UpdateCarReports(*car_, 0);
        EXPECT_EQ(car_->isHeld != 0, c.held) << c.z << " " << c.speed;
        if (c.held) {
            EXPECT_EQ(car_->velocity.x, 0.0f);
        }
    }
}

TEST_F(PitLane, ToggleRequestsOfMissingEquipmentAreRefused) {
    car_->carType = 10;
    car_->pitLane.starterRequest = 1;
    car_->pitLane.limiterRequest = 1;
    car_->pitLane.tractionRequest = 1;
    car_->settleCounter = 50;
    HandleCarToggleRequests(*car_);
    EXPECT_TRUE(HasMessage("This car does not have a starter motor"));
    EXPECT_TRUE(HasMessage("This car does not have a pit lane speed limiter"));
    EXPECT_TRUE(HasMessage("This car does not have traction control"));
    EXPECT_EQ(gRecorder.sounds, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(car_->settleCounter, 0);
    EXPECT_EQ(car_->pitLane.starterRequest + car_->pitLane.limiterRequest + car_->pitLane.tractionRequest, 0);
    // A car with a limiter on a track with a zone takes the zone's limit; a second press turns it off.
    car_->definitionFlags |= DefinitionZoneLimit;
    car_->pitLane.limiterRequest = 1;
    HandleCarToggleRequests(*car_);
    EXPECT_EQ(car_->speedLimit, 80);
    car_->pitLane.limiterRequest = 1;
    HandleCarToggleRequests(*car_);
    EXPECT_EQ(car_->speedLimit, 0);
    world_.zoneCount = 0;
    car_->pitLane.limiterRequest = 1;
    HandleCarToggleRequests(*car_);
    EXPECT_TRUE(HasMessage("There is no speed limit zone on this track"));
}

}  // namespace
