// Frames per second of the race view at 1280 x 720 through the GL backend (llvmpipe without a GPU): twenty AI cars
// racing on the first generated circuit with its trees, flags, crowds and marshals, watched from the chase camera
// and from the cockpit, with name tags and the race HUD. The headless race comes from the race benchmarks' harness
// (compiled into race_bench.cpp); the world's meshes, the people and the HUD are made here. Besides frames per
// second it reports CPU time per frame: of the drawing thread with the race's step (own_cpu_ms) and without it
// (own_draw_cpu_ms), and of the rasteriser's threads (raster_cpu_ms, raster_threads of them), which depend much
// less on the machine's load; the chase view runs once more with four rasteriser threads.
// Each run draws the same 24 s of one race, which lays skid marks and smoke as it goes: early_draw_cpu_ms and
// late_draw_cpu_ms are the drawing thread's time per frame in a window after the first frames and in the last
// one, so that a cost which grows with the race shows. Instruction counts of the two windows, which a busy
// machine does not move (docs/frame-time.md):
//   valgrind --tool=callgrind --instr-atstart=no --collect-atstart=no --separate-threads=yes
//     ./korvane_bench --benchmark_filter=RaceViewChaseFourThreads
// The frame budget (drawing thread at most 5 ms, rasteriser at most 15 ms a frame, chase view, four rasteriser
// threads, median of five processes) is measured by bench/race_view_median.sh; the figures are in
// docs/frame-time.md.
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#define CALLGRIND_TOGGLE_COLLECT
#define CALLGRIND_DUMP_STATS_AT(name)
#endif

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
#include "race/race_services.h"
#include "race/race.h"
#include "race/session_keys.h"
#include "scene/camera.h"
#include "scene/human_system.h"
#include "scene/race_views.h"
#include "scene/scene_pass.h"
#include "scene/skid_marks.h"
#include "scenery_gen.h"
#include "trackside_gen.h"
#include "scratch_folder.h"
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
// Every run draws the same stretch of the race, 24 s after 15 s of racing undrawn: long enough that whatever
// builds up while the race is drawn shows in the last frames' cost against the first frames'.
constexpr int DrawnFrames = 2400;
constexpr int WindowFrames = 300;
// The early window follows the first frames, which compile the shaders; the late window ends the run.
constexpr int EarlyFrom = WindowFrames, LateFrom = DrawnFrames - WindowFrames;
int WindowOf(int frame) {
    if (frame >= EarlyFrom && frame < EarlyFrom + WindowFrames) return 0;
    if (frame >= LateFrom && frame < DrawnFrames) return 1;
    return -1;
}

// The generated content, written once per run.
const std::string& ViewContent() {
    static const ScratchFolder folder("korvane_view_bench", [](const char* name) {
        InitVehicleClasses();
        return GenerateFont(name) && GenerateCarDefinitions(name) && GenerateBodyModels(name) && GenerateSkins(name) &&
               GenerateHumans(name) && GenerateTrackTextures(name) && GenerateSceneryTextures(name) &&
               GenerateTracksideTextures(name) &&
               GenerateTracks(name) && GenerateBuiltInObjects(name) && GenerateAIContent(name);
    });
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
    // The race lays skid marks and smoke and sways the trees, as it does in the program while it is drawn; the
    // game frame draws nothing itself, as the bench draws the view apart from the step.
    gGame.graphicsOff = 0;
    gRaceServices.drawRaceView = nullptr;
    gRaceServices.drawMinimalHud = nullptr;
    // Racing, the field spread out a little behind the leader.
    for (int i = 0; i < 1500; ++i) harness.Frame();
    SelectViewType(*gSession, viewType);
    int frames = 0;
    double drawSeconds = 0, drawCpu = 0, windowDrawCpu[2] = {};
    const auto start = std::chrono::steady_clock::now();
    const FrameCpu cpuStart = FrameCpu::Now();
    for (auto _ : state) {
        harness.Frame();
        // Under callgrind (--instr-atstart=no --collect-atstart=no) the drawing of the early and of the late
        // window is counted, each in a dump of its own.
        const int window = WindowOf(frames);
        if (window >= 0 && (frames == EarlyFrom || frames == LateFrom)) CALLGRIND_START_INSTRUMENTATION;
        CALLGRIND_TOGGLE_COLLECT;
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
        const double frameCpu = FrameCpu::ThreadSeconds() - drawCpuStart;
        CALLGRIND_TOGGLE_COLLECT;
        if (window >= 0 && WindowOf(frames + 1) != window) {
            CALLGRIND_DUMP_STATS_AT(window == 0 ? "early frames" : "late frames");
            CALLGRIND_STOP_INSTRUMENTATION;
        }
        drawCpu += frameCpu;
        if (window >= 0) windowDrawCpu[window] += frameCpu;
        ++frames;
    }
    FrameCpu::Report(state, cpuStart, frames);
    int threads = 0;
    FrameCpu::RasteriserSeconds(&threads);
    state.counters["raster_threads"] = threads;
    if (frames > 0) state.counters["own_draw_cpu_ms"] = drawCpu * 1000.0 / frames;
    // The drawing thread's cost early and late in the race: a cost that grows as the race goes on shows here.
    if (frames == DrawnFrames) {
        state.counters["early_draw_cpu_ms"] = windowDrawCpu[0] * 1000.0 / WindowFrames;
        state.counters["late_draw_cpu_ms"] = windowDrawCpu[1] * 1000.0 / WindowFrames;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["fps"] = s > 0 ? frames / s : 0;
    state.counters["draw_fps"] = drawSeconds > 0 ? frames / drawSeconds : 0;
    state.counters["cars_drawn"] = gScenePass.carsDrawn;
    state.counters["skid_segments"] = gSkidMarks.wrapped ? SkidMarkSegments : gSkidMarks.writeIndex;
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

BENCHMARK(RaceViewChase)->Unit(benchmark::kMillisecond)->Iterations(DrawnFrames);
BENCHMARK(RaceViewCockpit)->Unit(benchmark::kMillisecond)->Iterations(DrawnFrames);
BENCHMARK(RaceViewChaseFourThreads)->Unit(benchmark::kMillisecond)->Iterations(DrawnFrames);
