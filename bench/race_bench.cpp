// Headless races of 1 to 32 cars on the headless oval: CPU time per car per simulated second of racing (after the
// green light), with the program's whole game frame and step. The small fields show the fixed part of a race.
// Under callgrind (--instr-atstart=no) only the timed frames are counted, so instruction counts compare builds
// on a busy machine: bench/race_instructions.sh runs the bench so and prints instructions per car per simulated
// second and the tyre step's per wheel and sub-step, from the car seconds and wheel sub-steps the bench prints.
#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_START_INSTRUMENTATION
#define CALLGRIND_STOP_INSTRUMENTATION
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <ctime>
#include <string>

#include "../tests/support/path_driver.cpp"
#include "../tests/support/race_harness.cpp"
#include "ai_content.h"
#include "ai_reference.h"
#include "car_definitions.h"
#include "core/car_tables.h"
#include "object_kinds.h"
#include "platform/system/files.h"
#include "race/ai_driver.h"
#include "race/game_session.h"
#include "scratch_folder.h"
#include "track_gen.h"
#include "vehicle/car.h"
#include "vehicle/tyre_curve.h"
#include "world/world.h"

namespace {

constexpr int SimulatedFrames = 3000;  // 30 s of racing

const std::string& BenchContent() {
    static const ScratchFolder folder("korvane_race_bench", [](const char* name) {
        std::string error;
        return HeadlessRace::WriteContent(name, 32, error);
    });
    return folder.path;
}

// Times SimulatedFrames frames of racing after the green light and notes the cars' state hash at the end; false
// (with the state's error) when the race does not start.
bool TimeRace(benchmark::State& state, const HeadlessRaceSetup& setup) {
    state.PauseTiming();
    HeadlessRace harness(BenchContent());
    std::string error;
    if (!harness.Start(setup, error)) {
        state.SkipWithError(error.c_str());
        return false;
    }
    while (harness.world()->raceState != 4) harness.Frame();
    // Every wheel of every car steps its tyre in each of a frame's sub-steps.
    long long wheels = 0;
    for (int i = 0; i < gRace->playerCount; ++i)
        if (const Car* car = gRace->slots[i].car.get()) wheels += car->wheelCount;
    state.ResumeTiming();
    // KORVANE_BENCH_HASH_EVERY=n also prints the cars' state hash every n frames, to show a faster step
    // leaves every state as it was all along the race (printing stays out of the timing).
    const char* every = std::getenv("KORVANE_BENCH_HASH_EVERY");
    const int hashEvery = every ? std::atoi(every) : 0;
    std::clock_t start = std::clock();
    std::clock_t printing = 0;
    CALLGRIND_START_INSTRUMENTATION;
    for (int f = 0; f < SimulatedFrames; ++f) {
        harness.Frame();
        if (hashEvery > 0 && (f + 1) % hashEvery == 0) {
            std::clock_t before = std::clock();
            std::fprintf(stderr, "%d cars, frame %d: state hash %08x\n", setup.cars, f + 1, harness.CarStateHash());
            printing += std::clock() - before;
        }
    }
    CALLGRIND_STOP_INSTRUMENTATION;
    double cpuMs = double(std::clock() - start - printing) * 1000.0 / CLOCKS_PER_SEC;
    state.counters["cpu_ms_per_car_per_sim_s"] = cpuMs / setup.cars / (SimulatedFrames / 100.0);
    // Every car's state at the end: a faster step must leave it as it was.
    std::fprintf(stderr, "%s, %d cars: state hash %08x\n", setup.realAI ? "AI" : "scripted", setup.cars,
                 harness.CarStateHash());
    // The divisors of the instruction counts callgrind takes of the timed frames.
    std::fprintf(stderr, "%s, %d cars: timed car seconds %d, wheel sub-steps %lld\n",
                 setup.realAI ? "AI" : "scripted", setup.cars, setup.cars * SimulatedFrames / 100,
                 wheels * SimulatedFrames * SubStepCount);
    return true;
}

void RaceOfScriptedCars(benchmark::State& state) {
    if (BenchContent().empty()) {
        state.SkipWithError("the content could not be written");
        return;
    }
    HeadlessRaceSetup setup;
    setup.cars = int(state.range(0));
    setup.laps = 20;
    setup.cruiseStep = 8.0f / float(setup.cars);
    for (auto _ : state)
        if (!TimeRace(state, setup)) return;
}

// The same races driven by the program's AI drivers (one roster car for all, skill 4).
void RaceOfAICars(benchmark::State& state) {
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
    HeadlessRaceSetup setup;
    setup.cars = int(state.range(0));
    setup.laps = 20;
    setup.realAI = true;
    for (auto _ : state)
        if (!TimeRace(state, setup)) return;
}

// The generated content of the program (cars, circuits, knowledge), written once.
const std::string& GeneratedContent() {
    static const ScratchFolder folder("korvane_ai_matrix", [](const char* name) {
        InitVehicleClasses();
        return GenerateCarDefinitions(name) && GenerateTracks(name) && GenerateBuiltInObjects(name) &&
               GenerateAIContent(name);
    });
    return folder.path;
}

struct MatrixRun {
    bool finished = false;
    int bestLap = -1;        // hundredths
    float reference = 0;     // s: the knowledge's planned lap (the point-mass optimum)
    float measured = 0;      // s: the quasi-steady-state lap of the car's physical bound on the AI's line
    float offTrack = 0;      // m beyond the track limits, worst
    int offNode = -1;        // where the worst of it was: path node, lap and step
    int offLap = 0;
    uint32_t offStep = 0;
    int stillSteps = 0;      // longest time standing still after the start, steps
    int contacts = 0;        // times two cars came to overlap
    int carContacts = 0;     // car-to-car contacts the physics reported
    int stuckSteps = 0;      // longest time a racing car stood outside its pit stop, steps
    int stuckEvents = 0;
    int frames = 0;
    int classified = 0;
    uint32_t hash = 0;       // every car's state at the end
    std::vector<int> order;  // player ids in result order
    int excursions = 0;      // times a car left the road (its centre beyond the track limits), all cars
    int carsOff = 0;         // cars that left it at least once
    int mostExcursions = 0;  // of one car
    float meanLap = 0;       // s: the first car's laps after its first, mean
};

MatrixRun RunCircuit(const char* world, const int* models, int cars, int laps,
                     const CarEnvelope* envelope = nullptr) {
    MatrixRun run;
    HeadlessRace harness(GeneratedContent());
    HeadlessRaceSetup setup;
    setup.cars = cars;
    setup.laps = laps;
    setup.realAI = true;
    setup.carModels = models;
    setup.worldName = world;
    std::string error;
    if (!harness.Start(setup, error)) {
        std::printf("%s: %s\n", world, error.c_str());
        return run;
    }
    Race& race = *gRace;
    const TrackPath& path = *harness.world()->racePath;
    std::vector<int> still(size_t(cars), 0), stuck(size_t(cars), 0);
    // A car leaves the road again only after a second back on it.
    std::vector<int> onRoad(size_t(cars), 100), excursions(size_t(cars), 0);
    std::vector<uint32_t> lapSteps;  // the first car's lap completions
    std::vector<uint8_t> overlap(size_t(cars * cars), 0);
    const int maxFrames = 100 * (60 + laps * 240);
    std::vector<FixedVec3> line;
    std::vector<FloatVec3> normals;  // the road's, at each line node
    std::vector<float> aiSpeed, aiTarget;  // at each line node on the second lap
    for (; run.frames < maxFrames && !harness.AllResultsConfirmed(); ++run.frames) {
        harness.Frame();
        if (line.empty())
            if (AIRacingDriver* ai = AIDriverOfSlot(0))
                for (const KnowledgeNode& k : ai->racing.nodes) {
                    line.push_back(k.position);
                    normals.push_back({k.normal[0], k.normal[1], k.normal[2]});
                }
        if (harness.world()->raceState != 4) continue;
        if (AIRacingDriver* ai = AIDriverOfSlot(0); ai && race.slots[0].car && race.slots[0].car->timing.laps == 1 &&
                                                       ai->follower.node >= 0) {
            aiSpeed.resize(line.size(), 0.0f);
            aiTarget.resize(line.size(), 0.0f);
            if (size_t(ai->follower.node) < aiSpeed.size()) {
                aiSpeed[size_t(ai->follower.node)] = race.slots[0].car->speed;
                aiTarget[size_t(ai->follower.node)] = ai->racing.nodes[size_t(ai->follower.node)].targetSpeed;
            }
        }
        for (int i = 0; i < cars; ++i) {
            if (!race.slots[i].car || race.slots[i].finished) continue;  // a car sent out of the race has none
            const Car& car = *race.slots[i].car;
            if (i == 0 && size_t(car.timing.laps) > lapSteps.size()) lapSteps.push_back(race.step);
            if (car.follower.node >= 0) {
                const PathNode& pn = path.nodes[car.follower.node];
                const AIRacingDriver* ai = AIDriverOfSlot(i);
                const bool pitting = car.pitState != 0 || (ai && ai->onPitPath);  // the pit lane lies off the road
                if (!pitting && (car.progress.lateral < pn.trackLeft || car.progress.lateral > pn.trackRight)) {
                    if (onRoad[size_t(i)] >= 100) ++excursions[size_t(i)];
                    onRoad[size_t(i)] = 0;
                } else {
                    ++onRoad[size_t(i)];
                }
            }
            if (car.follower.node >= 0) {
                const PathNode& n = path.nodes[car.follower.node];
                double dx = (double(car.position.x) - n.position.x) / 65536.0;
                double dy = (double(car.position.y) - n.position.y) / 65536.0;
                float lat = float(dx * n.dir[1] - dy * n.dir[0]);
                const float beyond = std::max(n.trackLeft - lat, lat - n.trackRight);
                if (beyond > run.offTrack) {
                    run.offTrack = beyond;
                    run.offNode = car.follower.node;
                    run.offLap = car.timing.laps;
                    run.offStep = race.step;
                }
            }
            still[i] = car.speed < 0.5f ? still[i] + 1 : 0;
            run.stillSteps = std::max(run.stillSteps, still[i]);
            const bool serviced = car.pitState == 2 || car.pitState == 4;
            stuck[i] = car.speed < 0.5f && !serviced ? stuck[i] + 1 : 0;
            run.stuckSteps = std::max(run.stuckSteps, stuck[i]);
            if (stuck[i] == 1000)
                if (const AIRacingDriver* ai = AIDriverOfSlot(i))
                    std::printf("  stuck 10 s: slot %d %s mode %d gear %d node %d engine %d pit %d/%d follow %d "
                                "blocked %d cap %.1f step %u fuel %.2f/%.1f th %u br %u hb %u v %.2f up %.2f held %d "
                                "settle %d\n",
                                i, car.code, ai->mode, car.drivetrain.gear, car.follower.node, car.engine.running,
                                car.pitState, ai->pitStage, ai->following, ai->blocked, ai->followCap, race.step, car.fuel, car.tankCapacity,
                                car.controls[ControlThrottle], car.controls[ControlBrake], car.controls[ControlHandbrake],
                                car.speed, car.orientation.m[2][2], car.isHeld, car.settleCounter);
            for (int j = i + 1; j < cars; ++j) {
                if (!race.slots[j].car) continue;
                const Car& o = *race.slots[j].car;
                double dx = (double(o.position.x) - car.position.x) / 65536.0;
                double dy = (double(o.position.y) - car.position.y) / 65536.0;
                bool now = dx * dx + dy * dy < 2.0 * 2.0;
                uint8_t& was = overlap[size_t(i * cars + j)];
                if (now && !was) ++run.contacts;
                was = now;
            }
        }
    }
    run.finished = harness.AllResultsConfirmed();
    run.classified = race.resultCount;
    for (int n : excursions) {
        run.excursions += n;
        run.carsOff += n > 0;
        run.mostExcursions = std::max(run.mostExcursions, n);
    }
    if (lapSteps.size() >= 2) run.meanLap = float(lapSteps.back() - lapSteps.front()) / 100.0f / float(lapSteps.size() - 1);
    run.carContacts = harness.CarContacts();
    run.hash = harness.CarStateHash();
    for (int r = 0; r < race.resultCount; ++r) run.order.push_back(race.results[r].playerId);
    std::vector<double> profile;
    if (envelope) run.measured = float(ai_reference::QuasiSteadyLap(line, *envelope, &profile, &normals));
    // KORVANE_AI_MATRIX_GRIP: the planner's grip figures beside the measured ones.
    if (envelope && std::getenv("KORVANE_AI_MATRIX_GRIP"))
        if (AIRacingDriver* ai = AIDriverOfSlot(0); ai && !ai->racing.nodes.empty()) {
            KnowledgeNode n = ai->racing.nodes[0];
            n.curvature = 0;
            n.verticalCurvature = 0;
            std::printf("  planner/measured: sideways %.1f/%.1f %.1f/%.1f %.1f/%.1f at 10/30/50 m/s; braking %.1f/%.1f "
                        "%.1f/%.1f; trust %.2f\n",
                        ai->racing.LateralLimit(n, 1, 100), CarEnvelope::At(envelope->lateral, 10),
                        ai->racing.LateralLimit(n, 1, 900), CarEnvelope::At(envelope->lateral, 30),
                        ai->racing.LateralLimit(n, 1, 2500), CarEnvelope::At(envelope->lateral, 50),
                        ai->racing.BrakingLimit(n, 1, 100), CarEnvelope::At(envelope->decelerate, 10),
                        ai->racing.BrakingLimit(n, 1, 900), CarEnvelope::At(envelope->decelerate, 30), ai->gripTrust);
        }
    if (envelope && std::getenv("KORVANE_AI_MATRIX_GRIP"))
        if (AIRacingDriver* ai = AIDriverOfSlot(0); ai && race.slots[0].car && !ai->racing.nodes.empty()) {
            const Car& car = *race.slots[0].car;
            float peak = 0;
            for (float v : gTyreCurves[CurveLateralFirm].samples) peak = std::max(peak, v);
            double cap = 0, fl = 0, load = 0;
            for (int i = 0; i < car.wheelCount; ++i) {
                const Wheel& w = car.wheels[i];
                const Axle& a = car.axles[w.axleIndex == 1 ? 1 : 0];
                const double wheelCap = 0.999 * a.contactStiffness * (a.tyreRadius - a.rimRadius);
                const double wheelFriction = peak * w.frictionLimit;
                cap += wheelCap;
                fl += wheelFriction;
                load += w.load;
                std::printf("   wheel %d load %.0f fl %.0f cap %.0f\n", i, w.load, wheelFriction, wheelCap);
            }
            std::printf("  tyre model: mu %.2f capped %.2f; plan grip rear %.2f front %.2f\n", fl / load,
                        std::min(fl, cap) / load, ai->racing.nodes[0].rearGrip, ai->racing.nodes[0].frontGrip);
        }
    // KORVANE_AI_MATRIX_DETAIL: where along the lap the time goes.
    if (envelope && std::getenv("KORVANE_AI_MATRIX_DETAIL") && aiSpeed.size() == profile.size()) {
        // Node by node in groups: the reference speed, the AI's planned and driven speed.
        const size_t group = std::max<size_t>(1, profile.size() / 40);
        for (size_t g = 0; g < profile.size(); g += group) {
            double r = 0, a = 0, p = 0;
            size_t m = 0;
            for (size_t i = g; i < std::min(profile.size(), g + group); ++i, ++m)
                r += profile[i], a += aiSpeed[i], p += aiTarget[i];
            std::printf("  nodes %4zu: reference %5.1f  planned %5.1f  driven %5.1f m/s\n", g, r / m, p / m, a / m);
        }
    }
    for (int i = 0; i < cars; ++i) {
        int lap = race.slots[i].bestLap;
        if (lap > 0 && (run.bestLap < 0 || lap < run.bestLap)) run.bestLap = lap;
        if (AIRacingDriver* ai = AIDriverOfSlot(i)) {
            run.stuckEvents += ai->stuckEvents;
            if (i == 0) run.reference = ai->racing.lapTime;
        }
    }
    return run;
}

// The middle of a list (the mean of the middle two of an even count); 0 for none.
double Median(std::vector<float> x) {
    if (x.empty()) return 0;
    std::sort(x.begin(), x.end());
    const size_t h = x.size() / 2;
    return x.size() % 2 ? x[h] : 0.5 * (double(x[h - 1]) + x[h]);
}

bool IsCircuit(const TrackGroupInfo& g) { return std::strncmp(g.name, "Autocross", 9) != 0; }

// What physics lets each roster car do on a flat road, worked out once.
const CarEnvelope& EnvelopeOf(int model) {
    static std::vector<std::unique_ptr<CarEnvelope>> cache(static_cast<size_t>(CarModelCount));
    if (!cache[size_t(model)]) {
        // KORVANE_AI_MATRIX_MEASURED: what the test driver measured the car doing, in place of the bound.
        cache[size_t(model)] = std::make_unique<CarEnvelope>(std::getenv("KORVANE_AI_MATRIX_MEASURED")
                                                                 ? ai_reference::MeasureEnvelope(model)
                                                                 : ai_reference::BoundEnvelope(model));
        const CarEnvelope& e = *cache[size_t(model)];
        std::printf("%s envelope: top %.1f m/s, sideways %.1f/%.1f/%.1f m/s^2 at 10/30/50 m/s, accel %.1f/%.1f, "
                    "braking %.1f/%.1f at 10/30 m/s\n",
                    CarModels[model].code, e.topSpeed, CarEnvelope::At(e.lateral, 10), CarEnvelope::At(e.lateral, 30),
                    CarEnvelope::At(e.lateral, 50), CarEnvelope::At(e.accelerate, 10),
                    CarEnvelope::At(e.accelerate, 30), CarEnvelope::At(e.decelerate, 10),
                    CarEnvelope::At(e.decelerate, 30));
    }
    return *cache[size_t(model)];
}

// Every roster car alone for 3 laps on every generated circuit, against the quasi-steady-state lap of the car's
// physical bound along the AI's line (and, for comparison, the planner's own optimum in its knowledge).
void AIOnEveryCircuit(benchmark::State& state) {
    if (GeneratedContent().empty()) {
        state.SkipWithError("the content could not be written");
        return;
    }
    for (auto _ : state) {
        int good = 0, total = 0;
        double worst = 0, sum = 0, worstMean = 0, sumMean = 0;
        int excursions = 0;
        std::vector<float> ratios;
        std::vector<std::vector<float>> byCar(static_cast<size_t>(CarModelCount));
        const char* only = std::getenv("KORVANE_AI_MATRIX_WORLD");
        const char* onlyCar = std::getenv("KORVANE_AI_MATRIX_CAR");
        for (const TrackGroupInfo& g : TrackGroups) {
            if (!IsCircuit(g) || (only && !std::strstr(only, g.name))) continue;  // a list of names
            for (int c = 0; c < CarModelCount; ++c) {
                if (onlyCar && std::strcmp(onlyCar, CarModels[c].code) != 0) continue;
                const int model[] = {c};
                const CarEnvelope& envelope = EnvelopeOf(c);
                MatrixRun r = RunCircuit(g.name, model, 1, 3, &envelope);
                float lap = r.bestLap > 0 ? r.bestLap / 100.0f : 0;
                float ratio = r.measured > 0 && lap > 0 ? lap / r.measured : 0;
                float meanRatio = r.measured > 0 && r.meanLap > 0 ? r.meanLap / r.measured : 0;
                worstMean = std::max(worstMean, double(meanRatio > 0 ? meanRatio : 9));
                sumMean += meanRatio;
                excursions += r.excursions;
                bool ok = r.finished && r.offTrack < 0.5f && ratio > 0 && ratio <= 1.15f;
                good += ok;
                ++total;
                worst = std::max(worst, double(ratio > 0 ? ratio : 9));
                sum += ratio;
                ratios.push_back(ratio > 0 ? ratio : 9);
                byCar[size_t(c)].push_back(ratios.back());
                std::printf("%-10s %s finished %d best %.2f s mean %.2f s reference %.2f s ratio %.3f mean %.3f (planned "
                            "%.2f s) left the road %d off %.2f m (node %d lap %d step %u) still %d stuck %d%s\n",
                            g.name, CarModels[c].code, r.finished, lap, r.meanLap, r.measured, ratio, meanRatio,
                            r.reference, r.excursions, r.offTrack,
                            r.offNode, r.offLap, r.offStep,
                            r.stillSteps, r.stuckEvents, ok ? "" : "  <-");
                std::fflush(stdout);
            }
        }
        for (int c = 0; c < CarModelCount; ++c)
            if (!byCar[size_t(c)].empty())
                std::printf("%s: median %.3f worst %.3f\n", CarModels[c].code, Median(byCar[size_t(c)]),
                            *std::max_element(byCar[size_t(c)].begin(), byCar[size_t(c)].end()));
        std::printf("all: median %.3f worst %.3f\n", Median(ratios), worst);
        state.counters["median_ratio"] = Median(ratios);
        state.counters["within_15_percent"] = good;
        state.counters["runs"] = total;
        state.counters["worst_ratio"] = worst;
        state.counters["mean_ratio"] = total ? sum / total : 0;
        state.counters["worst_mean_lap_ratio"] = worstMean;
        state.counters["mean_mean_lap_ratio"] = total ? sumMean / total : 0;
        state.counters["left_the_road"] = excursions;
    }
}

// The places on a circuit's start grid.
int GridPlaces(const char* world) {
    HeadlessRace harness(GeneratedContent());
    HeadlessRaceSetup setup;
    setup.cars = 1;
    setup.worldName = world;
    std::string error;
    if (!harness.Start(setup, error) || !harness.world()->gridObject) return 0;
    return harness.world()->gridObject->rows * harness.world()->gridObject->columns;
}

// Twenty AI cars of mixed classes (fewer where the grid is shorter), 5 laps on every generated circuit.
void AIFieldOnEveryCircuit(benchmark::State& state) {
    if (GeneratedContent().empty()) {
        state.SkipWithError("the content could not be written");
        return;
    }
    for (auto _ : state) {
        int models[20];
        for (int i = 0; i < 20; ++i) models[i] = i;
        const char* only = std::getenv("KORVANE_AI_MATRIX_WORLD");
        for (const TrackGroupInfo& g : TrackGroups) {
            if (!IsCircuit(g) || (only && !std::strstr(only, g.name))) continue;
            const int cars = std::min(20, GridPlaces(g.name));
            MatrixRun r = RunCircuit(g.name, models, cars, 5);
            // The same race again must end the same way, car for car (KORVANE_AI_MATRIX_ONCE: one race only).
            const bool once = std::getenv("KORVANE_AI_MATRIX_ONCE") != nullptr;
            MatrixRun again = once ? r : RunCircuit(g.name, models, cars, 5);
            const bool same = again.hash == r.hash && again.order == r.order && again.frames == r.frames;
            std::printf("%-10s %d cars: finished %d classified %d race %.1f s best %.2f s off %.2f m longest still "
                        "%.1f s (outside pit stops %.1f s) contacts %d overlaps %d stuck tests fired %d; %d cars left "
                        "the road %d times (%.2f a car, most %d); second run %s (hash %08x)\n",
                        g.name, cars, r.finished, r.classified, r.frames / 100.0, r.bestLap / 100.0, r.offTrack,
                        r.stillSteps / 100.0, r.stuckSteps / 100.0, r.carContacts, r.contacts, r.stuckEvents,
                        r.carsOff, r.excursions, double(r.excursions) / cars, r.mostExcursions,
                        same ? "identical" : "DIFFERS", r.hash);
            std::fflush(stdout);
        }
    }
}

// One car's AI lap traced every half second: KORVANE_AI_TRACE=<world>,<car index>.
void AITrace(benchmark::State& state) {
    const char* trace = std::getenv("KORVANE_AI_TRACE");
    const bool traceWheels = std::getenv("KORVANE_AI_TRACE_WHEELS") != nullptr;
    if (!trace || GeneratedContent().empty()) {
        state.SkipWithError("set KORVANE_AI_TRACE=<world>,<car index>");
        return;
    }
    std::string world(trace, std::strchr(trace, ',') ? std::strchr(trace, ',') - trace : std::strlen(trace));
    const int model[] = {std::strchr(trace, ',') ? std::atoi(std::strchr(trace, ',') + 1) : 0};
    for (auto _ : state) {
        HeadlessRace harness(GeneratedContent());
        HeadlessRaceSetup setup;
        setup.cars = 1;
        setup.laps = 3;
        setup.realAI = true;
        setup.carModels = model;
        setup.worldName = world.c_str();
        std::string error;
        if (!harness.Start(setup, error)) {
            state.SkipWithError(error.c_str());
            return;
        }
        const TrackPath& path = *harness.world()->racePath;
        for (int f = 0; f < 60000 && !harness.AllResultsConfirmed(); ++f) {
            harness.Frame();
            const Car& car = *gRace->slots[0].car;
            AIRacingDriver* ai = AIDriverOfSlot(0);
            // KORVANE_AI_TRACE_STEPS=<first>,<last>: every step of that stretch only, with each wheel's slide.
            if (const char* window = std::getenv("KORVANE_AI_TRACE_STEPS")) {
                const uint32_t first = uint32_t(std::atol(window));
                const char* comma = std::strchr(window, ',');
                const uint32_t last = comma ? uint32_t(std::atol(comma + 1)) : first + 300;
                if (gRace->step < first || gRace->step > last || !ai || ai->racing.nodes.empty()) continue;
                for (int w = 0; w < car.wheelCount; ++w)
                    std::printf("W%d %.2f/%.2f L%.0f ", w, car.wheels[w].slip,
                                car.wheels[w].loosePeakSlip, car.wheels[w].load);
            } else if (gRace->step % (std::getenv("KORVANE_AI_TRACE_FINE") ? 5 : 25) || !ai || ai->racing.nodes.empty()) {
                continue;
            }
            int n = std::max(ai->follower.node, 0);
            const PathNode& pn = path.nodes[size_t(car.follower.node >= 0 ? car.follower.node : 0)];
            double dx = (double(car.position.x) - pn.position.x) / 65536.0, dy = (double(car.position.y) - pn.position.y) / 65536.0;
            float fx = car.orientation.m[0][1], fy = car.orientation.m[1][1];
            float vl = std::max(std::hypot(car.velocity.x, car.velocity.y), 0.01f);
            float slipAngle = (fx * car.velocity.y - fy * car.velocity.x) / vl;
            if (traceWheels) {
                for (int w = 0; w < car.wheelCount; ++w)
                    std::printf("W%d[g%d k%d L%.0f sp%.1f] ", w, car.wheels[w].onGround, car.wheels[w].surfaceKind,
                                car.wheels[w].load, car.wheels[w].spinSpeed);
                std::printf("clutch%.2f wear%.3f slip%d mnt%.0f cs%.0f z%.2f ", car.engine.clutchPedal,
                            car.engine.clutchWear, car.engine.slipping, car.engine.maxNetTorqueSpeed,
                            car.drivetrain.clutchSideSpeed, car.position.z / 65536.0);
            }
            std::printf("yaw%.2f slip%.2f rs%.2f/%.2f fs%.2f/%.2f ", car.GetYawRate(), slipAngle, car.wheels[0].slip,
                        car.wheels[0].loosePeakSlip, car.wheels[2].slip, car.wheels[2].loosePeakSlip);
            std::printf("s%u m%d n%d/%d v%.1f tv%.1f k%.4f lat%.2f line%.2f lim%.1f/%.1f st%u th%u br%u g%d w%.0f up%.2f "
                        "trust%.2f gt%d tg%d want%.2f/%.2f req%u/%u car%d/%d/%d settle%d\n",
                        gRace->step, ai->mode, n, car.follower.node, car.speed, ai->racing.nodes[n].targetSpeed,
                        ai->racing.nodes[n].curvature, dx * pn.dir[1] - dy * pn.dir[0], ai->racing.nodes[n].lateralOffset,
                        pn.trackLeft, pn.trackRight, car.controls[0], car.controls[1], car.controls[2],
                        car.drivetrain.gear, car.engine.speed, car.orientation.m[2][2], ai->gripTrust,
                        ai->gearTimer, ai->targetGear, ai->throttle, ai->brake, car.controls[ControlShiftUp],
                        car.controls[ControlShiftDown], car.pitLane.targetGear, car.pitLane.upHeld, car.pitLane.downHeld,
                        int(car.settleCounter));
        }
    }
}

}  // namespace

BENCHMARK(AITrace)->Iterations(1);
BENCHMARK(AIOnEveryCircuit)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(AIFieldOnEveryCircuit)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(RaceOfAICars)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(20)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(RaceOfScriptedCars)->Arg(8)->Arg(20)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond);
