// Frames per second of the race view at 1280 x 720 through the GL backend (llvmpipe without a GPU): twenty AI cars
// racing on the first generated circuit with its trees, flags, crowds and marshals, watched from the chase camera
// and from the cockpit, with name tags and the race HUD. The headless race comes from the race benchmarks' harness
// (compiled into race_bench.cpp); the world's meshes, the people and the HUD are made here. Besides frames per
// second it reports CPU time per frame: of the drawing thread with the race's step (own_cpu_ms) and without it
// (own_draw_cpu_ms), and of the rasteriser's threads (raster_cpu_ms, raster_threads of them), which depend much
// less on the machine's load; the chase view runs once more with four rasteriser threads.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "../tests/support/gl_engine.cpp"
#include "../tests/support/race_view_scene.cpp"
#include "ai_content.h"
#include "body_models.h"
#include "car_definitions.h"
#include "core/car_tables.h"
#include "core/config_keys.h"
#include "core/main_loop.h"
#include "font_gen.h"
#include "frame_cpu.h"
#include "graphics/immediate_batches.h"
#include "human_gen.h"
#include "interface/engine_drawing.h"
#include "interface/font_file.h"
#include "interface/hud.h"
#include "interface/interface_controls.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"
#include "object_kinds.h"
#include "race/game_session.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/human_system.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "scenery_gen.h"
#include "skins.h"
#include "support/race_harness.h"
#include "track_gen.h"
#include "track_textures.h"
#include "vehicle/vehicle_class.h"
#include "world/scenery.h"
#include "world/world.h"

