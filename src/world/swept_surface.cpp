// Swept surfaces (kind 9): the path geometry between two cross-sections, its levels, bounds and collision flags.
// t runs from the start section (0) to the end section (1, or 65536 in 16.16). A sub-part's lateral curve is a
// fraction of the span across the surface measured from startPoint; its height curve is in 16.16 metres.
#include <algorithm>
#include <cmath>

#include "world/world.h"
#include "core/fixed_math.h"
#include "world/world_services.h"

namespace {

// Computes the geometry of a surface swept between two cross-sections. Place drives the work in a
// fixed order: axes from the section headings, a frame of two end points and two spans from
// ComputeEnds, the curves and flags of the sub-parts from ComputeSubPart, then levels, bounds and
// sphere. Collision flags and strip bounds come last because they read those flags and curves.
// SubPartPosition turns the stored frame and curves back into world points, and the segment and
// touch tests work from the same state.
constexpr double MaxTilt = 1.4451327;

// The product is formed in 64 bits before the shift: 1.5 x 2 is 98304 x 131072 >> 16 = 196608, or
// 3.0. Negative results round down, not toward zero.
int32_t MulFixed(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 16); }

// Coefficients run from the cube down to the constant, and each shift brings the product back to
// 16.16 before the next is added. At t = 0 the result is k[3]; at t = 65536 the shifts lose
// nothing and it is the sum of all four.
int32_t CubicAt(const int32_t k[4], int64_t t) {
    int64_t v = k[0];
    v = ((v * t) >> 16) + k[1];
    v = ((v * t) >> 16) + k[2];
    v = ((v * t) >> 16) + k[3];
    return static_cast<int32_t>(v);
}

// p and q are the end values, c and d the slopes per whole run of t. When both slopes equal q - p,
// the cube and square terms cancel and the curve is a straight line, which the joined sub-parts
// use. Values 0 to 1 with zero slopes give -2, 3, 0, 0.
void HermiteFixed(int32_t out[4], int64_t p, int64_t q, int64_t c, int64_t d) {
    out[0] = static_cast<int32_t>(2 * (p - q) + c + d);
    out[1] = static_cast<int32_t>(3 * (q - p) - 2 * c - d);
    out[2] = static_cast<int32_t>(c);
    out[3] = static_cast<int32_t>(p);
}

double Cross2(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

}  // namespace

// At the end the section's own point is returned, so the surface meets its section without
// rounding error. subFlags value 16 marks a sub-part whose two end points coincide; it stays on
// the start point for all earlier t.
FixedVec3 SweptSurface::SubPartPosition(int k, int32_t t) const {
    const SubPart& s = subParts[k];
    if (t >= FixedOne && endSectionPtr) return endSectionPtr->GetPointPosition(endDirection, s.endIndex);
    if ((s.subFlags & 16) && startSectionPtr) return startSectionPtr->GetPointPosition(startDirection, s.startIndex);
    // Summed in 64 bits and held to 32: the curves of a damaged file can reach past the fixed-point world.
    const int64_t lateral = CubicAt(s.lateral, t);
    // The edge point and the span both move linearly with t, and the lateral value picks a
    // fraction of that span. With an edge going from 0 to 10 m, a span from 4 to 8 m and a lateral
    // of 0.5, halfway gives 5 + 0.5 x 6 = 8 m.
    const int64_t px = startPoint.x + int64_t(MulFixed(int64_t(endPoint.x) - startPoint.x, t));
    const int64_t py = startPoint.y + int64_t(MulFixed(int64_t(endPoint.y) - startPoint.y, t));
    const int64_t sx = startSpan.x + int64_t(MulFixed(int64_t(endSpan.x) - startSpan.x, t));
    const int64_t sy = startSpan.y + int64_t(MulFixed(int64_t(endSpan.y) - startSpan.y, t));
    auto held = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    return {held(px + MulFixed(lateral, sx)), held(py + MulFixed(lateral, sy)), CubicAt(s.height, t)};
}

