// The training lessons written by the content generator: catalogue, lesson files, texts, layouts and pictures.
#include "lesson_content.h"

#include <unistd.h>

#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/fixed_math.h"
#include "platform/system/files.h"
#include "world/layout.h"
#include "world/layout_records.h"
#include "world/track_path.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_services.h"

const LessonPlan LessonPlans[LessonPlanCount] = {
    {"braking", "Braking for the bends", LessonTimedCourse, LessonEasy, "Quarrymere", LessonLayoutKind::EdgeCones,
     7676, 0,
     "Brake in a straight line, before you turn in. Ease off the brake as you turn the wheel.\n"
     "Look ahead: the cones show where the road ends on the outside of each bend.",
     "A car that is still too fast when it turns in runs wide. Learn how much earlier you have to brake.",
     "Drive one lap of Quarrymere from the start without touching a cone.", 0},
    {"cornering", "Cornering", LessonTimedCourse, LessonEasy, "Harrowvale", LessonLayoutKind::EdgeCones, 14629, 0,
     "Turn in smoothly, let the car settle, then open the steering as you give it throttle.\n"
     "Keep all four wheels on the tarmac: the cones line the outside of every bend.",
     "Carry speed through the bends without leaving the road.",
     "Drive one lap of Harrowvale from the start without touching a cone.", 0},
    {"slalom", "Slalom", LessonTimedCourse, LessonMedium, "Saltbrine", LessonLayoutKind::Slalom, 6998, 0,
     "Pass the first cone on its left, the next on its right, and so on.\n"
     "Steer early and gently: each change of direction starts before the cone.",
     "Quick changes of direction without upsetting the car.",
     "Weave through the five cones on the straight, then finish the lap of Saltbrine.", 0},
    {"hotlap", "Lap against the clock", LessonTimedCourse, LessonMedium, "Thornwick", LessonLayoutKind::None, 9759, 0,
     "Wait for the green light. Use the whole width of the road and brake before the bends.",
     "Put braking and cornering together into one quick lap.",
     "Drive one lap of Thornwick from the grid as fast as you can.", 0},
    {"race", "Race against three drivers", LessonRaceAI, LessonHard, "Harrowvale", LessonLayoutKind::None, 0, 0,
     "Wait for the green light. Keep away from the other cars: a collision fails the lesson.",
     "Racing wheel to wheel: overtaking cleanly and keeping your line.",
     "Finish a one-lap race at Harrowvale in the first three, without touching another car.", 0},
    {"stopping", "Braking to a stop", LessonBrakingTest, LessonEasy, "Autocross Arena", LessonLayoutKind::BrakingGate,
     267, 96,
     "Go flat out straight ahead. Between the two cones, stamp on the brake and keep the wheel straight.\n"
     "Locked wheels slide; if you can, ease the pedal just enough that they keep turning.",
     "Learn how quickly the car can stop, and what it takes to stop it that quickly.",
     "Pass between the cones at %d km/h or more, then stop as quickly as you can.", 0},
    {"pitstop", "Pit stop", LessonTimedCourse, LessonMedium, "Saltbrine", LessonLayoutKind::None, 8069, 0,
     "The pit lane opens at the start of the main straight: slow down before you turn into it, its limit is "
     "80 km/h.\n"
     "Stop in the last pit box before the line, keep the brake on and wait until the crew has finished.",
     "A pit stop costs time in the lane as well as in the box. Learn to come in and get away again without "
     "losing more than you must.",
     "Drive one lap of Saltbrine from the grid and stop in the pits on your way to the line: at least %d seconds, "
     "and until the crew has finished.",
     PitStopSeconds},
    {"tightslalom", "Tight slalom", LessonTimedCourse, LessonHard, "Autocross Arena", LessonLayoutKind::OpenSlalom,
     1782, 0,
     "The cones stand closer than on the circuit: turn in for the next one as you pass the last, and keep the speed "
     "down until the car answers.\n"
     "After the last cone, run on straight across the finish line, then brake.",
     "Quick, precise changes of direction on open tarmac, with nothing but the cones to aim at.",
     "Weave through the seven cones, one side then the other, and cross the finish line beyond them without "
     "touching a cone.",
     0},
};

