#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/rigid_fixtures.h"
#include "support/car_fixtures.h"
#include "physics/physics_world.h"
#include "physics/rigid_body.h"

namespace {

class CarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
    }
    void TearDown() override {
        ResetPhysicsServices();
        ResetCarServices();
    }
    static float WheelLoadSum(const Car& car) {
        float sum = 0;
        for (int i = 0; i < car.wheelCount; ++i) sum += car.wheels[i].load;
        return sum;
    }
    static bool AllFinite(const Car& car) {
        const float* v[] = {&car.velocity.x, &car.velocity.y, &car.velocity.z, &car.angularMomentum.x,
                            &car.angularMomentum.y, &car.angularMomentum.z, &car.engine.speed, &car.speed};
        for (const float* f : v)
            if (!std::isfinite(*f)) return false;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                if (!std::isfinite(car.orientation.m[r][c])) return false;
        for (int i = 0; i < car.wheelCount; ++i)
            if (!std::isfinite(car.wheels[i].spinSpeed) || !std::isfinite(car.wheels[i].load)) return false;
        return true;
    }
    static void Settle(Car& car, int steps = 300) {
        for (int i = 0; i < steps; ++i) StepCar(car);
    }
};

TEST_F(CarTest, SettledWheelLoadsCarryTheWeight) {
    Car car;
    BuildTestCar(car);
    Settle(car);
    float weight = car.mass * 9.81f;
    EXPECT_NEAR(WheelLoadSum(car), weight, weight * 0.01f);
    EXPECT_LT(car.speed, 0.01f);
    EXPECT_TRUE(AllFinite(car));
}


TEST_F(CarTest, CoastingInNeutralSlowsWithoutDrift) {
    Car car;
    BuildTestCar(car);
    Settle(car);
    car.velocity = {0, 20, 0};
    for (int i = 0; i < 4; ++i) car.wheels[i].spinSpeed = 20 / car.axles[0].tyreRadius;
    float last = 20;
    for (int i = 0; i < 1000; ++i) {
        StepCar(car);
        ASSERT_LE(car.speed, last + 1e-3f) << "step " << i;
        last = car.speed;
    }
    EXPECT_LT(car.speed, 19.9f);
    EXPECT_GT(car.speed, 10.0f);
    EXPECT_LT(std::fabs(car.position.x / 65536.0f), 0.1f);
    float yaw = std::atan2(-car.orientation.m[0][1], car.orientation.m[1][1]);
    EXPECT_LT(std::fabs(yaw), 0.5f * 3.14159f / 180);
    EXPECT_TRUE(AllFinite(car));
}

// Stopping distance from 30 m/s with the brake pedal held (locked or near-locked wheels).
// `released` reports whether the ABS took brake torque off any wheel on the way.
float BrakingDistance(Car& car, bool abs, bool* released = nullptr) {
    car.velocity = {0, 30, 0};
    for (int i = 0; i < 4; ++i) car.wheels[i].spinSpeed = 30 / car.axles[0].tyreRadius;
    car.absEnabled = abs ? 1 : 0;
    car.controls[ControlBrake] = 65535;
    float startY = car.position.y / 65536.0f;
    bool any = false;
    for (int i = 0; i < 2000 && car.velocity.y > 0.05f; ++i) {
        StepCar(car);
        for (int w = 0; w < car.wheelCount; ++w) any = any || car.drivetrain.absRelease[w] != 0;
    }
    if (released) *released = any;
    return car.position.y / 65536.0f - startY;
}

// The test car's slicks grip 1.50 on tarmac (the tyre type's documented figure); a sliding tyre keeps 0.95 of
// it and a rolling one peaks at 1.15 of it.
constexpr float SlickGrip = 1.50f, SlidingShare = 0.95f, PeakShare = 1.15f;

TEST_F(CarTest, BrakingFromThirtyStopsWithinTheGripBounds) {
    Car car;
    BuildTestCar(car);
    Settle(car);
    float d = BrakingDistance(car, false);
    // Locked wheels slide at the sliding grip; the cool tyres may give up to a tenth less, the air helps a little.
    constexpr float g = 9.81f, v = 30;
    const float locked = v * v / (2 * SlidingShare * SlickGrip * g);
    EXPECT_GT(d, 0.92f * locked);
    EXPECT_LT(d, 1.12f * locked);
    EXPECT_TRUE(AllFinite(car));
}

