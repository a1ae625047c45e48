#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "car_fixtures.h"
#include "rigid_fixtures.h"
#include "vehicle/physics_world.h"
#include "vehicle/rigid_body.h"

namespace {

class CarTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRigidBodyGlobals();
        ResetPhysicsServices();
        ResetCarServices();
        InitCarTables();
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

}  // namespace
