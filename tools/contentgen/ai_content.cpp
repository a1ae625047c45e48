#include "ai_content.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "platform/system/files.h"
#include "race/ai_knowledge.h"
#include "race/path_lines.h"
#include "vehicle/car.h"
#include "vehicle/tyre_curve.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_services.h"

namespace {

constexpr double Unit = 1.0 / 65536.0;
constexpr float LineMargin = 1.2f;     // m kept between the car's side and the track limit
constexpr int RelaxRounds = 150;       // per stride
constexpr int Strides[] = {24, 12, 6, 3};
constexpr int Spans[] = {10, 8, 6, 5, 4, 3, 2};
constexpr float FuelEnergy = 34.2e6f;  // J per litre of petrol
constexpr float EngineEfficiency = 0.3f;
constexpr float FuelMargin = 1.3f;

// Minimum-curvature relaxation: every point moves toward the middle of its neighbours `stride` nodes away,
// across the track only, inside the limits; long strides first shape the bends, short ones smooth them.
std::vector<float> RelaxLine(const TrackPath& path, float halfWidth) {
    const int n = int(path.nodes.size());
    std::vector<float> off(static_cast<size_t>(n), 0.0f);
    std::vector<double> px(static_cast<size_t>(n)), py(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        px[i] = path.nodes[i].position.x * Unit;
        py[i] = path.nodes[i].position.y * Unit;
    }
    const bool closed = (path.flags & 1) != 0;
    for (int stride : Strides) {
        if (stride * 2 >= n) continue;
        for (int round = 0; round < RelaxRounds; ++round) {
            for (int i = 0; i < n; ++i) {
                int a = i - stride, b = i + stride;
                if (!closed && (a < 0 || b >= n)) continue;
                a = (a + n) % n;
                b %= n;
                const PathNode &na = path.nodes[a], &nb = path.nodes[b], &ni = path.nodes[i];
                double qax = px[a] + off[a] * na.dir[1], qay = py[a] - off[a] * na.dir[0];
                double qbx = px[b] + off[b] * nb.dir[1], qby = py[b] - off[b] * nb.dir[0];
                double mx = 0.5 * (qax + qbx) - px[i], my = 0.5 * (qay + qby) - py[i];
                float want = float(mx * ni.dir[1] - my * ni.dir[0]);
                float lo = ni.trackLeft + halfWidth + LineMargin, hi = ni.trackRight - halfWidth - LineMargin;
                off[i] = lo <= hi ? std::clamp(want, lo, hi) : 0.5f * (lo + hi);
            }
        }
    }
    return off;
}

}  // namespace

bool BuildKnowledge(World& world, const Car& car, AIKnowledge& out) {
    const TrackPath* path = world.racePath;
    if (!path || path->nodes.size() < 8) return false;
    const int n = int(path->nodes.size());
    const bool closed = (path->flags & 1) != 0;
    // The planning reads the tyre step's curves, which the game builds at its start.
    BuildTyreCurves();
    out.Free();
    out.ComputeCapability(car);
    const float halfWidth = out.cap.halfWidth;
    const std::vector<float> line = RelaxLine(*path, halfWidth);
    bool bound = false;
    for (int span : Spans) {
        out.segments.clear();
        const int last = closed ? n : n - 1;
        for (int start = 0; start < last; start += span) {
            int end = std::min(start + span, last);
            PathSegment s;
            s.startNode = start;
            s.endNode = end % n;
            s.lateralOffset = line[size_t(end % n)];
            out.segments.push_back(s);
        }
        if (out.Bind(*path, halfWidth, world.ground)) {
            bound = true;
            break;
        }
    }
    if (!bound) return false;
    out.ComputeCapability(car);
    if (!car.setups.empty()) {
        out.rearWing = car.setups[0].setup.rearWingAngle;
        out.frontWing = car.setups[0].setup.frontWingAngle;
        out.finalDriveCode = car.setups[0].setup.finalDriveCode;
    }
    // The point-mass optimum: cornering, braking and acceleration limits at full skill.
    out.PlanSpeeds(true, 1.0f, -1, closed, nullptr);
    out.lapTime = out.PlannedLapTime();
    out.maxSpeed = 0;
    for (const KnowledgeNode& k : out.nodes) out.maxSpeed = std::max(out.maxSpeed, k.targetSpeed);
    // Fuel: the engine at full power for the whole planned lap, with a margin. A car whose power is small for
    // its grip (the kart) spends nearly the whole lap at full throttle and more time on it than the plan says;
    // the planned throttle levels alone left it dry within two laps.
    const double work = out.cap.maxPower * out.lapTime;
    out.lapFuel = float(work / (EngineEfficiency * FuelEnergy) * FuelMargin);
    out.tankCapacity = car.tankCapacity;
    return std::isfinite(out.lapTime) && out.lapTime > 0;
}

