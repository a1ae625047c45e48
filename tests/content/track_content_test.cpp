// The generated tracks as a driver meets them: every configuration and direction loads through the program's
// loader, corners of the planned kinds, hills and banking, a pit road that leaves and rejoins, surfaces and their
// textures, and every roster car settling on every grid. Also draws each world from above for a person to see.
#include <gtest/gtest.h>
#include <stb_image_write.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/binary_stream.h"
#include "core/car_tables.h"
#include "core/message_sink.h"
#include "platform/system/files.h"
#include "support/car_fixtures.h"
#include "support/car_world.h"
#include "support/path_driver.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"
#include "support/working_folder.h"
#include "car_definitions.h"
#include "car_engines.h"
#include "object_kinds.h"
#include "track_gen.h"
#include "track_textures.h"
#include "vehicle/vehicle_class.h"
#include "vehicle/car.h"
#include "world/object_type.h"
#include "world/world.h"
#include "world/world_collision.h"
#include "world/world_model_hooks.h"
#include "world/world_services.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr int32_t M(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }
double Metres(int32_t fixed) { return fixed / 65536.0; }

bool IsOpenArea(const TrackGroupInfo& group) { return strncasecmp(group.name, "Autocross", 9) == 0; }

std::vector<std::string> gMessages;

class TrackContent : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The content this build wrote (or one generated for the process): the generator's own output.
        content = new GeneratedContent;
        generated = content->Ok();
        root = content->Root();
        dataFolder = root + "/data";
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) buildFolder = cwd;
    }
    static void TearDownTestSuite() {
        delete content;
        content = nullptr;
    }
    void SetUp() override {
        ASSERT_TRUE(generated) << "the content was not written";
        Reset();
    }
    void TearDown() override {
        Reset();
        gMessageSink = nullptr;
    }
    void Reset() {
        ResetWorldServices();
        ResetWorldGlobals();
        ResetBuiltInObjectBlock();
        gWorldDataFolder = dataFolder.c_str();
        gMessages.clear();
        gMessageSink = [](MessageKind, const char* text) { gMessages.push_back(text); };
        InstallWorldModelHooks();
    }

    // Opens a configuration and variant of a group's world and runs every loading stage cleanly.
    static void Load(World& world, const TrackGroupInfo& group, int config, int variant) {
        ASSERT_EQ(world.Open(group.name, nullptr, 0, 0, config, variant, 0), 1) << group.name;
        bool done = false;
        for (int i = 0; i < 1000 && !done; ++i) done = world.LoadStep() != 0;
        ASSERT_TRUE(done);
        ASSERT_FALSE(world.loadFailed);
        ASSERT_TRUE(gMessages.empty()) << gMessages.front();
        ASSERT_EQ(world.configCount, group.configCount);
        ASSERT_EQ(world.currentConfig, config);
    }

    static bool Ground(World& world, double x, double y, double z, GroundHit& hit, double below = 3,
                       double above = 3) {
        return world.ownGround.Query({M(x), M(y), M(z - below)}, {M(x), M(y), M(z + above)}, hit);
    }
    static bool OnRoad(World& world, const FixedVec3& p) {
        GroundHit hit;
        return world.ownGround.Query({p.x, p.y, p.z - M(2)}, {p.x, p.y, p.z + M(1)}, hit) &&
               IsRoadSurfaceKind(hit.surfaceKind);
    }

    static bool LoadRosterCar(const char* code, Car& car) { return ::LoadRosterCar(root, code, car); }

    static GeneratedContent* content;
    static bool generated;
    static std::string root, dataFolder, buildFolder;
};
GeneratedContent* TrackContent::content = nullptr;
bool TrackContent::generated = false;
std::string TrackContent::root, TrackContent::dataFolder, TrackContent::buildFolder;

// Every variant the group's table allows for a configuration: normal, reversed where allowed, open.
std::vector<int> VariantsOf(const TrackGroupInfo& group, int config) {
    std::vector<int> v = {0};
    if (group.reverseAllowed[config - 1]) v.push_back(1);
    v.push_back(2);
    return v;
}

double Along(const PathNode& line, const FixedVec3& p) {
    return (Metres(p.x - line.position.x) * line.dir[0] + Metres(p.y - line.position.y) * line.dir[1]);
}
double Lateral(const PathNode& n, double x, double y) {
    return (x - Metres(n.position.x)) * n.dir[1] - (y - Metres(n.position.y)) * n.dir[0];
}

// Every conditions row of every world names a sky whose environment texture the content holds: a track loads
// without a "Can't open" line.
TEST_F(TrackContent, EverySkyHasItsEnvironmentTexture) {
    for (const TrackGroupInfo& group : TrackGroups) {
        World world;
        ASSERT_NO_FATAL_FAILURE(Load(world, group, 1, 0));
        ASSERT_FALSE(world.conditions.empty()) << group.name;
        for (int row = 0; row < int(world.conditions.size()); ++row) {
            world.currentConditions = row;
            char name[24];
            EXPECT_TRUE(world.FindEnvironmentTexture(name, sizeof name)) << group.name << " row " << row << ": " << name;
        }
    }
    EXPECT_TRUE(gMessages.empty()) << gMessages.front();
}

