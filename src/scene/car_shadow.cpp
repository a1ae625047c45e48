// Tubes and point markers: the circle tables, the ring of one tube, and the car's mass lines drawn as tubes.
#include "scene/car_shadow.h"

#include <cmath>

#include "core/fixed_math.h"
#include "core/vector_maths.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/immediate_batches.h"
#include "graphics/render_object.h"
#include "graphics/transforms.h"
#include "vehicle/car.h"

// Turns a car's mass lines into shaded tubes, and single points into discs, as vertices of the 3D
// batch. DrawCarTubes resolves the ends of each line to wheel hub points or model points, picks
// the detail by distance and passes them to DrawTube, which gets the cross-section from
// MakeTubeRing and joins both ends with quads. The circle tables are shared by tubes and discs and
// are filled on first use. DrawCarTubes begins and flushes its own batch, while DrawTube and
// DrawPointMarker only add to one, so a direct caller must have begun it.
CircleTables gCircleTables;

namespace {

using vecmath::Add;
using vecmath::Cross;
using vecmath::MakeUnit;
using vecmath::Scale;
using vecmath::Sub;
using vecmath::ToFixed;
using vecmath::ToMetres;

// Entry of angle index k (0 = 0 degrees, 1 = 45 ...): the tables hold 45 .. 360, so 0 is the last entry.
int Entry(int k) { return (k + 7) % 8; }

// Rotates only. Normals need no more, and DrawTube adds the placement's position itself for
// points.
FloatVec3 Turn(const FixedPlacement& p, const FloatVec3& v) {
    FloatVec3 out;
    float* o = &out.x;
    for (int i = 0; i < 3; ++i)
        o[i] = FixedMetres(p.matrix.m[i][0]) * v.x + FixedMetres(p.matrix.m[i][1]) * v.y +
               FixedMetres(p.matrix.m[i][2]) * v.z;
    return out;
}

}  // namespace

void BuildWheelCircleTables() {
    for (int i = 0; i < 8; ++i) {
        const double t = (i + 1) * PiDouble / 4, c = std::cos(t), s = std::sin(t);
        // Sine and cosine are never both zero, so the length cannot be zero. At 45 degrees the
        // vector (1.414, 0.354) has length 1.458, which gives a unit normal of about (0.970,
        // 0.243).
        const double n = std::sqrt(4 * c * c + 0.25 * s * s);
        gCircleTables.sine[i] = RoundToInt32(s * 65536.0);
        gCircleTables.cosine[i] = RoundToInt32(c * 65536.0);
        gCircleTables.flatY[i] = RoundToInt32(0.5 * s / n * 65536.0);
        gCircleTables.flatX[i] = RoundToInt32(2 * c / n * 65536.0);
    }
}

bool MakeTubeRing(const FloatVec3& a, const FloatVec3& b, float r, bool flat, bool fine, TubeRing& out) {
    out.offsets.clear();
    out.normals.clear();
    // The last cosine is that of 360 degrees, 65536 once built, so a zero there means the tables
    // are still empty.
    if (gCircleTables.cosine[7] == 0) BuildWheelCircleTables();
    FloatVec3 d = Sub(b, a);
    if (!MakeUnit(d)) return false;
    // The reference axis changes at about 45 degrees from z, so it is never near parallel to the
    // tube and the cross product keeps a length of roughly 0.7 or more.
    const FloatVec3 ref = std::fabs(d.z) >= 46431.0f / 65536.0f ? FloatVec3{0, 1, 0} : FloatVec3{0, 0, 1};
    FloatVec3 u1 = Cross(d, ref);
    if (!MakeUnit(u1)) return false;
    const FloatVec3 u2 = Cross(d, u1);
    FloatVec3 P = Scale(u2, r), Q = Scale(u1, r);
    if (flat) {
        P = Scale(u2, 0.5f * r);
        Q = Scale(u1, 2 * r);
        // Guards the division below. It also turns down every steep flat tube: with y as the
        // reference axis, u1 has no y part at all.
        if (std::fabs(Q.y) < 1.0f / 256) return false;
        // The wide axis is laid along y and lengthened so that its extent across the tube stays
        // the same: Q = (0.03, 0.04, 0), of length 0.05, becomes y = 0.0025 / 0.04 = 0.0625, whose
        // part along the old Q is again 0.05.
        Q = {0, (Q.x * Q.x + Q.y * Q.y) / Q.y, 0};
    }
    const int count = fine ? 8 : 4;
    for (int i = 0; i < count; ++i) {
        const int k = fine ? i : 2 * i + 1;  // coarse: 45, 135, 225, 315 degrees
        const int e = Entry(k);
        const float c = FixedMetres(gCircleTables.cosine[e]), s = FixedMetres(gCircleTables.sine[e]);
        out.offsets.push_back(Add(Scale(P, c), Scale(Q, s)));
        // The factors are swapped against the offsets, as an ellipse's normal requires: an offset
        // of (0.5 cos, 2 sin) has a normal along (2 cos, 0.5 sin).
        out.normals.push_back(flat ? Add(Scale(u2, FixedMetres(gCircleTables.flatX[e])),
                                         Scale(u1, FixedMetres(gCircleTables.flatY[e])))
                                   : Add(Scale(u2, c), Scale(u1, s)));
    }
    return true;
}

