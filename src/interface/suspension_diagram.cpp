// The suspension diagram and the thick line: the wheel geometry is recomputed on a copy of each wheel so the
// picture follows setup changes and suspension travel in the same frame.
#include "interface/suspension_diagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/vector_maths.h"
#include "interface/hud.h"
#include "interface/interface_colours.h"
#include "interface/interface_draw.h"
#include "interface/interface_draw_sink.h"
#include "interface/text_draw.h"
#include "interface/translate.h"
#include "interface/wheel_panels.h"
#include "race/game_session.h"
#include "vehicle/car.h"

namespace {

// 180 / pi, for turning radians into degrees.
constexpr float Degrees = 57.29577951f;

using vecmath::Add;
using vecmath::Normalise;
using vecmath::Scale;

// Types 1 and 5 share a name. A type outside 0 to 5 gives an empty string, so the caption then
// ends after its colon.
const char* TypeName(int type) {
    static const char* const Names[6] = {"Rigid", "Trailing Arm", "Front Fork", "MacPherson Strut", "Double Wishbone",
                                         "Trailing Arm"};
    return type >= 0 && type < 6 ? Translate(Names[type]) : "";
}

// The wheels of one axle: the left (or centre) wheel first, then the right one.
int FindAxleWheels(const Car& car, int axle, int out[2]) {
    // An axleIndex other than 1 counts as the rear axle. The first wheel found on each side wins,
    // and a centre wheel is used only when there is no left one, so out never receives more than
    // two entries.
    int n = 0, left = -1, centre = -1, right = -1;
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i) {
        const Wheel& w = car.wheels[i];
        if ((w.axleIndex == 1 ? 1 : 0) != axle) continue;
        if (w.side < 0 && left < 0) left = i;
        if (w.side == 0 && centre < 0) centre = i;
        if (w.side > 0 && right < 0) right = i;
    }
    const int first = left >= 0 ? left : centre;
    if (first >= 0) out[n++] = first;
    if (right >= 0) out[n++] = right;
    return n;
}

// The largest sideways distance of the axle's wheels from the car's middle; 0 when the axle has
// none, which the caller has to guard against before dividing.
float HalfTrack(const Car& car, int axle) {
    float h = 0;
    for (int i = 0; i < car.wheelCount && i < MaxCarWheels; ++i)
        if ((car.wheels[i].axleIndex == 1 ? 1 : 0) == axle) h = std::max(h, std::fabs(car.wheels[i].geometry.x));
    return h;
}

// Projects car axes onto the screen by dropping y, the lengthwise axis. It keeps a reference to
// the diagram, so scale and origin must be set before the first point is mapped.
class Mapper {
public:
    Mapper(const SuspensionDiagram& d) : d_(d) {}
    float X(FloatVec3 p) const { return d_.originX + d_.scale * p.x; }
    float Y(FloatVec3 p) const { return d_.originY + d_.verticalScale * p.z; }

private:
    const SuspensionDiagram& d_;
};

}  // namespace

void DrawThickLine(float halfWidth, float aspect, float x0, float y0, float x1, float y1, uint32_t colour) {
    if (!gInterfaceDrawSink) return;
    float dx = x1 - x0, dy = y1 - y0;
    const float l = std::sqrt(dx * dx + dy * dy);
    // A line of no length is drawn as a dot across x.
    if (l > 0) {
        dx = dx / l * halfWidth;
        dy = dy / l * halfWidth;
    } else {
        dx = halfWidth;
        dy = 0;
    }
    // The vector across the line is taken before dy is scaled by aspect. The other way round,
    // aspect would leak into the x part and a slanted line would change its thickness.
    const float px = -dy, py = dx * aspect;
    dy *= aspect;
    // Four stations along the line give three quads. From (0, 0) to (1, 0) with half width 0.01
    // the x values are -0.01, 0, 1 and 1.01. The caps show the two halves of the disc, and the
    // body stretches its middle column, where u is 0.5 at both ends.
    const float xs[4] = {x0 - dx, x0, x1, x1 + dx}, ys[4] = {y0 - dy, y0, y1, y1 + dy};
    const float us[4] = {0.0f, 0.5f, 0.5f, 1.0f};
    for (int k = 0; k < 3; ++k) {
        const InterfaceVertex q[4] = {{xs[k] - px, ys[k] - py, colour, us[k], 0},
                                      {xs[k + 1] - px, ys[k + 1] - py, colour, us[k + 1], 0},
                                      {xs[k + 1] + px, ys[k + 1] + py, colour, us[k + 1], 1},
                                      {xs[k] + px, ys[k] + py, colour, us[k], 1}};
        gInterfaceDrawSink->AddQuad(q);
    }
}

