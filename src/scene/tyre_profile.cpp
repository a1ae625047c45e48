// Tyre and rim profiles: derived tyre figures, profile points and faces with their shading, and the rim sweep.
#include "scene/tyre_profile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <strings.h>

#include "core/fixed_math.h"
#include "vehicle/car_profile_curve.h"

namespace {

// Turns the measures of a wheel into a cross-section and then into geometry. Points are given by
// lateral, the place along the axle, and distance, the radius from it, both in metres.
// BuildTyreProfile must run first, as it sets the tyre and crown radius that ShapeOf reads;
// BuildWheelProfile then fills the points, faces and normals, tyre entries before rim entries.
// BuildRimMesh sweeps the rim part round the axle, while DeformTyreRing bends the tyre points of
// one ring against a plane. The fixed point and face numbers are shared by these functions and
// must change together.
bool IsDarkGrey(const uint8_t c[4]) { return std::memcmp(c, TyreDarkGrey, 3) == 0; }

// A zero vector is left as it is, which avoids a division by zero for faces without length.
void Unit(float& a, float& b) {
    float l = std::sqrt(a * a + b * b);
    if (l > 0) {
        a /= l;
        b /= l;
    }
}

// The shape values of step 1, shared by the derived values and the points.
struct Shape {
    // Half of the tyre outline: e and t place the crown points (lateral, distance), c and f the
    // tread edges. b is the distance of the shoulder at full half width, d that of the sidewall
    // point nearer the rim.
    float t, e, f, c, b, d;
};

Shape ShapeOf(const WheelDescriptionData& d, bool round) {
    const float W = d.tyreWidth, A = W * 0.5f, R = d.tyreRadius, C = d.crownRadius, w = d.rimRadius + 0.015f;
    Shape s{};
    if (round) {
        // Points on a circle of radius C that touches R, at 9, 27 and 45 degrees: 0.1564 is sin 9
        // and 0.0123 is 1 - cos 9. At 45 degrees the lateral is 0.7071 * C, which equals A because
        // C is 1.4142 * A.
        s.t = R - 0.0123f * C;
        s.e = 0.1564f * C;
        s.f = R - 0.109f * C;
        s.c = 0.4539f * C;
        s.b = R - 0.2929f * C;
        s.d = w + (s.b - w) / 2;
    } else {
        s.t = R;
        s.f = R - 0.02f * W;
        // For W = 0.2, R = 0.3 and rimRadius = 0.2: w = 0.215, f = 0.296, k = 0.0243, b = 0.2717,
        // c = 0.0757 and d = 0.2393, or 0.2251 with noBulge.
        const float k = 0.3f * (s.f - w);
        s.b = s.f - k;
        s.c = A - k;
        s.e = s.c / 3;
        s.d = d.noBulge ? w + (s.f - w) * 0.125f : w + k;
    }
    return s;
}

}  // namespace

int DefaultSectionCount(int replication) {
    static constexpr int Table[21] = {30, 27, 28, 30, 30, 28, 28, 27, 30, 30, 30, 26, 28, 30, 28, 30, 27, 30, 30, 30, 30};
    // Replications 2 to 22 index the table from 0; others get 30. Many counts are multiples of the
    // replication, such as 27 for 3, 28 for 7 and 26 for 13, but 11 gets 30.
    return replication >= 2 && replication <= 22 ? Table[replication - 2] : 30;
}

