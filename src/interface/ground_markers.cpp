// Ground markers through the 3D triangles of the interface drawing sink.
#include "interface/ground_markers.h"

#include <cmath>

#include "interface/interface_colours.h"
#include "interface/interface_draw_sink.h"

namespace {

// Builds flat marks as triangles in a local frame of side and forward metres, then turns and moves
// them to the ground position. Each drawing function lays out its corners, and these pass through
// Quad or Triangle to Point, which yields world metres. The marks lie at the position's own
// height. Triangles are sent between beginning and flushing a 3D batch, and the drawing functions
// return early without a sink because the helpers use it unchecked.
constexpr double FixedUnitScale = 65536.0;
constexpr int PostSegments = 24;

struct Frame {
    const int32_t* position;
    double fx, fy;  // forward
    double sx, sy;  // side
};

// Heading 0 gives forward (0, 1) and side (1, 0); a positive heading turns counter-clockwise seen
// from above, so a quarter turn points along -x.
Frame MakeFrame(const int32_t* position, float heading) {
    return {position, -std::sin(heading), std::cos(heading), std::cos(heading), std::sin(heading)};
}

// The point at (side, forward) metres from the position, in metres; offsets are whole 16.16 units.
void Point(const Frame& f, double side, double forward, float out[3]) {
    const double ox = std::round((side * f.sx + forward * f.fx) * FixedUnitScale);
    const double oy = std::round((side * f.sy + forward * f.fy) * FixedUnitScale);
    out[0] = static_cast<float>((f.position[0] + ox) / FixedUnitScale);
    out[1] = static_cast<float>((f.position[1] + oy) / FixedUnitScale);
    out[2] = static_cast<float>(f.position[2] / FixedUnitScale);
}

void Triangle(const Frame& f, const double p[3][2], uint32_t colour) {
    float a[3], b[3], c[3];
    Point(f, p[0][0], p[0][1], a);
    Point(f, p[1][0], p[1][1], b);
    Point(f, p[2][0], p[2][1], c);
    // The race view culls counter-clockwise faces: a mark on the ground is sent clockwise seen from above, or it
    // would be seen from below only.
    const double up = double(b[0] - a[0]) * (c[1] - a[1]) - double(b[1] - a[1]) * (c[0] - a[0]);
    if (up > 0)
        gInterfaceDrawSink->Add3DTriangle(a, c, b, colour);
    else
        gInterfaceDrawSink->Add3DTriangle(a, b, c, colour);
}

// A quadrilateral given in order around its edge, as two triangles.
void Quad(const Frame& f, const double p[4][2], uint32_t colour) {
    const double first[3][2] = {{p[0][0], p[0][1]}, {p[1][0], p[1][1]}, {p[2][0], p[2][1]}};
    const double second[3][2] = {{p[0][0], p[0][1]}, {p[2][0], p[2][1]}, {p[3][0], p[3][1]}};
    Triangle(f, first, colour);
    Triangle(f, second, colour);
}

}  // namespace

void DrawMarkerArrow(const int32_t position[3], float heading, float a, float b, const InterfaceColour& colour) {
    if (!gInterfaceDrawSink) return;
    const Frame f = MakeFrame(position, heading);
    const uint32_t c = PackColour(colour);
    const double h = b / 2.0;
    gInterfaceDrawSink->Begin3DBatch();
    // The head reaches forward from 0 to a and is 2b wide; the shaft runs back to -a at half that
    // width. With a = 2 and b = 1 the arrow is 4 metres long. The head's base is split where the
    // shaft's corners meet it.
    const double head[3][3][2] = {{{-b, 0}, {-h, 0}, {0, a}}, {{-h, 0}, {h, 0}, {0, a}}, {{h, 0}, {b, 0}, {0, a}}};
    for (const auto& t : head) Triangle(f, t, c);
    const double shaft[4][2] = {{-h, 0}, {h, 0}, {h, -a}, {-h, -a}};
    Quad(f, shaft, c);
    gInterfaceDrawSink->Flush3DBatch();
}

void DrawMarkerSpan(const int32_t position[3], float heading, float a, float b, const InterfaceColour& colour) {
    if (!gInterfaceDrawSink) return;
    const Frame f = MakeFrame(position, heading);
    const uint32_t c = PackColour(colour);
    // Half the clear width between the legs, so b must exceed a. With a = 0.5 and b = 2 the mark
    // is 4 metres wide outside and 3 inside.
    const double in = b - a;
    gInterfaceDrawSink->Begin3DBatch();
    // The bar's slanted ends, from (in, 0) to (b, a), are also the legs' upper edges, so the
    // pieces meet without overlapping.
    const double bar[4][2] = {{-in, 0}, {in, 0}, {b, a}, {-b, a}};
    const double right[4][2] = {{in, -a}, {b, -a}, {b, a}, {in, 0}};
    const double left[4][2] = {{-b, -a}, {-in, -a}, {-in, 0}, {-b, a}};
    Quad(f, bar, c);
    Quad(f, right, c);
    Quad(f, left, c);
    gInterfaceDrawSink->Flush3DBatch();
}

void DrawMarkerPost(const int32_t position[3], float radius, const InterfaceColour& colour) {
    if (!gInterfaceDrawSink) return;
    const uint32_t c = PackColour(colour);
    // The ring is one metre wide inside its radius: 5 gives an inner radius of 4. At 1 metre or
    // less the inner radius is 0 and the mark becomes a filled disc, half of its triangles having
    // no area.
    const double outer = radius, inner = radius > 1.0f ? radius - 1.0 : 0.0;
    const Frame f{position, 0, 1, 1, 0};  // side along +x, forward along +y
    gInterfaceDrawSink->Begin3DBatch();
    for (int i = 0; i < PostSegments; ++i) {
        // Each segment covers 15 degrees. The last ends at a full turn, where Point's rounding
        // brings it onto the first corner and closes the ring.
        const double t0 = 2 * M_PI * i / PostSegments, t1 = 2 * M_PI * (i + 1) / PostSegments;
        const double q[4][2] = {{inner * std::cos(t0), inner * std::sin(t0)},
                                {outer * std::cos(t0), outer * std::sin(t0)},
                                {outer * std::cos(t1), outer * std::sin(t1)},
                                {inner * std::cos(t1), inner * std::sin(t1)}};
        Quad(f, q, c);
    }
    gInterfaceDrawSink->Flush3DBatch();
}
