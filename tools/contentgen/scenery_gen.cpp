// Trees, flags, crowds, marshals and wind turbines for the generated circuits, placed clear of every road of the
// world, and the turbine model and flag textures they use.
#include "scenery_gen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "circuit_gen.h"
#include "core/binary_stream.h"
#include "graphics/object_model.h"
#include "object_kinds.h"
#include "platform/system/files.h"

namespace {

constexpr double Pi = 3.141592653589793;
constexpr double WorldReach = 1970.0;  // m from the world's middle: turbines stay inside with their rotors

int32_t Fixed(double metres) { return static_cast<int32_t>(std::lround(metres * 65536.0)); }

// A small generator of our own, so that the scenery does not depend on any other sequence.
struct Draws {
    uint32_t v;
    double Next() {  // 0 <= r < 1
        v = v * 1664525u + 1013904223u;
        return (v >> 8) / 16777216.0;
    }
    int Below(int n) { return std::min(n - 1, int(Next() * n)); }
};

struct Clearance {
    const std::vector<TrackConfigLines>& configs;
    const WorldFileContent& world;
    std::vector<std::pair<double, double>> taken;  // trees, flags and turbines already standing
    // Metres from (x, y) to the nearest place a car can reach on any layout of the world.
    double ToRoads(double x, double y) const {
        double best = 1e9;
        for (const TrackConfigLines& c : configs)
            for (const auto* list : {&c.centre, &c.pitLane})
                for (const CentreLinePoint& q : *list) {
                    const double reach = std::max(std::fabs(q.outerLeft), std::fabs(q.outerRight));
                    best = std::min(best, std::hypot(x - q.x, y - q.y) - reach);
                }
        return best;
    }
    // Metres to the nearest building or stand.
    double ToBuildings(double x, double y) const {
        double best = 1e9;
        for (const auto& o : world.objects)
            if (o->GetKind() == KindPlaced && static_cast<const PlacedObject&>(*o).typeIndex >= 0)
                best = std::min(best, std::hypot(x - o->x / 65536.0, y - o->y / 65536.0));
        return best;
    }
    double ToTaken(double x, double y) const {
        double best = 1e9;
        for (auto [tx, ty] : taken) best = std::min(best, std::hypot(x - tx, y - ty));
        return best;
    }
};

uint32_t OwnMask(const TrackConfigLines& c) { return ConfigBits(c.config, true, c.reversible); }

void Own(WorldObject& o, const TrackConfigLines& c) {
    o.configMask = OwnMask(c);
    o.flags = static_cast<uint8_t>(o.flags | 2);
}

// The point `offset` m to the right of a centre-line point (negative: to the left).
void Across(const CentreLinePoint& q, double offset, double& x, double& y) {
    x = q.x + offset * std::cos(q.heading);
    y = q.y + offset * std::sin(q.heading);
}

bool AddTurbineType(WorldFileContent& world, const std::string& scratchFolder, int& index) {
    ObjectModel tower, rotor;
    tower.Init();
    rotor.Init();
    bool ok = BuildBlockModel("wind turbine",
                              {{{-1.2f, -1.2f, 0}, {1.2f, 1.2f, 27}, "white"},
                               {{-1.3f, -3, 27}, {1.3f, 2.8f, 29.6f}, "white"},
                               {{-1.31f, -2, 28}, {1.31f, 2, 28.6f}, "red"}},
                              tower) &&
              BuildBlockModel("turbine rotor",
                              {{{-0.7f, -0.4f, -0.7f}, {0.7f, 0.4f, 0.7f}, "grey"},
                               {{-13, -0.15f, -0.45f}, {-0.7f, 0.15f, 0.45f}, "white"},
                               {{0.7f, -0.15f, -0.45f}, {13, 0.15f, 0.45f}, "white"},
                               {{-0.45f, -0.15f, 0.7f}, {0.45f, 0.15f, 13}, "white"},
                               {{-0.45f, -0.15f, -13}, {0.45f, 0.15f, -0.7f}, "white"}},
                              rotor);
    // The rotor is the first child: the game turns it about the hub's axis.
    rotor.position[0] = 0;
    rotor.position[1] = Fixed(-3.5);
    rotor.position[2] = Fixed(28.3);
    tower.children.push_back(std::move(rotor));
    WorldFileType t;
    t.type.modelKind = 0;
    t.type.scale = 1.0f;
    ok = ok && ObjectModelBytes(tower, scratchFolder, t.modelBody);
    tower.Free();
    if (!ok) return false;
    index = static_cast<int>(world.types.size());
    world.types.push_back(std::move(t));
    return true;
}

const uint8_t FlagColours[FlagTextureCount][3] = {{200, 30, 30}, {30, 60, 170}, {20, 140, 60}};

}  // namespace