void BuildTyreProfile(WheelDescriptionData& d, float lateralOffset, const CarProfileCurve*, bool roundShoulder,
                      bool baseFlag, float firstTyreValue) {
    (void)baseFlag;
    const float W = d.tyreWidth, A = W * 0.5f, w = d.rimRadius + 0.015f;
    d.roundShoulder = roundShoulder ? 1 : 0;
    // The aspect ratio is a fraction, not a percentage: 0.5 * 0.2 + 0.2 gives a radius of 0.3.
    d.tyreRadius = d.aspectRatio * W + d.rimRadius;
    const float R = d.tyreRadius;
    if (roundShoulder) {
        d.crownRadius = 1.4142f * A;
    } else {
        const float o = 0.02f * W, f = R - o, k = 0.3f * (f - w);
        // Radius of the circle through the tread centre and both shoulders, from its rise o + k
        // over the half chord A. With a rise of 0.0283 and A = 0.1 it is about 0.191. A rise of
        // zero or less gives 0 instead of a division by zero.
        d.crownRadius = (o + k) > 0 ? ((o + k) * (o + k) + A * A) / (2 * (o + k)) : 0.0f;
    }
    // Has to follow the two radii above, since ShapeOf reads both from d.
    const Shape s = ShapeOf(d, roundShoulder);
    d.contactWidth = 2 * s.c;
    // A shoulder at or below w would put zero or a negative number under the root, so the value is
    // 0 then.
    d.physicsValues[0] = s.b - w > 0 ? firstTyreValue * W / std::sqrt(s.b - w) : 0.0f;
    d.physicsValues[1] = 2 * PiFloat * std::sqrt(std::max(0.0f, d.crownRadius * R));
    d.physicsValues[2] = 3000 * std::sqrt(std::max(0.0f, R * W));
    const float side = A + lateralOffset;
    // From the wheel's origin to the far corner of the tyre, in 16.16: R = 0.3 and side = 0.1 give
    // 0.3162, stored as 20724.
    d.boundingRadius = int32_t(std::lround(std::sqrt(R * R + side * side) * 65536.0));
    // At this distance the half width A fills 30 degrees, so the whole width fills 60: A = 0.1
    // gives 0.1732. The second value is measured a tyre radius further out.
    const float d1 = A / std::tan(30.0f * PiFloat / 180.0f);
    d.detailDistances[0] = int32_t(std::lround(d1 * 65536.0));
    d.detailDistances[1] = int32_t(std::lround((R + d1) * 65536.0));
}

void InitProfilePoint(ProfilePoint& p, const ProfileShading& sh, float lateral, float distance,
                      const uint8_t colour[4], float v, uint8_t kind, uint8_t first, uint8_t second) {
    // The reset also zeroes the normal, which BuildWheelProfile later adds to.
    p = ProfilePoint{};
    p.lateral = lateral;
    p.distance = distance;
    p.v = v;
    p.kind = kind;
    p.neighbours[0] = first;
    p.neighbours[1] = second;
    std::memcpy(p.colour, colour, 4);
    if (!sh.on) return;
    const float L = sh.halfWidth > 0 ? sh.halfWidth : 1.0f, q = sh.strength, x = lateral;
    float g;
    if (sh.gradient) {
        // The gradient runs from one side to the other: dark grey goes from 0 at -L to 1 at +L,
        // other colours stay at 1 - q on the negative side and rise to 1 at +L.
        g = IsDarkGrey(colour) ? (L + x) / (2 * L) : (x < 0 ? 1 - q : 1 - q + q * x / L);
    } else {
        if (IsDarkGrey(colour)) return;
        // Symmetric shading, darkest in the middle: with q = 0.4, L = 0.1 and x = 0.05, g is 0.6 +
        // 0.2 = 0.8 and a channel of 200 becomes 160. Dark grey is left alone in this mode.
        g = 1 - q + q * std::fabs(x) / L;
    }
    // Points beyond L can give g below 0 or above 1. The first turn black, the second keep their
    // colour, so shading never brightens. The fourth byte is not scaled.
    if (g < 0.01f) {
        p.colour[0] = p.colour[1] = p.colour[2] = 0;
    } else if (g < 0.99f) {
        for (int i = 0; i < 3; ++i) p.colour[i] = uint8_t(std::clamp(std::lround(colour[i] * g), 0L, 255L));
    }
}

