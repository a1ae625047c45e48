// Bodies stepped per second by the physics world: box-shaped hulls resting in rows on the ground, optionally
// packed so that neighbours touch (body contacts every step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "support/rigid_fixtures.h"
#include "physics/physics_services.h"
#include "physics/physics_world.h"
#include "physics/rigid_body.h"

namespace {

// A loaded world with no objects: the ground plane, and body contacts switched on.
using FlatWorld = NullCollisionWorld;

void MakeBox(RigidBody& body, float x, float y) {
    body.InitBase(true, true, nullptr);
    BuildCube(body, 1.0f, 10.0f / 6.0f);
    body.stiffness = 20000.0f;
    body.damping = 250.0f;
    body.friction = 0.5f;
    body.position = {RoundToInt32(x * 65536.0), RoundToInt32(y * 65536.0), RoundToInt32(0.5 * 65536.0)};
    body.ResetMotion();
}

void StepBoxes(benchmark::State& state, float spacing) {
    const int n = static_cast<int>(state.range(0));
    FlatWorld flat;
    ResetPhysicsServices();
    ResetPhysicsWorldGlobals();
    gPhysicsServices.world = &flat;
    PhysicsWorld world;
    SetActivePhysicsWorld(&world);
    std::vector<std::unique_ptr<RigidBody>> bodies;
    for (int i = 0; i < n; ++i) {
        auto b = std::make_unique<RigidBody>();
        MakeBox(*b, static_cast<float>(i % 10) * spacing, static_cast<float>(i / 10) * spacing);
        world.Push(b.get());
        bodies.push_back(std::move(b));
    }
    for (int i = 0; i < 50; ++i) world.Step(0);  // settle
    for (auto _ : state) world.Step(0);
    state.counters["bodies_per_second"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate);
    ResetPhysicsWorldGlobals();
    ResetPhysicsServices();
}

void BM_PhysicsStepSpread(benchmark::State& state) { StepBoxes(state, 3.0f); }
void BM_PhysicsStepPacked(benchmark::State& state) { StepBoxes(state, 1.05f); }

}  // namespace

BENCHMARK(BM_PhysicsStepSpread)->Arg(1)->Arg(20)->Arg(80);
BENCHMARK(BM_PhysicsStepPacked)->Arg(20)->Arg(80);
