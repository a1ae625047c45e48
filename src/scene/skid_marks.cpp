// The skid-mark ring: adding and extending segments, fading the oldest, drawing the strips in a few batches.
#include "scene/skid_marks.h"

#include <algorithm>
#include <cmath>

#include "core/fixed_math.h"
#include "graphics/immediate_batches.h"
#include "graphics/materials.h"
#include "graphics/state_cache.h"
#include "graphics/transforms.h"
#include "scene/camera.h"
#include "scene/world_drawing.h"

SkidMarkRing gSkidMarks;

namespace {

constexpr int FullChain = 9;    // an extended segment starts its count again here
constexpr int ExtendFrom = 3;   // from this count on the previous segment is extended
constexpr int UnfadedLimit = SkidMarkSegments - SkidMarkFadeSegments;  // 7680

void ResetLinks(SkidMarkSegment& s) {
    s.previous = s.next = -1;
    s.batch = SkidMarkNotDrawn;
}

void StorePoints(SkidMarkSegment& s, const FixedVec3& left, const FixedVec3& right, uint16_t node, float intensity) {
    s.left = left;
    s.right = right;
    s.node = node;
    s.intensity = s.previous >= 0 ? uint8_t(std::clamp<long>(std::lround(double(intensity) * 255.0), 0, 255)) : 0;
}

// Where the segments of the ring start in drawing order, how many there are and how many of the oldest fade.
void DrawnRange(int& start, int& count, int& fading) {
    const SkidMarkRing& r = gSkidMarks;
    start = r.wrapped ? r.writeIndex : 0;
    count = r.wrapped ? SkidMarkSegments : r.writeIndex;
    fading = r.wrapped ? SkidMarkFadeSegments : std::max(0, count - UnfadedLimit);
}

Material* SkidMarkMaterial() {
    Material* m = FindMaterial(nullptr, 0, 0, 1, 0, 0);
    return m ? m : CreateMaterial(nullptr, 0, 0, 1, 0, 0);
}

uint32_t Black(int alpha) { return uint32_t(alpha & 255) << 24; }

// The bounding sphere of the quad from segment p's edge to segment s's edge, kept in s (2 cm to spare).
void StoreQuadBounds(const SkidMarkSegment& p, SkidMarkSegment& s) {
    const FixedVec3* corners[4] = {&p.left, &p.right, &s.left, &s.right};
    int64_t sum[3] = {0, 0, 0};
    for (const FixedVec3* q : corners) {
        sum[0] += q->x;
        sum[1] += q->y;
        sum[2] += q->z;
    }
    const FixedVec3 centre{int32_t(sum[0] / 4), int32_t(sum[1] / 4), int32_t(sum[2] / 4)};
    double r2 = 0;
    for (const FixedVec3* q : corners) {
        const double dx = double(q->x) - centre.x, dy = double(q->y) - centre.y, dz = double(q->z) - centre.z;
        r2 = std::max(r2, dx * dx + dy * dy + dz * dz);
    }
    s.quadCentre = centre;
    s.quadRadius = int32_t(std::min(std::sqrt(r2) + 2, 2.0e9));
}

// After segment `index` got new points: its own quad's bounds and its successor's, which starts at its edge.
void RefreshQuadBounds(int index) {
    SkidMarkSegment& s = gSkidMarks.segments[index];
    if (s.previous >= 0) StoreQuadBounds(gSkidMarks.segments[s.previous], s);
    if (s.next >= 0 && s.next < SkidMarkSegments && gSkidMarks.segments[s.next].previous == index)
        StoreQuadBounds(s, gSkidMarks.segments[s.next]);
}

// Whether segment s's quad may be seen in the current view. A full ring lies all around the track, mostly out of
// sight, and every vertex sent costs the device's vertex stage whether it is seen or not; the walk over the ring
// grows with the marks laid, so each segment's test is a sphere kept from when its points were stored.
bool QuadInView(const SkidMarkSegment& s) {
    float view[3];
    return WorldSphereInView(gCameraState.viewTransform, s.quadCentre, s.quadRadius, view);
}

}  // namespace

void ClearSkidMarks() {
    gSkidMarks.writeIndex = 0;
    gSkidMarks.wrapped = false;
    for (SkidMarkSegment& s : gSkidMarks.segments) ResetLinks(s);
}

