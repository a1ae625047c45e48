// Cubic curves and the racing-line segments laid over a track path. A cubic is v(t) = a t^3 + b t^2 + c t + d
// for t from 0 to 1; the fixed form holds 16.16 values and takes t from 0 to 65536, with 64-bit products.
// A segment joins two path nodes counted forward (wrapping on a closed path) with one cubic for x and one
// for y, evaluated at the nodes strictly between its ends.
#pragma once

#include <cstdint>

#include "core/fixed_math.h"

class BinaryStream;
class GroundQuery;
struct TrackPath;

struct CubicSegment {
    float a = 0, b = 0, c = 0, d = 0;
    void Init(float p0, float p1, float d0, float d1);  // end values and end slopes (Hermite)
    float Evaluate(float t) const;
};

struct FixedCubicSegment {
    int32_t a = 0, b = 0, c = 0, d = 0;
    void InitFixed(int32_t p0, int32_t p1, int32_t d0, int32_t d1);
    void InitLinearFixed(int32_t p0, int32_t p1);
    int32_t Evaluate(int32_t t) const;  // t in 16.16, 0..65536
};

// What a segment reads and writes of the AI's per-node knowledge of a racing line.
struct RacingLineNode {
    FixedVec3 position{0, 0, 0};  // the line's point at the node (height found later)
    float direction[2] = {0, 1};  // racing direction, unit (x, y)
    float lateralOffset = 0;      // m right of the path node
};

constexpr int PathSegmentBytes = 24;

struct PathSegment {
    uint16_t id = 0;                          // kept as read
    int8_t startTension = 0, endTension = 0;  // percent; slope factor (value + 100) / 100
    int32_t startNode = 0, endNode = 0;
    float headingOffset = 0;  // radians at the end node
    float lateralOffset = 0;  // m at the end node
    FixedCubicSegment xCurve, yCurve;

    bool Read(BinaryStream& s);  // the 24-byte knowledge-file record; the curves are built when bound
    void Write(BinaryStream& s) const;

    // Node steps from start to end; 0 for a path without nodes.
    int Span(const TrackPath& path) const;
    // The racing line between two nodes at the given offsets (kept inside the track limits by halfWidth + 1 m).
    // False (nothing changed) when a node index lies outside the path.
    bool InitFromNodes(const TrackPath& path, const RacingLineNode* knowledge, int start, int end, float startOffset,
                       float endOffset, float halfWidth);
    // Between given points (16.16) with unit directions and chord lengths (16.16).
    bool InitFromPoints(const TrackPath& path, int start, int end, const FixedVec3& p0, const FixedVec3& p1,
                        const float d0[2], const float d1[2], int32_t startLength, int32_t endLength);
    // The curve's point at the k-th node after the start (1 .. span - 1).
    void PointAt(const TrackPath& path, int k, int32_t& x, int32_t& y) const;
    void StoreLateralOffsets(const TrackPath& path, RacingLineNode* knowledge) const;
    void StorePoints(const TrackPath& path, RacingLineNode* knowledge) const;
    // 1 when the curve leaves the drivable area, crosses the racing line or runs onto a refused surface;
    // 0 when it will do. touchedKind1 is set when either edge meets surface kind 1.
    int Evaluate(const TrackPath& path, const RacingLineNode* knowledge, bool& touchedKind1, float halfWidth,
                 int allowedKind, GroundQuery* ground) const;
};
