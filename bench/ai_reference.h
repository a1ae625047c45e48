// The reference lap an AI lap is judged against: a quasi-steady-state lap simulation along the AI's racing line,
// bounded by what physics lets the car do (its tyres' grip at their load with the downforce at speed, its power,
// drag and brakes, from its design figures), and what the car itself does on a flat road, measured with the
// physics step and the test driver (steady cornering on circles, full throttle and braking down a straight);
// nothing of the AI's own planning enters it. Included by the race benchmark and tests only (it builds the test
// fixtures into itself).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "car_definitions.h"
#include "core/car_tables.h"
#include "race/race.h"
#include "support/car_world.h"
#include "support/design_bound.h"
#include "support/path_driver.h"
#include "vehicle/car.h"
#include "world/world.h"

// What one car can do on a flat road, as functions of speed (1 m/s bins).
struct CarEnvelope {
    std::vector<float> lateral;     // m/s^2 held through a steady bend at this speed
    std::vector<float> accelerate;  // m/s^2 gained at full throttle (drag included)
    std::vector<float> decelerate;  // m/s^2 shed under full braking with the wheels kept at their peak
    std::vector<float> load;        // N the tyres carry on a flat road at this speed (weight and downforce)
    float topSpeed = 0;             // m/s reached down the straight
    float mass = 0;                 // kg of the car the figures are for

    static float At(const std::vector<float>& table, float v) {
        if (table.empty()) return 0;
        float x = std::clamp(v, 0.0f, float(table.size() - 1));
        int i = std::min(int(x), int(table.size()) - 2);
        if (i < 0) return table[0];
        float t = x - float(i);
        return table[size_t(i)] + (table[size_t(i) + 1] - table[size_t(i)]) * t;
    }
};

namespace ai_reference {

constexpr double Unit = 1.0 / 65536.0;
constexpr int MaxBins = 120;  // m/s

inline std::unique_ptr<Car> WarmCar(int model) {
    CarDefinition d;
    if (!MakeCarDefinition(model, d)) return nullptr;
    auto car = std::make_unique<Car>();
    // Loaded as a race loads a player's car (AddCar): with its driver on board and the setup a raced car takes.
    PlayerSlot slot;
    std::snprintf(slot.carBlock.carName, sizeof slot.carBlock.carName, "%s", CarModels[model].name);
    car->UseDefinition(std::move(d), CarDefinitionVersion, RaceCarLoadRequest(slot), false);
    if (!car->definitionLoaded) return nullptr;
    car->fuel = 10;
    car->ComputeMassProperties();
    car->ResetState(0, false, 0);
    for (int i = 0; i < car->wheelCount; ++i)
        car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
    car->enabled = car->awake = 1;
    for (int i = 0; i < 100; ++i) StepCar(*car);
    return car;
}

// A node at (x, y) m heading along (dx, dy), 20 m of road either side.
inline void AddNode(TrackPath& path, double x, double y, float dx, float dy) {
    PathNode n;
    n.position = {int32_t(std::lround(x * 65536)), int32_t(std::lround(y * 65536)), 0};
    n.dir[0] = dx;
    n.dir[1] = dy;
    n.outerLeft = -20;
    n.outerRight = 20;
    path.nodes.push_back(n);
}

// Holds the path the follower of the test driver reads through the world.
struct PathWorld {
    World world;
    explicit PathWorld(TrackPath& path) {
        world.pathWithNodes = &path;
        gWorldPtr = &world;
    }
    ~PathWorld() {
        gWorldPtr = nullptr;
        world.pathWithNodes = nullptr;
    }
};

// A warm car at the start of a circle of radius r m, its engine running, and the test driver to take it round; the
// circle stays in the world while this lives.
struct CircleDrive {
    TrackPath circle;
    PathWorld holder{circle};
    std::unique_ptr<Car> car;
    std::unique_ptr<PathDriver> driver;

