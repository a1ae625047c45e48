// The generated content reads back through the program's own readers, is physically sensible, and is the same
// byte for byte from one run to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <map>
#include <string>
#include <strings.h>
#include <unistd.h>
#include <vector>

#include "body_models.h"
#include "car_definitions.h"
#include "car_engines.h"
#include "car_figures.h"
#include "core/car_tables.h"
#include "graphics/collision_mesh.h"
#include "graphics/object_model_file.h"
#include "graphics/render_build.h"
#include "platform/system/files.h"
#include "skins.h"
#include "support/generated_content.h"
#include "support/temp_dir.h"
#include "vehicle/vehicle_class.h"

namespace {

class ContentTest : public ::testing::Test {
protected:
    void SetUp() override { InitVehicleClasses(); }
};

TEST_F(ContentTest, FiguresFollowTheRoster) {
    for (int i = 0; i < CarModelCount; ++i) {
        const CarFigures& car = CarFiguresTable[i];
        SCOPED_TRACE(car.code);
        EXPECT_STREQ(car.code, CarModels[i].code);
        ASSERT_GE(car.family, 0);
        ASSERT_LT(car.family, CarFamilyCount);
        ASSERT_GE(car.vehicleClass, 0);
        ASSERT_LT(car.vehicleClass, VehicleClassCount);
        const VehicleClass& k = gVehicleClasses[car.vehicleClass];
        EXPECT_GE(car.engine.displacement, k.minDisplacement);
        EXPECT_LE(car.engine.displacement, k.maxDisplacement);
        EXPECT_GE(car.engine.cylinders, int(k.minCylinders));
        EXPECT_LE(car.engine.cylinders, int(k.maxCylinders));
        // A class that imposes its own drive gets only rear-drive cars.
        if (k.driveValue != 4) {
            EXPECT_EQ(car.drive, DriveLayout::Rear);
        }
        // Power to weight between a shopping hatch and a top formula car.
        float kwPerTonne = car.engine.power / car.mass * 1000.0f;
        EXPECT_GT(kwPerTonne, 50.0f);
        EXPECT_LT(kwPerTonne, 1000.0f);
        EXPECT_GT(car.tyreGrip, 0.8f);
        EXPECT_LT(car.tyreGrip, 1.8f);
    }
    // The kinds the roster names stay apart.
    EXPECT_EQ(CarFiguresTable[CarIndexFromCode("ORB")].drive, DriveLayout::Front);
    EXPECT_EQ(CarFiguresTable[CarIndexFromCode("VKT")].drive, DriveLayout::Four);
    EXPECT_EQ(CarFiguresTable[CarIndexFromCode("KSK")].forwardGears, 0);
    EXPECT_TRUE(BodyFamilies[CarFiguresTable[CarIndexFromCode("TSQ")].family].openWheels);
    EXPECT_FALSE(BodyFamilies[CarFiguresTable[CarIndexFromCode("ORB")].family].openWheels);
    for (int i = 0; i < CarFamilyCount; ++i) EXPECT_EQ(FindBodyFamily(CarFamilyCodes[i]), i);
}

TEST_F(ContentTest, EnginesReadBackWithTheCarsPowerAndASensibleCurve) {
    TempDir dir;
    ASSERT_TRUE(GenerateEngines(dir.Path()));
    for (const CarFigures& car : CarFiguresTable) {
        SCOPED_TRACE(car.code);
        Engine engine;
        engine.Init();
        const std::string path = dir.File(std::string("data/engine/") + car.code + "_default.eng");
        ASSERT_TRUE(ReadEngineFile(path.c_str(), engine));
        EXPECT_EQ(engine.IsTurbocharged(), car.engine.maxBoost > 0);
        EXPECT_EQ(engine.cylinders, car.engine.cylinders);
        ASSERT_TRUE(engine.InitForCarType(car.vehicleClass));
        EXPECT_NEAR(engine.maxPower, car.engine.power * 1000.0f, 0.01f * car.engine.power * 1000.0f);
        EXPECT_NEAR(engine.peakTorqueSpeed, car.engine.torquePeakRpm * RpmToRadPerSecond, 1.0f);
        // Torque rises to its peak and falls after it; power peaks at or after the torque peak, within the limit.
        float idle = 1.5f * engine.idleSpeed;
        EXPECT_LT(idle, engine.peakTorqueSpeed);
        EXPECT_LT(engine.peakTorqueSpeed, engine.revLimit);
        EXPECT_GT(engine.TorqueAt(engine.peakTorqueSpeed), engine.TorqueAt(idle));
        EXPECT_GT(engine.TorqueAt(engine.peakTorqueSpeed), engine.TorqueAt(engine.revLimit));
        EXPECT_GE(engine.maxPowerSpeed, 0.9f * engine.peakTorqueSpeed);
        EXPECT_LE(engine.maxPowerSpeed, engine.revLimit);
        EXPECT_GT(engine.TorqueAt(engine.revLimit), 0.0f);
    }
}

// A closed hull with consistent winding (every edge met once in each direction), a positive enclosed volume
// (so the winding turns outward) and stored normals that agree with the winding.
void ExpectClosedOutwardHull(const CollisionHull& hull) {
    std::map<std::pair<int, int>, int> edges;
    double volume = 0;
    for (int t = 0; t < hull.triangleCount; ++t) {
        const HullTriangle& tri = hull.triangles[t];
        for (uint8_t c : tri.corner) ASSERT_LT(c, hull.pointCount);
        const HullPoint& p0 = hull.points[tri.corner[0]];
        const HullPoint& p1 = hull.points[tri.corner[1]];
        const HullPoint& p2 = hull.points[tri.corner[2]];
        double ux = p1.x - p0.x, uy = p1.y - p0.y, uz = p1.z - p0.z;
        double vx = p2.x - p0.x, vy = p2.y - p0.y, vz = p2.z - p0.z;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        EXPECT_GT(nx * tri.normal[0] + ny * tri.normal[1] + nz * tri.normal[2], 0.0) << "face " << t;
        float length = std::sqrt(tri.normal[0] * tri.normal[0] + tri.normal[1] * tri.normal[1] +
                                 tri.normal[2] * tri.normal[2]);
        EXPECT_NEAR(length, 1.0f, 1e-3f) << "face " << t;
        volume += (p0.x * (p1.y * p2.z - p1.z * p2.y) - p0.y * (p1.x * p2.z - p1.z * p2.x) +
                   p0.z * (p1.x * p2.y - p1.y * p2.x)) / 6.0;
        for (int e = 0; e < 3; ++e) ++edges[{tri.corner[e], tri.corner[(e + 1) % 3]}];
    }
    for (const auto& [edge, count] : edges) {
        EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
        auto back = edges.find({edge.second, edge.first});
        EXPECT_TRUE(back != edges.end() && back->second == 1) << edge.first << "-" << edge.second;
    }
    EXPECT_GT(volume, 0.1);
}

TEST_F(ContentTest, BodyModelsReadBackAndTheirHullsBuild) {
    TempDir dir;
    ASSERT_TRUE(GenerateBodyModels(dir.Path()));
    for (int i = 0; i < CarFamilyCount; ++i) {
        const BodyFamilyFigures& f = BodyFamilies[i];
        SCOPED_TRACE(f.code);
        ObjectModel built;
        built.Init();
        ASSERT_TRUE(BuildBodyModel(i, built));
        ObjectModel read;
        read.Init();
        const std::string path = dir.File(std::string("data/veh/") + f.code + ".vob");
        ASSERT_TRUE(LoadObjectModel(read, nullptr, path.c_str(), true, f.code));
        EXPECT_EQ(read.points, built.points);
        EXPECT_EQ(read.triangles, built.triangles);
        EXPECT_EQ(read.groups, built.groups);
        EXPECT_EQ(read.surfaces, built.surfaces);
        EXPECT_EQ(read.mappings, built.mappings);
        EXPECT_EQ(read.flags & 0xC0, 0xC0);
        EXPECT_EQ(read.lodDistances[0] & 0xFFFF, 0);
        ASSERT_FALSE(read.textures.empty());
        EXPECT_EQ(read.textures[0].flags & 1, 1);  // the skin

        CollisionHull hull;
        ASSERT_STREQ(BuildCollisionMesh(read, hull, 1.0f, 0xFFFFFFFFu), ": OK");
        ExpectClosedOutwardHull(hull);
        float lowest = 10, front = -10, rear = 10;
        for (int p = 0; p < hull.pointCount; ++p) {
            lowest = std::min(lowest, hull.points[p].z);
            front = std::max(front, hull.points[p].y);
            rear = std::min(rear, hull.points[p].y);
        }
        // Clear of the ground on the wheels, and as long as the body.
        EXPECT_NEAR(lowest, f.clearance, 1e-3f);
        EXPECT_GT(lowest, 0.0f);
        EXPECT_NEAR(front - rear, f.length, 1e-3f);
        EXPECT_GT(front, 0.5f * f.wheelbase + f.wheelRadius);
        EXPECT_LT(rear, -0.5f * f.wheelbase - f.wheelRadius);

        // Level 0: a closed body covers its wheels; an open-wheeler's tub stays inside them.
        float widest = 0;
        for (const ObjectTriangle& t : read.triangles)
            if (t.lod == 0)
                for (uint16_t c : t.corner)
                    if (std::strcmp(read.groups[t.group].name, "C1") == 0)
                        widest = std::max(widest, std::fabs(read.points[c & CornerIndexMask].x / 65536.0f));
        float wheelInner = 0.5f * std::min(f.frontTrack, f.rearTrack) - 0.1f;
        if (f.openWheels) {
            EXPECT_LT(0.5f * f.width, wheelInner);
        } else {
            EXPECT_GT(widest, 0.5f * std::max(f.frontTrack, f.rearTrack));
        }

        // Lamps the car lights look for.
        auto hasGroup = [&](const char* name) {
            for (const ObjectGroup& g : read.groups)
                if (std::strcmp(g.name, name) == 0)
                    for (const ObjectTriangle& t : read.triangles)
                        if (&read.groups[t.group] == &g && t.lod == 0) return true;
            return false;
        };
        EXPECT_TRUE(hasGroup("l_brk"));
        if (!f.openWheels) {
            EXPECT_TRUE(hasGroup("l_head"));
            EXPECT_TRUE(hasGroup("l_tail"));
            EXPECT_TRUE(hasGroup("glass") || std::strcmp(f.code, "HN") == 0);
        }
        // The cockpit in front of the driver's seat: an instrument panel that shows the painted dashboard.
        const ObjectModel* cockpit = nullptr;
        for (const auto& child : read.children)
            if (child.kind == 3) cockpit = &child;
        ASSERT_NE(cockpit, nullptr);
        const SeatPoint seat = FamilySeatPoint(f);
        EXPECT_NEAR(cockpit->position[1] / 65536.0, seat.y, 1e-3);
        int dialTriangles = 0;
        for (const ObjectTriangle& t : cockpit->triangles) {
            const ObjectGroup& g = cockpit->groups[t.group];
            const TextureMapping& m = cockpit->mappings[g.mappingIndex];
            const ObjectSurface& surface = cockpit->surfaces[size_t(m.firstSurface)];
            if (strcasecmp(cockpit->textures[surface.textureIndex].name, "s_clock") == 0) ++dialTriangles;
        }
        EXPECT_EQ(dialTriangles, 2);
        read.Free();
        built.Free();
    }
}

// Closed bodies carry a number plate at each end on both drawn levels: a quad of the plate texture, 4:1 like a
// plate band of the texture, facing out, whose text reads from left to right as seen from where it faces (the
// viewer's right is +x behind the car and -x in front of it) and from the top of its band down.
TEST_F(ContentTest, ClosedBodiesCarryPlatesThatReadFromOutside) {
    for (int i = 0; i < CarFamilyCount; ++i) {
        const BodyFamilyFigures& f = BodyFamilies[i];
        SCOPED_TRACE(f.code);
        ObjectModel m;
        m.Init();
        ASSERT_TRUE(BuildBodyModel(i, m));
        int plateTriangles[2] = {};  // rear, front
        for (const ObjectTriangle& t : m.triangles) {
            const ObjectGroup& g = m.groups[t.group];
            const TextureMapping& map = m.mappings[g.mappingIndex];
            ObjectSurface surface = m.surfaces[size_t(map.firstSurface)];
            if (strcasecmp(m.textures[surface.textureIndex].name, "s_plate") != 0) continue;
            ASSERT_LT(t.lod, 2);  // on both drawn levels, not on the hull
            // Plate slot 0: the top band of its texture.
            surface.uOffset = 0, surface.vOffset = 48, surface.uScale = 64, surface.vScale = 16;
            float y = 0, top = -10, bottom = 10;
            float uAtLeft = 0, uAtRight = 0, xMin = 10, xMax = -10;
            for (uint16_t c : t.corner) {
                const ObjectPoint& p = m.points[c & CornerIndexMask];
                float u = 0, v = 0;
                ComputeMappedTexCoords(map, surface, FixedVec3{p.x, p.y, p.z}, u, v);
                EXPECT_GE(v, -1e-4f);
                EXPECT_LE(v, 0.25f + 1e-4f);
                const float x = p.x / 65536.0f, z = p.z / 65536.0f;
                y = p.y / 65536.0f;
                if (x < xMin) xMin = x, uAtLeft = u;
                if (x > xMax) xMax = x, uAtRight = u;
                if (z > top) top = z;
                if (z < bottom) bottom = z;
            }
            const bool rear = y < 0;
            ++plateTriangles[rear ? 0 : 1];
            EXPECT_NEAR((xMax - xMin) / (top - bottom), 4.0f, 0.01f);
            // Behind the car the viewer's right is +x: u grows with x; in front it grows with -x.
            if (rear) {
                EXPECT_LT(uAtLeft, uAtRight);
            } else {
                EXPECT_GT(uAtLeft, uAtRight);
            }
            EXPECT_NEAR(std::fabs(uAtRight - uAtLeft), 1.0f, 1e-3f);
        }
        const int expected = f.openWheels ? 0 : 2 * 2;
        EXPECT_EQ(plateTriangles[0], expected);
        EXPECT_EQ(plateTriangles[1], expected);
        m.Free();
    }
}

TEST_F(ContentTest, SkinsAreDxt1WithFullChainsInTheCarsColours) {
    TempDir dir;
    ASSERT_TRUE(GenerateSkins(dir.Path()));
    std::vector<std::string> names = {"HEL_DEFAULT", "ORB_TWOTONE", "TSQ_WHITEFLASH"};
    for (const CarModelInfo& car : CarModels) names.push_back(std::string(car.code) + "_DEFAULT");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(dir.File("data/skins_dds/" + name + ".dds"), bytes));
        gfx::DdsFile dds;
        ASSERT_EQ(gfx::ReadDds(bytes.data(), bytes.size(), dds), gfx::Result::Ok);
        EXPECT_EQ(dds.format, uint32_t(gfx::FmtDXT1));
        EXPECT_EQ(dds.width, SkinSide);
        EXPECT_EQ(dds.height, SkinSide);
        EXPECT_EQ(dds.levels.size(), size_t(9));
    }
    // The top of each default skin, away from the stripes, is the car's body colour.
    for (const CarFigures& car : CarFiguresTable) {
        SCOPED_TRACE(car.code);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::ReadWholeFile(dir.File(std::string("data/skins_dds/") + car.code + "_DEFAULT.dds"),
                                            bytes));
        gfx::DdsFile dds;
        ASSERT_EQ(gfx::ReadDds(bytes.data(), bytes.size(), dds), gfx::Result::Ok);
        gfx::Image image;
        ASSERT_TRUE(gfx::DecodeLevel(dds.format, dds.width, dds.height, dds.levels[0], image));
        uint32_t texel = image.argb[size_t(SkinSide / 4) * SkinSide + SkinSide / 10];
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((texel >> shift) & 255), int((car.bodyColour >> shift) & 255), 12) << shift;
    }
}