namespace {

// Lowest and highest sub-part offsets along one end's axis, in 16.16 metres.
struct EndRange {
    int32_t low = 0, high = 0;
};

// The across-surface ranges of both ends; the corners of the shorter edge become the path's ends.
void ComputeEnds(SweptSurface& w, EndRange& start, EndRange& end, int32_t& startBase, int32_t& endBase) {
    const CrossSection& a = *w.startSectionPtr;
    const CrossSection& b = *w.endSectionPtr;
    bool first = true;
    for (const SubPart& s : w.subParts) {
        int32_t so = a.GetPointOffset(w.startDirection, s.startIndex);
        // Negated to go with endAxis, which Place negates too, so the signs cancel in the corner
        // position: an offset of 3 m becomes -3 m along the reversed axis and lands on the same
        // spot.
        int32_t eo = -b.GetPointOffset(w.endDirection, s.endIndex);
        if (first) {
            start = {so, so};
            end = {eo, eo};
            first = false;
        }
        start.low = std::min(start.low, so);
        start.high = std::max(start.high, so);
        end.low = std::min(end.low, eo);
        end.high = std::max(end.high, eo);
    }
    // An edge counts as held when one sub-part with joinKind 2 lies on it at both ends. An edge
    // that is not held moves out by 1 m at both ends, so offsets of -3 to 3 m with neither edge
    // held become -4 to 4 m.
    bool onHigh = false, onLow = false;
    for (const SubPart& s : w.subParts) {
        if (s.joinKind != 2) continue;
        int32_t so = a.GetPointOffset(w.startDirection, s.startIndex);
        int32_t eo = -b.GetPointOffset(w.endDirection, s.endIndex);
        if (so == start.high && eo == end.high) onHigh = true;
        if (so == start.low && eo == end.low) onLow = true;
    }
    if (!onHigh) {
        start.high += FixedOne;
        end.high += FixedOne;
    }
    if (!onLow) {
        start.low -= FixedOne;
        end.low -= FixedOne;
    }
    // ComputeSubPart divides by both widths, so neither may be zero. A single held sub-part at
    // offset 0 gets the range -1 to 1 m.
    for (EndRange* r : {&start, &end})
        if (r->low == r->high) {
            r->low -= FixedOne;
            r->high += FixedOne;
        }
    auto corner = [](const CrossSection& c, const FixedVec3& axis, int32_t offset) {
        return FixedVec3{c.x + MulFixed(axis.x, offset), c.y + MulFixed(axis.y, offset), 0};
    };
    FixedVec3 sLow = corner(a, w.startAxis, start.low), sHigh = corner(a, w.startAxis, start.high);
    FixedVec3 eLow = corner(b, w.endAxis, end.low), eHigh = corner(b, w.endAxis, end.high);
    int32_t lowLength = Length2D(eLow.x - sLow.x, eLow.y - sLow.y);
    int32_t highLength = Length2D(eHigh.x - sHigh.x, eHigh.y - sHigh.y);
    w.length = static_cast<int32_t>((int64_t(lowLength) + highLength) / 2);
    bool low = lowLength < highLength;
    w.startPoint = low ? sLow : sHigh;
    w.endPoint = low ? eLow : eHigh;
    // The bases are the offsets where the lateral fraction is 0. The spans run from low to high
    // even when the high edge is the base, so fractions are then zero or negative. Equal lengths
    // choose the high edge.
    startBase = low ? start.low : start.high;
    endBase = low ? end.low : end.high;
    int32_t sw = start.high - start.low, ew = end.high - end.low;
    w.startSpan = {MulFixed(w.startAxis.x, sw), MulFixed(w.startAxis.y, sw), 0};
    w.endSpan = {MulFixed(w.endAxis.x, ew), MulFixed(w.endAxis.y, ew), 0};
}

// Lateral and height curves of one sub-part, its flags and join kind.
void ComputeSubPart(SweptSurface& w, SubPart& s, int32_t startBase, int32_t endBase, int32_t sw, int32_t ew,
                    double startAngle, double endAngle) {
    const CrossSection& A = *w.startSectionPtr;
    const CrossSection& B = *w.endSectionPtr;
    // Value 32 is set in advance and taken away at the end if the chord test fails; value 16 is
    // cleared here and set again below when the end points coincide. Both are thus worked out
    // afresh on each placement.
    s.subFlags = static_cast<uint8_t>((s.subFlags | 32) & ~16);
    bool startLinked = (A.sectionFlags & 1) || A.GetPointGroup(w.startDirection, s.startIndex) != 0;
    bool endLinked = (B.sectionFlags & 1) || B.GetPointGroup(w.endDirection, s.endIndex) != 0;
    if (startLinked && endLinked) s.joinKind = 2;
    FixedVec3 pa = A.GetPointPosition(w.startDirection, s.startIndex);
    FixedVec3 pb = B.GetPointPosition(w.endDirection, s.endIndex);
    if (pa.x == pb.x && pa.y == pb.y && pa.z == pb.z) s.subFlags |= 16;
    int32_t so = A.GetPointOffset(w.startDirection, s.startIndex);
    int32_t eo = -B.GetPointOffset(w.endDirection, s.endIndex);
    // Offset to fraction of the width, in 16.16. With a range of -4 to 4 m and the high edge as
    // base, a sub-part at 0 gives (0 - 4) / 8 = -0.5, stored as -32768.
    int32_t a = static_cast<int32_t>((int64_t(so) - startBase) * 65536 / sw);
    int32_t b = static_cast<int32_t>((int64_t(eo) - endBase) * 65536 / ew);
    auto along = [&](int32_t f, bool atEnd) {
        const FixedVec3& p = atEnd ? w.endPoint : w.startPoint;
        const FixedVec3& span = atEnd ? w.endSpan : w.startSpan;
        return FixedVec3{p.x + MulFixed(f, span.x), p.y + MulFixed(f, span.y), 0};
    };
    // k0s to k0e is the way a point would travel if it kept the start fraction a for the whole
    // run, and k1s to k1e the same for the end fraction b. They give the frame's own motion at
    // each end, which the lateral slopes must allow for.
    FixedVec3 k0s = along(a, false), k0e = along(a, true), k1s = along(b, false), k1e = along(b, true);
    double k0x = (double(k0e.x) - k0s.x) / 65536, k0y = (double(k0e.y) - k0s.y) / 65536;
    double k1x = (double(k1e.x) - k1s.x) / 65536, k1y = (double(k1e.y) - k1s.y) / 65536;
    if (s.joinKind == 0) {
        double e0 = k0x * std::cos(startAngle) + k0y * std::sin(startAngle);
        double e1 = k1x * std::cos(endAngle) + k1y * std::sin(endAngle);
        // The limit, about 82.8 degrees, keeps the tangent used below under about 7.92 in size.
        double t0 = std::clamp<double>(A.GetPointTilt(w.startDirection, s.startIndex) + s.startTilt, -MaxTilt, MaxTilt);
        double t1 = std::clamp<double>(B.GetPointTilt(w.endDirection, s.endIndex) + s.endTilt, -MaxTilt, MaxTilt);
        // NaN gets through the clamp because its comparisons are false, and would otherwise spread
        // into the curve; infinities have already been limited.
        if (!std::isfinite(t0)) t0 = 0;
        if (!std::isfinite(t1)) t1 = 0;
        // The slope cancels the frame's drift along the section axis, so without tilt the curve
        // leaves square to the section, and tilt turns it from there. Dividing by the width in
        // metres makes it a fraction: a drift of 2 m over a width of 8 m gives c = -0.25, stored
        // as -16384. The sign at the other end differs because endAxis is reversed.
        double c = -(e0 + (t0 != 0 ? std::hypot(k0x, k0y) * std::tan(t0) : 0)) / (sw / 65536.0);
        double d = (e1 - (t1 != 0 ? std::hypot(k1x, k1y) * std::tan(t1) : 0)) / (ew / 65536.0);
        HermiteFixed(s.lateral, a, b, RoundToInt32(c * 65536), RoundToInt32(d * 65536));
    } else {
        HermiteFixed(s.lateral, a, b, int64_t(b) - a, int64_t(b) - a);
    }
    int32_t h0 = A.GetPointHeight(w.startDirection, s.startIndex);
    int32_t h1 = B.GetPointHeight(w.endDirection, s.endIndex);
    // The chord l runs from the start lateral position to the end one.
    double lx = (double(k1e.x) - k0s.x) / 65536, ly = (double(k1e.y) - k0s.y) / 65536;
    double l = std::hypot(lx, ly) * 65536;
    if (s.joinKind == 2) {
        HermiteFixed(s.height, h0, h1, int64_t(h1) - h0, int64_t(h1) - h0);
    } else {
        // Section slopes are rise per metre, while the curve needs rise per whole run of t, hence
        // the factor l: a slope of 0.1 on a 20 m chord becomes 2 m.
        double slope0 = double(A.GetPointSlope(w.startDirection, s.startIndex)) + s.startSlope;
        double slope1 = double(s.endSlope) - B.GetPointSlope(w.endDirection, s.endIndex);
        HermiteFixed(s.height, h0, h1, RoundToInt32(l * slope0), RoundToInt32(l * slope1));
    }
    // The chord must be longer than about 1 cm and point to the left of both section axes. A
    // sub-part that runs backwards through either section loses value 32, and
    // ComputeCollisionFlags then leaves its strips out.
    bool keep = l > 639 && Cross2(w.startAxis.x, w.startAxis.y, lx, ly) > 0 && Cross2(w.endAxis.x, w.endAxis.y, lx, ly) > 0;
    if (!keep) s.subFlags &= ~32;
}

// The step count is the mean length over segmentLength, at least 1. Short surfaces of one or two
// steps keep a single level for the whole range; longer ones lose detail at 64 m and, above 5
// steps, again at 256 m. n = 8 gives 8, 4, 2 and n = 4 gives 4, 1.
void MakeLevels(SweptSurface& w) {
    double steps = double(w.length) / 65536.0 / w.segmentLength;
    // A zero, tiny or broken step length would ask for millions of steps.
    int n = std::isfinite(steps) && steps < MaxSurfaceSteps ? static_cast<int>(std::lround(steps)) : MaxSurfaceSteps;
    if (n < 1) n = 1;
    for (LodLevel& l : w.lods) l = LodLevel{};
    int count = 0;
    w.lods[count++] = {-1, 0, 16384 * FixedOne, static_cast<int16_t>(n), 1};
    if (n > 2) {
        w.lods[0].distance = 64 * FixedOne;
        if (n > 5) w.lods[count++] = {-1, 0, 256 * FixedOne, static_cast<int16_t>(n / 2), 0};
        w.lods[count++] = {-1, 0, 16384 * FixedOne, static_cast<int16_t>(n > 3 ? n / 4 : 1), 0};
    }
    w.lodCount = static_cast<uint8_t>(count);
    w.scaleDistance = 0;
}

}  // namespace

