/*
 * Lays a smooth cubic curve in x and y between two nodes of a closed path and measures it at the
 * nodes in between. InitFromNodes or InitFromPoints must first set the node range and both curves;
 * PointAt then samples them, and the store methods and Evaluate all work through it. Read and
 * Write carry the segment's settings but not the curves, so a segment that was read needs one of
 * the Init calls before use. Positions and the curve parameter are 16.16, and node indices wrap at
 * the end of the path.
 */
#include "world/path_segment.h"

#include <cmath>

#include "core/binary_stream.h"
#include "world/track_path.h"

namespace {

// 16.16 product: 32768 times 32768 (0.5 x 0.5) gives 16384, which is 0.25. The 64-bit operands
// leave room for the full product before the shift.
int64_t Product(int64_t a, int64_t b) { return (a * b) >> 16; }

// Tension 0 gives a factor of 1, 50 gives 1.5 and -100 gives 0, which removes the slope at that
// end.
float TensionFactor(int8_t tension) { return (tension + 100) * 0.01f; }

bool ValidNode(const TrackPath& path, int index) { return index >= 0 && index < static_cast<int>(path.nodes.size()); }

}  // namespace

// Hermite form: the curve is at p0 with slope d0 for t = 0 and at p1 with slope d1 for t = 1. With
// p0 = 0 and p1, d0 and d1 all 10, a and b become 0 and the curve is a straight line.
void CubicSegment::Init(float p0, float p1, float d0, float d1) {
    a = 2 * p0 - 2 * p1 + d0 + d1;
    b = 3 * p1 - 3 * p0 - 2 * d0 - d1;
    c = d0;
    d = p0;
}

float CubicSegment::Evaluate(float t) const { return ((a * t + b) * t + c) * t + d; }

void FixedCubicSegment::InitFixed(int32_t p0, int32_t p1, int32_t d0, int32_t d1) {
    // Summed in 64 bits, because 3 * p1 alone would overflow 32 bits for positions beyond about
    // 10922 m.
    a = static_cast<int32_t>(2 * int64_t(p0) - 2 * int64_t(p1) + d0 + d1);
    b = static_cast<int32_t>(3 * int64_t(p1) - 3 * int64_t(p0) - 2 * int64_t(d0) - d1);
    c = d0;
    d = p0;
}

void FixedCubicSegment::InitLinearFixed(int32_t p0, int32_t p1) {
    a = b = 0;
    c = static_cast<int32_t>(int64_t(p1) - p0);
    d = p0;
}

// At t = 65536 the products are exact, so the curve ends precisely on p1.
int32_t FixedCubicSegment::Evaluate(int32_t t) const {
    int64_t t2 = Product(t, t), t3 = Product(t2, t);
    return static_cast<int32_t>(Product(a, t3) + Product(b, t2) + Product(c, t) + d);
}

bool PathSegment::Read(BinaryStream& s) {
    id = s.ReadUShort();
    s.Skip(2);
    startTension = static_cast<int8_t>(s.ReadByte());
    endTension = static_cast<int8_t>(s.ReadByte());
    s.Skip(2);
    startNode = s.ReadInt();
    endNode = s.ReadInt();
    headingOffset = s.ReadFloat();
    lateralOffset = s.ReadFloat();
    return s.Ok();
}

void PathSegment::Write(BinaryStream& s) const {
    s.WriteShort(id);
    s.WriteShort(0);
    s.WriteByte(static_cast<uint8_t>(startTension));
    s.WriteByte(static_cast<uint8_t>(endTension));
    s.WriteShort(0);
    s.WriteInt(startNode);
    s.WriteInt(endNode);
    s.WriteFloat(headingOffset);
    s.WriteFloat(lateralOffset);
}