std::map<std::string, std::vector<uint8_t>> ReadTree(const std::string& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file()) continue;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(platform::ReadWholeFile(entry.path().string(), bytes));
        files[std::filesystem::relative(entry.path(), root).string()] = std::move(bytes);
    }
    return files;
}

TEST_F(ContentTest, TwoRunsWriteTheSameFolder) {
    // The build's own run (or one made for this process) against a fresh one. The program may have added files
    // of its own to the build's game folder since, so every file the fresh run writes is compared, not the trees.
    GeneratedContent built;
    ASSERT_TRUE(built.Ok());
    TempDir fresh;
    std::string command = std::string("'") + KORVANE_CONTENT_PROGRAM + "' '" + fresh.Path() + "' > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto a = ReadTree(fresh.Path());
    // What start-up looks for is all there.
    for (const CarModelInfo& car : CarModels) {
        EXPECT_EQ(a.count(std::string("data/engine/") + car.code + "_default.eng"), 1u) << car.code;
        EXPECT_EQ(a.count(std::string("data/skins_dds/") + car.code + "_DEFAULT.dds"), 1u) << car.code;
        EXPECT_EQ(a.count(std::string("data/veh/") + car.code + ".veh"), 1u) << car.code;
    }
    for (const char* family : CarFamilyCodes) EXPECT_EQ(a.count(std::string("data/veh/") + family + ".vob"), 1u);
    EXPECT_EQ(a.count("data/skins_dds/HEL_DEFAULT.dds"), 1u);
    for (const auto& [name, bytes] : a) {
        std::vector<uint8_t> other;
        ASSERT_TRUE(platform::ReadWholeFile(built.Root() + "/" + name, other)) << name;
        EXPECT_TRUE(bytes == other) << name;
    }
}

