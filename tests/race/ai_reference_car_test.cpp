// The reference lap an AI lap is judged against measures the car a race drives: the same mass, centre of mass
// and inertia as the car a race loads for a player, its driver on board.
#include <gtest/gtest.h>

#include <cmath>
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
        const int model = CarIndexFromCode(code);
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

// What a circle shows a car holding, the car holds: driven round the same circle at the speed at which the circle
// asks that sideways figure of it (sqrt(held x radius)), no faster asked of it, it stays on the circle for ten
// seconds at nearly that speed (the test driver lifts a little each time the front runs wide). A single-seater with
// wings and a heavy saloon, both of which swing about a 30 m circle for long once past their grip, half seconds of
// the swing within the circle's band. (The best half second's own speed is no such speed: the car may be running
// wide within the band, its velocity turning less than the circle asks, TSQ's by 5 % at 20.8 m/s.)
TEST(AIReferenceCar, HoldsTheBendItsCircleShows) {
    for (const char* code : {"TSQ", "HLV"}) {
        SCOPED_TRACE(code);
        const int model = CarIndexFromCode(code);
        ASSERT_GE(model, 0);
        constexpr double Radius = 30;
        const auto [measuredAt, held, slid] = ai_reference::MeasureFlatCircle(model, Radius);
        ASSERT_GT(held, 0.0f);
        const float speed = std::sqrt(held * float(Radius));
        {
            ai_reference::CircleDrive drive(model, Radius);
            ASSERT_TRUE(drive.car);
            drive.driver->cruiseSpeed = speed;
            int caughtUp = -1;
            double farthest = 0, sum = 0;
            int n = 0;
            for (int step = 0; step < 6000; ++step) {
                ASSERT_GE(drive.driver->Drive(*drive.car), 0) << "lost the circle at step " << step;
                StepCar(*drive.car);
                const double v = std::hypot(drive.car->velocity.x, drive.car->velocity.y);
                if (caughtUp < 0 && v > speed - 0.5) caughtUp = step;
                if (caughtUp < 0) continue;
                farthest = std::max(farthest, std::fabs(drive.Distance() - Radius));
                sum += v;
                ++n;
                if (step - caughtUp >= 1000) break;
            }
            ASSERT_GE(caughtUp, 0) << "never reached " << speed << " m/s";
            EXPECT_LT(farthest, 2.0) << "at " << speed << " m/s, " << held << " m/s^2";
            EXPECT_GT(sum / n, 0.97 * speed) << "the car could not keep the speed";
        }
        gPhysicsServices.world = nullptr;
    }
    ResetCarTestState();
}

// The sideways table below its smallest circle is a prediction: a 20 m circle, the radius of the tightest
// hairpins the AI's lines take, measured apart from the table, shows what it says at that speed. A winged
// single-seater, whose grip falls with its downforce as it slows, and a saloon without wings.
TEST(AIReferenceCar, SidewaysTablePredictsASmallerCircle) {
    for (const char* code : {"TSQ", "HLV"}) {
        SCOPED_TRACE(code);
        const int model = CarIndexFromCode(code);
        ASSERT_GE(model, 0);
        const CarEnvelope e = ai_reference::MeasureEnvelope(model);
        const auto [speed, held, slid] = ai_reference::MeasureFlatCircle(model, 20);
        gPhysicsServices.world = nullptr;
        ResetCarTestState();
        ASSERT_GT(held, 0.0f);
        const float predicted = CarEnvelope::At(e.lateral, speed);
        EXPECT_NEAR(predicted, held, 0.06f * held) << "at " << speed << " m/s";
    }
}

// The physical bound lies above all the car does: what the test driver drew from it on a flat road with the
// physics step (steady circles, full throttle from rest and rolling, full braking at a range of pedals) exceeds
// the bound sideways at no speed, the car gains no speed band sooner and stops from no speed shorter than the bound
// lets it, and its top speed stays under the bound's. (The best tenth of a second in a band can pass the power:
// an upshift gives the engine's spin to the wheels.) A winged single-seater, a heavy saloon, the light two-seater
// that held the most sideways for its design grip, and the kart (rear brakes only, one ratio).
TEST(AIReferenceCar, BoundLiesAboveWhatTheCarDoes) {
    for (const char* code : {"TSQ", "HLV", "PQS", "KSK"}) {
        SCOPED_TRACE(code);
        const int model = CarIndexFromCode(code);
        ASSERT_GE(model, 0);
        const CarEnvelope bound = ai_reference::BoundEnvelope(model);
        const CarEnvelope measured = ai_reference::MeasureEnvelope(model);
        ASSERT_GT(measured.topSpeed, 0.0f);
        EXPECT_LE(measured.topSpeed, bound.topSpeed);
        // Seconds from 1 m/s and metres to a stop, in 1 m/s steps.
        double boundTime = 0, measuredTime = 0, boundStop = 0, measuredStop = 0;
        for (int v = 1; v < int(measured.topSpeed); ++v) {
            SCOPED_TRACE(v);
            const float mid = float(v) + 0.5f;
            EXPECT_LE(CarEnvelope::At(measured.lateral, float(v)), CarEnvelope::At(bound.lateral, float(v)));
            boundTime += 1 / CarEnvelope::At(bound.accelerate, mid);
            measuredTime += 1 / CarEnvelope::At(measured.accelerate, mid);
            EXPECT_GE(measuredTime, boundTime) << "reached " << v + 1 << " m/s sooner than the bound";
            boundStop += mid / CarEnvelope::At(bound.decelerate, mid);
            measuredStop += mid / CarEnvelope::At(measured.decelerate, mid);
            EXPECT_GE(measuredStop, boundStop) << "stopped from " << v + 1 << " m/s shorter than the bound";
        }
    }
}

}  // namespace
