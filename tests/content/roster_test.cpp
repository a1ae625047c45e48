// Every roster car, as generated, measured on a flat road with warm tyres: braking from 100 km/h with and without
// ABS, steady cornering on a 50 m circle, 0-100 km/h and top speed. Each figure must fall within a band that
// simple physics draws from the car's design figures (mass, power, drag, downforce, tyre grip); the bands are
// listed per car in docs/formats/roster.md.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "car_definitions.h"
#include "car_figures.h"
#include "core/car_tables.h"
#include "support/car_world.h"
#include "support/path_driver.h"
#include "vehicle/car.h"
#include "world/world.h"

namespace {

constexpr double G = 9.81;
constexpr double AirDensity = 1.205;
constexpr double FuelDensity = 0.74;  // kg per litre
constexpr double TestFuel = 10;       // litres
constexpr double Kmh100 = 100 / 3.6;
constexpr double CircleRadius = 50;
// The tyre's friction along its rolling direction peaks at 1.15 / 0.95 of its sideways (and sliding) figure.
constexpr double PeakOverSliding = 1.15 / 0.95;

// What simple physics expects of a car, from its design figures alone.
struct Expected {
    double mass;          // kg with the test fuel
    double lockedStop;    // m from 100 km/h sliding at the design grip, drag and downforce helping
    double peakStop;      // m from 100 km/h at the tyres' peak grip
    double cornerG;       // steady sideways g on a 50 m circle at the design grip, with the downforce there
    double topSpeed;      // m/s where the power meets the drag
    double zeroTo100;     // s: the power or, when less, the driven wheels' grip accelerating the car
};

// Stopping distance from v with deceleration mu g + k v^2 (k from downforce and drag per kg).
double StopDistance(double mu, double k, double v) {
    return k > 0 ? std::log(1 + k * v * v / (mu * G)) / (2 * k) : v * v / (2 * mu * G);
}

Expected ExpectedOf(const CarFigures& car) {
    Expected e;
    e.mass = car.mass + FuelDensity * TestFuel;
    double lift = 0.5 * AirDensity * std::max(0.0f, car.downforceArea) / e.mass;  // per kg, times v^2
    double drag = 0.5 * AirDensity * car.dragArea / e.mass;
    double mu = car.tyreGrip, peak = mu * PeakOverSliding;
    double pitch = car.centreHeight / BodyFamilies[car.family].wheelbase;
    e.lockedStop = StopDistance(mu, mu * lift + drag, Kmh100);
    e.peakStop = StopDistance(peak, peak * lift + drag, Kmh100);
    // a = mu (g + lift v^2) with v^2 = a R.
    e.cornerG = mu / (1 - mu * lift * CircleRadius);
    double power = car.engine.power * 1000.0;
    e.topSpeed = std::cbrt(power / (0.5 * AirDensity * car.dragArea));
    // 0-100 km/h: the driven wheels' peak grip (their load growing as the car squats) or the power, whichever is
    // less, against the drag. A car without a gearbox pushes with about the force its power gives at top speed.
    double traction;
    if (car.drive == DriveLayout::Four)
        traction = peak;
    else if (car.drive == DriveLayout::Rear)
        traction = peak * (1 - car.frontWeight) / (1 - peak * pitch);
    else
        traction = peak * car.frontWeight / (1 + peak * pitch);
    double t = 0, v = 0;
    const double h = 0.001;
    while (v < Kmh100 && t < 120) {
        double grip = traction * (G + lift * v * v);
        double push = car.forwardGears == 0 ? power / e.topSpeed / e.mass : power / (e.mass * std::max(v, 0.1));
        v += (std::min(grip, push) - drag * v * v) * h;
        t += h;
    }
    e.zeroTo100 = t;
    return e;
}

// Bands around the expectations (shares of the expected figure).
// The brakes stay within the tyres' static grip, so a stop may take a fifth longer than sliding would.
constexpr double StopLow = 0.85, StopHigh = 1.2;
// Steady cornering loses some grip to the load moving across the car and to camber, and the driver holds the
// speed with the driven wheels: the test driver reaches 0.7 to 1.1 of the tyres' figure.
constexpr double CornerLow = 0.7, CornerHigh = 1.15;
constexpr double TopLow = 0.85, TopHigh = 1.06;
// Gear changes, the launch, turbo lag and wheelspin only add time.
constexpr double AccelLow = 0.9, AccelHigh = 2.5, AccelExtra = 2.0;  // s
constexpr double AbsOverLocked = 1.03;  // an ABS stop matches a locked one within this

// Cars whose bands differ, each with its reason (docs/formats/roster.md).
struct BandException {
    const char* code;
    double cornerLow;      // 0: the common band
    double stopHigh;
    double absOverLocked;
};
constexpr BandException Exceptions[] = {
    // The class's lowest brake torque, reckoned with 70 kg occupants (five for a car with a back seat), is above
    // what these tyres hold: a wheel locks and the ABS, letting go only past the peak, loses a little.
    {"VKT", 0, 0, 1.10},
    {"CDM", 0, 0, 1.10},
    {"CDF", 0, 0, 1.10},
    {"VKH", 0, 0, 1.06},
    // The kart brakes its rear wheels only, the same rule asks for nearly three times what its 75 kg on light
    // tyres hold, and its solid rear axle scrubs through a bend.
    {"KSK", 0.45, 1.75, 1.12},
    // 560 kW in second gear: the test driver's throttle spins the rear wheels before the downforce's limit.
    {"TSQ", 0.5, 0, 0},
};


struct Measured {
    double absStop = 0, lockedStop = 0, cornerG = 0, topSpeed = 0, zeroTo100 = 0;
};

class RosterCar : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ResetCarTestState();
        gPhysicsServices.world = FlatTrackWorld();
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        world.pathWithNodes = nullptr;
        ResetPhysicsServices();
        ResetCarServices();
    }

    // The generated car at rest at the origin facing +y, tyres at their working temperature.
    bool Load(Car& car) {
        CarDefinition d;
        if (!MakeCarDefinition(GetParam(), d)) return false;
        CarLoadRequest request;
        request.carCode = CarModels[GetParam()].code;
        car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
        if (!car.definitionLoaded) return false;
        car.fuel = static_cast<float>(TestFuel);
        car.ComputeMassProperties();
        car.ResetState(0, false, 0);
        for (int i = 0; i < car.wheelCount; ++i)
            car.wheels[i].InitThermal(car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car.enabled = car.awake = 1;
        for (int i = 0; i < 100; ++i) StepCar(car);
        return true;
    }

    // Distance to a stop from 100 km/h with the brake pedal down.
    double Stop(bool abs) {
        Car car;
        if (!Load(car)) return -1;
        car.velocity = {0, static_cast<float>(Kmh100), 0};
        for (int i = 0; i < car.wheelCount; ++i) {
            const Axle& axle = car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0];
            car.wheels[i].spinSpeed = static_cast<float>(Kmh100) / axle.tyreRadius;
        }
        car.absEnabled = abs ? 1 : 0;
        car.controls[ControlBrake] = 65535;
        double start = car.position.y / 65536.0;
        for (int i = 0; i < 1500 && car.velocity.y > 0.05f; ++i) StepCar(car);
        return car.position.y / 65536.0 - start;
    }

    void UsePath(TrackPath& path) {
        world.pathWithNodes = &path;
        gWorldPtr = &world;
    }

    // The best sideways g held for a second while on a 50 m circle, the driver raising the speed slowly.
    double Corner(double expectedG) {
        TrackPath circle;
        circle.flags = 1;
        const int nodes = 160;
        for (int i = 0; i < nodes; ++i) {
            double a = 2 * M_PI * i / nodes;  // anticlockwise, starting at (R, 0) heading +y
            PathNode n;
            n.position = {static_cast<int32_t>(std::lround(CircleRadius * std::cos(a) * 65536)),
                          static_cast<int32_t>(std::lround(CircleRadius * std::sin(a) * 65536)), 0};
            n.dir[0] = static_cast<float>(-std::sin(a));
            n.dir[1] = static_cast<float>(std::cos(a));
            n.outerLeft = -20;
            n.outerRight = 20;
            circle.nodes.push_back(n);
        }
        UsePath(circle);
        Car car;
        if (!Load(car)) return -1;
        // Half a node along the circle, its heading turned to match.
        const double start = M_PI / nodes;
        car.SetPosition({static_cast<int32_t>(std::lround(CircleRadius * std::cos(start) * 65536)),
                         static_cast<int32_t>(std::lround(CircleRadius * std::sin(start) * 65536)), car.position.z});
        car.ResetState(static_cast<float>(start), false, 0);
        for (int i = 0; i < car.wheelCount; ++i)
            car.wheels[i].InitThermal(car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car.engine.Start();
        const double vLimit = std::sqrt(expectedG * G * CircleRadius);
        PathDriver driver(circle, static_cast<float>(0.7 * vLimit));
        driver.cornerAcceleration = 1000;  // the test sets the speed, not the bends
        driver.lookAheadMin = 6;
        double best = 0, sum = 0;
        int count = 0;
        for (int step = 0; step < 4000; ++step) {
            if (driver.Drive(car) < 0) break;
            StepCar(car);
            if (step > 500)
                driver.cruiseSpeed = std::min(driver.cruiseSpeed + 0.01f, static_cast<float>(1.3 * vLimit));
            double x = car.position.x / 65536.0, y = car.position.y / 65536.0;
            double r = std::hypot(x, y);
            double v = std::hypot(car.velocity.x, car.velocity.y);
            bool onCircle = std::fabs(r - CircleRadius) < 2.0;
            sum += onCircle ? v * v / r / G : 0;
            if (++count == 100) {
                best = std::max(best, sum / count);
                sum = 0;
                count = 0;
            }
        }
        return best;
    }

    // Full throttle down a long straight: 0-100 km/h time and the highest speed reached.
    void Straight(double expectedTop, double& zeroTo100, double& top) {
        TrackPath straight;
        const double length = 6000;
        for (int i = -2; i * 20.0 <= length; ++i) {
            PathNode n;
            n.position = {0, static_cast<int32_t>(i * 20 * 65536), 0};
            n.outerLeft = -20;
            n.outerRight = 20;
            straight.nodes.push_back(n);
        }
        UsePath(straight);
        Car car;
        zeroTo100 = top = -1;
        if (!Load(car)) return;
        car.engine.Start();
        PathDriver driver(straight, static_cast<float>(2 * expectedTop + 20));
        int started = -1;
        double lastSecond = 0;
        for (int step = 0; step < 12000; ++step) {
            if (driver.Drive(car) < 0) break;
            StepCar(car);
            double v = ForwardSpeed(car);
            if (started < 0 && car.drivetrain.gear >= 2) started = step;
            if (zeroTo100 < 0 && v >= Kmh100) zeroTo100 = (step - started) / 100.0;
            top = std::max(top, v);
            // Stop once a further second adds less than 0.1 %.
            if (step % 100 == 0) {
                if (zeroTo100 > 0 && top < lastSecond * 1.001) break;
                lastSecond = top;
            }
        }
    }

    World world;
};

