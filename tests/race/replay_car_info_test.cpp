// The car info file: a car set up in code with known geometry, engine, drivetrain and wheels gives the figures worked
// out by hand at their offsets; the drive-flags byte for each seat arrangement; a three-wheeled car; unsafe codes and
// folders that cannot be written.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/message_sink.h"
#include "platform/system/files.h"
#include "race/car_info_file.h"
#include "race/race_services.h"
#include "race/raf_file.h"
#include "support/temp_dir.h"
#include "vehicle/car.h"

namespace {

constexpr float Degree = 3.14159265358979323846f / 180.0f;

float F32At(const std::vector<uint8_t>& d, size_t at) {
    float v;
    std::memcpy(&v, &d[at], 4);
    return v;
}
int32_t I32At(const std::vector<uint8_t>& d, size_t at) {
    return int32_t(uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24);
}
bool AllZero(const std::vector<uint8_t>& d, size_t at, size_t n) {
    for (size_t i = at; i < at + n; ++i)
        if (d[i]) return false;
    return true;
}

std::vector<std::string> gShown;
void Collect(MessageKind, const char* text) { gShown.push_back(text); }

// A car standing turned a quarter left (its forward axis along world -x) at (100, 50, 2) m, with every figure the
// file carries set to a value of its own.
struct InfoCar {
    Car car;
    CarSetup setup{};