bool DrawTube(const FixedPlacement& view, const FixedVec3& a, const FixedVec3& b, float radius, bool flat, bool fine) {
    // An orthographic view draws its tubes 1000 m further along the view axis; the caller's placement is a copy.
    FixedPlacement p = view;
    if (gOrthoViewScale) p.position.z += 1000 << 16;
    TubeRing ring;
    const FloatVec3 fa = ToMetres(a), fb = ToMetres(b);
    // Nothing has been added to the batch yet, so a refused tube leaves it untouched.
    if (!MakeTubeRing(fa, fb, radius, flat, fine, ring)) return false;
    const FloatVec3 at = ToMetres(p.position);
    int first[2] = {-1, -1}, previous[2] = {-1, -1};
    for (size_t i = 0; i < ring.offsets.size(); ++i) {
        const FloatVec3 n = Turn(p, ring.normals[i]);
        const int32_t nn[3] = {RoundToInt32(n.x * 65536.0), RoundToInt32(n.y * 65536.0), RoundToInt32(n.z * 65536.0)};
        // Both ends of a ring position share this colour, so the shading changes around the tube
        // but not along it.
        const uint32_t colour = LightNormalHighlight(nn);
        const FloatVec3 qa = Add(at, Turn(p, Add(fa, ring.offsets[i])));
        const FloatVec3 qb = Add(at, Turn(p, Add(fb, ring.offsets[i])));
        const int va = Add3DVertex(qa.x, qa.y, qa.z, 0, 0, colour);
        const int vb = Add3DVertex(qb.x, qb.y, qb.z, 0, 0, colour);
        if (previous[0] >= 0) Add3DQuad(previous[0], va, vb, previous[1]);
        else first[0] = va, first[1] = vb;
        previous[0] = va;
        previous[1] = vb;
    }
    // Closes the ring from the last position back to the first, in the same corner order as the
    // other quads. The tube's ends stay open.
    Add3DQuad(previous[0], first[0], first[1], previous[1]);
    return true;
}

void DrawPointMarker(const FloatVec3& point, float radius, uint32_t colour) {
    if (gCircleTables.cosine[7] == 0) BuildWheelCircleTables();
    FloatVec3 D = point;
    // A point at the eye has no direction to face, so nothing is drawn.
    if (!MakeUnit(D)) return;
    // Perpendicular to D, since D.x * D.y - D.y * D.x = 0. It vanishes when the point lies
    // straight along z, where the x axis serves instead.
    FloatVec3 e1 = {D.y, -D.x, 0};
    if (!MakeUnit(e1)) e1 = {1, 0, 0};
    const FloatVec3 e2 = Cross(D, e1);
    const int centre = Add3DVertex(point.x, point.y, point.z, 0, 0, colour);
    int rim[8];
    for (int k = 0; k < 8; ++k) {
        const int e = Entry(k);
        const float c = FixedMetres(gCircleTables.cosine[e]), s = FixedMetres(gCircleTables.sine[e]);
        const FloatVec3 q = Add(point, Scale(Add(Scale(e1, c), Scale(e2, s)), radius));
        rim[k] = Add3DVertex(q.x, q.y, q.z, 0, 0, colour);
    }
    for (int k = 0; k < 8; ++k) Add3DTriangle(centre, rim[k], rim[(k + 1) % 8]);
}

