// The racing line display: the viewed car's knowledge planned for display and drawn as a ribbon.
#include "race/racing_line_display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/fixed_math.h"
#include "core/message_sink.h"
#include "graphics/builtin_textures.h"
#include "graphics/immediate_batches.h"
#include "graphics/state_cache.h"
#include "race/ai_knowledge.h"
#include "race/game_session.h"
#include "vehicle/car.h"
#include "world/track_path.h"
#include "world/world.h"

namespace {

// Turns the viewed car's knowledge of the track into a translucent ribbon over the road.
// DrawViewedRacingLine has PrepareLineKnowledge fill the single cached gLineDisplay, then calls
// DrawLine, which builds the whole ribbon in memory before it queues any triangles. The cache
// belongs to one car code and one path, and a change of either loads and plans again. The ribbon
// builder touches neither the cache nor the graphics state, so it works on any knowledge passed to
// it.
constexpr float BlendPointsPerMetreOfTurn = 33.333336f;

// carCode and path are the key of the cache. They count only while loaded is true.
struct LineDisplayKnowledge {
    AIKnowledge knowledge;
    char carCode[32] = {};
    const TrackPath* path = nullptr;
    bool loaded = false;
};
LineDisplayKnowledge gLineDisplay;

void AddRibbonPoint(const KnowledgeNode& n, uint32_t colour, std::vector<RibbonPoint>& out) {
    // Across the line: the normal crossed with the direction points to the left.
    const float* d = n.direction;
    const float* u = n.normal;
    // With the normal (0,0,1) and the direction (0,1,0) this gives (-1,0,0), the left of a car
    // heading along +y. The result has length 1 only if both vectors are unit length and
    // perpendicular; otherwise the ribbon's width changes.
    const float side[3] = {u[1] * d[2] - u[2] * d[1], u[2] * d[0] - u[0] * d[2], u[0] * d[1] - u[1] * d[0]};
    const float p[3] = {float(n.position.x * FixedUnit), float(n.position.y * FixedUnit), float(n.position.z * FixedUnit)};
    RibbonPoint r;
    for (int i = 0; i < 3; ++i) {
        r.left[i] = p[i] + RibbonHalfWidth * side[i];
        r.right[i] = p[i] - RibbonHalfWidth * side[i];
    }
    r.colour = colour;
    out.push_back(r);
}

bool PrepareLineKnowledge(const Car& car, World& world) {
    const TrackPath* path = world.racePath;
    if (!path || path->nodes.empty()) return false;
    if (gLineDisplay.loaded && gLineDisplay.path == path && std::strncmp(gLineDisplay.carCode, car.code, sizeof car.code) == 0)
        return true;
    // Drops the old key as well as the nodes, so a failure below cannot leave a cache that still
    // matches the previous car.
    FreeDisplayKnowledge();
    char track[16];
    FormatWorldTrackCode(world, track, sizeof track);
    const std::string name = MakeKnowledgeFileName(track, car.code);
    AIKnowledge& k = gLineDisplay.knowledge;
    if (!LoadAIKnowledge(k, name.c_str(), int(path->nodes.size()))) {
        ShowMessageLine(MessageKind::Error, "Could not load AI path info : %s", name.c_str());
        return false;
    }
    // Must come before Bind, which is given the half width held in cap.
    k.ComputeCapability(car);
    if (!k.Bind(*path, k.cap.halfWidth, world.ground)) {
        k.Free();
        return false;
    }
    k.PlanSpeeds(true, 1.0f, -1, (path->flags & 1) != 0, nullptr);
    // The key is stored only once every step has succeeded.
    std::snprintf(gLineDisplay.carCode, sizeof gLineDisplay.carCode, "%s", car.code);
    gLineDisplay.path = path;
    gLineDisplay.loaded = true;
    return true;
}

}  // namespace

// Braking is tested first and wins when both levels are set. Brake level 55 leaves green at 200,
// giving 0x60FFC800; throttle level 155 leaves red at 100, giving 0x6064FF00.
uint32_t RacingLineColour(uint8_t brakeLevel, uint8_t throttleLevel) {
    if (brakeLevel) return RibbonAlpha | 0xFF0000u | uint32_t(255 - brakeLevel) << 8;
    if (throttleLevel) return RibbonAlpha | uint32_t(255 - throttleLevel) << 16 | 0xFF00u;
    return RibbonAlpha | 0xFFFF00u;
}

