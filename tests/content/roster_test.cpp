// Every roster car, loaded as a race loads it (its driver aboard, its body's hull, half a tank of fuel), measured
// on a flat road with warm tyres: braking from 100 km/h with and without ABS, steady cornering on a 50 m circle,
// 0-100 km/h and top speed with the automatic gearbox, and coasting with the wheel held straight. Each figure
// must fall within a band that simple physics draws from the car's design figures (mass, power, drag, downforce,
// tyre grip); the bands and what the cars measured are listed in docs/formats/roster.md.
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
#include "support/race_harness.h"
#include "vehicle/car.h"
#include "vehicle/tyre_type.h"
#include "vehicle/vehicle_class.h"
#include "world/world.h"

namespace {

constexpr double G = 9.81;
constexpr double AirDensity = 1.205;
constexpr double FuelDensity = 0.74;  // kg per litre
constexpr double RaceFuelPercent = 50;  // of the tank: what a race starts with unless told otherwise
constexpr double DriverMass = 70;     // kg
constexpr double Kmh100 = 100 / 3.6;
constexpr double CircleRadius = 50;
// The tyre's friction along its rolling direction peaks at 1.15 / 0.95 of its sideways (and sliding) figure.
constexpr double PeakOverSliding = 1.15 / 0.95;

// What simple physics expects of a car, from its design figures alone.
struct Expected {
    double mass;          // kg with the driver and the race fuel
    double lockedStop;    // m from 100 km/h sliding at the design grip, drag and downforce helping
    double peakStop;      // m from 100 km/h at the tyres' peak grip
    double cornerG;       // steady sideways g on a 50 m circle at the design grip, with the downforce there
    double topSpeed;      // m/s where the power meets the drag, or where a single ratio meets the rev limit first
    double zeroTo100;     // s: the power or, when less, the driven wheels' grip accelerating the car
};

// Stopping distance from v with deceleration mu g + k v^2 (k from downforce and drag per kg).
double StopDistance(double mu, double k, double v) {
    return k > 0 ? std::log(1 + k * v * v / (mu * G)) / (2 * k) : v * v / (2 * mu * G);
}

double RaceFuelMass(const CarFigures& car) { return FuelDensity * car.tankLitres * RaceFuelPercent / 100; }

// Where the loaded car (driver and race fuel aboard) carries its weight: the front axle's share, and the centre of
// mass's height over the wheelbase.
struct Balance {
    double front, pitch;
};

Expected ExpectedOf(const CarFigures& car, const Balance* loaded = nullptr) {
    Expected e;
    e.mass = car.mass + DriverMass + RaceFuelMass(car);
    double lift = 0.5 * AirDensity * std::max(0.0f, car.downforceArea) / e.mass;  // per kg, times v^2
    double drag = 0.5 * AirDensity * car.dragArea / e.mass;
    double mu = car.tyreGrip, peak = mu * PeakOverSliding;
    const double front = loaded ? loaded->front : car.frontWeight;
    const double pitch = loaded ? loaded->pitch : car.centreHeight / BodyFamilies[car.family].wheelbase;
    e.lockedStop = StopDistance(mu, mu * lift + drag, Kmh100);
    e.peakStop = StopDistance(peak, peak * lift + drag, Kmh100);
    // a = mu (g + lift v^2) with v^2 = a R.
    e.cornerG = mu / (1 - mu * lift * CircleRadius);
    double power = car.engine.power * 1000.0;
    e.topSpeed = std::cbrt(power / (0.5 * AirDensity * car.dragArea));
    // A kart's one ratio is chosen for the pull out of slow bends: its engine reaches the rev limit, and the kart
    // its top speed, before the power meets the drag.
    if (car.revLimitSpeed > 0) e.topSpeed = std::min(e.topSpeed, car.revLimitSpeed / 3.6);
    // 0-100 km/h: the driven wheels' peak grip (their load growing as the car squats) or the power, whichever is
    // less, against the drag.
    double traction;
    if (car.drive == DriveLayout::Four)
        traction = peak;
    else if (car.drive == DriveLayout::Rear)
        traction = peak * (1 - front) / (1 - peak * pitch);
    else
        traction = peak * front / (1 + peak * pitch);
    double t = 0, v = 0;
    const double h = 0.001;
    while (v < Kmh100 && t < 120) {
        double grip = traction * (G + lift * v * v);
        double push = power / (e.mass * std::max(v, 0.1));
        v += (std::min(grip, push) - drag * v * v) * h;
        t += h;
    }
    e.zeroTo100 = t;
    return e;
}

// Bands around the expectations (shares of the expected figure).
constexpr double StopLow = 0.85, StopHigh = 1.2;
// The full pedal locks the braked wheels (below a fifth of the road's speed) for at least this share of the stop.
constexpr double LockedShare = 0.85;
// The ABS stops the car at least as short as the locked stop: it keeps the wheels turning near their peak grip
// (and the car steering) where locked wheels slide. (The program's drivers race without it.)
constexpr double AbsOverLocked = 1.0;
// A car whose full pedal does not lock its wheels for that share (its limits hold its brakes short of keeping the
// rears locked once the fronts lock first) stops with the ABS within this of the best stop it can make: at the
// tyres' peak grip or, where the brakes' torque is short of that, at the brakes' own deceleration.
constexpr double AbsOverBest = 1.08;
// Steady cornering loses some grip to the load moving across the car and to camber, and the driver holds the
// speed with the driven wheels: the test driver reaches 0.75 to 1.2 of the tyres' figure.
constexpr double CornerLow = 0.75, CornerHigh = 1.2;
// How the skid-pad driver raises the speed (m/s each second) and moves its aim inside the circle (m each second
// per metre the car runs wide, at most MostAimedInside m either way).
constexpr double SpeedRamp = 0.3, LineHolding = 0.5, MostAimedInside = 6;
// In its top gear, with the automatic gearbox (the tyres' rolling loss takes a little).
constexpr double TopLow = 0.97, TopHigh = 1.03;
// The launch, gear changes and wheelspin only add time.
constexpr double AccelLow = 0.9, AccelHigh = 1.5;
// A car whose wheel is held straight coasts down from 100 km/h within this of its line (m). With the driver off
// the centre line and nothing to balance it, the drag acting on the centre line turned the cars away from the
// driver's side by 5 to 42 m.
constexpr double CoastDrift = 2.0;
// The laden car's centre of mass lies this close to its centre line (m): 2.8 cm took CDF 42 m aside.
constexpr double CentredWithin = 0.002;

// Rolling in neutral at 100 km/h, the tyres take at most this share of the car's weight beyond the air's drag: a
// real tyre's rolling resistance is 1 to 1.5 % of its load.
constexpr double RollingLossHigh = 0.015;

// A car turned across the road (after a spin, or pushed round by another) turns back onto it at full lock: the
// circle it turns on at walking pace fits the width of the narrowest generated circuit's road (9 m). Real cars turn
// on circles of 5 to 6 m, single-seaters of 7 to 9 m.
constexpr double WalkingPace = 5;           // m/s
constexpr double NarrowestRoadWidth = 9;    // m

// Cars that do not yet meet a band, with what they measured (docs/formats/roster.md): each is a fault still open.
struct BandException {
    const char* code;
    double topLow = 0, accelHigh = 0, rollingHigh = 0, cornerLow = 0, lockedHigh = 0;  // 0: the common band
    bool notTopGear = false;   // reaches its best speed in a lower gear
    double absHigh = 0;        // its full pedal does not lock its wheels: its ABS stop over its best stop
    double absOverLocked = 0;  // its ABS stop over its locked stop
};
const BandException Exceptions[] = {
    // The kart's locked stop takes 1.23 x the sliding grip's (82.3 m): the rear wheels alone brake it, and each
    // puts half the kinetic energy (29 of 57 kJ from 100 km/h with the driver) into the one patch of tread it slides
    // on; the tread keeps 0.29 of that work, 8.5 kJ in 33 J/K of rubber (a 5 cm length of its 9 cm by 4 mm tread),
    // and at 200 K past its working temperature the rubber grips 0.55 as well. (SLICK_R1, nearer its tyres' 41-51
    // C, would need more than 320 kPa.)
    // Its 0-100 km/h takes 1.63 x the bound (9.23 s of 5.68): with its driver aboard its rear tyres could push it
    // at 15.8 m/s^2, so the bound takes the engine's full power from 20 km/h up; through its one ratio the engine
    // reaches its power only near 85 km/h, and below that its best torque pushes it with 752 N (5.1 m/s^2). No
    // ratio or torque curve of its engine's shape takes it below about 9.1 s (1.6 x).
    {.code = "KSK", .accelHigh = 1.65, .lockedHigh = 1.25},
    // The setup's ceiling on the brake torque (1.64 g over four wheels without the driver) leaves VKC too little
    // to keep its rear wheels locked once the fronts lock first: the full pedal locks the fronts and the rears
    // roll, braking short of their limit (no part of the stop with every wheel locked). Its ABS releases a wheel
    // fully once it turns slower than 79 % of the fastest and brakes it again over five steps, so the locking
    // fronts spend much of the stop on part of the brake: 2.05 x the best stop (the cars that lock every wheel
    // stop with it in 1.3 to 2.0 x theirs). Brakes sized to the tyres' peak in place of the ceiling still locked
    // the fronts as the pedal went down, before the load had moved forward: 1.18 x.
    {.code = "VKC", .absHigh = 2.1, .absOverLocked = 1.40},
    // The ABS stop is longer than the locked stop for every car but the kart. The ABS lets a wheel go fully for a
    // step once it turns slower than 0.8 of the fastest and re-applies the brake a fifth each step, while the
    // tyre's patch moves a twentieth of the way to its load each sub-step (one step to take it): released, the
    // still-deflected patch spins the wheel back past the road's speed, so at a fifth of the brake it brakes the
    // car little (some 400 N where ORB's locked front takes 4 kN); at two fifths the wheel passes the peak slip
    // with the patch at a quarter of the peak's load, and at three fifths it falls below 0.8 again. Wheels that
    // turn slower keep it nearer the peak: at 1.5, 2 and 3 x the content's turning inertia the ABS stops took 1.00
    // to 1.30, 0.97 to 1.18 and 0.95 to 1.06 x the locked stop, but the wheels then lock later and the full pedal
    // keeps them locked through less of its stop (TSJ 77 % at 1.5 x; ORT 69 % at 2 x, 23 % at 3 x), and a real
    // wheel with its tyre, rim, disc and hub turns with some 1.2 to 1.45 x. The setup's range holds the brake
    // torque, and a front share 0.04 larger or smaller changed the figures little. Measured ABS / locked stop:
    {.code = "ORB", .absOverLocked = 1.41},
    {.code = "ORT", .absOverLocked = 1.54},
    {.code = "VKL", .absOverLocked = 1.36},
    {.code = "VKT", .absOverLocked = 1.28},
    {.code = "CDM", .absOverLocked = 1.55},
    {.code = "CDF", .absOverLocked = 1.16},
    {.code = "HLN", .absOverLocked = 1.32},
    {.code = "PQS", .absOverLocked = 1.14},
    {.code = "BRG", .absOverLocked = 1.27},
    {.code = "HLV", .absOverLocked = 1.18},
    {.code = "MRS", .absOverLocked = 1.31},
    {.code = "CDR", .absOverLocked = 1.31},
    {.code = "ORC", .absOverLocked = 1.55},
    {.code = "HLQ", .absOverLocked = 1.24},
    {.code = "MRE", .absOverLocked = 1.25},
    {.code = "TSJ", .absOverLocked = 1.08},
    {.code = "VKH", .absOverLocked = 1.40},
    {.code = "TSQ", .absOverLocked = 1.17},
};

const BandException* ExceptionOf(const char* code) {
    for (const BandException& x : Exceptions)
        if (std::string(x.code) == code) return &x;
    return nullptr;
}

struct Measured {
    double absStop = 0, lockedStop = 0, lockedShare = 0, cornerG = 0, topSpeed = 0, zeroTo100 = 0;
    int topGear = 0, gears = 0;
    double drift = 0, coast = 0;
};

class RosterCar : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ResetCarTestState();
        UseGeneratedBodyModels();
        gPhysicsServices.world = FlatTrackWorld();
    }
    void TearDown() override {
        gWorldPtr = nullptr;
        world.pathWithNodes = nullptr;
        gBodyModels = BodyModelList{};
        ResetPhysicsServices();
        ResetCarServices();
    }

    // The generated car as a race loads it, at rest at the origin facing +y, tyres at their working temperature
    // (without `driver`, as a car runs with no one in its seat: a replay's or a lesson's car).
    bool Load(Car& car, bool driver = true) {
        CarDefinition d;
        if (!MakeCarDefinition(GetParam(), d)) return false;
        CarLoadRequest request;
        request.carCode = CarModels[GetParam()].code;
        request.driverModel = driver ? 0 : -1;
        car.UseDefinition(std::move(d), CarDefinitionVersion, request, false);
        if (!car.definitionLoaded || car.pointCount <= 0) return false;  // no hull
        car.ResetDriveState();
        car.ResetState(0, true, 0);
        car.SetFuelPercent(static_cast<float>(RaceFuelPercent));
        car.ComputeMassProperties();
        for (int i = 0; i < car.wheelCount; ++i)
            car.wheels[i].InitThermal(car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car.enabled = car.awake = 1;
        for (int i = 0; i < 100; ++i) StepCar(car);
        return true;
    }

    // The car rolling along +y at v with its wheels turning at the road's speed.
    static void Roll(Car& car, double v) {
        car.velocity = {0, static_cast<float>(v), 0};
        for (int i = 0; i < car.wheelCount; ++i) {
            const Axle& axle = car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0];
            car.wheels[i].spinSpeed = static_cast<float>(v) / axle.tyreRadius;
        }
    }

    // Distance to a stop from 100 km/h with the brake pedal down; `locked` gets the share of the stop (above
    // 3 m/s) in which every braked wheel turned at less than a fifth of the road's speed.
    double Stop(bool abs, double* locked = nullptr) {
        Car car;
        if (!Load(car)) return -1;
        Roll(car, Kmh100);
        car.absEnabled = abs ? 1 : 0;
        car.controls[ControlBrake] = 65535;
        double start = car.position.y / 65536.0;
        int steps = 0, lockedSteps = 0;
        for (int i = 0; i < 1500 && car.velocity.y > 0.05f; ++i) {
            StepCar(car);
            if (car.velocity.y < 3 || i < 20) continue;  // the pedal takes a moment to go down
            ++steps;
            bool all = true;
            for (int w = 0; w < car.wheelCount; ++w)
                if (car.wheels[w].maxBrakeTorque > 0 &&
                    std::fabs(car.wheels[w].spinSpeed * car.wheels[w].absRadius) > 0.2f * car.velocity.y)
                    all = false;
            lockedSteps += all ? 1 : 0;
        }
        if (locked) *locked = steps > 0 ? double(lockedSteps) / steps : 0;
        return car.position.y / 65536.0 - start;
    }

    // The most the brakes alone decelerate the car at full pedal (m/s^2): every wheel's torque over its radius.
    double BrakesDeceleration() {
        Car car;
        if (!Load(car)) return -1;
        double force = 0;
        for (int i = 0; i < car.wheelCount; ++i)
            force += car.wheels[i].maxBrakeTorque / car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;
        return force / car.mass;
    }

    // A car whose class has no front brakes stops on its rear wheels alone: their share of the weight, less what
    // the deceleration moves forward, times the grip u. From the loaded car's centre of mass (its driver and fuel
    // aboard) between its axles: u g r / (1 + u h / L) on a flat road, the drag helping.
    double RearBrakedStop(const Balance& b, double u, double drag) {
        const double braked = u * (1 - b.front) / (1 + u * b.pitch);
        return StopDistance(braked, drag, Kmh100);
    }

    // The loaded car's balance, from its centre of mass between its axles.
    Balance Loaded() {
        Car car;
        if (!Load(car)) return {-1, 0};
        const double wheelbase = car.drivetrain.wheelbase;
        return {(car.centreOfMass.y - MeanAxleY(car, 0)) / wheelbase, car.centreOfMass.z / wheelbase};
    }

    // The force the tyres take from a car rolling in neutral at v, beyond the air's drag, over a second: its
    // deceleration times its mass and the wheels' turning inertia, less the aero elements' drag.
    double RollingLoss(double mass, double v) {
        Car car;
        if (!Load(car)) return -1;
        car.drivetrain.gear = 1;
        Roll(car, v);
        for (int i = 0; i < 50; ++i) StepCar(car);
        double inertia = mass;
        for (int i = 0; i < car.wheelCount; ++i) {
            const double r = car.axles[car.wheels[i].axleIndex == 1 ? 1 : 0].tyreRadius;
            inertia += car.wheels[i].spinInertia / (r * r);
        }
        const double v0 = car.velocity.y;
        double air = 0;
        const int steps = 100;
        for (int i = 0; i < steps; ++i) {
            StepCar(car);
            for (const AeroElement& a : car.aero) air += a.force.y;
        }
        const double seconds = steps / 100.0;
        return inertia * (v0 - car.velocity.y) / seconds + air / steps;
    }

    void UsePath(TrackPath& path) {
        world.pathWithNodes = &path;
        gWorldPtr = &world;
    }

    // A driver on the skid pad turns the wheel no further than the circle's own angle (wheelbase over radius) and
    // the front tyres' peak slip angle beyond it: past that they only slide, and the car runs wide on less grip.
    // (On a formula car's full 20 degrees of lock the test driver turned TSQ's front tyres past their peak: 0.737
    // of what its tyres allow.)
    static void HoldFrontsAtTheirPeak(Car& car, double lock) {
        double peak = 0;
        int fronts = 0;
        for (int i = 0; i < car.wheelCount; ++i)
            if (car.wheels[i].axleIndex == 1 && car.wheels[i].onGround) peak += car.wheels[i].peakSlip, ++fronts;
        if (fronts == 0 || !(lock > 0)) return;
        const double most = std::atan(car.drivetrain.wheelbase / CircleRadius) + std::atan(peak / fronts);
        const double reach = std::min(1.0, most / lock) * 32768;
        const double word = std::clamp(double(car.controls[ControlSteer]), 0x8000 - reach, 0x8000 + reach);
        car.controls[ControlSteer] = static_cast<uint16_t>(std::lround(std::min(word, 65535.0)));
    }

    // The best sideways g (the car's own: its velocity's turn) held for a second while within 2 m of a 50 m
    // circle, the driver raising the speed slowly (SpeedRamp) and holding the circle: where the car runs wide it
    // aims inside the line by what it has run wide over time (LineHolding), as a driver turns in further while the
    // car stays out. It lifts off when the front axle as a whole slides, not for the unloaded inner front tyre.
    // (Raising the speed by 1 m/s each second, aiming at the circle itself and lifting fully whenever either front
    // tyre passed 1.5 x its own peak slip, the driver ran HLQ and TSQ wide or spun them on the lift: 0.73 and
    // 0.72 of what their tyres allow.)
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
        driver.liftForFrontAxle = true;
        double best = 0, sum = 0;
        int count = 0;
        const double lock = (car.setup ? car.setup->maxSteeringLock : 30) * M_PI / 180;
        const double dt = 0.01;  // s, the car's step
        for (int i = 0; i < 8000; ++i) {
            if (driver.Drive(car) < 0) break;
            HoldFrontsAtTheirPeak(car, lock);
            const double vx0 = car.velocity.x, vy0 = car.velocity.y;
            StepCar(car);
            if (i > 500)
                driver.cruiseSpeed =
                    std::min(driver.cruiseSpeed + static_cast<float>(SpeedRamp * dt), static_cast<float>(1.3 * vLimit));
            // The velocity's turn, not v^2 / r: a car crossing the strip while running wide bends less than the
            // circle does.
            const double vx = car.velocity.x, vy = car.velocity.y;
            const double v = std::hypot(vx, vy);
            const double sideways = v > 0.1 ? (vx0 * vy - vy0 * vx) / (v * dt) : 0;  // the circle turns left
            const double r = std::hypot(car.position.x / 65536.0, car.position.y / 65536.0);
            const bool onCircle = std::fabs(r - CircleRadius) < 2.0;
            // The circle turns left: the path's right is its outside.
            driver.laneOffset = static_cast<float>(
                std::clamp(driver.laneOffset - LineHolding * (r - CircleRadius) * dt, -MostAimedInside, MostAimedInside));
            sum += onCircle ? sideways / G : 0;
            if (++count == 100) {
                best = std::max(best, sum / count);
                sum = 0;
                count = 0;
            }
        }
        return best;
    }

    // Full throttle down a long straight with the automatic gearbox: 0-100 km/h time, the highest speed reached
    // and the gear it was reached in.
    void Straight(double expectedTop, Measured& m) {
        TrackPath straight;
        const double length = 9000;
        for (int i = -2; i * 20.0 <= length; ++i) {
            PathNode n;
            n.position = {0, static_cast<int32_t>((i * 20 - 4500) * 65536), 0};
            n.outerLeft = -20;
            n.outerRight = 20;
            straight.nodes.push_back(n);
        }
        UsePath(straight);
        Car car;
        m.zeroTo100 = m.topSpeed = -1;
        if (!Load(car)) return;
        car.SetPosition({0, -4500 * 65536, car.position.z});
        car.engine.Start();
        PathDriver driver(straight, static_cast<float>(2 * expectedTop + 20));
        driver.automaticGearbox = true;
        driver.launchShareOfTorquePeak = 1.0f;  // a launch at the engine's best torque, as for a standing start
        // Wheelspin: the throttle follows the grip in twentieths (eased off by tenths and given back by fiftieths,
        // TSQ's throttle fell to a tenth and took most of a second to come back each time its wheels spun up: 0-100
        // km/h in 1.81 x the bound, MRS 1.48 x).
        driver.throttleEaseOff = driver.throttleComeBack = 0.05f;
        m.gears = car.drivetrain.gearSlotCount - 2;
        int started = -1;
        double lastSecond = 0;
        for (int step = 0; step < 20000; ++step) {
            if (driver.Drive(car) < 0) break;
            StepCar(car);
            double v = ForwardSpeed(car);
            if (started < 0 && car.drivetrain.gear >= 2) started = step;
            if (m.zeroTo100 < 0 && v >= Kmh100) m.zeroTo100 = (step - started) / 100.0;
            if (v > m.topSpeed) {
                m.topSpeed = v;
                m.topGear = car.drivetrain.gear - 1;
            }
            // Stop once a further two seconds add less than 0.1 %.
            if (step % 200 == 0) {
                if (m.zeroTo100 > 0 && m.topSpeed < lastSecond * 1.001) break;
                lastSecond = m.topSpeed;
            }
        }
    }

    // Coasting down from 100 km/h in neutral with the wheel held straight: the metres the car strays sideways
    // from its line before it stops, and how far it rolls.
    void Coast(double& drift, double& distance) {
        Car car;
        drift = distance = -1;
        if (!Load(car)) return;
        car.drivetrain.gear = 1;
        Roll(car, Kmh100);
        car.controls[ControlSteer] = 0x8000;
        double x0 = car.position.x / 65536.0, y0 = car.position.y / 65536.0;
        drift = 0;
        for (int i = 0; i < 60000 && std::hypot(car.velocity.x, car.velocity.y) > 1.0f; ++i) {
            StepCar(car);
            drift = std::max(drift, std::fabs(car.position.x / 65536.0 - x0));
        }
        distance = car.position.y / 65536.0 - y0;
    }

    // At a walking pace in first gear (a light throttle holds it there) with the wheel at full lock: the radius (m)
    // of the circle the car turns on, half the widest its path spreads from where it started over half a turn (-1:
    // it never came round).
    double FullLockRadius() {
        Car car;
        if (!Load(car)) return -1;
        car.engine.Start();
        car.drivetrain.gear = 2;
        Roll(car, WalkingPace);
        car.controls[ControlSteer] = 65535;
        const FixedVec3 from = car.position;
        double widest = 0;
        for (int i = 0; i < 6000 && car.orientation.m[1][1] > -0.99f; ++i) {
            const double v = std::hypot(car.velocity.x, car.velocity.y);
            car.controls[ControlThrottle] = v < WalkingPace ? 0x4000 : 0;
            StepCar(car);
            widest = std::max(widest, std::hypot((double(car.position.x) - from.x) / 65536.0,
                                                 (double(car.position.y) - from.y) / 65536.0));
        }
        return car.orientation.m[1][1] <= -0.99f ? widest / 2 : -1;
    }

    World world;
};