namespace {

constexpr int ConeKind = 27;  // "Cone Orange"
constexpr double EdgeConeGap = 1.5;    // m beyond the racing area's edge
constexpr double EdgeConeSpacing = 8.0;
constexpr double WallGap = 0.6;        // m a cone keeps from a wall
constexpr double BendCurvature = 1.0 / 120.0;  // 1/m: tighter than this is a bend
constexpr double StartPastFinish = 12.0;       // m
constexpr double OpenAreaRun = 200.0;          // m of an open area ahead of its grid that a lesson uses
// The autocross area's grid stands some 95 m from its rear wall and 200 m from its far one: a lesson starting 70 m
// behind it leaves room after the braking checkpoint to stop before the far wall, even late.
constexpr double OpenAreaStartBehindGrid = 70.0;

struct PathPoint {
    double x, y, heading, left, right;  // m, rad (travel (-sin h, cos h)), the racing area's edges
    double distance;                    // m from the start of the list
    double outerLeft, outerRight;       // the drivable area's edges
};

double HeadingOf(const PathNode& n) { return std::atan2(-double(n.dir[0]), double(n.dir[1])); }

double Wrap(double a) {
    while (a > M_PI) a -= 2 * M_PI;
    while (a < -M_PI) a += 2 * M_PI;
    return a;
}

// The lap from the finish node on, one point per node, with distances from the finish.
std::vector<PathPoint> LapFromFinish(const TrackPath& path) {
    std::vector<PathPoint> out;
    const int n = int(path.nodes.size());
    const int first = path.finishNode >= 0 ? path.finishNode : 0;
    double distance = 0;
    for (int k = 0; k <= n; ++k) {
        const PathNode& p = path.nodes[size_t((first + k) % n)];
        PathPoint q{double(p.position.x) / 65536.0, double(p.position.y) / 65536.0, HeadingOf(p), p.trackLeft,
                    p.trackRight, 0, p.outerLeft, p.outerRight};
        if (!out.empty()) distance += std::hypot(q.x - out.back().x, q.y - out.back().y);
        q.distance = distance;
        out.push_back(q);
    }
    return out;
}

// The point at a distance along the lap, between the two nodes it lies between.
PathPoint PointAt(const std::vector<PathPoint>& lap, double d) {
    size_t i = 0;
    while (i + 2 < lap.size() && lap[i + 1].distance < d) ++i;
    const PathPoint& a = lap[i];
    const PathPoint& b = lap[i + 1];
    const double span = b.distance - a.distance;
    const double t = span > 1e-6 ? std::clamp((d - a.distance) / span, 0.0, 1.0) : 0.0;
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.heading + Wrap(b.heading - a.heading) * t,
            a.left + (b.left - a.left) * t, a.right + (b.right - a.right) * t, d,
            a.outerLeft + (b.outerLeft - a.outerLeft) * t, a.outerRight + (b.outerRight - a.outerRight) * t};
}

uint8_t HeadingByte(double heading) {
    return uint8_t(int(std::lround((heading + M_PI) * 256.0 / (2 * M_PI))) & 255);
}

LayoutObjectRecord RecordAt(double x, double y) {
    LayoutObjectRecord r;
    r.x = int16_t(std::lround(x * 16.0));
    r.y = int16_t(std::lround(y * 16.0));
    return r;
}

LayoutObjectRecord StartRecord(const PathPoint& p) {
    LayoutObjectRecord r = RecordAt(p.x, p.y);
    r.flags = 0x80;  // width 0: the start position
    r.heading = HeadingByte(p.heading);
    return r;
}

LayoutObjectRecord ConeAt(const PathPoint& p, double offset) {
    // Offsets grow to the right, along (cos h, sin h).
    LayoutObjectRecord r = RecordAt(p.x + offset * std::cos(p.heading), p.y + offset * std::sin(p.heading));
    r.index = ConeKind;
    r.heading = HeadingByte(p.heading);
    return r;
}