std::vector<uint8_t> PaintFlagTexture(int n) {
    const int side = FlagTextureSide;
    std::vector<uint8_t> rgb(size_t(side * side * 3));
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            bool light = false;
            if (n == 0) light = ((x / 8) + (y / 8)) % 2 == 0;       // chequered
            else if (n == 1) light = (y / 11) % 2 == 1;              // bands
            else light = std::abs(x - y) < 7 || std::abs(x + y - side) < 7;  // a cross of diagonals
            uint8_t* p = &rgb[size_t((y * side + x) * 3)];
            for (int k = 0; k < 3; ++k) p[k] = light ? 240 : FlagColours[n % FlagTextureCount][k];
            if (n == 0 && !light) p[0] = p[1] = p[2] = 20;
        }
    return rgb;
}

bool GenerateSceneryTextures(const std::string& outDir) {
    const std::string folder = outDir + "/data/pic";
    if (!platform::CreateFolder(folder)) {
        std::fprintf(stderr, "scenery textures: cannot create %s\n", folder.c_str());
        return false;
    }
    for (int n = 0; n < FlagTextureCount; ++n) {
        const std::vector<uint8_t> rgb = PaintFlagTexture(n);
        char name[32];
        std::snprintf(name, sizeof name, "/FLAG%d.raw", n);
        if (!platform::AtomicWriteFile(folder + name, rgb.data(), rgb.size())) {
            std::fprintf(stderr, "scenery textures: cannot write %s%s\n", folder.c_str(), name);
            return false;
        }
    }
    return true;
}

