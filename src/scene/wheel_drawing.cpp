// Wheel drawing: per-axle wheel objects, section counts and the tyres built ring by ring into the wheel batch.
#include "scene/wheel_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/fixed_math.h"
#include "core/vector_maths.h"
#include "graphics/builtin_textures.h"
#include "graphics/colours.h"
#include "graphics/device_state.h"
#include "graphics/immediate_batches.h"
#include "graphics/object_material.h"
#include "graphics/object_model_ops.h"
#include "graphics/render_build.h"
#include "graphics/transforms.h"
#include "scene/car_drawing.h"
#include "scene/car_model.h"
#include "scene/tyre_profile.h"
#include "scene/world_drawing.h"
#include "vehicle/car.h"

namespace {

using vecmath::operator+;
using vecmath::operator-;
using vecmath::operator*;
using vecmath::Cross;
using vecmath::Dot;
using vecmath::Mul;
using vecmath::MulTransposed;

uint32_t Lit(FloatVec3 n, const uint8_t colour[4]) {
    const int32_t nn[3] = {int32_t(std::lround(n.x * 65536.0)), int32_t(std::lround(n.y * 65536.0)),
                           int32_t(std::lround(n.z * 65536.0))};
    return LightNormalSpecular(nn, ColourRecord{colour[0], colour[1], colour[2], 0});
}

// One ring vertex: its view position and normal, texture, colour and the batch index once added.
struct RingVertex {
    FloatVec3 position, normal;
    float u, v;
    const uint8_t* colour;
    int index = -1;
};

int TyreVertex(RingVertex& r) {
    if (r.index < 0) r.index = AddWheelVertex(r.position.x, r.position.y, r.position.z, r.u, r.v, Lit(r.normal, r.colour));
    return r.index;
}

// Keeps the triangle when it faces the eye (the determinant of its view-space corners is negative).
bool AddTyreTriangle(RingVertex& a, RingVertex& b, RingVertex& c) {
    if (Dot(a.position, Cross(b.position, c.position)) >= 0) return false;
    AddWheelTriangle(TyreVertex(a), TyreVertex(b), TyreVertex(c));
    return true;
}

struct WheelFrame {
    FloatVec3 centre;     // view
    FloatVec3 axle;       // view, outward for a right wheel, inward-mirrored for a left one
    FloatVec3 radial[2];  // view: the two axes of the wheel plane, turned by the spin
    FixedPlacement placement;  // the wheel's placement for the axle objects (view axes, 16.16)
};

FixedPlacement ToPlacement(FloatVec3 x, FloatVec3 y, FloatVec3 z, FloatVec3 at) {
    FixedPlacement p;
    const FloatVec3 cols[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        p.matrix.m[0][c] = RoundToInt32(cols[c].x * 65536.0);
        p.matrix.m[1][c] = RoundToInt32(cols[c].y * 65536.0);
        p.matrix.m[2][c] = RoundToInt32(cols[c].z * 65536.0);
    }
    p.position = {RoundToInt32(at.x * 65536.0), RoundToInt32(at.y * 65536.0), RoundToInt32(at.z * 65536.0)};
    return p;
}

// The eight-sided prism of a far tyre.
void DrawLowDetailTyre(const WheelFrame& f, const WheelDescriptionData& d, float t, bool left, float G,
                       WheelDrawStats& stats) {
    const float W = d.tyreWidth, R = d.tyreRadius;
    const FloatVec3 inner = f.centre + f.axle * (t - W / 2), outer = f.centre + f.axle * (t + W / 2);
    const uint32_t black = 0xFF000000u;
    const int hubIn = AddWheelVertex(inner.x, inner.y, inner.z, 0.5f, G, black);
    const int hubOut = AddWheelVertex(outer.x, outer.y, outer.z, 0.5f, G + 0.125f, black);
    int prevIn = -1, prevOut = -1;
    for (int s = 0; s <= 8; ++s) {
        const float a = -s * PiFloat / 4;
        const FloatVec3 r = f.radial[0] * std::cos(a) + f.radial[1] * std::sin(a);
        const uint32_t c = Lit(r, TyreDarkGrey);
        const FloatVec3 pi = inner + r * R, po = outer + r * R;
        const int vi = AddWheelVertex(pi.x, pi.y, pi.z, s * 0.125f, G, c);
        const int vo = AddWheelVertex(po.x, po.y, po.z, s * 0.125f, G + 0.125f, c);
        if (s > 0) {
            if (!left) {
                AddWheelQuad(vi, vo, prevOut, prevIn);
                AddWheelTriangle(hubIn, vi, prevIn);
                AddWheelTriangle(hubOut, prevOut, vo);
            } else {
                AddWheelQuad(prevIn, prevOut, vo, vi);
                AddWheelTriangle(prevIn, vi, hubIn);
                AddWheelTriangle(vo, prevOut, hubOut);
            }
            stats.triangles += 4;
        }
        prevIn = vi;
        prevOut = vo;
    }
}

// The ground under a tyre in view axes and the tyre's lateral deflection along the profile's lateral axis.
struct TyreContact {
    FloatVec3 point, normal;
    float shift = 0;
};

// The full form; returns nonzero when the corner parts may follow.
// An axle object into the late queue: as a mesh at the placement's matrix with the detail flag, else as it is.
bool QueueAxleObject(const FixedPlacement& at, RenderObject& object, bool flip, bool detail) {
    if (!detail) return QueueLateInstance(at, &object, flip);
    FixedPlacement placed;
    ComposePlacement(at, object.ownPlacement, placed);
    return QueueLateInstance(ConvertPlacementToMatrix(placed), object.EnsureBatches(), 0, flip);
}

// The rim face: when the eye stands beyond one of the rim's two face planes (the inner one not for a car whose
// definition flag bit 5 is set), a square of the rim-face size on that plane, kept in the wheel in view axes with
// its lit grey, and the mark of the face the eye sees (1 for a face whose corners turn one way round as the eye
// sees them, 2 for the other way: the outer face of a right or centred wheel and the inner face of a left one
// are 1).
void MarkRimFace(const WheelFrame& f, const WheelDescriptionData& d, float t, bool left, uint32_t carFlags,
                 Wheel& wheel, uint8_t& mark) {
    if (d.rimFaceSize == 0) return;
    const int b = int8_t(d.rimFaceOffset);  // mm
    const float e = -Dot(f.axle, f.centre) - t;
    bool outer;
    int32_t x;  // 16.16 along the axle from the tyre's mid-plane
    if (e > (b + 10) * 0.001f) {
        outer = true;
        x = (b + 10) * 66;
    } else if (!(carFlags & (1u << 5)) && e < (b - 10) * 0.001f) {
        outer = false;
        x = (b - 10) * 66;
    } else {
        return;
    }
    const float a = float(66 * int(d.rimFaceSize)) / FixedOne, along = float(x) / FixedOne;
    const FloatVec3 origin = f.centre + f.axle * t;
    static constexpr float Corners[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int k = 0; k < 4; ++k) {
        const FloatVec3 c =
            origin + f.axle * along + f.radial[0] * (a * Corners[k][0]) + f.radial[1] * (a * Corners[k][1]);
        wheel.rimFaceCorners[k][0] = c.x, wheel.rimFaceCorners[k][1] = c.y, wheel.rimFaceCorners[k][2] = c.z;
    }
    const FloatVec3 n = f.axle * (outer ? 1.0f : -1.0f);
    const int32_t nn[3] = {RoundToInt32(n.x * 65536.0), RoundToInt32(n.y * 65536.0), RoundToInt32(n.z * 65536.0)};
    wheel.rimFaceColour = LightNormal(nn, ColourRecord{64, 64, 64, 0});
    mark = outer != left ? 1 : 2;
}

// The tyre's alpha band: the sidewall faces (1, the inner side, points 1 and 8; 7, the outer side, points 9 and 6;
// only face 7 with car flag bit 5) again in the alpha batch, on row B of the band texture (v from (B - 1) / 16 at
// points 8 and 9 to one sixteenth more at points 1 and 6; u = k / n, negated on the inner side and once more for a
// left wheel drawn deformed), for the triangles the opaque pass kept, with their winding.
struct BandTriangles {
    std::vector<uint8_t> kept;  // per ring step and face slot (0 face 1, 1 face 7): bit 0 first, bit 1 second
};

void AddAlphaBand(std::vector<RingVertex>& ring, int P, const WheelDescriptionData& d, int n, bool left, bool deform,
                  int band, uint32_t carFlags, const BandTriangles& kept) {
    const float v0 = float(band - 1) / 16.0f;
    std::vector<int> index(ring.size(), -1);
    auto vertex = [&](int k, int j) {
        int& i = index[size_t(k * P + j)];
        if (i < 0) {
            const RingVertex& r = ring[size_t(k * P + j)];
            float u = float(k) / float(n);
            if (j == 1 || j == 8) u = -u;
            if (left && deform) u = -u;
            const float v = j == 8 || j == 9 ? v0 : v0 + 1.0f / 16.0f;
            const int32_t nn[3] = {RoundToInt32(r.normal.x * 65536.0), RoundToInt32(r.normal.y * 65536.0),
                                   RoundToInt32(r.normal.z * 65536.0)};
            i = AddWheelAlphaVertex(r.position.x, r.position.y, r.position.z, u, v,
                                    LightNormalDiffuse(nn, ColourRecord{180, 180, 180, 0}));
        }
        return i;
    };
    for (int slot = (carFlags & (1u << 5)) ? 1 : 0; slot < 2; ++slot) {
        const int face = slot == 0 ? 1 : 7;
        if (face >= d.faceCount) continue;
        const int a = d.faces[face].first, b = d.faces[face].second;
        if (a >= P || b >= P) continue;
        for (int k = 0; k < n; ++k) {
            const uint8_t bits = kept.kept[size_t(k * 2 + slot)];
            if (!left) {
                if (bits & 1) AddWheelAlphaTriangle(vertex(k, a), vertex(k + 1, a), vertex(k + 1, b));
                if (bits & 2) AddWheelAlphaTriangle(vertex(k + 1, b), vertex(k, b), vertex(k, a));
            } else {
                if (bits & 1) AddWheelAlphaTriangle(vertex(k, b), vertex(k + 1, b), vertex(k + 1, a));
                if (bits & 2) AddWheelAlphaTriangle(vertex(k + 1, a), vertex(k, a), vertex(k, b));
            }
        }
    }
}

int DrawFullTyre(const WheelFrame& f, const WheelDescriptionData& d, WheelDescription& record, float t,
                 bool left, int n, float G, uint32_t carFlags, const TyreContact* contact, bool detail,
                 Wheel& wheel, uint8_t& rimFaceMark, WheelDrawStats& stats, int alphaBand) {
    (void)G;
    const int P = std::clamp(int(d.firstRimPoint), 0, MaxProfilePoints);
    std::vector<RingVertex> ring(size_t((n + 1) * P));
    // A tyre on the ground, close enough for twelve sections, is squashed onto the ground and shifted by its
    // lateral deflection; each ring deforms its own copy of the profile.
    const bool deform = contact && n >= 12;
    ProfilePoint deformed[MaxProfilePoints];
    for (int k = 0; k <= n; ++k) {
        const float a = -k * 2 * PiFloat / n;
        const FloatVec3 r = f.radial[0] * std::cos(a) + f.radial[1] * std::sin(a);
        const ProfilePoint* points = d.points;
        if (deform) {
            std::copy_n(d.points, P, deformed);
            RingPlane plane;
            plane.h0 = Dot(f.centre - contact->point, contact->normal);
            plane.acrossAxle = Dot(f.axle, contact->normal);
            plane.acrossRadial = Dot(r, contact->normal);
            plane.t = t;
            DeformTyreRing(d, plane, contact->shift, deformed);
            points = deformed;
        }
        for (int j = 0; j < P; ++j) {
            const ProfilePoint& p = points[j];
            RingVertex& v = ring[size_t(k * P + j)];
            v.position = f.centre + f.axle * (t + p.lateral) + r * p.distance;
            v.normal = f.axle * p.normal[0] + r * p.normal[1];
            v.u = float(k) / float(n);
            v.v = p.v;
            v.colour = p.colour;
        }
    }
    BandTriangles kept;
    if (alphaBand) kept.kept.assign(size_t(n) * 2, 0);
    for (int k = 0; k < n; ++k)
        for (int face = 0; face < 9 && face < d.faceCount; ++face) {
            const int a = d.faces[face].first, b = d.faces[face].second;
            if (a >= P || b >= P) continue;
            RingVertex &a0 = ring[size_t(k * P + a)], &a1 = ring[size_t((k + 1) * P + a)];
            RingVertex &b0 = ring[size_t(k * P + b)], &b1 = ring[size_t((k + 1) * P + b)];
            bool first, second;
            if (!left) {
                first = AddTyreTriangle(a0, a1, b1);
                second = AddTyreTriangle(b1, b0, a0);
            } else {
                first = AddTyreTriangle(b0, b1, a1);
                second = AddTyreTriangle(a1, a0, b0);
            }
            stats.triangles += int(first) + int(second);
            if (alphaBand && (face == 1 || face == 7))
                kept.kept[size_t(k * 2 + (face == 7 ? 1 : 0))] = uint8_t((first ? 1 : 0) | (second ? 2 : 0));
        }
    if (alphaBand) AddAlphaBand(ring, P, d, n, left, deform, alphaBand, carFlags, kept);
    MarkRimFace(f, d, t, left, carFlags, wheel, rimFaceMark);
    stats.rimFaces += rimFaceMark != 0;
    // The axle objects at the wheel's placement moved by t along the axle.
    FixedPlacement at = f.placement;
    const FloatVec3 moved = f.centre + f.axle * t;
    at.position = {RoundToInt32(moved.x * 65536.0), RoundToInt32(moved.y * 65536.0), RoundToInt32(moved.z * 65536.0)};
    const bool mirrorByRotation = !(carFlags & (1u << 27));
    const bool flip = left && !mirrorByRotation;
    // A left wheel's negated axle mirrors its axle objects; turning them a half turn instead negates the second
    // axis as well, which keeps the winding.
    if (left && mirrorByRotation)
        for (int r = 0; r < 3; ++r) at.matrix.m[r][1] = -at.matrix.m[r][1];
    const float e = -Dot(f.axle, f.centre) - t;
    if (auto* rim = dynamic_cast<WheelPartObject*>(record.rimObject.get()))
        stats.axleObjects += QueueAxleObject(at, rim->object, flip, detail);
    bool wheelQueued = false;
    if (auto* wheel = dynamic_cast<WheelPartObject*>(record.wheelObject.get()))
        if (d.roundShoulder || e > 0) wheelQueued = QueueAxleObject(at, wheel->object, flip, detail), stats.axleObjects += wheelQueued;
    if (!wheelQueued) return (carFlags & (1u << 5)) || n <= 8 ? 0 : 1;
    return n > 8 ? 1 : 0;
}

}  // namespace

