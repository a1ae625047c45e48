// Lighting records of the circuits' paths: sunlight and the shade of trees, stands and garages on the road.
#include "track_lighting.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "world/world_object.h"

namespace {

constexpr double CarHeight = 0.6;        // m above the road: where a car's body takes the light
constexpr double ShadeReach = 80.0;      // m: nothing farther casts shade on a point
constexpr double SunShade = 0.35;        // the light left in a shadow under a clear sky
constexpr double OvercastShade = 0.75;   // ... under cloud, where shadows are soft
constexpr double FullLight = 255.0;      // the light map's colour in full light: the car shows its own colours

uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// The sun's direction (towards it) of a conditions row, as the world applies it.
void SunDirection(const ConditionsRecord& c, double out[3]) {
    const double h = c.sunHeading, e = c.sunElevation;
    out[0] = -std::sin(h) * std::cos(e);
    out[1] = std::cos(h) * std::cos(e);
    out[2] = std::sin(e);
}

bool ShowsIn(const WorldObject& o, int config) {
    return !(o.flags & 2) || (o.configMask & (1u << config)) != 0;
}

// A tree's crown as one ball: above the trunk, as wide as its branches and leaves reach.
bool CrownShades(const Tree& t, const double p[3], const double sun[3]) {
    const double r = 0.5 * (double(t.trunkHeight) * t.branchRatio + std::max(t.crownWidth, t.crownHeight));
    const double c[3] = {t.x / 65536.0, t.y / 65536.0, double(t.baseHeight) + t.trunkHeight + r};
    const double d[3] = {c[0] - p[0], c[1] - p[1], c[2] - p[2]};
    if (d[0] * d[0] + d[1] * d[1] > ShadeReach * ShadeReach) return false;
    const double along = d[0] * sun[0] + d[1] * sun[1] + d[2] * sun[2];
    if (along <= 0) return false;
    const double miss = d[0] * d[0] + d[1] * d[1] + d[2] * d[2] - along * along;
    return miss < r * r;
}

// A placed object's box, turned by its heading about its origin.
bool BoxShades(const PlacedObject& o, const ShadeBox& box, const double p[3], const double sun[3]) {
    const double ox = o.x / 65536.0, oy = o.y / 65536.0;
    if ((ox - p[0]) * (ox - p[0]) + (oy - p[1]) * (oy - p[1]) > ShadeReach * ShadeReach) return false;
    const double ch = std::cos(o.heading), sh = std::sin(o.heading);
    const double q[3] = {p[0] - ox, p[1] - oy, p[2] - o.height};
    // Into the object's axes: its x runs along (cos h, sin h), its y along (-sin h, cos h).
    const double from[3] = {q[0] * ch + q[1] * sh, -q[0] * sh + q[1] * ch, q[2]};
    const double dir[3] = {sun[0] * ch + sun[1] * sh, -sun[0] * sh + sun[1] * ch, sun[2]};
    double near = 0, far = 1e9;
    for (int k = 0; k < 3; ++k) {
        if (std::fabs(dir[k]) < 1e-12) {
            if (from[k] < box.lo[k] || from[k] > box.hi[k]) return false;
            continue;
        }
        double a = (box.lo[k] - from[k]) / dir[k], b = (box.hi[k] - from[k]) / dir[k];
        if (a > b) std::swap(a, b);
        near = std::max(near, a);
        far = std::min(far, b);
        if (near > far) return false;
    }
    return true;
}

}  // namespace

LightingCell MakeLightingCell(const ConditionsRecord& c, bool shaded) {
    const double share = shaded ? (c.weather == 1 ? OvercastShade : SunShade) : 1.0;
    double sun[3];
    SunDirection(c, sun);
    LightingCell cell;
    const uint8_t map = Byte(FullLight * share);
    cell.colour = uint32_t(map) | uint32_t(map) << 8 | uint32_t(map) << 16;
    for (int k = 0; k < 3; ++k) {
        cell.entry |= uint64_t(Byte(127.0 + 127.0 * sun[k])) << (8 * k);
        // The light colour on the scale of the scene's light setting (0..200 a channel).
        cell.entry |= uint64_t(Byte(c.light[k] * 200.0 / 255.0 * share)) << (8 * (3 + k));
    }
    return cell;
}

namespace {

// The objects of one configuration that cast shade.
struct Casters {
    std::vector<const Tree*> trees;
    std::vector<std::pair<const PlacedObject*, const ShadeBox*>> boxes;
};

Casters CastersOf(const WorldFileContent& world, int config, const std::vector<ShadeBox>& boxes) {
    Casters out;
    for (const auto& object : world.objects) {
        const WorldObject& o = *object;
        if (!ShowsIn(o, config)) continue;
        if (o.GetKind() == KindTree) out.trees.push_back(static_cast<const Tree*>(&o));
        if (o.GetKind() != KindPlaced) continue;
        const auto& placed = static_cast<const PlacedObject&>(o);
        for (const ShadeBox& box : boxes)
            if (box.type == placed.typeIndex) out.boxes.emplace_back(&placed, &box);
    }
    return out;
}

bool Shaded(const Casters& casters, const double point[3], const double sun[3]) {
    if (sun[2] <= 0) return false;  // the sun is down: no shadows
    for (const Tree* t : casters.trees)
        if (CrownShades(*t, point, sun)) return true;
    for (const auto& [placed, box] : casters.boxes)
        if (BoxShades(*placed, *box, point, sun)) return true;
    return false;
}

}  // namespace

bool InShade(const WorldFileContent& world, int config, const std::vector<ShadeBox>& boxes, const double point[3],
             const double sun[3]) {
    return Shaded(CastersOf(world, config, boxes), point, sun);
}

void AddTrackLighting(WorldFileContent& world, const std::vector<ShadeBox>& boxes) {
    for (size_t i = 0; i < world.configs.size(); ++i) {
        TrackPath& path = world.configs[i].path;
        const int config = int(i) + 1;
        const int rows = int(path.nodes.size());
        path.lighting.assign(world.conditions.size(), LightingRecord{});
        if (rows == 0) continue;
        const Casters casters = CastersOf(world, config, boxes);
        for (size_t c = 0; c < world.conditions.size(); ++c) {
            const ConditionsRecord& conditions = world.conditions[c];
            double sun[3];
            SunDirection(conditions, sun);
            const LightingCell lit = MakeLightingCell(conditions, false), shade = MakeLightingCell(conditions, true);
            LightingRecord& record = path.lighting[c];
            record.width = LightingColumns;
            record.height = rows;
            record.colours.resize(size_t(rows) * LightingColumns);
            record.entries.resize(size_t(rows) * LightingColumns);
            for (int r = 0; r < rows; ++r) {
                const PathNode& n = path.nodes[size_t(r)];
                for (int k = 0; k < LightingColumns; ++k) {
                    // Across the drivable width from its left edge; the right runs along (dir y, -dir x).
                    const double across = n.outerLeft + (k + 0.5) / LightingColumns * (n.outerRight - n.outerLeft);
                    const double point[3] = {n.position.x / 65536.0 + across * n.dir[1],
                                             n.position.y / 65536.0 - across * n.dir[0],
                                             n.position.z / 65536.0 + CarHeight};
                    const LightingCell& cell = Shaded(casters, point, sun) ? shade : lit;
                    record.colours[size_t(r) * LightingColumns + size_t(k)] = cell.colour;
                    record.entries[size_t(r) * LightingColumns + size_t(k)] = cell.entry;
                }
            }
        }
    }
}