TEST_F(TrackContent, EveryConfigurationAndDirectionLoadsAndIsRaceable) {
    int circuits = 0;
    for (const TrackGroupInfo& group : TrackGroups) {
        std::vector<double> lapLengths;
        std::vector<std::pair<double, double>> middles;
        for (int config = 1; config <= group.configCount; ++config) {
            std::vector<FixedVec3> forwardNodes;
            std::vector<std::array<float, 2>> forwardDirs;
            FixedVec3 forwardPole{};
            for (int variant : VariantsOf(group, config)) {
                SCOPED_TRACE(std::string(group.name) + " " + group.configNames[config - 1] + " variant " +
                             std::to_string(variant));
                World world;
                Load(world, group, config, variant);
                EXPECT_STREQ(world.GetTrackName(), group.configNames[config - 1]);
                EXPECT_EQ(world.variantFlags, variant);
                ASSERT_NE(world.gridObject, nullptr);
                const int places = world.gridObject->rows * world.gridObject->columns;
                for (int place = 0; place < places; ++place) {
                    FixedVec3 p;
                    float h = 0;
                    world.GetGridPosition(p, h, place, true);
                    EXPECT_TRUE(OnRoad(world, p)) << "grid place " << place;
                }
                if (IsOpenArea(group) || variant == 2) {
                    EXPECT_EQ(world.racePath, nullptr);
                    EXPECT_EQ(world.splitCount, 0);
                    continue;
                }
                ++circuits;
                ASSERT_NE(world.lapPath, nullptr);
                const TrackPath& path = *world.lapPath;
                const int count = static_cast<int>(path.nodes.size());
                ASSERT_GT(count, 100);
                EXPECT_GE(path.roadFraction, 0.99f);
                ASSERT_GE(world.splitCount, 2);
                ASSERT_NE(path.finishNode, -1);
                for (int k = 0; k + 1 < world.splitCount; ++k) EXPECT_NE(path.splitNodes[k], -1) << k;
                // The checkpoints come in driving order from the finish.
                int previous = 0;
                for (int k = 0; k + 1 < world.splitCount; ++k) {
                    int ahead = (path.splitNodes[k] - path.finishNode + count) % count;
                    EXPECT_GT(ahead, previous) << "split " << k + 1;
                    previous = ahead;
                }
                // The grid stands behind the finish line, facing the way the path runs.
                const PathNode& line = path.nodes[size_t(path.finishNode)];
                for (int place = 0; place < places; ++place) {
                    FixedVec3 p;
                    float h = 0;
                    world.GetGridPosition(p, h, place, true);
                    double ahead = Along(line, p);
                    EXPECT_LT(ahead, 0.0) << "grid place " << place;
                    EXPECT_GT(ahead, -200.0) << "grid place " << place;
                    EXPECT_GT(-std::sin(h) * line.dir[0] + std::cos(h) * line.dir[1], 0.99) << "grid place " << place;
                }
                EXPECT_EQ(world.zoneCount, 1);
                EXPECT_EQ(world.GetMinZoneLimit(), 80);
                EXPECT_GE(world.pitBoxCount, world.gridObject->rows);
                EXPECT_EQ(world.pitPositionCount, world.pitBoxCount);
                ASSERT_FALSE(path.pitNodes.empty());
                EXPECT_EQ(path.pitNodes.front().flags & 8, 8);  // the AI's pit path begins where the pit road does
                for (const PathNode& n : path.pitNodes) EXPECT_TRUE(OnRoad(world, n.position));

                if (variant == 0) {
                    for (const PathNode& n : path.nodes) {
                        forwardNodes.push_back(n.position);
                        forwardDirs.push_back({n.dir[0], n.dir[1]});
                    }
                    float h = 0;
                    world.GetGridPosition(forwardPole, h, 0, true);
                    lapLengths.push_back(path.nodes[size_t(path.finishNode)].distance);
                    double sx = 0, sy = 0;
                    for (const PathNode& n : path.nodes) sx += Metres(n.position.x), sy += Metres(n.position.y);
                    middles.push_back({sx / count, sy / count});
                } else {
                    // Reversed: the same road driven the other way, the grid on the far side of the line.
                    ASSERT_EQ(forwardNodes.size(), path.nodes.size());
                    for (int i = 0; i < count; ++i) {
                        const PathNode& n = path.nodes[size_t(i)];
                        EXPECT_EQ(n.position.x, forwardNodes[size_t(count - 1 - i)].x);
                        EXPECT_EQ(n.position.y, forwardNodes[size_t(count - 1 - i)].y);
                        EXPECT_FLOAT_EQ(n.dir[0], -forwardDirs[size_t(count - 1 - i)][0]);
                        EXPECT_FLOAT_EQ(n.dir[1], -forwardDirs[size_t(count - 1 - i)][1]);
                    }
                    EXPECT_GT(Along(line, forwardPole), 0.0);
                }
            }
            if (!group.reverseAllowed[config - 1] && !IsOpenArea(group)) {
                // A reversed request for a configuration that cannot be reversed gives it the normal way round.
                World world;
                Load(world, group, config, 1);
                EXPECT_EQ(world.variantFlags, 0);
            }
        }
        // The configurations of a group are different circuits: other lengths, other places.
        for (size_t a = 0; a < lapLengths.size(); ++a)
            for (size_t b = a + 1; b < lapLengths.size(); ++b) {
                EXPECT_GT(std::fabs(lapLengths[a] - lapLengths[b]), 50.0) << group.name << " " << a << " " << b;
                EXPECT_GT(std::hypot(middles[a].first - middles[b].first, middles[a].second - middles[b].second),
                          200.0)
                    << group.name << " " << a << " " << b;
            }
    }
    EXPECT_EQ(circuits, 16 + 13);  // sixteen circuits, thirteen of them reversible
}

