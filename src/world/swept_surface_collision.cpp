// Segment tests of swept surfaces. The segment runs from a - v to a; a hit is reported as the fraction h of
// the segment counted back from a (the hit point is a - v h), and a larger fraction beats a smaller one.
// Lengths here are metres in doubles; 16.16 values are divided by 65536 on the way in.
#include <algorithm>
#include <cmath>

#include "core/vector_maths.h"
#include "physics/physics_services.h"
#include "world/world.h"

namespace {

using vecmath::operator+;
using vecmath::operator-;
using vecmath::operator*;
using vecmath::Cross;
using vecmath::CrossXY;
using vecmath::Dot;
using vecmath::ToDoubleMetres;

double CubicValue(const int32_t k[4], double t) { return ((k[0] * t + k[1]) * t + k[2]) * t + k[3]; }
double CubicSlope(const int32_t k[4], double t) { return (3.0 * k[0] * t + 2.0 * k[1]) * t + k[2]; }

// A sub-part at t: position (relative to nothing yet) and its derivative with t.
struct Rail {
    DoubleVec3 position, derivative;
};

struct PathFrame {
    DoubleVec3 start, chord;       // startPoint and endPoint - startPoint
    DoubleVec3 span0, spanChange;  // startSpan and endSpan - startSpan
};

// The sub-part's lateral position at t, as a fraction of the span.
double LateralAt(const SubPart& s, double t) { return CubicValue(s.lateral, t) * FixedUnit; }

// `lateral` is LateralAt(s, t), which the caller may have at hand.
Rail RailAt(const SubPart& s, const PathFrame& f, double t, double lateral) {
    double lateralSlope = CubicSlope(s.lateral, t) * FixedUnit;
    DoubleVec3 span = f.span0 + f.spanChange * t;
    Rail r;
    r.position = f.start + f.chord * t + span * lateral;
    r.position.z = CubicValue(s.height, t) * FixedUnit;
    r.derivative = f.chord + span * lateralSlope + f.spanChange * lateral;
    r.derivative.z = CubicSlope(s.height, t) * FixedUnit;
    return r;
}

Rail RailAt(const SubPart& s, const PathFrame& f, double t) { return RailAt(s, f, t, LateralAt(s, t)); }

// Path parameter of the span line through q: (q - P(t)) parallel to span(t).
bool SolvePathParameter(const PathFrame& f, DoubleVec3 q, double& t) {
    DoubleVec3 w = q - f.start;
    double A = CrossXY(f.chord, f.spanChange);
    double B = CrossXY(f.spanChange, w) - CrossXY(f.span0, f.chord);
    double C = CrossXY(f.span0, w);
    if (std::fabs(A) < 0.001) {
        if (std::fabs(B) < 0.001) return false;
        t = -C / B;
        return std::isfinite(t);
    }
    double disc = B * B - 4 * A * C;
    if (disc < 0.001) return false;
    t = -(B + std::sqrt(disc)) / (2 * A);
    return std::isfinite(t);
}

uint32_t BumpBytes(const TrackMaterial& m) { return static_cast<uint32_t>(m.keptInt); }

// Height of the material's bump at the hit (16.16), from its kind, amplitude and scale exponent.
int32_t BumpAt(const SweptSurface& w, const TrackMaterial& m, int32_t t, const FixedVec3& point) {
    uint32_t bytes = BumpBytes(m);
    int kind = bytes & 255, amplitude = (bytes >> 8) & 255, k = (bytes >> 16) & 31;
    if (kind == 1 || kind == 2) {
        int64_t wave = int64_t(1) << k;
        int64_t half = k > 0 ? int64_t(1) << (k - 1) : 0;
        int64_t waves = std::max<int64_t>(1, (int64_t(w.length) + half) / wave);
        uint32_t phase = static_cast<uint32_t>((int64_t(t) * waves) & 0xFFFF);
        if (kind == 2) {
            int8_t ramp = gWorldPtr ? gWorldPtr->bumpRamp[phase >> 8] : 0;
            return ramp * amplitude;
        }
        if (phase > 0x8000) phase = 0x10000 - phase;
        return static_cast<int32_t>((int64_t(phase) * 128 * amplitude) / 65536);
    }
    if (!gWorldPtr || gWorldPtr->bumpTexture.size() < 65536) return 0;
    // Each coordinate gives the 8 bits below bit k; a small k shifts the other way.
    auto bits = [k](int32_t c) {
        uint32_t u = static_cast<uint32_t>(c);
        return static_cast<int>((k >= 8 ? u >> (k - 8) : u << (8 - k)) & 255);
    };
    return gWorldPtr->bumpTexture[bits(point.y) * 256 + bits(point.x)] * amplitude;
}

void UpdateBump(BumpState& state, uint32_t description, int32_t bump) {
    if (state.description == description) {
        state.value = state.weight != 0 ? RoundToInt32(bump + (double(state.value) - bump) * state.weight) : bump;
    } else {
        state.description = description;
        state.weight = 1.0f;
    }
}

uint32_t CurrentConfigBit() { return gWorldPtr ? gWorldPtr->GetConfigBit() : 0; }

// A strip's box widened by the segment test's margins for segments of ground reach up to `reach` (see below).
SegmentBox StripReach(const SweptSurface::StripBounds& b, double reach) {
    constexpr double Across = 1.0, Height = 0.05;
    const double rise = Height + b.slope * reach;
    return {b.minX - Across, b.maxX + Across, b.minY - Across, b.maxY + Across, b.minZ - rise, b.maxZ + rise, 0};
}

const TrackMaterial* MaterialOf(const Strip& s) {
    if (!gWorldPtr || s.material >= gWorldPtr->materials.size()) return nullptr;
    return &gWorldPtr->materials[s.material];
}

}  // namespace