namespace {

std::unique_ptr<Car> LoadRosterCar(int index) {
    BinaryStream stream;
    int version = 0;
    if (!OpenCarDefinition(index, stream, version)) return nullptr;
    auto car = std::make_unique<Car>();
    CarLoadRequest request;
    request.carCode = CarModels[index].code;
    if (!car->ReadDefinition(stream, version, request, false)) return nullptr;
    return car;
}

bool IsCircuitGroup(const TrackGroupInfo& g) { return strncasecmp(g.name, "Autocross", 9) != 0; }

}  // namespace

bool WriteKnowledgeForWorld(const char* worldName, int configuration, int variant, const int* carIndices,
                            int carCount, std::string& error) {
    World world;
    if (world.Open(worldName, nullptr, 0, 0, configuration, variant, 0) != 1) {
        error = std::string(worldName) + " does not open";
        return false;
    }
    for (int i = 0; i < 100000 && !world.LoadStep(); ++i) {
    }
    if (world.loadFailed || !world.racePath) {
        error = std::string(worldName) + " has no race path";
        return false;
    }
    // A configuration the world lacks, or a reversed variant of a path that cannot be reversed, has no files.
    if (world.currentConfig != configuration || (world.variantFlags & 3) != variant) return true;
    World* previous = gWorldPtr;
    gWorldPtr = &world;
    platform::CreateFolder("data/knw");
    char code[16];
    FormatWorldTrackCode(world, code, sizeof code);
    bool ok = true;
    for (int c = 0; c < carCount && ok; ++c) {
        std::unique_ptr<Car> car = LoadRosterCar(carIndices[c]);
        AIKnowledge k;
        if (!car) {
            error = std::string("car ") + CarModels[carIndices[c]].code + " does not load";
            ok = false;
        } else if (!BuildKnowledge(world, *car, k)) {
            error = std::string("no racing line fits ") + code;
            ok = false;
        } else if (!SaveAIKnowledge(k, MakeKnowledgeFileName(code, car->code).c_str())) {
            error = std::string("cannot write the knowledge of ") + code;
            ok = false;
        } else if (c == 0 && (world.racePath->flags & 1) && world.lapPath) {
            // The path lines start as the racing line of the first car, faint.
            SetPathLinesFromOffsets(world, k);
            if (!SavePathLineInfo(world)) {
                error = std::string("cannot write the path lines of ") + code;
                ok = false;
            }
        }
    }
    gWorldPtr = previous;
    return ok;
}

bool GenerateAIContent(const std::string& outDir) {
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(outDir.c_str()) != 0) {
        std::fprintf(stderr, "ai content: cannot enter %s\n", outDir.c_str());
        return false;
    }
    const char* previousFolder = gWorldDataFolder;
    gWorldDataFolder = "data";
    ResetWorldServices();
    InstallWorldPhysicsServices();
    int cars[CarModelCount];
    for (int i = 0; i < CarModelCount; ++i) cars[i] = i;
    bool ok = true;
    for (const TrackGroupInfo& g : TrackGroups) {
        if (!IsCircuitGroup(g)) continue;
        for (int config = 1; config <= g.configCount && ok; ++config) {
            for (int variant = 0; variant <= (g.reverseAllowed[config - 1] ? 1 : 0) && ok; ++variant) {
                std::string error;
                if (!WriteKnowledgeForWorld(g.name, config, variant, cars, CarModelCount, error)) {
                    std::fprintf(stderr, "ai content: %s\n", error.c_str());
                    ok = false;
                }
            }
        }
    }
    gWorldDataFolder = previousFolder;
    if (chdir(here) != 0) ok = false;
    return ok;
}
