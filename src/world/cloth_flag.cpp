// Cloth flags: a 4 x 5 mass-spring grid with a mass in the middle of each cell, pinned along an invisible pole,
// pulled by gravity and pushed by the world's wind, stepped only while the flag is drawn.
#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "world/world.h"

namespace {

constexpr float Fixed = 65536.0f;

int GridIndex(int row, int column) { return row * ClothColumns + column; }
int CentreIndex(int row, int column) { return ClothGridNodes + (row - 1) * 4 + (column - 1); }

using vecmath::Cross;
using vecmath::FixedSub;
using vecmath::Length;
using vecmath::Scale;
using vecmath::ToMetres;

// b - a in metres.
FloatVec3 Difference(const FixedVec3& b, const FixedVec3& a) { return ToMetres(FixedSub(b, a)); }

// Pulls a and b towards rest length r; a spring stretched or squeezed by more than r/2 pulls as at r/2, and a
// squeezed one pushes with an eighth of the force.
void Spring(ClothNode& a, ClothNode& b, float r, float k) {
    const FloatVec3 d = Difference(b.position, a.position);
    const float length = Length(d);
    if (!(length > 0)) return;  // two masses on one point have no direction to pull in
    float f = k * std::clamp(length - r, -r / 2, r / 2);
    if (length < r) f *= 0.125f;
    const float s = f / length;
    b.force.x -= s * d.x, b.force.y -= s * d.y, b.force.z -= s * d.z;
    a.force.x += s * d.x, a.force.y += s * d.y, a.force.z += s * d.z;
}

}  // namespace

void ClothFlag::Place() {
    WorldObject::Place();
    sphereCentre = {x, y, RoundToInt32((poleTop - height / 2) * Fixed)};
    sphereRadius = RoundToInt32(std::sqrt(width * width + height * height / 4) * Fixed);
    gravity = gWorldPtr ? gWorldPtr->gravity : -9.81f;
    const float m = NodeMass();
    auto rest = [&](ClothNode& n, float along, float down, bool free) {
        n.free = free ? 1 : 0;
        n.position = {x + RoundToInt32(along * Fixed), y, RoundToInt32((poleTop - down) * Fixed)};
        n.normal = {0, -1.0f, 0};
        n.velocity = {0, 0, 0};
        n.force = {0, 0, m * gravity};
    };
    for (int i = 0; i < ClothRows; ++i)
        for (int j = 0; j < ClothColumns; ++j) rest(nodes[GridIndex(i, j)], j * width / 4, i * height / 3, j != 0);
    for (int i = 1; i < ClothRows; ++i)
        for (int j = 1; j < ClothColumns; ++j)
            rest(nodes[CentreIndex(i, j)], (j - 0.5f) * width / 4, (i - 0.5f) * height / 3, true);
    lastStep = 0;
}

int ClothFlag::Simulate(uint32_t stepCounter, float windX, float windY) {
    const uint8_t now = uint8_t(stepCounter & 0xFF);
    const int n = std::min<int>(uint8_t(now - lastStep), 4);
    const float m = NodeMass(), k = m * 6000.0f, c = m * 2.0f, weight = m * gravity;
    const float w4 = width / 4, h3 = height / 3;
    const float halfDiagonal = std::sqrt(w4 * w4 + h3 * h3) / 2;
    const float centreScale = 0.25f / (halfDiagonal * halfDiagonal);

    // Vertical difference across a grid node (the node itself at an edge) crossed with the horizontal one, in
    // the left-handed sense of the view, so that a flag at rest faces -y as placed; each difference that spans
    // two cells halves the result.
    auto gridNormal = [&](int i, int j) {
        const int up = std::max(i - 1, 0), down = std::min(i + 1, ClothRows - 1);
        const int left = std::max(j - 1, 0), right = std::min(j + 1, ClothColumns - 1);
        const FloatVec3 v = Difference(nodes[GridIndex(up, j)].position, nodes[GridIndex(down, j)].position);
        const FloatVec3 h = Difference(nodes[GridIndex(i, right)].position, nodes[GridIndex(i, left)].position);
        float scale = 1.0f / (h3 * w4);
        if (down - up == 2) scale *= 0.5f;
        if (right - left == 2) scale *= 0.5f;
        const FloatVec3 r = Cross(h, v);
        nodes[GridIndex(i, j)].normal = Scale(r, scale);
    };
    auto centreNormal = [&](int i, int j) {
        const FloatVec3 a = Difference(nodes[GridIndex(i - 1, j - 1)].position, nodes[GridIndex(i, j)].position);
        const FloatVec3 b = Difference(nodes[GridIndex(i - 1, j)].position, nodes[GridIndex(i, j - 1)].position);
        const FloatVec3 r = Cross(b, a);
        nodes[CentreIndex(i, j)].normal = Scale(r, centreScale);
    };

    for (int step = 0; step < n; ++step) {
        gridNormal(0, 0);
        for (int j = 1; j < ClothColumns; ++j) {
            Spring(nodes[GridIndex(0, j - 1)], nodes[GridIndex(0, j)], w4, k);
            gridNormal(0, j);
        }
        for (int i = 1; i < ClothRows; ++i) {
            gridNormal(i, 0);
            for (int j = 1; j < ClothColumns; ++j) {
                ClothNode& node = nodes[GridIndex(i, j)];
                Spring(nodes[GridIndex(i, j - 1)], node, w4, k);
                Spring(nodes[GridIndex(i - 1, j)], node, h3, k);
                gridNormal(i, j);
                ClothNode& centre = nodes[CentreIndex(i, j)];
                for (int corner : {GridIndex(i - 1, j - 1), GridIndex(i - 1, j), GridIndex(i, j - 1), GridIndex(i, j)})
                    Spring(centre, nodes[corner], halfDiagonal, k);
                centreNormal(i, j);
            }
        }
        for (ClothNode& node : nodes) {
            if (!node.free) {
                node.force = {0, 0, weight};  // the pole carries it
                continue;
            }
            const FloatVec3& nv = node.normal;
            const float s = m * (windX * nv.x + windY * nv.y) * 10.0f;
            node.force.x += s * nv.x - c * node.velocity.x;
            node.force.y += s * nv.y - c * node.velocity.y;
            node.force.z += s * nv.z - c * node.velocity.z;
            node.velocity.x += node.force.x * 0.01f / m;
            node.velocity.y += node.force.y * 0.01f / m;
            node.velocity.z += node.force.z * 0.01f / m;
            node.position.x += RoundToInt32(node.velocity.x * 0.01 * Fixed);
            node.position.y += RoundToInt32(node.velocity.y * 0.01 * Fixed);
            node.position.z += RoundToInt32(node.velocity.z * 0.01 * Fixed);
            node.force = {0, 0, weight};
        }
    }
    lastStep = now;
    return n;
}