void BuildRacingLineRibbon(const AIKnowledge& k, int first, int last, bool closed, std::vector<RibbonPoint>& out) {
    out.clear();
    const int n = int(k.nodes.size());
    if (n == 0 || first < 0 || first >= n || last < 0 || last >= n) return;
    int i = first;
    // The guard bounds the walk to one lap of the nodes. When first equals last, the result is a
    // single point.
    for (int guard = 0; guard <= n; ++guard) {
        const KnowledgeNode& a = k.nodes[size_t(i)];
        AddRibbonPoint(a, RacingLineColour(a.brakeLevel, a.throttleLevel), out);
        if (i == last) break;
        const int next = i + 1 < n ? i + 1 : closed ? 0 : -1;
        if (next < 0) break;
        const KnowledgeNode& b = k.nodes[size_t(next)];
        // Mean curvature times length is the angle turned, so bends get more points and straights
        // none. Curvatures 0.01 and 0.02 over length 10 give 0.03 x 10 x 0.5 x 33.333336, about 5
        // points.
        const int extra =
            int(std::lround((std::fabs(a.curvature) + std::fabs(b.curvature)) * a.length * 0.5f * BlendPointsPerMetreOfTurn));
        for (int j = 1; j <= extra; ++j) {
            KnowledgeNode m;
            // Dividing by extra + 1 keeps the blend strictly between the nodes: 3 points fall at
            // 0.25, 0.5 and 0.75, and neither node is repeated.
            AIKnowledge::Blend(m, a, b, float(j) / float(extra + 1), true);
            AddRibbonPoint(m, RacingLineColour(m.brakeLevel, m.throttleLevel), out);
        }
        i = next;
    }
}

void AIKnowledge::DrawLine(int first, int last) const {
    std::vector<RibbonPoint> ribbon;
    BuildRacingLineRibbon(*this, first, last, path && (path->flags & 1), ribbon);
    if (ribbon.size() < 2) return;
    // A batch holds at most BatchCapacity vertices: long ribbons go in pieces that share their end points.
    constexpr size_t PointsPerBatch = 1024;
    QueueRenderState(gfx::RsZWriteEnable, 0);
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    // Stepping by one less than the batch size repeats the joint: 2000 points become 0 to 1023 and
    // 1023 to 1999. The loop condition guarantees two points in each piece.
    for (size_t start = 0; start + 1 < ribbon.size(); start += PointsPerBatch - 1) {
        const size_t end = std::min(ribbon.size(), start + PointsPerBatch);
        const int count = int(end - start);
        // Two vertices per point and two triangles per gap: 1024 points need 2048 vertices and
        // 2046 triangles.
        Begin3DBatch(gBuiltIn.raceLine, 2 * count, 2 * (count - 1));
        int previousLeft = -1, previousRight = -1;
        for (size_t p = start; p < end; ++p) {
            const RibbonPoint& r = ribbon[p];
            const int left = Add3DVertex(r.left[0], r.left[1], r.left[2], 0.0f, 0.5f, r.colour);
            const int right = Add3DVertex(r.right[0], r.right[1], r.right[2], 1.0f, 0.5f, r.colour);
            // Wound clockwise seen from above, as the ground is, so that the default culling keeps the ribbon.
            if (previousLeft >= 0) Add3DQuad(previousLeft, left, right, previousRight);
            previousLeft = left;
            previousRight = right;
        }
        Flush3DBatch();
    }
    // These are fixed values, not the states found on entry, so later drawing starts with depth
    // writes on and blending off.
    QueueRenderState(gfx::RsZWriteEnable, 1);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
}

void DrawViewedRacingLine(const Car& viewed, World& world, int first, int last) {
    if (!gGame.aiDebugDisplay) return;
    if (!PrepareLineKnowledge(viewed, world)) {
        // Switching the display off keeps a failing load from being repeated, with its message, on
        // the next call.
        gGame.aiDebugDisplay = 0;
        return;
    }
    gLineDisplay.knowledge.DrawLine(first, last);
}

void FreeDisplayKnowledge() {
    gLineDisplay.knowledge.Free();
    gLineDisplay.carCode[0] = 0;
    gLineDisplay.path = nullptr;
    gLineDisplay.loaded = false;
}