    InfoCar() {
        std::memcpy(car.code, "QRS", 4);
        car.definitionLoaded = true;
        car.orientation = FloatMat3{{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}};
        car.position = {100 * 65536, 50 * 65536, 2 * 65536};
        car.referenceForward = 1.5f;
        car.referenceUp = 0.25f;
        car.centreOfMass = {0, -0.2f, 0.3f};
        car.sprungMassCentre = {0.1f, 0.5f, 0.45f};
        car.aero[0].flags = 1;
        car.aero[0].position = {0, -2.0f, 0.9f};
        car.aero[0].liftScale = -2.5f;
        car.aero[0].dragScale = 0.8f;
        car.aero[2].flags = 1;
        car.aero[2].position = {0, 0, 0.5f};
        car.aero[2].fixedLift = -0.3f;
        car.aero[2].fixedDrag = 0.35f;
        car.inertia = FloatMat3{{{400, 0, 0}, {0, 1500, 0}, {0, 0, 1700}}};
        car.engine.maxNetTorque = 400;
        car.engine.maxNetTorqueSpeed = 5000.0f * 2.0f * 3.14159265f / 60.0f;
        car.engine.maxPower = 300000;
        car.engine.maxPowerSpeed = 7000.0f * 2.0f * 3.14159265f / 60.0f;
        car.fuel = 40;
        car.mass = 1250;
        car.drivetrain.wheelbase = 2.6f;
        car.gearCount = 7;  // reverse, neutral and five forward gears
        const float ratios[7] = {-3.2f, 0, 3.5f, 2.4f, 1.8f, 1.4f, 1.1f};
        for (int g = 0; g < 7; ++g) car.drivetrain.gearRatios[g] = ratios[g];
        car.drivetrain.gearRatios[7] = 0.9f;  // a slot beyond the car's gears is not written
        car.drivetrain.finalDrive = 4.1f;
        car.drivetrain.driveLayout = 3;
        car.drivetrain.driveFactor = 4;
        car.centreSplit = 0.4f;
        setup.parallelSteer = 30;
        setup.brakeTorque = 1800;
        setup.brakeBalance = 62;
        car.setup = &setup;
        car.axles[0].tyreType = 2;
        car.axles[1].tyreType = 5;
        car.axles[1].tyreRadius = 0.31f;
        car.axles[1].tyreWidth = 0.225f;
        // Stored rear left, front right, front left, rear right.
        const struct {
            int axle;
            float side, x, y;
        } wheels[4] = {{0, -1, -0.75f, -1.4f}, {1, 1, 0.78f, 1.2f}, {1, -1, -0.78f, 1.2f}, {0, 1, 0.75f, -1.4f}};
        car.wheelCount = 4;
        for (int i = 0; i < 4; ++i) {
            Wheel& w = car.wheels[i];
            w.axleIndex = wheels[i].axle;
            w.side = wheels[i].side;
            w.lateralPosition = wheels[i].x;
            w.geometry.y = wheels[i].y;
            w.baseHeight = 0.3f;
            w.wheelMass = 10.0f + float(i);
            w.springRate = 50000;
            w.airMass = 0.02f;
            w.airHeat = 0.02f * 1005.0f * (273.15f + 30.0f);  // 30 degrees C
        }
        car.wheels[3].springRate = 0.0005f;  // too soft to give a compliance
        // The front left wheel's steering axis leans 6 degrees back and 10 degrees in; its top leans 2 degrees in.
        Wheel& fl = car.wheels[2];
        const float sx = std::tan(10 * Degree), sy = -std::tan(6 * Degree), n = std::sqrt(sx * sx + sy * sy + 1);
        fl.steeringAxis = {sx / n, sy / n, 1 / n};
        fl.spinAxis = {std::cos(2 * Degree), 0, -std::sin(2 * Degree)};
    }
};

constexpr size_t Wheels = 384;

TEST(CarInfoFile, AKnownCarGivesItsFiguresAtTheirPlaces) {
    InfoCar c;
    const std::vector<uint8_t> d = BuildCarInfo(c.car);
    ASSERT_EQ(d.size(), 896u);
    EXPECT_EQ(std::string(d.begin(), d.begin() + 6), "QZT_CI");
    EXPECT_EQ(d[6] << 8 | d[7], 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&d[8])), "QRS");
    EXPECT_EQ(d[11], 0);
    EXPECT_EQ(d[12], 1) << "a defined car with no seat flags";
    EXPECT_EQ(F32At(d, 16 + 4), -1.0f) << "orientation row by row";
    EXPECT_EQ(F32At(d, 16 + 12), 1.0f);
    // Reference point: (100, 50, 2) + (-1.5, 0, 0.25); centre of mass: (100, 50, 2) + (0.2, 0, 0.3), in 16.16.
    EXPECT_EQ(I32At(d, 52), 6455296);
    EXPECT_EQ(I32At(d, 56), 3276800);
    EXPECT_EQ(I32At(d, 60), 147456);
    EXPECT_EQ(I32At(d, 64), 6566707);
    EXPECT_EQ(I32At(d, 68), 3276800);
    EXPECT_EQ(I32At(d, 72), 150733);
    EXPECT_NEAR(F32At(d, 80), -1.7f, 1e-6);
    EXPECT_NEAR(F32At(d, 84), 0.05f, 1e-6);
    EXPECT_NEAR(F32At(d, 88), 0.1f, 1e-6);
    EXPECT_NEAR(F32At(d, 92), -1.0f, 1e-6);
    EXPECT_NEAR(F32At(d, 96), 0.2f, 1e-6);
    EXPECT_TRUE(AllZero(d, 100, 28));
    // Aerodynamic elements: the rear wing 3.5 m behind and 0.65 m above the reference point; the front wing off.
    EXPECT_NEAR(F32At(d, 132), -3.5f, 1e-6);
    EXPECT_NEAR(F32At(d, 136), 0.65f, 1e-6);
    EXPECT_EQ(F32At(d, 140), -2.5f);
    EXPECT_EQ(F32At(d, 144), 0.8f);
    EXPECT_TRUE(AllZero(d, 148, 20));
    EXPECT_NEAR(F32At(d, 172), -1.5f, 1e-6);
    EXPECT_EQ(F32At(d, 180), -0.3f);
    EXPECT_EQ(F32At(d, 184), 0.35f);
    EXPECT_TRUE(AllZero(d, 188, 20));
    EXPECT_EQ(F32At(d, 208), 400.0f);
    EXPECT_EQ(F32At(d, 224), 1500.0f);
    EXPECT_EQ(F32At(d, 240), 1700.0f);
    // Engine figures in rpm.
    EXPECT_EQ(F32At(d, 256), 400.0f);
    EXPECT_NEAR(F32At(d, 260), 5000.0f, 0.01f);
    EXPECT_EQ(F32At(d, 264), 300000.0f);
    EXPECT_NEAR(F32At(d, 268), 7000.0f, 0.01f);
    EXPECT_EQ(F32At(d, 272), 40.0f);
    EXPECT_EQ(F32At(d, 276), 1250.0f);
    EXPECT_EQ(F32At(d, 280), 2.6f);
    // The front axle 1.4 m ahead of the centre of mass on a 2.6 m wheelbase: 1 - 1.4 / 2.6.
    EXPECT_NEAR(F32At(d, 284), 0.4615385f, 1e-6);
    EXPECT_EQ(d[288], 5);
    EXPECT_EQ(d[289], 3);
    EXPECT_EQ(F32At(d, 292), 0.4f) << "four-wheel drive gives its centre split";
    EXPECT_EQ(F32At(d, 296), 4.0f);
    EXPECT_EQ(F32At(d, 304), -3.2f) << "reverse first";
    EXPECT_EQ(F32At(d, 308), 3.5f);
    EXPECT_EQ(F32At(d, 324), 1.1f);
    EXPECT_EQ(F32At(d, 328), 0.0f) << "no sixth gear";
    EXPECT_EQ(F32At(d, 332), 0.0f);
    EXPECT_EQ(F32At(d, 336), 4.1f);
    EXPECT_NEAR(F32At(d, 352), 0.7f, 1e-6) << "30 % parallel steering is 70 % Ackermann";
    EXPECT_EQ(F32At(d, 356), 1800.0f);
    EXPECT_NEAR(F32At(d, 360), 0.62f, 1e-6);
    EXPECT_TRUE(AllZero(d, 364, 20));

    // Wheels: front -1, front +1, rear -1, rear +1 whatever order the car holds them in.
    const float masses[4] = {12, 11, 10, 13};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(F32At(d, Wheels + 128 * k + 28), masses[k]) << "record " << k;
    const size_t fl = Wheels;
    EXPECT_EQ(d[fl], 5) << "the front axle's tyre type";
    EXPECT_EQ(d[Wheels + 256], 2);
    EXPECT_NEAR(F32At(d, fl + 8), 30.0f, 1e-3) << "air temperature, degrees C";
    EXPECT_NEAR(F32At(d, fl + 16), -0.78f, 1e-6) << "position from the reference point";
    EXPECT_NEAR(F32At(d, fl + 20), -0.3f, 1e-6);
    EXPECT_NEAR(F32At(d, fl + 24), 0.05f, 1e-6);
    EXPECT_EQ(F32At(d, fl + 32), 0.31f);
    EXPECT_EQ(F32At(d, fl + 36), 0.225f);
    EXPECT_NEAR(F32At(d, fl + 64) / Degree, 6.0f, 1e-3) << "caster";
    EXPECT_NEAR(F32At(d, fl + 68) / Degree, 10.0f, 1e-3) << "steering axis inclination";
    EXPECT_NEAR(F32At(d, fl + 72) / Degree, -2.0f, 1e-3) << "camber, top leaning in";
    EXPECT_NEAR(F32At(d, fl + 96), 1.0f / 50000.0f, 1e-12) << "compliance of a 50000 N/m spring";
    EXPECT_EQ(F32At(d, fl + 100), 50000.0f);
    EXPECT_TRUE(AllZero(d, fl + 104, 24));
    EXPECT_EQ(F32At(d, Wheels + 3 * 128 + 96), 0.0f) << "a rate not above 0.001 gives no compliance";
}