int WheelSectionCount(int replication, float L, float sideFactor, bool orthographic, bool& lowDetail) {
    lowDetail = false;
    const float S = 8.0f * (1 + sideFactor);
    int n = DefaultSectionCount(replication);
    if (!orthographic && L > S) {
        n = int(std::floor(24 * S / L)) / 4 * 4;
        if (n < 8) {
            n = 8;
            lowDetail = true;
        }
    }
    return n;
}

void ApplyWheelColours(Car& car) {
    ApplyBodyColours(car.rimProfile.groups, &car.colours.colours[4]);
    const bool round = car.carType == 0, base = car.carType == 10, gradient = (car.definitionFlags & (1u << 5)) != 0;
    for (int a = 0; a < 2; ++a) {
        WheelDescription& d = car.wheelRecords[a];
        d.tyreType = car.axles[a].tyreType;
        BuildTyreProfile(d, d.lateralOffset, &car.rimProfile, round, base);
        BuildWheelProfile(d, &car.rimProfile, round, base, gradient);
    }
}

void BuildWheelObjects(Car& car, CarDisplayModel& display) {
    if (display.wheelsBuilt) return;
    display.wheelsBuilt = true;
    ApplyWheelColours(car);
    if (!Dev()) return;
    ObjectModel& wheelModel = car.wheelModel;
    const bool hasModel = !wheelModel.points.empty();
    Material* rimMaterial = gBuiltIn.plainWhite;
    if (hasModel && !wheelModel.textures.empty()) {
        uint8_t sky = 0;
        rimMaterial = GetObjectMaterial(wheelModel.textures[0].name, 2, true, 0, sky);
    }
    const int copies = std::clamp<int>(car.rimBytes[0], 2, 22);
    const bool replicated = hasModel && ReplicateObjectModel(wheelModel, copies);
    if (hasModel) PrepareObjectModelMaterials(wheelModel, false, true, 0, 0xFFFFFFFFu);
    const WheelDescription& second = car.wheelRecords[1];
    for (int a = 0; a < 2; ++a) {
        WheelDescription& d = car.wheelRecords[a];
        float radiusFactor = 1, widthFactor = 1, rimScale = 1;
        if (a == 0 && !(car.definitionFlags & (1u << 4))) {
            const float r2 = second.tyreRadius - second.tyreValuesA[0] * 0.001f;
            const float w2 = second.tyreWidth * 0.5f + 0.005f;
            if (r2 > 0) radiusFactor = (d.tyreRadius - d.tyreValuesA[0] * 0.001f) / r2;
            if (w2 > 0) widthFactor = (d.tyreWidth * 0.5f + 0.005f) / w2;
            const float m2 = second.rimRadius - second.rimInset * 0.001f;
            if (m2 > 0) rimScale = (d.rimRadius - d.rimInset * 0.001f) / m2;
        }
        if (hasModel) {
            auto object = std::make_unique<WheelPartObject>();
            RenderGeometry geometry;
            BuildRenderObject(wheelModel, geometry, nullptr, 0, 0, 0, nullptr, RoundToInt32(widthFactor * 65536.0),
                              RoundToInt32(radiusFactor * 65536.0), 0xFFFFFFFFu);
            wheelModel.renderObject = nullptr;
            object->object.Adopt(std::move(geometry));
            d.wheelObject = std::move(object);
        }
        auto rim = std::make_unique<WheelPartObject>();
        BuildRimMesh(d, *rim, DefaultSectionCount(copies), hasModel ? &wheelModel : nullptr, rimScale, rimMaterial);
        d.rimObject = std::move(rim);
    }
    if (replicated) RestoreObjectModel(wheelModel, copies);
}