TEST_P(RosterCar, BrakesCornersAndRunsAsItsDesignSays) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    const Balance loaded = Loaded();
    ASSERT_GT(loaded.front, 0);
    const Expected e = ExpectedOf(figures, &loaded);
    Measured m;
    m.lockedStop = Stop(false, &m.lockedShare);
    m.absStop = Stop(true);
    m.cornerG = Corner(e.cornerG);
    Straight(e.topSpeed, m);
    std::printf("%s measured: ABS %.1f m, pedal %.1f m (locked %.0f %%), corner %.2f g, top %.1f km/h in %d of %d, "
                "0-100 %.2f s\n",
                figures.code, m.absStop, m.lockedStop, 100 * m.lockedShare, m.cornerG, m.topSpeed * 3.6, m.topGear,
                m.gears, m.zeroTo100);
    std::printf("%s expected: stops %.1f..%.1f m, corner %.2f g, top %.1f km/h, 0-100 %.2f s\n", figures.code,
                e.peakStop, e.lockedStop, e.cornerG, e.topSpeed * 3.6, e.zeroTo100);

    double peakStop = e.peakStop, lockedStop = e.lockedStop;
    if (gVehicleClasses[figures.vehicleClass].brakeBalance == 0) {
        const double drag = 0.5 * AirDensity * figures.dragArea / e.mass;
        lockedStop = RearBrakedStop(loaded, figures.tyreGrip, drag);
        peakStop = RearBrakedStop(loaded, figures.tyreGrip * PeakOverSliding, drag);
        std::printf("%s brakes its rear wheels only: stops %.1f..%.1f m\n", figures.code, peakStop, lockedStop);
    }
    // The best stop the car can make: at the tyres' peak, or at its brakes' own deceleration where that is less.
    const double drag = 0.5 * AirDensity * figures.dragArea / e.mass;
    const double brakes = BrakesDeceleration();
    ASSERT_GT(brakes, 0);
    const double bestStop = std::max(peakStop, StopDistance(brakes / G, drag, Kmh100));
    std::printf("%s best stop %.1f m (the tyres' peak %.1f m, the brakes' %.2f g %.1f m)\n", figures.code, bestStop,
                peakStop, brakes / G, StopDistance(brakes / G, drag, Kmh100));
    const BandException none{.code = ""};
    const BandException* x = ExceptionOf(figures.code);
    if (!x) x = &none;
    const double topLow = x->topLow > 0 ? x->topLow : TopLow;
    const double accelHigh = x->accelHigh > 0 ? x->accelHigh : AccelHigh;
    const double cornerLow = x->cornerLow > 0 ? x->cornerLow : CornerLow;
    const double lockedHigh = x->lockedHigh > 0 ? x->lockedHigh : StopHigh;
    if (x->absHigh > 0) {
        EXPECT_LT(m.lockedShare, LockedShare) << "the full pedal locks the wheels now: no longer an exception";
        EXPECT_LE(m.absStop, x->absHigh * bestStop);
    } else if (m.lockedShare < LockedShare) {
        EXPECT_LE(m.absStop, AbsOverBest * bestStop) << "neither the full pedal locks nor the ABS stop is near the best";
    }
    EXPECT_GE(m.lockedStop, StopLow * peakStop);
    EXPECT_LE(m.lockedStop, lockedHigh * lockedStop);
    EXPECT_GE(m.absStop, StopLow * peakStop);
    if (x->absOverLocked > 0) {
        EXPECT_GT(m.absStop, AbsOverLocked * m.lockedStop)
            << "the ABS stop is within the locked stop now: no longer an exception";
        EXPECT_LE(m.absStop, x->absOverLocked * m.lockedStop);
    } else {
        EXPECT_LE(m.absStop, AbsOverLocked * m.lockedStop);
    }
    EXPECT_GE(m.cornerG, cornerLow * e.cornerG);
    EXPECT_LE(m.cornerG, CornerHigh * e.cornerG);
    EXPECT_GE(m.topSpeed, topLow * e.topSpeed);
    EXPECT_LE(m.topSpeed, TopHigh * e.topSpeed);
    if (m.gears > 0 && !x->notTopGear) {
        EXPECT_EQ(m.topGear, m.gears) << "the top speed is reached in the top gear";
    }
    EXPECT_GE(m.zeroTo100, AccelLow * e.zeroTo100);
    EXPECT_LE(m.zeroTo100, accelHigh * e.zeroTo100);
}