// The axle is used directly as an index into the car's axles, so it must be 0 or 1. Geometry and
// texts are worked out here without drawing anything.
SuspensionDiagram ComputeSuspensionDiagram(const Car& car, int axle, float x, float y, float width, float height) {
    SuspensionDiagram d;
    const float aspect = HudAspect();
    d.textSize = width * 0.02f;
    d.textHeight = height * 0.04f;
    d.local = car.isRemote == 0;

    // The car's position above the ground, by the ground below its reference point.
    const FixedVec3 ref = car.GetReferencePoint();
    const int32_t ground = GroundHeightAt(ref.x, ref.y, ref.z, false);
    // The heights are 16.16 fixed point and are subtracted as integers before the conversion,
    // which keeps the precision far from the origin. A difference of 32768 is 0.5 m, from which
    // the height of the reference point on the car is taken.
    d.rideHeight = float(ref.z - ground) * (1.0f / 65536.0f) - car.referenceUp;
    FloatMat3 inverse{};
    // An orientation that cannot be inverted is replaced by the identity, so the lateral force
    // below is then read along the world's x axis.
    if (!InverseMat3(car.orientation, inverse)) inverse = FloatMat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

    // The outermost wheel lands 0.4 of the width from the middle. With width 0.9 and half track
    // 0.75 the scale is 0.48, and the wheel is drawn 0.36 to the side. The floor of 0.5 prevents a
    // division by zero on an axle without wheels.
    d.scale = width * 0.4f / std::max(HalfTrack(car, axle), 0.5f);
    d.verticalScale = -d.scale * aspect;
    d.originX = x + width * 0.5f;
    // Places the ground 0.9 of the way down the box: a point at z = -rideHeight maps exactly
    // there. The vertical scale is negative because screen y grows downwards, so a higher car
    // moves up.
    d.originY = y + height * 0.9f + d.verticalScale * d.rideHeight;
    const Mapper m(d);
    const float hw = width * 0.007f;
    auto line = [&](FloatVec3 a, FloatVec3 b, uint32_t colour, float half) {
        d.lines.push_back({m.X(a), m.Y(a), m.X(b), m.Y(b), half, colour});
    };
    auto dot = [&](FloatVec3 p) {
        d.dots.push_back(m.X(p));
        d.dots.push_back(m.Y(p));
    };
    d.dotHalfSize = width * 0.011f;

    int wheels[2];
    const int count = FindAxleWheels(car, axle, wheels);
    const Axle& ax = car.axles[axle];
    const TyreOutline outline = BuildTyreOutline(ax);
    for (int k = 0; k < count; ++k) {
        Wheel w = car.wheels[wheels[k]];
        w.UpdateGeometry(ax);
        // Left is -1; a centre wheel is treated like a right one.
        const float sigma = w.side < 0 ? -1.0f : 1.0f;
        const FloatVec3 a = w.attachmentOffset;
        const FloatVec3 axis = Normalise(w.steeringAxis);
        const FloatVec3 spin = Normalise(w.spinAxis);
        // The wheel centre lies outboard of the upright's attachment point, along the spin axis;
        // sigma turns the offset to the wheel's own side.
        const FloatVec3 centre = Add(a, Scale(spin, sigma * ax.uprightOffset));
        const FloatVec3 contact = Add(a, w.centreOffset);
        // The wheel plane's up direction (hub above the contact) and, across it, the outward lateral direction.
        FloatVec3 up = Normalise(Add(centre, Scale(contact, -1.0f)));
        // Without a direction from contact to hub the wheel is taken as upright; otherwise the
        // outline and contact patch would collapse onto a point.
        if (up.x == 0 && up.y == 0 && up.z == 0) up = {0, 0, 1};
        // A quarter turn of up in the x-z plane: up (0, 0, 1) gives (1, 0, 0). This points to +x
        // for a left wheel too, so the outline applies sigma to its own offsets.
        const FloatVec3 n = {up.z, 0, -up.x};
        const float u = ax.uprightLength;
        const FloatVec3 lower = {a.x - u * axis.x, a.y - u * axis.y, a.z - u * axis.z};  // lower joint of the upright
        const FloatVec3 upper = {a.x + u * axis.x, a.y + u * axis.y, a.z + u * axis.z};
        const FloatVec3 lowerPivot = w.lowerArmPivot, upperPivot = w.upperArmPivot, mount = w.upperMount;
        // Types 3 and 4 are drawn with arms and a steering axis. The others show just the tyre and
        // its contact, and their inclination, caster and scrub stay 0.
        const bool steeringAxis = w.suspensionType == 3 || w.suspensionType == 4;
        if (w.suspensionType == 3) {
            line(lowerPivot, lower, DiagramRed, hw);
            line(lower, mount, DiagramYellow, hw);
            line(a, centre, DiagramBlue, hw);
            dot(lowerPivot);
            dot(lower);
            dot(mount);
        } else if (w.suspensionType == 4) {
            line(lowerPivot, lower, DiagramRed, hw);
            line(upperPivot, upper, DiagramYellow, hw);
            line(lower, upper, DiagramYellow, hw);
            line(a, centre, DiagramBlue, hw);
            dot(lowerPivot);
            dot(lower);
            dot(upperPivot);
            dot(upper);
            dot(centre);
        }
        // Where the steering axis meets the ground plane of the contact point.
        FloatVec3 axisGround = lower;
        if (steeringAxis && std::fabs(axis.z) > 1e-6f) {
            // Slides along the axis from the lower joint until z equals that of the contact. With
            // the joint at -0.1, the contact at -0.3 and axis.z 1, the step is -0.2. A nearly
            // level axis is left out, since the division would throw the point far away;
            // axisGround then stays at the joint.
            axisGround = Add(lower, Scale(axis, (contact.z - lower.z) / axis.z));
            line(axisGround, w.suspensionType == 3 ? mount : upper, DiagramBlue, hw);
        }
        if (d.local) {
            // The ground contact: a triangle below the tyre, red while the lateral force pushes right.
            const FloatVec3 f = w.force;
            // The first row of the inverse orientation times the world force gives its component
            // along the car's x axis.
            const float lateral = inverse.m[0][0] * f.x + inverse.m[0][1] * f.y + inverse.m[0][2] * f.z;
            SuspensionDiagram::Contact t;
            const float half = ax.tyreWidth * 0.5f * d.scale;
            t.x[0] = m.X(contact);
            t.y[0] = m.Y(contact);
            t.x[1] = t.x[0] - half;
            t.x[2] = t.x[0] + half;
            t.y[1] = t.y[2] = t.y[0] + height * 0.03f;
            t.colour = lateral > 0 ? DiagramRed : lateral < 0 ? DiagramBlue : DiagramLightGrey;
            d.contacts.push_back(t);
            // The tyre section at the bottom of the wheel, drawn on both sides of its centre plane.
            for (int s = 0; s < TyreOutlineSegmentCount; ++s) {
                for (int mirror = -1; mirror <= 1; mirror += 2) {
                    FloatVec3 ends[2];
                    for (int e = 0; e < 2; ++e) {
                        const float* p = outline.points[outline.segments[s][e]];
                        const float lateral2 = p[0] * sigma * float(mirror);
                        // A point whose height equals the outline's radius ends up exactly
                        // tyreRadius below the wheel centre. With both radii 0.3 and a point at
                        // 0.35, rise is 0.05 and the point is drawn 0.25 below the centre.
                        const float rise = p[1] - outline.radius;  // above the tread
                        ends[e] = Add(Add(centre, Scale(n, lateral2)), Scale(up, rise - ax.tyreRadius));
                    }
                    line(ends[0], ends[1], outline.marked[s] ? DiagramBlack : DiagramLightGrey, width * 0.004f);
                }
            }
            // The contact patch across the tread.
            const float patch = (w.contactWidth > 0 ? w.contactWidth : ax.tyreWidth) * 0.5f;
            line(Add(contact, Scale(n, -patch)), Add(contact, Scale(n, patch)), DiagramTeal, hw * 0.5f);
        }
        // A double wishbone's spring and damper to its mount.
        if (w.suspensionType == 4 && (mount.x != 0 || mount.z != 0))
            line(Scale(Add(lowerPivot, lower), 0.5f), mount, DiagramDarkGrey, hw);

        // One side is added per pass, so sides[k] and readouts[k] belong to the same wheel;
        // FindAxleWheels keeps the count within the two places.
        DiagramSide& side = d.sides[d.sideCount++];
        side.wheel = wheels[k];
        // Camber: the wheel's top leaning in reads negative on either side (the left side's angle negated).
        side.camber = sigma * std::asin(std::clamp(up.x, -1.0f, 1.0f)) * Degrees;
        // For a right wheel with the axis at (-0.2, 0, 0.98) this is atan2(0.2, 0.98), about 11.5
        // degrees.
        side.inclination = steeringAxis ? std::atan2(-sigma * axis.x, axis.z) * Degrees : 0.0f;
        side.caster = steeringAxis ? std::atan2(-axis.y, axis.z) * Degrees : 0.0f;
        // On the right, a contact at 0.75 with the axis meeting the ground at 0.73 gives 0.02; the
        // mirrored left wheel gives the same.
        side.scrub = steeringAxis ? sigma * (contact.x - axisGround.x) : 0.0f;
        side.contact[0] = contact.x;
        side.contact[1] = contact.y;
        side.contact[2] = contact.z;
        if (d.local) {
            // The translated string is the format itself, so each translation must keep exactly
            // one floating-point conversion. Longer texts are cut to the buffer.
            std::snprintf(d.readouts[k][0], sizeof d.readouts[k][0], Translate("Camber : %+.2f"),
                          double(side.camber));
            std::snprintf(d.readouts[k][1], sizeof d.readouts[k][1], Translate("Inclination : %.2f"),
                          double(side.inclination));
            std::snprintf(d.readouts[k][2], sizeof d.readouts[k][2], Translate("Caster : %.2f"), double(side.caster));
            std::snprintf(d.readouts[k][3], sizeof d.readouts[k][3], Translate("Scrub : %.3f"), double(side.scrub));
        }
    }
    // Both wheels are described by the type of the first one. Without wheels the caption stays
    // empty and is not drawn.
    if (count > 0)
        std::snprintf(d.caption, sizeof d.caption, Translate("%s : %s"), Translate(axle == 1 ? "FRONT" : "REAR"),
                      TypeName(car.wheels[wheels[0]].suspensionType));
    if (d.sideCount == 2 && d.local) {
        const float* p = d.sides[0].contact;
        const float* q = d.sides[1].contact;
        const float dx = q[0] - p[0], dy = q[1] - p[1], dz = q[2] - p[2];
        // The straight distance in three dimensions, so a difference in height or along the car
        // adds to it as well.
        d.track = std::sqrt(dx * dx + dy * dy + dz * dz);
        std::snprintf(d.trackText, sizeof d.trackText, Translate("Track : %.3f"), double(d.track));
    }
    return d;
}