// The test car's brakes can just lock its wheels. The ABS lets a wheel go once its tread runs a fifth slower
// than the car, by when it has passed its peak grip: it cannot beat sliding by much, but it must not stop the car
// later, and no stop can be shorter than one at the tyres' peak grip.
TEST_F(CarTest, BrakingWithAbsStopsNoLaterThanWithLockedWheels) {
    Car locked, withAbs;
    BuildTestCar(locked);
    BuildTestCar(withAbs);
    Settle(locked);
    Settle(withAbs);
    bool lockedReleased = true, absReleased = false;
    float dLocked = BrakingDistance(locked, false, &lockedReleased);
    float dAbs = BrakingDistance(withAbs, true, &absReleased);
    EXPECT_FALSE(lockedReleased);
    EXPECT_TRUE(absReleased) << "the wheels never locked far enough for the ABS to act";
    EXPECT_LT(withAbs.speed, 0.1f);
    constexpr float g = 9.81f, v = 30;
    EXPECT_GT(dAbs, 0.95f * v * v / (2 * PeakShare * SlickGrip * g));
    EXPECT_LE(dAbs, 1.02f * dLocked);
    EXPECT_TRUE(AllFinite(withAbs));
}

// A steering word below the centre steers left (a positive angle), above it right; a positive yaw rate about
// the up axis turns the car left.
TEST_F(CarTest, ConstantSteerTurnsAtTheGeometricYawRate) {
    struct Case {
        const char* name;
        uint16_t word;
        float sign;  // of the steering angle and the yaw rate
    };
    for (const Case& c : {Case{"left", 0x8000 - 0x0800, 1.0f}, Case{"right", 0x8000 + 0x0800, -1.0f}}) {
        Car car;
        BuildTestCar(car);
        Settle(car);
        car.controls[ControlSteer] = c.word;  // about 1.9 degrees of lock
        car.velocity = {0, 5, 0};
        for (int i = 0; i < 4; ++i) car.wheels[i].spinSpeed = 5 / car.axles[0].tyreRadius;
        for (int i = 0; i < 300; ++i) StepCar(car);
        float delta = car.drivetrain.steerAngle;
        ASSERT_GT(delta * c.sign, 0.01f) << c.name;
        float expected = car.speed * std::tan(delta) / car.drivetrain.wheelbase;
        EXPECT_NEAR(car.GetYawRate(), expected, 0.1f * std::fabs(expected)) << c.name;
        EXPECT_GT(car.velocity.x * -c.sign, 0.0f) << c.name << ": the path bends the other way";
    }
}

TEST_F(CarTest, TwoRunsGiveTheSameHashAtEveryStep) {
    Car a, b;
    BuildTestCar(a);
    BuildTestCar(b);
    for (Car* c : {&a, &b}) {
        c->velocity = {0, 10, 0};
        for (int i = 0; i < 4; ++i) c->wheels[i].spinSpeed = 10 / c->axles[0].tyreRadius;
        c->drivetrain.gear = 2;
        c->engine.Restart();
        c->engine.speed = std::fabs(c->drivetrain.EngineSpeedAtRoadSpeed(10));
    }
    for (int i = 0; i < 10000; ++i) {
        uint16_t steer = static_cast<uint16_t>(0x8000 + ((i / 300) % 2 ? 0x1000 : -0x1000));
        uint16_t throttle = static_cast<uint16_t>((i / 500) % 2 ? 40000 : 0);
        for (Car* c : {&a, &b}) {
            c->controls[ControlSteer] = steer;
            c->controls[ControlThrottle] = throttle;
            c->drivetrain.gear = 2;
            StepCar(*c);
        }
        ASSERT_EQ(a.HashState(), b.HashState()) << "step " << i;
    }
    EXPECT_TRUE(AllFinite(a));
    EXPECT_GT(a.timing.odometer, 100.0f);
}

}  // namespace