void SweptSurface::Place() {
    WorldObject::Place();
    // These values stand if a section is missing: a zero sphere at the surface's own position,
    // with both collision bits cleared.
    zMin = zMax = 0;
    sphereCentre = {x, y, 0};
    sphereRadius = 0;
    if (!startSectionPtr || !endSectionPtr) {
        surfaceFlags &= ~0xC0;
        return;
    }
    CrossSection& A = *startSectionPtr;
    CrossSection& B = *endSectionPtr;
    if (surfaceFlags & 2) {
        if (B.sectionFlags & 1) {
            surfaceFlags &= ~2;
        } else {
            // This changes the end section itself, and must come before the angles and offsets are
            // read from it. An end section with sectionFlags value 1 is left as it is, and the
            // surface gives up its flag instead.
            B.heading = A.heading;
            B.points = A.points;
        }
    }
    x = static_cast<int32_t>((int64_t(A.x) + B.x) / 2);
    y = static_cast<int32_t>((int64_t(A.y) + B.y) / 2);
    double startAngle = A.heading + (startDirection != 1 ? PiDouble : 0.0);
    double endAngle = B.heading + (endDirection != 1 ? PiDouble : 0.0);
    startAxis = {RoundToInt32(std::cos(startAngle) * 65536), RoundToInt32(std::sin(startAngle) * 65536), 0};
    // Reversed so that sections facing each other get matching axes. With both headings 0,
    // startDirection 1 and endDirection other than 1, endAngle is pi and endAxis becomes (1, 0),
    // the same as startAxis.
    endAxis = {-RoundToInt32(std::cos(endAngle) * 65536), -RoundToInt32(std::sin(endAngle) * 65536), 0};
    EndRange start, end;
    int32_t startBase = 0, endBase = 0;
    ComputeEnds(*this, start, end, startBase, endBase);
    for (SubPart& s : subParts)
        ComputeSubPart(*this, s, startBase, endBase, start.high - start.low, end.high - end.low, startAngle, endAngle);
    MakeLevels(*this);
    if (!subParts.empty()) {
        // Mode 3 sets the box and the sphere's centre, and mode 4 measures the radius from that
        // centre, so their order matters. Both step along level 0 and need MakeLevels to have run.
        BuildLod(0, 3);
        BuildLod(0, 4);
    } else {
        WorldObject::Place();
        sphereCentre = {x, y, 0};
        // x and y are the midpoint of the two sections, so this radius reaches the origin of
        // either one.
        sphereRadius = Length2D(B.x - x, B.y - y);
    }
    ComputeCollisionFlags();
    ComputeStripBounds();
}

