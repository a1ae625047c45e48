// Trees: the shared sway grid that the wind moves once per frame, and the branch generation that turns a
// tree's few numbers and its seed into a trunk, a binary tree of branches and a crown at every tip.
#include <algorithm>
#include <cmath>

#include "world/scenery.h"
#include "core/fixed_math.h"
#include "world/world.h"

// Moves a shared grid of branch directions with the wind and builds each tree's shape from it.
// BuildTreeMesh sets the grid to rest, AnimateTreeMesh bends it, and trees look directions up by
// ring and direction instead of holding their own. Generate rebuilds the same branching from the
// seed on every call, but its end points follow the grid as it stands at that moment. Place uses
// that shape to work out the bounding sphere.
SwayGrid gSwayGrid;

namespace {

constexpr int MaxRedraws = 64;  // a sibling that cannot find another direction keeps its last draw

FloatVec3 ToFloat(const FixedVec3& v) { return {float(v.x / FixedScale), float(v.y / FixedScale), float(v.z / FixedScale)}; }

// If the vector cannot be normalised, the previous unit vector stays, so readers of the grid still
// get a usable direction.
void Normalise(SwayEntry& e) {
    FixedVec3 u = e.current;
    if (NormaliseFixed(u)) e.unit = u;
}

// A 16-bit sequence that depends on the seed alone: 0 is followed by 1, 6, 31. Adding, dropping or
// reordering a draw in Generate changes the shape of existing trees.
struct Draws {
    uint16_t v;
    uint16_t Next() {
        v = uint16_t(5u * v + 1u);
        return v;
    }
};

}  // namespace

void BuildTreeMesh() {
    for (int r = 0; r < SwayRings; ++r)
        for (int a = 0; a < SwayDirections; ++a) {
            // Rings step 12 degrees away from straight up and directions step 15 degrees round the
            // vertical. In ring 0 all directions hold the same upright vector.
            const double s = std::sin(r * PiDouble / 15), c = std::cos(r * PiDouble / 15);
            const double h = a * 2 * PiDouble / 24;
            SwayEntry& e = gSwayGrid.entries[r][a];
            e.rest = {RoundToInt32(s * std::cos(h) * FixedScale), RoundToInt32(s * std::sin(h) * FixedScale), RoundToInt32(c * FixedScale)};
            e.current = e.unit = e.rest;
            e.velocity = {0, 0, 0};
        }
    gSwayGrid.prepared = false;
}

namespace {
// Trees placed before start-up has run BuildTreeMesh still hang on the rest grid.
const bool gSwayGridAtRest = (BuildTreeMesh(), true);
}  // namespace

// A sub-step stands for 10 ms: a 33 ms frame takes 3 and a 5 ms frame still takes 1. Beyond 4 the
// sway runs slower than real time instead of taking more work.
int TreeSwaySubSteps(int frameMs) { return std::clamp(frameMs / 10, 1, 4); }

void AnimateTreeMesh(int frameMs, float windX, float windY) {
    const int n = TreeSwaySubSteps(frameMs);
    for (int step = 0; step < n; ++step)
        for (auto& ring : gSwayGrid.entries)
            for (SwayEntry& e : ring) {
                const FixedVec3 &p = e.current, &u = e.unit, &q = e.rest;
                // The wind bends a branch by how much of it lies across the wind.
                const float across = std::fabs(float(u.x) * windY + float(u.y) * windX) / 65536.0f * 0.003f;
                // A spring towards rest, the wind's push and a damping that grows with speed. All
                // three components are computed before anything moves, since p refers to the
                // entry's live position.
                const float ax = 2.0f * float(q.x - p.x) / 65536.0f + across * windX - 0.5f * e.velocity.x;
                const float ay = 2.0f * float(q.y - p.y) / 65536.0f + across * windY - 0.5f * e.velocity.y;
                const float az = 2.0f * float(q.z - p.z) / 65536.0f - 0.5f * e.velocity.z;
                e.velocity.x += 0.01f * ax;
                e.velocity.y += 0.01f * ay;
                e.velocity.z += 0.01f * az;
                // The position uses the velocity just updated; this order keeps the spring
                // steadier than moving first.
                e.current.x += RoundToInt32(0.01 * e.velocity.x * FixedScale);
                e.current.y += RoundToInt32(0.01 * e.velocity.y * FixedScale);
                e.current.z += RoundToInt32(0.01 * e.velocity.z * FixedScale);
                Normalise(e);
            }
}