// A car whose rear wheels lock first turns about its sliding rear axle: with the pedal rising from 100 km/h, the
// rear wheels lock no sooner than the fronts (a wheel counts as locked turning at under LockedSpin of the road's
// speed, well past any tyre's peak slip), and not at all where the fronts do not. Drivers press the pedal over half
// a second to several, and a car runs with its driver aboard or without one.
constexpr double LockedSpin = 0.7;
constexpr double PedalRamps[] = {0.5, 1, 2, 4, 8};  // s to the full pedal

// Ramps on which a car still locks its rears first (docs/formats/roster.md): each is a fault still open. A larger
// front share mends each (measured over these ramps and loadings: CDR and ORC to 87 %, MRE 75 %, HLQ 69 %, VKC
// 83 %), but where the brake range holds the torque (CDR, ORC, VKC) the rears then roll through a
// full-pedal stop or it passes its band, and HLQ's front slicks overheated under the AI (121 C on a 100 C slick)
// and MRE's laps fell off.
struct RearsFirst {
    const char* code;
    bool driver;
    double seconds;
};
const RearsFirst RearsFirstExceptions[] = {
    {"VKC", true, 0.5}, {"VKC", true, 1}, {"VKC", false, 0.5}, {"VKC", false, 2}, {"CDR", true, 0.5},
    {"CDR", true, 1}, {"CDR", true, 2}, {"CDR", false, 0.5}, {"CDR", false, 1}, {"CDR", false, 2},
    {"ORC", true, 4}, {"ORC", false, 0.5}, {"ORC", false, 4}, {"HLQ", true, 4}, {"HLQ", false, 4},
    {"MRE", true, 0.5}, {"MRE", true, 2}, {"MRE", false, 2},
};