int AddSkidMark(const FixedVec3& left, const FixedVec3& right, float intensity, int previous, uint16_t node) {
    SkidMarkRing& r = gSkidMarks;
    // A previous index outside the ring, or the very segment about to be overwritten, cannot be continued.
    if (previous < 0 || previous >= SkidMarkSegments || previous == r.writeIndex) previous = -1;
    int chain = 0;
    if (previous >= 0) {
        SkidMarkSegment& p = r.segments[previous];
        chain = p.chain + 1;
        if (chain >= ExtendFrom) {
            p.chain = uint8_t(chain >= FullChain ? 1 : chain);
            StorePoints(p, left, right, node, intensity);
            RefreshQuadBounds(previous);
            return previous;
        }
    }
    const int index = r.writeIndex;
    SkidMarkSegment& s = r.segments[index];
    if (s.next >= 0 && s.next < SkidMarkSegments) {
        SkidMarkSegment& successor = r.segments[s.next];
        if (successor.previous == index) {
            successor.previous = -1;
            successor.intensity = 0;
        }
    }
    s.previous = previous;
    s.next = -1;
    s.chain = uint8_t(chain);
    if (previous >= 0) r.segments[previous].next = index;
    StorePoints(s, left, right, node, intensity);
    RefreshQuadBounds(index);
    if (++r.writeIndex >= SkidMarkSegments) {
        r.writeIndex = 0;
        r.wrapped = true;
    }
    return index;
}

int FadedSkidIntensity(int index) {
    int start, count, fading;
    DrawnRange(start, count, fading);
    const int order = ((index - start) % SkidMarkSegments + SkidMarkSegments) % SkidMarkSegments;
    const int intensity = gSkidMarks.segments[index].intensity;
    if (order >= fading) return intensity;
    const double factor = 1.0 - double(fading - order) / SkidMarkFadeSegments;
    return int(std::lround(intensity * factor));
}

bool SkidMarkNodeDrawn(uint16_t node, int a, int b) {
    if (node == SkidMarkNoNode) return true;
    if (a == 0 && b == 0) a = -1, b = SkidMarkSegments;
    if (b > a) return node >= a && node < b;
    return !(node >= b && node < a);
}

void DrawSkidMarks(int firstNode, int endNode) {
    int start, count, fading;
    DrawnRange(start, count, fading);
    if (count == 0) return;
    SkidMarkRing& r = gSkidMarks;
    for (SkidMarkSegment& s : r.segments) s.batch = SkidMarkNotDrawn;
    Material* material = SkidMarkMaterial();
    QueueRenderState(gfx::RsAlphaBlendEnable, 1);
    QueueRenderState(gfx::RsZWriteEnable, 0);
    ResetWorldTransform();
    int batch = 0, quads = 0;
    auto nextBatch = [&] {
        Flush3DBatch();
        quads = 0;
        if (++batch < SkidMarkBatchLimit) Begin3DBatch(material, BatchCapacity, 2 * SkidMarkQuadsPerBatch);
    };
    Begin3DBatch(material, BatchCapacity, 2 * SkidMarkQuadsPerBatch);
    for (int i = 0; i < count && batch < SkidMarkBatchLimit; ++i) {
        const int index = (start + i) % SkidMarkSegments;
        SkidMarkSegment& s = r.segments[index];
        // A segment draws the quad from its predecessor's edge to its own; one that starts a mark draws nothing
        // itself, and its edge is sent when its successor is drawn.
        if (s.previous < 0 || !SkidMarkNodeDrawn(s.node, firstNode, endNode)) continue;
        SkidMarkSegment& p = r.segments[s.previous];
        if (!QuadInView(s)) continue;
        // Marks made of many short strips could fill the vertices before the quads: start the next batch.
        if (g3DBatch.vertexCount + 4 > BatchCapacity) {
            nextBatch();
            if (batch >= SkidMarkBatchLimit) break;
        }
        const int alpha = i < fading ? FadedSkidIntensity(index) : s.intensity;
        const int v = Add3DVertex(FixedMetres(s.left.x), FixedMetres(s.left.y), FixedMetres(s.left.z), 0, 0.5f, Black(alpha));
        Add3DVertex(FixedMetres(s.right.x), FixedMetres(s.right.y), FixedMetres(s.right.z), 1, 0.5f, Black(alpha));
        s.firstVertex = uint16_t(v);
        s.batch = uint8_t(batch);
        if (p.batch != batch) {  // not drawn, out of sight, or in an earlier batch
            const int pAlpha = FadedSkidIntensity(s.previous);
            const int pv = Add3DVertex(FixedMetres(p.left.x), FixedMetres(p.left.y), FixedMetres(p.left.z), 0, 0.5f, Black(pAlpha));
            Add3DVertex(FixedMetres(p.right.x), FixedMetres(p.right.y), FixedMetres(p.right.z), 1, 0.5f, Black(pAlpha));
            p.firstVertex = uint16_t(pv);
            p.batch = uint8_t(batch);
        }
        Add3DQuad(p.firstVertex + 1, p.firstVertex, s.firstVertex, s.firstVertex + 1);
        if (++quads == SkidMarkQuadsPerBatch) nextBatch();
    }
    if (batch < SkidMarkBatchLimit) Flush3DBatch();
    QueueRenderState(gfx::RsZWriteEnable, 1);
    QueueRenderState(gfx::RsAlphaBlendEnable, 0);
}