// The open variant shows every layout of the world; a normal configuration only its own.
TEST_F(TrackContent, TheOpenVariantShowsEveryLayout) {
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        SCOPED_TRACE(group.name);
        World normal, open;
        Load(normal, group, 1, 0);
        Load(open, group, 1, 2);
        int surfaces = 0, shownNormal = 0, shownOpen = 0;
        for (size_t i = 0; i < open.objects.size(); ++i) {
            if (open.objects[i]->GetKind() != KindSweptSurface) continue;
            ++surfaces;
            shownOpen += open.IsVisible(*open.objects[i]) ? 1 : 0;
            shownNormal += normal.IsVisible(*normal.objects[i]) ? 1 : 0;
        }
        EXPECT_EQ(shownOpen, surfaces);
        if (group.configCount > 1) {
            EXPECT_LT(shownNormal, surfaces);
        }
        EXPECT_GT(shownNormal, 0);
    }
}

// Curvature at each node from the circle through the nodes `span` either side.
std::vector<double> Curvatures(const TrackPath& path, int span) {
    const int n = static_cast<int>(path.nodes.size());
    std::vector<double> k(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const FixedVec3 &a = path.nodes[size_t((i - span + n) % n)].position, &b = path.nodes[size_t(i)].position,
                        &c = path.nodes[size_t((i + span) % n)].position;
        double ax = Metres(a.x), ay = Metres(a.y), bx = Metres(b.x), by = Metres(b.y), cx = Metres(c.x),
               cy = Metres(c.y);
        double cross = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        double ab = std::hypot(bx - ax, by - ay), bc = std::hypot(cx - bx, cy - by), ca = std::hypot(ax - cx, ay - cy);
        k[size_t(i)] = 2 * cross / (ab * bc * ca);  // signed: positive to the left
    }
    return k;
}

struct Corner {
    double turn;    // degrees, signed
    double radius;  // m, the tightest along it
    double start, end;
};

// Runs of one turning direction with a radius under 600 m.
std::vector<Corner> FindCorners(const TrackPath& path) {
    const std::vector<double> k = Curvatures(path, 1);
    const int n = static_cast<int>(k.size());
    std::vector<Corner> corners;
    auto step = [&](int i) {
        const FixedVec3 &a = path.nodes[size_t(i)].position, &b = path.nodes[size_t((i + 1) % n)].position;
        return std::hypot(Metres(b.x - a.x), Metres(b.y - a.y));
    };
    // Start where the path runs straight, so no corner is cut in two by the wrap.
    int first = 0;
    while (first < n && std::fabs(k[size_t(first)]) > 1.0 / 600) ++first;
    double s = 0;
    Corner current{0, 1e9, 0, 0};
    int sign = 0;
    for (int j = 0; j < n; ++j) {
        int i = (first + j) % n;
        int here = std::fabs(k[size_t(i)]) > 1.0 / 600 ? (k[size_t(i)] > 0 ? 1 : -1) : 0;
        if (here != sign) {
            if (sign != 0) corners.push_back(current);
            current = {0, 1e9, s, s};
            sign = here;
        }
        double ds = step(i);
        if (here != 0) {
            current.turn += k[size_t(i)] * ds * 180 / Pi;
            current.radius = std::min(current.radius, 1 / std::fabs(k[size_t(i)]));
            current.end = s + ds;
        }
        s += ds;
    }
    if (sign != 0) corners.push_back(current);
    return corners;
}

// What each circuit was planned to hold, counted from its path: hairpins (at least 120 degrees at a radius of
// 35 m or less), chicanes (a flick one way and back within 40 m, both under 60 m radius) and sweepers (at
// least 30 degrees at 150 m or more).
struct Planned {
    const char* group;
    int config;
    int hairpins, chicanes, sweepers;
};
constexpr Planned PlannedCorners[] = {
    {"HA", 1, 1, 1, 1}, {"HA", 2, 1, 0, 1}, {"HA", 3, 0, 1, 0}, {"QU", 1, 1, 0, 0}, {"QU", 2, 1, 0, 0},
    {"SA", 1, 0, 0, 0}, {"SA", 2, 0, 0, 0}, {"CO", 1, 1, 0, 0}, {"CO", 2, 1, 0, 0}, {"CO", 3, 0, 1, 0},
    {"TH", 1, 0, 0, 0}, {"TH", 2, 0, 0, 0}, {"GA", 1, 1, 1, 4}, {"GA", 2, 0, 1, 1}, {"GA", 3, 1, 0, 0},
    {"GA", 4, 0, 0, 2},
};

TEST_F(TrackContent, CornersComeInThePlannedKindsAndRadii) {
    int hairpins = 0, chicanes = 0, sweepers = 0;
    for (const Planned& plan : PlannedCorners) {
        const TrackGroupInfo& group = TrackGroups[FindTrackIndexByCode(plan.group)];
        SCOPED_TRACE(std::string(group.name) + " " + group.configNames[plan.config - 1]);
        World world;
        Load(world, group, plan.config, 0);
        ASSERT_NE(world.lapPath, nullptr);
        const std::vector<Corner> corners = FindCorners(*world.lapPath);
        int h = 0, c = 0, s = 0;
        double tightest = 1e9, widest = 0, total = 0;
        for (size_t i = 0; i < corners.size(); ++i) {
            const Corner& k = corners[i];
            total += k.turn;
            if (std::fabs(k.turn) < 10) continue;
            tightest = std::min(tightest, k.radius);
            widest = std::max(widest, k.radius);
            if (std::fabs(k.turn) >= 120 && k.radius <= 36) ++h;
            if (std::fabs(k.turn) >= 30 && k.radius >= 145) ++s;
            const Corner& next = corners[(i + 1) % corners.size()];
            if (k.turn * next.turn < 0 && k.radius < 60 && next.radius < 60 && std::fabs(next.turn) >= 10 &&
                next.start - k.end < 40 && next.start >= k.end)
                ++c;
        }
        EXPECT_NEAR(total, 360.0, 6.0);  // one full turn to the left
        EXPECT_GE(h, plan.hairpins);
        EXPECT_GE(c, plan.chicanes);
        EXPECT_GE(s, plan.sweepers);
        // Not one radius throughout: the widest corner is at least twice the tightest (the oval excepted).
        if (std::string(plan.group) != "SA" || plan.config != 1) {
            EXPECT_GE(widest, 2 * tightest) << tightest << " " << widest;
        }
        hairpins += h, chicanes += c, sweepers += s;
    }
    EXPECT_GE(hairpins, 8);
    EXPECT_GE(chicanes, 5);
    EXPECT_GE(sweepers, 8);
}