bool BuildWheelProfile(WheelDescriptionData& d, const CarProfileCurve* rim, bool round, bool baseFlag,
                       bool gradientMode) {
    const float W = d.tyreWidth, A = W * 0.5f, w = d.rimRadius + 0.015f;
    const float L = d.rimWidth / 2 + 0.005f + d.rimEdgeWidening * 0.001f;
    const float uh = d.rimWidth / 2 + 0.005f;
    const float mr = d.rimRadius - d.rimInset * 0.001f;
    const float a = std::max(A, L);
    const Shape s = ShapeOf(d, round);
    // Start of the tread's strip in v, which is an eighth high: type 4 runs from 0.5 to 0.625.
    // Types up to 3 start at 0.125 or 0, depending on baseFlag.
    const float G = d.tyreType > 3 ? d.tyreType * 0.125f : (baseFlag ? 0.125f : 0.0f);
    ProfileShading sh;
    sh.on = true;
    sh.strength = d.rimShading * 0.1f;
    sh.halfWidth = L;
    sh.gradient = gradientMode;
    const bool nb = d.noBulge != 0;
    const uint8_t* K = TyreNearBlack;
    const uint8_t* D = TyreDarkGrey;
    ProfilePoint* P = d.points;
    // The kind decides later treatment: 0 is swept by BuildRimMesh, 1 is not moved by
    // DeformTyreRing, 2 takes its normal from the line between its two neighbours, and 3 averages
    // its faces. Without a bulge, points 1 and 6 become kind 1 and stay put.
    const uint8_t side = nb ? 1 : 2;
    InitProfilePoint(P[0], sh, -L, w, K, 0.125f, 1, 0, 0);
    InitProfilePoint(P[1], sh, -a, s.d, D, 0.125f, side, 0, 8);
    InitProfilePoint(P[2], sh, -s.c, s.f, D, G + 0.0125f, 3, 0, 0);
    InitProfilePoint(P[3], sh, -s.e, s.t, D, G + 0.045f, 3, 0, 0);
    InitProfilePoint(P[4], sh, s.e, s.t, D, G + 0.08f, 3, 0, 0);
    InitProfilePoint(P[5], sh, s.c, s.f, D, G + 0.1125f, 3, 0, 0);
    InitProfilePoint(P[6], sh, a, s.d, D, 0.125f, side, 9, 7);
    InitProfilePoint(P[7], sh, L, w, K, 0.125f, 1, 0, 0);
    // A round shoulder names the point itself as a neighbour, so its normal comes from the
    // sidewall segment alone; otherwise the line runs on to the tread edge and smooths the corner.
    InitProfilePoint(P[8], sh, -A, s.b, D, 0.125f, 2, 1, round ? 8 : 2);
    InitProfilePoint(P[9], sh, A, s.b, D, 0.125f, 2, round ? 9 : 5, 6);
    // Points 10 and 11 lie exactly on 8 and 9 but carry the tread's v, as one point cannot hold
    // both texture places.
    InitProfilePoint(P[10], sh, -A, s.b, D, G, 2, round ? 10 : 1, 2);
    InitProfilePoint(P[11], sh, A, s.b, D, G + 0.125f, 2, round ? 5 : 5, round ? 11 : 6);
    int count = 12;
    if (nb) {
        // Copies of points 1 and 6 for the faces next to the rim, so that those do not share
        // normals with the sidewall and the corner stays sharp.
        InitProfilePoint(P[12], sh, -a, s.d, D, 0.125f, 1, 0, 0);
        InitProfilePoint(P[13], sh, a, s.d, D, 0.125f, 1, 0, 0);
        count = 14;
    }
    // The rim points.
    const int O = count;
    uint8_t rimColour[4];
    std::memcpy(rimColour, RimDefaultColour, 4);
    if (rim && !rim->groups.empty()) {
        const ObjectGroup& g = rim->groups[0];
        rimColour[0] = g.red, rimColour[1] = g.green, rimColour[2] = g.blue, rimColour[3] = g.flags;
    }
    const uint8_t black[4] = {0, 0, 0, 0};
    const uint8_t* inner = rim && (rim->flags & ProfileInnerBlack) ? black : rimColour;
    // The first four rim points have fixed places: O and O + 1 are the outer edges, O + 2 and O +
    // 3 the edges of the outline. The outline code below relies on that.
    InitProfilePoint(P[O], sh, -L, w, inner, 0.125f, 0, 0, 0);
    InitProfilePoint(P[O + 1], sh, L, w, rimColour, 0.125f, 0, 0, 0);
    InitProfilePoint(P[O + 2], sh, -uh, mr, inner, 0.125f, 0, 0, 0);
    InitProfilePoint(P[O + 3], sh, uh, mr, rimColour, 0.125f, 0, 0, 0);
    count = O + 4;
    const float lip = d.rimLipDepth * 0.001f;
    if (d.rimLipDepth) {
        InitProfilePoint(P[O + 4], sh, -L, w - lip, inner, 0.125f, 0, 0, 0);
        InitProfilePoint(P[O + 5], sh, L, w - lip, rimColour, 0.125f, 0, 0, 0);
        count = O + 6;
    }
    // Also the number of tyre points, 12 or 14, which DeformTyreRing uses as its limit.
    d.firstRimPoint = O;

    // Faces.
    ProfileFace* F = d.faces;
    int faces = 0;
    // Returns false once the array is full, which ends the outline loop below.
    auto face = [&](int p, int q) {
        if (faces >= MaxProfileFaces) return false;
        F[faces] = ProfileFace{};
        F[faces].first = p;
        F[faces].second = q;
        ++faces;
        return true;
    };
    // These nine tyre faces must stay first and nine in number, because BuildRimMesh starts at
    // face 9. They run from negative to positive lateral, which makes their normals point
    // outwards.
    face(0, nb ? 12 : 1);
    face(1, 8);
    face(10, 2);
    face(2, 3);
    face(3, 4);
    face(4, 5);
    face(5, 11);
    face(9, 6);
    face(nb ? 13 : 6, 7);
    if (d.rimLipDepth) {
        face(O + 2, O + 4);
        face(O + 5, O + 3);
        face(O + 4, O);
        face(O + 1, O + 5);
    } else {
        face(O + 2, O);
        face(O + 1, O + 3);
    }

    // The car's rim outline.
    bool fits = true;
    if (rim && rim->PointCount() >= 2) {
        const auto& pts = rim->points;
        int spokeGroup = -1;
        bool onAxle = false;
        for (const auto& q : pts) onAxle = onAxle || q.y == 0;
        // Only an outline that touches the axle can have a spoke group. Its points are left
        // unshaded, and the last group with the name counts.
        if (onAxle)
            for (size_t g = 0; g < rim->groups.size(); ++g)
                if (strncasecmp(rim->groups[g].name, "M2spoke", sizeof rim->groups[g].name) == 0) spokeGroup = int(g);
        const float x0 = pts[0].x, x1 = pts[1].x, xc = (x0 + x1) / 2;
        // Centres the outline and scales it so that point 0 lands at -uh and point 1 at +uh: x
        // values of -2 and 4 with uh = 0.1 give a centre of 1 and a scale of 0.0333. Equal x
        // values give scale 0.
        const float xs = x1 != xc ? uh / (x1 - xc) : 0.0f;
        // Points made for outline points: (outline index, smoothing key, group) -> profile index.
        struct Made {
            int outline, key, group, index;
        };
        std::vector<Made> made;
        for (const CarProfileLink& link : rim->links) {
            // A link with an unknown group is skipped without failing the profile, unlike a bad
            // point index further down.
            if (link.group < 0 || size_t(link.group) >= rim->groups.size()) continue;
            const ObjectGroup& g = rim->groups[size_t(link.group)];
            const uint8_t gc[4] = {g.red, g.green, g.blue, g.flags};
            ProfileShading segment = sh;
            segment.on = link.group != spokeGroup;
            int ends[2];
            bool ok = true;
            for (int e = 0; e < 2 && ok; ++e) {
                const int o = e == 0 ? link.first : link.second;
                if (o < 0 || o >= rim->PointCount()) {
                    ok = false;
                    break;
                }
                // Outline points 0 and 1 are the fixed points O + 2 and O + 3. Links with key 0 in
                // group 0 share them; others get a copy with their own colour and normal.
                if (o <= 1) {
                    const int base = O + 2 + o;
                    if (link.smoothingKey == 0 && link.group == 0) {
                        ends[e] = base;
                        continue;
                    }
                    if (count >= MaxProfilePoints) {
                        ok = false;
                        break;
                    }
                    InitProfilePoint(P[count], segment, P[base].lateral, P[base].distance, gc, 0.125f, 0, 0, 0);
                    ends[e] = count++;
                    continue;
                }
                int found = -1;
                // A point is shared only within the same key and group. A different key makes a
                // second point in the same place, so the normals do not mix and a crease appears.
                for (const Made& m : made)
                    if (m.outline == o && m.key == link.smoothingKey && m.group == link.group) found = m.index;
                if (found < 0) {
                    if (count >= MaxProfilePoints) {
                        ok = false;
                        break;
                    }
                    const auto& q = pts[size_t(o)];
                    // An outline y of 4 corresponds to the radius mr, and 0 lies on the axle.
                    InitProfilePoint(P[count], segment, (q.x - xc) * xs, q.y * mr / 4, gc, 0.125f, 0, 0, 0);
                    made.push_back({o, link.smoothingKey, link.group, count});
                    found = count++;
                }
                ends[e] = found;
            }
            if (!ok || !face(ends[0], ends[1])) {
                // Running out of room or a bad point index ends the outline, but what was made so
                // far is kept, counted and given normals; the caller learns of it from the result.
                fits = false;
                break;
            }
        }
    }
    d.pointCount = count;
    d.faceCount = faces;

    // Normals.
    for (int i = 0; i < faces; ++i) {
        ProfileFace& f = F[i];
        const ProfilePoint &pa = P[f.first], &pb = P[f.second];
        // The segment's direction turned a quarter turn: a tread face with equal distances gets
        // (0, 1), away from the axle. Each face adds a unit vector, so long and short faces weigh
        // the same at a shared point.
        float nl = -(pb.distance - pa.distance), nr = pb.lateral - pa.lateral;
        Unit(nl, nr);
        f.normal[0] = nl;
        f.normal[1] = nr;
        for (ProfilePoint* p : {&P[f.first], &P[f.second]}) {
            p->normal[0] += nl;
            p->normal[1] += nr;
        }
    }
    for (int i = 0; i < count; ++i) {
        ProfilePoint& p = P[i];
        // Replaces the sum from the faces; the points at one shoulder can so agree or differ as
        // their neighbours say.
        if (p.kind == 2) {
            const ProfilePoint &n = P[p.neighbours[0]], &m = P[p.neighbours[1]];
            p.normal[0] = -(m.distance - n.distance);
            p.normal[1] = m.lateral - n.lateral;
        }
        Unit(p.normal[0], p.normal[1]);
    }
    return fits;
}

