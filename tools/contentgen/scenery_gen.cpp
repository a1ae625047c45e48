// Trees of three kinds and bushes, flags, crowds, marshals and their posts, sponsor boards, catch fences and wind
// turbines for the generated circuits, placed clear of every road of the world, and the turbine model and flag
// textures they use.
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
#include "trackside_gen.h"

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

// A placed world type, owned by the layout, standing at the ground of centre-line point q.
void PlaceType(WorldFileContent& world, const TrackConfigLines& c, const CentreLinePoint& q, double x, double y,
               double heading, int type) {
    auto o = std::make_unique<PlacedObject>(Fixed(x), Fixed(y));
    o->heading = static_cast<float>(heading);
    o->typeIndex = static_cast<int16_t>(type);
    o->objectFlags = 8;
    o->height = static_cast<float>(q.z);
    Own(*o, c);
    world.objects.push_back(std::move(o));
}

// The heading that turns a model's -y face towards the road from the given side (+1 right, -1 left).
double FacingRoad(const CentreLinePoint& q, double side) { return q.heading - side * Pi / 2; }

// Whether a piece `length` m long along the road, centred at (x, y), keeps `gap` m from every road everywhere.
bool ClearAlong(const Clearance& clear, const CentreLinePoint& q, double x, double y, double length, double gap) {
    const double tx = -std::sin(q.heading) * length / 2, ty = std::cos(q.heading) * length / 2;
    return clear.ToRoads(x, y) >= gap && clear.ToRoads(x + tx, y + ty) >= gap && clear.ToRoads(x - tx, y - ty) >= gap;
}

// Advertising boards behind the walls of the straights, every 40 m or so on alternate sides.
int PlaceBoards(WorldFileContent& world, const TrackConfigLines& c, const TracksideTypes& types, Clearance& clear) {
    int boards = 0;
    double last[2] = {-1e9, -1e9};
    for (const CentreLinePoint& q : c.centre) {
        if (boards == 28 || std::fabs(q.curvature) > 1.0 / 400) continue;
        const int which = int(q.distance / 40) % 2;
        const double side = which ? 1 : -1;
        if (q.distance - last[which] < 80) continue;
        const double reach = side > 0 ? q.outerRight : -q.outerLeft;
        double x, y;
        Across(q, side * (reach + 2.2), x, y);
        if (!ClearAlong(clear, q, x, y, BoardLength, 1.5) || clear.ToBuildings(x, y) < 14 || clear.ToTaken(x, y) < 5)
            continue;
        PlaceType(world, c, q, x, y, FacingRoad(q, side), types.board[boards % SponsorCount]);
        clear.taken.emplace_back(x, y);
        last[which] = q.distance;
        ++boards;
    }
    return boards;
}

