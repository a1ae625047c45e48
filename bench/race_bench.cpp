// Headless races of 8, 20 and 32 scripted cars on the headless oval: CPU time per car per simulated second of
// racing (after the green light), with the program's whole game frame and step.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "../tests/support/path_driver.cpp"
#include "../tests/support/race_harness.cpp"
#include "platform/system/files.h"
#include "race/game_session.h"
#include "world/world.h"

namespace {

constexpr int SimulatedFrames = 3000;  // 30 s of racing

const std::string& BenchContent() {
    static std::string folder;
    if (folder.empty()) {
        char name[] = "/tmp/korvane_race_bench_XXXXXX";
        if (mkdtemp(name)) {
            std::string error;
            if (HeadlessRace::WriteContent(name, 32, error)) folder = name;
        }
    }
    return folder;
}

void RaceOfScriptedCars(benchmark::State& state) {
    const int cars = int(state.range(0));
    if (BenchContent().empty()) {
        state.SkipWithError("the content could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessRace harness(BenchContent());
        HeadlessRaceSetup setup;
        setup.cars = cars;
        setup.laps = 20;
        setup.cruiseStep = 8.0f / float(cars);
        std::string error;
        if (!harness.Start(setup, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        while (harness.world()->raceState != 4) harness.Frame();
        state.ResumeTiming();
        std::clock_t start = std::clock();
        for (int f = 0; f < SimulatedFrames; ++f) harness.Frame();
        double cpuMs = double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
        state.counters["cpu_ms_per_car_per_sim_s"] = cpuMs / cars / (SimulatedFrames / 100.0);
    }
}

// The same races driven by the program's AI drivers (one roster car for all, skill 4).
void RaceOfAICars(benchmark::State& state) {
    const int cars = int(state.range(0));
    static bool knowledge = false;
    if (!BenchContent().empty() && !knowledge) {
        const int model[] = {0};
        std::string error;
        knowledge = HeadlessRace::WriteAIKnowledge(BenchContent(), model, 1, error);
    }
    if (!knowledge) {
        state.SkipWithError("the AI content could not be written");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        HeadlessRace harness(BenchContent());
        HeadlessRaceSetup setup;
        setup.cars = cars;
        setup.laps = 20;
        setup.realAI = true;
        std::string error;
        if (!harness.Start(setup, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        while (harness.world()->raceState != 4) harness.Frame();
        state.ResumeTiming();
        std::clock_t start = std::clock();
        for (int f = 0; f < SimulatedFrames; ++f) harness.Frame();
        double cpuMs = double(std::clock() - start) * 1000.0 / CLOCKS_PER_SEC;
        state.counters["cpu_ms_per_car_per_sim_s"] = cpuMs / cars / (SimulatedFrames / 100.0);
    }
}

}  // namespace

BENCHMARK(RaceOfAICars)->Arg(8)->Arg(20)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RaceOfScriptedCars)->Arg(8)->Arg(20)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