// The level-0 points of a body model that a car with this part mask draws, in metres, with their groups' names.
struct DrawnPoint {
    float x, y, z;
    const char* group;
};
std::vector<DrawnPoint> DrawnPoints(const ObjectModel& m, uint32_t partMask) {
    std::vector<DrawnPoint> out;
    for (const ObjectTriangle& t : m.triangles) {
        if (t.lod != 0 || t.part >= 32 || !((partMask >> t.part) & 1)) continue;
        for (uint16_t c : t.corner) {
            const ObjectPoint& p = m.points[c & CornerIndexMask];
            out.push_back({p.x / 65536.0f, p.y / 65536.0f, p.z / 65536.0f, m.groups[t.group].name});
        }
    }
    return out;
}

// A closed body is drawn from sections close enough together (a tenth of a small car's length at most) for its
// bonnet, screen, roof and tail to show their curves: the top of every section stands on the centre line, from
// end to end. The roof is crowned: its centre reaches the body's height, over the roof's edges beside it.
TEST_F(ContentTest, ClosedBodiesAreDrawnFromCloseCrownedSections) {
    for (int i = 0; i < CarFamilyCount; ++i) {
        const BodyFamilyFigures& f = BodyFamilies[i];
        if (f.openWheels) continue;
        SCOPED_TRACE(f.code);
        ObjectModel m;
        m.Init();
        ASSERT_TRUE(BuildBodyModel(i, m));
        std::map<int, float> top;  // centre-line top by its place along the body, mm
        float highest = 0, highestY = 0;
        for (const DrawnPoint& p : DrawnPoints(m, ~0u)) {
            if (p.x != 0) continue;
            float& z = top.emplace(int(std::lround(p.y * 1000)), 0.0f).first->second;
            z = std::max(z, p.z);
            if (p.z > highest) highest = p.z, highestY = p.y;
        }
        ASSERT_GE(top.size(), 2u);
        EXPECT_NEAR(top.rbegin()->first - top.begin()->first, f.length * 1000, 2);
        int gap = 0;
        for (auto a = top.begin(), b = std::next(a); b != top.end(); ++a, ++b) gap = std::max(gap, b->first - a->first);
        EXPECT_LE(gap, 350) << "mm between two sections";
        // The open roadster's height is its windscreen's.
        if (IsOpenBodyFamily(f.code)) {
            m.Free();
            continue;
        }
        EXPECT_NEAR(highest, f.height, 0.01f);
        float edge = 0;  // the roof's edges where the centre is highest
        for (const DrawnPoint& p : DrawnPoints(m, ~0u))
            if (std::fabs(p.y - highestY) < 1e-3f && std::fabs(p.x) > 0.2f) edge = std::max(edge, p.z);
        EXPECT_GT(highest - edge, 0.02f);
        m.Free();
    }
}