// Elevation from the road under the nodes, and banking from the road's cross slope a metre inside each edge.
TEST_F(TrackContent, HillsAndBankingWherePlanned) {
    struct Case {
        const char* group;
        int config;
        double minRise;     // m between the lowest and highest node
        double minBankDeg;  // the steepest cross slope of the road
    } cases[] = {
        {"HA", 1, 12, 4}, {"HA", 2, 12, 3}, {"QU", 1, 5, -1}, {"SA", 1, -1, 10}, {"SA", 2, -1, -1},
        {"CO", 1, 28, 3}, {"CO", 3, 25, 4}, {"TH", 1, -1, -1}, {"GA", 1, 15, 4}, {"GA", 4, 15, 3},
    };
    int hilly = 0, banked = 0;
    for (const Case& c : cases) {
        const TrackGroupInfo& group = TrackGroups[FindTrackIndexByCode(c.group)];
        SCOPED_TRACE(std::string(group.name) + " " + group.configNames[c.config - 1]);
        World world;
        Load(world, group, c.config, 0);
        ASSERT_NE(world.lapPath, nullptr);
        double low = 1e9, high = -1e9, steepest = 0;
        for (const PathNode& n : world.lapPath->nodes) {
            const double x = Metres(n.position.x), y = Metres(n.position.y), z = Metres(n.position.z);
            GroundHit centre, left, right;
            ASSERT_TRUE(Ground(world, x, y, z, centre));
            low = std::min(low, Metres(centre.z));
            high = std::max(high, Metres(centre.z));
            const double half = n.trackRight - 1, rx = n.dir[1], ry = -n.dir[0];
            if (Ground(world, x - half * rx, y - half * ry, z, left, 4, 4) &&
                Ground(world, x + half * rx, y + half * ry, z, right, 4, 4))
                steepest = std::max(steepest, std::atan(std::fabs(Metres(right.z - left.z)) / (2 * half)));
        }
        if (c.minRise > 0) {
            EXPECT_GE(high - low, c.minRise);
            ++hilly;
        } else {
            EXPECT_LT(high - low, 0.2);
        }
        if (c.minBankDeg > 0) {
            EXPECT_GE(steepest * 180 / Pi, c.minBankDeg);
            ++banked;
        } else {
            EXPECT_LT(steepest * 180 / Pi, 0.5);
        }
    }
    EXPECT_GE(hilly, 3);
    EXPECT_GE(banked, 3);
}

// Along its middle the pit road runs beside the circuit behind a wall; where it leaves and rejoins, nothing
// stands between them. Kerbs line the corners, traps lie outside the tight ones and grass along the straights.
TEST_F(TrackContent, PitRoadAndRoadsideSurfaces) {
    std::set<int> kinds;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        for (int config = 1; config <= group.configCount; ++config) {
            SCOPED_TRACE(std::string(group.name) + " " + group.configNames[config - 1]);
            World world;
            Load(world, group, config, 0);
            ASSERT_NE(world.lapPath, nullptr);
            const TrackPath& path = *world.lapPath;
            const int count = static_cast<int>(path.pitNodes.size());
            ASSERT_GT(count, 20);
            // Each pit node measured from the main path: where it is, and the highest ground between them.
            auto measure = [&](const PathNode& pit, double& lateral, double& wall) {
                Follower follower;
                follower.path = &path;
                int node = follower.FindPosition(pit.position, false);
                ASSERT_GE(node, 0);
                const PathNode& n = path.nodes[size_t(node)];
                const double px = Metres(pit.position.x), py = Metres(pit.position.y);
                lateral = Lateral(n, px, py);
                wall = -1e9;
                const double rx = n.dir[1], ry = -n.dir[0], edge = n.trackRight;
                const double along = (px - Metres(n.position.x)) * n.dir[0] + (py - Metres(n.position.y)) * n.dir[1];
                const double bx = Metres(n.position.x) + along * n.dir[0], by = Metres(n.position.y) + along * n.dir[1];
                for (double d = edge + 0.02; d < lateral - 3.6; d += 0.02) {
                    GroundHit hit;
                    if (Ground(world, bx + d * rx, by + d * ry, 0, hit, 2, 4)) wall = std::max(wall, Metres(hit.z));
                }
            };
            double lateral, wall;
            measure(path.pitNodes.front(), lateral, wall);
            EXPECT_LT(lateral, path.nodes[0].trackRight + 4.0);  // it leaves from the road's edge
            measure(path.pitNodes.back(), lateral, wall);
            EXPECT_LT(lateral, path.nodes[0].trackRight + 4.0);  // and rejoins there
            measure(path.pitNodes[size_t(count / 2)], lateral, wall);
            EXPECT_GT(lateral, path.nodes[0].trackRight + 5.5);
            EXPECT_GT(wall, 0.8);  // the pit wall between them
            measure(path.pitNodes[4], lateral, wall);
            EXPECT_GT(wall, -1.0);  // ground all the way across
            EXPECT_LT(wall, 0.1);   // an open entry

            // Surfaces beside the road at each node: kerbs and traps in tight corners, grass on the straights.
            const std::vector<double> k = Curvatures(path, 2);
            for (size_t i = 0; i < path.nodes.size(); ++i) {
                const PathNode& n = path.nodes[i];
                const double x = Metres(n.position.x), y = Metres(n.position.y), z = Metres(n.position.z);
                const double rx = n.dir[1], ry = -n.dir[0];
                const double outside = k[i] > 0 ? 1 : -1, edge = n.trackRight;
                GroundHit kerb, trap;
                if (std::fabs(k[i]) > 1.0 / 100) {
                    ASSERT_TRUE(Ground(world, x + outside * (edge + 0.6) * rx, y + outside * (edge + 0.6) * ry, z, kerb));
                    EXPECT_EQ(kerb.surfaceKind, 1) << "node " << i;
                    ASSERT_TRUE(Ground(world, x + outside * (edge + 4) * rx, y + outside * (edge + 4) * ry, z, trap));
                    EXPECT_TRUE(trap.surfaceKind == 8 || trap.surfaceKind == 4) << "node " << i;
                    kinds.insert(kerb.surfaceKind);
                    kinds.insert(trap.surfaceKind);
                } else if (std::fabs(k[i]) < 1e-4 && n.outerLeft < -edge - 2) {
                    GroundHit grass;
                    ASSERT_TRUE(Ground(world, x - (edge + 1.5) * rx, y - (edge + 1.5) * ry, z, grass));
                    kinds.insert(grass.surfaceKind);
                }
            }
            GroundHit tarmac, lane;
            const PathNode& mid = path.pitNodes[size_t(count / 2)];
            ASSERT_TRUE(Ground(world, Metres(mid.position.x), Metres(mid.position.y), 0, lane));
            ASSERT_TRUE(Ground(world, Metres(path.nodes[0].position.x), Metres(path.nodes[0].position.y), 0, tarmac));
            kinds.insert(lane.surfaceKind);
            kinds.insert(tarmac.surfaceKind);
            EXPECT_EQ(lane.surfaceKind, 0);
            EXPECT_NEAR(Metres(lane.z), 0.03, 0.005);  // the pit road's own surface, laid over the ground beside
        }
    }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 3, 4, 8}));
}