TEST(CarInfoFile, DriveFlagsFollowTheSeatsTheSetupAsksFor) {
    const struct {
        bool defined;
        uint32_t flags;
        float seatX;
        uint8_t passengers;
        int byte;
    } table[] = {
        {false, DefinitionDriverSeat | DefinitionPassengerRow, 0.4f, 0xFF, 0},  // no definition: nothing
        {true, 0, 0.4f, 0xFF, 1},                                               // no seat flags
        {true, DefinitionDriverSeat, 0.35f, 0x01, 3},                           // passenger beside the driver
        {true, DefinitionDriverSeat, -0.35f, 0x02, 3},
        {true, DefinitionDriverSeat, 0.35f, 0x00, 1},                           // seat empty
        {true, DefinitionDriverSeat, 0.1f, 0x03, 1},                            // driver on the centre line
        {true, DefinitionPassengerRow, 0, 0x04, 5},                             // row seats
        {true, DefinitionPassengerRow, 0, 0x20, 9},
        {true, DefinitionPassengerRow, 0, 0x80, 17},
        {true, DefinitionPassengerRow, 0, 0x03, 1},                             // no side seat without the flag
        {true, 0, 0.4f, 0xFC, 1},                                               // no row without the flag
        {true, DefinitionDriverSeat | DefinitionPassengerRow, 0.4f, 0xFF, 31},
    };
    for (const auto& row : table) {
        InfoCar c;
        c.car.definitionLoaded = row.defined;
        c.car.definitionFlags = row.flags;
        c.car.figures.driverSeat.x = row.seatX;
        c.setup.driverAnimation = row.passengers;
        EXPECT_EQ(CarInfoDriveFlags(c.car), row.byte) << "flags " << row.flags << " passengers " << int(row.passengers);
        EXPECT_EQ(BuildCarInfo(c.car)[12], row.byte);
    }
}

