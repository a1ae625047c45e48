#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/system/files.h"
#include "world/world.h"
#include "world/world_services.h"
#include "world/world_writer.h"

// Loads a world of many objects from a file written by the engine's own writer, through every stage.
static void BM_WorldLoadObjects(benchmark::State& state) {
    char folder[] = "/tmp/korvane-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ResetWorldServices();
    ResetWorldGlobals();
    gWorldDataFolder = folder;
    WorldFileContent content;
    content.conditions.resize(1);
    for (int i = 0; i < state.range(0); ++i)
        content.objects.push_back(std::make_unique<Tree>(i * 65536, (i % 100) * 65536));
    platform::CreateFolder(std::string(folder) + "/wld");
    WriteWorldFile((std::string(folder) + "/wld/bench.wld").c_str(), content);
    gWorldLoadBudget = 1000000;
    for (auto _ : state) {
        World world;
        world.Open("bench", nullptr, 0, 0, 1, 0, 0);
        while (!world.LoadStep()) {
        }
        benchmark::DoNotOptimize(world.objects.size());
    }
    platform::DeletePath(std::string(folder) + "/wld/bench.wld");
    platform::DeletePath(std::string(folder) + "/wld");
    platform::DeletePath(folder);
    ResetWorldGlobals();
}
BENCHMARK(BM_WorldLoadObjects)->Arg(1000)->Arg(17000);