// Every material a world names has its texture in data/pic: a square of a power-of-two side, not one flat
// colour, and near the material's own colour on average.
TEST_F(TrackContent, EveryMaterialHasAGeneratedTexture) {
    std::set<std::string> textures;
    std::set<int> kinds;
    for (const TrackGroupInfo& group : TrackGroups) {
        World world;
        Load(world, group, 1, 0);
        for (const TrackMaterial& m : world.materials) {
            SCOPED_TRACE(std::string(group.name) + " " + m.name);
            ASSERT_NE(m.textureName[0], 0);
            kinds.insert(m.surfaceKind);
            std::vector<uint8_t> rgb;
            ASSERT_TRUE(platform::ReadWholeFile(dataFolder + "/pic/" + m.textureName + ".raw", rgb));
            const int side = static_cast<int>(std::lround(std::sqrt(rgb.size() / 3.0)));
            ASSERT_EQ(size_t(side) * side * 3, rgb.size());
            EXPECT_EQ(side & (side - 1), 0);
            EXPECT_GE(side, 32);
            double sum[3] = {}, sq = 0;
            for (size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
            const double n = double(side) * side;
            for (size_t i = 0; i < rgb.size(); i += 3) sq += std::pow(rgb[i + 1] - sum[1] / n, 2);
            EXPECT_GT(std::sqrt(sq / n), 3.0);  // some texture, not a flat fill
            if (std::string(m.name) != "kerb") {
                for (int c = 0; c < 3; ++c) EXPECT_NEAR(sum[c] / n, m.colour[c], 45.0) << c;
            }
            textures.insert(m.textureName);
        }
    }
    // Asphalt, paint, kerb, grass, gravel, sand, concrete and walls.
    EXPECT_GE(textures.size(), 8u);
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 3, 4, 6, 8, 9}));
}

// The pit garages, grandstands and the painted start line stand where a driver sees them, off the road.
TEST_F(TrackContent, SceneryStandsBesideTheRoad) {
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group, 1, 0);
        std::map<std::string, int> shown;
        for (const auto& o : world.objects) {
            if (o->GetKind() != KindPlaced || !world.IsVisible(*o)) continue;
            const PlacedObject& p = static_cast<const PlacedObject&>(*o);
            const ObjectType* type = p.Type();
            if (!type || !GetObjectTypeName(*type)) continue;
            std::string name = GetObjectTypeName(*type);
            ++shown[name];
            if (name == "chalk start") continue;
            // Buildings stand off the road and the run-off.
            GroundHit hit;
            if (Ground(world, Metres(p.x), Metres(p.y), p.height, hit, 1, 1)) {
                EXPECT_FALSE(IsRoadSurfaceKind(hit.surfaceKind)) << name;
            }
        }
        EXPECT_EQ(shown["pit garage"], world.pitBoxCount);
        EXPECT_GE(shown["grandstand"], 4);
        EXPECT_GE(shown["chalk start"], 4);
    }
}