int PathSegment::Span(const TrackPath& path) const {
    int64_t count = static_cast<int64_t>(path.nodes.size());
    if (count == 0) return 0;
    // The second modulo is needed because % keeps the sign of a negative difference. With 100
    // nodes, start 90 and end 10, -80 becomes 20. Equal nodes give 0, not a full lap.
    int64_t span = ((int64_t(endNode) - startNode) % count + count) % count;
    return static_cast<int>(span);
}

bool PathSegment::InitFromNodes(const TrackPath& path, const RacingLineNode* knowledge, int start, int end,
                                float startOffset, float endOffset, float halfWidth) {
    if (!ValidNode(path, start) || !ValidNode(path, end)) return false;
    int count = static_cast<int>(path.nodes.size());
    // Set before Span is called below, which reads both fields. The tensions must already hold
    // their values too.
    startNode = start;
    endNode = end;
    const PathNode& a = path.nodes[start];
    const PathNode& b = path.nodes[end];
    FixedVec3 p0, p1;
    PointAtOffset(a, p0, halfWidth, startOffset);
    PointAtOffset(b, p1, halfWidth, endOffset);
    const PathNode& afterStart = path.nodes[(start + 1) % count];
    const PathNode& beforeEnd = path.nodes[(end + count - 1) % count];
    // The spacing of the nodes next to each end sets the strength of the slope there.
    int32_t chord0 = Length2D(afterStart.position.x - a.position.x, afterStart.position.y - a.position.y);
    int32_t chord1 = Length2D(b.position.x - beforeEnd.position.x, b.position.y - beforeEnd.position.y);
    float d0[2] = {a.dir[0], a.dir[1]}, d1[2] = {b.dir[0], b.dir[1]};
    if (knowledge) {
        d0[0] = knowledge[start].direction[0];
        d0[1] = knowledge[start].direction[1];
        d1[0] = knowledge[end].direction[0];
        d1[1] = knowledge[end].direction[1];
    }
    // The parameter runs from 0 to 1 over the whole span, so the slope per node is multiplied by
    // the number of nodes. A spacing of 4 m, a span of 10 and tension 0 give a slope of 40 m.
    double span = Span(path);
    double k0 = double(chord0) * TensionFactor(startTension) * span;
    double k1 = double(chord1) * TensionFactor(endTension) * span;
    xCurve.InitFixed(p0.x, p1.x, RoundToInt32(k0 * d0[0]), RoundToInt32(k1 * d1[0]));
    yCurve.InitFixed(p0.y, p1.y, RoundToInt32(k0 * d0[1]), RoundToInt32(k1 * d1[1]));
    return true;
}

// Here the caller gives the end points and the slope lengths per node directly; the tensions play
// no part.
bool PathSegment::InitFromPoints(const TrackPath& path, int start, int end, const FixedVec3& p0, const FixedVec3& p1,
                                 const float d0[2], const float d1[2], int32_t startLength, int32_t endLength) {
    if (!ValidNode(path, start) || !ValidNode(path, end)) return false;
    startNode = start;
    endNode = end;
    double span = Span(path);
    xCurve.InitFixed(p0.x, p1.x, RoundToInt32(span * startLength * d0[0]), RoundToInt32(span * endLength * d1[0]));
    yCurve.InitFixed(p0.y, p1.y, RoundToInt32(span * startLength * d0[1]), RoundToInt32(span * endLength * d1[1]));
    return true;
}

void PathSegment::PointAt(const TrackPath& path, int k, int32_t& x, int32_t& y) const {
    int span = Span(path);
    // Node k of the span maps to k / span: k = 1 of 4 gives 16384, a quarter. An empty span yields
    // the start point.
    int32_t t = span > 0 ? static_cast<int32_t>((int64_t(k) << 16) / span) : 0;
    x = xCurve.Evaluate(t);
    y = yCurve.Evaluate(t);
}

