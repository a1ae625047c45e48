// Frames per second drawing each generated track at 1280 x 720 through the GL backend (llvmpipe without a GPU),
// from its pole place and from a chase position 8 m behind and 3 m above it, with the world's full detail; with the
// CPU time per frame of the drawing thread (own_cpu_ms) and of the rasteriser's threads (raster_cpu_ms).
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/config_file.h"
#include "core/config_keys.h"
#include "frame_cpu.h"
#include "graphics/device_state.h"
#include "graphics/graphics_device.h"
#include "graphics/immediate_batches.h"
#include "graphics/mesh.h"
#include "graphics/textures.h"
#include "../tools/contentgen/object_kinds.h"
#include "../tools/contentgen/track_gen.h"
#include "scene/world_drawing.h"
#include "world/world.h"
#include "world/world_model_hooks.h"
#include "world/world_services.h"
#include "scratch_folder.h"

namespace {

// The folder is a function-local static: the first call generates the content, later calls reuse
// it, and it is removed at program exit, after the benchmarks have run. The path is empty when
// generation failed, which callers have to test.
const std::string& Content() {
    static const ScratchFolder folder("korvane_draw_bench",
                                      [](const char* name) { return GenerateBuiltInObjects(name) && GenerateTracks(name); });
    return folder.path;
}

std::vector<std::string> TrackNames() {
    std::vector<std::string> names;
    if (Content().empty()) return names;
    if (DIR* d = opendir((Content() + "/data/wld").c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            // A bare ".wld" is left out, since it would give an empty name; "oval.wld" gives
            // "oval".
            if (n.size() > 4 && n.substr(n.size() - 4) == ".wld") names.push_back(n.substr(0, n.size() - 4));
        }
        closedir(d);
    }
    // readdir returns entries in no set order; sorting keeps the benchmark list the same from run
    // to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Builds the graphics device, loads the track, times the frames and tears it all down again. The
// library may call this several times with growing iteration counts, so each call starts from
// reset state, and the setup stays outside the timed loop.
void DrawTrack(benchmark::State& state, const std::string& track, bool chase) {
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(Content().c_str()) != 0) {
        state.SkipWithError("no content");
        return;
    }
    SetConfigDefaults();
    gConfig.lagPrevent = 0;
    ResetWorldServices();
    ResetWorldGlobals();
    InstallWorldModelHooks();
    InstallWorldGraphics();
    gWorldServices.graphicsOn = true;
    // A relative folder, which works because the working folder was changed to the generated
    // content above.
    gWorldDataFolder = "data";
    SetGraphicsSystemFactory([] { return gfx::CreateGlSystem(); });
    if (PreinitGraphics(1, -1, 0) != 0) {
        state.SkipWithError("no OpenGL 3.3 context");
        return;
    }
    gDeviceState.width = 1280;
    gDeviceState.height = 720;
    gDeviceState.windowed = 1;
    if (CreateGraphicsDevice(nullptr, 0, 0) != 0) {
        state.SkipWithError("no device");
        return;
    }
    {
        // The inner block destroys the world before the meshes are freed and the graphics are shut
        // down below.
        World world;
        if (world.Open(track.c_str(), nullptr, 1, 0, 1, 0, 0) == 1) {
            // The cap ends the wait if LoadStep never reports that it has finished.
            for (int i = 0; i < 100000 && !world.LoadStep(); ++i) {
            }
        }
        if (world.loadFailed) {
            state.SkipWithError("the track does not load");
        } else {
            FixedVec3 pole;
            float heading = 0;
            world.GetGridPosition(pole, heading, 1, true);
            WorldView view;
            // The unit vector of the heading: 0 looks along +y and a quarter turn along -x. With
            // heading 0 the chase camera therefore stands at the pole's y minus 8 m.
            const double fx = -std::sin(heading), fy = std::cos(heading);
            const double back = chase ? 8.0 : 0.0;
            view.position[0] = float(pole.x / 65536.0 - fx * back);
            view.position[1] = float(pole.y / 65536.0 - fy * back);
            view.position[2] = float(pole.z / 65536.0 + (chase ? 3.0 : 1.2));
            view.heading = heading;
            view.pitch = chase ? -0.15f : -0.03f;
            view.zoom = 1.2f;
            view.nearZ = 0.5f;
            view.farZ = 1500.0f;
            view.fog = true;
            view.fogColour = 0xB4B4B4;
            view.fogStart = 300;
            view.fogEnd = 1500;
            int frames = 0;
            WorldDrawStats stats;
            const auto start = std::chrono::steady_clock::now();
            const FrameCpu cpuStart = FrameCpu::Now();
            for (auto _ : state) {
                BeginFrame();
                ClearBackBuffer(0xFF6090C0u, gfx::ClearTarget | gfx::ClearZBuffer);
                // Overwritten every frame, so the instance and immediate counters below describe
                // the last frame, not a sum or a mean.
                stats = DrawWorld(world, view);
                EndFrame();
                PresentBackBuffer();
                ++frames;
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Frames per second come from wall time, so time spent waiting for other threads
            // counts here.
            state.counters["fps"] = s > 0 ? frames / s : 0;
            FrameCpu::Report(state, cpuStart, frames);
            state.counters["meshes"] = WorldMeshCount();
            state.counters["instances"] = stats.meshInstances;
            state.counters["immediate"] = stats.immediate;
        }
        FreeWorldMeshes();
    }
    FreeAllMeshes();
    ShutdownGraphics();
    // Puts back the defaults so that the size and window mode set here do not carry over into the
    // next benchmark.
    gDeviceState = DeviceState{};
    ResetWorldServices();
    if (chdir(here) != 0) state.SkipWithError("could not return to the working folder");
}

// Runs during static initialisation, because the names have to be known before the benchmarks can
// be registered. The tracks are therefore generated before main starts, whichever benchmarks are
// then chosen. If generation fails the name list is empty and nothing is registered.
const bool gRegistered = [] {
    for (const std::string& t : TrackNames()) {
        // The lambda copies the name, as the list it comes from is gone by the time the benchmark
        // runs.
        benchmark::RegisterBenchmark(("WorldDraw/grid/" + t).c_str(),
                                     [t](benchmark::State& s) { DrawTrack(s, t, false); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
        benchmark::RegisterBenchmark(("WorldDraw/chase/" + t).c_str(),
                                     [t](benchmark::State& s) { DrawTrack(s, t, true); })
            ->Unit(benchmark::kMillisecond)
            ->MinTime(2.0);
    }
    return true;
}();

}  // namespace