// Every circuit's path carries a lighting record for each of its conditions: eight columns across the drivable
// width and one row per node, the light coming from the row's sun. The low evening sun lets the trees, stands and
// garages shade more of the road than the high day sun; the night has no shadows; under cloud a shadow is soft.
TEST_F(TrackContent, EveryPathCarriesItsLightingWithTheShadeOfItsScenery) {
    int eveningShade = 0, dayShade = 0, cells = 0;
    for (const TrackGroupInfo& group : TrackGroups) {
        if (IsOpenArea(group)) continue;
        SCOPED_TRACE(group.name);
        World world;
        Load(world, group, 1, 0);
        const TrackPath* path = world.pathWithNodes;
        ASSERT_NE(path, nullptr);
        ASSERT_EQ(path->lighting.size(), world.conditions.size());
        const int rows = int(path->nodes.size());
        for (size_t c = 0; c < world.conditions.size(); ++c) {
            const LightingRecord& r = path->lighting[c];
            const ConditionsRecord& conditions = world.conditions[c];
            ASSERT_EQ(r.width, 8);
            ASSERT_EQ(r.height, rows);
            ASSERT_EQ(r.colours.size(), size_t(8 * rows));
            ASSERT_EQ(r.entries.size(), size_t(8 * rows));
            const double h = conditions.sunHeading, e = conditions.sunElevation;
            const double sun[3] = {-std::sin(h) * std::cos(e), std::cos(h) * std::cos(e), std::sin(e)};
            const int light = int(std::lround(conditions.light[0] * 200.0 / 255.0));
            int shaded = 0;
            for (size_t i = 0; i < r.colours.size(); ++i) {
                const int map = int(r.colours[i] & 255), entryLight = int((r.entries[i] >> 24) & 255);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR((int((r.entries[i] >> (8 * k)) & 255) - 127) / 127.0, sun[k], 1.0 / 127);
                if (map == 255) {
                    EXPECT_EQ(entryLight, light);
                    continue;
                }
                ++shaded;
                // A shadow leaves a third of the light under a clear sky, three quarters under cloud.
                const double left = conditions.weather == 1 ? 0.75 : 0.35;
                EXPECT_NEAR(map, 255 * left, 1);
                EXPECT_NEAR(entryLight, light * left, 1);
            }
            if (e <= 0) {
                EXPECT_EQ(shaded, 0) << "no shadows without the sun";
            }
            if (c == 0) dayShade += shaded, cells += int(r.colours.size());
            if (c == 1 && e > 0 && e < 0.3) eveningShade += shaded;
        }
    }
    EXPECT_GT(eveningShade, dayShade) << "long evening shadows reach the road more often";
    EXPECT_GT(eveningShade, cells / 100) << "the scenery shades the road somewhere";
}

// One case per track group, so the long physics tests share out over the test runner's workers.
class TrackGroupCase : public TrackContent, public ::testing::WithParamInterface<int> {};

std::string GroupCaseName(const ::testing::TestParamInfo<int>& info) { return TrackGroups[info.param].code; }

TEST_P(TrackGroupCase, EveryRosterCarSettlesOnEveryGrid) {
    {
        const TrackGroupInfo& group = TrackGroups[GetParam()];
        for (int config = 1; config <= group.configCount; ++config)
            for (int variant = 0; variant < (group.reverseAllowed[config - 1] ? 2 : 1); ++variant) {
                SCOPED_TRACE(std::string(group.name) + " " + group.configNames[config - 1] +
                             (variant ? " reversed" : ""));
                World world;
                Load(world, group, config, variant);
                // The pole and the last place of the grid.
                const int last = world.gridObject->rows * world.gridObject->columns - 1;
                for (int place : {0, last}) {
                    FixedVec3 spot;
                    float heading = 0;
                    world.GetGridPosition(spot, heading, place, true);
                    GroundHit ground;
                    ASSERT_TRUE(world.ownGround.Query({spot.x, spot.y, spot.z - M(2)}, {spot.x, spot.y, spot.z + M(1)},
                                                      ground));
                    for (const CarModelInfo& model : CarModels) {
                        if (place == last && &model != &CarModels[0]) continue;
                        SCOPED_TRACE(model.code);
                        ResetCarTestState();
                        InstallWorldPhysicsServices();
                        AttachWorldToPhysics(world);
                        Car car;
                        ASSERT_TRUE(LoadRosterCar(model.code, car));
                        car.SetPosition({spot.x, spot.y, ground.z + M(0.05)});
                        car.ResetState(heading, false, 0);
                        for (int step = 0; step < 250; ++step) StepCar(car);
                        float weight = car.mass * 9.81f, carried = 0;
                        int onGround = 0;
                        for (int w = 0; w < car.wheelCount; ++w) {
                            const Wheel& wheel = car.wheels[w];
                            carried += wheel.springRate * wheel.compression - wheel.antiRollForce +
                                       wheel.wheelMass * 9.81f;
                            onGround += wheel.onGround ? 1 : 0;
                        }
                        float speed = car.speed;
                        FixedVec3 at = car.position;
                        DetachWorldFromPhysics();
                        ResetPhysicsServices();
                        ResetCarServices();
                        EXPECT_EQ(onGround, car.wheelCount);
                        EXPECT_NEAR(carried, weight, 0.01f * weight);
                        EXPECT_LT(speed, 0.01f);
                        EXPECT_TRUE(OnRoad(world, at));
                        EXPECT_LT(std::hypot(Metres(at.x - spot.x), Metres(at.y - spot.y)), 0.05);
                        EXPECT_NEAR(Metres(at.z - ground.z), 0.0, 0.08);
                    }
                }
            }
    }
}

