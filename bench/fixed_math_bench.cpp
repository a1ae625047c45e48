/*
 * Times three fixed-point routines: transforming a vector, composing two placements and building
 * the angle tables.
 */
#include <benchmark/benchmark.h>

#include "core/fixed_math.h"

static void BM_TransformFixed(benchmark::State& state) {
    FixedMat3 m;
    RotationZYXFixed(m, 7000, 3000, 61000);
    FixedVec3 v{1234 * FixedOne, -567 * FixedOne, 89 * FixedOne};
    for (auto _ : state) {
        // The result is the next call's input, so calls form a dependent chain and cannot overlap
        // or be hoisted out of the loop.
        TransformFixed(m, v, v);
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_TransformFixed);

static void BM_ComposePlacement(benchmark::State& state) {
    FixedPlacement a, b;
    RotationZYXFixed(a.matrix, 100, 200, 300);
    a.position = {3000 * FixedOne, -2000 * FixedOne, 10 * FixedOne};
    RotationZYXFixed(b.matrix, 65000, 400, 65500);
    b.position = {2 * FixedOne, FixedOne, 0};
    for (auto _ : state) {
        FixedPlacement out;
        ComposePlacement(a, b, out);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ComposePlacement);

static void BM_BuildAngleTables(benchmark::State& state) {
    for (auto _ : state) {
        BuildAngleTables();
        // The call returns nothing, so the clobber makes its writes to memory count as used.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BuildAngleTables)->Unit(benchmark::kMillisecond);