bool RearsLockFirst(const char* code, bool driver, double seconds) {
    for (const RearsFirst& x : RearsFirstExceptions)
        if (std::string(x.code) == code && x.driver == driver && x.seconds == seconds) return true;
    return false;
}

TEST_P(RosterCar, FrontWheelsLockFirstAsThePedalRises) {
    if (gVehicleClasses[CarFiguresTable[GetParam()].vehicleClass].brakeBalance == 0) GTEST_SKIP() << "rear brakes only";
    for (bool driver : {true, false}) {
        for (double seconds : PedalRamps) {
            Car car;
            ASSERT_TRUE(Load(car, driver));
            Roll(car, Kmh100);
            car.absEnabled = 0;
            int lockedAt[2] = {-1, -1};  // rear, front: the step every wheel of the axle first turned that slowly
            const int ramp = static_cast<int>(std::lround(seconds * 100));  // steps to the full pedal
            for (int i = 0; car.velocity.y > 5 && (lockedAt[0] < 0 || lockedAt[1] < 0) && i < ramp + 100; ++i) {
                car.controls[ControlBrake] = static_cast<uint16_t>(65535L * std::min(i, ramp) / ramp);
                StepCar(car);
                for (int axle = 0; axle < 2; ++axle) {
                    bool all = true;
                    for (int w = 0; w < car.wheelCount; ++w) {
                        const Wheel& wheel = car.wheels[w];
                        if ((wheel.axleIndex == 1 ? 1 : 0) == axle &&
                            std::fabs(wheel.spinSpeed * wheel.absRadius) > LockedSpin * car.velocity.y)
                            all = false;
                    }
                    if (all && lockedAt[axle] < 0) lockedAt[axle] = i;
                }
            }
            auto pedal = [&](int step) { return step < 0 ? -1.0 : std::min(1.0, double(step) / ramp); };
            std::printf("%s %s, %.1f s ramp (balance %d %% front): fronts lock at pedal %.2f, rears at %.2f (-1: not "
                        "before 5 m/s)\n",
                        CarModels[GetParam()].code, driver ? "driven" : "empty", seconds,
                        car.setup ? int(car.setup->brakeBalance) : -1, pedal(lockedAt[1]), pedal(lockedAt[0]));
            const bool rearsFirst = lockedAt[0] >= 0 && (lockedAt[1] < 0 || lockedAt[0] < lockedAt[1]);
            if (RearsLockFirst(CarModels[GetParam()].code, driver, seconds)) {
                EXPECT_TRUE(rearsFirst) << "the fronts lock first now: no longer an exception, "
                                        << (driver ? "driven" : "empty") << ", " << seconds << " s ramp";
                continue;
            }
            EXPECT_FALSE(rearsFirst) << "the rear wheels lock before the fronts, " << (driver ? "driven" : "empty")
                                     << ", " << seconds << " s ramp";
        }
    }
}