WheelDrawStats DrawWheels(Car& car, CarDisplayModel& display, const FixedPlacement& carView, float L,
                          float sideFactor, float forwardFactor, bool orthographic, bool detail) {
    (void)forwardFactor;
    WheelDrawStats stats;
    BuildWheelObjects(car, display);
    bool low = false;
    const int n = WheelSectionCount(car.rimBytes[0], L, sideFactor, orthographic, low);
    stats.sections = n;
    const int R = low ? 4 : 18;
    const int wheels = std::clamp(car.wheelCount, 0, MaxCarWheels);
    if (wheels == 0) return stats;
    BeginWheelBatch(gBuiltIn.tyre, wheels * (n + 1) * R, wheels * n * R * 2);
    // The sidewall band of the car's tyres (a row of the band texture), in its own batch drawn blended.
    const int band = low ? 0 : car.rimBytes[1];
    if (band) {
        const int A = (car.definitionFlags & (1u << 5)) ? 2 : 4;
        BeginWheelAlphaBatch(gBuiltIn.logo, wheels * (n + 1) * A, wheels * n * A * 2);
    }
    float M[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = float(carView.matrix.m[i][j] / 65536.0);
    const FloatVec3 P = {float(carView.position.x / 65536.0), float(carView.position.y / 65536.0),
                  float(carView.position.z / 65536.0)};
    for (int i = 0; i < wheels; ++i) {
        Wheel& w = car.wheels[i];
        const int axle = w.axleIndex == 1 ? 1 : 0;
        WheelDescription& d = car.wheelRecords[axle];
        if (d.pointCount == 0 || !(d.tyreRadius > 0)) continue;
        const bool left = w.side < -0.5f, centred = !(std::fabs(w.side) > 0.5f);
        const float cs = std::cos(w.steerAngle), sn = std::sin(w.steerAngle);
        const FloatVec3 axleCar = {cs, sn, 0}, forwardCar = {-sn, cs, 0}, upCar = {0, 0, 1};
        const FloatVec3 offset = {w.centreOffset.x * cs - w.centreOffset.y * sn,
                                  w.centreOffset.x * sn + w.centreOffset.y * cs, w.centreOffset.z};
        const FloatVec3 centreCar = w.attachmentOffset + offset + FloatVec3{0, 0, d.tyreRadius};
        WheelFrame f;
        f.centre = Mul(M, centreCar) + P;
        f.axle = Mul(M, axleCar) * (left ? -1.0f : 1.0f);
        const float spin = PiFloat - w.angle, c = std::cos(spin), s = std::sin(spin);
        f.radial[0] = Mul(M, forwardCar * c + upCar * s);
        f.radial[1] = Mul(M, upCar * c - forwardCar * s);
        f.placement = ToPlacement(f.axle, f.radial[0], f.radial[1], f.centre);
        const float t = centred ? 0.0f : (left ? -d.lateralOffset : d.lateralOffset);
        if (!orthographic) {
            const float c3[3] = {f.centre.x, f.centre.y, f.centre.z};
            if (CullSphere(c3, float(d.boundingRadius / 65536.0)) == 256) continue;
        }
        const float G = d.tyreType > 3 ? d.tyreType * 0.125f : (car.carType == 10 ? 0.125f : 0.0f);
        ++stats.tyres;
        if (low) {
            ++stats.lowDetail;
            DrawLowDetailTyre(f, d, t, left, G, stats);
            continue;
        }
        TyreContact contact;
        if (w.onGround) {
            // The contact is kept in world axes from the car's position: into car axes, then into view.
            contact.point = Mul(M, MulTransposed(car.orientation, w.ground.point)) + P;
            contact.normal = Mul(M, MulTransposed(car.orientation, w.ground.normal));
            contact.shift = w.patchDeflection[1] * (left ? -1.0f : 1.0f);
        }
        const int corners = DrawFullTyre(f, d, d, t, left, n, G, car.definitionFlags, w.onGround ? &contact : nullptr,
                                         detail, w, car.rimFaceMarks[i], stats, band);
        if (!corners) continue;
        const float S = 8.0f * (1 + sideFactor);
        const int slot = (axle == 1 ? 3 : 0) + (left ? 0 : centred ? 1 : 2);
        FixedPlacement at = f.placement;
        const FloatVec3 moved = f.centre + f.axle * t;
        at.position = {RoundToInt32(moved.x * 65536.0), RoundToInt32(moved.y * 65536.0),
                       RoundToInt32(moved.z * 65536.0)};
        auto place = [&](RenderObject* part) {
            if (!detail) return part->Draw(false, at, 0);
            FixedPlacement placed;
            ComposePlacement(at, part->ownPlacement, placed);
            QueueWheelInstance(*part, ConvertPlacementToMatrix(placed));
        };
        if (RenderObject* part = display.corners[0][slot]; part && L < S) place(part);
        if (RenderObject* part = display.corners[1][slot]; part && L < 32) place(part);
    }
    const gfx::Matrix savedView = gTransforms.view;
    ResetViewTransform();
    FlushWheelBatches();
    SetViewTransform(savedView);
    return stats;
}
