/*
 * Times the tyre force step of a single wheel, with no car or world around it. A fixture builds
 * the shared tyre tables and fills in the axle, wheel, ground and car figures once. The timed loop
 * then only moves the wheel along, sets its drive torque again and calls the step. The two
 * benchmarks at the end share that loop and differ in the step length and in whether an output
 * pointer is passed.
 */
#include <benchmark/benchmark.h>

#include "vehicle/tyre_curve.h"
#include "vehicle/tyre_type.h"
#include "vehicle/wheel.h"

namespace {

// One rolling wheel on flat firm ground, slightly driven, as the drivetrain calls it every sub-step.
struct BenchWheel {
    Axle axle;
    Wheel wheel;
    FloatMat3 orientation = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    FloatVec3 attachment = {0, 0, 0.3f};
    // The car's contactForceTotal points at this member, so a copied BenchWheel would still point
    // into the one it was copied from.
    FloatVec3 total = {0, 0, 0};
    TyreStepCar car;

    BenchWheel() {
        BuildTyreCurves();
        InitTyreSurfaceGrip();
        axle.tyreWidth = 0.2f;
        axle.rimRadius = 0.2f;
        axle.rimWidth = 0.2f;
        axle.tyreRadius = 0.31f;
        axle.camberRadius = 0.1f;
        axle.brakeMass = 5;
        axle.heatWidth = 0.2f;
        axle.sidewallFactor = 0.05f;
        axle.patchFactor = 1;
        axle.contactStiffness = 1.5f;
        axle.tyreDamping = 50;
        wheel.springRate = 30000;
        wheel.bumpDamping = 2000;
        wheel.reboundDamping = 3000;
        wheel.spinInertia = 1;
        wheel.maxTravel = 0.2f;
        wheel.wheelMass = 15;
        wheel.side = 1;
        wheel.setPressure = 200000;
        wheel.airMass = 0.02f;
        wheel.suspensionType = 1;
        wheel.centreOffset = {0, 0, -0.31f};
        wheel.InitThermal(axle, false);
        wheel.gripFactors[1] = 1.5f;
        // The ground is set by hand, flat and facing up, and stays so for the whole run; no
        // surface query enters the timing.
        wheel.groundValid = 1;
        wheel.ground.normal = {0, 0, 1};
        car.stiffness = 100000;
        car.damping = 1000;
        car.friction = 1;
        car.contactForceTotal = &total;
    }
};

void RunTyreStep(benchmark::State& state, bool reduced) {
    BenchWheel b;
    float sink = 0;
    // At 20 m/s the reduced step covers 0.2 m and the full one 0.01 m.
    const float h = reduced ? 0.01f : 0.0005f;
    const FloatVec3 extra = {0, 0, 0};
    for (auto _ : state) {
        // Keep the car rolling at 20 m/s so the step stays on its rolling path.
        b.attachment.y -= 20.0f * h;
        // Wrapping from -1000 m to +1000 m bounds the coordinate, so a float still resolves the
        // 0.01 m step: near 1000 its spacing is about 0.00006.
        if (b.attachment.y < -1000.0f) b.attachment.y += 2000.0f;
        b.wheel.driveTorque = 50;
        b.wheel.TyreForceStep(b.axle, b.orientation, b.attachment, 0.1f, reduced ? nullptr : &sink, h, 1.0f / h,
                              -9.81f, b.car, extra, false);
        benchmark::DoNotOptimize(b.wheel.force);
    }
}

}  // namespace

static void BM_TyreForceStepFull(benchmark::State& state) { RunTyreStep(state, false); }
BENCHMARK(BM_TyreForceStepFull)->Unit(benchmark::kNanosecond);

static void BM_TyreForceStepReduced(benchmark::State& state) { RunTyreStep(state, true); }
BENCHMARK(BM_TyreForceStepReduced)->Unit(benchmark::kNanosecond);