// The centre lines the generator hands to later steps are the world's own path and pit nodes.
TEST_F(TrackContent, CentreLinesMatchTheWrittenPaths) {
    TempDir scratch;
    for (const TrackGroupInfo& group : TrackGroups) {
        GeneratedTrack track;
        std::string error;
        ASSERT_TRUE(BuildTrack(group, scratch.Path(), track, error)) << error;
        ASSERT_EQ(track.configs.size(), size_t(group.configCount));
        for (int config = 1; config <= group.configCount; ++config) {
            SCOPED_TRACE(std::string(group.name) + " " + group.configNames[config - 1]);
            const TrackConfigLines& lines = track.configs[size_t(config - 1)];
            EXPECT_EQ(lines.name, group.configNames[config - 1]);
            EXPECT_EQ(lines.reversible, lines.closed && group.reverseAllowed[config - 1] != 0);
            const TrackPath& path = track.world.configs[size_t(config - 1)].path;
            ASSERT_EQ(lines.centre.size(), path.nodes.size());
            ASSERT_EQ(lines.pitLane.size(), path.pitNodes.size());
            if (!lines.closed) continue;
            for (size_t i = 0; i < path.nodes.size(); ++i) {
                const CentreLinePoint& p = lines.centre[i];
                EXPECT_NEAR(p.x, Metres(path.nodes[i].position.x), 1e-3);
                EXPECT_NEAR(p.y, Metres(path.nodes[i].position.y), 1e-3);
                EXPECT_NEAR(p.z, Metres(path.nodes[i].position.z), 1e-3);
                EXPECT_NEAR(p.roadRight - p.roadLeft, path.nodes[i].trackRight - path.nodes[i].trackLeft, 1e-3);
                EXPECT_LE(p.outerLeft, p.roadLeft);
                EXPECT_GE(p.outerRight, p.roadRight);
            }
            EXPECT_NEAR(lines.centre.back().distance + lines.centre.front().distance, lines.length, 1e-6);
        }
    }
}

// Draws the part of a world inside a window from above, each strip of each surface in its material's colour,
// the path nodes on top, and saves it as a PNG; returns the share of pixels that show a surface.
double DrawFromAbove(World& world, double minX, double minY, double maxX, double maxY, const std::string& file) {
    constexpr int Side = 1024;
    const double scale = (Side - 8) / std::max(maxX - minX, maxY - minY);
    std::vector<uint8_t> rgb(size_t(Side) * Side * 3, 30);
    std::vector<float> top(size_t(Side) * Side, -1e9f);
    auto toPixel = [&](const FixedVec3& p, double& px, double& py) {
        px = 4 + (Metres(p.x) - minX) * scale;
        py = Side - 4 - (Metres(p.y) - minY) * scale;
    };
    // A convex quad filled pixel by pixel; the higher surface wins.
    auto fill = [&](const FixedVec3 q[4], const uint8_t* colour) {
        double x[4], y[4];
        for (int i = 0; i < 4; ++i) toPixel(q[i], x[i], y[i]);
        const float z = float(Metres(q[0].z) + Metres(q[1].z) + Metres(q[2].z) + Metres(q[3].z)) / 4;
        int x0 = std::max(0, int(std::floor(*std::min_element(x, x + 4))));
        int x1 = std::min(Side - 1, int(std::ceil(*std::max_element(x, x + 4))));
        int y0 = std::max(0, int(std::floor(*std::min_element(y, y + 4))));
        int y1 = std::min(Side - 1, int(std::ceil(*std::max_element(y, y + 4))));
        for (int py = y0; py <= y1; ++py)
            for (int px = x0; px <= x1; ++px) {
                int positive = 0, negative = 0;
                for (int i = 0; i < 4; ++i) {
                    int j = (i + 1) % 4;
                    double c = (x[j] - x[i]) * (py + 0.5 - y[i]) - (y[j] - y[i]) * (px + 0.5 - x[i]);
                    positive += c >= 0, negative += c <= 0;
                }
                if (positive != 4 && negative != 4) continue;
                float& t = top[size_t(py) * Side + px];
                if (z < t) continue;
                t = z;
                for (int c = 0; c < 3; ++c) rgb[(size_t(py) * Side + px) * 3 + c] = colour[c];
            }
    };
    for (const auto& o : world.objects) {
        if (o->GetKind() != KindSweptSurface || !world.IsVisible(*o)) continue;
        const SweptSurface& w = static_cast<const SweptSurface&>(*o);
        if (!w.startSectionPtr || !w.endSectionPtr) continue;
        if (Metres(w.boundsMaxX) < minX || Metres(w.boundsMinX) > maxX || Metres(w.boundsMaxY) < minY ||
            Metres(w.boundsMinY) > maxY)
            continue;
        const int steps = 4;
        for (const Strip& strip : w.strips) {
            if (strip.material >= world.materials.size()) continue;
            const uint8_t* colour = world.materials[strip.material].colour;
            for (int s = 0; s < steps; ++s) {
                int32_t t0 = s * 65536 / steps, t1 = (s + 1) * 65536 / steps;
                FixedVec3 q[4] = {w.SubPartPosition(strip.subPartA, t0), w.SubPartPosition(strip.subPartB, t0),
                                  w.SubPartPosition(strip.subPartB, t1), w.SubPartPosition(strip.subPartA, t1)};
                fill(q, colour);
            }
        }
    }
    // Path nodes yellow, pit nodes cyan, placed objects magenta.
    auto dot = [&](const FixedVec3& p, uint8_t r, uint8_t g, uint8_t b) {
        double px, py;
        toPixel(p, px, py);
        int ix = int(px), iy = int(py);
        if (ix < 0 || iy < 0 || ix >= Side || iy >= Side) return;
        uint8_t* c = &rgb[(size_t(iy) * Side + ix) * 3];
        c[0] = r, c[1] = g, c[2] = b;
    };
    for (const TrackConfig& config : world.configs) {
        for (const PathNode& n : config.path.nodes) dot(n.position, 250, 220, 0);
        for (const PathNode& n : config.path.pitNodes) dot(n.position, 0, 220, 250);
    }
    for (const auto& o : world.objects)
        if (o->GetKind() == KindPlaced) dot({o->x, o->y, 0}, 230, 0, 230);
    if (!stbi_write_png(file.c_str(), Side, Side, 3, rgb.data(), Side * 3)) return 0;
    size_t drawn = 0;
    for (float t : top) drawn += t > -1e8f;
    return double(drawn) / (double(Side) * Side);
}