namespace {

constexpr int W = 1280, H = 720;
constexpr int Cars = 20;

// The generated content under /tmp, written once per run and removed when the run ends.
struct ContentFolder {
    std::string path;
    ContentFolder() {
        InitVehicleClasses();
        char name[] = "/tmp/korvane_view_bench_XXXXXX";
        if (!mkdtemp(name)) return;
        const std::string made = name;
        if (GenerateFont(name) && GenerateCarDefinitions(name) && GenerateBodyModels(name) && GenerateSkins(name) &&
            GenerateHumans(name) && GenerateTrackTextures(name) && GenerateSceneryTextures(name) &&
            GenerateTracks(name) && GenerateBuiltInObjects(name) && GenerateAIContent(name))
            path = made;
        else
            Remove(made);
    }
    ~ContentFolder() { Remove(path); }
    static void Remove(const std::string& folder) {
        if (folder.empty()) return;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

const std::string& ViewContent() {
    static const ContentFolder folder;
    return folder.path;
}

const char* FirstCircuit() {
    for (const TrackGroupInfo& g : TrackGroups)
        if (std::strncmp(g.name, "Autocross", 9) != 0) return g.name;
    return nullptr;
}

// Counts of what the world holds for people to look at.
void CountScenery(const World& world, benchmark::State& state) {
    int trees = 0, flags = 0, people = 0;
    for (const auto& o : world.objects) {
        if (o->GetKind() == KindTree) ++trees;
        if (o->GetKind() == KindClothFlag) ++flags;
        if (o->GetKind() == KindCrowdRow) people += int(static_cast<const CrowdRow&>(*o).figures.size());
        if (o->GetKind() == KindStandingFigure) people += static_cast<const StandingFigure&>(*o).hasFigure;
    }
    state.counters["trees"] = trees;
    state.counters["flags"] = flags;
    state.counters["people"] = people;
}

// `rasterThreads` above 0 asks the rasteriser for that many threads (LP_NUM_THREADS, read when the GL engine
// starts); 0 leaves it to choose by the machine's cores.
void RaceView(benchmark::State& state, int viewType, int rasterThreads = 0) {
    if (ViewContent().empty() || !FirstCircuit()) {
        state.SkipWithError("the content could not be written");
        return;
    }
    const char* before = std::getenv("LP_NUM_THREADS");
    const std::string saved = before ? before : "";
    if (rasterThreads > 0) setenv("LP_NUM_THREADS", std::to_string(rasterThreads).c_str(), 1);
    struct Restore {
        bool had;
        std::string value;
        ~Restore() {
            if (had) setenv("LP_NUM_THREADS", value.c_str(), 1);
            else unsetenv("LP_NUM_THREADS");
        }
    } restore{before != nullptr, saved};
    HeadlessRace harness(ViewContent());
    HeadlessRaceSetup setup;
    setup.cars = Cars;
    setup.laps = 5;
    setup.realAI = true;
    int models[Cars];
    for (int i = 0; i < Cars; ++i) models[i] = i % CarModelCount;
    setup.carModels = models;
    setup.worldName = FirstCircuit();
    std::string error;
    if (!harness.Start(setup, error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (!StartGlEngine(W, H, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    World& world = *harness.world();
    if (!PrepareRaceViewScene(world, W, H)) {
        state.SkipWithError("the world has no display meshes");
        StopGlEngine();
        return;
    }
    LoadHumanSystem(nullptr);
    CreateWorldPeople(world, setup.seed);
    CountScenery(world, state);
    gInterfaceDrawSink = &gEngineDrawSink;
    FreeFonts();
    LoadFontFile("data/abc/qzt.abc");
    ResetTextState();
    PrepareEngineTextRenderer();
    gMainLoop.displayWidth = W;
    gMainLoop.displayHeight = H;
    gMainLoop.pixelWidth = 2.0f / W;
    gMainLoop.pixelHeight = 2.0f / H;
    gMainLoop.heightToWidth = float(H) / W;
    gMainLoop.aspect = float(W) / H;
    ResetHudState();
    gSessionDisplay.displayMode = HudShown;
    gConfig.showNames = 1;
    gConfig.showMap = 1;
    // Racing, the field spread out a little behind the leader.
    for (int i = 0; i < 1500; ++i) harness.Frame();
    SelectViewType(*gSession, viewType);
    int frames = 0;
    double drawSeconds = 0, drawCpu = 0;
    const auto start = std::chrono::steady_clock::now();
    const FrameCpu cpuStart = FrameCpu::Now();
    for (auto _ : state) {
        harness.Frame();
        const auto drawStart = std::chrono::steady_clock::now();
        const double drawCpuStart = FrameCpu::ThreadSeconds();
        ResetFrameState();
        ResetInterfaceFrame();
        ResetHudFrame();
        DrawRaceView(*gSession, 0.01f);
        DrawInterface();
        EndFrame();
        PresentBackBuffer();
        drawSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - drawStart).count();
        drawCpu += FrameCpu::ThreadSeconds() - drawCpuStart;
        ++frames;
    }
    FrameCpu::Report(state, cpuStart, frames);
    int threads = 0;
    FrameCpu::RasteriserSeconds(&threads);
    state.counters["raster_threads"] = threads;
    if (frames > 0) state.counters["own_draw_cpu_ms"] = drawCpu * 1000.0 / frames;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = s > 0 ? frames / s : 0;
    state.counters["draw_fps"] = drawSeconds > 0 ? frames / drawSeconds : 0;
    state.counters["cars_drawn"] = gScenePass.carsDrawn;
    FreeFonts();
    gTextBackend = nullptr;
    gEngineTextBackend.Clear();
    FreeWorldPeople(world);
    FreeHumanSystem();
    FreeRaceViewScene();
    StopGlEngine();
}

void RaceViewChase(benchmark::State& state) { RaceView(state, ViewFollow); }
void RaceViewCockpit(benchmark::State& state) { RaceView(state, ViewDriver); }
// The chase view with four rasteriser threads, as a machine that gives the program four cores would run it.
void RaceViewChaseFourThreads(benchmark::State& state) { RaceView(state, ViewFollow, 4); }

}  // namespace

BENCHMARK(RaceViewChase)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(RaceViewCockpit)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(RaceViewChaseFourThreads)->Unit(benchmark::kMillisecond)->MinTime(3.0);
