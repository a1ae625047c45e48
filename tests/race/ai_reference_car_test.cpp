// The reference lap an AI lap is judged against measures the car a race drives: the same mass, centre of mass
// and inertia as the car a race loads for a player, its driver on board.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "../../bench/ai_reference.h"
#include "core/car_tables.h"
#include "race/race.h"
#include "support/generated_content.h"
#include "support/race_harness.h"
#include "vehicle/car.h"

namespace {

GeneratedContent gContent;

int ModelOf(const char* code) {
    for (int i = 0; i < CarModelCount; ++i)
        if (std::strcmp(CarModels[i].code, code) == 0) return i;
    return -1;
}

// The same car loaded with no driver: what the reference measured before it loaded the car as a race does.
float DriverlessMass(int model) {
    CarDefinition d;
    if (!MakeCarDefinition(model, d)) return 0;
    Car car;
    CarLoadRequest request;
    request.carCode = CarModels[model].code;
    car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
    return car.massWithoutBallast.mass;
}

// A seated person is two boxes of 35 kg.
constexpr float DriverMass = 70.0f;

TEST(AIReferenceCar, CarriesWhatARacedCarCarries) {
    ASSERT_TRUE(gContent.Ok());
    // The kart, whose driver weighs almost as much as it does, a road car and a single-seater.
    for (const char* code : {"KSK", "ORB", "TSQ"}) {
        SCOPED_TRACE(code);
        const int model = ModelOf(code);
        ASSERT_GE(model, 0);
        float raced = 0, racedY = 0, racedInertia = 0;
        {
            HeadlessRace harness(gContent.Root());
            HeadlessRaceSetup setup;
            setup.cars = 1;
            setup.laps = 1;
            setup.carModels = &model;
            setup.worldName = "Quarrymere";
            std::string error;
            ASSERT_TRUE(harness.Start(setup, error)) << error;
            const Car& car = *gRace->slots[0].car;
            raced = car.massWithoutBallast.mass;
            racedY = car.massWithoutBallast.centre.y;
            racedInertia = car.massWithoutBallast.inertia.m[2][2];
        }
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
        std::unique_ptr<Car> reference = ai_reference::WarmCar(model);
        gPhysicsServices.world = nullptr;
        ResetPhysicsServices();
        ResetCarServices();
        ASSERT_TRUE(reference);
        const CarMassBase& m = reference->massWithoutBallast;
        EXPECT_FLOAT_EQ(m.mass, raced);
        EXPECT_FLOAT_EQ(m.centre.y, racedY);
        EXPECT_FLOAT_EQ(m.inertia.m[2][2], racedInertia);
        EXPECT_NEAR(m.mass - DriverlessMass(model), DriverMass, 0.01f) << "the driver is not on board";
    }
}

}  // namespace