// Fills one box and steepest slope per strip, at the strip's own index. Without sub-parts or
// length the list stays empty, so its size must be checked before indexing by strip.
void SweptSurface::ComputeStripBounds() {
    stripBounds.clear();
    const int count = static_cast<int>(subParts.size());
    if (count == 0 || length <= 0) return;
    // The segment test places the rails from the path frame and the cubics, as here; the samples are close
    // enough (a fraction of a metre on any surface) that the test's margin covers the curve between them.
    constexpr int Samples = 64;
    const double sx = startPoint.x * FixedUnit, sy = startPoint.y * FixedUnit;
    const double cx = (double(endPoint.x) - startPoint.x) * FixedUnit, cy = (double(endPoint.y) - startPoint.y) * FixedUnit;
    const double s0x = startSpan.x * FixedUnit, s0y = startSpan.y * FixedUnit;
    const double dsx = (double(endSpan.x) - startSpan.x) * FixedUnit, dsy = (double(endSpan.y) - startSpan.y) * FixedUnit;
    // Works in doubles with t from 0 to 1. The coefficients are still 16.16 numbers, so the cubic
    // is evaluated as it stands and scaled to a fraction or metres once at the end.
    auto railAt = [&](const SubPart& p, double t, double& x, double& y, double& z) {
        const double lateral = ((p.lateral[0] * t + p.lateral[1]) * t + p.lateral[2]) * t + p.lateral[3];
        const double l = lateral * FixedUnit;
        x = sx + cx * t + (s0x + dsx * t) * l;
        y = sy + cy * t + (s0y + dsy * t) * l;
        z = (((p.height[0] * t + p.height[1]) * t + p.height[2]) * t + p.height[3]) * FixedUnit;
    };
    stripBounds.resize(strips.size());
    for (size_t i = 0; i < strips.size(); ++i) {
        StripBounds& b = stripBounds[i];
        const Strip& strip = strips[i];
        if (strip.subPartA >= count || strip.subPartB >= count) {
            // A strip naming a sub-part that does not exist still takes up its entry, which keeps
            // the later indices in step.
            b = {0, 0, 0, 0, 0, 0, 0};
            continue;
        }
        bool first = true;
        b.slope = 0;
        for (int rail = 0; rail < 2; ++rail) {
            const SubPart& p = subParts[rail == 0 ? strip.subPartA : strip.subPartB];
            // The last point starts again for each rail, so no slope is taken from the end of one
            // rail to the start of the other, while first is shared and makes the box cover both.
            double lastX = 0, lastY = 0, lastZ = 0;
            for (int k = 0; k <= Samples; ++k) {
                double x, y, z;
                railAt(p, double(k) / Samples, x, y, z);
                if (first) {
                    b = {x, x, y, y, z, z, 0};
                    first = false;
                }
                b.minX = std::min(b.minX, x);
                b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y);
                b.maxY = std::max(b.maxY, y);
                b.minZ = std::min(b.minZ, z);
                b.maxZ = std::max(b.maxZ, z);
                if (k > 0) {
                    const double ground = std::hypot(x - lastX, y - lastY);
                    const double rise = std::fabs(z - lastZ);
                    // A rail that stands still on the ground (a wall's foot at a point) rises without limit.
                    b.slope = std::max(b.slope, ground > 1e-6 ? rise / ground : 1e6);
                }
                lastX = x;
                lastY = y;
                lastZ = z;
            }
        }
    }
}

