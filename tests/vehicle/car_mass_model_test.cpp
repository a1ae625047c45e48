#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "support/car_world.h"
#include "vehicle/car.h"
#include "vehicle/definition_fixtures.h"

namespace {

class CarMassModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCarTables();
        ResetCarServices();
    }
    std::unique_ptr<Car> Load(const CarDefinition& d, const CarLoadRequest& request = {}) {
        auto car = std::make_unique<Car>();
        EXPECT_TRUE(LoadDefinition(*car, DefinitionFile(d), request));
        return car;
    }
};

// The demo definition's parts: rods 1.2 m x 100 kg/m twice and a mirrored pair of 2.4 m rails at 50 kg/m; a
// 2000 cc engine (100 kg) and its gearbox (30 kg); two seats of 15 kg (the driver sits 0.37 m off the centre);
// four 15 kg wheels.
constexpr float Rods = 2 * 1.2f * 100 + 2 * 2.4f * 50;
constexpr float Fixed = 100 + 30 + 2 * 15;
constexpr float Wheels = 4 * 15;

TEST_F(CarMassModelTest, TheDefinitionsPartsAddUp) {
    std::unique_ptr<Car> car = Load(DemoDefinition());
    const CarMassBase& m = car->massWithoutBallast;
    EXPECT_NEAR(m.mass, Rods + Fixed + Wheels, 0.01f);
    EXPECT_NEAR(m.sprungMass, Rods + Fixed, 0.01f);
    // First moments along y: the rods cancel; engine, gearbox and the two seats' boxes do not.
    float seats = 2 * (5 * (-0.2f - 0.5f) + 10 * (-0.2f - 0.1f));
    EXPECT_NEAR(m.centre.y, (100 * 1.1f + 30 * 0.5f + seats) / m.mass, 1e-4f);
    EXPECT_NEAR(m.centre.x, 0.0f, 1e-5f);  // everything is mirrored or on the centre line
    // The wheels hang at the setup's base height before they settle.
    float sprungZ = (Rods * 0.3f + 100 * 0.4f + 30 * 0.3f + 2 * (5 * 0.35f + 10 * 0.6f)) / (Rods + Fixed);
    EXPECT_NEAR(m.sprungCentre.z, sprungZ, 1e-4f);
    EXPECT_NEAR(m.centre.z, (sprungZ * (Rods + Fixed) + Wheels * 0.2f) / m.mass, 1e-4f);
    EXPECT_NEAR(car->massLines[0].mass, 120.0f, 0.01f);  // 16.16 points
    EXPECT_NEAR(car->massLines[2].mass, 120.0f, 0.01f);  // each of the two rails
    // The tank: sizes from the engine block and the class's box factor.
    float block[3];
    car->engine.GetBlockSize(block, true);
    float l = 0.33f * (block[0] + block[1] + block[2]) * gVehicleClasses[2].massBoxFactor;
    EXPECT_NEAR(car->tankCapacity, 8000.0f * 1.1f * 0.7f * 0.5f * l * l * l, 1e-3f);
}

TEST_F(CarMassModelTest, TheInertiaIsAboutTheCentreAndInverted) {
    std::unique_ptr<Car> car = Load(DemoDefinition());
    car->fuel = 0;
    car->ComputeMassModel(1);
    car->ComputeMassModel(2);
    const FloatMat3& I = car->inertia;
    for (int i = 0; i < 3; ++i) {
        EXPECT_GT(I.m[i][i], 0.0f);
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(I.m[i][j], I.m[j][i], 1e-2f);
            float product = 0;
            for (int k = 0; k < 3; ++k) product += car->inverseInertia.m[i][k] * I.m[k][j];
            EXPECT_NEAR(product, i == j ? 1.0f : 0.0f, 1e-4f);
        }
    }
    // Mirror symmetry leaves no x products; the terms kept for the step are about the origin.
    EXPECT_NEAR(I.m[0][1], 0.0f, 1e-2f);
    EXPECT_NEAR(I.m[0][2], 0.0f, 1e-2f);
    const CarMassBase& m = car->massWithoutBallast;
    float c2 = m.centre.y * m.centre.y + m.centre.z * m.centre.z;
    EXPECT_NEAR(m.inertia.m[0][0], I.m[0][0] + m.mass * c2, 0.05f);
    // ComputeMassProperties starts from those terms and comes back to the same tensor with no fuel.
    FloatMat3 before = I;
    car->ComputeMassProperties();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(car->inertia.m[i][j], before.m[i][j], 0.05f);
}

TEST_F(CarMassModelTest, ADriverAndThePassengersTheSetupAsksForWeighSeventyEach) {
    CarDefinition d = DemoDefinition();
    d.flags |= DefinitionPassengerRow;
    d.figures.passengerRow = {0.4f, -1.0f, 0.35f};
    struct Case {
        int driver;
        uint8_t passengers;  // setup byte 36
        int people;
        uint8_t mask;
    };
    const Case cases[] = {
        {-1, 0xFF, 0, 0},    // no driver figure: nobody
        {0, 0, 1, 0},        // the driver alone
        {0, 0x01, 2, 0x01},  // beside the driver
        {0, 0xFF, 5, 0x0F},  // every seat (the row is 0.4 m wide each way)
        {0, 0x44, 3, 0x0A},  // the outer rear seats
    };
    const float empty = Rods + Fixed + Wheels + 15;  // the bench
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.passengers));
        d.setups[0].setup.driverAnimation = c.passengers;
        CarLoadRequest request;
        request.driverModel = c.driver;
        std::unique_ptr<Car> car = Load(d, request);
        EXPECT_NEAR(car->massWithoutBallast.mass, empty + 70.0f * float(c.people), 0.02f);
        EXPECT_EQ(car->passengerMask, c.mask);
        if (c.mask & 1) {
            EXPECT_FLOAT_EQ(car->passengerSeats[0].x, 0.37f);
            EXPECT_FLOAT_EQ(car->passengerSeats[0].y, -0.2f);
        }
        if (c.mask & 8) {
            EXPECT_FLOAT_EQ(car->passengerSeats[3].x, 0.4f);
        }
    }
}

TEST_F(CarMassModelTest, HubLinesAndAGivenTankAreTakenAsTheFlagsSay) {
    CarDefinition d = DemoDefinition();
    ModelSurfaceRecord hub = d.modelLinks[0];
    hub.point[0] = -3;
    d.modelLinks.push_back(hub);
    d.flags |= DefinitionTankFigure;
    d.figures.tankFigure = 50;
    std::unique_ptr<Car> car = Load(d);
    EXPECT_NEAR(car->massWithoutBallast.mass, Rods + Fixed + Wheels, 0.01f);
    EXPECT_EQ(car->massLines[3].mass, 0.0f);
    EXPECT_FLOAT_EQ(car->tankCapacity, 50.0f);
    EXPECT_NEAR(car->tankHalfSize.x, std::cbrt(50.0f * 0.0004f) * 0.5f, 1e-6f);
}

TEST_F(CarMassModelTest, AddedMassSitsBetweenTheBallastPoints) {
    CarDefinition d = DemoDefinition();
    d.setups[0].setup.addedMass = 20;
    d.setups[0].setup.addedMassPosition = 25;
    std::unique_ptr<Car> car = Load(d);
    EXPECT_FLOAT_EQ(car->ballastPosition.y, 0.6f - 0.25f * 1.2f);
    EXPECT_NEAR(car->massBase.mass, car->massWithoutBallast.mass + 20.0f, 1e-3f);
}

}  // namespace
