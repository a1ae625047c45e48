// Car step cost: one car on its own, and the physics world with 1, 8, 16 and 32 cars spread over a flat track.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

// The test car and flat track are shared with the tests; the benchmark executable does not link the test folder.
#include "../tests/support/car_fixtures.cpp"
#include "physics/physics_world.h"
#include "physics/rigid_body.h"

namespace {

// Inputs depend on the step number alone, so each run repeats the same drive. Steering starts at
// 0x7000 and swaps with 0x9000 every 300 steps; throttle is 0 for steps 0 to 499, then 40000 for
// the next 500.
void ScriptInputs(Car& car, int step) {
    car.controls[ControlSteer] = static_cast<uint16_t>(0x8000 + ((step / 300) % 2 ? 0x1000 : -0x1000));
    car.controls[ControlThrottle] = static_cast<uint16_t>((step / 500) % 2 ? 40000 : 0);
}

void PrepareCar(Car& car, float x, float y) {
    BuildTestCar(car);
    car.position.x = static_cast<int32_t>(x * 65536);
    car.position.y = static_cast<int32_t>(y * 65536);
    car.velocity = {0, 10, 0};
    // Speed over axle 0's radius, used for all four wheels, starts them turning with the car
    // instead of locked at speed.
    for (int i = 0; i < 4; ++i) car.wheels[i].spinSpeed = 10 / car.axles[0].tyreRadius;
    car.drivetrain.gear = 2;
    car.engine.Restart();
}

void BM_CarStep(benchmark::State& state) {
    ResetRigidBodyGlobals();
    ResetPhysicsServices();
    ResetCarServices();
    InitCarTables();
    gPhysicsServices.world = FlatTrackWorld();
    Car car;
    PrepareCar(car, 0, 0);
    int step = 0;
    for (auto _ : state) {
        ScriptInputs(car, step++);
        StepCar(car);
        // Putting the car back at the origin bounds how far it drives, and the paused timer keeps
        // the rebuild out of the step cost.
        if (step == 10000) {
            state.PauseTiming();
            PrepareCar(car, 0, 0);
            step = 0;
            state.ResumeTiming();
        }
    }
    benchmark::DoNotOptimize(car.position);
    ResetPhysicsServices();
}
BENCHMARK(BM_CarStep);

void BM_PhysicsWorldCars(benchmark::State& state) {
    ResetRigidBodyGlobals();
    ResetPhysicsServices();
    ResetPhysicsWorldGlobals();
    ResetCarServices();
    InitCarTables();
    gPhysicsServices.world = FlatTrackWorld();
    int n = static_cast<int>(state.range(0));
    std::vector<std::unique_ptr<Car>> cars;
    PhysicsWorld world;
    SetActivePhysicsWorld(&world);
    for (int i = 0; i < n; ++i) {
        cars.push_back(std::make_unique<Car>());
        // Rows of four, 6 m apart across and 10 m along: car 5 starts at (6, 10).
        PrepareCar(*cars.back(), static_cast<float>((i % 4) * 6), static_cast<float>((i / 4) * 10));
        // The world gets a raw pointer; the vector keeps ownership and, declared first, outlives
        // the world.
        world.Push(cars.back().get());
    }
    int step = 0;
    for (auto _ : state) {
        for (auto& c : cars) ScriptInputs(*c, step);
        ++step;
        world.Step(2);
    }
    // The active world is a local, so it is deregistered before it goes out of scope.
    ClearActivePhysicsWorld();
    ResetPhysicsServices();
}
BENCHMARK(BM_PhysicsWorldCars)->Arg(1)->Arg(8)->Arg(16)->Arg(32);

}  // namespace
