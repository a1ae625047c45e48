// Bodies stepped per second by the physics world: box-shaped hulls resting in rows on the ground, optionally
// packed so that neighbours touch (body contacts every step).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../tests/support/null_world.h"
#include "vehicle/physics_services.h"
#include "vehicle/physics_world.h"
#include "vehicle/rigid_body.h"

namespace {

// A loaded world with no objects: the ground plane, and body contacts switched on.
using FlatWorld = NullCollisionWorld;

void MakeBox(RigidBody& body, float x, float y) {
    body.InitBase(true, true, nullptr);
    body.AllocatePoints(8, 12);
    for (int i = 0; i < 8; ++i)
        body.points[i].local = {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f};
    const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    int f = 0;
    for (const auto& q : quads) {
        const int tris[2][3] = {{q[0], q[1], q[2]}, {q[0], q[2], q[3]}};
        for (const auto& t : tris) {
            BodyFace& face = body.faces[f++];
            for (int k = 0; k < 3; ++k) face.corner[k] = t[k];
            const FloatVec3& a = body.points[t[0]].local;
            const FloatVec3& b = body.points[t[1]].local;
            const FloatVec3& c = body.points[t[2]].local;
            FloatVec3 u = {b.x - a.x, b.y - a.y, b.z - a.z}, v = {c.x - a.x, c.y - a.y, c.z - a.z};
            FloatVec3 n = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            face.localNormal = {n.x / len, n.y / len, n.z / len};
        }
    }
    body.ComputeMassFromFaces(10.0f / 6.0f);
    body.ComputeExtents();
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