// Every world whole, and the pit entry of its first configuration close up, saved as track_<group>.png
// and track_<group>_pits.png in the build folder for a person to look at.
TEST_F(TrackContent, TopDownPicturesOfEveryTrack) {
    for (const TrackGroupInfo& group : TrackGroups) {
        SCOPED_TRACE(group.name);
        std::string name = group.name;
        std::replace(name.begin(), name.end(), ' ', '_');
        World world;
        Load(world, group, 1, 2);  // open: every layout shows
        double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
        for (const auto& o : world.objects) {
            if (o->GetKind() != KindSweptSurface || !o->sphereRadius) continue;
            minX = std::min(minX, Metres(o->boundsMinX)), maxX = std::max(maxX, Metres(o->boundsMaxX));
            minY = std::min(minY, Metres(o->boundsMinY)), maxY = std::max(maxY, Metres(o->boundsMaxY));
        }
        ASSERT_LT(minX, maxX);
        EXPECT_GT(DrawFromAbove(world, minX, minY, maxX, maxY, buildFolder + "/track_" + name + ".png"), 0.02);
        if (IsOpenArea(group)) continue;
        // Where the pit road leaves the circuit.
        const TrackPath& path = world.configs[0].path;
        ASSERT_GT(path.pitNodes.size(), 10u);
        const PathNode& entry = path.pitNodes[path.pitNodes.size() / 6];
        const double middleX = Metres(entry.position.x), middleY = Metres(entry.position.y), half = 60;
        EXPECT_GT(DrawFromAbove(world, middleX - half, middleY - half, middleX + half, middleY + half,
                                buildFolder + "/track_" + name + "_pits.png"),
                  0.2);
    }
}

// A plain driver takes the test car round the circuits, over the finish line, through every split in order and
// over the line again, on the road all the way.
TEST_P(TrackGroupCase, TheTestCarDrivesLapsBothWaysRound) {
    {
        const TrackGroupInfo& group = TrackGroups[GetParam()];
        if (IsOpenArea(group)) GTEST_SKIP() << "no circuit";
        // The first configuration the way it is raced, and the group's last reversible one reversed.
        int lastReversible = 0;
        for (int config = 1; config <= group.configCount; ++config)
            if (group.reverseAllowed[config - 1]) lastReversible = config;
        for (int config = 1; config <= group.configCount; ++config)
            for (int variant = 0; variant < 2; ++variant) {
                if ((variant == 0 && config != 1) || (variant == 1 && config != lastReversible)) continue;
                SCOPED_TRACE(std::string(group.name) + " " + group.configNames[config - 1] +
                             (variant ? " reversed" : ""));
                World world;
                Load(world, group, config, variant);
                ASSERT_NE(world.racePath, nullptr);
                const TrackPath& path = *world.racePath;
                ResetCarTestState();
                InstallWorldPhysicsServices();
                AttachWorldToPhysics(world);
                Car car;
                BuildTestCar(car);
                FixedVec3 pole;
                float heading = 0;
                world.GetGridPosition(pole, heading, 0, true);
                car.SetPosition(pole);
                car.ResetState(heading, false, 0);
                GroundHit ground;
                ASSERT_TRUE(world.ownGround.Query({pole.x, pole.y, pole.z - M(2)}, {pole.x, pole.y, pole.z + M(1)},
                                                  ground));
                car.SetPosition({car.position.x, car.position.y, car.position.z + ground.z});
                car.engine.Start();
                const int count = static_cast<int>(path.nodes.size());
                std::vector<int> expected = {path.finishNode};
                for (int k = 0; k + 1 < world.splitCount; ++k) expected.push_back(path.splitNodes[k]);
                expected.push_back(path.finishNode);
                std::vector<int> passed;
                const float cruise = 25.0f;
                PathDriver driver(path, cruise);
                double lap = 0;
                for (int i = 0; i < count; ++i) {
                    const FixedVec3 &a = path.nodes[size_t(i)].position, &b = path.nodes[size_t((i + 1) % count)].position;
                    lap += std::hypot(Metres(b.x - a.x), Metres(b.y - a.y));
                }
                const int limit = static_cast<int>(2 * 100 * lap / cruise);  // twice the time at the cruising speed
                int last = -1, step = 0;
                std::string failure;
                for (; step < limit && passed != expected && failure.empty(); ++step) {
                    int node = driver.Drive(car);
                    if (node < 0) {
                        failure = "the follower lost the car";
                        break;
                    }
                    for (int n = last; last >= 0 && n != node; n = (n + 1) % count) {
                        int reached = (n + 1) % count;
                        if (std::find(expected.begin(), expected.end(), reached) != expected.end())
                            passed.push_back(reached);
                        if ((node - last + count) % count > 4) failure = "the car jumped along the path";
                    }
                    last = node;
                    StepCar(car);
                    if (step % 25 == 0 && !OnRoad(world, car.position))
                        failure = "the car left the road at node " + std::to_string(node);
                }
                DetachWorldFromPhysics();
                ResetPhysicsServices();
                ResetCarServices();
                EXPECT_EQ(failure, "") << "step " << step;
                EXPECT_EQ(passed, expected) << "after " << step << " steps";
            }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryGroup, TrackGroupCase, ::testing::Range(0, TrackGroupCount), GroupCaseName);

}  // namespace