// Halvings until one leaf is left, rounded down: 8 leaves give 3, 5 give 2, and 1 or fewer give 0.
int TreeLevels(int leafCount) {
    int levels = 0;
    for (int n = std::max(leafCount, 1); n > 1; n /= 2) ++levels;
    return levels;
}

// With flag bit 0 set, all crowns of a tree share one ring and only the direction still comes from
// the branch.
const SwayEntry& CrownEntry(const Tree& tree, const TreeNode& node) {
    const int ring = (tree.treeFlags & 1) ? std::clamp(tree.crownRing, 0, SwayRings - 1) : node.ring;
    return gSwayGrid.entries[ring][node.direction];
}

void Tree::Generate(TreeShape& out) const {
    out.nodes.clear();
    out.levels = TreeLevels(leafCount);
    const int leaves = std::max(leafCount, 1);
    // A binary tree with n tips has 2n - 2 branches above the trunk: 4 leaves need 6, in levels of
    // 2 and 4; 5 leaves need 8, with 2 on a third, unfilled level.
    const int total = 2 * leaves - 2;
    const int range = 2 * std::max(spread, 0) + 1;
    const int s = std::max(spread, 0);
    Draws v{uint16_t(seed)};
    out.foot = {float(x / FixedScale), float(y / FixedScale), baseHeight};
    const FloatVec3 up = ToFloat(gSwayGrid.entries[0][0].unit);
    out.root = {out.foot.x + up.x * trunkHeight, out.foot.y + up.y * trunkHeight, out.foot.z + up.z * trunkHeight};
    out.nodes.reserve(size_t(std::max(total, 0)));
    float length = trunkHeight * branchRatio;
    float width = trunkRadius * 0.7071f;
    int firstOfLevel = 1, previousFirst = 0;
    for (int level = 1; int(out.nodes.size()) < total; ++level) {
        const int places = std::min(1 << std::min(level, 30), total - int(out.nodes.size()));
        for (int i = 0; i < places; ++i) {
            TreeNode node;
            node.level = level;
            // Branch numbers start at 1 and 0 means the trunk. Siblings share i / 2, so the four
            // places of level 2 get parents 1, 1, 2, 2.
            node.parent = level == 1 ? 0 : previousFirst + i / 2;
            int parentRing = 0, parentDirection = 0;
            FloatVec3 parentEnd = out.root;
            if (node.parent > 0) {
                const TreeNode& p = out.nodes[size_t(node.parent - 1)];
                parentRing = p.ring, parentDirection = p.direction, parentEnd = p.end;
            }
            node.length = length;
            // Scales the length by 7/14 to 14/14, so between half and full. The draw is made only
            // with this flag, which therefore also shifts the later draws.
            if (treeFlags & 2) node.length *= float(v.Next() % 8 + 7) / 14.0f;
            const TreeNode* sibling = (i % 2 == 1) ? &out.nodes.back() : nullptr;
            for (int attempt = 0; attempt < MaxRedraws; ++attempt) {
                // Each draw moves by -s to s steps from the parent; a spread of 2 gives -2 to 2.
                // The remainder can be negative, hence the correction below.
                int a = (parentDirection + int(v.Next() % range) - s) % SwayDirections;
                if (a < 0) a += SwayDirections;
                int r = parentRing + int(v.Next() % range) - s;
                // Passing the upright comes down on the opposite side: ring -2 becomes 2, with the
                // direction turned by 12 of 24 steps. At the lower end ring 17 becomes 14.
                if (r < 0) {
                    r = -r;
                    a = (a + 12) % SwayDirections;
                } else if (r > 15) {
                    r = 31 - r;
                    a = (a + 12) % SwayDirections;
                }
                node.ring = std::clamp(r, 0, SwayRings - 1);  // a spread beyond the grid stays on it
                node.direction = a;
                if (!sibling) break;
                const int dr = std::abs(node.ring - sibling->ring), da = std::abs(node.direction - sibling->direction);
                // Siblings must differ by at least two rings or two directions. Directions 0 and
                // 23 are neighbours, so a difference of 23 counts as close.
                if (!(dr < 2 && (da < 2 || da == 23))) break;
            }
            const FloatVec3 u = ToFloat(gSwayGrid.entries[node.ring][node.direction].unit);
            node.end = {parentEnd.x + u.x * node.length, parentEnd.y + u.y * node.length, parentEnd.z + u.z * node.length};
            node.width = width;
            const int number = int(out.nodes.size()) + 1;
            // The tips are the last branches by number: with 5 leaves, 4 to 8 carry crowns while 1
            // to 3 have children.
            node.crown = number >= leaves - 1 && leaves > 1;
            node.crownScale = level > out.levels ? 0.7937f : 1.0f;
            out.nodes.push_back(node);
        }
        previousFirst = firstOfLevel;
        firstOfLevel += places;
        length *= branchRatio;
        width *= 0.7071f;
    }
}