int DrawCarTubes(Car& car, const FixedPlacement& view, bool all, float L, float upFactor) {
    // Hub points: the two ends (centre -/+ half the tyre's width along the axle) and the centre of each wheel.
    FixedVec3 hubs[12] = {};
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        const Wheel& w = car.wheels[i];
        const int axle = w.axleIndex == 1 ? 1 : 0;
        if (!(car.definitionFlags & (axle == 0 ? 0x1000u : 0x800u))) continue;
        const float half = car.axles[axle].tyreWidth * 0.5f;
        const FloatVec3 c = Add(Add(w.attachmentOffset, w.centreOffset), {0, 0, car.axles[axle].tyreRadius});
        // Slots 0 to 3 hold the ends of axle 0's wheels and 4 to 7 those of axle 1, the -x end
        // first in each pair; 8 to 11 hold the centres.
        const int base = axle == 0 ? (w.side > 0.5f ? 2 : 0) : (w.side > 0.5f ? 6 : 4);
        const int centre = axle == 0 ? (w.side > 0.5f ? 9 : 8) : (w.side > 0.5f ? 11 : 10);
        hubs[base] = ToFixed(Sub(c, {half, 0, 0}));
        hubs[base + 1] = ToFixed(Add(c, {half, 0, 0}));
        hubs[centre] = ToFixed(c);
    }
    // A negative end names one hub slot for the tube and one for its mirror tube.
    static constexpr int Slots[6][2] = {{7, 5}, {6, 4}, {3, 1}, {2, 0}, {11, 10}, {9, 8}};  // -1 .. -6
    auto end = [&](int index, bool mirror, FixedVec3& out) {
        if (index < 0) {
            if (index < -6) return false;
            // For example, -5 reads row 4: slot 11 for the tube and slot 10 for its mirror, the
            // two wheel centres of axle 1.
            out = hubs[Slots[-index - 1][mirror ? 1 : 0]];
            return true;
        }
        if (size_t(index) >= car.modelPoints.size()) return false;
        const ModelPointRecord& p = car.modelPoints[size_t(index)];
        out = {mirror ? -p.x : p.x, p.y, p.z};
        return true;
    };
    const bool flattened = car.carType == 4 || car.carType == 10;
    int drawn = 0;
    bool begun = false;
    const gfx::Matrix savedView = gTransforms.view;
    for (const CarMassLine& line : car.massLines) {
        if (!all && !(line.flags & 1)) continue;
        const float r = line.radius;
        if (!(r > 0)) continue;
        const bool hubRound = line.first <= -5 || line.second <= -5;
        const bool oneNegative = line.first != line.second && (line.first < 0 || line.second < 0);
        // The flattened section is 0.5 r by 2 r, and upFactor blends between them: 0 gives 0.5 r
        // and 1 gives 2 r.
        const float reach = oneNegative && flattened && !hubRound ? r * (1.5f * upFactor + 0.5f) : r;
        // With a reach of 0.02 m a tube is drawn below 36 m and gets its eight-sided ring below 6
        // m.
        if (!(L < 1800 * reach)) continue;
        const bool fine = L < 300 * reach;
        const bool flat = oneNegative && flattened && !hubRound;
        FixedVec3 a, b, ma, mb;
        if (!end(line.first, false, a) || !end(line.second, false, b)) continue;
        if (!begun) {
            // DrawTube already places its vertices in view axes, so the view transform must not be
            // applied again. This waits for the first line whose ends resolve, so a car without
            // one changes no state.
            ResetViewTransform();
            Begin3DBatch(gBuiltIn.plainWhite, 0, 0);
            begun = true;
        }
        if (line.first == line.second) {
            // A cross bar from the point to its mirror image.
            end(line.first, true, mb);
            // The result needs no test, as the same index has just been resolved. A point on the
            // car's centre plane is its own mirror image, and DrawTube then returns false and adds
            // 0.
            drawn += DrawTube(view, a, mb, r, false, fine);
            continue;
        }
        drawn += DrawTube(view, a, b, r, flat, fine);
        if (end(line.first, true, ma) && end(line.second, true, mb)) drawn += DrawTube(view, ma, mb, r, flat, fine);
    }
    if (begun) {
        // The batch is flushed while the reset view is still set; restoring the saved view first
        // would transform the vertices a second time.
        Flush3DBatch();
        SetViewTransform(savedView);
    }
    return drawn;
}