TEST_P(RosterCar, BrakesCornersAndRunsAsItsDesignSays) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    const Expected e = ExpectedOf(figures);
    Measured m;
    m.lockedStop = Stop(false);
    m.absStop = Stop(true);
    m.cornerG = Corner(e.cornerG);
    Straight(e.topSpeed, m.zeroTo100, m.topSpeed);
    std::printf("%s measured: ABS %.1f m, locked %.1f m, corner %.2f g, top %.1f km/h, 0-100 %.2f s\n",
                figures.code, m.absStop, m.lockedStop, m.cornerG, m.topSpeed * 3.6, m.zeroTo100);
    std::printf("%s expected: stops %.1f..%.1f m, corner %.2f g, top %.1f km/h, 0-100 %.2f s\n", figures.code,
                e.peakStop, e.lockedStop, e.cornerG, e.topSpeed * 3.6, e.zeroTo100);

    double cornerLow = CornerLow, stopHigh = StopHigh, absOverLocked = AbsOverLocked;
    for (const BandException& x : Exceptions) {
        if (std::string(x.code) != figures.code) continue;
        if (x.cornerLow > 0) cornerLow = x.cornerLow;
        if (x.stopHigh > 0) stopHigh = x.stopHigh;
        if (x.absOverLocked > 0) absOverLocked = x.absOverLocked;
    }
    EXPECT_GE(m.lockedStop, StopLow * e.peakStop);
    EXPECT_LE(m.lockedStop, stopHigh * e.lockedStop);
    EXPECT_GE(m.absStop, StopLow * e.peakStop);
    EXPECT_LE(m.absStop, stopHigh * e.lockedStop);
    EXPECT_LE(m.absStop, absOverLocked * m.lockedStop) << "the ABS must shorten or match a locked stop";
    EXPECT_GE(m.cornerG, cornerLow * e.cornerG);
    EXPECT_LE(m.cornerG, CornerHigh * e.cornerG);
    EXPECT_GE(m.topSpeed, TopLow * e.topSpeed);
    EXPECT_LE(m.topSpeed, TopHigh * e.topSpeed);
    EXPECT_GE(m.zeroTo100, AccelLow * e.zeroTo100);
    EXPECT_LE(m.zeroTo100, AccelHigh * e.zeroTo100 + AccelExtra);
}