void BuildRimMesh(const WheelDescriptionData& d, WheelPartObject& rim, int n, const ObjectModel* wheelModel,
                  float s, Material* material) {
    RenderObject& o = rim.object;
    // The old geometry goes first, so the early returns leave an empty object without a batch.
    o.FreeGeometry();
    o.vertices.clear();
    o.triangles.clear();
    o.batches.clear();
    if (n < 1) return;
    // Maps a profile index to its place among the points of kind 0, or -1 for the tyre's points.
    std::vector<int> number(size_t(d.pointCount), -1);
    std::vector<int> kindZero;
    for (int i = 0; i < d.pointCount; ++i)
        if (d.points[i].kind == 0) {
            number[size_t(i)] = int(kindZero.size());
            kindZero.push_back(i);
        }
    const int Q = int(kindZero.size());
    // Triangle indices are 16-bit, so a larger sweep is refused; 30 sections of 20 points make 600
    // vertices.
    if (Q == 0 || n * Q > 65535) return;
    // Sized once before the vertices are made, as they keep pointers into it; resizing it later
    // would leave those dangling.
    rim.colours.assign(size_t(Q), ObjectGroup{});
    for (int q = 0; q < Q; ++q) {
        const ProfilePoint& p = d.points[kindZero[size_t(q)]];
        ObjectGroup& g = rim.colours[size_t(q)];
        g.red = p.colour[0], g.green = p.colour[1], g.blue = p.colour[2];
        g.flags = 0;
    }
    // The flat projection of the wheel model's first mapping and surface.
    double uMin = 0, vMin = 0, U = 64, V = 64, uScale = 64, vScale = 64, uOffset = 0, vOffset = 0;
    if (wheelModel && !wheelModel->mappings.empty()) {
        const TextureMapping& m = wheelModel->mappings[0];
        uMin = m.uMin * double(s);
        vMin = m.vMin * double(s);
        // At least 64, so an empty mapping range cannot cause a division by zero.
        U = std::max(64.0, double(s) * (double(m.uMax) - m.uMin));
        V = std::max(64.0, double(s) * (double(m.vMax) - m.vMin));
    }
    if (wheelModel && !wheelModel->surfaces.empty()) {
        const ObjectSurface& f = wheelModel->surfaces[0];
        uScale = f.uScale, vScale = f.vScale, uOffset = f.uOffset, vOffset = f.vOffset;
    }
    o.vertices.resize(size_t(n) * size_t(Q));
    for (int k = 0; k < n; ++k) {
        // Section k is turned by -k / n of a full turn; distance and radial normal are spread over
        // y and z, while lateral stays on x.
        const double th = -k * 2.0 * 3.14159265358979323846 / n;
        const double c = std::cos(th), sn = std::sin(th);
        for (int q = 0; q < Q; ++q) {
            const ProfilePoint& p = d.points[kindZero[size_t(q)]];
            BuildVertex& v = o.vertices[size_t(k) * size_t(Q) + size_t(q)];
            v = BuildVertex{};
            v.position = {int32_t(std::lround(p.lateral * 65536.0)), int32_t(std::lround(p.distance * c * 65536.0)),
                          int32_t(std::lround(p.distance * sn * 65536.0))};
            v.normal = {int32_t(std::lround(p.normal[0] * 65536.0)), int32_t(std::lround(p.normal[1] * c * 65536.0)),
                        int32_t(std::lround(p.normal[1] * sn * 65536.0))};
            v.group = &rim.colours[size_t(q)];
            // A flat projection along the axle: y halfway through the range, with scale 64 and
            // offset 0, gives u = 0.5. v is counted from the other end.
            v.u = float((v.position.y - uMin) / U * (uScale / 64) + uOffset / 64);
            v.v = float(1 - ((v.position.z - vMin) / V * (vScale / 64) + vOffset / 64));
        }
    }
    for (int k = 0; k < n; ++k) {
        // The last section joins back to section 0 without doubled vertices, which works because
        // the projection has no seam.
        const int k2 = k + 1 < n ? k + 1 : 0;
        // Skips the nine tyre faces of BuildWheelProfile. Each remaining face between two sections
        // becomes two triangles.
        for (int f = 9; f < d.faceCount; ++f) {
            const int a = number[size_t(d.faces[f].first)], b = number[size_t(d.faces[f].second)];
            if (a < 0 || b < 0) continue;
            auto at = [&](int step, int x) { return uint16_t(step * Q + x); };
            o.triangles.push_back(BuildTriangle{{at(k, a), at(k2, b), at(k, b)}, 0, nullptr});
            o.triangles.push_back(BuildTriangle{{at(k, a), at(k2, a), at(k2, b)}, 0, nullptr});
        }
    }
    RenderBatch batch{};
    batch.flags = 64;
    batch.material = material;
    batch.vertexCount = int32_t(o.vertices.size());
    batch.triangleCount = int32_t(o.triangles.size());
    o.batches.push_back(batch);
    o.ComputeBounds();
}