void AddEdgeCones(const std::vector<PathPoint>& lap, std::vector<LayoutObjectRecord>& out) {
    const double length = lap.back().distance;
    double lastCone = -1e9;
    for (double d = StartPastFinish + 20.0; d < length - 10.0; d += 1.0) {
        const PathPoint a = PointAt(lap, d - 2.0), b = PointAt(lap, d + 2.0);
        const double curvature = Wrap(b.heading - a.heading) / 4.0;
        if (std::fabs(curvature) < BendCurvature || d - lastCone < EdgeConeSpacing) continue;
        const PathPoint p = PointAt(lap, d);
        // A left turn (heading growing) has its outside on the right.
        // Inside the walls, which may stand close to the road.
        const double offset = curvature > 0 ? std::min(p.right + EdgeConeGap, p.outerRight - WallGap)
                                            : std::max(p.left - EdgeConeGap, p.outerLeft + WallGap);
        out.push_back(ConeAt(p, offset));
        lastCone = d;
    }
}

// A route line across an open area's strip and its run-off, half as wide as the run-off in whole metres.
LayoutObjectRecord RouteLine(const PathPoint& p, int checkpoint) {
    const double halfWidth = std::ceil(std::max(-p.outerLeft, p.outerRight));
    const uint8_t width = uint8_t(int(std::min(halfWidth, 31.0)) << 2);
    LayoutObjectRecord line = RecordAt(p.x, p.y);
    line.flags = uint8_t(0x80 | width | checkpoint);
    line.heading = HeadingByte(p.heading);
    return line;
}

// The braking checkpoint: the route's first checkpoint, a line across the road (and its run-off) with a cone beside
// each end. A race starts as if just past the finish line, so its first checkpoint is the first line a car crosses;
// the finish line a route needs lies just behind the start, where a car never crosses it before the checkpoint.
void AddBrakingGate(const std::vector<PathPoint>& lap, std::vector<LayoutObjectRecord>& out) {
    const PathPoint gate = PointAt(lap, StartPastFinish + BrakingGateDistance);
    out.push_back(RouteLine(gate, 1));
    out.push_back(RouteLine(PointAt(lap, StartPastFinish - 6.0), 0));
    out.push_back(ConeAt(gate, gate.left - EdgeConeGap));
    out.push_back(ConeAt(gate, gate.right + EdgeConeGap));
}

void AddSlalom(const std::vector<PathPoint>& lap, std::vector<LayoutObjectRecord>& out) {
    for (int i = 0; i < SlalomConeCount; ++i)
        out.push_back(ConeAt(PointAt(lap, StartPastFinish + SlalomFirstCone + SlalomConeSpacing * i), 0.0));
}

// The open area's slalom: a race starts as if just past the finish line, so the checkpoint just ahead of the start
// is the first line crossed and the finish line beyond the cones ends the run.
void AddOpenSlalom(const std::vector<PathPoint>& lap, std::vector<LayoutObjectRecord>& out) {
    out.push_back(RouteLine(PointAt(lap, StartPastFinish + OpenSlalomCheckpoint), 1));
    out.push_back(RouteLine(PointAt(lap, StartPastFinish + OpenSlalomFinish), 0));
    for (int i = 0; i < OpenSlalomConeCount; ++i)
        out.push_back(ConeAt(PointAt(lap, StartPastFinish + OpenSlalomFirstCone + OpenSlalomConeSpacing * i), 0.0));
}

bool WriteLayout(const std::string& path, const std::vector<LayoutObjectRecord>& records) {
    BinaryStream s;
    if (!s.Create(nullptr, path.c_str(), LayoutFileId, LayoutFileVersion)) return false;
    s.WriteShort(int(records.size()));
    s.WriteByte(1);  // one lap
    s.WriteByte(3);  // positions in the current scale, object indices of the built-in kinds
    for (const LayoutObjectRecord& r : records) {
        uint8_t bytes[LayoutRecordSize];
        r.ToBytes(bytes);
        s.WriteBytes(bytes, sizeof bytes);
    }
    return s.Close();
}