// The racing classes' aerodynamics as their cars show it (the body option's part mask of the car definition): a
// rear wing behind the rear wheels near the body's height and across most of its width, and for the formula car a
// front wing ahead of the front wheels, below their centres, reaching out in front of them, and a roll hoop over
// the driver's head (the body's height is the hoop's). The grand tourer's road car shows no wing.
TEST_F(ContentTest, RacingCarsShowTheirClasssWingsAndRollHoop) {
    InitCarTables();
    struct Case {
        const char* car;
        bool rearWing, frontWing, rollHoop;
    };
    for (const Case& c : {Case{"TSQ", true, true, true}, Case{"TSJ", true, true, true}, Case{"HLQ", true, false, false},
                          Case{"MRE", true, false, false}, Case{"MRS", false, false, false}}) {
        SCOPED_TRACE(c.car);
        const int index = CarIndexFromCode(c.car);
        ASSERT_GE(index, 0);
        CarDefinition d;
        ASSERT_TRUE(MakeCarDefinition(index, d));
        ASSERT_FALSE(d.bodyOptions.empty());
        const BodyFamilyFigures& f = BodyFamilies[CarFiguresTable[index].family];
        ObjectModel m;
        m.Init();
        ASSERT_TRUE(BuildBodyModel(CarFiguresTable[index].family, m));
        const std::vector<DrawnPoint> points = DrawnPoints(m, uint32_t(d.bodyOptions[0].value));
        const SeatPoint seat = FamilySeatPoint(f);
        float wingTop = 0, wingSpan = 0, frontReach = 0, hoop = 0;
        for (const DrawnPoint& p : points) {
            if (p.y < -0.5f * f.wheelbase - f.wheelRadius) {
                wingTop = std::max(wingTop, p.z);
                if (p.z > 0.75f * f.height) wingSpan = std::max(wingSpan, 2 * std::fabs(p.x));
            }
            if (p.y > 0.5f * f.wheelbase + f.wheelRadius && p.z < f.wheelRadius)
                frontReach = std::max(frontReach, std::fabs(p.x));
            if (std::fabs(p.x) < 0.2f && p.y < seat.y && p.y > seat.y - 0.8f) hoop = std::max(hoop, p.z);
        }
        EXPECT_EQ(wingTop >= 0.85f * f.height && wingSpan >= 0.8f * f.width, c.rearWing)
            << "rear wing top " << wingTop << " span " << wingSpan;
        if (c.frontWing) {
            EXPECT_GE(frontReach, 0.5f * f.frontTrack - 0.15f) << "front wing";
        }
        if (c.rollHoop) {
            EXPECT_GE(hoop, 0.98f * f.height) << "roll hoop";
        }
        m.Free();
    }
}