void Tree::Place() {
    WorldObject::Place();
    levels = TreeLevels(leafCount);
    // A zero contact radius stays zero; any other is replaced by the trunk radius times 100, so
    // 0.3 gives 30. The clamp keeps it from becoming zero or overflowing the byte.
    if (contactRadius != 0) contactRadius = uint8_t(std::clamp<long>(std::lround(trunkRadius * 100), 1, 255));
    TreeShape shape;
    Generate(shape);
    struct Crown {
        FloatVec3 centre;
        float size;
    };
    std::vector<Crown> crowns;
    for (const TreeNode& n : shape.nodes) {
        if (!n.crown) continue;
        const float along = crownWidth * n.crownScale, across = crownHeight * n.crownScale;
        const FloatVec3 u = ToFloat(CrownEntry(*this, n).unit);
        // The crown starts at the branch tip and is centred half its length further on. Its size
        // is half the diagonal: 4 along and 3 across give 2.5.
        crowns.push_back({{n.end.x + u.x * along / 2, n.end.y + u.y * along / 2, n.end.z + u.z * along / 2},
                          std::sqrt(across * across / 4 + along * along / 4)});
    }
    float lo[3] = {shape.foot.x, shape.foot.y, shape.foot.z}, hi[3] = {lo[0], lo[1], lo[2]};
    for (const Crown& c : crowns) {
        const float p[3] = {c.centre.x, c.centre.y, c.centre.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k] - c.size);
            hi[k] = std::max(hi[k], p[k] + c.size);
        }
    }
    const FloatVec3 centre = {(lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2};
    sphereCentre = {RoundToInt32(centre.x * FixedScale), RoundToInt32(centre.y * FixedScale), RoundToInt32(centre.z * FixedScale)};
    auto distance = [&](const FloatVec3& p) {
        const float dx = p.x - centre.x, dy = p.y - centre.y, dz = p.z - centre.z;
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    };
    // The box only supplies the centre. The radius is measured afresh from there, so the sphere
    // holds the foot and each crown's own sphere.
    float radius = distance(shape.foot);
    for (const Crown& c : crowns) radius = std::max(radius, distance(c.centre) + c.size);
    sphereRadius = RoundToInt32(radius * FixedScale);
}