// Catch fences behind the wall on the outside of the corners (tighter than 200 m), where a car that leaves the
// road goes.
int PlaceFences(WorldFileContent& world, const TrackConfigLines& c, const TracksideTypes& types, Clearance& clear) {
    int fences = 0;
    double last = -1e9;
    for (const CentreLinePoint& q : c.centre) {
        if (fences == 120 || std::fabs(q.curvature) < 1.0 / 200 || q.distance - last < FenceLength) continue;
        const double side = q.curvature > 0 ? 1 : -1;  // outside of the bend
        const double reach = side > 0 ? q.outerRight : -q.outerLeft;
        double x, y;
        Across(q, side * (reach + 1.2), x, y);
        if (!ClearAlong(clear, q, x, y, FenceLength, 0.9) || clear.ToBuildings(x, y) < 12) continue;
        PlaceType(world, c, q, x, y, q.heading + Pi / 2, types.fence);
        clear.taken.emplace_back(x, y);
        last = q.distance;
        ++fences;
    }
    return fences;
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

// Broad leafy trees, tall narrow conifers, light small-leaved trees, and bushes.
enum class TreeKind { Broadleaf, Conifer, Birch, Bush };

// The tree's shape and colours for its kind, each varied by a few draws.
void ShapeTree(Tree& t, TreeKind kind, Draws& r) {
    struct Shape {
        int leafStyle;
        float trunk, trunkSpread, radius, width, widthSpread, height, heightSpread, ratio;
        int spread, leaves;
        uint8_t leaf[3], leafSpread[3], trunkColour[3];
    } const shapes[4] = {
        {0, 2.2f, 1.6f, 0.32f, 3.2f, 1.4f, 3.0f, 1.2f, 0.72f, 3, 24, {25, 95, 20}, {30, 45, 20}, {110, 80, 55}},
        {3, 1.4f, 1.0f, 0.22f, 1.5f, 0.6f, 4.8f, 1.8f, 0.86f, 2, 16, {12, 62, 34}, {14, 24, 18}, {85, 55, 35}},
        {1, 2.6f, 1.4f, 0.16f, 2.0f, 0.8f, 2.6f, 1.0f, 0.78f, 2, 16, {80, 140, 40}, {40, 40, 25}, {215, 210, 195}},
        {2, 0.25f, 0.15f, 0.08f, 1.4f, 0.6f, 1.0f, 0.4f, 0.6f, 2, 8, {40, 95, 30}, {35, 40, 25}, {90, 70, 45}},
    };
    const Shape& s = shapes[static_cast<int>(kind)];
    t.leafStyle = s.leafStyle;
    t.trunkHeight = s.trunk + s.trunkSpread * static_cast<float>(r.Next());
    t.trunkRadius = s.radius * (0.8f + 0.4f * static_cast<float>(r.Next()));
    t.branchRatio = s.ratio + 0.08f * static_cast<float>(r.Next());
    t.spread = s.spread + r.Below(2);
    t.seed = r.Below(64);
    t.leafCount = s.leaves;
    t.crownWidth = s.width + s.widthSpread * static_cast<float>(r.Next());
    t.crownHeight = s.height + s.heightSpread * static_cast<float>(r.Next());
    t.treeFlags = 2;
    t.contactRadius = 1;  // the trunk is an obstacle of its own radius
    for (int k = 0; k < 3; ++k) {
        t.leafColour[k] = static_cast<uint8_t>(s.leaf[k] + r.Below(s.leafSpread[k] + 1));
        t.trunkColour[k] = s.trunkColour[k];
    }
}

// Where a planting goes: every `step` to `step + spread - 1` centre-line points from `first`, on a side drawn at
// random, `near` to `near + depth` m beyond the wall's foot, keeping the given metres from roads, buildings and
// whatever stands already; sunk `sink` m into the ground.
struct Planting {
    size_t first;
    int step, spread;
    double near, depth, road, buildings, taken, sink;
    bool bushes;  // else trees of the three kinds, drawn at random
};

int Plant(WorldFileContent& world, const TrackConfigLines& c, Clearance& clear, Draws& r, const Planting& p) {
    int planted = 0;
    for (size_t i = p.first; i < c.centre.size(); i += size_t(p.step + r.Below(p.spread))) {
        const CentreLinePoint& q = c.centre[i];
        const double side = r.Next() < 0.5 ? -1 : 1;
        const double reach = side > 0 ? q.outerRight : -q.outerLeft;
        double x, y;
        Across(q, side * (reach + p.near + p.depth * r.Next()), x, y);
        if (clear.ToRoads(x, y) < p.road || clear.ToBuildings(x, y) < p.buildings || clear.ToTaken(x, y) < p.taken)
            continue;
        auto t = std::make_unique<Tree>(Fixed(x), Fixed(y));
        ShapeTree(*t, p.bushes ? TreeKind::Bush : TreeKind(r.Below(3)), r);
        t->baseHeight = static_cast<float>(q.z - p.sink);
        Own(*t, c);
        world.objects.push_back(std::move(t));
        clear.taken.emplace_back(x, y);
        ++planted;
    }
    return planted;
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
    TracksideTypes trackside;
    if (!AddTracksideTypes(world, scratchFolder, trackside)) {
        error = "the trackside models cannot be written";
        return false;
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

        // A marshal behind the wall on the outside of the tightest bends, his post behind him.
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
            double px, py;
            Across(q, side * (reach + 6), px, py);
            if (clear.ToRoads(px, py) >= 4 && clear.ToBuildings(px, py) >= 12) {
                PlaceType(world, c, q, px, py, FacingRoad(q, side), trackside.marshalPost);
                clear.taken.emplace_back(px, py);
                ++counts.posts;
            }
        }

        // The boards and fences come after the marshals, who want room of their own at the bends.
        counts.boards += PlaceBoards(world, c, trackside, clear);
        counts.fences += PlaceFences(world, c, trackside, clear);

        // Trees in loose groups on both sides, beyond the walls and clear of every road and building, and bushes
        // nearer the walls.
        counts.trees += Plant(world, c, clear, r, {0, 3, 4, 7, 12, 6, 16, 5, 0.2, false});
        counts.bushes += Plant(world, c, clear, r, {1, 4, 5, 3, 3, 2.5, 14, 3, 0.1, true});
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