TEST_P(RosterCar, CoastsStraightWithTheWheelHeldStraight) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    Car laden;
    ASSERT_TRUE(Load(laden));
    Measured m;
    Coast(m.drift, m.coast);
    ASSERT_GT(m.coast, 100);
    std::printf("%s coasts %.0f m, drifting %.2f m, its centre of mass %.1f mm off the centre line\n", figures.code,
                m.coast, m.drift, 1000 * laden.centreOfMass.x);
    EXPECT_NEAR(laden.centreOfMass.x, 0, CentredWithin);
    EXPECT_LE(m.drift, CoastDrift);
}

TEST_P(RosterCar, TurnsBackAcrossTheNarrowestRoadAtFullLock) {
    // A kart's rear wheels turn as one: at a walking pace on full lock the axle scrubs it to a standstill (it
    // turns tightly only by lifting its inner rear wheel, at speed or under power).
    if (std::string(CarModels[GetParam()].code) == "KSK") GTEST_SKIP() << "a kart's solid rear axle";
    const double radius = FullLockRadius();
    std::printf("%s turns on a %.1f m circle at full lock\n", CarFiguresTable[GetParam()].code, radius);
    EXPECT_GT(radius, 0) << "the car came round";
    EXPECT_LE(radius, NarrowestRoadWidth);
}

