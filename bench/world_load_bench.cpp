// Loading worlds and paths: many objects through every stage, and the longest path.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/system/files.h"
#include "world/world.h"
#include "world/world_limits.h"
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
    // The world needs a block of built-in kinds; these are all unused.
    ResetBuiltInObjectBlock();
    platform::CreateFolder(std::string(folder) + "/misc");
    WriteBuiltInObjectBlock((std::string(folder) + "/" + BuiltInBlockFile).c_str(), {});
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
    platform::DeletePath(std::string(folder) + "/" + BuiltInBlockFile);
    platform::DeletePath(std::string(folder) + "/misc");
    platform::DeletePath(folder);
    ResetBuiltInObjectBlock();
    ResetWorldGlobals();
}
BENCHMARK(BM_WorldLoadObjects)->Arg(1000)->Arg(17000);

// Reads the longest path (32,767 nodes) whose limits are all 5 m but for one node's left limit far across the
// road, which smoothing must carry round the loop. The nodes lie 0.6 m apart along y, centred on the origin, and
// the far limit is the largest figure a path may hold: the reader refuses positions and widths beyond 10 km (a
// path laid a metre a node from the origin, with a limit of 20 km, never read back).
static void BM_ReadLongPathWithOneFarLimit(benchmark::State& state) {
    char folder[] = "/tmp/korvane-bench-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = std::string(folder) + "/long.pth";
    TrackPath path;
    path.flags = 5;
    path.nodes.resize(32767);
    const double spacing = 0.6;  // m
    const double first = -0.5 * spacing * double(path.nodes.size());
    for (size_t i = 0; i < path.nodes.size(); ++i) {
        PathNode& n = path.nodes[i];
        n.position = {0, static_cast<int32_t>(std::lround((first + spacing * double(i)) * 65536.0)), 0};
        n.dir[1] = 1.0f;
        n.outerLeft = n.trackLeft = -5.0f;
        n.outerRight = n.trackRight = 5.0f;
    }
    path.nodes[100].trackLeft = WorldFigureLimit;
    {
        BinaryStream out;
        if (!out.Create(nullptr, file.c_str(), "VQPATH", 251)) {
            state.SkipWithError("could not write the path");
            return;
        }
        path.Write(out);
        out.Close();
    }
    for (auto _ : state) {
        BinaryStream in;
        int version = 0;
        TrackPath read;
        if (!in.OpenRead(nullptr, file.c_str(), "VQPATH", version, 251) || !read.Read(in, version)) {
            state.SkipWithError("the path did not read back");
            break;
        }
        benchmark::DoNotOptimize(read.nodes.data());
    }
    platform::DeletePath(file);
    platform::DeletePath(folder);
}
BENCHMARK(BM_ReadLongPathWithOneFarLimit)->Unit(benchmark::kMillisecond);