TEST(CarInfoFile, AThreeWheelerWritesAZeroRecordForTheMissingWheel) {
    InfoCar c;
    // Rear left, front centre, rear right: the centre wheel takes the front -1 place, front +1 stays empty.
    c.car.wheels[2].side = 0;
    c.car.wheels[1] = c.car.wheels[3];
    c.car.wheels[1].wheelMass = 20;
    c.car.wheelCount = 3;
    c.car.drivetrain.driveLayout = 1;
    const std::vector<uint8_t> d = BuildCarInfo(c.car);
    ASSERT_EQ(d.size(), 896u);
    EXPECT_EQ(F32At(d, Wheels + 28), 12.0f);
    EXPECT_TRUE(AllZero(d, Wheels + 128, 128));
    EXPECT_EQ(F32At(d, Wheels + 256 + 28), 10.0f);
    EXPECT_EQ(F32At(d, Wheels + 384 + 28), 20.0f);
    EXPECT_EQ(F32At(d, 292), 0.0f) << "no centre split without four-wheel drive";
}

class CarInfoWrite : public ::testing::Test {
protected:
    void SetUp() override {
        previous_ = gRafFolder;
        gRafFolder = dir_.Path().c_str();
        gShown.clear();
        gMessageSink = Collect;
    }
    void TearDown() override {
        gRafFolder = previous_;
        gMessageSink = nullptr;
    }
    TempDir dir_;
    const char* previous_ = nullptr;
};

TEST_F(CarInfoWrite, TheFileGoesToTheAnalysisFolderUnderTheCarCode) {
    InfoCar c;
    ASSERT_TRUE(WriteRAFCarInfo(c.car));
    std::vector<uint8_t> d;
    ASSERT_TRUE(platform::ReadWholeFile(dir_.File("QRS_info.bin"), d));
    EXPECT_EQ(d, BuildCarInfo(c.car));
    EXPECT_TRUE(gShown.empty());
}

TEST_F(CarInfoWrite, UnsafeCodesAndMissingFoldersAreRefusedWithTheMessage) {
    const struct {
        const char* code;
        const char* folder;
    } table[] = {{"a/b", nullptr}, {"..", nullptr}, {"", nullptr}, {"QRS", "/nonexistent-folder/raf"}};
    for (const auto& row : table) {
        InfoCar c;
        std::memset(c.car.code, 0, sizeof c.car.code);
        std::memcpy(c.car.code, row.code, std::strlen(row.code));
        if (row.folder) gRafFolder = row.folder;
        gShown.clear();
        EXPECT_FALSE(WriteRAFCarInfo(c.car)) << row.code;
        ASSERT_EQ(gShown.size(), 1u) << row.code;
        EXPECT_EQ(gShown[0], "Output : Could not open file");
        gRafFolder = dir_.Path().c_str();
    }
    std::vector<uint8_t> none;
    EXPECT_FALSE(platform::ReadWholeFile(dir_.File("a/b_info.bin"), none));
}

}  // namespace