void WriteToVector(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}

// The lesson's picture: the circuit from above on the grass, the cones orange and the start green.
bool WritePicture(const std::string& path, const std::vector<PathPoint>& lap,
                  const std::vector<LayoutObjectRecord>& records, int index) {
    constexpr int Side = 256;
    std::vector<uint8_t> rgb(size_t(Side) * Side * 3);
    auto set = [&](int x, int y, uint32_t c) {
        if (x < 0 || y < 0 || x >= Side || y >= Side) return;
        uint8_t* p = &rgb[(size_t(y) * Side + size_t(x)) * 3];
        p[0] = uint8_t(c >> 16);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c);
    };
    auto disc = [&](double cx, double cy, double r, uint32_t c) {
        for (int y = int(cy - r); y <= int(cy + r) + 1; ++y)
            for (int x = int(cx - r); x <= int(cx + r) + 1; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) set(x, y, c);
    };
    for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x) {
            const int shade = 60 + ((x * 13 + y * 7 + index * 5) % 11);
            set(x, y, uint32_t(shade / 2) << 16 | uint32_t(shade + 20) << 8 | uint32_t(shade / 3));
        }
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const PathPoint& p : lap) {
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    const double scale = Side / (std::max(maxX - minX, maxY - minY) * 1.15 + 1.0);
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    auto px = [&](double x) { return (x - cx) * scale + Side / 2.0; };
    auto py = [&](double y) { return Side / 2.0 - (y - cy) * scale; };
    const double road = std::max(2.0, 10.0 * scale);
    for (double d = 0; d < lap.back().distance; d += 1.0) {
        const PathPoint p = PointAt(lap, d);
        disc(px(p.x), py(p.y), road / 2, 0x505050);
    }
    for (const LayoutObjectRecord& r : records) {
        const double x = r.x / 16.0, y = r.y / 16.0;
        disc(px(x), py(y), 2.5, (r.flags & 0x80) ? 0x30E040 : 0xFF8020);
    }
    std::vector<uint8_t> bytes;
    if (!stbi_write_jpg_to_func(WriteToVector, &bytes, Side, Side, 3, rgb.data(), 90)) return false;
    return platform::AtomicWriteFile(path, bytes.data(), bytes.size());
}

bool LoadLap(const char* track, std::vector<PathPoint>& lap) {
    World world;
    if (world.Open(track, nullptr, 0, 0, 1, 0, 0) != 1) return false;
    for (int i = 0; i < 100000 && !world.LoadStep(); ++i) {
    }
    if (world.loadFailed || !world.racePath || world.racePath->nodes.size() < 3) return false;
    lap = LapFromFinish(*world.racePath);
    return true;
}

// An open area has no path: the lesson runs straight ahead along its grid, from OpenAreaStartBehindGrid m behind
// the grid's first place (put StartPastFinish m along the line), across a strip of road as wide as the circuits'
// (the rest of the area is open tarmac).
bool LoadOpenAreaLine(const char* track, std::vector<PathPoint>& lap) {
    World world;
    if (world.Open(track, nullptr, 0, 0, 1, 0, 0) != 1) return false;
    for (int i = 0; i < 100000 && !world.LoadStep(); ++i) {
    }
    if (world.loadFailed || !world.gridObject) return false;
    FixedVec3 pole{0, 0, 0};
    float heading = 0;
    world.GetGridPosition(pole, heading, 0, true);
    lap.clear();
    for (double d = -StartPastFinish - OpenAreaStartBehindGrid; d <= OpenAreaRun; d += 5.0) {
        const double x = double(pole.x) / 65536.0 - std::sin(heading) * d;
        const double y = double(pole.y) / 65536.0 + std::cos(heading) * d;
        lap.push_back({x, y, double(heading), -6.0, 6.0, d + StartPastFinish + OpenAreaStartBehindGrid, -14.0, 14.0});
    }
    return true;
}