void PathSegment::StoreLateralOffsets(const TrackPath& path, RacingLineNode* knowledge) const {
    int span = Span(path), count = static_cast<int>(path.nodes.size());
    if (!knowledge || !ValidNode(path, startNode)) return;
    // Only the nodes strictly between the ends are written; the two end nodes keep their values.
    for (int k = 1; k < span; ++k) {
        int i = (startNode + k) % count;
        int32_t x, y;
        PointAt(path, k, x, y);
        const PathNode& n = path.nodes[i];
        // Offset from the node along its right-hand direction (dir[1], -dir[0]), in metres. With
        // dir (0, 1), a point 2 m further in x gives +2, so positive is to the right.
        knowledge[i].lateralOffset =
            static_cast<float>(((double(x) - n.position.x) * n.dir[1] - (double(y) - n.position.y) * n.dir[0]) / 65536.0);
    }
}

void PathSegment::StorePoints(const TrackPath& path, RacingLineNode* knowledge) const {
    int span = Span(path), count = static_cast<int>(path.nodes.size());
    if (!knowledge || !ValidNode(path, startNode)) return;
    for (int k = 1; k < span; ++k) {
        int i = (startNode + k) % count;
        int32_t x, y;
        PointAt(path, k, x, y);
        // The curves have no height, so z is stored as 0.
        knowledge[i].position = {x, y, 0};
    }
}

// Returns 0 when the segment can be driven and 1 at the first node that rules it out. The end
// nodes are not tested.
int PathSegment::Evaluate(const TrackPath& path, const RacingLineNode* knowledge, bool& touchedKind1, float halfWidth,
                          int allowedKind, GroundQuery* ground) const {
    int span = Span(path), count = static_cast<int>(path.nodes.size());
    if (!ValidNode(path, startNode)) return 1;
    int insideChanges = 0;
    bool wasInside = false, wasRight = false;
    for (int k = 1; k < span; ++k) {
        int i = (startNode + k) % count;
        const PathNode& n = path.nodes[i];
        int32_t x, y;
        PointAt(path, k, x, y);
        for (int side : {-1, 1}) {
            if (!ground) break;
            double off = side * halfWidth * 65536.0;
            // Probes the ground under both edges of the width along a vertical line, from 20 m
            // below the node's z to 60 m above it. An edge without a hit is not held against the
            // segment.
            FixedVec3 from{x + RoundToInt32(off * n.dir[1]), y - RoundToInt32(off * n.dir[0]), n.position.z - 20 * FixedOne};
            FixedVec3 to = from;
            to.z = n.position.z + 60 * FixedOne;
            GroundHit hit;
            if (!ground->Query(from, to, hit)) continue;
            // Only ever set here, so the caller must clear it beforehand; it may be set even when
            // the result is 1.
            if (hit.surfaceKind == 1) touchedKind1 = true;
            switch (hit.surfaceKind) {
                case 2: case 3: case 4: case 5: case 8: case 11: case 13:
                    if (hit.surfaceKind != allowedKind) return 1;
                    break;
                default: break;
            }
        }
        float e = static_cast<float>(((double(x) - n.position.x) * n.dir[1] - (double(y) - n.position.y) * n.dir[0]) / 65536.0);
        if (e - halfWidth < n.outerLeft || e + halfWidth > n.outerRight) return 1;
        bool inside = n.trackLeft <= e - halfWidth && e + halfWidth <= n.trackRight;
        // One change between wholly inside the track and not is allowed, so a segment may leave or
        // rejoin. Inside, outside, inside makes two changes and is refused. The first node only
        // sets the starting state.
        if (k > 1 && inside != wasInside && ++insideChanges > 1) return 1;
        wasInside = inside;
        if (knowledge) {
            // The curve may not cross the stored line. A node exactly on that line does not count
            // as a crossing and leaves the remembered side as it was.
            bool right = e > knowledge[i].lateralOffset;
            if (k == 1)
                wasRight = right;
            else if (right != wasRight && e != knowledge[i].lateralOffset)
                return 1;
        }
    }
    return 0;
}