// The list of every file the content generator writes with its SHA-256 (as sha256sum writes it), kept beside this
// test: tests/content/data/content.sha256.
std::string ChecksumList() {
    static const std::string list = [] {
        std::string file = __FILE__;
        if (!file.empty() && file[0] != '/') {
            char here[4096];
            if (getcwd(here, sizeof here)) file = std::string(here) + "/" + file;
        }
        return file.substr(0, file.rfind('/')) + "/data/content.sha256";
    }();
    return list;
}
const bool gChecksumListKnown = !ChecksumList().empty();  // resolved before any test changes folder

// The content must be the same byte for byte in every build (optimised, sanitized, any machine): the content this
// build wrote is checked against the recorded checksums by a program of its own (sha256sum). After a change of the
// content or of the code that makes it, record the list again, from any build folder:
//   KORVANE_RECORD_CONTENT=1 ./test_content --gtest_filter='*RecordedChecksums*'
// which writes a fresh generator run's list over tests/content/data/content.sha256 (docs/formats/content.md).
TEST_F(ContentTest, EveryBuildWritesTheRecordedChecksums) {
    if (std::getenv("KORVANE_RECORD_CONTENT")) {
        TempDir fresh;
        std::string command = std::string("'") + KORVANE_CONTENT_PROGRAM + "' '" + fresh.Path() + "' > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        command = "cd '" + fresh.Path() + "' && find data -type f | LC_ALL=C sort | xargs -d '\\n' sha256sum > '" +
                  ChecksumList() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
        GTEST_SKIP() << "recorded " << ChecksumList();
    }
    ASSERT_TRUE(platform::IsRegularFile(ChecksumList())) << ChecksumList();
    GeneratedContent built;
    ASSERT_TRUE(built.Ok());
    TempDir work;
    const std::string report = work.File("check.txt");
    const std::string command = "cd '" + built.Root() + "' && sha256sum --quiet --strict -c '" + ChecksumList() +
                                "' > '" + report + "' 2>&1";
    const int result = std::system(command.c_str());
    std::vector<uint8_t> text;
    platform::ReadWholeFile(report, text);
    EXPECT_EQ(result, 0) << std::string(text.begin(), text.end());
    // The list is not empty and names the files start-up needs.
    std::vector<uint8_t> list;
    ASSERT_TRUE(platform::ReadWholeFile(ChecksumList(), list));
    const std::string listed(list.begin(), list.end());
    for (const CarModelInfo& car : CarModels)
        EXPECT_NE(listed.find(std::string("  data/veh/") + car.code + ".veh\n"), std::string::npos) << car.code;
    EXPECT_NE(listed.find("  data/hmn/hmn.hmn\n"), std::string::npos);
}

}  // namespace
