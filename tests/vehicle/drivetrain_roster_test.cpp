// Every roster car rolling on a flat road in a gear: its engine turns at its wheels' speed times the car's
// overall ratio, whichever axles drive, and the parts of the program that predict the engine from the road agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "car_figures.h"
#include "roster_car.h"
#include "support/car_world.h"

namespace {

class RosterDrivetrain : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
    }
    void TearDown() override {
        ResetPhysicsServices();
        ResetCarServices();
    }

    // The car settled on the road facing +y, engine running, in the gear (byte: 2 first; the top gear when the car
    // has fewer), rolling at the road speed that the car's own ratios put at `engineShare` of its rev limit.
    std::unique_ptr<Car> Rolling(float engineShare, int gear) {
        auto car = LoadRosterCar(GetParam(), 20);
        if (!car) return nullptr;
        car->ResetState(0, false, 0);
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car->enabled = car->awake = 1;
        for (int i = 0; i < 100; ++i) StepCar(*car);
        car->engine.Start();
        Drivetrain& d = car->drivetrain;
        d.gear = uint8_t(std::max(2, std::min(gear, d.gearSlotCount - 1)));
        const float overall = d.gearRatios[d.gear] * d.finalDrive;
        const float v = engineShare * car->engine.revLimit * car->axles[0].tyreRadius / overall;
        car->velocity = {0, v, 0};
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].spinSpeed = v / car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;
        return car;
    }

    static float DrivenMeanSpin(const Car& car) {
        float sum = 0;
        int n = 0;
        for (int i = 0; i < car.wheelCount; ++i)
            if (car.wheels[i].driven) {
                sum += car.wheels[i].spinSpeed;
                ++n;
            }
        return n ? sum / float(n) : 0.0f;
    }
};

// Off the throttle the tyres hardly slip, so the engine, the driven wheels and the road agree through the ratio.
TEST_P(RosterDrivetrain, EngineTurnsAtTheWheelsSpeedTimesTheOverallRatio) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    auto car = Rolling(0.3f, 3);
    ASSERT_TRUE(car) << figures.code;
    for (int i = 0; i < 100; ++i) StepCar(*car);
    const Drivetrain& d = car->drivetrain;
    const float overall = d.gearRatios[d.gear] * d.finalDrive;
    const float engine = car->engine.speed;
    ASSERT_GT(engine, car->engine.idleSpeed) << figures.code;
    EXPECT_NEAR(engine, DrivenMeanSpin(*car) * overall, 0.02f * engine)
        << figures.code << " drive " << int(figures.drive);
    EXPECT_NEAR(engine, d.EngineSpeedAtRoadSpeed(car->speed), 0.03f * engine)
        << figures.code << " drive " << int(figures.drive);
}

// Traction control compares the engine with the undriven wheels through the ratio: it leaves the throttle alone
// while the driven wheels slip less than its target.
TEST_P(RosterDrivetrain, TractionControlLeavesAGrippingCarItsThrottle) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    if (figures.drive == DriveLayout::Four) GTEST_SKIP() << "no undriven wheel to compare with";
    auto car = Rolling(0.5f, 4);
    ASSERT_TRUE(car) << figures.code;
    ASSERT_TRUE(car->setup);
    const float target = float(car->setup->tcSlipTarget) * 0.001f;
    if (car->velocity.y <= 1.5f * float(car->setup->tcMinSpeed)) GTEST_SKIP() << "below the aid's working speed";
    car->aidFlags |= 1;
    car->controls[ControlThrottle] = 20000;  // a part throttle that the tyres carry
    const float pedal = 20000.0f / 65535.0f;
    int judged = 0;
    float least = 1;  // the least throttle the engine got, as a share of the pedal
    for (int i = 0; i < 150; ++i) {
        StepCar(*car);
        if (i < 20) continue;  // the pedal takes a moment to go down
        bool gripping = true;
        for (int w = 0; w < car->wheelCount; ++w)
            if (car->wheels[w].driven && car->wheels[w].slip > 0.5f * target) gripping = false;
        if (!gripping) continue;
        ++judged;
        least = std::min(least, car->engine.throttle / pedal);
    }
    ASSERT_GT(judged, 50) << figures.code;
    EXPECT_GT(least, 0.99f) << figures.code << " drive " << int(figures.drive);
}

INSTANTIATE_TEST_SUITE_P(Roster, RosterDrivetrain, ::testing::Range(0, CarModelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(CarFiguresTable[info.param].code);
                         });

}  // namespace