// Mode 0 makes the display mesh and modes 1 and 2 do nothing. Mode 3 measures the box and sphere
// centre; a higher mode measures the radius about the centre already stored.
void SweptSurface::BuildLod(int level, int mode) {
    if (level < 0 || level >= lodCount || subParts.empty() || !startSectionPtr || !endSectionPtr) return;
    if (mode <= 2) {
        if (mode != 0 || !gWorldServices.buildLodMesh) return;
        instance.reset(gWorldServices.buildLodMesh(*this, level));
        if (instance) SetInstanceRange(*instance, level);
        return;
    }
    int n = std::max<int>(lods[level].segments, 1);
    int64_t minX = 0, maxX = 0, minY = 0, maxY = 0, low = 0, high = 0;
    double largest = 0;
    bool first = true;
    for (int i = 0; i <= n; ++i) {
        // The last step lands exactly on FixedOne, where SubPartPosition gives the end section's
        // own point. Three segments give 0, 21845, 43690 and 65536.
        int32_t t = static_cast<int32_t>(int64_t(i) * FixedOne / n);
        for (int k = 0; k < static_cast<int>(subParts.size()); ++k) {
            FixedVec3 p = SubPartPosition(k, t);
            if (mode == 3) {
                // The box starts from a real point; starting from the zeros above would stretch it
                // to the world origin.
                if (first) {
                    minX = maxX = p.x;
                    minY = maxY = p.y;
                    low = high = p.z;
                    first = false;
                }
                minX = std::min<int64_t>(minX, p.x);
                maxX = std::max<int64_t>(maxX, p.x);
                minY = std::min<int64_t>(minY, p.y);
                maxY = std::max<int64_t>(maxY, p.y);
                low = std::min<int64_t>(low, p.z);
                high = std::max<int64_t>(high, p.z);
            } else {
                double dx = (double(p.x) - sphereCentre.x) / 65536, dy = (double(p.y) - sphereCentre.y) / 65536;
                double dz = (double(p.z) - sphereCentre.z) / 65536;
                largest = std::max(largest, dx * dx + dy * dy + dz * dz);
            }
        }
    }
    if (mode == 3) {
        boundsMinX = static_cast<int32_t>(minX);
        boundsMaxX = static_cast<int32_t>(maxX);
        boundsMinY = static_cast<int32_t>(minY);
        boundsMaxY = static_cast<int32_t>(maxY);
        zMin = static_cast<int32_t>(low);
        zMax = static_cast<int32_t>(high);
        sphereCentre = {static_cast<int32_t>((minX + maxX) / 2), static_cast<int32_t>((minY + maxY) / 2),
                        static_cast<int32_t>((low + high) / 2)};
    } else {
        sphereRadius = RoundToInt32(std::sqrt(largest) * 65536);
    }
}