void DrawSuspensionDiagram(const Car& car, int axle, float x, float y, float width, float height) {
    const SuspensionDiagram d = ComputeSuspensionDiagram(car, axle, x, y, width, height);
    const float aspect = HudAspect();
    const int page = gText.translationCodepage;
    DrawBlendedRect(gPalette.black, false, x, y, x + width, y + height, 0, false);
    // Blending must stay on until the batch has been flushed, because the quads are drawn with the
    // disc texture and its soft edge.
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(true);
    UseInterfaceBatch(TexturePanel);
    for (const SuspensionDiagram::Contact& t : d.contacts) {
        if (!gInterfaceDrawSink) break;
        // A quad whose last corner repeats the apex makes the triangle; the disc's opaque middle fills it.
        const InterfaceVertex q[4] = {{t.x[0], t.y[0], t.colour, 0.5f, 0.5f}, {t.x[2], t.y[2], t.colour, 0.5f, 0.5f},
                                      {t.x[1], t.y[1], t.colour, 0.5f, 0.5f}, {t.x[0], t.y[0], t.colour, 0.5f, 0.5f}};
        gInterfaceDrawSink->AddQuad(q);
    }
    for (const DiagramLine& l : d.lines) DrawThickLine(l.halfWidth, aspect, l.x0, l.y0, l.x1, l.y1, l.colour);
    // Takes the coordinates in pairs. The vertical half size is scaled by aspect so that the dot
    // looks round.
    for (size_t i = 0; i + 1 < d.dots.size() && gInterfaceDrawSink; i += 2) {
        const float cx = d.dots[i], cy = d.dots[i + 1], h = d.dotHalfSize, v = h * aspect;
        const InterfaceVertex q[4] = {{cx - h, cy - v, DiagramBlack, 0, 0}, {cx + h, cy - v, DiagramBlack, 1, 0},
                                      {cx + h, cy + v, DiagramBlack, 1, 1}, {cx - h, cy + v, DiagramBlack, 0, 1}};
        gInterfaceDrawSink->AddQuad(q);
    }
    FlushInterfaceBatch();
    if (gInterfaceDrawSink) gInterfaceDrawSink->SetAlphaBlend(false);

    const uint32_t white = 0xFFFFFFFFu;
    if (d.local) {
        for (int k = 0; k < d.sideCount; ++k)
            for (int r = 0; r < 4; ++r) {
                const float ty = y + height * 0.02f + d.textHeight * float(r);
                // The first wheel found writes at the left edge and the second against the right
                // edge, so a lone right wheel also reads on the left.
                if (k == 0)
                    DrawStringAt(d.readouts[k][r], x, ty, d.textSize, d.textHeight, white, CursorLineBox, page);
                else
                    DrawStringRightAligned(d.readouts[k][r], x + width, ty, d.textSize, d.textHeight, white, page);
            }
    }
    if (d.caption[0]) {
        // Measured with the size and code page it is drawn with; a mismatch would put the caption
        // off centre.
        const float w = GetStringWidth(d.caption, d.textSize, page);
        DrawStringAt(d.caption, x + (width - w) * 0.5f, y + height * 0.02f, d.textSize, d.textHeight, white,
                     CursorLineBox, page);
    }
    if (d.trackText[0]) {
        const float w = GetStringWidth(d.trackText, d.textSize, page);
        // Two rows below the caption, level with the third read-out at the edges.
        DrawStringAt(d.trackText, x + (width - w) * 0.5f, y + height * 0.02f + 2 * d.textHeight, d.textSize,
                     d.textHeight, white, CursorLineBox, page);
    }
}

// The front box covers y from -0.95 to -0.27 and the rear box 0.27 to 0.95, leaving the middle of
// the screen free.
void DrawSuspensionPage(const Car& car) {
    DrawSuspensionDiagram(car, 1, 0.05f, -0.95f, 0.9f, 0.68f);
    DrawSuspensionDiagram(car, 0, 0.05f, 0.27f, 0.9f, 0.68f);
}