// A car in a race carries its driver (70 kg): the driver's mass sits between the axles, where a seated person
// sits in any car and on a kart. (A kart driver's mass behind the rear axle left its front tyres too little load
// to steer with.)
TEST_P(RosterCar, ItsDriverSitsBetweenTheAxles) {
    CarMassBase alone, driven;
    float rearAxle = 0, frontAxle = 0;
    for (bool withDriver : {false, true}) {
        CarDefinition d;
        ASSERT_TRUE(MakeCarDefinition(GetParam(), d));
        Car car;
        CarLoadRequest request;
        request.carCode = CarModels[GetParam()].code;
        request.driverModel = withDriver ? 0 : -1;
        car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
        ASSERT_TRUE(car.definitionLoaded);
        (withDriver ? driven : alone) = car.massWithoutBallast;
        for (int i = 0; i < car.wheelCount; ++i)
            (car.wheels[i].axleIndex == 1 ? frontAxle : rearAxle) = car.wheels[i].geometry.y;
    }
    const float driver = driven.mass - alone.mass;
    ASSERT_NEAR(driver, 70.0f, 0.01f);
    const float y = (driven.mass * driven.centre.y - alone.mass * alone.centre.y) / driver;
    EXPECT_GT(y, rearAxle);
    EXPECT_LT(y, frontAxle);
}

INSTANTIATE_TEST_SUITE_P(EveryCar, RosterCar, ::testing::Range(0, CarModelCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(CarModels[info.param].code);
                         });

}  // namespace