// The tyres' rolling loss: their tread and sidewalls take heat from the wheel's turn as they roll, and a tyre
// pressed in too far for its width and heating (a light car on wide slicks lost 3 % of its weight) holds the car
// short of its top speed.
TEST_P(RosterCar, ItsTyresLoseWhatRealTyresLoseRolling) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    const Expected e = ExpectedOf(figures);
    const double loss = RollingLoss(e.mass, Kmh100) / (e.mass * G);
    std::printf("%s loses %.2f %% of its weight rolling\n", figures.code, 100 * loss);
    const BandException* x = ExceptionOf(figures.code);
    const double high = x && x->rollingHigh > 0 ? x->rollingHigh : RollingLossHigh;
    EXPECT_GT(loss, 0);
    EXPECT_LE(loss, high);
}

// The full pedal from 100 km/h: each braked tyre's tread warms by the work it slides with. The tread keeps the
// tyre type's share of that work (its heating factor x 0.00032) and, over a stop of a few seconds, gives little of
// it to the air, so its rubber (a new tread 0.03 x the radius thick over the tyre's width and circumference, with
// natural rubber's 910 kg/m^3 and 2000 J/(kg K)) warms on average by that heat over its heat capacity. The work is
// the force along the road times the speed the tread slides at. The tread also warms as it rolls and as its patch
// deflects (before the wheel locks, and where the pedal cannot lock it all through), which this sum leaves out: the
// roster's tyres warm by 1.0 to 1.6 x the figure, the kart's by 0.83 (its flat spot, the hottest, gives some to the
// air). (A tread taken for a strip a metre long warmed a 27th as much.)
TEST_P(RosterCar, ItsTreadWarmsByTheWorkItSlidesWith) {
    const CarFigures& figures = CarFiguresTable[GetParam()];
    Car car;
    ASSERT_TRUE(Load(car));
    Roll(car, Kmh100);
    car.controls[ControlBrake] = 65535;
    auto meanTread = [&](const Wheel& w) {
        // Core and surface layer (0.001 x the radius) weighted by their thickness.
        const Axle& axle = car.axles[w.axleIndex == 1 ? 1 : 0];
        double sum = 0;
        for (int s = 0; s < TreadSegmentCount; ++s)
            for (int z = 0; z < TreadZoneCount; ++z)
                sum += 0.03 * w.ZoneCoreTemperature(axle, s, z) + 0.001 * w.ZoneSurfaceTemperature(axle, s, z);
        return sum / (0.031 * TreadSegmentCount * TreadZoneCount);
    };
    double before[MaxCarWheels], work[MaxCarWheels] = {};
    for (int i = 0; i < car.wheelCount; ++i) before[i] = meanTread(car.wheels[i]);
    for (int step = 0; step < 1500 && car.velocity.y > 0.5f; ++step) {
        StepCar(car);
        for (int i = 0; i < car.wheelCount; ++i) {
            const Wheel& w = car.wheels[i];
            const double tread = w.spinSpeed * car.axles[w.axleIndex == 1 ? 1 : 0].tyreRadius;
            work[i] += std::fabs(w.force.y) * std::fabs(car.velocity.y - tread) * 0.01;
        }
    }
    const double r = figures.wheelRadius, capacity = 0.031 * r * figures.tyreWidth * 2 * PiDouble * r * 910 * 2000;
    // Where the full pedal leaves the rears rolling (see Exceptions), they slide only at their small braking slip.
    const BandException* x = ExceptionOf(figures.code);
    const bool rearsRoll = x && x->absHigh > 0;
    for (int i = 0; i < car.wheelCount; ++i) {
        const Wheel& w = car.wheels[i];
        if (!(w.maxBrakeTorque > 0) || (rearsRoll && w.axleIndex != 1)) continue;
        const double share = TyreTypes[car.axles[w.axleIndex == 1 ? 1 : 0].tyreType].heatingFactor * 0.00032;
        const double expected = share * work[i] / capacity, rise = meanTread(w) - before[i];
        std::printf("%s wheel %d: slid with %.1f kJ, tread %.2f K warmer (expected %.2f)\n", figures.code, i,
                    work[i] / 1000, rise, expected);
        EXPECT_GT(work[i], 10000) << "the stop slides the tyre";
        EXPECT_GE(rise, 0.75 * expected);
        EXPECT_LE(rise, 2.0 * expected);
    }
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