int SweptSurface::TestSegment(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const {
    if (!(surfaceFlags & 64)) return 0;
    int64_t za = a.z, zs = int64_t(a.z) - v.z;
    if ((za < zMin && zs < zMin) || (za > zMax && zs > zMax)) return 0;

    // Clip to the space between the end planes (64 units of give outward); h counts back from a.
    DoubleVec3 end = ToDoubleMetres(a), segment = ToDoubleMetres(v), begin = end - segment;

    // First cut: a strip whose box, widened by a margin, misses the segment's box is not met. The test below
    // meets a strip through its rails' tangents at the segment, which stay within the margin of the rails over
    // the segment's length: a metre across, and in height what the steepest rise gives over the segment's
    // ground length and a metre more. A segment that misses every strip (a hull point in the open, far from
    // any wall and above the road) is done here.
    const bool bounded = stripBounds.size() == strips.size();
    SegmentBox box = SegmentBoxOf(a, v);
    if (bump) {
        const double lift = bump->value * FixedUnit;  // the bump raises the surface
        box.minZ -= lift;
        box.maxZ -= lift;
    }
    auto mayMeet = [&](size_t i) { return !bounded || box.Overlaps(StripReach(stripBounds[i], box.reach)); };
    {
        bool any = false;
        for (size_t i = 0; i < strips.size() && !any; ++i) any = (strips[i].stripFlags & 64) && mayMeet(i);
        if (!any) return 0;
    }
    double hLow = 0, hHigh = 1;
    struct Plane {
        DoubleVec3 point;
        double ex, ey;
    };
    const Plane planes[2] = {{ToDoubleMetres(endPoint), endAxis.x * FixedUnit, endAxis.y * FixedUnit},
                             {ToDoubleMetres(startPoint), -startAxis.x * FixedUnit, -startAxis.y * FixedUnit}};
    for (const Plane& p : planes) {
        auto outside = [&](DoubleVec3 q) {
            return (q.y - p.point.y) * p.ex - (q.x - p.point.x) * p.ey - 64 * FixedUnit;
        };
        double oEnd = outside(end), oBegin = outside(begin);
        if (oEnd > 0 && oBegin > 0) return 0;
        if (oEnd > 0) hLow = std::max(hLow, oEnd / (oEnd - oBegin));
        if (oBegin > 0) hHigh = std::min(hHigh, oEnd / (oEnd - oBegin));
    }
    constexpr double MinKept = 639 * FixedUnit;
    if (1 - hLow <= MinKept || hHigh <= MinKept || hHigh <= hLow) return 0;
    DoubleVec3 q = end - segment * hLow;

    PathFrame f{ToDoubleMetres(startPoint), ToDoubleMetres(endPoint) - ToDoubleMetres(startPoint),
                ToDoubleMetres(startSpan), ToDoubleMetres(endSpan) - ToDoubleMetres(startSpan)};
    f.start.z = f.chord.z = f.span0.z = f.spanChange.z = 0;
    double tSolved = 0;
    if (!SolvePathParameter(f, q, tSolved)) return 0;
    int32_t t16 = RoundToInt32(tSolved * 65536);
    double t = t16 * FixedUnit;
    DoubleVec3 span = f.span0 + f.spanChange * t;
    DoubleVec3 across = q - (f.start + f.chord * t);
    bool useX = std::fabs(f.span0.x) > std::fabs(f.span0.y);
    double divisor = useX ? span.x : span.y;
    if (std::fabs(divisor) < 0.001) return 0;
    if (std::max(std::fabs(span.x), std::fabs(span.y)) <= 639 * FixedUnit) return 0;
    double fraction = (useX ? across.x : across.y) / divisor;

    // Candidate strips: those whose fractions reach within 1 m of q across the surface, and for strips the
    // segment enters from the front, within 1 m of any point of the kept segment (each lies within the kept
    // ground length of q): a point already well past a strip's edge still meets the strip its segment crosses
    // on the way out from the centre.
    double lengthMetres = length * FixedUnit;
    double width = lengthMetres > 0 ? std::fabs(CrossXY(span, f.chord)) / lengthMetres : 0;
    int count = static_cast<int>(subParts.size());
    if (bump) q.z -= bump->value * FixedUnit;
    double segmentLength = std::sqrt(Dot(segment, segment));
    if (segmentLength * segmentLength < 0.0001) return 0;
    DoubleVec3 u = segment * (1.0 / segmentLength);
    const double inverseLength = 1.0 / lengthMetres;

    // A strip the segment leaves through its back (the segment's start lies behind it) holds nothing up: the
    // point at the far end is in front of it. Such a crossing may still be the only one, but it never hides a
    // strip that the segment enters from the front, wherever along the segment that one lies.
    int bestStrip = -1;
    bool bestFacing = false;
    double bestH = 0;
    DoubleVec3 bestNormal;
    // Neighbouring strips share a sub-part (one's second is the next one's first): the last sub-part's values
    // at t are kept for the next strip.
    int lastFraction = -1, lastRail = -1;
    double lastFractionValue = 0;
    DoubleVec3 lastPos, lastDir;
    auto fractionOf = [&](int k) {
        if (k != lastFraction) {
            lastFraction = k;
            lastFractionValue = LateralAt(subParts[k], t);
        }
        return lastFractionValue;
    };
    auto railOf = [&](int k, double lateral, DoubleVec3& pos, DoubleVec3& dir) {
        if (k == lastRail) {
            pos = lastPos;
            dir = lastDir;
            return;
        }
        Rail rail = RailAt(subParts[k], f, t, lateral);
        pos = rail.position - q;
        DoubleVec3 d = rail.derivative;
        if (std::fabs(d.x) < 640 * FixedUnit && std::fabs(d.y) < 640 * FixedUnit) {
            // A point that does not move: the horizontal at right angles to the span.
            double larger = std::max(std::fabs(span.x), std::fabs(span.y));
            dir = {-span.y / larger, span.x / larger, 0};
        } else {
            dir = d * inverseLength;
        }
        lastRail = k;
        lastPos = pos;
        lastDir = dir;
    };
    // The reaches across the surface, as fractions of its width, are the same for every strip. A strip within
    // the near reach is within the far one; the far reach needs the segment's ground length (a hypot call), so
    // a strip is first held against a reach at least as far, from a ground length at least as long.
    const bool measured = width >= 640 * FixedUnit;
    const double nearReach = measured ? 1.0 / width : 0;
    const double keptRange = hHigh - hLow;
    const double groundBound = (std::fabs(segment.x) + std::fabs(segment.y)) * 1.000001;
    const double farReachBound = measured ? (1.0 + groundBound * keptRange) / width : 0;
    double farReach = -1;
    auto exactFarReach = [&] {
        if (farReach < 0) farReach = (1.0 + std::hypot(segment.x, segment.y) * keptRange) / width;
        return farReach;
    };
    for (int i = 0; i < static_cast<int>(strips.size()); ++i) {
        const Strip& s = strips[i];
        if (!(s.stripFlags & 64) || s.subPartA >= count || s.subPartB >= count || !mayMeet(size_t(i))) continue;
        const double fa = fractionOf(s.subPartA), fb = fractionOf(s.subPartB);
        bool nearEnd = true;
        if (measured) {
            auto within = [&](double reach) {
                return std::min(fa, fb) < fraction + reach && std::max(fa, fb) > fraction - reach;
            };
            if (!within(farReachBound)) continue;
            nearEnd = within(nearReach);
            if (!nearEnd && !within(exactFarReach())) continue;
        }
        DoubleVec3 dirs[2], pos[2], cuts[2];
        railOf(s.subPartA, fa, pos[0], dirs[0]);
        railOf(s.subPartB, fb, pos[1], dirs[1]);
        DoubleVec3 e = pos[1] - pos[0];
        DoubleVec3 n = Cross(u, e);
        if (Dot(n, n) < 1e-12) continue;
        bool usable = true;
        for (int r = 0; r < 2 && usable; ++r) {
            double distance = Dot(n, pos[r]), component = Dot(n, dirs[r]);
            if (!(std::fabs(component) > std::fabs(distance) / 1024)) {
                usable = false;
                break;
            }
            cuts[r] = pos[r] - dirs[r] * (distance / component);
        }
        if (!usable) continue;
        DoubleVec3 side = Cross(n, u);
        double sa = Dot(cuts[0], side), sb = Dot(cuts[1], side);
        if ((sa > 0 && sb > 0) || (sa < 0 && sb < 0) || sa == sb) continue;
        double lambda = sa / (sa - sb);
        DoubleVec3 crossing = cuts[0] + (cuts[1] - cuts[0]) * lambda;
        double along = Dot(crossing, u);
        if (!(along < 0)) continue;
        double h = hLow + (-along) / segmentLength;
        if (!(h < hHigh) || RoundToInt32(h * 65536) <= hit.hitDepth) continue;
        DoubleVec3 normal = Cross(e, dirs[0] * (1 - lambda) + dirs[1] * lambda);
        bool facing = Dot(normal, u) < 0;
        if (!facing && !nearEnd) continue;
        if (bestStrip >= 0 && (facing != bestFacing ? !facing : h <= bestH)) continue;
        bestStrip = i;
        bestFacing = facing;
        bestH = h;
        bestNormal = normal;
    }
    if (bestStrip < 0) return 0;
    DoubleVec3 normal = bestNormal;
    double size = Dot(normal, normal);
    if (size < 1e-6) return 0;
    normal = normal * (1.0 / std::sqrt(size));
    const Strip& s = strips[bestStrip];
    int32_t depth = RoundToInt32(bestH * 65536);
    hit.hitPoint = {a.x - RoundToInt32(v.x * bestH), a.y - RoundToInt32(v.y * bestH), a.z - RoundToInt32(v.z * bestH)};
    hit.hitNormal = {float(normal.x), float(normal.y), float(normal.z)};
    hit.hitMaterial = MaterialOf(s);
    hit.hitBody = nullptr;
    hit.hitDepth = depth;
    hit.hitMarker = (marker != 0 && (markerMask & CurrentConfigBit())) ? marker : 0;
    if (bump && hit.hitMaterial) UpdateBump(*bump, BumpBytes(*hit.hitMaterial), BumpAt(*this, *hit.hitMaterial, t16, hit.hitPoint));
    return 1;
}

bool SweptSurface::SegmentsMayMeet(const SegmentBox& segments, SegmentBox& near) const {
    if (!(surfaceFlags & 64)) return false;
    if (stripBounds.size() != strips.size()) {
        near = SegmentBox::Everywhere();
        return true;
    }
    // A segment inside `segments` has a box inside it and a reach no longer than its longest, so each strip
    // it may meet is met by the whole box, and its own margins lie within the longest reach's.
    near = SegmentBox::Empty();
    bool any = false;
    for (size_t i = 0; i < strips.size(); ++i) {
        if (!(strips[i].stripFlags & 64)) continue;
        const SegmentBox reach = StripReach(stripBounds[i], segments.reach);
        if (!segments.Overlaps(reach)) continue;
        near.Add(reach);
        any = true;
    }
    return any;
}

int SweptSurface::TestSegmentEarly(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit, BumpState* bump) const {
    if (subParts.empty()) return 0;
    auto outside = [&](const FixedVec3& p, int32_t ex, int32_t ey) {
        return ((int64_t(a.y) - p.y) * ex - (int64_t(a.x) - p.x) * ey) >> 16;
    };
    if (outside(endPoint, endAxis.x, endAxis.y) >= 656 || outside(startPoint, -startAxis.x, -startAxis.y) >= 656) return 0;
    PathFrame f{ToDoubleMetres(startPoint), ToDoubleMetres(endPoint) - ToDoubleMetres(startPoint),
                ToDoubleMetres(startSpan), ToDoubleMetres(endSpan) - ToDoubleMetres(startSpan)};
    f.start.z = f.chord.z = f.span0.z = f.spanChange.z = 0;
    DoubleVec3 p = ToDoubleMetres(a);
    double tSolved = 0;
    if (!SolvePathParameter(f, p, tSolved)) return 0;
    int32_t t16 = RoundToInt32(tSolved * 65536);
    double t = t16 * FixedUnit;
    DoubleVec3 span = f.span0 + f.spanChange * t;
    DoubleVec3 pathPoint = f.start + f.chord * t;
    bool useX = std::fabs(f.span0.x) > std::fabs(f.span0.y);
    double divisor = useX ? span.x : span.y;
    if (std::fabs(divisor) < 0.001) return 0;
    double fraction = ((useX ? p.x - pathPoint.x : p.y - pathPoint.y)) / divisor;
    int count = static_cast<int>(subParts.size());
    double lowF = 1e300, highF = -1e300;
    for (const Strip& s : strips) {
        if (!(s.stripFlags & 1) || s.subPartA >= count || s.subPartB >= count) continue;
        for (int k : {int(s.subPartA), int(s.subPartB)}) {
            double fk = CubicValue(subParts[k].lateral, t) * FixedUnit;
            lowF = std::min(lowF, fk);
            highF = std::max(highF, fk);
        }
    }
    double lengthMetres = length * FixedUnit;
    double width = lengthMetres > 0 ? std::fabs(CrossXY(span, f.chord)) / lengthMetres : 0;
    if (width >= 256 * FixedUnit && !(fraction >= lowF - 1 / width && fraction <= highF + 1 / width)) return 0;
    double spanLength = std::hypot(span.x, span.y);
    if (spanLength < 256 * FixedUnit) return 0;
    DoubleVec3 sd = span * (1.0 / spanLength);
    double bumpMetres = bump ? bump->value * FixedUnit : 0;
    DoubleVec3 seg = ToDoubleMetres(v);
    // In the vertical cross-section at t: (distance across along sd, height).
    double ax = Dot(p - pathPoint, sd), az = p.z - bumpMetres;
    double vx = Dot(seg, sd), vz = seg.z;
    int best = -1;
    double bestS = 0, bestAlong = 0;
    for (int i = 0; i < static_cast<int>(strips.size()); ++i) {
        const Strip& s = strips[i];
        if (!(s.stripFlags & 1) || s.subPartA >= count || s.subPartB >= count) continue;
        Rail A = RailAt(subParts[s.subPartA], f, t), B = RailAt(subParts[s.subPartB], f, t);
        double x0 = Dot(A.position - pathPoint, sd), z0 = A.position.z;
        double x1 = Dot(B.position - pathPoint, sd), z1 = B.position.z;
        double lx = x1 - x0, lz = z1 - z0, len = std::hypot(lx, lz);
        if (len <= 256 * FixedUnit) continue;
        double distance = (lx * (az - z0) - lz * (ax - x0)) / len;
        double component = (lx * vz - lz * vx) / len;
        if (!(distance < 0) || !(component < -256 * FixedUnit) || !(component < distance)) continue;
        double sFraction = distance / component;
        if (RoundToInt32(sFraction * 65536) <= hit.hitDepth || sFraction <= bestS) continue;
        double cx = ax - vx * sFraction, cz = az - vz * sFraction;
        double along = ((cx - x0) * lx + (cz - z0) * lz) / len;
        if (along < -128 * FixedUnit || along > len + 128 * FixedUnit) continue;
        best = i;
        bestS = sFraction;
        bestAlong = along / len;
    }
    if (best < 0) return 0;
    const Strip& s = strips[best];
    Rail A = RailAt(subParts[s.subPartA], f, t), B = RailAt(subParts[s.subPartB], f, t);
    DoubleVec3 stripDir = sd * (Dot(B.position - A.position, sd)) + DoubleVec3{0, 0, B.position.z - A.position.z};
    DoubleVec3 pathDir = A.derivative * (1 - bestAlong) + B.derivative * bestAlong;
    DoubleVec3 normal = Cross(stripDir, pathDir);
    double size = Dot(normal, normal);
    if (size < 1e-12) return 0;
    normal = normal * (1.0 / std::sqrt(size));
    hit.hitPoint = {a.x - RoundToInt32(v.x * bestS), a.y - RoundToInt32(v.y * bestS),
                    a.z - RoundToInt32(v.z * bestS) + RoundToInt32(bumpMetres * 65536)};
    hit.hitNormal = {float(normal.x), float(normal.y), float(normal.z)};
    hit.hitMaterial = MaterialOf(s);
    hit.hitBody = nullptr;
    hit.hitDepth = RoundToInt32(bestS * 65536);
    hit.hitMarker = (marker != 0 && (markerMask & CurrentConfigBit())) ? marker : 0;
    if (bump && hit.hitMaterial) UpdateBump(*bump, BumpBytes(*hit.hitMaterial), BumpAt(*this, *hit.hitMaterial, t16, hit.hitPoint));
    return 1;
}