// Rebuilds the derived bits from nothing, since TestSegmentMaterialClass runs it repeatedly with
// different strip flags. A strip with value 1 whose sub-parts both kept value 32 passes value 64
// to itself, both sub-parts and the surface. If it fails that test, a surface with value 1 gets
// value 128 instead.
void SweptSurface::ComputeCollisionFlags() {
    surfaceFlags &= ~0xC0;
    for (SubPart& s : subParts) s.subFlags &= ~64;
    int count = static_cast<int>(subParts.size());
    for (Strip& t : strips) {
        t.stripFlags &= ~64;
        if (!(t.stripFlags & 1)) continue;
        bool inside = t.subPartA < count && t.subPartB < count && (subParts[t.subPartA].subFlags & 32) &&
                      (subParts[t.subPartB].subFlags & 32);
        if (inside) {
            t.stripFlags |= 64;
            subParts[t.subPartA].subFlags |= 64;
            subParts[t.subPartB].subFlags |= 64;
            surfaceFlags |= 64;
        } else if (surfaceFlags & 1) {
            surfaceFlags |= 128;
        }
    }
}

// outside gives the distance by which a point lies beyond an end line; the start axis is negated
// so that positive means before the start. With the end line at y = 10 m and axis (1, 0), a point
// at y = 12 m is 2 m out and passes a margin of 3 m but not 1 m. Neither the sides nor the height
// are tested.
bool SweptSurface::MayTouch(int32_t px, int32_t py, int32_t margin) const {
    auto outside = [&](const FixedVec3& p, int32_t ex, int32_t ey) {
        return ((int64_t(py) - p.y) * ex - (int64_t(px) - p.x) * ey) >> 16;
    };
    return margin >= outside(endPoint, endAxis.x, endAxis.y) && margin >= outside(startPoint, -startAxis.x, -startAxis.y);
}