bool AddTrackScenery(WorldFileContent& world, const std::vector<TrackConfigLines>& configs, int grandstandType,
                     uint32_t seed, const std::string& scratchFolder, SceneryCounts& counts, std::string& error) {
    counts = SceneryCounts{};
    int turbineType = -1;
    if (!AddTurbineType(world, scratchFolder, turbineType)) {
        error = "the turbine model cannot be written";
        return false;
    }
    const int firstFlagMaterial = static_cast<int>(world.materials.size());
    for (int n = 0; n < FlagTextureCount; ++n) {
        char material[16], texture[16];
        std::snprintf(material, sizeof material, "flag%d", n);
        std::snprintf(texture, sizeof texture, "FLAG%d", n);
        // The material's colour is its texture's average, as for the road's materials.
        const std::vector<uint8_t> rgb = PaintFlagTexture(n);
        double sum[3] = {};
        for (size_t i = 0; i < rgb.size(); ++i) sum[i % 3] += rgb[i];
        uint8_t mean[3];
        for (int k = 0; k < 3; ++k) mean[k] = uint8_t(std::lround(sum[k] / (rgb.size() / 3)));
        TrackMaterial m = MakeTrackMaterial({TrackSurface::Concrete, material, texture, 6, mean[0], mean[1], mean[2]});
        // The whole texture is the flag: 64 64ths wide and high from the top left corner.
        m.kept[0] = 64, m.kept[1] = 64, m.kept[2] = 0, m.kept[3] = 0;
        world.materials.push_back(m);
    }
    Draws r{seed * 2654435761u + 12345u};
    Clearance clear{configs, world, {}};

    for (const TrackConfigLines& c : configs) {
        if (!c.closed || c.centre.size() < 16) continue;
        const size_t n = c.centre.size();

        // Wind turbines stand well out in open ground, one per layout where there is room.
        for (size_t i = n / 3; i < n; i += std::max<size_t>(n / 7, 1)) {
            const CentreLinePoint& q = c.centre[i];
            const double side = q.curvature > 0 ? 1 : -1;  // outside of the bend
            double x, y;
            Across(q, side * (std::max(std::fabs(q.outerLeft), std::fabs(q.outerRight)) + 45), x, y);
            if (std::hypot(x, y) > WorldReach || clear.ToRoads(x, y) < 30 || clear.ToBuildings(x, y) < 40 ||
                clear.ToTaken(x, y) < 60)
                continue;
            auto t = std::make_unique<WindTurbine>(Fixed(x), Fixed(y));
            t->typeIndex = turbineType;
            t->height = static_cast<float>(q.z - 0.5);
            Own(*t, c);
            world.objects.push_back(std::move(t));
            clear.taken.emplace_back(x, y);
            ++counts.turbines;
            break;
        }

        // Flags on poles behind the wall along the main straight, opposite the pits where there is room.
        int flags = 0;
        for (size_t i = 2; i < n / 4 && flags < 4; i += 3) {
            const CentreLinePoint& q = c.centre[i];
            double x = 0, y = 0;
            bool room = false;
            for (double offset : {q.outerLeft - 3.0, q.outerRight + 3.0}) {
                Across(q, offset, x, y);
                room = clear.ToRoads(x, y) >= 1.5 && clear.ToBuildings(x, y) >= 12 && clear.ToTaken(x, y) >= 8;
                if (room) break;
            }
            if (!room) continue;
            ++flags;
            auto f = std::make_unique<ClothFlag>(Fixed(x), Fixed(y));
            f->poleTop = static_cast<float>(q.z + 7.0);
            f->width = 2.4f;
            f->height = 1.5f;
            f->materialIndex = static_cast<uint16_t>(firstFlagMaterial + counts.flags % FlagTextureCount);
            Own(*f, c);
            world.objects.push_back(std::move(f));
            clear.taken.emplace_back(x, y);
            ++counts.flags;
        }

        // A marshal behind the wall on the outside of the tightest bends.
        std::vector<size_t> bends;
        for (size_t i = 0; i < n; ++i)
            if (std::fabs(c.centre[i].curvature) > 1.0 / 300) bends.push_back(i);
        std::stable_sort(bends.begin(), bends.end(), [&](size_t a, size_t b) {
            return std::fabs(c.centre[a].curvature) > std::fabs(c.centre[b].curvature);
        });
        int marshals = 0;
        for (size_t i : bends) {
            if (marshals == 2) break;
            const CentreLinePoint& q = c.centre[i];
            const double side = q.curvature > 0 ? 1 : -1;
            const double reach = side > 0 ? q.outerRight : -q.outerLeft;
            double x, y;
            Across(q, side * (reach + 2.5), x, y);
            if (clear.ToRoads(x, y) < 2 || clear.ToTaken(x, y) < 30 || clear.ToBuildings(x, y) < 12) continue;
            auto m = std::make_unique<StandingFigure>(Fixed(x), Fixed(y));
            m->heading = static_cast<float>(q.heading + (side > 0 ? Pi / 2 : -Pi / 2));  // facing the road
            m->height = static_cast<float>(q.z);
            Own(*m, c);
            world.objects.push_back(std::move(m));
            clear.taken.emplace_back(x, y);
            ++marshals;
            ++counts.figures;
        }

        // Trees in loose groups on both sides, beyond the walls and clear of every road and building.
        for (size_t i = 0; i < n; i += 3 + size_t(r.Below(4))) {
            const CentreLinePoint& q = c.centre[i];
            const double side = r.Next() < 0.5 ? -1 : 1;
            const double reach = side > 0 ? q.outerRight : -q.outerLeft;
            double x, y;
            Across(q, side * (reach + 7 + 12 * r.Next()), x, y);
            if (clear.ToRoads(x, y) < 6 || clear.ToBuildings(x, y) < 16 || clear.ToTaken(x, y) < 5) continue;
            auto t = std::make_unique<Tree>(Fixed(x), Fixed(y));
            t->leafStyle = r.Below(4);
            t->trunkHeight = static_cast<float>(2.0 + 2.0 * r.Next());
            t->trunkRadius = static_cast<float>(0.25 + 0.2 * r.Next());
            t->branchRatio = static_cast<float>(0.7 + 0.12 * r.Next());
            t->spread = 2 + r.Below(2);
            t->seed = r.Below(64);
            t->leafCount = r.Next() < 0.7 ? 16 : 24;
            t->crownWidth = static_cast<float>(2.2 + 1.2 * r.Next());
            t->crownHeight = static_cast<float>(2.2 + 1.2 * r.Next());
            t->baseHeight = static_cast<float>(q.z - 0.2);
            t->treeFlags = 2;
            t->contactRadius = 1;  // the trunk is an obstacle of its own radius
            t->leafColour[0] = static_cast<uint8_t>(15 + r.Below(30));
            t->leafColour[1] = static_cast<uint8_t>(90 + r.Below(50));
            t->leafColour[2] = static_cast<uint8_t>(15 + r.Below(25));
            Own(*t, c);
            world.objects.push_back(std::move(t));
            clear.taken.emplace_back(x, y);
            ++counts.trees;
        }
    }

    // Spectators on every tier of every grandstand, along the tier, facing the road (which lies towards the
    // stand's +x).
    const size_t objectCount = world.objects.size();
    for (size_t k = 0; k < objectCount; ++k) {
        const WorldObject& o = *world.objects[k];
        if (o.GetKind() != KindPlaced) continue;
        const auto& stand = static_cast<const PlacedObject&>(o);
        if (stand.typeIndex != grandstandType) continue;
        for (int tier = 0; tier < 6; ++tier) {
            const double along = 5 - 1.6 * tier - 0.8, top = 0.7 + 0.7 * tier;
            const double h = stand.heading;
            auto row = std::make_unique<CrowdRow>(stand.x + Fixed(along * std::cos(h)), stand.y + Fixed(along * std::sin(h)));
            row->heading = static_cast<float>(h + Pi / 2);
            row->length = 18.0f;
            row->startHeight = row->endHeight = static_cast<float>(stand.height + top);
            row->startSize = row->endSize = 1.0f;
            row->configMask = stand.configMask;
            row->flags = stand.flags;
            world.objects.push_back(std::move(row));
            ++counts.crowdRows;
        }
    }
    if (world.objects.size() > static_cast<size_t>(MaxWorldObjects)) {
        error = "too many objects with the scenery";
        return false;
    }
    return true;
}