    CircleDrive(int model, double r) {
        circle.flags = 1;
        const int nodes = std::max(64, int(2 * M_PI * r / 2.0));
        for (int i = 0; i < nodes; ++i) {
            double a = 2 * M_PI * i / nodes;
            AddNode(circle, r * std::cos(a), r * std::sin(a), float(-std::sin(a)), float(std::cos(a)));
        }
        car = WarmCar(model);
        if (!car) return;
        const double start = M_PI / nodes;
        car->SetPosition({int32_t(std::lround(r * std::cos(start) * 65536)),
                          int32_t(std::lround(r * std::sin(start) * 65536)), car->position.z});
        car->ResetState(float(start), false, 0);
        for (int i = 0; i < car->wheelCount; ++i)
            car->wheels[i].InitThermal(car->axles[car->wheels[i].axleIndex == 1 ? 1 : 0], false, true);
        car->engine.Start();
        driver = std::make_unique<PathDriver>(circle, 5.0f);
        driver->cornerAcceleration = 1000;
        driver->lookAheadMin = float(std::min(6.0, 0.3 * r));
    }
    CircleDrive(const CircleDrive&) = delete;
    CircleDrive& operator=(const CircleDrive&) = delete;

    // m from the circle's centre.
    double Distance() const { return std::hypot(car->position.x * Unit, car->position.y * Unit); }
};

// Steady cornering on a circle of radius r, the speed raised by 0.5 m/s^2: the best sideways acceleration held
// for half a second while on the circle as the speed rose, and the speed it was held at. The rise ends when the
// car first falls a metre per second behind the speed asked of it: past its grip a car swings about the circle
// for a long while, many a half second of it within the band with its tyres at several times their peak slip,
// and that is no steady bend. The sideways figure of a window is the smaller of the speed^2 / radius the circle
// asks and the turning of the velocity itself (speed x its turning rate): on a small circle a car sliding straight
// across a chord stays within the band for half a second with speed^2 / radius far above what its tyres hold.
inline void MeasureCircle(int model, double r, float& bestSpeed, float& bestLateral, bool& slid) {
    bestSpeed = bestLateral = 0;
    slid = false;
    CircleDrive drive(model, r);
    if (!drive.car) return;
    Car* car = drive.car.get();
    PathDriver& driver = *drive.driver;
    constexpr int Window = 50;
    double sumA = 0, sumTurn = 0, sumV = 0;
    int count = 0, onCount = 0, off = 0;
    double lastVx = car->velocity.x, lastVy = car->velocity.y;
    double behind = 0;  // m/s the car fell behind the speed asked, summed over the window
    bool caughtUp = false, fellBehind = false;
    for (int step = 0; step < 30000; ++step) {
        if (driver.Drive(*car) < 0) break;
        StepCar(*car);
        if (step > 300) driver.cruiseSpeed += 0.005f;
        double d = drive.Distance(), v = std::hypot(car->velocity.x, car->velocity.y);
        bool on = std::fabs(d - r) < 2.0;
        off = on ? 0 : off + 1;
        if (off > 300) slid = true;
        if (off > 300 || driver.cruiseSpeed > 110) break;
        // The velocity's turn over the step, as an acceleration across it.
        const double turned = lastVx * car->velocity.y - lastVy * car->velocity.x;
        lastVx = car->velocity.x;
        lastVy = car->velocity.y;
        sumA += on ? v * v / d : 0;
        sumTurn += v > 1 ? std::fabs(turned) / v / 0.01 : 0;
        sumV += v;
        behind += driver.cruiseSpeed - v;
        onCount += on;
        if (++count == Window) {
            const double held = std::min(sumA, sumTurn) / count;
            const bool following = behind / count < 1;
            caughtUp = caughtUp || (step > 300 && following);
            fellBehind = fellBehind || (caughtUp && !following);
            if (onCount == Window && caughtUp && !fellBehind && held > bestLateral) {
                bestLateral = float(held);
                bestSpeed = float(sumV / count);
            }
            sumA = sumTurn = sumV = behind = 0;
            count = onCount = 0;
        }
    }
}

// What a circle of radius r on a flat road shows the car holding (MeasureCircle), from fresh car tables; the flat
// road stays in the world for the caller.
struct CircleHeld {
    float speed = 0, lateral = 0;
    bool slid = false;
};
inline CircleHeld MeasureFlatCircle(int model, double r) {
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    CircleHeld c;
    MeasureCircle(model, r, c.speed, c.lateral, c.slid);
    return c;
}

// A braking car steered down the straight: at the path ahead, and against its yaw with twice the wheel angle that
// would hold that yaw at its speed. A car whose driver sits off its centre line pulls to one side under braking;
// left to itself, or steered at a point ahead only, it turns across its path within a second.
inline void SteerDownStraight(Car& car, PathDriver& steering) {
    const int node = steering.Locate(car.position);
    if (node < 0) return;
    steering.Steer(car, node);
    const float lock = (car.setup ? car.setup->maxSteeringLock : 30) * float(M_PI) / 180;
    const float against = -2 * car.GetYawRate() * car.drivetrain.wheelbase / std::max(ForwardSpeed(car), 5.0f);
    // Wheel angles to the left lower the steering word.
    const float word = float(car.controls[ControlSteer]) - against / std::max(lock, 0.01f) * 32768.0f;
    car.controls[ControlSteer] = uint16_t(std::lround(std::clamp(word, 0.0f, 65535.0f)));
}

// Full throttle from rest down a long straight with the test driver, then full braking with the wheels held at
// their peak: the best acceleration and deceleration seen in each 1 m/s band.
inline void MeasureStraight(int model, CarEnvelope& e) {
    TrackPath straight;
    for (int i = -2; i * 20.0 <= 8000; ++i) AddNode(straight, 0, i * 20.0, 0, 1);
    PathWorld holder(straight);
    std::unique_ptr<Car> car = WarmCar(model);
    if (!car) return;
    e.mass = car->mass;
    car->engine.Start();
    PathDriver driver(straight, 200.0f);
    e.accelerate.assign(MaxBins, 0.0f);
    e.decelerate.assign(MaxBins, 0.0f);
    constexpr int Window = 10;
    std::vector<float> speeds;
    std::vector<double> loadSum(MaxBins, 0.0);
    std::vector<int> loadCount(MaxBins, 0);
    float top = 0, lastSecond = 0;
    for (int step = 0; step < 20000; ++step) {
        if (driver.Drive(*car) < 0) break;
        StepCar(*car);
        speeds.push_back(ForwardSpeed(*car));
        const int bin = std::clamp(int(std::lround(speeds.back())), 0, MaxBins - 1);
        for (int i = 0; i < car->wheelCount; ++i) loadSum[size_t(bin)] += car->wheels[i].load;
        ++loadCount[size_t(bin)];
        top = std::max(top, speeds.back());
        if (step % 100 == 0) {
            if (step > 1000 && top < lastSecond * 1.001f) break;
            lastSecond = top;
        }
    }
    // The best gain over a tenth of a second in each band a run crossed.
    auto gains = [&](const std::vector<float>& run) {
        for (size_t i = Window; i < run.size(); ++i) {
            float v = 0.5f * (run[i] + run[i - Window]), a = (run[i] - run[i - Window]) / (Window * 0.01f);
            int bin = std::clamp(int(v), 0, MaxBins - 1);
            e.accelerate[size_t(bin)] = std::max(e.accelerate[size_t(bin)], a);
        }
    };
    gains(speeds);
    e.topSpeed = top;
    // A car leaving a slow bend is already rolling in gear: full throttle from a steady speed, not only from rest
    // (a launch slips its clutch and spins its wheels through the first bands).
    for (float rolling = 5; rolling < std::min(top, 30.0f); rolling += 5) {
        std::unique_ptr<Car> rolled = WarmCar(model);
        if (!rolled) return;
        rolled->engine.Start();
        PathDriver cruise(straight, rolling);
        speeds.clear();
        int steady = 0, floored = -1;
        for (int step = 0; step < 6000; ++step) {
            if (cruise.Drive(*rolled) < 0) break;
            StepCar(*rolled);
            const float v = ForwardSpeed(*rolled);
            if (floored < 0) {
                steady = std::fabs(v - rolling) < 0.3f ? steady + 1 : 0;
                if (steady >= 100) {  // a second at the speed: the throttle goes down
                    floored = step;
                    cruise.cruiseSpeed = 200;
                }
                continue;
            }
            speeds.push_back(v);
            if (v > rolling + 10 || step - floored > 500) break;
        }
        gains(speeds);
    }
    e.load.assign(MaxBins, 0.0f);
    for (int b = 0; b < MaxBins; ++b)
        if (loadCount[size_t(b)] > 0) e.load[size_t(b)] = float(loadSum[size_t(b)] / loadCount[size_t(b)]);
    // Stops from top speed at a range of pedal pressures, each held steady and eased by a foot that lets the
    // wheels back to their peak once one slides past it: the best of them in each band is what a driver holding
    // the wheels at their peak reaches.
    constexpr int Pedals = 9;  // 0.2 to 1
    for (int run = 0; run < 2 * Pedals; ++run) {
        const bool eased = run >= Pedals;
        const float pedal = 0.2f + 0.1f * float(run % Pedals);
        std::unique_ptr<Car> stopping = WarmCar(model);
        if (!stopping) return;
        stopping->velocity = {0, top, 0};
        for (int i = 0; i < stopping->wheelCount; ++i) {
            const Axle& axle = stopping->axles[stopping->wheels[i].axleIndex == 1 ? 1 : 0];
            stopping->wheels[i].spinSpeed = top / axle.tyreRadius;
        }
        speeds.clear();
        PathDriver steering(straight, 0.0f);
        float foot = pedal;
        // A stop that spins the car ends its measurement: speed lost sideways is no braking.
        for (int step = 0; step < 6000 && ForwardSpeed(*stopping) > 1; ++step) {
            SteerDownStraight(*stopping, steering);
            bool sliding = false;
            for (int i = 0; i < stopping->wheelCount; ++i) {
                const Wheel& w = stopping->wheels[i];
                sliding = sliding || (w.onGround && std::fabs(w.slip) > w.loosePeakSlip);
            }
            if (eased) foot = sliding ? 0.9f * foot : std::min(pedal, foot + 0.01f);
            stopping->controls[ControlBrake] = uint16_t(std::lround(foot * 65535));
            StepCar(*stopping);
            const FloatMat3& r = stopping->orientation;
            const float v = std::hypot(stopping->velocity.x, stopping->velocity.y);
            const float along = stopping->velocity.x * r.m[0][1] + stopping->velocity.y * r.m[1][1];
            if (v > 1 && along < 0.995f * v) break;
            speeds.push_back(v);
        }
        // The first half second settles the body on its springs after the speed was set.
        for (size_t i = 50 + Window; i < speeds.size(); ++i) {
            float v = 0.5f * (speeds[i] + speeds[i - Window]), a = (speeds[i - Window] - speeds[i]) / (Window * 0.01f);
            int bin = std::clamp(int(v), 0, MaxBins - 1);
            e.decelerate[size_t(bin)] = std::max(e.decelerate[size_t(bin)], a);
        }
    }
    // Bands the runs did not cross take their neighbours' figures (the launch below, top speed above).
    auto fill = [](std::vector<float>& t) {
        float last = 0;
        for (float& x : t) last = x = x > 0 ? x : last;
        for (int i = int(t.size()) - 2; i >= 0; --i)
            if (t[size_t(i)] <= 0) t[size_t(i)] = t[size_t(i) + 1];
    };
    fill(e.decelerate);
    fill(e.load);
    // Above top speed the car gains nothing; below the first band it launches as in the first.
    float first = 0;
    for (float x : e.accelerate)
        if (x > 0) {
            first = x;
            break;
        }
    for (int i = 0; i < MaxBins && e.accelerate[size_t(i)] <= 0 && i < int(top); ++i) e.accelerate[size_t(i)] = first;
}

inline CarEnvelope MeasureEnvelope(int model) {
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    CarEnvelope e;
    MeasureStraight(model, e);
    // Circles from a hairpin to a fast sweeper; the sideways figure between them follows the speed.
    // Each circle shows a sideways figure the car holds at a speed (a lower bound where the car could not go fast
    // enough to slide off). The tightest circles ask more of the test driver's steering than of the tyres, so
    // the figure at a speed is the best held at that speed or below.
    std::vector<std::pair<float, float>> points;
    for (double r : {30.0, 60.0, 120.0, 240.0, 480.0}) {
        float v = 0, a = 0;
        bool slid = false;
        MeasureCircle(model, r, v, a, slid);
        if (a > 0) points.push_back({v, a});
    }
    // A circle shows the tyres' friction: the sideways figure over the load they carry, weight and downforce. A car
    // pressed down by its wings holds more with the load at speed and less in a slow hairpin, the load growing
    // with the speed squared; the figure at a speed is the best friction shown at that speed or below times the
    // load there. Without downforce the two are the same.
    auto loadAt = [&](float v) { return std::max(CarEnvelope::At(e.load, v), 1.0f); };
    for (auto& p : points) p.second /= loadAt(p.first);
    std::sort(points.begin(), points.end());
    for (size_t i = 1; i < points.size(); ++i) points[i].second = std::max(points[i].second, points[i - 1].second);
    e.lateral.assign(MaxBins, 0.0f);
    for (int b = 0; b < MaxBins; ++b) {
        const float v = float(b);
        float friction = points.empty() ? 0 : points.front().second;
        for (size_t i = 0; i < points.size(); ++i) {
            if (v >= points[i].first) friction = points[i].second;
            if (i + 1 < points.size() && v >= points[i].first && v < points[i + 1].first) {
                const float t = (v - points[i].first) / std::max(points[i + 1].first - points[i].first, 0.01f);
                friction = points[i].second + (points[i + 1].second - points[i].second) * t;
            }
        }
        e.lateral[size_t(b)] = friction * loadAt(v);
    }
    gPhysicsServices.world = nullptr;
    ResetPhysicsServices();
    ResetCarServices();
    return e;
}

// What physics lets the car do on a flat road, from its design figures and the raced car's mass, balance and
// brakes: sideways its tyres' grip at their load (weight and downforce), along the road their peak grip (the driven
// wheels' share of it under power, the braked wheels' under braking, or the brakes' own torque where that is less)
// with the drag and the tyres' rolling loss helping the brakes, and the engine's full power at every speed, as though each gear met its peak.
// No car driven by anyone goes faster on a flat road; a banked bend or a dip, which press the car onto the road,
// let it.
inline CarEnvelope BoundEnvelope(int model) {
    CarEnvelope e;
    const CarFigures& figures = CarFiguresTable[model];
    ResetCarTestState();
    gPhysicsServices.world = FlatTrackWorld();
    std::unique_ptr<Car> car = WarmCar(model);
    gPhysicsServices.world = nullptr;
    ResetPhysicsServices();
    ResetCarServices();
    if (!car) return e;
    const design_bound::Figures f = design_bound::FiguresOf(figures);
    // The raced car's own mass where it carries less fuel than the design's race share: lighter, it goes faster.
    const double mass = std::min(f.mass, double(car->mass)), perKg = f.mass / mass;
    const double lift = f.lift * perKg, drag = f.drag * perKg, G = design_bound::G;
    const double wheelbase = car->drivetrain.wheelbase;
    const design_bound::Balance balance{(car->centreOfMass.y - MeanAxleY(*car, 0)) / wheelbase,
                                        car->centreOfMass.z / wheelbase};
    double brakeForce = 0;
    bool frontBrakes = false;
    for (int i = 0; i < car->wheelCount; ++i) {
        const Wheel& w = car->wheels[i];
        brakeForce += w.maxBrakeTorque / car->axles[w.axleIndex == 1 ? 1 : 0].tyreRadius;
        frontBrakes = frontBrakes || (w.axleIndex != 1 && w.maxBrakeTorque > 0);
    }
    const double braked = frontBrakes ? 1 : design_bound::RearBrakedShare(balance, f.peak);
    const double driven = design_bound::TractionShare(figures, balance, f.peak);
    e.topSpeed = float(f.topSpeed);
    e.mass = float(mass);
    e.lateral.assign(MaxBins, 0.0f);
    e.accelerate.assign(MaxBins, 0.0f);
    e.decelerate.assign(MaxBins, 0.0f);
    e.load.assign(MaxBins, 0.0f);
    for (int b = 0; b < MaxBins; ++b) {
        const double v = b, pressed = G + lift * v * v;
        e.load[size_t(b)] = float(mass * pressed);
        e.lateral[size_t(b)] = float(f.grip * pressed);
        const double push = v < f.topSpeed ? f.power / (mass * std::max(v, 0.1)) : 0;
        e.accelerate[size_t(b)] = float(std::max(0.0, std::min(f.peak * driven * pressed, push) - drag * v * v));
        e.decelerate[size_t(b)] = float(std::min(f.peak * braked * pressed, brakeForce / mass) + drag * v * v +
                                        design_bound::RollingLossHigh * G);
    }
    return e;
}

// The quasi-steady-state lap along a closed line of points (16.16): each point's speed limited by the bend
// (curvature from the circle through its neighbours two points away), then by accelerating out of and braking
// into the slower points, acceleration and braking shrinking with the share of grip the bend takes (a friction
// ellipse) and the slope's gravity added. With the road's unit normal at each point, a bend banked toward its
// inside and a dip press the car onto the road (and a crest lifts it): the tyres grip with that load, and the bank
// carries part of the bend itself. Seconds.
inline double QuasiSteadyLap(const std::vector<FixedVec3>& line, const CarEnvelope& e,
                             std::vector<double>* profile = nullptr, const std::vector<FloatVec3>* normals = nullptr) {
    const int n = int(line.size());
    if (n < 8 || e.mass <= 0) return 0;
    const size_t N = size_t(n);
    const double G = 9.81;
    std::vector<double> x(N), y(N), z(N), k(N), ds(N), slope(N), into(N, 0.0), dip(N, 0.0);
    for (int i = 0; i < n; ++i) {
        x[size_t(i)] = line[size_t(i)].x * Unit;
        y[size_t(i)] = line[size_t(i)].y * Unit;
        z[size_t(i)] = line[size_t(i)].z * Unit;
    }
    for (int i = 0; i < n; ++i) {
        int a = (i - 2 + n) % n, b = (i + 2) % n, c = (i + 1) % n;
        double ax = x[size_t(a)] - x[size_t(i)], ay = y[size_t(a)] - y[size_t(i)];
        double bx = x[size_t(b)] - x[size_t(i)], by = y[size_t(b)] - y[size_t(i)];
        double cross = ax * by - ay * bx;
        double la = std::hypot(ax, ay), lb = std::hypot(bx, by), lc = std::hypot(bx - ax, by - ay);
        k[size_t(i)] = la * lb * lc > 1e-9 ? std::fabs(2 * cross / (la * lb * lc)) : 0;
        ds[size_t(i)] = std::hypot(x[size_t(c)] - x[size_t(i)], y[size_t(c)] - y[size_t(i)]);
        slope[size_t(i)] = ds[size_t(i)] > 1e-6 ? (z[size_t(c)] - z[size_t(i)]) / ds[size_t(i)] : 0;
        if (!normals || normals->size() != N || la < 1e-6 || lb < 1e-6) continue;
        // The normal's lean toward the bend's inside (the left of the travel for a bend to the left: cross < 0
        // with a behind and b ahead) is the sine of the bank into the bend.
        const FloatVec3& nv = (*normals)[size_t(i)];
        const double dx = (bx - ax) / lc, dy = (by - ay) / lc;
        const double left = nv.x * -dy + nv.y * dx;
        into[size_t(i)] = cross < 0 ? left : -left;
        // The vertical curve: the slope's change over the two spans, positive in a dip.
        dip[size_t(i)] = ((z[size_t(b)] - z[size_t(i)]) / lb - (z[size_t(i)] - z[size_t(a)]) / la) / (0.5 * (la + lb));
    }
    // Per kg at a speed: the flat road's press (weight and downforce) and the tyres' friction under it.
    auto flatPress = [&](double s) { return std::max(CarEnvelope::At(e.load, float(s)) / double(e.mass), 0.1); };
    auto friction = [&](double s) { return CarEnvelope::At(e.lateral, float(s)) / flatPress(s); };
    // The road's press on the car at node i and speed s with sideways acceleration a (m/s^2 per kg).
    auto press = [&](int i, double s, double a) {
        const double sb = into[size_t(i)], cb = std::sqrt(std::max(0.0, 1 - sb * sb));
        return std::max(0.0, flatPress(s) - G + G * cb + a * sb + s * s * dip[size_t(i)]);
    };
    // The sideways acceleration the bend at node i allows at speed s: the tyres' friction of the press, and the
    // bank's share of the weight.
    auto lateralLimit = [&](int i, double s) {
        const double sb = into[size_t(i)], cb = std::sqrt(std::max(0.0, 1 - sb * sb)), mu = friction(s);
        const double rest = flatPress(s) - G + s * s * dip[size_t(i)];
        const double below = cb - mu * sb;
        return below < 0.05 ? 1e9 : std::max(0.0, G * sb + mu * (G * cb + rest)) / below;
    };
    const double top = e.topSpeed;
    std::vector<double> v(N);
    for (int i = 0; i < n; ++i) {
        double s = top;
        if (k[size_t(i)] > 1e-6)
            for (int it = 0; it < 20; ++it)
                s = std::min(top, std::sqrt(lateralLimit(i, s) / k[size_t(i)]));
        v[size_t(i)] = std::max(s, 1.0);
    }
    const std::vector<double> corner = v;
    // What the tyres have left along the road once the bend takes its share, as a share of the flat road's figure
    // (more where the road presses harder).
    auto ellipse = [&](int i, double speed) {
        const double a = speed * speed * k[size_t(i)], pressed = press(i, speed, a);
        const double sb = into[size_t(i)], cb = std::sqrt(std::max(0.0, 1 - sb * sb));
        const double grip = friction(speed) * pressed;
        const double u = grip > 0 ? std::min(std::fabs(a * cb - G * sb) / grip, 1.0) : 1;
        const double more = std::max(1.0, pressed / flatPress(speed));
        return u >= 1 ? 0.0 : std::sqrt(1 - u * u) * more;
    };
    // Two rounds each way settle a closed lap.
    for (int round = 0; round < 3; ++round) {
        for (int j = 0; j < n; ++j) {
            int i = j, c = (j + 1) % n;
            double a = CarEnvelope::At(e.accelerate, float(v[size_t(i)])) * ellipse(i, v[size_t(i)]) - G * slope[size_t(i)];
            double next = std::sqrt(std::max(0.0, v[size_t(i)] * v[size_t(i)] + 2 * a * ds[size_t(i)]));
            v[size_t(c)] = std::min(v[size_t(c)], std::max(next, 1.0));
        }
        for (int j = n - 1; j >= 0; --j) {
            int i = j, c = (j + 1) % n;
            double d = CarEnvelope::At(e.decelerate, float(v[size_t(c)])) * ellipse(i, v[size_t(c)]) + G * slope[size_t(i)];
            double before = std::sqrt(std::max(0.0, v[size_t(c)] * v[size_t(c)] + 2 * d * ds[size_t(i)]));
            v[size_t(i)] = std::min(v[size_t(i)], std::max(before, 1.0));
        }
    }
    if (profile) *profile = v;
    double t = 0;
    for (int i = 0; i < n; ++i) t += ds[size_t(i)] / (0.5 * (v[size_t(i)] + v[size_t((i + 1) % n)]));
    return t;
}

}  // namespace ai_reference
