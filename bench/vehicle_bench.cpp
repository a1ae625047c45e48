#include <benchmark/benchmark.h>

#include "vehicle/engine.h"
#include "vehicle/tyre_curve.h"
#include "vehicle/vehicle_class.h"

// One lookup in each of the four curves per slip, over slips that cover the table and beyond its end.
static void BM_TyreCurveLookup(benchmark::State& state) {
    BuildTyreCurves();
    float slips[256];
    for (int i = 0; i < 256; ++i) slips[i] = float(i) * 0.025f;
    for (auto _ : state) {
        float sum = 0;
        for (float x : slips)
            for (const TyreCurve& c : gTyreCurves) sum += c.Lookup(x);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 256 * TyreCurveCount);
}
BENCHMARK(BM_TyreCurveLookup);

// A turbocharged engine stepped by 0.5 ms sub-steps with the coupling, as the full car step does.
static void BM_EngineStep(benchmark::State& state) {
    InitVehicleClasses();
    Engine e;
    e.Init();
    e.flags = 1;
    e.displacement = 2000;
    e.cylinders = 4;
    e.revLimit = 800;
    e.turboLag = 0.4f;
    e.InitForCarType(2);
    e.Start();
    e.throttle = 1;
    for (auto _ : state) {
        float power = 0, limiter = 0, net = 0;
        for (int i = 0; i < 2000; ++i) {
            e.UpdateCoupling();
            net += e.Step(0.0005f, power, limiter);
            e.drivenAngle += 0.0005f * 300;
        }
        benchmark::DoNotOptimize(net);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2000);
}
BENCHMARK(BM_EngineStep);
