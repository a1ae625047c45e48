// Every roster car's generated definition loads through the program's loader from a generated game folder, weighs
// what the roster says and settles on a flat track carrying its weight on its wheels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "car_definitions.h"
#include "car_engines.h"
#include "car_figures.h"
#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "support/car_world.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "vehicle/car.h"
#include "physics/rigid_body.h"
#include "vehicle/vehicle_services.h"

namespace {

std::vector<std::string> gShown;

class CarDefinitionContentTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitCarTables();
        ResetRigidBodyGlobals();
        ResetPhysicsServices();
        ResetCarServices();
        ResetCarTables();
        gShown.clear();
        gMessageSink = [](MessageKind, const char* text) { gShown.push_back(text); };
        ASSERT_TRUE(GenerateEngines(dir.Path()));
        ASSERT_TRUE(GenerateCarDefinitions(dir.Path()));
        gShown.clear();
    }
    void TearDown() override {
        ResetVehicleServices();
        gMessageSink = nullptr;
        ResetPhysicsServices();
        ResetCarServices();
        ResetCarTables();
    }
    TempDir dir;
};

bool Finite(const Car& car) {
    const float values[] = {car.velocity.x, car.velocity.y,       car.velocity.z,
                            car.angularMomentum.x, car.angularMomentum.y, car.angularMomentum.z,
                            car.mass,       car.inverseInertia.m[0][0], car.inverseInertia.m[2][2]};
    for (float v : values)
        if (!std::isfinite(v)) return false;
    for (int i = 0; i < car.wheelCount; ++i)
        if (!std::isfinite(car.wheels[i].load) || !std::isfinite(car.wheels[i].spinSpeed)) return false;
    return true;
}

TEST_F(CarDefinitionContentTest, EveryCarLoadsWeighsItsMassAndSettlesOnItsWheels) {
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    gPhysicsServices.world = FlatTrackWorld();
    for (int i = 0; i < CarModelCount; ++i) {
        const CarFigures& figures = CarFiguresTable[i];
        SCOPED_TRACE(figures.code);
        BinaryStream stream;
        int version = 0;
        ASSERT_TRUE(OpenCarDefinition(i, stream, version));
        EXPECT_EQ(version, CarDefinitionVersion);
        Car car;
        CarLoadRequest request;
        request.carCode = CarModels[i].code;
        gShown.clear();
        ASSERT_TRUE(car.ReadDefinition(stream, version, request, false));
        EXPECT_TRUE(gShown.empty()) << gShown.front();  // default setup and colours, engine sound found

        EXPECT_EQ(car.carType, figures.vehicleClass);
        EXPECT_EQ(car.wheelCount, 4);
        EXPECT_NEAR(car.massWithoutBallast.mass, figures.mass, 0.02f * figures.mass);
        const BodyFamilyFigures& body = BodyFamilies[figures.family];
        EXPECT_NEAR(car.drivetrain.wheelbase, body.wheelbase, 1e-4f);
        float frontShare = (car.massWithoutBallast.centre.y + 0.5f * body.wheelbase) / body.wheelbase;
        EXPECT_NEAR(frontShare, figures.frontWeight, 0.02f);
        EXPECT_NEAR(car.axles[0].tyreRadius, figures.wheelRadius, 1e-4f);
        EXPECT_FLOAT_EQ(car.tankCapacity, figures.tankLitres);
        uint8_t wantMask = figures.drive == DriveLayout::Front ? 2 : (figures.drive == DriveLayout::Rear ? 1 : 3);
        EXPECT_EQ(car.driveMask, wantMask);

        car.fuel = 10;
        car.enabled = car.awake = 1;
        for (int step = 0; step < 300; ++step) StepCar(car);
        ASSERT_TRUE(Finite(car));
        // The springs and the wheels' own weight carry the car, and at rest so do the tyre loads of the step's
        // last sub-step: the ground under the wheels must not move within a step. The loads are taken over a
        // second: the car's height is held in steps of 1/65536 m, and at rest a stiff tyre's load dithers by its
        // stiffness times a step or two (HLQ's by 0.3 % of its weight).
        float weight = car.mass * 9.81f, carried = 0;
        double tyres = 0;
        const int meanSteps = 100;
        for (int step = 0; step < meanSteps; ++step) {
            StepCar(car);
            for (int w = 0; w < car.wheelCount; ++w) tyres += car.wheels[w].load;
        }
        tyres /= meanSteps;
        for (int w = 0; w < car.wheelCount; ++w) {
            const Wheel& wheel = car.wheels[w];
            carried += wheel.springRate * wheel.compression - wheel.antiRollForce + wheel.wheelMass * 9.81f;
        }
        EXPECT_NEAR(carried, weight, 0.01f * weight);
        EXPECT_NEAR(tyres, weight, 0.002f * weight);
        EXPECT_LT(car.speed, 0.01f);
        // It rests on its wheels at its ride height, not on its hull or its bump stops.
        for (int w = 0; w < car.wheelCount; ++w) EXPECT_LT(car.wheels[w].compression, car.wheels[w].maxTravel);
        EXPECT_NEAR(float(car.position.z) / 65536.0f, 0.0f, 0.08f);
    }
}

TEST_F(CarDefinitionContentTest, DisplayCarsReadTheDefinitionPartOnly) {
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    for (const CarModelInfo& model : CarModels) {
        SCOPED_TRACE(model.code);
        std::unique_ptr<Car> car = CreateDisplayCar(model.code);
        ASSERT_TRUE(car);
        EXPECT_STREQ(car->code, model.code);
        EXPECT_EQ(car->controlMode, model.controlCode);
        EXPECT_FALSE(car->definitionLoaded);
        EXPECT_EQ(car->definition.setups.size(), 1u);
        EXPECT_EQ(car->wheelCount, 0);
    }
    EXPECT_FALSE(CreateDisplayCar("XYZ"));
}

TEST_F(CarDefinitionContentTest, WritingALoadedDefinitionGivesTheSameFile) {
    ScopedWorkingFolder folder(dir.Path());
    ASSERT_TRUE(folder.Ok());
    for (int i = 0; i < CarModelCount; ++i) {
        SCOPED_TRACE(CarModels[i].code);
        BinaryStream stream;
        int version = 0;
        ASSERT_TRUE(OpenCarDefinition(i, stream, version));
        Car car;
        ASSERT_TRUE(car.ReadDefinition(stream, version, CarLoadRequest{}, false));
        BinaryStream out;
        ASSERT_TRUE(out.Create(nullptr, "copy.veh", CarDefinitionId, CarDefinitionVersion));
        ASSERT_TRUE(car.WriteDefinition(out));
        ASSERT_TRUE(out.Close());
        std::vector<uint8_t> original, copy;
        ASSERT_TRUE(platform::ReadWholeFile(std::string("data/veh/") + CarModels[i].code + ".veh", original));
        ASSERT_TRUE(platform::ReadWholeFile("copy.veh", copy));
        EXPECT_TRUE(original == copy);
    }
}

}  // namespace