bool SweptSurface::HasMaterialClassStrips() const {
    if (!gWorldPtr) return false;
    const auto& table = gWorldPtr->materials;
    for (const Strip& t : strips) {
        if (t.material >= table.size()) continue;
        const TrackMaterial& m = table[t.material];
        // Must stay the same test as inClass in TestSegmentMaterialClass, or the two will disagree
        // about which strips belong to the class.
        if ((m.flags & 2) && !(m.textureFlags & 3)) return true;
    }
    return false;
}

// Lends value 1 to strips of the material class and takes it from the others, for up to 256
// strips, so the ordinary segment test sees that class. The surface's flags are altered while it
// runs, so nothing else may read them meanwhile.
int SweptSurface::TestSegmentMaterialClass(const FixedVec3& a, const FixedVec3& v, SurfaceHit& hit) {
    if (!gWorldPtr) return 0;
    const auto& table = gWorldPtr->materials;
    uint8_t saved[256];
    size_t count = std::min<size_t>(strips.size(), 256);
    for (size_t i = 0; i < count; ++i) {
        Strip& t = strips[i];
        saved[i] = t.stripFlags;
        bool inClass = t.material < table.size() && (table[t.material].flags & 2) && !(table[t.material].textureFlags & 3);
        t.stripFlags = static_cast<uint8_t>(inClass ? (t.stripFlags | 1) : (t.stripFlags & ~1));
    }
    ComputeCollisionFlags();
    int result = TestSegment(a, v, hit, nullptr);
    for (size_t i = 0; i < count; ++i) strips[i].stripFlags = saved[i];
    // Restoring the strips is not enough: the derived bits on sub-parts and surface still describe
    // the class test until they are rebuilt.
    ComputeCollisionFlags();
    return result;
}