uint32_t UpToTenth(double hundredths) { return uint32_t(std::ceil(hundredths / 10.0 - 1e-9)) * 10u; }

}  // namespace

LessonHeader LessonHeaderFor(const LessonPlan& plan) {
    LessonHeader h;
    h.type = plan.type;
    h.configuration = 1;
    if (plan.type != LessonRaceAI) {
        h.targetTime1 = UpToTenth(plan.referenceTime);
        h.targetTime2 = UpToTenth(h.targetTime1 * 1.1);
        h.timeLimit = UpToTenth(h.targetTime1 * 1.3);
    }
    h.pitStopTime = plan.pitStopSeconds;
    if (plan.type == LessonBrakingTest) {
        h.checkpointSpeed = float(BrakingCheckpointKmh(plan)) / 3.6f;
        h.runTimeLimit = BrakingRunSteps;
    }
    std::snprintf(h.car, sizeof h.car, "%s", LessonCar);
    std::snprintf(h.track, sizeof h.track, "%s", plan.track);
    if (plan.layout != LessonLayoutKind::None) std::snprintf(h.layout, sizeof h.layout, "%s", plan.name);
    std::snprintf(h.picture, sizeof h.picture, "%s", plan.name);
    return h;
}

int BrakingCheckpointKmh(const LessonPlan& plan) { return plan.referenceSpeed * 9 / 10; }

std::string LessonText(const LessonPlan& plan) {
    char objective[256];
    std::snprintf(objective, sizeof objective, plan.objective,
                  plan.pitStopSeconds != 0 ? int(plan.pitStopSeconds) : BrakingCheckpointKmh(plan));
    return std::string("@") + plan.title + "\n" + plan.tips + "\n\\\n" + plan.purpose + "\n\\\n" + objective + "\n";
}

bool GenerateLessons(const std::string& outDir) {
    const std::string folder = outDir + "/data/training";
    if (!platform::CreateFolder(folder)) return false;
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(outDir.c_str()) != 0) return false;
    const char* previousFolder = gWorldDataFolder;
    gWorldDataFolder = "data";
    ResetWorldServices();
    InstallWorldPhysicsServices();
    bool ok = true;
    LessonCatalogue catalogue;
    for (int i = 0; i < LessonPlanCount && ok; ++i) {
        const LessonPlan& plan = LessonPlans[i];
        std::vector<PathPoint> lap;
        ok = IsOpenArea(plan.track) ? LoadOpenAreaLine(plan.track, lap) : LoadLap(plan.track, lap);
        std::vector<LayoutObjectRecord> records;
        if (ok && plan.layout != LessonLayoutKind::None) {
            records.push_back(StartRecord(PointAt(lap, StartPastFinish)));
            if (plan.layout == LessonLayoutKind::EdgeCones)
                AddEdgeCones(lap, records);
            else if (plan.layout == LessonLayoutKind::BrakingGate)
                AddBrakingGate(lap, records);
            else if (plan.layout == LessonLayoutKind::OpenSlalom)
                AddOpenSlalom(lap, records);
            else
                AddSlalom(lap, records);
            ok = WriteLayout(std::string("data/training/") + plan.name + ".lyt", records);
        }
        const std::string base = std::string("data/training/") + plan.name;
        const std::string text = LessonText(plan);
        ok = ok && WriteLessonFile((base + ".lsn").c_str(), LessonHeaderFor(plan)) &&
             platform::AtomicWriteFile(base + ".txt", text.data(), text.size()) &&
             WritePicture(base + ".jpg", lap, records, i);
        if (!ok) std::fprintf(stderr, "lessons: %s\n", plan.name);
        LessonEntry e;
        std::snprintf(e.fileName, sizeof e.fileName, "%s", plan.name);
        e.difficulty = plan.difficulty;
        catalogue.entries.push_back(e);
    }
    ok = ok && WriteLessonCatalogue("data/training/lessons.lll", catalogue);
    gWorldDataFolder = previousFolder;
    if (chdir(here) != 0) ok = false;
    return ok;
}
