// The skid-mark ring drawn through the GL backend (llvmpipe) at 1280 x 720, full as a long race leaves it: four
// strips of marks laid around a loop of 300 m radius until the ring has wrapped, seen from a chase camera on the
// loop. CPU time of the drawing thread per frame; under callgrind (--instr-atstart=no) its instructions, which a
// busy machine does not move.
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <cmath>
#include <string>

#include "../tests/support/gl_engine.h"
#include "frame_cpu.h"
#include "graphics/immediate_batches.h"
#include "graphics/transforms.h"
#include "scene/camera.h"
#include "scene/skid_marks.h"

namespace {

constexpr double LoopRadius = 300;  // m

FixedVec3 OnLoop(double angle, double radius) {
    return {int32_t(std::lround(std::cos(angle) * radius * 65536)), int32_t(std::lround(std::sin(angle) * radius * 65536)),
            1024};
}

// Four wheels' strips, a step of 0.6 m at a time, until every segment of the ring holds a mark.
void FillRing() {
    ClearSkidMarks();
    int previous[4] = {-1, -1, -1, -1};
    const double step = 0.6 / LoopRadius;
    for (int n = 0; !gSkidMarks.wrapped; ++n) {
        for (int w = 0; w < 4; ++w) {
            const double r = LoopRadius - 3 + 2 * w;
            previous[w] = AddSkidMark(OnLoop(n * step, r - 0.12), OnLoop(n * step, r + 0.12), 0.8f, previous[w], SkidMarkNoNode);
        }
    }
}

void SkidMarksFullRing(benchmark::State& state) {
    std::string error;
    if (!StartGlEngine(1280, 720, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FillRing();
    // Behind a car on the loop, looking along it.
    ResetCamera();
    const double at = 1.0;
    gCamera->position = OnLoop(at, LoopRadius);
    gCamera->position.z = 3 * 65536;
    gCamera->backward = {int32_t(std::lround(std::sin(at) * 65536)), int32_t(std::lround(-std::cos(at) * 65536)),
                         int32_t(0.15 * 65536)};
    int frames = 0;
    const FrameCpu cpuStart = FrameCpu::Now();
    CALLGRIND_START_INSTRUMENTATION;
    for (auto _ : state) {
        BeginFrame();
        ClearBackBuffer(0xFF808080u, gfx::ClearTarget | gfx::ClearZBuffer);
        ApplyCameraView();
        SetViewport3D(0, 0, 1280, 720, 0, 0, 2.0f, 1.0f);
        SetViewTransform(gCameraState.viewTransform);
        DrawSkidMarks(0, 0);
        EndFrame();
        PresentBackBuffer();
        ++frames;
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    FrameCpu::Report(state, cpuStart, frames);
    ClearSkidMarks();
    StopGlEngine();
}

}  // namespace

BENCHMARK(SkidMarksFullRing)->Unit(benchmark::kMillisecond)->Iterations(200);