// The offsets are added to what q holds, so q must start as the undeformed points of the ring or
// they would pile up. Normals of points that are not kind 2 stay unchanged.
void DeformTyreRing(const WheelDescriptionData& d, const RingPlane& plane, float shift, ProfilePoint* q) {
    const int count = std::clamp(int(d.firstRimPoint), 0, MaxProfilePoints);
    if (count < 12 || !(d.tyreRadius > 0)) return;
    const float R = d.tyreRadius;
    auto height = [&](const ProfilePoint& p) {
        return plane.h0 + plane.acrossAxle * (plane.t + p.lateral) + plane.acrossRadial * p.distance;
    };
    float P = 0, E = 0;
    for (int j = 0; j < count; ++j) {
        ProfilePoint& p = q[j];
        if (p.kind <= 1) continue;
        const float h = height(p);
        // The sideways shift fades with height: whole at h = 0, half at h = R, none at 2R. The
        // tread takes all of it, the shoulders 0.7 and the points near the rim 0.3, so the tyre
        // leans over a fixed rim.
        const float c = (2 * R - h) / (2 * R) * shift;
        if (j == 1 || j == 6) p.lateral += 0.3f * c;
        else if (j >= 8 && j <= 11) p.lateral += 0.7f * c;
        else if (j >= 2 && j <= 5) p.lateral += c;
        if (j >= 2 && j <= 5 && h < 0) {
            // A tread point below the plane moves towards the axle by its depth: h = -0.01 takes
            // 0.30 to 0.29. P and E keep the greatest depth for the negative and positive side;
            // the crown points 3 and 4 count for both.
            p.distance -= -h;
            if (j <= 4) P = std::max(P, -h);
            if (j >= 3) E = std::max(E, -h);
        }
    }
    if (P > 0) {
        // Pressed tread pushes the sidewall out and inwards to the axle: P = 0.01 moves the
        // shoulder by 0.005 and 0.007. Points 8 and 10 get the same place, or a gap would open at
        // the texture seam.
        if (!d.noBulge) q[1].lateral -= 0.5f * P, q[1].distance -= 0.3f * P;
        const float lateral = q[8].lateral - 0.5f * P, distance = q[8].distance - 0.7f * P;
        q[8].lateral = q[10].lateral = lateral;
        q[8].distance = q[10].distance = distance;
    }
    if (E > 0) {
        if (!d.noBulge) q[6].lateral += 0.5f * E, q[6].distance -= 0.3f * E;
        const float lateral = q[9].lateral + 0.5f * E, distance = q[9].distance - 0.7f * E;
        q[9].lateral = q[11].lateral = lateral;
        q[9].distance = q[11].distance = distance;
    }
    // Sidewall normals from the neighbours' deformed places.
    for (int j = 0; j < count; ++j) {
        ProfilePoint& p = q[j];
        // Done after all moves, since a normal depends on both neighbours. When they coincide, the
        // old normal is kept.
        if (p.kind != 2 || p.neighbours[0] >= count || p.neighbours[1] >= count) continue;
        const ProfilePoint &n = q[p.neighbours[0]], &m = q[p.neighbours[1]];
        const float a = -(m.distance - n.distance), b = m.lateral - n.lateral, l = std::sqrt(a * a + b * b);
        if (l > 0) p.normal[0] = a / l, p.normal[1] = b / l;
    }
}
